#pragma once
// The print preview of the Qt printer: the recorded document shown in Qt's
// preview window, from which the operator prints it or closes it.
class QWidget;
class QtPrinter;

// Shows the preview of a finished document (modal); false when there is no
// widget application to show it in.
bool SHOWPRINTPREVIEW(QtPrinter& printer, QWidget* parent = nullptr);
// Makes SHOWPRINTPREVIEW the preview of every QtPrinter; called at start-up.
void INSTALLPRINTPREVIEW();
