// DES-enciphered values as stored outside our tables: the remembered INI
// password and reset tokens (hexadecimal text) and tagged settings ("^" and
// "%" forms). Any text reads without fault, and a text without a tag comes
// back unchanged. What reads as a value writes and reads back as
// that value (a prefix "0005" reads like "   5", so the bytes may differ).
#include "FuzzCheck.h"
#include "common/DES.h"
#include "common/MiscProc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keys of this program only, never an installation's; set at the first
  // input, once the key store itself exists.
  static const bool keys = (DESSETKEYS("fuzzkey1", "fuzzseed"), true);
  (void)keys;
  const std::string_view text = FuzzText(data, size);

  const std::optional<std::string> plain = DESUNWRAP(text);
  if (text.empty() || (text[0] != '^' && text[0] != '%')) {
    FUZZ_CHECK(plain && *plain == text);
  } else if (plain) {
    const std::optional<std::string> again = DESWRAP(*plain, text[0] == '%' ? 2 : 1);
    FUZZ_CHECK(again && (*again)[0] == text[0]);
    FUZZ_CHECK(DESUNWRAP(*again) == plain);
  }

  // The hexadecimal form of the INI password.
  const std::string bytes = HEXTOBIN(text);
  FUZZ_CHECK(bytes.size() == (text.size() + 1) / 2);
  if (const std::optional<std::string> p = DESDECRYPT(bytes)) {
    const std::optional<std::string> enc = DESENCRYPT(*p);
    FUZZ_CHECK(enc && enc->size() == bytes.size() && DESDECRYPT(*enc) == p);
  }

  // Any text up to the prefix's limit reads back through both keys.
  if (text.size() <= 9999) {
    const std::optional<std::string> two = DESENCRYPT(text, "k1", "k2");
    FUZZ_CHECK(two && two->size() % 8 == 0);
    const std::optional<std::string> back = DESDECRYPT(*two, "k1", "k2");
    FUZZ_CHECK(back && *back == text);
  }
  if (size >= 8) {
    const std::string block(text.substr(0, 8));
    const std::string key(text.substr(8, 8));
    if (!key.empty())
      FUZZ_CHECK(CX_DESDECRYPT(CX_DESENCRYPT(block, key), key) == block);
  }
  return 0;
}
