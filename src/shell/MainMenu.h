#pragma once
// The main window's menu bar: a fixed tree built once before login, items
// guarded by permission letters (enabled for the logged-in user afterwards),
// check items bound to company settings or to the workstation's INI file, and
// one registry through which the modules wire their entry points to the items.
//
// Actions are named by keys: the operation's name, followed by its arguments
// in parentheses, comma-separated and without quotes or blanks, e.g.
// "MERCHEDIT", "VOLREPORT(1,true)", "INVMENU(DEPLOY,SELL)", "PERMEDITOR(A)".
// MENUACTIONKEYS() lists them all. An item whose action nobody registered
// says so ("... is not available in this version yet.") instead of doing
// nothing. The item's letter is checked again whenever its action runs, so a
// disabled item cannot be reached another way.
#include <functional>
#include <string>
#include <vector>

namespace kit {
class Window;
class Menu;
}  // namespace kit

// Fixed names of items addressed by other modules.
inline constexpr const char* MENUTASKITEM = "TaskMenu";
inline constexpr const char* MENUREMOTEITEM = "RemoteMode";
inline constexpr const char* MENUUSEPOSTEDITEM = "UsePosted";
inline constexpr const char* MENUFUNDINGITEM = "FDAMenu";

// Builds the menu bar of the main window (before login, every item enabled),
// and makes the help screen the F1 handler of windows and dialogs.
void MAINMENU(kit::Window& main);

// After login: each letter-guarded item is enabled exactly when the user
// holds its letter (developer items also need the user in INI [Program]
// "DeveloperUsers"); setting-bound marks are read from the settings; the
// start-up marks (MENUSETSTARTMARKS) are applied for this user.
void MENUAPPLYUSER();
// Marks of "TaskMenu" (INI "RunTasks" and letter "L"), "FDAMenu" (INI
// "AutoDailyFunding"), "RemoteMode" (INI "RemoteMode") and "UsePosted"
// (company setting "Bill Use Posted").
void MENUSETSTARTMARKS();

// Defines one item whose action is the action key; records it when it has a
// letter. Returns the item's name (`name`, or one made from the key).
std::string FLEXMENUITEM(kit::Menu& menu, const std::string& caption, const std::string& action,
                         const std::string& name = "", const std::string& letter = "");
// A check item named by the setting key that toggles that company setting.
std::string CHECKMENUITEM(kit::Menu& menu, const std::string& caption, const std::string& key,
                          const std::string& letter);
// The action of a setting-bound check item: inverts the logical setting and
// marks the item as stored (a failed save leaves the mark as it was).
void HITCHECKMENU(const std::string& key);

// The toggles of the main module.
// "TaskMenu" (letter "L"): asks before switching on; writes INI "RunTasks",
// effective at the next start.
void MAINTASKSTOGGLE();
// Inverts remote user mode at once and writes INI "RemoteMode".
void MAINREMOTEMODE();
// "UsePosted" (letter "X"): company setting "Bill Use Posted".
void MAINUSEPOSTED();
// "FDAMenu" (letter "X"): INI "AutoDailyFunding".
void MAINFUNDDAILYMENU();

// ---- The action registry ----------------------------------------------------------

// Wires an action key to its operation (replacing any earlier one; an empty
// function removes it). False when no item of the menu tree uses the key.
bool MENUREGISTER(const std::string& action, std::function<void()> operation);
// Whether the key has an operation (registered or one of the shell's own).
bool MENUISREGISTERED(const std::string& action);
// Every action key of the tree, whatever the workstation builds.
std::vector<std::string> MENUACTIONKEYS();
// Runs a built item as a click does: letter check (refused with the
// permission message), developer check, then the operation or the "not
// available" message. False when refused, missing or not available.
bool MENURUN(const std::string& item);
// The logged-in user is one of the developers named in INI [Program]
// "DeveloperUsers" (user IDs separated by commas, compared without case).
bool MENUDEVELOPERUSER();
// The message of an item without an operation.
std::string MENUNOTAVAILABLETEXT(const std::string& caption);

// One built item, for the test driver and for tests.
struct MenuItemInfo {
  std::string name;        // item name in the window's menu
  std::string popup;       // "Reports > Sales Volume"
  std::string caption;     // as shown
  std::string letter;      // "" when none
  std::string action;      // action key
  bool check = false;      // shows a check mark
  std::string setting;     // company setting of a setting-bound check item
  bool developer = false;  // also needs the user in "DeveloperUsers"
};
// The items of the built menu in menu order (separators and popups left out).
std::vector<MenuItemInfo> MENUITEMS();
// The popups of the built menu, as "Reports" or "Reports > Sales Volume".
std::vector<std::string> MENUPOPUPS();
