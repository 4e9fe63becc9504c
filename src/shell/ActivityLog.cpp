#include "shell/ActivityLog.h"

#include <cstdint>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"

namespace {

constexpr size_t kMessageChars = 255;
constexpr size_t kUserChars = 20;
constexpr int kFilterRebuildEvery = 4000;

struct ListState {
  std::shared_ptr<ActivityLogView> view;
  Decimal newestShown;
  std::string lastWhere;
  int lastLines = -1;
  int countdown = 0;
  bool running = false;
  ActivityTaskOpener taskOpener;
};

ListState& S() {
  static ListState s;
  return s;
}

// The WHERE clause of a filter (values as literals), "" for none.
std::string FilterWhere(const ActivityFilter& f) {
  std::vector<std::string> parts;
  if (!f.type.empty()) parts.push_back(SQLSUBSTITUTE("Type = %1", f.type));
  if (!f.user.empty()) parts.push_back(SQLSUBSTITUTE("UserName = %1", f.user));
  Date today = Date::FromText8(DTNOW());
  if (!f.calendar.IsEmpty() && f.calendar < today)
    parts.push_back(
        SQLSUBSTITUTE("DateTime < %1", DTTOSQL(f.calendar.AddDays(1).Text8() + "000001")));
  std::string where;
  for (const auto& p : parts) where += (where.empty() ? " WHERE " : " AND ") + p;
  return where;
}

int Lines(const ActivityFilter& f) {
  return f.lines > 0 ? f.lines : 100;
}

std::vector<std::string> DistinctColumn(const char* column) {
  std::vector<std::string> out;
  for (const auto& v : SQLGETLIST(std::string("SELECT DISTINCT ") + column + " FROM ActivityLog"))
    out.push_back(v.Text());
  return out;
}

// A kept row: its VALUES tuple, or all of it but the data and the closing
// parenthesis when the data comes late.
struct HeldRow {
  std::string tuple;
  std::shared_ptr<const std::optional<std::string>> late;
  bool fits = true;  // surely taken: may share an INSERT
};

// Rows kept by the holds, in posting order.
struct HeldRows {
  int holds = 0;
  std::vector<HeldRow> rows;
  std::function<void()> first;
};

// The stored values of a row but its data and time; `fits` when the server
// surely takes them.
struct Stored {
  std::string message, user, type;
  bool fits;
  Stored(const std::string& m, const std::string& t)
      : message(UTF8LEFT(m, kMessageChars)),
        user(UTF8LEFT(CUSER, kUserChars)),
        type(ACTIVITYLOGTYPE(t)),
        fits(ACTIVITYLOGFITS(message, kMessageChars) && ACTIVITYLOGFITS(user, kUserChars) &&
             ACTIVITYLOGFITS(type, 4)) {}
};

HeldRows& Held() {
  static HeldRows h;
  return h;
}

constexpr const char* kInsertHead =
    "INSERT INTO ActivityLog (DateTime, Message, UserName, Type, Data) VALUES ";

}  // namespace

namespace {
bool FlushHeld();
}  // namespace

ActivityLogHold::ActivityLogHold() {
  ++Held().holds;
}

ActivityLogHold::~ActivityLogHold() {
  // Also reached while an exception unwinds: the rows are written as they
  // would have been one by one, then whatever rolls back takes them along.
  try {
    Flush();
  } catch (...) {
  }
  --Held().holds;
}

bool ActivityLogHold::Flush() {
  return FlushHeld();
}

namespace {

bool FlushHeld() {
  if (Held().first) Held().first();
  std::vector<HeldRow> rows;
  rows.swap(Held().rows);
  if (rows.empty()) return true;
  // Statements of about 1 MB at most: the rows stay in order across them.
  bool ok = true;
  std::string sql;
  std::vector<const std::string*> sent;  // the tuples in `sql`
  auto send = [&] {
    if (!OSERVER->Execute(sql)) {
      // Refused after all: one by one, so that only the refused one is lost.
      if (sent.size() == 1)
        ok = false;
      else
        for (const std::string* t : sent)
          if (!OSERVER->Execute(kInsertHead + *t)) ok = false;
    }
    sql.clear();
    sent.clear();
  };
  for (HeldRow& r : rows) {
    if (r.late) {
      if (!*r.late) continue;  // its row was never stored
      r.tuple += SQLSUBSTITUTE("%1)", **r.late);
      r.fits = r.fits && ACTIVITYLOGFITS(**r.late);
    }
    if (!sql.empty() && (!r.fits || sql.size() + r.tuple.size() > (1u << 20))) send();
    sql += sql.empty() ? kInsertHead : ",";
    sql += r.tuple;
    sent.push_back(&r.tuple);
    // A row the server might refuse goes alone: one refused row of a shared
    // INSERT would drop the others and use up their ids.
    if (!r.fits) send();
  }
  if (!sql.empty()) send();
  ACTIVITYLOGLIST();
  return ok;
}

}  // namespace

std::string ACTIVITYLOGTYPE(const std::string& type) {
  std::string t = UpperAscii(type);
  t.resize(4, ' ');
  return t;
}

bool ACTIVITYLOGPOST(const std::string& message, const std::string& type, const std::string& data) {
  const Stored v(message, type);
  std::string tuple =
      SQLSUBSTITUTE("(%1, %2, %3, %4, %5)", DTTOSQL(DTNOW()), v.message, v.user, v.type, data);
  const bool held = Held().holds > 0;
  bool ok = true;
  if (held && v.fits && ACTIVITYLOGFITS(data)) {
    Held().rows.push_back({std::move(tuple), nullptr, true});
    OSERVER->Error();  // the failure flag as the row's own INSERT leaves it
  } else {
    if (held) FlushHeld();  // the rows before it first
    ok = OSERVER->Execute(kInsertHead + tuple);
  }
  if (UpperAscii(ALLTRIM(type)) == "ERROR") {
    MailOptions options;
    options.errorMail = true;
    MAILSEND(SETTLOAD("Admin Email", Value("")).Text(), "CorvantaAdmin posted an error",
             "Admin Error\r\n" + DTTOSQL(DTNOW()) + "\r\n\r\n" + data, "", false, options);
  }
  if (!held) ACTIVITYLOGLIST();
  return ok;
}

bool ACTIVITYLOGFITS(const std::string& text, size_t maxChars) {
  if (maxChars == 0) return text.size() <= 65535 && UTF8VALID(text);
  if (!UTF8VALID(text)) return false;
  size_t chars = 0;  // a character starts at every byte that does not continue one
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars <= maxChars;
}

void ACTIVITYLOGSETBEFOREFLUSH(std::function<void()> first) {
  Held().first = std::move(first);
}

bool ACTIVITYLOGHELD() {
  return Held().holds > 0;
}

bool ACTIVITYLOGPOSTLATE(const std::string& message, const std::string& type,
                         std::shared_ptr<const std::optional<std::string>> data) {
  if (!ACTIVITYLOGHELD() || UpperAscii(ALLTRIM(type)) == "ERROR")
    return *data ? ACTIVITYLOGPOST(message, type, **data) : false;
  const Stored v(message, type);
  std::string tuple =
      SQLSUBSTITUTE("(%1, %2, %3, %4, ", DTTOSQL(DTNOW()), v.message, v.user, v.type);
  if (!v.fits) {  // at its own time, as ACTIVITYLOGPOST (the id is known by then)
    FlushHeld();
    return *data ? ACTIVITYLOGPOST(message, type, **data) : false;
  }
  Held().rows.push_back({std::move(tuple), std::move(data), true});
  OSERVER->Error();  // the failure flag as the row's own INSERT leaves it
  return true;
}

// ---- Reading ---------------------------------------------------------------------------

std::string ACTIVITYLOGTIMETEXT(const std::string& dt14) {
  std::string s = dt14;
  s.resize(14, '0');
  return s.substr(6, 2) + "/" + s.substr(4, 2) + " " + s.substr(8, 2) + ":" + s.substr(10, 2);
}

// The highest id, not the id of the row with the latest time: the time is the
// posting workstation's clock, and one that runs ahead would leave its row
// newest for as long as it is ahead, so no other workstation's grid would
// take in the rows posted meanwhile.
Decimal ACTIVITYLOGNEWESTID(const ActivityFilter& filter) {
  return SQLGETVALUE("SELECT MAX(id) FROM ActivityLog" + FilterWhere(filter), Value(0)).Number();
}

std::vector<ActivityRow> ACTIVITYLOGROWS(const ActivityFilter& filter) {
  std::vector<ActivityRow> rows;
  Array list = SQLGETHASHLIST(
      "SELECT id, DateTime, Message, UserName, Type, Data FROM ActivityLog" + FilterWhere(filter) +
      " ORDER BY DateTime DESC, id DESC LIMIT " + std::to_string(Lines(filter)));
  for (const auto& v : list) {
    const ValueMap& m = v.Map();
    ActivityRow r;
    r.id = m.Get("id").Number();
    r.dateTime = SQLTODT(m.Get("DateTime").Text());
    r.time = ACTIVITYLOGTIMETEXT(r.dateTime);
    r.message = ALLTRIM(m.Get("Message").Text());
    r.user = ALLTRIM(m.Get("UserName").Text());
    r.type = ALLTRIM(m.Get("Type").Text());
    r.data = m.Get("Data").Text();
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<std::string> ACTIVITYLOGTYPES() {
  return DistinctColumn("Type");
}
std::vector<std::string> ACTIVITYLOGUSERS() {
  return DistinctColumn("UserName");
}

int ACTIVITYLOGFINDROW(const std::vector<ActivityRow>& rows, const std::string& time,
                       const std::string& message) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].time == time && rows[i].message == message) return static_cast<int>(i);
  return -1;
}

// ---- The grid ----------------------------------------------------------------------------

void ACTIVITYLOGSETVIEW(std::shared_ptr<ActivityLogView> view) {
  ListState& s = S();
  s.view = std::move(view);
  s.newestShown = Decimal();
  s.lastWhere.clear();
  s.lastLines = -1;
  s.countdown = 0;
  s.running = false;
}

bool ACTIVITYLOGLIST(bool reset) {
  ListState& s = S();
  if (!s.view || s.running) return false;
  s.running = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{s.running};
  auto view = s.view;  // kept alive while it is filled

  if (s.countdown < 1) {
    s.countdown = kFilterRebuildEvery;
    view->RebuildFilterLists();
  }
  --s.countdown;
  if (reset) s.newestShown = Decimal();

  ActivityFilter filter = view->CurrentFilter();
  std::string where = FilterWhere(filter);
  int lines = Lines(filter);
  Decimal newest = ACTIVITYLOGNEWESTID(filter);
  if (newest <= s.newestShown && where == s.lastWhere && lines == s.lastLines) return false;

  std::vector<ActivityRow> rows = ACTIVITYLOGROWS(filter);
  Decimal highest;
  for (const auto& r : rows)
    if (r.id > highest) highest = r.id;
  s.newestShown = highest;
  s.lastWhere = where;
  s.lastLines = lines;
  view->Fill(rows);
  return true;
}

bool ACTIVITYLOGRESET() {
  return ACTIVITYLOGLIST(true);
}

void ACTIVITYLOGSETTASKOPENER(ActivityTaskOpener opener) {
  S().taskOpener = std::move(opener);
}

void ACTIVITYMAINCLICK(const ActivityRow& row) {
  std::string data = ALLTRIM(row.data);
  Decimal id = ISALLDIGITS(data) ? Decimal::FromText(data) : Decimal();
  if ((row.type == "NOTE" || row.type == "COMP") && id > Decimal()) {
    if (S().taskOpener)
      S().taskOpener(id);
    else
      OPERATOR().Message(MsgKind::Info, "Activity Log Entry", "Opening tasks is not available yet");
    return;
  }
  if (row.type == "MAIL" && id > Decimal()) {
    MAILVIEWBYID(id);
    return;
  }
  if (!row.data.empty())
    OPERATOR().Message(MsgKind::Info, "Activity Log Entry", row.message + "\r\n\r\n" + row.data);
}
