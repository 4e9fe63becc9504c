// JSON text (web answers, stored JSON, tag/value records from JSON): the
// reader into values, the writer's text read back, and the tag/value loader.
#include "FuzzCheck.h"
#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/TagValueCls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  if (auto v = JSONPARSE(text)) {
    const std::string out = JSONTEXT(*v);
    auto back = JSONPARSE(out);
    FUZZ_CHECK(back);
    FUZZ_CHECK(JSONTEXT(*back) == out);
    (void)XTOC(*v);
  }
  OJson j = OJson::parse(text, nullptr, false);
  if (!j.is_discarded()) (void)JSONTEXT(JSONTOVALUE(j));
  TagValue tv;
  if (tv.LoadFromJSON(text)) (void)tv.GetTVString();
  return 0;
}
