// The acquirer's daily archives. Any bytes taken as an archive unpack to
// plain files inside the folder asked for, or to nothing at all, never to a
// file elsewhere. An archive made here from entries the input describes
// unpacks to each entry whose stored name gives a safe base name (the first
// of each name), with its bytes, and reports the others.
//
// Input: a first byte, even for raw archive bytes, odd for entries; entries
// are a name length (1 byte), the name, a content length (2 bytes) and the
// content, as far as the input goes.
#include <minizip/zip.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "acquirers/ElavonLoad.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Entry {
  std::string name, bytes;
};

std::vector<Entry> ReadEntries(std::string_view in) {
  std::vector<Entry> entries;
  while (!in.empty() && entries.size() < 16) {
    const size_t n = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    Entry e;
    e.name = std::string(in.substr(0, n));
    in.remove_prefix(std::min(n, in.size()));
    // A stored name ends at a NUL as minizip takes it.
    for (char& c : e.name)
      if (c == '\0') c = '_';
    size_t m = 0;
    if (in.size() >= 2)
      m = (static_cast<unsigned char>(in[0]) << 8 | static_cast<unsigned char>(in[1])) % 4096;
    in.remove_prefix(std::min<size_t>(2, in.size()));
    e.bytes = std::string(in.substr(0, m));
    in.remove_prefix(std::min(m, in.size()));
    if (!e.name.empty()) entries.push_back(std::move(e));
  }
  return entries;
}

bool WriteZip(const fs::path& path, const std::vector<Entry>& entries) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok &&
         zipWriteInFileInZip(z, e.bytes.data(), static_cast<unsigned>(e.bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path archive = FuzzFolder("fuzz_zip") / "daily.zip";
  const fs::path out = FuzzFolder("fuzz_zip") / "Core365";
  fs::remove_all(out);
  fs::create_directories(out);

  const std::string_view rest = FuzzText(data + 1, size - 1);
  const bool entries = data[0] & 1;
  std::vector<Entry> made;
  if (entries) {
    made = ReadEntries(rest);
    FUZZ_CHECK(WriteZip(archive, made));
  } else {
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(rest.data(), rest.size());
  }

  ElUnzipLimits limits;
  limits.maxBytes = 1 << 20;
  limits.maxEntries = 64;
  const ElUnzipResult r = ELUNZIP(archive.string(), out.string(), limits);

  // Nothing beside the archive and the folder; in the folder exactly the
  // files reported, each a plain name, or nothing when the archive failed.
  FUZZ_CHECK(Names(FuzzFolder("fuzz_zip")) == (std::set<std::string>{"daily.zip", "Core365"}));
  const std::set<std::string> files(r.files.begin(), r.files.end());
  FUZZ_CHECK(files.size() == r.files.size());
  if (r.ok) {
    FUZZ_CHECK(r.error.empty());
    FUZZ_CHECK(Names(out) == files);
    for (const std::string& f : r.files) {
      FUZZ_CHECK(ELSAFENAME(f, false) == f);
      FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(out / f)));
    }
  } else {
    FUZZ_CHECK(!r.error.empty());
    FUZZ_CHECK(Names(out).empty());
  }
  for (const std::string& why : r.refused)
    for (unsigned char c : why) FUZZ_CHECK(c >= 0x20 && c != 0x7F);

  if (entries) {
    // The entries each name lets through, first come first served.
    std::vector<std::string> expected;
    std::map<std::string, std::string> bytes;
    size_t refused = 0;
    for (const Entry& e : made) {
      if (e.name.back() == '/') continue;  // a folder
      const auto base = ELSAFENAME(e.name, true);
      if (!base || bytes.count(*base)) {
        ++refused;
        continue;
      }
      expected.push_back(*base);
      bytes[*base] = e.bytes;
    }
    FUZZ_CHECK(r.ok);
    FUZZ_CHECK(r.files == expected);
    FUZZ_CHECK(r.refused.size() == refused);
    for (const auto& [name, content] : bytes) FUZZ_CHECK(ReadAll(out / name) == content);
  }
  return 0;
}
