// The volume figures of a period and the two printed volume reports.
#include <gtest/gtest.h>

#include <cmath>

#include "common/Selection.h"
#include "reports/RptCommon.h"
#include "reports/VolumeRpt.h"
#include "ReportsFixture.h"
#include "support/TestDecimal.h"

namespace {

// Fixture with one month of rows that touch each volume rule, and a lookup of one merchant's
// figures by ID.
class VolumeRpt : public ReportsFixture {
 protected:
  // November 2026: four merchants and the rows every rule of the volume
  // figures looks at.
  void Month() {
    // Visa and MC use acquirer 1 and debit uses acquirer 2; the processors are 1, 2 and 2.
    MerchRow a{.id = "V0000001", .name = "Alpha Foods"};
    a.visaMerch = "4001", a.visaAqu = 1, a.visaPro = 1;
    a.mcMerch = "5001", a.mcAqu = 1, a.mcPro = 2;
    a.debitMerch = "D001", a.debitAqu = 2, a.debitPro = 2;
    Merchant(a);
    MerchRow b{.id = "V0000002", .name = "Beta, Cafe"};
    b.mcMerch = "5002", b.mcAqu = 2, b.mcPro = 1;
    Merchant(b);
    MerchRow c{.id = "V0000003", .name = "Gamma Zero"};
    c.visaMerch = "4003", c.visaAqu = 1, c.visaPro = 1;
    Merchant(c);
    // No card setup: its only sale is an Interac one.
    Merchant(MerchRow{.id = "V0000004", .name = "Delta Interac"});

    const char* in = "2026-11-10 12:00:00";
    // Rows without a card count as Visa, as the Visa figures below show.
    Tran({.merch = "V0000001", .dateTime = in, .amount = "100.00"});
    Tran({.merch = "V0000001", .type = "PURC", .dateTime = in, .amount = "50.00"});
    Tran({.merch = "V0000001", .type = "RETU", .dateTime = in, .amount = "30.00"});
    Tran({.merch = "V0000001", .type = "RETN", .dateTime = in, .amount = "999.00"});  // not volume
    Tran({.merch = "V0000001", .dateTime = "2026-11-30 23:59:59", .amount = "5.00"});
    // The first second of the month is outside, because the lower bound is strict.
    Tran({.merch = "V0000001", .dateTime = "2026-11-01 00:00:00", .amount = "700.00"});  // start
    Tran({.merch = "V0000001", .dateTime = "2026-12-01 00:00:00", .amount = "800.00"});
    Tran({.merch = "V0000001", .dateTime = in, .amount = "500.00", .approved = false});
    Tran({.merch = "V0000001", .dateTime = in, .amount = "300.00", .card = "MCRD",
          .voided = true});
    // A lowercase card with a trailing space still counts as MC.
    Tran({.merch = "V0000001", .type = "PRCO", .dateTime = in, .amount = "200.00",
          .card = "mcrd "});
    Tran({.merch = "V0000001", .type = "POST", .dateTime = in, .amount = "40.00",
          .card = "DEBIT"});
    Tran({.merch = "V0000001", .dateTime = in, .amount = "10.00", .card = "DISC"});
    Tran({.merch = "V0000001", .type = "PREA", .dateTime = in, .amount = "90.00"});
    Tran({.merch = "V0000002", .type = "RETU", .dateTime = in, .amount = "25.00",
          .card = "MCRD"});
    Tran({.merch = "V0000003", .dateTime = in, .amount = "20.00"});
    Tran({.merch = "V0000003", .type = "RETU", .dateTime = in, .amount = "20.00"});
    Tran({.merch = "V0000004", .dateTime = in, .amount = "60.00", .card = "INTERAC"});
  }

  // Returns a pointer into d, valid only while d lives, or nullptr when the ID is absent.
  static const VolMerch* Find(const VolData& d, const std::string& id) {
    for (const auto& m : d.aMerch)
      if (m.MerchID == id) return &m;
    return nullptr;
  }
};

TEST(VolumeBrand, CardTypesToBrands) {
  EXPECT_EQ(VOLBRAND("VISA"), VolBrand::Visa);
  // Spaces are trimmed and case is ignored.
  EXPECT_EQ(VOLBRAND(" visa "), VolBrand::Visa);
  EXPECT_EQ(VOLBRAND("MCRD"), VolBrand::MC);
  EXPECT_EQ(VOLBRAND("AMEX"), VolBrand::Amex);
  EXPECT_EQ(VOLBRAND("DEBIT"), VolBrand::Debit);
  EXPECT_EQ(VOLBRAND("INTERAC"), VolBrand::Other);  // only "DEBIT" is debit here
  EXPECT_EQ(VOLBRAND("DISC"), VolBrand::Other);
  EXPECT_EQ(VOLBRAND(""), VolBrand::Other);
}

// The server sums the brands with the same rule.
TEST_F(VolumeRpt, BrandRuleOnTheServerAgrees) {
  // Each card goes through both VOLBRAND and the SQL expression from VOLBRANDSQL; "VISA2" checks
  // that both sides treat a longer name the same way.
  for (const char* card : {"VISA", " visa ", "Mcrd", "AMEX", "DEBIT", "debit", "INTERAC", "DISC",
                           "", "VISA2"}) {
    // The card becomes an SQL literal, and the server evaluates the brand expression in a bare
    // SELECT.
    const Value got = SQLGETVALUE("SELECT " + VOLBRANDSQL(SQLWRAP(Value(card))));
    // The server's number must equal the enum value of the brand chosen in C++.
    EXPECT_EQ(RPTNUM(got).ToInt64(), int64_t(VOLBRAND(card))) << "[" << card << "]";
  }
}

TEST_F(VolumeRpt, MonthFiguresByMerchantAcquirerAndProcessor) {
  Month();
  const VolData d = VOLUMECALC(SELMONTHPERIOD(Date::FromYMD(2026, 11, 1)));
  // Totals of 375, 60, 0 and -25 give this order.
  ASSERT_EQ(d.aMerch.size(), 4u);
  // Highest total first; a refund-only merchant last.
  EXPECT_EQ(d.aMerch[0].MerchID, "V0000001");
  EXPECT_EQ(d.aMerch[1].MerchID, "V0000004");
  EXPECT_EQ(d.aMerch[2].MerchID, "V0000003");
  EXPECT_EQ(d.aMerch[3].MerchID, "V0000002");

  const VolMerch& a = *Find(d, "V0000001");
  // 100 + 50 - 30 + 5: the refund subtracts but counts; the first second of
  // the month, December, declined, voided, RETN and PREA rows do not count.
  EXPECT_EQ(a.VisaNum, 4);
  EXPECT_EQ(a.VisaAmt, D("125.00"));
  EXPECT_EQ(a.VisaAvg, D("31.25"));
  // The names of acquirer 1 and processor 1, this merchant's Visa setup.
  EXPECT_EQ(a.VisaAcqPro, "Elavon / TSYS");
  // The voided MC row is out; the PRCO row with "mcrd " is the one MC sale.
  EXPECT_EQ(a.MCNum, 1);
  EXPECT_EQ(a.MCAmt, D("200"));
  EXPECT_EQ(a.MCAcqPro, "Elavon / Global");
  EXPECT_EQ(a.DebitAmt, D("40"));
  EXPECT_EQ(a.DebitAcqPro, "Moneris / Global");
  EXPECT_EQ(a.OtherNum, 1);
  // Other cards have no acquirer or processor, so the text is empty.
  EXPECT_EQ(a.OtherAcqPro, "");
  // 4 Visa + 1 MC + 1 debit + 1 other rows; 125 + 200 + 40 + 10 = 375.
  EXPECT_EQ(a.TotalNum, 7);
  EXPECT_EQ(a.TotalAmt, D("375"));

  const VolMerch& b = *Find(d, "V0000002");
  EXPECT_EQ(b.MCNum, 1);
  EXPECT_EQ(b.MCAmt, D("-25"));
  const VolMerch& c = *Find(d, "V0000003");
  // 20 - 20: two counted rows with a zero total.
  EXPECT_EQ(c.TotalNum, 2);
  EXPECT_TRUE(c.TotalAmt.IsZero());
  const VolMerch& i = *Find(d, "V0000004");
  EXPECT_EQ(i.OtherAmt, D("60"));  // Interac card type is "Other Credit"

  // Elavon: V0000001 once for Visa and MC, and V0000003.
  ASSERT_EQ(d.aAcqu.size(), 2u);
  // Acquirer 1: V0000001's Visa (4 rows, 125) and MC (1 row, 200) plus V0000003's Visa (2 rows, 0)
  // make 7 rows and 325, and V0000001 is counted once.
  EXPECT_EQ(d.aAcqu[0].name, "Elavon");
  EXPECT_EQ(d.aAcqu[0].merchants, 2);
  EXPECT_EQ(d.aAcqu[0].transactions, 7);
  EXPECT_EQ(d.aAcqu[0].value, D("325"));
  // Acquirer 2: V0000001's debit 40 and V0000002's MC -25 make 2 rows and 15; other-card rows
  // reach no acquirer.
  EXPECT_EQ(d.aAcqu[1].name, "Moneris");
  EXPECT_EQ(d.aAcqu[1].merchants, 2);
  EXPECT_EQ(d.aAcqu[1].transactions, 2);
  EXPECT_EQ(d.aAcqu[1].value, D("15"));
  ASSERT_EQ(d.aProc.size(), 2u);
  // Processor 2: V0000001's MC 200 + debit 40 = 240 from one merchant; processor 1: V0000001's
  // Visa 125, V0000002's MC -25 and V0000003's Visa 0 make 100 over three merchants and 7 rows.
  EXPECT_EQ(d.aProc[0].name, "Global");
  EXPECT_EQ(d.aProc[0].merchants, 1);
  EXPECT_EQ(d.aProc[0].value, D("240"));
  EXPECT_EQ(d.aProc[1].name, "TSYS");
  EXPECT_EQ(d.aProc[1].merchants, 3);
  EXPECT_EQ(d.aProc[1].transactions, 7);
  EXPECT_EQ(d.aProc[1].value, D("100"));

  // The query behind the figures is kept in VolQuery.txt under the program folder, with strict
  // comparisons at both month bounds.
  const std::string query = ReadFile(CPROGRAMFOLDER + "VolQuery.txt");
  EXPECT_NE(query.find("`DateTime`>'2026-11-01 00:00:00' AND `DateTime`<'2026-12-01 00:00:00'"),
            std::string::npos)
      << query;
}

// A date range ends at its last second, which the report leaves out.
TEST_F(VolumeRpt, DateRangeBoundsAreStrict) {
  Merchant(MerchRow{.id = "V0000001", .name = "Alpha"});
  Tran({.merch = "V0000001", .dateTime = "2026-11-02 00:00:00", .amount = "1.00"});
  Tran({.merch = "V0000001", .dateTime = "2026-11-02 00:00:01", .amount = "2.00"});
  Tran({.merch = "V0000001", .dateTime = "2026-11-03 23:59:58", .amount = "4.00"});
  Tran({.merch = "V0000001", .dateTime = "2026-11-03 23:59:59", .amount = "8.00"});
  // For Nov 2 to Nov 3, both 00:00:00 on Nov 2 and 23:59:59 on Nov 3 fall out, leaving 2 + 4 = 6.
  const VolData d =
      VOLUMECALC(SELRANGEPERIOD(Date::FromYMD(2026, 11, 2), Date::FromYMD(2026, 11, 3)));
  ASSERT_EQ(d.aMerch.size(), 1u);
  EXPECT_EQ(d.aMerch[0].TotalAmt, D("6"));
  // A default period gives no merchants.
  EXPECT_TRUE(VOLUMECALC(ReportPeriod{}).aMerch.empty());
}

TEST_F(VolumeRpt, MerchantYearAndMonthVolume) {
  Merchant(MerchRow{.id = "V0000001", .name = "Alpha"});
  // Now is 2026-12-14 09:30:00.
  Tran({.merch = "V0000001", .dateTime = "2026-11-14 09:30:00", .amount = "1.00"});
  Tran({.merch = "V0000001", .dateTime = "2026-11-14 09:30:01", .amount = "2.00"});
  Tran({.merch = "V0000001", .dateTime = "2026-12-01 10:00:00", .amount = "4.00",
        .card = "DEBIT"});
  Tran({.merch = "V0000001", .type = "RETU", .dateTime = "2026-12-02 10:00:00", .amount = "50"});
  Tran({.merch = "V0000001", .dateTime = "2025-12-14 09:30:00", .amount = "16.00"});
  Tran({.merch = "V0000001", .dateTime = "2025-12-14 09:30:01", .amount = "32.00"});
  // The month figure takes rows after 2026-11-14 09:30:00, strictly, so 2.00 and 4.00 give count 2
  // and total 6; the Dec 2 refund counts in neither this figure nor the yearly one.
  const VolMerch month = VOLMERCHANNUAL("V0000001", true);
  EXPECT_EQ(month.TotalNum, 2);
  EXPECT_EQ(month.TotalAmt, D("6"));
  EXPECT_EQ(month.DebitAmt, D("4"));
  // Without the flag it is a year back: 1 + 2 + 4 + 32 = 39, with the 2025-12-14 09:30:00 row just
  // outside; the ID still matches despite its case and trailing space.
  const VolMerch year = VOLMERCHANNUAL("v0000001 ");
  EXPECT_EQ(year.TotalAmt, D("39"));
  // An unknown merchant gives zero figures.
  EXPECT_EQ(VOLMERCHANNUAL("NOSUCH").TotalNum, 0);
  // There is one entry for each requested ID, and unknown IDs get zero figures.
  const auto many = VOLMERCHMANY({"V0000001", "NOSUCH"}, true);
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(many.at("V0000001").DebitNum, 1);
  EXPECT_EQ(many.at("NOSUCH").TotalNum, 0);
}

TEST_F(VolumeRpt, PrintedReportsOfTheMonth) {
  Month();
  op->Answer("November 2026");
  // 2 asks for a month (1 a period and 3 a quarter, as PickersAndCancel shows); false prints the
  // merchant report, and true the acquirer and processor report.
  VOLREPORT(2, false);
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->docName, "Merchant Sales Volume");
  EXPECT_EQ(sink->setup.orientation, PageOrientation::Landscape);
  EXPECT_TRUE(sink->preview);
  EXPECT_TRUE(sink->setup.monochrome);
  EXPECT_EQ(sink->setup.quality, PrintQuality::Draft);
  EXPECT_EQ(sink->setup.source, PaperSource::First);
  EXPECT_EQ(sink->Font("SmallFont")->points, 7);
  // The first merchant's line at 35: ID above (clear of the name), name on
  // it, figures by group.
  EXPECT_EQ(At(5, 140), "Merchant Sales Volume");
  EXPECT_EQ(At(11, 140), "November 2026");
  EXPECT_EQ(At(31.4, 5), "V0000001");
  EXPECT_EQ(At(35, 5), "Alpha Foods");
  EXPECT_EQ(At(35, 45), "4");
  EXPECT_EQ(At(35, 60), "125.00");
  // Visa's share of the merchant's total: 125 / 375 = 33%.
  EXPECT_EQ(At(35, 65), "33");
  EXPECT_EQ(At(35, 75), "31.25");
  EXPECT_EQ(At(32, 75), "Elavon / TSYS");
  EXPECT_EQ(At(35, 265), "");  // no share in the overall group
  // The overall average ticket: 375 / 7 = 53.57.
  EXPECT_EQ(At(35, 275), "53.57");
  // The zero-total merchant shows 0 as its share; the refund-only one a
  // negative amount and a positive count.
  EXPECT_EQ(At(49, 65), "0");
  // Lines run 7 apart: V0000003 at 49 and V0000002 at 56, with the MC count at column 85 and the
  // amount at 100.
  EXPECT_EQ(At(56, 85), "1");
  EXPECT_EQ(At(56, 100), "-25.00");
  EXPECT_EQ(op->status.back(), "");
  ExpectKept("volume_merchants.txt", Dump(*sink));

  op->Answer("November 2026");
  VOLREPORT(2, true);
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->docName, "Sales Volume by Acquirer and Processor");
  EXPECT_EQ(sink->setup.orientation, PageOrientation::Portrait);
  // Acquirer lines start at 45 and run 7 apart, so the second acquirer is at 52.
  EXPECT_EQ(At(35, 35), "Acquirer");
  EXPECT_EQ(At(45, 35), "Elavon");
  EXPECT_EQ(At(45, 175), "46.43");  // 325 / 7
  EXPECT_EQ(At(67, 35), "Processor");  // 15 below the last acquirer at 52
  EXPECT_EQ(At(77, 35), "Global");
  ExpectKept("volume_acqproc.txt", Dump(*sink));
}

TEST_F(VolumeRpt, PickersAndCancel) {
  Month();
  // Each cancel ends the report before anything prints; the title of the last question shows which
  // picker the first argument chose.
  op->Answer("<cancel>");
  VOLREPORT(1, false);
  EXPECT_FALSE(sink->started);
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().title, "Select Period for Report");
  op->Answer("<cancel>");
  VOLREPORT(3, true);
  EXPECT_EQ(op->shown.back().title, "Select the quarter for Tx Type Report");
  op->Answer("<cancel>");
  // The second argument left at its default still gives the month picker.
  VOLREPORT(2);
  EXPECT_EQ(op->shown.back().title, "Select the month for Tx Type Report");
  EXPECT_FALSE(sink->started);
}

TEST_F(VolumeRpt, NoPrinterPrintsNothing) {
  Month();
  // With no default printer, no document is started even when a month is answered.
  defaultPrinter = "";
  op->Answer("November 2026");
  VOLREPORT(2, false);
  EXPECT_FALSE(sink->started);
}

// Page rules of both reports over made-up data.
TEST(VolumeRptPages, MerchantPagesBreakBefore205) {
  VolData d;
  // Visa amounts fall from 1000 to 941, so the merchants print in ID order.
  for (int i = 0; i < 60; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "P%07d", i);
    VolMerch& m = d.aMerch[d.GetMerch(id)];
    m.VisaNum = 1;
    m.VisaAmt = Decimal(1000 - i);
  }
  d.FinalCalc();
  auto sink = std::make_shared<PrintRecording>();
  // Draws straight into a recording printer, with no question and no menu.
  RecordingPrinter p(sink);
  ASSERT_TRUE(p.StartDoc());
  VOLUMEMERCHDRAW(p, d, "Caption");
  p.EndDoc();
  // 25 + 28 + 7 = 60 lines over three pages.
  EXPECT_EQ(sink->pages, 3);
  // 25 lines on the first page (35 to 203), 28 on the next (15 to 204).
  EXPECT_EQ(sink->FindText("P0000024")->page, 1);
  // Each ID stands 3.6 above its line.
  EXPECT_DOUBLE_EQ(sink->FindText("P0000024")->row, 203 - 3.6);
  // The 26th line would fall at 35 + 25 × 7 = 210, past the limit, so it opens page 2 at 15.
  EXPECT_EQ(sink->FindText("P0000025")->page, 2);
  EXPECT_DOUBLE_EQ(sink->FindText("P0000025")->row, 15 - 3.6);
  EXPECT_EQ(sink->FindText("P0000052")->page, 2);
  // Page 2 holds P0000025 to P0000052 (15 + 27 × 7 = 204); the next line would fall at 211.
  EXPECT_EQ(sink->FindText("P0000053")->page, 3);
  // Later pages carry the title and caption at row 5, column 10, and the page number right-aligned
  // at column 270.
  const PrintItem* head = sink->FindText("Merchant Sales Volume - Caption", 2);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->row, 5);
  EXPECT_EQ(head->col, 10);
  const PrintItem* page = sink->FindText("Page 3", 3);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->col, 270);
  EXPECT_EQ(page->align, PrintAlign::Right);
}

TEST(VolumeRptPages, AcquirerAndProcessorPages) {
  // Builds a VolData whose values fall from 1000, draws only the acquirer and processor report,
  // and returns the recording.
  auto draw = [](int acquirers, int processors) {
    VolData d;
    for (int i = 0; i < acquirers; ++i)
      d.aAcqu.push_back(VolTally{i, 1, 1, Decimal(1000 - i), "Acq" + std::to_string(i)});
    for (int i = 0; i < processors; ++i)
      d.aProc.push_back(VolTally{i, 1, 0, Decimal(1000 - i), "Proc" + std::to_string(i)});
    auto sink = std::make_shared<PrintRecording>();
    RecordingPrinter p(sink);
    p.StartDoc();
    VOLUMEPROCDRAW(p, d, "C");
    p.EndDoc();
    return sink;
  };
  // 31 acquirers fill the first page (45 to 255); the processors' heading
  // would fall at 270, past 230, so it starts the next page.
  auto s = draw(31, 2);
  EXPECT_EQ(s->FindText("Acq30")->row, 255);
  EXPECT_EQ(s->FindText("Processor")->page, 2);
  // The new page starts its heading at 15, with the first processor 10 below it.
  EXPECT_EQ(s->FindText("Processor")->row, 15);
  EXPECT_EQ(s->FindText("Proc0")->row, 25);
  EXPECT_EQ(s->FindText("Page 2")->col, 210);
  EXPECT_EQ(s->FindText("Page 2")->row, 5);
  // 32 acquirers: the 32nd would pass 260 and goes to page 2 at 15, numbered
  // at 200; the processors follow 15 below it on the same page.
  s = draw(32, 1);
  EXPECT_EQ(s->FindText("Acq31")->page, 2);
  EXPECT_EQ(s->FindText("Acq31")->row, 15);
  EXPECT_EQ(s->FindText("Page 2")->col, 200);
  // The heading is 15 below the last acquirer at 15, and its first processor sits 10 below the
  // heading.
  EXPECT_EQ(s->FindText("Processor")->row, 30);
  EXPECT_EQ(s->FindText("Proc0")->row, 40);
  // No transactions: no average ticket.
  EXPECT_EQ(s->Texts(2).back().text, "1000.00");
}

}  // namespace
