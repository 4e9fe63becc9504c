#include "shell/Main.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <filesystem>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/ProgramExit.h"
#include "data/DataCache.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "platform/CurlCall.h"
#include "platform/ProgramSwap.h"
#include "shell/ActivityLog.h"
#include "shell/BackgroundTasks.h"
#include "shell/ErrorSys.h"
#include "shell/Help.h"
#include "shell/MainMenu.h"
#include "shell/MainPrivate.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/SettingsMenu.h"
#include "shell/Update.h"
#include "shell/UserLogin.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLeftWidth = 140;  // the left column
constexpr int kGridCol = 150;    // where both grids start

struct MainState {
  std::unique_ptr<kit::Window> window;
  std::shared_ptr<Operator> inner;  // the operator MAINSTART was given
  bool busy = false;
  bool shuttingDown = false;
  bool released = false;  // the shut-down steps have run
  bool closePending = false;
  std::vector<std::string> steps;
  std::string trayTip = "CorvantaAdmin";
  int workScopes = 0;
  int operatorDepth = 0;  // boxes, pickers, status and wait calls in progress
  int pumpDepth = 0;      // MAINSTATUSBAR pumping
  std::string connection;  // the status bar's resting text: "Connected to - ..."
};

struct Hooks {
  MainDesktop desktop;
  MainTaskGrid tasks;
  std::function<void()> fundingAlert;
  std::function<void()> reporting;
};

MainState& M() {
  static MainState s;
  return s;
}

Hooks& H() {
  static Hooks h;
  return h;
}

struct DepthScope {
  int& depth;
  explicit DepthScope(int& d) : depth(d) { ++depth; }
  ~DepthScope() { --depth; }
};

// Every question to the operator passes through here, so the idle check
// knows when a box, a picker or a status pump is open (timer ticks arrive
// inside them).
// The pick list, range and viewer windows are passed on too, so the program
// shows them wherever the installed operator has them.
class CountingOperator : public Operator, public OperatorWindows {
 public:
  explicit CountingOperator(std::shared_ptr<Operator> inner) : inner_(std::move(inner)) {}
  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    DepthScope d(M().operatorDepth);
    inner_->Message(kind, title, text);
  }
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    DepthScope d(M().operatorDepth);
    return inner_->YesNo(title, text, defaultNo);
  }
  bool OkCancel(const std::string& title, const std::string& text) override {
    DepthScope d(M().operatorDepth);
    return inner_->OkCancel(title, text);
  }
  bool RetryCancel(const std::string& title, const std::string& text) override {
    DepthScope d(M().operatorDepth);
    return inner_->RetryCancel(title, text);
  }
  std::optional<bool> YesNoCancel(const std::string& title, const std::string& text) override {
    DepthScope d(M().operatorDepth);
    return inner_->YesNoCancel(title, text);
  }
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override {
    DepthScope d(M().operatorDepth);
    return inner_->Input(title, prompt, initial);
  }
  std::optional<std::string> InputChecked(const std::string& title, const std::string& prompt,
                                          const std::string& initial,
                                          const InputRule& rule) override {
    DepthScope d(M().operatorDepth);
    return inner_->InputChecked(title, prompt, initial, rule);
  }
  bool ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                   std::vector<std::string>& scanned) override {
    DepthScope d(M().operatorDepth);
    return inner_->ConfirmScan(title, text, defaultNo, scanned);
  }
  // A run clears the status bar when it ends: the bar then shows the
  // connection again rather than nothing.
  void Status(const std::string& text) override {
    DepthScope d(M().operatorDepth);
    if (text.rfind("Connected to - ", 0) == 0) M().connection = text;
    inner_->Status(text.empty() ? M().connection : text);
  }
  SelectResult Select(const SelectRequest& request) override {
    DepthScope d(M().operatorDepth);
    return inner_->Select(request);
  }
  std::optional<Array> Form(const FormRequest& request) override {
    DepthScope d(M().operatorDepth);
    return inner_->Form(request);
  }
  std::optional<std::string> PickFile(const std::string& title, const std::string& folder,
                                      const std::string& filter, bool forSaving) override {
    DepthScope d(M().operatorDepth);
    return inner_->PickFile(title, folder, filter, forSaving);
  }
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& folder) override {
    DepthScope d(M().operatorDepth);
    return inner_->PickFolder(title, folder);
  }
  std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                      bool editable) override {
    DepthScope d(M().operatorDepth);
    return inner_->ShowText(title, text, editable);
  }
  void Wait(const std::string& text) override {
    DepthScope d(M().operatorDepth);
    inner_->Wait(text);
  }
  std::optional<std::vector<std::string>> EditList(const ListEditRequest& request) override {
    DepthScope d(M().operatorDepth);
    return inner_->EditList(request);
  }
  OperatorWindows* Windows() override { return InnerWindows() ? this : nullptr; }
  int PickList(const PickListRequest& request) override {
    DepthScope d(M().operatorDepth);
    return InnerWindows()->PickList(request);
  }
  std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest& request) override {
    DepthScope d(M().operatorDepth);
    return InnerWindows()->DateRange(request);
  }
  void ViewText(const std::string& caption, const std::string& text, bool noSave) override {
    DepthScope d(M().operatorDepth);
    InnerWindows()->ViewText(caption, text, noSave);
  }

 private:
  OperatorWindows* InnerWindows() const {
    auto* w = dynamic_cast<OperatorWindows*>(inner_.get());
    return w ? w->Windows() : nullptr;
  }
  std::shared_ptr<Operator> inner_;
};

void Step(const char* name) {
  M().steps.push_back(name);
}

kit::Window* W() {
  return M().window.get();
}

kit::Timer* MainTimer(const char* name) {
  return W() ? W()->FindTimer(name) : nullptr;
}

void EnableTimers(bool on) {
  if (auto* t = MainTimer("timer_1")) t->SetEnabled(on);
  if (auto* t = MainTimer("timer_2")) t->SetEnabled(on);
}

void SetVisible(const char* control, bool on) {
  if (W())
    if (auto* c = W()->Find(control)) c->SetVisible(on);
}

std::string BuildTitle() {
  return CBUILD + (OPMODE != "NORMAL" ? " " + OPMODE : std::string());
}

int Num(const Value& v) {
  return static_cast<int>(v.Number().ToInt64());
}

void NotAvailable(const std::string& what) {
  OPERATOR().Message(MsgKind::Info, PROGRAMTITLE, what + " is not available in this version yet.");
}

// ---- The activity grid (lower half) ------------------------------------------------

constexpr int kActLines[] = {100, 1000, 5000};

class MainActivityView : public ActivityLogView {
 public:
  void RebuildFilterLists() override {
    kit::Window* w = W();
    if (!w) return;
    Refill(*w, "C_ActType", "All types", ACTIVITYLOGTYPES());
    Refill(*w, "C_ActUser", "All users", ACTIVITYLOGUSERS());
    w->Set("C_Calendar", "Value", Value(PROGRAMCLOCK().Now().date));
  }

  ActivityFilter CurrentFilter() override {
    ActivityFilter f;
    kit::Window* w = W();
    if (!w) return f;
    f.type = Chosen(*w, "C_ActType");
    f.user = Chosen(*w, "C_ActUser");
    int line = Num(w->Get("C_ActLine", "Value"));
    f.lines = kActLines[line >= 1 && line <= 3 ? line - 1 : 0];
    f.calendar = w->Get("C_Calendar", "Value").DateValue();
    return f;
  }

  void Fill(const std::vector<ActivityRow>& rows) override {
    kit::Window* w = W();
    if (!w) return;
    kit::Grid& g = w->GridOf("grid_1");
    std::string time, message;
    if (int cur = g.CurrentRow(); cur > 0) {
      time = g.Cell(cur, 1).Text();
      message = g.Cell(cur, 2).Text();
    }
    g.DeleteAllItems();
    for (const auto& r : rows)
      g.AddRow(Array{Value(r.time), Value(r.message), Value(r.user), Value(r.type), Value(r.id),
                     Value(r.data)});
    if (!time.empty())
      if (int at = ACTIVITYLOGFINDROW(rows, time, message); at >= 0) g.SetCurrentRow(at + 1);
  }

 private:
  // Keeps the selected position, not the value, as the lists always did.
  static void Refill(kit::Window& w, const char* combo, const char* all,
                     const std::vector<std::string>& items) {
    int pos = Num(w.Get(combo, "Value"));
    Array list{Value(all)};
    for (const auto& s : items) list.push_back(Value(s));
    w.Set(combo, "Items", Value(list));
    w.Set(combo, "Value", Value(pos >= 1 && pos <= static_cast<int>(list.size()) ? pos : 1));
  }
  static std::string Chosen(kit::Window& w, const char* combo) {
    if (Num(w.Get(combo, "Value")) <= 1) return "";
    return w.Get(combo, "DisplayValue").Text();
  }
};

void ActivityDoubleClick() {
  kit::Window* w = W();
  if (!w) return;
  kit::Grid& g = w->GridOf("grid_1");
  int row = g.CurrentRow();
  if (row < 1) return;
  ActivityRow r;
  r.time = g.Cell(row, 1).Text();
  r.message = g.Cell(row, 2).Text();
  r.user = g.Cell(row, 3).Text();
  r.type = g.Cell(row, 4).Text();
  r.id = g.Cell(row, 5).Number();
  r.data = g.Cell(row, 6).Text();
  ACTIVITYMAINCLICK(r);
}

// ---- The window --------------------------------------------------------------------

// Every handler of the window runs under the error handler.
kit::Handler Guarded(std::function<void(const kit::Event&)> fn) {
  return [fn = std::move(fn)](const kit::Event& e) { ERRORGUARD([&] { fn(e); }); };
}

// Left column: tasks, region, logo, alert, reporting.
void AddLeftColumn(kit::Window& w, const kit::Rect& geometry) {
  w.AddLabel("L_Task", "Tasks && Notes", {4, 5, kLeftWidth, 22}).SetFont({"Arial", 11});
  auto& view = w.AddComboBox("C_TaskView", {28, 5, 140, 0},
                             {"My List", "Merchant History", "User Activity"});
  view.SetToolTip("Select the view for displaying tasks & notes");
  view.SetValue(Value(1));
  auto& type = w.AddComboBox("C_TaskType", {56, 5, 136, 0}, {"Active Tasks"});
  type.SetValue(Value(1));
  w.AddLabel("L_Task2", "Double-click to", {84, 5, kLeftWidth, 16}).SetFont({"Arial", 8});
  w.AddLabel("L_Task3", "open the task", {100, 5, kLeftWidth, 16}).SetFont({"Arial", 8});
  w.AddButton("B_TaskNew", "Start a Task", {120, 20, 100, 24});
  auto& region = w.AddLabel("L_Region", "Canada", {156, 5, kLeftWidth, 26});
  region.SetFont({"Arial", 14});
  region.SetColors(kit::Color{3, 64, 92}, std::nullopt);
  w.AddImage("I_logo", {186, 0, kLeftWidth, 50});
  auto& alert = w.AddLabel("L_Alert", "", {242, 5, kLeftWidth, 60});
  alert.SetFont({"Arial", 14});
  alert.SetColors(kit::Color{255, 0, 0}, kit::Color{255, 255, 255});
  alert.SetVisible(false);
  w.AddButton("B_reporting", "Reporting", {geometry.height - 124, 10, 120, 32});
}

// Right half, top: the task grid.
void AddTaskGrid(kit::Window& w, int width) {
  auto& tasks = w.AddGrid("G_Task", {0, kGridCol, width - 170, 250},
                          {{"Type", 50},
                           {"Age", 35},
                           {"MerchID", 90},
                           {"Description", std::max(width - 439, 40)},
                           {"Assigned to", 100},
                           {"ID", 0},
                           {"Priority", 0}});
  tasks.SetColorCallback([](int row, int col, const Array& values) {
    return H().tasks.color ? H().tasks.color(row, col, values) : kit::CellColors{};
  });
  tasks.ContextMenu().Item(
      "Complete",
      [] {
        ERRORGUARD([] {
          if (H().tasks.complete)
            H().tasks.complete();
          else
            NotAvailable("Completing a task from the list");
        });
      },
      "TaskComplete");
}

// Right half, bottom: the activity log with its filters in the left column.
void AddActivityLog(kit::Window& w, int width) {
  w.AddLabel("L_ActLog", "Activity Log", {266, 5, kLeftWidth, 22}).SetFont({"Arial", 11});
  w.AddComboBox("C_ActType", {290, 5, 140, 0}, {"All types"})
      .SetToolTip("Display activity log of a single type");
  w.AddComboBox("C_ActUser", {316, 5, 140, 0}, {"All users"})
      .SetToolTip("Display activity log of a single user");
  w.AddComboBox("C_ActLine", {342, 5, 140, 0}, {"100 Lines", "1000 Lines", "5000 Lines"})
      .SetToolTip("Number of lines to display");
  w.AddDatePicker("C_Calendar", {368, 5, 140, 0}, PROGRAMCLOCK().Now().date)
      .SetToolTip("Show activity from this date backwards");
  for (const char* combo : {"C_ActType", "C_ActUser", "C_ActLine"}) w.Set(combo, "Value", 1);
  // The grid always opens with these widths: [Program] "ActivityGrid" is
  // written at shut-down for the record and never read back.
  w.AddGrid("grid_1", {266, kGridCol, width - 170, 250},
            {{"Time", 80},
             {"Message", std::max(width - 424, 40)},
             {"User", 90},
             {"Type", 60},
             {"ID", 0},
             {"DATA", 0}});
}

void BindEvents(kit::Window& w) {
  w.On("", kit::Action::Init, [](const kit::Event&) { ERRORGUARD(MAININIT); });
  w.On("", kit::Action::Size, Guarded([](const kit::Event&) { MAINSIZE(); }));
  w.On("", kit::Action::Release, [](const kit::Event&) { MAINRELEASE(); });
  w.SetCloseQuery([] {
    // The other windows close first, as with "Close the Program".
    if (!MAINMINTIMERRUNNING() && !MAINHOURTIMERRUNNING()) return KitCloseWindows();
    MAINEXIT();  // waits for the handler without a loop
    return false;
  });
  w.On("B_reporting", kit::Action::Click, Guarded([](const kit::Event&) {
         if (H().reporting)
           H().reporting();
         else
           NotAvailable("Reporting");
       }));
  w.On("C_TaskView", kit::Action::Change, Guarded([](const kit::Event&) { MAINTASKREFRESH(1); }));
  w.On("C_TaskType", kit::Action::Change, Guarded([](const kit::Event&) { MAINTASKREFRESH(2); }));
  w.On("B_TaskNew", kit::Action::Click, Guarded([](const kit::Event&) {
         if (H().tasks.create)
           H().tasks.create();
         else
           NotAvailable("Starting a task");
       }));
  w.On("G_Task", kit::Action::DblClick, Guarded([](const kit::Event& e) {
         if (H().tasks.open)
           H().tasks.open(e.row);
         else
           NotAvailable("Opening a task");
       }));
  w.On("G_Task", kit::Action::HeaderClick, Guarded([](const kit::Event& e) {
         if (e.col == 5 && H().tasks.headClick) H().tasks.headClick(5);
       }));
  for (const char* filter : {"C_ActType", "C_ActUser", "C_ActLine", "C_Calendar"})
    w.On(filter, kit::Action::Change, Guarded([](const kit::Event&) { ACTIVITYLOGRESET(); }));
  w.On("grid_1", kit::Action::DblClick, Guarded([](const kit::Event&) { ActivityDoubleClick(); }));
}

// The timers tick from now on; their handlers stay idle until login.
void AddTimers(kit::Window& w) {
  w.AddTimer("timer_1", MAINHOURINTERVAL, [] { ERRORGUARD(MAINHOURTIMER); });
  w.AddTimer("timer_2", LREMOTEMODE ? MAINREMOTEINTERVAL : MAINMINUTEINTERVAL,
             [] { ERRORGUARD(MAINMINTIMER); });
}

void DefineWindow(const kit::Rect& geometry) {
  const int width = geometry.width;
  auto window = std::make_unique<kit::Window>(MAINWINDOWNAME, "Quillmont Admin", width,
                                              geometry.height, kit::WindowType::Main);
  kit::Window& w = *window;
  M().window = std::move(window);
  w.SetBackColor({240, 240, 240});
  w.SetFont({"Arial", 10});
  w.SetStatusBar({-1, 100});
  w.SetHelpTopic("Main");
  w.HotKey("F1", [] { ERRORGUARD([] { HELPSCREEN("Main"); }); });
  AddLeftColumn(w, geometry);
  AddTaskGrid(w, width);
  AddActivityLog(w, width);
  BindEvents(w);
  AddTimers(w);
  ACTIVITYLOGSETVIEW(std::make_shared<MainActivityView>());
}

// The shut-down steps; run once, also before a restart replaces the process.
void ShutDownSteps() {
  MainState& s = M();
  s.busy = true;
  s.shuttingDown = true;
  if (s.released) return;
  s.released = true;
  s.closePending = false;
  kit::Window* w = W();
  EnableTimers(false);
  MAINSTATUSBAR("Close Notify");
  MAINSTATUSBAR("Close MySQL");
  DISCONNECTSQL();
  MAINSTATUSBAR("Close Settings");
  if (w) {
    MAINSTATUSBAR("Close Geometry");
    kit::Rect g = w->Geometry();
    // A minimised window, or one moved off to a negative place, keeps the
    // place saved before.
    if (g.row > 0 && g.col > 0 && !w->IsMinimized())
      SETTSAVEINI("Program", "Main Window", Value(Array{g.row, g.col, g.width, g.height}));
    MAINSTATUSBAR("Close Grids");
    Array widths;
    for (int width : w->GridOf("grid_1").ColumnWidths()) widths.push_back(Value(width));
    SETTSAVEINI("Program", "ActivityGrid", Value(widths));
  }
  MAINSTATUSBAR("Releasing");
}

}  // namespace

// ---- Hooks ---------------------------------------------------------------------------------

void MAINSETDESKTOP(MainDesktop desktop) {
  H().desktop = std::move(desktop);
}
void MAINSETTASKGRID(MainTaskGrid grid) {
  H().tasks = std::move(grid);
}
void MAINSETFUNDINGALERT(std::function<void()> alert) {
  H().fundingAlert = std::move(alert);
}
void MAINSETREPORTING(std::function<void()> reporting) {
  H().reporting = std::move(reporting);
}

void MAINFUNDINGALERT() {
  if (H().fundingAlert) H().fundingAlert();
}

void MAINTASKREFRESH(int mode) {
  if (H().tasks.change) H().tasks.change(mode);
}

// ---- Start-up --------------------------------------------------------------------------------

kit::Rect MAINFITGEOMETRY(const Array& saved, int screenWidth, int screenHeight) {
  const kit::Rect def{138, 90, 900, 600};
  if (saved.size() != 4) return def;
  for (const auto& v : saved)
    if (!v.IsNumber()) return def;
  kit::Rect r{Num(saved[0]), Num(saved[1]), Num(saved[2]), Num(saved[3])};
  if (r.width <= 0 || r.height <= 0) return def;
  if (r.row + r.height > screenHeight) r.row = screenHeight - r.height;
  if (r.col + r.width > screenWidth) r.col = screenWidth - r.width;
  if (r.row < 0 || r.col < 0) return def;
  return r;
}

void MAINSTART(std::shared_ptr<Operator> op) {
  if (W()) throw std::logic_error("The main window is already defined");
  MainState& s = M();
  s = MainState{};
  s.inner = op ? op : std::make_shared<ScriptedOperator>();
  SETOPERATOR(std::make_shared<CountingOperator>(s.inner));
  UPDATESETIDLECHECK(MAINISIDLE);
  SETRESTARTPREPARE(ShutDownSteps);
  ERRORSETQUIESCE([] { EnableTimers(false); });

  LOADSETTINGS();
  // The schema check keeps the build it last ran for in a company setting,
  // read from the database each time: after waiting for another
  // workstation's check it must see the build that one stored.
  FIXDBSETVERSIONSTORE(
      {[] { return SETTLOAD("Db update Version", Value("0"), true).Text(); },
       [](const std::string& v) { return SETTSAVE("Db update Version", Value(v)); },
       SETTLOADINI("Program", "DeveloperServer", Value("")).Text()});

  std::pair<int, int> screen{INT_MAX / 4, INT_MAX / 4};
  if (H().desktop.screenSize) screen = H().desktop.screenSize();
  Value saved = SETTLOADINI("Program", "Main Window", Value(Array{138, 90, 900, 600}));
  kit::Rect geometry =
      MAINFITGEOMETRY(saved.IsArray() ? saved.Arr() : Array{}, screen.first, screen.second);

  DefineWindow(geometry);
  kit::Window& w = *W();
  w.SetTitle("Quillmont Admin v" + BuildTitle());
  // Before login: the menu's tests on the user see the user of the INI file.
  MAINMENU(w);
  w.SetGeometry(geometry);
  MAINSIZE();
  w.Activate(false);  // runs MAININIT
}

int MAIN(std::shared_ptr<Operator> op) {
  ERRORINSTALL();
  int code = 0;
  try {
    try {
      MAINSTART(std::move(op));
      code = KitMainLoop();
    } catch (const ProgramExit&) {
      throw;
    } catch (...) {
      // What escaped a handler through the window layer: the fault handler
      // logs it and ends the program.
      DEFAULTERROR(ERRORFROMEXCEPTION(std::current_exception()));
      code = ERROREXITCODE;
    }
    if (!M().released) ShutDownSteps();
  } catch (const ProgramExit& e) {
    if (!M().released) ShutDownSteps();
    code = e.code;
  }
  MAINDESTROY();
  return code;
}

void MAINDESTROY() {
  MainState& s = M();
  ACTIVITYLOGSETVIEW(nullptr);
  s.window.reset();
  if (s.inner) SETOPERATOR(s.inner);
  s.inner.reset();
  UPDATESETIDLECHECK(nullptr);
  SETRESTARTPREPARE(nullptr);
  ERRORSETQUIESCE(nullptr);
  s.busy = false;
  s.shuttingDown = false;
  s.closePending = false;
}

kit::Window* MAINWINDOW() {
  return W();
}

const std::vector<std::string>& MAININITSTEPS() {
  return M().steps;
}

void MAININIT() {
  MainState& s = M();
  try {
    s.busy = true;
    EnableTimers(true);
    SetVisible("L_Region", false);
    SetVisible("I_logo", false);
    MAINTITLEBAR("");
    MAINSYSTEMALERT("");

    Step("CHECKFORFILES");
    MAINCHECKFORFILES();

    Step("CONNECTSQL");
    if (!CONNECTSQL()) {
      Step("SWITCHSERVER");
      SETTSWITCHSERVER();
      Step("CONNECTSQL");
      if (!CONNECTSQL()) MAINEXITEARLY(1, "No connection to the database server");
    }

    Step("UPDATECHECK");
    if (!UPDATECHECKHTTP(true)) {
      OPERATOR().Message(MsgKind::Stop, "CorvantaAdm Update",
                         "Update failed and this version is no longer supported\r\nContact "
                         "technical support to force an upgrade");
      MAINEXITEARLY(1, "Update failed");
    }

    Step("LOGIN");
    USERLOGIN();  // "Quit" and a lost connection end the program here
    ERRORCONTEXTCHANGED();
    MENUAPPLYUSER();

    Step("TITLE");
    MAINTITLEBAR("Database: " + CSERVER + "/" + CDATABASE + " User:" + CUSER);

    Step("LOGO");
    std::string region = SETTLOAD("Region", Value("Canada")).Text();
    if (kit::Window* w = W()) {
      w->Set("L_Region", "Caption", Value(region));
      SetVisible("L_Region", true);
    }
    std::string logo = SETTLOAD("Web Logo File", Value("smlogo.bmp")).Text();
    // The name comes from the database: only a plain file name is fetched.
    std::string logoName = fs::path(ALLTRIM(logo)).filename().string();
    std::string base = ALLTRIM(SETTLOADINI("Program", "UpdateURL", Value("")).Text());
    if (!logoName.empty() && logoName != "." && logoName != ".." &&
        logo.find_first_of("/\\") == std::string::npos) {
      std::string local = PROGRAMPATH(logoName);
      // Verified like every file from the update server; the copy of an
      // earlier start serves when the server cannot be reached.
      if (!base.empty()) UPDATEDOWNLOADSIGNED(base + "KVAUpdate/" + logoName, local);
      std::error_code ec;
      if (kit::Window* w = W(); w && fs::exists(local, ec)) {
        w->Set("I_logo", "Picture", Value(local));
        w->ImageSave("I_logo", PROGRAMPATH("PrintLogo.bmp"), "BMP");
        w->ImageSave("I_logo", PROGRAMPATH("MailLogo.jpg"), "JPG");
        SetVisible("I_logo", true);
      }
    }

    if (!LREMOTEMODE) {
      Step("FIXDB");
      FIXDBCHECKALL();  // a failed step ends the program
    }

    Step("CACHEFLUSH");
    CACHEFLUSH(true);

    Step("MENUMARKS");
    MENUSETSTARTMARKS();
    if (kit::Window* w = W()) w->GridOf("G_Task").SetContextMenuEnabled(CHECKPERMISSION("W"));

    Step("GRIDS");
    ACTIVITYLOGLIST();
    MAINTASKREFRESH(1);

    s.trayTip = "CorvantaAdm " + CDATABASE;
    s.busy = false;
    OPERATOR().Status("");  // the bar rests on the connection
    Step("READY");

    // Compared as text, as the stored value always was.
    if (CBUILD > SETTLOADINI("Program", "LastUpdate", Value("0")).Text()) {
      Step("CHANGELOG");
      HELPSCREEN("ChangeLog");
      SETTSAVEINI("Program", "LastUpdate", Value(CBUILD));
    }
  } catch (const ProgramExit& e) {
    MAINEXITEARLY(e.code, e.what());
  }
}

const std::vector<std::string>& MAINREQUIREDFILES() {
  // The client library, curl, its CA bundle and the HTML control come with
  // the system's packages; what the program still needs are its data files.
  static const std::vector<std::string> files = {"Logo.jpg", "MCC.txt", "internet.png"};
  return files;
}

const std::vector<std::string>& MAINWORKFOLDERS() {
  static const std::vector<std::string> folders = {"DailyFiles",
                                                   "AppTemplates",
                                                   "EFTFiles",
                                                   "EFTFiles/TDBank",
                                                   "EFTFiles/EFTCanada",
                                                   "EFTFiles/CreditCard",
                                                   "EFTFiles/ScotiaBank",
                                                   "EFTFiles/BMO",
                                                   "EFTFiles/RBC",
                                                   "EFTFiles/CWB",
                                                   "EFTFiles/National",
                                                   "EFTFiles/DJD",
                                                   "EFTFiles/MSCU",
                                                   "EFTFiles/USBank",
                                                   "Elavon",
                                                   "Elavon/Inbox",
                                                   "Elavon/Core365",
                                                   "Elavon/Core365/Done",
                                                   "Elavon/Other",
                                                   "Everlink",
                                                   "Everlink/Extracts",
                                                   "Everlink/Incoming",
                                                   "Everlink/Outgoing",
                                                   "Everlink/Reports",
                                                   "CTPayment",
                                                   "CTPayment/Incoming",
                                                   "CTPayment/Outgoing",
                                                   "Temp"};
  return folders;
}

bool MAINCHECKFORFILES() {
  MAINSTATUSBAR("Checking for required files");
  std::string base = ALLTRIM(SETTLOADINI("Program", "UpdateURL", Value("")).Text());
  for (const auto& name : MAINREQUIREDFILES()) {
    std::string local = PROGRAMPATH(name);
    std::error_code ec;
    if (fs::exists(local, ec)) continue;
    // Kept only when its signature checks out; a refused file is deleted.
    if (!base.empty()) UPDATEDOWNLOADSIGNED(base + "KVAUpdate/" + name, local);
    if (!fs::exists(local, ec)) {
      OPERATOR().Message(MsgKind::Stop, "CorvantaAdm",
                         "An necessary file could not be downloaded from FTP\r\n" + name + "\r\n" +
                             "is required to run this program.");
      MAINEXITEARLY(1, "Missing required file " + name);
    }
  }
  for (const auto& folder : MAINWORKFOLDERS()) {
    std::error_code ec;
    fs::create_directories(PROGRAMPATH(folder), ec);
  }
  MAINREMOVELEFTOVERS();
  MAINSTATUSBAR("Done");
  return true;
}

void MAINREMOVELEFTOVERS() {
  HTTPREMOVELEFTOVERS(CPROGRAMFOLDER);
  // Documents opened from a killed run (attachments, reports) in its private
  // temporary folders.
  FILEOPENREMOVESTALE();
  // A card payment file is written under a hidden name (".CC_nnnn.pmt.xxxx")
  // only for the moment it is put in place; one a kill left holds sealed card
  // data that no one will use.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(PROGRAMPATH("EFTFiles/CreditCard"), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(".pmt.") != std::string::npos &&
        e.is_regular_file(ec))
      fs::remove(e.path(), ec);
  }
  // Bank files take their name only when whole; a hidden work file
  // (".DJD_0001_CR.dat.xxxxxxxxxx.tmp") that a kill left holds account
  // numbers of a file no one will upload. One written in the last hour is
  // left: another copy of the program using this folder may be writing it.
  const fs::path eft = PROGRAMPATH("EFTFiles");
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::recursive_directory_iterator it(eft, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name[0] == '.' && name.ends_with(".tmp") &&
        it->is_regular_file(ec) && !it->is_symlink(ec) && it->last_write_time(ec) < hourAgo && !ec)
      fs::remove(it->path(), ec);
    ec.clear();
  }
}

// ---- Services --------------------------------------------------------------------------------

void MAINSTATUSBAR(const Value& text, int item) {
  kit::Window* w = W();
  if (w && w->HasStatusBar()) {
    if (text.IsText()) {
      if (item >= 1 && item <= 2) w->SetStatus(item, " " + text.Text());
    } else {
      w->SetStatus(1, " ");
      w->SetStatus(2, CUSER);
    }
  }
  DepthScope pumping(M().pumpDepth);
  KitPump();
}

void MAINSTATUSBARCOUNTER(const std::string& text, const Value& count, const Value& total) {
  auto part = [](const Value& v) {
    return v.IsNumber() ? STRT(v.Number()) : ALLTRIM(KitDisplayText(v));
  };
  MAINSTATUSBAR(Value(text + " " + part(count) + " of " + part(total)));
}

std::string MAINTITLEBAR() {
  return W() ? W()->Title() : std::string();
}

void MAINTITLEBAR(const std::string& text) {
  if (W()) W()->SetTitle("Corvanta Administration v" + BuildTitle() + " " + text);
}

void MAINSYSTEMALERT(const std::string& text) {
  kit::Window* w = W();
  if (!w) return;
  if (!text.empty()) w->Set("L_Alert", "Caption", Value(text));
  SetVisible("L_Alert", !text.empty());
}

void MAINTONOTIFY() {
  if (W()) W()->Minimize();
}

void MAINRESTORE() {
  if (W()) W()->Restore();
}

std::string MAINTRAYTIP() {
  return M().trayTip;
}

void MAINSIZE() {
  kit::Window* w = W();
  if (!w) return;
  kit::Rect g = w->Geometry();
  int h = g.height - 84;
  if (h < 520) {
    w->SetGeometry({g.row, g.col, g.width, 604});
    h = 520;
  }
  int half = h / 2;
  int r = half + 8;
  int width = g.width - 170;
  auto place = [&](const char* name, int row, int col, int cw, int ch) {
    if (auto* c = w->Find(name)) c->SetGeometry({row, col, cw, ch});
  };
  place("B_reporting", h - 40, 10, 120, 32);
  place("G_Task", 0, kGridCol, width, half);
  place("grid_1", r, kGridCol, width, half - 8);
  place("L_ActLog", r, 5, kLeftWidth, 0);
  place("C_ActType", r + 24, 5, 140, 0);
  place("C_ActUser", r + 50, 5, 140, 0);
  place("C_ActLine", r + 76, 5, 140, 0);
  place("C_Calendar", r + 102, 5, 140, 0);
  // The wide text column takes what the others leave, so the last columns
  // ("Assigned to", "Type") show whole beside the scroll bar.
  if (w->Find("G_Task")) w->GridOf("G_Task").FitColumn(4);
  if (w->Find("grid_1")) w->GridOf("grid_1").FitColumn(2);
  DepthScope pumping(M().pumpDepth);
  KitPump();
}

bool MAINCLOSEPENDING() {
  return M().closePending;
}

void MAINEXIT() {
  MainState& s = M();
  if (s.released) return;
  // A handler below us on the stack cannot finish while we wait for it: the
  // close goes ahead when it ends (MAINHANDLERDONE).
  if (MAINHOURTIMERRUNNING() || MAINMINTIMERRUNNING()) {
    s.closePending = true;
    MAINSTATUSBAR(MAINHOURTIMERRUNNING() ? "Waiting for Timer 1" : "Waiting for Timer 2");
    return;
  }
  s.closePending = false;
  // Each window closes first as its close box would: a merchant whose save
  // the rules refuse keeps its window, and so the program, open.
  if (!KitCloseWindows()) return;
  KitReleaseAll();
  if (!s.released) ShutDownSteps();  // never shown: no release event
}

void MAINHANDLERDONE() {
  MainState& s = M();
  if (s.closePending && !MAINHOURTIMERRUNNING() && !MAINMINTIMERRUNNING()) MAINEXIT();
}

void MAINEXITEARLY(int code, const std::string& why) {
  MainState& s = M();
  // Enabled timers tell the shut-down that no handler is to be waited for.
  EnableTimers(true);
  s.closePending = false;
  if (!s.released) {
    KitReleaseAll();
    if (!s.released) ShutDownSteps();
  }
  throw ProgramExit(why, code);
}

void MAINLOGOUT() {
  if (auto* t = MainTimer("timer_1")) t->SetEnabled(true);
  std::string error;
  // The restart shuts down in order (SETRESTARTPREPARE) and replaces this
  // process; the new one starts with the login dialog.
  if (!PROGRAMSWAP().Restart(PROGRAMFILE(), PROGRAMARGS(), error)) {
    OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE, "The program could not be restarted: " + error);
    MAINEXITEARLY(1, "Restart failed");
  }
  MAINEXITEARLY(0, "Logout");
}

void MAINRELEASE() {
  ShutDownSteps();
}

// ---- Busy and idle ----------------------------------------------------------------------

bool MAINBUSY() {
  return M().busy;
}
bool MAINSHUTTINGDOWN() {
  return M().shuttingDown;
}

bool MAINISIDLE() {
  const MainState& s = M();
  if (!W() || !LLOGGEDIN || s.busy || s.shuttingDown) return false;
  if (s.workScopes > 0 || s.operatorDepth > 0 || s.pumpDepth > 0) return false;
  if (BTRUNNING()) return false;
  if (H().desktop.modalOpen && H().desktop.modalOpen()) return false;
  return true;
}

MainWorkScope::MainWorkScope() {
  ++M().workScopes;
}
MainWorkScope::~MainWorkScope() {
  --M().workScopes;
}
