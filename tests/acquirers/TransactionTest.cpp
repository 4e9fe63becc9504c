// The transaction record and the reference index against the real server:
// saving and loading, what an update may change, the one-transaction-per-
// reference rule (single and many at once), the posted-once key, amounts.
#include <gtest/gtest.h>

#include "acquirers/ICCodeCls.h"
#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"

namespace {

// Runs each test against the database that DbFixture provides. Error tasks raised by the code
// under test are collected in tasks instead of being created, so tests can check each task's
// description, comment and merchant.
class TransactionTest : public DbFixture {
 protected:
  // Returns early when the base fixture was skipped or failed fatally, so no state is set up
  // without a database. CUSER is then set to a fixed user name and the pay-fac state is reset.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CUSER = "tester";
    TRANPAYFACRESET();
    // The creator returns true, so the raising code treats each task as created. Tasks accumulate
    // for the whole test unless the test clears them.
    ERRORSETTASKCREATOR([this](const ErrorTask& t) {
      tasks.push_back(t);
      return true;
    });
  }
  void TearDown() override {
    // The creator is removed before the base tears down because its lambda captures this fixture.
    // OCURUSER is reset because one test installs its own user.
    ERRORSETTASKCREATOR(nullptr);
    OCURUSER.reset();
    DbFixture::TearDown();
  }

  // A saved sale of 10.00 for the merchant.
  int64_t SavedSale(const std::string& merch, const std::string& chgbk = "") {
    Transaction t;
    t.SetMerchID(merch);
    t.SetTermID("TERM000000001");
    t.SetTranType("SALE");
    t.SetAmount(Decimal(10));
    t.SetApproved(true);
    t.SetDateTime("20261201120000");
    // An empty chgbk leaves the chargeback reference unset, so no CHGBKREF row is linked for that
    // sale.
    if (!chgbk.empty()) t.SetChgbkRef(chgbk);
    // EXPECT rather than ASSERT, so a failed save still returns TranCode, which is 0 for an
    // unsaved object.
    EXPECT_TRUE(t.Save());
    return t.TranCode();
  }
  // Reads a single value as a 64-bit count. The Value(0) default makes an empty result count as 0.
  static int64_t Count(const std::string& sql) {
    return SQLGETVALUE(SqlText(sql), Value(0)).Number().ToInt64();
  }

  // Every ErrorTask raised since SetUp, in the order raised; tests read back() for the latest one.
  std::vector<ErrorTask> tasks;
};

// On a new row the card is trimmed and stored as *** plus its last four digits. A transfer is the
// exception: its card field keeps the other merchant's ID unchanged. An empty card stays empty. A
// compact date comes back in dash-and-colon form.
TEST_F(TransactionTest, NewRowStoresMaskedCardAndReadsBack) {
  struct Case {
    const char* type;
    const char* card;
    const char* stored;
  } cases[] = {
      {"SALE", "4111111111111234", "***1234"},
      {"RETU", "  5500000000000004 ", "***0004"},
      {"XFER", "MERCH002", "MERCH002"},  // a transfer keeps the other merchant's ID
      {"SALE", "", ""},
  };
  for (const auto& c : cases) {
    Transaction t;
    t.SetMerchID("MERCH001");
    t.SetTranType(c.type);
    t.SetCardNum(c.card);
    t.SetAmount(Decimal::FromText("12.34"));
    t.SetDateTime("20261201153000");
    t.SetOper("007");
    // An ampersand in the token checks that cargo text survives storage and reads back unchanged
    // through Token().
    t.Cargo.SetValue("TOKEN", Value("tok&1"));
    ASSERT_TRUE(t.Save()) << c.type;
    ASSERT_GT(t.TranCode(), 0);
    auto back = Transaction::New(t.TranCode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CardNum(), c.stored) << c.card;
    EXPECT_EQ(back->Amount(), Decimal::FromText("12.34"));
    EXPECT_EQ(back->DateTime(), "2026-12-01 15:30:00");
    EXPECT_EQ(back->Oper(), "007");
    EXPECT_EQ(back->MerchID(), "MERCH001");
    EXPECT_EQ(back->Token(), "tok&1");
    // With a Value() default, both NULL and a missing row read as empty text. So a new row saved
    // without a key carries no LoadKey.
    EXPECT_TRUE(SQLGETVALUE("SELECT LoadKey FROM `transaction` WHERE TranCode=%1", Value(),
                            Value(t.TranCode()))
                    .Text()
                    .empty());
  }
}

// Saving a loaded row keeps Amount and MerchantID as first stored, even though the object changed
// both. Voided, UserFee and cargo tags such as ACQMID are written.
TEST_F(TransactionTest, UpdateWritesOnlyStatusIdsFeesAndCargo) {
  const int64_t code = SavedSale("MERCH001");
  auto t = Transaction::New(code);
  ASSERT_TRUE(t);
  t->SetAmount(Decimal(99));
  t->SetMerchID("OTHER001");
  t->SetVoided(true);
  t->SetUserFee(Decimal::FromText("0.50"));
  t->SetAcqMID("1234567890");
  ASSERT_TRUE(t->Save());
  MapRef row = SQLGETHASH("SELECT * FROM `transaction` WHERE TranCode=%1", Value(code));
  EXPECT_EQ(row->Get("Amount").Number(), Decimal(10));
  EXPECT_EQ(row->Get("MerchantID").Text(), "MERCH001");
  EXPECT_TRUE(row->Get("Voided").Logical());
  EXPECT_EQ(row->Get("UserFee").Number(), Decimal::FromText("0.50"));
  // ACQMID is held as tag text inside the Cargo column, so it is parsed back with TagValue.
  EXPECT_EQ(TagValue(row->Get("Cargo").Text()).Get("ACQMID"), "1234567890");
}

TEST_F(TransactionTest, MissingRowShowsStopBoxAndGivesNothing) {
  // Loading a TranCode with no row gives null and shows the load error through op. Saving a loaded
  // object whose row has since gone returns false and raises an error task instead.
  EXPECT_EQ(Transaction::New(4242), nullptr);
  EXPECT_TRUE(op->Saw("Error loading transaction TranCode: 4242"));
  // An update of a row deleted elsewhere fails and is reported.
  const int64_t code = SavedSale("MERCH001");
  auto t = Transaction::New(code);
  ASSERT_TRUE(
      OSERVER->Execute(SQLSUBSTITUTE("DELETE FROM `transaction` WHERE TranCode=%1", Value(code))));
  t->SetVoided(true);
  EXPECT_FALSE(t->Save());
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.back().description, "ERROR Error updating transaction record");
}

TEST_F(TransactionTest, LinkTranOnNewTransactionLinksAtSave) {
  Transaction t;
  t.SetMerchID("MERCH001");
  t.SetTranType("SALE");
  // A chargeback reference on an unsaved transaction lives only in the object; tranreference stays
  // empty until Save links it. Save also links the GATEREF and ICCODE values.
  t.SetChgbkRef("74500016000000000000012");
  EXPECT_EQ(t.ChgbkRef(), "74500016000000000000012");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference"), 0);
  t.SetICCode("123");
  t.Cargo.SetValue("GATEREF", Value("GW-1"));
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "74500016000000000000012"), t.TranCode());
  // The type is matched ignoring case and surrounding blanks. A merchant argument narrows the
  // match, and a different merchant gives 0, meaning not found.
  EXPECT_EQ(TRANFINDBYREF("chgbkref ", "74500016000000000000012", "MERCH001"), t.TranCode());
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "74500016000000000000012", "OTHER001"), 0);
  EXPECT_EQ(TRANFINDBYREF("GATEREF", "GW-1"), t.TranCode());
  EXPECT_EQ(TRANFINDREFBYTRAN(t.TranCode(), "ICCODE"), "123");
  MapRef ref = SQLGETHASH("SELECT * FROM tranreference WHERE RefType='CHGBKREF'");
  EXPECT_EQ(ref->Get("MerchID").Text(), "MERCH001");
  // A link made by Save stores RefData empty.
  EXPECT_EQ(ref->Get("RefData").Text(), "");
  // Saving again writes no second reference row.
  ASSERT_TRUE(t.Save());
  // Three rows: CHGBKREF, GATEREF and ICCODE from the first Save. The second Save adds none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference"), 3);
  // RefLookup falls back to the index when the cargo lacks the tag.
  t.Cargo.Delete("GATEREF");
  // With the tag gone from the cargo, GatewayRef still answers from the tranreference index.
  EXPECT_EQ(t.GatewayRef(), "GW-1");
}

// A saved transaction keeps its merchant whatever the object holds, and so
// do the references linked to it later, by LinkTran and by Save alike.
TEST_F(TransactionTest, ReferencesLinkedLaterCarryTheStoredMerchant) {
  const int64_t code = SavedSale("MERCH001");
  auto t = Transaction::New(code);
  ASSERT_TRUE(t);
  // The object's merchant is switched before the new references are set. The stored row keeps
  // MERCH001, and so do both reference rows, so a lookup filtered by MERCH002 finds nothing.
  t->SetMerchID("MERCH002");
  t->SetChgbkRef("ARN-9");
  t->Cargo.SetValue("GATEREF", Value("GW-9"));
  ASSERT_TRUE(t->Save());
  EXPECT_EQ(
      SQLGETVALUE("SELECT MerchantID FROM `transaction` WHERE TranCode=%1", Value(""), Value(code))
          .Text(),
      "MERCH001");
  for (const char* type : {"CHGBKREF", "GATEREF"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(
        SQLGETVALUE("SELECT MerchID FROM tranreference WHERE RefType=%1", Value(""), type).Text(),
        "MERCH001");
  }
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "ARN-9", "MERCH001"), code);
  EXPECT_EQ(TRANFINDBYREF("GATEREF", "GW-9", "MERCH002"), 0);
}

// Once a reference tag is set on a saved transaction, any later Set of it raises exactly one error
// task and leaves the cargo unchanged. This holds even when the new value is the same.
TEST_F(TransactionTest, ChangingAReferenceTagRaisesTaskAndKeepsOldValue) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  const int64_t code = SavedSale("MERCH001", "ARN-1");
  auto t = Transaction::New(code);
  for (const char* value : {"ARN-2", "ARN-1"}) {  // even the same value
    tasks.clear();
    t->SetChgbkRef(value);
    ASSERT_EQ(tasks.size(), 1u) << value;
    EXPECT_EQ(tasks[0].description,
              "ERROR Attempt to change a referenced transaction cargo CHGBKREF");
    // rfind at position 0 checks that the comment starts with the tag and the attempted value,
    // each line CRLF-ended, followed by a blank line. The transaction listing with TRANCODE comes
    // after that.
    EXPECT_EQ(
        tasks[0].comment.rfind(std::string("Tag  : CHGBKREF\r\nValue: ") + value + "\r\n\r\n", 0),
        0u);
    EXPECT_NE(tasks[0].comment.find("TRANCODE"), std::string::npos);
    EXPECT_EQ(tasks[0].merchId, "MERCH001");
    EXPECT_EQ(t->ChgbkRef(), "ARN-1");
  }
  // The refused ARN-2 was never indexed, so looking it up gives 0.
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "ARN-2"), 0);
}

// A value already linked to one transaction is refused for another, with no message shown. Linking
// it again to its own holder succeeds and writes no second row.
TEST_F(TransactionTest, AValueHeldByAnotherTransactionIsNotLinkedAgain) {
  const int64_t first = SavedSale("MERCH001", "ARN-1");
  const int64_t second = SavedSale("MERCH002");
  EXPECT_FALSE(TRANLINKREF(second, "CHGBKREF", "ARN-1"));
  EXPECT_FALSE(TRANLINKREF(second, "CHGBKREF", "arn-1 "));  // the server's comparison
  // The refusals are silent: nothing went through op.
  EXPECT_TRUE(op->shown.empty());
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "ARN-1"), first);
  EXPECT_TRUE(TRANLINKREF(first, "CHGBKREF", "ARN-1"));  // already its own
  // After three link calls, only the first transaction's row exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefType='CHGBKREF'"), 1);
  // The cargo keeps the value the caller set.
  auto t = Transaction::New(second);
  // The refused transaction's cargo still takes the value, but the index keeps naming the first
  // transaction.
  t->SetChgbkRef("ARN-1");
  EXPECT_EQ(t->ChgbkRef(), "ARN-1");
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "ARN-1"), first);
}

// Each invalid link returns false and shows one message titled Link Transaction Reference. An
// empty type, an all-blank value, or a value one character over TRANREFMAXLEN gives Invalid
// Reference. A TranCode with no row gives Invalid TranCode.
TEST_F(TransactionTest, InvalidLinksAreRefusedWithTheirMessages) {
  const int64_t code = SavedSale("MERCH001");
  struct Case {
    int64_t tranCode;
    const char* type;
    std::string value;
    const char* message;
  } cases[] = {
      {code, "", "X", "Invalid Reference"},
      {code, "ACQREF", "   ", "Invalid Reference"},
      {code, "ACQREF", std::string(TRANREFMAXLEN + 1, '7'), "Invalid Reference"},
      {987654, "ACQREF", "R-1", "Invalid TranCode"},
  };
  for (const auto& c : cases) {
    // Cleared per case so the size check counts only this call's message.
    op->shown.clear();
    EXPECT_FALSE(TRANLINKREF(c.tranCode, c.type, c.value)) << c.message;
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].text, c.message);
    EXPECT_EQ(op->shown[0].title, "Link Transaction Reference");
  }
  // A long value is kept whole, never cut and then lost.
  const std::string longRef(TRANREFMAXLEN, '8');
  // A value of exactly TRANREFMAXLEN characters links and is found by the same full value, so the
  // limit is inclusive.
  EXPECT_TRUE(TRANLINKREF(code, "ACQREF", longRef));
  EXPECT_EQ(TRANFINDBYREF("ACQREF", longRef), code);
}

// ICCODE does not follow the one-holder rule. Two transactions with code 00123 each get their own
// row.
TEST_F(TransactionTest, InterchangeCodeIsIndexedForEveryTransaction) {
  Transaction a, b;
  for (Transaction* t : {&a, &b}) {
    t->SetMerchID("MERCH001");
    t->SetTranType("SALE");
    t->SetICCode("00123");
    ASSERT_TRUE(t->Save());
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefType='ICCODE' AND RefValue='00123'"),
            2);
  EXPECT_EQ(TRANFINDREFBYTRAN(b.TranCode(), "ICCODE"), "00123");
  // Saving b again leaves two rows, so ICCODE stays unique per transaction and value.
  ASSERT_TRUE(b.Save());  // no second row for the same transaction
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefType='ICCODE'"), 2);
}

// Rows inserted straight into tranreference bypass the one-holder rule, so two transactions can
// share a GATEREF value. TRANBYGATEWAYREF then loads the higher TranCode.
TEST_F(TransactionTest, GatewayRefLinkedTwiceGivesTheHigherTranCode) {
  const int64_t a = SavedSale("MERCH001");
  const int64_t b = SavedSale("MERCH001");
  // The gateway writes its own references; two rows of one value can exist.
  for (int64_t code : {b, a})
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) VALUES "
        "('MERCH001',%1,'GATEREF','GW-9','')",
        Value(code))));
  auto t = TRANBYGATEWAYREF("GW-9");
  EXPECT_FALSE(t->Error);
  EXPECT_EQ(t->TranCode(), std::max(a, b));
  // An unknown value gives an object with Error set, not null.
  EXPECT_TRUE(TRANBYGATEWAYREF("GW-none")->Error);
  // A reference left behind by a row deleted elsewhere reads as not found.
  ASSERT_TRUE(OSERVER->Execute("DELETE FROM `transaction`"));
  // Once the transaction rows are gone, the remaining reference reads as not found. No message is
  // shown in either case.
  EXPECT_TRUE(TRANBYGATEWAYREF("GW-9")->Error);
  EXPECT_TRUE(op->shown.empty());
}

// LoadKey makes posting a row happen once. A second new transaction with the same key fails to
// Save, sets Duplicate, points DuplicateOf at the first TranCode, keeps TranCode 0 and raises no
// task.
TEST_F(TransactionTest, LoadKeyPostsARowOnce) {
  auto make = [] {
    Transaction t;
    t.SetMerchID("MERCH001");
    t.SetTranType("SALE");
    t.SetAmount(Decimal(5));
    t.SetLoadKey("K-line-17");
    t.SetChgbkRef("");  // an empty acquirer reference: the key still decides
    return t;
  };
  Transaction first = make();
  ASSERT_TRUE(first.Save());
  Transaction again = make();
  EXPECT_FALSE(again.Save());
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(again.DuplicateOf, first.TranCode());
  EXPECT_EQ(again.TranCode(), 0);
  EXPECT_TRUE(tasks.empty());  // a duplicate is no error
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 1);
  // Another workstation cannot slip a second copy in either.
  auto ws2 = Workstation2();
  // A raw insert on a second connection is refused too, so the database itself rejects the
  // repeated key, not only Save.
  EXPECT_FALSE(
      ws2->Execute("INSERT INTO `transaction` (MerchantID,TranType,LoadKey) VALUES "
                   "('MERCH001','SALE','K-line-17')"));
  // Keys compare exactly; rows without a key never collide.
  Transaction other = make();
  // This key differs from the first only in case, yet it saves.
  other.SetLoadKey("k-line-17");
  EXPECT_TRUE(other.Save());
  SavedSale("MERCH001");
  SavedSale("MERCH001");
  // Four rows: the keyed original, the lower-case key and two keyless sales. The refused copies
  // added nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 4);
}

// Delete checks the current user's permission letters.
TEST_F(TransactionTest, DeleteNeedsLetterTAndRemovesReferences) {
  const int64_t code = SavedSale("MERCH001", "ARN-5");
  auto t = Transaction::New(code);
  auto user = std::make_shared<TUser>();
  user->UserID = "clerk";
  user->id_Dealer = -1;
  user->PermList = "B";
  OCURUSER = user;
  // With PermList B, the delete is refused with a message and the row stays.
  EXPECT_FALSE(t->Delete());
  EXPECT_FALSE(op->shown.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 1);
  user->PermList = "BT";
  // With BT, the delete succeeds and also removes the transaction's reference rows, leaving
  // tranreference empty.
  EXPECT_TRUE(t->Delete());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference"), 0);
  Transaction never;
  // An object that was never saved cannot be deleted.
  EXPECT_FALSE(never.Delete());
}

// ChargeAmt adds the user fee to the amount and is negative for refunds, so a RETU of 25.00 with a
// 0.50 fee charges -25.00 + 0.50 = -24.50. It is 0 when declined or voided, and always 0 for SETT,
// XFER and CHBK.
TEST_F(TransactionTest, ChargeAndNetAmounts) {
  struct Case {
    const char* type;
    bool approved, voided;
    const char* amount;
    const char* fees;  // user fee; ISO fee 0
    const char* charge;
    const char* net;
  } cases[] = {
      {"SALE", true, false, "25.00", "0.50", "25.50", "25.00"},
      {"RETU", true, false, "25.00", "0.50", "-24.50", "-25.00"},
      {"SALE", false, false, "25.00", "0.50", "0", "25.00"},  // declined
      {"SALE", true, true, "25.00", "0.50", "0", "25.00"},    // voided
      {"SETT", true, false, "100.00", "0", "0", "0"},
      {"RETN", true, false, "10.00", "0.25", "-9.75", "-10.00"},  // a refund, as RETU
      {"RETN", true, true, "10.00", "0", "0", "-10.00"},          // voided
      {"POST", true, false, "1.005", "0", "1.01", "1.005"},  // halves away from zero
      {"XFER", true, false, "7.00", "0", "0", "0"},
      {"CHBK", true, false, "7.00", "0", "0", "-7.00"},
  };
  // NetAmount ignores fees, approval and voiding. It is negative for refunds and chargebacks and 0
  // for SETT and XFER.
  for (const auto& c : cases) {
    Transaction t;
    t.SetTranType(c.type);
    t.SetApproved(c.approved);
    t.SetVoided(c.voided);
    t.SetAmount(Decimal::FromText(c.amount));
    t.SetUserFee(Decimal::FromText(c.fees));
    // Only ChargeAmt is rounded to cents: POST 1.005 charges 1.01 but nets 1.005.
    EXPECT_EQ(t.ChargeAmt(), Decimal::FromText(c.charge)) << c.type << " " << c.amount;
    EXPECT_EQ(t.NetAmount(), Decimal::FromText(c.net)) << c.type;
  }
}

// Type groups ignore case, so sale behaves as SALE.
TEST_F(TransactionTest, GroupsAndComputedMembers) {
  struct Case {
    const char* type;
    bool financial, payable, batch, funding, transfer;
  } cases[] = {
      {"SALE", true, true, false, false, false},  {"PREA", true, false, false, false, false},
      {"SETT", true, false, true, false, false},  {"FUND", false, false, false, true, false},
      {"XREV", false, false, false, false, true}, {"sale", true, true, false, false, false},
  };
  for (const auto& c : cases) {
    Transaction t;
    t.SetTranType(c.type);
    t.SetApproved(true);
    EXPECT_EQ(t.IsFinancial(), c.financial) << c.type;
    EXPECT_EQ(t.IsPayable(), c.payable) << c.type;
    EXPECT_EQ(t.IsBatch(), c.batch) << c.type;
    EXPECT_EQ(t.IsFunding(), c.funding) << c.type;
    EXPECT_EQ(t.IsTransfer(), c.transfer) << c.type;
  }
  // BillAmount adds only the ISO fee, 100 + 2 = 102. Fees sums both fees, 2 + 1 = 3.
  Transaction t;
  t.SetAmount(Decimal(100));
  t.SetISOFee(Decimal(2));
  t.SetUserFee(Decimal(1));
  EXPECT_EQ(t.BillAmount(), Decimal(102));
  EXPECT_EQ(t.Fees(), Decimal(3));
  for (auto [card, debit] :
       {std::pair{"DEBIT", true}, {"INTC", true}, {"VISA", false}, {"", false}}) {
    t.SetCardType(card);
    EXPECT_EQ(t.IsDebitCard(), debit) << card;
  }
  EXPECT_FALSE(t.IsFunded());
  // IsFunded turns true as soon as the cargo holds a FUNDREF tag.
  t.Cargo.SetValue("FUNDREF", Value("F-1"));
  EXPECT_TRUE(t.IsFunded());
}

// IsForeign and IsBusiness read the flags of the saved interchange code record, built here from
// BF.
TEST_F(TransactionTest, ForeignBusinessAndPayFacLookups) {
  ICCodeCls code;
  code.Source = "Elavon";
  code.Code = "00777";
  code.Descrip = "Visa Business Foreign";
  code.Short = "VBF";
  code.Flags = ICFLAGSTEXT("BF");
  code.CostTable.push_back({Date::FromYMD(2026, 1, 1), Decimal(150), Decimal(10)});
  ASSERT_TRUE(code.Save()) << code.ErrorMsg;
  ASSERT_TRUE(SETTSAVE(
      "Elavon Entity List",
      Value(Array{Value(Array{Value("123456"), Value(true), Value(false), Value("PF")}),
                  Value(Array{Value("654321"), Value(false), Value(true), Value("Shared")})})));
  Transaction t;
  // ICCode 777 finds the code saved as 00777, so the match does not depend on leading zeros. 99999
  // matches no record and is not foreign.
  t.SetICCode("777");
  EXPECT_TRUE(t.IsForeign());
  EXPECT_TRUE(t.IsBusiness());
  t.SetICCode("99999");
  EXPECT_FALSE(t.IsForeign());
  // IsPayFac looks the acquirer ISO up in the entity list setting. Only entity 123456 is expected
  // to be a pay-fac; the other listed entity, an unlisted one and an empty one are not.
  for (auto [entity, pf] :
       {std::pair{"123456", true}, {"654321", false}, {"999999", false}, {"", false}}) {
    t.SetAcqISO(entity);
    EXPECT_EQ(t.IsPayFac(), pf) << entity;
  }
}

// ListInfo names the members in a fixed order, with cargo tags such as ACQMID after them.
TEST_F(TransactionTest, ListInfoNamesEveryMemberThenTheCargo) {
  Transaction t;
  t.SetMerchID("MERCH001");
  t.SetTranType("SALE");
  t.SetApproved(true);
  t.SetAmount(Decimal::FromText("12.50"));
  t.SetCardNum("4111111111111111");
  t.SetAcqMID("1234567890");
  const std::string info = t.ListInfo();
  size_t last = 0;
  for (const char* name : {"TRANCODE", "MERCHID",      "TERMID",      "OPER",        "REFNUM",
                           "DATETIME", "POSTDATE",     "TRANTYPE",    "APPROVED",    "VOIDED",
                           "CARDTYPE", "CARDNUM",      "EXPIRY",      "ENTRYMETHOD", "AMOUNT",
                           "USERFEE",  "ISOFEE",       "HAULAGEFEE",  "RESPONSESTR", "AUTHNUMBER",
                           "INVOICE",  "ID_PROCESSOR", "ID_ACQUIRER", "ERROR",       "ACQMID"}) {
    // Searching from the previous hit makes a name that appears out of order fail.
    const size_t at = info.find(name, last);
    ASSERT_NE(at, std::string::npos) << name;
    last = at;
  }
  // Logical true is listed as .T. and the amount as 12.5.
  EXPECT_NE(info.find(".T."), std::string::npos);
  EXPECT_NE(info.find("12.5"), std::string::npos);
  EXPECT_EQ(info.find("4111111111111111"), std::string::npos);  // never the whole card
}

// Workstation 1 has linked R-77 but not committed. Workstation 2 cannot see that row, yet its
// guarded insert blocks on it and gives up when the lock wait runs out, so TRANLINKREF returns
// false.
TEST_F(TransactionTest, SecondWorkstationCannotLinkAValueBeingLinked) {
  const int64_t a = SavedSale("MERCH001");
  const int64_t b = SavedSale("MERCH002");
  auto ws1 = OSERVER;
  auto ws2 = Workstation2();
  // A one-second lock wait keeps the blocked insert from stalling the test for the server's
  // default wait.
  ASSERT_TRUE(ws2->Execute("SET SESSION innodb_lock_wait_timeout=1"));
  // Workstation 1 links the value and has not committed yet.
  ASSERT_TRUE(ws1->Execute("START TRANSACTION"));
  ASSERT_TRUE(TRANLINKREF(a, "ACQREF", "R-77"));
  // Workstation 2 cannot see the row yet, but its guarded insert has to wait
  // for it and gives up rather than link the value a second time.
  SQLSETSERVER(ws2);
  EXPECT_FALSE(TRANLINKREF(b, "ACQREF", "R-77", std::string("MERCH002")));
  SQLSETSERVER(ws1);
  ASSERT_TRUE(ws1->Execute("COMMIT"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefValue='R-77'"), 1);
  EXPECT_EQ(TRANFINDBYREF("ACQREF", "R-77"), a);
  EXPECT_FALSE(TRANLINKREF(b, "ACQREF", "R-77"));  // now it sees the holder
}

// TRANLINKREFS returns one TranCode per link, in input order: the value's holder, or 0 for an
// invalid link. Values match ignoring case within one call too, so c's arn-b goes to b, which
// linked ARN-B earlier in the same call.
TEST_F(TransactionTest, ManyLinksAtOnceKeepTheRule) {
  const int64_t a = SavedSale("MERCH001", "ARN-A");  // holds ARN-A already
  const int64_t b = SavedSale("MERCH002");
  const int64_t c = SavedSale("MERCH003");
  std::vector<TranRefLink> links = {
      {b, "MERCH002", "CHGBKREF", "ARN-A"},  // held by a
      {b, "MERCH002", "CHGBKREF", "ARN-B"},  // new
      {c, "MERCH003", "CHGBKREF", "arn-b"},  // same value later in the call: b wins
      {a, "MERCH001", "chgbkref", "ARN-A"},  // its own
      {b, "MERCH002", "ICCODE", "00123"},    // per transaction
      {c, "MERCH003", "ICCODE", "00123"},
      {c, "MERCH003", "ICCODE", "00123"},  // repeat
      {c, "MERCH003", "ACQREF", ""},       // invalid
      {0, "", "ACQREF", "R-1"},            // invalid
  };
  const auto got = TRANLINKREFS(links);
  // In order: a holds ARN-A; b takes the new ARN-B; b again for arn-b; a for its own value; b and
  // then c twice for ICCODE; 0 for the empty value; 0 for TranCode 0.
  const std::vector<int64_t> want = {a, b, b, a, b, c, c, 0, 0};
  EXPECT_EQ(got, want);
  // Only the ARN-A and ARN-B rows exist. The repeated ICCODE for c wrote nothing more.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefType='CHGBKREF'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefType='ICCODE'"), 2);
  EXPECT_EQ(
      SQLGETVALUE("SELECT MerchID FROM tranreference WHERE RefValue='ARN-B'", Value("")).Text(),
      "MERCH002");
  // Again: nothing more is written and the answers stay.
  EXPECT_EQ(TRANLINKREFS(links), want);
  // 2 CHGBKREF rows plus 2 ICCODE rows gives 4, the same as after the first call.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference"), 4);
  // Results are keyed by the value as passed, so the key is arn-b even though ARN-B is stored.
  // Values with no holder are left out.
  auto found = TRANFINDBYREFS("CHGBKREF", {"ARN-A", "arn-b", "ARN-none"});
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(found["ARN-A"], a);
  EXPECT_EQ(found["arn-b"], b);
}

// Many rows read at once are the objects one load by TranCode gives: every
// member, the cargo, NULLs and zero dates alike; codes without a row are left
// out, and more codes than one read takes are read in parts.
TEST_F(TransactionTest, LoadManyFillsEachRowAsLoadTranDoes) {
  // Row 11 fills every column and carries a cargo. Row 12 is NULL except for its key. Row 13 has
  // zero dates and an amount of -99999999.99.
  TagValue cargo;
  cargo.SetValue("ICCODE", Value("00123"));
  cargo.SetValue("ACQMID", Value("99"));
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO `transaction` (TranCode,MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,"
      "TranType,Approved,Voided,CardNum,Amount,UserFee,ISOFee,HaulageFee,AuthNumber,id_processor,"
      "id_aquirer,LoadKey,Cargo) VALUES "
      "(11,'MERCH001','TERM1','001','R 1','2026-12-01 10:11:12','2026-12-02 00:00:00','SALE',1,0,"
      "'***1111',12.34,0.10,-0.05,1.00,'A1',12,7,'Kabc',%1),"
      "(12,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,"
      "NULL,NULL),"
      "(13,'MERCH002','','','','0000-00-00 00:00:00','0000-00-00 00:00:00','RETU',0,1,'',"
      "-99999999.99,0,0,0,'',0,0,NULL,'')",
      cargo.GetTVString())));
  // Builds one multi-row VALUES list for codes 100 to 619, each amount being the code plus .25, so
  // code 619 stores 619.25.
  std::string values;
  for (int code = 100; code < 620; ++code)
    values += (values.empty() ? "" : ",") + std::string("(") + std::to_string(code) +
              ",'MERCH003','SALE'," + std::to_string(code) + ".25)";
  ASSERT_TRUE(OSERVER->Execute("INSERT INTO `transaction` (TranCode,MerchantID,TranType,Amount) VALUES " +
                               values));

  std::vector<int64_t> codes = {11, 12, 13, 14};  // 14: no such row
  for (int code = 100; code < 620; ++code) codes.push_back(code);
  std::map<int64_t, TransactionRef> got;
  ASSERT_TRUE(TRANLOADMANY(codes, got));
  // 4 listed codes minus the missing 14, plus 520 generated codes, gives 523 objects.
  ASSERT_EQ(got.size(), 523u);
  EXPECT_FALSE(got.count(14));
  for (int64_t code : {11, 12, 13, 100, 619}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(got.count(code));
    const Transaction& many = *got[code];
    Transaction one;
    ASSERT_TRUE(one.LoadTran(code));
    EXPECT_FALSE(many.IsNew);
    EXPECT_FALSE(many.Error);
    // Comparing both the kind and the text of each member catches a value that reads alike but has
    // a different kind in one path.
    for (const std::string& m : one.MemberNames()) {
      EXPECT_EQ(many.Get(m).kind(), one.Get(m).kind()) << m;
      EXPECT_EQ(XTOC(many.Get(m)), XTOC(one.Get(m))) << m;
    }
    EXPECT_EQ(many.Cargo.GetTVString(), one.Cargo.GetTVString());
    EXPECT_EQ(many.ListInfo(), one.ListInfo());
  }
  EXPECT_EQ(got[11]->ICCode(), "00123");
  EXPECT_EQ(got[11]->Amount().ToFixed(2), "12.34");
  EXPECT_EQ(got[13]->Amount().ToFixed(2), "-99999999.99");
  EXPECT_EQ(got[619]->Amount().ToFixed(2), "619.25");

  // A read that fails says so.
  std::map<int64_t, TransactionRef> none;
  // Renaming makes the read fail without losing data. The table is renamed back so the name exists
  // again.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE `transaction` TO transaction_away"));
  EXPECT_FALSE(TRANLOADMANY({11}, none));
  // A failed read puts nothing into the output map.
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE transaction_away TO `transaction`"));
}

// The program's names of three columns reach the same members as the
// columns' own names, in any case and with blanks around.
TEST_F(TransactionTest, ProgramNamesOfColumnsReachTheColumnMembers) {
  struct Case {
    const char* name;
    const char* column;
  };
  const Case cases[] = {{"MerchID", "MerchantID"},       {"merchid", "MerchantID"},
                        {" MERCHID ", "MerchantID"},     {"TermID", "PinPadID"},
                        {"TERMID ", "PinPadID"},         {"id_acquirer", "id_aquirer"},
                        {"ID_ACQUIRER", "id_aquirer"},   {"MerchantID", "MerchantID"},
                        {"pinpadid", "PinPadID"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transaction t;
    // id_aquirer is numeric, so it gets a Decimal; the two text columns get a string.
    const bool number = std::string(c.column) == "id_aquirer";
    const Value v = number ? Value(Decimal(7)) : Value(std::string("X1"));
    EXPECT_TRUE(t.HasMember(c.name));
    ASSERT_TRUE(t.Set(c.name, v));
    // Reading by the column name and by the program name gives the same value, so both names reach
    // one member.
    EXPECT_EQ(XTOC(t.Get(c.column)), XTOC(v));
    EXPECT_EQ(XTOC(t.Get(c.name)), XTOC(v));
  }
  Transaction t;
  // A name that only contains a member name, or is a prefix of one, is not a member.
  EXPECT_FALSE(t.HasMember("MerchIDX"));
  EXPECT_FALSE(t.HasMember("MERCH"));
}

}  // namespace
