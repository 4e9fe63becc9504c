/*
 * Qt back end of the recording printer. SelectPrinter chooses the device: an explicit PDF output,
 * a "PDF:" name, a named or default printer, or a PDF device with no file yet when the machine has
 * no printers. After RecordingPrinter has recorded the drawing, EndDoc applies the recorded page
 * setup and offers the recording to the installed preview handler; otherwise it replays the
 * recording page by page onto the device. PRINTTEXTEXTENT measures text the same way
 * PRINTREPLAYPAGE draws it, so layout and output agree. PdfFolderPrinter reselects a numbered PDF
 * file in its folder for each document.
 */
#include "platform/QtPrinter.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Value.h"

namespace {

// One preview handler shared by every QtPrinter in the process; EndDoc copies it under this mutex.
std::mutex gPreviewMutex;
QtPrinter::PreviewHandler gPreview;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Heterogeneous comparator so std::equal_range can look up a page number among the recorded items;
// it relies on the items being sorted by page.
struct PageLess {
  bool operator()(const PrintItem& a, int page) const { return a.page < page; }
  bool operator()(int page, const PrintItem& a) const { return page < a.page; }
};

}  // namespace

QtPrinter::QtPrinter() : RecordingPrinter(nullptr, {}, "") {}
QtPrinter::~QtPrinter() = default;

std::vector<std::string> QtPrinter::AvailablePrinters() {
  std::vector<std::string> r;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) r.push_back(n.toStdString());
  return r;
}

std::string QtPrinter::DefaultPrinterName() {
  return QPrinterInfo::defaultPrinterName().toStdString();
}

void QtPrinter::SetPreviewHandler(PreviewHandler handler) {
  std::lock_guard lock(gPreviewMutex);
  gPreview = std::move(handler);
}

bool QtPrinter::UsePdf(const std::string& path) {
  if (path.empty()) {
    SetError("No PDF file is named");
    return false;
  }
  // HighResolution gives the PDF the same resolution that PRINTTEXTEXTENT measures at.
  device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  device_->setOutputFormat(QPrinter::PdfFormat);
  device_->setOutputFileName(Q(path));
  pdfPath_ = path;
  return true;
}

bool QtPrinter::SelectPrinter(const std::string& name) {
  // Everything from a previous selection is dropped first, so a failed selection leaves no device
  // and no PDF path.
  device_.reset();
  pdfPath_.clear();
  noPrinter_ = false;
  std::string chosen = name.empty() ? "DEFAULT" : name;
  bool ok;
  // Order of choice: a PDF output set by SetPdfOutput wins over any name, then a "PDF:" prefix in
  // any letter case, then an installed printer by name or the default.
  if (!pdfOutput_.empty()) {
    ok = UsePdf(pdfOutput_);
  } else if (UpperAscii(chosen.substr(0, 4)) == "PDF:") {
    ok = UsePdf(chosen.substr(4));
  } else {
    // "default", "DEFAULT" and "" all pick the system default; any other name is looked up as
    // given, e.g. "Lab 2".
    const bool byDefault = UpperAscii(chosen) == "DEFAULT";
    QPrinterInfo info =
        byDefault ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(Q(chosen));
    ok = !info.isNull();
    if (ok) {
      device_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    } else if (QPrinterInfo::availablePrinterNames().isEmpty()) {
      // A machine without any printer (also one whose named printer is
      // gone) still previews, and saves as PDF; the file is asked for when
      // the document is put out (EndDoc).
      device_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
      device_->setOutputFormat(QPrinter::PdfFormat);
      // pdfPath_ stays empty here, so IsPdf() is false and StartDoc skips its folder check;
      // AskPdfFile sets the path at EndDoc.
      noPrinter_ = true;
      ok = true;
    } else {
      // Reached only when printers exist but the named one, or a default, does not.
      SetError(byDefault ? "No default printer is installed" : "Printer not found: " + chosen);
    }
  }
  // The stored name is the one asked for (or "DEFAULT"), not the resolved printer or PDF path.
  if (ok) SetSelectedName(chosen);
  return ok;
}

bool QtPrinter::StartDoc(const std::string& docName) {
  // A document started without any selected device goes to the default printer.
  if (!device_ && !SelectPrinter("DEFAULT")) return false;
  if (IsPdf()) {
    // Found out now rather than after the whole report has been drawn.
    QFileInfo dir(QFileInfo(Q(pdfPath_)).absolutePath());
    if (!dir.isDir() || !dir.isWritable()) {
      SetError("PDF file cannot be written: " + pdfPath_);
      return false;
    }
  }
  return RecordingPrinter::StartDoc(docName);
}

bool QtPrinter::EndDoc() {
  // The base class ends the recording; when it refuses, nothing is put out.
  if (!RecordingPrinter::EndDoc()) return false;
  const PrintRecording& rec = Recording();
  // The setup is applied before the preview too, so the preview and the printed output get the
  // same paper, orientation and document name.
  PRINTAPPLYSETUP(*device_, rec.setup);
  device_->setDocName(Q(rec.docName));
  device_->setCreator(QStringLiteral("Corvanta Admin"));
  if (Preview()) {
    PreviewHandler show;
    {
      // The handler is copied under the lock and called outside it, so the lock is not held while
      // the handler runs.
      std::lock_guard lock(gPreviewMutex);
      show = gPreview;
    }
    // A handler that returns false, or none installed, lets the document go straight to the
    // device.
    if (show && show(*this)) return true;
  }
  // On a machine without printers the operator names the PDF file now; cancelling ends the
  // document with an error and nothing is written.
  if (noPrinter_ && !AskPdfFile()) return false;
  std::string error;
  if (!PRINTREPLAY(rec, *device_, &error)) {
    SetError(error);
    return false;
  }
  return true;
}

bool QtPrinter::AskPdfFile() {
  // The suggested name has path and drive separators replaced: a document "Pay/May: Oct" is
  // offered as PRINTPDFFOLDER() + "Pay_May_ Oct.pdf".
  std::string doc = Recording().docName.empty() ? "Document" : Recording().docName;
  for (char& c : doc)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  auto file = OPERATOR().PickFile("No printer is installed: save " + doc + " as PDF",
                                  PRINTPDFFOLDER() + doc + ".pdf", "PDF files (*.pdf)", true);
  // A cancelled dialog and an empty answer both count as no file.
  if (!file || file->empty()) {
    SetError("No printer is installed; " + doc + " was not saved");
    return false;
  }
  std::string path = *file;
  // The extension is compared case-insensitively: "run.PDF" is kept as it is, "run" becomes
  // "run.pdf".
  if (path.size() < 4 || UpperAscii(path.substr(path.size() - 4)) != ".PDF") path += ".pdf";
  device_->setOutputFileName(Q(path));
  pdfPath_ = path;
  return true;
}

bool QtPrinter::CanReadPicture(const std::string& file) const {
  QImageReader reader(Q(file));
  return reader.canRead();
}

PdfFolderPrinter::PdfFolderPrinter(std::string folder, int& counter, Printed printed)
    : folder_(std::move(folder)), counter_(counter), printed_(std::move(printed)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  // Set at once, because SetPdfOutput wins over any printer name, so even a selection before the
  // first StartDoc writes into this folder.
  SetPdfOutput(folder_ + "printing.pdf");
}

bool PdfFolderPrinter::StartDoc(const std::string& docName) {
  char number[16];
  // The caller's counter advances even when the document later fails, so numbers are never reused;
  // %02d pads but does not cut, so the 100th document is "100".
  std::snprintf(number, sizeof number, "%02d", ++counter_);
  // The document name comes from the program; only plain characters reach
  // the file name.
  std::string name;
  // Anything but letters, digits, blank, '-' and '_' becomes '_': the third document "Pay/May"
  // becomes "<folder>03 Pay_May.pdf", and an unnamed one "Document".
  for (char c : docName.empty() ? std::string("Document") : docName)
    name += std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_' ? c
                                                                                            : '_';
  file_ = folder_ + number + " " + name + ".pdf";
  docName_ = docName;
  SetPdfOutput(file_);
  // Selecting again after SetPdfOutput points the device at this document's own file.
  return SelectPrinter("DEFAULT") && QtPrinter::StartDoc(docName);
}

bool PdfFolderPrinter::EndDoc() {
  // The callback hears of every document that reached EndDoc, the failed ones with ok false.
  const bool ok = QtPrinter::EndDoc();
  if (printed_) printed_(docName_, file_, ok);
  return ok;
}

std::string PRINTPDFFOLDER() {
  std::string folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                           .toStdString();
  // When the documents location is empty or not an existing folder, CPROGRAMFOLDER is offered
  // instead.
  if (folder.empty() || !QFileInfo(Q(folder)).isDir()) folder = CPROGRAMFOLDER;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void INSTALLQTPRINTER(const std::string& pdfOutput) {
  INSTALLQTPRINTMEASURE();
  // The factory captures pdfOutput by value, so every printer it makes sends its documents to the
  // same file.
  SETPRINTERFACTORY([pdfOutput]() -> std::unique_ptr<Printer> {
    auto p = std::make_unique<QtPrinter>();
    if (!pdfOutput.empty()) p->SetPdfOutput(pdfOutput);
    return p;
  });
}

std::string PRINTFONTFACE(const std::string& face) {
  static const std::map<std::string, std::string> kFaces = {
      {"ARIAL", "Liberation Sans"},
      {"ARIAL NARROW", "Liberation Sans Narrow"},
      {"TIMES NEW ROMAN", "Liberation Serif"},
      {"COURIER", "Liberation Mono"},
      {"COURIER NEW", "Liberation Mono"},
      {"LUCIDA CONSOLE", "Liberation Mono"},
      {"QUICKTYPE MONO", "Liberation Mono"},
  };
  // The lookup ignores ASCII case: "courier new" finds Liberation Mono, while an unknown face is
  // returned exactly as given.
  auto f = kFaces.find(UpperAscii(face));
  return f == kFaces.end() ? face : f->second;
}

QFont PRINTQFONT(const PrintFont& f) {
  const std::string face = PRINTFONTFACE(f.face);
  QFont font(Q(face));
  // A face whose replacement name contains "Mono" is hinted as a typewriter (fixed-pitch) face,
  // every other as sans serif.
  font.setStyleHint(face.find("Mono") != std::string::npos ? QFont::TypeWriter : QFont::SansSerif);
  font.setPointSizeF(f.points);
  font.setBold(f.Bold());
  font.setItalic(f.Italic());
  font.setUnderline(f.Underline());
  return font;
}

PrintTextExtent PRINTTEXTEXTENT(const PrintFont& font, const std::string& text) {
  PrintTextExtent e;
  // Without a QGuiApplication there are no fonts to ask, so the width comes from PRINTTEXTESTIMATE
  // and the line from fixed fractions of the point size: at 10 pt the ascent is 10 × 0.9 × 25.4 /
  // 72 ≈ 3.18 mm and the descent ≈ 0.88 mm, with the ink spanning the whole line.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    e.width = PRINTTEXTESTIMATE(font, text);
    e.ascent = font.points * 0.9 * 25.4 / 72;
    e.descent = font.points * 0.25 * 25.4 / 72;
    e.inkTop = 0;
    e.inkBottom = e.ascent + e.descent;
    return e;
  }
  // The resolution of a PDF device (QPrinter::HighResolution), where
  // advances are not rounded to screen pixels.
  static QImage device = [] {
    QImage image(8, 8, QImage::Format_Mono);
    image.setDotsPerMeterX(47244);
    image.setDotsPerMeterY(47244);
    return image;
  }();
  // The font is bound to the image device so its metrics are those at that resolution, not the
  // screen's; dividing by dots per millimetre gives millimetres.
  const QFont deviceFont(PRINTQFONT(font), &device);
  const QFontMetricsF fm(deviceFont, &device);
  const double mm = device.logicalDpiX() / 25.4;
  e.width = fm.horizontalAdvance(Q(text)) / mm;
  e.ascent = fm.ascent() / mm;
  e.descent = fm.descent() / mm;
  // tightBoundingRect is relative to the baseline, negative above it; adding the ascent measures
  // the ink from the row, which is the top of the ascent.
  const QRectF ink = fm.tightBoundingRect(Q(text));  // from the baseline
  e.inkTop = e.ascent + ink.top() / mm;
  e.inkBottom = e.ascent + ink.bottom() / mm;
  return e;
}

void INSTALLQTPRINTMEASURE() {
  SETPRINTTEXTMEASURE(
      [](const PrintFont& font, const std::string& text) { return PRINTTEXTEXTENT(font, text).width; });
}

void PRINTAPPLYSETUP(QPrinter& printer, const PageSetup& setup) {
  // Letter unless the setup asks for Legal or A4.
  QPageSize::PageSizeId size = QPageSize::Letter;
  if (setup.paper == PaperSize::Legal) size = QPageSize::Legal;
  if (setup.paper == PaperSize::A4) size = QPageSize::A4;
  printer.setPageSize(QPageSize(size));
  printer.setPageOrientation(setup.orientation == PageOrientation::Landscape
                                 ? QPageLayout::Landscape
                                 : QPageLayout::Portrait);
  // Positions are measured from the paper's edges, not the printable area.
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  // The four paper sources map onto Qt's upper, lower, manual and automatic trays.
  switch (setup.source) {
    case PaperSource::First:
      printer.setPaperSource(QPrinter::Upper);
      break;
    case PaperSource::Second:
      printer.setPaperSource(QPrinter::Lower);
      break;
    case PaperSource::Manual:
      printer.setPaperSource(QPrinter::Manual);
      break;
    case PaperSource::Default:
      printer.setPaperSource(QPrinter::Auto);
      break;
  }
  printer.setColorMode(setup.monochrome ? QPrinter::GrayScale : QPrinter::Color);
  // Draft asks a real printer for a coarse raster; a PDF keeps its resolution.
  if (printer.outputFormat() == QPrinter::NativeFormat && setup.quality == PrintQuality::Draft)
    printer.setResolution(300);
}

void PRINTREPLAYPAGE(QPainter& painter, const PrintRecording& recording, int page) {
  QPaintDevice* dev = painter.device();
  // Recorded positions are in millimetres; these factors turn them into device pixels, separately
  // for each axis.
  const double mmX = dev->logicalDpiX() / 25.4;
  const double mmY = dev->logicalDpiY() / 25.4;
  // Saved and restored so the fonts and pens set for the items do not stay on the caller's
  // painter.
  painter.save();
  // Items are kept in page order, so a page is one run of them (or one
  // packed page of a long document).
  std::vector<PrintItem> unpacked;
  // Pages within the packed range are expanded by OnPage; the equal_range search over `items` is
  // used only when that gave no items.
  if (page >= 1 && static_cast<size_t>(page) <= recording.packed.size())
    unpacked = recording.OnPage(page);
  auto [first, last] =
      unpacked.empty()
          ? std::equal_range(recording.items.begin(), recording.items.end(), page, PageLess())
          : std::pair{recording.items.end(), recording.items.end()};
  auto draw = [&](const PrintItem& it) {
    switch (it.kind) {
      case PrintItem::Kind::Text: {
        QFont deviceFont(PRINTQFONT(it.font), dev);
        painter.setFont(deviceFont);
        painter.setPen(Qt::black);
        QFontMetricsF fm(deviceFont, dev);
        QString text = Q(it.text);
        double x = it.col * mmX;
        double w = fm.horizontalAdvance(text);
        // With right or centre alignment, col is the right edge or the middle of the text: at col
        // 100 mm, a text 20 mm wide aligned right starts at 80 mm.
        if (it.align == PrintAlign::Right) x -= w;
        if (it.align == PrintAlign::Center) x -= w / 2;
        // The row is the top of the line of text.
        painter.drawText(QPointF(x, it.row * mmY + fm.ascent()), text);
        break;
      }
      case PrintItem::Kind::Line: {
        QPen pen(Qt::black);
        // The pen width is recorded in millimetres and scaled by the horizontal resolution.
        pen.setWidthF(it.pen * mmX);
        painter.setPen(pen);
        painter.drawLine(QPointF(it.col * mmX, it.row * mmY),
                         QPointF(it.col2 * mmX, it.row2 * mmY));
        break;
      }
      case PrintItem::Kind::Picture: {
        // The picture is read from its file at every replay, so each preview repaint reads it
        // again.
        QImage image(Q(it.text));
        if (image.isNull()) break;  // gone since it was drawn: left out
        painter.drawImage(QRectF(it.col * mmX, it.row * mmY, it.width * mmX, it.height * mmY),
                          image);
        break;
      }
    }
  };
  for (const PrintItem& it : unpacked) draw(it);
  for (auto i = first; i != last; ++i) draw(*i);
  painter.restore();
}

bool PRINTREPLAY(const PrintRecording& recording, QPrinter& printer, std::string* error) {
  QPainter painter;
  // The message names the PDF file or the printer, depending on the device's output format.
  if (!painter.begin(&printer)) {
    if (error)
      *error = printer.outputFormat() == QPrinter::PdfFormat
                   ? "PDF file cannot be written: " + printer.outputFileName().toStdString()
                   : "Printer cannot be opened: " + printer.printerName().toStdString();
    return false;
  }
  for (int page = 1; page <= recording.pages; ++page) {
    // newPage is called only between pages, so no blank page follows the last; every page from 1
    // to recording.pages is put out, and one without items comes out blank.
    if (page > 1) printer.newPage();
    PRINTREPLAYPAGE(painter, recording, page);
  }
  painter.end();
  return true;
}
