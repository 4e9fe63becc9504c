/*
 * Lets the operator choose this workstation's report and statement printers and its database
 * server alias, saving each choice to the INI file. The printer list comes from a replaceable
 * source, or from Qt when none is set. Switching the server writes the INI file first, then
 * changes CSERVER, closes the connection and logs the user out.
 */
#include "shell/SettingsMenu.h"

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "platform/QtPrinter.h"
#include "shell/Main.h"
#include "shell/Settings.h"

namespace {

// A function-local static holds the replacement source; while it is empty, SETTPRINTERS uses the
// Qt list.
std::function<std::vector<std::string>()>& PrinterSource() {
  static std::function<std::vector<std::string>()> source;
  return source;
}

void IniNotWritten() {
  OPERATOR().Message(MsgKind::Stop, "Settings", "Could not write the file " + SETTINIPATH());
}

// The printer choice of both menu items.
bool ChoosePrinter(const std::string& title, const std::string& key) {
  std::vector<std::string> printers = SETTPRINTERS();
  if (printers.empty()) {
    OPERATOR().Message(MsgKind::Info, title,
                       "There are no printers installed on this computer.\r\nReports and "
                       "statements open in the print preview, where they can be saved as PDF.");
    return false;
  }
  // Preselects the saved printer. "DEFAULT", or a name that is no longer installed, leaves the
  // first item selected.
  std::string current = SETTLOADINI("Program", key, Value("DEFAULT")).Text();
  int initial = 1;
  Array items;
  for (size_t i = 0; i < printers.size(); ++i) {
    items.push_back(Value(printers[i]));
    // Positions are 1-based: a saved printer that is third in the list gives initial 3. When names
    // repeat, the last match wins.
    if (printers[i] == current) initial = static_cast<int>(i) + 1;
  }
  Array result =
      INPUTWINDOW(title, Array{Value("Printers")}, Array{Value(initial)}, Array{Value(items)});
  // A cancel, an empty result or a non-number saves nothing.
  if (result.empty() || INPUTWINCANCELLED(Value(result)) || !result.front().IsNumber())
    return false;
  int64_t pos = result.front().Number().ToInt64();
  if (pos < 1 || pos > static_cast<int64_t>(printers.size())) return false;
  // The list position is mapped back to its name, so the INI file stores the printer name, not its
  // index.
  if (!SETTSAVEINI("Program", key, Value(printers[pos - 1]))) {
    IniNotWritten();
    return false;
  }
  return true;
}

}  // namespace

void SETTSETPRINTERSOURCE(std::function<std::vector<std::string>()> source) {
  PrinterSource() = std::move(source);
}

std::vector<std::string> SETTPRINTERS() {
  // The installed source takes precedence over the Qt back end.
  if (PrinterSource()) return PrinterSource()();
  return QtPrinter::AvailablePrinters();
}

bool SETTRPTPRN() {
  return ChoosePrinter("Select Report Printer", "Report Printer");
}

bool SETTSTATEPRN() {
  return ChoosePrinter("Select Statement Printer", "Statement Printer");
}

std::vector<std::string> SETTSERVERCHOICES() {
  // Developer aliases reach development and test servers; an ordinary
  // workstation does not offer them.
  bool developer = OPMODE == "DEBUG";
  std::vector<std::string> names;
  for (const auto& a : SERVERALIASLIST())
    if (developer || !a.developer) names.push_back(a.name);
  return names;
}

bool SETTSWITCHSERVER() {
  std::vector<std::string> names = SETTSERVERCHOICES();
  if (names.empty()) {
    std::string why = SERVERALIASERROR();
    OPERATOR().Message(MsgKind::Stop, "Select Data Server",
                       "No database servers are configured." + (why.empty() ? "" : "\r\n" + why));
    return false;
  }
  int choice = GETSEL(names, "Select Data Server");
  // Any result outside 1 to the count of aliases changes nothing.
  if (choice < 1 || choice > static_cast<int>(names.size())) return false;
  const std::string& alias = names[choice - 1];
  // Nothing else changes until the INI file is written, so a failed write leaves the current
  // server connected.
  if (!SETTSAVEINI("Login", "Server", Value(alias))) {
    IniNotWritten();
    return false;
  }
  CSERVER = alias;
  DISCONNECTSQL();
  // The user logged in on the old server: start again at the login.
  if (LLOGGEDIN) MAINLOGOUT();
  return true;
}
