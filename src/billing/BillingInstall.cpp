// Start-up wiring of the billing module.
#include "billing/BillPlan.h"

void BILLINGINSTALL() {
  BILLPLANINSTALL();
}
