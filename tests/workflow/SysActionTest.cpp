/*
 * Tests the workflow engine's system actions. It checks the mail a "Send welcome" action queues,
 * and how each failure of the WELCOME handler is reported and sends the task down its failure
 * exit. It also covers the action list built from the template mapping, the default-workflow
 * screen driven by scripted operator answers, and the install step that registers a menu item, a
 * background job and a mapping hook. Every test runs on the WorkflowFixture database and simulated
 * clock. AtAction places a fresh onboarding task on its action step so that a test can fire the
 * action directly, without waiting for a scan.
 */
#include <gtest/gtest.h>

#include "shell/BackgroundTasks.h"
#include "shell/MainMenu.h"
#include "WorkflowFixture.h"

namespace {

class SysActions : public WorkflowFixture {
 protected:
  // A task started for `who` and moved to the "Send welcome" action, due now.
  TWorkTask AtAction(const std::string& who) {
    // The first exit of the onboarding flow's first step leads to the action step, which waits two
    // days before it is due.
    Decimal id = STARTWORKTASK("ONBD", who);
    TWorkTask t = Task(id);
    EXPECT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
    // The clock moves 2.01 days: just past the two-day wait, so the action is strictly due rather
    // than due at the same instant.
    Days(2.01);
    // The task is read again so that the returned object matches the stored row after the move and
    // the clock change.
    return Task(id);
  }
};

TEST_F(SysActions, ADealersTaskMailsTheDealer) {
  TWorkTask t = AtAction("DLR42");
  // The action runs at once on this object, with no scan in between.
  ASSERT_TRUE(t.DoSystemAction());
  auto rows = db->Rows("SELECT Recip, MerchID, Html, Body FROM MailOut WHERE Subject = "
                       "'Message from Quillmont'");
  ASSERT_EQ(rows.size(), 1u);
  // For a dealer task, the recipient comes from the dealer's own Email column, and MerchID holds
  // dealer 42 padded as "DLR00042".
  EXPECT_EQ(rows[0][0].value_or(""), "dealer42@corvanta.test");
  EXPECT_EQ(rows[0][1].value_or(""), "DLR00042");
  EXPECT_EQ(rows[0][2].value_or(""), "1");
  EXPECT_NE(rows[0][3].value_or("").find("Welcome DLR - Dealer Answer, step Send welcome"),
            std::string::npos)
      << rows[0][3].value_or("");
  // A successful action follows the step's success exit to the next user step.
  EXPECT_EQ(Task(t.id()).StepName(), "Call merchant");
}

TEST_F(SysActions, FailuresGiveTheirErrorTextAndFollowTheFailureExit) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string who;
    std::string error;
    long long adminMails;  // "Workflow Action Error" mails
  };
  const std::vector<Case> cases = {
      {"template removed",
       [&] { db->Exec("DELETE FROM rizuziz.templates"); },
       "MER00001",
       "No template found for workflow action: WELCOME",
       1},
      {"action no longer mapped",
       [&] { db->Exec("DELETE FROM rizuziz.templatemap"); },
       "MER00001",
       "No handler mapped for workflow action: WELCOME",
       1},
      {"merchant without an address", [] {}, "MER00002",
       "Cannot send workflow email to: ", 0},
      {"dealer with a bad address",
       [&] { db->Exec("UPDATE dealer SET Email = 'not an address' WHERE id = 42"); },
       "DLR42",
       "Cannot send workflow email to: not an address",
       0},
      {"template naming a bad recipient",
       [&] {
         db->Exec("UPDATE rizuziz.templates SET Template = "
                  "'<!--MAIL To=not-an-address --><p>Welcome</p>'");
       },
       "MER00001",
       "Cannot send workflow email to: not-an-address",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh database and clock, so one case's deleted templates or mapping never
    // leak into the next.
    TearDown();
    SetUp();
    c.arrange();
    // Cached templates and the action mapping are reloaded, so the arrangement just made is what
    // the handler sees.
    TEMPLATECACHECLEAR();
    WFREFRESHMAPPING();
    TWorkTask t = AtAction(c.who);
    std::string error;
    // Calling the handler directly only reads its error text; the task itself does not move here.
    EXPECT_FALSE(WFACTIONHANDLER("WELCOME", t, error));
    EXPECT_EQ(error, c.error);
    // DoSystemAction still returns true for a failed action, because the task was moved to its
    // failure exit.
    ASSERT_TRUE(t.DoSystemAction());
    TWorkTask f = Task(t.id());
    EXPECT_EQ(f.StepName(), "Fix e-mail");
    EXPECT_NE(ItemTexts(t.id()).size(), 0u);
    auto items = ItemTexts(t.id());
    EXPECT_NE(std::find(items.begin(), items.end(),
                        "COMM AUTO action WELCOME failed: " + c.error),
              items.end());
    // Worked number: a lost template or mapping costs one admin mail per failure, times two calls,
    // so 2; a bad address sends none, so 0.
    EXPECT_EQ(Mails("Subject = 'ERROR - Workflow Action Error'"), 2 * c.adminMails);
    EXPECT_EQ(Mails("Subject = 'Message from Quillmont'"), 0);
    // Nothing waited for an operator: the scan runs unattended.
    for (const auto& s : op->shown) EXPECT_NE(s.kind, MsgKind::Stop) << s.text;
  }
}

TEST_F(SysActions, DoNothingSucceedsAndTheActionListFollowsTheMapping) {
  TWorkTask t;
  std::string error = "old";
  // The do-nothing action succeeds even on an empty task and clears the error text passed in.
  EXPECT_TRUE(WFACTIONHANDLER(WFNOACTION, t, error));
  EXPECT_EQ(error, "");
  // The list starts with the do-nothing entry, followed by the mapped action names.
  EXPECT_EQ(WFACTIONLIST(), (std::vector<std::string>{"< do nothing >", "WELCOME"}));
  // Only the row of class 'WFEMAIL' later shows up in the list; RESETPWD, of class 'Email', never
  // does.
  db->Exec("INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) VALUES "
           "('', 'WFEMAIL', 'APPROVED', '', ''), ('', 'Email', 'RESETPWD', '', '')");
  // The list is built once and kept, so rows added since then stay hidden until the mapping is
  // refreshed.
  EXPECT_EQ(WFACTIONLIST().size(), 2u) << "built once";
  WFREFRESHMAPPING();
  // APPROVED is listed before WELCOME although it was added later, so the order is not insertion
  // order.
  EXPECT_EQ(WFACTIONLIST(),
            (std::vector<std::string>{"< do nothing >", "APPROVED", "WELCOME"}));
  // An action defined after the table was built is still found.
  db->Exec("INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) VALUES "
           "('', 'WFEMAIL', 'LATE', '', ''), ('" +
           db->Company() + "', 'WFEMAIL', 'LATE', 'EMAIL', 'Welcome')");
  TWorkTask m = AtAction("MER00001");
  // The handler finds an action added after the refresh without another refresh, through the
  // company's own EMAIL row.
  EXPECT_TRUE(WFACTIONHANDLER("LATE", m, error)) << error;
}

TEST_F(SysActions, DefaultWorkflowsAreListedPickedAndSaved) {
  const auto& list = WORKFLOWDEFAULTLIST();
  // Entries are picked by their one-based position in the answers below, so list[1] is answered as
  // "2".
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(WORKFLOWDEFAULTLINE(list[1]), "Chargeback in Core365     <<no workflow assigned>>");
  // Chargebacks get "Funding set-up"; a cancelled picker changes nothing.
  op->Answer("2");
  op->Answer("Funding set-up");
  op->Answer("4");
  op->Answer("<cancel>");
  op->Answer("<cancel>");
  WORKFLOWDEFAULTS();
  // All five scripted answers are used up, so the screen asked exactly as often as expected.
  EXPECT_TRUE(op->answers.empty());
  // The setting holds the workflow's code, not the name chosen in the picker.
  EXPECT_EQ(SETTLOAD("DefChargebackWF", Value(""), true).Text(), "FUND");
  EXPECT_EQ(SETTLOAD("DEFWFStaleTask", Value(""), true).Text(), "NONE");
  EXPECT_EQ(WORKFLOWDEFAULTLINE(list[1]), "Chargeback in Core365     FUND Funding set-up");
  EXPECT_EQ(WORKFLOWDEFAULTLINE(list[0]), "New Onboarding App        <<no workflow assigned>>");
}

TEST_F(SysActions, InstallRegistersTheMenuItemTheJobAndTheMappingRefresh) {
  // Jobs are cleared first so that only the install under test registers WORKTASKSCAN.
  BTRESETJOBS();
  WORKFLOWINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("WORKFLOWDEFAULTS"));
  bool job = false;
  for (const auto& j : BTJOBS())
    if (j.name == "WORKTASKSCAN") job = j.registered;
  EXPECT_TRUE(job);
  // The job scans: a queued task is started by it.
  db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
           "VALUES ('2026-12-14 08:00:00', 'FUND', 92, 'MER00001', '', 'Queued', '')");
  EXPECT_TRUE(BTRUNJOB("WORKTASKSCAN"));
  EXPECT_EQ(db->Scalar("SELECT Priority FROM Notes"), "0");
  // The menu item, the job and the mapping hook are undone so later tests start without them.
  BTRESETJOBS();
  MENUREGISTER("WORKFLOWDEFAULTS", nullptr);
  TEMPLATESETMAPPINGHOOK(nullptr);
}

}  // namespace
