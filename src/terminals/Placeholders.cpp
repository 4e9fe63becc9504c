/*
 * Provides the two editors behind terminal settings, plus the rules they apply. The profiles
 * window lists rows read from gateway.placeholders and lets the operator edit a profile's name and
 * tag/value data. Each profile is saved back as its own row, with a growing history. The templates
 * window edits the template list held in one company setting, which is written only on Close. Both
 * windows keep their rows in a local struct and map list-box positions (1-based, 0 for none) to
 * 0-based indexes. They route events through a wrapper that drops an event arriving while another
 * is still running.
 */
#include "terminals/Placeholders.h"

#include <memory>
#include <vector>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/DataAccess.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"
#include "shell/UserMaint.h"
#include "terminals/GatewayTerm.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kTemplatesSetting = "GW Setting Templates";
constexpr const char* kProfWin = "GWPlaceholders";
constexpr const char* kTplWin = "GWTemplates";
constexpr const char* kNewTemplate = "<< new template >>";
// Cap on the length of stored profile data; it is also set as the MaxLength of both edit boxes.
constexpr size_t kMaxData = 1024;

// Runs an action unless another is running (a box shown by the first lets
// the operator click again).
struct Busy {
  bool& flag;
  // entered is true only for the outer guard. A nested guard finds the flag already set, so its
  // destructor leaves the flag alone and the outer guard clears it on exit.
  bool entered;
  explicit Busy(bool& f) : flag(f), entered(!f) { flag = true; }
  ~Busy() {
    if (entered) flag = false;
  }
};

// A profile as held in the window; id 0 marks one created here and not yet stored.
struct Profile {
  long id = 0;
  std::string name;
  std::string data;
  std::string history;
};

struct ProfileWindow {
  std::unique_ptr<kit::Window> w;
  std::vector<Profile> rows;
  int shown = -1;  // index into rows
  // Set by the Busy guard in the window's event wrapper.
  bool busy = false;

  // Rebuilds the list box from the row names and reselects the shown row. shown + 1 turns the
  // 0-based index into the list box's 1-based value, so -1 gives 0, meaning no selection.
  void List() {
    std::vector<std::string> names;
    for (const Profile& p : rows) names.push_back(p.name);
    w->Set("lb_tags", "Items", Value(GWTEXTARRAY(names)));
    w->Set("lb_tags", "Value", Value(shown + 1));
  }

  void Show(int i) {
    // Any index outside rows, such as -1 or a stale position, clears the fields, disables editing
    // and hides History and Delete.
    shown = i >= 0 && i < static_cast<int>(rows.size()) ? i : -1;
    w->Set("lb_tags", "Value", Value(shown + 1));
    if (shown < 0) {
      w->Set("t_name", "Value", Value(""));
      w->Set("e_data", "Value", Value(""));
      w->Set("l_count", "Caption", Value(""));
      for (const char* c : {"t_name", "e_data"}) (*w)[c].SetEnabled(false);
      for (const char* c : {"b_history", "b_delete"}) (*w)[c].SetVisible(false);
      return;
    }
    const Profile& p = rows[static_cast<size_t>(shown)];
    // Counted from the database each time a profile is shown, so the figure covers terminals
    // changed since the window opened.
    const long users = GWPLACEHOLDERUSERS(p.name);
    w->Set("t_name", "Value", Value(p.name));
    w->Set("e_data", "Value", Value(GWPLACEHOLDEREDIT(p.data)));
    // The name can be edited, and Delete shown, only while no active terminal's settings name the
    // profile.
    w->Set("l_count", "Caption", Value("used by " + std::to_string(users) + " profiles"));
    (*w)["e_data"].SetEnabled(true);
    (*w)["t_name"].SetEnabled(users == 0);
    (*w)["b_delete"].SetVisible(users == 0);
    (*w)["b_history"].SetVisible(true);
  }

  // Stores the shown profile when its name or data changed.
  void SaveShown() {
    if (shown < 0) return;
    Profile& p = rows[static_cast<size_t>(shown)];
    // The typed text is kept alongside its stored form: the history records what the operator
    // typed, while Data gets the trimmed, length-capped form.
    const std::string typed = w->Get("e_data", "Value").Text();
    const std::string name = ALLTRIM(w->Get("t_name", "Value").Text());
    const std::string data = GWPLACEHOLDERDATA(typed);
    // Compared against trimmed stored values, so a profile with no edits is not rewritten and gets
    // no history entry.
    if (name == ALLTRIM(p.name) && data == ALLTRIM(p.data)) return;
    DataAccess row;
    // If the table cannot be opened or the existing row cannot be fetched, nothing is stored and
    // the in-memory profile keeps its old values.
    if (!row.New("placeholders", GATEWAYDB)) return;
    // id 0 means the profile was made by NewTag in this window and needs a new row.
    if (p.id == 0) {
      row.NewRow();
    } else if (!row.GetRow(Value(p.id))) {
      return;
    }
    // The new entry goes on top of the history as stored now: one another
    // workstation added since this window read the row is kept.
    const std::string history =
        GWPLACEHOLDERHISTORY(typed, p.id == 0 ? p.history : NOTNIL(row.GetData("History")));
    row.SetData("Name", Value(name));
    row.SetData("Data", Value(data));
    row.SetData("History", Value(history));
    if (!row.SaveRow()) return;  // the row object has reported it
    if (p.id == 0) {
      // The new key is read from the saved row first, with SQLLASTAUTOINC as the fallback. Later
      // saves of the same profile then update this row instead of adding another.
      Value id = row.GetData("id");
      p.id = static_cast<long>(id.IsNumber() ? id.Number().ToInt64() : 0);
      if (p.id == 0) p.id = static_cast<long>(SQLLASTAUTOINC().ToInt64());
    }
    // The in-memory values change only after a successful save, so the next comparison is against
    // what was last stored.
    p.name = name;
    p.data = data;
    p.history = history;
    // The list is rebuilt because the save may have renamed the profile.
    GATEWAYCACHECHANGED();
    List();
  }

  // Reads the flag from the edit box as typed, not from the stored data, so an unsaved AUTOSETTLE
  // is caught.
  bool ShownHasAutoSettle() const {
    TagValue tv;
    tv.LoadFromEdit(w->Get("e_data", "Value").Text());
    return tv.IsFlagSet("AUTOSETTLE");
  }

  void Select(int i) {
    // Reselecting the shown row does nothing, so it triggers no save.
    if (i == shown) return;
    // The tag is removed from the box and the list box is put back on the shown row. The operator
    // stays on this profile unsaved, and the next selection stores it without the flag.
    if (shown >= 0 && ShownHasAutoSettle()) {
      OPERATOR().Message(MsgKind::Exclamation, "Gateway Settings Placeholder Tags",
                         "AUTOSETTLE cannot be included in a placeholder\r\nadd it to the "
                         "template instead");
      TagValue tv;
      tv.LoadFromEdit(w->Get("e_data", "Value").Text());
      tv.Delete("AUTOSETTLE");
      w->Set("e_data", "Value", Value(tv.GetEditString()));
      w->Set("lb_tags", "Value", Value(shown + 1));
      return;
    }
    // The shown profile is stored before the new one is displayed, because Show overwrites the
    // boxes it is read from.
    SaveShown();
    Show(i);
  }

  void NewTag() {
    // Cancel or a blank answer ends here without a message.
    auto typed = OPERATOR().Input("Create a placeholder", "New tag", "");
    if (!typed || ALLTRIM(*typed).empty()) return;
    std::string name;
    // Example: " ab#1 " gives the name "#AB1" and no error; an 11-character name such as
    // "TOOLONGNAME" is refused.
    std::string error = GWPLACEHOLDERNAMEERROR(*typed, name);
    if (!error.empty()) {
      OPERATOR().Message(MsgKind::Exclamation, "Create a placeholder", error);
      return;
    }
    // The shown profile is stored first, because Show below replaces its boxes.
    SaveShown();
    // The new profile exists only in memory, with id 0, until SaveShown stores it. Its history
    // starts with the creation line, which the first save builds on.
    rows.push_back({0, name, "", "Created - " + DTTOSQL(DTNOW())});
    shown = static_cast<int>(rows.size()) - 1;
    List();
    Show(shown);
  }

  void Cancel() {
    // With nothing shown, Cancel closes the window.
    if (shown < 0) {
      w->Release();
      return;
    }
    // An unsaved new profile is dropped and a neighbour is shown. Example: with three rows and the
    // third (index 2) new, erasing leaves two, so next = min(2, 1) = 1. If it was the only row,
    // next is -1 and the fields clear. shown is reset before List, so the list box selects nothing
    // while it is rebuilt.
    if (rows[static_cast<size_t>(shown)].id == 0) {
      rows.erase(rows.begin() + shown);
      int next = std::min(shown, static_cast<int>(rows.size()) - 1);
      shown = -1;
      List();
      Show(next);
    } else {
      // A stored profile is redrawn from its in-memory values, which discards the typed changes.
      Show(shown);
    }
  }
};

// A template as loaded from the setting: its list description and its tag/value text.
struct Template {
  std::string description;
  std::string settings;
};

std::vector<Template> LoadTemplates() {
  std::vector<Template> out;
  // Each stored entry is an array: the description first, the settings optionally second. Entries
  // that are not arrays, or are empty, are skipped, and a setting that is not an array yields an
  // empty list.
  Value v = SETTLOAD(kTemplatesSetting, Value(Array{}));
  if (!v.IsArray()) return out;
  for (const Value& e : v.Arr()) {
    if (!e.IsArray() || e.Arr().empty()) continue;
    out.push_back({XTOC(e.Arr()[0]), e.Arr().size() > 1 ? XTOC(e.Arr()[1]) : std::string()});
  }
  return out;
}

// lines runs parallel to list: every insert and erase touches both at the same index.
struct TemplateWindow {
  std::unique_ptr<kit::Window> w;
  std::vector<Template> list;
  // The list box's lines: the descriptions as read, "New Template" for a
  // template added here, and what is typed into the description box.
  std::vector<std::string> lines;
  // Index into list and lines; -1 when there are none.
  int selected = -1;
  bool busy = false;

  // Writes the boxes back into the selected template. It is called before any action changes the
  // selection, so typed edits are not lost.
  void Keep() {
    if (selected < 0 || selected >= static_cast<int>(list.size())) return;
    Template& t = list[static_cast<size_t>(selected)];
    t.description = ALLTRIM(w->Get("t_desc", "Value").Text());
    t.settings = EDITTOTVSTRING(w->Get("e_settings", "Value").Text());
  }

  void Refresh() {
    // selected is pulled back into range before the boxes are filled from it; with two templates,
    // a selected of 2 becomes 1.
    if (list.empty()) selected = -1;
    if (selected >= static_cast<int>(list.size())) selected = static_cast<int>(list.size()) - 1;
    w->Set("lb_templates", "Items", Value(GWTEXTARRAY(lines)));
    w->Set("lb_templates", "Value", Value(selected + 1));
    const bool any = selected >= 0;
    w->Set("t_desc", "Value", Value(any ? list[static_cast<size_t>(selected)].description : ""));
    w->Set("e_settings", "Value",
           Value(any ? TVTOEDITSTRING(list[static_cast<size_t>(selected)].settings) : ""));
    // With no templates, the list and edit controls are disabled; New Template and Close stay
    // usable.
    for (const char* c : {"lb_templates", "t_desc", "e_settings", "b_delete"}) {
      (*w)[c].SetEnabled(!list.empty());
    }
  }
};

}  // namespace

std::string GWPLACEHOLDERNAMEERROR(const std::string& typed, std::string& name) {
  std::string clean;
  // Upper-cases the trimmed text and drops every "#", so "#abc", "abc" and "a#bc" all give "#ABC".
  for (char c : UpperAscii(ALLTRIM(typed))) {
    if (c != '#') clean += c;
  }
  // Trimmed before the "#" go: a blank left behind one ("# ABC") is refused.
  name = "#" + clean;
  // The limit is nine characters after the "#", ten with it, as the message says. name is filled
  // even when the name is refused.
  if (clean.empty() || clean.size() > 9 || !ISALPHANUMONLY(clean)) {
    return "Only up to 10 letters and numbers allowed in placeholder tags";
  }
  return "";
}

long GWPLACEHOLDERUSERS(const std::string& name) {
  // The name is escaped for LIKE. It matches when followed by "&" anywhere in the settings, or
  // when it ends the settings. Only Active=1 terminals count, and 0 is used when the query gives
  // no value.
  const std::string n = SQLLIKEESCAPE(ALLTRIM(name));
  return static_cast<long>(
      SQLGETVALUE("SELECT COUNT(*) FROM gateway.TermInfo WHERE Active=1 AND (Settings LIKE %1 "
                  "OR Settings LIKE %2)",
                  Value(0), "%" + n + "&%", "%" + n)
          .Number()
          .ToInt64());
}

std::string GWPLACEHOLDEREDIT(const std::string& data) {
  return GATEWAYPROFILEDATA(data).GetEditString();
}

std::string GWPLACEHOLDERDATA(const std::string& edit) {
  // The converted text is trimmed, then cut to kMaxData.
  std::string text = ALLTRIM(EDITTOTVSTRING(edit));
  if (text.size() > kMaxData) text = UTF8LEFT(text, kMaxData);
  return text;
}

std::string GWPLACEHOLDERHISTORY(const std::string& typed, const std::string& oldHistory) {
  // Line breaks as CR LF whatever the edit box gave, no blank tail lines.
  std::string lines;
  // Every CR is dropped and each LF gets a CR before it, so "a\nb" and "a\r\nb" both become
  // "a\r\nb".
  for (char c : typed) {
    if (c == '\r') continue;
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // Trailing line breaks are stripped in pairs, so "a\r\n\r\n" becomes "a".
  while (lines.size() >= 2 && lines.compare(lines.size() - 2, 2, "\r\n") == 0) {
    lines.resize(lines.size() - 2);
  }
  // The newest entry comes first: a header with the time and user, then the typed lines, then the
  // old history.
  return "Updated - " + DTTOSQL(DTNOW()) + " by " + USERORGROUPNAME(CUSER) + "\r\n" + lines +
         "\r\n" + oldHistory;
}

void GATEWAYPLACEHOLD() {
  ProfileWindow p;
  // Loads only rows whose names begin with "#", ordered by name then id, with names trimmed and
  // data and history passed through NOTNIL.
  for (const Value& r :
       SQLGETLIST("SELECT id, Name, Data, History FROM gateway.placeholders WHERE Name LIKE '#%' "
                  "ORDER BY Name, id")) {
    const Array& a = r.Arr();
    p.rows.push_back({static_cast<long>(a[0].Number().ToInt64()), ALLTRIM(XTOC(a[1])),
                      NOTNIL(a[2]), NOTNIL(a[3])});
  }
  p.w = std::make_unique<kit::Window>(kProfWin, "Gateway Settings Placeholder Tags", 620, 440);
  kit::Window& w = *p.w;
  w.AddListBox("lb_tags", {10, 10, 160, 380});
  w.AddButton("b_new", "New Tag", {400, 10, 160, 28});
  kit::TextOptions nameOpt;
  nameOpt.maxLength = 60;
  w.AddTextBox("t_name", {10, 185, 200, 24}, nameOpt).SetToolTip("Placeholder Tag");
  w.AddLabel("l_count", "", {14, 395, 200, 20});
  w.AddButton("b_history", "History", {44, 185, 90, 26});
  w.AddButton("b_delete", "Delete", {44, 285, 90, 26});
  kit::Control& data = w.AddEditBox("e_data", {80, 185, 420, 310});
  data.Set("MaxLength", Value(int64_t(kMaxData)));
  data.SetFont({"Courier New", 9});
  data.SetToolTip("Press F1 for detailed explanation");
  w.SetHelpTopic("Gateway Settings Placeholders");
  w.AddButton("b_cancel", "Cancel", {400, 410, 90, 28});
  w.AddButton("b_close", "Close", {400, 510, 90, 28});

  // With no profile at all, every action but closing asks for a new one.
  auto act = [&p](std::function<void()> f, bool closes = false) {
    // Each handler runs inside the busy guard, so a click that arrives while a message box from an
    // earlier action is open is dropped.
    return [&p, f, closes](const kit::Event&) {
      Busy b(p.busy);
      if (!b.entered) return;
      if (p.rows.empty() && !closes) {
        p.NewTag();
        return;
      }
      f();
    };
  };
  w.On("lb_tags", kit::Action::Change, act([&p] {
         // Converts the 1-based list value to a row index; Select then saves the shown profile and
         // displays the chosen one.
         p.Select(static_cast<int>(p.w->Get("lb_tags", "Value").Number().ToInt64()) - 1);
       }));
  w.On("b_new", kit::Action::Click, act([&p] { p.NewTag(); }));
  // Delete only informs the operator; no row is removed.
  w.On("b_delete", kit::Action::Click, act([&p] {
         if (p.shown >= 0) {
           OPERATOR().Message(MsgKind::Info, "Gateway Settings Placeholder Tags",
                              "Placeholders cannot be deleted or renamed");
         }
       }));
  w.On("b_history", kit::Action::Click, act([&p] {
         if (p.shown < 0) return;
         const Profile& r = p.rows[static_cast<size_t>(p.shown)];
         // Shows the in-memory history, which includes entries saved from this window.
         OPERATOR().ShowText("History for Placeholder " + r.name, r.history, false);
       }));
  // Cancel is marked as closing so it still runs with an empty list, where it closes the window.
  w.On("b_cancel", kit::Action::Click, act([&p] { p.Cancel(); }, true));
  w.On("b_close", kit::Action::Click, act(
                                          [&p] {
                                            // Close stores the shown profile before releasing the
                                            // window; if that save fails, the window still closes.
                                            p.SaveShown();
                                            p.w->Release();
                                          },
                                          true));
  p.List();
  // The first profile, if any, is shown when the window opens.
  p.Show(p.rows.empty() ? -1 : 0);
  w.Activate();
}

void GATEWAYTEMPLATES() {
  TemplateWindow t;
  t.list = LoadTemplates();
  // lines starts as a copy of the stored descriptions.
  for (const Template& e : t.list) t.lines.push_back(e.description);
  t.selected = t.list.empty() ? -1 : 0;
  t.w = std::make_unique<kit::Window>(kTplWin, "Gateway Settings Templates", 620, 420);
  kit::Window& w = *t.w;
  w.AddListBox("lb_templates", {10, 10, 200, 360});
  w.AddButton("b_new", "New Template", {380, 10, 200, 28});
  kit::TextOptions descOpt;
  descOpt.maxLength = 60;
  w.AddTextBox("t_desc", {10, 225, 380, 24}, descOpt).SetToolTip("Description of the template");
  kit::Control& settings = w.AddEditBox("e_settings", {44, 225, 380, 320});
  settings.Set("MaxLength", Value(int64_t(kMaxData)));
  settings.SetFont({"Courier New", 9});
  w.AddButton("b_delete", "Delete", {380, 400, 90, 28});
  w.AddButton("b_close", "Close", {380, 510, 90, 28});

  // Every button action first keeps the boxes' edits in the selected template, then refreshes the
  // window from the changed list.
  auto act = [&t](std::function<void()> f) {
    return [&t, f](const kit::Event&) {
      Busy b(t.busy);
      if (!b.entered) return;
      t.Keep();
      f();
      t.Refresh();
    };
  };
  // The description is copied into its list line as it is typed.
  w.On("t_desc", kit::Action::Change, [&t](const kit::Event&) {
    // busy is set while an action or a list change runs. A Change raised when their own Refresh
    // writes the box therefore leaves lines alone.
    if (t.busy || t.selected < 0) return;
    if (t.selected < static_cast<int>(t.lines.size())) {
      t.lines[static_cast<size_t>(t.selected)] = t.w->Get("t_desc", "Value").Text();
      t.w->Set("lb_templates", "Items", Value(GWTEXTARRAY(t.lines)));
      t.w->Set("lb_templates", "Value", Value(t.selected + 1));
    }
  });
  w.On("lb_templates", kit::Action::Change, [&t](const kit::Event& e) {
    Busy b(t.busy);
    if (!b.entered) return;
    t.Keep();
    // Keep ran first, so edits go to the template selected before the click; the event's 1-based
    // value then becomes the new index.
    t.selected = static_cast<int>(e.value.Number().ToInt64()) - 1;
    t.Refresh();
  });
  w.On("b_new", kit::Action::Click, act([&t] {
         // The description starts as kNewTemplate, while the list line reads "New Template" until
         // a description is typed.
         t.list.push_back({kNewTemplate, ""});
         t.lines.push_back("New Template");
         t.selected = static_cast<int>(t.list.size()) - 1;
       }));
  w.On("b_delete", kit::Action::Click, act([&t] {
         if (t.selected < 0) return;
         t.list.erase(t.list.begin() + t.selected);
         t.lines.erase(t.lines.begin() + t.selected);
         // Stepping back keeps a valid selection. With three templates and the third deleted,
         // selected goes from 2 to 1; deleting the only template gives -1.
         if (t.selected >= static_cast<int>(t.list.size())) t.selected--;
       }));
  w.On("b_close", kit::Action::Click, act([&t] {
         // Stored in the shape LoadTemplates reads: one {description, settings} array per
         // template.
         Array stored;
         for (const Template& e : t.list) {
           stored.emplace_back(Array{Value(e.description), Value(e.settings)});
         }
         // The window stays open when the setting cannot be saved, so the edits are kept.
         if (SETTSAVE(kTemplatesSetting, Value(stored))) t.w->Release();
       }));
  t.Refresh();
  w.Activate();
}

std::string GATEWAYGETTEMPLATE() {
  std::vector<Template> list = LoadTemplates();
  if (list.empty()) {
    OPERATOR().Message(MsgKind::Info, "Add Settings from Template",
                       "No TermID Setting templates defined");
    return "";
  }
  std::vector<std::string> names;
  for (const Template& t : list) names.push_back(t.description);
  // GETSEL returns a 1-based choice; any value outside the list yields "".
  int choice = GETSEL(names, "Add TermID Settings from Template");
  if (choice < 1 || choice > static_cast<int>(list.size())) return "";
  return list[static_cast<size_t>(choice - 1)].settings;
}
