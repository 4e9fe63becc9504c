/*
 * Tests the mail queue functions against a database sandbox. MAILSEND writes one MailOut row for
 * each accepted mail. The tests also cover address checking, the override block at the start of a
 * body, error mails sent to the administrator, merchant mail, and the viewer helpers that read,
 * remove and re-send queued rows. The Mail fixture saves an administrator address before each test
 * and clears the merchant-source and viewer hooks after it, so a hook installed by one test cannot
 * reach the next. Dialogs are recorded in op->shown and answered through op->Answer.
 */
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

class Mail : public DbFixture {
 protected:
  // Returns early when the sandbox is skipped or has failed, so no setting is written without a
  // database.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  }
  void TearDown() override {
    MAILSETMERCHANTSOURCE(nullptr);
    MAILSETVIEWER(nullptr);
    DbFixture::TearDown();
  }
  // Rows come back in insertion order, indexed 0 MerchID, 1 Recip, 2 Subject, 3 Body, 4 Html, 5
  // Sent, 6 NumErrors, 7 DateTime. DateTime is formatted as 14 digits so it compares as plain
  // text.
  std::vector<DbSandbox::Row> Queue() {
    return db->Rows(
        "SELECT MerchID, Recip, Subject, Body, Html, Sent, NumErrors, "
        "DATE_FORMAT(DateTime, '%Y%m%d%H%i%s') FROM MailOut ORDER BY id");
  }
  // Only the one merchant id resolves, and any other id gives nullopt, which separates known
  // merchants from unknown ones.
  void InstallMerchant() {
    MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
      if (id != "MER00001") return std::nullopt;
      return MerchantContact{"shop@corvanta.test", "The Shop", "Owner", "Dealer A", "E"};
    });
  }
};

// The padded recipient is stored trimmed, Html and Sent land as "1" and "0", and queuedId receives
// the new row's id, 1 for the first row.
TEST_F(Mail, QueuesOneRowExactly) {
  Decimal id;
  MailOptions options;
  options.queuedId = &id;
  ASSERT_TRUE(MAILSEND(" someone@corvanta.test ", "Deposit report", "<b>Body</b>", "MER00001", true,
                       options));
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 1u);
  const DbSandbox::Row expected = {
      "MER00001", "someone@corvanta.test", "Deposit report", "<b>Body</b>", "1", "0",
      "0",        "20261214093000"};
  EXPECT_EQ(rows[0], expected);
  EXPECT_EQ(id.ToInt64(), 1);

  // The defaults leave the merchant id empty and Html 0, and quotes and backslashes reach Body
  // unchanged. No dialog shows on success.
  ASSERT_TRUE(MAILSEND("other@corvanta.test", "Plain", "it's \\ \"quoted\""));
  rows = Queue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[1][0], "");
  EXPECT_EQ(*rows[1][3], "it's \\ \"quoted\"");
  EXPECT_EQ(*rows[1][4], "0");
  EXPECT_TRUE(op->shown.empty());
}

// With the table dropped the insert fails, and MAILSEND returns false after one Stop box whose
// text names the table.
TEST_F(Mail, FailedInsertIsReportedAsFailure) {
  db->Exec("DROP TABLE MailOut");
  EXPECT_FALSE(MAILSEND("someone@corvanta.test", "Deposit report", "Body"));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "MySQL ERROR");
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  EXPECT_NE(UpperAscii(op->shown[0].text).find("MAILOUT"), std::string::npos);
}

// The second argument true suppresses the dialog. The cases require a single @, no whitespace or
// line breaks, and a final domain part of at least two letters, so a digit or a single letter
// fails. Surrounding spaces are trimmed first.
TEST_F(Mail, AddressRule) {
  struct {
    std::string address;
    bool valid;
  } cases[] = {
      {"a@b.cc", true},
      {"first.last+tag@sub.domain.com", true},
      {"under_score%x-y@host-1.example.org", true},
      {"  padded@corvanta.test  ", true},
      {"short@tld.c", false},
      {"noat.corvanta.test", false},
      {"two@@corvanta.test", false},
      {"a b@corvanta.test", false},
      {"user@nodot", false},
      {"user@corvanta.test\n", false},
      {"user@corvanta.test\r\nBcc: x@y.zz", false},
      {"user@corvanta.t3st", false},
      {"", false},
      {"Admin Email", false},
      // The longest address `Recip` holds, and one character more.
      {std::string(243, 'a') + "@corvanta.cc", true},
      {std::string(244, 'a') + "@corvanta.cc", false},
      // Far too long to be an address: refused, not a crash.
      {std::string(100000, 'a') + "@" + std::string(100000, 'b') + ".cc", false},
  };
  for (const auto& c : cases) {
    op->shown.clear();
    EXPECT_EQ(MAILCHECKADRS(c.address, true), c.valid) << c.address;
    EXPECT_TRUE(op->shown.empty());
  }
  // Without the second argument a rejected address shows one box: the address, CR LF, then the
  // notice.
  EXPECT_FALSE(MAILCHECKADRS("short@tld.c"));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Check Email Address");
  EXPECT_EQ(op->shown[0].text, "short@tld.c\r\nis not a valid email address");
}

// The block is recognised only at the very start after optional whitespace. Its keyword matches in
// any case and spaces inside are tolerated. Text before the block, a longer keyword, or a missing
// closing marker gives no block, and the '&' character separates the entries.
TEST_F(Mail, OverrideBlockReadOnlyAtTheStart) {
  struct {
    const char* body;
    const char* to;  // "" when there is no block
    const char* subject;
  } cases[] = {
      {"<!--MAIL To=t@corvanta.test&Subject=Hello-->rest", "t@corvanta.test", "Hello"},
      {"<!--mail To=t@corvanta.test-->", "t@corvanta.test", ""},
      {" \r\n<!--Mail  Subject=Spaced -->", "", "Spaced"},
      {"Dear merchant <!--MAIL To=t@corvanta.test-->", "", ""},
      {"<p>x</p><!--MAIL To=t@corvanta.test-->", "", ""},
      {"<!--MAILBOX To=t@corvanta.test-->", "", ""},
      {"<!--MAIL To=t@corvanta.test", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TagValue tv = MAILEXTRACTDATA(c.body);
    EXPECT_EQ(tv.GetValue("To"), c.to) << c.body;
    EXPECT_EQ(tv.GetValue("Subject"), c.subject) << c.body;
  }
}

// A leading block replaces the recipient and subject passed in, while Body keeps the block as
// written.
TEST_F(Mail, OverrideBlockRedirectsAndStaysInTheBody) {
  const std::string body = "<!--mail To=boss@corvanta.test&Subject=From the template-->Hi";
  ASSERT_TRUE(MAILSEND("caller@corvanta.test", "Caller subject", body, "", true));
  // Merchant data later in a body cannot redirect the mail.
  const std::string inserted = "<p>Name: <!--MAIL To=thief@evil.test&Subject=x--></p>";
  ASSERT_TRUE(MAILSEND("caller@corvanta.test", "Statement", inserted, "", true));
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][1], "boss@corvanta.test");
  EXPECT_EQ(*rows[0][2], "From the template");
  EXPECT_EQ(*rows[0][3], body);
  EXPECT_EQ(*rows[1][1], "caller@corvanta.test");
  EXPECT_EQ(*rows[1][2], "Statement");
}

// The bad recipient queues nothing of its own. Instead an error mail goes to the administrator
// address with an empty merchant id. Its body begins with the error, then the recipient, subject,
// merchant id with the name from the merchant source, and the original body. The invalid-address
// box shows first.
TEST_F(Mail, InvalidRecipientIsReportedToTheAdministrator) {
  InstallMerchant();
  EXPECT_FALSE(MAILSEND("broken", "Deposit report", "Your deposit", "MER00001"));
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 1u);  // only the error mail
  EXPECT_EQ(*rows[0][1], "admin@corvanta.test");
  EXPECT_EQ(*rows[0][2], "ERROR - Error Sending Email");
  EXPECT_EQ(*rows[0][0], "");
  EXPECT_EQ(rows[0][3]->rfind(
                "Error sending email: Invalid Email Address\r\n\r\nRecip: broken\r\nSubject: "
                "Deposit report\r\nMerchant: MER00001 - The Shop\r\nBody: \r\nYour deposit\r\n\r\n",
                0),
            0u);
  ASSERT_GE(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "broken\r\nis not a valid email address");
}

// With credential set, the error mail keeps the subject line but leaves out the body text.
TEST_F(Mail, CredentialBodyIsNotForwarded) {
  MailOptions options;
  options.credential = true;
  EXPECT_FALSE(MAILSEND("broken", "Password Reset", "https://p/PWRESET/ABCDEF", "", true, options));
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][3]->find("PWRESET"), std::string::npos);
  EXPECT_NE(rows[0][3]->find("Subject: Password Reset"), std::string::npos);
}

// The block's recipient is rejected, and then the error mail is refused because the administrator
// setting is not an address either. Nothing is queued, and exactly two boxes show, so the error
// mail raises no error mail of its own.
TEST_F(Mail, ErrorMailsCannotChainOrBeRedirected) {
  // "Company Setup" stores the label itself when nobody fills the field.
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("Admin Email")));
  EXPECT_FALSE(MAILSEND("broken", "Subject", "<!--MAIL To=broken2-->"));
  EXPECT_TRUE(Queue().empty());
  // One box for the recipient, one for the administrator's address: then it stops.
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].text, "broken2\r\nis not a valid email address");  // the block's
  EXPECT_EQ(op->shown[1].text,
            "The setting \"Admin Email\" (Admin Email) is not a valid e-mail address: correct "
            "it in Company Setup");

  // An error mail keeps its recipient whatever its body begins with.
  MailOptions error;
  // With errorMail set, a block at the start of the body is ignored and the given recipient is
  // kept.
  error.errorMail = true;
  ASSERT_TRUE(MAILSEND("admin@corvanta.test", "ERROR - x", "<!--MAIL To=thief@evil.test-->", "",
                       false, error));
  EXPECT_EQ(*Queue()[0][1], "admin@corvanta.test");
}

// Without a merchant source the call fails with a notice. With one, the mail goes to the
// merchant's address and keeps its merchant id and Html flag.
TEST_F(Mail, MerchantMail) {
  EXPECT_FALSE(MERCHSENDMAIL("MER00001", "Statement", "Body"));
  EXPECT_EQ(op->shown.back().text, "Merchant e-mail addresses are not available yet");
  InstallMerchant();
  ASSERT_TRUE(MERCHSENDMAIL("MER00001", "Statement", "<p>Body</p>", true));
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], "MER00001");
  EXPECT_EQ(*rows[0][1], "shop@corvanta.test");
  EXPECT_EQ(*rows[0][4], "1");
}

// ---- Viewer -------------------------------------------------------------------------------

TEST_F(Mail, ViewerHeaderStates) {
  // The merchant id is shown in brackets before the recipient when one is given. An unsent mail
  // shows its queue state plus the error count once that is non-zero. A sent mail shows DateTime
  // rebuilt from 14 digits into a date with dashes and a time with colons.
  MailRecord m;
  m.recip = "shop@corvanta.test";
  m.dateTime = "20261214093000";
  EXPECT_EQ(MAILVIEWHEADER(m, ""), "To: shop@corvanta.test   In email cue ... ");
  m.numErrors = 3;
  EXPECT_EQ(MAILVIEWHEADER(m, "MER00001"),
            "To: [MER00001] shop@corvanta.test   In email cue ... 3 errors");
  m.sent = true;
  EXPECT_EQ(MAILVIEWHEADER(m, "MER00001"),
            "To: [MER00001] shop@corvanta.test   2026-12-14 09:30:00");
}

// Row 2 is marked sent before the removal, so only row 1 is deleted and id 2 is all that remains.
TEST_F(Mail, RemoveOnlyWhileUnsent) {
  ASSERT_TRUE(MAILSEND("a@corvanta.test", "One", "Body"));
  ASSERT_TRUE(MAILSEND("b@corvanta.test", "Two", "Body"));
  db->Exec("UPDATE MailOut SET Sent = 1 WHERE id = 2");  // the service got there first
  EXPECT_TRUE(MAILREMOVE(Decimal(1)));
  EXPECT_FALSE(MAILREMOVE(Decimal(2)));
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(id) FROM MailOut"), "2");
}

// "no" keeps the recipient and queues a copy with a confirmation. "yes" then asks for an address,
// and that address wins over the block in the stored body. Each copy keeps the body and merchant
// id and has Sent 0.
TEST_F(Mail, ResendQueuesACopy) {
  InstallMerchant();
  ASSERT_TRUE(MAILSEND("first@corvanta.test", "Statement",
                       "<!--MAIL To=first@corvanta.test&Subject=Statement-->Body", "MER00001",
                       true));
  db->Exec("UPDATE MailOut SET Sent = 1");
  auto mail = MAILREAD(Decimal(1));
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->sent);
  EXPECT_EQ(mail->merchId, "MER00001");

  op->Answer("no");  // same recipient
  ASSERT_TRUE(MAILRESEND(*mail, mail->merchId));
  EXPECT_EQ(op->shown[0].text,
            "Would you like to change the recipient?\r\n\r\nfirst@corvanta.test");
  EXPECT_EQ(op->shown.back().text, "This email message has been queued to be sent again");

  op->Answer("yes");
  op->Answer("copy@corvanta.test");  // the operator's choice beats the block
  ASSERT_TRUE(MAILRESEND(*mail, mail->merchId));
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(*rows[1][1], "first@corvanta.test");
  EXPECT_EQ(*rows[2][1], "copy@corvanta.test");
  EXPECT_EQ(*rows[2][3], *rows[0][3]);
  EXPECT_EQ(*rows[2][0], "MER00001");
  EXPECT_EQ(*rows[2][5], "0");

  // An empty address cancels: the call returns false, shown[1] is the address prompt, and the row
  // count stays at 3.
  op->shown.clear();
  op->Answer("yes");
  op->Answer("");  // an empty answer cancels
  EXPECT_FALSE(MAILRESEND(*mail, mail->merchId));
  EXPECT_EQ(op->shown[1].text, "Send a copy of this email to");
  EXPECT_EQ(Queue().size(), 3u);
}

// An unknown id shows a notice and returns false. With a viewer hook set, the hook receives the
// record and the merchant id passed to MAILVIEWBYID rather than the row's own, and its result is
// returned. Here the hook removes the row.
TEST_F(Mail, ViewById) {
  EXPECT_FALSE(MAILVIEWBYID(Decimal(5)));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "View Email Message");
  EXPECT_EQ(op->shown[0].text, "The email was not located in the database");

  ASSERT_TRUE(MAILSEND("a@corvanta.test", "Subject line", "Body text", "MER00001"));
  std::string seenMerch;
  MAILSETVIEWER([&](const MailRecord& m, const std::string& merch) {
    seenMerch = merch;
    return MAILREMOVE(m.id);
  });
  EXPECT_TRUE(MAILVIEWBYID(Decimal(1), "MER00002"));
  EXPECT_EQ(seenMerch, "MER00002");
  EXPECT_TRUE(Queue().empty());
}

}  // namespace
