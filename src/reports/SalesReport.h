#pragma once
// The annual sales review of one calendar year: each PayFac (status "A") or
// Class A ("C") merchant's Visa and Mastercard sales, refunds and, for
// PayFac merchants, chargebacks, printed as a report; the PayFac review is
// then posted to every merchant as a to-do task (to review) or a note
// (passed).
#include <cstdint>
#include <string>
#include <vector>

#include "common/Decimal.h"

// The limits of the review.
inline const Decimal kReviewSalesLimit(1300000);             // per brand, above reviews
inline const Decimal kReviewRefundShare(20);                 // percent of sales
inline const Decimal kReviewChbkShare = Decimal::FromParts(25, 2);  // percent of sales

struct SalesReviewRow {
  std::string merchId;
  Decimal visa, mc, refunds;
  int64_t count = 0;  // Visa and Mastercard sales
  std::string name;
  int64_t chbkCount = 0;  // PayFac: chargebacks in the funding ledger
  Decimal chbkSum;        // as the ledger holds them (negative)
};

// The rows of the year (4 digits), by Visa sales, highest first.
std::vector<SalesReviewRow> SALESREVIEWDATA(const std::string& year, bool classA);
void SALESREVIEWPRINT(const std::vector<SalesReviewRow>& rows, const std::string& year,
                      bool classA);
// Asks the year, prints the review and, for PayFac merchants, posts it.
void SALESANNUALREVIEW(bool classA);

struct SalesReviewVerdict {
  bool skipped = false;  // no sales, refunds or chargebacks
  bool review = false;   // a limit was passed
  std::string text;      // the review text of the task or note
};
SalesReviewVerdict SALESREVIEWJUDGE(const SalesReviewRow& row, const std::string& year);
// Posts the review once per year: nothing when the year is listed in the
// company setting "Yearly Reviews" or the operator says No; otherwise every
// task and note and the year's entry in "Yearly Reviews" are stored together
// (or nothing is), one workstation at a time.
void SALESREVIEWPOST(const std::string& year, const std::vector<SalesReviewRow>& rows);
