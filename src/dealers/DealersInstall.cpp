// Start-up wiring of the dealer module's menu items.
#include "dealers/DealerEdit.h"
#include "dealers/DealersInstall.h"
#include "dealers/MerchRevenue.h"
#include "shell/MainMenu.h"

void DEALERSINSTALL() {
  MENUREGISTER("DEALEREDIT", [] { DEALEREDIT(); });
  MENUREGISTER("MERCHREVCALC(false)", [] { MERCHREVCALC(false); });
  MENUREGISTER("MERCHREVCALC(true)", [] { MERCHREVCALC(true); });
  MENUREGISTER("DEALERREVCALC", [] { DEALERREVCALC(); });
}
