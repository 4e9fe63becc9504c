// The merchant window's save: the binding table, the rules in their order
// with their exact messages, the write with its audit line, and what
// another workstation changed meanwhile.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/EftItem.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchEdRules.h"
#include "merchants/MerchEdSave.h"
#include "merchants/MerchantCls.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

// Runs MERCHEDSAVE end to end against the test database. Each test seeds three merchants (active,
// applicant and cancelled) and shows one into a form in memory through MerchEdSession::Begin and
// MSSHOW. It then edits controls, queues the operator's answers on the scripted operator and
// saves. Finally it checks the result, the last stop message, the stored columns and the
// MerchAudit rows. FakeFacts answers the save's MerchEdFacts questions from plain fields (devices,
// tasks, recurring charges, a taken MID, the plan type) and records each consolidation mark and
// status notification so tests can assert on them. The cases pin down the rules' exact messages, a
// refusal that writes nothing, and the merging of changes that another connection or process
// writes between the show and the write.
struct FakeFacts : MerchEdFacts {
  bool devices = false, tasks = false, recurring = false, midTaken = false;
  std::string planType = "FLATRATE";
  std::vector<std::string> notified;
  std::vector<std::pair<std::string, bool>> consolidated;
  bool LiveDevices(const std::string&) override { return devices; }
  bool ScheduledTasks(const std::string&) override { return tasks; }
  bool RecurringCharges(const std::string&) override { return recurring; }
  bool MidTaken(const std::string&, const std::string&) override { return midTaken; }
  std::string PlanType(const std::string&) override { return planType; }
  bool ValidEmail(const std::string& a) override { return MAILCHECKADRS(a, true); }
  void Consolidate(const MerchantCls& m, bool on) override {
    consolidated.emplace_back(m.BankInst() + m.BankTransit() + m.BankAcct(), on);
  }
  void NotifyStatus(const MerchantCls& m, const std::string& s) override {
    notified.push_back(m.MerchID() + ">" + s);
  }
};

class MerchEdSave : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    CUSER = "TESTER";
    ASSERT_NO_FATAL_FAILURE(Seed());
  }
  // The three merchants as they start, afresh.
  void Seed() {
    // Cleared before the rows are replaced, so later MERCHANT lookups read these rows and not
    // objects left from an earlier case.
    MERCHCACHECLEAR();
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM merchant"));
    // APP00001 carries AppID=77, which the notification checks rely on, and ACT00001 has none.
    // CAN00001 has status S, which the save treats as read-only.
    ASSERT_TRUE(OSERVER->Execute(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer,Plan,CRTxRate,CRDisc,DBTxRate,DBDisc,"
        "VisaAqu,HstProv,Cargo) VALUES "
        "('ACT00001','Active Shop','A',1,2,30,2.9,30,2.9,1,5,'BillPlan=FC&PayType=1'),"
        "('APP00001','Applicant','N',1,2,30,2.9,30,2.9,1,5,'AppID=77&BillPlan=CP'),"
        "('CAN00001','Closed Shop','S',1,2,0,0,0,0,0,0,'')"));
  }
  // Cleared again so cached merchants cannot carry into the next test.
  void TearDown() override {
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }
  // Shows the merchant in a form as the window does.
  void Show(const std::string& id) {
    // Dealer 9 and acquirer 42, stored in ShowingAndSavingUntouchedChangesNothing, are absent from
    // these lists; that test checks exactly this.
    lists.dealerIds = {1, 2};
    lists.classes = {"HOCKEY"};
    lists.planCodes = {"FC", "ST", "CP", "LC"};
    lists.acquirerIds = {0, 1, 8};
    ASSERT_TRUE(s.Begin(id));
    s.lists = lists;
    // A fresh form, so control values from an earlier Show cannot carry over.
    form = MerchEdFormMap();
    MSSHOW(s.edit, form, lists, &s.shown);  // as the window shows it
  }
  MerchEdSaveResult Save() {
    // Only this save's messages stay in op->shown, so LastStop reports this save's stop and not an
    // older one.
    op->shown.clear();
    return MERCHEDSAVE(s, form, facts);
  }
  // Walks the shown messages from newest to oldest and returns the first Stop as "title / text",
  // the format the cases use, or an empty string when there is none.
  std::string LastStop() const {
    for (auto it = op->shown.rbegin(); it != op->shown.rend(); ++it)
      if (it->kind == MsgKind::Stop) return it->title + " / " + it->text;
    return "";
  }
  // Builds the SQL by joining strings. column may be an expression such as a CONCAT of several
  // columns.
  std::string Stored(const std::string& id, const std::string& column) {
    return db->Scalar("SELECT " + column + " FROM merchant WHERE MerchID='" + id + "'");
  }
  // A written save adds exactly one audit row, so this count tells a write from a refusal.
  long long Audits(const std::string& id) {
    return db->Count("SELECT COUNT(*) FROM MerchAudit WHERE MerchID='" + id + "'");
  }

  MerchEdLists lists;
  MerchEdSession s;
  MerchEdFormMap form;
  FakeFacts facts;
};

// ---- The rules, in order, with their exact messages and titles -------------------------------

TEST_F(MerchEdSave, RulesRefuseWithTheirMessages) {
  struct Case {
    const char* name;
    const char* merch;
    std::function<void(MerchEdFormMap&, FakeFacts&)> edit;
    std::vector<std::string> answers;
    const char* message;  // "" when the save passes and writes
  };
  // Builds an edit that only moves the status combo to the position of the given letter.
  auto status = [](const char* l) { return [l](MerchEdFormMap& f, FakeFacts&) { f.SetPos("co_Status", MSSTATUSPOS(l)); }; };
  // Each refusing case breaks one rule on an otherwise valid merchant, so the stop shown is that
  // rule's. Passing cases queue "ok" for the confirmation box.
  const std::vector<Case> cases = {
      {"unknown status", "ACT00001", [](MerchEdFormMap& f, FakeFacts&) { f.SetPos("co_Status", 1); }, {},
       "Merchant Data Error / Status must be set correctly for this merchant"},
      {"active to application, cancelled", "ACT00001", status("N"), {"cancel"}, "-"},
      {"exported", "ACT00001", status("X"), {},
       "Cannot export merchant / Merchant status cannot be set to exported"},
      {"live devices", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) { f.SetPos("co_Status", MSSTATUSPOS("S")); x.devices = true; }, {},
       "Cannot de-activate merchant / Merchant cannot be de-activated with live inventory items attached"},
      {"scheduled tasks", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) { f.SetPos("co_Status", MSSTATUSPOS("S")); x.tasks = true; }, {},
       "Cannot de-activate merchant / Merchant cannot be de-activated with scheduled tasks attached"},
      {"recurring to cancelled", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) { f.SetPos("co_Status", MSSTATUSPOS("S")); x.recurring = true; }, {},
       "Cannot de-activate merchant / Merchant cannot be de-activated with recurring charges attached"},
      {"recurring to class A passes", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) { f.SetPos("co_Status", MSSTATUSPOS("C")); x.recurring = true; },
       {"ok"}, ""},
      {"no dealer", "ACT00001", [](MerchEdFormMap& f, FakeFacts&) { f.SetPos("CO_Dealer", 0); }, {},
       "Dealer Assignment / The Merchant must be assigned to a Dealer"},
      {"bad e-mail", "ACT00001", [](MerchEdFormMap& f, FakeFacts&) { f.SetText("T_Email", "bob@"); }, {},
       "Merchant Data Error / Email address entered is invalid"},
      {"funded applicant", "APP00001",
       [](MerchEdFormMap& f, FakeFacts&) { f.SetChecked("C_Funding", true); }, {},
       "Merchant Maintenance / Only merchants with Active status can be aggregate funded"},
      {"funded, not billed", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts&) {
         // An active merchant, funded while set to bill type 3, the no-billing type.
         f.SetChecked("C_Funding", true);
         f.SetPos("CO_BillType", MSBILLTYPEPOS(3));
       },
       {},
       "Merchant Maintenance / Merchant cannot be aggregate funded and not billed for card "
       "processing\r\nChange to an appropriate billing type before allowing funding"},
      {"institution 1234", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts&) {
         // The transit and account are valid; institution 1234 alone fails, since it does not
         // start with 0.
         f.SetText("T_BankInst", "1234");
         f.SetText("T_BankTransit", "12345");
         f.SetText("T_BankAcct", "1234567");
       },
       {}, "Merchant Maintenance / Invalid Institution Number on Bank Account"},
      {"transit of 4", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts&) {
         // The institution and account are valid, and the transit is one digit short of five.
         f.SetText("T_BankInst", "0012");
         f.SetText("T_BankTransit", "1234");
         f.SetText("T_BankAcct", "1234567");
       },
       {}, "Merchant Maintenance / Invalid Transit Number on Bank Account"},
      {"account with a letter", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts&) {
         // The institution and transit are valid, and the letter fails the account.
         f.SetText("T_BankInst", "0012");
         f.SetText("T_BankTransit", "12345");
         f.SetText("T_BankAcct", "12a4567");
       },
       {}, "Merchant Maintenance / Invalid Account Number on Bank Account"},
      {"MID taken, active", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) {
         // midTaken makes the lookup report this MID as held by another merchant.
         f.SetText("t_VisaMerch", "8000123456");
         x.midTaken = true;
       },
       {},
       "Merchant Maintenance / The Acquirer MID 8000123456 is already assigned to another "
       "merchant\r\nActive status merchants must have a unique acquirer MID"},
      {"MID taken, class A passes", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) {
         // The same taken MID passes under status C; the refusal text names active merchants only.
         f.SetText("t_VisaMerch", "8000123456");
         f.SetPos("co_Status", MSSTATUSPOS("C"));
         x.midTaken = true;
       },
       {"ok"}, ""},
      {"user fee unfunded", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts&) { f.SetChecked("cb_autouser", true); }, {},
       "Merchant Maintenance / Auto User Fee can only be enabled for aggregate funded merchants"},
      {"user fee above merchant rate", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts&) {
         // With the user fee and funding on, lowering CRDisc to 2.000 puts the merchant rate below
         // the user fee rate, which is refused outside a customer-pay plan.
         f.SetChecked("cb_autouser", true);
         f.SetChecked("C_Funding", true);
         f.SetText("T_CRDisc", "2.000");
       },
       {},
       "Merchant Maintenance / MerchantPay rate must be equal to or greater than UserFee "
       "rate\r\nif not on a CustomerPay billing plan"},
      {"customer pay without user fee", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) {
         // The phone edit only makes the record count as changed. The refusal comes from the
         // CUSTPAY plan with the user fee box left unticked.
         x.planType = "CUSTPAY";
         f.SetText("T_Tel", "416-555-0100");
       },
       {},
       "Merchant Maintenance / Customer Pay bill plans require Auto User Fee to be enabled"},
      {"customer pay, rates lower, passes", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) {
         // The same lowered rate passes under CUSTPAY once the user fee and funding are both on.
         x.planType = "CUSTPAY";
         f.SetChecked("cb_autouser", true);
         f.SetChecked("C_Funding", true);
         f.SetText("T_CRDisc", "2.000");
       },
       {"ok"}, ""},
      // An applicant on a customer-pay plan (from a pricing template) is saved:
      // the user-fee rules hold for Active merchants billed for card processing.
      {"customer-pay applicant passes", "APP00001",
       [](MerchEdFormMap& f, FakeFacts& x) {
         x.planType = "CUSTPAY";
         f.SetText("T_Name", "Applicant Inc");
       },
       {"ok"}, ""},
      {"cancelling a customer-pay merchant passes", "ACT00001",
       [](MerchEdFormMap& f, FakeFacts& x) {
         // A move to S takes a customer-pay merchant out of the user-fee rules.
         x.planType = "CUSTPAY";
         f.SetPos("co_Status", MSSTATUSPOS("S"));
       },
       {"ok"}, ""},
      {"not a number", "ACT00001", [](MerchEdFormMap& f, FakeFacts&) { f.SetText("T_CRDisc", "2,90"); },
       {}, "Merchant Data Error / MDR % must be a number"},
  };
  // Each case seeds the rows, shows the merchant afresh and resets facts after the Show, so no
  // edit or fact leaks between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Seed());
    ASSERT_NO_FATAL_FAILURE(Show(c.merch));
    facts = FakeFacts();
    c.edit(form, facts);
    // The answers are queued before the save. The final check that none is left proves the case
    // reached every box it expected.
    for (const auto& a : c.answers) op->Answer(a);
    const long long before = Audits(c.merch);
    const MerchEdSaveResult r = Save();
    const bool passes = std::string(c.message).empty();
    // A "-" message is not empty, so that case expects Refused without its text being compared.
    EXPECT_EQ(r, passes ? MerchEdSaveResult::Saved : MerchEdSaveResult::Refused);
    if (std::string(c.message) != "-") {
      EXPECT_EQ(LastStop(), c.message);
    }
    // One audit row for a write and none for a refusal.
    EXPECT_EQ(Audits(c.merch), before + (passes ? 1 : 0)) << "written or not";
    EXPECT_TRUE(op->answers.empty());
  }
}

TEST_F(MerchEdSave, BankAccountStoredAsTheDigitsChecked) {
  // A Canadian institution is the bank's three digits, stored as the bank
  // files read it: "0" and the three digits.
  struct Case {
    const char* inst;
    const char* stored;  // institution as stored; "" when refused
  } const cases[] = {
      {"0-012", "0012"}, {"002", "0002"}, {" 0 0 2", "0002"}, {"0002", "0002"},
      {"1234", ""},      {"12", ""},      {"00123", ""},      {"2", ""},
  };
  // After dashes and spaces are dropped: three digits gain a leading 0 (for example 002 becomes
  // 0002), four digits must start with 0, and 1, 2 or 5 digits fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inst);
    ASSERT_NO_FATAL_FAILURE(Seed());
    ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
    form.SetText("T_BankInst", c.inst);
    // The trailing space is dropped too, since the stored transit reads 12345.
    form.SetText("T_BankTransit", "12345 ");
    form.SetText("T_BankAcct", "1234567");
    // Only a passing case reaches the confirmation, so only it gets an answer.
    if (*c.stored) op->Answer("ok");
    const MerchEdSaveResult r = Save();
    if (!*c.stored) {
      EXPECT_EQ(r, MerchEdSaveResult::Refused);
      EXPECT_EQ(LastStop(), "Merchant Maintenance / Invalid Institution Number on Bank Account");
      // The seeded row has no institution, so an empty value means nothing was written.
      EXPECT_EQ(Stored("ACT00001", "BankInst"), "");
      continue;
    }
    ASSERT_EQ(r, MerchEdSaveResult::Saved) << LastStop();
    // Beyond the stored text, EFTINST4 must read the stored institution the same as the typed
    // digits, so the added leading 0 changes nothing for the bank files.
    EXPECT_EQ(Stored("ACT00001", "CONCAT(BankInst,'|',BankTransit,'|',BankAcct)"),
              std::string(c.stored) + "|12345|1234567");
    // The bank files read it as the institution typed.
    EXPECT_EQ(EFTINST4(EftAccount{"12345", Stored("ACT00001", "BankInst"), "1234567"}),
              EFTINST4(EftAccount{"12345", NUMONLY(c.inst), "1234567"}));
  }
  // An empty account passes with EFT.
  ASSERT_NO_FATAL_FAILURE(Show("APP00001"));
  form.SetText("T_Name", "Renamed");
  op->Answer("ok");
  EXPECT_EQ(Save(), MerchEdSaveResult::Saved);
  // The audit line of the change holds no account in clear.
  const std::string audit = MERCHAUDITLIST("ACT00001", 1)[0].Text();
  // The new account appears as four asterisks and its last three digits, and its full digits
  // appear nowhere in the line.
  EXPECT_NE(audit.find("BANKACCT : OLD= NEW=****567"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("1234567"), std::string::npos) << audit;
}

// ---- Status changes: the activity row and the notification follow the write -------------------

TEST_F(MerchEdSave, StatusChangeLoggedAndNotifiedOnlyWhenWritten) {
  ASSERT_NO_FATAL_FAILURE(Show("APP00001"));
  facts.planType = "FLATRATE";
  form.SetPos("co_Status", MSSTATUSPOS("A"));
  op->Answer("cancel");  // the confirmation: cancelled, kept
  // After the cancel, "no" turns down the revert question that RevertTakesTheStoredValuesBack
  // answers "yes". The edits stay and the save is Refused.
  op->Answer("no");
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  // Neither the activity row nor the notification comes before the row is written.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Message LIKE 'STATUS CHANGE%'"), 0);
  EXPECT_TRUE(facts.notified.empty());
  EXPECT_EQ(Stored("APP00001", "Status"), "N");
  // Saved again: the row, the activity line and one notification.
  op->Answer("ok");
  EXPECT_EQ(Save(), MerchEdSaveResult::Saved);
  EXPECT_EQ(Stored("APP00001", "Status"), "A");
  // The message names the merchant and the old and new status letters.
  EXPECT_EQ(db->Scalar("SELECT Message FROM ActivityLog WHERE Message LIKE 'STATUS CHANGE%'"),
            "STATUS CHANGE: APP00001 was Changed from N to A");
  // FakeFacts records the merchant id, then ">", then the new status.
  EXPECT_EQ(facts.notified, std::vector<std::string>{"APP00001>A"});
  // A merchant without an application id notifies nothing.
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  form.SetPos("co_Status", MSSTATUSPOS("C"));
  op->Answer("ok");
  EXPECT_EQ(Save(), MerchEdSaveResult::Saved);
  // ACT00001 has no AppID, so the count stays at the one from APP00001.
  EXPECT_EQ(facts.notified.size(), 1u);
}

TEST_F(MerchEdSave, RevertTakesTheStoredValuesBack) {
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  form.SetText("T_Name", "Typo Shop");
  // Cancel at the confirmation, then "yes" to revert: the session's edit takes the stored name
  // back and no audit row is added.
  op->Answer("cancel");
  op->Answer("yes");
  EXPECT_EQ(Save(), MerchEdSaveResult::Reverted);
  EXPECT_EQ(s.edit.Name(), "Active Shop");
  EXPECT_EQ(Audits("ACT00001"), 0);
}

// A refused save leaves the shared cached merchant as it was stored.
TEST_F(MerchEdSave, RefusedValuesNeverReachTheSharedObject) {
  // The cached object is taken before the edit. Its institution is still empty after the refusal,
  // which shows the refused values stayed in the session's edit.
  MerchantRef shared = MERCHANT("ACT00001");
  ASSERT_TRUE(shared);
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  // Institution 9999 fails because it does not start with 0.
  form.SetText("T_BankInst", "9999");
  form.SetText("T_BankTransit", "12345");
  form.SetText("T_BankAcct", "1234567");
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  EXPECT_EQ(shared->BankInst(), "");
  EXPECT_EQ(MERCHANT("ACT00001")->BankInst(), "");
}

// The status a refused attempt collected is not the "old" status of the next one.
TEST_F(MerchEdSave, RetryAfterARefusedStatusChangeStillChecksIt) {
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  facts.recurring = true;
  form.SetPos("co_Status", MSSTATUSPOS("S"));
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  // The second attempt compares against the stored A and not the S the first one collected, so the
  // recurring-charges rule is checked again.
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  EXPECT_EQ(LastStop(),
            "Cannot de-activate merchant / Merchant cannot be de-activated with recurring charges attached");
  EXPECT_EQ(Stored("ACT00001", "Status"), "A");
}

// Passing over a merchant stored against a rule (no dealer) needs no edit
// of it; the rules hold as soon as something is changed.
TEST_F(MerchEdSave, UntouchedMerchantIsLeftWithoutChecks) {
  // Stores the merchant with dealer 0, against the dealer rule.
  ASSERT_TRUE(OSERVER->Execute("UPDATE merchant SET Dealer=0 WHERE MerchID='ACT00001'"));
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  // With no control changed, the save returns Saved, shows nothing and checks no rule.
  EXPECT_EQ(Save(), MerchEdSaveResult::Saved);
  EXPECT_TRUE(op->shown.empty());
  form.SetText("T_Tel", "416-555-0100");
  // Once any field changes, the stored dealer 0 is refused.
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  EXPECT_EQ(LastStop(), "Dealer Assignment / The Merchant must be assigned to a Dealer");
}

TEST_F(MerchEdSave, CancelledProfilesAreReadOnly) {
  ASSERT_NO_FATAL_FAILURE(Show("CAN00001"));
  form.SetText("T_Name", "Reopened?");
  // A changed cancelled profile gives ReadOnly. The session's edit and the stored row both keep
  // the old name.
  EXPECT_EQ(Save(), MerchEdSaveResult::ReadOnly);
  EXPECT_EQ(LastStop(), "Merchant Maintenance / Cancelled and exported merchant profiles cannot be edited");
  EXPECT_EQ(s.edit.Name(), "Closed Shop");
  EXPECT_EQ(Stored("CAN00001", "Name"), "Closed Shop");
  // Unchanged: the operator leaves without a word.
  ASSERT_NO_FATAL_FAILURE(Show("CAN00001"));
  // Unchanged, the same profile returns Saved and shows nothing.
  EXPECT_EQ(Save(), MerchEdSaveResult::Saved);
  EXPECT_TRUE(op->shown.empty());
  // Nothing is stored, so a box holding no number does not keep the operator either.
  ASSERT_NO_FATAL_FAILURE(Show("CAN00001"));
  form.SetText("T_Name", "Reopened?");
  // "2,90" would fail the number rule on an editable merchant; here ReadOnly is reported instead.
  form.SetText("T_CRDisc", "2,90");
  EXPECT_EQ(Save(), MerchEdSaveResult::ReadOnly);
  EXPECT_EQ(LastStop(),
            "Merchant Maintenance / Cancelled and exported merchant profiles cannot be edited");
}

// "Consolidate this account" marks the account the merchant is saved with.
TEST_F(MerchEdSave, ConsolidationMarkFollowsTheSavedAccount) {
  using Marks = std::vector<std::pair<std::string, bool>>;
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  // `changes`: the record has changes, so the confirmation box is answered.
  auto save = [&](bool ticked, bool changes = true) {
    op->shown.clear();
    facts.consolidated.clear();
    if (changes) op->Answer("ok");
    // The fourth argument is the consolidate box's tick. A mark reaches FakeFacts::Consolidate as
    // the institution, transit and account joined together.
    const MerchEdSaveResult r = MERCHEDSAVE(s, form, facts, ticked);
    EXPECT_TRUE(op->answers.empty());
    return r;
  };
  form.SetText("T_BankInst", "0012");
  form.SetText("T_BankTransit", "12345");
  form.SetText("T_BankAcct", "1234567");
  ASSERT_EQ(save(true), MerchEdSaveResult::Saved);
  // 0012, 12345 and 1234567 make 16 digits, marked on.
  EXPECT_EQ(facts.consolidated, (Marks{{"0012123451234567", true}}));
  // Another account, the box left ticked: the new account is marked.
  form.SetText("T_BankAcct", "7654321");
  ASSERT_EQ(save(true), MerchEdSaveResult::Saved);
  EXPECT_EQ(facts.consolidated, (Marks{{"0012123457654321", true}}));
  // Another field only: the mark is left alone.
  form.SetText("T_Tel", "416-555-0100");
  ASSERT_EQ(save(true), MerchEdSaveResult::Saved);
  // Ticked, but the account did not change, so Consolidate is not called.
  EXPECT_TRUE(facts.consolidated.empty());
  // Unticked: cleared.
  ASSERT_EQ(save(false, false), MerchEdSaveResult::Saved);
  EXPECT_EQ(facts.consolidated, (Marks{{"0012123457654321", false}}));
  // Fewer than 16 digits in all: no mark either way.
  form.SetText("T_BankAcct", "123456");
  ASSERT_EQ(save(true), MerchEdSaveResult::Saved);
  EXPECT_TRUE(facts.consolidated.empty());
}

// ---- Another workstation --------------------------------------------------------------------

TEST_F(MerchEdSave, OtherWorkstationsChangesAreKeptOrReported) {
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  // A second connection to the same database, writing outside the session.
  auto other = Workstation2();
  // The boarding service writes the MID while the operator edits the phone.
  ASSERT_TRUE(other->Execute("UPDATE merchant SET VisaMerch='8000999999' WHERE MerchID='ACT00001'"));
  form.SetText("T_Tel", "555-0100");
  op->Answer("ok");
  ASSERT_EQ(Save(), MerchEdSaveResult::Saved);
  // Their MID survives the operator's phone save, and the audit line carries only the operator's
  // change, with no VISAMERCH line.
  EXPECT_EQ(Stored("ACT00001", "VisaMerch"), "8000999999");
  EXPECT_EQ(Stored("ACT00001", "Tel"), "555-0100");
  const std::string audit = MERCHAUDITLIST("ACT00001", 1)[0].Text();
  EXPECT_EQ(audit.find("VISAMERCH"), std::string::npos) << audit;

  // Both change the name: reported, nothing written, the operator's value kept.
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  ASSERT_TRUE(other->Execute("UPDATE merchant SET Name='Their Name' WHERE MerchID='ACT00001'"));
  form.SetText("T_Name", "My Name");
  // Both changed Name since the Show. The stop lists each clash as theirs and yours, the row keeps
  // their value and the session keeps the operator's.
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  EXPECT_NE(LastStop().find("NAME : theirs=Their Name yours=My Name"), std::string::npos) << LastStop();
  EXPECT_EQ(Stored("ACT00001", "Name"), "Their Name");
  EXPECT_EQ(s.edit.Name(), "My Name");
  // Saved again, knowingly: the operator's value over theirs.
  op->Answer("ok");
  // This save merges against the row that now holds their name, so the operator's value is written
  // over it.
  EXPECT_EQ(Save(), MerchEdSaveResult::Saved);
  EXPECT_EQ(Stored("ACT00001", "Name"), "My Name");
}

// A scripted operator that lets another workstation write while the
// confirmation box is up.
class OperatorWritingMeanwhile : public ScriptedOperator {
 public:
  // Runs inside OkCancel before the scripted answer is taken, so another connection can write
  // while the confirmation is up.
  std::function<void()> whileAsked;
  bool OkCancel(const std::string& title, const std::string& text) override {
    if (whileAsked) whileAsked();
    return ScriptedOperator::OkCancel(title, text);
  }
};

// Another workstation writes the merchant after the save merged the stored
// row: right before the record is saved, or while its confirmation is up.
// Their field stays theirs, and the audit line holds this operator's change
// alone; a field both changed is reported and nothing is written.
TEST_F(MerchEdSave, AWriteAfterTheMergeIsKeptNotUndone) {
  auto peer = std::make_shared<OperatorWritingMeanwhile>();
  SETOPERATOR(peer);
  // Restores the fixture's operator and removes the save hook when the test leaves, including by
  // an early return from a failed ASSERT.
  struct Restore {
    std::shared_ptr<ScriptedOperator> op;
    ~Restore() {
      SETOPERATOR(op);
      MERCHSETSAVEHOOK(nullptr);
    }
  } restore{op};
  auto other = Workstation2();
  struct Case {
    const char* when;
    const char* theirs;
    const char* column;   // their column, as stored after the save
    const char* value;
  } const cases[] = {
      {"before the save reads", "UPDATE merchant SET Contact='Their Contact' WHERE MerchID='ACT00001'",
       "Contact", "Their Contact"},
      {"before the save reads",
       "UPDATE merchant SET Cargo='BillPlan=FC&PayType=1&Lang=F' WHERE MerchID='ACT00001'", "Cargo",
       "BillPlan=FC&PayType=1&Lang=F"},
      {"while confirming", "UPDATE merchant SET Contact='Their Contact' WHERE MerchID='ACT00001'",
       "Contact", "Their Contact"},
      {"while confirming", "UPDATE merchant SET Cargo='BillPlan=FC&PayType=1&Lang=F' WHERE MerchID='ACT00001'",
       "Cargo", "BillPlan=FC&PayType=1&Lang=F"},
  };
  // Each case writes one column the operator did not touch, either from the save hook or from
  // inside the confirmation, and expects that column to survive the save.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.when) + ": " + c.theirs);
    ASSERT_NO_FATAL_FAILURE(Seed());
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM MerchAudit"));
    ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
    form.SetText("T_Tel", "555-0100");
    // An ASSERT inside the lambda returns only from the lambda, but its failure is still recorded.
    auto write = [&] { ASSERT_TRUE(other->Execute(c.theirs)); };
    if (std::string(c.when) == "while confirming")
      peer->whileAsked = write;
    else
      MERCHSETSAVEHOOK([&](const std::string&) { write(); });
    // peer is the operator for this test, so the answer and the shown messages are read from it,
    // not from op.
    peer->Answer("ok");
    peer->shown.clear();
    const MerchEdSaveResult r = MERCHEDSAVE(s, form, facts);
    // Cleared at once, so the write cannot fire again during the next case.
    peer->whileAsked = nullptr;
    MERCHSETSAVEHOOK(nullptr);
    EXPECT_EQ(r, MerchEdSaveResult::Saved) << (peer->shown.empty() ? "" : peer->shown.back().text);
    EXPECT_EQ(Stored("ACT00001", c.column), c.value);
    EXPECT_EQ(Stored("ACT00001", "Tel"), "555-0100");
    const Array audit = MERCHAUDITLIST("ACT00001");
    ASSERT_EQ(audit.size(), 1u);
    // The fixture's clock and CUSER head the line, followed only by the TEL change, with no line
    // for the other connection's Contact or Cargo.
    EXPECT_EQ(audit[0].Text(), "2026-12-14 09:30:00 TESTER\r\n  TEL : OLD= NEW=555-0100\r\n");
    // After the save, the session's edit holds the Contact now stored, including theirs.
    EXPECT_EQ(s.edit.Contact(), Stored("ACT00001", "Contact"));
  }

  // Both change the telephone while the confirmation is up: reported,
  // nothing written; saving again stores the operator's value knowingly.
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_TRUE(OSERVER->Execute("DELETE FROM MerchAudit"));
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  form.SetText("T_Tel", "555-0100");
  // Their write changes Tel, which the operator also changed, and Contact, which the operator did
  // not.
  peer->whileAsked = [&] {
    ASSERT_TRUE(other->Execute("UPDATE merchant SET Tel='555-0199',Contact='Them' WHERE MerchID='ACT00001'"));
  };
  peer->Answer("ok");
  // The clash on Tel refuses the whole save; their Contact is not reported as a clash.
  EXPECT_EQ(MERCHEDSAVE(s, form, facts), MerchEdSaveResult::Refused);
  peer->whileAsked = nullptr;
  ASSERT_FALSE(peer->shown.empty());
  EXPECT_NE(peer->shown.back().text.find("TEL : theirs=555-0199 yours=555-0100"), std::string::npos)
      << peer->shown.back().text;
  EXPECT_EQ(Stored("ACT00001", "Tel"), "555-0199");
  EXPECT_EQ(Audits("ACT00001"), 0);
  peer->Answer("ok");
  EXPECT_EQ(MERCHEDSAVE(s, form, facts), MerchEdSaveResult::Saved);
  // The retry writes the operator's Tel and keeps their Contact, and the audit's OLD value is now
  // their 555-0199.
  EXPECT_EQ(Stored("ACT00001", "CONCAT(Tel,'|',Contact)"), "555-0100|Them");
  EXPECT_EQ(MERCHAUDITLIST("ACT00001")[0].Text(),
            "2026-12-14 09:30:00 TESTER\r\n  TEL : OLD=555-0199 NEW=555-0100\r\n");
}

// Two workstations (processes of their own) save different fields of one
// merchant as fast as they can: every audit line of each holds its own field
// only, and both last values are stored.
TEST_F(MerchEdSave, TwoWorkstationsSavingDifferentFieldsKeepEachOthers) {
  // Each child reports its count of saves in its exit status, which holds only 0 to 255, so this
  // count must stay within that range.
  constexpr int kSaves = 200;
  struct Station {
    const char* user;
    const char* control;
    const char* column;
    pid_t pid = -1;
  } stations[] = {{"WS1", "T_Tel", "TEL"}, {"WS2", "T_Contact", "CONTACT"}};
  // This Show only fills the lists, which each child gets as a copy at fork.
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));  // the lists
  const auto& info = db->Info();
  for (Station& st : stations) {
    // Both the parent and the child return from fork. The child runs the save loop and leaves by
    // _exit, and the parent goes on to wait.
    st.pid = fork();
    ASSERT_GE(st.pid, 0);
    if (st.pid != 0) continue;
    // The other workstation: its own connection and cache; the parent's
    // connection object is left alone.
    alarm(60);
    // This extra reference is never released, so the inherited server object stays alive when
    // SQLSETSERVER below replaces the current server.
    static auto* keep = new std::shared_ptr<TMySQLServer>(OSERVER);
    (void)keep;
    SQLSETSERVER(TMySQLServer::New(info.host, info.user, info.password, info.port));
    // Exit codes 100 and 101 differ from the expected count, so a setup failure shows as a wrong
    // count.
    if (!SQLUSECOMPANY()) _exit(100);
    // Caches copied from the parent are dropped, so the child reads the database afresh.
    CACHERESET();
    MERCHCACHECLEAR();
    CUSER = st.user;
    int saved = 0;
    for (int i = 1; i <= kSaves; ++i) {
      // A new session for each save, so each one starts from the row as stored at that moment,
      // including the other station's last write.
      MerchEdSession mine;
      if (!mine.Begin("ACT00001")) _exit(101);
      mine.lists = lists;
      MerchEdFormMap f;
      MSSHOW(mine.edit, f, lists, &mine.shown);
      // Values such as WS1-1 up to WS1-200 make every save a real change.
      f.SetText(st.control, std::string(st.user) + "-" + std::to_string(i));
      // After fork, the child's op is its own copy, so answers queued here never reach the parent.
      op->Answer("ok");
      if (MERCHEDSAVE(mine, f, facts) == MerchEdSaveResult::Saved) ++saved;
    }
    // _exit skips the test framework's exit handlers and the destructors the child inherited; the
    // status carries the count.
    _exit(saved);
  }
  for (Station& st : stations) {
    int status = 0;
    ASSERT_EQ(waitpid(st.pid, &status, 0), st.pid);
    // A child ended by the alarm fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kSaves) << st.user;
  }
  for (const Station& st : stations) {
    SCOPED_TRACE(st.user);
    const auto rows = db->Rows(std::string("SELECT Description FROM MerchAudit WHERE `User`='") +
                               st.user + "' ORDER BY id");
    EXPECT_EQ(rows.size(), static_cast<size_t>(kSaves));
    int foreign = 0;
    for (const auto& r : rows) {
      const std::string d = r[0].value_or("");
      // Each description is a header, then CRLF, then two spaces of indent before the change
      // lines. Adding 4 to the position of the first CRLF skips both the CRLF and the indent.
      const std::string lines = d.substr(d.find("\r\n") + 4);
      // The rest must start with this station's column and hold exactly one CRLF, at its end: a
      // single line, for its own field only.
      if (lines.rfind(std::string(st.column) + " : OLD=", 0) != 0 ||
          lines.find("\r\n") != lines.size() - 2)
        ++foreign;
    }
    EXPECT_EQ(foreign, 0) << "lines changing the other workstation's field";
  }
  // Both final values are stored, so neither station's last save undid the other's.
  EXPECT_EQ(Stored("ACT00001", "CONCAT(Tel,'|',Contact)"),
            "WS1-" + std::to_string(kSaves) + "|WS2-" + std::to_string(kSaves));
}

TEST_F(MerchEdSave, FailedWriteWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  form.SetText("T_Tel", "555-0100");
  form.SetText("T_CRDisc", "12345678");  // DECIMAL(10,4) holds 6 whole digits
  op->Answer("ok");
  // The database rejects the value, so the save is Refused with a "could not be saved" stop. The
  // Tel change from the same save is not stored and no audit row is added.
  EXPECT_EQ(Save(), MerchEdSaveResult::Refused);
  EXPECT_EQ(Audits("ACT00001"), 0);
  EXPECT_EQ(Stored("ACT00001", "Tel"), "");
  EXPECT_NE(LastStop().find("could not be saved"), std::string::npos) << LastStop();
}

// ---- The binding table ----------------------------------------------------------------------

TEST_F(MerchEdSave, ShowingAndSavingUntouchedChangesNothing) {
  // Stores a rate with four decimals, a sealed bank account, a dealer and an acquirer the lists
  // lack, and a class with padding and a different case.
  ASSERT_TRUE(OSERVER->Execute(
      "UPDATE merchant SET CRDisc=2.9125, Cargo='ReservePercent=2.5&PayType=5&BillPlan=FC', "
      "BankAcct='gcm1:00aa', VisaAqu=42, Dealer=9, Class='  Hockey ' WHERE MerchID='ACT00001'"));
  ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
  // Shown with its four stored decimals, not cut to three.
  EXPECT_EQ(form.Text("T_CRDisc"), "2.9125");
  EXPECT_EQ(form.Text("T_FundResPer"), "2.5");  // whole percents show no decimals
  EXPECT_EQ(form.Text("T_BankAcct"), "");  // a card payer's sealed field is never shown
  EXPECT_EQ(form.Find("CB_PayType").items.back(), "CC Charge - Canada");
  // Pay code 5 sits at position 5, with the card charge in Canada as the last item.
  EXPECT_EQ(form.Pos("CB_PayType"), 5);
  EXPECT_EQ(form.Pos("co_VisaAqu"), 1);  // an acquirer the list lacks
  EXPECT_EQ(form.Pos("co_Lang"), 1);
  // Nothing differs between the shown form and the session's edit, so no field is listed as
  // unsaved.
  EXPECT_TRUE(MERCHEDUNSAVED(s, form).empty());
  MerchantCls copy = s.edit;
  // Collecting the untouched form into a copy keeps every stored value: the sealed account the
  // form never showed, the unlisted dealer and acquirer, and no added Lang or BillAddOn tag.
  MSCOLLECTEDITS(copy, form, lists);
  EXPECT_EQ(copy.CRDisc(), Decimal::FromText("2.9125"));
  EXPECT_EQ(copy.CargoProperty("ReservePercent").Number(), Decimal::FromText("2.5"));
  EXPECT_EQ(copy.PayType(), Decimal(5));
  EXPECT_EQ(copy.BankAcct(), "gcm1:00aa");
  EXPECT_EQ(copy.VisaAqu(), Decimal(42));
  EXPECT_EQ(copy.Dealer(), Decimal(9));  // a dealer the list lacks is kept
  EXPECT_FALSE(copy.Cargo.Has("Lang"));
  EXPECT_FALSE(copy.Cargo.Has("BillAddOn"));
  // A change is seen.
  form.SetChecked("CB_ShowEMDR", true);
  // Ticking the box is reported under its field name, ShowEMDR.
  EXPECT_EQ(MERCHEDUNSAVED(s, form), std::vector<std::string>{"ShowEMDR"});
}

TEST_F(MerchEdSave, NewCardRefundLimitsAreStoredAsAPair) {
  struct Case {
    const char* cargo;  // besides the plan and pay type
    const char* count;
    const char* amount;
    const char* storedCount;  // the tags after collecting; "" when absent
    const char* storedAmount;
  } const cases[] = {
      {"", "1", "2500", "", ""},           // both at their defaults: no tags
      {"", "3", "2500", "3", "2500"},      // one changed: both
      {"&MTRCNT=3", "3", "2500", "3", "2500"},
      {"&MTRAMT=900", "1", "900", "1", "900"},
      {"&MTRCNT=3", "1", "2500", "1", "2500"},  // back to the default, still both
  };
  // Each case stores its Cargo, clears the cache and shows the merchant again before the typed
  // count and amount are collected. By these rows the defaults are 1 and 2500, and the tags are
  // written only as a pair.
  for (const Case& c : cases) {
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE merchant SET Cargo=%1 WHERE MerchID='ACT00001'",
        std::string("BillPlan=FC&PayType=1") + c.cargo)));
    MERCHCACHECLEAR();
    ASSERT_NO_FATAL_FAILURE(Show("ACT00001"));
    form.SetText("t_ManRefCnt", c.count);
    form.SetText("t_ManRefAmt", c.amount);
    MerchantCls copy = s.edit;
    MSCOLLECTEDITS(copy, form, lists);
    EXPECT_EQ(copy.Cargo.GetValue("MTRCNT"), c.storedCount) << c.cargo << " " << c.count;
    EXPECT_EQ(copy.Cargo.GetValue("MTRAMT"), c.storedAmount) << c.cargo << " " << c.amount;
  }
}

TEST_F(MerchEdSave, NotificationAuditsTheRepliesMessage) {
  ASSERT_TRUE(SETTSAVE("Website URL", Value("https://site.example/")));
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.example")));
  std::string asked;
  // The callback answers in place of the web request. It records the URL asked and returns a JSON
  // reply whose message holds a CRLF.
  MERCHEDNOTIFY("APP00001", "A", [&](const std::string& url) {
    asked = url;
    return std::string("{\"message\":\"approved\\r\\nSTATUS : OLD=N NEW=A\"}");
  });
  EXPECT_EQ(asked, "https://site.example/appnotify/APP00001");
  const Array lines = MERCHAUDITLIST("APP00001");
  ASSERT_EQ(lines.size(), 1u);
  // The reply's CRLF shows as two spaces in the audited line.
  EXPECT_NE(lines[0].Text().find("Webhook: App Status Changed to A : approved  STATUS : OLD=N NEW=A"),
            std::string::npos)
      << lines[0].Text();
  // An empty reply: two lines and a mail to the administrator.
  MERCHEDNOTIFY("APP00001", "C", [](const std::string&) { return std::string(); });
  EXPECT_EQ(MERCHAUDITLIST("APP00001").size(), 3u);
  EXPECT_NE(MERCHAUDITLIST("APP00001", 2)[1].Text().find("No response from server"), std::string::npos);
  EXPECT_NE(MERCHAUDITLIST("APP00001", 1)[0].Text().find("Changed to C : No response"), std::string::npos);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut WHERE Subject LIKE '%Corvanta Admin - Webhook Failure'"), 1);
}

TEST_F(MerchEdSave, SharedMidsComeAsAListOrAText) {
  // A text setting is split at commas and semicolons, with spaces and dashes dropped from each
  // part: "8000-111" becomes "8000111", and "x" is kept as it is.
  ASSERT_TRUE(SETTSAVE("Shared Acquirer MIDs", Value("8000-111, 8000222;x")));
  EXPECT_EQ(MERCHEDSHAREDMIDS(), (std::vector<std::string>{"8000111", "8000222", "x"}));
  // An array setting gives each element's text, including the number 8000444.
  ASSERT_TRUE(SETTSAVE("Shared Acquirer MIDs", Value(Array{Value("8000333"), Value(Decimal(8000444))})));
  EXPECT_EQ(MERCHEDSHAREDMIDS(), (std::vector<std::string>{"8000333", "8000444"}));
}

}  // namespace
