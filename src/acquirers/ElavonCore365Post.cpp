// Posting of one stored daily file: the lines in groups, each group one
// database transaction holding everything its lines wrote together with the
// lines' identities in `dailypost`; then the settlement rows, the funding
// summaries, the summary text and the entity's last id.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "acquirers/ElavonLoad.h"
#include "acquirers/EmergCheck.h"
#include "acquirers/TFileLoad.h"
#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "dealers/AcqPro.h"
#include "funding/Funding.h"
#include "merchants/MerchCost.h"
#include "merchants/MerchFunc.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "ui/Kit.h"

namespace fs = std::filesystem;

namespace {

size_t g_chunk = 500;
std::function<void(long)> g_hook;
int g_depth = 0;         // posting runs open in this process
bool g_pumping = false;  // window events are being processed between groups

std::string LockName() {
  return "corvanta." + CDATABASE + ".ElavonCore365";
}

constexpr const char* CRLF = "\r\n";

std::string Right(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}
std::string Left(const std::string& s, size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

// How the server compares reference values: without case, trailing blanks ignored.
std::string Norm(const std::string& v) {
  return UpperAscii(RTRIM(v));
}

// An amount field: "$" removed, blanks trimmed; nullopt when what is left is
// not a number ("" reads as 0).
std::optional<Decimal> StrictAmount(const std::string& text) {
  std::string t;
  for (char c : text)
    if (c != '$') t += c;
  t = ALLTRIM(t);
  if (t.empty()) return Decimal();
  return Decimal::Parse(t);
}

// YYYYMMDD of an MMDDYYYY text without reporting; "" when it is no date.
std::string QuietDate(const std::string& text) {
  const std::string t = ALLTRIM(text);
  if (t.size() != 8 || !ISALLDIGITS(t)) return "";
  const std::string ymd = t.substr(4, 4) + t.substr(0, 2) + t.substr(2, 2);
  return Date::FromText8(ymd).IsEmpty() ? "" : ymd;
}

// The database transaction of one group of lines; rolled back unless committed.
class DbTransaction {
 public:
  bool Begin() { return open_ = OSERVER->Execute("START TRANSACTION"); }
  bool Commit() {
    if (!open_) return false;
    open_ = false;
    return OSERVER->Execute("COMMIT");
  }
  ~DbTransaction() {
    if (open_) OSERVER->Execute("ROLLBACK");
  }

 private:
  bool open_ = false;
};

// One line of the group and what became of it.
struct LineState {
  ElLine line;
  std::string key;    // the line's identity
  bool skip = false;  // blank or unreadable
  // Found in the journal:
  bool journaled = false;
  char jResult = 0, jFunded = 0;
  int64_t jTran = 0;
  // This run:
  char result = 0;    // to journal: N U D B C (0: nothing posted)
  char funded = 0;    // Y, N (to be retried), X (refused), 0 (not funded)
  bool fund = false;  // funding follows once the group's transactions are written
  std::string merch;  // the line's merchant
  TransactionRef tran;
  long pending = -1;  // index of a new transaction in the group's queue
};

struct PendingTran {
  size_t ticket;
  size_t state;  // index into the group
  TransactionRef tran;
  char counted;  // the counter it was counted in (EL_NEW or EL_ADDED_ERRORS)
};

struct PendingCost {
  size_t state;
  MerchCost cost;
};

// Who holds an acquirer reference number (TRN_ARN) while a group is posted:
// a stored transaction, or a new one of this group not yet written.
struct ArnHolder {
  int64_t tranCode = 0;
  long pending = -1;
};

class Poster {
 public:
  Poster(ElFileRun& run, std::shared_ptr<const ElColumns> cols)
      : run_(run), cols_(std::move(cols)), writer_(1000000) {
    run_.attachFundRef = [this](Transaction& t, const std::string& fundRef) {
      t.Cargo.SetValue("FUNDREF", Value(fundRef));
      links_.push_back({t.TranCode(), t.MerchID(), "FUNDREF", fundRef});
      changed_[t.TranCode()] = &t;
    };
  }
  ~Poster() { run_.attachFundRef = nullptr; }

  bool Post(std::vector<ElLine>& lines);
  bool WriteBatches(std::string& text);

 private:
  void Prepare(LineState& s);
  bool ReadJournal();
  void Prefetch();
  void PostLine(LineState& s);
  void Repost(LineState& s);
  void PostTran(LineState& s, const std::string& type);
  TransactionRef NewTran(const ElLine& line);
  bool CheckMatch(Transaction& tran, const ElLine& line);
  void AddBilling(LineState& s);
  void AddBatch(const ElLine& line, const std::string& merchId, const std::string& dateTime);
  bool FlushTrans();
  bool FlushCosts();
  void Fund(LineState& s);
  bool WriteJournal();
  std::string LookupMid(const std::string& mid, bool catchAll);
  std::string GateMerch(const ElLine& line);
  int64_t GateCode(const std::string& roc, const std::string& merch);
  TransactionRef HolderTran(const ArnHolder& h);
  TransactionRef Stored(int64_t tranCode);
  void LinkLater(Transaction& tran, const std::string& tag, const std::string& value);
  bool FlushUpdates();
  bool LinkIcCodes(const std::vector<std::pair<int64_t, TransactionRef>>& trans,
                   const std::set<int64_t>& updated);

  ElFileRun& run_;
  std::shared_ptr<const ElColumns> cols_;
  TFileLoadWriter writer_;
  std::unordered_map<std::string, int> occurrences_;
  std::unordered_set<std::string> noMerchant_;  // MIDs without a merchant in this file
  // The group:
  std::vector<LineState> st_;
  std::map<std::string, std::vector<std::pair<int64_t, std::string>>> gateRows_;
  std::map<std::string, ArnHolder> arns_;
  std::vector<PendingTran> pendingTrans_;
  std::vector<PendingCost> pendingCosts_;
  // Stored transactions of the group (gateway transactions, holders of an
  // ARN), one object per row so that every line sees the changes of the
  // lines before it; those changed are written at the end of the group.
  std::map<int64_t, TransactionRef> stored_;
  std::map<int64_t, Transaction*> changed_;  // cargo to write, by TranCode
  std::vector<TranRefLink> links_;
};

// A transaction object from its row as SELECT * gives it, the way a load by
// TranCode fills it. False when a column does not fit its member.
bool FillFromRow(Transaction& t, const ValueMap& row) {
  for (const auto& [col, val] : row) {
    if (UpperAscii(col) == "CARGO") {
      t.Cargo = TagValue(val.IsText() ? val.Text() : std::string());
      continue;
    }
    if (!t.HasMember(col)) continue;
    Value v = val;
    switch (t.Get(col).kind()) {
      case Value::Kind::Text:
        if (v.IsNil())
          v = Value(std::string());
        else if (v.IsDate())
          v = Value(v.DateValue().Text8());
        else if (!v.IsText())
          v = Value(XTOC(v));
        break;
      case Value::Kind::Number:
        if (v.IsText())
          v = Value(Decimal::FromText(v.Text()));
        else if (v.IsLogical())
          v = Value(Decimal(v.Logical() ? 1 : 0));
        else if (!v.IsNumber())
          v = Value(Decimal());
        break;
      case Value::Kind::Logical:
        if (v.IsNumber())
          v = Value(!v.Number().IsZero());
        else if (!v.IsLogical())
          v = Value(false);
        break;
      default:
        break;
    }
    if (!t.Set(col, v)) return false;
  }
  t.IsNew = false;
  t.Error = false;
  return true;
}

// ---- Preparing a group ----------------------------------------------------------------

void Poster::Prepare(LineState& s) {
  const auto& f = s.line.Fields();
  if (std::all_of(f.begin(), f.end(), [](const std::string& x) { return x.empty(); })) {
    s.skip = true;  // an empty line: nothing to post, nothing to report
    return;
  }
  const size_t want = s.line.HeaderSize();
  bool extra = false;
  for (size_t i = want; i < f.size(); ++i) extra = extra || !f[i].empty();
  if (f.size() < want || extra) {
    // A line cut short (or with fields beyond the header) cannot be read
    // safely: its fields would land in the wrong columns.
    s.skip = true;
    ++run_[EL_ERRORS];
    ELREPORTERROR("Unreadable Elavon Core365 line",
                  "File: " + run_.name + CRLF + "Line: " + std::to_string(s.line.lineNo) + CRLF +
                      "Fields: " + std::to_string(f.size()) + " of " + std::to_string(want),
                  nullptr, &s.line);
    return;
  }
  const std::string digest = TFILELOADKEY({run_.entity.number, run_.name, s.line.Text()});
  const int n = ++occurrences_[digest];
  s.key = TFILELOADKEY({digest, std::to_string(n)});
}

bool Poster::ReadJournal() {
  Array keys;
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < st_.size(); ++i) {
    if (st_[i].skip) continue;
    keys.emplace_back(st_[i].key);
    at[st_[i].key] = i;
  }
  if (keys.empty()) return true;
  const Array rows = SQLGETLIST(
      "SELECT LineKey,Result,Funded,TranCode FROM dailypost WHERE LineKey IN %1", Value(keys));
  if (OSERVER->NetErr()) return false;
  for (const Value& r : rows) {
    if (!r.IsArray() || r.Arr().size() < 4) continue;
    auto it = at.find(ALLTRIM(r.Arr()[0].Text()));
    if (it == at.end()) continue;
    LineState& s = st_[it->second];
    s.journaled = true;
    const std::string res = ALLTRIM(r.Arr()[1].Text()), fund = ALLTRIM(r.Arr()[2].Text());
    s.jResult = res.empty() ? 0 : res[0];
    s.jFunded = fund.empty() ? 0 : fund[0];
    s.jTran = r.Arr()[3].Number().ToInt64();
  }
  return true;
}

void Poster::Prefetch() {
  Array rocs;
  std::vector<std::string> arns;
  std::set<std::string> seenRoc;
  for (const LineState& s : st_) {
    if (s.skip || s.journaled) continue;
    const std::string roc = ALLTRIM(s.line.Get("ROC_TEXT"));
    if (!roc.empty() && seenRoc.insert(Norm(roc)).second) rocs.push_back(Value(roc));
    const std::string arn = ALLTRIM(s.line.Get("TRN_ARN"));
    if (!arn.empty()) arns.push_back(arn);
  }
  gateRows_.clear();
  for (size_t start = 0; start < rocs.size(); start += 500) {
    Array part(rocs.begin() + static_cast<long>(start),
               rocs.begin() + static_cast<long>(std::min(rocs.size(), start + 500)));
    for (const Value& r : SQLGETLIST(
             "SELECT RefValue,TranCode,MerchID FROM tranreference WHERE RefType='GATEREF' AND "
             "RefValue IN %1 ORDER BY TranCode DESC",
             Value(part))) {
      if (!r.IsArray() || r.Arr().size() < 3) continue;
      gateRows_[Norm(r.Arr()[0].Text())].emplace_back(r.Arr()[1].Number().ToInt64(),
                                                      ALLTRIM(r.Arr()[2].Text()));
    }
  }
  arns_.clear();
  for (const auto& [value, code] : TRANFINDBYREFS("CHGBKREF", arns))
    arns_[Norm(value)] = {code, -1};

  // The gateway transactions the lines may match, in one read.
  stored_.clear();
  changed_.clear();
  links_.clear();
  Array codes;
  for (const auto& [roc, rows] : gateRows_)
    for (const auto& [code, merch] : rows) codes.push_back(Value(code));
  for (size_t start = 0; start < codes.size(); start += 500) {
    Array part(codes.begin() + static_cast<long>(start),
               codes.begin() + static_cast<long>(std::min(codes.size(), start + 500)));
    for (const Value& r :
         SQLGETHASHLISTV("SELECT * FROM `transaction` WHERE TranCode IN %1", Array{Value(part)})) {
      if (!r.IsMap()) continue;
      auto t = std::make_shared<Transaction>();
      if (FillFromRow(*t, r.Map()) && t->TranCode() != 0) stored_[t->TranCode()] = t;
    }
  }
}

TransactionRef Poster::Stored(int64_t tranCode) {
  if (tranCode == 0) return nullptr;
  auto it = stored_.find(tranCode);
  if (it != stored_.end()) return it->second;
  auto t = std::make_shared<Transaction>();
  // A reference left behind by a row deleted elsewhere leads nowhere.
  if (!t->LoadTran(tranCode)) return nullptr;
  stored_[tranCode] = t;
  return t;
}

// Sets a reference tag of a stored transaction once, as the transaction's
// own LinkTran does; the reference row is written with the group's others.
void Poster::LinkLater(Transaction& tran, const std::string& tag, const std::string& value) {
  if (value.empty()) return;
  if (!tran.Cargo.GetValue(tag).empty()) {
    ERRORTASKMAIL("Attempt to change a referenced transaction cargo " + tag,
                  "Tag  : " + tag + CRLF + "Value: " + value + CRLF + CRLF + tran.ListInfo(),
                  std::nullopt, tran.MerchID());
    return;
  }
  tran.Cargo.SetValue(tag, Value(value));
  links_.push_back({tran.TranCode(), tran.MerchID(), tag, value});
}

// ---- Merchants ---------------------------------------------------------------------------

std::string Poster::LookupMid(const std::string& mid, bool catchAll) {
  const std::string key = (catchAll ? "C|" : "N|") + ALLTRIM(mid);
  if (noMerchant_.count(key)) return "";
  const std::string m = ELLOOKUPMERCHID(mid, catchAll, run_.entity.payFac);
  if (m.empty()) noMerchant_.insert(key);
  return m;
}

std::string Poster::GateMerch(const ElLine& line) {
  const std::string roc = ALLTRIM(line.Get("ROC_TEXT"));
  if (roc.empty()) return "";
  auto it = gateRows_.find(Norm(roc));
  if (it == gateRows_.end()) return "";
  std::vector<std::string> merchants;
  for (const auto& [code, merch] : it->second) merchants.push_back(merch);
  return ELMERCHFROMGATEROWS(merchants, line.Get("EXTERNAL_MID"));
}

int64_t Poster::GateCode(const std::string& roc, const std::string& merch) {
  auto it = gateRows_.find(Norm(roc));
  if (it == gateRows_.end()) return 0;
  for (const auto& [code, m] : it->second)  // highest TranCode first
    if (UpperAscii(m) == UpperAscii(ALLTRIM(merch))) return code;
  return 0;
}

TransactionRef Poster::HolderTran(const ArnHolder& h) {
  if (h.pending >= 0) return pendingTrans_[static_cast<size_t>(h.pending)].tran;
  return Stored(h.tranCode);
}

// ---- One line ----------------------------------------------------------------------------

void Poster::PostLine(LineState& s) {
  if (s.skip) return;
  if (s.journaled) {
    Repost(s);
    return;
  }
  const ElLine& line = s.line;
  std::string merch = GateMerch(line);
  if (merch.empty()) merch = LookupMid(line.Get("EXTERNAL_MID"), true);
  if (merch.empty()) {
    if (run_.entity.shared) {
      ++run_[EL_SKIPPED_DB];
    } else {
      ++run_[EL_ERRORS];
      ELREPORTERROR("No Match for Elavon MID", "", nullptr, &line);
    }
    return;
  }
  s.merch = merch;
  const std::string type = ALLTRIM(line.Get("BATCH_TYPE"));
  if (type == "D" || type == "U" || type == "B") {
    if (!StrictAmount(line.Get("AMOUNT"))) {
      ++run_[EL_ERRORS];
      ELREPORTERROR("Invalid Elavon Amount " + line.Get("AMOUNT"), "Line not posted", nullptr,
                    &line, merch);
      return;
    }
  }
  if (type == "D" || type == "U") {
    PostTran(s, type);
    if (type == "D" && run_.entity.payFac && s.result) s.fund = true;
  } else if (type == "C" || type == "A") {
    ++run_[type == "C" ? EL_CHARGEBACKS : EL_ADJUSTMENTS];
    // The task is written in the group's database transaction: it stands or
    // falls with the line's mark, so it is raised once.
    ERRORTASKMAIL("Chargeback/Adj Record Encountered",
                  std::string("Must be handled manually") + CRLF + CRLF + line.List(),
                  std::string("Chargebacks"), merch);
    s.result = 'C';
  } else if (type == "B") {
    AddBilling(s);
  }
}

// A line posted before: counted as a repeat, nothing written again. What the
// end of the file needs from it (its batch, its payment reference) is
// gathered again, so a run that stopped before the end of the file still
// writes them.
void Poster::Repost(LineState& s) {
  const ElLine& line = s.line;
  const std::string type = ALLTRIM(line.Get("BATCH_TYPE"));
  switch (s.jResult) {
    case 'N':
    case 'U':
    case 'D': {
      ++run_[EL_DUPLICATE];
      if (s.jResult == 'N') {
        const std::string date = QuietDate(line.Get("TRANSACTION_DATE"));
        // A date that had to be replaced: the one the transaction got.
        const std::string dateTime =
            !date.empty()
                ? date + "120000"
                : SQLTODT(XTOC(SQLGETVALUE("SELECT DateTime FROM `transaction` WHERE TranCode=%1",
                                           Value(""), Value(s.jTran))));
        AddBatch(line, LookupMid(line.Get("EXTERNAL_MID"), false), dateTime);
      }
      if (type != "D" || !run_.entity.payFac) break;
      if (s.jFunded == 'N') {
        // Its funding failed before: try it again.
        auto t = std::make_shared<Transaction>();
        if (s.jTran != 0 && t->LoadTran(s.jTran)) {
          s.tran = t;
          s.merch = t->MerchID().empty() ? LookupMid(line.Get("EXTERNAL_MID"), true) : t->MerchID();
          s.result = s.jResult;
          s.fund = true;
        }
        break;
      }
      ++run_[EL_SKIPPED_BILLING];
      if (ElPayRef* pr = run_.PayRef(line, true)) {
        if (s.jFunded == 'X')
          ++pr->errors;
        else
          ++pr->duplicates;
      }
      break;
    }
    case 'B':
      ++run_[EL_SKIPPED_BILLING];
      break;
    case 'C':
      ++run_[type == "A" ? EL_ADJUSTMENTS : EL_CHARGEBACKS];
      break;
    default:
      break;
  }
}

void Poster::PostTran(LineState& s, const std::string& type) {
  const ElLine& line = s.line;
  const std::string arn = ALLTRIM(line.Get("TRN_ARN"));
  const std::string roc = ALLTRIM(line.Get("ROC_TEXT"));
  bool arnHeld = false;
  if (!arn.empty()) {
    auto h = arns_.find(Norm(arn));
    if (h != arns_.end()) {
      arnHeld = true;
      ++run_[EL_DUPLICATE];
      if (TransactionRef found = HolderTran(h->second)) {
        const std::string gw = ALLTRIM(found->GatewayRef());
        // The same line again, or a transaction that an earlier line made
        // itself (it has no gateway reference of its own): nothing to write.
        if (gw == roc || gw.empty()) {
          s.tran = found;
          s.result = 'D';
          return;
        }
      }
    }
  }

  TransactionRef tran;
  char counted = EL_NEW;
  if (roc.empty()) {
    tran = NewTran(line);
    ++run_[EL_NEW];
  } else {
    TransactionRef found = Stored(GateCode(roc, s.merch));
    if (!found) {
      tran = NewTran(line);
      counted = EL_ADDED_ERRORS;
      ++run_[EL_ADDED_ERRORS];
      ELREPORTERROR("GateRef not found on tran lookup", "New transaction created", tran.get(),
                    &line);
    } else if (CheckMatch(*found, line)) {
      ++run_[EL_UPDATED];
      tran = found;
    } else {
      tran = NewTran(line);
      counted = EL_ADDED_ERRORS;
      ++run_[EL_ADDED_ERRORS];
    }
  }

  const std::string refNum = line.Get("TRN_REF_NUM");
  if (tran->IsNew) {
    // A new transaction holds no references yet: they are linked in one go
    // once the group's rows are written.
    tran->SetICCode(line.Get("CHARGE_TYPE"));
    if (!refNum.empty()) tran->Cargo.SetValue("ACQREF", Value(refNum));
    if (!arn.empty()) tran->Cargo.SetValue("CHGBKREF", Value(arn));
    tran->SetLoadKey(s.key);
    TFileLoad row = TFileLoad::FromTransaction(*tran);
    const size_t ticket = writer_.Add(std::move(row), false);
    s.pending = static_cast<long>(pendingTrans_.size());
    pendingTrans_.push_back({ticket, static_cast<size_t>(&s - st_.data()), tran, counted});
    if (!arn.empty() && !arnHeld) arns_[Norm(arn)] = {0, s.pending};
    s.result = 'N';
  } else {
    // Written with the group: only the cargo of a stored transaction changes.
    tran->SetICCode(line.Get("CHARGE_TYPE"));
    LinkLater(*tran, "ACQREF", refNum);
    const bool linksArn = !arn.empty() && tran->Cargo.GetValue("CHGBKREF").empty();
    LinkLater(*tran, "CHGBKREF", arn);
    tran->SetAcqMID(line.Get("EXTERNAL_MID"));
    tran->SetAcqISO(line.Get("ENT_NUM"));
    changed_[tran->TranCode()] = tran.get();
    if (linksArn && !arnHeld) arns_[Norm(arn)] = {tran->TranCode(), -1};
    s.result = 'U';
  }
  s.tran = tran;
  ICHNGCHECKEMERG(s.merch, tran->ICCode(), "Elavon", *tran);
}

TransactionRef Poster::NewTran(const ElLine& line) {
  auto t = std::make_shared<Transaction>();
  t->SetMerchID(LookupMid(line.Get("EXTERNAL_MID"), false));
  // A date that is not MMDDYYYY is reported and replaced, never stored as garbage.
  t->SetDateTime(ELFIXDATE(line.Get("TRANSACTION_DATE"), &line) + "120000");
  t->SetPostDate(DTNOW());
  t->SetOper(line.HasColumn("CUSTOMER_BATCH_REFERENCE")
                 ? Right(line.Get("CUSTOMER_BATCH_REFERENCE"), 3)
                 : std::string("001"));
  const Decimal amount = ELAMOUNT(line.Get("AMOUNT"));
  t->SetTranType(amount.IsNegative() ? "RETU" : "SALE");
  t->SetAmount(amount.Abs());
  t->SetCardType(ELFIXCARDTYPE(line.Get("CARD_PLAN")));
  const std::string card = line.Get("CARD_NO");
  t->SetCardNum("****" + Right(card, 4));
  t->SetExpiry("");
  t->SetEntryMethod("");
  t->SetResponseStr("");
  t->SetRefNum(line.Get("MER_REF"));
  t->SetAuthNumber(line.Get("AUTHORIZATION_CODE"));
  t->SetTermID(Right(line.Get("TERM_ID"), 13));
  t->SetApproved(true);
  t->SetVoided(false);
  t->Set("id_processor", Value(run_.processorId));
  t->Set("id_aquirer", Value(run_.acquirerId));
  t->SetAcqMID(line.Get("EXTERNAL_MID"));
  t->SetAcqISO(line.Get("ENT_NUM"));
  t->SetICCode(line.Get("CHARGE_TYPE"));
  t->SetBIN(Left(card, 6));
  return t;
}

bool Poster::CheckMatch(Transaction& tran, const ElLine& line) {
  const std::string code = std::to_string(tran.TranCode());
  const std::string mid = ALLTRIM(line.Get("EXTERNAL_MID"));
  std::string message, details;
  if (!MERCHOWNSMID(tran.MerchID(), mid)) {
    message = "Incorrect Merchant lookup on transaction found by GateRef";
    details = "TranCode: " + code + CRLF + "MerchID : " + tran.MerchID() + CRLF + CRLF +
              "Lookup MID : " + mid + CRLF + "MerchID    : " + LookupMid(mid, false);
  }
  if (!tran.Approved()) {
    message = "Attempt to apply Elavon data to declined transaction found by GateRef";
    details = "TranCode: " + code + CRLF + "MerchID : " + tran.MerchID();
  }
  static const std::set<std::string> kTypes = {"PURC", "SALE", "PRCO", "POST", "RETU", "RETN"};
  if (!kTypes.count(ALLTRIM(tran.TranType()))) {
    message = "Attempt to apply Elavon data to invaild TranType found by GateRef";
    details = "TranCode: " + code + CRLF + "TranType: " + tran.TranType();
  }
  const Decimal lineAmount = ELAMOUNT(line.Get("AMOUNT"));
  if (lineAmount != tran.ChargeAmt()) {
    message = "Attempt to apply Elavon data with incorrect amount found by GateRef";
    details = "TranCode: " + code + CRLF + "Gateway  : " + tran.ChargeAmt().ToFixed(2) + CRLF +
              "Elavon  : " + lineAmount.ToFixed(2) + CRLF;
  }
  if (message.empty()) return true;
  details += std::string(CRLF) + CRLF + "CREATING NEW TRANSACTION FROM CORE365 DATA";
  ACTIVITYLOGPOST(message, "FILE", details);
  details += std::string(CRLF) + CRLF + tran.ListInfo() + CRLF + CRLF + line.List();
  tran.Error = true;
  ERRORTASKMAIL(message, details, std::nullopt, tran.MerchID());
  return false;
}

void Poster::AddBilling(LineState& s) {
  const ElLine& line = s.line;
  const Decimal cost = -ELAMOUNT(line.Get("AMOUNT"));
  if (cost.IsZero()) {
    ++run_[EL_SKIPPED_BILLING];
    s.result = 'B';
    return;
  }
  PendingCost p{static_cast<size_t>(&s - st_.data()), MerchCost()};
  p.cost.MerchID = s.merch;
  p.cost.Date = ELFIXDATE(line.Get("PAYMENT_DATE"), &line);
  p.cost.Ident = STZ(Decimal(line.lineNo - 1), 6);  // the line's number among the data lines
  p.cost.Amount = cost;
  p.cost.Descrip = line.Get("CHARGE_TYPE_DESCRIPTION");
  p.cost.ICCode = line.Get("CHARGE_TYPE");
  p.cost.CardType = line.Get("CARD_PLAN");
  p.cost.Source = "Elavon";
  p.cost.SrcData = line.AsTV().GetTVString();
  pendingCosts_.push_back(std::move(p));
}

void Poster::AddBatch(const ElLine& line, const std::string& merchId, const std::string& dateTime) {
  const std::string term = Right(line.Get("TERM_ID"), 13);
  const std::string oper = line.HasColumn("CUSTOMER_BATCH_REFERENCE")
                               ? Right(line.Get("CUSTOMER_BATCH_REFERENCE"), 3)
                               : std::string("001");
  const std::string key = UpperAscii(merchId) + '\x1f' + UpperAscii(term) + '\x1f' + oper;
  auto [it, isNew] = run_.batchIndex.emplace(key, run_.batches.size());
  if (isNew) {
    ElBatchEntry b;
    b.merchId = merchId;
    b.termId = term;
    b.oper = oper;
    b.amount = ELAMOUNT(line.Get("BATCH_AMT"));
    b.dateTime = dateTime;
    b.reference = line.Get("BATCH_REFERENCE");
    run_.batches.push_back(std::move(b));
  } else if (dateTime > run_.batches[it->second].dateTime) {
    run_.batches[it->second].dateTime = dateTime;
  }
}

// ---- Writing a group -------------------------------------------------------------------------

bool Poster::FlushTrans() {
  if (!writer_.Flush() && OSERVER->NetErr()) return false;
  std::vector<TranRefLink>& links = links_;
  std::vector<std::pair<int64_t, TransactionRef>> created;
  for (PendingTran& p : pendingTrans_) {
    LineState& s = st_[p.state];
    const TFileLoadWriter::Result r = writer_.ResultOf(p.ticket);
    if (r.code == 'E' || r.tranCode == 0) {
      // Reported by the writer; the line is not marked posted, so the next
      // run tries it again.
      s.result = 0;
      s.fund = false;
      ++run_[EL_ERRORS];
      ERRORTASKMAIL("Error adding new transaction record",
                    "File: " + run_.name + CRLF + "Line " + std::to_string(s.line.lineNo) + CRLF +
                        CRLF + s.line.List(),
                    std::nullopt, p.tran->MerchID());
      continue;
    }
    p.tran->SetTranCode(r.tranCode);
    p.tran->IsNew = false;
    if (r.code == 'D') {
      // Posted by an earlier run that left no mark of it: a duplicate.
      --run_[static_cast<ElCounter>(p.counted)];
      ++run_[EL_DUPLICATE];
      s.result = 'D';
      auto stored = std::make_shared<Transaction>();
      if (stored->LoadTran(r.tranCode)) p.tran = stored;
      s.tran = p.tran;
    }
    AddBatch(s.line, p.tran->MerchID(), SQLTODT(p.tran->DateTime()));
    if (r.code != 'A') continue;
    for (const char* tag : {"CHGBKREF", "ACQREF"}) {
      const std::string v = p.tran->Cargo.GetValue(tag);
      if (!ALLTRIM(v).empty()) links.push_back({r.tranCode, p.tran->MerchID(), tag, v});
    }
    created.emplace_back(r.tranCode, p.tran);
  }
  std::set<int64_t> updated;
  for (const auto& [code, t] : changed_) {
    created.emplace_back(code, stored_[code]);
    updated.insert(code);
  }
  if (!FlushUpdates() || !LinkIcCodes(created, updated)) return false;
  if (!links.empty()) TRANLINKREFS(links);
  links_.clear();
  return !OSERVER->NetErr();
}

// The changed cargo of the group's stored transactions, one statement.
bool Poster::FlushUpdates() {
  if (changed_.empty()) return true;
  std::string cases, in;
  for (const auto& [code, t] : changed_) {
    cases += SQLSUBSTITUTE(" WHEN %1 THEN %2", Value(code), t->Cargo.GetTVString());
    in += (in.empty() ? "" : ",") + std::to_string(code);
  }
  changed_.clear();
  return OSERVER->Execute("UPDATE `transaction` SET Cargo=CASE TranCode" + cases +
                          " END WHERE TranCode IN (" + in + ")");
}

// The interchange code is indexed once per transaction. Rows of the
// transactions this group made cannot exist yet, and a stored one is looked
// up by its TranCode; the run's lock keeps other posters out meanwhile.
bool Poster::LinkIcCodes(const std::vector<std::pair<int64_t, TransactionRef>>& trans,
                         const std::set<int64_t>& updated) {
  std::set<std::pair<int64_t, std::string>> have;
  Array stored;
  for (int64_t code : updated) stored.push_back(Value(code));
  if (!stored.empty()) {
    for (const Value& r : SQLGETLIST("SELECT TranCode,RefValue FROM tranreference WHERE "
                                     "RefType='ICCODE' AND TranCode IN %1",
                                     Value(stored)))
      if (r.IsArray() && r.Arr().size() >= 2)
        have.emplace(r.Arr()[0].Number().ToInt64(), Norm(r.Arr()[1].Text()));
    if (OSERVER->NetErr()) return false;
  }
  std::string values;
  for (const auto& [code, t] : trans) {
    const std::string v = ALLTRIM(t->ICCode());
    if (v.empty() || v.size() > TRANREFMAXLEN || !have.emplace(code, Norm(v)).second) continue;
    values += (values.empty() ? "" : ",") +
              SQLSUBSTITUTE("(%1,%2,'ICCODE',%3,'')", t->MerchID(), Value(code), v);
  }
  if (values.empty()) return true;
  return OSERVER->Execute(
      "INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) VALUES " + values);
}

bool Poster::FlushCosts() {
  if (pendingCosts_.empty()) return true;
  // Stored already: same merchant, date and identity (the line's number) and
  // the same line; a cost line of another file at the same line number is
  // another cost.
  Array merchants, dates;
  std::set<std::string> seenMerch, seenDate;
  for (const auto& p : pendingCosts_) {
    if (seenMerch.insert(UpperAscii(p.cost.MerchID)).second) merchants.emplace_back(p.cost.MerchID);
    if (seenDate.insert(p.cost.Date).second) dates.emplace_back(p.cost.Date);
  }
  std::set<std::string> stored;
  for (const Value& r : SQLGETLIST(
           "SELECT MerchID,Date,Ident,SrcData FROM merchcost WHERE MerchID IN %1 AND Date IN %2",
           Value(merchants), Value(dates))) {
    if (!r.IsArray() || r.Arr().size() < 4) continue;
    const Array& a = r.Arr();
    stored.insert(UpperAscii(ALLTRIM(a[0].Text())) + '\x1f' + ALLTRIM(a[1].Text()) + '\x1f' +
                  ALLTRIM(a[2].Text()) + '\x1f' + a[3].Text());
  }
  if (OSERVER->NetErr()) return false;
  std::vector<PendingCost*> toInsert;
  for (auto& p : pendingCosts_) {
    const std::string k = UpperAscii(p.cost.MerchID) + '\x1f' + p.cost.Date + '\x1f' +
                          p.cost.Ident + '\x1f' + p.cost.SrcData;
    if (!stored.insert(k).second) {
      ++run_[EL_SKIPPED_BILLING];
      st_[p.state].result = 'B';
    } else {
      toInsert.push_back(&p);
    }
  }
  if (toInsert.empty()) return true;
  std::string stmt =
      "INSERT INTO merchcost (MerchID,Date,Amount,Descrip,ICCode,CardType,Source,Ident,Cargo,"
      "SrcData) VALUES ";
  for (size_t i = 0; i < toInsert.size(); ++i) {
    const MerchCost& c = toInsert[i]->cost;
    stmt += (i ? "," : "") + SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)", c.MerchID, c.Date,
                                           c.Amount, c.Descrip, c.ICCode, c.CardType, c.Source,
                                           c.Ident, c.Cargo.GetTVString(), c.SrcData);
  }
  if (OSERVER->Execute(stmt)) {
    for (PendingCost* p : toInsert) {
      ++run_[EL_BILLING];
      st_[p->state].result = 'B';
    }
    return true;
  }
  OSERVER->Error();
  // One of them was refused: one by one, so that only that one fails.
  for (PendingCost* p : toInsert) {
    LineState& s = st_[p->state];
    if (p->cost.Save()) {
      ++run_[EL_BILLING];
      s.result = 'B';
      continue;
    }
    if (OSERVER->NetErr() && !OSERVER->IsConnected()) return false;
    ++run_[EL_ERRORS];
    ELREPORTERROR("Error saving billing record", "MerchID: " + p->cost.MerchID + CRLF, nullptr,
                  &s.line, p->cost.MerchID);
    ADDTOFILE(PROGRAMPATH("ElavonBillErr.txt"), p->cost.SrcData + CRLF);
  }
  return true;
}

void Poster::Fund(LineState& s) {
  if (!s.tran || s.tran->TranCode() == 0) return;
  const std::string r = ELPOSTFUNDING(run_, *s.tran, s.line, s.merch);
  if (r == "A" || r == "D")
    s.funded = 'Y';
  else if (r == "X")
    s.funded = 'X';  // refused for good: a funding row that belongs to another link
  else
    s.funded = 'N';
}

bool Poster::WriteJournal() {
  std::string values;
  size_t n = 0;
  const std::string now = DTNOW();
  for (const LineState& s : st_) {
    if (s.skip || !s.result) continue;
    if (s.journaled && s.funded == s.jFunded) continue;
    const std::string type = Left(ALLTRIM(s.line.Get("BATCH_TYPE")), 1);
    const int64_t code = s.tran ? s.tran->TranCode() : 0;
    values +=
        (n++ ? "," : "") + SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8)", s.key, Value(run_.fileId),
                                         Value(s.line.lineNo), type, std::string(1, s.result),
                                         s.funded ? std::string(1, s.funded) : std::string(),
                                         Value(code), DTTOSQL(now));
  }
  if (n == 0) return true;
  return OSERVER->Execute(
      "INSERT INTO dailypost (LineKey,FileID,LineNo,BatchType,Result,Funded,TranCode,PostDate) "
      "VALUES " +
      values + " ON DUPLICATE KEY UPDATE Funded=VALUES(Funded),TranCode=VALUES(TranCode)");
}

bool Poster::Post(std::vector<ElLine>& lines) {
  st_.clear();
  st_.reserve(lines.size());
  for (ElLine& l : lines) {
    st_.push_back({});
    st_.back().line = std::move(l);
  }
  pendingTrans_.clear();
  pendingCosts_.clear();
  // Everything of the group, its reports included, stands or falls together:
  // a group that fails is posted and reported afresh by the next run.
  DbTransaction db;
  if (!db.Begin()) return false;
  for (LineState& s : st_) Prepare(s);
  if (!ReadJournal()) return false;
  Prefetch();
  for (LineState& s : st_) PostLine(s);
  if (!FlushTrans() || !FlushCosts()) return false;
  for (LineState& s : st_) {
    if (s.fund) Fund(s);
  }
  if (!FlushUpdates()) {
    FUNDBALANCEFORGET();
    return false;
  }
  if (!links_.empty()) TRANLINKREFS(links_);
  // Funding rows that are rolled back must not leave their balances behind.
  if (!WriteJournal()) {
    FUNDBALANCEFORGET();
    return false;
  }
  if (g_hook && !st_.empty()) g_hook(st_.back().line.lineNo);
  if (!db.Commit()) {
    FUNDBALANCEFORGET();
    return false;
  }
  return true;
}

bool Poster::WriteBatches(std::string& text) {
  int added = 0;
  TFileLoadWriter sett(1000000);
  std::vector<size_t> tickets;
  for (const ElBatchEntry& b : run_.batches) {
    TFileLoad row;
    row.MerchID = b.merchId;
    row.PinPadID = b.termId;
    row.Oper = b.oper;
    row.DateTime = b.dateTime;
    row.PostDate = DTNOW();
    row.TranType = "SETT";
    row.Amount = b.amount;
    row.Approved = true;
    row.RefNum = b.reference;
    row.id_Processor = run_.processorId;
    row.id_Acquirer = run_.acquirerId;
    // No explicit key: the settlement row's own fields are its identity, so
    // the same batch is settled once however often its file is posted.
    tickets.push_back(sett.Add(std::move(row), false));
  }
  DbTransaction db;
  if (!db.Begin()) return false;
  const bool flushed = sett.Flush();
  for (size_t t : tickets) added += sett.ResultOf(t).code == 'A';
  if ((!flushed && OSERVER->NetErr()) || !db.Commit()) return false;
  text = std::to_string(added) + " batch records created" + CRLF;
  return true;
}

// The work file of a stored file: its name reduced to a plain base name in
// the program's work folder.
std::string WorkFile(const std::string& name, int64_t id) {
  std::string base = ELSAFENAME(name, true).value_or("");
  if (base.empty()) base = "DailyFile" + std::to_string(id);
  const std::string folder = PROGRAMPATH("ElavonWork/");
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder + base + ".tmp";
}

void Progress(const ElFileRun& run) {
  OPERATOR().Status(std::to_string(run.linesRead) +
                    " lines - Date: " + Date::FromText8(run.date).Display() + " File: " + run.name);
  if (KitMainWindow()) {
    g_pumping = true;
    KitPump();
    g_pumping = false;
  }
}

std::string Count(const ElFileRun& run, ElCounter c, const char* label) {
  return std::to_string(run.count[c]) + label + CRLF;
}

}  // namespace

// ---- Lines and columns ---------------------------------------------------------------------

ElColumns::ElColumns(std::vector<std::string> header) : names(std::move(header)) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = UpperAscii(ALLTRIM(names[i]));
    if (!n.empty()) index[n] = i;  // a repeated name: the later column
  }
}

long ElColumns::Find(std::string_view name) const {
  auto it = index.find(UpperAscii(ALLTRIM(name)));
  return it == index.end() ? -1 : static_cast<long>(it->second);
}

std::string ElLine::Get(std::string_view column) const {
  if (!cols_) return "";
  const long i = cols_->Find(column);
  return i < 0 || static_cast<size_t>(i) >= fields_.size() ? "" : fields_[static_cast<size_t>(i)];
}

bool ElLine::HasColumn(std::string_view column) const {
  return cols_ && cols_->Find(column) >= 0;
}

TagValue ElLine::AsTV() const {
  TagValue tv;
  if (!cols_) return tv;
  for (size_t i = 0; i < cols_->names.size(); ++i) {
    if (ALLTRIM(cols_->names[i]).empty()) continue;
    tv.SetValue(cols_->names[i], Value(i < fields_.size() ? fields_[i] : std::string()));
  }
  return tv;
}

std::string ElLine::Text() const {
  std::string out;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += '|';
    out += fields_[i];
  }
  return out;
}

Decimal ELAMOUNT(const std::string& text) {
  return StrictAmount(text).value_or(Decimal());
}

// ---- Runs ---------------------------------------------------------------------------------

bool ELPOSTBEGIN(const std::string& caption) {
  if (g_pumping) {
    // A timer or a click while a file is being posted.
    OPERATOR().Message(MsgKind::Stop, caption, "Elavon Core365 files are being posted already");
    return false;
  }
  if (g_depth == 0) {
    // Two workstations must not post the same files at once: the duplicate
    // tests are reads followed by writes.
    const Value got = SQLGETVALUE("SELECT GET_LOCK(%1,0)", Value(0), LockName());
    if (got.Number() != Decimal(1)) {
      OPERATOR().Message(MsgKind::Stop, caption,
                         "Elavon Core365 files are being posted on another workstation");
      return false;
    }
  }
  ++g_depth;
  return true;
}

void ELPOSTEND() {
  if (g_depth > 0 && --g_depth == 0) SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(0), LockName());
}

void ELCORE365SETCHUNK(size_t lines) {
  g_chunk = std::max<size_t>(1, lines);
}
void ELCORE365SETHOOK(std::function<void(long)> hook) {
  g_hook = std::move(hook);
}

bool ELPROCESSFILE(int64_t fileId, const ElEntity& entity) {
  if (!ELPOSTBEGIN("Elavon Load Core365 Files")) return false;
  const bool ok = ELPROCESSFILEGUARDED(fileId, entity);
  ELPOSTEND();
  return ok;
}

bool ELPROCESSFILEGUARDED(int64_t fileId, const ElEntity& entity) {
  ElFileRun run;
  run.entity = entity;
  run.fileId = fileId;
  run.payRefs.clear();
  run.batches.clear();

  const auto info = DAILYFILEINFO(Decimal(fileId));
  const auto data = info ? DAILYFILEDATA(Decimal(fileId)) : std::nullopt;
  if (!info || !data) {
    const std::string text = "File id = " + std::to_string(fileId);
    ERRORSQLTASKMAIL("Error retrieving Elavon file from database", text);
    OPERATOR().Message(MsgKind::Stop, "Elavon Load Core365 Files",
                       std::string("Error retrieving Elavon file from database") + CRLF + text);
    return false;
  }
  run.name = info->name;
  run.date = info->date;
  run.acquirerId = ACQIDFROMNAME("Elavon");
  run.processorId = PROIDFROMNAME("Elavon");

  const std::string work = WorkFile(run.name, fileId);
  if (!MEMOWRIT(work, *data)) {
    ERRORTASKMAIL("Error writing Elavon work file",
                  "File: " + run.name + CRLF + "Work file: " + work);
    return false;
  }
  OPERATOR().Status("Loading file " + run.name);

  TCSVFile csv(work, "|");
  auto cols = std::make_shared<const ElColumns>(csv.aHeaders);
  Poster poster(run, cols);
  std::vector<ElLine> group;
  group.reserve(g_chunk);
  bool ok = true;
  long failedAt = 0;
  auto post = [&]() {
    if (group.empty()) return;
    const long last = group.back().lineNo;
    if (!poster.Post(group)) {
      ok = false;
      failedAt = last;
    }
    group.clear();
    Progress(run);
  };
  while (ok && csv.ReadNextRow()) {
    ++run.linesRead;
    group.emplace_back(cols, std::move(csv.aRow), csv.nLineNo);
    csv.aRow.clear();
    csv.aData.clear();  // the lines are posted as they come; no need to keep them
    csv.aLineNo.clear();
    if (group.size() >= g_chunk) post();
  }
  if (ok) post();
  std::error_code ec;
  fs::remove(work, ec);

  std::string batchText;
  if (ok && !poster.WriteBatches(batchText)) ok = false;
  if (!ok) {
    // Nothing of the group that failed is stored; the lines before it are,
    // and the next run carries on from there.
    ERRORSQLTASKMAIL("Error posting Elavon Core365 file",
                     "File: " + run.name + CRLF + "Stopped at line " + std::to_string(failedAt) +
                         CRLF + "The file will be posted again on the next load.");
    OPERATOR().Status("");
    return false;
  }

  std::string summary = "Name: " + run.name + CRLF + "Date: " + run.date + " " +
                        std::to_string(run.linesRead) + " lines read" + CRLF;
  summary += Count(run, EL_NEW, " new added ");
  summary += batchText;
  summary += Count(run, EL_UPDATED, " tran updated ");
  summary += Count(run, EL_ADDED_ERRORS, " added with errors ");
  summary += Count(run, EL_DUPLICATE, " duplicate (by ChbkRef)");
  summary += Count(run, EL_SKIPPED_DB, " skipped (diff db)");
  summary += Count(run, EL_ERRORS, " errors ");
  summary += Count(run, EL_CHARGEBACKS, " chargebacks ");
  summary += Count(run, EL_ADJUSTMENTS, " adjustments ");
  summary += Count(run, EL_BILLING, " billing ");
  summary += Count(run, EL_SKIPPED_BILLING, " skipped billing ($0 or dup)");
  if (run.entity.payFac) summary += std::string(CRLF) + ELPOSTFUNDINGFILES(run) + CRLF;
  const std::string emerging = ICHNGCHECKEMERGREPORT();
  if (!emerging.empty()) {
    summary += std::string(CRLF) + "FAILED EMERG INTERCHANGE CHECK" + CRLF + emerging;
    ERRORTASKMAIL("Emerging Interchange Failures", summary);
  }
  ACTIVITYLOGPOST("Elavon Core365 File loaded " + std::to_string(run.linesRead) + " lines", "FILE",
                  summary);
  ELSETLASTID(entity.number, fileId);
  OPERATOR().Status("");
  return true;
}
