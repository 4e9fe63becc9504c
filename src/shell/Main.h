#pragma once
// The program's one main window "Main": start-up in order with its failure
// paths, the window with its task and activity grids, the status bar, title
// bar and alert label that every module writes to, and the orderly
// shut-down. The two timers and the background jobs are in
// BackgroundTasks.h.
//
// A fatal start-up step ends the program through MAINEXITEARLY, which shuts
// down in order and throws ProgramExit; MAIN returns its code.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Operator.h"
#include "common/Value.h"
#include "ui/Kit.h"

inline constexpr const char* MAINWINDOWNAME = "Main";

// ---- What the desktop supplies ----------------------------------------------------------

// The program (app/) installs these from Qt; tests install their own. Without
// them the screen is taken as large enough and no modal window as open.
struct MainDesktop {
  std::function<std::pair<int, int>()> screenSize;  // usable {width, height}
  std::function<bool()> modalOpen;                  // a modal box or window is up
};
void MAINSETDESKTOP(MainDesktop desktop);

// The task grid of the left half belongs to the task module; it installs its
// refresh and events here. Without it the grid stays empty and its buttons
// say that tasks are not available yet.
struct MainTaskGrid {
  std::function<void(int mode)> change;    // TASKMAINCHANGE: 1 new view, 2 refresh
  std::function<void(int row)> open;       // TASKMAINCLICK: double-click on a row
  std::function<void()> complete;          // TASKRIGHTCLICK(1): context item "Complete"
  std::function<void(int col)> headClick;  // TASKHEADCLICK: column head 5
  std::function<void()> create;            // TASKMAINCREATE: "Start a Task"
  std::function<kit::CellColors(int row, int col, const Array& values)> color;  // TASKSETCOLOR
};
void MAINSETTASKGRID(MainTaskGrid grid);

// The funding alert of the minute timer (FUNDINGCHECKALERT) and the
// "Reporting" button (WEBREPORTING) come from later modules.
void MAINSETFUNDINGALERT(std::function<void()> alert);
void MAINSETREPORTING(std::function<void()> reporting);

// ---- Start-up ------------------------------------------------------------------------------

// Program entry: MAINSTART, then the message loop until "Main" is released.
// Returns the exit code (that of a ProgramExit when the program was ended).
// `op` is the operator of the program (QtOperator, or a scripted one).
int MAIN(std::shared_ptr<Operator> op);
// Everything of MAIN before the message loop: settings, the window with its
// controls and timers, the menu, the geometry, then activation, which runs
// MAININIT. Throws ProgramExit when start-up ends the program.
void MAINSTART(std::shared_ptr<Operator> op);
// Drops the (released) main window; MAIN does it on the way out.
void MAINDESTROY();
// The main window, nullptr before MAINSTART and after MAINDESTROY.
kit::Window* MAINWINDOW();

// The initialisation (the window's Init event). A fatal step ends the program.
void MAININIT();
// The steps MAININIT has run since the last MAINSTART, by name, in order
// ("CHECKFORFILES", "CONNECTSQL", "SWITCHSERVER", "UPDATECHECK", "LOGIN",
// "TITLE", "LOGO", "FIXDB", "CACHEFLUSH", "MENUMARKS", "GRIDS", "READY",
// "CHANGELOG").
const std::vector<std::string>& MAININITSTEPS();

// Required files and work folders: creates the work folders and fetches
// every missing required file, verified against the provider's signature.
// True, or ends the program.
bool MAINCHECKFORFILES();
// Removes the work files a killed program or an older version left in the
// program folder: web-service request files (HttpGet_*.send) and the hidden
// work file of a card payment file. MAINCHECKFORFILES calls it.
void MAINREMOVELEFTOVERS();
// The data files the program needs in its folder.
const std::vector<std::string>& MAINREQUIREDFILES();
// The work folders, relative to the program folder.
const std::vector<std::string>& MAINWORKFOLDERS();

// The saved place of "Main" moved back onto a screen of that size; the
// default {138, 90, 900, 600} when it cannot be placed. {row, col, width, height}.
kit::Rect MAINFITGEOMETRY(const Array& saved, int screenWidth, int screenHeight);

// ---- Services for every module --------------------------------------------------------

// A text puts " " + text into that status-bar item; no text (nil or not a
// text) puts " " into item 1 and CUSER into item 2. Always pumps pending
// window messages afterwards.
void MAINSTATUSBAR(const Value& text = Value(), int item = 1);
// MAINSTATUSBAR(text + " " + count + " of " + total).
void MAINSTATUSBARCOUNTER(const std::string& text, const Value& count, const Value& total);
// The current title.
std::string MAINTITLEBAR();
// Sets "Corvanta Administration v" + build + (" " + OPMODE unless NORMAL) + " " + text.
void MAINTITLEBAR(const std::string& text);
// A text shows the red alert label; "" hides it.
void MAINSYSTEMALERT(const std::string& text);
// There is no tray icon on the desktops the program runs on: "Shrink to
// Notify Area" minimises the window (hiding it would leave no way back).
void MAINTONOTIFY();
void MAINRESTORE();
// The tray tooltip the window would carry ("CorvantaAdm " + company once logged in).
std::string MAINTRAYTIP();

// Layout on resize.
void MAINSIZE();
// "Close the Program": closes the other windows as their close boxes would,
// then releases every window, which shuts down in order. A window that
// refuses to close (a merchant whose save is refused) keeps the program
// open. While a timer handler runs, the close waits for it to end (the handler
// closes the window when it finishes) instead of waiting in a loop.
void MAINEXIT();
// True when a close waits for a timer handler to end.
bool MAINCLOSEPENDING();
// Ends the program from any point: shuts down without waiting and throws
// ProgramExit(code).
[[noreturn]] void MAINEXITEARLY(int code = 1, const std::string& why = "Program ended");
// Logout: starts the program anew (to the login dialog) and ends this one.
[[noreturn]] void MAINLOGOUT();
// The window's release handler: shut-down in order.
void MAINRELEASE();

// ---- Busy and idle ----------------------------------------------------------------------

// Set from the start of the initialisation until it is done, and from the
// start of shut-down; the timer handlers do nothing while it is set.
bool MAINBUSY();
// True while the program may restart without losing work: logged in, not
// busy, no timer handler below the caller, no box, picker, status pump or
// modal window open, and no MainWorkScope alive.
bool MAINISIDLE();
// Edit windows and long runs declare themselves for their lifetime, so that
// nothing restarts the program under them.
class MainWorkScope {
 public:
  MainWorkScope();
  ~MainWorkScope();
  MainWorkScope(const MainWorkScope&) = delete;
  MainWorkScope& operator=(const MainWorkScope&) = delete;
};

// The task grid's refresh (TASKMAINCHANGE through the task module): mode 1
// after the view changed, 2 the rows only.
void MAINTASKREFRESH(int mode = 2);
// True from the start of shut-down on.
bool MAINSHUTTINGDOWN();
