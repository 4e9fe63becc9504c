// A `Settings` row as the database gives it back, for every kind of value a
// caller reads: the input is a kind letter, the VarValue, a line break and
// the VarData ("C" text, "N" number, "L" logical, "D" date, "A" array,
// "H" hash). Whatever the row holds decodes into the default's kind, and a
// value the program stores reads back as itself: the text forms ("~text~"
// and LONGCHAR) byte for byte, numbers, logicals, dates, arrays, hashes, and
// sealed secrets under their own setting only.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "FuzzCheck.h"
#include "common/CardSeal.h"
#include "common/Globals.h"
#include "common/Json.h"
#include "common/MiscProc.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"

namespace {

// A program folder with a settings key, so sealed values can be made and opened.
void InstallKey() {
  static const bool done = [] {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fuzz-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "CorvantaAdm.secrets") << "[Settings]\nKey=" << std::string(64, '7') << "\n";
    CPROGRAMFOLDER = dir.string() + "/";
    return true;
  }();
  (void)done;
}

// What the program stores reads back as itself.
void CheckRoundTrip(const Value& v, const Value& def) {
  const std::optional<SettingsCoded> coded = SETTENCODE(v);
  FUZZ_CHECK(coded.has_value());
  FUZZ_CHECK(coded->varValue.size() <= 255 * 4);
  const Value back = SETTDECODE(coded->varValue, coded->varData.value_or(""), def);
  FUZZ_CHECK(back == v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallKey();
  std::string_view input = FuzzText(data, size);
  const char kind = input.empty() ? 'C' : input[0];
  if (!input.empty()) input.remove_prefix(1);
  const size_t cut = input.find('\n');
  const std::string varValue(input.substr(0, cut));
  const std::string varData(cut == std::string_view::npos ? "" : input.substr(cut + 1));

  const Value defaults[] = {Value(""),     Value(Decimal(0)), Value(false),
                            Value(Date()), Value(Array{}),    Value(NewMap())};
  const std::string_view letters = "CNLDAH";  // the kinds, in the order of `defaults`
  const size_t at = letters.find(kind);
  const Value& def = defaults[at != std::string_view::npos
                                  ? at
                                  : static_cast<unsigned char>(kind) % std::size(defaults)];

  // Any row decodes into the default's kind, and what it decodes to is
  // stored and read back unchanged.
  const Value read = SETTDECODE(varValue, varData, def);
  FUZZ_CHECK(read.kind() == def.kind());
  CheckRoundTrip(read, def);

  // The row's bytes as a value the program stores: every byte of a text
  // comes back, in the short form and in the LONGCHAR form.
  const std::string text(input);
  CheckRoundTrip(Value(text), Value(""));
  CheckRoundTrip(Value(text + std::string(300, 'x')), Value(""));
  if (const std::optional<Decimal> n = Decimal::Parse(ALLTRIM(varValue)))
    CheckRoundTrip(Value(*n), Value(Decimal(0)));
  CheckRoundTrip(Value(!varValue.empty() && varValue[0] == 'T'), Value(false));
  // Array texts hold no "~" inside an item (their item mark).
  if (text.find('~') == std::string::npos)
    CheckRoundTrip(Value(Array{Value(text), Value(Decimal(size)), Value(Array{Value(text)})}),
                   Value(Array{}));

  // A number in the older text form reads as its number.
  if (const std::optional<Decimal> n = Decimal::Parse(varValue))
    FUZZ_CHECK(SETTDECODE("~" + varValue + "~", "", Value(Decimal(0))) == Value(*n));

  // Sealed secrets: a stored text opens (or not) without fault; a value
  // sealed for a setting opens under that setting's context and no other.
  const std::string context = SETTSEALCONTEXT("HCRApiKey");
  (void)CARDUNSEAL(varValue, context);
  if (!text.empty() && text.size() <= 4096) {
    const std::optional<std::string> sealed = CARDSEAL(text, context);
    FUZZ_CHECK(sealed.has_value() && CARDISSEALED(*sealed));
    FUZZ_CHECK(CARDUNSEAL(*sealed, context) == std::optional<std::string>(text));
    FUZZ_CHECK(!CARDUNSEAL(*sealed, SETTSEALCONTEXT("Elavon FTP Pass")).has_value());
    // Stored as a setting's text and read back, it still opens.
    const SettingsCoded coded = *SETTENCODE(Value(*sealed));
    const Value stored = SETTDECODE(coded.varValue, coded.varData.value_or(""), Value(""));
    FUZZ_CHECK(CARDUNSEAL(stored.Text(), context) == std::optional<std::string>(text));
  }
  return 0;
}
