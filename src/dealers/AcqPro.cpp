#include "dealers/AcqPro.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqRevenue.h"
#include "shell/MainMenu.h"

namespace {

// The demonstration company keeps its own copies of the lists.
constexpr const char* kDemoCompany = "zarezizuvudi";

std::mutex gMutex;
std::optional<AcqProList> gAcq;
std::optional<AcqProList> gPro;

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string TrimUpper(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return Upper(s.substr(b, e - b + 1));
}

// The list as read; `ok` false when the read failed, so that the caller
// keeps no list and reads it again when next asked.
AcqProList Load(const char* table, bool byName, bool& ok) {
  AcqProList list{{0, "Not Assigned", Decimal()}};
  const bool demo = Upper(CDATABASE) == Upper(kDemoCompany);
  std::string stmt;
  if (demo) {
    // The demonstration tables leave out only their id-0 row; the common
    // tables list ids above 0.
    stmt = std::string("SELECT id,Name,DlrCost FROM ") + SQLQUOTEIDENT(CDATABASE) + "." +
           SQLQUOTEIDENT(table) + " WHERE id<>0 ORDER BY Name";
  } else {
    stmt = std::string("SELECT id,Name,'0' FROM ") + SQLQUOTEIDENT(COMMONDB) + "." +
           SQLQUOTEIDENT(table) + " WHERE id>0 ORDER BY " + (byName ? "Name" : "id");
  }
  ok = OSERVER && OSERVER->Scan(stmt, nullptr, [&](const TMySQLRowView& r) {
    if (r.count < 3) return;
    AcqProEntry e;
    e.id = static_cast<int>(Decimal::Parse(std::string(r.Text(0))).value_or(Decimal()).ToInt64());
    e.name = std::string(r.Text(1));
    e.dlrCost = Decimal::Parse(std::string(r.Text(2))).value_or(Decimal());
    list.push_back(std::move(e));
  });
  return list;
}

// The cached list, read when there is none yet. A read that failed is not
// kept (a list missing its entries for the rest of the run would show every
// acquirer as "UNKNOWN"): it answers the "Not Assigned" entry alone, and the
// next call reads again.
const AcqProList& Cached(std::optional<AcqProList>& cache, const char* table, bool byName) {
  static const AcqProList unread{{0, "Not Assigned", Decimal()}};
  if (cache) return *cache;
  bool ok = false;
  AcqProList list = Load(table, byName, ok);
  if (!ok) return unread;
  return cache.emplace(std::move(list));
}

std::string NameOf(const AcqProList& list, int id) {
  for (const auto& e : list)
    if (e.id == id) return e.name;
  return "UNKNOWN";
}

int IdFromName(const AcqProList& list, const std::string& text) {
  const std::string want = TrimUpper(text);
  for (const auto& e : list)
    if (TrimUpper(e.name).find(want) != std::string::npos) return e.id;
  return 0;
}

}  // namespace

std::string ACQPRODEMODB() {
  return kDemoCompany;
}

const AcqProList& ACQLIST() {
  std::lock_guard lock(gMutex);
  return Cached(gAcq, "Acquirer", true);
}

const AcqProList& PROLIST() {
  std::lock_guard lock(gMutex);
  return Cached(gPro, "Processor", false);
}

std::string ACQNAME(int id) {
  return NameOf(ACQLIST(), id);
}
std::string PRONAME(int id) {
  return NameOf(PROLIST(), id);
}
int ACQIDFROMNAME(const std::string& text) {
  return IdFromName(ACQLIST(), text);
}
int PROIDFROMNAME(const std::string& text) {
  return IdFromName(PROLIST(), text);
}

void ACQPROCLEAR() {
  std::lock_guard lock(gMutex);
  gAcq.reset();
  gPro.reset();
}

void ACQPROINSTALL() {
  MENUREGISTER("ACQREVENUE", [] { ACQREVENUE(); });
}
