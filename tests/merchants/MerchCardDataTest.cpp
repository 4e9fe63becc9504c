// Card details that older versions stored in clear (or DES-wrapped) are
// sealed by the database check; bank payers' accounts are left alone, and a
// value that cannot be sealed stays as it is and is reported.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/CardSeal.h"
#include "common/DES.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/TagValueCls.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchCardData.h"
#include "merchants/MerchantCls.h"
#include "support/DbFixture.h"

namespace {

class MerchCardDataTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    DESSETKEYS("k3y-test", "seed-999");
    MERCHCACHECLEAR();
  }
  void TearDown() override {
    std::filesystem::remove(PROGRAMPATH("CorvantaAdm.secrets"));
    DESCLEARKEYS();
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }
  void Key() {
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, '7') + "\n"));
  }
  // A merchant row as an older version left it: the card fields as given.
  void Older(const std::string& id, int payType, const std::string& acct, const std::string& transit) {
    TagValue cargo;
    cargo.Set("PayType", Value(std::to_string(payType)));
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, BankAcct, BankTransit, Cargo) "
        "VALUES (%1,'X','A',%2,%3,%4)",
        id, acct, transit, cargo.GetTVString())));
  }
  std::string Col(const std::string& id, const std::string& col) {
    return XTOC(SQLGETVALUE("SELECT " + col + " FROM merchant WHERE MerchID=%1", Value(""), id));
  }
};

TEST_F(MerchCardDataTest, OlderCardDetailsAreSealedAndBankAccountsLeftAlone) {
  Key();
  Older("C0000001", 5, "4111111111111111", "1227");
  Older("C0000002", 6, BINTOHEX(*DESWRAP("5555555555554444", 1)), "0128");
  Older("B0000001", 1, "1234567", "00011");
  Older("C0000003", 3, "", "");

  EXPECT_TRUE(MERCHSEALCARDDATA().empty());
  struct Case {
    const char* id;
    const char* acct;
    const char* transit;
  };
  for (const Case& c : {Case{"C0000001", "4111111111111111", "1227"},
                        Case{"C0000002", "5555555555554444", "0128"}}) {
    SCOPED_TRACE(c.id);
    const std::string acct = Col(c.id, "BankAcct"), transit = Col(c.id, "BankTransit");
    EXPECT_TRUE(CARDISSEALED(acct));
    EXPECT_TRUE(CARDISSEALED(transit));
    EXPECT_EQ(acct.find(c.acct), std::string::npos);
    EXPECT_EQ(CARDUNSEAL(acct, CARDCONTEXT("BankAcct", c.id)).value_or("?"), c.acct);
    EXPECT_EQ(CARDUNSEAL(transit, CARDCONTEXT("BankTransit", c.id)).value_or("?"), c.transit);
    // Bound to the merchant and the column: moved elsewhere it does not open.
    EXPECT_FALSE(CARDUNSEAL(acct, CARDCONTEXT("BankAcct", "C0000003")));
    EXPECT_FALSE(CARDUNSEAL(acct, CARDCONTEXT("BankTransit", c.id)));
  }
  EXPECT_EQ(Col("B0000001", "BankAcct"), "1234567");
  EXPECT_EQ(Col("B0000001", "BankTransit"), "00011");
  EXPECT_EQ(Col("C0000003", "BankAcct"), "");

  // A second check finds nothing left and changes nothing.
  const std::string before = Col("C0000001", "BankAcct");
  EXPECT_TRUE(MERCHSEALCARDDATA().empty());
  EXPECT_EQ(Col("C0000001", "BankAcct"), before);
}

TEST_F(MerchCardDataTest, WithoutTheKeyNothingIsChangedAndTheMerchantIsReported) {
  Older("C0000001", 5, "4111111111111111", "1227");
  EXPECT_EQ(MERCHSEALCARDDATA(), std::vector<std::string>{"C0000001"});
  EXPECT_EQ(Col("C0000001", "BankAcct"), "4111111111111111");
  EXPECT_TRUE(op->Saw("The card details of these card-paying merchants could not be enciphered "
                      "(is the installation key in place?):\r\nC0000001\r\nThey are left as they "
                      "are and tried again at the next database check."));
  // Once the key is installed, the database check of an older database
  // widens the columns first and then seals the values into them.
  Key();
  ASSERT_TRUE(OSERVER->Execute(
      "ALTER TABLE merchant MODIFY BankTransit VARCHAR(10) DEFAULT '', MODIFY BankAcct VARCHAR(24) DEFAULT ''"));
  FIXDBADDSTEP([] { MERCHSEALCARDDATA(); });
  FIXDBRUN();
  EXPECT_EQ(Col("C0000001", "CHAR_LENGTH(BankAcct) > 24"), "1");
  EXPECT_EQ(CARDUNSEAL(Col("C0000001", "BankAcct"), CARDCONTEXT("BankAcct", "C0000001")).value_or("?"),
            "4111111111111111");
  EXPECT_TRUE(CARDISSEALED(Col("C0000001", "BankTransit")));
}

}  // namespace
