// The funding reports: the weeks of the deposit summary, a funding file
// loaded from its rows, the printed summary and detail, the file list the
// operator picks from, and the reserve report with its gateway captures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundReports.h"
#include "merchants/MerchantCls.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/TestDecimal.h"

namespace {

// FUNDREPWEEK turns a day and the week setting into a period. Its start and end stamps sit one
// second past midnight, on the day before the captioned first day and on the day after the
// captioned last day.
TEST(FundReportWeeks, LastWeekAndThisWeekByTheWeekSetting) {
  struct Case {
    const char* today;
    bool sunday;
    const char *start, *end, *caption;
  };
  // Worked case: from Wednesday 12/16 with Tuesday weeks, the start stamp is Monday 12/07 00:00:01
  // and the end stamp is Tuesday 12/15 00:00:01, while the caption reads Tuesday 12/08 to Monday
  // 12/14.
  const Case cases[] = {
      // A Wednesday, weeks Tuesday to Monday: the Tuesday eight days before to the Monday two
      // days before.
      {"20261216", false, "20261207000001", "20261215000001",
       "Tuesday 12/08/26 to Monday 12/14/26"},
      {"20261216", true, "20261206000001", "20261214000001", "Monday 12/07/26 to Sunday 12/13/26"},
      // "This Week" is last week seen from a week later.
      {"20261223", false, "20261214000001", "20261222000001",
       "Tuesday 12/15/26 to Monday 12/21/26"},
      // Across a month and year end.
      {"20270106", true, "20261227000001", "20270104000001", "Monday 12/28/26 to Sunday 01/03/27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + (c.sunday ? " Sunday" : " Monday"));
    // A true second argument selects Monday-to-Sunday weeks, which shifts every stamp and caption
    // one day earlier than in the Tuesday-to-Monday case.
    const FundRepPeriod p = FUNDREPWEEK(Date::FromText8(c.today), c.sunday);
    EXPECT_EQ(p.start, c.start);
    EXPECT_EQ(p.end, c.end);
    EXPECT_EQ(p.caption, c.caption);
  }
}

// Each test sees the three merchants below. Every printer the reports create records into
// `prints`, so `Last()` gives the newest print job.
class FundReportsTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // When the base fixture failed or skipped (for example with no database), nothing else is set
    // up.
    if (HasFatalFailure() || IsSkipped()) return;
    MERCHCACHECLEAR();
    // Each recording is kept alive by `prints`, so it can still be inspected after the report has
    // destroyed its printer.
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto rec = std::make_shared<PrintRecording>();
      prints.push_back(rec);
      return std::make_unique<RecordingPrinter>(rec);
    });
    Merchant("F0000001", "First Shop", "A");
    Merchant("F0000002", "Second Shop", "A");
    Merchant("F0000003", "Closed Shop", "C");
  }
  void TearDown() override {
    // The factory captures `this`, so it is cleared before the fixture goes away.
    SETPRINTERFACTORY(nullptr);
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }
  // An ASSERT inside a void helper only leaves the helper, but the test still fails and shows the
  // server's error text.
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error(); }
  void Merchant(const std::string& id, const std::string& name, const std::string& status) {
    // The cargo 'IsFunding=Y' makes all three merchants funding merchants; status "C" marks the
    // third as closed.
    Exec(
        SQLSUBSTITUTE("INSERT INTO merchant (MerchID, Name, Status, Cargo) VALUES (%1, %2, %3, "
                      "'IsFunding=Y')",
                      id, name, status));
  }
  // Inserts one funding row, with DateTime and PostDate both set to `dt`. Total is stored as
  // amount minus fees and Balance as 0.
  void Row(const std::string& file, const std::string& merch, const std::string& type,
           const char* amount, const char* fees, const std::string& dt, const char* srcFee = "0",
           const char* srcHst = "0", const std::string& ref = "", const std::string& source = "",
           const std::string& settNum = "") {
    // The counter advances only for a defaulted reference, so default references stay distinct
    // (R1, R2, ...) and FundRef follows the counter.
    const std::string r = ref.empty() ? "R" + std::to_string(++n_) : ref;
    Exec(SQLSUBSTITUTE(
        "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TranType, RefNum, SettNum, "
        "Amount, Fees, Total, Balance, Source, SourceFee, SourceHST, FundRef) VALUES (%1, %1, %2, "
        "%3, %4, %5, %6, %7, %8, %9, 0, %10, %11, %12, %13)",
        DTTOSQL(dt), file, merch, type, r, settNum, D(amount), D(fees), D(amount) - D(fees), source,
        D(srcFee), D(srcHst), "F" + std::to_string(n_)));
  }
  // File DEP456A: a summary row, two merchants, and rows that do not count.
  void FileA() {
    // Only merchant SALE and RETU rows count: F0000001 nets 150 - 3 = 147, and F0000002 adds -20,
    // for a merchant total of 127.00 over 3 rows.
    Row("DEP456A", "F0000001", "SALE", "100.00", "2.00", "20261213120000", "1.50", "0.20");
    Row("DEP456A", "F0000001", "SALE", "50.00", "1.00", "20261213130000", "0.75", "0.10");
    Row("DEP456A", "F0000002", "RETU", "-20.00", "0", "20261213140000", "-0.30", "0");
    // The SETT and FEES rows and the merchantless SALE are the rows the file leaves out, even
    // though they carry amounts.
    Row("DEP456A", "F0000002", "SETT", "999.00", "0", "20261213150000");
    Row("DEP456A", "F0000002", "FEES", "5.00", "0", "20261213150000");
    Row("DEP456A", "", "SALE", "7.00", "0", "20261213150000");
    // The summary row has no merchant. Its reference becomes FileCode and its source becomes
    // FileSource. Its SourceFee 1.95 and SourceHST 0.30 are the file's fees and HST, not its Fees
    // column of 3.00.
    Row("DEP456A", "", "FUND", "130.00", "3.00", "20261214000001", "1.95", "0.30", "EL70-20261214",
        "EL700123");
  }
  // Returns null when no job has printed yet.
  const PrintRecording* Last() const { return prints.empty() ? nullptr : prints.back().get(); }
  // Collects every text on the same page and row as the item FindText returns for `first`; the
  // result is empty when nothing matches.
  std::vector<std::string> LineAt(const PrintRecording& rec, const std::string& first) const {
    std::vector<std::string> out;
    const PrintItem* at = rec.FindText(first);
    if (!at) return out;
    for (const PrintItem& t : rec.Texts(at->page))
      if (t.row == at->row) out.push_back(t.text);
    return out;
  }

  std::vector<std::shared_ptr<PrintRecording>> prints;
  // Numbers the defaulted references and the FundRef values.
  int n_ = 0;
};

// Total 127.75 = 130.00 - 1.95 - 0.30. FirstTran and LastTran span only the three counted rows, so
// the 15:00 rows are ignored.
TEST_F(FundReportsTest, FundingFileCountsMerchantRowsOnlyAndFallsBackWithoutASummaryRow) {
  FileA();
  FundingFile f = FundingFile::New(Value("DEP456A"));
  EXPECT_FALSE(f.Error);
  EXPECT_EQ(f.FileCode, "EL70-20261214");
  EXPECT_EQ(f.FileDate, "2026-12-14 00:00:01");
  EXPECT_EQ(f.FileSource, "EL700123");
  EXPECT_EQ(f.NumTran, 3);
  EXPECT_EQ(f.Amount, D("130.00"));
  EXPECT_EQ(f.Fees, D("1.95"));
  EXPECT_EQ(f.HST, D("0.30"));
  EXPECT_EQ(f.Total, D("127.75"));
  EXPECT_EQ(f.MerchTot, D("127.00"));
  EXPECT_EQ(f.MerchNum, 3);
  ASSERT_EQ(f.MerchList.size(), 2u);
  EXPECT_EQ(f.MerchList[0].merchId, "F0000001");
  EXPECT_EQ(f.MerchList[0].name, "First Shop");
  EXPECT_EQ(f.MerchList[0].count, 2);
  EXPECT_EQ(f.MerchList[0].total, D("147.00"));
  EXPECT_EQ(f.MerchList[1].amount, D("-20.00"));
  EXPECT_EQ(f.FirstTran, "2026-12-13 12:00:00");
  EXPECT_EQ(f.LastTran, "2026-12-13 14:00:00");

  // Without a "FUND" row: its first row's date-time and its own name.
  Row("LOOSE1", "F0000001", "SALE", "10.00", "0", "20261212090000");
  // This row is the earlier of the two, so FileDate takes the 12/11 stamp even though the row was
  // inserted second.
  Row("LOOSE1", "F0000002", "SALE", "5.00", "0", "20261211090000");
  f = FundingFile::New(Value("LOOSE1"));
  EXPECT_EQ(f.FileCode, "LOOSE1");
  EXPECT_EQ(f.FileDate, "2026-12-11 09:00:00");
  EXPECT_EQ(f.FileSource, "");

  // A name without rows sets Error and the message that the detail report later shows.
  f = FundingFile::New(Value("NOPE"));
  EXPECT_TRUE(f.Error);
  EXPECT_EQ(f.ErrorDesc, "There is no data for file : NOPE");
  // A numeric value is accepted without error and leaves FileName empty.
  f = FundingFile::New(Value(Decimal(12)));
  EXPECT_FALSE(f.Error);
  EXPECT_EQ(f.FileName, "");
}

// With the clock on Wednesday 12/16, option 0 covers the stamps 12/07 00:00:01 to 12/15 00:00:01.
// DEP455 falls inside that span and DEP456B's Tuesday summary does not.
TEST_F(FundReportsTest, DepositSummaryPrintsTheFilesOfLastWeekAndOverallTotals) {
  clock->Set("20261216093000");  // a Wednesday; weeks Tuesday to Monday
  FileA();
  Row("DEP456B", "F0000002", "SALE", "40.00", "1.00", "20261214100000", "0.60", "0");
  Row("DEP456B", "", "FUND", "40.00", "1.00", "20261215000001", "0.60", "0", "EL70-20261215",
      "EL700123");  // Tuesday: this week
  Row("DEP455", "F0000001", "SALE", "10.00", "0", "20261207100000");
  Row("DEP455", "", "FUND", "10.00", "0", "20261208000001", "0", "0", "EL70-20261208",
      "EL700123");  // last week's Tuesday
  FUNDREPDEPOSITSUMMARY(0);
  const PrintRecording* rec = Last();
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->ended);
  EXPECT_NE(rec->FindText("FUNDING DEPOSIT SUMMARY"), nullptr);
  EXPECT_NE(rec->FindText("Tuesday 12/08/26 to Monday 12/14/26"), nullptr);
  // Columns are date, source, code, count, amount, fees and HST negated, total, merchant total
  // negated, and the difference. Here 10.00 - 10.00 leaves 0.00.
  EXPECT_EQ(LineAt(*rec, "2026-12-08"),
            (std::vector<std::string>{"2026-12-08", "EL700123", "EL70-20261208", "1", "10.00",
                                      "0.00", "0.00", "10.00", "-10.00", "0.00"}));
  // Difference traced: 127.75 - 127.00 = 0.75.
  EXPECT_EQ(LineAt(*rec, "2026-12-14"),
            (std::vector<std::string>{"2026-12-14", "EL700123", "EL70-20261214", "3", "130.00",
                                      "-1.95", "-0.30", "127.75", "-127.00", "0.75"}));
  EXPECT_EQ(rec->FindText("EL70-20261215"), nullptr);
  // Totals: 1 + 3 = 4 rows, 10 + 130 = 140.00 in amount, 137.75 total and -137.00 merchant total.
  EXPECT_EQ(LineAt(*rec, "Overall Totals"),
            (std::vector<std::string>{"", "Overall Totals", "", "4", "140.00", "-1.95", "-0.30",
                                      "137.75", "-137.00", "0.75"}));

  // "This Week" holds the Tuesday file only.
  FUNDREPDEPOSITSUMMARY(4);
  // Option 4 starts on Tuesday 12/15, so only DEP456B's summary is listed.
  EXPECT_NE(Last()->FindText("EL70-20261215"), nullptr);
  EXPECT_EQ(Last()->FindText("EL70-20261214"), nullptr);

  // A range without files.
  const size_t printed = prints.size();
  // Option 3 takes its range from the operator. An empty range is reported and prints nothing,
  // which the unchanged job count confirms.
  op->Answer("|01/01/26|01/31/26");
  FUNDREPDEPOSITSUMMARY(3);
  EXPECT_TRUE(op->Saw("There are no deposits in the time period\r\n01/01/26 to 01/31/26"));
  EXPECT_EQ(prints.size(), printed);
}

TEST_F(FundReportsTest, DepositDetailByNameFromTheRecentListAndForAMissingFile) {
  clock->Set("20261216093000");
  FileA();
  Row("DEP456B", "F0000002", "SALE", "40.00", "1.00", "20261214100000");
  Row("DEP456B", "", "FUND", "40.00", "1.00", "20261215000001", "0.60", "0", "EL70-20261215",
      "EL700123");

  // Named: printed at once, without preview.
  FUNDREPDEPOSITDETAIL(0, "DEP456A");
  // A file passed by name is printed directly, without preview.
  const PrintRecording* rec = Last();
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->preview);
  EXPECT_NE(rec->FindText("FUNDING DEPOSIT DETAIL"), nullptr);
  EXPECT_NE(rec->FindText("FileName: DEP456A"), nullptr);
  EXPECT_NE(rec->FindText("3 merchants"), nullptr);
  // F0000001's line traced: 2 rows, 100 + 50 = 150.00 in amount, 3.00 in fees, 147.00 net.
  EXPECT_EQ(LineAt(*rec, "F0000001"),
            (std::vector<std::string>{"F0000001", "First Shop", "2", "150.00", "3.00", "147.00"}));
  EXPECT_EQ(LineAt(*rec, "F0000002"),
            (std::vector<std::string>{"F0000002", "Second Shop", "1", "-20.00", "0.00", "-20.00"}));
  // The named path asks the operator nothing and tells them nothing.
  EXPECT_TRUE(op->Texts().empty());

  // From the list of recent files, newest first.
  op->Answer("2");
  // Option 1 shows the recent files newest first. DEP456B is first, so answer 2 picks DEP456A,
  // which is then previewed.
  FUNDREPDEPOSITDETAIL(1);
  ASSERT_FALSE(op->shown.empty());
  EXPECT_NE(Last()->FindText("FileName: DEP456A"), nullptr);
  EXPECT_TRUE(Last()->preview);

  // Typed, unknown.
  op->Answer("NOPE");
  // Option 0 without a name asks for one, and an unknown name shows FundingFile's error text.
  FUNDREPDEPOSITDETAIL(0);
  EXPECT_TRUE(op->Saw("There is no data for file : NOPE"));
}

TEST_F(FundReportsTest, FileListShowsDateTotalCodeAndSource) {
  FileA();
  Row("DEP456B", "", "FUND", "40.00", "1.00", "20261215000001", "0.60", "0", "EL70-20261215",
      "EL700123");
  // Entries read month-day, dollar figure, code and source. The figure 127.00 is DEP456A's
  // merchant total, not its 127.75 total.
  op->Answer("12-14 $127.00 EL70-20261214 EL700123");
  EXPECT_EQ(FRGETFILENAME("20261201", "20261231"), "DEP456A");
  op->Answer("<cancel>");
  // A cancelled pick returns an empty name.
  EXPECT_EQ(FRGETFILENAME("20261201", "20261231"), "");
  // A range without summary rows returns an empty name and tells the operator which dates were
  // searched.
  EXPECT_EQ(FRGETFILENAME("20260101", "20260131"), "");
  EXPECT_TRUE(op->Saw("No funding files for these dates:\r\n20260101 - 20260131"));
}

TEST_F(FundReportsTest, ReserveReportListsWhatIsHeldUnsettledAndCaptured) {
  // F0000001: a reserve of 100.00 and 47.00 net not yet settled (fees withheld 3.00).
  Row("DEP1", "F0000001", "SETT", "400.00", "0", "20261210000001", "0", "0", "", "", "10001");
  // Only the one SETT row exists, so F0000001's reserve becomes 100.
  Exec("UPDATE funding SET Balance=100 WHERE TranType='SETT'");
  Row("DEP1", "F0000001", "SALE", "50.00", "3.00", "20261213100000");
  Row("DEP1", "F0000001", "SALE", "20.00", "0", "20261209100000", "0", "0", "", "", "10001");
  // F0000002: nothing held, but gateway captures of the last two weeks.
  Row("DEP1", "F0000002", "SALE", "10.00", "0", "20261201100000", "0", "0", "", "", "10000");
  // F0000003: closed, left out whatever it holds.
  Row("DEP1", "F0000003", "SALE", "10.00", "0", "20261213100000");
  Exec(
      "INSERT INTO gateway.TermInfo (TerminalID, ReportingMerchID) VALUES ('T1', 'F0000002'), "
      "('T2', 'F0000001')");
  Exec(
      "INSERT INTO gateway.TermCap (TerminalID, Amount, DateTime) VALUES ('T1', 25.00, "
      "'2026-12-10 10:00:00'), ('T1', 5.00, '2026-12-13 10:00:00'), ('T1', 99.00, "
      "'2026-11-20 10:00:00'), ('T2', 12.50, '2026-12-14 08:00:00')");

  // Rows come ordered by merchant. The closed F0000003 is left out even though it holds 10.00.
  const std::vector<FundReserveRow> rows = FUNDRESERVEROWS();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].merchId, "F0000001");
  // The SALE of 20.00 carries settlement 10001 and so adds nothing. Only the unsettled 50 - 3 = 47
  // is undeposited, giving a balance of 100 + 47 = 147.
  EXPECT_EQ(rows[0].reserve, D("100.00"));
  EXPECT_EQ(rows[0].undeposited, D("47.00"));
  EXPECT_EQ(rows[0].balance, D("147.00"));
  // Unsettled is the sum of gateway captures whose terminal reports to the merchant: T2's 12.50.
  EXPECT_EQ(rows[0].unsettled, D("12.50"));
  EXPECT_EQ(rows[0].lastDeposit, "2026-12-10 00:00:01");
  EXPECT_EQ(rows[1].merchId, "F0000002");
  EXPECT_EQ(rows[1].balance, D("0"));
  // T1's captures are 25 + 5 = 30.00; its 99.00 on 11/20 falls outside the window.
  EXPECT_EQ(rows[1].unsettled, D("30.00"));
  // Without a SETT row, the last deposit falls back to this fixed stamp.
  EXPECT_EQ(rows[1].lastDeposit, "2016-01-01 00:00:01");

  FUNDREPRESERVE();
  const PrintRecording* rec = Last();
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec->FindText("Reserve and Undeposited Funds Report"), nullptr);
  EXPECT_NE(rec->FindText("as of 2026-12-14 09:30:00"), nullptr);
  EXPECT_NE(rec->FindText("Totals for 2 merchants"), nullptr);
  // The report pads its columns, so texts are trimmed before they are compared.
  auto trimmed = [&](const std::string& first) {
    std::vector<std::string> out;
    for (const std::string& t : LineAt(*rec, first)) out.push_back(ALLTRIM(t));
    return out;
  };
  EXPECT_EQ(trimmed("F0000001"),
            (std::vector<std::string>{"F0000001", "First Shop", "100.00", "47.00", "147.00",
                                      "12.50", "2026-12-10 00:00:01"}));
  // Unsettled total: 12.50 + 30.00 = 42.50. The date column is blank on the totals line.
  EXPECT_EQ(trimmed("Totals for 2 merchants"),
            (std::vector<std::string>{"Totals for 2 merchants", "", "100.00", "47.00", "147.00",
                                      "42.50", ""}));

  // Nothing held anywhere: the operator is told.
  Exec("DELETE FROM funding");
  // The captures are cleared as well, so neither funding rows nor captures keep any merchant on
  // the report.
  Exec("DELETE FROM gateway.TermCap");
  const size_t printed = prints.size();
  FUNDREPRESERVE();
  // When nothing is listed, the operator gets a message instead of a print job.
  EXPECT_TRUE(op->Saw("There are no merchants with a reserve balance"));
  EXPECT_EQ(prints.size(), printed);
}

// A funding file and the reserve report read their merchants in one
// statement, however many there are.
TEST_F(FundReportsTest, MerchantsAreReadAsOneSet) {
  for (int i = 10; i < 50; ++i) {
    // The ids run S0000010 to S0000049, all eight characters long.
    const std::string id = "S00000" + std::to_string(i);
    Merchant(id, "Shop " + id, "A");
    // Each row holds 10.00 less 0.30, so each merchant has 9.70 undeposited.
    Row("BIG1", id, "SALE", "10.00", "0.30", "20261213100000");
  }

  // The cache is cleared so that merchant names must come from the database, inside the counted
  // selects.
  MERCHCACHECLEAR();
  int64_t before = Selects();
  const FundingFile f = FundingFile::New(Value("BIG1"));
  // The bound stays fixed while the merchant count is 40, so reading names one by one would exceed
  // it.
  EXPECT_LE(Selects() - before, 4);
  ASSERT_EQ(f.MerchList.size(), 40u);
  EXPECT_EQ(f.MerchList[39].name, "Shop S0000049");

  MERCHCACHECLEAR();
  before = Selects();
  const std::vector<FundReserveRow> rows = FUNDRESERVEROWS();
  EXPECT_LE(Selects() - before, 8);
  ASSERT_EQ(rows.size(), 40u);
  // The F merchants have no funding rows, so the 40 S merchants are the whole list, in id order.
  EXPECT_EQ(rows[0].name, "Shop S0000010");
  EXPECT_EQ(rows[0].undeposited, D("9.70"));
}

TEST_F(FundReportsTest, PrinterErrorEndsTheReport) {
  FileA();
  // The printer is built from a null recording and empty lists, so the report's printing fails.
  SETPRINTERFACTORY(
      [] { return std::make_unique<RecordingPrinter>(nullptr, std::vector<std::string>{}, ""); });
  FUNDREPDEPOSITDETAIL(0, "DEP456A");
  // The only message shown is the print error; the report stops after it.
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Print system error"}));
}

TEST_F(FundReportsTest, MenuEntriesAreRegistered) {
  // The installer must register each of these ten menu keys, checked one by one.
  FUNDREPORTSINSTALL();
  for (const char* key :
       {"FUNDREPDEPOSITSUMMARY(0)", "FUNDREPDEPOSITSUMMARY(1)", "FUNDREPDEPOSITSUMMARY(2)",
        "FUNDREPDEPOSITSUMMARY(3)", "FUNDREPDEPOSITSUMMARY(4)", "FUNDREPDEPOSITDETAIL(0)",
        "FUNDREPDEPOSITDETAIL(1)", "FUNDREPDEPOSITDETAIL(2)", "FUNDREPDEPOSITDETAIL(3)",
        "FUNDREPRESERVE"})
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
}

}  // namespace
