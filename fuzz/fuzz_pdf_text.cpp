// Stored text (merchant names, descriptions) on its way into a PDF: any
// bytes give single-byte text with no control characters, one byte per
// character read, printable ASCII unchanged.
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
  return 0;
}
