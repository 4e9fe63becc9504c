// The average ticket report, the merchants without transactions and the
// annual sales review with its posting.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "common/MiscProc.h"
#include "data/DbTransaction.h"
#include "reports/AvgTicketRpt.h"
#include "reports/NoTranRpt.h"
#include "reports/RptCommon.h"
#include "reports/SalesReport.h"
#include "shell/Settings.h"
#include "workflow/ToDoTaskCls.h"
#include "support/TestDecimal.h"

namespace {

// Extends the report fixture with helpers that seed chargebacks and count rows, a fixed 2025 data
// set for the annual sales review, and a lookup of review rows by merchant ID.
class MerchReports : public ReportsFixture {
 protected:
  // Inserts one funding row of type 'CHBK'. The counter is function-static, so RefNum runs CB1,
  // CB2 and so on across every test in the process rather than restarting per test, and each
  // chargeback gets a distinct reference.
  void Chargeback(const std::string& merch, const char* when, const char* amount) {
    static int ref = 0;
    Exec(SQLSUBSTITUTE("INSERT INTO funding (DateTime,MerchID,TranType,Amount,RefNum) VALUES "
                       "(%1,%2,'CHBK',%3,%4)",
                       when, merch, D(amount), "CB" + std::to_string(++ref)));
  }
  // Reads the first value of a single-value query through RPTNUM and returns it as a 64-bit
  // integer; the tests use it for COUNT(*) queries.
  static int64_t Count(const std::string& sql) {
    return RPTNUM(SQLGETVALUE(sql, Value(0))).ToInt64();
  }

  // The PayFac and Class A merchants of 2025.
  void Year2025() {
    // Seven merchants with the default status "A", one per review case. S0000005 gets no rows at
    // all, so it is the only one for which the posting writes nothing.
    for (auto [id, name] : {std::pair{"S0000001", "Big Visa"}, {"S0000002", "Exact Limits"},
                            {"S0000003", "Chargebacks"}, {"S0000004", "Chargebacks Exact"},
                            {"S0000005", "Quiet"}, {"S0000006", "Chargebacks Only"},
                            {"S0000007", "Refunds Only"}})
      Merchant({.id = id, .name = name});
    // Status "C" puts this merchant in the Class A review only; the PayFac review's seven rows
    // leave it out.
    Merchant({.id = "C0000001", .name = "Class A Shop", .status = "C"});
    const char* y = "2025-06-01 10:00:00";
    // One cent above 1,300,000.00, so S0000001 is judged REVIEW and gets a TASK. The same limit
    // passes S0000002 exactly.
    Tran({.merch = "S0000001", .dateTime = y, .amount = "1300000.01"});
    Tran({.merch = "S0000001", .type = "PURC", .dateTime = y, .amount = "1000.00",
          .card = "MCRD"});
    Tran({.merch = "S0000002", .dateTime = y, .amount = "1300000.00"});
    // 260,000 is exactly 20 % of 1,300,000, the highest refund share that still passes, so
    // S0000002 gets a NOTE.
    Tran({.merch = "S0000002", .type = "RETU", .dateTime = y, .amount = "260000.00",
          .card = "MCRD"});
    // Three chargebacks of 10.00 on 10,000 of sales give 0.30 %, above the 0.25 % limit, so this
    // merchant is judged REVIEW.
    Tran({.merch = "S0000003", .type = "PRCO", .dateTime = y, .amount = "10000.00"});
    // Only 11,999 plus the voided 1.00 count, giving 12,000 in 2 sales. The chargebacks counted
    // are 20 + 10 = 30, because the 500 is dated 2024. 30 / 12,000 is exactly 0.25 %, which
    // passes.
    Tran({.merch = "S0000004", .dateTime = y, .amount = "11999.00"});
    Tran({.merch = "S0000004", .dateTime = y, .amount = "1.00", .voided = true});  // counted
    Tran({.merch = "S0000004", .dateTime = y, .amount = "50.00", .approved = false});
    Tran({.merch = "S0000004", .type = "POST", .dateTime = y, .amount = "70.00"});  // not a sale here
    Tran({.merch = "S0000004", .dateTime = y, .amount = "90.00", .card = "DISC"});
    Tran({.merch = "S0000004", .dateTime = "2024-12-31 23:59:59", .amount = "80.00"});
    Tran({.merch = "S0000004", .dateTime = "2026-01-01 00:00:00", .amount = "80.00"});
    // A refund with no sales is judged REVIEW ("Refunds of $100.00 without sales").
    Tran({.merch = "S0000007", .type = "RETU", .dateTime = y, .amount = "100.00"});
    Tran({.merch = "C0000001", .dateTime = y, .amount = "500.00"});
    // Dated 2023, outside the 2025 year, so only the 500.00 sale belongs to the Class A review.
    Tran({.merch = "C0000001", .dateTime = "2023-03-01 10:00:00", .amount = "1.00"});
    for (const char* a : {"-10.00", "-10.00", "-10.00"}) Chargeback("S0000003", y, a);
    Chargeback("S0000004", y, "-20.00");
    Chargeback("S0000004", y, "-10.00");
    Chargeback("S0000004", "2024-06-01 10:00:00", "-500.00");
    // A chargeback with no sales is judged REVIEW, so S0000006 gets a TASK.
    Chargeback("S0000006", y, "-50.00");
  }

  // Linear search returning a pointer into `rows`, or nullptr when no row has that ID; the pointer
  // is valid only while `rows` is.
  static const SalesReviewRow* Find(const std::vector<SalesReviewRow>& rows,
                                    const std::string& id) {
    for (const auto& r : rows)
      if (r.merchId == id) return &r;
    return nullptr;
  }
};

// ---- Average ticket ----

TEST(AvgTicketRates, RateCard) {
  // Rates at an average ticket of 50 for the four add-ons; each column is 0.40 above the last, and
  // the second table is 0.19 below the first.
  const char* visa50[] = {"1.54", "1.94", "2.34", "3.14"};
  const char* mc50[] = {"1.35", "1.75", "2.15", "2.95"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(AVGTICKETVISARATE(D("50"), kAvgTicketAddOns[i]).ToFixed(2), visa50[i]);
    EXPECT_EQ(AVGTICKETMCRATE(D("50"), kAvgTicketAddOns[i]).ToFixed(2), mc50[i]);
  }
  // A default (zero) average yields a zero rate whatever the add-on.
  EXPECT_TRUE(AVGTICKETVISARATE(Decimal(), D("0.05")).IsZero());
}

TEST_F(MerchReports, AverageTicketReport) {
  Merchant({.id = "T0000001", .name = "Ticket One"});
  Merchant({.id = "T0000002", .name = "Debit Only"});
  Merchant({.id = "T0000003", .name = "Small Tickets"});
  // Today is 2026-12-14: the window starts after 2026-11-14 00:00:00.
  const char* in = "2026-12-01 12:00:00";
  // Visa average 50 with count 5 is reached as follows. The three 50-average Visa rows 40, 60 and
  // the voided 50 are counted. So are the MCRD 50 at 00:00:01 and the AMEX POST 120. The
  // unapproved row, the row at exactly 2026-11-14 00:00:00, and the PURC and RETU rows are left
  // out, since any of them would change an average.
  Tran({.merch = "T0000001", .dateTime = in, .amount = "40.00"});
  Tran({.merch = "T0000001", .dateTime = in, .amount = "60.00"});
  Tran({.merch = "T0000001", .dateTime = in, .amount = "50.00", .voided = true});
  Tran({.merch = "T0000001", .dateTime = in, .amount = "1000", .approved = false});
  Tran({.merch = "T0000001", .dateTime = "2026-11-14 00:00:00", .amount = "999"});
  Tran({.merch = "T0000001", .dateTime = "2026-11-14 00:00:01", .amount = "50.00",
        .card = "MCRD"});
  Tran({.merch = "T0000001", .type = "POST", .dateTime = in, .amount = "120.00", .card = "AMEX"});
  Tran({.merch = "T0000001", .type = "PURC", .dateTime = in, .amount = "500.00"});
  Tran({.merch = "T0000001", .type = "RETU", .dateTime = in, .amount = "500.00"});
  // Debit and DISC rows contribute to no average, so this merchant's count is 0.
  Tran({.merch = "T0000002", .dateTime = in, .amount = "33.00", .card = "DEBIT"});
  Tran({.merch = "T0000002", .dateTime = in, .amount = "12.00", .card = "DISC"});
  // A 1.00 ticket drives the rates past 10 %, which prints as "****%".
  Tran({.merch = "T0000003", .dateTime = in, .amount = "1.00"});
  Tran({.merch = "T0000003", .type = "PRCO", .dateTime = in, .amount = "1.00", .card = "MCRD"});
  // A merchant ID with no merchant row still gets a line, printed as "UNKNOWN ID-X0000009", which
  // makes four lines in all.
  Tran({.merch = "X0000009", .dateTime = in, .amount = "5.00"});

  const auto lines = AVGTICKETDATA();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].merchId, "T0000001");
  EXPECT_EQ(lines[0].visaAvg, D("50"));
  EXPECT_EQ(lines[0].mcAvg, D("50"));
  EXPECT_EQ(lines[0].amexAvg, D("120"));
  EXPECT_EQ(lines[0].count, 5);
  EXPECT_EQ(lines[1].count, 0);  // only debit and other brands

  // Cleared so the expected status list holds only this run's messages.
  op->status.clear();
  AVGTICKETRPT();
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->Font("SmallFont")->points, 8);
  EXPECT_EQ(At(10, 200), "MDR Split 25%");
  EXPECT_EQ(At(13, 200), "11/14/26 to 12/14/26");
  // Lines are 7.5 apart from row 30, each ID 3.5 below its name: T0000001 at 30/33.5, T0000002 at
  // 37.5/41, T0000003 at 45/48.5, the unknown ID at 52.5.
  EXPECT_EQ(At(30, 5), "Ticket One");
  EXPECT_EQ(At(33.5, 5), "T0000001");
  const char* visa[] = {"1.54%", "1.94%", "2.34%", "3.14%"};
  const char* mc[] = {"1.35%", "1.75%", "2.15%", "2.95%"};
  for (int i = 0; i < 4; ++i) {
    // Visa rate columns start at 63 and MCRD columns at 133, each 13 apart.
    EXPECT_EQ(At(33.5, 63 + 13 * i), visa[i]);
    EXPECT_EQ(At(33.5, 133 + 13 * i), mc[i]);
  }
  EXPECT_EQ(At(33.5, 190), "120.00");
  EXPECT_EQ(At(33.5, 205), "5");
  EXPECT_EQ(At(41, 205), "0");
  EXPECT_EQ(At(41, 50), "");
  EXPECT_EQ(At(48.5, 76), "****%");  // a rate of 10 % or more does not fit
  EXPECT_EQ(At(52.5, 5), "UNKNOWN ID-X0000009");
  EXPECT_EQ(op->status, (std::vector<std::string>{
                            "Collecting transaction data for Avg Ticket report ...",
                            "Calculating Avg Ticket report ...", "Printing ..", ""}));
  ExpectKept("avg_ticket.txt", Dump(*sink));

  // A printer error stops quietly.
  defaultPrinter = "";
  // Reset so a document started by the next call can be detected; the count of shown messages
  // shows that no dialog appeared either.
  sink->started = false;
  const size_t shown = op->shown.size();
  AVGTICKETRPT();
  EXPECT_FALSE(sink->started);
  EXPECT_EQ(op->shown.size(), shown);
}

TEST(AvgTicketPages, NewPageBeyond260) {
  std::vector<AvgTicketLine> lines(70);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].merchId = "P" + std::to_string(1000 + i);
  auto sink = std::make_shared<PrintRecording>();
  RecordingPrinter p(sink);
  p.StartDoc();
  AVGTICKETDRAW(p, lines, Date::FromYMD(2026, 12, 14));
  p.EndDoc();
  // Names from row 30 to 255 on the first page (31 merchants, 7.5 apart,
  // each ID 3.5 below its name), then from 20.
  EXPECT_EQ(sink->FindText("P1030")->page, 1);
  // Index 30 is named at 30 + 7.5 × 30 = 255, so its ID sits at 258.5; index 31 would be named at
  // 262.5, past 260, so it moves to page 2 and is named at row 20.
  EXPECT_EQ(sink->FindText("P1030")->row, 258.5);
  EXPECT_EQ(sink->FindText("P1031")->page, 2);
  EXPECT_EQ(sink->FindText("P1031")->row, 23.5);
  // The page head repeats on page 2 at row 15, with a right-aligned "Page 2" at column 200; page 1
  // carries no page label.
  const PrintItem* head = sink->FindText("Average Ticket - 12/14/26", 2);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->row, 15);
  EXPECT_EQ(head->col, 16);
  EXPECT_EQ(sink->FindText("Page 2")->col, 200);
  EXPECT_EQ(sink->FindText("Page 2")->align, PrintAlign::Right);
  EXPECT_EQ(sink->FindText("Page 1"), nullptr);
}

// ---- No transactions ----

TEST(NoTranStatus, StatusNames) {
  // The lowercase "c" and the longer "Xyz" show the lookup goes by the first letter regardless of
  // case; an unknown letter or an empty string gives "Unknown".
  const std::pair<const char*, const char*> cases[] = {
      {"A", "Active"},     {"c", "Class A"},  {"N", "Application"}, {"S", "Cancelled"},
      {"Xyz", "Exported"}, {"Q", "Unknown"},  {"", "Unknown"}};
  for (auto [letter, name] : cases) EXPECT_EQ(STATUSNAME(letter), name) << letter;
}

TEST_F(MerchReports, MerchantsWithNoTransactions) {
  // With "AC" saved, the cancelled merchant N0000005 (status "S") is left out of the list while
  // both "A" and "C" merchants appear.
  ASSERT_TRUE(SETTSAVE("Bill Types", Value("AC")));
  Merchant({.id = "N0000001", .name = "Forty Five"});
  Merchant({.id = "N0000002", .name = "Never"});
  Merchant({.id = "N0000003", .name = "Balance Then Auth"});
  Merchant({.id = "N0000004", .name = "Class A Quiet", .status = "C"});
  Merchant({.id = "N0000005", .name = "Cancelled", .status = "S"});
  Merchant({.id = "N0000006", .name = "At Midnight"});
  Merchant({.id = "N0000007", .name = "Busy"});
  Tran({.merch = "N0000001", .dateTime = "2026-10-30 10:00:00", .amount = "1"});
  // A SETT row does not count as activity: N0000001's age stays 45, measured from 10-30 (31 days
  // to 11-30 plus 14).
  Tran({.merch = "N0000001", .type = "SETT", .dateTime = "2026-12-10 10:00:00", .amount = "1"});
  // The balance request and the unapproved AUTH both fall within the 30 days, and N0000003 is not
  // listed.
  Tran({.merch = "N0000003", .type = "BALR", .dateTime = "2026-12-01 10:00:00", .amount = "0"});
  Tran({.merch = "N0000003", .type = "AUTH", .dateTime = "2026-11-20 10:00:00", .amount = "1",
        .approved = false});
  Tran({.merch = "N0000004", .type = "PURC", .dateTime = "2026-11-10 08:00:00", .amount = "1"});
  // Exactly 2026-11-14 00:00:00 is not after the window start, so N0000006 is listed with age 30.
  Tran({.merch = "N0000006", .dateTime = "2026-11-14 00:00:00", .amount = "1"});
  Tran({.merch = "N0000007", .dateTime = "2026-12-14 09:00:00", .amount = "1"});
  Tran({.merch = "X0000001", .dateTime = "2026-12-04 09:00:00", .amount = "1"});

  EXPECT_EQ(LASTTRANAGE("N0000001"), 45);
  EXPECT_EQ(LASTTRANAGE("N0000002"), -1);
  // The lowercase ID still finds X0000001's transaction of 12-04, ten days before 12-14.
  EXPECT_EQ(LASTTRANAGE("x0000001"), 10);  // no merchant row needed

  const auto lines = NOTRANDATA(30);
  std::vector<std::string> ids;
  for (const auto& l : lines) ids.push_back(l.merchId);
  // The order is not by ID: the never-used merchant comes first and the Class A merchant last.
  EXPECT_EQ(ids, (std::vector<std::string>{"N0000002", "N0000006", "N0000001", "N0000004"}));

  // Surrounding spaces in the answered day count are accepted.
  op->Answer(" 30 ");
  NOTRANRPT();
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(op->shown.front().title, "No Transactions Report");
  // Lines are 4 apart from row 45. The never-used merchant shows "No Transactions" and no age, and
  // the fourth line at 57 is the Class A one.
  EXPECT_EQ(At(20, 105), "Since 11/14/26 (30 days)");
  EXPECT_EQ(At(45, 115), "No Transactions");
  EXPECT_EQ(At(45, 138), "");
  EXPECT_EQ(At(53, 115), "10/30/26");
  EXPECT_EQ(At(53, 138), "45");
  EXPECT_EQ(At(57, 145), "Class A");
  EXPECT_EQ(sink->Font("SmallFont")->points, 7);
  ExpectKept("no_transactions.txt", Dump(*sink));

  // Answers that stop before anything is read or printed.
  for (const char* answer : {"0", "-5", "abc", "<cancel>"}) {
    // Zero, negative, non-numeric and cancelled answers each end the report before a document
    // starts.
    sink->started = false;
    op->Answer(answer);
    NOTRANRPT();
    EXPECT_FALSE(sink->started) << answer;
  }
  // An empty default printer makes printing fail; the report shows "Printer Error" and clears the
  // status line.
  defaultPrinter = "";
  op->Answer("30");
  NOTRANRPT();
  EXPECT_EQ(op->shown.back().text, "Printer Error");
  EXPECT_EQ(op->status.back(), "");
}

TEST_F(MerchReports, NoTransactionsKeepsAMerchantWithABlankId) {
  Merchant({.id = "", .name = "Blank ID"});
  Merchant({.id = "N0000001", .name = "Never"});
  std::vector<NoTranLine> lines;
  // A blank merchant ID is kept as its own line with age -1, sorted ahead of N0000001.
  ASSERT_NO_THROW(lines = NOTRANDATA(30));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].merchId, "");
  EXPECT_EQ(lines[0].age, -1);
  EXPECT_EQ(lines[1].merchId, "N0000001");
}

TEST(NoTranPages, NewPageBeyond260WithoutHead) {
  std::vector<NoTranLine> lines(60);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].merchId = "P" + std::to_string(1000 + i);
  auto sink = std::make_shared<PrintRecording>();
  RecordingPrinter p(sink);
  p.StartDoc();
  NOTRANDRAW(p, lines, 30, Date::FromYMD(2026, 12, 14));
  p.EndDoc();
  // 45 to 257 on the first page (54 lines), then from 15 with no head.
  EXPECT_EQ(sink->FindText("P1053")->row, 257);
  EXPECT_EQ(sink->FindText("P1054")->page, 2);
  EXPECT_EQ(sink->FindText("P1054")->row, 15);
  EXPECT_EQ(sink->Texts(2).front().text, "P1054");
}

// ---- Annual sales review ----

TEST(SalesReviewJudge, LimitsAndTexts) {
  SalesReviewRow r;
  // Exactly 1,300,000.00 passes; one cent more is REVIEW.
  r.visa = D("1300000.00");
  r.mc = D("1000.00");
  SalesReviewVerdict v = SALESREVIEWJUDGE(r, "2025");
  EXPECT_FALSE(v.review);
  EXPECT_EQ(v.text,
            "Sales review results for 2025\r\n\r\n"
            "Total Visa Sales 1,300,000.00 - PASSED\r\n"
            "Total Mcrd Sales 1,000.00 - PASSED\r\n"
            " No refunds processed - PASSED\r\n"
            " No chargebacks - PASSED\r\n");
  r.visa = D("1300000.01");
  EXPECT_TRUE(SALESREVIEWJUDGE(r, "2025").review);

  SalesReviewRow c;
  // Shares are taken of the 10,000 of sales. A refund of 2,000.01 is 20.0001 %, printed as 20.00 %
  // and judged REVIEW. Chargebacks of -30.00 count by size: 30 / 10,000 = 0.3000 %.
  c.visa = D("10000");
  c.refunds = D("2000.01");
  c.chbkCount = 3;
  c.chbkSum = D("-30.00");
  v = SALESREVIEWJUDGE(c, "2025");
  EXPECT_TRUE(v.review);
  EXPECT_EQ(v.text,
            "Sales review results for 2025\r\n\r\n"
            "Total Visa Sales 10,000.00 - PASSED\r\n"
            "Total Mcrd Sales 0.00 - PASSED\r\n"
            "Refunds 20.00% of sales - REVIEW\r\n"
            "3 Chargebacks totalling   0.3000% of sales - REVIEW\r\n");
  c.refunds = D("2000.00");
  c.chbkSum = D("-25.00");
  EXPECT_FALSE(SALESREVIEWJUDGE(c, "2025").review);  // 20 % and 0.25 % exactly pass

  SalesReviewRow none;
  // A row with no sales, refunds or chargebacks is skipped rather than judged.
  EXPECT_TRUE(SALESREVIEWJUDGE(none, "2025").skipped);
  none.chbkCount = 1;
  none.chbkSum = D("-50");
  v = SALESREVIEWJUDGE(none, "2025");
  EXPECT_TRUE(v.review);
  // 57 is the length of the expected line, so the verdict ends with that line and no CRLF after
  // it.
  EXPECT_EQ(v.text.substr(v.text.size() - 57),
            "1 Chargebacks totalling $50.00 without any sales - REVIEW");
  SalesReviewRow refunds;
  refunds.refunds = D("100");
  v = SALESREVIEWJUDGE(refunds, "2025");
  EXPECT_TRUE(v.review);
  EXPECT_NE(v.text.find("Refunds of $100.00 without sales - REVIEW\r\n"), std::string::npos);
}

TEST_F(MerchReports, AnnualReviewPrintsAndPostsOnce) {
  Year2025();
  int refreshed = 0;
  // The hook counts to-do refreshes so the test can check that posting triggers just one.
  TODOSETREFRESHHOOK([&refreshed] { ++refreshed; });
  ASSERT_TRUE(SETTSAVE("Sales Review User", Value("reviewer")));
  const auto rows = SALESREVIEWDATA("2025", false);
  // The seven PayFac merchants, the quiet one included; the Class A merchant is not among them.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].merchId, "S0000001");
  const SalesReviewRow& s4 = *Find(rows, "S0000004");
  EXPECT_EQ(s4.visa, D("12000"));  // the voided sale counts, other rows do not
  EXPECT_EQ(s4.count, 2);
  EXPECT_EQ(s4.chbkCount, 2);
  EXPECT_EQ(s4.chbkSum, D("-30"));
  EXPECT_EQ(Find(rows, "S0000002")->refunds, D("260000"));

  // Answers are consumed in order: the year picker first, then the posting question.
  op->Answer("2025");
  op->Answer("yes");
  SALESANNUALREVIEW(false);
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->docName, "PayFac Annual Sales Review");
  ExpectKept("sales_review_payfac.txt", Dump(*sink));
  EXPECT_EQ(op->shown.back().text,
            "2025 has not yet been locked and posted\r\nPost the results to each merchant "
            "profile\r\nand create review tasks now?");
  TODOSETREFRESHHOOK(nullptr);
  EXPECT_EQ(refreshed, 1);  // once for the whole posting

  // Tasks for the merchants to review, notes for those that passed, nothing
  // for the quiet one.
  const Array notes = SQLGETLIST(
      "SELECT MerchID, Type, User, DateTime, Description FROM Notes ORDER BY MerchID");
  ASSERT_EQ(notes.size(), 6u);
  const char* types[] = {"TASK", "NOTE", "TASK", "NOTE", "TASK", "TASK"};
  const char* ids[] = {"S0000001", "S0000002", "S0000003", "S0000004", "S0000006", "S0000007"};
  for (int i = 0; i < 6; ++i) {
    const Array& n = notes[i].Arr();
    EXPECT_EQ(RPTTEXT(n[0]), ids[i]);
    EXPECT_EQ(RPTTEXT(n[1]), types[i]) << ids[i];
    EXPECT_EQ(RPTTEXT(n[2]), "reviewer");
    EXPECT_EQ(RPTTEXT(n[3]), "2025-01-15 12:00:00");
    EXPECT_EQ(RPTTEXT(n[4]), std::string(types[i]) == "TASK"
                                   ? "2025 Sales Review - further action required"
                                   : "2025 Sales Review - PASSED");
  }
  // The notes hold 8 items in all.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NoteItems"), 8);  // two comments on each note
  EXPECT_EQ(SQLGETVALUE("SELECT i.Content FROM NoteItems i JOIN Notes n ON n.id=i.id_Note "
                        "WHERE n.MerchID='S0000003'")
                .Text(),
            "Sales review results for 2025\r\n\r\nTotal Visa Sales 10,000.00 - PASSED\r\n"
            "Total Mcrd Sales 0.00 - PASSED\r\n No refunds processed - PASSED\r\n"
            "3 Chargebacks totalling   0.3000% of sales - REVIEW\r\n");
  // The posted year is added to the "Yearly Reviews" setting; that entry makes a later print of
  // the same year skip the posting question.
  const Value years = SETTLOAD("Yearly Reviews", Value(Array{}), true);
  ASSERT_TRUE(years.IsArray());
  EXPECT_TRUE(ISINARRAY(Value("2025"), years));

  // Printing the year again asks nothing and posts nothing.
  const size_t asked = op->shown.size();
  op->Answer("2025");
  SALESANNUALREVIEW(false);
  EXPECT_EQ(op->shown.size(), asked + 1);  // the year picker only
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 6);
}

TEST_F(MerchReports, ReviewPostingIsAllOrNothing) {
  Year2025();
  const auto rows = SALESREVIEWDATA("2025", false);
  // The comments cannot be stored: nothing of the posting stays.
  Exec("RENAME TABLE NoteItems TO NoteItemsAway");
  op->Answer("yes");
  SALESREVIEWPOST("2025", rows);
  // Renamed back at once so the later steps and the fixture teardown find the table.
  Exec("RENAME TABLE NoteItemsAway TO NoteItems");
  EXPECT_TRUE(op->Saw("The 2025 sales review could not be posted; nothing was stored."));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
  EXPECT_FALSE(ISINARRAY(Value("2025"), SETTLOAD("Yearly Reviews", Value(Array{}))));

  // Another workstation posting now: this one stores nothing.
  auto other = Workstation2();
  // A second session holds the named MySQL lock with a zero timeout; the lock name is built from
  // the database name, so the posting here cannot take it and stores nothing.
  ASSERT_TRUE(other->Execute(SQLSUBSTITUTE("DO GET_LOCK(%1, 0)", "corvanta.salesreview." + CDATABASE)));
  op->Answer("yes");
  SALESREVIEWPOST("2025", rows);
  EXPECT_EQ(op->shown.back().text, "The sales review is being posted on another workstation.");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
  // Done there (released at once; a closed session's lock goes a moment later).
  ASSERT_TRUE(other->Execute(SQLSUBSTITUTE("DO RELEASE_LOCK(%1)", "corvanta.salesreview." + CDATABASE)));
  // Releasing first matters because dropping the session alone frees its lock only a moment later.
  other.reset();

  // "No" posts nothing; then "Yes" posts.
  op->Answer("no");
  SALESREVIEWPOST("2025", rows);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
  op->Answer("yes");
  SALESREVIEWPOST("2025", rows);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 6);
}

TEST_F(MerchReports, ClassAReviewPrintsWithoutChargebacksOrPosting) {
  Year2025();
  op->Answer("2025");
  SALESANNUALREVIEW(true);
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->docName, "Class A Annual Sales Review");
  // The Class A print has no chargeback column, lists only Class A merchants, posts nothing and
  // asks nothing but the year.
  EXPECT_EQ(sink->FindText("Chrgbks"), nullptr);
  EXPECT_NE(sink->FindText("C0000001"), nullptr);
  EXPECT_EQ(sink->FindText("S0000001"), nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
  EXPECT_EQ(op->shown.size(), 1u);  // the year picker
}

}  // namespace
