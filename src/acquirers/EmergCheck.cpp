/*
 * Checks whether the interchange code of each transaction of an emerging merchant is one of the
 * accepted kinds, gathers the failures in one list kept for the whole process, and reports them.
 * Each call of ICHNGCHECKEMERG adds to that list a failure per code and merchant, with a count.
 * ICHNGCHECKEMERGREPORT formats the list and empties it, and SAVE and RESTORE let a caller put the
 * list back after a run. ICHNGREVIEWTEXT reads a month's sales and their codes in two queries and
 * lists, per emerging merchant, the codes that are neither emerging nor foreign.
 */
#include "acquirers/EmergCheck.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "acquirers/ICCodeCls.h"
#include "acquirers/TransactionCls.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/MainMenu.h"
#include "shell/Selection.h"
#include "shell/Settings.h"

namespace {

// One failing code with the source of its first failure. Lookups match on the code alone, so a
// later failure under another source is counted here.
struct Failure {
  std::string code;
  std::string source;
  std::vector<std::pair<std::string, int>> merchants;  // in order of the first failure
};
// A function-local static: the list lasts across calls until the report clears it.
std::vector<Failure>& Failures() {
  static std::vector<Failure> list;
  return list;
}

std::string MerchName(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? RTRIM(m->Name()) : "";
}

// Right-aligns a count, e.g. "7" at width 5 gives "    7"; longer text is returned unchanged.
std::string PadLeft(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

// Any one flag is enough, as is "purchasing" anywhere in the description, in any case.
bool Accepted(const ICCodeCls& c) {
  return c.IsEmerging() || c.IsForeign() || c.IsPrepaid() || c.IsInterac() ||
         (c.IsDebit() && !c.IsStdCNP()) || (c.IsBusiness() && c.IsDebit()) || c.IsVisa() ||
         LowerAscii(c.Descrip).find("purchasing") != std::string::npos;
}

}  // namespace

// The setting inverts the merchant's flag. With it off, only merchants marked NotDefEmerg count;
// with it on, all but those. An unknown merchant counts as unmarked.
bool ICHNGISEMERGING(const std::string& merchId) {
  const bool assume = SETTLOAD("Elavon Assume Emerg", Value(false)).Logical();
  MerchantRef m = MERCHANT(merchId);
  const bool notDefault = m && m->NotDefEmerg();
  return assume != notDefault;
}

bool ICHNGCHECKEMERG(const std::string& merchId, const std::string& code, const std::string& source,
                     const Transaction& tran) {
  // True means the transaction passes: the merchant is not emerging, the code is accepted, or it
  // is a return.
  if (!ICHNGISEMERGING(merchId)) return true;
  ICCodeRef c;
  if (GETICCODE(code, source, c) && Accepted(*c)) return true;
  const std::string type = UpperAscii(ALLTRIM(tran.TranType()));
  if (type == "RETU" || type == "RETN") return true;
  auto& list = Failures();
  auto it =
      std::find_if(list.begin(), list.end(), [&](const Failure& f) { return f.code == code; });
  // New codes go at the end, so the report follows the order of first failure.
  if (it == list.end()) it = list.insert(list.end(), Failure{code, source, {}});
  auto m = std::find_if(it->merchants.begin(), it->merchants.end(),
                        [&](const auto& e) { return e.first == merchId; });
  if (m == it->merchants.end())
    it->merchants.emplace_back(merchId, 1);
  else
    ++m->second;
  return false;
}

std::any ICHNGCHECKEMERGSAVE() {
  return Failures();
}

void ICHNGCHECKEMERGRESTORE(const std::any& saved) {
  // A std::any holding another type gives null here, and the list is left as it is.
  if (const auto* list = std::any_cast<std::vector<Failure>>(&saved)) Failures() = *list;
}

std::string ICHNGCHECKEMERGREPORT() {
  std::string out;
  for (const Failure& f : Failures()) {
    out += "\r\n";
    ICCodeRef c;
    if (GETICCODE(f.code, f.source, c))
      out += f.code + " " + c->Descrip + " " + c->Flags + "\r\n";
    else
      out += f.code + " - ICCode Not Found\r\n";
    for (const auto& [merch, count] : f.merchants)
      out += PadLeft(std::to_string(count), 5) + " " + merch + " " + MerchName(merch) + "\r\n";
  }
  // Cleared after formatting, so each failure is reported once.
  Failures().clear();
  return out;
}

std::string ICHNGREVIEWTEXT(const Date& month) {
  const Date start = month.FirstOfMonth();
  const Date end = start.AddMonths(1);
  std::string text = "Merchants with Transactions Assesed non-Emerging/Charity Interchange\r\n" +
                     SELMONTHCAPTION(start) + "\r\n";
  // The month's sales per merchant, with the range of their TranCodes.
  static constexpr const char* kSales =
      "SELECT MerchantID,COUNT(*) AS n,MIN(TranCode) AS lo,MAX(TranCode) AS hi FROM `transaction` "
      "WHERE DateTime>=%1 AND DateTime<%2 AND Approved=1 AND Voided=0 AND TranType IN "
      "('PURC','SALE','PRCO','POST') GROUP BY MerchantID";
  // The second query reuses kSales as a subquery, with the same two date parameters.
  const Array merchants =
      SQLGETLIST(std::string(kSales) + " ORDER BY MerchantID", DATETOSQL(start), DATETOSQL(end));
  // The interchange codes of every merchant's range in one read, not one per
  // merchant: the month may hold thousands of them.
  std::map<std::string, std::vector<std::string>> codesOf;
  // GROUP BY gives each code once per merchant. The key is the upper-cased trimmed id, so the
  // lookup further down ignores case, and rows with fewer than two columns are skipped.
  for (const Value& r : SQLGETLIST(
           "SELECT r.MerchID,r.RefValue FROM tranreference r JOIN (" + std::string(kSales) +
               ") m ON r.MerchID=m.MerchantID AND r.TranCode BETWEEN m.lo AND m.hi WHERE "
               "r.RefType='ICCODE' GROUP BY r.MerchID,r.RefValue ORDER BY r.MerchID,r.RefValue",
           DATETOSQL(start), DATETOSQL(end)))
    if (r.IsArray() && r.Arr().size() >= 2)
      codesOf[UpperAscii(RTRIM(r.Arr()[0].Text()))].push_back(RTRIM(r.Arr()[1].Text()));
  std::vector<std::string> ids;
  ids.reserve(merchants.size());
  for (const Value& r : merchants)
    if (r.IsArray() && !r.Arr().empty()) ids.push_back(RTRIM(r.Arr()[0].Text()));
  // All the month's merchant ids are handed over at once, before the loop looks each one up.
  MERCHCACHELOAD(ids);

  const size_t n = merchants.size();
  for (size_t i = 0; i < n; ++i) {
    const Value& r = merchants[i];
    if (!r.IsArray() || r.Arr().size() < 4) continue;
    const std::string merch = RTRIM(r.Arr()[0].Text());
    if (!ICHNGISEMERGING(merch)) continue;
    OPERATOR().Status("Checking " + merch + " " + std::to_string(i + 1) + " of " +
                      std::to_string(n));
    const auto codes = codesOf.find(UpperAscii(merch));
    if (codes == codesOf.end()) continue;
    std::string listed;
    for (const std::string& code : codes->second) {
      ICCodeRef c;
      if (!GETICCODE(code, "Elavon", c)) {
        text += "  " + code + " - Interchange code not found\r\n";
        continue;
      }
      if (c->IsEmerging() || c->IsForeign()) continue;
      listed += "  " + code + " " + c->Descrip + " " + c->Flags + " ";
      // A positive entry is counted against CostTable from the far end of the newest-first list:
      // with three entries, entry 1 reads index 2.
      const int entry = c->CostEntry();
      if (entry > 0) {
        const auto lines = c->CostList();  // newest first
        listed += lines[c->CostTable.size() - entry];
      }
      listed += "\r\n";
    }
    // The merchant's heading is written only when at least one code was listed.
    if (!listed.empty()) text += "\r\n" + merch + " " + MerchName(merch) + "\r\n" + listed;
  }
  return text;
}

void ICHNGREVIEWEMERGING() {
  const ReportPeriod period = SELECTMONTH("Emerging/Charity Interchange Review");
  // A period with fewer than three values means nothing was chosen. Its value 0 is the start as
  // 8-character text, and value 2 is the caption.
  if (period.size() < 3) return;
  const Date start = Date::FromText8(period[0].Text());
  const std::string text = ICHNGREVIEWTEXT(start);
  OPERATOR().ShowText("Non-Emerging " + period[2].Text(), text, false);
  OPERATOR().Status("");
}

void EMERGCHECKINSTALL() {
  MENUREGISTER("ICHNGREVIEWEMERGING", [] { ICHNGREVIEWEMERGING(); });
}
