// The record class generator reads a table's newest Cargo text: whatever its
// tags, each typed accessor it writes is a line of its own, named by a C++
// identifier, with the tag itself in a closed string literal that reads back
// as the tag. The lines are parsed as the compiler would see them, so a tag
// whose text looks like an accessor is never taken for one.
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "common/TagValueCls.h"
#include "data/TMySQL.h"
#include "tools/MakeClass.h"

namespace {

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// The string of the C++ literal at `p` (which must be '"'), with `p` moved
// past it; nullopt when the literal does not close on the line. Escapes are
// the ones the generator writes: \" \\ and three octal digits.
std::optional<std::string> ReadLiteral(const std::string& line, size_t& p) {
  if (p >= line.size() || line[p] != '"') return std::nullopt;
  std::string s;
  for (++p; p < line.size(); ++p) {
    const char c = line[p];
    if (c == '"') {
      ++p;
      return s;
    }
    if (c != '\\') {
      s += c;
      continue;
    }
    if (p + 1 >= line.size()) return std::nullopt;
    const char e = line[++p];
    if (e == '"' || e == '\\') {
      s += e;
    } else if (p + 2 < line.size() && IsOctal(e) && IsOctal(line[p + 1]) && IsOctal(line[p + 2])) {
      s += static_cast<char>((e - '0') * 64 + (line[p + 1] - '0') * 8 + (line[p + 2] - '0'));
      p += 2;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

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

  const std::string macro = "  CARGO_TEXT(";
  std::vector<std::string> read;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, macro.size(), macro) != 0) continue;
    size_t p = macro.size();
    FUZZ_CHECK(p < line.size() && !std::isdigit(static_cast<unsigned char>(line[p])));
    const size_t name = p;
    while (p < line.size() && (std::isalnum(static_cast<unsigned char>(line[p])) || line[p] == '_'))
      ++p;
    FUZZ_CHECK(p > name && p < line.size() && line[p] == ',');
    ++p;
    while (p < line.size() && line[p] == ' ') ++p;
    const auto tag = ReadLiteral(line, p);
    FUZZ_CHECK(tag.has_value());
    FUZZ_CHECK(line.substr(p) == ", \"\")");
    read.push_back(*tag);
  }
  FUZZ_CHECK(read == r.cargoTags);
  return 0;
}
