/*
 * Bills the low-cost plans from fixed-position arrays. Setup fills Rates from the merchant's
 * figures and the plan's basis-point uplifts. PostTran adds each transaction's counts and amounts
 * into Amounts, and the cardholder fees into Totals[15]. FinishMonthly turns these into rounded
 * fees in Totals, applies the monthly minimum and works out the effective rate EMDR, so the
 * statement methods read the arrays only after it. CalcTxnFee uses only Rates and needs Setup
 * first. Rates positions 1 to 10 and 13 are basis points; 11 and 12 are cents per item.
 */
#include "billing/PlanLowCost.h"

#include "acquirers/ICCodeCls.h"
#include "billing/PlanSections.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"

namespace {

const Decimal kBps = Decimal(10000);
const Decimal kCents = Decimal(100);

// Pads on the left with spaces to `width`, and a longer string comes back unchanged: "42" at width
// 10 becomes eight spaces then "42".
std::string Padl(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

using billsection::MarkupCell;

// Turns basis points into a percent text with three decimals: 175 gives "1.750%".
std::string Pct3(const Decimal& rateBps) {
  return (rateBps / kCents).ToFixed(3) + "%";
}

}  // namespace

bool BillPlanEmerg::ShowsEffectiveRate() const {
  // The cargo's flag test, as every reader of the merchant's flags: a bare
  // tag is set, and only a value beginning with Y or T sets it otherwise.
  return Merch && Merch->Cargo.IsFlagSet("SHOWEMDR");
}

// Both problem logs of PostTran write to this path, resolved through PROGRAMPATH on each call.
std::string BillPlanEmerg::ErrorFile() {
  return PROGRAMPATH("BillingErrors.txt");
}

// CRDisc is a percent, so multiplying by 100 gives basis points: 1.75 becomes 175, the same base
// rate for all four brand positions. Positions 5 to 9 take the uplifts PlanValues[1..5] and
// position 13 the assessment PlanValues[6], while 11 and 12 stay in cents per item.
void BillPlanEmerg::Setup() {
  const Decimal disc = MerchNumber("CRDisc") * kCents;
  for (int p = 1; p <= 4; ++p) Rates[p] = disc;
  for (int p = 5; p <= 9; ++p) Rates[p] = Decimal(PlanValues[p - 4]);
  Rates[10] = MerchNumber("CRRefDisc") * kCents;
  Rates[11] = MerchNumber("CRTxRate");
  Rates[12] = MerchNumber("CRRefFee");
  Rates[13] = Decimal(PlanValues[6]);
}

void BillPlanEmerg::PostTran(const BillTran& t) {
  if (!PlanTakes(t)) return;
  const uint64_t type = BillTypeKey(t.TranType());
  // Pure authorisations count only toward the per-authorisation fee and carry no amount.
  if (type == BillTypeKey("PREA") || type == BillTypeKey("REVL") || type == BillTypeKey("AUTH")) {
    Amounts[11] += 1;
    return;
  }
  // A new sale also counts as an authorization; a completion does not.
  const bool sale = type == BillTypeKey("PURC") || type == BillTypeKey("SALE");
  // The count comes before the approval test, so a declined new sale still adds an authorisation.
  if (sale) Amounts[11] += 1;
  const bool approved = t.Approved() && !t.Voided();
  if (BillTypeIsSale(type)) {
    if (!approved) return;
    const Decimal bill = t.BillAmount();
    const std::string_view card = t.CardType();
    const char first = card.empty() ? ' ' : card[0];
    // The brand bucket goes by the card type's first letter: V to 1, M to 2 and A to 3. Anything
    // else, an empty type included, goes to 4.
    Amounts[first == 'V' ? 1 : first == 'M' ? 2 : first == 'A' ? 3 : 4] += bill;
    const std::string code = ALLTRIM(t.ICCode());
    // Where the transaction is, for the error file (only a line there needs it).
    auto where = [&] {
      return std::string(t.DateTime()) + " " + MerchID + " " +
             Padl(std::to_string(t.TranCode()), 10) + "\r\n";
    };
    // A sale with no interchange code still counts in its brand bucket above but adds to no
    // uplift.
    if (code.empty()) {
      // The message and the log line are built here and captured by value, so the work handed to
      // Outside holds no reference to t.
      Outside([text = "Transaction has no IC Code TranCode: " + std::to_string(t.TranCode()),
               line = "No ICCode - " + where()] {
        OPERATOR().Message(MsgKind::Stop, "Billing Type Error", text);
        ADDTOFILE(ErrorFile(), line);  // a failed write is ignored
      });
    } else if (ICCodeRef ic = TranICCode(t)) {
      // A code can count in several categories.
      if (ic->IsDebit()) Amounts[5] += bill;
      if (ic->IsPremium()) Amounts[6] += bill;
      if (ic->IsUltra()) Amounts[7] += bill;
      if (ic->IsBusiness()) Amounts[8] += bill;
      if (ic->IsForeign()) Amounts[9] += bill;
      // Prepaid and Amex codes add to position 6, the same position as premium codes.
      if (ic->IsPrepaid()) Amounts[6] += bill;
      if (ic->IsAmex()) Amounts[6] += bill;
      // For a merchant on the emerging plan, a code that is neither emerging, foreign nor business
      // is only logged; its amount is billed as above.
      if (MerchEmerging() && !ic->IsEmerging() && !ic->IsForeign() &&
          !ic->IsBusiness())
        Outside([line = "Non-emerging - " + where()] { ADDTOFILE(ErrorFile(), line); });
    } else {
      // A code that cannot be loaded is reported to the operator but adds to no uplift.
      Outside([text = "Cannot load IC Code " + code] {
        OPERATOR().Message(MsgKind::Stop, "Billing Type Error", text);
      });
    }
    // Whatever the code's outcome, the cardholder's fee was collected.
    Totals[15] += t.UserFee();
  } else if (t.IsRefund() && approved) {
    // Approved refunds feed both the per-item return fee (count in 12) and the return discount
    // (amount in 10), and their cardholder fee is taken back.
    Amounts[12] += 1;
    Amounts[10] += t.BillAmount();
    Totals[15] -= t.UserFee();
  }
}

// Once EmergingKnown() holds, no transaction asks again.
bool BillPlanEmerg::PostTranAsksServer(const BillTran& t) const {
  // A coded sale asks whether the merchant is emerging.
  return Merch && !EmergingKnown() && !t.ICCode().empty();
}

void BillPlanEmerg::FinishMonthly() {
  // Basis points over 10000: 1000.00 of Visa at 175 gives 17.50. Position 10 is the return
  // discount on refund amounts.
  for (int p = 1; p <= 10; ++p) Totals[p] = (Amounts[p] * Rates[p] / kBps).Round(2);
  // A count times cents over 100: 200 authorisations at 10 cents give 20.00.
  Totals[11] = (Amounts[11] * Rates[11] / kCents).Round(2);
  Totals[12] = (Amounts[12] * Rates[12] / kCents).Round(2);
  const Decimal volume = Amounts[1] + Amounts[2] + Amounts[3] + Amounts[4];
  // The assessment applies to all brand volume: 1000.00 at 15 gives 1.50.
  Totals[13] = (volume * Rates[13] / kBps).Round(2);
  // Every line of the section is a rounded total, so the section adds up.
  Decimal sum;
  for (int p = 1; p <= 13; ++p) sum += Totals[p];
  Totals[14] = sum;
  const Decimal min = MinMonthly();
  // A suppressed merchant with nothing owed stays at its total instead of being raised to the
  // minimum.
  if (Totals[14] < min && !(SuppressBilling() && Totals[14] <= Decimal(0))) {
    AddSummary("MIN MONTHLY DIFF", min - Totals[14]);
    Totals[14] = min;
    IsMinimum = true;
  }
  if (!volume.IsZero()) {
    Decimal base;
    for (int p = 1; p <= 9; ++p) base += Totals[p];
    EMDR = base * kCents / volume;
  }
  // The cardholder fees in Totals[15] are kept apart from the fees, and the summary line carries
  // the total after any raise to the minimum.
  Fees += Totals[14];
  UserFee += Totals[15];
  AddSummary("CARD PROCESSING", Totals[14]);
}

Decimal BillPlanEmerg::CalcTxnFee(const Decimal& amount, const std::string& icCode) {
  // Gives an unrounded estimate: the position-1 base rate plus the assessment plus the
  // authorisation fee in dollars. For 100.00 at 175 and 15 with a 10-cent fee, this is 1.75 + 0.15
  // + 0.10 = 2.00.
  Decimal fee = amount * Rates[1] / kBps + amount * Rates[13] / kBps + Rates[11] / kCents;
  const std::string code = ALLTRIM(icCode);
  ICCodeRef ic;
  if (!code.empty() && GETICCODE(code, "Elavon", ic) && ic && !ic->Error) {
    // Only the first category that applies: a debit code never adds the
    // premium uplift, even when it is also premium.
    int rate = 0;
    if (ic->IsDebit())
      rate = 5;
    else if (ic->IsPremium())
      rate = 6;
    else if (ic->IsUltra())
      rate = 7;
    else if (ic->IsBusiness())
      rate = 8;
    else if (ic->IsForeign())
      rate = 9;
    else if (ic->IsPrepaid() || ic->IsAmex())
      rate = 6;
    // A premium code then adds 100.00 × 50 / 10000 = 0.50. A code that is blank, cannot be loaded
    // or has an error adds nothing.
    if (rate) fee += amount * Rates[rate] / kBps;
  }
  return fee;
}

namespace {

// A statement line: its label and its position in Amounts, Rates and Totals.
struct LowCostLine {
  const char* label;
  int pos;
};
const LowCostLine kBrands[] = {
    {"Visa Sales", 1}, {"Mastercard Sales", 2}, {"Amex Sales", 3}, {"Other Cards", 4}};
const LowCostLine kUplifts[] = {{"Debit Co-branded", 5},
                                {"Premium Cards", 6},
                                {"Ultra Premium", 7},
                                {"Business Cards", 8},
                                {"Foreign Cards", 9}};

}  // namespace

void BillPlanEmerg::StmtHtml(const Array&, THtml& page) {
  // An indented uplift gets a blank first cell and its label in one column, while an unindented
  // label spans both. countRow shows the per-item rate in dollars, so 10 cents prints "$0.100".
  auto rateRow = [&](const std::string& label, const Decimal& amount, const Decimal& rate,
                     const Decimal& total, bool indent) {
    page.NewTableRow("white");
    if (indent) {
      MarkupCell(page, "LEFT", "&nbsp;&nbsp;&nbsp;&nbsp;");
      page.Cell("LEFT", false, label);
    } else {
      page.Cell("LEFT", false, label, 2);
    }
    page.Cell("RIGHT", false, STRC(amount));
    page.Cell("RIGHT", false, Pct3(rate));
    page.Cell("RIGHT", false, STRC(total));
    page.EndTableRow();
  };
  auto countRow = [&](const std::string& label, const Decimal& count, const Decimal& rate,
                      const Decimal& total) {
    page.NewTableRow("white");
    page.Cell("LEFT", false, label, 2);
    page.Cell("RIGHT", false, count.ToFixed(0));
    page.Cell("RIGHT", false, "$" + (rate / kCents).ToFixed(3));
    page.Cell("RIGHT", false, STRC(total));
    page.EndTableRow();
  };
  auto rightPair = [&](const std::string& labelMarkup, const std::string& valueMarkup) {
    billsection::RightPair(page, labelMarkup, valueMarkup, 4);
  };

  page.DefineTable(5, 0, 100, "#000080", "#FFFFFF");
  page.NewTableRow("white");
  MarkupCell(page, "LEFT", "<B>CREDIT CARD ACCEPTANCE</B>", 5);
  page.EndTableRow();
  page.NewTableRow("lightsteelblue");
  page.Cell("LEFT", false, "Description", 2);
  page.Cell("RIGHT", false, " Value");
  page.Cell("RIGHT", false, "  Rate");
  page.Cell("RIGHT", false, "Amount");
  page.EndTableRow();
  // Visa and Mastercard (positions 1 and 2) are listed even without volume; the other brands
  // appear only with it.
  for (const auto& l : kBrands)
    if (l.pos <= 2 || !Amounts[l.pos].IsZero())
      rateRow(l.label, Amounts[l.pos], Rates[l.pos], Totals[l.pos], false);
  for (const auto& l : kUplifts)
    if (!Amounts[l.pos].IsZero())
      rateRow(l.label, Amounts[l.pos], Rates[l.pos], Totals[l.pos], true);
  // EMDR prints as a bare number with three decimals, without a percent sign.
  if (ShowsEffectiveRate()) {
    page.NewTableRow("white");
    page.Cell("RIGHT", false, "Effective", 3);
    page.Cell("RIGHT", false, EMDR.ToFixed(3));
    page.EndTableRow();
  }
  page.NewTableRow("white");
  MarkupCell(page, "LEFT", "<B>PROCESSING</B>", 5);
  page.EndTableRow();
  if (!Amounts[11].IsZero()) countRow("Authorizations", Amounts[11], Rates[11], Totals[11]);
  if (!Amounts[12].IsZero()) countRow("Returns (each)", Amounts[12], Rates[12], Totals[12]);
  if (!Amounts[10].IsZero())
    rateRow("Returns (rate)", Amounts[10], Rates[10], Totals[10], false);
  const Decimal volume = Amounts[1] + Amounts[2] + Amounts[3] + Amounts[4];
  // The assessment line shows the sum of the four brand buckets.
  if (!volume.IsZero()) rateRow("Card Brand", volume, Rates[13], Totals[13], false);
  rightPair(std::string("<B>") + (IsMinimum ? "Minimum" : "TOTAL") + "</B>",
            "<B>" + STRC(Totals[14]) + "</B>");
  // The cardholder fees and the prepaid amount appear below the total as negative amounts, and
  // only when positive.
  if (Totals[15] > Decimal(0)) rightPair("Collected from Customers", STRC(-Totals[15]));
  if (PrePaid() > Decimal(0)) rightPair("Withheld from Deposits", STRC(-PrePaid()));
  page.NewTableRow("white");
  page.Cell("LEFT", false, "", 9);
  page.EndTableRow();
  page.EndTable();
}

// Each print call returns the row below it, kept in r. Uplifts print at x 13, so they sit indented
// under the brands at x 10.
SectionSizes BillPlanEmerg::StmtPDF(double top, const Array&, PdfCls& pdf) {
  double r = pdf.Print_Header(top + 3, 10, "Credit Card Acceptance", false, true).next;
  const billsection::FeeColumns cols{10, 120, 160, 200};
  r = billsection::PdfFeeHead(pdf, r, cols, "Card Types");
  auto rateLine = [&](const std::string& label, double x, const Decimal& amount,
                      const Decimal& rate, const Decimal& total) {
    r = billsection::PdfFeeLine(pdf, r, {x, cols.value, cols.rate, cols.fee}, label, STRC(amount),
                                Pct3(rate), total);
  };
  auto countLine = [&](const std::string& label, const Decimal& count, const Decimal& rate,
                       const Decimal& total) {
    r = billsection::PdfFeeLine(pdf, r, cols, label, count.ToFixed(0),
                                "$" + (rate / kCents).ToFixed(3), total);
  };
  for (const auto& l : kBrands)
    if (l.pos <= 2 || !Amounts[l.pos].IsZero())
      rateLine(l.label, 10, Amounts[l.pos], Rates[l.pos], Totals[l.pos]);
  // The printed statement lists every uplift, also those without volume.
  for (const auto& l : kUplifts) rateLine(l.label, 13, Amounts[l.pos], Rates[l.pos], Totals[l.pos]);
  if (ShowsEffectiveRate()) {
    auto at = pdf.Print_Text(r, 160, "Effective", 0, true);
    pdf.Print_Number(at.row, 200, EMDR.ToFixed(3));
    r = at.next;
  }
  r = pdf.Print_TableHeader(r, 10, "Processing").next;
  // The printed section tests for positive counts and amounts, where the page tests for nonzero
  // ones.
  if (Amounts[11] > Decimal(0)) countLine("Authorizations", Amounts[11], Rates[11], Totals[11]);
  if (Amounts[12] > Decimal(0)) countLine("Returns (each)", Amounts[12], Rates[12], Totals[12]);
  if (Amounts[10] > Decimal(0))
    rateLine("Returns (rate)", 10, Amounts[10], Rates[10], Totals[10]);
  const Decimal volume = Amounts[1] + Amounts[2] + Amounts[3] + Amounts[4];
  if (volume > Decimal(0)) rateLine("Card Brand", 10, volume, Rates[13], Totals[13]);
  {
    auto at = pdf.Print_TableHeader(r, 160, IsMinimum ? "Minimum" : "TOTAL", 0, true);
    pdf.Print_Number(at.row, 200, STRC(Totals[14]));
    r = at.next;
  }
  auto boldLine = [&](const std::string& label, const Decimal& v) {
    auto at = pdf.Print_Text(r, 160, label, 0, true);
    pdf.Print_Number(at.row, 200, STRC(v), 0, true);
    r = at.next;
  };
  if (Totals[15] > Decimal(0)) boldLine("Collected from Customers", -Totals[15]);
  if (PrePaid() > Decimal(0)) boldLine("Withheld from Deposits", -PrePaid());
  // After a page break the row lies above `top`; top + height is still the
  // row the caller goes on from.
  return SectionSizes{r - top, 200};
}
