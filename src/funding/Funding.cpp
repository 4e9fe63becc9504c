#include "funding/Funding.h"

#include <mysql.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundRow.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/Holidays.h"
#include "shell/MailProc.h"
#include "shell/Main.h"
#include "shell/Settings.h"
#include "workflow/TaskList.h"

namespace {

const char* const kCRLF = "\r\n";

// The running balance of each merchant whose rows this process saved, so
// rows saved one after another need no sum each. An entry holds for one
// company database and one connection, and only while the merchant's ledger
// still has the row count it had when the balance was taken: a row another
// workstation added (or a payout's SETT row) changes the count, and the next
// Save reads the balance again. Amounts rewritten in place by another
// workstation are not seen; the payout, which does that, forgets here.
struct Remembered {
  Decimal balance;
  long long rows = 0;  // the merchant's funding rows when `balance` was right
};
struct Memory {
  std::string db;
  unsigned long connection = 0;
  std::map<std::string, Remembered> merchants;
};
Memory& Memo() {
  static Memory m;
  return m;
}
// The entries of the current database and connection (emptied on a switch).
std::map<std::string, Remembered>& MemoNow() {
  Memory& m = Memo();
  const unsigned long connection = OSERVER ? OSERVER->ThreadId() : 0;
  if (m.db != CDATABASE || m.connection != connection) {
    m.merchants.clear();
    m.db = CDATABASE;
    m.connection = connection;
  }
  return m.merchants;
}

// FundRefs drawn ahead and found free in one query, so a new row costs no
// look-up of its own. The FundRef key is not unique, so the look-up stays.
struct RefPool {
  std::string db;
  std::vector<std::string> free;
};
RefPool& Refs() {
  static RefPool p;
  return p;
}
constexpr size_t kRefBatch = 64;

// The balance parts and row count of a merchant, read in one statement (one
// consistent view): the count, the last SETT row's Balance and the net of
// the rows not yet settled.
struct BalanceRead {
  long long rows = 0;
  Decimal balance;
};
const char* const kRowsSql = "(SELECT COUNT(*) FROM funding WHERE MerchID=%1)";
const char* const kSettSql =
    "(SELECT Balance FROM funding WHERE MerchID=%1 AND TranType='SETT' ORDER BY id DESC LIMIT 1)";
// Rows a payout took carry its SettNum and are inside its Balance; what is
// owed beyond it is the net of every row not yet taken (pending rows have
// no fees yet, so their net is their amount).
const std::string kOpenNet = "SUM(IFNULL(Amount,0) - IFNULL(Fees,0))";
const std::string kOpenRows =
    "TranType<>'SETT' AND IFNULL(SettNum,'')='' AND DateTime > '2015-12-31 00:00:01'";
const std::string kOpenSql =
    "(SELECT " + kOpenNet + " FROM funding WHERE MerchID=%1 AND " + kOpenRows + ")";

std::function<void(const FundOneTimeCharge&)>& OneTimeCharge() {
  static std::function<void(const FundOneTimeCharge&)> f;
  return f;
}
std::function<Decimal(const std::string&, const Decimal&, const std::string&)>& CalcTxnFee() {
  static std::function<Decimal(const std::string&, const Decimal&, const std::string&)> f;
  return f;
}

Decimal Cents(const Decimal& d) {
  return d.Round(2);
}

// A numeric cargo value read as text: empty or not a number is 0.
Decimal CargoNumber(const MerchantCls& m, const char* tag) {
  return Decimal::FromText(m.Cargo.GetValue(tag));
}

std::string SqlDateTime(const std::string& dt) {
  const std::string t = SQLTODT(dt);
  if (t.size() < 8) return "0000-00-00 00:00:00";
  return DTTOSQL(t);
}

// The columns a new row is written with, and the row's values for them.
const char* const kInsertColumns =
    "DateTime, PostDate, FileName, MerchID, TermID, TranType, CardType, CardNum, RefNum, AuthNum, "
    "SettNum, Amount, Fees, Total, Balance, Source, SourceFee, SourceHST, SourceMID, SourceTID, "
    "Cargo, FundRef";
Array Fields(const TFundLoad& f) {
  return {Value(SqlDateTime(f.DateTime)), Value(SqlDateTime(f.PostDate)), Value(f.FileName),
          Value(f.MerchID),  Value(f.TermID),  Value(f.TranType), Value(f.CardType),
          Value(f.CardNum),  Value(f.RefNum),  Value(f.AuthNum),  Value(f.SettNum),
          Value(f.Amount),   Value(f.Fees),    Value(f.Total),    Value(f.Balance),
          Value(f.Source),   Value(f.SourceFee), Value(f.SourceHST), Value(f.SourceMID),
          Value(f.SourceTID), Value(f.Cargo),  Value(f.FundRef)};
}
// "(v1, v2, ...)" of an INSERT.
std::string Values(const TFundLoad& f) {
  std::string out = "(";
  const Array fields = Fields(f);
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + SQLWRAP(fields[i]);
  return out + ")";
}

std::string TextOf(const ValueMap& row, const char* col) { return FUNDROWTEXT(row, col); }
Decimal NumberOf(const ValueMap& row, const char* col) { return FUNDROWNUMBER(row, col); }
std::string DateTimeOf(const ValueMap& row, const char* col) {
  const std::string t = SQLTODT(TextOf(row, col));
  return t == "00000000000000" ? std::string() : t;
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// A date kept in a setting as "YYYYMMDD" (or as a date value).
Date SettingDate(const std::string& name, const std::string& def) {
  const Value v = SETTLOAD(name, Value(def), true);
  if (v.IsDate()) return v.DateValue();
  const Date d = Date::FromText8(ALLTRIM(v.Text()));
  return d.IsEmpty() ? Date::FromText8(def) : d;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

// The text shown and stored for a typed card number: all but the last four
// characters masked.
std::string MaskCard(const std::string& typed) {
  const std::string t = ALLTRIM(typed);
  if (t.size() <= 4) return t;
  return std::string(t.size() - 4, '*') + t.substr(t.size() - 4);
}

}  // namespace

bool FUNDISBALANCEKIND(const std::string& tranType) {
  return tranType == "SALE" || tranType == "RETU" || tranType == "VOID" || tranType == "RVOD" ||
         tranType == "CHBK";
}

// ---- TFundLoad ----------------------------------------------------------------

TFundLoad TFundLoad::New() {
  TFundLoad row;
  row.MakeFundRef();
  return row;
}

std::shared_ptr<MerchantCls> TFundLoad::Merch() const {
  const std::string id = ALLTRIM(MerchID);
  return id.empty() ? nullptr : MERCHANT(id);
}

std::string TFundLoad::MakeFundRef() {
  RefPool& pool = Refs();
  if (pool.db != CDATABASE) pool = RefPool{CDATABASE, {}};
  while (pool.free.empty()) {
    std::vector<std::string> drawn;
    std::string list;
    for (size_t i = 0; i < kRefBatch; ++i) {
      drawn.push_back(GETRANDSTRING(20));
      list += (i ? "," : "") + SQLSUBSTITUTE("%1", drawn.back());
    }
    const Array taken = SQLGETLIST("SELECT FundRef FROM funding WHERE FundRef IN (" + list + ")");
    std::sort(drawn.begin(), drawn.end());
    for (size_t i = 0; i < drawn.size(); ++i) {
      if (i && drawn[i] == drawn[i - 1]) continue;
      bool used = false;
      for (const Value& t : taken) used = used || RTRIM(t.Text()) == drawn[i];
      if (!used) pool.free.push_back(drawn[i]);
    }
  }
  FundRef = pool.free.back();
  pool.free.pop_back();
  return FundRef;
}

void TFundLoad::CalcWitholding(std::string* warning) {
  Amount = Cents(Amount);
  if (TranType == "SALE" || TranType == "RETU") {
    Decimal fees;
    const auto m = Merch();
    if (UserFee > Decimal(0)) {
      fees = UserFee;  // the cardholder already paid it
    } else if (m && m->IsPrepay()) {
      if (TranType == "RETU") {
        // CRRefFee in cents, CRRefDisc in percent; a return is negative.
        fees = CargoNumber(*m, "CRRefFee") / Decimal(100) +
               Amount * CargoNumber(*m, "CRRefDisc") / Decimal(100);
      } else if (m->IsSetFee()) {
        fees = CargoNumber(*m, "HoldCRTxn") + Amount * CargoNumber(*m, "HoldCRPer") / Decimal(100);
      } else if (CalcTxnFee()) {
        fees = CalcTxnFee()(ALLTRIM(MerchID), Amount, ICCode);
      } else {
        const std::string text =
            "Funding fee calculator not available - " + MerchID + " fees withheld 0";
        if (warning)
          *warning = text;
        else
          ACTIVITYLOGPOST(text, "ERROR");
      }
    }
    if (Platform > Decimal(0) && TranType == "SALE") fees += Platform;
    Fees = Cents(fees);
  } else {
    Fees = Cents(Fees);
  }
  // What the row adds to the merchant's balance, for every kind.
  Total = Amount - Fees;
}

bool TFundLoad::CheckDuplicate() const {
  return !SQLGETVALUE(
              "SELECT id FROM funding WHERE MerchID=%1 AND DateTime=%2 AND FileName=%3 AND "
              "RefNum=%4 LIMIT 1",
              Value(), MerchID, SqlDateTime(DateTime), FileName, RefNum)
              .IsNil();
}

bool TFundLoad::PostedOnce() const {
  return CheckDuplicate();  // the PostOnce key is the duplicate rule
}

int64_t TFundLoad::SearchDupFundingId() const {
  const Value v = SQLGETVALUE(
      "SELECT id FROM funding WHERE MerchID=%1 AND FileName=%2 AND RefNum=%3 ORDER BY id LIMIT 1",
      Value(), MerchID, FileName, RefNum);
  return v.IsNumber() ? v.Number().ToInt64() : 0;
}

std::string TFundLoad::CheckKey() const {
  return CDATABASE + '\n' + std::to_string(OSERVER->ThreadId()) + '\n' + MerchID + '\n' + DateTime +
         '\n' + FileName + '\n' + RefNum + '\n' + TranType;
}

int64_t TFundLoad::Lookup(bool anyTime, std::string* fundRef) {
  checked_.clear();
  if (TranType == "PURC" || TranType == "PRCO") TranType = "SALE";
  const bool keepsBalance = FUNDISBALANCEKIND(TranType);
  auto& memo = MemoNow();
  const auto known = keepsBalance ? memo.find(MerchID) : memo.end();
  const bool readBalance = keepsBalance && known == memo.end();

  // The duplicate, the merchant's row count and (when not remembered) its
  // balance, in one statement.
  std::string sql = anyTime ? "SELECT d.id, d.FundRef" : "SELECT d.id";
  if (keepsBalance) sql += std::string(", ") + kRowsSql + " AS nRows";
  if (readBalance) sql += std::string(", ") + kSettSql + " AS settBal, " + kOpenSql + " AS openSum";
  sql += " FROM (SELECT 1) one LEFT JOIN (SELECT id, FundRef FROM funding WHERE MerchID=%1 AND ";
  sql += anyTime ? "FileName=%3 AND RefNum=%4 ORDER BY id LIMIT 1"
                 : "DateTime=%2 AND FileName=%3 AND RefNum=%4 LIMIT 1";
  sql += ") d ON 1";
  const MapRef row = SQLGETHASH(sql, MerchID, SqlDateTime(DateTime), FileName, RefNum);
  if (!row || row->Empty()) return -1;
  const int64_t dup = NumberOf(*row, "id").ToInt64();
  if (fundRef) *fundRef = TextOf(*row, "FundRef");
  if (keepsBalance) {
    const long long rows = NumberOf(*row, "nRows").ToInt64();
    if (readBalance) {
      memo[MerchID] = {NumberOf(*row, "settBal") + NumberOf(*row, "openSum"), rows};
    } else if (known->second.rows != rows) {
      // Someone else wrote rows of this merchant: take its balance afresh.
      const MapRef again = SQLGETHASH(std::string("SELECT ") + kRowsSql + " AS nRows, " + kSettSql +
                                          " AS settBal, " + kOpenSql + " AS openSum",
                                      MerchID);
      if (!again || again->Empty()) {
        memo.erase(known);
        return -1;
      }
      known->second = {NumberOf(*again, "settBal") + NumberOf(*again, "openSum"),
                       NumberOf(*again, "nRows").ToInt64()};
    }
  }
  if (dup == 0) checked_ = CheckKey();
  return dup;
}

int64_t TFundLoad::FindPosted(std::string* fundRef) {
  const int64_t dup = Lookup(true, fundRef);
  if (dup < 0) {
    // The combined look-up failed: the plain one decides.
    checked_.clear();
    const int64_t id = SearchDupFundingId();
    if (id && fundRef)
      *fundRef = ALLTRIM(
          SQLGETVALUE("SELECT FundRef FROM funding WHERE id=%1", Value(""), Value(id)).Text());
    return id;
  }
  return dup;
}

std::string TFundLoad::Save(bool report) {
  LastError.clear();
  if (TranType == "PURC" || TranType == "PRCO") TranType = "SALE";
  const bool keepsBalance = FUNDISBALANCEKIND(TranType);
  if (keepsBalance) {
    const std::string warning = UnfundedWarning();
    if (!warning.empty()) ACTIVITYLOGPOST(warning, "ERROR");
  }
  // FindPosted just now found no row of this merchant, file and reference
  // (a wider rule than the duplicate rule here) and readied the balance.
  const bool checked = !checked_.empty() && checked_ == CheckKey();
  checked_.clear();
  if (!checked) {
    // A row already settled is found here; an unsettled one racing in from
    // another workstation is refused by the PostOnce key below.
    const int64_t dup = Lookup(false, nullptr);
    checked_.clear();
    if (dup > 0) return "D";
    if (dup < 0 && CheckDuplicate()) return "D";
  }
  auto& memo = MemoNow();
  if (keepsBalance) {
    auto known = memo.find(MerchID);
    if (known == memo.end()) {
      // The look-up could not read it: the plain sum.
      const long long rows =
          SQLGETVALUE(std::string("SELECT ") + kRowsSql, Value(0), MerchID).Number().ToInt64();
      known = memo.emplace(MerchID, Remembered{FUNDBALANCE(MerchID), rows}).first;
    }
    Reckon(known->second.balance);
  } else {
    Reckon(std::nullopt);
  }

  action_ = std::string("INSERT INTO funding (") + kInsertColumns + ") VALUES " + Values(*this);
  if (!OSERVER->Execute(action_)) {
    LastError = OSERVER->Error();
    // Refused by the PostOnce key: the other workstation's row is in.
    if (LastError.find("Duplicate entry") != std::string::npos && PostedOnce()) {
      LastError.clear();
      return "D";
    }
    if (LastError.empty()) LastError = "Append failed";
    if (report) ReportSaveError();
    return "E";
  }
  id = static_cast<int64_t>(mysql_insert_id(OSERVER->Handle()));
  if (id == 0) id = SQLLASTAUTOINC().ToInt64();
  if (keepsBalance) {
    Remembered& r = memo[MerchID];
    r.balance = Balance;
    ++r.rows;
  } else {
    // Any other row moves the balance its own way (a SETT row resets it).
    memo.erase(MerchID);
  }
  return "A";
}

std::string TFundLoad::UnfundedWarning() const {
  const auto m = Merch();
  return m && m->IsFunding() ? "" : "Funding transaction posted to unfunded merchant - " + MerchID;
}

void TFundLoad::Reckon(const std::optional<Decimal>& startBal, std::string* warning) {
  if (startBal) StartBal = *startBal;
  CalcWitholding(warning);
  if (startBal) Balance = StartBal + Total;
  SourceFee = Cents(SourceFee);
  SourceHST = Cents(SourceHST);
}

void TFundLoad::ReportSaveError() const {
  // The statement holds the row's values (a chargeback's card number):
  // masked like every statement that is logged.
  const std::string action = SQLREDACT(action_);
  ADDTOFILE(PROGRAMPATH("SQLERROR.txt"), std::string(kCRLF) + action + kCRLF +
                                             SQLREDACTERROR(LastError, action_) + kCRLF + action +
                                             kCRLF + "Merch:" + MerchID);
  ACTIVITYLOGPOST("SQL APPEND ERROR : " + action_ + " added to SQLError.txt", "ERROR");
}

bool TFundLoad::Load(const ValueMap& row) {
  id = NumberOf(row, "id").ToInt64();
  MerchID = TextOf(row, "MerchID");
  DateTime = DateTimeOf(row, "DateTime");
  PostDate = DateTimeOf(row, "PostDate");
  FileName = TextOf(row, "FileName");
  TermID = TextOf(row, "TermID");
  TranType = TextOf(row, "TranType");
  CardType = TextOf(row, "CardType");
  CardNum = TextOf(row, "CardNum");
  RefNum = TextOf(row, "RefNum");
  AuthNum = TextOf(row, "AuthNum");
  Amount = NumberOf(row, "Amount");
  Fees = NumberOf(row, "Fees");
  Total = NumberOf(row, "Total");
  Balance = NumberOf(row, "Balance");
  SettNum = TextOf(row, "SettNum");
  Source = TextOf(row, "Source");
  SourceFee = NumberOf(row, "SourceFee");
  SourceHST = NumberOf(row, "SourceHST");
  SourceMID = TextOf(row, "SourceMID");
  SourceTID = TextOf(row, "SourceTID");
  const Value cargo = row.Get("Cargo");
  Cargo = cargo.IsText() ? cargo.Text() : "";
  FundRef = TextOf(row, "FundRef");
  return true;
}

bool TFundLoad::Load(int64_t rowId) {
  const MapRef row = SQLGETHASH("SELECT * FROM funding WHERE id=%1", Value(rowId));
  if (!row || row->Empty()) {
    Stop("Load Funding Record", "Funding record not found");
    return false;
  }
  return Load(*row);
}

bool TFundLoad::Update(bool report) {
  LastError.clear();
  if (id == 0) {
    Stop("Update Funding Record", "Cannot update a new record");
    return false;
  }
  if (SQLGETVALUE("SELECT id FROM funding WHERE id=%1", Value(), Value(id)).IsNil()) {
    Stop("Update Funding Record", "Funding record not found");
    return false;
  }
  action_ = SQLSUBSTITUTE(
      "UPDATE funding SET DateTime=%1, PostDate=%2, FileName=%3, MerchID=%4, TermID=%5, "
      "TranType=%6, CardType=%7, CardNum=%8, RefNum=%9, AuthNum=%10, SettNum=%11, Amount=%12, "
      "Fees=%13, Total=%14, Balance=%15, Source=%16, SourceFee=%17, SourceHST=%18, SourceMID=%19, "
      "SourceTID=%20, Cargo=%21, FundRef=%22 WHERE id=%23",
      SqlDateTime(DateTime), SqlDateTime(PostDate), FileName, MerchID, TermID, TranType, CardType,
      CardNum, RefNum, AuthNum, SettNum, Cents(Amount), Cents(Fees), Cents(Total), Cents(Balance),
      Source, Cents(SourceFee), Cents(SourceHST), SourceMID, SourceTID, Cargo, FundRef, Value(id));
  if (!OSERVER->Execute(action_)) {
    LastError = OSERVER->Error();
    if (report) ACTIVITYLOGPOST("SQL UPDATE ERROR : " + LastError, "ERROR");
    return false;
  }
  return true;
}

// ---- TFundBatch ---------------------------------------------------------------

namespace {

// A key text as the ledger's collation (utf8mb4_general_ci, PAD SPACE)
// compares it, for plain ASCII: letters without case, trailing blanks
// dropped. nullopt for any other text.
std::optional<std::string> FoldKey(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string> FoldKey(std::string_view merch, std::string_view file,
                                   std::string_view ref) {
  const auto m = FoldKey(merch), f = FoldKey(file), r = FoldKey(ref);
  if (!m || !f || !r) return std::nullopt;
  return *m + '\x1f' + *f + '\x1f' + *r;
}

Decimal NumberIn(const Value& v) {
  return v.IsNumber() ? v.Number() : Decimal::FromText(v.Text());
}

// The row count of each of `counted` and the balance parts (the last SETT
// row's Balance, the net of the rows not settled) of each of `summed`, as
// Lookup reads them for one, by the merchant's folded key; nullopt when the
// read failed.
struct LedgerRead {
  long long rows = 0;
  Decimal sett, open;
};
std::optional<std::map<std::string, LedgerRead>> LedgerOf(const Array& counted,
                                                          const Array& summed) {
  std::map<std::string, LedgerRead> read;
  if (counted.empty() && summed.empty()) return read;
  std::vector<std::string> parts;
  if (!counted.empty())
    parts.push_back("SELECT 'n',MerchID,COUNT(*) FROM funding WHERE MerchID IN %1 GROUP BY MerchID");
  if (!summed.empty()) {
    parts.push_back(
        "SELECT 's',f.MerchID,f.Balance FROM funding f JOIN (SELECT MAX(id) id FROM funding "
        "WHERE MerchID IN %2 AND TranType='SETT' GROUP BY MerchID) l ON l.id=f.id");
    parts.push_back(
        "SELECT 'o',MerchID," + kOpenNet + " FROM funding WHERE MerchID IN %2 AND " + kOpenRows +
        " GROUP BY MerchID");
  }
  std::string sql;
  for (const std::string& p : parts) sql += (sql.empty() ? "" : " UNION ALL ") + p;
  for (const Value& r : SQLGETLIST(sql, Value(counted), Value(summed))) {
    if (!r.IsArray() || r.Arr().size() < 3) return std::nullopt;
    const Array& a = r.Arr();
    const auto merch = FoldKey(a[1].Text());
    if (!merch) return std::nullopt;
    LedgerRead& m = read[*merch];
    const std::string kind = a[0].Text();
    if (kind == "n") m.rows = NumberIn(a[2]).ToInt64();
    if (kind == "s") m.sett = NumberIn(a[2]);
    if (kind == "o") m.open = NumberIn(a[2]);
  }
  if (OSERVER->NetErr()) return std::nullopt;
  return read;
}

}  // namespace

size_t TFundBatch::Add(TFundLoad row) {
  rows_.push_back(Entry{std::move(row), {}, {}, std::nullopt, {}});
  return rows_.size() - 1;
}

const std::string* TFundBatch::Posted(size_t i) const {
  return rows_[i].posted ? &*rows_[i].posted : nullptr;
}

bool TFundBatch::Find() {
  if (rows_.empty()) return true;
  // The merchants by their key: two spellings of one merchant would share
  // a balance on the server and not in the memory of balances.
  std::map<std::string, std::string> spelling;
  Array merchants, files, refs;
  std::set<std::string> seenFile, seenRef;
  for (Entry& e : rows_) {
    TFundLoad& f = e.row;
    if (f.TranType == "PURC" || f.TranType == "PRCO") f.TranType = "SALE";
    if (!FUNDISBALANCEKIND(f.TranType)) return false;
    const auto key = FoldKey(f.MerchID, f.FileName, f.RefNum);
    if (!key) return false;
    e.key = *key;
    e.merchKey = *FoldKey(f.MerchID);
    const auto [at, added] = spelling.emplace(e.merchKey, f.MerchID);
    if (added)
      merchants.emplace_back(f.MerchID);
    else if (at->second != f.MerchID)
      return false;
    if (seenFile.insert(f.FileName).second) files.emplace_back(f.FileName);
    if (seenRef.insert(f.RefNum).second) refs.emplace_back(f.RefNum);
  }
  // Rows stored before: each key's first row, as FindPosted takes it. The
  // three lists may match more rows than the keys do; the keys pick theirs.
  std::map<std::string, std::string> stored;
  for (const Value& r : SQLGETLIST("SELECT MerchID,FileName,RefNum,FundRef FROM funding WHERE "
                                   "MerchID IN %1 AND FileName IN %2 AND RefNum IN %3 ORDER BY id",
                                   Value(merchants), Value(files), Value(refs))) {
    if (!r.IsArray() || r.Arr().size() < 4) return false;
    const Array& a = r.Arr();
    const auto key = FoldKey(a[0].Text(), a[1].Text(), a[2].Text());
    if (!key) return false;
    stored.emplace(*key, ALLTRIM(a[3].Text()));
  }
  if (OSERVER->NetErr()) return false;
  std::map<std::string, std::string> earlier;  // the new rows' keys, in order
  for (Entry& e : rows_) {
    if (const auto s = stored.find(e.key); s != stored.end()) {
      e.posted = s->second;
    } else if (const auto b = earlier.find(e.key); b != earlier.end()) {
      e.posted = b->second;
    } else {
      earlier.emplace(e.key, e.row.FundRef);
    }
  }
  return true;
}

bool TFundBatch::Store() {
  if (rows_.empty()) return true;
  // Each merchant's row count, and the balance of those this process does
  // not remember: the balances remembered hold while the counts agree.
  auto& memo = MemoNow();
  Array counted, summed;
  std::set<std::string> seen;
  for (const Entry& e : rows_) {
    if (!seen.insert(e.merchKey).second) continue;
    (memo.count(e.row.MerchID) ? counted : summed).emplace_back(e.row.MerchID);
  }
  auto read = LedgerOf(counted, summed);
  if (!read) return false;
  Array again;  // remembered, but another workstation wrote rows since
  for (const Value& m : counted) {
    const std::string merch = m.Text();
    const long long rows = (*read)[*FoldKey(merch)].rows;
    if (memo.at(merch).rows != rows) again.emplace_back(merch);
  }
  if (!again.empty()) {
    const auto fresh = LedgerOf(again, again);
    if (!fresh) return false;
    for (const auto& [merch, r] : *fresh) (*read)[merch] = r;
  }

  // What one Save after another would remember and write.
  std::map<std::string, Remembered> now;
  std::string text;
  size_t count = 0;
  for (Entry& e : rows_) {
    TFundLoad& f = e.row;
    auto at = now.find(f.MerchID);
    if (at == now.end()) {
      const LedgerRead& r = (*read)[e.merchKey];
      const auto known = memo.find(f.MerchID);
      at = now.emplace(f.MerchID, known != memo.end() && known->second.rows == r.rows
                                      ? known->second
                                      : Remembered{r.sett + r.open, r.rows})
               .first;
    }
    if (e.posted) continue;
    if (std::string w = f.UnfundedWarning(); !w.empty()) e.warnings.push_back(std::move(w));
    std::string fee;
    f.Reckon(at->second.balance, &fee);
    if (!fee.empty()) e.warnings.push_back(std::move(fee));
    at->second.balance = f.Balance;
    ++at->second.rows;
    SQLLOADROW(text, Fields(f));
    ++count;
  }
  auto insert = [&] {
    std::string stmt = std::string("INSERT INTO funding (") + kInsertColumns + ") VALUES ";
    bool first = true;
    for (const Entry& e : rows_) {
      if (e.posted) continue;
      stmt += (first ? "" : ",") + Values(e.row);
      first = false;
    }
    return stmt;
  };
  if (count > 0 && !SQLBULKINSERT("funding", kInsertColumns, text, count, insert)) {
    OSERVER->Error();
    return false;
  }
  for (const auto& [merch, r] : now) memo[merch] = r;
  return true;
}

void TFundBatch::Report(size_t i) const {
  for (const std::string& w : rows_[i].warnings) ACTIVITYLOGPOST(w, "ERROR");
}

// ---- Profile and balance ---------------------------------------------------------

FundingProfile FundingProfile::New(const std::string& merchId) {
  const auto m = MERCHANT(ALLTRIM(merchId));
  return m ? Of(*m) : FundingProfile();
}

FundingProfile FundingProfile::Of(const MerchantCls& m) {
  FundingProfile p;
  p.IsFunded = m.IsFunding();
  // The plan the merchant bills under: without one of its own, the default plan.
  p.IsCustPay = ALLTRIM(m.BillPlan()) == "CP";
  p.Freq = m.Cargo.Has("FundingFreq") ? m.Cargo.GetValue("FundingFreq") : "W";
  p.CRPercent = CargoNumber(m, "HoldCRPer");
  p.CRTran = CargoNumber(m, "HoldCRTxn");
  p.DBPercent = CargoNumber(m, "HoldDBPer");
  p.DBTran = CargoNumber(m, "HoldDBTxn");
  p.ResPercent = CargoNumber(m, "ReservePercent");
  p.ResDays = CargoNumber(m, "ReserveDays");
  p.ResMin = CargoNumber(m, "ReserveMinimum");
  p.ResMax = CargoNumber(m, "ReserveMaximum");
  p.DelayDays = CargoNumber(m, "DelayDays");
  p.SettFee = CargoNumber(m, "SettFee");
  return p;
}

Decimal FUNDBALANCE(const std::string& merchId) {
  // The last settlement posted, as the payout takes it: a changed delay can
  // give a later settlement an earlier cut-off date.
  const MapRef row = SQLGETHASH(
      std::string("SELECT ") + kSettSql + " AS settBal, " + kOpenSql + " AS openSum", merchId);
  if (!row || row->Empty()) return Decimal(0);
  return NumberOf(*row, "settBal") + NumberOf(*row, "openSum");
}

void FUNDBALANCEFORGET() {
  Memo() = Memory{};
}

// ---- Operator actions ------------------------------------------------------------

namespace {

const char* const kAdjustTitle = "Adjust Funding Account Balance";

std::string Yesterday120001() {
  return Today().AddDays(-1).Text8() + "120001";
}

void SaveResultBox(const std::string& what, const std::string& code) {
  std::string why;
  if (code == "D")
    why = "DUPLICATE TRANSACTION";
  else if (code == "E")
    why = "APPEND ERROR";
  else
    why = "Unknown code: " + code;
  Stop(kAdjustTitle, what + " not added" + kCRLF + why);
}

}  // namespace

void FUNDPOSTADJUST(const std::string& merchId) {
  if (FUNDINGCHECKALERT()) {
    Stop("Funding Adjustment", "Cannot post adjustments until funding has been done.");
    return;
  }
  const Array got = INPUTWINDOW("Add Funding Adjustment", {Value("Description"), Value("Amount")},
                                {Value(std::string()), Value(Decimal(0))},
                                {Value(Decimal(30)), Value("999999.99")});
  if (got.size() < 2 || INPUTWINCANCELLED(Value(got))) return;
  const std::string descrip = ALLTRIM(got[0].Text());
  const Decimal amount =
      Cents(got[1].IsNumber() ? got[1].Number() : Decimal::FromText(got[1].Text()));
  if (descrip.empty() || amount.IsZero()) return;
  if (!OPERATOR().YesNo(kAdjustTitle,
                        "Post adjustment of $" + STRT(amount, 12, 2) + kCRLF +
                            "Reason: " + descrip + kCRLF + "to account " + merchId,
                        false))
    return;

  TFundLoad row = TFundLoad::New();
  row.MerchID = merchId;
  row.DateTime = Yesterday120001();
  row.PostDate = DTNOW();
  row.TranType = "AJMT";
  row.CardType = "DEBIT";
  row.RefNum = descrip;
  row.Amount = amount;
  row.Total = amount;
  row.Source = CUSER;
  const std::string code = row.Save();
  if (code != "A") {
    SaveResultBox("Adjustment", code);
    return;
  }
  if (OPERATOR().YesNo("Funding Adjustment", "Add a offset charge to the merchant account?",
                       false) &&
      OneTimeCharge()) {
    OneTimeCharge()({merchId, descrip, amount.Abs(), amount.Abs(), amount.IsNegative(), false});
  }
  OPERATOR().Message(MsgKind::Exclamation, kAdjustTitle,
                     std::string("Adjustment has been added") + kCRLF + kCRLF +
                         "Make sure to run a second funding report today" + kCRLF +
                         "after all adjustments are done");
}

void FUNDPOSTCHARGEBACK(const std::string& merchId) {
  const Array got =
      INPUTWINDOW("Add Chargeback", {Value("Case Num"), Value("Amount"), Value("Card Num")},
                  {Value(std::string()), Value(Decimal(0)), Value(std::string())},
                  {Value(Decimal(30)), Value("999999.99"), Value(Decimal(30))});
  if (got.size() < 3 || INPUTWINCANCELLED(Value(got))) return;
  const std::string caseNum = ALLTRIM(got[0].Text());
  const Decimal amount =
      Cents(got[1].IsNumber() ? got[1].Number() : Decimal::FromText(got[1].Text()));
  // A chargeback takes money back from the merchant: a typed amount of no
  // cents, or a negative one (which would credit the merchant and still
  // charge the fee), is refused before anything is asked or written.
  if (amount <= Decimal(0)) {
    Stop(kAdjustTitle,
         std::string("Chargeback not added") + kCRLF + "The amount must be more than zero");
    return;
  }
  const std::string typed = ALLTRIM(got[2].Text());
  // The card number is never shown or stored in clear.
  const std::string masked = MaskCard(typed);
  const std::string text = "Post chargeback of $" + STRT(amount, 12, 2) + kCRLF +
                           "Case Num: " + caseNum + kCRLF + "Card Num: " + masked;
  if (!OPERATOR().YesNo(kAdjustTitle, text + kCRLF + "to account " + merchId, false)) return;

  TFundLoad row = TFundLoad::New();
  row.MerchID = merchId;
  row.DateTime = Yesterday120001();
  row.PostDate = DTNOW();
  row.TranType = "CHBK";
  row.CardType = typed.starts_with("4") ? "VISA" : typed.starts_with("5") ? "MCRD" : "CREDIT";
  row.CardNum = masked;
  // The case number may take 30 characters, the file name column 20: the
  // file name keeps what fits, the full case number stays in RefNum.
  row.FileName = UTF8LEFT("CHBK_" + caseNum, 20);
  row.RefNum = caseNum;
  row.Amount = -amount;
  row.Total = -amount;
  row.Source = "ELAVON";

  // The chargeback and its own funding file go in together or not at all.
  std::string code = "E";
  DbTransaction tx;
  if (tx.Open()) {
    code = row.Save(false);
    if (code == "A") {
      TFundLoad file = row;
      file.id = 0;
      file.MerchID = "";
      file.TranType = "FUND";
      file.Balance = Decimal(0);
      const std::string fileCode = file.Save(false);
      if (fileCode != "A") {
        code = fileCode;
        row.LastError = file.LastError;
        tx.Rollback();
        FUNDBALANCEFORGET();
        if (code == "E") file.ReportSaveError();
      } else if (!tx.Commit()) {
        code = "E";
        FUNDBALANCEFORGET();
      }
    } else {
      tx.Rollback();
      if (code == "E") row.ReportSaveError();
    }
  } else {
    row.LastError = tx.Error();
  }
  if (code != "A") {
    SaveResultBox("Chargeback", code);
    return;
  }

  const Decimal fee = Decimal::FromText(SETTLOAD("Chargeback Fee", Value("50.00")).Text());
  if (OneTimeCharge()) OneTimeCharge()({merchId, "Chargeback Fee", fee, fee, false, true});
  // The note opens in the task window, where the operator may add to it.
  STARTTASK(merchId, "NOTE", "Chargeback Posted to Account", text);
}

// ---- The funding-due alert ---------------------------------------------------------

bool ISFUNDINGACTIVE() {
  return SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical();
}

void SETFUNDINGACTIVE(bool on) {
  SETTSAVEINI("Program", "AutoDailyFunding", Value(on));
}

namespace {

bool ShowAlert(bool due) {
  MAINSYSTEMALERT(due ? "Funding DUE" : "");
  return due;
}

// Any active funded merchant whose frequency letter is among the codes.
bool AnyMerchantDue(const std::string& codes) {
  std::vector<std::string> ids;
  for (const Value& v : SQLGETLIST(
           "SELECT MerchID FROM merchant WHERE Status='A' AND Cargo LIKE '%IsFunding%' ORDER BY "
           "MerchID"))
    ids.push_back(ALLTRIM(v.Text()));
  MERCHCACHELOAD(ids);  // one read for all of them, not one each
  for (const std::string& id : ids) {
    const auto m = MERCHANT(id);
    if (!m || !m->IsFunding()) continue;
    const std::string freq = ALLTRIM(m->CargoProperty("FundingFreq").Text());
    if (freq.size() == 1 && codes.find(freq) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool FUNDINGCHECKALERT() {
  const std::string now = DTNOW();
  const std::string time = now.substr(8, 6);
  if (time < "120000") return ShowAlert(false);
  HolidayScope holidays;
  const Date today = Today();
  if (!ISBUSINESSDAY(today)) return ShowAlert(false);
  const Date lastRun = SettingDate("LastFundingRun", "20000101");
  if (today <= lastRun) return ShowAlert(false);

  bool due = false;
  if (SETTLOAD("FundWeekly", Value(false), true).Logical()) {
    const bool tuesday = today.DayOfWeek() == 3;
    due = (tuesday && lastRun < today.AddDays(-1)) || (today - lastRun > 7);
  } else {
    std::string codes = "D";
    if (ISFIRSTBUSDOW(today)) codes += "W";
    if (ISFIRSTBUSDOM(today)) codes += "M";
    due = AnyMerchantDue(codes);
  }

  if (due && time > "140000" && today > SettingDate("LastFundingEmail", "20000101")) {
    // At most once a day, whichever workstation's timer gets here: the day
    // is read again under a lock and recorded before the mail is queued, so
    // neither a second workstation nor a day that could not be recorded
    // mails again at the next tick.
    DbNamedLock lock(DBLOCKNAME("fundingalert"), 0);
    if (lock.Held() && today > SettingDate("LastFundingEmail", "20000101") &&
        SETTSAVE("LastFundingEmail", Value(today.Text8())))
      MAILSEND(SETTLOAD("Admin Email", Value("")).Text(), "Funding Not Run Yet",
               "Please run the funding (" + CDATABASE + ")");
  }
  return ShowAlert(due);
}

// ---- Seams -------------------------------------------------------------------------

void FUNDSETONETIMECHARGE(std::function<void(const FundOneTimeCharge&)> open) {
  OneTimeCharge() = std::move(open);
}

void FUNDSETCALCTXNFEE(
    std::function<Decimal(const std::string&, const Decimal&, const std::string&)> calc) {
  CalcTxnFee() = std::move(calc);
}

void FUNDINGINSTALL() {
  MAINSETFUNDINGALERT([] { FUNDINGCHECKALERT(); });
}
