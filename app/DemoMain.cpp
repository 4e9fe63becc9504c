// corvanta-demo: writes the demo month (DemoMonth.h) into the demo company
// named in the program folder's INI file, for scripts/run. Never shipped.
//   corvanta-demo --company DB [--user ID] [--today YYYYMMDD]
// The company must be the INI file's and must hold no merchant yet.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "DemoMonth.h"
#include "Program.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/ProgramExit.h"
#include "common/TDecode.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"
#include "shell/Update.h"

namespace {

int Usage(const std::string& why) {
  std::cerr << why << "\nusage: corvanta-demo --company DB [--user ID] [--today YYYYMMDD]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  DemoMonthOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage("missing value of " + a);
    const std::string v = argv[++i];
    if (a == "--company")
      o.company = v;
    else if (a == "--user")
      o.user = v;
    else if (a == "--today")
      o.today = v;
    else
      return Usage("unknown argument " + a);
  }
  if (o.company.empty()) return Usage("no --company");
  // The month is made without a window; no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  NETSTARTUP();
  CBUILD = GETBUILD();
  PROGRAMLOADDESKEYS();
  PROGRAMWIRE();
  LOADSETTINGS();
  if (!STRSAME(CDATABASE, o.company)) {
    std::cerr << "The program folder's company is " << CDATABASE << ", not " << o.company
              << "; nothing written.\n";
    return 2;
  }
  if (!CONNECTSQL() || !SQLUSECOMPANY()) {
    std::cerr << "Cannot reach the company database " << CDATABASE << ".\n";
    return 2;
  }
  try {
    FIXDBSETVERSIONSTORE({[] { return SETTLOAD("Db update Version", Value("0")).Text(); },
                          [](const std::string& v) { return SETTSAVE("Db update Version", Value(v)); },
                          ""});
    FIXDBCHECKALL();
  } catch (const ProgramExit& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  std::cout << "Writing the demo month into " << CDATABASE << ":\n";
  const DemoMonthResult r = DEMOMONTHSEED(o, std::cout);
  NETCLEANUP();
  if (!r.ok) {
    std::cerr << "The demo month stopped: " << r.error << "\n";
    return 1;
  }
  std::printf(
      "Demo month ready in %.1f s: %ld merchants, %ld daily files, %ld transactions, %ld "
      "ledger rows, payout %s, %ld statements of %s, %ld terminals, %ld devices, %ld open "
      "tasks.\n",
      r.seconds, r.merchants, r.dailyFiles, r.transactions, r.fundingRows, r.settlement.c_str(),
      r.statements, r.month.c_str(), r.terminals, r.devices, r.openTasks);
  return 0;
}
