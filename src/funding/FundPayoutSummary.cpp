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

}  // namespace

std::string FUNDPAYSUMMARY(std::vector<FundMerchSettle>& list, const ::Date& runDate, bool writeEft,
                           const std::string& settNum, std::vector<EftAccount>* accounts) {
  std::unique_ptr<Printer> printer = NEWPRINTER();
  if (printer && printer->SelectPrinter("DEFAULT")) {
    printer->SetPreview(true);
    FUNDPRINTSETUP(*printer);
    if (!printer->StartDoc("Funding Payout Summary " + settNum)) printer.reset();
  } else {
    printer.reset();
  }
  if (!printer) {
    Stop("Start Print Job", "Print system error");
    return "0000";
  }
  Printer& p = *printer;
  HolidayScope holidays;
  const ::Date bankDate =
      writeEft ? FPADDTOEFTSTART(settNum, runDate,
                                 Eft().description == settNum ? Eft().bankDate : ::Date())
               : FPADDTOEFTDATE();
  const std::string settLine = "Settlement Num: " + settNum + " - " + LongDate(runDate);

  // The report is written as it is made: it grows with every merchant.
  const std::string repPath = PROGRAMPATH("FundingRep_" + settNum + ".html");
  std::ofstream html(repPath, std::ios::binary | std::ios::trunc);
  html << "<HTML><H3>" << settLine << "</H3><BR>";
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
  double row = 35;
  auto nextLine = [&](double step = kLine) {
    row += step;
    if (row > kPageEnd) {
      p.EndPage();
      p.StartPage();
      row = 15;
    }
  };

  Decimal totals[6];
  int deposits = 0;
  std::string piece;
  std::vector<Fate> fates(list.size());
  if (writeEft) {
    // Room for every bank item at once, not grown by copies.
    size_t items = 0;
    for (const FundMerchSettle& s : list)
      items += !s.NoActivity() && !s.Deposit.IsZero() &&
               (s.PayType == EFTPAYTYPE_EFT || s.PayType == EFTPAYTYPE_ACH);
    Eft().items.reserve(Eft().items.size() + items);
  }
  std::vector<size_t> ledgerOnly, garlin;
  std::vector<std::string> refusedLines;
  for (size_t i = 0; i < list.size(); ++i) {
    FundMerchSettle& s = list[i];
    if (s.NoActivity()) continue;
    // The fees column shows the amount withheld negated on every line as in
    // its total, so the column adds up to the total printed under it.
    const Decimal v[6] = {s.OpenBal, s.TotAmt, -s.TotFees, s.TotTotal, s.Deposit, s.CloseBal()};
    const bool blank[6] = {false, false, true, false, true, true};
    p.Text(row, 8, s.MerchID, "RegFont");
    p.Text(row, 26, UTF8LEFT(NameOf(s), 30), "RegFont");
    PrintNumbers(p, row, v, blank, "RegFont");
    for (int c = 0; c < 6; ++c) totals[c] += v[c];
    if (!s.Deposit.IsZero()) ++deposits;
    if (writeEft) {
      Fate& f = fates[i];
      if (s.Deposit.IsZero()) {
        f.state = 'N';
      } else if (s.PayType == EFTPAYTYPE_EFT || s.PayType == EFTPAYTYPE_ACH) {
        if (AddEftItem(s.MerchID, NameOf(s), AccountFor(s, i, accounts), s.Deposit, s.PayType)) {
          f.state = 'F';
          f.item = int(FPEFTITEMS().size()) - 1;
          p.Text(row, 200, "EFT", "SmallFont");
        } else {
          f.state = 'R';
          Stop("Funding Payout", "Incomplete banking info for " + s.MerchID);
        }
      } else if (s.PayType == 7) {
        f.state = 'L';
        ledgerOnly.push_back(i);
        p.Text(row, 200, "Ledger", "SmallFont");
      } else {
        f.state = 'R';
        Stop("Funding Payout", "Invalid PayType for  " + s.MerchID);
      }
      if (!s.Deposit.IsZero() && !s.GarLinID.empty()) garlin.push_back(i);
    }
    // The merchant's part of the report, made in the buffer of the one before.
    piece.assign("<HR>");
    s.AppendHtmlReport(piece);
    piece += "<BR>";
    html.write(piece.data(), std::streamsize(piece.size()));
    nextLine();
  }
  // The accounts are in the bank items now.
  if (accounts) std::vector<EftAccount>().swap(*accounts);
  html << "</HTML>";
  html.close();
  if (!html)
    Stop("Funding Payout",
         "The funding report could not be written:" + std::string(kCRLF) + ShownPath(repPath));

  nextLine(2);
  p.Line(row - 1, 8, row - 1, 208);
  p.Text(row, 8,
         std::to_string(list.size()) + " merchants, " + std::to_string(deposits) +
             " EFT entries, Overall Totals",
         "BoldFont");
  const bool noBlank[6] = {false, false, false, false, false, false};
  nextLine();
  PrintNumbers(p, row, totals, noBlank, "BoldFont");

  std::string fileNum;
  if (writeEft) {
    std::string error;
    const bool anyItems = !FPEFTITEMS().empty();
    if (anyItems) {
      fileNum = NEXTUNIQUE("EFT File Number", 4);
      if (fileNum.empty()) error = "No EFT file number could be drawn: " + OSERVER->Error();
    }
    // The record goes to the server before any bank file exists, so a run
    // that stops from here on can be finished without paying anyone twice.
    if (error.empty() && !WriteRunRecord(settNum, runDate, bankDate, fileNum, list, fates,
                                         FPADDTOEFTDATE(), error)) {
      error = "The payout record could not be written:" + std::string(kCRLF) + error;
    }
    if (!error.empty()) {
      Stop("Funding Payout", error + kCRLF + kCRLF + "No bank file was written.");
      p.EndDoc();
      return "0000";
    }
    FundEftWritten written;
    if (anyItems) {
      written = FPADDTOEFTWRITE(fileNum);
      for (size_t i = 0; i < list.size(); ++i) {
        const Fate& f = fates[i];
        if (f.item < 0) continue;
        const EftItemOutcome& o = written.dispatch.items[size_t(f.item)];
        if (o.fate == EftFate::Rejected)
          refusedLines.push_back(list[i].MerchID + ": " + o.reason.str());
      }
    }
    std::vector<std::string_view> merchIds;
    merchIds.reserve(list.size());
    for (const FundMerchSettle& s : list) merchIds.push_back(s.MerchID);
    if (!WriteRunOutcome(settNum, merchIds, fates, written.dispatch, FileListOf(written.dispatch),
                         error)) {
      Stop("Funding Payout",
           "The bank files are written but the payout record could not be updated:" +
               std::string(kCRLF) + error + kCRLF + kCRLF +
               "Use \"Restart Failed Posting\" to finish this run.");
      p.EndDoc();
      return "0000";
    }
    if (!refusedLines.empty()) {
      std::string text = "These merchants are in no bank file and will not be posted:";
      for (size_t k = 0; k < refusedLines.size() && k < 30; ++k) text += kCRLF + refusedLines[k];
      if (refusedLines.size() > 30)
        text +=
            std::string(kCRLF) + "... and " + std::to_string(refusedLines.size() - 30) + " more";
      Stop("Funding Payout", text);
    }
    for (const std::string& e : written.dispatch.errors)
      ACTIVITYLOGPOST("EFT file error: " + e, "ERROR");

    nextLine(2 * kLine);
    const FundEftSummary& cr = written.credits;
    const FundEftSummary& db = written.debits;
    if (cr.count > 0) {
      p.Text(row, 8, "EFT Push File : " + cr.name, "RegFont");
      p.Text(row, 70, "Date:" + cr.valueDate.Display(), "RegFont");
      p.Text(row, 123, std::to_string(cr.count) + " deposits", "RegFont", PrintAlign::Right);
      p.Text(row, 161, Amt(cr.total) + " DB", "RegFont", PrintAlign::Right);
      nextLine();
    }
    if (db.count > 0) {
      p.Text(row, 8, "EFT Pull File : " + db.name, "RegFont");
      p.Text(row, 70, "Date:" + db.valueDate.Display(), "RegFont");
      p.Text(row, 123, std::to_string(db.count) + " withdrawls", "RegFont", PrintAlign::Right);
      p.Text(row, 161, Amt(db.total.Abs()) + " CR", "RegFont", PrintAlign::Right);
      nextLine();
    }
    for (const EftFileOut& f : written.dispatch.files) {
      if (!f.file.written) continue;
      p.Text(row, 12, EFTBANKNAME(f.bank) + ": " + ShownPath(f.file.path), "SmallFont");
      nextLine();
    }
    for (size_t i : ledgerOnly) {
      p.Text(row, 8, NameOf(list[i]) + " Ledger", "RegFont");
      p.Text(row, kNumCols[4], Amt(-list[i].Deposit), "RegFont", PrintAlign::Right);
      nextLine();
    }
  }

  if (!garlin.empty()) {
    p.EndPage();
    p.StartPage();
    p.Text(10, 108, "Garrowline Funding DEPOSIT SUMMARY", "TitleFont", PrintAlign::Center);
    p.Text(17, 108, settLine, "ItalFont", PrintAlign::Center);
    row = 27;
    Decimal sum;
    for (size_t i : garlin) {
      const FundMerchSettle& s = list[i];
      p.Text(row, 8, s.MerchID, "RegFont");
      p.Text(row, 28, s.GarLinID, "RegFont");
      p.Text(row, 48, UTF8LEFT(NameOf(s), 34), "RegFont");
      p.Text(row, 150, STRC(s.Deposit), "RegFont", PrintAlign::Right);
      p.Text(row, 156, s.PayType == EFTPAYTYPE_EFT ? "Bank on File" : "Ledger Only", "RegFont");
      sum += s.Deposit;
      nextLine();
    }
    nextLine();
    p.Text(row, 8, "Total Garrowline", "BoldFont");
    p.Text(row, 150, STRC(sum), "BoldFont", PrintAlign::Right);
  }
  if (!p.EndDoc())
    Stop("Funding Payout",
         "The payout summary could not be printed:" + std::string(kCRLF) + p.ErrorText());
  return fileNum;
}
