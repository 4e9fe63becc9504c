// The Qt printer back end: fonts, replay positions, PDF output read back with
// poppler's tools, and printer selection on a machine without printers.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "platform/QtPrinter.h"

namespace {

namespace fs = std::filesystem;

// Printing needs a GUI application (fonts, the PDF engine); offscreen, so no
// display is needed.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Only one application object may exist in a process. If one is already running, it is used as
    // it is.
    if (QCoreApplication::instance()) return;
    // The last argument 0 keeps any platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps argc and argv for the application's whole lifetime, so they are members here and
    // not locals.
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  // A writable char array is needed because argv is char*.
  char name_[16] = "test_platform";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};
// gtest takes ownership of the environment.
const auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<QtEnvironment>().release());

// Runs a program with an argument vector (no shell); its standard output.
std::string RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // A timeout, crash or nonzero exit adds a failure and returns an empty string, so the find
  // checks that follow fail as well.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.errorString().toStdString()
                  << p.readAllStandardError().toStdString();
    return {};
  }
  return p.readAllStandardOutput().toStdString();
}

class QtPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global folder is saved here and restored in TearDown, so later tests see the value they
    // expect.
    savedFolder_ = CPROGRAMFOLDER;
    // The process id and test name make each test's folder its own.
    folder_ = fs::temp_directory_path() /
              ("qtprinter-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    // The trailing slash matters because the program joins file names directly onto this folder.
    CPROGRAMFOLDER = folder_.string() + "/";
  }
  void TearDown() override {
    // A report that a failed test left open is ended here, before the factory and printer source
    // are removed.
    if (PRINTCURRENTPRINTER()) PRINTENDREPORT();
    SETPRINTERFACTORY(nullptr);
    PRINTSETPRINTERSOURCE(nullptr);
    CPROGRAMFOLDER = savedFolder_;
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing inside TearDown.
    fs::remove_all(folder_, ec);
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // A black logo, 40 x 12 pixels, as a Windows bitmap.
  void WriteLogo(const std::string& name) const {
    QImage logo(40, 12, QImage::Format_RGB32);
    logo.fill(Qt::black);
    ASSERT_TRUE(logo.save(QString::fromStdString(Path(name)), "BMP"));
  }

 private:
  std::string savedFolder_;
  fs::path folder_;
};

TEST(QtPrinterFontsTest, ReportFacesMapToInstalledMetricCompatibleFaces) {
  struct Case {
    const char* face;
    const char* installed;
  };
  const Case cases[] = {
      {"Arial", "Liberation Sans"},          {"arial narrow", "Liberation Sans Narrow"},
      {"QuickType Mono", "Liberation Mono"}, {"Lucida Console", "Liberation Mono"},
      {"Courier New", "Liberation Mono"},    {"Times New Roman", "Liberation Serif"},
  };
  for (const auto& c : cases) {
    std::string face = PRINTFONTFACE(c.face);
    EXPECT_EQ(face, c.installed) << c.face;
    // The face is really there (fonts-liberation), not a fallback.
    EXPECT_EQ(QFontInfo(QFont(QString::fromStdString(face))).family().toStdString(), c.installed)
        << c.face;
  }
  // A face that is already installed maps to itself.
  EXPECT_EQ(PRINTFONTFACE("DejaVu Sans"), "DejaVu Sans");
}

// Where ink is in a band of rows, in millimetres of a 100 dpi page.
struct Ink {
  // left starts huge and right negative, so the first ink pixel sets both. Any is true once right
  // is 0 or more.
  double left = 1e9, right = -1;
  bool Any() const { return right >= 0; }
};
Ink InkBetween(const QImage& img, double rowFrom, double rowTo, double colFrom = 0,
               double colTo = 216) {
  // At 100 dpi there are 3.937 pixels per millimetre, so row 50 mm is pixel row 196.
  const double px = 100 / 25.4;
  Ink ink;
  for (int y = int(rowFrom * px); y <= int(rowTo * px) && y < img.height(); ++y)
    for (int x = int(colFrom * px); x <= int(colTo * px) && x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        ink.left = std::min(ink.left, x / px);
        // x + 1 gives the right edge of the pixel. A single ink pixel at x = 394 gives left 100.08
        // mm and right 100.33 mm.
        ink.right = std::max(ink.right, (x + 1) / px);
      }
  return ink;
}

TEST_F(QtPrinterTest, ReplayPlacesTextLinesAndPicturesInMillimetres) {
  WriteLogo("logo.bmp");
  RecordingPrinter rec;
  rec.DefineFont("RegFont", "Arial", 12);
  ASSERT_TRUE(rec.StartDoc("Replay"));
  // The same text is drawn at column 100 with three alignments. The checks below expect right
  // alignment to end at 100, centring to be centred on 100 and left alignment to begin at 100.
  rec.Text(50, 100, "WWWW", "RegFont", PrintAlign::Right);
  rec.Text(70, 100, "WWWW", "RegFont", PrintAlign::Center);
  rec.Text(90, 100, "WWWW", "RegFont", PrintAlign::Left);
  rec.Line(150, 20, 150, 190, 1);
  // The ink checks expect the picture at columns 30 to 80 and rows 201 to 214, which is 50 mm wide
  // from column 30.
  ASSERT_TRUE(rec.Picture(200, 30, 15, 50, Path("logo.bmp")));
  rec.StartPage();
  rec.Text(20, 20, "second page");
  ASSERT_TRUE(rec.EndDoc());

  QImage page(850, 1100, QImage::Format_RGB32);  // Letter at 100 dpi
  // 3937 dots per metre is 100 dots per inch.
  page.setDotsPerMeterX(3937);
  page.setDotsPerMeterY(3937);
  page.fill(Qt::white);
  {
    // The painter lives in its own block, so painting ends before the image is measured.
    QPainter painter(&page);
    PRINTREPLAYPAGE(painter, rec.Recording(), 1);
  }
  // The row is the top of the text: ink starts just below it.
  Ink right = InkBetween(page, 50, 56);
  ASSERT_TRUE(right.Any());
  EXPECT_NEAR(right.right, 100, 0.8);
  EXPECT_LT(right.left, 90);
  // A clear band just above row 50 shows that text hangs below its row.
  EXPECT_FALSE(InkBetween(page, 45, 49.5).Any());
  Ink centre = InkBetween(page, 70, 76);
  EXPECT_NEAR((centre.left + centre.right) / 2, 100, 0.8);
  Ink left = InkBetween(page, 90, 96);
  EXPECT_NEAR(left.left, 100, 0.8);
  EXPECT_GT(left.right, 110);

  Ink line = InkBetween(page, 149, 151);
  EXPECT_NEAR(line.left, 20, 0.8);
  EXPECT_NEAR(line.right, 190, 0.8);
  Ink logo = InkBetween(page, 201, 214);
  EXPECT_NEAR(logo.left, 30, 0.5);
  EXPECT_NEAR(logo.right, 80, 0.5);
  EXPECT_FALSE(InkBetween(page, 18, 26).Any());  // page 2's text stays off page 1
}

TEST_F(QtPrinterTest, TabularReportAsPdf) {
  WriteLogo("PrintLogo.bmp");
  const std::string pdf = Path("report.pdf");
  INSTALLQTPRINTER(pdf);
  PRINTSETPRINTERSOURCE([] { return std::string("DEFAULT"); });
  // PRINTSTARTREPORT returns 30 here. The test below shows that it returns -1 when the PDF cannot
  // be written.
  ASSERT_EQ(PRINTSTARTREPORT("Reserve Funds Report", std::string("Printed for the test")), 30);
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 50);
  // The checks below expect merchant 2's amount, 1234.5 × 2 = 2469, to appear in the text as
  // 2,469.00.
  PRINTADDCOLDEF("Reserve", 20, "R", "", 2);
  PRINTHEADERS();
  // 70 rows are more than one page holds. PRINTPAGENO must read 2 after the last row.
  for (int i = 1; i <= 70; ++i)
    PRINTDATAROW({Value("M" + std::to_string(1000 + i)), Value("Merchant " + std::to_string(i)),
                  Value(Decimal::FromText("1234.5") * Decimal(i))});
  ASSERT_EQ(PRINTPAGENO(), 2);
  ASSERT_TRUE(PRINTENDREPORT());

  std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  EXPECT_NE(text.find("Reserve Funds Report"), std::string::npos) << text;
  EXPECT_NE(text.find("Printed for the test"), std::string::npos);
  EXPECT_NE(text.find("Continued.."), std::string::npos);
  EXPECT_NE(text.find("Reserve Funds Report - continued"), std::string::npos);
  EXPECT_NE(text.find("Page 2"), std::string::npos);
  // A whole data row on one line, the amount with its picture.
  bool row = false;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);)
    row =
        row || (l.find("M1002") != std::string::npos && l.find("Merchant 2") != std::string::npos &&
                l.find("2,469.00") != std::string::npos);
  EXPECT_TRUE(row) << text;
  // pdftotext ends each page with a form feed, so two form feeds mean two pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);  // two pages

  std::string info = RunTool("pdfinfo", {QString::fromStdString(pdf)});
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  // The logo is in it.
  std::string images = RunTool("pdfimages", {"-list", QString::fromStdString(pdf)});
  // pdfimages -list prints two header lines and then one line per image, so three lines mean at
  // least one image.
  EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 3) << images;
}

TEST_F(QtPrinterTest, WithoutInstalledPrintersTheDocumentIsOfferedAsPdf) {
  // The test only makes sense where Qt finds no printers.
  if (!QtPrinter::AvailablePrinters().empty()) GTEST_SKIP() << "this machine has printers";
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  {
    QtPrinter p;
    // Selecting a printer succeeds even with none installed, but NoPrinter then reports that there
    // is nothing to print on.
    ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
    EXPECT_TRUE(p.NoPrinter());
    // A printer named in the INI file is gone with all the others.
    ASSERT_TRUE(p.SelectPrinter("Front Desk LaserJet"));
    EXPECT_TRUE(p.NoPrinter());
    // The "pdf:" prefix is accepted in either case, but only when a path follows it.
    EXPECT_FALSE(p.SelectPrinter("PDF:"));
    EXPECT_TRUE(p.SelectPrinter("pdf:" + Path("named.pdf")));
    EXPECT_FALSE(p.NoPrinter());
  }
  // A report with no preview to show it in asks for a PDF file instead of
  // failing; ".pdf" is added to a name without it.
  INSTALLQTPRINTER();
  PRINTSETPRINTERSOURCE([] { return std::string("DEFAULT"); });
  // The scripted answer has no extension, and the check below expects report.pdf.
  op->Answer(Path("report"));
  ASSERT_EQ(PRINTSTARTREPORT("Monthly Summary"), 30);
  EXPECT_TRUE(PRINTENDREPORT());
  EXPECT_TRUE(fs::exists(Path("report.pdf")));
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().title, "No printer is installed: save Monthly Summary as PDF");
  // Cancelled: nothing written, and the reason is the printer's error.
  op->Answer("<cancel>");
  ASSERT_EQ(PRINTSTARTREPORT("Weekly Summary"), 30);
  Printer* p = PRINTCURRENTPRINTER();
  ASSERT_NE(p, nullptr);
  // The page is ended first, so EndDoc is the step that has to save the file and reports the
  // cancel.
  p->EndPage();
  EXPECT_FALSE(p->EndDoc());
  EXPECT_EQ(p->ErrorText(), "No printer is installed; Weekly Summary was not saved");
  EXPECT_FALSE(fs::exists(Path("Weekly Summary.pdf")));
  PRINTENDREPORT();
  // With a PDF target it runs without asking.
  const size_t asked = op->shown.size();
  INSTALLQTPRINTER(Path("default.pdf"));
  EXPECT_EQ(PRINTSTARTREPORT("Somewhere"), 30);
  EXPECT_TRUE(PRINTENDREPORT());
  EXPECT_TRUE(fs::exists(Path("default.pdf")));
  EXPECT_EQ(op->shown.size(), asked);
  SETOPERATOR(nullptr);
}

TEST_F(QtPrinterTest, PdfThatCannotBeWrittenFailsAtStart) {
  INSTALLQTPRINTER(Path("no-such-folder/report.pdf"));
  // A PDF in a folder that does not exist fails at the start, with -1, both through the report
  // call and through QtPrinter directly.
  EXPECT_EQ(PRINTSTARTREPORT("Report"), -1);
  QtPrinter p;
  p.SetPdfOutput(Path("no-such-folder/report.pdf"));
  ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
  EXPECT_FALSE(p.StartDoc("Report"));
  EXPECT_NE(p.ErrorText().find("cannot be written"), std::string::npos);
}

TEST_F(QtPrinterTest, PictureMustBeAReadableImage) {
  // This text file has a .bmp name, so it must be rejected for its contents.
  std::ofstream(Path("fake.bmp")) << "not a bitmap";
  WriteLogo("real.bmp");
  // The PNG and JPEG files show that formats other than BMP are accepted too.
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(Path("logo.png")), "PNG");
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(Path("logo.jpg")), "JPEG");
  QtPrinter p;
  p.SetPdfOutput(Path("pictures.pdf"));
  ASSERT_TRUE(p.StartDoc("Pictures"));
  EXPECT_FALSE(p.Picture(10, 10, 15, 50, Path("fake.bmp")));
  EXPECT_FALSE(p.Picture(10, 10, 15, 50, Path("missing.bmp")));
  EXPECT_TRUE(p.Picture(10, 10, 15, 50, Path("real.bmp")));
  EXPECT_TRUE(p.Picture(30, 10, 15, 50, Path("logo.png")));
  EXPECT_TRUE(p.Picture(50, 10, 15, 50, Path("logo.jpg")));
  // Only the three readable pictures were recorded. Both failed calls added nothing.
  EXPECT_EQ(p.Recording().items.size(), 3u);
  EXPECT_TRUE(p.EndDoc());
}

}  // namespace
