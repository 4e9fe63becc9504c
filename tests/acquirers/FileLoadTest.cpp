// The transaction-row writer: its duplicate rule, the posted-once key, the
// many-rows path with its batch totals, re-runs and interrupted runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "acquirers/TFileLoad.h"
#include "acquirers/TransactionCls.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

class FileLoadTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CUSER = "tester";
    MERCHCACHECLEAR();
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
    ASSERT_TRUE(OSERVER->Execute(
        "INSERT INTO merchant (MerchID,Name,Status) VALUES ('MERCH001','Corner Shop','A'),"
        "('MERCH002','Closed Shop','C')"));
  }
  void TearDown() override {
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }

  static TFileLoad Sett(const std::string& merch = "MERCH001", const std::string& ref = "S-100") {
    TFileLoad r;
    r.MerchID = merch;
    r.PinPadID = "TERM000000001";
    r.DateTime = "20261214093000";
    r.PostDate = "20261214093000";
    r.Oper = "000";
    r.TranType = "SETT";
    r.Amount = Decimal::FromText("1234.56");
    r.RefNum = ref;
    r.Cargo = "SETTNUM=42";
    return r;
  }
  // A daily-file line with its own key.
  static TFileLoad Line(int n, const std::string& term = "TERM000000001",
                        const std::string& oper = "001", const std::string& type = "SALE",
                        const std::string& amount = "10.00") {
    TFileLoad r;
    r.MerchID = "MERCH001";
    r.PinPadID = term;
    r.Oper = oper;
    r.TranType = type;
    r.DateTime = "2026121" + std::to_string(n % 10) + "120000";
    r.PostDate = "20261214093000";
    r.Amount = Decimal::FromText(amount);
    r.CardNum = "****1111";
    r.LoadKey = TFILELOADKEY({"123456", "line", std::to_string(n)});
    return r;
  }
  static int64_t Count(const std::string& sql) {
    return SQLGETVALUE(SqlText(sql), Value(0)).Number().ToInt64();
  }
};

TEST_F(FileLoadTest, SameRowTwiceIsAddedThenDuplicate) {
  TFileLoad first = Sett();
  EXPECT_EQ(first.Save(), "A");
  EXPECT_GT(first.TranCode, 0);
  TFileLoad again = Sett();
  EXPECT_EQ(again.Save(), "D");
  EXPECT_EQ(again.TranCode, first.TranCode);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 1);
  MapRef row = SQLGETHASH("SELECT * FROM `transaction`");
  EXPECT_EQ(row->Get("TranType").Text(), "SETT");
  EXPECT_EQ(row->Get("Cargo").Text(), "SETTNUM=42");
  EXPECT_TRUE(row->Get("Approved").Logical());
  EXPECT_EQ(row->Get("Amount").Number(), Decimal::FromText("1234.56"));
  // Active merchant: no warning.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 0);
}

TEST_F(FileLoadTest, EachFieldOfTheRuleSeparatesRows) {
  ASSERT_EQ(Sett().Save(), "A");
  struct Case {
    const char* what;
    std::function<void(TFileLoad&)> change;
    const char* result;
  } cases[] = {
      {"RefNum", [](TFileLoad& r) { r.RefNum = "S-101"; }, "A"},
      {"Amount", [](TFileLoad& r) { r.Amount = Decimal::FromText("1234.57"); }, "A"},
      {"Oper", [](TFileLoad& r) { r.Oper = "002"; }, "A"},
      {"terminal", [](TFileLoad& r) { r.PinPadID = "TERM000000002"; }, "A"},
      {"approved", [](TFileLoad& r) { r.Approved = false; }, "A"},
      {"card", [](TFileLoad& r) { r.CardNum = "4111111111111111"; }, "A"},
      {"date only", [](TFileLoad& r) { r.DateTime = "20261215000000"; }, "D"},
      {"case of RefNum", [](TFileLoad& r) { r.RefNum = "s-100"; }, "D"},
      {"amount written longer", [](TFileLoad& r) { r.Amount = Decimal::FromText("1234.560"); },
       "D"},
  };
  for (const auto& c : cases) {
    TFileLoad r = Sett();
    c.change(r);
    EXPECT_EQ(r.Save(), c.result) << c.what;
  }
}

TEST_F(FileLoadTest, RuleAlsoFindsRowsOtherWritersStoredWithoutKey) {
  struct Case {
    const char* storedCard;
    const char* card;
    const char* result;
  } cases[] = {
      {"", "", "D"},  // an empty card matches stored empty cards
      {"***1234 ", "4111111111111234", "D"},
      {"***1234", "4111111111119999", "A"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string ref = "G-" + std::to_string(++n);
    ASSERT_TRUE(OSERVER->Execute(
        SQLSUBSTITUTE("INSERT INTO `transaction` "
                      "(MerchantID,PinPadID,Oper,TranType,CardNum,Amount,Approved,RefNum) "
                      "VALUES ('MERCH001','TERM000000001','001','SALE',%1,10,1,%2)",
                      c.storedCard, ref)));
    TFileLoad r;
    r.MerchID = "MERCH001";
    r.PinPadID = "TERM000000001";
    r.Oper = "001";
    r.TranType = "SALE";
    r.CardNum = c.card;
    r.Amount = Decimal(10);
    r.RefNum = ref;
    EXPECT_EQ(r.Save(), c.result) << c.storedCard << " / " << c.card;
  }
}

TEST_F(FileLoadTest, InactiveMerchantIsAddedAndWarned) {
  TFileLoad r = Sett("MERCH002");
  r.id_Processor = 0;
  EXPECT_EQ(r.Save(), "A");
  EXPECT_EQ(
      Count("SELECT COUNT(*) FROM ActivityLog WHERE Message='Inactive merchant MERCH002 posted a "
            "transaction' AND Type='FILE'"),
      1);
  MapRef mail = SQLGETHASH("SELECT * FROM MailOut ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(mail && !mail->Empty());
  EXPECT_EQ(mail->Get("Recip").Text(), "admin@corvanta.test");
  EXPECT_EQ(mail->Get("Subject").Text(), "Transaction Posted to Inactive Merchant - MERCH002");
  EXPECT_EQ(mail->Get("Body").Text(),
            "MerchID: MERCH002\r\nTID: TERM000000001\r\nProc: Not Assigned");
}

TEST_F(FileLoadTest, FailedInsertIsReportedAsError) {
  ASSERT_TRUE(OSERVER->Execute("ALTER TABLE `transaction` RENAME TO `transaction_gone`"));
  TFileLoad r = Sett();
  EXPECT_EQ(r.Save(), "E");
  const std::string text = MEMOREAD(CPROGRAMFOLDER + "SQLERROR.txt");
  EXPECT_NE(text.find("INSERT INTO `transaction`"), std::string::npos);
  EXPECT_NE(text.find("\r\nMerch:MERCH001"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ActivityLog WHERE Type='ERRO' AND Message LIKE 'SQL APPEND "
                  "ERROR : %'"),
            1);
}

TEST_F(FileLoadTest, PayoutWriterTakesRowsByName) {
  auto row = NewMap();
  row->Set("MerchID", Value("MERCH001"));
  row->Set("TranType", Value("SETT"));
  row->Set("Oper", Value("000"));
  row->Set("amount", Value(Decimal::FromText("55.10")));
  row->Set("RefNum", Value("PAY-7"));
  row->Set("Cargo", Value("SETTNUM=7"));
  EXPECT_EQ(TFILELOADWRITE(*row), "A");
  EXPECT_EQ(TFILELOADWRITE(*row), "D");
  MapRef stored = SQLGETHASH("SELECT * FROM `transaction`");
  EXPECT_EQ(stored->Get("Amount").Number(), Decimal::FromText("55.10"));
  EXPECT_TRUE(stored->Get("Approved").Logical());  // the default
  EXPECT_EQ(stored->Get("Cargo").Text(), "SETTNUM=7");
}

// The payout's chunk writer: the rows of one multi-row write come out as
// the one-row writer writes them, and a chunk written again adds nothing.
TEST_F(FileLoadTest, PayoutBatchWriterWritesWhatTheRowWriterWrites) {
  std::vector<ValueMap> rows;
  for (int i = 1; i <= 3; ++i) {
    ValueMap row;
    row.Set("MerchID", Value("MERCH00" + std::to_string(i)));
    row.Set("TranType", Value("SETT"));
    row.Set("Oper", Value("000"));
    row.Set("DateTime", Value("20261214093000"));
    row.Set("Amount", Value(Decimal::FromText(std::to_string(i) + "0.05")));
    row.Set("RefNum", Value("PAY-" + std::to_string(i)));
    row.Set("LoadKey", Value("SETT10001MERCH00" + std::to_string(i)));
    rows.push_back(row);
  }
  EXPECT_EQ(TFILELOADWRITE(rows[0]), "A");  // the first one written before, alone
  EXPECT_EQ(TFILELOADWRITEBATCH(rows), (std::vector<std::string>{"D", "A", "A"}));
  EXPECT_EQ(TFILELOADWRITEBATCH(rows), (std::vector<std::string>{"D", "D", "D"}));
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(MerchantID, ':', Amount, ':', RefNum ORDER BY MerchantID) "
                       "FROM " + db->Company() + ".`transaction`"),
            "MERCH001:10.05:PAY-1,MERCH002:20.05:PAY-2,MERCH003:30.05:PAY-3");
}

// The payout's settlement writer copies each Cargo from the ledger's
// settlement row of the same merchant, day and reference inside the server.
// Anything else goes the batch writer's way whole, with the Cargo sent: a key
// stored already, a row with no such ledger row or without a key of its own,
// no open transaction. (The
// ledger's Cargo differs from the sent one here only to show which was taken.)
TEST_F(FileLoadTest, SettlementWriterCopiesTheLedgersCargoOrFallsBackWhole) {
  struct Case {
    const char* what;
    std::vector<int> ledger;  // merchants with a settlement row in the ledger
    bool storedFirst;         // MERCH001's row written before, alone
    bool inTransaction;
    std::vector<std::string> codes;
    std::string cargos;
    bool keyless = false;  // MERCH002's row has no LoadKey
  };
  const Case cases[] = {
      {"copied", {1, 2}, false, true, {"A", "A"}, "MERCH001:ledger 1,MERCH002:ledger 2"},
      {"a ledger row missing", {1}, false, true, {"A", "A"}, "MERCH001:sent 1,MERCH002:sent 2"},
      {"a key stored", {1, 2}, true, true, {"D", "A"}, "MERCH001:sent 1,MERCH002:sent 2"},
      {"no transaction", {1, 2}, false, false, {"A", "A"}, "MERCH001:sent 1,MERCH002:sent 2"},
      {"a row without key", {1, 2}, false, true, {"A", "A"}, "MERCH001:sent 1,MERCH002:sent 2",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM `transaction`"));
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM funding"));
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM MailOut"));
    std::vector<ValueMap> rows;
    for (int i = 1; i <= 2; ++i) {
      const std::string n = std::to_string(i);
      ValueMap row;
      row.Set("MerchID", Value("MERCH00" + n));
      row.Set("TranType", Value("SETT"));
      row.Set("DateTime", Value("20261214000001"));
      row.Set("Amount", Value(Decimal::FromText(n + "0.05")));
      row.Set("RefNum", Value("10001"));
      row.Set("Cargo", Value("sent " + n));
      if (i == 1 || !c.keyless) row.Set("LoadKey", Value("SETT10001MERCH00" + n));
      rows.push_back(row);
    }
    for (int i : c.ledger) {
      ASSERT_TRUE(OSERVER->Execute(
          "INSERT INTO funding (DateTime, FileName, MerchID, TranType, RefNum, Cargo) VALUES "
          "('2026-12-14 00:00:01', '', 'MERCH00" +
          std::to_string(i) + "', 'SETT', '10001', 'ledger " + std::to_string(i) + "')"));
    }
    if (c.storedFirst) {
      ASSERT_EQ(TFILELOADWRITE(rows[0]), "A");
    }
    if (c.inTransaction) {
      ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
    }
    EXPECT_EQ(TFILELOADWRITESETTLEMENTS(rows), c.codes);
    if (c.inTransaction) {
      ASSERT_TRUE(OSERVER->Execute("COMMIT"));
    }
    EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(MerchantID, ':', Cargo ORDER BY TranCode) FROM " +
                         db->Company() + ".`transaction`"),
              c.cargos);
    EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(MerchantID, ':', Amount, ':', RefNum, ':', "
                         "DateTime, ':', TranType ORDER BY TranCode) FROM " +
                         db->Company() + ".`transaction`"),
              "MERCH001:10.05:10001:2026-12-14 00:00:01:SETT,"
              "MERCH002:20.05:10001:2026-12-14 00:00:01:SETT");
    // MERCH002 is closed: one warning, whichever way its row was written.
    EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM " + db->Company() +
                         ".MailOut WHERE Subject LIKE 'Transaction Posted to Inactive Merchant%'"),
              "1");
  }
}

TEST_F(FileLoadTest, WriterPostsEveryLineOnceAndKeepsBatchTotals) {
  std::vector<TFileLoad> lines;
  for (int n = 1; n <= 7; ++n) lines.push_back(Line(n));
  lines.push_back(Line(8, "TERM000000002"));
  lines.push_back(Line(9, "TERM000000001", "002", "RETU", "3.00"));
  lines.push_back(Line(3));  // the same line twice in one file
  TFileLoad noKey = Line(10);
  noKey.LoadKey = "";  // two lines without a key and equal by the rule...
  noKey.RefNum = "NK-1";
  lines.push_back(noKey);
  lines.push_back(noKey);  // ...are one row, as the rule says

  std::vector<std::pair<size_t, char>> seen;
  {
    TFileLoadWriter w(4);  // several statements
    w.OnWritten = [&](size_t ticket, const TFileLoad& row, const TFileLoadWriter::Result& r) {
      seen.emplace_back(ticket, r.code);
      EXPECT_EQ(row.TranCode, r.tranCode);
    };
    for (const auto& l : lines) w.Add(l, true, Value(l.PinPadID));
    ASSERT_TRUE(w.Flush());
    EXPECT_EQ(w.Added(), 10);
    EXPECT_EQ(w.Duplicates(), 2);
    EXPECT_EQ(w.ResultOf(9).code, 'D');
    EXPECT_EQ(w.ResultOf(9).tranCode, w.ResultOf(2).tranCode);
    ASSERT_EQ(w.Batches().size(), 3u);
    const TFileLoadBatch& b1 = w.Batches()[0];
    EXPECT_EQ(b1.termId, "TERM000000001");
    EXPECT_EQ(b1.oper, "001");
    EXPECT_EQ(b1.added, 8);
    EXPECT_EQ(b1.duplicates, 2);
    EXPECT_EQ(b1.net, Decimal(80));
    EXPECT_EQ(b1.lastDateTime, "20261217120000");
    EXPECT_EQ(b1.first.Text(), "TERM000000001");
    EXPECT_EQ(w.Batches()[2].net, Decimal(-3));
  }
  ASSERT_EQ(seen.size(), lines.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].first, i);  // in order of Add
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 10);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT LoadKey) FROM `transaction`"), 10);

  // The same file again: nothing new, every line answered with its row.
  TFileLoadWriter again(5);
  for (const auto& l : lines) again.Add(l);
  ASSERT_TRUE(again.Flush());
  EXPECT_EQ(again.Added(), 0);
  EXPECT_EQ(again.Duplicates(), static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_GT(again.ResultOf(i).tranCode, 0) << i;
  EXPECT_EQ(again.Batches()[0].duplicates, 10);  // a re-run still sees its batches
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 10);
}

TEST_F(FileLoadTest, InterruptedRunPostsTheRestOnly) {
  {
    TFileLoadWriter w(100);
    for (int n = 1; n <= 4; ++n) w.Add(Line(n));
  }  // stopped here: the destructor wrote what was queued
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 4);
  TFileLoadWriter w(3);
  for (int n = 1; n <= 9; ++n) w.Add(Line(n));
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(w.Added(), 5);
  EXPECT_EQ(w.Duplicates(), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 9);
}

TEST_F(FileLoadTest, RowTheServerRefusesLosesNothingElse) {
  // A strict session refuses an over-long value: the statement fails, and
  // the rows beside it are written one by one.
  ASSERT_TRUE(OSERVER->Execute("SET SESSION sql_mode='STRICT_ALL_TABLES'"));
  TFileLoadWriter w(10);
  w.Add(Line(1));
  TFileLoad bad = Line(2);
  bad.Oper = "TOO LONG";
  w.Add(bad);
  w.Add(Line(3));
  EXPECT_FALSE(w.Flush());
  EXPECT_EQ(w.ResultOf(0).code, 'A');
  EXPECT_EQ(w.ResultOf(1).code, 'E');
  EXPECT_EQ(w.ResultOf(2).code, 'A');
  EXPECT_EQ(w.Errors(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 2);
  EXPECT_TRUE(std::filesystem::exists(CPROGRAMFOLDER + "SQLERROR.txt"));
}

// Rows sent while more are queued (StartFlush) end as one Flush of them all
// would: in the order of Add, a key stored before a duplicate (the sent rows
// then go one by one), a key repeated across the two halves a duplicate of
// its first row. A statement asked meanwhile waits for the sent rows.
TEST_F(FileLoadTest, RowsSentWhileMoreAreQueuedEndAsOneFlushWould) {
  ASSERT_EQ(Line(2).Save(), "A");
  const int64_t stored = Count("SELECT MAX(TranCode) FROM `transaction`");
  for (bool storedInFirstHalf : {false, true}) {
    SCOPED_TRACE(storedInFirstHalf ? "a stored key among the sent rows" : "all sent rows new");
    const std::string written = "SELECT COUNT(*) FROM `transaction`";
    const int64_t before = Count(written);
    ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
    TFileLoadWriter w(1000);
    w.checkKeysFirst = false;  // a stored key is refused by the table
    // Line 2 is the stored one; the second round's other lines are new ones.
    std::vector<int> order = {1, 3, 4, 2, 5, 3, 6};
    if (storedInFirstHalf) std::swap(order[1], order[3]);
    auto line = [&](int n) { return Line(n == 2 || !storedInFirstHalf ? n : n + 10); };
    size_t i = 0;
    for (; i < 3; ++i) w.Add(line(order[i]));
    w.StartFlush();
    EXPECT_EQ(Count(written), before + (storedInFirstHalf ? 2 : 3));
    for (; i < order.size(); ++i) w.Add(line(order[i]));
    ASSERT_TRUE(w.Flush()) << OSERVER->Error();
    ASSERT_TRUE(OSERVER->Execute("COMMIT"));
    std::vector<int64_t> codes;
    for (size_t t = 0; t < order.size(); ++t) {
      const TFileLoadWriter::Result r = w.ResultOf(t);
      const bool repeat = std::find(order.begin(), order.begin() + t, order[t]) != order.begin() + t;
      EXPECT_EQ(r.code, order[t] == 2 || repeat ? 'D' : 'A') << t;
      if (order[t] == 2) {
        EXPECT_EQ(r.tranCode, stored) << t;
      }
      if (r.code == 'A') codes.push_back(r.tranCode);
    }
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));  // written in order
    EXPECT_EQ(w.Added(), 5);
    EXPECT_EQ(w.Duplicates(), 2);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 11);

  // Sent, then rolled back and forgotten: nothing written, nothing settled.
  ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
  TFileLoadWriter w;
  w.Add(Line(7));
  w.StartFlush();
  w.Add(Line(8));
  ASSERT_TRUE(OSERVER->Execute("ROLLBACK"));
  w.Discard();
  EXPECT_EQ(w.Added() + w.Duplicates() + w.Errors(), 0);
  EXPECT_EQ(w.ResultOf(0).code, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 11);
}

TEST_F(FileLoadTest, SettlementRowsStayOutOfBatchTotalsAndWarnOncePerMerchant) {
  TFileLoadWriter w;
  w.Add(Sett("MERCH002", "S-1"), false);
  w.Add(Sett("MERCH002", "S-2"), false);
  TFileLoad line = Line(1);
  line.MerchID = "MERCH002";
  w.Add(line);
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(w.Added(), 3);
  ASSERT_EQ(w.Batches().size(), 1u);
  EXPECT_EQ(w.Batches()[0].added, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 1);
}

TEST_F(FileLoadTest, KeysAreStableAndDistinct) {
  const std::string k = TFILELOADKEY({"123456", "D|1|2", "1"});
  EXPECT_EQ(k.size(), 65u);
  EXPECT_EQ(k, TFILELOADKEY({"123456", "D|1|2", "1"}));
  EXPECT_NE(k, TFILELOADKEY({"123456", "D|1|2", "2"}));
  EXPECT_NE(TFILELOADKEY({"ab", "c"}), TFILELOADKEY({"a", "bc"}));
  TFileLoad a = Sett(), b = Sett();
  b.RefNum = "S-100  ";
  EXPECT_EQ(a.Key(), b.Key());
  b.LoadKey = "X1";
  EXPECT_EQ(b.Key(), "X1");
}

}  // namespace
