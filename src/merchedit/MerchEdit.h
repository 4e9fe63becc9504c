#pragma once
// The "Merchant Maintenance" window ("MerchEdit"): the merchant list with
// its search, status filter, filters and sort on the left, the merchant's
// eleven pages on the right. Not modal and one at a time: opening it again
// brings it forward. The shown merchant is saved by its rules
// (merchants/MerchEdSave.h) whenever the operator leaves it; a refused save
// keeps it shown, so unsaved edits are never dropped silently.
#include <string>

inline constexpr const char* MERCHEDITWINDOW = "MerchEdit";

// Opens the window or brings it forward; with the ID of an existing
// merchant, shows that merchant (after saving the one shown, which must not
// be refused). Ends with the cache flush.
void MERCHEDIT(const std::string& merchId = "");
// "Exit": saves; closes the window unless the save was refused. True when
// the window closed.
bool MERCHEDEXIT();
// The merchant shown, "" when none or the window is closed.
std::string MERCHEDSHOWN();
// Refreshes the MID/TID page when the window shows this merchant (the
// boarding service calls it after writing terminal IDs).
void MERCHEDTIDRELOAD(const std::string& merchId);
// Registers "MERCHEDIT" with the menu and the window with the modules that
// open merchants (task list, task manager) and refresh its MID/TID page.
void MERCHEDINSTALL();
