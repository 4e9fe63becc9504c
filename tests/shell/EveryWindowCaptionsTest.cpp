// Every window the program opens, at the size it is defined with: each
// caption shows whole (KitCutCaptions). The windows are opened as the menu
// and the editors open them, against the sandbox with the main window up;
// their pictures stay in test-output/windows. A test over the sources makes
// sure no window is left out of the table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "MainFixture.h"
#include "acquirers/ICCodeCls.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/Papi.h"
#include "billing/BillRun.h"
#include "billing/PostTrans.h"
#include "billing/RecBill.h"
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
#include "ui/KitTest.h"
#include "workflow/TaskMgr.h"
#include "workflow/WorkflowEditor.h"

// A named namespace: the test files of a program are compiled six to a unit.
namespace everywindow {

namespace fs = std::filesystem;

fs::path SourceDir() {
  return fs::path(CORVANTA_DB_DIR).parent_path() / "src";
}

// Windows whose captions are known to be cut, to be taken out of this list
// once they show whole: the merchant window is being laid out anew.
const std::set<std::string> kKnownCut = {MERCHEDITWINDOW};

// One window: where the program defines it, and how the test opens it.
struct Opened {
  std::string window;  // the kit window's name
  std::string source;  // the source file that defines it, under src/
  std::function<void()> open;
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
        {DEALEREDITWINDOW, "dealers/DealerEdit.cpp",
         [&op] {
           op.Answer("Northern Payment Partners");  // the first dealer
           DEALEREDIT();
         }},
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
      // Opened with data the main fixture does not hold; their own tests
      // open them: the statement viewer, acquirer revenue, the workflow
      // task window, the source file window (developers only). The
      // "Re-Run Old Billing" box of BillRun.cpp comes up only inside a
      // billing run over stored statements; "Remove Transaction" for a
      // stored transaction.
      "acquirers/BatchDelete.cpp", "billing/StmtPrint.cpp", "dealers/AcqRevenue.cpp", "workflow/WorkTaskMgr.cpp",
      "tools/RunSource.cpp"};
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
    std::vector<std::string> cut;
    const bool up = OpenAndLook(o.window, o.open, [&](kit::Window& w) {
      cut = KitCutCaptions(w);
      KitScreenshot(w.Widget(), WindowPicture(shot));
      if (w.Type() != kit::WindowType::Main) w.Release();
    });
    EXPECT_TRUE(up) << "never came up; the operator saw " << ::testing::PrintToString(op->Texts());
    if (kKnownCut.count(o.window)) {
      EXPECT_FALSE(cut.empty()) << "shows whole now: take it out of kKnownCut";
      std::string lines;
      for (const std::string& c : cut) lines += c + "\n";
      RecordProperty(o.window + "_cut", lines);  // in the XML report
    } else {
      EXPECT_EQ(cut, std::vector<std::string>{});
    }
    op->shown.clear();
  }
}

}  // namespace everywindow
