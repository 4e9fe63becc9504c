#pragma once
// The user maintenance windows (the "Users" tree and the single-user
// dialog) and the user groups: the group table `usergroups`, its editor and
// the functions the task modules call to resolve, name and mail groups.
//
// A group value stored elsewhere (a task's assignee) is "<" + name + ">"; a
// value without angle brackets is a user ID; "" means anybody. The name
// "All Users" is reserved: every enabled administrative user.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Globals.h"
#include "shell/UserCls.h"

inline constexpr const char* USERSWINDOWNAME = "Users";
inline constexpr const char* USERGROUPSWINDOWNAME = "UGE";
inline constexpr const char* ALLUSERSGROUP = "All Users";
// "<" + name + ">" must fit a task's 20-character assignee column.
inline constexpr int USERGROUPNAMEMAX = 18;

// ---- Groups ----------------------------------------------------------------------

// The user IDs a name stands for: an existing user ID gives itself; "All
// Users" (and "") every enabled administrator; any other name the members
// of that group. In user-ID order; cached per name until the lists reload.
std::vector<std::string> GROUPUSERIDLIST(const std::string& name = ALLUSERSGROUP);
// True for "" and for the user himself; otherwise whether the user is one
// of the group's (angle brackets removed).
bool ISUSERINGROUP(const std::string& value, const std::string& user = CUSER);
// A user's name for a user ID, else the value as it is ("<group>").
std::string USERORGROUPNAME(const std::string& value);
// Queues one plain mail to each member's e-mail address; the number queued.
int SENDGROUPEMAIL(const std::string& value, const std::string& subject,
                   const std::string& body);
// The picker "Select a Group or User": "<group>", a user ID, or "".
std::string SELECTGROUPORUSER();
// The group names, sorted.
std::vector<std::string> USERGROUPLIST();
// The enabled administrators {user ID, name}, ordered by the last word of
// the name (surname first).
std::vector<std::pair<std::string, std::string>> USERGROUPADMINS();

// The entries of a group/user drop-down: parallel labels and values, an
// optional first pair, "< All Users >", "< group >" for each group, then
// each administrator's name.
struct UserGroupChoices {
  std::vector<std::string> labels;
  std::vector<std::string> values;
  // The value at a position from 1 (the first for anything below 1).
  std::string ValueAt(int position) const;
  // The position of a value (from 1), 0 when absent.
  int PositionOf(const std::string& value) const;
};
UserGroupChoices USERGRPCTRLMGR(const std::string& firstLabel = "",
                                const std::string& firstValue = "");

// Reloads the group names, the administrators and the member caches (the
// editor does so when it opens and when it closes). Loaded lists are also
// read again when they are five minutes old, so groups edited on another
// workstation are seen here soon.
void USERGROUPSRELOAD();
// Forgets the loaded lists (tests; a new company).
void USERGROUPSRESET();

// The group editor's rules, each as one operator action; the editor window
// calls them. The operator needs letter "U"; only a member of a group (or
// anyone while it has no members) adds or removes its members, as letters
// are granted only by their holders.
bool USERGROUPNEW(std::string* created = nullptr);
bool USERGROUPDELETE(const std::string& group);
bool USERGROUPADDMEMBER(const std::string& group);
bool USERGROUPREMOVEMEMBER(const std::string& group, const std::string& userId);
// The members of a group as stored (no cache), in user-ID order.
std::vector<std::string> USERGROUPMEMBERS(const std::string& group);

// The editor window "UGE" (menu "User Groups", letter "U").
void USERGROUPSEDIT();

// ---- Users --------------------------------------------------------------------------

// The tree window "Users" (menu "Users").
void USERSEDIT();
// The single-user dialog of a login; the shown values are saved however it
// closes. False when the user ID is not registered.
bool USEREDIT(const std::string& userId);

// Dealer names for the tree and the access label; the dealer module
// installs them (without it the dealer's number is shown).
void USERMAINTSETDEALERNAMES(std::function<std::string(int)> names);

// Registers "USERSEDIT" and "USERGROUPSEDIT" with the main menu.
void USERMAINTINSTALL();
