/*
 * Creates an administrator in the INI file's company database. It checks the user ID, reads the
 * password from the first input line, connects, and brings the tables up to date. It then stops if
 * the ID already exists, and otherwise saves a user holding every letter from A to Z. It returns 0
 * on success, 3 for an existing user and 2 for any other failure.
 */
#include "AdminSetup.h"

#include <istream>
#include <ostream>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/ProgramExit.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"

int PROGRAMCREATEADMIN(const std::string& userId, std::istream& in, std::ostream& out,
                       std::ostream& err) {
  std::string id = ALLTRIM(userId);
  if (id.empty() || id.size() > 20 || !ISALPHANUMONLY(id, "_.-")) {
    err << "The user ID must be 1 to 20 letters, digits, '_', '.' or '-'.\n";
    return 2;
  }
  std::string password;
  std::getline(in, password);
  // A CRLF-ended line keeps its '\r' after getline, which would otherwise count toward the
  // 12-character minimum.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.size() < 12) {
    err << "The password (first line of standard input) must have at least 12 characters.\n";
    return 2;
  }
  LOADSETTINGS();
  if (!CONNECTSQL() || !SQLUSECOMPANY()) {
    err << "Cannot reach the company database " << CDATABASE << ".\n";
    return 2;
  }
  try {
    // A fresh company database gets its tables first.
    FIXDBSETVERSIONSTORE({[] { return SETTLOAD("Db update Version", Value("0")).Text(); },
                          [](const std::string& v) { return SETTSAVE("Db update Version", Value(v)); },
                          ""});
    FIXDBCHECKALL();
  } catch (const ProgramExit& e) {
    err << e.what() << "\n";
    return 2;
  }
  // A nil result means no row matched, so the ID is free.
  if (!SQLGETVALUE("SELECT id FROM webusers WHERE UserID=%1", Value(), id).IsNil()) {
    err << "User " << id << " already exists in " << CDATABASE << "; nothing changed.\n";
    return 3;
  }
  TUser user;
  user.UserID = id;
  user.id_Dealer = -1;
  user.SetName("Administrator");
  // All 26 letters, 'A' through 'Z'.
  for (char c = 'A'; c <= 'Z'; ++c) user.SetPerm(std::string(1, c));
  user.UpdatePassword(password);
  if (!user.Save()) {
    err << "The user could not be saved: " << OSERVER->Error() << "\n";
    return 2;
  }
  out << "Administrator " << id << " created in " << CDATABASE << ".\n";
  return 0;
}
