#pragma once
// The printed reports of the terminals menus share one page set-up: a
// letter-size portrait preview in draft monochrome, in millimetres, with the
// same named fonts.
#include <memory>
#include <string>

#include "common/Printer.h"

// A new printer on `printer` set up as above, with the document `title` and
// its first page started. When any step fails the operator is told ("Print
// system error") and the result is null.
std::unique_ptr<Printer> TERMREPORTSTART(const std::string& printer, const std::string& title);
