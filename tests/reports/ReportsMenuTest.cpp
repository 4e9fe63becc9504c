// Every menu item of the revenue, volume and merchant reports runs its
// report from the main menu, and each printed report once into a real PDF.
#include <gtest/gtest.h>

#include <filesystem>

#include "ReportsFixture.h"
#include "platform/ProcessRun.h"
#include "platform/QtPrinter.h"
#include "reports/AvgTicketRpt.h"
#include "reports/MerchListRpt.h"
#include "reports/NoTranRpt.h"
#include "reports/ReportsInstall.h"
#include "reports/RevReport.h"
#include "reports/SalesReport.h"
#include "reports/VolumeRpt.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/QtApp.h"
#include "support/TestUser.h"
#include "ui/Kit.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the menu tests: on top of ReportsFixture it adds the 'B' permission code, a
// signed-in user and a main window, and TearDown undoes each of these so the next test starts with
// no user, no window and no registered menu actions.
class ReportsMenu : public ReportsFixture {
 protected:
  void SetUp() override {
    ReportsFixture::SetUp();
    // When the base setup skipped the test or failed fatally, the permission and user resets and
    // the insert below are not run.
    if (IsSkipped() || HasFatalFailure()) return;
    PERMCODESRESET();
    USERCACHERESET();
    // The single permission code that LogIn("B") grants, so the menu is applied for a user who
    // holds only this code.
    Exec("INSERT INTO rizuziz.PermCodes (Code, Label) VALUES ('B', 'Billing')");
  }
  void TearDown() override {
    // Registers nullptr under every menu action key, so no handler installed during this test is
    // still registered in the next one.
    for (const auto& k : MENUACTIONKEYS()) MENUREGISTER(k, nullptr);
    main_.reset();
    OCURUSER.reset();
    CUSER.clear();
    LLOGGEDIN = false;
    PERMCODESRESET();
    ReportsFixture::TearDown();
  }

  void LogIn(const std::string& letters) {
    // Signs in the test user "tester" with the given permission letters, then sets the logged-in
    // flag.
    SIGNINTESTUSER("tester", letters);
    LLOGGEDIN = true;
  }

  // A small company with a little of everything the reports read.
  void Company() {
    // Dealer 101 is the dealer of the first two merchants; the Class A merchant has none.
    Exec("INSERT INTO dealer (id, Name) VALUES (101, 'Alpha Dealer')");
    // The only merchant with acquirer and processor ids for Visa, MC and debit, so the volume and
    // cost reports have one fully set-up merchant.
    MerchRow a{.id = "M0000001", .name = "Alpha Foods", .dealer = 101, .hstProv = 5,
               .klass = "Retail", .adrs1 = "1 Main St", .tel = "416-555-0101"};
    a.visaMerch = "4001", a.visaAqu = 1, a.visaPro = 1;
    a.mcMerch = "5001", a.mcAqu = 2, a.mcPro = 2;
    a.debitMerch = "D001", a.debitAqu = 1, a.debitPro = 2;
    Merchant(a);
    // No transactions at all, for the no-transactions report.
    Merchant({.id = "M0000002", .name = "Quiet Shop", .dealer = 101});
    // Status "C" is the Class A status that the Class A reports select.
    Merchant({.id = "C0000001", .name = "Class A Shop", .status = "C", .visaMerch = "4009"});
    // One 2025 sale feeds the annual reviews of 2025; the others fall in November and December
    // 2026, the months the printed reports below ask for.
    const char* sales[][3] = {{"2025-05-01 10:00:00", "VISA", "1250.00"},
                              {"2026-11-10 10:00:00", "VISA", "100.00"},
                              {"2026-11-11 10:00:00", "MCRD", "60.00"},
                              {"2026-11-20 10:00:00", "DEBIT", "25.00"},
                              {"2026-12-08 10:00:00", "VISA", "40.00"},
                              {"2026-12-09 10:00:00", "MCRD", "55.00"}};
    // Each row is {date, card, amount}: the card is column 1 and the amount column 2.
    for (const auto& s : sales)
      Tran({.merch = "M0000001", .dateTime = s[0], .amount = s[2], .card = s[1],
            .pinPad = "POS1", .iso = "0.10"});
    // The Class A merchant's one November sale of 900.00, beside 950.00 of acquirer revenue for
    // the same month.
    Tran({.merch = "C0000001", .dateTime = "2026-11-12 10:00:00", .amount = "900.00"});
    Exec("INSERT INTO AcqRevenue (Date,MerchID,id_Acq,Residual,Sales) VALUES "
         "('20261101','C0000001',1,12.50,950.00)");
    Exec("INSERT INTO merchcost (MerchID,Date,Amount) VALUES ('M0000001','20261115',2.75)");
    Exec("INSERT INTO Statements (MerchID,Type,Date,FeesCharges) VALUES "
         "('M0000001','CARD','20261101',19.95)");
    Exec("INSERT INTO MerchAudit (DateTime, MerchID, User, Description) VALUES "
         "('2024-02-01 09:00:00','M0000001','ANN','New')");
  }

  // The main window built by EveryItemRunsItsReport; TearDown resets it after the menu actions are
  // unregistered.
  std::unique_ptr<kit::Window> main_;
};

TEST_F(ReportsMenu, EveryItemRunsItsReport) {
  Company();
  // The window and its menu exist before the reports install their items; the user is applied only
  // after logging in.
  main_ = std::make_unique<kit::Window>("Main", "Corvanta Admin", 900, 600, kit::WindowType::Main);
  MAINMENU(*main_);
  REPORTSINSTALL();
  LogIn("B");
  MENUAPPLYUSER();
  struct Item {
    const char* popup;
    const char* caption;
    const char* asks;  // the first question's title, or "" when it prints at once
    // The document name a finished print must carry, or "" for items that ask a question first.
    const char* prints;
  } items[] = {
      {"Reports", "Gross Profitability Report", "Gross Profit Analysis", ""},
      {"Reports", "Acquirer Cost Analysis (PayFac)", "Acquirer Cost Analysis", ""},
      {"Reports", "Acquirer Revenue Analysis (Class A)", "Acquirer Revenue Analysis", ""},
      {"Reports > Annual Sales Review", "Active (PayFac)", "Sales for calendar year", ""},
      {"Reports > Annual Sales Review", "Class A", "Sales for calendar year", ""},
      {"Reports > Merchant Contact List", "All Merchants", "", "Merchant Contact List"},
      {"Reports > Merchant Contact List", "Active Only", "", "Merchant Contact List"},
      {"Reports > Merchant Contact List", "Inactive Only", "", "Merchant Contact List"},
      {"Reports > Merchant Contact List", "Merch By Class", "Merch By Class", ""},
      {"Reports > Sales Volume", "Period", "Select Period for Report", ""},
      {"Reports > Sales Volume", "Month", "Select the month for Tx Type Report", ""},
      {"Reports > Sales Volume", "Quarter", "Select the quarter for Tx Type Report", ""},
      {"Reports > Sales Volume", "Date Range", "*", ""},
      {"Reports", "Avg Ticket", "", "Avg Ticket and Rate Card"},
      {"Reports > Acquirer/Processor Volume", "Period", "Select Period for Report", ""},
      {"Reports > Acquirer/Processor Volume", "Month", "Select the month for Tx Type Report", ""},
      {"Reports > Acquirer/Processor Volume", "Quarter", "Select the quarter for Tx Type Report",
       ""},
      {"Reports > Acquirer/Processor Volume", "Date Range", "*", ""},
      {"Reports", "Merchants with No Trans", "No Transactions Report", ""},
      {"Reports", "Merchant Sales Trends", "", "Merchant Sales Trends"},
      {"Reports", "Merchant List by Dealer", "", "Merchant List by Dealer"},
      {"Reports", "Platform Fee Report", "Calculate Platform Fees", ""},
  };
  // For each item: find it in the menu, check that its action is registered, fire it, then check
  // what it showed or printed.
  for (const Item& it : items) {
    SCOPED_TRACE(std::string(it.popup) + " > " + it.caption);
    std::optional<MenuItemInfo> info;
    // popup is the submenu path joined by " > "; when more than one entry matches, the last one
    // found is used.
    for (const auto& i : MENUITEMS())
      if (i.popup == it.popup && i.caption == it.caption) info = i;
    ASSERT_TRUE(info);
    EXPECT_TRUE(MENUISREGISTERED(info->action)) << info->action;
    // Resetting what was shown and the sink's started flag and document name before each fire
    // stops one item's output from passing the next item's checks.
    op->shown.clear();
    sink->started = false;
    sink->docName.clear();
    ASSERT_TRUE(main_->FireMenu(info->name));
    // No item may show a message that contains "is not available".
    for (const auto& s : op->shown) EXPECT_EQ(s.text.find("is not available"), std::string::npos);
    // An asks value of "*", used by the date-range items, only requires that something was shown;
    // its title is not compared.
    if (*it.asks) {
      ASSERT_FALSE(op->shown.empty());
      if (std::string(it.asks) != "*") {
        EXPECT_EQ(op->shown.front().title, it.asks);
      }
    }
    // Only items with a prints name are checked for a finished document under that name.
    if (*it.prints) {
      EXPECT_TRUE(sink->ended);
      EXPECT_EQ(sink->docName, it.prints);
    }
  }
}

// One real PDF of each printed report, kept in the test output folder and
// read back with pdftotext.
TEST_F(ReportsMenu, EachPrintedReportAsARealPdf) {
  Company();
  // The factory is cleared here and again at the end, so no printer factory set during this test
  // is left for later tests.
  SETPRINTERFACTORY(nullptr);
  const fs::path out = TESTOUTPUTDIR() / "reports";
  fs::create_directories(out);
  // Each entry names its PDF file, a callable that builds and prints the report, and a phrase the
  // extracted text must contain.
  struct Report {
    const char* file;
    std::function<void()> run;
    const char* shows;
  } reports[] = {
      {"acquirer_revenue.pdf", [] { REVACQREVENUEPRINT(REVACQREVENUEDATA("202611"), "November 2026"); },
       "Acquirer Revenue Analysis"},
      {"acquirer_cost.pdf", [] { REVACQCOSTPRINT(REVACQCOSTDATA("202611"), "November 2026"); },
       "Acquirer Cost Analysis"},
      {"gross_profit.pdf",
       [] { REVGROSSPROFITPRINT(REVGROSSPROFITDATA("202611", false, false), "November 2026", false); },
       "Gross Profitability Analysis"},
      {"merchant_sales_volume.pdf",
       [] { VOLUMEMERCHPRINT(VOLUMECALC(SELMONTHPERIOD(Date::FromYMD(2026, 11, 1))), "November 2026"); },
       "Merchant Sales Volume"},
      {"volume_acquirer_processor.pdf",
       [] { VOLUMEPROCPRINT(VOLUMECALC(SELMONTHPERIOD(Date::FromYMD(2026, 11, 1))), "November 2026"); },
       "Sales Volume by Acquirer and Processor"},
      {"avg_ticket.pdf", [] { AVGTICKETRPT(); }, "Avg Ticket and Rate Card"},
      {"no_transactions.pdf", [this] { op->Answer("3"); NOTRANRPT(); },
       "Merchants With No Transactions"},
      {"annual_review_payfac.pdf",
       [] { SALESREVIEWPRINT(SALESREVIEWDATA("2025", false), "2025", false); },
       "PayFac Annual Sales Review"},
      {"annual_review_classa.pdf",
       [] { SALESREVIEWPRINT(SALESREVIEWDATA("2025", true), "2025", true); },
       "Class A Annual Sales Review"},
      {"contact_list.pdf", [] { MERCHLISTRPT(1); }, "Merchant Contact List"},
      {"sales_trends.pdf", [] { MERCHLISTSALESTRENDS(); }, "Merchant Sales Trends"},
      {"list_by_dealer.pdf", [] { MERCHLISTBYDEALER(); }, "Merchant List by Dealer"},
  };
  for (const Report& r : reports) {
    SCOPED_TRACE(r.file);
    const fs::path pdf = out / r.file;
    // With the old file removed first, the exists check below passes only if this run wrote the
    // file.
    fs::remove(pdf);
    // Sends the next print to this PDF path before the report runs.
    INSTALLQTPRINTER(pdf.string());
    r.run();
    ASSERT_TRUE(fs::exists(pdf));
    // A floor of 1000 bytes rejects a nearly empty file.
    EXPECT_GT(fs::file_size(pdf), 1000u);
    // pdftotext with "-layout" writes the page text to standard output ("-"), which comes back in
    // output; a failed run fails the test with its error.
    const ProcessResult text = PROCESSRUN({"pdftotext", "-layout", pdf.string(), "-"});
    ASSERT_TRUE(text.Ok()) << text.error;
    EXPECT_NE(text.output.find(r.shows), std::string::npos) << text.output;
  }
  SETPRINTERFACTORY(nullptr);
}

}  // namespace
