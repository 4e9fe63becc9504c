// Pending funding rows: posting into the day's funding files, their fee
// inputs, the funding-file summaries, the daily trigger, and the refusals
// (live database, a second workstation, a failed update).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/Globals.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundLoadPend.h"
#include "funding/Funding.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/TestDecimal.h"

namespace {

// Each test starts on a freshly loaded "testhost" company database with no gateway transaction
// link installed; co names the company whose tables the counting helpers read, so it must follow
// every switch of company.
class FundLoadPendTest : public DbFixture {
 protected:
  // Pending rows are posted only on the company database "testhost".
  void SetUp() override {
    DbFixture::SetUp();
    // A base setup that failed or was skipped may have left no database, so nothing below may run.
    if (HasFatalFailure() || IsSkipped()) return;
    db->FreshDatabase("testhost", "company.sql");
    UseCompany("testhost");
    FUNDBALANCEFORGET();
    // An empty link means no gateway transaction is looked up or linked unless a test installs its
    // own pair of callbacks.
    FUNDSETTRANLINK({});
    CUSER = "tester";
  }
  void TearDown() override {
    // The first posting test installs a link whose callback captures a local vector by reference;
    // clearing it here keeps that reference from outliving the test.
    FUNDSETTRANLINK({});
    DbFixture::TearDown();
  }

  void UseCompany(const std::string& name) {
    // CDATABASE is set before SQLUSECOMPANY so the program's connection switches to the named
    // company; the setting saved next goes into that company.
    CDATABASE = name;
    ASSERT_TRUE(SQLUSECOMPANY());
    SETTSAVE("Admin Email", Value("admin@example.com"));
    co = name;
  }

  void AddMerchant(const std::string& id, bool funded, const std::string& status = "A") {
    // IsFunding is set only for funded merchants; its absence is what marks a merchant unfunded.
    // The hold fields give a fee of 0.25 plus 2.5% of the amount, e.g. 20.00 gives 0.25 + 0.50 =
    // 0.75.
    TagValue tv;
    if (funded) tv.Set("IsFunding", Value("Y"));
    tv.Set("PrepayMethod", Value("SET"));
    tv.Set("HoldCRTxn", Value("0.25"));
    tv.Set("HoldCRPer", Value("2.5"));
    ASSERT_TRUE(OSERVER->Execute(
        SQLSUBSTITUTE("INSERT INTO merchant (MerchID, Name, Status, Cargo) VALUES (%1, %2, %3, %4)",
                      id, "Shop " + id, status, tv.GetTVString())));
    // The merchant was written straight to the table, so the cache is cleared for the posting to
    // see it.
    MERCHCACHECLEAR();
  }

  // A row as the outside program leaves it: no file, fees or reference yet.
  void AddPending(const std::string& merch, const std::string& source, const char* amount,
                  const std::string& ref, const std::map<std::string, std::string>& cargo,
                  const std::string& dt = "2026-12-13 10:00:00") {
    // Balance 7.77 is an odd value so a test can show posting leaves it alone; SourceFee 0.10 and
    // SourceHST 0.01 per row let the file summaries be checked as sums.
    TagValue tv;
    for (const auto& [k, v] : cargo) tv.Set(k, Value(v));
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO funding (MerchID, DateTime, PostDate, FileName, TranType, CardType, RefNum, "
        "Amount, Fees, Total, Balance, Source, SourceFee, SourceHST, SourceMID, SourceTID, Cargo) "
        "VALUES (%1, %2, '2026-12-13 23:00:00', 'PENDING', 'SALE', 'VISA', %3, %4, 0, 0, 7.77, "
        "%5, 0.10, 0.01, 'SMID', 'T01', %6)",
        merch, dt, ref, D(amount), source, tv.GetTVString())));
  }

  // Table names are qualified with co because the fixture's own connection is not switched by
  // UseCompany.
  long long Count(const std::string& where) {
    return db->Count("SELECT COUNT(*) FROM " + co + ".funding WHERE " + where);
  }
  long long Logged(const std::string& message) {
    return db->Count("SELECT COUNT(*) FROM " + co + ".ActivityLog WHERE Message=" + Quote(message));
  }
  long long Mails(const std::string& subject) {
    return db->Count("SELECT COUNT(*) FROM " + co + ".MailOut WHERE Subject=" + Quote(subject));
  }
  static std::string Quote(const std::string& s) { return SQLWRAP(Value(s)); }
  MapRef RowByRef(const std::string& ref) {
    // TranType 'FUND' rows are file summaries, so only the posted row itself matches a reference.
    return SQLGETHASH("SELECT * FROM funding WHERE RefNum=%1 AND TranType<>'FUND'", ref);
  }

  std::string co;
};

// The first four characters of Source plus the posting day name the file: EL123456 and EL129999
// both land in EL12_20261214, XY99 in XY99_20261214.
TEST_F(FundLoadPendTest, PendingRowsArePostedIntoTheDayFilesOfTheirSource) {
  AddMerchant("MA", true);
  AddMerchant("MNF", false);
  AddPending("MA", "EL123456", "100.00", "R1", {{"GATEREF", "G1"}});
  AddPending("MA", "EL129999", "40.00", "R2",
             {{"GATEREF", "GX"}, {"PLATFEE", "0.10"}, {"PLATCHRG", "0.05"}});
  AddPending("MGONE", "XY99", "10.00", "R3", {{"USERFEE", "0.50"}}, "2026-12-13 11:00:00");
  AddPending("MNF", "XY99", "20.00", "R4", {}, "2026-12-13 12:00:00");

  std::vector<std::pair<std::string, std::string>> links;
  // Only G1 is known to the gateway; R2's GX finds nothing, so its fees come from its cargo and
  // the merchant's hold instead.
  FUNDSETTRANLINK({[](const std::string& gateRef) -> std::optional<FundGatewayTran> {
                     if (gateRef != "G1") return std::nullopt;
                     return FundGatewayTran{D("2.00"), D("0")};
                   },
                   [&](const std::string& gateRef, const std::string& fundRef) {
                     links.emplace_back(gateRef, fundRef);
                     return true;
                   }});

  // All four rows are posted, including those of an unknown and an unfunded merchant.
  EXPECT_EQ(FUNDLOADPENDING(), 4);
  EXPECT_EQ(Count("FileName='PENDING'"), 0);

  struct Expect {
    const char* ref;
    const char* file;
    const char* fees;
    const char* total;
  };
  const std::vector<Expect> expect = {
      {"R1", "EL12_20261214", "2.00", "98.00"},  // the gateway transaction's user fee
      {"R2", "EL12_20261214", "1.40", "38.60"},  // cargo platform fee and charge, set fee
      {"R3", "XY99_20261214", "0.50", "9.50"},   // unknown merchant: cargo user fee
      {"R4", "XY99_20261214", "0.75", "19.25"},  // not funded, still posted
  };
  std::vector<std::string> refs;
  for (const auto& e : expect) {
    SCOPED_TRACE(e.ref);
    const MapRef r = RowByRef(e.ref);
    ASSERT_TRUE(r && !r->Empty());
    EXPECT_EQ(r->Get("FileName").Text(), e.file);
    EXPECT_EQ(r->Get("Fees").Number(), D(e.fees));
    EXPECT_EQ(r->Get("Total").Number(), D(e.total));
    EXPECT_EQ(r->Get("Balance").Number(), D("7.77"));  // left as it was
    EXPECT_EQ(r->Get("PostDate").Text(), "2026-12-14 09:30:00");
    // Each posted row gets a 20-character fund reference, and the sort then unique check proves no
    // two rows share one.
    EXPECT_EQ(r->Get("FundRef").Text().size(), 20u);
    refs.push_back(r->Get("FundRef").Text());
  }
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(std::unique(refs.begin(), refs.end()), refs.end());
  // The link is called only for the row whose gateway transaction was found, with that row's new
  // fund reference.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].first, "G1");
  EXPECT_EQ(links[0].second, RowByRef("R1")->Get("FundRef").Text());

  // One summary row per file, from its rows.
  const MapRef el =
      SQLGETHASH("SELECT * FROM funding WHERE TranType='FUND' AND FileName='EL12_20261214'");
  ASSERT_TRUE(el && !el->Empty());
  // EL12 summary: amount 100.00 + 40.00, fees 2.00 + 1.40 = 3.40, total 98.00 + 38.60 = 136.60,
  // source fee and HST two rows of 0.10 and 0.01.
  EXPECT_EQ(el->Get("Amount").Number(), D("140.00"));
  EXPECT_EQ(el->Get("Fees").Number(), D("3.40"));
  EXPECT_EQ(el->Get("Total").Number(), D("136.60"));
  EXPECT_EQ(el->Get("SourceFee").Number(), D("0.20"));
  EXPECT_EQ(el->Get("SourceHST").Number(), D("0.02"));
  // The summary's reference is the file name with a hyphen, dated one second past midnight of the
  // file's day, with no merchant.
  EXPECT_EQ(el->Get("RefNum").Text(), "EL12-20261214");
  EXPECT_EQ(el->Get("DateTime").Text(), "2026-12-14 00:00:01");
  EXPECT_EQ(el->Get("MerchID").Text(), "");
  EXPECT_EQ(el->Get("CardType").Text(), "CREDIT");
  EXPECT_EQ(Count("TranType='FUND'"), 2);

  EXPECT_EQ(Logged("Posted 4 funding records in 2 files"), 1);
  EXPECT_EQ(Logged("Add/Update Funding File: EL12_20261214 $136.60 with 2 tran for 1 merchants"),
            1);
  EXPECT_EQ(Mails("Funding Record for Inactive Merchant [MGONE]"), 1);
  EXPECT_EQ(Mails("Funding Record for Non-Funded Merchant [MNF]"), 1);
  // The mail body is CRLF lines; the empty Terminal ID line is kept as it is.
  EXPECT_EQ(db->Scalar("SELECT Body FROM testhost.MailOut WHERE Subject="
                       "'Funding Record for Non-Funded Merchant [MNF]'"),
            "Funding Record for Non-Funded Merchant [MNF]\r\n"
            "Funding record received for:\r\nMNF - Shop MNF\r\nTerminal ID: \r\n"
            "Source MID/TID: XY99 SMID/T01\r\n"
            "Settled at: 2026-12-13 23:00:00 Transaction: 2026-12-13 12:00:00\r\n"
            "TranType: SALE CardType: VISA\r\n");
  // A completed posting records its day, which the daily trigger compares against.
  EXPECT_EQ(SETTLOAD("LastFundLoadDaily", Value(""), true).Text(), "20261214");
}

// A merchant is funded only while it is active and flagged: a cancelled
// merchant that still carries the flag is reported like an unflagged one.
TEST_F(FundLoadPendTest, EveryRowOfAMerchantNotFundedIsReported) {
  struct Case {
    const char* merch;
    bool known, flagged;
    const char* status;
    // Status "A" with the flag is the only funded case; every other row is reported by one mail
    // and one FILE log entry naming the merchant in brackets.
    const char* problem;  // nullptr: nothing reported
  } cases[] = {
      {"MOK", true, true, "A", nullptr},
      {"MCXL", true, true, "S", "Funding Record for Non-Funded Merchant [MCXL]"},
      {"MAPP", true, true, "N", "Funding Record for Non-Funded Merchant [MAPP]"},
      {"MOFF", true, false, "A", "Funding Record for Non-Funded Merchant [MOFF]"},
      {"MGONE", false, false, "", "Funding Record for Inactive Merchant [MGONE]"},
  };
  for (const Case& c : cases) {
    // Unknown merchants get no merchant row at all.
    if (c.known) AddMerchant(c.merch, c.flagged, c.status);
    AddPending(c.merch, "EL123456", "10.00", std::string("R") + c.merch, {});
  }
  EXPECT_EQ(FUNDLOADPENDING(), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merch);
    const std::string merch = c.merch;
    // The LIKE on "[merch]" counts every mail for that merchant, so a second report would show as
    // 2.
    EXPECT_EQ(
        db->Count("SELECT COUNT(*) FROM testhost.MailOut WHERE Subject LIKE '%[" + merch + "]'"),
        c.problem ? 1 : 0);
    EXPECT_EQ(db->Count("SELECT COUNT(*) FROM testhost.ActivityLog WHERE Type='FILE' AND "
                        "Message LIKE '%[" +
                        merch + "]'"),
              c.problem ? 1 : 0);
    if (c.problem) {
      EXPECT_EQ(Mails(c.problem), 1);
    }
  }
  EXPECT_EQ(Count("FileName='PENDING'"), 0);  // every row is posted all the same
}

TEST_F(FundLoadPendTest, NoPendingRowsStillAdvancesTheDay) {
  // With nothing pending the posting still logs zero and records the day.
  EXPECT_EQ(FUNDLOADPENDING(), 0);
  EXPECT_EQ(Logged("Posted 0 funding records in 0 files"), 1);
  EXPECT_EQ(SETTLOAD("LastFundLoadDaily", Value(""), true).Text(), "20261214");
}

TEST_F(FundLoadPendTest, LiveDatabaseIsReportedAndLeftAlone) {
  // Any company other than "testhost" counts as live here: the posting returns -1 and changes
  // nothing.
  UseCompany("corvanta_test");
  AddMerchant("MA", true);
  AddPending("MA", "EL123456", "100.00", "R1", {});
  EXPECT_EQ(FUNDLOADPENDING(), -1);
  EXPECT_EQ(Count("FileName='PENDING'"), 1);
  EXPECT_EQ(Mails("ERROR - Attemt to load PENDING funding records on live database: corvanta_test"),
            1);
  // The default read back proves LastFundLoadDaily was never saved in the live company.
  EXPECT_EQ(SETTLOAD("LastFundLoadDaily", Value("20140101"), true).Text(), "20140101");
}

TEST_F(FundLoadPendTest, AnotherWorkstationPostingMeansThisOneWaits) {
  AddMerchant("MA", true);
  AddPending("MA", "EL123456", "100.00", "R1", {});
  auto ws2 = Workstation2();
  // A second connection takes the MySQL named lock with a zero timeout; 1 means it now holds the
  // lock that guards posting for this company.
  auto q = ws2->Query("SELECT GET_LOCK('corvanta.testhost.FUNDLOADPENDING', 0)");
  ASSERT_EQ(q->FieldGet(1).Number(), Decimal(1));
  // With the lock held elsewhere the posting gives -1 at once and leaves the row pending.
  EXPECT_EQ(FUNDLOADPENDING(), -1);
  EXPECT_EQ(Count("FileName='PENDING'"), 1);
  ws2->Execute("DO RELEASE_LOCK('corvanta.testhost.FUNDLOADPENDING')");
  // Once released, the same call takes the lock and posts the row.
  EXPECT_EQ(FUNDLOADPENDING(), 1);
}

TEST_F(FundLoadPendTest, ARowThatCannotBeWrittenStaysPendingAndIsReported) {
  AddMerchant("MA", true);
  // The ledger already holds this activity in the day's file: moving the
  // pending copy there would post it twice.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, FileName, RefNum, TranType, Amount) VALUES "
      "('MA','2026-12-13 10:00:00','EL12_20261214','R1','SALE',100)"));
  AddPending("MA", "EL123456", "100.00", "R1", {});
  AddPending("MA", "EL123456", "5.00", "R2", {{"GATEREF", "G2"}});
  // A card number in clear from the other program never reaches the mail.
  ASSERT_TRUE(OSERVER->Execute("UPDATE funding SET CardNum='4111111111111111' WHERE RefNum='R1'"));
  // A transaction link that fails undoes its row's update as well.
  FUNDSETTRANLINK(
      {[](const std::string&) -> std::optional<FundGatewayTran> { return FundGatewayTran{}; },
       [](const std::string&, const std::string&) { return false; }});
  // No row posts, both stay pending, and each failure gets one mail and one log entry.
  EXPECT_EQ(FUNDLOADPENDING(), 0);
  EXPECT_EQ(Count("FileName='PENDING'"), 2);
  EXPECT_EQ(Mails("Load Pending Funding - UPDATE Error"), 2);
  const std::string body = db->Scalar(
      "SELECT Body FROM testhost.MailOut WHERE Subject='Load Pending Funding - UPDATE Error' AND "
      "Body LIKE '%R1%' LIMIT 1");
  EXPECT_NE(body.find("UPDATE funding SET"), std::string::npos) << body;
  // The body carries the failed statement, yet none of the card number's run of ones appears in
  // it.
  EXPECT_EQ(body.find("111111111111"), std::string::npos) << body;
  EXPECT_EQ(Logged("Load Pending Funding - UPDATE Error"), 2);
  // No pending row keeps fees or a fund reference from an update that was undone.
  EXPECT_EQ(Count("FileName='PENDING' AND (Fees<>0 OR IFNULL(FundRef,'')<>'')"), 0);
}

// A posting that stopped after its rows were moved and before their
// summaries: the next posting sums those day files although no row of
// theirs is pending any more, and leaves every other file alone.
TEST_F(FundLoadPendTest, DayFilesLeftWithoutTheirSummaryAreSummedByTheNextPosting) {
  AddMerchant("MA", true);
  // The last complete posting day is 20261213, so day files dated before it are not revisited.
  SETTSAVE("LastFundLoadDaily", Value("20261213"));
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, PostDate, FileName, RefNum, TranType, Amount, Fees, "
      "Total, Source) VALUES "
      // posted this morning, no summary yet
      "('MA','2026-12-13 10:00:00','2026-12-14 08:00:00','EL12_20261214','a','SALE',20,1,19,"
      "'EL123456'),"
      "('MA','2026-12-13 10:01:00','2026-12-14 08:00:01','EL12_20261214','b','SALE',10,0,10,"
      "'EL123456'),"
      // a summary older than one of its rows
      "('MA','2026-12-13 10:02:00','2026-12-14 08:00:02','XY99_20261214','c','SALE',7,0,7,'XY99'),"
      "('','2026-12-14 00:00:01','2026-12-14 07:00:00','XY99_20261214','XY99-20261214','FUND',1,0,"
      "1,'XY99'),"
      // a summary made after its rows: left as it is
      "('MA','2026-12-13 10:03:00','2026-12-14 08:00:03','AB12_20261214','d','SALE',5,0,5,"
      "'AB123'),"
      "('','2026-12-14 00:00:01','2026-12-14 08:05:00','AB12_20261214','AB12-20261214','FUND',99,"
      "0,99,'AB123'),"
      // an acquirer payment reference, and a day file of the last complete posting's eve
      "('MA','2026-12-13 10:04:00','2026-12-14 08:00:04','PAYREF9','e','SALE',3,0,3,'EL123456'),"
      "('MA','2026-12-11 10:00:00','2026-12-12 08:00:00','EL12_20261212','f','SALE',4,0,4,"
      "'EL123456')"));
  // Nothing is pending, yet day files are still checked for a missing or stale summary.
  EXPECT_EQ(FUNDLOADPENDING(), 0);
  EXPECT_EQ(Logged("Posted 0 funding records in 0 files"), 1);
  struct Expect {
    const char* file;
    int summaries;
    const char* total;  // of the summary
  } expect[] = {
      {"EL12_20261214", 1, "29.00"}, {"XY99_20261214", 1, "7.00"},  {"AB12_20261214", 1, "99.00"},
      {"PAYREF9", 0, nullptr},       {"EL12_20261212", 0, nullptr},
  };
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.file);
    const std::string file = e.file;
    EXPECT_EQ(Count("TranType='FUND' AND FileName='" + file + "'"), e.summaries);
    if (e.total) {
      EXPECT_EQ(Count("TranType='FUND' AND FileName='" + file + "' AND Total=" + e.total), 1);
    }
  }
  EXPECT_EQ(Logged("Add/Update Funding File: EL12_20261214 $29.00 with 2 tran for 1 merchants"), 1);
  EXPECT_EQ(SETTLOAD("LastFundLoadDaily", Value(""), true).Text(), "20261214");
}

TEST_F(FundLoadPendTest, RebuildingAFileLeavesOneSummary) {
  AddMerchant("MA", true);
  AddMerchant("MB", true);
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, PostDate, FileName, RefNum, TranType, Amount, Fees, "
      "Total, Source, SourceMID, SourceFee, SourceHST) VALUES "
      "('MA','2026-12-10 10:00:00','2026-12-11 08:00:00','EL12_20261211','a','SALE',50,1,49,"
      "'EL123456','SM',0.5,0.05),"
      "('MB','2026-12-10 11:00:00','2026-12-11 08:00:00','EL12_20261211','b','RETU',-20,0,-20,"
      "'EL123456','SM',0,0)"));
  // Rebuilding twice returns "A" each time and leaves one summary, not two.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(FLPUPDATEFUNDREC("EL12_20261211"), "A");
  ASSERT_EQ(Count("TranType='FUND'"), 1);
  const MapRef f = SQLGETHASH("SELECT * FROM funding WHERE TranType='FUND'");
  EXPECT_EQ(f->Get("DateTime").Text(), "2026-12-11 00:00:01");
  // Amount 50 + (−20) = 30, total 49 + (−20) = 29; the sale and the return belong to two
  // merchants.
  EXPECT_EQ(f->Get("Amount").Number(), D("30.00"));
  EXPECT_EQ(f->Get("Total").Number(), D("29.00"));
  EXPECT_EQ(f->Get("Source").Text(), "EL123456");
  EXPECT_EQ(f->Get("SourceMID").Text(), "SM");
  EXPECT_EQ(f->Get("Cargo").Text(), "Generated 2026-12-14 09:30:00");
  // Each rebuild logs its own line, hence 2.
  EXPECT_EQ(Logged("Add/Update Funding File: EL12_20261211 $29.00 with 2 tran for 2 merchants"), 2);

  // A file with no rows returns an empty code and mails the source details given so it can be
  // recalculated later.
  EXPECT_EQ(
      FLPUPDATEFUNDREC("NOFILE", std::string("EL99"), std::string("M9"), std::string("20261201")),
      "");
  EXPECT_EQ(Mails("Failed Add/Update Funding File NOFILE [No Transactions]"), 1);
  EXPECT_EQ(db->Scalar("SELECT Body FROM testhost.MailOut WHERE Subject="
                       "'Failed Add/Update Funding File NOFILE [No Transactions]'"),
            "Recalculate this funding file record after loading transactions\r\n\r\n"
            "FileName: NOFILE\r\nSource: EL99\r\nSourceMID: M9\r\nSettDate: 20261201");
}

TEST_F(FundLoadPendTest, DailyTrigger) {
  struct Case {
    const char* name;
    const char* now;
    const char* last;
    const char* time;
    bool force;
    bool ran;
  };
  // The trigger runs only strictly after the day's time and when the last posting day is before
  // today; force overrides "already today" but not an early hour. "6:30" shows a one-digit hour is
  // read.
  const std::vector<Case> cases = {
      {"before the time", "20261214045959", "20261213", "05:00", false, false},
      {"at the time", "20261214050000", "20261213", "05:00", false, false},
      {"after the time", "20261214050001", "20261213", "05:00", false, true},
      {"already today", "20261214120000", "20261214", "05:00", false, false},
      {"forced, already today", "20261214120000", "20261214", "05:00", true, true},
      {"forced, before the time", "20261214040000", "20261213", "05:00", true, false},
      {"later time of day", "20261214120000", "20261213", "13:30", false, false},
      {"short hour", "20261214070000", "20261213", "6:30", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test clock sets the current day and time that the trigger compares against.
    clock->Set(c.now);
    SETTSAVE("LastFundLoadDaily", Value(std::string(c.last)));
    SETTSAVE("AutoDailyFileTime", Value(std::string(c.time)));
    // The log is emptied per case so the count below reflects only this case's run.
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM ActivityLog"));
    EXPECT_EQ(FUNDAUTOLOADPENDING(c.force), c.ran);
    EXPECT_EQ(Logged("Posted 0 funding records in 0 files"), c.ran ? 1 : 0);
  }
}

}  // namespace
