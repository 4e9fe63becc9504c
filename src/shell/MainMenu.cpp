/*
 * Builds the main window's menu bar from a static flat list of nodes in which each popup is closed
 * by a later End node, and runs every click through MENURUN by item name. MAINMENU resets the
 * shared MenuState and records each built item with its unique name, popup path, permission letter
 * and developer flag. MENUAPPLYUSER, run once a user is known, enables items by permission and
 * sets check marks from stored settings. MENURUN checks the letter and the developer list, then
 * tries the module registry, the shell's built-ins and setting toggles, in that order, and
 * otherwise says the item is not available. The toggles write an INI value or a company setting
 * and move the check mark only when that write succeeded.
 */
#include "shell/MainMenu.h"

#include <map>
#include <optional>
#include <set>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/BackgroundTasks.h"
#include "shell/Help.h"
#include "shell/Holidays.h"
#include "shell/Main.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/SettingsMenu.h"
#include "shell/Update.h"
#include "shell/UserCls.h"
#include "shell/UserLogin.h"
#include "ui/Kit.h"

namespace {

// ---- The tree ------------------------------------------------------------------------

// When a node is built; evaluated while the menu is built.
enum class Cond {
  Always,
  NoTasksPopup,  // the task toggle of "Maintenance": no "Tasks" popup on this workstation
  TasksPopup,    // LRUNTASKS or developer mode
  Debug,         // developer mode
};

// Popup opens a submenu that the next End at the same depth closes. Mark is a check item with a
// fixed name whose own handler toggles it. Setting is a check item bound to a company setting key.
enum class NodeKind { Popup, End, Separator, Item, Mark, Setting };

// One entry of the flat tree. Fields a kind does not use stay empty. `developer` is set after
// construction, only for the five developer tools.
struct Node {
  NodeKind kind;
  std::string caption;
  std::string action;  // action key
  std::string letter;
  std::string name;  // fixed item name (marks) or setting key (setting checks)
  Cond cond = Cond::Always;
  bool developer = false;
};

// The builders use aggregate initialisation, so every field after the last one given keeps its
// default, and `developer` starts false.
Node P(std::string caption, Cond c = Cond::Always) {
  return {NodeKind::Popup, std::move(caption), "", "", "", c};
}
// End carries no condition: when a popup's condition fails, the skip loop in MAINMENU consumes the
// matching End.
Node E() {
  return {NodeKind::End, "", "", "", ""};
}
Node S(Cond c = Cond::Always) {
  return {NodeKind::Separator, "", "", "", "", c};
}
// An empty letter means MENUAPPLYUSER and MENURUN apply no permission check to the item.
Node I(std::string caption, std::string action, std::string letter = "", Cond c = Cond::Always) {
  return {NodeKind::Item, std::move(caption), std::move(action), std::move(letter), "", c};
}
// A check item with a fixed name whose own toggle runs.
Node M(std::string caption, std::string name, std::string action, std::string letter,
       Cond c = Cond::Always) {
  // The fixed name lets MENUSETSTARTMARKS and the toggles find the item by its constant, whatever
  // its action is.
  return {NodeKind::Mark,    std::move(caption), std::move(action),
          std::move(letter), std::move(name),    c};
}
// A check item bound to a logical company setting.
Node K(std::string caption, const std::string& key, std::string letter) {
  // For example, K("Weekly Funding Only", "FundWeekly", "X") gives action
  // "HITCHECKMENU(FundWeekly)" and name "FundWeekly". BuiltIns maps the upper-cased action to
  // HITCHECKMENU("FundWeekly").
  return {NodeKind::Setting, std::move(caption), "HITCHECKMENU(" + key + ")", std::move(letter),
          key};
}

// Letter of the developer tools: developer mode is an INI value anybody can
// set, so the tools also need the highest administrative letter.
constexpr const char* kDevLetter = "X";

// Built once, on first use. Every P must be matched by an E further down, because MAINMENU pushes
// and pops its menu stack and popup path purely by position in this list.
const std::vector<Node>& Tree() {
  static const std::vector<Node> tree = [] {
    std::vector<Node> t{
        P("Maintenance"),
        I("Merchants", "MERCHEDIT"),
        I("Dealers", "DEALEREDIT", "D"),
        I("Users", "USERSEDIT"),
        I("User Groups", "USERGROUPSEDIT", "U"),
        P("Permission Codes"),
        I("Admin Users", "PERMEDITOR(A)", "S"),
        I("Dealer Web Users", "PERMEDITOR(D)", "S"),
        I("Merchant Web Users", "PERMEDITOR(M)", "S"),
        E(),
        S(),
        I("Recurring Billing Templates", "RECBILLMAINT", "P"),
        I("Preset Charges", "POSTEDITPRESETS", "P"),
        S(),
        I("Company Setup", "SETUP", "S"),
        I("All Settings", "SETTEDITOR", "S"),
        S(),
        I("Map Actions to Templates", "TEMPLATEMAPPING", "H"),
        I("Add/Edit Templates", "TEMPLATEMAINT", "H"),
        I("Add/Edit Actions", "ACTIONMAINT", "H"),
        I("Old Email Templates", "MAILTEMPLATE", "H"),
        S(),
        I("Workflow Editor", "WORKFLOWEDITOR", "W"),
        I("Default Workflows", "WORKFLOWDEFAULTS", "W"),
        S(),
        M("Remote User Mode", MENUREMOTEITEM, "MAINREMOTEMODE", ""),
        M("This Computer Runs Tasks", MENUTASKITEM, "MAINTASKSTOGGLE", "L", Cond::NoTasksPopup),
        E(),

        P("Reports"),
        I("Gross Profitability Report", "REVGROSSPROFIT"),
        I("Acquirer Cost Analysis (PayFac)", "REVACQUIRERCOST"),
        I("Acquirer Revenue Analysis (Class A)", "REVACQUIERREVENUE"),
        I("Merchant Overall Revenue", "MERCHREVCALC(false)"),
        S(),
        I("Emerging/Charity Interchange Review", "ICHNGREVIEWEMERGING"),
        P("Annual Sales Review"),
        I("Active (PayFac)", "SALESANNUALREVIEW(false)"),
        I("Class A", "SALESANNUALREVIEW(true)"),
        E(),
        P("Merchant Contact List"),
        I("All Merchants", "MERCHLISTRPT(1)"),
        I("Active Only", "MERCHLISTRPT(2)"),
        I("Inactive Only", "MERCHLISTRPT(3)"),
        I("Merch By Class", "MERCHLISTBYCLASS"),
        E(),
        P("Sales Volume"),
        I("Period", "VOLREPORT(1)"),
        I("Month", "VOLREPORT(2)"),
        I("Quarter", "VOLREPORT(3)"),
        I("Date Range", "VOLREPORT(4)"),
        E(),
        I("Avg Ticket", "AVGTICKETRPT"),
        P("Acquirer/Processor Volume"),
        I("Period", "VOLREPORT(1,true)"),
        I("Month", "VOLREPORT(2,true)"),
        I("Quarter", "VOLREPORT(3,true)"),
        I("Date Range", "VOLREPORT(4,true)"),
        E(),
        I("Merchants with No Trans", "NOTRANRPT"),
        I("Merchant Sales Trends", "MERCHLISTSALESTRENDS"),
        S(),
        I("Merchant List by Dealer", "MERCHLISTBYDEALER"),
        I("Merchant/Dealer Revenue Calc", "MERCHREVCALC(true)", "B"),
        I("Platform Fee Report", "PLATFORMFEES", "B"),
        I("Single Dealer Revenue Calc", "DEALERREVCALC", "B"),
        S(),
        I("Show Julian Date", "GETJULIANDATE"),
        I("Find MCC Code", "MCCSELECTOR"),
        S(),
        I("Transaction Search", "TRANSEARCH"),
        S(),
        I("Report Printer ..", "SETTRPTPRN"),
        E(),

        P("Billing"),
        I("Current Month", "BILLMONTH(true,false,false)", "B"),
        S(),
        I("Process CC Payment File", "PROCESSPAYFILE", "B"),
        I("Prepare BMO File for Uplaod", "BILLPREPAREBMO", "B"),
        // Bank-file preparation is a "B" right, as for the BMO file above.
        I("Prepare National Bank file for upload", "BILLPREPARENBC", "B"),
        S(),
        I("Renumber a Desjardins File", "BILLRENUMBERDJDFILE", "B"),
        I("Renumber a MainstreetCU File", "BILLRENUMBERMSCUFILE", "B"),
        S(),
        I("Preview Monthly Billing", "BILLMONTH(false,false,true)", "B"),
        I("Preview Selected Merchants", "BILLMONTH(false,true,true)", "B"),
        S(),
        I("Previous Entire Billing", "BILLMONTH(false,false,false)", "B"),
        I("Previous Selected Merchants", "BILLMONTH(false,true,false)", "B"),
        S(),
        I("View All Statements for a Billing", "BILLVIEWSTATEMENTS"),
        S(),
        I("Post Acquirer Revenue", "ACQREVENUE", "R"),
        S(),
        // Posts charges and credits to merchants: a billing right.
        I("Post Adjustments", "POSTTRANSACTIONS", "B"),
        S(),
        I("View/Edit Interchange Codes", "INTERCHANGECODES"),
        I("Add New Interchange Code", "ICCODEEDIT"),
        I("Import Interchange Table", "ICLOADTABLE"),
        S(),
        M("Use Posted Date", MENUUSEPOSTEDITEM, "MAINUSEPOSTED", "X"),
        S(),
        I("Statement Printer ..", "SETTSTATEPRN"),
        E(),

        P("Funding"),
        M("Funding Active", MENUFUNDINGITEM, "MAINFUNDDAILYMENU", "X"),
        K("Weekly Funding Only", "FundWeekly", "X"),
        K("End Funding Week on Sunday", "FundWeekSunday", "X"),
        S(),
        I("Funding Payouts Run", "FUNDDAILYRUN", "F"),
        I("Restart Failed Posting", "FUNDRESTARTPOST", "F"),
        I("Run Back Dated Payouts", "FUNDRUNPREVIOUS", "F"),
        P("Funding Deposit Summary"),
        I("Last Week", "FUNDREPDEPOSITSUMMARY(0)"),
        I("This Week", "FUNDREPDEPOSITSUMMARY(4)"),
        I("Last Month", "FUNDREPDEPOSITSUMMARY(1)"),
        I("Select Month", "FUNDREPDEPOSITSUMMARY(2)"),
        I("Date Range", "FUNDREPDEPOSITSUMMARY(3)"),
        E(),
        P("Funding Deposit Detail"),
        I("Enter File Name", "FUNDREPDEPOSITDETAIL(0)"),
        S(),
        I("List Recent Files", "FUNDREPDEPOSITDETAIL(1)"),
        I("Select Month", "FUNDREPDEPOSITDETAIL(2)"),
        I("Date Range", "FUNDREPDEPOSITDETAIL(3)"),
        E(),
        I("Reserve Report", "FUNDREPRESERVE"),
        S(),
        I("List Holidays", "HOLIDAYLIST"),
        I("Add a Holiday", "HOLIDAYADD"),
        E(),

        P("Tasks", Cond::TasksPopup),
        M("Run Tasks on this Computer", MENUTASKITEM, "MAINTASKSTOGGLE", "L"),
        S(),
        K("Load Daily Transaction Files", "LoadDailyFiles", "L"),
        I("Do Daily File Load Now", "LOADOPAUTODAILY(true)", "L"),
        I("Daily File Options ..", "LOADOPTIONS", "L"),
        S(),
        K("Post Transfers", "PostTransfers", "L"),
        K("Check PAPI Status", "PAPIAutoCheck", "L"),
        K("Initialize new Workflow Tasks", "InitNewWorkTasks", "L"),
        K("Rapid Onboarding Follow-up Emails", "OnboardFollowup", "L"),
        K("Merchant TouchPoint Emails", "MerchantTouchPoint", "L"),
        K("Review Restricted Users", "RestrictedUserCheck", "L"),
        // The jobs run at once, whatever their switches say: the "Tasks"
        // right, as everything else in this popup.
        P("Run once", Cond::Debug),
        I("Post transfers now", "POSTTRANSFERS", "L"),
        I("Check PAPI Status now", "PAPICHECKSTATUS", "L"),
        I("Initialize new Workflow Tasks now", "WORKTASKSCAN", "L"),
        I("Rapid Onboarding Follow-up Emails now", "RAPIDONBOARDFOLLOWUP", "L"),
        I("Merchant TouchPoint Emails now", "MERCHTOUCHPOINTHANDLER", "L"),
        I("Review Restricted Users now", "RESTRICTEDUSERCHECK", "L"),
        E(),
        S(),
        I("Load New Elavon Files", "ELAVONLOADAUTO", "L"),
        I("Download Elavon Inbox", "ELAVONDOWNLOAD", "L"),
        I("Load All New Downloaded Files", "ELAVONLOADCORE365", "L"),
        I("Manually Load Elavon File", "ELAVONMANUALLOAD", "L"),
        I("Post Single Core365 Entry", "ELAVONSINGLELINE", "L"),
        E(),

        P("Inventory"),
        I("Inventory Status Report", "INVSTATUSREP"),
        P("Deployment"),
        I("Sell to Merchant", "INVMENU(DEPLOY,SELL)", "I"),
        I("Rent to Merchant", "INVMENU(DEPLOY,RENT)", "I"),
        S(),
        I("Return from Merchant", "INVMENU(RETURN)", "I"),
        E(),
        P("Service Swap"),
        I("Send Out Swap Device", "INVMENU(SWAP,OUT)", "I"),
        I("Receive Returned Swap", "INVMENU(SWAP,IN)", "I"),
        S(),
        I("Cancel a Swap", "INVMENU(SWAP,CANCEL)", "I"),
        E(),
        P("RMA / Repair"),
        I("Send Out RMA", "INVMENU(RMA,OUT)", "I"),
        I("Receive RMA", "INVMENU(RMA,IN)", "I"),
        E(),
        I("Purchase", "INVMENU(PURCH)", "I"),
        I("Move Stock", "INVMENU(MOVE)", "I"),
        P("Destroy Device"),
        I("Scan Device", "INVMENU(DESTROY)", "I"),
        I("List In Stock Devices", "INVMENU(DESTROYLIST)", "I"),
        E(),
        P("Device List"),
        I("In Stock", "INVMENU(LIST,STOK)"),
        I("Out on RMA", "INVMENU(LIST,RDEP)"),
        I("Out on Swap", "INVMENU(LIST,SWAP)"),
        I("Deployed Owned", "INVMENU(LIST,DEPS)"),
        I("Deployed Rentals", "INVMENU(LIST,DEPR)"),
        I("De-activated", "INVMENU(LIST,DACT)"),
        I("Destroyed", "INVMENU(LIST,DEST)"),
        I("Exported", "INVMENU(LIST,EXPT)"),
        E(),
        I("Device History", "INVMENU(HISTORY,DEVICE)"),
        I("Location History", "INVMENU(HISTORY,LOCATION)"),
        P("Add/Remove Labels"),
        P("Device Types"),
        I("Add", "INVMENU(MAINT,ATYPES)", "I"),
        I("Remove", "INVMENU(MAINT,RTYPES)", "I"),
        E(),
        P("Repair Depots"),
        I("Add", "INVMENU(MAINT,ADEPOT)", "I"),
        I("Remove", "INVMENU(MAINT,RDEPOT)", "I"),
        E(),
        P("Stock Areas"),
        I("Add", "INVMENU(MAINT,ASTOCK)", "I"),
        I("Remove", "INVMENU(MAINT,RSTOCK)", "I"),
        E(),
        E(),
        S(),
        I("Add Existing Inventory", "INVMENU(EXIST)", "I"),
        E(),

        P("Batch Ops"),
        I("Batch Balance Request", "BATCHCLOSE(false)"),
        I("Batch Close", "BATCHCLOSE(true)", "Q"),
        S(),
        I("Pre-Auth Completion", "BATCHCOMPL", "T"),
        I("Credit Void", "BATCHVOID", "T"),
        I("Credit Return Funds", "BATCHRETURN", "T"),
        P("Bulk Void"),
        I("Void Transaction File", "BATCHVOIDFILE", "T"),
        E(),
        S(),
        I("Delete Single Transaction", "BODELETETRAN", "T"),
        I("Delete Batch of Transactions", "BODELETEBATCH", "T"),
        S(),
        I("Process Billing File", "PROCESSPAYFILE", "B"),
        E(),

        P("VIDadezir"),
        I("Terminal ID Maintenance", "GATEWAYLIST", "G"),
        I("Orphan Terminal ID Report", "GATEWAYORPHANS"),
        S(),
        I("Setting Templates", "GATEWAYTEMPLATES", "G"),
        I("Setting Placeholders", "GATEWAYPLACEHOLD", "G"),
        I("Transaction Handlers", "GATEWAYHANDEDIT(M)", "G"),
        I("WebService Handlers", "GATEWAYHANDEDIT(W)", "G"),
        S(),
        I("Response Triggers", "GATEWAYTRIGGERS", "G"),
        E(),

        P("Utilities"),
        I("Change Password", "USERCHANGEPASSWORD"),
        I("Check for Update", "UPDATECHECKHTTP(false)"),
        I("View Update Notes", "HELPSCREEN(ChangeLog)"),
        S(),
        I("Reconnect Database", "RESETSQL"),
        I("Switch Database Server", "SETTSWITCHSERVER"),
        S(),
        I("Check PAPI Requests", "PAPICHECKSTATUS"),
        I("Change Merchant ID", "MIGRATECHANGEMID", "V"),
        I("Import Merchant", "MIGRATEIMPORT", "V"),
        I("Import Inventory", "MIGRATEINVENTORY", "V"),
        S(Cond::Debug),
        I("Switch Database Server", "SETTSWITCHSERVER", "", Cond::Debug),
        I("Developer Tests", "TESTSRUN", kDevLetter, Cond::Debug),
        I("Code Utilities", "CODEUTILITIES", kDevLetter, Cond::Debug),
        I("Upload as Current Version", "UPDATEPOSTTOCDN", kDevLetter, Cond::Debug),
        I("Make Record Class from Table", "MAKEPRGFROMTABLE", kDevLetter, Cond::Debug),
        S(Cond::Debug),
        I("Execute Source File", "UTILRUNCODE", kDevLetter, Cond::Debug),
        E(),

        P("Exit"),
        I("Logout of Company", "MAINLOGOUT"),
        S(),
        I("Shrink to Notify Area", "MAINTONOTIFY"),
        S(),
        I("Close the Program", "MAINEXIT"),
        E(),
    };
    // The developer tools are for the developers named in the INI file, as
    // the user who logs in, not as the one remembered from the last login.
    for (auto& n : t)
      if (n.action == "TESTSRUN" || n.action == "CODEUTILITIES" || n.action == "MAKEPRGFROMTABLE" ||
          n.action == "UPDATEPOSTTOCDN" || n.action == "UTILRUNCODE")
        n.developer = true;
    return t;
  }();
  return tree;
}

// Action keys are compared upper-cased, so "permeditor(a)" and "PERMEDITOR(A)" are the same key in
// the registry, the built-ins and KnownKeys.
std::string Key(const std::string& action) {
  return UpperAscii(action);
}

// ---- State of the built menu ---------------------------------------------------------

struct MenuState {
  // The window is kept by name and looked up again on each use, so a window that no longer exists
  // gives nullptr instead of a dangling pointer.
  std::string window;  // name of the window the menu was built on
  // Captions of the popups currently open while building. PopupPath joins them.
  std::vector<std::string> path;
  // Every item added, in the order added, with its final unique name. MENURUN and the enable pass
  // read this list.
  std::vector<MenuItemInfo> items;
  std::vector<std::string> popups;
  // Compared upper-cased, so "Item" and "ITEM" count as the same name.
  std::set<std::string> names;  // upper-cased item names in use
};

// The one shared state of the built menu. MAINMENU replaces it whole, which drops every item of
// the previous build.
MenuState& St() {
  static MenuState s;
  return s;
}

// Operations installed by modules through MENUREGISTER. This lives outside MenuState, so
// registrations survive a rebuild of the menu.
std::map<std::string, std::function<void()>>& Registry() {
  static std::map<std::string, std::function<void()>> r;
  return r;
}

// Every upper-cased action of the tree. Actions added only through FLEXMENUITEM are not in it, so
// MENUREGISTER refuses them.
const std::set<std::string>& KnownKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> k;
    for (const auto& n : Tree())
      if (!n.action.empty()) k.insert(Key(n.action));
    return k;
  }();
  return keys;
}

// nullptr before the first MAINMENU, and when the window of the last build no longer exists.
kit::Window* MenuWindow() {
  return St().window.empty() ? nullptr : KitFindWindow(St().window);
}

// Reads the globals at call time, so the menu reflects LRUNTASKS and DEBUGMODE as they were when
// MAINMENU ran. A later change shows only after a rebuild.
bool CondHolds(Cond c) {
  switch (c) {
    case Cond::Always:
      return true;
    case Cond::NoTasksPopup:
      // Both task toggles would carry the name "TaskMenu"; the one of the
      // "Tasks" popup is the only one where that popup exists.
      return !LRUNTASKS && !DEBUGMODE;
    case Cond::TasksPopup:
      return LRUNTASKS || DEBUGMODE;
    case Cond::Debug:
      return DEBUGMODE;
  }
  // Reached only for a value outside the enum, which then counts as a failed condition.
  return false;
}

}  // namespace

// Compares the current user's trimmed, upper-cased ID with each comma-separated entry of INI
// Program/DeveloperUsers, each entry trimmed and upper-cased too. For the list " dev1, Dev2 " and
// user "dev2", the second entry becomes "DEV2" and matches.
bool MENUDEVELOPERUSER() {
  // No user is logged in, so nobody counts as a developer.
  if (!OCURUSER) return false;
  std::string me = UpperAscii(ALLTRIM(OCURUSER->UserID));
  // A blank ID would match an empty entry, such as the one produced by "a,,b" or an empty list.
  // Returning here means blank entries never grant access.
  if (me.empty()) return false;
  std::string list = SETTLOADINI("Program", "DeveloperUsers", Value("")).Text();
  size_t start = 0;
  // `<=` makes the last entry, which has no comma after it, get checked too. A trailing comma
  // yields one empty entry, which can no longer match.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (UpperAscii(ALLTRIM(list.substr(start, comma - start))) == me) return true;
    start = comma + 1;
  }
  return false;
}

namespace {

// Doubles each '&' so it shows as text instead of marking a mnemonic: "P&L" becomes "P&&L".
std::string Escape(const std::string& caption) {
  std::string r;
  for (char c : caption) {
    if (c == '&') r += '&';
    r += c;
  }
  return r;
}

// For example, inside "Sales Volume" under "Reports" this gives "Reports > Sales Volume". At the
// menu bar it gives "".
std::string PopupPath() {
  std::string r;
  for (const auto& p : St().path) r += (r.empty() ? "" : " > ") + p;
  return r;
}

// Appends "#2", "#3" and so on until the name is unused. "Process Billing File" in "Batch Ops" has
// the same action as the Billing item added before it, so it gets the name "PROCESSPAYFILE#2".
std::string UniqueName(const std::string& wanted) {
  std::string name = wanted;
  for (int n = 2; St().names.count(UpperAscii(name)); ++n) name = wanted + "#" + std::to_string(n);
  St().names.insert(UpperAscii(name));
  return name;
}

// An empty name falls back to the action. The click handler captures the name, not the record, so
// each click looks the item up again through MENURUN at that moment.
std::string AddItem(kit::Menu& menu, MenuItemInfo info) {
  info.name = UniqueName(info.name.empty() ? info.action : info.name);
  info.popup = PopupPath();
  std::string name = info.name;
  menu.Item(
      Escape(info.caption), [name] { MENURUN(name); }, name, info.check);
  St().items.push_back(std::move(info));
  return name;
}

// The returned pointer points into St().items. Any later AddItem or MAINMENU can invalidate it,
// which is why MENURUN copies the record.
const MenuItemInfo* FindItem(const std::string& item) {
  for (const auto& i : St().items)
    if (UpperAscii(i.name) == UpperAscii(item)) return &i;
  return nullptr;
}

// Asks the window itself, so an item whose condition failed, or one not on the built window,
// counts as absent.
bool HasItem(const std::string& item) {
  kit::Window* w = MenuWindow();
  return w && w->HasMenuItem(item);
}

// Does nothing when the item is absent, so the toggles can call it whichever task toggle was
// built.
void SetMark(const std::string& item, bool on) {
  if (HasItem(item)) MenuWindow()->SetMenuChecked(item, on);
}

// The item's mark, or `fallback` when the menu has no such item.
bool Mark(const std::string& item, bool fallback) {
  return HasItem(item) ? MenuWindow()->MenuChecked(item) : fallback;
}

// The toggles return through this after a failed INI write, leaving the mark and globals as they
// were.
void IniNotWritten() {
  OPERATOR().Message(MsgKind::Stop, "Settings", "Could not write the file " + SETTINIPATH());
}

// The letter of a setting-bound check item: one of the built menu (also
// those a module added with CHECKMENUITEM), else one of the tree.
std::optional<std::string> SettingLetter(const std::string& key) {
  // Built items are searched first, so the letter a module gave through CHECKMENUITEM takes
  // precedence. An empty letter means no right is needed. nullopt means the key is no check item
  // at all.
  for (const auto& i : St().items)
    if (!i.setting.empty() && STRSAMEC(i.setting, key)) return i.letter;
  for (const auto& n : Tree())
    if (n.kind == NodeKind::Setting && STRSAMEC(n.name, key)) return n.letter;
  return std::nullopt;
}

// ---- The shell's own operations -------------------------------------------------------

// Operations that exist in the shell itself. A false result means the
// operation is not there after all (a background job nobody registered).
using BuiltIn = std::function<bool()>;

// Wraps a void operation so that it reports true. Only the background jobs below can report false.
BuiltIn Void(std::function<void()> f) {
  return [f = std::move(f)] {
    f();
    return true;
  };
}

// Built once. Keys are upper-cased actions. The map also holds one entry per Setting node of the
// tree and the six background jobs. A registered operation for the same key takes precedence,
// because MENURUN consults Registry() first.
const std::map<std::string, BuiltIn>& BuiltIns() {
  static const std::map<std::string, BuiltIn> b = [] {
    std::map<std::string, BuiltIn> m;
    m[Key("PERMEDITOR(A)")] = Void([] { PERMEDITOR("A"); });
    m[Key("PERMEDITOR(D)")] = Void([] { PERMEDITOR("D"); });
    m[Key("PERMEDITOR(M)")] = Void([] { PERMEDITOR("M"); });
    m[Key("USERCHANGEPASSWORD")] = Void([] { USERCHANGEPASSWORD(); });
    m[Key("UPDATECHECKHTTP(false)")] = Void([] { UPDATECHECKHTTP(false); });
    m[Key("HELPSCREEN(ChangeLog)")] = Void([] { HELPSCREEN("ChangeLog"); });
    m[Key("RESETSQL")] = Void([] { RESETSQL(); });
    m[Key("SETTSWITCHSERVER")] = Void([] { SETTSWITCHSERVER(); });
    m[Key("SETTRPTPRN")] = Void([] { SETTRPTPRN(); });
    m[Key("SETTSTATEPRN")] = Void([] { SETTSTATEPRN(); });
    m[Key("GETJULIANDATE")] = Void([] { GETJULIANDATE(); });
    m[Key("HOLIDAYLIST")] = Void([] { HOLIDAYLIST(); });
    m[Key("HOLIDAYADD")] = Void([] { HOLIDAYADD(); });
    m[Key("MAINTASKSTOGGLE")] = Void([] { MAINTASKSTOGGLE(); });
    m[Key("MAINREMOTEMODE")] = Void([] { MAINREMOTEMODE(); });
    m[Key("MAINUSEPOSTED")] = Void([] { MAINUSEPOSTED(); });
    m[Key("MAINFUNDDAILYMENU")] = Void([] { MAINFUNDDAILYMENU(); });
    m[Key("MAINLOGOUT")] = Void([] { MAINLOGOUT(); });
    m[Key("MAINTONOTIFY")] = Void([] { MAINTONOTIFY(); });
    m[Key("MAINEXIT")] = Void([] { MAINEXIT(); });
    for (const auto& n : Tree())
      if (n.kind == NodeKind::Setting) {
        std::string key = n.name;
        m[Key(n.action)] = Void([key] { HITCHECKMENU(key); });
      }
    // The background jobs run through the dispatcher's registry.
    for (const char* job :
         {"POSTTRANSFERS", "PAPICHECKSTATUS", "WORKTASKSCAN", "RAPIDONBOARDFOLLOWUP",
          "MERCHTOUCHPOINTHANDLER", "RESTRICTEDUSERCHECK"}) {
      std::string name = job;
      // Returns BTRUNJOB's result. False, meaning no job by that name is registered, makes MENURUN
      // fall through to the "not available" message.
      m[Key(name)] = [name] { return BTRUNJOB(name); };
    }
    return m;
  }();
  return b;
}

}  // namespace

// ---- Building ----------------------------------------------------------------------------

std::string FLEXMENUITEM(kit::Menu& menu, const std::string& caption, const std::string& action,
                         const std::string& name, const std::string& letter) {
  // Lets modules add items to a menu they build themselves. The item gets the same unique naming
  // and click dispatch as items from the tree, and its `developer` flag is never set here.
  MenuItemInfo info;
  info.name = name;
  info.caption = caption;
  info.action = action;
  info.letter = letter;
  return AddItem(menu, std::move(info));
}

std::string CHECKMENUITEM(kit::Menu& menu, const std::string& caption, const std::string& key,
                          const std::string& letter) {
  // The name is the setting key, so HITCHECKMENU's SetMark(key, ...) finds the item as long as no
  // earlier item already took that name.
  MenuItemInfo info;
  info.name = key;
  info.caption = caption;
  info.action = "HITCHECKMENU(" + key + ")";
  info.letter = letter;
  info.check = true;
  info.setting = key;
  return AddItem(menu, std::move(info));
}

// Starts from an empty state, so a second call rebuilds the whole menu and forgets the items of
// the first. The registry is kept. The top of `stack` is the menu that receives the current node.
void MAINMENU(kit::Window& main) {
  St() = MenuState();
  St().window = main.Name();
  HELPINSTALL();

  const auto& tree = Tree();
  std::vector<kit::Menu> stack{main.MenuBar()};
  for (size_t i = 0; i < tree.size(); ++i) {
    const Node& n = tree[i];
    kit::Menu& menu = stack.back();
    switch (n.kind) {
      case NodeKind::Popup:
        // Skips the popup and everything nested in it. For "Tasks", depth goes from 1 to 2 at "Run
        // once", back to 1 at its End, and to 0 at the Tasks End. `i` is left on that End, and the
        // for loop's ++i steps past it. Conditions inside the skipped popup are never evaluated.
        if (!CondHolds(n.cond)) {
          // Skip the popup with everything in it.
          for (int depth = 1; depth > 0 && i + 1 < tree.size();) {
            ++i;
            if (tree[i].kind == NodeKind::Popup) ++depth;
            if (tree[i].kind == NodeKind::End) --depth;
          }
          break;
        }
        // Pushing the caption onto `path` gives every item inside the popup this popup in its
        // recorded path.
        stack.push_back(menu.Popup(Escape(n.caption)));
        St().path.push_back(n.caption);
        St().popups.push_back(PopupPath());
        break;
      // Assumes the tree is balanced. An extra End would pop the menu bar itself.
      case NodeKind::End:
        stack.pop_back();
        St().path.pop_back();
        break;
      case NodeKind::Separator:
        // Debug separators appear only in developer mode, around the developer tools.
        if (CondHolds(n.cond)) menu.Separator();
        break;
      case NodeKind::Item:
      case NodeKind::Mark:
        // Mark nodes become check items here. This is the only place the developer flag is carried
        // into a built item.
        if (CondHolds(n.cond)) {
          MenuItemInfo info;
          info.name = n.name;
          info.caption = n.caption;
          info.action = n.action;
          info.letter = n.letter;
          info.check = n.kind == NodeKind::Mark;
          info.developer = n.developer;
          AddItem(menu, std::move(info));
        }
        break;
      case NodeKind::Setting:
        // Goes through CHECKMENUITEM, so the item's name and setting are both the key.
        if (CondHolds(n.cond)) CHECKMENUITEM(menu, n.caption, n.name, n.letter);
        break;
    }
  }
}

// The task mark also requires the "L" right, so it shows off for a user without that right even
// when the INI value is on. Absent items are ignored by SetMark.
void MENUSETSTARTMARKS() {
  SetMark(MENUTASKITEM,
          SETTLOADINI("Program", "RunTasks", Value(false)).Logical() && CHECKPERMISSION("L"));
  SetMark(MENUFUNDINGITEM, SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical());
  SetMark(MENUREMOTEITEM, SETTLOADINI("Program", "RemoteMode", Value(false)).Logical());
  SetMark(MENUUSEPOSTEDITEM, SETTLOAD("Bill Use Posted", Value(false)).Logical());
}

// Must follow login, because it depends on OCURUSER and the user's rights. Only items with a
// letter or the developer flag change their enabled state; all others are left as they are. The
// developer tools carry kDevLetter, so they need both that right and membership of the developer
// list.
void MENUAPPLYUSER() {
  kit::Window* w = MenuWindow();
  if (!w) return;
  bool developer = MENUDEVELOPERUSER();
  for (const auto& item : St().items) {
    if (!w->HasMenuItem(item.name)) continue;
    if (!item.letter.empty())
      w->SetMenuEnabled(item.name, CHECKPERMISSION(item.letter) && (!item.developer || developer));
    else if (item.developer)
      w->SetMenuEnabled(item.name, developer);
    if (!item.setting.empty())
      w->SetMenuChecked(item.name, SETTLOAD(item.setting, Value(false)).Logical());
  }
  MENUSETSTARTMARKS();
}

// ---- Toggles -----------------------------------------------------------------------------

void HITCHECKMENU(const std::string& key) {
  // Does nothing for a key that is no check item, and nothing without the item's right. It then
  // stores the negation of the current company setting, which defaults to false.
  auto letter = SettingLetter(key);
  if (!letter) return;  // not a check item of the menu
  if (!letter->empty() && !CHECKPERMISSION(*letter, true)) return;
  bool on = !SETTLOAD(key, Value(false)).Logical();
  // The mark shows what is stored: a save that failed (and said so) leaves it.
  if (SETTSAVE(key, Value(on))) SetMark(key, on);
}

// The current state is read from the mark when the toggle is built, otherwise from the INI value.
// Only turning on asks for confirmation. The saved value is not copied into LRUNTASKS, so the
// "Tasks" popup changes only after the next start.
void MAINTASKSTOGGLE() {
  if (!CHECKPERMISSION("L", true)) return;
  bool on = !Mark(MENUTASKITEM, SETTLOADINI("Program", "RunTasks", Value(false)).Logical());
  if (on && !OPERATOR().OkCancel("Turn on task processing?",
                                 "This computer will start downloading all transaction files "
                                 "from acquires as well as running all background tasks fo "
                                 "this company"))
    return;
  // LRUNTASKS keeps its value until the next start.
  if (!SETTSAVEINI("Program", "RunTasks", Value(on))) return IniNotWritten();
  SetMark(MENUTASKITEM, on);
}

// Needs no right. The global changes only after the INI write succeeded, so the global, the file
// and the mark stay in step.
void MAINREMOTEMODE() {
  bool on = !LREMOTEMODE;
  if (!SETTSAVEINI("Program", "RemoteMode", Value(on))) return IniNotWritten();
  LREMOTEMODE = on;
  SetMark(MENUREMOTEITEM, on);
}

// Needs the "X" right. A refused save leaves the mark as it was.
void MAINUSEPOSTED() {
  if (!CHECKPERMISSION("X", true)) return;
  bool on = !Mark(MENUUSEPOSTEDITEM, SETTLOAD("Bill Use Posted", Value(false)).Logical());
  if (SETTSAVE("Bill Use Posted", Value(on))) SetMark(MENUUSEPOSTEDITEM, on);
}

// Needs the "X" right. The state lives in INI Program/AutoDailyFunding and is written before the
// mark moves.
void MAINFUNDDAILYMENU() {
  if (!CHECKPERMISSION("X", true)) return;
  bool on =
      !Mark(MENUFUNDINGITEM, SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical());
  if (!SETTSAVEINI("Program", "AutoDailyFunding", Value(on))) return IniNotWritten();
  SetMark(MENUFUNDINGITEM, on);
}

// ---- The registry ------------------------------------------------------------------------

bool MENUREGISTER(const std::string& action, std::function<void()> operation) {
  // Returns false for an action that is not in the tree. A new operation replaces an earlier one,
  // and an empty function removes the registration, so MENURUN falls back to a built-in if there
  // is one.
  std::string k = Key(action);
  if (!KnownKeys().count(k)) return false;
  if (operation)
    Registry()[k] = std::move(operation);
  else
    Registry().erase(k);
  return true;
}

// Also true for the built-in jobs, even when BTRUNJOB would then report that the job is absent.
bool MENUISREGISTERED(const std::string& action) {
  std::string k = Key(action);
  return Registry().count(k) || BuiltIns().count(k);
}

// In tree order, keeping the first spelling of each key. PROCESSPAYFILE, for example, appears only
// once.
std::vector<std::string> MENUACTIONKEYS() {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (const auto& n : Tree())
    if (!n.action.empty() && seen.insert(Key(n.action)).second) keys.push_back(n.action);
  return keys;
}

std::string MENUNOTAVAILABLETEXT(const std::string& caption) {
  return "\"" + caption + "\" is not available in this version yet.";
}

// Runs a click: item lookup, the item's right, the developer list, then a registered operation, a
// built-in, a setting toggle, and finally the "not available" message. It returns true only when
// something ran.
bool MENURUN(const std::string& item) {
  const MenuItemInfo* found = FindItem(item);
  if (!found) return false;
  // A copy, because the handler may rebuild the menu and so invalidate the pointer.
  MenuItemInfo info = *found;  // the handler may rebuild the menu
  if (!info.letter.empty() && !CHECKPERMISSION(info.letter, true)) return false;
  if (info.developer && !MENUDEVELOPERUSER()) {
    OPERATOR().Message(
        MsgKind::Stop, "User Access Control",
        "Only the developers named in this computer's settings may use \"" + info.caption + "\".");
    return false;
  }
  std::string k = Key(info.action);
  // The operation is copied out of the map before it runs, so registering inside it cannot destroy
  // the function while it executes.
  if (auto it = Registry().find(k); it != Registry().end()) {
    auto operation = it->second;  // a copy: the operation may register others
    operation();
    return true;
  }
  // A built-in that returns false, which only a missing background job does, falls through to the
  // next step.
  if (auto it = BuiltIns().find(k); it != BuiltIns().end() && it->second()) return true;
  // Covers check items a module added through CHECKMENUITEM when its key has no Setting node in
  // the tree.
  if (!info.setting.empty()) {
    HITCHECKMENU(info.setting);
    return true;
  }
  OPERATOR().Message(MsgKind::Info, info.caption, MENUNOTAVAILABLETEXT(info.caption));
  return false;
}

// Returns a copy, so a later rebuild does not change what the caller holds.
std::vector<MenuItemInfo> MENUITEMS() {
  return St().items;
}

std::vector<std::string> MENUPOPUPS() {
  return St().popups;
}
