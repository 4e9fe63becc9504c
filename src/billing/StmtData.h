#pragma once
// The statement record: what the monthly billing run builds for a merchant,
// what every statement writer (HTML, PDF, printed) reads, and what table
// Statements keeps as array text in column StmtData. It is an Array of 19
// elements; the positions below (counted from 1) are the stored format and
// never move.
//
// Also the rows the run hands to its reports: one billing-report row per
// billed merchant, one difference row per stored statement whose total
// changes, and the run's charge categories.
#include <string>
#include <utility>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"
#include "billing/BillPeriod.h"

namespace stmtel {
enum : int {
  Type = 1,         // text "MS"
  MerchID = 2,      // text
  Combined = 3,     // logical: bill type above 1
  Address = 4,      // 5 texts: Name, Adrs1..Adrs4
  Contact = 5,      // the dealer's service contact
  Title = 6,        // period caption ("(Preview) " + month for a preview)
  Fees = 7,         // fees and charges, to the cent
  Tax = 8,          // sales tax, to the cent
  Total = 9,        // Fees + Tax - PrePaid
  ChargeDate = 10,  // date
  PrePaid = 11,     // paid by cardholders or withheld from deposits
  Message = 12,     // the run's statement message
  CardRows = 13,    // the plan's card-type rows {type, positions 2..13}
  Deposits = 14,    // 8 numbers (9 zeros without plan, as stored)
  Batches = 15,     // batch and deposit lines (texts)
  Other = 16,       // {description, amount, dealer cost}
  AddOn = 17,       // always empty
  Dealer = 18,      // {description, amount, count}
  CardFees = 19,    // number
  Count = 19
};
}  // namespace stmtel

// Element `pos` (from 1) of a statement record; nil when the record is short.
inline const Value& STMTEL(const Array& stmt, int pos) {
  static const Value nil;
  return pos >= 1 && static_cast<size_t>(pos) <= stmt.size() ? stmt[static_cast<size_t>(pos - 1)]
                                                             : nil;
}
inline void STMTSET(Array& stmt, int pos, Value v) {
  if (static_cast<size_t>(pos) > stmt.size()) stmt.resize(static_cast<size_t>(pos));
  stmt[static_cast<size_t>(pos - 1)] = std::move(v);
}

// What kind of run is billing, as the reports and collection files need it.
struct BillRunInfo {
  enum class Kind { Current, Preview, Previous };
  Kind kind = Kind::Current;
  bool selected = false;  // a selected-merchants run
  bool update = true;     // statements are stored and charges tagged
  BillPeriod period;
  std::string caption;    // the period caption ("(Preview) " + month for a preview)
  Date chargeDate;        // the 5th (today for a preview)
};

// A billing-report row: one per billed merchant of an entire run.
struct BillReportRow {
  std::string merchId;
  std::string name;
  Decimal fees;    // element 7
  Decimal tax;     // element 8
  Decimal total;   // element 9
  std::string bankInst;
  std::string bankTransit;  // for card payers the card expiry (memory only)
  std::string bankAcct;     // for card payers the card number (memory only)
  Date chargeDate;
  std::string dealerId;
  int payType = 0;  // the merchant's pay type
  Decimal prepaid;  // element 11
};

// How a re-run changes a stored statement (new value less stored value; a
// new row counts the stored values as 0). Kept only when the total changes.
struct BillDiffRow {
  std::string merchId;
  Decimal fees, tax, prepaid, total;
  bool isNew = false;
};

// The run's charge categories in order of first appearance. Descriptions
// match when, upper-cased and brought to 16 characters (left-padded with
// blanks or cut), they are equal; the first description seen names the row.
class BillTotals {
 public:
  std::vector<std::pair<std::string, Decimal>> List;
  void AddCharge(const std::string& description, const Decimal& amount) {
    if (amount.IsZero()) return;
    const std::string key = Key(description);
    for (auto& row : List)
      if (Key(row.first) == key) {
        row.second = row.second + amount;
        return;
      }
    List.emplace_back(description, amount);
  }

 private:
  static std::string Key(const std::string& d) {
    std::string k = d.size() >= 16 ? d.substr(0, 16) : std::string(16 - d.size(), ' ') + d;
    for (char& c : k)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return k;
  }
};
