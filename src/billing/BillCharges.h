#pragma once

// One-time charges (table posttran) and dealer charges (DlrCharge) that go on
// a merchant's statement for a billing period, and the tagging that bills
// each of them exactly once.
//
// A charge is unbilled while its InStmt is blank or NULL. Reading gathers the
// unbilled charges dated before the period end plus those already tagged
// with this period's start (a re-run of the month finds them again). Tagging
// sets InStmt to the period start, and is meant to run inside the database
// transaction that stores the statement: it re-reads the rows under lock and
// fails, tagging nothing, when any of them changed since they were read
// (another workstation tagged, edited or deleted it). The caller then rolls
// the statement back, so a charge is never on a statement it is not tagged
// with, nor tagged without being on it.
//
// Usage in the billing run:
//   ChargeSet set = BILLCHARGESREADSET(period, merchantIds);   // 2 queries
//   const StmtCharges& c = set.For(id);
//   ... compute the statement with c.other and c.dealer ...
//   TagOutcome t = BILLSTOREWITHCHARGES(period, {&c}, [&](std::string* err) {
//     return InsertStatement(..., err);
//   });

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "billing/BillPeriod.h"


// A one-time charge or credit as it goes on the statement.
struct OtherCharge {
  std::string description;  // trimmed, upper case
  Decimal amount;           // negative for a credit
  Decimal dlrCost;          // the dealer's cost (0 when not stored)
  // What tagging needs: the row and the stored values it was read with.
  int64_t postCode = 0;
  std::string merchId;
  std::string snapshot;
  bool wasTagged = false;  // carried this period's tag when read
};

// One dealer-charge row behind a statement line.
struct DealerChargeItem {
  int64_t id = 0;
  std::string merchId;
  std::string description;  // as stored
  Decimal amount;           // negative for a credit
  std::string snapshot;
  bool wasTagged = false;
};

// Dealer charges grouped by description, as the statement lists them.
struct DealerChargeLine {
  std::string description;  // as stored (not upper-cased)
  Decimal sum;
  int count = 0;
};

struct StmtCharges {
  std::string merchId;
  std::vector<OtherCharge> other;            // ordered by date, then row
  std::vector<DealerChargeItem> dealerItems; // every row behind `dealer`
  std::vector<DealerChargeLine> dealer;      // ordered by description

  Decimal OtherTotal() const;
  Decimal DealerTotal() const;
  bool Empty() const { return other.empty() && dealerItems.empty(); }
};

struct ChargeRead {
  bool ok = true;
  std::string error;  // a failed read is never taken for "no charges"
  StmtCharges charges;
};

struct ChargeSet {
  bool ok = true;
  std::string error;
  std::map<std::string, StmtCharges> byMerchant;
  // The merchant's charges; an empty set for a merchant with none.
  const StmtCharges& For(const std::string& merchId) const;
};

// One merchant: one query per table.
ChargeRead BILLCHARGESREAD(const BillPeriod& period, const std::string& merchId);
// Many merchants of one period in one query per table; merchIds empty reads
// every merchant that has charges.
ChargeSet BILLCHARGESREADSET(const BillPeriod& period, const std::vector<std::string>& merchIds);

struct TagOutcome {
  bool ok = false;
  std::string error;
  int tagged = 0;                        // rows whose InStmt was set now
  std::vector<int64_t> changedPostCodes; // one-time charges that no longer match
  std::vector<int64_t> changedDealerIds; // dealer charges that no longer match
};

// Tags the charges of the statements with the period start, on the program's
// connection, inside the caller's transaction (it opens none). Fails when any
// row was changed since it was read, or when an update does not take every
// row; the caller must then roll back.
TagOutcome BILLCHARGESTAG(const BillPeriod& period, const std::vector<const StmtCharges*>& stmts);

// Runs store() and the tagging in one database transaction of its own (so
// not from inside an open one: START TRANSACTION would commit it): both or
// neither. An exception from store() rolls back and goes on.
TagOutcome BILLSTOREWITHCHARGES(const BillPeriod& period,
                                const std::vector<const StmtCharges*>& stmts,
                                const std::function<bool(std::string* error)>& store);

// The lists of one merchant's statement. With tag, the charges are read and
// tagged in one transaction of their own; when the tagging cannot be done
// (after reading again once) nothing is tagged, the operator is told
// ("Update error when tagging one-time charge for " + merchant) and no charge
// is returned, so none is billed untagged.
std::vector<OtherCharge> GETOTHERCHARGES(const BillPeriod& period, const std::string& merchId,
                                         bool tag = false);
std::vector<DealerChargeLine> GETDEALERCHARGES(const BillPeriod& period,
                                               const std::string& merchId, bool tag = false);
