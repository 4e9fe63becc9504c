#pragma once
// Login at start-up, the company-database list, the change of one's own
// password, new users, password-reset mails, the release of restricted users
// and the guard on granting permission letters.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Value.h"
#include "shell/UserCls.h"

// ---- Login ---------------------------------------------------------------------------

// Shows the login dialog until a valid administrator logs in, then sets
// OCURUSER, CUSER, CPASWD, CDATABASE and LLOGGEDIN and remembers the entries
// in the INI file. "Quit" and a lost connection end the program (ProgramExit).
bool USERLOGIN();
// The login window "UserLogin", prefilled with the arguments; on "Log In"
// (the default button, so Enter logs in) they hold the entries (user ID and
// password trimmed). False for "Quit" and the close box.
bool ULGETLOGININFO(std::string& userId, std::string& password, std::string& database);
// Runs with the login window once it shows, before the operator acts: the
// test driver and the tests fill its boxes and press its buttons there
// ("t_user", "t_password", "co_company", "B_Login", "B_Quit"). nullptr
// removes it.
namespace kit {
class Window;
}
void ULSETLOGINWINDOWHOOK(std::function<void(kit::Window&)> hook);
// Checks the entries against the chosen company database; the loaded user
// goes to `user` when given.
bool ULCHECKLOGIN(const std::string& userId, const std::string& password,
                  const std::string& database, TUserRef* user = nullptr);
// "Quit": ends the program.
[[noreturn]] void ULCANCEL();
// The company databases: the server's databases that hold a `merchant`
// table, except the server's own, the gateway and common databases and
// those of INI [Login] "ExcludeDbs" (names separated by commas). Built once
// per process.
const std::vector<std::string>& ULLOADDBLIST();
void ULRESETDBLIST();  // tests

// Runs after a login (the main menu applies the user's letters here).
void USERSETAFTERLOGIN(std::function<void()> hook);

// ---- Password and users --------------------------------------------------------------

// Menu "Change Password". True when the new password was stored.
bool USERCHANGEPASSWORD();

// Where USERADDNEW finds the dealers and the merchants (statuses A, C, N) to
// pick from; the dealer and merchant modules install them.
struct UserAccessSources {
  std::function<std::vector<std::pair<int, std::string>>()> dealers;            // {id, name}
  std::function<std::vector<std::pair<std::string, std::string>>()> merchants;  // {ID, name}
};
void USERSETACCESSSOURCES(UserAccessSources sources);

// Creates a user (letter "U"). `access`: nil asks for the type; a number is
// a dealer id (-1 an administrator); a text a merchant ID. The new user goes
// to `user`. False when nothing was created.
bool USERADDNEW(TUserRef& user, const Value& access = Value());

// The template engine expands the message template mapped to an action for
// a merchant with the data; "" when no template is mapped.
using UserTemplateExpander = std::function<std::string(
    const std::string& action, const ValueMap& data, const std::string& merchId)>;
void USERSETTEMPLATEEXPANDER(UserTemplateExpander expander);

// Mails a password-setting link (letter "U"). restrict: nullopt asks. False
// when no mail was queued.
bool USERRESETPASSWORD(const std::string& userId, bool newUser = false,
                       std::optional<bool> restrict = std::nullopt);

// Releases the enabled restricted users whose last password change was
// exactly "Web Restrict Days" (company setting, default 14) days before
// today. Returns how many.
int RESTRICTEDUSERCHECK();

// ---- Granting letters ----------------------------------------------------------------

// Whether the logged-in user may tick or untick a letter on a user: he needs
// letter "U" and must hold the letter himself, or hold "X".
bool USERCANGRANTPERM(const std::string& letter, bool showMessage = true);
// Adds (grant) or removes the letter when USERCANGRANTPERM allows it.
bool USERGRANTPERM(TUser& user, const std::string& letter, bool grant);
