// Start-up wiring of the dealer module's menu items.
#include "dealers/DealerEdit.h"
#include "dealers/DealersInstall.h"
#include "shell/MainMenu.h"

void DEALERSINSTALL() {
  MENUREGISTER("DEALEREDIT", [] { DEALEREDIT(); });
}
