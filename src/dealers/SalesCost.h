#pragma once
// A merchant's or a dealer's figures of one calendar month: sales, refunds and
// authorizations, the provider's cost, the fees collected, the acquirer
// residual and the platform fees. Each is a read of the company database.
//
// A month is text whose first 6 characters are YYYYMM (YYYYMMDD is accepted).
// Bounds are YYYYMMDD texts, the start included and the end excluded; against
// a date-time column a bound is midnight starting that day, against a CHAR(8)
// date column it is compared as text. Text that is not a month or a date
// gives bounds of "" and figures of 0.
//
// The residual run needs these for every merchant of a month: the set forms
// (MERCHMONTHFIGURES, DEALERSMONTHLYSALES) read each table once per group of
// merchants, never once per merchant, or once for the whole month
// (MERCHMONTHFIGURESALL). A month's transactions are summed here as the
// server streams them, by the rules the grouped reads state.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "common/Decimal.h"

struct MonthBounds {
  std::string start;  // YYYYMMDD, included
  std::string end;    // YYYYMMDD, excluded
  bool Valid() const { return !start.empty() && !end.empty(); }
};

// The calendar month: its first day and the first day of the next month.
// With `settle` the window is one day earlier: the last day of the month
// before to the last day of the month.
MonthBounds MONTHTOSTRTEND(const std::string& month, bool settle = false);

struct SalesFigures {
  int64_t salesCnt = 0;  // approved, not voided SALE PURC PRCO POST
  Decimal salesAmt;
  int64_t refundCnt = 0;  // approved, not voided RETU RETN
  Decimal refundAmt;
  int64_t authCnt = 0;  // SALE PURC PREA AUTH RETN RETU, approved or not, voided or not
  friend bool operator==(const SalesFigures&, const SalesFigures&) = default;
};

// The merchant's figures between two bounds (YYYYMMDD).
SalesFigures MERCHSALES(const std::string& merchId, const std::string& start,
                        const std::string& end);
// The figures of many merchants between two bounds, read once per 1,000
// merchants; one entry per ID asked (keyed as given), zeros when none.
std::map<std::string, SalesFigures> MERCHSALESMANY(const std::vector<std::string>& merchIds,
                                                   const std::string& start,
                                                   const std::string& end);
// The same for the bounds of MONTHTOSTRTEND(month, settle).
SalesFigures MERCHMONTHLYSALES(const std::string& merchId, const std::string& month,
                               bool settle = false);

// The dealer's net sales (sales less refunds, approved and not voided) of
// its merchants in the calendar month. Kept in the bag "DealerMonthSales"
// under "DLR" + the id in 5 digits + YYYYMM until the global cache clear.
Decimal DEALERMONTHLYSALESVOLUME(int64_t dealerId, const std::string& month);
// Every dealer's net sales of the month in one read, also kept in the bag
// (dealers without sales hold 0).
std::map<int64_t, Decimal> DEALERSMONTHLYSALES(const std::string& month);
// The same for the given dealers only (the tiered ones of a residual run),
// one read per 1,000 dealers.
std::map<int64_t, Decimal> DEALERSMONTHLYSALES(const std::string& month,
                                               const std::vector<int64_t>& dealerIds);

// The provider's cost of the merchant in the calendar month: its cost lines
// (without the acquirer's "Elavon" lines unless the provider funds the
// merchant) plus the dealer cost of its one-time charges.
Decimal MERCHISOCOST(const std::string& merchId, const std::string& month);
// Fees collected: statement fees and charges plus acquirer residuals dated
// in the calendar month.
Decimal MERCHCOLLECTED(const std::string& merchId, const std::string& month);
// The acquirer residual of every row dated in the month (compared by YYYYMM).
Decimal MERCHCLASSACOLLECTED(const std::string& merchId, const std::string& month);
// ISO and haulage fees of the approved, not voided sales less those of the
// refunds, in the calendar month.
Decimal MERCHPLATFEES(const std::string& merchId, const std::string& month);

// All of the above for many merchants of one calendar month.
struct MerchMonthFigures {
  SalesFigures sales;  // calendar month
  Decimal isoCost;
  Decimal collected;
  Decimal classACollected;
  Decimal platFees;
  friend bool operator==(const MerchMonthFigures&, const MerchMonthFigures&) = default;
};
// One entry per merchant ID asked (keyed as given), zeros for a merchant
// without rows. Each table is read once per group of up to 1,000 merchants.
std::map<std::string, MerchMonthFigures> MERCHMONTHFIGURES(const std::vector<std::string>& merchIds,
                                                           const std::string& month);
// The same for every merchant with rows in the month, keyed by the
// upper-cased merchant ID, read with one statement a table over the whole
// month (a run over all merchants: the server reads the month's rows once,
// in its own order, rather than merchant by merchant). `complete` is set
// false when a read failed.
std::unordered_map<std::string, MerchMonthFigures> MERCHMONTHFIGURESALL(const std::string& month,
                                                                        bool* complete = nullptr);
// The given dealers' net sales of the month (DEALERSMONTHLYSALES) worked out
// from every merchant's figures of the month (MERCHMONTHFIGURESALL) and one
// read of the merchants' dealers; kept in the bag only when the figures and
// that read are complete.
std::map<int64_t, Decimal> DEALERSMONTHLYSALES(
    const std::string& month, const std::vector<int64_t>& dealerIds,
    const std::unordered_map<std::string, MerchMonthFigures>& figures, bool figuresComplete);
