#include "workflow/TaskMgr.h"

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "shell/UserMaint.h"
#include "ui/Kit.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"
#include "workflow/WorkTaskMgr.h"

namespace {

constexpr const char* kHistoryTip = "History of comments added to this task/note";
// Fill shows only the first 6000 characters of FullText, cut with UTF8LEFT.
constexpr size_t kHistoryChars = 6000;

// Empty until TASKMGRSETMERCHANTOPENER stores a function; TASKMANAGER checks it before calling.
TaskMerchantOpener& MerchantOpener() {
  static TaskMerchantOpener opener;
  return opener;
}

// A non-number value gives 0, which Assign rejects because combo positions start at 1.
int IntOf(const Value& v) {
  return v.IsNumber() ? static_cast<int>(v.Number().ToInt64()) : 0;
}

// The window's state and its handlers.
class TaskWindow {
 public:
  // The controls are built and filled here, so the window already shows the task before Run.
  explicit TaskWindow(ToDoTask& task) : t_(task), w_(TASKMGRWINDOWNAME, "TODO Task and Note Manager", 663, 560) {
    Build();
    Fill();
  }

  // Runs the window; true when "GoTo Merchant" closed it.
  bool Run() {
    w_.Activate();
    return goTo_;
  }

 private:
  void Build() {
    kit::Window& w = w_;
    w.AddButton("b_edit", "Edit", {10, 10, 50, 24}).SetToolTip("Change the description");
    w.AddLabel("l_desc", "", {10, 70, 580, 24}).SetFont(kit::Font{"", 12, false, false});
    w.AddLabel("l_assigned", "Assigned to:", {44, 10, 90, 20});
    w.AddComboBox("cb_users", {42, 100, 220, 24});
    w.AddButton("b_merch", "Merch", {42, 340, 60, 24}).SetToolTip("Associate a merchant");
    w.AddButton("b_dealer", "Dealer", {42, 405, 60, 24}).SetToolTip("Associate a dealer");
    w.AddLabel("l_merch", "", {72, 10, 440, 20});
    w.AddLabel("l_due", "Due:", {72, 460, 40, 20});
    w.AddDatePicker("dp_todo", {70, 500, 140, 24})
        .SetToolTip("due date, dates in the future become a reminder");
    w.AddButton("b_type", "", {102, 10, 130, 28});
    auto& history = w.AddEditBox("e_history", {140, 10, 640, 280}, true);
    history.SetToolTip(kHistoryTip);
    auto& comment = w.AddEditBox("t_comment", {430, 10, 540, 60});
    comment.Set("MaxLength", Value(int64_t(500)));
    comment.SetToolTip("Enter the text of a new comment here");
    w.AddButton("b_post", "Post", {430, 560, 90, 28})
        .SetToolTip("Post your new comment on the left to the note");
    w.AddButton("b_goto", "GoTo Merchant", {510, 10, 130, 30});
    w.AddButton("b_done", "Done", {510, 540, 100, 30}).SetToolTip("Save and exit the screen");

    // Edit handlers go through Act and are followed by Fill; GoTo and Done only release the window
    // and do not refill it.
    w.On("b_edit", kit::Action::Click, [this](const kit::Event&) { Act([this] { EditDescription(); }); });
    w.On("cb_users", kit::Action::Change, [this](const kit::Event& e) {
      Act([this, e] { Assign(IntOf(e.value)); });
    });
    w.On("b_merch", kit::Action::Click, [this](const kit::Event&) { Act([this] { PickMerchant(); }); });
    w.On("b_dealer", kit::Action::Click, [this](const kit::Event&) { Act([this] { PickDealer(); }); });
    w.On("dp_todo", kit::Action::Change, [this](const kit::Event& e) {
      Act([this, e] { ChangeDate(e.value); });
    });
    w.On("b_type", kit::Action::Click, [this](const kit::Event&) { Act([this] { TODOTYPEBUTTON(t_); }); });
    w.On("b_post", kit::Action::Click, [this](const kit::Event&) { Act([this] { Post(); }); });
    w.On("b_goto", kit::Action::Click, [this](const kit::Event&) {
      // Only a linked merchant ends the window this way; with just a dealer, MerchID is empty and
      // the click does nothing.
      if (filling_ || t_.MerchID.empty()) return;
      goTo_ = true;
      w_.Release();
    });
    w.On("b_done", kit::Action::Click, [this](const kit::Event&) { w_.Release(); });
  }

  // Every action refreshes the window; none runs while it is being filled.
  template <class F>
  void Act(F f) {
    if (filling_) return;
    f();
    Fill();
  }

  void Fill() {
    filling_ = true;
    kit::Window& w = w_;
    w["l_desc"].SetValue(Value(t_.Descrip));

    // The choices are rebuilt on every Fill. PositionOf is 1-based and returns 0 when the user is
    // missing, and an empty user selects the first entry.
    choices_ = USERGRPCTRLMGR();
    std::string user = ALLTRIM(t_.User);
    int pos = user.empty() ? 1 : choices_.PositionOf(user);
    // For example, with 5 listed entries and an unknown user, the user is appended as entry 6 and
    // pos becomes 6, so Assign can still map that position back.
    if (pos == 0) {
      // Someone outside the list (a disabled user): shown as he is.
      choices_.labels.push_back(USERORGROUPNAME(user));
      choices_.values.push_back(user);
      pos = static_cast<int>(choices_.values.size());
    }
    Array items;
    for (const auto& l : choices_.labels) items.push_back(Value(l));
    w["cb_users"].Set("Items", Value(items));
    w["cb_users"].SetValue(Value(pos));

    const bool linked = t_.HasDlrMerch();
    w["b_merch"].SetVisible(!linked);
    w["b_dealer"].SetVisible(!linked);
    w["l_merch"].SetValue(Value(linked ? t_.DlrMerchName() : "No associated merchant or dealer"));
    w["b_goto"].SetEnabled(linked);

    // The task's Date text starts with the 8-character day. Anything shorter shows today's day
    // instead.
    Date due = Date::FromText8(t_.Date.size() >= 8 ? t_.Date.substr(0, 8) : DTNOW().substr(0, 8));
    w["dp_todo"].SetValue(Value(due));

    // A note hides the assignee and due controls, while a completed task keeps them visible but
    // disabled.
    const bool note = t_.Type == "NOTE", comp = t_.Type == "COMP";
    for (const char* c : {"l_assigned", "cb_users", "l_due", "dp_todo"}) w[c].SetVisible(!note);
    w["dp_todo"].SetEnabled(!comp);
    w["cb_users"].SetEnabled(!comp);

    if (comp) {
      w["b_type"].SetValue(Value("Uncomplete"));
      w["b_type"].SetToolTip("Make this task active again");
    } else if (note) {
      w["b_type"].SetValue(Value("Change to Task"));
      w["b_type"].SetToolTip("Change this note to a task");
    } else {
      w["b_type"].SetValue(Value("Task Completed"));
      w["b_type"].SetToolTip("Mark this task as completed");
    }
    w["e_history"].SetValue(Value(UTF8LEFT(t_.FullText(), kHistoryChars)));
    filling_ = false;
  }

  void EditDescription() {
    auto answer = OPERATOR().Input("Edit Note/Task Description", "New Description", t_.Descrip);
    if (!answer) return;
    std::string now = ALLTRIM(*answer);
    // A blank or unchanged description adds no history comment.
    if (now.empty() || now == t_.Descrip) return;
    t_.AddComment("Description Changed from '" + t_.Descrip + "' to '" + now + "'");
    t_.Descrip = now;
  }

  void Assign(int pos) {
    // pos is the 1-based combo position, so it maps to index pos - 1 of both parallel vectors.
    if (pos < 1 || pos > static_cast<int>(choices_.values.size())) return;
    const std::string value = choices_.values[pos - 1];
    // Choosing the current assignee again does nothing, so Fill's own selection never sends mail.
    if (STRSAME(value, ALLTRIM(t_.User))) return;
    t_.AddComment("Task Assigned to " + choices_.labels[pos - 1] + " by " + CUSER);
    t_.User = value;
    SENDGROUPEMAIL(value, "Task Assigned - " + t_.Descrip, t_.FullText());
  }

  void PickMerchant() {
    const auto& pick = TASKPICKERS().merchant;
    if (!pick) {
      OPERATOR().Message(MsgKind::Stop, "TODO Task and Note Manager",
                         "The merchant list is not available yet");
      return;
    }
    auto m = pick("AC");
    if (!m || ALLTRIM(*m).empty() || *m == t_.MerchID) return;
    const std::string old = t_.HasDlrMerch() ? t_.DlrMerchName() : "";
    t_.MerchID = ALLTRIM(*m);
    // Merchant and dealer are exclusive: choosing one clears the other, here and in PickDealer.
    t_.id_Dealer = 0;
    t_.AddComment("Merchant changed from '" + old + "' to '" + t_.DlrMerchName() + "'");
  }

  void PickDealer() {
    const auto& pick = TASKPICKERS().dealer;
    if (!pick) {
      OPERATOR().Message(MsgKind::Stop, "TODO Task and Note Manager",
                         "The dealer list is not available yet");
      return;
    }
    auto d = pick();
    if (!d || *d <= 0 || *d == t_.id_Dealer) return;
    t_.id_Dealer = *d;
    t_.MerchID.clear();
  }

  void ChangeDate(const Value& v) {
    if (!v.IsDate() || v.DateValue().IsEmpty()) return;
    const Date day = v.DateValue();
    const std::string old = t_.Date.size() >= 8 ? t_.Date.substr(0, 8) : "";
    // The same day again is ignored, so re-setting the picker does not log a change.
    if (day.Text8() == old) return;
    const Date before = Date::FromText8(old);
    // The new day is kept, and the rest of the text comes from the current time after its first 8
    // characters.
    t_.Date = day.Text8() + DTNOW().substr(8);
    t_.AddComment("TODO Date Changed from " + before.Sql() + " to " + day.Sql());
  }

  void Post() {
    std::string text = ALLTRIM(w_["t_comment"].GetValue().Text());
    // Empty or blank text is ignored, and the box is cleared only after the comment is added.
    if (text.empty()) return;
    t_.AddComment(text);
    w_["t_comment"].SetValue(Value(""));
  }

  ToDoTask& t_;
  kit::Window w_;
  UserGroupChoices choices_;
  // True only while Fill runs; Act and the GoTo handler return early while it is set.
  bool filling_ = false;
  bool goTo_ = false;
};

}  // namespace

void TASKMGRSETMERCHANTOPENER(TaskMerchantOpener opener) {
  MerchantOpener() = std::move(opener);
}

bool TASKMANAGER(const Decimal& id, const std::string& merchId, const std::string& type,
                 const std::string& descrip, const std::string& comment, int dealer) {
  // Only one task window may exist, whether a to-do or a workflow task.
  if (KitFindWindow(WORKTASKWINDOWNAME) || KitFindWindow(TASKMGRWINDOWNAME)) {
    OPERATOR().Message(MsgKind::Stop, "Workflow Task Manager",
                       "A task window is already open\r\nClose it before opening another task");
    return false;
  }
  ToDoTask task;
  if (id.IsZero()) {
    task = STARTTODOTASK(merchId, type, descrip, comment, dealer);
    // The creation dialogs return type "CANCEL" when the operator gave up, and nothing is shown.
    if (task.Type == "CANCEL") return false;
  } else if (!task.Load(id)) {
    OPERATOR().Message(MsgKind::Stop, "TODO Task and Note Manager", "Task not found");
    return false;
  } else if (!ISTODOTYPE(task.Type)) {
    // A workflow task (listed with the notes of its merchant or dealer) is
    // worked in its own window: saved here as a to-do it would lose its
    // priority, and the type button would make it a to-do.
    return WORKTASKMANAGER(id);
  }
  bool goTo = false;
  {
    // The window is destroyed at the end of this block, before the task is saved.
    TaskWindow window(task);
    goTo = window.Run();
  }
  if (!task.Save()) {
    OPERATOR().Message(MsgKind::Stop, "TODO Task and Note Manager", "The task could not be saved");
    // The window was shown, so the result stays true even though the save failed.
    return true;
  }
  // The merchant is opened only after the save, so it sees the stored task.
  if (goTo && !task.MerchID.empty()) {
    if (MerchantOpener())
      MerchantOpener()(task.MerchID);
    else
      OPERATOR().Message(MsgKind::Info, "TODO Task and Note Manager",
                         "The merchant editor is not available yet");
  }
  return true;
}

void TASKMGRINSTALL() {
  // Assignee group checks are answered by ISUSERINGROUP.
  TASKSETGROUPTEST([](const std::string& value, const std::string& user) {
    return ISUSERINGROUP(value, user);
  });
}
