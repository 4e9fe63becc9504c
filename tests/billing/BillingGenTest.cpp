// The billing-month generator: what it covers, that a seed repeats its rows,
// and that the month's readers (the monthly figures and the flat-rate and
// customer-pay plans) agree with what it wrote.
#include <gtest/gtest.h>

#include <set>

#include "billing/BillPlan.h"
#include "billing/PlanCustPay.h"
#include "billing/PlanFlat.h"
#include "dealers/SalesCost.h"
#include "demo/BillingGen.h"
#include "support/DbFixture.h"
#include "PlanFixture.h"

using namespace plantest;

namespace {

// Takes all of its setup from PlanFixture; each test seeds through BILLINGGENSEED and then reads
// the rows back through the same globals the billing code uses.
class BillingGenTest : public PlanFixture {};

TEST_F(BillingGenTest, CoversEveryPlanProvincePayTypeAndCardType) {
  BillingGenOptions o;
  o.merchants = 30;
  o.transPerMerchant = 20;
  BillingGenResult g;
  // Writes the merchants and their month into the database and fills g with the generator's own
  // tally of what it wrote, which the checks below compare against.
  ASSERT_TRUE(BILLINGGENSEED(o, g));
  ASSERT_EQ(g.merchants.size(), 30u);
  std::set<std::string> plans;
  std::set<int> provinces, payTypes;
  std::set<std::string> statuses;
  int quiet = 0;
  for (const auto& m : g.merchants) {
    plans.insert(m.plan);
    provinces.insert(m.province);
    payTypes.insert(m.payType);
    statuses.insert(m.status);
    // A merchant counts as quiet when its month has no transactions at all; 30 merchants with
    // every ninth quiet gives 3.
    if (m.month.transactions == 0) ++quiet;
  }
  EXPECT_EQ(plans.size(), 13u);
  EXPECT_EQ(provinces.size(), 14u);
  EXPECT_EQ(payTypes.size(), 6u);
  EXPECT_EQ(statuses, (std::set<std::string>{"A", "C"}));
  EXPECT_EQ(quiet, 3);  // every ninth merchant has a month without transactions

  // Stored as generated: plan, province and pay type of the merchant record.
  const auto* m7 = g.Find("BG000007");
  ASSERT_NE(m7, nullptr);
  MerchantRef rec = MERCHANT("BG000007");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->BillPlan(), m7->plan);
  EXPECT_EQ(rec->HstProv(), Decimal(m7->province));
  EXPECT_EQ(rec->PayType(), Decimal(m7->payType));

  // Every merchant with transactions sold on every card type.
  const Array rows = SQLGETLIST(
      "SELECT MerchantID, COUNT(DISTINCT CardType) FROM `transaction` WHERE TranType='SALE' "
      "GROUP BY MerchantID");
  // 30 merchants less the 3 quiet ones leaves 27 that have any SALE row, and each of those must
  // reach the full card-type count.
  EXPECT_EQ(rows.size(), 27u);
  for (const Value& r : rows)
    EXPECT_EQ(r.Arr()[1].Number(), Decimal(static_cast<int64_t>(BILLINGGENCARDTYPES().size())))
        << r.Arr()[0].Text();
  // Every kind of row the month needs.
  for (const char* type : {"SALE", "PURC", "PREA", "PRCO", "AUTH", "RETU", "RETN", "VOID", "MRVD",
                           "POST", "SETT", "BALR"})
    EXPECT_GT(g.byType[type], 0) << type;
  // Each query only needs one row of its kind to exist, so rare cases such as declines, voids and
  // fees are still known to be generated.
  EXPECT_GT(SQLGETVALUE("SELECT COUNT(*) FROM `transaction` WHERE Approved=0").Number(), Decimal());
  EXPECT_GT(SQLGETVALUE("SELECT COUNT(*) FROM `transaction` WHERE Voided=1").Number(), Decimal());
  EXPECT_GT(SQLGETVALUE("SELECT COUNT(*) FROM `transaction` WHERE EntryMethod='T'").Number(), Decimal());
  EXPECT_GT(SQLGETVALUE("SELECT COUNT(*) FROM `transaction` WHERE ISOFee>0").Number(), Decimal());
  EXPECT_GT(SQLGETVALUE("SELECT COUNT(*) FROM `transaction` WHERE UserFee>0").Number(), Decimal());
  // Row counts of each table must equal the totals the generator reports, so nothing is written
  // twice or skipped.
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM posttran").Number(), Decimal(g.oneTimeCharges));
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM DlrCharge").Number(), Decimal(g.dealerCharges));
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM funding").Number(), Decimal(g.fundingRows));
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM `transaction`").Number(), Decimal(g.transactions));
  // Names with accents, quotes and markup characters are stored whole.
  EXPECT_EQ(SQLGETVALUE("SELECT Name FROM merchant WHERE MerchID='BG000001'").Text(), "Café Élan 1");
  EXPECT_EQ(SQLGETVALUE("SELECT Name FROM merchant WHERE MerchID='BG000004'").Text(),
            "Smith & Sons <Hardware> 4");
}

TEST_F(BillingGenTest, ASeedRepeatsItsRows) {
  // SUBSTRING from the third character drops the two-letter prefix, so the rows of RA and RB
  // compare equal when the generator made the same choices for both.
  auto amounts = [](const std::string& prefix) {
    return SQLGETLIST(
        "SELECT SUBSTRING(MerchantID,3), TranType, Approved, Voided, CardType, Amount, UserFee, "
        "ISOFee, DateTime FROM `transaction` WHERE MerchantID LIKE %1 ORDER BY TranCode",
        prefix + "%");
  };
  BillingGenOptions a;
  a.merchants = 12;
  a.merchPrefix = "RA";
  BillingGenResult ga, gb, gc;
  ASSERT_TRUE(BILLINGGENSEED(a, ga));
  BillingGenOptions b = a;
  b.merchPrefix = "RB";
  // Each run gets its own merchant prefix and first dealer id, so the three seedings can sit in
  // one database side by side.
  b.firstDealerId = 201;
  ASSERT_TRUE(BILLINGGENSEED(b, gb));
  BillingGenOptions c = a;
  c.merchPrefix = "RC";
  c.firstDealerId = 301;
  c.seed = 2;
  ASSERT_TRUE(BILLINGGENSEED(c, gc));
  const Array ra = amounts("RA"), rb = amounts("RB"), rc = amounts("RC");
  ASSERT_FALSE(ra.empty());
  EXPECT_EQ(ra, rb);
  // Only the seed differs between a and c, so different rows show that the seed, not the prefix,
  // drives the generated values.
  EXPECT_NE(ra, rc);
  EXPECT_EQ(ga.transactions, gb.transactions);
}

TEST_F(BillingGenTest, MonthlyFiguresAndPlansAgreeWithTheGeneratedMonth) {
  // The billing module and both plan modules are installed before seeding, so the plan
  // calculations below can find their plans.
  BILLINGINSTALL();
  PLANFLATINSTALL();
  PLANCUSTPAYINSTALL();
  BillingGenOptions o;
  o.merchants = 40;
  o.transPerMerchant = 30;
  BillingGenResult g;
  ASSERT_TRUE(BILLINGGENSEED(o, g));
  std::vector<std::string> ids;
  for (const auto& m : g.merchants) ids.push_back(m.merchId);

  // The figures are read from the stored rows, while m.month holds the values the generator meant
  // to write; each field must match exactly.
  const auto figures = MERCHMONTHFIGURES(ids, o.month);
  for (const auto& m : g.merchants) {
    SCOPED_TRACE(m.merchId);
    const MerchMonthFigures& f = figures.at(m.merchId);
    EXPECT_EQ(f.sales.salesCnt, m.month.salesCnt);
    EXPECT_EQ(f.sales.salesAmt, m.month.salesAmt);
    EXPECT_EQ(f.sales.refundCnt, m.month.refundCnt);
    EXPECT_EQ(f.sales.refundAmt, m.month.refundAmt);
    EXPECT_EQ(f.sales.authCnt, m.month.authCnt);
    EXPECT_EQ(f.platFees, m.month.platFees);
    EXPECT_EQ(f.isoCost, m.month.isoCost);
    EXPECT_EQ(f.collected, m.month.collected);
    EXPECT_EQ(f.classACollected, m.month.classA);
  }

  // The merchant cache is loaded after seeding, so the plan calculation sees the merchants just
  // written.
  MERCHCACHELOADALL();
  const BillPeriod period{Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  const auto plans = BILLPLANCALCMANY(ids, period);
  ASSERT_EQ(plans.size(), ids.size());
  int flat = 0, custPay = 0;
  // The plans come back in the order of ids, one per merchant (checked above), so index i pairs
  // each plan with g.merchants[i].
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto& m = g.merchants[i];
    SCOPED_TRACE(m.merchId + " " + m.plan);
    ASSERT_NE(plans[i], nullptr);
    EXPECT_EQ(plans[i]->Deposit[8], m.month.fundingFees);
    if (auto* f = dynamic_cast<BillPlanFlatRate*>(plans[i].get())) {
      ++flat;
      EXPECT_EQ(f->MerchFee.SaleCnt, Decimal(m.month.salesCnt));
      EXPECT_EQ(f->MerchFee.UserFee, m.month.userFees);
      const auto& x = f->MerchFee;
      // The fee total must be the plain sum of its eight parts; no part may be counted outside it.
      EXPECT_EQ(x.FeeTotal, x.TranFee + x.DiscFee + x.RefundTran + x.RefundDisc + x.AuthFee +
                                x.CorpFee + x.ForFee + x.AsmtFee);
      EXPECT_EQ(f->Fees, x.FeeTotal);
    } else if (auto* c = dynamic_cast<BillPlanUserPay*>(plans[i].get())) {
      ++custPay;
      EXPECT_EQ(c->Customer.SaleCnt + c->MerchFee.SaleCnt, Decimal(m.month.salesCnt));
      EXPECT_EQ(c->Customer.FeePaid, m.month.userFees);
      EXPECT_EQ(c->UserFee, m.month.userFees);
      // The plan's fees are exact; the month's are rounded once.
      EXPECT_EQ(c->Fees, (c->MerchFee.FeeTotal + c->Customer.FeePaid).Round(2));
    }
  }
  EXPECT_EQ(flat, 25);  // 8 of the 13 plans: 3 x 8 and the fortieth merchant on "FR"
  EXPECT_EQ(custPay, 6);
}

TEST_F(BillingGenTest, PastMonthsStayInsideEachMerchantsRange) {
  BillingGenOptions month;
  month.merchants = 1;
  BillingGenResult g;
  ASSERT_TRUE(BILLINGGENSEED(month, g));  // the interchange codes
  // The until date is exclusive; HA000001 appears twice, and each range is generated on its own.
  const std::vector<BillingGenPast> past = {
      {.merchId = "HA000001", .since = "20240910", .until = "20251101", .size = 3, .funded = true,
       .chargebacks = true},
      {.merchId = "HC000001", .since = "20250101", .until = "20250401", .classA = true},
      // The same merchant again, for a later range.
      {.merchId = "HA000001", .since = "20251201", .until = "20251215", .funded = true},
  };
  BillingGenPastResult r;
  ASSERT_TRUE(BILLINGGENPAST({}, past, r));
  // Runs each query on the fixture's own database handle and returns its single value as text, so
  // every count below is compared against a string such as "0".
  auto scalar = [&](const std::string& sql) { return db->Scalar(sql); };
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `transaction` WHERE MerchantID LIKE 'H%'"),
            std::to_string(r.transactions));
  // Counts rows that fall outside every allowed window. The first window is not tied to a
  // merchant, but HC000001's range from 2025-01-01 to 2025-04-01 lies inside it anyway, so the
  // check stays tight.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `transaction` WHERE MerchantID LIKE 'H%' AND NOT "
                   "((DateTime>='2024-09-10' AND DateTime<'2025-11-01') OR (MerchantID='HA000001' "
                   "AND DateTime>='2025-12-01' AND DateTime<'2025-12-15') OR (MerchantID='HC000001' "
                   "AND DateTime>='2025-01-01' AND DateTime<'2025-04-01'))"),
            "0");
  // Every sale with its interchange code; the funded merchant's approved ones
  // with a funding reference, the acquirer-direct one's without.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `transaction` WHERE MerchantID LIKE 'H%' AND Cargo NOT "
                   "LIKE 'ICCODE=%'"),
            "0");
  // Every approved row of the funded merchant must carry a funding reference in Cargo.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `transaction` WHERE MerchantID='HA000001' AND Approved=1 "
                   "AND Cargo NOT LIKE '%FUNDREF=%'"),
            "0");
  // The class A merchant, which is not funded, must have no funding reference at all.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM `transaction` WHERE MerchantID='HC000001' AND Cargo LIKE "
                   "'%FUNDREF=%'"),
            "0");
  for (const char* type : {"SALE", "RETU", "PREA", "PRCO"})
    EXPECT_NE(scalar(std::string("SELECT COUNT(*) FROM `transaction` WHERE TranType='") + type +
                     "' AND MerchantID LIKE 'H%'"),
              "0")
        << type;
  // The acquirer's figures of each month of the class A merchant; the
  // chargebacks in the funded merchant's ledger, settled.
  EXPECT_EQ(r.residuals, 3);
  EXPECT_EQ(scalar("SELECT GROUP_CONCAT(`Date` ORDER BY `Date`) FROM AcqRevenue WHERE "
                   "MerchID='HC000001'"),
            "20250101,20250201,20250301");
  EXPECT_GT(r.chargebacks, 0);
  // Each chargeback lands in funding as a negative CHBK row with SettNum '00000', and their count
  // must equal the generator's count.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM funding WHERE MerchID='HA000001' AND TranType='CHBK' AND "
                   "SettNum='00000' AND Amount<0"),
            std::to_string(r.chargebacks));
}

}  // namespace
