// The operations of the merchant window's pages, driven as the operator
// drives them: web logins, template e-mails, recurring charges, pricing
// templates, files, gateway terminals, the funding buttons, a new merchant,
// and a window closed with unsaved edits.
#include "data/DataCache.h"
#include "funding/BillEFTFile.h"
#include "funding/Funding.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchEdRules.h"
#include "merchedit/MerchEditFixture.h"
#include "shell/AttachFile.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"

namespace {

class MerchEditPages : public MerchEditFixture {};

TEST_F(MerchEditPages, WebLoginsFromTheInfoAndMiscPages) {
  MERCHEDIT("ACT00001");
  Page(5);
  EXPECT_EQ(Items("lb_Users"), std::vector<std::string>{" < add default MerchID login > "});
  // An invalid address: nothing, without a word.
  KitFill(MERCHEDITWINDOW, "t_email", Value("alpha@"));
  op->shown.clear();
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_user"));
  EXPECT_TRUE(op->shown.empty());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM webusers"), 0);
  // A changed address whose save is refused creates no login.
  KitFill(MERCHEDITWINDOW, "t_email", Value("new@arena.example"));
  KitFill(MERCHEDITWINDOW, "co_dealer", Value(0));
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_user"));
  EXPECT_EQ(LASTSTOPBOX(*op), "Dealer Assignment: The Merchant must be assigned to a Dealer");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM webusers"), 0);
  KitFill(MERCHEDITWINDOW, "co_dealer", Value(1));
  KitFill(MERCHEDITWINDOW, "t_email", Value("alpha@arena.example"));
  // Double-clicking the single line creates the default login.
  KitFill(MERCHEDITWINDOW, "lb_Users", Value(1));
  KitFire(MERCHEDITWINDOW, "lb_Users", kit::Action::DblClick);
  EXPECT_EQ(db->Scalar("SELECT CONCAT(UserID,'|',Name,'|',Email,'|',MerchID,'|',id_Dealer) FROM webusers"),
            "ACT00001|Alpha Arena|alpha@arena.example|ACT00001|0");
  EXPECT_EQ(Get("b_user", "Caption").Text(), "Reset");
  EXPECT_EQ(Items("lb_Users"),
            (std::vector<std::string>{" << add a VLR login >> ", " ACT00001 Alpha Arena"}));
}

// Making or resetting the merchant's login is user maintenance (letter
// "U"): without it no login is made, from the button or from the list.
TEST_F(MerchEditPages, WithoutLetterUTheMerchantsLoginIsNotMade) {
  SIGNINTESTUSER("TESTER", "BIP");
  const long long mails = db->Count("SELECT COUNT(*) FROM MailOut");
  MERCHEDIT("ACT00001");
  op->shown.clear();
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_user"));
  Page(5);
  KitFill(MERCHEDITWINDOW, "lb_Users", Value(1));
  KitFire(MERCHEDITWINDOW, "lb_Users", kit::Action::DblClick);
  int refusals = 0;
  for (const auto& s : op->shown)
    refusals += s.title == "User Access Control" &&
                s.text.rfind("You do not have the required permission\r\n\r\nU - ", 0) == 0;
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM webusers"), 0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), mails);
  EXPECT_EQ(Get("b_user", "Caption").Text(), "Create");
  EXPECT_EQ(Items("lb_Users"), std::vector<std::string>{" < add default MerchID login > "});
}

TEST_F(MerchEditPages, TemplateMailGoesToTheWholeAddress) {
  MERCHEDIT("ACT00001");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_sendmail"));
  EXPECT_EQ(LASTSTOPBOX(*op), "Merchant Email Service: No mapped templates have been found");
  Exec(std::string("INSERT INTO ") + COMMONDB +
       ".templates (Type, Name, Dealer, Template) VALUES ('EMAIL','Welcome',0,"
       "'<!--MAIL Subject=Welcome aboard-->Hello')");
  Exec(std::string("INSERT INTO ") + COMMONDB +
       ".templatemap (Company, Class, Action, Type, Name) VALUES ('" + CDATABASE +
       "','MERCHMAIL','Welcome Mail','EMAIL','Welcome')");
  // An address longer than 32 characters is kept whole.
  const std::string to = "accounts.payable.department@alpha-arena-hockey.example";
  op->Answer("1");
  op->Answer(to + "|Welcome aboard");
  Page(6);
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_mailnew"));
  EXPECT_EQ(op->shown.back().text, "Welcome Mail\r\nemail queued for\r\n" + to);
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Recip,'|',Subject,'|',MerchID) FROM MailOut ORDER BY id DESC LIMIT 1"),
            to + "|Welcome aboard|ACT00001");
  EXPECT_EQ(Items("list_Mail").size(), 3u);
}

TEST_F(MerchEditPages, RecurringChargesEditAndOverride) {
  Exec(
      "INSERT INTO RecBilling (MerchID,NextBilling,Descrip,Amount,Credit,`Type`,AutoAdd,`Day`,"
      "DlrCost,Fixed,TemplateID) VALUES ('ACT00001','2027-02-28 00:00:01','Leap fee','25.00','N',"
      "'A','N','0229',20,'Y',0)");
  MERCHEDIT("ACT00001");
  Page(3);
  ASSERT_EQ(Items("list_rec").size(), 2u);
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_recedit"));
  EXPECT_EQ(op->shown.back().text, "Please select a billing first");
  KitFill(MERCHEDITWINDOW, "list_rec", Value(2));
  // A fixed charge's amount cannot change; no override is asked for it.
  op->Answer("Leap fee|30.00|no|2|20260228|20270228|0");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_recedit"));
  EXPECT_EQ(LASTSTOPBOX(*op), "Recurring billing: The amount of a fixed recurring payment cannot be changed");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Type='OVER'"), 0);
  // 29 February shows as the 28th this year; left so, the stored day stays.
  op->Answer("Leap day fee|25.00|no|2|20260228|20270228|20");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_recedit"));
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Descrip,'|',`Day`) FROM RecBilling WHERE Amount='25.00' AND Fixed='Y'"),
            "Leap day fee|0229");
  EXPECT_NE(MERCHAUDITLIST("ACT00001", 1)[0].Text().find("EDIT RecBill OLD=Leap fee"), std::string::npos);
  // No dealer cost: refusing the override adds nothing; confirming adds and logs it.
  op->Answer("Support|10|no|1|20261214|0");
  op->Answer("no");
  op->Answer("no");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_reccustom"));
  EXPECT_EQ(Items("list_rec").size(), 2u);
  op->Answer("Support|10|no|1|20261214|0");
  op->Answer("no");
  op->Answer("yes");
  op->Answer("yes");  // first billed tonight
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_reccustom"));
  EXPECT_EQ(Items("list_rec").size(), 3u);
  EXPECT_EQ(db->Scalar("SELECT CONCAT(DlrCost,'|',NextBilling) FROM RecBilling WHERE Descrip='Support'"),
            "0.00|2026-12-15 00:00:01");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Type='OVER'"), 1);
  // "Only with Activity" is refused while there are recurring charges.
  Page(2);
  KitFill(MERCHEDITWINDOW, "c_Surpress", Value(true));
  EXPECT_EQ(LASTSTOPBOX(*op),
            "Billing Rules: This merchant has recurring billings\r\nCannot suspend billing for inactivity");
  EXPECT_FALSE(Get("c_Surpress").Logical());
}

TEST_F(MerchEditPages, PricingTemplateFillsTheBillingPage) {
  Exec(
      "INSERT INTO PriceTemplate (Name, Descrip, Cargo) VALUES ('Standard', 'Credit and debit', "
      "'M_BillType=2&M_CRDisc=3.100&M_DBDisc=0.500&BillPlan=ST&IsFunding=N')");
  MERCHEDIT("ACT00001");
  Page(2);
  op->Answer("1");
  op->Answer("yes");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "but_default"));
  EXPECT_EQ(Text("t_crdisc"), "3.100");
  EXPECT_EQ(Text("t_dbdisc"), "0.500");
  EXPECT_EQ(Get("l_cr", "Caption").Text(), "CREDIT");
  EXPECT_FALSE(Get("c_Funding").Logical());
  EXPECT_FALSE(Win()["CB_FundFreq"].Visible());
  // Stored when the operator leaves.
  op->Answer("ok");
  Pick("ACT00002");
  EXPECT_EQ(Stored("ACT00001", "CRDisc"), "3.1000");
  EXPECT_EQ(MERCHANT("ACT00001")->BillPlan(), "ST");
  EXPECT_FALSE(MERCHANT("ACT00001")->IsFunding());
}

TEST_F(MerchEditPages, FileInfoGatewayAndBoardingRefresh) {
  MERCHEDIT("ACT00001");
  Page(8);
  KitFill(MERCHEDITWINDOW, "list_Files", Value(1));
  KitWhenModal([](QWidget*) {
    KitFill(AFINFOWINDOWNAME, "t_descrip", Value("Signed contract"));
    KitFill(AFINFOWINDOWNAME, "e_notes", Value(""));
    KitClick(AFINFOWINDOWNAME, "b_ok");
  });
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_fileinfo"));
  EXPECT_EQ(Items("list_Files"), std::vector<std::string>{"Signed contract [contract.pdf]"});
  // A gateway terminal reporting to the merchant.
  Exec("INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ReportingMerchID, "
       "ReportingDb) VALUES ('V0000042','Alpha Arena',1,'ACT00001','" + CDATABASE + "')");
  Page(9);
  EXPECT_EQ(Items("cb_gateTID"), std::vector<std::string>{"V0000042"});
  EXPECT_TRUE(Win()["b_gateedit"].Enabled());
  EXPECT_NE(Text("eb_gateinfo").find("V0000042"), std::string::npos);
  EXPECT_FALSE(Win()["b_pushtermid"].Visible());  // no partner platform
  // The boarding service wrote terminal IDs: the open MID/TID page follows.
  MERCHEDINSTALL();
  Page(4);
  Exec("INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES ('ACT00001','B0000007',1)");
  Exec("UPDATE merchant SET VisaMerch='8000777777' WHERE MerchID='ACT00001'");
  MAINTIDRELOAD("ACT00002");
  EXPECT_EQ(Items("list_TID1").size(), 1u);
  MAINTIDRELOAD("ACT00001");
  EXPECT_EQ(Items("list_TID1").size(), 2u);
  EXPECT_EQ(Text("t_visamerch"), "8000777777");
  MAINSETTIDRELOAD(nullptr);
  MAINSETOPENMERCHANT(nullptr);
}

// The gateway page reads the selected terminal as its row stands now, not as
// it was first shown: the gateway logs transactions all day and other
// workstations change terminals, and a push must send what is stored.
TEST_F(MerchEditPages, GatewayPageReadsTheTerminalAsItStandsNow) {
  Exec("INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ReportingMerchID, "
       "ReportingDb, Settings) VALUES ('V0000043','Alpha Arena',1,'ACT00001','" + CDATABASE +
       "','PLATFORM=KREEZEE&PASSWORD=Pw123456')");
  MERCHEDIT("ACT00001");
  Page(9);
  EXPECT_EQ(Text("eb_gateinfo").find("2026-12-14 09:15:00"), std::string::npos);
  ASSERT_TRUE(Win()["b_pushtermid"].Visible());
  Exec("INSERT INTO gateway.GatewayLog (`DateTime`, TermID) VALUES "
       "('2026-12-14 09:15:00','V0000043')");
  Exec("UPDATE gateway.TermInfo SET Settings='PLATFORM=RAMP&PASSWORD=Pw123456' "
       "WHERE TerminalID='V0000043'");
  // The button still shows; pressing it reads the terminal and finds RAMP.
  op->shown.clear();
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_pushtermid"));
  EXPECT_EQ(LASTSTOPBOX(*op), "Push Credentials: Pushing credentials is not supported for this platform");
  KitFill(MERCHEDITWINDOW, "cb_gateTID", Value(1));
  EXPECT_NE(Text("eb_gateinfo").find("Last Tran : 2026-12-14 09:15:00"), std::string::npos);
  EXPECT_FALSE(Win()["b_pushtermid"].Visible());
}

// "Vellichor TermID" is no second selection: choosing in it leaves the
// list's entry, and the details shown, as they were.
TEST_F(MerchEditPages, GatewayComboLeavesTheListsTerminal) {
  Exec("INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ReportingMerchID, "
       "ReportingDb) VALUES ('V0000051','Alpha Arena',1,'ACT00001','" + CDATABASE + "'),"
       "('V0000052','Alpha Arena',1,'ACT00001','" + CDATABASE + "')");
  MERCHEDIT("ACT00001");
  Page(9);
  ASSERT_EQ(Items("cb_webTID"), (std::vector<std::string>{"V0000051", "V0000052"}));
  KitFill(MERCHEDITWINDOW, "cb_webTID", Value(2));
  EXPECT_EQ(Get("cb_gateTID").Number().ToInt64(), 1);
  EXPECT_NE(Text("eb_gateinfo").find("V0000051"), std::string::npos);
  EXPECT_EQ(Text("eb_gateinfo").find("V0000052"), std::string::npos);
}

// A card payer's bank boxes hold nothing it would save: a new bill type,
// which shows every billing control again, must not bring them back.
TEST_F(MerchEditPages, BillTypeChangeKeepsACardPayersBankBoxesHidden) {
  MERCHEDIT("ACT00002");
  Page(2);
  KitFill(MERCHEDITWINDOW, "cb_PayType", Value(3));  // "CC Refund-Canada"
  KitFill(MERCHEDITWINDOW, "co_BillType", Value(4));  // "Trans and Add-on"
  EXPECT_TRUE(Win()["co_AddOn"].Visible());
  for (const std::string& box : MEBANKCONTROLS()) EXPECT_FALSE(Win()[box].Visible()) << box;
  KitFill(MERCHEDITWINDOW, "cb_PayType", Value(1));  // "EFT - Canadian"
  KitFill(MERCHEDITWINDOW, "co_BillType", Value(1));
  for (const std::string& box : MEBANKCONTROLS()) EXPECT_TRUE(Win()[box].Visible()) << box;
}

TEST_F(MerchEditPages, ConsolidationAndFundingButtons) {
  MERCHEDIT("ACT00001");
  Page(2);
  EXPECT_FALSE(Get("cb_BankCons").Logical());
  EXPECT_EQ(Get("l_FundAcct", "Caption").Text(), "0012 12345 ****543");
  KitFill(MERCHEDITWINDOW, "cb_BankCons", Value(true));
  // An adjustment through the ledger's dialog, then the balance shown.
  op->Answer("Fee refund|25.00");
  op->Answer("yes");
  op->Answer("no");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_FundAdjust"));
  EXPECT_EQ(Get("l_FundBal", "Caption").Text(), "Balance: 25.00");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM funding WHERE MerchID='ACT00001' AND TranType='AJMT'"), 1);
  // Leaving sets the account's consolidation mark, after the write.
  Pick("ACT00002");
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00002");
  EXPECT_TRUE(EFTISCONSOLIDATED("0012123451234567"));
}

TEST_F(MerchEditPages, NewMerchantAndClosingWithUnsavedEdits) {
  // Two recurring templates marked "Auto Add to New Merchants", one not.
  db->Exec("INSERT INTO RecBilling (MerchID, NextBilling, Descrip, Amount, Credit, `Type`, "
           "AutoAdd, `Day`, DlrCost, Fixed, TemplateID) VALUES "
           "('XXXXXXXX','2001-01-01 00:00:01','Terminal rental','25.00','N','M','Y','0101',10.00,"
           "'Y',0),"
           "('XXXXXXXX','2001-01-01 00:00:01','Optional extra','5.00','N','M','N','0101',0,'N',0),"
           "('XXXXXXXX','2001-01-01 00:00:01','Annual fee','99.00','N','A','Y','0301',0,'N',0)");
  MERCHEDIT("ACT00001");
  KitFill(MERCHEDITWINDOW, "t_tel", Value("416-555-0199"));
  // "New" leaves the shown merchant through its save first.
  op->Answer("ok");
  op->Answer("Zeta Zone|North Sales|Application|yes");
  op->Answer("ZET00001");
  op->Answer("yes");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "button_1"));
  EXPECT_EQ(Stored("ACT00001", "Tel"), "416-555-0199");
  EXPECT_EQ(MERCHEDSHOWN(), "ZET00001");
  // The new merchant carries the auto-add templates, first billed at the
  // next interval, linked to their templates; creating it audits nothing.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(CONCAT(r.Descrip,'|',r.Amount,'|',r.NextBilling,'|',"
                       "r.DlrCost,'|',r.Fixed) ORDER BY r.id SEPARATOR ';') FROM RecBilling r "
                       "JOIN RecBilling t ON t.id=r.TemplateID AND t.MerchID='XXXXXXXX' "
                       "WHERE r.MerchID='ZET00001'"),
            "Terminal rental|25.00|2027-01-14 00:00:01|10.00|Y;"
            "Annual fee|99.00|2027-03-01 00:00:01|0.00|N");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM RecBilling WHERE MerchID='ZET00001'"), 2);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MerchAudit WHERE MerchID='ZET00001'"), 0);
  Page(3);
  EXPECT_EQ(Items("list_rec").size(), 2u);
  EXPECT_EQ(Get("cb_showall").Number(), Decimal(3));
  EXPECT_EQ(Get("cb_showall", "DisplayValue").Text(), "Application [2]");
  // Closed another way than "Exit" with an edit pending: the save runs.
  KitFill(MERCHEDITWINDOW, "t_contact", Value("Zed Zeta"));
  op->Answer("ok");
  Win().Release();
  KitPump();
  EXPECT_EQ(Stored("ZET00001", "Contact"), "Zed Zeta");
  EXPECT_EQ(MERCHEDSHOWN(), "");
}

}  // namespace
