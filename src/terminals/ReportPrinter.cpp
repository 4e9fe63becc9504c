/*
 * Opens a previewed print job for terminal reports on the named printer, using the shared page
 * set-up, with its document and first page started. Any failure is reported to the operator and
 * gives null.
 */
#include "terminals/ReportPrinter.h"

#include "common/Operator.h"
#include "common/PrintFunc.h"

std::unique_ptr<Printer> TERMREPORTSTART(const std::string& printer, const std::string& title) {
  std::unique_ptr<Printer> p = NEWPRINTER();
  if (!p || !p->SelectPrinter(printer)) {
    OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
    return nullptr;
  }
  p->SetPreview(true);
  PRINTPAGESETUP(*p);
  if (!p->StartDoc(title) || !p->StartPage()) {
    OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
    return nullptr;
  }
  return p;
}
