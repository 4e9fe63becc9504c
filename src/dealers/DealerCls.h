#pragma once
// The dealer (reseller) record: one `dealer` row, its residual plan and the
// portal options kept in Cargo. Records are shared through the dealer cache
// (DealerFunc.h); only the dealer window changes and saves them.
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "data/DataAccess.h"

class DealerCls : public CargoTable {
 public:
  // Residual plan codes; the position (from 1) is the plan's index.
  static constexpr const char* NONE = "NONE";
  static constexpr const char* CLAONLY = "CLAONLY";
  static constexpr const char* ACTIVE = "ACTIVE";
  static constexpr const char* SPFLAT = "SPFLAT";
  struct ResidPlan {
    const char* code;
    const char* name;
    const char* description;
  };
  static const std::vector<ResidPlan>& ResidPlans();

  // Default plan strings: four numbers separated by "|".
  static constexpr const char* CA_REV_DEFAULT = "50|5|0|5";
  static constexpr const char* RS_REV_DEFAULT = "50|5|5|5";
  static constexpr const char* BR_REV_DEFAULT = "100|195|10|5";

  DealerCls();
  // The column members in table order.
  static const std::vector<std::string>& Columns();

  // Columns.
  CT_NUMBER(id)
  CT_TEXT(Name)
  CT_TEXT(ServiceContact)
  CT_NUMBER(CrTxBase)
  CT_NUMBER(DbTxBase)
  CT_TEXT(Adrs1)
  CT_TEXT(Adrs2)
  CT_TEXT(Adrs3)
  CT_TEXT(Adrs4)
  CT_TEXT(Tel)
  CT_TEXT(Fax)
  CT_TEXT(Email)
  CT_TEXT(Split)
  CT_NUMBER(HSTProv)
  CT_TEXT(CostGrid)
  CT_TEXT(DlrGroup)

  // Cargo attributes; the tags are read by the web portal and the
  // onboarding services too, so they are part of the stored format.
  CARGO_TEXT(ResidType, "ResidType", "NONE")
  CARGO_LOGICAL(InclCancel, "InclCancel", false)
  CARGO_TEXT(CA_Rev, "CA_Rev", CA_REV_DEFAULT)
  CARGO_LOGICAL(ClA_Follow, "ClA_Follow", false)
  CARGO_TEXT(RS_Rev, "RS_Rev", RS_REV_DEFAULT)
  CARGO_LOGICAL(Tiered, "Tiered", false)
  CARGO_NUMBER(Tier2Amt, "Tier2Amt", 0)
  CARGO_NUMBER(Tier3Amt, "Tier3Amt", 0)
  CARGO_NUMBER(Tier4Amt, "Tier4Amt", 0)
  CARGO_NUMBER(Tier2Per, "Tier2Per", 0)
  CARGO_NUMBER(Tier3Per, "Tier3Per", 0)
  CARGO_NUMBER(Tier4Per, "Tier4Per", 0)
  CARGO_TEXT(BR_Rev, "BR_Rev", BR_REV_DEFAULT)
  CARGO_NUMBER(BR_FPUplift, "BR_FPUplift", 50)
  CARGO_NUMBER(BuyR_FPUplift, "BR_FPUplift", 50)
  CARGO_NUMBER(ChrgPerc, "ChrgPerc", 0)
  CARGO_NUMBER(DlrChrgPercent, "ChrgPerc", 0)
  CARGO_NUMBER(ChrgItem, "ChrgItem", 0)
  CARGO_NUMBER(DlrChrgItem, "ChrgItem", 0)
  CARGO_NUMBER(ChrgMin, "ChrgMin", 0)
  CARGO_NUMBER(DlrChrgMinimum, "ChrgMin", 0)
  CARGO_LOGICAL(EnableRegistration, "EnableRegistration", false)
  CARGO_LOGICAL(FrenchOnApp, "FrenchOnApp", true)
  CARGO_LOGICAL(ShowOfferCode, "ShowOfferCode", true)
  CARGO_LOGICAL(TransferDefault, "TransferDefault", false)
  CARGO_TEXT(Prefix, "Prefix", "")
  CARGO_NUMBER(DefPModel, "DefPModel", 0)
  CARGO_TEXT(OnboardWF, "OnboardWF", "")
  Decimal CustPayPer() const { return CargoData("CustPayPer", CustPayPerDefault()).Number(); }
  void SetCustPayPer(const Decimal& v) { CargoData("CustPayPer", Value(v), CustPayPerDefault()); }
  CARGO_NUMBER(CustPayCpt, "CustPayCpt", 30)
  CARGO_TEXT(PlatCode, "PlatCode", "")
  CARGO_LOGICAL(CustPayOptIn, "CustPayOptIn", false)
  CARGO_LOGICAL(DispPaySched, "DispPaySched", false)

  // Derived.
  int ResidTypeIndex() const;  // 1..4; 1 for an unknown code
  bool IsRevShare() const;
  bool ShareClA() const { return IsRevShare(); }
  bool ShareActive() const;
  bool SpecialFlat() const;
  std::vector<Decimal> ClA_Values() const;
  std::vector<Decimal> RevS_Values() const;
  std::vector<Decimal> BuyR_Values() const;
  Decimal AdminBPS() const;
  Decimal AdminCPT() const;
  Decimal AdminMPM() const;
  // "DLR" and the id zero-padded to 5 digits: the dealer in merchant-ID fields.
  std::string AsMerch() const;
  // The dealer's merchants with the default statuses.
  std::vector<std::string> MerchList() const;

  // The rev-share percent paid for a month (YYYYMM, may be empty).
  Decimal CurrentRevshare(const std::string& month) const;
  // Saves the row and drops the dealer from the dealer cache (also on failure).
  bool Save();

  std::string ClassName() const override { return "DEALERCLS"; }

 private:
  static Value CustPayPerDefault() { return Value(Decimal::FromParts(29, 1)); }
};
