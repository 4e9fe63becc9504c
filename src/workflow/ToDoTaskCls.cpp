#include "workflow/ToDoTaskCls.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"

namespace {

struct Sources {
  ToDoDealerSource dealer;
  std::function<void()> refresh;
  int holds = 0;
  bool refreshDue = false;
};

Sources& S() {
  static Sources s;
  return s;
}

void Refresh() {
  if (S().holds > 0) {
    S().refreshDue = true;
    return;
  }
  if (S().refresh) S().refresh();
}

// A task kept by the holds: its Notes VALUES tuple, its comments' NoteItems
// tuples without the leading "(id_Note", and where its id goes.
struct HeldTask {
  std::string note;
  std::vector<std::string> items;
  std::shared_ptr<std::optional<std::string>> id;  // read by its "Start" activity row
};

constexpr int64_t kMaxNoteRef = 2147483647;  // NoteItems.id_Note is an INT

struct HeldTasks {
  int holds = 0;
  std::vector<HeldTask> tasks;
};

HeldTasks& Held() {
  static HeldTasks h;
  return h;
}

constexpr const char* kNoteHead =
    "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) VALUES ";
constexpr const char* kItemHead =
    "INSERT INTO NoteItems (id_Note, id_Step, DateTime, Type, User, Content, Cargo) VALUES ";
constexpr size_t kStatementBytes = 1u << 20;

// The tasks [from, to) one by one, as Save writes them: a task whose row is
// refused gets no comments (and no activity row); a refused comment ends its
// task's comments.
bool WriteOneByOne(std::vector<HeldTask>& tasks, size_t from, size_t to) {
  bool ok = true;
  for (size_t i = from; i < to; ++i) {
    HeldTask& t = tasks[i];
    if (!OSERVER->Execute(kNoteHead + t.note)) {
      ok = false;
      continue;
    }
    const Decimal id = SQLLASTAUTOINC();
    *t.id = STRT(id);
    for (const std::string& item : t.items) {
      if (!OSERVER->Execute(kItemHead + SQLSUBSTITUTE("(%1", id) + item)) {
        ok = false;
        break;
      }
    }
  }
  return ok;
}

}  // namespace

namespace {
bool FlushTasks();
}  // namespace

ToDoTaskHold::ToDoTaskHold() {
  // The activity rows name the tasks: whenever they are written, the tasks go first.
  if (Held().holds++ == 0) ACTIVITYLOGSETBEFOREFLUSH([] { FlushTasks(); });
}

ToDoTaskHold::~ToDoTaskHold() {
  // Also reached while an exception unwinds: the rows are written as they
  // would have been one by one, then whatever rolls back takes them along.
  try {
    FlushTasks();
  } catch (...) {
  }
  if (--Held().holds == 0) ACTIVITYLOGSETBEFOREFLUSH(nullptr);
}

bool ToDoTaskHold::Flush() {
  return FlushTasks();
}

namespace {

bool FlushTasks() {
  std::vector<HeldTask> tasks;
  tasks.swap(Held().tasks);
  if (tasks.empty()) return true;
  // One INSERT of n rows takes n consecutive ids (auto_increment_increment
  // apart) unless the server interleaves the ids of concurrent INSERTs
  // (lock mode 2): then one by one.
  const Value modes = SQLGETVALUE("SELECT @@innodb_autoinc_lock_mode, @@auto_increment_increment");
  if (!modes.IsArray() || modes.Arr().size() != 2 || modes.Arr()[0].Number() > Decimal(1)) {
    const bool ok = WriteOneByOne(tasks, 0, tasks.size());
    Refresh();
    return ok;
  }
  const Decimal step = modes.Arr()[1].Number();
  bool ok = true;
  std::string items;
  std::vector<std::string> itemTuples;  // those in `items`
  auto sendItems = [&] {
    if (!items.empty() && !OSERVER->Execute(items)) {
      // Refused after all: one by one, so that only the refused one is lost.
      for (const std::string& t : itemTuples)
        if (!OSERVER->Execute(kItemHead + t)) ok = false;
    }
    items.clear();
    itemTuples.clear();
  };
  // The Notes rows of consecutive tasks in one statement, then their
  // comments (tasks the server might refuse are not held: SaveHeld).
  for (size_t from = 0; from < tasks.size();) {
    size_t to = from;
    std::string sql = kNoteHead;
    while (to < tasks.size() &&
           (to == from || sql.size() + tasks[to].note.size() < kStatementBytes)) {
      if (to > from) sql += ',';
      sql += tasks[to++].note;
    }
    // The first id; the others follow it as n statements in a row would.
    Decimal id0;
    if (OSERVER->Execute(sql)) id0 = SQLLASTAUTOINC();
    if (id0.IsZero()) {
      // Refused after all (a connection lost): row by row, as Save does.
      sendItems();
      ok = WriteOneByOne(tasks, from, to) && ok;
      from = to;
      continue;
    }
    for (size_t i = from; i < to; ++i) {
      const Decimal id = id0 + step * Decimal(static_cast<int64_t>(i - from));
      *tasks[i].id = STRT(id);
      const bool idFits = id <= Decimal(kMaxNoteRef);
      for (size_t k = 0; k < tasks[i].items.size(); ++k) {
        std::string tuple = SQLSUBSTITUTE("(%1", id) + tasks[i].items[k];
        if (idFits) {
          if (!items.empty() && items.size() + tuple.size() > kStatementBytes) sendItems();
          items += items.empty() ? kItemHead : ",";
          items += tuple;
          itemTuples.push_back(std::move(tuple));
          continue;
        }
        // Beyond the column: alone; refused, it ends its task's comments as in Save.
        sendItems();
        if (!OSERVER->Execute(kItemHead + tuple)) {
          ok = false;
          break;
        }
      }
    }
    from = to;
  }
  sendItems();
  Refresh();
  return ok;
}

}  // namespace

bool ToDoTask::SaveHeld() {
  if (!ID.IsZero() || Held().holds == 0 || !ACTIVITYLOGHELD()) return Save();
  if (Date.empty()) Date = DTNOW();
  auto isTime = [](const std::string& t) {
    return t.size() == 14 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string merch = StoredMerchID();
  HeldTask t;
  bool fits = isTime(Date) && ACTIVITYLOGFITS(Type, 4) && ACTIVITYLOGFITS(merch, 8) &&
              ACTIVITYLOGFITS(User, 20) && ACTIVITYLOGFITS(Descrip);
  for (const auto& c : Comments) {
    if (!c.ID.IsZero()) continue;
    const std::string date = c.Date.empty() ? DTNOW() : c.Date;
    fits = fits && isTime(date) && ACTIVITYLOGFITS(c.User, 20) && ACTIVITYLOGFITS(c.Text);
    t.items.push_back(SQLSUBSTITUTE(", 0, %1, 'COMM', %2, %3, '')", DTTOSQL(date), c.User, c.Text));
  }
  if (!fits) {
    // The server might refuse a row of it: the tasks before it are written,
    // then it, now, so that it fails alone as it did.
    FlushTasks();
    return Save();
  }
  t.note = SQLSUBSTITUTE("(%1, %2, %3, %4, %5, %6, '')", DTTOSQL(Date), Type, Priority(), merch,
                         User, Descrip);
  t.id = std::make_shared<std::optional<std::string>>();
  const auto id = t.id;
  Held().tasks.push_back(std::move(t));
  ACTIVITYLOGPOSTLATE("Start " + Type + " " + merch + "-" + Descrip, "NOTE", id);
  OSERVER->Error();  // the failure flag as the task's own statements leave it
  return true;
}

void TODOSETDEALERSOURCE(ToDoDealerSource source) {
  S().dealer = std::move(source);
}

std::string TODODEALERNAME(int dealer) {
  // Without the dealer module the number still tells which dealer it is.
  return S().dealer.name ? S().dealer.name(dealer) : std::to_string(dealer);
}

std::string TODODEALERPREFIX(int dealer) {
  return S().dealer.prefix ? S().dealer.prefix(dealer) : std::to_string(dealer);
}

void TODOSETREFRESHHOOK(std::function<void()> hook) {
  S().refresh = std::move(hook);
}

ToDoRefreshHold::ToDoRefreshHold() {
  ++S().holds;
}

ToDoRefreshHold::~ToDoRefreshHold() {
  if (--S().holds > 0 || !S().refreshDue) return;
  S().refreshDue = false;
  if (S().refresh) S().refresh();
}

bool ISTODOTYPE(const std::string& type) {
  const std::string t = UpperAscii(ALLTRIM(type));
  return t == "NOTE" || t == "TASK" || t == "COMP" || t == "TODO";
}

int TODOAGEDAYS(const std::string& dateTime) {
  return static_cast<int>(DTDIFF(dateTime).Floor().ToInt64());
}

std::string ToDoTask::DlrMerchName() const {
  if (id_Dealer > 0) return "DLR - " + TODODEALERNAME(id_Dealer);
  auto m = MAILMERCHANTCONTACT(MerchID);
  return MerchID + " - " + (m ? m->name : std::string());
}

std::string ToDoTask::DlrMerchTag() const {
  if (id_Dealer > 0) return "DLR " + TODODEALERPREFIX(id_Dealer);
  return MerchID;
}

std::string ToDoTask::StoredMerchID() const {
  if (id_Dealer > 0) return "DLR" + STZ(Decimal(id_Dealer), 5);
  return MerchID;
}

int ToDoTask::Priority() const {
  if (Type == "COMP") return 99;
  if (Type == "NOTE") return 95;
  return 0;
}

void ToDoTask::AddComment(const std::string& text) {
  AddComment(text, CUSER, DTNOW());
}

void ToDoTask::AddComment(const std::string& text, const std::string& user,
                          const std::string& dateTime) {
  Comment c;
  c.Text = text;
  c.User = user;
  c.Date = dateTime;
  Comments.push_back(std::move(c));
}

bool ToDoTask::Load(const Decimal& id) {
  MapRef row =
      SQLGETHASH("SELECT Type, User, DateTime, MerchID, Description FROM Notes WHERE id = %1", id);
  if (!row || row->Empty()) return false;
  ID = id;
  Type = ALLTRIM(row->Get("Type").Text());
  User = ALLTRIM(row->Get("User").Text());
  Date = SQLTODT(row->Get("DateTime").Text());
  std::string merch = ALLTRIM(row->Get("MerchID").Text());
  if (merch.rfind("DLR", 0) == 0) {
    id_Dealer = static_cast<int>(Decimal::FromText(merch.substr(3)).ToInt64());
    MerchID.clear();
  } else {
    id_Dealer = 0;
    MerchID = merch;
  }
  Descrip = row->Get("Description").Text();
  stored_ = Columns();
  Comments.clear();
  for (const auto& v :
       SQLGETHASHLIST("SELECT id, Content, User, DateTime FROM NoteItems WHERE id_Note = %1 "
                      "ORDER BY DateTime, id",
                      id)) {
    const ValueMap& m = v.Map();
    Comment c;
    c.Text = m.Get("Content").Text();
    c.User = ALLTRIM(m.Get("User").Text());
    c.Date = SQLTODT(m.Get("DateTime").Text());
    c.ID = m.Get("id").Number();
    Comments.push_back(std::move(c));
  }
  return true;
}

bool ToDoTask::Save() {
  if (Date.empty()) Date = DTNOW();
  const std::string merch = StoredMerchID();
  bool ok;
  if (ID.IsZero()) {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
        "VALUES (%1, %2, %3, %4, %5, %6, '')",
        DTTOSQL(Date), Type, Priority(), merch, User, Descrip));
    if (!ok) return false;
    ID = SQLLASTAUTOINC();
    ACTIVITYLOGPOST("Start " + Type + " " + merch + "-" + Descrip, "NOTE", STRT(ID));
  } else {
    ok = true;
    const Stored now = Columns();
    std::string set;
    auto put = [&](const char* column, const std::string& value) {
      set += (set.empty() ? "" : ", ") + std::string(column) + " = " + value;
    };
    if (!stored_ || now.date != stored_->date) put("DateTime", SQLSUBSTITUTE("%1", DTTOSQL(Date)));
    if (!stored_ || now.type != stored_->type) {
      put("Type", SQLSUBSTITUTE("%1", Type));
      put("Priority", SQLSUBSTITUTE("%1", Priority()));
    }
    if (!stored_ || now.merch != stored_->merch) put("MerchID", SQLSUBSTITUTE("%1", merch));
    if (!stored_ || now.user != stored_->user) put("User", SQLSUBSTITUTE("%1", User));
    if (!stored_ || now.descrip != stored_->descrip)
      put("Description", SQLSUBSTITUTE("%1", Descrip));
    if (!set.empty() &&
        !OSERVER->Execute("UPDATE Notes SET " + set + SQLSUBSTITUTE(" WHERE id = %1", ID)))
      return false;
  }
  stored_ = Columns();
  for (auto& c : Comments) {
    if (!c.ID.IsZero()) continue;
    if (!OSERVER->Execute(SQLSUBSTITUTE(
            "INSERT INTO NoteItems (id_Note, id_Step, DateTime, Type, User, Content, Cargo) "
            "VALUES (%1, 0, %2, 'COMM', %3, %4, '')",
            ID, DTTOSQL(c.Date.empty() ? DTNOW() : c.Date), c.User, c.Text))) {
      ok = false;
      break;
    }
    // Stored now: a second save must not append it again.
    c.ID = SQLLASTAUTOINC();
  }
  Refresh();
  return ok;
}

ToDoTask::Stored ToDoTask::Columns() const {
  return {Date, Type, StoredMerchID(), User, Descrip};
}

std::string ToDoTask::FullText() const {
  std::vector<const Comment*> order;
  for (const auto& c : Comments) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const Comment* a, const Comment* b) { return a->Date < b->Date; });
  std::string out;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Comment& c = **it;
    out += DTTOSQL(c.Date) + " by " + c.User + "\r\n" + "  " + c.Text;
    if (c.Text.size() < 2 || c.Text.compare(c.Text.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    out += "\r\n";
  }
  return out;
}

std::string ToDoTask::Age() const {
  int days = TODOAGEDAYS(Date);
  if (days > 365) return std::to_string(days / 365) + "yr";
  return std::to_string(days);
}
