#pragma once

// THtml builds an HTML page as text. Each call appends a fixed piece of
// markup; the statement writers store the finished text, so the pieces are
// byte-exact (lines end in CR LF).
//
// Escaping is the default: Qqout, Cell and the title go through HtmlEscape,
// so a merchant or dealer name cannot open a tag or an attribute. Only Raw
// appends text as it is, for markup the caller wrote itself.
//
// Usage (one right-aligned row of two cells):
//   THtml h;
//   h.New("Statement");
//   h.DefineTable(2, 0, 100);
//   h.NewTableRow("white");
//   h.Cell("RIGHT", false, "1.00");
//   h.Cell("RIGHT", false, "2.00");
//   h.EndTableRow();
//   h.EndTable();
//   h.CLOSE();
//   std::string page = h.Text();

#include <optional>
#include <string>
#include <string_view>

// & < > " ' become entities; every other byte (UTF-8 included) is kept.
std::string HtmlEscape(std::string_view text);

class THtml {
 public:
  THtml() = default;

  // Starts the page: head with the (escaped) title, then <BODY>. The text
  // built so far is dropped. With a file set (SetFile) the file is emptied
  // now and written by CLOSE; without one the page stays in memory only.
  THtml& New(std::string_view title = {});

  // The page file CLOSE writes; "" (the default) writes none. Set it before
  // New to have New empty it.
  void SetFile(std::string path) { fileName_ = std::move(path); }
  const std::string& FileName() const { return fileName_; }

  // Text inside the page, escaped. Qqout("A & B") appends "A &amp; B".
  THtml& Qqout(std::string_view text);
  // Markup the caller wrote itself, appended as it is. Never pass data here.
  THtml& Raw(std::string_view markup);

  // "<TABLE ...>" with the options given; width, border colour and
  // background colour are left out when not given (nullopt / "").
  THtml& DefineTable(int columns, int border, std::optional<int> width = std::nullopt,
                     std::string_view borderColor = {}, std::string_view bgColor = {});
  THtml& NewTableRow(std::string_view bgColor = "white");
  // align is "LEFT", "RIGHT" or "CENTER"; wrap false adds NOWRAP; a span of
  // 0 leaves the attribute out.
  THtml& NewTableCell(std::string_view align = "LEFT", bool wrap = true, int colSpan = 0,
                      int rowSpan = 0);
  THtml& EndTableCell();
  THtml& EndTableRow();
  THtml& EndTable();

  // One whole cell holding escaped text: NewTableCell + Qqout + EndTableCell.
  THtml& Cell(std::string_view align, bool wrap, std::string_view text, int colSpan = 0,
              int rowSpan = 0);

  // Opens a font with the page defaults (FontFace/FontSize/FontColor); the
  // cell that holds it closes it in EndTableCell.
  THtml& StartFont();
  THtml& ENDFONT();

  // Ends the page and writes it to the page file (when one is set). Returns
  // false when the file could not be written; the text is complete anyway.
  bool CLOSE();

  // The page text built so far.
  const std::string& Text() const { return text_; }
  std::string TakeText() { return std::move(text_); }

  std::string FontFace = "Verdana";
  int FontSize = 1;
  std::string FontColor = "black";

 private:
  std::string text_;
  std::string fileName_;
  std::string title_;
  bool fontOpen_ = false;
};
