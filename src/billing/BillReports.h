#pragma once
// The end of a billing run: the run log, the billing report with the
// collection files (bank debit items and the card payment file), and the
// change report of a re-run.
#include <string>
#include <vector>

#include "billing/StmtData.h"
#include "common/Decimal.h"

// The run log: lines added during a run, shown at its end.
void BILLSTATUSREPORT(const std::string& line);
std::string BILLSTATUSTEXT();
void BILLSTATUSCLEAR();

// The billing report (printed, preview) and, for an entire Current run, the
// collection files. Returns what was written.
struct BillCollectResult {
  bool ok = true;
  std::string error;
  std::string eftFileNum;
  std::vector<std::string> files;
  int bankItems = 0;
  int cardEntries = 0;
  Decimal bankTotal, cardTotal;
  std::vector<std::string> skipped;
};
BillCollectResult PRINTBILLING(const std::vector<BillReportRow>& rows, const BillTotals& totals,
                               const BillRunInfo& run);

// The change report of a re-run (printed, preview).
void BILLCHANGEREPORT(const std::vector<BillDiffRow>& diffs, const BillRunInfo& run);
