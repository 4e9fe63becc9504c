#pragma once
// The Qt back end of the printer: a named printer or the system default, or a
// PDF file. Drawing is recorded once and replayed onto the device at EndDoc,
// or into a print preview, which repaints from the same recording.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Printer.h"

class QPainter;
class QPrinter;

class QtPrinter : public RecordingPrinter {
 public:
  QtPrinter();
  ~QtPrinter() override;

  // "DEFAULT" (or "") for the system default, a printer name, or
  // "PDF:<path>" for a PDF file. With SetPdfOutput the output goes to that
  // file whatever printer is named.
  bool SelectPrinter(const std::string& name) override;
  void SetPdfOutput(const std::string& path) { pdfOutput_ = path; }
  bool StartDoc(const std::string& docName = "") override;
  // Puts the recording out: into the preview when preview is on and a
  // preview is installed, else straight onto the device.
  bool EndDoc() override;

  // The device, set up for the recorded document; nullptr before a printer
  // is selected.
  QPrinter* Device() { return device_.get(); }
  bool IsPdf() const { return !pdfPath_.empty(); }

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
  std::unique_ptr<QPrinter> device_;
  std::string pdfOutput_;  // the explicit PDF option
  std::string pdfPath_;    // the PDF file of the selected output
};

// Makes QtPrinter the printer of NEWPRINTER(); `pdfOutput`, when given,
// sends every document into that PDF file (a machine without printers).
void INSTALLQTPRINTER(const std::string& pdfOutput = "");

// The installed face standing in for a face the reports name: Arial and
// Arial Narrow -> Liberation Sans (Narrow), Times New Roman -> Liberation
// Serif, Courier, Courier New, Lucida Console, QuickType Mono -> Liberation
// Mono; other faces as they are.
std::string PRINTFONTFACE(const std::string& face);
// Paper, orientation, source, quality and colour of `setup`; the painter's
// origin is the paper's top-left corner.
void PRINTAPPLYSETUP(QPrinter& printer, const PageSetup& setup);
// Paints one page of a recording, positions scaled by the painter's device
// resolution.
void PRINTREPLAYPAGE(QPainter& painter, const PrintRecording& recording, int page);
// Paints every page onto `printer`; false (with `error`) when the device
// cannot be opened, e.g. a PDF file that cannot be written.
bool PRINTREPLAY(const PrintRecording& recording, QPrinter& printer, std::string* error = nullptr);
