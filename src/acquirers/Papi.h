#pragma once
// The acquirer's merchant-boarding web service ("PAPI"). A merchant's
// application is made from a JSON template kept in the settings, posted to
// the service, and followed as a row of `elavonpapi` (and a to-do task whose
// comments record every exchange) until the acquirer has assigned a merchant
// ID and terminal IDs, which are then written into the merchant.
//
// Calls are HTTPS POSTs through the curl program with the certificate
// verified; the user and password travel only inside the request. A reply
// that cannot be read ends the application in an error state with the
// reason, never as done.
//
// Polling claims each row before it calls the service (WAIT or COMP becomes
// WORK only where the row is still as it was read, with a claim token in its
// cargo), and the whole poll holds the server lock "corvanta.papi.<company>",
// so two workstations never board one application twice.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Date.h"
#include "common/TagValueCls.h"
#include "common/Value.h"

class MerchantCls;

// ---- Rows --------------------------------------------------------------------------

inline constexpr const char* PAPIWAIT = "WAIT";
inline constexpr const char* PAPICOMP = "COMP";
inline constexpr const char* PAPIDONE = "DONE";
inline constexpr const char* PAPIPEND = "PEND";
inline constexpr const char* PAPITIME = "TIME";
inline constexpr const char* PAPIERRO = "ERRO";
// A row a poll is working on (its cargo says who and from which status).
inline constexpr const char* PAPIWORK = "WORK";
// An application recorded before it goes out: it stays so while no verdict
// came back (no reply, or one without a result), since the acquirer may have
// it; a refused one is removed, an accepted one becomes its WAIT row.
inline constexpr const char* PAPISENT = "SENT";

struct PapiRow {
  Decimal id;
  std::string merchId;
  std::string dateTime;  // 14 characters
  std::string status;
  std::string boardingId;
  TagValue cargo;
  Value storedCargo;         // the cargo as read (nil for NULL), which a claim must find
  std::string claimedCargo;  // the cargo text as the claim wrote it ("" when not claimed)
};
// The row by id; nullopt when there is none or it cannot be read.
std::optional<PapiRow> PAPIREADROW(const Decimal& id);
// The applications of a merchant, newest first.
std::vector<PapiRow> PAPIROWS(const std::string& merchId);

// ---- Templates ---------------------------------------------------------------------

// The stored template names (blanks kept as "_").
std::vector<std::string> PAPILOADTEMPLATES();
// "PAPI " + name; "<empty template>" when it was never stored.
std::string PAPITEMPLATETEXT(const std::string& name);
bool PAPISAVETEMPLATE(const std::string& name, const std::string& text);
bool PAPISAVETEMPLATELIST(const std::vector<std::string>& names);
// A name as stored ("_" for blanks) and as shown (blanks for "_").
std::string PAPISTOREDNAME(const std::string& shown);
std::string PAPISHOWNNAME(const std::string& stored);

// The distinct tags of a text ("<<" to the next ">>" inclusive), in order
// of first appearance; a "<<" without ">>" after it ends the scan.
std::vector<std::string> PAPIGETTAGS(const std::string& text);
// A tag without its brackets, upper-cased ("<<FirstName>>" -> "FIRSTNAME").
std::string PAPITAGNAME(const std::string& tag);

// One value of the values window: a text of a width, or a choice list with
// the chosen position (from 1).
struct PapiInput {
  std::string tag;  // as in the template, brackets included
  std::string text;
  int width = 30;
  std::vector<std::string> choices;  // a drop-down when not empty
  int choice = 1;
  bool IsChoice() const { return !choices.empty(); }
};
inline constexpr const char* PAPIOTHERMCC = "Other MCC";
// The MCC choices offered when the merchant has none.
const std::vector<std::string>& PAPIMCCCHOICES();

// The values of the tags for the merchant (the merchant may be null: every
// value then starts empty or invented). APPID is a one-entry choice holding
// the request id.
std::vector<PapiInput> PAPIBUILDINPUTS(const std::vector<std::string>& tags,
                                       const MerchantCls* merchant, const std::string& requestId);
// The value a tag gets from an input: the chosen entry's text for a choice,
// else the trimmed text. MCC from the choice list: the entry's first four
// characters ("Other MCC" has none: "").
std::string PAPIINPUTVALUE(const PapiInput& input);

// A random date of birth 10,950 to 21,900 days before `today`, as YYYY-MM-DD
// (four-digit years: a two-digit year would be read a century off).
std::string PAPIRANDOMDOB(const Date& today);
// A date of birth as typed: YYYY-MM-DD, YYYYMMDD, or mm/dd/yy(yy). A
// two-digit year that would lie after `today` is taken a century earlier.
// An empty date when it is none of these or not a real day.
Date PAPIREADDOB(const std::string& text, const Date& today);
// The JSON date object put in place of DOB and AUTHDOB.
std::string PAPIDATEOBJECT(const Date& d);

// The application's body: every tag replaced. APPID -> the request id; DOB
// and AUTHDOB -> the date object; every other tag -> its value, escaped as
// the inside of a JSON string. "" when a date cannot be read, a tag has no
// value, or the result is no JSON document (`why` says which).
std::string PAPIBUILDREQUEST(const std::string& templateText,
                             const std::vector<std::pair<std::string, std::string>>& values,
                             const std::string& requestId, const Date& today,
                             std::string* why = nullptr);

// The values window ("PAPI Values") with its summary and confirmation loop.
// Fills `values` ({tag, value} in tag order); false when cancelled.
bool PAPIGETVALUES(const std::string& templateName, const std::string& merchId,
                   const std::string& requestId,
                   std::vector<std::pair<std::string, std::string>>& values);

// "PAPI Template Manager" (button "Edit PAPI Templates" of the company
// settings).
void PAPITEMPLATES();

// ---- Credentials -------------------------------------------------------------------

// "Elavon PAPI Pass" is stored sealed (AES-256-GCM under the installation's
// settings key); false, storing nothing, without that key.
bool PAPISETPASSWORD(const std::string& password);
// nullopt when a password is stored but cannot be opened on this workstation.
std::optional<std::string> PAPIPASSWORD();

// ---- The service -------------------------------------------------------------------

// The request id: "QMTPY" + merchant ID + the 14-character date-time.
std::string PAPIREQUESTID(const std::string& merchId, const std::string& dateTime);

// Starts an application; every argument optional (an empty merchant asks,
// template 0 asks, no values asks for them). True when the acquirer accepted
// it and it was recorded.
bool PAPISTARTAPP(const std::string& merchId = "",
                  const std::vector<std::pair<std::string, std::string>>& values = {},
                  int templateNo = 0);
// Records an accepted application: the to-do task and the WAIT row.
bool PAPIPOSTAWB(const std::string& merchId, const std::string& requestId,
                 const std::string& boardingId);

// Polls every open application (menu "Check PAPI Requests"). `interactive`
// tells the operator when another workstation is polling.
void PAPICHECKSTATUS(bool interactive = true);
// The dispatcher's entry: the first call only notes the time; from the first
// call more than 300 seconds later on, every call polls.
void PAPIAUTOCHECKSTATUS();
// Forgets the noted time (tests).
void PAPIRESETAUTOCHECK();

// One claimed WAIT row: the status request. One claimed COMP row: the
// terminal-id request and the merchant update. Each releases its claim.
void PAPIUPDATEREQUEST(PapiRow& row);
void PAPIOBTAINTID(PapiRow& row);
// Writes the acquirer's MID and the terminal IDs into the merchant with one
// audit line, inside the caller's transaction. False (with the reason) when
// the merchant is gone or a write was refused.
bool PAPIUPDATEMERCHANT(const PapiRow& row, const std::vector<std::string>& tids,
                        std::string* why = nullptr);

// A reply of the service as read: a JSON object, or why it is none.
struct PapiReply {
  bool answered = false;  // curl received an answer
  long status = 0;        // HTTP status
  std::string body;       // the reply (credentials masked)
  std::string error;      // why there was no answer
};
// The JSON object of a reply body, nullopt when the body is none.
std::optional<nlohmann::ordered_json> PAPIREADJSON(const std::string& body);
// `responseId` is 0 (as a number or a text); nullopt when it is missing.
std::optional<bool> PAPIRESPONSEOK(const nlohmann::ordered_json& reply);

// Menu items, the dispatcher's job, the merchant window's start.
void PAPIINSTALL();
