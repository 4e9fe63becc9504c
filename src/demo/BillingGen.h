#pragma once
// Generator of a billing month: dealers and merchants on every billing plan,
// province (with an address there) and pay type, each with a month of
// transactions of every card type, each with its interchange code
// (sales, purchases, pre-authorisations and their completions, refunds,
// voids, declines, contactless entries, cardholder fees, platform fees),
// settlement batches and balance inquiries, funding-ledger fees, one-time
// charges, dealer charges, cost lines, statements and acquirer residuals.
// Rows are written with multi-row inserts, so 10,000 merchants take seconds.
// The same options give the same rows.
//
// Besides the rows, the result holds what was generated for each merchant,
// counted by the month's rules (calendar month, start included, end
// excluded), so tests can check readers of the month against it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/Decimal.h"

struct BillingGenOptions {
  int merchants = 40;
  std::string month = "202611";  // YYYYMM
  uint32_t seed = 1;
  int transPerMerchant = 40;  // on average; each merchant gets half to one and a half times
  int dealers = 4;
  int64_t firstDealerId = 101;
  std::string merchPrefix = "BG";  // merchant IDs: prefix + digits, 8 characters
  // Every n-th merchant has no transaction at all (0: none).
  int quietEvery = 9;
  // Per 1,000 payable transactions: left without a funding reference
  // (unfunded), and approved through another acquirer (class A).
  int unfundedPer1000 = 0;
  int classAPer1000 = 0;
};

// The billing plan codes in catalogue order; merchant i is on plan i mod 13.
const std::vector<std::string>& BILLINGGENPLANS();
// The card types used; every merchant with transactions meets each one.
const std::vector<std::string>& BILLINGGENCARDTYPES();

// What one merchant's month holds, counted from the rows written.
struct BillingGenMonth {
  int64_t salesCnt = 0;  // approved, not voided SALE PURC PRCO POST
  Decimal salesAmt;
  int64_t refundCnt = 0;  // approved, not voided RETU RETN
  Decimal refundAmt;
  int64_t authCnt = 0;       // SALE PURC PREA AUTH RETN RETU, any state
  Decimal platFees;          // ISO + haulage fees of the sales less those of the refunds
  Decimal userFees;          // cardholder fees of approved, not voided sales
  Decimal isoCost;           // cost lines (Elavon ones only when funded) + one-time dealer cost
  Decimal collected;         // statement fees + residuals dated in the month
  Decimal classA;            // residuals of the month
  Decimal fundingFees;       // funding-ledger fees strictly inside the month, not SETT
  int64_t transactions = 0;  // transaction rows dated in the month, batches included
  int64_t batches = 0;       // SETT rows
  int64_t tapCount = 0;      // rows entered contactless ("T") that reach the card rows
  int64_t oneTimeCharges = 0;
  int64_t dealerCharges = 0;
};

struct BillingGenMerchant {
  std::string merchId;
  std::string name;
  std::string plan;
  int province = 1;  // HstProv 1..14
  int payType = 1;   // 1..6
  int64_t dealer = 0;
  bool funded = false;
  std::string status = "A";
  Decimal crDisc, crTxRate, dbDisc, dbTxRate, crRefDisc, crRefFee, extraAuth;
  BillingGenMonth month;
};

struct BillingGenResult {
  std::string month;  // YYYYMM
  std::vector<BillingGenMerchant> merchants;
  std::vector<int64_t> dealers;
  std::vector<std::string> icCodes;  // interchange codes written (source "Elavon")
  int64_t transactions = 0;          // every transaction row written (outside the month too)
  int64_t fundingRows = 0, oneTimeCharges = 0, dealerCharges = 0, costLines = 0;
  std::map<std::string, int64_t> byType;  // transaction rows by TranType
  const BillingGenMerchant* Find(const std::string& merchId) const;
};

// Writes the month into the company database of the program's connection
// (OSERVER) and the interchange codes into the common database. False when
// a statement failed (the result then holds what was planned).
bool BILLINGGENSEED(const BillingGenOptions& options, BillingGenResult& out);

// ---- Past months ------------------------------------------------------------------

// One merchant's past: its card activity from `since` (its first day of
// business) up to `until` (the first day not written), month by month.
struct BillingGenPast {
  std::string merchId;
  std::string since, until;  // YYYYMMDD
  int size = 1;              // 1 a small shop .. 5 a busy one: sales a month and tickets
  bool funded = false;       // the acquirer pays the provider: its sales carry a funding reference
  bool classA = false;       // acquirer-direct: the acquirer reports its sales and residual
  bool chargebacks = false;  // a chargeback now and then, in its funding ledger
};

struct BillingGenPastOptions {
  uint32_t seed = 1;
  int salesPerMonth = 8;   // of a merchant of size 1; a size-n merchant sells n times that
  int64_t acquirer = 8;    // id_aquirer and AcqRevenue.id_Acq of the rows
  int64_t processor = 12;  // id_processor
};

struct BillingGenPastResult {
  int64_t transactions = 0;  // transaction rows written
  int64_t chargebacks = 0;   // CHBK rows of the funding ledger
  int64_t residuals = 0;     // AcqRevenue rows
};

// Writes the merchants' past months: approved sales and purchases of every
// card brand (each with the billing generator's interchange code, so
// BILLINGGENSEED runs first), a few declines, refunds (RETU and RETN) and
// completed pre-authorisations, busier in December and July. Chargebacks
// go into the merchant's funding ledger as settled before the company's
// first payout on record (settlement "00000"); class A merchants get the
// acquirer's monthly figures in AcqRevenue. A merchant may be named more
// than once, for ranges that do not overlap. False when a statement failed.
bool BILLINGGENPAST(const BillingGenPastOptions& options,
                    const std::vector<BillingGenPast>& merchants, BillingGenPastResult& out);
