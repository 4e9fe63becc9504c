/*
 * Runs the gateway client (ZedivuvORE) and its free helpers against a local GatewayPeer, which is
 * a primary and a backup server whose answers each test can script. Each test points the client at
 * the peer through Use, fills a request (often with Sale), and calls SSLConnection. It then checks
 * the result fields and which server received which record. The backup is asked only when nothing
 * reached the primary. Once the request was written, any failure becomes "result unknown" and is
 * not retried. TearDown puts the settings lookup, mode and operator back so the next test starts
 * clean.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "common/Globals.h"
#include "common/Operator.h"
#include "platform/GatewayClient.h"
#include "support/GatewayPeer.h"

namespace {

using Act = GatewayPeer::Act;
using Cert = GatewayPeer::Cert;

// The client against a local gateway peer, with its settings in a map.
class GatewayClientTest : public ::testing::Test {
 protected:
  void SetUp() override { OPMODE = "NORMAL"; }
  void TearDown() override {
    // The installed lookup captures this fixture, so leaving it in place would let later code read
    // the map of a destroyed fixture.
    GATEWAYSETSETTINGS({});
    OPMODE = "NORMAL";
    SETOPERATOR(nullptr);
  }

  // The map is read each time a setting is asked for, so a test may change settings after Use (as
  // at 468 and 505). An empty backup host stands for no backup.
  void Use(const GatewayPeer& gw, std::string primary = GatewayPeer::kPrimaryHost,
           std::string backup = GatewayPeer::kBackupHost) {
    settings = {{"GatewayHost", primary},
                {"GatewayBackupHost", backup},
                {"GatewayPort", std::to_string(gw.Port())},
                {"GatewayCAFile", gw.CaFile()},
                {"GatewayConnectTimeout", "3"},
                {"GatewayHandshakeTimeout", "3"},
                {"GatewayReadTimeout", "5"}};
    GATEWAYSETSETTINGS([this](const std::string& name, const Value& def) {
      auto it = settings.find(name);
      // A name missing from the map falls back to the default the client passes, so settings left
      // out here keep the client's own defaults.
      return it == settings.end() ? def : Value(it->second);
    });
  }

  // A sale as the payment file sends it.
  static void Sale(ZedivuvORE& g, const std::string& ref = "BILL1") {
    g.Type("S");
    g.TermID("CANTID01");
    g.OperID("987");
    g.CardNum("4111111111111111");
    g.CardExp("1230");
    g.Amount(Decimal::FromText("12.50"));
    // With these values the record reads TYPE, TERMID, OPERID, CARD, EXP, AMT, REF in setter
    // order; 12.50 is sent as AMT=1250.
    g.RefNum(ref);
  }

  std::map<std::string, std::string> settings;
};

TEST_F(GatewayClientTest, ApprovedSaleGoesOutOnceAsRecordWithFlagLast) {
  GatewayPeer gw;
  Use(gw);
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_TRUE(g.IsApproved());
  EXPECT_EQ(g.Approved(), 1);
  EXPECT_EQ(g.ResultText(), "APPROVED");
  EXPECT_FALSE(g.ReturnedAuthNumber().empty());
  EXPECT_FALSE(g.ResultUnknown());
  EXPECT_EQ(g.HostUsed(), GatewayPeer::kPrimaryHost);
  ASSERT_EQ(gw.primary.Requests().size(), 1u);
  // The flag DARIZUVIVO=Y is appended after the caller's tags; the primary answers, so the backup
  // never sees the request.
  EXPECT_EQ(gw.primary.Requests()[0],
            "TYPE=S&TERMID=CANTID01&OPERID=987&CARD=4111111111111111&EXP=1230&AMT=1250&"
            "REF=BILL1&DARIZUVIVO=Y");
  EXPECT_TRUE(gw.backup.Requests().empty());
}

TEST_F(GatewayClientTest, DeclineIsNotApprovedAndNotRetried) {
  GatewayPeer gw;
  gw.primary.Default({Act::Decline});
  Use(gw);
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_FALSE(g.IsApproved());
  // A decline is an answer that was received, so it is neither unknown nor sent to the backup.
  EXPECT_EQ(g.ErrorNumber(), "0051");
  EXPECT_EQ(g.ResultText(), "DECLINED");
  EXPECT_FALSE(g.ResultUnknown());
  EXPECT_EQ(gw.primary.Requests().size(), 1u);
  EXPECT_TRUE(gw.backup.Requests().empty());
}

// Nothing reached the primary: the backup is asked, once.
struct FailoverCase {
  const char* name;
  Cert primaryCert;
  // deadPrimary puts the primary on kDeadHost, where nothing listens.
  bool deadPrimary;
  // primaryByName addresses the primary as "localhost", so its WrongName certificate is checked
  // against that name.
  bool primaryByName;
};

class GatewayFailoverTest : public GatewayClientTest,
                            public ::testing::WithParamInterface<FailoverCase> {};

TEST_P(GatewayFailoverTest, BackupAnswersWhenPrimaryNeverGotTheRequest) {
  const FailoverCase& c = GetParam();
  GatewayPeer gw(c.primaryCert);
  Use(gw, c.deadPrimary ? GatewayPeer::kDeadHost
                        : (c.primaryByName ? "localhost" : GatewayPeer::kPrimaryHost));
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_TRUE(g.IsApproved()) << g.ResultText();
  EXPECT_EQ(g.HostUsed(), GatewayPeer::kBackupHost);
  EXPECT_TRUE(gw.primary.Requests().empty());
  EXPECT_EQ(gw.backup.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayFailoverTest,
    ::testing::Values(FailoverCase{"ClosedPort", Cert::Localhost, true, false},
                      FailoverCase{"HandshakeFails", Cert::NoHandshake, false, false},
                      FailoverCase{"WrongCertificateName", Cert::WrongName, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayClientTest, CertificateForAnotherNameIsRefused) {
  // Both servers carry the wrong name and the backup host is empty, so there is no fallback and
  // the refusal surfaces as 9011.
  GatewayPeer gw(Cert::WrongName, Cert::WrongName);
  Use(gw, "localhost", "");
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_EQ(g.ErrorNumber(), "9011");
  EXPECT_EQ(g.ResultText(), "ERR Cannot Connect SSL");
  EXPECT_FALSE(g.ResultUnknown());
  EXPECT_TRUE(gw.primary.Requests().empty());
}

TEST_F(GatewayClientTest, UntrustedRootsAreRefused) {
  GatewayPeer gw;
  GatewayPeer other;  // its CA is not the one the server's certificate comes from
  Use(gw);
  // The CA file is swapped after Use; this works only because the lookup reads the map live.
  settings["GatewayCAFile"] = other.CaFile();
  settings["GatewayBackupHost"] = "";
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_EQ(g.ResultText(), "ERR Cannot Connect SSL");
  EXPECT_TRUE(gw.primary.Requests().empty());
}

TEST_F(GatewayClientTest, BothHostsUnreachable) {
  GatewayPeer gw;
  // Neither host answers, so the text is the plain connect failure rather than the SSL one.
  // Nothing was written, so the result is known.
  Use(gw, GatewayPeer::kDeadHost, "127.0.0.4");
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_EQ(g.ErrorNumber(), "9011");
  EXPECT_EQ(g.ResultText(), "ERR Cannot connect");
  EXPECT_EQ(g.Approved(), 0);
  EXPECT_FALSE(g.ResultUnknown());
}

// Once the request was written, a missing answer (or a failure text in its
// place) is "result unknown": the backup never sees the request.
struct UnknownCase {
  const char* name;
  GatewayPeer::Answer answer;
  // The text expected after "RESULT UNKNOWN - " in the result.
  const char* failure;
};

class GatewayUnknownTest : public GatewayClientTest,
                           public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(GatewayUnknownTest, NoFailoverAfterTheRequestWasWritten) {
  const UnknownCase& c = GetParam();
  GatewayPeer gw;
  gw.primary.Default(c.answer);
  Use(gw);
  // A short read timeout keeps NeverAnswers well under the 4-second bound checked at 512.
  settings["GatewayReadTimeout"] = "0.5";
  ZedivuvORE g;
  Sale(g);
  const auto t0 = std::chrono::steady_clock::now();
  g.SSLConnection();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(secs, 4.0);
  EXPECT_FALSE(g.IsApproved());
  EXPECT_TRUE(g.ResultUnknown());
  EXPECT_EQ(g.ErrorNumber(), "9012");
  EXPECT_EQ(g.ResultText(), std::string("RESULT UNKNOWN - ") + c.failure);
  EXPECT_EQ(gw.primary.Requests().size(), 1u);
  EXPECT_TRUE(gw.backup.Requests().empty());
  // Zero connections shows the backup was not even opened, not merely left unwritten.
  EXPECT_EQ(gw.backup.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayUnknownTest,
    ::testing::Values(
        UnknownCase{"ClosedAfterRead", {Act::CloseAfterRead}, kGwNotResponding},
        UnknownCase{"NeverAnswers", {Act::NeverAnswer}, kGwNotResponding},
        UnknownCase{"ReplyTooLong", {Act::Reply, std::string(70000, 'x')}, kGwReplyTooLong},
        // The gateway's own failure text is no record: kept whole, no code read from it.
        UnknownCase{"ReplyIsAFailureText", {Act::Reply, "ERR Invalid Request"},
                    "ERR Invalid Request"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayClientTest, ReplySplitAcrossRecordsIsReadWhole) {
  GatewayPeer gw;
  const std::string longText(3000, 'T');
  // The reply arrives in pieces; the client must join them before splitting tags, or TEXT and the
  // later AUTH and BATCH would be cut.
  gw.primary.Default({Act::Split, "CODE=0000&TEXT=" + longText + "&AUTH=778899&BATCH=12", 4, 200});
  Use(gw);
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_TRUE(g.IsApproved());
  EXPECT_EQ(g.ReturnedAuthNumber(), "778899");
  EXPECT_EQ(g.ResultText(), longText);
  EXPECT_EQ(g.GetRespField("BATCH", "-"), "12");
  // A tag missing from the reply gives back the caller's default.
  EXPECT_EQ(g.GetRespField("NOSUCH", "-"), "-");
}

TEST_F(GatewayClientTest, ValuesCannotAddTags) {
  GatewayPeer gw;
  Use(gw);
  ZedivuvORE g;
  g.TermID("MERCH001");
  g.OperID("987");
  g.Type("V");
  // The text amount is sent trimmed, as "1250".
  g.Amount(std::string("  1250"));
  // The ampersands stay inside the REF value; read back as one record, it adds no TYPE or CARD
  // tag.
  g.RefNum("X&TYPE=R&CARD=5555555555554444");
  g.SSLConnection();
  ASSERT_EQ(gw.primary.Records().size(), 1u);
  const TagValue got = gw.primary.Records()[0];
  EXPECT_EQ(got.GetValue("TYPE"), "V");
  EXPECT_EQ(got.GetValue("REF"), "X&TYPE=R&CARD=5555555555554444");
  EXPECT_EQ(got.GetValue("AMT"), "1250");
  EXPECT_FALSE(got.Has("CARD"));
}

TEST_F(GatewayClientTest, AmountsAndFlag) {
  struct Case {
    Decimal amount;
    const char* cents;
  };
  // Amounts are sent in whole cents: 0.005 becomes 1, 1234567.891 becomes 123456789 (the .891
  // gives 89), and -3.10 becomes -310.
  for (const Case& c : {Case{Decimal::FromText("12.5"), "1250"}, Case{Decimal::FromText("0.005"), "1"},
                        Case{Decimal::FromText("1234567.891"), "123456789"},
                        Case{Decimal::FromText("-3.10"), "-310"}}) {
    ZedivuvORE g;
    g.Amount(c.amount);
    EXPECT_EQ(g.oReq.GetValue("AMT"), c.cents) << c.amount.ToString();
  }
  GatewayPeer gw;
  Use(gw);
  ZedivuvORE g;
  // The leading "&" is dropped. Because the flag is given here, it is not appended a second time
  // (see 588).
  g.AddToTransaction("&TYPE=B");
  g.AddToTransaction("DARIZUVIVO=Y");
  // A text without "=" names no tag of its own: it becomes the tag "x".
  g.AddToTransaction("FORCECLOSE");
  EXPECT_FALSE(g.oReq.Has("FORCECLOSE"));
  g.SSLConnection();
  ASSERT_EQ(gw.primary.Requests().size(), 1u);
  EXPECT_EQ(gw.primary.Requests()[0], "TYPE=B&DARIZUVIVO=Y&x");
}

TEST_F(GatewayClientTest, RawRequestUsesThePortSettingAndFailsOverOnlyBeforeWriting) {
  GatewayPeer gw;
  // The peer's port differs from 1443, so reaching it at all proves the raw call read GatewayPort.
  ASSERT_NE(gw.Port(), 1443);
  Use(gw, GatewayPeer::kDeadHost);
  bool written = true;
  // The primary host is dead, so the raw record goes to the backup with the flag appended.
  std::string reply = GATEWAYRAWTRAN(std::string("TERMID=M1&OPERID=001&TYPE=V&AMT=100&REF=R1"),
                                     &written);
  EXPECT_TRUE(written);
  EXPECT_EQ(GETTEXTFIELD(reply), "APPROVED");
  ASSERT_EQ(gw.backup.Requests().size(), 1u);
  EXPECT_EQ(gw.backup.Requests()[0], "TERMID=M1&OPERID=001&TYPE=V&AMT=100&REF=R1&DARIZUVIVO=Y");

  // Now the primary takes the request and closes, so kGwNotResponding comes back and the backup
  // count stays at one.
  gw.primary.Default({Act::CloseAfterRead});
  Use(gw);
  reply = GATEWAYRAWTRAN(std::string("TYPE=V&REF=R2&DARIZUVIVO=Y"), &written);
  EXPECT_EQ(reply, kGwNotResponding);
  EXPECT_TRUE(written);
  EXPECT_EQ(gw.primary.Requests().size(), 1u);
  EXPECT_EQ(gw.backup.Requests().size(), 1u);  // still only the first one
}

TEST_F(GatewayClientTest, TestModeGoesToTheTestHostAndShowsTheReply) {
  GatewayPeer gw;
  // Both normal hosts are dead, so an approval here can only come from GatewayTestHost.
  Use(gw, GatewayPeer::kDeadHost, GatewayPeer::kDeadHost);
  settings["GatewayTestHost"] = GatewayPeer::kBackupHost;
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  // TEST mode routes to the test host and shows the raw reply to the operator exactly once.
  OPMODE = "TEST";
  ZedivuvORE g;
  Sale(g);
  g.SSLConnection();
  EXPECT_TRUE(g.IsApproved());
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text.rfind("Response: CODE=0000&TEXT=APPROVED&AUTH=", 0), 0u)
      << op->shown[0].text;
  EXPECT_EQ(gw.backup.Requests().size(), 1u);
}

TEST(GatewayText, TextFieldAndMasking) {
  struct Case {
    const char* reply;
    const char* text;
  };
  for (const Case& c : {Case{"CODE=0051&TEXT=DECLINED&AUTH=", "DECLINED"},
                        Case{"CODE=0000&AUTH=1", ""}, Case{"TEXT=", ""},
                        Case{"CODE=1&TEXT=LAST", "LAST"}}) {
    EXPECT_EQ(GETTEXTFIELD(c.reply), c.text) << c.reply;
  }
  TagValue req("TYPE=S&CARD=4111111111111111&EXP=1230&CVV2=123&TOKEN=tok9&PASSWORD=pw&REF="
               "note 5555555555554444");
  // The card keeps only its last four digits. EXP, CVV2, TOKEN and PASSWORD values are hidden, and
  // so is a card number inside free text such as REF.
  const std::string masked = GATEWAYMASKED(req);
  for (const char* secret : {"4111111111111111", "1230", "CVV2=123", "tok9", "=pw",
                             "5555555555554444"})
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
  EXPECT_NE(masked.find("CARD=**1111"), std::string::npos) << masked;
}

}  // namespace
