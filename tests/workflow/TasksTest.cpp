/*
 * Exercises to-do tasks and notes against a test database, with the fixture's scripted operator
 * answering each dialog in the order it is queued by op->Answer. The tests cover creation, saving
 * to Notes and NoteItems with an ActivityLog entry, loading, the list views, completing, promoting
 * and quick-completing. They also cover two stale copies of one row saved in turn, and error
 * reports turned into to-dos, written one by one or held in a transaction. SetUp installs a
 * current user and stub merchant and dealer lookups, and TearDown clears those and every other
 * hook the tests set. Stored() writes rows directly so list and completion tests start from known
 * data.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "workflow/TaskList.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"

namespace {

// Adds the shared current user, lookup stubs and row helpers to the database fixture; every test
// gets a fresh setup.
class Tasks : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Returns early when the base fixture skipped the test or failed fatally, so no hooks are
    // installed for a test that will not run.
    if (IsSkipped() || HasFatalFailure()) return;
    // The current user; the activity log's UserName comes from it even when the task is created
    // for another owner, as the creation test shows with CLERK001 against BOSS0001.
    CUSER = "CLERK001";
    // Only MER00001 resolves; its name "The Shop" is what the association comment shows, and any
    // other id yields no contact.
    MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
      if (id != "MER00001") return std::nullopt;
      return MerchantContact{"shop@corvanta.test", "The Shop", "", "", "E"};
    });
    // Name and tag lookups for dealers: only dealer 42 has them, and they become "DLR - Dealer
    // Answer" and "DLR ANS" in the dealer note test.
    TODOSETDEALERSOURCE({[](int d) { return d == 42 ? std::string("Dealer Answer") : ""; },
                         [](int d) { return d == 42 ? std::string("ANS") : ""; }});
  }
  // Clears the process-wide sources, pickers, hooks and user object so one test's stubs cannot
  // leak into the next; the base teardown runs last, after the hooks are gone.
  void TearDown() override {
    MAILSETMERCHANTSOURCE(nullptr);
    TODOSETDEALERSOURCE({});
    TASKSETPICKERS({});
    TASKSETGROUPTEST(nullptr);
    TODOSETREFRESHHOOK(nullptr);
    ERRORSETTASKCREATOR(nullptr);
    OCURUSER.reset();
    DbFixture::TearDown();
  }
  // The rows of "My List" the user sees, without the alert rows.
  static std::vector<TaskListRow> List(int sub) {
    TaskListQuery q;
    q.sub = sub;
    q.user = CUSER;
    // With alerts off only the stored notes and to-dos come back, so list sizes match the rows
    // each test inserts.
    q.alerts = false;
    return TASKLISTBUILD(q);
  }
  // Counts every row of a table, for example Count("Notes") runs SELECT COUNT(*) FROM Notes.
  long long Count(const std::string& table) { return db->Count("SELECT COUNT(*) FROM " + table); }
  // A stored to-do or note, dated `dateTime`.
  Decimal Stored(const std::string& type, const std::string& dateTime,
                 const std::string& user = "CLERK001", const std::string& descrip = "Call back") {
    // Save assigns ID, returned so a test can load, complete or compare the row; a failed save is
    // reported but the helper still returns whatever ID holds.
    ToDoTask t;
    t.Type = type;
    t.User = user;
    t.Date = dateTime;
    t.MerchID = "MER00001";
    t.Descrip = descrip;
    EXPECT_TRUE(t.Save());
    return t.ID;
  }
};

TEST_F(Tasks, CancellingAnyCreationDialogCreatesNothing) {
  // The merchant picker always cancels and the dealer picker is null, so both association choices
  // end creation like a cancel.
  TASKSETPICKERS(
      {[](const std::string&) -> std::optional<std::string> { return std::nullopt; }, nullptr});
  // Answers up to the dialog that is cancelled.
  const std::vector<std::vector<std::string>> scripts = {
      {"<cancel>"},                                               // type
      {"TODO Task", ""},                                          // empty description
      {"TODO Task", "<cancel>"},                                  // description box
      {"Simple Note", "Call back", "<cancel>"},                   // association
      {"Simple Note", "Call back", "With a Merchant"},            // merchant picker
      {"Simple Note", "Call back", "With a Dealer"},              // no dealer module yet
      {"TODO Task", "Call back", "Don't Associate", "<cancel>"},  // due date
  };
  // Each script answers the dialogs in order up to the one that ends creation; Type CANCEL and an
  // emptied answer queue show every answer was consumed and nothing more was asked.
  for (const auto& script : scripts) {
    // Drops any answers left from the previous script so a stray one cannot shift the next
    // script's dialogs.
    op->answers.clear();
    for (const auto& a : script) op->Answer(a);
    ToDoTask t = STARTTODOTASK();
    EXPECT_EQ(t.Type, "CANCEL") << script.back();
    EXPECT_TRUE(op->answers.empty()) << script.back();
  }
  EXPECT_EQ(Count("Notes"), 0);
  EXPECT_EQ(Count("NoteItems"), 0);
}

TEST_F(Tasks, CreateToDoAndSaveBothTables) {
  op->Answer("TODO Task");
  op->Answer("  Call the merchant  ");
  op->Answer("20261215");
  // The answers give type, description (trimmed of its spaces) and due date; the arguments give
  // merchant, an extra comment and the owner. The date 20261215 gains the time 09:30, giving
  // 20261215093000, and the creation comment is dated 20261214093000, the current time.
  ToDoTask t = STARTTODOTASK("MER00001", "", "", "Ask about the batch", 0, "BOSS0001");
  ASSERT_EQ(t.Type, "TASK");
  EXPECT_EQ(t.Descrip, "Call the merchant");
  EXPECT_EQ(t.User, "BOSS0001");
  EXPECT_EQ(t.Date, "20261215093000");
  ASSERT_EQ(t.Comments.size(), 2u);
  EXPECT_EQ(t.Comments[0].Text, "TASK CREATED TODO: 12/15/26");
  EXPECT_EQ(t.Comments[1].Text, "Ask about the batch");
  EXPECT_EQ(t.Comments[0].User, "BOSS0001");
  EXPECT_EQ(Count("Notes"), 0);  // handed back unsaved

  // The refresh hook counts saves, so the test checks that one save notifies once.
  int refreshed = 0;
  TODOSETREFRESHHOOK([&] { ++refreshed; });
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(refreshed, 1);
  // DATE_FORMAT turns the stored DATETIME back into the 14-digit form the class uses, so the row
  // compares as plain strings.
  auto notes = db->Rows(
      "SELECT id, DATE_FORMAT(DateTime, '%Y%m%d%H%i%s'), Type, Priority, MerchID, User, "
      "Description, Cargo FROM Notes");
  ASSERT_EQ(notes.size(), 1u);
  const DbSandbox::Row expected = {t.ID.ToString(), "20261215093000",    "TASK", "0", "MER00001",
                                   "BOSS0001",      "Call the merchant", ""};
  EXPECT_EQ(notes[0], expected);
  auto items = db->Rows(
      "SELECT id_Note, DATE_FORMAT(DateTime, '%Y%m%d%H%i%s'), Type, User, Content FROM NoteItems "
      "ORDER BY id");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (DbSandbox::Row{t.ID.ToString(), "20261214093000", "COMM", "BOSS0001",
                                      "TASK CREATED TODO: 12/15/26"}));
  EXPECT_EQ(*items[1][4], "Ask about the batch");
  // Message is "Start", type, merchant and description; Data is the note id and UserName is the
  // current user, not the task's owner.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Message, '|', Type, '|', Data, '|', UserName) FROM "
                       "ActivityLog"),
            "Start TASK MER00001-Call the merchant|NOTE|" + t.ID.ToString() + "|CLERK001");

  // A second save appends only what is new.
  t.AddComment("Left a message");
  // A comment added after the first save is written by the next save only; the third save writes
  // nothing new and logs no second start, leaving three items, one note and one log row.
  ASSERT_TRUE(t.Save());
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(Count("NoteItems"), 3);
  EXPECT_EQ(Count("Notes"), 1);
  EXPECT_EQ(Count("ActivityLog"), 1);
}

TEST_F(Tasks, AssociationsAndDealerNotes) {
  // The merchant picker is passed a status filter and answers only for "AC", so the merchant note
  // is created only if the picker is asked for AC.
  TASKSETPICKERS({[](const std::string& statuses) -> std::optional<std::string> {
                    return statuses == "AC" ? std::optional<std::string>("MER00001") : std::nullopt;
                  },
                  []() -> std::optional<int> { return 42; }});
  op->Answer("Simple Note");
  op->Answer("Merchant called");
  op->Answer("With a Merchant");
  ToDoTask merchantNote = STARTTODOTASK();
  EXPECT_EQ(merchantNote.Type, "NOTE");
  EXPECT_EQ(merchantNote.MerchID, "MER00001");
  EXPECT_EQ(merchantNote.Comments[0].Text, "NOTE CREATED Associate: MER00001 - The Shop");

  op->Answer("Simple Note");
  op->Answer("Dealer called");
  op->Answer("With a Dealer");
  ToDoTask dealerNote = STARTTODOTASK();
  EXPECT_EQ(dealerNote.id_Dealer, 42);
  EXPECT_EQ(dealerNote.DlrMerchName(), "DLR - Dealer Answer");
  EXPECT_EQ(dealerNote.DlrMerchTag(), "DLR ANS");
  ASSERT_TRUE(dealerNote.Save());
  // A dealer association is stored in MerchID as DLR and the dealer number padded to five digits
  // (42 becomes DLR00042); Load turns it back into id_Dealer 42 with an empty MerchID.
  EXPECT_EQ(db->Scalar("SELECT MerchID FROM Notes"), "DLR00042");

  ToDoTask loaded;
  ASSERT_TRUE(loaded.Load(dealerNote.ID));
  EXPECT_EQ(loaded.id_Dealer, 42);
  EXPECT_EQ(loaded.MerchID, "");
  // Priority 95 is a note's; a completed to-do is 99 in the listing test.
  EXPECT_EQ(loaded.Priority(), 95);
  EXPECT_EQ(loaded.Comments.size(), 1u);
  EXPECT_EQ(loaded.Comments[0].Text, "NOTE CREATED Associate: DLR - Dealer Answer");
  // Loaded comments carry their NoteItems id, unlike the unsaved ones built at creation.
  EXPECT_FALSE(loaded.Comments[0].ID.IsZero());

  ToDoTask missing;
  missing.Descrip = "unchanged";
  // A Load that finds no row returns false and leaves the object's fields as they were.
  EXPECT_FALSE(missing.Load(Decimal(999)));
  EXPECT_EQ(missing.Descrip, "unchanged");
}

TEST_F(Tasks, ListingShowsRemindersLastAndCompletionMovesTheRow) {
  Decimal old = Stored("TASK", "20261210080000", "CLERK001", "Old to-do");
  Decimal tomorrow = Stored("TASK", "20261215080000", "CLERK001", "Reminder");
  Decimal today = Stored("TASK", "20261214080000", "CLERK001", "Today");
  Stored("NOTE", "20261213080000", "CLERK001", "A note");

  // Active holds the three to-dos: the overdue one first, the one due tomorrow last with type
  // RMDR. Age is padded to four characters: 4 days for 20261210 and -1 for 20261215.
  auto active = List(TASKSUBACTIVE);
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[0].descrip, "Old to-do");
  EXPECT_EQ(active[0].type, "TODO");
  EXPECT_EQ(active[0].age, "   4");
  EXPECT_EQ(active[1].descrip, "Today");
  EXPECT_EQ(active[2].descrip, "Reminder");
  EXPECT_EQ(active[2].type, "RMDR");
  EXPECT_EQ(active[2].age, "  -1");
  EXPECT_EQ(List(TASKSUBNOTES).size(), 1u);

  ToDoTask t;
  ASSERT_TRUE(t.Load(today));
  // Completing sets Type COMP and Priority 99, appends a "TASK COMPLETED" comment and logs "TASK
  // completed" with the note id, and moves the row from the active list to the completed one.
  ASSERT_TRUE(TODOCOMPLETE(t));
  EXPECT_EQ(
      db->Scalar("SELECT CONCAT(Type, '|', Priority) FROM Notes WHERE id = " + today.ToString()),
      "COMP|99");
  active = List(TASKSUBACTIVE);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].id, old);
  EXPECT_EQ(active[1].id, tomorrow);
  auto completed = List(TASKSUBCOMPLETED);
  ASSERT_EQ(completed.size(), 2u);  // the note (95) and the completed to-do (99)
  // The completed to-do is listed before the note.
  EXPECT_EQ(completed[0].id, today);
  EXPECT_EQ(db->Scalar("SELECT Content FROM NoteItems ORDER BY id DESC LIMIT 1"), "TASK COMPLETED");
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Message, '|', Type, '|', Data) FROM ActivityLog ORDER BY "
                       "id DESC LIMIT 1"),
            "TASK completed MER00001-Today|COMP|" + today.ToString());
}

TEST_F(Tasks, TypeButtonAsksFirst) {
  Decimal id = Stored("NOTE", "20261213080000");
  ToDoTask t;
  ASSERT_TRUE(t.Load(id));
  op->Answer("no");
  EXPECT_FALSE(TODOTYPEBUTTON(t));
  EXPECT_EQ(t.Type, "NOTE");
  EXPECT_EQ(op->shown[0].title, "Promote Note to Task");

  op->Answer("yes");
  ASSERT_TRUE(TODOTYPEBUTTON(t));
  // Promotion to TASK sets Priority 0.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, '|', Priority) FROM Notes"), "TASK|0");
  op->Answer("yes");
  ASSERT_TRUE(TODOTYPEBUTTON(t));
  EXPECT_EQ(db->Scalar("SELECT Type FROM Notes"), "COMP");
  op->Answer("yes");
  ASSERT_TRUE(TODOTYPEBUTTON(t));
  EXPECT_EQ(db->Scalar("SELECT Type FROM Notes"), "TASK");
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Content ORDER BY id SEPARATOR '/') FROM NoteItems"),
            "NOTE CHANGED TO TASK/TASK COMPLETED/TASK RE-ACTIVATED");
}

TEST_F(Tasks, QuickCompleteFromTheList) {
  // Quick completion reads this user object's id and permission letters, so the test installs one
  // without letters first.
  OCURUSER = std::make_shared<TUser>();
  OCURUSER->UserID = "CLERK001";
  Decimal mine = Stored("TASK", "20261213080000", "CLERK001");
  Decimal nobodys = Stored("TASK", "20261213080000", "");
  Decimal others = Stored("TASK", "20261213080000", "BOSS0001");
  Decimal group = Stored("TASK", "20261213080000", "<Support>");
  Decimal note = Stored("NOTE", "20261213080000", "CLERK001");

  EXPECT_FALSE(TASKQUICKCOMPLETE(mine));  // letter "W" needed
  EXPECT_EQ(op->shown.back().text,
            "You do not have the required permission\r\n\r\nW - "
            "<undefined permission>");
  OCURUSER->PermList = "W";
  EXPECT_TRUE(TASKQUICKCOMPLETE(mine));
  // A task with no owner can be quick-completed by the current user too.
  EXPECT_TRUE(TASKQUICKCOMPLETE(nobodys));
  // Someone else's task, a group task the user is not yet known to belong to, and a note are each
  // refused with the same single message.
  for (const Decimal& id : {others, group, note}) {
    op->shown.clear();
    EXPECT_FALSE(TASKQUICKCOMPLETE(id));
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].text, "Cannot be quick-completed from the task list");
  }
  // Once the group test puts CLERK001 in <Support>, the group task completes as well; the COMP
  // count of 3 is mine, nobody's and the group's.
  TASKSETGROUPTEST([](const std::string& value, const std::string& user) {
    return value == "<Support>" && user == "CLERK001";
  });
  EXPECT_TRUE(TASKQUICKCOMPLETE(group));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Notes WHERE Type = 'COMP'"), 3);
}

// The same to-do open on two workstations: each save writes what its own
// operator changed, and the other's change stays.
TEST_F(Tasks, ASaveKeepsWhatAnotherWorkstationChangedMeanwhile) {
  struct Case {
    const char* name;
    std::function<void(ToDoTask&)> theirs, mine;
    std::string row;  // Type|Priority|User|Description|DateTime
  };
  const std::vector<Case> cases = {
      {"completed there, a comment posted here", [](ToDoTask& t) { TODOCOMPLETE(t); },
       [](ToDoTask& t) { t.AddComment("Left a message"); },
       "COMP|99|CLERK001|Call back|20261210080000"},
      {"reassigned there, described anew here", [](ToDoTask& t) { t.User = "CLERK002"; },
       [](ToDoTask& t) { t.Descrip = "Call back at noon"; },
       "TASK|0|CLERK002|Call back at noon|20261210080000"},
      {"due date moved there, completed here", [](ToDoTask& t) { t.Date = "20261220080000"; },
       [](ToDoTask& t) { TODOCOMPLETE(t); }, "COMP|99|CLERK001|Call back|20261220080000"},
  };
  // Each case uses a fresh row; both copies load before either changes, so mine is stale when it
  // saves, and the expected row holds both edits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decimal id = Stored("TASK", "20261210080000");
    ToDoTask mine, theirs;
    ASSERT_TRUE(mine.Load(id));
    ASSERT_TRUE(theirs.Load(id));
    // Theirs saves first; mine saves second, and only its own change may reach the row.
    c.theirs(theirs);
    ASSERT_TRUE(theirs.Save());
    c.mine(mine);
    ASSERT_TRUE(mine.Save());
    EXPECT_EQ(db->Scalar("SELECT CONCAT_WS('|', Type, Priority, User, Description, "
                         "DATE_FORMAT(DateTime, '%Y%m%d%H%i%s')) FROM Notes WHERE id = " +
                         STRT(id)),
              c.row);
  }
}

TEST_F(Tasks, HistoryTextAndAge) {
  ToDoTask t;
  t.Date = "20241005093000";  // 800 days before today
  // Ages of more than a year read in years ("2yr" for 800 days), while exactly 365 days still
  // prints as a number; Age itself is not padded, unlike the list column.
  EXPECT_EQ(t.Age(), "2yr");
  t.Date = "20251214093000";  // 365 days
  EXPECT_EQ(t.Age(), "365");
  t.Date = "20261209100000";
  EXPECT_EQ(t.Age(), "4");

  // AddComment takes text, user and 14-digit time. FullText lists newest first, with a tie in time
  // going to the comment added later; it drops the CRLF ending "second" and indents each text by
  // two spaces.
  t.AddComment("first", "CLERK001", "20261201080000");
  t.AddComment("second\r\n", "BOSS0001", "20261202090000");
  t.AddComment("third", "CLERK001", "20261202090000");  // same second, added later
  EXPECT_EQ(t.FullText(),
            "2026-12-02 09:00:00 by CLERK001\r\n  third\r\n\r\n"
            "2026-12-02 09:00:00 by BOSS0001\r\n  second\r\n\r\n"
            "2026-12-01 08:00:00 by CLERK001\r\n  first\r\n\r\n");
}

TEST_F(Tasks, ErrorFollowUpsBecomeToDoTasks) {
  // The administrator address is stored before installing, so error reports can both be mailed and
  // create tasks.
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  TASKINSTALLERRORTASKS();
  // The subject becomes the description after "ERROR ", the body becomes a comment by System, and
  // owner and merchant come from the arguments; one mail goes out with subject "ERROR - " and the
  // subject.
  EXPECT_TRUE(ERRORTASKMAIL("Boarding failed", "The boarding service refused MER00001",
                            std::string("BOSS0001"), "MER00001"));
  auto notes = db->Rows("SELECT Type, Priority, MerchID, User, Description FROM Notes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            (DbSandbox::Row{"TASK", "0", "MER00001", "BOSS0001", "ERROR Boarding failed"}));
  EXPECT_EQ(db->Scalar("SELECT CONCAT(User, '|', Content) FROM NoteItems"),
            "System|The boarding service refused MER00001");
  EXPECT_EQ(db->Scalar("SELECT Subject FROM MailOut"), "ERROR - Boarding failed");
}

TEST_F(Tasks, HeldErrorReportsGetTheRowsAndIdsOfOneByOne) {
  TASKINSTALLERRORTASKS();
  // Reports of a group of work, among them rows the server refuses (a merchant
  // beyond CHAR(8), bytes that are not UTF-8) which must fail alone.
  auto reports = [] {
    // Activity rows and error tasks are interleaved so the held runs must keep their order and
    // ids; the CHAR(8) merchant and the invalid byte are meant to be refused by the server.
    ACTIVITYLOGPOST("Before", "FILE", "first row");
    ERRORTASKMAIL("First", "body 1", std::nullopt, "M0000001");
    ERRORTASKMAIL("Refused task", "body 2", std::nullopt, "MERCHANT9");
    ACTIVITYLOGPOST("Refused row", "FILE", "bad \xFF byte");
    ERRORTASKMAIL("Refused comment", "bad \xFF byte", std::nullopt, "M0000002");
    ERRORTASKMAIL("Third", "it's a \\ and a 'quote'", std::nullopt, "M0000003");
    ACTIVITYLOGPOST("After", "FILE", "last row");
  };
  auto tables = [&] {
    return std::vector<std::vector<DbSandbox::Row>>{
        db->Rows("SELECT id, Message, UserName, Type, Data FROM ActivityLog ORDER BY id"),
        db->Rows("SELECT id, Type, Priority, MerchID, User, Description FROM Notes ORDER BY id"),
        db->Rows("SELECT id, id_Note, Type, User, Content FROM NoteItems ORDER BY id")};
  };
  auto empty = [&] {
    for (const char* t : {"ActivityLog", "Notes", "NoteItems"})
      db->Exec(std::string("TRUNCATE TABLE ") + t);
  };
  // The baseline: reports written one by one, outside any transaction, where the two refused
  // writes fail alone and the others land.
  empty();
  reports();
  const auto oneByOne = tables();
  ASSERT_EQ(oneByOne[1].size(), 3u);  // the refused task is missing
  ASSERT_EQ(oneByOne[2].size(), 2u);  // and the refused comment
  // Held in a database transaction, as a posting group holds its reports;
  // the ends of the holds write them (the tasks first: the rows name them).
  for (const bool flushFirst : {false, true}) {
    SCOPED_TRACE(flushFirst ? "flushed, then the holds end" : "written as the holds end");
    empty();
    {
      DbTransaction group;
      ASSERT_TRUE(group.Open());
      {
        ActivityLogHold rows;
        // Declared after the activity hold, the task hold is destroyed first, so its tasks are
        // written before the activity rows that refer to them.
        ToDoTaskHold tasks;
        reports();
        if (flushFirst) {
          EXPECT_TRUE(rows.Flush());  // writes the tasks before the rows
          // Seen by the group's own connection (the transaction is open).
          EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM ActivityLog").Number(),
                    Decimal(static_cast<int64_t>(oneByOne[0].size())));
        }
      }
      EXPECT_TRUE(group.Commit());
    }
    EXPECT_EQ(tables(), oneByOne);
  }
}

}  // namespace
