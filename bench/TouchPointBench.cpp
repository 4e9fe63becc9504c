// The touch-point job over many merchants: the first day's run, which also
// stores the approval dates found in the audit trail, and reading who is due
// on the next day.
// The job's reference, in the same run and warm: the same reads, the same
// mails decided, and what the job writes written the plainest way: one
// multi-row INSERT per table (audit rows, mails, sent keys) and one UPDATE
// ... JOIN of the merchants' cargo, in one transaction. The read's reference
// is one plain read of the merchants' rows.
//   tests/support/with-mariadb build/bench/bench_touchpoint [merchants|smoke]
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchTouchPoint.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

// Fills a sandbox database with n merchants, audit rows, sales and web logins, then times the
// touch-point job against a reference built in this file. The reference does the job's reads,
// decides mails by the same rules through MerchTouchPointViewCls, and writes everything in one
// transaction with one statement per table. The order matters: cargo is snapshotted after the
// fill, each reference run is undone untimed, and only then does MERCHTOUCHPOINTHANDLER run on the
// untouched rows. A plain read of the merchants and a next-day read of who is due are also timed.
// The run fails unless the job queues as many mails as the reference. Exec prints the server's
// error and returns false on failure.
bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

// Rows in multi-row INSERTs of 1,000.
template <typename F>
bool Insert(const std::string& head, long n, F&& row) {
  // The outer loop never advances i; the inner loop does. So n=2500 sends statements of 1,000,
  // 1,000 and 500 rows, and n=0 sends none and returns true. It stops at the first failing
  // statement.
  for (long i = 0; i < n;) {
    std::string sql = head;
    // k is 0 only for the first row of each statement, so no statement starts with a comma.
    for (long k = 0; k < 1000 && i < n; ++k, ++i) sql += (k ? "," : "") + row(i);
    if (!Exec(sql)) return false;
  }
  return true;
}

// Every row of a statement per part of the IDs ("%1" is the list).
template <typename F>
void PerPart(const std::vector<std::string>& ids, const std::string& sql, F&& row) {
  // IDs are sent in parts of 500, and each part replaces %1 as an IN list. Each row reaches the
  // callback; no field-list callback is given.
  Array all;
  for (const auto& id : ids) all.push_back(Value(id));
  // With no IDs no query is sent at all, rather than one with an empty IN list.
  if (all.empty()) return;
  for (const Array& part : SQLINPARTS(all, 500))
    OSERVER->Scan(SQLSUBSTITUTE(sql, Value(part)), nullptr, row);
}

// Turns a datetime column's text into the program's date-time form, the form the views hold.
std::string Stamp(std::string_view sqlDateTime) {
  return SQLTODT(std::string(sqlDateTime));
}

// Only these types count as sales. The fill's AUTH rows stamped NOW() therefore never count as
// approvals, activity or first sales.
const char* const kTypes = "('SALE','PRCO','RETU','POST')";

// mails counts the mail keys written; approvals counts the merchants whose approval date was found
// and stored.
struct RefResult {
  long mails = 0, approvals = 0;
};

// The reference: the job's reads (the same statements, the same sets of
// merchants), the same mails decided by the same rules, and the writes as
// one statement per table.
RefResult Reference(const std::string& refDay) {
  RefResult out;
  const TouchPointDays days = TPDAYSSETTINGS();
  std::vector<MerchTouchPointViewCls> views;
  std::vector<std::string> cargo;
  OSERVER->Scan(
      "SELECT MerchID, Status, Email, Cargo FROM merchant WHERE Status IN ('A','C') "
      "ORDER BY MerchID",
      nullptr,
      [&](const TMySQLRowView& r) {
        // views[i] and cargo[i] are pushed in the same callback, so cargo stays index-aligned with
        // views for the write loop.
        MerchTouchPointViewCls m;
        m.MerchID = std::string(r.Text(0));
        m.Status = std::string(r.Text(1));
        m.Email = std::string(r.Text(2));
        const TagValue tv(r.Text(3));
        m.DTApproval = tv.Get("DTApproval");
        m.DTLastAnnualReview = tv.Get("DTLastAnnualReview");
        m.RefDay = refDay;
        m.Days = days;
        views.push_back(std::move(m));
        cargo.emplace_back(r.Text(3));
      },
      true);
  // The index map and pointers are built only after the scan, when views no longer grows, so the
  // pointers stay valid. view gives nullptr for IDs outside the A/C merchants.
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < views.size(); ++i) at[views[i].MerchID] = i;
  auto view = [&](std::string_view id) -> MerchTouchPointViewCls* {
    auto it = at.find(std::string(id));
    return it == at.end() ? nullptr : &views[it->second];
  };

  // Approval dates from the audit trail, else the first transaction.
  std::vector<std::string> lacking[2];
  // Merchants without an approval date are split by IsClassA: index 1 searches the audit trail for
  // a change to C, and index 0 for a change to A.
  for (const auto& m : views)
    if (m.DTApproval.empty()) lacking[m.IsClassA() ? 1 : 0].push_back(m.MerchID);
  std::set<std::string> found;
  // The LIKE's '_' accepts any one-character old status, and MAX takes the latest such change.
  for (int classA = 0; classA < 2; ++classA)
    PerPart(lacking[classA],
            std::string("SELECT MerchID, MAX(`DateTime`) FROM MerchAudit WHERE MerchID IN %1 "
                        "AND Description LIKE '%STATUS : OLD=_ NEW=") +
                (classA ? "C" : "A") + "%' GROUP BY MerchID",
            [&](const TMySQLRowView& r) {
              if (auto* m = view(r.Text(0))) {
                m->DTApproval = Stamp(r.Text(1));
                found.insert(m->MerchID);
              }
            });
  // Merchants the audit trail did not date fall back to their earliest approved sale-type
  // transaction.
  std::vector<std::string> still;
  for (const auto& l : lacking)
    for (const auto& id : l)
      if (!found.count(id)) still.push_back(id);
  PerPart(still,
          std::string("SELECT MerchantID, MIN(`DateTime`) FROM `transaction` WHERE MerchantID IN "
                      "%1 AND Approved AND TranType IN ") +
              kTypes + " GROUP BY MerchantID",
          [&](const TMySQLRowView& r) {
            if (auto* m = view(r.Text(0))) {
              m->DTApproval = Stamp(r.Text(1));
              found.insert(m->MerchID);
            }
          });

  // Activity and logins of those whose mails are due by age.
  const std::set<int> activityAges(std::begin(days.noActivity), std::end(days.noActivity));
  const std::set<int> loginAges(std::begin(days.noLogin), std::end(days.noLogin));
  std::vector<std::string> noActivity, noLogin;
  // Activity and logins are queried only for merchants whose DaysApproved equals one of the
  // configured ages.
  for (const auto& m : views) {
    if (activityAges.count(m.DaysApproved())) noActivity.push_back(m.MerchID);
    if (loginAges.count(m.DaysApproved())) noLogin.push_back(m.MerchID);
  }
  PerPart(noActivity,
          std::string("SELECT DISTINCT MerchantID FROM `transaction` WHERE MerchantID IN %1 "
                      "AND Approved AND TranType IN ") +
              kTypes,
          [&](const TMySQLRowView& r) {
            if (auto* m = view(r.Text(0))) m->HasTransactions = true;
          });
  // The fill makes each UserID equal its MerchID, so view finds the merchant by UserID.
  PerPart(noLogin, "SELECT UserID, LastLogin FROM webusers WHERE UserID IN %1",
          [&](const TMySQLRowView& r) {
            if (auto* m = view(r.Text(0))) {
              m->HasLogin = true;
              m->LastLogin = Stamp(r.Text(1));
            }
          });
  // First sales above 5.00 of the day their mail is due.
  const std::string from = DTADDDAYS(refDay + "000000", Decimal(-days.firstTxn));
  // The window runs from refDay less firstTxn days to one day later. With firstTxn 1 and refDay
  // 20261214 it would cover 20261213000000 up to, but not including, 20261214000000.
  const std::string to = DTADDDAYS(refDay + "000000", Decimal(1 - days.firstTxn));
  std::map<std::string, std::string> firsts;
  OSERVER->Scan(SQLSUBSTITUTE(std::string("SELECT MerchantID, MIN(`DateTime`) FROM `transaction` "
                                          "WHERE `DateTime`>=%1 AND `DateTime`<%2 AND Amount>5 "
                                          "AND Approved AND TranType IN ") +
                                  kTypes + " GROUP BY MerchantID",
                              DTTOSQL(from), DTTOSQL(to)),
                nullptr, [&](const TMySQLRowView& r) {
                  // Only merchants among the views are kept, which is why the later view(id)
                  // cannot be null.
                  if (view(r.Text(0))) firsts[std::string(r.Text(0))] = Stamp(r.Text(1));
                });
  std::vector<std::string> candidates;
  for (const auto& [id, when] : firsts) candidates.push_back(id);
  // Any merchant with a sale above 5 before the window is dropped, so only those whose very first
  // such sale fell on that day remain.
  PerPart(candidates,
          std::string("SELECT DISTINCT MerchantID FROM `transaction` WHERE MerchantID IN %1 "
                      "AND Amount>5 AND Approved AND TranType IN ") +
              kTypes + " AND `DateTime`<" + SQLWRAP(Value(DTTOSQL(from))),
          [&](const TMySQLRowView& r) { firsts.erase(std::string(r.Text(0))); });
  for (const auto& [id, when] : firsts) view(id)->FirstTxnOver5 = when;

  // The templates of the actions, read once.
  std::map<std::string, std::string> templates;
  // Maps each action to its mail template for this company with Dealer 0.
  OSERVER->Scan(SQLSUBSTITUTE("SELECT m.Action, t.Template FROM rizuziz.templatemap m JOIN "
                              "rizuziz.templates t ON t.Type=m.Type AND t.Name=m.Name AND "
                              "t.Dealer=0 WHERE m.Company=%1",
                              CDATABASE),
                nullptr, [&](const TMySQLRowView& r) {
                  templates[std::string(r.Text(0))] = std::string(r.Text(1));
                });

  // The writes: the merchants' cargo, their audit rows, the mails and the
  // keys, one statement each.
  const std::string now = DTNOW();
  std::string cargoRows, auditRows, mailRows;
  std::vector<std::pair<std::string, std::string>> keys;  // merchant, action
  // Audit rows are added only for cargo changes, so auditRows is non-empty exactly when cargoRows
  // is; the two inserts below rely on this.
  auto audit = [&](const std::string& id, const std::string& line) {
    auditRows += (auditRows.empty() ? "" : ",") +
                 SQLSUBSTITUTE("(%1,%2,%3,%4)", DTTOSQL(now), id, CUSER,
                               MERCHAUDITTEXT(now, CUSER, line));
  };
  for (size_t i = 0; i < views.size(); ++i) {
    const MerchTouchPointViewCls& m = views[i];
    TagValue tv;
    bool changed = false;
    if (found.count(m.MerchID)) {
      tv = TagValue(cargo[i]);
      tv.Set("DTApproval", Value(m.DTApproval));
      audit(m.MerchID, "DTApproval : OLD= NEW=" + m.DTApproval + "\r\n");
      changed = true;
      ++out.approvals;
    }
    for (const std::string& action : m.Actions()) {
      auto t = templates.find(action);
      // Actions with no mapped template produce no mail, no key and no cargo change.
      if (t == templates.end()) continue;
      // Subject takes the action name and Body the template; Html is 1, and Sent and NumErrors are
      // 0.
      mailRows += (mailRows.empty() ? "" : ",") +
                  SQLSUBSTITUTE("(%1,%2,%3,%4,1,0,0,%5)", m.MerchID, m.Email, action, t->second,
                                DTTOSQL(now));
      keys.emplace_back(m.MerchID, action);
      if (action == "AnnualCheckin") {
        if (!changed) tv = TagValue(cargo[i]);
        tv.Set("DTLastAnnualReview", Value(now));
        audit(m.MerchID, "DTLastAnnualReview : OLD=" + m.DTLastAnnualReview + " NEW=" + now +
                             "\r\n");
        changed = true;
      }
    }
    // The changed cargo forms a derived table: the first SELECT names the columns and later rows
    // follow as UNION ALL. Two merchants give "SELECT a AS MerchID, x AS Cargo UNION ALL SELECT b,
    // y".
    if (changed)
      cargoRows += SQLSUBSTITUTE(cargoRows.empty() ? "SELECT %1 AS MerchID, %2 AS Cargo"
                                                   : " UNION ALL SELECT %1, %2",
                                 m.MerchID, tv.GetTVString());
  }
  DbTransaction tx;
  bool ok = tx.Open();
  if (ok && !cargoRows.empty())
    ok = Exec("UPDATE merchant m JOIN (" + cargoRows +
              ") v ON m.MerchID=v.MerchID SET m.Cargo=v.Cargo") &&
         Exec("INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES " +
              auditRows);
  if (ok && !keys.empty()) {
    ok = Exec("INSERT INTO MailOut (MerchID, Recip, Subject, Body, Html, Sent, NumErrors, "
              "DateTime) VALUES " +
              mailRows);
    // After a multi-row INSERT, MySQL's last insert id is the first row's id. Key k gets first+k,
    // in the same order as mailRows.
    const long long first = SQLLASTAUTOINC().ToInt64();
    std::string keyRows;
    for (size_t k = 0; k < keys.size(); ++k)
      keyRows += (k ? "," : "") + SQLSUBSTITUTE("(%1,%2,%3,%4,%5)", keys[k].first, keys[k].second,
                                                refDay, DTTOSQL(now),
                                                Decimal(first + static_cast<long long>(k)));
    ok = ok && Exec("INSERT INTO TouchPointSent (MerchID, Action, RefDay, `DateTime`, MailID) "
                    "VALUES " +
                    keyRows);
  }
  // Any failed statement or commit ends the process.
  if (!ok || !tx.Commit()) std::exit(1);
  out.mails = static_cast<long>(keys.size());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 50000, 500);
  // With at least 20 merchants, the i%20==7 pattern yields at least one audit-only merchant, and
  // n/20 is at least 1.
  if (n < 20) n = 20;
  // Exit code 2 means no database server is available, distinct from a failure (1).
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  // A fixed clock fixes DTNOW and every merchant's age in days, so the reference and the job
  // decide the same mails.
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  SETOPERATOR(nullptr);
  SETTSAVE("Admin Email", Value("admin@corvanta.test"));
  // Each of the 11 actions gets a mail template, with its subject in the leading comment tag, and
  // a map entry for this company.
  for (const char* a : {"NoActivityFirst", "NoActivitySecond", "NoActivityThird", "NoLoginFirst",
                        "NoLoginSecond", "FirstTxn", "CheckinFirst", "CheckinSecond",
                        "CheckinThird", "FirstYearCheckin", "AnnualCheckin"}) {
    Exec(SQLSUBSTITUTE("INSERT INTO rizuziz.templates (Type, Name, Dealer, Template, Cargo) "
                       "VALUES ('MAIL', %1, 0, %2, 'MIMEType=text/html')",
                       a, std::string("<!--MAIL Subject=") + a + "-->Hello"));
    Exec(SQLSUBSTITUTE("INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) "
                       "VALUES (%1, 'Email', %2, 'MAIL', %3)",
                       CDATABASE, a, a));
  }

  // Merchants approved 0 to 799 days ago (1 in 20 only in the audit trail),
  // nine in ten with two sales, one in three with a web login.
  // Merchant IDs are 8 characters: "BM" and 6 digits.
  auto id = [](long i) {
    // i=42 gives "BM000042"; i wraps at 1,000,000.
    std::string digits = std::to_string(i % 1000000);
    return "BM" + std::string(6 - digits.size(), '0') + digits;
  };
  // Spreads approvals over 0 to 799 days before the fixed day; i=1 gives 7919 % 800 = 719 days
  // back.
  auto approved = [](long i) { return DTADDDAYS("20261214100000", Decimal(-(i * 7919 % 800))); };
  const double fill = BenchTime([&] {
    bool ok =
        Insert("INSERT INTO merchant (MerchID, Name, Status, Email, Cargo) VALUES ", n,
               [&](long i) {
                 // Every tenth merchant (i%10==3) has status C. Those with i%20==7 get empty
                 // cargo, so only the audit trail dates them.
                 return SQLSUBSTITUTE("(%1, %2, %3, %4, %5)", id(i), "Shop " + id(i),
                                      std::string(i % 10 == 3 ? "C" : "A"),
                                      "shop" + std::to_string(i) + "@shop.test",
                                      i % 20 == 7 ? std::string() : "DTApproval=" + approved(i));
               }) &&
        Insert("INSERT INTO MerchAudit (`DateTime`, MerchID, User, Description) VALUES ", n / 20,
               [&](long k) {
                 // k maps back to the audit-only merchants. Since i%20==7 implies i%10==7, every
                 // row says NEW=A.
                 const long i = k * 20 + 7;
                 return SQLSUBSTITUTE("(%1, %2, 'OPS', %3)", DTTOSQL(approved(i)), id(i),
                                      std::string("  STATUS : OLD=N NEW=") +
                                          (i % 10 == 3 ? "C" : "A") + "\r\n");
               }) &&
        Insert("INSERT INTO `transaction` (MerchantID, `DateTime`, TranType, Approved, Amount) "
               "VALUES ",
               n * 2,
               [&](long k) {
                 // Rows 2i and 2i+1 belong to merchant i. For i%10==0 both are AUTH, so those
                 // merchants have no sales. Other merchants get sales 1 and 2 days after approval,
                 // of 3 and 12, so only the second is above 5.
                 const long i = k / 2;
                 if (i % 10 == 0) return SQLSUBSTITUTE("(%1, NOW(), 'AUTH', 1, 1)", id(i));
                 return SQLSUBSTITUTE("(%1, %2, 'SALE', 1, %3)", id(i),
                                      DTTOSQL(DTADDDAYS(approved(i), Decimal(1 + k % 2))),
                                      Decimal(k % 2 ? 12 : 3));
               }) &&
        Insert("INSERT INTO webusers (UserID, MerchID, LastLogin) VALUES ", n / 3, [&](long k) {
          // Every third merchant has a login whose UserID is its MerchID.
          return SQLSUBSTITUTE("(%1, %1, %2)", id(k * 3), DTTOSQL("20261101080000"));
        });
    if (!ok) std::exit(1);
  });
  BenchLine("merchants written", n, "merchants", fill);

  // The reference writes what the job will write: its rows are taken away
  // again after each run (not timed), so the job starts from the same rows.
  const long long auditBefore =
      SQLGETVALUE("SELECT COALESCE(MAX(id),0) FROM MerchAudit", Value(0)).Number().ToInt64();
  // The cargo is snapshotted before any reference run so undo can restore it.
  if (!Exec("CREATE TABLE bench_cargo SELECT MerchID, Cargo FROM merchant")) return 1;
  auto undo = [&] {
    // Only audit rows above the id recorded after the fill are removed; all mails and sent keys
    // go, since only the reference wrote any.
    if (!Exec("UPDATE merchant m JOIN bench_cargo c ON c.MerchID=m.MerchID SET m.Cargo=c.Cargo") ||
        !Exec("DELETE FROM MerchAudit WHERE id>" + std::to_string(auditBefore)) ||
        !Exec("DELETE FROM MailOut") || !Exec("DELETE FROM TouchPointSent"))
      std::exit(1);
  };
  // The first, untimed run warms the pages and caches; its writes are undone like the timed run's.
  Reference("20261214");  // warm
  undo();
  RefResult refDone;
  const double ref = BenchTime([&] { refDone = Reference("20261214"); });
  undo();
  BenchLine("reference: the same reads, a statement per table", n, "merchants", ref);
  std::printf("  reference: mails %ld, approvals %ld\n", refDone.mails, refDone.approvals);

  // The read's reference: the merchants' rows read with one plain query.
  long seen = 0;
  // seen counts the rows read, and that count is the line's merchant figure.
  const double plain = BenchTime([&] {
    OSERVER->Scan("SELECT MerchID, Status, Email, Cargo FROM merchant WHERE Status IN ('A','C')",
                  [](const TMySQLFieldList&) {}, [&](const TMySQLRowView&) { ++seen; }, true);
  });
  BenchLine("reference: one plain read of the merchants", seen, "merchants", plain);

  // The first run also stores the approval dates found in the audit trail.
  TouchPointRun run;
  // The peak is reset just before the job, so peakKb covers the job alone.
  BenchPeakReset();
  const double job = BenchTime([&] { run = MERCHTOUCHPOINTHANDLER(); });
  const long peakKb = BenchPeakKb();
  BenchLine("job (first day, approvals stored)", run.merchants, "merchants", job);
  std::printf("  mails queued %d, no template %d\n", run.sent, run.missing);
  size_t due = 0;
  const double read = BenchTime([&] {
    // The day after the job's run, the actions of every merchant due are counted.
    for (const auto& m : TPREADVIEWS("20261215", TPDAYSSETTINGS())) due += m.Actions().size();
  });
  BenchLine("read who is due (next day)", n, "merchants", read);
  std::printf("  mails due %zu\n", due);
  // The job must have run, queued at least one mail, and matched the reference's count.
  if (!run.ran || run.sent == 0 || run.sent != refDone.mails) {
    std::fprintf(stderr, "the job sent %d mails, the reference %ld\n", run.sent, refDone.mails);
    return 1;
  }
  std::printf("ratio touchpoint_read: %.2f\n", BenchPer(read, plain));
  std::printf("ratio touchpoint_job: %.2f\n", BenchPer(job, ref));
  std::printf("peak kB: %ld\n", peakKb);
  // Clears the fixed clock set at the start.
  SETPROGRAMCLOCK(nullptr);
  return 0;
}
