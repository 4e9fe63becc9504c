// The orphan terminal report and the last gateway activity.
#include <gtest/gtest.h>

#include <map>

#include "GatewayFixture.h"
#include "common/Globals.h"
#include "common/Printer.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "terminals/GatewayReports.h"
#include "terminals/ReportPrinter.h"

namespace {

// Every printer that the reports open while a test runs writes into one shared recording, so a
// test can check text positions, fonts and page counts without a real printer.
class GatewayReports : public GatewayFixture {
 protected:
  void SetUp() override {
    GatewayFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    sink = std::make_shared<PrintRecording>();
    // The factory is set only after the base set-up succeeded. Each printer made through it shares
    // the same sink, so everything printed during the test lands in one place.
    SETPRINTERFACTORY([this] { return std::make_unique<RecordingPrinter>(sink); });
  }
  void TearDown() override {
    // The factory is reset before the base tear-down so that later tests do not print into this
    // test's recording.
    SETPRINTERFACTORY(nullptr);
    GatewayFixture::TearDown();
  }
  // Term lays a terminal with a merchant and a reporting database. Active defaults to true,
  // because the orphan check skips disabled terminals.
  void Term(const std::string& tid, const std::string& merch, const std::string& repDb,
            bool active = true) {
    GatewayTermRow r;
    r.tid = tid;
    r.repMerchId = merch;
    r.repDb = repDb;
    r.active = active;
    AddTerminal(r);
    // The fixture fills an empty database with its own for a merchant; say it exactly.
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE gateway.TermInfo SET ReportingDb=%1 WHERE TerminalID=%2", repDb, tid)));
  }
  // Keys each checked terminal's verdict by its TID, so comparisons ignore the order of the
  // check's list. A false result from the check is a non-fatal failure, and whatever was filled is
  // still returned.
  std::map<std::string, std::string> Verdicts() {
    std::vector<OrphanTerminal> all;
    EXPECT_TRUE(GATEWAYORPHANCHECK(all));
    std::map<std::string, std::string> out;
    for (const auto& t : all) out[t.tid] = t.verdict;
    return out;
  }
  std::shared_ptr<PrintRecording> sink;
};

}  // namespace

// One terminal for each verdict the check can give, together with cases that must not be misread:
// a test host, a bad or hostile database name, an applicant merchant, and a merchant found in a
// second company database.
TEST_F(GatewayReports, VerdictsInTheirOrder) {
  AddCompany("corvanta_other");
  AddMerchant("M0000005", "N", "Applicant");
  AddMerchant("M0000007", "S", "Suspended");
  AddMerchant("M0000009", "A", "Elsewhere", "corvanta_other");
  Term("TNOMERCH", "", Company());
  Term("TNODB001", "M0000005", "");
  Term("TTEST001", "M0000404", "testHOST");  // never read, even with a missing merchant
  Term("TBADDB01", "M0000005", "nosuchdb");
  Term("TBADDB02", "M0000005", "rizuziz");       // a database, but no company one
  Term("TBADDB03", "M0000005", "x`; DROP TABLE");  // never used as a name
  Term("TOK00001", "M0000005", Company());       // an application is OK
  Term("TMISSING", "M0000404", Company());
  Term("TSUSPEND", "M0000007", Company());
  Term("TOTHERDB", "M0000009", "corvanta_other");
  Term("TDISABLD", "", "", false);  // disabled terminals are not checked
  auto v = Verdicts();
  const std::map<std::string, std::string> expect = {
      {"TNOMERCH", "No Merchant ID"},     {"TNODB001", "No Database"},
      {"TTEST001", "MID is on TEST host"}, {"TBADDB01", "Database Invalid"},
      {"TBADDB02", "Database Invalid"},   {"TBADDB03", "Database Invalid"},
      {"TOK00001", "OK"},                 {"TMISSING", "MID does not exist"},
      {"TSUSPEND", "MID is not active"},  {"TOTHERDB", "OK"}};
  EXPECT_EQ(v, expect);
  // The check only reads. The company's merchant table still holds just the two rows laid above,
  // even though one terminal names a database with statement text in it.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + Company() + ".merchant"), 2);
}

// GATEWAYORPHANVERDICT needs no database. It takes the merchant ID, the database name, whether
// that database is usable, and the merchant's status letter. The rows show the order of
// precedence: an empty ID comes first, then a blank database (" " counts as none), then a test
// host name in any case, then an unusable database. After that the status decides: A, C and N, in
// either case, are OK; X means the merchant does not exist; S or no letter means not active.
TEST_F(GatewayReports, VerdictRules) {
  struct Case {
    const char* merch;
    const char* db;
    bool usable;
    const char* status;
    const char* verdict;
  };
  const Case cases[] = {
      {"", "", false, "", "No Merchant ID"},
      {"M1", " ", true, "A", "No Database"},
      {"M1", "TestHost", false, "", "MID is on TEST host"},
      {"M1", "db", false, "A", "Database Invalid"},
      {"M1", "db", true, "A", "OK"},
      {"M1", "db", true, "C", "OK"},
      {"M1", "db", true, "N", "OK"},
      {"M1", "db", true, "X", "MID does not exist"},
      {"M1", "db", true, "S", "MID is not active"},
      {"M1", "db", true, "", "MID is not active"},  // a merchant without a status letter
      {"M1", "db", true, "a", "OK"},
  };
  // Each failing case names its merchant, database and status in the message.
  for (const Case& c : cases)
    EXPECT_EQ(GATEWAYORPHANVERDICT(c.merch, c.db, c.usable, c.status), c.verdict)
        << c.merch << "/" << c.db << "/" << c.status;
}

// Only terminals with a verdict other than OK are printed: the one with a good merchant is left
// out. Positions are in the printer's units: title at row 25, the run time at row 30, headings at
// row 45, and data rows from 51 in steps of 4.
TEST_F(GatewayReports, PrintsOnlyTheOrphansWithLastActivity) {
  AddMerchant("M0000001", "A", "Fine");
  Term("TFINE001", "M0000001", Company());
  Term("TMISS001", "M0000404", Company());
  Term("TNOMER01", "", Company());
  AddLog("TMISS001", "2026-11-01 10:00:00");
  AddLog("TMISS001", "2026-12-01 11:22:33");
  AddLog("TMISS001", "2026-10-01 09:00:00");
  GATEWAYORPHANS();
  // The report ends its document on the default printer, as a preview.
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->printerName, "DEFAULT");
  EXPECT_TRUE(sink->preview);
  const PrintItem* title = sink->FindText("GATEWAY ORPHAN TERMINAL ID LIST");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->row, 25);
  EXPECT_EQ(title->col, 107);
  EXPECT_EQ(title->fontName, "TitleFont");
  ASSERT_NE(sink->FindText("2026-12-14 09:30:00"), nullptr);
  EXPECT_EQ(sink->FindText("2026-12-14 09:30:00")->row, 30);
  const std::pair<const char*, double> heads[] = {
      {"TermID", 20}, {"Group", 40}, {"MerchID", 65}, {"Description", 110}, {"Last Activity", 150}};
  for (auto [text, col] : heads) {
    const PrintItem* h = sink->FindText(text);
    ASSERT_NE(h, nullptr) << text;
    EXPECT_EQ(h->row, 45);
    EXPECT_EQ(h->col, col);
    EXPECT_EQ(h->fontName, "BoldFont");
  }
  // Ordered by merchant within the database: the empty ID first.
  EXPECT_EQ(sink->FindText("TNOMER01")->row, 51);
  EXPECT_EQ(sink->FindText("TMISS001")->row, 55);
  // The merchant column shows the ID followed by its reporting database in brackets.
  EXPECT_EQ(sink->FindText("M0000404[" + Company() + "]")->col, 65);
  // Of the three log times, the newest is shown even though it was laid second, so the latest
  // activity is chosen by time and not by row order.
  const PrintItem* last = sink->FindText("2026-12-01 11:22:33");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->row, 55);
  EXPECT_EQ(last->col, 150);
  EXPECT_EQ(last->fontName, "SmallFont");
  EXPECT_EQ(sink->FindText("TFINE001"), nullptr);
  // GATEWAYLASTTRAN gives a one-item Array holding the newest log time, or an empty Array when the
  // terminal has no log rows.
  EXPECT_EQ(GATEWAYLASTTRAN("TMISS001"), (Array{Value("2026-12-01 11:22:33")}));
  EXPECT_TRUE(GATEWAYLASTTRAN("TNOMER01").empty());
}

// With no orphans, the operator gets a message that counts the active terminals checked. Here the
// count is 2: the disabled terminal is not counted, and status C is OK. No print job is started.
TEST_F(GatewayReports, NothingToReportCountsActiveTerminals) {
  AddMerchant("M0000001", "C", "Closed but OK");
  Term("TFINE001", "M0000001", Company());
  Term("TFINE002", "M0000001", Company());
  Term("TOFF0001", "", "", false);
  GATEWAYORPHANS();
  EXPECT_TRUE(op->Saw("There are no Gateway TermID not liked to active merchants\r\n2 checked"));
  EXPECT_FALSE(sink->started);
}

TEST_F(GatewayReports, LongListGoesOnWithoutHeadings) {
  // Sixty terminals, TORPH100 to TORPH159, are laid without a merchant ID, so every one of them is
  // an orphan.
  for (int i = 0; i < 60; ++i) Term("TORPH" + std::to_string(100 + i), "", Company());
  GATEWAYORPHANS();
  ASSERT_EQ(sink->pages, 2);
  for (const auto& t : sink->Texts()) EXPECT_LE(t.row, 260) << t.text;
  auto page2 = sink->Texts(2);
  ASSERT_FALSE(page2.empty());
  EXPECT_EQ(page2.front().row, 30);
  // The column headings are printed on the first page only.
  EXPECT_EQ(sink->FindText("TermID", 2), nullptr);
  // 53 rows fit from 51 to 259; the 54th starts the next page.
  auto tids = [&](int page) {
    std::vector<double> rows;
    for (const auto& t : sink->Texts(page))
      if (t.col == 20 && t.text.rfind("TORPH", 0) == 0) rows.push_back(t.row);
    return rows;
  };
  ASSERT_EQ(tids(1).size(), 53u);
  // The last row on page one is 51 + 52 * 4 = 259, which is under the limit of 260 checked above.
  EXPECT_EQ(tids(1).back(), 51 + 52 * 4);
  ASSERT_EQ(tids(2).size(), 7u);
  EXPECT_EQ(tids(2).front(), 30);
}

// The orphan report and the inventory status report start their printer
// the same way: one page set-up and one set of fonts.
TEST_F(GatewayReports, ReportPrinterStartsALetterPreviewWithTheReportFonts) {
  // TERMREPORTSTART hands back a printer that has already started its document and first page.
  // Ending the page and the document is left to the caller.
  std::unique_ptr<Printer> p = TERMREPORTSTART("Recorder", "Some Report");
  ASSERT_NE(p, nullptr);
  // A successful start shows the operator nothing.
  EXPECT_TRUE(op->shown.empty());
  EXPECT_EQ(sink->printerName, "Recorder");
  EXPECT_EQ(sink->docName, "Some Report");
  EXPECT_TRUE(sink->preview);
  EXPECT_TRUE(sink->started);
  EXPECT_EQ(sink->pages, 1);
  EXPECT_EQ(sink->setup.units, PrintUnits::Millimetres);
  EXPECT_EQ(sink->setup.paper, PaperSize::Letter);
  EXPECT_EQ(sink->setup.orientation, PageOrientation::Portrait);
  EXPECT_EQ(sink->setup.source, PaperSource::First);
  EXPECT_EQ(sink->setup.quality, PrintQuality::Draft);
  EXPECT_TRUE(sink->setup.monochrome);
  struct Font {
    const char* name;
    PrintFont font;
  };
  const Font fonts[] = {
      {"TitleFont", {"Arial", 14, FontStyle::Bold}},
      {"RegFont", {"Arial", 9, FontStyle::Regular}},
      {"SmallFont", {"Arial Narrow", 8, FontStyle::Regular}},
      {"BoldFont", {"Arial", 10, FontStyle::Bold}},
      {"ItalFont", {"Arial", 9, FontStyle::Italic}},
      {"MonoFont", {"Lucida Console", 9, FontStyle::Regular}},
      {"MonoSmall", {"QuickType Mono", 7, FontStyle::Regular}},
      {"MonoSmBold", {"QuickType Mono", 7, FontStyle::Bold}},
  };
  // The size check makes sure the report sets no fonts beyond the eight listed.
  EXPECT_EQ(sink->fonts.size(), std::size(fonts));
  for (const Font& f : fonts) {
    const PrintFont* got = sink->Font(f.name);
    ASSERT_NE(got, nullptr) << f.name;
    EXPECT_EQ(*got, f.font) << f.name;
  }
  p->EndPage();
  p->EndDoc();
  EXPECT_TRUE(sink->ended);
}

TEST_F(GatewayReports, ReportPrinterSaysWhenThePrinterIsMissing) {
  // For an unknown printer, TERMREPORTSTART returns nullptr after telling the operator, and no
  // document is started.
  EXPECT_EQ(TERMREPORTSTART("NoSuchPrinter", "Some Report"), nullptr);
  EXPECT_TRUE(op->Saw("Print system error"));
  EXPECT_FALSE(sink->started);
}
