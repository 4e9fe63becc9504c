// The merchant touch-point e-mails: who is due on the reference day (read in
// sets, not merchant by merchant), and the mail queued once.
#include "merchants/MerchTouchPoint.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchantCls.h"
#include "shell/BackgroundTasks.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "shell/TemplateEngine.h"
#include "shell/TemplateStore.h"

namespace {

constexpr const char* kNextRun = "NextDailyMerchantTouchPointRun";
constexpr size_t kPart = 500;
// Merchants or mails written per transaction.
constexpr size_t kChunk = 500;
// The transactions that count as activity.
constexpr const char* kTranTypes = "('SALE','PRCO','RETU','POST')";

int Setting(const char* name, int def) {
  return static_cast<int>(SETTLOAD(name, Value(def)).Number().ToInt64());
}

// A DATETIME read back as 14 characters ("" for the never values).
std::string Stamp(const Value& v) {
  std::string t = v.IsText() ? SQLTODT(v.Text()) : "";
  return t.size() == 14 && t.compare(0, 4, "0000") != 0 && t.compare(0, 8, "20010101") != 0 ? t
                                                                                           : "";
}

Array IdsOf(const std::vector<std::string>& ids) {
  Array a;
  for (const std::string& id : ids) a.emplace_back(id);
  return a;
}

// The rows of a read, and whether the server answered it: a failed
// statement gives no rows too, which must not pass for "none".
template <typename... A>
Array Read(bool& ok, const std::string& sql, const A&... values) {
  OSERVER->Error();  // the flag of an earlier statement
  Array rows = SQLGETLIST(sql, values...);
  if (OSERVER->NetErr()) ok = false;
  return rows;
}

// Runs a statement per part of the IDs ("%1" is the list) and hands over
// every row; `ok` is cleared when a part could not be read.
template <typename F>
void PerPart(bool& ok, const std::vector<std::string>& ids, const std::string& sql, F&& row) {
  if (ids.empty()) return;
  for (const Array& part : SQLINPARTS(IdsOf(ids), kPart))
    for (const Value& v : Read(ok, sql, Value(part)))
      row(v.IsArray() ? v.Arr() : Array{v});  // a one-column row comes as its value
}

// The date-time `days` days before the start of the reference day.
std::string DaysBefore(const std::string& refDay, int days) {
  return DTADDDAYS(refDay + "000000", Decimal(-days));
}

// The approval dates that are missing: the newest audited change to the
// merchant's status, else its first transaction. Found ones are marked, to be
// stored by TPSTOREAPPROVALS.
void FindApprovals(std::vector<MerchTouchPointViewCls>& views, bool& ok) {
  std::vector<MerchTouchPointViewCls*> lacking;
  std::map<std::string, MerchTouchPointViewCls*> byClass[2];  // 0 others, 1 Class A
  for (auto& v : views)
    if (v.DTApproval.empty()) {
      lacking.push_back(&v);
      byClass[v.IsClassA() ? 1 : 0][v.MerchID] = &v;
    }
  if (lacking.empty()) return;
  for (int classA = 0; classA <= 1; ++classA) {
    std::vector<std::string> ids;
    for (auto& [id, v] : byClass[classA]) ids.push_back(id);
    PerPart(ok, ids,
            std::string("SELECT MerchID, MAX(`DateTime`) FROM MerchAudit WHERE MerchID IN %1 "
                        "AND Description LIKE '%STATUS : OLD=_ NEW=") +
                (classA ? "C" : "A") + "%' GROUP BY MerchID",
            [&](const Array& a) {
              auto it = byClass[classA].find(ALLTRIM(a[0].Text()));
              if (it != byClass[classA].end()) it->second->DTApproval = Stamp(a[1]);
            });
  }
  std::vector<std::string> still;
  std::map<std::string, MerchTouchPointViewCls*> stillById;
  for (auto* v : lacking)
    if (v->DTApproval.empty()) {
      still.push_back(v->MerchID);
      stillById[v->MerchID] = v;
    }
  PerPart(ok, still,
          std::string("SELECT MerchantID, MIN(`DateTime`) FROM `transaction` WHERE MerchantID IN "
                      "%1 AND Approved AND TranType IN ") +
              kTranTypes + " GROUP BY MerchantID",
          [&](const Array& a) {
            auto it = stillById.find(ALLTRIM(a[0].Text()));
            if (it != stillById.end()) it->second->DTApproval = Stamp(a[1]);
          });
  for (auto* v : lacking) v->ApprovalFound = !v->DTApproval.empty();
}

// ---- Writing a chunk ---------------------------------------------------------------

// One merchant's cargo tag changed, with its audit line.
struct CargoChange {
  std::string merchId, tag, value;
  bool onlyWhenEmpty = false;  // leave a value stored meanwhile
};

// The cargo of the merchants, read locked in the caller's transaction;
// nullopt when the read failed.
std::optional<std::map<std::string, std::string>> LockedCargo(
    const std::vector<CargoChange>& changes) {
  Array ids;
  for (const CargoChange& c : changes) ids.emplace_back(c.merchId);
  std::map<std::string, std::string> cargo;
  for (const Array& part : SQLINPARTS(ids, kPart)) {
    OSERVER->Error();
    const Array rows =
        SQLGETLIST("SELECT MerchID, Cargo FROM merchant WHERE MerchID IN %1 FOR UPDATE", Value(part));
    if (OSERVER->NetErr()) return std::nullopt;
    for (const Value& r : rows)
      if (r.IsArray() && r.Arr().size() > 1)
        cargo[ALLTRIM(XTOC(r.Arr()[0]))] = r.Arr()[1].IsText() ? r.Arr()[1].Text() : "";
  }
  return cargo;
}

// Writes the changes on the merchants' cargo as it is now, each with its
// audit line "TAG : OLD=old NEW=value", in the caller's transaction: one
// UPDATE and one INSERT for all. The merchants changed go to `done`; false
// when a statement failed.
bool WriteCargoChanges(const std::vector<CargoChange>& changes, const std::string& now,
                       std::vector<std::string>& done) {
  const auto cargo = LockedCargo(changes);
  if (!cargo) return false;
  std::map<std::string, TagValue> changed;  // by merchant, several tags each
  std::string audit;
  for (const CargoChange& c : changes) {
    auto row = cargo->find(c.merchId);
    if (row == cargo->end()) continue;  // deleted meanwhile
    auto [it, fresh] = changed.try_emplace(c.merchId);
    if (fresh) it->second = TagValue(row->second);
    std::string old = it->second.Get(c.tag);
    if (c.onlyWhenEmpty) {
      if (!ALLTRIM(old).empty()) {
        if (fresh) changed.erase(it);
        continue;
      }
      old.clear();
    }
    it->second.Set(c.tag, Value(c.value));
    audit += (audit.empty() ? "" : ",") +
             SQLSUBSTITUTE("(%1,%2,%3,%4)", DTTOSQL(now), c.merchId, CUSER,
                           MERCHAUDITTEXT(now, CUSER,
                                          c.tag + " : OLD=" + old + " NEW=" + c.value + "\r\n"));
  }
  if (changed.empty()) return true;
  std::string values;
  for (const auto& [id, tv] : changed) {
    values += SQLSUBSTITUTE(values.empty() ? "SELECT %1 AS MerchID, %2 AS Cargo"
                                           : " UNION ALL SELECT %1, %2",
                            id, tv.GetTVString());
    done.push_back(id);
  }
  return OSERVER->Execute("UPDATE merchant m JOIN (" + values +
                          ") v ON m.MerchID=v.MerchID SET m.Cargo=v.Cargo") &&
         OSERVER->Execute(
             "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES " + audit);
}

// One merchant's approval date alone, in a transaction of its own: the way
// a chunk the server refused is written again.
bool StoreApprovalAlone(const MerchTouchPointViewCls& v) {
  DbTransaction tx;
  if (!tx.Open()) return false;
  Value cargo =
      SQLGETVALUE("SELECT Cargo FROM merchant WHERE MerchID=%1 FOR UPDATE", Value(), v.MerchID);
  TagValue tv(cargo.IsText() ? cargo.Text() : "");
  if (!ALLTRIM(tv.Get("DTApproval")).empty()) return false;  // stored meanwhile
  tv.Set("DTApproval", Value(v.DTApproval));
  if (!OSERVER->Execute(SQLSUBSTITUTE("UPDATE merchant SET Cargo=%1 WHERE MerchID=%2",
                                      tv.GetTVString(), v.MerchID)) ||
      !MERCHADDAUDIT(v.MerchID, "DTApproval : OLD= NEW=" + v.DTApproval + "\r\n") ||
      !tx.Commit())
    return false;
  MERCHCACHECLEAR(v.MerchID);
  return true;
}

}  // namespace

// ---- Ages and conditions -----------------------------------------------------------

TouchPointDays TPDAYSSETTINGS() {
  TouchPointDays d;
  d.noActivity[0] = Setting("TP Days NoActivityFirst Email", 14);
  d.noActivity[1] = Setting("TP Days NoActivitySecond Email", 30);
  d.noActivity[2] = Setting("TP Days NoActivityThird Email", 180);
  d.noLogin[0] = Setting("TP Days NoLoginFirst Email", 7);
  d.noLogin[1] = Setting("TP Days NoLoginSecond Email", 120);
  d.firstTxn = Setting("TP Days FirstTxn Email", 1);
  d.checkin[0] = Setting("TP Days CheckinFirst Email", 30);
  d.checkin[1] = Setting("TP Days CheckinSecond Email", 45);
  d.checkin[2] = Setting("TP Days CheckinThird Email", 90);
  d.firstYear = Setting("TP Days FirstYearCheckin Email", 330);
  return d;
}

int DTDIFFINT(const std::string& dateTime, const std::string& refDay) {
  // Whole-number arithmetic on the day numbers: the job asks this several
  // times for every merchant.
  if (dateTime.size() == 14 && refDay.size() >= 8 && ISALLDIGITS(dateTime)) {
    const Date day = Date::FromText8(dateTime.substr(0, 8));
    const Date ref = Date::FromText8(refDay.substr(0, 8));
    const int hh = std::stoi(dateTime.substr(8, 2)), mm = std::stoi(dateTime.substr(10, 2)),
              ss = std::stoi(dateTime.substr(12, 2));
    if (!day.IsEmpty() && !ref.IsEmpty() && hh < 24 && mm < 60 && ss < 60) {
      const int64_t secs = int64_t{ref - day} * 86400 - (hh * 3600 + mm * 60 + ss);
      return static_cast<int>(secs >= 0 ? (secs + 86399) / 86400 : -((-secs + 86399) / 86400));
    }
  }
  const Decimal days = DTDIFFS(dateTime, refDay.substr(0, 8) + "000000") / Decimal(86400);
  return static_cast<int>((days >= Decimal(0) ? -(-days).Floor() : days.Floor()).ToInt64());
}

int MerchTouchPointViewCls::DaysApproved() const {
  return DTApproval.empty() ? -1 : DTDIFFINT(DTApproval, RefDay);
}

// Month and day of the last review (or of the approval) are the reference
// day's: in a run that catches up on missed days each day is judged on its
// own, so no anniversary is mailed twice or skipped. A review made on the
// reference day or later has no anniversary yet: the review a catch-up run
// stores is dated today, which a later reference day of the same catch-up
// would otherwise take for the next anniversary.
bool MerchTouchPointViewCls::IsAnniversary() const {
  if (DTLastAnnualReview.size() >= 8 && RefDay.size() >= 8 &&
      DTLastAnnualReview.compare(0, 8, RefDay, 0, 8) >= 0)
    return false;
  const std::string& from = DTLastAnnualReview.empty() ? DTApproval : DTLastAnnualReview;
  return from.size() >= 8 && RefDay.size() >= 8 && from.compare(4, 4, RefDay, 4, 4) == 0;
}

bool MerchTouchPointViewCls::NoActivity(int i) const {
  return !HasTransactions && DaysApproved() == Days.noActivity[i];
}

bool MerchTouchPointViewCls::NoUserLoginInDays(int days) const {
  return !HasLogin || LastLogin.empty() || DTDIFFINT(LastLogin, RefDay) >= days;
}

bool MerchTouchPointViewCls::NoLogin(int i) const {
  return DaysApproved() == Days.noLogin[i] && NoUserLoginInDays(Days.noLogin[i]);
}

bool MerchTouchPointViewCls::FirstTxn() const {
  return !FirstTxnOver5.empty() && DTDIFFINT(FirstTxnOver5, RefDay) == Days.firstTxn;
}

std::vector<std::string> MerchTouchPointViewCls::Actions() const {
  std::vector<std::string> a;
  const int age = DaysApproved();  // once: every group but one compares it
  const auto& d = Days;
  if (!HasTransactions && age == d.noActivity[0])
    a.push_back("NoActivityFirst");
  else if (!HasTransactions && age == d.noActivity[1])
    a.push_back("NoActivitySecond");
  else if (!HasTransactions && age == d.noActivity[2])
    a.push_back("NoActivityThird");
  if (age == d.noLogin[0] && NoUserLoginInDays(d.noLogin[0]))
    a.push_back("NoLoginFirst");
  else if (age == d.noLogin[1] && NoUserLoginInDays(d.noLogin[1]))
    a.push_back("NoLoginSecond");
  if (FirstTxn()) a.push_back("FirstTxn");
  if (age == d.checkin[0])
    a.push_back("CheckinFirst");
  else if (age == d.checkin[1])
    a.push_back("CheckinSecond");
  else if (age == d.checkin[2])
    a.push_back("CheckinThird");
  else if (age == d.firstYear)
    a.push_back("FirstYearCheckin");
  if (AnnualCheckin()) a.push_back("AnnualCheckin");
  return a;
}

// ---- Reading in sets ---------------------------------------------------------------

std::vector<MerchTouchPointViewCls> TPREADVIEWS(const std::string& refDay,
                                                const TouchPointDays& days, bool* complete) {
  std::vector<MerchTouchPointViewCls> views;
  bool ok = true;
  // Streamed from the server: the rows are not held twice.
  ok = OSERVER->Scan(
      "SELECT MerchID, Status, Email, Cargo FROM merchant WHERE Status IN ('A','C') "
      "ORDER BY MerchID",
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        MerchTouchPointViewCls m;
        m.MerchID = ALLTRIM(r.Text(0));
        m.Status = ALLTRIM(r.Text(1));
        m.Email = ALLTRIM(r.Text(2));
        const TagValue cargo(r.Text(3));
        m.DTApproval = ALLTRIM(cargo.Get("DTApproval"));
        m.DTLastAnnualReview = ALLTRIM(cargo.Get("DTLastAnnualReview"));
        m.RefDay = refDay;
        m.Days = days;
        views.push_back(std::move(m));
      },
      true);
  FindApprovals(views, ok);

  // Activity and logins matter only on the days their mails are due.
  std::vector<std::string> noActivity, noLogin;
  for (const auto& m : views) {
    const int age = m.DaysApproved();
    if (std::find(std::begin(days.noActivity), std::end(days.noActivity), age) !=
        std::end(days.noActivity))
      noActivity.push_back(m.MerchID);
    if (std::find(std::begin(days.noLogin), std::end(days.noLogin), age) !=
        std::end(days.noLogin))
      noLogin.push_back(m.MerchID);
  }
  std::unordered_map<std::string, MerchTouchPointViewCls*> byId;
  for (auto& m : views) byId[m.MerchID] = &m;
  auto at = [&](const Value& id) {
    auto it = byId.find(ALLTRIM(id.Text()));
    return it == byId.end() ? nullptr : it->second;
  };
  PerPart(ok, noActivity,
          std::string("SELECT DISTINCT MerchantID FROM `transaction` WHERE MerchantID IN %1 "
                      "AND Approved AND TranType IN ") +
              kTranTypes,
          [&](const Array& a) {
            if (auto* m = at(a[0])) m->HasTransactions = true;
          });
  PerPart(ok, noLogin, "SELECT UserID, LastLogin FROM webusers WHERE UserID IN %1",
          [&](const Array& a) {
            if (auto* m = at(a[0])) {
              m->HasLogin = true;
              m->LastLogin = Stamp(a[1]);
            }
          });

  // First transactions above 5.00 whose age is the setting's: those on that
  // day, less the merchants with one before it. An age of n days (rounded
  // up) is a time from n days before the start of the reference day up to,
  // not including, n - 1 days before it.
  const std::string from = DaysBefore(refDay, days.firstTxn);
  const std::string to = DaysBefore(refDay, days.firstTxn - 1);
  std::map<std::string, std::string> firsts;
  for (const Value& v :
       Read(ok, std::string("SELECT MerchantID, MIN(`DateTime`) FROM `transaction` "
                              "WHERE `DateTime`>=%1 AND `DateTime`<%2 AND Amount>5 AND Approved "
                              "AND TranType IN ") +
                      kTranTypes + " GROUP BY MerchantID",
                  DTTOSQL(from), DTTOSQL(to)))
    if (v.IsArray() && at(v.Arr()[0])) firsts[ALLTRIM(v.Arr()[0].Text())] = Stamp(v.Arr()[1]);
  std::vector<std::string> candidates;
  for (const auto& [id, when] : firsts) candidates.push_back(id);
  PerPart(ok, candidates,
          std::string("SELECT DISTINCT MerchantID FROM `transaction` WHERE MerchantID IN %1 "
                      "AND Amount>5 AND Approved AND TranType IN ") +
              kTranTypes + " AND `DateTime`<" + SQLWRAP(Value(DTTOSQL(from))),
          [&](const Array& a) { firsts.erase(ALLTRIM(a[0].Text())); });
  for (const auto& [id, when] : firsts)
    if (auto* m = at(Value(id))) m->FirstTxnOver5 = when;
  if (complete) *complete = ok;
  return views;
}

// ---- Sending -----------------------------------------------------------------------

std::string GETEMAILTEMPLATE(const std::string& action, const std::string& merchId) {
  const std::string mapped = MAPPEDTEMPLATENAME(action);
  // "|" is a mapping that has no template yet.
  if (mapped.empty() || mapped == "|") return "";
  return APPLYTEMPLATE(mapped, Value(), merchId);
}

TouchPointSend TPSENDEMAIL(const MerchTouchPointViewCls& m, const std::string& action) {
  const std::string key = "SELECT COUNT(*) FROM TouchPointSent WHERE MerchID=%1 AND Action=%2 "
                          "AND RefDay=%3";
  if (SQLGETVALUE(key, Value(0), m.MerchID, action, m.RefDay).Number() > Decimal(0))
    return TouchPointSend::AlreadySent;
  OSERVER->Error();  // the flag of an earlier statement
  const std::string html = GETEMAILTEMPLATE(action, m.MerchID);
  // A template that could not be read is no missing mapping.
  if (ALLTRIM(html).empty() && OSERVER->NetErr()) return TouchPointSend::NotQueued;
  if (ALLTRIM(html).empty()) {
    ERRORSENDMAIL("MerchantTouchPoint",
                  "Failed to get email template " + action + " for Merch " + m.MerchID);
    return TouchPointSend::NoTemplate;
  }
  // A refused address is reported by the queue itself, outside the
  // transaction so the report is not rolled back with it. The address is the
  // one the queue uses: the template's override block may name another.
  std::string to = m.Email;
  if (const std::string other = MAILEXTRACTDATA(html).Get("To"); !other.empty()) to = other;
  if (!MAILCHECKADRS(to, true)) {
    MAILSEND(m.Email, "", html, m.MerchID, true);
    return TouchPointSend::BadAddress;
  }
  DbTransaction tx;
  if (!tx.Open()) return TouchPointSend::NotQueued;
  const std::string now = DTNOW();
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO TouchPointSent (MerchID, Action, RefDay, `DateTime`) VALUES (%1,%2,%3,%4)",
          m.MerchID, action, m.RefDay, DTTOSQL(now)))) {
    const std::string why = OSERVER->Error();
    return why.find("Duplicate") != std::string::npos ? TouchPointSend::AlreadySent
                                                      : TouchPointSend::NotQueued;
  }
  Decimal mailId;
  MailOptions options;
  options.queuedId = &mailId;
  if (!MAILSEND(m.Email, "", html, m.MerchID, true, options)) return TouchPointSend::NotQueued;
  OSERVER->Execute(SQLSUBSTITUTE("UPDATE TouchPointSent SET MailID=%1 WHERE MerchID=%2 AND "
                                 "Action=%3 AND RefDay=%4",
                                 mailId, m.MerchID, action, m.RefDay));
  if (action == "AnnualCheckin") {
    Value cargo = SQLGETVALUE("SELECT Cargo FROM merchant WHERE MerchID=%1 FOR UPDATE", Value(),
                              m.MerchID);
    TagValue tv(cargo.IsText() ? cargo.Text() : "");
    const std::string old = tv.Get("DTLastAnnualReview");
    tv.Set("DTLastAnnualReview", Value(now));
    if (!OSERVER->Execute(SQLSUBSTITUTE("UPDATE merchant SET Cargo=%1 WHERE MerchID=%2",
                                        tv.GetTVString(), m.MerchID)) ||
        !MERCHADDAUDIT(m.MerchID, "DTLastAnnualReview : OLD=" + old + " NEW=" + now + "\r\n"))
      return TouchPointSend::NotQueued;
  }
  if (!tx.Commit()) return TouchPointSend::NotQueued;
  if (action == "AnnualCheckin") MERCHCACHECLEAR(m.MerchID);
  return TouchPointSend::Sent;
}

int TPSTOREAPPROVALS(const std::vector<MerchTouchPointViewCls>& views) {
  std::vector<const MerchTouchPointViewCls*> found;
  for (const auto& v : views)
    if (v.ApprovalFound) found.push_back(&v);
  int stored = 0;
  for (size_t from = 0; from < found.size(); from += kChunk) {
    const size_t to = std::min(found.size(), from + kChunk);
    std::vector<CargoChange> changes;
    for (size_t i = from; i < to; ++i)
      changes.push_back({found[i]->MerchID, "DTApproval", found[i]->DTApproval, true});
    std::vector<std::string> done;
    bool written = false;
    {
      DbTransaction tx;
      written = tx.Open() && WriteCargoChanges(changes, DTNOW(), done) && tx.Commit();
    }
    if (written) {
      for (const std::string& id : done) MERCHCACHECLEAR(id);
      stored += static_cast<int>(done.size());
      continue;
    }
    // Refused as a whole: each merchant alone, so only what is refused is left.
    for (size_t i = from; i < to; ++i) stored += StoreApprovalAlone(*found[i]) ? 1 : 0;
  }
  return stored;
}

namespace {

// A mail ready to be queued with its key.
struct TouchPointMail {
  const MerchTouchPointViewCls* merchant;
  std::string action, to, subject, html;
};

// What a run keeps between its mails: the mappings and stored texts of the
// templates (read once each), and the keys of the mails the day already has.
class TouchPointSender {
 public:
  TouchPointSender(std::string refDay, TouchPointRun& run) : refDay_(std::move(refDay)), run_(run) {}

  // False when the day's keys could not be read.
  bool Start() {
    OSERVER->Error();
    for (const Value& r : SQLGETLIST("SELECT MerchID, Action FROM TouchPointSent WHERE RefDay=%1",
                                     refDay_))
      if (r.IsArray() && r.Arr().size() > 1)
        sent_.insert(Key(XTOC(r.Arr()[0]), XTOC(r.Arr()[1])));
    if (OSERVER->NetErr()) return false;
    // One INSERT of n mails takes n consecutive ids unless the server
    // interleaves concurrent INSERTs' ids (lock mode 2): then one by one.
    const Value modes = SQLGETVALUE("SELECT @@innodb_autoinc_lock_mode, @@auto_increment_increment");
    if (modes.IsArray() && modes.Arr().size() == 2 && modes.Arr()[0].Number() <= Decimal(1))
      idStep_ = modes.Arr()[1].Number().ToInt64();
    return true;
  }

  // The mails of a merchant, queued with the chunk (or at once, one by one,
  // where the server cannot number a chunk's mails).
  void Add(const MerchTouchPointViewCls& m, const std::string& action) {
    if (sent_.count(Key(m.MerchID, action))) {
      ++run_.skipped;
      return;
    }
    if (idStep_ <= 0) return Count(TPSENDEMAIL(m, action));
    std::optional<std::string> html = Html(m, action);
    if (!html) return Count(TouchPointSend::NotQueued);
    if (ALLTRIM(*html).empty()) {
      ERRORSENDMAIL("MerchantTouchPoint",
                    "Failed to get email template " + action + " for Merch " + m.MerchID);
      return Count(TouchPointSend::NoTemplate);
    }
    // As the queue takes it: the template's override block names the
    // recipient and subject; a refused address is reported by the queue.
    const TagValue block = MAILEXTRACTDATA(*html);
    std::string to = m.Email;
    if (const std::string other = block.Get("To"); !other.empty()) to = other;
    if (!MAILCHECKADRS(to, true)) {
      MAILSEND(m.Email, "", *html, m.MerchID, true);
      return Count(TouchPointSend::BadAddress);
    }
    bytes_ += html->size();
    chunk_.push_back({&m, action, ALLTRIM(to), block.Get("Subject"), std::move(*html)});
    if (chunk_.size() >= kChunk || bytes_ >= kChunkBytes) Flush();
  }

  // Writes the mails held: the mails, their keys and the reviews of the
  // anniversary mails in one transaction; a chunk refused as a whole goes
  // again one mail at a time.
  void Flush() {
    if (chunk_.empty()) return;
    std::vector<TouchPointMail> chunk;
    chunk.swap(chunk_);
    bytes_ = 0;
    std::vector<std::string> reviewed;
    bool written = false;
    {
      DbTransaction tx;
      written = tx.Open() && Write(chunk, reviewed) && tx.Commit();
    }
    if (!written) {
      for (const TouchPointMail& mail : chunk) Count(TPSENDEMAIL(*mail.merchant, mail.action));
      return;
    }
    for (const std::string& id : reviewed) MERCHCACHECLEAR(id);
    run_.sent += static_cast<int>(chunk.size());
  }

 private:
  static constexpr size_t kChunkBytes = 4 << 20;  // mail bodies per statement

  static std::string Key(const std::string& merchId, const std::string& action) {
    return UpperAscii(ALLTRIM(merchId)) + "|" + UpperAscii(ALLTRIM(action));
  }

  void Count(TouchPointSend outcome) {
    switch (outcome) {
      case TouchPointSend::Sent: ++run_.sent; break;
      case TouchPointSend::AlreadySent: ++run_.skipped; break;
      case TouchPointSend::NoTemplate: ++run_.missing; break;
      case TouchPointSend::NotQueued: ++run_.failed; break;
      case TouchPointSend::BadAddress: break;
    }
  }

  // The action's template expanded for the merchant (APPLYTEMPLATE with the
  // mapping and the dealer's stored text read once a run); "" when the
  // action has none, nullopt when it could not be read.
  std::optional<std::string> Html(const MerchTouchPointViewCls& m, const std::string& action) {
    auto mapped = mapped_.find(action);
    if (mapped == mapped_.end()) {
      OSERVER->Error();
      std::string name = MAPPEDTEMPLATENAME(action);
      if (OSERVER->NetErr()) return std::nullopt;
      mapped = mapped_.emplace(action, std::move(name)).first;
    }
    // "|" is a mapping that has no template yet.
    if (mapped->second.empty() || mapped->second == "|") return std::string();
    const size_t bar = mapped->second.find('|');
    const std::string type = mapped->second.substr(0, bar), name = mapped->second.substr(bar + 1);
    // Whom it is for, as APPLYTEMPLATE reads an ID: "DLR" and digits is a
    // dealer, anything else a merchant.
    const std::string& who = m.MerchID;
    TemplateMerchantRef merchant;
    int dealer = 0;
    if (who.size() > 3 && UpperAscii(who.substr(0, 3)) == "DLR" && ISALLDIGITS(who.substr(3)))
      dealer = static_cast<int>(Decimal::FromText(who.substr(3)).ToInt64());
    else if ((merchant = TEMPLATEMERCHANT(who)))
      dealer = merchant->dealer;
    const bool french = merchant && merchant->french;
    const std::string textKey = mapped->second + "|" + std::to_string(dealer);
    auto text = texts_.find(textKey);
    if (text == texts_.end()) {
      OSERVER->Error();
      std::string stored = TEMPLATETEXT(type, name, dealer).value_or("");
      if (OSERVER->NetErr()) return std::nullopt;
      text = texts_.emplace(textKey, std::move(stored)).first;
    }
    Value data(NewMap());
    data.Map().Set("IsFrench", Value(french));
    return EXPANDTEMPLATE(text->second, data, name, french, Value(), merchant);
  }

  bool Write(const std::vector<TouchPointMail>& chunk, std::vector<std::string>& reviewed) {
    const std::string now = DTNOW();
    std::string mails;
    for (const TouchPointMail& mail : chunk)
      mails += (mails.empty() ? "" : ",") +
               SQLSUBSTITUTE("(%1,%2,%3,%4,true,false,0,%5)", mail.merchant->MerchID, mail.to,
                             mail.subject, mail.html, DTTOSQL(now));
    if (!OSERVER->Execute("INSERT INTO MailOut (MerchID, Recip, Subject, Body, Html, Sent, "
                          "NumErrors, DateTime) VALUES " +
                          mails))
      return false;
    const int64_t first = SQLLASTAUTOINC().ToInt64();
    std::string keys;
    std::vector<CargoChange> reviews;
    for (size_t i = 0; i < chunk.size(); ++i) {
      const TouchPointMail& mail = chunk[i];
      keys += (keys.empty() ? "" : ",") +
              SQLSUBSTITUTE("(%1,%2,%3,%4,%5)", mail.merchant->MerchID, mail.action, refDay_,
                            DTTOSQL(now), Decimal(first + static_cast<int64_t>(i) * idStep_));
      if (mail.action == "AnnualCheckin")
        reviews.push_back({mail.merchant->MerchID, "DTLastAnnualReview", now, false});
    }
    // A key the day holds already refuses the chunk, which then goes mail by mail.
    return OSERVER->Execute(
               "INSERT INTO TouchPointSent (MerchID, Action, RefDay, `DateTime`, MailID) VALUES " +
               keys) &&
           (reviews.empty() || WriteCargoChanges(reviews, now, reviewed));
  }

  std::string refDay_;
  TouchPointRun& run_;
  std::set<std::string> sent_;
  int64_t idStep_ = 0;  // 0: the mails go one by one
  std::map<std::string, std::string> mapped_, texts_;
  std::vector<TouchPointMail> chunk_;
  size_t bytes_ = 0;
};

}  // namespace

TouchPointRun MERCHTOUCHPOINTHANDLER() {
  TouchPointRun run;
  DbNamedLock lock(DBLOCKNAME("touchpoint"), 0);
  if (!lock.Held()) return run;
  const std::string today = PROGRAMCLOCK().Now().date.Text8();
  // Read afresh: another workstation may have moved it on.
  run.refDay = ALLTRIM(SETTLOAD(kNextRun, Value(today), true).Text()).substr(0, 8);
  if (Date::FromText8(run.refDay).IsEmpty()) run.refDay = today;
  if (DTNOW() <= run.refDay + "000000") return run;
  run.ran = true;

  bool complete = true;
  std::vector<MerchTouchPointViewCls> views =
      TPREADVIEWS(run.refDay, TPDAYSSETTINGS(), &complete);
  TouchPointSender sender(run.refDay, run);
  if (!complete || !sender.Start()) {
    // Judged on what could not be read (a merchant without its transactions
    // looks inactive), the day would mail the wrong merchants: it is read
    // again in the next run.
    run.held = true;
    return run;
  }
  TPSTOREAPPROVALS(views);
  // The merchants to be mailed, in one read for the template's fields.
  std::vector<std::string> mailed;
  std::vector<std::vector<std::string>> actions(views.size());
  for (size_t i = 0; i < views.size(); ++i)
    if (!(actions[i] = views[i].Actions()).empty()) mailed.push_back(views[i].MerchID);
  MERCHCACHELOAD(mailed);
  auto shown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  for (size_t i = 0; i < views.size(); ++i) {
    ++run.merchants;
    // The wait window at most ten times a second: it pumps the window.
    if (std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(100)) {
      OPERATOR().Wait("Scanning for merchant touchpoint email ... " + views[i].MerchID);
      shown = std::chrono::steady_clock::now();
    }
    for (const std::string& action : actions[i]) sender.Add(views[i], action);
  }
  sender.Flush();
  OPERATOR().Wait("");
  // A mail the database did not queue is tried again with the whole day in
  // the next run, rather than lost with the day.
  run.held = run.failed > 0;
  if (run.held) return run;
  const std::string next = Date::FromText8(run.refDay).AddDays(1).Text8();
  SETTSAVE(kNextRun, Value(next));
  return run;
}

void MERCHTOUCHPOINTINSTALL() {
  BTREGISTERJOB("MERCHTOUCHPOINTHANDLER", [] { MERCHTOUCHPOINTHANDLER(); });
  BTREGISTERJOB("RAPIDONBOARDFOLLOWUP", [] { RAPIDONBOARDFOLLOWUP(); });
}
