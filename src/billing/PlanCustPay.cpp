/*
 * Rates a month for the CUSTPAY plans and draws its statement section. Setup clears both sets of
 * figures and reads the six rates. PostTran is then called for each transaction: it splits
 * approved, unvoided sales by whether the cardholder paid a fee, and counts refunds. FinishMonthly
 * turns the counts and sums into fees and adds them to the base class's totals. StmtHtml and
 * StmtPDF only read what FinishMonthly left, so they come after it, and both take the merchant's
 * fee lines from MerchantLines so the page and the print agree.
 */
#include "billing/PlanCustPay.h"

#include "acquirers/ICCodeCls.h"
#include "billing/PlanSections.h"
#include "common/MiscProc.h"

namespace {

using billsection::MarkupCell;

const Decimal kHundred = Decimal(100);
// Unlike the merchant's rates, which are percents divided by 100, this and kForRate are used as
// plain fractions. For example, 2000.00 of business-card sales at this rate gives 10.00.
const Decimal kCorpRate = Decimal::FromParts(5, 3);  // 0.5%
const Decimal kForRate = Decimal::FromParts(1, 2);   // 1%

// The per-sale rates are kept in cents and shown with one decimal, so a DBTxRate of 25 shows as
// 25.0 cents.
std::string Cents1(const Decimal& cents) {
  return cents.ToFixed(1) + " cents";
}
std::string Pct3(const Decimal& percent) {
  return percent.ToFixed(3) + "%";
}

}  // namespace

const Decimal BillPlanUserPay::kPaidShare = Decimal::FromParts(99, 2);

// PostTran only adds to these figures, so they must start empty before each month is rated.
void BillPlanUserPay::Setup() {
  Customer = CustomerFigures{};
  MerchFee = MerchantFigures{};
  DBTxRate = MerchNumber("DBTxRate");
  DBDisc = MerchNumber("DBDisc");
  CRTxRate = MerchNumber("CRTxRate");
  CRDisc = MerchNumber("CRDisc");
  CRRefFee = MerchNumber("CRRefFee");
  CRRefDisc = MerchNumber("CRRefDisc");
}

// A sale with a positive cardholder fee goes wholly to the customer figures and gets none of the
// merchant's fees or uplifts. Any other approved, unvoided sale is charged to the merchant.
// Refunds are counted only on the merchant's side, whatever fee they carried.
void BillPlanUserPay::PostTran(const BillTran& t) {
  if (!PlanTakes(t)) return;
  if (!t.Approved() || t.Voided()) return;
  // The type is keyed as stored, with no trimming or case change. A text longer than four
  // characters gives kNoBillType, which is no sale here.
  const uint64_t type = BillTypeKey(t.TranType());
  if (BillTypeIsSale(type)) {
    const Decimal bill = t.BillAmount();
    const Decimal fee = t.UserFee();
    if (fee > Decimal(0)) {
      Customer.SaleCnt += 1;
      Customer.SaleAmt += bill;
      Customer.FeePaid += fee;
      return;
    }
    MerchFee.SaleCnt += 1;
    MerchFee.SaleAmt += bill;
    if (Consumer() || Domestic()) {
      // The uplifts need the card's IC code; a sale for which TranICCode gives nothing is charged
      // only the base rates.
      if (auto ic = TranICCode(t)) {
        if (Consumer() && ic->IsBusiness()) MerchFee.CorpAmt += bill;
        if (Domestic() && ic->IsForeign()) MerchFee.ForAmt += bill;
      }
    }
  } else if (t.IsRefund()) {
    MerchFee.RefundCnt += 1;
    MerchFee.RefundAmt += t.BillAmount();
  }
}

void BillPlanUserPay::FinishMonthly() {
  // The fees stay exact here (fractions of a cent included): the balance
  // owed is judged on the exact fee, and the month's fees and the
  // cardholders' fees are rounded to the cent once, by the base class.
  CustomerFigures& c = Customer;
  c.TranFee = c.SaleCnt * DBTxRate / kHundred;
  c.DiscFee = c.SaleAmt * DBDisc / kHundred;
  c.FeeTotal = c.TranFee + c.DiscFee;
  // For example, 100 sales of 5000.00 in all at DBTxRate 25 and DBDisc 2 give 25.00 + 100.00 =
  // 125.00. Cardholder payments of 124.00 reach 99% (123.75), so no balance is owed; payments of
  // 120.00 leave 5.00.
  c.FeeBal = c.FeePaid >= c.FeeTotal * kPaidShare ? Decimal() : c.FeeTotal - c.FeePaid;

  MerchantFigures& m = MerchFee;
  m.TranFee = m.SaleCnt * CRTxRate / kHundred;
  m.DiscFee = m.SaleAmt * CRDisc / kHundred;
  m.CorpFee = m.CorpAmt * kCorpRate;
  m.ForFee = m.ForAmt * kForRate;
  m.RefundTran = m.RefundCnt * CRRefFee / kHundred;
  m.RefundDisc = m.RefundAmt * CRRefDisc / kHundred;
  // The cardholders' unpaid balance becomes part of the merchant's own total, so the statements'
  // payable amounts include it.
  m.FeeTotal =
      c.FeeBal + m.TranFee + m.DiscFee + m.CorpFee + m.ForFee + m.RefundTran + m.RefundDisc;

  // Fees gets the merchant's total plus what cardholders paid, while UserFee gets only the
  // cardholders' part.
  const Decimal charged = m.FeeTotal + c.FeePaid;
  Fees += charged;
  UserFee += c.FeePaid;
  AddSummary("CARD PROCESSING", charged);
}

// The sale lines show only when there were merchant-pay sales, and each uplift line only for a
// nonzero amount. The refund value line is dropped when CRRefDisc is zero, though the count line
// still shows. The uplift rates are fixed texts that match kCorpRate and kForRate.
void BillPlanUserPay::MerchantLines(const FeeLine& line) const {
  const MerchantFigures& m = MerchFee;
  if (!m.SaleCnt.IsZero()) {
    line("Total Sales", STRC(m.SaleAmt), Pct3(CRDisc), m.DiscFee);
    line("Number of Sales", m.SaleCnt.ToFixed(0), Cents1(CRTxRate), m.TranFee);
    if (!m.CorpAmt.IsZero()) line("Corporate Cards", STRC(m.CorpAmt), "0.5%", m.CorpFee);
    if (!m.ForAmt.IsZero()) line("Foreign Cards", STRC(m.ForAmt), "1%", m.ForFee);
  }
  if (!m.RefundCnt.IsZero()) {
    line("Number of Refunds", m.RefundCnt.ToFixed(0), Cents1(CRRefFee), m.RefundTran);
    if (!CRRefDisc.IsZero())
      line("Value of Refunds", STRC(m.RefundAmt), Pct3(CRRefDisc), m.RefundDisc);
  }
}

// The customer-pay table is drawn even when there were no such sales. The merchant table ends with
// the payable amount, which is m.FeeTotal (the cardholders' balance included) less what PrePaid
// reports as withheld.
void BillPlanUserPay::StmtHtml(const Array&, THtml& page) {
  const CustomerFigures& c = Customer;
  const MerchantFigures& m = MerchFee;
  const Decimal prePaid = PrePaid();
  const Decimal payable = m.FeeTotal - prePaid;

  page.DefineTable(3, 0, 100, "#000080", "#FFFFFF");
  page.NewTableRow("white");
  MarkupCell(page, "LEFT", "<B>Customer Pay Transactions</B>", 5);
  page.EndTableRow();
  page.NewTableRow("lightsteelblue");
  page.Cell("LEFT", false, "Total Sales");
  page.Cell("RIGHT", false, STRC(c.SaleAmt));
  page.Cell("RIGHT", false, Pct3(DBDisc));
  page.EndTableRow();
  page.NewTableRow("lightsteelblue");
  page.Cell("LEFT", false, "Number of Sales");
  page.Cell("RIGHT", false, c.SaleCnt.ToFixed(0));
  page.Cell("RIGHT", false, Cents1(DBTxRate));
  page.EndTableRow();
  page.NewTableRow("white");
  page.Cell("LEFT", false, "Collected from Customers", 2);
  page.Cell("RIGHT", false, STRC(c.FeePaid));
  page.EndTableRow();
  page.NewTableRow("white");
  if (c.FeeBal.IsZero()) {
    page.Cell("RIGHT", false, "No Balance Payable", 3);
  } else {
    page.Cell("LEFT", false, "Balance Payable", 2);
    MarkupCell(page, "RIGHT", "<b>" + HtmlEscape(STRC(c.FeeBal)) + "</b>");
  }
  page.EndTableRow();
  page.NewTableRow("white");
  page.Cell("LEFT", false, "", 3);
  page.EndTableRow();
  page.EndTable();

  billsection::FeeTableHead(page, "<B>Merchant Pay Transactions</B>", "Fee");
  MerchantLines([&](const std::string& label, const std::string& value, const std::string& rate,
                    const Decimal& fee) { billsection::FeeRow(page, label, value, rate, fee); });
  page.NewTableRow("white");
  // When payable is zero, the withheld line is not shown either, even if prePaid is not zero.
  if (!payable.IsZero()) {
    if (!prePaid.IsZero()) {
      MarkupCell(page, "RIGHT", "Withheld from Deposits", 3);
      page.Cell("RIGHT", false, STRC(-prePaid));
      page.EndTableRow();
      page.NewTableRow("white");
    }
    MarkupCell(page, "RIGHT", "<B>Fees Payable</B>", 3);
    MarkupCell(page, "RIGHT", "<B>" + HtmlEscape(STRC(payable)) + "</B>");
  } else {
    page.Cell("RIGHT", false, "No Fees Payable", 3);
  }
  page.EndTableRow();
  page.NewTableRow("white");
  page.Cell("LEFT", false, "", 4);
  page.EndTableRow();
  page.EndTable();
}

// Prints the two blocks side by side from the same top and returns the height of the taller one,
// so whatever follows starts below both.
SectionSizes BillPlanUserPay::StmtPDF(double top, const Array&, PdfCls& pdf) {
  const CustomerFigures& c = Customer;
  const MerchantFigures& m = MerchFee;
  const Decimal prePaid = PrePaid();
  const Decimal payable = m.FeeTotal - prePaid;

  // Left block, columns 10 to 100: what the cardholders paid.
  double left = pdf.Print_Header(top + 3, 10, "Customer Pay Transactions", false, true, 100).next;
  // FeePaid is nonzero exactly when some sale carried a cardholder fee, since PostTran adds only
  // positive fees.
  if (!c.FeePaid.IsZero()) {
    left = billsection::PdfFeeHead(pdf, left, {10, 60, 80, 100});
    auto line = [&](const std::string& label, const std::string& value, const std::string& rate,
                    const std::string& fee) {
      auto at = pdf.Print_Text(left, 10, label);
      if (!value.empty()) pdf.Print_Number(at.row, 60, value);
      if (!rate.empty()) pdf.Print_Number(at.row, 80, rate);
      pdf.Print_Number(at.row, 100, fee);
      left = at.next;
    };
    line("Total Sales", STRC(c.SaleAmt), Pct3(DBDisc), STRC(c.DiscFee));
    line("Number of Sales", c.SaleCnt.ToFixed(0), Cents1(DBTxRate), STRC(c.TranFee));
    // The cardholders' payment is printed in parentheses, as an amount taken off the fees above
    // it.
    line("Collected from Customers", "", "", "(" + STRC(c.FeePaid) + ")");
    if (c.FeeBal.IsZero()) {
      left = pdf.Print_Text(left, 100, "No Balance Payable", 0, true).next;
    } else {
      auto at = pdf.Print_TableHeader(left, 10, "Balance Payable");
      pdf.Print_Number(at.row, 100, STRC(c.FeeBal), 0, true);
      left = at.next;
    }
  } else {
    left = pdf.Print_Text(left, 10, "No Activity").next;
  }

  // Right block, columns 110 to 200: the merchant's own fees.
  double right = pdf.Print_Header(top + 3, 110, "Merchant Pay Transactions", false, true, 200).next;
  // No Activity shows only when there were no merchant sales or refunds and the total, which
  // includes the cardholders' balance, is zero.
  if (m.SaleCnt.IsZero() && m.RefundCnt.IsZero() && m.FeeTotal.IsZero()) {
    right = pdf.Print_Text(right, 110, "No Activity").next;
  } else {
    const billsection::FeeColumns cols{110, 160, 180, 200};
    right = billsection::PdfFeeHead(pdf, right, cols);
    MerchantLines([&](const std::string& label, const std::string& value, const std::string& rate,
                      const Decimal& fee) {
      right = billsection::PdfFeeLine(pdf, right, cols, label, value, rate, fee);
    });
    if (!payable.IsZero()) {
      if (!prePaid.IsZero()) {
        // The printed block shows the amount withheld as it is (the page's
        // table shows it taken off).
        auto at = pdf.Print_TableHeader(right, 110, "Withheld from Deposits");
        pdf.Print_Number(at.row, 200, STRC(prePaid), 0, true);
        right = at.next;
      }
      auto at = pdf.Print_TableHeader(right, 110, "Fees Payable");
      pdf.Print_Number(at.row, 200, STRC(payable), 0, true);
      right = at.next;
    } else {
      right = pdf.Print_Text(right, 110, "No Fees Payable").next;
    }
  }
  return SectionSizes{(left > right ? left : right) - top, 200};
}

// Registers a factory under the plan type CUSTPAY that makes a BillPlanUserPay for a given plan
// code.
void PLANCUSTPAYINSTALL() {
  BILLPLANREGISTER("CUSTPAY",
                   [](const std::string& code) { return std::make_unique<BillPlanUserPay>(code); });
}
