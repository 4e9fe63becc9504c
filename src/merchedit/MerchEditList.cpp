/*
 * Maps status letters, the window's status entries, the settings dialog's positions and
 * three-letter codes onto each other, with kLetters fixing the order of entries 1..5 and entry 6
 * catching everything else. It also builds and runs the list's single refresh statement, the
 * extended and field searches, and the filter menu's sources. Values go into statements through
 * SQLSUBSTITUTE, and typed text is escaped with SQLLIKEESCAPE before use in a LIKE pattern. Rows
 * are read through OSERVER->Scan or SQLGETLIST. The extended and field searches share one reader,
 * ExtendedRows, so their lines look alike.
 */
#include "merchedit/MerchEditList.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

namespace {

// Entry n is kLetters[n-1], so "A" is entry 1 and "X" entry 5; reordering these letters renumbers
// the entries everywhere, including the counts and the SQL conditions.
const char* const kLetters = "ACNSX";

// Each byte is cast to unsigned char first, so bytes above 127 never reach toupper as negative
// values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "ID Name" as the list, the "+n" count and the extended results compare it.
const char* const kIdName = "CONCAT(TRIM(MerchID),' ',IFNULL(Name,''))";

// The "%" on both sides matches the text anywhere; escaping keeps a typed "%" or "_" literal
// instead of a wildcard.
std::string ContainsPattern(const std::string& text) {
  return "%" + SQLLIKEESCAPE(text) + "%";
}

// Entry 6 takes the complement of the five letters, null included, which is the same fallback
// MESTATUSENTRY applies, so the Unknown list and its count cover the same merchants.
std::string StatusCondition(int entry) {
  if (entry >= 1 && entry <= 5) return SQLSUBSTITUTE("Status=%1", MESTATUSLETTER(entry));
  return "(Status IS NULL OR Status NOT IN ('A','C','S','N','X'))";
}

// The one filter of the menu. A plan tag is matched whole ("&BillPlan=FC&"
// inside the cargo wrapped in "&"); the default plan also takes merchants
// whose cargo names no plan, as the record reads them.
std::string FilterCondition(const MEListQuery& q) {
  // Only one filter applies: acquirer, dealer, province, then plan, and the first one set wins.
  // Every non-empty result starts with " AND " so it can be appended to the status condition.
  const MEListFilter& f = q.filter;
  if (f.acquirer >= 0) return SQLSUBSTITUTE(" AND VisaAqu=%1", f.acquirer);
  if (f.dealer >= 0) return SQLSUBSTITUTE(" AND Dealer=%1", static_cast<long long>(f.dealer));
  if (f.province >= 0) return SQLSUBSTITUTE(" AND HstProv=%1", f.province);
  if (!f.plan.empty()) {
    // Wrapping the cargo in "&" lets a tag at its start or end match "&BillPlan=X&" too. For
    // example, cargo "BillPlan=FC" becomes "&BillPlan=FC&", which plan "FC" matches and plan "F"
    // does not.
    const std::string cargo = "CONCAT('&',IFNULL(Cargo,''),'&')";
    std::string c = cargo + SQLSUBSTITUTE(" LIKE %1", "%&BillPlan=" + SQLLIKEESCAPE(f.plan) + "&%");
    // The comparison is trimmed and case-insensitive. The default plan also matches cargo without
    // any BillPlan tag and cargo with an empty one.
    if (!q.defaultPlan.empty() && STRSAME(ALLTRIM(f.plan), ALLTRIM(q.defaultPlan)))
      c += " OR " + cargo + " NOT LIKE '%&BillPlan=%' OR " + cargo + " LIKE '%&BillPlan=&%'";
    return " AND (" + c + ")";
  }
  return "";
}

// `where` is a complete condition. Each row yields the display line and the trimmed ID, ordered by
// status, then name, then ID.
std::vector<std::pair<std::string, std::string>> ExtendedRows(const std::string& where) {
  std::vector<std::pair<std::string, std::string>> out;
  OSERVER->Scan(
      "SELECT Status, TRIM(MerchID), Name FROM merchant WHERE " + where +
          " ORDER BY Status, Name, MerchID",
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        // The ID is read once, so the line and the pair's ID hold the same trimmed text.
        const std::string id(r.Text(1));
        out.emplace_back(MEEXTENDEDLINE(std::string(r.Text(0)), id, std::string(r.Text(2))), id);
      });
  return out;
}

}  // namespace

const std::array<std::string, MESTATUSENTRIES>& MESTATUSNAMES() {
  static const std::array<std::string, MESTATUSENTRIES> n = {
      "Active", "Class A", "Application", "Cancelled", "Exported", "Unknown"};
  return n;
}

std::string MESTATUSLETTER(int entry) {
  if (entry < 1 || entry > 5) return "";
  // For example, entry 3 gives kLetters[2], which is "N" (Application).
  return std::string(1, kLetters[entry - 1]);
}

// Input is trimmed and upper-cased first, so " s" gives entry 4. Empty, longer or unknown input
// gives 6.
int MESTATUSENTRY(const std::string& letter) {
  const std::string l = Upper(ALLTRIM(letter));
  if (l.size() != 1) return 6;
  const char* p = std::strchr(kLetters, l[0]);
  return p ? static_cast<int>(p - kLetters) + 1 : 6;
}

std::string MESTATUSCODE(const std::string& letter) {
  // MESTATUSENTRY always returns 1..6, so the index stays within the six codes.
  static const char* const codes[] = {"Act", "ClA", "App", "Can", "Exp", "Unk"};
  return codes[MESTATUSENTRY(letter) - 1];
}

int MEDEFAULTENTRY(int settingPosition) {
  // The settings dialog lists Active, Class A, Cancelled, Application,
  // Exported, Unknown: the same statuses in another order.
  static const char* const settingLetters[] = {"A", "C", "S", "N", "X", ""};
  // For example, position 3 (Cancelled) gives "S", which is entry 4; position 6 gives "", which
  // falls to entry 6.
  if (settingPosition < 1 || settingPosition > 6) return 1;
  return MESTATUSENTRY(settingLetters[settingPosition - 1]);
}

std::array<int, MESTATUSENTRIES> MESTATUSCOUNTS() {
  std::array<int, MESTATUSENTRIES> counts{};
  OSERVER->Scan(
      "SELECT IFNULL(Status,''), COUNT(*) FROM merchant GROUP BY IFNULL(Status,'')",
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        // Null groups come in as "" and stray letters also map to entry 6. The count is added
        // rather than assigned because several groups can land on the same entry.
        counts[MESTATUSENTRY(std::string(r.Text(0))) - 1] +=
            std::atoi(std::string(r.Text(1)).c_str());
      });
  return counts;
}

std::string MESTATUSCAPTION(int entry, int count) {
  // Out-of-range entries give "". For example, (4, 3) gives "Cancelled [3]".
  if (entry < 1 || entry > MESTATUSENTRIES) return "";
  return MESTATUSNAMES()[entry - 1] + " [" + std::to_string(count) + "]";
}

std::string MESEARCHTEXT(const std::string& typed) {
  return Upper(ALLTRIM(typed));
}

std::string MELISTSQL(const MEListQuery& q) {
  // Without a search this is the WHERE clause. With a search it becomes a selected column that
  // marks each row as listed or not.
  const std::string listed = StatusCondition(q.entry) + FilterCondition(q);
  const std::string order = q.byName ? " ORDER BY Name, MerchID" : " ORDER BY MerchID";
  const std::string search = MESEARCHTEXT(q.search);
  // The constant 1 in the third column makes MELISTREAD keep every row.
  if (search.empty())
    return "SELECT TRIM(MerchID), Name, 1 FROM merchant WHERE " + listed + order;
  // Merchants of every status whose "ID Name" holds the text are read, and the third column
  // evaluates the list condition per row as 1 or 0.
  return "SELECT TRIM(MerchID), Name, (" + listed + ") FROM merchant WHERE " + kIdName +
         SQLSUBSTITUTE(" LIKE %1", ContainsPattern(search)) + order;
}

std::string MELISTLINE(const std::string& id, const std::string& name) {
  std::string line = id;
  // Short IDs are padded to 8 so names line up. For example, "AB1" and "Shop" give "AB1" plus five
  // blanks, a blank, then "Shop". Longer IDs are kept whole.
  if (line.size() < 8) line.resize(8, ' ');
  return line + " " + name;
}

std::string MELINEID(const std::string& line) {
  // Only the first 8 characters are read back, so only IDs of 8 characters or fewer round-trip
  // through MELISTLINE.
  return ALLTRIM(line.substr(0, std::min<size_t>(8, line.size())));
}

MEListResult MELISTREAD(const MEListQuery& q) {
  MEListResult out;
  // This counts every row returned, listed or not.
  int matched = 0;
  out.ok = OSERVER->Scan(
      MELISTSQL(q), [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        ++matched;
        // Rows marked 0 are still counted but get no line and no ID, which keeps `ids` parallel to
        // `lines`.
        if (r.Text(2) != "1") return;
        out.ids.emplace_back(r.Text(0));
        out.lines.push_back(MELISTLINE(out.ids.back(), std::string(r.Text(1))));
      });
  // For example, 7 matching rows with 5 listed give others = 2. Without a search, `others` stays
  // 0.
  if (!MESEARCHTEXT(q.search).empty()) out.others = matched - static_cast<int>(out.lines.size());
  return out;
}

std::string MEEXTENDEDLINE(const std::string& status, const std::string& id,
                           const std::string& name) {
  // The status letter becomes its code. For example, "a", "ABC12345", "Shop" gives "Act ABC12345 -
  // Shop".
  return MESTATUSCODE(status) + " " + id + " - " + name;
}

std::vector<std::pair<std::string, std::string>> MEEXTENDEDSEARCH(const std::string& search) {
  const std::string text = MESEARCHTEXT(search);
  // An empty search returns nothing and runs no statement.
  if (text.empty()) return {};
  return ExtendedRows(std::string(kIdName) + SQLSUBSTITUTE(" LIKE %1", ContainsPattern(text)));
}

const std::vector<std::string>& MEFIELDNAMES() {
  static const std::vector<std::string> n = {"Acquirer MID", "Email", "Contact Name", "Partner ID"};
  return n;
}

std::vector<std::pair<std::string, std::string>> MEFIELDSEARCH(int field, const std::string& text) {
  // The text is trimmed but not upper-cased, unlike MESEARCHTEXT.
  const std::string t = ALLTRIM(text);
  if (t.empty()) return {};
  switch (field) {
    case 1:
      return ExtendedRows(SQLSUBSTITUTE("VisaMerch LIKE %1", ContainsPattern(t)));
    case 2:
      return ExtendedRows(SQLSUBSTITUTE("Email LIKE %1", ContainsPattern(t)));
    case 3:
      return ExtendedRows(SQLSUBSTITUTE("Contact LIKE %1", ContainsPattern(t)));
    case 4:
      // The Partner ID is matched inside the cargo after "IntPartnerID=" as a substring, so "12"
      // also matches "IntPartnerID=123".
      return ExtendedRows(SQLSUBSTITUTE("Cargo LIKE %1",
                                        ContainsPattern("IntPartnerID=" + t)));
    default:
      return {};
  }
}

// A null status counts as "", so merchants without a status are included.
const char* const kMenuStatuses = "IFNULL(Status,'') NOT IN ('S','E')";

std::vector<int> MEMENUACQUIRERS() {
  std::vector<int> out;
  // A null acquirer is read as 0, so it appears as a 0 entry; the values come sorted ascending.
  for (const Value& v : SQLGETLIST(
           std::string("SELECT DISTINCT IFNULL(VisaAqu,0) FROM merchant WHERE ") + kMenuStatuses +
           " ORDER BY 1"))
    out.push_back(static_cast<int>(v.Number().ToInt64()));
  return out;
}

std::vector<int64_t> MEMENUDEALERS() {
  std::vector<int64_t> out;
  for (const Value& v : SQLGETLIST(
           std::string("SELECT DISTINCT IFNULL(Dealer,0) FROM merchant WHERE ") + kMenuStatuses +
           " ORDER BY 1"))
    out.push_back(v.Number().ToInt64());
  return out;
}
