#pragma once
// One transaction of a month as the billing plans read it: the columns and
// cargo entries rating looks at, with exactly the values a Transaction object
// loaded from the same row gives, but read straight from the row the server
// sent, without building the object. The month of tens of thousands of rows
// is folded from these; a Transaction is made only for the rare row that has
// to be described in full (ListInfo).
//
// Texts are views: into the row (BillTranReader) or into the BillTran's own
// copies (From). A BillTran read from a row is valid while that row is.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Decimal.h"
#include "common/TagValueCls.h"
#include "data/TMySQL.h"

class Transaction;
class BillTranReader;

// A type text of up to four characters as one number (its characters and
// its length), for a switch on the type as stored; kNoBillType for a
// longer text.
inline constexpr uint64_t kNoBillType = ~uint64_t{0};
constexpr uint64_t BillTypeKey(std::string_view type) {
  if (type.size() > 4) return kNoBillType;
  uint64_t key = static_cast<uint64_t>(type.size()) << 32;
  for (size_t i = 0; i < type.size(); ++i)
    key |= static_cast<uint64_t>(static_cast<unsigned char>(type[i])) << (8 * i);
  return key;
}
// A sale that bills its amount: PURC, SALE, PRCO (a completed pre-auth) or
// POST (a posted auth).
constexpr bool BillTypeIsSale(uint64_t key) {
  return key == BillTypeKey("PURC") || key == BillTypeKey("SALE") || key == BillTypeKey("PRCO") ||
         key == BillTypeKey("POST");
}

class BillTran {
 public:
  BillTran();
  ~BillTran();
  BillTran(const BillTran&) = delete;
  BillTran& operator=(const BillTran&) = delete;

  // The values of a loaded object (copied; the object may go).
  void From(const Transaction& t);

  // ---- Columns, as Transaction gives them ----
  std::string_view MerchID() const { return text_[kMerchId]; }
  std::string_view Oper() const { return text_[kOper]; }
  std::string_view DateTime() const { return text_[kDateTime]; }
  std::string_view TranType() const { return text_[kTranType]; }
  std::string_view CardType() const { return text_[kCardType]; }
  std::string_view CardNum() const { return text_[kCardNum]; }
  std::string_view EntryMethod() const { return text_[kEntryMethod]; }
  bool Approved() const { return approved_; }
  bool Voided() const { return voided_; }
  const Decimal& Amount() const { return Number(kAmount); }
  const Decimal& UserFee() const { return Number(kUserFee); }
  const Decimal& ISOFee() const { return Number(kIsoFee); }
  const Decimal& HaulageFee() const { return Number(kHaulageFee); }
  int64_t TranCode() const { return Number(kTranCode).ToInt64(); }
  int64_t Acquirer() const { return Number(kAcquirer).ToInt64(); }  // id_aquirer

  // ---- Computed, as Transaction computes them ----
  std::string_view TransferMID() const { return CardNum(); }
  const Decimal& PlatFee() const { return ISOFee(); }
  const Decimal& PlatChrg() const { return HaulageFee(); }
  const Decimal& BillAmount() const;  // Amount() + PlatFee()
  // RETN is financial and payable here, a refund as RETU is (the
  // transaction record's groups leave it out).
  bool IsFinancial() const;
  bool IsPayable() const;  // also approved and not voided
  bool IsBatch() const;
  // A refund: RETU, or RETN as some sources record it.
  bool IsRefund() const { return TranType() == "RETU" || TranType() == "RETN"; }
  bool IsFunded() const { return !FundRef().empty(); }
  bool IsPayFac() const;
  bool IsDebitCard() const;

  // ---- Cargo (read from the row's cargo text when first asked) ----
  std::string_view ICCode() const { return Cargo(kIcCode); }
  std::string_view FundRef() const { return Cargo(kFundRef); }
  std::string_view AcqISO() const { return Cargo(kAcqIso); }

  // Every member and the cargo, as Transaction::ListInfo describes the row.
  std::string ListInfo() const;

 private:
  friend class BillTranReader;
  // Positions of the texts, numbers and cargo tags read.
  static constexpr size_t kMerchId = 0, kOper = 1, kDateTime = 2, kTranType = 3, kCardType = 4,
                          kCardNum = 5, kEntryMethod = 6, kTexts = 7;
  static constexpr size_t kAmount = 0, kUserFee = 1, kIsoFee = 2, kHaulageFee = 3, kTranCode = 4,
                          kAcquirer = 5, kNumbers = 6;
  static constexpr size_t kIcCode = 0, kFundRef = 1, kAcqIso = 2, kTags = 3;

  const Decimal& Number(size_t n) const;
  std::string_view Cargo(size_t tag) const;
  // The type upper-cased and trimmed, as the type groups compare it.
  std::string_view GroupType() const;
  // The type's groups (bits below), found once a row.
  static constexpr int kFinancial = 1, kPayableType = 2, kBatch = 4;
  int Groups() const;

  std::array<std::string_view, kTexts> text_{};
  bool approved_ = false, voided_ = false;
  // A number is read from its text when first asked (nullptr text: NULL or
  // no such column, which reads as 0).
  std::array<std::string_view, kNumbers> numText_{};
  std::array<bool, kNumbers> numNull_{};
  mutable std::array<bool, kNumbers> numRead_{};
  mutable std::array<Decimal, kNumbers> num_{};
  mutable bool billRead_ = false;
  mutable Decimal bill_;
  std::string_view cargoText_;
  mutable bool cargoRead_ = false;
  mutable TagValue cargo_;
  mutable std::array<std::string_view, kTags> tag_{};
  mutable std::string groupType_;
  mutable int groups_ = -1;  // -1 until Groups() has looked
  // Where the texts live when copied from an object (From).
  std::array<std::string, kTexts + kTags> own_;
  // ListInfo: the object copied from, or the reader and row read from.
  const Transaction* object_ = nullptr;
  const BillTranReader* reader_ = nullptr;
  const TMySQLRowView* row_ = nullptr;
};

// The plain forms of a number column and of a cargo text, read without the
// general readers; false (nothing read) for any other form, which the
// general readers then read. A number gives the value and scale
// Decimal::Parse gives. The cargo gives the ICCODE, FUNDREF and ACQISO values
// as TagValue reads them (an absent tag a null view).
bool BILLTRANPLAINNUMBER(std::string_view text, Decimal& out);
bool BILLTRANPLAINCARGO(std::string_view text, std::array<std::string_view, 3>& values);

// Reads the rows of `SELECT * FROM transaction ...` into a BillTran each.
// Columns of an unexpected type are read through a Transaction object (the
// values are the object's either way).
class BillTranReader {
 public:
  BillTranReader();
  ~BillTranReader();
  // The result's columns, before its rows.
  void Head(const TMySQLFieldList& fields);
  // One row into `t` (all of it replaced). `row` must outlive `t`'s use.
  void Read(const TMySQLRowView& row, BillTran& t) const;
  // The row loaded into a Transaction object (kept until the next call).
  const Transaction& Object(const TMySQLRowView& row) const;

 private:
  TMySQLFieldList fields_;
  std::vector<int> members_;
  std::array<int, BillTran::kTexts> text_{};
  std::array<int, BillTran::kNumbers> number_{};
  int approved_ = -1, voided_ = -1, cargo_ = -1;
  int approvedType_ = 0, voidedType_ = 0;
  bool direct_ = true;  // every column of a type read here without the object
  std::unique_ptr<Transaction> object_;
};
