/*
 * Runs the daily and hourly file loads and edits the settings that steer them. The background job
 * LOADOPCHECKAUTO starts the hourly import once more than an hour has passed since the stored last
 * run, and the daily load once today's set time has passed and the day is not yet marked done. The
 * daily load counts itself busy on this workstation and takes a server lock, so a second start
 * here or on another workstation returns at once. Other modules install the posting,
 * pending-funding and hourly-import steps through the setters, and each step runs only if one is
 * installed. The options window loads the settings into a LoadOptionsData working copy, edits its
 * lists through Add and Remove buttons, and writes it back through LOADOPSAVE on Done.
 */
#include "acquirers/LoadOptions.h"

#include <algorithm>
#include <cctype>

#include "acquirers/ElavonLoad.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/BackgroundTasks.h"
#include "shell/MailProc.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "ui/Kit.h"
#include "shell/SettingsKnown.h"

namespace {

// Used when the stored time is missing or does not parse.
constexpr const char* kDefaultTime = "05:00";
constexpr const char* kWindow = "LoadOptions";
constexpr const char* kTitle = "Daily File Load Options";

// Function-local statics hold the installed steps; each stays empty until its setter runs, and
// every caller checks it before calling.
std::function<void()>& Poster() {
  static std::function<void()> f;
  return f;
}
std::function<void(bool)>& PendingLoader() {
  static std::function<void(bool)> f;
  return f;
}
std::function<void()>& HourlyImport() {
  static std::function<void()> f;
  return f;
}
// Counts live LoadOpBusyScope objects on this workstation; above zero means a load is running
// here.
int& BusyDepth() {
  static int depth = 0;
  return depth;
}

std::string Today8() {
  return PROGRAMCLOCK().Now().date.Text8();
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "é" counts as 1 rather
// than 2.
size_t CharLen(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Anything that is not an array reads as an empty list, so a missing or mis-shaped setting gives
// an empty list.
Array ArrayOf(const Value& v) {
  return v.IsArray() ? *v.ArrayPtr() : Array{};
}

std::vector<std::string> TextsOf(const Value& v) {
  std::vector<std::string> out;
  for (const Value& e : ArrayOf(v)) out.push_back(e.Text());
  return out;
}

Array ValuesOf(const std::vector<std::string>& texts) {
  Array out;
  for (const auto& t : texts) out.push_back(Value(t));
  return out;
}

// "HH:MM" of minutes after midnight.
std::string TimeText(int minutes) {
  // 545 minutes gives hours 9 and minutes 5, shown as "09:05".
  return STZ(Decimal(minutes / 60), 2) + ":" + STZ(Decimal(minutes % 60), 2);
}

// The daily load is due: not yet run today and past today's time.
bool DailyDue() {
  // Only the first 8 characters of the stored day are compared; for fixed-width digit text, text
  // order is date order.
  const std::string today = Today8();
  std::string last = ALLTRIM(SETTLOAD("LastAutoDaily", Value("20140101")).Text());
  if (last.substr(0, 8) >= today) return false;
  // A stored time that does not parse falls back to kDefaultTime; "05:00" parses to 300, so the
  // fallback always has a value.
  int minutes = LOADOPPARSETIME(SETTLOAD("AutoDailyFileTime", Value(kDefaultTime)).Text())
                    .value_or(*LOADOPPARSETIME(kDefaultTime));
  // Today's text plus hours, minutes and "00" seconds, e.g. 300 minutes appends "050000", compared
  // with DTNOW().
  std::string moment = today + STZ(Decimal(minutes / 60), 2) + STZ(Decimal(minutes % 60), 2) + "00";
  return DTNOW() > moment;
}

// A length-checked prompt: repeats (keeping what was typed) until the answer
// has `length` characters; nullopt for an empty answer or a cancel.
std::optional<std::string> AskLength(const std::string& caption, const std::string& prompt,
                                     size_t length, const std::string& wrong,
                                     std::string typed = "") {
  for (;;) {
    std::optional<std::string> in = OPERATOR().Input(caption, prompt, typed);
    // A cancel ends the prompt, and so does a blank answer; a wrong length shows `wrong` and asks
    // again with the typed text filled in.
    if (!in) return std::nullopt;
    typed = ALLTRIM(*in);
    if (typed.empty()) return std::nullopt;
    if (CharLen(typed) == length) return typed;
    OPERATOR().Message(MsgKind::Exclamation, caption, wrong);
  }
}

// Active means a merchant row with this id and status 'A' exists.
bool IsActiveMerchant(const std::string& merchId) {
  return !SQLGETVALUE("SELECT 1 FROM merchant WHERE MerchID=%1 AND Status='A'", Value(), merchId)
              .IsNil();
}

}  // namespace

// ---- Registered steps ------------------------------------------------------------------

void LOADSETPOSTER(std::function<void()> poster) {
  // Each setter replaces the earlier step; an empty function leaves the step uninstalled.
  Poster() = std::move(poster);
}
void LOADSETPENDINGLOADER(std::function<void(bool manual)> loader) {
  PendingLoader() = std::move(loader);
}
void LOADSETHOURLYIMPORT(std::function<void()> import) {
  HourlyImport() = std::move(import);
}

// Without a poster the skip is logged and false tells the caller nothing was posted.
bool LOADRUNPOSTER() {
  if (!Poster()) {
    ACTIVITYLOGPOST("Daily files were not posted: no posting is installed", "FILE");
    return false;
  }
  auto post = Poster();  // the poster may register itself again
  post();
  return true;
}

bool LOADOPBUSY() {
  return BusyDepth() > 0;
}
// Paired with the destructor, so the count drops on every way out of the scope that holds it,
// early returns included.
LoadOpBusyScope::LoadOpBusyScope() {
  ++BusyDepth();
}
LoadOpBusyScope::~LoadOpBusyScope() {
  --BusyDepth();
}

void LOADOPINSTALL() {
  BTREGISTERJOB("LOADOPCHECKAUTO", [] { LOADOPCHECKAUTO(); });
  MENUREGISTER("LOADOPAUTODAILY(true)", [] { LOADOPAUTODAILY(true); });
  MENUREGISTER("LOADOPTIONS", [] { LOADOPTIONS(); });
  MENUREGISTER("ELAVONLOADAUTO", [] { ELAVONLOADAUTO(); });
  MENUREGISTER("ELAVONDOWNLOAD", [] { ELAVONDOWNLOADMENU(); });
}

// ---- The scheduler -----------------------------------------------------------------------

std::optional<int> LOADOPPARSETIME(const std::string& text) {
  // Accepts H:MM or HH:MM with exactly two minute digits: "5:30" gives 330, "05:7" and "24:00"
  // give nullopt.
  std::string t = ALLTRIM(text);
  size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() != colon + 3)
    return std::nullopt;
  std::string h = t.substr(0, colon), m = t.substr(colon + 1);
  if (!ISALLDIGITS(h) || !ISALLDIGITS(m)) return std::nullopt;
  int hours = std::stoi(h), minutes = std::stoi(m);
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

// One lock name, shared by every workstation on the database, guards the daily load.
std::string LOADOPLOCKNAME() {
  return DBLOCKNAME("dailyload");
}

// Needs the "L" letter and does nothing while a load runs here. The hour check is strict: exactly
// 3600 seconds since the last run does not start the import.
void LOADOPCHECKAUTO() {
  if (!CHECKPERMISSION("L")) return;
  if (LOADOPBUSY()) return;
  const std::string last = SETTLOAD("LastAutoHourly", Value("20160101000001")).Text();
  if (DTDIFFS(last, DTNOW()) / Decimal(3600) > Decimal(1)) LOADOPAUTOHOURLY();
  if (DailyDue()) LOADOPAUTODAILY(false);
}

// The time is stored even when no import is installed, so the next check waits another hour.
void LOADOPAUTOHOURLY() {
  if (HourlyImport()) {
    auto import = HourlyImport();
    import();
  }
  SETTSAVE("LastAutoHourly", Value(DTNOW()));
}

bool LOADOPAUTODAILY(bool manual) {
  // The busy check comes before the lock; a manual run is told why it stopped, a scheduled one
  // returns silently.
  if (LOADOPBUSY()) {
    if (manual)
      OPERATOR().Message(MsgKind::Exclamation, kTitle,
                         "The daily file load is already running on this workstation");
    return false;
  }
  // Counted busy before the lock is tried, so a LOADOPCHECKAUTO on this workstation returns while
  // the load runs.
  LoadOpBusyScope busy;
  // One workstation at a time; the day is checked again under the lock, on
  // the stored value, since another workstation may have run it meanwhile.
  ServerNamedLock lock(LOADOPLOCKNAME(), 0);
  if (!lock.Held()) {
    if (manual)
      OPERATOR().Message(MsgKind::Exclamation, kTitle,
                         "The daily file load is running on another workstation");
    return false;
  }
  const std::string today = Today8();
  // Manual runs skip the day check and may run again the same day; scheduled runs stop if the
  // stored day is already today.
  if (!manual &&
      ALLTRIM(SETTLOAD("LastAutoDaily", Value("20140101"), true).Text()).substr(0, 8) >= today)
    return false;

  ACTIVITYLOGPOST("Start loading Daily Files", "FILE");
  CACHECLEAR();
  // The pending-funding step runs only when the program INI enables it.
  if (SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical()) {
    OPERATOR().Status("Daily File Load: pending funding rows");
    if (PendingLoader()) {
      auto load = PendingLoader();
      load(manual);
    } else {
      ACTIVITYLOGPOST("Pending funding rows were not loaded: no loader is installed", "FILE");
    }
  }
  if (SETTLOAD("Elavon Auto Load", Value(false)).Logical()) {
    OPERATOR().Status("Daily File Load: Elavon files");
    ELAVONLOADRUN();
  }
  ACTIVITYLOGPOST("Daily Files loaded", "FILE");
  // The day counts as done whatever the loads met.
  SETTSAVE("LastAutoDaily", Value(today));
  // Held refunds are skipped when the database name, trimmed and upper-cased, is "TESTHOST".
  if (Upper(ALLTRIM(CDATABASE)) != "TESTHOST") {
    OPERATOR().Status("Daily File Load: held refunds");
    LOADOPHELDREFUNDS();
  }
  // Clears the status line set by the steps above.
  OPERATOR().Status("");
  return true;
}

bool LOADOPHELDREFUNDS() {
  // One group per reporting merchant, terminal and Oper, limited to Oper '503' and the listed
  // TranType codes. Returns false when no group is found.
  Array groups = SQLGETLIST(
      "SELECT i.ReportingMerchID, c.TerminalID, c.Oper, COUNT(*), SUM(c.Amount), "
      "MIN(c.`DateTime`) FROM `gateway`.`TermCap` c JOIN `gateway`.`TermInfo` i "
      "ON i.TerminalID=c.TerminalID WHERE i.ReportingDb=%1 AND c.Oper='503' "
      "AND c.TranType IN ('C1','C3','C5','C7') "
      "GROUP BY i.ReportingMerchID, c.TerminalID, c.Oper ORDER BY c.TerminalID",
      CDATABASE);
  if (groups.empty()) return false;
  std::string list;
  for (const Value& g : groups) {
    const Array& a = *g.ArrayPtr();
    // Rows shorter than the six selected columns are skipped.
    if (a.size() < 6) continue;
    // Builds lines such as "M1 T1 batch 503: 2 refunds, 15.00, since X".
    list += a[0].Text() + " " + a[1].Text() + " batch " + a[2].Text() + ": " +
            a[3].Number().ToString() + " refunds, " + a[4].Number().ToFixed(2) + ", since " +
            a[5].Text() + "\r\n";
  }
  const std::string to = ALLTRIM(SETTLOAD("Held Refunds Email", Value("")).Text());
  if (to.empty()) {
    // Without an address the warning stays visible in the activity log.
    ACTIVITYLOGPOST("Manual Refunds are Being Held (no \"Held Refunds Email\" is set in " +
                        SETTWINDOW("Held Refunds Email") + ")",
                    "FILE", list);
    return true;
  }
  // The mail carries only a fixed text; the group list is written only to the log when no address
  // is set.
  MAILSEND(to, "Manual Refunds are Being Held", "Check the reporting website");
  return true;
}

// ---- The window's logic ------------------------------------------------------------------

LoadOptionsData LOADOPREAD() {
  // Each value falls back to the shown default when its setting is missing; list settings read as
  // empty when not stored as arrays.
  LoadOptionsData d;
  d.fileDir = CFILEDIR;
  d.autoTime = SETTLOAD("AutoDailyFileTime", Value(kDefaultTime)).Text();
  d.postTransfers = SETTLOAD("Post Gateway Transfers", Value(false)).Logical();
  d.openBatch = SETTLOAD("Check Open Batch Daily", Value(false)).Logical();
  d.elavonAuto = SETTLOAD("Elavon Auto Load", Value(false)).Logical();
  d.elavonInbox = SETTLOAD("Elavon Load Inbox", Value(false)).Logical();
  d.entities = ArrayOf(SETTLOAD("Elavon Entity List", Value(Array{})));
  d.masterMids = ArrayOf(SETTLOAD("Elavon Master MIDs", Value(Array{})));
  d.everlinkMfc = SETTLOAD("Everlink Assume MFC", Value(true)).Logical();
  d.everlinkFee = SETTLOAD("Everlink ISO Fee", Value(Decimal::FromText("0.09"))).Number();
  d.everlinkTids = TextsOf(SETTLOAD("Everlink TID List", Value(Array{})));
  d.everlinkAuto = SETTLOAD("Everlink Auto Load", Value(false)).Logical();
  d.ctFee = SETTLOAD("CTPay ISO Fee", Value(Decimal::FromText("0.09"))).Number();
  d.ctMids = TextsOf(SETTLOAD("CTPay MultiMerchMID List", Value(Array{})));
  d.ctCatchAll = SETTLOAD("CTPay CatchAll Merch", Value("not set")).Text();
  d.ctAuto = SETTLOAD("CTPay Auto Load", Value(false)).Logical();
  return d;
}

bool LOADOPSAVE(const LoadOptionsData& d) {
  // The letter guards the storing itself, not only the menu item that
  // opens the window.
  if (!CHECKPERMISSION("L", true)) return false;
  // The time is read as HH:MM; any other text would make the daily moment
  // something the operator did not mean.
  std::optional<int> minutes = LOADOPPARSETIME(d.autoTime);
  if (!minutes) {
    OPERATOR().Message(MsgKind::Exclamation, kTitle,
                       "The Daily AutoLoad Time must be HH:MM (00:00 to 23:59)");
    return false;
  }
  // The settings up to "CTPay Auto Load" are stored before the catch-all check, so a refusal there
  // leaves them stored while the MID list, the catch-all and the Everlink settings keep their old
  // values.
  CFILEDIR = d.fileDir;
  SETTSAVEINI("Program", "FileDir", Value(d.fileDir));
  // Stored in normalised form: "5:30" is saved as "05:30".
  SETTSAVE("AutoDailyFileTime", Value(TimeText(*minutes)));
  SETTSAVE("Check Open Batch Daily", Value(d.openBatch));
  SETTSAVE("Post Gateway Transfers", Value(d.postTransfers));
  SETTSAVE("Elavon Auto Load", Value(d.elavonAuto));
  SETTSAVE("Elavon Load Inbox", Value(d.elavonInbox));
  SETTSAVE("Elavon Entity List", Value(d.entities));
  SETTSAVE("Elavon Master MIDs", Value(d.masterMids));
  SETTSAVE("CTPay ISO Fee", Value(d.ctFee));
  SETTSAVE("CTPay Auto Load", Value(d.ctAuto));

  // Trimmed and upper-cased; the "not set" default of LOADOPREAD becomes "NOT SET" and is never
  // stored.
  const std::string catchAll = Upper(ALLTRIM(d.ctCatchAll));
  // An empty MID list needs no catch-all merchant.
  if (!d.ctMids.empty() && !IsActiveMerchant(catchAll)) {
    OPERATOR().Message(MsgKind::Stop, "CT-Payment Setup Error",
                       "Cannot have Multi-Merch MID without an active merchant as a catch-all");
    return false;
  }
  std::vector<std::string> mids = d.ctMids;
  // Sorted before storing, so the stored list order does not depend on the order the MIDs were
  // added in.
  std::sort(mids.begin(), mids.end());
  SETTSAVE("CTPay MultiMerchMID List", Value(ValuesOf(mids)));
  if (catchAll != "NOT SET") SETTSAVE("CTPay CatchAll Merch", Value(catchAll));

  SETTSAVE("Everlink ISO Fee", Value(d.everlinkFee));
  SETTSAVE("Everlink Assume MFC", Value(d.everlinkMfc));
  SETTSAVE("Everlink TID List", Value(ValuesOf(d.everlinkTids)));
  SETTSAVE("Everlink Auto Load", Value(d.everlinkAuto));
  return true;
}

// An entity is stored as [number, payFac, shared, description]; the line shows the number and the
// two flags, e.g. "123456 PAYFAC". An empty entry gives an empty line.
std::string LOADOPENTITYLINE(const Value& entity) {
  Array a = ArrayOf(entity);
  if (a.empty()) return "";
  std::string line = a[0].Text();
  if (a.size() > 1 && a[1].Logical()) line += " PAYFAC";
  if (a.size() > 2 && a[2].Logical()) line += " SHARED";
  return line;
}

// A master entry is [MID, catch-all MerchID], shown as "MID - MerchID"; fewer than two items give
// an empty line.
std::string LOADOPMASTERLINE(const Value& master) {
  Array a = ArrayOf(master);
  if (a.size() < 2) return "";
  return a[0].Text() + " - " + a[1].Text();
}

// Returns nullopt when the number prompt or the description prompt is cancelled; otherwise the
// entity in the stored shape read by LOADOPENTITYLINE.
std::optional<Value> LOADOPADDENTITY() {
  const std::string caption = "Add Elavon Entity";
  std::optional<std::string> number =
      AskLength(caption, "Enter the Entity (6 digits)", 6, "The Entity Number must be 6 digits");
  if (!number) return std::nullopt;
  std::optional<std::string> descrip = OPERATOR().Input(caption, "Description for this Entity", "");
  if (!descrip) return std::nullopt;
  bool payFac = OPERATOR().YesNo(
      caption, "Is Entity " + *number + " a PayFac\r\nand requires all merchants to be funded ?",
      false);
  // A payment facilitator funds every merchant, so it is never shared.
  bool shared =
      !payFac && OPERATOR().YesNo(caption,
                                  "Is Entity " + *number +
                                      " shared meaning\r\nMID's not recognized should be skipped ?",
                                  false);
  return Value(Array{Value(*number), Value(payFac), Value(shared), Value(ALLTRIM(*descrip))});
}

// Leaving the merchant list without a pick asks for the MID again with the last one filled in;
// only a cancelled MID prompt ends the loop.
std::optional<Value> LOADOPADDMASTERMID() {
  const std::string caption = "Add Elavon Master MID";
  std::string typed;
  for (;;) {
    std::optional<std::string> mid = AskLength(caption, "Enter the Elavon MID (10 digits)", 10,
                                               "The Elavon MID must be 10 digits", typed);
    if (!mid) return std::nullopt;
    typed = *mid;
    Array rows = SQLGETLIST(
        "SELECT MerchID, Name FROM merchant WHERE Status IN ('A','C') AND VisaMerch=%1 "
        "ORDER BY Name",
        *mid);
    SelectRequest pick;
    pick.title = "Select Catch-All Merchant";
    std::vector<std::string> ids;
    for (const Value& row : rows) {
      const Array& a = *row.ArrayPtr();
      // Trimmed ids are kept in list order, so the 1-based choice indexes them directly.
      ids.push_back(ALLTRIM(a[0].Text()));
      pick.items.push_back(ids.back() + " - " + ALLTRIM(a[1].Text()));
    }
    SelectResult chosen = OPERATOR().Select(pick);
    if (chosen.choice > 0 && chosen.choice <= static_cast<int>(ids.size()))
      return Value(Array{Value(*mid), Value(ids[static_cast<size_t>(chosen.choice - 1)])});
  }
}

std::optional<std::string> LOADOPADDTID() {
  return AskLength("Everlink TID List", "Enter the Terminal ID (8 digits)", 8,
                   "The Terminal ID must be 8 digits");
}

std::optional<std::string> LOADOPADDCTMID() {
  // The prompt starts filled with "100101", and the operator completes it to 14 characters.
  return AskLength("MultiMerch MID List", "Enter the MID (14 digits)", 14,
                   "The MID must be 14 digits", "100101");
}

bool LOADOPCONFIRMREMOVE(const std::string& prefix, const std::string& line) {
  return OPERATOR().YesNo(kTitle, prefix + line, true);
}

// ---- The window ----------------------------------------------------------------------------

namespace {

// The controls above the tabs, the tabs and the Done button.
void AddGeneralControls(kit::Window& w) {
  w.AddLabel("l_FileDir", "Data Folder", {12, 10, 90, 22});
  w.AddTextBox("t_FileDir", {10, 100, 360, 24}, {.readOnly = true});
  w.AddButton("b_FileDir", "..", {10, 464, 30, 24});
  w.AddLabel("l_AutoTime", "Daily AutoLoad Time", {44, 10, 130, 22});
  w.AddTextBox("t_AutoTime", {42, 140, 60, 24}, {.maxLength = 5});
  w.AddCheckBox("ch_PostTransfers", "Post Transfers from Gateway", {42, 220, 260, 22});
  w.AddCheckBox("ch_OpenBatch", "Include Open Batch Notification", {66, 220, 260, 22});
  // Pages 1 to 3 are filled by the three page functions that follow, which set the page before
  // adding controls.
  w.AddTab("tab_1", {94, 10, 490, 220}, {"Elavon", "Everlink", "CT Payments"});
}

void AddElavonPage(kit::Window& w) {
  w.SetPage("tab_1", 1);
  w.AddCheckBox("ch_ElavonAuto", "Include in Daily Auto-Load", {6, 6, 220, 22});
  w.AddCheckBox("ch_ElavonInbox", "Download from FTP Inbox", {6, 240, 220, 22});
  w.AddLabel("l_Master", "Master MID - Catch All MerchID", {32, 6, 220, 20});
  w.AddListBox("lb_Master", {52, 6, 220, 110});
  w.AddButton("b_MasterAdd", "Add", {166, 6, 70, 24});
  w.AddButton("b_MasterRemove", "Remove", {166, 82, 70, 24});
  w.AddLabel("l_Entity", "Load these Entities", {32, 240, 220, 20});
  w.AddListBox("lb_Entity", {52, 240, 220, 110});
  w.AddButton("b_EntityAdd", "Add", {166, 240, 70, 24});
  w.AddButton("b_EntityRemove", "Remove", {166, 316, 70, 24});
}

void AddEverlinkPage(kit::Window& w) {
  w.SetPage("tab_1", 2);
  w.AddCheckBox("ch_EvMFC", "Assume terminals are MFC", {6, 6, 220, 22})
      .SetToolTip("If checked will only generate 9PM settlement records for listed(non-MFC) TIDs");
  w.AddLabel("l_EvFee", "Transaction ISO Fee", {34, 6, 130, 22});
  w.AddTextBox("t_EvFee", {32, 140, 80, 24}, {.mask = "9.9999"});
  w.AddLabel("l_EvTids", "Non-MFC Terminals", {62, 6, 220, 20});
  w.AddListBox("lb_EvTids", {82, 6, 220, 90});
  w.AddButton("b_EvAdd", "Add", {176, 6, 70, 24});
  w.AddButton("b_EvRemove", "Remove", {176, 82, 70, 24});
  w.AddCheckBox("ch_EvAuto", "Include in Daily AutoLoad", {6, 240, 220, 22});
}

void AddCtPaymentsPage(kit::Window& w) {
  w.SetPage("tab_1", 3);
  w.AddLabel("l_CTFee", "Transaction ISO Fee", {8, 6, 130, 22});
  w.AddTextBox("t_CTFee", {6, 140, 80, 24}, {.mask = "9.9999"});
  w.AddLabel("l_CTMids", "Multi-Merch MID", {36, 6, 220, 20});
  w.AddListBox("lb_CTMids", {56, 6, 220, 110})
      .SetToolTip("CT Multi-Merchant MID does second lookup by TID to find merchant");
  w.AddButton("b_CTAdd", "Add", {170, 6, 70, 24});
  w.AddButton("b_CTRemove", "Remove", {170, 82, 70, 24});
  w.AddLabel("l_CTCatch", "Catch-All Merch", {8, 240, 110, 22});
  w.AddTextBox("t_CTCatch", {6, 350, 100, 24}, {.maxLength = 8});
  w.AddCheckBox("ch_CTAuto", "Include in Daily AutoLoad", {36, 240, 220, 22});
  // Ends page placement, so the Done button added by LOADOPTIONS lands on the window, not on a tab
  // page.
  w.SetPage("");
}

// The four lists, shown from the working copies.
void ShowLists(kit::Window& w, const LoadOptionsData& d) {
  Array entities, masters;
  for (const Value& e : d.entities) entities.push_back(Value(LOADOPENTITYLINE(e)));
  for (const Value& m : d.masterMids) masters.push_back(Value(LOADOPMASTERLINE(m)));
  w.Set("lb_Entity", "Items", Value(entities));
  w.Set("lb_Master", "Items", Value(masters));
  w.Set("lb_EvTids", "Items", Value(ValuesOf(d.everlinkTids)));
  w.Set("lb_CTMids", "Items", Value(ValuesOf(d.ctMids)));
}

// The Everlink list's caption follows the MFC box.
void ShowEverlinkCaption(kit::Window& w) {
  // When the MFC box is checked the list holds non-MFC terminals, and the caption says so.
  w.Set("l_EvTids", "Value",
        Value(w.Get("ch_EvMFC", "Value").Logical() ? "Non-MFC Terminals" : "MFC Terminals"));
}

void ShowOptions(kit::Window& w, const LoadOptionsData& d) {
  w.Set("t_FileDir", "Value", Value(d.fileDir));
  w.Set("t_AutoTime", "Value", Value(d.autoTime));
  w.Set("ch_PostTransfers", "Value", Value(d.postTransfers));
  w.Set("ch_OpenBatch", "Value", Value(d.openBatch));
  w.Set("ch_ElavonAuto", "Value", Value(d.elavonAuto));
  w.Set("ch_ElavonInbox", "Value", Value(d.elavonInbox));
  w.Set("ch_EvMFC", "Value", Value(d.everlinkMfc));
  w.Set("t_EvFee", "Value", Value(d.everlinkFee));
  w.Set("ch_EvAuto", "Value", Value(d.everlinkAuto));
  w.Set("t_CTFee", "Value", Value(d.ctFee));
  w.Set("t_CTCatch", "Value", Value(d.ctCatchAll));
  w.Set("ch_CTAuto", "Value", Value(d.ctAuto));
  // The window always opens on the first tab.
  w.Set("tab_1", "Value", Value(1));
  ShowLists(w, d);
  ShowEverlinkCaption(w);
}

// The data folder picked; the program-wide folder changes at once.
void PickDataFolder(kit::Window& w, LoadOptionsData& d) {
  std::optional<std::string> folder =
      OPERATOR().PickFolder("Select the folder for daily data files", d.fileDir);
  // A cancel or a blank folder keeps the current folder.
  if (!folder || ALLTRIM(*folder).empty()) return;
  std::string f = ALLTRIM(*folder);
  // A trailing '/' is added when missing: "/data" becomes "/data/".
  if (f.back() != '/') f += '/';
  // The program-wide folder changes immediately, not at Done.
  d.fileDir = CFILEDIR = f;
  w.Set("t_FileDir", "Value", Value(f));
}

// Removes the selected line of a list after the operator confirms it.
template <typename T>
void RemoveSelected(kit::Window& w, LoadOptionsData& d, const char* list,
                    const std::string& prefix, std::vector<T>& items) {
  // The list value is 1-based; no selection or a value outside the shown lines removes nothing.
  // ShowLists builds one line per item in item order, so the line index is also the item index.
  int at = static_cast<int>(w.Get(list, "Value").Number().ToInt64());
  Array shown = ArrayOf(w.Get(list, "Items"));
  if (at < 1 || at > static_cast<int>(shown.size())) return;
  if (!LOADOPCONFIRMREMOVE(prefix, shown[static_cast<size_t>(at - 1)].Text())) return;
  items.erase(items.begin() + at - 1);
  ShowLists(w, d);
}

// Add and Remove of a list: Add appends what `ask` gives.
template <typename T, typename Ask>
void BindList(kit::Window& w, LoadOptionsData& d, const char* add, const char* remove,
              const char* list, const std::string& prefix, std::vector<T>& items, Ask ask) {
  // The handlers hold references to the window, the working copy and one of its vectors, all owned
  // by LOADOPTIONS, so they stay valid only while its Activate runs; ask, list and prefix are
  // copied.
  w.On(add, kit::Action::Click, [&w, &d, &items, ask](const kit::Event&) {
    if (auto item = ask()) items.push_back(*item);
    ShowLists(w, d);
  });
  w.On(remove, kit::Action::Click, [&w, &d, &items, list, prefix](const kit::Event&) {
    RemoveSelected(w, d, list, prefix, items);
  });
}

// The working copy from the window's controls (the lists and the folder
// are kept up to date as they change).
void ReadOptions(kit::Window& w, LoadOptionsData& d) {
  // The lists and the folder are not read here because their handlers already keep d up to date.
  d.autoTime = w.Get("t_AutoTime", "Value").Text();
  d.postTransfers = w.Get("ch_PostTransfers", "Value").Logical();
  d.openBatch = w.Get("ch_OpenBatch", "Value").Logical();
  d.elavonAuto = w.Get("ch_ElavonAuto", "Value").Logical();
  d.elavonInbox = w.Get("ch_ElavonInbox", "Value").Logical();
  d.everlinkMfc = w.Get("ch_EvMFC", "Value").Logical();
  d.everlinkFee = w.Get("t_EvFee", "Value").Number();
  d.everlinkAuto = w.Get("ch_EvAuto", "Value").Logical();
  d.ctFee = w.Get("t_CTFee", "Value").Number();
  d.ctCatchAll = w.Get("t_CTCatch", "Value").Text();
  d.ctAuto = w.Get("ch_CTAuto", "Value").Logical();
}

void BindEvents(kit::Window& w, LoadOptionsData& d) {
  w.On("ch_EvMFC", kit::Action::Change, [&w](const kit::Event&) { ShowEverlinkCaption(w); });
  w.On("b_FileDir", kit::Action::Click, [&w, &d](const kit::Event&) { PickDataFolder(w, d); });
  BindList(w, d, "b_EntityAdd", "b_EntityRemove", "lb_Entity", "Delete Entity : ", d.entities,
           LOADOPADDENTITY);
  BindList(w, d, "b_MasterAdd", "b_MasterRemove", "lb_Master", "Delete Master MID : ",
           d.masterMids, LOADOPADDMASTERMID);
  BindList(w, d, "b_EvAdd", "b_EvRemove", "lb_EvTids", "Delete TID : ", d.everlinkTids,
           LOADOPADDTID);
  BindList(w, d, "b_CTAdd", "b_CTRemove", "lb_CTMids", "Delete MID : ", d.ctMids, LOADOPADDCTMID);
  // A refused save keeps the window open with the operator's edits.
  w.On("b_Done", kit::Action::Click, [&w, &d](const kit::Event&) {
    ReadOptions(w, d);
    if (LOADOPSAVE(d)) w.Release();
  });
}

}  // namespace

void LOADOPTIONS() {
  // The working copy and the window live in this frame, and the bound handlers refer to both, so
  // neither may be moved out of it.
  LoadOptionsData d = LOADOPREAD();
  kit::Window w(kWindow, kTitle, 510, 360, kit::WindowType::Modal);
  w.SetHelpTopic(kWindow);
  w.cargo = Value(kWindow);
  AddGeneralControls(w);
  AddElavonPage(w);
  AddEverlinkPage(w);
  AddCtPaymentsPage(w);
  w.AddButton("b_Done", "Done", {322, 420, 80, 28});
  ShowOptions(w, d);
  BindEvents(w, d);
  w.Activate();
}
