/*
 * Lists merchants of the billed statuses that have had no transaction in a chosen number of days.
 * NOTRANDATA takes the merchant list for the "Bill Types" setting and drops every merchant seen in
 * one DISTINCT query over the period. It then has LASTTRANAGES find the age of each remaining
 * merchant's last transaction, in statements of at most 1,000 IDs built from IdTable and
 * kLastTran. NOTRANRPT asks for the days, checks them, and hands the sorted lines to NOTRANDRAW.
 */
#include "reports/NoTranRpt.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Value.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "reports/RptCommon.h"
#include "shell/Settings.h"

namespace {

Date Today() {
  return Date::FromText8(DTNOW().substr(0, 8));
}

// The newest transaction of each merchant that is not a settlement or a
// balance inquiry, found backwards through (MerchantID, DateTime).
constexpr const char* kLastTran =
    "SELECT m.id, (SELECT t.`DateTime` FROM `transaction` t WHERE t.MerchantID=m.id AND "
    "t.TranType NOT IN ('SETT','BALR') ORDER BY t.`DateTime` DESC LIMIT 1) FROM (%1) m";

std::string IdTable(const Array& ids) {
  std::string t;
  // Turns the IDs into a derived table with one column `id`. Two IDs give "SELECT <first> AS id
  // UNION ALL SELECT <second> AS id", each value passed through SQLWRAP.
  for (const Value& id : ids) t += (t.empty() ? "SELECT " : " UNION ALL SELECT ") + SQLWRAP(id) + " AS id";
  return t;
}

}  // namespace

std::string STATUSNAME(const std::string& status) {
  // An empty status becomes a blank, which falls through to "Unknown".
  const char c = status.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(status[0])));
  switch (c) {
    case 'A':
      return "Active";
    case 'C':
      return "Class A";
    case 'N':
      return "Application";
    case 'S':
      return "Cancelled";
    case 'X':
      return "Exported";
  }
  return "Unknown";
}

std::map<std::string, int> LASTTRANAGES(const std::vector<std::string>& merchIds) {
  std::map<std::string, int> out;
  Array ids;
  for (const std::string& id : merchIds) {
    const std::string key = RPTKEY(id);
    // IDs repeated under RPTKEY are sent once, and a blank ID is not sent and gets no entry.
    if (key.empty() || out.count(key)) continue;
    // Preset to -1, so a merchant with no qualifying transaction, whose subquery returns NULL,
    // keeps -1.
    out[key] = -1;
    ids.push_back(Value(ALLTRIM(id)));
  }
  const Date today = Today();
  // Capping each statement at 1,000 IDs keeps every derived table bounded.
  for (const Array& part : SQLINPARTS(ids, 1000)) {
    const std::string sql = SUBSTITUTE(kLastTran, {Value(IdTable(part))});
    OSERVER->Scan(sql, nullptr, [&](const TMySQLRowView& r) {
      if (r.IsNull(1)) return;
      const Date last = SQLTODATE(std::string(r.Text(1)));
      // Keyed by RPTKEY of the returned ID to match the preset entries. A date that SQLTODATE
      // leaves empty keeps -1.
      if (!last.IsEmpty()) out[RPTKEY(r.Text(0))] = today - last;
    });
  }
  return out;
}

int LASTTRANAGE(const std::string& merchId) {
  const auto ages = LASTTRANAGES({merchId});
  auto it = ages.find(RPTKEY(merchId));
  return it == ages.end() ? -1 : it->second;
}

std::vector<NoTranLine> NOTRANDATA(int days) {
  // The setting is trimmed and upper-cased before MERCHLIST filters by it, with "A" passed as its
  // default.
  const std::string types = SETTLOAD("Bill Types", Value("A")).Text();
  const std::vector<std::string> candidates = MERCHLIST(false, Value(UpperAscii(ALLTRIM(types))));

  OPERATOR().Status("Collecting Transaction Data ...");
  std::unordered_set<std::string> active;
  // Any transaction after the start of the day `days` ago, approved or not, makes a merchant
  // active, except settlements and balance inquiries.
  OSERVER->Scan(SQLSUBSTITUTE("SELECT DISTINCT MerchantID FROM `transaction` WHERE `DateTime`>%1 "
                              "AND TranType NOT IN ('SETT','BALR')",
                              Today().AddDays(-days).Text8()),
                nullptr, [&](const TMySQLRowView& r) { active.insert(RPTKEY(r.Text(0))); });
  std::vector<std::string> left;
  for (const std::string& id : candidates)
    if (!active.count(RPTKEY(id))) left.push_back(id);

  OPERATOR().Status("Building Report ...");
  MERCHCACHELOAD(left);
  const std::map<std::string, int> ages = LASTTRANAGES(left);
  std::vector<std::pair<std::string, NoTranLine>> keyed;
  for (const std::string& id : left) {
    // A blank merchant ID has no age to look up: it never transacted.
    const auto age = ages.find(RPTKEY(id));
    NoTranLine l{id, MERCHNAME(id), age == ages.end() ? -1 : age->second, MERCHSTATUS(id)};
    // Status, then age as 6 zero-padded digits ("0000-1" for never sorts
    // first), then ID.
    keyed.emplace_back(l.status + STZ(Decimal(l.age), 6) + l.merchId, std::move(l));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NoTranLine> lines;
  for (auto& [key, l] : keyed) lines.push_back(std::move(l));
  return lines;
}

void NOTRANDRAW(Printer& p, const std::vector<NoTranLine>& lines, int days, const Date& today) {
  p.Text(15, 105, "Merchants With No Transactions", "TitleFont", PrintAlign::Center);
  p.Text(20, 105,
         "Since " + today.AddDays(-days).Display() + " (" + std::to_string(days) + " days)",
         "RegFont", PrintAlign::Center);
  p.Text(35, 35, "MerchantID", "RegFont", PrintAlign::Left);
  p.Text(35, 55, "Name", "RegFont", PrintAlign::Left);
  p.Text(35, 145, "Status", "RegFont", PrintAlign::Left);
  p.Text(35, 126.5, "Last Transaction", "RegFont", PrintAlign::Center);
  p.Text(38, 115, "Date", "RegFont", PrintAlign::Left);
  p.Text(38, 138, "#Days", "RegFont", PrintAlign::Right);
  double row = 45;
  for (const NoTranLine& l : lines) {
    // Once past 260, a bare new page starts at 15, without headings.
    if (row > 260) {
      p.EndPage();
      p.StartPage();
      row = 15;
    }
    p.Text(row, 35, l.merchId, "RegFont", PrintAlign::Left);
    p.Text(row, 55, l.name, "RegFont", PrintAlign::Left);
    if (l.age < 0) {
      p.Text(row, 115, "No Transactions", "RegFont", PrintAlign::Left);
    } else {
      // The date is recovered from the age: age 12 prints the date 12 days before today.
      p.Text(row, 115, today.AddDays(-l.age).Display(), "RegFont", PrintAlign::Left);
      p.Text(row, 138, std::to_string(l.age), "RegFont", PrintAlign::Right);
    }
    p.Text(row, 145, STATUSNAME(l.status), "RegFont", PrintAlign::Left);
    // Lines are 4 units apart.
    row += 4;
  }
}

void NOTRANRPT() {
  const std::optional<std::string> answer =
      OPERATOR().Input("No Transactions Report", "Number of Days", "30");
  if (!answer) return;
  // The number at the start of the answer, as a whole count of days. More
  // than a century back is refused like a count below 1: no transaction is
  // that old, and it keeps the count an int and the since-date a real date.
  const Decimal n = Decimal::FromText(ALLTRIM(*answer));
  if (n < Decimal(1) || n > Decimal(36500)) return;
  // Truncated after the range check, so 45.9 gives 45, while 0.5 was already refused by the check.
  const int days = int(n.Trunc().ToInt64());
  const std::vector<NoTranLine> lines = NOTRANDATA(days);
  OPERATOR().Status("Printing Report ...");
  std::unique_ptr<Printer> p =
      RPTPRINTERSTART("Merchants With No Transactions", PageOrientation::Portrait, 7);
  // Unlike a cancel, a printer failure is reported to the operator.
  if (!p) {
    OPERATOR().Status("");
    OPERATOR().Message(MsgKind::Stop, "No Transactions Report", "Printer Error");
    return;
  }
  NOTRANDRAW(*p, lines, days, Today());
  p->EndPage();
  p->EndDoc();
  OPERATOR().Status("");
}
