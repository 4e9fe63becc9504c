/*
 * Answers permission questions for the logged-in user and keeps the labels of permission letters.
 * Labels are read lazily, on first use, from the shared PermCodes table into one process-wide
 * list. Lookup, the editor and saving all go through that list, and a save changes it only after
 * the database accepts the write. PERMCODESRESET empties the list so that the next lookup reads
 * the table again.
 */
#include "shell/Permission.h"

#include <optional>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/UserCls.h"

namespace {

constexpr const char* kTitle = "User Access Control";
constexpr size_t kLabelChars = 30;

struct Codes {
  bool loaded = false;
  std::vector<PermCode> list;
};

Codes& C() {
  static Codes c;
  return c;
}

std::string PermTable() {
  return SQLQUOTEIDENT(COMMONDB) + ".`PermCodes`";
}

std::vector<PermCode>& Loaded() {
  Codes& c = C();
  if (!c.loaded) {
    // The flag is set before the query runs, so an empty or failed read is not retried until
    // PERMCODESRESET.
    c.loaded = true;
    for (const auto& v :
         SQLGETHASHLIST("SELECT Code, Label, Descrip FROM " + PermTable() + " ORDER BY Code")) {
      const ValueMap& m = v.Map();
      c.list.push_back({m.Get("Code").Text(), m.Get("Label").Text(), m.Get("Descrip").Text()});
    }
  }
  return c.list;
}

// The pointer points into the list and stays valid only until the list grows or is reset.
PermCode* FindCode(const std::string& letter) {
  for (auto& p : Loaded())
    if (p.Code == letter) return &p;
  return nullptr;
}

// With no logged-in user every letter is refused.
bool Holds(char letter) {
  return OCURUSER && OCURUSER->HasPerm(std::string(1, letter));
}

}  // namespace

bool CHECKPERMISSION(const std::string& letters, bool showMessage) {
  std::string list = letters;
  bool allOf = false;
  // "&AB" needs both A and B, while "AB" or "|AB" needs either. An empty list fails in the any-of
  // case but passes with a bare "&", since the loop has nothing to refuse.
  if (!list.empty() && list[0] == '|') {
    list.erase(0, 1);
  } else if (!list.empty() && list[0] == '&') {
    list.erase(0, 1);
    allOf = true;
  }
  if (allOf) {
    for (char c : list) {
      if (Holds(c)) continue;
      if (showMessage) {
        std::string l(1, c);
        OPERATOR().Message(
            MsgKind::Stop, kTitle,
            "You do not have the necessary permission\r\n\r\n" + l + " - " + PERMLABEL(l));
      }
      return false;
    }
    return true;
  }
  for (char c : list)
    if (Holds(c)) return true;
  if (showMessage) {
    // A single letter is shown with its label, while a list of several letters gets a generic
    // refusal.
    if (list.size() == 1)
      OPERATOR().Message(
          MsgKind::Stop, kTitle,
          "You do not have the required permission\r\n\r\n" + list + " - " + PERMLABEL(list));
    else
      OPERATOR().Message(MsgKind::Stop, kTitle,
                         "You do not have any of the permissions that allow this operation");
  }
  return false;
}

std::string PERMLABEL(const std::string& letter) {
  const PermCode* p = FindCode(letter);
  return p ? p->Label : std::string("<undefined permission>");
}

std::string GETPERMLIST(const std::string& userType) {
  // Each user type owns one character range: "A" maps to upper-case letters, "D" to digits and "M"
  // to lower-case letters.
  if (userType == "A") return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (userType == "D") return "0123456789";
  if (userType == "M") return "abcdefghijklmnopqrstuvwxyz";
  return {};
}

std::vector<PermCode> GETPERMCODES(const std::string& userType) {
  std::string range = GETPERMLIST(userType);
  std::vector<PermCode> out;
  for (const auto& p : Loaded())
    if (p.Code.size() == 1 && range.find(p.Code[0]) != std::string::npos) out.push_back(p);
  return out;
}

bool PESAVECODE(const std::string& letter, const std::string& label, const std::string& descrip) {
  if (!CHECKPERMISSION("S", true)) return false;
  // The label is trimmed and cut to 30 characters with UTF8LEFT.
  std::string l = UTF8LEFT(ALLTRIM(label), kLabelChars);
  std::string d = ALLTRIM(descrip);
  PermCode* p = FindCode(letter);
  bool ok;
  if (!p)
    // Another workstation may have stored the letter since the list was read:
    // the label typed here replaces it rather than failing on the key.
    ok = OSERVER->Execute(
        SQLSUBSTITUTE("INSERT INTO " + PermTable() +
                          " (Code, Label, Descrip) VALUES (%1, %2, %3) ON DUPLICATE KEY UPDATE "
                          "Label = VALUES(Label), Descrip = VALUES(Descrip)",
                      letter, l, d));
  else
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE " + PermTable() + " SET Label = %1, Descrip = %2 WHERE Code = %3", l, d, letter));
  if (!ok) {
    ERRORSQL(OSERVER);
    return false;
  }
  // A new letter is appended at the end, so after a save the list is no longer in Code order.
  if (p) {
    p->Label = l;
    p->Descrip = d;
  } else {
    Loaded().push_back({letter, l, d});
  }
  return true;
}

void PERMEDITOR(const std::string& userType) {
  if (!CHECKPERMISSION("S", true)) return;
  std::string range = GETPERMLIST(userType);
  if (range.empty()) return;
  std::string who = userType == "A" ? "Admin" : userType == "D" ? "Dealer" : "Web";
  for (;;) {
    SelectRequest req;
    req.title = "Permissions for " + who + " users";
    for (char c : range) {
      std::string l(1, c);
      const PermCode* p = FindCode(l);
      req.items.push_back(p ? l + " - " + p->Label : l);
    }
    SelectResult r = OPERATOR().Select(req);
    // A choice outside 1..range size (for example 0) ends the editor. Choice 3 for type "A" picks
    // range[2], which is "C".
    if (r.choice < 1 || r.choice > static_cast<int>(range.size())) return;
    std::string letter(1, range[r.choice - 1]);
    const PermCode* p = FindCode(letter);
    std::string old = p ? p->Label : std::string();
    FormRequest form;
    form.title = "Edit Code [" + letter + "]";
    form.fields.push_back({"Label", Value(old), "30", {}});
    auto answer = OPERATOR().Form(form);
    // A cancelled or empty form returns to the list. A label that is unchanged after trimming is
    // not saved, and a save passes an empty description, which replaces the stored one.
    if (!answer || answer->empty() || answer->front().IsNil()) continue;
    std::string label = ALLTRIM(answer->front().Text());
    if (label != ALLTRIM(old)) PESAVECODE(letter, label, "");
  }
}

void PERMCODESRESET() {
  C().loaded = false;
  C().list.clear();
}
