// The task grid of the main window as the operator uses it: refilled only
// when the list changed, the "Assigned to" head hiding others' rows, the
// views and their sub-selections, double clicks opening the window that fits
// the row, "Complete" on to-dos only, and "Start a Task" for a workflow.
#include "MainFixture.h"
#include "ui/KitTest.h"
#include "workflow/TaskList.h"
#include "workflow/TaskMgr.h"
#include "workflow/Workflow.h"

namespace {

class TaskGrid : public MainFixture {
 protected:
  // Runs the base setup first and stops if it skipped or failed. It then installs list sources so
  // the merchant view offers one fixed merchant and device double clicks are recorded in lists,
  // not opened. It also adds the user BOB beside admin.
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TaskListSources sources;
    sources.activeMerchants = [] { return std::vector<std::string>{"M0000001 - Corner Shop"}; };
    sources.deviceList = [this](const std::string& status) { lists.push_back(status); };
    TASKSETLISTSOURCES(sources);
    db->Exec("INSERT INTO `" + db->Company() +
             "`.webusers (UserID, Name, Email, id_Dealer, Permissions) VALUES "
             "('BOB', 'Bob Jones', 'bob@example.com', -1, '')");
  }
  void TearDown() override {
    // Empty sources are put back before the base teardown, because the device source captures this
    // fixture and must not outlive it.
    TASKSETLISTSOURCES({});
    MainFixture::TearDown();
  }
  // Qualifies a table with the test company's schema, e.g. "Notes" becomes `<company>`.Notes.
  std::string T(const std::string& table) { return "`" + db->Company() + "`." + table; }
  // Inserts one note for merchant M0000001 by plain string concatenation, so arguments must not
  // contain quotes. Cargo defaults to empty.
  void Note(const std::string& type, const std::string& when, int priority,
            const std::string& user, const std::string& descrip, const std::string& cargo = "") {
    db->Exec("INSERT INTO " + T("Notes") +
             " (DateTime, Type, Priority, MerchID, User, Description, Cargo) VALUES ('" + when +
             "', '" + type + "', " + std::to_string(priority) + ", 'M0000001', '" + user +
             "', '" + descrip + "', '" + cargo + "')");
  }
  // Grid rows are 1-based, so this reads rows 1 through RowCount of one column, top to bottom.
  std::vector<std::string> Column(kit::Grid& g, int col) {
    std::vector<std::string> out;
    for (int r = 1; r <= g.RowCount(); ++r) out.push_back(g.Cell(r, col).Text());
    return out;
  }
  // Column 4 holds the description. The 0 returned for no match is also what the tests expect once
  // a row has left the grid.
  int RowOf(kit::Grid& g, const std::string& descrip) {
    for (int r = 1; r <= g.RowCount(); ++r)
      if (g.Cell(r, 4).Text() == descrip) return r;
    return 0;
  }
  // A workflow "FOLO" of one user task, linked to nothing.
  void FollowUpFlow() {
    TWorkflow f;
    f.SetCode("FOLO");
    f.SetName("Follow-up call");
    f.SetLinkTo(Decimal(0));
    // The flow is saved before its step is added and saved again after it.
    ASSERT_TRUE(f.Save());
    TWorkStep call;
    call.SetName("Call the merchant");
    call.Exits = {WorkExit::ToComplete("Done")};
    ASSERT_TRUE(f.AddStep(call));
    ASSERT_TRUE(f.Save());
    // Clears the workflow cache once both saves are done.
    WORKFLOWCACHECLEAR();
  }
  // Device statuses passed to the device-list source, in call order.
  std::vector<std::string> lists;
};

TEST_F(TaskGrid, RefilledOnlyWhenChangedAndTheHeadHidesOthersRows) {
  Note("TASK", "2026-12-10 08:00:00", 0, "admin", "Mine");
  Note("TASK", "2026-12-11 08:00:00", 0, "BOB", "Bobs");
  kit::Window& w = Up();
  kit::Grid& g = w.GridOf("G_Task");
  EXPECT_EQ(Column(g, 4), (std::vector<std::string>{"Mine", "Bobs"}));

  // The minute refresh with nothing changed leaves the grid alone.
  g.SetCell(1, 4, Value("untouched"));
  MAINTASKREFRESH(2);
  EXPECT_EQ(g.Cell(1, 4).Text(), "untouched");
  Note("TASK", "2026-12-12 08:00:00", 0, "admin", "New one");
  MAINTASKREFRESH(2);
  EXPECT_EQ(Column(g, 4), (std::vector<std::string>{"Mine", "Bobs", "New one"}));

  // Letter "W": the head of "Assigned to" hides and shows the others' rows.
  KitFire(w.Name(), "G_Task", kit::Action::HeaderClick, 0, 5);
  // Clicking the "Assigned" head toggles the caption between "Hidden" and "Assigned". While it
  // reads "Hidden", only admin's rows remain, so Bob's row drops out.
  EXPECT_EQ(g.ColumnCaption(5), "Hidden");
  EXPECT_EQ(Column(g, 4), (std::vector<std::string>{"Mine", "New one"}));
  KitFire(w.Name(), "G_Task", kit::Action::HeaderClick, 0, 5);
  EXPECT_EQ(g.ColumnCaption(5), "Assigned");
  EXPECT_EQ(g.RowCount(), 3);
  KitFire(w.Name(), "G_Task", kit::Action::HeaderClick, 0, 4);  // other heads do nothing
  EXPECT_EQ(g.ColumnCaption(5), "Assigned");

  // The views and their sub-selections.
  KitFill(w.Name(), "C_TaskView", Value(3));
  EXPECT_EQ(w.Get("C_TaskType", "Items"),
            Value(Array{Value("All Users"), Value("admin"), Value("BOB")}));
  KitFill(w.Name(), "C_TaskType", Value(3));
  EXPECT_EQ(Column(g, 4), std::vector<std::string>{"Bobs"});
  // Choice 2 lists merchants from the activeMerchants source and widens the sub-selection to 170.
  KitFill(w.Name(), "C_TaskView", Value(2));
  EXPECT_EQ(w.Get("C_TaskType", "Items"),
            Value(Array{Value("All Merchants"), Value("M0000001 - Corner Shop")}));
  EXPECT_EQ(w["C_TaskType"].Geometry().width, 170);
  KitFill(w.Name(), "C_TaskType", Value(2));
  // With the merchant picked, the rows come newest first, the reverse of the order shown elsewhere
  // in this test.
  EXPECT_EQ(Column(g, 4), (std::vector<std::string>{"New one", "Bobs", "Mine"}));
  KitFill(w.Name(), "C_TaskView", Value(1));
  EXPECT_EQ(w["C_TaskType"].Geometry().width, 136);
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"TODO", "TODO", "TODO"}));
}

TEST_F(TaskGrid, DoubleClickOpensTheWindowOfTheRowAndCompleteTakesToDosOnly) {
  FollowUpFlow();
  db->Exec("INSERT INTO " + T("Device") +
           " (Serial, Type, Status, Location, LastAction, DTLastAction) VALUES "
           "('S1', 'V400', 'SWAP', 'M0000001', 'SWAP-REPL', '2026-10-01 09:00:00'), "
           "('D1', 'V400', 'DEPR', 'M0000001', 'DEPLOY', '2026-10-01 09:00:00')");
  Note("TASK", "2026-12-10 08:00:00", 0, "admin", "Call back");
  Note("FOLO", "2026-12-11 08:00:00", 0, "admin", "Follow-up call - Call the merchant",
       "FlowName=Follow-up call&id_CurStep=1&StepName=Call the merchant&");
  kit::Window& w = Up();
  kit::Grid& g = w.GridOf("G_Task");
  // The two device rows come before the notes: SWAP for the device in SWAP status and RENT for the
  // DEPR one.
  EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"SWAP", "RENT", "TODO", "FOLO"}));

  KitFire(w.Name(), "G_Task", kit::Action::DblClick, 1, 1);
  // A SWAP row hands its status to the device-list source.
  EXPECT_EQ(lists, std::vector<std::string>{"SWAP"});
  KitFire(w.Name(), "G_Task", kit::Action::DblClick, 2, 1);
  // A RENT row instead reports task id 0 as not found.
  EXPECT_TRUE(op->Saw("The task id 0 was not found"));

  std::vector<std::string> opened;
  for (const char* row : {"Call back", "Follow-up call - Call the merchant"}) {
    // Each double-clicked note opens a modal window, and this handler closes it so the click
    // returns. The work-task window is left through its exit button, and any other window is
    // released.
    KitWhenModal([&](QWidget* modal) {
      opened.push_back(KitModalName(modal));
      // The task manager is left for later; it would open again otherwise.
      if (opened.back() == WORKTASKWINDOWNAME)
        KitClick(opened.back(), "b_exit");
      else if (kit::Window* t = KitFindWindow(opened.back()))
        t->Release();
    });
    KitFire(w.Name(), "G_Task", kit::Action::DblClick, RowOf(g, row), 1);
  }
  // A plain to-do opens the task manager, and a workflow note opens the work-task window.
  EXPECT_EQ(opened, (std::vector<std::string>{TASKMGRWINDOWNAME, WORKTASKWINDOWNAME}));

  // "Complete": a workflow task is refused, the to-do is completed.
  op->shown.clear();
  g.SetCurrentRow(RowOf(g, "Follow-up call - Call the merchant"));
  ASSERT_TRUE(w.FireMenu("TaskComplete"));
  EXPECT_TRUE(op->Saw("Cannot be quick-completed from the task list"));
  g.SetCurrentRow(RowOf(g, "Call back"));
  ASSERT_TRUE(w.FireMenu("TaskComplete"));
  // Completing changes the note's type to COMP and its priority to 99, and the row leaves the
  // grid.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, '|', Priority) FROM " + T("Notes") +
                       " WHERE Description = 'Call back'"),
            "COMP|99");
  EXPECT_EQ(RowOf(g, "Call back"), 0);
}

TEST_F(TaskGrid, StartATaskOnAWorkflowOpensTheTaskManager) {
  FollowUpFlow();
  kit::Window& w = Up();
  // Pre-answers the workflow choice that "Start a Task" asks for.
  op->Answer("Follow-up call");
  std::string opened, step;
  KitWhenModal([&](QWidget* modal) {
    opened = KitModalName(modal);
    if (kit::Window* t = KitFindWindow(opened)) {
      step = t->Get("l_TaskStep", "Value").Text();
      KitClick(opened, "b_exit");
    }
  });
  ASSERT_TRUE(KitClick(w.Name(), "B_TaskNew"));
  EXPECT_EQ(opened, WORKTASKWINDOWNAME);
  EXPECT_EQ(step, "Follow-up call - Call the merchant");
  ASSERT_FALSE(hop->selects.empty());
  EXPECT_EQ(hop->selects.back().title, "Select the Workflow for the Task");
  // Two fixed choices come first, followed by the saved workflow by name.
  EXPECT_EQ(hop->selects.back().items,
            (std::vector<std::string>{"Simple Note to File", "Single Step TODO Task",
                                      "Follow-up call"}));
  // Starting the flow writes one FOLO note at priority 0, described as flow name, " - ", and step
  // name.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, '|', Priority, '|', Description) FROM " +
                       T("Notes")),
            "FOLO|0|Follow-up call - Call the merchant");
  // The new task is in the list at once.
  EXPECT_EQ(RowOf(w.GridOf("G_Task"), "Follow-up call - Call the merchant"), 1);
}

}  // namespace
