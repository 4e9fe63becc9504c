// The merchants and dealers modules plugged into the shell and the task
// module as the program wires them (PROGRAMWIRESOURCES, part of
// PROGRAMWIRE): merchant mails reach the merchant's address, a new task is
// associated through the real pickers and shows the dealer's name and
// prefix, and new web logins are offered the dealers and merchants.
#include <cstdio>
#include <cstdlib>

#include "MainFixture.h"
#include "common/GetSel.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/BackgroundTasks.h"
#include "shell/MailProc.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"
#include "ui/KitTest.h"
#include "workflow/Tasks.h"

namespace {

class WiringTest : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("INSERT INTO `" + db->Company() +
             "`.dealer (id, Name, Cargo) VALUES (42, 'North Resellers', 'Prefix=NRS1&'), "
             "(7, 'Alpha Direct', 'Prefix=ALPH&')");
    db->Exec("INSERT INTO `" + db->Company() +
             "`.merchant (MerchID, Name, Status, Email, Contact, Dealer) VALUES "
             "('M0000001', 'Corner Shop', 'A', 'shop@example.com', 'Carla Corner', 42), "
             "('M0000002', 'Closed Cafe', 'S', 'cafe@example.com', '', 7)");
    PROGRAMWIRESOURCES();
  }
  void TearDown() override {
    MAILSETMERCHANTSOURCE(nullptr);
    TASKSETPICKERS({});
    TODOSETDEALERSOURCE({});
    USERSETACCESSSOURCES({});
    MERCHCACHECLEAR();
    DEALERCACHECLEAR();
    PRINTSETPRINTERSOURCE(nullptr);
    SETPRINTERFACTORY(nullptr);
    MainFixture::TearDown();
  }
  std::string Company(const std::string& sql) { return db->Scalar(sql); }
  std::string Table(const std::string& t) { return "`" + db->Company() + "`." + t; }
  // The items of the last list picker of that title.
  std::vector<std::string> Offered(const std::string& title) {
    for (auto it = hop->selects.rbegin(); it != hop->selects.rend(); ++it)
      if (it->title == title) return it->items;
    return {};
  }
  static bool Lists(const std::vector<std::string>& items, const std::string& id) {
    for (const auto& i : items)
      if (i.find(id) != std::string::npos) return true;
    return false;
  }
};

// The program's whole wiring plugs them in (in a child process: the menu
// and job registrations of PROGRAMWIRE would outlive this test).
TEST_F(WiringTest, TheProgramsWiringInstallsTheSources) {
  MAILSETMERCHANTSOURCE(nullptr);
  TODOSETDEALERSOURCE({});
  ASSERT_FALSE(MAILHASMERCHANTSOURCE());
  EXPECT_EXIT(
      {
        PROGRAMWIRE();
        bool wired = MAILHASMERCHANTSOURCE() && TODODEALERNAME(42) == "North Resellers" &&
                     TODODEALERPREFIX(42) == "NRS1";
        std::_Exit(wired ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An input form that cannot be laid out reaches the administrator as an
// error mail (in a child process, as above).
TEST_F(WiringTest, TheProgramsWiringMailsAnInputFormLayoutError) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  EXPECT_EXIT(
      {
        PROGRAMWIRE();
        // A number with a number format cannot be shown.
        INPUTWINDOW("Port", {Value("Port")}, {Value(3306)}, {Value(4)});
        const bool mailed =
            db->Scalar("SELECT CONCAT(Recip, '|', Subject, '|', LEFT(Body, 44)) FROM " +
                       Table("MailOut")) ==
            "admin@corvanta.test|ERROR - InputWindow() Layout Error|"
            "InputWindow() - Invalid entry FOR aValues[1]";
        std::_Exit(mailed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Tabular reports print on the workstation's INI [Program] "Report Printer",
// read at each report's start, so a choice from the menu counts at once.
TEST_F(WiringTest, TabularReportsPrintOnTheIniReportPrinter) {
  auto rec = std::make_shared<PrintRecording>();
  SETPRINTERFACTORY([rec]() -> std::unique_ptr<Printer> {
    return std::make_unique<RecordingPrinter>(rec, std::vector<std::string>{"Office", "Back Room"},
                                              "Office");
  });
  struct Case {
    const char* ini;  // nullptr: no value in the INI file
    const char* printer;
  } cases[] = {{nullptr, "DEFAULT"}, {"Back Room", "Back Room"}, {"DEFAULT", "DEFAULT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "(none)");
    if (c.ini) {
      ASSERT_TRUE(SETTSAVEINI("Program", "Report Printer", Value(c.ini)));
    }
    ASSERT_EQ(PRINTSTARTREPORT("Sales"), 30);
    EXPECT_EQ(rec->printerName, c.printer);
    PRINTENDREPORT();
  }
}

// The boarding service, the company settings and the customer-care jobs are
// reachable from their menu items, the dispatcher and the merchant window.
TEST_F(WiringTest, TheProgramsWiringReachesTheBoardingSettingsAndMailJobs) {
  EXPECT_EXIT(
      {
        PROGRAMWIRE();
        bool jobs = true;
        for (const BTJob& j : BTJOBS())
          if (j.name == "PAPIAUTOCHECKSTATUS" || j.name == "MERCHTOUCHPOINTHANDLER" ||
              j.name == "RAPIDONBOARDFOLLOWUP")
            jobs = jobs && j.registered;
        bool wired = jobs && MAINBOARDINGAVAILABLE() && MENUISREGISTERED("SETUP") &&
                     MENUISREGISTERED("SETTEDITOR") && MENUISREGISTERED("PAPICHECKSTATUS");
        std::_Exit(wired ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WiringTest, MerchantMailGoesToTheMerchantsAddressAndLoginsReadItsContact) {
  Up();
  ASSERT_TRUE(MERCHSENDMAIL("M0000001", "Your statement", "See attached", false));
  EXPECT_EQ(Company("SELECT CONCAT(MerchID, '|', Recip, '|', Subject) FROM " + Table("MailOut")),
            "M0000001|shop@example.com|Your statement");
  auto contact = MAILMERCHANTCONTACT("M0000001");
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->name, "Corner Shop");
  EXPECT_EQ(contact->contact, "Carla Corner");
  EXPECT_EQ(contact->dealerName, "North Resellers");
  EXPECT_FALSE(MAILMERCHANTCONTACT("NOSUCH01"));
  // A merchant's primary login shows the merchant's current address and name.
  TUser login;
  login.UserID = "M0000001";
  login.MerchID = "M0000001";
  login.id_Dealer = 0;
  EXPECT_EQ(login.Email(), "shop@example.com");
  EXPECT_EQ(login.Name(), "Corner Shop");
}

TEST_F(WiringTest, NewTaskFromTheMainWindowIsAssociatedThroughThePickers) {
  kit::Window& w = Up();
  struct Case {
    const char* associate;
    const char* pick;
    const char* stored;
    const char* comment;
    const char* shown;
  };
  const Case cases[] = {
      {"With a Dealer", "North Resellers", "DLR00042",
       "NOTE CREATED Associate: DLR - North Resellers", "Dlr NRS1"},
      // Only statuses A and C are offered: the closed cafe is not.
      {"With a Merchant", "1", "M0000001", "NOTE CREATED Associate: M0000001 - Corner Shop",
       "M0000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.associate);
    op->shown.clear();
    db->Exec("DELETE FROM " + Table("NoteItems"));
    db->Exec("DELETE FROM " + Table("Notes"));
    for (const char* a : {"Simple Note to File", "Called about the deposit", c.associate, c.pick})
      op->Answer(a);
    // The note opens in the to-do window, which is closed as it comes up.
    KitWhenModal([](QWidget* modal) {
      if (kit::Window* t = KitFindWindow(KitModalName(modal))) t->Release();
    });
    ASSERT_TRUE(KitClick(w.Name(), "B_TaskNew"));
    EXPECT_TRUE(op->answers.empty()) << ::testing::PrintToString(op->Texts());
    EXPECT_EQ(Company("SELECT CONCAT(MerchID, '|', Description) FROM " + Table("Notes")),
              std::string(c.stored) + "|Called about the deposit");
    EXPECT_EQ(Company("SELECT Content FROM " + Table("NoteItems") + " ORDER BY id LIMIT 1"),
              c.comment);
    if (std::string(c.associate) == "With a Merchant") {
      auto items = Offered("Select the merchant");
      EXPECT_TRUE(Lists(items, "M0000001"));
      EXPECT_FALSE(Lists(items, "M0000002"));
    }
    // The notes view of the task list.
    KitFill(w.Name(), "C_TaskType", Value(3));
    kit::Grid& g = w.GridOf("G_Task");
    ASSERT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.Cell(1, 3).Text(), c.shown);
    KitFill(w.Name(), "C_TaskType", Value(1));
  }
}

TEST_F(WiringTest, NewWebLoginsAreOfferedTheDealersAndTheOpenMerchants) {
  Up();
  OCURUSER->PermList += "U";
  struct Case {
    const char* type;
    const char* pick;
    const char* id;
    const char* stored;
  };
  const Case cases[] = {
      {"Dealer Login", "North Resellers", "dealer01", "42|"},
      {"Merchant Login", "1", "merch0001", "0|M0000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    op->shown.clear();
    op->Answer(c.type);
    op->Answer(c.pick);
    op->Answer(std::string(c.id) + "|Dana Dealerton|dana@example.com");
    op->Answer("no");
    TUserRef user;
    ASSERT_TRUE(USERADDNEW(user)) << ::testing::PrintToString(op->Texts());
    EXPECT_EQ(Company("SELECT CONCAT(id_Dealer, '|', MerchID) FROM " + Table("webusers") +
                      " WHERE UserID = '" + c.id + "'"),
              c.stored);
  }
  // The merchant list holds statuses A, C and N only; the dealers all.
  auto merchants = Offered("Select Merchant for User access");
  EXPECT_TRUE(Lists(merchants, "M0000001"));
  EXPECT_FALSE(Lists(merchants, "M0000002"));
  EXPECT_EQ(Offered("Select Dealer for User access"),
            (std::vector<std::string>{"Alpha Direct", "North Resellers"}));
}

}  // namespace

// Every item of the main menu does its work once the program is wired: none
// answers that it "is not available in this version yet".
TEST_F(WiringTest, EveryMenuItemHasItsOperation) {
  EXPECT_EXIT(
      {
        PROGRAMWIRE();
        std::string missing;
        for (const std::string& key : MENUACTIONKEYS())
          if (!MENUISREGISTERED(key)) missing += key + " ";
        std::fprintf(stderr, "unregistered: [%s]\n", missing.c_str());
        std::_Exit(missing.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "unregistered: \\[\\]");
}
