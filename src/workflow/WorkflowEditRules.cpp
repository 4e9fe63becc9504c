// The Workflow Editor's rules and dialogs: names and codes, the order of the
// steps, the targets a result may lead to, and the questions of new, rename,
// copy, add and insert, the results and a system action's two results.
#include <algorithm>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "workflow/WorkflowEditor.h"

namespace {

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

// Characters, not bytes.
size_t Chars(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each multibyte character
  // counts once. For example, "é" is 2 bytes but counts as 1.
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The one length rule of the editor: at least 10 characters after trimming. It applies to workflow
// names, renames and step names.
bool LongEnough(const std::string& name) { return Chars(ALLTRIM(name)) >= 10; }

// The code and name of a new workflow (new or copy), asked until valid.
std::optional<std::pair<std::string, std::string>> AskCodeAndName(const std::string& title,
                                                                  std::string name) {
  // Each retry shows the operator's last input again, because code and name are carried across
  // rounds. The loop ends only when the input is valid or the dialog is cancelled.
  std::string code;
  for (;;) {
    Array r = INPUTWINDOW(title, Array{Value("Code"), Value("Name")}, Array{Value(code), Value(name)},
                          Array{Value(4), Value(30)});
    if (INPUTWINCANCELLED(r) || r.size() < 2) return std::nullopt;
    // Upper-cases and trims the code before it is checked, so "ab12 " is validated, and stored, as
    // "AB12".
    code = UpperAscii(ALLTRIM(r[0].Text()));
    name = ALLTRIM(r[1].Text());
    std::string why = WORKFLOWCODEERROR(code);
    // Checks the name only when the code has passed, so each round reports at most one reason.
    if (why.empty()) why = WFNAMEERROR(name, "Workflow name is too short");
    if (why.empty()) return std::make_pair(code, name);
    Stop("Add Workflow", why);
  }
}

}  // namespace

// ---- Rules -----------------------------------------------------------------------------------

std::vector<std::string> WFSTEPLABELS(const TWorkflow& flow) {
  // Builds one label per step, in list order, with the first step marked by a leading "* ".
  std::vector<std::string> out;
  const int first = static_cast<int>(flow.FirstStep().ToInt64());
  for (const auto& s : flow.Steps)
    out.push_back((s.StepId() == first ? "* " : "") + ALLTRIM(s.Name()));
  return out;
}

// Allows a move only when the swapped order is one that OrderSteps would keep. To test this, it
// reorders a scratch workflow holding copies of the steps. For example, if A exits to B, moving B
// above A would be undone by the ordering, so the move is refused.
bool WFMOVEALLOWED(const TWorkflow& flow, int position, int direction) {
  const int other = position + direction;
  const int n = static_cast<int>(flow.Steps.size());
  // Refuses a zero direction and any move past either end of the list.
  if (position < 1 || position > n || other < 1 || other > n || direction == 0) return false;
  TWorkflow probe;
  probe.Steps = flow.Steps;
  std::swap(probe.Steps[position - 1], probe.Steps[other - 1]);
  std::vector<int> wanted;
  for (const auto& s : probe.Steps) wanted.push_back(s.StepId());
  probe.OrderSteps();
  for (int i = 0; i < n; ++i)
    if (probe.Steps[i].StepId() != wanted[i]) return false;
  return true;
}

// Returns "" for a name that is long enough; otherwise returns the caller's own message.
std::string WFNAMEERROR(const std::string& name, const std::string& tooShort) {
  return LongEnough(name) ? "" : tooShort;
}

std::string WFSYSTEMEXITSERROR(const TWorkStep& step) {
  if (!step.IsSystemAction()) return "";
  // An exit not chosen yet is a placeholder without a type.
  if (step.Exits.size() < 2 || step.Exits[0].type.empty() || step.Exits[1].type.empty())
    return "Both success and failure exits must be selected";
  return "";
}

// Offers targets for a new exit in three groups. First come the other steps of this workflow not
// already targeted, in list order. Next come the enabled workflows not already targeted, sorted by
// name. Last comes completion, when requested or when the step is a user task marked Complete.
std::vector<WfTarget> WFTARGETS(const TWorkflow& flow, const TWorkStep& step, bool withComplete) {
  std::vector<WfTarget> out;
  for (const auto& s : flow.Steps) {
    if (s.StepId() == step.StepId()) continue;
    const WorkExit e = WorkExit::ToStep(s.StepId());
    if (step.FindExits(e).empty()) out.push_back({ALLTRIM(s.Name()), e});
  }
  // Compares against this workflow's trimmed, upper-cased code, so the workflow being edited is
  // never offered as a target of itself.
  for (const auto& v : SQLGETHASHLIST(
           "SELECT Code, Name FROM rizuziz.workflows WHERE NOT IFNULL(Disabled, 0) AND Code <> %1 "
           "ORDER BY Name, Code",
           UpperAscii(ALLTRIM(flow.Code())))) {
    const std::string code = UpperAscii(ALLTRIM(v.Map().Get("Code").Text()));
    const WorkExit e = WorkExit::ToFlow(code);
    if (step.FindExits(e).empty())
      out.push_back({code + " " + ALLTRIM(v.Map().Get("Name").Text()), e});
  }
  if (withComplete || (step.IsUserTask() && step.Complete())) {
    // Leaves the caption empty here; each caller sets the caption it needs.
    WorkExit e = WorkExit::ToComplete("");
    out.push_back({"Complete the wokflow task", e});
  }
  return out;
}

std::optional<WorkExit> WFPICKACTION(const TWorkflow& flow, const TWorkStep& step,
                                     bool withComplete) {
  const auto targets = WFTARGETS(flow, step, withComplete);
  if (targets.empty()) {
    Stop(WFETITLE, "There is no step or workflow left to go to");
    return std::nullopt;
  }
  std::vector<std::string> labels;
  for (const auto& t : targets) labels.push_back(t.label);
  const int pos = GETSEL(labels, "Select the target step or workflow", labels.size() > 10);
  // GETSEL gives a position from 1. Any value outside the list, such as a cancel, yields no
  // target.
  if (pos < 1 || pos > static_cast<int>(targets.size())) return std::nullopt;
  return targets[pos - 1].exit;
}

// Counts the tasks still open in a step: Notes rows typed with this workflow's code and a Priority
// below 90, which leaves out Completed (99). Only rows whose Cargo tag id_CurStep equals stepId as
// a number are counted.
int WFTASKSINSTEP(const std::string& flowCode, int stepId) {
  int n = 0;
  for (const auto& v : SQLGETLIST("SELECT Cargo FROM Notes WHERE Type = %1 AND Priority < 90",
                                  UpperAscii(ALLTRIM(flowCode))))
    if (Decimal::FromText(TagValue(v.Text()).GetValue("id_CurStep")) == Decimal(stepId)) ++n;
  return n;
}

// ---- Dialogs ---------------------------------------------------------------------------------

std::optional<Decimal> WFSTARTFLOW() {
  auto answer = AskCodeAndName("Create Workflow", "");
  if (!answer) return std::nullopt;
  TWorkflow f;
  f.SetCode(answer->first);
  f.SetName(answer->second);
  // The new workflow is saved enabled and with no steps. The caller receives its id.
  f.SetDisabled(false);
  if (!f.Save()) {
    Stop("Add Workflow", "Error saving the workflow");
    return std::nullopt;
  }
  return f.id();
}

bool WFRENAMEFLOW(TWorkflow& flow) {
  std::string name = ALLTRIM(flow.Name());
  for (;;) {
    Array r = INPUTWINDOW("Rename the workflow", Array{Value("Name")}, Array{Value(name)},
                          Array{Value(30)});
    if (INPUTWINCANCELLED(r) || r.empty()) return false;
    name = ALLTRIM(r[0].Text());
    if (LongEnough(name)) break;
    Stop(WFETITLE, "Name is too short");
  }
  // Returns false for an unchanged name, so the caller has nothing to save. Even a changed name is
  // only set in memory here.
  if (name == ALLTRIM(flow.Name())) return false;
  flow.SetName(name);
  return true;
}

std::optional<Decimal> WFCOPYFLOW(TWorkflow& flow) {
  auto answer = AskCodeAndName("Copy to new Workflow", "Copy-" + ALLTRIM(flow.Name()));
  if (!answer) return std::nullopt;
  // Copy returns 0 when it fails, which is why the zero check below is the failure test.
  const Decimal id = flow.Copy(answer->first, answer->second);
  if (id.IsZero()) {
    Stop("Add Workflow", "Error saving the workflow");
    return std::nullopt;
  }
  return id;
}

bool WFADDSTEP(TWorkflow& flow, bool insert) {
  TWorkStep* cur = flow.CurStep();
  const std::string curName = cur ? ALLTRIM(cur->Name()) : "";
  // Falls back to adding when no step is selected, since an insert needs a current step to go in
  // front of.
  insert = insert && cur;
  if (insert && !OPERATOR().OkCancel(WFETITLE, "Insert a new step before " + curName +
                                                   "?\r\n\r\nAll steps that now exit to " +
                                                   curName + " will exit to the new step\r\n"
                                                   "and the new step will exit to " + curName))
    return false;
  std::string name;
  // Type 1 is User Task and 2 is System Action. The list field may come back as a number or as the
  // choice text; FORMCHOICE turns the text into its position.
  int type = 1;
  for (;;) {
    Array r = INPUTWINDOW(insert ? "Insert a new Step" : "Add a new Step",
                          Array{Value("Name"), Value("Type")}, Array{Value(name), Value(type)},
                          Array{Value(30), Value(Array{Value("User Task"), Value("System Action")})});
    if (INPUTWINCANCELLED(r) || r.size() < 2) return false;
    name = ALLTRIM(r[0].Text());
    type = r[1].IsNumber() ? static_cast<int>(r[1].Number().ToInt64())
                           : FORMCHOICE(r[1], {"User Task", "System Action"});
    if (LongEnough(name)) break;
    Stop(WFETITLE, "Step name is too short");
  }
  TWorkStep step;
  step.SetName(name);
  step.SetType(type == 2 ? "ACTION" : "TASK");
  // Saves the selected step's id before the step list grows, because cur may no longer point at
  // that step afterwards. The step is looked up again by id below.
  const int selected = cur ? cur->StepId() : 0;
  const bool added = insert ? flow.InsertStep(step) : flow.AddStep(step);
  if (!added) {
    Stop(WFETITLE, "Error saving the step");
    return false;
  }
  // Only after a plain add does it offer to link the selected step to the new one. The new step is
  // the last in Steps because AddStep appends.
  if (!insert && selected) {
    const int newId = flow.Steps.back().StepId();
    TWorkStep& from = flow.Steps[flow.StepIndexFromId(selected) - 1];
    if (OPERATOR().YesNo(WFETITLE, "Add " + name + " as an exit\r\nto " + curName + " ?", false))
      from.AddExits(WorkExit::ToStep(newId, name, "Go to step - " + name));
  }
  return true;
}

bool WFADDEXITS(TWorkflow& flow, TWorkStep& step) {
  // The caption and the help text are both required. A cancel or a blank answer abandons the
  // result without changing the step.
  auto caption = OPERATOR().Input("Add Step Result", "Result Caption", "");
  if (!caption || ALLTRIM(*caption).empty()) return false;
  auto help = OPERATOR().Input("Add Step Result", "Help Text", "");
  if (!help || ALLTRIM(*help).empty()) return false;
  auto target = WFPICKACTION(flow, step);
  if (!target) return false;
  WorkExit e = *target;
  e.caption = ALLTRIM(*caption);
  e.descrip = ALLTRIM(*help);
  e.escape = false;
  step.AddExits(e);
  return true;
}

// which is 1 for the success exit and 2 for the failure exit; any other value changes nothing.
bool WFSETSYSTEMEXIT(TWorkflow& flow, TWorkStep& step, int which) {
  if (which != 1 && which != 2) return false;
  // Always offers completion, because a system action has no Complete flag of its own.
  auto target = WFPICKACTION(flow, step, true);
  if (!target) return false;
  // Pads the list to two exits with unset placeholders, so setting the failure exit first leaves
  // an unset success exit at position 1.
  while (step.Exits.size() < 2)
    step.Exits.push_back(WorkExit::Unset(step.Exits.empty() ? "Success" : "Failure"));
  WorkExit e = *target;
  e.caption = which == 1 ? "Success" : "Failure";
  e.descrip = "";
  e.escape = false;
  step.Exits[which - 1] = e;
  return true;
}
