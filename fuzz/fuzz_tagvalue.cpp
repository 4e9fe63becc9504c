// Tag/value records: the one-line text form and the edit form as stored and
// typed. Whatever a reader makes of any text (damaged groups and stray
// brackets included), the record written in the one-line form reads back as
// that record, so a value saved beside a damaged entry reads back as saved.
// The one change the form makes is documented: a group without members
// reads back as a flag.
#include "FuzzCheck.h"
#include "common/TagValueCls.h"

namespace {

bool SameRecord(const TagValue& a, const TagValue& b);

bool SameEntry(const TagValue::Entry& a, const TagValue::Entry& b) {
  if (a.tag != b.tag) return false;
  const bool aText = !a.isGroup || a.group.empty();
  const bool bText = !b.isGroup || b.group.empty();
  if (aText || bText) return aText && bText && a.text == b.text;
  if (a.group.size() != b.group.size()) return false;
  for (size_t i = 0; i < a.group.size(); ++i)
    if (!SameRecord(a.group[i], b.group[i])) return false;
  return true;
}

bool SameRecord(const TagValue& a, const TagValue& b) {
  if (a.Size() != b.Size()) return false;
  for (size_t i = 0; i < a.Size(); ++i)
    if (!SameEntry(a.Entries()[i], b.Entries()[i])) return false;
  return true;
}

// The record written, changed beside its other entries, reads back whole.
void CheckWritesBack(TagValue tv) {
  const std::string line = tv.GetTVString();
  const TagValue back(line);
  FUZZ_CHECK(SameRecord(back, tv));
  FUZZ_CHECK(TagValue(back.GetTVString()).GetTVString() == back.GetTVString());
  tv.SetValue("Title", "Saved & kept");
  const TagValue saved(tv.GetTVString());
  FUZZ_CHECK(SameRecord(saved, tv));
  FUZZ_CHECK(saved.GetValue("Title") == "Saved & kept");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  TagValue tv(text);
  CheckWritesBack(tv);
  (void)tv.ListValues(2);
  (void)tv.GetEditString();

  TagValue edit;
  edit.LoadFromEdit(text);
  CheckWritesBack(edit);
  const std::string form = edit.GetEditString();
  (void)edit.ListValues();
  TagValue edit2;
  edit2.LoadFromEdit(form);
  (void)edit2.GetEditString();
  return 0;
}
