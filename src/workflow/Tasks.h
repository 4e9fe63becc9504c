#pragma once
// Creating, listing and completing notes and to-do tasks. The windows (the
// task manager and the main window's task grid) build on these.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "workflow/ToDoTaskCls.h"

// The merchant picker (statuses "AC") and the dealer picker belong to the
// merchant and dealer modules; they install them here.
struct TaskPickers {
  std::function<std::optional<std::string>(const std::string& statuses)> merchant;
  std::function<std::optional<int>()> dealer;
};
void TASKSETPICKERS(TaskPickers pickers);
const TaskPickers& TASKPICKERS();

// The workflow picker: the enabled workflows by name (descending), with
// "Simple Note to File" ("NOTE") and "Single Step TODO Task" ("TASK") first
// when asked. The chosen code, "NOTE", "TASK" or "" when cancelled.
std::string PICKWORKFLOW(const std::string& title = "Select a Work Flow",
                         bool withNoteAndTodo = false);

// The creation dialogs: asks for what is not given (type, description,
// association, the to-do date) and returns the unsaved task; its Type is
// "CANCEL" when the operator cancelled a dialog.
ToDoTask STARTTODOTASK(const std::string& merchId = "", const std::string& type = "",
                       const std::string& descrip = "", const std::string& comment = "",
                       int dealer = 0, const std::string& user = CUSER);

// Marks a to-do completed, saves it and logs it ("COMP"). False when the
// save failed.
bool TODOCOMPLETE(ToDoTask& task);
// The task window's type button: complete a to-do, re-activate a completed
// one, or promote a note to a to-do, each after the operator confirms.
// True when the task changed and was saved.
bool TODOTYPEBUTTON(ToDoTask& task);
// "Complete" from the main window's task list (letter "W"): only open
// to-dos assigned to the current user, his group or nobody.
bool TASKQUICKCOMPLETE(const Decimal& id);

// Whether a task assigned to `value` (user ID, "<group>" or "") is the
// user's; groups are resolved by the user-group module once it is installed.
using TaskGroupTest = std::function<bool(const std::string& value, const std::string& user)>;
void TASKSETGROUPTEST(TaskGroupTest test);
bool TASKISMINE(const std::string& value, const std::string& user = CUSER);

// Installs the creator of the error handler's follow-up to-do tasks
// (ERRORTASKMAIL). Called once at start-up.
void TASKINSTALLERRORTASKS();
