// The three statement forms of a record: the HTML page byte for byte, the
// PDF read back with pdftotext and checked with qpdf, and the printed page
// through the recording printer; also records damaged in storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "billing/BillPlan.h"
#include "billing/PlanFlat.h"
#include "billing/BillReports.h"
#include "billing/Statement.h"
#include "billing/StmtData.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Printer.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "PlanFixture.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A plan whose own sections are one line each, with a transfer and daily
// list; it notes the PDF's file while the PDF is being made.
class StubPlan : public TBillPlan {
 public:
  StubPlan() : TBillPlan("ST") {
    PlanCode = "STUB";
    Transfers[0] = {"Overall", D("2"), D("30.00"), D("1"), D("12.50")};
    Transfers.push_back({"M0000002", D("2"), D("30.00"), D("0"), D("0")});
    Transfers.push_back({"M0000099", D("0"), D("0"), D("1"), D("12.50")});
    Daily[0] = {"Totals", D("3"), D("300.00"), D("1"), D("20.00"), D("0")};
    Daily.push_back({"20261103", D("2"), D("200.00"), D("0"), D("0"), D("0")});
    Daily.push_back({"20261110", D("1"), D("100.00"), D("1"), D("20.00"), D("0")});
  }
  void StmtHtml(const Array&, THtml& page) override {
    page.DefineTable(2, 0, 100, "#000080", "#FFFFFF");
    page.NewTableRow("white");
    page.Cell("LEFT", false, "Plan section");
    page.EndTableRow();
    page.EndTable();
  }
  SectionSizes StmtPDF(double top, const Array&, PdfCls& pdf) override {
    files.push_back(pdf.FileName());
    struct stat st {};
    fileMode = ::stat(pdf.FileName().c_str(), &st) == 0 ? (st.st_mode & 0777) : -1;
    pdf.Print_Text(top + 3, 10, "PlanSection");
    return {height, 190};
  }
  double height = 10;
  std::vector<std::string> files;
  int fileMode = -1;
};

Array Row(std::initializer_list<Value> v) { return Array(v); }

// The plan merchant's November: card rows, batches, deposits, other charges
// (one zero, one credit) and dealer rows (one with a count of 3).
Array PlanRecord() {
  Array s(stmtel::Count);
  STMTSET(s, stmtel::Type, Value("MS"));
  STMTSET(s, stmtel::MerchID, Value("M0000001"));
  STMTSET(s, stmtel::Combined, Value(false));
  STMTSET(s, stmtel::Address, Value(Row({Value("Tom & Jerry's <Shop>"), Value("12 Main St"),
                                         Value("Toronto ON"), Value("M1A 1A1"), Value("Canada")})));
  STMTSET(s, stmtel::Contact, Value("Dana <support@dealer.test>"));
  STMTSET(s, stmtel::Title, Value("November 2026"));
  STMTSET(s, stmtel::Fees, Value(D("125.40")));
  STMTSET(s, stmtel::Tax, Value(D("12.30")));
  STMTSET(s, stmtel::Total, Value(D("107.70")));
  STMTSET(s, stmtel::ChargeDate, Value(Date::FromYMD(2026, 12, 5)));
  STMTSET(s, stmtel::PrePaid, Value(D("30.00")));
  STMTSET(s, stmtel::Message, Value("Thank you & welcome"));
  Array card;
  card.push_back(Value("VISA"));
  for (const char* n : {"2", "200", "1", "-20", "0", "0", "0", "0", "0", "0", "0", "5.00"})
    card.push_back(Value(D(n)));
  STMTSET(s, stmtel::CardRows, Value(Array{Value(card)}));
  Array dep;
  for (const char* n : {"3", "300", "1", "20", "0", "1.20", "2", "1.00"}) dep.push_back(Value(D(n)));
  STMTSET(s, stmtel::Deposits, Value(dep));
  STMTSET(s, stmtel::Batches, Value(Row({Value("11/03 Batch 101  2 sales 200.00"),
                                         Value("11/10 Batch 102  1 sale 100.00")})));
  STMTSET(s, stmtel::Other, Value(Row({Value(Row({Value("ACCOUNT MAINTENANCE"), Value(D("10.00")), Value(D("0"))})),
                                       Value(Row({Value("STATEMENT CHARGE"), Value(D("0")), Value(D("0"))})),
                                       Value(Row({Value("Credit <promo>"), Value(D("-5.00")), Value(D("0"))}))})));
  STMTSET(s, stmtel::AddOn, Value(Array{}));
  STMTSET(s, stmtel::Dealer, Value(Row({Value(Row({Value("Platform Fees"), Value(D("3.00")), Value(D("0"))})),
                                        Value(Row({Value("Terminal rental"), Value(D("45.00")), Value(D("3"))})),
                                        Value(Row({Value("Paid by cardholders"), Value(D("-3.00")), Value(D("1"))}))})));
  STMTSET(s, stmtel::CardFees, Value(D("0")));
  return s;
}

// A merchant without plan billing: 9 zero deposits, no card rows or
// batches, two other charges (one zero) and one dealer row, total 33.90.
Array ChargesRecord() {
  Array s = PlanRecord();
  STMTSET(s, stmtel::MerchID, Value("M0000003"));
  STMTSET(s, stmtel::Address, Value(Row({Value("Corner Cafe"), Value("1 King St"), Value("Ottawa ON"),
                                         Value("K1A 0A1"), Value("")})));
  STMTSET(s, stmtel::Fees, Value(D("30.00")));
  STMTSET(s, stmtel::Tax, Value(D("3.90")));
  STMTSET(s, stmtel::Total, Value(D("33.90")));
  STMTSET(s, stmtel::PrePaid, Value(D("0")));
  STMTSET(s, stmtel::Message, Value(""));
  STMTSET(s, stmtel::CardRows, Value(Array{}));
  Array dep(9, Value(D("0")));
  STMTSET(s, stmtel::Deposits, Value(dep));
  STMTSET(s, stmtel::Batches, Value(Array{}));
  STMTSET(s, stmtel::Other, Value(Row({Value(Row({Value("Setup fee"), Value(D("25.00")), Value(D("0"))})),
                                       Value(Row({Value("Nothing"), Value(D("0")), Value(D("0"))}))})));
  STMTSET(s, stmtel::Dealer, Value(Row({Value(Row({Value("Dealer fee"), Value(D("5.00")), Value(D("1"))}))})));
  return s;
}

// Facts of a test merchant without the database.
StmtFacts Facts(const std::string& folder) {
  StmtFacts f;
  f.companyName = "Corvanta Payments";
  f.billingPhone = "(416)555-0100";
  f.adminEmail = "billing@corvanta.test";
  f.pdfAddress = "1 Bay St, Toronto, ON, M5J 2N8";
  f.printAddress = "1 Bay St, Toronto, M5J 2N8";
  f.taxLabel = "HST 13%";
  f.dealerName = "Dealer A&B";
  f.legalName = "Tom and Jerry Inc.";
  f.authSignor = "Tom Cat";
  f.funding = true;
  f.batchFee = D("0.40");
  f.fundDepFee = D("0.50");
  f.charged = true;
  f.workFolder = folder;
  f.merchName = [](const std::string& id) {
    return id == "M0000002" ? std::string("Second Shop") : "UNKNOWN ID-" + id;
  };
  return f;
}

fs::path DataFile(const std::string& name) { return TestDataDir("billing") / name; }

// ---- PDF read back, page by page -------------------------------------------------

struct Word {
  int page;
  std::string text;
  double x0, y0, x1, y1;  // mm from the top-left corner
};

std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out += "\nexit status not 0";
  }
  return out;
}

struct ReadPdf {
  std::vector<Word> words;
  std::string qpdf;
  int pages = 0;
  const Word* Find(const std::string& text, int page = 0, int nth = 1) const {
    for (const Word& w : words)
      if (w.text == text && (page == 0 || w.page == page) && --nth == 0) return &w;
    return nullptr;
  }
  // The word on page 1 whose bottom is within 2 mm below the row (baseline).
  const Word* Near(const std::string& text, double row) const {
    for (const Word& w : words)
      if (w.page == 1 && w.text == text && w.y1 >= row - 0.5 && w.y1 <= row + 2) return &w;
    return nullptr;
  }
  // The word printed just before this one.
  const Word* Before(const Word* w) const {
    return w && w > words.data() ? w - 1 : nullptr;
  }
};

ReadPdf Read(const std::string& base64, const fs::path& folder) {
  ReadPdf r;
  const fs::path pdf = folder / "read.pdf", html = folder / "read.html";
  WriteFile(pdf, TDecode::Decode64(base64));
  r.qpdf = Run("qpdf --check '" + pdf.string() + "' 2>&1");
  Run("pdftotext -bbox '" + pdf.string() + "' '" + html.string() + "' 2>&1");
  const std::string text = ReadFile(html);
  static const std::regex re(
      "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m.str(0) == "<page ") {
      ++r.pages;
      continue;
    }
    std::string w = m[5].str();
    for (const auto& [ent, ch] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"},
                                  {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
      for (size_t at = w.find(ent); at != std::string::npos; at = w.find(ent, at + ch.size()))
        w.replace(at, ent.size(), ch);
    r.words.push_back({r.pages, w, plantest::Mm(std::stod(m[1])), plantest::Mm(std::stod(m[2])),
                       plantest::Mm(std::stod(m[3])), plantest::Mm(std::stod(m[4]))});
  }
  return r;
}

class StatementTest : public plantest::PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    folder = CPROGRAMFOLDER;
    scratch = fs::path(CPROGRAMFOLDER) / "scratch";
    fs::create_directories(scratch);
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    PlanFixture::TearDown();
  }
  // Company settings, the dealer and the two merchants of the records.
  void Seed() {
    ASSERT_TRUE(SETTSAVE("Company Name", Value("Corvanta Payments")));
    ASSERT_TRUE(SETTSAVE("Billing Phone", Value("(416)555-0100")));
    ASSERT_TRUE(OSERVER->Execute(
        "INSERT INTO dealer (id, Name, ServiceContact) VALUES (7, 'Dealer A&B', 'Dana')"))
        << OSERVER->Error();
    AddMerchant("M0000001",
                {{"Dealer", "7"}, {"HstProv", "5"}, {"DepositFee", "40"}, {"BankInst", "001"},
                 {"BankTransit", "12345"}, {"BankAcct", "9876543"}},
                {{"LegalName", "Tom and Jerry Inc."}, {"AuthName", "Tom Cat"}, {"IsFunding", "Y"},
                 {"FundDepFee", "0.5"}, {"PayType", "1"}});
    AddMerchant("M0000002", {{"Dealer", "7"}, {"HstProv", "5"}});
    AddMerchant("M0000003", {{"Dealer", "7"}, {"HstProv", "5"}, {"BankInst", "001"}},
                {{"PayType", "1"}});
  }
  std::string folder;
  fs::path scratch;
};

// ---- HTML --------------------------------------------------------------------------

TEST_F(StatementTest, HtmlOfPlanAndChargesOnlyMerchantsMatchExpectedPages) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  StubPlan plan;
  struct Case {
    const char* file;
    Array record;
    TBillPlan* plan;
  } cases[] = {{"stmt_plan.html", PlanRecord(), &plan},
               {"stmt_charges.html", ChargesRecord(), nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string page = HTMLSTATEMENT(c.record, c.plan);
    const std::string expected = ReadFile(DataFile(c.file));
    // The page as made, for a person to compare when they differ.
    if (page != expected) WriteFile(TESTOUTPUTDIR() / c.file, page);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(page, expected);
  }
}

TEST_F(StatementTest, HtmlEscapesEveryValueFromRecordAndDatabase) {
  StmtFacts f = Facts(scratch.string() + "/");
  f.companyName = "A<b>C";
  f.dealerName = "<script>x</script>";
  Array s = PlanRecord();
  STMTSET(s, stmtel::Title, Value("Nov' \"26\""));
  StubPlan plan;
  const std::string page = STMTHTMLPAGE(s, &plan, f);
  for (const char* raw : {"<script>", "<Shop>", "<promo>", "<support@", "A<b>C", "& welcome",
                          "Nov' \"26\""})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  for (const char* escaped : {"&lt;script&gt;x&lt;/script&gt;", "Tom &amp; Jerry&#39;s &lt;Shop&gt;",
                              "Credit &lt;promo&gt;", "<H3>A&lt;b&gt;C Statement</H3>",
                              "Nov&#39; &quot;26&quot;", "<TITLE>A&lt;b&gt;C Statement </TITLE>"})
    EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
}

// The charged note, on all three forms, only for a total that is collected.
TEST_F(StatementTest, ChargedNoteOnlyWhenTheTotalIsCollected) {
  struct Case {
    const char* total;
    const char* title;
    int payType;
    bool bankComplete;
    bool charged;
  } cases[] = {
      {"107.70", "November 2026", 1, true, true},   {"1.01", "November 2026", 3, false, true},
      {"1.00", "November 2026", 1, true, false},    {"0", "November 2026", 1, true, false},
      {"-5.00", "November 2026", 1, true, false},   {"50.00", "(Preview) December", 1, true, false},
      {"50.00", "November 2026", 1, false, false},  {"50.00", "November 2026", 4, false, true},
      // ACH payers are collected only with their bank fields, as EFT payers.
      {"50.00", "November 2026", 2, false, false},  {"50.00", "November 2026", 2, true, true},
      // A pay type that no file collects.
      {"50.00", "November 2026", 0, true, false},   {"50.00", "November 2026", 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " " + c.title + " pay type " + std::to_string(c.payType));
    Array s = PlanRecord();
    STMTSET(s, stmtel::Total, Value(D(c.total)));
    STMTSET(s, stmtel::Title, Value(c.title));
    EXPECT_EQ(STMTCHARGED(s, c.payType, c.bankComplete), c.charged);
    // Exactly when the billing report collects the merchant.
    EXPECT_EQ(BILLCOLLECTABLE(D(c.total), c.payType, c.bankComplete),
              c.charged || std::string(c.title).starts_with("(Preview)"));
    StmtFacts f = Facts(scratch.string() + "/");
    f.charged = STMTCHARGED(s, c.payType, c.bankComplete);
    const std::string page = STMTHTMLPAGE(s, nullptr, f);
    EXPECT_EQ(page.find("This amount has been charged") != std::string::npos, c.charged);
    auto rec = std::make_shared<PrintRecording>();
    RecordingPrinter p(rec);
    ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
    ASSERT_TRUE(p.StartDoc());
    STMTPRINTBODY(p, s, false, f);
    EXPECT_EQ(rec->FindText("This amount has been charged") != nullptr, c.charged);
    const std::optional<std::string> pdf = STMTPDFBASE64(s, nullptr, f);
    ASSERT_TRUE(pdf);
    const ReadPdf read = Read(*pdf, scratch);
    EXPECT_EQ(read.Find("charged") != nullptr, c.charged);
  }
}

// ---- Damaged records ---------------------------------------------------------------

TEST_F(StatementTest, DamagedOrShortRecordsRenderWithoutFailing) {
  const std::string big = "99999999999999999999.999999999999999999";  // near Decimal's top
  auto huge = [&](bool neg) { return Value(D((neg ? "-" + big : big).c_str())); };
  Array wrongKinds(stmtel::Count, Value("x"));
  STMTSET(wrongKinds, stmtel::Address, Value(D("5")));
  STMTSET(wrongKinds, stmtel::Deposits, Value(Row({Value("a"), Value(Array{Value(D("1"))})})));
  STMTSET(wrongKinds, stmtel::Other, Value(Row({Value("not a row"), Value(Array{})})));
  STMTSET(wrongKinds, stmtel::Dealer, Value(Row({Value(Row({Value(D("1")), Value("two")}))})));
  STMTSET(wrongKinds, stmtel::CardRows, Value(Row({Value(D("3")), Value(Row({Value("V")}))})));
  STMTSET(wrongKinds, stmtel::Batches, Value(Row({Value(D("1")), Value(Array{})})));
  Array overflow = PlanRecord();
  STMTSET(overflow, stmtel::Fees, huge(false));
  STMTSET(overflow, stmtel::PrePaid, huge(true));  // fees less prepaid does not fit
  STMTSET(overflow, stmtel::Other, Value(Row({Value(Row({Value("a"), huge(false)})),
                                              Value(Row({Value("b"), huge(false)}))})));
  Array zeroSales = PlanRecord();
  Array card{Value("DEBIT"), Value(D("0")), Value(D("0"))};
  for (int i = 4; i <= 12; ++i) card.push_back(Value(D("0")));
  card.push_back(huge(false));
  STMTSET(zeroSales, stmtel::CardRows, Value(Array{Value(card)}));
  struct Case {
    const char* name;
    Array record;
    bool stars;  // some figure too large shows as stars
  } cases[] = {
      {"empty", Array{}, false},
      {"short", Array{Value("MS"), Value("M0000009")}, false},
      {"wrong kinds", wrongKinds, false},
      {"overflowing sums", overflow, true},
      {"huge fees on no sales", zeroSales, false},
  };
  StubPlan plan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StmtFacts f = Facts(scratch.string() + "/");
    std::string page;
    ASSERT_NO_THROW(page = STMTHTMLPAGE(c.record, &plan, f));
    EXPECT_TRUE(page.ends_with("</font>\r\n</BODY>\r\n</HTML>\r\n"));
    EXPECT_EQ(page.find("**************") != std::string::npos, c.stars);
    std::optional<std::string> pdf;
    ASSERT_NO_THROW(pdf = STMTPDFBASE64(c.record, &plan, f));
    ASSERT_TRUE(pdf);
    const ReadPdf read = Read(*pdf, scratch);
    EXPECT_NE(read.qpdf.find("No syntax or stream encoding errors"), std::string::npos) << read.qpdf;
    auto rec = std::make_shared<PrintRecording>();
    RecordingPrinter p(rec);
    ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
    ASSERT_TRUE(p.StartDoc());
    ASSERT_NO_THROW(STMTPRINTBODY(p, c.record, true, f));
    EXPECT_NE(rec->FindText("FILE COPY"), nullptr);
  }
  // A card row of no sales shows an effective rate of 0.000%.
  auto rec = std::make_shared<PrintRecording>();
  RecordingPrinter p(rec);
  ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
  ASSERT_TRUE(p.StartDoc());
  STMTPRINTBODY(p, zeroSales, false, Facts(scratch.string() + "/"));
  const PrintItem* rate = rec->FindText("0.000%");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->col, 133);
  EXPECT_EQ(rate->row, 93);
}

// ---- PDF ----------------------------------------------------------------------------

TEST_F(StatementTest, PdfOfPlanMerchantTextsPositionsAndTemporaryFile) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("MailLogo.jpg"), "not a jpeg"));  // unreadable: left out
  StubPlan plan;
  std::string error;
  const std::optional<std::string> b64 = PDFSTATEMENT(PlanRecord(), &plan, &error);
  ASSERT_TRUE(b64) << error;
  WriteFile(TESTOUTPUTDIR() / "stmt_plan.pdf", TDecode::Decode64(*b64));
  const ReadPdf r = Read(*b64, scratch);
  EXPECT_NE(r.qpdf.find("No syntax or stream encoding errors"), std::string::npos) << r.qpdf;
  EXPECT_EQ(r.pages, 1);
  // The temporary file: plan code, today, 8 random characters, owner-only,
  // in the working folder, gone afterwards.
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_TRUE(std::regex_match(plan.files[0],
                               std::regex(std::regex_replace(folder, std::regex("[.]"), "\\.") +
                                          "STUB_20261214_[A-HJ-NP-Za-km-z2-9]{8}\\.pdf")))
      << plan.files[0];
  EXPECT_EQ(plan.fileMode, 0600);
  EXPECT_FALSE(fs::exists(plan.files[0]));
  // A second statement in the same second draws another name.
  ASSERT_TRUE(PDFSTATEMENT(PlanRecord(), &plan));
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_NE(plan.files[1], plan.files[0]);
  // {word, edge 'L' left or 'R' right, column, row (baseline, mm)}.
  struct At {
    const char* word;
    char edge;
    double col, row;
  } expect[] = {
      {"Statement", 'R', 200, 17},  // head: "Corvanta Payments Statement"
      {"CORVANTA", 'L', 10, 30},    {"Postal", 'R', -1, 35},  // the default address below it
      {"2026", 'R', 200, 30},       {"MerchantID:", 'L', -1, 35}, {"M0000001", 'R', 200, 35},
      {"<Shop>", 'R', 200, 40},     {"Page:", 'L', -1, 45},
      {"Tom", 'L', 10, 55},         // the legal name "Tom and Jerry Inc."
      {"ATTN:", 'L', 10, 60},       {"SUMMARY", 'L', 140, 55},    {"95.40", 'R', 200, 60},
      {"12.30", 'R', 200, 65},      {"107.70", 'R', 200, 70},     {"Fees", 'L', 140, 60},
  };
  for (const At& a : expect) {
    SCOPED_TRACE(a.word);
    const Word* w = r.Near(a.word, a.row);
    ASSERT_NE(w, nullptr);
    if (a.col >= 0) {
      EXPECT_NEAR(a.edge == 'L' ? w->x0 : w->x1, a.col, 0.7);
    }
  }
  // The head's rule is at 47 mm and the summary starts below it.
  EXPECT_NE(r.Find("PlanSection"), nullptr);
  // Batches at 10, the other charges beside them at 110, the dealer's below
  // both across the page, their amounts at 200.
  const Word* batches = r.Find("Batches");
  const Word* other = r.Find("Other");
  const Word* dealer = r.Find("From");
  ASSERT_TRUE(batches && other && dealer);
  EXPECT_NEAR(batches->x0, 10, 0.7);
  EXPECT_NEAR(other->x0, 110, 0.7);
  EXPECT_NEAR(batches->y1, other->y1, 0.3);
  EXPECT_GT(dealer->y1, other->y1 + 20);
  const Word* rental = r.Find("(3)");
  ASSERT_NE(rental, nullptr);
  const Word* rentalAmount = r.Find("45.00");
  ASSERT_NE(rentalAmount, nullptr);
  EXPECT_NEAR(rentalAmount->x1, 200, 0.7);
  EXPECT_NEAR(rentalAmount->y1, rental->y1, 0.3);
  // The zero other charge is left out; the credit and its total shown.
  EXPECT_EQ(r.Find("STATEMENT"), nullptr);
  EXPECT_NE(r.Find("-5.00"), nullptr);
  // Transfers with the counterpart names, daily sales by ISO date.
  for (const char* w : {"Transfers", "M0000002", "ID-M0000099", "Overall", "2026-11-03", "2026-11-10"})
    EXPECT_NE(r.Find(w), nullptr) << w;
}

// The plan keeps its days in the order the month's transactions were read
// (by transaction code, which follows no date); both statements list them
// earliest first, the totals last.
TEST_F(StatementTest, DailySalesListTheDaysInDateOrder) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  StubPlan plan;
  plan.Daily.resize(1);
  for (const char* day : {"20261114", "20261122", "20261101", "20261103"})
    plan.Daily.push_back({day, D("1"), D("10.00"), D("0"), D("0"), D("0")});
  const std::vector<std::string> inOrder = {"2026-11-01", "2026-11-03", "2026-11-14",
                                            "2026-11-22"};

  const std::string page = HTMLSTATEMENT(PlanRecord(), &plan);
  std::vector<size_t> at;
  for (const std::string& day : inOrder) at.push_back(page.find(day));
  at.push_back(page.find("<B>TOTAL</B>", page.find("DAILY SALES SUMMARY")));
  for (size_t i = 0; i < at.size(); ++i) {
    ASSERT_NE(at[i], std::string::npos) << i;
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << i;
    }
  }

  const std::optional<std::string> b64 =
      STMTPDFBASE64(PlanRecord(), &plan, Facts(scratch.string() + "/"));
  ASSERT_TRUE(b64);
  const ReadPdf r = Read(*b64, scratch);
  std::vector<double> rows;
  for (const std::string& day : inOrder) {
    const Word* w = r.Find(day);
    ASSERT_NE(w, nullptr) << day;
    rows.push_back(w->page * 1000 + w->y1);
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

// A merchant rated under a real plan: its section sits between the summary
// and the batches on every form, nothing printed over anything else.
TEST_F(StatementTest, RealPlanSectionBetweenSummaryAndBatches) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  PLANFLATINSTALL();
  ASSERT_NO_FATAL_FAILURE(AddMerchant("F0000001", {{"CRDisc", "2.5"}, {"CRTxRate", "10"}, {"Dealer", "7"},
                                                   {"HstProv", "5"}},
                                      {{"BillPlan", "FC"}, {"CRRefDisc", "2.5"}, {"CRRefFee", "25"}}));
  AddTx("F0000001", {{.amount = "1200.00"}, {.amount = "300.00"},
                     {.type = "RETU", .amount = "40.00"},
                     {.type = "SETT", .card = "CREDIT", .amount = "1460.00"}});
  BillPlanRef plan = Rated("F0000001");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->Batches.size(), 1u);
  Array s = PlanRecord();
  STMTSET(s, stmtel::MerchID, Value("F0000001"));
  STMTSET(s, stmtel::CardRows, Value(plan->TransArray()));
  STMTSET(s, stmtel::Batches, Value(Array{Value(plan->Batches[0])}));
  const std::string page = HTMLSTATEMENT(s, plan.get());
  const size_t total = page.find("Statement Total"), card = page.find("CARD PROCESSING"),
               batches = page.find("BATCHES AND DEPOSITS");
  ASSERT_NE(card, std::string::npos);
  EXPECT_LT(total, card);
  EXPECT_LT(card, batches);
  std::string error;
  const std::optional<std::string> b64 = PDFSTATEMENT(s, plan.get(), &error);
  ASSERT_TRUE(b64) << error;
  const ReadPdf r = Read(*b64, scratch);
  EXPECT_NE(r.qpdf.find("No syntax or stream encoding errors"), std::string::npos) << r.qpdf;
  const Word* help = r.Find("Help");      // the summary's last header
  const Word* section = r.Find("Card");   // "Card Processing"
  const Word* batchesHead = r.Find("Batches");
  ASSERT_TRUE(help && section && batchesHead);
  EXPECT_LT(help->y1, section->y0);
  EXPECT_LT(section->y1, batchesHead->y0);
  // No two words overlap on the page.
  for (size_t i = 0; i < r.words.size(); ++i)
    for (size_t k = i + 1; k < r.words.size(); ++k) {
      const Word &a = r.words[i], &b = r.words[k];
      if (a.page == b.page && a.x0 < b.x1 - 0.2 && b.x0 < a.x1 - 0.2 && a.y0 < b.y1 - 0.2 &&
          b.y0 < a.y1 - 0.2) {
        ADD_FAILURE() << a.text << " over " << b.text;
      }
    }
}

// Where the batches' neighbour goes: the other charges, or the dealer's
// charges when there are none; at 10 when there are no batches.
TEST_F(StatementTest, PdfSectionsBesideAndBelowTheBatches) {
  Array dep(8, Value(D("0")));
  struct Case {
    const char* name;
    bool batches, other, dealer, plan;
    double otherX, dealerX;  // -1: not printed
    double amountCol;        // where the dealer's amounts end
    bool dealerBelow;
  } cases[] = {
      {"all three", true, true, true, true, 110, 10, 200, true},
      {"only dealer charges", true, false, true, true, -1, 110, 200, false},
      {"no batches", false, true, true, true, 10, 10, 200, true},
      {"no batches, dealer only", false, false, true, true, -1, 10, 100, false},
      {"without plan, dealer charges still listed", false, true, true, false, 10, 10, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array s = PlanRecord();
    if (!c.batches) STMTSET(s, stmtel::Deposits, Value(dep));
    if (!c.other) STMTSET(s, stmtel::Other, Value(Array{}));
    if (!c.dealer) STMTSET(s, stmtel::Dealer, Value(Array{}));
    StubPlan plan;
    const std::optional<std::string> b64 =
        STMTPDFBASE64(s, c.plan ? &plan : nullptr, Facts(scratch.string() + "/"));
    ASSERT_TRUE(b64);
    const ReadPdf r = Read(*b64, scratch);
    EXPECT_EQ(r.Find("Batches") != nullptr, c.batches);
    const Word* other = r.Find("Other");
    const Word* dealer = r.Find("From");
    ASSERT_EQ(other != nullptr, c.otherX >= 0);
    if (other) {
      EXPECT_NEAR(other->x0, c.otherX, 0.7);
    }
    ASSERT_NE(dealer, nullptr);
    const Word* charges = r.Before(dealer);  // "Charges From Dealer A&B"
    ASSERT_NE(charges, nullptr);
    EXPECT_EQ(charges->text, "Charges");
    EXPECT_NEAR(charges->x0, c.dealerX, 0.7);
    const Word* rental = r.Find("45.00");
    ASSERT_NE(rental, nullptr);
    EXPECT_NEAR(rental->x1, c.amountCol, 0.7);
    if (other) {
      EXPECT_EQ(dealer->y1 > other->y1 + 10, c.dealerBelow);
    }
  }
}

// A long month: the daily list goes on to page 2 below a repeated head, and
// sections beside each other never straddle a page break.
TEST_F(StatementTest, PdfPagesRepeatTheHeadAndKeepSideBySideSectionsTogether) {
  StubPlan plan;
  for (int d = 1; d <= 40; ++d)
    plan.Daily.push_back({"202611" + std::string(d < 10 ? "0" : "") + std::to_string(d % 31 + 1),
                          D("1"), D("10"), D("0"), D("0"), D("0")});
  // The plan's section ends low on page 1, so the batches (31 mm) and the
  // other charges (31 mm) would cross the break.
  plan.height = 150;
  const std::optional<std::string> b64 = STMTPDFBASE64(PlanRecord(), &plan, Facts(scratch.string() + "/"));
  ASSERT_TRUE(b64);
  const ReadPdf r = Read(*b64, scratch);
  EXPECT_NE(r.qpdf.find("No syntax or stream encoding errors"), std::string::npos) << r.qpdf;
  ASSERT_GE(r.pages, 2);
  const Word* batches = r.Find("Batches");
  const Word* other = r.Find("Other");
  ASSERT_TRUE(batches && other);
  EXPECT_EQ(batches->page, 2);
  EXPECT_EQ(other->page, 2);
  EXPECT_NEAR(batches->y1, other->y1, 0.3);
  EXPECT_GT(batches->y1, 52);  // below the head block
  // Page 2 has the head again, with its number.
  const Word* page = r.Find("Page:", 2);
  ASSERT_NE(page, nullptr);
  bool two = false;
  for (const Word& w : r.words)
    two = two || (w.page == 2 && w.text == "2" && std::abs(w.y1 - page->y1) < 0.3);
  EXPECT_TRUE(two);
  EXPECT_NE(r.Find("CORVANTA", 2), nullptr);
  // Page 2's content starts below the head block (its rule at 47 mm).
  for (const Word& w : r.words)
    if (w.page == 2 && w.y1 > 47 && w.y0 < 50) ADD_FAILURE() << w.text << " at " << w.y0;
}

// A side-by-side pair moves to the next page only when its last line would
// reach the break row (275 mm); one ending at 274 mm stays where it is.
TEST_F(StatementTest, PdfSideBySidePairMovesOnlyWhenItsLastLineReachesTheBreak) {
  // The summary ends at 106 mm. The batches (31 mm, their last line 26 mm
  // below their top) are the taller of the pair, the other charges end 21 mm
  // below it.
  const struct {
    double planHeight;
    double lastLine;  // the batches' last line's row
    int page;
  } cases[] = {{137, 269, 1}, {142, 274, 1}, {143, 275, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastLine);
    StubPlan plan;
    plan.height = c.planHeight;
    const std::optional<std::string> b64 =
        STMTPDFBASE64(PlanRecord(), &plan, Facts(scratch.string() + "/"));
    ASSERT_TRUE(b64);
    const ReadPdf r = Read(*b64, scratch);
    // Both sections whole on one page: their titles, the batches' last line
    // (the deposit fee 0.50) and the other charges' last amount.
    for (const char* w : {"Batches", "0.50", "Other", "-5.00"}) {
      const Word* found = r.Find(w);
      ASSERT_NE(found, nullptr) << w;
      EXPECT_EQ(found->page, c.page) << w;
    }
    if (c.page == 1) {
      EXPECT_NEAR(r.Find("0.50")->y1, c.lastLine, 2) << "printed at its own row";
    }
  }
}

// The transfer counterparts are named from one read, however many there are.
TEST_F(StatementTest, TransferCounterpartsAreReadTogether) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  for (const char* id : {"M0000004", "M0000005", "M0000006"})
    ASSERT_NO_FATAL_FAILURE(AddMerchant(id, {{"Dealer", "7"}, {"HstProv", "5"}}));
  auto planOf = [](int counterparts) {
    auto plan = std::make_unique<StubPlan>();
    plan->Transfers.resize(1);
    for (int i = 0; i < counterparts; ++i)
      plan->Transfers.push_back(
          {"M000000" + std::to_string(i + 2), D("1"), D("10.00"), D("0"), D("0")});
    return plan;
  };
  const struct {
    const char* form;
    std::function<std::string(TBillPlan*)> write;
  } forms[] = {
      {"HTML", [](TBillPlan* p) { return HTMLSTATEMENT(PlanRecord(), p); }},
      {"PDF", [](TBillPlan* p) { return PDFSTATEMENT(PlanRecord(), p).value_or(""); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    // Statements run by one form with a cold merchant cache (settings and the
    // dealer read before).
    auto reads = [&](int counterparts) {
      auto plan = planOf(counterparts);
      form.write(plan.get());
      MERCHCACHECLEAR();
      const long long before = Selects();
      EXPECT_FALSE(form.write(plan.get()).empty());
      return Selects() - before;
    };
    EXPECT_EQ(reads(5), reads(1));
  }
  // The names themselves, the unknown counterpart by its ID.
  const std::string page = HTMLSTATEMENT(PlanRecord(), planOf(6).get());
  for (const char* name : {"Shop M0000002", "Shop M0000006", "UNKNOWN ID-M0000007"})
    EXPECT_NE(page.find(name), std::string::npos) << name;
}

// Only a print breaks a page: a plan section that ends at the foot of page 1
// with nothing after it (no batches, charges, transfers or daily sales)
// leaves no page holding only the head.
TEST_F(StatementTest, PdfWithNothingAfterTheLastLineHasNoExtraPage) {
  Array s = PlanRecord();
  STMTSET(s, stmtel::Deposits, Value(Array(8, Value(D("0")))));
  STMTSET(s, stmtel::Other, Value(Array{}));
  STMTSET(s, stmtel::Dealer, Value(Array{}));
  // The summary ends at 106 mm; these heights end the plan's section just
  // above, at and below the page-break row.
  for (double height : {165.0, 169.0, 170.0, 175.0}) {
    SCOPED_TRACE(height);
    StubPlan plan;
    plan.Transfers.resize(1);
    plan.Daily.resize(1);
    plan.height = height;
    const std::optional<std::string> b64 = STMTPDFBASE64(s, &plan, Facts(scratch.string() + "/"));
    ASSERT_TRUE(b64);
    const ReadPdf r = Read(*b64, scratch);
    EXPECT_NE(r.qpdf.find("No syntax or stream encoding errors"), std::string::npos) << r.qpdf;
    EXPECT_EQ(r.pages, 1);
    ASSERT_NE(r.Find("PlanSection"), nullptr);
    EXPECT_EQ(r.Find("PlanSection")->page, 1);
  }
}

TEST_F(StatementTest, PdfWithoutAWritableWorkingFolderSaysWhy) {
  StmtFacts f = Facts(scratch.string() + "/missing/");
  std::string error;
  EXPECT_FALSE(STMTPDFBASE64(PlanRecord(), nullptr, f, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// ---- Printed -------------------------------------------------------------------------

class PrintedStatement : public StatementTest {
 protected:
  std::shared_ptr<PrintRecording> rec = std::make_shared<PrintRecording>();
  void UsePrinter(std::vector<std::string> printers = {"Recorder"}, std::string def = "Recorder") {
    SETPRINTERFACTORY([this, printers, def]() -> std::unique_ptr<Printer> {
      return std::make_unique<RecordingPrinter>(rec, printers, def);
    });
  }
  // The text at (row, col), nullptr when none.
  const PrintItem* At(const std::string& text, double row, double col, int page = 1) const {
    for (const PrintItem& i : rec->Texts(page))
      if (i.text == text && std::abs(i.row - row) < 1e-6 && std::abs(i.col - col) < 1e-6) return &i;
    return nullptr;
  }
};

TEST_F(PrintedStatement, FixedLayoutFontsAndFileCopy) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  UsePrinter();
  ASSERT_TRUE(PRINTSTATEMENT(PlanRecord(), false, true));
  EXPECT_TRUE(rec->ended);
  EXPECT_EQ(rec->printerName, "DEFAULT");
  EXPECT_EQ(rec->setup.quality, PrintQuality::Draft);
  EXPECT_TRUE(rec->setup.monochrome);
  EXPECT_EQ(rec->setup.paper, PaperSize::Letter);
  const PrintFont* mono = rec->Font("MonoSmBold");
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono->face, "QuickType Mono");
  EXPECT_EQ(mono->points, 7);
  EXPECT_TRUE(mono->Bold());
  struct Expect {
    const char* text;
    double row, col;
    const char* font;
    PrintAlign align;
  } expect[] = {
      {"FILE COPY", 15, 100, "TitleFont", PrintAlign::Center},
      {"MONTHLY SUMMARY", 20, 200, "TitleFont", PrintAlign::Right},
      {"November 2026", 30, 200, "RegFont", PrintAlign::Right},
      {"Merchant ID : M0000001", 35, 200, "RegFont", PrintAlign::Right},
      {"Your Service Contact : Dana <support@dealer.test>", 40, 15, "ItalFont", PrintAlign::Left},
      {"Tom & Jerry's <Shop>", 51, 20, "BoldFont", PrintAlign::Left},
      {"Canada", 67, 20, "BoldFont", PrintAlign::Left},
      {"Fees & Charges", 45, 185, "RegFont", PrintAlign::Right},
      {"125.40", 45, 200, "MonoFont", PrintAlign::Right},
      {"12.30", 49, 200, "MonoFont", PrintAlign::Right},
      {"-30.00", 53, 200, "MonoFont", PrintAlign::Right},
      {"107.70", 59, 200, "MonoFont", PrintAlign::Right},
      {"This amount has been charged", 64, 200, "ItalFont", PrintAlign::Right},
      {"to your account on 12/05/26", 69, 200, "ItalFont", PrintAlign::Right},
      {"Billing Inquiries : (416)555-0100", 74, 200, "ItalFont", PrintAlign::Right},
      {"TRANSACTION TOTALS", 82, 6, "RegFont", PrintAlign::Left},
      {"VISA", 93, 6, "MonoSmall", PrintAlign::Left},
      {"200.00", 93, 41, "MonoSmall", PrintAlign::Right},
      {"2.500%", 93, 133, "MonoSmall", PrintAlign::Right},
      {"Total", 96.5, 6, "MonoSmBold", PrintAlign::Left},
      {"DEPOSIT TOTALS", 82, 139, "RegFont", PrintAlign::Left},
      {"1.20", 93.5, 204, "MonoSmall", PrintAlign::Right},
      {"OTHER CHARGES", 99.5, 135, "RegFont", PrintAlign::Left},
      {"ACCOUNT MAINTENANCE", 104, 140, "MonoSmall", PrintAlign::Left},
      {"Credit <promo>", 109, 140, "MonoSmall", PrintAlign::Left},   // the zero line stays empty
      {"Terminal rental (3)", 114, 140, "MonoSmall", PrintAlign::Left},
      {"TOTAL OTHER CHARGES", 120, 140, "MonoSmBold", PrintAlign::Left},
      {"50.00", 120, 185, "MonoSmBold", PrintAlign::Right},
      {"BATCH SETTLEMENT DETAIL", 120, 10, "RegFont", PrintAlign::Left},
      {"11/03 Batch 101  2 sales 200.00", 124, 10, "MonoSmall", PrintAlign::Left},
  };
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.text);
    const PrintItem* i = At(e.text, e.row, e.col);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->fontName, e.font);
    EXPECT_EQ(i->align, e.align);
  }
  // Fold marks at row 91; the logo is asked for at its place.
  int folds = 0;
  for (const PrintItem& i : rec->OnPage(1))
    if (i.kind == PrintItem::Kind::Line && i.row == 91 && i.row2 == 91) ++folds;
  EXPECT_EQ(folds, 2);

  rec = std::make_shared<PrintRecording>();
  UsePrinter();
  ASSERT_TRUE(PRINTSTATEMENT(PlanRecord(), true));
  EXPECT_TRUE(rec->preview);
  EXPECT_EQ(rec->FindText("FILE COPY"), nullptr);
  EXPECT_NE(At("MONTHLY SUMMARY", 20, 200), nullptr);

  // Nothing withheld is "0.00", not a negative zero.
  Array none = PlanRecord();
  STMTSET(none, stmtel::PrePaid, Value(Decimal()));
  rec = std::make_shared<PrintRecording>();
  UsePrinter();
  ASSERT_TRUE(PRINTSTATEMENT(none, true));
  EXPECT_NE(At("0.00", 53, 200), nullptr);
  EXPECT_EQ(rec->FindText("-0.00"), nullptr);
}

TEST_F(PrintedStatement, NoPrinterPrintsNothing) {
  ASSERT_NO_FATAL_FAILURE(Seed());
  UsePrinter({}, "");
  EXPECT_FALSE(PRINTSTATEMENT(PlanRecord()));
  EXPECT_TRUE(rec->items.empty());
  ASSERT_TRUE(SETTSAVEINI("Program", "Statement Printer", Value("Office")));
  UsePrinter({"Recorder", "Office"}, "Recorder");
  EXPECT_TRUE(PRINTSTATEMENT(PlanRecord()));
  EXPECT_EQ(rec->printerName, "Office");
}

// Batch lines: two columns of 60 on page 1, then pages of two columns of 100
// from row 10 with the footer; past line 720 the pattern goes on.
TEST_F(PrintedStatement, BatchLinesFlowOverColumnsAndPages) {
  struct Case {
    int lines;
    int pages;
    std::vector<std::tuple<int, int, double, double>> at;  // {line, page, row, col}
  } cases[] = {
      {60, 1, {{1, 1, 124, 10}, {60, 1, 271.5, 10}}},
      {130, 2, {{61, 1, 124, 110}, {120, 1, 271.5, 110}, {121, 2, 10, 10}, {130, 2, 32.5, 10}}},
      {725, 5, {{220, 2, 257.5, 10}, {221, 2, 10, 110}, {321, 3, 10, 10}, {720, 4, 257.5, 110},
                {721, 5, 10, 10}, {725, 5, 20, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Array s = PlanRecord();
    Array lines;
    for (int i = 1; i <= c.lines; ++i) lines.push_back(Value("line " + std::to_string(i)));
    STMTSET(s, stmtel::Batches, Value(lines));
    rec = std::make_shared<PrintRecording>();
    RecordingPrinter p(rec);
    ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
    ASSERT_TRUE(p.StartDoc());
    STMTPRINTBODY(p, s, false, Facts(scratch.string() + "/"));
    p.EndDoc();
    EXPECT_EQ(rec->pages, c.pages);
    for (const auto& [line, page, row, col] : c.at) {
      SCOPED_TRACE(line);
      EXPECT_NE(At("line " + std::to_string(line), row, col, page), nullptr);
    }
    for (int page = 2; page <= c.pages; ++page)
      EXPECT_NE(At("M0000001 - November 2026", 265, 20, page), nullptr) << page;
    EXPECT_EQ(At("M0000001 - November 2026", 265, 20, 1), nullptr);
  }
}

// Many card types or charges push the batch detail down instead of printing
// over it; the common sizes keep the fixed rows.
TEST_F(PrintedStatement, LongBlocksPushTheBatchDetailDown) {
  struct Case {
    int cardTypes, charges;
    double heading;
  } cases[] = {{1, 3, 120}, {8, 6, 120}, {12, 3, 127.5}, {1, 9, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cardTypes) + " card types, " + std::to_string(c.charges) +
                 " charges");
    Array s = PlanRecord();
    Array rows;
    for (int i = 0; i < c.cardTypes; ++i) {
      Array card{Value("TYPE" + std::to_string(i))};
      for (int k = 2; k <= 13; ++k) card.push_back(Value(D("1")));
      rows.push_back(Value(card));
    }
    STMTSET(s, stmtel::CardRows, Value(rows));
    Array other;
    for (int i = 0; i < c.charges; ++i)
      other.push_back(Value(Row({Value("CHARGE " + std::to_string(i)), Value(D("1")), Value(D("0"))})));
    STMTSET(s, stmtel::Other, Value(other));
    STMTSET(s, stmtel::Dealer, Value(Array{}));
    rec = std::make_shared<PrintRecording>();
    RecordingPrinter p(rec);
    ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
    ASSERT_TRUE(p.StartDoc());
    StmtFacts f = Facts(scratch.string() + "/");
    STMTPRINTBODY(p, s, false, f);
    const PrintItem* heading = rec->FindText("BATCH SETTLEMENT DETAIL");
    ASSERT_NE(heading, nullptr);
    EXPECT_DOUBLE_EQ(heading->row, c.heading);
    // No text of the blocks above is at or below the first batch line's row
    // in the columns the batch lines use.
    const PrintItem* first = rec->FindText("11/03 Batch 101  2 sales 200.00");
    ASSERT_NE(first, nullptr);
    for (const PrintItem& i : rec->Texts(1)) {
      if (i.text.starts_with("11/") || i.text == "BATCH SETTLEMENT DETAIL") continue;
      EXPECT_LT(i.row, first->row) << i.text;
      if (i.col < 135) {
        EXPECT_LT(i.row, heading->row) << i.text;
      }
    }
  }
}

TEST_F(PrintedStatement, MinimumBillingReplacesTheFeeTotals) {
  Array s = PlanRecord();  // one card type with fees (position 13) of 5.00
  for (const auto& [minimum, shown] : std::vector<std::pair<const char*, bool>>{{"25.00", true},
                                                                                {"5.00", false}}) {
    SCOPED_TRACE(minimum);
    StmtFacts f = Facts(scratch.string() + "/");
    f.minMonthly = D(minimum);
    rec = std::make_shared<PrintRecording>();
    RecordingPrinter p(rec);
    ASSERT_TRUE(p.SelectPrinter("DEFAULT"));
    ASSERT_TRUE(p.StartDoc());
    STMTPRINTBODY(p, s, false, f);
    EXPECT_EQ(At("Min Billing", 99, 113) != nullptr, shown);
    EXPECT_EQ(At("25.00", 99, 123) != nullptr, shown);
    EXPECT_EQ(At("0.00", 96.5, 113) != nullptr, !shown);  // the MDR total on the totals row
  }
}

}  // namespace
