// A CPA-005 file picked for renumbering: any bytes give a renumbered file or
// none, never a crash, and renumbering never changes what the file pays.
#include "FuzzCheck.h"
#include "funding/EftCpa005.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzText(data, size);
  const auto payments = CPA005PAYMENTS(text);
  const auto renumbered = CPA005RENUMBER(text, "0042");
  if (!renumbered) return 0;
  FUZZ_CHECK(renumbered->size() % (CPA005RECLEN + 2) == 0);
  for (size_t at = 0; at < renumbered->size(); at += CPA005RECLEN + 2)
    FUZZ_CHECK(renumbered->compare(at + 20, 4, "0042") == 0);
  FUZZ_CHECK(EFTITEMSKEY(CPA005PAYMENTS(*renumbered)) == EFTITEMSKEY(payments));
  return 0;
}
