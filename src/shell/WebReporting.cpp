/*
 * Opens the reporting web site for a login. It picks whose session to make: the given login, else
 * the logged-in user object, else the bare user ID. It then checks the "Website URL" setting,
 * writes a fresh session ID into that user's WebSession row, and starts the browser on the site's
 * session address. The opener is a replaceable function kept in one static, and an empty one falls
 * back to XDGOPEN. A failed browser start deletes the session row just written.
 */
#include "shell/WebReporting.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/ActivityLog.h"
#include "shell/Main.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "shell/SettingsKnown.h"

extern char** environ;

namespace {

constexpr const char* kTitle = "Reporting";


// This function-local static exists before any install call and is empty until
// WEBREPORTINGSETOPENER sets it.
BrowserOpener& Opener() {
  static BrowserOpener opener;
  return opener;
}

bool IsWebAddress(const std::string& url) {
  const std::string up = UpperAscii(url);
  return up.rfind("HTTP://", 0) == 0 || up.rfind("HTTPS://", 0) == 0;
}

}  // namespace

BrowserOpener WEBREPORTINGSETOPENER(BrowserOpener opener) {
  // The old opener is moved out before the new one is stored, so the caller gets it back to
  // restore later.
  BrowserOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

bool WEBREPORTING(const std::string& merchId, int dealerId, const std::shared_ptr<TUser>& user) {
  std::string userId, userName, merch = merchId;
  int dealer = dealerId;
  if (user) {
    userId = user->UserID;
    userName = user->Name();
    merch = user->MerchID;
    dealer = user->id_Dealer;
  } else if (OCURUSER) {
    userId = OCURUSER->UserID;
    userName = OCURUSER->Name();
  } else {
    userId = CUSER;
  }
  // Trimming comes after the choice, so an ID of blanks counts as no user.
  userId = ALLTRIM(userId);
  if (userId.empty()) {
    OPERATOR().Message(MsgKind::Stop, kTitle, "No user is logged in");
    return false;
  }

  // Checked before a session exists, so a refused opening leaves no live ID.
  const std::string site = ALLTRIM(XTOC(SETTLOAD("Website URL", Value(""))));
  if (site.empty()) {
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "The address of the reporting web site is not set.\r\n"
                       "Enter it in the company setting \"Website URL\" in " +
                           SETTWINDOW("Website URL") + ".");
    return false;
  }
  if (!IsWebAddress(site)) {
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "The company setting \"Website URL\" is not a web address:\r\n" + site +
                           "\r\nCorrect it in " + SETTWINDOW("Website URL") + ".");
    return false;
  }

  // A fresh ID every time: the user's row gets the new one, so an ID left in
  // a browser's history stops working at the next opening.
  const std::string sessionId = GETRANDSTRING(WEBSESSIONIDLENGTH);
  const std::string expires = "NOW() + INTERVAL " + std::to_string(WEBSESSIONMINUTES) + " MINUTE";
  // Only the user's row with the latest Expires is reused: it is found by its old SessionID and
  // rewritten, with SessionData cleared.
  Value existing = SQLGETVALUE(
      "SELECT SessionID FROM WebSession WHERE UserID = %1 ORDER BY Expires DESC LIMIT 1", Value(),
      userId);
  bool ok;
  if (existing.IsText() && !existing.Text().empty()) {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE WebSession SET SessionID = %1, UserName = %2, MerchID = %3, id_Dealer = %4, "
        "Expires = " +
            expires + ", SessionData = '' WHERE SessionID = %5",
        sessionId, userName, merch, dealer, existing.Text()));
  } else {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO WebSession (SessionID, UserID, UserName, MerchID, id_Dealer, Expires, "
        "SessionData) VALUES (%1, %2, %3, %4, %5, " +
            expires + ", '')",
        sessionId, userId, userName, merch, dealer));
  }
  if (!ok) {
    OPERATOR().Message(MsgKind::Stop, "MySQL ERROR", OSERVER->Error());
    return false;
  }
  // Logged only when acting as another login, not when operators open the site for themselves.
  if (user) {
    std::string as = "Opened the reporting web site as " + userId;
    if (!ALLTRIM(merch).empty()) as += " (merchant " + ALLTRIM(merch) + ")";
    if (dealer > 0) as += " (dealer " + std::to_string(dealer) + ")";
    ACTIVITYLOGPOST(as, "WEB", userId);
  }

  // The site is joined as stored, so it needs its trailing "/": without it, the host and "SESSION"
  // run together.
  const std::string url = site + "SESSION/" + sessionId;
  const bool started = Opener() ? Opener()(url) : XDGOPEN(url);
  if (!started) {
    // Nobody will use this ID: do not leave it valid.
    OSERVER->Execute(SQLSUBSTITUTE("DELETE FROM WebSession WHERE SessionID = %1", sessionId));
    OPERATOR().Message(MsgKind::Stop, kTitle, "The web browser could not be started");
    return false;
  }
  return true;
}

// The defaults (no merchant, dealer -1, no user) make the logged-in user the session owner.
void WEBREPORTINGINSTALL() {
  MAINSETREPORTING([] { WEBREPORTING(); });
}
