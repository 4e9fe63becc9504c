#pragma once
// Pieces of the statement sections that several billing plans lay out the
// same way: a table cell of markup the plan wrote itself, the four-column fee
// table (description, value, rate, fee) of the page, and the head of the
// printed fee table.
#include <string>
#include <string_view>

#include "common/Decimal.h"
#include "common/MiscProc.h"
#include "statements/HtmlPage.h"
#include "statements/PdfPage.h"

namespace billsection {

// A cell holding markup the plan wrote itself (bold labels, blanks).
inline void MarkupCell(THtml& page, std::string_view align, std::string_view markup, int span = 0) {
  page.NewTableCell(align, false, span).Raw(markup).EndTableCell();
}

// Opens the four-column fee table: its title row (markup) and the head row
// "Description", "Value", "Rate" and `lastHeading`.
inline void FeeTableHead(THtml& page, std::string_view titleMarkup,
                         const std::string& lastHeading) {
  page.DefineTable(4, 0, 100, "#000080", "#FFFFFF");
  page.NewTableRow("white");
  MarkupCell(page, "LEFT", titleMarkup, 5);
  page.EndTableRow();
  page.NewTableRow("lightsteelblue");
  page.Cell("LEFT", false, "Description");
  page.Cell("RIGHT", false, "Value");
  page.Cell("RIGHT", false, "Rate");
  page.Cell("RIGHT", false, lastHeading);
  page.EndTableRow();
}

// One line of the four-column fee table.
inline void FeeRow(THtml& page, const std::string& label, const std::string& value,
                   const std::string& rate, const Decimal& fee) {
  page.NewTableRow("white");
  page.Cell("LEFT", false, label);
  page.Cell("RIGHT", false, value);
  page.Cell("RIGHT", false, rate);
  page.Cell("RIGHT", false, STRC(fee));
  page.EndTableRow();
}

// A row of the page's fee table with the label and the amount at the right:
// the label's markup over the first `span` columns, then the amount's.
inline void RightPair(THtml& page, std::string_view labelMarkup, std::string_view valueMarkup,
                      int span) {
  page.NewTableRow("white");
  MarkupCell(page, "RIGHT", labelMarkup, span);
  MarkupCell(page, "RIGHT", valueMarkup);
  page.EndTableRow();
}

// Columns of a printed fee table (mm): the label's left edge, and the right
// edges of the value, the rate and the fee.
struct FeeColumns {
  double label, value, rate, fee;
};

// The head of a printed fee table at `row`: `first` over the labels, "Value",
// "Rate" and "Fee" over their columns. Returns the row below it.
inline double PdfFeeHead(PdfCls& pdf, double row, const FeeColumns& at,
                         const std::string& first = "Description") {
  auto head = pdf.Print_TableHeader(row, at.label, first);
  pdf.Print_TableHeader(head.row, at.value, "Value", 0, true);
  pdf.Print_TableHeader(head.row, at.rate, "Rate", 0, true);
  pdf.Print_TableHeader(head.row, at.fee, "Fee", 0, true);
  return head.next;
}

// One printed line of a fee table at `row`. Returns the row below it.
inline double PdfFeeLine(PdfCls& pdf, double row, const FeeColumns& at, const std::string& label,
                         const std::string& value, const std::string& rate, const Decimal& fee) {
  auto line = pdf.Print_Text(row, at.label, label);
  pdf.Print_Number(line.row, at.value, value);
  pdf.Print_Number(line.row, at.rate, rate);
  pdf.Print_Number(line.row, at.fee, STRC(fee));
  return line.next;
}

}  // namespace billsection
