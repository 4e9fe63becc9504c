#include "terminals/ReportPrinter.h"

#include "common/Operator.h"

std::unique_ptr<Printer> TERMREPORTSTART(const std::string& printer, const std::string& title) {
  std::unique_ptr<Printer> p = NEWPRINTER();
  if (!p || !p->SelectPrinter(printer)) {
    OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
    return nullptr;
  }
  p->SetPreview(true);
  p->SetUnits(PrintUnits::Millimetres);
  p->SetPaper(PaperSize::Letter);
  p->SetOrientation(PageOrientation::Portrait);
  p->SetPaperSource(PaperSource::First);
  p->SetQuality(PrintQuality::Draft);
  p->SetMonochrome(true);
  p->DefineFont("TitleFont", "Arial", 14, FontStyle::Bold);
  p->DefineFont("RegFont", "Arial", 9);
  p->DefineFont("SmallFont", "Arial Narrow", 8);
  p->DefineFont("BoldFont", "Arial", 10, FontStyle::Bold);
  p->DefineFont("ItalFont", "Arial", 9, FontStyle::Italic);
  p->DefineFont("MonoFont", "Lucida Console", 9);
  p->DefineFont("MonoSmall", "QuickType Mono", 7);
  p->DefineFont("MonoSmBold", "QuickType Mono", 7, FontStyle::Bold);
  if (!p->StartDoc(title) || !p->StartPage()) {
    OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
    return nullptr;
  }
  return p;
}
