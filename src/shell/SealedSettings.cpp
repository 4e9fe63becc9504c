#include "shell/SealedSettings.h"

#include <algorithm>
#include <cctype>

#include "common/CardSeal.h"
#include "common/MiscProc.h"
#include "common/Value.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"

namespace {

struct Sealed {
  const char* name;
  const char* context;
};

// Secrets whose names the rule does not catch. The cards are read by the
// payment file with the "setting:" context; the passwords with their own name.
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

// Stored in a protected form already: sealed, or DES-wrapped by an older
// version (it opens as something other than itself, or is in a wrapped form
// this workstation cannot open: left as it is rather than sealed over).
bool Protected(const std::string& stored, const std::string& context) {
  if (CARDISSEALED(stored)) return true;
  const std::optional<std::string> opened = CARDUNSEAL(stored, context);
  return !opened || *opened != stored;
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

bool SETTISSEALED(const std::string& name) {
  return Find(name) != nullptr || SETTISSECRET(name);
}

std::string SETTSEALCONTEXT(const std::string& name) {
  if (const Sealed* s = Find(name)) return s->context;
  return SETTISSECRET(name) ? name : "";
}

bool SETTSAVESEALED(const std::string& name, const std::string& clear, bool common) {
  if (!SETTISSEALED(name)) return false;
  const Sealed* listed = Find(name);
  std::optional<std::string> sealed = CARDSEAL(clear, SETTSEALCONTEXT(name));
  if (!sealed) return false;
  return SETTSAVE(listed ? listed->name : name, Value(*sealed), common);
}

std::optional<std::string> SETTLOADSEALED(const std::string& name, bool common) {
  if (!SETTISSEALED(name)) return std::nullopt;
  const Sealed* listed = Find(name);
  const std::string stored =
      SETTLOAD(listed ? listed->name : name, Value(""), common, common).Text();
  return CARDUNSEAL(stored, SETTSEALCONTEXT(name));
}

std::optional<std::string> SETTSEALEDFORM(const std::string& name, const std::string& text) {
  const std::string context = SETTSEALCONTEXT(name);
  if (text.empty() || Protected(text, context)) return text;
  return CARDSEAL(text, context);
}

std::vector<std::string> SETTSEALCLEARVALUES() {
  std::vector<std::string> sealed;
  if (!CARDSEALKEY()) return sealed;
  for (bool common : {false, true}) {
    for (const Value& row : SQLGETLIST("SELECT VarName, VarValue, VarData FROM " + SETTTABLE(common) +
                                       " ORDER BY VarName")) {
      if (!row.IsArray() || row.Arr().size() < 3) continue;
      const Array& a = row.Arr();
      const std::string name = a[0].IsText() ? a[0].Text() : "";
      if (!SETTISSEALED(name)) continue;
      const std::string varValue = ALLTRIM(a[1].IsText() ? a[1].Text() : "");
      // Only texts carry a secret ("~...~" or LONGCHAR).
      if (!varValue.starts_with("~") && !varValue.starts_with("LONGCHAR")) continue;
      const std::string text =
          SETTDECODE(varValue, a[2].IsText() ? a[2].Text() : "", Value("")).Text();
      if (text.empty() || Protected(text, SETTSEALCONTEXT(name))) continue;
      // SETTSAVE seals it.
      if (SETTSAVE(name, Value(text), common)) sealed.push_back(name);
    }
  }
  return sealed;
}
