/*
 * Builds an HTML page as one text string and can write it to a file. New clears the text and
 * writes the head, and it empties the page file when one is set. The table, row, cell, font, Qqout
 * and Raw calls then append their pieces in the order they are called. CLOSE appends the body and
 * document ends and writes the whole text to the file. StartFont, ENDFONT and EndTableCell share
 * the fontOpen_ flag, so a font opened inside a cell is closed when that cell ends.
 */
#include "statements/HtmlPage.h"

#include <fstream>

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // The text never shrinks, so one extra eighth is reserved for entities. For example, 80 bytes
  // reserve 90; a text with more entities still grows past that.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

THtml& THtml::New(std::string_view title) {
  text_.clear();
  fontOpen_ = false;
  title_ = std::string(title);
  // The file is truncated here, before any content exists, so a file from an earlier page never
  // survives a New.
  if (!fileName_.empty()) {
    // A page that is never closed leaves its file empty.
    std::ofstream f(fileName_, std::ios::binary | std::ios::trunc);
  }
  text_ += "<HTML>";
  text_ += kCrLf;
  text_ += "<HEAD>";
  text_ += kCrLf;
  text_ += "   <TITLE>";
  text_ += HtmlEscape(title);
  text_ += " </TITLE>";
  text_ += kCrLf;
  text_ += "</HEAD>";
  text_ += kCrLf;
  text_ += "<BODY>";
  text_ += kCrLf;
  return *this;
}

THtml& THtml::Qqout(std::string_view text) {
  text_ += HtmlEscape(text);
  return *this;
}

THtml& THtml::Raw(std::string_view markup) {
  text_ += markup;
  return *this;
}

THtml& THtml::DefineTable(int columns, int border, std::optional<int> width,
                          std::string_view borderColor, std::string_view bgColor) {
  text_ += kCrLf;
  text_ += kCrLf;
  text_ += "<TABLE ";
  // Attribute values are the caller's own colour names, still escaped so a
  // stray quote cannot leave the tag.
  if (!borderColor.empty()) {
    text_ += " bordercolor=";
    text_ += HtmlEscape(borderColor);
    text_ += " ";
  }
  if (!bgColor.empty()) {
    text_ += " bgcolor=";
    text_ += HtmlEscape(bgColor);
    text_ += " ";
  }
  // The border is always written, even 0, while the colours and width appear only when given.
  text_ += "border=" + std::to_string(border) + " ";
  text_ += " COLS=" + std::to_string(columns);
  if (width) text_ += " WIDTH=" + std::to_string(*width);
  text_ += ">";
  text_ += kCrLf;
  text_ += kCrLf;
  return *this;
}

THtml& THtml::NewTableRow(std::string_view bgColor) {
  text_ += "     <TR bgcolor=";
  text_ += HtmlEscape(bgColor);
  text_ += ">";
  text_ += kCrLf;
  return *this;
}

THtml& THtml::NewTableCell(std::string_view align, bool wrap, int colSpan, int rowSpan) {
  text_ += "          <TD";
  text_ += " ALIGN=";
  text_ += HtmlEscape(align);
  // Zero or a negative span leaves the attribute out.
  if (colSpan > 0) text_ += " COLSPAN=" + std::to_string(colSpan);
  if (rowSpan > 0) text_ += " ROWSPAN=" + std::to_string(rowSpan);
  if (!wrap) text_ += " NOWRAP";
  text_ += ">";
  return *this;
}

THtml& THtml::EndTableCell() {
  // A font left open by StartFont in this cell is closed before the cell, and the flag is cleared
  // so the next cell starts without one.
  text_ += fontOpen_ ? "</font></td>" : "</td>";
  text_ += kCrLf;
  fontOpen_ = false;
  return *this;
}

THtml& THtml::EndTableRow() {
  text_ += "     </TR>";
  text_ += kCrLf;
  return *this;
}

THtml& THtml::EndTable() {
  text_ += "</table>";
  text_ += kCrLf;
  text_ += kCrLf;
  text_ += kCrLf;
  text_ += kCrLf;
  return *this;
}

THtml& THtml::Cell(std::string_view align, bool wrap, std::string_view text, int colSpan,
                   int rowSpan) {
  NewTableCell(align, wrap, colSpan, rowSpan);
  Qqout(text);
  return EndTableCell();
}

THtml& THtml::StartFont() {
  text_ += "<font face=\"" + HtmlEscape(FontFace) + "\" size=" + std::to_string(FontSize) +
           " color=\"" + HtmlEscape(FontColor) + "\">";
  fontOpen_ = true;
  return *this;
}

THtml& THtml::ENDFONT() {
  text_ += "</font>";
  text_ += kCrLf;
  fontOpen_ = false;
  return *this;
}

bool THtml::CLOSE() {
  text_ += "</BODY>";
  text_ += kCrLf;
  text_ += "</HTML>";
  text_ += kCrLf;
  // With no file set, the page exists only in text_ and the call counts as success.
  if (fileName_.empty()) return true;
  std::ofstream f(fileName_, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  f.close();
  // The stream's state after close reflects both the write and the close, so a failure in either
  // returns false.
  return static_cast<bool>(f);
}
