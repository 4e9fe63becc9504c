// The monthly residual run: the merchants of the month worked out set-wise,
// their explanations written to the run's HTML file, their grids stored in
// one transaction, and the menu's questions around it.
#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/MerchRevenue.h"
#include "shell/Main.h"
#include "shell/Permission.h"
#include "shell/Selection.h"

namespace {

constexpr const char* kTitle = "Merchant Revenue Calculation";
// Merchants read and worked out per group, and grids per INSERT.
constexpr size_t kGroup = 1000;
constexpr size_t kInsertRows = 200;

std::function<void()>& StoreHook() {
  static std::function<void()> hook;
  return hook;
}

std::string Text(const Value& v) {
  if (v.IsText()) return ALLTRIM(v.Text());
  if (v.IsNumber()) return v.Number().ToString();
  return {};
}

std::vector<std::string> ActiveMerchants() {
  std::vector<std::string> ids;
  for (const Value& v : SQLGETLIST("SELECT MerchID FROM merchant WHERE Status IN ('A','C') ORDER BY MerchID"))
    ids.push_back(Text(v));
  return ids;
}

// Merchants whose first audited change is on or after `end` (boarded after
// the month). A merchant without audit rows has no start date and is kept.
std::map<std::string, bool> StartedAfter(const Array& ids, const std::string& end) {
  std::map<std::string, bool> out;
  const Date e = Date::FromText8(end);
  for (const Value& v : SQLGETLIST("SELECT MerchID FROM MerchAudit WHERE MerchID IN %1 GROUP BY MerchID "
                                   "HAVING MIN(`DateTime`)>=%2",
                                   Value(ids), e.Sql() + " 00:00:00"))
    out[UpperAscii(Text(v))] = true;
  return out;
}

// The VALUES tuple of a grid's row.
std::string RowValues(const MerchRevGrid& g) {
  return SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9)", g.Month, Decimal(g.id_Dealer()), g.MerchID,
                       g.SalesAmt(), g.Collected, g.DlrPayout, g.ISOCost, g.HtmlDetail(), g.RevGridText());
}

// Replaces what the month holds with the run's rows, all in one
// transaction: a failure anywhere leaves the month as it was.
bool Store(const MrcRunOptions& o, const std::vector<std::string>& runIds,
           const std::vector<std::string>& values, std::string* error) {
  DbTransaction tx;
  if (!tx.Open()) {
    *error = tx.Error();
    return false;
  }
  if (o.dealerId > 0) {
    // The dealer's rows, and those of its merchants stored under another
    // dealer before they moved here.
    if (!SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1 AND id_Dealer=%2", o.month,
                               Decimal(o.dealerId)),
                 error))
      return false;
    Array ids;
    for (const auto& id : runIds) ids.push_back(Value(id));
    for (const Array& part : SQLINPARTS(ids, kGroup))
      if (!SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1 AND MerchID IN %2", o.month,
                                 Value(part)),
                   error))
        return false;
  } else if (!SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1", o.month), error)) {
    return false;
  }
  for (size_t from = 0; from < values.size(); from += kInsertRows) {
    std::string sql =
        "INSERT INTO MerchRevenue (`Month`,id_Dealer,MerchID,Sales,Collected,DlrPayout,ISOCost,"
        "HtmlDetail,RevGrid) VALUES ";
    const size_t to = std::min(values.size(), from + kInsertRows);
    for (size_t i = from; i < to; ++i) sql += (i > from ? "," : "") + values[i];
    if (!SQLEXEC(sql, error)) return false;
  }
  if (!tx.Commit()) {
    *error = tx.Error();
    return false;
  }
  return true;
}

}  // namespace

std::string MRCLOCKNAME(const std::string& month) {
  return DBLOCKNAME("residuals." + month.substr(0, 6));
}

std::string MRCHTMLFILENAME(const std::string& month, const std::optional<std::string>& dealerName) {
  if (!dealerName) return "MerchRev_" + month.substr(0, 6) + ".htm";
  // A dealer's name stays inside the file name: no folder, drive or
  // character a file name cannot hold. A dealer without a name still gets
  // a dealer's file, never the overall run's.
  std::string name;
  for (unsigned char c : *dealerName)
    name += (c < 0x20 || c == 0x7f || std::string(" /\\:*?\"<>|").find(static_cast<char>(c)) !=
                                          std::string::npos)
                ? '_'
                : static_cast<char>(c);
  return FILESAFENAME("DealerRev_" + name + "_" + month.substr(0, 6) + ".htm");
}

void MRCSETSTOREHOOK(std::function<void()> hook) {
  StoreHook() = std::move(hook);
}

MrcRunResult MRCRUN(const MrcRunOptions& o) {
  MrcRunResult res;
  if (!MRCHASMERCHANTSOURCE()) throw std::logic_error("MRCRUN: the merchant source is not installed");
  DbNamedLock lock(MRCLOCKNAME(o.month));
  if (!lock.Held()) return res;
  res.ran = true;
  // The wait window closes however the run ends.
  struct WaitScope {
    ~WaitScope() { OPERATOR().Wait(""); }
  } waitScope;
  const MonthBounds bounds = MONTHTOSTRTEND(o.month);
  if (!bounds.Valid()) return res;

  // Every dealer in one read, and the month's sales of the tiered ones.
  DEALERCACHELOADALL();
  std::vector<int64_t> tiered;
  for (const Value& d : DEALERLIST()) {
    const int64_t id = d.Arr()[0].Number().ToInt64();
    if (DealerRef dealer = DEALER(id); dealer && dealer->Tiered()) tiered.push_back(id);
  }
  DEALERSMONTHLYSALES(o.month, tiered);
  std::vector<std::string> ids;
  std::string dealerName;
  if (o.dealerId > 0) {
    ids = DEALERMERCHLIST(o.dealerId, "AC");
    DealerRef d = DEALER(o.dealerId);
    dealerName = DEALERNAME(o.dealerId);
    OPERATOR().Wait(dealerName + " revenue report for month " + o.caption + " " +
                    STRT(d ? d->CurrentRevshare(o.month) : Decimal()) + "% share");
  } else {
    ids = ActiveMerchants();
    OPERATOR().Wait("Calculating overall revenue report for month " + o.caption);
  }
  res.htmlFile = PROGRAMPATH(
      MRCHTMLFILENAME(o.month, o.dealerId > 0 ? std::optional<std::string>(dealerName) : std::nullopt));
  std::error_code ec;
  std::filesystem::remove(res.htmlFile, ec);

  std::string html;
  std::vector<std::string> values;
  const std::string total = std::to_string(ids.size());
  for (size_t from = 0; from < ids.size(); from += kGroup) {
    const std::vector<std::string> group(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + kGroup)));
    Array list;
    for (const auto& id : group) list.push_back(Value(id));
    const auto merchants = MRCMERCHANTS(group);
    const auto figures = MERCHMONTHFIGURES(group, o.month);
    const auto charges = DLRCHARGEMONTHS(group, o.month);
    const auto late = StartedAfter(list, bounds.end);
    for (const std::string& id : group) {
      if (late.count(UpperAscii(id))) continue;
      ++res.merchants;
      OPERATOR().Status("Calculating Revenue for " + id + " - " + std::to_string(res.merchants) + " of " + total);
      MerchRevGrid g;
      g.MerchID = id;
      auto m = merchants.find(id);
      if (m == merchants.end()) {
        OPERATOR().Message(MsgKind::Stop, "Merchant RevGrid", "Invalid MerchID passed to RevGrid: " + id);
        continue;
      }
      g.Merchant = m->second;
      g.Dealer = DEALER(g.Merchant.dealerId);
      MrcInputs in;
      if (auto f = figures.find(id); f != figures.end()) in.figures = f->second;
      if (auto c = charges.find(id); c != charges.end()) in.charges = c->second;
      g.BuildFrom(o.month, in);
      if (!g.HasActivity()) continue;
      res.rows.push_back({g.id_Dealer(), g.MerchID, g.Merchant.name, g.SalesAmt(), g.Collected, g.ISOCost,
                          g.DlrPayout, g.Profit(), g.ProfitBPS()});
      html += g.HtmlFilePart();
      if (o.save) values.push_back(RowValues(g));
    }
  }
  if (!html.empty() && !MEMOWRIT(res.htmlFile, html))
    OPERATOR().Message(MsgKind::Exclamation, kTitle, "Cannot write " + res.htmlFile);
  if (o.save) {
    if (StoreHook()) StoreHook()();
    res.saved = Store(o, ids, values, &res.saveError);
  }
  return res;
}

void MERCHREVCALC(bool dealerReport, int64_t dealerId) {
  const ReportPeriod period = SELECTMONTH("Revenue Calculation Month");
  if (period.size() < 3) return;
  const std::string month = period[0].Text().substr(0, 6);
  const std::string caption = period[2].Text();
  DbNamedLock lock(MRCLOCKNAME(month));
  if (!lock.Held()) {
    OPERATOR().Message(MsgKind::Exclamation, kTitle,
                       "The revenue of " + caption + " is being calculated on another workstation.\r\n"
                       "Please try again when it is done.");
    return;
  }
  const bool stored =
      !SQLGETLIST("SELECT id FROM MerchRevenue WHERE `Month`=%1 LIMIT 1", month).empty();
  bool save = false;
  if (stored) {
    if (!dealerReport) {
      MRCPRINTREPORT(period);
      return;
    }
    const std::optional<bool> answer = OPERATOR().YesNoCancel(
        kTitle, "Delete existing values and recalculate revenue, \r\nISO costs and dealer payout for each "
                "merchant \r\nfor the month of " + caption + " ?" + "\r\n\r\n" +
                    "Select NO to report but not replace the values");
    if (!answer) return;
    save = *answer;
    // The stored rows are the dealers' payouts: only billing may replace them.
    if (save && !CHECKPERMISSION("B", true)) return;
  } else if (CHECKPERMISSION("B")) {
    save = OPERATOR().YesNo(kTitle, "Save the values to the database and\r\nupdate the reporting website?",
                            false);
  }
  MainWorkScope busy;
  const MrcRunResult r = MRCRUN({month, caption, dealerId, save});
  if (save && !r.saved)
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "Error saving MerchRevenue\r\n" + r.saveError + "\r\nNothing was saved for " + caption);
  if (r.rows.empty()) {
    OPERATOR().Message(MsgKind::Info, kTitle, "There are no merchants with activity in the month of " + caption);
  } else {
    OPERATOR().Status("Printing Revenue Report");
    MRCPRINTREPORT(period, r.rows);
  }
  OPERATOR().Status("");
}

void DEALERREVCALC() {
  const int64_t id = DEALERPICK();
  if (id > 0) MERCHREVCALC(true, id);
}
