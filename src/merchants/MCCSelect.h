#pragma once
// Merchant category codes: the code list "MCC.txt" of the program folder as
// a tree (divisions, major groups, groups, codes), four favourites first,
// and the modal picker "MCCSelector" that returns the chosen 4-digit code.
#include <functional>
#include <string>
#include <vector>

namespace kit {
class Window;
}

// One tree item. `number` is the item's number as the list defines it
// (divisions count 1, 2, ...; "58" -> 5800; "581" -> 5810; "5812" -> 5812;
// favourites 10001-10004). Numbers can collide ("58" and "580" are both
// 5800), so the tree keys items by `id`, which is unique: a level letter
// and the number ("D1", "M5800", "G5800", "C5812", "F10001"), with "#n"
// added to a repeated line's id.
struct MCCItem {
  std::string id;
  std::string parent;  // "" for the root
  int number = 0;
  std::string text;  // the whole line
};

struct MCCList {
  std::vector<MCCItem> items;         // favourites first
  std::vector<std::string> accepted;  // the file's lines that became items
  bool stopped = false;               // the operator stopped at an unknown line
};

// The four favourites, in order.
const std::vector<std::string>& MCCFAVOURITES();
// The code of an item's text: its first word when that has 4 characters, else "".
std::string MCCCODEOF(const std::string& text);
// Builds the list from the file's lines (each cut to 100 characters, trimmed,
// empty ones skipped). An unknown first word goes to `stopAt`: true stops
// reading (what was added stays), false skips the line.
MCCList MCCPARSE(const std::vector<std::string>& lines,
                 const std::function<bool(const std::string& line)>& stopAt);
// Reads "MCC.txt" of the program folder (a missing file gives only the
// favourites), asks the operator Yes/No about unknown lines, writes the
// accepted lines to "MCCOutList.txt" (CR LF each, replaced every load) and,
// when `w` is given, fills its tree "tree_1".
MCCList LOADMCCS(kit::Window* w = nullptr);
// The picker window "MCCSelector": the chosen code, "" when cancelled.
std::string MCCSELECTOR();
// Wires the "Find MCC Code" menu item to the picker.
void MCCINSTALL();
