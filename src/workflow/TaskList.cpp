#include "workflow/TaskList.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/Main.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserMaint.h"
#include "shell/WindowHooks.h"
#include "ui/Kit.h"
#include "workflow/TaskEngine.h"
#include "workflow/TaskMgr.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"
#include "workflow/WorkTaskMgr.h"

namespace {

constexpr const char* kGrid = "G_Task";
constexpr const char* kTitle = "Task Manager";
constexpr int kSubWidth = 136, kMerchantSubWidth = 170;

// Assignee -> whether the user sees its rows; looked up by a view of a row's
// text, without making a text of it.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using MineMap = std::unordered_map<std::string, bool, TextHash, std::equal_to<>>;

struct ListState {
  TaskListSources sources;
  std::string lastShown;
  size_t lastRows = 0;  // task rows of the last list built
  bool running = false;
  bool hideOthers = false;
  const kit::Window* window = nullptr;  // the main window the list was shown in
  // Whether the user is (in) each assignee of the rows shown, for the colours.
  MineMap mine;
};
ListState& L() {
  static ListState s;
  return s;
}

// Seconds of a date-time on one scale (Julian day * 86400 + time of day):
// the server's "YYYY-MM-DD HH:MM:SS" or the program's 14 digits. The day of
// the last date read is kept: a list's rows come mostly in date order.
class Seconds {
 public:
  std::optional<int64_t> operator()(std::string_view t) {
    auto num = [&](size_t pos, size_t len) -> int {
      int v = 0;
      for (size_t i = pos; i < pos + len; ++i) {
        if (i >= t.size() || t[i] < '0' || t[i] > '9') return -1;
        v = v * 10 + (t[i] - '0');
      }
      return v;
    };
    const bool sql = t.size() >= 19 && t[4] == '-';
    if (!sql && t.size() < 14) return std::nullopt;
    const size_t mo = sql ? 5 : 4, d = sql ? 8 : 6, h = sql ? 11 : 8, mi = sql ? 14 : 10,
                 s = sql ? 17 : 12;
    const int hour = num(h, 2), minute = num(mi, 2), second = num(s, 2);
    if (hour < 0 || minute < 0 || second < 0) return std::nullopt;
    const std::string_view day = t.substr(0, d + 2);
    if (day != std::string_view(day_, dayLength_)) {
      const int year = num(0, 4), month = num(mo, 2), dd = num(d, 2);
      julian_.reset();
      if (year > 0 && month >= 1 && month <= 12 && dd >= 1 && dd <= 31) {
        const Date date = Date::FromYMD(year, month, dd);
        if (!date.IsEmpty()) julian_ = date.Julian();
      }
      dayLength_ = day.size();
      std::copy(day.begin(), day.end(), day_);
    }
    if (!julian_) return std::nullopt;
    return int64_t(*julian_) * 86400 + hour * 3600 + minute * 60 + second;
  }

 private:
  char day_[10] = {};
  size_t dayLength_ = 0;
  std::optional<int64_t> julian_;
};

// Whole days from `then` to `now`, rounded down (a time later today is -1).
int WholeDays(int64_t now, int64_t then) {
  const int64_t diff = now - then;
  return static_cast<int>(diff >= 0 ? diff / 86400 : -((-diff + 86399) / 86400));
}

// ALLTRIM's rule (blanks only) on a view of the same characters.
std::string_view SpaceTrimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// A whole number of up to 18 digits as the server sends one (the ids and
// priorities), read without the decimal reader; nothing for any other text.
std::optional<int64_t> WholeNumber(std::string_view t) {
  const bool minus = !t.empty() && t.front() == '-';
  const std::string_view digits = t.substr(minus ? 1 : 0);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return minus ? -v : v;
}

Decimal Number(std::string_view t) {
  const auto n = WholeNumber(t);
  return n ? Decimal(*n) : Decimal::FromText(t);
}

int Priority(std::string_view t) {
  const auto n = WholeNumber(t);
  return static_cast<int>(n ? *n : Decimal::FromText(t).ToInt64());
}

// SQLTODT of the server's date-time text, without a text in between.
std::string Dt14(std::string_view sql) {
  char buf[32];
  if (sql.size() > sizeof buf) return SQLTODT(std::string(sql));
  size_t n = 0;
  for (char c : sql)
    if (c != '-' && c != ' ' && c != '/' && c != ':') buf[n++] = c;
  return std::string(buf, n);
}

// The dealer number of a "DLR" merchant ID.
int DealerOf(std::string_view merchant) {
  return static_cast<int>(Decimal::FromText(merchant.substr(3)).ToInt64());
}

std::string Age4(int days) {
  char buf[16];
  size_t at = sizeof buf;
  unsigned v = days < 0 ? 0u - static_cast<unsigned>(days) : static_cast<unsigned>(days);
  do {
    buf[--at] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (days < 0) buf[--at] = '-';
  while (sizeof buf - at < 4) buf[--at] = ' ';
  return std::string(buf + at, sizeof buf - at);
}

// Whether the user sees a row assigned to `user` (ISUSERINGROUP), asked once
// per spelling of an assignee.
bool Mine(MineMap& mine, const std::string& user, const std::string& current) {
  auto [it, added] = mine.try_emplace(user, false);
  if (added) it->second = ISUSERINGROUP(user, current);
  return it->second;
}

// The condition on User that lets the server leave out the rows of others:
// every spelling of an assignee stored in Notes that the user sees, as the
// column's index gives them (one per spelling the column tells apart, in one
// pass over the index), and the user's own forms (himself, his groups,
// nobody) in case a stored spelling differs from them only in case. The
// server's comparison ignores case, so this takes in at least every row the
// user sees; each row is still checked by ISUSERINGROUP.
std::string SeenAssignees(MineMap& mine, const std::string& user) {
  std::vector<std::string> names{"", user, "<" + user + ">"};
  for (const std::string& g : USERGROUPLIST())
    if (Mine(mine, "<" + g + ">", user)) names.push_back("<" + g + ">");
  if (Mine(mine, "<" + std::string(ALLUSERSGROUP) + ">", user))
    names.insert(names.end(), {"<>", "<" + std::string(ALLUSERSGROUP) + ">", ALLUSERSGROUP});
  // Plain GROUP BY: the server then jumps from one spelling to the next in
  // the index (a condition, even on NULL, makes it read every entry).
  for (const Value& v : SQLGETLIST("SELECT User FROM Notes GROUP BY User")) {
    if (!v.IsText()) continue;  // NULL, which the condition takes anyway
    const std::string stored = v.Text();
    if (Mine(mine, ALLTRIM(stored), user)) names.push_back(stored);
  }
  std::string in;
  for (const std::string& n : names) {
    in += in.empty() ? "" : ", ";
    in += SQLWRAP(Value(n));
  }
  return "(User IN (" + in + ") OR User IS NULL)";
}

// The statement of a view's rows. `seen` narrows the active tasks to the
// user's; the other views are cut at 100 rows before they are narrowed.
std::string RowsStatement(const TaskListQuery& q, const std::string& now,
                          const std::string& seen) {
  const std::string head =
      "SELECT id, DateTime, Type, MerchID, User, Description, Priority FROM Notes ";
  if (q.view == TASKVIEWMYLIST) {
    if (q.sub == TASKSUBCOMPLETED)
      return head + "WHERE Priority >= 90 ORDER BY DateTime DESC, id DESC LIMIT 100";
    if (q.sub == TASKSUBNOTES)
      return head + "WHERE Type = 'NOTE' ORDER BY DateTime DESC, id DESC LIMIT 100";
    return head + "WHERE Priority < 90 " + (seen.empty() ? "" : "AND " + seen + " ") +
           "ORDER BY Priority, DateTime, id";
  }
  const std::string since = DTTOSQL(DTADDDAYS(now, Decimal(-90)));
  const std::string tail = " ORDER BY DateTime DESC, id DESC LIMIT 100";
  if (q.view == TASKVIEWMERCHANT) {
    if (q.item.empty() || q.item == "All Merchants")
      return SQLSUBSTITUTE(head + "WHERE DateTime >= %1" + tail, since);
    return SQLSUBSTITUTE(head + "WHERE DateTime >= %1 AND MerchID = %2" + tail, since,
                         ALLTRIM(UTF8LEFT(q.item, 8)));
  }
  if (q.item.empty() || q.item == "All Users")
    return SQLSUBSTITUTE(head + "WHERE DateTime >= %1" + tail, since);
  return SQLSUBSTITUTE(head + "WHERE DateTime >= %1 AND User = %2" + tail, since,
                       ALLTRIM(q.item));
}

TaskListRow Alert(const std::string& type, const std::string& text) {
  TaskListRow r;
  r.type = type;
  r.descrip = text;
  r.mine = true;
  return r;
}

int Int(const Value& v) {
  return v.IsNumber() ? static_cast<int>(v.Number().ToInt64()) : 0;
}

kit::Window* Main() { return MAINWINDOW(); }

// The row of the grid as stored there (its values), empty when none.
Array GridRow(int row) {
  kit::Window* w = Main();
  if (!w) return {};
  kit::Grid& g = w->GridOf(kGrid);
  if (row < 1 || row > g.RowCount()) return {};
  return g.Row(row);
}

bool TaskWindowOpen() {
  return KitFindWindow(WORKTASKWINDOWNAME) || KitFindWindow(TASKMGRWINDOWNAME);
}

}  // namespace

// ---- Building ---------------------------------------------------------------------------

void TASKSETLISTSOURCES(TaskListSources sources) { L().sources = std::move(sources); }

std::vector<TaskListRow> TASKALERTROWS() {
  std::vector<TaskListRow> out;
  const std::string cutoff = DTTOSQL(DTADDDAYS(DTNOW(), Decimal(-30)));
  // Devices out on swap or for repair that have not come back in 30 days.
  for (auto [status, type, what] : {std::tuple{"SWAP", "SWAP", "SWAP"},
                                    std::tuple{"RDEP", "RMA", "RMA"}}) {
    const Decimal n = SQLGETVALUE(
        "SELECT COUNT(*) FROM Device WHERE Status = %1 AND DTLastAction < %2", Value(0),
        std::string(status), cutoff).Number();
    if (n > Decimal())
      out.push_back(Alert(type, STRT(n) + " terminals out on " + what + " for over 30 days"));
  }
  // Everlink merchants whose transactions are not imported; the provider's
  // own database imports nothing.
  const auto& s = L().sources;
  const std::string maker = ALLTRIM(SETTLOAD("Maker Database", Value("wexlingham")).Text());
  if (s.unlinkedImports && !STRSAME(CDATABASE, maker)) {
    const size_t n = s.unlinkedImports().size();
    if (n > 0)
      out.push_back(Alert("LINK", std::to_string(n) +
                                      " merchants have Everlink terminals without import setup"));
  }
  // Merchants with more rented devices than recurring rental charges, in one
  // read. A rental charge is one whose description holds "Rental" as
  // written: the column's collation would also take "rental" and "RENTAL".
  for (const auto& v : SQLGETLIST(
           "SELECT d.Location FROM (SELECT Location, COUNT(*) AS n FROM Device "
           "WHERE Status = 'DEPR' GROUP BY Location) d LEFT JOIN (SELECT MerchID, COUNT(*) AS r "
           "FROM RecBilling WHERE Descrip COLLATE utf8mb4_bin LIKE '%Rental%' GROUP BY MerchID) b "
           "ON b.MerchID = d.Location WHERE IFNULL(b.r, 0) < d.n ORDER BY d.Location"))
    out.push_back(
        Alert("RENT", ALLTRIM(v.Text()) + " is not being billed for all of their rental terminals"));
  return out;
}

std::vector<TaskListRow> TASKLISTBUILD(const TaskListQuery& q) {
  std::vector<TaskListRow> out;
  if (q.alerts) out = TASKALERTROWS();
  const size_t firstTask = out.size();
  const std::string now = DTNOW();
  const int64_t nowSec = Seconds()(now).value_or(0);
  Seconds seconds;
  MineMap mine;
  std::vector<TaskListRow> future;
  const bool all = q.seeAll && !q.hideOthers;
  const bool narrowed = !all && q.view == TASKVIEWMYLIST && q.sub != TASKSUBCOMPLETED &&
                        q.sub != TASKSUBNOTES;
  const std::string statement =
      RowsStatement(q, now, narrowed ? SeenAssignees(mine, q.user) : std::string());
  // A refresh lists about what the last one did: room for that many rows
  // spares moving them while the list grows.
  out.reserve(firstTask + L().lastRows);
  // The rows come straight from the server, so nothing here may send a
  // statement: an assignee not met before and the dealers' prefixes are
  // settled after the read.
  MineMap later;
  bool dealersLater = false;
  const bool read = OSERVER->Scan(
      statement, {},
      [&](const TMySQLRowView& row) {
        if (row.count < 7) return;
        const std::string_view user = SpaceTrimmed(row.Text(4));
        auto known = mine.find(user);
        if (known == mine.end()) {
          later.try_emplace(std::string(user), false);
        } else if (!known->second && !all) {
          return;
        }
        const std::string_view dt = row.Text(1);
        std::string dateTime = Dt14(dt);
        const auto sec = seconds(dt);
        const int days = sec ? WholeDays(nowSec, *sec) : TODOAGEDAYS(dateTime);
        std::string_view type = SpaceTrimmed(row.Text(2));
        if (type == "TASK") type = days < 0 || dateTime > now ? "RMDR" : "TODO";
        const std::string_view merchant = SpaceTrimmed(row.Text(3));
        if (merchant.substr(0, 3) == "DLR") dealersLater = true;
        (days < 0 ? future : out)
            .push_back(TaskListRow{std::string(type), Age4(days), std::string(merchant),
                                   std::string(row.Text(5)), std::string(user),
                                   Number(row.Text(0)), Priority(row.Text(6)), days,
                                   std::move(dateTime), known != mine.end() && known->second});
      },
      true);
  // A read that broke off lists no tasks, as a failed read always has.
  if (!read) {
    out.resize(firstTask);
    future.clear();
    later.clear();
    dealersLater = false;
  }
  out.insert(out.end(), std::make_move_iterator(future.begin()),
             std::make_move_iterator(future.end()));
  if (!later.empty()) {
    for (auto& [user, seen] : later) seen = ISUSERINGROUP(user, q.user);
    auto gone = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(firstTask), out.end(),
                               [&](TaskListRow& r) {
                                 auto it = later.find(r.user);
                                 if (it == later.end()) return false;
                                 r.mine = it->second;
                                 return !r.mine && !all;
                               });
    out.erase(gone, out.end());
    mine.merge(later);
  }
  if (dealersLater) {
    std::unordered_map<int, std::string> prefixes;  // dealer -> "Dlr " + prefix
    for (size_t i = firstTask; i < out.size(); ++i) {
      std::string& m = out[i].merchant;
      if (m.rfind("DLR", 0) != 0) continue;
      const int dealer = DealerOf(m);
      auto p = prefixes.find(dealer);
      if (p == prefixes.end())
        p = prefixes.emplace(dealer, "Dlr " + TODODEALERPREFIX(dealer)).first;
      m = p->second;
    }
  }
  L().lastRows = out.size() - firstTask;
  L().mine = std::move(mine);
  return out;
}

std::vector<std::string> TASKSUBSELECTION(int view) {
  if (view == TASKVIEWMERCHANT) {
    std::vector<std::string> items{"All Merchants"};
    if (L().sources.activeMerchants)
      for (auto& m : L().sources.activeMerchants()) items.push_back(std::move(m));
    return items;
  }
  if (view == TASKVIEWUSER) {
    std::vector<std::string> items{"All Users"};
    for (const auto& v : SQLGETLIST("SELECT DISTINCT TRIM(User) FROM Notes "
                                    "WHERE TRIM(IFNULL(User, '')) <> '' ORDER BY 1"))
      items.push_back(v.Text());
    return items;
  }
  return {"Active Tasks", "Completed Tasks", "Notes"};
}

std::string TASKLISTTEXT(const std::vector<TaskListRow>& rows) {
  std::string out;
  for (const auto& r : rows) {
    for (const std::string* f : {&r.type, &r.age, &r.merchant, &r.descrip, &r.user}) {
      out += std::to_string(f->size());
      out += ':';
      out += *f;
    }
    out += r.id.ToString();
    out += ':';
    out += std::to_string(r.priority);
    out += '\n';
  }
  return out;
}

TaskRowColor TASKROWCOLOR(const std::string& type, int days, int priority, bool mine) {
  const TaskRowColor navy{0, 0, 128}, red{255, 0, 0}, green{0, 128, 0}, black{0, 0, 0};
  if (days < 0) return navy;
  if (priority < -1) return red;
  if (mine && priority < 90) {
    if (type == "TODO" || priority == 0) return green;
    if (type == "RMDR" || priority > 0) return navy;
    return red;
  }
  return black;
}

// ---- The grid -------------------------------------------------------------------------------

void TASKLISTRESET() {
  L().lastShown.clear();
  L().hideOthers = false;
  L().mine.clear();
}

void TASKMAINCHANGE(int mode) {
  kit::Window* w = Main();
  if (!w || L().running || !LLOGGEDIN) return;
  L().running = true;
  struct Done {
    ~Done() { L().running = false; }
  } done;
  if (L().window != w) {
    // A new main window (a new login) starts with an empty grid and
    // everyone's rows shown.
    TASKLISTRESET();
    L().window = w;
  }
  const int view = std::clamp(Int(w->Get("C_TaskView", "Value")), 1, 3);
  kit::Control& sub = (*w)["C_TaskType"];
  if (mode == 1) {
    const std::vector<std::string> texts = TASKSUBSELECTION(view);
    Array items(texts.begin(), texts.end());
    sub.Set("Items", Value(items));
    sub.SetValue(Value(1));
    kit::Rect r = sub.Geometry();
    r.width = view == TASKVIEWMERCHANT ? kMerchantSubWidth : kSubWidth;
    sub.SetGeometry(r);
  }
  TaskListQuery q;
  q.view = view;
  q.sub = std::max(Int(sub.GetValue()), 1);
  q.item = sub.Get("DisplayValue").Text();
  q.user = CUSER;
  q.seeAll = CHECKPERMISSION("W");
  q.hideOthers = L().hideOthers;
  const auto rows = TASKLISTBUILD(q);
  // Filled only when the list changed, so the minute refresh does not flicker.
  std::string text = TASKLISTTEXT(rows);
  kit::Grid& g = w->GridOf(kGrid);
  if (text == L().lastShown && g.RowCount() == static_cast<int>(rows.size())) return;
  L().lastShown = std::move(text);
  g.DeleteAllItems();
  for (const auto& r : rows)
    g.AddRow(Array{Value(r.type), Value(r.age), Value(r.merchant), Value(r.descrip),
                   Value(r.user), Value(r.id), Value(Decimal(r.priority))});
}

void TASKMAINCLICK(int row) {
  const Array v = GridRow(row);
  if (v.size() < 7) return;
  const std::string type = ALLTRIM(v[0].Text());
  const auto& s = L().sources;
  if (type == "SWAP" || type == "RMA") {
    const std::string status = type == "SWAP" ? "SWAP" : "RDEP";
    if (s.deviceList)
      s.deviceList(status);
    else
      OPERATOR().Message(MsgKind::Stop, kTitle, "The device list is not available");
    return;
  }
  if (type == "LINK") {
    if (s.openUnlinkedImports)
      s.openUnlinkedImports();
    else
      OPERATOR().Message(MsgKind::Stop, kTitle, "The import list is not available");
    return;
  }
  OPENTASK(v[5].IsNumber() ? v[5].Number() : Decimal());
}

void TASKRIGHTCLICK() {
  kit::Window* w = Main();
  if (!w) return;
  const Array v = GridRow(w->GridOf(kGrid).CurrentRow());
  const std::string type = v.size() >= 7 ? ALLTRIM(v[0].Text()) : "";
  if (type != "TODO" && type != "RMDR") {
    OPERATOR().Message(MsgKind::Stop, kTitle, "Cannot be quick-completed from the task list");
    return;
  }
  if (TASKQUICKCOMPLETE(v[5].Number())) TASKMAINCHANGE(2);
}

void TASKHEADCLICK(int col) {
  if (col != 5 || !CHECKPERMISSION("W")) return;
  L().hideOthers = !L().hideOthers;
  if (kit::Window* w = Main())
    w->GridOf(kGrid).SetColumnCaption(5, L().hideOthers ? "Hidden" : "Assigned");
  TASKMAINCHANGE(2);
}

void TASKMAINCREATE() {
  STARTTASK();
  TASKMAINCHANGE(2);
}

// ---- Opening and starting ------------------------------------------------------------------

bool OPENTASK(const Decimal& id) {
  const Value type = SQLGETVALUE("SELECT Type FROM Notes WHERE id = %1", Value(), id);
  if (type.IsNil()) {
    OPERATOR().Message(MsgKind::Stop, kTitle, "The task id " + STRT(id) + " was not found");
    return false;
  }
  if (ISTODOTYPE(type.Text())) return TASKMANAGER(id);
  return WORKTASKMANAGER(id);
}

bool STARTTASK(const std::string& merchId, const std::string& type, const std::string& descrip,
               const std::string& comment, int dealer) {
  if (TaskWindowOpen()) {
    OPERATOR().Message(MsgKind::Stop, "Workflow Task Manager",
                       "A task window is already open\r\nClose it before starting another task");
    return false;
  }
  std::string code = UpperAscii(ALLTRIM(type));
  if (code.empty()) {
    code = PICKWORKFLOW("Select the Workflow for the Task", true);
    if (code.empty()) return false;
  }
  if (code == "NOTE" || code == "TASK")
    return TASKMANAGER(Decimal(), merchId, code, descrip, comment, dealer);
  std::string who = ALLTRIM(merchId);
  if (who.empty() && dealer > 0) who = "DLR" + std::to_string(dealer);
  bool cancelled = false;
  const Decimal id = STARTWORKTASK(code, who, &cancelled);
  if (id.IsZero()) {
    if (!cancelled)
      OPERATOR().Message(MsgKind::Stop, "Workflow Task Manager", "Cannot load the task");
    return false;
  }
  if (!ALLTRIM(comment).empty()) {
    TWorkTask t;
    if (t.Load(id)) t.AddComment(comment);
  }
  return WORKTASKMANAGER(id);
}

// ---- Wiring ------------------------------------------------------------------------------------

void TASKLISTINSTALL() {
  MainTaskGrid grid;
  grid.change = TASKMAINCHANGE;
  grid.open = TASKMAINCLICK;
  grid.complete = TASKRIGHTCLICK;
  grid.headClick = TASKHEADCLICK;
  grid.create = TASKMAINCREATE;
  grid.color = [](int, int, const Array& v) {
    kit::CellColors c;
    if (v.size() < 7) return c;
    const std::string user = ALLTRIM(v[4].Text());
    auto it = L().mine.find(user);
    const bool mine = it != L().mine.end() ? it->second : ISUSERINGROUP(user);
    const int days = std::atoi(ALLTRIM(v[1].Text()).c_str());
    const TaskRowColor col =
        TASKROWCOLOR(ALLTRIM(v[0].Text()), days, Int(v[6]), mine);
    c.fore = kit::Color{col.r, col.g, col.b};
    return c;
  };
  MAINSETTASKGRID(std::move(grid));
  TODOSETREFRESHHOOK([] { MAINTASKREFRESH(2); });
  WORKTASKSETREFRESHHOOK([] { MAINTASKREFRESH(2); });
  ACTIVITYLOGSETTASKOPENER([](const Decimal& id) { OPENTASK(id); });
  TASKMGRSETMERCHANTOPENER([](const std::string& merchId) { MAINOPENMERCHANT(merchId); });
}
