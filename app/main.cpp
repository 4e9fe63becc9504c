// Corvanta Admin: the desktop program. `corvanta-admin --server-alias ...`
// maintains the server alias table for scripts instead.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "Program.h"
#include "common/TDecode.h"
#include "data/ServerAliases.h"
#include "shell/Main.h"
#include "ui/QtOperator.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--server-alias") {
    args.erase(args.begin());
    return SERVERALIASCOMMAND(args, std::cin, std::cout, std::cerr);
  }
  QApplication app(argc, argv);
  NETSTARTUP();
  PROGRAMLOADDESKEYS();
  PROGRAMWIRE();
  int code = MAIN(std::make_shared<QtOperator>());
  NETCLEANUP();
  return code;
}
