/*
 * Sets up a shared database for the task engine and system action tests. SetUp inserts users, an
 * Underwriting group, dealer 42, an e-mail template and its mapping, and installs merchant and
 * dealer lookups. It then clears the user, group, workflow and template caches and saves the two
 * workflows. TearDown removes every hook that SetUp or a test may install and clears the caches
 * again. The helpers load tasks, list note items, count outgoing mail, read Notes columns and move
 * the test clock.
 */
#pragma once
// A company with users, a group, a merchant, a dealer, a mapped e-mail
// action and two workflows, for the task engine and system action tests.
//
// ONBD "Onboarding merchant":
//   1 Collect papers (user task, <Underwriting>, escalates after 2 days)
//       -> 2 "Papers in", -> COMPLETE "Withdrawn"
//   2 Send welcome (system action WELCOME, waits 2 days, then 3 days)
//       success -> 3, failure -> 4
//   3 Call merchant (user task, CLERK001, 7 days, no escalation step)
//       -> COMPLETE "Done"
//   4 Fix e-mail (user task, escalates after 1 day to step 3) -> 3
// FUND "Funding set-up": 1 Check bank (user task, CLERK002).
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "shell/TemplateEngine.h"
#include "shell/TemplateStore.h"
#include "shell/UserCls.h"
#include "shell/UserMaint.h"
#include "support/DbFixture.h"
#include "workflow/SysActions.h"
#include "workflow/TaskEngine.h"
#include "workflow/Tasks.h"
#include "workflow/ToDoTaskCls.h"
#include "workflow/Workflow.h"

class WorkflowFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // The inserts and saves below need the base fixture's database, so nothing runs after a skip
    // or a fatal failure there.
    if (IsSkipped() || HasFatalFailure()) return;
    CUSER = "CLERK001";
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
    MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
      // Only MER00001 resolves to a contact; every other id yields std::nullopt.
      if (id != "MER00001") return std::nullopt;
      return MerchantContact{"shop@corvanta.test", "The Shop", "Ann", "Dealer Answer", "E"};
    });
    // Both lookups know only dealer 42; any other number gets an empty string.
    TODOSETDEALERSOURCE({[](int d) { return d == 42 ? std::string("Dealer Answer") : ""; },
                         [](int d) { return d == 42 ? std::string("ANS") : ""; }});
    db->Exec("INSERT INTO webusers (UserID, Name, Email, id_Dealer) VALUES "
             "('CLERK001', 'Carl Clerk', 'clerk1@corvanta.test', -1), "
             "('CLERK002', 'Cora Clerk', 'clerk2@corvanta.test', -1), "
             "('UW01', 'Una Writer', 'uw01@corvanta.test', -1)");
    db->Exec("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES "
             "('Underwriting', '', ''), ('Underwriting', 'UW01', '')");
    db->Exec("INSERT INTO dealer (id, Name, Email) VALUES (42, 'Dealer Answer', "
             "'dealer42@corvanta.test')");
    db->Exec("INSERT INTO rizuziz.templates (Type, Name, Dealer, Template, Cargo) VALUES "
             "('EMAIL', 'Welcome', 0, '<p>Welcome {{DlrMerchName}}, step {{StepName}}</p>', '')");
    // Two map rows for WFEMAIL/WELCOME: one with a blank company and template, and one for this
    // database's company naming the EMAIL template Welcome inserted above.
    db->Exec("INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) VALUES "
             "('', 'WFEMAIL', 'WELCOME', '', ''), ('" + db->Company() +
             "', 'WFEMAIL', 'WELCOME', 'EMAIL', 'Welcome')");
    // The caches are cleared after the inserts and before BuildFlows, so later reads see the rows
    // just written.
    USERCACHERESET();
    USERGROUPSRESET();
    WORKFLOWCACHECLEAR();
    TEMPLATECACHECLEAR();
    WFREFRESHMAPPING();
    BuildFlows();
  }
  void TearDown() override {
    MAILSETMERCHANTSOURCE(nullptr);
    TODOSETDEALERSOURCE({});
    // Pickers and hooks that SetUp never sets are reset too, so one that a test installs does not
    // reach the next test.
    TASKSETPICKERS({});
    WORKTASKSCANSETHOOK(nullptr);
    WORKTASKSETREFRESHHOOK(nullptr);
    USERCACHERESET();
    USERGROUPSRESET();
    WORKFLOWCACHECLEAR();
    DbFixture::TearDown();
    WFREFRESHMAPPING();
  }

  static TWorkStep Step(const std::string& name, const std::string& type = "TASK") {
    TWorkStep s;
    s.SetName(name);
    s.SetType(type);
    return s;
  }

  void BuildFlows() {
    TWorkflow f;
    f.SetCode("ONBD");
    f.SetName("Onboarding merchant");
    ASSERT_TRUE(f.Save());
    TWorkStep collect = Step("Collect papers");
    collect.SetAssignTo("<Underwriting>");
    collect.SetEscDays(Decimal(2));
    collect.Checklist = {"Void cheque", "ID"};
    // Exits name step ids. AddStep gives the four steps ids 1 to 4 in the order of the loop below,
    // and ToStep(2), (3) and (4) rely on that.
    collect.Exits = {WorkExit::ToStep(2, "Papers in"), WorkExit::ToComplete("Withdrawn")};
    TWorkStep mail = Step("Send welcome", "ACTION");
    mail.SetAction("WELCOME");
    mail.SetStartDays(Decimal(2));
    mail.SetGoodDays(Decimal(3));
    mail.Exits = {WorkExit::ToStep(3, "Success"), WorkExit::ToStep(4, "Failure")};
    TWorkStep call = Step("Call merchant");
    call.SetAssignTo("CLERK001");
    call.Exits = {WorkExit::ToComplete("Done")};
    TWorkStep fix = Step("Fix e-mail");
    fix.SetEscDays(Decimal(1));
    fix.SetEscStep(Decimal(3));
    fix.Exits = {WorkExit::ToStep(3, "Fixed")};
    for (auto* s : {&collect, &mail, &call, &fix}) ASSERT_TRUE(f.AddStep(*s));
    ASSERT_TRUE(f.Save());

    TWorkflow g;
    g.SetCode("FUND");
    g.SetName("Funding set-up");
    ASSERT_TRUE(g.Save());
    TWorkStep bank = Step("Check bank");
    bank.SetAssignTo("CLERK002");
    bank.Exits = {WorkExit::ToComplete("Done")};
    ASSERT_TRUE(g.AddStep(bank));
    ASSERT_TRUE(g.Save());
  }

  TWorkTask Task(const Decimal& id) {
    TWorkTask t;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function; a failed
    // load still returns the unloaded task.
    EXPECT_TRUE(t.Load(id));
    return t;
  }
  // "TYPE content" of the task's items, oldest first.
  std::vector<std::string> ItemTexts(const Decimal& id) {
    std::vector<std::string> out;
    for (const auto& r : db->Rows("SELECT Type, Content FROM NoteItems WHERE id_Note = " +
                                  STRT(id) + " ORDER BY id"))
      out.push_back(r[0].value_or("") + " " + r[1].value_or(""));
    return out;
  }
  long long Mails(const std::string& where) {
    return db->Count("SELECT COUNT(*) FROM MailOut WHERE " + where);
  }
  std::string Row(const Decimal& id, const std::string& column) {
    // column is pasted into the SQL text, so any expression over Notes works.
    return db->Scalar("SELECT " + column + " FROM Notes WHERE id = " + STRT(id));
  }
  // The cast truncates to whole seconds: 1.5 days advances the clock by 129600 seconds.
  void Days(double days) { clock->Advance(static_cast<int>(days * 86400)); }
};
