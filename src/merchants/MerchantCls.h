#pragma once
// The merchant record, its shared per-process cache and its audited save.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/DataAccess.h"

// The `merchant` row: one member per column (the member table lists them in
// table order) plus typed cargo properties.
class MerchantDataCls : public CargoTable {
 public:
  MerchantDataCls();
  std::string ClassName() const override { return "MERCHANTDATACLS"; }

  CT_TEXT(MerchID)
  CT_TEXT(Name)
  CT_TEXT(Email)
  CT_TEXT(Status)
  CT_NUMBER(Dealer)
  CT_NUMBER(Plan)
  CT_NUMBER(CRDisc)
  CT_TEXT(VisaMerch)
  CT_TEXT(BankInst)
  CT_TEXT(BankTransit)
  CT_TEXT(BankAcct)
  CT_TEXT(Class)
  CT_TEXT(PlatID)

  CARGO_TEXT(Lang, "Lang", "E")
  CARGO_TEXT(FundingAcct, "FundingAcct", "")
  CARGO_TEXT(PrepayMethod, "PrepayMethod", "")
  CARGO_TEXT(DTApproval, "DTApproval", "")
  CARGO_NUMBER(PayType, "PayType", 1)
  CARGO_LOGICAL(IsFunding, "IsFunding", false)
  CARGO_LOGICAL(NotDefEmerg, "NotDefEmerg", false)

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
  // "Invalid MerchID passed to Merchant Class").
  explicit MerchantCls(const std::string& merchId, bool silent = false);
  MerchantCls() = default;
  std::string ClassName() const override { return "MERCHANTCLS"; }

  std::vector<std::string> FieldList;                   // upper-case column names except CARGO
  std::vector<std::pair<std::string, Change>> Changes;  // insertion order
  bool HasChanges() const { return !Changes.empty(); }

  std::string BankAcctNum() const { return BankInst() + "-" + BankTransit() + "-" + BankAcct(); }
  bool IsSetFee() const { return PrepayMethod() == "SET"; }
  bool IsCalcFee() const { return PrepayMethod() == "CALC"; }
  bool IsPrepay() const { return IsSetFee() || IsCalcFee(); }
  bool IsBilled() const { return Plan() != Decimal(3); }
  bool IsFrench() const { return Lang() == "F"; }
  std::string Sport() const { return Class(); }

  // Compares with the stored row (read afresh); false with Error set when the
  // row is gone (renamed or deleted on another workstation).
  bool FindChanges();
  std::string ChangesToStr() const;
  bool AddAudit(const std::string& text);
  // Audited save. A merchant renamed or deleted meanwhile is reported and
  // nothing is written; the object keeps the operator's values.
  bool Save(bool confirm = false);

  bool HasField(const std::string& name) const;
  Value GetField(const std::string& name) const;

 private:
  bool Reload();
};

using MerchantRef = std::shared_ptr<MerchantCls>;

// The shared object of the merchant (key exactly as given); null when unknown.
MerchantRef MERCHANT(const std::string& merchId);
bool ISMERCHANT(const std::string& merchId);
// "" drops every cached merchant, else that one entry.
void MERCHCACHECLEAR(const std::string& merchId = "");
size_t MERCHCACHESIZE();
// The stored row, first 58 columns in table order; empty when not found.
Array MERCHGETDATA(const std::string& merchId);
// Change-line value text: text as is, plain decimal, .T./.F., NIL.
std::string MERCHVALTEXT(const Value& v);
