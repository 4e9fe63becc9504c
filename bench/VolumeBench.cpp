// The two volume reports over a month of about a million transactions: the
// grouped read, the brand, acquirer and processor tallies, the merchants'
// names and processing records, and the pages drawn (into memory).
// Reference, in the same run and warm: the report's own grouped statement,
// its rows streamed with the raw row view and nothing built. Each report and
// the reference run best of three, taken in turns, each report from a cold
// merchant cache.
//   tests/support/with-mariadb build/bench/bench_volume [merchants|smoke]
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "common/Selection.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "demo/BillingGen.h"
#include "gen/BenchUtil.h"
#include "reports/VolumeRpt.h"
#include "support/DbSandbox.h"

namespace {

// The rows of the month the reports read, counted on the server.
long long MonthRows(const std::string& start, const std::string& end) {
  const Value r = SQLGETVALUE(
      "SELECT COUNT(*) FROM `transaction` WHERE Approved<>0 AND Voided=0 AND "
      "TranType IN ('PURC','SALE','RETU','POST','PRCO') AND `DateTime`>%1 AND `DateTime`<%2",
      Value(0), start, end);
  return r.Number().ToInt64();
}

// The report's grouped statement, streamed: the groups it reads.
double Reference(const std::string& sql, long long* groups) {
  size_t bytes = 0;
  return BenchTime([&] { *groups = BenchStreamAll({sql}, bytes); });
}

// One report from a cold merchant cache: the figures, then its pages.
double Report(const ReportPeriod& period, bool byProcessor, size_t* merchants) {
  CACHECLEAR();
  ACQPROCLEAR();
  return BenchTime([&] {
    const VolData d = VOLUMECALC(period);
    *merchants = d.aMerch.size();
    RecordingPrinter p;
    p.StartDoc();
    if (byProcessor)
      VOLUMEPROCDRAW(p, d, "November 2026");
    else
      VOLUMEMERCHDRAW(p, d, "November 2026");
    p.EndDoc();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 30);
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  SETOPERATOR(std::make_shared<ScriptedOperator>());

  BillingGenOptions o;
  o.merchants = static_cast<int>(n);
  o.month = "202611";
  o.dealers = 20;
  o.transPerMerchant = n >= 1000 ? 90 : 20;
  BillingGenResult gen;
  const double genSecs = BenchTime([&] {
    if (!BILLINGGENSEED(o, gen)) std::fprintf(stderr, "generator: a statement failed\n");
  });
  BenchLine("generate and write the month", static_cast<long>(gen.transactions), "rows", genSecs);
  // Four acquirers and three processors, each merchant's brands spread over them.
  const std::string common = SQLQUOTEIDENT(COMMONDB);
  OSERVER->Execute("INSERT INTO " + common +
                   ".Acquirer (id,Name) VALUES (1,'Elavon'),(2,'Moneris'),(3,'Chase'),(4,'Fiserv')");
  OSERVER->Execute("INSERT INTO " + common +
                   ".Processor (id,Name) VALUES (1,'TSYS'),(2,'Global'),(3,'First Data')");
  OSERVER->Execute(
      "UPDATE merchant SET VisaMerch=CONCAT('4',MerchID), VisaAqu=1+CRC32(MerchID)%4, "
      "VisaPro=1+CRC32(MerchID)%3, McrdMerch=CONCAT('5',MerchID), McrdAqu=1+CRC32(Name)%4, "
      "McrdPro=1+CRC32(Name)%3, DebitMerch=CONCAT('D',MerchID), DebitAqu=1, DebitPro=2");

  const ReportPeriod period = SELMONTHPERIOD(Date::FromYMD(2026, 11, 1));
  const std::string start = "2026-11-01 00:00:00", end = "2026-12-01 00:00:00";
  const long long rows = MonthRows(start, end);  // also warms the server's pages
  const long long month =
      SQLGETVALUE("SELECT COUNT(*) FROM `transaction` WHERE `DateTime`>=%1 AND `DateTime`<%2",
                  Value(0), start, end)
          .Number()
          .ToInt64();
  std::printf("merchants %ld, transactions in the month %lld, rows the reports read %lld\n", n,
              month, rows);
  const std::string sql = VOLUMESQL(period);
  long long groups = 0;
  Reference(sql, &groups);  // warm
  double refSecs = 0, merchSecs = 0, procSecs = 0;
  size_t merchants = 0;
  long peakKb = 0;
  for (int run = 0; run < 3; ++run) {
    const double ref = Reference(sql, &groups);
    BenchPeakReset();
    const double merch = Report(period, false, &merchants);
    const double proc = Report(period, true, &merchants);
    peakKb = std::max(peakKb, BenchPeakKb());
    refSecs = run == 0 ? ref : std::min(refSecs, ref);
    merchSecs = run == 0 ? merch : std::min(merchSecs, merch);
    procSecs = run == 0 ? proc : std::min(procSecs, proc);
  }
  BenchLine("reference: the grouped statement, streamed", static_cast<long>(groups), "groups",
            refSecs);
  BenchLine("Merchant Sales Volume", static_cast<long>(rows), "rows", merchSecs);
  BenchLine("Sales Volume by Acquirer and Processor", static_cast<long>(rows), "rows", procSecs);
  std::printf("merchants in the reports %zu, memory %ld kB\n", merchants, BenchRssKb());
  std::printf("ratio volume merchants: %.2f\n", BenchPer(merchSecs, refSecs));
  std::printf("ratio volume acquirers: %.2f\n", BenchPer(procSecs, refSecs));
  std::printf("peak kB: %ld\n", peakKb);
  return 0;
}
