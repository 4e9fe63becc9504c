/*
 * Tests the program's handling of fatal errors. A guarded handler that throws gets an HTML error
 * log entry, one "Program Error" box and a ProgramExit carrying ERROREXITCODE. Harmless fault
 * kinds become ordinary return values instead. ERRORFRAME marks the calling routine's line and,
 * optionally, its arguments, so traces list frames from the fault outwards, and secrets are masked
 * in frames, messages, boxes and mails. Signals and exceptions that escape every guard are tested
 * in forked death-test children that write the same log. Error mails, task mails, the hourly
 * mailing of the log and financial overrides go through the MailOut and ActivityLog tables.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"

namespace fs = std::filesystem;

// Routines outside any namespace, so their names in traces are plain.
static int g_innerLine = 0;
// Set when the routines run, so the expected trace can be built from real line numbers instead of
// fixed ones.
static int g_outerLine = 0;

// The two frame arguments appear in the log as Arg[1:C] for the text and Arg[2:N] for the number.
static void FailingInner(const std::string& merchant, int amount) {
  ERRORFRAME(Array{Value(merchant), Value(amount)});
  // __LINE__ − 1 is the line of ERRORFRAME, and that is the line the trace reports for this
  // routine.
  g_innerLine = __LINE__ - 1;
  throw std::runtime_error("Funding total does not balance");
}

static void FailingHandler() {
  ERRORFRAME();
  g_outerLine = __LINE__ - 1;
  // Called from inside the handler's frame, so the log lists FailingInner first and then
  // FailingHandler.
  FailingInner("M1000042", 12);
}

static void LoginWithSecrets(const std::string& user, const std::string& password) {
  TagValue request;
  request.Set("MID", Value("123"));
  request.Set("PASSWORD", Value("tv-secret-99"));
  auto tv = std::make_shared<TagValue>(request);
  // One argument of each kind: a plain user, a password wrapped in ERRSECRET (logged as ***), a
  // TagValue whose PASSWORD key is masked, text holding a token pair, and a map, which is logged
  // as "Unknown type:H".
  ERRORFRAME(Array{Value(user), ERRSECRET(Value(password)), Value(ObjectRef(tv)),
                   Value("card 4111111111111111 token=abcd1234&user=bob"), Value(NewMap())});
  // The message carries the password twice, once alone and once as a Password= pair. Both forms
  // must be masked.
  throw std::runtime_error("login refused for " + password + " Password=" + password);
}

static std::string TraceHere(int& line) {
  // The line after this one is the ERRORTRACE call, and the trace reports that line for TraceHere.
  line = __LINE__ + 1;
  return ERRORTRACE();
}

namespace {

// The exact heading a new log starts with. Its H1 includes the kit version set by
// ERRORSETKITVERSION in SetUp.
const char* const kHeader =
    "<HTML><HEAD><TITLE>CorvantaAdmin Error Log</TITLE></HEAD><style> body{ font-family: "
    "sans-serif;background-color: #ffffff;font-size: 75%;color: #000000;}h1{font-family: "
    "sans-serif;font-size: 150%;color: #0000cc;font-weight: bold;background-color: "
    "#f0f0f0;}.updated{font-family: sans-serif;color: #cc0000;font-size: "
    "110%;}.normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: "
    "normal;text-transform: none;text-decoration: none;}</style><BODY>\r\n"
    "<H1 Align=Center>CorvantaAdmin Error Log<br>Qt test</H1><BR>\r\n"
    "<HR>\r\n";

std::string ReadFile(const fs::path& p) {
  // Reads in binary mode so the log's \r\n endings reach the comparisons unchanged.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // The next search starts one character on, so matches may overlap: "aaa" holds "aa" twice.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Runs the handler and returns the exit code the program would end with;
// -1 when it did not end.
int RunGuarded(const std::function<void()>& handler) {
  // ERRORGUARD ends the program by throwing ProgramExit, and its code is returned here. -1 means
  // the handler returned normally.
  try {
    ERRORGUARD(handler);
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return -1;
}

class ErrorSysTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Fixed build, user and kit version make the log's header line and the mail bodies
    // predictable. An empty CPASWD means no password is masked until a test sets one.
    CBUILD = "3.2020+2";
    CUSER = "jsmith";
    CPASWD = "";
    ERRORSETKITVERSION("Qt test");
    // Clears the flag that harmless faults set, so each test starts with it false.
    NETERR(false);
    logPath = CPROGRAMFOLDER + "ErrorLog.htm";
  }
  void TearDown() override {
    // Removes any task-creator lambda so it cannot outlive the test locals it captures.
    ERRORSETTASKCREATOR(nullptr);
    CUSER.clear();
    CPASWD.clear();
    DbFixture::TearDown();
  }

  int MailCount() {
    return SQLGETVALUE("SELECT COUNT(*) FROM MailOut", Value(0)).Number().ToInt64();
  }
  MapRef LastMail() { return SQLGETHASH("SELECT * FROM MailOut ORDER BY id DESC LIMIT 1"); }

  std::string logPath;
};

// ===========================================================================
// Fatal faults and the error log
// ===========================================================================

TEST_F(ErrorSysTest, FaultEscapingAHandlerWritesTheLogShowsTheBoxAndEndsNonZero) {
  int code = RunGuarded(FailingHandler);

  EXPECT_EQ(code, ERROREXITCODE);
  EXPECT_NE(code, 0);
  const std::string expected =
      std::string(kHeader) +
      "<p class=\"updated\">CorvantaAdmin v3.2020+2<BR>\r\n"
      "2026-12-14 09:30:00  User:jsmith   Db:" +
      CDATABASE +
      "<BR><BR>\r\n"
      "Error std::runtime_error/???  Funding total does not balance</p><BR>\r\n"
      "Arg[1:C]M1000042<BR>\r\n"
      "Arg[2:N]12<BR>\r\n"
      "Called from FailingInner(" +
      std::to_string(g_innerLine) +
      ")<BR>\r\n"
      "Called from FailingHandler(" +
      std::to_string(g_outerLine) +
      ")<BR>\r\n"
      "<HR>\r\n</BODY></HTML>";
  EXPECT_EQ(ReadFile(logPath), expected);
  // Exactly one box: a Stop box titled "Program Error" whose text is the log's error line.
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  EXPECT_EQ(op->shown[0].title, "Program Error");
  EXPECT_EQ(op->shown[0].text, "Error std::runtime_error/???  Funding total does not balance");
}

// Two faults on two days: one heading, two entries each with its closing
// tags; the operation mode shows after the build.
TEST_F(ErrorSysTest, ASecondFaultAppendsItsOwnEntry) {
  RunGuarded(FailingHandler);
  // A new clock time and OPMODE make the second entry distinguishable; OPMODE shows as " DEBUG"
  // after the build.
  clock->Set("20261215080000");
  OPMODE = "DEBUG";
  // These fields produce "Error DBCMD/1010  <description>: UPDATE (DOS Error 5)".
  ErrorInfo e;
  e.subSystem = "DBCMD";
  e.subCode = 1010;
  e.description = "Table <merchant> is locked";
  e.operation = "UPDATE";
  e.osCode = 5;
  EXPECT_EQ(RunGuarded([&] { throw ProgramError(e); }), ERROREXITCODE);

  std::string log = ReadFile(logPath);
  EXPECT_EQ(log.rfind(kHeader, 0), 0u);
  // One <HTML> means the heading is written once. Two closing tails mean every entry closes the
  // document, so the file stays complete after each write and the next entry follows the previous
  // tail.
  EXPECT_EQ(Count(log, "<HTML>"), 1u);
  EXPECT_EQ(Count(log, "<HR>\r\n</BODY></HTML>"), 2u);
  EXPECT_NE(log.find("</BODY></HTML><p class=\"updated\">CorvantaAdmin v3.2020+2 DEBUG<BR>\r\n"
                     "2026-12-15 08:00:00  User:jsmith"),
            std::string::npos);
  // Text from data is escaped so the log stays readable HTML.
  EXPECT_NE(
      log.find("Error DBCMD/1010  Table &lt;merchant&gt; is locked: UPDATE (DOS Error 5)</p>"),
      std::string::npos)
      << log;
}

TEST_F(ErrorSysTest, SecretsOfTheFailingContextStayOutOfTheLogAndTheBox) {
  // Set to the same text the handler throws, so the current password is masked wherever it
  // appears.
  CPASWD = "Sup3rSecret!";
  EXPECT_EQ(RunGuarded([] { LoginWithSecrets("jsmith", "Sup3rSecret!"); }), ERROREXITCODE);

  std::string log = ReadFile(logPath);
  // Each secret must be missing from both the log and the first box.
  for (const char* secret : {"Sup3rSecret!", "tv-secret-99", "4111111111111111", "abcd1234"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(op->shown.at(0).text.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(log.find("Arg[1:C]jsmith<BR>"), std::string::npos);
  EXPECT_NE(log.find("Arg[2:C]***<BR>"), std::string::npos);
  EXPECT_NE(log.find("Arg[3:O]&lt;MID=&gt;123,PASSWORD=&gt;***&gt;<BR>"), std::string::npos) << log;
  // The token's value is masked, the following user pair stays, and & is escaped as &amp;.
  EXPECT_NE(log.find("1111 token=***&amp;user=bob"), std::string::npos) << log;
  EXPECT_NE(log.find("Arg[5:H]Unknown type:H<BR>"), std::string::npos);
}

TEST_F(ErrorSysTest, HarmlessFaultsBecomeOrdinaryResults) {
  struct Case {
    const char* name;
    ErrorInfo::Gen gen;
    int osCode;
    bool canDefault;
    // A case with a value expects ERRORRAISE to return that value and write no log. A case without
    // one expects a fatal ProgramExit and a log.
    std::optional<Value> result;  // nullopt: fatal
  } const cases[] = {
      {"division by zero", ErrorInfo::Gen::ZeroDiv, 0, false, Value(0)},
      {"file held by another process", ErrorInfo::Gen::Open, ERRORSHARINGCODE, true, Value(false)},
      {"record lock", ErrorInfo::Gen::Append, 0, true, Value(false)},
      {"held file, no default allowed", ErrorInfo::Gen::Open, ERRORSHARINGCODE, false, {}},
      {"other open failure", ErrorInfo::Gen::Open, ENOENT, true, {}},
      {"anything else", ErrorInfo::Gen::Other, 0, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the flag are reset for each case, so each case's checks see only its own
    // effects.
    fs::remove(logPath);
    NETERR(false);
    ErrorInfo e;
    e.genCode = c.gen;
    e.osCode = c.osCode;
    e.canDefault = c.canDefault;
    if (c.result) {
      EXPECT_EQ(ERRORRAISE(e), *c.result);
      // Every harmless result except division by zero sets NETERR.
      EXPECT_EQ(NETERR(), c.gen != ErrorInfo::Gen::ZeroDiv);
      EXPECT_FALSE(fs::exists(logPath));
    } else {
      EXPECT_THROW(ERRORRAISE(e), ProgramExit);
      EXPECT_TRUE(fs::exists(logPath));
    }
  }
  EXPECT_EQ(SAFEDIV(7, 0), 0);
  // Integer division truncates, so 7/2 is 3, and a zero divisor gives 0.
  EXPECT_EQ(SAFEDIV(7, 2), 3);
}

// A fault while the "Program Error" box is up ends the program at once.
TEST_F(ErrorSysTest, AFaultWhileTheBoxIsUpEndsWithoutASecondBox) {
  // Raises a second guarded fault from inside the "Program Error" box.
  class Reentrant : public ScriptedOperator {
   public:
    void Message(MsgKind kind, const std::string& title, const std::string& text) override {
      ScriptedOperator::Message(kind, title, text);
      if (title == "Program Error") ERRORGUARD([] { throw std::logic_error("second"); });
    }
  };
  auto reentrant = std::make_shared<Reentrant>();
  SETOPERATOR(reentrant);
  int quiesced = 0;
  // Counts calls to the quiesce hook, which must run once even though two faults happen.
  ERRORSETQUIESCE([&] { ++quiesced; });

  EXPECT_EQ(RunGuarded(FailingHandler), ERROREXITCODE);
  // The second fault ends the run at once, so only the first box was shown.
  EXPECT_EQ(reentrant->shown.size(), 1u);
  EXPECT_EQ(quiesced, 1);

  // The program's exit hook ends the run when one is installed.
  std::vector<int> exits;
  // The exit hook receives the code. It throws ProgramExit so RunGuarded still sees that code.
  ERRORSETEXIT([&](int c) {
    exits.push_back(c);
    throw ProgramExit("test", c);
  });
  SETOPERATOR(op);
  EXPECT_EQ(RunGuarded([] { throw 42; }), ERROREXITCODE);
  EXPECT_EQ(exits, std::vector<int>{ERROREXITCODE});
  // Both hooks are reset so later tests get the default behaviour.
  ERRORSETEXIT(nullptr);
  ERRORSETQUIESCE(nullptr);
  EXPECT_NE(ReadFile(logPath).find("Error C++/???  Unknown exception</p>"), std::string::npos);
}

TEST_F(ErrorSysTest, ProgramExitPassesThroughTheGuard) {
  try {
    // The guard must let ProgramExit through unchanged: same code, no log and no box.
    ERRORGUARD([] { throw ProgramExit("schema step failed", 3); });
    FAIL() << "ProgramExit was swallowed";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_FALSE(fs::exists(logPath));
  EXPECT_TRUE(op->shown.empty());
}

TEST_F(ErrorSysTest, ALogThatCannotBeCreatedIsReportedAndTheProgramStillEnds) {
  // A plain file stands where the program folder should be, so the log path under it cannot be
  // opened.
  std::string blocker = CPROGRAMFOLDER + "not-a-folder";
  ASSERT_TRUE(MEMOWRIT(blocker, "x"));
  CPROGRAMFOLDER = blocker + "/";
  EXPECT_EQ(RunGuarded(FailingHandler), ERROREXITCODE);
  // The log failure shows its own "Error" box first. The "Program Error" box still follows, and
  // the code is still returned.
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].title, "Error");
  EXPECT_EQ(op->shown[0].text, "Can`t open errorlog file " + blocker + "/ErrorLog.htm");
  EXPECT_EQ(op->shown[1].title, "Program Error");
}

// Timers and hot keys of every window stop before the first box, the
// log's own failure box included: a box pumps messages.
TEST_F(ErrorSysTest, EveryWindowsTimersAndHotKeysStopBeforeAnyBox) {
  kit::Window tasks("QuiesceTasks", "Tasks", 300, 200, kit::WindowType::Child);
  kit::Window other("QuiesceOther", "Other", 300, 200, kit::WindowType::Child);
  // Two windows, each with a timer, and a hot key on one of them. All of these must stop.
  kit::Timer& scan = tasks.AddTimer("tm_merch", 1000, [] {});
  kit::Timer& tick = other.AddTimer("tm_tick", 60000, [] {});
  int pressed = 0;
  other.HotKey("F5", [&] { ++pressed; });
  class Watch : public ScriptedOperator {
   public:
    std::function<bool()> running;
    std::vector<bool> runningAtBox;
    void Message(MsgKind kind, const std::string& title, const std::string& text) override {
      // Records whether any timer was running at the moment each box appeared.
      runningAtBox.push_back(running());
      ScriptedOperator::Message(kind, title, text);
    }
  };
  auto watch = std::make_shared<Watch>();
  watch->running = [&] { return scan.IsEnabled() || tick.IsEnabled(); };
  SETOPERATOR(watch);
  ASSERT_TRUE(watch->running());

  std::string blocker = CPROGRAMFOLDER + "not-a-folder";
  ASSERT_TRUE(MEMOWRIT(blocker, "x"));
  CPROGRAMFOLDER = blocker + "/";  // the log cannot be made: two boxes
  EXPECT_EQ(RunGuarded(FailingHandler), ERROREXITCODE);
  ASSERT_EQ(watch->shown.size(), 2u);
  EXPECT_EQ(watch->shown[0].title, "Error");
  // Both values are false: the timers were already stopped at the first box, which was the
  // log-failure box.
  EXPECT_EQ(watch->runningAtBox, (std::vector<bool>{false, false}));
  // The hot key no longer fires once the fault has begun.
  EXPECT_FALSE(other.PressHotKey("F5"));
  EXPECT_EQ(pressed, 0);
  SETOPERATOR(op);
}

// A fatal signal: the entry is written with async-signal-safe calls only
// and the program ends with the signal.
TEST_F(ErrorSysTest, AFatalSignalLeavesAnEntryAndEndsWithTheSignal) {
  // Forked without a new exec, so the child writes into this test's folder.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  // The child installs the handlers, opens a frame and raises SIGSEGV. It must die by that same
  // signal.
  EXPECT_EXIT(
      {
        ERRORINSTALL();
        ERRORFRAME();
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // Restores the previous style so later death tests keep theirs.
  GTEST_FLAG_SET(death_test_style, style);
  std::string log = ReadFile(logPath);
  EXPECT_EQ(log.rfind(kHeader, 0), 0u) << log;
  EXPECT_NE(log.find("<p class=\"updated\">CorvantaAdmin v3.2020+2<BR>\r\n"), std::string::npos);
  // The time is checked by its pattern only, not by any particular value.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  User:jsmith   Db:)")));
  EXPECT_NE(log.find("Error SIGNAL/11  Segmentation fault</p><BR>\r\n"), std::string::npos);
  EXPECT_NE(log.find("Called from ErrorSysTest_AFatalSignalLeavesAnEntryAndEndsWithTheSignal_Test"
                     "::TestBody("),
            std::string::npos)
      << log;
  // The last 20 characters are "<HR>" (4) + "\r\n" (2) + "</BODY>" (7) + "</HTML>" (7), so the
  // entry is complete.
  EXPECT_EQ(log.substr(log.size() - 20), "<HR>\r\n</BODY></HTML>");
}

[[noreturn]] static void ThrowsOutOfRange() {
  throw std::out_of_range("row 7 of 6");
}

// The exception reaches the noexcept boundary, as one from a library would.
static void ThrowsThroughNoexcept() noexcept {
  // An exception leaving a noexcept function calls std::terminate. The installed handling must
  // still write the entry and exit with ERROREXITCODE.
  ThrowsOutOfRange();
}

// An exception that no guard catches still leaves its entry and a non-zero code.
TEST_F(ErrorSysTest, AnUncaughtExceptionEndsWithTheErrorCode) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        ERRORINSTALL();
        ThrowsThroughNoexcept();
      },
      ::testing::ExitedWithCode(ERROREXITCODE), "");
  GTEST_FLAG_SET(death_test_style, style);
  EXPECT_NE(ReadFile(logPath).find("Error std::out_of_range/???  row 7 of 6</p>"),
            std::string::npos);
}

[[noreturn]] static void ThrowsPassword() {
  throw std::runtime_error("login refused: password=Sup3rSecret!");
}

static void ThrowsPasswordThroughNoexcept() noexcept {
  ThrowsPassword();
}

// The box of an exception that no guard catches masks secrets as the log does.
TEST_F(ErrorSysTest, AnUncaughtExceptionShowsNoSecretInItsBox) {
  // The child's boxes cannot be seen from this process, so the child writes each one to this file
  // for the parent to read afterwards.
  const std::string boxes = CPROGRAMFOLDER + "boxes.txt";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        class ToFile : public ScriptedOperator {
         public:
          std::string file;
          void Message(MsgKind, const std::string& title, const std::string& text) override {
            // Appends one line, "title: text", for each box.
            ADDTOFILE(file, title + ": " + text + "\n");
          }
        };
        auto toFile = std::make_shared<ToFile>();
        toFile->file = boxes;
        SETOPERATOR(toFile);
        CPASWD = "Sup3rSecret!";
        ERRORINSTALL();
        ThrowsPasswordThroughNoexcept();
      },
      ::testing::ExitedWithCode(ERROREXITCODE), "");
  GTEST_FLAG_SET(death_test_style, style);
  const std::string shown = ReadFile(boxes);
  // The box shows the password pair with its value as ***.
  EXPECT_EQ(shown, "Program Error: Error std::runtime_error/???  login refused: password=***\n");
  EXPECT_EQ(ReadFile(logPath).find("Sup3rSecret!"), std::string::npos);
}

// ===========================================================================
// Texts
// ===========================================================================

TEST(ErrorTexts, ErrorMessageParts) {
  struct Case {
    ErrorInfo e;
    const char* text;
  };
  ErrorInfo warning;
  warning.severity = ES_WARNING;
  ErrorInfo full;
  full.subSystem = "BASE";
  full.subCode = 1081;
  full.description = "Argument error";
  full.fileName = "MCC.txt";
  full.operation = "+";
  full.osCode = 2;
  // With the file name, OS code and sub-code cleared, the sub-code prints as "/0" and the
  // operation follows the colon.
  ErrorInfo op = full;
  op.fileName.clear();
  op.osCode = 0;
  op.subCode = 0;
  const Case cases[] = {
      {warning,
       "Warning ???"
       "/???"},
      {full, "Error BASE/1081  Argument error: MCC.txt (DOS Error 2)"},
      {op, "Error BASE/0  Argument error: +"},
  };
  for (const Case& c : cases) EXPECT_EQ(ERRORMESSAGE(c.e), c.text);
  // Passing true appends each frame on its own CRLF line as "NAME() [line]".
  full.trace = {{"LOADFILE", 12}, {"MAIN", 3}};
  EXPECT_EQ(
      ERRORMESSAGE(full, true),
      "Error BASE/1081  Argument error: MCC.txt (DOS Error 2)\r\nLOADFILE() [12]\r\nMAIN() [3]");
}

// Decimals lose trailing zeros, logicals print as .T. and .F., nested arrays keep their braces,
// and the TagValue masks CVV2.
TEST(ErrorTexts, AnyToText) {
  TagValue tv;
  tv.Set("MID", Value("123"));
  tv.Set("CVV2", Value("999"));
  struct Case {
    Value v;
    const char* text;
  } const cases[] = {
      {Value("text as is "), "text as is "},
      {Value(*Decimal::Parse("12.50")), "12.5"},
      {Value(-3), "-3"},
      {Value(true), ".T."},
      {Value(false), ".F."},
      {Value(Date::FromYMD(2026, 12, 14)), "12/14/26"},
      {Value(), "NIL"},
      {Value(Array{Value(1), Value("a"), Value(Array{Value(true)})}), "{1,a,{.T.}}"},
      {Value(ObjectRef(std::make_shared<TagValue>(tv))), "<MID=>123,CVV2=>***>"},
      {Value(ObjectRef(std::make_shared<Object>())), "<>"},
      {ERRSECRET(Value("pw")), "***"},
      {Value(NewMap()), "Unknown type:H"},
  };
  for (const Case& c : cases) EXPECT_EQ(ANYTOTEXT(c.v), c.text);
}

// The rule the scrubber follows, written as the regular expression it was
// first built on: the hand-written scanner must give the same text.
std::string RegexScrub(const std::string& s) {
  // Captures a name, a separator (=>, = or :, with optional spaces around it) and a value. The
  // value is ***, a quoted string, or a run of characters up to whitespace, &, comma or semicolon.
  static const std::regex pair(
      R"(([A-Za-z_][A-Za-z0-9_]*)(\s*(?:=>|[=:])\s*)(\*\*\*|"[^"]*"|'[^']*'|[^\s&,;]+))");
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), pair); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // Only names that SQLISSENSITIVENAME accepts, plus EXP in any case, are masked. Other pairs
    // are copied unchanged.
    if (!SQLISSENSITIVENAME(m[1].str()) && UpperAscii(m[1].str()) != "EXP") continue;
    // Copies the unmatched text between pairs as it is.
    out.append(s, last, static_cast<size_t>(m.position(0)) - last);
    out += m[1].str() + m[2].str() + "***";
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  out.append(s, last, std::string::npos);
  // The result then passes through SCRUBSTRING, just as ERRORSCRUB's output is expected to.
  return SCRUBSTRING(out);
}

TEST(ErrorTexts, ScrubberMasksSecretPairsOfEveryShape) {
  const std::string saved = CPASWD;
  // Cleared so that only the pair rule acts; it is restored at the end of the test.
  CPASWD.clear();
  // The name needs no word break, so "9secret=1" matches from "secret". An unclosed quote falls
  // back to the unquoted form and masks only `"unclosed`. In "password=****abc", *** takes three
  // stars and leaves "*abc", so the text is unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"password=abc def", "password=*** def"},
      {"Password : 'a b c', x=1", "Password : ***, x=1"},
      {"token=\"a;b c\"&user=bob", "token=***&user=bob"},
      {"<MID=>123,PIN=>4321,Name=>Bob>", "<MID=>123,PIN=>***,Name=>Bob>"},
      {"x=password=1", "x=password=1"},  // the value of a harmless name is not looked into
      {"9secret=1;ApiKey =  k1", "9secret=***;ApiKey =  ***"},
      {"password=****abc", "password=****abc"},  // already masked
      {"token=>", "token=***"},
      {"secret=  ", "secret=  "},
      {"secret=\"unclosed value", "secret=*** value"},
      {"Key:\r\n  v1\nEXP=1226", "Key:\r\n  ***\nEXP=***"},
      {"BankAcct=12345&BankTransit=00011", "BankAcct=***&BankTransit=***"},
      {"no pairs at all", "no pairs at all"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(ERRORSCRUB(in), want) << in;
    EXPECT_EQ(RegexScrub(in), want) << in;
  }
  // Random texts made of the pieces that matter agree with the rule.
  const char* pieces[] = {"password", "Key", "pin", "x",  "_",  "9",  "=", "=>", ":",
                          " ",        "\n",  "\t",  "\r", "\"", "'",  "*", "***", "&",
                          ",",        ";",   ">",   "ab", "\xC3\xA9"};
  // The fixed seed keeps the 20000 texts the same on every run. Each text has 0 to 13 pieces, and
  // the ASSERT stops at the first disagreement, printing the text in brackets.
  std::mt19937 rng(20261214);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int len = static_cast<int>(rng() % 14);
    for (int k = 0; k < len; ++k) text += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(ERRORSCRUB(text), RegexScrub(text)) << "[" << text << "]";
  }
  CPASWD = saved;
}

TEST(ErrorTexts, TraceStartsAtTheCallerAndListsTheFramesOutwards) {
  // TraceHere opens no frame of its own, but the trace still starts with its call line, followed
  // by this frame. The whole trace begins with a CRLF.
  ERRORFRAME();
  int frameLine = __LINE__ - 1;
  int line = 0;
  std::string trace = TraceHere(line);
  EXPECT_EQ(trace, "\r\nTraceHere() [" + std::to_string(line) +
                       "]\r\nErrorTexts_TraceStartsAtTheCallerAndListsTheFramesOutwards_Test::"
                       "TestBody() [" +
                       std::to_string(frameLine) + "]");
}

// ===========================================================================
// Error mails
// ===========================================================================

TEST_F(ErrorSysTest, ErrorMailGoesToTheAdministratorWithComputerUserVersionAndTrace) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  OPMODE = "DEBUG";
  // The host name is read the same way the mail reads it, to build the expected body.
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  // The line of the ERRORSENDMAIL call below, which the mail's trace reports.
  int line = __LINE__ + 1;
  EXPECT_TRUE(ERRORSENDMAIL("Disk full", "Could not write EFT file"));
  // With only a subject, the mail still gets the "ERROR - " prefix.
  EXPECT_TRUE(ERRSENDEMAIL("Second name"));

  auto rows = SQLGETHASHLIST("SELECT Recip, Subject, Body, MerchID, Html FROM MailOut ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  const ValueMap& m = rows[0].Map();
  EXPECT_EQ(m.Get("Recip").Text(), "admin@corvanta.test");
  EXPECT_EQ(m.Get("Subject").Text(), "ERROR - Disk full");
  EXPECT_EQ(m.Get("MerchID").Text(), "");
  EXPECT_EQ(m.Get("Html"), Value(false));
  EXPECT_EQ(
      m.Get("Body").Text(),
      "Could not write EFT file\r\n\r\nComputer Name : " + std::string(host) +
          "\r\nCurrent User  : jsmith\r\nProgram Version: 3.2020+2 DEBUG\r\n\r\n"
          "Program Trace: \r\nErrorSysTest_"
          "ErrorMailGoesToTheAdministratorWithComputerUserVersionAndTrace_Test::TestBody() [" +
          std::to_string(line) + "]");
  EXPECT_EQ(rows[1].Map().Get("Subject").Text(), "ERROR - Second name");
}

// An invalid "Admin Email" (Company Setup stores the text "Admin Email"
// itself) must not make the error mail call itself without end.
TEST_F(ErrorSysTest, InvalidAdminAddressEndsAfterOneRefusal) {
  // The address is the setting's own name, which is not a valid address.
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("Admin Email")));
  EXPECT_FALSE(ERRORSENDMAIL("Disk full", "body"));
  EXPECT_EQ(MailCount(), 0);
  EXPECT_EQ(op->shown.size(), 1u);  // the address box, once

  // A mail to a bad recipient reports to the administrator, whose address is
  // bad too: two boxes, no loop, nothing queued.
  op->shown.clear();
  // The refusal is reported to the administrator, whose address also fails. That gives exactly two
  // boxes and no queued row.
  EXPECT_FALSE(MAILSEND("not-an-address", "Statement", "Your statement"));
  EXPECT_EQ(MailCount(), 0);
  EXPECT_EQ(op->shown.size(), 2u);
}

TEST_F(ErrorSysTest, AnErrorMailNeverRaisesAnotherOrFollowsAnOverrideBlock) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  // An error mail raised while one is being made is refused.
  bool nested = true;
  // The creator runs while the outer mail is being made, and the nested mail it tries to send must
  // return false.
  ERRORSETTASKCREATOR([&](const ErrorTask&) {
    nested = ERRORSENDMAIL("nested", "from inside an error mail");
    return true;
  });
  EXPECT_TRUE(ERRORTASKMAIL("Outer"));
  EXPECT_FALSE(nested);
  EXPECT_EQ(MailCount(), 1);

  // Body text that tries to redirect the mail.
  EXPECT_TRUE(ERRORSENDMAIL("Bounce", "<!--MAIL To=attacker@evil.test&Subject=hi-->\r\nbody"));
  auto m = LastMail();
  EXPECT_EQ(m->Get("Recip").Text(), "admin@corvanta.test");
  EXPECT_EQ(m->Get("Subject").Text(), "ERROR - Bounce");
}

TEST_F(ErrorSysTest, ErrorMailMasksSecretsInItsBody) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  CPASWD = "Sup3rSecret!";
  // The subject is masked as well as the body.
  EXPECT_TRUE(ERRORSENDMAIL("Card 4111111111111111",
                            "user=bob&password=Sup3rSecret!&card=4111111111111111"));
  auto m = LastMail();
  for (const char* secret : {"Sup3rSecret!", "4111111111111111"}) {
    EXPECT_EQ(m->Get("Body").Text().find(secret), std::string::npos) << secret;
    EXPECT_EQ(m->Get("Subject").Text().find(secret), std::string::npos) << secret;
  }
}

TEST_F(ErrorSysTest, TaskMailMakesTheTaskAndMailsTheBodyWithTheTrace) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  std::vector<ErrorTask> tasks;
  ERRORSETTASKCREATOR([&](const ErrorTask& t) {
    tasks.push_back(t);
    return true;
  });
  int line = __LINE__ + 1;
  // With nullopt, the task's user is the current user. The description gets the "ERROR " prefix,
  // and commentBy is "System".
  EXPECT_TRUE(ERRORTASKMAIL("Boarding failed", "PAPI said no", std::nullopt, "M1000042"));
  // An explicit user string is used as given.
  EXPECT_TRUE(ERRORTASKMAIL("For another user", "", std::string("<Funding>")));

  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].type, "TASK");
  EXPECT_EQ(tasks[0].user, "jsmith");
  EXPECT_EQ(tasks[0].merchId, "M1000042");
  EXPECT_EQ(tasks[0].description, "ERROR Boarding failed");
  EXPECT_EQ(tasks[0].comment, "PAPI said no");
  EXPECT_EQ(tasks[0].commentBy, "System");
  EXPECT_EQ(tasks[1].user, "<Funding>");
  auto rows = SQLGETHASHLIST("SELECT Subject, Body FROM MailOut ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Map().Get("Subject").Text(), "ERROR - Boarding failed");
  // The task mail's body holds only the text, a blank line and the trace, without the computer and
  // user block that ERRORSENDMAIL adds.
  EXPECT_EQ(
      rows[0].Map().Get("Body").Text(),
      "PAPI said no\r\n\r\nErrorSysTest_TaskMailMakesTheTaskAndMailsTheBodyWithTheTrace_Test::"
      "TestBody() [" +
          std::to_string(line) + "]");
}

// Without the task module nothing pretends the task was made; the mail still goes.
TEST_F(ErrorSysTest, TaskMailWithoutATaskCreatorReportsFailureButMails) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  // Returns false because no task was made, but the mail is still queued.
  EXPECT_FALSE(ERRORTASKMAIL("No tasks", "body"));
  EXPECT_EQ(MailCount(), 1);
}

// Only the last failed statement is mailed, with its secrets masked.
TEST_F(ErrorSysTest, SqlTaskMailCarriesOnlyTheLastFailedStatement) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  ERRORSETTASKCREATOR([](const ErrorTask&) { return true; });
  // Two failing statements. ERRORLASTSQLERROR keeps only the second.
  EXPECT_FALSE(OSERVER->Execute("SELECT * FROM earlier_missing_table"));
  EXPECT_FALSE(
      OSERVER->Execute("UPDATE webusers SET Password='TopSecret99' WHERE no_such_column = 1"));
  std::string last = ERRORLASTSQLERROR();
  EXPECT_NE(last.find("no_such_column"), std::string::npos) << last;

  EXPECT_TRUE(ERRORSQLTASKMAIL("Posting failed", "Batch 7"));
  std::string body = LastMail()->Get("Body").Text();
  // The body starts with the caller's text, then the "SQL Error Log:" line, then the last error.
  // The password in that statement is masked.
  EXPECT_EQ(body.rfind("Batch 7\r\nSQL Error Log:\r\n" + last + "\r\n", 0), 0u) << body;
  EXPECT_EQ(body.find("earlier_missing_table"), std::string::npos);
  EXPECT_EQ(body.find("TopSecret99"), std::string::npos);
}

TEST_F(ErrorSysTest, ErrorLogIsMailedHourlyAndDeletedOnlyOnceQueued) {
  // Two faults at different clock times leave two entries in one log.
  RunGuarded(FailingHandler);
  clock->Set("20261215080000");
  RunGuarded(FailingHandler);
  const std::string log = ReadFile(logPath);
  ASSERT_EQ(Count(log, "</BODY></HTML>"), 2u);
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));

  // No address for the log yet: it stays, hour after hour, without a box
  // or a mail each time.
  const size_t shown = op->shown.size();
  for (int hour = 0; hour < 2; ++hour) {
    EXPECT_FALSE(ERRORSENDFILE());
    EXPECT_EQ(ReadFile(logPath), log);
  }
  EXPECT_EQ(op->shown.size(), shown);
  EXPECT_EQ(MailCount(), 0);
  // The queue cannot take the row: it stays.
  ASSERT_TRUE(SETTSAVE("ErrorLogEmail", Value("it-support@provider.test")));
  // With MailOut renamed away the queue insert fails, and the log is kept because it was never
  // queued.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MailOut TO MailOutAway"));
  EXPECT_FALSE(ERRORSENDFILE());
  EXPECT_EQ(ReadFile(logPath), log);
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MailOutAway TO MailOut"));
  int before = MailCount();

  // The log is deleted only after its mail row exists.
  EXPECT_TRUE(ERRORSENDFILE());
  EXPECT_FALSE(fs::exists(logPath));
  EXPECT_EQ(MailCount(), before + 1);
  auto m = LastMail();
  EXPECT_EQ(m->Get("Recip").Text(), "it-support@provider.test");
  EXPECT_EQ(m->Get("Subject").Text(), "CorvantaAdm Error Log");
  EXPECT_TRUE(m->Get("Html").Logical());
  std::string body = m->Get("Body").Text();
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  // The body is the computer name, the current folder, a blank line and then the whole log.
  EXPECT_EQ(body, "Computer Name : " + std::string(host) +
                      "\r\nCurrent Folder: " + fs::current_path().string() + "\r\n\r\n" + log);
  // Nothing to send: nothing happens.
  EXPECT_TRUE(ERRORSENDFILE());
  EXPECT_EQ(MailCount(), before + 1);
}

// A support address the queue refuses: the administrator's report carries
// the log, which is then done with; the next hour reports nothing again.
// When the administrator cannot be told either, the log stays.
TEST_F(ErrorSysTest, ARefusedSupportAddressReportsTheLogOnce) {
  struct Case {
    const char* adminEmail;
    int mails;
    bool logKept;
  } cases[] = {
      {"admin@corvanta.test", 1, false},
      {"Admin Email", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adminEmail);
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM MailOut"));
    fs::remove(logPath);
    RunGuarded(FailingHandler);
    const std::string log = ReadFile(logPath);
    ASSERT_TRUE(SETTSAVE("Admin Email", Value(c.adminEmail)));
    ASSERT_TRUE(SETTSAVE("ErrorLogEmail", Value("it-support")));
    op->shown.clear();
    // The first call is refused. The second returns true if the administrator's report consumed
    // the log, and false if the log is still waiting.
    EXPECT_FALSE(ERRORSENDFILE());
    EXPECT_EQ(ERRORSENDFILE(), !c.logKept);  // the next hour: nothing left, or refused again
    EXPECT_EQ(MailCount(), c.mails);
    EXPECT_EQ(fs::exists(logPath), c.logKept);
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown[0].text, "it-support\r\nis not a valid email address");
    if (c.mails == 0) continue;
    // Only one box: the next call does not show the refusal again.
    EXPECT_EQ(op->shown.size(), 1u) << "the refusal is shown once";
    auto m = LastMail();
    EXPECT_EQ(m->Get("Recip").Text(), "admin@corvanta.test");
    EXPECT_EQ(m->Get("Subject").Text(), "ERROR - Error Sending Email");
    // The administrator's report quotes the refused mail's subject and carries the whole log.
    EXPECT_NE(m->Get("Body").Text().find("Subject: CorvantaAdm Error Log\r\n"), std::string::npos);
    EXPECT_NE(m->Get("Body").Text().find(log), std::string::npos);
  }
}

// ===========================================================================
// Financial override
// ===========================================================================

TEST_F(ErrorSysTest, OverrideIsGrantedOnlyOnYesAndOnlyWhenRecorded) {
  auto overRows = [] {
    return SQLGETVALUE("SELECT COUNT(*) FROM ActivityLog WHERE Type='OVER'", Value(0))
        .Number()
        .ToInt64();
  };
  // "no" denies the override and records nothing. The box title carries the current user.
  op->Answer("no");
  EXPECT_FALSE(CONFIRMOVERRIDE("Charge a fee below cost?", "Fee override M1000042"));
  EXPECT_EQ(overRows(), 0);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Financial Override - jsmith");
  EXPECT_EQ(op->shown[0].text, "Charge a fee below cost?");

  op->Answer("yes");
  // "yes" grants the override and writes an OVER row with the message and the user.
  EXPECT_TRUE(CONFIRMOVERRIDE("Charge a fee below cost?", "Fee override M1000042"));
  auto row = SQLGETHASH("SELECT Message, UserName, Type FROM ActivityLog WHERE Type='OVER'");
  EXPECT_EQ(row->Get("Message").Text(), "Fee override M1000042");
  EXPECT_EQ(row->Get("UserName").Text(), "jsmith");

  // An override that cannot be recorded is not granted.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE ActivityLog TO ActivityLogAway"));
  op->Answer("yes");
  EXPECT_FALSE(CONFIRMOVERRIDE("Charge a fee below cost?", "Fee override M1000043"));
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE ActivityLogAway TO ActivityLog"));
  EXPECT_EQ(overRows(), 1);
}

}  // namespace
