// The monthly residual run: the merchants of the month worked out set-wise,
// each one's explanation written to the run's HTML file and its grid stored
// as it is made, all grids in one transaction, and the menu's questions
// around it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_map>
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
// Merchants read and worked out per group, and grids written per statement.
constexpr size_t kGroup = 1000;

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
  OSERVER->Scan("SELECT MerchID FROM merchant WHERE Status IN ('A','C') ORDER BY MerchID", nullptr,
                [&](const TMySQLRowView& r) { ids.push_back(ALLTRIM(std::string(r.Text(0)))); }, true);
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

constexpr const char* kColumns =
    "`Month`,id_Dealer,MerchID,Sales,Collected,DlrPayout,ISOCost,HtmlDetail,RevGrid";

// The run's explanation file, written as the merchants are worked out into a
// hidden file beside it and put in its place at the end: the file is never
// seen half written, and a run with nothing to explain leaves none.
class ExplanationFile {
 public:
  explicit ExplanationFile(std::string path)
      : path_(std::move(path)),
        part_((std::filesystem::path(path_).parent_path() /
               ("." + std::filesystem::path(path_).filename().string() + ".part"))
                  .string()) {}
  ~ExplanationFile() {
    if (out_.is_open()) {
      out_.close();
      std::error_code ec;
      std::filesystem::remove(part_, ec);
    }
  }

  void Add(const std::string& text) {
    if (text.empty()) return;
    if (!out_.is_open() && ok_) {
      out_.open(part_, std::ios::binary | std::ios::trunc);
      ok_ = out_.is_open();
    }
    if (ok_ && !out_.write(text.data(), static_cast<std::streamsize>(text.size()))) ok_ = false;
  }
  // False when the file could not be written.
  bool Finish() {
    if (!out_.is_open()) return ok_;
    out_.close();
    std::error_code ec;
    if (ok_ && !out_.fail()) std::filesystem::rename(part_, path_, ec);
    if (!ok_ || out_.fail() || ec) {
      std::filesystem::remove(part_, ec);
      return false;
    }
    return true;
  }

 private:
  std::string path_, part_;
  std::ofstream out_;
  bool ok_ = true;
};

// The month's stored rows, written as the grids are made: one transaction
// for the whole run that first removes what an earlier run of the month
// stored (the month's rows, or the dealer's and its merchants' rows in a
// single-dealer run), then a group of rows per statement. Nothing is kept
// unless every row is: a failure leaves the month as it was.
class MonthStore {
 public:
  MonthStore(const MrcRunOptions& o, const std::vector<std::string>& runIds) {
    if (!tx_.Open()) {
      error_ = tx_.Error();
      return;
    }
    if (o.dealerId > 0) {
      // The dealer's rows, and those of its merchants stored under another
      // dealer before they moved here.
      if (!SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1 AND id_Dealer=%2",
                                 o.month, Decimal(o.dealerId)),
                   &error_))
        return;
      Array ids;
      for (const auto& id : runIds) ids.push_back(Value(id));
      for (const Array& part : SQLINPARTS(ids, kGroup))
        if (!SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1 AND MerchID IN %2",
                                   o.month, Value(part)),
                     &error_))
          return;
    } else {
      SQLEXEC(SQLSUBSTITUTE("DELETE FROM MerchRevenue WHERE `Month`=%1", o.month), &error_);
    }
  }

  void Add(MerchRevGrid g) {
    if (!error_.empty()) return;  // nothing more is written after a failure
    held_.push_back(std::move(g));
    if (held_.size() >= kGroup) Write();
  }

  // Writes what is held and commits; false (with the server's text) when
  // anything failed.
  bool Commit(std::string* error) {
    Write();
    if (error_.empty()) {
      if (StoreHook()) StoreHook()();
      if (!tx_.Commit()) error_ = tx_.Error();
    }
    *error = error_;
    return error_.empty();
  }

 private:
  void Write() {
    if (held_.empty() || !error_.empty()) return;
    // One buffer for every group: a run of tens of thousands of merchants
    // does not leave the heap strewn with a group's worth of text each time.
    std::string& text = text_;
    text.clear();
    for (const MerchRevGrid& g : held_)
      SQLLOADROW(text, {Value(g.Month), Value(Decimal(g.id_Dealer())), Value(g.MerchID),
                        Value(g.SalesAmt()), Value(g.Collected), Value(g.DlrPayout),
                        Value(g.ISOCost), Value(g.HtmlDetail()), Value(g.RevGridText())});
    // A plain INSERT when the server will not take the text as given: it
    // refuses and names the row at fault.
    auto insert = [&] {
      std::string sql = std::string("INSERT INTO MerchRevenue (") + kColumns + ") VALUES ";
      for (size_t i = 0; i < held_.size(); ++i) sql += (i ? "," : "") + RowValues(held_[i]);
      return sql;
    };
    OSERVER->Error();
    if (!SQLBULKINSERT("MerchRevenue", kColumns, text, held_.size(), insert))
      error_ = OSERVER->Error();
    held_.clear();
  }

  // The VALUES tuple of a grid's row.
  static std::string RowValues(const MerchRevGrid& g) {
    return SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9)", g.Month, Decimal(g.id_Dealer()),
                         g.MerchID, g.SalesAmt(), g.Collected, g.DlrPayout, g.ISOCost,
                         g.HtmlDetail(), g.RevGridText());
  }

  DbTransaction tx_;
  std::vector<MerchRevGrid> held_;
  std::string text_;
  std::string error_;
};

// The month's figures of the run's merchants: read whole for the run over
// every merchant, a group at a time for a dealer's. The month's sales of the
// dealers whose share depends on them are read with them.
class MonthFigures {
 public:
  MonthFigures(const MrcRunOptions& o, const std::vector<int64_t>& tiered)
      : month_(o.month), wide_(o.dealerId <= 0) {
    if (wide_) {
      bool complete = true;
      all_ = MERCHMONTHFIGURESALL(o.month, &complete);
      DEALERSMONTHLYSALES(o.month, tiered, all_, complete);
    } else {
      DEALERSMONTHLYSALES(o.month, tiered);
    }
  }
  // Before the group's merchants are asked for.
  void Group(const std::vector<std::string>& ids) {
    if (!wide_) group_ = MERCHMONTHFIGURES(ids, month_);
  }
  // A merchant's figures, asked once each: the month's are let go as the
  // run goes, while its report rows grow.
  MerchMonthFigures Take(const std::string& id) {
    MerchMonthFigures f;
    if (wide_) {
      if (auto it = all_.find(UpperAscii(ALLTRIM(id))); it != all_.end()) {
        f = it->second;
        all_.erase(it);
      }
    } else if (auto it = group_.find(id); it != group_.end()) {
      f = it->second;
    }
    return f;
  }

 private:
  std::string month_;
  bool wide_;
  std::unordered_map<std::string, MerchMonthFigures> all_;
  std::map<std::string, MerchMonthFigures> group_;
};

// The dealers whose share depends on their month's sales: every tiered one,
// or the run's dealer when it is.
std::vector<int64_t> TieredDealers(int64_t dealerId) {
  std::vector<int64_t> tiered;
  for (const Value& d : DEALERLIST()) {
    const int64_t id = d.Arr()[0].Number().ToInt64();
    if (dealerId > 0 && id != dealerId) continue;
    if (DealerRef dealer = DEALER(id); dealer && dealer->Tiered()) tiered.push_back(id);
  }
  return tiered;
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

  // Every dealer in one read, then the month's figures (with the sales a
  // tiered dealer's share is read from, which the dealer's caption shows).
  if (o.dealerId <= 0) OPERATOR().Wait("Calculating overall revenue report for month " + o.caption);
  DEALERCACHELOADALL();
  MonthFigures figures(o, TieredDealers(o.dealerId));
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
  }
  res.htmlFile = PROGRAMPATH(
      MRCHTMLFILENAME(o.month, o.dealerId > 0 ? std::optional<std::string>(dealerName) : std::nullopt));
  std::error_code ec;
  std::filesystem::remove(res.htmlFile, ec);

  ExplanationFile html(res.htmlFile);
  std::optional<MonthStore> store;
  if (o.save) store.emplace(o, ids);
  const std::string total = std::to_string(ids.size());
  res.rows.reserve(ids.size());
  std::string explained;
  for (size_t from = 0; from < ids.size(); from += kGroup) {
    const std::vector<std::string> group(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + kGroup)));
    Array list;
    for (const auto& id : group) list.push_back(Value(id));
    const auto merchants = MRCMERCHANTS(group);
    figures.Group(group);
    const auto charges = DLRCHARGEMONTHS(group, o.month);
    const auto late = StartedAfter(list, bounds.end);
    explained.clear();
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
      in.figures = figures.Take(id);
      if (auto c = charges.find(id); c != charges.end()) in.charges = c->second;
      g.BuildFrom(o.month, in);
      if (!g.HasActivity()) continue;
      res.rows.push_back({g.id_Dealer(), g.MerchID, g.Merchant.name, g.SalesAmt(), g.Collected, g.ISOCost,
                          g.DlrPayout, g.Profit(), g.ProfitBPS()});
      explained += g.HtmlFilePart();
      if (store) store->Add(std::move(g));
    }
    html.Add(explained);
  }
  if (!html.Finish()) OPERATOR().Message(MsgKind::Exclamation, kTitle, "Cannot write " + res.htmlFile);
  if (store) res.saved = store->Commit(&res.saveError);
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
