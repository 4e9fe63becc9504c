#include "ui/PrintPreview.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "platform/QtPrinter.h"

bool SHOWPRINTPREVIEW(QtPrinter& printer, QWidget* parent) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !printer.Device()) return false;
  // The preview repaints on every zoom or page turn; it replays the
  // recording rather than running the report again.
  auto recording = printer.SharedRecording();
  QPrintPreviewDialog dialog(printer.Device(), parent ? parent : QApplication::activeWindow());
  std::string title = recording->docName.empty() ? "Print" : recording->docName;
  dialog.setWindowTitle(QString::fromStdString(title + " - Print Preview"));
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                   [recording](QPrinter* device) { PRINTREPLAY(*recording, *device); });
  dialog.resize(900, 1000);
  dialog.exec();
  return true;
}

void INSTALLPRINTPREVIEW() {
  QtPrinter::SetPreviewHandler([](QtPrinter& printer) { return SHOWPRINTPREVIEW(printer); });
}
