// Wires the inventory and the terminal reports to the main menu.
#include "shell/MainMenu.h"
#include "terminals/GatewayReports.h"
#include "terminals/Inventory.h"
#include "terminals/InventoryReport.h"

// Registers every inventory menu key with MENUREGISTER, binding each one to an INVMENU call with a
// fixed operation and argument. It then registers the inventory status report and the orphan
// terminal report under their own keys. Each key is the literal text of the call it performs, so
// "INVMENU(LIST,STOK)" runs INVMENU("LIST", "STOK").
void INVENTORYINSTALL() {
  struct Item {
    const char* key;
    const char* operation;
    const char* argument;
  };
  // Each row pairs a menu key with the operation and argument that INVMENU receives. A new
  // inventory menu action is one more row here, and operations without an argument pass "".
  static const Item items[] = {
      {"INVMENU(PURCH)", "PURCH", ""},
      {"INVMENU(DEPLOY,SELL)", "DEPLOY", "SELL"},
      {"INVMENU(DEPLOY,RENT)", "DEPLOY", "RENT"},
      {"INVMENU(MOVE)", "MOVE", ""},
      {"INVMENU(RETURN)", "RETURN", ""},
      {"INVMENU(SWAP,OUT)", "SWAP", "OUT"},
      {"INVMENU(SWAP,IN)", "SWAP", "IN"},
      {"INVMENU(SWAP,CANCEL)", "SWAP", "CANCEL"},
      {"INVMENU(RMA,OUT)", "RMA", "OUT"},
      {"INVMENU(RMA,IN)", "RMA", "IN"},
      {"INVMENU(DESTROY)", "DESTROY", ""},
      {"INVMENU(DESTROYLIST)", "DESTROYLIST", ""},
      {"INVMENU(LIST,STOK)", "LIST", "STOK"},
      {"INVMENU(LIST,RDEP)", "LIST", "RDEP"},
      {"INVMENU(LIST,SWAP)", "LIST", "SWAP"},
      {"INVMENU(LIST,DEPS)", "LIST", "DEPS"},
      {"INVMENU(LIST,DEPR)", "LIST", "DEPR"},
      {"INVMENU(LIST,DACT)", "LIST", "DACT"},
      {"INVMENU(LIST,DEST)", "LIST", "DEST"},
      {"INVMENU(LIST,EXPT)", "LIST", "EXPT"},
      {"INVMENU(HISTORY,DEVICE)", "HISTORY", "DEVICE"},
      {"INVMENU(HISTORY,LOCATION)", "HISTORY", "LOCATION"},
      {"INVMENU(MAINT,ATYPES)", "MAINT", "ATYPES"},
      {"INVMENU(MAINT,RTYPES)", "MAINT", "RTYPES"},
      {"INVMENU(MAINT,ADEPOT)", "MAINT", "ADEPOT"},
      {"INVMENU(MAINT,RDEPOT)", "MAINT", "RDEPOT"},
      {"INVMENU(MAINT,ASTOCK)", "MAINT", "ASTOCK"},
      {"INVMENU(MAINT,RSTOCK)", "MAINT", "RSTOCK"},
      {"INVMENU(EXIST)", "EXIST", ""},
  };
  for (const Item& i : items) {
    // Copied into strings so that each registered lambda carries its own pair of values,
    // independent of the loop variable.
    std::string op = i.operation, arg = i.argument;
    MENUREGISTER(i.key, [op, arg] { INVMENU(op, arg); });
  }
  MENUREGISTER("INVSTATUSREP", [] { INVSTATUSREP(); });
  MENUREGISTER("GATEWAYORPHANS", [] { GATEWAYORPHANS(); });
}
