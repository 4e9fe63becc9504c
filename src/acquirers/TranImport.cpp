#include "acquirers/TranImport.h"

#include "common/MiscProc.h"
#include "shell/Settings.h"

std::string TRANIMPORTLABEL(const std::string& merchId) {
  const Value imports = SETTLOAD("Data Imports", Value(Array{}));
  if (!imports.IsArray()) return " ";
  const std::string id = ALLTRIM(merchId);
  for (const Value& e : imports.Arr()) {
    if (!e.IsArray() || e.Arr().size() < 5) continue;
    const Array& a = e.Arr();
    auto text = [](const Value& v) { return ALLTRIM(v.IsText() ? v.Text() : XTOC(v)); };
    if (text(a[0]) != id || id.empty()) continue;
    return "Import " + text(a[2]) + " from " + text(a[1]) + " {" + text(a[4]) + "} " + text(a[3]);
  }
  return " ";
}
