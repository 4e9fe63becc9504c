// A statement record read back from its stored array text: whatever the text
// holds (short, wrong kinds, absurd numbers), the HTML, PDF and printed
// writers finish and produce a whole page.
#include <stdlib.h>

#include <string>

#include "FuzzCheck.h"
#include "billing/BillPlan.h"
#include "billing/Statement.h"
#include "common/MiscProc.h"
#include "common/Printer.h"

namespace {

const StmtFacts& Facts() {
  static const StmtFacts facts = [] {
    StmtFacts f;
    f.companyName = "Fuzz Co";
    f.taxLabel = "HST(ON)";
    f.dealerName = "Dealer";
    f.funding = true;
    f.charged = true;
    f.minMonthly = Decimal(25);
    char folder[] = "/tmp/fuzzstmtXXXXXX";
    const char* made = mkdtemp(folder);
    f.workFolder = made ? std::string(made) + "/" : "/tmp/";
    return f;
  }();
  return facts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Array stmt = STRTOARR(FuzzText(data, size));
  // A plan with its transfer and daily lists, so their sections run too.
  TBillPlan plan("ST");
  plan.Transfers.push_back({"M0000002", Decimal(1), Decimal(5), Decimal(0), Decimal(0)});
  plan.Daily.push_back({"20261103", Decimal(1), Decimal(5), Decimal(0), Decimal(0), Decimal(0)});
  for (TBillPlan* p : {static_cast<TBillPlan*>(nullptr), &plan}) {
    const std::string page = STMTHTMLPAGE(stmt, p, Facts());
    FUZZ_CHECK(page.ends_with("</BODY>\r\n</HTML>\r\n"));
    const std::optional<std::string> pdf = STMTPDFBASE64(stmt, p, Facts());
    FUZZ_CHECK(pdf && !pdf->empty());
  }
  auto rec = std::make_shared<PrintRecording>();
  RecordingPrinter printer(rec);
  FUZZ_CHECK(printer.SelectPrinter("DEFAULT"));
  FUZZ_CHECK(printer.StartDoc());
  STMTPRINTBODY(printer, stmt, true, Facts());
  FUZZ_CHECK(printer.EndDoc());
  FUZZ_CHECK(rec->FindText("MONTHLY SUMMARY") != nullptr);
  return 0;
}
