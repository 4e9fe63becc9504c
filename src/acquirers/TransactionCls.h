#pragma once
// One row of the company's `transaction` table: card, gateway, settlement and
// transfer transactions alike. Typed members come from one member table (the
// columns), the extra attributes from the tag/value `Cargo`. References held
// in the cargo (gateway, acquirer, funding, interchange code) are indexed in
// `tranreference` (TranReference.h) when the transaction is saved.
//
// `LoadKey` is the row's identity for writers that must post a row once
// only (daily-file lines, settlement rows): the table holds a unique key on
// it, so a second insert of the same row is refused by the server and
// reported as a duplicate (`Duplicate`, `TranCode` of the stored row), never
// written twice. Rows of other writers leave it empty (stored as NULL).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "data/DataAccess.h"

class Transaction : public CargoTable {
 public:
  Transaction();
  std::string ClassName() const override { return "TRANSACTION"; }

  // With a TranCode (not 0): the object of that row; a row that does not exist
  // shows the stop box "Error loading transaction TranCode: n" (caption "Load
  // Transaction") and gives nullptr. Without: a new, empty object.
  static std::shared_ptr<Transaction> New(int64_t tranCode = 0);
  // Loads the row quietly; false with Error set when it does not exist.
  bool LoadTran(int64_t tranCode);

  // ---- Columns (members keep the program's names; the columns' own names
  // MerchantID, PinPadID and id_aquirer are accepted by Get/Set as well) ----
  int64_t TranCode() const;
  void SetTranCode(int64_t v);
#define TRAN_TEXT(Name, Column)          \
  std::string Name() const {             \
    return Get(Column).Text();           \
  }                                      \
  void Set##Name(const std::string& v) { \
    Set(Column, Value(v));               \
  }
#define TRAN_NUMBER(Name, Column)    \
  Decimal Name() const {             \
    return Get(Column).Number();     \
  }                                  \
  void Set##Name(const Decimal& v) { \
    Set(Column, Value(v));           \
  }
#define TRAN_LOGICAL(Name, Column) \
  bool Name() const {              \
    return Get(Column).Logical();  \
  }                                \
  void Set##Name(bool v) {         \
    Set(Column, Value(v));         \
  }
  TRAN_TEXT(MerchID, "MerchantID")
  TRAN_TEXT(TermID, "PinPadID")
  TRAN_TEXT(Oper, "Oper")
  TRAN_TEXT(RefNum, "RefNum")
  TRAN_TEXT(DateTime, "DateTime")  // written as YYYYMMDDHHMMSS, read back as SQL text
  TRAN_TEXT(PostDate, "PostDate")
  TRAN_TEXT(TranType, "TranType")
  TRAN_LOGICAL(Approved, "Approved")
  TRAN_LOGICAL(Voided, "Voided")
  TRAN_TEXT(CardType, "CardType")
  TRAN_TEXT(CardNum, "CardNum")
  TRAN_TEXT(Expiry, "Expiry")
  TRAN_TEXT(EntryMethod, "EntryMethod")
  TRAN_NUMBER(Amount, "Amount")
  TRAN_NUMBER(UserFee, "UserFee")
  TRAN_NUMBER(ISOFee, "ISOFee")
  TRAN_NUMBER(HaulageFee, "HaulageFee")
  TRAN_TEXT(ResponseStr, "ResponseStr")
  TRAN_TEXT(AuthNumber, "AuthNumber")
  TRAN_TEXT(Invoice, "Invoice")
  TRAN_NUMBER(id_processor, "id_processor")
  TRAN_NUMBER(id_acquirer, "id_aquirer")
  TRAN_NUMBER(id_aquirer, "id_aquirer")
  TRAN_TEXT(LoadKey, "LoadKey")
#undef TRAN_TEXT
#undef TRAN_NUMBER
#undef TRAN_LOGICAL

  // Set by Save when the insert met a stored row with the same LoadKey:
  // nothing was written, the object stays new and DuplicateOf is that row.
  bool Duplicate = false;
  int64_t DuplicateOf = 0;

  // Members by name, also by the program's names of the columns.
  bool HasMember(const std::string& name) const;
  Value Get(const std::string& name) const;
  bool Set(const std::string& name, const Value& v);

  // ---- Type groups and computed values ----
  bool IsFinancial() const;
  bool IsPayable() const;  // also approved and not voided
  bool IsBatch() const;
  bool IsFunding() const;
  bool IsTransfer() const;
  bool IsForeign() const;   // interchange code flag F (source "Elavon")
  bool IsBusiness() const;  // interchange code flag B
  bool IsDebitCard() const;
  bool IsFunded() const {
    return !FundRef().empty();
  }
  // The acquirer entity of the cargo is a payment facilitator in the setting
  // "Elavon Entity List" (answer cached per entity for the process).
  bool IsPayFac() const;
  std::string TransferType() const {
    return CardType();
  }
  std::string TransferMID() const {
    return CardNum();
  }
  Decimal PlatFee() const {
    return ISOFee();
  }
  Decimal PlatChrg() const {
    return HaulageFee();
  }
  Decimal Fees() const {
    return UserFee() + ISOFee();
  }
  Decimal Total() const {
    return ChargeAmt();
  }
  Decimal BillAmount() const {
    return Amount() + PlatFee();
  }
  Decimal NetAmount() const;
  Decimal ChargeAmt() const;  // to the cent, halves away from zero
  // Every member by upper-case name, then the cargo: the description of the
  // transaction in error tasks, mails and confirmations.
  std::string ListInfo() const;

  // ---- Cargo ----
  std::string ICCode() const {
    return Cargo.GetValue("ICCODE");
  }
  void SetICCode(const std::string& v) {
    Cargo.SetValue("ICCODE", Value(v));
  }
  Decimal ICCost() const {
    return Decimal::FromText(Cargo.GetValue("ICCOST"));
  }
  std::string BIN() const {
    return Cargo.GetValue("BIN");
  }
  void SetBIN(const std::string& v) {
    Cargo.SetValue("BIN", Value(v));
  }
  std::string ChgbkRef() const {
    return Cargo.GetValue("CHGBKREF");
  }
  void SetChgbkRef(const std::string& v) {
    LinkTran("CHGBKREF", v);
  }
  std::string AcquirerRef() const {
    return Cargo.GetValue("ACQREF");
  }
  void SetAcquirerRef(const std::string& v) {
    LinkTran("ACQREF", v);
  }
  std::string FundRef() const {
    return Cargo.GetValue("FUNDREF");
  }
  void SetFundRef(const std::string& v) {
    LinkTran("FUNDREF", v);
  }
  std::string GatewayRef() const {
    return RefLookup("GATEREF");
  }
  std::string GateRef() const {
    return RefLookup("GATEREF");
  }
  void SetGatewayRef(const std::string& v) {
    LinkTran("GATEREF", v);
  }
  std::string AcqMID() const {
    return Cargo.GetValue("ACQMID");
  }
  void SetAcqMID(const std::string& v) {
    Cargo.SetValue("ACQMID", Value(v));
  }
  std::string AcqISO() const {
    return Cargo.GetValue("ACQISO");
  }
  void SetAcqISO(const std::string& v) {
    Cargo.SetValue("ACQISO", Value(v));
  }
  std::string Token() const {
    return Cargo.GetValue("TOKEN");
  }
  bool Refunded() const {
    return Cargo.IsFlagSet("REFUNDED");
  }
  std::string SecureID() const {
    return Cargo.GetValue("SECUREID");
  }
  Decimal CompCode() const {
    return Decimal::FromText(Cargo.GetValue("COMPCODE"));
  }
  std::string AuthRef() const {
    return Cargo.GetValue("AUTHREF");
  }
  std::string CustName() const {
    return RefLookup("CUSTNAME");
  }
  void SetCustName(const std::string& v) {
    LinkTran("CUSTNAME", v);
  }
  std::string CustEmail() const {
    return RefLookup("CUSTEMAIL");
  }
  void SetCustEmail(const std::string& v) {
    LinkTran("CUSTEMAIL", v);
  }
  int64_t Parent() const;
  void SetParent(int64_t tranCode);
  std::string Descrip() const {
    return RefLookup("DESCRIP");
  }
  void SetDescrip(const std::string& v) {
    LinkTran("DESCRIP", v);
  }

  // ---- Operations ----
  // Insert (new) or update; then links GATEREF, CHGBKREF, ACQREF, FUNDREF and
  // ICCODE of the cargo. An update writes only Voided, Approved, the ids, the
  // fees and Cargo. False when the row could not be written (error task and
  // mail sent) or, with Duplicate set, when its LoadKey is already stored
  // (nothing reported: the row is there).
  bool Save();
  // Permission "T"; deletes the row and its references, false unless both
  // went (run it in a database transaction so a failure leaves both).
  bool Delete();
  // The cargo's value of the tag; when empty, the stored reference of that type.
  std::string RefLookup(const std::string& type) const;
  // Links the cargo tag's value when the cargo has the tag.
  bool LinkCargo(const std::string& tag);
  // Sets a reference tag once: a value already held (even the same) is kept
  // and raises "Attempt to change a referenced transaction cargo <tag>".
  void LinkTran(const std::string& tag, const std::string& value);
};

using TransactionRef = std::shared_ptr<Transaction>;

// The type-code groups, for code that has only the type.
bool TRANISFINANCIAL(const std::string& tranType);
bool TRANISTRANSFER(const std::string& tranType);

// "***" and the last four characters of the trimmed card number; "" stays "".
std::string TRANMASKCARD(const std::string& cardNum);

// Whether the company's `transaction` table has the optional Invoice column
// (it is read and written only then).
bool TRANHASINVOICE();

// A date-time member as its DATETIME column takes it: an empty one is the
// blank (zero) date, which the server in strict mode takes where it refuses "".
std::string TRANSQLDATETIME(const std::string& dateTime);

// The transaction with the highest TranCode linked with GATEREF = ref; when
// none, an empty object whose Error is true.
TransactionRef TRANBYGATEWAYREF(const std::string& ref);

// The stored rows of many TranCodes in one read per 500 codes, each object
// exactly as LoadTran fills it; codes without a row are left out. False when
// a read failed (`out` then holds what was read before).
bool TRANLOADMANY(const std::vector<int64_t>& tranCodes, std::map<int64_t, TransactionRef>& out);

// Forgets the payment-facilitator answers cached per entity (tests, or after
// the entity list changed).
void TRANPAYFACRESET();
