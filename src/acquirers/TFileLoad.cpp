#include "acquirers/TFileLoad.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <type_traits>

#include "acquirers/TransactionCls.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "dealers/AcqPro.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"

namespace {

constexpr size_t kChunk = 500;
constexpr const char* kColumns =
    "MerchantID,DateTime,PostDate,Oper,TranType,CardType,CardNum,Expiry,EntryMethod,RefNum,"
    "Amount,ResponseStr,AuthNumber,PinPadID,Voided,Approved,id_processor,id_aquirer,UserFee,"
    "HaulageFee,ISOFee,Cargo,LoadKey";

std::string Sha256Hex(const std::string& data) {
  // Fetched once: an implicit fetch on every digest costs more than the
  // digest of a daily-file line itself.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, md ? md : EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(len * 2, '\0');
  for (unsigned i = 0; i < len; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

// A text as its column keeps it: cut to the column's width, trailing blanks
// dropped, compared without case.
std::string AsStored(const std::string& s, size_t width) {
  return UpperAscii(RTRIM(UTF8LEFT(s, width)));
}

std::string Last4(const std::string& masked) {
  const std::string t = RTRIM(masked);
  return t.size() > 4 ? t.substr(t.size() - 4) : t;
}

// The row's fields from Oper to Cargo (see EachField): those a caller may
// have written ahead as MiddleText.
template <typename F>
void EachMiddleField(const TFileLoad& r, F&& field) {
  field(std::string_view(r.Oper));
  field(std::string_view(r.TranType));
  field(std::string_view(r.CardType));
  field(std::string_view(TRANMASKCARD(r.CardNum)));
  field(std::string_view(r.Expiry));
  field(std::string_view(r.Entry));
  field(std::string_view(r.RefNum));
  field(r.Amount);
  field(std::string_view(r.ResponseStr));
  field(std::string_view(r.AuthNumber));
  field(std::string_view(r.PinPadID));
  field(r.Voided);
  field(r.Approved);
  field(Decimal(r.id_Processor));
  field(Decimal(r.id_Acquirer));
  field(r.UserFee);
  field(r.HaulageFee);
  field(r.ISOFee);
  field(std::string_view(r.Cargo));
}

// The row's fields in the order of kColumns, each given to `field` as a
// text (std::string_view), an amount or number (Decimal) or a logical (bool).
template <typename F>
void EachField(const TFileLoad& r, const std::string& key, F&& field) {
  field(std::string_view(r.MerchID));
  field(std::string_view(TRANSQLDATETIME(r.DateTime)));
  field(std::string_view(TRANSQLDATETIME(r.PostDate)));
  EachMiddleField(r, field);
  field(std::string_view(key));
}

// The row as the VALUES of an INSERT: "(literal,...)".
std::string RowValues(const TFileLoad& r, const std::string& key) {
  std::string out = "(";
  EachField(r, key, [&](const auto& v) {
    if (out.size() > 1) out += ',';
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
      out += SQLWRAP(Value(std::string(v)));
    else
      out += SQLWRAP(Value(v));
  });
  out += ')';
  return out;
}

// A field of LOAD DATA text as SQLLOADROW writes its Value, without making
// the Value, and the tab after it.
auto TextField(std::string& out) {
  return [&out](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string_view>)
      SQLLOADTEXT(out, v);
    else if constexpr (std::is_same_v<T, bool>)
      out += v ? '1' : '0';
    else
      out += STRT(v);
    out += '\t';
  };
}

// The same row as a line of LOAD DATA text; the fields from Oper to Cargo
// as the caller wrote them ahead, if it did.
void RowText(std::string& out, const TFileLoad& r, const std::string& key) {
  auto field = TextField(out);
  field(std::string_view(r.MerchID));
  field(std::string_view(TRANSQLDATETIME(r.DateTime)));
  field(std::string_view(TRANSQLDATETIME(r.PostDate)));
  if (r.MiddleText.empty())
    EachMiddleField(r, field);
  else
    out += r.MiddleText;
  field(std::string_view(key));
  out.back() = '\n';  // the line ends after the last field
}

}  // namespace

std::string TFILELOADMIDDLETEXT(const TFileLoad& row) {
  std::string out;
  EachMiddleField(row, TextField(out));
  return out;
}

namespace {

std::string InsertOne(const TFileLoad& r, const std::string& key) {
  return std::string("INSERT INTO `transaction` (") + kColumns + ") VALUES " + RowValues(r, key);
}

int64_t StoredKey(const std::string& key) {
  return SQLGETVALUE("SELECT TranCode FROM `transaction` WHERE LoadKey=%1", Value(0), key)
      .Number()
      .ToInt64();
}

std::map<std::string, int64_t> StoredKeys(const std::vector<std::string>& keys) {
  std::map<std::string, int64_t> out;
  for (size_t start = 0; start < keys.size(); start += kChunk) {
    Array chunk;
    for (size_t i = start; i < std::min(keys.size(), start + kChunk); ++i)
      chunk.push_back(Value(keys[i]));
    for (const Value& r :
         SQLGETLIST("SELECT LoadKey,TranCode FROM `transaction` WHERE LoadKey IN %1", Value(chunk)))
      if (r.IsArray() && r.Arr().size() >= 2)
        out[r.Arr()[0].Text()] = r.Arr()[1].Number().ToInt64();
  }
  return out;
}

void ReportInsertError(const TFileLoad& r, const std::string& stmt, const std::string& error) {
  const std::string shown = SQLREDACT(stmt);
  MEMOWRIT(PROGRAMPATH("SQLERROR.txt"),
           shown + "\r\n" + error + "\r\n" + shown + "\r\nMerch:" + r.MerchID);
  ACTIVITYLOGPOST("SQL APPEND ERROR : " + shown, "ERROR");
}

void WarnInactive(const TFileLoad& r) {
  MerchantRef m = MERCHANT(r.MerchID);
  if (m && ALLTRIM(m->Status()) == "A") return;
  ACTIVITYLOGPOST("Inactive merchant " + r.MerchID + " posted a transaction", "FILE");
  MAILSEND(
      SETTLOAD("Admin Email", Value("")).Text(),
      "Transaction Posted to Inactive Merchant - " + r.MerchID,
      "MerchID: " + r.MerchID + "\r\nTID: " + r.PinPadID + "\r\nProc: " + PRONAME(r.id_Processor));
}

bool NegativeType(const std::string& type) {
  const std::string t = UpperAscii(ALLTRIM(type));
  return t == "RETU" || t == "RETN" || t == "CHBK" || t == "ADJM" || t == "XSND";
}

}  // namespace

std::string TFILELOADKEY(const std::vector<std::string>& parts) {
  size_t size = parts.size();
  for (const std::string& p : parts) size += p.size();
  std::string joined;
  joined.reserve(size);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += '\x1f';
    joined += parts[i];
  }
  return "K" + Sha256Hex(joined);
}

// ---- TFileLoad -------------------------------------------------------------------------

std::string TFileLoad::RuleKey() const {
  return "R" +
         Sha256Hex(AsStored(MerchID, 8) + '\x1f' + AsStored(PinPadID, 20) + '\x1f' +
                   AsStored(TranType, 4) + '\x1f' + AsStored(Last4(TRANMASKCARD(CardNum)), 4) +
                   '\x1f' + Amount.Round(2).ToFixed(2) + '\x1f' + AsStored(Oper, 3) + '\x1f' +
                   (Approved ? "1" : "0") + '\x1f' + AsStored(RefNum, 40));
}

std::string TFileLoad::Key() const {
  const std::string k = ALLTRIM(LoadKey);
  return k.empty() ? RuleKey() : k;
}

bool TFileLoad::CheckDuplicate() {
  const int64_t stored = StoredKey(Key());
  if (stored != 0) {
    TranCode = stored;
    return true;
  }
  if (!ALLTRIM(LoadKey).empty()) return false;
  // Rows that other writers stored without a key.
  const int64_t found =
      SQLGETVALUE(
          "SELECT TranCode FROM `transaction` WHERE MerchantID=%1 AND PinPadID=%2 AND TranType=%3 "
          "AND RIGHT(RTRIM(CardNum),4)=%4 AND Amount=%5 AND Oper=%6 AND Approved=%7 AND RefNum=%8 "
          "LIMIT 1",
          Value(0), MerchID, PinPadID, TranType, Last4(TRANMASKCARD(CardNum)), Amount.Round(2),
          Oper, Approved, RefNum)
          .Number()
          .ToInt64();
  if (found == 0) return false;
  TranCode = found;
  return true;
}

std::string TFileLoad::Save() {
  TranCode = 0;
  if (CheckDuplicate()) return "D";
  const std::string key = Key();
  const std::string stmt = InsertOne(*this, key);
  if (!OSERVER->Execute(stmt)) {
    const std::string error = OSERVER->Error();
    // Another workstation wrote the same row a moment ago: the key refused ours.
    const int64_t stored = StoredKey(key);
    if (stored != 0) {
      TranCode = stored;
      return "D";
    }
    ReportInsertError(*this, stmt, error);
    return "E";
  }
  TranCode = SQLLASTAUTOINC().ToInt64();
  WarnInactive(*this);
  return "A";
}

TFileLoad TFileLoad::FromTransaction(const Transaction& t) {
  TFileLoad r;
  r.MerchID = t.MerchID();
  r.DateTime = t.DateTime();
  r.PostDate = t.PostDate();
  r.Oper = t.Oper();
  r.TranType = t.TranType();
  r.CardType = t.CardType();
  r.CardNum = t.CardNum();
  r.Expiry = t.Expiry();
  r.Entry = t.EntryMethod();
  r.RefNum = t.RefNum();
  r.Amount = t.Amount();
  r.ResponseStr = t.ResponseStr();
  r.AuthNumber = t.AuthNumber();
  r.PinPadID = t.TermID();
  r.Voided = t.Voided();
  r.Approved = t.Approved();
  r.id_Processor = static_cast<int>(t.id_processor().ToInt64());
  r.id_Acquirer = static_cast<int>(t.id_acquirer().ToInt64());
  r.UserFee = t.UserFee();
  r.HaulageFee = t.HaulageFee();
  r.ISOFee = t.ISOFee();
  r.Cargo = t.Cargo.GetTVString();
  r.LoadKey = t.LoadKey();
  return r;
}

// ---- TFileLoadWriter ------------------------------------------------------------------

// A flush on its way: its rows (the queue taken, whose elements stay where
// they are), those sent, the repeats of an earlier row of the flush, and the
// statement that writes them.
struct TFileLoadWriter::Sent {
  std::vector<Queued> q;
  std::vector<Queued*> rows;
  std::vector<std::pair<Queued*, Queued*>> repeats;
  std::optional<SQLBulkLoad> load;
};

TFileLoadWriter::TFileLoadWriter(size_t batchSize) : batchSize_(std::max<size_t>(1, batchSize)) {}

TFileLoadWriter::~TFileLoadWriter() {
  Flush();
}

size_t TFileLoadWriter::Add(TFileLoad row, bool batchTotals, const Value& first) {
  const size_t ticket = results_.size();
  results_.push_back({});
  const bool ruleCheck = ALLTRIM(row.LoadKey).empty();
  std::string key = row.Key();
  if (batchTotals) {
    const std::string bk = AsStored(row.MerchID, 8) + '\x1f' + AsStored(row.PinPadID, 20) + '\x1f' +
                           AsStored(row.Oper, 3);
    if (batchIndex_.emplace(bk, batches_.size()).second)
      batches_.push_back({row.MerchID, row.PinPadID, row.Oper, 0, 0, Decimal(), "", first});
  }
  queue_.push_back({ticket, std::move(row), std::move(key), ruleCheck, batchTotals});
  if (queue_.size() >= batchSize_) Flush();
  return ticket;
}

void TFileLoadWriter::Reserve(size_t rows) {
  queue_.reserve(queue_.size() + std::min(rows, batchSize_));
  results_.reserve(results_.size() + rows);
}

TFileLoadWriter::Result TFileLoadWriter::ResultOf(size_t ticket) const {
  return ticket < results_.size() ? results_[ticket] : Result{};
}

void TFileLoadWriter::CountBatch(const Queued& q, char code) {
  if (!q.batchTotals || (code != 'A' && code != 'D')) return;
  const std::string bk = AsStored(q.row.MerchID, 8) + '\x1f' + AsStored(q.row.PinPadID, 20) +
                         '\x1f' + AsStored(q.row.Oper, 3);
  auto it = batchIndex_.find(bk);
  if (it == batchIndex_.end()) return;
  TFileLoadBatch& b = batches_[it->second];
  if (code == 'A') {
    ++b.added;
    b.net += NegativeType(q.row.TranType) ? -q.row.Amount : q.row.Amount;
  } else {
    ++b.duplicates;
  }
  const std::string dt = SQLTODT(q.row.DateTime);
  if (dt > b.lastDateTime) b.lastDateTime = dt;
}

bool TFileLoadWriter::WriteOneByOne(const std::vector<Queued*>& rows) {
  bool ok = true;
  for (Queued* q : rows) {
    Result& r = results_[q->ticket];
    const std::string stmt = InsertOne(q->row, q->key);
    if (OSERVER->Execute(stmt)) {
      r = {'A', SQLLASTAUTOINC().ToInt64()};
      continue;
    }
    const std::string error = OSERVER->Error();
    if (const int64_t stored = StoredKey(q->key)) {
      r = {'D', stored};
      continue;
    }
    ReportInsertError(q->row, stmt, error);
    r = {'E', 0};
    ok = false;
  }
  return ok;
}

// Repeats of a key this writer has already seen are duplicates of it at
// once; of an earlier row of this flush, duplicates of that row once it is
// written. The rest are the flush's fresh rows.
void TFileLoadWriter::SortOutRepeats(std::vector<Queued>& q, std::vector<Queued*>& fresh,
                                     std::vector<std::pair<Queued*, Queued*>>& repeats) {
  std::unordered_map<std::string, Queued*> firstInFlush;
  for (Queued& e : q) {
    if (auto s = seen_.find(e.key); s != seen_.end()) {
      results_[e.ticket] = {'D', s->second};
      continue;
    }
    auto [it, isNew] = firstInFlush.emplace(e.key, &e);
    if (isNew)
      fresh.push_back(&e);
    else
      repeats.emplace_back(&e, it->second);
  }
}

// Rows already stored are duplicates: by key in one statement, by the rule
// for rows without an explicit key. Returns the rows to write.
std::vector<TFileLoadWriter::Queued*> TFileLoadWriter::SortOutStored(
    const std::vector<Queued*>& fresh) {
  std::vector<std::string> keys;
  for (Queued* e : fresh)
    if (checkKeysFirst || e->ruleCheck) keys.push_back(e->key);
  const auto stored = StoredKeys(keys);
  std::vector<Queued*> toInsert;
  for (Queued* e : fresh) {
    if (auto s = stored.find(e->key); s != stored.end()) {
      results_[e->ticket] = {'D', s->second};
    } else if (e->ruleCheck && e->row.CheckDuplicate()) {
      results_[e->ticket] = {'D', e->row.TranCode};
    } else {
      toInsert.push_back(e);
    }
  }
  return toInsert;
}

// The TranCodes of rows just written by one multi-row insert. They get the
// numbers from the first one on (consecutive unless the server interleaves
// another session's): that range is read, and by key whatever it did not hold.
bool TFileLoadWriter::ReadWrittenCodes(const std::vector<Queued*>& rows) {
  std::unordered_map<std::string, int64_t> codes;
  const int64_t first = SQLLASTAUTOINC().ToInt64();
  if (first > 0) {
    OSERVER->Scan(
        "SELECT LoadKey,TranCode FROM `transaction` WHERE TranCode>=" + std::to_string(first) +
            " ORDER BY TranCode LIMIT " + std::to_string(rows.size()),
        nullptr,
        [&](const TMySQLRowView& r) {
          if (r.count < 2 || r.IsNull(0)) return;
          int64_t code = 0;
          const std::string_view t = r.Text(1);
          std::from_chars(t.data(), t.data() + t.size(), code);
          codes[std::string(r.Text(0))] = code;
        },
        true);
  }
  std::vector<std::string> missing;
  for (Queued* e : rows)
    if (!codes.count(e->key)) missing.push_back(e->key);
  if (!missing.empty())
    for (const auto& [k, code] : StoredKeys(missing)) codes[k] = code;
  bool ok = true;
  for (Queued* e : rows) {
    auto c = codes.find(e->key);
    results_[e->ticket] = c == codes.end() ? Result{'E', 0} : Result{'A', c->second};
    if (c == codes.end()) ok = false;
  }
  return ok;
}

// The queued rows sorted out and those to write sent in one statement: the
// server writes all of them or none (`async`: while the caller works on).
std::unique_ptr<TFileLoadWriter::Sent> TFileLoadWriter::Send(bool async) {
  auto sent = std::make_unique<Sent>();
  sent->q = std::move(queue_);
  queue_.clear();
  std::vector<Queued*> fresh;
  SortOutRepeats(sent->q, fresh, sent->repeats);
  sent->rows = SortOutStored(fresh);
  if (!sent->rows.empty()) {
    std::string text;
    text.reserve(sent->rows.size() * 400);
    for (Queued* e : sent->rows) RowText(text, e->row, e->key);
    sent->load.emplace("`transaction`", kColumns, std::move(text), sent->rows.size(), async);
  }
  return sent;
}

// The rows of a flush written: a row refused (or written meanwhile by another
// workstation) sends them row by row, so that only that row is affected.
// Then every row's result is settled in the order of Add.
bool TFileLoadWriter::Settle(Sent& sent) {
  bool ok = true;
  if (!sent.rows.empty()) {
    const std::vector<Queued*>& rows = sent.rows;
    auto insert = [&] {
      std::string stmt = std::string("INSERT INTO `transaction` (") + kColumns + ") VALUES ";
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i) stmt += ",";
        stmt += RowValues(rows[i]->row, rows[i]->key);
      }
      return stmt;
    };
    if (sent.load->Finish(insert)) {
      ok = ReadWrittenCodes(rows);
    } else {
      OSERVER->Error();
      ok = WriteOneByOne(rows);
    }
  }
  for (auto& [e, first] : sent.repeats) {
    const Result& f = results_[first->ticket];
    results_[e->ticket] = f.code == 'E' ? Result{'E', 0} : Result{'D', f.tranCode};
  }
  for (Queued& e : sent.q) SettleRow(e);
  return ok;
}

// A row's result counted, remembered, warned about and handed to OnWritten.
void TFileLoadWriter::SettleRow(Queued& e) {
  const Result& r = results_[e.ticket];
  if (r.code != 'E' && r.tranCode != 0) seen_[e.key] = r.tranCode;
  switch (r.code) {
    case 'A':
      ++added_;
      // Once per merchant and writer: a file of an inactive merchant's
      // lines raises one warning, not one per line.
      if (warnInactive &&
          (warned ? *warned : warnedMerchants_).insert(AsStored(e.row.MerchID, 8)).second)
        WarnInactive(e.row);
      break;
    case 'D':
      ++duplicates_;
      break;
    default:
      ++errors_;
      break;
  }
  e.row.TranCode = r.tranCode;
  CountBatch(e, r.code);
  if (OnWritten) OnWritten(e.ticket, e.row, r);
}

bool TFileLoadWriter::Flush() {
  bool ok = true;
  if (sent_) {
    const std::unique_ptr<Sent> sent = std::move(sent_);
    ok = Settle(*sent);
  }
  if (queue_.empty()) return ok;
  const std::unique_ptr<Sent> sent = Send(false);
  return Settle(*sent) && ok;
}

void TFileLoadWriter::StartFlush() {
  if (sent_) Flush();  // one flush on its way at a time
  if (queue_.empty()) return;
  sent_ = Send(true);
}

void TFileLoadWriter::Discard() {
  sent_.reset();  // a load still on its way is waited for
  queue_.clear();
}

// ---- For the payout ---------------------------------------------------------------------

TFileLoad TFILELOADFROMROW(const ValueMap& row) {
  TFileLoad r;
  auto text = [&](const char* name) { return XTOC(row.Get(name, Value(""))); };
  auto number = [&](const char* name) {
    Value v = row.Get(name, Value(Decimal()));
    return v.IsNumber() ? v.Number() : Decimal::FromText(XTOC(v));
  };
  r.MerchID = text("MerchID");
  r.DateTime = text("DateTime");
  r.PostDate = text("PostDate");
  r.Oper = text("Oper");
  r.TranType = text("TranType");
  r.CardType = text("CardType");
  r.CardNum = text("CardNum");
  r.Expiry = text("Expiry");
  r.Entry = text("Entry");
  r.RefNum = text("RefNum");
  r.Amount = number("Amount");
  r.ResponseStr = text("ResponseStr");
  r.AuthNumber = text("AuthNumber");
  r.PinPadID = text("PinPadID");
  r.Voided = row.Get("Voided", Value(false)).Logical();
  r.Approved = row.Get("Approved", Value(true)).Logical();
  r.id_Processor = static_cast<int>(number("id_Processor").ToInt64());
  r.id_Acquirer = static_cast<int>(number("id_Acquirer").ToInt64());
  r.UserFee = number("UserFee");
  r.HaulageFee = number("HaulageFee");
  r.ISOFee = number("ISOFee");
  r.Cargo = text("Cargo");
  r.LoadKey = text("LoadKey");
  return r;
}

std::string TFILELOADWRITE(const ValueMap& row) {
  return TFILELOADFROMROW(row).Save();
}

namespace {

// The settlement transactions as one INSERT ... SELECT: each row's fields (as
// the VALUES of RowValues) in a table of values, its Cargo copied from the
// ledger's settlement row of the same merchant, day and reference (found
// through the ledger's MerchFile key; the posting-once key makes it one).
// Written in the rows' order, as the batch writer writes them. A table of
// values costs the server less to prepare than as many SELECTs in a UNION.
std::string CopySettlementsSql(const std::vector<TFileLoad>& rows) {
  constexpr size_t kDateTime = 1, kRefNum = 9, kCargo = 21;
  std::string sql = std::string("INSERT INTO `transaction` (") + kColumns + ") WITH v (n";
  for (size_t c = 0; c <= kCargo + 1; ++c)
    if (c != kCargo) sql += ",c" + std::to_string(c);
  sql += ") AS (VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) {
    sql += i ? ",(" : "(";
    sql += std::to_string(i);
    size_t c = 0;
    EachField(rows[i], rows[i].Key(), [&](const auto& v) {
      const size_t at = c++;
      if (at == kCargo) return;
      sql += ',';
      std::string literal;
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
        literal = SQLWRAP(Value(std::string(v)));
      else
        literal = SQLWRAP(Value(v));
      sql += at == kDateTime ? "CAST(" + literal + " AS DATETIME)" : literal;
    });
    sql += ')';
  }
  sql += ") SELECT ";
  for (size_t c = 0; c <= kCargo + 1; ++c) {
    if (c) sql += ',';
    sql += c == kCargo ? std::string("f.Cargo") : "v.c" + std::to_string(c);
  }
  sql += " FROM v JOIN funding f ON f.MerchID = v.c0 AND f.FileName = '' AND f.RefNum = v.c" +
         std::to_string(kRefNum) + " AND f.DateTime = v.c" + std::to_string(kDateTime) +
         " AND f.TranType = 'SETT' ORDER BY v.n";  // the TranCodes in the rows' order
  return sql;
}

}  // namespace

std::vector<std::string> TFILELOADWRITESETTLEMENTS(const std::vector<ValueMap>& rows) {
  if (rows.empty() || !OSERVER->InTransaction()) return TFILELOADWRITEBATCH(rows);
  std::vector<TFileLoad> loads;
  loads.reserve(rows.size());
  for (const ValueMap& row : rows) loads.push_back(TFILELOADFROMROW(row));
  // A row without a key of its own is also looked for by the rule: the batch
  // writer's part.
  if (std::any_of(loads.begin(), loads.end(),
                  [](const TFileLoad& r) { return ALLTRIM(r.LoadKey).empty(); }))
    return TFILELOADWRITEBATCH(rows);
  // Anything but every row copied (a key stored already, a ledger row not
  // found) is taken back and left to the batch writer, which sends the rows
  // and sorts out each one.
  if (!OSERVER->Execute("SAVEPOINT corvanta_sett")) return std::vector<std::string>(rows.size(), "E");
  if (OSERVER->Execute(CopySettlementsSql(loads)) && OSERVER->AffectedRows() == loads.size()) {
    std::set<std::string> warned;
    for (const TFileLoad& r : loads)
      if (warned.insert(AsStored(r.MerchID, 8)).second) WarnInactive(r);
    return std::vector<std::string>(rows.size(), "A");
  }
  OSERVER->Error();  // the copy's error is not the chunk's: the batch writer judges the rows
  if (!OSERVER->Execute("ROLLBACK TO SAVEPOINT corvanta_sett"))
    return std::vector<std::string>(rows.size(), "E");
  return TFILELOADWRITEBATCH(rows);
}

std::vector<std::string> TFILELOADWRITEBATCH(const std::vector<ValueMap>& rows) {
  TFileLoadWriter w(rows.size() + 1);
  std::vector<size_t> tickets;
  tickets.reserve(rows.size());
  for (const ValueMap& row : rows) tickets.push_back(w.Add(TFILELOADFROMROW(row), false));
  w.Flush();
  std::vector<std::string> codes;
  codes.reserve(tickets.size());
  for (size_t t : tickets) codes.push_back(std::string(1, w.ResultOf(t).code));
  return codes;
}
