// The monthly residual run over a billed month: 500 dealers and 10,000
// merchants with their transactions, statements, cost lines, acquirer
// residuals, dealer charges and first audit rows. The run works out every
// merchant's residual, writes each explanation to the run's file and stores
// the month in one transaction.
// Reference, in the same run and warm: the run's own month-wide statements
// streamed (one plain query a table where the run reads per group of
// merchants), the same MerchRevenue rows written with one LOAD DATA in one
// transaction, and the same HTML bytes written to a file; nothing worked out.
//   tests/support/with-mariadb build/bench/bench_residuals [merchants|smoke]
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "billing/BillDealerSources.h"
#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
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

// What the reference writes: the month's stored rows as LOAD DATA text and
// the run's explanation file, as a run left them.
struct Written {
  std::string rows;
  uint64_t count = 0;
  std::string html;
};

long long Reference(const Written& w, const std::string& htmlCopy) {
  const std::string start = "'2026-11-01 00:00:00'", end = "'2026-12-01 00:00:00'";
  long long rows = 0;
  rows += ReadAll("SELECT * FROM dealer");
  rows += ReadAll("SELECT MerchID FROM merchant WHERE Status IN ('A','C') ORDER BY MerchID");
  rows += ReadAll("SELECT MerchID,Name,Status,Dealer,CRDisc,CRTxRate,StateFee,MaintFee,Cargo FROM merchant "
                  "WHERE Status IN ('A','C')");
  rows += ReadAll("SELECT MerchantID,TranType,Approved,Voided,Amount,ISOFee,HaulageFee FROM `transaction` "
                  "WHERE DateTime>=" + start + " AND DateTime<" + end +
                  " AND TranType IN ('SALE','PURC','PRCO','POST','RETU','RETN','PREA','AUTH')");
  // The dealers' sales of the month (tiered plans) come from the same rows.
  rows += ReadAll("SELECT MerchID,Dealer FROM merchant");
  rows += ReadAll("SELECT c.MerchID,c.total,c.own,m.Cargo FROM (SELECT MerchID,COALESCE(SUM(Amount),0) total,"
                  "COALESCE(SUM(CASE WHEN NOT (Source<=>'Elavon') THEN Amount END),0) own FROM merchcost "
                  "WHERE `Date`>='20261101' AND `Date`<'20261201' GROUP BY MerchID) c LEFT JOIN merchant m "
                  "ON m.MerchID=c.MerchID");
  rows += ReadAll("SELECT MerchantID,COALESCE(SUM(DlrCost),0) FROM posttran WHERE DateTime>=" + start +
                  " AND DateTime<" + end + " GROUP BY MerchantID");
  rows += ReadAll("SELECT MerchID,COALESCE(SUM(FeesCharges),0) FROM Statements WHERE `Date`>='20261101' AND "
                  "`Date`<'20261201' GROUP BY MerchID");
  rows += ReadAll("SELECT MerchID,COALESCE(SUM(CASE WHEN `Date`>='20261101' AND `Date`<'20261201' THEN "
                  "Residual END),0),COALESCE(SUM(CASE WHEN `Date`>='202611' AND `Date`<'202612' THEN Residual "
                  "END),0) FROM AcqRevenue WHERE `Date`>='202611' AND `Date`<'20261201' GROUP BY MerchID");
  rows += ReadAll("SELECT MerchID,SUM(IF(Credit=1,-Amount,Amount)),SUM(IF(Credit=1,0,Amount)),COUNT(*) FROM "
                  "DlrCharge WHERE InStmt='20261101' GROUP BY MerchID");
  rows += ReadAll("SELECT MerchID FROM MerchAudit GROUP BY MerchID HAVING MIN(`DateTime`)>='2026-12-01 00:00:00'");
  // The month's rows replaced, as the run stores them.
  DbTransaction tx;
  if (!tx.Open() || !OSERVER->Execute("DELETE FROM MerchRevenue WHERE `Month`='202611'") ||
      OSERVER->LoadRows("MerchRevenue",
                        "`Month`,id_Dealer,MerchID,Sales,Collected,DlrPayout,ISOCost,HtmlDetail,RevGrid", w.rows,
                        w.count) != TMySQLServer::LoadResult::Loaded ||
      !tx.Commit()) {
    std::fprintf(stderr, "reference: the rows were not written: %s\n", OSERVER->Error().c_str());
    std::exit(1);
  }
  std::ofstream out(htmlCopy, std::ios::binary | std::ios::trunc);
  out.write(w.html.data(), static_cast<std::streamsize>(w.html.size()));
  out.close();
  if (!out) std::exit(1);
  return rows + static_cast<long long>(w.count);
}

// The stored rows of the month and the explanation file of the run that
// stored them.
Written WhatTheRunWrote(const std::string& htmlFile) {
  Written w;
  OSERVER->Scan("SELECT `Month`,id_Dealer,MerchID,Sales,Collected,DlrPayout,ISOCost,HtmlDetail,RevGrid FROM "
                "MerchRevenue WHERE `Month`='202611' ORDER BY id",
                nullptr, [&](const TMySQLRowView& r) {
                  for (size_t i = 0; i < r.count; ++i) {
                    if (i) w.rows += '\t';
                    SQLLOADTEXT(w.rows, r.Text(i));
                  }
                  w.rows += '\n';
                  ++w.count;
                });
  w.html = MEMOREAD(htmlFile);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 40);
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  // The status bar keeps no history; the scripted operator's record of every
  // status text would be the benchmark's memory, not the run's.
  struct QuietOperator : ScriptedOperator {
    void Status(const std::string&) override {}
  };
  SETOPERATOR(std::make_shared<QuietOperator>());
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
  // What the generator kept of each merchant is not the run's memory.
  gen = BillingGenResult{};

  // Warm both sides once (the run stores the month the reference writes),
  // then time them.
  const std::string htmlFile = MRCRUN({"202611", "November 2026", 0, true}).htmlFile;
  long long refRows = 0;
  double refSecs = 0;
  {
    const Written w = WhatTheRunWrote(htmlFile);
    const std::string copy = htmlFile + ".reference";
    Reference(w, copy);
    refSecs = BenchTime([&] { refRows = Reference(w, copy); });
    std::printf("reference writes %llu rows, %zu HTML bytes\n", static_cast<unsigned long long>(w.count),
                w.html.size());
  }
  CACHECLEAR();
  DEALERCACHECLEAR();
  MERCHCACHECLEAR();
  // The peak of the two residual runs alone (the reference has run).
  const long baseKb = BenchPeakReset();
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
  BenchLine("reference: statements streamed, LOAD DATA, file", static_cast<long>(refRows), "rows",
            refSecs, 52);
  BenchLine("reference: per merchant", n, "merchants", refSecs, 52);
  BenchLine("residual run without storing (read, work out, file)", r.merchants, "merchants", lookSecs, 52);
  BenchLine("residual run (read, work out, file, store)", r.merchants, "merchants", runSecs, 52);
  std::printf("ratio residuals: %.3f\n", runSecs / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("resident before the runs: %ld kB\n", baseKb);
  std::printf("peak kB: %ld\n", peakKb);
  return r.saved && stored == static_cast<long>(r.rows.size()) ? 0 : 1;
}
