// The INI file reader and writer: what is read is written back byte for
// byte, and a key set reads back.
#include "FuzzCheck.h"
#include "shell/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  IniFile ini;
  ini.Parse(text);
  FUZZ_CHECK(ini.Text() == text);
  for (const auto& section : ini.Sections())
    for (const auto& key : ini.Keys(section)) FUZZ_CHECK(ini.Get(section, key).has_value());
  FUZZ_CHECK(ini.Set("Fuzz Section", "Fuzz Key", "value = 1"));
  FUZZ_CHECK(ini.Get("fuzz section", "FUZZ KEY") == std::optional<std::string>("value = 1"));
  IniFile again;
  again.Parse(ini.Text());
  FUZZ_CHECK(again.Text() == ini.Text());
  FUZZ_CHECK(again.Get("Fuzz Section", "Fuzz Key") == std::optional<std::string>("value = 1"));
  FUZZ_CHECK(again.Remove("Fuzz Section", "Fuzz Key"));
  return 0;
}
