/*
 * Shared helpers for the hand-laid and tabular reports. The printer helpers start a previewed
 * document on the configured report printer and move to the next page with its running head. The
 * converters turn database values and period bounds into the trimmed, numeric, keyed or
 * statement-ready forms the report queries and tables need.
 */
#include "reports/RptCommon.h"

#include <cctype>

#include "common/MiscProc.h"
#include "common/PrintFunc.h"
#include "shell/Settings.h"

std::string RPTPRINTERNAME() {
  std::string name = ALLTRIM(SETTLOADINI("Program", "Report Printer", Value("DEFAULT")).Text());
  // A setting of only blanks trims to "" and falls back to "DEFAULT" as well.
  return name.empty() ? "DEFAULT" : name;
}

std::unique_ptr<Printer> RPTPRINTERSTART(const std::string& docName, PageOrientation orientation,
                                         double smallPoints) {
  std::unique_ptr<Printer> p = NEWPRINTER();
  // If the printer cannot be created or selected, nullptr is returned before any page setup takes
  // place.
  if (!p || !p->SelectPrinter(RPTPRINTERNAME())) return nullptr;
  p->SetPreview(true);
  ReportPageStyle style;
  style.source = PaperSource::First;
  style.smallFace = "Arial";
  style.smallPoints = smallPoints;
  style.monoFace = "QuickType Mono";
  style.monoSmall = true;
  PRINTPAGESETUP(*p, style);
  p->SetOrientation(orientation);
  // The document must start before its first page. If either step fails, nullptr is returned and p
  // is released on return.
  if (!p->StartDoc(docName) || !p->StartPage()) return nullptr;
  return p;
}

int RPTNEXTPAGE(Printer& p, int page, double row, double headCol, const std::string& head,
                double pageCol, const std::string& font) {
  // Closes the current page before opening the next, so the head is drawn on the new page. The
  // caller keeps the returned number for the next call.
  p.EndPage();
  p.StartPage();
  ++page;
  p.Text(row, headCol, head, font, PrintAlign::Left);
  p.Text(row, pageCol, "Page " + std::to_string(page), font, PrintAlign::Right);
  return page;
}

std::string RPTPADR(const std::string& text, size_t width) {
  std::string cut = UTF8LEFT(text, width);
  size_t chars = 0;
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
  // characters. Padding then uses characters, not bytes: "é" is 2 bytes but 1 character, so width
  // 3 adds 2 blanks.
  for (unsigned char c : cut)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars < width) cut.append(width - chars, ' ');
  return cut;
}

std::string RPTSTR(const Decimal& n, int width, int decimals) {
  // A negative decimals value is treated as 0. A width of 0 or less returns the number unpadded.
  std::string s = n.ToFixed(decimals < 0 ? 0 : decimals);
  if (width <= 0) return s;
  // Example: 12345.67 with width 6 and 2 decimals is 8 characters long, so it becomes "******".
  if (int(s.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - s.size(), ' ') + s;
}

std::string RPTSQLBOUND(const Value& bound) {
  if (bound.IsDate()) return bound.DateValue().IsEmpty() ? "" : bound.DateValue().Sql() + " 00:00:00";
  if (!bound.IsText()) return "";
  const std::string t = ALLTRIM(bound.Text());
  // Only 8-digit or 14-digit texts are accepted. A 14-digit text supplies its last six digits as
  // hh, mm and ss. An 8-digit text gets "000000", which is midnight.
  if (t.size() != 8 && t.size() != 14) return "";
  for (char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c))) return "";
  const Date d = Date::FromText8(t.substr(0, 8));
  // A date that does not exist, though all digits, also gives "".
  if (d.IsEmpty()) return "";
  const std::string time = t.size() == 14 ? t.substr(8) : "000000";
  return d.Sql() + " " + time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
}

Decimal RPTNUM(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) return Decimal::FromText(v.Text());
  if (v.IsLogical()) return Decimal(v.Logical() ? 1 : 0);
  return Decimal();
}

std::string RPTTEXT(const Value& v) {
  if (v.IsText()) return ALLTRIM(v.Text());
  if (v.IsNil()) return "";
  return ALLTRIM(XTOC(v));
}

std::string RPTKEY(std::string_view id) {
  std::string k(ALLTRIM(id));
  // Upper-cases byte by byte, so the comparison ignores case for single-byte letters.
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}
