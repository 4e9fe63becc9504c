// The main window's task list built without the window: every view and
// sub-selection with who may see which row, reminders last, the alert rows
// (devices on swap and RMA, Everlink imports, unbilled rentals) and the row
// colours.
#include <gtest/gtest.h>

#include "WorkflowFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/TaskList.h"
#include "workflow/TaskMgr.h"

namespace {

// Fixture for the task-list tests: rows are seeded straight into Notes through Note and Rows, then
// read back through TASKLISTBUILD and compared by description.
class TaskList : public WorkflowFixture {
 protected:
  // Sources and list state are reset before the base fixture tears down. A source set by one test,
  // such as the unlinked-imports lambda that captures a local vector by reference, is then neither
  // called after that vector is gone nor seen by the next test.
  void TearDown() override {
    TASKSETLISTSOURCES({});
    TASKLISTRESET();
    WorkflowFixture::TearDown();
  }
  // Inserts one Notes row exactly as given, without going through the task classes, and returns
  // the new row's id. dateTime is 14-digit text (yyyymmddhhmmss) converted by DTTOSQL, and the
  // priority goes in as a Decimal.
  Decimal Note(const std::string& type, const std::string& dateTime, int priority,
               const std::string& user, const std::string& merch, const std::string& descrip) {
    EXPECT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
        "VALUES (%1, %2, %3, %4, %5, %6, '')",
        DTTOSQL(dateTime), type, Decimal(priority), merch, user, descrip)));
    // Read right after the insert, so the id is that of this row.
    return SQLLASTAUTOINC();
  }
  // The rows the clock's day (2026-12-14 09:30) lists.
  void Rows() {
    // Dated 2026-12-10, four days before the clock's day; this is the row whose age shows as "
    // 4" below.
    Note("TASK", "20261210080000", 0, "CLERK001", "MER00001", "Old to-do");
    // Dated the day after the clock's day, so it is a reminder (RMDR) with days -1 and is listed
    // after every other row.
    Note("TASK", "20261215080000", 0, "CLERK001", "MER00001", "Reminder");
    // Assigned to CLERK002: CLERK001 sees it only with seeAll and without hideOthers.
    Note("TASK", "20261213080000", 0, "CLERK002", "MER00002", "Theirs");
    // No assignee, so it is listed for every user, including one who sees only their own rows.
    Note("TASK", "20261212080000", 0, "", "MER00001", "Anybody's");
    // Assigned to a group and escalated to priority -1, which puts it ahead of older rows in the
    // active list whenever it is shown.
    Note("ONBD", "20261211080000", -1, "<Underwriting>", "MER00001", "Onboarding - Collect");
    // A NOTE against dealer DLR00042 at priority 95: it appears under Notes and in the completed
    // list, and its merchant column shows the dealer in "Dlr ..." form.
    Note("NOTE", "20261213090000", 95, "CLERK001", "DLR00042", "Dealer note");
    // COMP at priority 99: only the completed and history views list it, never the active list.
    Note("COMP", "20261213100000", 99, "CLERK001", "MER00001", "Done to-do");
    // Dated 2026-08-01, 135 days before the clock's day, so it falls outside the merchant view's
    // 90 days while still being listed under Notes.
    Note("NOTE", "20260801080000", 95, "CLERK002", "MER00001", "Old note");
  }
  // Reduces rows to their descriptions, so one EXPECT_EQ checks both which rows are listed and
  // their order.
  static std::vector<std::string> Descriptions(const std::vector<TaskListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.descrip);
    return out;
  }
};

TEST_F(TaskList, EveryViewListsWhatTheUserMaySeeWithRemindersLast) {
  Rows();
  // view picks the list (the cases use 1 for tasks, 2 for merchants, 3 for users), sub the
  // sub-selection within it and item the picked entry. user, seeAll and hide decide whose rows
  // remain.
  struct Case {
    const char* name;
    int view, sub;
    const char* item;
    const char* user;
    bool seeAll, hide;
    std::vector<std::string> expected;
  };
  // The expectations fix the orders. The active list puts the -1 row first and then the oldest
  // rows. The completed and history views put the newest first. Every view lists the future-dated
  // "Reminder" last, whatever its date. For example, "my active list" holds Old to-do (12-10),
  // then Anybody's (12-12), then Reminder (12-15).
  const Case cases[] = {
      {"my active list", 1, 1, "", "CLERK001", false, false,
       {"Old to-do", "Anybody's", "Reminder"}},
      {"letter W sees every active task", 1, 1, "", "CLERK001", true, false,
       {"Onboarding - Collect", "Old to-do", "Anybody's", "Theirs", "Reminder"}},
      {"letter W with others hidden", 1, 1, "", "CLERK001", true, true,
       {"Old to-do", "Anybody's", "Reminder"}},
      {"a group member sees the group's tasks", 1, 1, "", "UW01", false, false,
       {"Onboarding - Collect", "Anybody's"}},
      {"completed, newest first", 1, 2, "", "CLERK001", false, false,
       {"Done to-do", "Dealer note"}},
      {"notes", 1, 3, "", "CLERK001", true, false, {"Dealer note", "Old note"}},
      {"one merchant's last 90 days", 2, 1, "MER00001 - The Shop", "CLERK001", true, false,
       {"Done to-do", "Anybody's", "Onboarding - Collect", "Old to-do", "Reminder"}},
      {"all merchants", 2, 1, "All Merchants", "CLERK001", true, false,
       {"Done to-do", "Dealer note", "Theirs", "Anybody's", "Onboarding - Collect", "Old to-do",
        "Reminder"}},
      {"one user's activity", 3, 2, "CLERK002", "CLERK001", true, false, {"Theirs"}},
      {"all users, without W", 3, 1, "All Users", "CLERK001", false, false,
       {"Done to-do", "Dealer note", "Anybody's", "Old to-do", "Reminder"}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the report, since all cases share one test.
    SCOPED_TRACE(c.name);
    TaskListQuery q;
    q.view = c.view;
    q.sub = c.sub;
    q.item = c.item;
    q.user = c.user;
    q.seeAll = c.seeAll;
    q.hideOthers = c.hide;
    // Alert rows are kept out, so only the Notes rows seeded above are listed.
    q.alerts = false;
    EXPECT_EQ(Descriptions(TASKLISTBUILD(q)), c.expected);
  }

  // The columns of the rows as the grid shows them.
  TaskListQuery q;
  q.user = "CLERK001";
  q.alerts = false;
  const auto mine = TASKLISTBUILD(q);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].type, "TODO");
  // Age is the day count right-aligned in four characters: 2026-12-14 minus 2026-12-10 gives "
  // 4".
  EXPECT_EQ(mine[0].age, "   4");
  EXPECT_EQ(mine[0].merchant, "MER00001");
  EXPECT_EQ(mine[2].type, "RMDR");
  // A row dated one day ahead has a negative age, "  -1", and days holds the same number.
  EXPECT_EQ(mine[2].age, "  -1");
  EXPECT_EQ(mine[2].days, -1);
  q.sub = TASKSUBCOMPLETED;
  const auto done = TASKLISTBUILD(q);
  ASSERT_EQ(done.size(), 2u);
  // The dealer row's merchant column shows the dealer in "Dlr ..." form rather than its DLR00042
  // id.
  EXPECT_EQ(done[1].merchant, "Dlr ANS");
  EXPECT_EQ(done[1].type, "NOTE");
  EXPECT_EQ(done[1].priority, 95);
  // Notes rows carry their real id, whereas alert rows carry a zero id (see AlertRowsComeFirst).
  EXPECT_FALSE(done[1].id.IsZero());
}

// The server leaves out the rows of others; what remains must be exactly
// what the rule of ISUSERINGROUP shows, whatever the spelling of the
// assignee: case, blanks, brackets, nobody, a group named like a user.
TEST_F(TaskList, TheServerListsExactlyTheRowsTheUserSees) {
  // A disabled user, so the rule is also checked for an assignee with Disabled set.
  db->Exec("INSERT INTO webusers (UserID, Name, Email, id_Dealer, Disabled) VALUES "
           "('OLD01', 'Olga Old', 'old@corvanta.test', -1, 1)");
  // Sales holds CLERK002, and a group named CLERK002 holds CLERK001. So "<CLERK002>" names a group
  // that takes in CLERK001, while "CLERK002" names the user.
  db->Exec("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES ('Sales', '', ''), "
           "('Sales', 'CLERK002', ''), ('CLERK002', '', ''), ('CLERK002', 'CLERK001', '')");
  // The caches are reset after the inserts, so lookups do not work from users and groups read
  // before them.
  USERCACHERESET();
  USERGROUPSRESET();
  // Spellings of one assignee that differ in case, blanks and brackets. Also included are the
  // empty string, "<>", the all-users names, a group, a group named like a user and the disabled
  // user.
  const char* users[] = {"CLERK001", "clerk001", " CLERK001", "<CLERK001>", "CLERK002",
                         "<Underwriting>", "<underwriting>", "< Underwriting >", "Underwriting",
                         "<Underwriting", "", "<>", "<All Users>", "all users", "SYSTEM",
                         "<Sales>", "<CLERK002>", "OLD01"};
  int k = 0;
  // Each spelling gets an open row and a closed row. The open row's priority, k % 3 - 1, cycles 0,
  // 1, -1 for k = 1, 2, 3. The closed row sits at 99 and must never be listed. The number and
  // spelling in the description identify the row in a failure.
  for (const char* u : users) {
    const std::string d = std::to_string(++k);
    Note("ONBD", "20261210080000", k % 3 - 1, u, "MER00001", "open " + d + " [" + u + "]");
    Note("ONBD", "20261210080000", 99, u, "MER00001", "closed " + d);
  }
  // Inserted directly because Note always passes a string, and a NULL User must be handled too.
  db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
           "VALUES ('2026-12-12 08:00:00', 'TASK', 0, 'MER00001', NULL, 'open [NULL]', '')");

  auto list = [](const std::string& user, bool seeAll, bool hide) {
    TaskListQuery q;
    q.user = user;
    q.seeAll = seeAll;
    q.hideOthers = hide;
    q.alerts = false;
    return Descriptions(TASKLISTBUILD(q));
  };
  // Checked also for the disabled OLD01 and for NOBODY, neither of whom has other rows inserted by
  // this test.
  for (const char* user : {"CLERK001", "UW01", "CLERK002", "OLD01", "NOBODY"}) {
    SCOPED_TRACE(user);
    // Every open row, in the list's order, kept where the rule says so.
    TaskListQuery everyone;
    everyone.user = user;
    everyone.seeAll = true;
    everyone.alerts = false;
    std::vector<std::string> expected;
    for (const auto& r : TASKLISTBUILD(everyone))
      if (ISUSERINGROUP(r.user, user)) expected.push_back(r.descrip);
    EXPECT_EQ(list(user, false, false), expected);
    // seeAll together with hideOthers must give the same rows as the plain list.
    EXPECT_EQ(list(user, true, true), expected);
    // Pinned for CLERK001, so a fixture change that empties the comparison is caught. The two -1
    // rows (k = 3 and 12) lead. Then come the priority-0 rows, with "open [NULL]" after the others
    // because it is dated two days later. The priority-1 rows follow. "<>", "<All Users>", the
    // empty string and "all users" all count as everybody's.
    if (std::string(user) == "CLERK001") {
      EXPECT_EQ(expected, (std::vector<std::string>{
                              "open 3 [ CLERK001]", "open 12 [<>]", "open 1 [CLERK001]",
                              "open 4 [<CLERK001>]", "open 13 [<All Users>]", "open [NULL]",
                              "open 2 [clerk001]", "open 11 []", "open 14 [all users]"}))
          << "the fixture no longer shows what it was made for";
    }
  }
}

TEST_F(TaskList, SubSelectionsOfTheViews) {
  Rows();
  // The first view's sub-selections are fixed labels.
  EXPECT_EQ(TASKSUBSELECTION(1),
            (std::vector<std::string>{"Active Tasks", "Completed Tasks", "Notes"}));
  // Without an activeMerchants source, the merchant view offers only its "All Merchants" entry.
  EXPECT_EQ(TASKSUBSELECTION(2), std::vector<std::string>{"All Merchants"});
  TaskListSources sources;
  sources.activeMerchants = [] { return std::vector<std::string>{"MER00001 - The Shop"}; };
  TASKSETLISTSOURCES(sources);
  EXPECT_EQ(TASKSUBSELECTION(2),
            (std::vector<std::string>{"All Merchants", "MER00001 - The Shop"}));
  // Every assignee once; nobody's rows give no entry.
  EXPECT_EQ(TASKSUBSELECTION(3), (std::vector<std::string>{"All Users", "<Underwriting>",
                                                           "CLERK001", "CLERK002"}));
}

TEST_F(TaskList, AlertRowsComeFirst) {
  // Measured from the clock's day 2026-12-14, S1 has been on swap for 40 days and S2 for 10, so
  // only S1 counts. R1 (31 days) and R2 both count for RMA. D1 to D6 are deployed devices whose
  // rental billing is checked below.
  db->Exec(
      "INSERT INTO Device (Serial, Type, Status, Location, LastAction, DTLastAction) VALUES "
      "('S1', 'V400', 'SWAP', 'MER00001', 'SWAP-REPL', '2026-11-04 09:00:00'), "
      "('S2', 'V400', 'SWAP', 'MER00001', 'SWAP-REPL', '2026-12-04 09:00:00'), "
      "('R1', 'V400', 'RDEP', 'Depot', 'RMA-OUT', '2026-11-13 09:00:00'), "
      "('R2', 'V400', 'RDEP', 'Depot', 'RMA-OUT', '2026-10-01 09:00:00'), "
      "('D1', 'V400', 'DEPR', 'MER00001', 'DEPLOY', '2026-10-01 09:00:00'), "
      "('D2', 'V400', 'DEPR', 'MER00001', 'DEPLOY', '2026-10-01 09:00:00'), "
      "('D3', 'V400', 'DEPR', 'MER00002', 'DEPLOY', '2026-10-01 09:00:00'), "
      "('D4', 'V400', 'DEPR', 'MER00003', 'DEPLOY', '2026-10-01 09:00:00'), "
      "('D5', 'V400', 'DEPS', 'MER00004', 'DEPLOY', '2026-10-01 09:00:00'), "
      "('D6', 'V400', 'DEPR', 'MER00005', 'DEPLOY', '2026-10-01 09:00:00')");
  // MER00004's only device has status DEPS and draws no RENT row. MER00002 (one DEPR device billed
  // as "Terminal Rental") is not flagged, yet MER00005, billed as "Terminal rental", is. MER00001
  // (two DEPR devices, "Monthly Rental") and MER00003 (only a service fee) are flagged too.
  db->Exec(
      "INSERT INTO RecBilling (MerchID, Descrip, Amount) VALUES "
      "('MER00001', 'Monthly Rental', '25.00'), ('MER00002', 'Terminal Rental', '25.00'), "
      "('MER00003', 'Service fee', '5.00'), ('MER00005', 'Terminal rental', '25.00')");
  // Captured by reference, so clearing or refilling it below changes what the source returns
  // without setting it again.
  std::vector<std::string> unlinked{"MER00007", "MER00008"};
  TaskListSources sources;
  sources.unlinkedImports = [&] { return unlinked; };
  TASKSETLISTSOURCES(sources);
  Note("TASK", "20261210080000", 0, "CLERK001", "MER00001", "Old to-do");

  TaskListQuery q;
  q.user = "CLERK001";
  // alerts is left at its default here, and every alert row comes before the Notes row.
  const auto rows = TASKLISTBUILD(q);
  const std::vector<std::string> expected{
      "1 terminals out on SWAP for over 30 days",
      "2 terminals out on RMA for over 30 days",
      "2 merchants have Everlink terminals without import setup",
      "MER00001 is not being billed for all of their rental terminals",
      "MER00003 is not being billed for all of their rental terminals",
      "MER00005 is not being billed for all of their rental terminals",
      "Old to-do"};
  EXPECT_EQ(Descriptions(rows), expected);
  ASSERT_EQ(rows.size(), expected.size());
  const std::vector<std::string> types{"SWAP", "RMA", "LINK", "RENT", "RENT", "RENT", "TODO"};
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(rows[i].type, types[i]);
    // The six alert rows have a zero id; only the Notes row has a real one.
    EXPECT_EQ(rows[i].id.IsZero(), i < 6);
  }

  // The provider's own database imports nothing: no LINK row there; and no
  // row while every Everlink merchant is set up.
  ASSERT_TRUE(SETTSAVE("Maker Database", Value(CDATABASE)));
  EXPECT_EQ(TASKALERTROWS().size(), 5u);
  // Under another database name, LINK depends on the unlinked list alone: there is no row while
  // the list is empty and one row again once it holds MER00009.
  ASSERT_TRUE(SETTSAVE("Maker Database", Value("wexlingham")));
  unlinked.clear();
  EXPECT_EQ(TASKALERTROWS().size(), 5u);
  unlinked = {"MER00009"};
  EXPECT_EQ(TASKALERTROWS().size(), 6u);
}

TEST_F(TaskList, RowColours) {
  // Navy, red, green and black as RGB triples.
  const TaskRowColor navy{0, 0, 128}, red{255, 0, 0}, green{0, 128, 0}, black{0, 0, 0};
  struct Case {
    const char* type;
    int days, priority;
    bool mine;
    TaskRowColor color;
  };
  // The cases bear out this order. Days below zero give navy before anything else. Priority -2
  // gives red whoever owns the row. Otherwise the user's own rows are green at priority 0, navy at
  // 1 and red at -1, while another user's -1 row and COMP and NOTE rows are black.
  const Case cases[] = {
      {"RMDR", -1, 0, true, navy},    // future-dated before anything else
      {"ONBD", -3, -2, false, navy},  // a sleeping task, even unserviced
      {"ONBD", 2, -2, false, red},    // escalated twice, whoever's
      {"TODO", 3, 0, true, green},    {"ONBD", 2, 0, true, green},
      {"ONBD", 2, 1, true, navy},     {"ONBD", 2, -1, true, red},
      {"ONBD", 2, -1, false, black},  {"COMP", 5, 99, true, black},
      {"NOTE", 5, 95, true, black},
  };
  for (const auto& c : cases) {
    // The trace names the type and priority, since several cases share a type.
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.priority));
    EXPECT_EQ(TASKROWCOLOR(c.type, c.days, c.priority, c.mine), c.color);
  }
}

TEST_F(TaskList, StartingATaskOpensTheWindowOfItsType) {
  std::vector<std::string> opened;
  // Sets a handler for the next modal window. It records the window's name, closes the workflow
  // task window through its b_exit button and releases any other window directly.
  auto closeNext = [&] {
    KitWhenModal([&](QWidget* modal) {
      const std::string name = KitModalName(modal);
      opened.push_back(name);
      if (name == WORKTASKWINDOWNAME)
        KitClick(name, "b_exit");
      else if (kit::Window* w = KitFindWindow(name))
        w->Release();
    });
  };
  // A to-do for a merchant opens the to-do window (only its date is asked).
  op->Answer("20261215");
  closeNext();
  // Starting a TASK opens the to-do window.
  EXPECT_TRUE(STARTTASK("MER00001", "TASK", "Call back"));
  // A workflow opens the task window, the comment added to the new task.
  closeNext();
  // FUND is started without a description, together with a comment that is stored as a COMM item
  // of the new task.
  EXPECT_TRUE(STARTTASK("MER00001", "FUND", "", "Bank letter is in the file"));
  EXPECT_EQ(opened, (std::vector<std::string>{TASKMGRWINDOWNAME, WORKTASKWINDOWNAME}));
  // Both starts saved a Notes row, and the FUND row's description is "Funding set-up - Check bank"
  // although the call passed none.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(CONCAT(Type, ' ', MerchID, ' ', Description) ORDER BY id "
                       "SEPARATOR '|') FROM Notes"),
            "TASK MER00001 Call back|FUND MER00001 Funding set-up - Check bank");
  EXPECT_EQ(db->Scalar("SELECT Content FROM NoteItems WHERE Type = 'COMM' AND Content LIKE 'Bank%'"),
            "Bank letter is in the file");

  // Refusals: a cancelled merchant picker is quiet, a disabled workflow is
  // not, and only one task window opens at a time.
  op->shown.clear();
  // The merchant picker returns nothing, as when the operator cancels; no dealer picker is set.
  TASKSETPICKERS({[](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                  nullptr});
  // With no merchant given, the picker is asked, and its empty answer ends the start without a
  // message.
  EXPECT_FALSE(STARTTASK("", "ONBD"));
  EXPECT_TRUE(op->Texts().empty());
  // A disabled FUND workflow cannot be started and reports "Cannot load the task".
  db->Exec("UPDATE rizuziz.workflows SET Disabled = 1 WHERE Code = 'FUND'");
  EXPECT_FALSE(STARTTASK("MER00001", "FUND"));
  // A window under the to-do window's name is already open, so the start is refused. It closes
  // when it goes out of scope at the end of the test.
  kit::Window other(TASKMGRWINDOWNAME, "TODO Task and Note Manager", 100, 100);
  EXPECT_FALSE(STARTTASK("MER00001", "TASK"));
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{
                             "Cannot load the task",
                             "A task window is already open\r\nClose it before starting another task"}));
}

}  // namespace
