/*
 * Builds and prints the inventory status report from one streamed read of the device table.
 * INVSTATUSFIGURES counts each device under its type and status column. In the same pass it
 * gathers the in-stock serials of the listed stock areas, then sorts types and serials without
 * regard to case. INVSTATUSDRAW lays those figures out, with the counts table first and then the
 * listing area by area, starting a new page when a row passes the page end. INVSTATUSREP collects
 * the figures first and only then opens the report printer, so nothing is printed if no printer is
 * started.
 */
#include "terminals/InventoryReport.h"

#include <algorithm>
#include <string_view>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "terminals/Inventory.h"
#include "terminals/ReportPrinter.h"

namespace {

// Vertical positions: the heading row of the table, the last row before a page break, and the
// first row of a continued page.
constexpr double kHeadRow = 30, kPageEnd = 260, kContinueRow = 15;
constexpr double kColumns[kInvCounters] = {40, 60, 80, 100, 120, 140, 160, 180, 200};

// Serials are counted in characters, as the column holds them, not in bytes.
size_t Chars(const std::string& s) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting bytes outside that form counts
  // code points; "é" is two bytes but counts as 1.
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Rows that are arrays give their cell at the 1-based column, and a row too short for it is
// skipped; other rows add their own value. For [[1,"2"],[3,4],5] and column 2 the result is 4+5=9,
// because "2" is text.
Decimal TOTFROMARR(const Array& list, int column) {
  Decimal sum;
  for (const Value& row : list) {
    const Value* cell = &row;
    if (row.IsArray()) {
      const Array& a = row.Arr();
      if (column < 1 || column > static_cast<int>(a.size())) continue;
      cell = &a[column - 1];
    }
    // Only number values add up: a text is skipped even when it reads as one.
    if (cell->IsNumber()) sum = sum + cell->Number();
  }
  return sum;
}

const std::array<std::string, kInvCounters>& INVSTATUSHEADINGS() {
  static const std::array<std::string, kInvCounters> h = {
      "Stock", "Rental", "Sold", "Swap", "RMA", "De-Act", "Destroy", "Other", "Total"};
  return h;
}

// Returns the index into the seven codes, which matches the first seven headings; anything else
// maps to Other.
int INVCOUNTEROF(const std::string& status) {
  static const char* const codes[] = {INV_STOK, INV_DEPR, INV_DEPS, INV_SWAP,
                                      INV_RDEP, INV_DACT, INV_DEST};
  for (int i = 0; i < 7; ++i)
    if (status == codes[i]) return i;
  return kInvOther;
}

size_t InvStockArea::Count() const {
  size_t n = 0;
  for (const auto& t : types) n += t.serials.size();
  return n;
}

namespace {

// ASCII only; bytes of multi-byte characters pass through unchanged.
char Up(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
// Order and equality without case, as the server's collation sees these columns.
bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Up(x) < Up(y); });
}
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Up(x) == Up(y); });
}
// Only spaces and tabs are stripped, not other whitespace.
std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

InvStatusFigures INVSTATUSFIGURES(const std::vector<std::string>& stockRooms) {
  InvStatusFigures f;
  for (const auto& room : stockRooms) {
    // Rooms are trimmed and merged without case, so "Main" and " main " give one area, kept with
    // the first spelling and in first-seen order.
    std::string name = ALLTRIM(room);
    bool listed = std::any_of(f.areas.begin(), f.areas.end(),
                              [&](const InvStockArea& a) { return SameNoCase(a.area, name); });
    if (!listed) f.areas.push_back({name, {}});
  }
  // One streamed read of every device serves both parts: the counts need
  // every row anyway, and the listing is the in-stock part of the same rows.
  // A company has a handful of device types and stock areas, so both are
  // found by a short search with no text made per row.
  struct InStock {
    size_t area;
    size_t type;
    std::string serial;
  };
  std::vector<InStock> stock;
  // Index of the type the previous row matched, so a run of rows of one type skips the search.
  size_t last = 0;
  OSERVER->Scan(
      "SELECT Type, Status, Location, Serial FROM Device", nullptr,
      [&](const TMySQLRowView& row) {
        std::string_view type = Trim(row.Text(0));
        if (last >= f.lines.size() || !SameNoCase(f.lines[last].type, type)) {
          last = 0;
          while (last < f.lines.size() && !SameNoCase(f.lines[last].type, type)) ++last;
          // The search ends at the old size, so after the push `last` is the new line's index.
          if (last == f.lines.size()) f.lines.push_back({std::string(type), {}});
        }
        std::string_view st = Trim(row.Text(1));
        char code[5] = {0, 0, 0, 0, 0};
        for (size_t i = 0; i < st.size() && i < 4; ++i) code[i] = Up(st[i]);
        // Only a trimmed status of exactly four characters is looked up, uppercased; "stk" or
        // "STOCK" counts as Other.
        const int counter = st.size() == 4 ? INVCOUNTEROF(code) : kInvOther;
        ++f.lines[last].count[counter];
        ++f.lines[last].count[kInvTotal];
        // Column 0 is Stock; every other status is counted in the table only. An in-stock device
        // whose location matches no listed area is dropped here.
        if (counter != 0) return;  // the listing is of devices in stock
        std::string_view where = Trim(row.Text(2));
        for (size_t a = 0; a < f.areas.size(); ++a) {
          if (!SameNoCase(f.areas[a].area, where)) continue;
          stock.push_back({a, last, std::string(Trim(row.Text(3)))});
          break;
        }
      },
      true);
  // Types in order; the listing's rows point at them by position first.
  std::vector<size_t> order(f.lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return LessNoCase(f.lines[a].type, f.lines[b].type); });
  // rank[i] is the sorted position of the type first seen i-th, letting the stock rows keep
  // pointing at unsorted positions.
  std::vector<size_t> rank(order.size());
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  // Areas keep the caller's order; within one, types go alphabetically and then serials, both
  // ignoring case.
  std::sort(stock.begin(), stock.end(), [&](const InStock& a, const InStock& b) {
    if (a.area != b.area) return a.area < b.area;
    if (a.type != b.type) return rank[a.type] < rank[b.type];
    return LessNoCase(a.serial, b.serial);
  });
  for (InStock& s : stock) {
    InvStockArea& area = f.areas[s.area];
    const std::string& type = f.lines[s.type].type;
    // Because of that sort, rows of one type are adjacent, so one entry per type and area is
    // enough.
    if (area.types.empty() || area.types.back().type != type) area.types.push_back({type, {}});
    area.types.back().serials.push_back(std::move(s.serial));
  }
  // This reorder must come after the grouping above, since s.type indexes the lines in their
  // unsorted order.
  std::vector<InvStatusLine> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(std::move(f.lines[i]));
  f.lines = std::move(sorted);
  return f;
}

int INVSERIALSPERROW(size_t longest) {
  if (longest <= 14) return 6;
  if (longest <= 18) return 5;
  return 4;
}

void INVSTATUSDRAW(Printer& p, const InvStatusFigures& f, const Date& today,
                   const std::string& logo) {
  // Picture bounds and text rows share units; the page head uses 10 to 20, so the table starts at
  // kHeadRow.
  p.Picture(10, 10, 15, 50, logo);
  p.Text(15, 130, "INVENTORY STATUS REPORT", "TitleFont", PrintAlign::Center);
  p.Text(20, 130,
         MONTHNAME(today) + " " + std::to_string(today.Day()) + ", " + std::to_string(today.Year()),
         "ItalFont", PrintAlign::Center);
  const auto& heads = INVSTATUSHEADINGS();
  for (int c = 0; c < kInvCounters; ++c)
    p.Text(kHeadRow, kColumns[c], heads[c], "RegFont", PrintAlign::Right);

  double row = kHeadRow;
  std::array<long long, kInvCounters> totals{};
  bool first = true;
  for (const auto& line : f.lines) {
    // The first type line sits 7 below the headings, and each later one sits 4 below.
    row += first ? 7 : 4;
    first = false;
    p.Text(row, 10, line.type, "RegFont");
    for (int c = 0; c < kInvCounters; ++c) {
      totals[c] += line.count[c];
      // Zero counts are left blank on type lines, but the totals row prints every column, zeros
      // included.
      if (line.count[c] != 0)
        p.Text(row, kColumns[c], std::to_string(line.count[c]), "MonoFont", PrintAlign::Right);
    }
  }
  row += 6;
  p.Text(row, 10, "TOTALS", "RegFont");
  for (int c = 0; c < kInvCounters; ++c)
    p.Text(row, kColumns[c], std::to_string(totals[c]), "MonoFont", PrintAlign::Right);

  OPERATOR().Status("Listing In-Stock devices ...");
  // Advances by step, and past kPageEnd starts a new page at kContinueRow; the listing below goes
  // through it.
  auto lineAt = [&](double step) {
    row += step;
    if (row > kPageEnd) {
      p.EndPage();
      p.StartPage();
      row = kContinueRow;
    }
  };
  first = true;
  for (const auto& area : f.areas) {
    lineAt(first ? 12 : 6);
    first = false;
    const size_t count = area.Count();
    p.Text(row, 10,
           "Location: " + area.area + " - " +
               (count == 0 ? std::string("nothing at this location")
                           : std::to_string(count) + " devices"),
           "RegFont");
    for (const auto& t : area.types) {
      lineAt(4);
      p.Text(row, 15, t.type + " Qty: " + std::to_string(t.serials.size()), "MonoFont");
      size_t longest = 0;
      for (const auto& s : t.serials) longest = std::max(longest, Chars(s));
      // Serials are spread across 180 units: 6 per row are 30 apart, at x = 20, 50, …, 170; 4 per
      // row are 45 apart.
      const int n = INVSERIALSPERROW(longest);
      for (size_t i = 0; i < t.serials.size(); ++i) {
        if (i % n == 0) lineAt(4);
        p.Text(row, 20 + double(i % n) * 180.0 / n, t.serials[i], "MonoFont");
      }
    }
  }
}

void INVSTATUSREP() {
  OPERATOR().Status("Collecting Device Status...");
  InvStatusFigures figures = INVSTATUSFIGURES(INVSTOCKROOMS());
  // An empty or blank INI value falls back to "DEFAULT", as does a missing one.
  const std::string name =
      ALLTRIM(SETTLOADINI("Program", "Report Printer", Value("DEFAULT")).Text());
  std::unique_ptr<Printer> p =
      TERMREPORTSTART(name.empty() ? "DEFAULT" : name, "Inventory Status Report");
  // No printer object means nothing to draw on, so the status line is cleared and nothing is
  // printed.
  if (!p) {
    OPERATOR().Status("");
    return;
  }
  INVSTATUSDRAW(*p, figures, PROGRAMCLOCK().Now().date, PROGRAMPATH("PrintLogo.bmp"));
  p->EndPage();
  p->EndDoc();
  OPERATOR().Status("");
}
