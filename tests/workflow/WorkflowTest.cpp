/*
 * Tests workflow editing and storage: saving and reloading steps with their exits, how deleting
 * and inserting a step rewires other steps' exits, step-id allocation across sessions, step
 * ordering with loops, Check diagnostics, and the name, code and picker helpers. Step, Targets and
 * Named build steps and describe them as short texts. The Workflows fixture clears the workflow
 * cache around each test. Make saves a workflow before adding its steps, and Link appends exits in
 * memory only. Reload clears the cache before loading, so each assertion after it reads what the
 * database holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "support/DbFixture.h"
#include "workflow/Tasks.h"
#include "workflow/Workflow.h"

namespace {

TWorkStep Step(const std::string& name, const std::string& type = "TASK") {
  TWorkStep s;
  s.SetName(name);
  s.SetType(type);
  return s;
}

// A step's exits as short texts: "Name" for a step (by the target's name),
// "F:CODE", "COMPLETE", "?" for an unset one.
std::vector<std::string> Targets(const TWorkflow& f, const TWorkStep& s) {
  std::vector<std::string> out;
  for (const auto& e : s.Exits) {
    if (e.IsStep()) {
      int i = f.StepIndexFromId(e.step);
      // StepIndexFromId is 1-based and returns 0 for an unknown id, hence i - 1. An exit to id 55
      // in a flow without it gives "missing 55".
      out.push_back(i ? f.Steps[i - 1].Name() : "missing " + std::to_string(e.step));
    } else if (e.IsFlow()) {
      out.push_back("F:" + e.code);
    } else if (e.IsComplete()) {
      out.push_back("COMPLETE");
    } else {
      out.push_back("?");
    }
  }
  return out;
}

const TWorkStep& Named(const TWorkflow& f, const std::string& name) {
  for (const auto& s : f.Steps)
    if (s.Name() == name) return s;
  // A static step keeps the returned reference valid. ADD_FAILURE is non-fatal, so the test goes
  // on and fails later on the empty step.
  static TWorkStep none;
  ADD_FAILURE() << "no step " << name;
  return none;
}

class Workflows : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WORKFLOWCACHECLEAR();
  }
  void TearDown() override {
    WORKFLOWCACHECLEAR();
    DbFixture::TearDown();
  }
  // A saved workflow with the named steps, in that order, none linked yet.
  TWorkflow Make(const std::string& code, const std::vector<std::string>& steps,
                 const std::string& name = "Merchant onboarding") {
    TWorkflow f;
    f.SetCode(code);
    f.SetName(name);
    // EXPECT, not ASSERT, because the helper returns a value.
    EXPECT_TRUE(f.Save());
    for (const auto& s : steps) EXPECT_TRUE(f.AddStep(Step(s)));
    return f;
  }
  int IdOf(const TWorkflow& f, const std::string& name) { return Named(f, name).StepId(); }
  void Link(TWorkflow& f, const std::string& from, const std::string& to) {
    // Every step named from gets the exit, captioned "Go " plus the target's name.
    for (auto& s : f.Steps)
      if (s.Name() == from) s.Exits.push_back(WorkExit::ToStep(IdOf(f, to), "Go " + to));
  }
  TWorkflow Reload(const std::string& code) {
    // Without the clear, Load could return the cached workflow instead of the stored rows.
    WORKFLOWCACHECLEAR();
    TWorkflow f;
    EXPECT_TRUE(f.Load(Value(code)));
    return f;
  }
};

TEST_F(Workflows, BuiltWorkflowSavesAndReadsBackWithItsExitsAndAttributes) {
  TWorkflow f = Make("ONBD", {"Collect papers", "Review file", "Board merchant"});
  Link(f, "Collect papers", "Review file");
  Link(f, "Review file", "Board merchant");
  Link(f, "Review file", "Collect papers");  // sent back
  auto& review = f.Steps[1];
  review.SetAssignTo("<Underwriting>");
  review.SetEscDays(Decimal(3));
  review.SetEscStep(Decimal(IdOf(f, "Collect papers")));
  review.SetPriority(Decimal(-1));
  review.Checklist = {"ID checked", "Bank letter"};
  review.SetComment(false);
  f.Steps[2].Exits.push_back(WorkExit::ToComplete("Done", "All set"));
  f.Steps[2].Exits.push_back(WorkExit::ToFlow("FUND", "Fund it"));
  // Stored and read back below as LinkDealer() being true.
  f.SetLinkTo(Decimal(2));
  f.SetDefUser("<Sales>");
  ASSERT_TRUE(f.Save());

  // A lowercase code loads the workflow saved as ONBD.
  TWorkflow g = Reload("onbd");
  EXPECT_EQ(g.Name(), "Merchant onboarding");
  EXPECT_TRUE(g.LinkDealer());
  EXPECT_EQ(g.DefUser(), "<Sales>");
  ASSERT_EQ(g.Steps.size(), 3u);
  // No first step was set, so the first step in the list is taken.
  EXPECT_EQ(g.FirstStep().ToInt64(), IdOf(g, "Collect papers"));
  const auto& r = Named(g, "Review file");
  EXPECT_EQ(Targets(g, r), (std::vector<std::string>{"Board merchant", "Collect papers"}));
  EXPECT_EQ(r.Exits[0].caption, "Go Board merchant");
  EXPECT_EQ(r.AssignTo(), "<Underwriting>");
  EXPECT_EQ(r.EscDays(), Decimal(3));
  EXPECT_EQ(r.EscStep().ToInt64(), IdOf(g, "Collect papers"));
  EXPECT_EQ(r.Priority(), Decimal(-1));
  EXPECT_EQ(r.Checklist, (std::vector<std::string>{"ID checked", "Bank letter"}));
  EXPECT_FALSE(r.Comment());
  EXPECT_TRUE(Named(g, "Collect papers").Comment());  // default
  EXPECT_EQ(Targets(g, Named(g, "Board merchant")),
            (std::vector<std::string>{"COMPLETE", "F:FUND"}));
  EXPECT_EQ(Named(g, "Board merchant").Exits[0].descrip, "All set");
  // Display order written 2, 3, 4 in list order.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Name ORDER BY Disp SEPARATOR '|') FROM "
                       "rizuziz.worksteps WHERE FlowCode = 'ONBD'"),
            "Collect papers|Review file|Board merchant");
  // Only ONBD has rows in this test, so the whole table is checked.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Disp ORDER BY Disp) FROM rizuziz.worksteps"),
            "2,3,4");
}

// Ids are A1, B2, C3, D4. Deleting B puts B's exits C and D in its place: A's B,D becomes C,D with
// D kept once, and D's own B becomes C,D, an exit to itself.
TEST_F(Workflows, DeletingAMiddleStepHandsItsExitsToTheStepsBeforeItInTheDatabaseAtOnce) {
  TWorkflow f = Make("ONBD", {"A", "B", "C", "D"});
  Link(f, "A", "B");
  Link(f, "A", "D");
  Link(f, "B", "C");
  Link(f, "B", "D");  // A already exits to D: not twice
  Link(f, "D", "B");
  f.Steps[3].SetEscStep(Decimal(IdOf(f, "B")));
  ASSERT_TRUE(f.Save());
  const int bId = IdOf(f, "B");

  ASSERT_TRUE(f.DeleteStep(f.StepIndexFromId(bId)));
  EXPECT_EQ(Targets(f, Named(f, "A")), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(Targets(f, Named(f, "D")), (std::vector<std::string>{"C", "D"}));

  // Without saving the workflow: what other workstations read is whole.
  TWorkflow g = Reload("ONBD");
  // D now exits to C, so D comes first.
  EXPECT_EQ(g.StepNameList(), (std::vector<std::string>{"A", "D", "C"}));
  EXPECT_EQ(Targets(g, Named(g, "A")), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(Targets(g, Named(g, "D")), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(Named(g, "D").EscStep(), Decimal(0)) << "escalation to a deleted step";
  for (const auto& s : g.Steps)
    for (const auto& e : s.Exits)
      if (e.IsStep()) {
        EXPECT_NE(g.StepIndexFromId(e.step), 0) << s.Name();
      }
}

TEST_F(Workflows, DeletingAnActionsTargetKeepsSuccessAndFailureInTheirPlaces) {
  struct Case {
    const char* name;
    bool victimHasExit;  // the deleted success target exits to "After"
    std::vector<std::string> expected;
  };
  // Deleting the success target must not move the failure exit into slot 0. With no exit to
  // inherit, the success slot stays unset ("?"); with one, it takes that exit's target.
  const Case cases[] = {
      {"success target without exits", false, {"?", "Fail"}},
      {"success target with an exit", true, {"After", "Fail"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives codes AC1X and AC2X, four characters each as the code rules need.
    const std::string code = "AC" + std::to_string(++n) + "X";
    TWorkflow f = Make(code, {"Mail", "Good", "Fail", "After"});
    f.Steps[0].SetType("ACTION");
    f.Steps[0].Exits = {WorkExit::ToStep(IdOf(f, "Good"), "Success"),
                        WorkExit::ToStep(IdOf(f, "Fail"), "Failure")};
    if (c.victimHasExit) Link(f, "Good", "After");
    ASSERT_TRUE(f.Save());
    ASSERT_TRUE(f.DeleteStep(f.StepIndexFromId(IdOf(f, "Good"))));
    TWorkflow g = Reload(code);
    const auto& mail = Named(g, "Mail");
    EXPECT_EQ(Targets(g, mail), c.expected);
    ASSERT_EQ(mail.Exits.size(), 2u);
    EXPECT_EQ(mail.Exits[0].caption, "Success");
    EXPECT_EQ(mail.Exits[1].caption, "Failure");
    ASSERT_NE(mail.BadStep(), nullptr);
    EXPECT_EQ(mail.BadStep()->step, IdOf(g, "Fail"));
    if (!c.victimHasExit) {
      // ExitActionName counts exits from 1, so 1 is the unset success exit.
      EXPECT_EQ(mail.ExitActionName(1), "<< target error >>");
      auto problems = g.Check();
      EXPECT_NE(std::find(problems.begin(), problems.end(),
                          "Step Mail has a result without a target"),
                problems.end());
    }
  }
}

TEST_F(Workflows, InsertingBeforeAStepRewiresEveryExitToTheNewStep) {
  TWorkflow f = Make("ONBD", {"A", "B", "C"});
  Link(f, "A", "B");
  Link(f, "C", "B");
  Link(f, "B", "C");
  ASSERT_TRUE(f.Save());
  // InsertStep places the new step at CurStepPtr, here B's position.
  f.CurStepPtr = f.StepIndexFromId(IdOf(f, "B"));
  ASSERT_TRUE(f.InsertStep(Step("New")));
  TWorkflow g = Reload("ONBD");
  // Every exit that named B now names New, which exits to B. New's id is 4, one past C.
  EXPECT_EQ(Targets(g, Named(g, "A")), (std::vector<std::string>{"New"}));
  EXPECT_EQ(Targets(g, Named(g, "C")), (std::vector<std::string>{"New"}));
  EXPECT_EQ(Targets(g, Named(g, "New")), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Targets(g, Named(g, "B")), (std::vector<std::string>{"C"}));
  EXPECT_EQ(Named(g, "New").Exits[0].descrip, "Go to step - B");
  EXPECT_EQ(Named(g, "New").StepId(), 4);
  // Out-of-range positions are brought into the list.
  g.CurStepPtr = 99;
  ASSERT_TRUE(g.InsertStep(Step("Last")));
  EXPECT_EQ(Targets(g, Named(g, "Last")).size(), 1u);
}

TEST_F(Workflows, AnInsertTheDatabaseRefusesChangesNothingInMemoryEither) {
  TWorkflow f = Make("ONBD", {"A", "B", "C"});
  Link(f, "A", "B");
  Link(f, "C", "B");
  ASSERT_TRUE(f.Save());
  // The server refuses the rewiring of C, after that of A.
  db->Exec("CREATE TRIGGER rizuziz.refuse_c BEFORE UPDATE ON rizuziz.worksteps FOR EACH ROW "
           "IF NEW.Name = 'C' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
  f.CurStepPtr = f.StepIndexFromId(IdOf(f, "B"));
  EXPECT_FALSE(f.InsertStep(Step("New")));
  db->Exec("DROP TRIGGER rizuziz.refuse_c");
  // The failed insert leaves the in-memory workflow as it was before the call.
  EXPECT_EQ(f.StepNameList(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Targets(f, Named(f, "A")), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Targets(f, Named(f, "C")), (std::vector<std::string>{"B"}));
  // The editor's next save stores the workflow as it was.
  ASSERT_TRUE(f.Save());
  TWorkflow g = Reload("ONBD");
  // On reload B is listed after A and C because both exit to it.
  EXPECT_EQ(g.StepNameList(), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(Targets(g, Named(g, "A")), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Targets(g, Named(g, "C")), (std::vector<std::string>{"B"}));
}

TEST_F(Workflows, ANewStepNeverTakesTheIdOfADeletedOneEvenAfterReloading) {
  // Ids are A1, B2, C3, so cId is 3.
  TWorkflow f = Make("ONBD", {"A", "B", "C"});
  ASSERT_TRUE(f.Save());
  const int cId = IdOf(f, "C");
  ASSERT_TRUE(f.DeleteStep(3));
  // Another session, reading the workflow afresh.
  TWorkflow g = Reload("ONBD");
  // The loaded steps only reach id 2, yet the next id below comes after the deleted 3.
  EXPECT_EQ(g.MaxStepId(), 2);
  ASSERT_TRUE(g.AddStep(Step("D")));
  EXPECT_GT(IdOf(g, "D"), cId);
  ASSERT_TRUE(g.DeleteStep(g.StepIndexFromId(IdOf(g, "D"))));
  TWorkflow h = Reload("ONBD");
  ASSERT_TRUE(h.AddStep(Step("E")));
  // D used 4 and was deleted, so E takes 5 and F takes 6.
  EXPECT_EQ(IdOf(h, "E"), cId + 2);
  ASSERT_TRUE(h.InsertStep(Step("F")));
  EXPECT_EQ(IdOf(h, "F"), cId + 3);
}

// Two workstations editing one workflow: a step added on one, even one
// added and deleted again, keeps its id from the steps the other adds or
// inserts afterwards with the workflow it loaded before.
TEST_F(Workflows, StepsAddedOnTwoWorkstationsTakeDifferentIds) {
  TWorkflow f = Make("ONBD", {"A", "B", "C"});
  ASSERT_TRUE(f.Save());
  TWorkflow g = Reload("ONBD");
  ASSERT_TRUE(f.AddStep(Step("D")));
  ASSERT_TRUE(f.AddStep(Step("X")));
  ASSERT_TRUE(f.DeleteStep(f.StepIndexFromId(IdOf(f, "X"))));
  ASSERT_TRUE(g.AddStep(Step("E")));
  g.CurStepPtr = 1;
  ASSERT_TRUE(g.InsertStep(Step("F")));
  const int d = IdOf(f, "D");
  EXPECT_EQ(IdOf(g, "E"), d + 2);
  EXPECT_EQ(IdOf(g, "F"), d + 3);
  TWorkflow h = Reload("ONBD");
  std::set<int> ids;
  for (const auto& s : h.Steps) ids.insert(s.StepId());
  // All six steps A to F have distinct ids on reload.
  EXPECT_EQ(ids.size(), h.Steps.size());
  EXPECT_EQ(h.Steps.size(), 6u);
}

// Steps are found by recno; a step row without a step id carries its recno
// as its id, whether this program saved it so or another program wrote it.
TEST_F(Workflows, AStepRowWithoutAnIdCarriesItsRecnoAsItsId) {
  TWorkStep loose = Step("Loose");
  loose.SetFlowCode("ONBD");
  ASSERT_TRUE(loose.Save());
  ASSERT_FALSE(loose.recno().IsZero());
  // A step saved with no id has its recno as its id.
  EXPECT_EQ(loose.id(), loose.recno());

  db->Exec("INSERT INTO rizuziz.worksteps (FlowCode, id, Name) VALUES ('ONBD', 0, 'Foreign')");
  const int foreign = std::stoi(db->Scalar("SELECT recno FROM rizuziz.worksteps WHERE Name='Foreign'"));
  TWorkStep f(foreign);
  ASSERT_EQ(f.Name(), "Foreign");
  // A row written with id 0 takes its recno as its id when saved.
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(f.StepId(), foreign);
  // This constructor finds the step by id within the ONBD flow.
  EXPECT_EQ(TWorkStep(foreign, "ONBD").Name(), "Foreign") << "found by its id in its workflow";

  TWorkStep numbered = Step("Numbered");
  numbered.SetFlowCode("ONBD");
  numbered.Setid(Decimal(7));
  ASSERT_TRUE(numbered.Save());
  // id = recno gives 1 or 0, so only Numbered, saved with id 7, keeps an id different from its
  // recno.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Name, ':', id = recno ORDER BY recno) FROM rizuziz.worksteps"),
            "Loose:1,Foreign:1,Numbered:0");
  EXPECT_EQ(db->Scalar("SELECT id FROM rizuziz.worksteps WHERE Name='Numbered'"), "7");
}

TEST_F(Workflows, SavingAfterTheFirstStepWasDeletedMakesTheFirstRemainingStepFirst) {
  TWorkflow f = Make("ONBD", {"A", "B", "C"});
  f.SetFirstStep(Decimal(IdOf(f, "B")));
  ASSERT_TRUE(f.Save());
  ASSERT_TRUE(f.DeleteStep(f.StepIndexFromId(IdOf(f, "B"))));
  // The first step B is gone, so Save makes the first remaining step, A, first.
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(Reload("ONBD").FirstStep().ToInt64(), IdOf(f, "A"));
  ASSERT_TRUE(f.DeleteStep(1));
  // Index 1 twice deletes A and then C, leaving no steps, so the first step becomes 0.
  ASSERT_TRUE(f.DeleteStep(1));
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(Reload("ONBD").FirstStep(), Decimal(0));
}

TEST_F(Workflows, OlderExitFormsReadBackAsRecordsWithGeneratedCaptions) {
  TWorkflow other = Make("FUND", {"Pay"}, "Funding follow up");
  TWorkflow f = Make("ONBD", {"A", "B"});
  // An older Cargo form: a list mixing a step id and a workflow code, plus Type=ACTION. Exec
  // returns the row count, so exactly A is changed.
  ASSERT_TRUE(db->Exec("UPDATE rizuziz.worksteps SET Cargo = 'Exits=~[2,\"FUND\"]&Type=ACTION' "
                       "WHERE FlowCode = 'ONBD' AND id = 1") == 1);
  TWorkflow g = Reload("ONBD");
  const auto& a = Named(g, "A");
  ASSERT_EQ(a.Exits.size(), 2u);
  EXPECT_TRUE(a.Exits[0].IsStep());
  EXPECT_EQ(a.Exits[0].caption, "B");
  EXPECT_EQ(a.Exits[0].descrip, "Go to step - B");
  EXPECT_TRUE(a.Exits[1].IsFlow());
  EXPECT_EQ(a.Exits[1].caption, "Funding follow up");
  EXPECT_EQ(a.Exits[1].descrip, "Start workflow - Funding follow up");
  // The index counts from 1. A flow exit reads as code=name, and 3 is past the two exits.
  EXPECT_EQ(a.ExitActionName(2), "FUND=Funding follow up");
  EXPECT_EQ(a.ExitActionName(1), "B");
  EXPECT_EQ(a.ExitActionName(3), "<< target error >>");
  EXPECT_EQ(a.ExitActionName(WorkExit::ToComplete()), "Complete the task");
  EXPECT_TRUE(a.IsSystemAction());
}

TEST_F(Workflows, ASystemActionWithOneExitHasNoFailureExit) {
  // The type matches in lowercase too. With one exit there is a success step but no failure step,
  // and with none there is neither.
  TWorkStep s = Step("Mail", "action");
  s.Exits = {WorkExit::ToStep(2)};
  EXPECT_TRUE(s.IsSystemAction());
  ASSERT_NE(s.GoodStep(), nullptr);
  EXPECT_EQ(s.BadStep(), nullptr);
  s.Exits.clear();
  EXPECT_EQ(s.GoodStep(), nullptr);
}

TEST_F(Workflows, StepsThatLoopAreOrderedWithoutASortAndWithoutLosingAStep) {
  // Random graphs full of loops, large enough that a sort would use its
  // unguarded partitioning with an inconsistent comparison.
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string code = "LP" + std::to_string(round) + "Z";
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("S" + std::to_string(i));
    TWorkflow f = Make(code, names);
    for (auto& s : f.Steps)
      for (int k = 0; k < 3; ++k)
        s.Exits.push_back(WorkExit::ToStep(1 + static_cast<int>(rng() % 40)));
    ASSERT_TRUE(f.Save());
    TWorkflow g = Reload(code);
    const auto list = g.StepNameList();
    std::multiset<std::string> got(list.begin(), list.end());
    // Comparing as multisets catches a step lost or listed twice.
    EXPECT_EQ(got, std::multiset<std::string>(names.begin(), names.end()));
    // Loading again gives the same order: nothing depends on chance.
    EXPECT_EQ(Reload(code).StepNameList(), g.StepNameList());
  }
  // Without loops a step comes before every step it exits to.
  TWorkflow f = Make("CHNZ", {"D", "C", "B", "A"});
  Link(f, "A", "B");
  Link(f, "B", "C");
  Link(f, "C", "D");
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(Reload("CHNZ").StepNameList(), (std::vector<std::string>{"A", "B", "C", "D"}));
  // Unrelated steps keep their display order.
  TWorkflow u = Make("UNRL", {"Z", "Y", "X"});
  ASSERT_TRUE(u.Save());
  EXPECT_EQ(Reload("UNRL").StepNameList(), (std::vector<std::string>{"Z", "Y", "X"}));
}

TEST_F(Workflows, CheckReportsLoopsWithoutAnExitAndBrokenReferences) {
  TWorkflow f = Make("ONBD", {"Start", "Ping", "Pong", "Review", "Close"});
  Link(f, "Start", "Ping");
  Link(f, "Start", "Review");
  Link(f, "Ping", "Pong");
  Link(f, "Pong", "Ping");  // no way out of Ping/Pong
  Link(f, "Review", "Close");
  Link(f, "Close", "Review");  // a loop with a way out
  Named(f, "Close");
  for (auto& s : f.Steps)
    if (s.Name() == "Close") s.Exits.push_back(WorkExit::ToComplete());
  ASSERT_TRUE(f.Save());
  auto problems = Reload("ONBD").Check();
  EXPECT_EQ(problems, (std::vector<std::string>{"Steps Ping, Pong loop without an exit"}));

  for (auto& s : f.Steps) {
    // Adds a flow that does not exist, an escalation to step 77 and an exit to step 55. The
    // expected list fixes their order as Start, Pong, Review.
    if (s.Name() == "Pong") s.Exits.push_back(WorkExit::ToFlow("NONE"));
    if (s.Name() == "Start") s.SetEscStep(Decimal(77));
    if (s.Name() == "Review") s.Exits.push_back(WorkExit::ToStep(55));
  }
  ASSERT_TRUE(f.Save());
  problems = Reload("ONBD").Check();
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "Step Start escalates to step 77, which does not exist",
                          "Step Pong starts workflow NONE, which does not exist or is disabled",
                          "Step Review exits to step 55, which does not exist",
                      }));
}

TEST_F(Workflows, CopyMakesAnIndependentWorkflowWithItsOwnSteps) {
  TWorkflow f = Make("ONBD", {"A", "B"});
  Link(f, "A", "B");
  ASSERT_TRUE(f.Save());
  // The lowercase code is stored as ONB2. The copy gets a new, nonzero id.
  Decimal id = f.Copy("onb2", "Copy-Merchant onboarding");
  ASSERT_FALSE(id.IsZero());
  EXPECT_NE(id, f.id());
  TWorkflow c = Reload("ONB2");
  EXPECT_EQ(c.Name(), "Copy-Merchant onboarding");
  EXPECT_EQ(Targets(c, Named(c, "A")), (std::vector<std::string>{"B"}));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.worksteps WHERE FlowCode = 'ONB2'"), 2);
  // Deleting in the copy leaves the original alone.
  ASSERT_TRUE(c.DeleteStep(2));
  EXPECT_EQ(Reload("ONBD").Steps.size(), 2u);
  EXPECT_EQ(Targets(Reload("ONBD"), Named(Reload("ONBD"), "A")).size(), 1u);
}

TEST_F(Workflows, NameLookupsAndCodeRules) {
  TWorkflow f = Make("ONBD", {"Collect papers"});
  // Lookups ignore case; an unknown code returns a text, not an empty string.
  EXPECT_EQ(WORKFLOWNAME("onbd"), "Merchant onboarding");
  EXPECT_EQ(WORKFLOWNAME("XXXX"), "Invalid code XXXX");
  EXPECT_EQ(WORKSTEPNAME(1, "ONBD"), "Collect papers");
  EXPECT_EQ(WORKSTEPNAME(2, "ONBD"), "Unknown Step");
  // A renamed step is not read from a stale cache in this process.
  f.Steps[0].SetName("Collect documents");
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(WORKSTEPNAME(1, "ONBD"), "Collect documents");

  const std::map<int, std::string> priorities = {
      {0, "Normal"}, {-1, "Immediate"}, {1, "Waiting"}, {99, "Completed"}, {-2, "Unknown"},
      {92, "Unknown"}};
  for (const auto& [p, name] : priorities) EXPECT_EQ(WORKSTEPPRIORITY(p), name) << p;

  const std::vector<std::pair<std::string, std::string>> codes = {
      {"FUND", ""},
      {" fu2d ", ""},
      {"ONBD", "Code ONBD has already been used"},
      {"FUN", "Invalid code\r\nMust be 4 characters no punctuation or spaces"},
      {"FU-D", "Invalid code\r\nMust be 4 characters no punctuation or spaces"},
      {"FUNDS", "Invalid code\r\nMust be 4 characters no punctuation or spaces"},
      {"todo", "Code cannot be TASK, TODO or NOTE"},
      {"NOTE", "Code cannot be TASK, TODO or NOTE"},
      {"COMP", "Code COMP is used by the task list"},
      {"RMDR", "Code RMDR is used by the task list"},
      {"SWAP", "Code SWAP is used by the task list"},
      {"LINK", "Code LINK is used by the task list"},
  };
  for (const auto& [code, error] : codes) EXPECT_EQ(WORKFLOWCODEERROR(code), error) << code;
}

TEST_F(Workflows, PickWorkflowListsEnabledWorkflowsByNameDescendingAfterNoteAndTodo) {
  Make("AAAA", {}, "Alpha workflow");
  Make("BBBB", {}, "Beta workflow");
  TWorkflow off = Make("CCCC", {}, "Gamma workflow");
  off.SetDisabled(true);
  ASSERT_TRUE(off.Save());
  // op->Answer scripts the reply to the next prompt.
  op->Answer("Alpha workflow");
  EXPECT_EQ(PICKWORKFLOW("Pick one", true), "AAAA");
  op->Answer("2");
  EXPECT_EQ(PICKWORKFLOW("Pick one", true), "TASK");
  op->Answer("1");
  // Without the flag, entry 1 is Beta, because enabled names are listed descending and the
  // disabled Gamma is left out.
  EXPECT_EQ(PICKWORKFLOW(), "BBBB");
  op->Answer("<cancel>");
  EXPECT_EQ(PICKWORKFLOW(), "");
}

}  // namespace
