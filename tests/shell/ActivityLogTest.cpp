/*
 * Drives the activity log against a test database. It covers posting rows, with the type made
 * upper case and four characters long, the message cut to the column, and errors mailed to the
 * administrator. It also covers reading rows back through filters, keeping a registered grid in
 * step, and acting on a double-clicked row. The fixture signs in a fixed clerk and detaches any
 * view before and after each test, and it also drops the task opener at the end. AddRow writes
 * rows straight to the table, so a test can choose their time and user without posting or its side
 * effects.
 */
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

class ActivityLogFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CUSER = "CLERK001";
    // Starts with no view, so posts in this test refresh nothing until the test registers its own
    // grid.
    ACTIVITYLOGSETVIEW(nullptr);
  }
  void TearDown() override {
    // Both the grid and the opener may hold objects local to the finished test (the opener below
    // captures a vector by reference), so they are cleared before that test's locals are gone.
    ACTIVITYLOGSETVIEW(nullptr);
    ACTIVITYLOGSETTASKOPENER(nullptr);
    DbFixture::TearDown();
  }
  void AddRow(const std::string& when, const std::string& message, const std::string& user,
              const std::string& type, const std::string& data = "") {
    // Values go in exactly as written, so a padded type such as 'AB  ' keeps its spaces, as
    // posting would store it.
    db->Exec("INSERT INTO ActivityLog (DateTime, Message, UserName, Type, Data) VALUES ('" + when +
             "', '" + message + "', '" + user + "', '" + type + "', '" + data + "')");
  }
  // Reduces rows to their messages, so a whole result order can be compared in one expectation.
  std::vector<std::string> Messages(const std::vector<ActivityRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.message);
    return out;
  }
};

TEST_F(ActivityLogFixture, PostWritesOneRowExactly) {
  // Each given type is stored upper-cased, cut to four characters and padded with spaces to four:
  // 'inventory' becomes 'INVE', 'ab' becomes 'AB' plus two spaces, and an empty type becomes four
  // spaces.
  struct {
    const char* given;
    const char* stored;
  } cases[] = {{"AUTO", "AUTO"},  {"inventory", "INVE"}, {"ab", "AB  "},   {"", "    "},
               {"FILES", "FILE"}, {"Billing", "BILL"},   {"comp", "COMP"}, {"NOTE", "NOTE"}};
  for (const auto& c : cases) {
    // Emptied each round, so the single-row check below sees only this round's post.
    db->Exec("DELETE FROM ActivityLog");
    ASSERT_TRUE(ACTIVITYLOGPOST(std::string("Posted ") + c.given, c.given, "42"));
    // The type is bracketed so trailing padding shows in the compared text, and the stamp is
    // formatted compactly to match the fixture's fixed clock.
    auto rows = db->Rows(
        "SELECT DATE_FORMAT(DateTime, '%Y%m%d%H%i%s'), Message, UserName, CONCAT('[', Type, ']'), "
        "Data FROM ActivityLog");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "20261214093000");
    EXPECT_EQ(*rows[0][1], std::string("Posted ") + c.given);
    EXPECT_EQ(*rows[0][2], "CLERK001");
    EXPECT_EQ(*rows[0][3], std::string("[") + c.stored + "]");
    EXPECT_EQ(*rows[0][4], "42");
  }
  db->Exec("DELETE FROM ActivityLog");
  // With no type and no data, the post falls back to AUTO and an empty Data column, and a
  // non-error row queues no mail.
  ACTIVITYLOGPOST("Defaults");
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, '|', Data) FROM ActivityLog"), "AUTO|");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
}

TEST_F(ActivityLogFixture, LongMessageIsCutToTheColumn) {
  // Replacing two bytes with a two-byte character keeps 300 bytes but makes 299 characters; a cut
  // at 255 bytes would leave only 254 characters, so 255 shows the cut counts characters.
  std::string longText(300, 'x');
  longText.replace(250, 2, "\xC3\xA9");  // characters are counted, not bytes
  ASSERT_TRUE(ACTIVITYLOGPOST(longText, "AUTO"));
  EXPECT_EQ(db->Count("SELECT CHAR_LENGTH(Message) FROM ActivityLog"), 255);
}

TEST_F(ActivityLogFixture, ErrorRowsMailTheAdministrator) {
  // Both spellings of the error type are stored as ERRO, and each queues a plain-text mail to the
  // saved address. The body is a heading line, the post's time, a blank line and the Data text, so
  // an empty Data ends the body right after the blank line.
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  ASSERT_TRUE(ACTIVITYLOGPOST("Funding failed", "ERROR", "Payout 12 stopped"));
  ASSERT_TRUE(ACTIVITYLOGPOST("Load failed", "error", ""));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Type = 'ERRO'"), 2);
  auto rows = db->Rows("SELECT Recip, Subject, Body, Html, MerchID FROM MailOut ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][0], "admin@corvanta.test");
  EXPECT_EQ(*rows[0][1], "CorvantaAdmin posted an error");
  EXPECT_EQ(*rows[0][2], "Admin Error\r\n2026-12-14 09:30:00\r\n\r\nPayout 12 stopped");
  EXPECT_EQ(*rows[0][3], "0");
  EXPECT_EQ(*rows[0][4], "");
  EXPECT_EQ(*rows[1][2], "Admin Error\r\n2026-12-14 09:30:00\r\n\r\n");
}

TEST_F(ActivityLogFixture, ErrorRowWithInvalidAdminAddressStopsAtOneBox) {
  // The setting holds text that is not an address. The error row is still written, but no mail is
  // queued and the operator sees exactly one box; mail-like markup in Data queues nothing either.
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("Admin Email")));
  ASSERT_TRUE(ACTIVITYLOGPOST("Funding failed", "ERROR", "<!--MAIL To=x@corvanta.test-->"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog"), 1);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "Admin Email\r\nis not a valid email address");
}

TEST_F(ActivityLogFixture, FiltersAndOrder) {
  // Inserted out of time order, so the expected order shows the read sorts by time, newest first,
  // and not by id.
  AddRow("2026-12-14 08:00:00", "today clerk file", "CLERK001", "FILE");
  AddRow("2026-12-14 09:00:00", "today boss bill", "BOSS0001", "BILL");
  AddRow("2026-12-13 23:59:59", "yesterday late", "CLERK001", "FILE");
  AddRow("2026-12-14 00:00:00", "midnight", "CLERK001", "AB  ");
  AddRow("2026-12-12 10:00:00", "two days ago", "BOSS0001", "FILE");

  ActivityFilter all;
  auto rows = ACTIVITYLOGROWS(all);
  EXPECT_EQ(Messages(rows),
            (std::vector<std::string>{"today boss bill", "today clerk file", "midnight",
                                      "yesterday late", "two days ago"}));
  // Rows carry a day/month hour:minute time for display and a compact full stamp for comparison.
  EXPECT_EQ(rows[0].time, "14/12 09:00");
  EXPECT_EQ(rows[2].type, "AB");  // shown trimmed
  EXPECT_EQ(rows[0].dateTime, "20261214090000");

  ActivityFilter files;
  files.type = "FILE";
  EXPECT_EQ(Messages(ACTIVITYLOGROWS(files)),
            (std::vector<std::string>{"today clerk file", "yesterday late", "two days ago"}));
  ActivityFilter boss;
  boss.user = "BOSS0001";
  EXPECT_EQ(Messages(ACTIVITYLOGROWS(boss)),
            (std::vector<std::string>{"today boss bill", "two days ago"}));
  // The calendar on yesterday shows rows up to the first second of today.
  ActivityFilter yesterday;
  // A calendar day keeps rows no later than the first second of the next day, so midnight counts
  // for the day before, and the today filter reaches every row.
  yesterday.calendar = Date::FromYMD(2026, 12, 13);
  EXPECT_EQ(Messages(ACTIVITYLOGROWS(yesterday)),
            (std::vector<std::string>{"midnight", "yesterday late", "two days ago"}));
  ActivityFilter today;
  today.calendar = Date::FromYMD(2026, 12, 14);
  EXPECT_EQ(ACTIVITYLOGROWS(today).size(), 5u);
  ActivityFilter two;
  // lines caps how many rows are returned.
  two.lines = 2;
  EXPECT_EQ(ACTIVITYLOGROWS(two).size(), 2u);
  // Quotes in a filter value are data, not SQL.
  ActivityFilter odd;
  odd.user = "x' OR '1'='1";
  EXPECT_TRUE(ACTIVITYLOGROWS(odd).empty());

  // The newest id is the highest id among matching rows, not the latest time: of the FILE rows
  // (ids 1, 3 and 5), the oldest by time has id 5.
  EXPECT_EQ(ACTIVITYLOGNEWESTID(files).ToInt64(), 5);
  // The distinct types are FILE, BILL and the padded AB; the users are the clerk and the boss.
  EXPECT_EQ(ACTIVITYLOGTYPES().size(), 3u);
  EXPECT_EQ(ACTIVITYLOGUSERS().size(), 2u);
  // A row is found by its shown time and message together; the same message at another minute
  // gives -1.
  EXPECT_EQ(ACTIVITYLOGFINDROW(rows, "14/12 00:00", "midnight"), 2);
  EXPECT_EQ(ACTIVITYLOGFINDROW(rows, "14/12 00:01", "midnight"), -1);
}

// Stands for the main window's grid.
class FakeGrid : public ActivityLogView {
 public:
  // Each override only records the call, so the test can count rebuilds and fills and inspect the
  // rows shown last.
  void RebuildFilterLists() override { ++rebuilds; }
  ActivityFilter CurrentFilter() override { return filter; }
  void Fill(const std::vector<ActivityRow>& rows) override {
    ++fills;
    shown = rows;
  }
  ActivityFilter filter;
  int rebuilds = 0;
  int fills = 0;
  std::vector<ActivityRow> shown;
};

TEST_F(ActivityLogFixture, GridIsRefilledOnlyWhenSomethingChanged) {
  auto grid = std::make_shared<FakeGrid>();
  ACTIVITYLOGSETVIEW(grid);
  AddRow("2026-12-14 08:00:00", "first", "CLERK001", "FILE");

  // The first list call fills the grid and builds its filter lists; a second call with no new row
  // and the same filter returns false and does not fill.
  EXPECT_TRUE(ACTIVITYLOGLIST());
  EXPECT_EQ(grid->fills, 1);
  EXPECT_EQ(grid->rebuilds, 1);
  EXPECT_FALSE(ACTIVITYLOGLIST());  // the minute tick with nothing new
  EXPECT_EQ(grid->fills, 1);

  ACTIVITYLOGPOST("second", "NOTE");  // a post refreshes at once
  EXPECT_EQ(grid->fills, 2);
  EXPECT_EQ(grid->shown.front().message, "second");

  grid->filter.type = "FILE";  // a filter change refills
  EXPECT_TRUE(ACTIVITYLOGLIST());
  EXPECT_EQ(Messages(grid->shown), std::vector<std::string>{"first"});
  ACTIVITYLOGPOST("third", "NOTE");  // not a FILE row: nothing to show
  // Under the FILE filter, the NOTE row changes nothing shown, so the post causes no fill and the
  // count stays at 3.
  EXPECT_EQ(grid->fills, 3);
  grid->filter.lines = 1000;
  // A changed row limit refills, taking the count to 4, and a reset refills even with nothing
  // changed, taking it to 5.
  EXPECT_TRUE(ACTIVITYLOGLIST());
  EXPECT_TRUE(ACTIVITYLOGRESET());  // forced
  EXPECT_EQ(grid->fills, 5);
  EXPECT_EQ(grid->rebuilds, 1);  // the lists are rebuilt every 4000 calls only
  // Four thousand further calls are enough to reach the next rebuild of the filter lists.
  for (int i = 0; i < 4000; ++i) ACTIVITYLOGLIST();
  EXPECT_EQ(grid->rebuilds, 2);
}

TEST_F(ActivityLogFixture, DoubleClickOpensWhatTheRowRefersTo) {
  std::vector<long long> opened;
  // The opener records task ids instead of opening a window; NOTE and COMP rows pass their Data as
  // the task id.
  ACTIVITYLOGSETTASKOPENER([&](const Decimal& id) { opened.push_back(id.ToInt64()); });
  ActivityRow note{Decimal(1), "", "", "Start TASK", "CLERK001", "NOTE", "17"};
  ACTIVITYMAINCLICK(note);
  ActivityRow comp{Decimal(2), "", "", "TASK completed", "CLERK001", "COMP", "18"};
  ACTIVITYMAINCLICK(comp);
  EXPECT_EQ(opened, (std::vector<long long>{17, 18}));
  EXPECT_TRUE(op->shown.empty());

  ActivityRow mail{Decimal(3), "", "", "Mail sent", "CLERK001", "MAIL", "999"};
  // A MAIL row looks up its Data as a mail id; none exists here, so the operator is told.
  ACTIVITYMAINCLICK(mail);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "The email was not located in the database");

  ActivityRow other{Decimal(4), "", "", "File loaded", "CLERK001", "FILE", "file.txt"};
  // Any other type shows the message and Data in one box, separated by a blank line.
  ACTIVITYMAINCLICK(other);
  EXPECT_EQ(op->shown.back().title, "Activity Log Entry");
  EXPECT_EQ(op->shown.back().text, "File loaded\r\n\r\nfile.txt");

  op->shown.clear();
  // An AUTO row without Data shows nothing, and a NOTE row without Data opens no task.
  ActivityRow empty{Decimal(5), "", "", "Nothing", "CLERK001", "AUTO", ""};
  ACTIVITYMAINCLICK(empty);
  ActivityRow badNote{Decimal(6), "", "", "Odd", "CLERK001", "NOTE", ""};
  ACTIVITYMAINCLICK(badNote);
  EXPECT_TRUE(op->shown.empty());
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
