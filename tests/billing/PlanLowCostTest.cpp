// The low-cost plan: volumes and uplifts by interchange category, returns,
// assessments, the monthly minimum, the effective rate, cardholder fees, the
// codes that are missing or unknown, the per-sale fee of the funding ledger,
// and the plan's HTML and PDF statement sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "billing/PlanLowCost.h"
#include "common/FileProc.h"
#include "PlanFixture.h"

using namespace plantest;

namespace {

class LowCostTest : public PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    // Returns early when the base fixture's setup failed fatally or skipped the test, so no codes
    // are registered against a fixture that cannot be used.
    if (HasFatalFailure() || IsSkipped()) return;
    // Each code is given category letters and, for some, a brand; the pricing cases below depend
    // on these exact pairings, for example 00306 being debit first and premium second.
    AddICCode("00301", "PB");          // premium business
    AddICCode("00302", "G", "Amex");   // prepaid, Amex brand
    AddICCode("00303", "D");           // debit co-branded
    AddICCode("00304", "F");           // foreign
    AddICCode("00305", "U");           // ultra premium
    AddICCode("00306", "DP");          // debit and premium
    AddICCode("00307", "E");           // emerging, no uplift
    AddICCode("00308", "", "Amex");    // Amex brand only
    AddICCode("00309", "BF");          // business and foreign
  }

  // Default rates: 1.5 % (150 bps), 10 cents an authorisation, returns
  // 1.5 % and 25 cents.
  void AddPlanMerchant(const std::string& id, Pairs cols = {}, Pairs cargo = {}) {
    // Defaults go into a map and the case's columns are written over them, so a case that sets
    // CRDisc or CRTxRate replaces the default rather than adding a second column.
    std::map<std::string, std::string> c = {{"CRDisc", "1.5"}, {"CRTxRate", "10"}};
    for (auto& [k, v] : cols) c[k] = v;
    // The plan tag and the default return rates come first, so a case's own cargo tags follow them
    // and take precedence.
    Pairs g = {{"BillPlan", "EM"}, {"CRRefDisc", "1.5"}, {"CRRefFee", "25"}};
    for (auto& p : cargo) g.push_back(p);  // a later tag replaces an earlier one
    AddMerchant(id, Pairs(c.begin(), c.end()), g);
  }

  // Casts the rated plan to the low-cost type so the tests can read its Amounts, Totals, Rates and
  // summary lines directly.
  BillPlanEmerg& Em(BillPlanRef& p) {
    auto* em = dynamic_cast<BillPlanEmerg*>(p.get());
    EXPECT_NE(em, nullptr);
    return *em;
  }
};

// ---- Pricing table ----------------------------------------------------------------

struct MonthCase {
  const char* name;
  Pairs cols;
  Pairs cargo;
  std::vector<Tx> txs;
  // Amounts hold volumes and counts by slot: 1 to 4 brand sales, 5 to 9 the uplift categories, 10
  // return volume, 11 authorisations, 12 return count.
  std::map<int, const char*> amounts;  // positions not named are 0
  // Totals use the same slots for fees, plus 13 the assessment, 14 the month's fee and 15 the net
  // cardholder fee.
  std::map<int, const char*> totals;   // positions 1..15 not named are 0
  // The effective rate as decimal text; for example, the first case gives (1.50 + 0.50 + 1.25) /
  // 100.00 = 3.25 %, so authorisations and assessment are left out of it.
  const char* emdr;
  bool minimum;
  const char* minDiff;  // "" for none
};

TEST_F(LowCostTest, MonthsPricedByTheTable) {
  const MonthCase cases[] = {
      {"Visa premium business sale: base 1.50, premium 0.50, business 1.25, assessment 0.15",
       {}, {},
       {{.amount = "100.00", .ic = "00301"}},
       {{1, "100"}, {6, "100"}, {8, "100"}, {11, "1"}},
       {{1, "1.50"}, {6, "0.50"}, {8, "1.25"}, {11, "0.10"}, {13, "0.15"}, {14, "3.50"}},
       "3.25", false, ""},
      {"Prepaid Amex counts twice as premium, once as Amex; 0.075 assessment rounds up",
       {}, {},
       {{.card = "AMEX", .amount = "50.00", .ic = "00302"}},
       {{3, "50"}, {6, "100"}, {11, "1"}},
       {{3, "0.75"}, {6, "0.50"}, {11, "0.10"}, {13, "0.08"}, {14, "1.43"}},
       "2.5", false, ""},
      {"Returns of 200.00: 1.5 % is 3.00, 25 cents each",
       {}, {},
       {{.type = "RETU", .amount = "120.00", .ic = "00307"},
        {.type = "RETU", .amount = "80.00"},
        {.type = "RETU", .amount = "5.00", .voided = true},
        {.type = "RETU", .amount = "7.00", .approved = false}},
       {{10, "200"}, {12, "2"}},
       {{10, "3.00"}, {12, "0.50"}, {14, "3.50"}},
       "0", false, ""},
      {"Only Amex sales: the effective rate is over the Amex volume",
       {}, {},
       {{.card = "AMEX", .amount = "80.00", .ic = "00307"}},
       {{3, "80"}, {11, "1"}},
       {{3, "1.20"}, {11, "0.10"}, {13, "0.12"}, {14, "1.42"}},
       "1.5", false, ""},
      {"No card sales: authorisations only, no effective rate",
       {}, {},
       {{.type = "PREA", .amount = "80.00"}, {.type = "AUTH", .amount = "1.00"},
        {.type = "REVL", .amount = "1.00"}},
       {{11, "3"}},
       {{11, "0.30"}, {14, "0.30"}},
       "0", false, ""},
      {"Voided and declined sales count as authorisations, not as volume",
       {}, {},
       {{.amount = "100.00", .voided = true, .ic = "00307"},
        {.amount = "100.00", .approved = false, .ic = "00307"},
        {.type = "PREA", .amount = "30.00"},
        {.type = "PRCO", .card = "MCRD", .amount = "30.00", .ic = "00307"}},
       {{2, "30"}, {11, "3"}},
       {{2, "0.45"}, {11, "0.30"}, {13, "0.05"}, {14, "0.80"}},
       "1.5", false, ""},
      {"A half cent rounds away from zero: 1.5 % of 23.00 is 0.345",
       {}, {},
       {{.amount = "23.00", .ic = "00307"}},
       {{1, "23"}, {11, "1"}},
       {{1, "0.35"}, {11, "0.10"}, {13, "0.03"}, {14, "0.48"}},
       "1.5217391304347826", false, ""},
      {"Debit co-branded at 0 bps, ultra 100, foreign 150; debit cards are other cards",
       {}, {},
       {{.card = "MCRD", .amount = "10.00", .ic = "00303"},
        {.card = "DEBIT", .amount = "10.00", .ic = "00303"},
        {.amount = "40.00", .ic = "00305"},
        {.card = "DISC", .amount = "20.00", .ic = "00304"}},
       {{1, "40"}, {2, "10"}, {4, "30"}, {5, "20"}, {7, "40"}, {9, "20"}, {11, "4"}},
       {{1, "0.60"}, {2, "0.15"}, {4, "0.45"}, {7, "0.40"}, {9, "0.30"}, {11, "0.40"},
        {13, "0.12"}, {14, "2.42"}},
       "2.375", false, ""},
      {"Total 12.00 under a minimum of 25.00 bills the minimum",
       {{"CRTxRate", "45"}, {"CashBack", "25"}}, {},
       {{.amount = "700.00", .ic = "00307"}},
       {{1, "700"}, {11, "1"}},
       {{1, "10.50"}, {11, "0.45"}, {13, "1.05"}, {14, "25"}},
       "1.5", true, "13.00"},
      {"Billing suppressed and nothing to bill: no minimum",
       {{"CashBack", "25"}}, {{"SupressBilling", "Y"}},
       {},
       {},
       {},
       "0", false, ""},
      {"Billing suppressed but fees to bill: the minimum applies",
       {{"CRTxRate", "45"}, {"CashBack", "25"}}, {{"SupressBilling", "Y"}},
       {{.amount = "700.00", .ic = "00307"}},
       {{1, "700"}, {11, "1"}},
       {{1, "10.50"}, {11, "0.45"}, {13, "1.05"}, {14, "25"}},
       "1.5", true, "13.00"},
      {"Cardholder fees of sales less those of returns",
       {}, {},
       {{.amount = "100.00", .ic = "00307", .userFee = "2.00"},
        {.type = "RETU", .amount = "40.00", .userFee = "0.50"},
        {.amount = "10.00", .voided = true, .ic = "00307", .userFee = "9.00"}},
       {{1, "100"}, {10, "40"}, {11, "2"}, {12, "1"}},
       {{1, "1.50"}, {10, "0.60"}, {11, "0.20"}, {12, "0.25"}, {13, "0.15"}, {14, "2.70"},
        {15, "1.50"}},
       "1.5", false, ""},
      {"Chargebacks, funding rows and batches are not priced",
       {}, {},
       {{.type = "CHBK", .amount = "-50.00", .ic = "00301"},
        {.type = "FUND", .card = "FUND", .amount = "500.00"},
        {.type = "SETT", .card = "CREDIT", .amount = "500.00"},
        {.type = "BALR", .card = ""}},
       {},
       {},
       "0", false, ""},
      {"Platform fees are part of the volume (bill amount)",
       {}, {},
       {{.amount = "99.00", .ic = "00307", .isoFee = "1.00"}},
       {{1, "100"}, {11, "1"}},
       {{1, "1.50"}, {11, "0.10"}, {13, "0.15"}, {14, "1.75"}},
       "1.5", false, ""},
  };
  int n = 0;
  for (const MonthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own merchant, L1, L2 and so on, so no case sees another case's
    // transactions.
    const std::string id = "L" + std::to_string(++n);
    AddPlanMerchant(id, c.cols, c.cargo);
    AddTx(id, c.txs);
    BillPlanRef p = Rated(id);
    ASSERT_NE(p, nullptr);
    BillPlanEmerg& em = Em(p);
    // Slot 0 is never checked; every slot from 1 up is compared, so an unexpected nonzero value in
    // a slot the case does not name also fails.
    for (int i = 1; i <= 12; ++i) {
      auto it = c.amounts.find(i);
      EXPECT_EQ(em.Amounts[i], D(it == c.amounts.end() ? "0" : it->second)) << "amount " << i;
    }
    for (int i = 1; i <= 15; ++i) {
      auto it = c.totals.find(i);
      EXPECT_EQ(em.Totals[i], D(it == c.totals.end() ? "0" : it->second)) << "total " << i;
    }
    EXPECT_EQ(em.EMDR, D(c.emdr));
    EXPECT_EQ(em.IsMinimum, c.minimum);
    // The month's fees are the section's total; its lines add up to it.
    EXPECT_EQ(em.Fees, em.Totals[14]);
    EXPECT_EQ(em.UserFee, em.Totals[15]);
    ASSERT_FALSE(em.Summary.empty());
    EXPECT_EQ(em.Summary.back().description, "CARD PROCESSING");
    EXPECT_EQ(em.Summary.back().amount, em.Totals[14]);
    if (*c.minDiff) {
      ASSERT_EQ(em.Summary.size(), 2u);
      EXPECT_EQ(em.Summary[0].description, "MIN MONTHLY DIFF");
      EXPECT_EQ(em.Summary[0].amount, D(c.minDiff));
    } else {
      EXPECT_EQ(em.Summary.size(), 1u);
      Decimal sum;
      for (int i = 1; i <= 13; ++i) sum += em.Totals[i];
      EXPECT_EQ(sum, em.Totals[14]);
    }
  }
}

// Rates 1 to 4 are CRDisc in basis points (2.25 % gives 225), 5 to 9 are the fixed uplifts 0, 50,
// 100, 125 and 150, 10 is CRRefDisc in basis points, 11 and 12 are the authorisation and return
// fees in cents, and 13 is the 15 bps assessment.
TEST_F(LowCostTest, RatesComeFromTheMerchant) {
  AddPlanMerchant("LR", {{"CRDisc", "2.25"}, {"CRTxRate", "7.5"}},
                  {{"CRRefDisc", "0.5"}, {"CRRefFee", "30"}});
  BillPlanRef p = BILLPLANMERCH("LR");
  BillPlanEmerg& em = Em(p);
  const char* rates[] = {"", "225", "225", "225", "225", "0", "50", "100", "125", "150",
                         "50", "7.5", "30", "15"};
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(em.Rates[i], D(rates[i])) << "rate " << i;

  // Cargo values are stored text: one out of range reads as 0, never as a
  // wrapped or clipped number; a number followed by text reads its number.
  AddPlanMerchant("LR2", {}, {{"CRRefDisc", "9e999999"}, {"CRRefFee", " 12.5 cents"}});
  BillPlanRef q = BILLPLANMERCH("LR2");
  // The out-of-range CRRefDisc leaves return rate 10 at zero rather than at a huge or clipped
  // value.
  EXPECT_EQ(Em(q).Rates[10], Decimal());
  EXPECT_EQ(Em(q).Rates[12], D("12.5"));
}

// The setting saved first is switched on before the merchant is rated; the first sale has no code
// and the second has an unknown one, yet both are still priced at the base rate in slot 1.
TEST_F(LowCostTest, MissingAndUnknownCodesAreReportedAndTheBaseRateStillApplies) {
  SETTSAVE("Elavon Assume Emerg", Value(true));
  AddPlanMerchant("LX");
  AddTx("LX", {{.amount = "10.00", .dt = "2026-11-03 10:00:00"},
               {.amount = "20.00", .ic = "07777"},
               {.amount = "30.00", .dt = "2026-11-04 11:00:00", .ic = "00303"},
               {.amount = "40.00", .ic = "00307"},
               {.amount = "50.00", .ic = "00309"}});
  // The error file's path is taken before rating, since rating writes the log lines that are read
  // back at the end.
  const std::string file = BillPlanEmerg::ErrorFile();
  BillPlanRef p = Rated("LX");
  BillPlanEmerg& em = Em(p);
  // 150 is the sum of all five Visa sales; slot 5 takes only the debit sale of 30.00, and the
  // 50.00 business/foreign sale lands in both slot 8 and slot 9.
  EXPECT_EQ(em.Amounts[1], D("150"));
  EXPECT_EQ(em.Amounts[5], D("30"));
  EXPECT_EQ(em.Amounts[8], D("50"));
  EXPECT_EQ(em.Amounts[9], D("50"));
  // The lowest TranCode is the first sale added; the log check assumes the codes run in insertion
  // order, so the debit sale is first + 2.
  const int64_t first =
      SQLGETVALUE("SELECT MIN(TranCode) FROM `transaction` WHERE MerchantID='LX'", Value())
          .Number()
          .ToInt64();
  EXPECT_TRUE(op->Saw("Transaction has no IC Code TranCode: " + std::to_string(first)));
  EXPECT_TRUE(op->Saw("Cannot load IC Code 07777"));
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown[0].title, "Billing Type Error");
  // Right-aligns the code in a ten-character field, as the log line shows it.
  auto pad = [](int64_t code) {
    std::string s = std::to_string(code);
    return std::string(10 - s.size(), ' ') + s;
  };
  // A debit code of an emerging merchant is logged as not emerging; the
  // emerging and the business/foreign codes are not.
  EXPECT_EQ(MEMOREAD(file), "No ICCode - 2026-11-03 10:00:00 LX " + pad(first) + "\r\n" +
                                "Non-emerging - 2026-11-04 11:00:00 LX " + pad(first + 2) +
                                "\r\n");
}

// Worked uplifts on 100.00: D is 0 bps, so 00303 and 00306 stay at 1.75; P adds 0.50 and U adds
// 1.00; BF adds only the B uplift of 1.25, giving 3.00; F adds 1.50; the prepaid code and the
// Amex-only code each add 0.50.
TEST_F(LowCostTest, PerSaleFeeAddsOnlyTheFirstCategory) {
  AddPlanMerchant("LF");
  BillPlanRef p = BILLPLANMERCH("LF");
  struct Case {
    const char* code;
    const char* fee;
  };
  // 100.00: 1.50 base + 0.15 assessment + 0.10 authorisation = 1.75, then
  // the first category's uplift only.
  const Case cases[] = {{"", "1.75"},      {"00303", "1.75"}, {"00306", "1.75"},
                        {"00301", "2.25"}, {"00305", "2.75"}, {"00309", "3.00"},
                        {"00304", "3.25"}, {"00302", "2.25"}, {"00308", "2.25"},
                        {"00307", "1.75"}, {"07777", "1.75"}};
  for (const Case& c : cases) EXPECT_EQ(p->CalcTxnFee(D("100"), c.code), D(c.fee)) << c.code;
  // Not rounded: the ledger rounds what it withholds.
  EXPECT_EQ(p->CalcTxnFee(D("10.01"), "00301"), D("0.315215"));
}

// ---- Statement sections -----------------------------------------------------------------

class LowCostSectionTest : public LowCostTest {
 protected:
  // Visa premium business 100.00 with a cardholder fee of 1.00, Mastercard
  // 1,250.00, a Visa return of 20.00, and 30.00 withheld from deposits.
  BillPlanRef Fixture(const std::string& id, Pairs cargo = {}) {
    // The ShowEMDR flag and any other cargo the test passes are added on top of the plan defaults.
    AddPlanMerchant(id, {}, cargo);
    AddTx(id, {{.amount = "100.00", .ic = "00301", .userFee = "1.00"},
               {.card = "MCRD", .amount = "1250.00", .ic = "00307"},
               {.type = "RETU", .amount = "20.00"}});
    AddFunding(id, "2026-11-10 00:00:00", "SALE", "30.00", "w");
    return Rated(id);
  }
};

// Every row of the section is written with these exact indents and CRLF endings, so the expected
// text must match them byte for byte.
const std::string kRowWhite = "     <TR bgcolor=white>\r\n";
const std::string kRowBlue = "     <TR bgcolor=lightsteelblue>\r\n";
const std::string kRowEnd = "     </TR>\r\n";

TEST_F(LowCostSectionTest, HtmlSection) {
  BillPlanRef p = Fixture("LH", {{"ShowEMDR", "Y"}});
  BillPlanEmerg& em = Em(p);
  // 1.50 + 18.75 + 0.50 + 1.25 + 0.20 + 0.25 + 0.30 + 2.03 = 24.78.
  ASSERT_EQ(em.Totals[14], D("24.78"));  // 2.025 assessment rounds to 2.03
  THtml page;
  em.StmtHtml({}, page);
  // A brand or return row puts its label across two cells, then the value, the rate and the fee.
  auto rate = [](const char* label, const char* amount, const char* rate, const char* total) {
    return kRowWhite + Td("ALIGN=LEFT COLSPAN=2 NOWRAP", label) + Td("ALIGN=RIGHT NOWRAP", amount) +
           Td("ALIGN=RIGHT NOWRAP", rate) + Td("ALIGN=RIGHT NOWRAP", total) + kRowEnd;
  };
  // An uplift category row puts a spacer cell before its label; only the categories with volume
  // appear, here premium and business.
  auto indented = [](const char* label, const char* amount, const char* rate, const char* total) {
    return kRowWhite + Td("ALIGN=LEFT NOWRAP", "&nbsp;&nbsp;&nbsp;&nbsp;") +
           Td("ALIGN=LEFT NOWRAP", label) + Td("ALIGN=RIGHT NOWRAP", amount) +
           Td("ALIGN=RIGHT NOWRAP", rate) + Td("ALIGN=RIGHT NOWRAP", total) + kRowEnd;
  };
  // A total row puts its label right-aligned across four cells, with the value in the fifth.
  auto pair = [](const char* label, const char* value) {
    return kRowWhite + Td("ALIGN=RIGHT COLSPAN=4 NOWRAP", label) + Td("ALIGN=RIGHT NOWRAP", value) +
           kRowEnd;
  };
  // Effective 1.630 is 22.00 / 1,350.00 rounded to three places; Card Brand is the 1,350.00 of
  // sales at 0.15 %; Collected shows the 1.00 cardholder fee and Withheld shows -29.00 against the
  // 30.00 funding row.
  const std::string expected =
      "\r\n\r\n<TABLE  bordercolor=#000080  bgcolor=#FFFFFF border=0  COLS=5 WIDTH=100>\r\n\r\n" +
      kRowWhite + Td("ALIGN=LEFT COLSPAN=5 NOWRAP", "<B>CREDIT CARD ACCEPTANCE</B>") + kRowEnd +
      kRowBlue + Td("ALIGN=LEFT COLSPAN=2 NOWRAP", "Description") +
      Td("ALIGN=RIGHT NOWRAP", " Value") + Td("ALIGN=RIGHT NOWRAP", "  Rate") +
      Td("ALIGN=RIGHT NOWRAP", "Amount") + kRowEnd +
      rate("Visa Sales", "100.00", "1.500%", "1.50") +
      rate("Mastercard Sales", "1,250.00", "1.500%", "18.75") +
      indented("Premium Cards", "100.00", "0.500%", "0.50") +
      indented("Business Cards", "100.00", "1.250%", "1.25") +
      kRowWhite + Td("ALIGN=RIGHT COLSPAN=3 NOWRAP", "Effective") +
      Td("ALIGN=RIGHT NOWRAP", "1.630") + kRowEnd +
      kRowWhite + Td("ALIGN=LEFT COLSPAN=5 NOWRAP", "<B>PROCESSING</B>") + kRowEnd +
      kRowWhite + Td("ALIGN=LEFT COLSPAN=2 NOWRAP", "Authorizations") +
      Td("ALIGN=RIGHT NOWRAP", "2") + Td("ALIGN=RIGHT NOWRAP", "$0.100") +
      Td("ALIGN=RIGHT NOWRAP", "0.20") + kRowEnd +
      kRowWhite + Td("ALIGN=LEFT COLSPAN=2 NOWRAP", "Returns (each)") +
      Td("ALIGN=RIGHT NOWRAP", "1") + Td("ALIGN=RIGHT NOWRAP", "$0.250") +
      Td("ALIGN=RIGHT NOWRAP", "0.25") + kRowEnd +
      rate("Returns (rate)", "20.00", "1.500%", "0.30") +
      rate("Card Brand", "1,350.00", "0.150%", "2.03") +
      pair("<B>TOTAL</B>", "<B>24.78</B>") + pair("Collected from Customers", "-1.00") +
      pair("Withheld from Deposits", "-29.00") +
      kRowWhite + Td("ALIGN=LEFT COLSPAN=9 NOWRAP", "") + kRowEnd +
      "</table>\r\n\r\n\r\n\r\n";
  EXPECT_EQ(page.Text(), expected);
}

TEST_F(LowCostSectionTest, HtmlSectionOfTheMinimumWithoutEffectiveRate) {
  // CashBack of 25 sets the minimum; a single 10.00 sale bills well below it.
  AddPlanMerchant("LM", {{"CashBack", "25"}});
  AddTx("LM", {{.amount = "10.00", .ic = "00307"}});
  BillPlanRef p = Rated("LM");
  THtml page;
  p->StmtHtml({}, page);
  const std::string& html = page.Text();
  EXPECT_NE(html.find(Td("ALIGN=RIGHT COLSPAN=4 NOWRAP", "<B>Minimum</B>") +
                      Td("ALIGN=RIGHT NOWRAP", "<B>25.00</B>")),
            std::string::npos);
  // There is no ShowEMDR tag, no returns, no cardholder fee, no withheld funding and no uplift
  // category, so each of those rows is left out.
  EXPECT_EQ(html.find("Effective"), std::string::npos);
  EXPECT_EQ(html.find("Collected from Customers"), std::string::npos);
  EXPECT_EQ(html.find("Withheld from Deposits"), std::string::npos);
  EXPECT_EQ(html.find("Returns"), std::string::npos);
  EXPECT_EQ(html.find("Premium"), std::string::npos);
}

TEST_F(LowCostSectionTest, EffectiveRateFollowsTheCargoFlagTest) {
  // The merchant's flag as the cargo record tests it: a bare tag is set, a
  // value is set only when it begins with Y or T, and the tag's case does
  // not matter.
  struct Case {
    const char* name;
    Pairs cargo;
    bool shown;
  } cases[] = {
      {"a bare tag", {{"SHOWEMDR", ""}}, true},
      {"Y", {{"ShowEMDR", "Y"}}, true},
      {"t in a lower-case tag", {{"showemdr", "t"}}, true},
      {"1 is not a set flag", {{"ShowEMDR", "1"}}, false},
      {"N", {{"ShowEMDR", "N"}}, false},
      {"no tag", {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each flag case gets its own merchant, and only whether an Effective row appears is checked.
    const std::string id = "LF" + std::to_string(++n);
    AddPlanMerchant(id, {}, c.cargo);
    AddTx(id, {{.amount = "10.00", .ic = "00307"}});
    BillPlanRef p = Rated(id);
    ASSERT_NE(p, nullptr);
    THtml page;
    p->StmtHtml({}, page);
    EXPECT_EQ(page.Text().find("Effective") != std::string::npos, c.shown);
  }
}

// Unlike the HTML section, the PDF prints all five uplift rows, Debit, Premium, Ultra, Business
// and Foreign, including those with no volume.
TEST_F(LowCostSectionTest, PdfSectionReadBack) {
  BillPlanRef p = Fixture("LP", {{"ShowEMDR", "Y"}});
  PrintedSection printed;
  ASSERT_NO_FATAL_FAILURE(PrintSection(*p, CPROGRAMFOLDER + "pdf", printed));
  const SectionSizes& size = printed.size;
  const std::vector<PdfWord>& words = printed.words;
  // Header at 43 underlined at 46; table headers 51; two brand rows and five
  // uplift rows from 56; Effective 91; Processing 96; four processing rows
  // from 101; TOTAL 121; Collected 126; Withheld 131.
  EXPECT_DOUBLE_EQ(size.Height, 96);
  EXPECT_DOUBLE_EQ(size.Width, 200);
  struct Place {
    const char* text;
    // The vertical position of the word in millimetres, compared within 1.2 mm.
    double row;    // mm, baseline
    double x;      // mm
    // When set, the word's right edge is compared with x, for right-aligned figures; otherwise its
    // left edge is used, within 0.8 mm.
    bool right;    // x is the right edge
  };
  // Each word is looked up from 4 mm above its row, so a word that repeats, such as Card in the
  // header and the table headers, is found on the intended row.
  const Place places[] = {
      {"Credit", 43, 10, false},     {"Card", 51, 10, false},     {"Value", 51, 120, true},
      {"Rate", 51, 160, true},       {"Fee", 51, 200, true},      {"Visa", 56, 10, false},
      {"100.00", 56, 120, true},     {"1.500%", 56, 160, true},   {"1.50", 56, 200, true},
      {"Mastercard", 61, 10, false}, {"1,250.00", 61, 120, true}, {"18.75", 61, 200, true},
      {"Debit", 66, 13, false},      {"Premium", 71, 13, false},  {"0.500%", 71, 160, true},
      {"Ultra", 76, 13, false},      {"Business", 81, 13, false}, {"1.250%", 81, 160, true},
      {"Foreign", 86, 13, false},    {"Effective", 91, 160, true}, {"1.630", 91, 200, true},
      {"Processing", 96, 10, false}, {"Authorizations", 101, 10, false},
      {"$0.100", 101, 160, true},    {"$0.250", 106, 160, true},  {"1,350.00", 116, 120, true},
      {"2.03", 116, 200, true},      {"TOTAL", 121, 160, true},   {"24.78", 121, 200, true},
      {"-1.00", 126, 200, true},     {"Deposits", 131, 160, true}, {"-29.00", 131, 200, true},
  };
  for (const Place& pl : places) {
    SCOPED_TRACE(pl.text);
    const PdfWord* w = FindWord(words, pl.text, pl.row - 4);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(Mm(pl.right ? w->xMax : w->xMin), pl.x, 0.8);
    // pdftotext's box ends a little below the baseline.
    EXPECT_NEAR(Mm(w->yMax), pl.row, 1.2);
  }
  // The underline's row has no text; nothing else is printed left of 10 mm.
  for (const auto& w : words) EXPECT_GE(Mm(w.xMin), 9.5) << w.text;
}

}  // namespace
