// Base64 text as stored (attachments behind "@", statements' PDF bytes, the
// templates' coded values): any text reads without fault, and bytes written
// in one line or in many read back exactly.
#include "FuzzCheck.h"
#include "common/TDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzText(data, size);
  const std::string bytes = TDecode::Decode64(text);
  // Four characters give at most three bytes.
  FUZZ_CHECK(bytes.size() <= (text.size() + 3) / 4 * 3);

  const std::string line = TDecode::Encode64(bytes);
  FUZZ_CHECK(line.size() == (bytes.size() + 2) / 3 * 4);
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  FUZZ_CHECK(TDecode::Decode64(line) == bytes);

  // The raw input as bytes, written with line breaks.
  const std::string input(text);
  const std::string lines = TDecode::Encode64(input, static_cast<int>(size % 97));
  FUZZ_CHECK(TDecode::Decode64(lines) == input);
  return 0;
}
