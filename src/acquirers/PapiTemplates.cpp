// "PAPI Template Manager": the boarding templates kept in the settings.
#include <algorithm>
#include <filesystem>

#include "acquirers/Papi.h"
#include "common/FileProc.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "shell/Settings.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kWindow = "PAPITemplates";
constexpr const char* kTitle = "PAPI Template Manager";
// A template is a JSON document of a few KB; a larger file is no template.
constexpr uintmax_t kImportMost = 1 << 20;

// What the window edits: the names as stored and the template whose text
// the edit box holds (from 1; 0 when it holds none).
struct Editor {
  std::vector<std::string> names;
  int selected = 0;
  bool busy = false;
};

// Returns an empty string for any position outside 1..names.size(), e.g. 0, or 4 when three names
// exist. Callers treat that empty result as "no template".
std::string NameAt(const Editor& e, int at) {
  return at >= 1 && at <= static_cast<int>(e.names.size()) ? e.names[static_cast<size_t>(at - 1)]
                                                          : "";
}

}  // namespace

void PAPITEMPLATES() {
  Editor e;
  e.names = PAPILOADTEMPLATES();
  // With no stored templates the window opens only after a first name is given. Cancelling, or a
  // name that PAPISTOREDNAME reduces to empty, returns without showing anything.
  if (e.names.empty()) {
    std::optional<std::string> first = OPERATOR().Input(kTitle, "Name of First Template", "");
    if (!first || PAPISTOREDNAME(*first).empty()) return;
    e.names.push_back(PAPISTOREDNAME(*first));
    PAPISAVETEMPLATELIST(e.names);
  }

  kit::Window w(kWindow, kTitle, 600, 800, kit::WindowType::Modal);
  w.SetHelpTopic(kWindow);
  w.cargo = Value(kWindow);
  w.AddLabel("l_templates", "Templates", {10, 10, 180, 20});
  w.AddListBox("list_templates", {32, 10, 180, 360});
  w.AddButton("b_add", "Add Template", {400, 10, 180, 28});
  w.AddButton("b_import", "Import ..", {436, 10, 180, 28})
      .SetToolTip("Replace this template with the content of a JSON file");
  w.AddButton("b_delete", "Delete", {472, 10, 180, 28})
      .SetToolTip("Remove this template completely");
  w.AddButton("b_tags", "Tags", {508, 10, 180, 28})
      .SetToolTip("Validte the tag list in this template");
  w.AddButton("b_cancel", "Cancel", {716, 10, 180, 28})
      .SetToolTip("Exit without saving this template");
  w.AddButton("b_done", "Done", {752, 10, 180, 28});
  w.AddEditBox("e_template", {10, 200, 390, 770});
  w.Set("e_template", "FontSize", Value(9));

  // The list shows the display form of each name, while e.names keeps the stored form, so list
  // position i+1 matches e.names[i].
  auto showList = [&] {
    Array items;
    for (const std::string& n : e.names) items.push_back(Value(PAPISHOWNNAME(n)));
    w.Set("list_templates", "Items", Value(items));
  };
  // Shows a template without storing the edit box first.
  auto show = [&](int at) {
    // An out-of-range position, such as 0 after the last template is deleted, leaves nothing
    // selected and empties the edit box.
    e.selected = NameAt(e, at).empty() ? 0 : at;
    w.Set("list_templates", "Value", Value(e.selected));
    w.Set("e_template", "Value", Value(e.selected ? PAPITEMPLATETEXT(NameAt(e, at)) : ""));
  };
  // This must run before e.selected changes. Otherwise the edit box text is lost, or saved under
  // the newly selected name.
  auto storeEdit = [&] {
    if (e.selected) PAPISAVETEMPLATE(NameAt(e, e.selected), w.Get("e_template", "Value").Text());
  };
  // A handler started while another runs is ignored.
  auto guarded = [&](std::function<void()> f) {
    // Done resets busy when f returns or throws, so a failing handler cannot block every later
    // event.
    return [&e, f = std::move(f)](const kit::Event&) {
      if (e.busy) return;
      e.busy = true;
      struct Done {
        bool& b;
        ~Done() { b = false; }
      } done{e.busy};
      f();
    };
  };

  showList();
  show(1);

  w.On("list_templates", kit::Action::Change, guarded([&] {
         int at = static_cast<int>(w.Get("list_templates", "Value").Number().ToInt64());
         // Reselecting the current entry does nothing, so the edit box is neither saved nor
         // reloaded.
         if (at == e.selected) return;
         storeEdit();
         show(at);
       }));
  w.On("b_add", kit::Action::Click, guarded([&] {
         std::optional<std::string> name = OPERATOR().Input(kTitle, "Name of New Template", "");
         if (!name || PAPISTOREDNAME(*name).empty()) return;
         const std::string stored = PAPISTOREDNAME(*name);
         // A name that already exists is selected rather than added twice.
         auto it = std::find(e.names.begin(), e.names.end(), stored);
         if (it == e.names.end()) {
           e.names.push_back(stored);
           PAPISAVETEMPLATELIST(e.names);
           showList();
           // The push_back may have reallocated the vector, so the iterator is taken again and
           // points at the new last entry.
           it = e.names.end() - 1;
         }
         storeEdit();
         show(static_cast<int>(it - e.names.begin()) + 1);
       }));
  w.On("b_import", kit::Action::Click, guarded([&] {
         std::optional<std::string> file =
             OPERATOR().PickFile("Import a JSON file into the template", "", "*.*", false);
         if (!file || ALLTRIM(*file).empty()) return;
         std::error_code ec;
         uintmax_t size = std::filesystem::file_size(*file, ec);
         if (ec || size > kImportMost) {
           OPERATOR().Message(MsgKind::Stop, kTitle,
                              ec ? "Cannot read " + *file
                                 : *file + " is too large for a PAPI template");
           return;
         }
         // The imported text only fills the edit box. It is saved later by storeEdit, and only if
         // a template is selected when the selection changes or Done is pressed.
         w.Set("e_template", "Value", Value(MEMOREAD(*file)));
       }));
  w.On("b_delete", kit::Action::Click, guarded([&] {
         if (!e.selected) return;
         const std::string name = NameAt(e, e.selected);
         if (!OPERATOR().YesNo(kTitle, "Delete the template " + PAPISHOWNNAME(name) + " ?", true))
           return;
         // Each template's text lives in its own setting, keyed by "PAPI " plus the stored name.
         SETTDELETE("PAPI " + name);
         e.names.erase(e.names.begin() + (e.selected - 1));
         PAPISAVETEMPLATELIST(e.names);
         // The deleted text must not be stored again under any name.
         e.selected = 0;
         w.Set("e_template", "Value", Value(""));
         showList();
         // After a deletion the first remaining template is shown, or the box stays empty when
         // none are left.
         show(e.names.empty() ? 0 : 1);
       }));
  w.On("b_tags", kit::Action::Click, guarded([&] {
         std::string text = "Tag List:\r\n";
         // Tags are read from the edit box, so unsaved edits are included.
         for (const std::string& t : PAPIGETTAGS(w.Get("e_template", "Value").Text()))
           text += "  " + t + "\r\n";
         OPERATOR().Message(MsgKind::Info, "PAPI Manager", text);
       }));
  // Leaves without storeEdit. Adds, deletes and text saved on earlier selection changes remain;
  // only the current box is dropped.
  w.On("b_cancel", kit::Action::Click, guarded([&] { w.Release(); }));
  // The current box is saved before the window is released.
  w.On("b_done", kit::Action::Click, guarded([&] {
         storeEdit();
         w.Release();
       }));
  w.Activate();
}
