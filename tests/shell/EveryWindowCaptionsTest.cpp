// Every window the program opens, at the size it is defined with: each
// caption shows whole (KitCutCaptions). The windows are opened as the menu
// and the editors open them, against the sandbox with the main window up;
// their pictures stay in test-output/windows. A test over the sources makes
// sure no window is left out of the table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "MainFixture.h"
#include "acquirers/BatchOp.h"
#include "acquirers/ICCodeCls.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/Papi.h"
#include "billing/BillRun.h"
#include "billing/PostTrans.h"
#include "billing/RecBill.h"
#include "billing/Statement.h"
#include "dealers/AcqRevenue.h"
#include "dealers/DealerEdit.h"
#include "merchants/MCCSelect.h"
#include "merchedit/MerchEdit.h"
#include "shell/AttachFile.h"
#include "shell/CompanySetup.h"
#include "shell/Help.h"
#include "shell/MailView.h"
#include "shell/UserMaint.h"
#include "support/TestFiles.h"
#include "terminals/GatewayHandlers.h"
#include "terminals/Placeholders.h"
#include "terminals/TermList.h"
#include "tools/RunSource.h"
#include "ui/KitTest.h"
#include "workflow/TaskEngine.h"
#include "workflow/TaskMgr.h"
#include "workflow/WorkTaskMgr.h"
#include "workflow/Workflow.h"
#include "workflow/WorkflowEditor.h"

// A named namespace: the test files of a program are compiled six to a unit.
namespace everywindow {

namespace fs = std::filesystem;

fs::path SourceDir() {
  return fs::path(CORVANTA_DB_DIR).parent_path() / "src";
}

// One window: where the program defines it, and how the test opens it.
struct Opened {
  std::string window;  // the kit window's name
  std::string source;  // the source file that defines it, under src/
  std::function<void()> open;
  // How the operator leaves it, when not by its close box.
  std::function<void(kit::Window&)> close = nullptr;
};

struct Poll {
  std::string window;
  std::function<void(kit::Window&)> look;
  bool seen = false;
  bool done = false;
};

// Runs `look` on the window once it is up: from inside its own loop when it
// is modal, else once `open` has returned.
void Watch(const std::shared_ptr<Poll>& p, int left) {
  QTimer::singleShot(10, [p, left] {
    if (p->done || p->seen) return;
    kit::Window* w = KitFindWindow(p->window);
    if (w && w->IsActive()) {
      p->seen = true;
      p->look(*w);
    } else if (left > 0) {
      Watch(p, left - 1);
    }
  });
}

bool OpenAndLook(const std::string& window, const std::function<void()>& open,
                 std::function<void(kit::Window&)> look) {
  auto p = std::make_shared<Poll>();
  p->window = window;
  p->look = std::move(look);
  Watch(p, 1000);
  open();
  p->done = true;
  if (!p->seen)
    if (kit::Window* w = KitFindWindow(window); w && w->IsActive()) {
      p->seen = true;
      p->look(*w);
    }
  return p->seen;
}

std::string WindowPicture(const std::string& name) {
  const fs::path dir = TESTOUTPUTDIR() / "windows";
  fs::create_directories(dir);
  return (dir / (name + ".png")).string();
}

// The source files under src/ that define a window of the kit.
std::set<std::string> SourcesDefiningWindows() {
  const std::regex defines(
      R"(kit::Window\s+\w+\s*[\(\{]\s*[A-Za-z"]|make_unique<kit::Window>\(|\bw_\s*\(\s*[A-Za-z"])");
  std::set<std::string> files;
  const fs::path src = SourceDir();
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (e.path().extension() != ".cpp" || e.path().parent_path().filename() == "ui") continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    if (s.find("kit::Window") == std::string::npos) continue;
    if (std::regex_search(s, defines)) files.insert(fs::relative(e.path(), src).string());
  }
  return files;
}

// The windows of the menu and of the editors, each opened once; `op`
// answers what is asked before a window shows.
std::vector<Opened> Windows(ScriptedOperator& op) {
  return {
        {"Main", "shell/Main.cpp", [] {}},
        {MERCHEDITWINDOW, "merchedit/MerchEditWin.cpp", [] { MERCHEDIT(); }},
        {DEALEREDITWINDOW, "dealers/DealerEdit.cpp", [] { DEALEREDIT(); }},  // the long dealer
        {USERSWINDOWNAME, "shell/UserMaint.cpp", [] { USERSEDIT(); }},
        {USERSWINDOWNAME, "shell/UserMaint.cpp", [] { USEREDIT("admin"); }},
        {USERGROUPSWINDOWNAME, "shell/UserGroups.cpp", [] { USERGROUPSEDIT(); }},
        {"RecBill", "billing/RecBill.cpp", [] { RECBILLMAINT(); }},
        {"Setup", "shell/CompanySetup.cpp", [] { SETUP(); }},
        {"SettEdit", "shell/SettingsEditor.cpp", [] { SETTEDITOR(); }},
        {"PAPITemplates", "acquirers/PapiTemplates.cpp",
         [&op] {
           op.Answer("Sports Club");  // the first template
           PAPITEMPLATES();
         }},
        {MAILTEMPLWINDOWNAME, "shell/MailView.cpp", [] { MAILTEMPLATE(); }},
        {MAILVIEWWINDOWNAME, "shell/MailView.cpp", [] { MAILVIEWWINDOW(MailRecord{}, ""); }},
        {AFINFOWINDOWNAME, "shell/AttachFile.cpp", [] { AFEDITINFO(AttachInfo{}); }},
        {WFEWINDOWNAME, "workflow/WorkflowEditor.cpp", [] { WORKFLOWEDITOR(); }},
        {WFRWINDOWNAME, "workflow/WorkflowEditor.cpp",
         [] { WFEDITRESULT(TWorkflow{}, TWorkStep{}, WorkExit{}); }},
        {TASKMGRWINDOWNAME, "workflow/TaskMgr.cpp",
         [&op] {
           op.Answer("3");  // not associated with a merchant or dealer
           TASKMANAGER(Decimal(), "", "NOTE", "Call back", "Asked for a call");
         }},
        {"MCCSelector", "merchants/MCCSelect.cpp", [] { MCCSELECTOR(); }},
        {"CurrentBill", "billing/BillRun.cpp", [] { BILLCURRENTBILLING("Current Month"); }},
        {"PostTran", "billing/PostTrans.cpp", [] { POSTTRANSACTIONS(); }},
        {"ICCodeEdit", "acquirers/ICCodeWin.cpp", [] { ICCODEEDIT(); }},
        {"ICLoadTable", "acquirers/ICCodeWin.cpp", [] { ICLOADTABLE(); }},
        {"LoadOptions", "acquirers/LoadOptions.cpp", [] { LOADOPTIONS(); }},
        {"GWList", "terminals/TermList.cpp", [] { GATEWAYLIST(); }},
        {"GWEdit", "terminals/TermList.cpp", [] { GATEWAYEDIT("TCAP0001", false); }},
        {"GWTemplates", "terminals/Placeholders.cpp", [] { GATEWAYTEMPLATES(); }},
        {"GWPlaceholders", "terminals/Placeholders.cpp", [] { GATEWAYPLACEHOLD(); }},
        {"GWHandlers", "terminals/GatewayHandlers.cpp", [] { GATEWAYHANDEDIT("M"); }},
        // The windows that need the long merchant's rows (SeedLongMerchant)
        // and a flow of questions before them.
        {STMTVIEWWINDOW, "billing/StmtPrint.cpp",
         [&op] {
           op.Answer("1");  // the newest billing run
           BILLVIEWSTATEMENTS();
         }},
        {"AcqRevenue", "dealers/AcqRevenue.cpp",
         [&op] {
           op.Answer("1");  // last month
           op.Answer("Elavon");
           ACQREVENUE();
         }},
        // The close box keeps the task for later and shows it again: "Continue".
        {WORKTASKWINDOWNAME, "workflow/WorkTaskMgr.cpp",
         [] { WORKTASKMANAGER(STARTWORKTASK("ONBD", "NSMS0001")); },
         [](kit::Window&) { KitClick(WORKTASKWINDOWNAME, "b_exit"); }},
        {RUNSOURCEWINDOW, "tools/RunSource.cpp",
         [&op] {
           // A developer's tool: developer mode, and the user named a developer.
           const std::string file = CPROGRAMFOLDER + "MonthEnd.js";
           MEMOWRIT(file, "function EntryPoint() {\n  return 1;\n}\n");
           SETTSAVEINI("Program", "DeveloperUsers", Value("admin"));
           DEBUGMODE = true;
           op.Answer(file);
           UTILRUNCODE();
           DEBUGMODE = false;
         }},
        {"RemoveTran", "acquirers/BatchDelete.cpp",
         [&op] {
           op.Answer("NSMS0001");
           op.Answer("005");  // the batch of yesterday
           BODELETEBATCH();
         }},
        {"ReRunBill", "billing/BillRun.cpp",
         [&op] {
           op.Answer("1");  // last month
           BILLMONTH(false, false, false);
         }},
        {HELPWINDOWNAME, "shell/Help.cpp", [] {
           // The longest title a topic keeps (60 characters).
           HelpTopic t;
           t.Context = "Captions";
           t.Title = "MERCHANT MAINTENANCE - BILLING, CHARGES AND RECURRING FEES..";
           t.Save();
           HELPSCREEN("Captions");
         }},
  };
}

// A merchant as long as its columns let it be, with a row on every page:
// the longest dealer name the dealer column holds, a year of card volume for
// the MID/TID page's panel, funding and reserve on the Billing page.
const std::string kLongDealer = "Northumberland Strait Merchant Services and Payments Limited";

void SeedLongMerchant(DbSandbox& db) {
  db.Exec("INSERT INTO dealer (id, Name) VALUES (7, '" + kLongDealer + "')");
  db.Exec(std::string("INSERT IGNORE INTO ") + COMMONDB +
          ".Acquirer (id, Name) VALUES (1, 'Elavon'), (2, 'American Express')");
  db.Exec(std::string("INSERT IGNORE INTO ") + COMMONDB +
          ".Processor (id, Name) VALUES (1, 'Elavon'), (2, 'Global Payments Canada')");
  db.Exec(
      "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,Adrs4,Tel,Email,Contact,Status,Dealer,"
      "Plan,CRTxRate,CRDisc,CRNQLevel,CRNQFee,DBTxRate,DBDisc,DepositFee,ExtraBalFee,StateFee,"
      "StateType,MaintFee,CashBack,VisaMerch,VisaAqu,McrdMerch,McrdAqu,BankInst,BankTransit,"
      "BankAcct,HstProv,Class,Cargo) VALUES ('NSMS0001',"
      "'Riverside Soccer and Hockey Association','1234 Kingswood Boulevard, Unit 5678',"
      "'Lower Sackville, Nova Scotia','B4C 3Z9','Attention: Accounts Payable','902-555-0188',"
      "'accounts.payable@riversidesoccerandhockey.example','Margaret-Anne Fitzgerald-Whitcombe',"
      "'A',7,2,25.5,2.9125,-1,150,12.25,1.75,35,15,5,2,25,99.99,'8012345678901234',1,"
      "'8098765432109876',2,'0002','12345','1234567890123',4,'HOCKEY',"
      "'BillPlan=FC&IsFunding=Y&FundingFreq=M&FundDepFee=1.50&ReservePercent=10&ReserveDays=180&"
      "ReserveMinimum=25000&ReserveMaximum=250000&DelayDays=14&PrepayMethod=SET&HoldCRPer=2.5&"
      "HoldCRTxn=0.35&FundingAcct=0002123451234567890&"
      "LegalName=Riverside Soccer and Hockey Association of Nova Scotia&"
      "AuthName=Margaret-Anne Fitzgerald-Whitcombe&"
      "AuthEmail=margaret-anne.fitzgerald@riversidesoccerandhockey.example&AuthDOB=1961-02-28&"
      "ExpectVol=10000&IntPartnerID=RSHA-2026-0001&BusNo=123456789RT0001&"
      "Website=www.riversidesoccerandhockey.example&LinkMerch=NSMS0002,NSMS0003')");
  db.Exec(
      "INSERT INTO RecBilling (MerchID,NextBilling,Descrip,Amount,Credit,`Type`,AutoAdd,`Day`,"
      "DlrCost,Fixed,TemplateID) VALUES ('NSMS0001',DATE_ADD(NOW(), INTERVAL 20 DAY),"
      "'Wireless terminal rental with PIN pad and base',12345.67,'N','A','N','1231',9999.99,"
      "'N',0)");
  db.Exec(
      "INSERT INTO posttran (MerchantID,`DateTime`,Description,Amount,Credit,`Type`,DlrCost) "
      "VALUES ('NSMS0001',NOW(),'Replacement of a damaged wireless terminal',12345.67,1,'POST',"
      "9999.99)");
  db.Exec(
      "INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES "
      "('NSMS0001','TID0123456789012345678',2)");
  db.Exec(
      "INSERT INTO elavonpapi (MerchID,`DateTime`,Status,BoardingID) VALUES "
      "('NSMS0001',NOW(),'APPROVED','BRD-2026-0000012345')");
  db.Exec(
      "INSERT INTO Notes (`DateTime`,`Type`,Priority,MerchID,`User`,Description) VALUES "
      "(DATE_SUB(NOW(), INTERVAL 400 DAY),'TODO',95,'NSMS0001','admin',"
      "'Call the treasurer about the tournament weekend volume and the reserve')");
  db.Exec(
      "INSERT INTO MailOut (MerchID,Recip,Subject,Body,Html,Sent,NumErrors,`DateTime`) VALUES "
      "('NSMS0001','accounts.payable@riversidesoccerandhockey.example',"
      "'Your November statement from Northumberland Strait Merchant Services','x',0,1,0,"
      "DATE_SUB(NOW(), INTERVAL 500 DAY)),('NSMS0001','treasurer@example.org','Welcome','x',0,0,"
      "2,NOW())");
  db.Exec(
      "INSERT INTO Device (Serial,`Type`,Status,Location,LastAction,DTLastAction) VALUES "
      "('SN-2026-00001234567','Move 5000 Wireless 4G','DEPR','NSMS0001','RENT',NOW())");
  db.Exec(
      "INSERT INTO AttachFile (MerchID,Descrip,FileName,DTAdded,AddedBy,Note,Data) VALUES "
      "('NSMS0001','Signed merchant agreement and schedule A',"
      "'Riverside_Soccer_and_Hockey_Association_agreement_2026.pdf',NOW(),'admin','signed','@')");
  db.Exec(
      "INSERT INTO webusers (UserID, Name, Email, MerchID) VALUES ('NSMS0001',"
      "'Riverside Soccer and Hockey Association','treasurer@example.org','NSMS0001'),"
      "('treasurer.riverside','Margaret-Anne Fitzgerald-Whitcombe','t@example.org','NSMS0001')");
  db.Exec(
      "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
      "(DATE_SUB(NOW(), INTERVAL 700 DAY),'NSMS0001','admin','  STATUS : OLD=N NEW=A')");
  // A busy year: seven-figure sales, refunds and chargebacks, so every
  // column of the panel holds its widest figure.
  db.Exec(
      "INSERT INTO `transaction` (MerchantID,`DateTime`,TranType,Approved,Amount) "
      "SELECT 'NSMS0001', DATE_SUB(NOW(), INTERVAL seq MOD 300 + 5 DAY), "
      "IF(seq <= 1209, 'SALE', 'RETU'), 1, IF(seq <= 1209, 8099.99, 999.99) FROM seq_1_to_1234");
  db.Exec(
      "INSERT INTO funding (`DateTime`,MerchID,TranType,Amount,Fees,Total,RefNum,FileName) VALUES "
      "(DATE_SUB(NOW(), INTERVAL 30 DAY),'NSMS0001','CHBK',-99999.99,0,-99999.99,'CB1','CHBK_1')");
  // Yesterday's batch "005": a pre-authorisation, in no figure of the panel.
  db.Exec(
      "INSERT INTO `transaction` (MerchantID,`DateTime`,TranType,Approved,Amount,Oper,CardType,"
      "CardNum,RefNum,AuthNumber,Invoice) VALUES ('NSMS0001',DATE_SUB(NOW(), INTERVAL 1 DAY),"
      "'PREA',1,8099.99,'005','VISA','4***********1234','REF-2026-000012345678','A1B2C3',"
      "'TOURNAMENT-WEEKEND-2026')");
  db.Exec("INSERT INTO " + std::string(GATEWAYDB) +
          ".TermInfo (TerminalID, ReportingMerchID, ReportingDb, MerchantName) VALUES "
          "('TNSMS001', 'NSMS0001', '" +
          db.Company() + "', 'Riverside Soccer and Hockey Association')");
}

// What the windows of the table that show stored rows need besides the long
// merchant: a stored billing run and a workflow to start a task in.
void SeedForWindows(DbSandbox& db) {
  SeedLongMerchant(db);
  db.Exec(
      "INSERT INTO Statements (MerchID, Type, `Date`, Title, FeesCharges, Taxes, Total, "
      "Statement) VALUES ('NSMS0001', 'MS', '20261101', 'November 2026', 125.50, 18.83, 144.33, "
      "'<P>Statement of Riverside Soccer and Hockey Association</P>')");
  TWorkflow f;
  f.SetCode("ONBD");
  f.SetName("Onboarding a merchant with funding and a gateway terminal");
  ASSERT_TRUE(f.Save());
  TWorkStep collect;
  collect.SetName("Collect the signed papers");
  collect.SetType("TASK");
  collect.SetDescrip(
      "Collect the signed merchant agreement, a void cheque and the signing officer's ID, and "
      "check that the legal name matches the bank account");
  collect.Checklist = {"Signed merchant agreement", "Void cheque", "Signing officer's ID"};
  collect.Exits = {WorkExit::ToComplete("Papers in", "The papers are complete"),
                   WorkExit::ToComplete("Application declined", "The merchant withdrew")};
  ASSERT_TRUE(f.AddStep(collect));
  ASSERT_TRUE(f.Save());
}

class EveryWindowCaptions : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
    // Every letter, so no window is refused.
    TUser admin;
    ASSERT_TRUE(admin.Load("admin"));
    for (char c = 'A'; c <= 'Z'; ++c) admin.SetPerm(std::string(1, c));
    ASSERT_TRUE(admin.Save());
  }
};

// Every source file that defines a window is in the table (or named here
// with the reason it is not).
TEST(EveryWindowTable, NamesEveryFileThatDefinesAWindow) {
  const std::set<std::string> elsewhere = {
      // The login window: checked while the program starts (below).
      "shell/UserLogin.cpp",
  };
  std::set<std::string> listed;
  ScriptedOperator op;
  for (const Opened& o : Windows(op)) listed.insert(o.source);
  for (const std::string& file : SourcesDefiningWindows())
    EXPECT_TRUE(listed.count(file) || elsewhere.count(file)) << file << " defines a window";
  for (const std::string& file : listed)
    EXPECT_TRUE(fs::exists(SourceDir() / file)) << file;
}

TEST_F(EveryWindowCaptions, EveryWindowShowsItsCaptionsWholeAtItsSize) {
  std::vector<std::string> loginCut;
  logins->whileShown = [&](kit::Window& w) {
    loginCut = KitCutCaptions(w);
    KitScreenshot(w.Widget(), WindowPicture("UserLogin"));
  };
  ASSERT_NO_FATAL_FAILURE(SeedForWindows(*db));
  Up();
  EXPECT_EQ(loginCut, std::vector<std::string>{}) << "UserLogin";
  logins->whileShown = nullptr;
  db->Exec("INSERT INTO gateway.TermInfo (TerminalID, ReportingMerchID, ReportingDb, MerchantName) "
           "VALUES ('TCAP0001', 'M0000001', '" + db->Company() +
           "', 'Riverside Soccer and Hockey Association')");

  std::map<std::string, int> seen;
  for (const Opened& o : Windows(*op)) {
    const std::string shot = o.window + (seen[o.window]++ ? "-" + std::to_string(seen[o.window]) : "");
    SCOPED_TRACE(shot);
    std::vector<std::string> cut, misplaced;
    const bool up = OpenAndLook(o.window, o.open, [&](kit::Window& w) {
      cut = KitCutCaptions(w);
      misplaced = KitMisplaced(w);
      KitScreenshot(w.Widget(), WindowPicture(shot));
      if (o.close)
        o.close(w);
      else if (w.Type() != kit::WindowType::Main)
        w.Release();
    });
    std::string asked;
    for (const auto& b : op->shown) asked += "[" + b.title + ": " + b.text + " -> " + b.answer + "] ";
    EXPECT_TRUE(up) << "never came up; the operator was asked " << asked;
    // Every answer the table gives its window is taken there.
    EXPECT_EQ(op->answers, std::deque<std::string>{}) << asked;
    op->answers.clear();
    EXPECT_EQ(cut, std::vector<std::string>{});
    EXPECT_EQ(misplaced, std::vector<std::string>{});
    op->shown.clear();
  }
}

TEST_F(EveryWindowCaptions, TheMerchantWindowShowsALongMerchantWholeOnEveryPage) {
  ASSERT_EQ(kLongDealer.size(), 60u);  // the dealer's Name column
  ASSERT_EQ(db->Scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE "
                       "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='dealer' AND COLUMN_NAME='Name'"),
            "60");
  SeedLongMerchant(*db);
  Up();
  MERCHEDIT("NSMS0001");
  kit::Window* w = KitFindWindow(MERCHEDITWINDOW);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(MERCHEDSHOWN(), "NSMS0001");
  EXPECT_EQ(KitGet(MERCHEDITWINDOW, "co_dealer", "DisplayValue").Text(), kLongDealer);
  for (int page = 1; page <= 11; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    KitFill(MERCHEDITWINDOW, "tab_1", Value(page));
    if (page == 4) KitClick(MERCHEDITWINDOW, "b_QuickVol");
    for (int i = 0; i < 3; ++i) KitPump();
    EXPECT_EQ(KitCutCaptions(*w), std::vector<std::string>{});
    EXPECT_EQ(KitMisplaced(*w), std::vector<std::string>{});
    KitScreenshot(w->Widget(), WindowPicture("MerchEdit-long-" + std::to_string(page)));
  }
  // The panel holds its figures (the header's line is not alone).
  EXPECT_NE(KitGet(MERCHEDITWINDOW, "l_vol2", "Caption").Text().find(" 1209   9792888 8099.99"),
            std::string::npos)
      << KitGet(MERCHEDITWINDOW, "l_vol2", "Caption").Text();
  EXPECT_EQ(op->Texts(), std::vector<std::string>{});
  w->Release();
  // The window goes once the loop turns: the next test may open it again.
  for (int i = 0; i < 5; ++i) KitPump();
}

}  // namespace everywindow
