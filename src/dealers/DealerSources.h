#pragma once
// What the dealer window and the residual run need from the libraries above
// the dealers module: the billing-plan catalogue (billing) and the merchant
// values a residual is worked out from (merchants, billing). Billing
// installs both at start-up (BILLDEALERSOURCESINSTALL); until then the
// catalogue is empty and no merchant is known.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"

struct DealerBillPlan {
  std::string code;  // two letters, stored in dlrpricingmodel.BillingPlan
  std::string name;
  std::string type;  // FLATRATE, LOWCOST, CUSTPAY or STANDARD
  std::string descrip;
};
using DealerBillPlanSource = std::function<std::vector<DealerBillPlan>()>;
void DEALERSETBILLPLANS(DealerBillPlanSource source);
// The plans in catalogue order; empty before billing installs them.
std::vector<DealerBillPlan> DEALERBILLPLANS();

// A merchant as the residual run sees it.
struct MrcMerchant {
  std::string merchId;
  std::string name;
  std::string status;  // "A" active (PayFac), "C" Class A, ...
  int64_t dealerId = 0;
  Decimal crDisc;    // credit discount rate, percent
  Decimal crTxRate;  // credit per-transaction fee, cents
  Decimal stateFee;  // statement fee, dollars
  Decimal maintFee;  // maintenance fee, dollars
  bool emerging = false;
  bool flatRate = false;  // its billing plan is of type FLATRATE
};
// The merchants among `merchIds` that exist, keyed by ID as given; one read
// per group of merchants, never one per merchant.
using MrcMerchantSource =
    std::function<std::map<std::string, MrcMerchant>(const std::vector<std::string>& merchIds)>;
void MRCSETMERCHANTSOURCE(MrcMerchantSource source);
bool MRCHASMERCHANTSOURCE();
std::map<std::string, MrcMerchant> MRCMERCHANTS(const std::vector<std::string>& merchIds);
