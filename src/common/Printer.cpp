#include "common/Printer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "common/Value.h"

PrintAlign PRINTALIGNFROMTEXT(const std::string& justify) {
  char c = justify.empty() ? 'L' : char(std::toupper(static_cast<unsigned char>(justify[0])));
  if (c == 'R') return PrintAlign::Right;
  if (c == 'C') return PrintAlign::Center;
  return PrintAlign::Left;
}

namespace {

void PaperMm(PaperSize paper, double& w, double& h) {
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
  return orientation == PageOrientation::Portrait ? w : h;
}

double PageSetup::HeightMm() const {
  double w, h;
  PaperMm(paper, w, h);
  return orientation == PageOrientation::Portrait ? h : w;
}

// ---- PrintRecording ----

std::vector<PrintItem> PrintRecording::Texts(int page) const {
  std::vector<PrintItem> r;
  for (const auto& it : items)
    if (it.kind == PrintItem::Kind::Text && (page == 0 || it.page == page)) r.push_back(it);
  return r;
}

std::vector<PrintItem> PrintRecording::OnPage(int page) const {
  std::vector<PrintItem> r;
  std::copy_if(items.begin(), items.end(), std::back_inserter(r),
               [page](const PrintItem& it) { return it.page == page; });
  return r;
}

const PrintItem* PrintRecording::FindText(const std::string& text, int page) const {
  for (const auto& it : items)
    if (it.kind == PrintItem::Kind::Text && it.text == text && (page == 0 || it.page == page))
      return &it;
  return nullptr;
}

const PrintFont* PrintRecording::Font(const std::string& name) const {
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
  if (name.empty() || UpperAscii(name) == "DEFAULT") {
    if (defaultPrinter_.empty()) {
      SetError("No default printer is installed");
      return false;
    }
  } else if (std::find(printers_.begin(), printers_.end(), name) == printers_.end()) {
    SetError("Printer not found: " + name);
    return false;
  }
  rec_->printerName = name.empty() ? "DEFAULT" : name;
  return true;
}

void RecordingPrinter::DefineFont(const std::string& name, const std::string& face, double points,
                                  FontStyle style) {
  rec_->fonts[UpperAscii(name)] = PrintFont{face, points, style};
}

bool RecordingPrinter::StartDoc(const std::string& docName) {
  if (rec_->started && !rec_->ended) {
    SetError("A document is already started");
    return false;
  }
  // One recording holds one document; the fonts and the printer choice stay.
  rec_->items.clear();
  rec_->pages = 0;
  rec_->ended = false;
  rec_->started = true;
  rec_->docName = docName;
  rec_->setup = setup_;
  pageOpen_ = false;
  return true;
}

bool RecordingPrinter::StartPage() {
  if (!rec_->started || rec_->ended) {
    SetError("No document is started");
    return false;
  }
  if (pageOpen_) EndPage();
  ++rec_->pages;
  pageOpen_ = true;
  return true;
}

bool RecordingPrinter::EndPage() {
  if (!pageOpen_) return false;
  pageOpen_ = false;
  return true;
}

bool RecordingPrinter::EndDoc() {
  if (!rec_->started || rec_->ended) {
    SetError("No document is started");
    return false;
  }
  if (pageOpen_) EndPage();
  rec_->ended = true;
  return true;
}

bool RecordingPrinter::ReadyToDraw() {
  if (!rec_->started || rec_->ended) {
    SetError("No document is started");
    return false;
  }
  return pageOpen_ || StartPage();
}

double RecordingPrinter::ToMm(double v) const {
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
  return f ? f() : nullptr;
}
