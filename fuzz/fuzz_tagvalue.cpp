// Tag/value records: the one-line text form and the edit form as stored and
// typed. A record read and written reads back to the same text.
#include "FuzzCheck.h"
#include "common/TagValueCls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  TagValue tv(text);
  const std::string line = tv.GetTVString();
  TagValue back(line);
  FUZZ_CHECK(back.GetTVString() == line);
  (void)tv.ListValues(2);
  (void)tv.GetEditString();

  TagValue edit;
  edit.LoadFromEdit(text);
  const std::string form = edit.GetEditString();
  (void)edit.GetTVString();
  (void)edit.ListValues();
  TagValue edit2;
  edit2.LoadFromEdit(form);
  (void)edit2.GetEditString();
  return 0;
}
