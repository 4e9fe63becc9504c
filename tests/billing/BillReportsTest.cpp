// The end of a billing run: the run log, the billing report through the
// recording printer, the collection files read back (bank debit files by the
// funding tests' independent reader, the card payment file by its own
// reader), and collecting each merchant once per period: previews and
// re-runs, a second report of the same period, a failed write, and a second
// workstation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/BillReports.h"
#include "common/CardSeal.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/EftItem.h"
#include "funding/PayFile.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/EftReader.h"
#include "support/TestDecimal.h"

namespace fs = std::filesystem;

namespace {

constexpr double kX0 = 22.5;
const char* const kCard = "4111111111111111";
const char* const kExpiry = "1228";

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

BillReportRow Row(const std::string& id, const std::string& name, const char* fees, const char* tax,
                  const char* prepaid, int payType, const std::string& inst = "",
                  const std::string& transit = "", const std::string& acct = "") {
  BillReportRow r;
  r.merchId = id;
  r.name = name;
  r.fees = D(fees);
  r.tax = D(tax);
  r.prepaid = D(prepaid);
  r.total = r.fees + r.tax - r.prepaid;
  r.payType = payType;
  r.bankInst = inst;
  r.bankTransit = transit;
  r.bankAcct = acct;
  r.chargeDate = Date::FromYMD(2026, 12, 5);
  return r;
}

BillReportRow Eft(const std::string& id, const char* total) {
  return Row(id, "Shop " + id, total, "0", "0", 1, "004", "12345", "7654321");
}
BillReportRow Card(const std::string& id, const char* total, int payType = 5) {
  return Row(id, "Card " + id, total, "0", "0", payType, "", kExpiry, kCard);
}

BillRunInfo RunOf(BillRunInfo::Kind kind, bool update = true) {
  BillRunInfo r;
  r.kind = kind;
  r.update = update;
  r.period = BillPeriod{Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  r.caption = kind == BillRunInfo::Kind::Preview ? "(Preview) December" : "November 2026";
  r.chargeDate = Date::FromYMD(2026, 12, 5);
  return r;
}

class BillReportsTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    CUSER = "tester";
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto rec = std::make_shared<PrintRecording>();
      prints.push_back(rec);
      return std::make_unique<RecordingPrinter>(rec);
    });
    BILLSTATUSCLEAR();
    // The installation key the card fields are sealed under.
    std::ofstream(PROGRAMPATH("CorvantaAdm.secrets"))
        << "[Settings]\nKey=" << std::string(64, 'a') << "\n";
    // A Canadian bank and U.S. Bank set up for debits.
    Set("CWB DBOrigID", "cwbdb00001");
    Set("CWB ShortName", "CORVANTA PAY");
    Set("CWB Transit", "10001");
    Set("CWB Account", "44443333");
    Set("USB CoID DB", "9876543210");
    Set("USB ShortName", "CORVANTA");
    Set("Company Name", "Corvanta Inc");
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    BILLSTATUSCLEAR();
    DbFixture::TearDown();
  }
  void Set(const std::string& name, const std::string& value) {
    ASSERT_TRUE(SETTSAVE(name, Value(value)));
  }
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error(); }

  // Collection records as "id amount paytype filenum", in id order.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const Value& r :
         SQLGETLIST("SELECT MerchID, Amount, PayType, FileNum FROM BillCollect ORDER BY MerchID")) {
      const Array& a = r.Arr();
      out.push_back(NOTNIL(a[0]) + " " + a[1].Number().ToFixed(2) + " " + a[2].Number().ToString() +
                    " " + NOTNIL(a[3]));
    }
    return out;
  }
  // Every file under EFTFiles/.
  std::vector<std::string> EftFiles() {
    std::vector<std::string> out;
    const fs::path root = fs::path(CPROGRAMFOLDER) / "EFTFiles";
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The stored "EFT File Number" ("" when never drawn).
  std::string FileNumberSetting() {
    return NOTNIL(
        SQLGETVALUE("SELECT VarValue FROM Settings WHERE VarName = 'EFT File Number'", Value("")));
  }
  const std::string* FileIn(const BillCollectResult& r, const std::string& part) {
    for (const std::string& f : r.files)
      if (f.find(part) != std::string::npos) return &f;
    return nullptr;
  }
  // Expects `text` drawn on `page` at (row, col) in `font` with `align`.
  void ExpectAt(const PrintRecording& rec, const std::string& text, int page, double row,
                double col, const std::string& font, PrintAlign align = PrintAlign::Left) {
    SCOPED_TRACE(text);
    std::string seen;
    for (const PrintItem& t : rec.Texts(page)) {
      if (t.text != text) continue;
      if (t.row == row && t.col == col) {
        EXPECT_EQ(t.fontName, font);
        EXPECT_EQ(t.align, align);
        return;
      }
      seen += " (" + std::to_string(t.row) + ", " + std::to_string(t.col) + ")";
    }
    ADD_FAILURE() << "not printed on page " << page << " at (" << row << ", " << col
                  << "); printed at:" << (seen.empty() ? " nowhere" : seen);
  }
  bool Printed(const PrintRecording& rec, const std::string& part) {
    for (const PrintItem& t : rec.Texts())
      if (t.text.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<std::shared_ptr<PrintRecording>> prints;
};

TEST_F(BillReportsTest, RunLogStartsWithTheRunsDateTimeAndIsHandedOutOnce) {
  BILLSTATUSREPORT("3 merchants selected");
  BILLSTATUSREPORT("M0000001 Bill generated $12.50");
  EXPECT_EQ(BILLSTATUSREPORT(),
            "Start billing run 2026-12-14 09:30:00\r\n3 merchants selected\r\n"
            "M0000001 Bill generated $12.50\r\n");
  EXPECT_EQ(BILLSTATUSREPORT(), "");
  clock->Set("20261214101112");
  BILLSTATUSREPORT("next");
  BILLSTATUSCLEAR();
  BILLSTATUSREPORT("after clear");
  EXPECT_EQ(BILLSTATUSREPORT(), "Start billing run 2026-12-14 10:11:12\r\nafter clear\r\n");
}

// The report of a small month with every pay type, the files it writes and
// the records that say who was collected.
TEST_F(BillReportsTest, ReportFilesAndRecordsOfACurrentRunReconcile) {
  const std::vector<BillReportRow> rows = {
      Row("B0000001", "Maple Grocers", "100.00", "13.00", "0", 1, "004", "12345", "1234567"),
      Row("B0000002", "Struck Shop", "1.00", "0", "0", 1, "004", "12345", "1111111"),
      Row("B0000003", "No Transit", "50.00", "0", "0", 1, "004", "", "2222222"),
      Row("B0000004", "Acme US", "75.25", "0", "0", 2, "0910", "00019", "12345678"),
      Row("B0000005", "Card Payer", "40.00", "0", "0", 5, "", kExpiry, kCard),
      Row("B0000006", "Refund Payer", "30.00", "0", "5.00", 3, "", kExpiry, kCard),
      Row("B0000007", "Garrow Client With A Name Longer Than Thirty", "60.00", "7.80", "0", 7),
      Row("B0000008", "ACH Without Account", "30.00", "0", "0", 2, "0910", "00019", ""),
  };
  BillTotals totals;
  totals.AddCharge("STATEMENT CHARGE", D("10"));
  totals.AddCharge("DEALER CHARGES", D("5"));
  totals.AddCharge("PAYFAC CARD PROCESSING", D("300"));

  const BillCollectResult res = PRINTBILLING(rows, totals, RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.eftFileNum, "0001");
  EXPECT_EQ(res.bankItems, 2);
  EXPECT_EQ(res.bankTotal, D("188.25"));
  EXPECT_EQ(res.cardEntries, 2);
  EXPECT_EQ(res.cardTotal, D("65.00"));

  // Printed: the head, the rows, the summary by method, the categories.
  ASSERT_EQ(prints.size(), 1u);
  const PrintRecording& rec = *prints[0];
  EXPECT_TRUE(rec.preview);
  EXPECT_TRUE(rec.ended);
  ASSERT_NE(rec.Font("SmallFont"), nullptr);
  EXPECT_EQ(rec.Font("SmallFont")->points, 7);
  EXPECT_EQ(rec.Font("MonoFont")->face, "QuickType Mono");
  ExpectAt(rec, "BILLING REPORT", 1, 15, 110, "TitleFont", PrintAlign::Center);
  ExpectAt(rec, "MONTHLY SUMMARY - November 2026", 1, 20, 110, "RegFont", PrintAlign::Center);
  ExpectAt(rec, "Generated: 2026-12-14 09:30:00", 1, 23.5, 110, "SmallFont", PrintAlign::Center);
  ExpectAt(rec, "Billable", 1, 30, kX0 + 160, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "B0000001", 1, 36, kX0, "MonoFont");
  ExpectAt(rec, "113.00", 1, 36, kX0 + 160, "MonoFont", PrintAlign::Right);
  ExpectAt(rec, "-5.00", 1, 53.5, kX0 + 120, "MonoFont", PrintAlign::Right);
  ExpectAt(rec, "Garrow Client With A Name Long", 1, 57, kX0 + 20, "MonoFont");
  // Pay-type labels of the collectable rows, "Missing Acct Info" for bank
  // payers without an account, ACH as EFT.
  const std::vector<std::pair<double, std::string>> right = {
      {36, "EFT"},    {43, "Missing Acct Info"}, {46.5, "ACH"}, {50, "CCCC"}, {53.5, "CCRC"},
      {57, "GarLin"}, {60.5, "Missing Acct Info"}};
  std::vector<std::pair<double, std::string>> drawn;
  for (const PrintItem& t : rec.Texts(1))
    if (t.col == kX0 + 165) drawn.emplace_back(t.row, t.text);
  EXPECT_EQ(drawn, right);
  // The total of 1.00 is struck through; no other row is.
  std::vector<PrintItem> lines;
  for (const PrintItem& it : rec.items)
    if (it.kind == PrintItem::Kind::Line) lines.push_back(it);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0].row, 39.5 + 2.25);
  EXPECT_DOUBLE_EQ(lines[0].col, kX0 + 152);
  EXPECT_DOUBLE_EQ(lines[0].col2, kX0 + 160);

  ExpectAt(rec, "Billing Total", 1, 66, kX0 + 10, "RegFont");
  ExpectAt(rec, "8", 1, 66, kX0 + 40, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "$ 402.05", 1, 66, kX0 + 160, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "(5.00)", 1, 66, kX0 + 120, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "EFT Total", 1, 70, kX0 + 10, "RegFont");
  ExpectAt(rec, "EFT_0001", 1, 70, kX0 + 77, "RegFont");
  ExpectAt(rec, "$ 113.00", 1, 70, kX0 + 160, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "ACH Total", 1, 74, kX0 + 10, "RegFont");
  ExpectAt(rec, "$ 75.25", 1, 74, kX0 + 160, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "Credit Card Total", 1, 78, kX0 + 10, "RegFont");
  ExpectAt(rec, "CC_0001", 1, 78, kX0 + 77, "RegFont");
  ExpectAt(rec, "$ 65.00", 1, 78, kX0 + 160, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "Garrowline Total", 1, 82, kX0 + 10, "RegFont");
  ExpectAt(rec, "DEALER CHARGES", 1, 88, kX0 + 33, "RegFont");
  ExpectAt(rec, "PAYFAC CARD PROCESSING", 1, 92, kX0 + 33, "RegFont");
  ExpectAt(rec, "STATEMENT CHARGE", 1, 96, kX0 + 33, "RegFont");
  ExpectAt(rec, "UNCATEGORIZED CHARGES", 1, 100, kX0 + 33, "RegFont");
  ExpectAt(rec, "71.25", 1, 100, kX0 + 100, "RegFont", PrintAlign::Right);
  // The Garrowline page.
  ExpectAt(rec, "Garrowline BILLING SUMMARY", 2, 15, 110, "TitleFont", PrintAlign::Center);
  ExpectAt(rec, "B0000007", 2, 36, kX0 + 10, "MonoFont");
  ExpectAt(rec, "67.80", 2, 36, kX0 + 160, "MonoFont", PrintAlign::Right);
  ExpectAt(rec, "$ 67.80", 2, 42, kX0 + 160, "RegFont", PrintAlign::Right);
  // No card number anywhere on paper or in the log.
  EXPECT_FALSE(Printed(rec, "1111"));
  const std::string log = BILLSTATUSREPORT();
  EXPECT_EQ(log.find("1111"), std::string::npos);
  EXPECT_NE(log.find("Collection files, EFT file number 0001: 2 bank debit items $188.25, 2 card "
                     "entries $65.00"),
            std::string::npos)
      << log;

  // The Canadian debit file and the ACH file, read back independently.
  const std::string* cwb = FileIn(res, "/CWB/");
  ASSERT_NE(cwb, nullptr);
  const EftReadFile cpa = EftRead(EftLayout::Cpa005, Bytes(*cwb));
  EXPECT_TRUE(cpa.Ok()) << cpa.problems.front();
  EXPECT_EQ(cpa.debitCount, 1);
  EXPECT_EQ(cpa.debitCents, 11300);
  EXPECT_EQ(cpa.creditCount, 0);
  ASSERT_EQ(cpa.items.size(), 1u);
  EXPECT_EQ(cpa.items[0].reference, "B0000001");
  EXPECT_EQ(cpa.items[0].account, "1234567");
  EXPECT_EQ(cpa.fileNumber, "0001");
  const std::string* ach = FileIn(res, "USBank");
  ASSERT_NE(ach, nullptr);
  const EftReadFile nacha = EftRead(EftLayout::Nacha, Bytes(*ach));
  EXPECT_TRUE(nacha.Ok()) << nacha.problems.front();
  EXPECT_EQ(nacha.debitCount, 1);
  EXPECT_EQ(nacha.debitCents, 7525);
  ASSERT_EQ(nacha.items.size(), 1u);
  EXPECT_EQ(nacha.items[0].account, "12345678");

  // The card payment file: the subtitle and the two card payers, sealed.
  const std::string* pmt = FileIn(res, "/CreditCard/CC_0001.pmt");
  ASSERT_NE(pmt, nullptr);
  EXPECT_EQ(Bytes(*pmt).find(kCard), std::string::npos);
  PayFileContents pay;
  ASSERT_TRUE(PAYFILEREAD(*pmt, &pay));
  EXPECT_TRUE(pay.complete);
  EXPECT_EQ(pay.title, "MONTHLY SUMMARY - November 2026");
  ASSERT_EQ(pay.entries.size(), 2u);
  EXPECT_EQ(pay.entries[0].merchId, "B0000005");
  EXPECT_EQ(pay.entries[0].payType, 5);
  EXPECT_EQ(pay.entries[0].amount, D("40"));
  EXPECT_EQ(pay.entries[1].merchId, "B0000006");
  EXPECT_EQ(pay.entries[1].payType, 3);
  EXPECT_EQ(pay.entries[1].amount, D("25"));
  EXPECT_TRUE(CARDISSEALED(pay.entries[0].card));
  EXPECT_EQ(CARDUNSEAL(pay.entries[0].card, CARDCONTEXT("BankAcct", "B0000005")), kCard);
  EXPECT_EQ(CARDUNSEAL(pay.entries[0].expiry, CARDCONTEXT("BankTransit", "B0000005")), kExpiry);

  EXPECT_EQ(Records(),
            (std::vector<std::string>{"B0000001 113.00 1 0001", "B0000004 75.25 2 0001",
                                      "B0000005 40.00 5 0001", "B0000006 25.00 3 0001"}));
  EXPECT_EQ(EftFiles().size(), 3u);
}

// The merchants a report leaves uncollected, and why: each stays without a
// record, so a later run can still collect it.
TEST_F(BillReportsTest, MerchantsInNoFileStayUncollectedWithTheirReason) {
  const std::vector<BillReportRow> rows = {
      Eft("R0000001", "20.00"),
      Row("R0000002", "Letter Transit", "30.00", "0", "0", 1, "004", "12A45", "7654321"),
      Row("R0000003", "Damaged Card", "40.00", "0", "0", 6, "", "gcm1:00", "gcm1:0011"),
      Row("R0000004", "No Pay Type", "50.00", "0", "0", 0),
  };
  const BillCollectResult res = PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(Records(), std::vector<std::string>{"R0000001 20.00 1 0001"});
  EXPECT_EQ(res.bankItems, 1);
  EXPECT_EQ(res.cardEntries, 0);
  auto has = [&](const std::string& part) {
    for (const std::string& s : res.skipped)
      if (s.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("R0000002 not collected")) << testing::PrintToString(res.skipped);
  EXPECT_TRUE(has("R0000003 not collected: card data cannot be sealed"));
  EXPECT_TRUE(has("R0000004 unknown pay type 0"));
  const PrintRecording& rec = *prints[0];
  ExpectAt(rec, "Not Collected", 1, 36 + 4 * 3.5 + 2 + 8, kX0 + 10, "RegFont");
  ExpectAt(rec, "$ 70.00", 1, 36 + 4 * 3.5 + 2 + 8, kX0 + 160, "RegFont", PrintAlign::Right);
  // The empty card file is written all the same: the processor finds nothing to charge.
  PayFileContents pay;
  ASSERT_TRUE(PAYFILEREAD(PROGRAMPATH("EFTFiles/CreditCard/CC_0001.pmt"), &pay));
  EXPECT_TRUE(pay.entries.empty());
}

// Only an entire run that stores its statements collects. The others print
// the report with what is collectable and write nothing, draw no number and
// record nobody.
TEST_F(BillReportsTest, PreviewsAndRunsThatStoreNothingWriteNoFile) {
  struct Case {
    const char* name;
    BillRunInfo run;
    const char* mark;
  };
  BillRunInfo selected = RunOf(BillRunInfo::Kind::Previous);
  selected.selected = true;
  const Case cases[] = {
      {"preview", RunOf(BillRunInfo::Kind::Preview, false), "PREVIEW - no file"},
      {"re-run answered No", RunOf(BillRunInfo::Kind::Previous, false), "no file written"},
      {"selected merchants", selected, "no file written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prints.clear();
    op->shown.clear();
    op->answers = {"yes", "yes"};  // no question may lead to a collection
    const BillCollectResult res =
        PRINTBILLING({Eft("P0000001", "25.00"), Card("P0000002", "30.00")}, BillTotals(), c.run);
    EXPECT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.eftFileNum, "");
    EXPECT_TRUE(res.files.empty());
    EXPECT_TRUE(EftFiles().empty());
    EXPECT_EQ(FileNumberSetting(), "");
    EXPECT_TRUE(Records().empty());
    for (const auto& shown : op->shown) EXPECT_NE(shown.kind, MsgKind::Question) << shown.text;
    ASSERT_EQ(prints.size(), 1u);
    ExpectAt(*prints[0], "EFT Total", 1, 49, kX0 + 10, "RegFont");
    ExpectAt(*prints[0], c.mark, 1, 49, kX0 + 77, "RegFont");
    ExpectAt(*prints[0], "$ 25.00", 1, 49, kX0 + 160, "RegFont", PrintAlign::Right);
    ExpectAt(*prints[0], c.mark, 1, 53, kX0 + 77, "RegFont");
    ExpectAt(*prints[0], "$ 30.00", 1, 53, kX0 + 160, "RegFont", PrintAlign::Right);
  }
}

// A second report of a period collects nobody twice: a run killed after its
// files and started again, or run twice, collects only merchants without a
// record (with a new file number), and tells the operator how many were
// collected before. The file number wraps from 9999 to 0001.
TEST_F(BillReportsTest, ASecondReportOfThePeriodCollectsOnlyTheUncollected) {
  Set("EFT File Number", "9999");
  const BillCollectResult first =
      PRINTBILLING({Eft("S0000001", "10.00"), Card("S0000002", "20.00")}, BillTotals(),
                   RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.eftFileNum, "0001");
  EXPECT_EQ(Records(),
            (std::vector<std::string>{"S0000001 10.00 1 0001", "S0000002 20.00 5 0001"}));

  // The same merchants again: nothing drawn, written or recorded.
  BILLSTATUSCLEAR();
  const BillCollectResult again =
      PRINTBILLING({Eft("S0000001", "10.00"), Card("S0000002", "20.00")}, BillTotals(),
                   RunOf(BillRunInfo::Kind::Current));
  EXPECT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.eftFileNum, "");
  EXPECT_TRUE(again.files.empty());
  EXPECT_EQ(FileNumberSetting(), "~0001~");
  EXPECT_EQ(EftFiles().size(), 2u);
  EXPECT_TRUE(
      op->Saw("2 merchants of November 2026 were collected before (EFT file 0001) and "
              "are not collected again.\r\nTheir statements are not collected twice."));
  ExpectAt(*prints.back(), "Collected Before", 1, 49, kX0 + 10, "RegFont");
  ExpectAt(*prints.back(), "$ 30.00", 1, 49, kX0 + 160, "RegFont", PrintAlign::Right);
  EXPECT_EQ(prints.back()->FindText("EFT Total"), nullptr);

  // A merchant added since: collected alone, under the next number.
  const BillCollectResult third =
      PRINTBILLING({Eft("S0000001", "10.00"), Card("S0000002", "20.00"), Eft("S0000003", "7.50")},
                   BillTotals(), RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(third.ok) << third.error;
  EXPECT_EQ(third.eftFileNum, "0002");
  EXPECT_EQ(third.bankItems, 1);
  EXPECT_EQ(third.bankTotal, D("7.50"));
  EXPECT_EQ(third.cardEntries, 0);
  const std::string* cwb = FileIn(third, "/CWB/");
  ASSERT_NE(cwb, nullptr);
  const EftReadFile cpa = EftRead(EftLayout::Cpa005, Bytes(*cwb));
  ASSERT_EQ(cpa.items.size(), 1u);
  EXPECT_EQ(cpa.items[0].reference, "S0000003");
  EXPECT_EQ(Records().size(), 3u);
}

// A re-run of an earlier month that stores its statements collects only
// merchants never collected for it, and only when the operator says so.
TEST_F(BillReportsTest, ARerunAsksBeforeCollectingTheUncollected) {
  ASSERT_TRUE(
      PRINTBILLING({Eft("V0000001", "10.00")}, BillTotals(), RunOf(BillRunInfo::Kind::Current)).ok);
  const std::vector<BillReportRow> rows = {Eft("V0000001", "12.00"), Eft("V0000002", "30.00")};
  struct Case {
    const char* answer;
    std::vector<std::string> records;
    const char* number;
  };
  const Case cases[] = {
      {"no", {"V0000001 10.00 1 0001"}, ""},
      {"yes", {"V0000001 10.00 1 0001", "V0000002 30.00 1 0002"}, "0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    op->shown.clear();
    op->Answer(c.answer);
    const BillCollectResult res =
        PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Previous));
    EXPECT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.eftFileNum, c.number);
    EXPECT_EQ(Records(), c.records);
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown[0].kind, MsgKind::Question);
    EXPECT_EQ(op->shown[0].text,
              "1 merchants of November 2026 have no collection record ($ 30.00).\r\n"
              "1 merchants were collected before and are not collected again.\r\n"
              "Write bank and card collection files for these 1 merchants?");
    EXPECT_TRUE(
        op->Saw("1 merchants of November 2026 were collected before (EFT file 0001) and "
                "are not collected again.\r\nThe change report lists the differences to "
                "settle by hand."));
  }
}

// A file that cannot be written leaves no file of the run behind and nobody
// recorded; the next report collects everyone.
TEST_F(BillReportsTest, AFailedWriteRemovesTheFilesAndRecordsNobody) {
  const char* const blocked[] = {"CreditCard", "CWB"};
  const std::vector<BillReportRow> rows = {
      Eft("W0000001", "10.00"), Row("W0000002", "US", "20.00", "0", "0", 2, "0910", "00019", "55"),
      Card("W0000003", "30.00")};
  int drawn = 0;
  for (const char* folder : blocked) {
    SCOPED_TRACE(folder);
    // A file where the folder should be: no folder can be made there.
    const fs::path block = fs::path(CPROGRAMFOLDER) / "EFTFiles" / folder;
    fs::remove_all(block);  // the empty folder an earlier case left
    fs::create_directories(block.parent_path());
    std::ofstream(block) << "not a folder";
    ASSERT_TRUE(fs::is_regular_file(block));
    op->shown.clear();
    const BillCollectResult res =
        PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
    ++drawn;
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.files.empty());
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(EftFiles(), std::vector<std::string>{folder});  // only the blocker
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
    EXPECT_NE(op->shown[0].text.find("Nothing was recorded as collected."), std::string::npos);
    fs::remove(block);
  }
  const BillCollectResult res = PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.eftFileNum, "000" + std::to_string(drawn + 1));
  EXPECT_EQ(Records().size(), 3u);
  EXPECT_EQ(res.files.size(), 3u);
}

// A printer that cannot be selected: no report, no collection files.
TEST_F(BillReportsTest, NoPrinterNoReportAndNoFiles) {
  SETPRINTERFACTORY([]() -> std::unique_ptr<Printer> {
    return std::make_unique<RecordingPrinter>(nullptr, std::vector<std::string>{}, "");
  });
  const BillCollectResult res =
      PRINTBILLING({Eft("N0000001", "10.00")}, BillTotals(), RunOf(BillRunInfo::Kind::Current));
  EXPECT_FALSE(res.ok);
  EXPECT_TRUE(EftFiles().empty());
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(FileNumberSetting(), "");
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  EXPECT_NE(op->shown[0].text.find("No collection files were written."), std::string::npos);

  // A preview never collects, so it never speaks of collection files.
  op->shown.clear();
  BILLSTATUSCLEAR();
  PRINTBILLING({Eft("N0000001", "10.00")}, BillTotals(), RunOf(BillRunInfo::Kind::Preview));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text.find("collection"), std::string::npos) << op->shown[0].text;
  EXPECT_EQ(LowerAscii(BILLSTATUSREPORT()).find("collection"), std::string::npos);
}

// Two workstations: one writing collection files keeps the other out, and
// merchants the other collected are not collected here.
TEST_F(BillReportsTest, ASecondWorkstationCannotCollectTheSameMerchants) {
  const std::vector<BillReportRow> rows = {Eft("X0000001", "10.00"), Card("X0000002", "20.00")};
  {
    auto ws2 = Workstation2();
    ASSERT_TRUE(
        ws2->Execute(SQLSUBSTITUTE("DO GET_LOCK(%1, 0)", "corvanta.billcollect." + CDATABASE)));
    const BillCollectResult res =
        PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
    EXPECT_FALSE(res.ok);
    EXPECT_NE(res.error.find("being written on another workstation"), std::string::npos)
        << res.error;
    EXPECT_TRUE(EftFiles().empty());
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(FileNumberSetting(), "");
    // The second workstation is done. Released here, not by closing its
    // connection: the server drops a closed session's locks a moment later.
    ASSERT_TRUE(
        ws2->Execute(SQLSUBSTITUTE("DO RELEASE_LOCK(%1)", "corvanta.billcollect." + CDATABASE)));
  }

  // The second workstation collects first, through its own connection.
  auto mine = OSERVER;
  auto ws2 = Workstation2();
  SQLSETSERVER(ws2);
  const BillCollectResult theirs =
      PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
  SQLSETSERVER(mine);
  ASSERT_TRUE(theirs.ok) << theirs.error;
  EXPECT_EQ(theirs.eftFileNum, "0001");
  const BillCollectResult ours =
      PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
  EXPECT_TRUE(ours.ok) << ours.error;
  EXPECT_TRUE(ours.files.empty());
  EXPECT_EQ(Records().size(), 2u);
  // And the server itself refuses a second record of a merchant and period.
  EXPECT_FALSE(ws2->Execute(
      "INSERT INTO BillCollect (MerchID, Period, Amount) VALUES ('X0000001', '20261101', 10)"));
}

// Rows continue on a new page below a running head.
TEST_F(BillReportsTest, LongReportsContinueOnTheNextPage) {
  std::vector<BillReportRow> rows;
  for (int i = 1; i <= 80; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "L%07d", i);
    rows.push_back(Eft(id, "0.50"));
  }
  PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Preview, false));
  ASSERT_EQ(prints.size(), 1u);
  const PrintRecording& rec = *prints[0];
  ExpectAt(rec, "L0000065", 1, 36 + 64 * 3.5, kX0, "MonoFont");
  ExpectAt(rec, "continued next page ..", 1, 270, 200, "ItalFont", PrintAlign::Right);
  ExpectAt(rec, "BILLING REPORT", 2, 13, 200, "ItalFont", PrintAlign::Right);
  ExpectAt(rec, "MONTHLY SUMMARY - (Preview) December", 2, 16, 200, "ItalFont", PrintAlign::Right);
  ExpectAt(rec, "L0000066", 2, 20, kX0, "MonoFont");
  ExpectAt(rec, "Billing Total", 2, 20 + 15 * 3.5 + 2, kX0 + 10, "RegFont");
}

TEST_F(BillReportsTest, ChangeReportListsEachDifferenceWithTheMerchantsName) {
  Exec(
      "INSERT INTO merchant (MerchID, Name, Status) VALUES ('C0000001', 'Changed Shop', 'A'), "
      "('C0000002', 'New Shop', 'A')");
  std::vector<BillDiffRow> diffs(2);
  diffs[0] = {"C0000001", D("10"), D("1.30"), D("0"), D("11.30"), false};
  diffs[1] = {"C0000002", D("50"), D("6.50"), D("5"), D("51.50"), true};
  BILLCHANGEREPORT(diffs, RunOf(BillRunInfo::Kind::Previous));
  ASSERT_EQ(prints.size(), 1u);
  const PrintRecording& rec = *prints[0];
  ExpectAt(rec, "BILLING CHANGE REPORT", 1, 15, 110, "TitleFont", PrintAlign::Center);
  ExpectAt(rec, "Withheld", 1, 30, kX0 + 140, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "Changed Shop", 1, 36, kX0 + 20, "MonoFont");
  ExpectAt(rec, "1.30", 1, 36, kX0 + 120, "MonoFont", PrintAlign::Right);
  ExpectAt(rec, "New Shop", 1, 39.5, kX0 + 20, "MonoFont");
  ExpectAt(rec, "5.00", 1, 39.5, kX0 + 140, "MonoFont", PrintAlign::Right);
  ExpectAt(rec, "ADDED", 1, 39.5, kX0 + 165, "SmallFont");
  // A difference of 0 is left blank, and only a new statement is ADDED.
  for (const PrintItem& t : rec.Texts(1)) {
    if (t.row != 36) continue;
    EXPECT_NE(t.col, kX0 + 140) << t.text;
    EXPECT_NE(t.text, "ADDED");
  }
  ExpectAt(rec, "Changed Totals", 1, 45, kX0 + 10, "RegFont");
  ExpectAt(rec, "2", 1, 45, kX0 + 40, "RegFont", PrintAlign::Right);
  ExpectAt(rec, "$ 62.80", 1, 45, kX0 + 160, "RegFont", PrintAlign::Right);
}

}  // namespace

namespace {

// The bank files of a current month carry the month's code as description
// (the saved National Bank list shows it in its head), as a re-run's do.
TEST_F(BillReportsTest, CollectionFilesOfTheCurrentMonthCarryTheMonthsCode) {
  Set("NBC CustNumDB", "NBCDB00001");
  const BillCollectResult res = PRINTBILLING({Eft("D0000001", "12.34"), Eft("D0000002", "20.00")},
                                             BillTotals(), RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(res.ok) << res.error;
  const std::string* list = FileIn(res, "/National/National_0001_DB.dat");
  ASSERT_NE(list, nullptr) << testing::PrintToString(res.files);
  EXPECT_EQ(Bytes(*list).substr(0, 4 + 16 + 5 + 15),
            "0001" + std::string(9, ' ') + "MSNOV26" + "00002" + std::string(10, ' ') + "32.34");
}

}  // namespace

namespace {

// Debits are dated on a business day and never before the next one (the
// fixture's today is Monday 2026-12-14).
TEST_F(BillReportsTest, DebitsAreDatedOnABusinessDayNotInThePast) {
  struct Case {
    const char* id;
    Date charge, value;
  };
  const Case cases[] = {
      {"T0000001", Date::FromYMD(2026, 12, 5), Date::FromYMD(2026, 12, 15)},   // past
      {"T0000002", Date::FromYMD(2026, 12, 14), Date::FromYMD(2026, 12, 15)},  // today
      {"T0000003", Date::FromYMD(2026, 12, 19), Date::FromYMD(2026, 12, 21)},  // a Saturday
      {"T0000004", Date::FromYMD(2026, 12, 22), Date::FromYMD(2026, 12, 22)},  // a Tuesday
  };
  std::vector<BillReportRow> rows;
  for (const Case& c : cases) {
    rows.push_back(Eft(c.id, "15.00"));
    rows.back().chargeDate = c.charge;
  }
  const BillCollectResult res = PRINTBILLING(rows, BillTotals(), RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(res.ok) << res.error;
  const std::string* cwb = FileIn(res, "/CWB/");
  ASSERT_NE(cwb, nullptr);
  const EftReadFile cpa = EftRead(EftLayout::Cpa005, Bytes(*cwb));
  ASSERT_EQ(cpa.items.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto it = std::find_if(cpa.items.begin(), cpa.items.end(),
                                 [&](const EftReadItem& i) { return i.reference == c.id; });
    ASSERT_NE(it, cpa.items.end());
    EXPECT_EQ(it->date, EFTDATE0YYDDD(c.value));
  }
}

// A run made on a Sunday dates the debits of every bank layout on the
// Monday, the U.S. Bank (NACHA) file's effective date included.
TEST_F(BillReportsTest, DebitsOfEveryBankLayoutAreDatedOnABusinessDay) {
  clock->Set("20260405101500");  // Sunday 5 April 2026
  BillRunInfo run = RunOf(BillRunInfo::Kind::Current);
  run.period = BillPeriod{Date::FromYMD(2026, 3, 1), Date::FromYMD(2026, 4, 1)};
  run.caption = "March 2026";
  run.chargeDate = Date::FromYMD(2026, 4, 5);
  std::vector<BillReportRow> rows = {Eft("S0000001", "15.00"),
                                     Row("S0000002", "Ach Shop", "25.00", "0", "0", 2, "0260",
                                         "09593", "4444")};
  for (BillReportRow& r : rows) r.chargeDate = run.chargeDate;
  const BillCollectResult res = PRINTBILLING(rows, BillTotals(), run);
  ASSERT_TRUE(res.ok) << res.error;
  const Date monday = Date::FromYMD(2026, 4, 6);
  const std::string* cwb = FileIn(res, "/CWB/");
  const std::string* ach = FileIn(res, "/USBank/");
  ASSERT_NE(cwb, nullptr) << testing::PrintToString(res.files);
  ASSERT_NE(ach, nullptr) << testing::PrintToString(res.files);
  const EftReadFile cpa = EftRead(EftLayout::Cpa005, Bytes(*cwb));
  const EftReadFile nacha = EftRead(EftLayout::Nacha, Bytes(*ach));
  ASSERT_TRUE(nacha.Ok()) << nacha.problems.front();
  ASSERT_EQ(cpa.items.size(), 1u);
  ASSERT_EQ(nacha.items.size(), 1u);
  EXPECT_EQ(cpa.items[0].date, EFTDATE0YYDDD(monday));
  EXPECT_EQ(nacha.items[0].date, "260406");
}

}  // namespace

namespace {

// A run stopped after recording its merchants but before its files were
// confirmed leaves records without a file: those merchants are reported for
// checking and never collected again; the others are collected.
TEST_F(BillReportsTest, MerchantsOfAnInterruptedCollectionAreNotCollectedAgain) {
  Exec(
      "INSERT INTO BillCollect (MerchID, Period, Amount, PayType, FileNum, FileName) VALUES "
      "('K0000001', '20261101', 10, 1, '0007', '')");
  BILLSTATUSCLEAR();
  const BillCollectResult res = PRINTBILLING({Eft("K0000001", "10.00"), Eft("K0000002", "20.00")},
                                             BillTotals(), RunOf(BillRunInfo::Kind::Current));
  ASSERT_TRUE(res.ok) << res.error;
  EXPECT_EQ(res.bankItems, 1);
  EXPECT_EQ(res.bankTotal, D("20"));
  const std::string* cwb = FileIn(res, "/CWB/");
  ASSERT_NE(cwb, nullptr);
  const EftReadFile cpa = EftRead(EftLayout::Cpa005, Bytes(*cwb));
  ASSERT_EQ(cpa.items.size(), 1u);
  EXPECT_EQ(cpa.items[0].reference, "K0000002");
  const std::string text =
      "1 merchants of November 2026 are recorded for a collection that was interrupted (EFT file "
      "0007); they are not collected again: check that number's bank and card files.";
  EXPECT_TRUE(op->Saw(text + "\r\nTheir statements are not collected twice."));
  EXPECT_NE(BILLSTATUSREPORT().find(text), std::string::npos);
  // The new collection's records name their files; the interrupted one is left as it was.
  const Array rows =
      SQLGETLIST("SELECT MerchID, FileNum, FileName, Entry FROM BillCollect ORDER BY MerchID");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(NOTNIL(rows[0].Arr()[2]), "");
  EXPECT_EQ(NOTNIL(rows[1].Arr()[1]), "0001");
  EXPECT_EQ(NOTNIL(rows[1].Arr()[2]), *cwb);
  EXPECT_EQ(NOTNIL(rows[1].Arr()[3]), "K0000002");
}

}  // namespace
