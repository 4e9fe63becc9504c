// The flat-rate plans: discount and per-sale fee, refunds, extra
// authorisations, the business, foreign and assessment uplifts by the plan's
// flags, rounding, the checks before pricing, the funding ledger's per-sale
// fee, and the statement section in HTML and PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "PlanFixture.h"
#include "billing/PlanFlat.h"
#include "support/DbFixture.h"

// Rows name only the fields that differ from a plain sale.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace plantest;

namespace {

// The highest word with this text at or below `fromRowMm`, whatever order
// pdftotext lists the words in.
const PdfWord* Topmost(const std::vector<PdfWord>& words, const std::string& text,
                       double fromRowMm = 0) {
  const PdfWord* best = nullptr;
  for (const auto& w : words)
    if (w.text == text && Mm(w.yMax) >= fromRowMm && (!best || w.yMax < best->yMax)) best = &w;
  return best;
}

class FlatTest : public PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    PLANFLATINSTALL();
    AddICCode("00201", "E");   // consumer
    AddICCode("00202", "B");   // business
    AddICCode("00203", "F");   // foreign
    AddICCode("00204", "BF");  // foreign business
  }

  // A merchant on `plan` with the usual flat rates: 2.5% and 10 cents a
  // sale, refunds 2.5% and 25 cents, 5 cents an extra authorisation.
  void Merchant(const std::string& id, const std::string& plan, const Pairs& more = {}) {
    Pairs cols = {{"CRDisc", "2.5"}, {"CRTxRate", "10"}, {"ExtraBalFee", "5"}};
    for (const auto& p : more) {
      bool replaced = false;
      for (auto& c : cols)
        if (c.first == p.first) c.second = p.second, replaced = true;
      if (!replaced) cols.push_back(p);
    }
    AddMerchant(id, cols, {{"BillPlan", plan}, {"CRRefDisc", "2.5"}, {"CRRefFee", "25"}});
  }

  // 40 sales of 1,000.00: 100.00 on a business card, 50.00 on a foreign
  // card, the rest consumer cards of several types.
  static std::vector<Tx> FortySales() {
    std::vector<Tx> rows;
    rows.push_back({.card = "VISA", .amount = "100.00", .ic = "00202"});
    rows.push_back({.card = "MCRD", .amount = "50.00", .ic = "00203"});
    const char* cards[] = {"VISA", "MCRD", "AMEX", "DISC", "JCB", "DEBIT"};
    for (int i = 0; i < 34; ++i)
      rows.push_back({.card = cards[i % 6], .amount = "22.00", .ic = "00201"});
    for (int i = 0; i < 4; ++i)
      rows.push_back({.type = "PURC", .card = "VISA", .amount = "25.50", .ic = "00201"});
    return rows;
  }

  // The page builder ends its lines with CR LF.
  static std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }

  static BillPlanFlatRate* Flat(const BillPlanRef& p) {
    return dynamic_cast<BillPlanFlatRate*>(p.get());
  }
};

TEST_F(FlatTest, UpliftsFollowThePlansFlags) {
  // The same month on every flat plan: 1,000.00 of sales, 100.00 business,
  // 50.00 foreign. Consumer plans add 0.50% of the business sales, domestic
  // plans 1.00% of the foreign sales, assessment plans 0.15% of all sales.
  struct Case {
    const char* plan;
    const char* corp;
    const char* forFee;
    const char* asmt;
    const char* total;  // 25.00 discount + 4.00 per sale + uplifts
  } cases[] = {
      {"FR", "0", "0.50", "0", "29.50"},       {"FC", "0.50", "0.50", "0", "30.00"},
      {"FA", "0.50", "0.50", "1.50", "31.50"}, {"FE", "0", "0", "0", "29.00"},
      {"PR", "0", "0.50", "0", "29.50"},       {"PC", "0.50", "0.50", "0", "30.00"},
      {"PA", "0.50", "0.50", "1.50", "31.50"}, {"PE", "0", "0", "0", "29.00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    const std::string id = "FL" + std::to_string(++n);
    Merchant(id, c.plan);
    AddTx(id, FortySales());
    BillPlanRef p = Rated(id);
    ASSERT_NE(Flat(p), nullptr);
    const auto& f = Flat(p)->MerchFee;
    EXPECT_EQ(f.SaleCnt, D("40"));
    EXPECT_EQ(f.SaleAmt, D("1000"));
    EXPECT_EQ(f.DiscFee, D("25.00"));
    EXPECT_EQ(f.TranFee, D("4.00"));
    EXPECT_EQ(f.CorpFee, D(c.corp));
    EXPECT_EQ(f.ForFee, D(c.forFee));
    EXPECT_EQ(f.AsmtFee, D(c.asmt));
    EXPECT_EQ(f.ExtraAuth, Decimal());
    EXPECT_EQ(f.FeeTotal, D(c.total));
    EXPECT_EQ(p->Fees, D(c.total));
    ASSERT_EQ(p->Summary.size(), 1u);
    EXPECT_EQ(p->Summary[0].description, "CARD PROCESSING");
    EXPECT_EQ(p->Summary[0].amount, D(c.total));
  }
}

TEST_F(FlatTest, ExtraAuthorisationsRefundsAndTheirStates) {
  Merchant("FA1", "FE");
  std::vector<Tx> rows = FortySales();
  // 45 authorisations: the 40 sales, 2 declined sales, 2 pre-authorisations
  // and 1 authorisation only.
  rows.push_back({.amount = "80.00", .approved = false, .ic = "00201"});
  rows.push_back({.amount = "80.00", .approved = false, .ic = "00201"});
  rows.push_back({.type = "PREA", .amount = "60.00", .ic = "00201"});
  rows.push_back({.type = "PREA", .amount = "60.00", .ic = "00201"});
  rows.push_back({.type = "AUTH", .amount = "0", .ic = "00201"});
  // Two refunds of 50.00 count positive; a voided one and a declined one do not.
  rows.push_back({.type = "RETU", .amount = "50.00", .ic = "00201"});
  rows.push_back({.type = "RETU", .amount = "50.00", .ic = "00201"});
  rows.push_back({.type = "RETU", .amount = "70.00", .voided = true, .ic = "00201"});
  rows.push_back({.type = "RETU", .amount = "70.00", .approved = false, .ic = "00201"});
  // A voided sale counts as an authorisation but not as a sale.
  rows.push_back({.amount = "90.00", .voided = true, .ic = "00201"});
  AddTx("FA1", rows);
  BillPlanRef p = Rated("FA1");
  const auto& f = Flat(p)->MerchFee;
  EXPECT_EQ(Flat(p)->AuthCnt, D("46"));
  EXPECT_EQ(f.SaleCnt, D("40"));
  EXPECT_EQ(f.ExtraAuth, D("6"));
  EXPECT_EQ(f.AuthFee, D("0.30"));
  EXPECT_EQ(f.RefundCnt, D("2"));
  EXPECT_EQ(f.RefundAmt, D("100.00"));
  EXPECT_EQ(f.RefundDisc, D("2.50"));
  EXPECT_EQ(f.RefundTran, D("0.50"));
  EXPECT_EQ(f.FeeTotal, D("32.30"));  // 25 + 4 + 2.50 + 0.50 + 0.30

  // More completions than authorisations: the extra-authorisation fee is
  // negative (a completion of last month's pre-authorisation, a forced post).
  Merchant("FA2", "FE");
  AddTx("FA2", {{.amount = "10.00", .ic = "00201"},
                {.type = "PRCO", .amount = "10.00", .ic = "00201"},
                {.type = "POST", .amount = "10.00", .ic = "00201"}});
  BillPlanRef q = Rated("FA2");
  EXPECT_EQ(Flat(q)->MerchFee.ExtraAuth, D("-2"));
  EXPECT_EQ(Flat(q)->MerchFee.AuthFee, D("-0.10"));
  EXPECT_EQ(Flat(q)->MerchFee.FeeTotal, D("0.95"));  // 0.75 + 0.30 - 0.10
}

TEST_F(FlatTest, EachLineRoundsHalfAwayFromZeroAndTheLinesAddUp) {
  // Half a cent on the uplift (1.00 x 0.50% = 0.005) and on one extra
  // authorisation at 0.5 cents, and the negative case below.
  Merchant("FR1", "FC", {{"ExtraBalFee", "0.5"}, {"CRTxRate", "0"}});
  AddTx("FR1", {{.amount = "0.30", .ic = "00201"},
                {.amount = "1.00", .ic = "00202"},
                {.type = "AUTH", .ic = "00201"}});
  BillPlanRef p = Rated("FR1");
  const auto& f = Flat(p)->MerchFee;
  EXPECT_EQ(f.DiscFee, D("0.03"));  // 1.30 x 2.5% = 0.0325
  EXPECT_EQ(f.CorpFee, D("0.01"));
  EXPECT_EQ(f.AuthFee, D("0.01"));
  EXPECT_EQ(f.FeeTotal, D("0.05"));

  Merchant("FR2", "FE", {{"ExtraBalFee", "0.5"}, {"CRTxRate", "0"}, {"CRDisc", "0"}});
  AddTx("FR2", {{.type = "POST", .amount = "1.00", .ic = "00201"}});
  BillPlanRef q = Rated("FR2");
  EXPECT_EQ(Flat(q)->MerchFee.AuthFee, D("-0.01"));

  // Bill amounts include the platform fee; cardholder fees of sales less
  // those of refunds are what the cardholders paid.
  Merchant("FR3", "FE");
  AddTx("FR3",
        {{.amount = "100.00", .ic = "00201", .userFee = "3.00", .isoFee = "0.40"},
         {.type = "RETU", .amount = "20.00", .ic = "00201", .userFee = "0.50", .isoFee = "0.10"}});
  BillPlanRef r = Rated("FR3");
  const auto& g = Flat(r)->MerchFee;
  EXPECT_EQ(g.SaleAmt, D("100.40"));
  EXPECT_EQ(g.RefundAmt, D("20.10"));
  EXPECT_EQ(g.UserFee, D("2.50"));
  EXPECT_EQ(r->UserFee, D("2.50"));
  EXPECT_EQ(g.DiscFee, D("2.51"));
  EXPECT_EQ(g.RefundDisc, D("0.50"));
  EXPECT_EQ(g.FeeTotal, g.TranFee + g.DiscFee + g.RefundTran + g.RefundDisc + g.AuthFee +
                            g.CorpFee + g.ForFee + g.AsmtFee);
}

TEST_F(FlatTest, NoTransactionsAndTransactionsThePlanRefuses) {
  Merchant("FN1", "FA");
  BillPlanRef p = Rated("FN1");
  ASSERT_NE(Flat(p), nullptr);
  EXPECT_EQ(Flat(p)->MerchFee.FeeTotal, Decimal());
  EXPECT_EQ(p->Fees, Decimal());
  ASSERT_EQ(p->Summary.size(), 1u);
  EXPECT_EQ(p->Summary[0].amount, Decimal());
  EXPECT_TRUE(p->Trans.empty());

  // Another acquirer's sale and an unfunded sale are counted, not priced;
  // batches and balance inquiries are not the plan's.
  Merchant("FN2", "FE");
  AddTx("FN2", {{.amount = "100.00", .ic = "00201", .acquirer = 3},
                {.amount = "50.00", .ic = "00201", .funded = false},
                {.type = "SETT", .card = "CREDIT", .amount = "500.00"},
                {.type = "BALR"},
                {.amount = "10.00", .ic = "00201"}});
  BillPlanRef q = Rated("FN2");
  EXPECT_EQ(q->ClassA, D("2"));
  EXPECT_EQ(Flat(q)->MerchFee.SaleAmt, D("10.00"));
  EXPECT_EQ(Flat(q)->AuthCnt, D("1"));
}

TEST_F(FlatTest, FundingLedgerFeeOfOneSale) {
  struct Case {
    const char* plan;
    const char* code;
    const char* fee;  // 0.10 + 2.5% of 100.00 + uplifts, not rounded
  } cases[] = {
      {"FA", "00201", "2.75"},  // assessment only
      {"FA", "00202", "3.25"},  // + business 0.50
      {"FA", "00203", "3.75"},  // + foreign 1.00
      {"FA", "00204", "4.25"},  // both
      {"FA", "99999", "2.60"},  // a code that does not load adds nothing, not even the assessment
      {"FA", "", "2.60"},      {"FE", "00204", "2.60"}, {"PR", "00204", "3.60"},  // domestic only
      {"PC", "00202", "3.10"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + " " + c.code);
    const std::string id = "FT" + std::to_string(++n);
    Merchant(id, c.plan);
    BillPlanRef p = BILLPLANMERCH(id);
    ASSERT_NE(Flat(p), nullptr);
    EXPECT_EQ(p->CalcTxnFee(D("100.00"), c.code), D(c.fee));
  }
  // Not rounded: 0.10 + 2.5% of 0.33.
  Merchant("FT99", "FE");
  EXPECT_EQ(BILLPLANMERCH("FT99")->CalcTxnFee(D("0.33"), "00201"), D("0.10825"));
}

// A fixture month for the statement section: sales with both uplifts, an
// extra authorisation, refunds, cardholder fees and fees withheld from the
// deposits.
class FlatSectionTest : public FlatTest {
 protected:
  BillPlanRef Month() {
    Merchant("FS1", "FA");
    AddTx("FS1", {{.amount = "1200.00", .ic = "00202", .userFee = "4.00"},
                  {.amount = "300.00", .ic = "00203"},
                  {.amount = "500.00", .ic = "00201"},
                  {.type = "AUTH", .ic = "00201"},
                  {.type = "RETU", .amount = "40.00", .ic = "00201"}});
    AddFunding("FS1", "2026-11-10 09:00:00", "SALE", "30.00", "R1");
    return Rated("FS1");
  }
};

TEST_F(FlatSectionTest, HtmlSectionIsThePage) {
  BillPlanRef p = Month();
  // 2,000.00 at 2.5% = 50.00; 3 sales 0.30; refunds 1.00 + 0.25; one extra
  // authorisation 0.05; foreign 3.00; corporate 6.00; assessment 3.00.
  EXPECT_EQ(Flat(p)->MerchFee.FeeTotal, D("63.60"));
  EXPECT_EQ(p->PrePaid(), D("26.00"));  // 30.00 withheld less 4.00 the cardholders paid
  THtml page;
  p->StmtHtml(Array{}, page);
  EXPECT_EQ(page.Text(), Crlf(R"html(

<TABLE  bordercolor=#000080  bgcolor=#FFFFFF border=0  COLS=4 WIDTH=100>

     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=5 NOWRAP><B>CARD PROCESSING</B></td>
     </TR>
     <TR bgcolor=lightsteelblue>
          <TD ALIGN=LEFT NOWRAP>Description</td>
          <TD ALIGN=RIGHT NOWRAP>Value</td>
          <TD ALIGN=RIGHT NOWRAP>Rate</td>
          <TD ALIGN=RIGHT NOWRAP>Amount</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>All Card Sales</td>
          <TD ALIGN=RIGHT NOWRAP>2,000.00</td>
          <TD ALIGN=RIGHT NOWRAP>2.500%</td>
          <TD ALIGN=RIGHT NOWRAP>50.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Number of Sales</td>
          <TD ALIGN=RIGHT NOWRAP>3</td>
          <TD ALIGN=RIGHT NOWRAP>  $0.10</td>
          <TD ALIGN=RIGHT NOWRAP>0.30</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>All Card Refunds</td>
          <TD ALIGN=RIGHT NOWRAP>40.00</td>
          <TD ALIGN=RIGHT NOWRAP>2.500%</td>
          <TD ALIGN=RIGHT NOWRAP>1.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Number of Refunds</td>
          <TD ALIGN=RIGHT NOWRAP>1</td>
          <TD ALIGN=RIGHT NOWRAP>  $0.25</td>
          <TD ALIGN=RIGHT NOWRAP>0.25</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Extra Authorizations</td>
          <TD ALIGN=RIGHT NOWRAP>1</td>
          <TD ALIGN=RIGHT NOWRAP>  $0.05</td>
          <TD ALIGN=RIGHT NOWRAP>0.05</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Foreign Card Sales</td>
          <TD ALIGN=RIGHT NOWRAP>300.00</td>
          <TD ALIGN=RIGHT NOWRAP>1.00%</td>
          <TD ALIGN=RIGHT NOWRAP>3.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT NOWRAP>Corporate Card Sales</td>
          <TD ALIGN=RIGHT NOWRAP>1,200.00</td>
          <TD ALIGN=RIGHT NOWRAP>0.50%</td>
          <TD ALIGN=RIGHT NOWRAP>6.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=3 NOWRAP>Card Brand Assessment</td>
          <TD ALIGN=RIGHT NOWRAP>3.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=RIGHT COLSPAN=3 NOWRAP><B>Total Card Processing</B></td>
          <TD ALIGN=RIGHT NOWRAP><B>63.60</B></td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=RIGHT COLSPAN=3 NOWRAP>Collected from Customers</td>
          <TD ALIGN=RIGHT NOWRAP>-4.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=RIGHT COLSPAN=3 NOWRAP>Withheld from Deposits</td>
          <TD ALIGN=RIGHT NOWRAP>-26.00</td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=RIGHT COLSPAN=3 NOWRAP><B>Balance Payable</B></td>
          <TD ALIGN=RIGHT NOWRAP><B>33.60</B></td>
     </TR>
     <TR bgcolor=white>
          <TD ALIGN=LEFT COLSPAN=4 NOWRAP></td>
     </TR>
</table>



)html"));
}

TEST_F(FlatSectionTest, AmountsBelowTheTotalAddUpToTheBalance) {
  // Whatever the signs of the amounts taken off the total, each has its own
  // line, so the balance is the sum of the lines above it.
  struct Case {
    const char* name;
    std::vector<Tx> txs;
    const char* prePaid;
    std::vector<const char*> lines;  // total, the amounts taken off, balance
  } cases[] = {
      {"cardholders paid 4.00 and nothing was withheld: the fees covered are negative",
       {{.amount = "100.00", .ic = "00201", .userFee = "4.00"}},
       "-4.00",
       {"2.60", "-4.00", "4.00", "2.60"}},
      {"a refund gave a cardholder 2.00 back and no sale carried a fee: collected is positive",
       {{.amount = "100.00", .ic = "00201"},
        {.type = "RETU", .amount = "50.00", .ic = "00201", .userFee = "2.00"}},
       "2.00",
       {"4.10", "2.00", "-2.00", "4.10"}},
  };
  static const std::regex amount(
      "<TD ALIGN=RIGHT NOWRAP>(?:<B>)?(-?[0-9,]+\\.[0-9][0-9])(?:</B>)?</td>");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "FS" + std::to_string(++n + 1);
    Merchant(id, "FE");
    AddTx(id, c.txs);
    BillPlanRef p = Rated(id);
    ASSERT_EQ(p->PrePaid(), D(c.prePaid));
    THtml page;
    p->StmtHtml(Array{}, page);
    const std::string& text = page.Text();
    const size_t from = text.find("Total Card Processing");
    ASSERT_NE(from, std::string::npos);
    std::vector<std::string> amounts;
    for (auto it = std::sregex_iterator(text.begin() + static_cast<long>(from), text.end(), amount);
         it != std::sregex_iterator(); ++it)
      amounts.push_back((*it)[1].str());
    EXPECT_EQ(amounts, std::vector<std::string>(c.lines.begin(), c.lines.end()));
    Decimal sum;
    for (size_t i = 0; i + 1 < amounts.size(); ++i) sum += D(amounts[i].c_str());
    ASSERT_FALSE(amounts.empty());
    EXPECT_EQ(sum, D(amounts.back().c_str()));
    EXPECT_NE(text.find("Collected from Customers"), std::string::npos);
    EXPECT_NE(text.find("Withheld from Deposits"), std::string::npos);
  }
}

TEST_F(FlatSectionTest, PdfSectionTextsAndPositions) {
  BillPlanRef p = Month();
  const std::string folder =
      std::filesystem::temp_directory_path() / ("flatpdf" + std::to_string(::getpid()));
  PrintedSection printed;
  ASSERT_NO_FATAL_FAILURE(PrintSection(*p, folder, printed));
  const SectionSizes& size = printed.size;
  const std::vector<PdfWord>& words = printed.words;
  EXPECT_EQ(size.Width, 200);
  // {word, first row (mm) to look from, edge: 'L' left at, 'R' right at, column}.
  struct At {
    const char* word;
    double from;
    char edge;
    double col;
  } expect[] = {
      {"Card", 40, 'L', 10},  // the header "Card Processing"
      {"Description", 40, 'L', 10}, {"Value", 40, 'R', 120},      {"Rate", 40, 'R', 160},
      {"Fee", 40, 'R', 200},        {"Credit", 40, 'L', 10},      {"2,000.00", 40, 'R', 120},
      {"2.500%", 40, 'R', 160},     {"50.00", 40, 'R', 200},      {"$0.10", 40, 'R', 160},
      {"0.30", 40, 'R', 200},       {"Total", 40, 'L', 10},  // "Total Refunds"
      {"$0.25", 40, 'R', 160},      {"Extra", 40, 'L', 10},       {"$0.05", 40, 'R', 160},
      {"Foreign", 40, 'L', 10},     {"1.00%", 40, 'R', 160},      {"3.00", 40, 'R', 200},
      {"Corporate", 40, 'L', 10},   {"1,200.00", 40, 'R', 120},   {"0.50%", 40, 'R', 160},
      {"6.00", 40, 'R', 200},       {"Assessment", 40, 'R', 160}, {"63.60", 40, 'R', 200},
      {"Customers", 40, 'R', 160},  {"-4.00", 40, 'R', 200},      {"Deposits", 40, 'R', 160},
      {"-26.00", 40, 'R', 200},     {"33.60", 40, 'R', 200},
  };
  for (const At& a : expect) {
    SCOPED_TRACE(a.word);
    const PdfWord* w = Topmost(words, a.word, a.from);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(a.edge == 'L' ? Mm(w->xMin) : Mm(w->xMax), a.col, 0.6);
  }
  // One line a row, 5 mm apart, in the order of the table; the amounts sit
  // on their label's line.
  auto row = [&](const char* word) {
    const PdfWord* w = Topmost(words, word, 40);
    return w ? Mm(w->yMax) : -1000.0;
  };
  EXPECT_NEAR(row("Description"), 40 + 3 + 3 + 5, 1.0);  // header, underline, then the table
  EXPECT_NEAR(row("Credit") - row("Description"), 5, 0.3);
  EXPECT_NEAR(row("2,000.00"), row("Credit"), 0.5);
  EXPECT_NEAR(row("Refunds") - row("Credit"), 10, 0.3);  // "Total Refunds", the third line
  EXPECT_NEAR(row("Assessment") - row("Credit"), 35, 0.3);
  EXPECT_NEAR(row("63.60") - row("Assessment"), 5, 0.5);
  EXPECT_NEAR(row("33.60") - row("63.60"), 15, 0.5);
  EXPECT_NEAR(size.Height, row("33.60") + 5 - 40, 1.5);
  // Labels the HTML section words differently are the printed ones here.
  EXPECT_EQ(Topmost(words, "All"), nullptr);
  EXPECT_NE(Topmost(words, "Debit"), nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
