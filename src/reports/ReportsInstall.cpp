#include "reports/ReportsInstall.h"

#include <string>

#include "reports/VolumeRpt.h"
#include "shell/MainMenu.h"

void REPORTSINSTALL() {
  for (int kind = 1; kind <= 4; ++kind) {
    const std::string k = std::to_string(kind);
    MENUREGISTER("VOLREPORT(" + k + ")", [kind] { VOLREPORT(kind, false); });
    MENUREGISTER("VOLREPORT(" + k + ",true)", [kind] { VOLREPORT(kind, true); });
  }
}
