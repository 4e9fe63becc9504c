// The merchant cost record: defaults, append then update, cargo text.
#include <gtest/gtest.h>

#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchCost.h"
#include "support/DbFixture.h"

namespace {

// Checks the merchant cost record against the DbFixture database. A new record has the defaults,
// with its date taken from the fixture's clock. A first Save appends a row and sets Id, and a
// second Save on the same object updates that one row, so COUNT stays 1; it stores the new amount
// and a description that holds a single quote. An empty Cargo is stored as empty text. A Save
// after the table is dropped returns false and sets Error, and Id stays as it was, whether 0 or a
// value set by hand.
class MerchCostTest : public DbFixture {};

TEST_F(MerchCostTest, NewCostHasTheDefaults) {
  MerchCost c;
  EXPECT_EQ(c.Id, 0);
  EXPECT_EQ(c.Date, "20261214");  // the fixture's clock
  EXPECT_EQ(c.Source, "Elavon");
  EXPECT_TRUE(c.Amount.IsZero());
  EXPECT_FALSE(c.Error);
}

TEST_F(MerchCostTest, SavingTwiceAppendsOnceThenUpdates) {
  MerchCost c;
  c.MerchID = "M0000001";
  c.Ident = "000123";
  c.Amount = Decimal::FromText("1.23");
  c.Descrip = "Visa interchange";
  c.ICCode = "VI01";
  c.CardType = "VISA";
  c.SrcData = "[Line]abc";
  c.Cargo.Set("Batch", "77");
  ASSERT_TRUE(c.Save());
  const int64_t id = c.Id;
  EXPECT_GT(id, 0);
  c.Amount = Decimal::FromText("-4.56");
  c.Descrip = "O'Brien fee";  // quoted safely
  ASSERT_TRUE(c.Save());
  EXPECT_EQ(c.Id, id);
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM merchcost").Number(), Decimal(1));
  const MapRef row = SQLGETHASH("SELECT * FROM merchcost WHERE id=%1", Value(id));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Get("Amount").Number(), Decimal::FromText("-4.56"));
  EXPECT_EQ(row->Get("Descrip").Text(), "O'Brien fee");
  EXPECT_EQ(row->Get("Ident").Text(), "000123");
  EXPECT_EQ(row->Get("Source").Text(), "Elavon");
  EXPECT_EQ(row->Get("Date").Text(), "20261214");
  EXPECT_EQ(row->Get("SrcData").Text(), "[Line]abc");
  TagValue back(row->Get("Cargo").Text());
  EXPECT_EQ(back.Get("Batch"), "77");
}

TEST_F(MerchCostTest, EmptyCargoStoresEmptyText) {
  MerchCost c;
  c.MerchID = "M0000002";
  ASSERT_TRUE(c.Save());
  EXPECT_EQ(
      SQLGETVALUE("SELECT CONCAT('[',Cargo,']') FROM merchcost WHERE id=%1", Value(""), Value(c.Id))
          .Text(),
      "[]");
}

TEST_F(MerchCostTest, FailedSaveKeepsIdAndReportsFalse) {
  ASSERT_TRUE(OSERVER->Execute("DROP TABLE merchcost"));
  MerchCost c;
  c.MerchID = "M0000003";
  EXPECT_FALSE(c.Save());
  EXPECT_TRUE(c.Error);
  EXPECT_EQ(c.Id, 0);
  c.Id = 9;
  EXPECT_FALSE(c.Save());
  EXPECT_EQ(c.Id, 9);
}

}  // namespace
