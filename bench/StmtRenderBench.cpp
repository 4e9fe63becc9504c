// Rendering one busy merchant's statement: 30 card types and 500
// transactions (sales, returns and a batch a day) rated under the standard
// plan, then its HTML and PDF statement made again and again, as the billing
// run makes them (settings and merchant values read each time).
// Reference, in the same run: the same texts and lines put on pages with
// bare libharu (the same standard faces, same positions, the same document
// information, compressed, saved to memory and base64-encoded as a statement
// is stored), nothing looked up or laid out. Each is timed best of three rounds.
//   tests/support/with-mariadb build/bench/bench_stmtrender [repeats|smoke]
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "billing/BillPlan.h"
#include "billing/Statement.h"
#include "billing/StmtData.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchPdf.h"
#include "gen/BenchUtil.h"
#include "shell/Settings.h"
#include "statements/PdfPage.h"
#include "support/DbSandbox.h"

namespace {

constexpr int kCardTypes = 30;
constexpr int kTransactions = 500;

// The merchant and its November: 470 sales and returns over 30 card types,
// 30 batch settlements.
bool Seed() {
  TagValue tv;
  tv.Set("BillPlan", Value("ST"));
  tv.Set("LegalName", Value("Busy Merchant Holdings Inc."));
  tv.Set("AuthName", Value("Pat Owner"));
  // Its dealer, as every merchant of a billing run has one.
  if (!OSERVER->Execute("INSERT INTO dealer (id, Name, ServiceContact) VALUES (1, 'Bench Dealer', "
                        "'Support 555-0100')") ||
      !OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO merchant (MerchID, Name, Status, Dealer, Adrs1, Adrs2, Adrs3, HstProv, "
          "Cargo) VALUES ('M0000001', 'Busy Merchant', 'A', 1, '100 Queen St W', 'Toronto ON', "
          "'M5H 2N2', 5, %1)",
          tv.GetTVString())))
    return false;
  std::string sql =
      "INSERT INTO `transaction` (MerchantID, DateTime, PostDate, TranType, Approved, Voided, "
      "CardType, Amount, id_aquirer, Oper, Cargo) VALUES ";
  for (int i = 0; i < kTransactions; ++i) {
    const int day = i % 30 + 1;
    const std::string dt =
        "2026-11-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 1" +
        std::to_string(i % 10) + ":00:00";
    std::string type = i % 17 == 0 ? "RETU" : "SALE";
    std::string card = "CARD" + std::to_string(i % kCardTypes + 1);
    std::string amount = std::to_string(10 + i % 90) + "." + std::to_string(10 + i % 89);
    if (i >= kTransactions - 30) {  // one batch a day
      type = "SETT";
      card = i % 2 ? "CREDIT" : "DEBIT";
      amount = "1234.56";
    }
    sql += std::string(i ? ", " : "") +
           SQLSUBSTITUTE("(%1, %2, %2, %3, 1, 0, %4, %5, 8, 'B01', 'FUNDREF=F1')",
                         "M0000001", dt, type, card, Decimal::FromText(amount));
  }
  return OSERVER->Execute(sql);
}

Array Record(TBillPlan& plan) {
  Array s(stmtel::Count);
  STMTSET(s, stmtel::Type, Value("MS"));
  STMTSET(s, stmtel::MerchID, Value("M0000001"));
  STMTSET(s, stmtel::Combined, Value(false));
  STMTSET(s, stmtel::Address, Value(Array{Value("Busy Merchant"), Value("100 Queen St W"),
                                          Value("Toronto ON"), Value("M5H 2N2"), Value("")}));
  STMTSET(s, stmtel::Contact, Value("Support 555-0100"));
  STMTSET(s, stmtel::Title, Value("November 2026"));
  const Decimal fees = (plan.Fees + Decimal(10)).Round(2);
  const Decimal tax = (fees * Decimal::FromText("0.13")).Round(2);
  STMTSET(s, stmtel::Fees, Value(fees));
  STMTSET(s, stmtel::Tax, Value(tax));
  STMTSET(s, stmtel::Total, Value(fees + tax));
  STMTSET(s, stmtel::ChargeDate, Value(Date::FromYMD(2026, 12, 5)));
  STMTSET(s, stmtel::PrePaid, Value(Decimal()));
  STMTSET(s, stmtel::Message, Value(""));
  STMTSET(s, stmtel::CardRows, Value(plan.TransArray()));
  STMTSET(s, stmtel::Deposits,
          Value(Array{Value(plan.Deposit[1]), Value(plan.Deposit[2]), Value(plan.Deposit[3]),
                      Value(plan.Deposit[4]), Value(plan.Deposit[6]), Value(Decimal()),
                      Value(Decimal()), Value(Decimal())}));
  Array batches;
  for (const std::string& b : plan.Batches) batches.push_back(Value(b));
  STMTSET(s, stmtel::Batches, Value(batches));
  STMTSET(s, stmtel::Other, Value(Array{Value(Array{Value("ACCOUNT MAINTENANCE"),
                                                    Value(Decimal(10)), Value(Decimal())})}));
  STMTSET(s, stmtel::AddOn, Value(Array{}));
  STMTSET(s, stmtel::Dealer, Value(Array{}));
  STMTSET(s, stmtel::CardFees, Value(Decimal()));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long repeats = BenchSize(argc > 1 ? argv[1] : nullptr, 1000, 3);
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  SETOPERATOR(std::make_shared<ScriptedOperator>());
  BILLINGINSTALL();
  SETTSAVE("Company Name", Value("Corvanta Payments"));
  if (!Seed()) {
    std::fprintf(stderr, "seed: %s\n", OSERVER->Error().c_str());
    return 1;
  }
  BillPlanRef plan = BILLPLANMERCH("M0000001");
  if (!plan) {
    std::fprintf(stderr, "no plan for the merchant\n");
    return 1;
  }
  plan->Dates = {Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  if (!plan->CalcMonthly()) return 1;
  const Array stmt = Record(*plan);
  std::printf("one merchant: %zu card types, %d transactions, %zu batch lines; %ld repeats\n",
              plan->Trans.size(), kTransactions, plan->Batches.size(), repeats);

  // Best of three rounds.
  auto best = [](const std::function<void()>& step) {
    double secs = 0;
    for (int round = 0; round < 3; ++round) {
      const double t = BenchTime(step);
      if (round == 0 || t < secs) secs = t;
    }
    return secs;
  };
  size_t htmlBytes = 0;
  const double htmlSecs = best([&] {
    for (long i = 0; i < repeats; ++i) htmlBytes = HTMLSTATEMENT(stmt, plan.get()).size();
  });
  // The PDF statement and its reference take turns, so both meet the same
  // load on a shared machine; each is the best of its three rounds. The peak
  // is the statement's first round alone (the writers hold one statement at
  // a time), before the reference has run.
  const BenchPdfInfo info{"CORVANTA PAYMENTS STATEMENT", "Corvanta Payments"};
  size_t pdfBytes = 0, bareBytes = 0;
  std::vector<PdfDrawn> drawn;
  std::string bare;
  double pdfSecs = 0, bareSecs = 0;
  long peakKb = 0;
  const long rssBefore = BenchPeakReset();
  for (int round = 0; round < 3; ++round) {
    const double p = BenchTime([&] {
      for (long i = 0; i < repeats; ++i) {
        std::optional<std::string> pdf = PDFSTATEMENT(stmt, plan.get());
        pdfBytes = pdf ? pdf->size() : 0;
      }
    });
    if (round == 0) {
      peakKb = BenchPeakKb();
      STMTPDFBASE64(stmt, plan.get(), STMTFACTS(stmt), nullptr, &drawn);
    }
    const double b = BenchTime([&] {
      for (long i = 0; i < repeats; ++i) bareBytes = BenchBarePdf(drawn, bare, info);
    });
    if (round == 0 || p < pdfSecs) pdfSecs = p;
    if (round == 0 || b < bareSecs) bareSecs = b;
  }
  std::printf("HTML %zu bytes, PDF %zu bytes as base64, bare PDF %zu bytes, %zu items drawn\n",
              htmlBytes, pdfBytes, bareBytes, drawn.size());
  BenchLine("HTML statement", repeats, "stmts", htmlSecs);
  BenchLine("PDF statement (base64)", repeats, "stmts", pdfSecs);
  BenchLine("reference: same texts, bare libharu", repeats, "pdfs", bareSecs);
  std::printf("ratio stmtpdf: %.2f\n", bareSecs > 0 ? pdfSecs / bareSecs : 0.0);
  std::printf("PDF statement: resident before %ld kB\n", rssBefore);
  std::printf("peak kB: %ld\n", peakKb);
  return htmlBytes && pdfBytes && bareBytes ? 0 : 1;
}
