#pragma once
// The main window's task list (grid "G_Task"): the notes, to-dos and
// workflow tasks of `Notes` by view and sub-selection, with alert rows about
// devices, imports and rentals above them; opening a row in the window that
// fits it, quick completion, and starting notes, to-dos and workflow tasks.
//
// The list itself is built by TASKLISTBUILD, a plain function of the view,
// the user and the database; the grid only shows what it returns.
#include <functional>
#include <string>
#include <vector>

#include "common/Decimal.h"

// ---- Building the list ----------------------------------------------------------------

struct TaskListRow {
  std::string type;      // Notes.Type; "TASK" shows as "RMDR" (future) or "TODO"; alerts
  std::string age;       // whole days from DateTime to now, 4 wide
  std::string merchant;  // merchant ID, or "Dlr " + dealer prefix
  std::string descrip;
  std::string user;  // the assignee as stored ("" for alert rows)
  Decimal id;        // 0 for alert rows
  int priority = 0;
  int days = 0;          // the age as a number (negative in the future)
  std::string dateTime;  // 14 characters; "" for alert rows
  bool mine = false;     // assigned to the user, a group of his, or nobody
};

// C_TaskView positions and the sub-selections of "My List".
enum TaskView { TASKVIEWMYLIST = 1, TASKVIEWMERCHANT = 2, TASKVIEWUSER = 3 };
enum TaskMyList { TASKSUBACTIVE = 1, TASKSUBCOMPLETED = 2, TASKSUBNOTES = 3 };

struct TaskListQuery {
  int view = TASKVIEWMYLIST;
  int sub = TASKSUBACTIVE;  // view 1: the position in "C_TaskType"
  std::string item;         // views 2 and 3: the item chosen in "C_TaskType"
  std::string user;         // the current user
  bool seeAll = false;      // letter "W": rows of others are listed too ...
  bool hideOthers = false;  // ... unless the operator hid them
  bool alerts = true;       // the alert rows first
};

// The rows in the grid's order: alert rows, then the view's rows that the
// user may see, future-dated rows (reminders, sleeping tasks) last.
std::vector<TaskListRow> TASKLISTBUILD(const TaskListQuery& query);
// The alert rows alone ("SWAP", "RMA", "LINK", "RENT").
std::vector<TaskListRow> TASKALERTROWS();
// The items of "C_TaskType" for a view: "Active Tasks", "Completed Tasks",
// "Notes"; "All Merchants" and every active merchant with its name; "All
// Users" and every assignee of `Notes`.
std::vector<std::string> TASKSUBSELECTION(int view);
// The list as text, to tell whether the grid must be filled again.
std::string TASKLISTTEXT(const std::vector<TaskListRow>& rows);

// A row's colour (TASKSETCOLOR), as {r, g, b}.
struct TaskRowColor {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const TaskRowColor&, const TaskRowColor&) = default;
};
TaskRowColor TASKROWCOLOR(const std::string& type, int days, int priority, bool mine);

// What lives above the task module: the merchant list of view 2, the device
// lists of the SWAP and RMA rows, and the import check behind the LINK row.
struct TaskListSources {
  std::function<std::vector<std::string>()> activeMerchants;  // "ID - name"
  std::function<void(const std::string& status)> deviceList;  // "SWAP", "RDEP"
  std::function<std::vector<std::string>()> unlinkedImports;  // merchant IDs
  std::function<void()> openUnlinkedImports;
};
void TASKSETLISTSOURCES(TaskListSources sources);

// ---- The grid and the calls of other modules ---------------------------------------------

// Refresh: mode 1 rebuilds the sub-selection after the view changed, 2 the
// rows only. The grid is filled only when the list changed.
void TASKMAINCHANGE(int mode = 2);
// Double click on a grid row (from 1).
void TASKMAINCLICK(int row);
// The context item "Complete" on the selected row.
void TASKRIGHTCLICK();
// A click on a column head; head 5 toggles hiding others' rows (letter "W").
void TASKHEADCLICK(int col);
// "Start a Task".
void TASKMAINCREATE();

// Opens a note, to-do or workflow task by its Notes id in its window.
bool OPENTASK(const Decimal& id);
// Starts a note, to-do or workflow task; what is not given is asked. True
// when a task window was shown.
bool STARTTASK(const std::string& merchId = "", const std::string& type = "",
               const std::string& descrip = "", const std::string& comment = "", int dealer = 0);

// Wires the grid of the main window, its refreshes and the openers of the
// activity log and the to-do window. Called once at start-up.
void TASKLISTINSTALL();
// Forgets the last list shown and the hide flag (tests; a new login).
void TASKLISTRESET();
