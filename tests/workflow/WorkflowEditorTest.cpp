// The Workflow Editor: the new, rename and copy dialogs with their checks
// (reserved codes included), the step order shown and the moves it allows,
// the targets a result may lead to, and the window "WFE" driven as the
// operator would, with the result window "WFR", down to the stored rows.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>

#include "WorkflowFixture.h"
#include "common/FileProc.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "workflow/SysActions.h"
#include "support/QtApp.h"
#include "support/TestFiles.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/WorkflowEditor.h"

namespace {

// Helpers for the editor tests: reading a stored workflow back, collecting the operator's messages
// and list items, and acting on modal windows through callbacks that are queued before the window
// opens.
class WorkflowEditor : public WorkflowFixture {
 protected:
  // A failed load counts as a test failure, but the object is still returned, so the checks that
  // follow report on it instead of the test stopping here.
  TWorkflow Flow(const std::string& code) {
    TWorkflow f;
    EXPECT_TRUE(f.Load(Value(code)));
    return f;
  }
  // The messages shown (forms and pickers left out).
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    // Texts keep the order in which the operator saw them, so a test can compare the whole
    // sequence of refusals.
    for (const auto& t : op->Texts())
      if (!t.empty()) out.push_back(t);
    return out;
  }
  // The names follow the order of f.Steps. After a load, that is the order the load produced,
  // which is what the order test checks.
  static std::vector<std::string> Names(const TWorkflow& f) {
    std::vector<std::string> out;
    for (const auto& s : f.Steps) out.push_back(s.Name());
    return out;
  }
  // The control's "Items" property is read as an array and each entry is turned to its text, e.g.
  // a step row as it is shown, "* " prefix included.
  static std::vector<std::string> Items(kit::Window& w, const std::string& control) {
    std::vector<std::string> out;
    const Value items = w.Get(control, "Items");
    for (const auto& v : items.Arr()) out.push_back(v.Text());
    return out;
  }
  // Runs `act` once the modal window `name` is up (not the one under it).
  static void WhenWindow(const std::string& name, std::function<void(kit::Window&)> act) {
    // A null modal is ignored. A modal with another name, such as the editor still open under the
    // result window, re-queues the same request, so act runs only on the named window. If that
    // window cannot be found, act is skipped.
    KitWhenModal([name, act](QWidget* modal) {
      if (!modal) return;
      if (KitModalName(modal) != name) return WhenWindow(name, act);
      if (kit::Window* w = KitFindWindow(name)) act(*w);
    });
  }
  // Runs `act` in the editor and closes it with "Done".
  void InEditor(std::function<void(kit::Window&)> act) {
    // The callback is queued before WORKFLOWEDITOR opens the window; it is the callback that acts
    // on the editor and closes it.
    KitWhenModal([act](QWidget* modal) {
      kit::Window* w = KitFindWindow(WFEWINDOWNAME);
      EXPECT_EQ(KitModalName(modal), WFEWINDOWNAME);
      if (!w) return;
      act(*w);
      // Done is clicked only while the window is still active, because act may already have closed
      // it.
      if (w->IsActive()) KitClick(WFEWINDOWNAME, "b_done");
    });
    WORKFLOWEDITOR();
  }
};

TEST_F(WorkflowEditor, NewRenameAndCopyCheckCodesAndNames) {
  // Every refusal is explained and the window asked again.
  for (const char* a : {"ABC|Welcome new merchants", "todo|Welcome new merchants",
                        "RMDR|Welcome new merchants", "onbd|Welcome new merchants",
                        "we l|Welcome new merchants", "wel1|Too short", "wel1|Welcome new merchants"})
    op->Answer(a);
  auto id = WFSTARTFLOW();
  ASSERT_TRUE(id);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                             "Invalid code\r\nMust be 4 characters no punctuation or spaces",
                             "Code cannot be TASK, TODO or NOTE",
                             "Code RMDR is used by the task list",
                             "Code ONBD has already been used",
                             "Invalid code\r\nMust be 4 characters no punctuation or spaces",
                             "Workflow name is too short"}));
  // IFNULL makes a NULL Disabled read as 0, so the row must show an enabled workflow whose code
  // was upper-cased.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Code, '|', Name, '|', IFNULL(Disabled, 0)) FROM "
                       "rizuziz.workflows WHERE id = " + id->ToString()),
            "WEL1|Welcome new merchants|0");
  // Cancelling the dialog yields no id, and nothing is created.
  op->Answer("<cancel>");
  EXPECT_FALSE(WFSTARTFLOW());

  TWorkflow f = Flow("ONBD");
  op->shown.clear();
  // "Short" is refused. The next answer is stored without its surrounding spaces.
  op->Answer("Short");
  op->Answer("  Merchant onboarding  ");
  EXPECT_TRUE(WFRENAMEFLOW(f));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Name is too short"});
  EXPECT_EQ(f.Name(), "Merchant onboarding");

  // A copy gets its own code, name and step rows.
  op->Answer("ONB2|Copy-Merchant onboarding");
  auto copy = WFCOPYFLOW(f);
  ASSERT_TRUE(copy);
  TWorkflow c = Flow("ONB2");
  EXPECT_EQ(c.Name(), "Copy-Merchant onboarding");
  EXPECT_EQ(Names(c), Names(f));
  // Four rows, one for each step of ONBD, now filed under the new code.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.worksteps WHERE FlowCode = 'ONB2'"), 4);
}

// Intake and Review both lead to Check, so Check is expected last after a load. The order between
// Intake and Review has no result behind it.
TEST_F(WorkflowEditor, StepsShowInTheLoadOrderAndMoveOnlyWhereTheResultsAllow) {
  // ORDR: Intake -> Check, Review -> Check, Check completes. Intake and
  // Review are unordered; Check must stay below both.
  TWorkflow f;
  f.SetCode("ORDR");
  f.SetName("Order of steps");
  ASSERT_TRUE(f.Save());
  TWorkStep intake = Step("Intake"), review = Step("Review"), check = Step("Check");
  intake.Exits = {WorkExit::ToStep(3, "To check")};
  review.Exits = {WorkExit::ToStep(3, "To check")};
  check.Exits = {WorkExit::ToComplete("Done")};
  for (auto* s : {&intake, &review, &check}) ASSERT_TRUE(f.AddStep(*s));  // ids 1, 2, 3
  // Stored in the order Check, Review, Intake: a load puts Check last.
  std::swap(f.Steps[0], f.Steps[2]);
  ASSERT_TRUE(f.Save());

  TWorkflow loaded = Flow("ORDR");
  // The rows were stored as Check, Review, Intake. Review and Intake keep their stored order, and
  // Check moves below both because both lead to it.
  EXPECT_EQ(Names(loaded), (std::vector<std::string>{"Review", "Intake", "Check"}));
  // The first step saved was the first listed then.
  EXPECT_EQ(WFSTEPLABELS(loaded), (std::vector<std::string>{"Review", "Intake", "* Check"}));
  // Steps[1] is Intake, so the star moves from Check to Intake.
  loaded.SetFirstStep(Decimal(loaded.Steps[1].StepId()));
  EXPECT_EQ(WFSTEPLABELS(loaded), (std::vector<std::string>{"Review", "* Intake", "Check"}));
  // Positions start at 1; direction -1 is up and +1 is down. Review can move below Intake (1,+1),
  // and Intake above Review (2,-1), because neither leads to the other. Intake cannot pass below
  // Check (2,+1), nor Check above Intake (3,-1). The last two cases would move a row past either
  // end of the list.
  struct Case {
    int position, direction;
    bool allowed;
  } cases[] = {{1, 1, true}, {2, -1, true}, {2, 1, false}, {3, -1, false},
               {1, -1, false}, {3, 1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(WFMOVEALLOWED(loaded, c.position, c.direction), c.allowed)
        << c.position << " " << c.direction;
  // An allowed move is what a reload shows.
  std::swap(loaded.Steps[0], loaded.Steps[1]);
  ASSERT_TRUE(loaded.Save());
  EXPECT_EQ(Names(Flow("ORDR")), (std::vector<std::string>{"Intake", "Review", "Check"}));
}

TEST_F(WorkflowEditor, TargetsOfAResult) {
  TWorkflow f = Flow("ONBD");
  TWorkStep& collect = f.Steps[0];  // exits to Send welcome and completes
  auto labels = [](const std::vector<WfTarget>& t) {
    std::vector<std::string> out;
    for (const auto& x : t) out.push_back(x.label);
    return out;
  };
  // Neither Collect papers itself nor Send welcome appears in this list. Other workflows appear as
  // "code name".
  EXPECT_EQ(labels(WFTARGETS(f, collect, false)),
            (std::vector<std::string>{"Fix e-mail", "Call merchant", "FUND Funding set-up"}));
  // Once the step may complete, the completion target is added at the end of the list.
  collect.SetComplete(true);
  const auto targets = WFTARGETS(f, collect, false);
  EXPECT_EQ(targets.back().label, "Complete the wokflow task");
  EXPECT_TRUE(targets.back().exit.IsComplete());
  EXPECT_EQ(targets[2].exit.code, "FUND");
  // The first target, Fix e-mail, carries the id 4; the same id is the one a waiting task records
  // as id_CurStep.
  EXPECT_EQ(targets[0].exit.step, 4);
  // A disabled workflow is no target.
  db->Exec("UPDATE rizuziz.workflows SET Disabled = 1 WHERE Code = 'FUND'");
  // Steps[2] is Fix e-mail. FUND is now disabled, so only steps remain in the list.
  EXPECT_EQ(labels(WFTARGETS(f, f.Steps[2], false)),
            (std::vector<std::string>{"Collect papers", "Send welcome"}));
}

TEST_F(WorkflowEditor, TheWindowEditsWorkflowsStepsAndResults) {
  // The menu item "Workflow Editor" opens this window.
  WORKFLOWINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("WORKFLOWEDITOR"));
  // An open task waits in "Fix e-mail": that step may not be deleted.
  db->Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
           "VALUES ('2026-12-10 08:00:00', 'ONBD', 0, 'MER00001', '', 'Onboarding merchant - Fix "
           "e-mail', 'FlowName=Onboarding merchant&id_CurStep=4&StepName=Fix e-mail&')");
  std::vector<std::string> diagrams;
  // The opener records the page's path instead of starting a program, so each diagram request can
  // be counted.
  FileOpener before = SETFILEOPENER([&](const std::string& path) {
    diagrams.push_back(path);
    return true;
  });
  // Values are read while the window is open and checked only after it has closed.
  struct Seen {
    std::vector<std::string> flows, steps, stepsAfterAdd, stepsAfterInsert, exits, flowsAfter;
    std::string assign, escStep, checklist, openFile, action, good, bad, badAfter, stepName;
    Value escDays, priority, comment, startDays;
    bool upFirst = true, downFirst = true, actionHidden = false, taskHidden = false,
         upNew = false, hiddenWhenDisabled = false;
  } s;
  const char* E = WFEWINDOWNAME;
  InEditor([&](kit::Window& w) {
    s.flows = Items(w, "co_Workflows");
    // Position 2 of the workflow list is ONBD, since FUND sorts first.
    KitFill(E, "co_Workflows", Value(2));
    s.steps = Items(w, "l_Steps");
    s.upFirst = w["b_up"].Enabled();
    s.downFirst = w["b_down"].Enabled();
    s.stepName = w.Get("t_stepname", "Value").Text();
    s.assign = w.Get("co_assign", "DisplayValue").Text();
    s.escDays = w.Get("t_escdays", "Value");
    s.escStep = w.Get("co_escstep", "DisplayValue").Text();
    s.priority = w.Get("rg_priority", "Value");
    s.comment = w.Get("ck_comment", "Value");
    s.exits = Items(w, "l_Exits");
    s.checklist = w.Get("b_checklist", "Value").Text();
    s.openFile = w.Get("b_openfile", "Value").Text();
    s.actionHidden = !w["co_action"].Visible();

    // The user task edited.
    KitFill(E, "t_stepname", Value("Collect the papers"));
    KitFill(E, "e_instructions", Value("Ask for a void cheque"));
    // Position 1 of the assignee list is stored as an empty AssignTo.
    KitFill(E, "co_assign", Value(1));
    KitFill(E, "t_escdays", Value(3));
    // The list holds positions, but the row stores a step id. The fifth entry is Call merchant,
    // stored as id 3.
    KitFill(E, "co_escstep", Value(5));  // Call merchant
    // Radio position 1 is stored as priority -1, as checked below.
    KitFill(E, "rg_priority", Value(1));
    KitFill(E, "ck_attach", Value(true));
    // "|" separates the checklist items, giving three entries.
    op->Answer("Void cheque|ID|Signed form");
    KitClick(E, "b_checklist");
    // The three answers are read by b_addexit in turn: caption, description, then target. The
    // target makes this exit start FUND.
    for (const char* a : {"Escalate to manager", "Send to the manager", "FUND Funding set-up"})
      op->Answer(a);
    KitClick(E, "b_addexit");
    KitFill(E, "l_Exits", Value(1));
    // The result window opens over the editor, so the request is queued before the click that
    // opens it. The caption is stored trimmed, as "Papers are in".
    WhenWindow(WFRWINDOWNAME, [](kit::Window& r) {
      KitFill(WFRWINDOWNAME, "t_caption", Value("  Papers are in  "));
      KitClick(WFRWINDOWNAME, "b_save");
    });
    KitClick(E, "b_editexit");
    // The second result, Withdrawn, is deleted. That leaves the edited "Papers are in" and the
    // added escalation.
    KitFill(E, "l_Exits", Value(2));
    op->Answer("yes");
    KitClick(E, "b_delexit");

    // The system action.
    KitFill(E, "l_Steps", Value(2));
    s.taskHidden = !w["co_assign"].Visible();
    s.action = w.Get("co_action", "DisplayValue").Text();
    s.startDays = w.Get("t_startdays", "Value");
    s.good = w.Get("t_goodstep", "Value").Text();
    s.bad = w.Get("t_badstep", "Value").Text();
    // The answer names completion, which is then shown as "Complete the task" and stored as a
    // completing result captioned "Failure".
    op->Answer("Complete the wokflow task");
    KitClick(E, "b_badstep");
    s.badAfter = w.Get("t_badstep", "Value").Text();
    KitFill(E, "t_startdays", Value(1));

    // A step added after "Fix e-mail" as its result, moved up where the
    // results allow; one inserted before "Call merchant"; "Fix e-mail"
    // cannot be deleted while a task waits in it, the added one can.
    KitFill(E, "l_Steps", Value(3));
    // The new step is listed last, and its up button is enabled. One move up puts it above Call
    // merchant, at position 4.
    op->Answer("Notify the dealer|User Task");
    op->Answer("yes");
    KitClick(E, "b_addstep");
    s.stepsAfterAdd = Items(w, "l_Steps");
    s.upNew = w["b_up"].Enabled();
    KitClick(E, "b_up");
    // Call merchant is now fifth. The inserted step gets id 6, and both results that led to Call
    // merchant (from Send welcome and Fix e-mail) are redirected to it. The new step itself leads
    // to Call merchant, id 3.
    KitFill(E, "l_Steps", Value(5));  // Call merchant
    op->Answer("ok");
    op->Answer("Check the phone number|User Task");
    KitClick(E, "b_insert");
    s.stepsAfterInsert = Items(w, "l_Steps");
    // The refusal for Fix e-mail is checked after the window closes. Notify the dealer (id 5) has
    // no waiting task and goes.
    KitFill(E, "l_Steps", Value(3));  // Fix e-mail
    op->Answer("yes");
    KitClick(E, "b_delstep");
    KitFill(E, "l_Steps", Value(4));  // Notify the dealer
    op->Answer("yes");
    KitClick(E, "b_delstep");
    // A new system action without results cannot be left quietly.
    op->Answer("Wait for the bank|System Action");
    op->Answer("no");
    KitClick(E, "b_addstep");
    KitFill(E, "l_Steps", Value(1));
    KitFill(E, "l_Steps", Value(2));
    // Row 2, Send welcome, becomes the first step; the stored FirstStep holds its id.
    KitClick(E, "b_first");

    // Link position 3 is stored as LinkTo 0. The shown "< Underwriting >" is stored without inner
    // spaces.
    KitFill(E, "rg_linkto", Value(3));
    KitFill(E, "co_defuser", Value(2));  // < Underwriting >
    KitClick(E, "b_diagram");
    // Once disabled, the step controls and the copy button are hidden, while the workflow list
    // stays usable. The list then shows the disabled workflow as "X-ONBD".
    KitFill(E, "ck_disable", Value(true));
    s.hiddenWhenDisabled = !w["l_Steps"].Visible() && !w["t_stepname"].Visible() &&
                           !w["b_copy"].Visible() && w["co_Workflows"].Visible();
    op->Answer("NEW1|A new workflow for tests");
    KitClick(E, "b_newflow");
    s.flowsAfter = Items(w, "co_Workflows");
  });
  SETFILEOPENER(before);

  EXPECT_EQ(s.flows, (std::vector<std::string>{"FUND Funding set-up", "ONBD Onboarding merchant"}));
  EXPECT_EQ(s.steps, (std::vector<std::string>{"* Collect papers", "Send welcome", "Fix e-mail",
                                               "Call merchant"}));
  EXPECT_FALSE(s.upFirst);
  EXPECT_FALSE(s.downFirst);
  EXPECT_EQ(s.stepName, "Collect papers");
  EXPECT_EQ(s.assign, "< Underwriting >");
  EXPECT_EQ(s.escDays, Value(Decimal(2)));
  EXPECT_EQ(s.escStep, "<change priority to Immediate>");
  EXPECT_EQ(s.priority, Value(2));
  EXPECT_EQ(s.comment, Value(true));
  EXPECT_EQ(s.exits, (std::vector<std::string>{"Papers in", "Withdrawn"}));
  EXPECT_EQ(s.checklist, "Edit the checkist");
  EXPECT_EQ(s.openFile, "Add 'Open File'");
  EXPECT_TRUE(s.actionHidden);
  EXPECT_TRUE(s.taskHidden);
  EXPECT_EQ(s.action, "WELCOME");
  EXPECT_EQ(s.startDays, Value(Decimal(2)));
  EXPECT_EQ(s.good, "Call merchant");
  EXPECT_EQ(s.bad, "Fix e-mail");
  EXPECT_EQ(s.badAfter, "Complete the task");
  EXPECT_EQ(s.stepsAfterAdd,
            (std::vector<std::string>{"* Collect the papers", "Send welcome", "Fix e-mail",
                                      "Call merchant", "Notify the dealer"}));
  EXPECT_TRUE(s.upNew);
  EXPECT_EQ(s.stepsAfterInsert,
            (std::vector<std::string>{"* Collect the papers", "Send welcome", "Fix e-mail",
                                      "Notify the dealer", "Check the phone number",
                                      "Call merchant"}));
  EXPECT_TRUE(s.hiddenWhenDisabled);
  EXPECT_EQ(s.flowsAfter, (std::vector<std::string>{"FUND Funding set-up", "NEW1 A new workflow for tests",
                                                    "X-ONBD Onboarding merchant"}));
  EXPECT_EQ(diagrams.size(), 1u);
  EXPECT_TRUE(op->Saw("The step Fix e-mail cannot be deleted: 1 open task is in it"));
  EXPECT_TRUE(op->Saw("Both success and failure exits must be selected"));

  // Stored as edited.
  WORKFLOWCACHECLEAR();
  TWorkflow f = Flow("ONBD");
  EXPECT_TRUE(f.Disabled());
  EXPECT_EQ(f.LinkTo(), Decimal(0));
  EXPECT_EQ(f.DefUser(), "<Underwriting>");
  // Notify the dealer is gone, the inserted step sits before Call merchant, and Wait for the bank
  // stays last.
  EXPECT_EQ(Names(f), (std::vector<std::string>{"Collect the papers", "Send welcome", "Fix e-mail",
                                                "Check the phone number", "Call merchant",
                                                "Wait for the bank"}));
  const TWorkStep& collect = f.Steps[0];
  EXPECT_EQ(collect.Descrip(), "Ask for a void cheque");
  EXPECT_EQ(collect.AssignTo(), "");
  EXPECT_EQ(collect.EscDays(), Decimal(3));
  EXPECT_EQ(collect.EscStep(), Decimal(3));
  EXPECT_EQ(collect.Priority(), Decimal(-1));
  EXPECT_TRUE(collect.Attach());
  EXPECT_EQ(collect.Checklist, (std::vector<std::string>{"Void cheque", "ID", "Signed form"}));
  ASSERT_EQ(collect.Exits.size(), 2u);
  EXPECT_EQ(collect.Exits[0].caption, "Papers are in");
  EXPECT_EQ(collect.Exits[0].step, 2);
  EXPECT_EQ(collect.Exits[1].caption, "Escalate to manager");
  EXPECT_EQ(collect.Exits[1].descrip, "Send to the manager");
  EXPECT_TRUE(collect.Exits[1].IsFlow());
  EXPECT_EQ(collect.Exits[1].code, "FUND");
  const TWorkStep& welcome = f.Steps[1];
  EXPECT_EQ(welcome.StartDays(), Decimal(1));
  EXPECT_EQ(f.FirstStep(), Decimal(welcome.StepId()));
  ASSERT_EQ(welcome.Exits.size(), 2u);
  EXPECT_EQ(welcome.Exits[0].step, 6);  // to the inserted step now
  EXPECT_TRUE(welcome.Exits[1].IsComplete());
  EXPECT_EQ(welcome.Exits[1].caption, "Failure");
  const TWorkStep& fix = f.Steps[2];
  ASSERT_EQ(fix.Exits.size(), 1u);
  EXPECT_EQ(fix.Exits[0].step, 6);
  EXPECT_EQ(f.Steps[3].Exits.size(), 1u);
  EXPECT_EQ(f.Steps[3].Exits[0].step, 3);
  // The deleted step's row, id 5, is no longer stored.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.worksteps WHERE FlowCode = 'ONBD' AND id = 5"),
            0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.workflows WHERE Code = 'NEW1'"), 1);
}

// A new system action made the first step, drawn in the diagram and given
// its results with "Change": none of these is leaving the step, so its
// missing results are not reported, and the waits typed before stay shown
// and are stored.
// Every caption of the editor shows whole, for a user task (whose "go to"
// list starts with "<change priority to Immediate>") and a system action.
// The pictures stay in test-output.
TEST_F(WorkflowEditor, EveryCaptionShowsWhole) {
  const char* E = WFEWINDOWNAME;
  InEditor([&](kit::Window& w) {
    KitFill(E, "co_Workflows", Value(2));
    const std::vector<std::string> steps = Items(w, "l_Steps");
    for (const char* step : {"Collect papers", "Send welcome"}) {
      SCOPED_TRACE(step);
      // A substring match is needed because the first row carries the "* " prefix; at is the
      // 1-based row position, or 0 when not found.
      int at = 0;
      for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].find(step) != std::string::npos) at = static_cast<int>(i) + 1;
      ASSERT_GT(at, 0) << ::testing::PrintToString(steps);
      KitFill(E, "l_Steps", Value(at));
      if (at == 1) {
        EXPECT_EQ(w.Get("co_escstep", "DisplayValue").Text(), "<change priority to Immediate>");
      }
      // An empty list means that no caption in the window is cut.
      EXPECT_EQ(KitCutCaptions(w), std::vector<std::string>{});
      KitScreenshot(w.Widget(), (TESTOUTPUTDIR() / ("workflow-editor-" + std::string(step) +
                                                    ".png")).string());
    }
  });
}

TEST_F(WorkflowEditor, StayingOnASystemActionKeepsItsWaits) {
  const char* E = WFEWINDOWNAME;
  Value startShown, goodShown, startAfterFirst;
  int diagrams = 0;
  // The opener counts its calls and always reports success.
  FileOpener before = SETFILEOPENER([&](const std::string&) { return ++diagrams > 0; });
  InEditor([&](kit::Window& w) {
    KitFill(E, "co_Workflows", Value(2));  // ONBD
    // The answers give the name and kind of the new step, then "no" to the question that follows.
    // The new action stays selected for the edits below.
    op->Answer("Wait for the bank|System Action");
    op->Answer("no");
    KitClick(E, "b_addstep");
    KitFill(E, "t_startdays", Value(3));
    KitFill(E, "t_gooddays", Value(2));
    KitClick(E, "b_first");
    startAfterFirst = w.Get("t_startdays", "Value");
    KitClick(E, "b_diagram");
    op->Answer("Call merchant");
    KitClick(E, "b_goodstep");
    op->Answer("Complete the wokflow task");
    KitClick(E, "b_badstep");
    startShown = w.Get("t_startdays", "Value");
    goodShown = w.Get("t_gooddays", "Value");
  });
  SETFILEOPENER(before);
  EXPECT_EQ(diagrams, 1);
  // Making the step first, drawing the diagram and choosing its results all keep the step
  // selected, so its missing results are never reported.
  EXPECT_FALSE(op->Saw("Both success and failure exits must be selected"));
  EXPECT_EQ(startAfterFirst, Value(Decimal(3)));
  EXPECT_EQ(startShown, Value(Decimal(3)));
  EXPECT_EQ(goodShown, Value(Decimal(2)));
  TWorkflow f = Flow("ONBD");
  // The new step takes id 5, the next after the four ONBD steps, and becomes the first step.
  const int at = f.StepIndexFromId(5);
  ASSERT_GT(at, 0);
  const TWorkStep& wait = f.Steps[at - 1];
  EXPECT_EQ(wait.Name(), "Wait for the bank");
  EXPECT_EQ(f.FirstStep(), Decimal(5));
  EXPECT_EQ(wait.StartDays(), Decimal(3));
  EXPECT_EQ(wait.GoodDays(), Decimal(2));
  ASSERT_EQ(wait.Exits.size(), 2u);
  // The success result leads to Call merchant, id 3, and the failure result completes the
  // workflow.
  EXPECT_EQ(wait.Exits[0].step, 3);
  EXPECT_TRUE(wait.Exits[1].IsComplete());
}

}  // namespace
