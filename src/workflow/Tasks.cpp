#include "workflow/Tasks.h"

#include <algorithm>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "shell/Permission.h"

namespace {

// Both members stay empty until TASKSETPICKERS or TASKSETGROUPTEST runs; each caller tests them
// before calling.
struct TaskState {
  TaskPickers pickers;
  TaskGroupTest groupTest;
};

// A function-local static is built on first call, so the setters work whenever start-up calls
// them.
TaskState& T() {
  static TaskState s;
  return s;
}

// A date field's answer: a date, or "YYYYMMDD", "YYYY-MM-DD" or "mm/dd/yy" text.
Date FormDate(const Value& v) {
  if (v.IsDate()) return v.DateValue();
  std::string t = ALLTRIM(v.Text());
  // Any slash means the display form "mm/dd/yy"; the other two text forms go to SQLTODATE.
  if (t.find('/') != std::string::npos) return Date::FromDisplay(t);
  return SQLTODATE(t);
}

Array Choices(const std::vector<std::string>& items) {
  Array a;
  for (const auto& s : items) a.push_back(Value(s));
  return a;
}

// One drop-down in a form; its position, 0 when cancelled.
int AskChoice(const std::string& title, const std::string& label,
              const std::vector<std::string>& items) {
  FormRequest form;
  form.title = title;
  form.fields.push_back({label, Value(1), "", Choices(items)});
  auto answer = OPERATOR().Form(form);
  // A closed form, an empty answer or a nil value all mean cancelled; a position outside
  // 1..items.size() is turned into 0 as well.
  if (!answer || answer->empty() || answer->front().IsNil()) return 0;
  int pos = FORMCHOICE(answer->front(), items);
  return pos >= 1 && pos <= static_cast<int>(items.size()) ? pos : 0;
}

// Only Type changes, so the caller still gets whatever was already filled in.
ToDoTask Cancelled(ToDoTask t) {
  t.Type = "CANCEL";
  return t;
}

}  // namespace

void TASKSETPICKERS(TaskPickers pickers) {
  T().pickers = std::move(pickers);
}

void TASKSETGROUPTEST(TaskGroupTest test) {
  T().groupTest = std::move(test);
}

const TaskPickers& TASKPICKERS() { return T().pickers; }

std::string PICKWORKFLOW(const std::string& title, bool withNoteAndTodo) {
  std::vector<std::string> names, codes;
  // names and codes stay parallel, so a 1-based pick maps to codes[pos - 1]. With the two extras,
  // position 1 gives "NOTE", 2 gives "TASK" and 3 gives the first workflow.
  if (withNoteAndTodo) {
    names = {"Simple Note to File", "Single Step TODO Task"};
    codes = {"NOTE", "TASK"};
  }
  for (const auto& v : SQLGETHASHLIST(
           "SELECT Code, Name FROM rizuziz.workflows WHERE NOT IFNULL(Disabled, 0) "
           "ORDER BY Name DESC, Code")) {
    names.push_back(ALLTRIM(v.Map().Get("Name").Text()));
    codes.push_back(UpperAscii(ALLTRIM(v.Map().Get("Code").Text())));
  }
  int pos = GETSEL(names, title.empty() ? std::string("Select a Work Flow") : title);
  // Cancel, or any position outside the list, gives "".
  if (pos < 1 || pos > static_cast<int>(codes.size())) return "";
  return codes[pos - 1];
}

bool TASKISMINE(const std::string& value, const std::string& user) {
  // An unassigned task (empty value) counts as everyone's. Without a group test only an exact user
  // match counts.
  if (ALLTRIM(value).empty() || ALLTRIM(value) == ALLTRIM(user)) return true;
  return T().groupTest ? T().groupTest(value, user) : false;
}

ToDoTask STARTTODOTASK(const std::string& merchId, const std::string& type,
                       const std::string& descrip, const std::string& comment, int dealer,
                       const std::string& user) {
  ToDoTask t;
  // A zero ID makes a later Save insert a new row.
  t.ID = Decimal();
  t.User = user;

  t.Type = type;
  if (t.Type.empty()) {
    int pos = AskChoice("Create TODO or Note", "Type", {"TODO Task", "Simple Note"});
    if (pos == 0) return Cancelled(t);
    t.Type = pos == 1 ? "TASK" : "NOTE";
  }
  std::string first = t.Type + " CREATED";

  t.Descrip = descrip;
  if (t.Descrip.empty()) {
    auto answer =
        OPERATOR().Input("Edit Note/Task Description", "Enter description of new Task/Note", "");
    if (!answer || ALLTRIM(*answer).empty()) return Cancelled(t);
    t.Descrip = ALLTRIM(*answer);
  }

  t.MerchID = merchId;
  t.id_Dealer = dealer;
  // The association is asked for only when neither a merchant nor a dealer was given. "Don't
  // Associate" (3) leaves both empty.
  if (t.MerchID.empty() && t.id_Dealer <= 0) {
    int pos = AskChoice("Associate this Task/Note", "Associate",
                        {"With a Merchant", "With a Dealer", "Don't Associate"});
    if (pos == 0) return Cancelled(t);
    if (pos == 1) {
      if (!T().pickers.merchant) {
        OPERATOR().Message(MsgKind::Stop, "Associate this Task/Note",
                           "The merchant list is not available yet");
        return Cancelled(t);
      }
      auto m = T().pickers.merchant("AC");
      if (!m || m->empty()) return Cancelled(t);
      t.MerchID = *m;
    } else if (pos == 2) {
      if (!T().pickers.dealer) {
        OPERATOR().Message(MsgKind::Stop, "Associate this Task/Note",
                           "The dealer list is not available yet");
        return Cancelled(t);
      }
      auto d = T().pickers.dealer();
      if (!d || *d <= 0) return Cancelled(t);
      t.id_Dealer = *d;
    }
    // Nothing is added for "Don't Associate", since HasDlrMerch stays false.
    if (t.HasDlrMerch()) first += " Associate: " + t.DlrMerchName();
  }

  if (t.Type == "TASK") {
    FormRequest form;
    form.title = "Date TODO is active";
    // The field starts at today: the first 8 characters of DTNOW.
    form.fields.push_back({"TODO on", Value(Date::FromText8(DTNOW())), "", {}});
    auto answer = OPERATOR().Form(form);
    if (!answer || answer->empty() || answer->front().IsNil()) return Cancelled(t);
    Date on = FormDate(answer->front());
    if (on.IsEmpty()) return Cancelled(t);
    // Date keeps the chosen day followed by the current time of day, which is DTNOW from its 9th
    // character on.
    t.Date = on.Text8() + DTNOW().substr(8);
    first += " TODO: " + on.Display();
  }

  // The creation line always comes first; the caller's comment follows it only when given. Both
  // carry the current time.
  t.AddComment(first, user, DTNOW());
  if (!comment.empty()) t.AddComment(comment, user, DTNOW());
  return t;
}

bool TODOCOMPLETE(ToDoTask& task) {
  // Type and the comment are set before Save. The log row is posted only when the save succeeds.
  task.Type = "COMP";
  task.AddComment("TASK COMPLETED");
  if (!task.Save()) return false;
  ACTIVITYLOGPOST("TASK completed " + task.StoredMerchID() + "-" + task.Descrip, "COMP",
                  STRT(task.ID));
  return true;
}

bool TODOTYPEBUTTON(ToDoTask& task) {
  if (task.Type == "TASK" || task.Type == "TODO") {
    if (!OPERATOR().YesNo("Complete TODO",
                          "Mark this TODO as completed?\r\nThis will remove it from the hotlist.",
                          true))
      return false;
    return TODOCOMPLETE(task);
  }
  if (task.Type == "COMP") {
    if (!OPERATOR().YesNo("Re-Activate Task",
                          "Re-activate this task?\r\nThe task will again appear the hotlist.",
                          true))
      return false;
    task.Type = "TASK";
    task.AddComment("TASK RE-ACTIVATED");
    return task.Save();
  }
  if (task.Type == "NOTE") {
    if (!OPERATOR().YesNo("Promote Note to Task",
                          "Change this note to a task?\r\nThe new task will appear the hotlist.",
                          true))
      return false;
    task.Type = "TASK";
    task.AddComment("NOTE CHANGED TO TASK");
    return task.Save();
  }
  // Workflow task types and any other Type fall through here, and nothing changes.
  return false;
}

bool TASKQUICKCOMPLETE(const Decimal& id) {
  if (!CHECKPERMISSION("W", true)) return false;
  ToDoTask task;
  // A missing row, a type that is not an open to-do, or a task that is not the user's all get the
  // same refusal.
  if (!task.Load(id) || (task.Type != "TASK" && task.Type != "TODO") || !TASKISMINE(task.User)) {
    OPERATOR().Message(MsgKind::Stop, "Task Manager",
                       "Cannot be quick-completed from the task list");
    return false;
  }
  return TODOCOMPLETE(task);
}

void TASKINSTALLERRORTASKS() {
  // The error handler calls this creator for each follow-up task. The creator fills a fresh task
  // from the ErrorTask and adds its comment with the given author and the current time.
  ERRORSETTASKCREATOR([](const ErrorTask& e) {
    ToDoTask t;
    t.Type = e.type;
    t.User = e.user;
    t.MerchID = e.merchId;
    t.Descrip = e.description;
    t.AddComment(e.comment, e.commentBy, DTNOW());
    return t.SaveHeld();  // nobody reopens the object: it may wait for a hold
  });
}
