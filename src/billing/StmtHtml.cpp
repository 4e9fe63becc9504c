// The HTML statement, and what every statement form reads besides the record.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "billing/BillPlan.h"
#include "billing/BillReports.h"
#include "billing/SalesTax.h"
#include "billing/Statement.h"
#include "billing/StmtData.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "statements/HtmlPage.h"

// ---- Reading a record that may be damaged ----------------------------------

namespace stmtread {

// A position past the record's end gets STMTEL's nil. Like any element that is not a number, it
// reads as 0 here, so a short record still prints zeros.
Decimal Num(const Array& stmt, int pos) { return STMTEL(stmt, pos).Number(); }

// A non-list value has a null ArrayPtr, so the static empty array stands in. The reference
// returned stays valid after the call, and loops over it simply run zero times.
const Array& List(const Value& v) {
  static const Array kEmpty;
  const ArrayRef& a = v.ArrayPtr();
  return a ? *a : kEmpty;
}

std::string AddressLine(const Array& stmt, int n) {
  return Item(STMTEL(stmt, stmtel::Address), n).Text();
}

// Any position outside 1..size returns the static nil, whose Number reads 0 and Text reads empty.
// For example, asking item 3 of a two-item charge row gives a count of 0.
const Value& Item(const Value& row, int pos) {
  static const Value kNil;
  const Array& a = List(row);
  return pos >= 1 && static_cast<size_t>(pos) <= a.size() ? a[static_cast<size_t>(pos - 1)] : kNil;
}

// A missing operand carries through as nullopt. An exception from the Decimal addition (a result
// too large) also becomes nullopt, so one oversized figure turns every sum it feeds into stars.
Figure Plus(const Figure& a, const Figure& b) {
  if (!a || !b) return std::nullopt;
  try {
    return *a + *b;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Works like Plus: nullopt on either side, or a failing subtraction, gives nullopt instead of
// throwing.
Figure Minus(const Figure& a, const Figure& b) {
  if (!a || !b) return std::nullopt;
  try {
    return *a - *b;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// STRC gives the thousands-separated form. A missing figure or a formatting exception both print
// 14 stars, whatever the size of the number.
std::string Money(const Figure& f) {
  if (f) try {
      return STRC(*f);
    } catch (const std::exception&) {
    }
  return std::string(14, '*');
}

// Same fallback as Money: 14 stars when the figure is missing or ToFixed throws.
std::string Fixed(const Figure& f, int decimals) {
  if (f) try {
      return f->ToFixed(decimals);
    } catch (const std::exception&) {
    }
  return std::string(14, '*');
}

}  // namespace stmtread

using namespace stmtread;

// ---- The facts ----------------------------------------------------------------

bool STMTCHARGED(const Array& stmt, int payType, bool bankAccountComplete) {
  // A preview is recognised only by its title prefix, as the run captions it. A preview is never
  // said to be charged, even when its total would be collectable.
  if (STMTEL(stmt, stmtel::Title).Text().starts_with("(Preview)")) return false;
  return BILLCOLLECTABLE(Num(stmt, stmtel::Total), payType, bankAccountComplete);
}

// Reads settings and merchant values fresh on each call. A malformed tax setting is the only
// failure caught here, and it falls back to the plain "Tax" label.
StmtFacts STMTFACTS(const Array& stmt, const TBillPlan* plan) {
  StmtFacts f;
  // Transfers[0] is the overall row, so counterparts start at index 1. Loading them all in one
  // cache read lets merchName answer each transfer row without another query.
  if (plan && plan->Transfers.size() > 1) {
    std::vector<std::string> counterparts;
    for (size_t i = 1; i < plan->Transfers.size(); ++i)
      counterparts.push_back(plan->Transfers[i].merchId);
    MERCHCACHELOAD(counterparts);
  }
  const std::string id = STMTEL(stmt, stmtel::MerchID).Text();
  // Each default repeats the StmtFacts default, so a missing setting renders the same as facts
  // built by hand.
  f.companyName = SETTLOAD("Company Name", Value("Company Name")).Text();
  f.billingPhone = SETTLOAD("Billing Phone", Value("(123)456-7890")).Text();
  f.adminEmail = SETTLOAD("Admin Email", Value("Admin Email")).Text();
  // Both addresses come from the one "Statement Address" setting; only their defaults differ, one
  // for the PDF and one for the printed form.
  f.pdfAddress = SETTLOAD("Statement Address", Value("Address, City, Prov, Postal")).Text();
  f.printAddress = SETTLOAD("Statement Address", Value("123 Any Street, Toronto, M1A 1A1")).Text();
  try {
    // The label is decided at the stored charge date, not today, so a statement shown again keeps
    // the GST or HST label that applied when it was charged.
    f.taxLabel = HSTTAG(STMTEL(stmt, stmtel::ChargeDate).DateValue(), id);
  } catch (const std::exception&) {
    // A malformed "Sales Tax Rates" setting refuses the decision; a stored
    // statement shown again keeps a plain label.
    f.taxLabel = "Tax";
  }
  f.dealerName = DEALERNAME(MERCHDEALER(id));
  f.legalName = MERCHVALUE("LegalName", id, Value("")).Text();
  f.authSignor = MERCHVALUE("AuthSignor", id, Value("")).Text();
  f.funding = MERCHISFUNDING(id);
  f.batchFee = MERCHVALUE("BatchFee", id, Value(Decimal())).Number();
  f.fundDepFee = MERCHVALUE("FundDepFee", id, Value(Decimal())).Number();
  f.minMonthly = MERCHMINMONTHLY(id);
  // The account counts as complete only when transit, institution and account are all non-blank
  // after trimming; a field of spaces counts as missing.
  const MerchBankAcct bank = MERCHBANKACCT(id);
  f.charged = STMTCHARGED(stmt, MERCHPAYTYPE(id),
                          !ALLTRIM(bank.transit).empty() && !ALLTRIM(bank.institution).empty() &&
                              !ALLTRIM(bank.account).empty());
  f.logoJpg = PROGRAMPATH("MailLogo.jpg");
  f.logoBmp = PROGRAMPATH("PrintLogo.bmp");
  // MERCHNAME is served by the cache loaded above for transfer counterparts.
  f.merchName = [](const std::string& m) { return MERCHNAME(m); };
  f.workFolder = STMTWORKFOLDER();
  return f;
}

std::string STMTWORKFOLDER() {
  // An empty CPROGRAMFOLDER falls back to PROGRAMPATH of an empty name.
  return CPROGRAMFOLDER.empty() ? PROGRAMPATH("") : CPROGRAMFOLDER;
}

// ---- The page -------------------------------------------------------------------

namespace {

// A blank white row spanning `span` columns, closing each section's table.
void Spacer(THtml& h, int span) {
  h.NewTableRow("white");
  h.Cell("LEFT", false, "", span);
  h.EndTableRow();
}

// A cell of markup around escaped text: open + text + close.
void Wrapped(THtml& h, std::string_view align, bool wrap, int span, std::string_view open,
             std::string_view text, std::string_view close) {
  // Only `text` goes through Qqout, which escapes it. `open` and `close` are written raw, so
  // callers pass only literal tags there.
  h.NewTableCell(align, wrap, span).Raw(open).Qqout(text).Raw(close).EndTableCell();
}

void Bold(THtml& h, std::string_view align, std::string_view text, int span = 0) {
  Wrapped(h, align, false, span, "<B>", text, "</B>");
}

// The close is always "</B>", so markupOpen must open a bold tag; every caller passes "<B>".
void Title(THtml& h, std::string_view markupOpen, std::string_view text, int span) {
  h.NewTableRow("white");
  Wrapped(h, "LEFT", false, span, markupOpen, text, "</B>");
  h.EndTableRow();
}

// Four columns. The merchant's name and address lines run down the left while the summary figures
// share rows on the right.
void Header(THtml& h, const Array& stmt, const StmtFacts& f) {
  h.DefineTable(4, 0, 100, "#000080", "#FFFFFF");
  h.NewTableRow("white");
  Wrapped(h, "RIGHT", false, 2, "<H3>", f.companyName, " Statement</H3>");
  h.EndTableRow();
  h.NewTableRow("white");
  h.Cell("CENTER", false, "", 2);
  h.Cell("RIGHT", false, STMTEL(stmt, stmtel::Title).Text(), 2);
  h.EndTableRow();
  h.NewTableRow("white");
  h.Cell("CENTER", false, "", 2);
  h.Cell("RIGHT", false, "Merchant ID : " + STMTEL(stmt, stmtel::MerchID).Text(), 2);
  h.EndTableRow();
  h.NewTableRow("white");
  Bold(h, "LEFT", AddressLine(stmt, 1));
  h.Cell("CENTER", false, "", 3);
  h.EndTableRow();
  // Fees less what was prepaid, the tax and the total: the three figures add up.
  auto figureRow = [&](int line, const std::string& label, const std::string& value) {
    h.NewTableRow("white");
    Bold(h, "LEFT", AddressLine(stmt, line));
    h.Cell("CENTER", false, "");
    if (!label.empty()) {
      h.Cell("RIGHT", false, label);
      h.Cell("RIGHT", false, value);
    }
    h.EndTableRow();
  };
  // Fees that are too large to subtract print as stars rather than failing the page.
  figureRow(2, "Fees and Charges",
            Fixed(Minus(Num(stmt, stmtel::Fees), Num(stmt, stmtel::PrePaid)), 2));
  figureRow(3, f.taxLabel, Fixed(Num(stmt, stmtel::Tax), 2));
  figureRow(4, "", "");
  figureRow(5, "Statement Total", Fixed(Num(stmt, stmtel::Total), 2));
  const std::string message = STMTEL(stmt, stmtel::Message).Text();
  if (!message.empty()) {
    h.NewTableRow("white");
    Wrapped(h, "CENTER", false, 4, "<H3 style='color:#FF0000'>", message, "</H3>");
    h.EndTableRow();
  }
  if (f.charged) {
    h.NewTableRow("white");
    h.Cell("CENTER", false, "", 2);
    Wrapped(h, "RIGHT", true, 2, "<I>",
            "This amount has been charged to your bank account on " +
                STMTEL(stmt, stmtel::ChargeDate).DateValue().Display(),
            "</I>");
    h.EndTableRow();
  }
  h.NewTableRow("white");
  h.Cell("CENTER", false, "");
  Wrapped(h, "RIGHT", false, 3, "<I>",
          "Your service and support contact is : " + STMTEL(stmt, stmtel::Contact).Text(), "</I>");
  h.EndTableRow();
  h.NewTableRow("white");
  h.Cell("CENTER", false, "", 2);
  Wrapped(h, "RIGHT", true, 2, "<I>", "Billing inquiries : " + f.billingPhone, "</I>");
  h.EndTableRow();
  h.EndTable();
}

// The section is left out when every Deposits item is zero, or when the element is no list and so
// has no items.
void Batches(THtml& h, const Array& stmt, const StmtFacts& f) {
  const Array& dep = List(STMTEL(stmt, stmtel::Deposits));
  bool any = false;
  for (const Value& v : dep) any = any || !v.Number().IsZero();
  if (!any) return;
  // Reads through Item, so a short Deposits list gives 0 at the missing positions.
  auto pos = [&](int p) { return Item(STMTEL(stmt, stmtel::Deposits), p).Number(); };
  h.DefineTable(9, 0, std::nullopt, "#000080", "#FFFFFF");
  Title(h, "<B>", "BATCHES AND DEPOSITS", 9);
  h.NewTableRow("lightsteelblue");
  h.Cell("CENTER", false, "Card Batches", 2);
  // Only funding merchants get the deposit columns, here and in the two rows below.
  if (f.funding) h.Cell("CENTER", false, "Bank Deposits", 2);
  h.EndTableRow();
  h.NewTableRow("lightsteelblue");
  h.Cell("CENTER", false, "Num");
  h.Cell("CENTER", false, "Fees");
  if (f.funding) {
    h.Cell("CENTER", false, "Num");
    h.Cell("CENTER", false, "Fees");
  }
  h.EndTableRow();
  h.NewTableRow("white");
  // Positions 1 and 3 are added for the batch count; for example, 12 and 3 show "15".
  Bold(h, "CENTER", Fixed(Plus(pos(1), pos(3)), 0));
  Bold(h, "CENTER", Fixed(pos(6), 2));
  if (f.funding) {
    Bold(h, "CENTER", Fixed(pos(7), 0));
    Bold(h, "CENTER", Fixed(pos(8), 2));
  }
  h.EndTableRow();
  Spacer(h, 9);
  h.EndTable();
}

// The other charges (zero amounts left out) or the dealer's charges (every
// row, with its count when above 1): rows, their total and a spacer.
void Charges(THtml& h, const Array& rows, std::string_view title, bool dealer) {
  h.DefineTable(13, 0, 100, "#000080", "#FFFFFF");
  Title(h, "<B>", title, 9);
  // Once any addition fails, sum stays nullopt, and TOTAL prints stars.
  Figure sum = Decimal();
  bool blue = true;
  for (const Value& row : rows) {
    const Decimal amount = Item(row, 2).Number();
    // Zero-amount rows are skipped before the colour flips, so the visible rows still alternate,
    // starting with lightsteelblue.
    if (!dealer && amount.IsZero()) continue;
    std::string text = Item(row, 1).Text();
    if (dealer) {
      const Decimal count = Item(row, 3).Number();
      // A count of 3 shows as "description (3)"; counts of 0 or 1 add nothing.
      if (count > Decimal(1)) text += " (" + Fixed(count, 0) + ")";
    }
    h.NewTableRow(blue ? "lightsteelblue" : "white");
    blue = !blue;
    h.Cell("LEFT", false, text, 4);
    h.Cell("RIGHT", false, Fixed(amount, 2));
    h.EndTableRow();
    sum = Plus(sum, amount);
  }
  h.NewTableRow("white");
  h.NewTableCell("RIGHT", false, 4).Raw("<B>TOTAL</B>").EndTableCell();
  Bold(h, "RIGHT", Fixed(sum, 2));
  h.EndTableRow();
  Spacer(h, 9);
  h.EndTable();
}

void Transfers(THtml& h, const TBillPlan& plan, const StmtFacts& f) {
  if (plan.Transfers.size() <= 1) return;
  h.DefineTable(1, 0, std::nullopt, "#000080", "#FFFFFF");
  Title(h, "<B>", "TRANSFERS", 5);
  h.NewTableRow("lightsteelblue");
  h.Cell("LEFT", false, "");
  h.Cell("RIGHT", false, "Outgoing", 2);
  h.Cell("RIGHT", false, "Incoming", 2);
  h.Cell("RIGHT", false, "");
  h.EndTableRow();
  h.NewTableRow("lightsteelblue");
  h.Cell("LEFT", false, "Organization");
  for (const char* c : {"Count", "Value", "Count", "Value", "Total"}) h.Cell("RIGHT", false, c);
  h.EndTableRow();
  auto line = [&](const BillXferRow& r, bool bold, const std::string& name) {
    auto cell = [&](std::string_view align, const std::string& text) {
      if (bold)
        Bold(h, align, text);
      else
        h.Cell(align, false, text);
    };
    h.NewTableRow("white");
    if (bold)
      h.NewTableCell("LEFT", false).Raw("<B>OVERALL</B>").EndTableCell();
    else
      cell("LEFT", name);
    cell("RIGHT", Fixed(r.outCnt, 0));
    cell("RIGHT", Money(Minus(Decimal(), r.outAmt)));
    cell("RIGHT", Fixed(r.inCnt, 0));
    cell("RIGHT", Money(r.inAmt));
    cell("RIGHT", Money(Minus(r.inAmt, r.outAmt)));
    h.EndTableRow();
  };
  for (size_t i = 1; i < plan.Transfers.size(); ++i) {
    const std::string& id = plan.Transfers[i].merchId;
    // Facts built without a name function show the counterpart's ID instead.
    line(plan.Transfers[i], false, f.merchName ? f.merchName(id) : id);
  }
  line(plan.Transfers[0], true, "");
  Spacer(h, 4);
  h.EndTable();
}

// Daily[0] is the totals row and is printed last. The day rows come sorted by date, and each net
// is sales less refunds.
void DailySales(THtml& h, const TBillPlan& plan) {
  if (plan.Daily.size() <= 1) return;
  h.DefineTable(1, 0, std::nullopt, "#000080", "#FFFFFF");
  Title(h, "<B>", "DAILY SALES SUMMARY", 5);
  h.NewTableRow("lightsteelblue");
  h.Cell("LEFT", false, "Date");
  for (const char* c : {"# Sales", "$ Sales", "# Refunds", "$ Refunds", "Net Total"})
    h.Cell("RIGHT", false, c);
  h.EndTableRow();
  auto line = [&](const BillDailyRow& r, bool bold) {
    auto cell = [&](const std::string& text) {
      if (bold)
        Bold(h, "RIGHT", text);
      else
        h.Cell("RIGHT", false, text);
    };
    h.NewTableRow("white");
    if (bold)
      h.NewTableCell("LEFT", false).Raw("<B>TOTAL</B>").EndTableCell();
    else
      h.Cell("LEFT", false, STMTISODAY(r.date));
    cell(Fixed(r.saleCnt, 0));
    cell(Money(r.saleAmt));
    cell(Fixed(r.retCnt, 0));
    cell(Money(r.retAmt));
    cell(Money(Minus(r.saleAmt, r.retAmt)));
    h.EndTableRow();
  };
  for (const BillDailyRow* day : STMTDAILYDAYS(plan)) line(*day, false);
  line(plan.Daily[0], true);
  Spacer(h, 4);
  h.EndTable();
}

}  // namespace

std::string STMTISODAY(const std::string& yyyymmdd) {
  // Only the length is checked: "12345678" becomes "1234-56-78", while a 7- or 9-character text
  // comes back as it is.
  if (yyyymmdd.size() != 8) return yyyymmdd;
  return yyyymmdd.substr(0, 4) + "-" + yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2);
}

// The pointers point into plan.Daily and stay valid only while that vector is left unchanged.
// stable_sort keeps read order between two rows with the same date.
std::vector<const BillDailyRow*> STMTDAILYDAYS(const TBillPlan& plan) {
  std::vector<const BillDailyRow*> days;
  for (size_t i = 1; i < plan.Daily.size(); ++i) days.push_back(&plan.Daily[i]);
  // YYYYMMDD texts sort as their dates.
  std::stable_sort(days.begin(), days.end(),
                   [](const BillDailyRow* a, const BillDailyRow* b) { return a->date < b->date; });
  return days;
}

// The sections appear as header, the plan's own section, batches, other charges, dealer charges,
// transfers and daily sales. The other-charges and dealer sections appear only when their element
// is a non-empty list.
std::string STMTHTMLPAGE(const Array& stmt, TBillPlan* plan, const StmtFacts& f) {
  THtml h;
  h.New(f.companyName + " Statement");
  h.Raw("<FONT FACE=\"Arial\" SIZE=\"2\" COLOR= \"black\">");
  Header(h, stmt, f);
  // The plan writes into the same THtml, between the header table and the batches.
  if (plan) plan->StmtHtml(stmt, h);
  Batches(h, stmt, f);
  const Array& other = List(STMTEL(stmt, stmtel::Other));
  if (!other.empty()) Charges(h, other, "OTHER CREDITS AND CHARGES", false);
  const Array& dealer = List(STMTEL(stmt, stmtel::Dealer));
  if (!dealer.empty()) Charges(h, dealer, "CHARGES FROM " + f.dealerName, true);
  if (plan) {
    Transfers(h, *plan, f);
    DailySales(h, *plan);
  }
  // Closes the FONT opened at the top of the page before the page is closed.
  h.ENDFONT();
  h.CLOSE();
  return h.TakeText();
}

std::string HTMLSTATEMENT(const Array& stmt, TBillPlan* plan, bool) {
  // Facts are read with the plan, so its transfer counterparts are cached before the page names
  // them.
  return STMTHTMLPAGE(stmt, plan, STMTFACTS(stmt, plan));
}
