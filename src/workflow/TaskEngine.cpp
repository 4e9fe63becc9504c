/*
 * Keeps workflow tasks as rows of `Notes`, with history rows in `NoteItems`, and moves them
 * between workflow steps. Every change is made inside a nested `Work` unit. The outermost unit
 * either joins a running scan's batch, or opens a transaction and locks the task's row, checking
 * it against `loaded_`. Inner units are savepoints. `ChangeStep`, `AttachFlow`, `FollowExit`,
 * `EscalateTask` and `DoSystemAction` call each other inside these units. Failure reports queued
 * by `Fail` are written only when the outermost unit ends, after its commit or rollback. The
 * process-wide engine state from `E()` carries the scan batch, the scan flag and the refresh hook.
 */
#include "workflow/TaskEngine.h"

#include <algorithm>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Holidays.h"
#include "shell/MailProc.h"
#include "shell/UserCls.h"
#include "shell/UserMaint.h"
#include "workflow/SysActions.h"
#include "workflow/TaskEnginePrivate.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"

namespace taskengine {

// Function-local static: every task in the process shares this one state, built on the first call.
EngineState& E() {
  static EngineState s;
  return s;
}

// The hook is skipped while `inScan` is set, and nothing happens until `WORKTASKSETREFRESHHOOK`
// has installed one.
void Refresh() {
  if (E().inScan) return;
  if (E().refresh) E().refresh();
}

}  // namespace taskengine

namespace {

using taskengine::E;
using taskengine::Refresh;
using taskengine::ScanBatch;

constexpr const char* kCRLF = "\r\n";

// Column defaults for `Notes`, built once and shared by every `TWorkTask`.
const MemberTable& TaskMembers() {
  static const MemberTable m = {
      {"id", Value(Decimal(0))}, {"Type", Value("NOTE")},  {"MerchID", Value("")},
      {"DateTime", Value("")},   {"Priority", Value(Decimal(0))}, {"User", Value("")},
      {"Description", Value("No Description")},
  };
  return m;
}

// Column defaults for `NoteItems`, built once and shared by every `TTaskItem`.
const MemberTable& ItemMembers() {
  static const MemberTable m = {
      {"id", Value(Decimal(0))},   {"id_Note", Value(Decimal(0))}, {"id_Step", Value(Decimal(0))},
      {"DateTime", Value("")},     {"Type", Value("")},            {"User", Value("")},
      {"Content", Value("")},
  };
  return m;
}

// A 14-character date-time from the server's or the program's text.
std::string Dt14(const std::string& text) {
  // Cut to 14 characters, the width of the `DATE_FORMAT('%Y%m%d%H%i%s')` text that `Save` compares
  // `loaded_.dateTime` against.
  std::string t = SQLTODT(ALLTRIM(text));
  if (t.size() > 14) t.resize(14);
  return t;
}

// A step with no escalation days set gets seven. Example: EscDays 0 gives 7 and EscDays 3 gives 3;
// other values pass through unchanged.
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
  // The value loses its angle brackets, so "<Sales>" becomes "Sales". A value that is empty before
  // or after stripping sends nothing.
  std::string name = ALLTRIM(value);
  if (name.empty()) return;
  if (name.front() == '<') name.erase(0, 1);
  if (!name.empty() && name.back() == '>') name.pop_back();
  name = ALLTRIM(name);
  if (name.empty()) return;
  // Each listed user without an e-mail, or whose address fails the quiet `MAILCHECKADRS` check, is
  // skipped without a message.
  for (const auto& id : GROUPUSERIDLIST(name)) {
    auto u = USER(id);
    const std::string address = u ? ALLTRIM(u->Email()) : std::string();
    if (address.empty() || !MAILCHECKADRS(address, true)) continue;
    // Inside a scan the mail is queued on the batch rather than sent here.
    if (E().batch)
      E().batch->mails.push_back({address, subject, body});
    else
      MAILSEND(address, subject, body);
  }
}

// Loads step `stepId` of a workflow; in a scan's group from the steps read
// once for the group.
bool LoadStepOf(TWorkStep& s, int stepId, const std::string& flowCode) {
  // The batch is used only for flows it read. A step missing from such a flow fails here without
  // asking the server, and other flows fall back to `TWorkStep::LoadStep`.
  if (ScanBatch* b = E().batch) {
    // Normalised the same way as `FlowCode()`, so the lookup matches the key stored in the batch.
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
  // `level_` takes the depth before it is incremented, so the first unit on a task is level 0.
  // `backup_` copies the whole task before any change, for `Restore`.
  explicit Work(TWorkTask& t) : t_(t), level_(t.depth_++), backup_(t) {
    // A batched task gets no transaction of its own. `mark_` records the batch position that a
    // failure goes back to.
    if (Batched(t_)) {
      // The scan's group locked and read the row; the transaction is the
      // group's.
      batch_ = E().batch;
      mark_ = batch_->Now();
      // A new outermost unit starts with no pending reports and no error.
      if (level_ == 0) {
        t_.reports_.clear();
        t_.Error = false;
      }
      return;
    }
    if (level_ == 0) {
      t_.reports_.clear();
      t_.Error = false;
      // When the transaction cannot start, `ok_` is false and callers finish the unit with false
      // at once.
      if (!OSERVER->Execute("START TRANSACTION")) {
        ok_ = false;
        t_.ErrorText = "No connection to server";
        return;
      }
      // A new task is inserted inside the transaction, so a failed unit rolls the insert back as
      // well.
      if (t_.IsNew || t_.id().IsZero()) {
        ok_ = t_.InsertRow();
        return;
      }
      // `FOR UPDATE` holds the row until commit or rollback. The stored values are then compared
      // with what this object was loaded from or last saved.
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
      // A vanished row counts as changed elsewhere, just like a row whose values differ.
      if (!row || row->Empty() || !t_.SameStored(s)) {
        ok_ = false;
        t_.ErrorText = "The task was changed on another workstation";
      }
    } else {
      // The name depends on nesting depth (for example "wtask1", "wtask2"), so each open level has
      // its own savepoint.
      savepoint_ = "wtask" + std::to_string(level_);
      ok_ = OSERVER->Execute("SAVEPOINT " + savepoint_);
    }
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  // A unit left without `Finish` is undone, for example on an early return or an exception.
  ~Work() {
    if (!done_) Finish(false);
  }
  bool Ok() const { return ok_; }

  // A second call does nothing and hands back its argument. The result is false whenever the
  // unit's opening failed, whatever the caller passed.
  bool Finish(bool success) {
    if (done_) return success;
    done_ = true;
    success = success && ok_;
    if (level_ == 0) {
      // The row is written only at the outermost level. Inner units change the object alone.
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
      // `ErrorText` is kept across `Restore`, which would otherwise bring back the text from
      // before the unit.
      if (!success) {
        const std::string why = t_.ErrorText;
        if (batch_)
          batch_->Back(mark_);
        else
          OSERVER->Execute("ROLLBACK");
        Restore();
        t_.ErrorText = why;
      }
      // The depth is reset rather than decremented, so the task can start fresh units afterwards.
      // After a rollback the reports are written here, outside the undone transaction.
      t_.depth_ = 0;
      t_.Error = !success;
      WriteReports();
      Refresh();
    } else {
      // In a batch an inner unit has no savepoint: failure moves the batch back to `mark_` and
      // restores the object.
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
      // Only inner units decrement the depth here. The outermost unit reset it above.
      --t_.depth_;
    }
    return success;
  }

 private:
  // The object goes back to its state when the unit began. The current depth and the reports
  // queued since then survive, so the reason for a failure is still written.
  void Restore() {
    const int depth = t_.depth_;
    auto reports = std::move(t_.reports_);
    t_ = backup_;
    t_.depth_ = depth;
    t_.reports_ = std::move(reports);
  }
  // The reports are moved out first, so the vector is empty while `AddItem` writes. Comments need
  // a stored id, while mails are sent either way.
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
  // A full copy of the task taken when the unit began, used by `Restore`.
  TWorkTask backup_;
  bool ok_ = true;
  bool done_ = false;
  std::string savepoint_;
  // Non-null only when the unit joined a scan's batch instead of opening a transaction.
  ScanBatch* batch_ = nullptr;
  ScanBatch::Mark mark_;
};

// ---- The task ----------------------------------------------------------------------------

TWorkTask::TWorkTask() : CargoTable("Notes", "id", TaskMembers()) { SetDateTime(DTNOW()); }

// Copies include `loaded_`, `depth_` and `reports_`, which `Work` relies on for its backup and
// restore.
TWorkTask::TWorkTask(const TWorkTask& other) = default;
TWorkTask& TWorkTask::operator=(const TWorkTask& other) = default;

std::string TWorkTask::CurrentUser() { return CUSER; }

// The checklist state is an array in the cargo. A missing or non-array value gives an empty list.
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

// Only a `MerchID` beginning with "DLR" names a dealer. Other IDs give 0.
int TWorkTask::id_Dealer() const {
  const std::string m = ALLTRIM(MerchID());
  if (m.rfind("DLR", 0) != 0) return 0;
  return static_cast<int>(Decimal::FromText(m.substr(3)).ToInt64());
}

// A dealer of 0 or less clears `MerchID` only when it held a dealer, so a merchant's ID is kept.
void TWorkTask::Setid_Dealer(int dealer) {
  if (dealer > 0)
    SetMerchID("DLR" + STZ(Decimal(dealer), 5));
  else if (HasDealer())
    SetMerchID("");
}

bool TWorkTask::HasDealer() const { return ALLTRIM(MerchID()).rfind("DLR", 0) == 0; }

// Compares the 14-character texts of the step start and the program clock.
bool TWorkTask::IsAsleep() const { return DateTime() > DTNOW(); }

// Whole days, floored, from the step's start to now.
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

// Stored at once through `AddItem`, not deferred like a `Fail` report.
void TWorkTask::AddComment(const std::string& text, const std::string& user) {
  AddItem("COMM", text, user);
}

// Moves the step's start into the future. The row is not saved here.
void TWorkTask::Sleep(int days) { SetDateTime(DTADDDAYS(DTNOW(), Decimal(days))); }

// Holds the values the optimistic check compares. The cargo is serialised, so its text is compared
// exactly.
TWorkTask::Snapshot TWorkTask::Now() const {
  Snapshot s;
  s.type = Type();
  s.priority = Priority();
  s.dateTime = DateTime();
  s.user = User();
  s.cargo = Cargo.GetTVString();
  return s;
}

// Type and user are compared trimmed. Priority, date-time and cargo must match exactly.
bool TWorkTask::SameStored(const Snapshot& stored) const {
  return STRSAME(ALLTRIM(stored.type), ALLTRIM(loaded_.type)) &&
         stored.priority == loaded_.priority && stored.dateTime == loaded_.dateTime &&
         STRSAME(ALLTRIM(stored.user), ALLTRIM(loaded_.user)) && stored.cargo == loaded_.cargo;
}

// The report is written when the outermost unit ends. An empty comment leaves the `ErrorText` of
// an inner failure in place, as `FollowExit` relies on when a workflow cannot start.
void TWorkTask::Fail(const std::string& comment, const std::string& by,
                     const std::string& mailSubject, const std::string& mailBody) {
  reports_.push_back({comment, by, mailSubject, mailBody});
  if (!comment.empty()) ErrorText = comment;
}

// The cargo text is captured once, so `loaded_.cargo` is exactly what was inserted and the next
// `Save` can match it.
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

// A new task is inserted. Inside a scan the update is queued with the `loaded_` values for the
// batch to check. Otherwise the `UPDATE`'s `WHERE` clause itself is the check against `loaded_`.
bool TWorkTask::Save() {
  if (IsNew || id().IsZero()) {
    bool ok = InsertRow();
    // Outside any unit the list is refreshed now. Inside one, `Finish` refreshes it.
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
    // Later saves are checked against what this save wrote.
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
  // The statement ran, but no row matched the `loaded_` values, so another workstation changed the
  // task since it was read.
  if (OSERVER->AffectedRows() == 0) {
    ErrorText = "The task was changed on another workstation";
    Error = true;
    return false;
  }
  loaded_ = now;
  if (depth_ == 0) Refresh();
  return true;
}

// `CurStep` stays empty when the task has no step or the step no longer exists. `EscalateTask`
// reports that case.
bool TWorkTask::LoadStep() {
  CurStep.reset();
  if (CurStepId() == 0) return false;
  TWorkStep s;
  if (!LoadStepOf(s, CurStepId(), FlowCode())) return false;
  CurStep = std::move(s);
  return true;
}

// `NoteItems` are read newest first. The column-to-member mapping is worked out once from the
// field list and reused for every row.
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

// `loaded_` keeps `Type` and `User` as stored, untrimmed, while the members are trimmed. The
// date-time goes through `Dt14` on both sides.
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

// When the row lock or check fails, `change` never runs and the result is false.
bool TWorkTask::Apply(const std::function<bool()>& change) {
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  return w.Finish(change());
}

// A new task is inserted first, so the item has an `id_Note` to point at.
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
  // A "STEP" item records when the step it closes had started.
  if (type == "STEP") item.SetDTStart(DateTime());
  // A batched item is queued for the batch insert and keeps id 0 in `Items`.
  if (Batched(*this)) {
    E().batch->items.push_back(SQLSUBSTITUTE("(%1, %2, %3, %4, %5, %6, %7)", item.id_Note(),
                                             item.id_Step(), DTTOSQL(item.DateTime()), type, user,
                                             content, item.Cargo.GetTVString()));
    item.IsNew = false;
    Items.insert(Items.begin(), std::move(item));
    return true;
  }
  // A failed insert returns false without setting `ErrorText`.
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

// Items are newest first, so those before the first "STEP" item belong to the current step.
// Example: [COMM, STEP, FILE] sets `CommentStep`, leaves `AttachStep` alone and makes `StepsDone`
// 1. The flags are only ever set here, never cleared.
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
  // Called inside another unit, this becomes a savepoint of the caller's transaction.
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  // The step being left is recorded before the step changes. A task with no current step writes no
  // "STEP" item.
  if (CurStepId() != 0 && !AddItem("STEP", StepName())) return w.Finish(false);
  // Step 0 only changes the description. `id_CurStep` and `CurStep` keep the old step until the
  // caller clears them.
  if (stepId == 0) {
    SetDescription(FlowName());
    return w.Finish(true);
  }
  TWorkStep s;
  if (!LoadStepOf(s, stepId, FlowCode())) {
    Fail("Error changing to step " + std::to_string(stepId));
    return w.Finish(false);
  }
  // "START" is the marker `StartTask` sets. While it is set, the workflow's default user from
  // `AttachFlow` stands in for the assignee.
  const bool starting = STRSAME(ALLTRIM(User()), "START");
  Setid_CurStep(Decimal(stepId));
  SetStepName(ALLTRIM(s.Name()));
  SetDescription(FlowName() + " - " + ALLTRIM(s.Name()));
  const std::string now = DTNOW();
  // The assignee is parked in `PrevUser` for `DoSystemAction` to restore. The start is pushed out
  // by `StartDays`.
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
    // When starting, an empty `AssignTo` falls back to the workflow's default user. Later steps
    // reassign only when they name a different user, and only a real change sends the assignment
    // mail.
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
    // The checklist is reset to all false, one entry per item of the new step. `AutoSteps` is
    // zeroed because a user step ends a run of system actions.
    SetChecked(std::vector<bool>(s.Checklist.size(), false));
    SetAutoSteps(Decimal(0));
  }
  CurStep = std::move(s);
  return w.Finish(true);
}

// Setting `Type` to the code is what makes `FlowCode()` and the `ChangeStep` below use the new
// workflow's steps.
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
  // Example: `stepId` 0 and a first step of 0 fails with "has no steps".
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
  // A step result passes `waitDays` on as the new step's sleep.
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
    // The current step is cleared after leaving it, so the `ChangeStep` inside `AttachFlow` writes
    // no second "STEP" item for the same step.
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
  // Comment and attachment flags describe the step just left.
  SetAttachStep(false);
  SetCommentStep(false);
  return w.Finish(true);
}

TWorkTask TWorkTask::StartTask(const std::string& flowCode, const std::string& merchOrDealer,
                               const Decimal& queuedId) {
  TWorkTask t;
  // A queued row must still be `Queued` when loaded here. Otherwise the object is new and the
  // `Work` below inserts it.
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
  // "DLR12" gives dealer 12. "DLRX" and a bare "DLR" are stored as merchant IDs unchanged.
  if (who.rfind("DLR", 0) == 0 && ISALLDIGITS(who.substr(3)) && who.size() > 3)
    t.Setid_Dealer(static_cast<int>(Decimal::FromText(who.substr(3)).ToInt64()));
  else if (!who.empty())
    t.SetMerchID(who);
  // On failure the unit rolls back, removing any insert it made. `Finish` sets `Error` on the
  // returned task.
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
  // Escalation is cleared, so the next escalation finds nothing due on this step.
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
  // A task already below zero (Immediate or Unserviced) becomes Unserviced. Its next escalation is
  // two business days after today's date at midnight, and a mail is sent. Any other task becomes
  // Immediate, with the escalation days counted from now.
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
  // Returns false before any unit opens, so nothing is written.
  if (!CurStep || !CurStep->IsSystemAction()) return false;
  Work w(*this);
  if (!w.Ok()) return w.Finish(false);
  const std::string action = ALLTRIM(CurStep->Action());
  SetUser(PrevUser());
  // Example: `AutoSteps` 50 makes this 51, which exceeds 50 and stops the task. `ChangeStep`
  // resets the count when a user step is entered.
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
  // Points into the current step. `FollowExit` copies the result before `ChangeStep` replaces
  // `CurStep`.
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
    // Only success waits the `GoodDays` captured when the step was entered. Failure moves on at
    // once.
    if (next) followed = FollowExit(*next, wait);
  } else {
    AddComment("AUTO action " + action + " failed: " + error);
    next = CurStep->BadStep();
    if (next) followed = FollowExit(*next);
  }
  // `FollowExit`'s own unit rolled back, so the task is still in this step with its restored
  // assignee. Clearing escalation and raising priority puts it in front of someone.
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
  // True even after a report: the action's history comments are committed.
  return w.Finish(true);
}

// ---- Starting and scanning ---------------------------------------------------------------

Decimal STARTWORKTASK(const std::string& flowCode, const std::string& merchOrDealer,
                      bool* cancelled) {
  // `cancelled` becomes true only when a picker was installed and returned nothing. With no picker
  // it stays false.
  if (cancelled) *cancelled = false;
  TWorkflow flow;
  // A missing or disabled workflow returns 0 without asking for a merchant or dealer.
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
    // Produces the "DLR" + number form that `StartTask` parses back into a dealer.
    who = "DLR" + std::to_string(*d);
  }
  TWorkTask t = TWorkTask::StartTask(flow.Code(), who);
  if (t.Error || t.id().IsZero()) return Decimal();
  return t.id();
}

// Stored in the shared engine state, and called through `Refresh`.
void WORKTASKSETREFRESHHOOK(std::function<void()> hook) { E().refresh = std::move(hook); }
