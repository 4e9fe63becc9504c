// Every report of the Reports, Funding and Billing menus run on the demo
// month, the operator pressing Enter at each question (the first month,
// quarter, period, year, file or dealer offered): each one shows what it is
// about, and none comes back empty. The period pickers offer two years.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "DemoFixture.h"
#include "common/FileProc.h"
#include "common/Printer.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Needs nothing beyond the demo fixture, which supplies Up, the clock, the operator and Menu.
class DemoReportsTest : public DemoFixture {};

// One report to run: its menu item, the answers typed before the Enter answers, and what its
// output must show.
struct ReportCase {
  // popup names the menu path as MENUITEMS reports it, with submenus joined by " > ", and caption
  // the item in it.
  std::string popup, caption;
  std::vector<std::string> answers;  // before the Enter answers
  std::string shows;                 // a regular expression the report's texts must match somewhere
};

// Runs each case against the demo data, after first checking that the three menus hold no item
// this list leaves out.
TEST_F(DemoReportsTest, EveryReportHasSomethingToShow) {
  // Matches a merchant number such as CV000123 or PF045678: two letters, then six digits.
  const std::string merchant = "(CV|PF)[0-9]{6}";
  // The Emerging/Charity pattern asks for more than a merchant: after the merchant's line, the
  // next line must start with two blanks and a five-digit code, so a header row alone won't pass.
  const std::vector<ReportCase> cases = {
      {"Reports", "Gross Profitability Report", {}, merchant},
      {"Reports", "Acquirer Cost Analysis (PayFac)", {}, merchant},
      {"Reports", "Acquirer Revenue Analysis (Class A)", {}, merchant},
      {"Reports", "Merchant Overall Revenue", {}, merchant},
      {"Reports",
       "Emerging/Charity Interchange Review",
       {},
       merchant + " [^\\r\\n]*\\r?\\n  [0-9]{5} "},
      {"Reports > Annual Sales Review", "Active (PayFac)", {}, "Calendar Year 2025"},
      {"Reports > Annual Sales Review", "Active (PayFac)", {}, merchant},
      {"Reports > Annual Sales Review", "Class A", {}, merchant},
      {"Reports > Merchant Contact List", "All Merchants", {}, merchant},
      {"Reports > Merchant Contact List", "Active Only", {}, merchant},
      {"Reports > Merchant Contact List", "Inactive Only", {}, merchant},
      {"Reports > Merchant Contact List", "Merch By Class", {}, merchant},
      {"Reports > Sales Volume", "Period", {}, merchant},
      {"Reports > Sales Volume", "Month", {}, merchant},
      {"Reports > Sales Volume", "Quarter", {}, merchant},
      {"Reports > Sales Volume", "Date Range", {}, merchant},
      {"Reports", "Avg Ticket", {}, merchant},
      {"Reports > Acquirer/Processor Volume", "Period", {}, "American Express"},
      {"Reports > Acquirer/Processor Volume", "Month", {}, "American Express"},
      {"Reports > Acquirer/Processor Volume", "Quarter", {}, "American Express"},
      {"Reports > Acquirer/Processor Volume", "Date Range", {}, "American Express"},
      {"Reports", "Merchants with No Trans", {}, merchant},
      {"Reports", "Merchant Sales Trends", {}, merchant},
      {"Reports", "Merchant List by Dealer", {}, merchant},
      {"Reports", "Merchant/Dealer Revenue Calc", {}, merchant},
      {"Reports", "Platform Fee Report", {}, "charges totalling"},
      {"Reports", "Single Dealer Revenue Calc", {"Northern Payments Inc"}, merchant},
      {"Billing", "Preview Monthly Billing", {}, merchant},
      {"Billing", "Preview Selected Merchants", {}, merchant},
      {"Funding > Funding Deposit Summary", "Last Week", {}, "EL700123"},
      {"Funding > Funding Deposit Summary", "This Week", {}, "EL700123"},
      {"Funding > Funding Deposit Summary", "Last Month", {}, "EL700123"},
      {"Funding > Funding Deposit Summary", "Select Month", {}, "EL700123"},
      {"Funding > Funding Deposit Summary", "Date Range", {}, "EL700123"},
      {"Funding > Funding Deposit Detail", "Enter File Name", {"DP7001232026121401"}, merchant},
      {"Funding > Funding Deposit Detail", "List Recent Files", {}, merchant},
      {"Funding > Funding Deposit Detail", "Select Month", {}, merchant},
      {"Funding > Funding Deposit Detail", "Date Range", {}, merchant},
      {"Funding", "Reserve Report", {}, merchant},
      {"Funding", "List Holidays", {}, "2026-12-25"},
  };
  // What the three menus hold besides reports: runs that move money or
  // write files, windows of their own, tools and switches.
  const std::set<std::string> notReports = {"Current Month",
                                            "Process CC Payment File",
                                            "Prepare BMO File for Uplaod",
                                            "Prepare National Bank file for upload",
                                            "Renumber a Desjardins File",
                                            "Renumber a MainstreetCU File",
                                            "Previous Entire Billing",
                                            "Previous Selected Merchants",
                                            "View All Statements for a Billing",
                                            "Post Acquirer Revenue",
                                            "Post Adjustments",
                                            "View/Edit Interchange Codes",
                                            "Add New Interchange Code",
                                            "Import Interchange Table",
                                            "Use Posted Date",
                                            "Statement Printer ..",
                                            "Funding Active",
                                            "Weekly Funding Only",
                                            "End Funding Week on Sunday",
                                            "Funding Payouts Run",
                                            "Restart Failed Posting",
                                            "Run Back Dated Payouts",
                                            "Add a Holiday",
                                            "Show Julian Date",
                                            "Find MCC Code",
                                            "Transaction Search",
                                            "Report Printer .."};
  Up();
  // Fixes the program clock, so the months, weeks and periods the reports offer first follow this
  // moment and not the time the test runs.
  clock->Set("20261214140000");
  std::set<std::string> covered;
  // The key joins popup and caption because captions such as "Period" or "Month" repeat under
  // different submenus; the two "Active (PayFac)" cases collapse into one key.
  for (const auto& c : cases) covered.insert(c.popup + "|" + c.caption);
  for (const auto& item : MENUITEMS()) {
    // starts_with also takes in submenus such as "Reports > Sales Volume".
    if (!item.popup.starts_with("Reports") && !item.popup.starts_with("Funding") &&
        !item.popup.starts_with("Billing"))
      continue;
    // notReports is matched on the caption alone, so a listed caption is excused under whichever
    // of the three menus it appears.
    EXPECT_TRUE(covered.count(item.popup + "|" + item.caption) || notReports.count(item.caption))
        << item.popup << " > " << item.caption << " is neither a report here nor listed as none";
  }

  // The operator answers from its answers list and then with Enter, and records every box it was
  // shown; it stands in for the fixture's op until the end.
  auto eop = std::make_shared<EnterOperator>();
  SETOPERATOR(eop);
  std::vector<std::shared_ptr<PrintRecording>> printed;
  // Each document a report starts gets a fresh recording, and `printed` holds it, so its texts can
  // be read after the printer itself is destroyed.
  SETPRINTERFACTORY([&]() -> std::unique_ptr<Printer> {
    printed.push_back(std::make_shared<PrintRecording>());
    return std::make_unique<RecordingPrinter>(printed.back());
  });
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.popup + " > " + c.caption);
    // Cleared before every case, so output left over from one report cannot satisfy the next one's
    // pattern.
    printed.clear();
    eop->shown.clear();
    eop->entered.clear();
    eop->answers.assign(c.answers.begin(), c.answers.end());
    // A MerchByClass.txt left by an earlier case would otherwise count toward this one.
    std::filesystem::remove(PROGRAMPATH("MerchByClass.txt"));
    EXPECT_TRUE(Menu(c.caption, c.popup));
    // A report that leaves a modal window open has not finished.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // What the report put before the operator: printed pages, the text and
    // message boxes, the file it wrote.
    std::string seen;
    for (const auto& rec : printed)
      for (const PrintItem& t : rec->Texts()) seen += t.text + "\n";
    // Questions are left out, since the text of a question alone must not count as something the
    // report showed.
    for (const auto& s : eop->shown)
      if (s.kind != MsgKind::Question) seen += s.title + "\n" + s.text + "\n";
    seen += MEMOREAD(PROGRAMPATH("MerchByClass.txt"));
    // Only the first 2000 characters are printed, which keeps a failure message readable.
    EXPECT_TRUE(std::regex_search(seen, std::regex(c.shows))) << seen.substr(0, 2000);
    // A report that showed its text but also stopped on an error or warning box still fails.
    for (const auto& s : eop->shown)
      EXPECT_TRUE(s.kind != MsgKind::Stop && s.kind != MsgKind::Exclamation)
          << s.title << ": " << s.text;
  }
  // The factory captures the local `printed` by reference, so it must be removed before this test
  // returns.
  SETPRINTERFACTORY(nullptr);
  // Puts back the fixture's own operator, which later tests and teardown rely on.
  SETOPERATOR(op);
}

}  // namespace
