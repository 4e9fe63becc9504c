// The developer tools of the Utilities menu, each run through the test driver
// as a developer would run it: developer mode, the X letter, and the user
// named in INI [Program] "DeveloperUsers".
#include <filesystem>
#include <fstream>

#include "DriverRun.h"
#include "MainFixture.h"

namespace fs = std::filesystem;

namespace {

// Fixture that makes admin a developer through DEBUG mode, letter X and the DeveloperUsers list,
// then adds a dealer, two active merchants, three transactions and three funding rows for the
// tools to read.
class DevToolsDriver : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Ini("Program", "OpMode", Value("DEBUG"));
    // The list gives "Admin" after a comma and a space, while the driver signs in as "admin", and
    // the tools still run for that user.
    Ini("Program", "DeveloperUsers", Value("bob, Admin"));
    Exec("UPDATE `%c`.webusers SET Permissions = 'LWX' WHERE UserID = 'admin'");
    Exec("INSERT INTO `%c`.dealer (id, Name) VALUES (7, 'North Dealer')");
    // The second merchant's Visa and Mastercard numbers differ, which keeps it out of the rate
    // review.
    Exec("INSERT INTO `%c`.merchant (MerchID, Name, Dealer, Status, VisaMerch, McrdMerch) VALUES "
         "('M0000001', 'Corner Cafe', 7, 'A', '4000111', '4000111'), "
         "('M0000002', 'Book Nook', 7, 'A', '4000222', '5000222')");
    // The 30.00 sale falls on the month's last day but posts in the next month, while the refund
    // posts the same day; this is what splits the two monthly totals.
    Exec("INSERT INTO `%c`.`transaction` (MerchantID, `DateTime`, PostDate, TranType, Amount, "
         "CardType, Approved) VALUES "
         "('M0000001', '2026-03-04 10:00:00', '2026-03-05 10:00:00', 'SALE', 120.00, 'VISA', 1), "
         "('M0000001', '2026-03-31 23:00:00', '2026-04-01 10:00:00', 'SALE', 30.00, 'VISA', 1), "
         "('M0000001', '2026-03-06 10:00:00', '2026-03-06 10:00:00', 'RETN', 20.00, 'VISA', 1)");
    // Two funding rows of the first merchant fall before the date typed later, and the second
    // merchant's row falls after it.
    Exec("INSERT INTO `%c`.funding (`DateTime`, FileName, MerchID, TranType, RefNum, SettNum, "
         "Amount, Fees, Total, Balance) VALUES "
         "('2026-12-01 10:00:00', 'F1', 'M0000001', 'SALE', 'R1', '', 100.00, 2.50, 97.50, 0), "
         "('2026-12-02 10:00:00', 'F1', 'M0000001', 'SALE', 'R2', '', 50.00, 1.25, 48.75, 0), "
         "('2026-12-20 10:00:00', 'F2', 'M0000002', 'SALE', 'R3', '', 10.00, 0.25, 9.75, 0)");
  }
  // Replaces every %c marker with the company's schema name before running the SQL.
  void Exec(std::string sql) {
    for (size_t at; (at = sql.find("%c")) != std::string::npos;) sql.replace(at, 2, db->Company());
    db->Exec(sql);
  }

  // Runs the menu item with the answers; the driver's output lines.
  std::vector<std::string> Run(const std::string& caption, const std::string& answers,
                               int expectedCode = 0) {
    // The driver reads this file, one answer line per prompt.
    const std::string file = CPROGRAMFOLDER + "answers.txt";
    std::ofstream(file) << answers;
    // Runs the item from the Utilities popup as admin with the driver's clock fixed, so date
    // defaults and file names do not depend on the day of the run.
    Ran r = Drive({"--folder", CPROGRAMFOLDER, "--company", db->Company(), "--user", "admin",
                   "--menu", caption, "--popup", "Utilities", "--answers", file,
                   "--clock", "2026-12-15 09:00:00"},
                  kPassword);
    // A wrong exit code prints the whole output, and last keeps that output for later searches.
    EXPECT_EQ(r.code, expectedCode) << r.out;
    last = r.out;
    return Lines(r.out);
  }
  // Every expected line, in this order, each starting as given.
  void InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // at only moves forward, so expected lines found out of order fail, while any lines between
    // them are skipped.
    size_t at = 0;
    for (const auto& e : expected) {
      while (at < lines.size() && lines[at].rfind(e, 0) != 0) ++at;
      // The ASSERT returns from InOrder only; the calling test goes on with its other checks.
      ASSERT_LT(at, lines.size()) << "missing in order: " << e << "\n" << last;
      ++at;
    }
  }
  static std::string Read(const fs::path& p) {
    // Binary mode keeps the \r\n of CSV and report files exactly as written.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Reads a file from the program folder's opened subfolder, under the name the driver opened it
  // with.
  std::string Opened(const std::string& name) {
    return Read(fs::path(CPROGRAMFOLDER) / "opened" / name);
  }
  std::string last;
};

// The picker prompt as the driver prints it, with items separated by |; an answer may name an item
// or give its 1-based position, as "4" and "7" do below.
const std::string kPicker =
    "SELECT \"Utility Functions\" \"List the network interfaces|Throw a runtime error|Get Merchant "
    "Monthly Sales|Test an auto-generated data class|Generate rate review to csv files|Run a test "
    "funding on a merchant|Display all messages in MerchantCls by Type|Default Test\"";

}  // namespace

TEST_F(DevToolsDriver, DeveloperTestsEachRunFromThePicker) {
  // An answer naming the item picks it, and the resulting message must list the loopback address.
  InOrder(Run("Developer Tests", "List the network interfaces\n"),
          {"MENU \"Utilities\" \"Developer Tests\"", kPicker, "ANSWER \"List the network",
           "MESSAGE INFO \"Network Interfaces\"", "RESULT done", "END 0"});
  EXPECT_NE(last.find("127.0.0.1"), std::string::npos) << last;

  // Position 4 is the data-class item, which only reports that it has nothing to show.
  InOrder(Run("Developer Tests", "4\n"),
          {kPicker, "MESSAGE INFO \"Utility Functions\" \"Nothing here\"", "RESULT done"});

  InOrder(Run("Developer Tests", "Display all messages in MerchantCls by Type\nM0000001\n"),
          {"INPUT \"Test Default\" \"Enter Merchant ID\"", "ANSWER \"M0000001\"",
           "TEXT INFO \"Object Data\" \"MerchantCls M0000001"});
  // The object dump, with its line breaks escaped as \r\n, holds a DATA section and the MerchID
  // column.
  EXPECT_NE(last.find("DATA (columns)"), std::string::npos);
  EXPECT_NE(last.find(" MerchID\\r\\n"), std::string::npos) << last;
  // "7" picks the messages display by position; an unknown merchant ID gets a stop box, and the
  // run still ends as done.
  InOrder(Run("Developer Tests", "7\nNOSUCH01\n"),
          {"MESSAGE STOP \"Test Default\" \"Merchant not found\"", "RESULT done"});

  // The error handler takes the fault as it takes any unforeseen one: the
  // "Program Error" box, then the end of the program.
  InOrder(Run("Developer Tests", "Throw a runtime error\n", 70),
          {kPicker, "ANSWER \"Throw a runtime error\"",
           "MESSAGE STOP \"Program Error\" \"Error BASE/1003  Variable does not exist",
           "EXIT 70", "END 70"});
}

TEST_F(DevToolsDriver, MonthlySalesByTransactionAndSettlementDate) {
  // The merchants offered are the active and the closed ones.
  Exec("INSERT INTO `%c`.merchant (MerchID, Name, Dealer, Status) VALUES "
       "('M0000003', 'Closed Shop', 7, 'S'), ('M0000004', 'Direct Deli', 7, 'C')");
  // "1" picks the first merchant offered and <cancel> ends the next prompt; the merchant with
  // status S is offered, the one with C is not.
  InOrder(Run("Developer Tests", "Get Merchant Monthly Sales\nMarch 2026\n1\n<cancel>\n"),
          {"ANSWER \"Get Merchant Monthly Sales\"",
           "SELECT \"Select the merchant\" \"M0000001 - Corner Cafe [A]|M0000002 - Book Nook "
           "[A]|M0000003 - Closed Shop [S]\"",
           "MESSAGE INFO \"Monthly Sales\" \"M0000001 ", "RESULT done"});
  // By transaction time the month holds both sales, 120.00 + 30.00 = 150.00 over 2, plus the 20.00
  // refund.
  EXPECT_NE(last.find("Transaction Date\\r\\nSales [2] $150.00 Refunds [1] $20.00"),
            std::string::npos)
      << last;
  // By posting time the 30.00 sale moves to the next month, leaving 1 sale of 120.00, and the
  // same-day refund stays.
  EXPECT_NE(last.find("Settlement Date\\r\\nSales [1] $120.00 Refunds [1] $20.00"),
            std::string::npos)
      << last;
}

// The test funding computes the payout of one merchant and opens its report;
// the ledger, its balances and the payout runs stay exactly as they were.
TEST_F(DevToolsDriver, TestFundingWritesNothingToTheLedger) {
  // A row count and a sum of CRC32 over id, settlement number, balance and cargo of every funding
  // row, taken before and after the run to catch any change.
  const std::string before =
      db->Scalar("SELECT CONCAT(COUNT(*), '/', SUM(CRC32(CONCAT_WS('|', id, SettNum, Balance, "
                 "IFNULL(Cargo,''))))) FROM `" + db->Company() + "`.funding");
  const std::string runs = "SELECT COUNT(*) FROM `" + db->Company() + "`.FundPayRun";
  const std::string runsBefore = db->Scalar(runs);
  // The date typed admits only the first merchant's funding rows, and "1" picks that merchant from
  // the list.
  InOrder(Run("Developer Tests", "Run a test funding on a merchant\n2026-12-10\n1\n"),
          {"ANSWER \"Run a test funding", "SELECT \"Test Funding for Merchant\" \"M0000001 "
                                          "Corner Cafe\"",
           "OPEN \"", "RESULT done"});
  EXPECT_EQ(last.find("M0000002"), std::string::npos) << "its sales are after the date";
  const std::string report = Opened("FundTestReport.htm");
  EXPECT_NE(report.find("M0000001"), std::string::npos) << report;
  // 97.50 + 48.75 = 146.25, the net of the first merchant's two funding rows.
  EXPECT_NE(report.find("146.25"), std::string::npos) << report;
  EXPECT_EQ(db->Scalar("SELECT CONCAT(COUNT(*), '/', SUM(CRC32(CONCAT_WS('|', id, SettNum, "
                       "Balance, IFNULL(Cargo,''))))) FROM `" + db->Company() + "`.funding"),
            before);
  // No payout run was recorded.
  EXPECT_EQ(db->Scalar(runs), runsBefore);
}

// The rate review of a dealer's year: one file per month with sales, the
// merchants' totals, and the monthly summary opened.
TEST_F(DevToolsDriver, RateReviewWritesTheMonthsAndOpensTheSummary) {
  // Numbers that are equal because both are blank count as equal.
  Exec("INSERT INTO `%c`.merchant (MerchID, Name, Dealer, Status, VisaMerch, McrdMerch) VALUES "
       "('M0000005', 'No Numbers', 7, 'A', '', '')");
  // One sale in the following month for the merchant whose numbers are both blank, so it must show
  // in that month's file.
  Exec("INSERT INTO `%c`.`transaction` (MerchantID, `DateTime`, PostDate, TranType, Amount, "
       "CardType, Approved) VALUES "
       "('M0000005', '2026-04-02 10:00:00', '2026-04-03 10:00:00', 'SALE', 40.00, 'VISA', 1)");
  // "1" picks the dealer, then the year is typed.
  InOrder(Run("Developer Tests", "Generate rate review to csv files\n1\n2026\n"),
          {"ANSWER \"Generate rate review", "INPUT \"Utility Functions\" \"Rate review of the year\"",
           "OPEN \"", "RESULT done"});
  const fs::path folder(CPROGRAMFOLDER);
  // Each month's file is named RateRev_ plus year and month; the first merchant had sales in the
  // first month.
  EXPECT_NE(Read(folder / "RateRev_202603.csv").find("M0000001"), std::string::npos);
  EXPECT_EQ(Read(folder / "RateRev_202603.csv").find("M0000002"), std::string::npos)
      << "its Visa and Mastercard numbers differ";
  EXPECT_NE(Read(folder / "RateReview_Merchants.csv").find("M0000001"), std::string::npos);
  EXPECT_NE(Read(folder / "RateRev_202604.csv").find("M0000005"), std::string::npos);
  const std::string summary = Opened("RateReview_monthly.csv");
  // The summary starts with its quoted header row ending in \r\n.
  EXPECT_EQ(summary.rfind("\"Month\",\"# Merch\",\"Sales\",\"Collected\",\"TxCnt\",\"MDR\"\r\n", 0),
            0u)
      << summary;
  // The first month's summary row counts one merchant: the second has differing numbers, and the
  // one without numbers sold only in the following month.
  EXPECT_NE(summary.find("202603,1,"), std::string::npos) << summary;
}

// The default test queues the report as the deposit mail to the address
// the developer gives, once confirmed, and keeps the page.
TEST_F(DevToolsDriver, DefaultTestQueuesTheDepositMailToTheDeveloper) {
  // Mail queue row count before the run.
  const std::string mails = "SELECT COUNT(*) FROM `" + db->Company() + "`.MailOut";
  const std::string queued = db->Scalar(mails);
  // Answers in turn: settlement number, address, an unknown merchant (refused and asked again),
  // the first merchant, ok to the confirmation, then <cancel> for the prompt that follows.
  InOrder(Run("Developer Tests",
              "Default Test\nTEST0001\ndev@example.test\nNOSUCH01\nM0000001\nok\n<cancel>\n"),
          {"INPUT \"Test Funding Report\" \"Settlement Number\"",
           "INPUT \"Test Funding Report\" \"Send the test mails to\"",
           "MESSAGE STOP \"Test Funding Report\" \"Merchant not found\"",
           "MESSAGE INFO \"Test Funding Report\"",
           "OKCANCEL \"Test Funding Report\" \"Queue \\\"Bank Deposit Report - M0000001 "
           "TEST0001\\\" to dev@example.test?\"",
           "ANSWER \"ok\"", "RESULT done"});
  // Exactly one mail row was added.
  EXPECT_EQ(std::stoi(db->Scalar(mails)), std::stoi(queued) + 1);
  // The report page is kept in the program folder.
  EXPECT_NE(Read(fs::path(CPROGRAMFOLDER) / "TestFundingReport.htm").find("M0000001"),
            std::string::npos);
}

TEST_F(DevToolsDriver, CodeUtilitiesConvertAFormFile) {
  // A form file with a label and a button, its lines ending in \r\n.
  std::ofstream(CPROGRAMFOLDER + "order.fmg")
      << "DEFINE WINDOW TEMPLATE AT 0,0 WIDTH 400 HEIGHT 300\r\n"
         "  DEFINE LABEL L_Name\r\n    ROW 10\r\n    COL 20\r\n    VALUE \"Name\"\r\n"
         "    FONTNAME \"Arial\"\r\n    FONTSIZE 9\r\n  END LABEL\r\n"
         "  DEFINE BUTTON B_Ok\r\n    ROW 40\r\n    COL 20\r\n    CAPTION \"OK\"\r\n"
         "    FONTSIZE 12\r\n  END BUTTON\r\n"
         "END WINDOW\r\n";
  // "1" shows the TableToClass message and returns to the menu, and "3" lists the forms in the
  // program folder and converts the one picked. The result puts each control on one @ row, col
  // line. The label's font name and size 9 are dropped, while the button's size 12 is kept.
  InOrder(Run("Code Utilities", "1\n3\norder.fmg\n<cancel>\n"),
          {"SELECT \"Code Utilities\"", "MESSAGE INFO \"Code Utilities\" \"In TableToClass\"",
           "SELECT \"Code Utilities\"", "SELECT \"Select a FMG Form\" \"order.fmg\"",
           "TEXT INFO \"order.fmg\" \"DEFINE WINDOW TEMPLATE AT 0,0 WIDTH 400 HEIGHT 300\\r\\n"
           "    @ 10, 20 LABEL L_Name VALUE \\\"Name\\\"\\r\\n"
           "    @ 40, 20 BUTTON B_Ok CAPTION \\\"OK\\\" FONTSIZE 12\\r\\n"
           "END WINDOW\\r\\n\"",
           "SELECT \"Code Utilities\"", "RESULT done"});

  // The file dialog starts in the folder the INI remembers, then keeps the
  // folder of the file picked.
  const fs::path forms = fs::path(CPROGRAMFOLDER) / "forms";
  fs::create_directories(forms);
  fs::copy_file(fs::path(CPROGRAMFOLDER) / "order.fmg", forms / "order.fmg");
  // "2" opens a file dialog, answered with the full path of the copy in the forms folder.
  InOrder(Run("Code Utilities", "2\n" + (forms / "order.fmg").string() + "\n<cancel>\n"),
          {"PICKFILE \"Select a FMG Formatted GUI Form to Convert\"", "TEXT INFO \"order.fmg\"",
           "RESULT done"});
  // The INI now records the picked file's folder, with a trailing slash.
  EXPECT_NE(Read(fs::path(CPROGRAMFOLDER) / "CorvantaAdm.ini").find(forms.string() + "/"),
            std::string::npos);
}

TEST_F(DevToolsDriver, MakeRecordClassWritesTheClassFile) {
  // Names the dealer table as the catalog spells it, qualified by the schema.
  const std::string table =
      db->Company() + "." +
      db->Scalar("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                 db->Company() + "' AND TABLE_NAME='dealer'");
  // Answers in turn: the table, the index field id, then the class name.
  InOrder(Run("Make Record Class from Table", table + "\nid\nDealerRow\n"),
          {"SELECT \"Build CargoTable Data Class\"", "SELECT \"Select the Index Field\" \"id|",
           "INPUT \"Build CargoTable Data Class\" \"Class Name\"", "ANSWER \"DealerRow\"",
           "TEXT INFO \"Class Definition for DealerRow\"", "RESULT done"});
  // The class is written to a file named AUTO_ plus the class name plus .h.
  EXPECT_NE(Read(fs::path(CPROGRAMFOLDER) / "AUTO_DealerRow.h").find("class DealerRow"),
            std::string::npos);
}

// A developer's script runs from the DEBUG menu: the picker names the file,
// the window's buttons are pressed, the script reads through Program and
// the run is in the activity log; a script without its entry function is
// refused before anything runs.
TEST_F(DevToolsDriver, ExecuteSourceFileRunsAScriptAndRefusesOneWithoutEntryPoint) {
  // A script with EntryPoint that queries through Program and shows the count; dealer 7 has the
  // two merchants added in SetUp.
  std::ofstream(CPROGRAMFOLDER + "count.js")
      << "function EntryPoint() {\n"
         "  var r = Program.query('SELECT COUNT(*) AS n FROM merchant WHERE Dealer = 7');\n"
         "  Program.message('Merchants of dealer 7: ' + r[0].n);\n"
         "}\n";
  // A script whose only function is Main, so it has no EntryPoint.
  std::ofstream(CPROGRAMFOLDER + "noentry.js")
      << "function Main() {\n  Program.message('ran');\n}\n";
  // The one activity row a completed run of count.js should leave.
  const std::string activity = "SELECT COUNT(*) FROM `" + db->Company() +
                               "`.ActivityLog WHERE Type='DEVE' AND UserName='admin' AND "
                               "Message='Executed source file count.js: completed'";
  // Each <click ...> answer presses one of the window's buttons, in order.
  InOrder(Run("Execute Source File", "count.js\n<click b_Execute>\n<click b_Cancel>\n"),
          {"MENU \"Utilities\" \"Execute Source File\"",
           "PICKFILE \"Select a Source Code File to Execute\"", "ANSWER \"count.js\"",
           "CLICK \"Source Code File\" \"b_Execute\"",
           "MESSAGE INFO \"Run Source Code\" \"Merchants of dealer 7: 2\"",
           "CLICK \"Source Code File\" \"b_Cancel\"", "RESULT done", "END 0"});
  EXPECT_EQ(db->Scalar(activity), "1");

  InOrder(Run("Execute Source File", "noentry.js\n<click b_Execute>\n<click b_Cancel>\n"),
          {"ANSWER \"noentry.js\"", "CLICK \"Source Code File\" \"b_Execute\"",
           "MESSAGE STOP \"Run Source Code\" \"The source code does not contain the required entry "
           "function\\r\\nFUNCTION EntryPoint()\"",
           "CLICK \"Source Code File\" \"b_Cancel\"", "RESULT done", "END 0"});
  // The script's message never appears, so nothing in it ran.
  EXPECT_EQ(last.find("\"ran\""), std::string::npos) << last;
  // Still one DEVE row: the refused run logged nothing.
  EXPECT_EQ(
      db->Scalar("SELECT COUNT(*) FROM `" + db->Company() + "`.ActivityLog WHERE Type='DEVE'"),
      "1");
}

// Outside developer mode the tools are not in the menu; without the letter
// or for a user the INI does not name, they are refused before asking.
TEST_F(DevToolsDriver, RefusedToAnyoneButADeveloperInDeveloperMode) {
  // Without the X letter both tools are refused before their first prompt, each ending with the
  // exit code given.
  Exec("UPDATE `%c`.webusers SET Permissions = 'LW' WHERE UserID = 'admin'");
  InOrder(Run("Code Utilities", ""), {"RESULT refused"});
  EXPECT_EQ(last.find("SELECT \"Code Utilities\""), std::string::npos);
  InOrder(Run("Execute Source File", "count.js\n", 4), {"RESULT refused"});
  EXPECT_EQ(last.find("PICKFILE"), std::string::npos);

  Exec("UPDATE `%c`.webusers SET Permissions = 'LWX' WHERE UserID = 'admin'");
  // With X restored but admin missing from the list, developer items are still refused.
  Ini("Program", "DeveloperUsers", Value("bob"));
  InOrder(Run("Developer Tests", ""), {"RESULT refused"});
  EXPECT_EQ(last.find("SELECT \"Utility Functions\""), std::string::npos);
  // Publishing a build reaches every workstation: a developer's item too.
  InOrder(Run("Upload as Current Version", "ok\n", 4), {"RESULT refused"});
  // The upload's confirmation text never appears.
  EXPECT_EQ(last.find("Make sure that the Change Log"), std::string::npos);
  InOrder(Run("Execute Source File", "count.js\n", 4), {"RESULT refused"});
  EXPECT_EQ(last.find("PICKFILE"), std::string::npos);

  // A listed developer holding X, outside DEBUG mode, cannot find these items in the menu at all.
  Ini("Program", "DeveloperUsers", Value("admin"));
  Ini("Program", "OpMode", Value("NORMAL"));
  for (const char* caption : {"Developer Tests", "Code Utilities", "Make Record Class from Table",
                              "Execute Source File"})
    InOrder(Run(caption, "", 3), {"NOTFOUND"});
}
