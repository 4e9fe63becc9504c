#pragma once
// Workflow definitions: a workflow (rizuziz.workflows) and its steps
// (rizuziz.worksteps), the results ("exits") that link the steps, and the
// cached name look-ups the task engine and the windows use. Workflows are
// shared by every company and live in the common database.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/DataAccess.h"

// One result of a step. Stored in the step's Cargo as a hash
// {caption, descrip, type, target, escape}; older rows hold a bare step id
// or a workflow code instead, which UpgradeExits turns into a record.
struct WorkExit {
  std::string caption;
  std::string descrip;
  std::string type;  // "STEP", "FLOW", "COMP"; "" for an unset system-action exit
  int step = 0;      // the target step id of a "STEP" exit
  std::string code;  // the workflow code of a "FLOW" exit, "COMPLETE" of a "COMP" exit
  bool escape = false;

  bool IsStep() const { return type == "STEP"; }
  bool IsFlow() const { return type == "FLOW"; }
  bool IsComplete() const { return type == "COMP"; }
  // The stored target: the step id (number) or the code text.
  Value Target() const;
  bool SameTarget(const WorkExit& other) const;

  Value ToValue() const;
  // A hash as stored; a number or a text (the older forms) gives an exit
  // without captions (UpgradeExits fills them).
  static WorkExit FromValue(const Value& v);

  static WorkExit ToStep(int stepId, const std::string& caption = "",
                         const std::string& descrip = "");
  static WorkExit ToFlow(const std::string& code, const std::string& caption = "",
                         const std::string& descrip = "");
  static WorkExit ToComplete(const std::string& caption = "Complete",
                             const std::string& descrip = "");
  // The placeholder of a system action's success or failure exit not chosen yet.
  static WorkExit Unset(const std::string& caption);
};

class TWorkStep : public CargoTable {
 public:
  TWorkStep();
  // Loads by recno, or by step id within a workflow when a code is given.
  explicit TWorkStep(int recno);
  TWorkStep(int stepId, const std::string& flowCode);

  CT_NUMBER(recno)
  CT_NUMBER(id)
  CT_TEXT(FlowCode)
  CT_NUMBER(Disp)
  CT_TEXT(Name)
  CT_TEXT(Descrip)
  CT_TEXT(Notes)

  CARGO_TEXT(Type, "Type", "TASK")
  CARGO_TEXT(AssignTo, "AssignTo", "")
  CARGO_NUMBER(EscDays, "EscDays", 0)
  CARGO_NUMBER(EscStep, "EscStep", 0)
  CARGO_NUMBER(Priority, "Priority", 0)
  CARGO_LOGICAL(Complete, "Complete", false)
  CARGO_LOGICAL(Comment, "Comment", true)
  CARGO_LOGICAL(Attach, "Attach", false)
  CARGO_TEXT(OpenFile, "OpenFile", "")
  CARGO_TEXT(OpenName, "OpenName", "")
  CARGO_TEXT(Action, "Action", "")
  CARGO_NUMBER(StartDays, "StartDays", 0)
  CARGO_NUMBER(GoodDays, "GoodDays", 0)

  // Kept here while the step is in memory; written into Cargo on Save.
  std::vector<WorkExit> Exits;
  std::vector<std::string> Checklist;
  bool InDiagram = false;

  int StepId() const { return static_cast<int>(id().ToInt64()); }
  bool IsUserTask() const;
  bool IsSystemAction() const;
  bool HasChecklist() const { return !Checklist.empty(); }
  // The success exit (the first) and the failure exit (the second) of a
  // system action; nullptr when the step has no such exit.
  const WorkExit* GoodStep() const { return Exits.empty() ? nullptr : &Exits[0]; }
  const WorkExit* BadStep() const { return Exits.size() < 2 ? nullptr : &Exits[1]; }

  // recno, or step id + flow code.
  bool LoadStep(int recno);
  bool LoadStep(int stepId, const std::string& flowCode);
  // Every step of these workflows in one read, keyed by upper-cased code and
  // step id, each as LoadStep(stepId, flowCode) loads it (the lowest recno
  // of its id). Nothing when the read failed.
  static std::optional<std::map<std::pair<std::string, int>, TWorkStep>> LoadFlows(
      const std::vector<std::string>& codes);
  bool Save();
  bool Delete();

  // Appends one exit, or each exit of a list not already present.
  void AddExits(const WorkExit& exit);
  void AddExits(const std::vector<WorkExit>& exits);
  // Positions (from 1) of the exits whose target equals `target`.
  std::vector<int> FindExits(const WorkExit& target) const;
  // Fills the captions of exits read in the older forms.
  void UpgradeExits();
  // "STEP": the target step's name; "FLOW": code + "=" + workflow name;
  // "COMP": "Complete the task"; otherwise "<< target error >>".
  std::string ExitActionName(const WorkExit& exit) const;
  std::string ExitActionName(int position) const;

  std::string ClassName() const override { return "TWORKSTEP"; }

 private:
  friend class TWorkflow;
  void ReadLists();
  void WriteLists();
};

class TWorkflow : public CargoTable {
 public:
  TWorkflow();
  // Loads by code (text) or id (number) when given.
  explicit TWorkflow(const Value& codeOrId);

  CT_NUMBER(id)
  CT_TEXT(Code)
  CT_TEXT(Name)
  CT_LOGICAL(Disabled)

  CARGO_NUMBER(FirstStep, "FirstStep", 0)
  CARGO_NUMBER(LinkTo, "LinkTo", 1)
  CARGO_TEXT(DefUser, "DefUser", "")
  // The highest step id ever given out in this workflow, deleted steps
  // included: a new step must never take the id of a deleted one, or tasks
  // still waiting on that id would wake up in the new step.
  CARGO_NUMBER(LastStepId, "LastStepId", 0)

  std::vector<TWorkStep> Steps;
  int CurStepPtr = 0;  // position (from 1) of the step being edited, 0 none

  bool LinkMerch() const { return LinkTo() == Decimal(1); }
  bool LinkDealer() const { return LinkTo() == Decimal(2); }
  TWorkStep* CurStep();

  // The step gets this workflow's code and the next id, is saved at once
  // and appended. False when its save failed (nothing appended).
  bool AddStep(TWorkStep step);
  // The step is inserted before the current step: everything that exited to
  // the current step now exits to the new one, which exits to the current one.
  bool InsertStep(TWorkStep step);
  // Removes the step at `position` (from 1) and deletes its row. Steps that
  // exited to it take its exits in that exit's place; a system action keeps
  // its success and failure positions (an exit with nowhere to go becomes an
  // unset one); escalations to it fall back to raising the priority.
  bool DeleteStep(int position);

  std::vector<std::string> StepNameList() const;
  std::string StepNameFromId(int stepId) const;
  int StepIndexFromId(int stepId) const;  // from 1; 0 when absent
  int MaxStepId() const;
  int NextStepId() const;

  // code (text) or id (number); true when found.
  bool Load(const Value& codeOrId);
  // Steps get the code and Disp 2, 3, ... in list order; a first step that
  // no longer exists becomes the first listed step. True when every write
  // succeeded.
  bool Save();
  // A copy under a new code and name, with its own steps; its id (0 on failure).
  Decimal Copy(const std::string& newCode, const std::string& newName);

  // Faults of the definition, one text each: exits and escalations to steps
  // that do not exist, system actions without both exits, and steps that
  // loop among themselves with no way to completion or another workflow.
  std::vector<std::string> Check() const;

  // Puts the steps in the order a load gives them: topologically by their
  // "STEP" exits, the present list order deciding between steps the exits
  // leave unordered (and inside loops).
  void OrderSteps();

  std::string ClassName() const override { return "TWORKFLOW"; }
};

// The workflow's name, or "Invalid code " + code.
std::string WORKFLOWNAME(const std::string& code);
// The step's name, or "Unknown Step" (cached by flow code and id).
std::string WORKSTEPNAME(int stepId, const std::string& flowCode);
// {0 "Normal", -1 "Immediate", 1 "Waiting", 99 "Completed"}, else "Unknown".
std::string WORKSTEPPRIORITY(int priority);
// Forgets the cached names (tests; after edits on another workstation).
void WORKFLOWCACHECLEAR();

// Why a new workflow code is refused ("" when it is valid): 4 letters or
// digits, not a type the task list already uses, not taken.
std::string WORKFLOWCODEERROR(const std::string& code);
