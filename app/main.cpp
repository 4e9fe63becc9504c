// Corvanta Admin. At this stage the program starts as far as the database:
// it reads its INI file, connects through the server alias, selects the
// company database, brings the schema up to date and reports where it is.
// The main window arrives with the application shell.
#include <iostream>
#include <string>
#include <vector>

#include "common/DES.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "common/TDecode.h"
#include "data/DataCache.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "shell/IniFile.h"
#include "shell/Settings.h"

#ifndef CORVANTA_BUILD
#define CORVANTA_BUILD "3.2026+1"
#endif

namespace {

// Messages go to the terminal until the window layer takes over; every
// question is answered No / Cancel.
class ConsoleOperator : public ScriptedOperator {
 public:
  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    ScriptedOperator::Message(kind, title, text);
    std::cerr << title << ": " << text << "\n";
  }
  void Status(const std::string& text) override {
    if (!text.empty()) std::cerr << text << "\n";
  }
};

// The installation's DES keys live in "CorvantaAdm.secrets" beside the INI
// file (readable by its owner only), never in the program.
void LoadDesKeys() {
  IniFile secrets(PROGRAMPATH("CorvantaAdm.secrets"));
  if (!secrets.Load()) return;
  std::string key = secrets.Get("DES", "DefaultKey", "");
  if (!key.empty()) DESSETKEYS(key, secrets.Get("DES", "SecondKeySeed", ""));
}

int Run() {
  NETSTARTUP();
  SETOPERATOR(std::make_shared<ConsoleOperator>());
  LoadDesKeys();
  LOADSETTINGS();
  CBUILD = CORVANTA_BUILD;
  if (!CONNECTSQL()) return 2;
  if (!SQLUSECOMPANY()) {
    OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE,
                       "Company database " + CDATABASE + " cannot be selected: " + OSERVER->Error());
    return 2;
  }
  FIXDBSETVERSIONSTORE({[] { return SETTLOAD("Db update Version", Value("0")).Text(); },
                        [](const std::string& v) { return SETTSAVE("Db update Version", Value(v)); },
                        SETTLOADINI("Program", "DeveloperServer", Value("")).Text()});
  FIXDBCHECKALL();
  CACHEFLUSH(true);
  std::cout << "Connected to - " << CSERVER << "/" << CDATABASE << " (build " << CBUILD
            << ", program folder " << CPROGRAMFOLDER << ")\n";
  DISCONNECTSQL();
  NETCLEANUP();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--server-alias") {
    args.erase(args.begin());
    return SERVERALIASCOMMAND(args, std::cin, std::cout, std::cerr);
  }
  try {
    return Run();
  } catch (const ProgramExit& e) {
    return e.code;
  }
}
