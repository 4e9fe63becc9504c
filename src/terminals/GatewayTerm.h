#pragma once
// Gateway terminals: the in-memory form of one `gateway.TermInfo` row
// (TerminalInfo), its tag/value settings expanded through the placeholder
// profiles of `gateway.placeholders`, the process caches of terminals, ISO
// rows and profiles, and the small look-ups over the gateway database that
// the other terminal modules share.
//
// Settings. The terminal's own settings are a TagValue record. A bare tag
// beginning with "#" names a profile; the profile's entries, in order, are
//   "!TAG=v"  override: the effective TAG is v whatever the terminal says
//   "?TAG"    requirement: the terminal must set TAG itself (reported only)
//   "#NAME"   nested profile, taken in at this place
//   "TAG=v"   default: used when neither the terminal nor an earlier entry
//             has set TAG.
// A profile that names itself, directly or through others, is expanded once
// along that path: the repeated reference adds nothing and is reported
// (GatewayExpansion::cycles, and an error line of DetailedSettings).
//
// Caches. Terminals loaded by ISTERMINAL, the ISO table and the profiles are
// kept for the process; so are each profile expanded and, for each sequence
// of profile references terminals make, what those profiles add to a
// terminal's own settings (worked out once, laid over every such terminal).
// They are dropped when a terminal or profile is saved here
// (GATEWAYCACHECHANGED), and on another workstation by the process-cache
// flush: every save also stores the company setting "GW Cache Stamp", which
// the partial flush drops from the settings bag when it changes; the caches
// are then dropped on their next use. A full flush or CACHECLEAR drops them
// too.
//
// Every statement names its gateway tables with the "gateway." prefix, so the
// company database stays selected; GATEGETARRAY (whose callers write plain
// table names) selects the gateway database and selects the company database
// again on every path.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/TagValueCls.h"
#include "common/Value.h"

// One entry of an expanded profile: the tag as written (with its "!", "?"),
// the value and the profile (with its "#") that holds it.
struct GatewayProfileEntry {
  std::string tag;
  std::string value;
  std::string profile;
};
using GatewayProfileList = std::vector<GatewayProfileEntry>;

// What an expansion met besides the entries: each reference that would have
// entered a profile already being expanded, written as the path that closes
// the circle ("#A > #B > #A").
struct GatewayExpansion {
  GatewayProfileList entries;
  std::vector<std::string> cycles;
};

class TerminalInfo : public Object {
 public:
  std::string TerminalID;
  std::string MerchName;
  bool Active = false;
  std::string ISO;
  std::string RepTypes = "E";
  std::string RepMerchID;
  std::string RepDb;
  bool PassThru = false;
  std::string OverrideTID;
  std::string PTLastBatch = "000";
  std::string Handler;
  std::string HandlerData;
  std::string AutoSettle;  // column Password: YYYYMMDD automatic settlement was switched on
  std::string LastSettle;  // column LastTran, carried unchanged
  Decimal CV, MV, CL, ML, TL;
  std::string CreatedOn;
  std::string CreatedBy;
  std::string LastModOn;
  std::string LastModBy;
  std::string LastTran;  // newest GatewayLog.DateTime of the TID, read at load
  TagValue Settings;
  TagValue FullSettings;
  bool Error = false;
  std::string ErrorText;

  TerminalInfo() = default;
  // New: loads the row of the TID (a value that is not text gives an empty
  // record with Error false).
  explicit TerminalInfo(const Value& tid);
  std::string ClassName() const override { return "TERMINALINFO"; }

  // The effective value of a setting; with `raw` the terminal's own value.
  std::string GetSetting(const std::string& tag, const std::string& def = "", bool raw = false);
  // Handler TESTHOST or the own flag TESTHOST.
  bool IsTestOnly() const;
  // Loads the row of the TID into this record (members reset first).
  void Load(const std::string& tid);
  // Whether RepMerchID names a merchant of status A, C or N in RepDb (true
  // when both are empty). Keeps only the letters and digits of RepMerchID.
  bool ValidateMID();
  // The settings listing with every profile's contribution marked.
  std::string DetailedSettings() const;
  // Inserts or updates the TermInfo row; true on success. Drops the caches.
  // A record that was not loaded from its row is inserted and refused when
  // the TID exists meanwhile; a loaded one writes only the columns it changed
  // since it was loaded or last saved, so a column another workstation (or
  // another program) changed meanwhile keeps that change.
  bool Save();
  // The multi-line description of the list window and the merchant editor.
  std::string TermInfoString() const;

  // Profile circles met by the last expansion of FullSettings.
  const std::vector<std::string>& ExpansionCycles() const { return cycles_; }

 private:
  friend std::vector<std::shared_ptr<TerminalInfo>> GATEWAYLOADTERMINALS(const std::string&,
                                                                          bool);
  void BuildFullSettings();
  // The written columns' SQL literals, in the order of Save's statement.
  std::vector<std::string> ColumnLiterals() const;
  std::vector<std::string> cycles_;
  // Where the last build put READY in FullSettings (SIZE_MAX: ask by tag).
  size_t readyAt_ = SIZE_MAX;
  // FullSettings was expanded by a bulk load, under the caches' drop count
  // given; the first GetSetting builds it again when they were dropped since.
  bool prebuilt_ = false;
  unsigned long long prebuiltDrops_ = 0;
  // The row exists: the record was loaded from it or saved.
  bool fromRow_ = false;
  // ColumnLiterals() as loaded or last saved; empty when not known (the
  // bulk load), and then every column is written.
  std::vector<std::string> stored_;
};
using TerminalRef = std::shared_ptr<TerminalInfo>;

// ---- Profiles ----

// Appends the entries of the named profile (name with its "#") to the list,
// nested profiles expanded in place; a missing or empty profile adds nothing.
GatewayProfileList& ADDPLACEHOLDER(GatewayProfileList& list, const std::string& name);
// The same, also telling the circles met.
void GATEWAYEXPANDPROFILE(GatewayExpansion& into, const std::string& name);
// The effective settings of own settings over the given profiles (name with
// its "#" -> Data; the first of a name counts), without the database: what
// GetSetting builds. `cycles` receives the circles met.
TagValue GATEWAYEXPANDSETTINGS(const TagValue& own,
                               const std::vector<std::pair<std::string, std::string>>& profiles,
                               std::vector<std::string>* cycles = nullptr);
// A profile's Data read as a record of entries: a leading "?" stays part of
// the first tag (the plain text reader would take it for a URL query mark).
TagValue GATEWAYPROFILEDATA(const std::string& data);

// ---- Caches ----

// True when the TID is cached or loads without Error (it is then cached).
bool ISTERMINAL(const std::string& tid);
// The cached terminal, nullptr when ISTERMINAL is false.
TerminalRef TERMINAL(const std::string& tid);
// Drops the terminal, ISO and profile caches of this process.
void GATEWAYCACHEDROP();
// After a save: drops this process's caches and marks the change for other
// workstations (company setting "GW Cache Stamp").
void GATEWAYCACHECHANGED();
inline constexpr const char* GATEWAYCACHESTAMP = "GW Cache Stamp";

// Loads many terminals with three statements (rows, newest GatewayLog times,
// profiles through the cache) instead of one set per TID, each terminal's
// settings expanded while the rows arrive. `iso` "" for all ISOs;
// `activeOnly` skips disabled terminals. Ordered by TerminalID.
std::vector<TerminalRef> GATEWAYLOADTERMINALS(const std::string& iso = "",
                                              bool activeOnly = false);

// ---- Look-ups ----

// Runs a statement with the gateway database selected: one element per row,
// the value for one column, the row's values for several; empty when the
// gateway database cannot be selected or nothing is found.
Array GATEGETARRAY(const std::string& statement);
// The TID has a TermInfo row. Shows "Could not access Gateway database" and
// answers false when the gateway cannot be read.
bool GATEWAYHASTID(const std::string& tid);
// TIDs whose ReportingMerchID and ReportingDb equal the arguments ("" for the
// database: the company database).
std::vector<std::string> GATEWAYLOOKUPMID(const std::string& merchId, const std::string& db = "");

struct GatewayIso {
  std::string iso;
  std::string name;
  std::string reportingDb;
};
// The ISO table, ordered by Name (cached).
const std::vector<GatewayIso>& GATEWAYISOLIST();
// ISO code of a reporting database / reporting database of an ISO code
// (trimmed, without case); "" when none.
std::string GWISOFROMDB(const std::string& db);
std::string GWDBFROMISO(const std::string& iso);

// The texts as an array of text values, in order (a list box's items, a
// stored list).
Array GWTEXTARRAY(const std::vector<std::string>& texts);

// The merchant's status letter in another company database, "" when the
// database is not one of the server's or the merchant is not there.
std::string GATEWAYMERCHSTATUS(const std::string& db, const std::string& merchId);

// Pickers: the reporting database (through the ISO list) and a merchant of
// status A or C in it. False when cancelled.
bool GATEWAYPICKDATABASE(std::string& db);
bool GATEWAYPICKREPORTING(std::string& db, std::string& merchId, std::string& merchName);

// Registers the menu actions of the gateway administration windows (terminal
// list, profiles, templates, handlers, response triggers).
void GATEWAYINSTALL();
