// Names from outside: the gateway's listing, archive entries, and the names
// of files written for the desktop. A name let through is a plain base name.
#include <string>

#include "FuzzCheck.h"
#include "acquirers/ElavonLoad.h"
#include "common/FileProc.h"

namespace {

void CheckPlain(const std::string& name, size_t maxBytes) {
  FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  FUZZ_CHECK(name.size() <= maxBytes);
  FUZZ_CHECK(name.find('/') == std::string::npos);
  for (unsigned char c : name) FUZZ_CHECK(c >= 32 && c != 127);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(FuzzText(data, size));
  for (bool inArchive : {false, true}) {
    std::string why;
    if (auto safe = ELSAFENAME(name, inArchive, &why)) {
      CheckPlain(*safe, 255);
      FUZZ_CHECK(safe->find('\\') == std::string::npos && (*safe)[0] != '.');
      if (!inArchive) FUZZ_CHECK(*safe == name);
    } else {
      FUZZ_CHECK(!why.empty());
    }
  }
  for (unsigned char c : ELSHOWNAME(name)) FUZZ_CHECK(c >= 32 || c == '\t');
  (void)ELFILEDATE(name);
  (void)ELFILEISOCODE(name);
  const std::string base = FILESAFENAME(name);
  CheckPlain(base, 200);
  FUZZ_CHECK(base.find('\\') == std::string::npos);
  return 0;
}
