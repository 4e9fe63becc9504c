/*
 * Bills the standard plan per card type: each BillCardRow of Trans holds one type's counts and
 * amounts. FinishMonthly turns each row into transaction, discount and non-qualified fees and a
 * rounded total. Setup reads separate credit and debit rates and sets Combined when the merchant's
 * Plan exceeds 1. Only in that mode does PostTran add non-qualified fees, FinishMonthly charge
 * discounts and the statements show the discount and N/QF columns. The minimum is applied before
 * the surcharge split is added to Fees, and both statements read IsMinimum to show it.
 */
#include "billing/PlanStandard.h"

#include "billing/PlanSections.h"
#include "common/MiscProc.h"

namespace {

const Decimal kCents = Decimal(100);

using billsection::MarkupCell;

std::string Bold(const std::string& s) {
  return "<B>" + s + "</B>";
}

std::string Count(const Decimal& d) {
  return d.ToFixed(0);
}
std::string Money2(const Decimal& d) {
  return d.ToFixed(2);
}

// The fee of the row over its sales and returns, percent with 3 decimals.
std::string EffRate(const BillCardRow& row) {
  using namespace billrow;
  const Decimal base = row[SaleAmt] + row[RetAmt];
  // A row with no sales or returns shows 0.000% instead of dividing by zero. A total of 18.00 over
  // 1000.00 of sales and 200.00 of returns gives 1.500%.
  const Decimal rate = base.IsZero() ? Decimal() : row[Total] / base * kCents;
  return rate.ToFixed(3) + "%";
}

// Empty rows are left off both statements, but the VISA and MCRD rows always appear.
bool Shown(const BillCardRow& row) {
  return !row.IsEmpty() || row.type == "VISA" || row.type == "MCRD";
}

}  // namespace

void BillPlanST::Setup() {
  // A Plan of 1 or less charges per-item fees only; any higher value adds discounts and
  // non-qualified fees.
  Combined = MerchNumber("Plan") > Decimal(1);
  auto side = [&](const char* prefix) {
    const std::string p = prefix;
    Rates r;
    r.txRate = MerchNumber(p + "TxRate");
    r.disc = MerchNumber(p + "Disc");
    r.nqLevel = MerchNumber(p + "NQLevel");
    r.nqFee = MerchNumber(p + "NQFee");
    // The refund attributes are texts in the cargo; an absent fee is the
    // transaction rate, an absent discount 0.
    const std::string fee = Merch ? ALLTRIM(Merch->Cargo.GetValue(p + "RefFee")) : "";
    // With CRTxRate 10 and no CRRefFee text, each credit return is charged 10 cents.
    r.refFee = fee.empty() ? r.txRate : Decimal::FromText(fee);
    r.refDisc = Merch ? Decimal::FromText(Merch->Cargo.GetValue(p + "RefDisc")) : Decimal();
    return r;
  };
  CreditRates = side("CR");
  DebitRates = side("DB");
}

void BillPlanST::PostTran(const BillTran& t) {
  // Non-qualified fees exist only in Combined mode and only for approved transactions.
  if (!Combined || !t.Approved()) return;
  const uint64_t type = BillTypeKey(t.TranType());
  const bool sale = BillTypeIsSale(type);
  // A voided sale keeps its fee here because its VOID row takes the fee back
  // (as the card-type row keeps the sale and the VOID takes the amount off);
  // skipping it as well would credit the merchant a fee never charged.
  if (!sale && type != BillTypeKey("VOID")) return;
  const Rates& r = t.IsDebitCard() ? DebitRates : CreditRates;
  // A negative level makes every sale non-qualified; otherwise only sales below the level are.
  // With a level of 5.00, a 3.00 sale is charged and a 5.00 sale is not.
  if (!(r.nqLevel.IsNegative() || t.Amount() < r.nqLevel)) return;
  BillCardRow& row = Trans[GetTypeIndex(t.CardType())];
  // The fee is in cents: 25 becomes 0.25, added to the card type's row for a sale or taken from it
  // for a VOID.
  const Decimal fee = r.nqFee / kCents;
  if (sale)
    row[billrow::NQFees] += fee;
  else
    row[billrow::NQFees] -= fee;
}

void BillPlanST::FinishMonthly() {
  using namespace billrow;
  SplitTotal = Decimal();
  for (BillCardRow& row : Trans) {
    // Only the row typed DEBIT uses the debit rates; every other card type is billed at the credit
    // rates.
    const Rates& r = row.type == "DEBIT" ? DebitRates : CreditRates;
    // Each of these counts as an authorisation: 100 sales, 5 auth-only, 3 declined and 2 voids at
    // 10 cents make 11.00. Four returns at a 10-cent refund fee add 0.40.
    const Decimal auths = row[SaleCnt] + row[AuthOnly] + row[Declined] + row[Voids];
    // The row's fees stay exact (fractions of a cent included); only the
    // row's total is rounded to the cent, and the month is the sum of the
    // rows' totals.
    row[TranFees] = auths * r.txRate / kCents + row[RetCnt] * r.refFee / kCents;
    if (Combined)
      row[DiscFees] = row[SaleAmt] * r.disc / kCents + row[RetAmt] * r.refDisc / kCents;
    row[Total] = (row[TranFees] + row[DiscFees] + row[NQFees]).Round(2);
    Fees += row[Total];
    SplitTotal += row[Split];
  }
  const Decimal min = MinMonthly();
  // The minimum is compared with the fees alone, and a suppressed merchant owing nothing is not
  // raised to it.
  if (Fees < min && !(SuppressBilling() && Fees <= Decimal(0))) {
    AddSummary("MIN MONTHLY DIFF", min - Fees);
    Fees = min;
    IsMinimum = true;
  }
  // The surcharge split comes after the minimum.
  Fees += SplitTotal;
}

Decimal BillPlanST::CalcTxnFee(const Decimal& amount, const std::string&) {
  // The interchange code is ignored and the credit rates always apply, unrounded: 100.00 at 10
  // cents and 1.5% gives 0.10 + 1.50 = 1.60.
  return CreditRates.txRate / kCents + amount * CreditRates.disc / kCents;
}

BillCardRow BillPlanST::TotalsRow() const {
  BillCardRow t;
  t.type = "TOTAL";
  for (const BillCardRow& row : Trans)
    for (int p = 2; p <= 13; ++p) t[p] += row[p];
  return t;
}

void BillPlanST::StmtHtml(const Array&, THtml& page) {
  using namespace billrow;
  page.DefineTable(Combined ? 11 : 13, 0, 100, "#000080", "#FFFFFF");
  page.NewTableRow("white");
  MarkupCell(page, "LEFT", "<B>CARD PROCESSING</B>", 9);
  page.EndTableRow();

  // The first head row groups the columns, and the second names them, with the fee subcolumns only
  // in Combined mode.
  page.NewTableRow("lightsteelblue");
  page.Cell("CENTER", false, "", 0, 2);
  page.Cell("CENTER", false, "PURCHASE", 2);
  page.Cell("CENTER", false, "RETURN", 2);
  page.Cell("CENTER", true, "AUTH ONLY", 0, 2);
  page.Cell("CENTER", false, "", 2);
  page.Cell("CENTER", true, "SCHRG SPLIT", 0, 2);
  if (Combined)
    page.Cell("CENTER", true, "TRAN FEES", 3);
  else
    page.Cell("CENTER", true, "TRAN RATE", 0, 2);
  page.Cell("CENTER", true, "EFF RATE", 0, 2);
  page.EndTableRow();

  page.NewTableRow("lightsteelblue");
  for (const char* h : {"NUM", "VALUE", "NUM", "VALUE", "DECL", "VOID"})
    page.Cell("CENTER", false, h);
  if (Combined)
    for (const char* h : {"RATE", "DISC", "N/QF"}) page.Cell("CENTER", false, h);
  page.EndTableRow();

  // Row colours alternate starting from white, and the total row continues the alternation.
  bool white = true;
  for (const BillCardRow& row : Trans) {
    if (!Shown(row)) continue;
    page.NewTableRow(white ? "white" : "lightsteelblue");
    white = !white;
    page.Cell("LEFT", false, row.type);  // card types come from outside files: escaped
    page.Cell("RIGHT", false, Count(row[SaleCnt]));
    page.Cell("RIGHT", false, Money2(row[SaleAmt]));
    page.Cell("RIGHT", false, Count(row[RetCnt]));
    page.Cell("RIGHT", false, Money2(row[RetAmt]));
    page.Cell("RIGHT", false, Count(row[AuthOnly]));
    page.Cell("RIGHT", false, Count(row[Declined]));
    page.Cell("RIGHT", false, Count(row[Voids]));
    page.Cell("RIGHT", false, Money2(row[Split]));
    page.Cell("RIGHT", false, Money2(row[TranFees]));
    if (Combined) {
      page.Cell("RIGHT", false, Money2(row[DiscFees]));
      page.Cell("RIGHT", false, Money2(row[NQFees]));
    }
    // The effective rate closes each row in both modes.
    page.Cell("RIGHT", false, EffRate(row));
    page.EndTableRow();
  }

  const BillCardRow tot = TotalsRow();
  page.NewTableRow(white ? "white" : "lightsteelblue");
  MarkupCell(page, "LEFT", "<B>TOTAL</B>");
  for (int p : {SaleCnt, SaleAmt, RetCnt, RetAmt, AuthOnly, Declined, Voids, Split}) {
    const bool money = p == SaleAmt || p == RetAmt || p == Split;
    MarkupCell(page, "RIGHT", Bold(money ? Money2(tot[p]) : Count(tot[p])));
  }
  // With the minimum, the fee column shows the minimum the month is billed.
  // It follows IsMinimum, not a bare comparison of the total with the
  // minimum: a merchant whose billing is suppressed and who owes nothing is
  // billed no minimum, and its statement must not show one (nor does the PDF).
  const Decimal fee9 = IsMinimum ? MinMonthly() : tot[TranFees];
  if (Combined && !IsMinimum) {
    MarkupCell(page, "RIGHT", Bold(Money2(tot[TranFees])));
    MarkupCell(page, "RIGHT", Bold(Money2(tot[DiscFees])));
    MarkupCell(page, "RIGHT", Bold(Money2(tot[NQFees])));
  } else if (Combined) {
    // In Combined mode the minimum fills the three fee columns as one cell.
    MarkupCell(page, "RIGHT", Bold(Money2(fee9)) + " Minimum", 3);
  } else {
    MarkupCell(page, "RIGHT", Bold(Money2(fee9)) + (IsMinimum ? " Minimum" : ""));
  }
  page.EndTableRow();

  page.NewTableRow("white");
  page.Cell("LEFT", false, "", 9);
  page.EndTableRow();
  page.EndTable();
}

SectionSizes BillPlanST::StmtPDF(double top, const Array&, PdfCls& pdf) {
  using namespace billrow;
  // Two head rows print at column positions that differ by mode, and r moves 5 below each printed
  // row.
  double r = pdf.Print_Header(top + 3, 10, "Card Processing", false, true).next;
  {
    double at;
    if (Combined) {
      at = pdf.Print_TableHeader(r, 35, "Purchase", 0, false, true).row;
      pdf.Print_TableHeader(at, 65, "Return", 0, false, true);
      pdf.Print_TableHeader(at, 90, "Auth Only", 0, true);
      pdf.Print_TableHeader(at, 135, "Schrg Split", 0, true);
      pdf.Print_TableHeader(at, 155, "Tran Fees", 0, false, true);
    } else {
      at = pdf.Print_TableHeader(r, 45, "Purchase", 0, false, true).row;
      pdf.Print_TableHeader(at, 75, "Return", 0, false, true);
      pdf.Print_TableHeader(at, 105, "Auth Only", 0, true);
      pdf.Print_TableHeader(at, 160, "Schrg Split", 0, true);
      pdf.Print_TableHeader(at, 180, "Tran Rate", 0, true);
    }
    pdf.Print_TableHeader(at, 200, "Eft Rate", 0, true);
    r = at + 5;
  }
  struct Col {
    const char* text;
    double x;
  };
  const std::vector<Col> second =
      Combined ? std::vector<Col>{{"Num", 30},   {"Value", 45}, {"Num", 60},
                                  {"Value", 75}, {"Decl", 105}, {"Void", 120},
                                  {"Rate", 150}, {"Disc", 165}, {"N/QF", 180}}
               : std::vector<Col>{{"Num", 40},   {"Value", 55}, {"Num", 70},
                                  {"Value", 85}, {"Decl", 120}, {"Void", 135}};
  {
    // The second head row goes on the row ValidatePageHeight returns for r.
    const double at = pdf.ValidatePageHeight(r);
    for (const Col& c : second) pdf.Print_TableHeader(at, c.x, c.text, 0, true);
    pdf.Print_TableHeader(at, 200, "Rate", 0, true);
    r = at + 5;
  }
  // Positions and their columns, in print order.
  const std::vector<std::pair<int, double>> cols =
      Combined ? std::vector<std::pair<int, double>>{{SaleCnt, 30},  {SaleAmt, 45},
                                                     {RetCnt, 60},   {RetAmt, 75},
                                                     {AuthOnly, 90}, {Declined, 105},
                                                     {Voids, 120},   {Split, 135},
                                                     {TranFees, 150}, {DiscFees, 165},
                                                     {NQFees, 180}}
               : std::vector<std::pair<int, double>>{{SaleCnt, 40},  {SaleAmt, 55},
                                                     {RetCnt, 70},   {RetAmt, 85},
                                                     {AuthOnly, 105}, {Declined, 120},
                                                     {Voids, 135},   {Split, 160},
                                                     {TranFees, 180}};
  // Counts print without decimals and money with two.
  auto text = [](int p, const Decimal& v) {
    const bool count = p == SaleCnt || p == RetCnt || p == AuthOnly || p == Declined || p == Voids;
    return count ? Count(v) : Money2(v);
  };
  for (const BillCardRow& row : Trans) {
    if (!Shown(row)) continue;
    const double at = pdf.Print_Text(r, 10, row.type).row;
    for (const auto& [p, x] : cols) pdf.Print_Number(at, x, text(p, row[p]));
    pdf.Print_Number(at, 200, EffRate(row));
    r = at + 5;
  }
  const BillCardRow tot = TotalsRow();
  const double at = pdf.Print_TableHeader(r, 10, "TOTAL").row;
  for (const auto& [p, x] : cols) {
    const bool fee = p == TranFees || p == DiscFees || p == NQFees;
    // With the minimum, the fee columns stay blank and the minimum prints at x 180. That is the
    // N/QF column in Combined mode and the transaction-fee column otherwise.
    if (fee && IsMinimum) continue;
    pdf.Print_Number(at, x, text(p, tot[p]), 0, true);
  }
  if (IsMinimum) pdf.Print_Number(at, 180, Money2(MinMonthly()), 0, true);
  r = at + 5;
  // The height runs from top to the row below the totals, and the width is 200.
  return SectionSizes{r - top, 200};
}
