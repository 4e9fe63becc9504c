// The "Batch Ops" menu against the local gateway peer: balance and close,
// completion, void and return with their letters, the bulk void file with
// approvals, declines and a silent host (and run again), the journal that
// never sends a money request twice, amounts, and deleting transactions.
#include <gtest/gtest.h>

#include <filesystem>

#include "acquirers/BatchOp.h"
#include "acquirers/TranOps.h"
#include "acquirers/TransactionCls.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "funding/PayFile.h"
#include "platform/GatewayClient.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/GatewayPeer.h"
#include "support/QtApp.h"
#include "support/TestUser.h"
#include "ui/KitTest.h"

namespace {

using Act = GatewayPeer::Act;

// Each case pairs typed text with the cents BATCHCENTS must give, and any refusal must also leave
// a reason in `why`. Accepted text is trimmed and may carry trailing zeros ("12.500" gives 1250).
// The cases refuse a third nonzero decimal ("12.505"), a sign, an exponent, a comma, a second
// point and a lone point.
TEST(BatchRules, AmountsAreExactMoreThanZeroAndWholeCents) {
  // This is the ceiling passed as `most`. Per the cases, 9999.99 is accepted and 10000.00 refused,
  // so it is 999999 with two decimals.
  const Decimal most = Decimal::FromParts(999999, 2);
  struct Case {
    const char* text;
    const char* cents;  // nullptr: refused
  } cases[] = {
      {"12.50", "1250"},       {"12.5", "1250"},      {"000000000.29", "29"}, {"0.01", "1"},
      {"9999.99", "999999"},   {"12.500", "1250"},    {" 7 ", "700"},         {"0", nullptr},
      {"0.00", nullptr},       {"-5.00", nullptr},    {"12.505", nullptr},    {"0.001", nullptr},
      {"10000.00", nullptr},   {"1e3", nullptr},      {"", nullptr},          {"12.5.0", nullptr},
      {"12,50", nullptr},      {".", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto a = BATCHPARSEAMOUNT(c.text, most, &why);
    if (!c.cents) {
      EXPECT_FALSE(a);
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(a) << why;
    EXPECT_EQ(BATCHCENTS(*a), c.cents);
  }
  // The expected references are "ADM", then the day of the year in three digits, then the seconds
  // since midnight in five. Day 348 at 09:30:00 gives 348 and 34200. The first day at 00:00:05
  // gives 001 and 00005.
  EXPECT_EQ(BATCHRETURNREF("20261214093000"), "ADM34834200");
  EXPECT_EQ(BATCHRETURNREF("20260101000005"), "ADM00100005");
}

// Each line is cut by position: 8 characters of terminal ID, 3 of batch, "C" and a type digit, a
// 12-character amount, then the reference, which is trimmed but keeps its inner spaces. Per the
// cases, C3 becomes void type "M", and C1 and C7 become "V". C5 is refused with badType set. A bad
// terminal, batch or amount, a zero or sub-cent amount, a missing reference or a control character
// is refused with badType false.
TEST(BatchRules, VoidFileLinesAreReadByPositionAndRefusedWhenUnsafe) {
  struct Case {
    const char* line;
    const char* type;  // the void type, "" when refused
    const char* cents;
    const char* ref;
    bool badType;
  } cases[] = {
      {"CANTID01001C3000000012.50REF123\r", "M", "1250", "REF123", false},
      {"CANTID01002C1000000000.29  REF 9  ", "V", "29", "REF 9", false},
      {"CANTID01002C7000000100.00R", "V", "10000", "R", false},
      {"CANTID01001C5000000012.50REF123", "", "", "", true},
      {"CANT-D01001C1000000012.50REF123", "", "", "", false},
      {"CANTID01A01C1000000012.50REF123", "", "", "", false},
      {"CANTID01001C1000000000.00REF123", "", "", "", false},
      {"CANTID01001C100000012.505REF123", "", "", "", false},
      {"CANTID01001C1-00000012.50REF123", "", "", "", false},
      {"CANTID01001C1000000012.50", "", "", "", false},
      {"CANTID01001C1000000012.50R\x01", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The second argument is the file's line number, which is kept in `number` whether the line is
    // accepted or refused.
    const BatchVoidLine l = BATCHVOIDLINE(c.line, 3);
    EXPECT_EQ(l.number, 3);
    EXPECT_EQ(l.badType, c.badType);
    // An empty expected type marks a line that must be refused, and a refused line must carry an
    // error text.
    if (*c.type == 0) {
      EXPECT_FALSE(l.error.empty());
      continue;
    }
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.voidType, c.type);
    EXPECT_EQ(BATCHCENTS(l.amount), c.cents);
    EXPECT_EQ(l.ref, c.ref);
  }
  // Empty lines are left out; the others keep their line numbers.
  const auto lines = BATCHVOIDREAD("\r\nCANTID01001C3000000012.50A\r\n   \r\nCANTID01001C1000000001.00B");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 2);
  EXPECT_EQ(lines[1].number, 4);
  // A reference cannot add or replace tags of the request.
  const BatchVoidLine evil = BATCHVOIDLINE("CANTID01001C1000000001.00X&TYPE=S&AMT=999999");
  ASSERT_EQ(evil.error, "");
  // The request is rendered to text and parsed back, so the check sees what would go out. REF
  // holds the whole reference, TYPE stays "V" from C1, and AMT stays 100 from the amount 1.00.
  const TagValue req(BATCHVOIDREQUEST(evil).GetTVString());
  EXPECT_EQ(req.GetValue("REF"), "X&TYPE=S&AMT=999999");
  EXPECT_EQ(req.GetValue("TYPE"), "V");
  EXPECT_EQ(req.GetValue("AMT"), "100");
}

// The scripted operator, also keeping the values each form was opened with.
class FormOperator : public ScriptedOperator {
 public:
  // This holds one entry per form opened, in order, each the field values as text. Logical fields
  // appear as ".T." and ".F." in the expectations.
  std::vector<std::vector<std::string>> opened;
  // The opening values are recorded before the scripted answer is taken, so a reopened form shows
  // what the operator typed on the previous try.
  std::optional<Array> Form(const FormRequest& request) override {
    std::vector<std::string> values;
    for (const auto& f : request.fields) values.push_back(XTOC(f.value));
    opened.push_back(values);
    return ScriptedOperator::Form(request);
  }
};

// Each test runs with a database fixture, the scripted FormOperator and a local GatewayPeer that
// has a primary and a backup server, and the gateway settings point at that peer.
class BatchOpTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // A skipped or failed database setup stops here, so no operator, user or peer is set up.
    if (IsSkipped() || HasFatalFailure()) return;
    fop = std::make_shared<FormOperator>();
    // `op` and `fop` are the same operator object: the tests read boxes through `op` and form
    // openings through `fop`.
    op = fop;
    SETOPERATOR(fop);
    SIGNINTESTUSER("opsuser", "QT");
    PAYFILEINSTALL();
    TRANOPSINSTALL();
    gw = std::make_unique<GatewayPeer>();
    Setting("GatewayHost", GatewayPeer::kPrimaryHost);
    Setting("GatewayBackupHost", GatewayPeer::kBackupHost);
    // The port is the peer's listening port. The one-unit read timeout bounds how long a
    // NeverAnswer or CloseAfterRead script holds a request.
    Setting("GatewayPort", Value(gw->Port()));
    Setting("GatewayConnectTimeout", Value(2));
    Setting("GatewayReadTimeout", Value(1));
    ASSERT_TRUE(SETTSAVEINI("Program", "GatewayCAFile", Value(gw->CaFile())));
    // This clears the values the dialogs remember between calls, so each test's first form opens
    // empty, as the first close test expects.
    BATCHREMEMBERED() = {};
  }
  void TearDown() override {
    // One test switches to "TEST" mode, and resetting the mode here keeps later tests on the
    // normal hosts.
    OPMODE = "NORMAL";
    gw.reset();
    GATEWAYSETSETTINGS({});
    SIGNOUTTESTUSER();
    DbFixture::TearDown();
  }
  // The cache is flushed after every save so the next read of the setting sees the new value.
  void Setting(const std::string& name, const Value& value) {
    ASSERT_TRUE(SETTSAVE(name, value)) << name;
    CACHEFLUSH();
  }
  // These are the requests the primary server received, as tags. The backup is read separately
  // where a test checks that no failover happened.
  std::vector<TagValue> Sent() const { return gw->primary.Records(); }
  // The texts of boxes and questions (forms and pickers have none).
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& s : op->shown)
      if (!s.text.empty()) out.push_back(s.text);
    return out;
  }
  // The plain messages only.
  std::vector<std::string> Said() const {
    std::vector<std::string> out;
    for (const auto& s : op->shown)
      if (s.kind != MsgKind::Question) out.push_back(s.text);
    return out;
  }
  // This gives each journal row's kind and state in id order, comma-joined, for example
  // "V:UNKNOWN,V:APPROVED". Tests that expect no money request compare it with "".
  std::string Journal() {
    return db->Scalar("SELECT GROUP_CONCAT(CONCAT(Kind,':',State) ORDER BY id) FROM gatewayreq");
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    // The void-file runs write their log next to this file as "<path>.res".
    const std::string path = CPROGRAMFOLDER + name;
    EXPECT_TRUE(MEMOWRIT(path, text));
    return path;
  }

  std::shared_ptr<FormOperator> fop;
  std::unique_ptr<GatewayPeer> gw;
};

// There are three form answers. Disabling without force raises a box and reopens the form, a
// two-character batch raises a box and reopens it, and the cancel ends the dialog. Each reopening
// shows exactly what was typed before.
TEST_F(BatchOpTest, BatchCloseRefusesBeforeSendingAndReopensWithTheTypedValues) {
  // Disable without force, then a short batch, then cancel: nothing is sent.
  op->Answer("CANTID01|007|F|T");
  op->Answer("CANTID01|07|T|T");
  op->Answer("<cancel>");
  BATCHCLOSE(true);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"You have selected to disable the TermID CANTID01\r\nbut not "
                                      "to force close all transactions.",
                                      "Terminal ID must be 8 characters and Batch Number must be 3 "
                                      "characters"}));
  ASSERT_EQ(fop->opened.size(), 3u);
  // The fields are terminal ID, batch and two logicals. The first opening has empty text and both
  // logicals off.
  EXPECT_EQ(fop->opened[0], (std::vector<std::string>{"", "", ".F.", ".F."}));
  EXPECT_EQ(fop->opened[1], (std::vector<std::string>{"CANTID01", "007", ".F.", ".T."}));
  EXPECT_EQ(fop->opened[2], (std::vector<std::string>{"CANTID01", "07", ".T.", ".T."}));
}

TEST_F(BatchOpTest, BalanceThenForcedCloseAndTheTerminalDisabled) {
  // This row is Active = 1 so the disable at the end has something to set to 0.
  db->Exec("INSERT INTO gateway.TermInfo (TerminalID, Active) VALUES ('CANTID01', 1)");
  // A balance request needs no letter.
  SIGNINTESTUSER("viewer", "");
  op->Answer("CANTID01|007|F|F");
  // With false, only a balance is asked for, so exactly one TYPE=B request is sent.
  BATCHCLOSE(false);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(gw->primary.Requests()[0], "TERMID=CANTID01&OPERID=007&TYPE=B&DARIZUVIVO=Y");
  EXPECT_EQ(op->shown.back().text, "Batch Balance Successful\r\nAPPROVED");
  // A close needs "Q".
  BATCHCLOSE(true);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_NE(LASTSTOPBOX(*op).find("Q - "), std::string::npos);

  SIGNINTESTUSER("opsuser", "Q");
  op->shown.clear();
  // The answers are, in order: the form, "yes" to continue after the balance, and "yes" to
  // disabling the terminal.
  op->Answer("CANTID01|007|T|T");  // the remembered values are offered
  op->Answer("yes");
  op->Answer("yes");
  BATCHCLOSE(true);
  // The terminal and batch are remembered from the balance, but both logicals open off again.
  EXPECT_EQ(fop->opened.back(), (std::vector<std::string>{"CANTID01", "007", ".F.", ".F."}));
  // There are three requests in all: the earlier balance, this run's balance with FORCECLOSE, and
  // TYPE=D with FORCECLOSE.
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(gw->primary.Requests()[1], "TERMID=CANTID01&OPERID=007&TYPE=B&FORCECLOSE=Y&DARIZUVIVO=Y");
  EXPECT_EQ(gw->primary.Requests()[2], "TERMID=CANTID01&OPERID=007&TYPE=D&FORCECLOSE=Y&DARIZUVIVO=Y");
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{
                "Batch balance reported\r\nAPPROVED\r\nContinue with batch close and disable the TermID?",
                "Batch close approved\r\nSETTLED\r\n(All transcations settled)",
                "Disable the TermID CANTID01 ?", "TermID CANTID01 has been disabled"}));
  EXPECT_EQ(db->Scalar("SELECT Active FROM gateway.TermInfo WHERE TerminalID='CANTID01'"), "0");
  EXPECT_EQ(Journal(), "");  // balance and close move no money of their own
}

TEST_F(BatchOpTest, ADeclinedOrSilentCloseIsReportedAndNotRepeated) {
  // The first close is declined outright, which gives one request and one stop box and asks no
  // question.
  gw->primary.Script({{Act::Decline}});
  op->Answer("CANTID01|007|F|F");
  BATCHCLOSE(true);
  EXPECT_EQ(LASTSTOPBOX(*op), "Batch Close: Batch Close not approved\r\nDECLINED");
  // On the second run the balance is approved, the operator continues, and the close gets no
  // answer. That makes 3 requests in total and none to the backup, so the unanswered close is not
  // retried on the other host.
  gw->primary.Script({{Act::Approve}, {Act::NeverAnswer}});
  op->Answer("CANTID01|007|F|F");
  op->Answer("yes");
  BATCHCLOSE(true);
  EXPECT_EQ(Sent().size(), 3u);
  EXPECT_TRUE(gw->backup.Requests().empty());
  EXPECT_NE(LASTSTOPBOX(*op).find("Batch close not approved\r\nRESULT UNKNOWN"), std::string::npos);
  EXPECT_NE(LASTSTOPBOX(*op).find("Check it with the gateway"), std::string::npos);
}

TEST_F(BatchOpTest, MoneyDialogsOpenWithTheirMerchantIdDefaults) {
  // The completion offers the company's five-character ID prefix (of an
  // active merchant); the void its placeholder ID.
  db->Exec("INSERT INTO merchant (MerchID,Name,Status) VALUES ('AAAAA001','Closed','C'),"
           "('CVTAB002','Two','A'),('CVTAB001','One','A')");
  // Both dialogs are cancelled at their forms, so only the opening values matter. AAAAA001 has
  // status 'C', so the prefix comes from the active CVTAB rows.
  op->Answer("<cancel>");
  BATCHCOMPL();
  op->Answer("<cancel>");
  BATCHVOID();
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(fop->opened.size(), 2u);
  EXPECT_EQ(fop->opened[0][0], "CVTAB");
  EXPECT_EQ(fop->opened[1][0], "QMxx9999");
  EXPECT_EQ(fop->opened[1][1], "001");
}

TEST_F(BatchOpTest, MoneyRequestsGoOutOnceAsTyped) {
  // Completion, void and return: the request tags in the gateway's order.
  op->Answer("MERCH001|005|12.5|PRE123");
  op->Answer("yes");
  BATCHCOMPL();
  op->Answer("MERCH001|005|20.00|654321|REF77");
  op->Answer("yes");
  BATCHVOID();
  op->Answer("MERCH001|005|4111111111111111|1229|7.25|ADMRET1");
  op->Answer("yes");
  BATCHRETURN();
  const auto req = gw->primary.Requests();
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[0], "TYPE=C&TERMID=MERCH001&OPERID=005&AMT=1250&REF=PRE123&CARD=0&EXP=0000&DARIZUVIVO=Y");
  EXPECT_EQ(req[1],
            "TYPE=V&TERMID=MERCH001&OPERID=005&AMT=2000&AUTH=654321&REF=REF77&CARD=0&EXP=0000&"
            "DARIZUVIVO=Y");
  EXPECT_EQ(req[2],
            "TYPE=R&TERMID=MERCH001&OPERID=005&CARD=4111111111111111&EXP=1229&AMT=725&REF=ADMRET1&"
            "DARIZUVIVO=Y");
  // There is one journal row per request, each APPROVED.
  EXPECT_EQ(Journal(), "C:APPROVED,V:APPROVED,R:APPROVED");
  // The card never shows in clear: not in the confirmation, the reply or the journal.
  for (const auto& s : op->shown) EXPECT_EQ(s.text.find("4111111111111111"), std::string::npos);
  // The boxes run in this order: completion confirmation and reply, void confirmation and reply.
  // Index 4 is therefore the return's confirmation, which shows only the last four digits of the
  // card.
  EXPECT_NE(Boxes()[4].find("Card : **1111"), std::string::npos);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM gatewayreq WHERE Reply LIKE '%4111111111111111%'"), 0);
  // The return's defaults: the remembered merchant and batch.
  EXPECT_EQ(fop->opened[2][0], "MERCH001");
  EXPECT_EQ(fop->opened[2][1], "005");
  // The return form offers a fresh reference starting with "ADM" and the day of the year, in the
  // BATCHRETURNREF form.
  EXPECT_EQ(fop->opened[2][5].rfind("ADM348", 0), 0u);

  // The same void again is refused without a request.
  op->shown.clear();
  op->Answer("MERCH001|005|20.00|654321|REF77");
  op->Answer("yes");
  // This void has the same merchant, batch, amount, auth and reference as the approved one. It is
  // refused with a stop box and no request.
  BATCHVOID();
  EXPECT_EQ(gw->primary.Requests().size(), 3u);
  EXPECT_NE(LASTSTOPBOX(*op).find("approved on"), std::string::npos);
}

TEST_F(BatchOpTest, AnUnansweredVoidIsNeverSentAgainButADeclinedOneMay) {
  // With CloseAfterRead, the peer reads the request and drops the connection, so the void's result
  // is unknown.
  gw->primary.Script({{Act::CloseAfterRead}, {Act::Decline}, {Act::Approve}});
  for (int i = 0; i < 2; ++i) {
    op->Answer("MERCH001|005|20.00|654321|REF77");
    op->Answer("yes");
    BATCHVOID();
  }
  // The second identical void was refused because the first stands as UNKNOWN in the journal, and
  // the backup was not tried either.
  EXPECT_EQ(gw->primary.Requests().size(), 1u);
  EXPECT_TRUE(gw->backup.Requests().empty());
  EXPECT_EQ(Journal(), "V:UNKNOWN");
  EXPECT_NE(Boxes().back().find("no answer came back"), std::string::npos);

  // REF78 is declined and then approved, so a declined void may be sent again. The journal still
  // has two rows: the retry leaves REF78's single row APPROVED.
  for (int i = 0; i < 2; ++i) {
    op->Answer("MERCH001|005|20.00|654321|REF78");
    op->Answer("yes");
    BATCHVOID();
  }
  EXPECT_EQ(gw->primary.Requests().size(), 3u);
  EXPECT_EQ(Journal(), "V:UNKNOWN,V:APPROVED");
}

TEST_F(BatchOpTest, AReturnTypedAgainAfterNoAnswerGoesOnlyWhenTheOperatorSaysSo) {
  // The first return is dropped after reading; the next two requests are approved.
  gw->primary.Script({{Act::CloseAfterRead}, {Act::Approve}, {Act::Approve}});
  auto typeReturn = [&](const std::string& amount, const std::string& ref) {
    op->Answer("MERCH001|005|4111111111111111|1229|" + amount + "|" + ref);
    op->Answer("yes");
  };
  typeReturn("7.25", "ADMRET1");
  BATCHRETURN();
  ASSERT_EQ(Journal(), "R:UNKNOWN");
  // The same return with the fresh reference the dialog gives: named, and
  // not sent when the operator says no.
  op->shown.clear();
  // This return has another reference but the same merchant and amount as the unknown one. The
  // operator is warned, with ADMRET1 named, and answers "no".
  typeReturn("7.25", "ADMRET2");
  op->Answer("no");
  BATCHRETURN();
  EXPECT_EQ(gw->primary.Requests().size(), 1u);
  ASSERT_GE(Boxes().size(), 2u);
  EXPECT_NE(Boxes()[Boxes().size() - 2].find(
                "A return of $7.25 on MERCH001 (Ref ADMRET1) was sent on"),
            std::string::npos);
  EXPECT_EQ(LASTSTOPBOX(*op), "Corvanta - Return: The return was not sent.");
  // Another amount is no repeat of it; the same one goes when the operator says yes.
  typeReturn("7.26", "ADMRET3");
  BATCHRETURN();
  typeReturn("7.25", "ADMRET4");
  op->Answer("yes");
  BATCHRETURN();
  EXPECT_EQ(gw->primary.Requests().size(), 3u);
  EXPECT_EQ(Journal(), "R:UNKNOWN,R:APPROVED,R:APPROVED");
}

TEST_F(BatchOpTest, AnAnswerWithoutAResultCodeIsNoDeclineAndTheVoidIsNotSentAgain) {
  // The gateway read the request and answered, but not with a result code:
  // whether it voided is unknown, so the void is never sent again.
  const char* replies[] = {"TEXT=BUSY", "garbled answer", "CODE=&TEXT=BUSY"};
  int n = 0;
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    const std::string ref = "REF" + std::to_string(++n);
    // Each reply is scripted for a single request. The second try with the same reference is
    // refused, so the request count grows by one per reply.
    gw->primary.Script({{Act::Reply, reply}});
    for (int i = 0; i < 2; ++i) {
      op->Answer("MERCH001|005|20.00|654321|" + ref);
      op->Answer("yes");
      BATCHVOID();
    }
    EXPECT_EQ(gw->primary.Requests().size(), static_cast<size_t>(n));
    EXPECT_NE(LASTSTOPBOX(*op).find("no answer came back"), std::string::npos);
  }
  EXPECT_EQ(Journal(), "V:UNKNOWN,V:UNKNOWN,V:UNKNOWN");
  // A line of a void file the same way: running the file again sends nothing.
  const std::string path = WriteFile("voids.txt", "CANTID01001C1000000002.29REF-B\r\n");
  gw->primary.Script({{Act::Reply, "TEXT=BUSY"}});
  op->Answer("ok");
  ASSERT_TRUE(BATCHVOIDFILEPATH(path));
  op->Answer("ok");
  ASSERT_TRUE(BATCHVOIDFILEPATH(path));
  EXPECT_EQ(gw->primary.Requests().size(), 4u);
  EXPECT_EQ(Journal(), "V:UNKNOWN,V:UNKNOWN,V:UNKNOWN,V:UNKNOWN");
}

// The form's fields are merchant, batch, amount and reference. The refusals come from 0, a
// negative amount, 3.005 and a merchant ID with "-". That gives four boxes, then a fifth opening
// that is cancelled.
TEST_F(BatchOpTest, AmountsThatMoveNoMoneyOrSubCentsAreRefusedBeforeSending) {
  // Each bad amount reopens the form with what was typed; then cancel.
  op->Answer("MERCH001|005|0|PRE1");
  op->Answer("MERCH001|005|-3.00|PRE1");
  op->Answer("MERCH001|005|3.005|PRE1");
  op->Answer("MERCH-01|005|3.00|PRE1");
  op->Answer("<cancel>");
  BATCHCOMPL();
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(fop->opened.size(), 5u);
  EXPECT_EQ(fop->opened[4][0], "MERCH-01");
  EXPECT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[3], "Merchant ID must be 8 letters or digits");
  // Without "T" nothing is asked.
  SIGNINTESTUSER("viewer", "Q");
  fop->opened.clear();
  BATCHVOID();
  BATCHRETURN();
  BATCHVOIDFILE();
  BODELETETRAN();
  EXPECT_TRUE(fop->opened.empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(BatchOpTest, VoidFileWithApprovalsDeclinesAndASilentHostAndRunAgain) {
  // The file has five lines: C3 (type M), C9 (bad type, skipped), C1, a blank line, and C7 on
  // batch 002.
  const std::string path = WriteFile(
      "voids.txt",
      "CANTID01001C3000000012.50REF-A\r\n"
      "CANTID01001C9000000001.00REF-X\r\n"
      "CANTID01001C1000000002.29REF-B\r\n"
      "\r\n"
      "CANTID01002C7000000003.00REF-C\r\n");
  // The handler picks an answer by reference. Returning nullopt leaves the peer's default, which
  // approves REF-A per the journal below.
  gw->primary.SetHandler([](const TagValue& r) -> std::optional<GatewayPeer::Answer> {
    if (r.GetValue("REF") == "REF-B") return GatewayPeer::Answer{Act::Decline};
    if (r.GetValue("REF") == "REF-C") return GatewayPeer::Answer{Act::NeverAnswer};
    return std::nullopt;
  });
  op->Answer("ok");  // skip the line of type C9
  op->Answer("ok");  // send
  ASSERT_TRUE(BATCHVOIDFILEPATH(path));
  auto req = gw->primary.Requests();
  ASSERT_EQ(req.size(), 3u);
  EXPECT_EQ(req[0], "TERMID=CANTID01&OPERID=001&TYPE=M&AMT=1250&REF=REF-A&DARIZUVIVO=Y");
  EXPECT_EQ(req[1], "TERMID=CANTID01&OPERID=001&TYPE=V&AMT=229&REF=REF-B&DARIZUVIVO=Y");
  EXPECT_EQ(req[2], "TERMID=CANTID01&OPERID=002&TYPE=V&AMT=300&REF=REF-C&DARIZUVIVO=Y");
  EXPECT_TRUE(gw->backup.Requests().empty());
  ASSERT_GE(op->shown.size(), 3u);
  EXPECT_EQ(op->shown[0].text, "Invalid TranType C9\r\nThis transaction will be skipped.");
  // C3 lowers the total: -12.50 + 2.29 + 3.00.
  EXPECT_EQ(op->shown[1].text, "3 transactions total value $-7.21\r\nContinue ?");
  EXPECT_NE(op->shown[2].text.find("1 voids went out and no answer came back"), std::string::npos);
  // The status line is cleared at the end, after showing progress per void.
  EXPECT_EQ(op->status.back(), "");
  EXPECT_NE(std::find(op->status.begin(), op->status.end(), "Sending Void 3 of 3"), op->status.end());

  const std::string res = MEMOREAD(path + ".res");
  EXPECT_EQ(res.rfind("Start Bulk Void 2026-12-14 09:30:00\r\n", 0), 0u) << res;
  EXPECT_NE(res.find("CANTID01001C3000000012.50REF-A\r\n > TERMID=CANTID01&OPERID=001&TYPE=M&AMT=1250&"
                     "REF=REF-A&DARIZUVIVO=Y\r\n < CODE=0000&TEXT=APPROVED&AUTH="),
            std::string::npos)
      << res;
  EXPECT_NE(res.find(" < CODE=0051&TEXT=DECLINED"), std::string::npos);
  EXPECT_NE(res.find("RESULT UNKNOWN: check with the gateway"), std::string::npos);
  EXPECT_NE(res.find("Finish Bulk Void 2026-12-14 09:30:00\r\n\r\n"), std::string::npos);
  EXPECT_EQ(Journal(), "M:APPROVED,V:DECLINED,V:UNKNOWN");

  // The same file again: only the declined void goes out again.
  gw->primary.SetHandler(nullptr);
  op->shown.clear();
  op->Answer("ok");
  op->Answer("ok");
  ASSERT_TRUE(BATCHVOIDFILEPATH(path));
  req = gw->primary.Requests();
  ASSERT_EQ(req.size(), 4u);
  EXPECT_EQ(req[3], "TERMID=CANTID01&OPERID=001&TYPE=V&AMT=229&REF=REF-B&DARIZUVIVO=Y");
  EXPECT_EQ(Journal(), "M:APPROVED,V:APPROVED,V:UNKNOWN");
  // Only REF-B was declined before. The approved void and the unknown one are both counted as not
  // sent.
  EXPECT_NE(op->shown[2].text.find("2 voids were not sent"), std::string::npos);

  // Cancel at the total: nothing is sent.
  op->Answer("ok");
  op->Answer("cancel");
  EXPECT_FALSE(BATCHVOIDFILEPATH(path));
  EXPECT_EQ(gw->primary.Requests().size(), 4u);
}

TEST_F(BatchOpTest, AVoidFileInATestModeGoesToTheTestHostRawWithoutABoxPerLine) {
  // The test host answers the first line, closes on the second after reading
  // it, and is the only host asked.
  Setting("GatewayHost", GatewayPeer::kDeadHost);
  Setting("GatewayBackupHost", GatewayPeer::kDeadHost);
  Setting("GatewayTestHost", GatewayPeer::kBackupHost);
  OPMODE = "TEST";
  gw->backup.Script({{Act::Approve}, {Act::CloseAfterRead}});
  const std::string path = WriteFile("testvoids.txt",
                                     "CANTID01001C1000000002.29REF-B\r\n"
                                     "CANTID01001C7000000003.00REF-C\r\n");
  op->Answer("ok");
  ASSERT_TRUE(BATCHVOIDFILEPATH(path));
  EXPECT_EQ(gw->backup.Requests().size(), 2u);
  // Test mode shows no per-line "Response: " box.
  for (const auto& s : op->shown) EXPECT_EQ(s.text.rfind("Response: ", 0), std::string::npos) << s.text;
  // Each reply is written as it came back; a failure as its own text.
  const std::string res = MEMOREAD(path + ".res");
  EXPECT_NE(res.find("REF-B&DARIZUVIVO=Y\r\n < CODE=0000&TEXT=APPROVED&AUTH="), std::string::npos)
      << res;
  EXPECT_NE(res.find("REF-C&DARIZUVIVO=Y\r\n < ERR - Host Not Responding - RESULT UNKNOWN"),
            std::string::npos)
      << res;
  EXPECT_EQ(Journal(), "V:APPROVED,V:UNKNOWN");
}

// ---- Deleting ----------------------------------------------------------------------

class BatchDeleteTest : public BatchOpTest {
 protected:
  // This saves an approved SALE of 10 and returns its TranCode. ACQREF is built from the date,
  // operator and fund reference, so each row's reference differs.
  int64_t Tran(const std::string& merch, const std::string& oper, const std::string& dt,
               const std::string& fundRef = "") {
    Transaction t;
    t.SetMerchID(merch);
    t.SetOper(oper);
    t.SetTranType("SALE");
    t.SetAmount(Decimal(10));
    t.SetApproved(true);
    t.SetDateTime(dt);
    t.Cargo.SetValue("ACQREF", Value("A" + dt + oper + fundRef));
    if (!fundRef.empty()) t.Cargo.SetValue("FUNDREF", Value(fundRef));
    EXPECT_TRUE(t.Save());
    return t.TranCode();
  }
  // This counts the transaction row plus its reference rows. Per the tests, a plain row gives 2
  // (the row and ACQREF), a funded row gives 3 (adding FUNDREF), and a deleted row gives 0.
  long long Left(int64_t code) {
    return db->Count("SELECT COUNT(*) FROM `transaction` WHERE TranCode=" + std::to_string(code)) +
           db->Count("SELECT COUNT(*) FROM tranreference WHERE TranCode=" + std::to_string(code));
  }
};

TEST_F(BatchDeleteTest, ASingleTransactionGoesWithItsReferencesUnlessItIsFunded) {
  const int64_t plain = Tran("MERCH001", "005", "20261212100000");
  const int64_t funded = Tran("MERCH001", "005", "20261212110000", "FUNDREF0000000000001");
  // The funded code is refused before any yes/no question.
  op->Answer(std::to_string(funded));
  BODELETETRAN();
  EXPECT_EQ(LASTSTOPBOX(*op), "Delete Transaction: This transaction has been funded\r\nit cannot be deleted.");
  EXPECT_EQ(Left(funded), 3);
  // The question defaults to No; No keeps it.
  op->Answer(std::to_string(plain));
  op->Answer("no");
  BODELETETRAN();
  EXPECT_EQ(Left(plain), 2);
  op->Answer(std::to_string(plain));
  op->Answer("yes");
  BODELETETRAN();
  EXPECT_EQ(Left(plain), 0);
  EXPECT_EQ(op->Texts().back(), "Transaction deleted");
  // A row linked to the ledger only through the index is funded too.
  const int64_t linked = Tran("MERCH001", "005", "20261212120000");
  // Here FUNDREF exists only as a tranreference row, with no cargo value, and BATCHDELETETRAN
  // still reports it as funded through the out flag and refuses.
  db->Exec("INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) VALUES ('MERCH001'," +
           std::to_string(linked) + ",'FUNDREF','FR2','')");
  bool isFunded = false;
  EXPECT_FALSE(BATCHDELETETRAN(linked, &isFunded));
  EXPECT_TRUE(isFunded);
  // Nothing, or not a number, ends quietly.
  op->shown.clear();
  // These are a non-number and zero. The two tries leave two shown entries in all.
  op->Answer("abc");
  BODELETETRAN();
  op->Answer("0");
  BODELETETRAN();
  EXPECT_EQ(op->shown.size(), 2u);
}

TEST_F(BatchDeleteTest, ATransactionWhoseReferencesCannotGoStaysWholeAndIsNotReportedDeleted) {
  const int64_t code = Tran("MERCH001", "005", "20261212100000");
  ASSERT_EQ(Left(code), 2);
  // The server refuses to drop the reference rows.
  db->Exec("CREATE TRIGGER keep_refs BEFORE DELETE ON tranreference FOR EACH ROW "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='references kept'");
  op->Answer(std::to_string(code));
  op->Answer("yes");
  BODELETETRAN();
  EXPECT_EQ(Left(code), 2);  // the row and its reference, both still there
  EXPECT_EQ(op->Texts().back(), "Transaction NOT deleted");
}

TEST_F(BatchDeleteTest, ABatchOfTheLastWeekIsRemovedOneByOneKeepingFundedOnes) {
  // MERCH009 has status 'S', which the first refusal treats as not active.
  db->Exec("INSERT INTO merchant (MerchID,Name,Status) VALUES ('MERCH001','Shop','A'),"
           "('MERCH009','Closed','S')");
  const int64_t a = Tran("MERCH001", "005", "20261212100000");
  const int64_t b = Tran("MERCH001", "005", "20261212110000", "FUNDREF0000000000002");
  const int64_t c = Tran("MERCH001", "005", "20261213090000");
  const int64_t d = Tran("MERCH001", "005", "20261213100000");
  const int64_t old = Tran("MERCH001", "005", "20261130100000");  // more than a week back
  // This row is in batch 006, which is left out when batch 005 is removed.
  const int64_t other = Tran("MERCH001", "006", "20261213100000");

  // Refusals first: a merchant not active, batch 001.
  op->Answer("MERCH009");
  BODELETEBATCH();
  EXPECT_EQ(LASTSTOPBOX(*op), "Remove Transactions: Invalid MerchID or MerchID not Active");
  op->Answer("MERCH001");
  op->Answer("001");
  BODELETEBATCH();
  EXPECT_EQ(LASTSTOPBOX(*op), "Remove Transactions: Cannot remove batch 001");

  // Yes to a, yes to the funded b, no to c, cancel at d.
  const char* buttons[] = {"b_yes", "b_yes", "b_no", "b_cancel"};
  int turn = 0;
  std::vector<std::string> asked;
  // KitWhenModal handles one modal window. Each handler registers the next one before returning,
  // so the four RemoveTran windows are answered in turn from `buttons`.
  std::function<void()> next = [&] {
    KitWhenModal([&](QWidget* m) {
      ASSERT_EQ(KitModalName(m), "RemoveTran");
      asked.push_back(XTOC(KitFindWindow("RemoveTran")->Get("e_text", "Value")));
      EXPECT_TRUE(KitClick("RemoveTran", buttons[turn++]));
      if (turn < 4) next();  // the answered window is hidden by now
    });
  };
  next();
  op->shown.clear();
  op->Answer("MERCH001");
  op->Answer("005");
  BODELETEBATCH();
  EXPECT_EQ(turn, 4);
  ASSERT_EQ(asked.size(), 4u);
  // a is 1 of 4. By c, a has been removed and funded b kept, hence "(1 removed)". The cancel at d
  // ends the batch.
  EXPECT_EQ(asked[0].rfind("Transaction 1 of 4\n", 0), 0u) << asked[0];  // as the box shows it
  EXPECT_EQ(asked[2].rfind("Transaction 3 of 4 (1 removed)\n", 0), 0u) << asked[2];
  EXPECT_NE(asked[3].find("Remove this transaction ?"), std::string::npos);
  EXPECT_EQ(Left(a), 0);
  EXPECT_EQ(Left(b), 3);  // funded: it stays
  EXPECT_EQ(Left(c), 2);
  EXPECT_EQ(Left(d), 2);
  EXPECT_EQ(Left(old), 2);
  EXPECT_EQ(Left(other), 2);
  // Said keeps only the message about funded b and the summary count.
  EXPECT_EQ(Said(), (std::vector<std::string>{"This transaction has been funded\r\nit cannot be deleted.",
                                                    "1 of 4 transactions removed"}));
}

// SetUp's installs must leave every Batch Ops key and TRANSEARCH registered in the menu.
TEST_F(BatchOpTest, EveryBatchOpsItemAndTheSearchHaveTheirWork) {
  for (const char* key : {"BATCHCLOSE(false)", "BATCHCLOSE(true)", "BATCHCOMPL", "BATCHVOID",
                          "BATCHRETURN", "BATCHVOIDFILE", "BODELETETRAN", "BODELETEBATCH",
                          "TRANSEARCH"})
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
}

}  // namespace
