// The merchant list reports: contact list, class file, sales trends and the
// list by dealer.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "common/PrintFunc.h"
#include "dealers/DealerFunc.h"
#include "reports/MerchListRpt.h"
#include "reports/RptCommon.h"
#include "shell/Settings.h"
#include "support/TestDecimal.h"

namespace {

std::string Pad(const std::string& s, size_t n) {
  // n must not be less than s.size(). For example, Pad("Plain Shop", 30) appends 20 spaces.
  return s + std::string(n - s.size(), ' ');
}

class MerchListRpt : public ReportsFixture {
 protected:
  void Dealer(int id, const std::string& name) {
    // The cache is cleared first, so a name read before this insert is not reused.
    DEALERCACHECLEAR();
    Exec(SQLSUBSTITUTE("INSERT INTO dealer (id, Name, BankAcct) VALUES (%1,%2,'123456789012')", id,
                       name));
  }
  void Audit(const std::string& merch, const char* when) {
    Exec(SQLSUBSTITUTE("INSERT INTO MerchAudit (DateTime, MerchID, User, Description) VALUES "
                       "(%1,%2,'ANN','Status')",
                       when, merch));
  }
  // Seven daily sales of `amount` from the day given.
  void Week(const std::string& merch, const Date& from, const char* amount) {
    // Sales fall on days from to from + 6, each at noon.
    for (int i = 0; i < 7; ++i)
      Tran({.merch = merch, .dateTime = from.AddDays(i).Sql() + " 12:00:00", .amount = amount});
  }

  // Today is 2026-12-14. The trends' current week is December 6 to 12, the
  // month before November 6 to 12, the year before 2025-12-06 to 12; the
  // list by dealer looks at December 7 to 13 and November 7 to 13.
  void Trends() {
    Dealer(101, "Alpha Dealer With A Long Name");
    Dealer(102, "Beta Dealer");
    Dealer(103, "Gamma Dealer");
    Dealer(104, "Zeta Dealer");
    Merchant({.id = "R0000001", .name = "Rising", .dealer = 101});
    Merchant({.id = "R0000002", .name = "Falling", .dealer = 104});
    Merchant({.id = "R0000003", .name = "Never", .dealer = 101});
    // Stale has no dealer. Its only sale, added below, is not approved.
    Merchant({.id = "R0000004", .name = "Stale"});
    Merchant({.id = "R0000005", .name = "Dropping", .dealer = 104});
    // Class A and Cancelled have statuses other than the others'. Neither appears among the five
    // trend rows.
    Merchant({.id = "C0000009", .name = "Class A", .status = "C", .dealer = 101});
    Merchant({.id = "S0000001", .name = "Cancelled", .status = "S", .dealer = 102});
    Week("R0000001", Date::FromYMD(2026, 12, 6), "100.00");
    Week("R0000001", Date::FromYMD(2026, 11, 6), "50.00");
    Week("R0000002", Date::FromYMD(2026, 11, 4), "10.00");  // last on November 10
    // This unapproved sale is Stale's only one, and the trends show its date as the last activity.
    Tran({.merch = "R0000004", .dateTime = "2026-01-15 10:00:00", .amount = "5",
          .approved = false});
    Week("R0000005", Date::FromYMD(2026, 12, 6), "10.00");   // the last on December 12
    Week("R0000005", Date::FromYMD(2026, 11, 6), "20.00");
    Week("C0000009", Date::FromYMD(2026, 12, 7), "30.00");
    // The trend rows take their start date from the earliest audit entry. R0000001 starts on
    // 2024-01-05 and R0000005 on 2023-07-04.
    Audit("R0000001", "2024-01-05 10:00:00");
    Audit("R0000001", "2025-03-01 10:00:00");
    Audit("R0000005", "2023-07-04 08:00:00");
  }
};

TEST(MerchListTrend, TrendAndItsText) {
  struct Case {
    const char *a, *b, *trend;
  } cases[] = {
      {"0", "0", "0"},     {"5.9", "0", "1"},   {"0", "5", "-1"},   {"15.7", "10.2", "0.5"},
      {"0.5", "0.9", "0"}, {"10", "20", "-0.5"}, {"-3", "0", "0"},   {"3", "-2", "1"},
  };
  // The table pins the rule case by case. A positive amount against 0 gives 1, 0 against a
  // positive amount gives -1, and 10 against 20 gives -0.5.
  for (const Case& c : cases)
    EXPECT_EQ(MLCALCTREND(D(c.a), D(c.b)), D(c.trend)) << c.a << " against " << c.b;
  EXPECT_EQ(MLTRENDTEXT(Decimal(), true), "");
  EXPECT_EQ(MLTRENDTEXT(D("0.5"), true), "+50%");
  EXPECT_EQ(MLTRENDTEXT(D("0.5"), false), "50%");
  EXPECT_EQ(MLTRENDTEXT(D("-1"), true), "-100%");
  // One third is shown as a whole percentage, +33%.
  EXPECT_EQ(MLTRENDTEXT(Decimal(1) / Decimal(3), true), "+33%");
}

TEST_F(MerchListRpt, ContactListByMode) {
  Dealer(7, "Seven Dealer");
  Merchant({.id = "M0000001", .name = "Active One", .dealer = 7, .adrs1 = "1 Main St",
            .adrs2 = "Toronto, ON", .adrs3 = "M5V 1A1", .tel = "416-555-0101",
            .fax = "416-555-0102", .email = "one@example.com", .contact = "Ann Lee"});
  Merchant({.id = "M0000002", .name = "Cancelled Two", .status = "S"});
  Merchant({.id = "M0000003", .name = "Application", .status = "N"});
  auto ids = [](int mode) {
    std::string s;
    for (const auto& c : MERCHLISTCONTACTS(mode)) s += c.id + " ";
    return s;
  };
  // Mode 1 lists every merchant, mode 2 the active one and mode 3 the cancelled one. The unknown
  // mode 9 lists everything, like mode 1.
  EXPECT_EQ(ids(1), "M0000001 M0000002 M0000003 ");
  EXPECT_EQ(ids(2), "M0000001 ");
  EXPECT_EQ(ids(3), "M0000002 ");
  EXPECT_EQ(ids(9), "M0000001 M0000002 M0000003 ");
  // M0000002 has no dealer on file, so its dealer reads as "Unknown Dealer".
  EXPECT_EQ(MERCHLISTCONTACTS(3)[0].dealer, "Unknown Dealer");

  MERCHLISTRPT();
  ASSERT_TRUE(sink->ended);
  EXPECT_TRUE(sink->preview);
  EXPECT_EQ(sink->Font("SmallFont")->points, 7);
  EXPECT_EQ(At(15, 105), "Merchant Contact List");
  // The date is the fixture's today, 2026-12-14, written as mm/dd/yy.
  EXPECT_EQ(At(20, 105), "12/14/26");
  EXPECT_EQ(At(30, 10), "M0000001");
  EXPECT_EQ(At(35, 35), "1 Main St");
  EXPECT_EQ(At(40, 98), "one@example.com");
  EXPECT_EQ(At(32, 160), "Ann Lee");
  EXPECT_EQ(At(39, 160), "Seven Dealer");
  // ExpectKept compares the full dump of the printed pages with a stored copy.
  ExpectKept("contact_list.txt", Dump(*sink));

  // With an empty default printer, the report is expected not to start a document at all.
  defaultPrinter = "";
  sink->started = false;
  MERCHLISTRPT(1);
  EXPECT_FALSE(sink->started);
}

// The dealers' names are read once for the list, not once per merchant,
// also for merchants whose dealer is not on file.
TEST_F(MerchListRpt, ContactListReadsDealerNamesOnce) {
  Dealer(7, "Seven Dealer");
  for (int i = 1; i <= 6; ++i)
    Merchant({.id = "M000000" + std::to_string(i), .name = "Merchant", .dealer = i % 2 ? 7 : 0});
  const std::string log = PROGRAMPATH("QueryLog.txt");
  std::filesystem::remove(log);
  const std::string mode = OPMODE;
  // The test relies on DEBUG mode writing each query to QueryLog.txt.
  OPMODE = "DEBUG";
  const std::vector<MerchContact> rows = MERCHLISTCONTACTS(1);
  // The mode is restored before any assertion, so a failure cannot leave DEBUG on.
  OPMODE = mode;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].dealer, "Seven Dealer");
  EXPECT_EQ(rows[1].dealer, "Unknown Dealer");
  EXPECT_EQ(rows[5].dealer, "Unknown Dealer");
  int dealerReads = 0;
  std::string text = ReadFile(log);
  // Lower-casing lets a single pattern count the table name in any case.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (size_t at = text.find("from dealer"); at != std::string::npos;
       at = text.find("from dealer", at + 1))
    ++dealerReads;
  // Reads that quote the table name with backquotes are counted too.
  for (size_t at = text.find("from `dealer`"); at != std::string::npos;
       at = text.find("from `dealer`", at + 1))
    ++dealerReads;
  // The list of dealers, and one look for the dealer that is not on file.
  EXPECT_LE(dealerReads, 2) << text;
}

TEST(MerchListContactPages, TwelveThenThirteenPerPage) {
  // The 27 contacts get ids P1001 to P1027.
  std::vector<MerchContact> rows(27);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].id = "P" + std::to_string(1001 + i);
  auto sink = std::make_shared<PrintRecording>();
  RecordingPrinter p(sink);
  p.StartDoc();
  MERCHLISTCONTACTDRAW(p, rows, Date::FromYMD(2026, 12, 14));
  p.EndDoc();
  // Page 1 holds 12 contacts, page 2 holds 13 and page 3 the last 2. Rows step 20 mm: page 1
  // starts at 30, so its 12th is at 250, and page 2 starts at 15, so its 13th is at 255.
  EXPECT_EQ(sink->pages, 3);
  EXPECT_EQ(sink->FindText("P1012")->page, 1);
  EXPECT_EQ(sink->FindText("P1012")->row, 250);
  EXPECT_EQ(sink->FindText("P1013")->page, 2);  // the 13th merchant starts page 2
  EXPECT_EQ(sink->FindText("P1013")->row, 15);
  EXPECT_EQ(sink->FindText("P1025")->page, 2);
  EXPECT_EQ(sink->FindText("P1025")->row, 255);
  EXPECT_EQ(sink->FindText("P1026")->page, 3);
  const PrintItem* head = sink->FindText("Merchant Contact List - 12/14/26", 2);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->row, 5);
  EXPECT_EQ(head->col, 10);
  EXPECT_EQ(sink->FindText("Page 2")->col, 200);
  EXPECT_EQ(sink->FindText("Page 3")->page, 3);
  // Page 1 carries no page number. The later pages have theirs at column 200.
  EXPECT_EQ(sink->FindText("Page 1"), nullptr);
}

TEST_F(MerchListRpt, MerchantsByClassFile) {
  Merchant({.id = "K0000001", .name = "Smith, Jones & Co", .hstProv = 14, .klass = "Retail"});
  Merchant({.id = "K0000002", .name = "Plain Shop", .klass = "Grocery"});  // the company's province
  Merchant({.id = "K0000003", .name = "Quote \"Q\" Ltd", .hstProv = 1, .klass = "Retail"});
  // The cancelled merchant is left out of the file, and its class is not listed.
  Merchant({.id = "K0000004", .name = "Cancelled", .status = "S", .klass = "Aardvark"});
  Merchant({.id = "K0000005", .name = "Services Inc", .hstProv = 2,
            .klass = "Professional Service"});
  // Debit volume of the month up to now (since 2026-11-14 09:30:00).
  Tran({.merch = "K0000001", .dateTime = "2026-12-01 10:00:00", .amount = "10.00", .card = "DEBIT"});
  Tran({.merch = "K0000001", .type = "PURC", .dateTime = "2026-12-02 10:00:00", .amount = "15.50",
        .card = "DEBIT"});
  Tran({.merch = "K0000001", .dateTime = "2026-11-01 10:00:00", .amount = "99", .card = "DEBIT"});
  Tran({.merch = "K0000001", .dateTime = "2026-12-01 10:00:00", .amount = "77", .card = "VISA"});
  Tran({.merch = "K0000001", .type = "RETU", .dateTime = "2026-12-03 10:00:00", .amount = "5",
        .card = "DEBIT"});

  // K0000001's expected figures are 2 debit sales and 10.00 + 15.50 = 25.50. The November sale
  // falls before the window, and the VISA sale and the RETU are not counted.
  MERCHLISTBYCLASS();
  // Lines are sorted by class and then by name, with fixed widths: "Professional Service" is cut
  // to 15 characters. A name holding a comma or quote is quoted with its inner quotes doubled. The
  // two extra characters are why the Quote line pads to 32. Each line ends in CR LF.
  const std::string expected =
      "Grocery        ,K0000002," + Pad("Plain Shop", 30) + ",Ontario        ,         0," +
      "           0.00\r\n" + "Professional Se,K0000005," + Pad("Services Inc", 30) +
      ",Alberta        ,         0,           0.00\r\n" + "Retail         ,K0000003,\"" +
      Pad("Quote \"\"Q\"\" Ltd", 32) + "\",British Columbi,         0,           0.00\r\n" +
      "Retail         ,K0000001,\"" + Pad("Smith, Jones & Co", 30) +
      "\",Yukon          ,         2,          25.50\r\n";
  EXPECT_EQ(ReadFile(CPROGRAMFOLDER + "MerchByClass.txt"), expected);
  EXPECT_EQ(op->shown.back().text, "Report done");
  EXPECT_EQ(op->status.back(), "");
  // The first status counts 4 merchants, because the cancelled one is not among them.
  EXPECT_EQ(op->status.front(), "Calculating K0000001 1 of 4");
}

TEST_F(MerchListRpt, SalesTrends) {
  Trends();
  const auto rows = MERCHLISTTRENDROWS();
  ASSERT_EQ(rows.size(), 5u);
  const char* order[] = {"R0000002", "R0000005", "R0000003", "R0000004", "R0000001"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].id, order[i]);
  // Falling to nothing: -100 %, and the days since the last sale.
  EXPECT_EQ(rows[0].month, "-100%");
  // The last sale was on November 10, which is 34 days before December 14.
  EXPECT_EQ(rows[0].year, "-34 days");
  // Falling, but sold two days ago: the year's trend stays.
  EXPECT_EQ(rows[1].dailyAvg, Value(D("10")));
  EXPECT_EQ(rows[1].month, "-50%");
  EXPECT_EQ(rows[1].year, "+100%");
  EXPECT_EQ(rows[1].start, Value(Date::FromYMD(2023, 7, 4)));
  EXPECT_EQ(rows[2].year, "Last Activity never  ");
  EXPECT_TRUE(rows[2].dailyAvg.IsNil());
  EXPECT_EQ(rows[3].year, "Last Activity 01/15/26  ");
  // 100 a day against 50 a month before gives +100%.
  EXPECT_EQ(rows[4].dailyAvg, Value(D("100")));
  EXPECT_EQ(rows[4].month, "+100%");
  EXPECT_EQ(rows[4].year, "+100%");
  // The dealer's name is cut to 10 characters.
  EXPECT_EQ(rows[4].dealer, "Alpha Deal");
  EXPECT_EQ(rows[4].start, Value(Date::FromYMD(2024, 1, 5)));

  op->status.clear();
  MERCHLISTSALESTRENDS();
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->docName, "Merchant Sales Trends");
  EXPECT_EQ(op->status.back(), "");
  // "Printing report.." was shown at some point, and the status is cleared at the end.
  EXPECT_NE(std::find(op->status.begin(), op->status.end(), "Printing report.."),
            op->status.end());
  ExpectKept("sales_trends.txt", Dump(*sink));
}

TEST_F(MerchListRpt, ListByDealer) {
  Trends();
  op->status.clear();
  MERCHLISTBYDEALER();
  ASSERT_TRUE(sink->ended);
  std::vector<std::string> firstColumn;
  for (const auto& t : sink->Texts())
    if (t.row > 30 && std::abs(t.col - PRINTLEFTMARGIN()) < 0.001) firstColumn.push_back(t.text);
  // Beta's only merchant is cancelled, so Beta is printed as having no merchants, just like Gamma,
  // which has none at all.
  EXPECT_EQ(firstColumn,
            (std::vector<std::string>{"Alpha Dealer With A Long Name", "", "", "",
                                      "Beta Dealer - no merchants", "Gamma Dealer - no merchants",
                                      "Zeta Dealer", "", ""}));
  EXPECT_EQ(op->status.front(), "Dealer: Alpha Dealer With A Long Name with 3 merchants");
  ExpectKept("list_by_dealer.txt", Dump(*sink));
}

}  // namespace

namespace {

// Fixed-width fields count characters, not bytes, and never run over.
TEST(ReportFields, PaddingAndNumberWidths) {
  // "Café Dépanneur" is 14 characters but 16 bytes in UTF-8, so padding to 16 adds two spaces.
  EXPECT_EQ(RPTPADR("Café Dépanneur", 16), "Café Dépanneur  ");
  // Cutting to 4 characters keeps "Café" whole, although its é takes two bytes.
  EXPECT_EQ(RPTPADR("Café Dépanneur", 4), "Café");
  EXPECT_EQ(RPTPADR("", 3), "   ");
  EXPECT_EQ(RPTSTR(Decimal(2), 10), "         2");
  // -25.505 is shown with 2 decimals as -25.51, right-aligned in 8 characters.
  EXPECT_EQ(RPTSTR(Decimal::FromText("-25.505"), 8, 2), "  -25.51");
  // A number too wide for its field is printed as asterisks filling the whole width.
  EXPECT_EQ(RPTSTR(Decimal::FromText("123456.7"), 6, 2), "******");
  EXPECT_EQ(RPTSQLBOUND(Value("20261101")), "2026-11-01 00:00:00");
  EXPECT_EQ(RPTSQLBOUND(Value("20261130235959")), "2026-11-30 23:59:59");
  EXPECT_EQ(RPTSQLBOUND(Value(Date::FromYMD(2025, 1, 1))), "2025-01-01 00:00:00");
  // A date written with dashes, or one with month 13, gives an empty bound.
  EXPECT_EQ(RPTSQLBOUND(Value("2026-11-01")), "");
  EXPECT_EQ(RPTSQLBOUND(Value("20261399")), "");
}

}  // namespace
