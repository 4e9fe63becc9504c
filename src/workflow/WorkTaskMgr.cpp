// The Workflow Task Manager window: its layout, its handler WFMACTION and
// the loop that reopens it on the task's next step.
#include "workflow/WorkTaskMgr.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "shell/AttachFile.h"
#include "shell/ErrorSys.h"
#include "shell/Main.h"
#include "shell/Permission.h"
#include "shell/UserMaint.h"
#include "shell/WebReporting.h"
#include "shell/WindowHooks.h"
#include "ui/Kit.h"
#include "ui/KitIcon.h"
#include "workflow/TaskEngine.h"
#include "workflow/TaskMgr.h"

namespace {

// Geometry is {top, left, width, height}; kRight is the left edge of the right-hand column.
constexpr int kRight = 540, kRightWidth = 178;
// Checklist item i sits at 184 + 22·i. With 3 items the exit button's top is 184 + 66 + 6 = 256.
constexpr int kChecklistTop = 184, kChecklistRow = 22;
constexpr int kIconRow = 240, kIconCol = 10, kIconSpacing = 30, kIconSize = 24;

// Each bitmap is built once, on first call; an unknown name gets the empty string.
const std::string& IconBytes(const std::string& name) {
  static const kit::Color blue{30, 90, 200}, grey{90, 90, 90}, green{0, 140, 60};
  static const std::string comment = KitIconBmp(
      {"", "", "  ################  ", " #################### ", " ##..............## ",
       " ##.############.## ", " ##..............## ", " ##.##########...## ",
       " ##..............## ", " ##.#######......## ", " ##..............## ",
       " #################### ", "  ################  ", "    ###             ",
       "    ##              ", "    #               "},
      {{'#', blue}, {'.', kit::Color{230, 240, 255}}});
  static const std::string attach = KitIconBmp(
      {"", "       #####        ", "      #     #       ", "     #  ###  #      ",
       "     #  # #  #      ", "     #  # #  #      ", "     #  # #  #      ",
       "     #  # #  #      ", "     #  # #  #      ", "     #  # #  #      ",
       "     #  # #  #      ", "     #  # #  #      ", "     #    #  #      ",
       "     #   #   #      ", "      #     #       ", "       #####        "},
      {{'#', grey}});
  static const std::string checklist = KitIconBmp(
      {"", " ###  ############  ", " #x#                ", " ###  ############  ", "",
       " ###  ############  ", " #x#                ", " ###  ############  ", "",
       " ###  ############  ", " # #                ", " ###  ############  ", "",
       " ###  ############  ", " # #                ", " ###  ############  "},
      {{'#', grey}, {'x', green}, {' ', kit::Color{255, 255, 255}}});
  static const std::string none;
  if (name == "KV_COMMENT") return comment;
  if (name == "KV_ATTACH") return attach;
  if (name == "KV_CHECKLIST") return checklist;
  return none;
}

// Any icon other than the comment or attach icon gets the checklist text.
std::string Tip(const std::string& icon) {
  if (icon == "KV_COMMENT") return "A comment is required in this step";
  if (icon == "KV_ATTACH") return "A file must be attached in this step";
  return "The checklist must be completed in this step";
}

bool MerchantWindowOpen() {
  kit::Window* w = KitFindWindow(WTMERCHWINDOWNAME);
  return w && w->IsActive();
}

// The window works on the caller's task by reference. Every control handler goes through Act,
// which changes the task and then either closes the window or refreshes it.
class TaskWindow {
 public:
  // Build creates every named control before Refresh looks them up by name.
  explicit TaskWindow(TWorkTask& t)
      : t_(t), w_(WORKTASKWINDOWNAME, WTMGRTITLE, 728, 720) {
    Build();
    Refresh();
  }
  void Run() { w_.Activate(); }

 private:
  // ---- Building ----
  void Build() {
    kit::Window& w = w_;
    w.SetFont({"Arial", 9});
    const bool active = !t_.IsComplete();
    w.AddLabel("l_TaskStep", t_.Description(), {10, 10, 520, 24}).SetFont({"", 12});
    w.AddLabel("l_linkedto", t_.HasDlrMerch() ? t_.DlrMerchName() : "", {36, 10, 520, 22})
        .SetFont({"", 12});
    auto& instructions =
        w.AddLabel("l_stepdescrip", t_.CurStep ? t_.CurStep->Descrip() : "", {62, 10, 520, 70});
    instructions.Set("WordWrap", Value(true));
    w.AddLabel("l_writecomment", "Write a comment", {136, 10, 200, 18});
    w.AddEditBox("t_Comment", {156, 10, 500, 80});
    w.AddButton("b_addcomment", "Post", {240, 450, 60, 24}).SetToolTip("Post the comment");
    for (const char* icon : {"KV_COMMENT", "KV_ATTACH", "KV_CHECKLIST"}) {
      w.AddImage(icon, {kIconRow, kIconCol, kIconSize, kIconSize});
      w.ImageFromData(icon, IconBytes(icon));
      w[icon].SetToolTip(Tip(icon));
    }
    w.AddButton("b_attach", "Attach File", {270, 10, 100, 26});
    w.AddButton("b_merch", "Merchant", {270, 120, 100, 26});
    w.AddButton("b_website", "Website", {270, 230, 100, 26});
    w.AddLabel("l_historylabel", "History with comments", {302, 10, 200, 18});
    w.AddEditBox("t_history", {320, 10, 500, 360}, true);

    w.AddLabel("l_assignto", "", {10, kRight, kRightWidth, 36}).Set("WordWrap", Value(true));
    w.AddButton("b_reassign", "reassign", {48, kRight, 84, 26});
    w.AddButton("b_takeown", "take ownership", {48, kRight + 90, 88, 26});
    w.AddLabel("l_priority", "Priority", {82, kRight, 50, 20});
    w.AddComboBox("co_priority", {80, kRight + 55, kRightWidth - 55, 24},
                  {"Immediate", "Normal", "Waiting"});
    w.AddLabel("l_escalateat", "", {110, kRight, kRightWidth, 18});
    w.AddLabel("l_escto", "", {128, kRight, kRightWidth, 18});
    w.AddButton("b_escnow", "escalate now", {150, kRight, 84, 26});
    w.AddButton("b_sleep", "Sleep", {150, kRight + 90, 88, 26});

    // The checklist is shown only for an active task with a step. The stored check states are
    // padded with false or cut to the list's length, then written back, so that the boxes and the
    // task agree.
    const auto& checklist = t_.CurStep && active ? t_.CurStep->Checklist
                                                 : std::vector<std::string>{};
    std::vector<bool> checked = t_.Checked();
    checked.resize(checklist.size(), false);
    t_.SetChecked(checked);
    for (size_t i = 0; i < checklist.size(); ++i) {
      const std::string name = "ck_item" + std::to_string(i + 1);
      auto& box = w.AddCheckBox(name, checklist[i],
                                {kChecklistTop + kChecklistRow * static_cast<int>(i), kRight,
                                 kRightWidth, 20});
      box.SetValue(Value(static_cast<bool>(checked[i])));
      box.SetToolTip(checklist[i]);
      // Ticking a box needs no work of its own: Act copies every box into the task before it
      // dispatches "CHECK".
      w.On(name, kit::Action::Change, [this](const kit::Event&) { Act("CHECK"); });
      checks_.push_back(name);
    }
    const int exitTop = kChecklistTop + kChecklistRow * static_cast<int>(checklist.size()) + 6;
    w.AddButton("b_exit", active ? "Continue working later" : "Close this window",
                {exitTop, kRight, kRightWidth, 30});
    w.AddLabel("l_exit", active ? "or pick result of the step" : "",
               {exitTop + 36, kRight, kRightWidth, 18});
    if (active && t_.CurStep) {
      // Each result button carries its own exit number, which reaches WTEXITRESULT through
      // Act("RESULT", exit).
      for (const auto& b : WTRESULTBUTTONS(t_.CurStep->Exits, exitTop + 58)) {
        w.AddButton(b.name, b.caption, {b.row, kRight, kRightWidth, 30}).SetToolTip(b.tip);
        const int exit = b.exit;
        w.On(b.name, kit::Action::Click, [this, exit](const kit::Event&) { Act("RESULT", exit); });
      }
    }
    w.AddButton("b_goback", "Jump to\nPrevious\nStep", {600, kRight, 86, 62});
    w.AddButton("b_complete", active ? "Complete\nthe\nWorkflow" : "Restart\nthe\ntask",
                {600, kRight + 92, 86, 62});
    w.AddButton("b_cancel", "X", {672, kRight + 152, 26, 26})
        .SetToolTip("Cancel this task without completing");

    // This table maps button names to WFMACTION action names. Every click goes through Act, so the
    // checklist is always copied first.
    const std::pair<const char*, const char*> buttons[] = {
        {"b_addcomment", "POST"},  {"b_attach", "ATTACH"},   {"b_merch", "MERCH"},
        {"b_website", "WEBSITE"},  {"b_takeown", "OWNTASK"}, {"b_reassign", "REASSIGN"},
        {"b_cancel", "CANCEL"},    {"b_escnow", "ESCNOW"},   {"b_goback", "JUMP"},
        {"b_complete", "COMPLETE"}, {"b_exit", "CONTINUE"},  {"b_sleep", "SLEEP"}};
    for (const auto& [control, action] : buttons) {
      const std::string a = action;
      w.On(control, kit::Action::Click, [this, a](const kit::Event&) { Act(a); });
    }
    w.On("co_priority", kit::Action::Change, [this](const kit::Event&) { Act("PRIORITY"); });
    w.On("", kit::Action::Init, [this](const kit::Event&) { Act("INIT"); });
    // The close box is refused while the merchant editor is open. Otherwise it sets ForLater,
    // which stops WORKTASKMANAGER from reopening the task.
    w.SetCloseQuery([this] {
      if (MerchantEditorOpen()) return false;
      t_.ForLater = true;  // the close box leaves the task for later
      return true;
    });
    // Notices the merchant editor closing while the window waits.
    w.AddTimer("tm_merch", 1000, [this] {
      // Refresh clears merchOpen_ and shows the Merchant button again.
      if (merchOpen_ && !MerchantWindowOpen()) Refresh();
    });
  }

  // ---- State shown ----
  void Refresh() {
    kit::Window& w = w_;
    const bool active = !t_.IsComplete();
    // The owner check compares the trimmed task user with CUSER through STRSAME. A group
    // assignment is not the current user, so "take ownership" stays offered.
    const bool mine = STRSAME(ALLTRIM(t_.User()), CUSER);
    if (merchOpen_ && !MerchantWindowOpen()) merchOpen_ = false;
    w["l_TaskStep"].SetValue(Value(t_.Description()));
    w["t_history"].SetValue(Value(t_.History()));
    w["l_assignto"].SetValue(Value("Assigned to - " + USERORGROUPNAME(ALLTRIM(t_.User()))));
    w["b_attach"].SetVisible(t_.HasDlrMerch() && active);
    w["b_merch"].SetVisible(t_.HasMerch() && !merchOpen_);
    for (const char* c : {"b_reassign", "b_sleep", "b_goback", "b_cancel"}) w[c].SetVisible(active);
    w["b_takeown"].SetVisible(active && !mine);
    w["l_priority"].SetVisible(active);
    w["co_priority"].SetVisible(active);
    // The combo's positions 1..3 are priority + 2, so -1 shows as Immediate, 0 as Normal and 1 as
    // Waiting. An escalated -2 clamps to 1 and still shows Immediate.
    w["co_priority"].SetValue(Value(std::clamp(t_.PriorityValue() + 2, 1, 3)));

    const TWorkStep* step = t_.CurStep ? &*t_.CurStep : nullptr;
    const std::string esc = t_.Escalate();
    // An escalation step of 0 means escalation raises the priority to Immediate instead of moving
    // to a step.
    const int escStep = step ? static_cast<int>(step->EscStep().ToInt64()) : 0;
    if (!active || esc.empty()) {
      w["l_escalateat"].SetValue(Value("No escalation"));
      w["l_escto"].SetValue(Value(""));
    } else {
      w["l_escalateat"].SetValue(Value("Escalate at " + DTSHORT(esc)));
      w["l_escto"].SetValue(Value(escStep ? " to " + WORKSTEPNAME(escStep, t_.FlowCode())
                                          : std::string(" to IMMEDIATE priority")));
    }
    // "escalate now" is hidden when escalation would only raise the priority and the priority is
    // already below 0.
    w["b_escnow"].SetVisible(active && !esc.empty() && !(escStep == 0 && t_.PriorityValue() < 0));
    w["b_sleep"].SetVisible(active && !t_.IsWaiting());
    w["b_goback"].SetVisible(active && t_.StepsDone > 0 && t_.InFirstFlow());
    w["b_cancel"].SetVisible(active && CHECKPERMISSION("W"));
    // On a finished task the button restarts it. On an active one it appears only when the step
    // allows completion.
    w["b_complete"].SetVisible(!active || (step && step->Complete()));

    // The requirement icons still open, packed from the left.
    const auto needed = WTREQUIREMENTS(t_);
    // The icons still required are packed from the left. If only the attach and checklist icons
    // are needed, they land at 10 and 40.
    int col = kIconCol;
    for (const char* icon : {"KV_COMMENT", "KV_ATTACH", "KV_CHECKLIST"}) {
      const bool show = std::find(needed.begin(), needed.end(), icon) != needed.end();
      w[icon].SetVisible(show);
      if (!show) continue;
      w[icon].SetGeometry({kIconRow, col, kIconSize, kIconSize});
      col += kIconSpacing;
    }
  }

  // While the editor stays open this shows the notice and returns true. Once it has closed, the
  // flag is cleared so the next check is quick.
  bool MerchantEditorOpen() {
    if (!merchOpen_) return false;
    if (!MerchantWindowOpen()) {
      merchOpen_ = false;
      return false;
    }
    OPERATOR().Message(MsgKind::Stop, WTMGRTITLE,
                       "Close the Merchant Maintenance window\r\nbefore moving on");
    return true;
  }

  // ---- WFMACTION ----
  void Act(const std::string& action, int exit = 0) {
    ERRORGUARD([&] {
      // The checkbox states go into the task first, so every action, including one that saves or
      // closes, sees what is ticked on screen.
      if (!t_.IsComplete()) CopyChecks();
      static const char* const closing[] = {"CANCEL", "ESCNOW", "RESULT", "SLEEP",
                                            "JUMP",   "COMPLETE", "CONTINUE"};
      const bool closes = std::find(std::begin(closing), std::end(closing), action) !=
                          std::end(closing);
      // Only the actions that would close the window wait for the merchant editor; posting,
      // attaching and the like still work.
      if (closes && MerchantEditorOpen()) return;
      // When Do reports that the window closes, it is released. Otherwise the state is redrawn,
      // unless the window was already released during the action.
      if (Do(action, exit)) {
        w_.Release();
        return;
      }
      if (!w_.IsReleased()) Refresh();
    });
  }

  void CopyChecks() {
    std::vector<bool> checked;
    for (const auto& name : checks_) checked.push_back(w_[name].GetValue().Logical());
    if (!checked.empty()) t_.SetChecked(checked);
  }

  // True when the window closes.
  bool Do(const std::string& a, int exit) {
    // INIT only opens the step's file and never closes the window.
    if (a == "INIT") return Open();
    if (a == "POST") return Post();
    if (a == "ATTACH") return Attach();
    if (a == "MERCH") return Merchant();
    if (a == "WEBSITE") return Website();
    if (a == "OWNTASK") return Own();
    if (a == "REASSIGN") return Reassign();
    if (a == "PRIORITY") return Priority();
    // Cancelling adds its comment, marks the priority as cancelled and prefixes the description
    // with "CANCEL:", all as one Apply.
    if (a == "CANCEL") return Change([this] {
        t_.AddComment("Task cancelled without completing");
        t_.SetPriority(Decimal(TaskPriority::Cancelled));
        t_.SetDescription("CANCEL:" + t_.Description());
        return true;
      });
    if (a == "ESCNOW") return Change([this] { return t_.EscalateTask(CUSER); });
    // The engine calls for results, sleep and jumping back decide for themselves whether the
    // window closes.
    if (a == "RESULT") return WTEXITRESULT(t_, exit);
    if (a == "SLEEP") return WTSLEEPTASK(t_);
    if (a == "JUMP") return WTJUMPBACK(t_);
    if (a == "COMPLETE") {
      if (!t_.IsComplete()) return WTCOMPLETETASK(t_);
      // On a finished task the button restarts it: a "TASK" item and Normal priority. If the save
      // succeeds the window closes, and WORKTASKMANAGER's loop reloads the task.
      return Change([this] {
        if (!t_.AddItem("TASK", "Task restarted")) return false;
        t_.SetPriority(Decimal(TaskPriority::Normal));
        return true;
      });
    }
    if (a == "CONTINUE") {
      // ForLater ends the reopening loop after this window closes.
      t_.ForLater = true;
      return true;
    }
    return false;  // "CHECK": the boxes are copied
  }

  // One unit of work on the task; a refusal is shown. True when done.
  bool Change(const std::function<bool()>& change) {
    // Apply's outcome is returned. On refusal the task's ErrorText is shown, or a generic line
    // when it is empty.
    if (t_.Apply(change)) return true;
    OPERATOR().Message(MsgKind::Stop, WTMGRTITLE,
                       t_.ErrorText.empty() ? "The task could not be saved" : t_.ErrorText);
    return false;
  }

  bool Open() {
    if (!t_.IsComplete() && t_.CurStep && !ALLTRIM(t_.CurStep->OpenFile()).empty())
      AFOPENFILE(ALLTRIM(t_.CurStep->OpenFile()));
    return false;
  }

  bool Post() {
    const std::string text = ALLTRIM(w_["t_Comment"].GetValue().Text());
    if (text.empty()) return false;
    // The comment box is cleared only after a successful change, so text that failed to save stays
    // for another try.
    if (Change([&] {
          t_.AddComment(text);
          t_.SetCommentStep(true);
          return true;
        }))
      w_["t_Comment"].SetValue(Value(""));
    return false;
  }

  bool Attach() {
    if (!t_.HasDlrMerch() || t_.IsComplete()) return false;
    std::string name;
    const std::string code =
        QUICKATTACHFILE("Attach a file to the Merchant/Dealer", ALLTRIM(t_.MerchID()), &name);
    // An empty code means no file was attached, and the task is left alone.
    if (code.empty()) return false;
    Change([&] {
      if (!t_.AddItem("FILE", "Attached " + name + " to " + t_.DlrMerchName())) return false;
      t_.SetAttachStep(true);
      return true;
    });
    return false;
  }

  bool Merchant() {
    if (!t_.HasMerch() || merchOpen_) return false;
    // The flag is set before the editor opens, so a close attempt or the timer check sees it while
    // the editor runs.
    merchOpen_ = true;
    w_["b_merch"].SetVisible(false);
    MAINOPENMERCHANT(ALLTRIM(t_.MerchID()));
    // A window of its own stays open beside this one; otherwise it is closed.
    if (!MerchantWindowOpen()) merchOpen_ = false;
    return false;
  }

  bool Website() {
    // The merchant's site is preferred, then the dealer's, then the site with neither.
    if (t_.HasMerch())
      WEBREPORTING(ALLTRIM(t_.MerchID()));
    else if (t_.HasDealer())
      WEBREPORTING("", t_.id_Dealer());
    else
      WEBREPORTING();
    return false;
  }

  bool Own() {
    const std::string old = ALLTRIM(t_.User());
    // Taking a task one already owns records nothing.
    if (STRSAME(old, CUSER)) return false;
    Change([&] {
      t_.AddComment("Assumed ownership of the task from " + USERORGROUPNAME(old));
      t_.SetUser(CUSER);
      return true;
    });
    return false;
  }

  bool Reassign() {
    const std::string to = SELECTGROUPORUSER();
    const std::string old = ALLTRIM(t_.User());
    // A cancelled pick, or the current assignee again, changes nothing.
    if (to.empty() || STRSAME(to, old)) return false;
    Change([&] {
      // The wording differs when the user hands over their own task. The notice goes to the new
      // user or group with the description and the history.
      if (STRSAME(old, CUSER))
        t_.AddComment("Reassigned their task to " + USERORGROUPNAME(to));
      else
        t_.AddComment("Reassigned the task from " + USERORGROUPNAME(old) + " to " +
                      USERORGROUPNAME(to));
      t_.SetUser(to);
      SENDGROUPEMAIL(to, "Task Assigned - " + t_.Description(),
                     t_.Description() + "\r\n  assigned to you by " + CUSER + "\r\n\r\n" +
                         t_.History());
      return true;
    });
    return false;
  }

  bool Priority() {
    const int item = static_cast<int>(w_["co_priority"].GetValue().Number().ToInt64());
    if (item < 1 || item > 3) return false;
    // The combo position minus 2 gives the priority. Position 1 gives -1 (Immediate); if the
    // stored value is -2, then old < now and nothing is recorded.
    const int old = t_.PriorityValue(), now = item - 2;
    // Immediate and escalated again (-2) shows as Immediate: no change.
    if (now == old || (now == TaskPriority::Immediate && old < now)) return false;
    Change([&] {
      t_.AddComment("Changed the task priority from " + WORKSTEPPRIORITY(old) + " to " +
                    WORKSTEPPRIORITY(now));
      t_.SetPriority(Decimal(now));
      return true;
    });
    return false;
  }

  // The task is held by reference. WORKTASKMANAGER keeps it alive beyond the window's scope and
  // saves it after each window.
  TWorkTask& t_;
  kit::Window w_;
  std::vector<std::string> checks_;
  bool merchOpen_ = false;
};

// The task's values for the administrator when it cannot be saved.
std::string TaskValues(const TWorkTask& t) {
  // These are the task's columns and the refusal reason, mailed to the administrator when the task
  // cannot be saved.
  return "id=" + STRT(t.id()) + "\r\nType=" + t.Type() + "\r\nMerchID=" + t.MerchID() +
         "\r\nDateTime=" + t.DateTime() + "\r\nPriority=" + STRT(t.Priority()) +
         "\r\nUser=" + t.User() + "\r\nDescription=" + t.Description() +
         "\r\nCargo=" + t.Cargo.GetTVString() + "\r\nReason=" + t.ErrorText;
}

// Only one task window at a time; says so.
bool TaskWindowOpen() {
  // Either window, this one or the task manager, blocks a new one.
  if (!KitFindWindow(WORKTASKWINDOWNAME) && !KitFindWindow(TASKMGRWINDOWNAME)) return false;
  OPERATOR().Message(MsgKind::Stop, WTMGRTITLE,
                     "A task window is already open\r\nClose it before opening another task");
  return true;
}

}  // namespace

// Loads by id, then runs the same checks and loop as for a loaded task.
bool WORKTASKMANAGER(const Decimal& taskId) {
  if (TaskWindowOpen()) return false;
  TWorkTask t;
  if (!t.Load(taskId)) {
    OPERATOR().Message(MsgKind::Stop, WTMGRTITLE, "Cannot load the task");
    return false;
  }
  return WORKTASKMANAGER(t);
}

bool WORKTASKMANAGER(TWorkTask& t) {
  if (TaskWindowOpen()) return false;
  // A workflow task whose step is gone can only be looked at once finished.
  if (t.id().IsZero() || (!t.CurStep && !t.IsComplete())) {
    OPERATOR().Message(MsgKind::Stop, WTMGRTITLE, "Cannot load the task");
    return false;
  }
  // Only while the scan still holds it ("SYSTEM"): a task stopped on its
  // action (its result could not be followed, or its actions looped) was
  // handed back to its assignee to be moved on from here.
  if (t.CurStep && t.CurStep->IsSystemAction() && t.IsSystemAction() && !t.IsComplete()) {
    OPERATOR().Message(MsgKind::Info, WTMGRTITLE,
                       "This task is currently performing a system action\r\n"
                       "Please wait until it is finished");
    return false;
  }
  // The busy scope spans every window of the loop, including the saves between them.
  MainWorkScope busy;
  // The first pass always opens the window; later passes reload the task and reopen only if the
  // conditions below still hold.
  for (bool first = true;; first = false) {
    if (!first) {
      // The next step, as stored: reopened only while the user still has
      // it and there is something to do in it now.
      if (t.IsComplete() || t.ForLater || !t.Load(t.id()) || t.IsComplete() || !t.CurStep ||
          t.CurStep->IsSystemAction() || t.IsSystemAction() || t.IsAsleep() ||
          !ISUSERINGROUP(ALLTRIM(t.User())))
        break;
    }
    // Cleared before each window, so only this window's close box or "Continue" can stop the loop.
    t.ForLater = false;
    {
      TaskWindow window(t);
      window.Run();
    }
    // The task is saved after every window. A failure mails the task's values, tells the operator
    // the reason and ends the loop.
    if (!t.Save()) {
      ERRORSENDMAIL("Cannot save task in progress", TaskValues(t));
      OPERATOR().Message(MsgKind::Stop, WTMGRTITLE,
                         "The task could not be saved: " +
                             (t.ErrorText.empty() ? std::string("database error") : t.ErrorText));
      break;
    }
  }
  // True once the window has been shown. A failed save is reported by message and mail, not
  // through this result.
  return true;
}
