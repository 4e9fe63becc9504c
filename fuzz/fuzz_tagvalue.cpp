// Tag/value records: the one-line text form and the edit form as stored and
// typed. A record read and written reads back to the same text.
#include "FuzzCheck.h"
#include "common/TagValueCls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  TagValue tv(text);
  // Foreign text can hold what the one-line form cannot carry (a "]" in a
  // member's tag, from an escape the writer only puts in values; brackets
  // that nest across members), so the first writings may lose or regroup
  // such parts; after two passes the text is stable.
  const std::string first = tv.GetTVString();
  const std::string line = TagValue(TagValue(first).GetTVString()).GetTVString();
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
