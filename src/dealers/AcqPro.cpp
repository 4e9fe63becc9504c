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

AcqProList Load(const char* table, bool byName) {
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
  for (const Value& row : SQLGETLIST(stmt)) {
    if (!row.IsArray() || row.ArrayPtr()->size() < 3) continue;
    const Array& r = *row.ArrayPtr();
    AcqProEntry e;
    const Decimal id = r[0].IsNumber()
                           ? r[0].Number()
                           : Decimal::Parse(r[0].IsText() ? r[0].Text() : "").value_or(Decimal());
    e.id = static_cast<int>(id.ToInt64());
    e.name = r[1].IsText() ? r[1].Text() : "";
    if (r[2].IsNumber())
      e.dlrCost = r[2].Number();
    else if (r[2].IsText())
      e.dlrCost = Decimal::Parse(r[2].Text()).value_or(Decimal());
    list.push_back(std::move(e));
  }
  return list;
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
  if (!gAcq) gAcq = Load("Acquirer", true);
  return *gAcq;
}

const AcqProList& PROLIST() {
  std::lock_guard lock(gMutex);
  if (!gPro) gPro = Load("Processor", false);
  return *gPro;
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
