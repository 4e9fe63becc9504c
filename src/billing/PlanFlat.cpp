/*
 * Rates a month for the FLATRATE plans. The fees are a discount percent and a per-item fee on
 * sales and on refunds, a fee per authorization beyond the sales, and business-card, foreign-card
 * and assessment uplifts as the plan's flags choose. Setup clears the figures and reads the rates,
 * and PostTran is called for each transaction. FinishMonthly rounds each fee to the cent and adds
 * the total to the base class's Fees, and the two statement methods then show those figures.
 * CalcTxnFee applies the same rates to a single amount, unrounded.
 */
#include "billing/PlanFlat.h"

#include "acquirers/ICCodeCls.h"
#include "billing/PlanSections.h"
#include "common/MiscProc.h"

namespace {

const Decimal kHundred = Decimal(100);

std::string Bold(const std::string& text) {
  return "<B>" + HtmlEscape(text) + "</B>";
}

}  // namespace

// These are percents, divided by 100 where used, so 2000.00 of business-card sales at 0.50 gives
// 10.00.
const Decimal BillPlanFlatRate::kCorpPercent = Decimal::FromParts(50, 2);
const Decimal BillPlanFlatRate::kForPercent = Decimal(1);
const Decimal BillPlanFlatRate::kAsmtPercent = Decimal::FromParts(15, 2);

void BillPlanFlatRate::Setup() {
  MerchFee = Figures{};
  AuthCnt = Decimal();
  CRDisc = MerchNumber("CRDisc");
  CRTxRate = MerchNumber("CRTxRate");
  CRRefDisc = MerchNumber("CRRefDisc");
  CRRefFee = MerchNumber("CRRefFee");
  ExtraAuthFee = MerchNumber("ExtraAuth");
}

// Authorizations are counted whether or not they were approved. Only approved, unvoided sales and
// refunds reach the fee figures. Cardholder fees on refunds are taken off UserFee, which can
// therefore go below zero.
void BillPlanFlatRate::PostTran(const BillTran& t) {
  if (!PlanTakes(t)) return;
  const uint64_t type = BillTypeKey(t.TranType());
  if (type == BillTypeKey("PREA") || type == BillTypeKey("REVL") || type == BillTypeKey("AUTH")) {
    AuthCnt += 1;
    return;
  }
  // A new sale also counts as an authorization; a completion does not.
  const bool sale = type == BillTypeKey("PURC") || type == BillTypeKey("SALE");
  // New sales count here whether approved or not. FinishMonthly takes the approved sale count off
  // AuthCnt, so for example 10 AUTH, 40 approved SALE and 8 approved PRCO give 50 - 48 = 2 extra
  // authorizations.
  if (sale) AuthCnt += 1;
  const bool good = t.Approved() && !t.Voided();
  if (!good) return;
  if (BillTypeIsSale(type)) {
    const Decimal bill = t.BillAmount();
    MerchFee.SaleCnt += 1;
    MerchFee.SaleAmt += bill;
    MerchFee.UserFee += t.UserFee();
    if (Consumer() || Domestic()) {
      if (auto ic = TranICCode(t)) {
        if (Consumer() && ic->IsBusiness()) MerchFee.CorpAmt += bill;
        if (Domestic() && ic->IsForeign()) MerchFee.ForAmt += bill;
      }
    }
  } else if (t.IsRefund()) {
    MerchFee.RefundCnt += 1;
    MerchFee.RefundAmt += t.BillAmount();
    MerchFee.UserFee -= t.UserFee();
  }
}

void BillPlanFlatRate::FinishMonthly() {
  Figures& f = MerchFee;
  // For example, 333 sales at CRTxRate 10 give 33.30, and 1234.56 of sales at CRDisc 1.75 gives
  // 21.6048, rounded to 21.60.
  f.TranFee = (f.SaleCnt * CRTxRate / kHundred).Round(2);
  f.DiscFee = (f.SaleAmt * CRDisc / kHundred).Round(2);
  f.RefundTran = (f.RefundCnt * CRRefFee / kHundred).Round(2);
  f.RefundDisc = (f.RefundAmt * CRRefDisc / kHundred).Round(2);
  // Completions whose pre-authorisation fell in an earlier month, and forced
  // posts, make this negative; the plan credits them (its worked figures do).
  f.ExtraAuth = AuthCnt - f.SaleCnt;
  f.AuthFee = (f.ExtraAuth * ExtraAuthFee / kHundred).Round(2);
  f.CorpFee = (f.CorpAmt * kCorpPercent / kHundred).Round(2);
  f.ForFee = (f.ForAmt * kForPercent / kHundred).Round(2);
  // The assessment is charged on every sale amount, not only on business or foreign cards.
  f.AsmtFee = Assessment() ? (f.SaleAmt * kAsmtPercent / kHundred).Round(2) : Decimal();
  // Every line is rounded first, so the section adds up to its total.
  f.FeeTotal = f.TranFee + f.DiscFee + f.RefundTran + f.RefundDisc + f.AuthFee + f.CorpFee +
               f.ForFee + f.AsmtFee;
  Fees += f.FeeTotal;
  UserFee += f.UserFee;
  AddSummary("CARD PROCESSING", f.FeeTotal);
}

Decimal BillPlanFlatRate::CalcTxnFee(const Decimal& amount, const std::string& icCode) {
  Decimal fee = CRTxRate / kHundred + amount * CRDisc / kHundred;
  const std::string code = ALLTRIM(icCode);
  ICCodeRef ic;
  if (!code.empty() && GETICCODE(code, "Elavon", ic) && ic && !ic->Error) {
    if (Consumer() && ic->IsBusiness()) fee += amount * kCorpPercent / kHundred;
    if (Domestic() && ic->IsForeign()) fee += amount * kForPercent / kHundred;
    if (Assessment()) fee += amount * kAsmtPercent / kHundred;
  }
  return fee;
}

// The sale and refund lines are always shown, even at zero. The extra authorization, uplift and
// assessment lines show only for a nonzero fee. Per-item rates are kept in cents and shown in
// dollars, so a CRTxRate of 10 shows as $0.10.
void BillPlanFlatRate::StmtHtml(const Array&, THtml& page) {
  const Figures& f = MerchFee;
  auto line = [&](const std::string& label, const std::string& value, const std::string& rate,
                  const Decimal& amount) { billsection::FeeRow(page, label, value, rate, amount); };
  auto rightPair = [&](const std::string& labelMarkup, const std::string& valueMarkup) {
    billsection::RightPair(page, labelMarkup, valueMarkup, 3);
  };
  billsection::FeeTableHead(page, "<B>CARD PROCESSING</B>", "Amount");
  line("All Card Sales", STRC(f.SaleAmt), CRDisc.ToFixed(3) + "%", f.DiscFee);
  line("Number of Sales", f.SaleCnt.ToFixed(0), "  $" + (CRTxRate / kHundred).ToFixed(2),
       f.TranFee);
  line("All Card Refunds", STRC(f.RefundAmt), CRRefDisc.ToFixed(3) + "%", f.RefundDisc);
  line("Number of Refunds", f.RefundCnt.ToFixed(0), "  $" + (CRRefFee / kHundred).ToFixed(2),
       f.RefundTran);
  if (!f.AuthFee.IsZero())
    line("Extra Authorizations", f.ExtraAuth.ToFixed(0),
         "  $" + (ExtraAuthFee / kHundred).ToFixed(2), f.AuthFee);
  if (!f.ForFee.IsZero()) line("Foreign Card Sales", STRC(f.ForAmt), "1.00%", f.ForFee);
  if (!f.CorpFee.IsZero()) line("Corporate Card Sales", STRC(f.CorpAmt), "0.50%", f.CorpFee);
  if (!f.AsmtFee.IsZero()) {
    page.NewTableRow("white");
    page.Cell("LEFT", false, "Card Brand Assessment", 3);
    page.Cell("RIGHT", false, STRC(f.AsmtFee));
    page.EndTableRow();
  }
  rightPair("<B>Total Card Processing</B>", Bold(STRC(f.FeeTotal)));
  // Every amount taken off the total has its own line, so the balance is
  // the sum of the lines shown (a negative prepaid amount included, and the
  // cardholders' fees of a month whose refunded fees exceed those of its
  // sales).
  const Decimal prePaid = PrePaid();
  if (!f.UserFee.IsZero()) rightPair("Collected from Customers", HtmlEscape(STRC(-f.UserFee)));
  if (!prePaid.IsZero()) rightPair("Withheld from Deposits", HtmlEscape(STRC(-prePaid)));
  if (!f.UserFee.IsZero() || !prePaid.IsZero())
    rightPair("<B>Balance Payable</B>", Bold(STRC(f.FeeTotal - f.UserFee - prePaid)));
  page.NewTableRow("white");
  page.Cell("LEFT", false, "", 4);
  page.EndTableRow();
  page.EndTable();
}

SectionSizes BillPlanFlatRate::StmtPDF(double top, const Array&, PdfCls& pdf) {
  const Figures& f = MerchFee;
  // Prints the same lines as the page under its own labels. Lines below the fee table put the
  // label at column 160 and the amount at 200, and the returned height runs from top to the last
  // line printed.
  double r = pdf.Print_Header(top + 3, 10, "Card Processing", false, true).next;
  const billsection::FeeColumns cols{10, 120, 160, 200};
  r = billsection::PdfFeeHead(pdf, r, cols);
  auto line = [&](const std::string& label, const std::string& value, const std::string& rate,
                  const Decimal& amount) {
    r = billsection::PdfFeeLine(pdf, r, cols, label, value, rate, amount);
  };
  auto rightLine = [&](const std::string& label, const Decimal& amount, bool header, bool bold) {
    auto at = header ? pdf.Print_TableHeader(r, 160, label, 0, true)
                     : pdf.Print_Text(r, 160, label, 0, true);
    pdf.Print_Number(at.row, 200, STRC(amount), 0, bold);
    r = at.next;
  };
  line("Credit and Debit Card Sales", STRC(f.SaleAmt), CRDisc.ToFixed(3) + "%", f.DiscFee);
  line("Number of Sales", f.SaleCnt.ToFixed(0), "$" + (CRTxRate / kHundred).ToFixed(2), f.TranFee);
  line("Total Refunds", STRC(f.RefundAmt), CRRefDisc.ToFixed(3) + "%", f.RefundDisc);
  line("Number of Refunds", f.RefundCnt.ToFixed(0), "$" + (CRRefFee / kHundred).ToFixed(2),
       f.RefundTran);
  if (!f.AuthFee.IsZero())
    line("Extra Authorizations", f.ExtraAuth.ToFixed(0), "$" + (ExtraAuthFee / kHundred).ToFixed(2),
         f.AuthFee);
  if (!f.ForFee.IsZero()) line("Foreign Card Sales", STRC(f.ForAmt), "1.00%", f.ForFee);
  if (!f.CorpFee.IsZero()) line("Corporate Card Sales", STRC(f.CorpAmt), "0.50%", f.CorpFee);
  if (!f.AsmtFee.IsZero()) rightLine("Card Brand Assessment", f.AsmtFee, false, false);
  rightLine("Total Card Processing", f.FeeTotal, true, true);
  const Decimal prePaid = PrePaid();
  if (!f.UserFee.IsZero()) rightLine("Collected from Customers", -f.UserFee, false, false);
  if (!prePaid.IsZero()) rightLine("Withheld from Deposits", -prePaid, false, false);
  if (!f.UserFee.IsZero() || !prePaid.IsZero())
    rightLine("Balance Payable", f.FeeTotal - f.UserFee - prePaid, true, true);
  return SectionSizes{r - top, 200};
}

// Registers a factory under the plan type FLATRATE that makes a BillPlanFlatRate for a given plan
// code.
void PLANFLATINSTALL() {
  BILLPLANREGISTER(
      "FLATRATE", [](const std::string& code) { return std::make_unique<BillPlanFlatRate>(code); });
}
