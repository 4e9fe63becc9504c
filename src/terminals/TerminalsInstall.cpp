// Menu actions of the gateway administration windows.
#include "shell/MainMenu.h"
#include "terminals/GatewayHandlers.h"
#include "terminals/GatewayTerm.h"
#include "terminals/Placeholders.h"
#include "terminals/TermList.h"

// Binds each gateway administration menu action name to the window it opens. The two handler
// editor entries differ only in the letter, M or W, that they pass to GATEWAYHANDEDIT.
void GATEWAYINSTALL() {
  MENUREGISTER("GATEWAYLIST", [] { GATEWAYLIST(); });
  MENUREGISTER("GATEWAYTEMPLATES", [] { GATEWAYTEMPLATES(); });
  MENUREGISTER("GATEWAYPLACEHOLD", [] { GATEWAYPLACEHOLD(); });
  MENUREGISTER("GATEWAYHANDEDIT(M)", [] { GATEWAYHANDEDIT("M"); });
  MENUREGISTER("GATEWAYHANDEDIT(W)", [] { GATEWAYHANDEDIT("W"); });
  MENUREGISTER("GATEWAYTRIGGERS", [] { GATEWAYTRIGGERS(); });
}
