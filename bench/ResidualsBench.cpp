// The monthly residual run over a billed month: 500 dealers and 10,000
// merchants with their transactions, statements, cost lines, acquirer
// residuals, dealer charges and first audit rows. The run works out every
// merchant's residual and stores the month in one transaction.
// Reference, in the same run and warm: the same rows of the month read with
// one plain streamed query per table, nothing worked out or written.
//   tests/support/with-mariadb build/bench/bench_residuals [merchants|smoke]
#include <cstdio>
#include <memory>
#include <string>

#include "billing/BillDealerSources.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerFunc.h"
#include "dealers/MerchRevenue.h"
#include "demo/BillingGen.h"
#include "gen/BenchUtil.h"
#include "merchants/MerchantCls.h"

namespace {

volatile size_t gSink = 0;

// Streams every row of the statement, touching each field: the plainest
// honest read of the rows.
long long ReadAll(const std::string& sql) {
  long long rows = 0;
  size_t bytes = 0;
  OSERVER->Scan(
      sql, [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        ++rows;
        for (size_t i = 0; i < r.count; ++i) bytes += r.Text(i).size();
      },
      true);
  gSink = gSink + bytes;
  return rows;
}

long long Reference() {
  const std::string start = "'2026-11-01 00:00:00'", end = "'2026-12-01 00:00:00'";
  long long rows = 0;
  rows += ReadAll("SELECT MerchID,Name,Status,Dealer,CRDisc,CRTxRate,StateFee,MaintFee,Cargo FROM merchant "
                  "WHERE Status IN ('A','C')");
  rows += ReadAll("SELECT MerchantID,TranType,Amount,Approved,Voided,ISOFee,HaulageFee FROM `transaction` "
                  "WHERE DateTime>=" + start + " AND DateTime<" + end);
  rows += ReadAll("SELECT MerchID,Amount,Source FROM merchcost WHERE `Date`>='20261101' AND `Date`<'20261201'");
  rows += ReadAll("SELECT MerchantID,DlrCost FROM posttran WHERE DateTime>=" + start + " AND DateTime<" + end);
  rows += ReadAll("SELECT MerchID,FeesCharges FROM Statements WHERE `Date`>='20261101' AND `Date`<'20261201'");
  rows += ReadAll("SELECT MerchID,Residual FROM AcqRevenue WHERE `Date`>='202611' AND `Date`<'20261201'");
  rows += ReadAll("SELECT MerchID,Amount,Credit FROM DlrCharge WHERE InStmt='20261101'");
  rows += ReadAll("SELECT MerchID,MIN(`DateTime`) FROM MerchAudit GROUP BY MerchID");
  rows += ReadAll("SELECT * FROM dealer");
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 40);
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  SETOPERATOR(std::make_shared<ScriptedOperator>());
  BILLDEALERSOURCESINSTALL();
  DEALERSETSALESSOURCE(DEALERMONTHLYSALESVOLUME);

  BillingGenOptions o;
  o.merchants = static_cast<int>(n);
  o.month = "202611";
  o.dealers = n >= 10000 ? 500 : 4;
  BillingGenResult gen;
  const double genSecs = BenchTime([&] {
    if (!BILLINGGENSEED(o, gen)) std::fprintf(stderr, "generator: a statement failed\n");
  });
  // Every plan: a quarter of the dealers pay on buy rate, some on Class A
  // only, some nothing, some tiered; every tenth merchant is Class A.
  OSERVER->Execute("UPDATE dealer SET Cargo=CASE id % 4 WHEN 0 THEN 'ResidType=SPFLAT&BR_FPUplift=50' "
                   "WHEN 1 THEN 'ResidType=ACTIVE&Tiered=Y&Tier2Amt=0.05&Tier2Per=60&ChrgPerc=5&ChrgMin=2' "
                   "WHEN 2 THEN 'ResidType=CLAONLY' ELSE 'ResidType=NONE' END");
  OSERVER->Execute("UPDATE merchant SET Status='C' WHERE RIGHT(MerchID,1)='7'");
  OSERVER->Execute("INSERT INTO MerchAudit (`DateTime`,MerchID,Description) SELECT '2025-01-15 09:00:00',"
                   "MerchID,'Boarded' FROM merchant");
  std::printf("merchants %ld, dealers %d, transaction rows %lld\n", n, o.dealers,
              static_cast<long long>(gen.transactions));
  BenchLine("generate and write the month", static_cast<long>(gen.transactions), "rows", genSecs);

  // Warm both sides once, then time them.
  Reference();
  MRCRUN({"202611", "November 2026", 0, false});
  long long refRows = 0;
  const double refSecs = BenchTime([&] { refRows = Reference(); });
  CACHECLEAR();
  DEALERCACHECLEAR();
  MERCHCACHECLEAR();
  // The peak of the two residual runs alone (the reference has run).
  BenchPeakReset();
  const double lookSecs = BenchTime([&] { MRCRUN({"202611", "November 2026", 0, false}); });

  CACHECLEAR();
  DEALERCACHECLEAR();
  MERCHCACHECLEAR();
  MrcRunResult r;
  const double runSecs = BenchTime([&] { r = MRCRUN({"202611", "November 2026", 0, true}); });
  const long peakKb = BenchPeakKb();
  const long stored = static_cast<long>(SQLGETVALUE("SELECT COUNT(*) FROM MerchRevenue", Value(Decimal(0)))
                                            .Number()
                                            .ToInt64());
  Decimal payout;
  for (const auto& row : r.rows) payout += row.payout;
  std::printf("merchants worked out %d, with activity %zu, stored %ld, payout %s%s\n", r.merchants,
              r.rows.size(), stored, payout.ToFixed(2).c_str(), r.saved ? "" : " (NOT SAVED)");
  BenchLine("reference: the month's rows, one plain query a table", static_cast<long>(refRows), "rows",
            refSecs, 52);
  BenchLine("reference: per merchant", n, "merchants", refSecs, 52);
  BenchLine("residual run without storing (read, work out, file)", r.merchants, "merchants", lookSecs, 52);
  BenchLine("residual run (read, work out, file, store)", r.merchants, "merchants", runSecs, 52);
  std::printf("ratio residuals: %.3f\n", runSecs / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  return r.saved && stored == static_cast<long>(r.rows.size()) ? 0 : 1;
}
