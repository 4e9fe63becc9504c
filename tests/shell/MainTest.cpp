// The main window: start-up in order with its failure paths, the window's
// controls and grids, the services other modules write through, geometry,
// logout and the orderly shut-down.
#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "MainFixture.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "platform/Signature.h"
#include "support/HttpsTestServer.h"
#include "support/TestFiles.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;

namespace {

using Steps = std::vector<std::string>;

// The step names a normal start records, in order, when a file check, connection, update check and
// login all succeed; tests that take another path compare against a copy of this list with steps
// removed or inserted.
const Steps kFullStart = {"CHECKFORFILES", "CONNECTSQL", "UPDATECHECK", "LOGIN", "TITLE", "LOGO",
                          "FIXDB",         "CACHEFLUSH", "MENUMARKS",   "GRIDS", "READY"};

// Reads the whole file in binary mode so that image bytes and text are compared exactly; a missing
// file gives an empty string because the stream fails and no characters are read.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records each restart request instead of launching a program, so logout can be checked without
// leaving the test process.
class RecordingSwap : public ProgramSwap {
 public:
  bool Restart(const std::string& program, const std::vector<std::string>& args,
               std::string&) override {
    // Only the program and its arguments are kept; the error text is never filled.
    restarts.push_back({program, args});
    // Returning true reports the restart as started, so the logout that calls it goes on to shut
    // down.
    return true;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> restarts;
};

class MainTest : public MainFixture {
 protected:
  // The program has shut down in order: the window is released and the last
  // shut-down status shows.
  void ExpectShutDown() {
    // The window must still exist after the shut-down, so the checks below read its final state
    // rather than a recreated one.
    kit::Window* w = MAINWINDOW();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsReleased());
    EXPECT_TRUE(MAINSHUTTINGDOWN());
    // The first status field keeps the last text written during shut-down, so a status written
    // after this point would fail this check.
    EXPECT_EQ(w->Status(1), " Releasing");
    EXPECT_FALSE(SQLCONNECTED());
  }
};

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

TEST_F(MainTest, StartUpRunsInOrderAndOpensTheWindowLoggedInWithItsGridsFilled) {
  // Two activity rows on different days let the test check both the newest-first order and that
  // the calendar lands on the latest day.
  Activity("2026-12-13 08:00:00", "Daily files loaded", "FILE");
  Activity("2026-12-14 09:00:00", "Billing started", "BILL");
  db->Exec("INSERT INTO `" + db->Company() +
           "`.Notes (DateTime, Type, Priority, MerchID, User, Description) VALUES "
           "('2026-12-10 10:00:00', 'TASK', 0, 'M0000001', 'admin', 'Call the merchant'), "
           "('2026-12-11 10:00:00', 'NOTE', 95, 'M0000002', 'admin', 'A note')");

  // Up() queues the administrator's login and fails the test if start-up ended with an exit code
  // instead of leaving the window open.
  kit::Window& w = Up();

  EXPECT_EQ(MAININITSTEPS(), kFullStart);
  EXPECT_TRUE(LLOGGEDIN);
  EXPECT_FALSE(MAINBUSY());
  EXPECT_EQ(CUSER, "admin");
  ASSERT_TRUE(OCURUSER);
  ASSERT_EQ(logins->shown.size(), 1u);
  EXPECT_EQ(logins->shown[0].title, "Access Company Administration");
  // The title joins the build set in SetUp, the server host, the company database and the
  // logged-in user, so it confirms which connection the login used.
  EXPECT_EQ(w.Title(), "Corvanta Administration v3.2026+5 Database: " + db->Info().host + "/" +
                           db->Company() + " User:admin");
  EXPECT_EQ(MAINTRAYTIP(), "CorvantaAdm " + db->Company());

  // Every control by name (case ignored), the status bar and the timers.
  for (const char* name :
       {"B_reporting", "L_Task", "C_TaskView", "C_TaskType", "L_Task2", "L_Task3", "B_TaskNew",
        "L_Region", "I_logo", "L_Alert", "G_Task", "L_ActLog", "C_ActType", "C_ActUser",
        "C_ActLine", "C_Calendar", "grid_1", "g_task", "GRID_1"})
    EXPECT_NE(w.Find(name), nullptr) << name;
  EXPECT_TRUE(w.HasStatusBar());
  ASSERT_NE(w.FindTimer("timer_1"), nullptr);
  ASSERT_NE(w.FindTimer("timer_2"), nullptr);
  // Intervals are in milliseconds: one hour for timer_1 and one minute for timer_2 in the normal
  // mode.
  EXPECT_EQ(w.FindTimer("timer_1")->Interval(), 3600000);
  EXPECT_EQ(w.FindTimer("timer_2")->Interval(), 60000);
  EXPECT_TRUE(w.FindTimer("timer_1")->IsEnabled());
  EXPECT_TRUE(w.FindTimer("timer_2")->IsEnabled());
  EXPECT_EQ(w.Get("C_TaskView", "Items"),
            Value(Array{Value("My List"), Value("Merchant History"), Value("User Activity")}));
  EXPECT_EQ(w.Get("C_ActLine", "Items"),
            Value(Array{Value("100 Lines"), Value("1000 Lines"), Value("5000 Lines")}));

  // Region shown, no logo without an update server, alert hidden.
  EXPECT_TRUE(w["L_Region"].Visible());
  EXPECT_EQ(w.Get("L_Region", "Caption").Text(), "Canada");
  EXPECT_FALSE(w["I_logo"].Visible());
  EXPECT_FALSE(w["L_Alert"].Visible());

  // The activity grid, newest first, with its filter lists.
  kit::Grid& log = w.GridOf("grid_1");
  // Only the two activity rows inserted above are expected, so the start-up itself must not add
  // rows to this log.
  ASSERT_EQ(log.RowCount(), 2);
  // Row 1 is the later entry, shown as day/month and hour:minute; row 2, the earlier one, has its
  // type in column 4.
  EXPECT_EQ(log.Cell(1, 1).Text(), "14/12 09:00");
  EXPECT_EQ(log.Cell(1, 2).Text(), "Billing started");
  EXPECT_EQ(log.Cell(2, 4).Text(), "FILE");
  // The first item is an entry for all types, followed by one item for each distinct type in the
  // log: 1 + 2 = 3 here.
  EXPECT_EQ(w.Get("C_ActType", "ItemCount").Number(), Decimal(3));  // "All types" + 2
  EXPECT_EQ(w.Get("C_Calendar", "Value").DateValue(), Date::FromYMD(2026, 12, 14));

  // The task grid: the open to-do of the active view, in green; the note
  // is not an active task. "Complete" is offered to holders of "W".
  kit::Grid& tasks = w.GridOf("G_Task");
  // Of the two notes inserted, only the TASK row shows as an open to-do; the NOTE row is left out
  // of the active view.
  ASSERT_EQ(tasks.RowCount(), 1);
  EXPECT_EQ(tasks.Cell(1, 1).Text(), "TODO");
  EXPECT_EQ(tasks.Cell(1, 3).Text(), "M0000001");
  EXPECT_EQ(tasks.Cell(1, 4).Text(), "Call the merchant");
  EXPECT_TRUE(tasks.ContextMenuEnabled());

  // The required-files step made the work folders; the schema check ran
  // and remembered the build.
  for (const auto& folder : MAINWORKFOLDERS())
    EXPECT_TRUE(fs::is_directory(PROGRAMPATH(folder))) << folder;
  EXPECT_TRUE(fs::is_directory(PROGRAMPATH("Elavon/Core365/Done")));
  // The stored value wraps the build in tildes, so an empty result means the schema step did not
  // run.
  EXPECT_EQ(Stored("Db update Version"), "~3.2026+5~");
}

TEST_F(MainTest, WithoutLetterWTheTaskListOffersNoCompleteAndRemoteModeSkipsTheSchemaCheck) {
  // The letter "W" is removed directly in the table before start-up, so the login loads a user
  // holding "L" only.
  db->Exec("UPDATE `" + db->Company() + "`.webusers SET Permissions = 'L' WHERE UserID = 'admin'");
  Ini("Program", "RemoteMode", Value(true));
  kit::Window& w = Up();
  EXPECT_FALSE(w.GridOf("G_Task").ContextMenuEnabled());
  Steps expected = kFullStart;
  // Only the schema step is missing in remote mode; every other step keeps its place in the order.
  expected.erase(std::find(expected.begin(), expected.end(), "FIXDB"));
  EXPECT_EQ(MAININITSTEPS(), expected);
  // Remote mode ticks every ten minutes, fixed at the start.
  EXPECT_EQ(w.FindTimer("timer_2")->Interval(), 600000);
  // Nothing is stored because the schema check was skipped, which is how the skip shows in the
  // database.
  EXPECT_EQ(Stored("Db update Version"), "");
}

// The INI names a server alias that does not exist, so the first connection fails and the server
// picker is shown; each case answers it differently.
TEST_F(MainTest, FailedConnectionOffersTheServerSwitchAndTriesOnceMore) {
  struct Case {
    const char* answer;
    std::optional<int> exit;
    Steps steps;
  };
  // Choosing "TEST" reconnects and finishes the start, while cancelling leaves a second failed
  // connect and an exit code of 1.
  const Case cases[] = {
      {"TEST",
       std::nullopt,
       {"CHECKFORFILES", "CONNECTSQL", "SWITCHSERVER", "CONNECTSQL", "UPDATECHECK", "LOGIN",
        "TITLE", "LOGO", "FIXDB", "CACHEFLUSH", "MENUMARKS", "GRIDS", "READY"}},
      {"<cancel>", 1, {"CHECKFORFILES", "CONNECTSQL", "SWITCHSERVER", "CONNECTSQL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each pass starts from no window and cleared answers, so nothing from the previous case is
    // carried into the next.
    MAINDESTROY();
    op->answers.clear();
    op->shown.clear();
    logins->answers.clear();
    Ini("Login", "Server", Value("NOWHERE"));
    op->Answer(c.answer);  // "Select Data Server"
    AnswerLogin();
    EXPECT_EQ(Start(), c.exit);
    EXPECT_EQ(MAININITSTEPS(), c.steps);
    EXPECT_TRUE(std::any_of(op->shown.begin(), op->shown.end(),
                            [](const auto& s) { return s.title == "Select Data Server"; }));
    // After a cancel, the INI still names the failed server; after a successful switch, the chosen
    // alias replaces it for the next start.
    if (c.exit) {
      ExpectShutDown();
      EXPECT_FALSE(LLOGGEDIN);
      EXPECT_EQ(SETTLOADINI("Login", "Server", Value("")).Text(), "NOWHERE");
    } else {
      EXPECT_TRUE(LLOGGEDIN);
      EXPECT_EQ(SETTLOADINI("Login", "Server", Value("")).Text(), "TEST");
    }
  }
}

TEST_F(MainTest, QuitAtLoginEndsTheProgramCleanly) {
  // The login answer "<quit>" ends the start with code 0, not 1, which separates a user's quit
  // from a failure.
  logins->Queue("<quit>");
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(logins->shown.size(), 1u);
  EXPECT_EQ(MAININITSTEPS(), (Steps{"CHECKFORFILES", "CONNECTSQL", "UPDATECHECK", "LOGIN"}));
  EXPECT_FALSE(LLOGGEDIN);
  ExpectShutDown();
}

TEST_F(MainTest, FailedSchemaStepEndsTheProgramBeforeTheWindowIsReady) {
  // A view where the schema check must add a column: ALTER TABLE fails.
  db->Exec("DROP TABLE `" + db->Company() + "`.MerchAppInv");
  // A view that replaces the table cannot take a new column, so the schema step's ALTER TABLE
  // fails and the start ends during FIXDB.
  db->Exec("CREATE VIEW `" + db->Company() + "`.MerchAppInv AS SELECT 1 AS id, '' AS DTExpire");
  Activity("2026-12-14 09:00:00", "Billing started", "BILL");
  AnswerLogin();
  auto code = Start();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(MAININITSTEPS().back(), "FIXDB");
  // Either spelling of the table name is accepted, since the message may use the name in lower
  // case or as created.
  EXPECT_TRUE(op->Saw("Cannot update database\r\nAdd PlatID field to merchappinv table") ||
              op->Saw("Cannot update database\r\nAdd PlatID field to MerchAppInv table"))
      << ::testing::PrintToString(op->Texts());
  // The start ended before the grids were filled, so the activity row inserted above is not shown
  // and the window is still marked busy.
  EXPECT_EQ(MAINWINDOW()->GridOf("grid_1").RowCount(), 0);
  EXPECT_TRUE(MAINBUSY());
  ExpectShutDown();
}

TEST_F(MainTest, NewerBuildThatCannotBeFetchedEndsTheProgram) {
  // A stored version higher than the running build, with no update server configured, makes the
  // update check end the program before login.
  ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.9999")));
  AnswerLogin();
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(MAININITSTEPS(), (Steps{"CHECKFORFILES", "CONNECTSQL", "UPDATECHECK"}));
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().title, "CorvantaAdm Update");
  EXPECT_EQ(op->shown.back().text,
            "Update failed and this version is no longer supported\r\nContact technical support "
            "to force an upgrade");
  ExpectShutDown();
}

// ---------------------------------------------------------------------------
// Required files
// ---------------------------------------------------------------------------

TEST_F(MainTest, MissingRequiredFileIsFetchedOnlyWithAValidSignature) {
  // Both key pairs are made in the program folder; only the one named "provider" matches the
  // public key later written to the INI.
  const fs::path folder = CPROGRAMFOLDER;
  TestKeyPair key = TestKeyPair::Make(folder.string(), "provider");
  TestKeyPair other = TestKeyPair::Make(folder.string(), "other");
  const std::string content = "5411|Grocery Stores\n5812|Restaurants\n";
  std::string error;
  // The same content is signed twice: once with the trusted key and once with a key the program
  // does not know, so only the signature differs between cases.
  const std::string good = SIGSIGN(content, key.privateKeyFile, &error);
  const std::string forged = SIGSIGN(content, other.privateKeyFile, &error);
  ASSERT_FALSE(good.empty()) << error;

  struct Case {
    const char* name;
    bool server;
    std::string signature;
    bool starts;
  };
  const Case cases[] = {
      {"no update server", false, "", false},
      {"signed by the provider", true, good, true},
      {"signed by another key", true, forged, false},
  };
  // The cases cover no server, a valid signature and a forged one; only a valid signature lets the
  // missing file be written and the start go on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MAINDESTROY();
    op->answers.clear();
    op->shown.clear();
    logins->answers.clear();
    // Removing the file and the work folders makes each case start from a missing required file,
    // so the download step always runs.
    fs::remove(PROGRAMPATH("MCC.txt"));
    for (const auto& f : MAINWORKFOLDERS()) fs::remove_all(PROGRAMPATH(f));
    HttpsTestServer server;
    server.Serve("/KVAUpdate/MCC.txt", content);
    server.Serve("/KVAUpdate/MCC.txt.sig", c.signature);
    Ini("Program", "UpdateURL", Value(c.server ? server.Url("/") : std::string()));
    Ini("Program", "TLSCAFile", Value(server.CaFile()));
    Ini("Program", "UpdateKey", Value(key.publicKeyFile));
    AnswerLogin();
    auto code = Start();
    if (c.starts) {
      EXPECT_FALSE(code.has_value());
      EXPECT_EQ(ReadAll(PROGRAMPATH("MCC.txt")), content);
      EXPECT_TRUE(fs::is_directory(PROGRAMPATH("EFTFiles/CreditCard")));
      EXPECT_EQ(MAININITSTEPS().back(), "READY");
    } else {
      EXPECT_EQ(code, 1);
      // A rejected download writes nothing, so a forged file never reaches the program folder.
      EXPECT_FALSE(fs::exists(PROGRAMPATH("MCC.txt")));
      EXPECT_EQ(MAININITSTEPS(), (Steps{"CHECKFORFILES"}));
      ASSERT_FALSE(op->shown.empty());
      EXPECT_EQ(op->shown.back().title, "CorvantaAdm");
      EXPECT_EQ(op->shown.back().text,
                "An necessary file could not be downloaded from FTP\r\nMCC.txt\r\nis required to "
                "run this program.");
      // The folders come after the files, as the step always ran.
      EXPECT_FALSE(fs::exists(PROGRAMPATH("EFTFiles")));
      ExpectShutDown();
    }
  }
}

TEST_F(MainTest, TheLogoComesVerifiedFromTheUpdateServerAndIsSavedForReportsAndMails) {
  const fs::path folder = CPROGRAMFOLDER;
  TestKeyPair key = TestKeyPair::Make(folder.string(), "provider");
  // A small solid-colour picture is saved as PNG and served as the logo, so the test does not
  // depend on a stored image file.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(QColor(3, 64, 92));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "served.png").string()), "PNG"));
  const std::string logo = ReadAll(folder / "served.png");
  std::string error;
  HttpsTestServer server;
  server.Serve("/KVAUpdate/acme.png", logo);
  server.Serve("/KVAUpdate/acme.png.sig", SIGSIGN(logo, key.privateKeyFile, &error));
  Ini("Program", "UpdateURL", Value(server.Url("/")));
  Ini("Program", "TLSCAFile", Value(server.CaFile()));
  Ini("Program", "UpdateKey", Value(key.publicKeyFile));
  ASSERT_TRUE(SETTSAVE("Web Logo File", Value("acme.png")));
  ASSERT_TRUE(SETTSAVE("Region", Value("USA")));

  kit::Window& w = Up();
  EXPECT_EQ(w.Get("L_Region", "Caption").Text(), "USA");
  EXPECT_TRUE(w["I_logo"].Visible());
  // The fetched logo must match the served bytes, and the print and mail copies are checked only
  // by their leading format bytes, not by their pixels.
  EXPECT_EQ(ReadAll(PROGRAMPATH("acme.png")), logo);
  EXPECT_EQ(ReadAll(PROGRAMPATH("PrintLogo.bmp")).substr(0, 2), "BM");
  EXPECT_EQ(ReadAll(PROGRAMPATH("MailLogo.jpg")).substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(MainTest, ALogoNameWithAPathIsNotFetched) {
  HttpsTestServer server;
  Ini("Program", "UpdateURL", Value(server.Url("/")));
  Ini("Program", "TLSCAFile", Value(server.CaFile()));
  // A logo name that climbs out of the folder must not be requested; the loop checks every request
  // the server received for "..".
  ASSERT_TRUE(SETTSAVE("Web Logo File", Value("../../etc/passwd")));
  kit::Window& w = Up();
  EXPECT_FALSE(w["I_logo"].Visible());
  for (const auto& r : server.Requests()) EXPECT_EQ(r.target.find(".."), std::string::npos);
}

// ---------------------------------------------------------------------------
// Geometry and layout
// ---------------------------------------------------------------------------

TEST(MainGeometry, SavedPlaceIsMovedOntoTheScreenOrReplacedByTheDefault) {
  struct Case {
    Array saved;
    kit::Rect expected;
  };
  // The default place replaces any saved place that cannot be fitted onto the 1280 x 1024 screen
  // or that is not four numbers.
  const kit::Rect def{138, 90, 900, 600};
  // Row is the vertical edge and col the horizontal one: a row of 700 with a height of 500 ends at
  // 1200, past 1024, so it moves to 1024 - 500 = 524; col 1000 with width 800 ends at 1800, so it
  // moves to 1280 - 800 = 480.
  const Case cases[] = {
      {{50, 60, 800, 500}, {50, 60, 800, 500}},
      {{700, 60, 800, 500}, {524, 60, 800, 500}},   // below the bottom: moved up
      {{50, 1000, 800, 500}, {50, 480, 800, 500}},  // past the right edge: moved left
      {{50, 60, 800, 1100}, def},                   // taller than the screen
      {{-5, 60, 800, 500}, def},                    // negative row
      {{50, 60, 800}, def},                         // malformed
      {{Value("x"), 60, 800, 500}, def},
  };
  for (const auto& c : cases) {
    kit::Rect r = MAINFITGEOMETRY(c.saved, 1280, 1024);
    SCOPED_TRACE(::testing::PrintToString(c.expected.row) + "," +
                 ::testing::PrintToString(c.expected.col));
    EXPECT_EQ(r.row, c.expected.row);
    EXPECT_EQ(r.col, c.expected.col);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST_F(MainTest, ShutDownSavesThePlaceForTheNextStartAndRecordsTheGridWidths) {
  // The saved place is an array of row, col, width and height, and the window opens exactly there
  // when it fits the screen.
  Ini("Program", "Main Window", Value(Array{100, 120, 1000, 700}));
  kit::Window& w = Up();
  kit::Rect g = w.Geometry();
  EXPECT_EQ(g.row, 100);
  EXPECT_EQ(g.col, 120);
  EXPECT_EQ(g.width, 1000);
  EXPECT_EQ(g.height, 700);
  w.SetGeometry({150, 160, 1100, 720});
  // Column 3 is one-based here, while the saved widths are a zero-based array, so the changed
  // width is found at index 2.
  w.GridOf("grid_1").SetColumnWidth(3, 123);
  MAINEXIT();
  ExpectShutDown();
  EXPECT_EQ(SETTLOADINI("Program", "Main Window", Value(Array{})),
            Value(Array{150, 160, 1100, 720}));
  Value widths = SETTLOADINI("Program", "ActivityGrid", Value(Array{}));
  ASSERT_TRUE(widths.IsArray());
  ASSERT_EQ(widths.Arr().size(), 6u);
  EXPECT_EQ(widths.Arr()[2], Value(123));

  MAINDESTROY();
  kit::Window& again = Up();
  EXPECT_EQ(again.Geometry().col, 160);
  // The widths are only recorded: the grid opens with its own widths again.
  kit::Grid& log = again.GridOf("grid_1");
  // The widths saved above are not applied on the next start: the grid opens with its own widths
  // again.
  EXPECT_EQ(log.ColumnWidth(1), 80);
  // The message column takes what the others leave of the grid.
  EXPECT_GT(log.ColumnWidth(2), 1100 - 424 - 40);
  EXPECT_EQ(log.ColumnWidth(3), 90);
  EXPECT_EQ(log.ColumnWidth(4), 60);
}

TEST_F(MainTest, AWindowClosedMinimisedKeepsThePlaceSavedBefore) {
  Ini("Program", "Main Window", Value(Array{100, 120, 1000, 700}));
  kit::Window& w = Up();
  w.SetGeometry({150, 160, 1100, 720});
  // Minimising the window before the exit makes the shut-down keep the place saved at the start,
  // not the moved geometry.
  MAINTONOTIFY();
  ASSERT_TRUE(w.IsMinimized());
  MAINEXIT();
  EXPECT_EQ(SETTLOADINI("Program", "Main Window", Value(Array{})),
            Value(Array{100, 120, 1000, 700}));
}

TEST_F(MainTest, ResizingBelowTheUsableHeightSnapsTheWindowAndLaysTheGridsOut) {
  kit::Window& w = Up();
  // A height of 500 is below what the layout accepts, so MAINSIZE raises it to 604; the usable
  // height is 604 - 84 = 520.
  w.SetGeometry({100, 100, 1000, 500});
  MAINSIZE();
  EXPECT_EQ(w.Geometry().height, 604);
  // Usable height 520: the grids share it.
  kit::Rect tasks = w["G_Task"].Geometry();
  EXPECT_EQ(tasks.row, 0);
  EXPECT_EQ(tasks.col, 150);
  EXPECT_EQ(tasks.width, 830);
  // The task grid takes half of the usable height, 520 / 2 = 260, and the activity grid starts 8
  // below it, at 268, taking the remaining 252.
  EXPECT_EQ(tasks.height, 260);
  kit::Rect log = w["grid_1"].Geometry();
  EXPECT_EQ(log.row, 268);
  EXPECT_EQ(log.height, 252);
  EXPECT_EQ(w["C_Calendar"].Geometry().row, 370);
  EXPECT_EQ(w["B_reporting"].Geometry().row, 480);

  // At 884 the height is kept, and 884 - 84 = 800 splits as 400 for the tasks, with the log
  // starting at 408.
  w.SetGeometry({100, 100, 1000, 884});  // usable 800
  MAINSIZE();
  EXPECT_EQ(w.Geometry().height, 884);
  EXPECT_EQ(w["G_Task"].Geometry().height, 400);
  EXPECT_EQ(w["grid_1"].Geometry().row, 408);
}

// ---------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------

TEST_F(MainTest, StatusBarTitleAndAlertAsOtherModulesWriteThem) {
  kit::Window& w = Up();
  MAINSTATUSBAR("Loading merchants");
  EXPECT_EQ(w.Status(1), " Loading merchants");
  // The second argument picks the status field, and each written text is preceded by a space.
  MAINSTATUSBAR("second", 2);
  EXPECT_EQ(w.Status(2), " second");
  // With no argument the first field is cleared to a single space and the second field shows the
  // user again.
  MAINSTATUSBAR();
  EXPECT_EQ(w.Status(1), " ");
  EXPECT_EQ(w.Status(2), "admin");
  // The counter shows the decimal 5.00 as a whole number "5", followed by the total.
  MAINSTATUSBARCOUNTER("Posting", Value(Decimal::FromText("5.00")), Value(120));
  EXPECT_EQ(w.Status(1), " Posting 5 of 120");

  OPMODE = "DEBUG";
  MAINTITLEBAR("Billing");
  // The title joins the build, the operating mode and the given text; an empty text with the
  // normal mode leaves a trailing space and no mode word.
  EXPECT_EQ(MAINTITLEBAR(), "Corvanta Administration v3.2026+5 DEBUG Billing");
  OPMODE = "NORMAL";
  MAINTITLEBAR("");
  EXPECT_EQ(MAINTITLEBAR(), "Corvanta Administration v3.2026+5 ");

  MAINSYSTEMALERT("Funding not run today");
  EXPECT_TRUE(w["L_Alert"].Visible());
  EXPECT_EQ(w.Get("L_Alert", "Caption").Text(), "Funding not run today");
  MAINSYSTEMALERT("");
  EXPECT_FALSE(w["L_Alert"].Visible());

  // A run clears the status bar when it ends: the bar shows the connection
  // again, as after the login.
  const std::string connected = "Connected to - " + db->Info().host + "/" + db->Company();
  // The connection text must already have been written during login, so it can be restored when a
  // run clears the bar.
  ASSERT_NE(std::find(hop->status.begin(), hop->status.end(), connected), hop->status.end());
  OPERATOR().Status("Posting settlement for M0000001");
  OPERATOR().Status("");
  EXPECT_EQ(hop->status.back(), connected);

  // No tray on this desktop: shrink minimises, restore brings it back.
  MAINTONOTIFY();
  EXPECT_TRUE(w.IsMinimized());
  MAINRESTORE();
  EXPECT_FALSE(w.IsMinimized());
}

TEST_F(MainTest, ActivityFiltersRefillTheGrid) {
  Activity("2026-12-13 08:00:00", "Daily files loaded", "FILE");
  Activity("2026-12-14 09:00:00", "Billing started", "BILL");
  Activity("2026-12-14 09:10:00", "Billing ended", "BILL");
  kit::Window& w = Up();
  ASSERT_EQ(w.GridOf("grid_1").RowCount(), 3);
  Array types = w.Get("C_ActType", "Items").Arr();
  auto bill = std::find(types.begin(), types.end(), Value("BILL"));
  ASSERT_NE(bill, types.end());
  // Combo indexes are one-based here: the position of "BILL" in the items plus one selects it, and
  // index 1 selects all types again.
  KitFill("Main", "C_ActType", Value(static_cast<int>(bill - types.begin()) + 1));
  kit::Grid& g = w.GridOf("grid_1");
  ASSERT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Cell(1, 2).Text(), "Billing ended");
  KitFill("Main", "C_ActType", Value(1));
  // A date filter shows only that day's rows, so one row remains from the three inserted.
  KitFill("Main", "C_Calendar", Value(Date::FromYMD(2026, 12, 13)));
  ASSERT_EQ(g.RowCount(), 1);
  EXPECT_EQ(g.Cell(1, 2).Text(), "Daily files loaded");
}

TEST_F(MainTest, ChangeLogShowsOnceForABuildGreaterAsText) {
  struct Case {
    const char* build;
    const char* stored;
    bool shown;
  };
  // Builds are compared as text: "3.2026+10" sorts below "3.2026+9" because the character '1' is
  // below '9', so the change log is not shown and the stored value stays.
  const Case cases[] = {
      {"3.2026+5", "0", true},
      {"3.2026+10", "3.2026+9", false},  // compared as text, as it always was
      {"3.2026+5", "3.2026+5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.build) + " over " + c.stored);
    MAINDESTROY();
    CBUILD = c.build;
    Ini("Program", "LastUpdate", Value(c.stored));
    std::string modal;
    if (c.shown)
      KitWhenModal([&](QWidget* m) {
        modal = KitModalName(m);
        if (m) KitCloseBox(m);
      });
    Up();
    Steps steps = MAININITSTEPS();
    EXPECT_EQ(std::find(steps.begin(), steps.end(), "CHANGELOG") != steps.end(), c.shown);
    // Only a shown change log writes the running build as the last update; otherwise the earlier
    // value is left as it was.
    EXPECT_EQ(SETTLOADINI("Program", "LastUpdate", Value("")).Text(), c.shown ? c.build : c.stored);
    if (c.shown) {
      EXPECT_EQ(UpperAscii(modal), "HELP");
    }
  }
}

TEST_F(MainTest, LogoutRestartsTheProgramAfterAnOrderlyShutDown) {
  auto swap = std::make_shared<RecordingSwap>();
  SETPROGRAMSWAP(swap);
  Up();
  // A logout ends by throwing a program exit with code 0; returning normally would mean no
  // shut-down took place.
  try {
    MAINLOGOUT();
    ADD_FAILURE() << "logout returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  ASSERT_EQ(swap->restarts.size(), 1u);
  // The restart asks for the same program file and arguments, so the program comes back at its
  // login window.
  EXPECT_EQ(swap->restarts[0].first, PROGRAMFILE());
  EXPECT_EQ(swap->restarts[0].second, PROGRAMARGS());
  ExpectShutDown();
}

TEST_F(MainTest, CloseTheProgramFromTheMenuShutsDownInOrder) {
  kit::Window& w = Up();
  ASSERT_FALSE(w.MenuItemsByCaption("Close the Program").empty());
  // Firing the menu item runs the same ordered shut-down as an exit and also stops both timers.
  EXPECT_TRUE(w.FireMenu(w.MenuItemsByCaption("Close the Program").front()));
  ExpectShutDown();
  EXPECT_FALSE(w.FindTimer("timer_1")->IsEnabled());
  EXPECT_FALSE(w.FindTimer("timer_2")->IsEnabled());
}

}  // namespace

namespace {
// An operator with windows of its own, as the Qt one has.
class WindowsOperator : public HookOperator, public OperatorWindows {
 public:
  // The picker always answers the second item, so the test can tell that its own answer came back
  // through the wrapper.
  int PickList(const PickListRequest& r) override {
    seen.push_back(r.title);
    return 2;
  }
  // The date range is returned unchanged, which lets the caller check that the given end date
  // survives the wrapper.
  std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest& r) override {
    seen.push_back(r.caption);
    return std::pair<Date, Date>{r.from, r.to};
  }
  void ViewText(const std::string& caption, const std::string&, bool noSave) override {
    // Each window records its caption; ViewText adds a marker when saving is turned off, so the
    // flag is checked as well.
    seen.push_back(caption + (noSave ? " (no save)" : ""));
  }
  std::vector<std::string> seen;
};
}  // namespace

TEST_F(MainTest, TheMainWindowsOperatorPassesThePickerWindowsOnOnlyWhenItHasThem) {
  Up();
  // The scripted operator has no windows of its own, so the main window offers none either.
  EXPECT_EQ(OPERATORWINDOWS(), nullptr);  // the scripted operator has none
  MAINDESTROY();

  auto wop = std::make_shared<WindowsOperator>();
  hop = wop;
  op = wop;
  SETOPERATOR(op);
  Up();
  OperatorWindows* w = OPERATORWINDOWS();
  ASSERT_NE(w, nullptr);
  // A non-null result that differs from the operator itself shows that the main window passes the
  // calls on through a wrapper of its own.
  EXPECT_NE(w, static_cast<OperatorWindows*>(wop.get()));  // the main window's own wrapper
  EXPECT_EQ(w->PickList({"Pick", "", {"a", "b"}, nullptr, ""}), 2);
  auto range = w->DateRange({"Period", Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 11, 30)});
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->second, Date::FromYMD(2026, 11, 30));
  w->ViewText("Log", "text", true);
  EXPECT_EQ(wop->seen, (std::vector<std::string>{"Pick", "Period", "Log (no save)"}));
}

namespace {

// Work files a killed program or an older version left behind go at the
// next start: request files of web-service calls (they held the body,
// passwords included), the work file of a card payment file (sealed card
// data) and the hidden work file of a bank file (account numbers).
// Everything else stays.
TEST(MainLeftovers, WorkFilesOfAKilledProgramAreRemovedAtStartUp) {
  // The scope sets a program folder of its own for the test, so no fixture or database is needed.
  ProgramFolderScope folder;
  ASSERT_FALSE(CPROGRAMFOLDER.empty());
  for (const char* dir : {"HttpDebug", "EFTFiles/CreditCard", "EFTFiles/DJD"})
    fs::create_directories(PROGRAMPATH(dir));
  // Only HttpGet request files, hidden card work files and hidden bank work files are removed;
  // "Notes.send", visible .tmp files and the finished payment and bank files are kept.
  const std::vector<std::string> gone = {"HttpGet_04500.send", "HttpDebug/HttpGet_36000.send",
                                         "EFTFiles/CreditCard/.CC_0042.pmt.ab12CD34",
                                         "EFTFiles/DJD/.DJD_0001_CR.dat.aB3dE5gH7j.tmp",
                                         "EFTFiles/.BMO_0001.txt.k2L4m6N8p0.tmp"};
  const std::vector<std::string> kept = {
      "HttpDebug/HttpGet_36000.recv", "HttpDebug/HttpGet_36000.cmd", "EFTFiles/CreditCard/CC_0042.pmt",
      "EFTFiles/CreditCard/CC_0042.pmt.log", "EFTFiles/DJD/DJD_0001_CR.dat", "EFTFiles/DJD/Notes.tmp",
      "CorvantaAdm.ini", "Notes.send",
      // A bank file's work file of the last hour: another copy may be writing it.
      "EFTFiles/DJD/.DJD_0002_CR.dat.Zy9Xw8Vu7T.tmp"};
  for (const auto& f : gone) ASSERT_TRUE(WriteFile(PROGRAMPATH(f), "x")) << f;
  for (const auto& f : kept) ASSERT_TRUE(WriteFile(PROGRAMPATH(f), "x")) << f;
  // The leftovers of a killed run are older than the hour.
  for (const auto& f : gone)
    fs::last_write_time(PROGRAMPATH(f), fs::file_time_type::clock::now() - std::chrono::hours(2));
  MAINREMOVELEFTOVERS();
  for (const auto& f : gone) EXPECT_FALSE(fs::exists(PROGRAMPATH(f))) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(PROGRAMPATH(f))) << f;
}

}  // namespace
