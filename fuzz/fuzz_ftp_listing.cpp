// The gateway's listing of its inbox ("FTPList.txt", as the curl program
// wrote it): every line that names something is either fetched or refused,
// in the listing's order; a name fetched is a plain base name exactly as
// listed (it becomes a file of the inbox and a part of the download's URL);
// a refused one is shown printable, with a reason.
#include <cctype>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "acquirers/ElavonLoad.h"

namespace {

bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  const ElListing listing = ELREADLISTING(text);

  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line != "." && line != "..") lines.push_back(line);
  }
  FUZZ_CHECK(listing.wanted.size() + listing.refused.size() == lines.size());

  size_t w = 0, r = 0;
  for (const std::string& line : lines) {
    if (w < listing.wanted.size() && listing.wanted[w] == line) {
      ++w;
      FUZZ_CHECK(Printable(line) && line.size() <= 255);
      FUZZ_CHECK(line.find_first_of("/\\") == std::string::npos);
      FUZZ_CHECK(line[0] != '.');
      FUZZ_CHECK(!(line.size() >= 2 && std::isalpha(static_cast<unsigned char>(line[0])) &&
                   line[1] == ':'));
      continue;
    }
    FUZZ_CHECK(r < listing.refused.size());
    const auto& refused = listing.refused[r++];
    FUZZ_CHECK(refused.shown == ELSHOWNAME(line));
    FUZZ_CHECK(Printable(refused.shown) && !refused.why.empty());
  }
  FUZZ_CHECK(w == listing.wanted.size() && r == listing.refused.size());
  return 0;
}
