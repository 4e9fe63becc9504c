// The boarding web service: starting an application, recording it, and
// polling it until the merchant's acquirer MID and terminal IDs are written.
#include <algorithm>
#include <cctype>
#include <optional>

#include "acquirers/Papi.h"
#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "platform/CurlCall.h"
#include "shell/ActivityLog.h"
#include "shell/BackgroundTasks.h"
#include "shell/CompanySetup.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"

using OJ = nlohmann::ordered_json;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kBoardPath = "/v4/board";
constexpr const char* kStatusPath = "/v1/boardstatus";
constexpr const char* kTidPath = "/getterminalids";
// A reply kept in a task comment or shown in a box is cut here (a comment
// holds 64 KB; an error page can be longer).
constexpr size_t kReplyShown = 8000;

std::string& AutoFirstCall() {
  static std::string t;
  return t;
}

// ---- Calls -------------------------------------------------------------------------

struct Service {
  std::string url;  // without a trailing "/"
  std::string user;
  std::optional<std::string> password;
  int timeout = 60;
};

Service ServiceSettings() {
  Service s;
  s.url = ALLTRIM(SETTLOAD("Elavon PAPI URL", Value("")).Text());
  while (!s.url.empty() && s.url.back() == '/') s.url.pop_back();
  s.user = ALLTRIM(SETTLOAD("Elavon PAPI UserID", Value("")).Text());
  s.password = PAPIPASSWORD();
  s.timeout = static_cast<int>(SETTLOAD("Elavon PAPI Timeout", Value(60)).Number().ToInt64());
  if (s.timeout <= 0 || s.timeout > 600) s.timeout = 60;
  return s;
}

std::string Masked(std::string text, const Service& s) {
  if (s.password && !s.password->empty())
    for (size_t at; (at = text.find(*s.password)) != std::string::npos;)
      text.replace(at, s.password->size(), "***");
  return text;
}

PapiReply Post(const Service& s, const std::string& path, const std::string& body) {
  PapiReply r;
  if (!s.password) {
    r.error = "The Elavon PAPI password cannot be read on this workstation";
    return r;
  }
  HttpApiResult h =
      HTTPAPIREQUEST(s.url + path, body, "application/json", s.user, *s.password, {}, s.timeout);
  r.answered = h.ran;
  r.status = h.status;
  r.body = Masked(h.body, s);
  r.error = Masked(h.error, s);
  return r;
}

// The reply as a comment or a box shows it: cut when long, with the HTTP
// status when it was not 200, or why nothing came.
std::string Shown(const PapiReply& r) {
  std::string text = r.body.size() > kReplyShown
                         ? UTF8LEFT(r.body, kReplyShown) + " ... (" +
                               std::to_string(r.body.size()) + " bytes)"
                         : r.body;
  if (!r.answered) return "No answer: " + r.error;
  if (r.status != 200) text = "HTTP " + std::to_string(r.status) + kCrLf + text;
  return text;
}

bool Empty(const PapiReply& r) { return !r.answered || ALLTRIM(r.body).empty(); }

std::string JsonText(const OJ& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  return "";
}

std::string Member(const OJ& o, const char* name) {
  auto it = o.find(name);
  return it == o.end() ? "" : ALLTRIM(JsonText(*it));
}

// An identifier from the service that goes into a column: printable, no
// blanks, at most `most` characters.
bool PlainId(const std::string& s, size_t most) {
  return !s.empty() && s.size() <= most && std::all_of(s.begin(), s.end(), [](char c) {
    return c > ' ' && c < 127;
  });
}

bool IsElavonMid(const std::string& s) { return s.size() == 10 && ISALLDIGITS(s); }

// ---- Rows --------------------------------------------------------------------------

PapiRow RowFrom(const Array& a) {
  PapiRow r;
  r.id = a[0].Number();
  r.merchId = ALLTRIM(a[1].Text());
  r.dateTime = SQLTODT(a[2].Text());
  r.status = ALLTRIM(a[3].Text());
  r.boardingId = ALLTRIM(a[4].Text());
  r.cargo = TagValue(a[5].IsText() ? a[5].Text() : std::string());
  r.storedCargo = a[5];
  return r;
}

constexpr const char* kRowColumns = "id, MerchID, `DateTime`, Status, BoardingID, Cargo";

// The rows that meet a condition (with its ORDER BY), read in one statement.
template <typename... A>
std::vector<PapiRow> RowsWith(const std::string& where, const A&... values) {
  std::vector<PapiRow> rows;
  for (const Value& v : SQLGETLIST(std::string("SELECT ") + kRowColumns +
                                       " FROM elavonpapi WHERE " + where,
                                   values...))
    if (v.IsArray() && v.Arr().size() >= 6) rows.push_back(RowFrom(v.Arr()));
  return rows;
}

// Claims the row for this poll: its status becomes WORK only where it still
// has the status and cargo that were read. False when another workstation
// got there first (or the write failed).
bool Claim(PapiRow& row) {
  TagValue claimed = row.cargo;
  claimed.Set("ClaimID", Value(GETRANDSTRING(16)));
  claimed.Set("ClaimFrom", Value(row.status));
  claimed.Set("ClaimAt", Value(DTNOW()));
  const std::string text = claimed.GetTVString();
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "UPDATE elavonpapi SET Status=%1, Cargo=%2 WHERE id=%3 AND Status=%4 AND Cargo<=>%5",
          PAPIWORK, text, row.id, row.status, row.storedCargo)))
    return false;
  if (OSERVER->AffectedRows() != 1) return false;
  row.claimedCargo = text;
  return true;
}

void Unclaimed(TagValue& cargo) {
  cargo.Delete("ClaimID");
  cargo.Delete("ClaimFrom");
  cargo.Delete("ClaimAt");
}

// Writes the row's status and cargo and ends the claim, only while the claim
// is still this poll's. False when it is not (another workstation took the
// row back after this one lost its connection) or the write failed.
bool WriteClaimed(PapiRow& row) {
  Unclaimed(row.cargo);
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "UPDATE elavonpapi SET Status=%1, Cargo=%2 WHERE id=%3 AND Status=%4 AND Cargo=%5",
          row.status, row.cargo.GetTVString(), row.id, PAPIWORK, row.claimedCargo)))
    return false;
  bool ok = OSERVER->AffectedRows() == 1;
  if (ok) row.claimedCargo.clear();
  return ok;
}

void ReportLostClaim(const PapiRow& row) {
  ACTIVITYLOGPOST("PAPI request " + STRT(row.id) + " of " + row.merchId +
                      " was taken over by another check; nothing of this check was stored",
                  "PAPI");
}

// Rows left claimed by a check that did not end (a closed program, a lost
// connection) go back to the status they had; the caller holds the lock.
void ReturnAbandoned() {
  for (PapiRow& row : RowsWith("Status=%1 ORDER BY id", PAPIWORK)) {
    std::string from = row.cargo.Get("ClaimFrom");
    if (from != PAPIWAIT && from != PAPICOMP) from = PAPIWAIT;
    row.claimedCargo = row.storedCargo.IsText() ? row.storedCargo.Text() : "";
    row.status = from;
    if (WriteClaimed(row))
      ACTIVITYLOGPOST("PAPI request " + STRT(row.id) + " of " + row.merchId + " returned to " +
                          from + " after an interrupted check",
                      "PAPI");
  }
}

// The row's task, when it still exists.
struct RowTask {
  ToDoTask task;
  bool loaded = false;
  void Comment(const std::string& text, const std::string& by = "") {
    if (!loaded) return;
    if (by.empty())
      task.AddComment(text);
    else
      task.AddComment(text, by, DTNOW());
  }
  void Describe(const std::string& d) {
    if (loaded) task.Descrip = d;
  }
  void Save() {
    if (loaded) task.Save();
  }
};

RowTask TaskOf(const PapiRow& row) {
  RowTask t;
  Decimal id = Decimal::FromText(row.cargo.Get("Note_id"));
  if (id > Decimal(0)) t.loaded = t.task.Load(id);
  return t;
}

// Saves the row (ending the claim), then the task.
void Finish(PapiRow& row, RowTask& task) {
  if (!WriteClaimed(row)) {
    ReportLostClaim(row);
    return;
  }
  task.Save();
}

std::vector<std::string> VarceIds(const OJ& map, bool& found, bool& bad) {
  std::vector<std::string> ids;
  auto varce = map.find("VARCE");
  found = varce != map.end() && varce->is_array();
  if (!found) return ids;
  for (const OJ& e : *varce) {
    if (!e.is_object() || !e.contains("terminalId")) continue;
    std::string tid = JsonText(e["terminalId"]);
    tid = tid.size() > 3 ? tid.substr(3) : "";
    if (!PlainId(tid, 24)) {
      bad = true;
      continue;
    }
    if (std::find(ids.begin(), ids.end(), tid) == ids.end()) ids.push_back(tid);
  }
  return ids;
}

}  // namespace

// ---- Rows --------------------------------------------------------------------------

std::optional<PapiRow> PAPIREADROW(const Decimal& id) {
  OSERVER->Error();
  Value v = SQLGETVALUE(std::string("SELECT ") + kRowColumns + " FROM elavonpapi WHERE id=%1",
                        Value(), id);
  if (!v.IsArray() || v.Arr().size() < 6) return std::nullopt;
  return RowFrom(v.Arr());
}

std::vector<PapiRow> PAPIROWS(const std::string& merchId) {
  return RowsWith("MerchID=%1 ORDER BY `DateTime` DESC, id DESC", merchId);
}

// ---- Replies -----------------------------------------------------------------------

std::optional<OJ> PAPIREADJSON(const std::string& body) {
  OJ j = OJ::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::optional<bool> PAPIRESPONSEOK(const OJ& reply) {
  auto it = reply.find("responseId");
  if (it == reply.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>() == 0.0;
  if (it->is_string()) return ALLTRIM(it->get<std::string>()) == "0";
  return false;
}

std::string PAPIREQUESTID(const std::string& merchId, const std::string& dateTime) {
  return "QMTPY" + merchId + dateTime;
}

// ---- Start -------------------------------------------------------------------------

namespace {

// How long a start waits for another workstation's start of the same merchant.
constexpr int kStartLockWait = 10;

// An application of the merchant that the acquirer may have (sent without a
// verdict) or has accepted and is still followed: another goes only when the
// operator says so (No preselected). Sent anyway, the unanswered ones end
// (the operator has checked them); accepted ones are still followed. True
// when the start may go on.
bool AskAboutEarlier(const std::string& merchId) {
  const MapRef earlier = SQLGETHASH(
      "SELECT Status, `DateTime`, BoardingID FROM elavonpapi WHERE MerchID=%1 AND "
      "Status IN (%2, %3, %4, %5) ORDER BY id DESC LIMIT 1",
      merchId, PAPISENT, PAPIWAIT, PAPICOMP, PAPIWORK);
  if (!earlier || earlier->Empty()) return true;
  const std::string when = ALLTRIM(earlier->Get("DateTime").Text());
  const std::string question =
      ALLTRIM(earlier->Get("Status").Text()) == PAPISENT
          ? "An application for " + merchId + " was sent on " + when + " and no answer came back."
          : "An application for " + merchId + " was accepted by Elavon on " + when +
                " (BoardingID: " + ALLTRIM(earlier->Get("BoardingID").Text()) +
                ") and is still being followed.";
  if (!OPERATOR().YesNo("Elavon PAPI",
                        question + kCrLf + "Check it with Elavon before sending another." +
                            kCrLf + kCrLf + "Send this application anyway?",
                        true))
    return false;
  OSERVER->Execute(SQLSUBSTITUTE("UPDATE elavonpapi SET Status=%3 WHERE MerchID=%1 AND Status=%2",
                                 merchId, PAPISENT, PAPIERRO));
  return true;
}

// The service can be called from this workstation.
bool ServiceReady(const Service& service) {
  if (service.url.empty()) {
    OPERATOR().Message(MsgKind::Stop, "Elavon PAPI",
                       "Elavon PAPI is not available for this company");
    return false;
  }
  if (!service.password) {
    OPERATOR().Message(MsgKind::Stop, "Elavon PAPI",
                       "The Elavon PAPI password cannot be read on this workstation");
    return false;
  }
  return true;
}

// The template's name: the given number's, else the one the operator picks.
std::optional<std::string> ChooseTemplate(int templateNo) {
  std::vector<std::string> names = PAPILOADTEMPLATES();
  if (names.empty()) {
    OPERATOR().Message(MsgKind::Stop, "PAPI Templates",
                       "No PAPI template is defined (\"Edit PAPI Templates\" in Company Setup)");
    return std::nullopt;
  }
  if (templateNo < 1 || templateNo > static_cast<int>(names.size())) {
    std::vector<std::string> shown;
    for (const std::string& n : names) shown.push_back(PAPISHOWNNAME(n));
    templateNo = static_cast<int>(
        PICKLIST(shown, "PAPI Templates", "Select a PAPI template", {}, false, true)
            .Number()
            .ToInt64());
    if (templateNo < 1 || templateNo > static_cast<int>(names.size())) return std::nullopt;
  }
  return names[static_cast<size_t>(templateNo - 1)];
}

// The request's body from the template and the values (asked of the
// operator when none are given).
std::optional<std::string> BuildBody(const std::string& name, const std::string& merchId,
                                     const std::string& requestId,
                                     std::vector<std::pair<std::string, std::string>> values) {
  if (values.empty() && !PAPIGETVALUES(name, merchId, requestId, values)) return std::nullopt;
  std::string why;
  const std::string body = PAPIBUILDREQUEST(PAPITEMPLATETEXT(name), values, requestId,
                                            PROGRAMCLOCK().Now().date, &why);
  if (body.empty()) {
    OPERATOR().Message(MsgKind::Stop, "PAPI Value Error", why);
    return std::nullopt;
  }
  return body;
}

// The row that records the application as sent, written before it goes so
// that a call that gets no answer (or a program killed during it) is known
// afterwards; its id, or nullopt when the start must not go on.
//
// One start per merchant at a time, on any workstation: the look for an
// application already with the acquirer and the record of this one are
// made under the merchant's server lock, so two starts at once never both
// find none and both send. The lock ends with the record: another start for
// the merchant finds it from there on.
std::optional<Decimal> RecordSending(const std::string& merchId, const std::string& requestId) {
  DbNamedLock lock(DBLOCKNAME("papistart." + merchId), kStartLockWait);
  if (!lock.Held()) {
    OPERATOR().Message(MsgKind::Stop, "Elavon PAPI",
                       lock.Error().empty()
                           ? "An application for " + merchId +
                                 " is being started on another workstation"
                           : "The application for " + merchId +
                                 " cannot be started: " + lock.Error());
    return std::nullopt;
  }
  if (!AskAboutEarlier(merchId)) return std::nullopt;
  TagValue sentCargo;
  sentCargo.Set("RequestID", Value(requestId));
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO elavonpapi (MerchID, `DateTime`, Status, BoardingID, Cargo) "
          "VALUES (%1, %2, %3, '', %4)",
          merchId, DTTOSQL(DTNOW()), PAPISENT, sentCargo.GetTVString()))) {
    OSERVER->Error();
    OPERATOR().Message(MsgKind::Stop, "Elavon PAPI", "Append error adding PAPI request");
    return std::nullopt;
  }
  return SQLLASTAUTOINC();
}

// A verdict came back: the record of the sending has done its work.
void ForgetSending(const Decimal& sentId) {
  OSERVER->Execute(
      SQLSUBSTITUTE("DELETE FROM elavonpapi WHERE id=%1 AND Status=%2", sentId, PAPISENT));
}

// The boarding id of an accepted application, or nullopt (with the error
// shown) for no answer, an unreadable one or a refusal. A refusal means
// nothing is with the acquirer, so its record goes; an acceptance without a
// boarding id to follow it by stays recorded as sent.
std::optional<std::string> ReadVerdict(const PapiReply& reply, const Decimal& sentId) {
  const std::string title = "PAPI Response Error";
  if (Empty(reply)) {
    std::string text = "PAPI Error: No response from Elavon";
    if (!reply.answered) text += std::string(kCrLf) + reply.error;
    OPERATOR().Message(MsgKind::Stop, title, text);
    return std::nullopt;
  }
  std::optional<OJ> json = PAPIREADJSON(reply.body);
  if (!json) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "PAPI Error: Response is not in JSON format" + std::string(kCrLf) +
                           Shown(reply));
    return std::nullopt;
  }
  std::optional<bool> ok = PAPIRESPONSEOK(*json);
  if (!ok) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "PAPI Error: Missing 'responseId'" + std::string(kCrLf) + Shown(reply));
    return std::nullopt;
  }
  const std::string boardingId = Member(*json, "boardingId");
  if (!*ok || !PlainId(boardingId, 20)) {
    if (!*ok) ForgetSending(sentId);
    OPERATOR().Message(MsgKind::Stop, title, "PAPI Error Response" + std::string(kCrLf) + Shown(reply));
    return std::nullopt;
  }
  return boardingId;
}

}  // namespace

bool PAPISTARTAPP(const std::string& merchIdIn,
                  const std::vector<std::pair<std::string, std::string>>& givenValues,
                  int templateNo) {
  const Service service = ServiceSettings();
  if (!ServiceReady(service)) return false;
  std::string merchId = ALLTRIM(merchIdIn);
  if (merchId.empty()) merchId = MERCHSELECT(Value("ACN"));
  if (merchId.empty()) return false;
  const std::optional<std::string> name = ChooseTemplate(templateNo);
  if (!name) return false;
  const std::string requestId = PAPIREQUESTID(merchId, DTNOW());
  const std::optional<std::string> body = BuildBody(*name, merchId, requestId, givenValues);
  if (!body) return false;
  const std::optional<Decimal> sentId = RecordSending(merchId, requestId);
  if (!sentId) return false;

  OPERATOR().Wait("Sending PAPI BoardApplication Call for " + merchId);
  const PapiReply reply = Post(service, kBoardPath, *body);
  OPERATOR().Wait("");
  const std::optional<std::string> boardingId = ReadVerdict(reply, *sentId);
  if (!boardingId) return false;
  // The acquirer has the application whether or not its row could be
  // stored: the operator is told so, with the boarding id to follow it by.
  const bool recorded = PAPIPOSTAWB(merchId, requestId, *boardingId);
  if (recorded) ForgetSending(*sentId);
  OPERATOR().Message(MsgKind::Info, "PAPI Response",
                     "PAPI Application has been accepted" + std::string(kCrLf) +
                         "BoardingID: " + *boardingId);
  return recorded;
}

bool PAPIPOSTAWB(const std::string& merchId, const std::string& requestId,
                 const std::string& boardingId) {
  ToDoTask task = STARTTODOTASK(merchId, "NOTE", "PAPI Started - " + boardingId,
                                "RequestId : " + requestId + kCrLf + "BoardingId : " + boardingId);
  task.Type = "TASK";
  task.Save();
  TagValue cargo;
  cargo.Set("RequestID", Value(requestId));
  cargo.Set("Note_id", Value(STRT(task.ID)));
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO elavonpapi (MerchID, `DateTime`, Status, BoardingID, Cargo) "
          "VALUES (%1, %2, %3, %4, %5)",
          merchId, DTTOSQL(DTNOW()), PAPIWAIT, boardingId, cargo.GetTVString()))) {
    OSERVER->Error();
    OPERATOR().Message(MsgKind::Stop, "Elavon PAPI", "Append error adding PAPI request");
    return false;
  }
  return true;
}

// ---- Polling -----------------------------------------------------------------------

void PAPICHECKSTATUS(bool interactive) {
  DbNamedLock lock(DBLOCKNAME("papi"), 0);
  if (!lock.Held()) {
    if (interactive)
      OPERATOR().Message(MsgKind::Exclamation, "Check PAPI Requests",
                         lock.Error().empty()
                             ? "The PAPI requests are being checked on another workstation"
                             : "The PAPI requests cannot be checked: " + lock.Error());
    return;
  }
  ReturnAbandoned();
  // The open rows in one read; a row changed since is left by its claim.
  std::vector<PapiRow> open = RowsWith("Status IN (%1, %2) ORDER BY id", PAPIWAIT, PAPICOMP);
  if (open.empty()) return;
  OPERATOR().Status("Checking status of " + std::to_string(open.size()) + " PAPI applications");
  for (PapiRow& row : open) {
    if (!Claim(row)) continue;
    if (row.status == PAPIWAIT)
      PAPIUPDATEREQUEST(row);
    else
      PAPIOBTAINTID(row);
  }
  OPERATOR().Status("");
}

void PAPIAUTOCHECKSTATUS() {
  std::string& first = AutoFirstCall();
  if (first.empty()) {
    first = DTNOW();
    return;
  }
  if (DTDIFFS(first, DTNOW()) > Decimal(300)) PAPICHECKSTATUS(false);
}

void PAPIRESETAUTOCHECK() { AutoFirstCall().clear(); }

void PAPIUPDATEREQUEST(PapiRow& row) {
  RowTask task = TaskOf(row);
  if (DTDIFFS(row.dateTime, DTNOW()) > Decimal(3600)) {
    task.Comment("PAPI request has timed out without a response");
    task.Describe("PAPI Application TIMEOUT");
    row.status = PAPITIME;
    if (WriteClaimed(row))
      task.Save();
    else
      ReportLostClaim(row);
    return;
  }
  const Service service = ServiceSettings();
  OJ body;
  body["clientId"] = ALLTRIM(SETTLOAD("Elavon PAPI Client ID", Value("")).Text());
  body["uniqueId"] = row.cargo.Get("RequestID");
  body["country"] = "CAN";
  body["boardingId"] = row.boardingId;
  body["salesRepCode"] = ALLTRIM(SETTLOAD("Elavon PAPI Sales Rep", Value("")).Text());
  OPERATOR().Wait("Sending PAPI BoardStatus Call for " + row.boardingId);
  const PapiReply reply = Post(service, kStatusPath, body.dump());
  OPERATOR().Wait("");

  if (Empty(reply)) {
    // Asked again at the next poll, as an unanswered terminal-id request is:
    // a status request changes nothing at the acquirer, and one lost answer
    // must not end an application it may still approve. The hour above ends
    // a request that never gets one.
    std::string text = "PAPI request has an empty response";
    if (!reply.answered) text += kCrLf + Shown(reply);
    task.Comment(text);
    row.status = PAPIWAIT;
    return Finish(row, task);
  }
  std::optional<OJ> json = PAPIREADJSON(reply.body);
  if (!json) {
    task.Comment("PAPI response not ion JSON format" + std::string(kCrLf) + Shown(reply));
    task.Describe("PAPI Application ERROR");
    row.status = PAPIERRO;
    return Finish(row, task);
  }
  if (!json->contains("boardingStatus")) {
    row.status = PAPIERRO;
    task.Comment("PAPI Error: Missing 'responseId'" + std::string(kCrLf) + Shown(reply),
                 "PAPI Response Error");
    task.Describe("PAPI Error - Cancelled");
    return Finish(row, task);
  }
  const std::string state = Member(*json, "boardingStatus");
  const std::string appId = Member(*json, "applicationId");
  if (state == "COMPLETE") {
    if (!IsElavonMid(appId)) {
      // A MID that is no Elavon MID would be written into the merchant.
      row.status = PAPIERRO;
      task.Comment("PAPI Error: 'applicationId' is not an Elavon MID" + std::string(kCrLf) +
                       Shown(reply),
                   "PAPI");
      task.Describe("PAPI Error - Cancelled");
      return Finish(row, task);
    }
    row.status = PAPICOMP;
    row.cargo.Set("ElavonMID", Value(appId));
    task.Comment("MID approved by Elavon : " + appId + kCrLf + Shown(reply), "PAPI");
    task.Describe("PAPI Waiting for TID - MID:" + appId);
  } else if (state == "INPROGRESS" || state.rfind("PEND", 0) == 0) {
    if (appId.rfind("AWB", 0) == 0) {
      row.status = PAPIPEND;
      row.cargo.Set("PendMessage", Value(Shown(reply)));
      task.Comment("Application declined by Elavon" + std::string(kCrLf) + Shown(reply), "PAPI");
      task.Describe("PAPI Application DECLINED");
    } else {
      task.Comment("Checked PAPI Status" + std::string(kCrLf) + Shown(reply));
    }
  }
  // Any other status: nothing but saving (the row stays WAIT).
  Finish(row, task);
}

void PAPIOBTAINTID(PapiRow& row) {
  const Service service = ServiceSettings();
  const std::string mid = row.cargo.Get("ElavonMID");
  OJ body;
  body["mid"] = mid;
  body["uniqueId"] = row.cargo.Get("RequestID");
  OPERATOR().Wait("Sending PAPI GetTerminalIDs Call for " + row.merchId);
  const PapiReply reply = Post(service, kTidPath, body.dump());
  OPERATOR().Wait("");

  const std::string title = "PAPI Response Error";
  std::optional<OJ> json;
  if (Empty(reply)) {
    std::string text = "PAPI Error: No response from Elavon";
    if (!reply.answered) text += kCrLf + reply.error;
    OPERATOR().Message(MsgKind::Stop, title, text);
  } else if (!(json = PAPIREADJSON(reply.body))) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "PAPI Error: Response is not in JSON format" + std::string(kCrLf) +
                           Shown(reply));
  }
  if (!json) {
    // Nothing is stored: the row stays COMP and is asked again.
    row.status = PAPICOMP;
    if (!WriteClaimed(row)) ReportLostClaim(row);
    return;
  }

  RowTask task = TaskOf(row);
  std::optional<bool> ok = PAPIRESPONSEOK(*json);
  if (!ok || !*ok) {
    task.Comment((ok ? "PAPI Response Error" : "PAPI Response Missing ResponseId") +
                     std::string(kCrLf) + Shown(reply),
                 "PAPI");
    task.Describe("PAPI Error - Cancelled");
    row.status = PAPIERRO;
    return Finish(row, task);
  }

  task.Comment("Received Terminal ID Message" + std::string(kCrLf) + Shown(reply), "PAPI");
  std::string note = "Receive TIDs for Elavon MID: " + mid + kCrLf;
  std::vector<std::string> tids;
  bool bad = false;
  auto map = json->find("terminalIdDataMap");
  if (map != json->end()) {
    bool varce = false;
    if (map->is_object()) tids = VarceIds(*map, varce, bad);
    if (varce) {
      OJ list = OJ::array();
      for (const std::string& t : tids) {
        note += "  Added Elavon TID: " + t + kCrLf;
        list.push_back(t);
      }
      row.cargo.Set("ELAVONTID", Value("~" + list.dump()));
    } else if (size_t at = mid.empty() ? std::string::npos : reply.body.find(mid);
               at != std::string::npos) {
      // No list: the terminal ID that begins with the MID is noted only.
      const std::string one = reply.body.substr(at, 13);
      if (PlainId(one, 24)) {
        note += "  Added Elavon TID: " + one + kCrLf;
        row.cargo.Set("ELAVONTID", Value(one));
      } else {
        bad = true;
      }
    }
  }
  if (bad || !IsElavonMid(mid)) {
    task.Comment("PAPI Error: the terminal IDs of the reply cannot be used" + std::string(kCrLf) +
                     Shown(reply),
                 "PAPI");
    task.Describe("PAPI Error - Cancelled");
    row.status = PAPIERRO;
    return Finish(row, task);
  }

  // The row's DONE, the merchant's MID and terminal IDs and the audit line
  // are one transaction: a check stopped half way leaves the row COMP with
  // nothing written, and the row is DONE only once.
  std::string why;
  const std::string claimText = row.claimedCargo;
  row.status = PAPIDONE;
  bool stored = false, lost = false;
  {
    DbTransaction tx;
    if (!tx.Open()) {
      why = tx.Error();
    } else if (!WriteClaimed(row)) {
      lost = true;
    } else if (PAPIUPDATEMERCHANT(row, tids, &why) && tx.Commit()) {
      stored = true;
    } else if (why.empty()) {
      why = tx.Error();
    }
  }
  if (lost) return ReportLostClaim(row);
  if (!stored) {
    // Rolled back: the claim is still ours; the request ends in error with
    // the reason instead of done.
    row.claimedCargo = claimText;
    task.Comment(note + "PAPI Error: the merchant could not be updated: " + why, "PAPI");
    task.Describe("PAPI Error - Cancelled");
    row.status = PAPIERRO;
    return Finish(row, task);
  }
  task.Comment(note, "PAPI");
  task.Describe("PAPI Complete - Ready for Gateway Setup");
  task.Save();
  MERCHCACHECLEAR(row.merchId);
  MAINTIDRELOAD(row.merchId);
}

bool PAPIUPDATEMERCHANT(const PapiRow& row, const std::vector<std::string>& tids,
                        std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  const std::string mid = row.cargo.Get("ElavonMID");
  const int acquirer = ACQIDFROMNAME("Elavon");
  const int processor = PROIDFROMNAME("Elavon");
  OSERVER->Error();
  Value before = SQLGETVALUE(
      "SELECT VisaMerch, VisaAqu, McrdMerch, McrdAqu FROM merchant WHERE MerchID=%1 FOR UPDATE",
      Value(), row.merchId);
  if (!before.IsArray() || before.Arr().size() < 4)
    return fail(OSERVER->NetErr() ? OSERVER->Error() : "merchant " + row.merchId + " not found");
  const Array& b = before.Arr();

  std::string audit = "PAPI Add Elavon MID: " + mid;
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "UPDATE merchant SET McrdMerch=VisaMerch, McrdAqu=VisaAqu, VisaMerch=%1, VisaAqu=%2 "
          "WHERE MerchID=%3",
          mid, acquirer, row.merchId)))
    return fail(OSERVER->Error());

  Array present = SQLGETLIST("SELECT TerminalID FROM TerminalID WHERE MerchID=%1 AND id_Proc=%2",
                             row.merchId, processor);
  // The new terminal IDs in one statement.
  std::string rows;
  for (const std::string& tid : tids) {
    bool have = std::any_of(present.begin(), present.end(),
                            [&](const Value& p) { return ALLTRIM(p.Text()) == tid; });
    if (have) continue;
    rows += (rows.empty() ? "" : ", ") + SQLSUBSTITUTE("(%1, %2, %3)", row.merchId, tid, processor);
    present.push_back(Value(tid));
    audit += std::string(kCrLf) + "PAPI Add Elavon TID: " + tid;
  }
  if (!rows.empty() &&
      !OSERVER->Execute("INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES " + rows))
    return fail(OSERVER->Error());
  // The MIDs the update replaced, so the old Mastercard MID is not lost.
  auto change = [&](const char* name, const std::string& old, const std::string& now) {
    if (old != now) audit += std::string(kCrLf) + name + " : OLD=" + old + " NEW=" + now;
  };
  change("VISAMERCH", ALLTRIM(b[0].Text()), mid);
  change("VISAAQU", STRT(b[1].Number()), std::to_string(acquirer));
  change("MCRDMERCH", ALLTRIM(b[2].Text()), ALLTRIM(b[0].Text()));
  change("MCRDAQU", STRT(b[3].Number()), STRT(b[1].Number()));
  if (!MERCHADDAUDIT(row.merchId, audit)) return fail("the audit line could not be written");
  return true;
}

// ---- Install -----------------------------------------------------------------------

void PAPIINSTALL() {
  BTREGISTERJOB("PAPIAUTOCHECKSTATUS", [] { PAPIAUTOCHECKSTATUS(); });
  MENUREGISTER("PAPICHECKSTATUS", [] { PAPICHECKSTATUS(true); });
  MAINSETBOARDINGSTART([](const std::string& merchId) { return PAPISTARTAPP(merchId); });
  SETUPSETPAPITEMPLATES([] { PAPITEMPLATES(); });
}
