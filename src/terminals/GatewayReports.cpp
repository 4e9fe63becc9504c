/*
 * Builds the gateway orphan terminal report. GATEWAYORPHANCHECK reads every active TermInfo row in
 * one statement and groups the terminals by reporting database. It then reads each usable
 * database's merchant statuses with one IN list and gives every terminal a verdict through
 * GATEWAYORPHANVERDICT. Only terminals whose verdict is not "OK" then get their newest GatewayLog
 * time, in one grouped read. GATEWAYORPHANS runs the check, then either says nothing was found or
 * starts a printer and has GATEWAYORPHANDRAW lay out the filled rows, so the check must come
 * before the draw.
 */
#include "terminals/GatewayReports.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "terminals/ReportPrinter.h"

namespace {

// Vertical positions for p.Text. The first row is at 51, with a step of 4. Row 53 lands at
// 51+52*4=259, while row 54 would reach 263, past 260, so it starts a new page at 30.
constexpr double kFirstRow = 51, kRowStep = 4, kPageEnd = 260, kContinueRow = 30;
const char* const kSqlDateTime = "%Y-%m-%d %H:%i:%s";

// A table name qualified by the quoted gateway database name, since the reads run while the
// company database is selected.
std::string Gw(const char* table) {
  return SQLQUOTEIDENT(GATEWAYDB) + "." + table;
}

// Empty text is refused. Only ASCII letters, digits and underscore pass, so a database name taken
// from a row reaches the SQL text only when it is this plain.
bool SafeName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The values as comma-joined SQL literals; an empty list gives "", so callers check for values
// before building an IN clause.
std::string SqlList(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ",") + SQLWRAP(Value(v));
  return out;
}

}  // namespace

Array GATEWAYLASTTRAN(const std::string& tid) {
  Value dt = SQLGETVALUE(SqlText("SELECT DATE_FORMAT(MAX(`DateTime`), %2) FROM " +
                                 Gw("GatewayLog") + " WHERE TermID=%1"),
                         Value(), tid, kSqlDateTime);
  // With no log rows MAX is NULL and comes back as no text, giving an empty list.
  if (!dt.IsText() || dt.Text().empty()) return {};
  return {dt};
}

std::string GATEWAYORPHANVERDICT(const std::string& merchId, const std::string& db, bool dbUsable,
                                 const std::string& status) {
  // The first matching check wins. An empty MerchID with an empty database reads "No Merchant ID",
  // and TESTHOST comes before dbUsable, so a test-host terminal is never reported as invalid.
  if (ALLTRIM(merchId).empty()) return "No Merchant ID";
  if (ALLTRIM(db).empty()) return "No Database";
  if (UpperAscii(ALLTRIM(db)) == "TESTHOST") return "MID is on TEST host";
  if (!dbUsable) return "Database Invalid";
  const std::string s = UpperAscii(ALLTRIM(status));
  if (s == "A" || s == "C" || s == "N") return "OK";
  if (s == "X") return "MID does not exist";  // a missing merchant reads as "X"
  return "MID is not active";
}

bool GATEWAYORPHANCHECK(std::vector<OrphanTerminal>& terminals) {
  terminals.clear();
  // Both paths switch back to the company database; the reads that follow name the gateway tables
  // explicitly through Gw.
  if (!SQLUSEGATEWAY()) {
    SQLUSECOMPANY();
    return false;
  }
  SQLUSECOMPANY();
  Array rows = SQLGETLIST(SqlText("SELECT TerminalID, ReportingMerchID, ReportingDb, ISO FROM " +
                                  Gw("TermInfo") +
                                  " WHERE Active=1 ORDER BY ReportingDb, ReportingMerchID"));
  std::map<std::string, std::vector<size_t>> byDb;  // usable-looking database -> terminals
  for (const Value& r : rows) {
    const Array& a = r.Arr();
    OrphanTerminal t;
    t.tid = ALLTRIM(a[0].Text());
    t.merchId = ALLTRIM(a[1].Text());
    t.db = ALLTRIM(a[2].Text());
    t.iso = ALLTRIM(a[3].Text());
    byDb[t.db].push_back(terminals.size());
    terminals.push_back(t);
  }
  // Database names come from rows other programs write: only names the
  // server lists, of plain characters, are read.
  std::set<std::string> known;
  for (const auto& name : OSERVER->ListDBs()) known.insert(UpperAscii(name));
  for (const auto& [db, members] : byDb) {
    bool usable = SafeName(db) && known.count(UpperAscii(db)) > 0;
    std::map<std::string, std::string> status;  // upper MerchID -> letter
    // An empty or TESTHOST database is never read: its verdict is decided before any status.
    if (usable && !db.empty() && UpperAscii(db) != "TESTHOST") {
      std::vector<std::string> ids;
      for (size_t i : members)
        if (!terminals[i].merchId.empty()) ids.push_back(terminals[i].merchId);
      if (!ids.empty()) {
        // Clears any earlier error so that NetErr below reflects only this select.
        OSERVER->Error();  // judge this read alone
        Array found = SQLGETLIST(SqlText("SELECT MerchID, Status FROM " + SQLQUOTEIDENT(db) +
                                         ".merchant WHERE MerchID IN (" + SqlList(ids) + ")"));
        if (OSERVER->NetErr()) {
          OSERVER->Error();
          usable = false;  // no merchant table: not a company database
        }
        for (const Value& f : found)
          status[UpperAscii(ALLTRIM(f.Arr()[0].Text()))] = ALLTRIM(f.Arr()[1].Text());
      }
    }
    for (size_t i : members) {
      OrphanTerminal& t = terminals[i];
      auto it = status.find(UpperAscii(t.merchId));
      // A merchant absent from the result counts as "X". When the database is not usable the map
      // stays empty, but "Database Invalid" is chosen first.
      t.verdict = GATEWAYORPHANVERDICT(t.merchId, t.db, usable,
                                       it == status.end() ? std::string("X") : it->second);
    }
  }
  // The last activity of the rows that will be printed, in one read.
  std::vector<std::string> tids;
  for (const auto& t : terminals)
    if (t.verdict != "OK") tids.push_back(t.tid);
  if (!tids.empty()) {
    std::map<std::string, std::string> last;
    for (const Value& r : SQLGETLIST(SqlText("SELECT TermID, DATE_FORMAT(MAX(`DateTime`), %1) FROM " +
                                             Gw("GatewayLog") + " WHERE TermID IN (" +
                                             SqlList(tids) + ") GROUP BY TermID"),
                                     kSqlDateTime))
      last[UpperAscii(ALLTRIM(r.Arr()[0].Text()))] = r.Arr()[1].Text();
    for (auto& t : terminals) {
      auto it = last.find(UpperAscii(t.tid));
      if (t.verdict != "OK" && it != last.end()) t.lastActivity = it->second;
    }
  }
  return true;
}

void GATEWAYORPHANDRAW(Printer& p, const std::vector<OrphanTerminal>& terminals,
                       const std::string& now) {
  p.Text(25, 107, "GATEWAY ORPHAN TERMINAL ID LIST", "TitleFont", PrintAlign::Center);
  p.Text(30, 107, DTTOSQL(now), "ItalFont", PrintAlign::Center);
  const double heads[] = {20, 40, 65, 110, 150};
  const char* const names[] = {"TermID", "Group", "MerchID", "Description", "Last Activity"};
  for (int i = 0; i < 5; ++i) p.Text(45, heads[i], names[i], "BoldFont");
  // Starts one step above the first row so that the first increment lands on kFirstRow.
  double row = kFirstRow - kRowStep;
  for (const auto& t : terminals) {
    if (t.verdict == "OK") continue;
    row += kRowStep;
    if (row > kPageEnd) {
      p.EndPage();
      p.StartPage();
      row = kContinueRow;
    }
    p.Text(row, 20, t.tid, "RegFont");
    p.Text(row, 40, t.iso, "RegFont");
    p.Text(row, 65, t.merchId + "[" + t.db + "]", "RegFont");
    p.Text(row, 110, t.verdict, "RegFont");
    p.Text(row, 150, t.lastActivity, "SmallFont");
  }
}

void GATEWAYORPHANS() {
  std::vector<OrphanTerminal> terminals;
  if (!GATEWAYORPHANCHECK(terminals)) {
    OPERATOR().Message(MsgKind::Stop, "Gateway Orphan Report", "Cannot Access Gateway Database");
    return;
  }
  // An empty terminal list also passes this test, giving the message with "0 checked".
  if (std::all_of(terminals.begin(), terminals.end(),
                  [](const OrphanTerminal& t) { return t.verdict == "OK"; })) {
    OPERATOR().Message(MsgKind::Info, "Gateway Orphan Report",
                       "There are no Gateway TermID not liked to active merchants\r\n" +
                           std::to_string(terminals.size()) + " checked");
    return;
  }
  std::unique_ptr<Printer> p = TERMREPORTSTART("DEFAULT", "Gateway Orphan Report");
  // When no printer could be started, the report ends without a message.
  if (!p) return;
  GATEWAYORPHANDRAW(*p, terminals, DTNOW());
  p->EndPage();
  p->EndDoc();
}
