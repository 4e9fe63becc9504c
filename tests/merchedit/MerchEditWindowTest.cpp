// The "Merchant Maintenance" window driven as the operator drives it:
// search, status filter and filter menu, opening merchants, editing on each
// page, the save with its audit line, refused saves, another workstation.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <QColor>
#include <QKeyEvent>
#include <QPalette>
#include <QWidget>
#include <QListWidget>

#include "data/DataCache.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "merchedit/MerchEditFixture.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"

namespace {

// Adds nothing to the fixture; each test below relies on the merchants it names (ACT00001,
// ACT00002, APP00001, CAN00001, CLA00001) being present when it starts.
class MerchEditWindow : public MerchEditFixture {};

TEST_F(MerchEditWindow, OpensOnTheDefaultListAndSearchesAsOneTypes) {
  // The setting is stored before the window opens, because the list is chosen when MERCHEDIT first
  // runs; the stored 4 reads back as combo value 3 below, so the setting and the combo count one
  // step apart.
  ASSERT_TRUE(SETTSAVE("Default Merch List", Value(Decimal(4))));  // "Application" in the settings
  MERCHEDIT();
  kit::Window& w = Win();
  EXPECT_EQ(w.Title(), "Merchant Maintenance");
  EXPECT_TRUE(w.IsActive());
  EXPECT_EQ(w.Widget()->palette().color(QPalette::Window), QColor(212, 253, 255));
  // The bracketed counts give the merchants per status: two Active, one each in Class A,
  // Application and Cancelled, none Exported or Unknown.
  EXPECT_EQ(Items("cb_showall"), (std::vector<std::string>{"Active [2]", "Class A [1]",
                                                            "Application [1]", "Cancelled [1]",
                                                            "Exported [0]", "Unknown [0]"}));
  EXPECT_EQ(Get("cb_showall").Number(), Decimal(3));
  // With one Application merchant, the list holds one line and that merchant is shown without a
  // click.
  EXPECT_EQ(Items("l_merchants"), std::vector<std::string>{"APP00001 Gamma Gym"});
  EXPECT_EQ(MERCHEDSHOWN(), "APP00001");
  EXPECT_EQ(Get("cb_order", "DisplayValue").Text(), "by Name");
  EXPECT_EQ(Get("tab_1", "ItemCount").Number(), Decimal(11));
  // The "+N" button stays hidden while the search box is empty.
  EXPECT_FALSE(w["but_others"].Visible());
  EXPECT_EQ(Text("t_name"), "Gamma Gym");

  // Entry 1 switches to the Active list, and its first line is shown.
  KitFill(MERCHEDITWINDOW, "cb_showall", Value(1));
  EXPECT_EQ(Items("l_merchants"),
            (std::vector<std::string>{"ACT00001 Alpha Arena", "ACT00002 Beta Bakery"}));
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
  // Each keystroke narrows the list.
  KitFill(MERCHEDITWINDOW, "t_search", Value("b"));
  EXPECT_EQ(Items("l_merchants"), std::vector<std::string>{"ACT00002 Beta Bakery"});
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00002");
  // The box now holds "e" alone, not "be": both active names contain an e, so the list widens back
  // to two lines.
  KitFill(MERCHEDITWINDOW, "t_search", Value("e"));
  EXPECT_EQ(Items("l_merchants").size(), 2u);
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");  // each refresh starts at the first line
  // "e" also matches a cancelled and a Class A merchant.
  EXPECT_TRUE(w["but_others"].Visible());
  // The caption counts the matches outside the current status: the cancelled and the Class A
  // merchant give "+2".
  EXPECT_EQ(Get("but_others", "Caption").Text(), "+2");
  // Answers are queued before the click that raises the box; picking a line moves the status combo
  // to that merchant's list (4) and empties the search.
  op->Answer("Can CAN00001 - Delta Diner");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "but_others"));
  EXPECT_EQ(op->shown.back().title, "Extended Search Results");
  EXPECT_EQ(MERCHEDSHOWN(), "CAN00001");
  EXPECT_EQ(Get("cb_showall").Number(), Decimal(4));
  EXPECT_EQ(Text("t_search"), "");
  EXPECT_EQ(Get("l_merchants", "DisplayValue").Text(), "CAN00001 Delta Diner");

  // The field search.
  op->Answer("Acquirer MID|000005");
  op->Answer("1");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "but_advance"));
  EXPECT_EQ(MERCHEDSHOWN(), "CLA00001");
  EXPECT_EQ(op->shown.back().title, "1 found matching '000005'");
}

// A refresh the operator starts selects the first line; only a merchant
// named by a call (or picked from a search) is looked for, and naming one
// clears the search text, also when it is the merchant shown.
TEST_F(MerchEditWindow, ARefreshStartsAtTheFirstLineUnlessAMerchantIsNamed) {
  // Starts on the second line so the first step shows that a search resets to the first line
  // rather than keeping the shown merchant.
  MERCHEDIT("ACT00002");
  // One action per step and the state the window must be in after it.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* shown;
    const char* search;
    size_t lines;
  };
  // Trace: "a" matches both names, so ACT00001 is shown; naming ACT00002 finds it and clears "a";
  // sorting starts at the first line; "beta" leaves one line; naming the shown ACT00002 still
  // clears "beta" and lists both again.
  const Step steps[] = {
      {"search matching both", [] { KitFill(MERCHEDITWINDOW, "t_search", Value("a")); },
       "ACT00001", "a", 2},
      {"call naming the second", [] { MERCHEDIT("ACT00002"); }, "ACT00002", "", 2},
      {"sort by MID", [] { KitFill(MERCHEDITWINDOW, "cb_order", Value(1)); }, "ACT00001", "", 2},
      {"search for the second", [] { KitFill(MERCHEDITWINDOW, "t_search", Value("beta")); },
       "ACT00002", "beta", 1},
      {"call naming the one shown", [] { MERCHEDIT("ACT00002"); }, "ACT00002", "", 2},
      {"sort by name", [] { KitFill(MERCHEDITWINDOW, "cb_order", Value(2)); }, "ACT00001", "", 2},
  };
  // The steps run in order, each from the state the previous one left.
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(MERCHEDSHOWN(), s.shown) << s.what;
    EXPECT_EQ(Text("t_search"), s.search) << s.what;
    EXPECT_EQ(Items("l_merchants").size(), s.lines) << s.what;
  }
}

// Each menu filter replaces the last: after "North Sales" only ACT00001 is listed, though "Zed
// Bank merchants" had left only ACT00002.
TEST_F(MerchEditWindow, FilterMenuSetsOneFilterAtATime) {
  MERCHEDIT("ACT00001");
  kit::Window& w = Win();
  // Exactly one menu item may carry the caption; a missing or repeated caption stops the test at
  // that step.
  auto fire = [&](const std::string& caption) {
    const auto names = w.MenuItemsByCaption(caption);
    ASSERT_EQ(names.size(), 1u) << caption;
    ASSERT_TRUE(w.FireMenu(names[0]));
  };
  ASSERT_NO_FATAL_FAILURE(fire("Zed Bank merchants"));
  EXPECT_EQ(Items("l_merchants"), std::vector<std::string>{"ACT00002 Beta Bakery"});
  ASSERT_NO_FATAL_FAILURE(fire("North Sales"));
  EXPECT_EQ(Items("l_merchants"), std::vector<std::string>{"ACT00001 Alpha Arena"});
  ASSERT_NO_FATAL_FAILURE(fire("<no province set>"));
  EXPECT_EQ(Items("l_merchants"), std::vector<std::string>{"ACT00002 Beta Bakery"});
  ASSERT_NO_FATAL_FAILURE(fire("Debit/Credit N/Q($)"));
  EXPECT_EQ(Items("l_merchants"), std::vector<std::string>{"ACT00002 Beta Bakery"});
  // Removing the filters brings back both active merchants.
  ASSERT_NO_FATAL_FAILURE(fire("Remove filters"));
  EXPECT_EQ(Items("l_merchants").size(), 2u);
  // Cancelled and exported merchants give no acquirer filter.
  EXPECT_TRUE(w.MenuItemsByCaption("UNKNOWN merchants").empty());
  // Order value 1 is the MID order, as in the previous test.
  KitFill(MERCHEDITWINDOW, "cb_order", Value(1));
  EXPECT_EQ(Items("l_merchants").front(), "ACT00001 Alpha Arena");
}

// Every bound page edited, then leaving the merchant: one confirmation, one
// audit line, and another workstation sees it after its cache flush.
TEST_F(MerchEditWindow, EditsOnEveryPageSaveWithAuditAndReachTheOtherWorkstation) {
  // Runs before the fork, so whatever it does happens once and not in both processes.
  CACHEFLUSH(true);
  // toChild carries the single "go" byte; toParent carries the child's newline-ended report lines.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The other workstation: a process of its own with its own connection
    // and cache. The parent's connection object is left alone (never closed
    // from here).
    // Never outlives the test: the parent's end closing ends it, and so does time.
    close(toChild[1]);
    // Each side closes the ends it does not use; if the child kept toChild[1] open, the parent
    // closing its copy would never give the child end of file.
    close(toParent[0]);
    // With the default SIGALRM action the child ends after 120 seconds even if the parent neither
    // writes nor closes.
    alarm(120);
    // This reference is never released, so switching to the new server below cannot drop the last
    // reference to the inherited one.
    static auto* keep = new std::shared_ptr<TMySQLServer>(OSERVER);
    (void)keep;
    const auto& i = db->Info();
    // A fresh connection with the parent's host, user, password and port; the resets that follow
    // make the child's first read come from the database.
    auto mine = TMySQLServer::New(i.host, i.user, i.password, i.port);
    SQLSETSERVER(mine);
    SQLUSECOMPANY();
    CACHERESET();
    MERCHCACHECLEAR();
    CACHEFLUSH(true);
    // The write result is cast away; a lost line shows up as a mismatch in the parent's readLine.
    auto say = [&](const std::string& s) {
      const std::string line = s + "\n";
      (void)!write(toParent[1], line.data(), line.size());
    };
    say("before:" + MERCHNAME("ACT00001"));
    char go;
    (void)!read(toChild[0], &go, 1);
    // No flush between: the child's cache still gives the old name after the parent's save.
    say("cached:" + MERCHNAME("ACT00001"));
    // After this flush the read returns the saved name.
    CACHEFLUSH();
    say("after:" + MERCHNAME("ACT00001"));
    // _exit skips static destructors and atexit handlers, so the child tears down nothing it
    // inherited.
    _exit(0);
  }
  close(toChild[0]);
  close(toParent[1]);
  // Runs on every way out of the test, a failed ASSERT included: closing the write end releases
  // the child's read, and waitpid collects it.
  struct Reap {
    pid_t pid;
    int fd;
    ~Reap() {
      close(fd);  // the child reads end of file and ends
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
  } reap{pid, toChild[1]};
  // Reads byte by byte up to the newline; at end of file it returns what it has, so a dead child
  // gives an empty or partial line and the EXPECT fails instead of hanging.
  auto readLine = [&] {
    std::string s;
    char ch;
    while (read(toParent[0], &ch, 1) == 1 && ch != '\n') s += ch;
    return s;
  };
  EXPECT_EQ(readLine(), "before:Alpha Arena");

  MERCHEDIT("ACT00001");
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
  // One edit on each of four pages; none is written until the merchant is left.
  KitFill(MERCHEDITWINDOW, "t_name", Value("Alpha Arena Ltd"));
  KitFill(MERCHEDITWINDOW, "co_lang", Value(2));
  Page(2);
  KitFill(MERCHEDITWINDOW, "t_crdisc", Value("2.750"));
  Page(4);
  KitFill(MERCHEDITWINDOW, "t_visamerch", Value("8000-000-111"));
  Page(5);
  KitFill(MERCHEDITWINDOW, "cb_allowrefund", Value(true));
  // Answers the confirmation the save raises when Pick leaves ACT00001.
  op->Answer("ok");
  Pick("ACT00002");
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00002");
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().title, "Merchant Profile Update");

  // The save normalises: "2.750" is stored as 2.7500 and the dashes leave the MID, while the audit
  // prints 2.75 without trailing zeros.
  EXPECT_EQ(Stored("ACT00001", "Name"), "Alpha Arena Ltd");
  EXPECT_EQ(Stored("ACT00001", "CRDisc"), "2.7500");
  EXPECT_EQ(Stored("ACT00001", "VisaMerch"), "8000000111");
  const Array audit = MERCHAUDITLIST("ACT00001", 1);
  ASSERT_EQ(audit.size(), 1u);
  const std::string line = audit[0].Text();
  // All five changes land in the one audit entry.
  for (const char* part : {"NAME : OLD=Alpha Arena NEW=Alpha Arena Ltd", "CRDISC : OLD=2.9 NEW=2.75",
                           "VISAMERCH : OLD=8000000001 NEW=8000000111", "Lang : OLD=E NEW=F",
                           "AllowRefund : OLD=.F. NEW=.T."})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in\n" << line;

  // The child is released only after the save has been stored.
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  EXPECT_EQ(readLine(), "cached:Alpha Arena");
  EXPECT_EQ(readLine(), "after:Alpha Arena Ltd");
  // The write end to the child is closed by reap when the test returns.
  close(toParent[0]);
}

// Page operations write at once with their own audit lines and do not count as unsaved merchant
// edits.
TEST_F(MerchEditWindow, PagesListTheirRowsAndWriteAtOnceWithTheirAuditLines) {
  MERCHEDIT("ACT00001");
  // Info.
  EXPECT_EQ(Get("l_merchid", "Caption").Text(), "ACT00001");
  EXPECT_EQ(Get("b_user", "Caption").Text(), "Create");
  EXPECT_EQ(Get("co_dealer", "DisplayValue").Text(), "North Sales");
  EXPECT_EQ(Get("CO_Class", "DisplayValue").Text(), "HOCKEY");
  // Charges.
  Page(3);
  ASSERT_EQ(Items("list_rec").size(), 1u);
  EXPECT_NE(Text("edit_post").find("2026-12-01 Paper rolls"), std::string::npos);
  // Answer fields are "|"-separated; the negative amount is refused with a stop box and the list
  // keeps its one row.
  op->Answer("Bad|-5|no|1|20261214|0");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_reccustom"));
  EXPECT_EQ(LASTSTOPBOX(*op), "Recurring billing: Amount and Dealer Cost cannot be negative");
  EXPECT_EQ(Items("list_rec").size(), 1u);
  // Trace: the date 20261214 with "no" to billing this month gives NextBilling 2027-01-14
  // 00:00:01, and the "yes" copies 9.95 into DlrCost.
  op->Answer("Support plan|9.95|no|1|20261214|0");
  op->Answer("yes");  // the dealer cost becomes the amount
  op->Answer("no");   // first billed next month
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_reccustom"));
  ASSERT_EQ(Items("list_rec").size(), 2u);
  EXPECT_EQ(db->Scalar("SELECT CONCAT(DlrCost,'|',NextBilling) FROM RecBilling WHERE Descrip='Support plan'"),
            "9.95|2027-01-14 00:00:01");
  EXPECT_NE(MERCHAUDITLIST("ACT00001", 1)[0].Text().find("NEW RECBILL: Support plan"), std::string::npos);
  // No answer is queued: the delete goes through without asking, leaving one row and a DELETED
  // audit line.
  KitFill(MERCHEDITWINDOW, "list_rec", Value(1));
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_recdel"));
  EXPECT_EQ(Items("list_rec").size(), 1u);
  EXPECT_NE(MERCHAUDITLIST("ACT00001", 1)[0].Text().find("  DELETED Terminal rental"), std::string::npos);

  // MID/TID.
  Page(4);
  EXPECT_EQ(Items("list_TID1"), std::vector<std::string>{
                                    "T0001                Elavon                  "});
  // A terminal ID of blanks counts as empty.
  KitFill(MERCHEDITWINDOW, "text_TID1", Value("   "));
  KitFill(MERCHEDITWINDOW, "combo_TID1", Value(1));
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_addtid"));
  EXPECT_EQ(LASTSTOPBOX(*op), "CorvantaAdm: Cannot add an empty terminal ID");
  KitFill(MERCHEDITWINDOW, "text_TID1", Value("T0002"));
  // Combo value 0 is no processor, so a valid ID is still refused; neither refused add wrote a
  // row.
  KitFill(MERCHEDITWINDOW, "combo_TID1", Value(0));
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_addtid"));
  EXPECT_EQ(LASTSTOPBOX(*op), "CorvantaAdm: You must specify the processor that issued the terminal ID");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM TerminalID"), 1);
  KitFill(MERCHEDITWINDOW, "text_TID1", Value("T0002"));
  KitFill(MERCHEDITWINDOW, "combo_TID1", Value(2));  // "Global Payments", by name
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_addtid"));
  ASSERT_EQ(Items("list_TID1").size(), 2u);
  EXPECT_NE(MERCHAUDITLIST("ACT00001", 1)[0].Text().find("ADD Terminal TID:T0002 Proc:Global Payments"),
            std::string::npos);
  // A successful add empties the ID box.
  EXPECT_EQ(Text("text_TID1"), "");
  KitFill(MERCHEDITWINDOW, "list_TID1", Value(2));
  op->Answer("yes");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_deltid"));
  // The question quotes the selected list line, cut short, after a CRLF.
  EXPECT_EQ(op->shown.back().text,
            "Do you want to delete terminal ID\r\nT0002                Glo");
  EXPECT_EQ(Items("list_TID1").size(), 1u);
  EXPECT_NE(MERCHAUDITLIST("ACT00001", 1)[0].Text().find("DELETE Terminal TID:T0002 Proc:Global Payments"),
            std::string::npos);
  EXPECT_EQ(Get("l_vol1", "Caption").Text(), "");
  // The volume captions stay empty until b_QuickVol; the refund line gives 50 of 1000 in sales as
  // 5.000%.
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_QuickVol"));
  EXPECT_EQ(Get("l_vol2", "Caption").Text(), "Card Sales     2      1000  500.00");
  EXPECT_EQ(Get("l_vol3", "Caption").Text(), "Refunds        1        50  5.000%");
  EXPECT_FALSE(Win()["b_StartPAPI"].Visible());

  // Boarding: "New PAPI App" starts the boarding service, then the list reloads.
  Page(10);
  EXPECT_EQ(Items("list_papi"), std::vector<std::string>{"WAIT 08:05 BRD-1001"});
  std::vector<std::string> started;
  // The boarding hook records the merchant and inserts the row the service would; it is cleared
  // right after the click so later code sees no hook.
  MAINSETBOARDINGSTART([&](const std::string& id) {
    started.push_back(id);
    return OSERVER->Execute(
        "INSERT INTO elavonpapi (MerchID,`DateTime`,Status,BoardingID) VALUES "
        "('ACT00001','2026-12-14 09:30:00','WAIT','BRD-1002')");
  });
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_newpapi"));
  MAINSETBOARDINGSTART(nullptr);
  EXPECT_EQ(started, std::vector<std::string>{"ACT00001"});
  // The reloaded list puts the new 09:30 row before the 08:05 one.
  EXPECT_EQ(Items("list_papi").front(), "WAIT 09:30 BRD-1002");

  // Notes, Inventory, Files, Gateway.
  Page(6);
  EXPECT_EQ(Items("list_Note"), std::vector<std::string>{"NOTE    3 Called about rental"});
  const auto mails = Items("list_Mail");
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].substr(0, 19), "Mail Errors Welcome");
  EXPECT_EQ(mails[1].substr(0, 30), "01/12 14:05 November statement");
  Page(7);
  EXPECT_EQ(Items("list_Inv1"), std::vector<std::string>{"RENT V400 SN1001"});
  op->Answer("no");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_invdeact"));
  EXPECT_EQ(op->shown.back().title, "De-activate Device");
  // rfind with position 0 checks that the text begins with that sentence.
  EXPECT_EQ(op->shown.back().text.rfind("De-activate this device that is RENTED by the merchant?", 0), 0u);
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_invunswap"));
  EXPECT_EQ(LASTSTOPBOX(*op), "Cancel Service Swap: Only a SWAP device can be un-swapped");
  Page(8);
  EXPECT_EQ(Items("list_Files"), std::vector<std::string>{"Contract +Note [contract.pdf]"});
  Page(9);
  EXPECT_EQ(Text("eb_gateinfo"), "No gateway terminals found");
  EXPECT_FALSE(Win()["b_pushtermid"].Visible());
  EXPECT_FALSE(Win()["b_gateedit"].Enabled());
  // History: the newest first, masked.
  Page(11);
  const std::string his = Text("list_His");
  // Newest first: the TID deletion made in this test comes before the older status change.
  EXPECT_LT(his.find("DELETE Terminal TID:T0002"), his.find("STATUS : OLD=N NEW=A"));
  // None of those changes is an unsaved edit of the merchant.
  op->shown.clear();
  Pick("ACT00002");
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00002");
  EXPECT_TRUE(op->shown.empty()) << op->shown.front().text;
}

TEST_F(MerchEditWindow, RefusedSaveKeepsTheMerchantAndItsEdits) {
  MERCHEDIT("ACT00001");
  // The rented device keeps the merchant Active.
  KitFill(MERCHEDITWINDOW, "co_status", Value(4));
  EXPECT_EQ(LASTSTOPBOX(*op),
            "Cannot de-activate merchant: Merchant cannot be de-activated with live inventory items attached");
  EXPECT_EQ(Get("co_status").Number(), Decimal(2));
  // A rule refuses: the merchant, its line and the typed value stay, and the
  // message shows once.
  KitFill(MERCHEDITWINDOW, "t_email", Value("alpha@"));
  op->shown.clear();
  Pick("ACT00002");
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
  EXPECT_EQ(Get("l_merchants", "DisplayValue").Text(), "ACT00001 Alpha Arena");
  EXPECT_EQ(Text("t_email"), "alpha@");
  // Exactly one box: the rule's message, with no save confirmation after it.
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "Email address entered is invalid");
  // "Exit" is refused too, and so is a call pointing the window elsewhere.
  EXPECT_FALSE(MERCHEDEXIT());
  EXPECT_TRUE(Win().IsActive());
  // The hook sends MAINOPENMERCHANT to MERCHEDIT, which also goes through the refused save; it is
  // cleared right after.
  MAINSETOPENMERCHANT([](const std::string& id) { MERCHEDIT(id); });
  MAINOPENMERCHANT("APP00001");
  MAINSETOPENMERCHANT(nullptr);
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
  // Escape asks the same save.
  KitCloseBox(Win().Widget());
  KitPump();
  EXPECT_TRUE(Win().IsActive());
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
  // Corrected: Escape saves and closes the window.
  KitFill(MERCHEDITWINDOW, "t_email", Value("alpha@arena.example"));
  KitFill(MERCHEDITWINDOW, "t_tel", Value("416-555-0123"));
  // Answers the save confirmation; the save succeeds, so the window closes and shows no merchant.
  op->Answer("ok");
  KitCloseBox(Win().Widget());
  KitPump();
  EXPECT_EQ(MERCHEDSHOWN(), "");
  EXPECT_EQ(Stored("ACT00001", "Email"), "alpha@arena.example");
  EXPECT_EQ(Stored("ACT00001", "Tel"), "416-555-0123");
  // Opened again; "Exit" closes it.
  MERCHEDIT("ACT00001");
  // button_2 is the window's Exit button.
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "button_2"));
  KitPump();
  EXPECT_EQ(MERCHEDSHOWN(), "");
}

TEST_F(MerchEditWindow, ClassAAndTheBillingPage) {
  MERCHEDIT("ACT00002");
  Page(2);
  EXPECT_EQ(Get("l_cr", "Caption").Text(), "CREDIT");  // "Debit/Credit N/Q($)" is STANDARD
  EXPECT_FALSE(Win()["cb_autouser"].Visible());
  // Class A: no billing, the billing controls hidden.
  KitFill(MERCHEDITWINDOW, "co_status", Value(3));
  EXPECT_EQ(Get("co_BillType", "DisplayValue").Text(), "No Billing");
  EXPECT_FALSE(Win()["co_BillPlan"].Visible());
  EXPECT_TRUE(Win()["cb_PayType"].Visible());
  KitFill(MERCHEDITWINDOW, "co_status", Value(2));
  KitFill(MERCHEDITWINDOW, "co_BillType", Value(1));
  EXPECT_TRUE(Win()["co_BillPlan"].Visible());
  // A customer-pay plan checks and locks "UserFee".
  KitFill(MERCHEDITWINDOW, "co_BillPlan", Value(6));
  EXPECT_TRUE(Get("cb_autouser").Logical());
  EXPECT_FALSE(Win()["cb_autouser"].Enabled());
  EXPECT_FALSE(Win()["t_dbReffee"].Visible());
  // The funding account: digits of the right shape only, shown masked.
  KitFill(MERCHEDITWINDOW, "c_Funding", Value(true));
  // "12" is too short for the account, so it is refused and the caption stays "Billing Account".
  op->Answer("0012 12345 12");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_FundAcct"));
  EXPECT_EQ(op->shown.back().title, "Set Funding Bank Account");
  EXPECT_EQ(Get("l_FundAcct", "Caption").Text(), "Billing Account");
  op->Answer("0012 12345 1234567");
  ASSERT_TRUE(KitClick(MERCHEDITWINDOW, "b_FundAcct"));
  // Masked on screen: of 1234567 only the last three digits, 567, stay readable.
  EXPECT_EQ(Get("l_FundAcct", "Caption").Text(), "0012 12345 ****567");
  EXPECT_EQ(Get("l_FundBal", "Caption").Text(), "Balance: 0.00");
  // Leaving stores it, with its audit line masked.
  KitFill(MERCHEDITWINDOW, "cb_autouser", Value(true));
  op->Answer("ok");
  Pick("ACT00001");
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001") << LASTSTOPBOX(*op);
  EXPECT_EQ(MERCHFUNDINGACCT("ACT00002").account, "1234567");
  const std::string audit = MERCHAUDITLIST("ACT00002", 1)[0].Text();
  EXPECT_NE(audit.find("FundingAcct : OLD= NEW=*************567"), std::string::npos) << audit;
}

TEST_F(MerchEditWindow, KeyboardHelpAndTheMenuItem) {
  std::vector<std::string> topics;
  KitSetHelpHandler([&](const std::string& t) { topics.push_back(t); });
  // After installing, the menu entry is registered and MAINOPENMERCHANT reaches the window,
  // switching the status combo to the list of CLA00001 (2).
  MERCHEDINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("MERCHEDIT"));
  MAINOPENMERCHANT("CLA00001");
  EXPECT_EQ(MERCHEDSHOWN(), "CLA00001");
  EXPECT_EQ(Get("cb_showall").Number(), Decimal(2));
  EXPECT_TRUE(KitPressHotKey(MERCHEDITWINDOW, "F1"));
  EXPECT_EQ(topics, std::vector<std::string>{"MerchEdit"});
  // Arrowing through the list shows each merchant in turn.
  KitFill(MERCHEDITWINDOW, "cb_showall", Value(1));
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
  auto* list = qobject_cast<QListWidget*>(Win()["l_merchants"].Widget());
  ASSERT_NE(list, nullptr);
  list->setFocus();
  // A Down key on the focused list moves one line, and that selection change alone shows ACT00002.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(list, &down);
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00002");
  // Clears every global hook this test set, so later tests start with none.
  MENUREGISTER("MERCHEDIT", nullptr);
  MAINSETOPENMERCHANT(nullptr);
  MAINSETTIDRELOAD(nullptr);
  KitSetHelpHandler(nullptr);
}

}  // namespace
