#pragma once
// The Qt back end of the printer: a named printer or the system default, or a
// PDF file. Drawing is recorded once and replayed onto the device at EndDoc,
// or into a print preview, which repaints from the same recording.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Printer.h"

class QFont;
class QPainter;
class QPrinter;

class QtPrinter : public RecordingPrinter {
 public:
  QtPrinter();
  ~QtPrinter() override;

  // "DEFAULT" (or "") for the system default, a printer name, or
  // "PDF:<path>" for a PDF file. With SetPdfOutput the output goes to that
  // file whatever printer is named. On a machine with no printer at all,
  // "DEFAULT" still succeeds: the preview shows the document (and saves it
  // as PDF), and a document put out without preview asks the operator for a
  // PDF file instead of failing.
  bool SelectPrinter(const std::string& name) override;
  void SetPdfOutput(const std::string& path) { pdfOutput_ = path; }
  bool StartDoc(const std::string& docName = "") override;
  // Puts the recording out: into the preview when preview is on and a
  // preview is installed, else straight onto the device (without a printer:
  // into the PDF file the operator names; false when he names none).
  bool EndDoc() override;

  // The device, set up for the recorded document; nullptr before a printer
  // is selected.
  QPrinter* Device() { return device_.get(); }
  bool IsPdf() const { return !pdfPath_.empty(); }
  // "DEFAULT" was chosen on a machine without printers.
  bool NoPrinter() const { return noPrinter_; }

  // The printers installed on this machine, and the default one ("" if none).
  static std::vector<std::string> AvailablePrinters();
  static std::string DefaultPrinterName();

  // Shows the preview of a finished recording; false when it cannot (no
  // widgets), and the document then goes straight to the device. The window
  // layer installs it (ui/PrintPreview.h).
  using PreviewHandler = std::function<bool(QtPrinter&)>;
  static void SetPreviewHandler(PreviewHandler handler);

 protected:
  bool CanReadPicture(const std::string& file) const override;

 private:
  bool UsePdf(const std::string& path);
  bool AskPdfFile();
  std::unique_ptr<QPrinter> device_;
  bool noPrinter_ = false;
  std::string pdfOutput_;  // the explicit PDF option
  std::string pdfPath_;    // the PDF file of the selected output
};

// Every document straight (no preview) into a PDF file of its own in a
// folder: "01 <document name>.pdf", "02 ..." in print order (the counter is
// the caller's, so it runs on over many printer objects). `printed` hears of
// each document with its file and whether it was written. For machines
// without printers: the test driver's --pdf and the demo month.
class PdfFolderPrinter : public QtPrinter {
 public:
  using Printed = std::function<void(const std::string& doc, const std::string& file, bool ok)>;
  PdfFolderPrinter(std::string folder, int& counter, Printed printed = nullptr);
  bool StartDoc(const std::string& docName = "") override;
  bool EndDoc() override;

 private:
  std::string folder_;
  int& counter_;
  Printed printed_;
  std::string file_, docName_;
};

// Where a PDF is offered first: the user's documents folder, else the
// program folder; ends with "/".
std::string PRINTPDFFOLDER();

// Makes QtPrinter the printer of NEWPRINTER(); `pdfOutput`, when given,
// sends every document into that PDF file (a machine without printers).
void INSTALLQTPRINTER(const std::string& pdfOutput = "");

// The installed face standing in for a face the reports name: Arial and
// Arial Narrow -> Liberation Sans (Narrow), Times New Roman -> Liberation
// Serif, Courier, Courier New, Lucida Console, QuickType Mono -> Liberation
// Mono; other faces as they are.
std::string PRINTFONTFACE(const std::string& face);
// The Qt font a printed text is drawn in (face by PRINTFONTFACE).
QFont PRINTQFONT(const PrintFont& font);
// Extent in millimetres of a text as PRINTREPLAYPAGE draws it: its advance,
// the font's ascent and descent (the row is the top of the ascent), and the
// ink of this text's glyphs from `inkTop` to `inkBottom` below the row.
// Measured at the PDF device's 1200 dpi; without a QGuiApplication (no fonts
// to ask) PRINTTEXTESTIMATE and a line of 1.15 em.
struct PrintTextExtent {
  double width = 0, ascent = 0, descent = 0;
  double inkTop = 0, inkBottom = 0;
};
PrintTextExtent PRINTTEXTEXTENT(const PrintFont& font, const std::string& text);
// Makes PRINTTEXTEXTENT's width the measure of PRINTTEXTWIDTH.
void INSTALLQTPRINTMEASURE();

// Paper, orientation, source, quality and colour of `setup`; the painter's
// origin is the paper's top-left corner.
void PRINTAPPLYSETUP(QPrinter& printer, const PageSetup& setup);
// Paints one page of a recording, positions scaled by the painter's device
// resolution.
void PRINTREPLAYPAGE(QPainter& painter, const PrintRecording& recording, int page);
// Paints every page onto `printer`; false (with `error`) when the device
// cannot be opened, e.g. a PDF file that cannot be written.
bool PRINTREPLAY(const PrintRecording& recording, QPrinter& printer, std::string* error = nullptr);
