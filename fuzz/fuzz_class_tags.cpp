// The record class generator reads a table's newest Cargo text: whatever its
// tags, each typed accessor it writes is named by a C++ identifier and the
// tag itself sits in a closed string literal.
#include <cctype>
#include <string>

#include "FuzzCheck.h"
#include "common/TagValueCls.h"
#include "data/TMySQL.h"
#include "tools/MakeClass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakeClassRequest r;
  r.table = "sample";
  r.key = "id";
  r.className = "SampleCls";
  r.now = "20260101000000";
  r.columns = {{"id", MySQLType::Long}, {"Cargo", MySQLType::Blob}};
  const TagValue tags(FuzzText(data, size));
  for (const auto& e : tags.Entries()) r.cargoTags.push_back(e.tag);
  const std::string out = MAKECLASSSOURCE(r);
  size_t count = 0;
  for (size_t at = out.find("  CARGO_TEXT("); at != std::string::npos;
       at = out.find("  CARGO_TEXT(", at + 1)) {
    ++count;
    size_t p = at + 13;
    FUZZ_CHECK(p < out.size() && !std::isdigit(static_cast<unsigned char>(out[p])));
    while (p < out.size() && (std::isalnum(static_cast<unsigned char>(out[p])) || out[p] == '_'))
      ++p;
    FUZZ_CHECK(p > at + 13 && p < out.size() && out[p] == ',');
    // The literal after the name closes before the line ends.
    const size_t eol = out.find('\n', p);
    FUZZ_CHECK(eol != std::string::npos);
    bool escaped = false, open = false;
    for (size_t i = p; i < eol; ++i) {
      if (escaped) {
        escaped = false;
      } else if (out[i] == '\\') {
        escaped = true;
      } else if (out[i] == '"') {
        open = !open;
      }
    }
    FUZZ_CHECK(!open);
  }
  FUZZ_CHECK(count == r.cargoTags.size());
  return 0;
}
