// The standard plan: authorisation and refund fees per card-type row, the
// discount and non-qualified fees of combined billing (debit and credit
// rates), the monthly minimum with the surcharge split after it, and the
// plan's HTML and PDF statement sections in both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "billing/PlanStandard.h"
#include "PlanFixture.h"

using namespace plantest;

namespace {

// Fixture for standard-plan tests. AddPlanMerchant stores a merchant whose plan columns start from
// the combined-billing defaults below. St reaches the standard plan's own fields on a rated plan.
class StandardTest : public PlanFixture {
 protected:
  // Combined billing; credit 10 cents, 2 %, non-qualified under 10.00 at 25
  // cents; debit 5 cents, 1 %, non-qualified under 20.00 at 15 cents.
  void AddPlanMerchant(const std::string& id, Pairs cols = {}, Pairs cargo = {}) {
    // Plan "2" is combined billing; with these defaults the refund test reads Combined as true.
    // Transaction rates and non-qualified fees are in cents, so CRTxRate 10 prices an
    // authorisation at 0.10. Discounts are percentages, and non-qualified levels are amounts, so
    // CRNQLevel 10 means 10.00.
    std::map<std::string, std::string> c = {
        {"Plan", "2"},      {"CRTxRate", "10"}, {"CRDisc", "2"},     {"CRNQLevel", "10"},
        {"CRNQFee", "25"},  {"DBTxRate", "5"},  {"DBDisc", "1"},     {"DBNQLevel", "20"},
        {"DBNQFee", "15"}};
    // Map assignment overwrites, so each caller column replaces the default of the same key or
    // adds a new one. For example, {"Plan","1"} makes the merchant split billing and leaves every
    // rate as it was.
    for (auto& [k, v] : cols) c[k] = v;
    // The cargo always names the ST plan first, and the caller's cargo follows it. Refund fees and
    // billing suppression therefore reach the plan as cargo, not as columns.
    Pairs g = {{"BillPlan", "ST"}};
    for (auto& p : cargo) g.push_back(p);
    // The map turns back into pairs in key order, and AddMerchant receives the columns in that
    // order.
    AddMerchant(id, Pairs(c.begin(), c.end()), g);
  }
  // Downcasts a rated or loaded plan so a test can read the standard plan's rows, rates and
  // minimum fields; the expectation records a failure if the plan is of another class.
  static BillPlanST& St(BillPlanRef& p) {
    auto* st = dynamic_cast<BillPlanST*>(p.get());
    EXPECT_NE(st, nullptr);
    return *st;
  }
};

// Expected text of one card-type row: the type, the three unrounded fee columns and the row's
// rounded total.
struct RowFees {
  const char* type;
  const char *tranFees, *discFees, *nqFees, *total;
};

// One priced month: plan columns and cargo laid over the defaults, the month's transactions, the
// rows expected and the plan's total fees.
struct StCase {
  const char* name;
  Pairs cols;
  Pairs cargo;
  std::vector<Tx> txs;
  std::vector<RowFees> rows;  // the rows expected, in order
  const char* fees;
  const char* minDiff;  // "" for none
};

// Each case rates a fresh merchant and is checked row by row. It is then checked against the rule
// that the plan's fees are the row totals, plus any minimum difference, plus the surcharge split.
TEST_F(StandardTest, MonthsPricedByTheTable) {
  // Case one traced: sales of 9.99 and 10.00 are discounted, and the voided 9.99 and its void
  // still count as authorisations. Only 9.99 is under the 10.00 level, so 0.40 + 0.3998 + 0.25 =
  // 1.0498, rounded to 1.05. INTERAC at 15.00 is under the debit level of 20.00 and so pays 0.15,
  // with the credit rate and discount, 0.10 + 0.30.
  const StCase cases[] = {
      {"Level 10.00 at 25 cents: 9.99 pays it, 10.00 not; a voided 9.99 and its void net 0",
       {}, {},
       {{.amount = "9.99"}, {.amount = "10.00"}, {.amount = "9.99", .voided = true},
        {.type = "VOID", .amount = "9.99"}},
       // 4 authorisations (3 sales, 1 void) x 0.10; 2 % of 19.99 = 0.3998
       {{"VISA", "0.40", "0.3998", "0.25", "1.05"}},
       "1.05", ""},
      {"Fees stay exact and only the row's total is rounded: 0.005 + 0.005 is 0.01",
       {{"CRTxRate", "0.5"}, {"CRDisc", "0.5"}, {"CRNQLevel", "0"}}, {},
       {{.amount = "1.00"}},
       {{"VISA", "0.005", "0.005", "0", "0.01"}},
       "0.01", ""},
      {"Non-qualified fees of fractions of a cent add up before the total is rounded",
       {{"CRTxRate", "0"}, {"CRDisc", "0"}, {"CRNQFee", "0.4"}}, {},
       {{.amount = "1.00"}, {.amount = "2.00"}},
       {{"VISA", "0", "0", "0.008", "0.01"}},
       "0.01", ""},
      {"A level of -1 charges every sale",
       {{"CRNQLevel", "-1"}}, {},
       {{.amount = "100.00"}, {.card = "MCRD", .amount = "5.00"}},
       {{"VISA", "0.10", "2.00", "0.25", "2.35"}, {"MCRD", "0.10", "0.10", "0.25", "0.45"}},
       "2.80", ""},
      {"INTERAC pays debit non-qualified fees but credit rates; DEBIT pays debit rates",
       {}, {},
       {{.card = "INTERAC", .amount = "15.00"}, {.card = "DEBIT", .amount = "15.00"}},
       {{"INTERAC", "0.10", "0.30", "0.15", "0.55"}, {"DEBIT", "0.05", "0.15", "0.15", "0.35"}},
       "0.90", ""},
      {"Split billing pays authorisation and refund fees only",
       {{"Plan", "1"}}, {{"CRRefFee", "30"}},
       {{.amount = "9.99"}, {.type = "RETU", .amount = "5.00"},
        {.type = "PREA", .amount = "1.00"}, {.amount = "3.00", .approved = false}},
       // authorisations: 1 sale + 1 auth only + 1 declined; one refund at 0.30
       {{"VISA", "0.60", "0", "0", "0.60"}},
       "0.60", ""},
      {"The refund discount is credited; the refund fee defaults to the transaction rate",
       {}, {{"CRRefDisc", "1.0"}},
       {{.amount = "100.00"}, {.type = "RETU", .amount = "50.00"},
        {.type = "RETU", .amount = "10.00", .approved = false}},
       // 1 sale + 1 declined = 2 x 0.10, 1 refund x 0.10; 2.00 - 0.50
       {{"VISA", "0.30", "1.50", "0", "1.80"}},
       "1.80", ""},
      {"Half a cent rounds away from zero at the row's total: 0.10 + 2 % of 12.25 is 0.345",
       {}, {},
       {{.amount = "12.25"}},
       {{"VISA", "0.10", "0.245", "0", "0.35"}},
       "0.35", ""},
      {"Fees 18.00 under a minimum of 25.00 with a surcharge split of 2.00 bill 27.00",
       {{"Plan", "1"}, {"CRTxRate", "1800"}, {"CashBack", "25"}, {"SurCBSplit", "100"}}, {},
       {{.amount = "50.00", .userFee = "2.00"}},
       {{"VISA", "18.00", "0", "0", "18.00"}},
       "27.00", "7.00"},
      {"Billing suppressed and nothing billed: no minimum",
       {{"CashBack", "25"}}, {{"SupressBilling", "Y"}},
       {},
       {},
       "0", ""},
      {"Rows of zeros are still priced (none here)",
       {}, {},
       {{.type = "REVL", .card = "AMEX", .amount = "1.00"}},
       {{"AMEX", "0", "0", "0", "0"}},
       "0", ""},
  };
  // Numbers the cases so each one rates its own merchant (S1, S2 and so on) and never sees another
  // case's transactions.
  int n = 0;
  for (const StCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "S" + std::to_string(++n);
    AddPlanMerchant(id, c.cols, c.cargo);
    AddTx(id, c.txs);
    BillPlanRef p = Rated(id);
    ASSERT_NE(p, nullptr);
    BillPlanST& st = St(p);
    // A wrong row count stops the case here, before the loop indexes rows that are not there.
    ASSERT_EQ(st.Trans.size(), c.rows.size());
    // Adds up the rounded row totals, which the plan's fees are checked against after the loop.
    Decimal rowSum;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const BillCardRow& r = st.Trans[i];
      SCOPED_TRACE(r.type);
      EXPECT_EQ(r.type, c.rows[i].type);
      EXPECT_EQ(r[billrow::TranFees], D(c.rows[i].tranFees));
      EXPECT_EQ(r[billrow::DiscFees], D(c.rows[i].discFees));
      EXPECT_EQ(r[billrow::NQFees], D(c.rows[i].nqFees));
      EXPECT_EQ(r[billrow::Total], D(c.rows[i].total));
      // The row's total is its fees rounded to the cent.
      EXPECT_EQ((r[billrow::TranFees] + r[billrow::DiscFees] + r[billrow::NQFees]).Round(2),
                r[billrow::Total]);
      rowSum += r[billrow::Total];
    }
    EXPECT_EQ(st.Fees, D(c.fees));
    // An empty minDiff means no minimum applies; only its first character is tested.
    if (*c.minDiff) {
      EXPECT_TRUE(st.IsMinimum);
      ASSERT_EQ(st.Summary.size(), 1u);
      EXPECT_EQ(st.Summary[0].description, "MIN MONTHLY DIFF");
      EXPECT_EQ(st.Summary[0].amount, D(c.minDiff));
      // The minimum case traced: rows of 18.00, a difference of 7.00 up to the 25.00 minimum, and
      // a SplitTotal of 2.00 give 27.00.
      EXPECT_EQ(st.Fees, rowSum + D(c.minDiff) + st.SplitTotal);
    } else {
      EXPECT_FALSE(st.IsMinimum);
      EXPECT_TRUE(st.Summary.empty());
      // Without a minimum, the summary holds no line and the fees are the row totals plus the
      // split alone.
      EXPECT_EQ(st.Fees, rowSum + st.SplitTotal);
    }
  }
}

// CalcTxnFee prices one credit sale at the transaction rate plus the discount, and does not round.
// So 0.25 + 2.5 % of 100 = 2.75, and 0.25 + 0.25025 = 0.50025 for 10.01.
TEST_F(StandardTest, PerSaleFeeIsTheCreditRateAndDiscount) {
  AddPlanMerchant("SF", {{"CRTxRate", "25"}, {"CRDisc", "2.5"}});
  BillPlanRef p = BILLPLANMERCH("SF");
  EXPECT_EQ(p->CalcTxnFee(D("100"), ""), D("2.75"));
  EXPECT_EQ(p->CalcTxnFee(D("10.01"), "00301"), D("0.50025"));  // the code is not used
}

// Refund attributes are read from cargo text. " 40 " reads as 40 despite its blanks, and an
// exponent out of range reads as zero. A missing debit refund fee falls back to the debit
// transaction rate of 5, and the column rates stay as set.
TEST_F(StandardTest, RefundAttributesAreStoredText) {
  AddPlanMerchant("SR", {}, {{"CRRefFee", " 40 "}, {"CRRefDisc", "9e999999"}, {"DBRefDisc", "0.5"}});
  BillPlanRef p = BILLPLANMERCH("SR");
  BillPlanST& st = St(p);
  EXPECT_TRUE(st.Combined);
  EXPECT_EQ(st.CreditRates.refFee, D("40"));
  EXPECT_EQ(st.CreditRates.refDisc, Decimal());  // out of range: 0
  EXPECT_EQ(st.DebitRates.refFee, D("5"));       // absent: the debit transaction rate
  EXPECT_EQ(st.DebitRates.refDisc, D("0.5"));
  EXPECT_EQ(st.DebitRates.nqLevel, D("20"));
  EXPECT_EQ(st.CreditRates.nqFee, D("25"));
}

// ---- Statement sections ---------------------------------------------------------------

const std::string kWhite = "     <TR bgcolor=white>\r\n";
// Statement rows alternate between white and light steel blue backgrounds, and each line written
// ends in CR LF.
const std::string kBlue = "     <TR bgcolor=lightsteelblue>\r\n";
const std::string kEnd = "     </TR>\r\n";

// Builds the right-aligned value cells of one row, wrapping each value in <B> for the totals row.
std::string Cells(const std::vector<const char*>& values, bool bold = false) {
  std::string s;
  for (const char* v : values)
    s += Td("ALIGN=RIGHT NOWRAP", bold ? std::string("<B>") + v + "</B>" : std::string(v));
  return s;
}

// Fixture rates a month that covers every row kind. VISA has a sale under the level and a refund.
// MCRD has only an auth-only and a declined sale. AMEX has a REVL with no fees. There is a DEBIT
// sale, and a card type whose name needs HTML escaping.
class StandardSectionTest : public StandardTest {
 protected:
  BillPlanRef Fixture(const std::string& id, Pairs cols = {}) {
    AddPlanMerchant(id, cols);
    AddTx(id, {{.amount = "9.99"},
               {.amount = "100.00"},
               {.type = "RETU", .amount = "20.00"},
               {.type = "PREA", .card = "MCRD", .amount = "5.00"},
               {.card = "MCRD", .amount = "10.00", .approved = false},
               {.type = "REVL", .card = "AMEX", .amount = "1.00"},
               {.card = "DEBIT", .amount = "15.00"},
               {.card = "V&X", .amount = "1.00"}});
    return Rated(id);
  }
};

TEST_F(StandardSectionTest, HtmlSectionCombined) {
  BillPlanRef p = Fixture("SH");
  // 3.67 is the sum of the rounded row totals: VISA 0.30 + 2.1998 + 0.25 = 2.75, MCRD two
  // authorisations at 0.20, DEBIT 0.35, and V&X 0.10 + 0.02 + 0.25 = 0.37.
  ASSERT_EQ(p->Fees, D("3.67"));
  THtml page;
  p->StmtHtml({}, page);
  // MCRD has fees but no value, so its effective rate prints as 0.000%. V&X is escaped to V&amp;X,
  // and the totals row carries no effective rate cell.
  const std::string expected =
      "\r\n\r\n<TABLE  bordercolor=#000080  bgcolor=#FFFFFF border=0  COLS=11 WIDTH=100>\r\n\r\n" +
      kWhite + Td("ALIGN=LEFT COLSPAN=9 NOWRAP", "<B>CARD PROCESSING</B>") + kEnd + kBlue +
      Td("ALIGN=CENTER ROWSPAN=2 NOWRAP", "") + Td("ALIGN=CENTER COLSPAN=2 NOWRAP", "PURCHASE") +
      Td("ALIGN=CENTER COLSPAN=2 NOWRAP", "RETURN") + Td("ALIGN=CENTER ROWSPAN=2", "AUTH ONLY") +
      Td("ALIGN=CENTER COLSPAN=2 NOWRAP", "") + Td("ALIGN=CENTER ROWSPAN=2", "SCHRG SPLIT") +
      Td("ALIGN=CENTER COLSPAN=3", "TRAN FEES") + Td("ALIGN=CENTER ROWSPAN=2", "EFF RATE") + kEnd +
      kBlue + Td("ALIGN=CENTER NOWRAP", "NUM") + Td("ALIGN=CENTER NOWRAP", "VALUE") +
      Td("ALIGN=CENTER NOWRAP", "NUM") + Td("ALIGN=CENTER NOWRAP", "VALUE") +
      Td("ALIGN=CENTER NOWRAP", "DECL") + Td("ALIGN=CENTER NOWRAP", "VOID") +
      Td("ALIGN=CENTER NOWRAP", "RATE") + Td("ALIGN=CENTER NOWRAP", "DISC") +
      Td("ALIGN=CENTER NOWRAP", "N/QF") + kEnd +
      // VISA: 2 authorisations and a refund at 0.10; 2 % of 109.99; one
      // non-qualified sale; 2.75 over 89.99.
      kWhite + Td("ALIGN=LEFT NOWRAP", "VISA") +
      Cells({"2", "109.99", "1", "-20.00", "0", "0", "0", "0.00", "0.30", "2.20", "0.25",
             "3.056%"}) +
      kEnd + kBlue + Td("ALIGN=LEFT NOWRAP", "MCRD") +
      Cells({"0", "0.00", "0", "0.00", "1", "1", "0", "0.00", "0.20", "0.00", "0.00", "0.000%"}) +
      kEnd +
      // AMEX holds only zeros and is left out; the colours go on alternating.
      kWhite + Td("ALIGN=LEFT NOWRAP", "DEBIT") +
      Cells({"1", "15.00", "0", "0.00", "0", "0", "0", "0.00", "0.05", "0.15", "0.15", "2.333%"}) +
      kEnd + kBlue + Td("ALIGN=LEFT NOWRAP", "V&amp;X") +
      Cells({"1", "1.00", "0", "0.00", "0", "0", "0", "0.00", "0.10", "0.02", "0.25", "37.000%"}) +
      kEnd + kWhite + Td("ALIGN=LEFT NOWRAP", "<B>TOTAL</B>") +
      Cells({"4", "125.99", "1", "-20.00", "1", "1", "0", "0.00", "0.65", "2.37", "0.65"}, true) +
      kEnd + kWhite + Td("ALIGN=LEFT COLSPAN=9 NOWRAP", "") + kEnd + "</table>\r\n\r\n\r\n\r\n";
  // The whole section is compared, so any change of spacing, attribute order or line ending fails
  // here.
  EXPECT_EQ(page.Text(), expected);
}

// Rates one 10.00 sale under a minimum of 25.00 in both layouts. The combined table has 11 columns
// and its minimum spans the three fee columns; the split table has 13 and shows the minimum in one
// fee cell.
TEST_F(StandardSectionTest, HtmlSectionWithTheMinimumInBothLayouts) {
  struct Case {
    const char* plan;
    std::string columns;
    std::string totalFee;
  };
  const Case cases[] = {
      {"2", "COLS=11", Td("ALIGN=RIGHT COLSPAN=3 NOWRAP", "<B>25.00</B> Minimum")},
      {"1", "COLS=13", Td("ALIGN=RIGHT NOWRAP", "<B>25.00</B> Minimum")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const std::string id = "SM" + std::to_string(++n);
    AddPlanMerchant(id, {{"Plan", c.plan}, {"CashBack", "25"}});
    AddTx(id, {{.amount = "10.00"}});
    BillPlanRef p = Rated(id);
    THtml page;
    p->StmtHtml({}, page);
    const std::string& html = page.Text();
    EXPECT_NE(html.find(c.columns), std::string::npos);
    // The totals row ends with the minimum in place of the fees.
    EXPECT_NE(html.find(Td("ALIGN=RIGHT NOWRAP", "<B>0.00</B>") + c.totalFee + kEnd),
              std::string::npos)
        << html;
    const bool combined = std::string(c.plan) == "2";
    // The N/QF heading appears only in the combined layout, and TRAN RATE only in the split one.
    EXPECT_EQ(html.find("N/QF") != std::string::npos, combined);
    EXPECT_EQ(html.find("TRAN RATE") != std::string::npos, !combined);
    // Rows exist only for the card types the month has: no MCRD row here.
    EXPECT_EQ(html.find(Td("ALIGN=LEFT NOWRAP", "MCRD")), std::string::npos);
  }
  // Billing suppressed and nothing owed: no minimum is billed, so none is shown.
  AddPlanMerchant("SMX", {{"Plan", "1"}, {"CashBack", "25"}}, {{"SupressBilling", "Y"}});
  // Suppressed billing with no transactions bills no minimum. The totals row then ends in a plain
  // 0.00 cell.
  BillPlanRef p = Rated("SMX");
  THtml page;
  p->StmtHtml({}, page);
  EXPECT_EQ(page.Text().find("Minimum"), std::string::npos) << page.Text();
  EXPECT_NE(page.Text().find(Td("ALIGN=RIGHT NOWRAP", "<B>0.00</B>") + kEnd), std::string::npos);
}

// Places the printed words of the standard month in the PDF and compares each word's row and
// chosen edge with its expected position.
TEST_F(StandardSectionTest, PdfSectionReadBack) {
  BillPlanRef p = Fixture("SP");
  PrintedSection printed;
  ASSERT_NO_FATAL_FAILURE(PrintSection(*p, CPROGRAMFOLDER + "pdf", printed));
  const SectionSizes& size = printed.size;
  const std::vector<PdfWord>& words = printed.words;
  // Header 43 (line at 46), two header lines 51 and 56, four rows from 61,
  // totals 81.
  EXPECT_DOUBLE_EQ(size.Height, 46);
  EXPECT_DOUBLE_EQ(size.Width, 200);
  struct Place {
    const char* text;
    double row;
    double x;
    char align;  // 'l' left edge, 'r' right edge, 'c' centre
  };
  const Place places[] = {
      {"Card", 43, 10, 'l'},     {"Purchase", 51, 35, 'c'}, {"Return", 51, 65, 'c'},
      {"Only", 51, 90, 'r'},     {"Split", 51, 135, 'r'},   {"Rate", 51, 200, 'r'},
      {"Num", 56, 30, 'r'},      {"Value", 56, 45, 'r'},    {"Decl", 56, 105, 'r'},
      {"Void", 56, 120, 'r'},    {"Disc", 56, 165, 'r'},    {"N/QF", 56, 180, 'r'},
      {"VISA", 61, 10, 'l'},     {"109.99", 61, 45, 'r'},   {"-20.00", 61, 75, 'r'},
      {"2.20", 61, 165, 'r'},    {"3.056%", 61, 200, 'r'},  {"MCRD", 66, 10, 'l'},
      {"DEBIT", 71, 10, 'l'},    {"2.333%", 71, 200, 'r'},  {"V&X", 76, 10, 'l'},
      {"37.000%", 76, 200, 'r'}, {"TOTAL", 81, 10, 'l'},    {"125.99", 81, 45, 'r'},
      {"2.37", 81, 165, 'r'},
  };
  for (const Place& pl : places) {
    SCOPED_TRACE(pl.text);
    const PdfWord* w = FindWord(words, pl.text, pl.row - 4);
    ASSERT_NE(w, nullptr);
    // Left-aligned words are placed by their left edge, right-aligned ones by their right edge,
    // and centred headings by the midpoint of both.
    const double x = pl.align == 'l' ? w->xMin : pl.align == 'r' ? w->xMax : (w->xMin + w->xMax) / 2;
    // Centred headings get 1.0 of slack and edges 0.8; rows get 1.2.
    EXPECT_NEAR(Mm(x), pl.x, pl.align == 'c' ? 1.0 : 0.8);
    EXPECT_NEAR(Mm(w->yMax), pl.row, 1.2);
  }
  // AMEX, a row of zeros, is not printed, just as the HTML section leaves it out.
  EXPECT_EQ(FindWord(words, "AMEX"), nullptr);
  // The totals row has no effective rate.
  for (const auto& w : words)
    if (Mm(w.yMax) > 79 && Mm(w.xMax) > 195) ADD_FAILURE() << w.text;
}

// In the split layout with a minimum, 25.00 is printed at the right edge of the Tran Rate column,
// 180. The word Minimum that the HTML adds is not printed, and there is no N/QF column.
TEST_F(StandardSectionTest, PdfSectionOfTheMinimumSplitLayout) {
  AddPlanMerchant("SQ", {{"Plan", "1"}, {"CashBack", "25"}});
  AddTx("SQ", {{.amount = "10.00"}});
  BillPlanRef p = Rated("SQ");
  PrintedSection printed;
  ASSERT_NO_FATAL_FAILURE(PrintSection(*p, CPROGRAMFOLDER + "pdf", printed));
  const std::vector<PdfWord>& words = printed.words;
  // The search starts at 50 so it finds the heading's "Rate" rather than a later word.
  const PdfWord* rate = FindWord(words, "Rate", 50);  // "Tran Rate" at 180
  ASSERT_NE(rate, nullptr);
  EXPECT_NEAR(Mm(rate->xMax), 180, 0.8);
  const PdfWord* min = FindWord(words, "25.00");
  ASSERT_NE(min, nullptr);
  EXPECT_NEAR(Mm(min->xMax), 180, 0.8);
  EXPECT_EQ(FindWord(words, "Minimum"), nullptr);
  EXPECT_EQ(FindWord(words, "N/QF"), nullptr);
  EXPECT_EQ(FindWord(words, "0.10", 64), nullptr);  // the fee itself is not printed
}

}  // namespace
