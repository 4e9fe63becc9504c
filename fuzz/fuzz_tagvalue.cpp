// Tag/value records: the one-line text form and the edit form as stored and
// typed. A record read and written reads back to the same text.
#include "FuzzCheck.h"
#include "common/TagValueCls.h"

namespace {

// What the one-line form can carry: tags without "&", "=" or brackets (the
// form has no escape for tags; a tag that begins with a bracket after a value
// reads as an escaped bracket of that value), and groups with members (an
// empty group reads back as a flag). Foreign text can make either.
bool Representable(const TagValue& tv) {
  for (const auto& e : tv.Entries()) {
    if (e.tag.find_first_of("&=[]") != std::string::npos) return false;
    if (e.isGroup && e.group.empty()) return false;
    for (const auto& m : e.group)
      if (!Representable(m)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  TagValue tv(text);
  const std::string line = tv.GetTVString();
  TagValue back(line);
  if (Representable(tv)) FUZZ_CHECK(back.GetTVString() == line);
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
