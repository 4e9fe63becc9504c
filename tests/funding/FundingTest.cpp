// The funding ledger: withheld fees, the running balance, duplicates (also
// two workstations at once), the merchant's balance, the funding-due alert
// and the two operator actions.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/TagValueCls.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/Funding.h"
#include "merchants/MerchantCls.h"
#include "shell/Holidays.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestDecimal.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/TaskMgr.h"

namespace {

class FundingTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    FUNDBALANCEFORGET();
    FUNDSETCALCTXNFEE(nullptr);
    FUNDSETONETIMECHARGE(nullptr);
    CUSER = "tester";
    SETTSAVE("Admin Email", Value("admin@example.com"));
  }
  void TearDown() override {
    FUNDSETCALCTXNFEE(nullptr);
    FUNDSETONETIMECHARGE(nullptr);
    DbFixture::TearDown();
  }

  // A merchant with these cargo tags (tag=value pairs).
  void AddMerchant(const std::string& id,
                   const std::vector<std::pair<std::string, std::string>>& cargo,
                   const std::string& status = "A") {
    TagValue tv;
    for (const auto& [k, v] : cargo) tv.Set(k, Value(v));
    ASSERT_TRUE(OSERVER->Execute(
        SQLSUBSTITUTE("INSERT INTO merchant (MerchID, Name, Status, Cargo) VALUES (%1, %2, %3, %4)",
                      id, "Shop " + id, status, tv.GetTVString())));
    MERCHCACHECLEAR();
  }

  static TFundLoad Row(const std::string& merch, const std::string& type, const char* amount,
                       const std::string& ref, const std::string& dt = "20261213101500") {
    TFundLoad r = TFundLoad::New();
    r.MerchID = merch;
    r.DateTime = dt;
    r.PostDate = "20261214093000";
    r.FileName = "PAYREF1";
    r.TranType = type;
    r.RefNum = ref;
    r.Amount = D(amount);
    r.Source = "EL123456";
    return r;
  }

  MapRef Stored(int64_t id) { return SQLGETHASH("SELECT * FROM funding WHERE id=%1", Value(id)); }
  long long Count(const std::string& where) {
    return db->Count("SELECT COUNT(*) FROM funding WHERE " + where);
  }
  long long Mails(const std::string& subject) {
    return db->Count("SELECT COUNT(*) FROM MailOut WHERE Subject='" + subject + "'");
  }
};

// ---- Withheld fees -----------------------------------------------------------------

struct FeeCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> cargo;
  const char* type;
  const char* amount;
  const char* userFee;
  const char* platform;
  const char* fees;
  const char* total;
  const char* storedType;
};

TEST_F(FundingTest, WithheldFeesByMerchantAndKind) {
  const std::vector<std::pair<std::string, std::string>> setFee = {
      {"IsFunding", "Y"},   {"PrepayMethod", "SET"}, {"HoldCRTxn", "0.25"},
      {"HoldCRPer", "2.5"}, {"CRRefFee", "25"},      {"CRRefDisc", "2.5"}};
  const std::vector<std::pair<std::string, std::string>> plain = {{"IsFunding", "Y"},
                                                                  {"HoldCRPer", "2.5"}};
  const std::vector<std::pair<std::string, std::string>> discOnly = {
      {"IsFunding", "Y"}, {"PrepayMethod", "SET"}, {"HoldCRPer", "2.5"}, {"CRRefDisc", "2.5"}};
  const std::vector<std::pair<std::string, std::string>> junk = {
      {"IsFunding", "Y"}, {"PrepayMethod", "SET"}, {"HoldCRTxn", "abc"}, {"HoldCRPer", ""}};
  const std::vector<FeeCase> cases = {
      {"user fee wins over prepay", setFee, "SALE", "100.00", "2.50", "0", "2.50", "97.50", "SALE"},
      {"set fee plus platform", setFee, "SALE", "40.00", "0", "0.10", "1.35", "38.65", "SALE"},
      {"purchase stored as sale", setFee, "PURC", "40.00", "0", "0", "1.25", "38.75", "SALE"},
      {"prepaid return", setFee, "RETU", "-40.00", "0", "0.10", "-0.75", "-39.25", "RETU"},
      {"not prepaying, platform on sale", plain, "SALE", "40.00", "0", "0.10", "0.10", "39.90",
       "SALE"},
      {"not prepaying return", plain, "RETU", "-40.00", "0", "0.10", "0.00", "-40.00", "RETU"},
      {"half cent rounds up", discOnly, "SALE", "0.70", "0", "0", "0.02", "0.68", "SALE"},
      {"negative half cent rounds away from zero", discOnly, "RETU", "-0.70", "0", "0", "-0.02",
       "-0.68", "RETU"},
      {"non-numeric cargo reads as 0", junk, "SALE", "40.00", "0", "0", "0.00", "40.00", "SALE"},
      {"void keeps caller's fees", setFee, "VOID", "-40.00", "0", "0.10", "0.00", "-40.00", "VOID"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string merch = "MF" + std::to_string(++n);
    AddMerchant(merch, c.cargo);
    TFundLoad r = Row(merch, c.type, c.amount, "REF" + std::to_string(n));
    r.UserFee = D(c.userFee);
    r.Platform = D(c.platform);
    ASSERT_EQ(r.Save(), "A");
    const MapRef s = Stored(r.id);
    ASSERT_TRUE(s && !s->Empty());
    EXPECT_EQ(s->Get("TranType").Text(), c.storedType);
    EXPECT_EQ(s->Get("Fees").Number(), D(c.fees));
    EXPECT_EQ(s->Get("Total").Number(), D(c.total));
    EXPECT_EQ(r.Fees, D(c.fees));
  }
}

TEST_F(FundingTest, CalcPrepayUsesTheBillingPlanCalculator) {
  AddMerchant("MCALC", {{"IsFunding", "Y"}, {"PrepayMethod", "CALC"}});
  std::string seenCode;
  FUNDSETCALCTXNFEE([&](const std::string& merch, const Decimal& amount, const std::string& code) {
    seenCode = code;
    EXPECT_EQ(merch, "MCALC");
    return amount * D("0.0333");  // 3.33 % gives a split cent
  });
  TFundLoad r = Row("MCALC", "SALE", "10.05", "R1");
  r.ICCode = "VI123";
  ASSERT_EQ(r.Save(), "A");
  EXPECT_EQ(seenCode, "VI123");
  EXPECT_EQ(Stored(r.id)->Get("Fees").Number(), D("0.33"));  // 0.334665
  EXPECT_EQ(Stored(r.id)->Get("Total").Number(), D("9.72"));
}

// ---- Funding profile ----------------------------------------------------------------

TEST_F(FundingTest, ProfileReadsTheMerchantsCargoAndItsBillingPlan) {
  AddMerchant("MPRO", {{"IsFunding", "Y"},
                       {"FundingFreq", "M"},
                       {"HoldCRPer", "2.5"},
                       {"HoldCRTxn", "0.25"},
                       {"HoldDBPer", "1"},
                       {"HoldDBTxn", "0.10"},
                       {"ReservePercent", "10"},
                       {"ReserveDays", "30"},
                       {"ReserveMinimum", "abc"},
                       {"ReserveMaximum", "500"},
                       {"DelayDays", "2"},
                       {"SettFee", "1.50"},
                       {"BillPlan", "FC"}});
  FundingProfile p = FundingProfile::New("MPRO");
  EXPECT_TRUE(p.IsFunded);
  EXPECT_FALSE(p.IsCustPay);
  EXPECT_EQ(p.Freq, "M");
  EXPECT_EQ(p.CRPercent, D("2.5"));
  EXPECT_EQ(p.CRTran, D("0.25"));
  EXPECT_EQ(p.DBPercent, D("1"));
  EXPECT_EQ(p.DBTran, D("0.10"));
  EXPECT_EQ(p.ResPercent, D("10"));
  EXPECT_EQ(p.ResDays, D("30"));
  EXPECT_EQ(p.ResMin, D("0"));  // not a number
  EXPECT_EQ(p.ResMax, D("500"));
  EXPECT_EQ(p.DelayDays, D("2"));
  EXPECT_EQ(p.SettFee, D("1.50"));

  // Customer-pay is the plan the merchant bills under, its own or, without
  // one, the company's default plan.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cargo;
    const char* defaultPlan;
    bool custPay;
  };
  const std::vector<Case> cases = {
      {"own plan CP", {{"BillPlan", "CP"}}, "FC", true},
      {"own plan FC over a CP default", {{"BillPlan", "FC"}}, "CP", false},
      {"no plan, default CP", {}, "CP", true},
      {"no plan, default FC", {}, "FC", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plan = c.defaultPlan;
    MERCHSETBILLPLANDEFAULT([plan] { return plan; });
    const std::string id = "MCP" + std::to_string(++n);
    AddMerchant(id, c.cargo);
    EXPECT_EQ(FundingProfile::New(id).IsCustPay, c.custPay);
  }
  MERCHSETBILLPLANDEFAULT(nullptr);

  // An unknown merchant: the defaults.
  p = FundingProfile::New("NOBODY");
  EXPECT_FALSE(p.IsFunded);
  EXPECT_FALSE(p.IsCustPay);
  EXPECT_EQ(p.Freq, "W");
  EXPECT_EQ(p.ResMax, D("0"));
}

// ---- Running balance and duplicates -----------------------------------------------

TEST_F(FundingTest, RunningBalanceFollowsSavedRowsAndSkipsDuplicates) {
  AddMerchant("MBAL", {{"IsFunding", "Y"}});
  // A payout left 100.00 in reserve; its taken row is settled.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, TranType, SettNum, Amount, Fees, Total, Balance) "
      "VALUES ('MBAL','2026-12-10 00:00:01','SETT','10001',400,0,400,100),"
      "('MBAL','2026-12-10 09:00:00','SALE','10001',500,0,500,500)"));

  TFundLoad a = Row("MBAL", "SALE", "50.00", "A1");
  ASSERT_EQ(a.Save(), "A");
  EXPECT_EQ(a.StartBal, D("100"));
  EXPECT_EQ(Stored(a.id)->Get("Balance").Number(), D("150.00"));

  TFundLoad dup = Row("MBAL", "SALE", "50.00", "A1");
  EXPECT_EQ(dup.Save(), "D");

  TFundLoad b = Row("MBAL", "RETU", "-20.00", "B1");
  ASSERT_EQ(b.Save(), "A");
  EXPECT_EQ(Stored(b.id)->Get("Balance").Number(), D("130.00"));

  // Adjustments, transfers and file rows keep the caller's balance (0).
  TFundLoad adj = Row("MBAL", "AJMT", "5.00", "Goodwill");
  ASSERT_EQ(adj.Save(), "A");
  EXPECT_EQ(Stored(adj.id)->Get("Balance").Number(), D("0"));
  EXPECT_EQ(Stored(adj.id)->Get("Total").Number(), D("5.00"));

  // A new process (nothing remembered) reads the ledger: 100 + 50 - 20 + 5.
  FUNDBALANCEFORGET();
  TFundLoad c = Row("MBAL", "SALE", "1.00", "C1");
  ASSERT_EQ(c.Save(), "A");
  EXPECT_EQ(c.StartBal, D("135.00"));
  EXPECT_EQ(Stored(c.id)->Get("Balance").Number(), D("136.00"));
}

// The balance is remembered per merchant, but a row written by anyone else
// (another workstation, or a kind whose balance Save does not keep) makes
// the next Save read the ledger again.
TEST_F(FundingTest, RememberedBalancesFollowRowsWrittenElsewhere) {
  AddMerchant("MA", {{"IsFunding", "Y"}});
  AddMerchant("MB", {{"IsFunding", "Y"}});
  ASSERT_EQ(Row("MA", "SALE", "10.00", "A1").Save(), "A");
  ASSERT_EQ(Row("MB", "SALE", "20.00", "B1").Save(), "A");
  TFundLoad a2 = Row("MA", "SALE", "1.00", "A2");
  ASSERT_EQ(a2.Save(), "A");
  EXPECT_EQ(a2.StartBal, D("10.00"));

  // Another workstation posts to MA; this one's next MA row must count it.
  auto ws2 = Workstation2();
  ASSERT_TRUE(ws2->Execute(
      "INSERT INTO funding (MerchID, DateTime, FileName, RefNum, SettNum, TranType, Amount, "
      "Fees, Total) VALUES ('MA','2026-12-13 11:00:00','PAYREF9','W1','','SALE',30,0,30)"));
  TFundLoad a3 = Row("MA", "SALE", "2.00", "A3");
  ASSERT_EQ(a3.Save(), "A");
  EXPECT_EQ(a3.StartBal, D("41.00"));
  EXPECT_EQ(Stored(a3.id)->Get("Balance").Number(), D("43.00"));

  // An adjustment saved here moves the balance too.
  ASSERT_EQ(Row("MB", "AJMT", "5.00", "Goodwill").Save(), "A");
  TFundLoad b2 = Row("MB", "SALE", "1.00", "B2");
  ASSERT_EQ(b2.Save(), "A");
  EXPECT_EQ(b2.StartBal, D("25.00"));

  // A rolled-back row leaves no balance behind, also without a forget.
  ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
  ASSERT_EQ(Row("MB", "SALE", "100.00", "B3").Save(), "A");
  ASSERT_TRUE(OSERVER->Execute("ROLLBACK"));
  TFundLoad b4 = Row("MB", "SALE", "1.00", "B4");
  ASSERT_EQ(b4.Save(), "A");
  EXPECT_EQ(b4.StartBal, D("26.00"));
  EXPECT_EQ(b4.Balance, FUNDBALANCE("MB"));
  EXPECT_EQ(a3.Balance, FUNDBALANCE("MA"));
}

// The posting's search: a row of the same merchant, file and reference at
// any time, with its FundRef; a Save straight after one that found nothing
// still keeps the balance and the duplicate rule.
TEST_F(FundingTest, FindPostedGivesTheRowAndReadiesTheSave) {
  AddMerchant("MFP", {{"IsFunding", "Y"}});
  TFundLoad first = Row("MFP", "SALE", "10.00", "R1");
  ASSERT_EQ(first.Save(), "A");

  TFundLoad again = Row("MFP", "SALE", "10.00", "R1", "20250101000000");
  std::string ref;
  EXPECT_EQ(again.FindPosted(&ref), first.id);
  EXPECT_EQ(ref, first.FundRef);

  TFundLoad next = Row("MFP", "SALE", "5.00", "R2");
  ref = "unchanged";
  EXPECT_EQ(next.FindPosted(&ref), 0);
  ASSERT_EQ(next.Save(), "A");
  EXPECT_EQ(next.StartBal, D("10.00"));
  EXPECT_EQ(Stored(next.id)->Get("Balance").Number(), D("15.00"));

  // Changed after the search: Save looks again and refuses the duplicate.
  TFundLoad changed = Row("MFP", "SALE", "5.00", "R3");
  EXPECT_EQ(changed.FindPosted(), 0);
  changed.RefNum = "R1";
  EXPECT_EQ(changed.Save(), "D");
  EXPECT_EQ(Count("MerchID='MFP'"), 2);
}

TEST_F(FundingTest, NewRowsDrawDistinctFundRefs) {
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    const std::string ref = TFundLoad::New().FundRef;
    EXPECT_EQ(ref.size(), 20u);
    EXPECT_TRUE(seen.insert(ref).second) << ref;
  }
}

TEST_F(FundingTest, DuplicateRule) {
  AddMerchant("MDUP", {{"IsFunding", "Y"}});
  TFundLoad first = Row("MDUP", "SALE", "10.00", "R1");
  ASSERT_EQ(first.Save(), "A");

  struct Case {
    const char* name;
    std::string merch, dt, file, ref;
    const char* expect;
  };
  const std::vector<Case> cases = {
      {"same merchant, time, file and reference", "MDUP", "20261213101500", "PAYREF1", "R1", "D"},
      {"other time", "MDUP", "20261213101501", "PAYREF1", "R1", "A"},
      {"other file", "MDUP", "20261213101500", "PAYREF2", "R1", "A"},
      {"other reference", "MDUP", "20261213101500", "PAYREF1", "R2", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFundLoad r = Row(c.merch, "SALE", "10.00", c.ref, c.dt);
    r.FileName = c.file;
    EXPECT_EQ(r.Save(), c.expect);
  }
  EXPECT_EQ(Count("MerchID='MDUP'"), 4);

  // Still refused once the first row is settled.
  ASSERT_TRUE(OSERVER->Execute(
      SQLSUBSTITUTE("UPDATE funding SET SettNum='10002' WHERE id=%1", Value(first.id))));
  EXPECT_EQ(Row("MDUP", "SALE", "10.00", "R1").Save(), "D");

  // The posting's own rule ignores the date-time.
  TFundLoad probe = Row("MDUP", "SALE", "10.00", "R1", "20250101000000");
  EXPECT_EQ(probe.SearchDupFundingId(), first.id);
  probe.RefNum = "NONE";
  EXPECT_EQ(probe.SearchDupFundingId(), 0);
}

// Two workstations posting the same row at the same moment: both pass the
// read check, the server lets only one insert through.
TEST_F(FundingTest, TwoWorkstationsPostTheSameRowOnce) {
  AddMerchant("MRACE", {{"IsFunding", "Y"}});
  for (const bool otherCommits : {true, false}) {
    SCOPED_TRACE(otherCommits ? "other workstation commits" : "other workstation rolls back");
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM funding"));
    FUNDBALANCEFORGET();
    auto ws2 = Workstation2();
    ASSERT_TRUE(ws2->Execute("START TRANSACTION"));
    ASSERT_TRUE(ws2->Execute(
        "INSERT INTO funding (MerchID, DateTime, FileName, RefNum, SettNum, TranType, Amount, "
        "Fees, Total) VALUES ('MRACE','2026-12-13 10:15:00','PAYREF1','R1','','SALE',10,0,10)"));

    TFundLoad mine = Row("MRACE", "SALE", "10.00", "R1");
    std::string code;
    const unsigned long myThread = OSERVER->ThreadId();
    std::thread t([&] { code = mine.Save(); });
    // Wait until this workstation's insert waits on the other's row lock.
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
      waiting = db->Count("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" +
                          std::to_string(myThread) + " AND INFO LIKE 'INSERT INTO funding%'") > 0;
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting);
    ASSERT_TRUE(ws2->Execute(otherCommits ? "COMMIT" : "ROLLBACK"));
    t.join();
    EXPECT_EQ(code, otherCommits ? "D" : "A");
    EXPECT_EQ(Count("MerchID='MRACE' AND RefNum='R1'"), 1);
  }
}

TEST_F(FundingTest, FailedAppendIsReportedAndForgetsNothing) {
  AddMerchant("MERR", {{"IsFunding", "Y"}});
  TFundLoad ok = Row("MERR", "SALE", "10.00", "R1");
  ASSERT_EQ(ok.Save(), "A");
  ASSERT_TRUE(OSERVER->Execute("ALTER TABLE funding ADD COLUMN Blocker INT NOT NULL"));
  ASSERT_TRUE(OSERVER->Execute("SET SESSION sql_mode='STRICT_ALL_TABLES'"));
  TFundLoad bad = Row("MERR", "SALE", "7.00", "R2");
  bad.CardNum = "4111111111111111";
  EXPECT_EQ(bad.Save(), "E");
  EXPECT_EQ(bad.id, 0);
  EXPECT_FALSE(bad.LastError.empty());
  ASSERT_TRUE(OSERVER->Execute("SET SESSION sql_mode='NO_ENGINE_SUBSTITUTION'"));
  ASSERT_TRUE(OSERVER->Execute("ALTER TABLE funding DROP COLUMN Blocker"));
  const std::string logged = MEMOREAD(PROGRAMPATH("SQLERROR.txt"));
  EXPECT_NE(logged.find("Merch:MERR"), std::string::npos);
  EXPECT_NE(logged.find("INSERT INTO funding"), std::string::npos);
  EXPECT_EQ(logged.find("4111111111111111"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("111111111111"), std::string::npos) << logged;
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Message LIKE 'SQL APPEND ERROR : %'"),
            1);
  // The failed row left the remembered balance alone.
  TFundLoad next = Row("MERR", "SALE", "1.00", "R3");
  ASSERT_EQ(next.Save(), "A");
  EXPECT_EQ(next.StartBal, D("10.00"));
}

TEST_F(FundingTest, UnfundedMerchantIsLoggedButPosted) {
  AddMerchant("MNOF", {});
  TFundLoad r = Row("MNOF", "SALE", "10.00", "R1");
  EXPECT_EQ(r.Save(), "A");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog WHERE Message="
                      "'Funding transaction posted to unfunded merchant - MNOF'"),
            1);
}

TEST_F(FundingTest, LoadAndUpdateRoundTrip) {
  AddMerchant("MLU", {{"IsFunding", "Y"}});
  TFundLoad r = Row("MLU", "SALE", "12.34", "O'Brien \\ ref");
  r.Cargo = "GATEREF=G1";
  ASSERT_EQ(r.Save(), "A");
  TFundLoad back;
  ASSERT_TRUE(back.Load(r.id));
  EXPECT_EQ(back.RefNum, "O'Brien \\ ref");
  EXPECT_EQ(back.DateTime, "20261213101500");
  EXPECT_EQ(back.FundRef, r.FundRef);
  EXPECT_EQ(back.FundRef.size(), 20u);
  EXPECT_EQ(back.Cargo, "GATEREF=G1");
  back.SettNum = "10009";
  EXPECT_TRUE(back.Update());
  EXPECT_EQ(Stored(r.id)->Get("SettNum").Text(), "10009");

  TFundLoad fresh;
  EXPECT_FALSE(fresh.Update());
  EXPECT_FALSE(fresh.Load(int64_t{987654}));
  EXPECT_TRUE(op->Saw("Cannot update a new record"));
  EXPECT_TRUE(op->Saw("Funding record not found"));
}

// ---- FUNDBALANCE --------------------------------------------------------------------

TEST_F(FundingTest, BalanceCountsWhatIsOwedOnce) {
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, FileName, TranType, SettNum, Amount, Fees, Total, "
      "Balance, RefNum) VALUES "
      // older payout, then the newest one (its balance is the reserve kept)
      "('MB','2026-12-01 00:00:01','','SETT','10001',80,0,80,20,''),"
      "('MB','2026-12-08 00:00:01','','SETT','10002',300,0,300,30,''),"
      // rows the newest payout took, on its cut-off day: inside its balance
      "('MB','2026-12-08 09:00:00','F1','SALE','10002',200,6,194,0,'a'),"
      "('MB','2026-12-08 23:00:00','F1','SALE','10002',100,3,97,0,'b'),"
      // not taken yet: a late row of the cut-off day and newer rows, net of fees
      "('MB','2026-12-08 23:30:00','F2','SALE','',50,1.50,48.50,0,'c'),"
      "('MB','2026-12-10 10:00:00','F2','RETU','',-10,0,-10,0,'d'),"
      "('MB','2026-12-11 12:00:01','','AJMT','',5,0,5,0,'e'),"
      // waiting for its file: no fees yet
      "('MB','2026-12-12 10:00:00','PENDING','SALE','',20,0,0,0,'f'),"
      // a funding-file row and another merchant's rows are not the merchant's
      "('','2026-12-09 00:00:01','F2','FUND','',999,0,999,0,'g'),"
      "('MX','2026-12-10 10:00:00','F2','SALE','',777,0,777,0,'h')"));
  // 30 + 48.50 - 10 + 5 + 20
  EXPECT_EQ(FUNDBALANCE("MB"), D("93.50"));

  // Without a payout: every unsettled row since 2016.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, FileName, TranType, SettNum, Amount, Fees, Total, "
      "RefNum) VALUES ('MN','2015-06-01 10:00:00','F0','SALE','',1000,0,1000,'old'),"
      "('MN','2016-01-02 10:00:00','F0','SALE','',40,1,39,'x'),"
      "('MN','2026-12-12 10:00:00','F0','SALE','',60,2,58,'y')"));
  EXPECT_EQ(FUNDBALANCE("MN"), D("97.00"));
  EXPECT_EQ(FUNDBALANCE("NOBODY"), D("0"));
}

TEST_F(FundingTest, BalanceStartsFromTheLastSettlementPostedWhateverItsDate) {
  // The merchant's delay grew between two payouts: the later settlement
  // carries the earlier cut-off date. Its balance is the one the next payout
  // opens with.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, FileName, TranType, SettNum, Amount, Fees, Total, "
      "Balance, RefNum) VALUES "
      "('MD','2026-12-08 00:00:01','','SETT','10001',300,0,300,30,''),"
      "('MD','2026-12-06 00:00:01','','SETT','10002',50,0,50,12,''),"
      "('MD','2026-12-09 10:00:00','F3','SALE','',40,1,39,0,'a')"));
  EXPECT_EQ(FUNDBALANCE("MD"), D("51.00"));  // 12 + 39

  // A new row's provisional balance starts from there too.
  AddMerchant("MD", {{"IsFunding", "Y"}});
  TFundLoad r = Row("MD", "SALE", "10.00", "b");
  ASSERT_EQ(r.Save(), "A");
  EXPECT_EQ(r.Balance, D("61.00"));
}

// ---- The funding-due alert ---------------------------------------------------------

struct AlertCase {
  const char* name;
  const char* now;  // 2026-12-14 is a Monday, 2026-12-01 a Tuesday
  bool weekly;
  const char* lastRun;
  const char* freq;  // the one funded merchant's frequency ("" none)
  const char* status;
  bool funded;
  bool expect;
};

TEST_F(FundingTest, FundingDueAlert) {
  const std::vector<AlertCase> cases = {
      {"before noon", "20261214115959", false, "20261211", "D", "A", true, false},
      {"daily merchant after noon", "20261214120000", false, "20261211", "D", "A", true, true},
      {"run done today", "20261214130000", false, "20261214", "D", "A", true, false},
      {"saturday", "20261219130000", false, "20261211", "D", "A", true, false},
      {"weekly merchant on first business day of the week", "20261214130000", false, "20261211",
       "W", "A", true, true},
      {"weekly merchant on a tuesday", "20261215130000", false, "20261214", "W", "A", true, false},
      {"monthly merchant on first business day of the month", "20261201130000", false, "20261130",
       "M", "A", true, true},
      {"monthly merchant mid-month", "20261214130000", false, "20261211", "M", "A", true, false},
      {"unfunded merchant", "20261214130000", false, "20261211", "D", "A", false, false},
      {"inactive merchant", "20261214130000", false, "20261211", "D", "C", true, false},
      {"empty frequency", "20261214130000", false, "20261211", "", "A", true, false},
      {"weekly mode: tuesday after monday run", "20261215130000", true, "20261214", "", "A", true,
       false},
      {"weekly mode: tuesday after last week's run", "20261215130000", true, "20261208", "", "A",
       true, true},
      {"weekly mode: wednesday, eight days on", "20261216130000", true, "20261208", "", "A", true,
       true},
      {"weekly mode: wednesday, seven days on", "20261216130000", true, "20261209", "", "A", true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM merchant"));
    std::vector<std::pair<std::string, std::string>> cargo;
    if (c.funded) cargo.push_back({"IsFunding", "Y"});
    cargo.push_back({"FundingFreq", c.freq});
    AddMerchant("MAL", cargo, c.status);
    clock->Set(c.now);
    SETTSAVE("FundWeekly", Value(c.weekly));
    SETTSAVE("LastFundingRun", Value(std::string(c.lastRun)));
    EXPECT_EQ(FUNDINGCHECKALERT(), c.expect);
  }
}

TEST_F(FundingTest, AlertIsOffOnAHolidayAndMailsOnceADayAfterTwo) {
  AddMerchant("MAL", {{"IsFunding", "Y"}, {"FundingFreq", "D"}});
  SETTSAVE("LastFundingRun", Value("20261211"));
  SETTSAVECOMMON(HOLIDAYSETTING, Value(Array{Value("20261215")}));
  clock->Set("20261215150000");
  EXPECT_FALSE(FUNDINGCHECKALERT());

  clock->Set("20261214135900");
  EXPECT_TRUE(FUNDINGCHECKALERT());
  EXPECT_EQ(Mails("Funding Not Run Yet"), 0);
  clock->Set("20261214140100");
  EXPECT_TRUE(FUNDINGCHECKALERT());
  clock->Set("20261214160000");
  EXPECT_TRUE(FUNDINGCHECKALERT());
  EXPECT_EQ(Mails("Funding Not Run Yet"), 1);
  EXPECT_EQ(db->Scalar("SELECT Body FROM MailOut WHERE Subject='Funding Not Run Yet'"),
            "Please run the funding (corvanta_test)");
  clock->Set("20261216140100");
  EXPECT_TRUE(FUNDINGCHECKALERT());
  EXPECT_EQ(Mails("Funding Not Run Yet"), 2);
}

// A day whose mail could not be recorded (the program stopped between the
// two, or the server refused the setting) is not mailed again at every
// tick, nor by a second workstation while the first one mails.
TEST_F(FundingTest, AlertMailIsNeverQueuedTwiceForADay) {
  AddMerchant("MAL", {{"IsFunding", "Y"}, {"FundingFreq", "D"}});
  SETTSAVE("LastFundingRun", Value("20261211"));
  SETTSAVE("LastFundingEmail", Value("20261211"));
  db->Exec("CREATE TRIGGER keep_day BEFORE UPDATE ON Settings FOR EACH ROW "
           "IF NEW.VarName = 'LastFundingEmail' THEN "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
  for (const char* at : {"20261214140100", "20261214140200", "20261214150000"}) {
    clock->Set(at);
    EXPECT_TRUE(FUNDINGCHECKALERT());
  }
  EXPECT_LE(Mails("Funding Not Run Yet"), 1);
  db->Exec("DROP TRIGGER keep_day");

  // Another workstation holds the alert's lock: it is mailing the day.
  clock->Set("20261215150000");
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute(SQLSUBSTITUTE("DO GET_LOCK(%1, 0)", DBLOCKNAME("fundingalert"))));
  const long long before = Mails("Funding Not Run Yet");
  EXPECT_TRUE(FUNDINGCHECKALERT());
  EXPECT_EQ(Mails("Funding Not Run Yet"), before);
}

// The scan reads the funded merchants in one statement, however many there are.
TEST_F(FundingTest, AlertReadsTheMerchantsAsOneSet) {
  for (int i = 10; i < 50; ++i)
    AddMerchant("MS" + std::to_string(i), {{"IsFunding", "Y"}, {"FundingFreq", "M"}});
  SETTSAVE("LastFundingRun", Value("20261211"));
  clock->Set("20261214130000");  // a Monday mid-month: no monthly merchant is due
  EXPECT_FALSE(FUNDINGCHECKALERT());
  MERCHCACHECLEAR();
  const int64_t before = Selects();
  EXPECT_FALSE(FUNDINGCHECKALERT());
  EXPECT_LT(Selects() - before, 20);

  AddMerchant("MS99", {{"IsFunding", "Y"}, {"FundingFreq", "D"}});
  EXPECT_TRUE(FUNDINGCHECKALERT());
}

// ---- Operator actions ----------------------------------------------------------------

TEST_F(FundingTest, AdjustmentPostsOnceAndOffersTheOffsetCharge) {
  AddMerchant("MADJ", {{"IsFunding", "Y"}, {"FundingFreq", "D"}});
  std::vector<FundOneTimeCharge> charges;
  FUNDSETONETIMECHARGE([&](const FundOneTimeCharge& c) { charges.push_back(c); });

  op->Answer("Goodwill credit|-12.50");
  op->Answer("yes");  // post
  op->Answer("yes");  // offset charge
  FUNDPOSTADJUST("MADJ");
  ASSERT_EQ(Count("TranType='AJMT'"), 1);
  const MapRef row = SQLGETHASH("SELECT * FROM funding WHERE TranType='AJMT'");
  EXPECT_EQ(row->Get("DateTime").Text(), "2026-12-13 12:00:01");
  EXPECT_EQ(row->Get("RefNum").Text(), "Goodwill credit");
  EXPECT_EQ(row->Get("Amount").Number(), D("-12.50"));
  EXPECT_EQ(row->Get("Total").Number(), D("-12.50"));
  EXPECT_EQ(row->Get("CardType").Text(), "DEBIT");
  EXPECT_EQ(row->Get("Source").Text(), "tester");
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(charges[0].amount, D("12.50"));
  EXPECT_TRUE(charges[0].credit);
  EXPECT_TRUE(op->Saw("Post adjustment of $-12.50\r\nReason: Goodwill credit\r\nto account MADJ"));

  // The same adjustment again the same day is a duplicate.
  op->Answer("Goodwill credit|-12.50");
  op->Answer("yes");
  FUNDPOSTADJUST("MADJ");
  EXPECT_TRUE(op->Saw("Adjustment not added\r\nDUPLICATE TRANSACTION"));
  EXPECT_EQ(Count("TranType='AJMT'"), 1);

  // While today's payout is due, nothing is posted.
  clock->Set("20261214130000");
  SETTSAVE("LastFundingRun", Value("20261211"));
  FUNDPOSTADJUST("MADJ");
  EXPECT_TRUE(op->Saw("Cannot post adjustments until funding has been done."));
}

TEST_F(FundingTest, ChargebackWritesItsRowAndItsFileTogether) {
  AddMerchant("MCB", {{"IsFunding", "Y"}});
  std::vector<FundOneTimeCharge> charges;
  FUNDSETONETIMECHARGE([&](const FundOneTimeCharge& c) { charges.push_back(c); });
  SETTSAVE("Chargeback Fee", Value("35.00"));

  // The note opens in the task window; closing it saves the note.
  std::string noteDesc, noteMerch;
  KitWhenModal([&](QWidget* modal) {
    kit::Window* w = KitFindWindow(TASKMGRWINDOWNAME);
    if (!w || KitModalName(modal) != TASKMGRWINDOWNAME) return;
    noteDesc = w->Get("l_desc", "Value").Text();
    noteMerch = w->Get("l_merch", "Value").Text();
    w->Release();
  });
  op->Answer("CASE77|25.00|4111111111111111");
  op->Answer("yes");
  FUNDPOSTCHARGEBACK("MCB");
  EXPECT_EQ(noteDesc, "Chargeback Posted to Account");
  EXPECT_NE(noteMerch.find("MCB"), std::string::npos) << noteMerch;
  const MapRef chbk = SQLGETHASH("SELECT * FROM funding WHERE TranType='CHBK'");
  const MapRef file = SQLGETHASH("SELECT * FROM funding WHERE TranType='FUND'");
  ASSERT_FALSE(chbk->Empty());
  ASSERT_FALSE(file->Empty());
  EXPECT_EQ(chbk->Get("Amount").Number(), D("-25.00"));
  EXPECT_EQ(chbk->Get("CardType").Text(), "VISA");
  EXPECT_EQ(chbk->Get("CardNum").Text(), "************1111");
  EXPECT_EQ(chbk->Get("FileName").Text(), "CHBK_CASE77");
  EXPECT_EQ(file->Get("MerchID").Text(), "");
  EXPECT_EQ(file->Get("FundRef").Text(), chbk->Get("FundRef").Text());
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(charges[0].description, "Chargeback Fee");
  EXPECT_EQ(charges[0].amount, D("35.00"));
  EXPECT_FALSE(charges[0].credit);
  // The card number is never shown in clear.
  for (const auto& t : op->Texts()) EXPECT_EQ(t.find("4111111111111111"), std::string::npos) << t;
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Notes WHERE Description='Chargeback Posted to Account' "
                      "AND MerchID='MCB' AND Type='NOTE'"),
            1);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM NoteItems WHERE Content='Post chargeback of "
                      "$25.00\r\nCase Num: CASE77\r\nCard Num: ************1111'"),
            1);

  // Again: refused as a whole, no second file row, no second fee.
  op->Answer("CASE77|25.00|4111111111111111");
  op->Answer("yes");
  FUNDPOSTCHARGEBACK("MCB");
  EXPECT_TRUE(op->Saw("Chargeback not added\r\nDUPLICATE TRANSACTION"));
  EXPECT_EQ(Count("FileName='CHBK_CASE77'"), 2);
  EXPECT_EQ(charges.size(), 1u);
}

// Typed amounts are rounded to the cent once, half away from zero, before
// they are shown or posted; a chargeback of no cents or of a negative amount
// (a credit that would still bear the fee) is refused before any question.
TEST_F(FundingTest, TypedAmountsAreWholeCentsAndAChargebackMustBeAboveZero) {
  AddMerchant("MAMT", {{"IsFunding", "Y"}});
  std::vector<FundOneTimeCharge> charges;
  FUNDSETONETIMECHARGE([&](const FundOneTimeCharge& c) { charges.push_back(c); });
  const std::string refused = "Chargeback not added\r\nThe amount must be more than zero";
  struct Case {
    bool chargeback;
    const char* typed;
    const char* stored;  // the row's Amount and Total; nullptr: nothing posted
    const char* asked;   // the amount in the question; nullptr: not asked
  } cases[] = {
      {true, "12.505", "-12.51", "12.51"},    {true, "0.005", "-0.01", "0.01"},
      {true, "0.00", nullptr, nullptr},       {true, "0.004", nullptr, nullptr},
      {true, "-25.00", nullptr, nullptr},     {true, "-0.005", nullptr, nullptr},
      {false, "-12.505", "-12.51", "-12.51"}, {false, "12.495", "12.50", "12.50"},
      {false, "-0.004", nullptr, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chargeback ? "chargeback " : "adjustment ") + c.typed);
    db->Exec("DELETE FROM funding");
    FUNDBALANCEFORGET();
    op->shown.clear();
    op->answers.clear();
    charges.clear();
    const std::string ref = "CASE" + std::to_string(++n);
    op->Answer(ref + "|" + c.typed + (c.chargeback ? "|4111111111111111" : ""));
    op->Answer("yes");
    op->Answer("no");  // no offset charge for an adjustment
    if (c.chargeback) {
      // A posted chargeback opens its note in the task window: closed at once.
      KitWhenModal([](QWidget* modal) {
        kit::Window* w = KitFindWindow(TASKMGRWINDOWNAME);
        if (modal && w && KitModalName(modal) == TASKMGRWINDOWNAME) w->Release();
      });
      FUNDPOSTCHARGEBACK("MAMT");
    } else {
      FUNDPOSTADJUST("MAMT");
    }
    const std::string question = c.chargeback ? "Post chargeback of $" : "Post adjustment of $";
    bool asked = false;
    for (const auto& t : op->Texts()) asked = asked || t.starts_with(question);
    EXPECT_EQ(asked, c.asked != nullptr);
    if (c.asked) {
      EXPECT_TRUE(op->Saw(question + c.asked + "\r\n" +
                          (c.chargeback ? "Case Num: " + ref + "\r\nCard Num: ************1111"
                                        : "Reason: " + ref) +
                          "\r\nto account MAMT"));
    }
    // A refused chargeback says why; an adjustment of no cents is nothing.
    EXPECT_EQ(op->Saw(refused), c.chargeback && !c.stored);
    if (!c.stored) {
      EXPECT_EQ(Count("1"), 0);
      EXPECT_TRUE(charges.empty());
      continue;
    }
    const MapRef row = SQLGETHASH("SELECT Amount, Total FROM funding WHERE TranType=%1",
                                  std::string(c.chargeback ? "CHBK" : "AJMT"));
    ASSERT_FALSE(row->Empty());
    EXPECT_EQ(row->Get("Amount").Number(), D(c.stored));
    EXPECT_EQ(row->Get("Total").Number(), D(c.stored));
    if (c.chargeback) {
      EXPECT_EQ(Count("TranType='FUND' AND Amount=" + std::string(c.stored)), 1);
    }
  }
}

// A case number as long as the box takes (30) is posted: its file name is
// cut to the column, the case number is kept whole in RefNum.
TEST_F(FundingTest, ChargebackWithTheLongestCaseNumberIsPosted) {
  AddMerchant("MCB", {{"IsFunding", "Y"}});
  KitWhenModal([](QWidget* modal) {
    kit::Window* w = KitFindWindow(TASKMGRWINDOWNAME);
    if (modal && w && KitModalName(modal) == TASKMGRWINDOWNAME) w->Release();
  });
  const std::string caseNum = "123456789012345678901234567890";
  op->Answer(caseNum + "|10.00|5500000000000004");
  op->Answer("yes");
  FUNDPOSTCHARGEBACK("MCB");
  EXPECT_FALSE(op->Saw("Chargeback not added\r\nAPPEND ERROR"));
  EXPECT_EQ(Count("TranType IN ('CHBK','FUND') AND FileName='CHBK_123456789012345' AND RefNum='" +
                  caseNum + "' AND Amount=-10"),
            2);
}

TEST_F(FundingTest, ChargebackWhoseFileRowFailsLeavesNoRow) {
  AddMerchant("MCB", {{"IsFunding", "Y"}});
  // Another chargeback file of the same case already exists for nobody.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO funding (MerchID, DateTime, FileName, RefNum, TranType, Amount) VALUES "
      "('','2026-12-13 12:00:01','CHBK_CASE9','CASE9','FUND',-5)"));
  op->Answer("CASE9|5.00|5500000000000004");
  op->Answer("yes");
  FUNDPOSTCHARGEBACK("MCB");
  EXPECT_TRUE(op->Saw("Chargeback not added\r\nDUPLICATE TRANSACTION"));
  EXPECT_EQ(Count("TranType='CHBK'"), 0);
}

}  // namespace
