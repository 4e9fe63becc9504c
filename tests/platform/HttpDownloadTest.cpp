/*
 * Checks the HTTPS download and get calls against a local test server. Each test serves paths on
 * an HttpsTestServer and calls HTTPDOWNLOAD, HTTPGET or HTTPDOWNLOADFILE. It then checks the
 * result's ok, status and error, the bytes in the target, the files left in the folder and the
 * requests the server recorded. The fixture makes a fresh folder for each test, with the target
 * MCC.txt inside it, and builds options that point at the server's own CA file. TearDown clears
 * the defaults set by HTTPSETDEFAULTOPTIONS before it removes the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/HttpDownload.h"
#include "support/HttpsTestServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Bytes a text transfer would spoil: NULs, CR LF, high bytes.
std::string BinaryBody(size_t n) {
  std::string s;
  // Byte i is (i * 37 + 11) mod 256. Because 37 is odd, every run of 256 bytes holds each byte
  // value once, 0, 10 and 13 among them. For example, i = 0 gives 11 and i = 1 gives 48.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + 11) % 256);
  return s;
}

class HttpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempFolder("httpdl");
    ASSERT_FALSE(dir.empty());
    // The target sits alone in a folder of its own, so FilesInDir shows the target and anything
    // else a download left beside it.
    target = dir / "MCC.txt";
  }
  void TearDown() override {
    // Defaults installed by one test must not carry into the next, so they are reset to empty
    // options here.
    HTTPSETDEFAULTOPTIONS({});
    fs::remove_all(dir);
  }

  // The options point at the server's own CA file and set short connect and total timeouts, so the
  // failing cases end without long waits.
  HttpOptions Trusting(const HttpsTestServer& s) const {
    HttpOptions o;
    o.caFile = s.CaFile();
    o.connectTimeout = 5;
    o.totalTimeout = 20;
    return o;
  }

  std::vector<std::string> FilesInDir() const { return Names(dir); }

  fs::path dir;
  fs::path target;
  HttpsTestServer server;
};

TEST_F(HttpDownloadTest, Status200StoresTheExactBytesAndSendsTheHeaders) {
  // 300 KiB repeats the 256-byte pattern many times, so the whole-file comparison below catches
  // any byte lost or altered along the way.
  const std::string body = BinaryBody(300 * 1024);
  server.Serve("/KVAUpdate/MCC.txt", body);
  // The target already holds other text, so a success must replace it completely.
  WriteFile(target, "old contents");
  HttpOptions o = Trusting(server);
  // The server looks up "accept" in lower case below, which relies on Header matching names
  // without regard to case.
  o.headers = {{"X-Api-Key", "k-123"}, {"Accept", "application/octet-stream"}};

  HttpResult r = HTTPDOWNLOAD(server.Url("/KVAUpdate/MCC.txt"), target, o);

  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(ReadFile(target), body);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"MCC.txt"});  // no temporary file left
  auto reqs = server.Requests();
  // Exactly one request reached the server, so the download made no retry or second request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/KVAUpdate/MCC.txt");
  EXPECT_EQ(reqs[0].Header("X-Api-Key"), "k-123");
  EXPECT_EQ(reqs[0].Header("accept"), "application/octet-stream");
}

// Every failure leaves an existing target byte for byte as it was, and no
// temporary file behind.
TEST_F(HttpDownloadTest, FailuresLeaveTheTargetUntouched) {
  HttpsTestServer wrongName(HttpsTestServer::Certificate::WrongName);
  HttpsTestServer otherCa(HttpsTestServer::Certificate::OtherCa);
  // All three servers serve the same body at /f. A failure on the two badly certified servers
  // therefore comes from the certificate check, not from a missing path.
  for (auto* s : {&server, &wrongName, &otherCa}) s->Serve("/f", "NEW CONTENTS");
  server.Serve("/missing", "Not here", 404);
  server.Serve("/broken", "stack trace", 500);
  // The redirect points to a path that would succeed. Expecting status 302 shows that the download
  // reports the redirect instead of following it.
  HttpsTestServer::Response redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", server.Url("/f")}};
  server.Serve("/moved", redirect);
  HttpsTestServer::Response stall;
  stall.stall = true;
  server.Serve("/slow", stall);
  server.Serve("/big", std::string(5000, 'x'));

  // status is the value each case expects in the result. It is 0 where no HTTP response was
  // received at all.
  struct Case {
    const char* name;
    std::function<HttpResult()> run;
    long status;
  };
  const Case cases[] = {
      {"404", [&] { return HTTPDOWNLOAD(server.Url("/missing"), target, Trusting(server)); }, 404},
      {"500", [&] { return HTTPDOWNLOAD(server.Url("/broken"), target, Trusting(server)); }, 500},
      {"redirect not followed",
       [&] { return HTTPDOWNLOAD(server.Url("/moved"), target, Trusting(server)); }, 302},
      {"certificate for another host",
       [&] { return HTTPDOWNLOAD(wrongName.Url("/f"), target, Trusting(wrongName)); }, 0},
      {"certificate from an untrusted CA",
       [&] { return HTTPDOWNLOAD(otherCa.Url("/f"), target, Trusting(otherCa)); }, 0},
      {"test CA not in the system store",
       [&] { return HTTPDOWNLOAD(server.Url("/f"), target, HttpOptions{}); }, 0},
      {"connection refused",
       [&] {
         // FreeLoopbackPort gives a port with nothing listening on it, so the connection is
         // refused.
         return HTTPDOWNLOAD("https://localhost:" + std::to_string(FreeLoopbackPort()) + "/f",
                             target, Trusting(server));
       },
       0},
      {"plain http",
       [&] {
         // Plain http sent to the HTTPS server's port gets no HTTP response, so the expected
         // status is 0.
         return HTTPDOWNLOAD("http://localhost:" + std::to_string(server.Port()) + "/f", target,
                             Trusting(server));
       },
       0},
      {"longer than allowed",
       [&] {
         HttpOptions o = Trusting(server);
         // The body is 5000 bytes against a limit of 1000. The status stays 200 because the
         // response did arrive, yet ok must be false.
         o.maxBytes = 1000;
         return HTTPDOWNLOAD(server.Url("/big"), target, o);
       },
       200},
      {"server never answers",
       [&] {
         HttpOptions o = Trusting(server);
         o.totalTimeout = 1;
         return HTTPDOWNLOAD(server.Url("/slow"), target, o);
       },
       0},
      {"check refuses the file",
       [&] {
         // The check receives the temporary file's path and a reason to fill in. Returning false
         // refuses the file even though the status was 200.
         return HTTPDOWNLOAD(server.Url("/f"), target, Trusting(server),
                             [](const std::string&, std::string& why) {
                               why = "signature does not match";
                               return false;
                             });
       },
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old contents are written again before each case, so every case starts from the same
    // target.
    WriteFile(target, "old contents");
    HttpResult r = c.run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.error, "");
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"MCC.txt"});
  }
}

TEST_F(HttpDownloadTest, AFailedDownloadCreatesNoTarget) {
  server.Serve("/missing", "", 404);
  HttpResult r = HTTPDOWNLOAD(server.Url("/missing"), target, Trusting(server));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(HttpDownloadTest, TheCheckSeesTheWholeFileBeforeItTakesTheName) {
  const std::string body = BinaryBody(70000);
  server.Serve("/f", body);
  std::string seen;
  // The flag starts true, so the assertion below also fails if the check is never called.
  bool targetExistedDuringCheck = true;
  HttpResult r = HTTPDOWNLOAD(server.Url("/f"), target, Trusting(server),
                              [&](const std::string& tmp, std::string&) {
                                seen = ReadFile(tmp);
                                targetExistedDuringCheck = fs::exists(target);
                                return true;
                              });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(seen, body);
  // The target did not exist while the check ran, which shows that the file takes its name only
  // after the check accepts it.
  EXPECT_FALSE(targetExistedDuringCheck);
  EXPECT_EQ(ReadFile(target), body);
}

TEST_F(HttpDownloadTest, HeadersThatWouldSplitTheRequestAreRefusedBeforeSending) {
  server.Serve("/f", "x");
  // The three headers are a value with CR LF in it, a name with LF in it, and an empty name.
  for (const auto& header : std::vector<std::pair<std::string, std::string>>{
           {"X-Api-Key", "k\r\nX-Injected: 1"}, {"X-Bad\nName", "v"}, {"", "v"}}) {
    HttpOptions o = Trusting(server);
    o.headers = {header};
    HttpResult r = HTTPDOWNLOAD(server.Url("/f"), target, o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Invalid request header"), std::string::npos) << r.error;
  }
  // No request at all reached the server, so each header was refused before anything was sent.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpDownloadTest, GetReturnsTheBodyOnlyOnStatus200) {
  // The explicit length of 4 keeps the embedded NUL and the byte after it in the body.
  server.Serve("/sig", std::string("\x01\x02\x00\x03", 4));
  server.Serve("/err", "internal details", 500);
  HttpResult ok = HTTPGET(server.Url("/sig"), Trusting(server));
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.body, std::string("\x01\x02\x00\x03", 4));
  HttpResult bad = HTTPGET(server.Url("/err"), Trusting(server));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.status, 500);
  // The body stays empty on status 500 even though the server sent text.
  EXPECT_EQ(bad.body, "");
}

// The program's call: default options (the configured CA file) and headers
// as {name, value} arrays.
TEST_F(HttpDownloadTest, DownloadFileUsesTheDefaultOptionsAndHeaderPairs) {
  server.Serve("/Logo.jpg", "JPEGDATA");
  HttpOptions defaults;
  defaults.caFile = server.CaFile();
  HTTPSETDEFAULTOPTIONS(defaults);

  // The first element is a {name, value} array and arrives as a header. The plain value after it
  // is not an array, and no header from it is checked.
  Array headers{Value(Array{Value("Authorization"), Value("Bearer t0k")}), Value("ignored")};
  EXPECT_TRUE(HTTPDOWNLOADFILE(server.Url("/Logo.jpg"), target.string(), headers));
  EXPECT_EQ(ReadFile(target), "JPEGDATA");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer t0k");

  // Without a headers argument, a target in a folder that does not exist makes the call return
  // false.
  EXPECT_FALSE(HTTPDOWNLOADFILE(server.Url("/Logo.jpg"), (dir / "no-such-folder/x").string()));
}

}  // namespace
