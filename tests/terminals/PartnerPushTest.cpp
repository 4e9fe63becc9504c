// Credential pushes against a local HTTPS partner: the exact bodies, the
// endpoint per mode, success judged by status and content, and the masked
// audit row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GatewayFixture.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "platform/HttpDownload.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/HttpsPeer.h"
#include "support/TestFiles.h"
#include "terminals/GatewayTerm.h"
#include "terminals/PartnerPush.h"

namespace {

using OJson = nlohmann::ordered_json;
const char* const kPassword = "Pw9xQ2zK";
const char* const kTestKey = "test-key-5521";
const char* const kHcrKey = "hcr-key-7788";

class PartnerPush : public GatewayFixture {
 protected:
  void SetUp() override {
    GatewayFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    savedHttp = HTTPDEFAULTOPTIONS();
    HttpOptions o = savedHttp;
    o.caFile = peer.CaFile();
    HTTPSETDEFAULTOPTIONS(o);
    auto user = std::make_shared<TUser>();
    user->UserID = "ops";
    user->PermList = "G";
    OCURUSER = user;
    SETTSAVECOMMON("KreezeeWebhookURL", Value(peer.Url("/api/quillmont/webhook")));
    SETTSAVECOMMON("KreezeeDevWebhookURL", Value(peer.Url("/dev/api/quillmont/webhook")));
    SETTSAVECOMMON("SportNinjaWebhookURL", Value(peer.Url("/v1/webhook/quillmont/account")));
    SETTSAVECOMMON("SportNinjaDevWebhookURL",
                   Value(peer.Url("/dev/v1/webhook/quillmont/account")));
    SETTSAVECOMMON("SpordleTestWebhookURL",
                   Value(peer.Url("/test/v1/quillmont/onboarding-callback")));
    // The API keys are kept sealed under the installation's settings key.
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, 'c') + "\n"));
    SETTSAVECOMMON("SpordleTestApiKey", Value(kTestKey));
    SETTSAVECOMMON("HCRWebhookURL", Value(peer.Url("/v1/quillmont/onboarding-callback")));
    SETTSAVECOMMON("HCRApiKey", Value(kHcrKey));
    // Merchants another test of this program cached under the same IDs are not these.
    MERCHCACHECLEAR();
    ASSERT_TRUE(OSERVER->Execute(
        "INSERT INTO merchant (MerchID, Name, Status, PlatID, Cargo) VALUES "
        "('M0000001', 'Riverside Soccer', 'A', 'SPDORG-441', 'IntPartnerID=ORG77&'),"
        "('M0000002', 'Hill Hockey', 'A', 'SPDORG-552', ''),"
        "('M0000003', 'No Partner', 'A', '', '')"));
  }
  void TearDown() override {
    MERCHCACHECLEAR();
    HTTPSETDEFAULTOPTIONS(savedHttp);
    OCURUSER.reset();
    GatewayFixture::TearDown();
  }

  void Terminal(const std::string& tid, const std::string& settings,
                const std::string& merch = "M0000001", const std::string& handler = "ELAVON",
                bool active = true) {
    GatewayTermRow r;
    r.tid = tid;
    r.settings = settings;
    r.repMerchId = merch;
    r.handler = handler;
    r.active = active;
    AddTerminal(r);
  }
  void Push(const std::string& tid) {
    TerminalInfo t{Value(tid)};
    ASSERT_FALSE(t.Error);
    GATEPUSHTERMID(t);
  }
  std::vector<std::string> Audit(const std::string& merch = "M0000001") {
    std::vector<std::string> out;
    for (auto& r : db->Rows("SELECT Description FROM MerchAudit WHERE MerchID='" + merch +
                            "' ORDER BY id"))
      out.push_back(*r[0]);
    return out;
  }
  std::string Path(size_t i = 0) {
    auto reqs = peer.Requests();
    return i < reqs.size() ? reqs[i].target : "";
  }

  HttpsPeer peer;
  HttpOptions savedHttp;
};

std::string Settings(const std::string& platform, const std::string& more = "") {
  return "PLATFORM=" + platform + "&PASSWORD=" + kPassword + more;
}

}  // namespace

TEST_F(PartnerPush, WhichPlatformsArePushable) {
  AddProfile("#KZ", "PLATFORM=KREEZEE");
  struct Case {
    std::string settings;
    bool pushable;
  };
  const Case cases[] = {
      {"PLATFORM=KREEZEE", true},     {"PLATFORM=SPORTNINJA", true}, {"PLATFORM=SPORDEV", true},
      {"PLATFORM=HCR3", true},        {"PLATFORM=SPORDLE", true},    {"PLATFORM=HCR", false},
      {"PLATFORM=RAMP", false},       {"PLATFORM=POWERUP", false},   {"PLATFORM=kreezee", false},
      {"PASSWORD=x", false},          {"#KZ", true},  // from a profile default
      {"PLATFORM=RAMP&#KZ", false},  // the terminal's own value wins over the default
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::string tid = "TPUSH00" + std::to_string(n++ % 10);
    if (n > 10) tid = "TPUSH1" + std::to_string(n);
    Terminal(tid, c.settings);
    TerminalInfo t{Value(tid)};
    EXPECT_EQ(GATECANPUSH(t), c.pushable);
  }
}

TEST_F(PartnerPush, KreezeeBodyEndpointAndMaskedAudit) {
  Terminal("TKRZ0001", Settings("KREEZEE"));
  op->Answer("yes");
  peer.Reply(HttpsPeer::Answer::Success, R"({"received":true,"echo":")" + std::string(kPassword) +
                                             R"("})");
  Push("TKRZ0001");
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(Path(), "/api/quillmont/webhook");
  auto req = peer.Requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("X-Api-Key"), "");
  OJson expect = {{"livemode", true},       {"quillmontId", "M0000001"},
                  {"terminalId", "TKRZ0001"}, {"password", kPassword},
                  {"organizationId", "ORG77"}, {"type", "quillmont-ca"}};
  EXPECT_EQ(peer.Bodies()[0], expect);
  EXPECT_EQ(peer.Bodies()[0].dump(), expect.dump()) << "member order";
  EXPECT_TRUE(op->Saw("Webhook sent RESP:\r\n{\"received\":true,\"echo\":\"xxxxxxxx\"}"));
  auto audit = Audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_NE(audit[0].find("Webhook Sent: \r\nTerminal ID: TKRZ0001\r\nPassword: xxxxxxxx\r\n"
                          "Partners ID: ORG77\r\nWebhook URL: " +
                          peer.Url("/api/quillmont/webhook") + "\r\nWebhook Response: "),
            std::string::npos)
      << audit[0];
  EXPECT_EQ(audit[0].find(kPassword), std::string::npos);
}

// A long reply is cut for the audit and the box; a password it echoes across
// the cut leaves none of its characters behind.
TEST_F(PartnerPush, EchoedPasswordAcrossTheCutStaysMasked) {
  Terminal("TKRZ0010", Settings("KREEZEE"));
  op->Answer("yes");
  const std::string lead(996, 'a');
  peer.Reply(HttpsPeer::Answer::Success, lead + kPassword + "}");
  Push("TKRZ0010");
  ASSERT_EQ(Audit().size(), 1u);
  const std::string audit = Audit()[0];
  const std::string tail = "\r\nWebhook Response: " + lead + "xxxx";
  EXPECT_EQ(audit.substr(audit.size() - std::min(audit.size(), tail.size())), tail);
  EXPECT_TRUE(op->Saw("Webhook sent RESP:\r\n" + lead + "xxxx"));
}

// The handler decides livemode, the company database the type; DEBUG mode
// uses the development endpoint.
TEST_F(PartnerPush, KreezeeModes) {
  Terminal("TKRZ0002", Settings("KREEZEE"), "M0000001", "testhost");
  Terminal("TKRZ0003", Settings("KREEZEE", "&TESTHOST"));
  op->Answer("yes");
  Push("TKRZ0002");
  op->Answer("yes");
  Push("TKRZ0003");
  OPMODE = "DEBUG";
  DEBUGMODE = true;
  CDATABASE = db->Company();
  SETTSAVE("Kreezee US Database", Value(db->Company()));
  op->Answer("yes");
  Push("TKRZ0003");
  OPMODE = "NORMAL";
  DEBUGMODE = false;
  auto bodies = peer.Bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["livemode"], false);
  EXPECT_EQ(bodies[1]["livemode"], true);  // the flag alone does not make a Kreezee test push
  EXPECT_EQ(bodies[1]["type"], "quillmont-ca");
  EXPECT_EQ(bodies[2]["type"], "quillmont-us");
  EXPECT_EQ(Path(2), "/dev/api/quillmont/webhook");
  // Neither the password nor anything else secret stayed in a file of the
  // program folder (DEBUG keeps the reply and the command).
  for (auto& f : std::filesystem::recursive_directory_iterator(CPROGRAMFOLDER)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(kPassword), std::string::npos) << f.path();
  }
}

// Success is the status and the content: an error page, a refusal or no
// reply is a failure, audited as such.
TEST_F(PartnerPush, KreezeeSuccessJudgedByStatusAndContent) {
  struct Case {
    HttpsPeer::Answer answer;
    bool success;
  };
  const Case cases[] = {{HttpsPeer::Answer::Success, true},
                        {HttpsPeer::Answer::Failure, false},
                        {HttpsPeer::Answer::Refused, false},
                        {HttpsPeer::Answer::Nothing, false},
                        {HttpsPeer::Answer::Garbage, true}};  // 2xx with a reply
  Terminal("TKRZ0004", Settings("KREEZEE"));
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    peer.Reply(c.answer);
    op->shown.clear();
    op->Answer("yes");
    Push("TKRZ0004");
    ++n;
    ASSERT_EQ(peer.Requests().size(), n);
    EXPECT_EQ(op->shown.back().title, c.success ? "Webhook Success" : "Webhook Error");
    auto audit = Audit();
    ASSERT_EQ(audit.size(), n);
    EXPECT_NE(audit.back().find(c.success ? "\r\n  Webhook Sent: " : "Webhook Failed: "),
              std::string::npos)
        << audit.back();
  }
  // The audit line ends with the partner's reply as it came (nothing when
  // none came); the status goes to the error log.
  const auto audit = Audit();
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(endsWith(audit[1], "\r\nWebhook Response: " + HttpsPeer::FailurePage())) << audit[1];
  EXPECT_TRUE(endsWith(audit[3], "\r\nWebhook Response: ")) << audit[3];
  const std::string errors = ReadFile(PROGRAMPATH("ErrorLog.htm"));
  EXPECT_NE(errors.find("HTTP 500"), std::string::npos) << errors;
  EXPECT_EQ(errors.find(kPassword), std::string::npos);
}

TEST_F(PartnerPush, StoppedBeforeSendingLeavesNoTrace) {
  Terminal("TKRZ0005", Settings("KREEZEE"), "M0000003");  // no partner ID
  Terminal("TKRZ0006", Settings("KREEZEE"));
  Terminal("TSPD0001", Settings("SPORDLE"));  // live: not supported
  Terminal("TRMP0001", Settings("RAMP"));
  Terminal("TXXX0001", Settings("OTHER"));
  Push("TKRZ0005");
  EXPECT_TRUE(op->Saw("Integrated Partner ID is missing\r\nCannot post"));
  op->Answer("no");
  Push("TKRZ0006");
  Push("TSPD0001");
  EXPECT_TRUE(op->Saw("Pushing to Spordle is not yet supported in production."));
  Push("TRMP0001");
  EXPECT_TRUE(op->Saw("Email push not yet supported "));
  Push("TXXX0001");
  EXPECT_TRUE(op->Saw("Platform not supported\r\nOTHER"));
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MerchAudit"), 0);
  // Without the gateway letter nothing is pushed either.
  OCURUSER->PermList = "";
  op->Answer("yes");
  Push("TKRZ0006");
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(PartnerPush, SportNinjaBodyAndAudit) {
  Terminal("TSPN0001", Settings("SPORTNINJA"));
  op->Answer("yes");
  peer.Reply(HttpsPeer::Answer::Success, R"({"ok":1})");
  Push("TSPN0001");
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(Path(), "/v1/webhook/quillmont/account");
  OJson expect = {{"livemode", true},
                  {"quillmont_merchant_id", "M0000001"},
                  {"quillmont_term_id", "TSPN0001"},
                  {"quillmont_term_password", kPassword},
                  {"account_id", "ORG77"},
                  {"quillmont_account_status", "completed"}};
  EXPECT_EQ(peer.Bodies()[0].dump(), expect.dump());
  auto audit = Audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_NE(audit[0].find("\r\n  Webhook sent\r\nTerminal ID: TSPN0001\r\nPassword: xxxxxxxx"),
            std::string::npos)
      << audit[0];
}

// Endpoint, key and platform code by terminal; the partner ID falls back to
// the platform's organisation.
TEST_F(PartnerPush, SpordleEndpointsKeysAndBodies) {
  Terminal("TSPD0002", Settings("SPORDEV"), "M0000002");             // live, SPORDEV
  Terminal("THCR0001", Settings("HCR3", "&TESTHOST"), "M0000001");   // test by its flag
  Terminal("THCR0002", Settings("HCR3"), "M0000001", "ELAVON", false);  // live, disabled
  Push("TSPD0002");
  Push("THCR0001");
  Push("THCR0002");
  auto reqs = peer.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/test/v1/quillmont/onboarding-callback");
  EXPECT_EQ(reqs[0].Header("X-Api-Key"), kTestKey);
  EXPECT_EQ(reqs[1].target, "/test/v1/quillmont/onboarding-callback");
  EXPECT_EQ(reqs[2].target, "/v1/quillmont/onboarding-callback");
  EXPECT_EQ(reqs[2].Header("X-Api-Key"), kHcrKey);
  // The keys reach the partner in clear but are stored sealed.
  for (const char* key : {"SpordleTestApiKey", "HCRApiKey"})
    EXPECT_EQ(SETTLOADCOMMON(key).Text().rfind("gcm1:", 0), 0u) << key;
  OJson first = {{"orgName", "Hill Hockey"}, {"merchID", "M0000002"}, {"orgID", "ORG-552"},
                 {"partnerID", "ORG-552"},   {"termID", "TSPD0002"},  {"password", kPassword},
                 {"platform", "SPORDLE"},    {"status", "active"}};
  EXPECT_EQ(peer.Bodies()[0].dump(), first.dump());
  EXPECT_EQ(peer.Bodies()[1]["partnerID"], "ORG77");
  EXPECT_EQ(peer.Bodies()[1]["orgID"], "ORG-441");
  EXPECT_EQ(peer.Bodies()[1]["platform"], "SPORDLE");
  EXPECT_EQ(peer.Bodies()[2]["platform"], "HCR3");
  EXPECT_EQ(peer.Bodies()[2]["status"], "disabled");
  EXPECT_TRUE(op->Saw("Pushed live credentials for TSPD0002 to SPORDLE"));
  EXPECT_TRUE(op->Saw("Pushed test  credentials for THCR0001 to SPORDLE"));
  EXPECT_TRUE(op->Saw("Pushed live credentials for THCR0002 to HCR3"));
  EXPECT_EQ(Audit("M0000001").size(), 2u);
  for (const auto& a : Audit("M0000001")) {
    EXPECT_EQ(a.find(kPassword), std::string::npos);
    EXPECT_EQ(a.find(kHcrKey), std::string::npos);
  }
}

TEST_F(PartnerPush, SpordleFailures) {
  Terminal("THCR0003", Settings("HCR3"));
  const HttpsPeer::Answer bad[] = {HttpsPeer::Answer::Refused, HttpsPeer::Answer::Failure,
                                   HttpsPeer::Answer::Garbage, HttpsPeer::Answer::Nothing};
  for (auto a : bad) {
    peer.Reply(a);
    Push("THCR0003");
  }
  auto audit = Audit();
  ASSERT_EQ(audit.size(), 4u);
  for (const auto& a : audit) EXPECT_NE(a.find("Failed credential push to HCR3 "), std::string::npos);
  EXPECT_NE(audit[0].find(R"({"status":false,"error":"organization unknown"})"),
            std::string::npos);
  // No reply: nothing after the code and the blank.
  EXPECT_EQ(op->shown.back().text, "Failed credential push to HCR3 ");
  // In DEBUG mode the call keeps its command and reply for the developer:
  // the command holds neither the API key nor the password; the audit row
  // masks the password even where the partner echoes it.
  OPMODE = "DEBUG";
  DEBUGMODE = true;
  peer.Reply(HttpsPeer::Answer::Success,
             std::string(R"({"status":false,"echo":")") + kPassword + "\"}");
  Push("THCR0003");
  OPMODE = "NORMAL";
  DEBUGMODE = false;
  ASSERT_EQ(peer.Requests().size(), 5u);
  EXPECT_EQ(peer.Requests()[4].Header("X-Api-Key"), kHcrKey);
  EXPECT_NE(Audit().back().find(R"("echo":"xxxxxxxx")"), std::string::npos) << Audit().back();
  size_t files = 0;
  for (auto& f : std::filesystem::recursive_directory_iterator(CPROGRAMFOLDER)) {
    if (!f.is_regular_file()) continue;
    ++files;
    std::ifstream in(f.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(kHcrKey), std::string::npos) << f.path();
    if (f.path().extension() != ".recv") {  // the partner's own reply, kept as received
      EXPECT_EQ(text.str().find(kPassword), std::string::npos) << f.path();
    }
  }
  EXPECT_GT(files, 0u);
}

// A missing or unusable partner setting is named with the window it is
// entered in; nothing is sent.
TEST_F(PartnerPush, AMissingPartnerSettingNamesTheWindowThatHoldsIt) {
  Terminal("TKRZ0011", Settings("KREEZEE"));
  Terminal("TSPD0011", Settings("SPORDEV"), "M0000002");
  struct Case {
    const char* setting;
    const char* value;
    const char* tid;
    const char* text;
  } cases[] = {
      {"KreezeeWebhookURL", "", "TKRZ0011",
       "The partner's address is not set up (common setting KreezeeWebhookURL): enter it in All "
       "Settings"},
      {"KreezeeWebhookURL", "http://partner.example/api/quillmont/webhook", "TKRZ0011",
       "The partner's address must start with https:// (common setting KreezeeWebhookURL): "
       "correct it in All Settings"},
      {"SpordleTestApiKey", "", "TSPD0011",
       "The partner's API key is not set up (common setting SpordleTestApiKey): enter it in All "
       "Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_TRUE(SETTSAVECOMMON(c.setting, Value(c.value)));
    op->shown.clear();
    if (std::string(c.tid).rfind("TKRZ", 0) == 0) op->Answer("yes");  // Kreezee asks first
    Push(c.tid);
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown.back().text, c.text);
  }
  EXPECT_TRUE(peer.Requests().empty());
}

// A peer whose certificate the program does not trust is never sent the
// credentials; the attempt is a failure and is audited.
TEST_F(PartnerPush, UntrustedCertificateIsAFailedPush) {
  HttpsPeer impostor(HttpsTestServer::Certificate::OtherCa);
  SETTSAVECOMMON("KreezeeWebhookURL", Value(impostor.Url("/api/quillmont/webhook")));
  Terminal("TKRZ0007", Settings("KREEZEE"));
  op->Answer("yes");
  Push("TKRZ0007");
  EXPECT_TRUE(impostor.Requests().empty());
  EXPECT_TRUE(op->Saw("Webhook failed to send"));
  ASSERT_EQ(Audit().size(), 1u);
  EXPECT_NE(Audit()[0].find("Webhook Failed: "), std::string::npos);
  // No reply: the audit line ends there; curl's reason is in the error log.
  const std::string audit = Audit()[0];
  EXPECT_EQ(audit.substr(audit.size() - 20), "\r\nWebhook Response: ");
  EXPECT_NE(ReadFile(PROGRAMPATH("ErrorLog.htm")).find("curl"), std::string::npos);
}

// Processes of this one that are still running (a curl left by a killed
// push is handed to us as the subreaper).
std::vector<pid_t> LiveChildren() {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = ReadFile(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const char state = stat[close + 2];
    const pid_t parent = std::atoi(stat.c_str() + close + 4);
    if (parent == ::getpid() && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

// A push whose program is killed (kill -9) while the partner holds the call:
// no file holding the password stays behind, curl ends with the program
// instead of completing the push, and nothing is audited.
TEST_F(PartnerPush, PushKilledMidCallLeavesNoFileAndNoChild) {
  HttpsTestServer partner;
  HttpsTestServer::Response hold;
  hold.stall = true;
  partner.Serve("/api/quillmont/webhook", hold);
  SETTSAVECOMMON("KreezeeWebhookURL", Value(partner.Url("/api/quillmont/webhook")));
  HttpOptions o = HTTPDEFAULTOPTIONS();
  o.caFile = partner.CaFile();
  HTTPSETDEFAULTOPTIONS(o);
  Terminal("TKRZ0009", Settings("KREEZEE"));
  const std::filesystem::path tmp = MakeTempFolder("push-kill");
  ASSERT_FALSE(tmp.empty());
  const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  op->Answer("yes");
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    Push("TKRZ0009");
    ::_exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (partner.Requests().empty() && std::chrono::steady_clock::now() < deadline)
    ::usleep(20000);
  EXPECT_EQ(partner.Requests().size(), 1u) << "the push never reached the partner";
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);

  // curl goes with the program (reaped here as its new parent).
  std::vector<pid_t> left;
  for (int i = 0; i < 250; ++i) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    left = LiveChildren();
    if (left.empty()) break;
    ::usleep(20000);
  }
  EXPECT_EQ(left, std::vector<pid_t>{}) << "a child outlived the program";
  for (pid_t p : left) ::kill(p, SIGKILL);
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  if (oldTmp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", oldTmp.c_str(), 1);

  // No file anywhere the call worked, nor any holding the password.
  std::vector<std::string> files;
  for (const std::filesystem::path& root : {tmp, std::filesystem::path(CPROGRAMFOLDER)})
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
      if (f.is_regular_file() && (f.path().filename().string().rfind("HttpGet_", 0) == 0 ||
                                  ReadFile(f.path()).find(kPassword) != std::string::npos))
        files.push_back(f.path().string());
  EXPECT_EQ(files, std::vector<std::string>{});
  std::filesystem::remove_all(tmp);
  EXPECT_EQ(partner.Requests().size(), 1u);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MerchAudit"), 0);
}

TEST(PartnerPushPieces, Masking) {
  EXPECT_EQ(PUSHMASK("a PW b PWPW", {"PW"}), "a xxxxxxxx b xxxxxxxxxxxxxxxx");
  EXPECT_EQ(PUSHMASK("nothing", {""}), "nothing");
  HttpApiResult r;
  r.ran = true;
  r.status = 204;
  EXPECT_FALSE(PUSHWEBHOOKOK(r));  // no reply text
  r.body = R"({"success":false})";
  r.status = 200;
  EXPECT_FALSE(PUSHWEBHOOKOK(r));
  r.body = R"({"status":"true"})";
  EXPECT_FALSE(PUSHSPORDLEOK(r));  // a text is not true
}
