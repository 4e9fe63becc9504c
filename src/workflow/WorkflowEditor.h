#pragma once
// The "Workflow Editor" (WFE): workflows created, renamed, copied and
// disabled, their steps added, inserted, reordered, deleted and edited (user
// tasks with instructions, assignment, escalation, priority, results, an
// opening file, requirements and a checklist; system actions with their
// waits, action and success and failure results), and the workflow drawn as
// an HTML tree in the browser.
//
// Steps are listed in the order a load gives them: each step before the
// steps its results lead to, the list order deciding only between steps the
// results leave unordered. "^" and "v" therefore move a step only where the
// results allow it, so the order shown is the order stored.
#include <optional>
#include <string>
#include <vector>

#include "workflow/Workflow.h"

inline constexpr const char* WFEWINDOWNAME = "WFE";
inline constexpr const char* WFRWINDOWNAME = "WFR";
inline constexpr const char* WFETITLE = "Workflow Editor";
inline constexpr const char* WFDIAGRAMFILE = "WorkflowDiagram.html";
// A diagram stops a branch after this many steps (a loop).
inline constexpr int WFDIAGRAMMAXSTEPS = 50;
// At most this many further trees of steps no result leads to.
inline constexpr int WFDIAGRAMMAXUNREACHABLE = 10;

// ---- Rules -----------------------------------------------------------------------------------

// The list of steps as shown: the first step marked "* ".
std::vector<std::string> WFSTEPLABELS(const TWorkflow& flow);
// Whether the step at `position` (from 1) may move one place up (-1) or
// down (+1): the neighbours swap only when a load would keep them so.
bool WFMOVEALLOWED(const TWorkflow& flow, int position, int direction);
// Why a name is refused ("" when it is not): workflows and steps need at
// least 10 characters.
std::string WFNAMEERROR(const std::string& name, const std::string& tooShort);
// Why a system action step cannot be left: both its success and its failure
// result must lead somewhere. "" when they do (or for a user task).
std::string WFSYSTEMEXITSERROR(const TWorkStep& step);

// One entry of the target list: the text shown and the exit it makes.
struct WfTarget {
  std::string label;
  WorkExit exit;  // caption and description empty
};
// The targets the step may get as a result: the other steps it does not
// exit to yet, then the enabled workflows other than this one it does not
// start yet (by name and code), and "Complete the wokflow task" when asked
// for or when the step allows completing.
std::vector<WfTarget> WFTARGETS(const TWorkflow& flow, const TWorkStep& step, bool withComplete);
// WFPICKACTION: the operator picks one of WFTARGETS; nothing when cancelled
// or when there is nothing to pick.
std::optional<WorkExit> WFPICKACTION(const TWorkflow& flow, const TWorkStep& step,
                                     bool withComplete = false);
// The number of this company's open tasks now in the step.
int WFTASKSINSTEP(const std::string& flowCode, int stepId);

// ---- Dialogs ---------------------------------------------------------------------------------

// "Create Workflow": a new workflow, saved enabled with no steps; its id,
// nothing when cancelled or not saved.
std::optional<Decimal> WFSTARTFLOW();
// "Rename the workflow": true when the name changed (not saved yet).
bool WFRENAMEFLOW(TWorkflow& flow);
// "Copy to new Workflow": the copy's id, nothing when cancelled or failed.
std::optional<Decimal> WFCOPYFLOW(TWorkflow& flow);
// "Add a new Step" / "Insert a new Step" before the current step; true when
// a step was added.
bool WFADDSTEP(TWorkflow& flow, bool insert);
// "Add Step Result": caption, help text and target appended to the step.
bool WFADDEXITS(TWorkflow& flow, TWorkStep& step);
// The window "Add/Edit Step Result" (WFR): the edited exit, nothing when
// cancelled.
std::optional<WorkExit> WFEDITRESULT(const TWorkflow& flow, const TWorkStep& step,
                                     const WorkExit& exit);
// A system action's success (1) or failure (2) result picked and stored in
// its place; true when it changed.
bool WFSETSYSTEMEXIT(TWorkflow& flow, TWorkStep& step, int which);

// ---- The diagram -----------------------------------------------------------------------------

// The page "WorkflowDiagram.html" as text: a nested-list tree from the
// first step ("Start here"), then up to 10 trees of steps no result reaches
// ("Unreachable"). Every text from the workflow is HTML-escaped.
std::string WFDIAGRAMHTML(TWorkflow& flow);
// Writes the page in a private folder and opens it with the desktop's
// program. False when it could not be written or opened (the operator is
// told; when no program opens it, where the file is).
bool WFDISPLAYTREE(TWorkflow& flow);
// What the operator is told when the page at `path` was written but no
// program opened it.
std::string WFDIAGRAMNOVIEWER(const std::string& path);

// ---- The window ------------------------------------------------------------------------------

// The editor (menu "Workflow Editor", letter "W").
void WORKFLOWEDITOR();
