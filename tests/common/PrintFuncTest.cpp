// Tabular reports drawn on the recording printer: page head, column layout,
// cell texts and fonts, page breaks, printer errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"

namespace {

namespace fs = std::filesystem;

class PrintReportTest : public ::testing::Test {
 protected:
  // Each test gets its own program folder holding a logo file, a fixed clock, and a printer
  // factory that records every printer it makes. The report asks the printer source for the name
  // to use, which here is the fixture's printerName.
  void SetUp() override {
    savedFolder_ = CPROGRAMFOLDER;
    // The process id and test name keep the folders of parallel runs and of different tests apart,
    // since TearDown deletes the whole folder.
    folder_ = fs::temp_directory_path() /
              ("printfunc-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    // The trailing slash matters, because the logo path is expected as CPROGRAMFOLDER +
    // "PrintLogo.bmp".
    CPROGRAMFOLDER = folder_.string() + "/";
    // Whether this file exists decides whether the logo is drawn (see MissingLogoIsLeftOut); two
    // bytes are enough for the recording printer.
    std::ofstream(folder_ / "PrintLogo.bmp", std::ios::binary) << "BM";
    SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
    // Called once per report start when no caller's printer is set, so two starts leave two
    // recordings and Rec() reads the newest.
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto rec = std::make_shared<PrintRecording>();
      recordings.push_back(rec);
      // The printer is given the known names and the default so it can refuse an unknown name or a
      // missing default, as the error cases need.
      return std::make_unique<RecordingPrinter>(rec, printers, defaultPrinter);
    });
    PRINTSETPRINTERSOURCE([this] { return printerName; });
  }
  void TearDown() override {
    // A report a test left open is ended before the hooks it draws through are removed.
    if (PRINTCURRENTPRINTER()) PRINTENDREPORT();
    // Each hook set in SetUp, and any printer a test set, goes back to empty so the next test
    // starts from nothing.
    PRINTSETPRINTER(nullptr);
    SETPRINTERFACTORY(nullptr);
    PRINTSETPRINTERSOURCE(nullptr);
    SETPROGRAMCLOCK(nullptr);
    CPROGRAMFOLDER = savedFolder_;
    std::error_code ec;
    // The error_code form keeps a failed delete from throwing out of TearDown.
    fs::remove_all(folder_, ec);
  }

  // Valid only after at least one printer was made; back() on an empty vector is undefined.
  const PrintRecording& Rec() const { return *recordings.back(); }
  // The texts drawn on a page at a row.
  std::vector<PrintItem> TextsAt(int page, double row) const {
    std::vector<PrintItem> r;
    for (const auto& t : Rec().Texts(page))
      if (std::abs(t.row - row) < 1e-9) r.push_back(t);
    return r;
  }

  std::vector<std::shared_ptr<PrintRecording>> recordings;
  std::vector<std::string> printers{"Office Laser", "Back Room"};
  std::string defaultPrinter = "Office Laser";
  // "DEFAULT" asks for the printer's default; the error cases show that it fails when there is no
  // default.
  std::string printerName = "DEFAULT";

 private:
  std::string savedFolder_;
  fs::path folder_;
};

// ASSERT_NE returns only from this helper, so a missing item ends the check here while the test
// goes on; each message names the text.
void ExpectText(const PrintItem* it, double row, double col, const std::string& font,
                PrintAlign align) {
  ASSERT_NE(it, nullptr);
  EXPECT_DOUBLE_EQ(it->row, row) << it->text;
  EXPECT_DOUBLE_EQ(it->col, col) << it->text;
  EXPECT_EQ(it->fontName, font) << it->text;
  EXPECT_EQ(it->align, align) << it->text;
}

TEST_F(PrintReportTest, StartDrawsTheHeadOnASetUpLetterPage) {
  // The first free row below the head comes back, in millimetres.
  ASSERT_EQ(PRINTSTARTREPORT("Reserve Funds"), 30);
  const PrintRecording& r = Rec();
  EXPECT_EQ(r.printerName, "DEFAULT");
  EXPECT_TRUE(r.preview);
  EXPECT_EQ(r.setup.units, PrintUnits::Millimetres);
  EXPECT_EQ(r.setup.paper, PaperSize::Letter);
  EXPECT_EQ(r.setup.orientation, PageOrientation::Portrait);
  EXPECT_EQ(r.setup.source, PaperSource::First);
  EXPECT_EQ(r.setup.quality, PrintQuality::Draft);
  EXPECT_TRUE(r.setup.monochrome);
  EXPECT_EQ(r.pages, 1);

  struct FontCase {
    const char* name;
    const char* face;
    double points;
    FontStyle style;
  };
  const FontCase fonts[] = {
      {"TitleFont", "Arial", 14, FontStyle::Bold},
      {"RegFont", "Arial", 9, FontStyle::Regular},
      {"SmallFont", "Arial", 7, FontStyle::Regular},
      {"BoldFont", "Arial", 10, FontStyle::Bold},
      {"ItalFont", "Arial", 9, FontStyle::Italic},
      {"NumberFont", "QuickType Mono", 8, FontStyle::Regular},
      {"NumberBold", "QuickType Mono", 8, FontStyle::Bold},
      {"MonoFont", "QuickType Mono", 9, FontStyle::Regular},
      {"MonoBold", "QuickType Mono", 9, FontStyle::Bold},
      {"MonoSmall", "QuickType Mono", 7, FontStyle::Regular},
      {"MonoSmBold", "QuickType Mono", 7, FontStyle::Bold},
  };
  // Exactly these eleven fonts are defined, no more.
  EXPECT_EQ(r.fonts.size(), std::size(fonts));
  for (const auto& f : fonts) {
    const PrintFont* got = r.Font(f.name);
    ASSERT_NE(got, nullptr) << f.name;
    EXPECT_EQ(*got, (PrintFont{f.face, f.points, f.style})) << f.name;
  }

  ASSERT_EQ(r.items.size(), 3u);
  const PrintItem& logo = r.items[0];
  EXPECT_EQ(logo.kind, PrintItem::Kind::Picture);
  EXPECT_EQ(logo.text, CPROGRAMFOLDER + "PrintLogo.bmp");
  EXPECT_DOUBLE_EQ(logo.row, 10);
  EXPECT_DOUBLE_EQ(logo.col, 10);
  EXPECT_DOUBLE_EQ(logo.height, 15);
  EXPECT_DOUBLE_EQ(logo.width, 50);
  ExpectText(r.FindText("Reserve Funds", 1), 15, 105, "TitleFont", PrintAlign::Center);
  // With no subtitle given, the stamp line is built from the fixed clock's 20261214093000.
  const PrintItem* sub = r.FindText("Printed: 2026-12-14 09:30:00", 1);
  ExpectText(sub, 20, 105, "SmallFont", PrintAlign::Center);
  EXPECT_EQ(sub->font, (PrintFont{"Arial", 7, FontStyle::Regular}));
  EXPECT_DOUBLE_EQ(PRINTROW(), 30);
  EXPECT_EQ(PRINTPAGENO(), 1);
}

TEST_F(PrintReportTest, GivenSubtitleAndNamedPrinter) {
  printerName = "Back Room";
  ASSERT_EQ(PRINTSTARTREPORT("Sales", std::string("Calendar Year 2026")), 30);
  EXPECT_EQ(Rec().printerName, "Back Room");
  EXPECT_NE(Rec().FindText("Calendar Year 2026"), nullptr);
  // A given subtitle takes the stamp's place, so the stamp is not printed as well.
  EXPECT_EQ(Rec().FindText("Printed: 2026-12-14 09:30:00"), nullptr);
}

TEST_F(PrintReportTest, MissingLogoIsLeftOut) {
  fs::remove(CPROGRAMFOLDER + "PrintLogo.bmp");
  ASSERT_EQ(PRINTSTARTREPORT("Reserve Funds"), 30);
  for (const auto& it : Rec().items) EXPECT_NE(it.kind, PrintItem::Kind::Picture);
  EXPECT_NE(Rec().FindText("Reserve Funds"), nullptr);
}

TEST_F(PrintReportTest, PrinterErrorGivesMinusOneAndPrintsNothing) {
  struct Case {
    const char* what;
    std::string name;
    std::string defaultPrinter;
    bool factory;
  };
  const Case cases[] = {
      {"unknown printer", "Front Desk", "Office Laser", true},
      {"no default printer", "DEFAULT", "", true},
      {"empty name, no default", "", "", true},
      {"no printer back end", "DEFAULT", "Office Laser", false},
  };
  for (const auto& c : cases) {
    recordings.clear();
    printerName = c.name;
    defaultPrinter = c.defaultPrinter;
    // The factory stays removed for any later case, so the case without it must come last.
    if (!c.factory) SETPRINTERFACTORY(nullptr);
    EXPECT_EQ(PRINTSTARTREPORT("Reserve Funds"), -1) << c.what;
    EXPECT_EQ(PRINTCURRENTPRINTER(), nullptr) << c.what;
    // A factory printer made for a refused name is never started and has nothing drawn on it.
    for (const auto& rec : recordings) {
      EXPECT_FALSE(rec->started) << c.what;
      EXPECT_TRUE(rec->items.empty()) << c.what;
    }
    // Helpers called after a failed start draw nowhere and do not fail.
    PRINTADDCOLDEF("MerchID", 15);
    PRINTDATAROW({Value("M1")});
    // With no report open, ending returns false.
    EXPECT_FALSE(PRINTENDREPORT()) << c.what;
  }
}

TEST_F(PrintReportTest, SevenColumnsAreCentredWithGaps) {
  ASSERT_EQ(PRINTSTARTREPORT("Sales Trends"), 30);
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 45);
  PRINTADDCOLDEF("Jan", 20, "R");
  PRINTADDCOLDEF("Dummy", 20, "R");  // holds a place only
  PRINTADDCOLDEF("Mar", 20, "C");
  PRINTADDCOLDEF("Apr", 20, "r");
  PRINTADDCOLDEF("Total", 20, "R");
  // Each column takes its width plus a 3 mm gap: 160 + 7 × 3 = 181, and (213 − 181) / 2 = 16
  // centres the block.
  EXPECT_DOUBLE_EQ(PRINTLEFTMARGIN(), 16);
  // Left edges relative to the margin: 0, then 15 + 3, then 18 + 45 + 3, then steps of 20 + 3.
  const double edges[] = {0, 18, 66, 89, 112, 135, 158};
  ASSERT_EQ(PRINTCOLUMNS().size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(PRINTCOLUMNS()[i]->LeftCol, edges[i]) << i;

  PRINTHEADERS();
  // One header line moves the row by 6 mm, from 30 to 36.
  EXPECT_DOUBLE_EQ(PRINTROW(), 36);
  auto heads = TextsAt(1, 30);
  ASSERT_EQ(heads.size(), 6u);  // the placeholder prints no header
  ExpectText(Rec().FindText("MerchID"), 30, 16, "BoldFont", PrintAlign::Left);
  ExpectText(Rec().FindText("Name"), 30, 16 + 18, "BoldFont", PrintAlign::Left);
  // A right-aligned header stands at its column's right edge (66 + 20) and a centred one at its
  // middle (112 + 10); "r" counts as "R".
  ExpectText(Rec().FindText("Jan"), 30, 16 + 66 + 20, "BoldFont", PrintAlign::Right);
  ExpectText(Rec().FindText("Mar"), 30, 16 + 112 + 10, "BoldFont", PrintAlign::Center);
  ExpectText(Rec().FindText("Apr"), 30, 16 + 135 + 20, "BoldFont", PrintAlign::Right);
  EXPECT_EQ(Rec().FindText("Dummy"), nullptr);

  PRINTDATAROW(
      {Value("M1001"), Value("Acme"), Value(Decimal(5)), Value(Decimal(7)), Value(Decimal(9))});
  auto cells = TextsAt(1, 36);
  ASSERT_EQ(cells.size(), 4u);  // nothing in the placeholder
  // Values go to columns by position: 7 lands in Dummy and is dropped, so the fourth cell drawn is
  // 9 under Mar.
  EXPECT_DOUBLE_EQ(cells[3].col, 16 + 112 + 10);
}

// A header wider than its column (and half the gap) is split at a blank onto
// two lines, the others then stand on the lower one; one that fits, or has
// no blank, stays on one line. Widths as a fixed measure gives them.
TEST_F(PrintReportTest, HeaderTooWideForItsColumnTakesTwoLines) {
  // The limit is the width plus half the 3 mm gap: 21.5 mm for the 20 mm columns and 23.5 mm for
  // the 22 mm one.
  SETPRINTTEXTMEASURE([](const PrintFont&, const std::string& text) { return text.size() * 2.0; });
  ASSERT_EQ(PRINTSTARTREPORT("Acquirer Revenue Analysis"), 30);
  PRINTADDCOLDEF("Merchant ID", 22);    // 22 mm: fits
  PRINTADDCOLDEF("Gateway Sales", 20, "R");  // 26 mm: "Gateway" / "Sales"
  PRINTADDCOLDEF("Undeposited", 20, "R");    // 22 mm, no blank: stays
  PRINTHEADERS();
  // The margin is (213 − 71) / 2 = 71; Gateway Sales has left edge 25 and, right-aligned, anchors
  // at 25 + 20.
  ExpectText(Rec().FindText("Gateway"), 30, PRINTLEFTMARGIN() + 25 + 20, "BoldFont",
             PrintAlign::Right);
  ExpectText(Rec().FindText("Sales"), 34, PRINTLEFTMARGIN() + 25 + 20, "BoldFont",
             PrintAlign::Right);
  ExpectText(Rec().FindText("Merchant ID"), 34, PRINTLEFTMARGIN(), "BoldFont", PrintAlign::Left);
  ExpectText(Rec().FindText("Undeposited"), 34, PRINTLEFTMARGIN() + 48 + 20, "BoldFont",
             PrintAlign::Right);
  EXPECT_EQ(Rec().FindText("Gateway Sales"), nullptr);
  // Two header lines of 4 mm each plus 2 mm below; a one-line head gives 30 + 4 + 2 = 36.
  EXPECT_DOUBLE_EQ(PRINTROW(), 30 + 4 + 4 + 2);
  // The measure is global and TearDown leaves it alone, so the test puts the estimate back itself.
  SETPRINTTEXTMEASURE(nullptr);
}

TEST(PrintFitText, LongestStartThatFits) {
  SETPRINTTEXTMEASURE(nullptr);  // the estimate: 0.6 em a character of a fixed pitch
  const PrintFont mono{"QuickType Mono", 10};
  // One character's width in mm is 0.6 × 10 pt at 25.4 / 72 mm a point, about 2.12 mm.
  const double ch = 0.6 * 10 * 25.4 / 72;
  struct Case {
    const char* text;
    double chars;  // room, in characters
    const char* fits;
  } cases[] = {
      {"Hello World", 11, "Hello World"},
      {"Hello World", 10.5, "Hello Worl"},
      {"Hello World", 6.2, "Hello"},  // the blank it ends on is dropped
      {"Caf\xC3\xA9 \xC3\x89lan", 4.5, "Caf\xC3\xA9"},  // whole characters
      {"Hello", 0.5, ""},
      {"", 3, ""},
  };
  // Room is passed as a width, chars × ch, so 10.5 characters take the first 10, 0.5 takes none,
  // and a multi-byte character counts as one and is never split.
  for (const Case& c : cases) EXPECT_EQ(PRINTFITTEXT(mono, c.text, c.chars * ch), c.fits) << c.text;
}

TEST_F(PrintReportTest, ZeroWidthColumnHoldsItsGapOnly) {
  ASSERT_EQ(PRINTSTARTREPORT("T"), 30);
  PRINTADDCOLDEF("A", 20);
  PRINTADDCOLDEF("Spacer", 0);
  PRINTADDCOLDEF("B", 20);
  EXPECT_DOUBLE_EQ(PRINTCOLUMNS()[2]->LeftCol, 26);
  EXPECT_DOUBLE_EQ(PRINTLEFTMARGIN(), (213 - 49) / 2.0);
  PRINTHEADERS();
  EXPECT_EQ(Rec().FindText("Spacer"), nullptr);
}

TEST_F(PrintReportTest, CellTexts) {
  ASSERT_EQ(PRINTSTARTREPORT("T"), 30);
  struct Case {
    const char* what;
    Value value;
    int decimals;
    bool noZero;
    bool commas;
    std::optional<std::string> text;
  };
  // With commas on, a number is right-aligned in 11 characters plus a point and its decimals (14
  // for 2, 15 for 3), and a longer result is not cut. Without commas it is not padded.
  const Case cases[] = {
      {"picture with decimals", Decimal::FromText("1234.5"), 2, true, true, "      1,234.50"},
      {"picture, whole", Decimal(1234567), 0, true, true, "  1,234,567"},
      {"rounded half away", Decimal::FromText("2.675"), 2, true, true, "          2.68"},
      {"negative", Decimal::FromText("-1234.5"), 2, true, true, "     -1,234.50"},
      {"negative rounded", Decimal::FromText("-2.675"), 2, true, true, "         -2.68"},
      {"three decimals", Decimal::FromText("0.1234"), 3, true, true, "          0.123"},
      {"tiny, not zero", Decimal::FromText("0.004"), 2, true, true, "          0.00"},
      {"too wide prints in full", Decimal(1234567890), 0, true, true, "1,234,567,890"},
      {"zero, no-zero column", Decimal(0), 2, true, true, std::nullopt},
      {"zero, zero shown", Decimal(0), 0, false, true, "          0"},
      {"no commas", Decimal::FromText("1234.5"), 2, true, false, "1234.50"},
      {"no commas, zero shown", Decimal(0), 1, false, false, "0.0"},
      {"no commas, zero hidden", Decimal(0), 1, true, false, std::nullopt},
      {"text as it is", Value("  Acme "), 2, true, true, "  Acme "},
      {"date", Date::FromYMD(2026, 12, 4), 0, true, true, "12/04/26"},
      {"no value", Value(), 0, true, true, ""},
      {"logical", Value(true), 0, true, true, "BadData[L]"},
      {"array", Value(Array{Value(1)}), 0, true, true, "BadData[A]"},
  };
  // 2.675 and −2.675 round away from zero to 2.68 and −2.68. 0.004 rounds to 0.00 but is not zero,
  // so a no-zero column still shows it.
  for (const auto& c : cases) {
    PrintColumn col;
    col.Decimal = c.decimals;
    col.NoZero = c.noZero;
    col.Commas = c.commas;
    // nullopt means no text is drawn at all, unlike "", which still draws an empty text (see the
    // Totals row below).
    EXPECT_EQ(col.CellText(c.value), c.text) << c.what;
  }
}

TEST_F(PrintReportTest, CellFonts) {
  ASSERT_EQ(PRINTSTARTREPORT("T"), 30);
  PrintColumn plain;
  PrintColumn mono;
  mono.Font = "MonoFont";
  const Value number(Decimal(5)), text("x");
  // Without a column font, numbers take the number fonts and everything else takes the report's
  // default text font, bold or not as asked.
  EXPECT_EQ(plain.CellFont(number, false), "NumberFont");
  EXPECT_EQ(plain.CellFont(text, false), "RegFont");
  EXPECT_EQ(plain.CellFont(number, true), "NumberBold");
  EXPECT_EQ(plain.CellFont(text, true), "BoldFont");
  // A column font wins for both kinds unless the cell is bold; bold text then still goes to
  // BoldFont.
  EXPECT_EQ(mono.CellFont(number, false), "MonoFont");
  EXPECT_EQ(mono.CellFont(text, false), "MonoFont");
  EXPECT_EQ(mono.CellFont(text, true), "BoldFont");
  // The default font changes only what text cells get; numbers keep NumberFont.
  PRINTSETDEFFONT("SmallFont");
  EXPECT_EQ(plain.CellFont(text, false), "SmallFont");
  EXPECT_EQ(plain.CellFont(number, false), "NumberFont");
  // A new report starts with the regular font again.
  PRINTENDREPORT();
  ASSERT_EQ(PRINTSTARTREPORT("T"), 30);
  EXPECT_EQ(plain.CellFont(text, false), "RegFont");
}

TEST_F(PrintReportTest, DataRowsPlaceEachCellAtItsAnchor) {
  ASSERT_EQ(PRINTSTARTREPORT("Reserve Funds"), 30);
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 50, "L", "SmallFont");
  PRINTADDCOLDEF("Amount", 20, "R", "", 2);
  PRINTADDCOLDEF("Count", 15, "C");
  const double m = (213 - (18 + 53 + 23 + 18)) / 2.0;  // 50.5
  EXPECT_DOUBLE_EQ(PRINTLEFTMARGIN(), m);
  PRINTHEADERS();

  // A data row returns the next row, 4 mm below, so 36 becomes 40.
  EXPECT_DOUBLE_EQ(
      PRINTDATAROW({Value("M1001"), Value("Acme Ltd"), Value(Decimal::FromText("1234.5")),
                    Value(Decimal(0)), Value("beyond the columns")}),
      40);
  auto row = TextsAt(1, 36);
  ASSERT_EQ(row.size(), 3u);  // the zero count and the extra value print nothing
  ExpectText(&row[0], 36, m, "RegFont", PrintAlign::Left);
  EXPECT_EQ(row[0].text, "M1001");
  ExpectText(&row[1], 36, m + 18, "SmallFont", PrintAlign::Left);
  // Amount's left edge is 18 + 53 = 71; right-aligned, it anchors at 71 + 20.
  ExpectText(&row[2], 36, m + 71 + 20, "NumberFont", PrintAlign::Right);
  EXPECT_EQ(row[2].text, "      1,234.50");
  EXPECT_EQ(Rec().FindText("beyond the columns"), nullptr);

  // Fewer values than columns: the rest stay empty.
  PRINTDATAROW({Value("Totals"), Value(), Value(Decimal(99)), Value(Decimal(3))}, true);
  auto bold = TextsAt(1, 40);
  // Four texts, because the Value() cell still draws an empty text, unlike a hidden zero.
  ASSERT_EQ(bold.size(), 4u);
  EXPECT_EQ(bold[0].fontName, "BoldFont");
  EXPECT_EQ(bold[2].fontName, "NumberBold");
  EXPECT_EQ(bold[3].text, "          3");
  // Count has 0 decimals, so 3 fills 11 characters; centred, it stands at its left edge 18 + 53 +
  // 23 = 94 plus 15 / 2.
  ExpectText(&bold[3], 40, m + 94 + 7.5, "NumberBold", PrintAlign::Center);

  // An empty row adds 4 mm, since the Totals row left the row at 44.
  EXPECT_DOUBLE_EQ(PRINTEMPTYROW(), 48);
  EXPECT_DOUBLE_EQ(PRINTOFFSETROWPOS(2.5), 50.5);
  // PRINTSTRING draws at the current row, offset from the margin, in RegFont unless told
  // otherwise, and does not move the row.
  PRINTSTRING("Overall Totals", 5);
  PRINTSTRING("note", 0, "ItalFont");
  ExpectText(Rec().FindText("Overall Totals"), 50.5, m + 5, "RegFont", PrintAlign::Left);
  ExpectText(Rec().FindText("note"), 50.5, m, "ItalFont", PrintAlign::Left);
  EXPECT_DOUBLE_EQ(PRINTROW(), 50.5);
}

TEST_F(PrintReportTest, PageBreakPastRow260) {
  ASSERT_EQ(PRINTSTARTREPORT("Reserve Funds"), 30);
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Amount", 20, "R", "", 2);
  PRINTHEADERS();
  // Headers left the row at 36, and 36 + 222 = 258.
  EXPECT_DOUBLE_EQ(PRINTOFFSETROWPOS(222), 258);  // below 260: same page
  EXPECT_EQ(PRINTPAGENO(), 1);
  EXPECT_EQ(Rec().FindText("Continued.."), nullptr);

  // 258 -> 262: the row prints on page 1, the next one at 20 on page 2.
  EXPECT_DOUBLE_EQ(PRINTDATAROW({Value("M258"), Value(Decimal(1))}), 20);
  ASSERT_NE(Rec().FindText("M258"), nullptr);
  EXPECT_EQ(Rec().FindText("M258")->page, 1);
  EXPECT_DOUBLE_EQ(Rec().FindText("M258")->row, 258);
  // The break marks the old page at row 270, column 210, right-aligned, and heads the new one with
  // the title and page number at row 10.
  ExpectText(Rec().FindText("Continued..", 1), 270, 210, "ItalFont", PrintAlign::Right);
  ExpectText(Rec().FindText("Reserve Funds - continued", 2), 10, 10, "RegFont", PrintAlign::Left);
  ExpectText(Rec().FindText("Page 2", 2), 10, 210, "ItalFont", PrintAlign::Right);
  EXPECT_EQ(PRINTPAGENO(), 2);

  PRINTDATAROW({Value("M20"), Value(Decimal(2))});
  EXPECT_EQ(Rec().FindText("M20")->page, 2);
  EXPECT_DOUBLE_EQ(Rec().FindText("M20")->row, 20);
  EXPECT_EQ(Rec().FindText("MerchID", 2), nullptr);  // headers not repeated

  // Exactly 260 also breaks; every further page has its running head.
  int rows = 0;
  while (PRINTPAGENO() < 4) {
    PRINTDATAROW({Value("R" + std::to_string(++rows)), Value(Decimal(rows))});
    // Each row adds 4 mm; this bound stops a loop that never reaches page 4.
    ASSERT_LT(rows, 200);
  }
  // Page 2 holds rows 24 .. 256 (59), and row 260 breaks; page 3 holds 20 .. 256 (60).
  EXPECT_EQ(rows, 119);
  // R119 is page 3's sixtieth row, at 256; its step to 260 opens page 4 and ends the loop.
  EXPECT_EQ(Rec().FindText("R59")->page, 2);
  EXPECT_DOUBLE_EQ(Rec().FindText("R59")->row, 256);
  EXPECT_EQ(Rec().FindText("R60")->page, 3);
  EXPECT_DOUBLE_EQ(Rec().FindText("R60")->row, 20);
  for (int page = 2; page <= 4; ++page) {
    EXPECT_NE(Rec().FindText("Reserve Funds - continued", page), nullptr) << page;
    EXPECT_NE(Rec().FindText("Page " + std::to_string(page), page), nullptr) << page;
    EXPECT_NE(Rec().FindText("Continued..", page - 1), nullptr) << page;
  }
  EXPECT_TRUE(PRINTENDREPORT());
  EXPECT_EQ(Rec().pages, 4);
  EXPECT_TRUE(Rec().ended);
  // The last page gets no continuation mark.
  EXPECT_EQ(Rec().FindText("Continued..", 4), nullptr);
}

TEST_F(PrintReportTest, EndReleasesThePrinterAndTheNextReportStartsAfresh) {
  ASSERT_EQ(PRINTSTARTREPORT("First"), 30);
  PRINTADDCOLDEF("A", 50);
  double margin = PRINTLEFTMARGIN();
  EXPECT_TRUE(PRINTENDREPORT());
  EXPECT_TRUE(Rec().ended);
  EXPECT_EQ(PRINTCURRENTPRINTER(), nullptr);

  ASSERT_EQ(PRINTSTARTREPORT("Second"), 30);
  EXPECT_EQ(recordings.size(), 2u);
  EXPECT_TRUE(PRINTCOLUMNS().empty());
  EXPECT_DOUBLE_EQ(PRINTLEFTMARGIN(), margin);  // kept until a column is added
  PRINTADDCOLDEF("B", 20);
  EXPECT_DOUBLE_EQ(PRINTCOLUMNS()[0]->LeftCol, 0);
  // The margin now counts only the new column: (213 − 23) / 2 = 95.
  EXPECT_DOUBLE_EQ(PRINTLEFTMARGIN(), 95);
}

TEST_F(PrintReportTest, ReportLeftUnendedDoesNotBlockTheNext) {
  ASSERT_EQ(PRINTSTARTREPORT("Abandoned"), 30);
  // Starting again without ending asks the factory for a new printer and draws the head on it.
  ASSERT_EQ(PRINTSTARTREPORT("Next"), 30);
  EXPECT_EQ(recordings.size(), 2u);
  EXPECT_NE(Rec().FindText("Next"), nullptr);
}

TEST_F(PrintReportTest, CallersPrinterIsUsed) {
  auto mine = std::make_shared<PrintRecording>();
  PRINTSETPRINTER(std::make_unique<RecordingPrinter>(mine));
  ASSERT_EQ(PRINTSTARTREPORT("Mine"), 30);
  // A printer set by the caller is used instead of the factory, which is never called.
  EXPECT_TRUE(recordings.empty());
  EXPECT_TRUE(PRINTENDREPORT());
  EXPECT_NE(mine->FindText("Mine"), nullptr);
  EXPECT_TRUE(mine->ended);
}

TEST(RecordingPrinterTest, KeepsDrawingInMillimetresOnPages) {
  RecordingPrinter p;
  // Fonts can be defined before the document starts.
  p.DefineFont("BoldFont", "Arial", 10, FontStyle::Bold | FontStyle::Underline);
  // Drawing before StartDoc sets an error text and records nothing.
  p.Text(1, 1, "before the document");
  EXPECT_FALSE(p.ErrorText().empty());
  EXPECT_TRUE(p.Recording().items.empty());

  ASSERT_TRUE(p.StartDoc("Doc"));
  // A second StartDoc while one is open fails.
  EXPECT_FALSE(p.StartDoc("Again"));
  // Font names match without regard to case, and the first drawing opens page 1.
  p.Text(12, 20, "opens page 1", "boldfont", PrintAlign::Right);
  p.Line(91, 0, 91, 9);
  // In inch units, coordinates and pen are converted to mm: 1 in = 25.4, 2.5 in = 63.5, 0.01 in =
  // 0.254.
  p.SetUnits(PrintUnits::Inches);
  p.Line(1, 1, 2, 2.5, 0.01);
  p.SetUnits(PrintUnits::Millimetres);
  p.StartPage();
  // An undefined font falls back to Arial 9 regular.
  p.Text(10, 10, "undefined font", "NoSuchFont");
  // A picture whose file is missing fails and adds no item, which leaves four.
  EXPECT_FALSE(p.Picture(10, 10, 15, 50, "/nonexistent/PrintLogo.bmp"));
  ASSERT_TRUE(p.EndDoc());

  const PrintRecording& r = p.Recording();
  EXPECT_EQ(r.pages, 2);
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_EQ(r.items[0].page, 1);
  EXPECT_EQ(r.items[0].font, (PrintFont{"Arial", 10, FontStyle::Bold | FontStyle::Underline}));
  EXPECT_TRUE(r.items[0].font.Underline());
  EXPECT_EQ(r.items[0].align, PrintAlign::Right);
  EXPECT_EQ(r.items[1].kind, PrintItem::Kind::Line);
  EXPECT_DOUBLE_EQ(r.items[1].col2, 9);
  EXPECT_DOUBLE_EQ(r.items[2].row, 25.4);
  EXPECT_DOUBLE_EQ(r.items[2].col2, 63.5);
  EXPECT_DOUBLE_EQ(r.items[2].pen, 0.254);
  EXPECT_EQ(r.items[3].page, 2);
  EXPECT_EQ(r.items[3].font, (PrintFont{"Arial", 9, FontStyle::Regular}));
  // Ending twice fails.
  EXPECT_FALSE(p.EndDoc());
}

TEST(RecordingPrinterTest, PaperSizes) {
  PageSetup s;
  // A default set-up is Letter portrait, 215.9 × 279.4 mm; landscape swaps the sides, and A4
  // landscape is 210 mm high.
  EXPECT_DOUBLE_EQ(s.WidthMm(), 215.9);
  EXPECT_DOUBLE_EQ(s.HeightMm(), 279.4);
  s.orientation = PageOrientation::Landscape;
  EXPECT_DOUBLE_EQ(s.WidthMm(), 279.4);
  s.paper = PaperSize::A4;
  EXPECT_DOUBLE_EQ(s.HeightMm(), 210);
}

}  // namespace

// ---- The reports' page set-up --------------------------------------------------------

namespace {

TEST(ReportPageSetup, EveryReportGetsTheSamePageAndKeepsItsOwnFonts) {
  using Fonts = std::map<std::string, PrintFont>;
  // Every style gets these four fonts; the recording keys fonts by upper-case name.
  const Fonts shared = {
      {"TITLEFONT", {"Arial", 14, FontStyle::Bold}},
      {"REGFONT", {"Arial", 9}},
      {"BOLDFONT", {"Arial", 10, FontStyle::Bold}},
      {"ITALFONT", {"Arial", 9, FontStyle::Italic}},
  };
  // insert keeps keys already present, so a case's own entries are not overwritten.
  auto with = [&](Fonts more) {
    more.insert(shared.begin(), shared.end());
    return more;
  };
  const PrintFont monoSmall{"QuickType Mono", 7}, monoSmBold{"QuickType Mono", 7, FontStyle::Bold};
  const struct {
    const char* report;
    ReportPageStyle style;
    PaperSource source;
    Fonts fonts;
  } cases[] = {
      {"funding and terminal reports",
       {},
       PaperSource::First,
       with({{"SMALLFONT", {"Arial Narrow", 8}},
             {"MONOFONT", {"Lucida Console", 9}},
             {"MONOSMALL", monoSmall},
             {"MONOSMBOLD", monoSmBold}})},
      {"payment file report",
       {.smallFace = "Arial", .smallPoints = 7, .monoFace = "QuickType Mono"},
       PaperSource::First,
       with({{"SMALLFONT", {"Arial", 7}},
             {"MONOFONT", {"QuickType Mono", 9}},
             {"MONOSMALL", monoSmall},
             {"MONOSMBOLD", monoSmBold}})},
      {"billing report",
       {.source = PaperSource::Default,
        .smallFace = "Arial",
        .smallPoints = 7,
        .monoFace = "QuickType Mono",
        .monoSmall = false},
       PaperSource::Default,
       with({{"SMALLFONT", {"Arial", 7}}, {"MONOFONT", {"QuickType Mono", 9}}})},
      {"printed statement",
       {.source = PaperSource::Default,
        .smallFace = "Arial",
        .smallPoints = 8,
        .monoFace = "QuickType Mono"},
       PaperSource::Default,
       with({{"SMALLFONT", {"Arial", 8}},
             {"MONOFONT", {"QuickType Mono", 9}},
             {"MONOSMALL", monoSmall},
             {"MONOSMBOLD", monoSmBold}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    RecordingPrinter p;
    // Whatever the printer held before is replaced.
    p.SetUnits(PrintUnits::Inches);
    p.SetPaper(PaperSize::A4);
    p.SetOrientation(PageOrientation::Landscape);
    p.SetPaperSource(PaperSource::Manual);
    p.SetQuality(PrintQuality::High);
    p.SetMonochrome(false);
    p.SetPreview(true);
    // Units, paper, orientation, quality and colour are set whatever was there before; only the
    // paper source comes from the style.
    PRINTPAGESETUP(p, c.style);
    const PageSetup& s = p.Setup();
    EXPECT_EQ(s.units, PrintUnits::Millimetres);
    EXPECT_EQ(s.paper, PaperSize::Letter);
    EXPECT_EQ(s.orientation, PageOrientation::Portrait);
    EXPECT_EQ(s.source, c.source);
    EXPECT_EQ(s.quality, PrintQuality::Draft);
    EXPECT_TRUE(s.monochrome);
    EXPECT_TRUE(p.Preview());  // the caller's to set
    // A style with monoSmall false gets no MONOSMALL or MONOSMBOLD; the default style uses Arial
    // Narrow 8 and Lucida Console.
    EXPECT_EQ(p.Recording().fonts, c.fonts);
  }
}

}  // namespace
