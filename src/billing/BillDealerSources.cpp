#include "billing/BillDealerSources.h"

#include "billing/BillPlan.h"
#include "dealers/DealerSources.h"
#include "merchants/MerchantCls.h"

void BILLDEALERSOURCESINSTALL() {
  DEALERSETBILLPLANS([] {
    std::vector<DealerBillPlan> out;
    for (const BillPlanEntry& e : LOADBPLIST()) out.push_back({e.code, e.name, e.type, e.descrip});
    return out;
  });
  MRCSETMERCHANTSOURCE([](const std::vector<std::string>& merchIds) {
    // One read per 1,000 merchants fills the cache; the rest are look-ups.
    MERCHCACHELOAD(merchIds);
    std::map<std::string, MrcMerchant> out;
    for (const std::string& id : merchIds) {
      MerchantRef m = MERCHANT(id);
      if (!m) continue;
      MrcMerchant& r = out[id];
      r.merchId = m->MerchID();
      r.name = m->Name();
      r.status = m->Status();
      r.dealerId = m->Dealer().ToInt64();
      r.crDisc = m->CRDisc();
      r.crTxRate = m->CRTxRate();
      r.stateFee = m->StateFee();
      r.maintFee = m->MaintFee();
      r.emerging = m->IsEmerging();
      r.flatRate = BILLPLANTYPE(m->BillPlan()) == "FLATRATE";
    }
    return out;
  });
}
