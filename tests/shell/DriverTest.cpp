// The test driver (tests/support/driver) run as later end-to-end tests run
// it: a separate process against the fixture's program folder and company.

#include <QImage>
#include <filesystem>
#include <fstream>

#include "DriverRun.h"
#include "MainFixture.h"
#include "common/TagValueCls.h"
#include "platform/ProcessRun.h"
#include "shell/Holidays.h"
#include "support/driver/DriverOperator.h"

namespace fs = std::filesystem;

namespace {

// Each test starts the driver as a child process through Drive, against the fixture's program
// folder and company. The helpers build the arguments every run shares.
class DriverTest : public MainFixture {
 protected:
  // Writes answers.txt in the program folder, overwriting it on each call, and returns its path
  // for --answers. Drive waits for its child to finish, so the next call can safely reuse the same
  // file.
  std::string Answers(const std::string& text) {
    std::string file = CPROGRAMFOLDER + "answers.txt";
    std::ofstream(file) << text;
    return file;
  }
  // These arguments log in as admin. The password is not among them, because Drive passes it
  // through the environment.
  std::vector<std::string> Base() {
    return {"--folder", CPROGRAMFOLDER, "--company", db->Company(), "--user", "admin"};
  }
  // Runs a menu item on the fixture's day with these answers, its prints
  // kept as PDF files in `pdfFolder`.
  Ran RunPrinting(const std::string& menu, const std::string& answers,
                  const std::string& pdfFolder) {
    // The fixed --clock value gives every printing run the same business day.
    auto args = Base();
    for (const char* a : {"--menu", menu.c_str(), "--clock", "20261214093000", "--pdf"})
      args.push_back(a);
    args.push_back(pdfFolder);
    args.push_back("--answers");
    args.push_back(Answers(answers));
    return Drive(args, kPassword);
  }
};

// Matches whole lines exactly, never parts of a line.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(DriverTest, RunsAMenuItemWithTheAnswersAndPrintsTheDialogue) {
  auto args = Base();
  // --popup names the menu that holds the item, and it shows up in the MENU record as "Utilities".
  for (const char* a : {"--menu", "Change Password", "--popup", "Utilities", "--answers"})
    args.push_back(a);
  // The "#" line and the blank line produce no ANSWER record in the expected sequence. Only the
  // form's three values and the "yes" are taken as answers.
  args.push_back(Answers("# old, new, repeated\nTr1cky&Pass|N3w-Secret|N3w-Secret\n\nyes\n"));
  Ran r = Drive(args, kPassword);
  ASSERT_EQ(r.code, 0) << r.out;
  auto lines = Lines(r.out);
  // Returns the index of the first exact match, or lines.size() when the line is missing.
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const std::vector<std::string> expected = {
      "LOGIN \"Access Company Administration\" \"User ID|Password|Company\"",
      "ANSWER \"admin|***|" + db->Company() + "\"",
      "MENU \"Utilities\" \"Change Password\"",
      "FORM \"Change Password\" \"Old Password|New Password|Repeat New\"",
      "ANSWER \"Tr1cky&Pass|N3w-Secret|N3w-Secret\"",
      "YESNO \"Change Password\" \"Change the password of user admin now?\"",
      "ANSWER \"yes\"",
      "RESULT done",
      "END 0",
  };
  // Each expected line must be present (ASSERT_LT) and must come after the previous one. Other
  // lines may appear between them.
  long last = -1;
  for (const auto& e : expected) {
    long pos = at(e);
    ASSERT_LT(pos, static_cast<long>(lines.size())) << e << "\n" << r.out;
    EXPECT_GT(pos, last) << e;
    last = pos;
  }
  // The login password never shows.
  EXPECT_EQ(lines[at(expected[1])].find(kPassword), std::string::npos);
  // Loaded after the run to confirm the new password reached the database, not only the dialogue.
  TUser u("admin");
  EXPECT_TRUE(u.CheckPassword("N3w-Secret"));
}

// "Transaction Search" does its work in the program as wired: the form, the
// results as text, the form again with the last values, then cancel.
// "Check for Update" on a build that is up to date asks Retry or Cancel:
// the box and the answer from the file are printed, as for every question.
TEST_F(DriverTest, CheckForUpdatePrintsItsRetryCancelBox) {
  auto args = Base();
  for (const char* a : {"--menu", "Check for Update", "--answers"}) args.push_back(a);
  args.push_back(Answers("cancel\n"));
  Ran r = Drive(args, kPassword);
  ASSERT_EQ(r.code, 0) << r.out;
  const auto lines = Lines(r.out);
  const auto box = std::find(lines.begin(), lines.end(),
                             "RETRYCANCEL \"CorvantaAdmin Update\" \"This program is "
                             "up-to-date\\r\\nPress RETRY to force update anyway\"");
  ASSERT_NE(box, lines.end()) << r.out;
  // Checked before dereferencing, so a box on the last line fails cleanly.
  ASSERT_NE(box + 1, lines.end());
  EXPECT_EQ(*(box + 1), "ANSWER \"cancel\"");
  EXPECT_TRUE(Has(lines, "RESULT done")) << r.out;
}

TEST_F(DriverTest, SearchesTransactionsThroughTheReportsMenu) {
  // A single approved sale, so the search below has exactly one match to print.
  db->Exec("INSERT INTO `" + db->Company() +
           "`.`transaction` (MerchantID,`DateTime`,TranType,Amount,CardType,CardNum,RefNum,Approved) "
           "VALUES ('MERCH001','2026-12-01 10:00:00','SALE',12.50,'VISA','***1234','REF1',1)");
  auto args = Base();
  for (const char* a : {"--menu", "Transaction Search", "--answers"}) args.push_back(a);
  // The first line fills Amount 12.5 and CardNum 1234 and leaves the other three fields empty. The
  // results text takes no answer, and "<cancel>" closes the form when it comes back.
  args.push_back(Answers("12.5|||1234|\n<cancel>\n"));
  Ran r = Drive(args, kPassword);
  ASSERT_EQ(r.code, 0) << r.out;
  const auto lines = Lines(r.out);
  // Only these lines are checked for order, so the second FORM record between the text and the
  // cancel may appear without being listed.
  const std::vector<std::string> expected = {
      "MENU \"Reports\" \"Transaction Search\"",
      "FORM \"Search Transactions\" \"Amount|RefNum|AuthNumber|CardNum|Invoice\"",
      "TEXT INFO \"Search Results\" \"Matched Transactions\\r\\n\\r\\n2026-12-01 10:00:00 "
      "MERCH001 SALE VISA***1234   12.50 REF1  \\r\\n1 matching transactions\"",
      "ANSWER \"<cancel>\"",
      "RESULT done",
  };
  long last = -1;
  for (const auto& e : expected) {
    const long pos = std::find(lines.begin(), lines.end(), e) - lines.begin();
    ASSERT_LT(pos, static_cast<long>(lines.size())) << e << "\n" << r.out;
    EXPECT_GT(pos, last) << e;
    last = pos;
  }
}

TEST_F(DriverTest, RunsABackgroundJobAndReportsWhatItCouldNotDo) {
  struct Case {
    std::vector<std::string> extra;
    std::string answers;
    int code;
    std::string line;
  };
  // Exit codes in these cases: 0 for a run that completes, 3 for an unknown job or menu item, 4
  // when answers are left over. Every run's last line must be "END <code>".
  const Case cases[] = {
      {{"--job", "RESTRICTEDUSERCHECK"}, "", 0, "WAIT \"Scanning for Restricted User resets\""},
      {{"--job", "POSTTRANSFERS"}, "", 0, "JOB \"POSTTRANSFERS\""},
      {{"--job", "NOSUCHJOB"}, "", 3, "NOTFOUND \"NOSUCHJOB\""},
      {{"--menu", "No Such Item"}, "", 3, "NOTFOUND \"No Such Item\""},
      {{"--job", "RESTRICTEDUSERCHECK"}, "yes\n", 4, "UNUSED \"yes\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto args = Base();
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // --answers is added only when the case has answers, which lets the other runs show that no
    // answers file is required.
    if (!c.answers.empty()) {
      args.push_back("--answers");
      args.push_back(Answers(c.answers));
    }
    Ran r = Drive(args, kPassword);
    EXPECT_EQ(r.code, c.code) << r.out;
    auto lines = Lines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << r.out;
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "END " + std::to_string(c.code));
  }
}

// The payout run through its menu item, headless: the printed summary goes
// into a PDF file of the output folder instead of a printer and its preview,
// on the program clock's business day. A small ledger set up with SQL: two
// merchants paid by Desjardins EFT, one not funded.
TEST_F(DriverTest, PayoutRunsThroughTheMenuWithItsSummaryPrintedToAPdf) {
  db->Exec("UPDATE `" + db->Company() + "`.webusers SET Permissions = 'LWF' WHERE UserID = 'admin'");
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"DJD CustNumCR", "12345"},
                                                        {"DJD CustNumDB", "54321"},
                                                        {"DJD ShortName", "CORVANTA PAY"},
                                                        {"DJD Transit", "30099"},
                                                        {"DJD Account", "7654321"},
                                                        {"Company Name", "Corvanta Inc"}})
    ASSERT_TRUE(SETTSAVE(name, Value(value)));
  ASSERT_TRUE(SETTSAVECOMMON(HOLIDAYSETTING, Value(Array{Value("20261225")})));
  // Builds each merchant's Cargo as a tag-value string. Only the funding flag and the account
  // differ between merchants.
  auto merchant = [&](const std::string& id, const std::string& name, bool funded,
                      const std::string& account) {
    TagValue tv;
    tv.Set("IsFunding", Value(funded ? "Y" : "N"));
    tv.Set("FundingFreq", Value("D"));
    tv.Set("PayType", Value("1"));
    tv.Set("FundingAcct", Value(account));
    db->Exec("INSERT INTO `" + db->Company() +
             "`.merchant (MerchID, Name, Status, Cargo) VALUES ('" + id + "', '" + name +
             "', 'A', '" + tv.GetTVString() + "')");
  };
  merchant("D0000001", "Daily Deli", true, "0003100017418529630");
  merchant("D0000002", "Bakery Two", true, "0006300039637418520");
  merchant("N0000001", "Not Funded", false, "0003100015551234999");
  int ref = 0;
  // Each call takes the next ref, so RefNum and FundRef stay unique (R1..R4, FR1..FR4). Total is
  // computed in SQL as amount minus fees.
  auto row = [&](const std::string& id, const char* amount, const char* fees) {
    ++ref;
    db->Exec("INSERT INTO `" + db->Company() +
             "`.funding (DateTime, PostDate, FileName, MerchID, TranType, CardType, RefNum, "
             "SettNum, Amount, Fees, Total, Balance, Source, FundRef) VALUES ('2026-12-12 "
             "12:00:00', '2026-12-13 08:00:00', 'DEP1', '" +
             id + "', 'SALE', 'VISA', 'R" + std::to_string(ref) + "', '', " + amount + ", " +
             fees + ", " + amount + " - " + fees + ", 0, 'EL700123', 'FR" + std::to_string(ref) +
             "')");
  };
  // D0000001's rows total (300.00 − 9.00) + (220.00 − 6.60) = 291.00 + 213.40 = 504.40, and
  // D0000002's total is 125.00; these are the SETT amounts checked below. N0000001 is not funded
  // and gets no SETT row.
  row("D0000001", "300.00", "9.00");
  row("D0000001", "220.00", "6.60");
  row("D0000002", "125.00", "0.00");
  row("N0000001", "10.00", "0.00");

  const std::string pdfFolder = CPROGRAMFOLDER + "printed/";
  // After the "#" line, two yes answers: one for the run's first box and one for posting.
  Ran r = RunPrinting("Funding Payouts Run", "# the run's first box, then posting\nyes\nyes\n",
                      pdfFolder);
  ASSERT_EQ(r.code, 0) << r.out;
  const auto lines = Lines(r.out);
  auto has = [&](const std::string& line) { return Has(lines, line); };
  EXPECT_TRUE(has("MENU \"Funding\" \"Funding Payouts Run\"")) << r.out;
  EXPECT_TRUE(has("RESULT done")) << r.out;
  EXPECT_EQ(r.out.find("Print system error"), std::string::npos) << r.out;

  // The settlement rows and ledger marks of the two funded merchants.
  const std::string company = "`" + db->Company() + "`.";
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(CONCAT(MerchID, ':', Amount) ORDER BY MerchID) FROM " +
                       company + "funding WHERE TranType = 'SETT'"),
            "D0000001:504.40,D0000002:125.00");
  // The count is 3 because only the three SALE rows of funded merchants get a settlement number.
  // The unfunded merchant's row keeps an empty SettNum.
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM " + company +
                       "funding WHERE TranType = 'SALE' AND SettNum <> ''"),
            "3");
  // The bank file pays both accounts.
  const std::string bankFile = CPROGRAMFOLDER + "EFTFiles/DJD/DJD_0001_CR.dat";
  ASSERT_TRUE(fs::exists(bankFile)) << r.out;
  std::ifstream bank(bankFile, std::ios::binary);
  std::string bankText((std::istreambuf_iterator<char>(bank)), {});
  // The file must contain the last ten digits of each funded merchant's FundingAcct.
  EXPECT_NE(bankText.find("7418529630"), std::string::npos);
  EXPECT_NE(bankText.find("9637418520"), std::string::npos);

  // One PDF, announced, a real one with the summary in it.
  std::vector<fs::path> pdfs;
  for (const auto& e : fs::directory_iterator(pdfFolder)) pdfs.push_back(e.path());
  // Exactly one file in the output folder, so nothing else was printed to a PDF.
  ASSERT_EQ(pdfs.size(), 1u) << r.out;
  const std::string pdf = pdfs[0].string();
  // The file name must begin with the numbered title "01 Funding Payout Summary".
  EXPECT_EQ(pdfs[0].filename().string().rfind("01 Funding Payout Summary", 0), 0u) << pdf;
  EXPECT_NE(r.out.find("PRINT \"Funding Payout Summary"), std::string::npos) << r.out;
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  // The first four bytes are the PDF signature, which shows the file is a real PDF and not a text
  // dump.
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  // pdftotext must be installed. -layout keeps columns together, and "-" writes the text to
  // standard output.
  const ProcessResult text = PROCESSRUN({"pdftotext", "-layout", pdf, "-"});
  ASSERT_TRUE(text.Ok()) << text.error;
  EXPECT_NE(text.output.find("FUNDING PAYOUT SUMMARY"), std::string::npos) << text.output;
  // The summary carries the clock's business day written out in long form.
  EXPECT_NE(text.output.find("December 14, 2026"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("D0000001"), std::string::npos) << text.output;
}

// The monthly residual through the menu of the real program: the month, the
// question of saving, the wait window, the stored row and the printed report.
TEST_F(DriverTest, ResidualsRunThroughTheMenuAndPrintTheirReport) {
  const std::string company = "`" + db->Company() + "`.";
  db->Exec("UPDATE " + company + "webusers SET Permissions = 'B' WHERE UserID = 'admin'");
  db->Exec("INSERT INTO " + company +
           "dealer (id, Name, Cargo) VALUES (21, 'North Resellers', 'ResidType=ACTIVE&RS_Rev=50|0|0|0')");
  db->Exec("INSERT INTO " + company +
           "merchant (MerchID, Name, Status, Dealer) VALUES ('M0000001', 'Corner Shop', 'A', 21)");
  db->Exec("INSERT INTO " + company +
           "`transaction` (MerchantID, TranType, DateTime, Amount, Approved, Voided) VALUES "
           "('M0000001', 'SALE', '2026-11-10 10:00:00', 1000.00, 1, 0)");
  db->Exec("INSERT INTO " + company +
           "Statements (MerchID, `Type`, `Date`, FeesCharges) VALUES ('M0000001', 'STMT', '20261130', 30.00)");
  const std::string pdfFolder = CPROGRAMFOLDER + "printed/";
  // Two answers: the month asked for, then yes to saving the values.
  Ran r = RunPrinting("Merchant/Dealer Revenue Calc", "November 2026\nyes\n", pdfFolder);
  ASSERT_EQ(r.code, 0) << r.out;
  const auto lines = Lines(r.out);
  auto has = [&](const std::string& line) { return Has(lines, line); };
  EXPECT_TRUE(has("YESNO \"Merchant Revenue Calculation\" \"Save the values to the database "
                  "and\\r\\nupdate the reporting website?\"")) << r.out;
  EXPECT_TRUE(has("WAIT \"Calculating overall revenue report for month November 2026\"")) << r.out;
  EXPECT_TRUE(has("RESULT done")) << r.out;
  EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
  // 30.00 less the PayFac fee of 0.55 (5 bps of 1,000.00 and 5 cents an
  // authorization): half of 29.45 is 14.725, to the cent 14.73.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(`Month`, '|', id_Dealer, '|', DlrPayout) FROM " + company +
                       "MerchRevenue"),
            "202611|21|14.73");
  std::vector<fs::path> pdfs;
  for (const auto& e : fs::directory_iterator(pdfFolder)) pdfs.push_back(e.path());
  ASSERT_EQ(pdfs.size(), 1u) << r.out;
  const ProcessResult text = PROCESSRUN({"pdftotext", "-layout", pdfs[0].string(), "-"});
  ASSERT_TRUE(text.Ok()) << text.error;
  EXPECT_NE(text.output.find("North Resellers"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("14.73"), std::string::npos) << text.output;
}

// The test runs three times in one case: first the answer file, then --enter.
TEST_F(DriverTest, EnterAnswersWhatIsLeftAsEnterDoesOncePerQuestion) {
  // The label editor: the list, then the label's form, then the list again.
  TUser admin;
  ASSERT_TRUE(admin.Load("admin"));
  admin.SetPerm("S");
  // Saved to the database so the separate driver process sees the permission when it loads the
  // user.
  ASSERT_TRUE(admin.Save());
  auto args = Base();
  for (const char* a : {"--menu", "Admin Users", "--enter", "--answers"}) args.push_back(a);
  // The file supplies only the first answer, "B". Every later question gets what --enter gives.
  args.push_back(Answers("B\n"));
  Ran r = Drive(args, kPassword);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  std::vector<std::string> answers;
  // Only ANSWER lines are collected, in order, so the test compares the sequence of answers.
  for (const auto& l : lines)
    if (l.rfind("ANSWER ", 0) == 0) answers.push_back(l);
  // The file's answer first; then the form as it was filled (no label yet);
  // the list back a second time is cancelled, so the run ends.
  const std::vector<std::string> expected = {
      "ANSWER \"admin|***|" + db->Company() + "\"", "ANSWER \"B\"", "ANSWER \"\"",
      "ANSWER \"A\"", "ANSWER \"\"", "ANSWER \"<cancel>\""};
  EXPECT_EQ(answers, expected) << r.out;
  EXPECT_TRUE(Has(lines, "FORM \"Edit Code [A]\" \"Label\"")) << r.out;

  // A Yes/No box is still answered No.
  args = Base();
  // With no answers file at all, --enter answers every question. The OKCANCEL box must not receive
  // "ok".
  for (const char* a : {"--menu", "This Computer Runs Tasks", "--enter"}) args.push_back(a);
  r = Drive(args, kPassword);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("OKCANCEL \"Turn on task processing?\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ANSWER \"ok\""), std::string::npos) << r.out;
}

TEST_F(DriverTest, ClockAndPdfOptionsAreChecked) {
  // These options are rejected with code 2: a clock with month 13, a clock that is not a number,
  // and --pdf with no folder after it. Each fails before the run reaches READY.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--clock", "20261341093000"},
        std::vector<std::string>{"--clock", "tomorrow"}, std::vector<std::string>{"--pdf"}}) {
    auto args = Base();
    args.push_back("--job");
    args.push_back("RESTRICTEDUSERCHECK");
    args.insert(args.end(), extra.begin(), extra.end());
    Ran r = Drive(args, kPassword);
    EXPECT_EQ(r.code, 2) << extra[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("READY"), std::string::npos);
  }
}

// The wrong password goes through the environment exactly like the right one does.
TEST_F(DriverTest, AWrongPasswordEndsAtTheLoginWithTheMessageShown) {
  auto args = Base();
  args.push_back("--job");
  args.push_back("RESTRICTEDUSERCHECK");
  Ran r = Drive(args, "wrong");
  // The login window comes back and the driver presses "Quit".
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(
      r.out.find("MESSAGE STOP \"User Login\" \"The UserID/Password combination provided\\r\\n"
                 "is not valid for the selected company\""),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("EXIT 0"), std::string::npos);
  EXPECT_EQ(r.out.find("READY"), std::string::npos);
}

TEST_F(DriverTest, LogoutEndsTheRunWithItsExitRecordAndATimeoutEndsAWindowThatNeverCloses) {
  // "Logout of Company" restarts the program in place; the driver ends there.
  auto args = Base();
  // A generous timeout. The run is expected to end through the logout long before it expires.
  for (const char* a : {"--menu", "Logout of Company", "--timeout", "60"}) args.push_back(a);
  Ran r = Drive(args, kPassword);
  EXPECT_EQ(r.code, 0) << r.out;
  auto lines = Lines(r.out);
  // Exactly one LOGIN record: the restart ends the run instead of logging in a second time.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("LOGIN ", 0) == 0; }),
            1)
      << r.out;
  ASSERT_GE(lines.size(), 2u) << r.out;
  // The next-to-last line is the exit record with its reason; the last is END 0.
  EXPECT_EQ(lines[lines.size() - 2], "EXIT 0 \"Logout\"") << r.out;
  EXPECT_EQ(lines.back(), "END 0");

  // The update notes open a window of their own that waits for an operator;
  // --screenshot photographs that window before the run ends.
  const std::string waiting = CPROGRAMFOLDER + "waiting.png", main = CPROGRAMFOLDER + "main.png";
  args = Base();
  for (const char* a : {"--menu", "View Update Notes", "--timeout", "2", "--screenshot"})
    args.push_back(a);
  args.push_back(waiting);
  r = Drive(args, kPassword);
  // The notes window never closes, so the 2-second timeout ends the run with code 5. The
  // screenshot, TIMEOUT and END records are the last three lines.
  EXPECT_EQ(r.code, 5) << r.out;
  lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[lines.size() - 3], "SCREENSHOT " + driver::Quote(waiting));
  EXPECT_EQ(lines[lines.size() - 2], "TIMEOUT 2 \"the run did not end within 2 seconds\"");
  EXPECT_EQ(lines.back(), "END 5");
  // A second run with no menu item photographs the main window, giving a size to compare against.
  args = Base();
  args.push_back("--screenshot");
  args.push_back(main);
  ASSERT_EQ(Drive(args, kPassword).code, 0);
  const QImage shot(QString::fromStdString(waiting)), mainShot(QString::fromStdString(main));
  ASSERT_FALSE(shot.isNull());
  ASSERT_FALSE(mainShot.isNull());
  // Different sizes show that the screenshot caught the waiting window rather than the main
  // window.
  EXPECT_NE(shot.size(), mainShot.size()) << "the main window was taken, not the one that waits";

  // A timeout of zero, a negative timeout, or one that is not a number is rejected with code 2.
  for (const char* bad : {"0", "-3", "soon"}) {
    args = Base();
    for (const char* a : {"--job", "RESTRICTEDUSERCHECK", "--timeout", bad}) args.push_back(a);
    EXPECT_EQ(Drive(args, kPassword).code, 2) << bad;
  }
}

}  // namespace
