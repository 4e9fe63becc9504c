// Corvanta Admin: the desktop program. For scripts instead:
//   corvanta-admin --server-alias ...     maintains the server alias table
//   corvanta-admin --create-admin USERID  makes an administrator (password on stdin)
//   corvanta-admin --help | --version
#include "shell/Main.h"

#include <QApplication>
#include <cstdlib>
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

namespace {

constexpr const char* kUsage =
    "usage: corvanta-admin                        starts the program (needs a display)\n"
    "       corvanta-admin --help | --version\n"
    "       corvanta-admin --server-alias ...     maintains the server alias table\n"
    "       corvanta-admin --create-admin USERID  makes an administrator (password on "
    "standard input)\n"
    "The program folder is $CORVANTA_PROGRAM_FOLDER, else ~/.local/share/corvanta-admin/.\n";

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Qt's window system needs an X or Wayland display unless a platform without
// one (offscreen, vnc, ...) is asked for; without one Qt would abort.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string p = platform ? platform : "";
  if (!p.empty() && p.rfind("xcb", 0) != 0 && p.rfind("wayland", 0) != 0) return true;
  if (p.rfind("wayland", 0) == 0) return Set("WAYLAND_DISPLAY");
  if (p.rfind("xcb", 0) == 0) return Set("DISPLAY");
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

}  // namespace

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
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << PROGRAMTITLE << " " << GETBUILD() << "\n";
    return 0;
  }
  if (!args.empty()) {
    std::cerr << "corvanta-admin: unknown argument " << args[0] << "\n" << kUsage;
    return 2;
  }
  if (!HasDisplay()) {
    std::cerr << "No display: run it on a desktop or under Xvfb\n";
    return 1;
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
