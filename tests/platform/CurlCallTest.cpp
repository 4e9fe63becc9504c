#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/TDecode.h"
#include "platform/CurlCall.h"
#include "platform/HttpDownload.h"
#include "platform/ProcessRun.h"
#include "support/HttpsTestServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder (TMPDIR, so the call's private
// work folders land there too) and program folder, and curl is run through
// a wrapper that writes its arguments down before it becomes curl, so a test
// can read the command line any other user could have seen.
class CurlCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempFolder("curlcall");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "prog");
    oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    oldFolder = CPROGRAMFOLDER;
    CPROGRAMFOLDER = (dir / "prog").string() + "/";
    OPMODE = "NORMAL";
    DEBUGMODE = false;

    CURLSETPROGRAM(WriteCurlRecorder(dir / "curl-recorder", dir / "argv").string());
    HttpOptions o;
    o.caFile = server.CaFile();
    HTTPSETDEFAULTOPTIONS(o);
  }
  void TearDown() override {
    CURLSETPROGRAM("");
    HTTPSETDEFAULTOPTIONS({});
    OPMODE = "NORMAL";
    DEBUGMODE = false;
    CPROGRAMFOLDER = oldFolder;
    if (oldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp.c_str(), 1);
    fs::remove_all(dir);
  }
  std::string Argv() const { return ReadFile(dir / "argv"); }

  fs::path dir;
  std::string oldTmp, oldFolder;
  HttpsTestServer server;
};

TEST_F(CurlCallTest, PostSendsBodyCredentialsAndHeadersWithoutPuttingThemOnTheCommandLine) {
  server.Serve("/v4/board", R"({"status":"ok"})");
  const std::string body = R"({"merchant":"M1","note":"a \"quote\" and \\ backslash"})";
  const std::string password = "pa ss\"w\\rd:1";

  std::string reply = HTTPAPICALL(server.Url("/v4/board"), body, "", "papiuser", password,
                                  {"X-Api-Key: key-9876", "X-Trace: one"});

  EXPECT_EQ(reply, R"({"status":"ok"})");
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic " + TDecode::Encode64("papiuser:" + password));
  EXPECT_EQ(reqs[0].Header("X-Api-Key"), "key-9876");
  EXPECT_EQ(reqs[0].Header("X-Trace"), "one");
  const std::string argv = Argv();
  ASSERT_NE(argv, "");
  for (const char* secret : {"pa ss", "papiuser", "key-9876", "X-Api-Key"})
    EXPECT_EQ(argv.find(secret), std::string::npos) << secret;
  EXPECT_EQ(argv.find("-k\n"), std::string::npos);
  EXPECT_EQ(argv.find("--insecure"), std::string::npos);
}

TEST_F(CurlCallTest, ContentTypeAndMethodFollowTheBody) {
  server.Serve("/x", "fine");
  struct Case {
    const char* name;
    std::string body, type, method, sentType;
  };
  const Case cases[] = {
      {"json body", "{\"a\":1}", "", "POST", "application/json"},
      {"plain words", "hello there", "", "POST", "text/plain"},
      {"given type wins", "{\"a\":1}", "application/vnd.x+json", "POST", "application/vnd.x+json"},
      // -d would have dropped the line breaks of this body.
      {"line breaks kept", "line one\r\nline two\n", "", "POST", "text/plain"},
      {"tabs and quotes kept", "a\tb\vc \"d\" \\e\\n", "", "POST", "text/plain"},
      // Sent as it stands, never read as the name of a file to send.
      {"a body that looks like a file", "@/etc/hostname", "", "POST", "text/plain"},
      {"no body, no type", "", "", "GET", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server.Requests().size();
    EXPECT_EQ(HTTPAPICALL(server.Url("/x"), c.body, c.type), "fine");
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), before + 1);
    const auto& r = reqs.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Type"), c.sentType);
    EXPECT_EQ(r.Header("Authorization"), "");
  }
  EXPECT_EQ(HTTPAPICONTENTTYPE("", ""), "");
}

TEST_F(CurlCallTest, FailuresGiveAnEmptyReplyOrTheErrorBody) {
  server.Serve("/broken", "{\"error\":\"boom\"}", 500);
  HttpsTestServer otherCa(HttpsTestServer::Certificate::OtherCa);
  HttpsTestServer wrongName(HttpsTestServer::Certificate::WrongName);
  otherCa.Serve("/x", "secret reply");
  wrongName.Serve("/x", "secret reply");

  HttpApiResult err = HTTPAPIREQUEST(server.Url("/broken"), "{}");
  EXPECT_TRUE(err.ran);
  EXPECT_EQ(err.status, 500);
  EXPECT_EQ(err.body, "{\"error\":\"boom\"}");

  struct Case {
    const char* name;
    std::function<std::string()> call;
  };
  const Case cases[] = {
      // The insecure flag one caller passes does not switch the check off.
      {"untrusted CA, insecure flag",
       [&] { return HTTPAPICALL(otherCa.Url("/x"), "", "", "", "", {}, true); }},
      {"certificate for another host", [&] { return HTTPAPICALL(wrongName.Url("/x")); }},
      {"connection refused",
       [&] {
         return HTTPAPICALL("https://localhost:" + std::to_string(FreeLoopbackPort()) + "/x");
       }},
      {"plain http",
       [&] { return HTTPAPICALL("http://localhost:" + std::to_string(server.Port()) + "/x"); }},
      {"address that is an option", [&] { return HTTPAPICALL("-o/tmp/x"); }},
      {"header line with a line break",
       [&] { return HTTPAPICALL(server.Url("/x"), "", "", "", "", {"X-A: 1\r\nX-B: 2"}); }},
      {"user name with a colon", [&] { return HTTPAPICALL(server.Url("/x"), "", "", "a:b", "c"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), "");
  }
  EXPECT_TRUE(otherCa.Requests().empty());
  EXPECT_TRUE(wrongName.Requests().empty());
  EXPECT_EQ(server.Requests().size(), 1u);  // only the 500 call reached it
  HttpApiResult refused = HTTPAPIREQUEST(server.Url("/x"), "", "", "", "", {"X: 1\nY: 2"});
  EXPECT_FALSE(refused.ran);
  EXPECT_NE(refused.error, "");
}

// The request body carries personal data (a boarding's names, date of birth,
// address): it never outlives the call, not even in DEBUG mode.
TEST_F(CurlCallTest, WorkFilesGoAwayExceptInDebugModeWhereTheCommandHoldsNoSecret) {
  server.Serve("/hook", "accepted");
  EXPECT_EQ(HTTPAPICALL(server.Url("/hook"), "{\"dob\":\"1980-01-01\"}", "", "u1", "pw-secret",
                        {"X-Api-Key: api-secret"}),
            "accepted");
  EXPECT_TRUE(Names(dir / "tmp").empty());
  EXPECT_TRUE(Names(dir / "prog").empty());

  OPMODE = "DEBUG";
  DEBUGMODE = true;
  // The call starts at 01:15:00.6 and the clock has moved on by the time it
  // ends: the files carry the whole second it started in.
  struct CallClock : Clock {
    mutable int reads = 0;
    LocalDateTime Now() const override {
      LocalDateTime t;
      t.date = Date::FromYMD(2026, 3, 2);
      t.seconds = reads++ == 0 ? 4500 : 4503;
      t.millis = 600;
      return t;
    }
  };
  SETPROGRAMCLOCK(std::make_shared<CallClock>());
  EXPECT_EQ(HTTPAPICALL(server.Url("/hook"), "{\"dob\":\"1980-01-01\"}", "", "u1", "pw-secret",
                        {"X-Api-Key: api-secret"}),
            "accepted");
  SETPROGRAMCLOCK(nullptr);
  const fs::path debug = dir / "prog" / "HttpDebug";
  auto files = Names(debug);
  EXPECT_EQ(files, (std::vector<std::string>{"HttpGet_04500.cmd", "HttpGet_04500.recv"}));
  ASSERT_EQ(files.size(), 2u);
  std::string cmd;
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(f.rfind("HttpGet_", 0), 0u);
    EXPECT_EQ(fs::path(f).stem().string().size(), std::string("HttpGet_12345").size());
    struct stat st {};
    ASSERT_EQ(::stat((debug / f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // only the owner may read them
    EXPECT_FALSE(f.ends_with(".send"));
    if (f.ends_with(".cmd")) cmd = ReadFile(debug / f);
    if (f.ends_with(".recv")) {
      EXPECT_EQ(ReadFile(debug / f), "accepted");
    }
  }
  EXPECT_NE(cmd.find(server.Url("/hook")), std::string::npos);
  EXPECT_NE(cmd.find("X-Api-Key: ***"), std::string::npos);
  for (const char* secret : {"pw-secret", "api-secret", "u1:", "1980-01-01"})
    EXPECT_EQ(cmd.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(Names(dir / "tmp").empty());
}

TEST(CurlConfig, QuotesValuesTheWayCurlReadsThem) {
  EXPECT_EQ(CURLCONFIGLINE("user", "a:b\"c\\d"), "user = \"a:b\\\"c\\\\d\"");
  EXPECT_EQ(CURLCONFIGLINE("user", "a\nb"), "");
  EXPECT_EQ(CURLCONFIGLINE("user", std::string("a\0b", 3)), "");
  EXPECT_EQ(CURLCONFIGDATA("data-raw", "{\"a\":\"x\\y\"}\r\n\t\v"),
            "data-raw = \"{\\\"a\\\":\\\"x\\\\y\\\"}\\r\\n\\t\\v\"");
  EXPECT_EQ(CURLCONFIGDATA("data-raw", std::string("a\0b", 3)), "");
  EXPECT_EQ(CURLCOMMANDTEXT({"curl", "-o", "My File.txt", "say \"hi\""}),
            "curl -o \"My File.txt\" \"say \"\"hi\"\"\"");
}

// The start-and-wait helper the curl runs are built on.
TEST(RunAndWait, FeedsInputKeepsErrorsApartSetsVariablesAndStopsOverlongRuns) {
  ProcessOptions o;
  o.input = std::string("line one\nsecond\0line", 20);
  ProcessResult cat = RUNANDWAIT({"cat"}, o);
  EXPECT_TRUE(cat.Ok()) << cat.error;
  EXPECT_EQ(cat.output, *o.input);

  ProcessOptions split;
  split.separateError = true;
  split.environment = {{"HOME", "/nowhere"}, {"CORVANTA_X", "a b;c"}};
  ProcessResult sh =
      RUNANDWAIT({"sh", "-c", "echo \"$HOME|$CORVANTA_X\"; echo oops >&2; exit 4"}, split);
  EXPECT_TRUE(sh.started);
  EXPECT_EQ(sh.exitCode, 4);
  EXPECT_EQ(sh.output, "/nowhere|a b;c\n");
  EXPECT_EQ(sh.errorOutput, "oops\n");

  // A program that never reads its input nor ends.
  ProcessOptions limit;
  limit.timeoutSeconds = 1;
  limit.input = std::string(1 << 20, 'x');
  ProcessResult slow = RUNANDWAIT({"sleep", "30"}, limit);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_FALSE(slow.Ok());
  EXPECT_NE(slow.error, "");

  // More input than the program reads does not end the caller (no SIGPIPE).
  ProcessOptions big;
  big.input = std::string(4 << 20, 'y');
  ProcessResult head = RUNANDWAIT({"head", "-c", "3"}, big);
  EXPECT_TRUE(head.Ok()) << head.error;
  EXPECT_EQ(head.output, "yyy");
}

// Whether a process has ended; a zombie nobody has reaped yet counts as ended.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t name = text.rfind(')');
  return name == std::string::npos || text.compare(name + 1, 2, " Z") == 0;
}

bool EndsWithin(pid_t pid, int ms) {
  for (int waited = 0; waited < ms && !Ended(pid); waited += 20) ::usleep(20 * 1000);
  return Ended(pid);
}

// A run of curl outlives neither its time nor the program that started it,
// and its credentials never sit in a file that a kill could leave behind.
TEST(RunAndWait, NothingItStartedOutlivesItsTimeOrTheProgram) {
  // Time up: the program is stopped with whatever it started itself.
  ProcessOptions limit;
  limit.timeoutSeconds = 1;
  ProcessResult r = RUNANDWAIT({"sh", "-c", "sleep 60 & echo $!; wait"}, limit);
  EXPECT_TRUE(r.timedOut);
  const pid_t started = static_cast<pid_t>(std::atoi(r.output.c_str()));
  ASSERT_GT(started, 0) << r.output;
  EXPECT_TRUE(EndsWithin(started, 2000)) << "the program's own child is still running";

  // The program killed while curl is at work: curl goes with it.
  const fs::path dir = MakeTempFolder("curlkill");
  ASSERT_FALSE(dir.empty());
  fs::create_directories(dir / "tmp");
  const fs::path curl = dir / "curl";
  ASSERT_TRUE(WriteFile(curl, "#!/bin/sh\necho $$ > '" + (dir / "pid.part").string() + "'\nmv '" +
                                  (dir / "pid.part").string() + "' '" + (dir / "pid").string() +
                                  "'\nexec sleep 60\n"));
  fs::permissions(curl, fs::perms::owner_all);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    CURLSETPROGRAM(curl.string());
    CurlRunRequest request;
    request.args = {"--url", "sftp://files.example.test/Inbox/"};
    request.config = {CURLCONFIGLINE("user", "u1:pw-secret")};
    CURLRUN(request);
    ::_exit(0);
  }
  pid_t running = 0;
  for (int waited = 0; waited < 10000 && running <= 0; waited += 20) {
    running = static_cast<pid_t>(std::atoi(ReadFile(dir / "pid").c_str()));
    if (running <= 0) ::usleep(20 * 1000);
  }
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_GT(running, 0) << "curl was not started";
  EXPECT_TRUE(EndsWithin(running, 2000)) << "curl outlived the program";
  EXPECT_TRUE(Names(dir / "tmp").empty());
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"curl", "pid", "tmp"}));
  fs::remove_all(dir);
}

}  // namespace
