// Stored settings values: a `Settings` row (VarValue, a line break, VarData)
// and an INI value, each read by the kind of the caller's default. Any text
// reads without fault into the default's kind, and a text read from a row
// is stored and read again as the same text.
#include "FuzzCheck.h"
#include "shell/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = FuzzText(data, size);
  const size_t cut = input.find('\n');
  const std::string varValue(input.substr(0, cut));
  const std::string varData(cut == std::string_view::npos ? "" : input.substr(cut + 1));

  const Value defaults[] = {Value(""),      Value(Decimal(0)), Value(false),
                            Value(Date()),  Value(Array{}),    Value(NewMap())};
  for (const Value& def : defaults) {
    const Value v = SETTDECODE(varValue, varData, def);
    FUZZ_CHECK(v.kind() == def.kind());
    if (const std::optional<Value> ini = SETTINIDECODE(varValue, def))
      FUZZ_CHECK(ini->kind() == def.kind());
  }

  const Value text = SETTDECODE(varValue, varData, Value(""));
  const std::optional<SettingsCoded> coded = SETTENCODE(text);
  FUZZ_CHECK(coded.has_value());
  FUZZ_CHECK(SETTDECODE(coded->varValue, coded->varData.value_or(""), Value("")) == text);
  (void)SETTINIPASSWORDDECODE(varValue);
  return 0;
}
