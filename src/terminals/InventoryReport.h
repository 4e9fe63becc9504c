#pragma once
// The inventory status report: devices counted per type in nine columns, then
// the serial numbers in stock, stock area by stock area. The figures come from
// one streamed read of the device table (the counts need every row, the
// listing is the in-stock part of the same rows); the layout is a function of
// those figures alone, so tests check it through the recording printer
// without a database.
#include <array>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Printer.h"
#include "common/Value.h"

// Sum of the numeric values of a column (from 1) of the rows; rows that are
// plain values count themselves; values that are not numbers are skipped.
Decimal TOTFROMARR(const Array& list, int column = 1);

// Counter columns, in print order: Stock, Rental, Sold, Swap, RMA, De-Act,
// Destroy, Other, Total.
inline constexpr int kInvCounters = 9;
inline constexpr int kInvOther = 7, kInvTotal = 8;
const std::array<std::string, kInvCounters>& INVSTATUSHEADINGS();

struct InvStatusLine {
  std::string type;
  std::array<long long, kInvCounters> count{};
};
// The column (from 0) a status counts under (Other for EXPT and unknown codes).
int INVCOUNTEROF(const std::string& status);

struct InvStockType {
  std::string type;
  std::vector<std::string> serials;  // in serial order
};
struct InvStockArea {
  std::string area;
  std::vector<InvStockType> types;  // in type order
  size_t Count() const;
};

struct InvStatusFigures {
  std::vector<InvStatusLine> lines;  // by type
  std::vector<InvStockArea> areas;   // the areas of "Stock Rooms", in its order
};
// Reads the figures; `stockRooms` are the areas listed (a device in stock in
// an area that is not listed is counted in the table only).
InvStatusFigures INVSTATUSFIGURES(const std::vector<std::string>& stockRooms);

// Serials per printed row for the longest serial: 6 up to 14 characters, 5
// for 15 to 18, else 4.
int INVSERIALSPERROW(size_t longest);

// Draws the report on a started document (fonts and page set by the caller);
// `logo` is the picture file of the page head.
void INVSTATUSDRAW(Printer& p, const InvStatusFigures& figures, const Date& today,
                   const std::string& logo);

// The menu item: collects and prints on the INI "Report Printer", with preview.
void INVSTATUSREP();
