/*
 * Tests the user record, the user cache and lists, the login check and login window, password
 * changes, permission letters, reset mails and the restricted-user sweep against a test database
 * from DbFixture. Each test seeds webusers rows with plain SQL, calls the program's global
 * functions, and then reads back the database, the settings ini and the messages that the fake
 * operator recorded in op->shown. Dialog answers are queued before the call, with op->Answer or
 * LoginAnswers::Queue, and are taken in the order the code opens its dialogs. Users clears the
 * process-wide caches, hooks and login globals around every test, and ResetMails builds on it with
 * site settings, a second admin row and an operator holding U.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <map>

#include "LoginAnswers.h"

#include "common/DES.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "shell/IniFile.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "shell/UserLogin.h"
#include "support/DbFixture.h"

namespace {

// MD5("ADMIN001" + "secret"), worked out apart from the program.
constexpr const char* kAdminHash = "6fc97b62b8b36d45aad4fa62e8cd2939";

// Fixture shared by every test here: it gives each test an empty user cache, an unloaded company
// list, no installed hooks and no logged-in operator.
class Users : public DbFixture {
 protected:
  // Returns early when the base fixture skipped or failed, because db may then be unusable. The
  // resets that follow clear the cache, company list and login globals, which would otherwise
  // carry users, databases and a login over from the previous test.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // DES keys are what let login and password change remember the password in the ini;
    // LoginWithoutDesKeyRemembersNoPassword clears them to test the other path.
    DESSETKEYS("TESTKEY1", "SEED0001");
    USERCACHERESET();
    ULRESETDBLIST();
    USERSETTEMPLATEEXPANDER(nullptr);
    CUSER.clear();
    CPASWD.clear();
    LLOGGEDIN = false;
  }
  // Removes the current user and every hook a test may install before the database goes away, so
  // no lambda that captured a finished test's locals can be called later.
  void TearDown() override {
    OCURUSER.reset();
    USERSETTEMPLATEEXPANDER(nullptr);
    USERSETAFTERLOGIN(nullptr);
    MAILSETMERCHANTSOURCE(nullptr);
    DESCLEARKEYS();
    DbFixture::TearDown();
  }

  // A row as the portal or an older program version left it.
  void AddRow(const std::string& id, const std::string& password, int dealer = -1,
              const std::string& perms = "", bool disabled = false, const std::string& cargo = "",
              const std::string& merch = "", const std::string& name = "Some Person",
              const std::string& email = "person@corvanta.test") {
    // Writes the row directly rather than through TUser::Save, so Password holds exactly the given
    // text: the tests treat a leading "@" as a hash and anything else as a legacy clear password.
    // The type follows from the columns: dealer -1 with no MerchID lists as A, a positive dealer
    // as D, and dealer 0 with a MerchID as M.
    db->Exec(
        "INSERT INTO webusers (UserID, Password, Name, Email, MerchID, id_Dealer, "
        "Permissions, Disabled, Cargo) VALUES ('" +
        id + "', '" + password + "', '" + name + "', '" + email + "', '" + merch + "', " +
        std::to_string(dealer) + ", '" + perms + "', " + (disabled ? "1" : "0") + ", '" + cargo +
        "')");
  }
  // Raw column text, compared against "@" plus a hash, so the stored form is checked and not just
  // its effect on CheckPassword.
  std::string StoredPassword(const std::string& id) {
    return db->Scalar("SELECT Password FROM webusers WHERE UserID = '" + id + "'");
  }
  // The operator who does the work.
  void LogInAs(const std::string& id, const std::string& letters) {
    // A TUser with no webusers row behind it is enough, because the permission checks in these
    // tests read only PermList and the UserID, with CUSER kept in step.
    OCURUSER = std::make_shared<TUser>();
    OCURUSER->UserID = id;
    OCURUSER->id_Dealer = -1;
    OCURUSER->PermList = letters;
    CUSER = id;
  }
  // Reads the settings file that login and password change write to. EXPECT rather than ASSERT,
  // because an ASSERT cannot be used in a function that returns a value.
  IniFile Ini() {
    IniFile ini(SETTINIPATH());
    EXPECT_TRUE(ini.Load());
    return ini;
  }
};

// ---- Password form --------------------------------------------------------------

TEST_F(Users, StoredPasswordIsAtSignAndMd5OfUpperIdAndPassword) {
  TUser u;
  u.UserID = "admin001";
  u.SetName("Admin Person");
  u.SetEmail("admin@corvanta.test");
  // The blanks around the password and the lower-case id still give the hash of upper-case id plus
  // "secret", so Save trims the password and upper-cases the id before hashing.
  u.UpdatePassword(" secret ");
  ASSERT_TRUE(u.Save());
  EXPECT_EQ(StoredPassword("admin001"), std::string("@") + kAdminHash);
  // A non-zero id after Save shows that saving a new record gave it a key.
  EXPECT_FALSE(u.id.IsZero());
  // Created comes from the fixture clock, LastLogin holds the fixed placeholder that
  // LastLoginString reports as never, and an unset dealer is written as -1.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Created, '|', LastLogin, '|', id_Dealer) FROM webusers"),
            "2026-12-14 09:30:00|2001-01-01 00:00:01|-1");
}

TEST_F(Users, HashIgnoresIdCaseAndOuterBlanksButNotPasswordCase) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  // Loading with a mixed-case id finds the upper-case row, so lookup does not depend on id case.
  TUser u("Admin001");
  ASSERT_FALSE(u.id.IsZero());
  struct {
    const char* password;
    bool ok;
  } cases[] = {{"secret", true},  {"  secret  ", true}, {"Secret", false},
               {"SECRET", false}, {"secret1", false},   {"", false}};
  // Outer blanks are trimmed from the typed password, but its letter case must match exactly; an
  // empty entry never matches.
  for (const auto& c : cases) EXPECT_EQ(u.CheckPassword(c.password), c.ok) << c.password;
  // USERPASSHASH trims and upper-cases the id as well, and returns the bare digest without the "@"
  // marker.
  EXPECT_EQ(USERPASSHASH(" admin001 ", "secret"), kAdminHash);
}

TEST_F(Users, LegacyClearPasswordLogsInAndIsHashedAtNextSave) {
  AddRow("ADMIN001", "secret");
  TUser u("ADMIN001");
  // Without the "@" marker the column is compared as clear text, still case-sensitively.
  EXPECT_TRUE(u.LegacyPassword());
  EXPECT_TRUE(u.CheckPassword("secret"));
  EXPECT_FALSE(u.CheckPassword("Secret"));
  EXPECT_EQ(StoredPassword("ADMIN001"), "secret");  // reading changes nothing
  // Save rewrites a legacy password into the hashed form even though no member was changed.
  ASSERT_TRUE(u.Save());
  EXPECT_EQ(StoredPassword("ADMIN001"), std::string("@") + kAdminHash);
  EXPECT_FALSE(u.LegacyPassword());
  EXPECT_TRUE(TUser("ADMIN001").CheckPassword("secret"));
}

// Neither an empty column nor "@" with no digest accepts an empty password.
TEST_F(Users, EmptyPasswordColumnNeverMatches) {
  AddRow("ADMIN001", "");
  AddRow("ADMIN002", "@");
  EXPECT_FALSE(TUser("ADMIN001").CheckPassword(""));
  EXPECT_FALSE(TUser("ADMIN002").CheckPassword(""));
}

// ---- Record ------------------------------------------------------------------------

TEST_F(Users, LoadFillsMembersAndSaveWritesThemBack) {
  // Dealer 42 makes this a D user; Cargo carries the restriction and language tags that the
  // getters below read.
  AddRow("DEALER01", "@x", 42, "12", false, "RESTRICTED=Y&PREFLANG=F", "", "Dealer Person",
         "dealer@corvanta.test");
  TUser u("DEALER01");
  EXPECT_EQ(u.UserType(), "D");
  EXPECT_EQ(u.id_Dealer, 42);
  EXPECT_EQ(u.PermList, "12");
  EXPECT_TRUE(u.Restricted());
  // PREFLANG=F drives both IsFrench and the "fr" code.
  EXPECT_TRUE(u.IsFrench());
  EXPECT_EQ(u.PreferedLanguage(), "fr");
  EXPECT_EQ(u.LastLoginString(), "Never logged in");
  u.SetName("Other Person");
  // SetRestricted changes only the RESTRICTED tag in Cargo; the PREFLANG tag survives, as the
  // stored Cargo shows.
  u.SetRestricted(false);
  u.Disabled = true;
  ASSERT_TRUE(u.Save());
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Name, '|', Disabled, '|', Cargo) FROM webusers"),
            "Other Person|1|RESTRICTED=N&PREFLANG=F");
  TUser again("DEALER01");
  // IsEqual compares the reloaded members, PermList among them, so one changed letter makes the
  // records differ.
  EXPECT_TRUE(again.IsEqual(u));
  again.PermList = "1";
  EXPECT_FALSE(again.IsEqual(u));
}

// Save merges Cargo with the row as it stands at save time: tags this object did not change are
// taken from the database, not from what was loaded.
TEST_F(Users, SaveKeepsTheTagsThePortalWroteMeanwhile) {
  AddRow("ADMIN001", "@x", -1, "", false, "LastPWDChangeDate=20261201&RESTRICTED=Y");
  TUser u("ADMIN001");
  // The portal records a password change after we loaded the user.
  db->Exec(
      "UPDATE webusers SET Cargo = 'LastPWDChangeDate=20261214&LastLoginDate=20261214&"
      "RESTRICTED=Y'");
  // Only RESTRICTED is changed here; the two dates written meanwhile must come through untouched.
  u.SetRestricted(false);
  ASSERT_TRUE(u.Save());
  TagValue stored(db->Scalar("SELECT Cargo FROM webusers"));
  EXPECT_EQ(stored.GetValue("LastPWDChangeDate"), "20261214");
  EXPECT_EQ(stored.GetValue("LastLoginDate"), "20261214");
  EXPECT_EQ(stored.GetValue("RESTRICTED"), "N");
}

// The fixture clock stands one second before the first expiry and one second after the second, so
// exactly one reset is still live.
TEST_F(Users, ExpiredResetIsForgottenOnLoad) {
  AddRow("ADMIN001", "@x", -1, "", false, "PWRToken=abc123&PWRExpiry=20261214093001");
  AddRow("ADMIN002", "@x", -1, "", false, "PWRToken=abc123&PWRExpiry=20261214092959");
  EXPECT_TRUE(TUser("ADMIN001").InPasswordReset());
  TUser expired("ADMIN002");
  EXPECT_FALSE(expired.InPasswordReset());
  // An expired reset is dropped while loading, so its expiry reads back empty.
  EXPECT_EQ(expired.PWRExpiry(), "");
}

// A login whose UserID equals its MerchID is the merchant's primary login and shows the merchant's
// contact; other logins of the merchant keep their own.
TEST_F(Users, MerchantPrimaryLoginShowsTheMerchantsContact) {
  AddRow("MER00001", "@x", 0, "", false, "", "MER00001", "Stored Name", "stored@corvanta.test");
  AddRow("MERUSER1", "@x", 0, "", false, "", "MER00001", "Clerk Name", "clerk@corvanta.test");
  // Stands in for the merchant lookup and knows only MER00001; its first field feeds Email, the
  // second Name and the last the language.
  MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
    if (id != "MER00001") return std::nullopt;
    return MerchantContact{"shop@corvanta.test", "The Shop", "Owner", "", "F"};
  });
  TUser primary("MER00001"), clerk("MERUSER1");
  EXPECT_EQ(primary.UserType(), "M");
  EXPECT_EQ(primary.Email(), "shop@corvanta.test");
  EXPECT_EQ(primary.Name(), "The Shop");
  // The clerk keeps the stored address but still takes the merchant's language.
  EXPECT_EQ(clerk.Email(), "clerk@corvanta.test");
  EXPECT_EQ(clerk.Lang(), "F");  // the merchant's language
}

// ---- Cache and lists ------------------------------------------------------------------

TEST_F(Users, CacheKeepsMissingUsersMissing) {
  // The first lookup records the absence, and that cached absence outlives the row inserted next.
  EXPECT_FALSE(ISUSER("ADMIN001"));
  AddRow("ADMIN001", "@x");  // created by another workstation
  EXPECT_FALSE(ISUSER("ADMIN001"));
  // The reload flag refreshes users already cached (see the Name checks below) but does not clear
  // a cached absence.
  EXPECT_EQ(USER("ADMIN001", true), nullptr);

  AddRow("ADMIN002", "@x");
  TUserRef u = USER("ADMIN002");
  ASSERT_NE(u, nullptr);
  // Repeated lookups return the same shared object, so until a reload every caller sees the values
  // as first loaded.
  EXPECT_EQ(USER("ADMIN002"), u);  // the same cached object
  db->Exec("UPDATE webusers SET Name = 'Changed Name' WHERE UserID = 'ADMIN002'");
  EXPECT_EQ(USER("ADMIN002")->Name(), "Some Person");
  EXPECT_EQ(USER("ADMIN002", true)->Name(), "Changed Name");

  // A user this process stores exists from then on.
  TUser created;
  created.UserID = "ADMIN003";
  EXPECT_FALSE(ISUSER("ADMIN003"));
  // A Save from this process clears the cached absence for that id.
  ASSERT_TRUE(created.Save());
  EXPECT_TRUE(ISUSER("ADMIN003"));
}

// Disabled users are left out, and a dealer or merchant login appears only in its own type's list.
TEST_F(Users, ListsEnabledUsersOfAType) {
  AddRow("ZED00001", "@x", -1, "", false, "", "", "Alice Admin");
  AddRow("ABE00001", "@x", -1, "", false, "", "", "Zoe Admin");
  AddRow("OFF00001", "@x", -1, "", true);
  AddRow("DLR00001", "@x", 42);
  AddRow("MER00001", "@x", 0, "", false, "", "MER00001");
  // USERLIST is ordered by UserID, while USERLISTNAMES is ordered by name: "Alice Admin" comes
  // first although her id sorts last.
  EXPECT_EQ(USERLIST("A"), (std::vector<std::string>{"ABE00001", "ZED00001"}));
  EXPECT_EQ(USERLIST("D"), (std::vector<std::string>{"DLR00001"}));
  EXPECT_EQ(USERLIST("M"), (std::vector<std::string>{"MER00001"}));
  auto named = USERLISTNAMES("A");
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0], (std::pair<std::string, std::string>{"ZED00001", "Alice Admin"}));
}

// ---- Login ------------------------------------------------------------------------------

TEST_F(Users, LoginCheckRefusesWithOneMessage) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  // Hashes built the same way Save builds them, upper-case id followed by the password, so only
  // the disabled flag and the user type can cause the refusal.
  AddRow("ADMIN002", std::string("@") + MD5HEX("ADMIN002secret"), -1, "", true);
  AddRow("DEALER01", std::string("@") + MD5HEX("DEALER01secret"), 42);
  AddRow("MER00001", std::string("@") + MD5HEX("MER00001secret"), 0, "", false, "", "MER00001");
  const std::string refused =
      "The UserID/Password combination provided\r\nis not valid for the selected company";
  struct {
    const char* id;
    const char* password;
    bool ok;
  } cases[] = {{"ADMIN001", "secret", true},  {"admin001", "secret", true},
               {"ADMIN001", "Secret", false}, {"ADMIN001", "", false},
               {"NOBODY01", "secret", false}, {"ADMIN002", "secret", false},
               {"DEALER01", "secret", false}, {"MER00001", "secret", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "/" + c.password);
    // Cleared on every pass so that each case's message count stands alone.
    op->shown.clear();
    TUserRef user;
    // The user pointer is an optional output, filled only when the check succeeds.
    EXPECT_EQ(ULCHECKLOGIN(c.id, c.password, CDATABASE, &user), c.ok);
    if (c.ok) {
      ASSERT_NE(user, nullptr);
      EXPECT_EQ(user->UserID, "ADMIN001");
      EXPECT_TRUE(op->shown.empty());
    } else {
      ASSERT_EQ(op->shown.size(), 1u);
      EXPECT_EQ(op->shown[0].title, "User Login");
      EXPECT_EQ(op->shown[0].text, refused);
    }
  }
}

TEST_F(Users, LoginCheckRefusesAnUnlistedCompany) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  // None of these is in the loaded company list, so each is refused with its own name in the
  // message before any password is checked.
  for (const std::string db : {"rizuziz", "gateway", "mysql", "no_such_db", "x`; DROP"}) {
    op->shown.clear();
    EXPECT_FALSE(ULCHECKLOGIN("ADMIN001", "secret", db));
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].text, "Invalid Company - " + db);
  }
}

TEST_F(Users, CompanyListHoldsDatabasesWithAMerchantTable) {
  // A second database with a merchant table, which is what qualifies a database as a company.
  db->FreshDatabase("corvanta_second", "company.sql");
  db->Exec("DROP DATABASE IF EXISTS corvanta_nomerch");
  db->Exec("CREATE DATABASE corvanta_nomerch");
  db->Exec("CREATE TABLE corvanta_nomerch.other (id INT)");
  // The list is loaded once and cached; a reference to it comes back, which is why the reset below
  // is needed before the ini change can show.
  const auto& list = ULLOADDBLIST();
  auto has = [&](const std::string& n) {
    return std::find(list.begin(), list.end(), n) != list.end();
  };
  EXPECT_TRUE(has(CDATABASE));
  EXPECT_TRUE(has("corvanta_second"));
  EXPECT_FALSE(has("corvanta_nomerch"));
  EXPECT_FALSE(has("rizuziz"));
  EXPECT_FALSE(has("gateway"));

  ULRESETDBLIST();
  // ExcludeDbs is a comma list whose entries are trimmed, and a name that matches no database is
  // simply ignored.
  ASSERT_TRUE(SETTSAVEINI("Login", "ExcludeDbs", Value(" corvanta_second , other")));
  const auto& again = ULLOADDBLIST();
  // The current company appears exactly once, and the excluded one not at all.
  EXPECT_EQ(std::count(again.begin(), again.end(), "corvanta_second"), 0);
  EXPECT_EQ(std::count(again.begin(), again.end(), CDATABASE), 1);
  db->Exec("DROP DATABASE corvanta_second");
  db->Exec("DROP DATABASE corvanta_nomerch");
}

TEST_F(Users, LoginRepeatsUntilValidThenRemembersTheEntries) {
  AddRow("ADMIN001", std::string("@") + kAdminHash, -1, "AB");
  const std::string company = CDATABASE;
  CUSER = "ADMIN001";
  bool applied = false;
  // The after-login hook must run once the login has succeeded; TearDown removes it again.
  USERSETAFTERLOGIN([&] { applied = true; });
  LoginAnswers login;
  // Each queued answer is "user|password|company", taken by one showing of the window.
  login.Queue("ADMIN001|wrong|" + company);
  // Blanks around the fields are trimmed, so this second try succeeds.
  login.Queue(" ADMIN001 | secret |" + company);
  ASSERT_TRUE(USERLOGIN());
  // Two windows and one refusal message: the failed try shows the message and opens the window
  // again rather than returning false.
  ASSERT_EQ(login.shown.size(), 2u);
  EXPECT_EQ(login.shown[0].title, "Access Company Administration");
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "User Login");
  EXPECT_EQ(op->shown[0].text,
            "The UserID/Password combination provided\r\nis not valid for the selected company");
  // The second window keeps what was typed into the first.
  EXPECT_EQ(login.shown[1].user, "ADMIN001");
  EXPECT_EQ(login.shown[1].company, company);
  ASSERT_NE(OCURUSER, nullptr);
  EXPECT_EQ(OCURUSER->PermList, "AB");
  EXPECT_EQ(CUSER, "ADMIN001");
  // On success the trimmed entries become the login globals.
  EXPECT_EQ(CPASWD, "secret");
  EXPECT_EQ(CDATABASE, company);
  EXPECT_TRUE(LLOGGEDIN);
  EXPECT_TRUE(applied);
  IniFile ini = Ini();
  EXPECT_EQ(ini.Get("Login", "User", ""), "ADMIN001");
  EXPECT_EQ(ini.Get("Login", "Db", ""), company);
  std::string remembered = ini.Get("Login", "Password", "");
  // The ini holds the password only in encoded form, which SETTINIPASSWORDDECODE turns back into
  // the clear text.
  EXPECT_EQ(remembered.find("secret"), std::string::npos);
  EXPECT_EQ(SETTINIPASSWORDDECODE(remembered), "secret");
}

// The window of its own: labels, a masked password box, the company list with
// the remembered company chosen, and "Log In" (the default) and "Quit".
TEST_F(Users, LoginWindowIsPrefilledAndQuitEndsTheProgram) {
  // Prefills for the window, as a previous run would have left them.
  CUSER = "ADMIN001";
  CPASWD = "remembered";
  LoginAnswers login;
  std::map<std::string, std::string> seen;
  // quitIsDefault starts true, so the check below fails both when Quit is the default button and
  // when the callback never runs.
  bool masked = false, loginIsDefault = false, quitIsDefault = true;
  int width = 0, height = 0;
  // Called with the live window, so captions, echo mode, default buttons and size are read from
  // the real widgets.
  login.whileShown = [&](kit::Window& w) {
    for (const char* c : {"L_User", "L_Password", "L_Company", "B_Login", "B_Quit"})
      seen[c] = w.Get(c, "Caption").Text();
    auto* box = qobject_cast<QLineEdit*>(w["t_password"].Widget());
    masked = box && box->echoMode() == QLineEdit::Password;
    auto* logIn = qobject_cast<QPushButton*>(w["B_Login"].Widget());
    auto* quit = qobject_cast<QPushButton*>(w["B_Quit"].Widget());
    loginIsDefault = logIn && logIn->isDefault();
    quitIsDefault = !quit || quit->isDefault();
    width = w.Widget()->width();
    height = w.Widget()->height();
  };
  // The quit answer presses Quit, which ends the program through ProgramExit rather than returning
  // false.
  login.Queue("<quit>");
  EXPECT_THROW(USERLOGIN(), ProgramExit);
  EXPECT_FALSE(LLOGGEDIN);
  EXPECT_EQ(OCURUSER, nullptr);
  ASSERT_EQ(login.shown.size(), 1u);
  EXPECT_EQ(login.shown[0].title, "Access Company Administration");
  EXPECT_EQ(login.shown[0].user, "ADMIN001");
  EXPECT_EQ(login.shown[0].password, "remembered");
  EXPECT_EQ(login.shown[0].company, CDATABASE);  // the remembered company preselected
  EXPECT_EQ(seen["L_User"], "User ID");
  EXPECT_EQ(seen["L_Password"], "Password");
  EXPECT_EQ(seen["L_Company"], "Company");
  EXPECT_EQ(seen["B_Login"], "Log In");
  EXPECT_EQ(seen["B_Quit"], "Quit");
  EXPECT_TRUE(masked);
  EXPECT_TRUE(loginIsDefault);
  EXPECT_FALSE(quitIsDefault);
  // The window has a fixed size of 300 by 200.
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
}

// Enter in the password box logs in (once), as the default button does; the
// close box is "Quit".
TEST_F(Users, EnterInThePasswordBoxLogsInAndTheCloseBoxQuits) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  const std::string company = CDATABASE;
  // Both boxes are tried: Enter in either one logs in, and only one window is ever shown.
  for (const char* box : {"t_password", "t_user"}) {
    SCOPED_TRACE(box);
    // Reset on every pass, so each pass proves its own login.
    LLOGGEDIN = false;
    LoginAnswers login;
    login.whileShown = [&](kit::Window& w) {
      KitFill("UserLogin", "t_user", Value("ADMIN001"));
      KitFill("UserLogin", "t_password", Value("secret"));
      w[box].Widget()->setFocus();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QApplication::sendEvent(w[box].Widget(), &press);
    };
    // The company is set again before each pass so that a listed company is preselected.
    CDATABASE = company;
    ASSERT_TRUE(USERLOGIN());
    EXPECT_TRUE(LLOGGEDIN);
    EXPECT_EQ(login.shown.size(), 1u);
    // gtest evaluates the streamed text only on failure, and a failure here means shown is
    // non-empty, so front() is valid.
    EXPECT_TRUE(op->shown.empty()) << op->shown.front().text;
  }
  LLOGGEDIN = false;
  LoginAnswers login;
  // Closing the window by its close box acts as Quit and throws ProgramExit.
  login.whileShown = [](kit::Window& w) { w.Widget()->close(); };
  EXPECT_THROW(USERLOGIN(), ProgramExit);
  EXPECT_FALSE(LLOGGEDIN);
}

// The second start: the password box holds the remembered password and has
// the focus; typing the password again replaces it rather than adding to it.
TEST_F(Users, TypingTheRememberedPasswordAgainReplacesIt) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  CUSER = "ADMIN001";
  CPASWD = "secret";
  LoginAnswers login;
  std::string typed;
  bool focused = false;
  login.whileShown = [&](kit::Window& w) {
    auto* box = qobject_cast<QLineEdit*>(w["t_password"].Widget());
    ASSERT_NE(box, nullptr);
    // Focus and select-all arrive through the event loop after the window appears, so events are
    // pumped, at most 50 times, until both are there.
    for (int i = 0; i < 50 && !(box->hasFocus() && box->hasSelectedText()); ++i)
      QCoreApplication::processEvents();
    focused = box->hasFocus();
    // Because the remembered text is selected, typing replaces it, and the box ends up holding
    // only "secret".
    KitTypeKeys(box, "secret");
    typed = box->text().toStdString();
    KitPressKey(box, "Enter");
  };
  ASSERT_TRUE(USERLOGIN());
  EXPECT_TRUE(focused);
  EXPECT_EQ(typed, "secret");
  EXPECT_TRUE(LLOGGEDIN);
  EXPECT_TRUE(op->shown.empty()) << op->shown.front().text;
  // Reset so a later test does not start logged in.
  LLOGGEDIN = false;
}

TEST_F(Users, LoginWithoutDesKeyRemembersNoPassword) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  // Without keys the password cannot be encoded for the ini.
  DESCLEARKEYS();
  LoginAnswers login;
  login.Queue("ADMIN001|secret|" + CDATABASE);
  ASSERT_TRUE(USERLOGIN());
  // The "?" default tells a missing key apart from an empty value: the key is written, but empty.
  EXPECT_EQ(Ini().Get("Login", "Password", "?"), "");
}

// ---- Change password -------------------------------------------------------------------

TEST_F(Users, ChangePasswordRefusals) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  LogInAs("ADMIN001", "");
  struct {
    const char* answer;
    const char* message;
  } cases[] = {{"secret|  |", "Missing new password"},
               {"secret|new pass|new pass", "Invalid characters in new password"},
               {"secret|new<pass|new<pass", "Invalid characters in new password"},
               {"secret|NewPass1|NewPass2", "New passwords do not match"},
               {"Secret|NewPass1|NewPass1", "Old password is incorrect"}};
  for (const auto& c : cases) {
    op->shown.clear();
    op->Answer(c.answer);
    EXPECT_FALSE(USERCHANGEPASSWORD()) << c.answer;
    // Every refusal yields two records: the password dialog itself and then one stop message
    // naming the reason.
    ASSERT_EQ(op->shown.size(), 2u) << c.answer;
    EXPECT_EQ(op->shown[1].text, c.message);
  }
  // No refused attempt touched the stored hash.
  EXPECT_EQ(StoredPassword("ADMIN001"), std::string("@") + kAdminHash);
}

TEST_F(Users, ChangePasswordStoresHashAndRemembersIt) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  LogInAs("ADMIN001", "");
  op->Answer("secret| N3w-Pass! |N3w-Pass!");
  // Declining the confirmation returns false and stores nothing.
  op->Answer("no");
  EXPECT_FALSE(USERCHANGEPASSWORD());
  EXPECT_EQ(StoredPassword("ADMIN001"), std::string("@") + kAdminHash);
  const std::string question = op->shown.back().text;
  // The confirmation text shows neither the old nor the new password.
  EXPECT_EQ(question.find("secret"), std::string::npos);
  EXPECT_EQ(question.find("N3w"), std::string::npos);

  op->Answer("secret| N3w-Pass! |N3w-Pass!");
  op->Answer("yes");
  ASSERT_TRUE(USERCHANGEPASSWORD());
  // The trimmed new password is hashed with the id, and the clear password and the encoded ini
  // copy follow.
  EXPECT_EQ(StoredPassword("ADMIN001"), "@" + MD5HEX("ADMIN001N3w-Pass!"));
  EXPECT_EQ(CPASWD, "N3w-Pass!");
  EXPECT_EQ(SETTINIPASSWORDDECODE(Ini().Get("Login", "Password", "")), "N3w-Pass!");
}

TEST_F(Users, FailedPasswordSaveKeepsTheOldOneEverywhere) {
  AddRow("ADMIN001", std::string("@") + kAdminHash);
  LogInAs("ADMIN001", "");
  CPASWD = "secret";
  // A trigger stands for a database that refuses the write.
  db->Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON webusers FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
  op->Answer("secret|NewPass1|NewPass1");
  op->Answer("yes");
  EXPECT_FALSE(USERCHANGEPASSWORD());
  // A failed save leaves the old password in CPASWD, and the ini has no password written.
  EXPECT_EQ(CPASWD, "secret");
  EXPECT_EQ(Ini().Get("Login", "Password", ""), "");
  EXPECT_EQ(op->shown.back().text,
            "The new password could not be saved\r\nThe old password stays valid");
}

// ---- New users and letters -------------------------------------------------------------

TEST_F(Users, AddingUsersNeedsLetterU) {
  // Holding X but not U is not enough to add users.
  LogInAs("ADMIN001", "ABX");
  TUserRef created;
  EXPECT_FALSE(USERADDNEW(created, Value(-1)));
  ASSERT_EQ(op->shown.size(), 1u);
  // The refusal names the missing letter; U has no description set up here, hence the undefined
  // text.
  EXPECT_EQ(op->shown[0].text,
            "You do not have the required permission\r\n\r\nU - "
            "<undefined permission>");
  // The refusal comes before any row is written.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM webusers"), 0);
}

TEST_F(Users, NewUserEntriesAreCheckedUntilValid) {
  AddRow("TAKEN001", "@x");
  // An id listed in AllRightsUsers is reserved and cannot be given to a new user.
  ASSERT_TRUE(SETTSAVECOMMON("AllRightsUsers", Value(Array{Value("BOSS0001")})));
  LogInAs("ADMIN001", "U");
  // Each rejected entry brings the form back, so these answers are used up one by one until a
  // valid entry is found.
  op->Answer("short7_|Valid Name|ok@corvanta.test");
  op->Answer("bad-id00|Valid Name|ok@corvanta.test");
  op->Answer("NEWUSER1|Shorty|ok@corvanta.test");
  op->Answer("NEWUSER1|Bad Name (x)|ok@corvanta.test");
  op->Answer("NEWUSER1|Valid Name|not-an-address");
  op->Answer("taken001|Valid Name|ok@corvanta.test");
  op->Answer("boss0001|Valid Name|ok@corvanta.test");
  // Nine characters with an underscore pass as an id, the apostrophe, hyphen and dot pass in a
  // name, and the email is trimmed before it is stored.
  op->Answer("NEW_USER1|O'Brien-Smith J.|  ok@corvanta.test ");
  op->Answer("no");  // no reset mail
  TUserRef created;
  ASSERT_TRUE(USERADDNEW(created, Value(-1)));
  std::vector<std::string> messages;
  // Only stop messages are kept; the form dialogs and the final question are other kinds of
  // record.
  for (const auto& s : op->shown)
    if (s.kind == MsgKind::Stop) messages.push_back(s.text);
  const std::vector<std::string> expected = {
      "UserID short7_ is not valid\r\nUserID must have at least 8 characters letters, numbers "
      "and _ only",
      "UserID bad-id00 is not valid\r\nUserID must have at least 8 characters letters, numbers "
      "and _ only",
      "Name Shorty is not valid must be over 7 char only '-./ ",
      "Name Bad Name (x) is not valid must be over 7 char only '-./ ",
      "not-an-address\r\nis not a valid email address",
      "not-an-address is not a valid email",
      "UserID taken001 has already been assigned",
      "UserID boss0001 is reserved for a user with all rights",
  };
  EXPECT_EQ(messages, expected);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(op->shown.back().text, "Send a password reset email to \r\nok@corvanta.test ?");
  auto rows = db->Rows(
      "SELECT UserID, Name, Email, MerchID, id_Dealer, Disabled, Password, "
      "Permissions FROM webusers WHERE UserID = 'NEW_USER1'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][1], "O'Brien-Smith J.");
  EXPECT_EQ(*rows[0][2], "ok@corvanta.test");
  EXPECT_EQ(*rows[0][3], "");
  // Value(-1) gives an admin login: no MerchID and dealer -1.
  EXPECT_EQ(*rows[0][4], "-1");
  EXPECT_EQ(*rows[0][5], "0");
  // 33 characters: "@" plus a 32-digit hex MD5 digest, of a password that no answer supplied.
  EXPECT_EQ(rows[0][6]->size(), 33u);  // "@" + a hash of a password nobody knows
  EXPECT_EQ(*rows[0][7], "");
}

TEST_F(Users, NewMerchantAndDealerLogins) {
  LogInAs("ADMIN001", "U");
  op->Answer("MERUSER1|Clerk Person|clerk@corvanta.test");
  op->Answer("no");
  TUserRef merchantLogin;
  // Passing a merchant id skips the kind question and creates a merchant login.
  ASSERT_TRUE(USERADDNEW(merchantLogin, Value("MER00001")));
  EXPECT_EQ(merchantLogin->UserType(), "M");
  EXPECT_EQ(merchantLogin->MerchID, "MER00001");

  // The first source supplies the dealer list; the nullptr second source leaves the merchant list
  // unavailable.
  USERSETACCESSSOURCES({[] {
                          return std::vector<std::pair<int, std::string>>{{42, "Dealer A"}};
                        },
                        nullptr});
  // Without a preset the code asks for the kind, then the dealer by name, then the entries, then
  // the reset-mail question.
  op->Answer("Dealer Login");
  op->Answer("Dealer A");
  op->Answer("DLRUSER1|Dealer Person|dealer@corvanta.test");
  op->Answer("no");
  TUserRef dealerLogin;
  ASSERT_TRUE(USERADDNEW(dealerLogin));
  EXPECT_EQ(dealerLogin->id_Dealer, 42);
  EXPECT_EQ(db->Scalar("SELECT id_Dealer FROM webusers WHERE UserID = 'DLRUSER1'"), "42");

  op->shown.clear();
  op->Answer("Merchant Login");
  TUserRef none;
  // Choosing a merchant login without a merchant source refuses with a message rather than
  // creating a login.
  EXPECT_FALSE(USERADDNEW(none));
  EXPECT_EQ(op->shown.back().text, "The merchant list is not available yet");
  // The sources are not reset by TearDown, so they are cleared here before the next test.
  USERSETACCESSSOURCES({});
}

TEST_F(Users, ALetterIsGrantedByItsHoldersOrByX) {
  struct {
    const char* operatorId;
    const char* operatorLetters;
    const char* letter;
    bool grant;
    bool allowed;
    bool refusedWithMessage;  // the granting rule's own box
  } cases[] = {
      {"ADMIN001", "UB", "B", true, true, false},    // holds it
      {"ADMIN001", "UB", "F", true, false, true},    // neither the letter nor "X"
      {"ADMIN001", "UB", "A", false, false, true},   // nor takes one away
      {"ADMIN001", "UB", "B", false, true, false},   // but may untick his own
      {"ADMIN001", "UX", "F", true, true, false},    // "X" grants what he lacks
      {"ADMIN001", "UX", "A", false, true, false},   // and takes it away
      {"ADMIN002", "AB", "A", false, false, false},  // holds the letters but not "U"
      {"ADMIN002", "BX", "F", true, false, false},   // "X" without "U" changes nobody
  };
  for (const auto& c : cases) {
    TUser target;
    target.PermList = "AB";
    LogInAs(c.operatorId, c.operatorLetters);
    op->shown.clear();
    std::string expected = target.PermList;
    // Expected result worked out from the case: a granted letter is appended once; a removed one
    // is erased, and each removal case targets a letter in "AB".
    if (c.allowed && c.grant && expected.find(c.letter) == std::string::npos) expected += c.letter;
    if (c.allowed && !c.grant) expected.erase(expected.find(c.letter), 1);
    EXPECT_EQ(USERGRANTPERM(target, c.letter, c.grant), c.allowed)
        << c.operatorLetters << " " << c.letter;
    EXPECT_EQ(target.PermList, expected) << c.operatorLetters << " " << c.letter;
    // The "Permission Required" box belongs only to the case of a U holder lacking the letter; a
    // missing U refuses silently.
    if (c.refusedWithMessage) {
      ASSERT_EQ(op->shown.size(), 1u) << c.operatorLetters << " " << c.letter;
      EXPECT_EQ(op->shown[0].title, "Permission Required");
      EXPECT_EQ(op->shown[0].text, "You cannot assign a permission you do not have");
    }
  }

  TUser target;
  target.PermList = "AB";
  // An all-rights user grants any letter even with an empty PermList of his own.
  ASSERT_TRUE(SETTSAVECOMMON("AllRightsUsers", Value(Array{Value("BOSS0001")})));
  LogInAs("BOSS0001", "");
  EXPECT_TRUE(USERGRANTPERM(target, "F", true));
  EXPECT_EQ(target.PermList, "ABF");
}

// ---- Reset mails ----------------------------------------------------------------------

class ResetMails : public Users {
 protected:
  void SetUp() override {
    Users::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Site address and name are used to build the reset link and the mail subject.
    ASSERT_TRUE(SETTSAVE("Website URL", Value("https://portal.corvanta.test/")));
    ASSERT_TRUE(SETTSAVE("Website Name", Value("Corvanta Portal")));
    // The reset target; its empty Cargo lets the tests see whether a token was stored.
    AddRow("ADMIN002", "@x", -1, "", false, "", "", "Second Admin", "second@corvanta.test");
    LogInAs("ADMIN001", "U");
  }
  // Fake template expander: it records each action name and returns a body built from UserName and
  // Link, so the mail body can be predicted exactly.
  void InstallTemplates() {
    USERSETTEMPLATEEXPANDER(
        [this](const std::string& action, const ValueMap& data, const std::string&) {
          actions.push_back(action);
          return "<p>" + data.Get("UserName").Text() + " " + data.Get("Link").Text() + "</p>";
        });
  }
  // Action names in call order, filled by the expander that InstallTemplates installs.
  std::vector<std::string> actions;
};

TEST_F(ResetMails, WaitForTheTemplateEngine) {
  // With no expander installed the reset is refused before any token is stored or mail is queued.
  EXPECT_FALSE(USERRESETPASSWORD("ADMIN002", false, false));
  EXPECT_EQ(op->shown.back().text,
            "Password e-mails are not available yet: the message template engine is not "
            "installed");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM webusers WHERE UserID = 'ADMIN002'"), "");
}

// Without the portal's address no link can be made: the operator learns
// where the address is entered, and nothing is changed.
TEST_F(ResetMails, WithoutTheSitesAddressTheOperatorIsToldWhereToEnterIt) {
  InstallTemplates();
  ASSERT_TRUE(SETTSAVE("Website URL", Value("")));
  EXPECT_FALSE(USERRESETPASSWORD("ADMIN002", false, false));
  EXPECT_EQ(op->shown.back().text,
            "The company setting \"Website URL\" is empty: no reset link can be made.\r\n"
            "Enter it in Company Setup.");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM webusers WHERE UserID = 'ADMIN002'"), "");
}

TEST_F(ResetMails, QueuesTheLinkAndResendsTheSameOne) {
  InstallTemplates();
  // The default arguments ask whether the user should be restricted after the reset, and this
  // answer says yes.
  op->Answer("yes");  // restricted after the reset
  ASSERT_TRUE(USERRESETPASSWORD("ADMIN002"));
  TUser u("ADMIN002");
  EXPECT_TRUE(u.PWRRestrict());
  // The expiry is one day after the fixture clock, and the token is 6 characters long.
  EXPECT_EQ(u.PWRExpiry(), "20261215093000");
  ASSERT_EQ(u.PWRToken().size(), 6u);
  const std::string link = u.ResetLink();
  EXPECT_EQ(link.rfind("https://portal.corvanta.test/PWRESET/", 0), 0u);
  EXPECT_EQ(actions, std::vector<std::string>{"PasswordResetLink"});
  auto rows = db->Rows("SELECT Recip, Subject, Body, Html FROM MailOut");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], "second@corvanta.test");
  EXPECT_EQ(*rows[0][1], "Corvanta Portal Password Reset");
  EXPECT_EQ(*rows[0][2], "<p>Second Admin " + link + "</p>");
  // Html is 1 because the template body is HTML.
  EXPECT_EQ(*rows[0][3], "1");
  EXPECT_EQ(
      op->shown.back().text,
      "Password reset link for UserID : ADMIN002\r\nhas been emailed to second@corvanta.test");

  // Sent again before it expires: the same link.
  clock->Advance(3600);
  ASSERT_TRUE(USERRESETPASSWORD("ADMIN002", false, false));
  EXPECT_EQ(db->Scalar("SELECT Body FROM MailOut ORDER BY id DESC LIMIT 1"),
            "<p>Second Admin " + link + "</p>");
  EXPECT_FALSE(TUser("ADMIN002").PWRRestrict());

  // After the expiry a new token makes a new link.
  clock->Advance(2 * 86400);
  ASSERT_TRUE(USERRESETPASSWORD("ADMIN002", false, false));
  EXPECT_NE(db->Scalar("SELECT Body FROM MailOut ORDER BY id DESC LIMIT 1"),
            "<p>Second Admin " + link + "</p>");
}

TEST_F(ResetMails, NewUserMailUsesItsOwnActionAndThreeDays) {
  InstallTemplates();
  // The second argument selects the new-user mail, with its own action, subject, title and a
  // three-day expiry.
  ASSERT_TRUE(USERRESETPASSWORD("ADMIN002", true, false));
  EXPECT_EQ(actions, std::vector<std::string>{"AddNewUserPassword"});
  EXPECT_EQ(TUser("ADMIN002").PWRExpiry(), "20261217093000");
  EXPECT_EQ(db->Scalar("SELECT Subject FROM MailOut"), "Corvanta Portal New User Password");
  EXPECT_EQ(op->shown.back().title, "User Password Add");
}

TEST_F(ResetMails, EmptyTemplateSendsNothing) {
  USERSETTEMPLATEEXPANDER(
      [](const std::string&, const ValueMap&, const std::string&) { return std::string("  "); });
  EXPECT_FALSE(USERRESETPASSWORD("ADMIN002", false, false));
  EXPECT_EQ(op->shown.back().text,
            "No message template is mapped to the action PasswordResetLink\r\nThe password "
            "e-mail was not sent");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
}

TEST_F(ResetMails, InvalidAddressDoesNotForwardTheLink) {
  InstallTemplates();
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  // An address that fails the check leaves only the error mail to the Admin Email address, and
  // that mail carries no reset link.
  db->Exec("UPDATE webusers SET Email = 'nowhere' WHERE UserID = 'ADMIN002'");
  EXPECT_FALSE(USERRESETPASSWORD("ADMIN002", false, false));
  auto rows = db->Rows("SELECT Recip, Body FROM MailOut");
  ASSERT_EQ(rows.size(), 1u);  // only the administrator's error mail
  EXPECT_EQ(*rows[0][0], "admin@corvanta.test");
  EXPECT_EQ(rows[0][1]->find("PWRESET"), std::string::npos);
}

TEST_F(ResetMails, UnknownUserAndMissingLetter) {
  InstallTemplates();
  // An unknown id is reported under the reset title.
  EXPECT_FALSE(USERRESETPASSWORD("NOBODY01", false, false));
  EXPECT_EQ(op->shown.back().text, "Cannot load user \r\nCannot reset password");
  EXPECT_EQ(op->shown.back().title, "User Password Reset");
  // An operator without U gets no mail queued for the user.
  LogInAs("ADMIN001", "A");
  EXPECT_FALSE(USERRESETPASSWORD("ADMIN002", false, false));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
}

// ---- Restricted users -------------------------------------------------------------------

// Only the exact day releases a user: a login restricted by an operator
// long after its last password change stays restricted.
TEST_F(Users, RestrictedUsersReleasedOnTheirDayOnly) {
  // Today is 2026-12-14; 14 days back is 2026-11-30.
  struct {
    const char* id;
    const char* cargo;
    bool disabled;
    bool restrictedAfter;
  } cases[] = {
      {"EXACT014", "RESTRICTED=Y&LastPWDChangeDate=20261130", false, false},
      {"EXACTDT1", "RESTRICTED=Y&LastPWDChangeDate=20261130153000", false, false},
      {"MISSED15", "RESTRICTED=Y&LastPWDChangeDate=20261129", false, true},
      {"OPERATOR", "RESTRICTED=Y&LastPWDChangeDate=20250601", false, true},
      {"RECENT13", "RESTRICTED=Y&LastPWDChangeDate=20261201", false, true},
      {"NODATE01", "RESTRICTED=Y", false, true},
      {"DISABLED", "RESTRICTED=Y&LastPWDChangeDate=20261130", true, true},
      {"FREEUSER", "RESTRICTED=N&LastPWDChangeDate=20261130", false, false},
  };
  // Every case is a merchant login; only Cargo and the disabled flag differ between them.
  for (const auto& c : cases) AddRow(c.id, "@x", 0, "", c.disabled, c.cargo, "MER00001");
  // Two are released: both cases whose last change falls exactly 14 days back, one of them a date
  // with a time of day. Disabled users and a missing date never qualify.
  EXPECT_EQ(RESTRICTEDUSERCHECK(), 2);
  for (const auto& c : cases) EXPECT_EQ(TUser(c.id).Restricted(), c.restrictedAfter) << c.id;
  // The next hour finds nobody left to release.
  EXPECT_EQ(RESTRICTEDUSERCHECK(), 0);
}

}  // namespace
