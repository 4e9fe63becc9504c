// Stored text (merchant names, descriptions, statement messages) on its way
// into a PDF: any bytes give single-byte text with no control characters,
// one byte per character read, printable ASCII unchanged; put on a page in
// any alignment, the text stays on the page and the document is still made.
#include <unistd.h>

#include <string>

#include "FuzzCheck.h"
#include "statements/PdfPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  std::string out = PdfToWinAnsi(text);
  FUZZ_CHECK(out.size() <= text.size());
  bool ascii = true;
  size_t leads = 0;  // bytes that start a character in valid UTF-8
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) ascii = false;
    if ((c & 0xC0) != 0x80) ++leads;
  }
  for (unsigned char c : out) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  if (ascii) FUZZ_CHECK(out == text);
  // Every character read gives exactly one byte: never fewer bytes out than
  // characters started in the input.
  FUZZ_CHECK(out.size() >= leads);

  // The document lives in memory; the name is only removed at the export.
  static const std::string file = "/tmp/fuzz_pdf_text_" + std::to_string(::getpid()) + ".pdf";
  PdfCls pdf;
  FUZZ_CHECK(pdf.New(file, text, text, text));
  pdf.Print_SubText(60, 140, text);
  pdf.Print_Number(70, 200, text);
  pdf.Print_Text(80, 100, text, 0, false, true);
  pdf.Print_Header(90, 10, text);
  pdf.Print_Text(100, 20, text, 40);
  pdf.Print_TableHeader(120, 60, text, 30, false, false);
  pdf.Print_SubText(130, 10, "After");
  constexpr double kPageMm = 612 / (72.0 / 25.4);
  bool after = false;
  for (const PdfDrawn& d : pdf.Drawn()) {
    if (d.kind != "text") continue;
    FUZZ_CHECK(d.col >= -1e-6 && d.endCol <= kPageMm + 1e-6);
    FUZZ_CHECK(text.substr(0, d.text.size()) == d.text || d.row >= 100);
    after = after || d.text == "After";
  }
  FUZZ_CHECK(after);
  const std::string bytes = pdf.ExportBytes();
  FUZZ_CHECK(bytes.rfind("%PDF-", 0) == 0);
  FUZZ_CHECK(bytes.find("%%EOF") != std::string::npos);
  return 0;
}
