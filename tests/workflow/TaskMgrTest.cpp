// The to-do window "TaskMgr" driven as the operator would: assigning to a
// user and to a group (with the assignment mails), associating a merchant
// or dealer, the due date, comments, the type button and "GoTo Merchant".
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/MailProc.h"
#include "shell/UserCls.h"
#include "shell/UserMaint.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/TaskMgr.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"

namespace {

// Fixture that makes ADMIN001 the current user and seeds three users and the Customer Service
// group. It replaces the mail, dealer, picker and merchant-editor hooks with lambdas so the window
// runs on its own.
class TaskMgr : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Stops here when the database fixture skipped or failed, leaving every hook unset.
    if (IsSkipped() || HasFatalFailure()) return;
    // The current user, whom the assignment comments and mails name as "by ADMIN001".
    CUSER = "ADMIN001";
    USERCACHERESET();
    USERGROUPSRESET();
    db->Exec(
        "INSERT INTO webusers (UserID, Name, Email, MerchID, id_Dealer, Cargo) VALUES "
        "('ADMIN001', 'Ann Operator', 'ann@corvanta.test', '', -1, ''), "
        "('JSMITH', 'John Smith', 'john@corvanta.test', '', -1, ''), "
        "('BJONES', 'Bob Jones', 'bob@corvanta.test', '', -1, '')");
    // The row with a blank UserID comes first, then the two members. ADMIN001 belongs to no group
    // and so gets no group mail.
    db->Exec(
        "INSERT INTO usergroups (GpName, UserID, Cargo) VALUES ('Customer Service', '', ''), "
        "('Customer Service', 'JSMITH', ''), ('Customer Service', 'BJONES', '')");
    // Only MER00001 and MER00002 resolve; the label shown after picking MER00002 uses its name
    // "Bike Barn".
    MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
      if (id == "MER00001") return MerchantContact{"a@corvanta.test", "The Shop", "", "", "E"};
      if (id == "MER00002") return MerchantContact{"b@corvanta.test", "Bike Barn", "", "", "E"};
      return std::nullopt;
    });
    // Dealer 42 resolves to a name and a short code; any other id gives empty strings.
    TODOSETDEALERSOURCE({[](int d) { return d == 42 ? std::string("Dealer Answer") : ""; },
                         [](int d) { return d == 42 ? std::string("ANS") : ""; }});
    // The merchant picker records the statuses it was asked for and answers with merchantPick; the
    // dealer picker answers with dealerPick. Both read the fixture's fields at call time, so a
    // test sets them before opening the window.
    TASKSETPICKERS({[this](const std::string& statuses) -> std::optional<std::string> {
                      pickedStatuses = statuses;
                      return merchantPick;
                    },
                    [this]() -> std::optional<int> { return dealerPick; }});
    // Records the merchant instead of opening the editor, so GoTo Merchant can be checked.
    TASKMGRSETMERCHANTOPENER([this](const std::string& id) { openedMerchants.push_back(id); });
    // Called last, after every hook the window may use is in place.
    TASKMGRINSTALL();
  }
  // Every hook is cleared before the database fixture tears down, since the lambdas capture this
  // and must not outlive the fixture.
  void TearDown() override {
    MAILSETMERCHANTSOURCE(nullptr);
    TODOSETDEALERSOURCE({});
    TASKSETPICKERS({});
    TASKSETGROUPTEST(nullptr);
    TASKMGRSETMERCHANTOPENER(nullptr);
    USERGROUPSRESET();
    USERCACHERESET();
    CUSER.clear();
    DbFixture::TearDown();
  }
  // Saves a task dated 2026-12-14 08:00 with the description "Call back" and one "<type> CREATED"
  // comment, and returns its id. With the defaults it has no assignee, merchant or dealer.
  Decimal Stored(const std::string& type, const std::string& user = "",
                 const std::string& merch = "", int dealer = 0) {
    ToDoTask t;
    t.Type = type;
    t.User = user;
    t.Date = "20261214080000";
    t.MerchID = merch;
    t.id_Dealer = dealer;
    t.Descrip = "Call back";
    t.AddComment(type + " CREATED", "ADMIN001", "20261214080000");
    EXPECT_TRUE(t.Save());
    return t.ID;
  }
  // Runs `act` inside the window, then closes it whatever happened.
  void InWindow(std::function<void(kit::Window&)> act) {
    // The handler runs once the window is modal, so act sees it fully built. It records a failure
    // if another window comes up.
    KitWhenModal([act](QWidget* modal) {
      EXPECT_EQ(KitModalName(modal), TASKMGRWINDOWNAME);
      kit::Window* w = KitFindWindow(TASKMGRWINDOWNAME);
      if (!w) return;
      act(*w);
      // Released only if it is still present and active, since act may already have closed it with
      // b_done or b_goto.
      if (kit::Window* still = KitFindWindow(TASKMGRWINDOWNAME); still && still->IsActive())
        still->Release();
    });
  }
  // Returns the 1-based position of label among cb_users' items, the value KitFill selects by, or
  // 0 when no item has that text.
  static int Position(kit::Window& w, const std::string& label) {
    const Array items = w.Get("cb_users", "Items").Arr();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Text() == label) return static_cast<int>(i) + 1;
    return 0;
  }
  // Ordered by id, which is the order the comments were written.
  std::vector<std::string> Comments(const Decimal& id) {
    std::vector<std::string> out;
    for (auto& r : db->Rows("SELECT Content FROM NoteItems WHERE id_Note = " + STRT(id) +
                            " ORDER BY id"))
      out.push_back(*r[0]);
    return out;
  }

  // Read by the pickers while the window runs; an empty optional stands for a cancelled pick.
  std::optional<std::string> merchantPick;
  std::optional<int> dealerPick;
  std::string pickedStatuses;
  std::vector<std::string> openedMerchants;
};

TEST_F(TaskMgr, AssignToGroupAndUserWithMailsDueDateCommentAndMerchant) {
  const Decimal id = Stored("TASK");
  // The merchant the picker returns when b_merch is clicked.
  merchantPick = "MER00002";
  struct Seen {
    std::string title, desc, merch, type, user;
    bool merchVisible = false, gotoEnabled = true, dateVisible = false;
    Array items;
  } first;
  std::string history;
  bool gotoAfterMerchant = false, merchHiddenAfter = false;
  std::optional<kit::Kind> commentKind;
  size_t commentCut = 0;
  // Everything is read and done inside the handler, because the window exists only while
  // TASKMANAGER runs.
  InWindow([&](kit::Window& w) {
    first.title = w.Title();
    first.desc = w.Get("l_desc", "Value").Text();
    first.merch = w.Get("l_merch", "Value").Text();
    first.type = w.Get("b_type", "Value").Text();
    first.user = w.Get("cb_users", "DisplayValue").Text();
    first.items = w.Get("cb_users", "Items").Arr();
    first.merchVisible = w["b_merch"].Visible();
    first.gotoEnabled = w["b_goto"].Enabled();
    first.dateVisible = w["dp_todo"].Visible();

    // Assigning the group and then John writes a comment and mails each time, but only the last
    // assignee is stored.
    KitFill(TASKMGRWINDOWNAME, "cb_users", Value(Position(w, "< Customer Service >")));
    KitFill(TASKMGRWINDOWNAME, "cb_users", Value(Position(w, "John Smith")));
    // Moves the due date from 2026-12-14 to 2026-12-20; the saved time is 09:30:00, not the 08:00
    // the task was stored with.
    KitFill(TASKMGRWINDOWNAME, "dp_todo", Value(Date::FromText8("20261220")));
    // The comment box takes several lines and no more than 500 characters.
    commentKind = w["t_comment"].kind();
    // The 600 characters are cut to 500, as checked below.
    KitFill(TASKMGRWINDOWNAME, "t_comment", Value(std::string(600, 'x')));
    commentCut = w.Get("t_comment", "Value").Text().size();
    // Surrounding blanks are trimmed, so the stored comment is "Customer asked twice".
    KitFill(TASKMGRWINDOWNAME, "t_comment", Value("  Customer asked twice  "));
    KitClick(TASKMGRWINDOWNAME, "b_post");
    KitClick(TASKMGRWINDOWNAME, "b_post");  // an empty box posts nothing
    // The pick enables GoTo Merchant and hides b_merch, so this button can associate a merchant
    // only once per opening.
    EXPECT_TRUE(KitClick(TASKMGRWINDOWNAME, "b_merch"));
    gotoAfterMerchant = w["b_goto"].Enabled();
    merchHiddenAfter = !w["b_merch"].Visible();
    // Read before the window closes, to check the indented history line below.
    history = w.Get("e_history", "Value").Text();
    // GoTo Merchant closes the window; the editor is opened only once it has closed.
    EXPECT_TRUE(KitClick(TASKMGRWINDOWNAME, "b_goto"));
  });
  // Opens the stored task and returns after the handler has closed the window.
  ASSERT_TRUE(TASKMANAGER(id));

  EXPECT_EQ(commentKind, kit::Kind::EditBox);
  EXPECT_EQ(commentCut, 500u);
  EXPECT_EQ(first.title, "TODO Task and Note Manager");
  EXPECT_EQ(first.desc, "Call back");
  EXPECT_EQ(first.merch, "No associated merchant or dealer");
  EXPECT_EQ(first.type, "Task Completed");
  EXPECT_EQ(first.user, "< All Users >") << "an unassigned task is everybody's";
  EXPECT_EQ(first.items.size(), 5u);  // all users, one group, three administrators
  EXPECT_TRUE(first.merchVisible);
  EXPECT_FALSE(first.gotoEnabled);
  EXPECT_TRUE(first.dateVisible);
  EXPECT_TRUE(gotoAfterMerchant);
  EXPECT_TRUE(merchHiddenAfter);
  // The merchant picker was asked for statuses "AC".
  EXPECT_EQ(pickedStatuses, "AC");

  auto row = db->Rows("SELECT User, DateTime, MerchID, Type, Priority FROM Notes");
  ASSERT_EQ(row.size(), 1u);
  // The last assignee wins; the group assignment left only its comment and mails.
  EXPECT_EQ(*row[0][0], "JSMITH");
  EXPECT_EQ(*row[0][1], "2026-12-20 09:30:00");
  EXPECT_EQ(*row[0][2], "MER00002");
  EXPECT_EQ(*row[0][3], "TASK");
  // Still an active TASK at priority 0.
  EXPECT_EQ(*row[0][4], "0");
  EXPECT_EQ(Comments(id), (std::vector<std::string>{
                              "TASK CREATED",
                              "Task Assigned to < Customer Service > by ADMIN001",
                              "Task Assigned to John Smith by ADMIN001",
                              "TODO Date Changed from 2026-12-14 to 2026-12-20",
                              "Customer asked twice",
                              "Merchant changed from '' to 'MER00002 - Bike Barn'",
                          }));
  EXPECT_NE(history.find("  Merchant changed from '' to 'MER00002 - Bike Barn'"),
            std::string::npos);

  // The group's members each got the assignment, then John alone.
  auto mails = db->Rows("SELECT Recip, Subject FROM MailOut ORDER BY id");
  // Two mails went out for the group assignment, one to each member, and one to John afterwards.
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(*mails[0][0], "bob@corvanta.test");
  EXPECT_EQ(*mails[1][0], "john@corvanta.test");
  EXPECT_EQ(*mails[2][0], "john@corvanta.test");
  for (auto& m : mails) EXPECT_EQ(*m[1], "Task Assigned - Call back");
  EXPECT_NE(db->Scalar("SELECT Body FROM MailOut ORDER BY id DESC LIMIT 1")
                .find("Task Assigned to John Smith by ADMIN001"),
            std::string::npos)
      << "the mail carries the history";

  EXPECT_EQ(openedMerchants, std::vector<std::string>{"MER00002"})
      << "GoTo Merchant opens the editor after the window closed";
  // The window is gone after TASKMANAGER returns.
  EXPECT_EQ(KitFindWindow(TASKMGRWINDOWNAME), nullptr);
}

TEST_F(TaskMgr, GroupAssigneeIsVisibleToItsMembersOnly) {
  struct Case {
    std::string value, user;
    bool mine;
  } cases[] = {{"<Customer Service>", "JSMITH", true}, {"<Customer Service>", "ADMIN001", false},
               {"<All Users>", "ADMIN001", true},      {"JSMITH", "BJONES", false},
               {"", "BJONES", true}};
  // A member sees a group's task and a non-member does not. "<All Users>" and an empty assignee
  // count as everybody's, and a user's own task belongs to that user alone.
  for (const auto& c : cases) EXPECT_EQ(TASKISMINE(c.value, c.user), c.mine) << c.value;

  // A task kept by a group shows the group selected.
  const Decimal id = Stored("TASK", "<Customer Service>");
  std::string shown;
  InWindow([&](kit::Window& w) {
    shown = w.Get("cb_users", "DisplayValue").Text();
    // b_done saves and closes without any change made.
    KitClick(TASKMGRWINDOWNAME, "b_done");
  });
  ASSERT_TRUE(TASKMANAGER(id));
  EXPECT_EQ(shown, "< Customer Service >");
  // The combo shows the group with inner blanks, but the stored assignee keeps the "<Customer
  // Service>" form.
  EXPECT_EQ(db->Scalar("SELECT User FROM Notes"), "<Customer Service>");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0) << "opening alone mails nobody";
}

TEST_F(TaskMgr, NewNoteIsPromotedThenCompletedAndReactivated) {
  struct Seen {
    std::string type;
    bool usersVisible, dateVisible, dateEnabled;
  };
  std::vector<Seen> seen;
  // Records, at each step, the type button's caption and whether the user combo and due-date
  // picker are shown and enabled.
  auto look = [&](kit::Window& w) {
    seen.push_back({w.Get("b_type", "Value").Text(), w["cb_users"].Visible(),
                    w["dp_todo"].Visible(), w["dp_todo"].Enabled()});
  };
  // Two confirmations, one for each b_type click below.
  op->Answer("yes");  // promote
  op->Answer("yes");  // complete
  InWindow([&](kit::Window& w) {
    look(w);
    // The note becomes a task: the user combo and due date appear, and the button now offers
    // completion.
    KitClick(TASKMGRWINDOWNAME, "b_type");
    look(w);
    // Completing turns the button to "Uncomplete" and keeps the date visible but disabled.
    KitClick(TASKMGRWINDOWNAME, "b_type");
    look(w);
    KitClick(TASKMGRWINDOWNAME, "b_done");
  });
  // Everything given: no creation dialog asks.
  ASSERT_TRUE(TASKMANAGER(Decimal(), "MER00001", "NOTE", "Welcome call", "first words"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].type, "Change to Task");
  EXPECT_FALSE(seen[0].usersVisible);
  EXPECT_FALSE(seen[0].dateVisible);
  EXPECT_EQ(seen[1].type, "Task Completed");
  EXPECT_TRUE(seen[1].usersVisible);
  EXPECT_TRUE(seen[1].dateEnabled);
  EXPECT_EQ(seen[2].type, "Uncomplete");
  EXPECT_TRUE(seen[2].dateVisible);
  EXPECT_FALSE(seen[2].dateEnabled);
  EXPECT_TRUE(op->Saw("Change this note to a task?\r\nThe new task will appear the hotlist."));
  EXPECT_TRUE(op->Saw("Mark this TODO as completed?\r\nThis will remove it from the hotlist."));

  auto row = db->Rows("SELECT Type, Priority, MerchID, Description FROM Notes");
  ASSERT_EQ(row.size(), 1u) << "one row, however often it was saved";
  EXPECT_EQ(*row[0][0], "COMP");
  // A completed task is stored at priority 99.
  EXPECT_EQ(*row[0][1], "99");
  EXPECT_EQ(*row[0][2], "MER00001");
  EXPECT_EQ(*row[0][3], "Welcome call");
  const Decimal id(std::stoll(db->Scalar("SELECT id FROM Notes")));
  // The initial text "first words" becomes the comment after "NOTE CREATED", followed by one
  // comment for each type change.
  EXPECT_EQ(Comments(id), (std::vector<std::string>{"NOTE CREATED", "first words",
                                                    "NOTE CHANGED TO TASK", "TASK COMPLETED"}));

  // Re-activated from the completed list.
  op->Answer("yes");
  InWindow([&](kit::Window&) {
    // On a COMP task b_type re-activates it, back to TASK at priority 0.
    KitClick(TASKMGRWINDOWNAME, "b_type");
    KitClick(TASKMGRWINDOWNAME, "b_done");
  });
  ASSERT_TRUE(TASKMANAGER(id));
  EXPECT_EQ(db->Scalar("SELECT Type FROM Notes"), "TASK");
  EXPECT_EQ(db->Scalar("SELECT Priority FROM Notes"), "0");
  EXPECT_EQ(Comments(id).back(), "TASK RE-ACTIVATED");
}

TEST_F(TaskMgr, DealerAssociationEditedDescriptionAndNoGoToForADealer) {
  const Decimal id = Stored("TASK");
  dealerPick = 42;
  // The description dialog's answer, whose surrounding blanks the save trims.
  op->Answer("  Call the dealer  ");  // the new description
  bool gotoEnabled = false;
  std::string merch;
  InWindow([&](kit::Window& w) {
    // b_edit asks for the new description.
    KitClick(TASKMGRWINDOWNAME, "b_edit");
    // The dealer pick stores "DLR" and the id padded to five digits as MerchID (42 gives
    // DLR00042), labelled with the dealer's name.
    KitClick(TASKMGRWINDOWNAME, "b_dealer");
    merch = w.Get("l_merch", "Value").Text();
    gotoEnabled = w["b_goto"].Enabled();
    // GoTo stays enabled for a dealer, yet clicking it records no merchant.
    KitClick(TASKMGRWINDOWNAME, "b_goto");  // a dealer has no merchant editor
    KitClick(TASKMGRWINDOWNAME, "b_done");
  });
  ASSERT_TRUE(TASKMANAGER(id));
  EXPECT_TRUE(op->Saw("New Description"));
  EXPECT_EQ(merch, "DLR - Dealer Answer");
  EXPECT_TRUE(gotoEnabled);
  EXPECT_TRUE(openedMerchants.empty());
  EXPECT_EQ(db->Scalar("SELECT MerchID FROM Notes"), "DLR00042");
  EXPECT_EQ(db->Scalar("SELECT Description FROM Notes"), "Call the dealer");
  // The change comment quotes the trimmed new description.
  EXPECT_EQ(Comments(id).back(), "Description Changed from 'Call back' to 'Call the dealer'");
}

TEST_F(TaskMgr, CancelledCreationAndASecondTaskWindowShowNothing) {
  op->Answer("<cancel>");  // the type
  // A new task first asks for its type; cancelling that question stores nothing and opens no
  // window.
  EXPECT_FALSE(TASKMANAGER());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Notes"), 0);
  EXPECT_EQ(KitFindWindow(TASKMGRWINDOWNAME), nullptr);

  const Decimal id = Stored("TASK");
  {
    // An open, active workflow task window keeps the to-do window from opening.
    kit::Window workflowTask(WORKTASKWINDOWNAME, "Workflow Task Manager", 200, 100,
                             kit::WindowType::Child);
    workflowTask.Activate();
    EXPECT_FALSE(TASKMANAGER(id));
    // Released before the scope ends, so the next call is not blocked by it.
    workflowTask.Release();
  }
  EXPECT_TRUE(op->Saw("A task window is already open\r\nClose it before opening another task"));
  // An id with no Notes row opens nothing.
  EXPECT_FALSE(TASKMANAGER(Decimal(987)));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM NoteItems"), 1) << "nothing written meanwhile";
}

// The notes lists of the merchant editor and the dealer window hold the
// workflow tasks of their merchant or dealer too: opened through the to-do
// window such a task went back to priority 0 when the window saved it.
TEST_F(TaskMgr, AWorkflowTaskIsOpenedInItsOwnWindowAndKeepsItsTypeAndPriority) {
  // Priorities 92, 98 and 99 on a workflow type. Each row must open in the workflow task window
  // and keep its stored type and priority.
  const std::pair<const char*, int> cases[] = {
      {"queued by another program, not started yet", 92},
      {"cancelled", 98},
      {"completed", 99},
  };
  for (const auto& [name, priority] : cases) {
    SCOPED_TRACE(name);
    db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
             "VALUES ('2026-12-10 08:00:00', 'ONBD', " + std::to_string(priority) +
             ", 'MER00001', 'JSMITH', 'Onboarding merchant', '')");
    // The highest id is the row just inserted.
    const Decimal id = Decimal::FromText(db->Scalar("SELECT MAX(id) FROM Notes"));
    std::string shown;
    // Closes whichever of the two windows came up, so the call returns and the test can see which
    // one it was.
    KitWhenModal([&shown](QWidget* modal) {
      if (!modal) return;
      shown = KitModalName(modal);
      for (const char* window : {TASKMGRWINDOWNAME, WORKTASKWINDOWNAME})
        if (kit::Window* w = KitFindWindow(window); w && w->IsActive()) w->Release();
    });
    TASKMANAGER(id);
    EXPECT_EQ(shown, WORKTASKWINDOWNAME);
    // Unchanged after the window closed, for example "ONBD|92" in the first case.
    EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, '|', Priority) FROM Notes WHERE id = " + STRT(id)),
              "ONBD|" + std::to_string(priority));
  }
}

}  // namespace
