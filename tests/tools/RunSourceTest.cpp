// Execute Source File: the script's entry check and compiler, its read-only
// database reads, and the window "RunSource" as a developer uses it.
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ToolsFixture.h"
#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "support/QtApp.h"
#include "support/TestFiles.h"
#include "tools/RunSource.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;

namespace {

// Erases the '\r' of each "\r\n" in place, so "a\r\nb" becomes "a\nb". A lone '\r' stays.
std::string CrLfToLfForTest(std::string s) {
  for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

// The name is returned as spelled in the text and must be whole. "MyEntryPoint" and "EntryPointer"
// are rejected, and so is a call without "function". Empty text gives "".
TEST(RunSourceText, EntryFunctionIsFoundWithoutCase) {
  struct Case {
    const char* text;
    const char* entry;
  };
  const Case cases[] = {
      {"function EntryPoint() {}", "EntryPoint"},
      {"var a = 1;\nfunction   entrypoint (x) {\n}", "entrypoint"},
      {"FUNCTION EntryPoint()", "EntryPoint"},
      {"function MyEntryPoint() {}", ""},
      {"function EntryPointer() {}", ""},
      {"EntryPoint();", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RUNSOURCEENTRYNAME(c.text), c.entry) << c.text;
}

TEST(RunSourceText, CompilingRunsNothingAndNamesTheLine) {
  ScriptCompiled good = RUNSOURCECOMPILE("function EntryPoint() {\n  return 1; // done\n}", "a.js");
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.log, "");

  ScriptCompiled bad = RUNSOURCECOMPILE("function EntryPoint() {\n  var x = ;\n}\n", "bad.js");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.log.rfind("bad.js(2) SyntaxError: ", 0), 0u) << bad.log;

  // A text that would close the compiler's own wrapping and run code there
  // is no function body: it does not compile, and nothing of it ran.
  ScriptCompiled escape =
      RUNSOURCECOMPILE("}); throw new Error('ran while compiling'); (function(){", "x.js");
  EXPECT_FALSE(escape.ok);
  EXPECT_NE(escape.log.find("SyntaxError"), std::string::npos) << escape.log;
  EXPECT_EQ(escape.log.find("ran while compiling"), std::string::npos) << escape.log;
}

// The fixture runs in developer mode with "bob, Admin" as developers, one dealer 7, and two
// merchants, one whose name holds double quotes.
class RunSource : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    // A skipped or broken base fixture leaves nothing here to set up.
    if (IsSkipped() || HasFatalFailure()) return;
    OPMODE = "DEBUG";
    DEBUGMODE = true;
    ASSERT_TRUE(SETTSAVEINI("Program", "DeveloperUsers", Value("bob, Admin")));
    Exec("INSERT INTO dealer (id, Name) VALUES (7, 'North Dealer')");
    Exec(
        "INSERT INTO merchant (MerchID, Name, Dealer, Status) VALUES "
        "('M0000001', 'Corner Cafe', 7, 'A'), ('M0000002', 'Book \"Nook\"', 7, 'S')");
  }
  void TearDown() override {
    // OPMODE and DEBUGMODE are globals, so they are put back for the tests that follow.
    OPMODE = "NORMAL";
    DEBUGMODE = false;
    ToolsFixture::TearDown();
  }
  void Exec(const std::string& sql) {
    // The company database is selected first on every call, because the shared connection may have
    // been left on another database, e.g. gateway.
    db->Exec("USE `" + db->Company() + "`");
    db->Exec(sql);
  }
  std::string Company(const std::string& sql) {
    db->Exec("USE `" + db->Company() + "`");
    return db->Scalar(sql);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = CPROGRAMFOLDER + name;
    // Written and read in binary, so "\r\n" reaches the file and comes back exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Picks the file and runs `steps` in the window; the window is closed
  // afterwards even when a check gave up half way.
  void InWindow(const std::string& file, const std::function<void(kit::Window&)>& steps) {
    // The file name is queued as the picker's answer before UTILRUNCODE shows the picker. The
    // callback runs once the modal window appears.
    op->Answer(file);
    bool opened = false;
    KitWhenModal([&](QWidget* m) {
      struct Closer {
        // Runs on every exit from the callback, including the early return of a failed ASSERT, and
        // releases the window if it is still active.
        ~Closer() {
          if (kit::Window* w = KitFindWindow(RUNSOURCEWINDOW); w && w->IsActive()) w->Release();
        }
      } closer;
      ASSERT_EQ(KitModalName(m), RUNSOURCEWINDOW);
      opened = true;
      steps(*KitFindWindow(RUNSOURCEWINDOW));
    });
    UTILRUNCODE();
    // False when no modal window appeared, e.g. when the run was refused before the window opened.
    EXPECT_TRUE(opened);
  }
  // Static and void so ASSERT_TRUE can return from it. A failed click ends only this helper, not
  // the calling test.
  static void Execute() { ASSERT_TRUE(KitClick(RUNSOURCEWINDOW, "b_Execute")); }
  // Boxes shown since `from`: "KIND title: text".
  std::vector<std::string> BoxesFrom(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < op->shown.size(); ++i) {
      const auto& s = op->shown[i];
      // Any kind other than Stop is written as "INFO".
      out.push_back(std::string(s.kind == MsgKind::Stop ? "STOP " : "INFO ") + s.title + ": " +
                    s.text);
    }
    return out;
  }
  // "message|user|type" of the activity rows, oldest first.
  std::vector<std::string> Activity() {
    std::vector<std::string> out;
    db->Exec("USE `" + db->Company() + "`");
    // Ordered by id, so the oldest run comes first.
    for (const auto& r : db->Rows("SELECT Message, UserName, Type FROM ActivityLog ORDER BY id"))
      out.push_back(*r[0] + "|" + *r[1] + "|" + *r[2]);
    return out;
  }
  std::string LastActivityData() {
    // Data of the newest activity row, which the tests compare to the script text that ran.
    return Company("SELECT Data FROM ActivityLog ORDER BY id DESC LIMIT 1");
  }
};

// ---- The script's reads -------------------------------------------------------------------

TEST_F(RunSource, QueryReadsRowsAndTheServerRefusesEveryWrite) {
  std::string why;
  auto conn = RUNSOURCECONNECT(why);
  ASSERT_TRUE(conn) << why;
  // The script's reads use a connection of their own, so its read-only setting does not touch the
  // program's connection.
  EXPECT_NE(conn->ThreadId(), OSERVER->ThreadId());  // a connection of its own

  ScriptRows rows;
  std::string error;
  ASSERT_TRUE(RUNSOURCEQUERY(*conn,
                             "SELECT MerchID, Dealer, NULL AS Nothing FROM merchant "
                             "ORDER BY MerchID",
                             rows, error))
      << error;
  ASSERT_EQ(rows.rows.size(), 2u);
  ASSERT_EQ(rows.columns.size(), 3u);
  EXPECT_EQ(rows.columns[1].name, "Dealer");
  EXPECT_EQ(*rows.rows[1][0], "M0000002");
  // A NULL column is an empty optional, not an empty string.
  EXPECT_FALSE(rows.rows[0][2].has_value());
  EXPECT_TRUE(RUNSOURCEQUERY(*conn, "SHOW TABLES", rows, error)) << error;

  // One string fingerprints row counts, the number of tables and a global setting. Any write,
  // table created or dropped, or setting changed by the cases below would alter it.
  const std::string before = Company(
      "SELECT CONCAT((SELECT COUNT(*) FROM merchant), '/', (SELECT COUNT(*) FROM dealer), '/', "
      "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE()), '/', "
      "@@GLOBAL.max_connections)");
  const std::string outfile = (fs::path(CPROGRAMFOLDER) / "out.txt").string();
  struct Case {
    std::string sql;
    std::string error;  // the start of the refusal
  };
  // The read-only session refuses writes as the server prepares them; what
  // it would let through (a statement that commits the transaction first,
  // a setting, a file) returns no rows and is refused before it runs.
  const std::string readOnly = "Cannot execute statement in a READ ONLY transaction";
  const std::string noRows = "Program.query runs only a statement that returns rows";
  const Case cases[] = {
      {"INSERT INTO dealer (id, Name) VALUES (8, 'X')", readOnly},
      {"UPDATE merchant SET Name='X'", readOnly},
      {"DELETE FROM merchant", readOnly},
      {"CREATE TABLE scratch (x INT)", readOnly},
      {"SELECT * FROM merchant FOR UPDATE", readOnly},
      {"OPTIMIZE TABLE dealer", readOnly},
      {"DROP TABLE dealer", noRows},
      {"SET GLOBAL max_connections=20", noRows},
      {"SELECT * FROM merchant INTO OUTFILE '" + outfile + "'", noRows},
      {"START TRANSACTION READ WRITE", noRows},
      {"SET SESSION TRANSACTION READ WRITE", noRows},
      {"/*! DROP TABLE dealer */", noRows},
      {"SELECT 1; DELETE FROM merchant", "You have an error in your SQL syntax"},
      {"SELECT * FROM merchant WHERE MerchID=?", "Program.query takes no ? values"},
      {"", "Query was empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    error.clear();
    EXPECT_FALSE(RUNSOURCEQUERY(*conn, c.sql, rows, error));
    // The error must begin with the case's text, not merely contain it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  EXPECT_EQ(Company("SELECT CONCAT((SELECT COUNT(*) FROM merchant), '/', (SELECT COUNT(*) FROM "
                    "dealer), '/', (SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                    "TABLE_SCHEMA=DATABASE()), '/', @@GLOBAL.max_connections)"),
            before);
  // The INTO OUTFILE case must not have written the file.
  EXPECT_FALSE(fs::exists(outfile));
  EXPECT_EQ(Company("SELECT Name FROM merchant WHERE MerchID='M0000001'"), "Corner Cafe");
  // The program's own connection writes as before.
  EXPECT_TRUE(
      OSERVER->Execute("UPDATE merchant SET Name='Corner Cafe 2' WHERE MerchID='M0000001'"));
}

TEST_F(RunSource, QueryRefusesAResultLargerThanItsLimit) {
  std::string why;
  auto conn = RUNSOURCECONNECT(why);
  ASSERT_TRUE(conn) << why;
  ScriptRows rows;
  std::string error;
  // seq_1_to_N is the MariaDB sequence table of N rows. With a limit of 1000, 1001 rows are
  // refused and 1000 are read.
  const std::string sql = "SELECT seq FROM seq_1_to_" + std::to_string(RUNSOURCEMAXROWS + 1);
  EXPECT_FALSE(RUNSOURCEQUERY(*conn, sql, rows, error));
  EXPECT_EQ(error.rfind("The statement returned more than", 0), 0u) << error;
  // A refused result leaves no partial rows behind.
  EXPECT_TRUE(rows.rows.empty());
  EXPECT_TRUE(RUNSOURCEQUERY(*conn, "SELECT seq FROM seq_1_to_" + std::to_string(RUNSOURCEMAXROWS),
                             rows, error))
      << error;
  EXPECT_EQ(rows.rows.size(), RUNSOURCEMAXROWS);
}

// ---- The window ------------------------------------------------------------------------

TEST_F(RunSource, ExecuteRunsTheScriptThroughProgramAndLogsTheRun) {
  // The script is stored with "\r\n" line ends, but the window shows "\n" ones. Dealer comes back
  // as a number: "number 8" is typeof 7 and 7 + 1. NULL joins as nothing, giving two spaces.
  // DECIMAL(10,2) prints as "12.50".
  const std::string script =
      "// lists the merchants\r\n"
      "function EntryPoint() {\r\n"
      "  var rows = Program.query(\"SELECT MerchID, Name, Dealer, NULL AS Nothing, \" +\r\n"
      "    \"CAST(12.5 AS DECIMAL(10,2)) AS Amount FROM merchant ORDER BY MerchID\");\r\n"
      "  Program.status('read ' + rows.length);\r\n"
      "  Program.message(rows.map(function (r) {\r\n"
      "    return [r.MerchID, r.Name, typeof r.Dealer, r.Dealer + 1, r.Nothing, r.Amount].join(' "
      "');\r\n"
      "  }).join('\\n'));\r\n"
      "}\r\n";
  const std::string file = File("list.js", script);
  InWindow("list.js", [&](kit::Window& w) {
    EXPECT_EQ(w.Title(), "Source Code File");
    EXPECT_EQ(w.Get("b_Execute", "Caption").Text(), "Execute");
    EXPECT_EQ(w.Get("b_Reload", "Caption").Text(), "Reload");
    EXPECT_EQ(w.Get("b_Cancel", "Caption").Text(), "Cancel");
    EXPECT_EQ(w.Get("e_Source", "MaxLength").Number(), Decimal(3000));
    EXPECT_EQ(w.Get("e_Source", "Value").Text(), CrLfToLfForTest(script));
    // A screenshot is taken only when the variable is set and not empty.
    if (const char* out = std::getenv("CORVANTA_TEST_OUTPUT"); out && *out)
      KitScreenshot(w.Widget(), (TESTOUTPUTDIR() / "RunSource.png").string());
    // Boxes are counted from here, so boxes shown while opening the window are ignored.
    const size_t from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from), std::vector<std::string>{
                                   "INFO Run Source Code: M0000001 Corner Cafe number 8  12.50\n"
                                   "M0000002 Book \"Nook\" number 8  12.50"});
    ASSERT_FALSE(op->status.empty());
    EXPECT_NE(std::find(op->status.begin(), op->status.end(), "read 2"), op->status.end());
    // Nothing changed, so nothing asked; the controls are back.
    EXPECT_TRUE(w["b_Execute"].Enabled());
    EXPECT_TRUE(w["e_Source"].Enabled());
    ASSERT_TRUE(KitClick(RUNSOURCEWINDOW, "b_Cancel"));
    EXPECT_FALSE(w.IsActive());
  });
  // Nothing was edited or saved, so the file keeps its "\r\n" ends.
  EXPECT_EQ(Read(file), script);
  EXPECT_EQ(Read(CPROGRAMFOLDER + "compile.log"), "");
  EXPECT_EQ(Activity(),
            std::vector<std::string>{"Executed source file list.js: completed|admin|DEVE"});
  // The logged text has "\n" line ends, the form shown in the window.
  EXPECT_EQ(LastActivityData(), CrLfToLfForTest(script));  // the text that ran
}

TEST_F(RunSource, EntryCompileAndRunTimeFaultsAreStopBoxes) {
  File("noentry.js", "function Main() {\n  Program.message('ran');\n}\n");
  InWindow("noentry.js", [&](kit::Window&) {
    const size_t from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from),
              std::vector<std::string>{"STOP Run Source Code: The source code does not contain the "
                                       "required entry function\r\nFUNCTION EntryPoint()"});
  });
  // A missing entry function stops the run before compiling, so no compile log is written.
  EXPECT_FALSE(fs::exists(CPROGRAMFOLDER + "compile.log"));

  File("bad.js", "function EntryPoint() {\n  Program.message('ran');\n  var = 3;\n}\n");
  InWindow("bad.js", [&](kit::Window&) {
    const size_t from = op->shown.size();
    Execute();
    const std::string log = Read(CPROGRAMFOLDER + "compile.log");
    EXPECT_EQ(log.rfind("bad.js(3) SyntaxError: ", 0), 0u) << log;
    EXPECT_EQ(BoxesFrom(from), std::vector<std::string>{
                                   "STOP Run Source Code: Cannot compile source\r\n\r\n" + log});
  });

  // A run-time error ends the script; so does a write the server refuses,
  // which a script may also catch.
  File("fails.js",
       "function EntryPoint() {\n"
       "  try { Program.query('DELETE FROM merchant'); }\n"
       "  catch (e) { Program.message('caught: ' + e.message); }\n"
       "  Program.query(\"UPDATE merchant SET Name = 'Gone'\");\n"
       "  Program.message('not reached');\n"
       "}\n");
  File("throws.js", "function EntryPoint() {\n  return nothing + 1;\n}\n");
  // The query at the top level runs while the compiled source loads, before EntryPoint. Its
  // refusal is reported as "not loaded".
  File("loadfails.js", "Program.query('DROP TABLE merchant');\nfunction EntryPoint() {}\n");
  InWindow("fails.js", [&](kit::Window& w) {
    size_t from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from),
              (std::vector<std::string>{
                  "INFO Run Source Code: caught: Cannot execute statement in a READ ONLY "
                  "transaction",
                  "STOP Run Source Code: Error: Cannot execute statement in a READ ONLY "
                  "transaction (line 4)"}));
    EXPECT_TRUE(w["b_Execute"].Enabled());
  });
  InWindow("throws.js", [&](kit::Window&) {
    const size_t from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from), std::vector<std::string>{"STOP Run Source Code: ReferenceError: "
                                                        "nothing is not defined (line 2)"});
  });
  InWindow("loadfails.js", [&](kit::Window&) {
    const size_t from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from),
              std::vector<std::string>{"STOP Run Source Code: Cannot load the compiled source\r\n"
                                       "Error: Program.query runs only a statement that returns "
                                       "rows (line 1)"});
  });
  // Both merchants kept their names, so neither update reached the table.
  EXPECT_EQ(Company("SELECT COUNT(*) FROM merchant WHERE Name <> 'Gone'"), "2");
  EXPECT_EQ(Activity(),
            (std::vector<std::string>{
                "Executed source file fails.js: error: Error: Cannot execute statement in a READ "
                "ONLY transaction (line 4)|admin|DEVE",
                "Executed source file throws.js: error: ReferenceError: nothing is not defined "
                "(line 2)|admin|DEVE",
                "Executed source file loadfails.js: not loaded: Error: Program.query runs only a "
                "statement that returns rows (line 1)|admin|DEVE"}));
}

TEST_F(RunSource, ChangedTextAsksToSaveKeepingTheFilesLineEnds) {
  const std::string file =
      File("edit.js", "function EntryPoint() {\r\n  Program.message('one');\r\n}\r\n");
  const std::string two = "function EntryPoint() {\n  Program.message('two');\n}\n";
  InWindow("edit.js", [&](kit::Window&) {
    // The window now holds "\n" text while the file has "\r\n" ends.
    KitFill(RUNSOURCEWINDOW, "e_Source", Value(two));
    op->Answer("no");
    size_t from = op->shown.size();
    Execute();
    // Two boxes: the save question answered "no", then the script's own message.
    ASSERT_EQ(op->shown.size(), from + 2);
    EXPECT_EQ(op->shown[from].title, "Run Source Code");
    EXPECT_EQ(op->shown[from].text, "Source code has changed.\r\nSave changes to " + file + "?");
    EXPECT_EQ(op->shown[from + 1].text, "two");  // the text in the window runs
    // Refusing to save runs the edited text but leaves the file as it was.
    EXPECT_EQ(Read(file), "function EntryPoint() {\r\n  Program.message('one');\r\n}\r\n");

    op->Answer("yes");
    from = op->shown.size();
    Execute();
    ASSERT_EQ(op->shown.size(), from + 2);
    EXPECT_EQ(op->shown[from + 1].text, "two");
    // Saving writes the file back with "\r\n" ends, the ends it had, although the window text used
    // "\n".
    EXPECT_EQ(Read(file), "function EntryPoint() {\r\n  Program.message('two');\r\n}\r\n");

    // Saved: the next run asks nothing.
    from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from), std::vector<std::string>{"INFO Run Source Code: two"});

    // Reload reads the file again.
    File("edit.js", "function EntryPoint() {\n  Program.message('three');\n}\n");
    ASSERT_TRUE(KitClick(RUNSOURCEWINDOW, "b_Reload"));
    from = op->shown.size();
    Execute();
    EXPECT_EQ(BoxesFrom(from), std::vector<std::string>{"INFO Run Source Code: three"});
  });
}

TEST_F(RunSource, AFileLongerThanTheWindowHoldsIsNotOpened) {
  // Cut to fit, a save would lose the rest of the file.
  const std::string text = "function EntryPoint() {}\n//" + std::string(3000, 'x');
  const std::string file = File("long.js", text);
  op->Answer("long.js");
  UTILRUNCODE();
  EXPECT_EQ(LASTSTOPBOX(*op),
            "Run Source Code: The file " + file + " is longer than 3000 characters");
  // The file is left untouched when it is refused.
  EXPECT_EQ(Read(file), text);
}

// The script runs on a thread of its own: the window stays live, its edit
// box, Execute and Reload are off, and Cancel stops the script, whether it
// computes or waits for the server.
TEST_F(RunSource, CancelStopsARunningScriptAndTheControlsComeBack) {
  File("loop.js", "function EntryPoint() {\n  Program.status('looping');\n  for (;;) {}\n}\n");
  File("sleep.js",
       "function EntryPoint() {\n  Program.query('SELECT SLEEP(120) AS s');\n"
       "  Program.message('not reached');\n}\n");
  for (const char* name : {"loop.js", "sleep.js"}) {
    SCOPED_TRACE(name);
    const auto started = std::chrono::steady_clock::now();
    InWindow(name, [&](kit::Window& w) {
      bool seen = false;
      // The timer fires after 300 ms while Execute waits for the script, so the controls can be
      // checked and Cancel clicked mid-run.
      QTimer::singleShot(300, [&] {
        seen = true;
        EXPECT_FALSE(w["b_Execute"].Enabled());
        EXPECT_FALSE(w["b_Reload"].Enabled());
        EXPECT_FALSE(w["e_Source"].Enabled());
        EXPECT_TRUE(w["b_Cancel"].Enabled());
        EXPECT_TRUE(KitClick(RUNSOURCEWINDOW, "b_Cancel"));
        EXPECT_TRUE(w.IsActive());  // stops the script, keeps the window
      });
      const size_t from = op->shown.size();
      Execute();
      // False if the timer never fired, e.g. if Execute returned before 300 ms.
      EXPECT_TRUE(seen);
      // gtest streams the message only on failure, when the list is not empty, so indexing [0]
      // there is reached only with a box present.
      EXPECT_TRUE(BoxesFrom(from).empty()) << BoxesFrom(from)[0];
      EXPECT_EQ(op->status.back(), std::string("The script ") + name + " was stopped");
      EXPECT_TRUE(w["b_Execute"].Enabled());
      EXPECT_TRUE(w["e_Source"].Enabled());
    });
    // Far below the two minutes the statement would have slept.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  }
  EXPECT_EQ(Activity(),
            (std::vector<std::string>{"Executed source file loop.js: stopped|admin|DEVE",
                                      "Executed source file sleep.js: stopped|admin|DEVE"}));
}

TEST_F(RunSource, RefusedToAnyoneButADeveloperInDeveloperMode) {
  File("hello.js", "function EntryPoint() { Program.message('hello'); }\n");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* box;
  };
  const Case cases[] = {
      {"outside developer mode", [] { DEBUGMODE = false; },
       "Run Source Code: The developer tools run only in developer mode."},
      {"without letter X", [] { SIGNINTESTUSER("admin", "V"); }, ""},
      {"not named in DeveloperUsers",
       [] { SETTSAVEINI("Program", "DeveloperUsers", Value("bob, administrator")); },
       "Run Source Code: Only the developers named in this computer's settings may use the "
       "developer tools."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown and SetUp restore developer mode, the developer list and the signed-in user before
    // each case changes one of them.
    TearDown();
    SetUp();
    c.arrange();
    op->Answer("hello.js");
    UTILRUNCODE();
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown.back().kind, MsgKind::Stop);
    // An empty expected box skips the text check; the "without letter X" case checks only that a
    // Stop box was shown.
    if (*c.box) {
      EXPECT_EQ(LASTSTOPBOX(*op), c.box);
    }
    for (const auto& s : op->shown) EXPECT_NE(s.title, "Select a Source Code File to Execute");
    // The queued file name is still unused, since the refusal came before any file was picked.
    EXPECT_EQ(op->answers.size(), 1u);  // the picker never asked
    EXPECT_TRUE(Activity().empty());
  }
}

}  // namespace
