// The monthly residual: the payout rules on a fixture of dealers, plans and
// merchants, the run that stores a month once and whole, the explanation
// file and the printed report compared exactly, and the menu's questions.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "billing/BillDealerSources.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerFunc.h"
#include "dealers/DealersInstall.h"
#include "dealers/MerchRevenue.h"
#include "merchants/MerchantCls.h"
#include "platform/ProcessRun.h"
#include "platform/QtPrinter.h"
#include "shell/MainMenu.h"
#include "shell/Selection.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestFiles.h"
#include "support/TestDecimal.h"

namespace fs = std::filesystem;

namespace {

fs::path DataFile(const std::string& name) {
  return TestDataDir("dealers") / name;
}

// The golden file's bytes, or the actual ones kept in the test output when
// they differ.
void ExpectSameAsFile(const std::string& actual, const std::string& golden) {
  const std::string expected = ReadFile(DataFile(golden));
  if (actual != expected) WriteFile(TESTOUTPUTDIR() / (golden + ".actual"), actual);
  EXPECT_EQ(actual, expected) << golden << " differs; see test-output/" << golden << ".actual";
}

std::vector<std::string> Rows(const Array& report) {
  std::vector<std::string> out;
  for (const Value& r : report) {
    std::string line;
    for (size_t i = 0; i < r.Arr().size(); ++i) line += (i ? "|" : "") + r.Arr()[i].Text();
    out.push_back(line);
  }
  return out;
}

class Residuals : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CACHECLEAR();
    DEALERCACHECLEAR();
    MERCHCACHECLEAR();
    DEALERSETSALESSOURCE(DEALERMONTHLYSALESVOLUME);
    BILLDEALERSOURCESINSTALL();
    auto user = std::make_shared<TUser>();
    user->UserID = "ACCT";
    user->PermList = "B";
    OCURUSER = user;
    CUSER = "ACCT";
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      prints.push_back(std::make_shared<PrintRecording>());
      return std::make_unique<RecordingPrinter>(prints.back());
    });
    Fixture();
  }
  void TearDown() override {
    MRCSETSTOREHOOK(nullptr);
    SETPRINTERFACTORY(nullptr);
    OCURUSER.reset();
    DEALERCACHECLEAR();
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }

  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << sql; }

  void Dealer(int id, const std::string& name, const std::string& cargo) {
    Exec(SQLSUBSTITUTE("INSERT INTO dealer (id,Name,Cargo) VALUES (%1,%2,%3)", id, name, cargo));
  }
  void Merchant(const std::string& id, const std::string& status, int dealer,
                const std::string& name, const std::string& cargo = "BillPlan=ST") {
    Exec(SQLSUBSTITUTE("INSERT INTO merchant (MerchID,Name,Status,Dealer,Cargo) VALUES (%1,%2,%3,%4,%5)",
                       id, name, status, dealer, cargo));
  }
  // `count` approved rows of a type and amount on a day of November 2026.
  void Trans(const std::string& merch, const std::string& type, int count, const char* amount,
             const char* iso = "0", const char* haulage = "0", const std::string& day = "2026-11-10") {
    Exec(SQLSUBSTITUTE(
        "INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided,ISOFee,"
        "HaulageFee) SELECT %1,%2,%3,%4,1,0,%5,%6 FROM seq_1_to_" + std::to_string(count),
        merch, type, day + " 10:00:00", D(amount), D(iso), D(haulage)));
  }
  void Collected(const std::string& merch, const char* fees) {
    Exec(SQLSUBSTITUTE("INSERT INTO Statements (MerchID,`Type`,`Date`,FeesCharges) VALUES "
                       "(%1,'STMT','20261130',%2)",
                       merch, D(fees)));
  }

  // Dealers on every plan, merchants of every kind, in November 2026.
  void Fixture() {
    Dealer(11, "Active Dealer",
           "ResidType=ACTIVE&RS_Rev=50|5|5|5&CA_Rev=50|5|0|5&ChrgPerc=5&ChrgItem=0.25&ChrgMin=10");
    Dealer(12, "Buy Rate Dealer", "ResidType=SPFLAT&BR_Rev=100|195|10|5&BR_FPUplift=50&RS_Rev=50|5|5|5");
    Dealer(13, "Class A Dealer", "ResidType=CLAONLY&CA_Rev=40|0|0|0&ChrgPerc=5&ChrgItem=0.25&ChrgMin=10");
    Dealer(14, "No Residual Dealer", "ResidType=NONE");
    Dealer(15, "Tiered & <Co>/West", "ResidType=ACTIVE&RS_Rev=50|0|0|0&Tiered=Y&Tier2Amt=0.01&Tier2Per=60");

    // Rev share: 10,000.00 in 200 sales, 210 authorizations, 300.00 collected, 120.00 cost.
    Merchant("M0000001", "A", 11, "Retail One");
    Trans("M0000001", "SALE", 200, "50.00");
    Trans("M0000001", "PREA", 10, "1.00");
    Collected("M0000001", "300.00");
    Exec("INSERT INTO merchcost (MerchID,`Date`,Amount,Source) VALUES ('M0000001','20261115',120.00,'Gateway')");
    // Buy rate: a flat-rate merchant of a buy-rate dealer, not emerging.
    Merchant("M0000002", "A", 12, "Flat Two", "BillPlan=FC");
    Exec("UPDATE merchant SET CRDisc=2.95,CRTxRate=30,StateFee=5,MaintFee=10 WHERE MerchID='M0000002'");
    Trans("M0000002", "SALE", 200, "50.00");
    // Class A without acquirer revenue.
    Merchant("M0000003", "C", 13, "Direct Three");
    Trans("M0000003", "SALE", 5, "20.00");
    // Class A only: dealer charges (130.00 net, fee 10.00 minimum) and platform fees pass.
    Merchant("M0000004", "A", 13, "Charged Four");
    Trans("M0000004", "SALE", 1, "10.00", "1.25", "0.50");
    Trans("M0000004", "RETU", 1, "5.00", "0.25", "0");
    Exec("INSERT INTO DlrCharge (`Date`,id_Dealer,MerchID,Descrip,Amount,Credit,InStmt) VALUES "
         "('',13,'M0000004','Setup',100.00,0,'20261101'),('',13,'M0000004','Training',50.00,0,'20261101'),"
         "('',13,'M0000004','Promo',20.00,1,'20261101'),('',13,'M0000004','Next month',99.00,0,'20261201')");
    // Class A with acquirer revenue of 200.00.
    Merchant("M0000005", "C", 11, "Direct Five");
    Trans("M0000005", "SALE", 10, "100.00");
    Exec("INSERT INTO AcqRevenue (`Date`,MerchID,id_Acq,Residual,Sales) VALUES ('20261101','M0000005',3,200.00,1000)");
    // Boarded on the first day of the next month: left out. On the last day: in.
    Merchant("M0000006", "A", 11, "Late Six");
    Trans("M0000006", "SALE", 1, "100.00");
    Exec("INSERT INTO MerchAudit (`DateTime`,MerchID,Description) VALUES ('2026-12-01 00:00:00','M0000006','x'),"
         "('2026-11-30 23:59:00','M0000007','x'),('2026-12-05 00:00:00','M0000007','y')");
    Merchant("M0000007", "A", 11, "Just In Seven");
    Trans("M0000007", "SALE", 1, "100.00");
    // No residual plan; no activity; a dealer that does not exist; cancelled.
    Merchant("M0000008", "A", 14, "Plain Eight");
    Trans("M0000008", "SALE", 2, "30.00");
    Collected("M0000008", "12.00");
    Merchant("M0000009", "A", 11, "Quiet Nine");
    Merchant("M0000010", "A", 99, "Orphan Ten");
    Trans("M0000010", "SALE", 1, "40.00");
    Merchant("M0000012", "S", 11, "Closed Twelve");
    Trans("M0000012", "SALE", 3, "40.00");
    // Tiered dealer: 20,000.00 of sales lifts the percent to 60.
    Merchant("M0000011", "A", 15, "Cafe <Deluxe> & Bar");
    Trans("M0000011", "SALE", 100, "200.00");
    Collected("M0000011", "100.00");
    // Sub-cent fees round at the line: 3 x 33.33 and 7.75 collected.
    Merchant("M0000013", "A", 11, "Odd Cents");
    Trans("M0000013", "SALE", 3, "33.33");
    Collected("M0000013", "7.75");
  }

  MerchRevGrid Grid(const std::string& merch) {
    MerchRevGrid g;
    EXPECT_TRUE(g.New(merch)) << merch;
    g.BuildGrid("202611");
    return g;
  }
  std::string Stored(const std::string& merch) {
    return db->Scalar("SELECT CONCAT(id_Dealer,'|',Sales,'|',Collected,'|',DlrPayout,'|',ISOCost) FROM "
                      "MerchRevenue WHERE `Month`='202611' AND MerchID='" + merch + "'");
  }
  int64_t StoredCount() { return db->Count("SELECT COUNT(*) FROM MerchRevenue WHERE `Month`='202611'"); }
  MrcRunResult Run(bool save, int64_t dealer = 0) {
    return MRCRUN({"202611", "November 2026", dealer, save});
  }

  std::vector<std::shared_ptr<PrintRecording>> prints;
};

TEST_F(Residuals, PayoutRulesOfEachPlan) {
  struct Case {
    const char* merch;
    const char* payout;
    std::vector<std::string> rows;
  } cases[] = {
      {"M0000001", "72.00",
       {"Revenue Share Residual", "Fees Collected|300.00", "Interchange|-120.00", "PayFac Fee|-15.50",
        "Admin Cost|-20.50", "Net Amount|144.00", "Dealer Split 50%|72.00", "|"}},
      {"M0000002", "100.00",
       {"Buy Rate Residual", "Sales Amount|10,000.00", "x (2.95% - 2.45%) = |50.00", "Sales Count|200",
        "x (30.0c - 10.0c) = |40.00", "Monthly Fee|", "($15.00 - $5.00) = |10.00", "Net Amount|100.00",
        "Dealer Split 100%|100.00", "|"}},
      {"M0000003", "0.00", {"No Acquirer Revenue", "|", "|"}},
      {"M0000004", "121.50",
       {"Dealer Charges|130.00", "Collection Fee|-10.00", "Platform Fees|1.50", "Total Payout|121.50", "|"}},
      {"M0000005", "97.25",
       {"Class A - Acquirer Direct", "Gross Revenue|200.00", "Admin Cost|-5.50", "Net Amount |194.50",
        "Dealer Split 50%|97.25", "|"}},
      {"M0000007", "-2.60",
       {"Revenue Share Residual", "Fees Collected|0.00", "PayFac Fee|-0.10", "Admin Cost|-5.10",
        "Net Amount|-5.20", "Dealer Split 50%|-2.60", "|"}},
      {"M0000008", "0.00", {}},
      {"M0000010", "0.00", {}},
      {"M0000011", "51.00",
       {"Revenue Share Residual", "Fees Collected|100.00", "PayFac Fee|-15.00", "Net Amount|85.00",
        "Dealer Split 60%|51.00", "|"}},
      // 0.049995 + 0.15 and 0.049995 + 0.15 + 5 round at their lines; the
      // split of 2.35 rounds half away from zero.
      {"M0000013", "1.18",
       {"Revenue Share Residual", "Fees Collected|7.75", "PayFac Fee|-0.20", "Admin Cost|-5.20",
        "Net Amount|2.35", "Dealer Split 50%|1.18", "|"}},
  };
  for (const auto& c : cases) {
    const MerchRevGrid g = Grid(c.merch);
    EXPECT_EQ(g.DlrPayout.ToFixed(2), c.payout) << c.merch;
    EXPECT_EQ(Rows(g.DlrReport), c.rows) << c.merch;
  }
  const MerchRevGrid one = Grid("M0000001");
  EXPECT_EQ(one.Profit(), D("108"));
  EXPECT_EQ(one.ProfitBPS(), 108);
  EXPECT_EQ(one.AuthCnt(), 210);
  EXPECT_EQ(one.Title, "November 2026");
  EXPECT_FALSE(Grid("M0000009").HasActivity());
  // The flat-rate merchant of a rev-share dealer is paid on rev share.
  Exec("UPDATE merchant SET Dealer=11 WHERE MerchID='M0000002'");
  MERCHCACHECLEAR();
  EXPECT_EQ(Rows(Grid("M0000002").DlrReport)[0], "Revenue Share Residual");
  MerchRevGrid none;
  EXPECT_FALSE(none.New("NOSUCH01"));
  EXPECT_TRUE(op->Saw("Invalid MerchID passed to RevGrid: NOSUCH01"));

  EXPECT_EQ(MRCALCBPS(D("108"), Decimal()), 0);
  EXPECT_EQ(MRCALCBPS(D("-5"), Decimal()), 0);
  EXPECT_EQ(MRCALCBPS(D("1.5"), D("20000")), 1);  // 0.75 rounds up
  EXPECT_EQ(MRCALCBPS(D("-1.5"), D("20000")), -1);
}

// Each plan rounds to the cent only where it says: the rev-share split (its
// deductions keep their fractions), the buy-rate net amount (its margins are
// summed as they are) and the payout after a collection fee (the fee itself
// is not rounded). Every case sits on half a cent, where rounding a part
// first would move the payout by a cent.
TEST_F(Residuals, CentsAreRoundedOnlyWhereEachPlanSays) {
  Dealer(21, "Half Cent Share", "ResidType=ACTIVE&RS_Rev=100|0|0|0");
  Merchant("M0000021", "A", 21, "Half Share");
  Trans("M0000021", "POST", 1, "10.00");  // PayFac fee 0.005, no authorization
  Collected("M0000021", "1.00");
  Dealer(22, "Half Cent Buy", "ResidType=SPFLAT&BR_Rev=100|195|10|5&BR_FPUplift=50");
  Merchant("M0000022", "A", 22, "Half Flat", "BillPlan=FC");
  Exec("UPDATE merchant SET CRDisc=2.95,CRTxRate=10.4,StateFee=5,MaintFee=0 WHERE MerchID='M0000022'");
  Trans("M0000022", "SALE", 1, "0.80");  // margins 0.004 and 0.004
  Dealer(23, "Half Cent Fee", "ResidType=CLAONLY&ChrgPerc=2.5&ChrgItem=0.125&ChrgMin=0");
  Merchant("M0000023", "A", 23, "Half Fee");
  Trans("M0000023", "SALE", 1, "10.00");
  Exec("INSERT INTO DlrCharge (`Date`,id_Dealer,MerchID,Descrip,Amount,Credit,InStmt) VALUES "
       "('',23,'M0000023','a',300.00,0,'20261101'),('',23,'M0000023','b',5.00,1,'20261101'),"
       "('',23,'M0000023','c',0.00,0,'20261101')");  // fee 7.5 + 3 x 0.125 = 7.875
  struct Case {
    const char* merch;
    const char* payout;
    std::vector<std::string> rows;
  } cases[] = {
      {"M0000021", "1.00",
       {"Revenue Share Residual", "Fees Collected|1.00", "PayFac Fee|-0.01", "Net Amount|1.00",
        "Dealer Split 100%|1.00", "|"}},
      {"M0000022", "0.01",
       {"Buy Rate Residual", "Sales Amount|0.80", "x (2.95% - 2.45%) = |0.00", "Sales Count|1",
        "x (10.4c - 10.0c) = |0.00", "Monthly Fee|", "($5.00 - $5.00) = |0.00", "Net Amount|0.01",
        "Dealer Split 100%|0.01", "|"}},
      {"M0000023", "287.13",
       {"Dealer Charges|295.00", "Collection Fee|-7.88", "Total Payout|287.13", "|"}},
  };
  for (const auto& c : cases) {
    MerchRevGrid g = Grid(c.merch);
    EXPECT_EQ(g.DlrPayout.ToFixed(6), Decimal::FromText(c.payout).ToFixed(6)) << c.merch;
    EXPECT_EQ(Rows(g.DlrReport), c.rows) << c.merch;
    ASSERT_TRUE(g.Save()) << c.merch;
  }
  EXPECT_EQ(Stored("M0000023"), "23|10.00|0.00|287.13|0.00");
}

TEST_F(Residuals, GridRoundTripsThroughItsStoredForm) {
  MerchRevGrid g = Grid("M0000004");
  ASSERT_TRUE(g.Save());
  ASSERT_TRUE(g.Save());  // saved again: still one row of the month
  EXPECT_EQ(StoredCount(), 1);
  MerchRevGrid back;
  back.MerchID = "M0000004";
  ASSERT_TRUE(back.Load("202611"));
  EXPECT_EQ(back.RevGridText(), g.RevGridText());
  EXPECT_EQ(back.DlrCharges, D("130"));
  EXPECT_EQ(back.DlrChrgFee, D("10"));
  EXPECT_EQ(back.DlrPlatChrg, D("1.5"));
  EXPECT_EQ(back.Sales.refundCnt, 1);
  EXPECT_EQ(Rows(back.DlrReport), Rows(g.DlrReport));
  MerchRevGrid other;
  other.MerchID = "M0000001";
  EXPECT_FALSE(other.Load("202611"));
}

TEST_F(Residuals, RunStoresTheMonthOnceAndARerunReplacesIt) {
  const MrcRunResult first = Run(true);
  ASSERT_TRUE(first.ran);
  ASSERT_TRUE(first.saved) << first.saveError;
  EXPECT_EQ(first.merchants, 11);  // the active and Class A merchants but the late one
  EXPECT_EQ(first.rows.size(), 10u);
  EXPECT_EQ(StoredCount(), 10);
  EXPECT_EQ(Stored("M0000001"), "11|10000.00|300.00|72.00|120.00");
  EXPECT_EQ(Stored("M0000004"), "13|10.00|0.00|121.50|0.00");
  EXPECT_EQ(Stored("M0000006"), "");
  EXPECT_EQ(Stored("M0000009"), "");
  // Statements written after the first run change the second one's figures.
  Exec("UPDATE Statements SET FeesCharges=400.00 WHERE MerchID='M0000001'");
  const MrcRunResult again = Run(true);
  ASSERT_TRUE(again.saved);
  EXPECT_EQ(StoredCount(), 10);
  EXPECT_EQ(Stored("M0000001"), "11|10000.00|400.00|122.00|120.00");
  // A merchant that moved to another dealer: that dealer's run takes its row
  // over, and the former dealer's run leaves it alone.
  Exec("UPDATE merchant SET Dealer=13 WHERE MerchID='M0000005'");
  MERCHCACHECLEAR();
  ASSERT_TRUE(Run(true, 13).saved);
  EXPECT_EQ(StoredCount(), 10);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MerchRevenue WHERE MerchID='M0000005'"), 1);
  EXPECT_EQ(Stored("M0000005"), "13|1000.00|200.00|80.00|0.00");  // 40% without admin fees
  ASSERT_TRUE(Run(true, 11).saved);
  EXPECT_EQ(StoredCount(), 10);
  EXPECT_EQ(Stored("M0000005"), "13|1000.00|200.00|80.00|0.00");
  // A calculation that is not saved stores nothing.
  Exec("UPDATE Statements SET FeesCharges=1.00 WHERE MerchID='M0000001'");
  const MrcRunResult look = Run(false);
  EXPECT_FALSE(look.saved);
  EXPECT_EQ(Stored("M0000001"), "11|10000.00|400.00|122.00|120.00");
}

TEST_F(Residuals, AStoppedOrFailedRunLeavesTheMonthAsItWas) {
  ASSERT_TRUE(Run(true).saved);
  const std::string before = db->Scalar(
      "SELECT GROUP_CONCAT(MerchID,DlrPayout,Collected ORDER BY MerchID) FROM MerchRevenue");
  Exec("UPDATE Statements SET FeesCharges=999.00");
  // Stopped by a fault between working out and storing.
  MRCSETSTOREHOOK([] { throw std::runtime_error("stopped"); });
  EXPECT_THROW(Run(true), std::runtime_error);
  MRCSETSTOREHOOK(nullptr);
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(MerchID,DlrPayout,Collected ORDER BY MerchID) FROM MerchRevenue"),
            before);
  // The server refuses one of the rows half way: nothing of the run stays
  // and the former rows are back.
  Exec("ALTER TABLE MerchRevenue ADD CONSTRAINT small CHECK (Collected < 999 OR MerchID <> 'M0000011')");
  const MrcRunResult failed = Run(true);
  EXPECT_FALSE(failed.saved);
  EXPECT_NE(failed.saveError.find("small"), std::string::npos) << failed.saveError;
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(MerchID,DlrPayout,Collected ORDER BY MerchID) FROM MerchRevenue"),
            before);
}

// More merchants than one group: the rows are stored a group at a time as
// they are made, the explanations written as they are made, and still all or
// nothing: a row refused in a later group takes back the earlier groups' rows.
TEST_F(Residuals, GroupsAreStoredAsTheyAreMadeYetAllOrNothing) {
  Exec("INSERT INTO merchant (MerchID,Name,Status,Dealer,Cargo) SELECT CONCAT('G', LPAD(seq, 7, '0')), "
       "CONCAT('Group ', seq), 'A', 11, 'BillPlan=ST' FROM seq_1_to_1200");
  Exec("INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided,ISOFee,HaulageFee) "
       "SELECT CONCAT('G', LPAD(seq, 7, '0')),'SALE','2026-11-10 10:00:00',10.00,1,0,0,0 FROM seq_1_to_1200");
  const MrcRunResult first = Run(true);
  ASSERT_TRUE(first.saved) << first.saveError;
  EXPECT_EQ(first.rows.size(), 1210u);
  EXPECT_EQ(StoredCount(), 1210);
  // Costs alone: (0 - 0.055 PayFac - 5.055 admin) x 50%, half a cent away from zero.
  EXPECT_EQ(Stored("G0001200"), "11|10.00|0.00|-2.56|0.00");
  const std::string file = ReadFile(first.htmlFile);
  size_t parts = 0;
  for (size_t at = file.find("<h3>"); at != std::string::npos; at = file.find("<h3>", at + 1)) ++parts;
  EXPECT_EQ(parts, 1210u);
  EXPECT_LT(file.find("<h3>G0000001 "), file.find("<h3>G0001200 "));
  for (const auto& e : fs::directory_iterator(fs::path(first.htmlFile).parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  // A rerun replaces the month: still one row a merchant.
  ASSERT_TRUE(Run(true).saved);
  EXPECT_EQ(StoredCount(), 1210);
  EXPECT_EQ(db->Count("SELECT COUNT(DISTINCT MerchID) FROM MerchRevenue WHERE `Month`='202611'"), 1210);

  // A merchant of the second group is refused: the first group's rows,
  // already written, go back too, and the month is as it was.
  const std::string before =
      db->Scalar("SELECT CONCAT(COUNT(*),'|',SUM(DlrPayout),'|',SUM(Collected)) FROM MerchRevenue");
  Exec("UPDATE Statements SET FeesCharges=999.00 WHERE MerchID='M0000001'");
  Exec("ALTER TABLE MerchRevenue ADD CONSTRAINT late CHECK (Collected < 999 OR MerchID <> 'M0000001')");
  const MrcRunResult failed = Run(true);
  EXPECT_FALSE(failed.saved);
  EXPECT_NE(failed.saveError.find("late"), std::string::npos) << failed.saveError;
  EXPECT_EQ(failed.rows.size(), 1210u);
  EXPECT_EQ(db->Scalar("SELECT CONCAT(COUNT(*),'|',SUM(DlrPayout),'|',SUM(Collected)) FROM MerchRevenue"),
            before);
}

TEST_F(Residuals, ASecondWorkstationCannotRunTheMonth) {
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute(SQLSUBSTITUTE("DO GET_LOCK(%1,0)", MRCLOCKNAME("202611"))));
  const MrcRunResult r = Run(true);
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(StoredCount(), 0);
  op->Answer("November 2026");
  MERCHREVCALC(true);
  EXPECT_TRUE(op->Saw("The revenue of November 2026 is being calculated on another workstation.\r\n"
                      "Please try again when it is done."));
  EXPECT_TRUE(prints.empty());
  // Another month is free.
  EXPECT_TRUE(MRCRUN({"202610", "October 2026", 0, false}).ran);
}

TEST_F(Residuals, ExplanationFilesAreExactEscapedAndStayInTheirFolder) {
  const MrcRunResult all = Run(false);
  EXPECT_EQ(all.htmlFile, CPROGRAMFOLDER + "MerchRev_202611.htm");
  ExpectSameAsFile(ReadFile(all.htmlFile), "residual_merchrev.htm");
  // A single dealer's file is named after the dealer, inside the folder.
  const MrcRunResult one = Run(false, 15);
  EXPECT_EQ(fs::path(one.htmlFile).parent_path(), fs::path(CPROGRAMFOLDER).parent_path());
  EXPECT_EQ(fs::path(one.htmlFile).filename(), "DealerRev_Tiered_&__Co__West_202611.htm");
  const std::string part = ReadFile(one.htmlFile);
  EXPECT_NE(part.find("<h3>M0000011 Cafe &lt;Deluxe&gt; &amp; Bar</h3><br>"), std::string::npos) << part;
  EXPECT_EQ(part.find("<Deluxe>"), std::string::npos);
  // A dealer without a name still gets a dealer's file: the overall run's
  // file is neither deleted nor written over.
  Dealer(16, "", "ResidType=ACTIVE");
  Merchant("M0000016", "A", 16, "Nameless Dealer's");
  Trans("M0000016", "SALE", 1, "10.00");
  const MrcRunResult nameless = Run(false, 16);
  EXPECT_EQ(fs::path(nameless.htmlFile).filename(), "DealerRev__202611.htm");
  EXPECT_NE(ReadFile(nameless.htmlFile).find("<h3>M0000016 "), std::string::npos);
  ExpectSameAsFile(ReadFile(all.htmlFile), "residual_merchrev.htm");
  // The stored detail is the same table.
  ASSERT_TRUE(Run(true).saved);
  EXPECT_EQ(db->Scalar("SELECT HtmlDetail FROM MerchRevenue WHERE MerchID='M0000001'"),
            Grid("M0000001").HtmlDetail());
  // A run with no activity leaves no file behind from an earlier one.
  Exec("DELETE FROM `transaction`");
  Exec("DELETE FROM Statements");
  Exec("DELETE FROM merchcost");
  Exec("DELETE FROM AcqRevenue");
  EXPECT_TRUE(Run(false).rows.empty());
  EXPECT_FALSE(fs::exists(all.htmlFile));
}

// The printed report as the recording printer drew it: one line per text,
// "row col font align text".
std::string Drawn(const PrintRecording& rec) {
  std::string out;
  char buf[64];
  for (const PrintItem& it : rec.items) {
    if (it.kind != PrintItem::Kind::Text) continue;
    std::snprintf(buf, sizeof buf, "%d %6.1f %6.1f %-10s %d ", it.page, it.row, it.col, it.fontName.c_str(),
                  static_cast<int>(it.align));
    out += buf + it.text + "\n";
  }
  return out;
}

TEST_F(Residuals, MenuRunSavesAndPrintsTheReportGroupedByDealer) {
  DEALERSINSTALL();
  for (const char* key : {"MERCHREVCALC(false)", "MERCHREVCALC(true)", "DEALERREVCALC"})
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
  op->Answer("November 2026");
  op->Answer("yes");
  MERCHREVCALC(false);
  EXPECT_EQ(StoredCount(), 10);
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0]->docName, "Merchant Revenue Calculation");
  EXPECT_TRUE(prints[0]->preview);
  ExpectSameAsFile(Drawn(*prints[0]), "residual_report.txt");
  EXPECT_TRUE(op->Saw("Save the values to the database and\r\nupdate the reporting website?"));
  EXPECT_NE(std::find(op->waits.begin(), op->waits.end(),
                      "Calculating overall revenue report for month November 2026"),
            op->waits.end());
  EXPECT_NE(std::find(op->status.begin(), op->status.end(), "Calculating Revenue for M0000013 - 11 of 12"),
            op->status.end());
  EXPECT_NE(std::find(op->status.begin(), op->status.end(), "Printing Revenue Report"), op->status.end());

  // With the month stored, the overall report prints the stored rows, asking nothing.
  op->shown.clear();
  op->Answer("November 2026");
  MERCHREVCALC(false);
  ASSERT_EQ(prints.size(), 2u);
  EXPECT_EQ(Drawn(*prints[1]), Drawn(*prints[0]));
  ASSERT_EQ(op->shown.size(), 1u);  // the month picker
}

TEST_F(Residuals, DealerRunAsksBeforeReplacingAndTheLetterGuardsSaving) {
  ASSERT_TRUE(Run(true).saved);
  Exec("UPDATE Statements SET FeesCharges=400.00 WHERE MerchID='M0000001'");
  const std::string question =
      "Delete existing values and recalculate revenue, \r\nISO costs and dealer payout for each merchant "
      "\r\nfor the month of November 2026 ?\r\n\r\nSelect NO to report but not replace the values";
  // Cancel: nothing. No: calculated and printed, not stored.
  op->Answer("November 2026");
  op->Answer("cancel");
  MERCHREVCALC(true);
  EXPECT_TRUE(prints.empty());
  op->Answer("November 2026");
  op->Answer("no");
  MERCHREVCALC(true);
  ASSERT_EQ(prints.size(), 1u);
  bool shown = false;
  for (const PrintItem& it : prints[0]->Texts()) shown |= ALLTRIM(it.text) == "122.00";
  EXPECT_TRUE(shown);
  EXPECT_EQ(Stored("M0000001"), "11|10000.00|300.00|72.00|120.00");
  EXPECT_TRUE(op->Saw(question));
  // Yes for one dealer: that dealer's rows only.
  op->Answer("Active Dealer");
  op->Answer("November 2026");
  op->Answer("yes");
  DEALERREVCALC();
  EXPECT_EQ(Stored("M0000001"), "11|10000.00|400.00|122.00|120.00");
  EXPECT_NE(std::find(op->waits.begin(), op->waits.end(),
                      "Active Dealer revenue report for month November 2026 50% share"),
            op->waits.end());

  // Without the billing letter the overall run of an empty month saves nothing and asks nothing.
  OCURUSER->PermList = "";
  Exec("DELETE FROM MerchRevenue");
  op->shown.clear();
  op->Answer("November 2026");
  MERCHREVCALC(false);
  EXPECT_EQ(StoredCount(), 0);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(prints.size(), 3u);
}

TEST_F(Residuals, StoredReportOfAnOldMonthGetsItsSales) {
  Exec("INSERT INTO MerchRevenue (`Month`,id_Dealer,MerchID,Sales,Collected,DlrPayout,ISOCost) VALUES "
       "('202403',11,'M0000001',0,50.00,10.00,5.00),('202403',11,'M0000013',0,1.00,0,0)");
  Exec("INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,Approved,Voided) VALUES "
       "('M0000001','SALE','2024-03-05 10:00:00',250.00,1,0)");
  const auto rows = MRCSTOREDROWS("202403");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sales, D("250"));
  EXPECT_EQ(rows[0].profit, D("35"));
  EXPECT_EQ(rows[0].bps, 1400);
  EXPECT_TRUE(rows[1].sales.IsZero());
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(Sales ORDER BY MerchID) FROM MerchRevenue"), "250.00,0.00");
  // From 202404 on a stored zero is the month's figure.
  Exec("UPDATE MerchRevenue SET `Month`='202404', Sales=0");
  Exec("UPDATE `transaction` SET DateTime='2024-04-05 10:00:00' WHERE DateTime<'2026-01-01'");
  EXPECT_TRUE(MRCSTOREDROWS("202404")[0].sales.IsZero());
}

TEST_F(Residuals, PrintsARealPdf) {
  const std::string pdf = CPROGRAMFOLDER + "residuals.pdf";
  INSTALLQTPRINTER(pdf);
  PRINTSETPRINTERSOURCE([] { return std::string("DEFAULT"); });
  const MrcRunResult r = Run(false);
  const ReportPeriod period = SELMONTHPERIOD(Date::FromYMD(2026, 11, 1));
  EXPECT_TRUE(MRCPRINTREPORT(period, r.rows));
  PRINTSETPRINTERSOURCE(nullptr);
  ASSERT_TRUE(fs::exists(pdf));
  fs::copy_file(pdf, TESTOUTPUTDIR() / "residual_report.pdf", fs::copy_options::overwrite_existing);
  const ProcessResult text = PROCESSRUN({"pdftotext", "-layout", pdf, "-"});
  ASSERT_TRUE(text.Ok()) << text.error;
  for (const char* want : {"Merchant Revenue Calculation", "November 2026", "Active Dealer", "Overall Total",
                           "M0000011", "10,000.00"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want;
}

}  // namespace
