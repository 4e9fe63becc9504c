#pragma once
// Tabular reports: a report head with logo, title and subtitle, column
// definitions, header and data rows, page breaks with a running head and page
// numbers. One report at a time; the state lives for the whole program.
// Positions are millimetres on Letter paper, rows from the top edge.
//
//   if (PRINTSTARTREPORT("Reserve Funds") < 0) return;  // printer error
//   PRINTADDCOLDEF("MerchID", 15);
//   PRINTADDCOLDEF("Amount", 20, "R", "", 2);
//   PRINTHEADERS();
//   PRINTDATAROW({Value("M1001"), Value(Decimal(1234))});
//   PRINTENDREPORT();
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Printer.h"
#include "common/Value.h"

class PrintColumn : public Object {
 public:
  std::string Header;
  double Width = 20;
  double LeftCol = 0;  // relative to the left margin
  std::string Justify = "L";
  std::string Font;  // "" for the defaults
  int Decimal = 0;
  bool NoZero = true;
  bool Commas = true;

  std::string ClassName() const override { return "PRINTCOLUMN"; }
  // "DUMMY" headers and zero widths hold a place and print nothing.
  bool IsPlaceholder() const;
  // The cell text of a value, or nullopt when nothing is printed at all.
  std::optional<std::string> CellText(const Value& value) const;
  // The font of a value's cell.
  std::string CellFont(const Value& value, bool bold) const;
  // Page column of the text anchor for this column's justification.
  double Anchor() const;
  // One cell / the header on the current row of the current report.
  void PrintIt(const Value& value, bool bold = false) const;
  void PrintHeader() const;
};
using PrintColumnRef = std::shared_ptr<PrintColumn>;

// The printer of tabular reports: where its name comes from. The program's
// wiring (PROGRAMWIRESOURCES) sets a source reading INI [Program] "Report
// Printer" (default "DEFAULT"); it is asked at every report start. Without a
// source the system's default printer is used.
void PRINTSETPRINTERSOURCE(std::function<std::string()> source);
// Makes `printer` the current report printer for the next PRINTSTARTREPORT;
// without one, that report takes a new printer from NEWPRINTER().
void PRINTSETPRINTER(std::unique_ptr<Printer> printer);
// The printer of the running report (nullptr between reports).
Printer* PRINTCURRENTPRINTER();

// The current row, or -1 when the printer reports an error (nothing is then
// printed and the printer is released). The subtitle defaults to "Printed: "
// and the date-time now as 'YYYY-MM-DD hh:mm:ss'.
int PRINTSTARTREPORT(const std::string& title,
                     const std::optional<std::string>& subtitle = std::nullopt);
PrintColumnRef PRINTADDCOLDEF(const std::string& header = "", double width = 20,
                              const std::string& justify = "L", const std::string& font = "",
                              int decimals = 0, bool noZero = true, bool commas = true);
// Every column's header in "BoldFont" on the current row; a header too wide
// for its column is split at a blank onto two lines, the others then stand on
// the lower one. The row advances past them by the row height + 2.
void PRINTHEADERS();
// Value i in column i; values beyond the columns are ignored. The new row.
double PRINTDATAROW(const Array& values, bool bold = false);
double PRINTEMPTYROW();
double PRINTOFFSETROWPOS(double mm);
void PRINTSTRING(const std::string& text, double offset = 0, const std::string& font = "RegFont");
void PRINTSETDEFFONT(const std::string& font);
// Ends the page and the document and releases the printer; false when the
// printer could not put the document out.
bool PRINTENDREPORT();

// The report state, for callers that place their own text on a report.
double PRINTROW();
double PRINTLEFTMARGIN();
int PRINTPAGENO();
const std::vector<PrintColumnRef>& PRINTCOLUMNS();

// The page set-up the printed reports share: millimetres, Letter portrait,
// draft, monochrome, and the named fonts "TitleFont", "RegFont", "SmallFont",
// "BoldFont", "ItalFont", "MonoFont" (with "MonoSmall" and "MonoSmBold" when
// asked). What differs between the reports is below; the defaults are those
// of the funding and terminal reports. The preview flag is the caller's.
struct ReportPageStyle {
  PaperSource source = PaperSource::First;
  std::string smallFace = "Arial Narrow";
  double smallPoints = 8;
  std::string monoFace = "Lucida Console";
  bool monoSmall = true;  // "MonoSmall" and "MonoSmBold" in QuickType Mono 7
};
void PRINTPAGESETUP(Printer& p, const ReportPageStyle& style = {});
