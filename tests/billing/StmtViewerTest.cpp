// The statement viewer: the operator picks a billing, the page of all its
// stored statements is written and shown in the viewer window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "billing/Statement.h"
#include "billing/StmtData.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/MainMenu.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestFiles.h"
#include "ui/HtmlView.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;

namespace {

class StmtViewer : public DbFixture {
 protected:
  // Clears the menu entry that STATEMENTINSTALL sets before the base teardown runs, so the next
  // test's check that the item is not yet registered does not see it left over.
  void TearDown() override {
    MENUREGISTER("BILLVIEWSTATEMENTS", nullptr);
    DbFixture::TearDown();
  }
  static void Store(const std::string& merch, const std::string& date, const std::string& title,
                    const std::string& page) {
    // Fees, taxes and total are fixed at 10, 1.30 and 11.30 for every row. Only the merchant,
    // date, title and page vary, and they go in through SQLSUBSTITUTE's %1 to %4. The odd title in
    // TitleIsBoundAndEscaped passes through this path too. A failed assert here returns only from
    // Store, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO Statements (MerchID, Type, `Date`, Title, FeesCharges, Taxes, Total, "
        "Statement) VALUES (%1, 'MS', %2, %3, 10, 1.30, 11.30, %4)",
        merch, date, title, page)))
        << OSERVER->Error();
  }
  // A whole statement page as the billing run stores it.
  static std::string RealPage() {
    // The statement is a flat Array indexed by stmtel constants and sized to stmtel::Count. Each
    // STMTSET fills one slot.
    Array s(stmtel::Count);
    STMTSET(s, stmtel::Type, Value("MS"));
    STMTSET(s, stmtel::MerchID, Value("M0000002"));
    // Five address lines, with the last one empty.
    STMTSET(s, stmtel::Address, Value(Array{Value("Beta Bakery"), Value("5 Elm St"),
                                            Value("Toronto ON"), Value("M4C 1A1"), Value("")}));
    STMTSET(s, stmtel::Contact, Value("Dealer support 555-0101"));
    STMTSET(s, stmtel::Title, Value("November 2026"));
    STMTSET(s, stmtel::Fees, Value(Decimal::FromText("10.00")));
    STMTSET(s, stmtel::Tax, Value(Decimal::FromText("1.30")));
    STMTSET(s, stmtel::Total, Value(Decimal::FromText("11.30")));
    STMTSET(s, stmtel::ChargeDate, Value(Date::FromYMD(2026, 12, 5)));
    // Other holds rows of label, amount and an empty Decimal. There is one row here, which the
    // window text check looks for.
    STMTSET(s, stmtel::Other, Value(Array{Value(Array{Value("ACCOUNT MAINTENANCE"),
                                                      Value(Decimal::FromText("10.00")),
                                                      Value(Decimal())})}));
    StmtFacts f;
    f.companyName = "Corvanta Payments";
    f.taxLabel = "HST(ON)";
    f.charged = true;
    // The first test builds this page twice, once to store and once in its expected text. The
    // byte-for-byte comparison therefore needs both calls to give the same string.
    return STMTHTMLPAGE(s, nullptr, f);
  }
  // Two billings, the newer one with three statements stored out of order.
  void SeedTwoBillings() {
    // November rows are inserted as M0000002, M0000001, M0000003. The page can only list them in
    // merchant order if the viewer sorts them itself. The October row belongs to the other billing
    // and must be left out.
    ASSERT_NO_FATAL_FAILURE(Store("M0000002", "20261101", "November 2026", RealPage()));
    ASSERT_NO_FATAL_FAILURE(Store("M0000001", "20261101", "November 2026",
                                  "<TABLE><TR><TD>Statement of Alpha &amp; Sons</TD></TR></TABLE>"));
    ASSERT_NO_FATAL_FAILURE(Store("M0000003", "20261101", "November 2026",
                                  "<P>Statement of Gamma Garage</P>"));
    ASSERT_NO_FATAL_FAILURE(
        Store("M0000001", "20261001", "October 2026", "<P>Statement of October</P>"));
  }
  std::string BillRun() const { return CPROGRAMFOLDER + "BillRun.html"; }
};

TEST_F(StmtViewer, ListsTheBillingsAndShowsThePickedOne) {
  ASSERT_NO_FATAL_FAILURE(SeedTwoBillings());
  ASSERT_FALSE(MENUISREGISTERED("BILLVIEWSTATEMENTS"));
  STATEMENTINSTALL();
  // The stale file is longer than the new page. If the write did not replace the whole file,
  // trailing x's would remain and the comparison with the expected page would fail.
  ASSERT_TRUE(WriteFile(BillRun(), "an earlier run's page, longer than the new one will be ....."
                                   + std::string(5000, 'x')));
  op->Answer("1");  // the newest billing is listed first
  std::string shownText;
  std::string title;
  bool shown = false;
  // Runs when the modal window opens. It collects the title, text and a screenshot, then clicks
  // Close so BILLVIEWSTATEMENTS can return.
  KitWhenModal([&](QWidget* m) {
    shown = KitModalName(m) == STMTVIEWWINDOW;
    kit::Window* w = KitFindWindow(STMTVIEWWINDOW);
    // With no window, title and shownText stay empty, so the checks after the call fail.
    if (!w) return;
    title = w->Title();
    auto* view = dynamic_cast<kit::HtmlView*>(KitFindControl(STMTVIEWWINDOW, "h_Page"));
    if (view) {
      shownText = view->PlainText();
      const QPixmap shot = w->Widget()->grab();
      shot.save(QString::fromStdString((TESTOUTPUTDIR() / "stmt_viewer.png").string()));
      // Something is drawn: the page is not one flat colour.
      const QImage img = shot.toImage();
      std::set<QRgb> colours;
      // Samples every seventh pixel in each direction. A blank or single-colour window gives at
      // most two colours.
      for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) colours.insert(img.pixel(x, y));
      EXPECT_GT(colours.size(), 2u);
    }
    KitClick(STMTVIEWWINDOW, "b_Close");
  });
  // The Billing menu's item runs it once installed.
  ASSERT_TRUE(MENUISREGISTERED("BILLVIEWSTATEMENTS"));
  BILLVIEWSTATEMENTS();
  ASSERT_TRUE(shown);
  // Exactly one prompt is shown: the billing picker.
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Select a Billing Run to View");
  EXPECT_EQ(title, "Billing Detail for November 2026");
  // The page: the head, every statement of the billing by merchant ID, each
  // followed by <HR>, the end; the earlier file replaced.
  const std::string expected =
      STMTBILLRUNHEAD("November 2026") +
      "<TABLE><TR><TD>Statement of Alpha &amp; Sons</TD></TR></TABLE><HR>" + RealPage() +
      "<HR>"
      "<P>Statement of Gamma Garage</P><HR>" +
      STMTBILLRUNTAIL();
  EXPECT_EQ(ReadFile(BillRun()), expected);
  EXPECT_TRUE(expected.starts_with("<HTML><HEAD>"));
  // Head lines end in CRLF, and the title appears both in TITLE and in H2.
  EXPECT_NE(expected.find("<TITLE>Billing Detail for November 2026</TITLE></HEAD>\r\n"
                          "<BODY><H2>November 2026</H2><BR>\r\n"),
            std::string::npos);
  EXPECT_TRUE(expected.ends_with("<HR></BODY></HTML>\r\n"));
  struct stat st {};
  ASSERT_EQ(::stat(BillRun().c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits. 0600 means only the owner can read and write
  // the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // What the operator reads in the window.
  for (const char* text : {"November 2026", "Alpha & Sons", "Beta Bakery", "Gamma Garage",
                           "ACCOUNT MAINTENANCE", "Statement Total"})
    EXPECT_NE(shownText.find(text), std::string::npos) << text;
  EXPECT_EQ(shownText.find("October"), std::string::npos);
  // Alpha is M0000001, so it comes before Beta (M0000002) even though Beta was stored first.
  EXPECT_LT(shownText.find("Alpha"), shownText.find("Beta"));
}

TEST_F(StmtViewer, PickByTitleAndCancel) {
  ASSERT_NO_FATAL_FAILURE(SeedTwoBillings());
  // The billing is picked by its title rather than its list number.
  op->Answer("October 2026");
  KitWhenModal([](QWidget*) { KitClick(STMTVIEWWINDOW, "b_Close"); });
  BILLVIEWSTATEMENTS();
  EXPECT_EQ(ReadFile(BillRun()),
            STMTBILLRUNHEAD("October 2026") + "<P>Statement of October</P><HR>" + STMTBILLRUNTAIL());
  // Cancelled: nothing is written or shown.
  fs::remove(BillRun());
  op->Answer("<cancel>");
  BILLVIEWSTATEMENTS();
  EXPECT_FALSE(fs::exists(BillRun()));
}

TEST_F(StmtViewer, TitleIsBoundAndEscaped) {
  // The title holds single quotes and a tag. Pasted unquoted into SQL it would match every row,
  // and left unescaped in HTML it would add markup.
  const std::string odd = "Nov' OR '1'='1 <b>";
  ASSERT_NO_FATAL_FAILURE(Store("M0000001", "20261101", odd, "<P>only one</P>"));
  ASSERT_NO_FATAL_FAILURE(Store("M0000002", "20261101", "November 2026", "<P>other title</P>"));
  op->Answer(odd);
  KitWhenModal([](QWidget*) { KitClick(STMTVIEWWINDOW, "b_Close"); });
  BILLVIEWSTATEMENTS();
  const std::string page = ReadFile(BillRun());
  EXPECT_NE(page.find("<P>only one</P><HR>"), std::string::npos);
  // Only the row with exactly this title is read, so the other billing's page stays out.
  EXPECT_EQ(page.find("other title"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // Quotes and angle brackets in the title appear as entities in the heading.
  EXPECT_NE(page.find("<H2>Nov&#39; OR &#39;1&#39;=&#39;1 &lt;b&gt;</H2>"), std::string::npos);
  // The page may never run or fetch anything.
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
}

TEST_F(StmtViewer, NoStoredStatementsSaysSo) {
  // The database is empty, so the viewer reports it and writes no page.
  BILLVIEWSTATEMENTS();
  EXPECT_TRUE(op->Saw("There are no stored statements."));
  EXPECT_FALSE(fs::exists(BillRun()));
}

}  // namespace
