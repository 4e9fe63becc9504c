// Every printed report of the Reports, Funding and Billing menus, run from
// its menu item on the demo month, into a real PDF: no two texts' glyphs
// overlap, none runs into its neighbour on a line, none leaves the paper, and
// no amount prints as a negative zero. The texts are measured with the
// installed fonts, as the Qt back end draws them; the PDFs are kept in
// test-output/demo-prints.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "DemoMonth.h"
#include "platform/QtPrinter.h"
#include "shell/MainFixture.h"
#include "shell/MainMenu.h"
#include "support/TestFiles.h"
#include "ui/KitTest.h"
#include "ui/PrintPreview.h"

namespace fs = std::filesystem;

namespace {

// What the operator reads as one text: the drawn text without its blanks,
// in millimetres on its page.
struct TextBox {
  double x0, y0, x1, y1;
  std::string text;
};

TextBox BoxOf(const PrintItem& t) {
  const PrintTextExtent all = PRINTTEXTEXTENT(t.font, t.text);
  double start = t.col;
  if (t.align == PrintAlign::Right) start -= all.width;
  if (t.align == PrintAlign::Center) start -= all.width / 2;
  const size_t first = t.text.find_first_not_of(' ');
  const size_t last = t.text.find_last_not_of(' ');
  const double lead = PRINTTEXTEXTENT(t.font, t.text.substr(0, first)).width;
  const double ink = PRINTTEXTEXTENT(t.font, t.text.substr(first, last - first + 1)).width;
  // Side by side the texts' advances count (the room a reader sees between
  // words); one above the other their glyphs' ink.
  return {start + lead, t.row + all.inkTop, start + lead + ink, t.row + all.inkBottom,
          t.text.substr(first, last - first + 1)};
}

std::string Describe(const TextBox& b) {
  std::ostringstream s;
  s.precision(4);
  s << "\"" << b.text << "\" [" << b.x0 << ".." << b.x1 << " x " << b.y0 << ".." << b.y1 << "]";
  return s.str();
}

// The faults of a printed document: texts whose glyphs overlap or that run
// into each other on a line (closer than 0.6 mm, less than a blank of the
// smallest font), texts off the paper and amounts printed as a negative zero.
std::vector<std::string> LayoutFaults(const PrintRecording& rec) {
  static const std::regex negativeZero(R"((^|[^0-9.,])-\$? ?0\.0+($|[^0-9]))");
  constexpr double kMinGap = 0.6, kBand = 0.1;
  const double width = rec.setup.WidthMm(), height = rec.setup.HeightMm();
  std::vector<std::string> faults;
  for (int page = 1; page <= rec.pages; ++page) {
    std::vector<TextBox> boxes;
    for (const PrintItem& t : rec.Texts(page)) {
      if (t.text.find_first_not_of(' ') == std::string::npos) continue;
      boxes.push_back(BoxOf(t));
      const TextBox& b = boxes.back();
      const std::string where = "page " + std::to_string(page) + ": " + Describe(b);
      if (b.x0 < 0 || b.y0 < 0 || b.x1 > width || b.y1 > height)
        faults.push_back("off the paper, " + where);
      if (std::regex_search(b.text, negativeZero)) faults.push_back("negative zero, " + where);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const TextBox& a, const TextBox& b) { return a.y0 < b.y0; });
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size() && boxes[j].y0 < boxes[i].y1 - kBand; ++j) {
        const TextBox &a = boxes[i], &b = boxes[j];
        if (a.x0 < b.x1 + kMinGap && b.x0 < a.x1 + kMinGap)
          faults.push_back("page " + std::to_string(page) + ": " + Describe(a) + " meets " +
                           Describe(b));
      }
  }
  return faults;
}

class PrintedReportsTest : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WriteFile(PROGRAMPATH("CorvantaAdm.secrets"),
                          "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
    TUser admin;
    ASSERT_TRUE(admin.Load("admin"));
    for (char c = 'A'; c <= 'Z'; ++c) admin.SetPerm(std::string(1, c));
    ASSERT_TRUE(admin.Save());
    PROGRAMWIRE();
    MAINSETDESKTOP({[] { return std::pair<int, int>{1280, 1024}; },
                    [] { return QApplication::activeModalWidget() != nullptr; }});
    DemoMonthOptions o;
    o.company = db->Company();
    o.user = "admin";
    o.today = "20261214";
    std::ostringstream log;
    const DemoMonthResult result = DEMOMONTHSEED(o, log);
    SETOPERATOR(op);
    SETPROGRAMCLOCK(clock);
    ASSERT_TRUE(result.ok) << result.error << "\n" << log.str();
    ASSERT_EQ(result.month, "202611");
    Up();  // logged in, with the main window and its menu
    ASSERT_FALSE(HasFailure());

    // Every document into a PDF of its own, its drawing kept to measure.
    folder = TESTOUTPUTDIR() / "demo-prints";
    fs::remove_all(folder);
    fs::create_directories(folder);
    INSTALLQTPRINTMEASURE();
    QtPrinter::SetPreviewHandler(nullptr);  // straight into the files
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto p = std::make_unique<PdfFolderPrinter>(folder.string(), counter);
      printed.push_back(p->SharedRecording());
      return p;
    });
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    INSTALLPRINTPREVIEW();
    MainFixture::TearDown();
  }
  bool Menu(const std::string& popup, const std::string& caption) {
    for (const auto& item : MENUITEMS())
      if (item.caption == caption && item.popup == popup) return MENURUN(item.name);
    ADD_FAILURE() << "no menu item " << popup << " > " << caption;
    return false;
  }

  fs::path folder;
  int counter = 0;
  std::vector<std::shared_ptr<PrintRecording>> printed;
};

TEST_F(PrintedReportsTest, EveryPrintedReportOfTheDemoMonthReadsCleanly) {
  const std::string november = "November 2026";
  const std::string range = "|11/01/26|12/13/26";
  const std::string fundFile =
      SQLGETVALUE("SELECT FileName FROM funding WHERE TranType='FUND' ORDER BY id LIMIT 1").Text();
  ASSERT_FALSE(fundFile.empty());
  // The re-run question of "Previous Entire Billing" is a window of its own.
  const std::function<void()> reRunNo = [] {
    KitWhenModal([](QWidget* m) {
      if (KitModalName(m) == "ReRunBill") KitClick("ReRunBill", "b_no");
    });
  };
  struct Item {
    std::string popup, caption;
    std::vector<std::string> answers;
    bool prints = true;  // some document must come out of it
    std::function<void()> before = nullptr;
  } items[] = {
      {"Reports", "Gross Profitability Report", {"Active (PayFac)|Basis Points", november}},
      {"Reports", "Gross Profitability Report", {"Class A|Gross Profit", november}},
      {"Reports", "Acquirer Cost Analysis (PayFac)", {november}},
      {"Reports", "Acquirer Revenue Analysis (Class A)", {november}},
      {"Reports", "Merchant Overall Revenue", {november, "no"}},
      // Shown in a text window, not printed.
      {"Reports", "Emerging/Charity Interchange Review", {november}, false},
      {"Reports > Annual Sales Review", "Active (PayFac)", {"1", "no"}},
      {"Reports > Annual Sales Review", "Class A", {"1"}},
      {"Reports > Merchant Contact List", "All Merchants", {}},
      {"Reports > Merchant Contact List", "Active Only", {}},
      {"Reports > Merchant Contact List", "Inactive Only", {}},
      {"Reports > Merchant Contact List", "Merch By Class", {}, false},
      {"Reports > Sales Volume", "Period", {"1"}},
      {"Reports > Sales Volume", "Month", {november}},
      {"Reports > Sales Volume", "Quarter", {"1"}},
      {"Reports > Sales Volume", "Date Range", {range}},
      {"Reports", "Avg Ticket", {}},
      {"Reports > Acquirer/Processor Volume", "Period", {"1"}},
      {"Reports > Acquirer/Processor Volume", "Month", {november}},
      {"Reports > Acquirer/Processor Volume", "Quarter", {"1"}},
      {"Reports > Acquirer/Processor Volume", "Date Range", {range}},
      {"Reports", "Merchants with No Trans", {"3"}},
      {"Reports", "Merchant Sales Trends", {}},
      {"Reports", "Merchant List by Dealer", {}},
      {"Reports", "Merchant/Dealer Revenue Calc", {november, "no"}},
      {"Reports", "Single Dealer Revenue Calc", {"Northern Payments Inc", november, "no"}},
      {"Funding > Funding Deposit Summary", "Last Week", {}},
      {"Funding > Funding Deposit Summary", "This Week", {}},
      {"Funding > Funding Deposit Summary", "Last Month", {}},
      {"Funding > Funding Deposit Summary", "Select Month", {november}},
      {"Funding > Funding Deposit Summary", "Date Range", {range}},
      {"Funding > Funding Deposit Detail", "Enter File Name", {fundFile}},
      {"Funding > Funding Deposit Detail", "List Recent Files", {"1"}},
      {"Funding > Funding Deposit Detail", "Select Month", {november, "1"}},
      {"Funding > Funding Deposit Detail", "Date Range", {range, "1"}},
      {"Funding", "Reserve Report", {}},
      // The payout's summary; the deposits are not posted.
      {"Funding", "Funding Payouts Run", {"yes", "no"}},
      {"Billing", "Preview Monthly Billing", {}},
      {"Billing", "Previous Entire Billing", {november}, true, reRunNo},
  };
  int documents = 0;
  for (const Item& it : items) {
    SCOPED_TRACE(it.popup + " > " + it.caption);
    op->answers.clear();
    op->shown.clear();
    for (const std::string& a : it.answers) op->Answer(a);
    printed.clear();
    if (it.before) it.before();
    EXPECT_TRUE(Menu(it.popup, it.caption));
    std::string shown;
    for (const auto& s : op->shown) shown += "\n  " + s.title + ": " + s.text + " -> " + s.answer;
    if (it.prints) {
      EXPECT_FALSE(printed.empty()) << "nothing printed; the operator saw" << shown;
    }
    for (const auto& rec : printed) {
      SCOPED_TRACE(rec->docName);
      EXPECT_TRUE(rec->ended);
      ++documents;
      for (const std::string& f : LayoutFaults(*rec)) ADD_FAILURE() << f;
    }
  }
  EXPECT_GT(documents, 30);
  EXPECT_GE(Names(folder).size(), size_t(documents));
}

}  // namespace
