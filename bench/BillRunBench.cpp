// The monthly billing run over a month of many merchants (every plan,
// province and pay type, a month of transactions each): rating, charges,
// tax, the HTML and PDF statement of each merchant stored in Statements,
// the billing report and the collection files.
// References, in the same run: rating alone (the same merchants through
// BILLPLANCALCMANY, merchant records cached first) and the same number of
// PDFs written with bare libharu (one page of statement-like text each, in
// the standard face the statements use).
//   tests/support/with-mariadb build/bench/bench_billrun [merchants|smoke]
#include <hpdf.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "billing/BillPlan.h"
#include "billing/BillRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "common/Selection.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "gen/BillingGen.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

void HaruError(HPDF_STATUS, HPDF_STATUS, void*) {}

// One page of text in the standard face, kept in memory as a statement's
// PDF would be; the bytes' size.
size_t BarePdf(int merchant) {
  HPDF_Doc pdf = HPDF_New(HaruError, nullptr);
  if (!pdf) return 0;
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Page page = HPDF_AddPage(pdf);
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
  HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, font, 9);
  const std::string id = "BG" + std::to_string(100000 + merchant);
  for (int line = 0; line < 50; ++line) {
    const std::string text = id + "  VISA  Sales " + std::to_string(line * 7) + "  Amount " +
                             std::to_string(line * 123) + ".45  Fees " +
                             std::to_string(line * 3) + ".10";
    HPDF_Page_TextOut(page, 40, 740 - line * 13.0f, text.c_str());
  }
  HPDF_Page_EndText(page);
  HPDF_SaveToStream(pdf);
  const size_t size = HPDF_GetStreamSize(pdf);
  std::vector<HPDF_BYTE> bytes(size);
  HPDF_UINT32 got = static_cast<HPDF_UINT32>(size);
  HPDF_ReadFromStream(pdf, bytes.data(), &got);
  HPDF_Free(pdf);
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 200);
  if (n < 14) n = 14;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  SETPRINTERFACTORY([] { return std::make_unique<RecordingPrinter>(); });
  BILLINGINSTALL();
  for (const auto& [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"DJD CustNumCR", "12345"},
           {"DJD CustNumDB", "54321"},
           {"DJD ShortName", "CORVANTA PAY"},
           {"DJD Transit", "30099"},
           {"DJD Account", "7654321"},
           {"Company Name", "Corvanta Inc"}})
    SETTSAVE(k, Value(v));

  BillingGenOptions o;
  o.merchants = static_cast<int>(n);
  o.month = "202611";
  o.dealers = 20;
  BillingGenResult gen;
  const double genSecs = BenchTime([&] {
    if (!BILLINGGENSEED(o, gen)) std::fprintf(stderr, "generator: a statement failed\n");
  });
  std::vector<std::string> ids;
  long long monthTrans = 0;
  for (const auto& m : gen.merchants) {
    ids.push_back(m.merchId);
    monthTrans += m.month.transactions;
  }
  std::printf("merchants %ld, transaction rows %lld (%lld in the month)\n", n,
              static_cast<long long>(gen.transactions), monthTrans);
  BenchLine("generate and write the month", static_cast<long>(gen.transactions), "rows", genSecs);
  // Statements the generator wrote for other months stay; this month starts empty.
  OSERVER->Execute("DELETE FROM Statements WHERE `Date`='20261101'");

  const BillPeriod period{Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  const std::vector<std::string> list = BILLGETMERCHLIST(true);

  // Reference 1: rating alone (warms the server's pages for the run too).
  CACHEFLUSH(true);
  size_t rated = 0;
  const double rateSecs = BenchTime([&] {
    MERCHCACHELOADALL();
    for (const auto& p : BILLPLANCALCMANY(list, period))
      if (p) ++rated;
  });

  // Reference 2: as many bare PDFs as the run will make, in the standard
  // face the statements use.
  size_t pdfBytes = 0;
  const double pdfSecs = BenchTime([&] {
    for (size_t i = 0; i < list.size(); ++i) pdfBytes += BarePdf(static_cast<int>(i));
  });

  // The run: the current month, statements stored, no printing or mail.
  BillRunOptions run;
  run.current = true;
  run.period = SELMONTHPERIOD(period.start, true);
  run.merchIds = list;
  BillRunResult res;
  const double runSecs = BenchTime([&] { res = BILLRUN(run); });
  const long long stored =
      SQLGETVALUE("SELECT COUNT(*) FROM Statements WHERE `Date`='20261101'", Value(Decimal()))
          .Number()
          .ToInt64();
  const long long pdfStored = SQLGETVALUE(
                                  "SELECT SUM(LENGTH(StatePDF)) FROM Statements WHERE "
                                  "`Date`='20261101'",
                                  Value(Decimal()))
                                  .Number()
                                  .ToInt64();

  std::printf("listed %zu, rated %zu, statements %d, stored %lld (store errors %d)\n",
              list.size(), rated, res.statements, stored, res.storeErrors);
  std::printf("bare PDFs %zu bytes each on average; stored PDFs %lld base64 bytes each\n",
              list.empty() ? 0 : pdfBytes / list.size(),
              stored > 0 ? pdfStored / stored : 0);
  BenchLine("reference: rating alone", static_cast<long>(list.size()), "merchants", rateSecs);
  BenchLine("reference: bare libharu PDFs", static_cast<long>(list.size()), "pdfs", pdfSecs);
  BenchLine("billing run: merchants", static_cast<long>(list.size()), "merchants", runSecs);
  BenchLine("billing run: statements", static_cast<long>(res.statements), "stmts", runSecs);
  BenchLine("billing run: transactions", static_cast<long>(monthTrans), "trans", runSecs);
  std::printf("ratio billrun: %.3f\n", runSecs / (rateSecs + pdfSecs > 0 ? rateSecs + pdfSecs : 1e-9));
  std::printf("peak kB: %ld\n", BenchRssKb());
  return res.ran && res.statements > 0 && stored == res.stored ? 0 : 1;
}
