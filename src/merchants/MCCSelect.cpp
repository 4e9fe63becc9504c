/*
 * Reads the merchant category code list from "MCC.txt", turns it into a four-level tree
 * (divisions, major groups, groups and codes) with the favourites first, and offers it in a modal
 * picker. The picker's Init handler calls LOADMCCS with the window. LOADMCCS reads the file's
 * lines and passes them to MCCPARSE, giving it a callback that asks the operator about unknown
 * lines. It then saves the accepted lines and fills the tree. The picker keeps its own map from
 * tree id to item text, so it can turn the current tree value into a code. MCCINSTALL hangs the
 * picker on the main menu.
 */
#include "merchants/MCCSelect.h"

#include <fstream>
#include <map>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "shell/MainMenu.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kWindow = "MCCSelector";
constexpr const char* kTree = "tree_1";
constexpr const char* kLabel = "label_1";
constexpr const char* kSelect = "button_1";
constexpr const char* kCancel = "button_2";

std::string FirstWord(const std::string& line) {
  // With no blank, find gives npos and substr keeps the whole line. So "5812 Restaurant" gives
  // "5812", and "DIVISION" stays "DIVISION".
  return line.substr(0, line.find(' '));
}

// Any non-digit makes the result 0, so "5A" numbers its item 0; an empty word also gives 0. "581"
// gives 581.
int DigitsOf(const std::string& word) {
  int n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

const std::vector<std::string>& MCCFAVOURITES() {
  static const std::vector<std::string> favourites = {
      "5812 Restaurant", "5813 Bar or Nightclub", "5814 Quick Service Restaurant", "5411 Grocery"};
  return favourites;
}

std::string MCCCODEOF(const std::string& text) {
  // Only the length is checked, not the digits, so "ABCD x" gives "ABCD". The favourites' texts
  // also yield their codes, which lets a favourite be chosen.
  std::string word = FirstWord(ALLTRIM(text));
  return word.size() == 4 ? word : "";
}

MCCList MCCPARSE(const std::vector<std::string>& lines,
                 const std::function<bool(const std::string& line)>& stopAt) {
  MCCList out;
  std::map<std::string, int> used;  // base id -> times used
  // Counts each base id, so a second "C5812" becomes "C5812#2" and a third "C5812#3". The id is
  // returned so the caller can make it the parent of the lines that follow.
  auto add = [&](char level, int number, const std::string& parent, const std::string& text) {
    std::string id = std::string(1, level) + std::to_string(number);
    int n = ++used[id];
    if (n > 1) id += "#" + std::to_string(n);
    out.items.push_back({id, parent, number, text});
    return id;
  };
  // Pre-increment numbers the favourites 10001 to 10004, all at the root and ahead of every
  // division.
  int fav = 10000;
  for (const auto& f : MCCFAVOURITES()) add('F', ++fav, "", f);

  int divisions = 0;
  std::string division, major, group;  // ids of the last item of each level
  for (const auto& raw : lines) {
    // The line is cut to 100 characters before trimming, so trailing text past that point is lost
    // even when it holds words.
    std::string line = ALLTRIM(std::string_view(raw).substr(0, 100));
    if (line.empty()) continue;
    std::string word = FirstWord(line);
    if (word == "DIVISION") {
      // A new division clears the lower levels. A code that follows before any group therefore
      // gets parent "" and sits at the root.
      division = add('D', ++divisions, "", line);
      major.clear();
      group.clear();
    } else if (word.size() == 2) {
      // "58" gives "M5800", a child of the last division.
      major = add('M', DigitsOf(word) * 100, division, line);
      group.clear();
    } else if (word.size() == 3) {
      // "581" gives "G5810", a child of the last major group.
      group = add('G', DigitsOf(word) * 10, major, line);
    } else if (word.size() == 4) {
      // A code's id is not kept, because nothing hangs below a code.
      add('C', DigitsOf(word), group, line);
    } else {
      // Any other first word (1 character, or 5 or more, not "DIVISION") goes to stopAt. With no
      // stopAt the line is skipped. Either way `continue` keeps the line out of `accepted`.
      if (stopAt && stopAt(line)) {
        out.stopped = true;
        break;
      }
      continue;
    }
    out.accepted.push_back(line);
  }
  return out;
}

MCCList LOADMCCS(kit::Window* w) {
  std::vector<std::string> lines;
  // Binary mode keeps a CR, which the loop strips, so CR LF and LF files read alike. A missing
  // file yields no lines, and then only the favourites.
  std::ifstream in(CPROGRAMFOLDER + "MCC.txt", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  MCCList list = MCCPARSE(lines, [](const std::string& line) {
    return OPERATOR().YesNo("MCC.txt", line + "\n\nStop loading the code list?", true);
  });
  std::string outText;
  for (const auto& l : list.accepted) outText += l + "\r\n";
  MEMOWRIT(CPROGRAMFOLDER + "MCCOutList.txt", outText);
  // Items go in list order, and each parent is added before its children. A root item is given an
  // empty Value as its parent.
  if (w) {
    w->TreeClear(kTree);
    for (const auto& item : list.items)
      w->TreeAdd(kTree, item.parent.empty() ? Value() : Value(item.parent), Value(item.id),
                 item.text);
  }
  return list;
}

std::string MCCSELECTOR() {
  kit::Window w(kWindow, "Merchant Category Code Selector", 503, 576, kit::WindowType::Modal);
  w.SetBackColor({212, 208, 251});
  w.SetHelpTopic(kWindow);
  w.cargo = Value(kWindow);
  auto& label = w.AddLabel(kLabel, "Selected MCC - none", {10, 10, 480, 24});
  label.SetFont({"", 14});
  w.AddTreeView(kTree, {40, 10, 480, 450});
  auto& select = w.AddButton(kSelect, "Select", {500, 150, 90, 30});
  select.SetToolTip("Select the code");
  w.AddButton(kCancel, "Cancel", {500, 260, 90, 30}).SetToolTip("Close the window");

  // Filled by the Init handler. `change` resolves the tree's current id through this map.
  std::map<std::string, std::string> texts;  // tree id -> item text
  std::string chosen;
  bool confirmed = false;

  // The chosen code follows the current item: only a code (4-character
  // first word) can be chosen.
  auto change = [&] {
    // Resets first, so every early return leaves nothing chosen and Select disabled.
    chosen.clear();
    w.Set(kLabel, "Value", Value(""));
    w[kSelect].SetEnabled(false);
    Value id = w[kTree].GetValue();
    if (!id.IsText()) return;
    auto it = texts.find(id.Text());
    if (it == texts.end()) return;
    std::string code = MCCCODEOF(it->second);
    if (code.empty()) return;
    chosen = code;
    w.Set(kLabel, "Value", Value(it->second));
    w[kSelect].SetEnabled(true);
  };
  auto selectIt = [&] {
    // Re-reads the current item, so a double-click on a division or group confirms nothing.
    change();
    if (chosen.empty()) return;
    confirmed = true;
    w.Release();
  };
  w.On(kTree, kit::Action::Change, [&](const kit::Event&) { change(); });
  w.On(kTree, kit::Action::Click, [&](const kit::Event&) { change(); });
  w.On(kTree, kit::Action::DblClick, [&](const kit::Event&) { selectIt(); });
  w.On(kSelect, kit::Action::Click, [&](const kit::Event&) { selectIt(); });
  // Cancel leaves `confirmed` false, so the picker returns "".
  w.On(kCancel, kit::Action::Click, [&](const kit::Event&) {
    chosen.clear();
    w.Release();
  });
  // Select stays disabled and the label reads "Loading ..." until the tree is filled and the text
  // map built.
  w.On("", kit::Action::Init, [&](const kit::Event&) {
    w[kSelect].SetEnabled(false);
    w.Set(kLabel, "Value", Value("Loading ..."));
    for (const auto& item : LOADMCCS(&w).items) texts[item.id] = item.text;
    w.Set(kLabel, "Value", Value(""));
  });
  w.Activate();
  // The close box is a cancel too: only "Select" or a double-click returns a code.
  return confirmed ? chosen : "";
}

void MCCINSTALL() {
  // The code returned by the picker is discarded here.
  MENUREGISTER("MCCSELECTOR", [] { MCCSELECTOR(); });
}
