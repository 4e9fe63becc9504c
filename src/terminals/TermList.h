#pragma once
// The gateway terminal list ("Transaction Gateway Terminal ID List"), the
// creation of a new TID and the terminal editor ("Gateway Terminal ID
// Edit"). The editor's save rules and the TID rules are plain functions, so
// they are checked without the windows.
#include <string>

#include "terminals/GatewayTerm.h"

// The modal list window of one ISO's terminals.
void GATEWAYLIST();
// Creates a TID for the merchant of the company database (or, without one,
// for a merchant the operator picks), then opens the editor locked. Nothing
// is stored unless the editor saves. True when a terminal was saved.
bool GATEWAYNEW(const std::string& tid = "", const std::string& merchId = "");
// The modal editor on a record (or a TID, loaded fresh); `lock` keeps the
// reporting database and merchant. True when the record was saved.
bool GATEWAYEDIT(TerminalInfo& terminal, bool lock = true);
bool GATEWAYEDIT(const std::string& tid, bool lock = true);

// ---- Rules ----

// What the editor's boxes hold when "Save && Exit" is pressed.
struct GatewayEditInput {
  bool active = false;
  std::string reportMid;
  std::string iso;
  std::string dbaName;
  std::string reportTypes;
  bool passThru = false;
  std::string lastOperId;
  std::string overrideTid;
  std::string handler;
  std::string handlerDataEdit;  // edit form, one TAG=value a line
  std::string settingsEdit;     // edit form
};
struct GatewayEditOutcome {
  bool ok = false;
  std::string title;    // of the message when refused
  std::string message;  // "" when accepted
};
// Applies the boxes to the record by the save rules (reporting merchant
// checked, last operator ID padded, AUTOSETTLE date kept, set or cleared).
// The record is not stored.
GatewayEditOutcome GATEEDITAPPLY(TerminalInfo& t, const GatewayEditInput& in);
// "Last OperID" as shown: blank for "000" and for the stored two blanks.
std::string GWLASTOPERSHOWN(const std::string& ptLastBatch);
// The letters and digits of a typed TID, or the message refusing it ("" and
// the TID in `tid` when it may be created).
std::string GWNEWTIDERROR(const std::string& answer, std::string& tid);
