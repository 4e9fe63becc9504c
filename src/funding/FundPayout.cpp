#include "funding/FundPayout.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "data/DataCache.h"
#include "data/DataUtils.h"
#include "data/SQLFunc.h"
#include "funding/FundRow.h"
#include "funding/Funding.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/Holidays.h"
#include "shell/MailProc.h"
#include "shell/MainMenu.h"
#include "shell/Selection.h"
#include "shell/Settings.h"

namespace {

const char* const kCRLF = "\r\n";
constexpr size_t kChunk = 500;  // ids per statement

FundTranWriter& TranWriter() {
  static FundTranWriter w;
  return w;
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

void Status(const std::string& text) {
  OPERATOR().Status(text);
}

std::string Amt(const Decimal& d) {
  return d.ToFixed(2);
}

Date DateOf(const ValueMap& row, std::string_view col) {
  const Value v = row.Get(col);
  if (v.IsDate()) return v.DateValue();
  return SQLTODATE(v.Text());
}

// "December 14, 2026".
std::string LongDate(const Date& d) {
  return MONTHNAME(d) + " " + std::to_string(d.Day()) + ", " + std::to_string(d.Year());
}

// The program folder's part of a path, as the operator is shown it.
std::string ShownPath(const std::string& path) {
  if (!CPROGRAMFOLDER.empty() && path.starts_with(CPROGRAMFOLDER))
    return path.substr(CPROGRAMFOLDER.size());
  return path;
}

Value IdArray(const std::vector<int64_t>& ids, size_t from, size_t to) {
  Array a;
  a.reserve(to - from);
  for (size_t i = from; i < to; ++i) a.push_back(Value(ids[i]));
  return Value(std::move(a));
}

std::vector<int64_t> ParseIds(const std::string& text) {
  std::vector<int64_t> ids;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find(',', p);
    if (e == std::string::npos) e = text.size();
    const std::string part = ALLTRIM(text.substr(p, e - p));
    if (!part.empty() && ISALLDIGITS(part)) ids.push_back(std::stoll(part));
    p = e + 1;
  }
  return ids;
}

std::string JoinIds(const std::vector<FundTran>& rows) {
  std::string s;
  for (const FundTran& t : rows) {
    if (!s.empty()) s += ",";
    s += std::to_string(t.id);
  }
  return s;
}

// ---- The server lock ----------------------------------------------------------------

// Held by the connection for a whole run or restart; the server drops it when
// the connection ends, so a workstation that dies never blocks the next run.
// Nested holders in this process share it.
struct LockState {
  int depth = 0;
  unsigned long connection = 0;
};
LockState& Lock() {
  static LockState s;
  return s;
}

class PayoutLock {
 public:
  PayoutLock() {
    LockState& s = Lock();
    if (s.depth > 0 && s.connection == OSERVER->ThreadId()) {
      ++s.depth;
      held_ = true;
      return;
    }
    OSERVER->Error();
    const Value v = SQLGETVALUE("SELECT GET_LOCK(%1, 0)", Value(), FUNDPAYOUTLOCKNAME());
    if (OSERVER->NetErr()) {
      error_ = OSERVER->Error();
      if (error_.empty()) error_ = "No connection to server";
      return;
    }
    held_ = v.IsNumber() && v.Number() == Decimal(1);
    if (held_) s = {1, OSERVER->ThreadId()};
  }
  ~PayoutLock() {
    if (!held_) return;
    LockState& s = Lock();
    if (--s.depth > 0) return;
    if (OSERVER->ThreadId() == s.connection && s.connection != 0)
      SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(), FUNDPAYOUTLOCKNAME());
    s = {};
  }
  PayoutLock(const PayoutLock&) = delete;
  PayoutLock& operator=(const PayoutLock&) = delete;

  bool Held() const { return held_; }
  void Refuse() const {
    if (!error_.empty()) {
      Stop("Funding Payout", "The payout cannot start:" + std::string(kCRLF) + error_);
    } else {
      Stop("Funding Payout", std::string("The payout is being run on another workstation.") +
                                 kCRLF + "Try again when it has finished.");
    }
  }

 private:
  bool held_ = false;
  std::string error_;
};

// ---- Database transactions ---------------------------------------------------------

bool Exec(const std::string& sql, std::string* error = nullptr) {
  if (OSERVER->Execute(sql)) return true;
  if (error) {
    *error = OSERVER->Error();
    if (error->empty()) *error = "No connection to server";
  }
  return false;
}

// Rolls back unless committed, also when an exception leaves the scope.
class DbTransaction {
 public:
  DbTransaction() { open_ = Exec("START TRANSACTION", &error_); }
  ~DbTransaction() {
    if (open_) OSERVER->Execute("ROLLBACK");
  }
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  bool Open() const { return open_; }
  const std::string& Error() const { return error_; }
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return Exec("COMMIT", &error_);
  }
  void Rollback() {
    if (open_) OSERVER->Execute("ROLLBACK");
    open_ = false;
  }

 private:
  bool open_ = false;
  std::string error_;
};

// ---- The run's record ----------------------------------------------------------------

struct RunRecord {
  std::string settNum;
  Date runDate, bankDate;
  std::string codes, eftFile, files;
  char state = 0;
};

std::optional<RunRecord> RunFrom(const MapRef& row) {
  if (!row || row->Empty()) return std::nullopt;
  RunRecord r;
  r.settNum = FUNDROWTEXT(*row, "SettNum");
  r.runDate = DateOf(*row, "RunDate");
  r.bankDate = DateOf(*row, "BankDate");
  r.codes = FUNDROWTEXT(*row, "Codes");
  r.eftFile = FUNDROWTEXT(*row, "EftFile");
  r.files = FUNDROWTEXT(*row, "Files");
  const std::string st = FUNDROWTEXT(*row, "State");
  r.state = st.empty() ? 0 : st[0];
  return r;
}

std::optional<RunRecord> LoadRun(const std::string& settNum) {
  return RunFrom(
      SQLGETHASH("SELECT SettNum, RunDate, BankDate, Codes, EftFile, State, Files FROM FundPayRun "
                 "WHERE SettNum=%1",
                 settNum));
}

// The newest run that was not posted to the end (nor cancelled).
std::optional<RunRecord> UnfinishedRun() {
  return RunFrom(
      SQLGETHASH("SELECT SettNum, RunDate, BankDate, Codes, EftFile, State, Files FROM FundPayRun "
                 "WHERE State IN ('E','W','P') ORDER BY Started DESC, SettNum DESC LIMIT 1"));
}

std::string FilesText(const RunRecord& run) {
  std::string out;
  if (run.state == 'E' && !run.eftFile.empty())
    out += "EFT file number " + run.eftFile + " (may be written in part)" + kCRLF;
  size_t p = 0;
  while (p < run.files.size()) {
    size_t e = run.files.find('\n', p);
    if (e == std::string::npos) e = run.files.size();
    const std::string line = ALLTRIM(run.files.substr(p, e - p));
    if (!line.empty()) out += "  " + line + kCRLF;
    p = e + 1;
  }
  return out;
}

// A run that has not been posted to the end blocks a new one: its bank files
// are out and a new run would pay them again.
bool RefuseUnfinished() {
  const auto run = UnfinishedRun();
  if (!run) return false;
  std::string text = "Payout run " + run->settNum + " has not been posted to the end.";
  const std::string files = FilesText(*run);
  if (!files.empty())
    text += std::string(kCRLF) + "Its bank files are already written:" + kCRLF + files;
  text += std::string(kCRLF) +
          "Use \"Restart Failed Posting\" to finish it; its deposits will not be " + "paid again.";
  Stop("Funding Payout", text);
  return true;
}

// What became of one settlement in the run's record.
struct Fate {
  char state = 0;  // 0: not recorded (no activity)
  std::string reason;
  int item = -1;  // index of its EFT item
  std::string bank, path, entry;
};

bool WriteRunRecord(const std::string& settNum, const Date& runDate, const Date& bankDate,
                    const std::string& fileNum, const std::vector<FundMerchSettle>& list,
                    const std::vector<Fate>& fates, const Date& valueDate, std::string& error) {
  DbTransaction tx;
  if (!tx.Open()) {
    error = tx.Error();
    return false;
  }
  if (!Exec(SQLSUBSTITUTE("INSERT INTO FundPayRun (SettNum, RunDate, BankDate, Codes, EftFile, "
                          "State, Files, UserID, Started) VALUES (%1, %2, %3, '', %4, %5, '', "
                          "%6, %7)",
                          settNum, runDate.Sql(), bankDate.Sql(), fileNum,
                          std::string(fileNum.empty() ? "W" : "E"), CUSER, DTTOSQL(DTNOW())),
            &error))
    return false;
  std::string values;
  int pending = 0;
  auto flush = [&]() {
    if (pending == 0) return true;
    const bool ok = Exec(
        "INSERT INTO FundPayItem (SettNum, MerchID, Seq, CutOff, OpenBal, TotAmt, TotFees, "
        "TotTotal, Deposit, PayType, ValueDate, State, Reason, RowIds) VALUES " +
            values,
        &error);
    values.clear();
    pending = 0;
    return ok;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const Fate& f = fates[i];
    if (f.state == 0) continue;
    const FundMerchSettle& s = list[i];
    if (!values.empty()) values += ",";
    values += SQLSUBSTITUTE("(%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14)",
                            settNum, s.MerchID, Value(int64_t(i + 1)), s.Date.Sql(), s.OpenBal,
                            s.TotAmt, s.TotFees, s.TotTotal, s.Deposit, Value(int64_t(s.PayType)),
                            f.state == 'F' ? Value(valueDate.Sql()) : Value(),
                            std::string(1, f.state), UTF8LEFT(f.reason, 255), JoinIds(s.TranList));
    if (++pending >= 200 && !flush()) return false;
  }
  if (!flush()) return false;
  if (!tx.Commit()) {
    error = tx.Error();
    return false;
  }
  return true;
}

// The outcome of the bank files, merchant by merchant, and the list of files.
bool WriteRunOutcome(const std::string& settNum, const std::vector<FundMerchSettle>& list,
                     const std::vector<Fate>& fates, const std::string& files, std::string& error) {
  DbTransaction tx;
  if (!tx.Open()) {
    error = tx.Error();
    return false;
  }
  // One statement per distinct outcome: most merchants share bank and file.
  std::map<std::tuple<char, std::string, std::string, std::string, std::string>,
           std::vector<std::string>>
      groups;
  for (size_t i = 0; i < list.size(); ++i) {
    const Fate& f = fates[i];
    if (f.item < 0) continue;
    groups[{f.state, f.bank, f.path, f.entry, f.reason}].push_back(list[i].MerchID);
  }
  for (const auto& [key, merchants] : groups) {
    const auto& [state, bank, path, entry, reason] = key;
    for (size_t from = 0; from < merchants.size(); from += kChunk) {
      Array ids;
      for (size_t j = from; j < std::min(merchants.size(), from + kChunk); ++j)
        ids.push_back(Value(merchants[j]));
      if (!Exec(SQLSUBSTITUTE("UPDATE FundPayItem SET State=%1, Bank=%2, BankFile=%3, Entry=%4, "
                              "Reason=%5 WHERE SettNum=%6 AND State='F' AND MerchID IN %7",
                              std::string(1, state), bank, UTF8LEFT(path, 255), entry,
                              UTF8LEFT(reason, 255), settNum, Value(std::move(ids))),
                &error))
        return false;
    }
  }
  if (!Exec(
          SQLSUBSTITUTE("UPDATE FundPayRun SET State='W', Files=%1 WHERE SettNum=%2 AND State='E'",
                        files, settNum),
          &error))
    return false;
  if (!tx.Commit()) {
    error = tx.Error();
    return false;
  }
  return true;
}

// The operator did not post: the run's files must not be uploaded.
void CancelRun(const std::string& settNum) {
  DbTransaction tx;
  if (!tx.Open()) return;
  Exec(
      SQLSUBSTITUTE("UPDATE FundPayItem SET State='X' WHERE SettNum=%1 AND State IN "
                    "('F','W','L','N')",
                    settNum));
  Exec(SQLSUBSTITUTE("UPDATE FundPayRun SET State='C', Finished=%2 WHERE SettNum=%1", settNum,
                     DTTOSQL(DTNOW())));
  tx.Commit();
}

std::string FileListOf(const EftDispatchResult& d) {
  std::string files;
  for (const EftFileOut& f : d.files) {
    if (!f.file.written || f.file.path.empty()) continue;
    files += EFTBANKNAME(f.bank) + ": " + ShownPath(f.file.path) + "\n";
  }
  return files;
}

// ---- EFT items of the run -------------------------------------------------------------

struct EftState {
  std::vector<EftItem> items;
  std::string description;
  Date bankDate;
};
EftState& Eft() {
  static EftState s;
  return s;
}

// ---- Printing ------------------------------------------------------------------------

// Right edges of the six number columns of the summary.
constexpr double kNumCols[6] = {104, 123, 142, 161, 180, 198};
constexpr double kPageEnd = 260;
constexpr double kLine = 4.5;

void PrintNumbers(Printer& p, double row, const Decimal (&v)[6], const bool (&blankZero)[6],
                  const std::string& font) {
  for (int c = 0; c < 6; ++c) {
    if (blankZero[c] && v[c].IsZero()) continue;
    p.Text(row, kNumCols[c], Amt(v[c]), font, PrintAlign::Right);
  }
}

}  // namespace

// ---- FundTran -------------------------------------------------------------------------

FundTran FundTran::New(const ValueMap& row) {
  FundTran t;
  for (const auto& [name, value] : row) t.Fields.emplace_back(UpperAscii(ALLTRIM(name)), value);
  t.id = FUNDROWNUMBER(row, "id").ToInt64();
  t.DateTime = SQLTODT(FUNDROWTEXT(row, "DateTime"));
  t.TranType = FUNDROWTEXT(row, "TranType");
  t.RefNum = FUNDROWTEXT(row, "RefNum");
  t.Amount = FUNDROWNUMBER(row, "Amount");
  t.Fees = FUNDROWNUMBER(row, "Fees");
  t.Total = FUNDROWNUMBER(row, "Total");
  return t;
}

Value FundTran::Get(const std::string& name) const {
  const std::string wanted = UpperAscii(ALLTRIM(name));
  for (const auto& [field, value] : Fields) {
    if (field == wanted) return value;
  }
  Array list;
  for (const auto& [field, value] : Fields) list.push_back(Value(Array{Value(field), value}));
  OPERATOR().Message(MsgKind::Info, PROGRAMTITLE,
                     "Field not found: " + name + kCRLF + ARRTOSTR(list));
  return Value();
}

// ---- FundMerchSettle ------------------------------------------------------------------

std::shared_ptr<MerchantCls> FundMerchSettle::Merch() const {
  return MerchID.empty() ? nullptr : MERCHANT(MerchID);
}

Decimal FUNDDEPOSITOF(const Decimal& openBal, const Decimal& totTotal, bool hasReserve,
                      const Decimal& reserve) {
  const Decimal b = openBal + totTotal;  // the balance before any deposit
  if (!hasReserve) return b;
  if (totTotal < Decimal(0)) {
    // A negative period is drawn from the merchant's bank; a positive opening
    // balance (the reserve) stays held.
    return openBal < Decimal(0) ? totTotal + openBal : totTotal;
  }
  if (b > reserve) return b - reserve;
  return std::min(b, Decimal(0));
}

void FundMerchSettle::AddToDaily(const FundTran& row) {
  const ::Date d = ::Date::FromText8(row.DateTime);
  const std::string day = d.Display();
  auto it =
      std::find_if(Daily.begin(), Daily.end(), [&](const FundDaily& x) { return x.day == day; });
  if (it == Daily.end()) {
    Daily.push_back({day, {}, {}, {}, {}});
    it = Daily.end() - 1;
  }
  const std::string& t = row.TranType;
  if (t == "SALE" || t == "PURC") {
    TotSales += row.Amount;
    it->sales += row.Amount;
    it->fees += row.Fees;
  } else if (t == "RETN" || t == "RETU") {
    TotRefunds += row.Amount;
    it->refunds += row.Amount;
    it->fees += row.Fees;
  } else if (t == "XFER") {
    TotTransfers += row.Amount;
    it->transfers += row.Amount;
    it->fees += row.Fees;
  } else {
    TotAdjust += row.Amount;
    Others.push_back({day, t, row.Amount, row.Fees, row.RefNum});
  }
}

namespace {

// The columns a settlement reads of its rows.
const char* const kRowColumns =
    "id, DateTime, PostDate, FileName, TranType, CardType, RefNum, Amount, Fees, Total";

// Rows read in parts, back in DateTime order.
void SortRows(Array& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Value& a, const Value& b) {
    const std::string da = SQLTODT(FUNDROWTEXT(a.Map(), "DateTime"));
    const std::string db = SQLTODT(FUNDROWTEXT(b.Map(), "DateTime"));
    if (da != db) return da < db;
    return FUNDROWNUMBER(a.Map(), "id") < FUNDROWNUMBER(b.Map(), "id");
  });
}

// Sums and daily table from the rows taken, in order.
void TakeRows(FundMerchSettle& s, const Array& rows) {
  s.TranList.clear();
  s.Daily.clear();
  s.Others.clear();
  s.NumTran = 0;
  s.TotAmt = s.TotFees = s.TotTotal = Decimal(0);
  s.TotSales = s.TotRefunds = s.TotTransfers = s.TotAdjust = Decimal(0);
  s.TranList.reserve(rows.size());
  for (const Value& v : rows) {
    if (!v.IsMap()) continue;
    FundTran t = FundTran::New(v.Map());
    ++s.NumTran;
    s.TotAmt += t.Amount;
    s.TotFees += t.Fees;
    s.TotTotal += t.Total;
    s.AddToDaily(t);
    s.TranList.push_back(std::move(t));
  }
}

// The Balance column of each row taken: the running balance from the last
// settlement. Provisional until posted; kept even when the run is not.
void RewriteBalances(const FundMerchSettle& s) {
  Decimal running = s.OpenBal;
  for (size_t from = 0; from < s.TranList.size(); from += kChunk) {
    const size_t to = std::min(s.TranList.size(), from + kChunk);
    std::string sql = "UPDATE funding SET Balance = CASE id";
    Array ids;
    for (size_t i = from; i < to; ++i) {
      running += s.TranList[i].Total;
      sql += " WHEN " + SQLWRAP(Value(s.TranList[i].id)) + " THEN " + SQLWRAP(Value(running));
      ids.push_back(Value(s.TranList[i].id));
    }
    sql += " ELSE Balance END WHERE id IN " + SQLWRAP(Value(std::move(ids)));
    OSERVER->Execute(sql);
  }
}

// The merchant's last settlement: {DateTime, Balance}. The last one posted,
// whatever its cut-off date (a changed delay can give a later settlement an
// earlier date).
std::pair<std::string, Decimal> LastSettlement(const std::string& merchId) {
  const MapRef last = SQLGETHASH(
      "SELECT DateTime, Balance FROM funding WHERE MerchID=%1 AND TranType='SETT' "
      "ORDER BY id DESC LIMIT 1",
      merchId);
  if (!last || last->Empty()) return {"", Decimal(0)};
  return {FUNDROWTEXT(*last, "DateTime"), FUNDROWNUMBER(*last, "Balance")};
}

}  // namespace

FundMerchSettle FundMerchSettle::New(const std::string& merchId, const std::string& settNum,
                                     const ::Date& runDateIn) {
  FundMerchSettle s;
  s.MerchID = ALLTRIM(merchId);
  s.SettNum = settNum;
  const ::Date runDate = runDateIn.IsEmpty() ? Today() : runDateIn;
  s.Date = runDate.AddDays(-1);
  s.DepDate = runDate;
  if (s.MerchID.empty()) return s;

  const FundingProfile profile = FundingProfile::New(s.MerchID);
  s.GarLinID = ALLTRIM(MERCHGARLINID(s.MerchID));
  s.PayType = MERCHPAYTYPE(s.MerchID);
  const auto [lastDt, lastBal] = LastSettlement(s.MerchID);
  s.DTLastDep = lastDt;
  s.OpenBal = lastBal;
  s.Date = runDate.AddDays(-int(profile.DelayDays.ToInt64()));

  const Array rows = SQLGETHASHLIST(
      std::string("SELECT ") + kRowColumns +
          " FROM funding WHERE MerchID=%1 AND (SettNum='' OR SettNum IS NULL) "
          "AND IFNULL(FileName,'')<>'PENDING' AND TranType<>'SETT' AND PostDate < %2 "
          "ORDER BY DateTime, id",
      s.MerchID, DTTOSQL(s.Date.AddDays(1).Text8()));
  if (rows.size() > 100)
    Status("Processing " + s.MerchID + " " + std::to_string(rows.size()) + " of " +
           std::to_string(rows.size()) + " transactions");
  TakeRows(s, rows);
  RewriteBalances(s);
  if (!s.TranList.empty()) FUNDBALANCEFORGET();

  Status("Calculating Deposit for " + s.MerchID);
  const bool hasReserve = profile.ResMin > Decimal(0) || profile.ResPercent > Decimal(0);
  if (hasReserve) {
    Decimal r;
    if (profile.ResPercent > Decimal(0)) {
      const Value sales = SQLGETVALUE(
          "SELECT SUM(Amount) FROM funding WHERE MerchID=%1 AND TranType='SALE' "
          "AND PostDate >= %2 AND PostDate < %3",
          Value(), s.MerchID, DTTOSQL(runDate.AddDays(-int(profile.ResDays.ToInt64())).Text8()),
          DTTOSQL(runDate.Text8()));
      const Decimal sum = sales.IsNumber() ? sales.Number() : Decimal::FromText(sales.Text());
      r = (sum * profile.ResPercent / Decimal(100)).Round(2);
    }
    r = std::max(r, profile.ResMin.Round(2));
    if (profile.ResMax > Decimal(0)) r = std::min(r, profile.ResMax.Round(2));
    s.Reserve = r;
  }
  s.Deposit = FUNDDEPOSITOF(s.OpenBal, s.TotTotal, hasReserve, s.Reserve).Round(2);
  return s;
}

bool FundMerchSettle::Load(const ValueMap& item) {
  MerchID = FUNDROWTEXT(item, "MerchID");
  SettNum = FUNDROWTEXT(item, "SettNum");
  Recorded = true;
  Date = DateOf(item, "CutOff");
  OpenBal = FUNDROWNUMBER(item, "OpenBal");
  Deposit = FUNDROWNUMBER(item, "Deposit");
  PayType = int(FUNDROWNUMBER(item, "PayType").ToInt64());
  GarLinID = ALLTRIM(MERCHGARLINID(MerchID));
  const std::vector<int64_t> ids = ParseIds(FUNDROWTEXT(item, "RowIds"));
  Array rows;
  for (size_t from = 0; from < ids.size(); from += kChunk) {
    const Array part =
        SQLGETHASHLIST(std::string("SELECT ") + kRowColumns +
                           " FROM funding WHERE MerchID=%1 AND id IN %2 ORDER BY DateTime, id",
                       MerchID, IdArray(ids, from, std::min(ids.size(), from + kChunk)));
    rows.insert(rows.end(), part.begin(), part.end());
  }
  SortRows(rows);
  TakeRows(*this, rows);
  return !MerchID.empty() && TranList.size() == ids.size();
}

std::string FundMerchSettle::HtmlReport() const {
  const std::string dep = DepDate.Display();
  std::string h = "<H2>Funding Report " + dep + "<BR>" + HTMLESCAPE(MerchID) + " " +
                  HTMLESCAPE(MERCHNAME(MerchID)) + "<BR>Settlement Number: " + HTMLESCAPE(SettNum) +
                  "<BR>" +
                  (Deposit > Decimal(0) ? "Bank Deposit Date: " : "Bank Withdrawl Date: ") + dep +
                  "</H2><BR>\r\n";
  auto row = [](const std::string& label, const std::string& amount,
                const std::string& extra = "") {
    std::string r = "<tr><td>" + label + "</td><td style=\"text-align:right\">" + amount + "</td>";
    if (!extra.empty()) r += "<td>" + extra + "</td>";
    return r + "</tr>\r\n";
  };
  h += "<table class=\"account-activity\">\r\n<tr><td colspan=\"4\">Account Summary</td></tr>\r\n";
  h += row("Opening Balance", Amt(OpenBal));
  h += row("Net Sales and Adjustments", Amt(TotAmt));
  h += row("Fees Withheld", Amt(-TotFees));
  h += row("Amount Credited", Amt(TotTotal));
  h += row(Deposit >= Decimal(0) ? "Bank Deposit" : "Bank Withdrawl", "(" + Amt(Deposit) + ")");
  h += row("New Balance", Amt(CloseBal()), CloseBal() > Decimal(0) ? "Reserve" : "");
  h += "</table>\r\n";

  auto cell = [](const Decimal& d) { return Value(d.IsZero() ? std::string() : Amt(d)); };
  if (!Daily.empty()) {
    Array rows;
    for (const FundDaily& d : Daily) {
      rows.push_back(Value(Array{Value(d.day), cell(d.sales), cell(d.refunds), cell(d.transfers),
                                 cell(d.sales + d.refunds + d.transfers), cell(d.fees)}));
    }
    rows.push_back(Value(Array{Value("Total"), cell(TotSales), cell(TotRefunds), cell(TotTransfers),
                               cell(TotSales + TotRefunds + TotTransfers), cell(TotFees)}));
    h += "<BR><H3>Daily Sales</H3>\r\n" +
         HTMLARRTOTABLE(Value(Array{Value("Date"), Value("Sales"), Value("Refunds"),
                                    Value("Transfers"), Value("Total"), Value("Withheld")}),
                        Value(std::move(rows)), "tran-detail") +
         "\r\n";
  }
  if (!Others.empty()) {
    Array rows;
    for (const FundOther& o : Others) {
      rows.push_back(Value(
          Array{Value(o.day), Value(o.type), cell(o.amount), cell(o.fees), Value(o.reference)}));
    }
    h += "<H3>Adjustments</H3>\r\n" +
         HTMLARRTOTABLE(Value(Array{Value("Date"), Value("Type"), Value("Amount"),
                                    Value("Withheld"), Value("Description")}),
                        Value(std::move(rows)), "tran-detail") +
         "\r\n";
  }
  return h;
}

std::string FPGETSTYLESHEET() {
  return "<style>\r\n"
         ".funding-report { display: flex; flex-direction: column; align-items: center; }\r\n"
         ".account-activity { width: fit-content; box-shadow: 5px 5px 5px #888888; "
         "border: 1px solid #004158; border-collapse: collapse; font-family: sans-serif; "
         "font-size: 14px; }\r\n"
         ".account-activity td { vertical-align: middle; background-color: white; "
         "text-align: left; padding: 8px; color: black; }\r\n"
         ".account-activity tr:first-child td { background-color: #004158; text-align: center; "
         "font-weight: bold; color: white; }\r\n"
         ".tran-detail { width: fit-content; box-shadow: 3px 3px 3px #888888; "
         "border: 1px solid #004158; border-collapse: collapse; margin: 20px 0 0 0; "
         "font-family: sans-serif; font-size: 12px; }\r\n"
         ".tran-detail th, .tran-detail td { padding: 6px 12px; text-align: left; border: none; "
         "}\r\n"
         ".tran-detail th { background-color: #004158; color: white; text-align: center; "
         "text-transform: uppercase; }\r\n"
         ".tran-detail tbody tr:nth-child(even) { background-color: #f8f8f8; }\r\n"
         ".tran-detail tbody tr:last-of-type { border-bottom: 1px solid #004158; }\r\n"
         ".tran-detail tbody tr:hover { background-color: #d1d1d1; cursor: pointer; }\r\n"
         "</style>";
}

// ---- EFT items --------------------------------------------------------------------------

::Date FPADDTOEFTSTART(const std::string& settNum, const ::Date& runDate, const ::Date& bankDate) {
  EftState& e = Eft();
  e.items.clear();
  e.description = settNum;
  // The day the items' money moves; the merchant is told this date, also
  // when the run date lies back (weekly and back-dated runs).
  e.bankDate = bankDate.IsEmpty() ? FPADDTOEFTDATE() : bankDate;
  return e.bankDate;
}

bool FPADDTOEFT(const std::string& merchId, const Decimal& amount, int payType) {
  const std::string id = ALLTRIM(merchId);
  const MerchBankAcct a = MERCHFUNDINGACCT(id);
  if (ALLTRIM(a.transit).empty() || ALLTRIM(a.institution).empty() || ALLTRIM(a.account).empty())
    return false;
  EftItem item;
  item.reference = id;
  item.amount = amount.Abs().Round(2);
  item.isCredit = amount > Decimal(0);
  item.valueDate = FPADDTOEFTDATE();
  item.name = MERCHNAME(id);
  item.account = EftAccount{ALLTRIM(a.transit), ALLTRIM(a.institution), ALLTRIM(a.account)};
  item.payType = payType == 0 ? MERCHPAYTYPE(id) : payType;
  Eft().items.push_back(std::move(item));
  return true;
}

const std::vector<EftItem>& FPEFTITEMS() {
  return Eft().items;
}

::Date FPADDTOEFTDATE() {
  return ADDONEBUSDAY(Today());
}

FundEftWritten FPADDTOEFTWRITE(const std::string& fileNum) {
  FundEftWritten w;
  w.items = Eft().items;
  const ::Date valueDate = FPADDTOEFTDATE();
  w.credits.valueDate = w.debits.valueDate = valueDate;
  if (w.items.empty()) return w;
  w.fileNum = fileNum.empty() ? NEXTUNIQUE("EFT File Number", 4) : fileNum;
  w.credits.fileNum = w.debits.fileNum = w.fileNum;
  w.credits.name = "EFT_CR_" + w.fileNum;
  w.debits.name = "EFT_DB_" + w.fileNum;
  if (w.fileNum.empty()) {
    w.dispatch.items.resize(w.items.size());
    w.dispatch.errors.push_back("No EFT file number could be drawn");
    for (auto& o : w.dispatch.items) o.reason = "No EFT file number could be drawn";
    return w;
  }
  w.dispatch = BILLMAKEEFTFILE(w.fileNum, Value(Eft().description), w.items);
  for (size_t i = 0; i < w.items.size() && i < w.dispatch.items.size(); ++i) {
    if (w.dispatch.items[i].fate != EftFate::Written) continue;
    const Decimal amount = w.items[i].amount.Round(2);
    if (w.items[i].isCredit) {
      ++w.credits.count;
      w.credits.total = w.credits.total + amount;
    } else {
      ++w.debits.count;
      w.debits.total = w.debits.total + amount;
    }
  }
  return w;
}

// ---- Printing ------------------------------------------------------------------------------

void FUNDPRINTSETUP(Printer& p) {
  p.SetUnits(PrintUnits::Millimetres);
  p.SetPaper(PaperSize::Letter);
  p.SetOrientation(PageOrientation::Portrait);
  p.SetPaperSource(PaperSource::First);
  p.SetQuality(PrintQuality::Draft);
  p.SetMonochrome(true);
  p.DefineFont("TitleFont", "Arial", 14, FontStyle::Bold);
  p.DefineFont("RegFont", "Arial", 9);
  p.DefineFont("SmallFont", "Arial Narrow", 8);
  p.DefineFont("BoldFont", "Arial", 10, FontStyle::Bold);
  p.DefineFont("ItalFont", "Arial", 9, FontStyle::Italic);
  p.DefineFont("MonoFont", "Lucida Console", 9);
  p.DefineFont("MonoSmall", "QuickType Mono", 7);
  p.DefineFont("MonoSmBold", "QuickType Mono", 7, FontStyle::Bold);
}

std::string FUNDPAYSUMMARY(std::vector<FundMerchSettle>& list, const ::Date& runDate, bool writeEft,
                           const std::string& settNum) {
  std::unique_ptr<Printer> printer = NEWPRINTER();
  if (printer && printer->SelectPrinter("DEFAULT")) {
    printer->SetPreview(true);
    FUNDPRINTSETUP(*printer);
    if (!printer->StartDoc("Funding Payout Summary " + settNum)) printer.reset();
  } else {
    printer.reset();
  }
  if (!printer) {
    Stop("Start Print Job", "Print system error");
    return "0000";
  }
  Printer& p = *printer;
  HolidayScope holidays;
  const ::Date bankDate =
      writeEft ? FPADDTOEFTSTART(settNum, runDate,
                                 Eft().description == settNum ? Eft().bankDate : ::Date())
               : FPADDTOEFTDATE();
  const std::string settLine = "Settlement Num: " + settNum + " - " + LongDate(runDate);

  std::string html = "<HTML><H3>" + settLine + "</H3><BR>";
  p.Text(10, 108, "FUNDING PAYOUT SUMMARY", "TitleFont", PrintAlign::Center);
  p.Text(17, 108, settLine, "ItalFont", PrintAlign::Center);
  const char* const heads[2][6] = {
      {"Opening", "Gross", "Fees", "Net", "Bank", ""},
      {"Balance", "+ Sales", "- Withheld", "Sales", "Dep/Wdrl", "Reserve"}};
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < 6; ++c)
      if (*heads[l][c]) p.Text(24 + l * 4, kNumCols[c], heads[l][c], "BoldFont", PrintAlign::Right);
  }
  p.Line(33, 8, 33, 208);
  double row = 35;
  auto nextLine = [&](double step = kLine) {
    row += step;
    if (row > kPageEnd) {
      p.EndPage();
      p.StartPage();
      row = 15;
    }
  };

  Decimal totals[6];
  int deposits = 0;
  std::vector<Fate> fates(list.size());
  std::vector<size_t> ledgerOnly, garlin;
  std::vector<std::string> refusedLines;
  for (size_t i = 0; i < list.size(); ++i) {
    FundMerchSettle& s = list[i];
    if (s.NoActivity()) continue;
    const Decimal v[6] = {s.OpenBal, s.TotAmt, -s.TotFees, s.TotTotal, s.Deposit, s.CloseBal()};
    const bool blank[6] = {false, false, true, false, true, true};
    p.Text(row, 8, s.MerchID, "RegFont");
    p.Text(row, 26, UTF8LEFT(MERCHNAME(s.MerchID), 30), "RegFont");
    PrintNumbers(p, row, v, blank, "RegFont");
    for (int c = 0; c < 6; ++c) totals[c] += v[c];
    if (!s.Deposit.IsZero()) ++deposits;
    if (writeEft) {
      Fate& f = fates[i];
      if (s.Deposit.IsZero()) {
        f.state = 'N';
      } else if (s.PayType == EFTPAYTYPE_EFT || s.PayType == EFTPAYTYPE_ACH) {
        if (FPADDTOEFT(s.MerchID, s.Deposit, s.PayType)) {
          f.state = 'F';
          f.item = int(FPEFTITEMS().size()) - 1;
          p.Text(row, 200, "EFT", "SmallFont");
        } else {
          f.state = 'R';
          f.reason = "Incomplete banking info";
          Stop("Funding Payout", "Incomplete banking info for " + s.MerchID);
        }
      } else if (s.PayType == 7) {
        f.state = 'L';
        ledgerOnly.push_back(i);
        p.Text(row, 200, "Ledger", "SmallFont");
      } else {
        f.state = 'R';
        f.reason = "Invalid PayType " + std::to_string(s.PayType);
        Stop("Funding Payout", "Invalid PayType for  " + s.MerchID);
      }
      if (!s.Deposit.IsZero() && !s.GarLinID.empty()) garlin.push_back(i);
    }
    html += "<HR>" + s.HtmlReport() + "<BR>";
    nextLine();
  }
  html += "</HTML>";
  const std::string repPath = PROGRAMPATH("FundingRep_" + settNum + ".html");
  if (!MEMOWRIT(repPath, html))
    Stop("Funding Payout",
         "The funding report could not be written:" + std::string(kCRLF) + ShownPath(repPath));

  nextLine(2);
  p.Line(row - 1, 8, row - 1, 208);
  p.Text(row, 8,
         std::to_string(list.size()) + " merchants, " + std::to_string(deposits) +
             " EFT entries, Overall Totals",
         "BoldFont");
  const bool noBlank[6] = {false, false, false, false, false, false};
  nextLine();
  PrintNumbers(p, row, totals, noBlank, "BoldFont");

  std::string fileNum;
  if (writeEft) {
    std::string error;
    const bool anyItems = !FPEFTITEMS().empty();
    if (anyItems) {
      fileNum = NEXTUNIQUE("EFT File Number", 4);
      if (fileNum.empty()) error = "No EFT file number could be drawn: " + OSERVER->Error();
    }
    // The record goes to the server before any bank file exists, so a run
    // that stops from here on can be finished without paying anyone twice.
    if (error.empty() && !WriteRunRecord(settNum, runDate, bankDate, fileNum, list, fates,
                                         FPADDTOEFTDATE(), error)) {
      error = "The payout record could not be written:" + std::string(kCRLF) + error;
    }
    if (!error.empty()) {
      Stop("Funding Payout", error + kCRLF + kCRLF + "No bank file was written.");
      p.EndDoc();
      return "0000";
    }
    FundEftWritten written;
    if (anyItems) {
      written = FPADDTOEFTWRITE(fileNum);
      for (size_t i = 0; i < list.size(); ++i) {
        Fate& f = fates[i];
        if (f.item < 0) continue;
        const EftItemOutcome& o = written.dispatch.items[size_t(f.item)];
        if (o.fate == EftFate::Rejected) {
          f.state = 'R';
          f.reason = o.reason;
          refusedLines.push_back(list[i].MerchID + ": " + o.reason);
        } else {
          f.state = 'W';
          f.bank = o.bank;
          f.path = ShownPath(o.path);
          f.entry = o.entry == list[i].MerchID ? "" : o.entry;
          if (o.fate == EftFate::Netted) f.reason = "Netted in a consolidated account";
        }
      }
    }
    if (!WriteRunOutcome(settNum, list, fates, FileListOf(written.dispatch), error)) {
      Stop("Funding Payout",
           "The bank files are written but the payout record could not be updated:" +
               std::string(kCRLF) + error + kCRLF + kCRLF +
               "Use \"Restart Failed Posting\" to finish this run.");
      p.EndDoc();
      return "0000";
    }
    if (!refusedLines.empty()) {
      std::string text = "These merchants are in no bank file and will not be posted:";
      for (size_t k = 0; k < refusedLines.size() && k < 30; ++k) text += kCRLF + refusedLines[k];
      if (refusedLines.size() > 30)
        text +=
            std::string(kCRLF) + "... and " + std::to_string(refusedLines.size() - 30) + " more";
      Stop("Funding Payout", text);
    }
    for (const std::string& e : written.dispatch.errors)
      ACTIVITYLOGPOST("EFT file error: " + e, "ERROR");

    nextLine(2 * kLine);
    const FundEftSummary& cr = written.credits;
    const FundEftSummary& db = written.debits;
    if (cr.count > 0) {
      p.Text(row, 8, "EFT Push File : " + cr.name, "RegFont");
      p.Text(row, 70, "Date:" + cr.valueDate.Display(), "RegFont");
      p.Text(row, 123, std::to_string(cr.count) + " deposits", "RegFont", PrintAlign::Right);
      p.Text(row, 161, Amt(cr.total) + " DB", "RegFont", PrintAlign::Right);
      nextLine();
    }
    if (db.count > 0) {
      p.Text(row, 8, "EFT Pull File : " + db.name, "RegFont");
      p.Text(row, 70, "Date:" + db.valueDate.Display(), "RegFont");
      p.Text(row, 123, std::to_string(db.count) + " withdrawls", "RegFont", PrintAlign::Right);
      p.Text(row, 161, Amt(db.total.Abs()) + " CR", "RegFont", PrintAlign::Right);
      nextLine();
    }
    for (const EftFileOut& f : written.dispatch.files) {
      if (!f.file.written) continue;
      p.Text(row, 12, EFTBANKNAME(f.bank) + ": " + ShownPath(f.file.path), "SmallFont");
      nextLine();
    }
    for (size_t i : ledgerOnly) {
      p.Text(row, 8, MERCHNAME(list[i].MerchID) + " Ledger", "RegFont");
      p.Text(row, kNumCols[4], Amt(-list[i].Deposit), "RegFont", PrintAlign::Right);
      nextLine();
    }
  }

  if (!garlin.empty()) {
    p.EndPage();
    p.StartPage();
    p.Text(10, 108, "Garrowline Funding DEPOSIT SUMMARY", "TitleFont", PrintAlign::Center);
    p.Text(17, 108, settLine, "ItalFont", PrintAlign::Center);
    row = 27;
    Decimal sum;
    for (size_t i : garlin) {
      const FundMerchSettle& s = list[i];
      p.Text(row, 8, s.MerchID, "RegFont");
      p.Text(row, 28, s.GarLinID, "RegFont");
      p.Text(row, 48, UTF8LEFT(MERCHNAME(s.MerchID), 34), "RegFont");
      p.Text(row, 150, STRC(s.Deposit), "RegFont", PrintAlign::Right);
      p.Text(row, 156, s.PayType == EFTPAYTYPE_EFT ? "Bank on File" : "Ledger Only", "RegFont");
      sum += s.Deposit;
      nextLine();
    }
    nextLine();
    p.Text(row, 8, "Total Garrowline", "BoldFont");
    p.Text(row, 150, STRC(sum), "BoldFont", PrintAlign::Right);
  }
  if (!p.EndDoc())
    Stop("Funding Payout",
         "The payout summary could not be printed:" + std::string(kCRLF) + p.ErrorText());
  return fileNum;
}

// ---- Posting ---------------------------------------------------------------------------------

namespace {

enum class PostOutcome { Posted, Already, Refused, Failed };

std::string DepositMailBody(const std::string& report) {
  const std::string site = ALLTRIM(XTOC(SETTLOAD("Website URL", Value(""))));
  const std::string link =
      site.empty() ? std::string("Vellichor")
                   : "<a href=\"" + HTMLESCAPE(site) + "\" target=\"_blank\">Vellichor</a>";
  return "<HTML><HEAD><BODY>" + report +
         "<br>More detail regarding this bank deposit is avalable in " + link + "." +
         FPGETSTYLESHEET() + "</BODY></HTML>";
}

// One merchant's posting: settlement row, settlement transaction, ledger
// marks, its record and its deposit mail, in one database transaction.
PostOutcome PostOne(FundMerchSettle& s, const std::string& settNum, std::string& error,
                    std::string& lateMail) {
  DbTransaction tx;
  if (!tx.Open()) {
    error = tx.Error();
    return PostOutcome::Failed;
  }
  OSERVER->Error();
  const MapRef item = SQLGETHASH(
      "SELECT id, State, Deposit, CutOff, RowIds, IS_USED_LOCK(%3) = CONNECTION_ID() AS Held "
      "FROM FundPayItem WHERE SettNum=%1 AND MerchID=%2 FOR UPDATE",
      settNum, s.MerchID, FUNDPAYOUTLOCKNAME());
  if (OSERVER->NetErr()) {
    error = OSERVER->Error();
    return PostOutcome::Failed;
  }
  if (!item || item->Empty()) return PostOutcome::Refused;
  if (FUNDROWNUMBER(*item, "Held") != Decimal(1)) {
    error = "The payout lock on the server was lost";
    return PostOutcome::Failed;
  }
  const std::string state = FUNDROWTEXT(*item, "State");
  if (state == "P") return PostOutcome::Already;
  if (state != "W" && state != "L" && state != "N") return PostOutcome::Refused;
  const int64_t itemId = FUNDROWNUMBER(*item, "id").ToInt64();
  // The record says what the bank file pays; that is what is posted.
  const Decimal deposit = FUNDROWNUMBER(*item, "Deposit");
  s.Deposit = deposit;
  s.Date = DateOf(*item, "CutOff");

  // The rows the deposit was computed from, still unsettled, locked and read
  // again: the settlement records them as they are now.
  const std::vector<int64_t> ids = ParseIds(FUNDROWTEXT(*item, "RowIds"));
  Array rows;
  for (size_t from = 0; from < ids.size(); from += kChunk) {
    const Array part = SQLGETHASHLIST(
        std::string("SELECT ") + kRowColumns +
            " FROM funding WHERE id IN %1 AND MerchID=%2 AND (SettNum='' OR SettNum IS NULL) "
            "FOR UPDATE",
        IdArray(ids, from, std::min(ids.size(), from + kChunk)), s.MerchID);
    if (OSERVER->NetErr()) {
      error = OSERVER->Error();
      return PostOutcome::Failed;
    }
    rows.insert(rows.end(), part.begin(), part.end());
  }
  SortRows(rows);
  TakeRows(s, rows);
  std::vector<int64_t> taken;
  taken.reserve(s.TranList.size());
  for (const FundTran& t : s.TranList) taken.push_back(t.id);
  s.OpenBal = LastSettlement(s.MerchID).second;
  s.SettNum = settNum;
  const Decimal closeBal = s.CloseBal();
  const std::string report = s.HtmlReport();
  const std::string dateTime = s.Date.Text8() + "000001";
  const std::string now = DTNOW();

  TFundLoad ref;
  ref.MakeFundRef();
  if (!Exec(SQLSUBSTITUTE(
                "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TermID, TranType, "
                "CardType, CardNum, RefNum, AuthNum, SettNum, Amount, Fees, Total, Balance, "
                "Source, SourceFee, SourceHST, SourceMID, SourceTID, Cargo, FundRef) VALUES "
                "(%1, %2, '', %3, '', 'SETT', '', '', '', '', %4, %5, 0, %5, %6, '', 0, 0, '', "
                "'', %7, %8)",
                DTTOSQL(dateTime), DTTOSQL(now), s.MerchID, settNum, deposit, closeBal, report,
                ref.FundRef),
            &error)) {
    error = "Settlement Record Append Error" + std::string(kCRLF) + error;
    return PostOutcome::Failed;
  }
  s.idSett = SQLLASTAUTOINC().ToInt64();

  auto tran = NewMap();
  tran->Set("MerchID", Value(s.MerchID));
  tran->Set("DateTime", Value(dateTime));
  tran->Set("PostDate", Value(now));
  tran->Set("Oper", Value("001"));
  tran->Set("TranType", Value("SETT"));
  tran->Set("CardType", Value("FUND"));
  tran->Set("CardNum", Value(""));
  tran->Set("RefNum", Value(settNum));
  tran->Set("Amount", Value(s.TotAmt));
  tran->Set("Approved", Value(true));
  tran->Set("ResponseStr", Value("Settled $" + Amt(s.TotAmt)));
  tran->Set("AuthNumber", Value(""));
  tran->Set("PinPadID", Value(""));
  tran->Set("Voided", Value(false));
  tran->Set("UserFee", Value(s.TotFees));
  tran->Set("HaulageFee", Value(Decimal(0)));
  tran->Set("ISOFee", Value(Decimal(0)));
  tran->Set("Cargo", Value(report));
  tran->Set("LoadKey", Value("SETT" + settNum + s.MerchID));
  const std::string code = TranWriter() ? TranWriter()(*tran) : std::string("E");
  if (code != "A" && code != "D") {
    error = OSERVER->Error();
    error = "Settlement transaction not written" + (error.empty() ? "" : kCRLF + error);
    return PostOutcome::Failed;
  }

  size_t marked = 0;
  for (size_t from = 0; from < taken.size(); from += kChunk) {
    if (!Exec(SQLSUBSTITUTE("UPDATE funding SET SettNum=%1 WHERE id IN %2 AND (SettNum='' OR "
                            "SettNum IS NULL)",
                            settNum, IdArray(taken, from, std::min(taken.size(), from + kChunk))),
              &error)) {
      error = "Transaction Update Error" + std::string(kCRLF) + error;
      return PostOutcome::Failed;
    }
    marked += size_t(OSERVER->AffectedRows());
  }
  if (marked != taken.size()) {
    error = "Transaction Update Error" + std::string(kCRLF) + "Marked " + std::to_string(marked) +
            " of " + std::to_string(taken.size()) + " rows";
    return PostOutcome::Failed;
  }
  if (!Exec(SQLSUBSTITUTE("UPDATE FundPayItem SET State='P', Posted=%2 WHERE id=%1", Value(itemId),
                          DTTOSQL(now)),
            &error))
    return PostOutcome::Failed;

  // The mail is queued with the posting, so a restart neither loses nor
  // repeats it.
  const std::string email = ALLTRIM(MERCHEMAIL(s.MerchID));
  const bool notify = !email.empty() && !MERCHCARGO(s.MerchID)->Flag("NoBillNotify");
  const std::string subject = "Bank Deposit Report - " + s.MerchID + " " + settNum;
  if (notify) {
    if (MAILCHECKADRS(email, true)) {
      MAILSEND(email, subject, DepositMailBody(report), s.MerchID, true);
    } else {
      lateMail = subject;  // queued after the commit, where it is reported
    }
  }
  if (!tx.Commit()) {
    error = tx.Error();
    return PostOutcome::Failed;
  }
  FUNDBALANCEFORGET();
  if (!lateMail.empty()) {
    MAILSEND(email, subject, DepositMailBody(report), s.MerchID, true);
  }
  return PostOutcome::Posted;
}

}  // namespace

FundPostResult FPPOSTDEPOSITS(std::vector<FundMerchSettle>& list, const std::string& settNum) {
  FundPostResult r;
  SETTSAVE("FundingRunLastMerch", Value("START"));
  Exec(SQLSUBSTITUTE("UPDATE FundPayRun SET State='P' WHERE SettNum=%1 AND State='W'", settNum));
  for (FundMerchSettle& s : list) {
    if (s.NoActivity() && !s.Recorded) continue;
    s.SettNum = settNum;
    Status("Posting settlement for " + s.MerchID);
    std::string error, lateMail;
    const PostOutcome o = PostOne(s, settNum, error, lateMail);
    if (o == PostOutcome::Posted)
      ++r.posted;
    else if (o == PostOutcome::Already)
      ++r.already;
    else if (o == PostOutcome::Refused)
      ++r.refused;
    else {
      r.complete = false;
      r.failedMerch = s.MerchID;
      r.error = error;
      SETTSAVE("FundingRunLastMerch", Value(s.MerchID));
      ADDTOFILE(PROGRAMPATH("SQLError.txt"), std::string(kCRLF) + error);
      ACTIVITYLOGPOST("Funding Post Failed - SettNum:" + settNum + " MerchID:" + s.MerchID,
                      "ERROR");
      Status("Funding Post Failed - SettNum:" + settNum + " MerchID:" + s.MerchID);
      Stop("Post Payout to Accounts",
           "Funding Post Failed - SettNum:" + settNum + " MerchID:" + s.MerchID + kCRLF + error +
               kCRLF + kCRLF + "Nothing of this merchant was posted. Use \"Restart Failed " +
               "Posting\" to finish the run; nothing is paid twice.");
      return r;
    }
  }
  // The run is done once nothing of its record waits for posting.
  const Value waiting = SQLGETVALUE(
      "SELECT COUNT(*) FROM FundPayItem WHERE SettNum=%1 AND State IN ('F','W','L','N')", Value(),
      settNum);
  if (waiting.IsNumber() && waiting.Number().IsZero()) {
    Exec(SQLSUBSTITUTE("UPDATE FundPayRun SET State='D', Finished=%2 WHERE SettNum=%1", settNum,
                       DTTOSQL(DTNOW())));
  } else {
    r.complete = false;
  }
  SETTSAVE("FundingRunLastMerch", Value(r.complete ? "DONE" : "START"));
  Status("");
  return r;
}

// ---- The run
// -------------------------------------------------------------------------------------

FundRunPlan FUNDRUNPLAN(const ::Date& runDate, bool weekly) {
  FundRunPlan plan;
  plan.runDate = runDate;
  if (weekly) {
    const int dow = runDate.DayOfWeek();
    if (dow == 1 || dow == 2) {
      plan.refusal = "Weekly funding cannot be run before Tuesday";
      plan.refusalTitle = "Funding Run";
      return plan;
    }
    plan.codes = "DW";
    plan.runDate = runDate.AddDays(-(dow - 2));
    if (plan.runDate.Day() < 8) plan.codes += "M";
    return plan;
  }
  plan.codes = "D";
  if (ISFIRSTBUSDOW(runDate)) plan.codes += "W";
  if (ISFIRSTBUSDOM(runDate)) plan.codes += "M";
  return plan;
}

namespace {

bool CanStart() {
  if (!FUNDHASTRANWRITER()) {
    Stop("Funding Payout", std::string("The payout cannot post settlements in this program:") +
                               kCRLF + "the transaction writer is not installed.");
    return false;
  }
  return !RefuseUnfinished();
}

std::string NextSettNum() {
  SETTLOAD("Funding SettNum", Value("10000"), true);  // first run: 10001
  return NEXTUNIQUE("Funding SettNum", 5);
}

std::string RunKind(const std::string& codes) {
  if (codes == "D") return "DAILY";
  std::string k;
  if (codes.find('W') != std::string::npos) k += "WEEKLY ";
  if (codes.find('M') != std::string::npos) k += "MONTHLY";
  return k;
}

void SaveLastRun(const ::Date& runDate) {
  const Value v = SETTLOAD("LastFundingRun", Value("20000101"), true);
  const ::Date last = v.IsDate() ? v.DateValue() : ::Date::FromText8(ALLTRIM(v.Text()));
  if (last.IsEmpty() || runDate > last) SETTSAVE("LastFundingRun", Value(runDate.Text8()));
}

}  // namespace

void FUNDDAILYRUN(const ::Date& runDateIn) {
  HolidayScope holidays;
  const ::Date today = Today();
  if (!ISBUSINESSDAY(today)) {
    Stop("Daily Funding", "Can only submit a file on a business day");
    return;
  }
  const FundRunPlan plan = FUNDRUNPLAN(runDateIn.IsEmpty() ? today : runDateIn,
                                       SETTLOAD("FundWeekly", Value(false), true).Logical());
  if (!plan.refusal.empty()) {
    Stop(plan.refusalTitle, plan.refusal);
    return;
  }
  // The lock is taken before the number, so a refused workstation uses none.
  PayoutLock lock;
  if (!lock.Held()) {
    lock.Refuse();
    return;
  }
  if (!CanStart()) return;
  const std::string settNum = NextSettNum();
  if (settNum.empty()) {
    Stop("Funding Payout",
         "No settlement number could be drawn:" + std::string(kCRLF) + OSERVER->Error());
    return;
  }
  Status("Starting funding run");
  FUNDDORUN(settNum, plan.runDate, plan.codes);
}

bool FUNDDORUN(const std::string& settNum, const ::Date& runDate, const std::string& codes) {
  HolidayScope holidays;
  PayoutLock lock;
  if (!lock.Held()) {
    lock.Refuse();
    return false;
  }
  if (!CanStart()) return false;
  const ::Date bankDate = FPADDTOEFTSTART(settNum, runDate);
  if (!OPERATOR().YesNo("Funding Payout Run",
                        std::string("Funding Payout") + kCRLF + kCRLF + RunKind(codes) + kCRLF +
                            kCRLF + "Run Date : " + runDate.Display() + kCRLF +
                            "Bank Date: " + bankDate.Display(),
                        true)) {
    Status("");
    return false;
  }
  CACHEFLUSH(true);

  std::vector<FundMerchSettle> list;
  const std::vector<std::string> merchants = MERCHLIST(false, Value("A"));
  size_t n = 0;
  for (const std::string& id : merchants) {
    ++n;
    Status("Processing " + id + " " + std::to_string(n) + " of " +
           std::to_string(merchants.size()));
    const auto m = MERCHANT(id);
    if (!m || !m->IsFunding()) continue;
    const std::string freq = ALLTRIM(m->FundingFreq());
    if (freq.size() != 1 || codes.find(freq) == std::string::npos) continue;
    list.push_back(FundMerchSettle::New(id, settNum, runDate));
  }
  if (list.empty()) {
    Stop("Funding Payout", "No funding merchants due to be paid today");
    Status("");
    return false;
  }
  Status("Starting Report and EFT Creation");
  FUNDPAYSUMMARY(list, runDate, true, settNum);
  const auto run = LoadRun(settNum);
  if (!run || run->state != 'W') {
    Status("");
    return false;
  }
  Exec(SQLSUBSTITUTE("UPDATE FundPayRun SET Codes=%1 WHERE SettNum=%2", codes, settNum));
  for (FundMerchSettle& s : list) s.DepDate = bankDate;

  if (!OPERATOR().YesNo("Post Payout to Accounts",
                        std::string("Post these deposits to the merchant accounts?") + kCRLF +
                            "Only proceed if this EFT file will be uploaded to the bank.",
                        true)) {
    CancelRun(settNum);
    const std::string files = FilesText(*run);
    if (!files.empty())
      OPERATOR().Message(MsgKind::Exclamation, "Post Payout to Accounts",
                         "Nothing was posted. Do not upload the bank files of settlement " +
                             settNum + ":" + kCRLF + files);
    Status("");
    return false;
  }
  const FundPostResult r = FPPOSTDEPOSITS(list, settNum);
  if (r.complete) SaveLastRun(runDate);
  Status("");
  return r.complete;
}

void FUNDRUNPREVIOUS() {
  ::Date chosen = Today();
  if (!SELECTDATE("Date of Funding Run", chosen)) return;
  const Value last = SQLGETVALUE(
      "SELECT DateTime FROM funding WHERE TranType='SETT' ORDER BY DateTime DESC LIMIT 1",
      Value("2020-01-01"));
  const ::Date lastDate = SQLTODATE(XTOC(last));
  if (!lastDate.IsEmpty() && lastDate >= chosen) {
    Stop("Run Backdated Funding", "There have been settlements posted after the selected date");
    return;
  }
  FUNDDAILYRUN(chosen);
}

void FUNDRESTARTPOST() {
  HolidayScope holidays;
  PayoutLock lock;
  if (!lock.Held()) {
    lock.Refuse();
    return;
  }
  const auto run = UnfinishedRun();
  if (!run) {
    OPERATOR().Message(MsgKind::Info, "RestartPosting",
                       std::string("The last funding run seems to be complete") + kCRLF +
                           "There is no unfinished posting to restart.");
    return;
  }
  if (!FUNDHASTRANWRITER()) {
    CanStart();
    return;
  }
  std::string failedAt = ALLTRIM(SETTLOAD("FundingRunLastMerch", Value("DONE"), true).Text());
  if (failedAt.size() != 8) {
    failedAt = ALLTRIM(XTOC(SQLGETVALUE(
        "SELECT MerchID FROM FundPayItem WHERE SettNum=%1 AND State IN ('F','W','L','N') ORDER "
        "BY Seq LIMIT 1",
        Value(""), run->settNum)));
  }
  std::string text = "Restart the posting of the last Funding Run ?" + std::string(kCRLF) +
                     "Settlement Number: " + run->settNum + kCRLF +
                     "Failed at merchant: " + failedAt;
  const std::string files = FilesText(*run);
  if (!files.empty())
    text += std::string(kCRLF) + kCRLF +
            "Bank files already written (no new file is made):" + kCRLF + files;
  if (run->state != 'P')
    text += std::string(kCRLF) + "Only proceed if these bank files will be uploaded to the bank.";
  if (!OPERATOR().OkCancel("Restart Failed Funding Post", text)) {
    // Nothing posted yet: the operator may drop the run for good.
    if (run->state != 'P' &&
        OPERATOR().YesNo("Restart Failed Funding Post",
                         "Cancel payout run " + run->settNum + " for good?" + kCRLF +
                             "Its deposits will not be posted and its bank files must not be "
                             "uploaded.",
                         true))
      CancelRun(run->settNum);
    return;
  }

  if (run->state == 'E') {
    // The files were being written when the run stopped: write them again,
    // under the same number and with the same items, so they pay the same.
    Status("Cleaning up failed post of last MerchID " + failedAt);
    const Array items = SQLGETHASHLIST(
        "SELECT MerchID, Deposit, PayType, ValueDate FROM FundPayItem WHERE SettNum=%1 AND "
        "State='F' ORDER BY Seq",
        run->settNum);
    std::vector<EftItem> eft;
    std::vector<FundMerchSettle> owners;
    std::vector<Fate> fates;
    for (const Value& v : items) {
      const ValueMap& m = v.Map();
      const std::string id = FUNDROWTEXT(m, "MerchID");
      const MerchBankAcct a = MERCHFUNDINGACCT(id);
      EftItem item;
      item.reference = id;
      item.amount = FUNDROWNUMBER(m, "Deposit").Abs();
      item.isCredit = FUNDROWNUMBER(m, "Deposit") > Decimal(0);
      item.valueDate = DateOf(m, "ValueDate");
      item.name = MERCHNAME(id);
      item.account = EftAccount{ALLTRIM(a.transit), ALLTRIM(a.institution), ALLTRIM(a.account)};
      item.payType = int(FUNDROWNUMBER(m, "PayType").ToInt64());
      eft.push_back(item);
      FundMerchSettle owner;
      owner.MerchID = id;
      owners.push_back(owner);
      Fate f;
      f.state = 'F';
      f.item = int(eft.size()) - 1;
      fates.push_back(f);
    }
    EftDispatchResult d;
    if (!eft.empty()) d = BILLMAKEEFTFILE(run->eftFile, Value(run->settNum), eft);
    for (size_t i = 0; i < fates.size(); ++i) {
      const EftItemOutcome& o = d.items[i];
      if (o.fate == EftFate::Rejected) {
        fates[i].state = 'R';
        fates[i].reason = o.reason;
      } else {
        fates[i].state = 'W';
        fates[i].bank = o.bank;
        fates[i].path = ShownPath(o.path);
        fates[i].entry = o.entry == owners[i].MerchID ? "" : o.entry;
      }
    }
    std::string error;
    if (!WriteRunOutcome(run->settNum, owners, fates, FileListOf(d), error)) {
      Stop("Restart Failed Funding Post",
           "The payout record could not be updated:" + std::string(kCRLF) + error);
      return;
    }
  }

  std::vector<FundMerchSettle> list;
  const Array items = SQLGETHASHLIST(
      "SELECT SettNum, MerchID, CutOff, OpenBal, Deposit, PayType, RowIds FROM FundPayItem "
      "WHERE SettNum=%1 AND State IN ('W','L','N') ORDER BY Seq",
      run->settNum);
  for (const Value& v : items) {
    FundMerchSettle s;
    s.Load(v.Map());
    s.DepDate = run->bankDate;
    list.push_back(std::move(s));
  }
  const int64_t before =
      SQLGETVALUE("SELECT COUNT(*) FROM FundPayItem WHERE SettNum=%1 AND State='P'",
                  Value(Decimal(0)), run->settNum)
          .Number()
          .ToInt64();
  const FundPostResult r = FPPOSTDEPOSITS(list, run->settNum);
  if (r.complete) {
    SaveLastRun(run->runDate);
    OPERATOR().Message(MsgKind::Info, "Clean up failed post",
                       "Settlement " + run->settNum + " is posted: " + std::to_string(r.posted) +
                           " merchants posted now, " + std::to_string(before + r.already) +
                           " were posted before." + kCRLF + "No deposit was paid twice.");
  }
}

// ---- Wiring -----------------------------------------------------------------------------------

void FUNDSETTRANWRITER(FundTranWriter writer) {
  TranWriter() = std::move(writer);
}

bool FUNDHASTRANWRITER() {
  return static_cast<bool>(TranWriter());
}

std::string FUNDPAYOUTLOCKNAME() {
  return UTF8LEFT("corvanta.payout." + CDATABASE, 64);  // the server's longest lock name
}

void FUNDPAYOUTINSTALL() {
  MENUREGISTER("FUNDDAILYRUN", [] { FUNDDAILYRUN(); });
  MENUREGISTER("FUNDRESTARTPOST", [] { FUNDRESTARTPOST(); });
  MENUREGISTER("FUNDRUNPREVIOUS", [] { FUNDRUNPREVIOUS(); });
}
