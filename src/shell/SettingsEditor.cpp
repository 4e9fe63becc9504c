// "All Company Settings": every company and common setting in a property
// grid (those the program reads but never stored too, with their defaults),
// each change stored at once; secrets entered through a masked box only.
#include <algorithm>
#include <set>
#include <string_view>

#include "common/CardSeal.h"
#include "common/GetSel.h"

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/CompanySetup.h"
#include "shell/Permission.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"
#include "shell/SettingsKnown.h"
#include "ui/PropertyGrid.h"

namespace {

constexpr const char* kWindow = "SettEdit";
constexpr const char* kCategory = "All Settings From Database";
constexpr const char* kCommonCategory = "Common Settings (every company)";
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

std::string SETTEDITORMASK(const std::string& stored) {
  return stored.empty() ? "" : "********";
}

SettEditRow SETTEDITORROW(const std::string& varName, const std::string& varValue,
                          const std::string& varData) {
  SettEditRow r;
  r.name = ALLTRIM(varName);
  const std::string t = ALLTRIM(varValue);
  // Secrets are edited only where they are sealed (the settings dialog):
  // a value typed here would be stored in clear, and the sealed text shown
  // here could be damaged by a stray edit.
  if (SETTISSEALED(r.name)) {
    r = ReadOnly(r, SETTEDITORMASK(t == "~~" ? "" : t));
    r.secret = true;
    return r;
  }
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

std::vector<SettEditRow> SETTEDITORROWS(bool common) {
  std::vector<SettEditRow> rows;
  std::set<std::string> stored;
  for (const Value& v : SQLGETLIST("SELECT VarName, VarValue, VarData FROM " + SETTTABLE(common) +
                                   " ORDER BY VarName")) {
    if (!v.IsArray() || v.Arr().size() < 3) continue;
    const Array& a = v.Arr();
    SettEditRow r = SETTEDITORROW(a[0].Text(), a[1].IsText() ? a[1].Text() : "",
                                  a[2].IsText() ? a[2].Text() : "");
    r.common = common;
    stored.insert(UpperAscii(r.name));
    rows.push_back(std::move(r));
  }
  // Settings the program reads that were never stored yet: listed with the
  // default a read would store, so they can be entered before first use.
  for (const KnownSetting& k : SETTKNOWN(common)) {
    if (stored.count(UpperAscii(k.name))) continue;
    const std::optional<SettingsCoded> coded = SETTENCODE(k.def);
    if (!coded) continue;
    SettEditRow r = SETTEDITORROW(k.name, coded->varValue, coded->varData.value_or(""));
    r.common = common;
    r.absent = true;
    rows.push_back(std::move(r));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const SettEditRow& a, const SettEditRow& b) {
    return UpperAscii(a.name) < UpperAscii(b.name);
  });
  return rows;
}

bool SECHANGEVALUE(const std::string& name, const Value& value, bool common) {
  if (SETTISSEALED(name)) return false;
  if (!CHECKPERMISSION("S", true)) return false;
  return SETTSAVE(name, value, common);
}

bool SECHANGESECRET(const std::string& name, bool common) {
  if (!SETTISSEALED(name) || !CHECKPERMISSION("S", true)) return false;
  FormRequest ask;
  ask.title = name;
  ask.fields.push_back(FormField{"New value", Value(""), "PASSWORD", {}});
  std::optional<Array> typed = OPERATOR().Form(ask);
  if (!typed || typed->empty() || !(*typed)[0].IsText()) return false;
  if (!CARDSEALKEY()) {
    OPERATOR().Message(MsgKind::Exclamation, name,
                       "Secrets cannot be stored: no settings key is installed on this "
                       "workstation");
    return false;
  }
  return SETTSAVESEALED(name, ALLTRIM((*typed)[0].Text()), common);
}

void SEDISPLAYARRAY(const SettEditRow& row) {
  if (!row.detail.empty())
    OPERATOR().Message(MsgKind::Info,
                       row.display == "Array of Values" ? "Array of Values in Setting" : row.name,
                       row.detail);
}

void SETTEDITOR() {
  struct Entry {
    SettEditRow row;
    std::string prop;  // the property's name in the grid
  };
  std::vector<Entry> entries;
  for (bool common : {false, true})
    for (SettEditRow& r : SETTEDITORROWS(common)) {
      // A common setting named as a company one is told apart.
      std::string prop = r.name;
      if (common)
        for (const Entry& e : entries)
          if (!e.row.common && STRSAME(e.prop, prop)) prop += " (common)";
      entries.push_back({std::move(r), std::move(prop)});
    }
  kit::Window w(kWindow, "All Company Settings", 634, 568, kit::WindowType::Modal);
  w.SetHelpTopic(kWindow);
  w.cargo = Value(kWindow);
  w.SetBackColor(kDialogColor);
  kit::PropertyGrid& grid = w.AddPropertyGrid("pg_Settings", {8, 8, 618, 506});
  for (const Entry& e : entries) {
    kit::PropOptions o;
    o.readOnly = e.row.readOnly;
    o.integer = e.row.integer;
    // A secret shows its mask as its value, which a new secret replaces.
    o.display = e.row.secret ? "" : e.row.display;
    grid.AddProperty(e.row.common ? kCommonCategory : kCategory, e.prop,
                     e.row.secret ? Value(e.row.display) : e.row.value, o);
  }
  w.AddButton("b_Done", "Done", {526, 272, 90, 28});
  auto find = [&](const std::string& prop) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Entry& e) { return STRSAME(e.prop, prop); });
  };
  w.On("pg_Settings", kit::Action::Change, [&](const kit::Event& e) {
    auto it = find(e.item);
    if (it == entries.end() || it->row.readOnly) return;
    Value v = e.value;
    if (it->row.integer && v.IsNumber()) v = Value(v.Number().Round(0));
    if (SECHANGEVALUE(it->row.name, v, it->row.common)) {
      it->row.value = v;
      it->row.absent = false;
    }
  });
  w.On("pg_Settings", kit::Action::Click, [&](const kit::Event& e) {
    auto it = find(e.item);
    if (it == entries.end()) return;
    if (!it->row.secret) {
      SEDISPLAYARRAY(it->row);
      return;
    }
    if (!SECHANGESECRET(it->row.name, it->row.common)) return;
    std::optional<std::string> clear = SETTLOADSEALED(it->row.name, it->row.common);
    it->row.display = SETTEDITORMASK(clear.value_or("*"));
    it->row.absent = false;
    grid.SetPropertyValue(it->prop, Value(it->row.display));
  });
  w.On("b_Done", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.Activate();
}
