#include "merchants/MerchantCls.h"

#include <algorithm>
#include <cctype>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "merchants/MerchAudit.h"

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

std::map<std::string, MerchantRef>& Cache() {
  static std::map<std::string, MerchantRef> c;
  return c;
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
  return p ? CargoData(p->tag, p->def) : Value(false);
}

bool MerchantDataCls::SetCargoProperty(const std::string& name, const Value& v) {
  const CargoProp* p = FindProp(name);
  if (!p) return false;
  CargoData(p->tag, v, p->def);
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

MerchantCls::MerchantCls(const std::string& merchId, bool silent) {
  for (const auto& m : Columns()) FieldList.push_back(Upper(m.name));
  if (!Load(Value(merchId)) && !silent)
    OPERATOR().Message(MsgKind::Stop, "Merchant Cached Data",
                       "Invalid MerchID passed to Merchant Class\r\n" + merchId);
}

bool MerchantCls::FindChanges() {
  Changes.clear();
  MerchantCls stored(MerchID(), true);
  if (stored.Error) {
    Error = true;
    ErrorText = stored.ErrorText;
    return false;
  }
  for (const auto& name : FieldList) {
    Value now = Get(name), old = stored.Get(name);
    if (!Equal(old, now)) Changes.push_back({name, {old, now}});
  }
  for (const auto& e : Cargo.Entries()) {
    const CargoProp* p = FindProp(e.tag);
    if (!p) continue;  // tags of other programs are kept, never reported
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

bool MerchantCls::AddAudit(const std::string& text) {
  MERCHADDAUDIT(MerchID(), text);
  return true;
}

bool MerchantCls::Reload() {
  MerchantCls stored(MerchID(), true);
  if (stored.Error) return false;
  for (const auto& name : FieldList) Set(name, stored.Get(name));
  Cargo = stored.Cargo;
  return true;
}

bool MerchantCls::Save(bool confirm) {
  if (IsNew) return CargoTable::Save();  // a new merchant writes no audit row
  Error = false;
  bool changed = FindChanges();
  if (Error) {
    // Renamed or deleted on another workstation: writing now would store a
    // stale row (or nothing); keep the operator's values and say why.
    OPERATOR().Message(
        MsgKind::Stop, "Merchant Profile Update",
        "Merchant " + MerchID() +
            " no longer exists: it was renamed or deleted on another workstation.\r\n"
            "Your changes were not saved.");
    return false;
  }
  if (changed) {
    bool statusChanged = std::any_of(Changes.begin(), Changes.end(),
                                     [](const auto& c) { return c.first == "STATUS"; });
    std::string stamp;
    if (DTApproval().empty() && Status() == "A" && statusChanged) {
      stamp = DTNOW();
      SetDTApproval(stamp);
      Changes.push_back({"DTApproval", {T(), Value(stamp)}});
    }
    std::string text = ChangesToStr();
    if (confirm &&
        !OPERATOR().OkCancel("Merchant Profile Update", "Updating merchant record\r\n\r\n" + text +
                                                            "\r\nSave these changes?")) {
      if (!stamp.empty()) Cargo.Delete("DTApproval");
      Changes.clear();
      if (OPERATOR().YesNo("Merchant Profile Update",
                           "Forget all these changes and revert to existing values?", false))
        return Reload();
      return false;
    }
    AddAudit(text);
  }
  Changes.clear();
  return CargoTable::Save();
}

bool MerchantCls::HasField(const std::string& name) const {
  return !ColumnName(name).empty() || IsCargoProperty(name) || Cargo.Has(name);
}

Value MerchantCls::GetField(const std::string& name) const {
  std::string col = ColumnName(name);
  if (!col.empty()) return Get(col);
  if (IsCargoProperty(name)) return CargoProperty(name);
  if (Cargo.Has(name)) return Value(Cargo.GetValue(name));
  OPERATOR().Message(MsgKind::Stop, "Merchant Data Class",
                     "Non-defaulted cargo field request to Merchant Class\r\n" + name);
  return Value(std::string());
}

// ---- cache -------------------------------------------------------------------

MerchantRef MERCHANT(const std::string& merchId) {
  auto& c = Cache();
  if (auto it = c.find(merchId); it != c.end()) return it->second;
  auto m = std::make_shared<MerchantCls>(merchId, true);
  if (m->Error) return nullptr;
  // Re-registered on each load: a cache reset may have cleared the hook.
  CACHESETMERCHANTHOOK([](const std::string& key) { MERCHCACHECLEAR(key); });
  c.emplace(merchId, m);
  return m;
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
