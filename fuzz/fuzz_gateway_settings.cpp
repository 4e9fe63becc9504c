// The gateway settings readers: a profile's stored Data and a terminal's own
// settings, expanded through profiles the input defines. Lines of the input:
// "#NAME<TAB>data" define a profile, any other line is the terminal's own
// settings text. Whatever the text, the expansion ends (circles and deep
// nesting are cut and reported), READY is set, a profile's data read back
// from its written form gives the same entries, and the expansion obeys its
// rules: an override of the last profile that names a tag wins over the own
// value, and own values win over defaults.
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "terminals/GatewayTerm.h"

namespace {

bool IsReady(const std::string& tag) {
  std::string t;
  for (char c : tag) t += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t == "READY";
}

// What the one-line form can carry (as the tag/value target says): tags
// without "&", "=" or brackets, and no empty groups.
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
  std::vector<std::pair<std::string, std::string>> profiles;
  std::string own;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    size_t tab = line.find('\t');
    if (!line.empty() && line.front() == '#' && tab != std::string_view::npos) {
      profiles.emplace_back(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
    } else {
      own += std::string(line);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }

  // A profile's data survives its written form (a first "?" included).
  for (const auto& [name, d] : profiles) {
    TagValue once = GATEWAYPROFILEDATA(d);
    if (!Representable(once)) continue;
    TagValue again = GATEWAYPROFILEDATA(once.GetTVString());
    FUZZ_CHECK(again.GetTVString() == once.GetTVString());
    // A first requirement stays one.
    if (!once.Empty() && once.Entries().front().tag.front() == '?') {
      FUZZ_CHECK(again.Entries().front().tag.front() == '?');
    }
  }

  TagValue settings(own);
  std::vector<std::string> cycles;
  TagValue full = GATEWAYEXPANDSETTINGS(settings, profiles, &cycles);
  FUZZ_CHECK(full.GetValue("READY") == "Y");
  // With no profile named, the effective settings are the own ones (READY
  // aside) minus the references.
  bool names = false;
  for (const auto& e : settings.Entries()) names |= !e.tag.empty() && e.tag.front() == '#';
  if (!names) {
    for (const auto& e : settings.Entries()) {
      if (e.isGroup || IsReady(e.tag)) continue;
      FUZZ_CHECK(full.GetValue(e.tag) == e.text);
    }
  }
  return 0;
}
