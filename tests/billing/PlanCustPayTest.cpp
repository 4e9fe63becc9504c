// The customer-pay plans: cardholder-paid sales checked against the
// customer-pay rates with the 99% rule, merchant-paid sales at the merchant's
// rates with the plan's uplifts, refunds, rounding, the funding ledger's fee
// (none), and the statement section in HTML and PDF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "billing/PlanCustPay.h"
#include "support/DbFixture.h"
#include "PlanFixture.h"

// Rows name only the fields that differ from a plain sale.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace plantest;

namespace {

// Fixture for the customer-pay plans: each test gets the plan installed and three interchange
// codes whose flag letters mark a consumer, a business and a foreign card, so each row picks its
// uplift by its .ic field.
class CustPayTest : public PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    // When the base fixture failed or skipped, for instance without a database, installing the
    // plan and codes would only add errors, so setup stops here.
    if (HasFatalFailure() || IsSkipped()) return;
    PLANCUSTPAYINSTALL();
    AddICCode("00301", "E");  // consumer
    AddICCode("00302", "B");  // business
    AddICCode("00303", "F");  // foreign
  }

  // Customer-pay rates 10 cents and 2.0%; merchant-pay 15 cents and 3.0%;
  // refunds 25 cents and 2.5%.
  void Merchant(const std::string& id, const std::string& plan = "UP") {
    // The rate columns go into the merchant row itself, while the plan code and the refund rates
    // go into its cargo tags; rates are cents per item and percent of value.
    AddMerchant(id,
                {{"DBTxRate", "10"}, {"DBDisc", "2.0"}, {"CRTxRate", "15"}, {"CRDisc", "3.0"}},
                {{"BillPlan", plan}, {"CRRefFee", "25"}, {"CRRefDisc", "2.5"}});
  }

  // Turns each LF into CR LF so that a raw-string expectation written with plain newlines compares
  // equal to the page text, whose lines end with CR LF.
  static std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }

  // Yields nullptr when the merchant's plan is not a customer-pay plan, so each test asserts it
  // before it reads the Customer or MerchFee blocks.
  static BillPlanUserPay* Pay(const BillPlanRef& p) { return dynamic_cast<BillPlanUserPay*>(p.get()); }
};

TEST_F(CustPayTest, CardholdersWhoPaidLessThanNinetyNinePercentLeaveABalance) {
  // 100 cardholder-paid sales of 50.00: the fee is 10.00 + 100.00 = 110.00.
  struct Case {
    const char* paid;
    const char* balance;
  } cases[] = {
      {"110.00", "0"},    {"120.00", "0"},    {"109.00", "0"},
      {"108.90", "0"},    // exactly 99%
      {"108.89", "1.11"}, {"108.00", "2.00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paid);
    // A fresh merchant for each case keeps each case's transactions apart, since all cases share
    // one database within one test.
    const std::string id = "CB" + std::to_string(++n);
    Merchant(id);
    std::vector<Tx> rows;
    // 99 rows at 1.08 carry 106.92 of the cardholder fee; the last row carries the rest, so the
    // fees add up exactly to c.paid.
    for (int i = 0; i < 99; ++i) rows.push_back({.amount = "50.00", .ic = "00301", .userFee = "1.08"});
    // For example, paid 108.89 gives a last fee of 1.97, and paid 110.00 gives 3.08.
    const std::string last = (D(c.paid) - D("106.92")).ToFixed(2);
    rows.push_back({.amount = "50.00", .ic = "00301", .userFee = last});
    AddTx(id, rows);
    BillPlanRef p = Rated(id);
    ASSERT_NE(Pay(p), nullptr);
    const auto& cu = Pay(p)->Customer;
    EXPECT_EQ(cu.SaleCnt, D("100"));
    EXPECT_EQ(cu.SaleAmt, D("5000"));
    EXPECT_EQ(cu.FeePaid, D(c.paid));
    EXPECT_EQ(cu.TranFee, D("10.00"));
    EXPECT_EQ(cu.DiscFee, D("100.00"));
    EXPECT_EQ(cu.FeeTotal, D("110.00"));
    // The 99% rule: 99% of 110.00 is 108.90, so paying that or more leaves nothing. Paying 108.89
    // leaves the full shortfall of 110.00 - 108.89 = 1.11, not just the gap up to 99%.
    EXPECT_EQ(cu.FeeBal, D(c.balance));
    // No sale is merchant-paid and there are no refunds, so the merchant's total is just the
    // cardholders' balance.
    EXPECT_EQ(Pay(p)->MerchFee.FeeTotal, D(c.balance));
    // The plan charges the balance and what the cardholders paid; the
    // cardholders' part is their fee.
    EXPECT_EQ(p->Fees, D(c.balance) + D(c.paid));
    EXPECT_EQ(p->UserFee, D(c.paid));
    ASSERT_EQ(p->Summary.size(), 1u);
    // The whole charge appears as one summary line, whatever the split between cardholders and
    // merchant.
    EXPECT_EQ(p->Summary[0].description, "CARD PROCESSING");
    EXPECT_EQ(p->Summary[0].amount, p->Fees);
  }
}

TEST_F(CustPayTest, MerchantPaidSalesUpliftsAndRefunds) {
  struct Case {
    const char* plan;
  } cases[] = {{"UP"}, {"PU"}};  // flags "EDC" and "DC": both uplifts on both
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const std::string id = "CM" + std::to_string(++n);
    Merchant(id, c.plan);
    // The merchant-paid sales are the four rows with no cardholder fee. Declined, voided and
    // pre-authorisation rows count as neither sale nor refund, and the voided refund is left out
    // of the refunds.
    AddTx(id, {
                  {.amount = "100.00", .ic = "00302"},                       // business
                  {.card = "MCRD", .amount = "200.00", .ic = "00303"},      // foreign
                  {.type = "PURC", .card = "AMEX", .amount = "50.00", .ic = "00301"},
                  {.type = "POST", .card = "DEBIT", .amount = "50.00"},
                  {.amount = "300.00", .ic = "00302", .userFee = "6.10"},    // cardholder paid: no uplift
                  {.amount = "10.00", .ic = "00301", .userFee = "0.01"},     // a cent is cardholder paid
                  {.amount = "999.00", .approved = false, .ic = "00302"},    // declined
                  {.amount = "999.00", .voided = true, .ic = "00303"},       // voided
                  {.type = "PREA", .amount = "75.00", .ic = "00301"},
                  {.type = "RETU", .amount = "40.00", .ic = "00301"},
                  {.type = "RETU", .amount = "60.00", .ic = "00302"},
                  {.type = "RETU", .amount = "60.00", .voided = true, .ic = "00302"},
              });
    BillPlanRef p = Rated(id);
    ASSERT_NE(Pay(p), nullptr);
    const auto& m = Pay(p)->MerchFee;
    EXPECT_EQ(m.SaleCnt, D("4"));
    EXPECT_EQ(m.SaleAmt, D("400.00"));
    EXPECT_EQ(m.CorpAmt, D("100.00"));
    EXPECT_EQ(m.ForAmt, D("200.00"));
    // Uplifts apply only to merchant-paid sales: 0.5% of the 100.00 business sale and 1% of the
    // 200.00 foreign sale. The 300.00 business sale the cardholder paid for adds none.
    EXPECT_EQ(m.CorpFee, D("0.50"));
    EXPECT_EQ(m.ForFee, D("2.00"));
    // 4 sales at 15 cents and 400.00 at 3.0%; the refunds below are 2 at 25 cents and 100.00 at
    // 2.5%.
    EXPECT_EQ(m.TranFee, D("0.60"));
    EXPECT_EQ(m.DiscFee, D("12.00"));
    EXPECT_EQ(m.RefundCnt, D("2"));
    EXPECT_EQ(m.RefundAmt, D("100.00"));
    EXPECT_EQ(m.RefundTran, D("0.50"));
    EXPECT_EQ(m.RefundDisc, D("2.50"));
    const auto& cu = Pay(p)->Customer;
    // Any cardholder fee, even one cent, moves a sale to the customer-pay side: 300.00 and 10.00
    // make 310.00 over 2 sales.
    EXPECT_EQ(cu.SaleCnt, D("2"));
    EXPECT_EQ(cu.SaleAmt, D("310.00"));
    EXPECT_EQ(cu.FeePaid, D("6.11"));
    EXPECT_EQ(cu.FeeTotal, D("6.40"));  // 0.20 + 6.20
    EXPECT_EQ(cu.FeeBal, D("0.29"));     // 6.11 is below 99% of 6.40
    EXPECT_EQ(m.FeeTotal, D("18.39"));   // 0.29 + 0.60 + 12.00 + 0.50 + 2.00 + 0.50 + 2.50
    // The plan's fees are the merchant's 18.39 plus the 6.11 the cardholders paid.
    EXPECT_EQ(p->Fees, D("24.50"));
  }
}

TEST_F(CustPayTest, FeesStayExactAndTheMonthIsRoundedOnce) {
  struct Case {
    const char* name;
    std::vector<Tx> txs;
    const char *custDisc, *feeBal, *merchDisc, *corpFee, *feeTotal, *fees;
  } cases[] = {
      // 0.25 at 2.0% is half a cent: the balance is 0.105 - 0.01; the
      // merchant's 0.75 at 3.0% is 2.25 cents; 0.2675 + 0.01 is 0.28.
      {"Half a cent and a quarter cent are kept",
       {{.amount = "0.25", .ic = "00301", .userFee = "0.01"}, {.amount = "0.75", .ic = "00301"}},
       "0.005", "0.095", "0.0225", "0", "0.2675", "0.28"},
      // A business sale of 1.50: 0.15 + 0.045 + 0.0075 = 0.2025, billed
      // 0.20 (each line rounded first would give 0.15 + 0.05 + 0.01).
      {"Business uplift and discount add up before rounding",
       {{.amount = "1.50", .ic = "00302"}},
       "0", "0", "0.045", "0.0075", "0.2025", "0.20"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "CR" + std::to_string(++n);
    Merchant(id);
    AddTx(id, c.txs);
    BillPlanRef p = Rated(id);
    ASSERT_NE(p, nullptr);
    const auto& cu = Pay(p)->Customer;
    const auto& m = Pay(p)->MerchFee;
    EXPECT_EQ(cu.DiscFee, D(c.custDisc));
    EXPECT_EQ(cu.FeeBal, D(c.feeBal));
    EXPECT_EQ(m.DiscFee, D(c.merchDisc));
    EXPECT_EQ(m.CorpFee, D(c.corpFee));
    // The merchant total is the exact sum of its parts, with no line rounded, so it keeps
    // fractions of a cent.
    EXPECT_EQ(m.FeeTotal, cu.FeeBal + m.TranFee + m.DiscFee + m.CorpFee + m.ForFee +
                              m.RefundTran + m.RefundDisc);
    EXPECT_EQ(m.FeeTotal, D(c.feeTotal));
    // Only the plan's fees are rounded. 0.2675 becomes 0.27, and adding the 0.01 the cardholders
    // paid gives 0.28; 0.2025 becomes 0.20.
    EXPECT_EQ(p->Fees, D(c.fees));
  }
}

TEST_F(CustPayTest, NoTransactionsAndNoFeeForTheFundingLedger) {
  // A merchant with no transactions and no funding rows, so every total stays zero.
  Merchant("CN1", "PU");
  BillPlanRef p = Rated("CN1");
  ASSERT_NE(Pay(p), nullptr);
  EXPECT_EQ(p->Fees, Decimal());
  EXPECT_EQ(p->UserFee, Decimal());
  EXPECT_EQ(Pay(p)->Customer.FeeBal, Decimal());
  EXPECT_EQ(Pay(p)->MerchFee.FeeTotal, Decimal());
  // This plan puts no fee on a funding-ledger row, whatever the amount or interchange code,
  // whether it is asked through the plan or through the merchant lookup.
  EXPECT_EQ(p->CalcTxnFee(D("100"), "00302"), Decimal());
  EXPECT_EQ(BILLCALCTXNFEE("CN1", D("250.00"), "00303"), Decimal());

  THtml page;
  p->StmtHtml(Array{}, page);
  // An empty month still prints both sections, each with its zero-balance wording.
  EXPECT_NE(page.Text().find("No Balance Payable"), std::string::npos);
  EXPECT_NE(page.Text().find("No Fees Payable"), std::string::npos);
  // No merchant-paid rows: their rates (CRDisc 3.0, CRTxRate 15) are
  // nowhere on the page.
  EXPECT_EQ(page.Text().find("3.000%"), std::string::npos);
  EXPECT_EQ(page.Text().find("15.0 cents"), std::string::npos);
}

class CustPaySectionTest : public CustPayTest {
 protected:
  BillPlanRef Month() {
    // One month: two cardholder-paid sales worth 1,500.00 with 29.00 in fees, a business and a
    // foreign merchant-paid sale, one refund, and 35.00 withheld on the funding ledger.
    Merchant("CS1");
    AddTx("CS1", {{.amount = "1000.00", .ic = "00301", .userFee = "20.00"},
                  {.amount = "500.00", .ic = "00301", .userFee = "9.00"},
                  {.amount = "200.00", .ic = "00302"},
                  {.amount = "100.00", .ic = "00303"},
                  {.type = "RETU", .amount = "80.00", .ic = "00301"}});
    // The date lies inside the November period that Rated uses, so the withheld fees count toward
    // PrePaid.
    AddFunding("CS1", "2026-11-10 09:00:00", "SALE", "35.00", "R1");
    return Rated("CS1");
  }
};

TEST_F(CustPaySectionTest, HtmlSectionIsThePage) {
  BillPlanRef p = Month();
  // Cardholders paid 29.00 of 30.20 (below 99%): a balance of 1.20. The
  // merchant's own fees 13.55 and the balance, less 6.00 withheld (35.00
  // withheld less the 29.00 the cardholders paid), leave 8.75.
  EXPECT_EQ(Pay(p)->Customer.FeeBal, D("1.20"));
  // 9.00 + 0.30 + 1.00 + 1.00 + 0.25 + 2.00 = 13.55 of merchant fees, plus the 1.20 balance.
  EXPECT_EQ(Pay(p)->MerchFee.FeeTotal, D("14.75"));
  EXPECT_EQ(p->PrePaid(), D("6.00"));
  THtml page;
  p->StmtHtml(Array{}, page);
  // The expectation is the whole page, spacing included, so any change to the plan's HTML layout
  // shows here.
  EXPECT_EQ(page.Text(), Crlf(R"html(

<TABLE  bordercolor=#000080  bgcolor=#FFFFFF border=0  COLS=3 WIDTH=100>

     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=5 NOWRAP><B>Customer Pay Transactions</B></td>
     </TR>
     <TR bgcolor=lightsteelblue>
          <TD ALIGN=LEFT NOWRAP>Total Sales</td>
          <TD ALIGN=RIGHT NOWRAP>1,500.00</td>
          <TD ALIGN=RIGHT NOWRAP>2.000%</td>
     </TR>
     <TR bgcolor=lightsteelblue>
          <TD ALIGN=LEFT NOWRAP>Number of Sales</td>
          <TD ALIGN=RIGHT NOWRAP>2</td>
          <TD ALIGN=RIGHT NOWRAP>10.0 cents</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=2 NOWRAP>Collected from Customers</td>
          <TD ALIGN=RIGHT NOWRAP>29.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=2 NOWRAP>Balance Payable</td>
          <TD ALIGN=RIGHT NOWRAP><b>1.20</b></td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=3 NOWRAP></td>
     </TR>
</table>





<TABLE  bordercolor=#000080  bgcolor=#FFFFFF border=0  COLS=4 WIDTH=100>

     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=5 NOWRAP><B>Merchant Pay Transactions</B></td>
     </TR>
     <TR bgcolor=lightsteelblue>
          <TD ALIGN=LEFT NOWRAP>Description</td>
          <TD ALIGN=RIGHT NOWRAP>Value</td>
          <TD ALIGN=RIGHT NOWRAP>Rate</td>
          <TD ALIGN=RIGHT NOWRAP>Fee</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Total Sales</td>
          <TD ALIGN=RIGHT NOWRAP>300.00</td>
          <TD ALIGN=RIGHT NOWRAP>3.000%</td>
          <TD ALIGN=RIGHT NOWRAP>9.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Number of Sales</td>
          <TD ALIGN=RIGHT NOWRAP>2</td>
          <TD ALIGN=RIGHT NOWRAP>15.0 cents</td>
          <TD ALIGN=RIGHT NOWRAP>0.30</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Corporate Cards</td>
          <TD ALIGN=RIGHT NOWRAP>200.00</td>
          <TD ALIGN=RIGHT NOWRAP>0.5%</td>
          <TD ALIGN=RIGHT NOWRAP>1.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Foreign Cards</td>
          <TD ALIGN=RIGHT NOWRAP>100.00</td>
          <TD ALIGN=RIGHT NOWRAP>1%</td>
          <TD ALIGN=RIGHT NOWRAP>1.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Number of Refunds</td>
          <TD ALIGN=RIGHT NOWRAP>1</td>
          <TD ALIGN=RIGHT NOWRAP>25.0 cents</td>
          <TD ALIGN=RIGHT NOWRAP>0.25</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Value of Refunds</td>
          <TD ALIGN=RIGHT NOWRAP>80.00</td>
          <TD ALIGN=RIGHT NOWRAP>2.500%</td>
          <TD ALIGN=RIGHT NOWRAP>2.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=RIGHT COLSPAN=3 NOWRAP>Withheld from Deposits</td>
          <TD ALIGN=RIGHT NOWRAP>-6.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=RIGHT COLSPAN=3 NOWRAP><B>Fees Payable</B></td>
          <TD ALIGN=RIGHT NOWRAP><B>8.75</B></td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=4 NOWRAP></td>
     </TR>
</table>



)html"));
}

TEST_F(CustPaySectionTest, PdfSectionTextsAndPositions) {
  BillPlanRef p = Month();
  // The process id in the folder name keeps concurrent runs from writing the same files.
  const std::string folder =
      std::filesystem::temp_directory_path() / ("custpdf" + std::to_string(::getpid()));
  PrintedSection printed;
  // PrintSection asserts inside a void helper, and such a failure only leaves the helper; this
  // wrapper stops the test too when it happens.
  ASSERT_NO_FATAL_FAILURE(PrintSection(*p, folder, printed));
  const SectionSizes& size = printed.size;
  const std::vector<PdfWord>& words = printed.words;
  // The section spans both blocks, whose right edges end at 200 mm.
  EXPECT_EQ(size.Width, 200);
  // Two blocks side by side: the cardholders' from 10 to 100, the
  // merchant's from 110 to 200. {word, left block?, edge, column, line}
  // where line counts from the table head (0).
  struct At {
    const char* word;
    bool left;
    char edge;  // 'L' left edge at the column, 'R' right edge
    double col;
    int line;
  } expect[] = {
      {"Description", true, 'L', 10, 0},  {"Value", true, 'R', 60, 0},
      {"Rate", true, 'R', 80, 0},         {"Fee", true, 'R', 100, 0},
      {"1,500.00", true, 'R', 60, 1},     {"2.000%", true, 'R', 80, 1},
      {"30.00", true, 'R', 100, 1},       {"0.20", true, 'R', 100, 2},
      {"(29.00)", true, 'R', 100, 3},     {"Balance", true, 'L', 10, 4},
      {"1.20", true, 'R', 100, 4},
      {"Description", false, 'L', 110, 0}, {"Value", false, 'R', 160, 0},
      {"Rate", false, 'R', 180, 0},       {"Fee", false, 'R', 200, 0},
      {"300.00", false, 'R', 160, 1},     {"3.000%", false, 'R', 180, 1},
      {"9.00", false, 'R', 200, 1},       {"0.30", false, 'R', 200, 2},
      {"Corporate", false, 'L', 110, 3},  {"0.5%", false, 'R', 180, 3},
      {"Foreign", false, 'L', 110, 4},    {"1%", false, 'R', 180, 4},
      {"0.25", false, 'R', 200, 5},       {"2.500%", false, 'R', 180, 6},
      {"2.00", false, 'R', 200, 6},       {"Withheld", false, 'L', 110, 7},
      {"6.00", false, 'R', 200, 7},      {"Fees", false, 'L', 110, 8},
      {"8.75", false, 'R', 200, 8},
  };
  // Words are told apart by block. A right edge at or before 105 mm, midway between the blocks'
  // ends at 100 and starts at 110, puts a word in the cardholders' block; the first match in
  // pdftotext's order wins.
  auto find = [&](const char* text, bool left) -> const PdfWord* {
    for (const auto& w : words)
      if (w.text == text && (Mm(w.xMax) <= 105) == left) return &w;
    return nullptr;
  };
  const PdfWord* headL = find("Description", true);
  const PdfWord* headR = find("Description", false);
  ASSERT_TRUE(headL && headR);
  EXPECT_NEAR(Mm(headL->yMax), Mm(headR->yMax), 0.1);  // both tables start on one row
  for (const At& a : expect) {
    SCOPED_TRACE(std::string(a.word) + (a.left ? " left" : " right"));
    const PdfWord* w = find(a.word, a.left);
    ASSERT_NE(w, nullptr);
    // 'R' words are right-aligned numbers, so their right edge sits on the column, while labels
    // are checked by their left edge; 0.6 mm absorbs differences in font metrics.
    EXPECT_NEAR(a.edge == 'L' ? Mm(w->xMin) : Mm(w->xMax), a.col, 0.6);
    EXPECT_NEAR(Mm(w->yMax) - Mm(headL->yMax), 5.0 * a.line, 0.5);
  }
  // Headers of both blocks at the top, underlined to their block's end.
  const PdfWord* cust = find("Customer", true);
  const PdfWord* merch = find("Merchant", false);
  ASSERT_TRUE(cust && merch);
  EXPECT_NEAR(Mm(cust->xMin), 10, 0.3);
  EXPECT_NEAR(Mm(merch->xMin), 110, 0.3);
  // The headers start just below the print row of 40 mm passed to StmtPDF.
  EXPECT_NEAR(Mm(cust->yMax), 44, 1.0);
  // The taller block (the merchant's, 9 lines) sets the height.
  EXPECT_NEAR(size.Height, Mm(find("8.75", false)->yMax) + 5 - 40, 1.5);
  // A month with activity prints no "No Activity" wording in either block.
  EXPECT_EQ(find("No", true), nullptr);
  EXPECT_EQ(find("Activity", false), nullptr);

  // A month without activity prints "No Activity" in both blocks.
  Merchant("CS2");
  BillPlanRef q = Rated("CS2");
  PrintedSection none;
  ASSERT_NO_FATAL_FAILURE(PrintSection(*q, folder, none));
  int activity = 0;
  // Each bool adds as 0 or 1, so this counts the "Activity" words; one per block gives 2.
  for (const auto& w : none.words) activity += w.text == "Activity";
  EXPECT_EQ(activity, 2);
  std::filesystem::remove_all(folder);
}

}  // namespace
