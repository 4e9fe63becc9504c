/*
 * Keeps the billing-plan catalogue function and the merchant lookup function in one function-local
 * static. The setters replace them, and while a function is unset its reader returns an empty
 * result.
 */
#include "dealers/DealerSources.h"

namespace {

struct Sources {
  DealerBillPlanSource plans;
  MrcMerchantSource merchants;
};

Sources& S() {
  static Sources s;
  return s;
}

}  // namespace

void DEALERSETBILLPLANS(DealerBillPlanSource source) {
  S().plans = std::move(source);
}

std::vector<DealerBillPlan> DEALERBILLPLANS() {
  return S().plans ? S().plans() : std::vector<DealerBillPlan>{};
}

void MRCSETMERCHANTSOURCE(MrcMerchantSource source) {
  S().merchants = std::move(source);
}

bool MRCHASMERCHANTSOURCE() {
  return static_cast<bool>(S().merchants);
}

std::map<std::string, MrcMerchant> MRCMERCHANTS(const std::vector<std::string>& merchIds) {
  // An empty ID list is answered without calling the source.
  if (!S().merchants || merchIds.empty()) return {};
  return S().merchants(merchIds);
}
