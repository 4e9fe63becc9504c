#include <functional>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerCls.h"
#include "dealers/DealerFunc.h"
#include "dealers/SalesCost.h"
#include "support/DbFixture.h"
#include "support/TestDecimal.h"

namespace {

class SalesCost : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CACHECLEAR();
  }

  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << sql; }

  void Merchant(const std::string& id, int dealer, bool funded = false) {
    Exec(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer,Cargo) VALUES (%1,%2,'A',%3,%4)", id,
        "Merchant " + id, dealer,
        std::string(funded ? "PayType=1&IsFunding=Y" : "PayType=1&IsFunding=N")));
  }
  // dateTime as "YYYY-MM-DD hh:mm:ss".
  void Tran(const std::string& merch, const std::string& type, const std::string& dateTime,
            const char* amount, bool approved = true, bool voided = false, const char* iso = "0",
            const char* haul = "0") {
    Exec(SQLSUBSTITUTE(
        "INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided,ISOFee,"
        "HaulageFee) VALUES (%1,%2,%3,%4,%5,%6,%7,%8)",
        merch, type, dateTime, D(amount), approved ? 1 : 0, voided ? 1 : 0, D(iso), D(haul)));
  }
};

TEST(MonthBoundsTest, CalendarAndSettleWindows) {
  struct Case {
    const char* month;
    bool settle;
    const char* start;
    const char* end;
  } cases[] = {
      {"202402", false, "20240201", "20240301"},  // leap February
      {"202402", true, "20240131", "20240229"},
      {"202302", true, "20230131", "20230228"},
      {"202612", false, "20261201", "20270101"},  // December rolls the year
      {"202612", true, "20261130", "20261231"},
      {"202601", true, "20251231", "20260131"},
      {"20240215", false, "20240201", "20240301"},  // a full date names its month
      {"202611xyz", false, "20261101", "20261201"},
      {"2024", false, "", ""},
      {"", true, "", ""},
      {"202413", false, "", ""},
      {"2024-1", false, "", ""},
      {"abcdef", false, "", ""},
  };
  for (const auto& c : cases) {
    const MonthBounds b = MONTHTOSTRTEND(c.month, c.settle);
    EXPECT_EQ(b.start, c.start) << c.month << " settle " << c.settle;
    EXPECT_EQ(b.end, c.end) << c.month << " settle " << c.settle;
  }
}

TEST_F(SalesCost, MerchantSalesGroupsBoundsAndStates) {
  Merchant("M0000001", 1);
  Merchant("M0000002", 1);
  // February 2026 and its edges.
  Tran("M0000001", "SALE", "2026-02-01 00:00:00", "100.00");  // start included
  Tran("M0000001", "PURC", "2026-02-10 12:00:00", "20.50");
  Tran("M0000001", "PRCO", "2026-02-11 12:00:00", "30.00");  // a sale, not an authorization
  Tran("M0000001", "POST", "2026-02-12 12:00:00", "5.25");
  Tran("M0000001", "SALE", "2026-02-13 12:00:00", "999.00", false);      // declined
  Tran("M0000001", "SALE", "2026-02-14 12:00:00", "77.00", true, true);  // voided
  Tran("M0000001", "RETU", "2026-02-15 12:00:00", "10.00");
  Tran("M0000001", "RETN", "2026-02-16 12:00:00", "2.50");
  Tran("M0000001", "RETU", "2026-02-17 12:00:00", "40.00", true, true);  // voided refund
  Tran("M0000001", "PREA", "2026-02-18 12:00:00", "60.00");
  Tran("M0000001", "AUTH", "2026-02-19 12:00:00", "0.00", false);
  Tran("M0000001", "VOID", "2026-02-20 12:00:00", "77.00");  // in no group
  Tran("M0000001", "BTCH", "2026-02-20 13:00:00", "500.00");
  Tran("M0000001", "SALE", "2026-02-28 23:59:59", "1.00");      // last second of the month
  Tran("M0000001", "SALE", "2026-03-01 00:00:00", "7.00");      // March
  Tran("M0000001", "SALE", "2026-01-31 23:59:59", "3.00");      // January
  Tran("M0000002", "SALE", "2026-02-10 10:00:00", "50000.00");  // another merchant

  const SalesFigures feb = MERCHMONTHLYSALES("M0000001", "202602");
  EXPECT_EQ(feb.salesCnt, 5);  // 100, 20.50, 30, 5.25, 1
  EXPECT_EQ(feb.salesAmt, D("156.75"));
  EXPECT_EQ(feb.refundCnt, 2);
  EXPECT_EQ(feb.refundAmt, D("12.50"));
  // SALE x4 (one declined, one voided), PURC, RETU x2, RETN, PREA, AUTH.
  EXPECT_EQ(feb.authCnt, 10);

  // Merchant IDs compare as the server does, and a full date names the month.
  EXPECT_EQ(MERCHMONTHLYSALES("m0000001", "20260215"), feb);

  // The settle window is a day earlier: 31 January in, 28 February out.
  const SalesFigures settle = MERCHMONTHLYSALES("M0000001", "202602", true);
  EXPECT_EQ(settle.salesCnt, 5);  // 3 (31 January) + 100 + 20.50 + 30 + 5.25
  EXPECT_EQ(settle.salesAmt, D("158.75"));
  EXPECT_EQ(settle.authCnt, 10);  // the January sale in, the 28 February one out

  // Explicit bounds: one day holds the midnight sale and nothing else.
  const SalesFigures day = MERCHSALES("M0000001", "20260301", "20260302");
  EXPECT_EQ(day, (SalesFigures{1, D("7"), 0, Decimal(), 1}));
  EXPECT_EQ(MERCHSALES("M0000001", "20260302", "20260301"), SalesFigures{});
  EXPECT_EQ(MERCHSALES("M0000001", "2026-03-01", "20260302"), SalesFigures{});
  EXPECT_EQ(MERCHMONTHLYSALES("M0000001", "bad"), SalesFigures{});

  // A merchant without transactions, and one that does not exist.
  Merchant("M0000003", 1);
  EXPECT_EQ(MERCHMONTHLYSALES("M0000003", "202602"), SalesFigures{});
  EXPECT_EQ(MERCHMONTHLYSALES("NOSUCH", "202602"), SalesFigures{});
  // A quote in the ID is data, not SQL.
  EXPECT_EQ(MERCHMONTHLYSALES("x' OR '1'='1", "202602"), SalesFigures{});
}

TEST_F(SalesCost, ProviderCostFollowsFundingAndDayBounds) {
  Merchant("FUNDED01", 1, true);
  Merchant("ACQFUND1", 1, false);
  for (const char* m : {"FUNDED01", "ACQFUND1"}) {
    Exec(
        SQLSUBSTITUTE("INSERT INTO merchcost (MerchID,`Date`,Amount,Source) VALUES "
                      "(%1,'20260201',10.00,'Elavon'),(%1,'20260228',2.50,'Other'),"
                      "(%1,'20260215',1.25,''),(%1,'20260301',100.00,'Other'),"
                      "(%1,'20260131',100.00,'Elavon')",
                      std::string(m)));
    Exec(
        SQLSUBSTITUTE("INSERT INTO posttran (MerchantID,DateTime,Amount,DlrCost) VALUES "
                      "(%1,'2026-02-28 23:59:59',50.00,4.00),(%1,'2026-03-01 00:00:00',50.00,9.00),"
                      "(%1,'2026-02-03 10:00:00',20.00,NULL)",
                      std::string(m)));
  }
  EXPECT_EQ(MERCHISOCOST("FUNDED01", "202602"), D("17.75"));  // 10 + 2.50 + 1.25 + 4
  EXPECT_EQ(MERCHISOCOST("ACQFUND1", "202602"), D("7.75"));   // the Elavon line left out
  EXPECT_EQ(MERCHISOCOST("ACQFUND1", "202603"), D("109.00"));
  EXPECT_EQ(MERCHISOCOST("ACQFUND1", "202604"), Decimal());
}

TEST_F(SalesCost, CollectedResidualAndPlatformFees) {
  Merchant("COLL0001", 1);
  Exec(
      "INSERT INTO Statements (MerchID,`Type`,`Date`,FeesCharges) VALUES "
      "('COLL0001','BILL','20260201',30.00),('COLL0001','ADJ','20260215',-5.00),"
      "('COLL0001','BILL','20260301',99.00),('COLL0001','BILL','20260101',99.00)");
  // Residual rows: the day-bounded sum keeps only full dates of the month;
  // the YYYYMM-bounded sum keeps every row whose text begins with 202602.
  Exec(
      "INSERT INTO AcqRevenue (MerchID,`Date`,id_Acq,Residual) VALUES "
      "('COLL0001','20260201',1,3.00),('COLL0001','20260228',2,4.00),"
      "('COLL0001','202602',1,0.50),('COLL0001','20260301',1,80.00),"
      "('COLL0001','20260131',1,70.00)");
  EXPECT_EQ(MERCHCOLLECTED("COLL0001", "202602"), D("32.00"));  // 25 + 3 + 4
  EXPECT_EQ(MERCHCLASSACOLLECTED("COLL0001", "202602"), D("7.50"));
  EXPECT_EQ(MERCHCLASSACOLLECTED("COLL0001", "202603"), D("80.00"));

  Tran("COLL0001", "SALE", "2026-02-02 10:00:00", "100", true, false, "0.30", "0.10");
  Tran("COLL0001", "POST", "2026-02-02 11:00:00", "100", true, false, "0.20", "0");
  Tran("COLL0001", "RETU", "2026-02-03 10:00:00", "50", true, false, "0.15", "0.05");
  Tran("COLL0001", "SALE", "2026-02-04 10:00:00", "100", false, false, "9", "9");  // declined
  Tran("COLL0001", "RETN", "2026-02-05 10:00:00", "100", true, true, "9", "9");    // voided
  Tran("COLL0001", "PREA", "2026-02-06 10:00:00", "100", true, false, "9", "9");   // other type
  // Approval or void state unknown (NULL): not an approved, not voided sale.
  Exec("INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided,ISOFee,"
       "HaulageFee) VALUES ('COLL0001','SALE','2026-02-07 10:00:00',100,NULL,0,9,9),"
       "('COLL0001','RETU','2026-02-07 11:00:00',100,NULL,0,1,0),"
       "('COLL0001','SALE','2026-02-07 12:00:00',100,1,NULL,2,0)");
  // 0.30 + 0.10 + 0.20 - 0.15 - 0.05: the refund lowers the fees.
  EXPECT_EQ(MERCHPLATFEES("COLL0001", "202602"), D("0.40"));
  // The fees follow the rows the sales figures take.
  EXPECT_EQ(MERCHMONTHLYSALES("COLL0001", "202602"), (SalesFigures{2, D("200"), 1, D("50"), 8}));
  EXPECT_EQ(MERCHPLATFEES("COLL0001", "202603"), Decimal());
}

// A read that fails is not kept as the month's sales: the next ask reads
// again (a tier worked out from a kept 0 would pay the wrong rev share).
TEST_F(SalesCost, DealerSalesThatCouldNotBeReadAreReadAgain) {
  Merchant("DLRA0001", 7);
  Tran("DLRA0001", "SALE", "2026-02-02 10:00:00", "150.00");
  Exec("INSERT INTO dealer (id,Name) VALUES (7,'Seven')");
  const std::function<Decimal()> reads[] = {
      [] { return DEALERMONTHLYSALESVOLUME(7, "202602"); },
      [] { return DEALERSMONTHLYSALES("202602")[7]; },
      [] { return DEALERSMONTHLYSALES("202602", std::vector<int64_t>{7})[7]; },
  };
  for (size_t i = 0; i < std::size(reads); ++i) {
    SCOPED_TRACE(i);
    CACHECLEAR();
    Exec("RENAME TABLE `transaction` TO tran_away");
    EXPECT_EQ(reads[i](), Decimal());
    Exec("RENAME TABLE tran_away TO `transaction`");
    OSERVER->Error();  // the refusal is logged and cleared
    EXPECT_FALSE(CACHEHAS("DealerMonthSales", "DLR00007202602"));
    EXPECT_EQ(reads[i](), D("150.00"));
  }
}

TEST_F(SalesCost, DealerSalesAreReadOnceAndSharedWithTheRevShare) {
  Merchant("DLRA0001", 7);
  Merchant("DLRA0002", 7);
  Merchant("DLRB0001", 8);
  Tran("DLRA0001", "SALE", "2026-02-02 10:00:00", "1500000.00");
  Tran("DLRA0002", "PURC", "2026-02-03 10:00:00", "1000000.00");
  Tran("DLRA0002", "RETU", "2026-02-04 10:00:00", "400000.00");
  Tran("DLRA0002", "SALE", "2026-02-05 10:00:00", "900000.00", false);
  Tran("DLRA0002", "RETN", "2026-02-05 11:00:00", "900000.00", true, true);
  Tran("DLRA0001", "SALE", "2026-03-01 00:00:00", "5.00");
  Tran("DLRB0001", "SALE", "2026-02-02 10:00:00", "12.00");

  EXPECT_EQ(DEALERMONTHLYSALESVOLUME(7, "202602"), D("2100000.00"));
  EXPECT_EQ(CACHEGET("DealerMonthSales", "DLR00007202602").Number(), D("2100000.00"));
  // Another workstation adds a sale: the month stays as read until the cache clears.
  ASSERT_TRUE(Workstation2()->Execute(
      "INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided) VALUES "
      "('DLRA0001','SALE','2026-02-20 10:00:00',100.00,1,0)"));
  EXPECT_EQ(DEALERMONTHLYSALESVOLUME(7, "20260210"), D("2100000.00"));
  CACHECLEAR();
  EXPECT_EQ(DEALERMONTHLYSALESVOLUME(7, "202602"), D("2100100.00"));
  EXPECT_EQ(DEALERMONTHLYSALESVOLUME(99, "202602"), Decimal());

  // Every dealer in one read gives the same as one at a time.
  CACHECLEAR();
  Exec("INSERT INTO dealer (id,Name) VALUES (7,'Seven'),(8,'Eight'),(9,'Nine')");
  const auto all = DEALERSMONTHLYSALES("202602");
  EXPECT_EQ(all.at(7), D("2100100.00"));
  EXPECT_EQ(all.at(8), D("12.00"));
  EXPECT_EQ(all.at(9), Decimal());
  EXPECT_EQ(CACHEGET("DealerMonthSales", "DLR00009202602").Number(), Decimal());
  EXPECT_TRUE(CACHEHAS("DealerMonthSales", "DLR00008202602"));
  // Some dealers only: those, with the same figures, and no other kept.
  CACHECLEAR();
  const auto some = DEALERSMONTHLYSALES("202602", {7, 9});
  EXPECT_EQ(some, (std::map<int64_t, Decimal>{{7, D("2100100.00")}, {9, Decimal()}}));
  EXPECT_TRUE(CACHEHAS("DealerMonthSales", "DLR00009202602"));
  EXPECT_FALSE(CACHEHAS("DealerMonthSales", "DLR00008202602"));
  EXPECT_TRUE(DEALERSMONTHLYSALES("202602", {}).empty());

  // The tiered rev-share reads the same figure through the dealer module's
  // sales source (this is its default; other tests may have replaced it).
  DEALERSETSALESSOURCE(DEALERMONTHLYSALESVOLUME);
  DEALERCACHECLEAR();
  DealerRef dealer = DEALER(7);
  ASSERT_TRUE(dealer);
  dealer->SetTiered(true);
  dealer->SetTier2Amt(2);
  dealer->SetTier2Per(60);
  EXPECT_EQ(dealer->CurrentRevshare("202602"), Decimal(60));  // above 2 million
  EXPECT_EQ(dealer->CurrentRevshare("202601"), Decimal(50));  // no sales
  DEALERCACHECLEAR();
}

TEST_F(SalesCost, SetFormMatchesSingleReadsAcrossGroups) {
  // More IDs than one group holds, with the real merchants at both ends of
  // the sorted list and in the second group.
  std::vector<std::string> ids;
  for (int i = 0; i < 1203; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "S%07d", i);
    ids.push_back(buf);
  }
  for (const char* m : {"S0000000", "S0000999", "S0001000", "S0001202"}) {
    Merchant(m, 3, std::string(m) == "S0001000");
    Tran(m, "SALE", "2026-02-02 10:00:00", "10.00", true, false, "0.10", "0");
    Tran(m, "RETU", "2026-02-03 10:00:00", "4.00");
    Exec(
        SQLSUBSTITUTE("INSERT INTO merchcost (MerchID,`Date`,Amount,Source) VALUES "
                      "(%1,'20260210',1.00,'Elavon'),(%1,'20260210',0.25,'Other')",
                      std::string(m)));
    Exec(
        SQLSUBSTITUTE("INSERT INTO Statements (MerchID,`Type`,`Date`,FeesCharges) VALUES "
                      "(%1,'BILL','20260201',12.00)",
                      std::string(m)));
    Exec(
        SQLSUBSTITUTE("INSERT INTO AcqRevenue (MerchID,`Date`,id_Acq,Residual) VALUES "
                      "(%1,'20260201',1,2.00)",
                      std::string(m)));
  }
  ids.push_back("s0000999");  // asked twice, in another spelling
  const auto all = MERCHMONTHFIGURES(ids, "202602");
  ASSERT_EQ(all.size(), ids.size());
  for (const char* m : {"S0000000", "S0000999", "S0001000", "S0001202", "s0000999"}) {
    const MerchMonthFigures& f = all.at(m);
    EXPECT_EQ(f.sales, (SalesFigures{1, D("10"), 1, D("4"), 2})) << m;
    EXPECT_EQ(f.platFees, D("0.10")) << m;
    EXPECT_EQ(f.isoCost, D(std::string(m) == "S0001000" ? "1.25" : "0.25")) << m;
    EXPECT_EQ(f.collected, D("14.00")) << m;
    EXPECT_EQ(f.classACollected, D("2.00")) << m;
    EXPECT_EQ(f.sales, MERCHMONTHLYSALES(m, "202602")) << m;
    EXPECT_EQ(f.isoCost, MERCHISOCOST(m, "202602")) << m;
    EXPECT_EQ(f.collected, MERCHCOLLECTED(m, "202602")) << m;
  }
  EXPECT_EQ(all.at("S0000500"), MerchMonthFigures{});
  EXPECT_EQ(MERCHMONTHFIGURES(ids, "nomonth").at("S0000000"), MerchMonthFigures{});
}

// The month read whole (and summed as it streams in) gives each merchant
// what the reads by merchant give, and the dealers' sales the grouped read's.
TEST_F(SalesCost, MonthWideFormMatchesTheReadsByMerchant) {
  Merchant("WIDE0001", 4, true);
  Merchant("WIDE0002", 4);
  Merchant("WIDE0003", 5);
  Exec("UPDATE merchant SET Status='S' WHERE MerchID='WIDE0003'");  // any status counts
  Merchant("WIDE0004", 6);                                          // no rows at all
  Tran("WIDE0001", "SALE", "2026-02-01 00:00:00", "100.00", true, false, "0.30", "0.10");
  Tran("WIDE0001", "sale", "2026-02-02 10:00:00", "20.00");  // types compare as the server does
  Tran("wide0001", "RETU", "2026-02-03 10:00:00", "5.00", true, false, "0.05", "0");
  Tran("WIDE0001", "PREA", "2026-02-04 10:00:00", "60.00");
  Tran("WIDE0001", "SALE", "2026-02-05 10:00:00", "9.00", false);
  Tran("WIDE0001", "VOID", "2026-02-05 11:00:00", "9.00");
  Tran("WIDE0001", "SALE", "2026-03-01 00:00:00", "7.00");
  Tran("WIDE0002", "POST", "2026-02-10 10:00:00", "30.00");
  Tran("WIDE0002", "RETN", "2026-02-11 10:00:00", "4.00", true, true);
  Tran("WIDE0003", "PURC", "2026-02-12 10:00:00", "12.00");
  Tran("GONE0001", "SALE", "2026-02-12 10:00:00", "1000.00");  // no such merchant
  Exec("INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided,ISOFee,"
       "HaulageFee) VALUES ('WIDE0002','SALE','2026-02-07 10:00:00',NULL,1,0,1,NULL),"
       "('WIDE0002','SALE','2026-02-07 11:00:00',50,NULL,0,1,0),"
       "('WIDE0002','AUTH','2026-02-07 12:00:00',NULL,NULL,NULL,NULL,NULL)");
  for (const char* m : {"WIDE0001", "WIDE0002"})
    Exec(SQLSUBSTITUTE("INSERT INTO merchcost (MerchID,`Date`,Amount,Source) VALUES "
                       "(%1,'20260210',1.00,'Elavon'),(%1,'20260210',0.25,NULL),"
                       "(%1,'20260301',5.00,'Other')",
                       std::string(m)));
  Exec("INSERT INTO posttran (MerchantID,DateTime,Amount,DlrCost) VALUES "
       "('WIDE0002','2026-02-28 23:59:59',1,2.00)");
  Exec("INSERT INTO Statements (MerchID,`Type`,`Date`,FeesCharges) VALUES "
       "('WIDE0001','BILL','20260201',30.00)");
  Exec("INSERT INTO AcqRevenue (MerchID,`Date`,id_Acq,Residual) VALUES "
       "('WIDE0002','202602',1,0.50),('WIDE0002','20260227',1,3.00)");

  bool complete = false;
  const auto wide = MERCHMONTHFIGURESALL("202602", &complete);
  EXPECT_TRUE(complete);
  const std::vector<std::string> ids = {"WIDE0001", "WIDE0002", "WIDE0003", "WIDE0004"};
  const auto byMerchant = MERCHMONTHFIGURES(ids, "202602");
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    auto it = wide.find(id);
    EXPECT_EQ(it == wide.end() ? MerchMonthFigures{} : it->second, byMerchant.at(id));
  }
  EXPECT_EQ(wide.at("WIDE0001").sales, (SalesFigures{2, D("120"), 1, D("5"), 5}));
  EXPECT_EQ(wide.at("WIDE0001").platFees, D("0.35"));
  EXPECT_EQ(wide.at("WIDE0001").isoCost, D("1.25"));  // funded: the Elavon line too
  EXPECT_EQ(wide.at("WIDE0002").sales, (SalesFigures{2, D("30"), 0, Decimal(), 4}));
  EXPECT_EQ(wide.at("WIDE0002").isoCost, D("2.25"));
  EXPECT_EQ(wide.at("WIDE0002").classACollected, D("3.50"));
  EXPECT_EQ(wide.count("WIDE0004"), 0u);

  // The dealers' sales from the same figures: the grouped read's, kept.
  const std::vector<int64_t> dealers = {4, 5, 6, 7};
  const auto grouped = DEALERSMONTHLYSALES("202602", dealers);
  CACHECLEAR();
  EXPECT_EQ(DEALERSMONTHLYSALES("202602", dealers, wide, true), grouped);
  EXPECT_EQ(grouped.at(4), D("145.00"));
  EXPECT_EQ(CACHEGET("DealerMonthSales", "DLR00005202602").Number(), D("12.00"));
  EXPECT_TRUE(CACHEHAS("DealerMonthSales", "DLR00007202602"));
  // Figures a read failed in are not kept as the month's.
  CACHECLEAR();
  DEALERSMONTHLYSALES("202602", dealers, wide, false);
  EXPECT_FALSE(CACHEHAS("DealerMonthSales", "DLR00004202602"));
  Exec("RENAME TABLE posttran TO posttran_away");
  MERCHMONTHFIGURESALL("202602", &complete);
  Exec("RENAME TABLE posttran_away TO posttran");
  OSERVER->Error();
  EXPECT_FALSE(complete);
}

}  // namespace
