#pragma once
// Workflow tasks: one run of a workflow for a merchant or a dealer, a row of
// `Notes` whose Type is the workflow's code, with its history in
// `NoteItems`. The task sits in one step at a time; people move it on by a
// step's results, the background scan starts queued tasks, escalates tasks
// that waited too long and performs due system actions. Everything runs on
// the program clock.
//
// Every change is one database transaction on the task's row, locked and
// checked against the state the task was loaded in: a task that another
// workstation changed meanwhile is left alone (ErrorText says so), so two
// workstations never escalate or start a task twice. A change that fails is
// rolled back whole and the task keeps its step; why it failed is written
// into its history afterwards.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/MiscProc.h"
#include "data/DataAccess.h"
#include "workflow/Workflow.h"

// Task priorities (Notes.Priority).
namespace TaskPriority {
inline constexpr int Unserviced = -2, Immediate = -1, Normal = 0, Waiting = 1, Queued = 92,
                     Rejected = 93, Note = 95, Cancelled = 98, Completed = 99;
}

// A task keeps moving through system actions on its own; past this many in
// a row without reaching a user step it is stopped and reported.
inline constexpr int WORKTASKMAXAUTOSTEPS = 50;

// One history entry of a task (NoteItems).
class TTaskItem : public CargoTable {
 public:
  TTaskItem();
  CT_NUMBER(id)
  CT_NUMBER(id_Note)
  CT_NUMBER(id_Step)
  CT_TEXT(DateTime)  // 14-character date-time
  CT_TEXT(Type)      // "STEP", "COMM", "TASK", "FILE", ...
  CT_TEXT(User)
  CT_TEXT(Content)
  CARGO_TEXT(DTStart, "DTStart", "")
  CARGO_TEXT(FlowCode, "FlowCode", "")
  std::string ClassName() const override { return "TTASKITEM"; }
};

class TWorkTask : public CargoTable {
 public:
  TWorkTask();
  TWorkTask(const TWorkTask& other);
  TWorkTask& operator=(const TWorkTask& other);

  CT_NUMBER(id)
  CT_TEXT(Type)
  CT_TEXT(MerchID)
  CT_TEXT(DateTime)  // 14-character date-time: when the current step started
  CT_NUMBER(Priority)
  CT_TEXT(User)
  CT_TEXT(Description)

  CARGO_TEXT(FlowName, "FlowName", "")
  CARGO_NUMBER(id_CurStep, "id_CurStep", 0)
  CARGO_TEXT(StepName, "StepName", "")
  CARGO_TEXT(Escalate, "Escalate", "")
  CARGO_LOGICAL(AttachStep, "AttachStep", false)
  CARGO_LOGICAL(CommentStep, "CommentStep", false)
  CARGO_LOGICAL(InFirstFlow, "InFirstFlow", true)
  CARGO_TEXT(PrevUser, "PrevUser", "")
  CARGO_NUMBER(WaitDays, "WaitDays", 0)
  // System actions performed since the task last entered a user step.
  CARGO_NUMBER(AutoSteps, "AutoSteps", 0)
  std::vector<bool> Checked() const;
  void SetChecked(const std::vector<bool>& checked);

  std::vector<TTaskItem> Items;          // newest first
  std::optional<TWorkStep> CurStep;      // nothing when the step cannot be loaded
  bool ForLater = false;
  int StepsDone = 0;

  std::string FlowCode() const { return UpperAscii(ALLTRIM(Type())); }
  int CurStepId() const { return static_cast<int>(id_CurStep().ToInt64()); }
  int PriorityValue() const { return static_cast<int>(Priority().ToInt64()); }
  int id_Dealer() const;
  void Setid_Dealer(int dealer);
  bool IsAsleep() const;
  const std::string StepStarted() const { return DateTime(); }
  // Whole days from the step's start to now (negative while asleep).
  int StepAge() const;
  bool IsWaiting() const { return StepAge() < 0; }
  bool IsComplete() const { return PriorityValue() >= 90; }
  std::string AssignedTo() const { return User(); }
  bool IsSystemAction() const;
  bool HasDlrMerch() const { return !ALLTRIM(MerchID()).empty(); }
  bool HasMerch() const { return HasDlrMerch() && !HasDealer(); }
  bool HasDealer() const;
  std::string DlrMerchName() const;
  std::string DlrMerchTag() const;
  void AddComment(const std::string& text, const std::string& user = CurrentUser());
  void Sleep(int days);

  // A new item of this task, stored at once and put first in Items.
  bool AddItem(const std::string& type, const std::string& content,
               const std::string& user = CurrentUser());
  // Leaves the current step (history "STEP" item) and enters `stepId` of the
  // task's workflow; 0 leaves without entering another.
  bool ChangeStep(int stepId = 0, int sleepDays = 0);
  // Follows a result of the current step.
  bool FollowExit(const WorkExit& exit, int waitDays = 0);
  // Starts a task on a workflow (code) for a merchant ID or "DLR"+dealer /
  // dealer number, or starts the queued row `queuedId`. Error is set on failure.
  static TWorkTask StartTask(const std::string& flowCode, const std::string& merchOrDealer,
                             const Decimal& queuedId = Decimal());
  // Enters a workflow at `stepId` (0: its first step). False (Error) when
  // the workflow does not exist or is disabled.
  bool AttachFlow(const std::string& flowCode, int stepId = 0);
  // Escalates: to the step's escalation step, else to Immediate priority.
  bool EscalateTask(const std::string& user = CurrentUser());
  // Performs the current system action and follows its success or failure
  // result. False when the current step is no system action.
  bool DoSystemAction();
  // The history text; also counts StepsDone and sets CommentStep/AttachStep
  // from the items of the current step.
  std::string History();
  bool Load(const Decimal& taskId);
  // Load from a row read elsewhere (the columns Load reads) and the task's
  // items, newest first, as Load would have read them.
  void LoadRow(const ValueMap& row, std::vector<TTaskItem> items);
  // Runs `change` as one unit of work on the task: the row locked and
  // checked against what was loaded, and everything `change` writes (the
  // row, history items, mails) kept together or not at all. False when the
  // task was changed elsewhere (ErrorText says so) or `change` said false.
  bool Apply(const std::function<bool()>& change);
  // Writes the row. Refused (false) when the stored row is no longer the one
  // this object was loaded from or last saved.
  bool Save();

  std::string ClassName() const override { return "TWORKTASK"; }

  static std::string CurrentUser();

 private:
  class Work;
  friend class Work;
  struct Snapshot {
    std::string type, dateTime, user, cargo;
    Decimal priority;
  };
  struct Report {
    std::string comment, commentBy;
    std::string mailSubject, mailBody;
  };
  Snapshot Now() const;
  bool SameStored(const Snapshot& stored) const;
  void Fail(const std::string& comment, const std::string& by = "system",
            const std::string& mailSubject = "", const std::string& mailBody = "");
  bool InsertRow();
  bool LoadStep();
  void AfterStored();

  Snapshot loaded_;
  int depth_ = 0;
  std::string startUser_;  // the workflow's default assignee while starting
  std::vector<Report> reports_;
};

// Starts a task (picking the merchant, statuses "ACN", or the dealer through
// TASKSETPICKERS when the workflow links to one and none is given). The new
// task's id; 0 on failure, with `cancelled` set when the operator cancelled
// the picker.
Decimal STARTWORKTASK(const std::string& flowCode, const std::string& merchOrDealer = "",
                      bool* cancelled = nullptr);

// Counts of one scan.
struct WorkTaskScanResult {
  bool ran = false;  // false: another workstation is scanning
  int started = 0, rejected = 0, escalated = 0, actions = 0, skipped = 0, reported = 0;
};
// The background job: starts queued tasks, escalates overdue tasks and
// performs due system actions. One workstation at a time per company.
WorkTaskScanResult WORKTASKSCAN();

// The main window's task list refreshes itself here after a task is saved
// (once per scan for the background scan).
void WORKTASKSETREFRESHHOOK(std::function<void()> hook);

// Test hook: runs inside a scan after the due tasks were listed and before
// each is worked (another workstation acting in between).
void WORKTASKSCANSETHOOK(std::function<void(const Decimal& taskId)> hook);
