// The printed summary of a payout run, with its funding report file, the run's
// record and its bank files.
#include "funding/FundPayout.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/DataUtils.h"
#include "data/SQLFunc.h"
#include "funding/FundPayoutInternal.h"
#include "merchants/MerchFunc.h"
#include "shell/ActivityLog.h"
#include "shell/Holidays.h"
#include "shell/Settings.h"

using namespace fundpay;

namespace {

// "December 14, 2026".
std::string LongDate(const Date& d) {
  return MONTHNAME(d) + " " + std::to_string(d.Day()) + ", " + std::to_string(d.Year());
}

// Right edges of the six number columns of the summary.
constexpr double kNumCols[6] = {104, 123, 142, 161, 180, 198};
constexpr double kPageEnd = 260;
constexpr double kLine = 4.5;

void PrintNumbers(Printer& p, double row, const Decimal (&v)[6], const bool (&blankZero)[6],
                  const std::string& font) {
  for (int c = 0; c < 6; ++c) {
    if (blankZero[c] && v[c].IsZero()) continue;
    p.Text(row, kNumCols[c], Amt(v[c]), font, PrintAlign::Right);
  }
}

}  // namespace

void FUNDPRINTSETUP(Printer& p) {
  PRINTPAGESETUP(p);
}

namespace {

// The funding account of the settlement at `i`: as the run read it, else
// looked up.
EftAccount AccountFor(const FundMerchSettle& s, size_t i, const std::vector<EftAccount>* accounts) {
  if (accounts && i < accounts->size()) return (*accounts)[i];
  const MerchBankAcct a = MERCHFUNDINGACCT(s.MerchID);
  return EftAccount{a.transit, a.institution, a.account};
}

// The summary's page: the row being printed and the turn of the page.
struct SummaryPage {
  Printer& p;
  double row = 35;
  void Next(double step = kLine) {
    row += step;
    if (row > kPageEnd) {
      p.EndPage();
      p.StartPage();
      row = 15;
    }
  }
};

// The summary's printer, its document started; nullptr (the operator told)
// when there is none.
std::unique_ptr<Printer> StartPrinter(const std::string& settNum) {
  std::unique_ptr<Printer> printer = NEWPRINTER();
  if (printer && printer->SelectPrinter("DEFAULT")) {
    printer->SetPreview(true);
    FUNDPRINTSETUP(*printer);
    if (!printer->StartDoc("Funding Payout Summary " + settNum)) printer.reset();
  } else {
    printer.reset();
  }
  if (!printer) Stop("Start Print Job", "Print system error");
  return printer;
}

// The title, the settlement line and the column heads.
void PrintHead(SummaryPage& page, const std::string& settLine) {
  Printer& p = page.p;
  p.Text(10, 108, "FUNDING PAYOUT SUMMARY", "TitleFont", PrintAlign::Center);
  p.Text(17, 108, settLine, "ItalFont", PrintAlign::Center);
  const char* const heads[2][6] = {
      {"Opening", "Gross", "Fees", "Net", "Bank", ""},
      {"Balance", "+ Sales", "- Withheld", "Sales", "Dep/Wdrl", "Reserve"}};
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < 6; ++c)
      if (*heads[l][c]) p.Text(24 + l * 4, kNumCols[c], heads[l][c], "BoldFont", PrintAlign::Right);
  }
  p.Line(33, 8, 33, 208);
}

// What the merchants' lines add up to and what became of each settlement.
struct SummaryLines {
  Decimal totals[6];
  int deposits = 0;
  std::vector<Fate> fates;
  std::vector<size_t> ledgerOnly, garlin;  // indexes into the list
};

// Where a settlement goes: a bank item, the ledger alone, or refused (the
// operator told); printed at the end of its line.
void Route(SummaryPage& page, const FundMerchSettle& s, size_t i,
           const std::vector<EftAccount>* accounts, SummaryLines& out) {
  Fate& f = out.fates[i];
  if (s.Deposit.IsZero()) {
    f.state = 'N';
  } else if (s.PayType == EFTPAYTYPE_EFT || s.PayType == EFTPAYTYPE_ACH) {
    if (AddEftItem(s.MerchID, NameOf(s), AccountFor(s, i, accounts), s.Deposit, s.PayType)) {
      f.state = 'F';
      f.item = int(FPEFTITEMS().size()) - 1;
      page.p.Text(page.row, 200, "EFT", "SmallFont");
    } else {
      f.state = 'R';
      Stop("Funding Payout", "Incomplete banking info for " + s.MerchID);
    }
  } else if (s.PayType == 7) {
    f.state = 'L';
    out.ledgerOnly.push_back(i);
    page.p.Text(page.row, 200, "Ledger", "SmallFont");
  } else {
    f.state = 'R';
    Stop("Funding Payout", "Invalid PayType for  " + s.MerchID);
  }
  if (!s.Deposit.IsZero() && !s.GarLinID.empty()) out.garlin.push_back(i);
}

// A line per merchant with activity, its part of the report written as it
// is made (the report grows with every merchant); with `writeEft` each is
// routed to the bank files.
SummaryLines PrintMerchants(SummaryPage& page, std::vector<FundMerchSettle>& list, bool writeEft,
                            const std::vector<EftAccount>* accounts, std::ofstream& html) {
  SummaryLines out;
  out.fates.resize(list.size());
  if (writeEft) {
    // Room for every bank item at once, not grown by copies.
    size_t items = 0;
    for (const FundMerchSettle& s : list)
      items += !s.NoActivity() && !s.Deposit.IsZero() &&
               (s.PayType == EFTPAYTYPE_EFT || s.PayType == EFTPAYTYPE_ACH);
    Eft().items.reserve(Eft().items.size() + items);
  }
  std::string piece;
  for (size_t i = 0; i < list.size(); ++i) {
    FundMerchSettle& s = list[i];
    if (s.NoActivity()) continue;
    // The fees column shows the amount withheld negated on every line as in
    // its total, so the column adds up to the total printed under it.
    const Decimal v[6] = {s.OpenBal, s.TotAmt, -s.TotFees, s.TotTotal, s.Deposit, s.CloseBal()};
    const bool blank[6] = {false, false, true, false, true, true};
    page.p.Text(page.row, 8, s.MerchID, "RegFont");
    page.p.Text(page.row, 26, UTF8LEFT(NameOf(s), 30), "RegFont");
    PrintNumbers(page.p, page.row, v, blank, "RegFont");
    for (int c = 0; c < 6; ++c) out.totals[c] += v[c];
    if (!s.Deposit.IsZero()) ++out.deposits;
    if (writeEft) Route(page, s, i, accounts, out);
    // The merchant's part of the report, made in the buffer of the one before.
    piece.assign("<HR>");
    s.AppendHtmlReport(piece);
    piece += "<BR>";
    html.write(piece.data(), std::streamsize(piece.size()));
    page.Next();
  }
  return out;
}

void PrintTotals(SummaryPage& page, size_t merchants, const SummaryLines& lines) {
  page.Next(2);
  page.p.Line(page.row - 1, 8, page.row - 1, 208);
  page.p.Text(page.row, 8,
              std::to_string(merchants) + " merchants, " + std::to_string(lines.deposits) +
                  " EFT entries, Overall Totals",
              "BoldFont");
  const bool noBlank[6] = {false, false, false, false, false, false};
  page.Next();
  PrintNumbers(page.p, page.row, lines.totals, noBlank, "BoldFont");
}

// The run's record, then the bank files, then their outcome in the record.
// False (the operator told) when the record could not be written or updated.
bool WriteBankFiles(const std::string& settNum, const ::Date& runDate, const ::Date& bankDate,
                    const std::vector<FundMerchSettle>& list, const SummaryLines& lines,
                    std::string& fileNum, FundEftWritten& written) {
  std::string error;
  const bool anyItems = !FPEFTITEMS().empty();
  if (anyItems) {
    fileNum = NEXTUNIQUE("EFT File Number", 4);
    if (fileNum.empty()) error = "No EFT file number could be drawn: " + OSERVER->Error();
  }
  // The record goes to the server before any bank file exists, so a run
  // that stops from here on can be finished without paying anyone twice.
  if (error.empty() && !WriteRunRecord(settNum, runDate, bankDate, fileNum, list, lines.fates,
                                       FPADDTOEFTDATE(), error)) {
    error = "The payout record could not be written:" + std::string(kCRLF) + error;
  }
  if (!error.empty()) {
    Stop("Funding Payout", error + kCRLF + kCRLF + "No bank file was written.");
    return false;
  }
  if (anyItems) written = FPADDTOEFTWRITE(fileNum);
  std::vector<std::string_view> merchIds;
  merchIds.reserve(list.size());
  for (const FundMerchSettle& s : list) merchIds.push_back(s.MerchID);
  if (!WriteRunOutcome(settNum, merchIds, lines.fates, written.dispatch,
                       FileListOf(written.dispatch), error)) {
    Stop("Funding Payout",
         "The bank files are written but the payout record could not be updated:" +
             std::string(kCRLF) + error + kCRLF + kCRLF +
             "Use \"Restart Failed Posting\" to finish this run.");
    return false;
  }
  return true;
}

// The merchants the bank files refused, and the dispatch's errors in the log.
void ReportRefused(const std::vector<FundMerchSettle>& list, const SummaryLines& lines,
                   const FundEftWritten& written) {
  std::vector<std::string> refused;
  for (size_t i = 0; i < list.size() && !written.dispatch.items.empty(); ++i) {
    const Fate& f = lines.fates[i];
    if (f.item < 0) continue;
    const EftItemOutcome& o = written.dispatch.items[size_t(f.item)];
    if (o.fate == EftFate::Rejected) refused.push_back(list[i].MerchID + ": " + o.reason.str());
  }
  if (!refused.empty()) {
    std::string text = "These merchants are in no bank file and will not be posted:";
    for (size_t k = 0; k < refused.size() && k < 30; ++k) text += kCRLF + refused[k];
    if (refused.size() > 30)
      text += std::string(kCRLF) + "... and " + std::to_string(refused.size() - 30) + " more";
    Stop("Funding Payout", text);
  }
  for (const std::string& e : written.dispatch.errors)
    ACTIVITYLOGPOST("EFT file error: " + e, "ERROR");
}

// The bank files' lines under the totals, and the ledger-only merchants.
void PrintBankFiles(SummaryPage& page, const std::vector<FundMerchSettle>& list,
                    const SummaryLines& lines, const FundEftWritten& written) {
  Printer& p = page.p;
  page.Next(2 * kLine);
  const FundEftSummary& cr = written.credits;
  const FundEftSummary& db = written.debits;
  if (cr.count > 0) {
    p.Text(page.row, 8, "EFT Push File : " + cr.name, "RegFont");
    p.Text(page.row, 70, "Date:" + cr.valueDate.Display(), "RegFont");
    p.Text(page.row, 123, std::to_string(cr.count) + " deposits", "RegFont", PrintAlign::Right);
    p.Text(page.row, 161, Amt(cr.total) + " DB", "RegFont", PrintAlign::Right);
    page.Next();
  }
  if (db.count > 0) {
    p.Text(page.row, 8, "EFT Pull File : " + db.name, "RegFont");
    p.Text(page.row, 70, "Date:" + db.valueDate.Display(), "RegFont");
    p.Text(page.row, 123, std::to_string(db.count) + " withdrawls", "RegFont", PrintAlign::Right);
    p.Text(page.row, 161, Amt(db.total.Abs()) + " CR", "RegFont", PrintAlign::Right);
    page.Next();
  }
  for (const EftFileOut& f : written.dispatch.files) {
    if (!f.file.written) continue;
    p.Text(page.row, 12, EFTBANKNAME(f.bank) + ": " + ShownPath(f.file.path), "SmallFont");
    page.Next();
  }
  for (size_t i : lines.ledgerOnly) {
    p.Text(page.row, 8, NameOf(list[i]) + " Ledger", "RegFont");
    p.Text(page.row, kNumCols[4], Amt(-list[i].Deposit), "RegFont", PrintAlign::Right);
    page.Next();
  }
}

// The Garrowline merchants' deposits, on a page of their own.
void PrintGarrowline(SummaryPage& page, const std::vector<FundMerchSettle>& list,
                     const std::vector<size_t>& garlin, const std::string& settLine) {
  Printer& p = page.p;
  p.EndPage();
  p.StartPage();
  p.Text(10, 108, "Garrowline Funding DEPOSIT SUMMARY", "TitleFont", PrintAlign::Center);
  p.Text(17, 108, settLine, "ItalFont", PrintAlign::Center);
  page.row = 27;
  Decimal sum;
  for (size_t i : garlin) {
    const FundMerchSettle& s = list[i];
    p.Text(page.row, 8, s.MerchID, "RegFont");
    p.Text(page.row, 28, s.GarLinID, "RegFont");
    p.Text(page.row, 48, UTF8LEFT(NameOf(s), 34), "RegFont");
    p.Text(page.row, 150, STRC(s.Deposit), "RegFont", PrintAlign::Right);
    p.Text(page.row, 156, s.PayType == EFTPAYTYPE_EFT ? "Bank on File" : "Ledger Only", "RegFont");
    sum += s.Deposit;
    page.Next();
  }
  page.Next();
  p.Text(page.row, 8, "Total Garrowline", "BoldFont");
  p.Text(page.row, 150, STRC(sum), "BoldFont", PrintAlign::Right);
}

}  // namespace

std::string FUNDPAYSUMMARY(std::vector<FundMerchSettle>& list, const ::Date& runDate, bool writeEft,
                           const std::string& settNum, std::vector<EftAccount>* accounts) {
  std::unique_ptr<Printer> printer = StartPrinter(settNum);
  if (!printer) return "0000";
  HolidayScope holidays;
  const ::Date bankDate =
      writeEft ? FPADDTOEFTSTART(settNum, runDate,
                                 Eft().description == settNum ? Eft().bankDate : ::Date())
               : FPADDTOEFTDATE();
  const std::string settLine = "Settlement Num: " + settNum + " - " + LongDate(runDate);

  // The merchants' lines and the report.
  const std::string repPath = PROGRAMPATH("FundingRep_" + settNum + ".html");
  std::ofstream html(repPath, std::ios::binary | std::ios::trunc);
  html << "<HTML><H3>" << settLine << "</H3><BR>";
  SummaryPage page{*printer};
  PrintHead(page, settLine);
  const SummaryLines lines = PrintMerchants(page, list, writeEft, accounts, html);
  // The accounts are in the bank items now.
  if (accounts) std::vector<EftAccount>().swap(*accounts);
  html << "</HTML>";
  html.close();
  if (!html)
    Stop("Funding Payout",
         "The funding report could not be written:" + std::string(kCRLF) + ShownPath(repPath));
  PrintTotals(page, list.size(), lines);

  // The record and the bank files.
  std::string fileNum;
  if (writeEft) {
    FundEftWritten written;
    if (!WriteBankFiles(settNum, runDate, bankDate, list, lines, fileNum, written)) {
      printer->EndDoc();
      return "0000";
    }
    ReportRefused(list, lines, written);
    PrintBankFiles(page, list, lines, written);
  }
  if (!lines.garlin.empty()) PrintGarrowline(page, list, lines.garlin, settLine);
  if (!printer->EndDoc())
    Stop("Funding Payout",
         "The payout summary could not be printed:" + std::string(kCRLF) + printer->ErrorText());
  return fileNum;
}
