// The main menu: the tree as each kind of workstation builds it, letters
// applied after login, setting-bound and INI-bound check items, the action
// registry with its refusals and "not available" items, and the menu items
// that choose printers and switch the database server.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <memory>

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "platform/ProgramSwap.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/SettingsMenu.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"

namespace {

// Keys the tests wire; removed again after each test.
const char* const kTestKeys[] = {"MERCHEDIT", "DEALEREDIT", "TESTSRUN",
                                 "BILLMONTH(true,false,false)", "PROCESSPAYFILE"};

// Fixture for every menu test, built on the database fixture. Each test starts with no user logged
// in, task running off and the permission-code and user caches emptied. Four permission codes are
// inserted so refusal messages can print a label after the letter. TearDown unwires the keys in
// kTestKeys and drops the window and user, so the next test builds its menu from scratch.
class Menu : public DbFixture {
 protected:
  // Returns early when the database fixture skipped or failed. The assert needs a widget
  // application because MAINMENU builds a real window with a menu bar.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()))
        << "another test made a non-widget application";
    LRUNTASKS = false;
    LLOGGEDIN = false;
    // Permission codes and cached users are process-wide state. Clearing them keeps a previous
    // test's letters or labels from changing what this test sees.
    PERMCODESRESET();
    USERCACHERESET();
    // These labels are what refusal texts print after the letter, as in "D - Dealers" or "X -
    // Override". A letter outside these four is never given a label by this fixture.
    db->Exec(
        "INSERT INTO rizuziz.PermCodes (Code, Label) VALUES ('D', 'Dealers'), "
        "('L', 'Tasks'), ('X', 'Override'), ('B', 'Billing')");
  }
  void TearDown() override {
    // Registering nullptr removes the handler. Without this, a lambda capturing a test's locals by
    // reference would stay wired after that test's stack is gone.
    for (const char* k : kTestKeys) MENUREGISTER(k, nullptr);
    main_.reset();
    OCURUSER.reset();
    CUSER.clear();
    LLOGGEDIN = false;
    LRUNTASKS = false;
    PERMCODESRESET();
    DbFixture::TearDown();
  }

  // The menu as a workstation in that state builds it.
  kit::Window& Build(bool runTasks = false, bool debug = false) {
    // The old window is destroyed first. MAINMENU reads LRUNTASKS, DEBUGMODE and OPMODE while it
    // builds, so they must be set before the call. Changing them after Build has no effect on the
    // tree already made.
    main_.reset();
    LRUNTASKS = runTasks;
    DEBUGMODE = debug;
    OPMODE = debug ? "DEBUG" : "NORMAL";
    main_ =
        std::make_unique<kit::Window>("Main", "Corvanta Admin", 900, 600, kit::WindowType::Main);
    MAINMENU(*main_);
    return *main_;
  }

  // Logs a user in memory: the letter rule needs no row.
  void LogIn(const std::string& letters, const std::string& id = "tester") {
    // The user exists only in memory; PermList is the letter string that each permission check
    // compares against. CUSER and LLOGGEDIN are set with OCURUSER because the developer check
    // follows the logged-in user ID, and the server switch asks whether someone is logged in.
    auto u = std::make_shared<TUser>();
    u->UserID = id;
    u->xName = "Terry Tester";
    u->id_Dealer = -1;
    u->PermList = letters;
    OCURUSER = u;
    CUSER = id;
    LLOGGEDIN = true;
  }

  // Linear search over MENUITEMS matching both the full popup path and the caption; returns the
  // first match, or nullopt so callers can assert that the item exists.
  static std::optional<MenuItemInfo> Item(const std::string& popup, const std::string& caption) {
    for (const auto& i : MENUITEMS())
      if (i.popup == popup && i.caption == caption) return i;
    return std::nullopt;
  }
  // Collects every item with that caption in any popup. This is how the developer-mode tree is
  // seen to hold two "Switch Database Server" items.
  static std::vector<MenuItemInfo> ItemsCaptioned(const std::string& caption) {
    std::vector<MenuItemInfo> r;
    for (const auto& i : MENUITEMS())
      if (i.caption == caption) r.push_back(i);
    return r;
  }
  // Popup paths are full strings joined by " > ", so "Tasks" and "Tasks > Run once" are separate
  // entries and must be matched exactly.
  static bool HasPopup(const std::string& path) {
    auto p = MENUPOPUPS();
    return std::find(p.begin(), p.end(), path) != p.end();
  }
  // Reads the raw VarValue from the company's Settings table, so a check sees what was written,
  // "T" or "F", rather than any value the menu holds in memory.
  std::string Stored(const std::string& name) {
    return db->Scalar("SELECT VarValue FROM `" + db->Company() + "`.`Settings` WHERE VarName = '" +
                      name + "'");
  }

  // Owns the window between Build calls; Build replaces it and TearDown resets it.
  std::unique_ptr<kit::Window> main_;
};

// ---------------------------------------------------------------------------
// The tree
// ---------------------------------------------------------------------------

TEST_F(Menu, TreeHasEveryPopupInOrderAndItsItemsWithTheirLetters) {
  // Top-level popups are the paths without " > ". The expected vector is the menu bar's order from
  // left to right, so any reordering fails.
  kit::Window& w = Build();
  std::vector<std::string> top;
  for (const auto& p : MENUPOPUPS())
    if (p.find(" > ") == std::string::npos) top.push_back(p);
  EXPECT_EQ(top,
            (std::vector<std::string>{"Maintenance", "Reports", "Billing", "Funding", "Inventory",
                                      "Batch Ops", "VIDadezir", "Utilities", "Exit"}));

  // One row per item: its popup path, caption, the letter it requires (empty means none) and the
  // action key the registry dispatches on.
  struct Case {
    const char* popup;
    const char* caption;
    const char* letter;
    const char* action;
  };
  const Case cases[] = {
      {"Maintenance", "Merchants", "", "MERCHEDIT"},
      {"Maintenance", "Dealers", "D", "DEALEREDIT"},
      {"Maintenance", "Users", "", "USERSEDIT"},
      {"Maintenance", "User Groups", "U", "USERGROUPSEDIT"},
      {"Maintenance > Permission Codes", "Dealer Web Users", "S", "PERMEDITOR(D)"},
      {"Maintenance", "Preset Charges", "P", "POSTEDITPRESETS"},
      {"Maintenance", "All Settings", "S", "SETTEDITOR"},
      {"Maintenance", "Old Email Templates", "H", "MAILTEMPLATE"},
      {"Maintenance", "Default Workflows", "W", "WORKFLOWDEFAULTS"},
      {"Maintenance", "Remote User Mode", "", "MAINREMOTEMODE"},
      {"Maintenance", "This Computer Runs Tasks", "L", "MAINTASKSTOGGLE"},
      {"Reports", "Acquirer Revenue Analysis (Class A)", "", "REVACQUIERREVENUE"},
      {"Reports > Annual Sales Review", "Class A", "", "SALESANNUALREVIEW(true)"},
      {"Reports > Merchant Contact List", "Merch By Class", "", "MERCHLISTBYCLASS"},
      {"Reports > Sales Volume", "Date Range", "", "VOLREPORT(4)"},
      {"Reports > Acquirer/Processor Volume", "Quarter", "", "VOLREPORT(3,true)"},
      {"Reports", "Single Dealer Revenue Calc", "B", "DEALERREVCALC"},
      {"Reports", "Show Julian Date", "", "GETJULIANDATE"},
      {"Reports", "Report Printer ..", "", "SETTRPTPRN"},
      {"Billing", "Prepare BMO File for Uplaod", "B", "BILLPREPAREBMO"},
      {"Billing", "Prepare National Bank file for upload", "B", "BILLPREPARENBC"},
      {"Billing", "Renumber a Desjardins File", "B", "BILLRENUMBERDJDFILE"},
      {"Billing", "Renumber a MainstreetCU File", "B", "BILLRENUMBERMSCUFILE"},
      {"Billing", "Previous Selected Merchants", "B", "BILLMONTH(false,true,false)"},
      {"Billing", "Post Acquirer Revenue", "R", "ACQREVENUE"},
      {"Billing", "Post Adjustments", "B", "POSTTRANSACTIONS"},
      {"Billing", "Use Posted Date", "X", "MAINUSEPOSTED"},
      {"Billing", "Statement Printer ..", "", "SETTSTATEPRN"},
      {"Funding", "Funding Active", "X", "MAINFUNDDAILYMENU"},
      {"Funding", "End Funding Week on Sunday", "X", "HITCHECKMENU(FundWeekSunday)"},
      {"Funding", "Run Back Dated Payouts", "F", "FUNDRUNPREVIOUS"},
      {"Funding > Funding Deposit Summary", "This Week", "", "FUNDREPDEPOSITSUMMARY(4)"},
      {"Funding > Funding Deposit Detail", "Enter File Name", "", "FUNDREPDEPOSITDETAIL(0)"},
      {"Funding", "Add a Holiday", "", "HOLIDAYADD"},
      {"Inventory", "Inventory Status Report", "", "INVSTATUSREP"},
      {"Inventory > Deployment", "Return from Merchant", "I", "INVMENU(RETURN)"},
      {"Inventory > Service Swap", "Cancel a Swap", "I", "INVMENU(SWAP,CANCEL)"},
      {"Inventory > RMA / Repair", "Receive RMA", "I", "INVMENU(RMA,IN)"},
      {"Inventory > Destroy Device", "List In Stock Devices", "I", "INVMENU(DESTROYLIST)"},
      {"Inventory > Device List", "Out on RMA", "", "INVMENU(LIST,RDEP)"},
      {"Inventory > Add/Remove Labels > Stock Areas", "Remove", "I", "INVMENU(MAINT,RSTOCK)"},
      {"Inventory", "Add Existing Inventory", "I", "INVMENU(EXIST)"},
      {"Batch Ops", "Batch Balance Request", "", "BATCHCLOSE(false)"},
      {"Batch Ops", "Batch Close", "Q", "BATCHCLOSE(true)"},
      {"Batch Ops > Bulk Void", "Void Transaction File", "T", "BATCHVOIDFILE"},
      {"Batch Ops", "Process Billing File", "B", "PROCESSPAYFILE"},
      {"VIDadezir", "Orphan Terminal ID Report", "", "GATEWAYORPHANS"},
      {"VIDadezir", "WebService Handlers", "G", "GATEWAYHANDEDIT(W)"},
      {"Utilities", "Check for Update", "", "UPDATECHECKHTTP(false)"},
      {"Utilities", "View Update Notes", "", "HELPSCREEN(ChangeLog)"},
      {"Utilities", "Import Inventory", "V", "MIGRATEINVENTORY"},
      {"Exit", "Logout of Company", "", "MAINLOGOUT"},
      {"Exit", "Close the Program", "", "MAINEXIT"},
  };
  // Each row must exist, show its caption in the window and carry its letter and action. Every
  // item is enabled because MENUAPPLYUSER has not run yet.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.popup) + " / " + c.caption);
    auto item = Item(c.popup, c.caption);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->letter, c.letter);
    EXPECT_EQ(item->action, c.action);
    EXPECT_EQ(w.MenuCaption(item->name), c.caption);
    EXPECT_TRUE(w.MenuEnabled(item->name)) << "everything is enabled before login";
  }

  // Items whose action appears twice are still two items, each addressable.
  auto payFile = ItemsCaptioned("Process CC Payment File");
  auto billingFile = ItemsCaptioned("Process Billing File");
  ASSERT_EQ(payFile.size(), 1u);
  ASSERT_EQ(billingFile.size(), 1u);
  EXPECT_NE(payFile[0].name, billingFile[0].name);
  std::vector<std::string> names;
  // Names are upper-cased before sorting so two names that differ only in case count as
  // duplicates. After sorting, adjacent_find finds any equal neighbours; end() means none.
  for (const auto& i : MENUITEMS()) names.push_back(UpperAscii(i.name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "item names are unique";

  // Fixed names of the items other modules address.
  for (const char* fixed : {MENUREMOTEITEM, MENUTASKITEM, MENUUSEPOSTEDITEM, MENUFUNDINGITEM,
                            "FundWeekly", "FundWeekSunday"})
    EXPECT_TRUE(w.HasMenuItem(fixed)) << fixed;
}

// Four workstation states, from runTasks and debug, decide where the task toggle sits and which
// optional popups and developer items appear.
TEST_F(Menu, WorkstationStateDecidesTasksPopupAndDeveloperItems) {
  struct Case {
    const char* name;
    bool runTasks;
    bool debug;
    bool tasksPopup;
    const char* taskTogglePopup;
    bool runOnce;
    bool developerTools;
  };
  // Rows read as follows. An ordinary workstation has no Tasks popup and keeps the toggle in
  // Maintenance. Running tasks or debug adds Tasks and moves the toggle there. Only debug adds
  // "Run once", "Developer Tests" and a second server-switch item.
  const Case cases[] = {
      {"ordinary workstation", false, false, false, "Maintenance", false, false},
      {"workstation running tasks", true, false, true, "Tasks", false, false},
      {"developer mode", false, true, true, "Tasks", true, true},
      {"developer mode running tasks", true, true, true, "Tasks", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.runTasks, c.debug);
    EXPECT_EQ(HasPopup("Tasks"), c.tasksPopup);
    EXPECT_EQ(HasPopup("Tasks > Run once"), c.runOnce);
    // One task toggle at most, so "TaskMenu" names exactly one item.
    std::vector<MenuItemInfo> toggles;
    // Finds the toggle by action, not by caption. Exactly one must exist in each state, so the
    // fixed name MENUTASKITEM always addresses a single item.
    for (const auto& i : MENUITEMS())
      if (i.action == "MAINTASKSTOGGLE") toggles.push_back(i);
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0].popup, c.taskTogglePopup);
    EXPECT_EQ(toggles[0].name, MENUTASKITEM);
    EXPECT_EQ(Item("Utilities", "Developer Tests").has_value(), c.developerTools);
    EXPECT_EQ(ItemsCaptioned("Switch Database Server").size(), c.developerTools ? 2u : 1u);
  }

  // Every item of the tasks popup needs "L", the jobs run at once included.
  Build(true, true);
  // rfind with position 0 is a prefix test, so "Tasks" and every sub-popup under it, such as
  // "Tasks > Run once", are counted. Build(true, true) gives the fullest tree, and 21 is the count
  // including the run-once jobs.
  size_t inTasks = 0;
  for (const auto& i : MENUITEMS())
    if (i.popup.rfind("Tasks", 0) == 0) {
      ++inTasks;
      EXPECT_EQ(i.letter, "L") << i.caption;
    }
  EXPECT_EQ(inTasks, 21u);

  // The developer tools, the upload of a build to every workstation and
  // the script tool included, need the letter and a developer named in the
  // INI file.
  ASSERT_TRUE(SETTSAVEINI("Program", "DeveloperUsers", Value("alice, Tester")));
  Build(false, true);
  // Each developer tool must carry both the developer flag and the letter X. Either alone is not
  // enough, as the developer test below checks.
  for (const char* caption : {"Developer Tests", "Code Utilities", "Make Record Class from Table",
                              "Upload as Current Version", "Execute Source File"}) {
    auto tool = Item("Utilities", caption);
    ASSERT_TRUE(tool) << caption;
    EXPECT_TRUE(tool->developer) << caption;
    EXPECT_EQ(tool->letter, "X") << caption;
  }
}

// ---------------------------------------------------------------------------
// Letters after login
// ---------------------------------------------------------------------------

TEST_F(Menu, ApplyUserEnablesItemsByTheUsersLetters) {
  // Built with tasks running, so the task toggle lives in the Tasks popup.
  kit::Window& w = Build(true);
  // Items a later module adds with letter lists.
  kit::Menu extra = w.MenuBar().Popup("Extra");
  // The letter list's form decides the rule, as the cases show: "&BD" needs every letter listed,
  // "BD" needs any one of them. A user with "B" gets EitherLetter but not BothLetters.
  FLEXMENUITEM(extra, "Both", "MERCHEDIT", "BothLetters", "&BD");
  FLEXMENUITEM(extra, "Either", "MERCHEDIT", "EitherLetter", "BD");

  struct Case {
    const char* letters;
    std::vector<std::pair<std::string, bool>> enabled;  // item name -> enabled
  };
  // With no letters, only items that need none stay on: MERCHEDIT and the remote item. "BDLX"
  // still leaves INVMENU(EXIST) off because that item needs I.
  const Case cases[] = {
      {"",
       {{"MERCHEDIT", true},
        {"DEALEREDIT", false},
        {"PROCESSPAYFILE", false},
        {"PROCESSPAYFILE#2", false},
        {"PostTransfers", false},
        {MENUTASKITEM, false},
        {MENUREMOTEITEM, true},
        {"BothLetters", false},
        {"EitherLetter", false}}},
      {"B",
       {{"DEALEREDIT", false},
        {"PROCESSPAYFILE", true},
        {"PROCESSPAYFILE#2", true},
        {"BothLetters", false},
        {"EitherLetter", true},
        {"FundWeekly", false}}},
      {"BDLX",
       {{"DEALEREDIT", true},
        {"PostTransfers", true},
        {MENUTASKITEM, true},
        {"BothLetters", true},
        {"EitherLetter", true},
        {"FundWeekly", true},
        {MENUUSEPOSTEDITEM, true},
        {"INVMENU(EXIST)", false}}},
  };
  // All cases run on the same window in order, logging in anew and reapplying the letters each
  // time.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("letters \"") + c.letters + "\"");
    LogIn(c.letters);
    MENUAPPLYUSER();
    for (const auto& [item, on] : c.enabled) EXPECT_EQ(w.MenuEnabled(item), on) << item;
  }
  // A disabled item cannot be fired from the menu.
  LogIn("");
  MENUAPPLYUSER();
  bool ran = false;
  // The handler is registered, yet FireMenu on the disabled item returns false and never reaches
  // it.
  ASSERT_TRUE(MENUREGISTER("DEALEREDIT", [&] { ran = true; }));
  EXPECT_FALSE(w.FireMenu("DEALEREDIT"));
  EXPECT_FALSE(ran);
}

TEST_F(Menu, AllRightsUserGetsEveryItem) {
  // AllRightsUsers is a common setting holding an array of user IDs. "boss" has no letters of its
  // own but gets every item in this non-debug tree.
  ASSERT_TRUE(SETTSAVECOMMON("AllRightsUsers", Value(Array{Value("boss")})));
  kit::Window& w = Build();
  LogIn("", "boss");
  MENUAPPLYUSER();
  for (const auto& i : MENUITEMS()) EXPECT_TRUE(w.MenuEnabled(i.name)) << i.caption;
}

TEST_F(Menu, TaskToggleNeedsLetterLForItsMarkAndItsUse) {
  ASSERT_TRUE(SETTSAVEINI("Program", "RunTasks", Value(true)));
  // The INI switch is on, but the mark appears only together with the L letter. Without L the item
  // is both disabled and unchecked.
  kit::Window& w = Build();  // LRUNTASKS is read at start; this process started without it
  LogIn("B");
  MENUAPPLYUSER();
  EXPECT_FALSE(w.MenuEnabled(MENUTASKITEM));
  EXPECT_FALSE(w.MenuChecked(MENUTASKITEM)) << "unmarked without L although the INI switch is on";

  LogIn("L");
  MENUAPPLYUSER();
  EXPECT_TRUE(w.MenuEnabled(MENUTASKITEM));
  EXPECT_TRUE(w.MenuChecked(MENUTASKITEM));
}

// Funding and remote marks come from the INI file, and use-posted comes from the company setting.
// The task mark stays off because the user has no L and RunTasks was never set.
TEST_F(Menu, StartMarksComeFromIniAndSettings) {
  ASSERT_TRUE(SETTSAVEINI("Program", "AutoDailyFunding", Value(true)));
  ASSERT_TRUE(SETTSAVEINI("Program", "RemoteMode", Value(true)));
  ASSERT_TRUE(SETTSAVE("Bill Use Posted", Value(true)));
  kit::Window& w = Build();
  LogIn("");
  MENUAPPLYUSER();
  EXPECT_TRUE(w.MenuChecked(MENUFUNDINGITEM));
  EXPECT_TRUE(w.MenuChecked(MENUREMOTEITEM));
  EXPECT_TRUE(w.MenuChecked(MENUUSEPOSTEDITEM));
  EXPECT_FALSE(w.MenuChecked(MENUTASKITEM));
}

// ---------------------------------------------------------------------------
// Check items bound to settings
// ---------------------------------------------------------------------------

TEST_F(Menu, SettingCheckItemsShowAndToggleTheCompanySetting) {
  // PostTransfers is a company setting bound to an item in the Tasks popup, so the build needs
  // runTasks and the user needs L.
  ASSERT_TRUE(SETTSAVE("PostTransfers", Value(true)));
  kit::Window& w = Build(true);
  LogIn("L");
  MENUAPPLYUSER();
  EXPECT_TRUE(w.MenuChecked("PostTransfers"));
  EXPECT_FALSE(w.MenuChecked("LoadDailyFiles"));
  // Reading the mark of a setting that does not exist creates it as "F", so the check finds a row
  // even though nothing was fired.
  EXPECT_EQ(Stored("LoadDailyFiles"), "F") << "a missing setting is created with false";

  // Each fire flips both the mark and the stored value. The two fires go true to false and then
  // back to true.
  ASSERT_TRUE(w.FireMenu("PostTransfers"));
  EXPECT_FALSE(w.MenuChecked("PostTransfers"));
  // Read on another connection: the setting is the company's, not this workstation's.
  EXPECT_EQ(Stored("PostTransfers"), "F");

  ASSERT_TRUE(w.FireMenu("PostTransfers"));
  EXPECT_TRUE(w.MenuChecked("PostTransfers"));
  EXPECT_EQ(Stored("PostTransfers"), "T");
  // No message box may appear. Texts().front() in the failure message is evaluated only when the
  // expectation fails.
  EXPECT_TRUE(op->shown.empty()) << op->Texts().front();
}

TEST_F(Menu, CheckItemAddedByAModuleTogglesItsSettingBehindItsLetter) {
  kit::Window& w = Build();
  kit::Menu extra = w.MenuBar().Popup("Extra");
  // CHECKMENUITEM returns the item's name, which is also the setting it binds and the key
  // HITCHECKMENU takes.
  EXPECT_EQ(CHECKMENUITEM(extra, "Nightly Check", "NightlyCheck", "L"), "NightlyCheck");
  LogIn("B");
  MENUAPPLYUSER();
  EXPECT_FALSE(w.MenuEnabled("NightlyCheck"));
  // HITCHECKMENU is called directly on the disabled item. It is refused, and the stored value
  // stays the "F" that the mark's first read created at apply time.
  HITCHECKMENU("NightlyCheck");
  EXPECT_EQ(Stored("NightlyCheck"), "F") << "refused without L";

  LogIn("L");
  MENUAPPLYUSER();
  // Drops the refusal message from the first call so the check below sees only what the permitted
  // fire shows.
  op->shown.clear();
  ASSERT_TRUE(w.FireMenu("NightlyCheck"));
  EXPECT_EQ(Stored("NightlyCheck"), "T");
  EXPECT_TRUE(w.MenuChecked("NightlyCheck"));
  EXPECT_TRUE(op->shown.empty()) << op->Texts().front();
}

TEST_F(Menu, SettingCheckItemRefusedWithoutItsLetterOnEveryPath) {
  kit::Window& w = Build();
  LogIn("L");
  MENUAPPLYUSER();
  // FundWeekly needs X, so a user holding only L sees it disabled.
  EXPECT_FALSE(w.MenuEnabled("FundWeekly"));
  // The action itself checks the letter again, whoever calls it.
  HITCHECKMENU("FundWeekly");
  EXPECT_EQ(Stored("FundWeekly"), "F") << "as the mark's first read created it";
  EXPECT_FALSE(w.MenuChecked("FundWeekly"));
  ASSERT_EQ(op->shown.size(), 1u);
  // Refusal text: a fixed sentence, a blank line, then the letter, " - " and its PermCodes label.
  EXPECT_EQ(op->shown[0].text, "You do not have the required permission\r\n\r\nX - Override");
  EXPECT_EQ(op->shown[0].title, "User Access Control");

  // MENUAPPLYUSER is not called again, so the menu still shows the item as disabled. The direct
  // call checks the current user's letters and succeeds.
  LogIn("X");
  HITCHECKMENU("FundWeekly");
  EXPECT_EQ(Stored("FundWeekly"), "T");
  EXPECT_TRUE(w.MenuChecked("FundWeekly"));
}

// ---------------------------------------------------------------------------
// Toggles of the main module
// ---------------------------------------------------------------------------

TEST_F(Menu, TaskToggleAsksBeforeSwitchingOnAndWritesTheIni) {
  kit::Window& w = Build();
  LogIn("L");
  MENUAPPLYUSER();

  // op->Answer sets the reply to the next dialog. Cancel leaves the mark and the INI file
  // untouched; the "unset" default tells an absent key apart from a stored false.
  op->Answer("cancel");
  ASSERT_TRUE(w.FireMenu(MENUTASKITEM));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Turn on task processing?");
  EXPECT_EQ(op->shown[0].text,
            "This computer will start downloading all transaction files from acquires as well as "
            "running all background tasks fo this company");
  EXPECT_FALSE(w.MenuChecked(MENUTASKITEM));
  EXPECT_EQ(SETTLOADINI("Program", "RunTasks", Value("unset")).Text(), "unset")
      << "cancel writes nothing";

  // OK writes RunTasks true and checks the item, but LRUNTASKS stays false because it is read only
  // at program start.
  op->Answer("ok");
  ASSERT_TRUE(w.FireMenu(MENUTASKITEM));
  EXPECT_TRUE(w.MenuChecked(MENUTASKITEM));
  EXPECT_TRUE(SETTLOADINI("Program", "RunTasks", Value(false)).Logical());
  EXPECT_FALSE(LRUNTASKS) << "takes effect at the next start";

  // The number of dialogs is taken before the third fire. Switching off must add none and must
  // write false.
  size_t asked = op->shown.size();
  ASSERT_TRUE(w.FireMenu(MENUTASKITEM));
  EXPECT_EQ(op->shown.size(), asked) << "switching off asks nothing";
  EXPECT_FALSE(w.MenuChecked(MENUTASKITEM));
  EXPECT_FALSE(SETTLOADINI("Program", "RunTasks", Value(true)).Logical());
}

TEST_F(Menu, RemoteModeFundingAndUsePostedToggles) {
  kit::Window& w = Build();
  LogIn("X");
  MENUAPPLYUSER();

  // LREMOTEMODE is forced to false so the fire is known to turn it on. Remote mode changes the
  // global at once and also writes the INI key.
  LREMOTEMODE = false;
  ASSERT_TRUE(w.FireMenu(MENUREMOTEITEM));
  EXPECT_TRUE(LREMOTEMODE) << "remote mode changes at once";
  EXPECT_TRUE(w.MenuChecked(MENUREMOTEITEM));
  EXPECT_TRUE(SETTLOADINI("Program", "RemoteMode", Value(false)).Logical());

  // The funding toggle writes its INI key, while use-posted writes the company setting "Bill Use
  // Posted". Two fires of use-posted go "T" then "F".
  ASSERT_TRUE(w.FireMenu(MENUFUNDINGITEM));
  EXPECT_TRUE(w.MenuChecked(MENUFUNDINGITEM));
  EXPECT_TRUE(SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical());

  ASSERT_TRUE(w.FireMenu(MENUUSEPOSTEDITEM));
  EXPECT_TRUE(w.MenuChecked(MENUUSEPOSTEDITEM));
  EXPECT_EQ(Stored("Bill Use Posted"), "T");
  ASSERT_TRUE(w.FireMenu(MENUUSEPOSTEDITEM));
  EXPECT_FALSE(w.MenuChecked(MENUUSEPOSTEDITEM));
  EXPECT_EQ(Stored("Bill Use Posted"), "F");
  EXPECT_TRUE(op->shown.empty());

  // The X toggles refuse a user without X even when called directly.
  LogIn("B");
  MAINUSEPOSTED();
  MAINFUNDDAILYMENU();
  EXPECT_EQ(Stored("Bill Use Posted"), "F");
  EXPECT_TRUE(SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical());
  EXPECT_EQ(op->shown.size(), 2u);
}

// ---------------------------------------------------------------------------
// The action registry
// ---------------------------------------------------------------------------

TEST_F(Menu, ItemWithoutOperationSaysSoAndRegisteredOneRuns) {
  kit::Window& w = Build();
  LogIn("B");
  MENUAPPLYUSER();

  // An action with no registered handler shows the not-available text with the item's caption in
  // quotes, and the fire still counts as handled.
  ASSERT_TRUE(w.FireMenu("MERCHEDIT"));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, MENUNOTAVAILABLETEXT("Merchants"));
  EXPECT_EQ(op->shown[0].text, "\"Merchants\" is not available in this version yet.");

  int runs = 0;
  // Once registered, the handler runs and no further message appears. The lookup by "merchedit"
  // shows keys ignore case.
  ASSERT_TRUE(MENUREGISTER("MERCHEDIT", [&] { ++runs; }));
  EXPECT_TRUE(MENUISREGISTERED("merchedit")) << "keys compare without case";
  ASSERT_TRUE(w.FireMenu("MERCHEDIT"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(op->shown.size(), 1u);

  // One registration serves every item of that action.
  std::string seen;
  // Both items share PROCESSPAYFILE, so one registration serves both. Two fires give "xx".
  ASSERT_TRUE(MENUREGISTER("PROCESSPAYFILE", [&] { seen += "x"; }));
  ASSERT_TRUE(w.FireMenu(ItemsCaptioned("Process CC Payment File")[0].name));
  ASSERT_TRUE(w.FireMenu(ItemsCaptioned("Process Billing File")[0].name));
  EXPECT_EQ(seen, "xx");

  // Registering a key that no item uses returns false. Registering nullptr for a known key returns
  // true and removes the handler.
  EXPECT_FALSE(MENUREGISTER("MERCHEDTI", [] {})) << "a key no item uses is refused";
  ASSERT_TRUE(MENUREGISTER("MERCHEDIT", nullptr));
  EXPECT_FALSE(MENUISREGISTERED("MERCHEDIT"));

  // The keys are unique and every one can be registered.
  auto keys = MENUACTIONKEYS();
  EXPECT_GT(keys.size(), 120u);
  for (const auto& k : keys) EXPECT_TRUE(MENUREGISTER(k, nullptr)) << k;
}

// The user holds L but not D, so the Dealers action must be refused.
TEST_F(Menu, ActionRunWithoutItsLetterIsRefusedWithThePermissionMessage) {
  Build();
  LogIn("L");
  MENUAPPLYUSER();
  bool ran = false;
  ASSERT_TRUE(MENUREGISTER("DEALEREDIT", [&] { ran = true; }));
  // The test driver and other callers run items by name, not through the
  // (disabled) menu entry: the letter is checked there too.
  EXPECT_FALSE(MENURUN("DEALEREDIT"));
  EXPECT_FALSE(ran);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "You do not have the required permission\r\n\r\nD - Dealers");

  // Also for an item that is not built yet: refused before "not available".
  EXPECT_FALSE(MENURUN("BILLMONTH(true,false,false)"));
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[1].text, "You do not have the required permission\r\n\r\nB - Billing");

  // Without a new MENUAPPLYUSER, MENURUN still succeeds because it checks the current user's
  // letters itself.
  LogIn("D");
  EXPECT_TRUE(MENURUN("DEALEREDIT"));
  EXPECT_TRUE(ran);
}

TEST_F(Menu, DeveloperToolsFollowTheLoggedInUserNotTheRememberedOne) {
  // The developer list is read from the INI file. Each case varies the logged-in user and the
  // letters independently.
  ASSERT_TRUE(SETTSAVEINI("Program", "DeveloperUsers", Value("alice,bob")));
  kit::Window& w = Build(false, true);
  struct Case {
    const char* user;
    const char* letters;
    bool allowed;
  };
  const Case cases[] = {
      {"mallory", "X", false},  // holds X but is no developer
      {"alice", "B", false},    // a developer without the letter
      {"Bob", "X", true},       // both; user IDs compare without case
  };
  // The upload publishes a build to every workstation; the script tool
  // runs code typed at this one.
  for (const char* action : {"TESTSRUN", "UPDATEPOSTTOCDN", "UTILRUNCODE"}) {
    SCOPED_TRACE(action);
    bool ran = false;
    ASSERT_TRUE(MENUREGISTER(action, [&] { ran = true; }));
    std::optional<MenuItemInfo> item;
    for (const auto& i : MENUITEMS())
      if (i.action == action) item = i;
    ASSERT_TRUE(item);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.user);
      ran = false;
      op->shown.clear();
      LogIn(c.letters, c.user);
      MENUAPPLYUSER();
      EXPECT_EQ(w.MenuEnabled(item->name), c.allowed);
      EXPECT_EQ(MENURUN(item->name), c.allowed);
      EXPECT_EQ(ran, c.allowed);
      EXPECT_EQ(op->shown.size(), c.allowed ? 0u : 1u);
    }
    // An empty function unregisters the action. Two of these three keys are not in kTestKeys, so
    // TearDown would not clear them.
    MENUREGISTER(action, {});
  }
}

// ---------------------------------------------------------------------------
// Printers and the database server
// ---------------------------------------------------------------------------

class SettingsItems : public Menu {
 protected:
  // The fake printer source is removed before the base teardown so no later test sees its list.
  void TearDown() override {
    SETTSETPRINTERSOURCE(nullptr);
    Menu::TearDown();
  }
};

TEST_F(SettingsItems, PrinterChoicesGoToTheirIniKeys) {
  // The source returns two fixed names. Choosing "Statements Tray" writes only "Report Printer";
  // the statement choice later writes its own key and leaves this one alone.
  SETTSETPRINTERSOURCE([] { return std::vector<std::string>{"Laser 1", "Statements Tray"}; });
  op->Answer("Statements Tray");
  EXPECT_TRUE(SETTRPTPRN());
  EXPECT_EQ(op->shown.back().title, "Select Report Printer");
  EXPECT_EQ(SETTLOADINI("Program", "Report Printer", Value("")).Text(), "Statements Tray");

  op->Answer("Laser 1");
  EXPECT_TRUE(SETTSTATEPRN());
  EXPECT_EQ(op->shown.back().title, "Select Statement Printer");
  EXPECT_EQ(SETTLOADINI("Program", "Statement Printer", Value("")).Text(), "Laser 1");
  EXPECT_EQ(SETTLOADINI("Program", "Report Printer", Value("")).Text(), "Statements Tray");

  // "<cancel>" returns false and keeps the previous printer.
  op->Answer("<cancel>");
  EXPECT_FALSE(SETTRPTPRN());
  EXPECT_EQ(SETTLOADINI("Program", "Report Printer", Value("")).Text(), "Statements Tray");

  // With an empty list, an info message explains why and the function returns false without
  // writing the statement key.
  SETTSETPRINTERSOURCE([] { return std::vector<std::string>{}; });
  EXPECT_FALSE(SETTSTATEPRN());
  EXPECT_EQ(op->shown.back().kind, MsgKind::Info);
  EXPECT_EQ(op->shown.back().text,
            "There are no printers installed on this computer.\r\nReports and statements open "
            "in the print preview, where they can be saved as PDF.");
  EXPECT_EQ(SETTLOADINI("Program", "Statement Printer", Value("")).Text(), "Laser 1");
}

TEST_F(SettingsItems, ServerSwitchWritesTheIniAndDisconnects) {
  // Restores CSERVER when the test leaves, even if an ASSERT returns early.
  struct KeepServer {
    std::string saved = CSERVER;
    ~KeepServer() { CSERVER = saved; }
  } keep;
  // DEVELOPMENT and LOCALHOST are saved with the sixth argument true. NORMAL mode leaves them out
  // of the choices; DEBUG lists all four in the order they were saved.
  ASSERT_TRUE(SERVERALIASSAVE("OFFICE", "db.office.lan", 3306, "prod", "secret1", false, 1));
  ASSERT_TRUE(SERVERALIASSAVE("DEVELOPMENT", "dev.lan", 3306, "dev", "secret2", true, 2));
  ASSERT_TRUE(SERVERALIASSAVE("REMOTE", "db.example.org", 3306, "prod", "secret3", false, 3));
  ASSERT_TRUE(SERVERALIASSAVE("LOCALHOST", "127.0.0.1", 3306, "dev", "secret4", true, 4));
  ASSERT_TRUE(SETTSAVEINI("Login", "Server", Value("OFFICE")));

  OPMODE = "NORMAL";
  EXPECT_EQ(SETTSERVERCHOICES(), (std::vector<std::string>{"OFFICE", "REMOTE"}));
  OPMODE = "DEBUG";
  EXPECT_EQ(SETTSERVERCHOICES(),
            (std::vector<std::string>{"OFFICE", "DEVELOPMENT", "REMOTE", "LOCALHOST"}));
  OPMODE = "NORMAL";

  // A developer alias is not offered, so naming it chooses nothing.
  op->Answer("DEVELOPMENT");
  EXPECT_FALSE(SETTSWITCHSERVER());
  op->Answer("<cancel>");
  EXPECT_FALSE(SETTSWITCHSERVER());
  EXPECT_EQ(SETTLOADINI("Login", "Server", Value("")).Text(), "OFFICE");
  EXPECT_TRUE(SQLCONNECTED()) << "cancelling changes nothing";

  // With nobody logged in, choosing REMOTE writes the INI key, sets CSERVER and disconnects
  // without restarting.
  op->Answer("REMOTE");
  EXPECT_TRUE(SETTSWITCHSERVER());
  EXPECT_EQ(op->shown.back().title, "Select Data Server");
  EXPECT_EQ(SETTLOADINI("Login", "Server", Value("")).Text(), "REMOTE");
  EXPECT_EQ(CSERVER, "REMOTE");
  EXPECT_FALSE(SQLCONNECTED());
}

// Records restarts instead of replacing the test process.
class RecordingSwap : public ProgramSwap {
 public:
  bool Restart(const std::string&, const std::vector<std::string>&, std::string&) override {
    ++restarts;
    return true;
  }
  int restarts = 0;
};

// With a user logged in, the switch writes the INI key, asks the program swap for one restart and
// then throws ProgramExit with code 0.
TEST_F(SettingsItems, ServerSwitchWhileLoggedInStartsAgainAtTheLogin) {
  struct Keep {
    std::string server = CSERVER;
    // Restores CSERVER and removes the recording swap so later tests use the default.
    ~Keep() {
      CSERVER = server;
      SETPROGRAMSWAP(nullptr);
    }
  } keep;
  auto swap = std::make_shared<RecordingSwap>();
  SETPROGRAMSWAP(swap);
  ASSERT_TRUE(SERVERALIASSAVE("OFFICE", "db.office.lan", 3306, "prod", "secret1", false, 1));
  ASSERT_TRUE(SERVERALIASSAVE("REMOTE", "db.example.org", 3306, "prod", "secret3", false, 2));
  LogIn("");
  op->Answer("REMOTE");
  // ADD_FAILURE is reached only if SETTSWITCHSERVER returns normally instead of throwing.
  try {
    SETTSWITCHSERVER();
    ADD_FAILURE() << "the program went on with the old login";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(swap->restarts, 1);
  EXPECT_EQ(SETTLOADINI("Login", "Server", Value("")).Text(), "REMOTE");
}

}  // namespace
