#include "workflow/TaskEngine.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/DbTransaction.h"
#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Holidays.h"
#include "shell/MailProc.h"
#include "shell/UserCls.h"
#include "shell/UserMaint.h"
#include "workflow/SysActions.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"

namespace {

constexpr const char* kCRLF = "\r\n";

const MemberTable& TaskMembers() {
  static const MemberTable m = {
      {"id", Value(Decimal(0))}, {"Type", Value("NOTE")},  {"MerchID", Value("")},
      {"DateTime", Value("")},   {"Priority", Value(Decimal(0))}, {"User", Value("")},
      {"Description", Value("No Description")},
  };
  return m;
}

const MemberTable& ItemMembers() {
  static const MemberTable m = {
      {"id", Value(Decimal(0))},   {"id_Note", Value(Decimal(0))}, {"id_Step", Value(Decimal(0))},
      {"DateTime", Value("")},     {"Type", Value("")},            {"User", Value("")},
      {"Content", Value("")},
  };
  return m;
}

// The writes of a group of due tasks the scan works in one transaction: the
// rows were locked by one read, each task is worked in memory as alone, and
// what it writes is kept here, in the order written, and sent as one
// statement per kind of change at the end. A unit of work that fails takes
// back what it kept (its mark), as a rollback would.
struct ScanBatch {
  std::vector<std::string> items;  // "(...)" rows of NoteItems
  struct Save {
    Decimal id;
    std::string values;  // the new columns
    std::string oType, oDateTime, oUser, oCargo;  // the row as it was read
    Decimal oPriority;
  };
  std::vector<Save> saves;
  struct Mail {
    std::string to, subject, body;
  };
  std::vector<Mail> mails;
  std::set<std::string> flows;  // the workflows whose steps are in `steps`
  std::map<std::pair<std::string, int>, TWorkStep> steps;
  struct Mark {
    size_t items = 0, saves = 0, mails = 0;
  };
  Mark Now() const { return {items.size(), saves.size(), mails.size()}; }
  void Back(const Mark& m) {
    items.resize(m.items);
    saves.resize(m.saves);
    mails.resize(m.mails);
  }
};

struct EngineState {
  std::function<void()> refresh;
  std::function<void(const Decimal&)> scanHook;
  bool inScan = false;
  ScanBatch* batch = nullptr;
};
EngineState& E() {
  static EngineState s;
  return s;
}

void Refresh() {
  if (E().inScan) return;
  if (E().refresh) E().refresh();
}

// A 14-character date-time from the server's or the program's text.
std::string Dt14(const std::string& text) {
  std::string t = SQLTODT(ALLTRIM(text));
  if (t.size() > 14) t.resize(14);
  return t;
}

int EscalationDays(const TWorkStep& s) {
  int d = static_cast<int>(s.EscDays().ToInt64());
  return d == 0 ? 7 : d;
}

std::string Days(int n) { return std::to_string(n); }

// The assignment mail to a user or to each member of a "<group>", as
// SENDGROUPEMAIL sends it, but with every address checked quietly first:
// the scan moves tasks unattended, and a member's bad address must not hold
// it on a message box.
void MailAssignee(const std::string& value, const std::string& subject, const std::string& body) {
  std::string name = ALLTRIM(value);
  if (name.empty()) return;
  if (name.front() == '<') name.erase(0, 1);
  if (!name.empty() && name.back() == '>') name.pop_back();
  name = ALLTRIM(name);
  if (name.empty()) return;
  for (const auto& id : GROUPUSERIDLIST(name)) {
    auto u = USER(id);
    const std::string address = u ? ALLTRIM(u->Email()) : std::string();
    if (address.empty() || !MAILCHECKADRS(address, true)) continue;
    if (E().batch)
      E().batch->mails.push_back({address, subject, body});
    else
      MAILSEND(address, subject, body);
  }
}

// Loads step `stepId` of a workflow; in a scan's group from the steps read
// once for the group.
bool LoadStepOf(TWorkStep& s, int stepId, const std::string& flowCode) {
  if (ScanBatch* b = E().batch) {
    const std::string code = UpperAscii(ALLTRIM(flowCode));
    if (b->flows.count(code)) {
      auto it = b->steps.find({code, stepId});
      if (it == b->steps.end()) return false;
      s = it->second;
      return true;
    }
  }
  return s.LoadStep(stepId, flowCode);
}

// Whether a task's writes go to the scan's group rather than to the server.
bool Batched(const TWorkTask& t) { return E().batch && !t.IsNew && !t.id().IsZero(); }

}  // namespace

// ---- Items ----------------------------------------------------------------------------

TTaskItem::TTaskItem() : CargoTable("NoteItems", "id", ItemMembers()) {}

// ---- One unit of work on a task -------------------------------------------------------

// The outermost unit opens a transaction and locks the task's row, refusing
// when the row is no longer the one the task was loaded from; inner units are
// savepoints. Finish(false) undoes the unit in the database and in the
// object. Reports (history comments and error mails about a failure) are
// written when the outermost unit ends, so a rollback never loses them.
class TWorkTask::Work {
 public:
  explicit Work(TWorkTask& t) : t_(t), level_(t.depth_++), backup_(t) {
    if (Batched(t_)) {
      // The scan's group locked and read the row; the transaction is the
      // group's.
      batch_ = E().batch;
      mark_ = batch_->Now();
      if (level_ == 0) {
        t_.reports_.clear();
        t_.Error = false;
      }
      return;
    }
    if (level_ == 0) {
      t_.reports_.clear();
      t_.Error = false;
      if (!OSERVER->Execute("START TRANSACTION")) {
        ok_ = false;
        t_.ErrorText = "No connection to server";
        return;
      }
      if (t_.IsNew || t_.id().IsZero()) {
        ok_ = t_.InsertRow();
        return;
      }
      MapRef row = SQLGETHASH(
          "SELECT Type, Priority, DateTime, User, Cargo FROM Notes WHERE id = %1 FOR UPDATE",
          t_.id());
      Snapshot s;
      if (row && !row->Empty()) {
        s.type = row->Get("Type").Text();
        s.priority = row->Get("Priority").Number();
        s.dateTime = Dt14(row->Get("DateTime").Text());
        s.user = row->Get("User").Text();
        s.cargo = row->Get("Cargo").Text();
      }
      if (!row || row->Empty() || !t_.SameStored(s)) {
        ok_ = false;
        t_.ErrorText = "The task was changed on another workstation";
      }
    } else {
      savepoint_ = "wtask" + std::to_string(level_);
      ok_ = OSERVER->Execute("SAVEPOINT " + savepoint_);
    }
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() {
    if (!done_) Finish(false);
  }
  bool Ok() const { return ok_; }

  bool Finish(bool success) {
    if (done_) return success;
    done_ = true;
    success = success && ok_;
    if (level_ == 0) {
      if (success) success = t_.Save();
      if (success && !batch_) {
        // What a change reports (a comment, an error mail) is committed with
        // it: a program that ends before the commit leaves neither, and the
        // next scan finds the task as it was and reports it then.
        const std::vector<Report> reports = t_.reports_;
        WriteReports();
        success = OSERVER->Execute("COMMIT");
        if (!success) t_.reports_ = reports;  // rolled back too: written again below
      }
      if (!success) {
        const std::string why = t_.ErrorText;
        if (batch_)
          batch_->Back(mark_);
        else
          OSERVER->Execute("ROLLBACK");
        Restore();
        t_.ErrorText = why;
      }
      t_.depth_ = 0;
      t_.Error = !success;
      WriteReports();
      Refresh();
    } else {
      if (batch_) {
        if (!success) {
          batch_->Back(mark_);
          const std::string why = t_.ErrorText;
          Restore();
          t_.ErrorText = why;
        }
      } else if (success) {
        OSERVER->Execute("RELEASE SAVEPOINT " + savepoint_);
      } else {
        OSERVER->Execute("ROLLBACK TO SAVEPOINT " + savepoint_);
        const std::string why = t_.ErrorText;
        Restore();
        t_.ErrorText = why;
      }
      --t_.depth_;
    }
    return success;
  }

 private:
  void Restore() {
    const int depth = t_.depth_;
    auto reports = std::move(t_.reports_);
    t_ = backup_;
    t_.depth_ = depth;
    t_.reports_ = std::move(reports);
  }
  void WriteReports() {
    auto reports = std::move(t_.reports_);
    t_.reports_.clear();
    for (const auto& r : reports) {
      if (!r.comment.empty() && !t_.id().IsZero()) t_.AddItem("COMM", r.comment, r.commentBy);
      if (!r.mailSubject.empty()) ERRORSENDMAIL(r.mailSubject, r.mailBody);
    }
  }

  TWorkTask& t_;
  int level_;
  TWorkTask backup_;
  bool ok_ = true;
  bool done_ = false;
  std::string savepoint_;
  ScanBatch* batch_ = nullptr;
  ScanBatch::Mark mark_;
};

// ---- The task ----------------------------------------------------------------------------

TWorkTask::TWorkTask() : CargoTable("Notes", "id", TaskMembers()) { SetDateTime(DTNOW()); }

TWorkTask::TWorkTask(const TWorkTask& other) = default;
TWorkTask& TWorkTask::operator=(const TWorkTask& other) = default;

std::string TWorkTask::CurrentUser() { return CUSER; }

std::vector<bool> TWorkTask::Checked() const {
  std::vector<bool> out;
  Value v = CargoData("Checked", Value(Array()));
  if (v.IsArray())
    for (const auto& x : v.Arr()) out.push_back(x.Logical());
  return out;
}

void TWorkTask::SetChecked(const std::vector<bool>& checked) {
  Array a;
  for (bool b : checked) a.push_back(Value(b));
  CargoData("Checked", Value(a), Value(Array()));
}

int TWorkTask::id_Dealer() const {
  const std::string m = ALLTRIM(MerchID());
  if (m.rfind("DLR", 0) != 0) return 0;
  return static_cast<int>(Decimal::FromText(m.substr(3)).ToInt64());
}

void TWorkTask::Setid_Dealer(int dealer) {
  if (dealer > 0)
    SetMerchID("DLR" + STZ(Decimal(dealer), 5));
  else if (HasDealer())
    SetMerchID("");
}

bool TWorkTask::HasDealer() const { return ALLTRIM(MerchID()).rfind("DLR", 0) == 0; }

bool TWorkTask::IsAsleep() const { return DateTime() > DTNOW(); }

int TWorkTask::StepAge() const { return static_cast<int>(DTDIFF(DateTime()).Floor().ToInt64()); }

bool TWorkTask::IsSystemAction() const { return STRSAME(ALLTRIM(User()), "SYSTEM"); }

std::string TWorkTask::DlrMerchName() const {
  if (HasDealer()) return "DLR - " + TODODEALERNAME(id_Dealer());
  auto m = MAILMERCHANTCONTACT(ALLTRIM(MerchID()));
  return ALLTRIM(MerchID()) + " - " + (m ? m->name : std::string());
}

std::string TWorkTask::DlrMerchTag() const {
  if (HasDealer()) return "DLR-" + TODODEALERPREFIX(id_Dealer());
  return ALLTRIM(MerchID());
}

void TWorkTask::AddComment(const std::string& text, const std::string& user) {
  AddItem("COMM", text, user);
}

void TWorkTask::Sleep(int days) { SetDateTime(DTADDDAYS(DTNOW(), Decimal(days))); }

TWorkTask::Snapshot TWorkTask::Now() const {
  Snapshot s;
  s.type = Type();
  s.priority = Priority();
  s.dateTime = DateTime();
  s.user = User();
  s.cargo = Cargo.GetTVString();
  return s;
}

bool TWorkTask::SameStored(const Snapshot& stored) const {
  return STRSAME(ALLTRIM(stored.type), ALLTRIM(loaded_.type)) &&
         stored.priority == loaded_.priority && stored.dateTime == loaded_.dateTime &&
         STRSAME(ALLTRIM(stored.user), ALLTRIM(loaded_.user)) && stored.cargo == loaded_.cargo;
}

void TWorkTask::Fail(const std::string& comment, const std::string& by,
                     const std::string& mailSubject, const std::string& mailBody) {
  reports_.push_back({comment, by, mailSubject, mailBody});
  if (!comment.empty()) ErrorText = comment;
}

bool TWorkTask::InsertRow() {
  const std::string cargo = Cargo.GetTVString();
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
          "VALUES (%1, %2, %3, %4, %5, %6, %7)",
          DTTOSQL(DateTime()), Type(), Priority(), MerchID(), User(), Description(), cargo))) {
    ErrorText = "Cannot write to Notes";
    return false;
  }
  Setid(SQLLASTAUTOINC());
  IsNew = false;
  loaded_ = Now();
  loaded_.cargo = cargo;
  return true;
}

bool TWorkTask::Save() {
  if (IsNew || id().IsZero()) {
    bool ok = InsertRow();
    if (ok && depth_ == 0) Refresh();
    return ok;
  }
  const Snapshot now = Now();
  if (Batched(*this)) {
    E().batch->saves.push_back(
        {id(),
         SQLSUBSTITUTE("%1, %2, %3, %4, %5, %6, %7",
                       DTTOSQL(DateTime()), Type(), Priority(), MerchID(), User(), Description(),
                       now.cargo),
         loaded_.type, loaded_.dateTime, loaded_.user, loaded_.cargo, loaded_.priority});
    loaded_ = now;
    return true;
  }
  const bool ok = OSERVER->Execute(SQLSUBSTITUTE(
      "UPDATE Notes SET DateTime = %1, Type = %2, Priority = %3, MerchID = %4, User = %5, "
      "Description = %6, Cargo = %7 WHERE id = %8 AND IFNULL(Type, '') = %9 AND "
      "IFNULL(Priority, 0) = %10 AND "
      "IFNULL(DATE_FORMAT(DateTime, '%Y%m%d%H%i%s'), '') = %11 AND IFNULL(User, '') = %12 AND "
      "IFNULL(Cargo, '') = %13",
      DTTOSQL(DateTime()), Type(), Priority(), MerchID(), User(), Description(), now.cargo, id(),
      loaded_.type, loaded_.priority, loaded_.dateTime, loaded_.user, loaded_.cargo));
  if (!ok) {
    ErrorText = "Cannot write to Notes";
    Error = true;
    return false;
  }
  if (OSERVER->AffectedRows() == 0) {
    ErrorText = "The task was changed on another workstation";
    Error = true;
    return false;
  }
  loaded_ = now;
  if (depth_ == 0) Refresh();
  return true;
}

bool TWorkTask::LoadStep() {
  CurStep.reset();
  if (CurStepId() == 0) return false;
  TWorkStep s;
  if (!LoadStepOf(s, CurStepId(), FlowCode())) return false;
  CurStep = std::move(s);
  return true;
}

bool TWorkTask::Load(const Decimal& taskId) {
  MapRef row = SQLGETHASH(
      "SELECT id, Type, MerchID, DateTime, Priority, User, Description, Cargo FROM Notes "
      "WHERE id = %1",
      taskId);
  if (!row || row->Empty()) {
    Error = true;
    ErrorText = "Not found";
    return false;
  }
  std::vector<TTaskItem> items;
  TTaskItem proto;
  TMySQLFieldList fields;
  std::vector<int> members;
  OSERVER->Scan(SQLSUBSTITUTE("SELECT * FROM NoteItems WHERE id_Note = %1 ORDER BY id DESC",
                              row->Get("id").Number()),
                [&](const TMySQLFieldList& f) {
                  fields = f;
                  members = proto.ColumnMembers(f);
                },
                [&](const TMySQLRowView& r) {
                  items.emplace_back();
                  items.back().LoadColumns(fields, members, r);
                });
  LoadRow(*row, std::move(items));
  return true;
}

void TWorkTask::LoadRow(const ValueMap& r, std::vector<TTaskItem> items) {
  const ValueMap* row = &r;
  Setid(row->Get("id").Number());
  SetType(ALLTRIM(row->Get("Type").Text()));
  SetMerchID(ALLTRIM(row->Get("MerchID").Text()));
  SetDateTime(Dt14(row->Get("DateTime").Text()));
  SetPriority(row->Get("Priority").Number());
  SetUser(ALLTRIM(row->Get("User").Text()));
  SetDescription(row->Get("Description").Text());
  const std::string cargo = row->Get("Cargo").Text();
  Cargo = TagValue(cargo);
  IsNew = false;
  Error = false;
  ErrorText.clear();
  loaded_ = Now();
  loaded_.type = row->Get("Type").Text();
  loaded_.user = row->Get("User").Text();
  loaded_.cargo = cargo;
  LoadStep();

  Items = std::move(items);
  for (auto& it : Items) it.SetDateTime(Dt14(it.DateTime()));
}

bool TWorkTask::Apply(const std::function<bool()>& change) {
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  return w.Finish(change());
}

bool TWorkTask::AddItem(const std::string& type, const std::string& content,
                        const std::string& user) {
  if (IsNew || id().IsZero()) {
    if (!InsertRow()) return false;
  }
  TTaskItem item;
  item.Setid_Note(id());
  item.Setid_Step(Decimal(CurStepId()));
  item.SetFlowCode(FlowCode());
  item.SetDateTime(DTNOW());
  item.SetType(type);
  item.SetUser(user);
  item.SetContent(content);
  if (type == "STEP") item.SetDTStart(DateTime());
  if (Batched(*this)) {
    E().batch->items.push_back(SQLSUBSTITUTE("(%1, %2, %3, %4, %5, %6, %7)", item.id_Note(),
                                             item.id_Step(), DTTOSQL(item.DateTime()), type, user,
                                             content, item.Cargo.GetTVString()));
    item.IsNew = false;
    Items.insert(Items.begin(), std::move(item));
    return true;
  }
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO NoteItems (id_Note, id_Step, DateTime, Type, User, Content, Cargo) "
          "VALUES (%1, %2, %3, %4, %5, %6, %7)",
          item.id_Note(), item.id_Step(), DTTOSQL(item.DateTime()), type, user, content,
          item.Cargo.GetTVString())))
    return false;
  item.Setid(SQLLASTAUTOINC());
  item.IsNew = false;
  Items.insert(Items.begin(), std::move(item));
  return true;
}

std::string TWorkTask::History() {
  std::string out = "Current step started: " + DTSHORT(StepStarted()) + kCRLF;
  StepsDone = 0;
  bool inCurrent = true;
  for (const auto& it : Items) {
    const std::string type = ALLTRIM(it.Type());
    if (type == "STEP") {
      out += std::string(kCRLF) + kCRLF + "STEP - " + it.Content() + " completed " +
             DTSHORT(it.DateTime());
      ++StepsDone;
      inCurrent = false;
      continue;
    }
    out += std::string(kCRLF) + DTSHORT(it.DateTime()) + " " + USERORGROUPNAME(it.User()) + ": " +
           it.Content();
    if (inCurrent && type == "COMM") SetCommentStep(true);
    if (inCurrent && type == "FILE") SetAttachStep(true);
  }
  return out;
}

// ---- Moving a task ------------------------------------------------------------------------

bool TWorkTask::ChangeStep(int stepId, int sleepDays) {
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  if (CurStepId() != 0 && !AddItem("STEP", StepName())) return w.Finish(false);
  if (stepId == 0) {
    SetDescription(FlowName());
    return w.Finish(true);
  }
  TWorkStep s;
  if (!LoadStepOf(s, stepId, FlowCode())) {
    Fail("Error changing to step " + std::to_string(stepId));
    return w.Finish(false);
  }
  const bool starting = STRSAME(ALLTRIM(User()), "START");
  Setid_CurStep(Decimal(stepId));
  SetStepName(ALLTRIM(s.Name()));
  SetDescription(FlowName() + " - " + ALLTRIM(s.Name()));
  const std::string now = DTNOW();
  if (s.IsSystemAction()) {
    SetPrevUser(starting ? startUser_ : User());
    SetUser("SYSTEM");
    const int n = static_cast<int>(s.StartDays().ToInt64());
    SetDateTime(DTADDDAYS(now, Decimal(n)));
    if (n > 0) AddComment("System action will start in " + Days(n) + " days");
    SetWaitDays(s.GoodDays());
    // Its own escalation time: the previous step's may long be past.
    SetEscalate(DTADDDAYS(DateTime(), Decimal(EscalationDays(s))));
  } else {
    SetDateTime(DTADDDAYS(now, Decimal(sleepDays)));
    if (sleepDays > 0) AddComment("Sleeping for " + Days(sleepDays) + " days");
    SetPriority(s.Priority());
    std::string assign = ALLTRIM(s.AssignTo());
    bool changed = false;
    if (starting) {
      if (assign.empty()) assign = startUser_;
      SetUser(assign);
      changed = !assign.empty();
    } else if (!assign.empty() && !STRSAME(assign, ALLTRIM(User()))) {
      SetUser(assign);
      changed = true;
    }
    if (changed) MailAssignee(User(), "Task Assigned - " + Description(), History());
    SetEscalate(DTADDDAYS(DateTime(), Decimal(EscalationDays(s))));
    SetChecked(std::vector<bool>(s.Checklist.size(), false));
    SetAutoSteps(Decimal(0));
  }
  CurStep = std::move(s);
  return w.Finish(true);
}

bool TWorkTask::AttachFlow(const std::string& flowCode, int stepId) {
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  const std::string code = UpperAscii(ALLTRIM(flowCode));
  TWorkflow flow;
  if (!flow.Load(Value(code)) || flow.Disabled()) {
    // Reported by the caller: a result to follow, or a queued start.
    Fail("Cannot start workflow " + code + ": it does not exist or is disabled");
    return w.Finish(false);
  }
  const int start = stepId ? stepId : static_cast<int>(flow.FirstStep().ToInt64());
  if (start == 0) {
    Fail("Cannot start workflow " + code + ": it has no steps");
    return w.Finish(false);
  }
  SetType(code);
  SetFlowName(ALLTRIM(flow.Name()));
  startUser_ = ALLTRIM(flow.DefUser());
  if (!ChangeStep(start)) return w.Finish(false);
  return w.Finish(true);
}

bool TWorkTask::FollowExit(const WorkExit& result, int waitDays) {
  // A copy: the result may belong to the step this call replaces.
  const WorkExit exit = result;
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  if (exit.IsStep()) {
    const std::string name = WORKSTEPNAME(exit.step, FlowCode());
    AddComment("Step completed and progressing to " + name);
    if (!ChangeStep(exit.step, waitDays)) {
      Fail("Error switching to step " + name + " [" + std::to_string(exit.step) + "]");
      return w.Finish(false);
    }
  } else if (exit.IsComplete()) {
    if (!ChangeStep()) return w.Finish(false);
    AddComment("Step completed and marking the task as complete");
    AddItem("TASK", "Task completed");
    SetPriority(Decimal(TaskPriority::Completed));
  } else if (exit.IsFlow()) {
    SetInFirstFlow(false);
    AddComment("Step completed and starting workflow " + WORKFLOWNAME(exit.code));
    if (!ChangeStep()) return w.Finish(false);
    Setid_CurStep(Decimal(0));
    CurStep.reset();
    if (!AttachFlow(exit.code)) {
      Fail("", "system", "Workflow Task Error",
           "Task " + STRT(id()) + " (" + Description() + "): the result " + exit.caption +
               " cannot start workflow " + exit.code + ": " + ErrorText);
      return w.Finish(false);
    }
  } else {
    Fail("The result " + exit.caption + " of step " + StepName() + " has no target", "system",
         "Workflow Task Error",
         "Task " + STRT(id()) + " (" + Description() + "): the result " + exit.caption +
             " has no target");
    return w.Finish(false);
  }
  SetAttachStep(false);
  SetCommentStep(false);
  return w.Finish(true);
}

TWorkTask TWorkTask::StartTask(const std::string& flowCode, const std::string& merchOrDealer,
                               const Decimal& queuedId) {
  TWorkTask t;
  if (!queuedId.IsZero()) {
    if (!t.Load(queuedId)) return t;
    if (t.PriorityValue() != TaskPriority::Queued) {
      // Another workstation started it after this one listed it.
      t.Error = true;
      t.ErrorText = "The task was changed on another workstation";
      return t;
    }
  }
  Work w(t);
  if (!w.Ok()) {
    w.Finish(false);
    return t;
  }
  t.SetUser("START");
  std::string who = ALLTRIM(merchOrDealer);
  if (who.rfind("DLR", 0) == 0 && ISALLDIGITS(who.substr(3)) && who.size() > 3)
    t.Setid_Dealer(static_cast<int>(Decimal::FromText(who.substr(3)).ToInt64()));
  else if (!who.empty())
    t.SetMerchID(who);
  if (!t.AttachFlow(flowCode)) {
    w.Finish(false);
    return t;
  }
  w.Finish(true);
  return t;
}

bool TWorkTask::EscalateTask(const std::string& user) {
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  const std::string now = DTNOW();
  if (!CurStep) {
    // The step was deleted from the workflow: tell someone once and stop
    // escalating (and waiting on it).
    Fail("The current step " + std::to_string(CurStepId()) + " of workflow " + FlowCode() +
             " no longer exists",
         "system", "Workflow task on a deleted step",
         "Task " + STRT(id()) + " (" + Description() + ") is on step " +
             std::to_string(CurStepId()) + " of workflow " + FlowCode() +
             ", which no longer exists");
    SetEscalate("");
    if (IsSystemAction()) SetUser(PrevUser());
    SetPriority(Decimal(TaskPriority::Immediate));
    return w.Finish(true);
  }
  const int esc = static_cast<int>(CurStep->EscStep().ToInt64());
  auto raise = [&] {
    if (PriorityValue() < 0) {
      SetPriority(Decimal(TaskPriority::Unserviced));
      SetEscalate(ADDTWOBUSDAYS(Date::FromText8(now.substr(0, 8))).Text8() + "000000");
      AddComment("Attempt to escalate when task is already Immediate priority", user);
      ERRORSENDMAIL("Immediate Task not being Serviced",
                    Description() + kCRLF + kCRLF + History());
    } else {
      AddComment("Escalated to Immediate priority", user);
      // From now: the step's start plus its days has already passed.
      SetEscalate(DTADDDAYS(now, Decimal(EscalationDays(*CurStep))));
      SetPriority(Decimal(TaskPriority::Immediate));
    }
  };
  if (esc == 0) {
    raise();
  } else {
    AddComment("Escalating to next step after inactivity", user);
    // A missing escalation step is reported by ChangeStep; the task is
    // then raised in its step rather than escalated again every scan.
    if (!ChangeStep(esc)) raise();
  }
  return w.Finish(true);
}

bool TWorkTask::DoSystemAction() {
  if (!CurStep || !CurStep->IsSystemAction()) return false;
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  const std::string action = ALLTRIM(CurStep->Action());
  SetUser(PrevUser());
  const int autoSteps = static_cast<int>(AutoSteps().ToInt64()) + 1;
  if (autoSteps > WORKTASKMAXAUTOSTEPS) {
    Fail("System actions of workflow " + FlowCode() + " loop without reaching a user step; " +
             "stopped after " + std::to_string(WORKTASKMAXAUTOSTEPS) + " actions",
         "system", "Workflow loops without an exit",
         "Task " + STRT(id()) + " (" + Description() + ") was stopped after " +
             std::to_string(WORKTASKMAXAUTOSTEPS) + " system actions in a row");
    SetPrevUser("");
    SetWaitDays(Decimal(0));
    SetAutoSteps(Decimal(0));
    SetEscalate("");
    SetPriority(Decimal(TaskPriority::Immediate));
    return w.Finish(true);
  }
  SetAutoSteps(Decimal(autoSteps));
  std::string error;
  const bool ok = WFACTIONHANDLER(action, *this, error);
  const WorkExit* next;
  const int wait = static_cast<int>(WaitDays().ToInt64());
  // The waiting assignee and the days after success belong to the step being
  // left: cleared before the result is followed, so a next system action
  // keeps the ones it is given on entry (else its action would hand the task
  // to nobody and its success would not wait).
  SetPrevUser("");
  SetWaitDays(Decimal(0));
  bool followed = false;
  if (ok) {
    AddComment("AUTO action " + action + " completed successfully");
    next = CurStep->GoodStep();
    if (next) followed = FollowExit(*next, wait);
  } else {
    AddComment("AUTO action " + action + " failed: " + error);
    next = CurStep->BadStep();
    if (next) followed = FollowExit(*next);
  }
  if (!followed) {
    // The action ran; it must not run again every scan. The task stays in
    // this step with its assignee, for someone to move on.
    const std::string which = ok ? "success" : "failure";
    Fail("AUTO action " + action + ": the " + which + " result could not be followed", "system",
         "Workflow Action Error",
         "Task " + STRT(id()) + " (" + Description() + "): the " + which + " result of " +
             action + " could not be followed");
    SetEscalate("");
    SetPriority(Decimal(TaskPriority::Immediate));
  }
  return w.Finish(true);
}

// ---- Starting and scanning ---------------------------------------------------------------

Decimal STARTWORKTASK(const std::string& flowCode, const std::string& merchOrDealer,
                      bool* cancelled) {
  if (cancelled) *cancelled = false;
  TWorkflow flow;
  if (!flow.Load(Value(UpperAscii(ALLTRIM(flowCode)))) || flow.Disabled()) return Decimal();
  std::string who = ALLTRIM(merchOrDealer);
  if (who.empty() && flow.LinkMerch()) {
    const auto& pick = TASKPICKERS().merchant;
    auto m = pick ? pick("ACN") : std::nullopt;
    if (!m || m->empty()) {
      if (cancelled) *cancelled = static_cast<bool>(pick);
      return Decimal();
    }
    who = *m;
  } else if (who.empty() && flow.LinkDealer()) {
    const auto& pick = TASKPICKERS().dealer;
    auto d = pick ? pick() : std::nullopt;
    if (!d || *d <= 0) {
      if (cancelled) *cancelled = static_cast<bool>(pick);
      return Decimal();
    }
    who = "DLR" + std::to_string(*d);
  }
  TWorkTask t = TWorkTask::StartTask(flow.Code(), who);
  if (t.Error || t.id().IsZero()) return Decimal();
  return t.id();
}

void WORKTASKSETREFRESHHOOK(std::function<void()> hook) { E().refresh = std::move(hook); }

void WORKTASKSCANSETHOOK(std::function<void(const Decimal&)> hook) {
  E().scanHook = std::move(hook);
}

namespace {

// Whether a task's Cargo may hold an escalation time before `now`: every
// "Escalate=" that starts an entry is looked at, so a text that looks like
// one inside another value can only add a row, which the full read of the
// Cargo then drops. Most rows are not due and are never parsed whole.
bool MayBeDue(std::string_view cargo, const std::string& now) {
  constexpr std::string_view tag = "Escalate=";
  for (size_t p = cargo.find(tag); p != std::string_view::npos; p = cargo.find(tag, p + 1)) {
    if (p > 0 && cargo[p - 1] != '&') continue;
    std::string_view v = cargo.substr(p + tag.size());
    v = v.substr(0, std::min(v.find('&'), v.size()));
    if (!v.empty() && std::string_view(now) > v) return true;
  }
  return false;
}

// A task the scan found due: to escalate, with a system action to perform.
struct Due {
  Decimal id;
  bool escalate = false, action = false;
};

// The listed tasks that are awake (started no later than now), in the
// order listed; none when the server cannot say.
std::vector<Due> Awake(std::vector<Due> due, const std::string& now) {
  std::set<std::string> awake;
  constexpr size_t kChunk = 5000;
  for (size_t from = 0; from < due.size(); from += kChunk) {
    std::string in;
    for (size_t i = from; i < std::min(due.size(), from + kChunk); ++i)
      in += (in.empty() ? "" : ", ") + STRT(due[i].id);
    if (!OSERVER->Scan(
            SQLSUBSTITUTE("SELECT id FROM Notes WHERE id IN (" + in + ") AND DateTime <= %1",
                          DTTOSQL(now)),
            [](const TMySQLFieldList&) {},
            [&](const TMySQLRowView& row) { awake.emplace(row.Text(0)); }))
      return {};
  }
  std::erase_if(due, [&](const Due& d) { return !awake.count(STRT(d.id)); });
  return due;
}

// ALLTRIM(user) is "SYSTEM" in any case, without building a text per row.
bool IsSystemUser(std::string_view user) {
  while (!user.empty() && user.front() == ' ') user.remove_prefix(1);
  while (!user.empty() && user.back() == ' ') user.remove_suffix(1);
  constexpr std::string_view system = "SYSTEM";
  if (user.size() != system.size()) return false;
  for (size_t i = 0; i < user.size(); ++i) {
    char c = user[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != system[i]) return false;
  }
  return true;
}

struct ScanFlag {
  ScanFlag() { E().inScan = true; }
  ~ScanFlag() { E().inScan = false; }
};

// Puts a queued row aside (93) and reports it, once and together: only the
// workstation whose update found it still queued reports it, and a scan
// that ends between the two leaves the row queued for the next one, which
// reports it then. A report the queue refuses does not keep the row queued.
bool Reject(const Decimal& id, const std::string& subject, const std::string& body) {
  DbTransaction tx;
  if (!tx.Open()) return false;
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "UPDATE Notes SET Priority = %1 WHERE id = %2 AND Priority = %3",
          Decimal(TaskPriority::Rejected), id, Decimal(TaskPriority::Queued))) ||
      OSERVER->AffectedRows() != 1)
    return false;
  ERRORSENDMAIL(subject, body);
  return tx.Commit();
}


// Works a group of due tasks in one transaction: the rows locked and read in
// one statement with their items and their workflows' steps, each task worked
// in memory by `work`, then each kind of change written in one statement
// (history items, the rows, checked unchanged, then the assignment mails).
// False when the server refused a statement; then nothing was stored.
bool WorkGroup(const std::vector<Decimal>& ids, const std::function<void(TWorkTask&)>& work,
               WorkTaskScanResult& r) {
  if (ids.empty()) return true;
  std::string in;
  for (const auto& id : ids) in += (in.empty() ? "" : ", ") + STRT(id);
  if (!OSERVER->Execute("START TRANSACTION")) return false;
  auto fail = [] {
    E().batch = nullptr;
    OSERVER->Execute("ROLLBACK");
    return false;
  };
  const Array rows = SQLGETHASHLIST(
      SqlText("SELECT id, Type, MerchID, DateTime, Priority, User, Description, Cargo FROM Notes "
              "WHERE id IN (" + in + ") FOR UPDATE"));
  if (rows.empty()) return fail();  // read failed, or every row gone: worked alone
  std::map<std::string, const ValueMap*> byId;
  std::set<std::string> codes;
  for (const auto& v : rows) {
    byId[STRT(v.Map().Get("id").Number())] = &v.Map();
    codes.insert(UpperAscii(ALLTRIM(v.Map().Get("Type").Text())));
  }
  std::map<std::string, std::vector<TTaskItem>> items;
  TTaskItem proto;
  TMySQLFieldList fields;
  std::vector<int> members;
  if (!OSERVER->Scan("SELECT * FROM NoteItems WHERE id_Note IN (" + in + ") ORDER BY id DESC",
                     [&](const TMySQLFieldList& f) {
                       fields = f;
                       members = proto.ColumnMembers(f);
                     },
                     [&](const TMySQLRowView& row) {
                       TTaskItem it;
                       it.LoadColumns(fields, members, row);
                       items[STRT(it.id_Note())].push_back(std::move(it));
                     }))
    return fail();
  ScanBatch b;
  auto steps = TWorkStep::LoadFlows(std::vector<std::string>(codes.begin(), codes.end()));
  if (!steps) return fail();
  b.steps = std::move(*steps);
  b.flows = std::move(codes);

  struct Installed {
    explicit Installed(ScanBatch* b) { E().batch = b; }
    ~Installed() { E().batch = nullptr; }
  };
  std::optional<Installed> installed(&b);
  for (const auto& id : ids) {
    auto row = byId.find(STRT(id));
    if (row == byId.end()) {
      ++r.skipped;
      continue;
    }
    TWorkTask t;
    auto it = items.find(row->first);
    t.LoadRow(*row->second, it == items.end() ? std::vector<TTaskItem>() : std::move(it->second));
    work(t);
  }
  installed.reset();

  if (!b.items.empty()) {
    std::string sql =
        "INSERT INTO NoteItems (id_Note, id_Step, DateTime, Type, User, Content, Cargo) VALUES ";
    for (size_t i = 0; i < b.items.size(); ++i) sql += (i ? ", " : "") + b.items[i];
    if (!OSERVER->Execute(sql) || OSERVER->AffectedRows() != b.items.size()) return fail();
  }
  // A task saved twice (escalated, then its action done) is written once:
  // checked against the row as read, with the values of its last save.
  std::vector<ScanBatch::Save> saves;
  std::map<std::string, size_t> at;
  for (auto& s : b.saves) {
    auto [pos, added] = at.emplace(STRT(s.id), saves.size());
    if (added)
      saves.push_back(std::move(s));
    else
      saves[pos->second].values = std::move(s.values);
  }
  if (!saves.empty()) {
    // One table of values (a header of names, then a VALUES list): the
    // server reads it far faster than a UNION of one SELECT per row.
    std::string derived =
        "SELECT NULL AS id, NULL AS nDateTime, NULL AS nType, NULL AS nPriority, "
        "NULL AS nMerchID, NULL AS nUser, NULL AS nDescription, NULL AS nCargo, "
        "NULL AS oType, NULL AS oPriority, NULL AS oDateTime, NULL AS oUser, NULL AS oCargo "
        "FROM DUAL WHERE FALSE UNION ALL VALUES ";
    for (size_t i = 0; i < saves.size(); ++i) {
      const auto& s = saves[i];
      derived += (i ? ", (" : "(") + SQLSUBSTITUTE("%1, ", s.id) + s.values +
                 SQLSUBSTITUTE(", %1, %2, %3, %4, %5)", s.oType, s.oPriority, s.oDateTime,
                               s.oUser, MD5HEX(s.oCargo));
    }
    const std::string sql =
        "UPDATE Notes n JOIN (" + derived +
        ") v ON n.id = v.id AND IFNULL(n.Type, '') = v.oType AND "
        "IFNULL(n.Priority, 0) = v.oPriority AND "
        "IFNULL(DATE_FORMAT(n.DateTime, '%Y%m%d%H%i%s'), '') = v.oDateTime AND "
        "IFNULL(n.User, '') = v.oUser AND MD5(IFNULL(n.Cargo, '')) = v.oCargo "
        "SET n.DateTime = v.nDateTime, n.Type = v.nType, n.Priority = v.nPriority, "
        "n.MerchID = v.nMerchID, n.User = v.nUser, n.Description = v.nDescription, "
        "n.Cargo = v.nCargo";
    if (!OSERVER->Execute(sql) || OSERVER->AffectedRows() != saves.size()) return fail();
  }
  // The assignment mails in one statement, each row as MAILSEND queues it:
  // their recipients were checked, and a body (the task's history) that
  // begins with an override block, which cannot happen, goes the long way.
  std::vector<const ScanBatch::Mail*> plain;
  for (const auto& m : b.mails) {
    if (MAILEXTRACTDATA(m.body).Empty())
      plain.push_back(&m);
    else
      MAILSEND(m.to, m.subject, m.body);
  }
  if (!plain.empty()) {
    std::string sql =
        "INSERT INTO MailOut (MerchID, Recip, Subject, Body, Html, Sent, NumErrors, DateTime) "
        "VALUES ";
    Array values;
    const Value queued(DTTOSQL(DTNOW()));
    for (size_t i = 0; i < plain.size(); ++i) {
      sql += i ? ", (?, ?, ?, ?, ?, false, 0, ?)" : "(?, ?, ?, ?, ?, false, 0, ?)";
      for (Value v : {Value(std::string()), Value(ALLTRIM(plain[i]->to)), Value(plain[i]->subject),
                      Value(plain[i]->body), Value(false), queued})
        values.push_back(std::move(v));
    }
    SQLBound insert(sql);
    if (!insert.Execute(values) || insert.AffectedRows() != plain.size()) return fail();
  }
  if (!OSERVER->Execute("COMMIT")) return fail();
  return true;
}

}  // namespace

WorkTaskScanResult WORKTASKSCAN() {
  WorkTaskScanResult r;
  // One scan per company at a time, whichever workstation.
  DbNamedLock lock("corvanta.worktaskscan." + CDATABASE);
  if (!lock.Held()) return r;
  r.ran = true;
  bool refresh = false;
  {
    ScanFlag flag;
    Operator& op = OPERATOR();
    const std::string waitText = "Scanning workflow tasks";
    op.Wait(waitText);

    // 1. Queued tasks.
    int n = 0;
    for (const auto& v : SQLGETHASHLIST(
             "SELECT id, Type, MerchID, DateTime, User, Description FROM Notes "
             "WHERE Priority = %1 ORDER BY id",
             Decimal(TaskPriority::Queued))) {
      const ValueMap& row = v.Map();
      const Decimal id = row.Get("id").Number();
      op.Wait(waitText + " .. initializing task " + std::to_string(++n));
      const std::string type = ALLTRIM(row.Get("Type").Text());
      if (type.empty()) {
        if (Reject(id, "Invalid task type in Notes table",
                   "id=" + STRT(id) + kCRLF + "MerchID=" + row.Get("MerchID").Text() + kCRLF +
                       "DateTime=" + row.Get("DateTime").Text() + kCRLF +
                       "User=" + row.Get("User").Text() + kCRLF +
                       "Description=" + row.Get("Description").Text()))
          ++r.rejected;
        continue;
      }
      if (E().scanHook) E().scanHook(id);
      TWorkTask t = TWorkTask::StartTask(type, ALLTRIM(row.Get("MerchID").Text()), id);
      refresh = true;
      if (!t.Error) {
        ++r.started;
        continue;
      }
      // Changed meanwhile by someone else: theirs to finish.
      if (t.ErrorText == "The task was changed on another workstation") {
        ++r.skipped;
        continue;
      }
      // A workflow that is missing or disabled, or without steps: told
      // once, not retried every scan.
      if (Reject(id, "Cannot start queued workflow task",
                 "id=" + STRT(id) + kCRLF + "Type=" + type + kCRLF + t.ErrorText))
        ++r.rejected;
    }

    // 2. Active workflow tasks that are awake: the rows are read in one
    //    statement and only those with something due are loaded whole.
    //    (Queued rows are looked up by their own statement on the Priority
    //    key: cheaper than a column more in this read of every open task.)
    const std::string now = DTNOW();
    std::vector<Due> due;
    // The rows as they lie, with no condition on their time: the server
    // compares a date-time slower than it reads a row, so whether a task
    // listed here sleeps is asked afterwards of the few listed.
    OSERVER->Scan(
        "SELECT id, User, Cargo FROM Notes WHERE Priority < 90 "
        "AND Type NOT IN ('NOTE', 'TASK', 'TODO', 'COMP', '')",
        [](const TMySQLFieldList&) {},
        [&](const TMySQLRowView& row) {
          Due d;
          d.action = IsSystemUser(row.Text(1));
          const std::string_view cargo = row.Text(2);
          if (MayBeDue(cargo, now)) {
            const TagValue tv(cargo);
            const std::string esc = tv.GetValue("Escalate");
            d.escalate = !esc.empty() && now > esc;
          }
          if (!d.escalate && !d.action) return;
          d.id = Decimal::FromText(row.Text(0));
          due.push_back(d);
        },
        true);
    due = Awake(std::move(due), now);
    int ne = 0, na = 0;
    // The wait window lets the window system deliver the operator's clicks,
    // and a click may start work of its own on this connection (a save in a
    // transaction of its own would commit a group's half-done work, a task's
    // change would join the group and be dropped with it): inside a group's
    // transaction nothing is shown; the group's progress is shown before it.
    auto progress = [&](const std::string& text) {
      if (!E().batch) op.Wait(waitText + text);
    };
    // One due task, read again: what was due when listed may have been done
    // meanwhile.
    auto work = [&](TWorkTask& t) {
      if (t.PriorityValue() >= 90 || t.IsAsleep()) {
        ++r.skipped;
        return;
      }
      refresh = true;
      bool worked = false;
      const std::string esc = t.Escalate();
      if (!esc.empty() && DTNOW() > esc) {
        progress(" .. escalation task " + std::to_string(++ne));
        const bool lost = !t.CurStep;
        if (!t.EscalateTask("system")) {
          ++r.skipped;
          return;
        }
        ++(lost ? r.reported : r.escalated);
        worked = true;
      }
      if (t.IsSystemAction() && !t.IsAsleep() && t.PriorityValue() < 90) {
        if (!t.CurStep) {
          // Waiting on a step that was deleted: reported once.
          if (t.EscalateTask("system")) ++r.reported;
          return;
        }
        if (t.CurStep->IsSystemAction()) {
          progress(" .. processing system action task " + std::to_string(++na));
          if (t.DoSystemAction()) {
            ++r.actions;
            worked = true;
          }
        }
      }
      if (!worked) ++r.skipped;
    };
    for (const auto& d : due)
      if (E().scanHook) E().scanHook(d.id);
    constexpr size_t kGroup = 500;
    for (size_t from = 0; from < due.size(); from += kGroup) {
      std::vector<Decimal> ids;
      for (size_t i = from; i < std::min(due.size(), from + kGroup); ++i) ids.push_back(due[i].id);
      const WorkTaskScanResult before = r;
      const int ne0 = ne, na0 = na;
      int pe = ne, pa = na;
      for (size_t i = from; i < std::min(due.size(), from + kGroup); ++i) {
        if (due[i].escalate) ++pe;
        if (due[i].action) ++pa;
      }
      if (pe > ne) op.Wait(waitText + " .. escalation task " + std::to_string(pe));
      if (pa > na) op.Wait(waitText + " .. processing system action task " + std::to_string(pa));
      if (WorkGroup(ids, work, r)) continue;
      // The server refused the group's statements: nothing of it was
      // stored, so each task is worked alone.
      r = before;
      ne = ne0;
      na = na0;
      for (const auto& id : ids) {
        TWorkTask t;
        if (!t.Load(id)) {
          ++r.skipped;
          continue;
        }
        work(t);
      }
    }
    op.Wait("");
  }
  if (refresh) Refresh();
  return r;
}
