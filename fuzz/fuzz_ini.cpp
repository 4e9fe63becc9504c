// The workstation's INI file, read from disk, changed and saved: what is read
// is written back byte for byte; a key set reads back (blanks around it are
// not part of a value) or is refused and changes nothing; no set changes
// another key; the saved file keeps its permissions, leaves no work file
// behind and loads again as it was saved.
//
// Input: the file's bytes, then after a NUL byte the keys to set, each
// "section" 0x01 "key" 0x01 "value", separated by NUL bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "shell/IniFile.h"

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string TrimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every value the file shows, by section and key without case.
Values AllValues(const IniFile& ini) {
  Values all;
  for (const auto& section : ini.Sections())
    for (const auto& key : ini.Keys(section)) {
      const auto v = ini.Get(section, key);
      FUZZ_CHECK(v.has_value());
      all[{Upper(section), Upper(key)}] = *v;
    }
  return all;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t at = s.find(sep, start);
    parts.emplace_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = FuzzText(data, size);
  const size_t nul = input.find('\0');
  const std::string_view content = input.substr(0, nul);
  const fs::path path = FuzzFolder("fuzz_ini") / "CorvantaAdm.ini";
  { std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), content.size()); }
  ::chmod(path.c_str(), 0640);

  IniFile ini(path.string());
  FUZZ_CHECK(ini.Load());
  FUZZ_CHECK(ini.Text() == content);
  Values expect = AllValues(ini);

  if (nul != std::string_view::npos) {
    for (const std::string& op : Split(input.substr(nul + 1), '\0')) {
      const std::vector<std::string> f = Split(op, '\x01');
      if (f.size() != 3) continue;
      const std::string before = ini.Text();
      if (ini.Set(f[0], f[1], f[2])) {
        FUZZ_CHECK(ini.Get(f[0], f[1]) == TrimBlanks(f[2]));
        expect[{Upper(TrimBlanks(f[0])), Upper(TrimBlanks(f[1]))}] = TrimBlanks(f[2]);
      } else {
        FUZZ_CHECK(ini.Text() == before);
      }
      FUZZ_CHECK(AllValues(ini) == expect);
    }
  }

  FUZZ_CHECK(ini.Save());
  FUZZ_CHECK(ReadAll(path) == ini.Text());
  struct stat st {};
  FUZZ_CHECK(::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0640);
  // The work file the save wrote is gone: the folder holds the file alone.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(FuzzFolder("fuzz_ini"))) files.push_back(e.path());
  FUZZ_CHECK(files == std::vector<fs::path>{path});

  IniFile again(path.string());
  FUZZ_CHECK(again.Load());
  FUZZ_CHECK(again.Text() == ini.Text());
  FUZZ_CHECK(AllValues(again) == expect);

  // The text alone parses the same way.
  IniFile parsed;
  parsed.Parse(ini.Text());
  FUZZ_CHECK(parsed.Text() == ini.Text());
  return 0;
}
