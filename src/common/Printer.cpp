/*
 * Turns justification letters into alignments, gives paper sizes in millimetres, and records
 * drawing into a PrintRecording instead of a device. RecordingPrinter adds each text, line and
 * picture as a PrintItem on the current page. When a page ends and more items than packAfter are
 * held, every finished page is packed into a compact string, and ForEach, Texts and OnPage unpack
 * them when read. Text widths come from an installable measure or else from an estimate, and
 * PRINTFITTEXT cuts text to a width with them. NEWPRINTER builds printers through an installable
 * factory; the measure and the factory are process-wide, each behind its own mutex.
 */
#include "common/Printer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/Value.h"

PrintAlign PRINTALIGNFROMTEXT(const std::string& justify) {
  // Only the first letter counts, in any case: "right", "R" and "r" all give Right. Empty or
  // unknown text gives Left.
  char c = justify.empty() ? 'L' : char(std::toupper(static_cast<unsigned char>(justify[0])));
  if (c == 'R') return PrintAlign::Right;
  if (c == 'C') return PrintAlign::Center;
  return PrintAlign::Left;
}

namespace {

void PaperMm(PaperSize paper, double& w, double& h) {
  // Sizes are portrait. Letter is the value after the switch.
  switch (paper) {
    case PaperSize::Legal:
      w = 215.9, h = 355.6;
      return;
    case PaperSize::A4:
      w = 210.0, h = 297.0;
      return;
    case PaperSize::Letter:
      break;
  }
  w = 215.9, h = 279.4;
}

}  // namespace

double PageSetup::WidthMm() const {
  double w, h;
  PaperMm(paper, w, h);
  // Landscape swaps the sides, so Letter in landscape is 279.4 mm wide.
  return orientation == PageOrientation::Portrait ? w : h;
}

double PageSetup::HeightMm() const {
  double w, h;
  PaperMm(paper, w, h);
  return orientation == PageOrientation::Portrait ? h : w;
}

// ---- Packed pages ----
// One item: a byte of flags, the kind, alignment and style, the non-zero
// numbers among row, col, row2, col2, height, width, pen and points as they
// are (8 bytes each), then the text, and the font name and face unless they
// are the previous item's. Texts are a length (7 bits a byte) and their bytes.

namespace {

enum : uint8_t { kSameFont = 1 };

void PutLength(std::string& out, size_t n) {
  // Seven bits a byte, lowest first, with the high bit set when more bytes follow: 300 becomes
  // 0xAC then 0x02, and lengths under 128 take one byte.
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void PutText(std::string& out, const std::string& s) {
  PutLength(out, s.size());
  out += s;
}

size_t GetLength(const std::string& in, size_t& at) {
  size_t n = 0;
  // Stops at the end of the input even when a continuation bit is set, so truncated data yields
  // the bits read so far.
  for (int shift = 0; at < in.size(); shift += 7) {
    const auto b = static_cast<uint8_t>(in[at++]);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return n;
}

std::string GetText(const std::string& in, size_t& at) {
  // The length is clamped to the bytes left, so a read never runs past the end.
  const size_t n = std::min(GetLength(in, at), in.size() - at);
  std::string s = in.substr(at, n);
  at += n;
  return s;
}

void PackItem(std::string& out, const PrintItem& it, const PrintItem* before) {
  // Counts as the same font only when both the name and the whole font match. The first item of a
  // page has no predecessor and always carries its font, so each page unpacks on its own.
  const bool sameFont = before && before->fontName == it.fontName && before->font == it.font;
  out += static_cast<char>(sameFont ? kSameFont : 0);
  out += static_cast<char>(it.kind);
  out += static_cast<char>(it.align);
  out += static_cast<char>(it.font.style);
  const double numbers[] = {it.row,   it.col,  it.row2, it.col2,
                            it.height, it.width, it.pen, it.font.points};
  uint8_t present = 0;
  // Zero numbers are left out. signbit keeps -0.0, so it comes back with its sign. Present numbers
  // are copied in their in-memory form and read back with memcpy in UnpackPage.
  for (size_t i = 0; i < 8; ++i)
    if (numbers[i] != 0 || std::signbit(numbers[i])) present |= static_cast<uint8_t>(1u << i);
  out += static_cast<char>(present);
  for (size_t i = 0; i < 8; ++i)
    if (present & (1u << i)) out.append(reinterpret_cast<const char*>(&numbers[i]), sizeof(double));
  PutText(out, it.text);
  if (!sameFont) {
    PutText(out, it.fontName);
    PutText(out, it.font.face);
  }
}

void UnpackPage(const std::string& in, int page, std::vector<PrintItem>& out) {
  size_t at = 0;
  // An item needs its five fixed bytes (flags, kind, alignment, style, present mask); the loop
  // ends when fewer remain.
  while (at + 5 <= in.size()) {
    PrintItem it;
    const auto flags = static_cast<uint8_t>(in[at]);
    it.kind = static_cast<PrintItem::Kind>(in[at + 1]);
    it.align = static_cast<PrintAlign>(in[at + 2]);
    const auto style = static_cast<FontStyle>(static_cast<uint8_t>(in[at + 3]));
    const auto present = static_cast<uint8_t>(in[at + 4]);
    at += 5;
    double numbers[8] = {};
    for (size_t i = 0; i < 8; ++i)
      if (present & (1u << i)) {
        std::memcpy(&numbers[i], in.data() + at, sizeof(double));
        at += sizeof(double);
      }
    it.page = page;
    it.row = numbers[0];
    it.col = numbers[1];
    it.row2 = numbers[2];
    it.col2 = numbers[3];
    it.height = numbers[4];
    it.width = numbers[5];
    it.pen = numbers[6];
    it.text = GetText(in, at);
    // A same-font item takes its name and face from the previous unpacked item; points and style
    // always come from its own bytes.
    if ((flags & kSameFont) && !out.empty()) {
      it.fontName = out.back().fontName;
      it.font.face = out.back().font.face;
    } else {
      it.fontName = GetText(in, at);
      it.font.face = GetText(in, at);
    }
    it.font.points = numbers[7];
    it.font.style = style;
    out.push_back(std::move(it));
  }
}

}  // namespace

// ---- PrintRecording ----

void PrintRecording::PackBefore(int page) {
  // packed.size() + 1 is the next page to pack, and pages are packed until every page below `page`
  // is. Example: with 2 packed and page 5, pages 3 and 4 are packed. A page's items are taken from
  // the front of items, which holds them in drawing order. A page with no items becomes an empty
  // string, so packed[p - 1] stays page p.
  while (static_cast<int>(packed.size()) + 1 < page) {
    const int p = static_cast<int>(packed.size()) + 1;
    std::string text;
    const PrintItem* before = nullptr;
    size_t n = 0;
    for (; n < items.size() && items[n].page == p; ++n) {
      PackItem(text, items[n], before);
      before = &items[n];
    }
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
    text.shrink_to_fit();
    packed.push_back(std::move(text));
  }
}

void PrintRecording::ForEach(const std::function<void(const PrintItem&)>& each) const {
  std::vector<PrintItem> page;
  // Packed pages come first, then the held items, so every item arrives in page and drawing order;
  // one buffer is reused across pages.
  for (size_t p = 0; p < packed.size(); ++p) {
    page.clear();
    UnpackPage(packed[p], static_cast<int>(p + 1), page);
    for (const PrintItem& it : page) each(it);
  }
  for (const PrintItem& it : items) each(it);
}

std::vector<PrintItem> PrintRecording::Texts(int page) const {
  std::vector<PrintItem> r;
  ForEach([&](const PrintItem& it) {
    // Page 0 means every page.
    if (it.kind == PrintItem::Kind::Text && (page == 0 || it.page == page)) r.push_back(it);
  });
  return r;
}

std::vector<PrintItem> PrintRecording::OnPage(int page) const {
  std::vector<PrintItem> r;
  // A page in the packed range is unpacked from its string; any other is searched among the held
  // items, and a page never drawn gives an empty result.
  if (page >= 1 && static_cast<size_t>(page) <= packed.size()) {
    UnpackPage(packed[static_cast<size_t>(page - 1)], page, r);
    return r;
  }
  std::copy_if(items.begin(), items.end(), std::back_inserter(r),
               [page](const PrintItem& it) { return it.page == page; });
  return r;
}

const PrintItem* PrintRecording::FindText(const std::string& text, int page) const {
  // The pointer points into items and holds only until items next changes: drawing, packing or
  // StartDoc.
  for (const auto& it : items)
    if (it.kind == PrintItem::Kind::Text && it.text == text && (page == 0 || it.page == page))
      return &it;
  return nullptr;
}

const PrintFont* PrintRecording::Font(const std::string& name) const {
  // DefineFont stores names upper-cased, so lookups ignore ASCII case.
  auto f = fonts.find(UpperAscii(name));
  return f == fonts.end() ? nullptr : &f->second;
}

// ---- RecordingPrinter ----

RecordingPrinter::RecordingPrinter(std::shared_ptr<PrintRecording> sink,
                                   std::vector<std::string> printers, std::string defaultPrinter)
    : rec_(sink ? std::move(sink) : std::make_shared<PrintRecording>()),
      printers_(std::move(printers)),
      defaultPrinter_(std::move(defaultPrinter)) {}

bool RecordingPrinter::SelectPrinter(const std::string& name) {
  // Empty or "DEFAULT" in any case needs a default printer to exist. Any other name must match a
  // listed printer exactly, case included.
  if (name.empty() || UpperAscii(name) == "DEFAULT") {
    if (defaultPrinter_.empty()) {
      SetError("No default printer is installed");
      return false;
    }
  } else if (std::find(printers_.begin(), printers_.end(), name) == printers_.end()) {
    SetError("Printer not found: " + name);
    return false;
  }
  // The name is stored as given, except that empty becomes "DEFAULT".
  rec_->printerName = name.empty() ? "DEFAULT" : name;
  return true;
}

void RecordingPrinter::DefineFont(const std::string& name, const std::string& face, double points,
                                  FontStyle style) {
  // Redefining a name replaces it. Items drawn later take the new font; earlier items keep their
  // own copy.
  rec_->fonts[UpperAscii(name)] = PrintFont{face, points, style};
}

bool RecordingPrinter::StartDoc(const std::string& docName) {
  // Refused while a document is open; after EndDoc a new StartDoc restarts the recording.
  if (rec_->started && !rec_->ended) {
    SetError("A document is already started");
    return false;
  }
  // One recording holds one document; the fonts and the printer choice stay.
  rec_->items.clear();
  rec_->packed.clear();
  rec_->pages = 0;
  rec_->ended = false;
  rec_->started = true;
  rec_->docName = docName;
  // The recording keeps the set-up as it stands at StartDoc.
  rec_->setup = setup_;
  pageOpen_ = false;
  return true;
}

bool RecordingPrinter::StartPage() {
  if (!rec_->started || rec_->ended) {
    SetError("No document is started");
    return false;
  }
  // A page that is still open is ended first, so pages counts every StartPage of the document.
  if (pageOpen_) EndPage();
  ++rec_->pages;
  pageOpen_ = true;
  return true;
}

bool RecordingPrinter::EndPage() {
  if (!pageOpen_) return false;
  pageOpen_ = false;
  // Packing runs only when more than packAfter items are held. Passing pages + 1 packs every page
  // up to the one just ended, so a long report is packed as PageCheck turns its pages.
  if (rec_->items.size() > rec_->packAfter) rec_->PackBefore(rec_->pages + 1);
  return true;
}

bool RecordingPrinter::EndDoc() {
  if (!rec_->started || rec_->ended) {
    SetError("No document is started");
    return false;
  }
  // An open page is ended here too, so the last page can also be packed.
  if (pageOpen_) EndPage();
  rec_->ended = true;
  return true;
}

bool RecordingPrinter::ReadyToDraw() {
  if (!rec_->started || rec_->ended) {
    SetError("No document is started");
    return false;
  }
  // Drawing before any StartPage opens a page on its own.
  return pageOpen_ || StartPage();
}

double RecordingPrinter::ToMm(double v) const {
  // Items are always stored in millimetres; with inches, 2 becomes 50.8.
  return setup_.units == PrintUnits::Inches ? v * 25.4 : v;
}

void RecordingPrinter::Text(double row, double col, const std::string& text,
                            const std::string& font, PrintAlign align) {
  if (!ReadyToDraw()) return;
  PrintItem it;
  it.kind = PrintItem::Kind::Text;
  it.page = rec_->pages;
  it.row = ToMm(row);
  it.col = ToMm(col);
  it.text = text;
  it.fontName = font;
  // The font is resolved when the text is drawn. An unknown name keeps the default PrintFont, but
  // the name is still recorded.
  if (const PrintFont* f = rec_->Font(font)) it.font = *f;
  it.align = align;
  rec_->items.push_back(std::move(it));
}

void RecordingPrinter::Line(double row1, double col1, double row2, double col2, double pen) {
  if (!ReadyToDraw()) return;
  PrintItem it;
  it.kind = PrintItem::Kind::Line;
  it.page = rec_->pages;
  it.row = ToMm(row1);
  it.col = ToMm(col1);
  it.row2 = ToMm(row2);
  it.col2 = ToMm(col2);
  it.pen = ToMm(pen);
  rec_->items.push_back(std::move(it));
}

bool RecordingPrinter::CanReadPicture(const std::string& file) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool RecordingPrinter::Picture(double row, double col, double height, double width,
                               const std::string& file) {
  // Checked before ReadyToDraw, so an unreadable file opens no page and records nothing.
  // PRINTSTARTREPORT ignores this result.
  if (!CanReadPicture(file)) {
    SetError("Picture cannot be read: " + file);
    return false;
  }
  if (!ReadyToDraw()) return false;
  PrintItem it;
  it.kind = PrintItem::Kind::Picture;
  it.page = rec_->pages;
  it.row = ToMm(row);
  it.col = ToMm(col);
  it.height = ToMm(height);
  it.width = ToMm(width);
  it.text = file;
  rec_->items.push_back(std::move(it));
  return true;
}

PrintFont RecordingPrinter::FontOf(const std::string& name) const {
  const PrintFont* f = rec_->Font(name);
  // An unknown name gives a default PrintFont, and TextWidth and FitText then measure with it.
  return f ? *f : PrintFont{};
}

double Printer::TextWidth(const std::string& text, const std::string& font) const {
  return PRINTTEXTWIDTH(FontOf(font), text);
}

std::string Printer::FitText(const std::string& text, const std::string& font, double width) const {
  return PRINTFITTEXT(FontOf(font), text, width);
}

// ---- Text widths ----

namespace {
std::mutex gMeasureMutex;
PrintTextMeasure gMeasure;

// A byte that starts a UTF-8 character.
bool CharStart(unsigned char c) {
  return (c & 0xC0) != 0x80;
}
}  // namespace

void SETPRINTTEXTMEASURE(PrintTextMeasure measure) {
  std::lock_guard lock(gMeasureMutex);
  gMeasure = std::move(measure);
}

double PRINTTEXTWIDTH(const PrintFont& font, const std::string& text) {
  // The function is copied under the lock and called outside it, so the lock is held only for the
  // copy.
  PrintTextMeasure m;
  {
    std::lock_guard lock(gMeasureMutex);
    m = gMeasure;
  }
  return m ? m(font, text) : PRINTTEXTESTIMATE(font, text);
}

double PRINTTEXTESTIMATE(const PrintFont& font, const std::string& text) {
  size_t chars = 0;
  // Counts UTF-8 characters, not bytes.
  for (unsigned char c : text) chars += CharStart(c) ? 1 : 0;
  const std::string face = UpperAscii(font.face);
  const bool fixedPitch = face.find("MONO") != std::string::npos ||
                          face.find("COURIER") != std::string::npos ||
                          face.find("CONSOLE") != std::string::npos;
  // Faces naming MONO, COURIER or CONSOLE use 0.6 em a character. Example: "Amount" in a 10-point
  // bold proportional face is 6 × 0.55 × 10 × 25.4 / 72, about 11.6 mm.
  const double em = fixedPitch ? 0.6 : font.Bold() ? 0.55 : 0.5;
  return double(chars) * em * font.points * 25.4 / 72.0;
}

std::string PRINTFITTEXT(const PrintFont& font, const std::string& text, double width) {
  width += 1e-6;  // a text exactly as wide as the room fits, whatever the rounding
  if (PRINTTEXTWIDTH(font, text) <= width) return text;
  // Widths grow with the length, so the longest start that fits is found
  // by halving over the character boundaries.
  std::vector<size_t> ends;
  // ends holds the byte offset after each character, so a cut never splits a UTF-8 sequence; "abc"
  // gives 1, 2 and 3.
  for (size_t i = 1; i <= text.size(); ++i)
    if (i == text.size() || CharStart(static_cast<unsigned char>(text[i]))) ends.push_back(i);
  size_t lo = 0, hi = ends.size();  // ends[lo - 1] fits (none when lo is 0)
  while (lo < hi) {
    // Rounding mid up makes lo = mid always advance, so the search ends with lo characters as the
    // longest start that fits.
    const size_t mid = (lo + hi + 1) / 2;
    if (PRINTTEXTWIDTH(font, text.substr(0, ends[mid - 1])) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // Empty when not even one character fits. Trailing blanks are dropped, so the result may be
  // narrower than the room.
  std::string cut = lo == 0 ? std::string() : text.substr(0, ends[lo - 1]);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut;
}

// ---- Factory ----

namespace {
std::mutex gFactoryMutex;
PrinterFactory gFactory;
}  // namespace

void SETPRINTERFACTORY(PrinterFactory factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}

std::unique_ptr<Printer> NEWPRINTER() {
  PrinterFactory f;
  {
    std::lock_guard lock(gFactoryMutex);
    f = gFactory;
  }
  // Without a factory this gives nullptr, which callers such as PRINTSTARTREPORT treat as a
  // failure.
  return f ? f() : nullptr;
}
