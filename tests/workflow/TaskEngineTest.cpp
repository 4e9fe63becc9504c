/*
 * Tests the task engine end to end against the fixture's database and simulated clock. It covers
 * starting tasks and following exits through user steps and system-action steps, along with
 * sleeping and escalation timing. It also covers queued rows that the scan starts or puts aside,
 * moves into other workflows, tasks left on deleted steps, and action loops. Further tests cover
 * two workstations racing, and how a scan works its due tasks in grouped transactions, so that a
 * refused group or an ending program neither loses nor doubles history or mail. Two operator
 * doubles let tests interrupt the engine at fixed points: one throws at the first message box, the
 * other runs a click during a wait text.
 */
#include <gtest/gtest.h>

#include "common/MiscProc.h"
#include "data/DbTransaction.h"
#include "shell/Holidays.h"
#include "WorkflowFixture.h"

namespace {

class TaskEngine : public WorkflowFixture {};

TEST_F(TaskEngine, StartingEntersTheFirstStepAssignsItAndMailsTheGroup) {
  int refreshed = 0;
  // The hook counts how often the task list is asked to refresh.
  WORKTASKSETREFRESHHOOK([&] { ++refreshed; });
  Decimal id = STARTWORKTASK("onbd", "MER00001");
  ASSERT_FALSE(id.IsZero());
  EXPECT_GE(refreshed, 1);
  EXPECT_EQ(Row(id, "Type"), "ONBD");
  EXPECT_EQ(Row(id, "MerchID"), "MER00001");
  // A step assigned to a group stores the group name in angle brackets as the task's User.
  EXPECT_EQ(Row(id, "User"), "<Underwriting>");
  EXPECT_EQ(Row(id, "Priority"), "0");
  // While a step is current, the description is the flow name, " - ", then the step name.
  EXPECT_EQ(Row(id, "Description"), "Onboarding merchant - Collect papers");
  EXPECT_EQ(Row(id, "DateTime"), "2026-12-14 09:30:00");
  TWorkTask t = Task(id);
  EXPECT_EQ(t.CurStepId(), 1);
  ASSERT_TRUE(t.CurStep.has_value());
  EXPECT_EQ(t.FlowName(), "Onboarding merchant");
  // The escalation time is two days after the start time stored in DateTime, which is this step's
  // escalation delay.
  EXPECT_EQ(t.Escalate(), "20261216093000");
  EXPECT_EQ(t.Checked(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(t.InFirstFlow());
  EXPECT_TRUE(t.HasMerch());
  EXPECT_FALSE(t.HasDealer());
  EXPECT_EQ(Mails("Recip = 'uw01@corvanta.test' AND Subject = "
                  "'Task Assigned - Onboarding merchant - Collect papers'"),
            1);
  // Only members of the assigned group are mailed, so exactly one assignment mail exists so far.
  EXPECT_EQ(Mails("Subject LIKE 'Task Assigned%'"), 1) << "the group's members only";
  // A member with a bad address gets no mail, and nobody is asked anything.
  db->Exec("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES ('Underwriting', 'CLERK002', '')");
  db->Exec("UPDATE webusers SET Email = 'no address here' WHERE UserID = 'CLERK002'");
  // Both caches are reset so that the new group member and the changed address are read.
  USERCACHERESET();
  USERGROUPSRESET();
  ASSERT_FALSE(STARTWORKTASK("ONBD", "MER00001").IsZero());
  // Worked number: the second task mails only the first member again, so the count goes from 1 to
  // 2, not 3.
  EXPECT_EQ(Mails("Subject LIKE 'Task Assigned%'"), 2);
  // A member without a usable address is skipped silently, with no message box.
  EXPECT_TRUE(op->shown.empty()) << op->shown.front().text;
  // A workflow that does not exist, is disabled or has no steps starts nothing.
  TWorkflow empty;
  empty.SetCode("EMPT");
  empty.SetName("Nothing in it yet");
  // The workflow is saved with no steps, so starting it has no first step to enter.
  ASSERT_TRUE(empty.Save());
  EXPECT_TRUE(STARTWORKTASK("EMPT", "MER00001").IsZero());
  EXPECT_TRUE(STARTWORKTASK("NONE", "MER00001").IsZero());
  db->Exec("UPDATE rizuziz.workflows SET Disabled = 1 WHERE Code = 'FUND'");
  EXPECT_TRUE(STARTWORKTASK("FUND", "MER00001").IsZero());
  // Only the two onboarding tasks started above were written.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Notes"), 2);
}

TEST_F(TaskEngine, AWorkflowLinkedToAMerchantAsksForOneAndADealerTaskIsStoredAsDlr) {
  std::string asked;
  // The first picker receives a filter text and returns a merchant id; the second returns dealer
  // 42.
  TASKSETPICKERS({[&](const std::string& st) -> std::optional<std::string> {
                    asked = st;
                    return std::string("MER00001");
                  },
                  [] { return std::optional<int>(42); }});
  Decimal id = STARTWORKTASK("ONBD");
  EXPECT_EQ(asked, "ACN");
  EXPECT_EQ(Row(id, "MerchID"), "MER00001");
  // Appending LinkTo=2 to the workflow's Cargo links it to a dealer instead, so the dealer picker
  // is used.
  db->Exec("UPDATE rizuziz.workflows SET Cargo = CONCAT(Cargo, '&LinkTo=2') WHERE Code = 'ONBD'");
  id = STARTWORKTASK("ONBD");
  // A dealer task is stored in MerchID with its id padded, as "DLR00042".
  EXPECT_EQ(Row(id, "MerchID"), "DLR00042");
  TWorkTask t = Task(id);
  EXPECT_EQ(t.id_Dealer(), 42);
  EXPECT_EQ(t.DlrMerchName(), "DLR - Dealer Answer");
  EXPECT_EQ(t.DlrMerchTag(), "DLR-ANS");
  // Cancelling the picker starts nothing.
  TASKSETPICKERS({nullptr, [] { return std::optional<int>(); }});
  EXPECT_TRUE(STARTWORKTASK("ONBD").IsZero());
}

TEST_F(TaskEngine, ATaskMovesThroughItsStepsAcrossSimulatedDays) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  // Waiting two days on the system action.
  EXPECT_EQ(Row(id, "User"), "SYSTEM");
  // DateTime moves two days ahead, to when the action becomes due.
  EXPECT_EQ(Row(id, "DateTime"), "2026-12-16 09:30:00");
  TWorkTask w = Task(id);
  // The assignee from before the action is kept so that it can be given back after the action.
  EXPECT_EQ(w.PrevUser(), "<Underwriting>");
  // Three is the number of days the task sleeps after the action succeeds.
  EXPECT_EQ(w.WaitDays(), Decimal(3));
  EXPECT_TRUE(w.IsAsleep());
  // The escalation time is seven days after the action's due time in DateTime.
  EXPECT_EQ(w.Escalate(), "20261223093000") << "its own time, not the first step's";

  // One day in, the action is still a day short of due, so the scan does nothing.
  Days(1);
  WorkTaskScanResult r = WORKTASKSCAN();
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.actions + r.escalated, 0);
  EXPECT_EQ(Mails("Subject = 'Message from Quillmont'"), 0);

  // Adding 1.01 days brings the total to 2.01, just past the two-day wait.
  Days(1.01);
  int refreshed = 0;
  WORKTASKSETREFRESHHOOK([&] { ++refreshed; });
  r = WORKTASKSCAN();
  EXPECT_EQ(r.actions, 1);
  EXPECT_EQ(refreshed, 1) << "the task list is refreshed once a scan";
  ASSERT_EQ(Mails("Subject = 'Message from Quillmont'"), 1);
  auto mail = db->Rows("SELECT Recip, MerchID, Html, Body FROM MailOut WHERE Subject = "
                       "'Message from Quillmont'");
  EXPECT_EQ(mail[0][0].value_or(""), "shop@corvanta.test");
  EXPECT_EQ(mail[0][1].value_or(""), "MER00001");
  EXPECT_EQ(mail[0][2].value_or(""), "1");
  EXPECT_NE(mail[0][3].value_or("").find("Welcome MER00001 - The Shop, step Send welcome"),
            std::string::npos)
      << mail[0][3].value_or("");
  // Into the next user step, asleep for the three days after success.
  TWorkTask c = Task(id);
  EXPECT_EQ(c.StepName(), "Call merchant");
  EXPECT_EQ(c.User(), "CLERK001");
  EXPECT_TRUE(c.IsAsleep());
  // A step age of -3 means the row's DateTime lies three days ahead: the sleep after success.
  EXPECT_EQ(c.StepAge(), -3);
  // Back on a user step, the kept assignee and the wait days are cleared.
  EXPECT_EQ(c.PrevUser(), "");
  EXPECT_EQ(c.WaitDays(), Decimal(0));
  EXPECT_EQ(Mails("Recip = 'clerk1@corvanta.test' AND Subject LIKE 'Task Assigned%'"), 1);
  // Each move writes a COMM line naming the target, followed by a STEP line naming the step just
  // completed.
  EXPECT_EQ(ItemTexts(id), (std::vector<std::string>{
                               "COMM Step completed and progressing to Send welcome",
                               "STEP Collect papers",
                               "COMM System action will start in 2 days",
                               "COMM AUTO action WELCOME completed successfully",
                               "COMM Step completed and progressing to Call merchant",
                               "STEP Send welcome",
                               "COMM Sleeping for 3 days",
                           }));
  // Asleep: the next scans leave it alone.
  EXPECT_EQ(WORKTASKSCAN().actions, 0);
  EXPECT_EQ(Mails("Subject = 'Message from Quillmont'"), 1);

  // Completing through its result is saved.
  c = Task(id);
  ASSERT_TRUE(c.FollowExit(c.CurStep->Exits[0]));
  // Completing the task stores priority 99 and drops the step name from the description.
  EXPECT_EQ(Row(id, "Priority"), "99");
  EXPECT_EQ(Row(id, "Description"), "Onboarding merchant");
  auto items = ItemTexts(id);
  EXPECT_EQ(std::vector<std::string>(items.end() - 3, items.end()),
            (std::vector<std::string>{"STEP Call merchant",
                                      "COMM Step completed and marking the task as complete",
                                      "TASK Task completed"}));
  TWorkTask done = Task(id);
  // History() is what fills StepsDone, so it is called before the count is read.
  done.History();
  EXPECT_EQ(done.StepsDone, 3);
}

// Two system actions in a row: each keeps the assignee from before the
// actions and its own days to wait after success.
TEST_F(TaskEngine, ConsecutiveSystemActionsKeepTheAssigneeAndEachTheirOwnWait) {
  // The workflow is saved before steps are added, and exits refer to steps by their one-based ids
  // in the order added.
  TWorkflow f;
  f.SetCode("CHAI");
  f.SetName("Two actions in a row");
  ASSERT_TRUE(f.Save());
  TWorkStep review = Step("Review file");
  review.SetAssignTo("CLERK002");
  review.Exits = {WorkExit::ToStep(2, "Reviewed")};
  TWorkStep first = Step("First action", "ACTION");
  first.SetAction(WFNOACTION);
  first.Exits = {WorkExit::ToStep(3, "Success"), WorkExit::ToStep(4, "Failure")};
  TWorkStep second = Step("Second action", "ACTION");
  second.SetAction(WFNOACTION);
  // Only the second action has days set to wait after success, so only it makes the next step
  // sleep.
  second.SetGoodDays(Decimal(2));
  second.Exits = {WorkExit::ToStep(4, "Success"), WorkExit::ToStep(4, "Failure")};
  TWorkStep follow = Step("Follow up");
  follow.Exits = {WorkExit::ToComplete("Done")};
  for (auto* s : {&review, &first, &second, &follow}) ASSERT_TRUE(f.AddStep(*s));
  ASSERT_TRUE(f.Save());

  Decimal id = STARTWORKTASK("CHAI", "MER00001");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  // The first action has no wait set, so it is due a minute after the task reaches it.
  clock->Advance(60);
  // One scan runs one action for this task, which leaves it on the second action step rather than
  // passing through it.
  ASSERT_EQ(WORKTASKSCAN().actions, 1);
  TWorkTask a = Task(id);
  EXPECT_EQ(a.StepName(), "Second action");
  EXPECT_EQ(a.User(), "SYSTEM");
  // The assignee from before the first action is carried through the second.
  EXPECT_EQ(a.PrevUser(), "CLERK002");
  EXPECT_EQ(a.WaitDays(), Decimal(2));

  clock->Advance(60);
  ASSERT_EQ(WORKTASKSCAN().actions, 1);
  TWorkTask u = Task(id);
  EXPECT_EQ(u.StepName(), "Follow up");
  EXPECT_EQ(u.User(), "CLERK002");
  // The follow-up step sleeps for the second action's two days, not for any days of the first.
  EXPECT_EQ(u.StepAge(), -2);
  EXPECT_EQ(u.PrevUser(), "");
  EXPECT_EQ(u.WaitDays(), Decimal(0));
  EXPECT_EQ(ItemTexts(id).back(), "COMM Sleeping for 2 days");
}

TEST_F(TaskEngine, EscalationRaisesThePriorityOnceAndThenMailsEverySecondBusinessDay) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  Days(2.01);
  // After the action the task sits on "Call merchant", asleep for three days; that wake time is
  // when the step starts.
  ASSERT_EQ(WORKTASKSCAN().actions, 1);  // now in "Call merchant", asleep 3 days
  // Escalates 7 days after the step started (no days set on the step).
  Days(3 + 7 - 0.01);
  EXPECT_EQ(WORKTASKSCAN().escalated, 0);
  Days(0.02);
  EXPECT_EQ(WORKTASKSCAN().escalated, 1);
  // The first escalation sets priority -1, which the history calls Immediate.
  EXPECT_EQ(Row(id, "Priority"), "-1");
  TWorkTask e = Task(id);
  EXPECT_EQ(e.Escalate(), DTADDDAYS(DTNOW(), Decimal(7))) << "from now, not from the step start";
  // The next minutes do not escalate again.
  for (int i = 0; i < 3; ++i) {
    // Minute-by-minute scans do not escalate again, because the next time is seven days away.
    clock->Advance(60);
    EXPECT_EQ(WORKTASKSCAN().escalated, 0);
  }
  EXPECT_EQ(Mails("Subject = 'ERROR - Immediate Task not being Serviced'"), 0);
  // A week on, nobody has serviced it.
  Days(7);
  // The second escalation drops the priority to -2 and mails the administrator.
  EXPECT_EQ(WORKTASKSCAN().escalated, 1);
  EXPECT_EQ(Row(id, "Priority"), "-2");
  EXPECT_EQ(Mails("Subject = 'ERROR - Immediate Task not being Serviced' AND "
                  "Recip = 'admin@corvanta.test'"),
            1);
  const std::string today = DTNOW().substr(0, 8);
  const std::string next = Task(id).Escalate();
  // After that, the next time is midnight two business days after today.
  EXPECT_EQ(next, ADDTWOBUSDAYS(Date::FromText8(today)).Text8() + "000000");
  EXPECT_GT(next, DTNOW());
  clock->Advance(3600);
  EXPECT_EQ(WORKTASKSCAN().escalated, 0);
  // One minute past that midnight the task is due again, so it escalates and sends a second admin
  // mail.
  clock->Set(next.substr(0, 8) + "000100");
  EXPECT_EQ(WORKTASKSCAN().escalated, 1);
  EXPECT_EQ(Mails("Subject = 'ERROR - Immediate Task not being Serviced'"), 2);
  auto items = ItemTexts(id);
  // Worked number: one escalation to Immediate plus two later attempts that find it already
  // Immediate.
  EXPECT_EQ(std::count(items.begin(), items.end(), "COMM Escalated to Immediate priority"), 1);
  EXPECT_EQ(std::count(items.begin(), items.end(),
                       "COMM Attempt to escalate when task is already Immediate priority"),
            2);
}

// A task put to sleep keeps its escalation time; while it sleeps the scan
// neither escalates it nor so much as reads it again.
TEST_F(TaskEngine, ASleepingTaskWhoseEscalationHasPassedIsLeftAloneUntilItWakes) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");  // escalates after 2 days
  TWorkTask t = Task(id);
  // The sleep is applied and stored on the task.
  ASSERT_TRUE(t.Apply([&] {
    t.Sleep(10);
    return true;
  }));
  // Three days pass the two-day escalation time, but the task still sleeps.
  Days(3);
  const auto items = ItemTexts(id);
  WorkTaskScanResult r = WORKTASKSCAN();
  EXPECT_EQ(r.escalated + r.actions + r.skipped, 0);
  // The scan wrote no history for the sleeping task and did not count it as skipped.
  EXPECT_EQ(ItemTexts(id), items);
  EXPECT_EQ(Row(id, "Priority"), "0");
  // A total of 10.01 days passes the sleep, and the escalation time that passed earlier then
  // applies at once.
  Days(7.01);
  r = WORKTASKSCAN();
  EXPECT_EQ(r.escalated, 1);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(Row(id, "Priority"), "-1");
}

TEST_F(TaskEngine, AFailedActionFollowsItsFailureExitAndEscalatesToItsStep) {
  // The action lost its template mapping.
  db->Exec("DELETE FROM rizuziz.templatemap");
  WFREFRESHMAPPING();
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  Days(2.01);
  EXPECT_EQ(WORKTASKSCAN().actions, 1);
  TWorkTask f = Task(id);
  EXPECT_EQ(f.StepName(), "Fix e-mail");
  // The failure exit gives the task back to the assignee kept before the action, and it does not
  // sleep.
  EXPECT_EQ(f.User(), "<Underwriting>") << "the assignee from before the action";
  EXPECT_FALSE(f.IsAsleep());
  auto items = ItemTexts(id);
  EXPECT_NE(std::find(items.begin(), items.end(),
                      "COMM AUTO action WELCOME failed: No handler mapped for workflow action: "
                      "WELCOME"),
            items.end());
  // One failing action in a scan sends one admin mail.
  EXPECT_EQ(Mails("Subject = 'ERROR - Workflow Action Error'"), 1);
  EXPECT_EQ(Mails("Subject = 'Message from Quillmont'"), 0);
  // "Fix e-mail" escalates after a day to "Call merchant".
  Days(1.01);
  EXPECT_EQ(WORKTASKSCAN().escalated, 1);
  TWorkTask c = Task(id);
  EXPECT_EQ(c.StepName(), "Call merchant");
  EXPECT_EQ(c.User(), "CLERK001");
  items = ItemTexts(id);
  // The inactivity note comes before the STEP line of the step it left.
  EXPECT_EQ(items[items.size() - 2], "COMM Escalating to next step after inactivity");
  EXPECT_EQ(items.back(), "STEP Fix e-mail");
}

TEST_F(TaskEngine, AnExitToAMissingOrDisabledWorkflowFailsAndLeavesTheTaskInItsStep) {
  TWorkflow off;
  off.SetCode("OFFW");
  off.SetName("Switched off flow");
  off.SetDisabled(true);
  ASSERT_TRUE(off.Save());
  ASSERT_TRUE(off.AddStep(Step("Anything")));
  ASSERT_TRUE(off.Save());
  // GONE names no workflow; OFFW exists but is disabled.
  for (const std::string code : {"GONE", "OFFW"}) {
    SCOPED_TRACE(code);
    Decimal id = STARTWORKTASK("ONBD", "MER00001");
    TWorkTask t = Task(id);
    // Type, Priority, User and Cargo are read as one string so that any change to them shows.
    const std::string before = db->Scalar("SELECT CONCAT(Type, Priority, User, Cargo) FROM Notes "
                                          "WHERE id = " + STRT(id));
    EXPECT_FALSE(t.FollowExit(WorkExit::ToFlow(code, "Elsewhere")));
    EXPECT_TRUE(t.Error);
    // Unchanged in the database and in memory.
    EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, Priority, User, Cargo) FROM Notes WHERE id = " +
                         STRT(id)),
              before);
    EXPECT_EQ(t.FlowCode(), "ONBD");
    EXPECT_EQ(t.CurStepId(), 1);
    EXPECT_TRUE(t.InFirstFlow());
    EXPECT_EQ(ItemTexts(id).back(),
              "COMM Cannot start workflow " + code + ": it does not exist or is disabled");
    // No STEP line is written, because the current step was never completed.
    EXPECT_EQ(db->Count("SELECT COUNT(*) FROM NoteItems WHERE id_Note = " + STRT(id) +
                        " AND Type = 'STEP'"),
              0);
    // The object still works: the task can be moved on.
    EXPECT_TRUE(t.FollowExit(t.CurStep->Exits[1]));
    EXPECT_EQ(Row(id, "Priority"), "99");
  }
  // Each of the two cases sends one task-error mail.
  EXPECT_EQ(Mails("Subject = 'ERROR - Workflow Task Error'"), 2);
}

TEST_F(TaskEngine, MovingToAnotherWorkflowRecordsTheLastStepAndKeepsTheRow) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  // The task keeps its row and id and enters the first step of the other workflow.
  ASSERT_TRUE(t.FollowExit(WorkExit::ToFlow("FUND", "Fund it")));
  TWorkTask f = Task(id);
  EXPECT_EQ(f.id(), id);
  EXPECT_EQ(f.FlowCode(), "FUND");
  EXPECT_EQ(f.StepName(), "Check bank");
  EXPECT_EQ(f.User(), "CLERK002");
  EXPECT_FALSE(f.InFirstFlow());
  EXPECT_EQ(ItemTexts(id), (std::vector<std::string>{
                               "COMM Step completed and starting workflow Funding set-up",
                               "STEP Collect papers",
                           }));
  // The STEP line's Cargo records the workflow the completed step belonged to.
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM NoteItems WHERE Type = 'STEP'").find("FlowCode=ONBD") !=
                std::string::npos,
            true);
}

TEST_F(TaskEngine, QueuedTasksAreStartedOrPutAsideAndReportedOnce) {
  struct Case {
    std::string type;
    std::string priority;  // after the scan
    std::string errorSubject;
  };
  const std::vector<Case> cases = {
      {"ONBD", "0", ""},
      {"", "93", "ERROR - Invalid task type in Notes table"},
      {"ZZZZ", "93", "ERROR - Cannot start queued workflow task"},
  };
  std::vector<Decimal> ids;
  for (const auto& c : cases) {
    // As the other programs queue them: no assignee, no Cargo.
    db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
             "VALUES ('2026-12-14 08:00:00', '" + c.type + "', 92, 'MER00001', NULL, 'Queued', "
             "NULL)");
    // The newest id is the row just inserted.
    ids.push_back(Decimal::FromText(db->Scalar("SELECT MAX(id) FROM Notes")));
  }
  WorkTaskScanResult r = WORKTASKSCAN();
  // Of the three queued rows, the valid one is started and the other two are rejected.
  EXPECT_EQ(r.started, 1);
  EXPECT_EQ(r.rejected, 2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].type);
    EXPECT_EQ(Row(ids[i], "Priority"), cases[i].priority);
    if (!cases[i].errorSubject.empty()) {
      EXPECT_EQ(Mails("Subject = '" + cases[i].errorSubject + "'"), 1);
    }
  }
  // A started row gets the first step's assignee and description, like a task started directly.
  EXPECT_EQ(Row(ids[0], "User"), "<Underwriting>");
  EXPECT_EQ(Row(ids[0], "Description"), "Onboarding merchant - Collect papers");
  // Not retried, not reported again.
  clock->Advance(60);
  r = WORKTASKSCAN();
  // Rows put aside are not retried, and their error mails are not sent again.
  EXPECT_EQ(r.started + r.rejected, 0);
  EXPECT_EQ(Mails("Subject LIKE 'ERROR - %'"), 2);
}

// The program ends (a fault, a kill) at the first box it shows.
class EndingOperator : public ScriptedOperator {
 public:
  // Every message box throws, so the engine stops there the way a crash would.
  void Message(MsgKind, const std::string&, const std::string& text) override {
    throw std::runtime_error("the program ended at: " + text);
  }
};

TEST_F(TaskEngine, AQueuedRowPutAsideIsReportedByTheNextScanWhenTheLastOneEndedBeforeItsReport) {
  struct Case {
    std::string type;
    std::string subject;
  };
  const std::vector<Case> cases = {
      {"", "ERROR - Invalid task type in Notes table"},
      {"ZZZZ", "ERROR - Cannot start queued workflow task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    TearDown();
    SetUp();
    db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
             "VALUES ('2026-12-14 08:00:00', '" + c.type + "', 92, 'MER00001', '', 'Queued', '')");
    const Decimal id = Decimal::FromText(db->Scalar("SELECT MAX(id) FROM Notes"));
    // The report's box about the administrator's address is where the scan
    // ends: after the row was put aside, before its report was queued.
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("not an address")));
    SETOPERATOR(std::make_shared<EndingOperator>());
    EXPECT_THROW(WORKTASKSCAN(), std::runtime_error);
    SETOPERATOR(op);
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
    clock->Advance(60);
    // The next scan finds the row put aside but not yet reported, and reports it.
    EXPECT_EQ(WORKTASKSCAN().rejected, 1);
    EXPECT_EQ(Row(id, "Priority"), "93");
    EXPECT_EQ(Mails("Subject = '" + c.subject + "'"), 1);
    clock->Advance(60);
    EXPECT_EQ(WORKTASKSCAN().rejected, 0);
    // Worked number: the first scan ended before queuing its mail, the second sent one, the third
    // none, so one in all.
    EXPECT_EQ(Mails("Subject LIKE 'ERROR - %'"), 1);
  }
}

TEST_F(TaskEngine, AChangeAndItsReportAreStoredTogetherWhenTheProgramEndsBetweenThem) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));  // waiting on step 2, the action
  TWorkflow f(Value("ONBD"));
  // Step 2 is deleted while the task is on it, and the workflow cache is cleared so that the task
  // loads without it.
  ASSERT_TRUE(f.DeleteStep(f.StepIndexFromId(2)));
  WORKFLOWCACHECLEAR();
  // The task is escalated alone (a group refused, "escalate now"); the
  // program ends at the box about the administrator's address, while its
  // report of the deleted step is being queued.
  TWorkTask lost = Task(id);
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("not an address")));
  SETOPERATOR(std::make_shared<EndingOperator>());
  EXPECT_THROW(lost.EscalateTask("system"), std::runtime_error);
  // Rolling back the open transaction drops the escalation and its report together.
  OSERVER->Execute("ROLLBACK");  // as the server does when the ended program's connection goes
  SETOPERATOR(op);
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  EXPECT_EQ(Row(id, "User"), "SYSTEM") << "nothing of the change was kept";
  Days(2.01);
  // The later scan reports the deleted step exactly once and lowers the priority to -1.
  EXPECT_EQ(WORKTASKSCAN().reported, 1);
  EXPECT_EQ(Mails("Subject = 'ERROR - Workflow task on a deleted step'"), 1);
  auto items = ItemTexts(id);
  EXPECT_EQ(std::count(items.begin(), items.end(),
                       "COMM The current step 2 of workflow ONBD no longer exists"),
            1);
  EXPECT_EQ(Row(id, "Priority"), "-1");
}

TEST_F(TaskEngine, ATaskOnADeletedStepIsReportedOnceAndNeverEntersANewStepWithItsId) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));  // waiting on step 2, the action
  TWorkflow f(Value("ONBD"));
  ASSERT_TRUE(f.DeleteStep(f.StepIndexFromId(2)));
  // The added step must get a fresh id; if it reused 2, the task would silently land on it.
  ASSERT_TRUE(f.AddStep(Step("Brand new step", "ACTION")));
  EXPECT_NE(f.Steps.back().StepId(), 2);
  WORKFLOWCACHECLEAR();
  TWorkTask lost = Task(id);
  EXPECT_FALSE(lost.CurStep.has_value());
  // With no current step, the action cannot run.
  EXPECT_FALSE(lost.DoSystemAction());

  Days(2.01);
  WorkTaskScanResult r = WORKTASKSCAN();
  EXPECT_EQ(r.reported, 1);
  EXPECT_EQ(r.actions, 0);
  EXPECT_EQ(Mails("Subject = 'ERROR - Workflow task on a deleted step'"), 1);
  // The report gives the task back to the assignee kept before the action.
  EXPECT_EQ(Row(id, "User"), "<Underwriting>");
  EXPECT_EQ(Row(id, "Priority"), "-1");
  EXPECT_EQ(ItemTexts(id).back(), "COMM The current step 2 of workflow ONBD no longer exists");
  // Three scans ten days apart find nothing more to do with a task already reported.
  for (int i = 0; i < 3; ++i) {
    Days(10);
    r = WORKTASKSCAN();
    EXPECT_EQ(r.reported + r.actions + r.escalated, 0);
  }
  EXPECT_EQ(Mails("Subject = 'ERROR - Workflow task on a deleted step'"), 1);
  EXPECT_EQ(Task(id).CurStepId(), 2);
}

TEST_F(TaskEngine, SystemActionsThatLoopForEverAreStoppedAndReported) {
  TWorkflow f;
  f.SetCode("LOOP");
  f.SetName("Ping pong of actions");
  ASSERT_TRUE(f.Save());
  TWorkStep ping = Step("Ping", "ACTION");
  ping.SetAction(WFNOACTION);
  ping.Exits = {WorkExit::ToStep(2, "Success"), WorkExit::ToStep(2, "Failure")};
  TWorkStep pong = Step("Pong", "ACTION");
  pong.SetAction(WFNOACTION);
  pong.Exits = {WorkExit::ToStep(1, "Success"), WorkExit::ToStep(1, "Failure")};
  ASSERT_TRUE(f.AddStep(ping));
  ASSERT_TRUE(f.AddStep(pong));
  ASSERT_TRUE(f.Save());
  // Check detects two action steps that lead only to each other.
  EXPECT_EQ(TWorkflow(Value("LOOP")).Check(),
            (std::vector<std::string>{"Steps Ping, Pong loop without an exit"}));
  Decimal id = STARTWORKTASK("LOOP", "MER00001");
  int actions = 0;
  // Each scan, a minute apart, runs at most one action for the task.
  for (int i = 0; i < WORKTASKMAXAUTOSTEPS + 5; ++i) {
    clock->Advance(60);
    actions += WORKTASKSCAN().actions;
  }
  // Worked number: the loop stops after WORKTASKMAXAUTOSTEPS + 1 actions, with one mail, and the
  // task is taken off the system action at priority -1.
  EXPECT_EQ(actions, WORKTASKMAXAUTOSTEPS + 1);
  EXPECT_EQ(Mails("Subject = 'ERROR - Workflow loops without an exit'"), 1);
  TWorkTask t = Task(id);
  EXPECT_FALSE(t.IsSystemAction());
  EXPECT_EQ(t.PriorityValue(), -1);
}

TEST_F(TaskEngine, AChangeFromAnotherWorkstationIsNeverOverwrittenOrDoneTwice) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  // Just past two days, the first step's escalation time has passed.
  Days(2.01);  // "Collect papers" is overdue
  TWorkTask mine = Task(id);
  // The other workstation escalates first.
  auto ws1 = OSERVER;
  auto ws2 = Workstation2();
  // Switching servers makes the next load and escalation come from the second workstation.
  SQLSETSERVER(ws2);
  TWorkTask theirs = Task(id);
  ASSERT_TRUE(theirs.EscalateTask("system"));
  SQLSETSERVER(ws1);
  // The first workstation's copy is stale, so its escalation is refused with this text.
  EXPECT_FALSE(mine.EscalateTask("system"));
  EXPECT_EQ(mine.ErrorText, "The task was changed on another workstation");
  // Every later change through the stale object is refused too, and nothing it set is stored.
  EXPECT_FALSE(mine.FollowExit(mine.CurStep->Exits[0]));
  mine.SetUser("CLERK002");
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(Row(id, "User"), "<Underwriting>");
  auto items = ItemTexts(id);
  EXPECT_EQ(std::count(items.begin(), items.end(), "COMM Escalated to Immediate priority"), 1);
  // The history holds only the other workstation's single escalation.
  EXPECT_EQ(items.size(), 1u);
  // Loaded again it works.
  TWorkTask fresh = Task(id);
  EXPECT_TRUE(fresh.FollowExit(fresh.CurStep->Exits[0]));
}

TEST_F(TaskEngine, TwoScannersAtOnceEscalateAndStartEachTaskOnce) {
  Decimal overdue = STARTWORKTASK("ONBD", "MER00001");
  db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
           "VALUES ('2026-12-14 08:00:00', 'FUND', 92, 'MER00001', '', 'Queued', '')");
  Days(2.01);
  auto ws1 = OSERVER;
  auto ws2 = Workstation2();
  // While this workstation scans, the other one starts its own scan, and its
  // user works the same tasks through the task window.
  WorkTaskScanResult other;
  int calls = 0;
  // The hook is called with each task's id before the scan works it; it runs the other
  // workstation's scan and its user's work on that same task.
  WORKTASKSCANSETHOOK([&](const Decimal& id) {
    ++calls;
    SQLSETSERVER(ws2);
    other = WORKTASKSCAN();
    TWorkTask t;
    if (t.Load(id)) {
      if (t.PriorityValue() == TaskPriority::Queued)
        TWorkTask::StartTask(t.Type(), t.MerchID(), id);
      else
        t.EscalateTask("system");
    }
    SQLSETSERVER(ws1);
  });
  WorkTaskScanResult r = WORKTASKSCAN();
  WORKTASKSCANSETHOOK(nullptr);
  // Two calls means one for the overdue task and one for the queued row.
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(other.ran) << "the scan lock is held by the first workstation";
  EXPECT_EQ(r.started + r.escalated, 0);
  // The other workstation changed both tasks first, so this scan skipped both instead of doing
  // their work again.
  EXPECT_EQ(r.skipped, 2);
  auto items = ItemTexts(overdue);
  EXPECT_EQ(std::count(items.begin(), items.end(), "COMM Escalated to Immediate priority"), 1);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM NoteItems WHERE Type = 'COMM' AND Content = "
                      "'Escalated to Immediate priority'"),
            1);
  EXPECT_EQ(Mails("Subject LIKE 'Task Assigned - Funding%'"), 1);
  // A scanner whose lock is taken does nothing at all.
  db->Exec("DO GET_LOCK('corvanta.worktaskscan." + db->Company() + "', 0)");
  Days(30);
  EXPECT_FALSE(WORKTASKSCAN().ran);
  EXPECT_EQ(ItemTexts(overdue), items);
  db->Exec("DO RELEASE_LOCK('corvanta.worktaskscan." + db->Company() + "')");
  EXPECT_TRUE(WORKTASKSCAN().ran);
}

// Three tasks due in one scan, each queueing a mail: an action that mails
// the merchant and assigns "Call merchant" (a second mail), a task already
// at Immediate priority (the administrator is mailed), and "Fix e-mail"
// escalating to "Call merchant" (an assignment mail).
struct MailingTasks {
  Decimal action, immediate, fix;
};

class TaskEngineMails : public TaskEngine {
 protected:
  MailingTasks Make() {
    MailingTasks m;
    m.action = STARTWORKTASK("ONBD", "MER00001");
    TWorkTask a = Task(m.action);
    EXPECT_TRUE(a.FollowExit(a.CurStep->Exits[0]));
    m.immediate = STARTWORKTASK("ONBD", "MER00001");
    TWorkTask b = Task(m.immediate);
    // This task is put at Immediate priority, so its next escalation mails the administrator.
    b.SetPriority(Decimal(TaskPriority::Immediate));
    EXPECT_TRUE(b.Save());
    m.fix = STARTWORKTASK("ONBD", "MER00001");
    TWorkTask c = Task(m.fix);
    // Exit to step 4, "Fix e-mail", which escalates to "Call merchant" after a day.
    EXPECT_TRUE(c.FollowExit(WorkExit::ToStep(4, "Bounced")));
    // At 2.01 days the action is due and both other tasks are past their escalation times.
    Days(2.01);
    return m;
  }
  // Each mail the three tasks queue, as counted now.
  std::vector<long long> Counts() {
    return {Mails("Subject = 'Message from Quillmont'"),
            Mails("Subject = 'Task Assigned - Onboarding merchant - Call merchant' AND "
                  "Recip = 'clerk1@corvanta.test'"),
            Mails("Subject = 'ERROR - Immediate Task not being Serviced'")};
  }
};

TEST_F(TaskEngineMails, AScanRunTwiceQueuesEachMailOnce) {
  const MailingTasks m = Make();
  WorkTaskScanResult r = WORKTASKSCAN();
  EXPECT_EQ(r.actions, 1);
  // The two escalations are the Immediate task and "Fix e-mail".
  EXPECT_EQ(r.escalated, 2);
  // Worked number: one merchant mail; two assignment mails, from the action's next step and the
  // "Fix e-mail" escalation; and one admin mail.
  EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 1}));
  // The assignment mails are queued as MAILSEND queues the merchant's mail
  // of the same scan.
  EXPECT_EQ(Mails("Subject = 'Task Assigned - Onboarding merchant - Call merchant' AND "
                  "MerchID = '' AND Html = 0 AND Sent = 0 AND NumErrors = 0 AND "
                  "Body LIKE 'Current step started: %' AND DateTime = (SELECT DateTime FROM "
                  "MailOut WHERE Subject = 'Message from Quillmont')"),
            2);
  EXPECT_EQ(Row(m.action, "User"), "CLERK001");
  EXPECT_EQ(Row(m.immediate, "Priority"), "-2");
  EXPECT_EQ(Row(m.fix, "User"), "CLERK001");
  // Each task's history in the order it was written, as alone.
  EXPECT_EQ(ItemTexts(m.fix), (std::vector<std::string>{
                                  "COMM Step completed and progressing to Fix e-mail",
                                  "STEP Collect papers",
                                  "COMM Escalating to next step after inactivity",
                                  "STEP Fix e-mail",
                              }));
  clock->Advance(60);
  r = WORKTASKSCAN();
  EXPECT_EQ(r.actions + r.escalated, 0);
  // A second scan queues none of the three mails again.
  EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 1}));
}

TEST_F(TaskEngineMails, AGroupTheServerRefusesIsWorkedTaskByTaskAndNoMailIsQueuedTwice) {
  const MailingTasks m = Make();
  // Another workstation holds the Immediate task's row while the scan locks
  // its group: the group's read waits out its time and is refused, so the
  // tasks are worked one at a time and the held one is left for later.
  auto ws1 = OSERVER;
  auto ws2 = Workstation2();
  // A one-second lock wait makes the group's read refused quickly instead of waiting out the
  // default.
  ASSERT_TRUE(ws1->Execute("SET SESSION innodb_lock_wait_timeout = 1"));
  bool held = false;
  // On the first call, the second workstation takes the Immediate task's row lock and keeps it in
  // an open transaction.
  WORKTASKSCANSETHOOK([&](const Decimal&) {
    if (held) return;
    held = ws2->Execute("START TRANSACTION") &&
           ws2->Execute("UPDATE Notes SET id = id WHERE id = " + STRT(m.immediate));
  });
  WorkTaskScanResult r = WORKTASKSCAN();
  WORKTASKSCANSETHOOK(nullptr);
  ASSERT_TRUE(held);
  EXPECT_EQ(r.actions, 1);
  EXPECT_EQ(r.escalated, 1);
  // The held task is skipped, so its admin mail is missing until a later scan.
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 0}));
  // The held task keeps the -1 it was given in Make.
  EXPECT_EQ(Row(m.immediate, "Priority"), "-1");
  // The commit frees the row, so the next scan escalates it to -2 and sends the missing admin
  // mail.
  ASSERT_TRUE(ws2->Execute("COMMIT"));
  clock->Advance(60);
  r = WORKTASKSCAN();
  EXPECT_EQ(r.escalated, 1);
  EXPECT_EQ(r.actions, 0);
  clock->Advance(60);
  r = WORKTASKSCAN();
  EXPECT_EQ(r.actions + r.escalated, 0);
  EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 1}));
  EXPECT_EQ(Row(m.immediate, "Priority"), "-2");
  // The session's lock wait goes back to the server default.
  ws1->Execute("SET SESSION innodb_lock_wait_timeout = DEFAULT");
}

TEST_F(TaskEngineMails, AGroupWhoseWritesAreRefusedStoresNothingAndIsWorkedAgainTaskByTask) {
  const MailingTasks m = Make();
  // The server refuses the first history row written from now on: the
  // group's write, after the action mailed the merchant and the Immediate
  // task mailed the administrator inside the group's transaction.
  db->Exec("CREATE TRIGGER refuse_once BEFORE INSERT ON NoteItems FOR EACH ROW "
           "IF @refuse_once = 1 THEN SET @refuse_once = 0; "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
  ASSERT_TRUE(OSERVER->Execute("SET @refuse_once = 1"));
  WorkTaskScanResult r = WORKTASKSCAN();
  // The variable dropped back to 0, which shows that the refusal really happened.
  EXPECT_EQ(SQLGETVALUE("SELECT @refuse_once").Number(), Decimal(0)) << "the group was refused";
  EXPECT_EQ(r.actions, 1);
  EXPECT_EQ(r.escalated, 2);
  // The group was redone task by task, yet each mail exists once.
  EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 1}));
  // "Fix e-mail" has its four history lines, so the redo stored its work.
  EXPECT_EQ(ItemTexts(m.fix).size(), 4u);
  EXPECT_EQ(Row(m.immediate, "Priority"), "-2");
  clock->Advance(60);
  r = WORKTASKSCAN();
  EXPECT_EQ(r.actions + r.escalated, 0);
  EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 1}));
}

// The wait window lets the window system deliver the operator's clicks: a
// click on the workstation that scans runs at a wait text.
class ClickingOperator : public ScriptedOperator {
 public:
  // The click to run at the next qualifying wait text; it is cleared once used.
  std::function<void()> click;
  void Wait(const std::string& text) override {
    ScriptedOperator::Wait(text);
    if (!click || text.find(" .. ") == std::string::npos) return;
    // The click is moved out before it runs, so a wait shown during the click cannot run it a
    // second time.
    auto once = std::move(click);
    click = nullptr;
    once();
  }
};

TEST_F(TaskEngineMails, AClickWhileTheScanWorksAGroupNeitherDoublesItsMailsNorLosesTheClicksWork) {
  struct Case {
    const char* name;
    // The click's work; true when it reported it done.
    std::function<bool(const Decimal& other)> click;
    // Whether the click's work is stored.
    std::function<bool(const Decimal& other)> stored;
  };
  const std::vector<Case> cases = {
      {"a comment posted in another task's window",
       [&](const Decimal& other) {
         TWorkTask o = Task(other);
         return o.Apply([&] {
           o.AddComment("Called the bank");
           o.SetCommentStep(true);
           return true;
         });
       },
       [&](const Decimal& other) {
         auto items = ItemTexts(other);
         return std::find(items.begin(), items.end(), "COMM Called the bank") != items.end();
       }},
      {"a save in a transaction of its own",
       [&](const Decimal&) {
         DbTransaction tx;
         return tx.Open() && SQLEXEC("INSERT INTO ActivityLog (Message) VALUES ('clicked')") &&
                tx.Commit();
       },
       [&](const Decimal&) {
         return db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Message = 'clicked'") == 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Make();  // the tasks the scan works on; the cases look only at their counts
    // A task outside the scan's due set, for the click to work on.
    const Decimal other = STARTWORKTASK("FUND", "MER00001");
    // The group's history write is refused once, so that the group is
    // worked again task by task.
    db->Exec("CREATE TRIGGER refuse_once BEFORE INSERT ON NoteItems FOR EACH ROW "
             "IF @refuse_once = 1 AND NEW.Content = 'Escalating to next step after inactivity' "
             "THEN SET @refuse_once = 0; "
             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
    ASSERT_TRUE(OSERVER->Execute("SET @refuse_once = 1"));
    auto clicking = std::make_shared<ClickingOperator>();
    bool done = false;
    clicking->click = [&] { done = c.click(other); };
    SETOPERATOR(clicking);
    WorkTaskScanResult r = WORKTASKSCAN();
    SETOPERATOR(op);
    // A consumed click shows that the scan showed a wait text containing " .. ".
    EXPECT_TRUE(clicking->click == nullptr) << "the operator clicked";
    EXPECT_EQ(SQLGETVALUE("SELECT @refuse_once").Number(), Decimal(0)) << "the group was refused";
    EXPECT_EQ(r.actions, 1);
    EXPECT_EQ(r.escalated, 2);
    EXPECT_EQ(Counts(), (std::vector<long long>{1, 2, 1}));
    // The click's report of success must match what was actually stored.
    EXPECT_EQ(done, c.stored(other));
    EXPECT_TRUE(done);
  }
}

TEST_F(TaskEngine, EscalationTimesAreReadFromTheirOwnEntryNotFromTextInsideOtherValues) {
  struct Case {
    // The flow name is held in the same Cargo text as the escalation time, so it must not be read
    // as one.
    std::string flowName;  // stored in the same one-line Cargo text
    std::string escalate;
    bool escalates;
  };
  const std::vector<Case> cases = {
      {"Odd &Escalate=20000101000000 name", "20991231000000", false},
      {"Escalate=20000101000000", "20991231000000", false},
      {"Escalate=99999999999999&", "20261214000000", true},
      {"[Escalate=20000101000000]", "", false},
      {"Plain", "20261214000000", true},
  };
  std::vector<Decimal> ids;
  for (const auto& c : cases) {
    TWorkTask t = Task(STARTWORKTASK("ONBD", "MER00001"));
    t.SetFlowName(c.flowName);
    t.SetEscalate(c.escalate);
    ASSERT_TRUE(t.Save());
    ids.push_back(t.id());
  }
  clock->Advance(60);
  // Worked number: only the third and fifth cases escalate, so two.
  EXPECT_EQ(WORKTASKSCAN().escalated, 2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].flowName);
    EXPECT_EQ(Row(ids[i], "Priority"), cases[i].escalates ? "-1" : "0");
    // Each flow name reads back exactly, including the characters that look like escalation
    // entries.
    EXPECT_EQ(Task(ids[i]).FlowName(), cases[i].flowName);
  }
}

TEST_F(TaskEngine, HistoryListsStepsAndCommentsNewestFirstAndMarksTheCurrentStep) {
  Decimal id = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(id);
  // An hour passes, so the comment and the file are dated one hour after the step started.
  clock->Advance(3600);
  t.AddComment("Left a message", "UW01");
  t.AddItem("FILE", "cheque.pdf", "<Underwriting>");
  std::string h = t.History();
  // The history opens with the current step's start and a blank line, then lists items newest
  // first, so the file added last comes before the comment.
  EXPECT_EQ(h, "Current step started: " + DTSHORT("20261214093000") + "\r\n" + "\r\n" +
                   DTSHORT("20261214103000") + " <Underwriting>: cheque.pdf" + "\r\n" +
                   DTSHORT("20261214103000") + " Una Writer: Left a message");
  // Both flags are true because the comment and the file belong to the current step.
  EXPECT_TRUE(t.CommentStep());
  EXPECT_TRUE(t.AttachStep());
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  // Once the step is left, the file no longer counts for the new step.
  EXPECT_FALSE(t.AttachStep());
  t.History();
  EXPECT_FALSE(t.AttachStep()) << "a file of an earlier step does not count";
  // Completing one step makes History() count one done step.
  EXPECT_EQ(t.StepsDone, 1);
  EXPECT_NE(t.History().find("STEP - Collect papers completed " + DTSHORT("20261214103000")),
            std::string::npos);
}

}  // namespace
