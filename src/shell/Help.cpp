#include "shell/Help.h"

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Permission.h"
#include "shell/UserCls.h"
#include "ui/Dialogs.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kCrLf = "\r\n";
// The columns are CHAR(40) and CHAR(60): a longer context would be cut by
// the server on insert and never found again by its full name, so both
// sides use the cut form.
constexpr size_t kContextChars = 40;
constexpr size_t kTitleChars = 60;

std::string Table() {
  return SQLQUOTEIDENT(COMMONDB) + ".`helptopics`";
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string TrimText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string CrLfToLf(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    r += s[i];
  }
  return r;
}

std::string UserName() {
  if (OCURUSER) {
    std::string name = ALLTRIM(OCURUSER->Name());
    return name.empty() ? OCURUSER->UserID : name;
  }
  return CUSER;
}

// A TINYINT column reads as a logical; older rows or other clients may hold
// any number.
bool Flag(const Value& v) {
  if (v.IsLogical()) return v.Logical();
  if (v.IsNumber()) return v.Number() != Decimal(0);
  if (v.IsText()) return !v.Text().empty() && v.Text() != "0";
  return false;
}

bool& WindowOpen() {
  static bool open = false;
  return open;
}

}  // namespace

// ---- Stored form -------------------------------------------------------------------

std::string HELPENCODE(const std::string& text) {
  std::string r;
  r.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      r += "\\n";
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\\') {
      r += "\\\\";
    } else {
      r += c;
    }
  }
  return r;
}

std::string HELPDECODE(const std::string& stored) {
  std::string r;
  r.reserve(stored.size() + 8);
  for (size_t i = 0; i < stored.size(); ++i) {
    char c = stored[i];
    if (c == '\\' && i + 1 < stored.size()) {
      if (stored[i + 1] == 'n') {
        r += kCrLf;
        ++i;
        continue;
      }
      if (stored[i + 1] == '\\') {
        r += '\\';
        ++i;
        continue;
      }
    }
    r += c;  // a lone backslash of an older row stays as it is
  }
  return r;
}

// ---- The topic ---------------------------------------------------------------------

std::string HelpTopic::Content() const {
  return HELPDECODE(_Content);
}

bool HelpTopic::Load(const std::string& context) {
  std::string ctx = UTF8LEFT(context, kContextChars);
  *this = HelpTopic();
  Context = ctx;
  MapRef row = SQLGETHASH("SELECT id, Context, Title, Locked, Content, History FROM " + Table() +
                              " WHERE Context = %1 ORDER BY id LIMIT 1",
                          ctx);
  if (!row || row->Empty()) return false;
  id = row->Get("id").Number();
  Context = row->Get("Context").Text();
  Title = row->Get("Title").Text();
  Locked = Flag(row->Get("Locked"));
  _Content = row->Get("Content").Text();
  History = row->Get("History").Text();
  loadedLocked_ = Locked;
  return id > Decimal(0);
}

bool HelpTopic::Save() {
  // The lock is checked against the row as it is stored now, so a topic
  // locked on another workstation since it was loaded is not overwritten.
  bool storedLocked = loadedLocked_;
  if (id > Decimal(0)) {
    Value v = SQLGETVALUE("SELECT Locked FROM " + Table() + " WHERE id = %1", Value(), id);
    if (!v.IsNil()) storedLocked = Flag(v);
  }
  if ((storedLocked || Locked != storedLocked) && !CHECKPERMISSION("X", true)) return false;

  Context = UTF8LEFT(Context, kContextChars);
  Title = UTF8LEFT(Title, kTitleChars);
  bool ok = true, inserted = false;
  if (id == Decimal(0)) {
    // A new topic is stored once per context: when another workstation
    // stored it since this one looked, this save goes to that row (a second
    // row would never be shown, as a topic is read by its first row).
    ok = OSERVER->Execute(SQLSUBSTITUTE("INSERT INTO " + Table() +
                                            " (Context, Title, Locked, Content, History)"
                                            " SELECT %1, %2, %3, %4, %5 FROM DUAL WHERE NOT EXISTS"
                                            " (SELECT 1 FROM " + Table() + " WHERE Context = %1)",
                                        Context, Title, Locked ? 1 : 0, _Content, History));
    if (ok && OSERVER->AffectedRows() > 0) {
      id = SQLLASTAUTOINC();
      inserted = true;
    } else if (ok) {
      MapRef row = SQLGETHASH("SELECT id, Locked, Content, History FROM " + Table() +
                                  " WHERE Context = %1 ORDER BY id LIMIT 1",
                              Context);
      if (!row || row->Empty()) return false;
      if ((Flag(row->Get("Locked")) || Locked) && !CHECKPERMISSION("X", true)) return false;
      // This edit's history lines go in front of the stored ones; a text
      // this edit left as it was keeps the stored text.
      if (History.empty()) _Content = row->Get("Content").Text();
      History += row->Get("History").Text();
      id = row->Get("id").Number();
    }
  }
  if (ok && !inserted)
    ok = OSERVER->Execute(SQLSUBSTITUTE("UPDATE " + Table() +
                                            " SET Context = %1, Title = %2, Locked = %3,"
                                            " Content = %4, History = %5 WHERE id = %6",
                                        Context, Title, Locked ? 1 : 0, _Content, History, id));
  if (!ok) {
    ERRORSQL(OSERVER);
    return false;
  }
  loadedLocked_ = Locked;
  return true;
}

std::string HelpTopic::GetDisplay() const {
  if (_Content.empty())
    return std::string("This help topic is empty") + kCrLf + kCrLf +
           "Please click the edit button and add some content" + kCrLf + "Thanks!";
  std::string text = Content() + kCrLf;
  if (!Locked) text += std::string(31, '.') + kCrLf + HELPDECODE(History);
  return text;
}

bool HelpTopic::UpdateContent(const std::string& text) {
  std::string stored = HELPENCODE(TrimText(text));
  // Compared as shown, so an older row's form alone is no change.
  if (HELPDECODE(stored) == Content()) return false;
  _Content = stored;
  AddHistory();
  return true;
}

void HelpTopic::AddHistory() {
  std::string line = DTTOSQL(DTNOW()) + " " + UserName() + " edited this topic";
  History = HELPENCODE(line) + "\\n" + History;
}

bool HELPCANEDIT(const HelpTopic& topic) {
  return !topic.Locked || CHECKPERMISSION("X");
}

// ---- The window --------------------------------------------------------------------

bool HELPSCREENOPEN() {
  return WindowOpen();
}

void HELPSCREEN(const std::string& context, const std::string& title) {
  if (WindowOpen()) return;  // one help window at a time
  struct OpenScope {
    OpenScope() { WindowOpen() = true; }
    ~OpenScope() { WindowOpen() = false; }
  } scope;

  // F1 is pressed in the active window: its name is the default topic and
  // its title the title of a new one.
  std::string ctx = context;
  if (ctx.empty()) ctx = KitActiveWindowName();
  if (ctx.empty()) ctx = KitMainWindow() ? KitMainWindow()->Name() : std::string("Main");
  HelpTopic topic;
  if (!topic.Load(ctx)) {
    std::string t = title;
    if (t.empty()) t = KitActiveWindowTitle();
    if (t.empty())
      if (kit::Window* w = KitFindWindow(ctx)) t = w->Title();
    topic.Title = t.empty() ? ctx : t;
  }

  kit::Window w(HELPWINDOWNAME, "CorvantaAdm Help - " + ctx, 636, 700);
  w.SetBackColor({212, 253, 255});
  // A title of the longest kept (60 characters) takes a second line, in the
  // room the hidden "Locked" box leaves above the text.
  kit::Control& titleLabel = w.AddLabel("l_Title", "", {10, 12, 560, 56});
  titleLabel.SetFont(kit::Font{"Arial", 14, true, false});
  titleLabel.Set("WordWrap", Value(true));
  kit::TextOptions titleOptions;
  titleOptions.maxLength = static_cast<int>(kTitleChars);
  w.AddTextBox("t_Title", {10, 12, 560, 28}, titleOptions);
  w.AddButton("b_Edit", "Edit", {10, 580, 44, 28}).SetToolTip("Edit this topic");
  w.AddCheckBox("cb_Lock", "Locked", {44, 18, 120, 22});
  w.AddEditBox("e_Text", {70, 18, 600, 580}, true).SetFont(kit::Font{"Arial", 10, false, false});
  w.AddButton("b_Cancel", "Cancel", {660, 438, 90, 28});
  w.AddButton("b_Done", "Exit", {660, 538, 90, 28});

  bool editing = false;
  auto viewMode = [&] {
    editing = false;
    w.Set("l_Title", "Caption", Value(topic.Title));
    w["l_Title"].SetVisible(true);
    w["t_Title"].SetVisible(false);
    w["cb_Lock"].SetVisible(false);
    w.Set("e_Text", "Value", Value(CrLfToLf(topic.GetDisplay())));
    w.Set("e_Text", "ReadOnly", Value(true));
    w["b_Edit"].SetVisible(HELPCANEDIT(topic));
    w["b_Cancel"].SetVisible(false);
    w.Set("b_Done", "Caption", Value("Exit"));
  };
  auto editMode = [&] {
    if (topic.Locked && !CHECKPERMISSION("X", true)) return;
    editing = true;
    w.Set("t_Title", "Value", Value(topic.Title));
    w["t_Title"].SetVisible(true);
    w["l_Title"].SetVisible(false);
    w["b_Edit"].SetVisible(false);
    w.Set("cb_Lock", "Value", Value(topic.Locked));
    w["cb_Lock"].SetVisible(CHECKPERMISSION("X"));
    w.Set("e_Text", "Value", Value(CrLfToLf(topic.Content())));
    w.Set("e_Text", "ReadOnly", Value(false));
    w["b_Cancel"].SetVisible(true);
    w.Set("b_Done", "Caption", Value("Save"));
  };
  auto save = [&] {
    // Edited on a copy: a refused or failed save keeps the operator's text
    // in the window and the topic as stored.
    HelpTopic edited = topic;
    edited.Title = ALLTRIM(w.Get("t_Title", "Value").Text());
    edited.UpdateContent(w.Get("e_Text", "Value").Text());
    if (CHECKPERMISSION("X")) edited.Locked = w.Get("cb_Lock", "Value").Logical();
    if (!edited.Save()) return;
    topic = edited;
    viewMode();
  };

  w.On("b_Edit", kit::Action::Click, [&](const kit::Event&) { editMode(); });
  w.On("b_Cancel", kit::Action::Click, [&](const kit::Event&) { viewMode(); });
  w.On("b_Done", kit::Action::Click, [&](const kit::Event&) {
    if (editing)
      save();
    else
      w.Release();
  });
  viewMode();
  w.Activate();
}

void HELPINSTALL() {
  auto show = [](const std::string& topic) { HELPSCREEN(topic); };
  KitSetHelpHandler(show);
  DialogsSetHelpHandler(show);
}
