#pragma once
// Recurring charges and credits (table RecBilling): templates (MerchID
// "XXXXXXXX") kept in the "Recurring Billing Templates" window, and merchant
// rows made from a template or by hand. A fixed template keeps every merchant
// row linked to it (TemplateID) in step: saving the template rewrites them in
// the same database transaction, with one statement for all of them.
//
// Rows are saved only over what was read: a row changed or deleted on another
// workstation since it was loaded is not overwritten (the save fails and says
// so), so an edit never undoes another one, nor moves NextBilling back.
//
// Charging the rows that fall due is not done here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

inline constexpr const char* kRecBillTemplateId = "XXXXXXXX";
// The largest amount or dealer cost (the amount is stored as text in 10 characters).
inline const Decimal kRecBillMaxAmount = Decimal::FromParts(999999999, 2);

class RecBill {
 public:
  // One line for lists: the trimmed description; " [$" amount ("CR") " Fixed]"
  // for a fixed row, else " $" amount ("CR"); " Monthly" or " On " MM/DD;
  // " AUTO"; " Dlr $" dealer cost; for a merchant row " Next:" mm/dd/yy.
  std::string DisplayStr() const;
  // Reads the row with that id; false (and nothing changed) when there is none.
  bool Load(int64_t rowId);
  // Copies a row's columns (a SELECT * row as a map).
  void LoadRow(const ValueMap& row);
  // Updates the row with `id`, or appends a new one and takes its id. A
  // failure shows "Error appending the new record" or "Error updating the
  // record", a line break and the reason, and gives false. Opens its own
  // transaction unless one is open.
  bool Save();
  // The same without a box and without a transaction of its own; `error` gets
  // the reason.
  bool SaveRow(std::string* error);

  bool IsTemplate() const { return MerchID == kRecBillTemplateId; }
  // The stored values it was loaded or last saved with ("" for a new row).
  const std::string& Snapshot() const { return snapshot_; }
  // What a save changes in the object, to put back when its transaction is
  // rolled back.
  struct SavedState {
    bool newRec = true;
    int64_t id = 0, templateId = 0;
    std::string snapshot;
  };
  SavedState Keep() const { return {NewRec, id, TemplateID, snapshot_}; }
  void Restore(const SavedState& s) {
    NewRec = s.newRec;
    id = s.id;
    TemplateID = s.templateId;
    snapshot_ = s.snapshot;
  }

  std::string Desc;
  std::string Type = "M";
  Decimal Amount;
  bool Credit = false;
  bool Fixed = false;
  std::string Day = "0101";
  bool AutoAdd = false;
  int64_t id = 0;
  int ItemNum = 0;
  bool NewRec = true;
  std::string MerchID = kRecBillTemplateId;
  std::string NextBilling = "20010101000001";
  int64_t TemplateID = 0;
  Decimal DlrCost;

 private:
  std::string snapshot_;
};

// The merchant's rows, ItemNum from 1, NewRec false, in table order.
std::vector<RecBill> RECBILLLOAD(const std::string& merchId);
// A new merchant row made from a template (not saved): the template's
// values, linked to it by TemplateID, first billed at `nextBilling`
// (14-character date-time).
RecBill RECBILLFROMTEMPLATE(const RecBill& tmpl, const std::string& merchId,
                            const std::string& nextBilling);
// New rows written in one statement; false (with the server's text) when
// none could be.
bool RECBILLINSERT(const std::vector<RecBill>& rows, std::string* error);
// Every template, in table order.
std::vector<RecBill> RECBILLTEMPLATES();
// Merchant rows linked to the template.
int RECBILLLINKEDCOUNT(int64_t templateId);

// Saves a template over its stored values and, when it is fixed, gives every
// merchant row linked to it the template's description, amount, dealer cost,
// flags, type and day (their NextBilling stays): all or nothing, in one
// transaction. `linked` gets the merchant rows rewritten.
bool RECBILLSAVETEMPLATE(RecBill& tmpl, std::string* error, int* linked = nullptr);

// The window "RecBill" (letter "P"): list_1, text_desc, text_amt,
// check_credit, check_fixed, text_dlrcost, check_auto, radio_type (a
// drop-down of "Monthly" and "Annualy"), datepicker_1 with label_3,
// button_1 ("Done") and button_2 ("Add New").
void RECBILLMAINT();
// The same window in pick mode: the template taken, nullopt for "CANCEL".
std::optional<RecBill> RECBILLPICK();

// Registers "RECBILLMAINT" with the menu.
void RECBILLINSTALL();
