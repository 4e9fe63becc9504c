// "Search Transactions": the conditions as bound values, the card number
// only in its masked form (never in a statement or on screen), the newest
// fifty, the result lines, and the window kept with the last values.
#include <gtest/gtest.h>

#include "acquirers/TranSearch.h"
#include "acquirers/TransactionCls.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "support/DbFixture.h"

namespace {

class TranSearchTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TRANSEARCHLAST() = {};
  }
  void TearDown() override {
    OPMODE = "NORMAL";
    DbFixture::TearDown();
  }
  void Tran(const std::string& merch, const std::string& amount, const std::string& card,
            const std::string& ref, const std::string& dt, bool approved = true,
            const std::string& invoice = "", const std::string& auth = "") {
    Transaction t;
    t.SetMerchID(merch);
    t.SetTranType("SALE");
    t.SetCardType("VISA");
    t.SetCardNum(card);
    t.SetAmount(Decimal::FromText(amount));
    t.SetRefNum(ref);
    t.SetDateTime(dt);
    t.SetApproved(approved);
    t.SetInvoice(invoice);
    t.SetAuthNumber(auth);
    ASSERT_TRUE(t.Save());
  }
  static TranSearchFields Fields(std::string amount, std::string ref, std::string auth,
                                 std::string card, std::string invoice) {
    return {amount, ref, auth, card, invoice};
  }
  static int Lines(const std::string& text) {
    int n = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
  }
};

TEST_F(TranSearchTest, FieldsCombineAsBoundValuesAndTheCardOnlyMasked) {
  Tran("MERCH001", "12.50", "4111111111111234", "REF1", "20261201100000", true, "INV1", "A12345");
  Tran("MERCH002", "1234.56", "5500000000005678", "REF2", "20261202100000", false, "INV2", "B99");
  Tran("MERCH003", "12.50", "4000000000009999", "REF3", "20261203100000");
  struct Case {
    TranSearchFields f;
    std::vector<std::string> refs;  // newest first
  } cases[] = {
      {Fields("12.5", "", "", "", ""), {"REF3", "REF1"}},
      {Fields("", "", "", "1234", ""), {"REF1"}},
      {Fields("12.50", "", "", "9999", ""), {"REF3"}},     // both must match
      {Fields("1234.56", "REF1", "", "", ""), {}},           // both must match
      {Fields("", "", "B99", "", "INV2"), {"REF2"}},
      {Fields("", "x' OR '1'='1", "", "", ""), {}},          // a value, not SQL
      {Fields("", "", "", "4111111111111234", ""), {"REF1"}},  // only its last four are used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f.amount + "|" + c.f.refNum + "|" + c.f.cardNum);
    const std::string text = TRANSEARCHTEXT(c.f);
    if (c.refs.empty()) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(Lines(text), 2 + static_cast<int>(c.refs.size()));
    size_t at = 0;
    for (const auto& r : c.refs) {
      at = text.find(" " + r + " ", at);
      EXPECT_NE(at, std::string::npos) << text;
    }
    EXPECT_NE(text.find(std::to_string(c.refs.size()) + " matching transactions"), std::string::npos);
  }
  EXPECT_FALSE(TRANSEARCHWHERE(Fields("", " ", "", "", "")));
  std::string why;
  EXPECT_FALSE(TRANSEARCHWHERE(Fields("12,50", "", "", "", ""), &why));
  EXPECT_EQ(why, "Amount must be a number");

  // The result line: the amount stands apart from the card even when wide,
  // declines are marked, and no full card number reaches a statement.
  OPMODE = "DEBUG";
  const std::string text = TRANSEARCHTEXT(Fields("", "REF2", "", "5500000000005678", ""));
  EXPECT_EQ(text, "Matched Transactions\r\n\r\n2026-12-02 10:00:00 MERCH002 SALE VISA***5678 1234.56 "
                  "DECL REF2 INV2 B99\r\n1 matching transactions");
  EXPECT_EQ(MEMOREAD(PROGRAMPATH("QueryLog.txt")).find("5500000000005678"), std::string::npos);
  EXPECT_EQ(TRANSEARCHLINE({Value(1), Value("M"), Value("2026-12-01 00:00:00"), Value("XFER"),
                            Value(Decimal(-5)), Value("XFEROUT"), Value("MERCH002"), Value("R"),
                            Value(""), Value(""), Value(true)}),
            "2026-12-01 00:00:00 M XFER XFEROUTMERCH002   -5.00 R  \r\n");
}

// Invoice numbers are optional in the transaction table: without the column
// the search still finds by the other fields, and an invoice typed matches
// nothing.
TEST_F(TranSearchTest, TableWithoutInvoiceColumnIsStillSearched) {
  ASSERT_TRUE(OSERVER->Execute("ALTER TABLE `transaction` DROP COLUMN Invoice"))
      << OSERVER->Error();
  Tran("MERCH001", "12.50", "4111111111111234", "REF1", "20261201100000", true, "INV1", "A12345");
  EXPECT_EQ(TRANSEARCHTEXT(Fields("12.5", "", "", "", "")),
            "Matched Transactions\r\n\r\n2026-12-01 10:00:00 MERCH001 SALE VISA***1234   12.50 "
            "REF1  A12345\r\n1 matching transactions");
  EXPECT_EQ(TRANSEARCHTEXT(Fields("12.5", "", "", "", "INV1")), "");
}

TEST_F(TranSearchTest, ShowsTheNewestFiftyAndAsksAgainWithTheLastValues) {
  db->Exec("INSERT INTO `transaction` (MerchantID,`DateTime`,TranType,Amount,CardNum,RefNum,Approved) "
           "SELECT 'MERCH001', '2026-12-01 00:00:00' + INTERVAL seq MINUTE, 'SALE', 7.00, '***4242', "
           "CONCAT('N', seq), 1 FROM seq_1_to_60");
  op->Answer("8.00||||");     // nothing matches
  op->Answer("7|||4242|");    // sixty match
  op->Answer("<cancel>");
  TRANSEARCH();
  ASSERT_EQ(op->shown.size(), 5u);
  EXPECT_EQ(op->shown[1].text, "No transactions matched your search");
  EXPECT_EQ(op->shown[1].title, "Search Transactions");
  EXPECT_EQ(op->shown[3].title, "Search Results");
  const std::string& text = op->shown[3].text;
  EXPECT_EQ(Lines(text), 52);
  EXPECT_NE(text.find(" N60 "), std::string::npos);   // the newest
  EXPECT_EQ(text.find(" N10 "), std::string::npos);   // not among the fifty newest
  EXPECT_EQ(text.substr(text.size() - 24), "50 matching transactions");
  // The values typed last are kept for the next search.
  EXPECT_EQ(TRANSEARCHLAST().amount, "7");
  EXPECT_EQ(TRANSEARCHLAST().cardNum, "4242");
  // An empty form ends the search.
  op->shown.clear();
  TRANSEARCHLAST() = {};
  op->Answer("||||");
  TRANSEARCH();
  EXPECT_EQ(op->shown.size(), 1u);
}

}  // namespace
