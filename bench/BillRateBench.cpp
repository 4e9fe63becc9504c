// Rating a month of many merchants under their billing plans (no
// documents): every plan, province and pay type, a month of transactions of
// every card type, batches, refunds, platform fees, funding-ledger fees.
// Reference, in the same run: the same transaction and funding rows read the
// plainest way, one query per merchant for each table, nothing priced.
//   tests/support/with-mariadb build/bench/bench_billrate [merchants|smoke]
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "billing/BillPlan.h"
#include "billing/PlanCustPay.h"
#include "billing/PlanFlat.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/SalesCost.h"
#include "gen/BenchUtil.h"
#include "gen/BillingGen.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 30);
  if (n < 14) n = 14;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  BILLINGINSTALL();
  PLANFLATINSTALL();
  PLANCUSTPAYINSTALL();

  BillingGenOptions o;
  o.merchants = static_cast<int>(n);
  o.month = "202611";
  o.dealers = 20;
  BillingGenResult gen;
  const double genSecs = BenchTime([&] {
    if (!BILLINGGENSEED(o, gen)) std::fprintf(stderr, "generator: a statement failed\n");
  });
  std::vector<std::string> ids;
  ids.reserve(gen.merchants.size());
  long long monthTrans = 0;
  for (const auto& m : gen.merchants) {
    ids.push_back(m.merchId);
    monthTrans += m.month.transactions;
  }
  std::printf("merchants %ld, transaction rows %lld (%lld in the month), funding rows %lld\n", n,
              static_cast<long long>(gen.transactions), monthTrans,
              static_cast<long long>(gen.fundingRows));
  BenchLine("generate and write the month", static_cast<long>(gen.transactions), "rows", genSecs);

  const BillPeriod period{Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  const std::string start = "2026-11-01 00:00:00", end = "2026-12-01 00:00:00";

  // Reference first (it warms the server's pages for both): each merchant's
  // month, one plain query per merchant per table.
  long long refRows = 0;
  const double refSecs = BenchTime([&] {
    for (const auto& id : ids) {
      refRows += static_cast<long long>(
          SQLGETLIST("SELECT * FROM `transaction` WHERE MerchantID=%1 AND DateTime>=%2 AND "
                     "DateTime<%3",
                     id, start, end)
              .size());
      SQLGETVALUE(
          "SELECT SUM(Fees) FROM funding WHERE MerchID=%1 AND DateTime>%2 AND "
          "DateTime<%3 AND TranType<>'SETT'",
          Value(), id, start, end);
    }
  });

  // Rating: merchant records read in pages, then the plans over the month.
  size_t cached = 0;
  const double cacheSecs = BenchTime([&] { cached = MERCHCACHELOADALL(); });
  std::vector<BillPlanRef> plans;
  const double rateSecs = BenchTime([&] { plans = BILLPLANCALCMANY(ids, period); });
  Decimal fees, userFees;
  size_t rated = 0;
  for (const auto& p : plans)
    if (p) {
      ++rated;
      fees += p->Fees;
      userFees += p->UserFee;
    }

  // The monthly figures of every merchant, in set form.
  std::map<std::string, MerchMonthFigures> figures;
  const double figSecs = BenchTime([&] { figures = MERCHMONTHFIGURES(ids, "202611"); });

  std::printf("rated %zu of %zu merchants; fees %s, cardholder fees %s\n", rated, ids.size(),
              fees.ToFixed(2).c_str(), userFees.ToFixed(2).c_str());
  BenchLine("reference: plain reads, one query a merchant", static_cast<long>(ids.size()),
            "merchants", refSecs);
  BenchLine("reference: rows read", static_cast<long>(refRows), "rows", refSecs);
  BenchLine("merchant records into the cache", static_cast<long>(cached), "merchants", cacheSecs);
  BenchLine("rating (read, fold, price)", static_cast<long>(ids.size()), "merchants", rateSecs);
  BenchLine("rating: transactions", static_cast<long>(monthTrans), "trans", rateSecs);
  BenchLine("monthly sales and cost figures (set form)", static_cast<long>(figures.size()),
            "merchants", figSecs);
  // The rating's time includes reading the merchant records it needs.
  std::printf("ratio rating: %.3f\n", (cacheSecs + rateSecs) / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("peak kB: %ld\n", BenchRssKb());
  return rated == ids.size() ? 0 : 1;
}
