/*
 * Draws tabular reports through one ReportState that lives for the whole program. PRINTSTARTREPORT
 * gets and configures a Printer and draws the report head. PRINTADDCOLDEF then appends columns and
 * re-centres them, PRINTHEADERS and PRINTDATAROW draw on the current row, and PRINTENDREPORT
 * closes the document and releases the printer. Every row move goes through Advance, which runs
 * PageCheck, so a page break with the running title and page number happens as soon as the row
 * reaches the bottom. All text goes through DrawText, which draws nothing while no printer is
 * held; PRINTPAGESETUP stands apart and sets up a caller's own printer.
 */
#include "common/PrintFunc.h"

#include <algorithm>
#include <utility>

#include "common/Globals.h"
#include "common/MiscProc.h"

namespace {

// Millimetres after every column. It is counted into each column's place and into the width being
// centred, and half of it is the room a header may spill into beside its column.
constexpr double kColumnGap = 3;
constexpr double kPaperSpan = 213;  // the width the columns are centred in
constexpr double kFirstRow = 30;
// A row at or beyond this triggers a page break in PageCheck; the new page resumes at kNewPageRow,
// below the running title and page number drawn at row 10.
constexpr double kPageEndRow = 260;
constexpr double kNewPageRow = 20;

// The only report state: S() returns one function-local static, built on first use and shared by
// every report the program prints.
struct ReportState {
  std::unique_ptr<Printer> printer;
  double row = kFirstRow;
  // Millimetres that each data row and empty row advance; PRINTSTARTREPORT resets it to 4.
  double rowHeight = 4;
  int pageNo = 1;
  std::string runningTitle;
  std::vector<PrintColumnRef> columns;
  // Where the next added column starts, relative to the left margin: the sum of the earlier widths
  // plus one gap each.
  double nextCol = 0;
  // Recomputed by every PRINTADDCOLDEF so that the columns as a whole are centred in kPaperSpan.
  double leftMargin = 10;
  std::string defFont = "RegFont";
  std::function<std::string()> printerSource;
  bool running = false;  // started and not yet ended
};

ReportState& S() {
  static ReportState state;
  return state;
}

void DrawText(double row, double col, const std::string& text, const std::string& font,
              PrintAlign align) {
  // With no printer, after a failed start or after PRINTENDREPORT, the text is dropped without any
  // error.
  if (Printer* p = S().printer.get()) p->Text(row, col, text, font, align);
}

// A new page once the row has reached the bottom of the printed area.
void PageCheck() {
  ReportState& s = S();
  if (s.row < kPageEndRow) return;
  // The mark goes on the old page before it ends; the running title and page number follow on the
  // new one. Example: row 258 plus 4 gives 262, which is at least 260, so page 2 starts and the
  // next row is 20.
  DrawText(270, 210, "Continued..", "ItalFont", PrintAlign::Right);
  if (s.printer) {
    s.printer->EndPage();
    s.printer->StartPage();
  }
  ++s.pageNo;
  DrawText(10, 10, s.runningTitle, "RegFont", PrintAlign::Left);
  DrawText(10, 210, "Page " + std::to_string(s.pageNo), "ItalFont", PrintAlign::Right);
  s.row = kNewPageRow;
}

double Advance(double mm) {
  // Every row move passes through here, so no break is missed; the row returned is the one after
  // any break, 20 rather than 262.
  S().row += mm;
  PageCheck();
  return S().row;
}

// "###,###,###" with ".99.." for decimals: rounded, grouped by thousands and
// padded in front to the picture's width. A number too wide for the picture
// prints in full rather than as asterisks, so no amount is hidden.
std::string NumberPicture(const Decimal& n, int decimals) {
  // Rounds once and works on the absolute value so that the grouping sees only digits; the sign is
  // restored from the rounded value. Example: 1234567.891 with 2 decimals gives fixed
  // "1234567.89", whole "1234567", grouped "1,234,567", text "1,234,567.89" of 12 chars, padded to
  // 14.
  std::string fixed = n.Round(decimals).Abs().ToFixed(decimals);
  std::string whole = decimals > 0 ? fixed.substr(0, fixed.size() - decimals - 1) : fixed;
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before every digit whose count of remaining digits is a multiple of three; for
    // 7 digits, that is before the 2nd and the 5th.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  std::string text = (n.Round(decimals).IsNegative() ? "-" : "") + grouped;
  if (decimals > 0) text += fixed.substr(fixed.size() - decimals - 1);
  // Eleven places for the whole part, plus the point and the decimals when there are any.
  size_t width = 11 + (decimals > 0 ? size_t(decimals) + 1 : 0);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string SqlNow() {
  std::string dt = DTNOW();  // YYYYMMDDhhmmss
  // Cuts the 14 digits into "YYYY-MM-DD hh:mm:ss" by fixed offsets.
  return dt.substr(0, 4) + "-" + dt.substr(4, 2) + "-" + dt.substr(6, 2) + " " + dt.substr(8, 2) +
         ":" + dt.substr(10, 2) + ":" + dt.substr(12, 2);
}

}  // namespace

// ---- PrintColumn ----

bool PrintColumn::IsPlaceholder() const {
  // The upper-casing makes "dummy" match too. A placeholder still takes its width and a gap in the
  // layout, because PRINTADDCOLDEF counts it like any other column.
  return Width == 0 || UpperAscii(Header) == "DUMMY";
}

std::optional<std::string> PrintColumn::CellText(const Value& value) const {
  switch (value.kind()) {
    case Value::Kind::Text:
      return value.Text();
    case Value::Kind::Number: {
      ::Decimal n = value.Number();
      // With NoZero, a zero draws nothing at all, so the cell stays empty. A negative Decimal
      // counts as zero places.
      if (n.IsZero() && NoZero) return std::nullopt;
      int decimals = Decimal < 0 ? 0 : Decimal;
      return Commas ? NumberPicture(n, decimals) : STRT(n, 12, decimals);
    }
    case Value::Kind::Date:
      return value.DateValue().Display();
    case Value::Kind::Nil:
      return std::string();
    default:
      // Kinds without a case print as a visible marker with the value's letter, so bad data shows
      // on the report instead of vanishing.
      return "BadData[" + std::string(1, value.Letter()) + "]";
  }
}

std::string PrintColumn::CellFont(const Value& value, bool bold) const {
  // A bold row overrides the column's font. Otherwise the column font wins, then the number font
  // for numbers, then the font set by PRINTSETDEFFONT.
  if (bold) return value.IsNumber() ? "NumberBold" : "BoldFont";
  if (!Font.empty()) return Font;
  return value.IsNumber() ? "NumberFont" : S().defFont;
}

double PrintColumn::Anchor() const {
  // Example with margin 86, LeftCol 18 and width 20: the anchor is 104 for left, 114 for centre
  // and 124 for right. The same justification is passed to the printer, so the text lines up on
  // that point.
  switch (PRINTALIGNFROMTEXT(Justify)) {
    case PrintAlign::Right:
      return S().leftMargin + LeftCol + Width;
    case PrintAlign::Center:
      return S().leftMargin + LeftCol + Width / 2;
    case PrintAlign::Left:
      break;
  }
  return S().leftMargin + LeftCol;
}

void PrintColumn::PrintIt(const Value& value, bool bold) const {
  if (IsPlaceholder()) return;
  std::optional<std::string> text = CellText(value);
  if (!text) return;
  DrawText(S().row, Anchor(), *text, CellFont(value, bold), PRINTALIGNFROMTEXT(Justify));
}

void PrintColumn::PrintHeader() const {
  if (IsPlaceholder()) return;
  DrawText(S().row, Anchor(), Header, "BoldFont", PRINTALIGNFROMTEXT(Justify));
}

// ---- Report functions ----

void PRINTSETPRINTERSOURCE(std::function<std::string()> source) {
  S().printerSource = std::move(source);
}

void PRINTSETPRINTER(std::unique_ptr<Printer> printer) {
  // Clearing running makes the next PRINTSTARTREPORT keep this printer instead of dropping it as a
  // leftover of an unfinished report.
  S().printer = std::move(printer);
  S().running = false;
}

Printer* PRINTCURRENTPRINTER() {
  return S().printer.get();
}

int PRINTSTARTREPORT(const std::string& title, const std::optional<std::string>& subtitle) {
  ReportState& s = S();
  // Columns, row height and default font are reset at every start, so a report inherits none of
  // them from the one before.
  s.columns.clear();
  s.nextCol = 0;
  s.rowHeight = 4;
  s.defFont = "RegFont";
  // A report left without PRINTENDREPORT keeps its printer busy; drop it
  // so that this report gets a fresh one.
  if (s.running) s.printer.reset();
  s.running = false;
  // NEWPRINTER gives nullptr when no factory is set, and the check below then makes the start
  // return -1.
  if (!s.printer) s.printer = NEWPRINTER();
  Printer* p = s.printer.get();
  std::string name = s.printerSource ? s.printerSource() : "DEFAULT";
  if (!p || !p->SelectPrinter(name.empty() ? "DEFAULT" : name)) {
    s.printer.reset();
    return -1;
  }
  // Set-up and fonts come before StartDoc. The font names defined below are the ones CellFont,
  // PageCheck and the headers draw with.
  p->SetPreview(true);
  p->SetUnits(PrintUnits::Millimetres);
  p->SetPaper(PaperSize::Letter);
  p->SetOrientation(PageOrientation::Portrait);
  p->SetPaperSource(PaperSource::First);
  p->SetQuality(PrintQuality::Draft);
  p->SetMonochrome(true);

  struct FontDef {
    const char* name;
    const char* face;
    double points;
    FontStyle style;
  };
  static const FontDef kFonts[] = {
      {"TitleFont", "Arial", 14, FontStyle::Bold},
      {"RegFont", "Arial", 9, FontStyle::Regular},
      {"SmallFont", "Arial", 7, FontStyle::Regular},
      {"BoldFont", "Arial", 10, FontStyle::Bold},
      {"ItalFont", "Arial", 9, FontStyle::Italic},
      {"NumberFont", "QuickType Mono", 8, FontStyle::Regular},
      {"NumberBold", "QuickType Mono", 8, FontStyle::Bold},
      {"MonoFont", "QuickType Mono", 9, FontStyle::Regular},
      {"MonoBold", "QuickType Mono", 9, FontStyle::Bold},
      {"MonoSmall", "QuickType Mono", 7, FontStyle::Regular},
      {"MonoSmBold", "QuickType Mono", 7, FontStyle::Bold},
  };
  for (const auto& f : kFonts) p->DefineFont(f.name, f.face, f.points, f.style);

  // On failure the printer is released, so any later drawing falls silent in DrawText.
  if (!p->StartDoc(title) || !p->StartPage()) {
    s.printer.reset();
    return -1;
  }
  s.pageNo = 1;
  // A missing logo is left out.
  p->Picture(10, 10, 15, 50, PROGRAMPATH("PrintLogo.bmp"));
  p->Text(15, 105, title, "TitleFont", PrintAlign::Center);
  // PageCheck prints this at the top of every page after the first.
  s.runningTitle = title + " - continued";
  p->Text(20, 105, subtitle ? *subtitle : "Printed: " + SqlNow(), "SmallFont", PrintAlign::Center);
  s.row = kFirstRow;
  s.running = true;
  // The first data row, 30, lies below the title at 15 and the subtitle at 20.
  return int(kFirstRow);
}

PrintColumnRef PRINTADDCOLDEF(const std::string& header, double width, const std::string& justify,
                              const std::string& font, int decimals, bool noZero, bool commas) {
  ReportState& s = S();
  auto col = std::make_shared<PrintColumn>();
  col->Header = header;
  col->Width = width;
  col->LeftCol = s.nextCol;
  col->Justify = justify;
  col->Font = font;
  col->Decimal = decimals;
  col->NoZero = noZero;
  col->Commas = commas;
  s.columns.push_back(col);
  // Example: columns 15 and 20 wide give used = 18 + 23 = 41 and a margin of (213 - 41) / 2 = 86.
  // Each new column moves the margin, so all columns must be defined before the headers and rows
  // are drawn.
  s.nextCol += width + kColumnGap;
  double used = 0;
  for (const auto& c : s.columns) used += c->Width + kColumnGap;
  s.leftMargin = (kPaperSpan - used) / 2;
  return col;
}

namespace {

// A header wider than its column and half the gap beside it would meet its
// neighbour's: it goes on two lines, split at the blank that keeps the wider
// line narrowest. {"", header} when it fits (or has no blank to split at).
std::pair<std::string, std::string> HeaderLines(const PrintColumn& c) {
  const Printer* p = S().printer.get();
  // Without a printer there is nothing to measure with, so the header stays on one line.
  if (!p || c.IsPlaceholder()) return {"", c.Header};
  auto width = [p](const std::string& t) { return p->TextWidth(t, "BoldFont"); };
  double best = width(c.Header);
  // The header fits when it is no wider than its column plus half a gap.
  if (best <= c.Width + kColumnGap / 2) return {"", c.Header};
  std::pair<std::string, std::string> lines{"", c.Header};
  // Every blank is tried; a split that leaves one half empty is skipped. A split is kept only when
  // it is strictly narrower than the best so far, so a tie keeps the earlier blank. Example with
  // the built-in estimate: "Merchant Name" is about 25.2 mm, too wide for a 15 mm column, and
  // "Merchant" over "Name" is about 15.5 mm at its wider line.
  for (size_t at = c.Header.find(' '); at != std::string::npos; at = c.Header.find(' ', at + 1)) {
    std::string upper = ALLTRIM(c.Header.substr(0, at)), lower = ALLTRIM(c.Header.substr(at + 1));
    if (upper.empty() || lower.empty()) continue;
    const double w = std::max(width(upper), width(lower));
    if (w < best) {
      best = w;
      lines = {std::move(upper), std::move(lower)};
    }
  }
  return lines;
}

}  // namespace

void PRINTHEADERS() {
  ReportState& s = S();
  std::vector<std::pair<std::string, std::string>> lines;
  bool twoLines = false;
  for (const auto& c : s.columns) {
    lines.push_back(HeaderLines(*c));
    // A single split header is enough to put every column's header on two lines.
    twoLines = twoLines || !lines.back().first.empty();
  }
  // With a split header every header's last line stands on the lower line,
  // right over the cells.
  const double lower = twoLines ? s.row + s.rowHeight : s.row;
  for (size_t i = 0; i < s.columns.size(); ++i) {
    const PrintColumn& c = *s.columns[i];
    if (c.IsPlaceholder()) continue;
    const PrintAlign align = PRINTALIGNFROMTEXT(c.Justify);
    if (!lines[i].first.empty()) DrawText(s.row, c.Anchor(), lines[i].first, "BoldFont", align);
    DrawText(lower, c.Anchor(), lines[i].second, "BoldFont", align);
  }
  // With the default row height, one header line advances 4 + 2 = 6 mm and two lines advance 4 + 4
  // + 2 = 10 mm, so the first data row clears the headers.
  Advance(lower - s.row + s.rowHeight + 2);
}

double PRINTDATAROW(const Array& values, bool bold) {
  const auto& cols = S().columns;
  // Drawing stops at the shorter of the values and the columns; columns beyond the values stay
  // empty.
  for (size_t i = 0; i < values.size() && i < cols.size(); ++i) cols[i]->PrintIt(values[i], bold);
  return Advance(S().rowHeight);
}

double PRINTEMPTYROW() {
  return Advance(S().rowHeight);
}

double PRINTOFFSETROWPOS(double mm) {
  return Advance(mm);
}

void PRINTSTRING(const std::string& text, double offset, const std::string& font) {
  // The row does not move. The offset counts from the left margin, so the text lines up with the
  // columns.
  DrawText(S().row, S().leftMargin + offset, text, font, PrintAlign::Left);
}

void PRINTSETDEFFONT(const std::string& font) {
  S().defFont = font;
}

bool PRINTENDREPORT() {
  ReportState& s = S();
  // Taking the printer out first releases it on return, whatever EndDoc says. Clearing running
  // keeps the next start from resetting a printer that no longer exists.
  std::unique_ptr<Printer> p = std::move(s.printer);
  s.running = false;
  // False when no report is running.
  if (!p) return false;
  p->EndPage();
  return p->EndDoc();
}

double PRINTROW() {
  return S().row;
}
double PRINTLEFTMARGIN() {
  return S().leftMargin;
}
int PRINTPAGENO() {
  return S().pageNo;
}
const std::vector<PrintColumnRef>& PRINTCOLUMNS() {
  return S().columns;
}

void PRINTPAGESETUP(Printer& p, const ReportPageStyle& style) {
  // Unlike PRINTSTARTREPORT, this leaves preview, document and pages to the caller and defines no
  // number fonts.
  p.SetUnits(PrintUnits::Millimetres);
  p.SetPaper(PaperSize::Letter);
  p.SetOrientation(PageOrientation::Portrait);
  p.SetPaperSource(style.source);
  p.SetQuality(PrintQuality::Draft);
  p.SetMonochrome(true);
  p.DefineFont("TitleFont", "Arial", 14, FontStyle::Bold);
  p.DefineFont("RegFont", "Arial", 9);
  p.DefineFont("SmallFont", style.smallFace, style.smallPoints);
  p.DefineFont("BoldFont", "Arial", 10, FontStyle::Bold);
  p.DefineFont("ItalFont", "Arial", 9, FontStyle::Italic);
  p.DefineFont("MonoFont", style.monoFace, 9);
  if (style.monoSmall) {
    p.DefineFont("MonoSmall", "QuickType Mono", 7);
    p.DefineFont("MonoSmBold", "QuickType Mono", 7, FontStyle::Bold);
  }
}
