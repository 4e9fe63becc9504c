#pragma once
// The print preview of the Qt printer: the recorded document shown in Qt's
// preview window, from which the operator prints it, saves it as PDF
// ("Save as PDF", also on a machine without printers) or closes it.
#include <string>

class QWidget;
class QtPrinter;
struct PrintRecording;

// Shows the preview of a finished document (modal); false when there is no
// widget application to show it in.
bool SHOWPRINTPREVIEW(QtPrinter& printer, QWidget* parent = nullptr);
// Makes SHOWPRINTPREVIEW the preview of every QtPrinter; called at start-up.
void INSTALLPRINTPREVIEW();

// The preview's "Save as PDF": asks the operator for the file (offered in
// PRINTPDFFOLDER under the document's name) and writes the recording into
// it. The file written, "" when cancelled or failed (the failure is shown).
std::string PRINTSAVEASPDF(const PrintRecording& recording);
