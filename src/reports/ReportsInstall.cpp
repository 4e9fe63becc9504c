/*
 * Registers each report entry point under the exact command text the main menu uses. Parameterised
 * reports get one key per argument value, with the value written into the key. Every registered
 * lambda only forwards to the report function.
 */
#include "reports/ReportsInstall.h"

#include <string>

#include "reports/AvgTicketRpt.h"
#include "reports/MerchListRpt.h"
#include "reports/NoTranRpt.h"
#include "reports/Platform.h"
#include "reports/RevReport.h"
#include "reports/SalesReport.h"
#include "reports/VolumeRpt.h"
#include "shell/MainMenu.h"

void REPORTSINSTALL() {
  MENUREGISTER("REVACQUIERREVENUE", [] { REVACQUIERREVENUE(); });
  MENUREGISTER("REVACQUIRERCOST", [] { REVACQUIRERCOST(); });
  MENUREGISTER("REVGROSSPROFIT", [] { REVGROSSPROFIT(); });
  MENUREGISTER("PLATFORMFEES", [] { PLATFORMFEES(); });
  MENUREGISTER("AVGTICKETRPT", [] { AVGTICKETRPT(); });
  MENUREGISTER("NOTRANRPT", [] { NOTRANRPT(); });
  // The argument is part of the key text, so the two keys start two different reports.
  MENUREGISTER("SALESANNUALREVIEW(false)", [] { SALESANNUALREVIEW(false); });
  MENUREGISTER("SALESANNUALREVIEW(true)", [] { SALESANNUALREVIEW(true); });
  // Registers the keys "MERCHLISTRPT(1)" to "MERCHLISTRPT(3)". Each lambda captures its own mode
  // by value.
  for (int mode = 1; mode <= 3; ++mode)
    MENUREGISTER("MERCHLISTRPT(" + std::to_string(mode) + ")", [mode] { MERCHLISTRPT(mode); });
  MENUREGISTER("MERCHLISTBYCLASS", [] { MERCHLISTBYCLASS(); });
  MENUREGISTER("MERCHLISTSALESTRENDS", [] { MERCHLISTSALESTRENDS(); });
  MENUREGISTER("MERCHLISTBYDEALER", [] { MERCHLISTBYDEALER(); });
  // Registers eight keys: for each kind 1 to 4, "VOLREPORT(k)" passes false and
  // "VOLREPORT(k,true)" passes true.
  for (int kind = 1; kind <= 4; ++kind) {
    const std::string k = std::to_string(kind);
    MENUREGISTER("VOLREPORT(" + k + ")", [kind] { VOLREPORT(kind, false); });
    MENUREGISTER("VOLREPORT(" + k + ",true)", [kind] { VOLREPORT(kind, true); });
  }
}
