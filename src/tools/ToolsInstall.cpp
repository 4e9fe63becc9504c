/*
 * Registers the menu key "MIGRATECHANGEMID" so choosing it calls MIGRATECHANGEMID().
 */
#include "shell/MainMenu.h"
#include "tools/Migrate.h"

void MIGRATEINSTALL() {
  MENUREGISTER("MIGRATECHANGEMID", [] { MIGRATECHANGEMID(); });
}
