#pragma once
// The one entry point of the bank files. Payouts (credits) and collections
// (debits) hand it their EFT items; it completes them, merges the items of
// consolidated bank accounts, gives each item to the one bank that pays it,
// and has that bank's writer write the file. The result says, item by item,
// which file holds it, so only money that is in a bank file is posted.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "funding/EftBanks.h"
#include "funding/EftCpa005.h"
#include "funding/EftItem.h"

enum class EftBank { National, Desjardins, CWB, RBC, TD, USBank, BMO, Scotiabank };

std::string EFTBANKNAME(EftBank bank);

// The bank that pays an item of this pay type and direction: ACH items go to
// U.S. Bank; Canadian EFT items to the first Canadian bank set up for the
// direction, in the order National Bank, Desjardins, Canadian Western Bank,
// RBC, TD, BMO, Scotiabank. nullopt when none is set up (or the pay type
// moves no money through bank files).
std::optional<EftBank> EFTBANKFOR(int payType, bool isCredit);

enum class EftFate : uint8_t {
  Written,   // in a bank file (or a saved list that becomes one)
  Netted,    // consolidated with others into nothing: no money to move
  Rejected,  // in no file: see the reason
};

// A text many outcomes share (a bank's name, a file's path): one copy per
// file, not one per item. Reads as a const std::string.
class EftSharedText {
 public:
  EftSharedText() = default;
  explicit EftSharedText(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return str().empty(); }
  size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  size_t find(std::string_view part, size_t from = 0) const { return str().find(part, from); }
  friend bool operator==(const EftSharedText& a, const EftSharedText& b) {
    return a.str() == b.str();
  }
  friend bool operator==(const EftSharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const EftSharedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& os, const EftSharedText& t) {
    return os << t.str();
  }

 private:
  static const std::string& Empty() {
    static const std::string kEmpty;
    return kEmpty;
  }
  std::shared_ptr<const std::string> text_;
};

// An amount kept as its cents (eight bytes, not a decimal's 32) that reads
// as dollars and cents.
class EftAmount {
 public:
  EftAmount() = default;
  explicit EftAmount(int64_t cents) : cents_(cents) {}
  int64_t Cents() const { return cents_; }
  Decimal Dollars() const { return EFTDOLLARS(cents_); }
  operator Decimal() const { return Dollars(); }
  friend bool operator==(const EftAmount& a, const EftAmount& b) { return a.cents_ == b.cents_; }
  friend bool operator==(const EftAmount& a, const Decimal& b) { return a.Dollars() == b; }
  friend std::ostream& operator<<(std::ostream& os, const EftAmount& a) {
    return os << a.Dollars().ToFixed(2);
  }

 private:
  int64_t cents_ = 0;
};

// One per item given, so a large run keeps it small: texts that many items
// share (bank, file, the reason a whole file failed) are shared, and the
// entry is the item's reference held in place for the usual short ids.
struct EftItemOutcome {
  EftFate fate = EftFate::Rejected;
  EftAmount amount;      // the amount as written, in dollars and cents
  EftSharedText bank;    // the bank whose file holds it
  EftSharedText path;    // that file
  EftSharedText reason;  // why it is in no file; account numbers masked
  std::string entry;     // the reference it went out under ("CONS0001" when consolidated)
};

struct EftFileOut {
  EftBank bank;
  EftFileResult file;
};

struct EftDispatchResult {
  std::vector<EftFileOut> files;      // the files and lists written, in order
  std::vector<EftItemOutcome> items;  // one per item given, in the same order
  std::vector<std::string> errors;    // files that could not be written
  bool AllWritten() const;            // no item rejected
};

// Writes the bank files of one run. `fileNum` is the 4-digit "EFT File
// Number" drawn by the caller; `description` the settlement number of a
// payout or the billing period of a collection (not text: ""). An item that
// names only its first four elements is completed from the merchant (name,
// billing account, pay type).
EftDispatchResult BILLMAKEEFTFILE(const std::string& fileNum, const Value& description,
                                  const std::vector<EftItem>& items);

// ---- Consolidated accounts (the setting "BankConsolidate") ----

// True when the key (or the account's key) is consolidated; `index` gets its
// position from 1 (0 when not).
bool EFTISCONSOLIDATED(const std::string& key, int* index = nullptr);
bool EFTISCONSOLIDATED(const EftAccount& account, int* index = nullptr);
// Adds the key to the list or removes it. False when the setting could not
// be saved.
bool EFTPOSTCONSOLIDATED(const std::string& key, bool on);

// Wires the Billing menu's bank-file tools (BILLPREPAREBMO, BILLPREPARENBC,
// BILLRENUMBERDJDFILE, BILLRENUMBERMSCUFILE) to their menu items.
void EFTFILESINSTALL();
