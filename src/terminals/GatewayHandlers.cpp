/*
 * Runs the window that lists, creates, edits and deletes gateway transaction handlers of one type.
 * It also holds helpers for handler names and templates, and checks for open batches.
 * GATEWAYHANDEDIT builds the controls and wires their events to a HandlerWindow, which keeps the
 * listed names, the edit mode and the values last loaded into the boxes. Show loads the selected
 * row and takes that snapshot. Save later compares the boxes with the snapshot and updates only
 * the changed columns. Templates are stored joined by "&" and edited one entry per line, through
 * GWTEMPLATEJOIN and GWTEMPLATESPLIT.
 */
#include "terminals/GatewayHandlers.h"

#include <memory>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "terminals/GatewayTerm.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kWin = "GWHandlers";
constexpr const char* kTitle = "Gateway Handlers";
constexpr const char* kModulePrefix = "Module: ";

// The search resumes after the inserted text, so a replacement that contains `from` is not matched
// again. For example, "a\r\nb" with "\r\n" to "&" gives "a&b".
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

struct HandlerWindow {
  std::string type;
  std::unique_ptr<kit::Window> w;
  std::vector<std::string> names;
  bool editing = false;
  // Description, module, data and settings as the shown handler's boxes give
  // them back: a save writes only the ones edited since.
  std::vector<std::string> shownValues;

  // The list box value is 1-based. Zero or a position past the names gives "", which the callers
  // treat as no handler selected.
  std::string Shown() const {
    int i = w->Get("lb_handlers", "Value").Number().ToInt64();
    return i >= 1 && i <= static_cast<int>(names.size()) ? names[static_cast<size_t>(i - 1)]
                                                         : std::string();
  }

  // While editing, the list, New and Close are disabled, so the selection cannot change under
  // unsaved edits. The Edit and Delete buttons become Revert and Save.
  void SetMode(bool edit) {
    editing = edit;
    for (const char* c : {"lb_handlers", "b_new", "b_close"}) (*w)[c].SetEnabled(!edit);
    for (const char* c : {"t_desc", "b_module", "e_data", "e_settings"}) (*w)[c].SetEnabled(edit);
    w->Set("b_edit", "Caption", Value(edit ? "Revert" : "Edit"));
    w->Set("b_save", "Caption", Value(edit ? "Save Changes" : "Delete"));
    (*w)["b_edit"].SetEnabled(!Shown().empty());
    (*w)["b_save"].SetEnabled(!Shown().empty());
  }

  // Re-reads the names from the table and selects the first that matches `select` without regard
  // to case. If none matches, the first name is selected, or 0 when the list is empty.
  void List(const std::string& select) {
    names = GWHANDLERNAMES(type);
    w->Set("lb_handlers", "Items", Value(GWTEXTARRAY(names)));
    int pos = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (STRSAMEC(names[i], select)) pos = static_cast<int>(i) + 1;
    }
    if (pos == 0 && !names.empty()) pos = 1;
    w->Set("lb_handlers", "Value", Value(pos));
  }

  void Show() {
    const std::string name = Shown();
    w->Set("l_name", "Caption", Value(name));
    MapRef row = SQLGETHASH(
        "SELECT Description, Module, DataPattern, Settings FROM gateway.HandlerList WHERE Name=%1",
        name);
    // With no row for the name (none selected, or deleted meanwhile), the boxes keep what they
    // showed before.
    if (row && !row->Empty()) {
      w->Set("t_desc", "Value", Value(XTOC(row->Get("Description"))));
      w->Set("l_module", "Caption", Value(kModulePrefix + ALLTRIM(XTOC(row->Get("Module")))));
      w->Set("e_data", "Value", Value(GWTEMPLATESPLIT(XTOC(row->Get("DataPattern")))));
      w->Set("e_settings", "Value", Value(GWTEMPLATESPLIT(XTOC(row->Get("Settings")))));
    }
    // The snapshot is taken from the boxes, not the row, so it matches Typed exactly and an
    // untouched field never counts as edited.
    shownValues = Typed();
    SetMode(false);
  }

  void New() {
    auto typed = OPERATOR().Input("Create Gateway Handler", "Name of the new Transaction Handler",
                                  std::string(10, ' '));
    if (!typed || ALLTRIM(*typed).empty()) return;
    std::string name;
    std::string error = GWHANDLERNAMEERROR(*typed, name);
    if (!error.empty()) {
      OPERATOR().Message(MsgKind::Exclamation, kTitle, error);
      return;
    }
    // The new row starts with an empty module, data and settings and a placeholder description, so
    // the first Save writes whatever the operator types there.
    const bool made = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO gateway.HandlerList (Name, Module, Type, DataPattern, Description, Settings) "
        "VALUES (%1, '', %2, '', 'New handler put description here', '')",
        name, type));
    List(name);
    Show();
    // A refused insert (the name taken meanwhile on another workstation, a
    // lost connection) leaves another handler selected: it is shown, never
    // opened for editing as if it were the new one.
    if (!made) return;
    SetMode(true);
    w->SetFocus("t_desc");
  }

  void Module() {
    Array rows = SQLGETLIST("SELECT ModName, Description FROM gateway.Modules ORDER BY ModName");
    // Module names are padded to the widest so the descriptions line up. For example, names "A"
    // and "ABC" give width 3, so the line reads "A" plus two blanks, then " " and the description.
    size_t width = 0;
    for (const Value& r : rows) width = std::max(width, XTOC(r.Arr()[0]).size());
    std::vector<std::string> lines;
    std::vector<std::string> mods;
    for (const Value& r : rows) {
      std::string m = XTOC(r.Arr()[0]);
      mods.push_back(m);
      lines.push_back(m + std::string(width - m.size(), ' ') + " " + XTOC(r.Arr()[1]));
    }
    int choice = GETSEL(lines, "Select Processor Module");
    // A cancelled or out-of-range choice leaves the module caption as it was.
    if (choice >= 1 && choice <= static_cast<int>(mods.size())) {
      w->Set("l_module", "Caption", Value(kModulePrefix + mods[static_cast<size_t>(choice - 1)]));
    }
  }

  // Description, module, data and settings as they would be stored.
  std::vector<std::string> Typed() const {
    std::string module = w->Get("l_module", "Caption").Text();
    // The caption carries the "Module: " prefix for display, and only the name after it is stored.
    if (module.rfind(kModulePrefix, 0) == 0) module = module.substr(std::string(kModulePrefix).size());
    return {ALLTRIM(w->Get("t_desc", "Value").Text()), ALLTRIM(module),
            GWTEMPLATEJOIN(w->Get("e_data", "Value").Text()),
            GWTEMPLATEJOIN(w->Get("e_settings", "Value").Text())};
  }

  // Writes only what was edited, so what another workstation changed in the
  // other fields meanwhile stays.
  void Save() {
    static const char* const kColumns[] = {"Description", "Module", "DataPattern", "Settings"};
    const std::vector<std::string> typed = Typed();
    std::string set;
    for (size_t i = 0; i < typed.size(); ++i) {
      // An unchanged column is left out. If only the description was edited, the statement is "SET
      // Description=..." alone.
      if (i < shownValues.size() && typed[i] == shownValues[i]) continue;
      // A comma is put before every column after the first.
      set += SQLSUBSTITUTE(std::string(set.empty() ? "" : ", ") + kColumns[i] + "=%1", typed[i]);
    }
    if (!set.empty())
      OSERVER->Execute("UPDATE gateway.HandlerList SET " + set +
                       SQLSUBSTITUTE(" WHERE Name=%1", Shown()));
    // Reloads the stored row, which also takes a fresh snapshot and leaves edit mode.
    Show();
  }

  void Delete() {
    const std::string name = Shown();
    if (name.empty()) return;
    // This check runs before the question, so a handler already in use is refused without asking.
    if (GWHANDLERUSERS(name) > 0) {
      OPERATOR().Message(MsgKind::Stop, kTitle,
                         "This handler is in use by Terminals and cannot be deleted.");
      return;
    }
    if (!OPERATOR().YesNo(kTitle, "Ready to delete handler " + name + "\r\nAre you sure?", true)) {
      return;
    }
    // Checked again in the statement itself: a terminal given the handler on
    // another workstation while the question was up keeps it.
    const bool ran = OSERVER->Execute(SQLSUBSTITUTE(
        "DELETE FROM gateway.HandlerList WHERE Name=%1 AND NOT EXISTS "
        "(SELECT 1 FROM gateway.TermInfo WHERE Handler=%1)",
        name));
    List("");
    Show();
    // When nothing was deleted and terminals now use the handler, the refusal is reported. The
    // list has already moved back to the first handler.
    if (ran && OSERVER->AffectedRows() == 0 && GWHANDLERUSERS(name) > 0) {
      OPERATOR().Message(MsgKind::Stop, kTitle,
                         "This handler is in use by Terminals and cannot be deleted.");
    }
  }
};

}  // namespace

std::string GWHANDLERNAMEERROR(const std::string& typed, std::string& name) {
  // Names are trimmed and upper-cased before the checks, so " abc123 " becomes "ABC123" (6
  // characters, accepted) and matches an existing name in any case.
  name = UpperAscii(ALLTRIM(typed));
  if (!ISALPHANUMONLY(name)) {
    return "Handler names cannot contain any special characters,\r\nonly letters and numbers.";
  }
  // The length is checked after trimming and must be 6 to 20 characters.
  if (name.size() < 6 || name.size() > 20) {
    return "Handler names must be between 6 and 20 characters";
  }
  MapRef row = SQLGETHASH("SELECT Name, Description FROM gateway.HandlerList WHERE Name=%1", name);
  if (row && !row->Empty()) {
    return "This handler name has already been used\r\n" + name + " - " +
           XTOC(row->Get("Description"));
  }
  return "";
}

std::string GWTEMPLATEJOIN(const std::string& edit) {
  // Blank lines at either end are no entries.
  size_t begin = edit.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = edit.find_last_not_of(" \t\r\n");
  // Lines inside the text become "&" separators. For example, "a=1\r\nb=2\r\n\r\n" is trimmed to
  // "a=1\r\nb=2" and gives "a=1&b=2". A blank line inside the text gives "&&".
  std::string s = ReplaceAll(edit.substr(begin, end - begin + 1), "\r\n", "&");
  s = ReplaceAll(s, "\n", "&");
  s = ReplaceAll(s, "\r", "&");
  return ALLTRIM(s);
}

std::string GWTEMPLATESPLIT(const std::string& stored) {
  // The inverse of the join, so "a=1&b=2" shows as two lines.
  return ALLTRIM(ReplaceAll(stored, "&", "\r\n"));
}

long GWHANDLERUSERS(const std::string& name) {
  // A failed count reads as 0 users.
  return static_cast<long>(
      SQLGETVALUE("SELECT COUNT(*) FROM gateway.TermInfo WHERE Handler=%1", Value(0), name)
          .Number()
          .ToInt64());
}

std::vector<std::string> GWHANDLERNAMES(const std::string& type) {
  // An empty type lists the handlers of every type.
  Array rows = type.empty()
                   ? SQLGETLIST("SELECT Name FROM gateway.HandlerList ORDER BY Name")
                   : SQLGETLIST("SELECT Name FROM gateway.HandlerList WHERE Type=%1 ORDER BY Name",
                                type);
  std::vector<std::string> out;
  for (const Value& v : rows) out.push_back(ALLTRIM(XTOC(v)));
  return out;
}

void GATEWAYHANDEDIT(const std::string& type) {
  HandlerWindow h;
  // Only the first letter of the type is used, upper-cased, and "M" is used when none is given.
  h.type = type.empty() ? "M" : UpperAscii(type.substr(0, 1));
  h.w = std::make_unique<kit::Window>(kWin, "Gateway Handlers and Templates", 700, 460);
  kit::Window& w = *h.w;
  w.AddListBox("lb_handlers", {10, 10, 200, 360});
  w.AddButton("b_new", "New Handler", {380, 10, 95, 28});
  w.AddButton("b_edit", "Edit", {380, 115, 95, 28});
  w.AddButton("b_save", "Delete", {415, 10, 95, 28});
  w.AddButton("b_close", "Close", {415, 115, 95, 28});
  kit::Control& name = w.AddLabel("l_name", "", {10, 230, 440, 30});
  name.SetFont({"", 14, true});
  kit::TextOptions desc;
  desc.maxLength = 60;
  w.AddTextBox("t_desc", {50, 230, 440, 24}, desc).SetToolTip("Description of the handler");
  w.AddButton("b_module", "Change", {85, 230, 70, 24});
  w.AddLabel("l_module", kModulePrefix, {88, 310, 360, 20})
      .SetToolTip("Gateway module for processing");
  w.AddLabel("l_data", "Template for Module Settings", {120, 230, 440, 18});
  kit::Control& data = w.AddEditBox("e_data", {140, 230, 440, 130});
  w.AddLabel("l_settings", "Template for Terminal Settings", {280, 230, 440, 18});
  kit::Control& sett = w.AddEditBox("e_settings", {300, 230, 440, 140});
  for (kit::Control* c : {&data, &sett}) {
    c->SetFont({"Courier New", 9});
    c->Set("MaxLength", Value(int64_t(255)));
  }

  w.On("lb_handlers", kit::Action::Change, [&h](const kit::Event&) { h.Show(); });
  w.On("b_new", kit::Action::Click, [&h](const kit::Event&) { h.New(); });
  w.On("b_edit", kit::Action::Click, [&h](const kit::Event&) {
    if (h.editing) {
      h.Show();  // revert: the stored row again
    } else if (!h.Shown().empty()) {
      h.SetMode(true);
    }
  });
  w.On("b_save", kit::Action::Click, [&h](const kit::Event&) {
    if (h.editing) {
      h.Save();
    } else {
      h.Delete();
    }
  });
  w.On("b_module", kit::Action::Click, [&h](const kit::Event&) { h.Module(); });
  w.On("b_close", kit::Action::Click, [&h](const kit::Event&) {
    // Close does nothing while editing, and the close query below refuses the window's own close
    // for the same reason.
    if (!h.editing) h.w->Release();
  });
  w.SetCloseQuery([&h] { return !h.editing; });
  h.List("");
  h.Show();
  w.Activate();
}

void GATEWAYTRIGGERS() {
  Value stored = SETTLOADCOMMON("GWRespTriggers", Value(Array{}));
  std::vector<std::string> before;
  // A stored value that is not an array gives an empty list to edit.
  if (stored.IsArray()) {
    for (const Value& v : stored.Arr()) before.push_back(XTOC(v));
  }
  std::vector<std::string> after =
      GETSELEDIT(before, "Gateway Response Error Notification Triggers");
  // Saving only on a change leaves the common setting untouched when the operator cancels.
  if (after == before) return;  // Cancel, or nothing changed
  SETTSAVECOMMON("GWRespTriggers", Value(GWTEXTARRAY(after)));
}

// A count always has its row: the default answers only a statement that
// failed, and then an open batch cannot be ruled out, so a merchant is not
// moved on a check that never ran.
bool GATEWAYOPENBATCH(const std::string& tid) {
  return SQLGETVALUE(
             "SELECT COUNT(*) FROM gateway.TermCap WHERE TerminalID=%1 AND TranType IN "
             "('C1','C3','C5','C7')",
             Value(1), tid)
             .Number() > Decimal(0);
}

bool GATEWAYMERCHOPENBATCH(const std::string& merchId, const std::string& db) {
  // One statement over the merchant's TIDs rather than one per TID.
  return SQLGETVALUE(
             "SELECT COUNT(*) FROM gateway.TermCap c JOIN gateway.TermInfo t ON "
             "t.TerminalID=c.TerminalID WHERE t.ReportingMerchID=%1 AND t.ReportingDb=%2 AND "
             "c.TranType IN ('C1','C3','C5','C7')",
             Value(1), merchId, db.empty() ? CDATABASE : db)
             .Number() > Decimal(0);
}
