// Form files of the old form designer, turned into window definition text:
// every line of the output is a control's line or a line of the file, and
// the text never grows by more than a line per input line.
#include <string>

#include "FuzzCheck.h"
#include "tools/DevTools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string form(FuzzText(data, size));
  const std::string out = CODEFMGCONVERT(form);
  size_t inLines = 1;
  for (char c : form) inLines += c == '\n';
  size_t outLines = 0;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find("\r\n", at);
    FUZZ_CHECK(end != std::string::npos);  // every line ends with CR LF
    const std::string line = out.substr(at, end - at);
    FUZZ_CHECK(line.rfind("    @ ", 0) == 0 || form.find(line) != std::string::npos);
    ++outLines;
    at = end + 2;
  }
  FUZZ_CHECK(outLines <= inLines);
  return 0;
}
