/*
 * Tests the dealer record and its helpers against the test database: saving and reloading a
 * DealerCls, the merchant-style code, plan strings and plan codes, tiered rev share read through a
 * sales source, the shared dealer cache, name and province lookups, picking a dealer, the merchant
 * list by status, and dealer charges with their collection fee. SetUp clears both caches and drops
 * any sales source before each test. TearDown drops the source and the dealer cache again, so one
 * test's records or callback can't leak into the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerCls.h"
#include "dealers/DealerFunc.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/TestDecimal.h"

namespace {

class Dealers : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Returns early when the base fixture skipped (no database) or failed, so no cache is touched
    // without a connection.
    if (IsSkipped() || HasFatalFailure()) return;
    CACHECLEAR();
    DEALERCACHECLEAR();
    DEALERSETSALESSOURCE(nullptr);
  }
  void TearDown() override {
    DEALERSETSALESSOURCE(nullptr);
    DEALERCACHECLEAR();
    DbFixture::TearDown();
  }

  // Uses EXPECT rather than ASSERT, so a failed save is reported but the test carries on with
  // whatever id the record then holds.
  int64_t AddDealer(const std::string& name, int hstProv = 0) {
    DealerCls d;
    d.New();
    d.SetName(name);
    d.SetHSTProv(hstProv);
    EXPECT_TRUE(d.Save()) << d.ErrorText;
    return d.id().ToInt64();
  }
  // An ASSERT failure here leaves only this helper, not the calling test.
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << sql; }
};

TEST_F(Dealers, SaveGivesIdAndRoundTripsColumnsAndCargo) {
  DealerCls d;
  d.New();
  d.SetName("North Resellers");
  d.SetAdrs3("Halifax NS");
  d.SetHSTProv(6);
  d.SetCrTxBase(D("1.2345"));
  d.SetResidType(DealerCls::SPFLAT);
  d.SetTiered(true);
  d.SetRS_Rev("60|4|3|2");
  d.SetDlrChrgItem(D("0.25"));
  d.SetPlatCode("AB1");
  ASSERT_TRUE(d.Save()) << d.ErrorText;
  ASSERT_GT(d.id(), Decimal(0));

  DealerCls back;
  ASSERT_TRUE(back.New(Value(d.id())));
  EXPECT_EQ(back.Name(), "North Resellers");
  EXPECT_EQ(back.Adrs3(), "Halifax NS");
  EXPECT_EQ(back.HSTProv(), Decimal(6));
  EXPECT_EQ(back.CrTxBase(), D("1.2345"));
  EXPECT_EQ(back.ResidType(), "SPFLAT");
  EXPECT_TRUE(back.Tiered());
  EXPECT_EQ(back.RS_Rev(), "60|4|3|2");
  EXPECT_EQ(back.ChrgItem(), D("0.25"));  // alias shares the tag
  EXPECT_EQ(back.PlatCode(), "AB1");
  // Untouched attributes keep their defaults.
  EXPECT_EQ(back.CA_Rev(), "50|5|0|5");
  EXPECT_EQ(back.BR_Rev(), "100|195|10|5");
  EXPECT_EQ(back.BuyR_FPUplift(), Decimal(50));
  EXPECT_EQ(back.CustPayPer(), D("2.9"));
  EXPECT_EQ(back.CustPayCpt(), Decimal(30));
  EXPECT_TRUE(back.FrenchOnApp());
  EXPECT_TRUE(back.ShowOfferCode());
  EXPECT_FALSE(back.InclCancel());

  // The portal reads the same tags from the stored Cargo text.
  const std::string cargo =
      SQLGETVALUE("SELECT Cargo FROM dealer WHERE id=%1", Value(""), d.id()).Text();
  // ChrgItem is found in the stored text even though the value was set through SetDlrChrgItem,
  // which shows both names write the same tag.
  EXPECT_NE(cargo.find("ResidType"), std::string::npos) << cargo;
  EXPECT_NE(cargo.find("ChrgItem"), std::string::npos) << cargo;
}

// The code is "DLR" followed by the id padded to five digits: 12 gives DLR00012 and 0 gives
// DLR00000.
TEST_F(Dealers, AsMerchIsDlrAndFiveDigits) {
  DealerCls d;
  d.Setid(12);
  EXPECT_EQ(d.AsMerch(), "DLR00012");
  d.Setid(0);
  EXPECT_EQ(d.AsMerch(), "DLR00000");
}

// Pieces are split on '|'. Empty or non-numeric pieces become 0 and a trailing empty piece is
// kept, so "100|1.95|x|" yields four values. Empty text yields a single 0.
TEST_F(Dealers, PlanStringsParsePieceByPiece) {
  struct Case {
    std::string text;
    std::vector<Decimal> want;
  } cases[] = {
      {"50|5|5|5", {Decimal(50), Decimal(5), Decimal(5), Decimal(5)}},
      {"50||0|5", {Decimal(50), Decimal(0), Decimal(0), Decimal(5)}},
      {"100|1.95|x|", {Decimal(100), D("1.95"), Decimal(0), Decimal(0)}},
      {"", {Decimal(0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(DRGETARRAY(c.text), c.want) << c.text;

  DealerCls d;
  d.SetRS_Rev("40|7|8|9");
  EXPECT_EQ(d.AdminBPS(), Decimal(7));
  EXPECT_EQ(d.AdminCPT(), Decimal(8));
  EXPECT_EQ(d.AdminMPM(), Decimal(9));
  // AdminMPM reads the fourth piece, so a one-piece plan must still answer 0.
  d.SetRS_Rev("40");  // short plan: missing values are 0, never out of range
  EXPECT_EQ(d.AdminMPM(), Decimal(0));
}

// The flags do not follow from the index alone. NONE and BOGUS both have index 1, yet BOGUS counts
// as rev share and active, while NONE has every flag off.
TEST_F(Dealers, PlanCodeDecidesDerivedFlags) {
  struct Case {
    std::string code;
    int index;
    bool revShare, active, flat;
  } cases[] = {
      {"NONE", 1, false, false, false}, {"CLAONLY", 2, true, false, false},
      {"ACTIVE", 3, true, true, false}, {"SPFLAT", 4, true, true, true},
      {"BOGUS", 1, true, true, false},
  };
  for (const auto& c : cases) {
    DealerCls d;
    d.SetResidType(c.code);
    EXPECT_EQ(d.ResidTypeIndex(), c.index) << c.code;
    EXPECT_EQ(d.IsRevShare(), c.revShare) << c.code;
    EXPECT_EQ(d.ShareClA(), c.revShare) << c.code;
    EXPECT_EQ(d.ShareActive(), c.active) << c.code;
    EXPECT_EQ(d.SpecialFlat(), c.flat) << c.code;
  }
  EXPECT_EQ(DealerCls::ResidPlans()[3].name, std::string("Buy Rate"));
}

TEST_F(Dealers, TieredRevshareRisesButNeverFalls) {
  DealerCls d;
  d.Setid(7);
  d.SetTiered(true);
  d.SetTier2Amt(1);
  d.SetTier2Per(55);
  d.SetTier3Amt(2);
  // Tier 3 has a lower percent than tier 2. Sales of 2,500,000 pass both thresholds yet still give
  // 55, so a later tier never lowers the percent.
  d.SetTier3Per(52);
  int calls = 0;
  // Counts each read, checks the dealer id passed in, and returns 2,500,000 for 202611 and
  // 1,000,000 for any other month.
  DEALERSETSALESSOURCE([&](int64_t id, const std::string& month) {
    ++calls;
    EXPECT_EQ(id, 7);
    return month == "202611" ? D("2500000") : D("1000000");
  });
  EXPECT_EQ(d.CurrentRevshare(""), Decimal(50));  // no month: base, no sales read
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(d.CurrentRevshare("202611"), Decimal(55));
  EXPECT_EQ(d.CurrentRevshare("202610"), Decimal(50));  // exactly 1 million: not above
  EXPECT_EQ(calls, 2);
  // Remembered per dealer and month.
  EXPECT_EQ(d.CurrentRevshare("202611"), Decimal(55));
  EXPECT_EQ(calls, 2);
  // The remembered value sits in the shared cache under "DealerRevShare", keyed by the dealer's
  // code followed by the month.
  EXPECT_EQ(CACHEGET("DealerRevShare", "DLR00007202611").Number(), Decimal(55));

  // With tiering off the base comes back even though 55 is cached for 202611, so the tiered flag
  // is checked before the cache.
  d.SetTiered(false);
  EXPECT_EQ(d.CurrentRevshare("202611"), Decimal(50));
}

TEST_F(Dealers, CacheSharesRecordsAndDropsOnSaveAndClear) {
  const int64_t id = AddDealer("Cached");
  DealerRef a = DEALER(id);
  ASSERT_TRUE(a);
  EXPECT_EQ(DEALER(id), a);  // shared
  EXPECT_TRUE(ISDEALER(id));
  EXPECT_FALSE(ISDEALER(0));
  EXPECT_EQ(DEALER(id + 100), nullptr);
  EXPECT_EQ(DEALERCACHESIZE(), 1u);  // failures are not cached

  a->SetName("Renamed");
  ASSERT_TRUE(a->Save());
  // Saving drops the cached record, so the next DEALER call loads a fresh object carrying the
  // saved name.
  EXPECT_EQ(DEALERCACHESIZE(), 0u);
  DealerRef b = DEALER(id);
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->Name(), "Renamed");

  // Another workstation renames it; seen here after the global clear.
  ASSERT_TRUE(Workstation2()->Execute(
      SQLSUBSTITUTE("UPDATE dealer SET Name='Elsewhere' WHERE id=%1", Decimal(id))));
  // The cached record still answers with the old name until CACHECLEAR, which empties the dealer
  // cache as well.
  EXPECT_EQ(DEALERNAME(id), "Renamed");
  CACHECLEAR();
  EXPECT_EQ(DEALERCACHESIZE(), 0u);
  EXPECT_EQ(DEALERNAME(id), "Elsewhere");
  DEALERCACHECLEAR(id);
  EXPECT_EQ(DEALERCACHESIZE(), 0u);
}

TEST_F(Dealers, NameProvinceListAndDefault) {
  EXPECT_EQ(DEFAULTDEALERID(), 0);
  EXPECT_EQ(DEALERNAME(), "Unknown Dealer");
  EXPECT_EQ(DEALERHSTPROV(), Decimal(5));  // company default
  const int64_t zed = AddDealer("Zed Sales", 9);
  const int64_t abc = AddDealer("Abc Sales", 0);
  // The default is Zed, the first dealer added, not the first by name.
  EXPECT_EQ(DEFAULTDEALERID(), zed);
  EXPECT_EQ(DEALERNAME(abc), "Abc Sales");
  EXPECT_EQ(DEALERHSTPROV(zed), Decimal(9));
  // Once the cache is cleared, an unknown dealer falls back to the saved "ISO Prov" setting
  // instead of the company default of 5.
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal(2))));
  CACHECLEAR();
  EXPECT_EQ(DEALERHSTPROV(9999), Decimal(2));

  // Each row holds the id and then the name, sorted by name, so Abc comes before Zed.
  Array list = DEALERLIST();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Arr()[1].Text(), "Abc Sales");
  EXPECT_EQ(list[0].Arr()[0].Number(), Decimal(abc));

  // Scripts the operator's answer to the pick prompt; "<cancel>" makes the pick return 0.
  op->Answer("Zed Sales");
  EXPECT_EQ(DEALERPICK(), zed);
  op->Answer("<cancel>");
  EXPECT_EQ(DEALERPICK(), 0);
}

TEST_F(Dealers, MerchantListFiltersByStatusLetters) {
  const int64_t id = AddDealer("Lister");
  // M5 belongs to the next id and must never be listed. The statuses are A for M3 and M2, C for M1
  // and X for M4.
  Exec(SQLSUBSTITUTE(
      "INSERT INTO merchant (MerchID, Status, Dealer) VALUES ('M3',%1,%4),('M1',%2,%4),"
      "('M2',%1,%4),('M4',%3,%4),('M5',%1,%5)",
      "A", "C", "X", Decimal(id), Decimal(id + 1)));
  struct Case {
    std::string letters;
    std::vector<std::string> want;
  } cases[] = {
      {"A", {"M2", "M3"}},
      {"AC", {"M2", "M3", "M1"}},
      {"", {"M2", "M3", "M1", "M4"}},
      {"Q", {}},
  };
  // Rows come grouped by status, A before C before X, and by MerchID within a status. A letter no
  // merchant has yields an empty list.
  for (const auto& c : cases) EXPECT_EQ(DEALERMERCHLIST(id, c.letters), c.want) << c.letters;
  DealerRef d = DEALER(id);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->MerchList(), (std::vector<std::string>{"M2", "M3", "M1"}));
}

TEST_F(Dealers, DealerChargesAndCollectionFee) {
  DealerCls d;
  d.New();
  d.SetName("Fees");
  d.SetChrgPerc(5);
  d.SetChrgItem(D("0.25"));
  d.SetChrgMin(10);
  ASSERT_TRUE(d.Save());
  const Decimal id = d.id();
  Exec(SQLSUBSTITUTE(
      "INSERT INTO merchant (MerchID, Status, Dealer) VALUES ('MF1','A',%1),('MF2','A',%1)", id));
  // For November only the rows stamped InStmt 20261101 count; the October row and the unstamped
  // row are ignored. Net charges are 100 + 50 - 20 = 130, and a month given as a full date matches
  // too.
  Exec(SQLSUBSTITUTE(
      "INSERT INTO DlrCharge (Date, id_Dealer, MerchID, Descrip, Amount, Credit, InStmt) VALUES "
      "('',%1,'MF1','a',100.00,0,'20261101'),('',%1,'MF1','b',50.00,0,'20261101'),"
      "('',%1,'MF1','c',20.00,1,'20261101'),('',%1,'MF1','d',999.00,0,'20261001'),"
      "('',%1,'MF1','e',999.00,0,'')",
      id));
  EXPECT_EQ(DLRCHRGMONTH("MF1", "202611"), D("130.00"));
  EXPECT_EQ(DLRCHRGMONTH("MF1", "20261115"), D("130.00"));
  EXPECT_EQ(DLRCHRGMONTH("MF2", "202611"), Decimal(0));
  // The fee takes 5% of the debits, 150 x 5% = 7.5, plus 0.25 for each of the three rows including
  // the credit: 8.25.
  EXPECT_EQ(DLRCHRGFEES("MF1", "202611"), Decimal(10));  // 8.25 raised to the minimum

  // Above the minimum the fee is taken as it comes (7.5 + 0.375 = 7.875):
  // the residual rounds the payout it is taken from.
  DealerRef cached = DEALER(id.ToInt64());
  ASSERT_TRUE(cached);
  cached->SetChrgMin(0);
  cached->SetChrgPerc(D("2.5"));
  cached->SetChrgItem(D("0.125"));
  Exec(SQLSUBSTITUTE(
      "INSERT INTO DlrCharge (Date, id_Dealer, MerchID, Descrip, Amount, Credit, InStmt) "
      "VALUES ('',%1,'MF2','a',300.00,0,'20261101'),('',%1,'MF2','b',5.00,1,'20261101'),"
      "('',%1,'MF2','c',0.00,0,'20261101')",
      id));
  EXPECT_EQ(DLRCHRGFEES("MF2", "202611"), D("7.875"));
  // A merchant without a dealer pays nothing.
  EXPECT_EQ(DLRCHRGFEES("NOSUCH", "202611"), Decimal(0));
}

}  // namespace
