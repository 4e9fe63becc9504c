// The background scan of workflow tasks (WORKTASKSCAN), step by step:
//   1. start the queued tasks (or put them aside and report them);
//   2. list the active tasks that are due (to escalate, or with a system
//      action to perform) and work them, a group at a time;
//   3. close the wait window and refresh the task list once.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/DbTransaction.h"
#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "workflow/TaskEngine.h"
#include "workflow/TaskEnginePrivate.h"
#include "workflow/Workflow.h"

void WORKTASKSCANSETHOOK(std::function<void(const Decimal&)> hook) {
  taskengine::E().scanHook = std::move(hook);
}

namespace {

using taskengine::E;
using taskengine::ScanBatch;

constexpr const char* kCRLF = "\r\n";
constexpr const char* kWaitText = "Scanning workflow tasks";
// Due tasks worked in one transaction.
constexpr size_t kGroup = 500;

// What one scan counts, and the wait window it shows as it goes.
struct ScanRun {
  explicit ScanRun(Operator& o) : op(o) {}
  Operator& op;
  WorkTaskScanResult result;
  bool refresh = false;  // a task was started or worked
  int escalations = 0, actions = 0;  // the numbers the wait window shows

  void Show(const std::string& text) { op.Wait(kWaitText + text); }
  // The wait window lets the window system deliver the operator's clicks,
  // and a click may start work of its own on this connection (a save in a
  // transaction of its own would commit a group's half-done work, a task's
  // change would join the group and be dropped with it): inside a group's
  // transaction nothing is shown; the group's progress is shown before it.
  void Progress(const std::string& text) {
    if (!E().batch) Show(text);
  }
};

struct ScanFlag {
  ScanFlag() { E().inScan = true; }
  ~ScanFlag() { E().inScan = false; }
};

// ---- 1. Queued tasks ----------------------------------------------------------------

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

// Starts one queued row (the n-th), or puts it aside when it names no
// workflow or one that cannot start.
void StartQueued(const ValueMap& row, int n, ScanRun& run) {
  WorkTaskScanResult& r = run.result;
  const Decimal id = row.Get("id").Number();
  run.Show(" .. initializing task " + std::to_string(n));
  const std::string type = ALLTRIM(row.Get("Type").Text());
  if (type.empty()) {
    if (Reject(id, "Invalid task type in Notes table",
               "id=" + STRT(id) + kCRLF + "MerchID=" + row.Get("MerchID").Text() + kCRLF +
                   "DateTime=" + row.Get("DateTime").Text() + kCRLF +
                   "User=" + row.Get("User").Text() + kCRLF +
                   "Description=" + row.Get("Description").Text()))
      ++r.rejected;
    return;
  }
  if (E().scanHook) E().scanHook(id);
  TWorkTask t = TWorkTask::StartTask(type, ALLTRIM(row.Get("MerchID").Text()), id);
  run.refresh = true;
  if (!t.Error) {
    ++r.started;
    return;
  }
  // Changed meanwhile by someone else: theirs to finish.
  if (t.ErrorText == "The task was changed on another workstation") {
    ++r.skipped;
    return;
  }
  // A workflow that is missing or disabled, or without steps: told once,
  // not retried every scan.
  if (Reject(id, "Cannot start queued workflow task",
             "id=" + STRT(id) + kCRLF + "Type=" + type + kCRLF + t.ErrorText))
    ++r.rejected;
}

void StartQueuedTasks(ScanRun& run) {
  int n = 0;
  for (const auto& v : SQLGETHASHLIST(
           "SELECT id, Type, MerchID, DateTime, User, Description FROM Notes "
           "WHERE Priority = %1 ORDER BY id",
           Decimal(TaskPriority::Queued)))
    StartQueued(v.Map(), ++n, run);
}

// ---- 2. Due tasks: which ------------------------------------------------------------

// A task the scan found due: to escalate, with a system action to perform.
struct Due {
  Decimal id;
  bool escalate = false, action = false;
};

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

// The active workflow tasks that are awake and have something due: every
// open task is read in one statement (queued rows have their own on the
// Priority key: cheaper than a column more here), and only those with
// something due are loaded whole later. The rows are read as they lie,
// with no condition on their time: the server compares a date-time slower
// than it reads a row, so whether a task listed sleeps is asked afterwards
// of the few listed.
std::vector<Due> ListDueTasks(const std::string& now) {
  std::vector<Due> due;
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
  return Awake(std::move(due), now);
}

// ---- 2. Due tasks: working one --------------------------------------------------------

// One due task, read again: what was due when listed may have been done
// meanwhile. Escalated when its time has passed, its system action
// performed when it waits on one.
void WorkDueTask(TWorkTask& t, ScanRun& run) {
  WorkTaskScanResult& r = run.result;
  if (t.PriorityValue() >= 90 || t.IsAsleep()) {
    ++r.skipped;
    return;
  }
  run.refresh = true;
  bool worked = false;
  const std::string esc = t.Escalate();
  if (!esc.empty() && DTNOW() > esc) {
    run.Progress(" .. escalation task " + std::to_string(++run.escalations));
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
      run.Progress(" .. processing system action task " + std::to_string(++run.actions));
      if (t.DoSystemAction()) {
        ++r.actions;
        worked = true;
      }
    }
  }
  if (!worked) ++r.skipped;
}

// ---- 2. Due tasks: a group in one transaction -----------------------------------------

// A group's rows, locked and read in one statement, with their history
// items and the codes of their workflows.
struct GroupRows {
  Array rows;
  std::map<std::string, const ValueMap*> byId;  // by id text
  std::set<std::string> codes;
  std::map<std::string, std::vector<TTaskItem>> items;  // by task id text, newest first
};

// Locks and reads the rows; false when the read failed or every row is
// gone (the group is then worked task by task).
bool LockGroupRows(const std::string& in, GroupRows& g) {
  g.rows = SQLGETHASHLIST(
      SqlText("SELECT id, Type, MerchID, DateTime, Priority, User, Description, Cargo FROM Notes "
              "WHERE id IN (" + in + ") FOR UPDATE"));
  if (g.rows.empty()) return false;
  for (const auto& v : g.rows) {
    g.byId[STRT(v.Map().Get("id").Number())] = &v.Map();
    g.codes.insert(UpperAscii(ALLTRIM(v.Map().Get("Type").Text())));
  }
  return true;
}

bool ReadGroupItems(const std::string& in, GroupRows& g) {
  TTaskItem proto;
  TMySQLFieldList fields;
  std::vector<int> members;
  return OSERVER->Scan(
      "SELECT * FROM NoteItems WHERE id_Note IN (" + in + ") ORDER BY id DESC",
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = proto.ColumnMembers(f);
      },
      [&](const TMySQLRowView& row) {
        TTaskItem it;
        it.LoadColumns(fields, members, row);
        g.items[STRT(it.id_Note())].push_back(std::move(it));
      });
}

// Works each task of the group in memory, as alone: what it writes goes to
// the batch, and the steps it enters come from those read for the group.
void WorkGroupInMemory(const std::vector<Decimal>& ids, GroupRows& g, ScanBatch& b,
                       ScanRun& run) {
  struct Installed {
    explicit Installed(ScanBatch* b) { E().batch = b; }
    ~Installed() { E().batch = nullptr; }
  } installed(&b);
  for (const auto& id : ids) {
    auto row = g.byId.find(STRT(id));
    if (row == g.byId.end()) {
      ++run.result.skipped;
      continue;
    }
    TWorkTask t;
    auto it = g.items.find(row->first);
    t.LoadRow(*row->second,
              it == g.items.end() ? std::vector<TTaskItem>() : std::move(it->second));
    WorkDueTask(t, run);
  }
}

// The history items, in one INSERT.
bool WriteGroupItems(const ScanBatch& b) {
  if (b.items.empty()) return true;
  std::string sql =
      "INSERT INTO NoteItems (id_Note, id_Step, DateTime, Type, User, Content, Cargo) VALUES ";
  for (size_t i = 0; i < b.items.size(); ++i) sql += (i ? ", " : "") + b.items[i];
  return OSERVER->Execute(sql) && OSERVER->AffectedRows() == b.items.size();
}

// The rows, in one UPDATE, each checked against the row as read. A task
// saved twice (escalated, then its action done) is written once, with the
// values of its last save.
bool WriteGroupRows(ScanBatch& b) {
  std::vector<ScanBatch::Save> saves;
  std::map<std::string, size_t> at;
  for (auto& s : b.saves) {
    auto [pos, added] = at.emplace(STRT(s.id), saves.size());
    if (added)
      saves.push_back(std::move(s));
    else
      saves[pos->second].values = std::move(s.values);
  }
  if (saves.empty()) return true;
  // One table of values (a header of names, then a VALUES list): the server
  // reads it far faster than a UNION of one SELECT per row.
  std::string derived =
      "SELECT NULL AS id, NULL AS nDateTime, NULL AS nType, NULL AS nPriority, "
      "NULL AS nMerchID, NULL AS nUser, NULL AS nDescription, NULL AS nCargo, "
      "NULL AS oType, NULL AS oPriority, NULL AS oDateTime, NULL AS oUser, NULL AS oCargo "
      "FROM DUAL WHERE FALSE UNION ALL VALUES ";
  for (size_t i = 0; i < saves.size(); ++i) {
    const auto& s = saves[i];
    derived += (i ? ", (" : "(") + SQLSUBSTITUTE("%1, ", s.id) + s.values +
               SQLSUBSTITUTE(", %1, %2, %3, %4, %5)", s.oType, s.oPriority, s.oDateTime, s.oUser,
                             MD5HEX(s.oCargo));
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
  return OSERVER->Execute(sql) && OSERVER->AffectedRows() == saves.size();
}

// The assignment mails in one statement, each row as MAILSEND queues it:
// their recipients were checked, and a body (the task's history) that
// begins with an override block, which cannot happen, goes the long way.
bool QueueGroupMails(const ScanBatch& b) {
  std::vector<const ScanBatch::Mail*> plain;
  for (const auto& m : b.mails) {
    if (MAILEXTRACTDATA(m.body).Empty())
      plain.push_back(&m);
    else
      MAILSEND(m.to, m.subject, m.body);
  }
  if (plain.empty()) return true;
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
  return insert.Execute(values) && insert.AffectedRows() == plain.size();
}

// Works a group of due tasks in one transaction: the rows locked and read
// with their items and their workflows' steps, each task worked in memory,
// then each kind of change written in one statement (history items, the
// rows, checked unchanged, then the assignment mails). False when the
// server refused a statement; then nothing was stored.
bool WorkGroup(const std::vector<Decimal>& ids, ScanRun& run) {
  if (ids.empty()) return true;
  std::string in;
  for (const auto& id : ids) in += (in.empty() ? "" : ", ") + STRT(id);
  if (!OSERVER->Execute("START TRANSACTION")) return false;
  GroupRows g;
  ScanBatch b;
  bool ok = LockGroupRows(in, g) && ReadGroupItems(in, g);
  if (ok) {
    auto steps = TWorkStep::LoadFlows(std::vector<std::string>(g.codes.begin(), g.codes.end()));
    ok = steps.has_value();
    if (ok) {
      b.steps = std::move(*steps);
      b.flows = g.codes;
    }
  }
  if (ok) {
    WorkGroupInMemory(ids, g, b, run);
    ok = WriteGroupItems(b) && WriteGroupRows(b) && QueueGroupMails(b) &&
         OSERVER->Execute("COMMIT");
  }
  if (!ok) OSERVER->Execute("ROLLBACK");
  return ok;
}

// A group the server refused, worked again task by task.
void WorkTasksAlone(const std::vector<Decimal>& ids, ScanRun& run) {
  for (const auto& id : ids) {
    TWorkTask t;
    if (!t.Load(id)) {
      ++run.result.skipped;
      continue;
    }
    WorkDueTask(t, run);
  }
}

// Works the due tasks a group at a time; a group the server refuses
// stores nothing, and its tasks are then worked one by one.
void WorkDueTasks(const std::vector<Due>& due, ScanRun& run) {
  for (const auto& d : due)
    if (E().scanHook) E().scanHook(d.id);
  for (size_t from = 0; from < due.size(); from += kGroup) {
    const size_t to = std::min(due.size(), from + kGroup);
    std::vector<Decimal> ids;
    int escalations = run.escalations, actions = run.actions;
    for (size_t i = from; i < to; ++i) {
      ids.push_back(due[i].id);
      if (due[i].escalate) ++escalations;
      if (due[i].action) ++actions;
    }
    if (escalations > run.escalations)
      run.Show(" .. escalation task " + std::to_string(escalations));
    if (actions > run.actions)
      run.Show(" .. processing system action task " + std::to_string(actions));
    const WorkTaskScanResult before = run.result;
    const int escalated = run.escalations, performed = run.actions;
    if (WorkGroup(ids, run)) continue;
    run.result = before;
    run.escalations = escalated;
    run.actions = performed;
    WorkTasksAlone(ids, run);
  }
}

}  // namespace

WorkTaskScanResult WORKTASKSCAN() {
  // One scan per company at a time, whichever workstation.
  DbNamedLock lock("corvanta.worktaskscan." + CDATABASE);
  if (!lock.Held()) return WorkTaskScanResult();
  ScanRun run(OPERATOR());
  run.result.ran = true;
  {
    ScanFlag flag;
    run.Show("");
    StartQueuedTasks(run);
    WorkDueTasks(ListDueTasks(DTNOW()), run);
    run.op.Wait("");
  }
  if (run.refresh) taskengine::Refresh();
  return run.result;
}
