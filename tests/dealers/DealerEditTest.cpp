// The Dealer Maintenance window: its rules as plain functions, and the
// window driven as the operator would (create, edit, charges, pricing
// models, saving over another workstation's change).
#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "billing/BillDealerSources.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerEdit.h"
#include "dealers/DealerFunc.h"
#include "dealers/DealersInstall.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "shell/WebReporting.h"
#include "shell/MainMenu.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestFiles.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "support/TestDecimal.h"

namespace {

// ---- The rules ----------------------------------------------------------------------------

TEST(DealerEditRules, ChargeLinesAndWhatIsStillPending) {
  // DealerChargeRow is built in the order id, date, merchant, description, amount, credit flag,
  // statement tag. "RECUR" in the date marks a recurring charge, and a filled statement tag marks
  // one a statement billed.
  DealerChargeRow pending{1, "", "M0000002", "Setup", D("25"), true, ""};
  DealerChargeRow recurring{2, "RECUR", "", "Monthly support fee for the terminal", D("1234.5"), false, ""};
  DealerChargeRow billed{3, "", "M0000001", "Install", D("80"), false, "20261101"};
  DealerChargeRow posted{4, "20240315", "M0000001", "Old fee", D("5"), false, ""};
  // The line is a six-character date column (blank or "RECUR"), the description cut to its column,
  // and the amount right-aligned with two decimals. Then comes "CR" for a credit or two spaces,
  // and the merchant id. The long recurring description is cut after "for ".
  EXPECT_EQ(DLRCHARGELINE(pending), "      Setup                      25.00CR M0000002");
  EXPECT_EQ(DLRCHARGELINE(recurring), "RECUR Monthly support fee for  1234.50   ");
  // The posting month and year, not the year and day.
  EXPECT_EQ(DLRHISTORYLINE(posted), "03/24 Old fee                     5.00   M0000001");
  // A one-time charge a statement billed is history, dated by that statement.
  EXPECT_EQ(DLRHISTORYLINE(billed), "11/26 Install                    80.00   M0000001");
  // Pending means no posting date and no statement tag, or the RECUR marker; a billed or posted
  // charge is history.
  EXPECT_TRUE(DLRCHARGEPENDING(pending));
  EXPECT_TRUE(DLRCHARGEPENDING(recurring));
  EXPECT_FALSE(DLRCHARGEPENDING(billed));
  EXPECT_FALSE(DLRCHARGEPENDING(posted));

  DealerChargeRow older = posted;
  older.date = "20231201";
  older.descrip = "Zeta";
  std::vector<DealerChargeRow> pend, hist;
  // Pending charges are sorted by date text, so "" comes before "RECUR". History is newest first
  // by month: the billed 11/26, then 03/24, then the older 12/23 copy.
  DLRSPLITCHARGES({posted, recurring, billed, pending, older}, pend, hist);
  ASSERT_EQ(pend.size(), 2u);
  EXPECT_EQ(pend[0].id, 1);  // "" before "RECUR"
  ASSERT_EQ(hist.size(), 3u);
  EXPECT_EQ(hist[0].id, 3);  // newest posting first
  EXPECT_EQ(hist[1].id, 4);
  EXPECT_EQ(hist[2].descrip, "Zeta");

  // The question repeats the full description and the amount with "$" and two decimals. "CR" is
  // added for a credit and " Recurring" for a RECUR charge.
  EXPECT_EQ(DLRCHARGEDELETEQUESTION(recurring),
            "Delete this charge ?\r\nMonthly support fee for the terminal $1234.50 Recurring");
  EXPECT_EQ(DLRCHARGEDELETEQUESTION(pending), "Delete this charge ?\r\nSetup $25.00CR");
}

// DLRCHARGECHECK returns "" for valid input, otherwise one message. A description of only spaces
// is refused. The amount must be above zero, have at most two decimals and be at most 99999.99, so
// 0.001 and 12.345 fail on decimals and 100000 fails on size.
TEST(DealerEditRules, ChargeInputChecks) {
  struct Case {
    const char* descrip;
    const char* amount;
    const char* message;
  } cases[] = {
      {"Setup", "25", ""},
      {"  ", "25", "Please enter a description"},
      {"Setup", "0", "Please enter a value > 0 for amount"},
      {"Setup", "-5", "Please enter a value > 0 for amount"},
      {"Setup", "0.001", "Please enter an amount in dollars and cents, at most 99999.99"},
      {"Setup", "12.345", "Please enter an amount in dollars and cents, at most 99999.99"},
      {"Setup", "100000", "Please enter an amount in dollars and cents, at most 99999.99"},
      {"Setup", "99999.99", ""},
      {"Setup", "0.01", ""},
  };
  for (const auto& c : cases) {
    DealerChargeInput in;
    in.descrip = c.descrip;
    in.amount = D(c.amount);
    EXPECT_EQ(DLRCHARGECHECK(in), c.message) << c.descrip << " " << c.amount;
  }
}

// The second argument of DLRMODELLINE is the dealer's default model id; when it equals m.id, the
// line starts with "[Def]" and the name column is shortened to fit. "[Dis]" replaces "[Def]" for a
// disabled model, and "NP" marks a model limited to non-profits. Rates show with two decimals and
// "%", and the per-transaction amount shows as cents with one decimal, so 25 becomes "25.0c".
TEST(DealerEditRules, PricingModelLineChecksAndCargo) {
  DealerPricingModel m;
  m.id = 7;
  m.name = "Basic Retail";
  m.billingPlan = "FC";
  m.minPerTxnPercent = D("2.5");
  m.perTxnPercent = D("2.9");
  m.perTxnAmount = D("25");
  m.monthlyFee = D("10");
  m.workflow = "ONB1";
  EXPECT_EQ(DLRMODELLINE(m, 0), "Basic Retail           FC  2.50%  2.90% 25.0c$  10.00 ONB1");
  EXPECT_EQ(DLRMODELLINE(m, 7), "[Def]Basic Retail      FC  2.50%  2.90% 25.0c$  10.00 ONB1");
  m.disabled = true;
  m.nonProOnly = true;
  EXPECT_EQ(DLRMODELLINE(m, 7), "[Dis]Basic Retail   NP FC  2.50%  2.90% 25.0c$  10.00 ONB1");

  // Checks give one message each: a blank name, a minimum rate above the base rate (3 against
  // 2.9), or an MCC that is not four digits.
  EXPECT_EQ(DLRMODELCHECK(m), "");
  DealerPricingModel bad = m;
  bad.name = " ";
  EXPECT_EQ(DLRMODELCHECK(bad), "Please enter a name");
  bad = m;
  bad.minPerTxnPercent = D("3");
  EXPECT_EQ(DLRMODELCHECK(bad), "Min Base Rate % cannot be greater than Base Rate %");
  bad = m;
  bad.mcc = "839";
  EXPECT_EQ(DLRMODELCHECK(bad), "Please enter 4 digit MCC code");

  // Cargo: other tags stay, numbers right-aligned ten wide, cents of the
  // deposit kept, line breaks as "~".
  m.cargo = "Offer=SPRING&Title=Old";
  m.perRefund = D("15");
  m.title = "Retail & More";
  m.descrip = "Line one\r\nLine two";
  m.bankDeposit = D("1.50");
  m.billOnActivity = true;
  // DLRMODELCARGO rewrites its own tags and keeps unknown ones such as Offer. A title containing
  // "&", the tag separator, still reads back whole. Numbers are right-aligned in ten characters,
  // so 15 becomes eight spaces and "15".
  const std::string cargo = DLRMODELCARGO(m);
  const TagValue tv(cargo);
  EXPECT_EQ(tv.GetValue("Offer"), "SPRING");
  EXPECT_EQ(tv.GetValue("PerRefundTxnAmount"), "        15");
  EXPECT_EQ(tv.GetValue("BankDepositAmount"), "       1.5");
  EXPECT_EQ(tv.GetValue("Descrip"), "Line one~Line two");
  EXPECT_EQ(tv.GetValue("Title"), "Retail & More");
  EXPECT_EQ(tv.GetValue("BillOnActivity"), "Y");
  // DLRMODELFROMCARGO parses the padded numbers back, so 1.5 becomes 1.50, and turns "~" back into
  // "\r\n".
  DealerPricingModel back;
  back.cargo = cargo;
  DLRMODELFROMCARGO(back, "plan text");
  EXPECT_EQ(back.bankDeposit, D("1.50"));
  EXPECT_EQ(back.perRefund, D("15"));
  EXPECT_EQ(back.descrip, "Line one\r\nLine two");
  EXPECT_TRUE(back.billOnActivity);
  // Missing tags take their defaults.
  DealerPricingModel bare;
  bare.name = "Bare";
  bare.cargo = "";
  DLRMODELFROMCARGO(bare, "Flat rate for all cards");
  EXPECT_EQ(bare.title, "Bare");
  EXPECT_EQ(bare.descrip, "Flat rate for all cards");
  EXPECT_EQ(bare.bankDeposit, D("1"));
  EXPECT_TRUE(bare.perRefund.IsZero());

  // A null model means nothing is selected, and editing is off. For the default model, the disable
  // button shows "Enable" because m is disabled, but it cannot be pressed, and "make default" is
  // off. With another default id, both buttons are enabled.
  EXPECT_FALSE(DLRMODELBUTTONS(nullptr, 7).edit);
  const DealerModelButtons def = DLRMODELBUTTONS(&m, 7);
  EXPECT_TRUE(def.edit && def.disable);
  EXPECT_FALSE(def.disableEnabled);  // the default model cannot be disabled
  EXPECT_FALSE(def.makeDefault);
  EXPECT_EQ(def.disableCaption, "Enable");
  const DealerModelButtons other = DLRMODELBUTTONS(&m, 8);
  EXPECT_TRUE(other.disableEnabled && other.makeDefault);
}

// A stored Cargo with a damaged group (an unclosed "[") keeps its group, but
// the title and deposit just saved read back as saved.
TEST(DealerEditRules, DamagedCargoGroupKeepsTheSavedValues) {
  // Each stored Cargo has an unclosed "[" group and repeats Title or BankDepositAmount, once
  // inside a group. The values saved over it must be the ones read back, and a second save must
  // give the same text.
  for (const std::string stored :
       {"Title=T&X=[[]&Title=U", "Title=T&X=[[]&BankDepositAmount=9&Title=U",
        "BankDepositAmount=3&G=[[x]BankDepositAmount=7]&Title=T"}) {
    SCOPED_TRACE(stored);
    DealerPricingModel m;
    m.name = "Model";
    m.cargo = stored;
    DLRMODELFROMCARGO(m, "plan");
    m.title = "Saved Title";
    m.bankDeposit = D("2.50");
    DealerPricingModel back;
    back.cargo = DLRMODELCARGO(m);
    DLRMODELFROMCARGO(back, "plan");
    EXPECT_EQ(back.title, "Saved Title") << back.cargo;
    EXPECT_EQ(back.bankDeposit, D("2.50")) << back.cargo;
    // Saved again, the Cargo is stable.
    back.cargo = DLRMODELCARGO(back);
    EXPECT_EQ(DLRMODELCARGO(back), back.cargo);
  }
}

// DLRCODEFROMBOX keeps letters and digits, upper-cased, and drops spaces and punctuation, so " a-b
// 1.2 " becomes "AB12". The result must be exactly count characters long or it is "", which is why
// "abcde" and "x9" fail.
TEST(DealerEditRules, BoxesReadBack) {
  struct Case {
    const char* box;
    size_t count;
    const char* code;
  } cases[] = {
      {"abc", 4, ""},     // three letters: no prefix
      {"ab12", 4, "AB12"},  {" a-b 1.2 ", 4, "AB12"}, {"abcde", 4, ""},
      {"x9z", 3, "X9Z"},  {"x9", 3, ""},           {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DLRCODEFROMBOX(c.box, c.count), c.code) << c.box;

  int bad = 0;
  // DLRPLANTEXT trims each of the four boxes and joins them with "|", leaving an empty box empty.
  // When a box is not a number it fails and sets bad to that box's 1-based position: "5o" is
  // third, so bad is 3.
  EXPECT_EQ(DLRPLANTEXT({" 50 ", "", "0", "5"}), "50||0|5");
  EXPECT_FALSE(DLRPLANTEXT({"50", "5", "5o", "5"}, &bad));
  EXPECT_EQ(bad, 3);
  // DLRPLANBOXES splits on "|". Empty or missing parts become "0" and numbers are shortened, so
  // "0.50" becomes "0.5" and "60" alone gains three "0" boxes.
  EXPECT_EQ(DLRPLANBOXES("50||0.50|5"), (std::array<std::string, 4>{"50", "0", "0.5", "5"}));
  EXPECT_EQ(DLRPLANBOXES("60"), (std::array<std::string, 4>{"60", "0", "0", "0"}));
  // The default-workflow text maps to no code; any other entry gives the code before " - ".
  EXPECT_EQ(DLRWORKFLOWCODE(DLRDEFAULTWORKFLOW), "");
  EXPECT_EQ(DLRWORKFLOWCODE("ONB1 - Alpha"), "ONB1");
  // Fourteen provinces; the window's combo is 1-based, so its value 14 is the last one.
  ASSERT_EQ(DLRPROVINCES().size(), 14u);
  EXPECT_EQ(DLRPROVINCES()[13], "Yukon");
}

TEST(DealerEditRules, ResidualPageShowsWhatThePlanUses) {
  struct Case {
    int plan;
    bool tiered, follow;
    DealerResidualView view;
  } cases[] = {
      {1, true, true, {}},
      {2, true, true, {true, true, true, false, false, false, false, false}},
      {3, false, true, {true, true, true, false, true, false, true, false}},
      {3, true, false, {true, true, true, true, true, true, true, false}},
      {3, true, true, {true, true, false, true, true, true, true, false}},
      {4, false, false, {true, true, true, false, true, false, true, true}},
  };
  // Each expected view is built by aggregate initialization, so its flags follow
  // DealerResidualView's declaration order, while the comparison names each field. Plan 1 shows
  // nothing, and only plan 3 changes with the tiered and follow switches.
  for (const auto& c : cases) {
    const DealerResidualView v = DLRRESIDUALVIEW(c.plan, c.tiered, c.follow);
    const auto& w = c.view;
    EXPECT_EQ(std::vector<bool>({v.inclCancel, v.classA, v.classASplit, v.follow, v.revShare, v.tiers,
                                 v.chargeFees, v.flatRate}),
              std::vector<bool>({w.inclCancel, w.classA, w.classASplit, w.follow, w.revShare, w.tiers,
                                 w.chargeFees, w.flatRate}))
        << c.plan << c.tiered << c.follow;
  }
}

// ---- The window -------------------------------------------------------------------------------

// Keeps every form the window asked, so a test sees what it was filled with.
class FormRecorder : public ScriptedOperator {
 public:
  // Each form request is stored before the scripted answer is given, so tests can check the titles
  // and prefilled values of every form, including those shown again after a refusal.
  std::optional<Array> Form(const FormRequest& r) override {
    forms.push_back(r);
    return ScriptedOperator::Form(r);
  }
  std::vector<FormRequest> forms;
};

class DealerWindow : public DbFixture {
 protected:
  // The recorder becomes the operator both for the fixture's op and through SETOPERATOR, so the
  // window's prompts and forms go to the scripted answers.
  void SetUp() override {
    DbFixture::SetUp();
    // When DbFixture skipped or failed the test, nothing else is installed.
    if (IsSkipped() || HasFatalFailure()) return;
    rec = std::make_shared<FormRecorder>();
    op = rec;
    SETOPERATOR(rec);
    DEALERCACHECLEAR();
    BILLDEALERSOURCESINSTALL();
  }
  void TearDown() override {
    DEALERCACHECLEAR();
    DbFixture::TearDown();
  }

  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << sql; }
  // Returns the new row's auto-increment id.
  int64_t AddDealer(const std::string& name, const std::string& cargo = "") {
    Exec(SQLSUBSTITUTE("INSERT INTO dealer (Name,Cargo) VALUES (%1,%2)", name, cargo));
    return SQLLASTAUTOINC().ToInt64();
  }
  std::string Cargo(int64_t id, const std::string& tag) {
    const TagValue tv(XTOC(SQLGETVALUE("SELECT Cargo FROM dealer WHERE id=%1", Value(""), Decimal(id))));
    return tv.Has(tag) ? tv.GetValue(tag) : "<none>";
  }
  // The column name is joined into the query in backticks; only names written in the tests are
  // passed.
  std::string Column(int64_t id, const std::string& column) {
    return XTOC(SQLGETVALUE("SELECT `" + column + "` FROM dealer WHERE id=%1", Value(), Decimal(id)));
  }

  // Opens the window and runs `steps` inside it; the window is closed
  // afterwards even when a check gave up half way.
  void Drive(const std::function<void(kit::Window&)>& steps) {
    // The flag stays false when the window never went modal, so that case fails instead of passing
    // silently.
    bool opened = false;
    KitWhenModal([&](QWidget* m) {
      // Declared before the ASSERT, so its destructor releases the window even when a check
      // returns early. Otherwise DEALEREDIT would wait in the modal loop.
      struct Closer {
        ~Closer() {
          if (kit::Window* w = KitFindWindow(DEALEREDITWINDOW); w && w->IsActive()) w->Release();
        }
      } closer;
      ASSERT_EQ(KitModalName(m), DEALEREDITWINDOW);
      opened = true;
      steps(*KitFindWindow(DEALEREDITWINDOW));
    });
    DEALEREDIT();
    EXPECT_TRUE(opened);
  }
  // Reads the control's "Items" array as text, one entry per list line.
  static std::vector<std::string> Items(kit::Window& w, const std::string& c) {
    std::vector<std::string> out;
    const Value items = w.Get(c, "Items");
    for (const Value& v : items.Arr()) out.push_back(v.Text());
    return out;
  }
  static bool Shown(kit::Window& w, const std::string& c) { return w[c].Visible(); }

  std::shared_ptr<FormRecorder> rec;
};

TEST_F(DealerWindow, MenuItemOpensTheWindow) {
  DEALERSINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("DEALEREDIT"));
  // Without any dealer the window first asks for one; cancelling opens nothing.
  op->Answer("<cancel>");
  DEALEREDIT();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "New Dealer");
  EXPECT_EQ(op->shown[0].text, "Enter the new dealer name");
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM dealer"), "0");
}

TEST_F(DealerWindow, CreateAndSaveWithItsRules) {
  // Answers the new-dealer prompt, which comes before the window opens.
  op->Answer("Acme Payments");
  Drive([&](kit::Window& w) {
    EXPECT_EQ(w.Title(), "Dealer Maintenance");
    EXPECT_EQ(Items(w, "co_dealer"), std::vector<std::string>{"Acme Payments"});
    EXPECT_EQ(w.Get("l_dealername", "Caption").Text(), "Acme Payments");
    EXPECT_EQ(w.Get("co_hstprov", "ToolTip").Text(), "Dealer home province for GST/HST calculations");
    EXPECT_EQ(Items(w, "co_plan"), (std::vector<std::string>{"No Residual", "Class A Only",
                                                             "Active Rev Share", "Buy Rate"}));
    // A new dealer is on plan NONE: only the plan combo shows.
    EXPECT_FALSE(Shown(w, "ck_inclcancel"));
    EXPECT_FALSE(Shown(w, "t_ca1"));
    // Unsaved: no charges, models or notes yet.
    KitClick(DEALEREDITWINDOW, "b_addcharge");
    KitClick(DEALEREDITWINDOW, "b_addnote");
    KitFill(DEALEREDITWINDOW, "t_servicecontact", Value("Call Jane 555-0100"));
    KitFill(DEALEREDITWINDOW, "t_adrs1", Value("1 Main St"));
    KitFill(DEALEREDITWINDOW, "t_adrs3", Value("Whitehorse YT"));
    // 14 is the last province in the 1-based combo.
    KitFill(DEALEREDITWINDOW, "co_hstprov", Value(14));
    KitFill(DEALEREDITWINDOW, "t_tel", Value("867-555-0100"));
    KitFill(DEALEREDITWINDOW, "t_email", Value("jane@acme.example"));
    KitFill(DEALEREDITWINDOW, "ck_custpayoptin", Value(true));
    // Onboarding: its options show only with rapid onboarding.
    EXPECT_FALSE(Shown(w, "co_workflow"));
    KitFill(DEALEREDITWINDOW, "ck_enablereg", Value(true));
    EXPECT_TRUE(Shown(w, "co_workflow"));
    EXPECT_TRUE(Shown(w, "ck_frenchonapp"));
    // "ab12" is stored upper-cased. "x9" is too short for the three-character platform code and is
    // stored as "".
    KitFill(DEALEREDITWINDOW, "t_prefix", Value("ab12"));
    KitFill(DEALEREDITWINDOW, "t_platcode", Value("x9"));
    KitFill(DEALEREDITWINDOW, "t_custpayper", Value(D("3.25")));
    // Residual: rev share with tiers.
    KitFill(DEALEREDITWINDOW, "co_plan", Value(3));
    EXPECT_EQ(w.Get("l_planname", "Caption").Text(), "Active Rev Share");
    EXPECT_EQ(w.Get("l_plandesc", "Caption").Text(), "True rev share on all active merchants, Class A");
    EXPECT_TRUE(Shown(w, "ck_tiered"));
    EXPECT_FALSE(Shown(w, "t_tier4amt"));
    EXPECT_FALSE(Shown(w, "t_br1"));
    KitFill(DEALEREDITWINDOW, "ck_tiered", Value(true));
    EXPECT_TRUE(Shown(w, "t_tier4amt"));
    EXPECT_TRUE(Shown(w, "ck_clafollow"));
    KitFill(DEALEREDITWINDOW, "ck_clafollow", Value(true));
    EXPECT_FALSE(Shown(w, "t_ca1"));
    EXPECT_EQ(w.Get("t_rs1", "Value").Text(), "50");
    KitFill(DEALEREDITWINDOW, "t_rs1", Value("55"));
    KitFill(DEALEREDITWINDOW, "t_ca2", Value(""));
    KitFill(DEALEREDITWINDOW, "t_tier4amt", Value("2.5"));
    KitFill(DEALEREDITWINDOW, "t_tier4per", Value("60"));
    KitFill(DEALEREDITWINDOW, "t_chrgitem", Value(D("0.25")));
    // A box that is no number keeps the window on the dealer.
    KitFill(DEALEREDITWINDOW, "t_rs2", Value("5o"));
    EXPECT_TRUE(KitClick(DEALEREDITWINDOW, "b_done"));
    EXPECT_TRUE(w.IsActive());
    KitFill(DEALEREDITWINDOW, "t_rs2", Value("5"));
    EXPECT_TRUE(KitClick(DEALEREDITWINDOW, "b_done"));
    EXPECT_FALSE(w.IsActive());
  });
  // The name prompt, the two unsaved-dealer refusals and the number message, in that order.
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{
                             "Enter the new dealer name",
                             "Please save the new dealer record\r\nbefore adding charges",
                             "Dealer must be saved first", "Rev Share: \"5o\" is not a number"}));
  ASSERT_EQ(db->Scalar("SELECT COUNT(*) FROM dealer"), "1");
  const int64_t id = DEFAULTDEALERID();
  EXPECT_EQ(Column(id, "Name"), "Acme Payments");
  EXPECT_EQ(Column(id, "ServiceContact"), "Call Jane 555-0100");
  EXPECT_EQ(Column(id, "Adrs3"), "Whitehorse YT");
  EXPECT_EQ(Column(id, "HSTProv"), "14");
  EXPECT_EQ(Column(id, "Email"), "jane@acme.example");
  EXPECT_EQ(Cargo(id, "ResidType"), "ACTIVE");
  // Only the edited boxes differ from the defaults: RS is 55 and 5, and the emptied second CA box
  // is saved empty. The BR defaults are saved although the plan does not use them.
  EXPECT_EQ(Cargo(id, "RS_Rev"), "55|5|5|5");
  EXPECT_EQ(Cargo(id, "CA_Rev"), "50||0|5");
  EXPECT_EQ(Cargo(id, "BR_Rev"), "100|195|10|5");
  EXPECT_EQ(Cargo(id, "Tiered"), "Y");
  EXPECT_EQ(Cargo(id, "ClA_Follow"), "Y");
  EXPECT_EQ(Cargo(id, "Tier4Amt"), "2.5");
  EXPECT_EQ(Cargo(id, "Tier4Per"), "60");
  EXPECT_EQ(Cargo(id, "ChrgItem"), "0.25");
  EXPECT_EQ(Cargo(id, "Prefix"), "AB12");
  EXPECT_EQ(Cargo(id, "PlatCode"), "");
  EXPECT_EQ(Cargo(id, "EnableRegistration"), "Y");
  EXPECT_EQ(Cargo(id, "CustPayPer"), "3.25");
  EXPECT_EQ(Cargo(id, "CustPayOptIn"), "Y");
  EXPECT_EQ(Cargo(id, "OnboardWF"), "");
}

TEST_F(DealerWindow, NewDealerLeftAndPickedAgainIsTheSameDealer) {
  // The window opens on the one stored dealer, Beta. The queued answer serves the new-dealer
  // button pressed later.
  const int64_t beta = AddDealer("Beta Sales", "ResidType=SPFLAT&RS_Rev=60|1|2|3&BR_Rev=90|180|8|4");
  Exec(SQLSUBSTITUTE("UPDATE dealer SET HSTProv=13 WHERE id=%1", Decimal(beta)));
  op->Answer("Zed Resellers");
  Drive([&](kit::Window& w) {
    EXPECT_EQ(w.Get("co_hstprov", "Value").Number(), Decimal(13));  // NW Territories shows
    EXPECT_TRUE(Shown(w, "t_br1"));
    EXPECT_EQ(w.Get("t_br2", "Value").Text(), "180");
    // From Buy Rate to Class A Only: the other plans' boxes hide but keep their values.
    KitFill(DEALEREDITWINDOW, "co_plan", Value(2));
    EXPECT_FALSE(Shown(w, "t_br1"));
    EXPECT_FALSE(Shown(w, "t_rs1"));
    EXPECT_TRUE(Shown(w, "t_ca1"));
    // Creating a dealer saves the shown one first, which is why Beta's plan change is stored. The
    // new name joins the list in name order.
    KitClick(DEALEREDITWINDOW, "b_newdealer");
    EXPECT_EQ(Items(w, "co_dealer"), (std::vector<std::string>{"Beta Sales", "Zed Resellers"}));
    EXPECT_EQ(w.Get("l_dealername", "Caption").Text(), "Zed Resellers");
    // Picking the new dealer again shows the same stored row, and the count stays at 2.
    KitFill(DEALEREDITWINDOW, "co_dealer", Value(1));  // Zed is stored now
    EXPECT_EQ(w.Get("l_dealername", "Caption").Text(), "Beta Sales");
    KitFill(DEALEREDITWINDOW, "co_dealer", Value(2));
    EXPECT_EQ(w.Get("l_dealername", "Caption").Text(), "Zed Resellers");
    KitFill(DEALEREDITWINDOW, "t_fax", Value("555-0199"));
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM dealer"), "2");
  EXPECT_EQ(db->Scalar("SELECT Fax FROM dealer WHERE Name='Zed Resellers'"), "555-0199");
  // The plan change is stored while the hidden RS and BR boxes keep the values they had.
  EXPECT_EQ(Cargo(beta, "ResidType"), "CLAONLY");
  EXPECT_EQ(Cargo(beta, "RS_Rev"), "60|1|2|3");
  EXPECT_EQ(Cargo(beta, "BR_Rev"), "90|180|8|4");
  EXPECT_EQ(Column(beta, "HSTProv"), "13");
}

TEST_F(DealerWindow, ChargesAreAddedEditedDeletedAndBilledOnesAreHistory) {
  const int64_t id = AddDealer("Acme Payments");
  Exec(SQLSUBSTITUTE(
      "INSERT INTO merchant (MerchID,Name,Status,Dealer) VALUES ('M0000001','Shop One','A',%1),"
      "('M0000002','Shop Two','C',%1),('M0000003','Shop Three','N',%1),('M0000009','Gone','S',%1)",
      Decimal(id)));
  // Merchant M0000001 has one charge billed by a statement and one with a posting date; both are
  // history. The status "S" merchant's charge is the only pending one.
  Exec(SQLSUBSTITUTE(
      "INSERT INTO DlrCharge (`Date`,id_Dealer,MerchID,Descrip,Amount,Credit,InStmt) VALUES "
      "('',%1,'M0000001','Install',80.00,0,'20261101'),('20240315',%1,'M0000001','Old fee',5.00,0,''),"
      "('',%1,'M0000009','Left behind',12.00,0,'')",
      Decimal(id)));
  const std::string left = db->Scalar("SELECT id FROM DlrCharge WHERE Descrip='Left behind'");
  // Add: an empty description and a zero amount keep the window open.
  op->Answer("|25|N|One-Time|No Merchant");
  op->Answer("Setup|0|Y|Recurring|M0000002 - Shop Two");
  op->Answer("Setup|25|Y|Recurring|M0000002 - Shop Two");
  // Edit the merchant-less charge of a cancelled merchant: it keeps its merchant.
  op->Answer("Left behind too|12.50|N|One-Time|M0000009");
  // Confirms deleting the second pending line, the recurring Setup charge.
  op->Answer("yes");  // delete it
  op->Answer("Changed|1|N|One-Time|No Merchant");  // edit a charge billed meanwhile
  std::vector<std::string> charges, history, afterAdd, merchantsOffered;
  bool editEnabled = true;
  Drive([&](kit::Window& w) {
    EXPECT_EQ(w.Get("l_merchtotal", "Caption").Text(), "3 Merchants [ 1 Active, 1 Class A ]");
    EXPECT_EQ(Items(w, "list_merchants"),
              (std::vector<std::string>{"A] M0000001 - Shop One", "N] M0000003 - Shop Three",
                                        "C] M0000002 - Shop Two"}));
    charges = Items(w, "list_charges");
    history = Items(w, "list_history");
    // Edit is off while no charge is selected.
    editEnabled = w["b_editcharge"].Enabled();
    KitClick(DEALEREDITWINDOW, "b_addcharge");
    afterAdd = Items(w, "list_charges");
    // Edit the charge of the cancelled merchant (first line: Date "" sorts first).
    KitFill(DEALEREDITWINDOW, "list_charges", Value(1));
    EXPECT_TRUE(w["b_editcharge"].Enabled());
    KitClick(DEALEREDITWINDOW, "b_editcharge");
    // Field 4 of the edit form holds the merchant choices. M0000001 and M0000002 are offered with
    // names, while M0000003, status "N", is not.
    for (const Value& m : rec->forms.back().fields[4].choices) merchantsOffered.push_back(m.Text());
    KitFill(DEALEREDITWINDOW, "list_charges", Value(2));
    KitClick(DEALEREDITWINDOW, "b_delcharge");
    // Billing tags the last pending charge while it is shown.
    KitFill(DEALEREDITWINDOW, "list_charges", Value(1));
    // The charge is tagged as billed while it is on screen. The edit is then refused with a
    // message and the lists are read again, so it moves to history, which grows to 3.
    Exec("UPDATE DlrCharge SET InStmt='20261201' WHERE id=" + left);
    KitClick(DEALEREDITWINDOW, "b_editcharge");
    EXPECT_TRUE(Items(w, "list_charges").empty());
    EXPECT_EQ(Items(w, "list_history").size(), 3u);
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_EQ(charges, std::vector<std::string>{"      Left behind                12.00   M0000009"});
  EXPECT_EQ(history, (std::vector<std::string>{"11/26 Install                    80.00   M0000001",
                                               "03/24 Old fee                     5.00   M0000001"}));
  EXPECT_FALSE(editEnabled);
  EXPECT_EQ(afterAdd, (std::vector<std::string>{"      Left behind                12.00   M0000009",
                                                "RECUR Setup                      25.00CR M0000002"}));
  EXPECT_EQ(merchantsOffered, (std::vector<std::string>{"No Merchant", "M0000001 - Shop One",
                                                        "M0000002 - Shop Two", "M0000009"}));
  // The window came back after each refusal with what was entered.
  ASSERT_GE(rec->forms.size(), 3u);
  EXPECT_EQ(rec->forms[0].title, "Add Dealer Charge");
  // A refused form comes back with what was typed. Merchant choice 3, 1-based, is M0000002 after
  // "No Merchant" and M0000001.
  EXPECT_EQ(rec->forms[1].fields[1].value.Number(), Decimal(25));
  EXPECT_EQ(rec->forms[2].fields[0].value.Text(), "Setup");
  EXPECT_EQ(rec->forms[2].fields[4].value.Number(), Decimal(3));
  EXPECT_EQ(rec->forms[3].title, "Edit Dealer Charge");
  EXPECT_EQ(rec->forms[3].fields[0].value.Text(), "Left behind");
  const std::vector<std::string> texts = op->Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Please enter a description"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Please enter a value > 0 for amount"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Delete this charge ?\r\nSetup $25.00CR Recurring"),
            texts.end());
  EXPECT_TRUE(op->Saw("This charge has been billed on a statement meanwhile and can no longer be changed"));
  // The earlier edit is kept, with empty Date and merchant M0000009; the change typed after
  // billing is not.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Descrip,'|',Amount,'|',Credit,'|',MerchID,'|',`Date`) FROM "
                       "DlrCharge WHERE id=" + left),
            "Left behind too|12.50|0|M0000009|");  // the billed-meanwhile edit was refused
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM DlrCharge WHERE Descrip='Setup'"), "0");
  // Three rows remain because the added Setup charge was deleted.
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM DlrCharge"), "3");
}

TEST_F(DealerWindow, PricingModelsAndTheirWorkflow) {
  // Registration is on, so the workflow combo shows. It lists the default text plus enabled
  // workflows as "code - name", so ONB3, marked disabled, is missing. Value 3 is the dealer's
  // ONB2.
  const int64_t id = AddDealer("Acme Payments", "EnableRegistration=Y&OnboardWF=ONB2");
  Exec("INSERT INTO rizuziz.workflows (Code,Name,Disabled) VALUES ('ONB1','Alpha Onboard',0),"
       "('ONB2','Beta Onboard',0),('ONB3','Closed Flow',1)");
  // Bank deposit of 1.50 keeps its cents; the minimum above the base rate and
  // an MCC of three characters keep the window open.
  op->Answer("Retail|NFP Flat Consumer|3|2.9|25|10|10|8398|N|Retail|Pay as you go|1.50|Y");
  op->Answer("Retail|NFP Flat Consumer|2.5|2.9|25|10|10|839|N|Retail|Pay as you go|1.50|Y");
  op->Answer("Retail|NFP Flat Consumer|2.5|2.9|25|10|10|8398|N|Retail|Pay as you go|1.50|Y");
  op->Answer("Charity|FP Flat Consumer|2.5|2.9|20|10|5|8398|Y|Charity|For non-profits|0|N");
  op->Answer("yes");  // disable Retail
  std::vector<std::string> workflows, lines;
  Drive([&](kit::Window& w) {
    workflows = Items(w, "co_workflow");
    EXPECT_EQ(w.Get("co_workflow", "Value").Number(), Decimal(3));
    EXPECT_FALSE(Shown(w, "b_editmodel"));  // nothing selected
    KitClick(DEALEREDITWINDOW, "b_addmodel");
    KitClick(DEALEREDITWINDOW, "b_addmodel");
    // Charity, then Retail (by name).
    KitFill(DEALEREDITWINDOW, "list_models", Value(1));
    EXPECT_TRUE(Shown(w, "b_defaultmodel"));
    // Once a model is the default, it cannot be disabled and the default button hides.
    KitClick(DEALEREDITWINDOW, "b_defaultmodel");
    EXPECT_FALSE(w["b_disablemodel"].Enabled());
    EXPECT_FALSE(Shown(w, "b_defaultmodel"));
    KitFill(DEALEREDITWINDOW, "list_models", Value(2));
    KitClick(DEALEREDITWINDOW, "b_disablemodel");
    // Another workflow goes to every model at once.
    KitFill(DEALEREDITWINDOW, "co_workflow", Value(2));
    lines = Items(w, "list_models");
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_EQ(workflows, (std::vector<std::string>{DLRDEFAULTWORKFLOW, "ONB1 - Alpha Onboard",
                                                 "ONB2 - Beta Onboard"}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Def]Charity        NP PC  2.50%  2.90% 20.0c$   5.00 ONB1");
  EXPECT_EQ(lines[1], "[Dis]Retail            FC  2.50%  2.90% 25.0c$  10.00 ONB1");
  EXPECT_TRUE(op->Saw("Min Base Rate % cannot be greater than Base Rate %"));
  EXPECT_TRUE(op->Saw("Please enter 4 digit MCC code"));
  EXPECT_TRUE(op->Saw("Disable this template ?"));
  ASSERT_GE(rec->forms.size(), 1u);
  EXPECT_EQ(rec->forms[0].title, "Add Pricing Model");
  EXPECT_EQ(rec->forms[0].fields[0].value.Text(), "New Pricing Model");
  EXPECT_EQ(rec->forms[0].fields[11].format, "999.99");
  const std::string retail = "Name='Retail'";
  // A ten-character RegCode is stored for the model.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(BillingPlan,'|',MCC,'|',`Disable`,'|',WorkFlow,'|',"
                       "MinPerTxnRatePercent,'|',LENGTH(RegCode)) FROM dlrpricingmodel WHERE " + retail),
            "FC|8398|Y|ONB1|2.50|10");
  const TagValue cargo(db->Scalar("SELECT Cargo FROM dlrpricingmodel WHERE " + retail));
  // The deposit is stored padded to ten characters, so it is trimmed before parsing.
  EXPECT_EQ(Decimal::FromText(ALLTRIM(cargo.GetValue("BankDepositAmount"))), D("1.5"));
  EXPECT_EQ(cargo.GetValue("BillOnActivity"), "Y");
  const std::string charity = db->Scalar("SELECT id FROM dlrpricingmodel WHERE Name='Charity'");
  EXPECT_EQ(Cargo(id, "DefPModel"), charity);
  EXPECT_EQ(Cargo(id, "OnboardWF"), "ONB1");
}

// A model edited while another program deleted its row is reported as gone,
// not taken for saved.
TEST_F(DealerWindow, EditingAPricingModelWhoseRowIsGoneSaysSo) {
  // The model row is deleted after it is selected and before Edit. The save reports the lookup
  // query that found nothing, and no row is written back.
  const int64_t id = AddDealer("Acme Payments", "EnableRegistration=Y");
  Exec(SQLSUBSTITUTE("INSERT INTO dlrpricingmodel (id_Dealer,Name,BillingPlan,MCC,Cargo) VALUES "
                     "(%1,'Retail','FC','8398','')",
                     Decimal(id)));
  const std::string model = db->Scalar("SELECT id FROM dlrpricingmodel");
  op->Answer("Retail|NFP Flat Consumer|2.5|2.9|25|10|10|8398|N|Retail|Pay as you go|1.00|N");
  Drive([&](kit::Window&) {
    KitFill(DEALEREDITWINDOW, "list_models", Value(1));
    Exec("DELETE FROM dlrpricingmodel WHERE id=" + model);
    KitClick(DEALEREDITWINDOW, "b_editmodel");
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_TRUE(op->Saw("Cannot locate previous record\r\nSELECT id FROM dlrpricingmodel WHERE id=" + model))
      << ::testing::PrintToString(op->Texts());
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM dlrpricingmodel"), "0");
}

// Every page as drawn, kept in the test output for a person to look at; the
// controls of a page fit inside the window.
TEST_F(DealerWindow, PagesAsDrawn) {
  // The Buy Rate plan with tiers and registration on gives the pages their fullest set of
  // controls.
  AddDealer("Acme Payments", "ResidType=SPFLAT&Tiered=Y&ClA_Follow=N&EnableRegistration=Y");
  Drive([&](kit::Window& w) {
    const QSize size = w.Widget()->size();
    // Tab pages are chosen by 1-based value; each one is saved as a PNG in the test output
    // directory.
    for (int page = 1; page <= 8; ++page) {
      KitFill(DEALEREDITWINDOW, "tab_dealer", Value(page));
      const QPixmap shot = w.Widget()->grab();
      EXPECT_TRUE(shot.save(QString::fromStdString(
          (TESTOUTPUTDIR() / ("dealer_page" + std::to_string(page) + ".png")).string())));
    }
    for (const std::string& name : w.ControlNames()) {
      const QWidget* c = w[name].Widget();
      // Each control's rectangle is mapped into window coordinates and must lie within the window
      // size taken before the tabs were switched.
      const QRect r(c->mapTo(w.Widget(), QPoint(0, 0)), c->size());
      EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(r)) << name;
    }
    KitClick(DEALEREDITWINDOW, "b_done");
  });
}

TEST_F(DealerWindow, NotesListAndTheReportingSite) {
  const int64_t id = AddDealer("Acme Payments");
  char asMerch[16];
  // Dealer notes are filed under "DLR" and the dealer id padded to five digits, so id 7 gives
  // "DLR00007". The note for M0000001 is therefore not listed.
  std::snprintf(asMerch, sizeof asMerch, "DLR%05lld", static_cast<long long>(id));
  Exec(SQLSUBSTITUTE("INSERT INTO Notes (`DateTime`,`Type`,Priority,MerchID,`User`,Description) VALUES "
                     "('2026-12-04 09:00:00','NOTE',95,%1,'ANN','Called about fees'),"
                     "('2026-12-13 10:00:00','TASK',0,%1,'ANN','Send the new rates'),"
                     "('2026-12-13 11:00:00','NOTE',95,'M0000001','ANN','Another merchant')",
                     std::string(asMerch)));
  ASSERT_TRUE(SETTSAVE("Website URL", Value("https://portal.example.com/")));
  std::vector<std::string> opened;
  // The opener is replaced so no browser opens; it records the URL and reports success. It is
  // reset to nullptr after the window closes.
  WEBREPORTINGSETOPENER([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // A current user is needed so the session row records who opened the site.
  auto user = std::make_shared<TUser>();
  user->UserID = "clerk";
  OCURUSER = user;
  std::vector<std::string> notes;
  Drive([&](kit::Window& w) {
    notes = Items(w, "list_notes");
    KitClick(DEALEREDITWINDOW, "b_reporting");
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  WEBREPORTINGSETOPENER(nullptr);
  OCURUSER.reset();
  EXPECT_EQ(notes, (std::vector<std::string>{"TASK    0 Send the new rates", "NOTE   10 Called about fees"}));
  ASSERT_EQ(opened.size(), 1u);
  // The URL starts with the configured Website URL followed by "SESSION/".
  EXPECT_EQ(opened[0].rfind("https://portal.example.com/SESSION/", 0), 0u);
  EXPECT_EQ(db->Scalar("SELECT CONCAT(UserID,'|',id_Dealer) FROM WebSession"), "clerk|" + std::to_string(id));
}

TEST_F(DealerWindow, AnotherWorkstationsSaveIsKeptAndAClashIsReported) {
  const int64_t id = AddDealer("Acme Payments", "ResidType=ACTIVE&Portal=Kept");
  AddDealer("Zulu Sales");
  // A second connection stands for another workstation saving the same dealer while the window
  // shows it.
  auto other = Workstation2();
  auto otherSaves = [&](const std::string& set) {
    ASSERT_TRUE(other->Execute(SQLSUBSTITUTE("UPDATE dealer SET " + set + " WHERE id=%1", Decimal(id))));
  };
  // Only looked at: nothing is written over the other workstation's save.
  Drive([&](kit::Window&) {
    otherSaves("Tel='111'");
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_EQ(Column(id, "Tel"), "111");
  EXPECT_TRUE(op->shown.empty());
  // Different fields: both changes are kept (a tag no window shows too).
  Drive([&](kit::Window&) {
    KitFill(DEALEREDITWINDOW, "t_fax", Value("999"));
    KitFill(DEALEREDITWINDOW, "co_plan", Value(4));
    otherSaves("Tel='222', Cargo='ResidType=ACTIVE&Portal=Changed'");
    KitFill(DEALEREDITWINDOW, "co_dealer", Value(2));
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_EQ(Column(id, "Tel"), "222");
  EXPECT_EQ(Column(id, "Fax"), "999");
  EXPECT_EQ(Cargo(id, "ResidType"), "SPFLAT");
  EXPECT_EQ(Cargo(id, "Portal"), "Changed");
  EXPECT_TRUE(op->shown.empty());
  // The same field: reported, nothing written, the dealer stays shown; the
  // second attempt stores the operator's value.
  bool stayed = false;
  // Both sides change Tel. The first Done reports the clash and writes nothing, not even the new
  // Email, and the window stays. The second Done stores the operator's values.
  Drive([&](kit::Window& w) {
    KitFill(DEALEREDITWINDOW, "t_tel", Value("555"));
    KitFill(DEALEREDITWINDOW, "t_email", Value("a@acme.example"));
    otherSaves("Tel='333'");
    KitClick(DEALEREDITWINDOW, "b_done");
    stayed = w.IsActive();
    EXPECT_EQ(Column(id, "Tel"), "333");
    EXPECT_EQ(Column(id, "Email"), "");
    KitClick(DEALEREDITWINDOW, "b_done");
  });
  EXPECT_TRUE(stayed);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text,
            "The dealer Acme Payments was changed on another workstation since it was shown (Tel).\r\n"
            "Nothing was saved; save again to store your values.");
  EXPECT_EQ(Column(id, "Tel"), "555");
  EXPECT_EQ(Column(id, "Email"), "a@acme.example");
}

}  // namespace
