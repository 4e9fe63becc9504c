// One merchant's residual of a month: the grid, its payout rules and its
// stored forms.
#include "dealers/MerchRevenue.h"

#include "common/Date.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"

namespace {

Decimal Cents(const Decimal& d) {
  return d.Round(2);
}

// Reads a positional dealer setting; a position past the end of the list counts as zero.
Decimal Nth(const std::vector<Decimal>& v, size_t i) {
  return i < v.size() ? v[i] : Decimal();
}

// "November 2026" of a YYYYMM month.
std::string TitleOf(const std::string& month) {
  // Builds the month's first day as YYYYMM01. An unreadable month gives an empty date and so an
  // empty title.
  const Date first = Date::FromText8(month.substr(0, 6) + "01");
  return first.IsEmpty() ? std::string() : MONTHNAME(first) + " " + month.substr(0, 4);
}

Decimal Num(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) return Decimal::FromText(v.Text());
  return Decimal();
}

}  // namespace

// Basis points of amount over sales, rounded to whole: 30 / 20000 * 10000 = 15. Zero sales gives 0
// instead of a division by zero.
int64_t MRCALCBPS(const Decimal& amount, const Decimal& sales) {
  if (sales.IsZero()) return 0;
  return (amount / sales * Decimal(10000)).Round(0).ToInt64();
}

// Any count above zero or any nonzero money counts as activity. A merchant whose figures are all
// zero gets no payout, and MRCRUN skips it.
bool MerchRevGrid::HasActivity() const {
  return SalesCnt() > 0 || RefundCnt() > 0 || AuthCnt() > 0 || !Collected.IsZero() ||
         !ISOCost.IsZero() || !DlrPayout.IsZero();
}

int64_t MerchRevGrid::ProfitBPS() const {
  return MRCALCBPS(Profit(), SalesAmt());
}

// Looks up one merchant and its dealer. On an unknown id it shows a stop message and returns
// false, with MerchID set but Merchant and Dealer unchanged.
bool MerchRevGrid::New(const std::string& merchId) {
  MerchID = merchId;
  const auto found = MRCMERCHANTS({merchId});
  auto it = found.find(merchId);
  if (it == found.end()) {
    OPERATOR().Message(MsgKind::Stop, "Merchant RevGrid", "Invalid MerchID passed to RevGrid: " + merchId);
    return false;
  }
  Merchant = it->second;
  Dealer = DEALER(Merchant.dealerId);
  return true;
}

// The one-merchant form of what MRCRUN does per group: it reads this merchant's month figures and
// dealer charges, then hands them to BuildFrom.
void MerchRevGrid::BuildGrid(const std::string& month) {
  MrcInputs in;
  in.figures = MERCHMONTHFIGURES({MerchID}, month)[MerchID];
  const auto charges = DLRCHARGEMONTHS({MerchID}, month);
  if (auto it = charges.find(MerchID); it != charges.end()) in.charges = it->second;
  BuildFrom(month, in);
}

// Every payout field and the report are reset first, so a grid built again does not add to the
// earlier figures. The payout is worked out only for a revenue-share dealer and a merchant with
// activity; otherwise it stays zero.
void MerchRevGrid::BuildFrom(const std::string& month, const MrcInputs& in) {
  Month = month.substr(0, 6);
  Title = TitleOf(Month);
  Sales = in.figures.sales;
  Collected = in.figures.collected;
  ISOCost = in.figures.isoCost;
  DlrCharges = DlrPlatChrg = DlrChrgFee = DlrPayout = Decimal();
  DlrReport.clear();
  if (Dealer && Dealer->IsRevShare() && HasActivity()) CalcPayout(in);
}

// ---- The payout ------------------------------------------------------------------------

void MerchRevGrid::Heading(const std::string& text) {
  // DlrReport holds one-cell headings, label and STRC-formatted amount pairs, and an empty pair
  // that closes each section; HtmlDetail turns these into a table.
  DlrReport.push_back(Value(Array{Value(text)}));
}

void MerchRevGrid::Line(const std::string& label, const Decimal& amount) {
  DlrReport.push_back(Value(Array{Value(label), Value(STRC(amount))}));
}

void MerchRevGrid::Close() {
  DlrReport.push_back(Value(Array{Value(""), Value("")}));
}

// Charges, fee and platform fees are set before the residual because AddRevShare deducts
// DlrPlatChrg and DlrCharges from the fees collected. Status "C" takes the Class A path and status
// "A" takes a residual only while the dealer's share is active. Any other status gets only the
// pass-through lines.
void MerchRevGrid::CalcPayout(const MrcInputs& in) {
  DlrCharges = in.charges.total;
  DlrChrgFee = DLRCHRGFEECALC(*Dealer, in.charges);
  DlrPlatChrg = Cents(in.figures.platFees);
  if (Merchant.status == "C") {
    AddClassA(in.figures.classACollected);
  } else if (Merchant.status == "A" && Dealer->ShareActive()) {
    if (Dealer->SpecialFlat() && Merchant.flatRate)
      AddFlatRate();
    else
      AddRevShare();
  }
  // Records whether a pass-through line was written, so Total Payout appears only then.
  bool passed = false;
  if (!DlrCharges.IsZero()) {
    // Charges are paid on top of the split, less the fee, e.g. split 50.00 + charges 20.00 - fee
    // 1.50 = 68.50.
    DlrPayout += DlrCharges;
    Line("Dealer Charges", DlrCharges);
    // The fee is charged only in a month with charges (never its minimum alone).
    if (DlrChrgFee > Decimal(0)) {
      DlrPayout -= DlrChrgFee;
      Line("Collection Fee", -DlrChrgFee);
    }
    passed = true;
  }
  if (!DlrPlatChrg.IsZero()) {
    DlrPayout += DlrPlatChrg;
    Line("Platform Fees", DlrPlatChrg);
    passed = true;
  }
  // The collection fee may carry fractions of a cent; the payout is money.
  DlrPayout = Cents(DlrPayout);
  if (passed) Line("Total Payout", DlrPayout);
  Close();
}

// Trace: collected 200, platform 10 and charges 20 give 170, and ISO cost 40 leaves 130. Sales of
// 10000 with 100 authorizations give a PayFac fee of 5 + 5 = 10, leaving 120. With no admin cost,
// a 50% share pays 60.00.
void MerchRevGrid::AddRevShare() {
  const Decimal percent = Dealer->CurrentRevshare(Month);
  Heading("Revenue Share Residual");
  Decimal net = Collected - DlrPlatChrg - DlrCharges;
  Line("Fees Collected", net);
  bool less = false;
  // Only a positive ISO cost is deducted and shown; zero or a negative cost leaves net as it is.
  if (ISOCost > Decimal(0)) {
    net -= ISOCost;
    Line("Interchange", -ISOCost);
    less = true;
  }
  // 5 basis points of sales and 5 cents per authorization. The deductions
  // keep their fractions of a cent: only the split is rounded.
  const Decimal payFac =
      SalesAmt() * Decimal::FromParts(5, 4) + Decimal(AuthCnt()) * Decimal::FromParts(5, 2);
  if (payFac > Decimal(0)) {
    net -= payFac;
    Line("PayFac Fee", -payFac);
    less = true;
  }
  // Mixes the dealer's basis points of sales, cents per authorization and a flat monthly amount.
  // For example, 10 BPS on 10000 is 10, 2 cents on 100 authorizations is 2, and 3 monthly makes
  // 15.
  const Decimal admin = SalesAmt() * Dealer->AdminBPS() / Decimal(10000) +
                        Decimal(AuthCnt()) * Dealer->AdminCPT() / Decimal(100) + Dealer->AdminMPM();
  if (admin > Decimal(0)) {
    net -= admin;
    Line("Admin Cost", -admin);
    less = true;
  }
  // The Net Amount line appears only when at least one deduction was taken.
  if (less) Line("Net Amount", net);
  const Decimal payout = Cents(net * percent / Decimal(100));
  Line("Dealer Split " + STRT(percent) + "%", payout);
  DlrPayout += payout;
}

// BuyR_Values positions are [0] split percent, [1] buy bps, [2] buy cents per sale and [3] monthly
// buy; any missing one counts as zero. A merchant that is not emerging has the FP uplift added to
// the bps.
void MerchRevGrid::AddFlatRate() {
  const std::vector<Decimal> buy = Dealer->BuyR_Values();
  const Decimal split = Nth(buy, 0), buyCents = Nth(buy, 2), buyMonthly = Nth(buy, 3);
  Decimal bps = Nth(buy, 1);
  if (!Merchant.emerging) bps += Dealer->BuyR_FPUplift();
  const Decimal buyRate = bps / Decimal(100);
  Heading("Buy Rate Residual");
  Line("Sales Amount", SalesAmt());
  // The three margins are summed as they are; their sum is rounded.
  const Decimal rate = SalesAmt() * (Merchant.crDisc - buyRate) / Decimal(100);
  Line("x (" + STRT(Merchant.crDisc) + "% - " + STRT(buyRate) + "%) = ", rate);
  DlrReport.push_back(Value(Array{Value("Sales Count"), Value(std::to_string(SalesCnt()))}));
  const Decimal perTxn = Decimal(SalesCnt()) * (Merchant.crTxRate - buyCents) / Decimal(100);
  Line("x (" + Merchant.crTxRate.ToFixed(1) + "c - " + buyCents.ToFixed(1) + "c) = ", perTxn);
  DlrReport.push_back(Value(Array{Value("Monthly Fee"), Value("")}));
  const Decimal monthly = Merchant.stateFee + Merchant.maintFee;
  const Decimal monthlyMargin = monthly - buyMonthly;
  Line("($" + STRC(monthly) + " - $" + STRC(buyMonthly) + ") = ", monthlyMargin);
  const Decimal net = Cents(rate + perTxn + monthlyMargin);
  Line("Net Amount", net);
  const Decimal payout = Cents(net * split / Decimal(100));
  Line("Dealer Split " + STRT(split) + "%", payout);
  DlrPayout += payout;
}

// Runs only for a dealer that shares Class A. Zero gross writes a "No Acquirer Revenue" section
// and leaves the payout unchanged. ClA_Values positions are [0] own percent, [1] BPS, [2] cents
// per authorization and [3] monthly. Unlike the revenue share, the admin cost is rounded to cents
// before it is subtracted.
void MerchRevGrid::AddClassA(const Decimal& gross) {
  if (!Dealer->ShareClA()) return;
  if (gross.IsZero()) {
    Heading("No Acquirer Revenue");
    Close();
    return;
  }
  const std::vector<Decimal> ca = Dealer->ClA_Values();
  Heading("Class A - Acquirer Direct");
  Line("Gross Revenue", gross);
  const Decimal admin = Cents(Nth(ca, 1) * SalesAmt() / Decimal(10000) +
                              Nth(ca, 2) * Decimal(AuthCnt()) / Decimal(100) + Nth(ca, 3));
  Line("Admin Cost", -admin);
  const Decimal net = gross - admin;
  Line("Net Amount ", net);
  // With ClA_Follow the dealer's current revenue share applies instead of its own Class A percent.
  const Decimal percent = Dealer->ClA_Follow() ? Dealer->CurrentRevshare(Month) : Nth(ca, 0);
  const Decimal payout = Cents(net * percent / Decimal(100));
  Line("Dealer Split " + STRT(percent) + "%", payout);
  DlrPayout += payout;
}

// ---- Stored forms ----------------------------------------------------------------------

std::string MerchRevGrid::RevGridText() const {
  // Fields are stored as named pairs, so FromRevGridText reads them by name in any order. SALES
  // holds five numbers in fixed order: sales count, sales amount, refund count, refund amount and
  // authorization count.
  auto pair = [](const char* name, Value v) { return Value(Array{Value(name), std::move(v)}); };
  const Array sales = {Value(Decimal(Sales.salesCnt)), Value(Sales.salesAmt),
                       Value(Decimal(Sales.refundCnt)), Value(Sales.refundAmt),
                       Value(Decimal(Sales.authCnt))};
  return ARRTOSTR(Array{pair("MERCHID", Value(MerchID)), pair("MONTH", Value(Month)),
                        pair("TITLE", Value(Title)), pair("SALES", Value(sales)),
                        pair("COLLECTED", Value(Collected)), pair("ADJUSTMENTS", Value(Adjustments)),
                        pair("ISOCOST", Value(ISOCost)), pair("DLRCHARGES", Value(DlrCharges)),
                        pair("DLRPLATCHRG", Value(DlrPlatChrg)), pair("DLRCHRGFEE", Value(DlrChrgFee)),
                        pair("DLRPAYOUT", Value(DlrPayout)), pair("DLRREPORT", Value(DlrReport)),
                        pair("ISOREPORT", Value(ISOReport))});
}

// Pairs are matched by their uppercased name. Unknown names and malformed pairs are skipped, and
// fields not present keep their values. Returns false when STRTOARR reports the text incomplete,
// keeping whatever was read.
bool MerchRevGrid::FromRevGridText(const std::string& text) {
  bool complete = true;
  const Array pairs = STRTOARR(text, &complete);
  for (const Value& p : pairs) {
    if (!p.IsArray() || p.Arr().size() < 2) continue;
    const std::string name = UpperAscii(XTOC(p.Arr()[0]));
    const Value& v = p.Arr()[1];
    if (name == "MERCHID") MerchID = XTOC(v);
    else if (name == "MONTH") Month = XTOC(v);
    else if (name == "TITLE") Title = XTOC(v);
    else if (name == "SALES" && v.IsArray()) {
      const Array& s = v.Arr();
      // A position past the end reads as zero, so a shorter SALES array still loads.
      auto at = [&](size_t i) { return i < s.size() ? Num(s[i]) : Decimal(); };
      Sales = {at(0).ToInt64(), at(1), at(2).ToInt64(), at(3), at(4).ToInt64()};
    } else if (name == "COLLECTED") Collected = Num(v);
    else if (name == "ADJUSTMENTS") Adjustments = Num(v);
    else if (name == "ISOCOST") ISOCost = Num(v);
    else if (name == "DLRCHARGES") DlrCharges = Num(v);
    else if (name == "DLRPLATCHRG") DlrPlatChrg = Num(v);
    else if (name == "DLRCHRGFEE") DlrChrgFee = Num(v);
    else if (name == "DLRPAYOUT") DlrPayout = Num(v);
    else if (name == "DLRREPORT") DlrReport = v.IsArray() ? v.Arr() : Array{};
    else if (name == "ISOREPORT") ISOReport = v.IsArray() ? v.Arr() : Array{};
  }
  return complete;
}

std::string MerchRevGrid::HtmlDetail() const {
  return HTMLARRTOTABLE(Value(Array{}), Value(DlrReport));
}

// One merchant's section of the run's explanation file: an escaped heading, the detail table and a
// rule. MRCRUN joins these parts one after another.
std::string MerchRevGrid::HtmlFilePart() const {
  return "<h3>" + HTMLESCAPE(MerchID) + " " + HTMLESCAPE(Merchant.name) + "</h3><br>" + HtmlDetail() +
         "<hr>\r\n\r\n";
}

// Delete and insert share one transaction, so a failed insert leaves the earlier row in place.
bool MerchRevGrid::Save() {
  // One row per merchant and month: a row stored before is replaced.
  DbTransaction tx;
  // Starts from the transaction's text so a failed Open still has an error to show; a failed
  // statement or commit replaces it.
  std::string error = tx.Error();
  bool ok = tx.Open() &&
            SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1 AND MerchID=%2", Month,
                                  MerchID),
                    &error) &&
            SQLEXEC(SQLSUBSTITUTE("INSERT INTO MerchRevenue (`Month`,id_Dealer,MerchID,Sales,Collected,"
                                  "DlrPayout,ISOCost,HtmlDetail,RevGrid) VALUES "
                                  "(%1,%2,%3,%4,%5,%6,%7,%8,%9)",
                                  Month, Decimal(id_Dealer()), MerchID, SalesAmt(), Collected, DlrPayout,
                                  ISOCost, HtmlDetail(), RevGridText()),
                    &error);
  if (ok && !tx.Commit()) {
    ok = false;
    error = tx.Error();
  }
  if (!ok) OPERATOR().Message(MsgKind::Stop, "Merchant RevGrid", "Error saving MerchRevenue\r\n" + error);
  return ok;
}

bool MerchRevGrid::Load(const std::string& month) {
  // When several rows exist, the newest by id is read.
  const Value text =
      SQLGETVALUE("SELECT RevGrid FROM MerchRevenue WHERE `Month`=%1 AND MerchID=%2 ORDER BY id DESC",
                  Value(), month.substr(0, 6), MerchID);
  // Returns false when no row is found or RevGrid is not text. An incomplete text still returns
  // true with the fields that were read.
  if (!text.IsText()) return false;
  FromRevGridText(text.Text());
  return true;
}
