// The merchant's funding report of a payout: the HTML that goes into the run's
// report file, the settlement row, the settlement transaction and the mail.
#include "funding/FundPayout.h"

#include <string>

#include "common/MiscProc.h"
#include "funding/FundPayoutInternal.h"

using namespace fundpay;

namespace {

// The cells of the report's tables, as HTMLARRTOTABLE writes a row of texts:
// each escaped, an amount of zero left blank.
void Cell(std::string& out, std::string_view text) {
  // Escapes the text into the cell through HTMLESCAPEINTO, so a merchant's reference or a date
  // text cannot open markup of its own.
  out += "<td >";
  HTMLESCAPEINTO(out, text);
  out += "</td>";
}
// Amounts held as integer cents are written through AppendCents; zero leaves the cell empty, so a
// day with sales of 1500 and no refunds shows a blank refunds cell rather than a zero.
void CentsCell(std::string& out, int64_t cents) {
  out += "<td >";
  if (cents != 0) AppendCents(out, cents);
  out += "</td>";
}
// Does for a Decimal what CentsCell does for cents; the total rows and the adjustments use it.
void AmountCell(std::string& out, const Decimal& d) {
  out += "<td >";
  if (!d.IsZero()) out += Amt(d);
  out += "</td>";
}
// Opens a tran-detail table and leaves its tbody open. Every caller must append kTableEnd after
// its rows, or the tables that follow nest inside it.
void TableStart(std::string& out, std::initializer_list<const char*> heads) {
  out += "<table class=\"tran-detail\">\r\n<thead><tr>";
  for (const char* h : heads) {
    out += "<th >";
    out += h;
    out += "</th>";
  }
  out += "</tr></thead>\r\n<tbody>\r\n";
}
const char* const kTableEnd = "</tbody>\r\n</table>\r\n";

}  // namespace

// Builds the report into a fresh string. Callers that write many merchants call AppendHtmlReport
// on a buffer they reuse.
std::string FundMerchSettle::HtmlReport() const {
  std::string h;
  AppendHtmlReport(h);
  return h;
}

// Appends to `h` without clearing it. The merchant id, name and settlement number are escaped; the
// dates are written as Display returns them.
void FundMerchSettle::AppendHtmlReport(std::string& h) const {
  const std::string dep = DepDate.Display();
  h += "<H2>Funding Report ";
  h += dep;
  h += "<BR>";
  HTMLESCAPEINTO(h, MerchID);
  h += ' ';
  HTMLESCAPEINTO(h, NameOf(*this));
  h += "<BR>Settlement Number: ";
  HTMLESCAPEINTO(h, SettNum);
  h += "<BR>";
  h += Deposit > Decimal(0) ? "Bank Deposit Date: " : "Bank Withdrawl Date: ";
  h += dep;
  h += "</H2><BR>\r\n";
  // Writes a label, a right-aligned amount and, only when `extra` is non-empty, a third cell, so
  // most rows have two cells.
  auto row = [&h](const char* label, const std::string& amount, const char* extra = "") {
    h += "<tr><td>";
    h += label;
    h += "</td><td style=\"text-align:right\">";
    h += amount;
    h += "</td>";
    if (*extra) {
      h += "<td>";
      h += extra;
      h += "</td>";
    }
    h += "</tr>\r\n";
  };
  // The first row spans the table, and the stylesheet's first-child rule draws it as the header.
  h += "<table class=\"account-activity\">\r\n<tr><td colspan=\"4\">Account Summary</td></tr>\r\n";
  row("Opening Balance", Amt(OpenBal));
  row("Net Sales and Adjustments", Amt(TotAmt));
  row("Fees Withheld", Amt(-TotFees));
  row("Amount Credited", Amt(TotTotal));
  // The deposit is shown in parentheses because it is taken out of the balance that New Balance
  // reports.
  row(Deposit >= Decimal(0) ? "Bank Deposit" : "Bank Withdrawl", "(" + Amt(Deposit) + ")");
  const Decimal close = CloseBal();
  row("New Balance", Amt(close), close > Decimal(0) ? "Reserve" : "");
  h += "</table>\r\n";

  if (!Daily.empty()) {
    h += "<BR><H3>Daily Sales</H3>\r\n";
    TableStart(h, {"Date", "Sales", "Refunds", "Transfers", "Total", "Withheld"});
    for (const FundDaily& d : Daily) {
      h += "<tr>";
      Cell(h, d.day.Display());
      CentsCell(h, d.sales);
      CentsCell(h, d.refunds);
      CentsCell(h, d.transfers);
      // The day's total is the sum of its three cents columns; for example, 1000 in sales and -200
      // in refunds give 800.
      CentsCell(h, d.sales + d.refunds + d.transfers);
      CentsCell(h, d.fees);
      h += "</tr>\r\n";
    }
    // The Total row prints the settlement's Decimal totals; it is not summed from the daily rows
    // above it.
    h += "<tr><td >Total</td>";
    AmountCell(h, TotSales);
    AmountCell(h, TotRefunds);
    AmountCell(h, TotTransfers);
    AmountCell(h, TotSales + TotRefunds + TotTransfers);
    AmountCell(h, TotFees);
    h += "</tr>\r\n";
    h += kTableEnd;
  }
  if (!Others.empty()) {
    h += "<H3>Adjustments</H3>\r\n";
    TableStart(h, {"Date", "Type", "Amount", "Withheld", "Description"});
    for (const FundOther& o : Others) {
      h += "<tr>";
      Cell(h, o.day);
      Cell(h, o.type);
      AmountCell(h, o.amount);
      AmountCell(h, o.fees);
      Cell(h, o.reference);
      h += "</tr>\r\n";
    }
    h += kTableEnd;
  }
}

// FPDEPOSITMAILBODY appends this after the report, so the mailed report carries the styles its
// account-activity and tran-detail tables use.
std::string FPGETSTYLESHEET() {
  return "<style>\r\n"
         ".funding-report { display: flex; flex-direction: column; align-items: center; }\r\n"
         ".account-activity { width: fit-content; box-shadow: 5px 5px 5px #888888; "
         "border: 1px solid #004158; border-collapse: collapse; font-family: sans-serif; "
         "font-size: 14px; }\r\n"
         ".account-activity td { vertical-align: middle; background-color: white; "
         "text-align: left; padding: 8px; color: black; }\r\n"
         ".account-activity tr:first-child td { background-color: #004158; text-align: center; "
         "font-weight: bold; color: white; }\r\n"
         ".tran-detail { width: fit-content; box-shadow: 3px 3px 3px #888888; "
         "border: 1px solid #004158; border-collapse: collapse; margin: 20px 0 0 0; "
         "font-family: sans-serif; font-size: 12px; }\r\n"
         ".tran-detail th, .tran-detail td { padding: 6px 12px; text-align: left; border: none; "
         "}\r\n"
         ".tran-detail th { background-color: #004158; color: white; text-align: center; "
         "text-transform: uppercase; }\r\n"
         ".tran-detail tbody tr:nth-child(even) { background-color: #f8f8f8; }\r\n"
         ".tran-detail tbody tr:last-of-type { border-bottom: 1px solid #004158; }\r\n"
         ".tran-detail tbody tr:hover { background-color: #d1d1d1; cursor: pointer; }\r\n"
         "</style>";
}
