// User groups: the table `usergroups` (a row with an empty UserID defines a
// group, each further row is one member), the lists the task modules read,
// and the group editor "UGE".
#include <algorithm>
#include <chrono>
#include <map>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/MailProc.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserMaint.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kEditorTitle = "User Groups Editor";
constexpr const char* kGuardTitle = "Permission Required";
constexpr const char* kGuardText = "You cannot change a group you do not belong to";

// Another workstation's edits reach this one within this time at the latest.
constexpr auto kListsLife = std::chrono::minutes(5);

// Cached lists shared by every read: group names, enabled administrators as {ID, name}, and
// resolved member lists keyed by upper-cased group or user name. EnsureLoaded replaces the whole
// struct, so the member cache empties on each reload too.
struct GroupLists {
  bool loaded = false;
  std::chrono::steady_clock::time_point at{};
  std::vector<std::string> groups;
  std::vector<std::pair<std::string, std::string>> admins;
  std::map<std::string, std::vector<std::string>> members;  // by upper-cased name
};

GroupLists& L() {
  static GroupLists l;
  return l;
}

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The text after the last space of the trimmed name, e.g. "Ann Marie Lee" gives "Lee"; a name
// without spaces is returned whole.
std::string LastWord(const std::string& name) {
  std::string t = ALLTRIM(name);
  size_t at = t.find_last_of(' ');
  return at == std::string::npos ? t : t.substr(at + 1);
}

// "<name>" -> "name"; anything else as it is (trimmed).
std::string StripBrackets(const std::string& value) {
  // Removes at most one leading "<" and one trailing ">", then trims again, so "< Sales >" becomes
  // "Sales".
  std::string v = ALLTRIM(value);
  if (!v.empty() && v.front() == '<') v.erase(0, 1);
  if (!v.empty() && v.back() == '>') v.pop_back();
  return ALLTRIM(v);
}

void EnsureLoaded() {
  // Reloads when never loaded or when older than kListsLife on the steady clock; edits made in
  // this process call USERGROUPSRELOAD instead of waiting.
  if (L().loaded && std::chrono::steady_clock::now() - L().at < kListsLife) return;
  // Built in a local and moved in at the end, so the previous lists stay in place until both
  // queries have run.
  GroupLists fresh;
  // DISTINCT gives one name per group although each member adds a row; blank names are skipped
  // below.
  for (const auto& v : SQLGETLIST("SELECT DISTINCT GpName FROM usergroups ORDER BY GpName")) {
    std::string g = ALLTRIM(v.Text());
    if (!g.empty()) fresh.groups.push_back(g);
  }
  // The same filter as USERLIST("A"): no merchant, negative dealer id, not disabled.
  for (const auto& v : SQLGETLIST(
           "SELECT UserID, Name FROM webusers WHERE MerchID = '' AND id_Dealer < 0 AND "
           "NOT IFNULL(Disabled, 0) ORDER BY UserID")) {
    const Array& row = v.Arr();
    fresh.admins.emplace_back(ALLTRIM(row[0].Text()), ALLTRIM(row[1].Text()));
  }
  // Orders administrators by the last word of the name, case ignored, then by the whole name; the
  // sort is stable, so equal names keep the query's UserID order. Example: "Bo Adams" comes before
  // "Al Baker".
  std::stable_sort(fresh.admins.begin(), fresh.admins.end(), [](const auto& a, const auto& b) {
    std::string la = Upper(LastWord(a.second)), lb = Upper(LastWord(b.second));
    if (la != lb) return la < lb;
    return Upper(a.second) < Upper(b.second);
  });
  fresh.loaded = true;
  fresh.at = std::chrono::steady_clock::now();
  L() = std::move(fresh);
}

// True when the operator's ID matches, trimmed and by STRSAME, one text entry of the common
// AllRightsUsers array; entries that are not text are skipped.
bool AllRightsUser() {
  Value all = SETTLOADCOMMON("AllRightsUsers", Value(Array{}));
  if (!all.IsArray()) return false;
  for (const auto& v : all.Arr())
    if (v.IsText() && STRSAME(ALLTRIM(v.Text()), CUSER)) return true;
  return false;
}

// Members are granted only by a member, as letters only by their holders;
// a group without members yet may be given its first ones.
bool MayChangeGroup(const std::string& group) {
  // Without letter "U" nothing else is checked and no guard box appears.
  if (!CHECKPERMISSION("U", true)) return false;
  auto members = USERGROUPMEMBERS(group);
  if (members.empty() || AllRightsUser()) return true;
  for (const auto& m : members)
    if (STRSAME(m, CUSER)) return true;
  // Only a refusal on membership shows this box.
  OPERATOR().Message(MsgKind::Stop, kGuardTitle, kGuardText);
  return false;
}

bool GroupExists(const std::string& name) {
  // The all-users name always counts as taken although it has no row.
  if (STRSAME(name, ALLUSERSGROUP)) return true;
  // The column compares without case, as the editor's rule asks.
  return SQLGETVALUE("SELECT COUNT(*) FROM usergroups WHERE GpName = %1", Value(0), name)
             .Number() > Decimal(0);
}

}  // namespace

// Forces EnsureLoaded to query at once, which also empties the member-list cache.
void USERGROUPSRELOAD() {
  L().loaded = false;
  EnsureLoaded();
}

// Drops the lists without querying; the next read loads them.
void USERGROUPSRESET() {
  L() = GroupLists{};
}

std::vector<std::string> USERGROUPLIST() {
  EnsureLoaded();
  return L().groups;
}

std::vector<std::pair<std::string, std::string>> USERGROUPADMINS() {
  EnsureLoaded();
  return L().admins;
}

// Always queries, bypassing the cache; the defining row with an empty UserID is left out.
std::vector<std::string> USERGROUPMEMBERS(const std::string& group) {
  std::vector<std::string> out;
  for (const auto& v : SQLGETLIST(
           "SELECT UserID FROM usergroups WHERE GpName = %1 AND UserID <> '' ORDER BY UserID",
           group))
    out.push_back(ALLTRIM(v.Text()));
  return out;
}

// Resolves a group or user name to user IDs, cached by upper-cased name until the next reload. An
// empty name means all users. A name that is a user ID gives just that ID, so a user shadows a
// group of the same name; the all-users group gives every enabled administrator; any other name
// gives its members, none for an unknown one.
std::vector<std::string> GROUPUSERIDLIST(const std::string& name) {
  EnsureLoaded();
  std::string n = ALLTRIM(name);
  if (n.empty()) n = ALLUSERSGROUP;
  auto& cache = L().members;
  if (auto it = cache.find(Upper(n)); it != cache.end()) return it->second;
  std::vector<std::string> out;
  if (!STRSAME(n, ALLUSERSGROUP) && ISUSER(n)) {
    out.push_back(n);
  } else if (STRSAME(n, ALLUSERSGROUP)) {
    // The admins list is in name order, so the IDs are sorted again here.
    for (const auto& [id, nm] : L().admins) out.push_back(id);
    std::sort(out.begin(), out.end());
  } else {
    out = USERGROUPMEMBERS(n);
  }
  cache[Upper(n)] = out;
  return out;
}

// An empty value means everyone and matches any user, as does a value equal to the user. Otherwise
// the brackets go and the user is sought among the resolved IDs. Example: "<Sales>" with user
// "bob" is true when Sales lists bob.
bool ISUSERINGROUP(const std::string& value, const std::string& user) {
  std::string v = ALLTRIM(value), u = ALLTRIM(user);
  if (v.empty() || STRSAME(v, u)) return true;
  if (u.empty()) return false;
  for (const auto& id : GROUPUSERIDLIST(StripBrackets(v)))
    if (STRSAME(id, u)) return true;
  return false;
}

std::string USERORGROUPNAME(const std::string& value) {
  std::string v = ALLTRIM(value);
  // Empty text or a bracketed group value is returned as given; a user ID gives that user's name,
  // an unknown ID itself.
  if (v.empty() || v.find('<') != std::string::npos) return v;
  if (auto u = USER(v)) return u->Name();
  return v;
}

// Returns how many mails MAILSEND accepted, not how many members the group has.
int SENDGROUPEMAIL(const std::string& value, const std::string& subject,
                   const std::string& body) {
  int queued = 0;
  for (const auto& id : GROUPUSERIDLIST(StripBrackets(value))) {
    auto u = USER(id);
    // A member without an address simply gets no mail.
    if (!u || ALLTRIM(u->Email()).empty()) continue;
    if (MAILSEND(ALLTRIM(u->Email()), subject, body)) ++queued;
  }
  return queued;
}

// Groups first, then administrators, in the cached orders; GETSEL's 1-based position picks the
// value, and a cancel or out-of-range answer gives "". Groups return as "<name>", users as their
// ID, and there is no all-users entry.
std::string SELECTGROUPORUSER() {
  EnsureLoaded();
  std::vector<std::string> items, values;
  for (const auto& g : L().groups) {
    items.push_back("< " + g + " >");
    values.push_back("<" + g + ">");
  }
  for (const auto& [id, name] : L().admins) {
    items.push_back(name);
    values.push_back(id);
  }
  int pos = GETSEL(items, "Select a Group or User");
  if (pos < 1 || pos > static_cast<int>(values.size())) return "";
  return values[pos - 1];
}

// Positions are 1-based and clamped, so 0 or less gives the first value and too large a position
// the last.
std::string UserGroupChoices::ValueAt(int position) const {
  if (values.empty()) return "";
  int p = std::clamp(position, 1, static_cast<int>(values.size()));
  return values[p - 1];
}

// Returns 0 when the value is not in the list.
int UserGroupChoices::PositionOf(const std::string& value) const {
  std::string v = ALLTRIM(value);
  for (size_t i = 0; i < values.size(); ++i)
    if (STRSAME(values[i], v)) return static_cast<int>(i) + 1;
  return 0;
}

// Builds parallel label and value lists: an optional caller entry, the all-users group, the
// groups, then the administrators, labelled by ID when nameless. A given firstLabel shifts every
// later position by one.
UserGroupChoices USERGRPCTRLMGR(const std::string& firstLabel, const std::string& firstValue) {
  EnsureLoaded();
  UserGroupChoices c;
  if (!firstLabel.empty()) {
    c.labels.push_back(firstLabel);
    c.values.push_back(firstValue);
  }
  c.labels.push_back(std::string("< ") + ALLUSERSGROUP + " >");
  c.values.push_back(std::string("<") + ALLUSERSGROUP + ">");
  for (const auto& g : L().groups) {
    c.labels.push_back("< " + g + " >");
    c.values.push_back("<" + g + ">");
  }
  for (const auto& [id, name] : L().admins) {
    c.labels.push_back(name.empty() ? id : name);
    c.values.push_back(id);
  }
  return c;
}

// ---- The editor's rules -----------------------------------------------------------

bool USERGROUPNEW(std::string* created) {
  if (!CHECKPERMISSION("U", true)) return false;
  // Refused in the box, which keeps the text for the operator to mend.
  InputRule rule;
  rule.maxLength = static_cast<int>(USERGROUPNAMEMAX);
  // The check runs on the text in the box; an empty name passes it and ends the loop below
  // instead.
  rule.check = [](const std::string& typed) -> std::string {
    const std::string name = ALLTRIM(typed);
    if (name.empty()) return "";
    // Comparing with UTF8LEFT rejects a name longer than USERGROUPNAMEMAX characters.
    if (name.find_first_of("<>") != std::string::npos || UTF8LEFT(name, USERGROUPNAMEMAX) != name)
      return "A group name has at most " + std::to_string(USERGROUPNAMEMAX) +
             " characters and no angle brackets";
    return "";
  };
  std::string name;
  // Repeats until a free name is typed; a cancel or an empty name returns false without inserting.
  for (std::string typed;;) {
    auto answer = OPERATOR().InputChecked("Create a new User Group", "Group Name", typed, rule);
    if (!answer) return false;
    name = ALLTRIM(*answer);
    if (name.empty()) return false;
    if (!GroupExists(name)) break;
    // A name in use gets its own box; the name is offered again to mend.
    OPERATOR().Message(MsgKind::Exclamation, "New User Group",
                       "Group name " + name + " has already been used");
    typed = *answer;
  }
  // The defining row has an empty UserID and records the creator in Cargo.
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO usergroups (GpName, UserID, Cargo) VALUES (%1, '', %2)", name,
          "CreatedBy=" + CUSER))) {
    // Another workstation may have taken the name meanwhile.
    std::string error = OSERVER->Error();
    // The error text is taken before GroupExists runs another query that could replace it.
    if (GroupExists(name))
      OPERATOR().Message(MsgKind::Exclamation, "New User Group",
                         "Group name " + name + " has already been used");
    else
      OPERATOR().Message(MsgKind::Stop, "New User Group", error);
    return false;
  }
  USERGROUPSRELOAD();
  if (created) *created = name;
  return true;
}

bool USERGROUPDELETE(const std::string& group) {
  // MayChangeGroup shows its own box on refusal; the DELETE below removes the defining row and
  // every member row together.
  if (group.empty() || !MayChangeGroup(group)) return false;
  if (!OPERATOR().YesNo(kEditorTitle, "Delete the User Group " + group + "?", true)) return false;
  if (!OSERVER->Execute(SQLSUBSTITUTE("DELETE FROM usergroups WHERE GpName = %1", group))) {
    OPERATOR().Message(MsgKind::Stop, kEditorTitle, OSERVER->Error());
    return false;
  }
  USERGROUPSRELOAD();
  return true;
}

bool USERGROUPADDMEMBER(const std::string& group) {
  if (group.empty() || !MayChangeGroup(group)) return false;
  // Offers only enabled administrators not yet in the group; the chosen ID gets one member row.
  auto members = USERGROUPMEMBERS(group);
  std::vector<std::string> labels, ids;
  for (const auto& [id, name] : USERGROUPADMINS()) {
    bool member = std::any_of(members.begin(), members.end(),
                              [&](const std::string& m) { return STRSAME(m, id); });
    if (member) continue;
    labels.push_back(name.empty() ? id : name);
    ids.push_back(id);
  }
  int pos = GETSEL(labels, "Add members to group " + group);
  // A cancel, or an empty list of candidates, yields a position outside the list.
  if (pos < 1 || pos > static_cast<int>(ids.size())) return false;
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO usergroups (GpName, UserID, Cargo) VALUES (%1, %2, '')", group,
          ids[pos - 1]))) {
    OPERATOR().Message(MsgKind::Stop, kEditorTitle, OSERVER->Error());
    return false;
  }
  USERGROUPSRELOAD();
  return true;
}

bool USERGROUPREMOVEMEMBER(const std::string& group, const std::string& userId) {
  // Every row matching both the group name and the ID is removed.
  if (group.empty() || userId.empty() || !MayChangeGroup(group)) return false;
  if (!OSERVER->Execute(SQLSUBSTITUTE(
          "DELETE FROM usergroups WHERE GpName = %1 AND UserID = %2", group, userId))) {
    OPERATOR().Message(MsgKind::Stop, kEditorTitle, OSERVER->Error());
    return false;
  }
  USERGROUPSRELOAD();
  return true;
}

// ---- The editor window ---------------------------------------------------------------

void USERGROUPSEDIT() {
  // Lists are reloaded before the window opens and again after Activate.
  if (!CHECKPERMISSION("U", true)) return;
  USERGROUPSRELOAD();
  kit::Window w(USERGROUPSWINDOWNAME, kEditorTitle, 540, 350);
  w.AddLabel("l_groupcap", "Groups", {10, 10, 240, 20});
  w.AddListBox("l_groups", {32, 10, 240, 230});
  w.AddButton("b_new", "New", {270, 10, 110, 28});
  w.AddButton("b_delete", "Delete", {270, 140, 110, 28});
  w.AddLabel("l_membercap", "Members", {10, 280, 240, 20});
  w.AddListBox("l_members", {32, 280, 240, 230});
  w.AddButton("b_add", "Add", {270, 280, 110, 28});
  w.AddButton("b_remove", "Remove", {270, 410, 110, 28});
  w.AddButton("b_done", "Done", {310, 420, 110, 30});

  // These mirror the list boxes' items so that a 1-based position maps back to a group name or
  // user ID.
  std::vector<std::string> groups, members;
  // The list box value is a 1-based position; a value that is not a number or is out of range
  // means no group, and the member calls then get an empty name.
  auto current = [&]() -> std::string {
    int p = w["l_groups"].GetValue().IsNumber()
                ? static_cast<int>(w["l_groups"].GetValue().Number().ToInt64())
                : 0;
    return p >= 1 && p <= static_cast<int>(groups.size()) ? groups[p - 1] : "";
  };
  auto listMembers = [&] {
    members = USERGROUPMEMBERS(current());
    Array items;
    for (const auto& m : members) {
      auto u = USER(m);
      items.push_back(Value(u && !u->Name().empty() ? u->Name() + " (" + m + ")" : m));
    }
    w["l_members"].Set("Items", Value(items));
  };
  // With selectLast the last group in name order is selected, which is the new group only when it
  // sorts last.
  auto listGroups = [&](bool selectLast) {
    groups = USERGROUPLIST();
    Array items;
    for (const auto& g : groups) items.push_back(Value(g));
    w["l_groups"].Set("Items", Value(items));
    if (selectLast && !groups.empty()) w["l_groups"].SetValue(Value(static_cast<int>(groups.size())));
    listMembers();
  };
  listGroups(false);
  // The first group is selected at opening and its members listed.
  if (!groups.empty()) {
    w["l_groups"].SetValue(Value(1));
    listMembers();
  }

  w.On("l_groups", kit::Action::Change, [&](const kit::Event&) { listMembers(); });
  w.On("b_new", kit::Action::Click, [&](const kit::Event&) {
    if (USERGROUPNEW()) listGroups(true);
  });
  w.On("b_delete", kit::Action::Click, [&](const kit::Event&) {
    if (USERGROUPDELETE(current())) listGroups(true);
  });
  w.On("b_add", kit::Action::Click, [&](const kit::Event&) {
    if (USERGROUPADDMEMBER(current())) listMembers();
  });
  w.On("b_remove", kit::Action::Click, [&](const kit::Event&) {
    Value v = w["l_members"].GetValue();
    int p = v.IsNumber() ? static_cast<int>(v.Number().ToInt64()) : 0;
    // Remove with no member selected does nothing.
    if (p < 1 || p > static_cast<int>(members.size())) return;
    if (USERGROUPREMOVEMEMBER(current(), members[p - 1])) listMembers();
  });
  w.On("b_done", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.Activate();
  USERGROUPSRELOAD();
}
