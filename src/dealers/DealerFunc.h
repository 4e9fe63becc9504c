#pragma once
// Dealer helpers every subsystem calls, and the process-wide dealer cache.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"
#include "dealers/DealerCls.h"

using DealerRef = std::shared_ptr<DealerCls>;

// True when the dealer is cached or loads (it is then cached).
bool ISDEALER(int64_t id);
// The cached dealer; nullptr when the id does not load. The record is shared:
// callers only read it.
DealerRef DEALER(int64_t id);
// Drops one dealer from the cache; no id empties it. Also reached through
// the global cache clear.
void DEALERCACHECLEAR();
void DEALERCACHECLEAR(int64_t id);
// Number of cached dealers (diagnostics and tests).
size_t DEALERCACHESIZE();

// The lowest dealer id, 0 when there is none.
int64_t DEFAULTDEALERID();
// {id, Name} of every dealer ordered by Name.
Array DEALERLIST();
// The id of the dealer the operator picks by name, 0 when cancelled.
int64_t DEALERPICK();
// Merchant IDs of the dealer's merchants ordered by Status then MerchID,
// keeping those whose status letter is among `letters` ("" keeps all).
std::vector<std::string> DEALERMERCHLIST(int64_t id, const std::string& letters = "AC");
std::string DEALERNAME(int64_t id = 0);
// The dealer's HSTProv, or the company setting "ISO Prov" (default 5).
Decimal DEALERHSTPROV(int64_t id = 0);
// A plan string "a|b|c|d" as numbers; a piece that is not a number gives 0.
std::vector<Decimal> DRGETARRAY(const std::string& text);
// Dealer charges billed to the merchant in the statement month of `month`
// (YYYYMM...), credits negative; 0 when none.
Decimal DLRCHRGMONTH(const std::string& merchId, const std::string& month);
// The collection fee the merchant's dealer pays on those charges, in dollars,
// not rounded (the payout it is taken from is rounded as a whole).
Decimal DLRCHRGFEES(const std::string& merchId, const std::string& month);

// A merchant's dealer charges of one statement month.
struct DlrChargeMonth {
  Decimal total;    // credits negative (DLRCHRGMONTH)
  Decimal charged;  // the amounts that are not credits
  int64_t count = 0;  // rows, credits included
};
// The same for many merchants in one read per 1,000 (merchants without
// charges are absent).
std::map<std::string, DlrChargeMonth> DLRCHARGEMONTHS(const std::vector<std::string>& merchIds,
                                                      const std::string& month);
// The collection fee a dealer takes on a month's charges: percent of the
// charged amounts plus a fee per charge, at least the minimum; not rounded.
Decimal DLRCHRGFEECALC(const DealerCls& dealer, const DlrChargeMonth& charges);
// Fills the dealer cache with every dealer in one read.
void DEALERCACHELOADALL();

// The dealer's net sales of a month (YYYYMM), for tiered rev-share. The
// source is DEALERMONTHLYSALESVOLUME (dealers/SalesCost.h) unless another is
// set; with none (nullptr) no tier is reached and the percent is not
// remembered.
using DealerSalesSource = std::function<Decimal(int64_t dealerId, const std::string& month)>;
void DEALERSETSALESSOURCE(DealerSalesSource source);
bool DEALERHASSALESSOURCE();
Decimal DEALERMONTHSALES(int64_t dealerId, const std::string& month);
