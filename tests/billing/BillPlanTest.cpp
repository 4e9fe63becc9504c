// The plan catalogue, the calculators made for a code or a merchant, the
// month's figures every plan prices (card-type rows, batches, deposits,
// daily sales, transfers, platform fees, the contactless surcharge, funding
// fees), the checks before pricing, the set form over many merchants and the
// funding ledger's per-sale fee.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "billing/BillPlan.h"
#include "billing/PlanLowCost.h"
#include "billing/PlanStandard.h"
#include "common/FileProc.h"
#include "funding/Funding.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "support/DbFixture.h"
#include "PlanFixture.h"

using namespace plantest;

namespace {

// ---- The catalogue (no database) ---------------------------------------------------

TEST(BillPlanCatalogue, ThirteenPlansInOrder) {
  struct Row {
    int index;
    const char* name;
    const char* code;
    const char* type;
    const char* flags;
  };
  const Row rows[] = {
      {1, "NFP Flat Domestic", "FR", "FLATRATE", "ED"},
      {2, "NFP Flat Consumer", "FC", "FLATRATE", "EDC"},
      {3, "NFP Flat Cons+Assmt", "FA", "FLATRATE", "EDCA"},
      {4, "NFP Flat All Cards", "FE", "FLATRATE", "E"},
      {5, "NFP Lowest Cost", "EM", "LOWCOST", "EL"},
      {6, "NFP CustomerPay", "UP", "CUSTPAY", "EDC"},
      {7, "FP Flat Domestic", "PR", "FLATRATE", "D"},
      {8, "FP Flat Consumer", "PC", "FLATRATE", "DC"},
      {9, "FP Flat Cons+Assmt", "PA", "FLATRATE", "DCA"},
      {10, "FP Flat Rate All", "PE", "FLATRATE", ""},
      {11, "FP Lowest Cost", "LC", "LOWCOST", "L"},
      {12, "FP CustomerPay", "PU", "CUSTPAY", "DC"},
      {13, "Debit/Credit N/Q($)", "ST", "STANDARD", ""},
  };
  const auto names = BILLPLANLIST();
  ASSERT_EQ(names.size(), 13u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(names[static_cast<size_t>(r.index - 1)], r.name);
    EXPECT_EQ(BILLPLANINDEX(r.code), r.index);
    EXPECT_EQ(BILLPLANCODE(r.index), r.code);
    EXPECT_EQ(BILLPLANNAME(r.code), r.name);
    EXPECT_EQ(BILLPLANNAME(r.index), r.name);
    EXPECT_EQ(BILLPLANTYPE(r.code), r.type);
    EXPECT_EQ(BILLPLANTYPE(r.index), r.type);
    EXPECT_EQ(BILLPLANFLAGS(r.code), r.flags);
  }
  EXPECT_EQ(BILLPLANDESCRIP("UP"), "Processing fee paid by the cardholder");
  EXPECT_EQ(BILLPLANDESCRIP(13), "");
}

TEST(BillPlanCatalogue, CodesAndIndexesOutsideTheCatalogue) {
  EXPECT_EQ(BILLPLANINDEX(""), 1);
  EXPECT_EQ(BILLPLANINDEX("ZZ"), 0);
  EXPECT_EQ(BILLPLANINDEX("fr"), 0);  // codes compare exactly
  EXPECT_EQ(BILLPLANINDEX(7), 7);
  EXPECT_EQ(BILLPLANCODE(0), "FR");
  EXPECT_EQ(BILLPLANCODE(14), "FR");
  EXPECT_EQ(BILLPLANCODE(-3), "FR");
  EXPECT_EQ(BILLPLANNAME("ZZ"), "Unknown Billing Plan");
  EXPECT_EQ(BILLPLANNAME(0), "Unknown Billing Plan");
  EXPECT_EQ(BILLPLANNAME(14), "Unknown Billing Plan");
  EXPECT_EQ(BILLPLANTYPE("ZZ"), "");
  EXPECT_EQ(BILLPLANFLAGS(0), "");
  EXPECT_EQ(GETBILLPLAN("ZZ"), nullptr);
}

TEST(BillPlanCatalogue, FlagTestsOfAPlan) {
  struct Case {
    const char* code;
    bool domestic, consumer, emerging, assessment;
  };
  const Case cases[] = {{"FA", true, true, true, true},  {"PA", true, true, false, true},
                        {"FE", false, false, true, false}, {"PE", false, false, false, false},
                        {"UP", true, true, true, false}, {"LC", false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TBillPlan p(c.code);
    EXPECT_EQ(p.PlanCode, c.code);
    EXPECT_EQ(p.Domestic(), c.domestic);
    EXPECT_EQ(p.Consumer(), c.consumer);
    EXPECT_EQ(p.Emerging(), c.emerging);
    EXPECT_EQ(p.Assessment(), c.assessment);
  }
}

TEST(BillPlanCatalogue, CalculatorOfEachType) {
  EXPECT_NE(dynamic_cast<BillPlanEmerg*>(GETBILLPLAN("EM").get()), nullptr);
  EXPECT_NE(dynamic_cast<BillPlanEmerg*>(GETBILLPLAN("LC").get()), nullptr);
  EXPECT_NE(dynamic_cast<BillPlanST*>(GETBILLPLAN("ST").get()), nullptr);
  // A type registered at start-up is made by its maker, with the code's flags.
  struct Flat : TBillPlan {
    using TBillPlan::TBillPlan;
  };
  const BillPlanFactory before = BILLPLANFACTORY("FLATRATE");
  BILLPLANREGISTER("FLATRATE", [](const std::string& code) -> BillPlanRef {
    return std::make_unique<Flat>(code);
  });
  BillPlanRef fa = GETBILLPLAN("FA");
  ASSERT_NE(dynamic_cast<Flat*>(fa.get()), nullptr);
  EXPECT_EQ(fa->Flags, "EDCA");
  EXPECT_EQ(fa->PlanType, "FLATRATE");
  BILLPLANREGISTER("FLATRATE", before);
}

// ---- With a database ----------------------------------------------------------------

class BillPlanTest : public PlanFixture {};

TEST_F(BillPlanTest, DefaultPlanOfNewMerchants) {
  const std::string company = CDATABASE;
  EXPECT_EQ(BPDEFAULT(), "FC");
  CDATABASE = "wexlingham";
  EXPECT_EQ(BPDEFAULT(), "ST");
  CDATABASE = company;
  SETTSAVE("Bill Default Plan", Value("EM"));
  EXPECT_EQ(BPDEFAULT(), "EM");
  SETTSAVE("Bill Default Plan", Value("ZZ"));  // not a plan: the usual default
  EXPECT_EQ(BPDEFAULT(), "FC");

  // Installed, a merchant that never chose a plan is billed on the default.
  SETTSAVE("Bill Default Plan", Value("ST"));
  AddMerchant("MNOPLAN", {});
  MERCHSETBILLPLANDEFAULT(nullptr);
  EXPECT_EQ(MERCHBILLPLAN("MNOPLAN"), "FC");
  BILLINGINSTALL();
  EXPECT_EQ(MERCHBILLPLAN("MNOPLAN"), "ST");
  BillPlanRef p = BILLPLANMERCH("MNOPLAN");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PlanCode, "ST");
  EXPECT_EQ(p->MerchID, "MNOPLAN");
  ASSERT_NE(p->Merch, nullptr);
  MERCHSETBILLPLANDEFAULT(nullptr);
  FUNDSETCALCTXNFEE(nullptr);
}

TEST_F(BillPlanTest, InstalledEveryPlanCodeHasItsCalculator) {
  BILLINGINSTALL();
  for (int i = 1; i <= 13; ++i) {
    const std::string code = BILLPLANCODE(i);
    SCOPED_TRACE(code);
    BillPlanRef p = GETBILLPLAN(code);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PlanCode, code);
    EXPECT_EQ(p->PlanType, BILLPLANTYPE(i));
    EXPECT_EQ(p->Flags, BILLPLANFLAGS(i));
  }
  MERCHSETBILLPLANDEFAULT(nullptr);
  FUNDSETCALCTXNFEE(nullptr);
}

TEST_F(BillPlanTest, MerchantWithoutCalculator) {
  AddMerchant("MZZ", {}, {{"BillPlan", "ZZ"}});
  EXPECT_EQ(BILLPLANMERCH("MZZ"), nullptr);
  EXPECT_EQ(BILLPLANMERCH("NOSUCH"), nullptr);
  EXPECT_EQ(BILLCALCTXNFEE("MZZ", D("100"), ""), Decimal());
}

// A month of one merchant touching every rule of the fold.
class MonthTest : public PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Split billing on the standard plan prices nothing beyond the rows, so
    // the figures below are the fold's alone.
    AddMerchant("M1", {{"Plan", "1"}, {"Surcharge", "3"}, {"SurCBSplit", "3.5"}},
                {{"BillPlan", "ST"}});
    AddTx("M1",
          {
              {.type = "SALE", .amount = "100.00", .dt = "2026-11-03 10:00:00", .userFee = "1.00",
               .isoFee = "0.50", .haulage = "0.20", .entry = "T"},
              {.type = "SALE", .amount = "20.00", .dt = "2026-11-03 11:00:00", .voided = true,
               .isoFee = "0.30"},
              {.type = "VOID", .amount = "20.00", .dt = "2026-11-03 11:05:00", .isoFee = "0.30"},
              {.type = "PREA", .amount = "50.00", .dt = "2026-11-04 09:00:00"},
              {.type = "PRCO", .amount = "50.00", .dt = "2026-11-04 17:00:00"},
              {.type = "SALE", .amount = "10.00", .dt = "2026-11-04 18:00:00", .approved = false,
               .entry = "T"},
              {.type = "RETU", .amount = "30.00", .dt = "2026-11-05 12:00:00", .isoFee = "0.10"},
              {.type = "RVOD", .amount = "30.00", .dt = "2026-11-05 12:01:00", .isoFee = "0.10"},
              // Its pre-authorisation was in October.
              {.type = "PRCO", .card = "MCRD", .amount = "40.00", .dt = "2026-11-06 08:00:00"},
              {.type = "AUTH", .card = "AMEX", .amount = "1.00", .dt = "2026-11-06 09:00:00",
               .entry = "T"},
              {.type = "SETT", .card = "CREDIT", .amount = "500.00", .dt = "2026-11-07 23:00:00",
               .oper = "001"},
              {.type = "SETT", .card = "", .amount = "100.00", .dt = "2026-11-08 23:00:00",
               .oper = "002"},
              {.type = "SETT", .card = "DEBIT", .amount = "75.25", .dt = "2026-11-08 23:30:00"},
              {.type = "SETT", .card = "FUND", .amount = "800.00", .dt = "2026-11-09 06:00:00"},
              {.type = "SETT", .card = "CREDIT", .amount = "1.00", .dt = "2026-11-09 23:00:00",
               .approved = false},
              {.type = "BALR", .card = "", .dt = "2026-11-10 10:00:00"},
              {.type = "BALR", .card = "", .dt = "2026-11-10 10:01:00"},
              {.type = "BALR", .card = "", .dt = "2026-11-10 10:02:00"},
              {.type = "BALR", .card = "", .dt = "2026-11-10 10:03:00"},
              {.type = "XFER", .card = "", .amount = "-25.00", .dt = "2026-11-11 10:00:00",
               .cardNum = "M2"},
              {.type = "XFER", .card = "", .amount = "10.00", .dt = "2026-11-11 11:00:00",
               .cardNum = "M2"},
              {.type = "XREV", .card = "", .amount = "5.00", .dt = "2026-11-11 12:00:00",
               .cardNum = "M3"},
              {.type = "FUND", .card = "", .amount = "300.00", .dt = "2026-11-12 06:00:00"},
              {.type = "CHBK", .amount = "-40.00", .dt = "2026-11-12 06:30:00"},
              {.type = "EK", .card = "", .dt = "2026-11-12 07:00:00"},
              {.type = "ZZZZ", .card = "", .dt = "2026-11-12 08:00:00"},
              // The bounds: the first moment is in, the first moment of the
              // next month and the last of the one before are out.
              {.type = "SALE", .amount = "1.00", .dt = "2026-11-01 00:00:00"},
              {.type = "SALE", .amount = "999.00", .dt = "2026-12-01 00:00:00"},
              {.type = "SALE", .amount = "999.00", .dt = "2026-10-31 23:59:59"},
          });
    AddFunding("M1", "2026-11-01 00:00:00", "SALE", "9.99", "a");  // exactly the start: out
    AddFunding("M1", "2026-11-01 00:00:01", "SALE", "1.25", "b");
    AddFunding("M1", "2026-11-15 00:00:00", "SETT", "5.00", "c");  // settlements: out
    AddFunding("M1", "2026-11-30 23:59:59", "RETU", "0.75", "d");
    AddFunding("M1", "2026-12-01 00:00:00", "SALE", "3.00", "e");
    AddFunding("M9", "2026-11-10 00:00:00", "SALE", "7.00", "f");
  }

  static void ExpectMonth(const TBillPlan& p) {
    using namespace billrow;
    ASSERT_EQ(p.Trans.size(), 3u);
    struct RowCase {
      const char* type;
      std::array<const char*, 8> pos;  // positions 2..8 and 10
    };
    const RowCase rows[] = {
        {"VISA", {"4", "151.50", "1", "0", "0", "1", "2", "0.01"}},
        {"MCRD", {"1", "40", "0", "0", "-1", "0", "0", "0"}},
        {"AMEX", {"0", "0", "0", "0", "1", "0", "0", "0"}},
    };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(rows[i].type);
      const BillCardRow& r = p.Trans[i];
      EXPECT_EQ(r.type, rows[i].type);
      const int positions[] = {SaleCnt, SaleAmt, RetCnt, RetAmt, AuthOnly, Declined, Voids, Split};
      for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(r[positions[k]], D(rows[i].pos[k])) << "position " << positions[k];
    }
    // Daily rows in order of first appearance, the totals first.
    struct DayCase {
      const char* date;
      const char *saleCnt, *saleAmt, *retCnt, *retAmt, *other;
    };
    const DayCase days[] = {{"Totals", "4", "191.50", "0", "0", "1"},
                            {"20261103", "1", "100.50", "0", "0", "0"},
                            {"20261104", "1", "50", "0", "0", "1"},
                            {"20261105", "0", "0", "0", "0", "0"},
                            {"20261106", "1", "40", "0", "0", "0"},
                            {"20261101", "1", "1", "0", "0", "0"}};
    ASSERT_EQ(p.Daily.size(), std::size(days));
    for (size_t i = 0; i < std::size(days); ++i) {
      SCOPED_TRACE(days[i].date);
      const BillDailyRow& d = p.Daily[i];
      EXPECT_EQ(d.date, days[i].date);
      EXPECT_EQ(d.saleCnt, D(days[i].saleCnt));
      EXPECT_EQ(d.saleAmt, D(days[i].saleAmt));
      EXPECT_EQ(d.retCnt, D(days[i].retCnt));
      EXPECT_EQ(d.retAmt, D(days[i].retAmt));
      EXPECT_EQ(d.otherCnt, D(days[i].other));
    }
    // Deposits: two credit batches, one debit batch, one bank deposit; one
    // declined settlement and four balance inquiries less the three batches.
    const char* dep[] = {"", "2", "600", "1", "75.25", "1", "2", "0", "2.00"};
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(p.Deposit[i], D(dep[i])) << "Deposit " << i;
    EXPECT_EQ(p.ExtraBal(), D("2"));
    EXPECT_EQ(p.Batches, (std::vector<std::string>{
                             "2026-11-07 23:00:00 CREDIT - APPROVED : 500.00 BATCH : 001",
                             "2026-11-08 23:00:00 CREDIT - APPROVED : 100.00 BATCH : 002",
                             "2026-11-08 23:30:00 DEBIT - APPROVED : 75.25",
                             "2026-11-09 06:00:00 BANK DEPOSIT(FUNDING) : 800.00",
                         }));
    ASSERT_EQ(p.Transfers.size(), 3u);
    const auto& all = p.Transfers[0];
    EXPECT_EQ(all.merchId, "Overall");
    EXPECT_EQ(std::tie(all.outCnt, all.outAmt, all.inCnt, all.inAmt),
              std::make_tuple(D("1"), D("25"), D("2"), D("15")));
    EXPECT_EQ(p.Transfers[1].merchId, "M2");
    EXPECT_EQ(std::tie(p.Transfers[1].outAmt, p.Transfers[1].inAmt),
              std::make_tuple(D("25"), D("10")));
    EXPECT_EQ(p.Transfers[2].merchId, "M3");
    EXPECT_EQ(p.Transfers[2].inCnt, D("1"));
    // Platform fees of the sales not voided, less those of the returns.
    EXPECT_EQ(p.PlatFee, D("0.40"));
    EXPECT_EQ(p.PlatChrg, D("0.20"));
    // Three contactless entries (one declined): 3 x 0.035 = 0.105 -> 0.11.
    EXPECT_EQ(p.TapTran, D("3"));
    ASSERT_EQ(p.OthrChg.size(), 1u);
    EXPECT_EQ(p.OthrChg[0].description, "CONTACTLESS SURCHARGE");
    EXPECT_EQ(p.OthrChg[0].amount, D("0.11"));
    EXPECT_EQ(p.OthrChg[0].dealerCost, D("0.11"));
    EXPECT_EQ(p.PrePaid(), D("1.40"));  // 2.00 withheld less 0.60 platform fees
  }

  long long UnknownTypeMails() {
    return db->Count(
        "SELECT COUNT(*) FROM MailOut WHERE Subject LIKE 'ERROR - Unknown TranType in billing ZZZZ%'");
  }
};

TEST_F(MonthTest, OneMerchantsMonth) {
  BillPlanRef p = Rated("M1");
  ASSERT_NE(p, nullptr);
  ExpectMonth(*p);
  EXPECT_EQ(UnknownTypeMails(), 1);
  // Card-type rows as the statement stores them: the type, then 12 numbers.
  const Array rows = p->TransArray();
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].Arr().size(), 13u);
  EXPECT_EQ(rows[0].Arr()[0].Text(), "VISA");
  EXPECT_EQ(rows[0].Arr()[2].Number(), D("151.50"));
}

TEST_F(MonthTest, ManyMerchantsReadTogetherGiveTheSameMonths) {
  AddMerchant("M2", {{"CRDisc", "2"}}, {{"BillPlan", "EM"}});
  AddMerchant("M5", {{"Plan", "2"}, {"CRTxRate", "10"}, {"CRDisc", "1"}}, {{"BillPlan", "ST"}});
  AddTx("M5", {{.amount = "12.34", .dt = "2026-11-20 10:00:00"},
               {.type = "RETU", .amount = "2.00", .dt = "2026-11-21 10:00:00"}});
  const std::vector<std::string> ids = {"M5", "NOSUCH", "M1", "M2", "M1"};
  std::vector<size_t> seen;
  auto many = BILLPLANCALCMANY(ids, November(), [&](size_t n) { seen.push_back(n); });
  ASSERT_EQ(many.size(), 5u);
  EXPECT_EQ(many[1], nullptr);
  EXPECT_EQ(many[4], nullptr);  // named twice: rated once
  EXPECT_EQ(UnknownTypeMails(), 1);
  ASSERT_NE(many[2], nullptr);
  ExpectMonth(*many[2]);
  EXPECT_EQ(seen.back(), 5u);
  // The month without transactions.
  ASSERT_NE(many[3], nullptr);
  EXPECT_TRUE(many[3]->Trans.empty());
  ASSERT_EQ(many[3]->Daily.size(), 1u);
  EXPECT_EQ(many[3]->Daily[0].date, "Totals");
  ASSERT_EQ(many[3]->Transfers.size(), 1u);
  EXPECT_EQ(many[3]->Transfers[0].merchId, "Overall");
  // Each month as the single read rates it.
  for (size_t i : {size_t(0), size_t(2), size_t(3)}) {
    SCOPED_TRACE(ids[i]);
    BillPlanRef one = Rated(ids[i]);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ARRTOSTR(many[i]->TransArray()), ARRTOSTR(one->TransArray()));
    EXPECT_EQ(many[i]->Fees, one->Fees);
    EXPECT_EQ(many[i]->Deposit, one->Deposit);
    EXPECT_EQ(many[i]->Batches, one->Batches);
    EXPECT_EQ(many[i]->Daily.size(), one->Daily.size());
  }
  // One sale and one refund at 0.10 each (the refund fee defaults to the
  // transaction rate) and 1 % of 12.34 (0.1234 -> 0.12); no refund discount.
  EXPECT_EQ(many[0]->Fees, D("0.32"));
}

TEST_F(MonthTest, AMonthThatCannotBeReadIsNotPriced) {
  // A month priced without its transactions bills none of them, and without
  // the fees withheld from its deposits bills those fees again.
  for (const char* table : {"funding", "transaction"}) {
    SCOPED_TRACE(table);
    auto rename = [&](const std::string& from, const std::string& to) {
      ASSERT_TRUE(OSERVER->Execute("RENAME TABLE `" + from + "` TO `" + to + "`"))
          << OSERVER->Error();
    };
    rename(table, std::string(table) + "_away");
    std::string error;
    auto many = BILLPLANCALCMANY({"M1"}, November(), {}, &error);
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0], nullptr);
    EXPECT_FALSE(error.empty());
    BillPlanRef one = BILLPLANMERCH("M1");
    ASSERT_NE(one, nullptr);
    one->Dates = November();
    EXPECT_FALSE(one->CalcMonthly());
    rename(std::string(table) + "_away", table);
    error.clear();
    many = BILLPLANCALCMANY({"M1"}, November(), {}, &error);
    ASSERT_NE(many[0], nullptr);
    EXPECT_TRUE(error.empty());
    ExpectMonth(*many[0]);
  }
}

TEST_F(MonthTest, PostedDateChoosesTheMonthWhenTheSettingSaysSo) {
  AddMerchant("MP", {{"Plan", "1"}}, {{"BillPlan", "ST"}});
  AddTx("MP", {{.amount = "5.00", .dt = "2026-10-31 22:00:00", .postDate = "2026-11-02 01:00:00"},
               {.amount = "7.00", .dt = "2026-11-30 22:00:00", .postDate = "2026-12-01 01:00:00"}});
  BillPlanRef byDate = Rated("MP");
  ASSERT_EQ(byDate->Trans.size(), 1u);
  EXPECT_EQ(byDate->Trans[0][billrow::SaleAmt], D("7"));
  SETTSAVE("Bill Use Posted", Value(true));
  BillPlanRef byPost = Rated("MP");
  ASSERT_EQ(byPost->Trans.size(), 1u);
  EXPECT_EQ(byPost->Trans[0][billrow::SaleAmt], D("5"));
  auto many = BILLPLANCALCMANY({"MP"}, November());
  EXPECT_EQ(many[0]->Trans[0][billrow::SaleAmt], D("5"));
}

// An operator whose boxes run a statement, as the main window's timers may
// while a box is up: a box shown while a month's rows stream in would find
// the connection busy.
struct StatementInBoxOperator : ScriptedOperator {
  int failed = 0;
  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    if (SQLGETVALUE("SELECT 1", Value()).Number() != Decimal(1)) ++failed;
    ScriptedOperator::Message(kind, title, text);
  }
};

// Many merchants' months are folded while their rows stream in. What a fold
// must ask the server (an interchange code or an entity met first, the
// company's emerging setting) and what it shows, writes or mails must give
// the same months, boxes, error-file lines and mails, in the same order, as
// rating each merchant alone.
TEST_F(BillPlanTest, ManyMonthsFoldedAsTheyStreamGiveWhatEachMonthAloneGives) {
  BILLINGINSTALL();
  SETTSAVE("Elavon Entity List", Value(Array{Value(Array{Value("E7"), Value(true)}),
                                             Value(Array{Value("E8"), Value(true)})}));
  SETTSAVE("Elavon Assume Emerg", Value(true));
  AddICCode("00101", "");
  AddICCode("00315", "B");
  // Three chunks of merchants: the first meets the codes, the second the
  // emerging setting, the third an entity, each first met while streaming.
  AddMerchant("K1", {{"CRDisc", "2"}}, {{"BillPlan", "FC"}});
  AddTx("K1", {{.amount = "5.00", .ic = "00315"}, {.amount = "4.00", .ic = "00101"}});
  AddMerchant("K2", {{"CRDisc", "2"}}, {{"BillPlan", "EM"}});
  AddTx("K2", {{.amount = "7.00", .ic = "00101"}});
  // Boxes, file lines and a mail before and after the entity.
  AddMerchant("S1", {{"CRDisc", "2"}, {"CRTxRate", "10"}}, {{"BillPlan", "EM"}});
  AddMerchant("S2", {{"CRDisc", "3"}}, {{"BillPlan", "FC"}});
  AddMerchant("S3", {{"CRDisc", "1"}, {"DBDisc", "2"}}, {{"BillPlan", "UP"}});
  AddTx("S1", {{.amount = "10.00", .dt = "2026-11-03 10:00:00"},
               {.type = "ZZZZ", .amount = "1.00"},
               {.amount = "20.00", .dt = "2026-11-04 11:00:00", .ic = "00101"},
               {.amount = "40.00", .ic = "00315"},
               {.amount = "30.00", .ic = "00101", .funded = false, .acqIso = "E7"},
               {.amount = "50.00", .dt = "2026-11-05 12:00:00"},
               {.amount = "60.00", .ic = "07777"},
               {.amount = "70.00", .ic = "00101", .funded = false, .acqIso = "E8"}});
  AddTx("S2", {{.amount = "80.00", .ic = "00315"},
               {.amount = "90.00", .ic = "00101", .funded = false, .acqIso = "E8"},
               {.type = "RETU", .amount = "15.00"}});
  AddTx("S3", {{.amount = "25.00", .ic = "00315"}, {.amount = "35.00", .userFee = "1.00"}});
  const std::vector<std::string> merchants = {"K1", "K2", "S1", "S2", "S3"};
  const std::string file = BillPlanEmerg::ErrorFile();
  auto mails = [] {
    return ARRTOSTR(SQLGETLIST("SELECT Subject FROM MailOut ORDER BY 1"));
  };
  auto bothWays = [&](auto rate) {
    std::remove(file.c_str());
    OSERVER->Execute("DELETE FROM MailOut");
    auto busy = std::make_shared<StatementInBoxOperator>();
    SETOPERATOR(busy);
    CACHECLEAR();  // the settings and codes read afresh
    std::vector<BillPlanRef> plans = rate();
    SETOPERATOR(op);
    EXPECT_EQ(busy->failed, 0);
    return std::make_tuple(std::move(plans), busy->Texts(), MEMOREAD(file), mails());
  };
  // Many first: the entities' answers are not known to the process yet.
  auto [many, manyBoxes, manyFile, manyMails] = bothWays([&] {
    std::vector<std::string> ids;
    for (const std::string& id : merchants) {
      ids.push_back(id);
      // Merchants unknown fill the first two chunks of 200.
      for (int i = 1; i < 200 && ids.size() < 400; ++i)
        ids.push_back(id + "-" + std::to_string(i));
    }
    std::vector<BillPlanRef> rated = BILLPLANCALCMANY(ids, November());
    std::vector<BillPlanRef> out;
    for (auto& p : rated)
      if (p) out.push_back(std::move(p));
    return out;
  });
  auto [alone, aloneBoxes, aloneFile, aloneMails] = bothWays([&] {
    std::vector<BillPlanRef> out;
    for (const std::string& id : merchants) out.push_back(Rated(id));
    return out;
  });
  ASSERT_EQ(many.size(), merchants.size());
  EXPECT_EQ(manyBoxes, aloneBoxes);
  EXPECT_EQ(manyFile, aloneFile);
  EXPECT_EQ(manyMails, aloneMails);
  EXPECT_NE(aloneFile.find("Non-emerging"), std::string::npos);
  EXPECT_NE(aloneMails.find("ZZZZ"), std::string::npos);
  for (size_t i = 0; i < merchants.size(); ++i) {
    SCOPED_TRACE(merchants[i]);
    EXPECT_EQ(ARRTOSTR(many[i]->TransArray()), ARRTOSTR(alone[i]->TransArray()));
    EXPECT_EQ(std::tie(many[i]->Fees, many[i]->UserFee, many[i]->ClassA, many[i]->Unfunded),
              std::tie(alone[i]->Fees, alone[i]->UserFee, alone[i]->ClassA, alone[i]->Unfunded));
  }
  EXPECT_EQ(many[2]->Unfunded, D("2"));
  EXPECT_EQ(many[3]->Unfunded, D("1"));
  EXPECT_EQ(dynamic_cast<BillPlanEmerg&>(*many[2]).Amounts[8], D("40"));
}

TEST_F(BillPlanTest, FortyContactlessEntriesCostOneFortyAndBalanceInquiriesNeverGoNegative) {
  AddMerchant("MT", {{"Plan", "1"}}, {{"BillPlan", "ST"}});
  std::vector<Tx> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back({.type = i % 4 == 0 ? "PREA" : "SALE", .amount = "1.00",
                    .approved = i % 5 != 0, .entry = "T"});
  rows.push_back({.type = "BALR", .card = ""});
  for (int i = 0; i < 3; ++i) rows.push_back({.type = "SETT", .card = "CREDIT", .amount = "9"});
  AddTx("MT", rows);
  BillPlanRef p = Rated("MT");
  ASSERT_EQ(p->OthrChg.size(), 1u);
  EXPECT_EQ(p->OthrChg[0].amount, D("1.40"));
  EXPECT_EQ(p->Deposit[6], Decimal());

  AddMerchant("MB", {{"Plan", "1"}}, {{"BillPlan", "ST"}});
  rows.clear();
  for (int i = 0; i < 11; ++i) rows.push_back({.type = "BALR", .card = ""});
  for (int i = 0; i < 2; ++i) rows.push_back({.type = "SETT", .card = "CREDIT", .amount = "9"});
  AddTx("MB", rows);
  EXPECT_EQ(Rated("MB")->Deposit[6], D("9"));
  EXPECT_TRUE(Rated("MB")->OthrChg.empty());
}

TEST_F(BillPlanTest, ClassAAndUnfundedTransactionsStopTheOperatorAndAreNotPriced) {
  SETTSAVE("Elavon Entity List", Value(Array{Value(Array{Value("E1"), Value(true)})}));
  AddMerchant("M4", {{"CRDisc", "2"}}, {{"BillPlan", "EM"}});
  AddICCode("00101", "");
  AddTx("M4", {
                  {.amount = "100.00", .ic = "00101", .acquirer = 3},               // other acquirer
                  {.amount = "50.00", .ic = "00101", .funded = false},              // not funded
                  {.amount = "20.00", .ic = "00101", .funded = false, .acqIso = "E1"},  // pay fac
                  {.amount = "10.00", .ic = "00101"},                               // billed
              });
  BillPlanRef p = Rated("M4");
  EXPECT_EQ(p->ClassA, D("2"));
  EXPECT_EQ(p->Unfunded, D("1"));
  EXPECT_TRUE(op->Saw("M4 has 1 Unfunded transactions"));
  EXPECT_TRUE(op->Saw("M4 has 2 Class A transactions"));
  auto* em = dynamic_cast<BillPlanEmerg*>(p.get());
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(em->Amounts[1], D("10"));
  // The base rows still hold every sale.
  EXPECT_EQ(p->Trans[0][billrow::SaleAmt], D("180"));

  // A company that turns the checks off bills them all.
  SETTSAVE("Bill Check Class A", Value(false));
  op->shown.clear();
  BillPlanRef all = Rated("M4");
  EXPECT_EQ(all->ClassA, Decimal());
  EXPECT_EQ(all->Unfunded, Decimal());
  EXPECT_EQ(dynamic_cast<BillPlanEmerg*>(all.get())->Amounts[1], D("180"));
  EXPECT_FALSE(op->Saw("M4 has 2 Class A transactions"));
}

// A refund recorded as RETN is a refund as RETU is: every plan rates a month
// of RETN rows exactly as the same month of RETU rows (the card rows, the
// plan's own figures and section, the class A and unfunded checks), and
// no "Unknown TranType" task is opened.
TEST_F(BillPlanTest, RefundsOfTypeRetnAreRatedAsRetuOnEveryPlan) {
  BILLINGINSTALL();
  SETTSAVE("Elavon Entity List", Value(Array{Value(Array{Value("E1"), Value(true)})}));
  AddICCode("00101", "E");
  AddICCode("00315", "B");
  AddICCode("00402", "F", "MasterCard");
  auto month = [](const std::string& refund) {
    return std::vector<Tx>{
        {.amount = "200.00", .ic = "00101", .userFee = "2.50", .isoFee = "0.40",
         .haulage = "0.10"},
        {.amount = "80.00", .ic = "00315"},
        {.card = "MCRD", .amount = "60.00", .ic = "00402"},
        {.type = refund, .amount = "45.00", .dt = "2026-11-04 12:00:00", .ic = "00101",
         .userFee = "0.50", .isoFee = "0.20", .haulage = "0.05", .entry = "T"},
        {.type = refund, .card = "MCRD", .amount = "12.00", .dt = "2026-11-05 09:00:00",
         .ic = "00402"},
        // Voided, with the void of the refund.
        {.type = refund, .amount = "30.00", .dt = "2026-11-06 09:00:00", .voided = true,
         .ic = "00101"},
        {.type = "MRVD", .amount = "30.00", .dt = "2026-11-06 09:05:00", .ic = "00101"},
        {.type = refund, .amount = "9.00", .dt = "2026-11-07 09:00:00", .approved = false,
         .ic = "00101"},
        // Not funded (class A, and a payment facilitator's), another acquirer's.
        {.type = refund, .amount = "7.00", .dt = "2026-11-08 09:00:00", .ic = "00101",
         .funded = false},
        {.type = refund, .amount = "5.00", .dt = "2026-11-08 10:00:00", .ic = "00101",
         .funded = false, .acqIso = "E1"},
        {.type = refund, .amount = "4.00", .dt = "2026-11-09 10:00:00", .ic = "00101",
         .acquirer = 3},
    };
  };
  // Everything a statement takes from the calculator, its section included.
  auto figures = [](TBillPlan& p) {
    std::string s = ARRTOSTR(p.TransArray());
    for (const Decimal* d : {&p.Fees, &p.UserFee, &p.PlatFee, &p.PlatChrg, &p.TapTran, &p.EMDR,
                             &p.ClassA, &p.Unfunded})
      s += "|" + d->ToString();
    for (int i = 1; i <= 8; ++i) s += "|" + p.Deposit[static_cast<size_t>(i)].ToString();
    for (const BillDailyRow& d : p.Daily)
      s += "|" + d.date + " " + d.saleCnt.ToString() + " " + d.saleAmt.ToString() + " " +
           d.retCnt.ToString() + " " + d.retAmt.ToString() + " " + d.otherCnt.ToString();
    for (const BillSummaryLine& l : p.Summary) s += "|" + l.description + " " + l.amount.ToString();
    for (const BillOthrChg& c : p.OthrChg) s += "|" + c.description + " " + c.amount.ToString();
    THtml page;
    p.StmtHtml(Array{}, page);
    return s + "|" + page.Text();
  };
  for (const BillPlanEntry& plan : LOADBPLIST()) {
    SCOPED_TRACE(plan.code);
    const std::string retu = "RU" + plan.code, retn = "RN" + plan.code;
    for (const std::string& id : {retu, retn}) {
      AddMerchant(id,
                  {{"Plan", "2"}, {"CRDisc", "2.5"}, {"CRTxRate", "10"}, {"DBDisc", "2"},
                   {"DBTxRate", "10"}, {"ExtraBalFee", "5"}},
                  {{"BillPlan", plan.code}, {"CRRefFee", "25"}, {"CRRefDisc", "1.5"}});
      AddTx(id, month(id == retu ? "RETU" : "RETN"));
    }
    op->shown.clear();
    BillPlanRef u = Rated(retu);
    ASSERT_NE(u, nullptr);
    const std::vector<std::string> told = op->Texts();
    op->shown.clear();
    BillPlanRef n = Rated(retn);
    ASSERT_NE(n, nullptr);
    // The refunds are rated (and not all refused).
    EXPECT_EQ(u->Trans[0][billrow::RetCnt], D("5"));
    EXPECT_EQ(figures(*n), figures(*u));
    std::vector<std::string> toldN = op->Texts();
    for (std::string& t : toldN)
      if (t.starts_with(retn)) t.replace(0, retn.size(), retu);
    EXPECT_EQ(toldN, told);
    // Many merchants read together rate them alike too.
    auto many = BILLPLANCALCMANY({retu, retn}, November());
    ASSERT_TRUE(many[0] && many[1]);
    EXPECT_EQ(figures(*many[1]), figures(*many[0]));
  }
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE 'ERROR Unknown TranType%'"),
            0);
}

// ---- The funding ledger's per-sale fee ------------------------------------------------

TEST_F(BillPlanTest, FundingLedgerWithholdsThePlansFeeOfASale) {
  BILLINGINSTALL();
  AddICCode("00201", "P");
  AddMerchant("MEM", {{"CRDisc", "1.5"}, {"CRTxRate", "10"}},
              {{"BillPlan", "EM"}, {"IsFunding", "Y"}, {"PrepayMethod", "CALC"}});
  AddMerchant("MST", {{"CRDisc", "2"}, {"CRTxRate", "25"}, {"Plan", "2"}},
              {{"BillPlan", "ST"}, {"IsFunding", "Y"}, {"PrepayMethod", "CALC"}});
  AddMerchant("MZ", {{"CRDisc", "2"}},
              {{"BillPlan", "ZZ"}, {"IsFunding", "Y"}, {"PrepayMethod", "CALC"}});
  struct Case {
    const char* merch;
    const char* amount;
    const char* ic;
    const char* fees;
  };
  const Case cases[] = {
      // 1.50 base + 0.15 assessment + 0.10 per sale + 0.50 premium
      {"MEM", "100.00", "00201", "2.25"},
      // an unknown code: no uplift
      {"MEM", "100.00", "09999", "1.75"},
      // 0.25 + 2 % of 10.05 = 0.451
      {"MST", "10.05", "", "0.45"},
      // no calculator for the code: nothing withheld
      {"MZ", "100.00", "", "0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.merch) + " " + c.amount);
    TFundLoad r = TFundLoad::New();
    r.MerchID = c.merch;
    r.DateTime = "20261113101500";
    r.PostDate = "20261114093000";
    r.FileName = "PAYREF1";
    r.TranType = "SALE";
    r.RefNum = "R" + std::to_string(++n);
    r.Amount = D(c.amount);
    r.ICCode = c.ic;
    r.Source = "EL123456";
    ASSERT_EQ(r.Save(), "A");
    EXPECT_EQ(SQLGETVALUE("SELECT Fees FROM funding WHERE id=%1", Value(), Value(r.id)).Number(),
              D(c.fees));
  }
  MERCHSETBILLPLANDEFAULT(nullptr);
  FUNDSETCALCTXNFEE(nullptr);
}

}  // namespace
