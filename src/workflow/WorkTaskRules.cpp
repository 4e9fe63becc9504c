// The rules of the Workflow Task Manager: the result buttons' places, the
// step's requirements, following a result, completing, jumping back and
// sleeping. Each change to the task is one unit of work (TWorkTask::Apply).
#include <algorithm>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "workflow/TaskEngine.h"
#include "workflow/WorkTaskMgr.h"

namespace {

// Every refusal and missing requirement in these rules is shown this way, as a stop message under
// the window's title.
void Stop(const std::string& text) { OPERATOR().Message(MsgKind::Stop, WTMGRTITLE, text); }

// The refusal of a unit of work, said once.
bool Refused(TWorkTask& t) {
  // A refusal that left no text still gets a message. The answer is always false, so a caller can
  // write `done || Refused(t)` and return the result.
  Stop(t.ErrorText.empty() ? "The task could not be saved" : t.ErrorText);
  return false;
}

// Gives the text of the first unmet requirement, checked in the order comment, attachment,
// checklist. The text is empty when all are met or when the task has no current step, so a task
// without a step counts as ready.
std::string NotReady(TWorkTask& t) {
  if (!t.CurStep) return "";
  t.History();  // sets the comment and attachment flags from the step's items
  const TWorkStep& s = *t.CurStep;
  if (s.Comment() && !t.CommentStep())
    return "This step requires a meaningful comment to be left\r\nbefore moving on";
  if (s.Attach() && !t.AttachStep())
    return "This step requires that a file be attached\r\nbefore moving on";
  std::vector<bool> checked = t.Checked();
  // Checked() may hold fewer ticks than the checklist has items, and each missing tick counts as
  // unticked. For example, 3 items with ticks {true, true} become {true, true, false}, so the step
  // is not ready.
  checked.resize(s.Checklist.size(), false);
  if (std::find(checked.begin(), checked.end(), false) != checked.end())
    return "This step requires that the checklist be completed\r\nbefore moving on";
  return "";
}

}  // namespace

std::vector<WtResultButton> WTRESULTBUTTONS(const std::vector<WorkExit>& exits, int top) {
  std::vector<WtResultButton> out;
  int row = top;
  // With top 400 and 6 exits, b_res1 to b_res4 go at rows 400, 434, 468 and 502. Row 536 is past
  // 530, so "Select a Result" takes that row and exits 5 and 6 are reached only from the list. A
  // button starting exactly at 530 still gets its own place.
  for (size_t i = 0; i < exits.size(); ++i, row += WTRESULTSPACING) {
    if (row > WTRESULTLAST) {
      out.push_back({"b_res0", "Select a Result", "Select from a list of all possible results",
                     row, 0});
      break;
    }
    out.push_back({"b_res" + std::to_string(i + 1), exits[i].caption, exits[i].descrip, row,
                   static_cast<int>(i) + 1});
  }
  return out;
}

// Runs the same checks as NotReady but collects every unmet one. A completed task, or one without
// a step, shows no icons.
std::vector<std::string> WTREQUIREMENTS(TWorkTask& t) {
  std::vector<std::string> out;
  if (!t.CurStep || t.IsComplete()) return out;
  t.History();
  const TWorkStep& s = *t.CurStep;
  if (s.Comment() && !t.CommentStep()) out.push_back("KV_COMMENT");
  if (s.Attach() && !t.AttachStep()) out.push_back("KV_ATTACH");
  std::vector<bool> checked = t.Checked();
  checked.resize(s.Checklist.size(), false);
  if (std::find(checked.begin(), checked.end(), false) != checked.end())
    out.push_back("KV_CHECKLIST");
  return out;
}

bool WTCHECKSTEPREADY(TWorkTask& t) {
  const std::string why = NotReady(t);
  if (why.empty()) return true;
  Stop(why);
  return false;
}

bool WTCOMPLETETASK(TWorkTask& t) {
  // Readiness is checked before whether the step allows completion, so the operator is told the
  // missing requirement first.
  if (!WTCHECKSTEPREADY(t)) return false;
  if (!t.CurStep || !t.CurStep->Complete()) {
    Stop("The task cannot be completed from this step");
    return false;
  }
  // The comment, the step change, the task item and the priority all go into one unit of work. The
  // body stops at the first step that fails and returns false.
  const bool done = t.Apply([&] {
    t.AddComment("Step completed");
    if (!t.ChangeStep()) return false;
    if (!t.AddItem("TASK", "Task completed")) return false;
    t.SetPriority(Decimal(TaskPriority::Completed));
    return true;
  });
  return done || Refused(t);
}

bool WTEXITRESULT(TWorkTask& t, int exit) {
  if (!WTCHECKSTEPREADY(t)) return false;
  if (!t.CurStep) return false;
  const std::vector<WorkExit> exits = t.CurStep->Exits;
  // With exit 0 the operator picks from the captions. Any answer outside 1 to the number of exits
  // ends at the range check below, with no message.
  if (exit == 0) {
    std::vector<std::string> captions;
    for (const auto& e : exits) captions.push_back(e.caption);
    exit = GETSEL(captions, "Select the result of the step");
  }
  if (exit < 1 || exit > static_cast<int>(exits.size())) return false;
  // The chosen exit is a copy taken from a copy of the list, so it stays valid while the task's
  // current step changes.
  const WorkExit chosen = exits[exit - 1];
  if (chosen.IsComplete()) return WTCOMPLETETASK(t);
  return t.FollowExit(chosen) || Refused(t);
}

bool WTJUMPBACK(TWorkTask& t) {
  struct Done {
    int step;
    std::string name, when, flow;
  };
  std::vector<Done> done;
  // Each STEP item in the task's history becomes one line to choose from, in item order.
  for (const auto& it : t.Items)
    if (ALLTRIM(it.Type()) == "STEP")
      done.push_back({static_cast<int>(it.id_Step().ToInt64()), ALLTRIM(it.Content()),
                      it.DateTime(), UpperAscii(ALLTRIM(it.FlowCode()))});
  if (done.empty()) {
    Stop("No completed steps to go back to");
    return false;
  }
  std::vector<std::string> lines;
  for (const auto& d : done) lines.push_back(DTSHORT(d.when) + " " + d.name);
  const int n = GETSEL(lines, "Jump to previous step");
  if (n < 1 || n > static_cast<int>(done.size())) return false;
  const Done& to = done[n - 1];
  // An item with no flow code is taken as belonging to the task's own workflow. Otherwise the
  // current step is closed and the task is attached to the other workflow at that step.
  const bool sameFlow = to.flow.empty() || to.flow == t.FlowCode();
  const bool moved = t.Apply([&] {
    // The count is the picked line's position: picking the third line gives "going back 3 steps".
    t.AddComment("Step cancelled and going back " + std::to_string(n) + " step" +
                 (n > 1 ? "s" : ""));
    if (sameFlow) return t.ChangeStep(to.step);
    return t.ChangeStep() && t.AttachFlow(to.flow, to.step);
  });
  if (moved) return true;
  const std::string why = t.ErrorText;
  // A change made on another workstation adds no system comment. Any other refusal records the
  // failed target on the task, then restores ErrorText so the message shown is the unit's own.
  if (why != "The task was changed on another workstation") {
    t.AddComment("Error switching to step " + to.name + " [" + std::to_string(to.step) + "]",
                 "system");
    t.ErrorText = why;
  }
  return Refused(t);
}

bool WTSLEEPTASK(TWorkTask& t) {
  auto answer = OPERATOR().Input(WTMGRTITLE, "Enter the number of days to sleep the task for", "");
  if (!answer || ALLTRIM(*answer).empty()) return false;
  const std::string text = ALLTRIM(*answer);
  // At most three digits are converted, so stoi cannot overflow; anything else becomes 0 and fails
  // the range check. For example, "7" gives 7, while "045" gives 45 and is refused.
  const int days = ISALLDIGITS(text) && text.size() <= 3 ? std::stoi(text) : 0;
  if (days < 1 || days > 30) {
    Stop("The number of days must be between 1 and 30");
    return false;
  }
  const bool slept = t.Apply([&] {
    t.AddComment("Task put to sleep for " + std::to_string(days) + " days");
    t.Sleep(days);
    return true;
  });
  if (!slept) return Refused(t);
  // ForLater is set only once the unit of work is accepted; the window does not reopen on a task
  // left for later.
  t.ForLater = true;
  return true;
}
