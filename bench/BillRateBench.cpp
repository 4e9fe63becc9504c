// Rating a month of many merchants under their billing plans (no
// documents): every plan, province and pay type, a month of transactions of
// every card type, batches, refunds, platform fees, funding-ledger fees.
// Reference, in the same run and as warm: the rating's own statements (the
// merchants, the month's transactions and funding fees of 200 merchants an
// IN list) streamed with the raw row view, nothing built or priced. Both
// are timed best of three on warm pages (the rating from an empty merchant
// cache each time). The peak is the rating's own first run, measured before
// the reference runs. A digest of every rated figure shows a change to the
// rating left the months as they were.
//   tests/support/with-mariadb build/bench/bench_billrate [merchants|smoke]
#include <sys/resource.h>

#include <cstdint>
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
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/SalesCost.h"
#include "demo/BillingGen.h"
#include "gen/BenchUtil.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

// Processor time of this process so far (user and system), in seconds: the
// client's own share of a step, apart from the server's.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// FNV-1a over every figure the rating leaves in the plans, in the callers'
// order: the same digest before and after a change to the rating is the
// same months rated.
class RatingDigest {
 public:
  void Add(const TBillPlan& p) {
    Text(p.MerchID);
    for (const Decimal* d : {&p.Fees, &p.UserFee, &p.PlatFee, &p.PlatChrg, &p.CardFees,
                             &p.TapTran, &p.EMDR, &p.ClassA, &p.Unfunded})
      Text(d->ToString());
    Text(p.IsMinimum ? "min" : "");
    Text(ARRTOSTR(p.TransArray()));
    for (const Decimal& d : p.Deposit) Text(d.ToString());
    for (const std::string& b : p.Batches) Text(b);
    for (const BillDailyRow& d : p.Daily)
      for (const std::string& t : {d.date, d.saleCnt.ToString(), d.saleAmt.ToString(),
                                   d.retCnt.ToString(), d.retAmt.ToString(),
                                   d.otherCnt.ToString()})
        Text(t);
    for (const BillXferRow& x : p.Transfers)
      for (const std::string& t : {x.merchId, x.outCnt.ToString(), x.outAmt.ToString(),
                                   x.inCnt.ToString(), x.inAmt.ToString()})
        Text(t);
    for (const BillOthrChg& o : p.OthrChg)
      for (const std::string& t : {o.description, o.amount.ToString(), o.dealerCost.ToString()})
        Text(t);
    for (const BillSummaryLine& l : p.Summary)
      for (const std::string& t : {l.description, l.amount.ToString()}) Text(t);
  }
  uint64_t Hash() const { return hash_; }

 private:
  void Text(const std::string& t) {
    for (unsigned char c : t) hash_ = (hash_ ^ c) * 1099511628211ULL;
    hash_ = (hash_ ^ 0xFFu) * 1099511628211ULL;  // the end of one figure
  }
  uint64_t hash_ = 14695981039346656037ULL;
};

}  // namespace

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

  // Reference: the rating's own statements (merchants 1,000 an IN list, the
  // month's transactions and funding fees 200 an IN list) streamed from the
  // server row by row, nothing built. Run once first to warm the server's
  // pages for both, then timed after the rating, best of three.
  std::vector<std::string> statements;
  {
    Array all;
    for (const auto& id : ids) all.push_back(Value(id));
    for (const Array& part : SQLINPARTS(all, 1000))
      statements.push_back(SQLSUBSTITUTE("SELECT * FROM merchant WHERE MerchID IN %1", Value(part)));
    for (const Array& part : SQLINPARTS(all, 200)) {
      statements.push_back(SQLSUBSTITUTE(
          "SELECT * FROM `transaction` WHERE MerchantID IN %1 AND `DateTime`>=%2 AND "
          "`DateTime`<%3 ORDER BY MerchantID, TranCode",
          Value(part), start, end));
      statements.push_back(SQLSUBSTITUTE(
          "SELECT MerchID, SUM(Fees) FROM funding WHERE MerchID IN %1 AND DateTime>%2 AND "
          "DateTime<%3 AND (TranType IS NULL OR TranType<>'SETT') GROUP BY MerchID",
          Value(part), start, end));
    }
  }
  long long refRows = 0;
  size_t refBytes = 0;
  auto reference = [&] {
    refBytes = 0;
    refRows = BenchStreamAll(statements, refBytes);
  };
  reference();

  // Rating: the merchants' records read into the cache, then the plans over
  // the month, as the billing run asks for them. The peak is the first run's.
  MERCHCACHECLEAR();
  const long rssBefore = BenchPeakReset();
  std::vector<BillPlanRef> plans;
  double rateSecs = 0, rateCpu = 0, firstSecs = 0;
  long peakKb = 0;
  for (int run = 0; run < 3; ++run) {
    plans.clear();
    MERCHCACHECLEAR();
    const double cpu0 = CpuSeconds();
    const double secs = BenchTime([&] { plans = BILLPLANCALCMANY(ids, period); });
    const double cpu = CpuSeconds() - cpu0;
    if (run == 0) {
      peakKb = BenchPeakKb();
      firstSecs = secs;
    }
    if (run == 0 || secs < rateSecs) {
      rateSecs = secs;
      rateCpu = cpu;
    }
  }
  Decimal fees, userFees;
  size_t rated = 0;
  RatingDigest digest;
  for (const auto& p : plans)
    if (p) {
      ++rated;
      fees += p->Fees;
      userFees += p->UserFee;
      digest.Add(*p);
    }
  plans.clear();

  double refSecs = 0, refCpu = 0;
  for (int run = 0; run < 3; ++run) {
    const double cpu0 = CpuSeconds();
    const double secs = BenchTime(reference);
    const double cpu = CpuSeconds() - cpu0;
    if (run == 0 || secs < refSecs) {
      refSecs = secs;
      refCpu = cpu;
    }
  }

  // The monthly figures of every merchant, in set form.
  std::map<std::string, MerchMonthFigures> figures;
  const double figSecs = BenchTime([&] { figures = MERCHMONTHFIGURES(ids, "202611"); });

  std::printf("rated %zu of %zu merchants; fees %s, cardholder fees %s\n", rated, ids.size(),
              fees.ToFixed(2).c_str(), userFees.ToFixed(2).c_str());
  std::printf("rating digest: %016llx\n", static_cast<unsigned long long>(digest.Hash()));
  BenchLine("reference: the rating's statements, streamed", static_cast<long>(ids.size()),
            "merchants", refSecs);
  BenchLine("reference: rows read", static_cast<long>(refRows), "rows", refSecs);
  BenchLine("rating (read, fold, price)", static_cast<long>(ids.size()), "merchants", rateSecs);
  BenchLine("rating: its first run", static_cast<long>(ids.size()), "merchants", firstSecs);
  BenchLine("rating: transactions", static_cast<long>(monthTrans), "trans", rateSecs);
  BenchLine("monthly sales and cost figures (set form)", static_cast<long>(figures.size()),
            "merchants", figSecs);
  std::printf("reference: %zu statements, %zu bytes\n", statements.size(), refBytes);
  std::printf("client processor time: rating %.3f s, reference %.3f s\n", rateCpu, refCpu);
  std::printf("ratio rating: %.3f\n", rateSecs / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("rating: resident before %ld kB, peak %ld kB (%.0f bytes a merchant)\n", rssBefore,
              peakKb, (peakKb - rssBefore) * 1024.0 / static_cast<double>(ids.size()));
  std::printf("peak kB: %ld\n", peakKb);
  return rated == ids.size() ? 0 : 1;
}
