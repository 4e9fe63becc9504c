#include "funding/FundPayout.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/DataCache.h"
#include "data/DataUtils.h"
#include "data/DbTransaction.h"
#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundPayoutInternal.h"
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

namespace fundpay {

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

void Status(const std::string& text) {
  OPERATOR().Status(text);
}

// Per-merchant progress: the status bar changes at most four times a second
// (each change repaints it), whatever the number of merchants.
bool ProgressDue() {
  static std::chrono::steady_clock::time_point last;
  const auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::milliseconds(250)) return false;
  last = now;
  return true;
}

std::string Amt(const Decimal& d) {
  return d.ToFixed(2);
}

Date DateOf(const ValueMap& row, std::string_view col) {
  const Value v = row.Get(col);
  if (v.IsDate()) return v.DateValue();
  return SQLTODATE(v.Text());
}

// The program folder's part of a path, as the operator is shown it.
std::string ShownPath(const std::string& path) {
  if (!CPROGRAMFOLDER.empty() && path.starts_with(CPROGRAMFOLDER))
    return path.substr(CPROGRAMFOLDER.size());
  return path;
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

std::string JoinIds(const FundIdList& ids) {
  std::string s;
  char buf[24];
  for (int64_t id : ids) {
    if (!s.empty()) s += ',';
    s.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, id).ptr - buf));
  }
  return s;
}

// ---- The server lock ----------------------------------------------------------------

struct LockState {
  int depth = 0;
  unsigned long connection = 0;
};
LockState& Lock() {
  static LockState s;
  return s;
}

PayoutLock::PayoutLock() {
  LockState& s = Lock();
  if (s.depth > 0 && s.connection == OSERVER->ThreadId()) {
    ++s.depth;
    held_ = true;
    return;
  }
  OSERVER->Error();
  const Value v = SQLGETVALUE("SELECT GET_LOCK(%1, 0)", Value(), FUNDPAYOUTLOCKNAME());
  if (OSERVER->NetErr()) {
    error_ = SQLERRORTEXT();
    return;
  }
  held_ = v.IsNumber() && v.Number() == Decimal(1);
  if (held_) s = {1, OSERVER->ThreadId()};
}

PayoutLock::~PayoutLock() {
  if (!held_) return;
  LockState& s = Lock();
  if (--s.depth > 0) return;
  if (OSERVER->ThreadId() == s.connection && s.connection != 0)
    SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(), FUNDPAYOUTLOCKNAME());
  s = {};
}

void PayoutLock::Refuse() const {
  if (!error_.empty()) {
    Stop("Funding Payout", "The payout cannot start:" + std::string(kCRLF) + error_);
  } else {
    Stop("Funding Payout", std::string("The payout is being run on another workstation.") +
                               kCRLF + "Try again when it has finished.");
  }
}

// ---- The run's record ----------------------------------------------------------------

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

// Why a settlement was refused before the bank files: no complete funding
// account, or a pay type the bank files do not take.
std::string RefusalOf(const FundMerchSettle& s) {
  if (s.PayType == EFTPAYTYPE_EFT || s.PayType == EFTPAYTYPE_ACH) return "Incomplete banking info";
  return "Invalid PayType " + std::to_string(s.PayType);
}

bool WriteRunRecord(const std::string& settNum, const Date& runDate, const Date& bankDate,
                    const std::string& fileNum, const std::vector<FundMerchSettle>& list,
                    const std::vector<Fate>& fates, const Date& valueDate, std::string& error) {
  DbTransaction tx;
  if (!tx.Open()) {
    error = tx.Error();
    return false;
  }
  // Only while this connection holds the payout lock: one whose connection
  // was renewed meanwhile has lost it, and another workstation may be paying
  // the same ledger rows in files of its own.
  const Value held =
      SQLGETVALUE("SELECT IS_USED_LOCK(%1) = CONNECTION_ID()", Value(), FUNDPAYOUTLOCKNAME());
  if (!held.IsNumber() || held.Number() != Decimal(1)) {
    error = OSERVER->NetErr() ? SQLERRORTEXT() : "The payout lock on the server was lost";
    return false;
  }
  if (!SQLEXEC(SQLSUBSTITUTE("INSERT INTO FundPayRun (SettNum, RunDate, BankDate, Codes, EftFile, "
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
    const bool ok = SQLEXEC(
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
                            std::string(1, f.state),
                            f.state == 'R' ? UTF8LEFT(RefusalOf(s), 255) : std::string(),
                            JoinIds(s.RowIds));
    if (++pending >= 200 && !flush()) return false;
  }
  if (!flush()) return false;
  if (!tx.Commit()) {
    error = tx.Error();
    return false;
  }
  return true;
}

// The outcome of the bank files, merchant by merchant (the merchants of
// `merchIds` whose fate names an item of `d`), and the list of files.
bool WriteRunOutcome(const std::string& settNum, const std::vector<std::string_view>& merchIds,
                     const std::vector<Fate>& fates, const EftDispatchResult& d,
                     const std::string& files, std::string& error) {
  DbTransaction tx;
  if (!tx.Open()) {
    error = tx.Error();
    return false;
  }
  // One statement per distinct outcome: most merchants share bank and file.
  std::map<std::tuple<char, std::string, std::string, std::string, std::string>, std::vector<size_t>>
      groups;
  for (size_t i = 0; i < merchIds.size(); ++i) {
    const Fate& f = fates[i];
    if (f.item < 0) continue;
    const EftItemOutcome& o = d.items[size_t(f.item)];
    const bool rejected = o.fate == EftFate::Rejected;
    std::string reason = rejected                      ? o.reason.str()
                         : o.fate == EftFate::Netted ? "Netted in a consolidated account"
                                                     : "";
    groups[{rejected ? 'R' : 'W', rejected ? "" : o.bank.str(), rejected ? "" : ShownPath(o.path),
            rejected || o.entry == merchIds[i] ? "" : o.entry, std::move(reason)}]
        .push_back(i);
  }
  for (const auto& [key, merchants] : groups) {
    const auto& [state, bank, path, entry, reason] = key;
    for (size_t from = 0; from < merchants.size(); from += kChunk) {
      Array ids;
      for (size_t j = from; j < std::min(merchants.size(), from + kChunk); ++j)
        ids.push_back(Value(std::string(merchIds[merchants[j]])));
      if (!SQLEXEC(SQLSUBSTITUTE("UPDATE FundPayItem SET State=%1, Bank=%2, BankFile=%3, Entry=%4, "
                                 "Reason=%5 WHERE SettNum=%6 AND State='F' AND MerchID IN %7",
                                 std::string(1, state), bank, UTF8LEFT(path, 255), entry,
                                 UTF8LEFT(reason, 255), settNum, Value(std::move(ids))),
                   &error))
        return false;
    }
  }
  if (!SQLEXEC(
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
  SQLEXEC(
      SQLSUBSTITUTE("UPDATE FundPayItem SET State='X' WHERE SettNum=%1 AND State IN "
                    "('F','W','L','N')",
                    settNum));
  SQLEXEC(SQLSUBSTITUTE("UPDATE FundPayRun SET State='C', Finished=%2 WHERE SettNum=%1", settNum,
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

EftState& Eft() {
  static EftState s;
  return s;
}

}  // namespace fundpay

using namespace fundpay;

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

namespace fundpay {

// The merchant's name as its settlement was made with it; a settlement made
// without it looks it up.
std::string NameOf(const FundMerchSettle& s) {
  return s.Name.empty() ? MERCHNAME(s.MerchID) : s.Name;
}

}  // namespace fundpay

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

namespace fundpay {

// Ledger amounts in whole cents and back (they have two decimals).
int64_t Cents(const Decimal& d) {
  const Decimal r = d.Round(2);
  Decimal::i128 m = r.Mantissa();
  for (int k = r.Scale(); k < 2; ++k) m *= 10;
  return static_cast<int64_t>(m);
}

// An amount in cents as Amt() writes it ("-0.05", "1234.50").
void AppendCents(std::string& out, int64_t cents) {
  uint64_t m = cents < 0 ? 0 - uint64_t(cents) : uint64_t(cents);
  char buf[24];
  char* p = buf + sizeof buf;
  const unsigned frac = unsigned(m % 100);
  m /= 100;
  *--p = char('0' + frac % 10);
  *--p = char('0' + frac / 10);
  *--p = '.';
  do {
    *--p = char('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (cents < 0) *--p = '-';
  out.append(p, size_t(buf + sizeof buf - p));
}

}  // namespace fundpay

// ---- Packed lists ------------------------------------------------------------------

namespace fundpay {

// A signed number in one to ten bytes: zigzag, then seven bits a byte.
void PutPacked(std::string& out, int64_t v) {
  uint64_t z = (uint64_t(v) << 1) ^ uint64_t(v >> 63);
  char buf[10];
  size_t n = 0;
  while (z >= 0x80) {
    buf[n++] = char(uint8_t(z) | 0x80);
    z >>= 7;
  }
  buf[n++] = char(z);
  out.append(buf, n);
}
int64_t GetPacked(const char*& at) {
  uint64_t z = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = uint8_t(*at++);
    z |= uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
  return int64_t(z >> 1) ^ -int64_t(z & 1);
}

}  // namespace fundpay

void FundIdList::push_back(int64_t id) {
  // The difference wraps as unsigned numbers do: any two ids give it.
  PutPacked(bytes_, int64_t(uint64_t(id) - uint64_t(last_)));
  last_ = id;
  ++count_;
}

template <>
void FundPackedIterator<int64_t>::Read() {
  done_ = at_ == end_;
  if (!done_) value_ = int64_t(uint64_t(value_) + uint64_t(GetPacked(at_)));
}

template <>
void FundPackedIterator<FundDaily>::Read() {
  done_ = at_ == end_;
  if (done_) return;
  value_.day = ::Date::FromJulian(int32_t(value_.day.Julian() + GetPacked(at_)));
  value_.sales = GetPacked(at_);
  value_.refunds = GetPacked(at_);
  value_.transfers = GetPacked(at_);
  value_.fees = GetPacked(at_);
}

void FundDailyTable::Append(const FundDaily& d) {
  const int32_t jdn = d.day.Julian();
  if (count_ > 0 && jdn <= lastJdn_) rising_ = false;
  lastAt_ = uint32_t(bytes_.size());
  PutPacked(bytes_, int64_t(jdn) - lastJdn_);
  PutPacked(bytes_, d.sales);
  PutPacked(bytes_, d.refunds);
  PutPacked(bytes_, d.transfers);
  PutPacked(bytes_, d.fees);
  lastJdn_ = jdn;
  ++count_;
}

void FundDailyTable::Add(const FundDaily& sums) {
  const int32_t jdn = sums.day.Julian();
  if (count_ > 0 && jdn == lastJdn_) {
    // The day of the row before (rows come in date order): its sums again.
    const char* at = bytes_.data() + lastAt_;
    GetPacked(at);
    const size_t keep = size_t(at - bytes_.data());
    FundDaily d;
    d.sales = GetPacked(at) + sums.sales;
    d.refunds = GetPacked(at) + sums.refunds;
    d.transfers = GetPacked(at) + sums.transfers;
    d.fees = GetPacked(at) + sums.fees;
    bytes_.resize(keep);
    PutPacked(bytes_, d.sales);
    PutPacked(bytes_, d.refunds);
    PutPacked(bytes_, d.transfers);
    PutPacked(bytes_, d.fees);
    return;
  }
  if (count_ == 0 || (rising_ && jdn > lastJdn_)) {
    Append(sums);
    return;
  }
  // A day out of order: it may be in the table already.
  std::vector<FundDaily> days(begin(), end());
  const auto it =
      std::find_if(days.begin(), days.end(), [&](const FundDaily& x) { return x.day == sums.day; });
  if (it == days.end()) {
    Append(sums);
    return;
  }
  it->sales += sums.sales;
  it->refunds += sums.refunds;
  it->transfers += sums.transfers;
  it->fees += sums.fees;
  *this = FundDailyTable();
  for (const FundDaily& d : days) Append(d);
}

FundDaily FundDailyTable::operator[](size_t i) const {
  auto it = begin();
  for (; i > 0 && it != end(); --i) ++it;
  return it == end() ? FundDaily() : *it;
}

void FundMerchSettle::AddToDaily(const FundTran& row) {
  // Every row's day is in the table, also a day of adjustments alone.
  FundDaily add;
  add.day = ::Date::FromText8(row.DateTime);
  const std::string& t = row.TranType;
  if (t == "SALE" || t == "PURC") {
    TotSales += row.Amount;
    add.sales = Cents(row.Amount);
    add.fees = Cents(row.Fees);
  } else if (t == "RETN" || t == "RETU") {
    TotRefunds += row.Amount;
    add.refunds = Cents(row.Amount);
    add.fees = Cents(row.Fees);
  } else if (t == "XFER") {
    TotTransfers += row.Amount;
    add.transfers = Cents(row.Amount);
    add.fees = Cents(row.Fees);
  } else {
    TotAdjust += row.Amount;
    Others.push_back({add.day.Display(), t, row.Amount, row.Fees, row.RefNum});
  }
  Daily.Add(add);
}

namespace fundpay {

// Merchants whose settlements are read together: a few statements each.
constexpr size_t kMerchChunk = 500;
// Rows of one multi-row statement.
constexpr size_t kRowsPerInsert = 4000;

// A result read as texts, without a map per row: the big reads of the run.
// Logged and reported like every other statement; false when it failed.
bool ReadRows(const std::string& sql, Stored& out, std::string* error,
              const std::source_location& where) {
  SQLQUERYLOG(sql, std::source_location::current(), where);
  std::string err;
  if (!OSERVER->Send(sql, &out, &err)) {
    SQLERRORLOG(sql, err, std::source_location::current(), where);
    OSERVER->SetFailure(err);
    if (error) *error = err.empty() ? "No connection to server" : err;
    out = Stored{};
    return false;
  }
  return true;
}

std::string_view Txt(const std::optional<std::string>& v) {
  return v ? std::string_view(*v) : std::string_view();
}
std::string Trimmed(const std::optional<std::string>& v) {
  return RTRIM(std::string(Txt(v)));
}
Decimal Num(const std::optional<std::string>& v) {
  return v ? Decimal::FromText(*v) : Decimal(0);
}
int64_t Int(const std::optional<std::string>& v) {
  int64_t n = 0;
  if (v) std::from_chars(v->data(), v->data() + v->size(), n);
  return n;
}
// Merchant ids are compared as the server does (no case, no trailing blanks).
std::string MerchKey(std::string_view id) {
  return UpperAscii(RTRIM(std::string(id)));
}

FundTran TranOf(const std::vector<std::optional<std::string>>& r) {
  FundTran t;
  t.id = Int(r[cId]);
  t.DateTime = SQLTODT(std::string(Txt(r[cDateTime])));
  t.TranType = Trimmed(r[cType]);
  t.RefNum = Trimmed(r[cRef]);
  t.Amount = Num(r[cAmount]);
  t.Fees = Num(r[cFees]);
  t.Total = Num(r[cTotal]);
  return t;
}
// The same from the server's row as it is read (NULL as the stored read gives it).
std::optional<std::string> Opt(const TMySQLRowView& r, size_t c) {
  return r.Optional(c);
}
Decimal Num(const TMySQLRowView& r, size_t c) {
  return r.IsNull(c) ? Decimal(0) : Decimal::FromText(r.Text(c));
}
FundTran TranOf(const TMySQLRowView& r) {
  FundTran t;
  if (!r.IsNull(cId)) {
    const std::string_view v = r.Text(cId);
    std::from_chars(v.data(), v.data() + v.size(), t.id);
  }
  t.DateTime = SQLTODT(std::string(r.Text(cDateTime)));
  t.TranType = Trimmed(Opt(r, cType));
  t.RefNum = Trimmed(Opt(r, cRef));
  t.Amount = Num(r, cAmount);
  t.Fees = Num(r, cFees);
  t.Total = Num(r, cTotal);
  return t;
}

// One row taken, in order: sums and the daily table.
void Take(FundMerchSettle& s, const FundTran& t) {
  ++s.NumTran;
  s.TotAmt += t.Amount;
  s.TotFees += t.Fees;
  s.TotTotal += t.Total;
  s.AddToDaily(t);
  s.RowIds.push_back(t.id);
}

// The ledger rows of `ids` as a condition on `column` (their id): runs of
// consecutive ids as ranges, which the server walks in its key order instead
// of looking every id up on its own (a chunk's rows were mostly posted
// together), the others in a list. The same rows as "id IN (ids)".
std::string IdCondition(std::vector<int64_t> ids, const std::string& column) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string ranges, single;
  char buf[24];
  auto put = [&buf](std::string& out, int64_t id) {
    out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, id).ptr - buf));
  };
  for (size_t i = 0; i < ids.size();) {
    size_t j = i + 1;
    while (j < ids.size() && ids[j] == ids[j - 1] + 1) ++j;
    if (j - i >= 3) {
      ranges += ranges.empty() ? "" : " OR ";
      ranges += column;
      ranges += " BETWEEN ";
      put(ranges, ids[i]);
      ranges += " AND ";
      put(ranges, ids[j - 1]);
    } else {
      for (size_t k = i; k < j; ++k) {
        if (single.empty()) {
          single += column;
          single += " IN (";
        } else {
          single += ',';
        }
        put(single, ids[k]);
      }
    }
    i = j;
  }
  if (!single.empty()) single += ')';
  if (ranges.empty()) return single.empty() ? std::string("FALSE") : single;
  return "(" + ranges + (single.empty() ? "" : " OR " + single) + ")";
}

// The Balance column of the rows taken: the running balance from the last
// settlement, computed here and written through a temporary table in memory
// in one UPDATE per group of rows. Provisional until posted; kept even when
// the run is not, and a failed write (logged) does not stop it.
// A run writes a group's balances over a second connection of its own on a
// helper thread while the next group is read: the server does both at once.
// One group is written at a time, in order, and all are written before the
// run goes on. Without a second connection, within an open transaction
// (whose row locks the other connection would wait for), and from a group
// the second connection failed to write on, they are written here on the
// program's connection.
class BalanceWriter {
 public:
  explicit BalanceWriter(bool beside = false) : beside_(beside) {}
  ~BalanceWriter() { Finish(); }
  BalanceWriter(const BalanceWriter&) = delete;
  BalanceWriter& operator=(const BalanceWriter&) = delete;

  void Add(int64_t id, int64_t cents) {
    ids_.push_back(id);
    values_ += values_.empty() ? "(" : ",(";
    char buf[24];
    values_.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, id).ptr - buf));
    values_ += ',';
    AppendCents(values_, cents);
    values_ += ')';
    if (++pending_ >= kRowsPerInsert) Insert();
  }
  // Writes the balances of the rows added since the last Write.
  void Write() {
    Insert();
    if (ids_.empty()) return;
    // The same rows named on the ledger's side too: runs of them are read in
    // key order there, not each looked up from the temporary table.
    group_.push_back(
        "UPDATE funding f JOIN fundpay_balance b ON f.id = b.id SET f.Balance = b.Balance WHERE " +
        IdCondition(std::move(ids_), "f.id"));
    group_.push_back("DELETE FROM fundpay_balance");
    ids_.clear();
    Send(std::move(group_));
    group_.clear();
  }
  // Waits for the group being written on the second connection; should it
  // have failed there, it is logged and written again here.
  void Finish() {
    if (!writing_.valid()) return;
    Written w = writing_.get();
    if (w.error.empty()) return;
    SQLERRORLOG(w.failed, w.error, std::source_location::current());
    twin_.reset();
    WriteHere(w.group);
  }

 private:
  // A group's statements and the first that failed, with the server's text.
  struct Written {
    std::vector<std::string> group;
    std::string failed, error;
  };

  void Insert() {
    if (pending_ == 0) return;
    group_.push_back("INSERT INTO fundpay_balance (id, Balance) VALUES " + values_);
    values_.clear();
    pending_ = 0;
  }
  void Send(std::vector<std::string> group) {
    Finish();
    if (!opened_) {
      opened_ = true;
      if (beside_ && !OSERVER->InTransaction()) twin_ = Twin();
    }
    if (!twin_) {
      WriteHere(group);
      return;
    }
    if (!twinReady_) {
      group.insert(group.begin(), std::begin(kTable), std::end(kTable));
      twinReady_ = true;
    }
    for (const std::string& sql : group) SQLQUERYLOG(sql, std::source_location::current());
    writing_ = std::async(std::launch::async, [conn = twin_, group = std::move(group)]() mutable {
      Written w;
      for (const std::string& sql : group) {
        std::string error;
        if (conn->Send(sql, nullptr, &error) || !w.error.empty()) continue;
        w.failed = sql;
        w.error = error.empty() ? std::string("No connection to server") : error;
      }
      w.group = std::move(group);
      return w;
    });
  }
  void WriteHere(const std::vector<std::string>& group) {
    if (!hereReady_) {
      for (const char* sql : kTable) OSERVER->Execute(sql);
      hereReady_ = true;
    }
    for (const std::string& sql : group) OSERVER->Execute(sql);
  }
  // A second connection to the company's database; nullptr when none could be made.
  static std::shared_ptr<TMySQLServer> Twin() {
    auto conn = OSERVER->Twin();
    if (conn->NetErr() || OSERVER->cDBName().empty() || !conn->SelectDB(OSERVER->cDBName()))
      return nullptr;
    return conn;
  }

  // The temporary table, per connection and gone with it.
  static constexpr const char* kTable[] = {
      "CREATE TEMPORARY TABLE IF NOT EXISTS fundpay_balance (id BIGINT UNSIGNED NOT NULL PRIMARY "
      "KEY, Balance DECIMAL(14,2) NOT NULL) ENGINE=MEMORY",
      "DELETE FROM fundpay_balance"};
  bool beside_;
  std::string values_;
  std::vector<int64_t> ids_;        // of the rows since the last Write
  std::vector<std::string> group_;  // the statements of those rows
  size_t pending_ = 0;
  bool opened_ = false, twinReady_ = false, hereReady_ = false;
  std::shared_ptr<TMySQLServer> twin_;
  std::future<Written> writing_;
};

// ---- The merchants of a run ----------------------------------------------------------

// The fields as the merchant helpers give them (MERCHNAME, MERCHPAYTYPE,
// MERCHGARLINID, MERCHFUNDINGACCT and the funding profile); without a
// merchant, their fallbacks.
RunMerch RunMerchOf(const std::string& id, const MerchantCls* m) {
  RunMerch r;
  r.id = id;
  if (!m) {
    r.name = "UNKNOWN ID-" + id;
    return r;
  }
  r.name = m->Name();
  r.payType = int(m->PayType().ToInt64());
  if (m->Cargo.IsValue("GarLinID")) r.garLinID = m->Cargo.GetValue("GarLinID");
  const FundingProfile p = FundingProfile::Of(*m);
  r.delayDays = p.DelayDays;
  r.resPercent = p.ResPercent;
  r.resDays = p.ResDays;
  r.resMin = p.ResMin;
  r.resMax = p.ResMax;
  // The cargo's FundingAcct (institution 4, transit 5, account the rest)
  // when it holds 16 characters or more, else the billing account.
  const std::string acct = m->FundingAcct();
  r.account = acct.size() < 16
                  ? EftAccount{m->BankTransit(), m->BankInst(), m->BankAcct()}
                  : EftAccount{acct.substr(4, 5), acct.substr(0, 4), acct.substr(9)};
  return r;
}

// The merchant columns those fields come from.
const char* const kMerchColumns = "MerchID, Name, BankInst, BankTransit, BankAcct, Cargo";

// Every merchant a statement of kMerchColumns reads, made for the moment
// from its row. False when the read failed.
bool EachMerchant(const std::string& sql, const std::function<void(const MerchantCls&)>& each) {
  const MerchantCls blank;
  TMySQLFieldList fields;
  std::vector<int> members;
  return OSERVER->Scan(
      sql,
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = blank.ColumnMembers(fields);
      },
      [&](const TMySQLRowView& row) {
        MerchantCls m(blank);
        m.LoadColumns(fields, members, row);
        each(m);
      },
      // Not streamed: a merchant's fields may read a setting of their own
      // (the default billing plan), a statement sent while rows still come
      // would fail as out of sync. A page of merchants is small.
      false);
}

// The run's fields of the merchants `ids`, in their order, a few hundred a
// statement; an id of no merchant gets the helpers' fallbacks. nullopt (with
// the server's text) when a read failed.
std::optional<std::vector<RunMerch>> ReadMerchants(const std::vector<std::string>& ids,
                                                   std::string& error) {
  std::vector<RunMerch> out;
  out.reserve(ids.size());
  std::unordered_map<std::string, std::vector<size_t>> at;
  for (size_t i = 0; i < ids.size(); ++i) {
    out.push_back(RunMerchOf(ids[i], nullptr));
    if (!ids[i].empty()) at[MerchKey(ids[i])].push_back(i);
  }
  for (size_t from = 0; from < ids.size(); from += kChunk) {
    Array part;
    for (size_t i = from; i < std::min(ids.size(), from + kChunk); ++i)
      if (!ids[i].empty()) part.push_back(Value(ids[i]));
    if (part.empty()) continue;
    const bool read = EachMerchant(
        SQLSUBSTITUTE(std::string("SELECT ") + kMerchColumns + " FROM merchant WHERE MerchID IN %1",
                      Value(std::move(part))),
        [&](const MerchantCls& m) {
          const auto it = at.find(MerchKey(m.MerchID()));
          if (it == at.end()) return;
          for (size_t i : it->second) out[i] = RunMerchOf(ids[i], &m);
        });
    if (!read) {
      error = SQLERRORTEXT();
      return std::nullopt;
    }
  }
  return out;
}

// The same from the process's cache (edits the merchant editor holds
// included), for a settlement worked out outside a run.
std::vector<RunMerch> CachedMerchants(const std::vector<std::string>& ids) {
  MERCHCACHELOAD(ids);
  std::vector<RunMerch> out;
  out.reserve(ids.size());
  for (const std::string& raw : ids) {
    const std::string id = ALLTRIM(raw);
    const auto m = id.empty() ? nullptr : MERCHANT(id);
    out.push_back(RunMerchOf(id, m.get()));
  }
  return out;
}

// The settlements of merchants [from, to) of `out`, whose MerchID, SettNum
// and dates are set, from the fields read of them (`merchs[i - from]`).
// False (with the server's text in `error`) when a read the deposits depend
// on failed: a last settlement, a row or a reserve's sales left out would
// pay the wrong amount.
bool ComputeChunk(std::vector<FundMerchSettle>& out, size_t from, size_t to,
                  const RunMerch* merchs, const Date& runDate, BalanceWriter* balances,
                  std::string& error) {
  std::unordered_map<std::string, size_t> at;
  std::vector<std::string> cuts(to - from);
  Array ids;
  std::string maxCut;
  for (size_t i = from; i < to; ++i) {
    FundMerchSettle& s = out[i];
    if (s.MerchID.empty()) continue;
    s.Date = runDate.AddDays(-int(merchs[i - from].delayDays.ToInt64()));
    // Rows posted up to the end of the cut-off day.
    cuts[i - from] = DTTOSQL(s.Date.AddDays(1).Text8());
    maxCut = std::max(maxCut, cuts[i - from]);
    if (at.emplace(MerchKey(s.MerchID), i).second) ids.push_back(Value(s.MerchID));
  }
  if (ids.empty()) return true;
  const Value idList(std::move(ids));

  // The last settlement posted, whatever its cut-off date (a changed delay
  // can give a later settlement an earlier date).
  Stored st;
  if (!ReadRows(SQLSUBSTITUTE("SELECT f.MerchID, f.DateTime, f.Balance FROM funding f JOIN (SELECT "
                              "MAX(id) AS id FROM funding WHERE MerchID IN %1 AND "
                              "TranType='SETT' GROUP BY MerchID) l ON f.id = l.id",
                              idList),
                st, &error))
    return false;
  for (const auto& r : st.rows) {
    const auto it = at.find(MerchKey(Txt(r[0])));
    if (it == at.end()) continue;
    out[it->second].DTLastDep = Trimmed(r[1]);
    out[it->second].OpenBal = Num(r[2]);
  }

  // The rows taken, every merchant's in DateTime order, streamed from the
  // server as they are read (not held whole, nor copied into rows of texts);
  // each row's new Balance is noted, to be written once they are all read.
  std::vector<std::pair<int64_t, int64_t>> rowBalances;  // {id, cents}
  std::string lastMerch;
  auto lastAt = at.end();
  const bool scanned = OSERVER->Scan(
      SQLSUBSTITUTE(std::string("SELECT ") + kRowColumns +
                        " FROM funding WHERE MerchID IN %1 AND (SettNum='' OR SettNum IS "
                        "NULL) AND IFNULL(FileName,'')<>'PENDING' AND TranType<>'SETT' AND "
                        "PostDate < %2 ORDER BY MerchID, DateTime, id",
                    idList, maxCut),
      nullptr, [&](const TMySQLRowView& r) {
        // A merchant's rows come together: its key is looked up once.
        const std::string_view merch = r.Text(cMerch);
        if (lastAt == at.end() || merch != lastMerch) {
          lastMerch.assign(merch);
          lastAt = at.find(MerchKey(merch));
          if (lastAt == at.end()) return;
        }
        const size_t k = lastAt->second - from;
        if (!(r.Text(cPostDate) < std::string_view(cuts[k]))) return;
        FundMerchSettle& s = out[lastAt->second];
        const FundTran t = TranOf(r);
        Take(s, t);
        // The balance before any deposit, up to this row.
        if (balances) rowBalances.emplace_back(t.id, Cents(s.OpenBal + s.TotTotal));
      },
      true);
  if (!scanned) {
    error = SQLERRORTEXT();
    return false;
  }
  if (balances) {
    for (const auto& [id, cents] : rowBalances) balances->Add(id, cents);
    balances->Write();
  }

  // Reserves: a share of the sales posted after the start of the day
  // ResDays before the run date and before the run date itself.
  std::map<int64_t, Array> byDays;
  for (size_t i = from; i < to; ++i) {
    const RunMerch& m = merchs[i - from];
    if (!out[i].MerchID.empty() && m.resPercent > Decimal(0))
      byDays[m.resDays.ToInt64()].push_back(Value(out[i].MerchID));
  }
  std::map<std::string, Decimal> sales;
  for (auto& [days, merchants] : byDays) {
    if (!ReadRows(
            SQLSUBSTITUTE("SELECT MerchID, SUM(Amount) FROM funding WHERE MerchID IN %1 AND "
                          "TranType='SALE' AND PostDate > %2 AND PostDate < %3 GROUP BY "
                          "MerchID",
                          Value(std::move(merchants)), DTTOSQL(runDate.AddDays(-int(days)).Text8()),
                          DTTOSQL(runDate.Text8())),
            st, &error))
      return false;
    for (const auto& r : st.rows) sales[MerchKey(Txt(r[0]))] = Num(r[1]);
  }
  for (size_t i = from; i < to; ++i) {
    FundMerchSettle& s = out[i];
    if (s.MerchID.empty()) continue;
    if (ProgressDue()) Status("Calculating Deposit for " + s.MerchID);
    const RunMerch& m = merchs[i - from];
    const bool hasReserve = m.resMin > Decimal(0) || m.resPercent > Decimal(0);
    if (hasReserve) {
      Decimal r;
      if (m.resPercent > Decimal(0)) {
        const auto it = sales.find(MerchKey(s.MerchID));
        const Decimal sum = it == sales.end() ? Decimal(0) : it->second;
        r = (sum * m.resPercent / Decimal(100)).Round(2);
      }
      r = std::max(r, m.resMin.Round(2));
      if (m.resMax > Decimal(0)) r = std::min(r, m.resMax.Round(2));
      s.Reserve = r;
    }
    s.Deposit = FUNDDEPOSITOF(s.OpenBal, s.TotTotal, hasReserve, s.Reserve).Round(2);
  }
  return true;
}

// Settlements made a group of merchants at a time and added in order to a
// list, their balances rewritten as they are made (unless told not to).
class SettlementMaker {
 public:
  // With `writeBalances` the rows' balances are written as the settlements
  // are made; without, the ledger is left as it is. The merchants' funding
  // accounts go to `accounts` (when given), in the list's order. With
  // `beside` the balances are written over a second connection while the
  // next group is read (a run's many groups).
  SettlementMaker(std::vector<FundMerchSettle>& out, std::string settNum, const ::Date& runDate,
                  bool writeBalances, std::vector<EftAccount>* accounts = nullptr,
                  bool beside = false)
      : out_(out),
        settNum_(std::move(settNum)),
        runDate_(runDate.IsEmpty() ? Today() : runDate),
        write_(writeBalances),
        accounts_(accounts),
        balances_(beside) {}
  ~SettlementMaker() {
    balances_.Finish();
    if (write_ && any_) FUNDBALANCEFORGET();
  }
  SettlementMaker(const SettlementMaker&) = delete;
  SettlementMaker& operator=(const SettlementMaker&) = delete;

  // The settlements of `merchs`, added to the list. False (with the
  // server's text) when a read failed; the list is then incomplete.
  bool Add(std::vector<RunMerch>& merchs, std::string& error) {
    const size_t base = out_.size();
    for (RunMerch& m : merchs) {
      if (accounts_) accounts_->push_back(std::move(m.account));
      FundMerchSettle& s = out_.emplace_back();
      s.MerchID = ALLTRIM(m.id);
      // No merchant: an empty settlement, as a new one starts (cut-off
      // yesterday, dated today, no number).
      const bool none = s.MerchID.empty();
      s.SettNum = none ? std::string() : settNum_;
      s.Date = (none ? Today() : runDate_).AddDays(-1);
      s.DepDate = none ? Today() : runDate_;
      if (none) continue;
      any_ = true;
      s.Name = std::move(m.name);
      s.GarLinID = ALLTRIM(m.garLinID);
      s.PayType = m.payType;
    }
    for (size_t from = base; from < out_.size(); from += kMerchChunk) {
      const size_t to = std::min(out_.size(), from + kMerchChunk);
      if (!ComputeChunk(out_, from, to, merchs.data() + (from - base), runDate_,
                        write_ ? &balances_ : nullptr, error))
        return false;
      // Held until posted: no spare room per merchant.
      for (size_t i = from; i < to; ++i) {
        out_[i].RowIds.shrink_to_fit();
        out_[i].Daily.shrink_to_fit();
      }
    }
    return true;
  }

 private:
  std::vector<FundMerchSettle>& out_;
  std::string settNum_;
  ::Date runDate_;
  bool write_;
  std::vector<EftAccount>* accounts_;
  BalanceWriter balances_;
  bool any_ = false;
};

std::vector<FundMerchSettle> Settlements(std::vector<RunMerch> merchs, const std::string& settNum,
                                         const ::Date& runDate, bool writeBalances,
                                         std::string* error) {
  std::vector<FundMerchSettle> out;
  out.reserve(merchs.size());
  SettlementMaker make(out, settNum, runDate, writeBalances);
  std::string failed;
  if (!make.Add(merchs, failed)) {
    if (error) *error = failed;
    return {};
  }
  return out;
}

// Merchants read in one statement when the run picks the due ones.
constexpr size_t kMerchPage = 2000;

// The settlements of the funded merchants of status "A" whose frequency the
// codes hold, in merchant id order. The merchants are read a page at a time
// (only the fields the run uses; no merchant object is kept) and each page's
// settlements are made before the next page is read; their funding
// accounts go to `accounts`. False (with the server's text) when a read
// failed.
bool DueSettlements(const std::string& codes, const std::string& settNum, const ::Date& runDate,
                    std::vector<FundMerchSettle>& list, std::vector<EftAccount>& accounts,
                    std::string& error) {
  const Value active =
      SQLGETVALUE("SELECT COUNT(*) FROM merchant WHERE BINARY Status='A'", Value());
  if (!active.IsNumber()) {
    error = SQLERRORTEXT();
    return false;
  }
  const size_t count = size_t(std::max<int64_t>(0, active.Number().ToInt64()));
  // Room for every active merchant: the part no due merchant fills is never touched.
  list.reserve(count);
  SettlementMaker make(list, settNum, runDate, true, &accounts, true);
  std::string after;
  size_t n = 0;
  for (;;) {
    std::vector<RunMerch> due;
    size_t read = 0;
    std::string last;
    const bool ok = EachMerchant(
        SQLSUBSTITUTE(std::string("SELECT ") + kMerchColumns +
                          " FROM merchant WHERE BINARY Status='A' AND MerchID>%1 ORDER BY "
                          "MerchID LIMIT " +
                          std::to_string(kMerchPage),
                      after),
        [&](const MerchantCls& m) {
          ++read;
          ++n;
          last = m.MerchID();
          if (ProgressDue())
            Status("Processing " + last + " " + std::to_string(n) + " of " + std::to_string(count));
          if (!m.IsFunding()) return;
          const std::string freq = ALLTRIM(m.FundingFreq());
          if (freq.size() != 1 || codes.find(freq) == std::string::npos) return;
          due.push_back(RunMerchOf(last, &m));
        });
    if (!ok) {
      error = SQLERRORTEXT();
      return false;
    }
    if (!make.Add(due, error)) return false;
    if (read < kMerchPage) return true;
    after = last;
  }
}

}  // namespace fundpay

std::vector<FundMerchSettle> FundMerchSettle::NewMany(const std::vector<std::string>& merchIds,
                                                      const std::string& settNum,
                                                      const ::Date& runDate, std::string* error) {
  return Settlements(CachedMerchants(merchIds), settNum, runDate, true, error);
}

FundMerchSettle FUNDSETTLEPREVIEW(const std::string& merchId, const std::string& settNum,
                                  const ::Date& runDate) {
  auto one = Settlements(CachedMerchants({merchId}), settNum, runDate, false, nullptr);
  return one.empty() ? FundMerchSettle() : std::move(one.front());
}

FundMerchSettle FundMerchSettle::New(const std::string& merchId, const std::string& settNum,
                                     const ::Date& runDate) {
  auto one = NewMany({merchId}, settNum, runDate);
  return one.empty() ? FundMerchSettle() : std::move(one.front());
}

std::vector<FundMerchSettle> FundMerchSettle::LoadMany(const Array& items,
                                                       std::vector<bool>* complete,
                                                       std::string* error) {
  std::vector<FundMerchSettle> out(items.size());
  std::vector<size_t> expected(items.size());
  std::vector<std::vector<int64_t>> wanted(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    FundMerchSettle& s = out[i];
    if (!items[i].IsMap()) continue;
    const ValueMap& item = items[i].Map();
    s.MerchID = FUNDROWTEXT(item, "MerchID");
    s.SettNum = FUNDROWTEXT(item, "SettNum");
    s.Recorded = true;
    s.Date = DateOf(item, "CutOff");
    s.OpenBal = FUNDROWNUMBER(item, "OpenBal");
    s.Deposit = FUNDROWNUMBER(item, "Deposit");
    s.PayType = int(FUNDROWNUMBER(item, "PayType").ToInt64());
    wanted[i] = ParseIds(FUNDROWTEXT(item, "RowIds"));
    expected[i] = wanted[i].size();
  }
  // The merchants' names (for their reports) and Garrowline ids, read together.
  {
    std::vector<std::string> ids;
    for (const FundMerchSettle& s : out) ids.push_back(s.MerchID);
    std::string failed;
    auto merchs = ReadMerchants(ids, failed);
    if (!merchs) {
      if (error) *error = failed;
      if (complete) complete->assign(items.size(), false);
      return {};
    }
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i].MerchID.empty()) continue;
      RunMerch& m = (*merchs)[i];
      out[i].Name = std::move(m.name);
      out[i].GarLinID = ALLTRIM(m.garLinID);
    }
  }
  // The recorded rows, several merchants' a statement, each merchant's in
  // DateTime order (a row now under another merchant is not taken).
  Stored st;
  for (size_t from = 0; from < out.size();) {
    std::unordered_map<std::string, size_t> at;
    Array ids;
    size_t to = from;
    while (to < out.size() && (ids.size() < kRowsPerInsert || to == from)) {
      if (!out[to].MerchID.empty()) {
        at.emplace(MerchKey(out[to].MerchID), to);
        for (int64_t id : wanted[to]) ids.push_back(Value(id));
      }
      ++to;
    }
    if (!ids.empty()) {
      std::string failed;
      if (!ReadRows(SQLSUBSTITUTE(std::string("SELECT ") + kRowColumns +
                                      " FROM funding WHERE id IN %1 ORDER BY MerchID, DateTime, id",
                                  Value(std::move(ids))),
                    st, &failed)) {
        // Rows not read are not rows gone: nothing is handed out to post.
        if (error) *error = failed;
        if (complete) complete->assign(items.size(), false);
        return {};
      }
      for (const auto& r : st.rows) {
        const auto it = at.find(MerchKey(Txt(r[cMerch])));
        if (it == at.end()) continue;
        const std::vector<int64_t>& w = wanted[it->second];
        const int64_t id = Int(r[cId]);
        if (std::find(w.begin(), w.end(), id) == w.end()) continue;
        Take(out[it->second], TranOf(r));
      }
    }
    from = to;
  }
  if (complete) {
    complete->assign(out.size(), false);
    for (size_t i = 0; i < out.size(); ++i)
      (*complete)[i] = !out[i].MerchID.empty() && out[i].RowIds.size() == expected[i];
  }
  return out;
}

bool FundMerchSettle::Load(const ValueMap& item) {
  auto map = NewMap();
  for (const auto& [k, v] : item) map->Set(k, v);
  std::vector<bool> complete;
  auto one = LoadMany(Array{Value(map)}, &complete);
  if (one.empty()) return false;
  *this = std::move(one.front());
  return complete.front();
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

namespace fundpay {

// The item of a merchant whose name and funding account are known.
bool AddEftItem(const std::string& id, std::string name, const EftAccount& a, const Decimal& amount,
                int payType) {
  EftAccount account{ALLTRIM(a.transit), ALLTRIM(a.institution), ALLTRIM(a.account)};
  if (account.transit.empty() || account.institution.empty() || account.account.empty())
    return false;
  EftItem item;
  item.reference = id;
  item.amount = amount.Abs().Round(2);
  item.isCredit = amount > Decimal(0);
  item.valueDate = FPADDTOEFTDATE();
  item.name = std::move(name);
  item.account = std::move(account);
  item.payType = payType;
  Eft().items.push_back(std::move(item));
  return true;
}

}  // namespace fundpay

bool FPADDTOEFT(const std::string& merchId, const Decimal& amount, int payType) {
  const std::string id = ALLTRIM(merchId);
  const MerchBankAcct a = MERCHFUNDINGACCT(id);
  return AddEftItem(id, MERCHNAME(id), EftAccount{a.transit, a.institution, a.account}, amount,
                    payType == 0 ? MERCHPAYTYPE(id) : payType);
}

const std::vector<EftItem>& FPEFTITEMS() {
  return Eft().items;
}

::Date FPADDTOEFTDATE() {
  return ADDONEBUSDAY(Today());
}

FundEftWritten FPADDTOEFTWRITE(const std::string& fileNum) {
  FundEftWritten w;
  // The items move to the outcome: a run holds them once.
  w.items = std::move(Eft().items);
  Eft().items = {};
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
    const EftSharedText why("No EFT file number could be drawn");
    for (auto& o : w.dispatch.items) o.reason = why;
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

namespace fundpay {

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

// "LastFundingRun" only moves forward: a back-dated run posted after today's
// must not raise the "Funding DUE" alert again for a day already paid.
void SaveLastRun(const ::Date& runDate) {
  const Value v = SETTLOAD("LastFundingRun", Value("20000101"), true);
  const ::Date last = v.IsDate() ? v.DateValue() : ::Date::FromText8(ALLTRIM(v.Text()));
  if (last.IsEmpty() || runDate > last) SETTSAVE("LastFundingRun", Value(runDate.Text8()));
}

}  // namespace fundpay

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

namespace {

// The run after its first box: the due merchants' settlements, the summary
// with the run's record and bank files, the second box and the posting.
// True when the run was posted to the end; `list` keeps the settlements
// whatever became of them.
bool PayDueMerchants(const std::string& settNum, const ::Date& runDate, const ::Date& bankDate,
                     const std::string& codes, std::vector<FundMerchSettle>& list) {
  std::string error;
  std::vector<EftAccount> accounts;
  if (!DueSettlements(codes, settNum, runDate, list, accounts, error)) {
    Stop("Funding Payout", "The funding ledger could not be read:" + std::string(kCRLF) + error +
                               kCRLF + kCRLF + "Nothing was paid or posted.");
    return false;
  }
  if (list.empty()) {
    Stop("Funding Payout", "No funding merchants due to be paid today");
    return false;
  }
  Status("Starting Report and EFT Creation");
  FUNDPAYSUMMARY(list, runDate, true, settNum, &accounts);
  const auto run = LoadRun(settNum);
  if (!run || run->state != 'W') return false;
  SQLEXEC(SQLSUBSTITUTE("UPDATE FundPayRun SET Codes=%1 WHERE SettNum=%2", codes, settNum));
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
    return false;
  }
  const FundPostResult r = FPPOSTDEPOSITS(list, settNum);
  if (r.complete) SaveLastRun(runDate);
  return r.complete;
}

}  // namespace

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
  const bool posted = PayDueMerchants(settNum, runDate, bankDate, codes, list);
  Status("");
  return posted;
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

// ---- Wiring -----------------------------------------------------------------------------------

std::string FUNDPAYOUTLOCKNAME() {
  return UTF8LEFT("corvanta.payout." + CDATABASE, 64);  // the server's longest lock name
}

void FUNDPAYOUTINSTALL() {
  MENUREGISTER("FUNDDAILYRUN", [] { FUNDDAILYRUN(); });
  MENUREGISTER("FUNDRESTARTPOST", [] { FUNDRESTARTPOST(); });
  MENUREGISTER("FUNDRUNPREVIOUS", [] { FUNDRUNPREVIOUS(); });
}
