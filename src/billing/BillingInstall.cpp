// Start-up wiring of the billing module.
#include "billing/BillPlan.h"
#include "billing/PlanCustPay.h"
#include "billing/PlanFlat.h"

void BILLINGINSTALL() {
  PLANFLATINSTALL();
  PLANCUSTPAYINSTALL();
  BILLPLANINSTALL();
}
