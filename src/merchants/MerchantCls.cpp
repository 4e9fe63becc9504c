#include "merchants/MerchantCls.h"

#include <functional>
#include <future>
#include <optional>
#include <set>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "common/CardSeal.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/TMySQL.h"
#include "data/SQLFunc.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Settings.h"

namespace {

bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Value T() {
  return Value(std::string());
}
Value N(int v = 0) {
  return Value(Decimal(v));
}

// The columns of `merchant` in table order (positions 1-55 are addressed by
// number by the billing run), then PlatID, CostGrid and Class. Cargo is kept
// by the base class.
const MemberTable& Columns() {
  static const MemberTable t = {
      {"MerchID", T()},
      {"Name", T()},
      {"Adrs1", T()},
      {"Adrs2", T()},
      {"Adrs3", T()},
      {"Adrs4", T()},
      {"Tel", T()},
      {"Tel2", T()},
      {"Fax", T()},
      {"Email", T()},
      {"Status", Value("N")},
      {"Dealer", N()},
      {"Plan", N()},
      {"CRTxRate", N()},
      {"CRDisc", N()},
      {"CRNQLevel", N()},
      {"CRNQFee", N()},
      {"DBTxRate", N()},
      {"DBDisc", N()},
      {"DBNQLevel", N()},
      {"DBNQFee", N()},
      {"DepositFee", N()},
      {"ExtraBalFee", N()},
      {"StateFee", N()},
      {"StateType", N(2)},
      {"MaintFee", N()},
      {"Surcharge", N()},
      {"CashBack", N()},
      {"SurCBSplit", N()},
      {"VisaMerch", T()},
      {"VisaAqu", N()},
      {"VisaPro", N()},
      {"McrdMerch", T()},
      {"McrdAqu", N()},
      {"McrdPro", N()},
      {"AmexMerch", T()},
      {"AmexAqu", N()},
      {"AmexPro", N()},
      {"DiscMerch", T()},
      {"DiscAqu", N()},
      {"DiscPro", N()},
      {"JcbMerch", T()},
      {"JcbAqu", N()},
      {"JcbPro", N()},
      {"DebitMerch", T()},
      {"DebitAqu", N()},
      {"DebitPro", N()},
      {"Contact", T()},
      {"BankInst", T()},
      {"BankTransit", T()},
      {"BankAcct", T()},
      {"DailyTxList", Value("N")},
      {"RefundHaulage", Value("N")},
      {"BatchHaulage", Value("N")},
      {"HstProv", N()},
      {"PlatID", T()},
      {"CostGrid", T()},
      {"Class", T()},
  };
  return t;
}

struct Alias {
  const char* alias;
  const char* name;
};
const Alias kColumnAliases[] = {{"DBAName", "Name"},        {"id_Dealer", "Dealer"},
                                {"BillType", "Plan"},       {"ExtraAuth", "ExtraBalFee"},
                                {"MinMonthly", "CashBack"}, {"IgnoreOpenBatch", "DailyTxList"},
                                {"Sport", "Class"}};

// Cargo properties: tag as stored, alternative name, default (its kind is the coding).
struct CargoProp {
  const char* tag;
  const char* alias;
  Value def;
};
const std::vector<CargoProp>& CargoProps() {
  static const std::vector<CargoProp> t = {
      {"Logo", "", T()},
      {"Lang", "Language", Value("E")},
      {"VLRTermID", "", T()},
      {"LegalName", "", T()},
      {"AuthName", "AuthSignor", T()},
      {"AuthTitle", "", T()},
      {"AuthPhone", "", T()},
      {"Website", "", T()},
      {"AuthEmail", "", T()},
      {"AuthDOB", "", T()},
      {"IntPartnerID", "", T()},
      {"BillPlan", "", T()},
      {"PayType", "", N(1)},
      {"ShowEMDR", "", Value(false)},
      {"NotDefEmerg", "", Value(false)},
      {"AllowTransfer", "", Value(false)},
      {"AutoUserFee", "", Value(false)},
      {"StopRozEv", "", Value(false)},
      {"StopPayReq", "", Value(false)},
      {"NoBillNotify", "", Value(false)},
      {"IsFunding", "IsFunded", Value(false)},
      {"FundingFreq", "", Value("W")},
      {"FundingAcct", "", T()},
      {"PrepayMethod", "", T()},
      {"GenerateSettle", "", Value(true)},
      {"CRRefDisc", "", N()},
      {"DBRefDisc", "", N()},
      {"EverlinkNotify", "", Value(true)},
      {"FundDepFee", "", N()},
      {"ReferOnly", "", Value(false)},
      {"SupressBilling", "SuppressBilling", Value(false)},
      {"BusNo", "", T()},
      {"CRRefFee", "", N()},
      {"DBRefFee", "", N()},
      {"GovBody", "", T()},
      {"OwnerShip", "", T()},
      {"YrEst", "", T()},
      {"NoOfReg", "", N()},
      {"AvgCstReg", "", N()},
      {"ExpectVol", "", N()},
      {"MTRCNT", "ManRefundCount", N(1)},
      {"MTRAMT", "ManRefundAmount", N(2500)},
      {"HoldCRPer", "", N()},
      {"HoldCRTxn", "", N()},
      {"HoldDbPer", "", N()},
      {"HoldDbTxn", "", N()},
      {"ReservePercent", "ResPercent", N()},
      {"ReserveDays", "ResDays", N()},
      {"ReserveMinimum", "ResMin", N()},
      {"ReserveMaximum", "ResMax", N()},
      {"DelayDays", "", N()},
      {"ContractFileID", "", N()},
      {"LinkMerch", "", T()},
      {"AcctUpdate", "", Value(false)},
      {"AllowVTerm", "", Value(false)},
      {"AllowRefund", "", Value(false)},
      {"BillAddOn", "", N(1)},
      {"DTApproval", "", T()},
      {"DTLastAnnualReview", "", T()},
      {"NewCardRef", "", Value(false)},
      {"AppID", "", T()},
  };
  return t;
}

const CargoProp* FindProp(const std::string& name) {
  for (const auto& p : CargoProps())
    if (Same(p.tag, name) || (*p.alias && Same(p.alias, name))) return &p;
  return nullptr;
}

// The billing plan's default is billing's to decide, at the time of reading.
Value DefaultOf(const CargoProp& p) {
  if (Same(p.tag, "BillPlan")) return Value(MERCHBILLPLANDEFAULT());
  return p.def;
}

std::function<std::string()>& BillPlanSource() {
  static std::function<std::string()> source;
  return source;
}

// A value brought to the kind of `like`, as the editor stores a control's
// text: numbers leniently (unreadable text is 0), flags true for Y/T/1.
Value ToKind(const Value& v, const Value& like) {
  if (v.kind() == like.kind()) return v;
  if (v.IsNil()) return ToKind(Value(std::string()), like);
  switch (like.kind()) {
    case Value::Kind::Number:
      return Value(v.IsText() ? Decimal::FromText(ALLTRIM(v.Text())) : Decimal());
    case Value::Kind::Logical: {
      std::string t = v.IsText() ? ALLTRIM(v.Text()) : XTOC(v);
      return Value(!t.empty() && std::string("yYTt1").find(t[0]) != std::string::npos);
    }
    case Value::Kind::Text:
      return Value(MERCHVALTEXT(v));
    default:
      return v;
  }
}

// Read-only properties derived from the record, by name.
struct Derived {
  const char* name;
  Value (*get)(const MerchantCls&);
};
const std::vector<Derived>& DerivedProps() {
  static const std::vector<Derived> t = {
      {"BankAcctNum", [](const MerchantCls& m) { return Value(m.BankAcctNum()); }},
      {"AllowRozEv", [](const MerchantCls& m) { return Value(m.AllowRozEv()); }},
      {"AllowPayReq", [](const MerchantCls& m) { return Value(m.AllowPayReq()); }},
      {"IsPrepay", [](const MerchantCls& m) { return Value(m.IsPrepay()); }},
      {"IsSetFee", [](const MerchantCls& m) { return Value(m.IsSetFee()); }},
      {"IsCalcFee", [](const MerchantCls& m) { return Value(m.IsCalcFee()); }},
      {"BatchFee", [](const MerchantCls& m) { return Value(m.BatchFee()); }},
      {"StartDate", [](const MerchantCls& m) { return Value(m.StartDate()); }},
      {"IsBilled", [](const MerchantCls& m) { return Value(m.IsBilled()); }},
      {"DealerName", [](const MerchantCls& m) { return Value(m.DealerName()); }},
      {"IsFrench", [](const MerchantCls& m) { return Value(m.IsFrench()); }},
      {"PartnerID", [](const MerchantCls& m) { return Value(m.PartnerID()); }},
      {"PlatOrgID", [](const MerchantCls& m) { return Value(m.PlatOrgID()); }},
      {"Street", [](const MerchantCls& m) { return Value(m.Street()); }},
      {"City", [](const MerchantCls& m) { return Value(m.City()); }},
      {"Prov", [](const MerchantCls& m) { return Value(m.Prov()); }},
      {"Postal", [](const MerchantCls& m) { return Value(m.Postal()); }},
      {"ProvCode", [](const MerchantCls& m) { return Value(m.ProvCode()); }},
      {"IsEmerging", [](const MerchantCls& m) { return Value(m.IsEmerging()); }},
  };
  return t;
}
const Derived* FindDerived(const std::string& name) {
  for (const auto& d : DerivedProps())
    if (Same(d.name, name)) return &d;
  return nullptr;
}

// Texts are compared as texts: "0123456" and "123456" are different bank
// accounts. Only surrounding blanks (CHAR padding) are ignored.
bool Equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) {
    if (a.IsText() && b.IsText()) return ALLTRIM(a.Text()) == ALLTRIM(b.Text());
    return false;
  }
  switch (a.kind()) {
    case Value::Kind::Nil:
      return true;
    case Value::Kind::Text:
      return ALLTRIM(a.Text()) == ALLTRIM(b.Text());
    case Value::Kind::Number:
      return a.Number() == b.Number();
    case Value::Kind::Logical:
      return a.Logical() == b.Logical();
    case Value::Kind::Date:
      return a.DateValue() == b.DateValue();
    default:
      return XTOC(a) == XTOC(b);
  }
}

// Hashed by the ID's own characters; a look-up by a string_view or a string
// builds no key of its own.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
using MerchantMap = std::unordered_map<std::string, MerchantRef, IdHash, std::equal_to<>>;

MerchantMap& Cache() {
  static MerchantMap c;
  return c;
}

void HookIntoCacheFlush() {
  // Re-registered on each load: a cache reset may have cleared the hook.
  CACHESETMERCHANTHOOK([](const std::string& key) { MERCHCACHECLEAR(key); });
}

}  // namespace

std::string MERCHVALTEXT(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return "NIL";
    case Value::Kind::Text:
      return v.Text();
    case Value::Kind::Number:
      return v.Number().ToString();
    case Value::Kind::Logical:
      return v.Logical() ? ".T." : ".F.";
    default:
      return XTOC(v);
  }
}

// ---- MerchantDataCls ---------------------------------------------------------

MerchantDataCls::MerchantDataCls() : CargoTable("merchant", "MerchID", Columns()) {}

bool MerchantDataCls::IsCargoProperty(const std::string& name) {
  return FindProp(name) != nullptr;
}

Value MerchantDataCls::CargoProperty(const std::string& name) const {
  const CargoProp* p = FindProp(name);
  return p ? CargoData(p->tag, DefaultOf(*p)) : Value(false);
}

bool MerchantDataCls::SetCargoProperty(const std::string& name, const Value& v) {
  const CargoProp* p = FindProp(name);
  if (!p) return false;
  Value def = DefaultOf(*p);
  CargoData(p->tag, ToKind(v, def), def);
  return true;
}

std::string MerchantDataCls::ColumnName(const std::string& name) {
  for (const auto& a : kColumnAliases)
    if (Same(a.alias, name)) return a.name;
  for (const auto& m : Columns())
    if (Same(m.name, name)) return m.name;
  return "";
}

// ---- MerchantCls -------------------------------------------------------------

const std::vector<std::string>& MerchantCls::FieldList() const {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> l;
    for (const auto& m : Columns()) l.push_back(Upper(m.name));
    return l;
  }();
  return list;
}

MerchantCls::MerchantCls(const std::string& merchId, bool silent,
                         const std::source_location& caller) {
  if (!Load(Value(merchId), caller) && !silent)
    OPERATOR().Message(MsgKind::Stop, "Merchant Cached Data",
                       "Invalid MerchID passed to Merchant Class\r\n" + merchId);
}

Date MerchantCls::StartDate() const {
  return MERCHSTARTDATE(MerchID());
}

std::string MerchantCls::DealerName() const {
  return DEALERNAME(Dealer().ToInt64());
}

std::string MerchantCls::PlatOrgID() const {
  std::string plat = ALLTRIM(PlatID());
  if (plat.empty()) return IntPartnerID();
  return plat.size() > 3 ? plat.substr(3) : std::string();
}

std::string MerchantCls::PartnerID() const {
  return IntPartnerID().empty() ? PlatOrgID() : IntPartnerID();
}

MerchAddress MerchantCls::Address() const {
  return MERCHADDRESSSPLIT(Adrs1(), Adrs2(), Adrs3(), Adrs4(),
                           static_cast<int>(HstProv().ToInt64()));
}

bool MerchantCls::IsEmerging() const {
  return SETTLOAD("Elavon Assume Emerg", Value(false)).Logical() != NotDefEmerg();
}

bool MerchantCls::SetField(const std::string& name, const Value& v) {
  std::string col = ColumnName(name);
  if (!col.empty()) return Set(col, ToKind(v, Get(col)));
  return SetCargoProperty(name, v);
}

bool MerchantCls::FindChanges(const std::source_location& caller) {
  Changes.clear();
  MerchantCls stored(MerchID(), true, caller);
  if (stored.Error) {
    Error = true;
    ErrorText = stored.ErrorText;
    return false;
  }
  return ChangesAgainst(stored);
}

bool MerchantCls::ChangesAgainst(const MerchantCls& stored) {
  Changes.clear();
  for (const auto& name : FieldList()) {
    Value now = Get(name), old = stored.Get(name);
    if (!Equal(old, now)) Changes.push_back({name, {old, now}});
  }
  for (const auto& e : Cargo.Entries()) {
    if (!FindProp(e.tag)) continue;  // tags of other programs are kept, never reported
    Value now = CargoProperty(e.tag), old = stored.CargoProperty(e.tag);
    if (!Equal(old, now)) Changes.push_back({e.tag, {old, now}});
  }
  return HasChanges();
}

std::string MerchantCls::ChangesToStr() const {
  std::string out;
  for (const auto& [name, c] : Changes)
    out += name + " : OLD=" + MERCHVALTEXT(c.first) + " NEW=" + MERCHVALTEXT(c.second) + "\r\n";
  return out;
}

bool MerchantCls::AddAudit(const std::string& text, const std::source_location& caller) {
  return MERCHADDAUDIT(MerchID(), text, caller);
}

bool MerchantCls::Reload() {
  MerchantCls stored(MerchID(), true);
  if (stored.Error) return false;
  for (const auto& name : FieldList()) Set(name, stored.Get(name));
  Cargo = stored.Cargo;
  return true;
}

namespace {

// Width in characters of a merchant column on this company's server (0 when
// it cannot be read); read once per database and column.
unsigned long MerchColumnWidth(const std::string& column) {
  static std::unordered_map<std::string, unsigned long> widths;
  const std::string key = OSERVER ? OSERVER->cDBName() + "." + column : column;
  if (auto it = widths.find(key); it != widths.end()) return it->second;
  const Value v = SQLGETVALUE(
      "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE "
      "TABLE_SCHEMA=DATABASE() AND TABLE_NAME='merchant' AND COLUMN_NAME=%1",
      Value(), column);
  const unsigned long w = v.IsNumber() ? static_cast<unsigned long>(v.Number().ToInt64()) : 0;
  if (w > 0) widths[key] = w;
  return w;
}

}  // namespace

// Card payers (pay types 3-6) keep their card number in BankAcct and its
// expiry in BankTransit; both are stored sealed, never in clear. A value
// typed in clear (or an older DES-wrapped one) is sealed here, bound to the
// column and the merchant. False, with the reason, when it cannot be.
bool MerchantCls::SealCardFields(std::string* why) {
  const Decimal type = PayType();
  if (type < Decimal(3) || type > Decimal(6)) return true;
  for (const char* column : {"BankAcct", "BankTransit"}) {
    const std::string stored = GetText(column);
    if (stored.empty() || CARDISSEALED(stored)) continue;
    std::optional<std::string> sealed = CARDSEALSTORED(stored, CARDCONTEXT(column, MerchID()));
    if (!sealed) {
      if (why)
        *why = CARDSEALKEY() ? std::string("The stored card data cannot be read.")
                             : std::string("The installation key for card data is missing "
                                           "([Settings] Key in CorvantaAdm.secrets).");
      return false;
    }
    const unsigned long width = MerchColumnWidth(column);
    if (width > 0 && sealed->size() > width) {
      if (why)
        *why = std::string("The column ") + column +
               " is too narrow for enciphered card data (the database needs an upgrade).";
      return false;
    }
    Set(column, Value(*sealed));
  }
  return true;
}

namespace {

// The stored row of a merchant, read with every column as the bulk loads read
// it; with `lock` the row stays locked until the open transaction ends, so no
// other workstation can write it in between. Nullopt when no row has the ID
// (renamed or deleted) or the read failed.
std::optional<MerchantCls> ReadStoredRow(const std::string& merchId, bool lock,
                                         const std::source_location& caller) {
  std::optional<MerchantCls> out;
  MerchantCls blank;
  std::vector<int> members;
  TMySQLFieldList fields;
  const bool ok = OSERVER && OSERVER->Scan(
      SQLSUBSTITUTE(std::string("SELECT * FROM merchant WHERE MerchID=%1") +
                        (lock ? " FOR UPDATE" : ""),
                    merchId),
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = blank.ColumnMembers(fields);
      },
      [&](const TMySQLRowView& row) {
        if (out) return;
        out.emplace(blank);
        out->LoadColumns(fields, members, row);
      },
      false, std::source_location::current(), caller);
  if (!ok) return std::nullopt;
  return out;
}

// True when two reads of the row hold the same values, column for column and
// tag for tag.
bool SameStoredRow(const MerchantCls& a, const MerchantCls& b) {
  for (const auto& name : a.FieldList())
    if (!(a.Get(name) == b.Get(name))) return false;
  return a.Cargo == b.Cargo;
}

std::function<void(const std::string&)>& SaveHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The status letters {old, new} when the change lines hold STATUS.
std::optional<std::pair<std::string, std::string>> StatusChangeOf(
    const std::vector<std::pair<std::string, MerchantCls::Change>>& changes) {
  for (const auto& [name, c] : changes)
    if (name == "STATUS")
      return std::make_pair(ALLTRIM(MERCHVALTEXT(c.first)), ALLTRIM(MERCHVALTEXT(c.second)));
  return std::nullopt;
}

// What a save writes beside the row: whether it has change lines, their
// text for the audit row and the confirmation (accounts masked), the
// approval stamp the save added ("" none) and the status change the lines
// hold.
struct SaveLines {
  bool changed = false;
  std::string text, stamp;
  std::optional<std::pair<std::string, std::string>> status;
};

const char* const kProfileUpdate = "Merchant Profile Update";

// The card fields sealed before anything is written; false (after the stop
// box) when they cannot be.
bool SealedForSave(MerchantCls& m) {
  std::string why;
  if (m.SealCardFields(&why)) return true;
  OPERATOR().Message(MsgKind::Stop, kProfileUpdate,
                     "The card data of merchant " + m.MerchID() +
                         " cannot be stored enciphered.\r\n" + why +
                         "\r\nYour changes were not saved.");
  return false;
}

// Renamed or deleted on another workstation: writing now would store a
// stale row (or nothing); the operator's values stay in the object and the
// stop box says why. Always false.
bool Gone(const MerchantCls& m) {
  OPERATOR().Message(MsgKind::Stop, kProfileUpdate,
                     "Merchant " + m.MerchID() +
                         " no longer exists: it was renamed or deleted on another workstation.\r\n"
                         "Your changes were not saved.");
  return false;
}

void DropCacheBags(const MerchantCls& m) {
  CACHEREMOVE("*", ALLTRIM(m.MerchID()));
}

// The change lines against `seen`; an Active merchant approved by this save
// is stamped with the approval date, as one more line. The object keeps no
// lines: the save takes what it needs of them.
SaveLines FindSaveLines(MerchantCls& m, const MerchantCls& seen) {
  SaveLines lines;
  lines.changed = m.ChangesAgainst(seen);
  lines.status = StatusChangeOf(m.Changes);
  if (lines.changed) {
    if (m.DTApproval().empty() && m.Status() == "A" && lines.status) {
      lines.stamp = DTNOW();
      m.SetDTApproval(lines.stamp);
      m.Changes.push_back({"DTApproval", {T(), Value(lines.stamp)}});
    }
    // Account numbers never reach the audit trail or the screen in clear.
    lines.text = MERCHAUDITMASK(m.ChangesToStr());
  }
  m.Changes.clear();
  return lines;
}

// The row was written since `seen`. A plain save refuses; an edited copy
// merged with `base` takes those writes in where it left the field alone,
// and its lines are found again against the row as it stands. The stop
// text when nothing may be written, "" when the lines stand.
std::string MergeWrittenSince(MerchantCls& m, MerchantCls* base, const MerchantCls& locked,
                              SaveLines& lines) {
  if (!base)
    return "Merchant " + m.MerchID() +
           " was changed on another workstation while it was being saved.\r\n"
           "Your changes were not saved.";
  std::vector<std::string> conflicts;
  MERCHMERGEROW(m, *base, locked, &conflicts);
  if (!conflicts.empty()) return MERCHCONFLICTTEXT(m.MerchID(), conflicts);
  lines.changed = m.ChangesAgainst(*base);
  lines.status = StatusChangeOf(m.Changes);
  lines.text = MERCHAUDITMASK(m.ChangesToStr());
  m.Changes.clear();
  return "";
}

// The history line and the row together, in a transaction of their own
// unless one is open: a write the server refuses leaves no line for a
// change that never happened. The row is read again locked right before
// the write, so that the write never undoes a change that was not in the
// lines (the confirmation box may have stayed up for minutes).
bool WriteLocked(MerchantCls& m, MerchantCls* base, const MerchantCls& seen, SaveLines lines,
                 const std::source_location& caller) {
  auto unstamp = [&] {
    if (!lines.stamp.empty()) m.Cargo.Delete("DTApproval");
  };
  std::optional<DbTransaction> tx;
  if (!OSERVER->InTransaction()) {
    tx.emplace(caller);
    if (!tx->Open()) {
      unstamp();
      return false;
    }
  }
  const std::optional<MerchantCls> locked = ReadStoredRow(m.MerchID(), true, caller);
  if (!locked) {
    unstamp();
    if (tx) tx->Rollback(caller);
    m.Error = true;
    m.ErrorText = "Not found";
    return Gone(m);
  }
  if (!SameStoredRow(seen, *locked)) {
    // The lock is let go before the box, which may stay up for minutes.
    if (const std::string why = MergeWrittenSince(m, base, *locked, lines); !why.empty()) {
      unstamp();
      if (tx) tx->Rollback(caller);
      OPERATOR().Message(MsgKind::Stop, kProfileUpdate, why);
      return false;
    }
  }
  if (lines.changed && !m.AddAudit(lines.text, caller)) {
    unstamp();
    return false;
  }
  if (!m.CargoTable::Save(caller) || (tx && !tx->Commit(caller))) {
    unstamp();
    const std::string why = m.ErrorText.empty() && tx ? tx->Error() : m.ErrorText;
    if (tx) tx->Rollback(caller);
    OPERATOR().Message(MsgKind::Stop, kProfileUpdate,
                       "Merchant " + m.MerchID() + " could not be saved:\r\n" + why +
                           "\r\nYour changes were not saved.");
    return false;
  }
  DropCacheBags(m);
  if (lines.changed) m.SavedStatusChange = lines.status;
  return true;
}

}  // namespace

void MERCHSETSAVEHOOK(std::function<void(const std::string& merchId)> hook) {
  SaveHook() = std::move(hook);
}

bool MerchantCls::Save(bool confirm, const std::source_location& caller) {
  return SaveAgainst(nullptr, confirm, caller);
}

bool MerchantCls::SaveMerged(MerchantCls& base, bool confirm, const std::source_location& caller) {
  return SaveAgainst(&base, confirm, caller);
}

bool MerchantCls::SaveAgainst(MerchantCls* base, bool confirm, const std::source_location& caller) {
  SavedStatusChange.reset();
  LastSaveReverted = false;
  if (!SealedForSave(*this)) return false;
  if (IsNew) {  // a new merchant writes no audit row
    const bool ok = CargoTable::Save(caller);
    if (ok) DropCacheBags(*this);
    return ok;
  }
  if (SaveHook()) SaveHook()(MerchID());
  Error = false;
  Changes.clear();
  // The row the changes are found against: the row an edited copy was
  // merged with, else the row as stored now.
  std::optional<MerchantCls> read;
  if (!base) {
    read = ReadStoredRow(MerchID(), false, caller);
    if (!read) {
      Error = true;
      ErrorText = "Not found";
      return Gone(*this);
    }
  }
  const MerchantCls& seen = base ? *base : *read;
  SaveLines lines = FindSaveLines(*this, seen);
  if (lines.changed && confirm &&
      !OPERATOR().OkCancel(kProfileUpdate, "Updating merchant record\r\n\r\n" + lines.text +
                                               "\r\nSave these changes?")) {
    if (!lines.stamp.empty()) Cargo.Delete("DTApproval");
    if (OPERATOR().YesNo(kProfileUpdate, "Forget all these changes and revert to existing values?",
                         false)) {
      LastSaveReverted = Reload();
      return LastSaveReverted;
    }
    return false;
  }
  return WriteLocked(*this, base, seen, std::move(lines), caller);
}

bool MerchantCls::HasField(const std::string& name) const {
  return !ColumnName(name).empty() || IsCargoProperty(name) || FindDerived(name) || Cargo.Has(name);
}

Value MerchantCls::GetField(const std::string& name) const {
  std::string col = ColumnName(name);
  if (!col.empty()) return Get(col);
  if (IsCargoProperty(name)) return CargoProperty(name);
  if (const Derived* d = FindDerived(name)) return d->get(*this);
  if (Cargo.Has(name)) return Value(Cargo.GetValue(name));
  std::string names;
  for (const auto& m : Columns()) names += m.name + "\r\n";
  for (const auto& p : CargoProps()) names += std::string(p.tag) + "\r\n";
  for (const auto& d : DerivedProps()) names += std::string(d.name) + "\r\n";
  ERRSENDEMAIL("Merchant Class: Non-defaulted field request to { " + name + " }", names);
  OPERATOR().Message(MsgKind::Stop, "Merchant Data Class",
                     "Non-defaulted cargo field request to Merchant Class\r\n" + name);
  return Value(std::string());
}

MerchantFieldNames MERCHFIELDNAMES() {
  MerchantFieldNames n;
  for (const auto& m : Columns()) n.columns.emplace_back(m.name, m.initial.Letter());
  for (const auto& p : CargoProps()) n.cargo.emplace_back(p.tag, p.def.Letter());
  for (const auto& d : DerivedProps()) n.derived.emplace_back(d.name);
  return n;
}

// ---- Differences and merging -------------------------------------------------

namespace {

// Texts compared trimmed (a number against its text form), numbers by value.
bool SameValue(const Value& a, const Value& b) {
  if (a.IsText() || b.IsText()) return ALLTRIM(a.IsText() ? a.Text() : XTOC(a)) ==
                                        ALLTRIM(b.IsText() ? b.Text() : XTOC(b));
  if (a.IsNumber() && b.IsNumber()) return a.Number() == b.Number();
  if (a.IsLogical() && b.IsLogical()) return a.Logical() == b.Logical();
  return XTOC(a) == XTOC(b);
}

std::optional<std::string> RawTag(const MerchantCls& m, const std::string& tag) {
  if (!m.Cargo.Has(tag)) return std::nullopt;
  return m.Cargo.GetValue(tag);
}

// A cargo tag as both sides read it: a property through its default (absent
// and default are the same value), any other tag as its raw text.
bool SameTag(const MerchantCls& a, const MerchantCls& b, const std::string& tag) {
  if (MerchantDataCls::IsCargoProperty(tag))
    return SameValue(a.CargoProperty(tag), b.CargoProperty(tag));
  return RawTag(a, tag) == RawTag(b, tag);
}

Value TagValueOf(const MerchantCls& m, const std::string& tag) {
  return MerchantDataCls::IsCargoProperty(tag) ? m.CargoProperty(tag)
                                               : Value(RawTag(m, tag).value_or(""));
}

std::vector<std::string> CargoTags(std::initializer_list<const MerchantCls*> ms) {
  std::vector<std::string> tags;
  std::set<std::string> seen;
  for (const MerchantCls* m : ms)
    for (const auto& e : m->Cargo.Entries())
      if (seen.insert(Upper(e.tag)).second) tags.push_back(e.tag);
  return tags;
}

// A value as a conflict line shows it: accounts masked as in the audit lines.
std::string ShownValue(const std::string& field, const Value& v) {
  return MERCHAUDITMASK(field + " : OLD=" + MERCHVALTEXT(v)).substr(field.size() + 7);
}

}  // namespace

std::vector<std::string> MERCHDIFFERENCES(const MerchantCls& a, const MerchantCls& b) {
  std::vector<std::string> out;
  for (const auto& name : a.FieldList())
    if (!SameValue(a.Get(name), b.Get(name))) out.push_back(name);
  for (const auto& tag : CargoTags({&a, &b}))
    if (!SameTag(a, b, tag)) out.push_back(tag);
  return out;
}

void MERCHMERGEROW(MerchantCls& edit, MerchantCls& base, const MerchantCls& stored,
                   std::vector<std::string>* conflicts) {
  for (const auto& name : stored.FieldList()) {
    const Value s = stored.Get(name), b = base.Get(name), e = edit.Get(name);
    if (SameValue(s, b)) continue;
    if (SameValue(e, b))
      edit.Set(name, s);
    else if (!SameValue(e, s) && conflicts)
      conflicts->push_back(name + " : theirs=" + ShownValue(name, s) + " yours=" +
                           ShownValue(name, e));
  }
  for (const auto& tag : CargoTags({&stored, &base, &edit})) {
    if (SameTag(stored, base, tag)) continue;
    if (SameTag(edit, base, tag)) {
      if (auto raw = RawTag(stored, tag))
        edit.Cargo.SetValue(tag, Value(*raw));
      else
        edit.Cargo.Delete(tag);
    } else if (!SameTag(edit, stored, tag) && conflicts) {
      conflicts->push_back(tag + " : theirs=" + ShownValue(tag, TagValueOf(stored, tag)) +
                           " yours=" + ShownValue(tag, TagValueOf(edit, tag)));
    }
  }
  base = stored;
}

std::string MERCHCONFLICTTEXT(const std::string& merchId, const std::vector<std::string>& conflicts) {
  std::string text =
      "Merchant " + merchId + " was changed on another workstation while you were editing it:\r\n";
  for (const auto& c : conflicts) text += "  " + c + "\r\n";
  return text + "\r\nYour changes were not saved. Save again to store your values over theirs.";
}

// ---- cache -------------------------------------------------------------------

MerchantRef MERCHANT(const std::string& merchId) {
  auto& c = Cache();
  if (auto it = c.find(merchId); it != c.end()) return it->second;
  auto m = std::make_shared<MerchantCls>(merchId, true);
  if (m->Error) return nullptr;
  HookIntoCacheFlush();
  c.emplace(merchId, m);
  return m;
}

namespace {

// The rows of one read as the server sent them, copied out of the client
// library's buffer: the objects are made from them on another thread while
// the next read goes on, so the client's work on a page overlaps the
// server's on the next.
struct RawPage {
  TMySQLFieldList fields;
  int idColumn = -1;
  size_t rows = 0;     // rows read, cached merchants included
  std::string last;    // the last ID read
  std::string bytes;   // every copied row's values, one after the other
  std::vector<long> starts;            // per copied row and column: offset, -1 for NULL
  std::vector<unsigned long> lengths;  // per copied row and column
};

// Reads a statement's rows (every column) into a page, leaving out merchants
// already cached: they keep their objects, since the editor may hold changes
// in them. nullopt when the read failed.
// `expect` rows (those of the page before) are made room for.
std::optional<RawPage> ReadPage(const std::string& stmt, size_t expect) {
  const auto& c = Cache();
  RawPage page;
  bool ok = OSERVER->Scan(
      stmt,
      [&](const TMySQLFieldList& f) {
        page.fields = f;
        page.starts.reserve(expect * f.size());
        page.lengths.reserve(expect * f.size());
        page.bytes.reserve(expect * 1024);
        for (size_t i = 0; i < f.size(); ++i)
          if (Same(f[i].name, "MerchID")) page.idColumn = static_cast<int>(i);
      },
      [&](const TMySQLRowView& row) {
        ++page.rows;
        if (page.idColumn < 0) return;
        std::string_view id = row.Text(page.idColumn);
        page.last.assign(id);
        if (c.find(id) != c.end()) return;
        // One resize a row, then plain copies.
        size_t size = 0;
        for (size_t i = 0; i < row.count; ++i) size += row.values[i] ? row.lengths[i] : 0;
        size_t at = page.bytes.size();
        if (page.bytes.capacity() < at + size) page.bytes.reserve(2 * (at + size));
        page.bytes.resize(at + size);
        const size_t first = page.starts.size();
        page.starts.resize(first + row.count);
        page.lengths.resize(first + row.count);
        for (size_t i = 0; i < row.count; ++i) {
          if (!row.values[i]) {
            page.starts[first + i] = -1;
            page.lengths[first + i] = 0;
            continue;
          }
          std::memcpy(page.bytes.data() + at, row.values[i], row.lengths[i]);
          page.starts[first + i] = static_cast<long>(at);
          page.lengths[first + i] = row.lengths[i];
          at += row.lengths[i];
        }
      },
      true);  // nothing here sends a statement
  if (!ok || page.idColumn < 0) return std::nullopt;
  return page;
}

// The merchants of a page, each made as a copy of one blank merchant (its
// layout and initial values are made once, not once per row). Touches
// nothing but the page and its own objects, so it runs on a thread of its own.
using MadeMerchants = std::vector<std::pair<std::string, MerchantRef>>;
MadeMerchants MakeMerchants(const RawPage& page, size_t from, size_t to) {
  MadeMerchants out;
  const size_t columns = page.fields.size();
  if (columns == 0 || from >= to) return out;
  out.reserve(to - from);
  const MerchantCls blank;
  const std::vector<int> members = blank.ColumnMembers(page.fields);
  std::vector<const char*> values(columns);
  TMySQLRowView view;
  view.count = columns;
  view.values = values.data();
  for (size_t r = from; r < to; ++r) {
    for (size_t i = 0; i < columns; ++i) {
      const long at = page.starts[r * columns + i];
      values[i] = at < 0 ? nullptr : page.bytes.data() + at;
    }
    view.lengths = page.lengths.data() + r * columns;
    auto m = std::make_shared<MerchantCls>(blank);
    m->LoadColumns(page.fields, members, view);
    out.emplace_back(std::string(view.Text(page.idColumn)), std::move(m));
  }
  return out;
}

// The rows of a page in this many parts, each made on a thread of its own.
constexpr size_t kMakers = 2;

// Caches merchants read page by page: `next` gives the statement of the next
// page from the page before (nullopt for the first call), or nullopt when
// there is none. The objects of a page are made while the next is read.
// False when a read failed (the pages before it are cached).
bool CachePages(const std::function<std::optional<std::string>(const RawPage*)>& next) {
  auto& c = Cache();
  HookIntoCacheFlush();
  std::vector<std::future<MadeMerchants>> making;
  auto store = [&] {
    for (auto& part : making)
      for (auto& [id, m] : part.get()) c.emplace(std::move(id), std::move(m));
    making.clear();
  };
  std::optional<RawPage> page;
  bool ok = true;
  for (;;) {
    const std::optional<std::string> stmt = next(page ? &*page : nullptr);
    if (!stmt) break;
    std::optional<RawPage> read = ReadPage(*stmt, page ? page->rows : 0);
    // The page before is cached before this one is handed over, so a merchant
    // met twice keeps the object made first.
    store();
    if (!read) {
      ok = false;
      break;
    }
    page = std::move(read);
    const size_t columns = std::max<size_t>(1, page->fields.size());
    const size_t n = page->starts.size() / columns;
    for (size_t k = 0; k < kMakers; ++k)
      making.push_back(std::async(std::launch::async, MakeMerchants, std::cref(*page),
                                  n * k / kMakers, n * (k + 1) / kMakers));
  }
  store();
  return ok;
}

}  // namespace

size_t MERCHCACHELOADALL(size_t pageRows) {
  auto& c = Cache();
  if (pageRows == 0) pageRows = 10000;
  // Room for the next page, grown by doubling: reserving one page more each
  // time would rehash the whole map on every page.
  auto room = [&c, pageRows] {
    const size_t want = c.size() + pageRows;
    if (static_cast<double>(want) > c.max_load_factor() * static_cast<double>(c.bucket_count()))
      c.reserve(std::max(want, 2 * c.size()));
  };
  room();
  // Pages in key order: the client holds a page of rows or two at a time,
  // and each page is a range read of the primary key.
  const std::string page =
      "SELECT * FROM merchant WHERE MerchID>%1 ORDER BY MerchID LIMIT " + std::to_string(pageRows);
  CachePages([&](const RawPage* before) -> std::optional<std::string> {
    if (!before) return SQLSUBSTITUTE(page, std::string());
    if (before->rows < pageRows) return std::nullopt;
    room();
    return SQLSUBSTITUTE(page, before->last);
  });
  return c.size();
}

void MERCHCACHELOAD(const std::vector<std::string>& merchIds) {
  auto& c = Cache();
  Array missing;
  std::set<std::string> asked;
  for (const std::string& id : merchIds)
    if (!id.empty() && c.find(id) == c.end() && asked.insert(id).second) missing.push_back(Value(id));
  const std::vector<Array> parts = SQLINPARTS(missing, 1000);
  size_t at = 0;
  CachePages([&](const RawPage*) -> std::optional<std::string> {
    if (at >= parts.size()) return std::nullopt;
    return SQLSUBSTITUTE("SELECT * FROM merchant WHERE MerchID IN %1", Value(parts[at++]));
  });
}

bool ISMERCHANT(const std::string& merchId) {
  return MERCHANT(merchId) != nullptr;
}

void MERCHCACHECLEAR(const std::string& merchId) {
  if (merchId.empty())
    Cache().clear();
  else
    Cache().erase(merchId);
}

void MERCHSETBILLPLANDEFAULT(std::function<std::string()> source) {
  BillPlanSource() = std::move(source);
}

std::string MERCHBILLPLANDEFAULT() {
  return BillPlanSource() ? BillPlanSource()() : std::string(MERCHBILLPLANFALLBACK);
}

size_t MERCHCACHESIZE() {
  return Cache().size();
}

Array MERCHGETDATA(const std::string& merchId) {
  std::string id = ALLTRIM(merchId).substr(0, 8);
  MapRef row = SQLGETHASH("SELECT * FROM merchant WHERE MerchID=%1", id);
  Array out;
  if (!row || row->Empty()) return out;
  for (const auto& [col, val] : *row) {
    if (out.size() >= 58) break;
    out.push_back(val);
  }
  return out;
}
