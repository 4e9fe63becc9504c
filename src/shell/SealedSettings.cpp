#include "shell/SealedSettings.h"

#include <algorithm>
#include <cctype>

#include "common/CardSeal.h"
#include "common/Value.h"
#include "shell/Settings.h"

namespace {

struct Sealed {
  const char* name;
  const char* context;
};

// The cards are read by the payment file with the "setting:" context; the
// passwords by the acquirer module with the setting's own name.
constexpr Sealed kSealed[] = {
    {"CanCCNum", "setting:CanCCNum"},     {"CanCCExp", "setting:CanCCExp"},
    {"AmCCNum", "setting:AmCCNum"},       {"AmCCExp", "setting:AmCCExp"},
    {"Elavon PAPI Pass", "Elavon PAPI Pass"}, {"Elavon FTP Pass", "Elavon FTP Pass"},
};

bool SameNoCase(const std::string& a, const char* b) {
  std::string_view bv(b);
  return a.size() == bv.size() &&
         std::equal(a.begin(), a.end(), bv.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const Sealed* Find(const std::string& name) {
  for (const Sealed& s : kSealed)
    if (SameNoCase(name, s.name)) return &s;
  return nullptr;
}

}  // namespace

const std::vector<std::string>& SETTSEALEDNAMES() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Sealed& s : kSealed) v.emplace_back(s.name);
    return v;
  }();
  return names;
}

bool SETTISSEALED(const std::string& name) { return Find(name) != nullptr; }

std::string SETTSEALCONTEXT(const std::string& name) {
  const Sealed* s = Find(name);
  return s ? s->context : "";
}

bool SETTSAVESEALED(const std::string& name, const std::string& clear) {
  const Sealed* s = Find(name);
  if (!s) return false;
  std::optional<std::string> sealed = CARDSEAL(clear, s->context);
  if (!sealed) return false;
  return SETTSAVE(s->name, Value(*sealed));
}

std::optional<std::string> SETTLOADSEALED(const std::string& name) {
  const Sealed* s = Find(name);
  if (!s) return std::nullopt;
  const std::string stored = SETTLOAD(s->name, Value("")).Text();
  return CARDUNSEAL(stored, s->context);
}
