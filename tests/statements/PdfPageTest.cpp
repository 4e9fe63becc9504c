// The PDF page layout, read back from the produced file with poppler's
// pdftotext -bbox (texts and positions) and checked with qpdf --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "common/TDecode.h"
#include "statements/PdfPage.h"

namespace {

// Points per millimetre. Layout positions are in mm, while pdftotext reports points at 72 per inch
// and 25.4 mm per inch, so 10 mm is about 28.35 pt.
constexpr double kPt = 72.0 / 25.4;

// One word as pdftotext -bbox reports it, with the 1-based page it was found on.
struct Word {
  int page;
  double xMin, yMin, xMax, yMax;  // points, y from the top
  std::string text;
};

// Created once per process as a function-local static. The process id in the name keeps parallel
// runs apart, and every test writes its files here.
std::filesystem::path TempDir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("pdfpage_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the command through the shell with stderr folded into stdout, so tool messages reach out
// and can be shown on failure. The result is pclose's wait status: 0 only when the command exited
// with 0, and -1 when popen failed.
int RunCmd(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::string text;
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int rc = ::pclose(p);
  if (out) *out = text;
  return rc;
}

// Undoes the entities pdftotext writes in word text. "&amp;" comes last so that "&amp;lt;" ends as
// "&lt;" and not "<". pos moves past each replacement so inserted text is never scanned again.
std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> ents[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (auto [from, to] : ents) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
      s.replace(pos, strlen(from), to);
      pos += strlen(to);
    }
  }
  return s;
}

// Writes the document, checks it with qpdf and reads its words back.
std::vector<Word> ReadBack(const std::string& bytes, const std::string& name) {
  // File names carry the case name, so each test's PDF and HTML readback sit side by side in the
  // temp directory.
  auto pdf = TempDir() / (name + "-readback.pdf");
  auto html = TempDir() / (name + ".html");
  { std::ofstream(pdf, std::ios::binary) << bytes; }
  std::string out;
  // These checks are EXPECT rather than ASSERT because gtest ASSERT needs a void function. If a
  // tool fails, whatever words exist are still returned.
  EXPECT_EQ(RunCmd("qpdf --check '" + pdf.string() + "'", &out), 0) << out;
  EXPECT_EQ(RunCmd("pdftotext -bbox '" + pdf.string() + "' '" + html.string() + "'", &out), 0) << out;
  std::string text = ReadAll(html);
  std::vector<Word> words;
  // Each "<page " tag met before the next word raises the count, so words of the first page get 1.
  int page = 0;
  std::regex wordRe(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  size_t pos = 0;
  while (true) {
    size_t pg = text.find("<page ", pos);
    size_t wd = text.find("<word ", pos);
    if (wd == std::string::npos) break;
    // When a page tag comes before the next word, the count is raised and the search resumes one
    // character past that tag. Both searches then run again from there.
    if (pg != std::string::npos && pg < wd) {
      ++page;
      pos = pg + 1;
      continue;
    }
    size_t end = text.find("</word>", wd);
    std::smatch m;
    // Cuts out one whole element, 7 being the length of "</word>", and requires the regex to match
    // all of it. An element in any other form is skipped.
    std::string one = text.substr(wd, end + 7 - wd);
    if (std::regex_match(one, m, wordRe))
      words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                       Unescape(m[5])});
    pos = end;
  }
  return words;
}

// Returns the first word with exactly this text, with page 0 meaning any page. The pointer is into
// w and stays valid while that vector lives.
const Word* Find(const std::vector<Word>& w, const std::string& text, int page = 0) {
  for (const auto& x : w)
    if (x.text == text && (page == 0 || x.page == page)) return &x;
  return nullptr;
}

// The baseline lies inside the word's box, near its bottom (descenders).
void ExpectBaseline(const Word* w, double rowMm, double size, const std::string& what) {
  ASSERT_NE(w, nullptr) << what;
  // The row in mm is taken as the baseline, and the box must straddle it. Below the baseline it
  // may reach under 0.45 of the size (descenders); above it, over 0.6 (cap height). For 8 pt at
  // row 48, base is 136.06 pt, so yMin must be under 131.26 and yMax under 139.66.
  double base = rowMm * kPt;
  EXPECT_LT(w->yMin, base) << what;
  EXPECT_GT(w->yMax, base) << what;
  EXPECT_LT(w->yMax - base, size * 0.45) << what;
  EXPECT_GT(base - w->yMin, size * 0.6) << what;
}

}  // namespace

TEST(PdfPage, TextAndAlignmentLandWhereAsked) {
  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "layout.pdf").string(), "Layout", "Tests", "PdfPageTest"));
  // The returned row 43 matches the header underline row checked below. next, 48, is where the
  // following text goes.
  auto h = pdf.Print_Header(40, 10, "Statement", false, true, 120);
  EXPECT_DOUBLE_EQ(h.row, 43);
  EXPECT_DOUBLE_EQ(h.next, 48);
  auto a = pdf.Print_Text(h.next, 20, "LeftText");
  // Passing a.row rather than a.next keeps the number on the LeftText line. Each 8 pt print
  // returns its row and a next 5 mm lower (48 gives 53).
  auto b = pdf.Print_Number(a.row, 100, "1,234.56");  // same line
  auto c = pdf.Print_Number(b.row, 140, "7.00", 0, true);
  EXPECT_DOUBLE_EQ(a.row, 48);
  EXPECT_DOUBLE_EQ(b.row, 48);
  EXPECT_DOUBLE_EQ(c.next, 53);
  pdf.Print_Text(c.next, 105, "Centred", 0, false, true);
  pdf.Print_Text(c.next + 5, 150, "RightText", 0, true);
  pdf.Print_SubHeader(70, 10, "SubHead");
  pdf.Print_TableHeader(80, 60, "HeadC", 0, false, true);
  pdf.Print_TableHeader(80, 120, "HeadR", 0, true);
  pdf.Print_SubText(90, 30, "Italic");
  pdf.Draw_Line(95, 10, 200);
  pdf.Print_Header(105, 200, "RightHead", true);
  pdf.Print_Text(115, 150, "RightInWidth", 40, true);  // a width with right: right at the column
  pdf.Print_SubHeader(125, 180, "RightSub", true);

  std::string bytes = pdf.ExportBytes();
  // rfind from position 0 only tests for a "%PDF-" prefix.
  ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
  auto words = ReadBack(bytes, "layout");

  ExpectBaseline(Find(words, "Statement"), 40, 12, "header");
  EXPECT_NEAR(Find(words, "Statement")->xMin, 10 * kPt, 1.5);
  ExpectBaseline(Find(words, "LeftText"), 48, 8, "text");
  EXPECT_NEAR(Find(words, "LeftText")->xMin, 20 * kPt, 1.0);
  // Numbers are right-aligned at their column, on the same line.
  ExpectBaseline(Find(words, "1,234.56"), 48, 8, "number");
  EXPECT_NEAR(Find(words, "1,234.56")->xMax, 100 * kPt, 1.0);
  EXPECT_NEAR(Find(words, "7.00")->xMax, 140 * kPt, 1.0);
  EXPECT_NEAR(Find(words, "7.00")->yMax, Find(words, "1,234.56")->yMax, 0.5);
  const Word* cen = Find(words, "Centred");
  ASSERT_NE(cen, nullptr);
  EXPECT_NEAR((cen->xMin + cen->xMax) / 2, 105 * kPt, 1.0);
  ExpectBaseline(cen, 53, 8, "centred");
  EXPECT_NEAR(Find(words, "RightText")->xMax, 150 * kPt, 1.0);
  ExpectBaseline(Find(words, "SubHead"), 70, 9, "subheader");
  EXPECT_NEAR((Find(words, "HeadC")->xMin + Find(words, "HeadC")->xMax) / 2, 60 * kPt, 1.0);
  EXPECT_NEAR(Find(words, "HeadR")->xMax, 120 * kPt, 1.0);
  ExpectBaseline(Find(words, "Italic"), 90, 7, "subtext");
  // These right-aligned pieces come in several sizes. They are checked by right edge, and only
  // loosely by box bottom, since that bottom lies below the baseline by a size-dependent
  // descender.
  for (auto [word, col, row] : {std::tuple{"RightHead", 200.0, 105.0}, std::tuple{"RightInWidth", 150.0, 115.0},
                                std::tuple{"RightSub", 180.0, 125.0}}) {
    const Word* w = Find(words, word);
    ASSERT_NE(w, nullptr) << word;
    EXPECT_NEAR(w->xMax, col * kPt, 1.0) << word;
    EXPECT_NEAR(w->yMax, row * kPt, 4.0) << word;
  }

  // The underline of the header: 3 mm below the text, from the column to
  // the end asked for; the ruled line at 95 to 200 mm.
  const auto& drawn = pdf.Drawn();
  // Drawn records in mm what the layout placed, in order of drawing. Of the two lines, the first
  // is the header underline and the second the Draw_Line.
  std::vector<PdfDrawn> lines;
  for (const auto& d : drawn)
    if (d.kind == "line") lines.push_back(d);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_DOUBLE_EQ(lines[0].row, 43);
  EXPECT_DOUBLE_EQ(lines[0].col, 10);
  EXPECT_DOUBLE_EQ(lines[0].endCol, 120);
  EXPECT_DOUBLE_EQ(lines[1].row, 95);
  EXPECT_DOUBLE_EQ(lines[1].endCol, 200);
  // Fonts: sizes and faces as the layout names them.
  const std::map<std::string, std::string> faces = {
      {"Statement", "Helvetica-Bold/12"}, {"7.00", "Courier-Bold/8"},
      {"1,234.56", "Courier/8"},          {"LeftText", "Helvetica/8"},
      {"Italic", "Helvetica-Oblique/7"},  {"SubHead", "Helvetica-Bold/9"},
      {"HeadC", "Helvetica-Bold/8"}};
  // checked counts the drawn texts found in faces, so a text missing from Drawn fails the final
  // count instead of passing unseen. The size is truncated to int for the compare.
  size_t checked = 0;
  for (const auto& d : drawn) {
    auto it = faces.find(d.text);
    if (it == faces.end()) continue;
    ++checked;
    EXPECT_EQ(d.font + "/" + std::to_string(int(d.size)), it->second) << d.text;
  }
  EXPECT_EQ(checked, faces.size());
  // The file named to New is gone after the export.
  EXPECT_FALSE(std::filesystem::exists(TempDir() / "layout.pdf"));
}

TEST(PdfPage, FontsAreTheStandardFacesNotEmbeddedAndInfoIsSet) {
  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "fonts.pdf").string(), "Monthly Statement", "Corvanta Billing",
                      "Corvanta Admin"));
  pdf.Print_Text(20, 10, "Regular");
  pdf.Print_Number(30, 100, "12.34");
  auto file = TempDir() / "fonts-read.pdf";
  // ExportBytes finishes the document. Since the file named in New is gone afterwards, as the
  // previous test shows, a copy is written here for the poppler tools.
  const std::string bytes = pdf.ExportBytes();
  { std::ofstream(file, std::ios::binary) << bytes; }
  std::string fonts, info;
  ASSERT_EQ(RunCmd("pdffonts '" + file.string() + "'", &fonts), 0) << fonts;
  // Helvetica and Courier, Type 1 standard faces in WinAnsi, not embedded
  // (the "emb" column says no): a statement carries no font program.
  std::istringstream in(fonts);
  std::string line;
  std::vector<std::string> faces;
  while (std::getline(in, line)) {
    std::smatch m;
    // Only pdffonts lines giving a name, then Type 1, WinAnsi and "no" in the emb column, are
    // collected. Sorting makes the check independent of order.
    if (!std::regex_search(line, m, std::regex(R"(^(\S+)\s+Type 1\s+WinAnsi\s+no\s)"))) continue;
    faces.push_back(m[1]);
  }
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<std::string>{"Courier", "Helvetica"})) << fonts;
  // With no font program embedded, this two-line page stays under 4000 bytes.
  EXPECT_LT(bytes.size(), 4000u);
  ASSERT_EQ(RunCmd("pdfinfo '" + file.string() + "'", &info), 0) << info;
  // The three strings given to New come back as Title, Author and Creator. 612 x 792 pts is the
  // page size reported.
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Title:\s+Monthly Statement\n)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Author:\s+Corvanta Billing\n)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Creator:\s+Corvanta Admin\n)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(CreationDate:.*2026)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+612 x 792 pts)"))) << info;
}

TEST(PdfPage, AccentedTextRoundTripsAndUnmappableBecomesQuestionMark) {
  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "accents.pdf").string(), "Accents"));
  // Each name uses only characters that have a CP1252 form, so each must be read back as exactly
  // one word.
  const std::vector<std::string> names = {"Café", "Élan", "Müller", "Ñandú", "Québécois",
                                          "œuvre", "€25", "naïve", "Françoise"};
  double row = 20;
  for (const auto& n : names) {
    pdf.Print_Text(row, 10, n);
    row += 5;
  }
  pdf.Print_Text(row, 10, "Ω中x");
  auto words = ReadBack(pdf.ExportBytes(), "accents");
  for (const auto& n : names) EXPECT_NE(Find(words, n), nullptr) << n;
  EXPECT_NE(Find(words, "??x"), nullptr);
}

TEST(PdfPage, ConversionTable) {
  // Expected outputs are CP1252 (WinAnsi) bytes, with €, the dashes, the curly quotes, Œ and Ÿ in
  // 0x80–0x9F. A four-byte character yields one "?", but overlong and surrogate forms yield one
  // per byte. Tab, newline, CR and other control bytes become blanks.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain ASCII 123", "plain ASCII 123"},
      {"é", "\xE9"},
      {"É", "\xC9"},
      {"ÿ", "\xFF"},
      {"€", "\x80"},
      {"–", "\x96"},  // en dash
      {"—", "\x97"},
      {"“”", "\x93\x94"},
      {"Œœ", "\x8C\x9C"},
      {"Ÿ", "\x9F"},
      {"\xC2\xA0", "\xA0"},       // no-break space
      {"Ω", "?"},                 // Greek: no CP1252 form
      {"中", "?"},
      {"😀", "?"},                // four-byte form is one character
      {"\x80", "?"},              // a lone continuation byte
      {"\xC3", "?"},              // cut short
      {"\xC3(", "?("},            // a bad continuation keeps the next byte
      {"\xC0\xAF", "??"},         // overlong "/"
      {"\xED\xA0\x80", "???"},    // a surrogate
      {"a\tb\nc\rd\x01", "a b c d "},
      {"(x) \\ y", "(x) \\ y"},   // libharu escapes these itself
      {"\xC2\x81", "?"},          // a C1 control has no CP1252 form
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PdfToWinAnsi(in), out) << in;
}

TEST(PdfPage, PageBreakRepeatsTheHeadBlockWithThePageNumber) {
  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "pages.pdf").string(), "Pages"));
  int heads = 0;
  // The callback runs at once for page 1 and again on each new page. It returns its bottom row and
  // right column. From row 10 it returns 30, which is the Height checked below and the row where
  // text resumes on page 2.
  auto head = pdf.Set_HeadSection([&](PdfCls& p, double row, double col) {
    ++heads;
    p.Print_Header(row, col, "Head");
    // PageNumber is read while the head prints, so each page's head shows its own number.
    p.Print_Text(row, 190, "Page" + std::to_string(p.PageNumber), 0, true);
    return SectionSizes{row + 20, 190};
  });
  ASSERT_TRUE(head.has_value());
  EXPECT_DOUBLE_EQ(head->Height, 30);
  EXPECT_EQ(heads, 1);
  // 274.9 stays on page 1; 275 goes to page 2, below the head block.
  auto a = pdf.Print_Text(274.9, 10, "Last1");
  EXPECT_DOUBLE_EQ(a.row, 274.9);
  EXPECT_EQ(pdf.PageNumber, 1);
  auto b = pdf.Print_Text(275, 10, "First2");
  EXPECT_EQ(pdf.PageNumber, 2);
  EXPECT_EQ(heads, 2);
  EXPECT_DOUBLE_EQ(b.row, 30);
  EXPECT_DOUBLE_EQ(b.next, 35);
  // An image taller than the room left breaks the page before it.
  pdf.Print_Text(250, 10, "Before3");
  // From row 255 the image's size reaches the limit, so the page breaks before it even though the
  // file does not exist, and it is placed at row 30.
  auto c = pdf.Print_Image(255, 10, (TempDir() / "none.png").string(), 30, 20);
  EXPECT_EQ(pdf.PageNumber, 3);
  EXPECT_DOUBLE_EQ(c.row, 30);
  // Without a head block the new page starts at row 10.
  pdf.Set_HeadSection(nullptr);
  auto d = pdf.Print_Text(280, 10, "Top4");
  EXPECT_EQ(pdf.PageNumber, 4);
  EXPECT_DOUBLE_EQ(d.row, 10);

  auto words = ReadBack(pdf.ExportBytes(), "pages");
  ExpectBaseline(Find(words, "Last1", 1), 274.9, 8, "last of page 1");
  ExpectBaseline(Find(words, "First2", 2), 30, 8, "first of page 2");
  EXPECT_NE(Find(words, "Page1", 1), nullptr);
  EXPECT_NE(Find(words, "Page2", 2), nullptr);
  EXPECT_NE(Find(words, "Page3", 3), nullptr);
  EXPECT_NE(Find(words, "Head", 3), nullptr);
  EXPECT_EQ(Find(words, "Head", 4), nullptr);
  ExpectBaseline(Find(words, "Top4", 4), 10, 8, "page without head");
  int pages = 0;
  for (const auto& w : words) pages = std::max(pages, w.page);
  EXPECT_EQ(pages, 4);
}

TEST(PdfPage, WrappedTextStaysInsideItsWidth) {
  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "wrap.pdf").string(), "Wrap"));
  const std::string text =
      "Questions about this statement can be sent to the billing office during business hours";
  // A width of 40 from column 20 keeps every line between 20 and 60 mm. Lines step 5 mm from row
  // 50, and the 50–100 filter picks only this text's pieces.
  pdf.Print_Text(50, 20, text, 40);
  pdf.Print_Text(100, 20, "short words centred here in a box", 30, false, true);
  pdf.Print_TableHeader(150, 20, "Header wrapped over two lines", 25);
  std::vector<double> rows;
  for (const auto& d : pdf.Drawn())
    if (d.row >= 50 && d.row < 100) {
      EXPECT_GE(d.col, 20 - 1e-9);
      EXPECT_LE(d.endCol, 60 + 1e-9) << d.text;
      rows.push_back(d.row);
    }
  ASSERT_GE(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_DOUBLE_EQ(rows[i], 50 + 5.0 * i);
  auto words = ReadBack(pdf.ExportBytes(), "wrap");
  std::string joined;
  for (const auto& w : words)
    if (w.yMax < 100 * kPt - 5) {
      EXPECT_GE(w.xMin, 20 * kPt - 1);
      EXPECT_LE(w.xMax, 60 * kPt + 1) << w.text;
      joined += (joined.empty() ? "" : " ") + w.text;
    }
  EXPECT_EQ(joined, text);
  // Centred lines: each line's middle on the box's middle (35 mm).
  for (const auto& w : words)
    if (w.text == "short") {
      EXPECT_LT(w.xMin, 35 * kPt);
    }
}

// A stored message of 64K characters or more on one line once failed the
// whole document (libharu refuses such a text); every text is cut where the
// page ends, whatever its alignment, and the rest of the page prints.
TEST(PdfPage, TextLongerThanThePageIsCutAtItsEdge) {
  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "long.pdf").string(), "Long"));
  std::string message;
  while (message.size() < 70000) message += "Overdue balance notice ";
  // 66000 'e' followed by a two-byte é in UTF-8, so the cut, centred on column 100, happens within
  // a long text ending in a multi-byte character.
  const std::string accented = std::string(66000, 'e') + "\xC3\xA9";
  pdf.Print_SubText(60, 140, message);
  pdf.Print_Text(70, 200, message, 0, true);
  pdf.Print_Text(80, 100, accented, 0, false, true);
  // A single unbroken word wider than its 40 mm cannot wrap, so it is cut at the edge like the
  // rest.
  pdf.Print_Text(90, 20, std::string(66000, 'x'), 40);  // wrapped: one word
  pdf.Print_Header(100, 10, std::string(65536, 'W'));
  pdf.Print_Text(110, 230, "Past the edge");
  // Tabs become blanks, per the conversion test, and 300 of them starting at 140 mm are wide
  // enough to cross the edge.
  pdf.Print_SubText(115, 140, std::string(300, '\t'));  // blanks: one crosses the edge
  pdf.Print_Text(120, 10, "After");
  // Page width in mm, about 215.9. Every drawn text must start at or after 0 and end within it.
  constexpr double kPageMm = 612 / kPt;
  size_t texts = 0;
  for (const auto& d : pdf.Drawn()) {
    if (d.kind != "text") continue;
    ++texts;
    EXPECT_GE(d.col, -1e-9) << d.row;
    EXPECT_LE(d.endCol, kPageMm + 1e-9) << d.row;
    if (d.row == 60) {
      EXPECT_EQ(message.rfind(d.text, 0), 0u);  // the message's start
      EXPECT_GT(d.endCol, kPageMm - 3);          // up to the edge
    }
    if (d.row == 70) {
      EXPECT_NEAR(d.endCol, 200, 1e-6);
    }
    if (d.row == 80) {
      EXPECT_NEAR((d.col + d.endCol) / 2, 100, 1e-6);
    }
    EXPECT_NE(d.row, 110);  // wholly off the page: nothing drawn
  }
  // Seven of the eight prints draw text. The one starting at 230 mm, past the edge, draws nothing.
  EXPECT_EQ(texts, 7u);
  const auto words = ReadBack(pdf.ExportBytes(), "long");
  ASSERT_NE(Find(words, "After"), nullptr);
  ExpectBaseline(Find(words, "After"), 120, 8, "after");
  const Word* first = Find(words, "Overdue");
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->xMin, 140 * kPt, 1.0);
  // 612 is the page width in points, allowing 1 pt of slack.
  for (const auto& w : words) EXPECT_LE(w.xMax, 612 + 1) << w.text;
}

TEST(PdfPage, ImagesMissingFilesAndNoDocument) {
  // A 1x1 PNG.
  const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90,
      0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8,
      0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00,
      0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The bytes above are written as a real image. missing.jpg is never created and bad.jpg holds
  // plain text, so only one of the three images can be placed.
  auto pngFile = TempDir() / "logo.png";
  { std::ofstream(pngFile, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png); }
  auto badFile = TempDir() / "bad.jpg";
  { std::ofstream(badFile, std::ios::binary) << "not a jpeg"; }

  PdfCls pdf;
  ASSERT_TRUE(pdf.New((TempDir() / "img.pdf").string(), "Images"));
  pdf.Print_Image(10, 10, pngFile.string(), 50, 15);
  pdf.Print_Image(40, 10, (TempDir() / "missing.jpg").string(), 50, 15);
  pdf.Print_Image(60, 10, badFile.string(), 50, 15);
  pdf.Print_Text(80, 10, "AfterImages");
  auto file = TempDir() / "img-read.pdf";
  // The content comes as base64 on a single line. It must round-trip through TDecode to the same
  // string, so the decoded bytes are exactly the PDF.
  std::string b64 = pdf.ExportBase64Content();
  EXPECT_EQ(b64.find_first_of("\r\n"), std::string::npos);
  std::string bytes = TDecode::Decode64(b64);
  EXPECT_EQ(TDecode::Encode64(bytes), b64);
  { std::ofstream(file, std::ios::binary) << bytes; }
  std::string list;
  ASSERT_EQ(RunCmd("pdfimages -list '" + file.string() + "'", &list), 0) << list;
  int images = 0;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line))
    if (std::regex_search(line, std::regex(R"(^\s*1\s+\d+\s+image)"))) ++images;
  EXPECT_EQ(images, 1) << list;
  auto words = ReadBack(bytes, "img");
  ExpectBaseline(Find(words, "AfterImages"), 80, 8, "text after images");

  // An empty file name gives no document: prints still step, export is empty.
  PdfCls none;
  // With an empty name New fails. Prints still return rows (20 gives a next of 25), and the export
  // is an empty string.
  EXPECT_FALSE(none.New(""));
  auto r = none.Print_Text(20, 10, "nothing");
  EXPECT_DOUBLE_EQ(r.next, 25);
  EXPECT_EQ(none.ExportBase64Content(), "");
}
