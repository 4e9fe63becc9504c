// The touch-point job over many merchants: reading who is due on the
// reference day (approval dates, activity, logins, first sales) and the whole
// run with its mails, against reading the merchants' rows with one plain
// query.
//   tests/support/with-mariadb build/bench/bench_touchpoint [merchants|smoke]
#include <cstdio>
#include <string>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "merchants/MerchTouchPoint.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

// Rows in multi-row INSERTs of 1,000.
template <typename F>
bool Insert(const std::string& head, long n, F&& row) {
  for (long i = 0; i < n;) {
    std::string sql = head;
    for (long k = 0; k < 1000 && i < n; ++k, ++i) sql += (k ? "," : "") + row(i);
    if (!Exec(sql)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 50000, 500);
  if (n < 20) n = 20;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  SETOPERATOR(nullptr);
  SETTSAVE("Admin Email", Value("admin@corvanta.test"));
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
    std::string digits = std::to_string(i % 1000000);
    return "BM" + std::string(6 - digits.size(), '0') + digits;
  };
  auto approved = [](long i) { return DTADDDAYS("20261214100000", Decimal(-(i * 7919 % 800))); };
  const double fill = BenchTime([&] {
    bool ok =
        Insert("INSERT INTO merchant (MerchID, Name, Status, Email, Cargo) VALUES ", n,
               [&](long i) {
                 return SQLSUBSTITUTE("(%1, %2, %3, %4, %5)", id(i), "Shop " + id(i),
                                      std::string(i % 10 == 3 ? "C" : "A"),
                                      "shop" + std::to_string(i) + "@shop.test",
                                      i % 20 == 7 ? std::string() : "DTApproval=" + approved(i));
               }) &&
        Insert("INSERT INTO MerchAudit (`DateTime`, MerchID, User, Description) VALUES ", n / 20,
               [&](long k) {
                 const long i = k * 20 + 7;
                 return SQLSUBSTITUTE("(%1, %2, 'OPS', %3)", DTTOSQL(approved(i)), id(i),
                                      std::string("  STATUS : OLD=N NEW=") +
                                          (i % 10 == 3 ? "C" : "A") + "\r\n");
               }) &&
        Insert("INSERT INTO `transaction` (MerchantID, `DateTime`, TranType, Approved, Amount) "
               "VALUES ",
               n * 2,
               [&](long k) {
                 const long i = k / 2;
                 if (i % 10 == 0) return SQLSUBSTITUTE("(%1, NOW(), 'AUTH', 1, 1)", id(i));
                 return SQLSUBSTITUTE("(%1, %2, 'SALE', 1, %3)", id(i),
                                      DTTOSQL(DTADDDAYS(approved(i), Decimal(1 + k % 2))),
                                      Decimal(k % 2 ? 12 : 3));
               }) &&
        Insert("INSERT INTO webusers (UserID, MerchID, LastLogin) VALUES ", n / 3, [&](long k) {
          return SQLSUBSTITUTE("(%1, %1, %2)", id(k * 3), DTTOSQL("20261101080000"));
        });
    if (!ok) std::exit(1);
  });
  BenchLine("merchants written", n, "merchants", fill);

  // Reference: the merchants' rows read with one plain query.
  long seen = 0;
  const double ref = BenchTime([&] {
    OSERVER->Scan("SELECT MerchID, Status, Email, Cargo FROM merchant WHERE Status IN ('A','C')",
                  [](const TMySQLFieldList&) {}, [&](const TMySQLRowView&) { ++seen; }, true);
  });
  BenchLine("reference: one plain read of the merchants", seen, "merchants", ref);

  // The first run also stores the approval dates found in the audit trail.
  TouchPointRun run;
  const double job = BenchTime([&] { run = MERCHTOUCHPOINTHANDLER(); });
  BenchLine("job (first day, approvals stored)", run.merchants, "merchants", job);
  std::printf("  mails queued %d, no template %d\n", run.sent, run.missing);
  size_t due = 0;
  const double read = BenchTime([&] {
    for (const auto& m : TPREADVIEWS("20261215", TPDAYSSETTINGS())) due += m.Actions().size();
  });
  BenchLine("read who is due (next day)", n, "merchants", read);
  std::printf("  mails due %zu\n", due);
  if (!run.ran || run.sent == 0) {
    std::fprintf(stderr, "the job sent nothing\n");
    return 1;
  }
  std::printf("ratio touchpoint_read: %.2f\n", BenchPer(read, ref));
  std::printf("ratio touchpoint_job: %.2f\n", BenchPer(job, ref));
  SETPROGRAMCLOCK(nullptr);
  return 0;
}
