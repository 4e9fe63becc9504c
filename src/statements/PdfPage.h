#pragma once

// PdfCls writes a PDF document line by line in millimetre coordinates over
// libharu: US Letter portrait pages, a page break when a print would reach
// row 275 mm, and a head block repeated at the top of every new page.
//
// Rows are millimetres from the top edge to the text baseline, columns
// millimetres from the left edge. Every print returns {row printed at, next
// line's row}; pass .row to print on the same line, .next for the next one.
//
// Fonts are the standard PDF faces Helvetica and Courier, which every PDF
// reader carries, so nothing is embedded: a statement stays a few kilobytes
// however many a billing run stores. Text is UTF-8 and is converted to
// WinAnsiEncoding
// (CP1252), so accented names keep their letters; a character with no
// CP1252 form prints as "?".
//
// Usage:
//   PdfCls pdf;
//   pdf.New("/tmp/x.pdf", "Statement", "Corvanta");
//   auto at = pdf.Print_Header(40, 10, "Credit Card Acceptance", false, true);
//   pdf.Print_Text(at.next, 10, "Visa");
//   pdf.Print_Number(at.next, 80, "12.50");
//   std::string b64 = pdf.ExportBase64Content();

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SectionSizes {
  double Height = 0;  // mm
  double Width = 0;   // mm
};

struct PdfRows {
  double row = 0;   // the row printed at
  double next = 0;  // the next line's row (row + 5)
};

// One piece of text or line put on a page, in the class's own units (mm);
// kept so tests and callers can see what was drawn where.
struct PdfDrawn {
  int page = 1;
  std::string kind;  // "text", "line", "image"
  std::string font;  // "Helvetica", "Helvetica-Bold", "Courier", ...
  double size = 0;   // points
  double row = 0;    // baseline (text) or the line's row, mm from the top
  double col = 0;    // left edge of the text as placed, mm
  double endCol = 0; // right edge (text as placed, or the line's end)
  std::string text;  // UTF-8, as given
};

// UTF-8 to CP1252 (WinAnsiEncoding). Characters with no CP1252 form and
// malformed bytes become "?"; control characters other than tab become a
// blank, so a stored text cannot break the content stream.
std::string PdfToWinAnsi(std::string_view utf8);

class PdfCls {
 public:
  using HeadBlock = std::function<SectionSizes(PdfCls&, double row, double col)>;

  PdfCls();
  ~PdfCls();
  PdfCls(const PdfCls&) = delete;
  PdfCls& operator=(const PdfCls&) = delete;

  // Starts the document named fileName: compressed streams, outline shown,
  // author/creator/title/creation date, first page. An empty file name (or a
  // document libharu refuses) gives no document and returns false; prints
  // are then ignored.
  bool New(std::string fileName, std::string_view title = {}, std::string_view author = {},
           std::string_view creator = {});
  bool IsOpen() const;

  // Sets Row; when row + height >= StartNewPage a new page starts, Row
  // becomes 10 (or the head block's Height) and PageNumber grows by one.
  double ValidatePageHeight(double row, double height = 0);

  // Helvetica 12 bold; underlined moves 3 mm down and draws a line from the
  // column to underlineEnd (0 = 200).
  PdfRows Print_Header(double row, double col, std::string_view text, bool right = false,
                       bool underline = false, double underlineEnd = 0);
  // Helvetica 9 bold.
  PdfRows Print_SubHeader(double row, double col, std::string_view text, bool right = false);
  // Helvetica 8 bold: centred on the column, right-aligned at it, wrapped
  // within col..col+width (width > 0), else left.
  PdfRows Print_TableHeader(double row, double col, std::string_view text, double width = 0,
                            bool right = false, bool centred = false);
  // Courier 8, right-aligned at the column (width is not used).
  PdfRows Print_Number(double row, double col, std::string_view text, double width = 0,
                       bool bold = false);
  // Helvetica 8: width > 0 with right: right at col; width > 0 with centred:
  // wrapped and centred within the width; width > 0: wrapped; else right,
  // centred or left at the column.
  PdfRows Print_Text(double row, double col, std::string_view text, double width = 0,
                     bool right = false, bool centred = false);
  // Helvetica 7 italic.
  PdfRows Print_SubText(double row, double col, std::string_view text, bool right = false);
  // JPEG, or PNG by extension; top-left corner at row/col, scaled. A file
  // that cannot be read prints nothing.
  PdfRows Print_Image(double row, double col, const std::string& file, double width,
                      double height);
  // A 1-point black line at the row from col to endCol.
  PdfRows Draw_Line(double row, double col, double endCol = 200);

  // Stores the head block and, when set, runs it at (10, 10) at once.
  std::optional<SectionSizes> Set_HeadSection(HeadBlock head);

  // Ends the document and gives its bytes; deletes FileName if it exists.
  // "" when there is no document.
  std::string ExportBytes();
  // The same, Base64 (standard alphabet, padding, no line breaks).
  std::string ExportBase64Content();

  const std::string& FileName() const { return fileName_; }
  int PageNumber = 1;
  double Row = 1;
  double StartNewPage = 275;

  // Everything drawn so far, in order (kept unless switched off: a writer
  // that only wants the document's bytes need not copy every text).
  const std::vector<PdfDrawn>& Drawn() const { return drawn_; }
  void RecordDrawn(bool on) { record_ = on; }

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
  std::string fileName_;
  HeadBlock head_;
  std::vector<PdfDrawn> drawn_;
  bool inHead_ = false;
  bool record_ = true;

  void NewPage();
  void PutText(double row, double col, std::string_view text, const char* font, double size,
               int align);  // 0 left, 1 right at col, 2 centred on col
  void PutWrapped(double row, double col, double width, std::string_view text,
                  const char* font, double size, bool centred);
  void PutLine(double row, double col, double endCol);
};
