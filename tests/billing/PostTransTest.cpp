// One-time charges: the "Post Transaction" window driven as the operator
// would, what the billing run then reads, the preset charges and their editor.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <utility>

#include "billing/BillCharges.h"
#include "billing/PostTrans.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/Funding.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestUser.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Name the Kit helpers use to find the posting window and its controls.
constexpr const char* kWin = "PostTran";

// Releases the window when a check gave up inside it, so a failure never hangs the run.
struct Closer {
  // A failed ASSERT leaves the act's lambda early, but this destructor still runs. It releases the
  // modal so the call that opened the window can return.
  ~Closer() {
    if (kit::Window* w = KitFindWindow(kWin); w && w->IsActive()) w->Release();
  }
};

// Runs `act` inside the posting window, then leaves it with "Exit" (unless
// the act closed it).
void InWindow(std::function<void()> act) {
  // The handler is registered first and runs when the window goes modal. Callers therefore call
  // InWindow before the call that opens the window.
  KitWhenModal([act](QWidget* m) {
    Closer c;
    // A wrong modal stops the act here; Closer then releases the posting window if it is up.
    ASSERT_EQ(KitModalName(m), kWin);
    act();
    // Some flows close the window themselves after posting, so Exit is pressed only while the
    // window is still active.
    if (kit::Window* w = KitFindWindow(kWin); w && w->IsActive()) KitClick(kWin, "b_exit");
  });
}

// Reads a control's Value as the window formats it, for example an amount as "25.00".
std::string Field(const char* control) { return KitGet(kWin, control, "Value").Text(); }

// Arguments that open the window for one merchant, with every other field left at its default.
PostTranArgs For(const std::string& merch) {
  PostTranArgs a;
  a.merchId = merch;
  return a;
}

// Fills a text control as if the operator had typed the text.
void Type(const char* control, const std::string& text) { KitFill(kWin, control, Value(text)); }

class PostTransTest : public DbFixture {
 protected:
  // Each test signs in a user holding the letters B and P. It seeds one dealer and three
  // merchants, one of them closed with status C.
  void SetUp() override {
    DbFixture::SetUp();
    // A failed or skipped database setup leaves nothing to seed.
    if (HasFatalFailure() || IsSkipped()) return;
    SIGNINTESTUSER("billing", "BP");
    db->Exec("INSERT INTO dealer (id, Name) VALUES (7, 'Dealer Seven')");
    db->Exec(
        "INSERT INTO merchant (MerchID, Name, Status, Dealer) VALUES "
        "('M0000001','Shop One','A',7),('M0000002','Shop Two','A',7),('M0000003','Gone','C',7)");
  }
  // Dropping the refusal triggers here keeps one test's failure from refusing inserts in the next
  // test. The one-time-charge hook is cleared before sign-out.
  void TearDown() override {
    db->Exec("DROP TRIGGER IF EXISTS refuse_audit");
    db->Exec("DROP TRIGGER IF EXISTS refuse_post");
    FUNDSETONETIMECHARGE(nullptr);
    SIGNOUTTESTUSER();
    DbFixture::TearDown();
  }

  // Every stored charge: merchant, date, description, amount, credit, dealer cost, type.
  std::vector<std::string> Posts() {
    std::vector<std::string> out;
    // Fields are joined by | in PostCode order; a NULL InStmt shows as "-".
    for (const auto& r : db->Rows(
             "SELECT CONCAT_WS('|', MerchantID, DATE_FORMAT(`DateTime`,'%Y-%m-%d'), Description, "
             "Amount, Credit, DlrCost, `Type`, IFNULL(InStmt,'-')) FROM posttran ORDER BY PostCode"))
      out.push_back(*r[0]);
    return out;
  }
  std::vector<std::string> Audit() {
    std::vector<std::string> out;
    // Keeps only the merchant and the text after the description's last "\r\n  " separator.
    for (const auto& r :
         db->Rows("SELECT CONCAT(MerchID, ' ', SUBSTRING_INDEX(Description, '\\r\\n  ', -1)) "
                  "FROM MerchAudit ORDER BY id"))
      out.push_back(*r[0]);
    return out;
  }
  // Text of the last stop box the scripted operator was shown.
  std::string LastStop() { return LASTSTOPBOX(*op); }
  // The window for a given merchant with these field texts, "Post" pressed once.
  void PostFor(const std::string& merch, const std::string& desc, const std::string& amt,
               const std::string& cost, bool credit = false) {
    // The handler is registered, then POSTTRANSACTIONS opens the window for merch. Confirmations
    // are answered from whatever the test queued before the call.
    InWindow([&] {
      Type("t_desc", desc);
      Type("t_amt", amt);
      Type("t_dlrcost", cost);
      KitFill(kWin, "ch_credit", Value(credit));
      KitClick(kWin, "b_post");
    });
    POSTTRANSACTIONS(For(merch));
  }
};

TEST_F(PostTransTest, ChargeAndCreditPostedThroughTheWindowAreWhatBillingReads) {
  std::string copied, confirm, afterPost;
  // Answers are taken in order, one for each confirmation.
  op->Answer("yes");  // confirm the charge
  op->Answer("yes");  // confirm the credit
  InWindow([&] {
    EXPECT_EQ(KitFindWindow(kWin)->Title(), "Corvanta Administration - Post Transaction");
    EXPECT_TRUE(KitFindControl(kWin, "cb_merch")->Visible());
    // The closed merchant M0000003 is not offered.
    EXPECT_EQ(KitGet(kWin, "cb_merch", "Items").Arr().size(), 2u);  // active merchants only
    KitFill(kWin, "cb_merch", Value(1));
    KitFill(kWin, "dp_date", Value(Date::FromYMD(2026, 12, 10)));
    Type("t_desc", "  Setup Fee ");
    Type("t_amt", "25");
    // Typing an amount while the dealer cost is empty copies the amount into it, at two decimals.
    copied = Field("t_dlrcost");  // the amount is copied into the dealer cost
    ASSERT_TRUE(KitClick(kWin, "b_post"));
    // A successful post clears the description and resets the amount and dealer cost for the next
    // entry.
    afterPost = Field("t_desc") + "/" + Field("t_amt") + "/" + Field("t_dlrcost");
    KitFill(kWin, "cb_merch", Value(2));
    Type("t_desc", "Billing Adjustment");
    // The last post reset the dealer cost to 0, so it is copied again from the new amount, 10.50.
    Type("t_amt", "10.5");
    KitFill(kWin, "ch_credit", Value(true));
    ASSERT_TRUE(KitClick(kWin, "b_post"));
  });
  // Called without a merchant, so the window offers the drop-down.
  POSTTRANSACTIONS();

  EXPECT_EQ(copied, "25.00");
  EXPECT_EQ(afterPost, "/0/0");
  ASSERT_GE(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].title, "Post Transaction");
  EXPECT_EQ(op->shown[0].text,
            "Post the following transaction :\r\n\r\nMerchant ID : M0000001\r\n"
            "Effective Date : 12/10/26\r\nSetup Fee $25.00\r\nDealer Cost $25.00");
  EXPECT_EQ(op->shown[1].text,
            "Post the following transaction :\r\n\r\nMerchant ID : M0000002\r\n"
            "Effective Date : 12/10/26\r\nBilling Adjustment $10.50 CREDIT\r\nDealer Cost $10.50");
  // Description blanks are trimmed. A credit is stored with a positive amount and Credit 1.
  EXPECT_EQ(Posts(), (std::vector<std::string>{
                         "M0000001|2026-12-10|Setup Fee|25.00|0|25.00|POST|-",
                         "M0000002|2026-12-10|Billing Adjustment|10.50|1|10.50|POST|-"}));
  EXPECT_EQ(Audit(), (std::vector<std::string>{
                         "M0000001 POST Date:12/10/26 Setup Fee $25.00 [25.00]",
                         "M0000002 POST Date:12/10/26 Billing Adjustment $10.50 CREDIT [10.50]"}));

  // December's run bills them: the charge positive, the credit negative.
  const BillPeriod dec = BillPeriod::Month(Date::FromYMD(2026, 12, 1));
  ChargeRead one = BILLCHARGESREAD(dec, "M0000001");
  ASSERT_TRUE(one.ok) << one.error;
  ASSERT_EQ(one.charges.other.size(), 1u);
  // The billing read upper-cases the description and signs a credit negative, so 10.50 becomes
  // -10.50.
  EXPECT_EQ(one.charges.other[0].description, "SETUP FEE");
  EXPECT_EQ(one.charges.other[0].amount, Decimal(25));
  EXPECT_EQ(one.charges.other[0].dlrCost, Decimal(25));
  ChargeRead two = BILLCHARGESREAD(dec, "M0000002");
  ASSERT_TRUE(two.ok) << two.error;
  ASSERT_EQ(two.charges.other.size(), 1u);
  EXPECT_EQ(two.charges.other[0].description, "BILLING ADJUSTMENT");
  EXPECT_EQ(two.charges.other[0].amount, Decimal::FromParts(-1050, 2));
  // November's statement does not carry a charge dated in December.
  ChargeRead nov = BILLCHARGESREAD(BillPeriod::Month(Date::FromYMD(2026, 11, 1)), "M0000001");
  ASSERT_TRUE(nov.ok);
  EXPECT_TRUE(nov.charges.other.empty());
}

TEST_F(PostTransTest, ValidationMessagesAndNothingStored) {
  // Shared end of every amount or dealer cost refusal. An overlong input is echoed cut short with
  // "...".
  const std::string amountMsg =
      " must be a number of at most 99,999,999.99 with no more than 2 decimals";
  struct Case {
    const char* desc;
    const char* amt;
    const char* cost;
    std::string message;
  } cases[] = {
      {"", "5", "5", "The description must be entered"},
      {"   ", "5", "5", "The description must be entered"},
      {"Fee", "-1", "0", "Neither Amount or Dealer Cost may be negative"},
      {"Fee", "0", "-2.5", "Neither Amount or Dealer Cost may be negative"},
      {"Fee", "0", "0", "Both Amount and Dealer Cost cannot be zero"},
      {"Fee", "", "", "Both Amount and Dealer Cost cannot be zero"},
      {"Fee", "1e999999", "1", "Amount" + amountMsg + ": 1e999999"},
      {"Fee", "12.345", "1", "Amount" + amountMsg + ": 12.345"},
      {"Fee", "100000000", "1", "Amount" + amountMsg + ": 100000000"},
      {"Fee", "99999999999999999999999999999999999999999", "1",
       "Amount" + amountMsg + ": 999999999999999999999999..."},
      {"Fee", "ten", "1", "Amount" + amountMsg + ": ten"},
      {"Fee", "5", "5.001", "Dealer Cost" + amountMsg + ": 5.001"},
      {"Fee", "5", "1e-99999", "Dealer Cost" + amountMsg + ": 1e-99999"},
      // A long paste is refused whole, never cut to the box's length.
      {"Setup fee for the second terminal and its cable", "5", "5",
       "Description may hold at most 30 characters (47 entered)"},
  };
  for (const auto& c : cases) {
    // Clearing what was shown makes LastStop read this case's message only.
    op->shown.clear();
    PostFor("M0000001", c.desc, c.amt, c.cost);
    // Blank-only descriptions count as empty, and empty amount fields read as zero, so those
    // refusals match the earlier cases.
    EXPECT_EQ(LastStop(), "Post Transaction: " + c.message) << c.amt << " " << c.cost;
    EXPECT_TRUE(op->answers.empty());
  }
  EXPECT_TRUE(Posts().empty());
  EXPECT_TRUE(Audit().empty());
  // The largest amount the column holds is taken exactly.
  op->Answer("yes");
  PostFor("M0000001", "Big", "99999999.99", "1");
  EXPECT_EQ(Posts(), (std::vector<std::string>{"M0000001|2026-12-14|Big|99999999.99|0|1.00|POST|-"}));
}

TEST_F(PostTransTest, DealerCostZeroIsOfferedTheAmountOrNeedsTheOverride) {
  const std::string question =
      "No Dealer Cost has been assigned for this one-time charge\r\n"
      "Automatically change it to $  25.00 ?";
  // Yes: the dealer cost becomes the amount.
  for (const char* a : {"yes", "yes"}) op->Answer(a);
  PostFor("M0000001", "Setup", "25", "0");
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown[0].title, "Post One-Time Charge");
  EXPECT_EQ(op->shown[0].text, question);
  // No, and the override refused: nothing.
  for (const char* a : {"no", "no"}) op->Answer(a);
  PostFor("M0000001", "Setup", "25", "0");
  // No, the override granted: posted with no dealer cost, and the override logged.
  for (const char* a : {"no", "yes", "yes"}) op->Answer(a);
  PostFor("M0000001", "Setup", "25", "0");
  // A pure dealer cost needs no question.
  op->Answer("yes");
  // A zero amount with a dealer cost asks no dealer-cost question, only the post confirmation.
  PostFor("M0000002", "Dealer only", "0", "15");
  EXPECT_TRUE(op->answers.empty());
  EXPECT_EQ(Posts(), (std::vector<std::string>{"M0000001|2026-12-14|Setup|25.00|0|25.00|POST|-",
                                               "M0000001|2026-12-14|Setup|25.00|0|0.00|POST|-",
                                               "M0000002|2026-12-14|Dealer only|0.00|0|15.00|POST|-"}));
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(CONCAT(`Type`,':',Message)) FROM ActivityLog"),
            "OVER:Post Charge $25.00 without DlrCost M0000001 Dlr:Dealer Seven");
  bool askedOverride = false;
  // The override question is looked for among everything the operator was shown.
  for (const auto& s : op->shown)
    askedOverride |= s.text == "Confirm recurring payment with no Dealer Cost";
  EXPECT_TRUE(askedOverride);
}

// The letter P alone lacks B. Both the bare call and the call with preset arguments stop with the
// permission message before any window opens.
TEST_F(PostTransTest, WithoutTheBillingLetterNothingOpens) {
  OCURUSER->PermList = "P";
  POSTTRANSACTIONS();
  POSTTRANSACTIONS({"M0000001", "Chargeback Fee", Decimal(15), std::nullopt, false, false});
  ASSERT_EQ(op->shown.size(), 2u);
  for (const auto& s : op->shown) {
    EXPECT_EQ(s.kind, MsgKind::Stop);
    EXPECT_EQ(s.text.rfind("You do not have the required permission\r\n\r\nB - ", 0), 0u) << s.text;
  }
  EXPECT_EQ(KitFindWindow(kWin), nullptr);
  EXPECT_TRUE(Posts().empty());
}

// Each trigger makes one of the two inserts fail. After the first press neither table holds a row,
// so the post and its audit line stand or fall together. The entry stays in the fields for another
// try.
TEST_F(PostTransTest, AFailedStatementLeavesNoRowAndNoAuditAndKeepsTheEntry) {
  struct Case {
    const char* trigger;
    const char* why;
  } cases[] = {
      {"CREATE TRIGGER refuse_audit BEFORE INSERT ON MerchAudit FOR EACH ROW "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='audit refused'",
       "The transaction was not posted\r\nThe audit line could not be written"},
      {"CREATE TRIGGER refuse_post BEFORE INSERT ON posttran FOR EACH ROW "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='post refused'",
       "The transaction was not posted\r\npost refused"},
  };
  for (const auto& c : cases) {
    db->Exec(c.trigger);
    op->shown.clear();
    std::string kept;
    // One yes for each of the two presses.
    op->Answer("yes");
    op->Answer("yes");
    InWindow([&] {
      Type("t_desc", "NSF Charge");
      Type("t_amt", "25");
      ASSERT_TRUE(KitClick(kWin, "b_post"));
      // The failed press kept the entry, with the amount reformatted to 25.00.
      kept = Field("t_desc") + "/" + Field("t_amt");
      EXPECT_TRUE(Posts().empty());
      EXPECT_TRUE(Audit().empty());
      // Mended, the same entry posts once.
      db->Exec("DROP TRIGGER IF EXISTS refuse_audit");
      db->Exec("DROP TRIGGER IF EXISTS refuse_post");
      ASSERT_TRUE(KitClick(kWin, "b_post"));
    });
    POSTTRANSACTIONS(For("M0000001"));
    // The second press succeeded, so the last stop box is the first press's failure.
    EXPECT_EQ(LastStop(), std::string("Post Transaction: ") + c.why);
    EXPECT_EQ(kept, "NSF Charge/25.00");
    EXPECT_EQ(Posts(), (std::vector<std::string>{
                           "M0000001|2026-12-14|NSF Charge|25.00|0|25.00|POST|-"}));
    EXPECT_EQ(Audit().size(), 1u);
    // Empties both tables so the next case starts from nothing.
    db->Exec("DELETE FROM posttran");
    db->Exec("DELETE FROM MerchAudit");
  }
}

TEST_F(PostTransTest, PostingTheSameEntryAgainAfterALostAnswerStoresItOnce) {
  // The first press reached the server and committed, but its answer was
  // lost (here: the row a second connection already wrote under the entry's
  // key); pressing Post again must not store a second charge.
  auto ws2 = Workstation2();
  std::string key, nextKey;
  op->Answer("yes");
  InWindow([&] {
    // The Post button's cargo holds the current entry's key, 32 characters long.
    key = KitFindControl(kWin, "b_post")->cargo.Text();
    ASSERT_EQ(key.size(), 32u);
    // A second connection commits a row under that key, as if the first press had reached the
    // server.
    ASSERT_TRUE(ws2->Execute(SQLSUBSTITUTE(
        "INSERT INTO posttran (MerchantID, `DateTime`, Description, Amount, DlrCost, Credit, "
        "`Type`, PostKey) VALUES ('M0000001', '2026-12-14', 'Shipping', 20, 20, 0, 'POST', %1)",
        key)))
        << ws2->Error();
    Type("t_desc", "Shipping");
    Type("t_amt", "20");
    // The press finds the key already used and reports it. It stores nothing more and clears the
    // entry.
    ASSERT_TRUE(KitClick(kWin, "b_post"));
    nextKey = KitFindControl(kWin, "b_post")->cargo.Text();
    EXPECT_EQ(Field("t_desc"), "");
  });
  POSTTRANSACTIONS(For("M0000001"));
  EXPECT_TRUE(op->Saw("This transaction had already been posted; it was not posted again"));
  // The one row is the one the second connection wrote. This press wrote no audit line.
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_TRUE(Audit().empty());
  // A fresh key is made for the next entry, so a new charge is not mistaken for the old one.
  EXPECT_NE(nextKey, key);
}

// Presses "Post" again while the confirmation of the first press is up.
class ImpatientOperator : public ScriptedOperator {
 public:
  // While the confirmation of a post is up, clicks Post again and records whether the click was
  // taken. It then answers as scripted.
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    if (text.rfind("Post the following", 0) == 0) secondPress.push_back(KitClick(kWin, "b_post"));
    return ScriptedOperator::YesNo(title, text, defaultNo);
  }
  std::vector<bool> secondPress;
};

// The click made during the confirmation is refused. The outer second click comes after the fields
// were cleared and gets the empty-description message, so one row and one audit line result.
TEST_F(PostTransTest, ADoubleClickPostsOnce) {
  auto impatient = std::make_shared<ImpatientOperator>();
  SETOPERATOR(impatient);
  impatient->Answer("yes");
  InWindow([&] {
    Type("t_desc", "PINPad Cable");
    Type("t_amt", "50");
    ASSERT_TRUE(KitClick(kWin, "b_post"));
    ASSERT_TRUE(KitClick(kWin, "b_post"));  // the fields were cleared: refused
  });
  POSTTRANSACTIONS(For("M0000001"));
  SETOPERATOR(op);
  // The single false is the inner click.
  EXPECT_EQ(impatient->secondPress, std::vector<bool>{false});
  EXPECT_TRUE(impatient->Saw("The description must be entered"));
  EXPECT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Audit().size(), 1u);
}

// POSTTRANSINSTALL registers both menu entries. With a merchant given, the drop-down and the View
// button are hidden. The given description, amount and credit are filled, the dealer cost given as
// none takes the amount, and the window closes after one post.
TEST_F(PostTransTest, AGivenMerchantHidesTheDropDownAndClosesAfterPosting) {
  POSTTRANSINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("POSTTRANSACTIONS"));
  EXPECT_TRUE(MENUISREGISTERED("POSTEDITPRESETS"));
  std::vector<std::string> shown;
  bool visible = true;
  op->Answer("yes");
  InWindow([&] {
    visible = KitFindControl(kWin, "cb_merch")->Visible() ||
              KitFindControl(kWin, "b_view")->Visible();
    shown = {Field("t_desc"), Field("t_amt"), Field("t_dlrcost"),
             KitGet(kWin, "ch_credit", "Value").Logical() ? "credit" : "charge"};
    ASSERT_TRUE(KitClick(kWin, "b_post"));
    EXPECT_FALSE(KitFindWindow(kWin)->IsActive());  // closed after posting
  });
  POSTTRANSACTIONS({"M0000002", "Chargeback Fee", Decimal(15), std::nullopt, true, true});
  EXPECT_FALSE(visible);
  EXPECT_EQ(shown, (std::vector<std::string>{"Chargeback Fee", "15.00", "15.00", "credit"}));
  EXPECT_EQ(Posts(), (std::vector<std::string>{
                         "M0000002|2026-12-14|Chargeback Fee|15.00|1|15.00|POST|-"}));
}

// FUNDPOSTADJUST asks for an adjustment, answered "Equipment refund|-50", and opens the window
// filled with its offset. The negative amount shows as a 50.00 credit, and posting stores the
// charge beside one AJMT funding row.
TEST_F(PostTransTest, AFundingAdjustmentOffersItsOffsetInTheWindow) {
  POSTTRANSINSTALL();
  for (const char* a : {"Equipment refund|-50", "yes", "yes", "yes"}) op->Answer(a);
  std::vector<std::string> shown;
  InWindow([&] {
    shown = {Field("t_desc"), Field("t_amt"), Field("t_dlrcost"),
             KitGet(kWin, "ch_credit", "Value").Logical() ? "credit" : "charge"};
    ASSERT_TRUE(KitClick(kWin, "b_post"));
  });
  FUNDPOSTADJUST("M0000001");
  EXPECT_EQ(shown, (std::vector<std::string>{"Equipment refund", "50.00", "50.00", "credit"}));
  EXPECT_EQ(Posts(), (std::vector<std::string>{
                         "M0000001|2026-12-14|Equipment refund|50.00|1|50.00|POST|-"}));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM funding WHERE MerchID='M0000001' AND TranType='AJMT'"),
            1);
}

// With no merchant chosen, Post asks for the merchant ID and upper-cases the answer. An unknown ID
// cancels with a message and leaves the window open for a second press.
TEST_F(PostTransTest, AMerchantTypedAtTheQuestionMustExist) {
  // No drop-down choice: the question, with the company's prefix offered.
  for (const char* a : {"m0000009", "M0000002", "yes"}) op->Answer(a);
  InWindow([&] {
    Type("t_desc", "Reconnect Charge");
    Type("t_amt", "250");
    ASSERT_TRUE(KitClick(kWin, "b_post"));
    ASSERT_TRUE(KitClick(kWin, "b_post"));
  });
  POSTTRANSACTIONS();
  EXPECT_TRUE(op->Saw("There is no merchant M0000009\r\nPost cancelled"));
  EXPECT_EQ(Posts(), (std::vector<std::string>{
                         "M0000002|2026-12-14|Reconnect Charge|250.00|0|250.00|POST|-"}));
  // An empty answer ends without a word.
  op->shown.clear();
  // An empty answer cancels silently: only the question is shown, and no row is added.
  op->Answer("");
  InWindow([&] {
    Type("t_desc", "Reconnect Charge");
    Type("t_amt", "250");
    ASSERT_TRUE(KitClick(kWin, "b_post"));
  });
  POSTTRANSACTIONS();
  ASSERT_EQ(op->shown.size(), 1u);  // the question only
  EXPECT_EQ(op->shown[0].title, "Post Transaction");
  EXPECT_EQ(op->shown[0].text, "Enter the merchant ID for this post");
  EXPECT_EQ(Posts().size(), 1u);
}

// The unconnected server is in place only around the press, so only the post fails. The entry
// stays in the window, and the stop message names the connection error.
TEST_F(PostTransTest, LostConnectionCancelsThePost) {
  auto saved = OSERVER;
  op->Answer("yes");
  InWindow([&] {
    Type("t_desc", "Shipping-Ground");
    Type("t_amt", "20");
    SQLSETSERVER(TMySQLServer::Unconnected());
    ASSERT_TRUE(KitClick(kWin, "b_post"));
    SQLSETSERVER(saved);
    EXPECT_EQ(Field("t_desc"), "Shipping-Ground");
  });
  POSTTRANSACTIONS(For("M0000001"));
  EXPECT_EQ(LastStop(), "Database Error: Cannot connect to database!\r\nPost cancelled");
  EXPECT_TRUE(Posts().empty());
}

// Credits are listed negative and descriptions are cut to 20 columns. Rows are ordered by
// merchant, then date. An empty ID lists every merchant.
TEST_F(PostTransTest, ViewPostsListsRowsWithCreditsNegative) {
  db->Exec(
      "INSERT INTO posttran (MerchantID, `DateTime`, Description, Amount, Credit, DlrCost, `Type`) "
      "VALUES ('M0000002','2026-11-03','Credit Account Setup and more text',715,0,715,'POST'),"
      "('M0000001','2026-11-04','Refund',10,1,10,'POST'),"
      "('M0000001','2026-10-01','Old',1234.5,0,0,'POST')");
  const std::string head =
      "Merch ID     Date         Description        Amount\r\n"
      "--------  ----------  --------------------  --------\r\n";
  EXPECT_EQ(POSTVIEWTEXT("M0000001"), head +
                                          "M0000001  2026-10-01  Old                    1234.50\r\n"
                                          "M0000001  2026-11-04  Refund                  -10.00\r\n");
  EXPECT_EQ(POSTVIEWTEXT(""), head +
                                  "M0000001  2026-10-01  Old                    1234.50\r\n"
                                  "M0000001  2026-11-04  Refund                  -10.00\r\n"
                                  "M0000002  2026-11-03  Credit Account Setup    715.00\r\n");
  // A merchant ID is a value, never statement text.
  EXPECT_EQ(POSTVIEWTEXT("x' OR '1'='1"), head);
  // The button shows the chosen merchant's rows.
  InWindow([&] {
    // Index 2 picks M0000002, so the view lists only its row.
    KitFill(kWin, "cb_merch", Value(2));
    ASSERT_TRUE(KitClick(kWin, "b_view"));
  });
  POSTTRANSACTIONS();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Post Transaction List");
  EXPECT_EQ(op->shown[0].text, head + "M0000002  2026-11-03  Credit Account Setup    715.00\r\n");
}

// ---- Presets ------------------------------------------------------------------

std::vector<std::string> Lines(const std::vector<PostPreset>& list) {
  // One text line per preset: the picker line (amount right-aligned in six characters, then the
  // description), the dealer cost in brackets, then the action if there is one.
  std::vector<std::string> out;
  for (const auto& p : list)
    out.push_back(POSTPRESETLINE(p) + " [" + p.dealerCost.ToFixed(2) + "]" +
                  (p.action.empty() ? "" : " " + p.action));
  return out;
}

// Two workstations edit the preset list at once: the editor stores its own
// change onto the list as the other left it, and an editor closed without a
// change writes nothing.
TEST_F(PostTransTest, PresetEditorKeepsWhatAnotherWorkstationChangedMeanwhile) {
  auto preset = [](const char* d, const char* amount, const char* cost) {
    return PostPreset{d, Decimal::FromText(amount), Decimal::FromText(cost), ""};
  };
  ASSERT_TRUE(SETTSAVE("Preset Charges", POSTPRESETSTOVALUE({preset("Install", "50", "40"),
                                                             preset("Shipping", "20", "20")})));
  // Runs beforeFirstPick once, just before the first selection. std::exchange clears it so later
  // picks go straight to the script.
  struct HookedOperator : ScriptedOperator {
    std::function<void()> beforeFirstPick;
    SelectResult Select(const SelectRequest& r) override {
      if (auto f = std::exchange(beforeFirstPick, nullptr)) f();
      return ScriptedOperator::Select(r);
    }
  };
  auto other = Workstation2();
  // Returns a closure that writes a whole preset list straight into the setting over the second
  // connection.
  auto theirEdit = [&](const std::vector<PostPreset>& list) {
    return [&other, list] {
      ASSERT_TRUE(other->Execute(SQLSUBSTITUTE(
          "UPDATE Settings SET VarValue='{Array}', VarData=%1 WHERE VarName='Preset Charges'",
          ARRTOSTR(POSTPRESETSTOVALUE(list).Arr()))));
    };
  };
  auto mine = std::make_shared<HookedOperator>();
  SETOPERATOR(mine);
  // The other workstation replaces the list before the editor's first pick. The added Cleaning
  // lands on that list, so Alarm and the changed Shipping at 25.00 survive, sorted by description.
  mine->beforeFirstPick = theirEdit(
      {preset("Alarm", "99", "90"), preset("Install", "50", "40"), preset("Shipping", "25", "20")});
  for (const char* a : {"Add a new preset charge ...", "Cleaning|15|5|Add/Edit", "<cancel>"})
    mine->Answer(a);
  POSTEDITPRESETS();
  EXPECT_TRUE(mine->answers.empty());
  EXPECT_EQ(Lines(POSTLOADPRESETS().presets),
            (std::vector<std::string>{" 99.00 Alarm [90.00]", " 15.00 Cleaning [5.00] Add/Edit",
                                      " 50.00 Install [40.00]", " 25.00 Shipping [20.00]"}));

  // Cancelling with no change writes nothing, so the other workstation's one-entry list stays.
  mine->beforeFirstPick = theirEdit({preset("Install", "55", "40")});
  mine->Answer("<cancel>");
  POSTEDITPRESETS();
  SETOPERATOR(op);
  EXPECT_EQ(Lines(POSTLOADPRESETS().presets),
            std::vector<std::string>{" 55.00 Install [40.00]"});
}

// Sixteen defaults are sorted by upper-cased description, each with a dealer cost equal to its
// amount.
TEST_F(PostTransTest, DefaultPresetsSortedWithDealerCostOfTheAmount) {
  std::vector<std::string> lines = Lines(POSTDEFAULTPRESETS());
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines.front(), " 50.00 Bank Account Change [50.00]");
  EXPECT_EQ(lines[1], "  0.00 Billing Adjustment [0.00]");
  EXPECT_EQ(lines[3], "715.00 Credit Account Setup [715.00]");
  EXPECT_EQ(lines.back(), " 20.00 Shipping-Ground [20.00]");
  std::vector<PostPreset> d = POSTDEFAULTPRESETS();
  for (size_t i = 1; i < d.size(); ++i) {
    std::string a = d[i - 1].description, b = d[i].description;
    for (auto* s : {&a, &b})
      for (char& ch : *s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_LE(a, b);
  }
}

TEST_F(PostTransTest, PresetEditorRoundTrip) {
  // Answers pair a pick in the editor with the fields entered for it: description|amount|dealer
  // cost|action. Deleting an unsaved new line, cancelling and each refused entry leave the list as
  // it was. The final cancel stores it.
  for (const char* a : {
           "yes",                                       // create the default list
           "Add a new preset charge ...",               //
           "Alarm Install|99.5|80|Add/Edit",            // added
           " 50.00 Bank Account Change",                //
           "Bank Account Change|55|40|Add/Edit",        // replaced
           "  0.00 Billing Adjustment",                 //
           "Billing Adjustment|0|0|Delete",             // removed
           "Add a new preset charge ...",               //
           "Nothing|1|1|Delete",                        // first line deleted: no change
           "Add a new preset charge ...",               //
           "<cancel>",                                  // "Cancelled"
           "Add a new preset charge ...",               //
           "Too Much|10000|1|Add/Edit",                 // refused
           "Add a new preset charge ...",               //
           "Exponent|1e5000|1|Add/Edit",                // refused
           "Add a new preset charge ...",               //
           "Installation of two terminals on site|5|5|Add/Edit",  // refused, not cut
           "<cancel>",                                  // no pick: stored
       })
    op->Answer(a);
  POSTEDITPRESETS();
  EXPECT_TRUE(op->answers.empty());
  EXPECT_TRUE(op->Saw("Create default list of preset charges?"));
  EXPECT_TRUE(op->Saw("Cancelled"));
  EXPECT_TRUE(op->Saw("Amount must be a number of at most 9,999.99 with no more than 2 decimals: "
                      "10000"));
  EXPECT_TRUE(op->Saw("Amount must be a number of at most 9,999.99 with no more than 2 decimals: "
                      "1e5000"));
  EXPECT_TRUE(op->Saw("Description may hold at most 30 characters (37 entered)"));
  // The defaults plus Alarm Install, minus Billing Adjustment, still make 16, and none were
  // skipped.
  PresetRead back = POSTLOADPRESETS();
  EXPECT_EQ(back.skipped, 0);
  std::vector<std::string> lines = Lines(back.presets);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], " 99.50 Alarm Install [80.00] Add/Edit");
  EXPECT_EQ(lines[1], " 55.00 Bank Account Change [40.00] Add/Edit");
  EXPECT_EQ(lines[2], " 50.00 Credit Account Change [50.00]");
  for (const auto& l : lines) EXPECT_EQ(l.find("Billing Adjustment"), std::string::npos);

  // The window's "..." offers the stored list and fills the fields.
  op->shown.clear();
  op->Answer(" 99.50 Alarm Install");
  std::vector<std::string> filled;
  InWindow([&] {
    ASSERT_TRUE(KitClick(kWin, "b_presets"));
    filled = {Field("t_desc"), Field("t_amt"), Field("t_dlrcost")};
  });
  POSTTRANSACTIONS(For("M0000001"));
  EXPECT_EQ(filled, (std::vector<std::string>{"Alarm Install", "99.50", "80.00"}));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Preset Charges");
}

// With no stored list, the window asks to use the defaults and fills the fields from the pick, but
// does not store the list.
TEST_F(PostTransTest, WindowOffersTheDefaultListWithoutStoringIt) {
  op->Answer("yes");
  op->Answer("715.00 Credit Account Setup");
  std::vector<std::string> filled;
  InWindow([&] {
    ASSERT_TRUE(KitClick(kWin, "b_presets"));
    filled = {Field("t_desc"), Field("t_amt"), Field("t_dlrcost")};
  });
  POSTTRANSACTIONS(For("M0000001"));
  EXPECT_TRUE(op->Saw("Use default list of preset charges?"));
  EXPECT_EQ(filled, (std::vector<std::string>{"Credit Account Setup", "715.00", "715.00"}));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Settings WHERE VarName='Preset Charges' AND "
                      "VarData LIKE '%Credit Account Setup%'"),
            0);
}

// Each text is parsed into an array and then into presets. Entries that break a rule are counted
// as skipped, and the rest are kept.
TEST_F(PostTransTest, DamagedPresetTextIsReadWithinBoundsAndNeverCrashes) {
  const std::string good = ARRTOSTR(Array{
      Value(Array{Value("Shipping"), Value(Decimal(20)), Value(Decimal(15))}),
      Value(Array{Value("No Cost"), Value(Decimal(30))})});
  struct Case {
    std::string text;
    size_t kept;
    int skipped;
  } cases[] = {
      {good, 2, 0},
      {"", 0, 0},
      {good.substr(0, good.size() / 2), 0, 0},  // cut short: what was read before
      {ARRTOSTR(Array{Value("flat text"), Value(Decimal(5))}), 0, 2},
      {ARRTOSTR(Array{Value(Array{Value("Huge"), Value("1e999999")}),
                      Value(Array{Value("Negative"), Value(Decimal(-5))}),
                      Value(Array{Value("Cents"), Value("1.234")}),
                      Value(Array{Value(""), Value(Decimal(1))}),
                      Value(Array{Value(Decimal(1)), Value(Decimal(1))}),
                      Value(Array{Value("Short")}),
                      Value(Array{Value("Text Amount"), Value(" 12.50 "), Value("bad")}),
                      Value(Array{Value("Ok"), Value("7"), Value("")})}),
       1, 7},
      {"~A99999999999~~A99999999999~", 0, 1},
      {std::string(100000, '~'), 0, 0},
  };
  for (const auto& c : cases) {
    bool complete = true;
    PresetRead r = POSTPRESETSFROMVALUE(Value(STRTOARR(c.text, &complete)));
    // The cut text keeps what was read before the cut, so only an upper bound is checked.
    if (c.text == good.substr(0, good.size() / 2)) {
      EXPECT_LE(r.presets.size(), 2u);
      continue;
    }
    EXPECT_EQ(r.presets.size(), c.kept) << c.text.substr(0, 60);
    EXPECT_EQ(r.skipped, c.skipped) << c.text.substr(0, 60);
    // Every kept preset has a non-empty description and a non-negative amount in whole cents, no
    // higher than kPresetMaxAmount.
    for (const auto& p : r.presets) {
      EXPECT_FALSE(p.description.empty());
      EXPECT_FALSE(p.amount.IsNegative());
      EXPECT_LE(p.amount, kPresetMaxAmount);
      EXPECT_EQ(p.amount.Round(2), p.amount);
    }
  }
  // A description cut at 30 characters keeps no blank at the cut, so the
  // list reads back the same after it is stored.
  PresetRead cut = POSTPRESETSFROMVALUE(Value(Array{Value(Array{
      Value("  Twenty-nine characters long x and more"), Value(Decimal(1))})}));
  ASSERT_EQ(cut.presets.size(), 1u);
  EXPECT_EQ(cut.presets[0].description, "Twenty-nine characters long x");
  EXPECT_EQ(POSTPRESETSFROMVALUE(POSTPRESETSTOVALUE(cut.presets)).presets, cut.presets);
  // No Cost, which has no dealer cost, takes its amount. The list comes back sorted.
  PresetRead ok = POSTPRESETSFROMVALUE(Value(STRTOARR(good)));
  EXPECT_EQ(Lines(ok.presets), (std::vector<std::string>{" 30.00 No Cost [30.00]",
                                                         " 20.00 Shipping [15.00]"}));
  // Not a list at all, and a list far too long: bounded.
  EXPECT_EQ(POSTPRESETSFROMVALUE(Value("junk")).skipped, 1);
  Array many;
  for (int i = 0; i < 2000; ++i)
    many.push_back(Value(Array{Value("P" + std::to_string(i)), Value(Decimal(i % 100))}));
  PresetRead big = POSTPRESETSFROMVALUE(Value(many));
  // 2000 entries are capped at kPresetMaxEntries, and every entry past the cap counts as skipped.
  EXPECT_EQ(big.presets.size(), kPresetMaxEntries);
  EXPECT_EQ(big.skipped, 2000 - static_cast<int>(kPresetMaxEntries));

  // Through the stored setting, and the editor says what it left out.
  db->Exec("DELETE FROM Settings WHERE VarName='Preset Charges'");
  const std::string damaged =
      ARRTOSTR(Array{Value(Array{Value("Keep"), Value(Decimal(5))}), Value("x"),
                     Value(Array{Value("Huge"), Value("9e99999999")})});
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO Settings (VarName, VarValue, VarData) VALUES ('Preset Charges', '{Array}', %1)",
      damaged)))
      << OSERVER->Error();
  PresetRead stored = POSTLOADPRESETS();
  EXPECT_EQ(Lines(stored.presets), (std::vector<std::string>{"  5.00 Keep [5.00]"}));
  EXPECT_EQ(stored.skipped, 2);
  op->Answer("<cancel>");
  POSTEDITPRESETS();
  EXPECT_TRUE(op->Saw("2 stored preset charges could not be read and were left out"));
  EXPECT_FALSE(op->Saw("Create default list of preset charges?"));
}

// The letter B alone lacks P, so the editor stops with the permission message naming P.
TEST_F(PostTransTest, PresetEditorNeedsItsLetter) {
  OCURUSER->PermList = "B";
  POSTEDITPRESETS();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text.rfind("You do not have the required permission\r\n\r\nP - ", 0), 0u);
}

// Blanks are trimmed, and exponents and extra zeros pass when the value is exact in two decimals.
// Empty reads as zero, and negatives pass here (the window refuses them separately). A currency
// sign or comma is refused, and the bound holds for both signs.
TEST(PostParseMoney, ExactOrRefused) {
  struct Case {
    const char* text;
    const char* value;  // nullptr: refused
  } cases[] = {
      {"25", "25"},       {" 25.5 ", "25.5"},  {"0.10", "0.1"},   {"", "0"},
      {"-3.25", "-3.25"}, {"2.5e1", "25"},     {"1.000", "1"},    {"12.345", nullptr},
      {"1e3000", nullptr}, {"1e-3000", nullptr}, {"$5", nullptr}, {"5,00", nullptr},
      {"99999999.99", "99999999.99"}, {"100000000.00", nullptr}, {"-99999999.99", "-99999999.99"},
  };
  for (const auto& c : cases) {
    std::string err;
    auto d = POSTPARSEMONEY(c.text, "Amount", kPostMaxAmount, &err);
    if (c.value) {
      ASSERT_TRUE(d) << c.text;
      EXPECT_EQ(d->ToString(), c.value) << c.text;
    } else {
      EXPECT_FALSE(d) << c.text;
      EXPECT_EQ(err.rfind("Amount must be a number of at most 99,999,999.99 with no more than 2 "
                          "decimals",
                          0),
                0u)
          << err;
    }
  }
}

}  // namespace
