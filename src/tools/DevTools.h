#pragma once
// The developers' tools of the Utilities menu: the developer tests, the code
// utilities, the record class generator (MakeClass.h) and the script tool
// (RunSource.h). They run only in
// developer mode, for a user who holds the developer letter and is named in
// INI [Program] "DeveloperUsers", whatever way they are reached.
#include <string>
#include <vector>

#include "common/Value.h"

// The tool may run; otherwise the operator is told why (title of the box).
bool DEVTOOLALLOWED(const std::string& title);

// ---- Developer tests ("Utility Functions") --------------------------------------------

// The picker's items, in order.
const std::vector<std::string>& TESTSRUNITEMS();
// Menu "Developer Tests": the picker, then the chosen test, until cancelled.
void TESTSRUN();

// The machine's network interfaces: {name, address} per address.
Array DEVNETINTERFACES();

// ---- Code utilities ---------------------------------------------------------------------

// A form file of the old GUI kit's form designer turned into window
// definition text: DEFINE WINDOW / END WINDOW lines kept, each control's
// block ("DEFINE <kind> <name>" ... "END <kind>") on one line starting with
// "@ row, col", its other properties joined after its kind and name, the
// designer's default font lines (FONTNAME "Arial", FONTSIZE 9) dropped.
std::string CODEFMGCONVERT(const std::string& form);
// Menu "Code Utilities".
void CODEUTILITIES();

// Registers the developer tools with the main menu.
void DEVTOOLSINSTALL();
