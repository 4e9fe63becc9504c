// The touch-point and onboarding follow-up mails over simulated days: who is
// due on which day, the mails queued with the mapped templates, missing
// mappings reported, and no mail queued twice by a rerun or a second
// workstation.
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchTouchPoint.h"
#include "merchants/MerchantCls.h"
#include "shell/BackgroundTasks.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

// DTDIFFINT counts whole days from a timestamp to the start of the reference day, rounding away
// from that start: 20261130100000 is 13 days 14 hours before 20261214, so it gives 14;
// 20261214093000 is 9.5 hours after it, so it gives -1; and 20261216120000 is 2.5 days after it,
// so it gives -3.
TEST(TouchPointDays, AgesRoundUpForwardAndDownBackward) {
  EXPECT_EQ(DTDIFFINT("20261130100000", "20261214"), 14);
  EXPECT_EQ(DTDIFFINT("20261130000000", "20261214"), 14);
  EXPECT_EQ(DTDIFFINT("20261213235959", "20261214"), 1);
  EXPECT_EQ(DTDIFFINT("20261214000000", "20261214"), 0);
  EXPECT_EQ(DTDIFFINT("20261214093000", "20261214"), -1);
  EXPECT_EQ(DTDIFFINT("20261216120000", "20261214"), -3);
}

// Each case sets the merchant's age since approval, its sales, its login and its review dates, and
// expects the ordered list of due actions; a single day can yield actions from two groups, as at
// 30 days with no sales.
TEST(TouchPointDays, EachGroupGivesAtMostOneMailInItsOrder) {
  MerchTouchPointViewCls m;
  m.MerchID = "M1";
  m.Status = "A";
  m.RefDay = "20261214";
  // The approval is put at 10:00 on the day `days` before the reference day, so whole-day ages
  // line up with the day counts in the table.
  auto approvedDaysAgo = [&](int days) {
    m.DTApproval = DTADDDAYS("20261214100000", Decimal(-days));
  };
  struct Case {
    int approved;
    bool tran;
    bool login;
    const char* firstTxn;  // "" none
    const char* review;
    std::vector<std::string> actions;
  } cases[] = {
      {14, false, true, "", "", {"NoActivityFirst"}},
      {14, true, true, "", "", {}},
      {30, false, true, "", "", {"NoActivitySecond", "CheckinFirst"}},
      {180, false, true, "", "", {"NoActivityThird"}},
      {7, true, false, "", "", {"NoLoginFirst"}},
      {120, true, false, "", "", {"NoLoginSecond"}},
      {45, true, true, "20261213093000", "", {"FirstTxn", "CheckinSecond"}},
      {45, true, true, "20261212093000", "", {"CheckinSecond"}},
      {90, true, true, "", "", {"CheckinThird"}},
      {330, true, true, "", "", {"FirstYearCheckin"}},
      {730, true, true, "", "", {"AnnualCheckin"}},
      {729, true, true, "", "", {}},
      // The review, not the approval, gives the anniversary once there is one.
      {730, true, true, "", "20251215090000", {}},
      {500, true, true, "", "20251214090000", {"AnnualCheckin"}},
      // Reviewed on the reference day itself (a catch-up run stores today):
      // the next anniversary is a year on, not this day.
      {500, true, true, "", "20261214090000", {}},
      {500, true, true, "", "20261215090000", {}},
  };
  // The same merchant object is reused for every case, so each field the cases vary is set again
  // on every pass; otherwise a value from an earlier case would carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.approved);
    approvedDaysAgo(c.approved);
    m.HasTransactions = c.tran;
    // HasLogin stays true and only LastLogin changes: yesterday counts as a recent login, while a
    // date in mid-2025 stands for no login for a long time.
    m.HasLogin = true;
    m.LastLogin = c.login ? "20261213120000" : "20250601120000";
    // Only a first sale over 5.00 dated yesterday (20261213) yields FirstTxn; the case dated
    // 20261212 expects CheckinSecond alone.
    m.FirstTxnOver5 = c.firstTxn;
    // Once a review date is set it replaces the approval as the anniversary base: a review on
    // 20251215 puts the anniversary tomorrow, so nothing is due today even at 730 days since
    // approval.
    m.DTLastAnnualReview = c.review;
    EXPECT_EQ(m.Actions(), c.actions);
  }
  // With neither an approval nor a review date the age is -1, and no group may treat that as a due
  // day.
  m.DTApproval.clear();
  m.DTLastAnnualReview.clear();
  EXPECT_EQ(m.DaysApproved(), -1);
  EXPECT_TRUE(m.Actions().empty());
}

// ONBOARDFOLLOWUPNUMBER picks the follow-up mail due for an invitation on `today`, with 0 meaning
// none; number 5 is for an invitation expiring within 3 days, and the others follow the sent count
// after 8 quiet days.
TEST(OnboardFollowup, TheNumberFollowsTheDaysAndTheCountAsText) {
  const Date today = Date::FromYMD(2026, 12, 14);
  // The cargo is parsed from tag=value text joined by '&', the same form the job reads from the
  // invitation's Cargo column.
  auto row = [](const char* invited, const char* opened, const char* expire, const char* cargo) {
    MerchAppInvRow r;
    r.dateInvited = invited;
    r.dateLinkOpened = opened;
    r.dtExpire = expire;
    r.cargo = TagValue(cargo);
    return r;
  };
  // Worked cases: an invitation 3 days old gives 1, and one a day old gives 0; expiry in 2 or 3
  // days gives 5 unless 5 was already sent; 8 days since the last mail gives count+1, and 7 days
  // gives 0; after the fourth mail, only the expiry mail can follow.
  struct Case {
    const char* name;
    MerchAppInvRow r;
    int number;
  } cases[] = {
      {"invited 3 days ago, never opened", row("20261211", "", "20270110", ""), 1},
      {"invited yesterday", row("20261213", "", "20270110", ""), 0},
      {"first sent", row("20261211", "", "20270110", "FollowUpCount=1&DTLastFollowUp=20261212"), 0},
      {"expires in 2 days", row("20261120", "", "20261216", "FollowUpCount=2"), 5},
      {"expires in 3 days", row("20261120", "", "20261217", ""), 5},
      {"expires in 4 days", row("20261120", "20261121", "20261218", "FollowUpCount=1"), 2},
      {"last already sent", row("20261120", "", "20261216", "FollowUpCount=5"), 0},
      {"quiet 8 days", row("20261120", "", "20270110", "FollowUpCount=1&DTLastFollowUp=20261206"), 2},
      {"after the second", row("20261120", "", "20270110", "FollowUpCount=2&DTLastFollowUp=20261206"), 3},
      {"after the third", row("20261120", "", "20270110", "FollowUpCount=3&DTLastFollowUp=20261206"), 4},
      {"after the fourth", row("20261120", "", "20270110", "FollowUpCount=4&DTLastFollowUp=20261206"), 0},
      {"quiet 7 days", row("20261120", "", "20270110", "FollowUpCount=1&DTLastFollowUp=20261207"), 0},
      {"a count of 10 is below 2", row("20261120", "", "20270110", "FollowUpCount=10&DTLastFollowUp=20261201"), 2},
      {"link opened 3 days ago", row("20261120", "20261211", "20270110", "DateLinkOpened=20261211&FollowUpCount=1"), 0},
      {"link opened, not counted", row("20261120", "20261211", "20270110", "FollowUpCount=1"), 2},
  };
  // The "a count of 10" case expects 2, which matches comparing the count as text, where "10"
  // sorts before "2"; a link opening counts only when the cargo records it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ONBOARDFOLLOWUPNUMBER(c.r, today), c.number);
  }
}

// Gives each database test one company with the job user and the two settings the mails read; the
// tests drive the handlers on the fixture's simulated clock, which starts on 2026-12-14.
class TouchPointTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // When the base fixture failed or skipped (for example with no database), the settings writes
    // below are not tried.
    if (HasFatalFailure() || IsSkipped()) return;
    // The handlers run as the TASKS user, so any audit lines they write carry that user.
    CUSER = "TASKS";
    SETTSAVE("Admin Email", Value("admin@corvanta.test"));
    // The onboarding links are built from this URL: "merchapp/" followed by the invitation's
    // RegKey.
    SETTSAVE("Website URL", Value("https://portal.corvanta.test/"));
  }
  void TearDown() override {
    // The merchant cache is cleared so records cached by one test are not served to the next one's
    // fresh database.
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }
  // Stores a dealer-0 MAIL template named after the action and maps the action to it for this
  // company's Email class; without this mapping the job reports the template as missing.
  void Template(const std::string& action, const std::string& text) {
    db->Exec(SQLSUBSTITUTE("INSERT INTO rizuziz.templates (Type, Name, Dealer, Template, Cargo) "
                           "VALUES ('MAIL', %1, 0, %2, 'MIMEType=text/html')",
                           action, text));
    db->Exec(SQLSUBSTITUTE("INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) "
                           "VALUES (%1, 'Email', %2, 'MAIL', %3)",
                           CDATABASE, action, action));
  }
  // A merchant approved `days` days before 2026-12-14 at 10:00.
  void Merchant(const std::string& id, const std::string& status, int days,
                const std::string& extraCargo = "") {
    // A negative `days` leaves DTApproval out, so the job must find the approval some other way,
    // as from the audit trail.
    std::string cargo = days >= 0 ? "DTApproval=" + DTADDDAYS("20261214100000", Decimal(-days))
                                  : std::string();
    // Extra cargo is joined with '&' only when the approval part is present, so the Cargo value
    // never starts with a separator.
    if (!extraCargo.empty()) cargo += (cargo.empty() ? "" : "&") + extraCargo;
    // Each merchant's address is its lower-cased ID at shop.test, which lets the tests match mails
    // to merchants by recipient.
    db->Exec(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, Email, Cargo) VALUES (%1,%2,%3,%4,%5)", id,
        "Shop " + id, status, Lower(id) + "@shop.test", cargo));
  }
  void Tran(const std::string& id, const std::string& when, const char* amount) {
    // Every transaction is an approved SALE; the amount is parsed from decimal text, so "12.50" is
    // stored exactly and counts as a sale over 5.00.
    db->Exec(SQLSUBSTITUTE("INSERT INTO `transaction` (MerchantID, `DateTime`, TranType, Approved, "
                           "Amount) VALUES (%1,%2,'SALE',1,%3)",
                           id, DTTOSQL(when), Value(Decimal::FromText(amount))));
  }
  static std::string Lower(std::string s) {
    // Each char is converted to unsigned char before tolower, because a negative char value is
    // undefined behaviour for std::tolower.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // "recipient|subject" of the queued mails, in order.
  // The handler run once an hour for `hours` hours: "refDay:sent" of each
  // run that ran.
  std::vector<std::string> RunHours(int hours) {
    std::vector<std::string> days;
    // Each pass is one hourly call; a call that does not run (day not yet due, or lock held) adds
    // nothing to the result.
    for (int hour = 0; hour < hours; ++hour) {
      TouchPointRun run = MERCHTOUCHPOINTHANDLER();
      if (run.ran) days.push_back(run.refDay + ":" + std::to_string(run.sent));
      // The simulated clock moves an hour between calls, so a later call can reach the next day or
      // pass a held day.
      clock->Advance(3600);
    }
    return days;
  }
  // The default filter "1" matches every row; ordering by id gives queue order, and `where` is
  // pasted into the SQL as it is.
  std::vector<std::string> Mails(const std::string& where = "1") {
    std::vector<std::string> out;
    for (const Value& v : SQLGETLIST("SELECT CONCAT(Recip,'|',Subject) FROM MailOut WHERE " +
                                     where + " ORDER BY id"))
      out.push_back(v.Text());
    return out;
  }
  // Reads the query's first value as an integer; meant for COUNT queries.
  int Count(const std::string& sql) { return static_cast<int>(SQLGETVALUE(sql).Number().ToInt64()); }
};

TEST_F(TouchPointTest, TheDaysMailsAreQueuedOnceAndTheDayMovesOn) {
  for (const char* a : {"NoActivityFirst", "NoLoginFirst", "FirstTxn", "CheckinFirst",
                        "AnnualCheckin"})
    Template(a, std::string("<!--MAIL Subject=") + a + "-->Hello");
  Merchant("M0000001", "A", 14);                  // no activity yet
  Merchant("M0000002", "A", 7);                   // no login within 7 days
  db->Exec("INSERT INTO webusers (UserID, MerchID, LastLogin) VALUES "
           "('M0000002','M0000002','2026-12-01 08:00:00')");
  Merchant("M0000003", "C", 40);                  // first sale above 5.00 yesterday
  Tran("M0000003", "20261201100000", "3.00");
  Tran("M0000003", "20261213110000", "12.50");
  Merchant("M0000004", "A", 30);                  // first check-in
  Tran("M0000004", "20261120100000", "20.00");
  // M0000005 has no DTApproval, so its approval comes only from the audit line's STATUS change
  // from N to A on 2026-10-30, which is 45 days before the reference day.
  Merchant("M0000005", "A", -1);                  // approval only in the audit trail
  db->Exec("INSERT INTO MerchAudit (`DateTime`, MerchID, User, Description) VALUES "
           "('2026-10-30 11:00:00','M0000005','OPS','2026-10-30 11:00:00 OPS\r\n"
           "  STATUS : OLD=N NEW=A\r\n')");
  Merchant("M0000006", "A", 730);                 // two years today
  Merchant("M0000007", "S", 14);                  // cancelled: never mailed
  Merchant("M0000008", "A", 14);                  // active: no mail
  Tran("M0000008", "20261210100000", "1.00");

  // This first call covers 20261214, the simulated day; the next two checks rely on that.
  TouchPointRun run = MERCHTOUCHPOINTHANDLER();
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.refDay, "20261214");
  // Filtering on MerchID leaves out the report mail; M0000007 (status S) and M0000008 (a sale four
  // days ago) get nothing.
  EXPECT_EQ(Mails("MerchID<>''"), (std::vector<std::string>{"m0000001@shop.test|NoActivityFirst",
                                               "m0000002@shop.test|NoLoginFirst",
                                               "m0000003@shop.test|FirstTxn",
                                               "m0000004@shop.test|CheckinFirst",
                                               "m0000006@shop.test|AnnualCheckin"}));
  // 45 days since the audited activation: "CheckinSecond", which has no template.
  EXPECT_EQ(Mails("Subject LIKE '%MerchantTouchPoint%'").size(), 1u);
  // The report for the unmapped action names both the action and the merchant, and it is queued as
  // an ordinary mail.
  EXPECT_NE(SQLGETVALUE("SELECT Body FROM MailOut WHERE Subject LIKE '%MerchantTouchPoint%'")
                .Text()
                .find("Failed to get email template CheckinSecond for Merch M0000005"),
            std::string::npos);
  MerchantRef m5 = MERCHANT("M0000005");
  ASSERT_TRUE(m5);
  // The approval found in the audit trail is written back to the merchant as DTApproval, so later
  // days need not search the audit trail again.
  EXPECT_EQ(m5->DTApproval(), "20261030110000");
  MerchantRef m6 = MERCHANT("M0000006");
  // Sending the anniversary mail stores the reference day at 09:30 as the review date, and the
  // audit trail records the change exactly once.
  EXPECT_EQ(m6->GetField("DTLastAnnualReview").Text(), "20261214093000");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit WHERE MerchID='M0000006' AND Description "
                  "LIKE '%DTLastAnnualReview : OLD= NEW=20261214093000%'"),
            1);
  // After a full run, the next run day moves on to the day after the reference day.
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261215");

  // The next day has not begun: nothing runs.
  EXPECT_FALSE(MERCHTOUCHPOINTHANDLER().ran);
  // Run again for the same day (a stopped run, another workstation's copy of
  // the day): nothing is queued twice.
  SETTSAVE("NextDailyMerchantTouchPointRun", Value("20261214"));
  const int before = Count("SELECT COUNT(*) FROM MailOut");
  run = MERCHTOUCHPOINTHANDLER();
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.sent, 0);
  // The four already queued; the anniversary is not due again, its review
  // being of this day.
  EXPECT_EQ(run.skipped, 4);
  // The missing-template report carries no sent record, so a rerun queues it again.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), before + 1);  // the mapping report again
}

TEST_F(TouchPointTest, MissedDaysAreCaughtUpOneDayPerRunAndAnAnniversaryMailsOnce) {
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst-->Hi");
  Template("AnnualCheckin", "<!--MAIL Subject=AnnualCheckin-->Hi");
  Merchant("M0000001", "A", 16);   // its 14th day was two days ago
  Merchant("M0000002", "A", 15);   // yesterday
  Merchant("M0000003", "A", 14);   // today
  Merchant("M0000004", "A", 365);  // a year ago today
  // The next run day is set two days back, so 20261212 and 20261213 are still to be run.
  SETTSAVE("NextDailyMerchantTouchPointRun", Value("20261212"));
  // Four hours run three days, one per call: 20261212 mails M0000001 (its 14th day), 20261213
  // mails M0000002, 20261214 mails M0000003 and the anniversary, and the fourth call finds
  // 20261215 not yet due.
  const std::vector<std::string> days = RunHours(4);
  EXPECT_EQ(days, (std::vector<std::string>{"20261212:1", "20261213:1", "20261214:2"}));
  EXPECT_EQ(Mails(), (std::vector<std::string>{"m0000001@shop.test|NoActivityFirst",
                                               "m0000002@shop.test|NoActivityFirst",
                                               "m0000003@shop.test|NoActivityFirst",
                                               "m0000004@shop.test|AnnualCheckin"}));
}

TEST_F(TouchPointTest, AnAnniversaryOnAMissedDayIsMailedOnceInTheCatchUp) {
  Template("AnnualCheckin", "<!--MAIL Subject=AnnualCheckin-->Hi");
  // 367 days before 20261214 makes the anniversary fall on 20261212; the review date that run
  // stores keeps 20261213 and 20261214 from mailing it again.
  Merchant("M0000001", "A", 367);  // a year before the first missed day
  SETTSAVE("NextDailyMerchantTouchPointRun", Value("20261212"));
  const std::vector<std::string> days = RunHours(4);
  EXPECT_EQ(days, (std::vector<std::string>{"20261212:1", "20261213:0", "20261214:0"}));
  EXPECT_EQ(Mails(), std::vector<std::string>{"m0000001@shop.test|AnnualCheckin"});
}

// A first sale's age is counted against the reference day's start as in DTDIFFINT, and FirstTxn is
// due only at an age of 1: 20261213 at 00:00 or 23:59:59 gives 1, 20261214000000 gives 0, and
// 20261212235959 gives 2.
TEST_F(TouchPointTest, AFirstSaleIsAgedByTheWholeDaysBeforeTheReferenceDay) {
  Template("FirstTxn", "<!--MAIL Subject=FirstTxn-->Hi");
  struct Case {
    const char* merchant;
    const char* firstSale;
  } cases[] = {
      {"M0000001", "20261213000000"},  // one day before the day's start: 1 day
      {"M0000002", "20261213235959"},  // 1 day
      {"M0000003", "20261214000000"},  // the day's start: 0 days
      {"M0000004", "20261212235959"},  // 2 days
  };
  for (const Case& c : cases) {
    Merchant(c.merchant, "A", 40);
    Tran(c.merchant, c.firstSale, "12.50");
  }
  ASSERT_TRUE(MERCHTOUCHPOINTHANDLER().ran);
  EXPECT_EQ(Mails(), (std::vector<std::string>{"m0000001@shop.test|FirstTxn",
                                               "m0000002@shop.test|FirstTxn"}));
}

TEST_F(TouchPointTest, ADayWhoseMerchantsCouldNotBeReadIsRunAgain) {
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst-->Hi");
  Merchant("M0000001", "A", 14);  // has sold: no "no activity" mail
  Tran("M0000001", "20261205100000", "20.00");
  Merchant("M0000002", "A", 14);
  // With the transaction table renamed, reading the merchants' sales fails; the run must hold the
  // day rather than mail M0000001 as if it had no sales.
  db->Exec("RENAME TABLE `transaction` TO transaction_away");
  TouchPointRun run = MERCHTOUCHPOINTHANDLER();
  db->Exec("RENAME TABLE transaction_away TO `transaction`");
  // A held run queues nothing and leaves the next run day on 20261214, so the next hourly call
  // runs that day again.
  EXPECT_TRUE(run.held);
  EXPECT_EQ(Mails(), std::vector<std::string>{});
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261214");

  clock->Advance(3600);
  run = MERCHTOUCHPOINTHANDLER();
  EXPECT_FALSE(run.held);
  // Once the table is back, M0000001's sale is seen, so only M0000002 is mailed.
  EXPECT_EQ(Mails(), std::vector<std::string>{"m0000002@shop.test|NoActivityFirst"});
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261215");
}

TEST_F(TouchPointTest, AMailTheQueueFailedIsQueuedWhenTheDayIsRunAgain) {
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst-->Hi");
  Merchant("M0000001", "A", 14);
  Merchant("M0000002", "A", 14);
  // The trigger refuses only M0000002's mail, so that one mail fails while the rest of the run
  // goes on.
  db->Exec("CREATE TRIGGER queue_full BEFORE INSERT ON MailOut FOR EACH ROW BEGIN "
           "IF NEW.Recip = 'm0000002@shop.test' THEN "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'queue full'; END IF; END");
  TouchPointRun run = MERCHTOUCHPOINTHANDLER();
  EXPECT_EQ(run.sent, 1);
  EXPECT_EQ(run.failed, 1);
  EXPECT_TRUE(run.held);
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261214");
  // A failed mail gets no TouchPointSent key; that is what lets the rerun queue it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TouchPointSent WHERE MerchID = 'M0000002'"), 0);

  db->Exec("DROP TRIGGER queue_full");
  clock->Advance(3600);
  run = MERCHTOUCHPOINTHANDLER();
  EXPECT_EQ(run.sent, 1);
  // M0000001's key marks it as sent, so the rerun skips it and sends only the refused mail.
  EXPECT_EQ(run.skipped, 1);
  EXPECT_FALSE(run.held);
  EXPECT_EQ(Mails(), (std::vector<std::string>{"m0000001@shop.test|NoActivityFirst",
                                               "m0000002@shop.test|NoActivityFirst"}));
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261215");
}

// More merchants and mails than one transaction writes: a chunk the server
// refuses half way is written again one by one, so only the refused merchant
// or mail is left, for the same day's next run, which writes nothing twice.
TEST_F(TouchPointTest, ChunksRefusedHalfWayLeaveOnlyTheRefusedForTheRerun) {
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst-->Hi");
  constexpr int kMerchants = 650;  // a chunk of 500 and one of 150
  // seq_1_to_650 is a MariaDB sequence table that yields the numbers 1 to 650, giving IDs M0000001
  // to M0000650.
  const std::string seq = "seq_1_to_" + std::to_string(kMerchants);
  // Approved 14 days ago by the audit trail alone, never sold.
  db->Exec("INSERT INTO merchant (MerchID, Name, Status, Email, Cargo) SELECT CONCAT('M', "
           "LPAD(seq, 7, '0')), 'Shop', 'A', CONCAT('m', LPAD(seq, 7, '0'), '@shop.test'), '' "
           "FROM " + seq);
  // Every merchant's approval is found only in the audit trail, on 2026-11-30, 14 days before the
  // reference day.
  db->Exec("INSERT INTO MerchAudit (`DateTime`, MerchID, User, Description) SELECT "
           "'2026-11-30 10:00:00', CONCAT('M', LPAD(seq, 7, '0')), 'OPS', "
           "'  STATUS : OLD=N NEW=A\r\n' FROM " + seq);
  // One approval's audit line and one mail are refused, in the second chunks.
  db->Exec("CREATE TRIGGER audit_full BEFORE INSERT ON MerchAudit FOR EACH ROW BEGIN "
           "IF NEW.MerchID = 'M0000560' AND NEW.Description LIKE '%DTApproval%' THEN "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'audit full'; END IF; END");
  db->Exec("CREATE TRIGGER queue_full BEFORE INSERT ON MailOut FOR EACH ROW BEGIN "
           "IF NEW.Recip = 'm0000620@shop.test' THEN "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'queue full'; END IF; END");

  TouchPointRun run = MERCHTOUCHPOINTHANDLER();
  // The first run still mails M0000560, because the approval it read from the audit trail is in
  // hand; only M0000620's mail fails.
  EXPECT_EQ(run.merchants, kMerchants);
  EXPECT_EQ(run.sent, kMerchants - 1);
  EXPECT_EQ(run.failed, 1);
  EXPECT_TRUE(run.held);
  const std::string approved = "Cargo LIKE 'DTApproval=20261130100000%'";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE " + approved), kMerchants - 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE MerchID='M0000560' AND " + approved), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='M0000620'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TouchPointSent WHERE MerchID='M0000620'"), 0);
  // M0000560 has its mail already but no stored approval, so the rerun must store the approval
  // without mailing it again.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='M0000560'"), 1);

  db->Exec("DROP TRIGGER audit_full");
  db->Exec("DROP TRIGGER queue_full");
  clock->Advance(3600);
  // One hour later the same day runs again: only M0000620 is sent, and the other 649 are skipped
  // by their keys.
  run = MERCHTOUCHPOINTHANDLER();
  EXPECT_EQ(run.refDay, "20261214");
  EXPECT_EQ(run.sent, 1);
  EXPECT_EQ(run.skipped, kMerchants - 1);
  EXPECT_FALSE(run.held);
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261215");
  // Every merchant once: its approval with one audit line, one mail, one key
  // that names that mail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE " + approved), kMerchants);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT MerchID) FROM MerchAudit WHERE Description LIKE "
                  "'%DTApproval : OLD= NEW=20261130100000%'"),
            kMerchants);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit WHERE Description LIKE '%DTApproval%'"),
            kMerchants);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT MerchID) FROM MailOut WHERE Subject='NoActivityFirst'"),
            kMerchants);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE Subject='NoActivityFirst'"), kMerchants);
  // Each key names the mail queued for its own merchant and recipient, so no key points at another
  // merchant's mail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TouchPointSent k JOIN MailOut o ON o.id=k.MailID AND "
                  "o.MerchID=k.MerchID AND o.Recip=CONCAT(LOWER(k.MerchID), '@shop.test') "
                  "WHERE k.RefDay='20261214' AND k.Action='NoActivityFirst'"),
            kMerchants);
}

// The template is chosen per dealer version as a single mail's is: an ID of
// "DLR" and digits names that dealer's version.
TEST_F(TouchPointTest, TheTemplateVersionIsChosenAsForASingleMail) {
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst-->Default");
  db->Exec("INSERT INTO rizuziz.templates (Type, Name, Dealer, Template, Cargo) VALUES ('MAIL', "
           "'NoActivityFirst', 12, '<!--MAIL Subject=NoActivityFirst-->Dealer twelve', "
           "'MIMEType=text/html')");
  // The ID DLR00012 selects dealer 12's version of the template, while M0000001 gets the default.
  Merchant("DLR00012", "A", 14);
  Merchant("M0000001", "A", 14);
  ASSERT_EQ(MERCHTOUCHPOINTHANDLER().sent, 2);
  // Each queued body must equal what GETEMAILTEMPLATE gives for that merchant, the same lookup
  // used for a single mail.
  for (const char* id : {"DLR00012", "M0000001"})
    EXPECT_EQ(SQLGETVALUE("SELECT Body FROM MailOut WHERE MerchID=%1", Value(""), id).Text(),
              GETEMAILTEMPLATE("NoActivityFirst", id))
        << id;
  EXPECT_NE(GETEMAILTEMPLATE("NoActivityFirst", "DLR00012").find("Dealer twelve"),
            std::string::npos);
}

TEST_F(TouchPointTest, ARecipientTheTemplateNamesIsCheckedBeforeQueueing) {
  // The override block sends the mail elsewhere; an address the queue
  // refuses is reported, and the day moves on.
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst&To=not-an-address-->Hi");
  Merchant("M0000001", "A", 14);
  TouchPointRun run = MERCHTOUCHPOINTHANDLER();
  EXPECT_EQ(run.sent, 0);
  // A refused recipient is reported in an error mail and is not held, so the day still moves on to
  // 20261215.
  EXPECT_FALSE(run.held);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE Recip = 'not-an-address'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE Subject LIKE '%Error Sending Email%' AND "
                  "Body LIKE '%Recip: not-an-address%'"),
            1);
  EXPECT_EQ(SETTLOAD("NextDailyMerchantTouchPointRun", Value(""), true).Text(), "20261215");
}

TEST_F(TouchPointTest, OneWorkstationRunsTheJobAtATime) {
  Template("NoActivityFirst", "<!--MAIL Subject=NoActivityFirst-->Hi");
  Merchant("M0000001", "A", 14);
  auto other = Workstation2();
  // A second connection takes the job's named lock for this company database with a timeout of 0;
  // while it holds the lock, the handler does not run.
  other->Query("SELECT GET_LOCK('corvanta.touchpoint." + CDATABASE + "', 0)");
  EXPECT_FALSE(MERCHTOUCHPOINTHANDLER().ran);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 0);
  other->Query("SELECT RELEASE_LOCK('corvanta.touchpoint." + CDATABASE + "')");
  // Once the lock is released, the same day runs and sends its one mail.
  EXPECT_EQ(MERCHTOUCHPOINTHANDLER().sent, 1);
}

TEST_F(TouchPointTest, AnOlderDatabaseGetsTheSentTable) {
  db->Exec("DROP TABLE TouchPointSent");
  // FIXDBCREATEMISSING returns the names of the tables it created; an older database without
  // TouchPointSent must get it back along with its "Once" index.
  std::vector<std::string> made = FIXDBCREATEMISSING("company", CDATABASE);
  EXPECT_NE(std::find(made.begin(), made.end(), "TouchPointSent"), made.end());
  EXPECT_TRUE(DBHASINDEX("TouchPointSent", "Once"));
}

class OnboardTest : public TouchPointTest {
 protected:
  // Inserts an open (status 'O') invitation for dealer 42; the invited, opened, submitted and
  // expiry dates are YYYYMMDD text.
  void App(const std::string& key, const std::string& email, const std::string& invited,
           const std::string& expire, const std::string& cargo, const std::string& opened = "",
           const std::string& submitted = "") {
    db->Exec(SQLSUBSTITUTE(
        "INSERT INTO MerchAppInv (Dealer, MerchName, Status, RegKey, AuthEmail, "
        "id_dlrPricingModel, AuthName, DateInvited, DateLinkOpened, DateSubmitted, DTExpire, "
        "Cargo) VALUES (42, %1, 'O', %2, %3, 0, 'Ann Applicant', %4, %5, %6, %7, %8)",
        "Shop " + key, key, email, invited, opened, submitted, expire, cargo));
  }
  std::string CargoOf(const std::string& key) {
    return SQLGETVALUE("SELECT Cargo FROM MerchAppInv WHERE RegKey=%1", Value(""), key).Text();
  }
};

TEST_F(OnboardTest, FollowUpsAreSentOnceEscalatedAndReportedWhenUnmapped) {
  // The mail's dealer name is taken from this dealer row.
  db->Exec("INSERT INTO dealer (id, Name, Cargo) VALUES (42, 'North Resellers', "
           "'Prefix=NRS1&FrenchOnApp=N')");
  Template("APPFOLLOWUP1", "<!--MAIL Subject=Finish your application-->{{FullName}} {{Link}} "
                           "{{DealerName}} {{DBAName}}");
  Template("APPFOLLOWUP5", "<!--MAIL Subject=Expiring-->{{Link}}");
  db->Exec("INSERT INTO Notes (`DateTime`, Type, Priority, MerchID, User, Description, Cargo) "
           "VALUES ('2026-12-01 09:00:00','ONBD',50,'DLR00042','OPS','New application','')");
  // Invitations whose cargo holds TASKID=id have their escalations and follow-up lines written as
  // items on that note.
  const std::string task = SQLGETVALUE("SELECT MAX(id) FROM Notes").Number().ToString();
  // Only KEYAAAA1 (follow-up 1) and KEYBBBB5 (expiring, 5) are mailed; the paused, cancelled and
  // submitted invitations get nothing; the invalid address is reported to the operator; and
  // KEYNOMAP is due follow-up 2, which has no mapping.
  App("KEYAAAA1", "ann@apply.test", "20261211", "20270110", "TASKID=" + task);
  App("KEYBBBB5", "bob@apply.test", "20261101", "20261216", "TASKID=" + task + "&FollowUpCount=2");
  App("KEYPAUSE", "pat@apply.test", "20261211", "20270110", "PauseFollowUP=Y");
  App("KEYCANCL", "cat@apply.test", "20261211", "20270110", "DateCancelled=20261212");
  App("KEYSUBMT", "sue@apply.test", "20261211", "20270110", "", "", "20261212");
  App("KEYBADAD", "not-an-address", "20261211", "20270110", "");
  App("KEYNOMAP", "nat@apply.test", "20261101", "20270110", "FollowUpCount=1&DTLastFollowUp=20261201");

  OnboardRun run = RAPIDONBOARDFOLLOWUP();
  EXPECT_EQ(run.sent, 2);
  EXPECT_EQ(run.missing, 1);
  // Newest application first.
  EXPECT_EQ(Mails("Recip LIKE '%@apply.test'"),
            (std::vector<std::string>{"bob@apply.test|Expiring",
                                      "ann@apply.test|Finish your application"}));
  // The placeholders are filled from the invitation and its dealer: the contact name, the link
  // built from the site URL and RegKey, the dealer's name, and the business name.
  EXPECT_EQ(SQLGETVALUE("SELECT Body FROM MailOut WHERE Recip='ann@apply.test'").Text(),
            "<!--MAIL Subject=Finish your application-->Ann Applicant "
            "https://portal.corvanta.test/merchapp/KEYAAAA1 North Resellers Shop KEYAAAA1");
  EXPECT_NE(SQLGETVALUE("SELECT Body FROM MailOut WHERE Subject LIKE '%RapidOnboardFollowup%'")
                .Text()
                .find("Failed to get email template APPFOLLOWUP2 for Merch App "
                      "https://portal.corvanta.test/merchapp/KEYNOMAP"),
            std::string::npos);
  EXPECT_TRUE(op->Saw("not-an-address\r\nis not a valid email address"));
  // After a mail, the cargo records the new count and the reference day as DTLastFollowUp; this is
  // what stops a second mail on the same day.
  EXPECT_EQ(TagValue(CargoOf("KEYAAAA1")).Get("FollowUpCount"), "1");
  EXPECT_EQ(TagValue(CargoOf("KEYAAAA1")).Get("DTLastFollowUp"), "20261214");
  // Sending mail 5 sets the count to 5, so "last already sent" holds from then on.
  EXPECT_EQ(TagValue(CargoOf("KEYBBBB5")).Get("FollowUpCount"), "5");

  // The escalation of the expiring one on the application's work task.
  MapRef t = SQLGETHASH("SELECT Description, Type, Priority, User, "
                        "DATE_FORMAT(`DateTime`,'%Y%m%d') d FROM Notes WHERE id=%1",
                        task);
  // The expiring invitation turns its work note into a customer-service task with priority -1,
  // dated 20261217.
  EXPECT_EQ(t->Get("Description").Text(), "Escalate - App set to expire - Shop KEYBBBB5 (KEYBBBB5)");
  EXPECT_EQ(t->Get("Type").Text(), "TASK");
  EXPECT_EQ(t->Get("Priority").Number(), Decimal(-1));
  EXPECT_EQ(t->Get("User").Text(), "<Customer Service>");
  EXPECT_EQ(t->Get("d").Text(), "20261217");
  // The note's items come in the order they were written: the expiring invitation first (newest
  // application first), then KEYAAAA1's follow-up.
  EXPECT_EQ(SQLGETLIST("SELECT Content FROM NoteItems WHERE id_Note=%1 ORDER BY id", task),
            (Array{Value("Followup email 5 sent"),
                   Value("Application set to expire in 3 days. Contact merchant and/or Partner "
                         "to inquire"),
                   Value("Followup email 1 sent")}));

  // The same hour again, or a later hour of the day: nothing is sent twice.
  const int mails = Count("SELECT COUNT(*) FROM MailOut WHERE Recip LIKE '%@apply.test'");
  // Both a second call in the same hour and a call an hour later find each cargo already marked
  // for today.
  RAPIDONBOARDFOLLOWUP();
  clock->Advance(3600);
  RAPIDONBOARDFOLLOWUP();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE Recip LIKE '%@apply.test'"), mails);
}

TEST_F(OnboardTest, WhatThePortalWritesMeanwhileIsKept) {
  Template("APPFOLLOWUP1", "<!--MAIL Subject=Finish-->{{Link}}");
  App("KEYAAAA1", "ann@apply.test", "20261211", "20270110", "");
  // The applicant submits while the follow-up is being queued: the job
  // writes its cargo alone and never puts the row back as it read it.
  db->Exec("CREATE TRIGGER portal BEFORE INSERT ON MailOut FOR EACH ROW "
           "UPDATE MerchAppInv SET DateSubmitted='20261214', Status='S' WHERE RegKey='KEYAAAA1'");
  EXPECT_EQ(RAPIDONBOARDFOLLOWUP().sent, 1);
  // The submission survives because the job updates only the Cargo column instead of writing back
  // the whole row it read earlier.
  EXPECT_EQ(SQLGETVALUE("SELECT CONCAT(DateSubmitted, Status) FROM MerchAppInv").Text(),
            "20261214S");
  EXPECT_EQ(TagValue(CargoOf("KEYAAAA1")).Get("FollowUpCount"), "1");
}

TEST_F(OnboardTest, ARecipientTheTemplateNamesThatIsRefusedIsReported) {
  Template("APPFOLLOWUP1", "<!--MAIL Subject=Finish&To=not-an-address-->{{Link}}");
  App("KEYAAAA1", "ann@apply.test", "20261211", "20270110", "");
  EXPECT_EQ(RAPIDONBOARDFOLLOWUP().sent, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE Subject LIKE '%Error Sending Email%' AND "
                  "Body LIKE '%Recip: not-an-address%'"),
            1);
  // A refused mail leaves the cargo without a count, so the invitation is still due on the next
  // run.
  EXPECT_EQ(TagValue(CargoOf("KEYAAAA1")).Has("FollowUpCount"), false);
}

TEST_F(OnboardTest, BothJobsAreRegisteredWithTheDispatcher) {
  // Installing registers the touch-point job and the onboarding job with the background
  // dispatcher.
  MERCHTOUCHPOINTINSTALL();
  int registered = 0;
  for (const BTJob& j : BTJOBS())
    if ((j.name == "MERCHTOUCHPOINTHANDLER" || j.name == "RAPIDONBOARDFOLLOWUP") && j.registered)
      ++registered;
  EXPECT_EQ(registered, 2);
  // Registrations are cleared so later tests start with no jobs.
  BTRESETJOBS();
}

}  // namespace
