// The Workflow Editor window "WFE" and its handler WFEACTION, and the
// result window "WFR" (WFEDITRESULT).
#include "workflow/WorkflowEditor.h"

#include <algorithm>
#include <functional>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/AttachFile.h"
#include "shell/ErrorSys.h"
#include "shell/Main.h"
#include "shell/UserMaint.h"
#include "ui/Kit.h"
#include "workflow/SysActions.h"

namespace {

// Left column, in pixels, of the step side of the editor; every step control is placed at this
// value plus its own offset, so this one number moves the whole step panel.
constexpr int kRight = 350;

// Reads a control's value as an int, with any non-number read as 0; list and combo positions here
// are 1-based, so 0 always means nothing is selected.
int Int(const Value& v) { return v.IsNumber() ? static_cast<int>(v.Number().ToInt64()) : 0; }

// Turns strings into the Array that a control's Items property takes.
Array Texts(const std::vector<std::string>& items) { return Array(items.begin(), items.end()); }

// Every refusal and error in both windows uses this Stop message under the editor's title.
void Stop(const std::string& text) { OPERATOR().Message(MsgKind::Stop, WFETITLE, text); }

// ---- "Add/Edit Step Result" -------------------------------------------------------------------

class ResultWindow {
 public:
  // Builds the result dialog and fills it from exit. flow and step are held by reference, so both
  // must outlive Run. The three buttons all route to Act by name.
  ResultWindow(const TWorkflow& flow, const TWorkStep& step, const WorkExit& exit)
      : flow_(flow), step_(step), exit_(exit),
        w_(WFRWINDOWNAME, "Add/Edit Step Result", 400, 400) {
    kit::Window& w = w_;
    w.AddLabel("l_caption", "Caption", {20, 20, 100, 20});
    w.AddTextBox("t_caption", {40, 20, 360, 24}, kit::TextOptions{.maxLength = 60})
        .SetToolTip("This text will be displayed on the button");
    w.AddLabel("l_descrip", "Description", {80, 20, 100, 20});
    w.AddEditBox("e_descrip", {100, 20, 360, 120}).SetToolTip("Help text for the user");
    w.AddLabel("l_next", "Next Action", {240, 20, 100, 20});
    w.AddButton("b_select", "Select", {236, 300, 80, 26})
        .SetToolTip("Choose from list of steps and workflows");
    w.AddTextBox("t_target", {270, 20, 360, 24}, kit::TextOptions{.readOnly = true});
    w.AddButton("b_cancel", "Cancel", {340, 180, 90, 30});
    w.AddButton("b_save", "Save", {340, 290, 90, 30});
    w["t_caption"].SetValue(Value(exit.caption));
    w["e_descrip"].SetValue(Value(exit.descrip));
    // The target is shown as step names it for this exit.
    w["t_target"].SetValue(Value(step.ExitActionName(exit)));
    w.On("b_select", kit::Action::Click, [this](const kit::Event&) { Act("PickAction"); });
    w.On("b_save", kit::Action::Click, [this](const kit::Event&) { Act("DoneResult"); });
    w.On("b_cancel", kit::Action::Click, [this](const kit::Event&) { Act("CancelResult"); });
  }
  // result_ is set only by a successful save in Act, so Cancel, or closing the window, gives an
  // empty optional.
  std::optional<WorkExit> Run() {
    w_.Activate();
    return result_;
  }

 private:
  // Runs inside ERRORGUARD. Any name other than PickAction and DoneResult, which in practice means
  // CancelResult, just releases the window and leaves result_ empty.
  void Act(const std::string& action) {
    ERRORGUARD([&] {
      if (action == "PickAction") {
        // A picked target is only held in target_ and shown in the box; exit_ stays as it was, so
        // cancelling afterwards drops the pick.
        if (auto t = WFPICKACTION(flow_, step_)) {
          target_ = *t;
          w_["t_target"].SetValue(Value(step_.ExitActionName(*t)));
        }
      } else if (action == "DoneResult") {
        // The saved exit starts from the picked target if there is one, otherwise from the exit as
        // passed, so its target fields carry over. Caption and description always come from the
        // controls.
        WorkExit e = target_.value_or(exit_);
        e.caption = ALLTRIM(w_["t_caption"].GetValue().Text());
        e.descrip = ALLTRIM(w_["e_descrip"].GetValue().Text());
        // Every exit saved through this dialog has escape cleared.
        e.escape = false;
        // A caption that is empty or all blanks (ALLTRIM) keeps the window open with result_
        // unset, so the user can correct it.
        if (e.caption.empty()) {
          Stop("The result needs a caption");
          return;
        }
        result_ = e;
        w_.Release();
      } else {
        w_.Release();
      }
    });
  }
  // Read-only references to the caller's workflow and step, used by WFPICKACTION and
  // ExitActionName.
  const TWorkflow& flow_;
  const TWorkStep& step_;
  // Copy of the exit as passed; it is the base for Save when no target was picked.
  WorkExit exit_;
  // target_ holds the last picked target; result_ holds the saved exit that Run returns.
  std::optional<WorkExit> target_, result_;
  kit::Window w_;
};

// ---- "Workflow Editor" ---------------------------------------------------------------------

// Controls shown only while a workflow is enabled, and per kind of step.
const char* const kFlowControls[] = {"b_copy",     "b_name",   "l_linkto",   "rg_linkto",
                                     "l_defuser",  "co_defuser", "lbl_steps",  "l_Steps",
                                     "b_up",       "b_first",  "b_down",     "l_stephint",
                                     "b_insert",   "b_addstep", "b_diagram"};
// Shown whenever there is a current step, whatever its kind.
const char* const kStepControls[] = {"l_stepname", "t_stepname", "b_delstep"};
// Shown only when the current step is not a system action.
const char* const kTaskControls[] = {
    "l_instructions", "e_instructions", "l_assign",    "co_assign",   "l_escalation",
    "l_after",        "t_escdays",      "l_days",      "l_goto",      "co_escstep",
    "l_priority",     "rg_priority",    "l_results1",  "l_results2",  "l_results3",
    "l_Exits",        "b_addexit",      "b_editexit",  "b_delexit",   "b_openfile",
    "l_openfile",     "ck_comment",     "ck_attach",   "ck_complete", "b_checklist"};
// Shown only when the current step is a system action.
const char* const kActionControls[] = {"l_system",  "l_firstwait", "t_startdays", "l_then1",
                                       "co_action", "l_okwait",    "t_gooddays",  "l_then2",
                                       "t_goodstep", "b_goodstep", "l_onfail",    "t_badstep",
                                       "b_badstep"};

// Edits one loaded workflow (flow_) at a time, with its list on the left and the current step's
// fields on the right. Control edits are not applied live. WriteStep copies the shown step back
// into flow_ before anything changes the current step or the step order. SaveFlow writes the
// workflow out when another workflow is picked or created, on Copy or Done, and on close.
class EditorWindow {
 public:
  // All controls are created up front; Show later only hides or reveals them.
  EditorWindow() : w_(WFEWINDOWNAME, WFETITLE, 760, 440) {
    BuildFlowSide();
    BuildStepSide();
    Bind();
  }

  // Mapping is refreshed before anything is listed. The first listed workflow is loaded, if there
  // is one: the enabled ones come first, then by Code and id. The final Show also covers an empty
  // list, where only the workflow list, New Workflow and Done stay visible.
  void Run() {
    WFREFRESHMAPPING();
    ListFlows();
    if (!ids_.empty()) LoadFlow(ids_.front());
    Show();
    w_.Activate();
  }

 private:
  // ---- Layout ----
  void BuildFlowSide() {
    kit::Window& w = w_;
    w.AddLabel("l_workflows", "Workflows", {10, 10, 100, 20});
    w.AddButton("b_newflow", "New Workflow", {8, 220, 110, 24}).SetToolTip("Create a new workflow");
    w.AddComboBox("co_Workflows", {36, 10, 320, 24}).SetFont({"Consolas", 9});
    w.AddCheckBox("ck_disable", "disabled", {66, 10, 100, 22})
        .SetToolTip("disabled workflows cannot be used to start tasks");
    w.AddButton("b_copy", "Copy", {64, 200, 60, 24}).SetToolTip("Create a copy of this workflow");
    w.AddButton("b_name", "Name", {64, 270, 60, 24}).SetToolTip("Rename this workflow");
    w.AddLabel("l_linkto", "Link to", {96, 10, 60, 20});
    // Positions 1 to 3 are stored as LinkTo 1, 2 and 0; SaveFlow and FillFlow convert between
    // them.
    w.AddRadioGroup("rg_linkto", {94, 70, 260, 24}, {"Merchant", "Dealer", "None"});
    w.AddLabel("l_defuser", "Default User or Group", {126, 10, 150, 20})
        .SetToolTip("Assign to this user/group if the first step does not have an assignment");
    w.AddComboBox("co_defuser", {124, 160, 170, 24});
    w.AddLabel("lbl_steps", "Workflow Steps (* first)", {154, 10, 200, 20});
    w.AddListBox("l_Steps", {174, 10, 280, 190});
    w.AddButton("b_up", "^", {174, 296, 34, 28}).SetToolTip("Move selected step up the list");
    w.AddButton("b_first", "*", {208, 296, 34, 28})
        .SetToolTip("Make the selected step the starting step");
    w.AddButton("b_down", "v", {242, 296, 34, 28}).SetToolTip("Move selected step down the list");
    auto& hint = w.AddLabel("l_stephint",
                            "Steps are listed in the order of their results: ^ and v move only "
                            "steps the results leave in any order",
                            {366, 10, 320, 32});
    hint.Set("WordWrap", Value(true));
    hint.SetFont({"", 7});
    w.AddButton("b_insert", "Insert Step", {402, 10, 100, 28})
        .SetToolTip("Insert a step between this step and its exits");
    w.AddButton("b_addstep", "Add Step", {402, 116, 100, 28})
        .SetToolTip("Add a new step to the workflow");
    w.AddButton("b_diagram", "Diagram", {402, 222, 100, 28})
        .SetToolTip("Show a tree diagram of this workflow");
    w.AddButton("b_done", "Done", {402, 650, 100, 28});
  }

  void BuildStepSide() {
    kit::Window& w = w_;
    w.AddLabel("l_stepname", "Step Name", {10, kRight, 80, 20});
    w.AddTextBox("t_stepname", {8, kRight + 80, 200, 24}, kit::TextOptions{.maxLength = 30});
    w.AddButton("b_delstep", "Delete this step", {8, kRight + 290, 110, 24});
    // A user task.
    w.AddLabel("l_instructions", "Instructions", {40, kRight, 80, 20});
    w.AddEditBox("e_instructions", {40, kRight + 80, 320, 68})
        .SetToolTip("this will be displayed when the step is active");
    w.AddLabel("l_assign", "Assignment", {116, kRight, 80, 20});
    w.AddComboBox("co_assign", {114, kRight + 80, 220, 24})
        .SetToolTip("auto-assign this step when started");
    w.AddLabel("l_escalation", "Escalation", {146, kRight, 70, 20});
    w.AddLabel("l_after", "after", {146, kRight + 70, 35, 20});
    w.AddTextBox("t_escdays", {144, kRight + 105, 40, 24}, kit::TextOptions{.mask = "999"});
    w.AddLabel("l_days", "days", {146, kRight + 150, 35, 20});
    // The step to go to has a line of its own: its first entry,
    // "<change priority to Immediate>", is wider than the rest of a line.
    w.AddLabel("l_goto", "go to", {174, kRight + 70, 35, 20});
    w.AddComboBox("co_escstep", {172, kRight + 105, 295, 24});
    w.AddLabel("l_priority", "Priority", {204, kRight, 70, 20});
    // Positions 1 to 3 are stored as priority -1, 0 and 1.
    w.AddRadioGroup("rg_priority", {202, kRight + 80, 300, 24}, {"Immediate", "Normal", "Waiting"});
    w.AddLabel("l_results1", "Allowed results", {232, kRight, 95, 18});
    w.AddLabel("l_results2", "of this step ", {250, kRight, 95, 18});
    w.AddLabel("l_results3", "and the action", {268, kRight, 95, 18});
    w.AddListBox("l_Exits", {232, kRight + 100, 220, 72})
        .SetToolTip("User selects one of these options as the 'result' of performing the step and "
                    "is directed to another step or workflow");
    w.AddButton("b_addexit", "Add", {232, kRight + 330, 60, 24}).SetToolTip("Add a new option");
    w.AddButton("b_editexit", "Edit", {258, kRight + 330, 60, 24}).SetToolTip("Edit selected option");
    w.AddButton("b_delexit", "Remove", {284, kRight + 330, 60, 24})
        .SetToolTip("Remove selected option");
    w.AddButton("b_openfile", "Set 'Open File'", {310, kRight, 130, 26})
        .SetToolTip("add a file to be opened when entering the step");
    w.AddLabel("l_openfile", "", {314, kRight + 140, 250, 20});
    w.AddCheckBox("ck_comment", "require a comment", {340, kRight, 160, 22})
        .SetToolTip("force at least one comment to be added during this step");
    w.AddCheckBox("ck_attach", "require an attachment", {340, kRight + 170, 180, 22})
        .SetToolTip("force at least one file to be attached to the merchant or dealer during this "
                    "step");
    w.AddCheckBox("ck_complete", "allow complete task", {366, kRight, 160, 22})
        .SetToolTip("the task may be completed on this step");
    w.AddButton("b_checklist", "Add a Checklist", {364, kRight + 170, 150, 26});
    // A system action.
    w.AddLabel("l_system", "SYSTEM ACTION (no user interaction)", {44, kRight, 300, 20})
        .SetToolTip("System actions are performed automatically when the step is started");
    w.AddLabel("l_firstwait", "First wait", {76, kRight, 70, 20});
    w.AddTextBox("t_startdays", {74, kRight + 70, 40, 24}, kit::TextOptions{.mask = "999"});
    w.AddLabel("l_then1", "days then  ", {76, kRight + 115, 70, 20});
    w.AddComboBox("co_action", {74, kRight + 190, 210, 24})
        .SetToolTip("System action that will be performed when this step is started");
    w.AddLabel("l_okwait", "if ok wait", {108, kRight, 70, 20});
    w.AddTextBox("t_gooddays", {106, kRight + 70, 40, 24}, kit::TextOptions{.mask = "999"});
    w.AddLabel("l_then2", "days then  ", {108, kRight + 115, 70, 20});
    w.AddTextBox("t_goodstep", {106, kRight + 190, 145, 24}, kit::TextOptions{.readOnly = true});
    w.AddButton("b_goodstep", "Change", {106, kRight + 340, 60, 24});
    w.AddLabel("l_onfail", "on fail go to", {140, kRight, 110, 20});
    w.AddTextBox("t_badstep", {138, kRight + 190, 145, 24}, kit::TextOptions{.readOnly = true});
    w.AddButton("b_badstep", "Change", {138, kRight + 340, 60, 24});
  }

  void Bind() {
    // Each button's click is routed to WFEACTION under the action name paired with it here.
    const std::pair<const char*, const char*> clicks[] = {
        {"b_newflow", "NewFlow"},      {"b_name", "NameFlow"},       {"b_copy", "CopyFlow"},
        {"b_down", "StepDn"},          {"b_up", "StepUp"},           {"b_addstep", "AddStep"},
        {"b_insert", "InsertStep"},    {"b_first", "FirstStep"},     {"b_delstep", "DelStep"},
        {"b_addexit", "AddExits"},     {"b_editexit", "EditExit"},   {"b_badstep", "EditBadExit"},
        {"b_goodstep", "EditGoodExit"}, {"b_delexit", "DeleteExit"}, {"b_checklist", "Checklist"},
        {"b_openfile", "OpenFile"},    {"b_done", "Done"},           {"b_diagram", "Diagram"}};
    for (const auto& [control, action] : clicks) {
      const std::string a = action;
      // Each handler captures its own copy of the action name.
      w_.On(control, kit::Action::Click, [this, a](const kit::Event&) { WFEACTION(a); });
    }
    const std::pair<const char*, const char*> changes[] = {{"co_Workflows", "PickFlow"},
                                                           {"ck_disable", "Disable"},
                                                           {"l_Steps", "PickStep"},
                                                           {"co_action", "PickAction"}};
    for (const auto& [control, action] : changes) {
      const std::string a = action;
      w_.On(control, kit::Action::Change, [this, a](const kit::Event&) { WFEACTION(a); });
    }
    w_.On("l_Exits", kit::Action::DblClick, [this](const kit::Event&) { WFEACTION("EditExit"); });
    // Closing always tries a save first. ERRORGUARD catches any error from it, and true is
    // returned either way, so the close proceeds.
    w_.SetCloseQuery([this] {
      ERRORGUARD([this] { SaveFlow(); });
      return true;
    });
  }

  // ---- WFEACTION ----
  void WFEACTION(const std::string& a) {
    // NewFlow, PickFlow and Done work with nothing loaded. Every action after the loaded_ check
    // needs a workflow, and every action after Current() needs a current step. With a workflow
    // that has no steps, only the flow actions and AddStep/InsertStep do anything.
    ERRORGUARD([&] {
      if (a == "NewFlow") return NewFlow();
      if (a == "PickFlow") return PickFlow();
      if (a == "Done") {
        SaveFlow();
        return w_.Release();
      }
      if (!loaded_) return;
      if (a == "Disable") {
        // Applied to flow_ at once, though stored only by SaveFlow. The relist updates the "X-"
        // prefix, and Show hides or reveals the flow controls.
        flow_.SetDisabled(w_["ck_disable"].GetValue().Logical());
        ListFlows();
        return Show();
      }
      if (a == "NameFlow") {
        // The list is rebuilt only when WFRENAMEFLOW reports a change.
        if (WFRENAMEFLOW(flow_)) ListFlows();
        return;
      }
      if (a == "CopyFlow") {
        // Saved first, so the edits are stored before WFCOPYFLOW is called.
        SaveFlow();
        if (WFCOPYFLOW(flow_)) ListFlows();
        return;
      }
      if (a == "Diagram") {
        // false lets a system action that lacks its results still show the diagram, while its
        // typed values reach flow_ first.
        WriteStep(false);
        WFDISPLAYTREE(flow_);
        return;
      }
      if (a == "AddStep" || a == "InsertStep") return AddStep(a == "InsertStep");
      if (a == "PickStep") {
        // The step being left is written back before CurStepPtr changes. The list position then
        // becomes the current step, and ShowSteps reads it into the controls.
        WriteStep();
        flow_.CurStepPtr = Int(w_["l_Steps"].GetValue());
        return ShowSteps();
      }
      TWorkStep* step = Current();
      if (!step) return;
      // -1 moves the step up one place, +1 moves it down.
      if (a == "StepUp" || a == "StepDn") return Move(a == "StepUp" ? -1 : 1);
      if (a == "FirstStep") {
        WriteStep(false);  // shown again: what was typed stays
        // The first step is recorded by id, not by position, so later reordering keeps it.
        flow_.SetFirstStep(Decimal(step->StepId()));
        return ShowSteps();
      }
      if (a == "DelStep") return DeleteStep(*step);
      if (a == "PickAction") return;  // written back with the step
      // Picking a system action's success or failure result is not leaving
      // the step: its missing results are not reported then, and the waits
      // typed so far are kept for the step to be shown again with them.
      WriteStep(a != "EditGoodExit" && a != "EditBadExit");
      // Each handler reports whether it changed the step. Only a change re-sorts the steps and
      // reshows them through Reorder.
      bool changed = false;
      if (a == "AddExits") changed = WFADDEXITS(flow_, *step);
      if (a == "EditExit") changed = EditExit(*step);
      if (a == "DeleteExit") changed = DeleteExit(*step);
      if (a == "EditGoodExit") changed = WFSETSYSTEMEXIT(flow_, *step, 1);
      if (a == "EditBadExit") changed = WFSETSYSTEMEXIT(flow_, *step, 2);
      if (a == "Checklist") changed = Checklist(*step);
      if (a == "OpenFile") changed = OpenFile(*step);
      if (changed) Reorder();
    });
  }

  // ---- Workflows ----
  void ListFlows() {
    // ids_ and labels grow together, so combo position p (1-based) names ids_[p-1].
    ids_.clear();
    std::vector<std::string> labels;
    for (const auto& v : SQLGETHASHLIST(
             "SELECT id, Code, Name, IFNULL(Disabled, 0) AS Off FROM rizuziz.workflows "
             "ORDER BY IFNULL(Disabled, 0), Code, id")) {
      const ValueMap& m = v.Map();
      Decimal id = m.Get("id").Number();
      // The workflow being edited shows as it stands here.
      const bool here = loaded_ && id == flow_.id();
      const Value stored = m.Get("Off");
      // Off may come back as a number or as a logical; a non-zero number counts as disabled.
      const bool off = here ? flow_.Disabled()
                            : stored.IsNumber() ? !stored.Number().IsZero() : stored.Logical();
      const std::string code = here ? flow_.Code() : ALLTRIM(m.Get("Code").Text());
      const std::string name = here ? ALLTRIM(flow_.Name()) : ALLTRIM(m.Get("Name").Text());
      // For example, a disabled workflow with code AB and name Test is listed as "X-AB Test".
      labels.push_back((off ? "X-" : "") + code + " " + name);
      ids_.push_back(id);
    }
    w_["co_Workflows"].Set("Items", Value(Texts(labels)));
    if (loaded_) {
      auto it = std::find(ids_.begin(), ids_.end(), flow_.id());
      // Selects the loaded workflow by its 1-based position, or nothing (0) when it is no longer
      // in the table.
      w_["co_Workflows"].SetValue(Value(it == ids_.end() ? 0 : int(it - ids_.begin()) + 1));
    }
  }

  // Loads into a temporary first, so a failed load leaves the previous flow_ and loaded_
  // untouched.
  void LoadFlow(const Decimal& id) {
    TWorkflow f;
    if (!f.Load(Value(id))) {
      Stop("Cannot load the workflow");
      return;
    }
    flow_ = std::move(f);
    loaded_ = true;
    // Starts on the first step, or 0 when there are no steps.
    flow_.CurStepPtr = flow_.Steps.empty() ? 0 : 1;
    // Cleared before anything else runs. Otherwise a step id from the previous workflow could
    // match a step in this one, and a WriteStep would copy old controls into it.
    shownId_ = 0;
    ListFlows();
    FillFlow();
  }

  void PickFlow() {
    // Positions are 1-based. An out-of-range position, or reselecting the loaded workflow, does
    // nothing, which avoids a needless save and reload.
    const int pos = Int(w_["co_Workflows"].GetValue());
    if (pos < 1 || pos > static_cast<int>(ids_.size())) return;
    if (loaded_ && ids_[pos - 1] == flow_.id()) return;
    SaveFlow();
    LoadFlow(ids_[pos - 1]);
    Show();
  }

  void NewFlow() {
    SaveFlow();
    // Loaded only when WFSTARTFLOW returns an id.
    if (auto id = WFSTARTFLOW()) {
      LoadFlow(*id);
      Show();
    }
  }

  // WFSAVEFLOW: the controls into the workflow and its current step, then
  // the workflow with its steps.
  void SaveFlow() {
    // Nothing is saved before a workflow is loaded.
    if (!loaded_) return;
    flow_.SetDisabled(w_["ck_disable"].GetValue().Logical());
    const int link = Int(w_["rg_linkto"].GetValue());
    // Position 3 (None) is stored as 0 and position 2 as 2; anything else, including no selection,
    // is stored as 1. FillFlow reverses this: 0 shows as 3, 2 as 2, and any other value as 1.
    flow_.SetLinkTo(Decimal(link == 3 ? 0 : link == 2 ? 2 : 1));
    const int def = Int(w_["co_defuser"].GetValue());
    // The default user changes only on a valid selection; with no selection, the stored value is
    // kept.
    if (def >= 1 && def <= static_cast<int>(defUser_.values.size()))
      flow_.SetDefUser(defUser_.values[def - 1]);
    // When WriteStep stops on a system action lacking results, the save still goes ahead, with
    // that step's waits as they were.
    WriteStep();
    // A failed save only shows a message; flow_ stays loaded as edited.
    if (!flow_.Save()) Stop("Error saving the workflow");
  }

  void FillFlow() {
    w_["ck_disable"].SetValue(Value(flow_.Disabled()));
    const int link = static_cast<int>(flow_.LinkTo().ToInt64());
    w_["rg_linkto"].SetValue(Value(link == 0 ? 3 : link == 2 ? 2 : 1));
    // The choices are rebuilt on each fill, so a change made to them elsewhere shows up on the
    // next load.
    defUser_ = USERGRPCTRLMGR();
    const std::string def = ALLTRIM(flow_.DefUser());
    // A default user not among the offered choices (PositionOf gives 0) is appended under its
    // name. It then stays selected, and SaveFlow keeps it.
    if (!def.empty() && defUser_.PositionOf(def) == 0) {
      defUser_.labels.push_back(USERORGROUPNAME(def));
      defUser_.values.push_back(def);
    }
    w_["co_defuser"].Set("Items", Value(Texts(defUser_.labels)));
    // 0 selects nothing when no default is set.
    w_["co_defuser"].SetValue(Value(def.empty() ? 0 : defUser_.PositionOf(def)));
    ShowSteps();
  }

  // ---- Steps ----
  TWorkStep* Current() { return flow_.CurStep(); }

  // The step list as a load gives it, the current step kept selected.
  void Reorder() {
    // The id is kept across OrderSteps because positions change, and CurStepPtr then follows that
    // id. With no current step, the old pointer is kept and ShowSteps clamps it.
    const TWorkStep* cur = Current();
    const int id = cur ? cur->StepId() : 0;
    flow_.OrderSteps();
    flow_.CurStepPtr = id ? flow_.StepIndexFromId(id) : flow_.CurStepPtr;
    ShowSteps();
  }

  void ShowSteps() {
    const int n = static_cast<int>(flow_.Steps.size());
    // Holds the pointer within 1..n, or at 0 with no steps; for example, a pointer of 6 with 5
    // steps becomes 5.
    flow_.CurStepPtr = n == 0 ? 0 : std::clamp(flow_.CurStepPtr, 1, n);
    w_["l_Steps"].Set("Items", Value(Texts(WFSTEPLABELS(flow_))));
    w_["l_Steps"].SetValue(Value(flow_.CurStepPtr));
    // Up and down are enabled only where WFMOVEALLOWED permits the move.
    w_["b_up"].SetEnabled(WFMOVEALLOWED(flow_, flow_.CurStepPtr, -1));
    w_["b_down"].SetEnabled(WFMOVEALLOWED(flow_, flow_.CurStepPtr, 1));
    // ReadStep makes this step the one the next WriteStep writes to.
    ReadStep();
    Show();
  }

  void Move(int direction) {
    // What was typed is kept; WriteStep finds the step by id, so the swap below does not misdirect
    // it.
    WriteStep(false);
    const int pos = flow_.CurStepPtr;
    // Checked here as well as through the buttons' enabled state.
    if (!WFMOVEALLOWED(flow_, pos, direction)) {
      Stop("The results of the steps keep this step where it is");
      return;
    }
    // For example, pos 3 moving up swaps Steps[2] with Steps[1], and the pointer follows to 2.
    std::swap(flow_.Steps[pos - 1], flow_.Steps[pos - 1 + direction]);
    flow_.CurStepPtr = pos + direction;
    ShowSteps();
  }

  void AddStep(bool insert) {
    // Written back before WFADDSTEP changes the step list.
    WriteStep();
    // Used as the fallback current step when no step id is above 0.
    const int selected = Current() ? Current()->StepId() : 0;
    if (!WFADDSTEP(flow_, insert)) return;
    // The new step (the highest id) becomes the one edited.
    int newId = 0;
    // The highest id over all steps; it stays 0 only when the list is empty or every id is 0.
    for (const auto& s : flow_.Steps) newId = std::max(newId, s.StepId());
    flow_.OrderSteps();
    flow_.CurStepPtr = flow_.StepIndexFromId(newId ? newId : selected);
    // Cleared so no write can reach a step before ShowSteps reads the new current one.
    shownId_ = 0;
    ShowSteps();
  }

  void DeleteStep(TWorkStep& step) {
    const std::string name = ALLTRIM(step.Name());
    if (!OPERATOR().YesNo(WFETITLE, "Delete the step " + name, true)) return;
    // Tasks in the step could neither load it nor move on.
    if (const int n = WFTASKSINSTEP(flow_.Code(), step.StepId()); n > 0) {
      Stop("The step " + name + " cannot be deleted: " + std::to_string(n) +
           (n == 1 ? " open task is" : " open tasks are") + " in it");
      return;
    }
    // Deletes the step at the current position, which is the step passed in.
    if (!flow_.DeleteStep(flow_.CurStepPtr)) {
      Stop("Error deleting the step");
      return;
    }
    // The deleted step can no longer be the shown one.
    shownId_ = 0;
    Reorder();
  }

  bool EditExit(TWorkStep& step) {
    // The Exits list position is 1-based; with no selection (0) or a stale one, nothing changes.
    // The list's double-click also lands here.
    const int pos = Int(w_["l_Exits"].GetValue());
    if (pos < 1 || pos > static_cast<int>(step.Exits.size())) return false;
    // The exit is replaced only when the dialog was saved.
    auto edited = ResultWindow(flow_, step, step.Exits[pos - 1]).Run();
    if (!edited) return false;
    step.Exits[pos - 1] = *edited;
    return true;
  }

  bool DeleteExit(TWorkStep& step) {
    const int pos = Int(w_["l_Exits"].GetValue());
    if (pos < 1 || pos > static_cast<int>(step.Exits.size())) return false;
    // The caption is shown on a line of its own under the question.
    if (!OPERATOR().YesNo(WFETITLE, "Remove the exit option\r\n" + step.Exits[pos - 1].caption,
                          true))
      return false;
    step.Exits.erase(step.Exits.begin() + (pos - 1));
    return true;
  }

  bool Checklist(TWorkStep& step) {
    auto items =
        ORDEREDLIST(step.Checklist, "Checklist items to be completed", WFETITLE, 10);
    // Blank items are dropped, and the list is then cut to 10; for example, 12 items with one
    // blank leave 11, cut to 10.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const std::string& s) { return ALLTRIM(s).empty(); }),
                items.end());
    if (items.size() > 10) items.resize(10);
    // An unchanged list returns false, so the steps are not re-sorted.
    if (items == step.Checklist) return false;
    step.Checklist = items;
    return true;
  }

  // WFADDOPENFILE.
  bool OpenFile(TWorkStep& step) {
    // The button toggles. With no file set, one is attached; with a file set, its AttachFile row
    // is deleted and the step's file is cleared.
    const std::string code = ALLTRIM(step.OpenFile());
    if (code.empty()) {
      std::string name;
      const std::string added = QUICKATTACHFILE(
          "Select a file to be opened at the beginning of the step", "WF_" + flow_.Code(), &name);
      // An empty code means nothing was attached, and the step is left as it was.
      if (added.empty()) return false;
      step.SetOpenFile(added);
      step.SetOpenName(name);
      return true;
    }
    // If the delete fails, the step keeps its file and false is returned.
    if (!OSERVER->Execute(
            SQLSUBSTITUTE("DELETE FROM AttachFile WHERE id = %1", AFCODETOID(code)))) {
      Stop("Cannot remove the file: " + OSERVER->Error());
      return false;
    }
    step.SetOpenFile("");
    step.SetOpenName("");
    return true;
  }

  // The step's controls from the step.
  void ReadStep() {
    const TWorkStep* s = Current();
    // Set even when there is no step (to 0), which makes the next WriteStep do nothing.
    shownId_ = s ? s->StepId() : 0;
    if (!s) return;
    kit::Window& w = w_;
    w["t_stepname"].SetValue(Value(ALLTRIM(s->Name())));
    if (s->IsSystemAction()) {
      std::vector<std::string> actions = WFACTIONLIST();
      const std::string action = ALLTRIM(s->Action());
      int pos = 0;
      for (size_t i = 0; i < actions.size(); ++i)
        if (UpperAscii(actions[i]) == UpperAscii(action)) pos = static_cast<int>(i) + 1;
      if (pos == 0 && !action.empty()) {
        // An action no longer mapped stays chosen until someone changes it.
        actions.push_back(action);
        pos = static_cast<int>(actions.size());
      }
      w["co_action"].Set("Items", Value(Texts(actions)));
      w["co_action"].SetValue(Value(pos));
      w["t_startdays"].SetValue(Value(s->StartDays()));
      w["t_gooddays"].SetValue(Value(s->GoodDays()));
      // Result 1 is the success path and result 2 the failure path, as set by WFSETSYSTEMEXIT with
      // 1 and 2. With fewer than two results, both boxes are blank.
      const bool both = s->Exits.size() >= 2;
      w["t_goodstep"].SetValue(Value(both ? s->ExitActionName(1) : ""));
      w["t_badstep"].SetValue(Value(both ? s->ExitActionName(2) : ""));
      return;
    }
    w["e_instructions"].SetValue(Value(s->Descrip()));
    // Position 1 is "keep current user", whose value is empty.
    assign_ = USERGRPCTRLMGR("keep current user", "");
    const std::string to = ALLTRIM(s->AssignTo());
    if (!to.empty() && assign_.PositionOf(to) == 0) {
      assign_.labels.push_back(USERORGROUPNAME(to));
      assign_.values.push_back(to);
    }
    w["co_assign"].Set("Items", Value(Texts(assign_.labels)));
    // An empty assignment selects position 1; WriteStep maps position 1, or no selection, back to
    // "".
    w["co_assign"].SetValue(Value(to.empty() ? 1 : assign_.PositionOf(to)));
    w["t_escdays"].SetValue(Value(s->EscDays()));
    // Position 1 means no step to go to, and step k of the list sits at position k+1.
    std::vector<std::string> esc{"<change priority to Immediate>"};
    for (const auto& st : flow_.Steps) esc.push_back(ALLTRIM(st.Name()));
    w["co_escstep"].Set("Items", Value(Texts(esc)));
    const int escAt = flow_.StepIndexFromId(static_cast<int>(s->EscStep().ToInt64()));
    // An escalation step id that is not found (index 0) shows position 1.
    w["co_escstep"].SetValue(Value(escAt ? escAt + 1 : 1));
    // Stored priorities -1, 0 and 1 show as 1, 2 and 3; anything outside is clamped, so 5 shows as
    // 3.
    w["rg_priority"].SetValue(Value(std::clamp(static_cast<int>(s->Priority().ToInt64()) + 2, 1, 3)));
    std::vector<std::string> exits;
    for (const auto& e : s->Exits) exits.push_back(e.caption);
    w["l_Exits"].Set("Items", Value(Texts(exits)));
    const std::string file = ALLTRIM(s->OpenFile());
    w["b_openfile"].SetValue(Value(file.empty() ? "Add 'Open File'" : "Remove file"));
    w["l_openfile"].SetValue(Value(file.empty() ? "" : ALLTRIM(s->OpenName())));
    w["ck_comment"].SetValue(Value(s->Comment()));
    w["ck_attach"].SetValue(Value(s->Attach()));
    w["ck_complete"].SetValue(Value(s->Complete()));
    w["b_checklist"].SetValue(Value(s->HasChecklist() ? "Edit the checkist" : "Add a checklist"));
  }

  // The step's controls back into the step they show. Leaving a system
  // action (`leaving`) without both results says so and keeps its waits.
  void WriteStep(bool leaving = true) {
    // Nothing is written before a load or while no step is shown. The step is found by id, so
    // reordering since ReadStep does not matter. A step deleted since then gives index 0 and is
    // skipped.
    if (!loaded_ || shownId_ == 0) return;
    const int at = flow_.StepIndexFromId(shownId_);
    if (!at) return;
    TWorkStep& s = flow_.Steps[at - 1];
    kit::Window& w = w_;
    const std::string name = ALLTRIM(w["t_stepname"].GetValue().Text());
    // A blank name keeps the previous name.
    if (!name.empty()) s.SetName(name);
    if (s.IsSystemAction()) {
      // The action is stored as its displayed text, not as a position.
      s.SetAction(w["co_action"].Get("DisplayValue").Text());
      // The action is already stored when this check stops, so leaving keeps the chosen action but
      // not the typed waits.
      if (const std::string why = WFSYSTEMEXITSERROR(s); leaving && !why.empty()) {
        Stop(why);
        return;
      }
      s.SetStartDays(w["t_startdays"].GetValue().Number());
      s.SetGoodDays(w["t_gooddays"].GetValue().Number());
      return;
    }
    s.SetDescrip(w["e_instructions"].GetValue().Text());
    const int assign = Int(w["co_assign"].GetValue());
    // Position 1 (keep current user), or no selection, clears the assignment.
    s.SetAssignTo(assign <= 1 ? "" : assign_.ValueAt(assign));
    s.SetEscDays(w["t_escdays"].GetValue().Number());
    const int esc = Int(w["co_escstep"].GetValue());
    // Position p > 1 names Steps[p-2]; for example, position 3 is the second step. Position 1, or
    // a stale position, stores 0.
    s.SetEscStep(Decimal(esc > 1 && esc - 1 <= static_cast<int>(flow_.Steps.size())
                             ? flow_.Steps[esc - 2].StepId()
                             : 0));
    // Positions 1 to 3 are stored as -1, 0 and 1.
    s.SetPriority(Decimal(std::clamp(Int(w["rg_priority"].GetValue()), 1, 3) - 2));
    s.SetComment(w["ck_comment"].GetValue().Logical());
    s.SetAttach(w["ck_attach"].GetValue().Logical());
    s.SetComplete(w["ck_complete"].GetValue().Logical());
  }

  // Which controls show: a disabled workflow shows only itself.
  void Show() {
    // The flow and step controls need a loaded workflow that is not disabled.
    const bool on = loaded_ && !flow_.Disabled();
    const TWorkStep* s = on ? Current() : nullptr;
    // The disabled box shows whenever a workflow is loaded, so a disabled workflow can be enabled
    // again.
    for (const char* c : {"ck_disable"}) w_[c].SetVisible(loaded_);
    for (const char* c : kFlowControls) w_[c].SetVisible(on);
    for (const char* c : kStepControls) w_[c].SetVisible(s != nullptr);
    for (const char* c : kTaskControls) w_[c].SetVisible(s && !s->IsSystemAction());
    for (const char* c : kActionControls) w_[c].SetVisible(s && s->IsSystemAction());
    // b_insert is also in kFlowControls; its enabled state follows the same flag.
    w_["b_insert"].SetEnabled(on);
  }

  kit::Window w_;
  // The loaded workflow, changed in memory and written out only by SaveFlow.
  TWorkflow flow_;
  // False until the first successful LoadFlow; it gates saving and most actions.
  bool loaded_ = false;
  int shownId_ = 0;  // the step whose values the controls show
  // Workflow ids in the order of co_Workflows' items.
  std::vector<Decimal> ids_;
  // Choices behind co_defuser and co_assign, mapping combo positions to stored values.
  UserGroupChoices defUser_, assign_;
};

}  // namespace

// Shows the result dialog for one exit and returns the edited exit, or nothing when it is
// cancelled or closed.
std::optional<WorkExit> WFEDITRESULT(const TWorkflow& flow, const TWorkStep& step,
                                     const WorkExit& exit) {
  return ResultWindow(flow, step, exit).Run();
}

void WORKFLOWEDITOR() {
  // If the editor window already exists, nothing is done.
  if (KitFindWindow(WFEWINDOWNAME)) return;
  // Held until the editor's Run returns.
  MainWorkScope busy;
  EditorWindow().Run();
}
