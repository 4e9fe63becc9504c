// Corvanta Admin: the desktop program. For scripts instead:
//   corvanta-admin --server-alias ...     maintains the server alias table
//   corvanta-admin --create-admin USERID  makes an administrator (password on stdin)
#include "shell/Main.h"

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "AdminSetup.h"
#include "Program.h"
#include "common/Globals.h"
#include "common/TDecode.h"
#include "data/ServerAliases.h"
#include "shell/Update.h"
#include "ui/QtOperator.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--server-alias") {
    args.erase(args.begin());
    return SERVERALIASCOMMAND(args, std::cin, std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "--create-admin") {
    if (args.size() != 2) {
      std::cerr << "usage: corvanta-admin --create-admin USERID (password on standard input)\n";
      return 2;
    }
    NETSTARTUP();
    PROGRAMLOADDESKEYS();
    CBUILD = GETBUILD();
    return PROGRAMCREATEADMIN(args[1], std::cin, std::cout, std::cerr);
  }
  QApplication app(argc, argv);
  NETSTARTUP();
  CBUILD = GETBUILD();
  PROGRAMLOADDESKEYS();
  PROGRAMWIRE();
  int code = MAIN(std::make_shared<QtOperator>());
  NETCLEANUP();
  return code;
}
