// Start-up wiring of the transaction imports, transfers, batch operations and
// the transaction search: the daily load's hourly step, the dispatcher's
// transfer job, the menu items, and the import's label for the merchant
// window above this library (the task list's unlinked-import row is wired
// with the task list's sources in PROGRAMWIRESOURCES).
#include "acquirers/BatchOp.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/TranImport.h"
#include "acquirers/TranOps.h"
#include "acquirers/TranSearch.h"
#include "acquirers/TransferImport.h"
#include "shell/BackgroundTasks.h"
#include "shell/MainMenu.h"
#include "shell/WindowHooks.h"

void TRANOPSINSTALL() {
  LOADSETHOURLYIMPORT([] { TRANIMPORTEXECUTE(); });
  BTREGISTERJOB("POSTTRANSFERS", [] { POSTTRANSFERS(); });
  MAINSETIMPORTLABEL(TRANIMPORTLABEL);
  MENUREGISTER("BATCHCLOSE(false)", [] { BATCHCLOSE(false); });
  MENUREGISTER("BATCHCLOSE(true)", [] { BATCHCLOSE(true); });
  MENUREGISTER("BATCHCOMPL", [] { BATCHCOMPL(); });
  MENUREGISTER("BATCHVOID", [] { BATCHVOID(); });
  MENUREGISTER("BATCHRETURN", [] { BATCHRETURN(); });
  MENUREGISTER("BATCHVOIDFILE", [] { BATCHVOIDFILE(); });
  MENUREGISTER("BODELETETRAN", [] { BODELETETRAN(); });
  MENUREGISTER("BODELETEBATCH", [] { BODELETEBATCH(); });
  MENUREGISTER("TRANSEARCH", [] { TRANSEARCH(); });
}
