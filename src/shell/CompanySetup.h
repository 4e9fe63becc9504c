#pragma once
// The company's own settings: the tabbed dialog "Company Settings" (menu
// "Company Setup") and the window of every company setting "All Company
// Settings" (menu "All Settings"), both for holders of letter "S".
//
// The dialog's fields are one table (SETUPFIELDS): the control, its label,
// its tab and place, the setting it edits, what it shows when the setting is
// missing and how the typed text is stored. Secrets (the company's billing
// cards, the acquirer's passwords) are stored sealed (shell/SealedSettings.h)
// and never put into the dialog: their boxes show a mask, and a box left as
// it was shown keeps the stored value (sealed now when an older version
// stored it in clear or DES-wrapped).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"
#include "ui/Kit.h"

enum class SetupCoding {
  Trimmed,     // without outer blanks
  AsTyped,     // unchanged
  PadRight,    // trimmed, padded with blanks on the right to n (longer: cut to n)
  PadLeft0,    // trimmed, padded with "0" on the left to n (longer: cut to n)
  Left,        // trimmed, cut to n
  DigitsPadLeft0,  // digits only, padded with "0" on the left to n
  DigitsPadRight,  // digits only, at most n of them, padded with blanks to n
  Position,    // a drop-down's position (from 1), stored as a number
  Logical,     // a check box
  Sealed,      // trimmed, stored sealed
  ReadOnly,    // shown only; set by a button (trimmed)
};

struct SetupField {
  int tab = 1;             // page of "tab_1", from 1
  std::string label;       // caption of the label before the control ("" none)
  std::string control;     // "t_...", "co_...", "ck_..."
  int max = 0;             // characters the box takes (0: not a text box)
  std::string setting;
  Value shown;             // what is shown (and stored) when the setting is missing
  SetupCoding coding = SetupCoding::Trimmed;
  int n = 0;               // the coding's length
  std::string tip;         // tooltip
  kit::Rect rect;          // the control on its page
  int labelCol = 12;       // the label's column (its row is the control's)
  int labelWidth = 136;
  std::vector<std::string> items;  // drop-down entries; a check box's caption in items[0]
  bool password = false;           // a masked box
};

// The fields in the order they are saved.
const std::vector<SetupField>& SETUPFIELDS();
const SetupField* SETUPFIELD(const std::string& control);

// The statuses of "Default Merch List" in the dialog's order, and the
// merchant status letter of a stored position ("A", "C", "S", "N", "X", or
// "U" for "Unknown" and anything else).
const std::vector<std::string>& SETUPMERCHLISTNAMES();
std::string SETUPMERCHLISTLETTER(int position);

// What a field shows for a stored value: texts as they are, positions and
// logicals as values; a sealed field its mask (SETUPSEALEDMASK).
Value SETUPSHOWN(const SetupField& f, const Value& stored);
// The mask a sealed field shows for its clear value: "" when none is stored,
// "**" + the last 4 digits of a card number, asterisks otherwise (also for a
// value this workstation cannot open).
std::string SETUPSEALEDMASK(const SetupField& f, const std::optional<std::string>& clear);

// The value stored for what the control holds, and whether it was cut to
// the coding's length. nullopt with `error` set when it cannot be stored.
struct SetupStored {
  Value value;
  bool cut = false;
};
std::optional<SetupStored> SETUPCODE(const SetupField& f, const Value& control,
                                     std::string* error = nullptr);

// Every field's control value, read from the settings (a missing setting is
// created with the value shown when missing).
std::map<std::string, Value> SETUPREAD();
// Saves the fields in table order. Sealed fields are written only when their
// box no longer shows the mask it was given (`shownMasks`), or, unchanged,
// to store sealed a value that is not. False, with the
// operator told why, when a field cannot be stored; fields cut to their
// length are named to the operator.
bool SETUPSAVE(const std::map<std::string, Value>& controls,
               const std::map<std::string, std::string>& shownMasks);

// The dialog and its handlers.
void SETUP();
bool SETUPDONE();
void SETUPCANCEL();
void EMAILWRAP();
// What "Edit PAPI Templates" opens (the acquirer module installs it).
void SETUPSETPAPITEMPLATES(std::function<void()> open);

// ---- All Company Settings ----------------------------------------------------------

// One row of the window: the property's value and how it may be edited.
struct SettEditRow {
  std::string name;
  Value value;           // text, logical or number (nil for a read-only row)
  bool readOnly = false;
  bool integer = false;  // a number without decimals
  std::string display;   // what a read-only row shows
  std::string detail;    // what activating a read-only row shows ("" nothing)
  bool common = false;   // a setting of the common table
  bool absent = false;   // not stored yet: listed with the default its readers give
  bool secret = false;   // shown masked; activating it asks a new value, stored sealed
};
// The row for a stored setting: "~text~" a text, "T"/"F"/"Y"/"N"/"" a
// logical, "{Array}" a read-only row that shows the array, a number with "."
// a decimal, a whole number an integer. Rows that could not be stored back in
// their form are read-only: secrets (masked), long texts, hashes and objects,
// and values that are no number.
SettEditRow SETTEDITORROW(const std::string& varName, const std::string& varValue,
                          const std::string& varData);
// What a secret's row shows for its stored text: "" when empty, else asterisks.
std::string SETTEDITORMASK(const std::string& stored);
// The rows of the company (or common) table in name order, with the known
// settings not stored yet (SETTKNOWN).
std::vector<SettEditRow> SETTEDITORROWS(bool common = false);
// Stores one changed property with its type; false when refused (secrets
// are never taken here).
bool SECHANGEVALUE(const std::string& name, const Value& value, bool common = false);
// Asks a secret's new value in a masked box and stores it sealed; false when
// cancelled or refused.
bool SECHANGESECRET(const std::string& name, bool common = false);
// Shows the array (or other read-only value) of a row.
void SEDISPLAYARRAY(const SettEditRow& row);
void SETTEDITOR();

// Menu items.
void COMPANYSETUPINSTALL();
