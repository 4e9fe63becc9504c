/*
 * Implements the Transaction row object over CargoTable: typed members come from a fixed column
 * table, and names are translated through ColumnOf so the program's names and the real column
 * names both work. Save inserts or updates the row and then links the cargo's reference tags in
 * the reference index. Delete removes the row and then its references. TRANLOADMANY fills many
 * objects straight from result rows. Type groups, money derivations and the payment-facilitator
 * lookup (cached per entity until TRANPAYFACRESET) read the loaded members and cargo only.
 */
#include "acquirers/TransactionCls.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "acquirers/ICCodeCls.h"
#include "acquirers/TranReference.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Permission.h"
#include "shell/Settings.h"

namespace {

// Typed empty defaults (text, number, logical) that fix each column's kind in the member table.
Value T() {
  return Value(std::string());
}
Value N() {
  return Value(Decimal());
}
Value L() {
  return Value(false);
}

// The columns of `transaction`, by their column names, in table order.
const MemberTable& Columns() {
  // Built once; the order follows the table's columns.
  static const MemberTable t = {
      {"TranCode", N()}, {"MerchantID", T()},   {"PinPadID", T()},    {"Oper", T()},
      {"RefNum", T()},   {"DateTime", T()},     {"PostDate", T()},    {"TranType", T()},
      {"Approved", L()}, {"Voided", L()},       {"CardType", T()},    {"CardNum", T()},
      {"Expiry", T()},   {"EntryMethod", T()},  {"Amount", N()},      {"UserFee", N()},
      {"ISOFee", N()},   {"HaulageFee", N()},   {"ResponseStr", T()}, {"AuthNumber", T()},
      {"Invoice", T()},  {"id_processor", N()}, {"id_aquirer", N()},  {"LoadKey", T()},
  };
  return t;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] >= 'a' && a[i] <= 'z' ? a[i] - 'a' + 'A' : a[i]) != b[i]) return false;
  return true;
}

// The program's names of columns that are spelt otherwise. Asked for every
// member read or set: the common untrimmed name is compared in place.
const std::string& ColumnOf(const std::string& name) {
  static const std::map<std::string, std::string> alias = {
      {"MERCHID", "MerchantID"}, {"TERMID", "PinPadID"}, {"ID_ACQUIRER", "id_aquirer"}};
  // Fast path without allocation: a name with no edge spaces is compared in place, e.g. "merchId"
  // matches "MERCHID" and gives "MerchantID". A name without an alias comes back unchanged.
  if (!name.empty() && name.front() != ' ' && name.back() != ' ') {
    for (const auto& [upper, column] : alias)
      if (SameNoCase(name, upper)) return column;
    return name;
  }
  // A padded name is trimmed and upper-cased for the lookup; without an alias the original,
  // untrimmed name is returned.
  auto it = alias.find(UpperAscii(ALLTRIM(name)));
  return it == alias.end() ? name : it->second;
}

bool OneOf(const std::string& type, std::initializer_list<const char*> codes) {
  // Type codes match after trimming and upper-casing, so " purc" counts as PURC.
  const std::string t = UpperAscii(ALLTRIM(type));
  for (const char* c : codes)
    if (t == c) return true;
  return false;
}

std::map<std::string, bool>& PayFacCache() {
  static std::map<std::string, bool> cache;
  return cache;
}

// The payment-facilitator flag of an entity in "Elavon Entity List": entries
// {entity, payment facilitator, shared, description}.
bool EntityIsPayFac(const std::string& entity) {
  Value list = SETTLOAD("Elavon Entity List", Value(Array{}));
  if (!list.IsArray()) return false;
  for (const Value& e : list.Arr()) {
    if (!e.IsArray() || e.Arr().empty()) continue;
    const Value& id = e.Arr()[0];
    // A numeric entity id is compared through its text form, so the setting may hold numbers or
    // strings.
    const std::string text = ALLTRIM(id.IsNumber() ? STRT(id.Number()) : XTOC(id));
    if (text != entity) continue;
    // A matching entry without a second element counts as not a payment facilitator.
    if (e.Arr().size() < 2) return false;
    const Value& pf = e.Arr()[1];
    if (pf.IsLogical()) return pf.Logical();
    const std::string f = ALLTRIM(XTOC(pf));
    // A text flag counts as true when its first character is Y, T or 1 in either case ("Yes", "t",
    // "1"); empty text is false.
    return !f.empty() && std::string("YyTt1").find(f[0]) != std::string::npos;
  }
  return false;
}

std::string Logical(bool b) {
  return b ? ".T." : ".F.";
}

}  // namespace

// ---- Type groups ------------------------------------------------------------------

bool TRANISFINANCIAL(const std::string& t) {
  return OneOf(t, {"PURC", "SALE", "PREA", "PRCO", "VOID", "RETU", "MRVD", "RVOD", "POST", "AUTH",
                   "REVL", "BALR", "SETT"});
}
bool TRANISTRANSFER(const std::string& t) {
  return OneOf(t, {"XFER", "XREV"});
}

std::string TRANMASKCARD(const std::string& cardNum) {
  const std::string c = ALLTRIM(cardNum);
  if (c.empty()) return "";
  return "***" + (c.size() > 4 ? c.substr(c.size() - 4) : c);
}

std::string TRANSQLDATETIME(const std::string& dateTime) {
  // Only the blank test trims; a non-blank value goes to the server untrimmed.
  return ALLTRIM(dateTime).empty() ? std::string("0000-00-00 00:00:00") : dateTime;
}

bool TRANHASINVOICE() {
  // Kept in the process cache, so a cleared cache asks again.
  const std::string tag = OSERVER->cDBName() + ".transaction.Invoice";
  Value known;
  // The answer is cached per database name, so switching company databases asks again.
  if (CACHEHAS("TableColumns", tag, &known)) return known.Logical();
  const bool has = DBTABLEHASFIELD("transaction", "Invoice");
  // Cached only when the check met no network error, so a failed check is retried next time.
  if (!OSERVER->NetErr()) CACHESET("TableColumns", tag, Value(has));
  return has;
}

void TRANPAYFACRESET() {
  PayFacCache().clear();
}

// ---- Transaction ------------------------------------------------------------------

Transaction::Transaction() : CargoTable("transaction", "TranCode", Columns()) {
  AutoInc = true;
}

std::shared_ptr<Transaction> Transaction::New(int64_t tranCode) {
  auto t = std::make_shared<Transaction>();
  if (tranCode == 0) return t;
  if (!t->LoadTran(tranCode)) {
    OPERATOR().Message(MsgKind::Stop, "Load Transaction",
                       "Error loading transaction TranCode: " + std::to_string(tranCode));
    return nullptr;
  }
  return t;
}

bool Transaction::LoadTran(int64_t tranCode) {
  // Cleared first, so a previous Save's duplicate report never carries over to the loaded row.
  Duplicate = false;
  DuplicateOf = 0;
  if (!CargoTable::Load(Value(tranCode))) return false;
  // Error is cleared only on success; on failure it is left to CargoTable::Load.
  Error = false;
  return true;
}

bool TRANLOADMANY(const std::vector<int64_t>& tranCodes, std::map<int64_t, TransactionRef>& out) {
  if (!OSERVER) return false;
  // The rows straight from the client library's buffer into their objects:
  // no map of values per row in between.
  const Transaction layout;
  TMySQLFieldList fields;
  std::vector<int> members;
  // Codes are sent in chunks of 500: 1200 codes make three statements of 500, 500 and 200.
  for (size_t start = 0; start < tranCodes.size(); start += 500) {
    std::string in;
    for (size_t i = start; i < std::min(tranCodes.size(), start + 500); ++i)
      in += (in.empty() ? "" : ",") + std::to_string(tranCodes[i]);
    const bool ok = OSERVER->Scan(
        "SELECT * FROM `transaction` WHERE TranCode IN (" + in + ")",
        [&](const TMySQLFieldList& f) {
          fields = f;
          // The header callback runs before that statement's rows, so the member indexes are ready
          // when rows arrive.
          members = layout.ColumnMembers(fields);
        },
        [&](const TMySQLRowView& row) {
          auto t = std::make_shared<Transaction>();
          t->LoadColumns(fields, members, row);
          // A row whose TranCode reads as 0 is not stored; a repeated code replaces the earlier
          // object.
          if (const int64_t code = t->TranCode(); code != 0) out[code] = std::move(t);
        },
        true);
    // Stops at the first failed chunk; objects from earlier chunks stay in out.
    if (!ok) return false;
  }
  return true;
}

bool Transaction::HasMember(const std::string& name) const {
  return CargoTable::HasMember(ColumnOf(name));
}
Value Transaction::Get(const std::string& name) const {
  return CargoTable::Get(ColumnOf(name));
}
bool Transaction::Set(const std::string& name, const Value& v) {
  return CargoTable::Set(ColumnOf(name), v);
}

int64_t Transaction::TranCode() const {
  return Get("TranCode").Number().ToInt64();
}
void Transaction::SetTranCode(int64_t v) {
  Set("TranCode", Value(v));
}

bool Transaction::IsFinancial() const {
  return TRANISFINANCIAL(TranType());
}
bool Transaction::IsPayable() const {
  // Also requires approved and not voided, so a voided sale is not payable.
  return OneOf(TranType(), {"PURC", "SALE", "PRCO", "RETU", "POST"}) && Approved() && !Voided();
}
bool Transaction::IsBatch() const {
  return OneOf(TranType(), {"BALR", "SETT"});
}
bool Transaction::IsFunding() const {
  return OneOf(TranType(), {"FUND", "SEND", "RECV", "ADJM", "CHBK"});
}
bool Transaction::IsTransfer() const {
  return TRANISTRANSFER(TranType());
}

bool Transaction::IsForeign() const {
  if (ALLTRIM(ICCode()).empty()) return false;
  ICCodeRef code = ICCODE(ICCode(), "Elavon");
  // A code the ICCode class cannot load (null or Error) counts as not foreign.
  return code && !code->Error && code->IsForeign();
}
bool Transaction::IsBusiness() const {
  if (ALLTRIM(ICCode()).empty()) return false;
  ICCodeRef code = ICCODE(ICCode(), "Elavon");
  return code && !code->Error && code->IsBusiness();
}

bool Transaction::IsDebitCard() const {
  const std::string c = UpperAscii(ALLTRIM(CardType()));
  // Prefix test on the trimmed, upper-cased card type, e.g. "Debit MC" or "INTERAC".
  return c.rfind("DEBIT", 0) == 0 || c.rfind("INT", 0) == 0;
}

bool Transaction::IsPayFac() const {
  const std::string entity = ALLTRIM(AcqISO());
  // Without an acquirer entity there is nothing to look up, and the answer is not cached.
  if (entity.empty()) return false;
  auto& cache = PayFacCache();
  auto it = cache.find(entity);
  if (it != cache.end()) return it->second;
  const bool pf = EntityIsPayFac(entity);
  // Negative answers are cached too, so each entity reads the setting once until TRANPAYFACRESET.
  cache[entity] = pf;
  return pf;
}

Decimal Transaction::NetAmount() const {
  // Refund-like types count against the merchant: a RETU of 20 gives -20; types in neither list
  // give 0.
  if (OneOf(TranType(), {"RETU", "RETN", "CHBK", "ADJM", "XSND"})) return -Amount();
  if (OneOf(TranType(), {"PURC", "SALE", "PRCO", "POST", "XREC"})) return Amount();
  return Decimal();
}

Decimal Transaction::ChargeAmt() const {
  // A RETN is a refund here as in NetAmount, though not in the financial
  // group: the daily file's match takes RETN rows and compares this amount.
  if (!Approved() || Voided() || !(IsFinancial() || TranType() == "RETN")) return Decimal();
  Decimal r;
  // Charges add fees; refunds negate only the amount. With Amount 10, UserFee 0.50 and ISOFee
  // 0.25, a PURC gives 10.75 and a RETU gives -9.25. Other financial types such as VOID or PREA
  // give 0.
  if (OneOf(TranType(), {"PURC", "SALE", "PRCO", "POST"}))
    r = Amount() + Fees();
  else if (OneOf(TranType(), {"RETU", "RETN"}))
    r = -Amount() + Fees();
  return r.Round(2);
}

std::string Transaction::ListInfo() const {
  TagValue list;
  auto text = [&](const char* tag, const std::string& v) { list.SetValue(tag, Value(v)); };
  auto number = [&](const char* tag, const Decimal& v) { list.SetValue(tag, Value(STRT(v))); };
  number("TRANCODE", Decimal(TranCode()));
  text("MERCHID", MerchID());
  text("TERMID", TermID());
  text("OPER", Oper());
  text("REFNUM", RefNum());
  text("DATETIME", DateTime());
  text("POSTDATE", PostDate());
  text("TRANTYPE", TranType());
  text("APPROVED", Logical(Approved()));
  text("VOIDED", Logical(Voided()));
  text("CARDTYPE", CardType());
  // Matches the form Save stores: a card number is masked, while a transfer's CardNum is kept as
  // is.
  text("CARDNUM", TRANISTRANSFER(TranType()) ? CardNum() : TRANMASKCARD(CardNum()));
  text("EXPIRY", Expiry());
  text("ENTRYMETHOD", EntryMethod());
  number("AMOUNT", Amount());
  number("USERFEE", UserFee());
  number("ISOFEE", ISOFee());
  number("HAULAGEFEE", HaulageFee());
  text("RESPONSESTR", ResponseStr());
  text("AUTHNUMBER", AuthNumber());
  text("INVOICE", Invoice());
  number("ID_PROCESSOR", id_processor());
  number("ID_ACQUIRER", id_acquirer());
  text("ERROR", Logical(Error));
  // Columns come first, then the cargo's tag list appended after them.
  return list.ListValues() + Cargo.ListValues();
}

std::string Transaction::RefLookup(const std::string& type) const {
  // Checked first in the cargo, so an unsaved object still answers; the index is read only when
  // the cargo lacks the tag.
  std::string v = Cargo.GetValue(UpperAscii(ALLTRIM(type)));
  if (!v.empty()) return v;
  return TRANFINDREFBYTRAN(TranCode(), type);
}

int64_t Transaction::Parent() const {
  return Decimal::FromText(RefLookup("PARENT")).ToInt64();
}
void Transaction::SetParent(int64_t tranCode) {
  LinkTran("PARENT", std::to_string(tranCode));
}

// A reference row carries the merchant of the stored row, which the index
// reads itself: the object's MerchID may have been changed since it was
// loaded, and saving does not write it back.
bool Transaction::LinkCargo(const std::string& tag) {
  const std::string t = UpperAscii(ALLTRIM(tag));
  if (!Cargo.Has(t)) return false;
  // The merchant argument is left out, so TRANLINKREF reads it from the stored row.
  return TRANLINKREF(TranCode(), t, Cargo.GetValue(t));
}

void Transaction::LinkTran(const std::string& tag, const std::string& value) {
  // An empty value neither sets nor links anything.
  if (value.empty()) return;
  const std::string t = UpperAscii(ALLTRIM(tag));
  // Any value already held is kept, even an identical one; the attempt is reported by error mail
  // with the whole ListInfo.
  if (!Cargo.GetValue(t).empty()) {
    ERRORTASKMAIL("Attempt to change a referenced transaction cargo " + t,
                  "Tag  : " + t + "\r\nValue: " + value + "\r\n\r\n" + ListInfo(), std::nullopt,
                  MerchID());
    return;
  }
  // The cargo keeps the value whatever TRANLINKREF answers. Save links only GATEREF, CHGBKREF,
  // ACQREF, FUNDREF and ICCODE again; CUSTNAME, CUSTEMAIL, DESCRIP and PARENT are linked only
  // here.
  Cargo.SetValue(t, Value(value));
  TRANLINKREF(TranCode(), t, value);
}

bool Transaction::Save() {
  Duplicate = false;
  DuplicateOf = 0;
  const std::string cargo = Cargo.GetTVString();
  // Just inserted, the row's merchant is the one written: no need to read it back.
  std::optional<std::string> written;
  // A TranCode of 0 is treated as new even when IsNew is false.
  if (IsNew || TranCode() == 0) {
    const std::string card = TRANISTRANSFER(TranType()) ? CardNum() : TRANMASKCARD(CardNum());
    const std::string key = ALLTRIM(LoadKey());
    const bool invoice = TRANHASINVOICE();
    // Invoice and its %24 placeholder are added only when the column exists, so the statement fits
    // either table layout.
    std::string stmt = SQLSUBSTITUTE(
        std::string(
            "INSERT INTO `transaction` (MerchantID,DateTime,PostDate,Oper,TranType,CardType,"
            "CardNum,Expiry,EntryMethod,RefNum,Amount,ResponseStr,AuthNumber,PinPadID,"
            "Voided,Approved,id_processor,id_aquirer,UserFee,HaulageFee,ISOFee,Cargo,"
            "LoadKey") +
            (invoice ? ",Invoice" : "") +
            ") VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14,%15,%16,%17,%18,%19,%20,%21,"
            "%22,%23" +
            (invoice ? ",%24" : "") + ")",
        MerchID(), TRANSQLDATETIME(DateTime()), TRANSQLDATETIME(PostDate()), Oper(), TranType(),
        CardType(), card, Expiry(), EntryMethod(), RefNum(), Amount(), ResponseStr(), AuthNumber(),
        TermID(), Voided(), Approved(), id_processor(), id_acquirer(), UserFee(), HaulageFee(),
        ISOFee(), cargo, key.empty() ? Value() : Value(key), Invoice());
    if (!OSERVER->Execute(stmt)) {
      OSERVER->Error();
      // On a failed insert the LoadKey is looked up: a stored row means the unique key refused a
      // repeat. That is reported through Duplicate and DuplicateOf, with no error task.
      if (!key.empty()) {
        const int64_t stored =
            SQLGETVALUE("SELECT TranCode FROM `transaction` WHERE LoadKey=%1", Value(0), key)
                .Number()
                .ToInt64();
        if (stored != 0) {
          Duplicate = true;
          DuplicateOf = stored;
          return false;
        }
      }
      Error = true;
      ERRORSQLTASKMAIL("Error adding new transaction record", "", std::nullopt, MerchID());
      return false;
    }
    // The new TranCode comes from the connection's last auto-increment, so this must follow the
    // insert with nothing in between.
    const int64_t code = SQLLASTAUTOINC().ToInt64();
    SetTranCode(code);
    // The object keeps the masked form that was written, so it matches the stored row.
    SetCardNum(card);
    IsNew = false;
    // Only after an insert is the merchant known to match the stored row; an update leaves written
    // empty, so the index reads the merchant itself.
    written = MerchID();
  } else {
    std::string stmt = SQLSUBSTITUTE(
        "UPDATE `transaction` SET Voided=%1,Approved=%2,id_processor=%3,id_aquirer=%4,UserFee=%5,"
        "HaulageFee=%6,ISOFee=%7,Cargo=%8 WHERE TranCode=%9",
        Voided(), Approved(), id_processor(), id_acquirer(), UserFee(), HaulageFee(), ISOFee(),
        cargo, Value(TranCode()));
    // The connection counts found rows, so 0 means the row is gone.
    if (!OSERVER->Execute(stmt) || OSERVER->AffectedRows() != 1) {
      OSERVER->Error();
      Error = true;
      ERRORSQLTASKMAIL("Error updating transaction record", "", std::nullopt, MerchID());
      return false;
    }
  }
  // Runs after both insert and update, so references added to the cargo since the last save are
  // indexed too. Values already linked to this transaction read as linked.
  for (const char* tag : {"GATEREF", "CHGBKREF", "ACQREF", "FUNDREF", "ICCODE"})
    if (Cargo.Has(tag)) TRANLINKREF(TranCode(), tag, Cargo.GetValue(tag), written);
  return true;
}

bool Transaction::Delete() {
  // Checked before anything else, so a refused permission stops even new objects without a
  // database call.
  if (!CHECKPERMISSION("T", true)) return false;
  if (IsNew || TranCode() == 0) return false;
  if (!OSERVER->Execute(
          SQLSUBSTITUTE("DELETE FROM `transaction` WHERE TranCode=%1", Value(TranCode())))) {
    OSERVER->Error();
    return false;
  }
  // The row and its references go together: the caller's database
  // transaction rolls the row back when the references cannot go.
  if (!TRANUNLINKALL(TranCode())) {
    OSERVER->Error();
    return false;
  }
  return true;
}

TransactionRef TRANBYGATEWAYREF(const std::string& ref) {
  auto t = std::make_shared<Transaction>();
  const int64_t code = TRANFINDBYREF("GATEREF", ref);
  // A reference left behind by a row deleted elsewhere reads as not found.
  if (code == 0 || !t->LoadTran(code)) {
    // A fresh object replaces any partly loaded one, so a failed lookup never returns stale
    // members.
    t = std::make_shared<Transaction>();
    t->Error = true;
  }
  return t;
}
