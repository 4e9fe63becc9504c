#pragma once
// The end of a billing run: the run log, the billing report with the
// collection files (bank debit items and the card payment file), and the
// change report of a re-run.
#include <string>
#include <vector>

#include "billing/StmtData.h"
#include "common/Decimal.h"

// The run log: lines added during a run, shown at its end. Without a line
// it hands the log out and empties it.
void BILLSTATUSREPORT(const std::string& line);
std::string BILLSTATUSREPORT();
void BILLSTATUSCLEAR();
// The log's length now; the lines logged since such a mark, taken out of the
// log; lines taken out put back at the log's end. A run holds a merchant's
// lines back this way until its statement is stored with its chunk.
size_t BILLSTATUSMARK();
std::string BILLSTATUSCUT(size_t mark);
void BILLSTATUSAPPEND(const std::string& lines);

// Whether the billing report collects a statement total: above 1.00, of a
// pay type some file or invoice collects (1 to 7), and for bank payers (EFT
// and ACH) only with all three bank fields filled. A statement says "This
// amount has been charged" exactly then (STMTCHARGED).
bool BILLCOLLECTABLE(const Decimal& total, int payType, bool bankAccountComplete);

// The billing report (printed, preview) and, for an entire run that stores
// its statements, the collection files: bank debit items (pay types 1 and 2)
// through the bank-file dispatch and the card payment file
// "EFTFiles/CreditCard/CC_nnnn.pmt" (pay types 3-6), under the next "EFT File
// Number". A merchant is collected once per period: only merchants without a
// record in BillCollect are collected (a re-run of an earlier month asks
// first); a preview or a run that stores nothing writes no file and draws no
// number. The merchants are recorded before the files are written and the
// records completed once every file is whole; a failed write removes the
// files and the records. One workstation collects at a time. Returns what was
// written; `skipped` names merchants left uncollected and why.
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
