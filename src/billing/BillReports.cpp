#include "billing/BillReports.h"

#include "common/MiscProc.h"

namespace {
// 'YYYY-MM-DD hh:mm:ss' of now.
std::string NowText() {
  const std::string dt = DTNOW();
  return dt.substr(0, 4) + "-" + dt.substr(4, 2) + "-" + dt.substr(6, 2) + " " + dt.substr(8, 2) +
         ":" + dt.substr(10, 2) + ":" + dt.substr(12, 2);
}

std::string& RunLog() {
  static std::string log;
  return log;
}
}  // namespace

void BILLSTATUSREPORT(const std::string& line) {
  std::string& log = RunLog();
  if (log.empty()) log = "Start billing run " + NowText() + "\r\n";
  log += line;
  log += "\r\n";
}

std::string BILLSTATUSTEXT() {
  std::string text;
  text.swap(RunLog());
  return text;
}

void BILLSTATUSCLEAR() { RunLog().clear(); }

BillCollectResult PRINTBILLING(const std::vector<BillReportRow>&, const BillTotals&,
                               const BillRunInfo&) {
  BillCollectResult r;
  return r;
}

void BILLCHANGEREPORT(const std::vector<BillDiffRow>&, const BillRunInfo&) {}
