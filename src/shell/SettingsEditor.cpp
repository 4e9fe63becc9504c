// "All Company Settings": every company setting in a property grid, each
// change stored at once.
#include <algorithm>
#include <string_view>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/CompanySetup.h"
#include "shell/Permission.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"
#include "ui/PropertyGrid.h"

namespace {

constexpr const char* kWindow = "SettEdit";
constexpr const char* kCategory = "All Settings From Database";
constexpr kit::Color kDialogColor{212, 253, 255};

bool IsWholeNumber(const std::string& t) {
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  return i < t.size() && t.size() - i <= 18 && ISALLDIGITS(t.substr(i));
}

SettEditRow ReadOnly(SettEditRow r, std::string display, std::string detail = "") {
  r.value = Value();
  r.readOnly = true;
  r.display = std::move(display);
  r.detail = std::move(detail);
  return r;
}

}  // namespace

SettEditRow SETTEDITORROW(const std::string& varName, const std::string& varValue,
                          const std::string& varData) {
  SettEditRow r;
  r.name = ALLTRIM(varName);
  const std::string t = ALLTRIM(varValue);
  // Secrets are edited only where they are sealed (the settings dialog):
  // a value typed here would be stored in clear, and the sealed text shown
  // here could be damaged by a stray edit.
  if (SETTISSEALED(r.name) || SETTISSECRET(r.name))
    return ReadOnly(r, t.empty() || t == "~~" ? "" : "********");
  if (!varValue.empty() && varValue[0] == '~') {
    const size_t last = varValue.find_last_of('~');
    r.value = Value(last > 0 ? varValue.substr(1, last - 1) : std::string());
    return r;
  }
  // Any part of "TFYN" (the empty text too) is a flag: true only for "T" or "Y".
  if (std::string_view("TFYN").find(t) != std::string_view::npos) {
    r.value = Value(t == "T" || t == "Y");
    return r;
  }
  if (t == "{Array}")
    return ReadOnly(r, "Array of Values", r.name + "\r\n\r\n" + XTOC(Value(STRTOARR(varData))));
  // Forms the grid could only show as a number and would store back as one
  // (overwriting the text or hash they hold): shown, not edited.
  if (t.rfind("LONGCHAR", 0) == 0)
    return ReadOnly(r, UTF8LEFT(varData.substr(0, varData.find_first_of("\r\n")), 80),
                    r.name + "\r\n\r\n" + varData);
  if (t == "{Hash}") return ReadOnly(r, "Hash of Values", r.name + "\r\n\r\n" + varData);
  if (t.find('.') != std::string::npos) {
    std::optional<Decimal> d = Decimal::Parse(t);
    if (d) {
      r.value = Value(*d);
      return r;
    }
    return ReadOnly(r, t);
  }
  if (IsWholeNumber(t)) {
    r.value = Value(Decimal::FromText(t));
    r.integer = true;
    return r;
  }
  return ReadOnly(r, t);
}

std::vector<SettEditRow> SETTEDITORROWS() {
  std::vector<SettEditRow> rows;
  for (const Value& v :
       SQLGETLIST("SELECT VarName, VarValue, VarData FROM Settings ORDER BY VarName")) {
    if (!v.IsArray() || v.Arr().size() < 3) continue;
    const Array& a = v.Arr();
    rows.push_back(SETTEDITORROW(a[0].Text(), a[1].IsText() ? a[1].Text() : "",
                                 a[2].IsText() ? a[2].Text() : ""));
  }
  return rows;
}

bool SECHANGEVALUE(const std::string& name, const Value& value) {
  if (SETTISSEALED(name) || SETTISSECRET(name)) return false;
  if (!CHECKPERMISSION("S", true)) return false;
  return SETTSAVE(name, value);
}

void SEDISPLAYARRAY(const SettEditRow& row) {
  if (!row.detail.empty())
    OPERATOR().Message(MsgKind::Info,
                       row.display == "Array of Values" ? "Array of Values in Setting" : row.name,
                       row.detail);
}

void SETTEDITOR() {
  std::vector<SettEditRow> rows = SETTEDITORROWS();
  kit::Window w(kWindow, "All Company Settings", 634, 568, kit::WindowType::Modal);
  w.SetHelpTopic(kWindow);
  w.cargo = Value(kWindow);
  w.SetBackColor(kDialogColor);
  kit::PropertyGrid& grid = w.AddPropertyGrid("pg_Settings", {8, 8, 618, 506});
  for (const SettEditRow& r : rows) {
    kit::PropOptions o;
    o.readOnly = r.readOnly;
    o.integer = r.integer;
    o.display = r.display;
    grid.AddProperty(kCategory, r.name, r.value, o);
  }
  w.AddButton("b_Done", "Done", {526, 272, 90, 28});
  w.On("pg_Settings", kit::Action::Change, [&](const kit::Event& e) {
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const SettEditRow& r) { return STRSAME(r.name, e.item); });
    if (it == rows.end() || it->readOnly) return;
    Value v = e.value;
    if (it->integer && v.IsNumber()) v = Value(v.Number().Round(0));
    if (SECHANGEVALUE(it->name, v)) it->value = v;
  });
  w.On("pg_Settings", kit::Action::Click, [&](const kit::Event& e) {
    for (const SettEditRow& r : rows)
      if (STRSAME(r.name, e.item)) SEDISPLAYARRAY(r);
  });
  w.On("b_Done", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.Activate();
}
