// The Workflow Task Manager driven as the operator would: a task worked
// through its steps to completion with the step's requirements, jumped back,
// put to sleep and restarted; the result buttons and their overflow; the
// assignee, priority and escalation controls; cancelling; and the refusals
// when the window cannot open.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "WorkflowFixture.h"
#include "common/FileProc.h"
#include "shell/AttachFile.h"
#include "shell/Permission.h"
#include "shell/WindowHooks.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/TaskList.h"
#include "workflow/TaskMgr.h"
#include "workflow/WorkTaskMgr.h"

namespace {

// The window name every Kit helper below uses to find and drive the Task Manager.
constexpr const char* W = WORKTASKWINDOWNAME;

// Runs each act in the next Task Manager window that opens, in order. A
// window still open after its act is left for later ("b_exit"); a window
// that opens with no act left is counted and left for later too.
class WindowScript {
 public:
  using Act = std::function<void(kit::Window&)>;
  // The first watcher is armed here, so a script must be built before the call that opens the
  // window.
  explicit WindowScript(std::vector<Act> acts) : s_(std::make_shared<State>()) {
    s_->acts = std::move(acts);
    Next(s_);
  }
  // Pending callbacks hold their own shared_ptr to the state, so it outlives the script; marking
  // it done makes them ignore later windows.
  ~WindowScript() { s_->done = true; }
  int Shown() const { return s_->shown; }
  int Unexpected() const { return s_->unexpected; }

 private:
  // Shared by the script and each armed callback: next indexes the act to run, shown counts the
  // windows handled, unexpected counts those beyond the acts.
  struct State {
    std::vector<Act> acts;
    size_t next = 0;
    int shown = 0, unexpected = 0;
    bool done = false;
  };
  // Arms one callback for the next modal window; the callback arms the next one itself, so
  // successive windows are taken in turn.
  static void Next(std::shared_ptr<State> s) {
    KitWhenModal([s](QWidget* modal) {
      if (s->done || !modal) return;
      kit::Window* w = KitFindWindow(W);
      // Modals other than the Task Manager, such as message boxes, are not counted.
      if (!w || KitModalName(modal) != W) return;
      // A window already handled is still closing: wait for the next one.
      if (!(*w)["t_history"].cargo.IsNil()) return Next(s);
      (*w)["t_history"].cargo = Value("seen");
      ++s->shown;
      if (s->next < s->acts.size())
        s->acts[s->next++](*w);
      else
        ++s->unexpected;
      // Arming comes before the closing click, so a window that opens as this one closes is caught
      // as well.
      Next(s);
      // A window the act left open is closed with b_exit, "Continue working later".
      if (w->IsActive()) KitClick(W, "b_exit");
    });
  }
  std::shared_ptr<State> s_;
};

class WorkTaskMgr : public WorkflowFixture {
 protected:
  void SetUp() override {
    WorkflowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OCURUSER = std::make_shared<TUser>();
    OCURUSER->UserID = "CLERK001";
    OCURUSER->PermList = "W";
    // Every test starts with the REVW workflow already saved.
    BuildReview();
  }
  void TearDown() override {
    OCURUSER.reset();
    WorkflowFixture::TearDown();
  }
  // REVW "Document review": 1 Check papers (anybody; a comment and two
  // checklist items; "Papers in" -> 2), 2 Call merchant (CLERK002, may
  // complete, no comment needed; "Done" completes).
  void BuildReview() {
    TWorkflow f;
    f.SetCode("REVW");
    f.SetName("Document review");
    // The workflow is saved before its steps are added and saved again after.
    ASSERT_TRUE(f.Save());
    TWorkStep check = Step("Check papers");
    check.SetDescrip("Check the void cheque and the ID");
    check.Checklist = {"Void cheque", "ID"};
    // The step's one exit, "Papers in", leads to step 2.
    check.Exits = {WorkExit::ToStep(2, "Papers in", "The papers are complete")};
    TWorkStep call = Step("Call merchant");
    call.SetAssignTo("CLERK002");
    call.SetComment(false);
    call.SetComplete(true);
    call.Exits = {WorkExit::ToComplete("Done", "The merchant was called")};
    ASSERT_TRUE(f.AddStep(check));
    ASSERT_TRUE(f.AddStep(call));
    ASSERT_TRUE(f.Save());
  }
  Decimal Start(const std::string& flow) {
    const Decimal id = STARTWORKTASK(flow, "MER00001");
    EXPECT_FALSE(id.IsZero());
    return id;
  }
  static bool Shows(kit::Window& w, const std::string& control) { return w[control].Visible(); }
  static std::string Text(kit::Window& w, const std::string& control) {
    return w.Get(control, "Value").Text();
  }
  // Keeps the item texts that start with "COMM " and strips that five-character prefix, so only
  // the comments remain, in the order ItemTexts returns them.
  std::vector<std::string> Comments(const Decimal& id) {
    std::vector<std::string> out;
    for (auto& t : ItemTexts(id))
      if (t.rfind("COMM ", 0) == 0) out.push_back(t.substr(5));
    return out;
  }
};

TEST_F(WorkTaskMgr, ATaskWorkedToCompletionWithJumpBackSleepAndRestart) {
  const Decimal id = Start("REVW");
  struct Seen {
    std::string title, step, linked, instructions, assigned, escalate, escTo, exit;
    bool goBack = true, complete = true, takeOwn = true;
    std::vector<std::string> iconsBefore, iconsAfterPost, iconsAfterTicks;
    int checklistCol = 0;
    bool openAfterRefusals = false;
  } s;
  // Lists which requirement icons are showing, in a fixed order, to follow them as the
  // requirements are met.
  auto icons = [](kit::Window& w) {
    std::vector<std::string> out;
    for (const char* i : {"KV_COMMENT", "KV_ATTACH", "KV_CHECKLIST"})
      if (w[i].Visible()) out.push_back(i);
    return out;
  };
  {
    WindowScript script({[&](kit::Window& w) {
      s.title = w.Title();
      s.step = Text(w, "l_TaskStep");
      s.linked = Text(w, "l_linkedto");
      s.instructions = Text(w, "l_stepdescrip");
      s.assigned = Text(w, "l_assignto");
      s.escalate = Text(w, "l_escalateat");
      s.escTo = Text(w, "l_escto");
      s.exit = Text(w, "b_exit");
      s.goBack = Shows(w, "b_goback");
      s.complete = Shows(w, "b_complete");
      s.takeOwn = Shows(w, "b_takeown");
      s.iconsBefore = icons(w);
      // Not ready: no comment, then the checklist.
      KitClick(W, "b_res1");
      KitFill(W, "t_Comment", Value("  Papers received by fax  "));
      KitClick(W, "b_addcomment");
      s.iconsAfterPost = icons(w);
      s.checklistCol = w["KV_CHECKLIST"].Geometry().col;
      KitClick(W, "b_res1");
      s.openAfterRefusals = w.IsActive();
      KitClick(W, "ck_item1");
      KitClick(W, "ck_item2");
      s.iconsAfterTicks = icons(w);
      KitClick(W, "b_res1");
    }});
    // Returns true once the window closes; only one window opened, since step 2 belongs to
    // CLERK002.
    EXPECT_TRUE(WORKTASKMANAGER(id));
    // The next step is CLERK002's: the window does not open again.
    EXPECT_EQ(script.Shown(), 1);
  }
  EXPECT_EQ(s.title, "Workflow Task Manager");
  EXPECT_EQ(s.step, "Document review - Check papers");
  EXPECT_EQ(s.linked, "MER00001 - The Shop");
  EXPECT_EQ(s.instructions, "Check the void cheque and the ID");
  // Step 1 has no assignee, so nothing follows the dash.
  EXPECT_EQ(s.assigned, "Assigned to - ");
  EXPECT_EQ(s.escalate, "Escalate at 21 Dec 09:30");
  EXPECT_EQ(s.escTo, " to IMMEDIATE priority");
  EXPECT_EQ(s.exit, "Continue working later");
  EXPECT_FALSE(s.goBack);
  EXPECT_FALSE(s.complete);  // this step does not allow completing
  EXPECT_TRUE(s.takeOwn);
  EXPECT_EQ(s.iconsBefore, (std::vector<std::string>{"KV_COMMENT", "KV_CHECKLIST"}));
  EXPECT_EQ(s.iconsAfterPost, std::vector<std::string>{"KV_CHECKLIST"});
  EXPECT_EQ(s.checklistCol, 10);  // moved to the first place
  EXPECT_TRUE(s.iconsAfterTicks.empty());
  EXPECT_TRUE(s.openAfterRefusals);
  EXPECT_EQ(op->Texts(),
            (std::vector<std::string>{
                "This step requires a meaningful comment to be left\r\nbefore moving on",
                "This step requires that the checklist be completed\r\nbefore moving on"}));
  // Moving on reassigns the row to step 2's owner at Priority 0 and renames it after the step.
  EXPECT_EQ(Row(id, "CONCAT(User, '|', Priority, '|', Description)"),
            "CLERK002|0|Document review - Call merchant");
  EXPECT_EQ(Comments(id), (std::vector<std::string>{
                              "Papers received by fax",
                              "Step completed and progressing to Call merchant"}));
  // One assignment mail goes to CLERK002's address, with the new step in its subject.
  EXPECT_EQ(Mails("Recip = 'clerk2@corvanta.test' AND "
                  "Subject = 'Task Assigned - Document review - Call merchant'"),
            1);

  // CLERK002 jumps back to the step before, which stays his: the window
  // opens on it again, and he puts the task to sleep (31 days are refused).
  CUSER = "CLERK002";
  op->shown.clear();
  // The answers are consumed in order: "1" for the go-back dialog, then "31" and "30" for the
  // sleep dialogs.
  op->Answer("1");   // the step to go back to
  op->Answer("31");  // days to sleep
  op->Answer("30");
  bool goBackShown = false;
  std::string backTo;
  {
    WindowScript script({[&](kit::Window& w) {
                           goBackShown = Shows(w, "b_goback");
                           KitClick(W, "b_goback");
                         },
                         [&](kit::Window& w) {
                           backTo = Text(w, "l_TaskStep");
                           // Two sleep presses: the first answer, 31, is refused with a message;
                           // the second, 30, is taken.
                           KitClick(W, "b_sleep");
                           KitClick(W, "b_sleep");
                         }});
    EXPECT_TRUE(OPENTASK(id));
    EXPECT_EQ(script.Shown(), 2);
    EXPECT_EQ(script.Unexpected(), 0);
  }
  EXPECT_TRUE(goBackShown);
  EXPECT_EQ(backTo, "Document review - Check papers");
  EXPECT_TRUE(op->Saw("The number of days must be between 1 and 30"));
  // Sleeping 30 days moves the task's date from the current 20261214 09:30 to 20270113093000.
  EXPECT_EQ(Row(id, "CONCAT(User, '|', DATE_FORMAT(DateTime, '%Y%m%d%H%i%s'))"),
            "CLERK002|20270113093000");
  const auto comments = Comments(id);
  ASSERT_GE(comments.size(), 2u);
  EXPECT_EQ(comments[comments.size() - 2], "Step cancelled and going back 1 step");
  EXPECT_EQ(comments.back(), "Task put to sleep for 30 days");

  // Awake again: the step is done, the window opens on the next step, which
  // is his too, and "Done" completes the task.
  Days(30);
  std::string completeCaption;
  {
    WindowScript script({[&](kit::Window& w) {
                           KitFill(W, "t_Comment", Value("Both papers are in"));
                           KitClick(W, "b_addcomment");
                           KitClick(W, "ck_item1");
                           KitClick(W, "ck_item2");
                           KitClick(W, "b_res1");
                         },
                         [&](kit::Window& w) {
                           // On the final step, which may complete the workflow, the complete
                           // button's caption is split over three lines.
                           completeCaption = Text(w, "b_complete");
                           KitClick(W, "b_res1");
                         }});
    EXPECT_TRUE(WORKTASKMANAGER(id));
    EXPECT_EQ(script.Shown(), 2);
  }
  EXPECT_EQ(completeCaption, "Complete\nthe\nWorkflow");
  // Completion sets Priority 99 and writes a comment, a STEP item and a TASK item, in that order.
  EXPECT_EQ(Row(id, "Priority"), "99");
  auto items = ItemTexts(id);
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(items.end() - 3, items.end()),
            (std::vector<std::string>{"COMM Step completed", "STEP Call merchant",
                                      "TASK Task completed"}));

  // A completed task shows its history only, and can be restarted.
  struct Done {
    std::string exit, exitLabel, complete;
    bool reassign = true, takeOwn = true, priority = true, cancel = true, sleep = true;
    std::string escalate;
  } d;
  {
    WindowScript script({[&](kit::Window& w) {
                           d.exit = Text(w, "b_exit");
                           d.exitLabel = Text(w, "l_exit");
                           d.complete = Text(w, "b_complete");
                           d.reassign = Shows(w, "b_reassign");
                           d.takeOwn = Shows(w, "b_takeown");
                           d.priority = Shows(w, "co_priority");
                           d.cancel = Shows(w, "b_cancel");
                           d.sleep = Shows(w, "b_sleep");
                           d.escalate = Text(w, "l_escalateat");
                           // On a completed task this button restarts it at Priority 0; the second
                           // window opens on the restarted step, his again, and is left with
                           // b_exit.
                           KitClick(W, "b_complete");
                         },
                         [&](kit::Window&) {}});
    EXPECT_TRUE(WORKTASKMANAGER(id));
    EXPECT_EQ(script.Shown(), 2);  // restarted, it is his again
  }
  EXPECT_EQ(d.exit, "Close this window");
  EXPECT_EQ(d.exitLabel, "");
  EXPECT_EQ(d.complete, "Restart\nthe\ntask");
  EXPECT_FALSE(d.reassign || d.takeOwn || d.priority || d.cancel || d.sleep);
  EXPECT_EQ(d.escalate, "No escalation");
  EXPECT_EQ(Row(id, "Priority"), "0");
  EXPECT_EQ(ItemTexts(id).back(), "TASK Task restarted");
}

TEST_F(WorkTaskMgr, ACommentIsWrittenInAnEditBoxOfSeveralLines) {
  const Decimal id = Start("REVW");
  std::optional<kit::Kind> kind;
  {
    WindowScript script({[&](kit::Window& w) {
      kind = w["t_Comment"].kind();
      KitFill(W, "t_Comment", Value("Void cheque received\r\nID still missing"));
      KitClick(W, "b_addcomment");
    }});
    EXPECT_TRUE(WORKTASKMANAGER(id));
  }
  EXPECT_EQ(kind, kit::Kind::EditBox);
  const auto comments = Comments(id);
  ASSERT_FALSE(comments.empty());
  EXPECT_NE(comments.back().find("ID still missing"), std::string::npos);
}

TEST_F(WorkTaskMgr, ResultButtonsStackUntil530ThenOneButtonStandsForTheRest) {
  std::vector<WorkExit> exits;
  for (int i = 1; i <= 15; ++i)
    exits.push_back(WorkExit::ToStep(2, "Result " + std::to_string(i), "Help " + std::to_string(i)));
  // Buttons start at row 248, 34 apart; the ninth sits at 248 + 34 × 8 = 520. A tenth would start
  // at 554, past 530, so b_res0, "Select a Result", takes row 554 with exit 0 instead.
  const auto buttons = WTRESULTBUTTONS(exits, 248);
  ASSERT_EQ(buttons.size(), 10u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(buttons[i].name, "b_res" + std::to_string(i + 1));
    EXPECT_EQ(buttons[i].row, 248 + 34 * i);
    EXPECT_EQ(buttons[i].exit, i + 1);
    EXPECT_EQ(buttons[i].tip, "Help " + std::to_string(i + 1));
  }
  EXPECT_EQ(buttons[9].name, "b_res0");
  EXPECT_EQ(buttons[9].caption, "Select a Result");
  EXPECT_EQ(buttons[9].tip, "Select from a list of all possible results");
  EXPECT_EQ(buttons[9].row, 554);
  EXPECT_EQ(buttons[9].exit, 0);
  exits.resize(9);
  // With exactly nine results nothing overflows, so no select button is added.
  EXPECT_EQ(WTRESULTBUTTONS(exits, 248).size(), 9u);  // the ninth starts at 520
  EXPECT_TRUE(WTRESULTBUTTONS({}, 248).empty());
}

TEST_F(WorkTaskMgr, OwnershipPriorityReassignAndTheListOfAllResults) {
  // MANY: 1 Choose (CLERK002's, fifteen results to 2), 2 Next (<Underwriting>).
  TWorkflow f;
  f.SetCode("MANY");
  f.SetName("Many results");
  ASSERT_TRUE(f.Save());
  TWorkStep choose = Step("Choose");
  choose.SetAssignTo("CLERK002");
  choose.SetComment(false);
  for (int i = 1; i <= 15; ++i)
    choose.Exits.push_back(
        WorkExit::ToStep(2, "Result " + std::to_string(i), "Help " + std::to_string(i)));
  TWorkStep next = Step("Next");
  next.SetAssignTo("<Underwriting>");
  ASSERT_TRUE(f.AddStep(choose));
  ASSERT_TRUE(f.AddStep(next));
  ASSERT_TRUE(f.Save());
  const Decimal id = Start("MANY");

  // The merchant editor opened from the window keeps it open until it closes.
  std::unique_ptr<kit::Window> merchant;
  // Opening the merchant creates a child window named WTMERCHWINDOWNAME; while it exists the Task
  // Manager will not move on.
  MAINSETOPENMERCHANT([&](const std::string& merchId) {
    merchant = std::make_unique<kit::Window>(WTMERCHWINDOWNAME, "Merchant Maintenance " + merchId,
                                             300, 200, kit::WindowType::Child);
    merchant->Activate();
  });
  struct Seen {
    std::vector<std::string> names;
    int spacing = 0, selectRow = 0;
    bool takeOwnBefore = false, takeOwnAfter = true, escBefore = false, escImmediate = true,
         escAfter = false, merchHidden = false, stillOpen = false, merchBack = false;
    std::string assigned;
  } s;
  // Answers in order: the reassign choice, then the list of results cancelled once and answered
  // "Result 12" the second time.
  op->Answer("< Underwriting >");  // reassign
  op->Answer("<cancel>");          // the list of results, cancelled
  op->Answer("Result 12");         // and chosen
  {
    WindowScript script({[&](kit::Window& w) {
      for (const auto& name : w.ControlNames())
        if (name.rfind("b_res", 0) == 0) s.names.push_back(name + "=" + Text(w, name));
      s.spacing = w["b_res2"].Geometry().row - w["b_res1"].Geometry().row;
      s.selectRow = w["b_res0"].Geometry().row;
      s.takeOwnBefore = Shows(w, "b_takeown");
      KitClick(W, "b_takeown");
      s.takeOwnAfter = Shows(w, "b_takeown");
      s.escBefore = Shows(w, "b_escnow");
      // Choosing priority 1 (Immediate) hides "escalate now", since the step has no escalation and
      // is already at the top; priority 2 shows it again.
      KitFill(W, "co_priority", Value(1));
      s.escImmediate = Shows(w, "b_escnow");
      KitFill(W, "co_priority", Value(2));
      s.escAfter = Shows(w, "b_escnow");
      KitClick(W, "b_reassign");
      s.assigned = Text(w, "l_assignto");
      KitClick(W, "b_merch");
      s.merchHidden = !Shows(w, "b_merch");
      // With the merchant editor open the result is refused and the window stays open.
      KitClick(W, "b_res1");
      s.stillOpen = w.IsActive();
      merchant->Release();
      KitClick(W, "b_addcomment");  // any action notices the editor closed
      s.merchBack = Shows(w, "b_merch");
      // The first press cancels the list of all results; the second picks Result 12, moving the
      // task to the group's step.
      KitClick(W, "b_res0");
      KitClick(W, "b_res0");
    }});
    EXPECT_TRUE(WORKTASKMANAGER(id));
    EXPECT_EQ(script.Shown(), 1);  // the next step is the group's, not his
  }
  MAINSETOPENMERCHANT(nullptr);
  std::vector<std::string> expected;
  for (int i = 1; i <= 9; ++i)
    expected.push_back("b_res" + std::to_string(i) + "=Result " + std::to_string(i));
  expected.push_back("b_res0=Select a Result");
  EXPECT_EQ(s.names, expected);
  EXPECT_EQ(s.spacing, 34);
  EXPECT_GT(s.selectRow, 530);
  EXPECT_TRUE(s.takeOwnBefore);
  EXPECT_FALSE(s.takeOwnAfter);
  EXPECT_TRUE(s.escBefore);
  EXPECT_FALSE(s.escImmediate);  // no escalation step and already Immediate
  EXPECT_TRUE(s.escAfter);
  EXPECT_EQ(s.assigned, "Assigned to - <Underwriting>");
  EXPECT_TRUE(s.merchHidden);
  EXPECT_TRUE(s.stillOpen);
  EXPECT_TRUE(s.merchBack);
  EXPECT_TRUE(op->Saw("Close the Merchant Maintenance window\r\nbefore moving on"));
  // Each control writes its own comment, in the order used: take ownership, two priority changes,
  // reassign, then moving on.
  EXPECT_EQ(Comments(id),
            (std::vector<std::string>{"Assumed ownership of the task from Cora Clerk",
                                      "Changed the task priority from Normal to Immediate",
                                      "Changed the task priority from Immediate to Normal",
                                      "Reassigned their task to <Underwriting>",
                                      "Step completed and progressing to Next"}));
  EXPECT_EQ(Row(id, "CONCAT(User, '|', Description)"), "<Underwriting>|Many results - Next");
  // Reassigning mails the group's member about the step the task was on, Choose.
  EXPECT_EQ(Mails("Recip = 'uw01@corvanta.test' AND Subject = 'Task Assigned - Many results - Choose'"),
            1);
}

TEST_F(WorkTaskMgr, EscalateNowThenCancelOpenFileAndAttach) {
  // The step opens an attached file when the window comes up.
  TAttachFile file;
  file.FileName = "welcome.pdf";
  file.SetFileData("%PDF-1.4 welcome");
  ASSERT_TRUE(file.Save());
  // Loads step 1 of REVW and sets the attached file that opens with the window.
  TWorkStep check(1, "REVW");
  check.SetOpenFile(file.FileCode());
  ASSERT_TRUE(check.Save());
  std::vector<std::string> opened;
  // The opener records paths instead of opening them; the previous opener is put back after the
  // run.
  FileOpener before = SETFILEOPENER([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  const std::string picked = (std::filesystem::temp_directory_path() / "h22wf-contract.txt").string();
  ASSERT_TRUE(MEMOWRIT(picked, "signed"));
  // The queued path answers the attach picker, so b_attach links this file to the task's merchant.
  op->Answer(picked);

  const Decimal id = Start("REVW");
  bool escAfter = true;
  {
    WindowScript script({[&](kit::Window&) {
                           KitClick(W, "b_attach");
                           KitClick(W, "b_escnow");
                         },
                         [&](kit::Window& w) {
                           escAfter = Shows(w, "b_escnow");
                           KitClick(W, "b_cancel");
                         }});
    EXPECT_TRUE(WORKTASKMANAGER(id));
    // Escalated, the task is still anybody's: the window opens again.
    EXPECT_EQ(script.Shown(), 2);
  }
  SETFILEOPENER(before);
  std::filesystem::remove(picked);
  // The step file opens each time the window comes up, twice here.
  ASSERT_EQ(opened.size(), 2u);  // once per window
  EXPECT_NE(opened[0].find("welcome.pdf"), std::string::npos);
  EXPECT_FALSE(escAfter);
  // Cancelling sets Priority 98 and prefixes the description with "CANCEL:".
  EXPECT_EQ(Row(id, "CONCAT(Priority, '|', Description)"),
            "98|CANCEL:Document review - Check papers");
  const auto items = ItemTexts(id);
  const std::vector<std::string> tail(items.end() - 3, items.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "FILE Attached h22wf-contract.txt to MER00001 - The Shop",
                      "COMM Escalated to Immediate priority",
                      "COMM Task cancelled without completing"}));
  EXPECT_EQ(db->Scalar("SELECT MerchID FROM AttachFile WHERE FileName = 'h22wf-contract.txt'"),
            "MER00001");
}

TEST_F(WorkTaskMgr, TheWindowRefusesToOpen) {
  // ONBD's second step is a system action.
  const Decimal onboarding = STARTWORKTASK("ONBD", "MER00001");
  TWorkTask t = Task(onboarding);
  // Following the first exit of ONBD puts that task on its system action step.
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  const Decimal review = Start("REVW");
  struct Case {
    const char* name;
    Decimal id;
    bool otherWindow;
    const char* message;
  };
  const Case cases[] = {
      {"no such task", Decimal(999999), false, "Cannot load the task"},
      {"a system action", onboarding, false,
       "This task is currently performing a system action\r\nPlease wait until it is finished"},
      {"another task window", review, true,
       "A task window is already open\r\nClose it before opening another task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    op->shown.clear();
    std::unique_ptr<kit::Window> other;
    if (c.otherWindow)
      other = std::make_unique<kit::Window>(TASKMGRWINDOWNAME, "TODO Task and Note Manager", 100,
                                            100);
    EXPECT_FALSE(WORKTASKMANAGER(c.id));
    // Each refusal shows exactly one message and returns false.
    EXPECT_EQ(op->Texts(), std::vector<std::string>{c.message});
  }
}

TEST_F(WorkTaskMgr, ATaskStoppedOnItsSystemActionOpensToBeMovedOn) {
  // ONBD's second step is a system action; its actions looped, so the scan
  // stopped the task there and handed it back to its assignee.
  const Decimal id = Start("ONBD");
  TWorkTask t = Task(id);
  ASSERT_TRUE(t.FollowExit(t.CurStep->Exits[0]));
  t = Task(id);
  ASSERT_TRUE(t.CurStep && t.CurStep->IsSystemAction());
  // Setting the auto-step count to the maximum makes DoSystemAction stop the task instead of
  // running the action, leaving it for its assignee.
  t.SetAutoSteps(Decimal(WORKTASKMAXAUTOSTEPS));
  ASSERT_TRUE(t.DoSystemAction());
  ASSERT_FALSE(Task(id).IsSystemAction());
  op->shown.clear();
  {
    WindowScript script({[&](kit::Window&) { KitClick(W, "b_cancel"); }});
    EXPECT_TRUE(WORKTASKMANAGER(id));
    EXPECT_EQ(script.Shown(), 1);
  }
  EXPECT_FALSE(op->Saw("This task is currently performing a system action"));
}

TEST_F(WorkTaskMgr, ATaskChangedElsewhereWhileOpenIsNotOverwritten) {
  const Decimal id = Start("REVW");
  std::string afterRefusal;
  {
    WindowScript script({[&](kit::Window&) {
      // The scan (or another workstation) raises the task meanwhile.
      db->Exec("UPDATE Notes SET Priority = -1 WHERE id = " + id.ToString());
      KitFill(W, "t_Comment", Value("Called twice"));
      KitClick(W, "b_addcomment");
      // Read after the refusal, to show the typed text was kept.
      afterRefusal = KitFindWindow(W)->Get("t_Comment", "Value").Text();
    }});
    EXPECT_TRUE(WORKTASKMANAGER(id));
  }
  EXPECT_TRUE(op->Saw("The task was changed on another workstation"));
  EXPECT_EQ(afterRefusal, "Called twice");  // kept for the operator to copy
  // Neither the refused comment nor the close overwrote the priority set meanwhile.
  EXPECT_EQ(Row(id, "Priority"), "-1");
  EXPECT_TRUE(Comments(id).empty());
  // Saving at the close is refused too, and the administrator is told.
  EXPECT_EQ(Mails("Subject LIKE '%Cannot save task in progress%'"), 1);
}

}  // namespace
