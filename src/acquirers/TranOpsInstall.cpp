// Start-up wiring of the transaction imports, transfers, batch operations and
// the transaction search: the daily load's hourly step, the dispatcher's
// transfer job, the menu items, and the import's label and unlinked list for
// the windows above this library.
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
  MAINSETIMPORTUNLINKED(TRANIMPUNLINKED);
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
