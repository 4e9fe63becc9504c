/*
 * Lets the operator preview a recorded print job and save it as a PDF file. SHOWPRINTPREVIEW opens
 * Qt's preview dialog on the printer's device; it paints every page by replaying the printer's
 * shared recording and adds a Save as PDF toolbar action. That action calls PRINTSAVEASPDF, which
 * asks the operator for a file and replays the same recording into a PDF QPrinter.
 * INSTALLPRINTPREVIEW makes SHOWPRINTPREVIEW QtPrinter's preview handler.
 */
#include "ui/PrintPreview.h"

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "platform/QtPrinter.h"
#include "ui/Kit.h"
#include "ui/KitPrivate.h"

std::string PRINTSAVEASPDF(const PrintRecording& recording) {
  std::string doc = recording.docName.empty() ? "Document" : recording.docName;
  // Path separators and ':' become '_' so the document name can serve as a file name. For example
  // "Sales 1/2" is offered as "Sales 1_2.pdf".
  for (char& c : doc)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  auto file = OPERATOR().PickFile("Save " + doc + " as PDF", PRINTPDFFOLDER() + doc + ".pdf",
                                  "PDF files (*.pdf)", true);
  if (!file || file->empty()) return "";
  std::string path = *file;
  // ".pdf" is appended unless the path already ends with it in any case. A path of "report"
  // becomes "report.pdf", while "report.PDF" is kept as it is.
  if (path.size() < 4 || UpperAscii(path.substr(path.size() - 4)) != ".PDF") path += ".pdf";
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(QString::fromStdString(path));
  PRINTAPPLYSETUP(pdf, recording.setup);
  pdf.setDocName(QString::fromStdString(recording.docName));
  pdf.setCreator(QStringLiteral("Corvanta Admin"));
  std::string error;
  // On failure the operator is told with a stop message and "" is returned, as it is when the file
  // dialog is cancelled.
  if (!PRINTREPLAY(recording, pdf, &error)) {
    OPERATOR().Message(MsgKind::Stop, "Save as PDF",
                       "The PDF file could not be written:\r\n" + path + "\r\n" + error);
    return "";
  }
  return path;
}

bool SHOWPRINTPREVIEW(QtPrinter& printer, QWidget* parent) {
  // Returns false without a widget application or without a printer device, since the dialog
  // cannot be shown then.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !printer.Device()) return false;
  // The preview repaints on every zoom or page turn; it replays the
  // recording rather than running the report again.
  auto recording = printer.SharedRecording();
  QPrintPreviewDialog dialog(printer.Device(), parent ? parent : QApplication::activeWindow());
  dialog.setObjectName("PrintPreview");
  std::string title = recording->docName.empty() ? "Print" : recording->docName;
  dialog.setWindowTitle(QString::fromStdString(title + " - Print Preview"));
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                   [recording](QPrinter* device) { PRINTREPLAY(*recording, *device); });
  if (QToolBar* bar = dialog.findChild<QToolBar*>()) {
    // Without a printer Qt's own print button would only export to PDF
    // through a dialog of its own: "Save as PDF" takes its place.
    if (printer.NoPrinter())
      for (QAction* a : bar->actions())
        if (a->text() == QObject::tr("Print")) a->setVisible(false);
    bar->addSeparator();
    QAction* save = bar->addAction(QStringLiteral("Save as PDF"));
    save->setObjectName("a_savepdf");
    save->setToolTip(QStringLiteral("Save this document as a PDF file"));
    QObject::connect(save, &QAction::triggered, [recording] {
      // Guard keeps an exception from the save so it cannot cross Qt's frames; KitRethrowPending
      // rethrows it after exec() returns.
      kitimpl::Guard([&] { PRINTSAVEASPDF(*recording); });
    });
  }
  dialog.resize(900, 1000);
  dialog.exec();
  KitRethrowPending();
  return true;
}

void INSTALLPRINTPREVIEW() {
  QtPrinter::SetPreviewHandler([](QtPrinter& printer) { return SHOWPRINTPREVIEW(printer); });
}
