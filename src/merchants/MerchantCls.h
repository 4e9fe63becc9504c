#pragma once
// The merchant record, its shared per-process cache and its audited save.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "data/DataAccess.h"
#include "merchants/Province.h"

// The `merchant` row: one member per column (the member table lists them in
// table order) plus typed cargo properties.
class MerchantDataCls : public CargoTable {
 public:
  MerchantDataCls();
  std::string ClassName() const override { return "MERCHANTDATACLS"; }

  CT_TEXT(MerchID)
  CT_TEXT(Name)
  CT_TEXT(Adrs1)
  CT_TEXT(Adrs2)
  CT_TEXT(Adrs3)
  CT_TEXT(Adrs4)
  CT_TEXT(Tel)
  CT_TEXT(Tel2)
  CT_TEXT(Fax)
  CT_TEXT(Email)
  CT_TEXT(Status)
  CT_NUMBER(Dealer)
  CT_NUMBER(Plan)
  CT_NUMBER(CRTxRate)
  CT_NUMBER(CRDisc)
  CT_NUMBER(CRNQLevel)
  CT_NUMBER(CRNQFee)
  CT_NUMBER(DBTxRate)
  CT_NUMBER(DBDisc)
  CT_NUMBER(DBNQLevel)
  CT_NUMBER(DBNQFee)
  CT_NUMBER(DepositFee)
  CT_NUMBER(ExtraBalFee)
  CT_NUMBER(StateFee)
  CT_NUMBER(StateType)
  CT_NUMBER(MaintFee)
  CT_NUMBER(Surcharge)
  CT_NUMBER(CashBack)
  CT_NUMBER(SurCBSplit)
  CT_TEXT(VisaMerch)
  CT_NUMBER(VisaAqu)
  CT_NUMBER(VisaPro)
  CT_TEXT(McrdMerch)
  CT_NUMBER(McrdAqu)
  CT_NUMBER(McrdPro)
  CT_TEXT(AmexMerch)
  CT_NUMBER(AmexAqu)
  CT_NUMBER(AmexPro)
  CT_TEXT(DiscMerch)
  CT_NUMBER(DiscAqu)
  CT_NUMBER(DiscPro)
  CT_TEXT(JcbMerch)
  CT_NUMBER(JcbAqu)
  CT_NUMBER(JcbPro)
  CT_TEXT(DebitMerch)
  CT_NUMBER(DebitAqu)
  CT_NUMBER(DebitPro)
  CT_TEXT(Contact)
  CT_TEXT(BankInst)
  CT_TEXT(BankTransit)
  CT_TEXT(BankAcct)
  CT_TEXT(DailyTxList)
  CT_TEXT(RefundHaulage)
  CT_TEXT(BatchHaulage)
  CT_NUMBER(HstProv)
  CT_TEXT(PlatID)
  CT_TEXT(CostGrid)
  CT_TEXT(Class)

  CARGO_TEXT(Lang, "Lang", "E")
  CARGO_TEXT(IntPartnerID, "IntPartnerID", "")
  CARGO_TEXT(FundingAcct, "FundingAcct", "")
  CARGO_TEXT(FundingFreq, "FundingFreq", "W")
  CARGO_TEXT(PrepayMethod, "PrepayMethod", "")
  CARGO_TEXT(DTApproval, "DTApproval", "")
  CARGO_TEXT(AppID, "AppID", "")
  CARGO_NUMBER(PayType, "PayType", 1)
  CARGO_NUMBER(HoldCRPer, "HoldCRPer", 0)
  CARGO_NUMBER(HoldCRTxn, "HoldCRTxn", 0)
  CARGO_NUMBER(BillAddOn, "BillAddOn", 1)
  CARGO_LOGICAL(IsFunding, "IsFunding", false)
  CARGO_LOGICAL(NotDefEmerg, "NotDefEmerg", false)
  CARGO_LOGICAL(ShowEMDR, "ShowEMDR", false)
  CARGO_LOGICAL(AutoUserFee, "AutoUserFee", false)
  CARGO_LOGICAL(StopRozEv, "StopRozEv", false)
  CARGO_LOGICAL(StopPayReq, "StopPayReq", false)
  CARGO_LOGICAL(SupressBilling, "SupressBilling", false)
  // The card billing plan; absent, the default plan of new merchants.
  std::string BillPlan() const { return CargoProperty("BillPlan").Text(); }
  void SetBillPlan(const std::string& v) { SetCargoProperty("BillPlan", Value(v)); }

  // A cargo property by name or alternative name ("Language", "ResPercent"...):
  // its default's kind decides the coding. False when no such property.
  static bool IsCargoProperty(const std::string& name);
  Value CargoProperty(const std::string& name) const;
  bool SetCargoProperty(const std::string& name, const Value& v);
  // A column by its name or alternative name (DBAName, id_Dealer, BillType...).
  static std::string ColumnName(const std::string& name);
};

class MerchantCls : public MerchantDataCls {
 public:
  using Change = std::pair<Value, Value>;  // {old, new}

  // Loads the merchant; a missing row sets Error (and, not silent, shows
  // "Invalid MerchID passed to Merchant Class"). The query logs name
  // `caller`, as for Save.
  explicit MerchantCls(const std::string& merchId, bool silent = false,
                       const std::source_location& caller = std::source_location::current());
  MerchantCls() = default;
  std::string ClassName() const override { return "MERCHANTCLS"; }

  // Upper-case column names except CARGO, in table order; one list per
  // process (50,000 cached merchants need not hold 50,000 copies).
  const std::vector<std::string>& FieldList() const;
  std::vector<std::pair<std::string, Change>> Changes;  // insertion order
  bool HasChanges() const { return !Changes.empty(); }

  // Derived properties (also readable by name through GetField).
  std::string BankAcctNum() const { return BankInst() + "-" + BankTransit() + "-" + BankAcct(); }
  bool AllowRozEv() const { return !StopRozEv(); }
  bool AllowPayReq() const { return !StopPayReq(); }
  bool IsSetFee() const { return PrepayMethod() == "SET"; }
  bool IsCalcFee() const { return PrepayMethod() == "CALC"; }
  bool IsPrepay() const { return IsSetFee() || IsCalcFee(); }
  Decimal BatchFee() const { return DepositFee() / Decimal(100); }  // dollars
  bool IsBilled() const { return Plan() != Decimal(3); }
  bool IsFrench() const { return Lang() == "F"; }
  std::string Sport() const { return Class(); }
  bool SetSport(const std::string& v) { return SetClass(v); }
  // Date of the merchant's first audit row; empty when it has none.
  Date StartDate() const;
  std::string DealerName() const;
  std::string PlatOrgID() const;
  std::string PartnerID() const;
  // The address split of this object's own lines.
  MerchAddress Address() const;
  std::string Street() const { return Address().street; }
  std::string City() const { return Address().city; }
  std::string Prov() const { return Address().provName; }
  std::string Postal() const { return Address().postal; }
  std::string ProvCode() const { return Address().provCode; }
  // Company setting "Elavon Assume Emerg", reversed by NotDefEmerg.
  bool IsEmerging() const;

  // Compares with the stored row (read afresh); false with Error set when the
  // row is gone (renamed or deleted on another workstation).
  bool FindChanges(const std::source_location& caller = std::source_location::current());
  // The change lines against a row read before; true when there are any.
  bool ChangesAgainst(const MerchantCls& stored);
  std::string ChangesToStr() const;
  bool AddAudit(const std::string& text, const std::source_location& caller = std::source_location::current());
  // Audited save. A merchant renamed or deleted meanwhile, or whose row
  // another workstation wrote after the change lines were found (while the
  // confirmation box was up), is reported and nothing is written; the object
  // keeps the operator's values, and a second save shows their values in its
  // change lines. The row is locked from that check to the write. The audit
  // line (bank and funding accounts masked) and the row are written in one
  // transaction, so a refused write leaves no history of it. A write drops
  // the merchant's entries in the process cache bags ("MerchProcInfo"...).
  bool Save(bool confirm = false, const std::source_location& caller = std::source_location::current());
  // The save of an edited copy whose edits were merged with `base`, the row
  // as read then (MERCHMERGEROW): its change lines are found against that
  // very row, not a fresh read. When another workstation wrote the row
  // since, their changes are merged again under the row lock (fields this
  // copy left as in `base` take the stored values, so they are written as
  // stored), and a field both changed is reported with nothing written.
  // `base` ends as the row read under the lock.
  bool SaveMerged(MerchantCls& base, bool confirm = false,
                  const std::source_location& caller = std::source_location::current());
  // Seals the card number and expiry of a card payer (pay types 3-6, kept in
  // BankAcct and BankTransit) that are not sealed yet; Save calls it first.
  // False, with the reason, when they cannot be sealed or do not fit.
  bool SealCardFields(std::string* why = nullptr);
  // Set by Save: {old, new} status letters when that save wrote a changed
  // status; empty after a save that wrote no new status (none changed,
  // reverted, refused or failed).
  std::optional<std::pair<std::string, std::string>> SavedStatusChange;
  // Set by Save when the operator cancelled it and took the stored values back.
  bool LastSaveReverted = false;

  // By name: a column or alias, a cargo property, a derived property, or a
  // stored cargo tag (GetField only).
  bool HasField(const std::string& name) const;
  Value GetField(const std::string& name) const;
  // Sets a column (or alias) or a cargo property by name, converting a text to
  // the field's kind as the editor stores it (an unreadable number is 0, a
  // flag is true for Y/T/1). False for any other name.
  bool SetField(const std::string& name, const Value& v);

 private:
  bool Reload();
  bool SaveAgainst(MerchantCls* base, bool confirm, const std::source_location& caller);
};

using MerchantRef = std::shared_ptr<MerchantCls>;

// The names a merchant object answers to, by type: its columns and their
// kind letters, its cargo properties with the kind of their defaults, and
// its derived properties.
struct MerchantFieldNames {
  std::vector<std::pair<std::string, char>> columns, cargo;
  std::vector<std::string> derived;
};
MerchantFieldNames MERCHFIELDNAMES();

// The shared object of the merchant (key exactly as given); null when unknown.
MerchantRef MERCHANT(const std::string& merchId);
bool ISMERCHANT(const std::string& merchId);
// Fills the cache with every merchant in a few statements (pages of
// `pageRows` rows, in ID order) instead of one read per merchant, for runs that
// touch them all. Merchants already cached keep their objects. Returns the
// number of cached merchants.
size_t MERCHCACHELOADALL(size_t pageRows = 10000);
// Caches the given merchants that are not cached yet, in one read per 1,000
// (a run that is about to touch them); unknown IDs are left out.
void MERCHCACHELOAD(const std::vector<std::string>& merchIds);
// "" drops every cached merchant, else that one entry.
void MERCHCACHECLEAR(const std::string& merchId = "");
size_t MERCHCACHESIZE();
// The stored row, first 58 columns in table order; empty when not found.
Array MERCHGETDATA(const std::string& merchId);
// Change-line value text: text as is, plain decimal, .T./.F., NIL.
std::string MERCHVALTEXT(const Value& v);

// Field names (upper-case columns, cargo tags as stored) whose values differ
// between two records: texts compared trimmed, numbers by value, a cargo
// property through its default (absent and default are the same), any other
// tag as its stored text.
std::vector<std::string> MERCHDIFFERENCES(const MerchantCls& a, const MerchantCls& b);
// Takes the changes `stored` holds since `base` into `edit` where `edit`
// left the field as in `base`; fields changed on both sides and now
// different go to `conflicts` ("FIELD : theirs=... yours=...", accounts
// masked). `base` becomes `stored`.
void MERCHMERGEROW(MerchantCls& edit, MerchantCls& base, const MerchantCls& stored,
                   std::vector<std::string>* conflicts);
// The stop text naming the fields both workstations changed.
std::string MERCHCONFLICTTEXT(const std::string& merchId, const std::vector<std::string>& conflicts);

// Tests: runs as a merchant's Save begins, before it reads the stored row,
// so a test can write there as another workstation might (nullptr: none).
void MERCHSETSAVEHOOK(std::function<void(const std::string& merchId)> hook);

// The default card billing plan of new merchants belongs to billing, which
// installs it at start-up. Until then (and after an install of nullptr) it is
// MERCHBILLPLANFALLBACK, the plan every company but one starts merchants on;
// no setting is read.
inline constexpr const char* MERCHBILLPLANFALLBACK = "FC";
void MERCHSETBILLPLANDEFAULT(std::function<std::string()> source);
std::string MERCHBILLPLANDEFAULT();
