#include "statements/PdfPage.h"

#include <hpdf.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/Clock.h"
#include "common/TDecode.h"

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kPageHeightPt = 792.0;
constexpr double kPageWidthMm = 612.0 / kPtPerMm;
constexpr double kLinePitch = 5.0;  // mm between lines of every print

double XPt(double mm) { return mm * kPtPerMm; }
double YPt(double mmFromTop) { return kPageHeightPt - mmFromTop * kPtPerMm; }

// CP1252 0x80..0x9F; 0 where the code has no character.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToCp1252(char32_t cp) {
  if (cp == '\t') return ' ';
  if (cp < 0x20 || cp == 0x7F) return ' ';
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(cp);
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

void OnHpdfError(HPDF_STATUS, HPDF_STATUS, void*) {
  // Errors are read from the return codes; libharu must not abort the run.
}

// Reads the character at `i` of UTF-8 text: its CP1252 byte in `out`, the
// bytes it took as the result. A malformed byte is one "?", so every
// character read gives one byte.
size_t ReadChar(std::string_view s, size_t i, char& out) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    out = ToCp1252(c);
    return 1;
  }
  int len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  bool ok = len > 0 && i + len <= s.size();
  for (int k = 1; ok && k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) ok = false;
    else cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
             (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
    ok = false;
  if (!ok) {
    out = '?';
    return 1;  // resynchronise on the next byte
  }
  out = ToCp1252(cp);
  return static_cast<size_t>(len);
}

// The first `chars` characters of UTF-8 text, as ReadChar counts them.
std::string_view FirstChars(std::string_view s, size_t chars) {
  size_t i = 0;
  char ignored;
  for (size_t n = 0; n < chars && i < s.size(); ++n) i += ReadChar(s, i, ignored);
  return s.substr(0, i);
}

// libharu measures and shows at most this many bytes at a time: a longer
// text raises an error that leaves the whole document unwritable.
constexpr size_t kHpdfMaxText = HPDF_LIMIT_MAX_STRING_LEN;

HPDF_TextWidth FontWidth(HPDF_Font font, std::string_view enc) {
  return HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(enc.data()),
                             static_cast<HPDF_UINT>(enc.size()));
}

// Width in millimetres of CP1252 text in a face and size, measured in
// pieces libharu takes.
double WidthMm(HPDF_Font font, double size, std::string_view enc) {
  double units = 0;
  for (size_t at = 0; at < enc.size(); at += kHpdfMaxText)
    units += FontWidth(font, enc.substr(at, kHpdfMaxText)).width;
  return units * size / 1000.0 / kPtPerMm;
}

// How many bytes of CP1252 text fit in `roomMm` (whole characters).
size_t FitsIn(HPDF_Font font, double size, std::string_view enc, double roomMm) {
  size_t fits = 0;
  for (size_t at = 0; at < enc.size(); at += kHpdfMaxText) {
    const std::string_view part = enc.substr(at, kHpdfMaxText);
    const double w = WidthMm(font, size, part);
    if (w > roomMm) {
      size_t n = HPDF_Font_MeasureText(font, reinterpret_cast<const HPDF_BYTE*>(part.data()),
                                       static_cast<HPDF_UINT>(part.size()),
                                       static_cast<HPDF_REAL>(roomMm * kPtPerMm),
                                       static_cast<HPDF_REAL>(size), 0, 0, HPDF_FALSE, nullptr);
      // libharu counts a blank that crosses the edge as fitting.
      while (n > 0 && WidthMm(font, size, part.substr(0, n)) > roomMm) --n;
      return fits + n;
    }
    fits += part.size();
    roomMm -= w;
  }
  return fits;
}

}  // namespace

std::string PdfToWinAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char c;
  for (size_t i = 0; i < s.size();) {
    i += ReadChar(s, i, c);
    out += c;
  }
  return out;
}

struct PdfCls::Doc {
  HPDF_Doc pdf = nullptr;
  HPDF_Page page = nullptr;
  // The faces used so far, by the name the layout passes (a literal, so the
  // pointer mostly matches at once): a statement draws hundreds of texts in
  // a handful of faces.
  struct Face {
    const char* name;
    HPDF_Font font;
  };
  std::vector<Face> faces;
  // The page's font and size as last set: text state carries over from one
  // text to the next on a page.
  HPDF_Font pageFont = nullptr;
  double pageSize = 0;

  ~Doc() {
    if (pdf) HPDF_Free(pdf);
  }

  // One of the standard faces the layout names (Helvetica, Helvetica-Bold,
  // Helvetica-Oblique, Courier, Courier-Bold); not embedded.
  HPDF_Font Font(const char* name) {
    for (const Face& f : faces)
      if (f.name == name) return f.font;
    for (const Face& f : faces)
      if (std::strcmp(f.name, name) == 0) return f.font;
    HPDF_Font font = HPDF_GetFont(pdf, name, "WinAnsiEncoding");
    if (!font) HPDF_ResetError(pdf);
    faces.push_back({name, font});
    return font;
  }

  // Sets the page's font and size unless they are set already.
  void Use(HPDF_Font font, double size) {
    if (font == pageFont && size == pageSize) return;
    HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
    pageFont = font;
    pageSize = size;
  }
};

PdfCls::PdfCls() = default;
PdfCls::~PdfCls() = default;

bool PdfCls::IsOpen() const { return doc_ && doc_->pdf; }

bool PdfCls::New(std::string fileName, std::string_view title, std::string_view author,
                 std::string_view creator) {
  doc_.reset();
  drawn_.clear();
  PageNumber = 1;
  Row = 1;
  fileName_ = std::move(fileName);
  if (fileName_.empty()) return false;
  auto doc = std::make_unique<Doc>();
  doc->pdf = HPDF_New(OnHpdfError, nullptr);
  if (!doc->pdf) return false;
  HPDF_SetCompressionMode(doc->pdf, HPDF_COMP_ALL);
  HPDF_SetPageMode(doc->pdf, HPDF_PAGE_MODE_USE_OUTLINE);
  // Info strings are PDFDocEncoding, which agrees with CP1252 for letters.
  if (!author.empty()) HPDF_SetInfoAttr(doc->pdf, HPDF_INFO_AUTHOR, PdfToWinAnsi(author).c_str());
  if (!creator.empty())
    HPDF_SetInfoAttr(doc->pdf, HPDF_INFO_CREATOR, PdfToWinAnsi(creator).c_str());
  if (!title.empty()) HPDF_SetInfoAttr(doc->pdf, HPDF_INFO_TITLE, PdfToWinAnsi(title).c_str());
  LocalDateTime now = PROGRAMCLOCK().Now();
  HPDF_Date d{};
  d.year = now.date.Year();
  d.month = now.date.Month();
  d.day = now.date.Day();
  d.hour = now.seconds / 3600;
  d.minutes = now.seconds / 60 % 60;
  d.seconds = now.seconds % 60;
  d.ind = ' ';
  HPDF_SetInfoDateAttr(doc->pdf, HPDF_INFO_CREATION_DATE, d);
  HPDF_ResetError(doc->pdf);
  doc_ = std::move(doc);
  NewPage();
  if (!doc_->page) {
    doc_.reset();
    return false;
  }
  return true;
}

void PdfCls::NewPage() {
  if (!IsOpen()) return;
  doc_->page = HPDF_AddPage(doc_->pdf);
  doc_->pageFont = nullptr;
  doc_->pageSize = 0;
  if (!doc_->page) return;
  HPDF_Page_SetSize(doc_->page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
  HPDF_Page_SetLineWidth(doc_->page, 1);
  HPDF_Page_SetRGBStroke(doc_->page, 0, 0, 0);
  HPDF_Page_SetRGBFill(doc_->page, 0, 0, 0);
}

double PdfCls::ValidatePageHeight(double row, double height) {
  Row = row;
  // The head block itself never breaks the page it is printing.
  if (inHead_) return Row;
  if (row + height >= StartNewPage) {
    NewPage();
    ++PageNumber;
    Row = 10;
    if (head_) {
      inHead_ = true;
      SectionSizes s = head_(*this, 10, 10);
      inHead_ = false;
      Row = s.Height;
    }
  }
  return Row;
}

void PdfCls::PutText(double row, double col, std::string_view text, const char* font,
                     double size, int align) {
  std::string enc = PdfToWinAnsi(text);
  double widthMm = 0;
  HPDF_Font f = IsOpen() && doc_->page ? doc_->Font(font) : nullptr;
  if (f) {
    doc_->Use(f, size);
    // A text is cut where the page ends: what lies past the edge shows
    // nowhere, and libharu fails the whole document on a text of 64K bytes.
    const double room = align == 1   ? col
                        : align == 2 ? 2 * std::min(col, kPageWidthMm - col)
                                     : kPageWidthMm - col;
    if (room <= 0) return;  // wholly off the page: nothing drawn
    widthMm = WidthMm(f, size, enc);
    if (widthMm > room) {
      enc.resize(FitsIn(f, size, enc, room));
      text = FirstChars(text, enc.size());
      widthMm = WidthMm(f, size, enc);
    }
  }
  double left = col;
  if (align == 1) left = col - widthMm;
  else if (align == 2) left = col - widthMm / 2;
  if (f && !enc.empty()) {
    HPDF_Page_BeginText(doc_->page);
    HPDF_Page_TextOut(doc_->page, static_cast<HPDF_REAL>(XPt(left)),
                      static_cast<HPDF_REAL>(YPt(row)), enc.c_str());
    HPDF_Page_EndText(doc_->page);
  }
  if (!record_) return;
  PdfDrawn d;
  d.page = PageNumber;
  d.kind = "text";
  d.font = font;
  d.size = size;
  d.row = row;
  d.text = std::string(text);
  d.col = left;
  d.endCol = left + widthMm;
  drawn_.push_back(std::move(d));
}

void PdfCls::PutWrapped(double row, double col, double width, std::string_view text,
                        const char* font, double size, bool centred) {
  HPDF_Font f = IsOpen() && doc_->page ? doc_->Font(font) : nullptr;
  if (!f) {
    PutText(row, centred ? col + width / 2 : col, text, font, size, centred ? 2 : 0);
    return;
  }
  doc_->Use(f, size);
  auto widthOf = [&](const std::string& s) { return WidthMm(f, size, PdfToWinAnsi(s)); };
  // Greedy word wrap; a single word wider than the box stays whole on its line.
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    std::string word(text.substr(i, j - i));
    i = j + 1;
    if (word.empty()) continue;
    std::string tryLine = line.empty() ? word : line + " " + word;
    if (!line.empty() && widthOf(tryLine) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = tryLine;
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  double r = row;
  for (const auto& l : lines) {
    if (centred) PutText(r, col + width / 2, l, font, size, 2);
    else PutText(r, col, l, font, size, 0);
    r += kLinePitch;
  }
}

void PdfCls::PutLine(double row, double col, double endCol) {
  if (IsOpen() && doc_->page) {
    HPDF_Page_SetLineWidth(doc_->page, 1);
    HPDF_Page_MoveTo(doc_->page, static_cast<HPDF_REAL>(XPt(col)),
                     static_cast<HPDF_REAL>(YPt(row)));
    HPDF_Page_LineTo(doc_->page, static_cast<HPDF_REAL>(XPt(endCol)),
                     static_cast<HPDF_REAL>(YPt(row)));
    HPDF_Page_Stroke(doc_->page);
  }
  if (!record_) return;
  PdfDrawn d;
  d.page = PageNumber;
  d.kind = "line";
  d.row = row;
  d.col = col;
  d.endCol = endCol;
  drawn_.push_back(std::move(d));
}

PdfRows PdfCls::Print_Header(double row, double col, std::string_view text, bool right,
                             bool underline, double underlineEnd) {
  double r = ValidatePageHeight(row);
  PutText(r, col, text, "Helvetica-Bold", 12, right ? 1 : 0);
  if (underline) {
    r += 3;
    PutLine(r, col, underlineEnd == 0 ? 200 : underlineEnd);
  }
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Print_SubHeader(double row, double col, std::string_view text, bool right) {
  double r = ValidatePageHeight(row);
  PutText(r, col, text, "Helvetica-Bold", 9, right ? 1 : 0);
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Print_TableHeader(double row, double col, std::string_view text, double width,
                                  bool right, bool centred) {
  double r = ValidatePageHeight(row);
  if (centred) PutText(r, col, text, "Helvetica-Bold", 8, 2);
  else if (right) PutText(r, col, text, "Helvetica-Bold", 8, 1);
  else if (width > 0) PutWrapped(r, col, width, text, "Helvetica-Bold", 8, false);
  else PutText(r, col, text, "Helvetica-Bold", 8, 0);
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Print_Number(double row, double col, std::string_view text, double,
                             bool bold) {
  double r = ValidatePageHeight(row);
  PutText(r, col, text, bold ? "Courier-Bold" : "Courier", 8, 1);
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Print_Text(double row, double col, std::string_view text, double width,
                           bool right, bool centred) {
  double r = ValidatePageHeight(row);
  if (width > 0 && right) PutText(r, col, text, "Helvetica", 8, 1);
  else if (width > 0 && centred) PutWrapped(r, col, width, text, "Helvetica", 8, true);
  else if (width > 0) PutWrapped(r, col, width, text, "Helvetica", 8, false);
  else PutText(r, col, text, "Helvetica", 8, right ? 1 : (centred ? 2 : 0));
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Print_SubText(double row, double col, std::string_view text, bool right) {
  double r = ValidatePageHeight(row);
  PutText(r, col, text, "Helvetica-Oblique", 7, right ? 1 : 0);
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Print_Image(double row, double col, const std::string& file, double width,
                            double height) {
  double r = ValidatePageHeight(row, height);
  if (IsOpen() && doc_->page) {
    std::error_code ec;
    HPDF_Image img = nullptr;
    if (std::filesystem::is_regular_file(file, ec)) {
      std::string ext = std::filesystem::path(file).extension().string();
      for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      img = ext == ".png" ? HPDF_LoadPngImageFromFile(doc_->pdf, file.c_str())
                          : HPDF_LoadJpegImageFromFile(doc_->pdf, file.c_str());
    }
    if (img) {
      HPDF_Page_DrawImage(doc_->page, img, static_cast<HPDF_REAL>(XPt(col)),
                          static_cast<HPDF_REAL>(YPt(r + height)),
                          static_cast<HPDF_REAL>(width * kPtPerMm),
                          static_cast<HPDF_REAL>(height * kPtPerMm));
      if (record_) {
        PdfDrawn d;
        d.page = PageNumber;
        d.kind = "image";
        d.row = r;
        d.col = col;
        d.endCol = col + width;
        d.text = file;
        drawn_.push_back(std::move(d));
      }
    } else {
      HPDF_ResetError(doc_->pdf);
    }
  }
  return {r, r + kLinePitch};
}

PdfRows PdfCls::Draw_Line(double row, double col, double endCol) {
  double r = ValidatePageHeight(row);
  PutLine(r, col, endCol);
  return {r, r + kLinePitch};
}

std::optional<SectionSizes> PdfCls::Set_HeadSection(HeadBlock head) {
  head_ = std::move(head);
  if (!head_) return std::nullopt;
  inHead_ = true;
  SectionSizes s = head_(*this, 10, 10);
  inHead_ = false;
  return s;
}

std::string PdfCls::ExportBytes() {
  std::string bytes;
  if (IsOpen()) {
    if (HPDF_SaveToStream(doc_->pdf) == HPDF_OK) {
      HPDF_ResetStream(doc_->pdf);
      HPDF_UINT32 size = HPDF_GetStreamSize(doc_->pdf);
      bytes.resize(size);
      HPDF_UINT32 got = size;
      HPDF_ReadFromStream(doc_->pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &got);
      bytes.resize(got);
    }
    doc_.reset();
  }
  if (!fileName_.empty()) {
    std::error_code ec;
    std::filesystem::remove(fileName_, ec);
  }
  return bytes;
}

std::string PdfCls::ExportBase64Content() { return TDecode::Encode64(ExportBytes()); }
