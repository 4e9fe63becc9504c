/*
 * Runs the start-up login and the user-administration actions against the selected company
 * database. One function-local LoginState holds the cached company list and the callbacks other
 * modules install: the after-login hook, the login-window hook, the dealer and merchant sources
 * and the template expander. Each entry point reads them when it runs, and a missing source or
 * expander stops the action with a message. USERLOGIN repeats ULGETLOGININFO and ULCHECKLOGIN
 * until an administrator is accepted, then clears caches, sets the login globals and writes the
 * entries to the INI file. USERADDNEW gets the access through PickAccess, validates its form in a
 * loop, saves the user and can then call USERRESETPASSWORD, which saves expiry, restriction and
 * token before it mails the expanded template.
 */
#include "shell/UserLogin.h"

#include <set>

#include "common/DES.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "ui/Kit.h"
#include "shell/SettingsKnown.h"

namespace {

constexpr const char* kLoginTitle = "User Login";
constexpr const char* kAddTitle = "Add User";
// The allowed password characters. ValidPasswordChars checks the password after UpperAscii, so
// this set lists only upper-case letters.
constexpr const char* kPasswordChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*+=?_-:;";

// Process-wide login state. dbListBuilt marks dbList as computed even when the list is empty, so
// an empty result is not rebuilt on every call.
struct LoginState {
  bool dbListBuilt = false;
  std::vector<std::string> dbList;
  std::function<void()> afterLogin;
  UserAccessSources sources;
  UserTemplateExpander expander;
  std::function<void(kit::Window&)> loginHook;
};

// The function-local static is created on first use and lives for the whole process.
LoginState& L() {
  static LoginState s;
  return s;
}

// Form answers may come back as numbers or as text. Numbers are turned into text with STRT so
// callers can trim and compare both kinds the same way.
std::string FormText(const Value& v) {
  if (v.IsNumber()) return STRT(v.Number());
  return v.Text();
}

Array ToChoices(const std::vector<std::string>& items) {
  Array a;
  for (const auto& s : items) a.push_back(Value(s));
  return a;
}

// Splits on commas, trims each part and drops empty parts, so "a, ,b" gives {"a","b"} and "" gives
// an empty list.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part =
        ALLTRIM(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Counts UTF-8 characters rather than bytes: continuation bytes (10xxxxxx) are not counted, so
// "été" (5 bytes) counts as 3.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool ValidPasswordChars(const std::string& password) {
  std::string allowed = kPasswordChars;
  for (char c : UpperAscii(password))
    if (allowed.find(c) == std::string::npos) return false;
  return true;
}

bool IsAllRightsUser(const std::string& userId) {
  // If the common setting is missing or is not an array, nobody counts as an all-rights user.
  Value all = SETTLOADCOMMON("AllRightsUsers", Value(Array{}));
  return all.IsArray() && ISINARRAY(Value(userId), all, true);
}

// The merchant ID or dealer id picked for a new user; nil when cancelled.
Value PickAccess() {
  const std::vector<std::string> types = {"Admin User", "Dealer Login", "Merchant Login"};
  FormRequest form;
  form.title = "Add a New User";
  form.fields.push_back({"Select Type", Value(1), "", ToChoices(types)});
  auto answer = OPERATOR().Form(form);
  if (!answer) return Value();
  // An empty answer gives position 0, which falls through to "Invalid user type". Positions are
  // 1-based over `types`.
  int pos = answer->empty() ? 0 : FORMCHOICE(answer->front(), types);
  // An administrator is returned as the number -1, which USERADDNEW stores as id_Dealer.
  if (pos == 1) return Value(-1);
  if (pos == 2) {
    if (!L().sources.dealers) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, "The dealer list is not available yet");
      return Value();
    }
    auto dealers = L().sources.dealers();
    SelectRequest req;
    req.title = "Select Dealer for User access";
    for (const auto& d : dealers) req.items.push_back(d.second);
    int c = OPERATOR().Select(req).choice;
    // Cancelling, or any choice outside 1..size, returns nil, and USERADDNEW then creates nothing.
    if (c < 1 || c > static_cast<int>(dealers.size())) return Value();
    return Value(dealers[c - 1].first);
  }
  if (pos == 3) {
    if (!L().sources.merchants) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, "The merchant list is not available yet");
      return Value();
    }
    auto merchants = L().sources.merchants();
    SelectRequest req;
    req.title = "Select Merchant for User access";
    for (const auto& m : merchants) req.items.push_back(m.first + " " + m.second);
    int c = OPERATOR().Select(req).choice;
    if (c < 1 || c > static_cast<int>(merchants.size())) return Value();
    // A merchant comes back as text, cut to its first 8 characters. Text rather than a number is
    // how USERADDNEW tells a merchant from a dealer.
    return Value(merchants[c - 1].first.substr(0, 8));
  }
  OPERATOR().Message(MsgKind::Stop, kAddTitle, "Invalid user type");
  return Value();
}

}  // namespace

// ---- Login ---------------------------------------------------------------------------

void USERSETAFTERLOGIN(std::function<void()> hook) {
  // Replaces any earlier hook. An empty function means nothing runs after login.
  L().afterLogin = std::move(hook);
}

const std::vector<std::string>& ULLOADDBLIST() {
  LoginState& s = L();
  if (s.dbListBuilt) return s.dbList;
  // The flag is set before the queries run, so if a query yields nothing, the empty list stays
  // cached until ULRESETDBLIST.
  s.dbListBuilt = true;
  std::set<std::string> excluded = {
      "information_schema", "performance_schema", "sys", "mysql", GATEWAYDB, COMMONDB};
  for (const auto& n : SplitNames(SETTLOADINI("Login", "ExcludeDbs", Value("")).Text()))
    excluded.insert(n);
  // One look at the server's catalogue instead of probing every database.
  std::set<std::string> withMerchant;
  // BINARY makes the table-name match case-sensitive, so only a table named exactly "merchant"
  // qualifies.
  for (const auto& v : SQLGETLIST("SELECT DISTINCT TABLE_SCHEMA FROM information_schema.TABLES "
                                  "WHERE BINARY TABLE_NAME = 'merchant'"))
    withMerchant.insert(v.Text());
  // A name must appear both in the server's list and among the schemas with a merchant table, and
  // must not be excluded. The list keeps ListDBs order, and names are trimmed only after the
  // checks.
  for (const auto& name : OSERVER->ListDBs())
    if (withMerchant.count(name) && !excluded.count(name)) s.dbList.push_back(ALLTRIM(name));
  return s.dbList;
}

void ULRESETDBLIST() {
  // Makes the next ULLOADDBLIST query the server again.
  L().dbListBuilt = false;
  L().dbList.clear();
}

void ULSETLOGINWINDOWHOOK(std::function<void(kit::Window&)> hook) {
  L().loginHook = std::move(hook);
}

bool ULGETLOGININFO(std::string& userId, std::string& password, std::string& database) {
  const auto& dbs = ULLOADDBLIST();
  int pos = 0;
  // Finds the 1-based position of the remembered database. If a name appears more than once, the
  // last match wins.
  for (size_t i = 0; i < dbs.size(); ++i)
    if (dbs[i] == database) pos = static_cast<int>(i) + 1;

  kit::Window w("UserLogin", "Access Company Administration", 300, 200);
  w.AddLabel("L_User", "User ID", {22, 20, 80, 22});
  w.AddLabel("L_Password", "Password", {56, 20, 80, 22});
  w.AddLabel("L_Company", "Company", {90, 20, 80, 22});
  kit::TextOptions idBox;
  idBox.maxLength = 40;
  w.AddTextBox("t_user", {20, 100, 170, 24}, idBox);
  kit::TextOptions passwordBox;
  passwordBox.maxLength = 40;
  passwordBox.password = true;
  w.AddTextBox("t_password", {54, 100, 170, 24}, passwordBox);
  w.AddComboBox("co_company", {88, 100, 170, 26}, dbs);
  w.AddButton("B_Login", "Log In", {140, 40, 100, 30});
  w.AddButton("B_Quit", "Quit", {140, 160, 100, 30});
  w.Set("B_Login", "Default", Value(true));
  w.Set("t_user", "Value", Value(userId));
  w.Set("t_password", "Value", Value(password));
  // The combo value is a 1-based index. An unknown database selects the first entry, and an empty
  // list selects 0.
  w.Set("co_company", "Value", Value(pos > 0 ? pos : (dbs.empty() ? 0 : 1)));

  bool logIn = false;
  auto pressLogIn = [&w, &logIn](const kit::Event&) {
    if (w.IsReleased()) return;  // Enter reaches the default button too
    logIn = true;
    w.Release();
  };
  w.On("B_Login", kit::Action::Click, pressLogIn);
  // Enter in either box logs in even where the platform has no default button.
  w.On("t_user", kit::Action::Enter, pressLogIn);
  w.On("t_password", kit::Action::Enter, pressLogIn);
  w.On("B_Quit", kit::Action::Click, [&w](const kit::Event&) { w.Release(); });
  // On Init, focus goes to the password box when a user ID is already filled in. The hook runs
  // after that, so it can override the focus or fill and press the controls.
  w.On("", kit::Action::Init, [&w](const kit::Event&) {
    w.SetFocus(ALLTRIM(w.Get("t_user", "Value").Text()).empty() ? "t_user" : "t_password");
    if (L().loginHook) L().loginHook(w);
  });
  w.Activate();
  // Quit and the close box both leave logIn false.
  if (!logIn) return false;

  userId = ALLTRIM(w.Get("t_user", "Value").Text());
  password = ALLTRIM(w.Get("t_password", "Value").Text());
  // An out-of-range selection, such as 0 with an empty list, gives an empty database name.
  int chosen = static_cast<int>(w.Get("co_company", "Value").Number().ToInt64());
  database =
      chosen >= 1 && chosen <= static_cast<int>(dbs.size()) ? dbs[chosen - 1] : std::string();
  return true;
}

bool ULCHECKLOGIN(const std::string& userId, const std::string& password,
                  const std::string& database, TUserRef* user) {
  RESETSQL();
  const auto& dbs = ULLOADDBLIST();
  bool listed = false;
  // Only names in the cached list are accepted, so a database that was excluded or has no merchant
  // table is never selected even if typed.
  for (const auto& d : dbs) listed = listed || d == database;
  if (!listed || !OSERVER->SelectDB(database)) {
    OSERVER->Error();
    OPERATOR().Message(MsgKind::Stop, kLoginTitle, "Invalid Company - " + database);
    return false;
  }
  auto u = std::make_shared<TUser>();
  // Unknown user, disabled account, wrong password and a user type other than "A" all get the same
  // message.
  if (!u->Load(userId) || u->Disabled || !u->CheckPassword(password) || u->UserType() != "A") {
    OPERATOR().Message(MsgKind::Stop, kLoginTitle,
                       "The UserID/Password combination provided\r\nis not valid for the "
                       "selected company");
    return false;
  }
  // `user` is written only on success.
  if (user) *user = u;
  return true;
}

void ULCANCEL() {
  // Throws with exit code 0. The header marks this noreturn, so callers need no code after it.
  throw ProgramExit("Quit at login", 0);
}

bool USERLOGIN() {
  if (!RESETSQL()) {
    OPERATOR().Message(MsgKind::Stop, "Reconnect MySQL Server", "Lost connection to the database");
    throw ProgramExit("Lost connection to the database");
  }
  // The dialog is prefilled from the current globals, which hold the previous login.
  std::string userId = CUSER, password = CPASWD, database = CDATABASE;
  TUserRef user;
  // Each rejected attempt shows the dialog again with the last entries. The loop ends only on
  // success or through the throw in ULCANCEL.
  for (;;) {
    if (!ULGETLOGININFO(userId, password, database)) ULCANCEL();
    if (ULCHECKLOGIN(userId, password, database, &user)) break;
  }
  // Caches are cleared before the globals change, so data cached for the previous user or company
  // is not reused.
  CACHECLEAR();
  USERCACHECLEAR();
  OCURUSER = user;
  CUSER = userId;
  CPASWD = password;
  CDATABASE = database;
  LLOGGEDIN = true;
  // Called after CDATABASE is set, so it works with the newly chosen company.
  SQLUSECOMPANY();
  ERRORCONTEXTCHANGED();
  SETTSAVEINI("Login", "User", Value(CUSER));
  // Without a configured key nothing is remembered rather than clear text.
  SETTSAVEINI("Login", "Password", Value(SETTINIPASSWORDENCODE(CPASWD).value_or("")));
  SETTSAVEINI("Login", "Db", Value(CDATABASE));
  // The hook runs last, after the user, globals and INI entries are in place.
  if (L().afterLogin) L().afterLogin();
  return true;
}

// ---- Password ------------------------------------------------------------------------

bool USERCHANGEPASSWORD() {
  constexpr const char* kTitle = "Change Password";
  FormRequest form;
  form.title = kTitle;
  form.fields.push_back({"Old Password", Value(""), "PASSWORD", {}});
  form.fields.push_back({"New Password", Value(""), "PASSWORD", {}});
  form.fields.push_back({"Repeat New", Value(""), "PASSWORD", {}});
  auto answer = OPERATOR().Form(form);
  // A nil first answer is treated as cancel, as is a missing or short answer list.
  if (!answer || answer->size() < 3 || answer->front().IsNil()) return false;
  std::string oldPw = ALLTRIM(FormText((*answer)[0]));
  std::string newPw = ALLTRIM(FormText((*answer)[1]));
  std::string repeat = ALLTRIM(FormText((*answer)[2]));
  // Cheap checks run first: empty, allowed characters, then matching repeat. Only after that is
  // the user loaded and the old password verified.
  if (newPw.empty()) {
    OPERATOR().Message(MsgKind::Stop, kTitle, "Missing new password");
    return false;
  }
  if (!ValidPasswordChars(newPw)) {
    OPERATOR().Message(MsgKind::Stop, kTitle, "Invalid characters in new password");
    return false;
  }
  if (newPw != repeat) {
    OPERATOR().Message(MsgKind::Stop, kTitle, "New passwords do not match");
    return false;
  }
  TUser user;
  // The user is reloaded by CUSER rather than taken from OCURUSER, so the check uses the stored
  // row.
  if (!user.Load(CUSER) || !user.CheckPassword(oldPw)) {
    OPERATOR().Message(MsgKind::Stop, kTitle, "Old password is incorrect");
    return false;
  }
  if (!OPERATOR().YesNo(kTitle, "Change the password of user " + user.UserID + " now?", true))
    return false;
  user.UpdatePassword(newPw);
  // Stored first: the remembered password must never run ahead of the row.
  if (!user.Save()) {
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "The new password could not be saved\r\nThe old password stays valid");
    return false;
  }
  SETTSAVEINI("Login", "Password", Value(SETTINIPASSWORDENCODE(newPw).value_or("")));
  CPASWD = newPw;
  // Keeps the in-memory logged-in user's hash in step with the saved row, so later checks against
  // OCURUSER accept the new password.
  if (OCURUSER && OCURUSER->id == user.id) OCURUSER->PassHash = user.PassHash;
  return true;
}

// ---- New users -------------------------------------------------------------------------

void USERSETACCESSSOURCES(UserAccessSources sources) {
  L().sources = std::move(sources);
}

bool USERADDNEW(TUserRef& user, const Value& access) {
  if (!CHECKPERMISSION("U", true)) return false;
  // A nil `access` makes the operator pick a type, and cancelling that returns false.
  Value acc = access.IsNil() ? PickAccess() : access;
  if (acc.IsNil()) return false;

  std::string id, name, email;
  // After a failed check the form opens again with the last entries, so the operator edits instead
  // of retyping everything.
  for (;;) {
    FormRequest form;
    form.title = "New Web User";
    form.fields.push_back({"Login UserID", Value(id), "20", {}});
    form.fields.push_back({"Person's Name", Value(name), "32", {}});
    form.fields.push_back({"Email Address", Value(email), "32", {}});
    auto answer = OPERATOR().Form(form);
    if (!answer || answer->size() < 3 || answer->front().IsNil()) return false;
    id = ALLTRIM(FormText((*answer)[0]));
    name = ALLTRIM(FormText((*answer)[1]));
    email = ALLTRIM(FormText((*answer)[2]));
    // Lengths are in characters (CharCount), so multi-byte letters count once.
    if (CharCount(id) < 8 || !ISALPHANUMONLY(id, "_")) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle,
                         "UserID " + id + " is not valid" + "\r\n" +
                             "UserID must have at least 8 characters letters, numbers and _ only");
      continue;
    }
    if (CharCount(name) < 8 || !ISALPHANUMONLY(name, "'- ./")) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle,
                         "Name " + name + " is not valid must be over 7 char only '-./ ");
      continue;
    }
    if (!MAILCHECKADRS(email)) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, email + " is not a valid email");
      continue;
    }
    // COUNT(*) above zero means the ID is taken. The ID is passed as a parameter (%1), not pasted
    // into the SQL.
    if (SQLGETVALUE("SELECT COUNT(*) FROM webusers WHERE UserID = %1", Value(0), id).Number() >
        Decimal()) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, "UserID " + id + " has already been assigned");
      continue;
    }
    // A listed ID holds every letter in every company: only a user who holds
    // them all himself may create one.
    if (IsAllRightsUser(id) && !(OCURUSER && IsAllRightsUser(OCURUSER->UserID))) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle,
                         "UserID " + id + " is reserved for a user with all rights");
      continue;
    }
    break;
  }

  auto u = std::make_shared<TUser>();
  u->UserID = id;
  u->SetName(name);
  u->SetEmail(email);
  // The initial password is random, 12 characters long.
  u->UpdatePassword(GETRANDSTRING(12));  // nobody is told it: the owner sets his own
  u->Disabled = false;
  // Text access is a merchant ID with no dealer. A number is a dealer id, with -1 for an
  // administrator, and no merchant.
  if (acc.IsText()) {
    u->id_Dealer = 0;
    u->MerchID = acc.Text();
  } else {
    u->id_Dealer = static_cast<int>(acc.Number().ToInt64());
    u->MerchID.clear();
  }
  if (!u->Save()) {
    OPERATOR().Message(MsgKind::Stop, "Save User Error", "Cannot save new user");
    return false;
  }
  // `user` is set only after a successful save, so a failed save leaves the caller's reference
  // unchanged.
  user = u;
  if (OPERATOR().YesNo("Add New User", "Send a password reset email to \r\n" + email + " ?", true))
    USERRESETPASSWORD(id, true, false);
  return true;
}

// ---- Reset mails -----------------------------------------------------------------------

void USERSETTEMPLATEEXPANDER(UserTemplateExpander expander) {
  L().expander = std::move(expander);
}

bool USERRESETPASSWORD(const std::string& userId, bool newUser, std::optional<bool> restrict) {
  const std::string title = newUser ? "User Password Add" : "User Password Reset";
  if (!CHECKPERMISSION("U", true)) return false;
  TUser u;
  if (!u.Load(userId)) {
    OPERATOR().Message(MsgKind::Stop, title,
                       newUser ? "Cannot load new user \r\nCannot add password"
                               : "Cannot load user \r\nCannot reset password");
    return false;
  }
  // What the link and the mail need is checked before anything is changed.
  if (!L().expander) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Password e-mails are not available yet: the message template engine is "
                       "not installed");
    return false;
  }
  std::string site = SETTLOAD("Website URL", Value("")).Text();
  if (ALLTRIM(site).empty()) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "The company setting \"Website URL\" is empty: no reset link can be made.\r\n"
                       "Enter it in " + SETTWINDOW("Website URL") + ".");
    return false;
  }
  if (!DESHASKEYS()) {
    OPERATOR().Message(MsgKind::Stop, title, "No DES key is configured: no reset link can be made");
    return false;
  }

  // The link stays valid for 3 days for a new user and 1 day for a reset.
  u.SetPWRExpiry(DTADDDAYS(DTNOW(), Decimal(newUser ? 3 : 1)));
  bool restricted =
      restrict ? * restrict
               : OPERATOR().YesNo("User Password Reset",
                                  "Place the User Account in restricted mode after reset?\r\n"
                                  "This will limit user's access to some settings \r\n"
                                  "and features for a period of time.",
                                  true);
  u.SetPWRRestrict(restricted);
  // An existing token is kept. A new 6-character token is made only when none is stored.
  if (u.PWRToken().empty()) u.SetPWRToken(GETRANDSTRING(6));
  // The user is saved before any mail is built, so the expiry, restriction and token are stored
  // even if the template or the mail later fails.
  if (!u.Save()) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Cannot save user " + u.UserID + "\r\nThe password e-mail was not sent");
    return false;
  }

  const std::string action = newUser ? "AddNewUserPassword" : "PasswordResetLink";
  ValueMap data;
  std::string websiteName = SETTLOAD("Website Name", Value("Website Name")).Text();
  data.Set("UserName", Value(u.Name()));
  data.Set("UserID", Value(u.UserID));
  data.Set("Link", Value(u.ResetLink()));
  data.Set("IsFrench", Value(u.IsFrench()));
  data.Set("CompanyName", SETTLOAD("Company Name", Value("Company Name")));
  data.Set("WebsiteName", Value(websiteName));
  data.Set("WebsiteAddress", Value(site));
  // The expander chooses the template by action and by the user's merchant ID. An empty or blank
  // result means no template is mapped.
  std::string html = L().expander(action, data, u.MerchID);
  if (ALLTRIM(html).empty()) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "No message template is mapped to the action " + action +
                           "\r\nThe password e-mail was not sent");
    return false;
  }
  MailOptions options;
  options.credential = true;
  // A failed MAILSEND returns false with no message from this function.
  if (!MAILSEND(u.Email(), websiteName + (newUser ? " New User Password" : " Password Reset"), html,
                u.MerchID, true, options))
    return false;
  if (newUser)
    OPERATOR().Message(MsgKind::Info, title,
                       "New user password update link for UserID : " + u.UserID + "\r\n" +
                           "has been emailed to " + u.Email());
  else
    OPERATOR().Message(MsgKind::Info, title,
                       "Password reset link for UserID : " + u.UserID + "\r\n" +
                           "has been emailed to " + u.Email());
  return true;
}

// ---- Restricted users ------------------------------------------------------------------

int RESTRICTEDUSERCHECK() {
  // Defaults to 14 days when the company setting is absent.
  Decimal days = SETTLOAD("Web Restrict Days", Value(14)).Number();
  // Only that exact day releases a user. "Restrict User" in the Users window
  // restricts a login without touching its last password change, and that
  // restriction holds until an operator removes it; an "on or before" rule
  // would take it back within the hour for anyone who changed his password
  // long ago. A day the job missed leaves the user to "Remove Restrict".
  const std::string day = DTADDDAYS(DTNOW(), -days).substr(0, 8);
  int released = 0;
  // The LIKE filter only narrows the rows. Restricted() below decides for each loaded user.
  Array rows = SQLGETHASHLIST(
      "SELECT SQL_NO_CACHE * FROM webusers WHERE NOT IFNULL(Disabled, 0) AND Cargo LIKE "
      "'%RESTRICTED%'");
  for (const auto& v : rows) {
    TUser u;
    u.LoadRow(v.Map());
    if (!u.Restricted()) continue;
    if (u.LastPWDChangeDate().substr(0, 8) != day) continue;
    u.SetRestricted(false);
    // Only successful saves are counted, so the result can be lower than the number of matching
    // users.
    if (u.Save()) ++released;
  }
  return released;
}

// ---- Granting letters ----------------------------------------------------------------

bool USERCANGRANTPERM(const std::string& letter, bool showMessage) {
  // Letter "U" is checked first, and its message depends on showMessage as well.
  if (!CHECKPERMISSION("U", showMessage)) return false;
  // "X" is the right to grant letters one does not hold oneself.
  if (OCURUSER && (OCURUSER->HasPerm(letter) || OCURUSER->HasPerm("X"))) return true;
  if (showMessage)
    OPERATOR().Message(MsgKind::Stop, "Permission Required",
                       "You cannot assign a permission you do not have");
  return false;
}

bool USERGRANTPERM(TUser& user, const std::string& letter, bool grant) {
  // The message is always shown here, because showMessage defaults to true. The user is changed
  // only in memory; saving is left to the caller.
  if (!USERCANGRANTPERM(letter)) return false;
  if (grant)
    user.SetPerm(letter);
  else
    user.RemovePerm(letter);
  return true;
}
