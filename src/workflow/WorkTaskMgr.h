#pragma once
// The "Workflow Task Manager" window (WTMgr): one workflow task in its
// current step, with the step's instructions, the task's history, comments,
// attachments, the step's checklist and results, and the task's assignee,
// priority, escalation, sleep, jump back, cancel, complete and restart.
//
// Every change the window makes is one unit of work on the task's row
// (TWorkTask::Apply), so a task another workstation changed meanwhile is
// refused, never overwritten. The rules of the step's results, completion,
// jump back and sleep are the WT functions below; the window only collects
// the operator's choices and calls them.
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "workflow/Workflow.h"

class TWorkTask;

inline constexpr const char* WTMGRTITLE = "Workflow Task Manager";
// The window of the merchant editor, which a task window may open beside it.
inline constexpr const char* WTMERCHWINDOWNAME = "MerchEdit";

// ---- Layout ---------------------------------------------------------------------------------

// One button of the step's results: "b_res" + the exit's position, or the
// single "b_res0" "Select a Result" that stands for the rest.
struct WtResultButton {
  std::string name;
  std::string caption;
  std::string tip;
  int row = 0;   // pixels from the window's top
  int exit = 0;  // the exit's position (from 1); 0 for "Select a Result"
};
inline constexpr int WTRESULTSPACING = 34;
inline constexpr int WTRESULTLAST = 530;
// The buttons stacked 34 pixels apart from `top`: when the next one would
// start below 530, one "Select a Result" button stands for the rest.
std::vector<WtResultButton> WTRESULTBUTTONS(const std::vector<WorkExit>& exits, int top);

// The requirement icons of the current step, left to right: "KV_COMMENT"
// (a comment is required and none was posted), "KV_ATTACH" (an attachment
// is required and none was made), "KV_CHECKLIST" (an item is unticked).
std::vector<std::string> WTREQUIREMENTS(TWorkTask& task);

// ---- The rules ------------------------------------------------------------------------------

// The step's requirements met; otherwise the operator is told the first one
// missing and the answer is false.
bool WTCHECKSTEPREADY(TWorkTask& task);
// Follows the result at `exit` (from 1), or, with 0, the one the operator
// picks from the list of results. A "COMPLETE" target goes through
// WTCOMPLETETASK. True when the task moved on.
bool WTEXITRESULT(TWorkTask& task, int exit = 0);
// Completes the task from its step, when the step is ready and allows it.
bool WTCOMPLETETASK(TWorkTask& task);
// Back to a step completed before, which the operator picks.
bool WTJUMPBACK(TWorkTask& task);
// Puts the task to sleep for 1 to 30 days the operator types.
bool WTSLEEPTASK(TWorkTask& task);

// ---- The window -----------------------------------------------------------------------------

// Opens the window on a task (by its Notes id), and again on each next step
// while the task stays the user's (or his group's), is not complete, not
// asleep, not left for later and not on a system action. The task is saved
// whenever the window closes. False when it was not shown.
bool WORKTASKMANAGER(const Decimal& taskId);
bool WORKTASKMANAGER(TWorkTask& task);
