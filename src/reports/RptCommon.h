#pragma once
// What the revenue, volume and merchant reports share: the start of a
// hand-laid printed report, fixed-width number and text forms, and the
// bounds of a report period as statement values.
#include <memory>
#include <string>

#include "common/Decimal.h"
#include "common/Printer.h"
#include "common/Value.h"

// The workstation's report printer: INI [Program] "Report Printer",
// "DEFAULT" when unset.
std::string RPTPRINTERNAME();

// A new printer on the report printer with preview on, millimetres, Letter,
// the orientation given, first tray, draft, monochrome and the named fonts
// of the hand-laid reports ("SmallFont" is Arial of `smallPoints`), with the
// document and its first page started. nullptr when the printer reports an
// error; the caller says so or not, as its report does.
std::unique_ptr<Printer> RPTPRINTERSTART(const std::string& docName,
                                         PageOrientation orientation = PageOrientation::Portrait,
                                         double smallPoints = 7);

// Ends the page and starts the next one with its running head: `head`
// left-aligned at (row, headCol) and "Page " + the new page number
// right-aligned at (row, pageCol), both in `font`. The new page number.
int RPTNEXTPAGE(Printer& p, int page, double row, double headCol, const std::string& head,
                double pageCol, const std::string& font = "RegFont");

// Text cut or padded with blanks to `width` characters (UTF-8 aware).
std::string RPTPADR(const std::string& text, size_t width);
// A number right-aligned in `width` positions with `decimals` places
// (rounded half away from zero); asterisks when it does not fit.
std::string RPTSTR(const Decimal& n, int width, int decimals = 0);

// "YYYY-MM-DD hh:mm:ss" of a period bound: a YYYYMMDD text (midnight), a
// YYYYMMDDhhmmss text or a date; "" for anything else.
std::string RPTSQLBOUND(const Value& bound);

// The number of a statement value (numbers, and texts read as numbers).
Decimal RPTNUM(const Value& v);
// The trimmed text of a statement value.
std::string RPTTEXT(const Value& v);
// Merchant IDs compare without case and trailing blanks, as the server does.
std::string RPTKEY(std::string_view id);
