#pragma once
// The menu items that change this workstation's configuration: the printers
// of reports and statements, and the database server alias.
#include <functional>
#include <string>
#include <vector>

// Menu "Report Printer ..": a drop-down of the installed printers; the choice
// goes to INI [Program] "Report Printer". True when a printer was chosen.
bool SETTRPTPRN();
// Menu "Statement Printer ..": the same for INI [Program] "Statement Printer".
bool SETTSTATEPRN();

// The installed printers: the Qt back end's list unless a source was set
// (tests, or another back end). nullptr puts the Qt list back.
void SETTSETPRINTERSOURCE(std::function<std::vector<std::string>()> source);
std::vector<std::string> SETTPRINTERS();

// The server aliases offered by the server switch, in their configured
// order; developer aliases only in developer mode (OPMODE "DEBUG").
std::vector<std::string> SETTSERVERCHOICES();
// Menu "Switch Database Server" and the start-up fallback: the chosen alias
// becomes CSERVER and INI [Login] "Server", and the connection is closed;
// when a user is logged in the program restarts (MAINLOGOUT) so that the new
// server is used from the login on. Cancelling changes nothing. True when an
// alias was chosen (and the program did not restart).
bool SETTSWITCHSERVER();
