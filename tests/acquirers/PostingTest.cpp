// Posting of the acquirer's daily files: a small hand-checked file with every
// line type and skip rule, payment-facilitator funding, re-posting, a run cut
// off half way, the duplicate rule, malformed files and the entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "acquirers/ElavonLoad.h"
#include "acquirers/EmergCheck.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/TFileLoad.h"
#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "demo/DailyFileGen.h"
#include "funding/Funding.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/TestFiles.h"
#include "workflow/Tasks.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(TestDataDir("acquirers") / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* kHeader =
    "BATCH_TYPE|ENT_NUM|EXTERNAL_MID|TERM_ID|CUSTOMER_BATCH_REFERENCE|BATCH_REFERENCE|BATCH_AMT|"
    "TRANSACTION_DATE|CARD_PLAN|CARD_NO|AMOUNT|AUTHORIZATION_CODE|TRN_REF_NUM|TRN_ARN|ROC_TEXT|"
    "MER_REF|CHARGE_TYPE|CHARGE_TYPE_DESCRIPTION|PAYMENT_DATE|PAYMENT_REFERENCE|FUND_AMT";

// A transaction line of the fixtures' layout.
std::string TranLine(const std::string& type, const std::string& mid, const std::string& amount,
                     const std::string& arn, const std::string& roc = "",
                     const std::string& date = "12132026", const std::string& entity = "700123") {
  return type + "|" + entity + "|" + mid + "|EL1000000000001|CB00001|BR0001|$50.00|" + date +
         "|VISA|451234******1234|" + amount + "|A1|R" + arn + "|" + arn + "|" + roc +
         "|INV|00101|VI CPS RETAIL|12142026|DEP1|$50.00";
}

class PostingTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    CUSER = "TESTER";
    TASKINSTALLERRORTASKS();
    ACQPROCLEAR();
    TRANPAYFACRESET();
    FUNDBALANCEFORGET();
    ICHNGCHECKEMERGREPORT();
    ELCORE365SETCHUNK(500);
    ELCORE365SETHOOK(nullptr);
    ELCORE365SETLINEHOOK(nullptr);
    db->Exec("INSERT INTO rizuziz.Acquirer (id,Name) VALUES (7,'Elavon')");
    db->Exec("INSERT INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')");
  }
  void TearDown() override {
    ELCORE365SETCHUNK(ELCORE365GROUP);
    ELCORE365SETHOOK(nullptr);
    ELCORE365SETLINEHOOK(nullptr);
    DbFixture::TearDown();
  }

  void Merchant(const std::string& id, const std::string& status, const std::string& mid,
                const std::string& cargo = "") {
    db->Exec("INSERT INTO merchant (MerchID,Name,Status,VisaMerch,McrdMerch,Cargo) VALUES ('" + id +
             "','Name of " + id + "','" + status + "','" + mid + "','" + mid + "','" + cargo +
             "')");
  }
  // A transaction the payment gateway wrote, with its GATEREF reference row.
  int64_t Gateway(const std::string& merch, const std::string& gateRef, const std::string& amount,
                  bool approved, const std::string& userFee = "0",
                  const std::string& type = "SALE") {
    db->Exec(
        "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,DateTime,PostDate,TranType,"
        "Approved,CardType,CardNum,Amount,UserFee,AuthNumber,Cargo) VALUES ('" +
        merch + "','1000000000001','001','2026-12-13 10:11:12','2026-12-13 10:11:12','" + type +
        "'," +
        (approved ? "1" : "0") + ",'VISA','***4321'," + amount + "," + userFee +
        ",'B22222','GATEREF=" + gateRef + "')");
    const int64_t code = std::stoll(db->Scalar("SELECT MAX(TranCode) FROM `transaction`"));
    db->Exec("INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) VALUES ('" +
             merch + "'," + std::to_string(code) + ",'GATEREF','" + gateRef + "','')");
    return code;
  }
  // Runs `post` with the connection cut while the `group`-th group commits,
  // then waits for the server to let the dead session go (and its lock) and
  // connects again, as the program does after a restart.
  void PostCutOffAtGroup(int group, const std::function<bool()>& post) {
    int groups = 0;
    ELCORE365SETHOOK([&](long) {
      if (++groups == group) db->KillConnection(OSERVER->ThreadId());
    });
    EXPECT_FALSE(post());
    ELCORE365SETHOOK(nullptr);
    const auto& i = db->Info();
    auto server = TMySQLServer::New(i.host, i.user, i.password, i.port);
    ASSERT_FALSE(server->NetErr());
    SQLSETSERVER(server);
    ASSERT_TRUE(SQLUSECOMPANY());
  }

  int64_t Store(const std::string& name, const std::string& text) {
    const DailyFileStoreResult r = DAILYFILESTORE("ELAVON365", name, text);
    EXPECT_EQ(static_cast<int>(r.code), static_cast<int>(DailyFileStore::Stored)) << r.error;
    return r.id.ToInt64();
  }
  void Entities(const std::vector<ElEntity>& list, const Array& masters = {}) {
    Array a;
    for (const auto& e : list)
      a.push_back(
          Value(Array{Value(e.number), Value(e.payFac), Value(e.shared), Value(e.descrip)}));
    ASSERT_TRUE(SETTSAVE("Elavon Entity List", Value(a)));
    ASSERT_TRUE(SETTSAVE("Elavon Master MIDs", Value(masters)));
  }
  // The summary of the last file posted.
  std::string Summary() {
    return db->Scalar(
        "SELECT Data FROM ActivityLog WHERE Message LIKE 'Elavon Core365 File loaded%' "
        "ORDER BY id DESC LIMIT 1");
  }
  // Counter values by label from a summary text.
  static std::map<std::string, long> Counters(const std::string& summary) {
    std::map<std::string, long> out;
    std::istringstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Date: ", 0) == 0) {
        // "Date: YYYYMMDD n lines read"
        std::istringstream d(line.substr(6));
        std::string date;
        long n = 0;
        if (d >> date >> n) out["lines read"] = n;
        continue;
      }
      const size_t sp = line.find(' ');
      if (sp == std::string::npos || sp == 0 || !isdigit(static_cast<unsigned char>(line[0])))
        continue;
      out[ALLTRIM(line.substr(sp))] = std::stol(line.substr(0, sp));
    }
    return out;
  }
  Rows Table(const std::string& sql) {
    Rows out;
    for (const auto& r : db->Rows(sql)) {
      std::vector<std::string> row;
      for (const auto& c : r) row.push_back(c.value_or("NULL"));
      out.push_back(std::move(row));
    }
    return out;
  }
  long long Count(const std::string& sql) { return db->Count(sql); }
  // A file of `count` sales of merchant 8000000001: the n-th of $n.00 with
  // the ARN `arnPrefix` + n.
  static std::string SalesFile(int count, const std::string& arnPrefix) {
    std::string text = std::string(kHeader) + "\n";
    for (int n = 1; n <= count; ++n)
      text += TranLine("D", "8000000001", "$" + std::to_string(n) + ".00",
                       arnPrefix + std::to_string(n)) +
              "\n";
    return text;
  }

  // Empties what a posting of the file wrote and posts it again with its
  // first group rolled back, so that the group is posted again line by
  // line; the number of groups that reached their commit.
  int PostAgainAfterARollback(int64_t id, const ElEntity& entity) {
    for (const char* t : {"`transaction`", "tranreference", "dailypost"})
      db->Exec(std::string("DELETE FROM ") + t);
    int groups = 0;
    ELCORE365SETHOOK([&](long) {
      if (groups++ == 0) throw std::overflow_error("injected");
    });
    EXPECT_TRUE(ELPROCESSFILE(id, entity));
    ELCORE365SETHOOK(nullptr);
    return groups;
  }

  void SeedSmall() {
    Merchant("M0000001", "A", "8000000001");
    Merchant("M0000002", "C", "8000000002");
    Merchant("M0000003", "A", "8000000003");
    Merchant("M0000099", "A", "8000000099");
    g1 = Gateway("M0000001", "G1001", "25.00", true);
    g2 = Gateway("M0000001", "G1002", "40.00", false);
    g3 = Gateway("M0000003", "G1003", "10.00", true);
    Entities({{"700123", false, false, "Main entity"}},
             Array{Value(Array{Value("8000000099"), Value("M0000099")})});
  }

  int64_t g1 = 0, g2 = 0, g3 = 0;
  const ElEntity kMain{"700123", false, false, "Main entity"};
  const ElEntity kPayFac{"700456", true, false, "PayFac entity"};
};

// ---- The hand-checked file ------------------------------------------------------------------

TEST_F(PostingTest, SmallFilePostsEveryLineTypeExactlyAndASecondPostAddsNothing) {
  SeedSmall();
  const int64_t id = Store("CORE365.DAILY700123D20261214", ReadFixture("core365_small.txt"));
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));

  EXPECT_EQ(Summary(),
            "Name: CORE365.DAILY700123D20261214\r\n"
            "Date: 20261214 19 lines read\r\n"
            "7 new added \r\n"
            "6 batch records created\r\n"
            "1 tran updated \r\n"
            "3 added with errors \r\n"
            "1 duplicate (by ChbkRef)\r\n"
            "0 skipped (diff db)\r\n"
            "2 errors \r\n"
            "1 chargebacks \r\n"
            "1 adjustments \r\n"
            "1 billing \r\n"
            "1 skipped billing ($0 or dup)\r\n");
  EXPECT_EQ(ELLASTID("700123"), id);

  // New transactions in line order, then one settlement row per batch.
  const std::string cols =
      "SELECT MerchantID,PinPadID,Oper,RefNum,DateTime,TranType,Approved,CardType,CardNum,Amount,"
      "AuthNumber,id_processor,id_aquirer FROM `transaction` WHERE TranCode>" +
      std::to_string(g3) + " ORDER BY TranCode";
  const std::string day = "2026-12-13 12:00:00";
  const Rows expected = {
      {"M0000001", "1000000000001", "001", "INV0002", day, "SALE", "1", "VISA", "***1234", "12.50",
       "A12345", "12", "7"},
      {"M0000001", "1000000000001", "001", "INV0003", day, "RETU", "1", "MCRD", "***5678", "5.00",
       "", "12", "7"},
      {"M0000001", "1000000000001", "002", "INV0005", day, "SALE", "1", "VISA", "***9999", "40.00",
       "C33333", "12", "7"},
      {"M0000003", "3000000000001", "007", "INV0006", day, "SALE", "1", "AMEX", "***0005", "7.00",
       "D44444", "12", "7"},
      {"M0000002", "2000000000001", "003", "INV0008", day, "SALE", "1", "DEBIT", "***0001", "3.00",
       "E55555", "12", "7"},
      {"M0000001", "1000000000001", "001", "INV0009", day, "SALE", "1", "VISA", "***7777", "9.99",
       "F66666", "12", "7"},
      // A master MID: the catch-all merchant took the line, the transaction has no merchant.
      {"", "9000000000001", "004", "INV0015", day, "SALE", "1", "VISA", "***0015", "15.00",
       "H88888", "12", "7"},
      // Cut short after CARD_NO: the missing columns are empty, the amount 0.
      {"M0000001", "1000000000001", "001", "", day, "SALE", "1", "VISA", "***0017", "0.00", "",
       "12", "7"},
      // "1213202" is no date: the last good date of the file stands in.
      {"M0000001", "1000000000001", "005", "INV0018", day, "SALE", "1", "VISA", "***0018", "4.00",
       "I99999", "12", "7"},
      {"M0000003", "3000000000001", "007", "INV0019", day, "SALE", "1", "VISA", "***0019", "11.00",
       "J00000", "12", "7"},
      {"M0000001", "1000000000001", "001", "BR0001", day, "SETT", "1", "", "", "32.49", "", "12",
       "7"},
      {"M0000001", "1000000000001", "002", "BR0002", day, "SETT", "1", "", "", "25.00", "", "12",
       "7"},
      {"M0000003", "3000000000001", "007", "BR0007", day, "SETT", "1", "", "", "7.00", "", "12",
       "7"},
      {"M0000002", "2000000000001", "003", "BR0003", day, "SETT", "1", "", "", "3.00", "", "12",
       "7"},
      {"", "9000000000001", "004", "BR0015", day, "SETT", "1", "", "", "15.00", "", "12", "7"},
      {"M0000001", "1000000000001", "005", "BR0005", day, "SETT", "1", "", "", "4.00", "", "12",
       "7"},
  };
  EXPECT_EQ(Table(cols), expected);

  // The new transactions in line order (their numbers may leave gaps
  // between the statements that wrote them).
  std::vector<int64_t> newCodes;
  for (const auto& r : Table("SELECT TranCode FROM `transaction` WHERE TranCode>" +
                             std::to_string(g3) + " ORDER BY TranCode"))
    newCodes.push_back(std::stoll(r[0]));
  ASSERT_EQ(newCodes.size(), expected.size());
  // The cargo of a new transaction and of the matched gateway transaction.
  const int64_t first = newCodes[0];
  TagValue c1(
      db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(first)));
  EXPECT_EQ(c1.Get("ACQMID"), "8000000001");
  EXPECT_EQ(c1.Get("ACQISO"), "700123");
  EXPECT_EQ(c1.Get("ICCODE"), "00101");
  EXPECT_EQ(c1.Get("BIN"), "451234");
  EXPECT_EQ(c1.Get("ACQREF"), "100000000002");
  EXPECT_EQ(c1.Get("CHGBKREF"), "74000000000000000000002");
  TagValue gc(db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g1)));
  EXPECT_EQ(gc.Get("GATEREF"), "G1001");
  EXPECT_EQ(gc.Get("ICCODE"), "00101");
  EXPECT_EQ(gc.Get("ACQREF"), "100000000004");
  EXPECT_EQ(gc.Get("CHGBKREF"), "74000000000000000000004");
  EXPECT_EQ(gc.Get("ACQMID"), "8000000001");
  // The declined and the wrong-amount gateway transactions are left alone.
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g2)),
            "GATEREF=G1002");
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g3)),
            "GATEREF=G1003");

  // The reference index.
  EXPECT_EQ(Table("SELECT RefType,COUNT(*) FROM tranreference GROUP BY RefType ORDER BY RefType"),
            (Rows{{"ACQREF", "10"}, {"CHGBKREF", "9"}, {"GATEREF", "3"}, {"ICCODE", "10"}}));
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "74000000000000000000004"), g1);
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "74000000000000000000002"), first);
  EXPECT_EQ(TRANFINDBYREF("ACQREF", "100000000009"), newCodes[5]);  // the line without an ARN
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "74000000000000000000005"), newCodes[2]);  // declined: new row

  EXPECT_EQ(Table("SELECT MerchID,Date,Ident,Amount,Descrip,ICCode,CardType,Source FROM merchcost"),
            (Rows{{"M0000001", "20261214", "000009", "-2.50", "DISCOUNT FEE", "90002", "VISA",
                   "Elavon"}}));

  // A declined transaction also fails the amount check (it charged nothing),
  // and the later check's message stands.
  const Rows tasks = {
      {"ERROR Attempt to apply Elavon data with incorrect amount found by GateRef", "TESTER",
       "M0000001"},
      {"ERROR Attempt to apply Elavon data with incorrect amount found by GateRef", "TESTER",
       "M0000003"},
      {"ERROR Chargeback/Adj Record Encountered", "Chargebacks", "M0000001"},
      {"ERROR Chargeback/Adj Record Encountered", "Chargebacks", "M0000003"},
      {"ERROR GateRef not found on tran lookup", "TESTER", "M0000003"},
      {"ERROR Invalid Elavon Date 1213202", "TESTER", ""},
      {"ERROR No Match for Elavon MID", "TESTER", ""},
      {"ERROR No Match for Elavon MID", "TESTER", ""},  // the blank last line
  };
  const std::string taskSql =
      "SELECT Description,User,MerchID FROM Notes ORDER BY Description,MerchID";
  EXPECT_EQ(Table(taskSql), tasks);
  // The line whose gateway reference led nowhere: the report names the
  // transaction made from it.
  const std::string made =
      db->Scalar("SELECT TranCode FROM `transaction` WHERE AuthNumber='D44444'");
  const std::string gateTask = db->Scalar(
      "SELECT i.Content FROM NoteItems i JOIN Notes n ON i.id_Note=n.id WHERE "
      "n.Description='ERROR GateRef not found on tran lookup'");
  EXPECT_NE(gateTask.find("\r\nTRANCODE     " + made + "\r\n"), std::string::npos) << gateTask;
  // Problems name the line they came from.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NoteItems WHERE Content LIKE '%Line 20\r\n%'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NoteItems WHERE Content LIKE '%Line 14\r\n%'"), 1);

  // Posting the same file again writes nothing; only the lines that posted
  // nothing are reported again.
  const long long trans = Count("SELECT COUNT(*) FROM `transaction`");
  const long long refs = Count("SELECT COUNT(*) FROM tranreference");
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const auto again = Counters(Summary());
  EXPECT_EQ(again.at("new added"), 0);
  EXPECT_EQ(again.at("batch records created"), 0);
  EXPECT_EQ(again.at("tran updated"), 0);
  EXPECT_EQ(again.at("added with errors"), 0);
  EXPECT_EQ(again.at("duplicate (by ChbkRef)"), 12);
  EXPECT_EQ(again.at("errors"), 2);
  EXPECT_EQ(again.at("chargebacks"), 1);
  EXPECT_EQ(again.at("billing"), 0);
  EXPECT_EQ(again.at("skipped billing ($0 or dup)"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), trans);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference"), refs);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchcost"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE '%Chargeback/Adj%'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE '%GateRef%'"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), static_cast<long long>(tasks.size()) + 2);
}

// ---- Payment-facilitator funding ---------------------------------------------------------------

TEST_F(PostingTest, PayFacFileFundsEveryDLineWithOneSummaryPerPaymentReference) {
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Merchant("P0000002", "A", "8100000002", "IsFunding=Y");
  Merchant("P0000099", "A", "8100000099", "IsFunding=Y");
  Entities({kPayFac}, Array{Value(Array{Value("8100000099"), Value("P0000099")})});
  const int64_t id = Store("CORE365.DAILY700456D20261214", ReadFixture("core365_payfac.txt"));
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));

  const std::string summary = Summary();
  const auto c = Counters(summary);
  EXPECT_EQ(c.at("new added"), 8);
  EXPECT_EQ(c.at("billing"), 7);
  const std::string tail =
      "\r\nAdd  File $165.00 12-14 DEP456A 3-A 0-D 0-E \r\n"
      "Add  File $40.00 12-14 DEP456B 3-A 0-D 0-E \r\n\r\n";
  ASSERT_GE(summary.size(), tail.size());
  EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);

  const std::string sql =
      "SELECT MerchID,DateTime,FileName,TranType,CardType,CardNum,RefNum,AuthNum,Amount,Fees,Total,"
      "Balance,Source,SourceMID,SourceTID,Cargo FROM funding ORDER BY id";
  const std::string day = "2026-12-13 12:00:00", pay = "2026-12-14 00:00:01";
  const Rows expected = {
      {"P0000001", day, "DEP456A", "SALE", "VISA", "****2001", "75000000000000000000002", "K00001",
       "100.00", "0.00", "100.00", "100.00", "EL700456", "8100000001", "001", "GATEREF="},
      {"P0000001", day, "DEP456A", "SALE", "VISA", "****2002", "75000000000000000000003", "K00002",
       "50.00", "0.00", "50.00", "150.00", "EL700456", "8100000001", "001", "GATEREF="},
      {"P0000002", day, "DEP456B", "RETU", "MCRD", "****2004", "75000000000000000000004", "",
       "-20.00", "0.00", "-20.00", "-20.00", "EL700456", "8100000002", "001", "GATEREF="},
      // Lines without an ARN keep apart by their transaction reference.
      {"P0000002", day, "DEP456B", "SALE", "VISA", "****2005", "200000000005", "K00005", "30.00",
       "0.00", "30.00", "10.00", "EL700456", "8100000002", "001", "GATEREF="},
      {"P0000002", day, "DEP456B", "SALE", "VISA", "****2006", "200000000006", "K00006", "30.00",
       "0.00", "30.00", "40.00", "EL700456", "8100000002", "001", "GATEREF="},
      // No payment reference: funded all the same, in no summary.
      {"P0000001", day, "", "SALE", "VISA", "****2007", "75000000000000000000007", "K00007", "5.00",
       "0.00", "5.00", "155.00", "EL700456", "8100000001", "001", "GATEREF="},
      // A master MID's line funds the catch-all merchant.
      {"P0000099", day, "DEP456A", "SALE", "VISA", "****2009", "75000000000000000000009", "K00009",
       "15.00", "0.00", "15.00", "15.00", "EL700456", "8100000099", "001", "GATEREF="},
      {"", pay, "DEP456A", "FUND", "CREDIT", "", "EL700456_DEP456A", "", "165.00", "0.00", "165.00",
       "0.00", "EL700456", "", "", "Pulled from Core365 file"},
      {"", pay, "DEP456B", "FUND", "CREDIT", "", "EL700456_DEP456B", "", "40.00", "0.00", "40.00",
       "0.00", "EL700456", "", "", "Pulled from Core365 file"},
  };
  EXPECT_EQ(Table(sql), expected);

  // Each funded transaction points at its own ledger row; the "U" line is not funded.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference r JOIN funding f ON f.FundRef=r.RefValue "
                  "JOIN `transaction` t ON t.TranCode=r.TranCode WHERE r.RefType='FUNDREF' AND "
                  "t.Cargo LIKE CONCAT('%FUNDREF=',f.FundRef,'%')"),
            7);
  EXPECT_EQ(
      Count("SELECT COUNT(*) FROM `transaction` WHERE RefNum='INV1008' AND Cargo LIKE '%FUNDREF%'"),
      0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Funding record missing "
                  "PAYMENT_REFERENCE'"),
            1);

  // Again: every funding row and both summaries are duplicates.
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  const std::string second = Summary();
  const auto c2 = Counters(second);
  EXPECT_EQ(c2.at("billing"), 0);
  EXPECT_EQ(c2.at("skipped billing ($0 or dup)"), 7);
  EXPECT_EQ(c2.at("duplicate (by ChbkRef)"), 8);
  const std::string tail2 =
      "\r\nDup  File $165.00 12-14 DEP456A 0-A 3-D 0-E \r\n"
      "Dup  File $40.00 12-14 DEP456B 0-A 3-D 0-E \r\n\r\n";
  EXPECT_EQ(second.substr(second.size() - tail2.size()), tail2);
  EXPECT_EQ(Table(sql), expected);
}

TEST_F(PostingTest, FundingRefusedByTheLedgerIsRetriedAndAForeignLinkIsRefused) {
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Entities({kPayFac});
  const std::string line =
      TranLine("D", "8100000001", "$10.00", "76000000000000000000001", "", "12132026", "700456");
  const int64_t id =
      Store("CORE365.DAILY700456D20261215", std::string(kHeader) + "\n" + line + "\n");
  // The ledger refuses the sale row.
  db->Exec(
      "CREATE TRIGGER refuse_sale BEFORE INSERT ON funding FOR EACH ROW BEGIN "
      "IF NEW.TranType='SALE' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; "
      "END IF; END");
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SALE'"), 0);
  EXPECT_EQ(
      Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Cannot save funding record'"), 1);
  // The transaction stays unlinked and the line waits for its funding.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE Cargo LIKE '%FUNDREF%'"), 0);
  EXPECT_EQ(db->Scalar("SELECT Funded FROM dailypost"), "N");

  db->Exec("DROP TRIGGER refuse_sale");
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 2);  // the sale and its batch, once
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SALE'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='FUND'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding f JOIN `transaction` t ON t.Cargo LIKE "
                  "CONCAT('%FUNDREF=',f.FundRef,'%') WHERE f.TranType='SALE'"),
            1);
  EXPECT_EQ(db->Scalar("SELECT Funded FROM dailypost"), "Y");

  // The same line in another file, while its transaction points at another
  // ledger row than the one stored for it: refused and reported.
  db->Exec(
      "UPDATE `transaction` SET Cargo=REPLACE(Cargo,'FUNDREF=','FUNDREF=X') WHERE TranType='SALE'");
  const int64_t id2 =
      Store("CORE365.DAILY700456D20261216", std::string(kHeader) + "\n" + line + "\n");
  ASSERT_TRUE(ELPROCESSFILE(id2, kPayFac));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SALE'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description="
                  "'ERROR FundingRef in transaction does not match duplicate funding record'"),
            1);
  EXPECT_NE(Summary().find("Dup  File $50.00 12-14 DEP1 0-A 0-D 1-E \r\n"), std::string::npos);
}

// A "D" line met again in another deposit with another amount: the
// transaction already carries its funding row, so the new row is written
// with the line's amount and reported twice (amount and link), counted as
// added and as an error of its reference.
TEST_F(PostingTest, FundingOfATransactionFundedBeforeIsWrittenAndReported) {
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Entities({kPayFac});
  const std::string line =
      TranLine("D", "8100000001", "$10.00", "76000000000000000000002", "", "12132026", "700456");
  ASSERT_TRUE(ELPROCESSFILE(
      Store("CORE365.DAILY700456D20261215", std::string(kHeader) + "\n" + line + "\n"), kPayFac));
  std::string again =
      TranLine("D", "8100000001", "$12.00", "76000000000000000000002", "", "12132026", "700456");
  again.replace(again.find("|DEP1|"), 6, "|DEP2|");
  ASSERT_TRUE(ELPROCESSFILE(
      Store("CORE365.DAILY700456D20261216", std::string(kHeader) + "\n" + again + "\n"), kPayFac));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SALE' AND FileName='DEP2' AND "
                  "Amount=12"),
            1);
  EXPECT_EQ(db->Scalar("SELECT Data FROM ActivityLog WHERE Message="
                       "'Funding record and Transaction Amount don''t match'"),
            "Continued to process\r\nFunding:Amount 12[N]\r\nTransaction:Total 10[N]");
  EXPECT_EQ(db->Scalar("SELECT Data FROM ActivityLog WHERE Message="
                       "'New Funding for Tran with Funding already attached'"),
            "Continue processing");
  EXPECT_NE(Summary().find("Add  File $50.00 12-14 DEP2 1-A 0-D 1-E \r\n"), std::string::npos)
      << Summary();
}

// Groups of three lines of three merchants. The balances go on from the
// ledger (a settlement and a row after it), from group to group, and take in
// a row another workstation wrote between two files; a line whose payment
// reference is not plain ASCII text is funded all the same.
TEST_F(PostingTest, FundingRowsOfEachGroupCarryEachMerchantsRunningBalance) {
  ELCORE365SETCHUNK(3);
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Merchant("P0000002", "A", "8100000002", "IsFunding=Y");
  Merchant("P0000003", "A", "8100000003");  // not funded: posted, and reported
  Entities({kPayFac});
  db->Exec(
      "INSERT INTO funding (MerchID,DateTime,FileName,TranType,RefNum,Amount,Fees,Total,Balance,"
      "SettNum) VALUES ('P0000001','2026-12-01 10:00:00','OLD','SALE','OLD1',90,0,90,90,'S1'),"
      "('P0000001','2026-12-02 00:00:00','','SETT','S1',0,0,0,500,'S1'),"
      "('P0000001','2026-12-03 10:00:00','OLD','SALE','OLD2',20,0,20,520,'')");
  auto line = [](const std::string& mid, const std::string& amount, const std::string& arn,
                 const std::string& payRef = "DEP1") {
    std::string l = TranLine("D", mid, amount, arn, "", "12132026", "700456");
    return l.replace(l.find("|DEP1|"), 6, "|" + payRef + "|") + "\n";
  };
  const std::string first = std::string(kHeader) + "\n" +
                            line("8100000001", "$10.00", "77000000000000000000001") +
                            line("8100000002", "$5.00", "77000000000000000000002") +
                            line("8100000001", "$7.00", "77000000000000000000003") +
                            line("8100000003", "$4.00", "77000000000000000000004", "DEP2") +
                            line("8100000001", "-$2.00", "77000000000000000000005", "DEP2") +
                            line("8100000002", "$1.00", "77000000000000000000006", "DEP2");
  const int64_t id = Store("CORE365.DAILY700456D20261214", first);
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  // Another workstation's row of the first merchant.
  db->Exec(
      "INSERT INTO funding (MerchID,DateTime,FileName,TranType,RefNum,Amount,Fees,Total,Balance) "
      "VALUES ('P0000001','2026-12-14 09:00:00','ADJ','ADJU','ADJ1',100,0,100,635)");
  const std::string second = std::string(kHeader) + "\n" +
                             line("8100000001", "$1.00", "77000000000000000000007") +
                             line("8100000002", "$2.00", "77000000000000000000008") +
                             line("8100000001", "$2.00", "77000000000000000000009") +
                             line("8100000002", "$3.00", "77000000000000000000010", "DÉP3");
  const int64_t id2 = Store("CORE365.DAILY700456D20261215", second);
  ASSERT_TRUE(ELPROCESSFILE(id2, kPayFac));

  const std::string sql =
      "SELECT MerchID,FileName,TranType,RefNum,Amount,Fees,Total,Balance FROM funding "
      "WHERE TranType IN ('SALE','RETU') AND FileName<>'OLD' ORDER BY id";
  const Rows expected = {
      {"P0000001", "DEP1", "SALE", "77000000000000000000001", "10.00", "0.00", "10.00", "530.00"},
      {"P0000002", "DEP1", "SALE", "77000000000000000000002", "5.00", "0.00", "5.00", "5.00"},
      {"P0000001", "DEP1", "SALE", "77000000000000000000003", "7.00", "0.00", "7.00", "537.00"},
      {"P0000003", "DEP2", "SALE", "77000000000000000000004", "4.00", "0.00", "4.00", "4.00"},
      {"P0000001", "DEP2", "RETU", "77000000000000000000005", "-2.00", "0.00", "-2.00", "535.00"},
      {"P0000002", "DEP2", "SALE", "77000000000000000000006", "1.00", "0.00", "1.00", "6.00"},
      {"P0000001", "DEP1", "SALE", "77000000000000000000007", "1.00", "0.00", "1.00", "636.00"},
      {"P0000002", "DEP1", "SALE", "77000000000000000000008", "2.00", "0.00", "2.00", "8.00"},
      {"P0000001", "DEP1", "SALE", "77000000000000000000009", "2.00", "0.00", "2.00", "638.00"},
      {"P0000002", "DÉP3", "SALE", "77000000000000000000010", "3.00", "0.00", "3.00", "11.00"},
  };
  EXPECT_EQ(Table(sql), expected);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ActivityLog WHERE Message="
                  "'Funding transaction posted to unfunded merchant - P0000003'"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dailypost WHERE Funded='Y'"), 10);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference r JOIN funding f ON f.FundRef=r.RefValue "
                  "JOIN `transaction` t ON t.TranCode=r.TranCode WHERE r.RefType='FUNDREF' AND "
                  "t.Cargo LIKE CONCAT('%FUNDREF=',f.FundRef,'%')"),
            10);

  // Both files again: every row is found, none is written twice.
  for (const int64_t file : {id, id2}) {
    ASSERT_TRUE(ELPROCESSFILE(file, kPayFac));
    const auto c = Counters(Summary());
    EXPECT_EQ(c.at("billing"), 0);
  }
  EXPECT_EQ(Table(sql), expected);
}

// One row of a group refused by the server: the group's rows go one by one,
// so the others are stored with the balances that leave the refused one out,
// and the refused line waits for the next run.
TEST_F(PostingTest, AFundingRowRefusedAmongItsGroupFailsAloneAndIsPostedNextRun) {
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Entities({kPayFac});
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [amount, arn] : {std::pair{"$10.00", "78000000000000000000001"},
                                    {"$7.00", "78000000000000000000002"},
                                    {"$5.00", "78000000000000000000003"}})
    text += TranLine("D", "8100000001", amount, arn, "", "12132026", "700456") + "\n";
  const int64_t id = Store("CORE365.DAILY700456D20261215", text);
  db->Exec(
      "CREATE TRIGGER refuse_seven BEFORE INSERT ON funding FOR EACH ROW BEGIN "
      "IF NEW.Amount=7 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF; END");
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  const std::string sql = "SELECT Amount,Balance FROM funding WHERE TranType='SALE' ORDER BY id";
  EXPECT_EQ(Table(sql), (Rows{{"10.00", "10.00"}, {"5.00", "15.00"}}));
  EXPECT_EQ(
      Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Cannot save funding record'"), 1);
  EXPECT_EQ(Table("SELECT Funded FROM dailypost ORDER BY LineNo"), (Rows{{"Y"}, {"N"}, {"Y"}}));

  db->Exec("DROP TRIGGER refuse_seven");
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  EXPECT_EQ(Table(sql), (Rows{{"10.00", "10.00"}, {"5.00", "15.00"}, {"7.00", "22.00"}}));
  EXPECT_EQ(Table("SELECT Funded FROM dailypost ORDER BY LineNo"), (Rows{{"Y"}, {"Y"}, {"Y"}}));
}

// ---- A run cut off half way ---------------------------------------------------------------------

struct Snapshot {
  Rows trans, funding, costs, refs, post;
  long long chargebackTasks = 0;
  bool operator==(const Snapshot&) const = default;
};

class PostingResumeTest : public PostingTest {
 protected:
  Snapshot Take() {
    Snapshot s;
    s.trans = Table(
        "SELECT MerchantID,PinPadID,Oper,RefNum,DateTime,TranType,Approved,CardType,CardNum,Amount,"
        "AuthNumber,REGEXP_REPLACE(Cargo,'FUNDREF=[^&]*','FUNDREF=*') c FROM `transaction` "
        "ORDER BY MerchantID,TranType,PinPadID,Oper,RefNum,CardNum,Amount,AuthNumber,c");
    // A line without an acquirer reference is funded under its TranCode,
    // which a rolled-back group moves on.
    s.funding = Table(
        "SELECT MerchID,DateTime,FileName,TranType,CardNum,IF(RefNum LIKE 'TRAN %','TRAN *',"
        "RefNum) r,Amount,Fees,Total,Balance,Source FROM funding "
        "ORDER BY MerchID,FileName,r,TranType,Amount,CardNum");
    s.costs =
        Table("SELECT MerchID,Date,Ident,Amount,Descrip,SrcData FROM merchcost ORDER BY Ident");
    s.refs = Table(
        "SELECT RefType,COUNT(*),COUNT(DISTINCT TranCode) FROM tranreference GROUP BY RefType "
        "ORDER BY RefType");
    s.post = Table("SELECT LineNo,BatchType,Result,Funded FROM dailypost ORDER BY LineNo");
    s.chargebackTasks =
        Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE '%Chargeback/Adj%'");
    return s;
  }
  void Seed(const DailyGenFile& f, const DailyGenOptions& o) {
    ASSERT_TRUE(DAILYGENSEED(f));
    ASSERT_TRUE(DAILYGENSETTINGS({o}, f.masterMids));
  }
};

TEST_F(PostingResumeTest, ARunCutOffHalfWayAndRunAgainEndsAsOneCleanRun) {
  DailyGenOptions o;
  o.entity = "700777";
  o.payFac = true;
  o.lines = 700;
  o.merchants = 30;
  o.seed = 11;
  o.weights = GENSTRESSWEIGHTS;
  const DailyGenFile f = DAILYFILEGENERATE(o);
  Seed(f, o);
  const int64_t id = DAILYGENSTORE(f);
  ASSERT_GT(id, 0);
  const ElEntity e{o.entity, true, false, "gen"};
  ELCORE365SETCHUNK(100);

  // The connection is cut while the third group is being committed.
  PostCutOffAtGroup(3, [&] { return ELPROCESSFILE(id, e); });
  if (HasFatalFailure()) return;
  EXPECT_EQ(ELLASTID(o.entity), 0);
  // Two groups are stored, the third is not.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dailypost WHERE LineNo>201"), 0);
  EXPECT_GT(Count("SELECT COUNT(*) FROM dailypost"), 100);

  ASSERT_TRUE(ELPROCESSFILE(id, e));
  EXPECT_EQ(ELLASTID(o.entity), id);
  const Snapshot resumed = Take();

  // The same file posted in one clean run on a fresh company database.
  db->FreshDatabase("corvanta_test2", "company.sql");
  db->Exec("USE corvanta_test2");
  CDATABASE = "corvanta_test2";
  ASSERT_TRUE(SQLUSECOMPANY());
  CACHERESET();
  TRANPAYFACRESET();
  FUNDBALANCEFORGET();
  Seed(f, o);
  ASSERT_TRUE(ELPROCESSFILE(id, e));
  const Snapshot clean = Take();

  EXPECT_EQ(resumed.trans, clean.trans);
  EXPECT_EQ(resumed.funding, clean.funding);
  EXPECT_EQ(resumed.costs, clean.costs);
  EXPECT_EQ(resumed.refs, clean.refs);
  EXPECT_EQ(resumed.post, clean.post);
  EXPECT_EQ(resumed.chargebackTasks, clean.chargebackTasks);
  EXPECT_EQ(clean.chargebackTasks, f.Count(GenKind::Chargeback) + f.Count(GenKind::Adjustment));
  EXPECT_GT(clean.funding.size(), 300u);
}

// ---- The generator's file ----------------------------------------------------------------------

TEST_F(PostingResumeTest, GeneratedFileCountsEveryKindOfLineAsTheGeneratorMeantIt) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared entity" : "own entity");
    DailyGenOptions o;
    o.entity = shared ? "700802" : "700801";
    o.shared = shared;
    o.lines = 1000;
    o.weights = GENSTRESSWEIGHTS;
    o.seed = shared ? 5 : 4;
    o.fileDate = "20261212";
    o.merchPrefix = shared ? "SH" : "OW";
    o.midPrefix = shared ? "82" : "81";
    const DailyGenFile f = DAILYFILEGENERATE(o);
    for (int k = 0; k < GENKINDCOUNT; ++k)
      EXPECT_GT(f.Count(static_cast<GenKind>(k)), 0) << GENKINDNAME(static_cast<GenKind>(k));
    Seed(f, o);
    const int64_t id = DAILYGENSTORE(f);
    const ElEntity e{o.entity, false, shared, "gen"};
    db->Exec("DELETE FROM Notes");
    ASSERT_TRUE(ELPROCESSFILE(id, e));
    const auto c = Counters(Summary());
    const long unknown = f.Count(GenKind::UnknownMid);
    EXPECT_EQ(c.at("lines read"), o.lines);
    EXPECT_EQ(c.at("new added"), f.Count(GenKind::NewTran) + f.Count(GenKind::EmptyArn) +
                                     f.Count(GenKind::MasterMid) + f.Count(GenKind::BadDate) +
                                     f.Count(GenKind::ShortLine));
    EXPECT_EQ(c.at("tran updated"), f.Count(GenKind::GatewayMatch));
    EXPECT_EQ(c.at("added with errors"), f.Count(GenKind::GatewayMissing) +
                                             f.Count(GenKind::GatewayDeclined) +
                                             f.Count(GenKind::GatewayAmount));
    EXPECT_EQ(c.at("duplicate (by ChbkRef)"), f.Count(GenKind::DuplicateArn));
    EXPECT_EQ(c.at("skipped (diff db)"), shared ? unknown : 0);
    EXPECT_EQ(c.at("errors"), shared ? 0 : unknown);
    EXPECT_EQ(c.at("chargebacks"), f.Count(GenKind::Chargeback));
    EXPECT_EQ(c.at("adjustments"), f.Count(GenKind::Adjustment));
    EXPECT_EQ(c.at("billing"), f.Count(GenKind::Cost));
    EXPECT_EQ(c.at("skipped billing ($0 or dup)"), f.Count(GenKind::CostZero));
    // A shared entity's foreign MIDs are no problem to report.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR No Match for Elavon MID'"),
              shared ? 0 : unknown);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Chargeback/Adj Record "
                    "Encountered'"),
              f.Count(GenKind::Chargeback) + f.Count(GenKind::Adjustment));

    const long long trans = Count("SELECT COUNT(*) FROM `transaction`");
    ASSERT_TRUE(ELPROCESSFILE(id, e));
    const auto again = Counters(Summary());
    EXPECT_EQ(again.at("new added") + again.at("tran updated") + again.at("added with errors") +
                  again.at("billing") + again.at("batch records created"),
              0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), trans);
  }
}

// ---- The duplicate rule ------------------------------------------------------------------------

TEST_F(PostingTest, DuplicateRuleByAcquirerReferenceNumber) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  // An ARN already linked to a gateway transaction of another gateway reference.
  const int64_t gx = Gateway("M0000001", "G5000", "20.00", true);
  ASSERT_TRUE(TRANLINKREF(gx, "CHGBKREF", "A777"));
  const std::string file1 = std::string(kHeader) + "\n" +
                            TranLine("D", "8000000001", "$20.00", "A777") + "\n" +
                            TranLine("D", "8000000001", "$8.00", "A888", "G4040") + "\n";
  const int64_t id1 = Store("CORE365.DAILY700123D20261210", file1);
  ASSERT_TRUE(ELPROCESSFILE(id1, kMain));
  auto c = Counters(Summary());
  EXPECT_EQ(c.at("duplicate (by ChbkRef)"), 1);
  EXPECT_EQ(c.at("new added"), 1);  // counted as duplicate and still posted
  EXPECT_EQ(c.at("added with errors"), 1);
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "A777"), gx);  // the new one stays unlinked
  const int64_t madeFromLine = TRANFINDBYREF("CHGBKREF", "A888");
  ASSERT_NE(madeFromLine, 0);

  // Another file with the line whose gateway reference was not found: the
  // transaction that line made is the same one, not a second.
  const std::string file2 =
      std::string(kHeader) + "\n" + TranLine("D", "8000000001", "$8.00", "A888", "G4040") + "\n";
  const int64_t id2 = Store("CORE365.DAILY700123D20261211", file2);
  const long long trans = Count("SELECT COUNT(*) FROM `transaction`");
  ASSERT_TRUE(ELPROCESSFILE(id2, kMain));
  c = Counters(Summary());
  EXPECT_EQ(c.at("duplicate (by ChbkRef)"), 1);
  EXPECT_EQ(c.at("added with errors"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), trans);
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "A888"), madeFromLine);
}

// A leading "-" (before or after the "$") makes a refund of the amount
// without it, a zero amount too.
TEST_F(PostingTest, ALeadingMinusMakesARefundOfTheAmountWithoutIt) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  struct Case {
    const char* amount;
    const char* type;
    const char* stored;
  } cases[] = {{"$12.50", "SALE", "12.50"},
               {"-$12.50", "RETU", "12.50"},
               {"$-12.50", "RETU", "12.50"},
               {"$0.00", "SALE", "0.00"},
               {"-$0.00", "RETU", "0.00"}};
  std::string text = std::string(kHeader) + "\n";
  Rows expected;
  int n = 0;
  for (const Case& c : cases) {
    text += TranLine("D", "8000000001", c.amount, "M" + std::to_string(++n)) + "\n";
    expected.push_back({c.type, c.stored});
  }
  const int64_t id = Store("CORE365.DAILY700123D20261212", text);
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Table("SELECT TranType,Amount FROM `transaction` WHERE TranType<>'SETT' ORDER BY "
                  "TranCode"),
            expected);
}

// A gateway refund found by its gateway reference matches the file's line of
// the same negative amount, whether the gateway wrote it as RETU or RETN.
TEST_F(PostingTest, AGatewayRefundOfEitherTypeMatchesItsNegativeLine) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const int64_t retu = Gateway("M0000001", "G6001", "12.50", true, "0", "RETU");
  const int64_t retn = Gateway("M0000001", "G6002", "7.25", true, "0", "RETN");
  const std::string text = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000001", "-$12.50", "R1", "G6001") + "\n" +
                           TranLine("D", "8000000001", "-$7.25", "R2", "G6002") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261212", text);
  const long long before = Count("SELECT COUNT(*) FROM `transaction` WHERE TranType<>'SETT'");
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const auto c = Counters(Summary());
  EXPECT_EQ(c.at("tran updated"), 2);
  EXPECT_EQ(c.at("added with errors"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType<>'SETT'"), before);
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "R1"), retu);
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "R2"), retn);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
}

// ---- Dates, short lines, settlements, failures --------------------------------------------------

// The same line with another payment date and reference.
std::string WithPayment(std::string line, const std::string& date, const std::string& ref) {
  const std::string was = "|12142026|DEP1|$50.00";
  return line.replace(line.rfind(was), was.size(), "|" + date + "|" + ref + "|$50.00");
}

// A cost line ("B") of the fixtures' layout.
std::string CostLine(const std::string& mid, const std::string& amount, const std::string& payDate,
                     const std::string& entity = "700123") {
  return "B|" + entity + "|" + mid + "||||||VISA||" + amount + "||||||90002|DISCOUNT FEE|" +
         payDate + "||";
}

TEST_F(PostingTest, APaymentReferenceDatedByAnEarlierLineKeepsThatDateWhenPostedAgain) {
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Entities({kPayFac});
  auto line = [](const std::string& arn, const std::string& date, const std::string& ref) {
    return WithPayment(TranLine("D", "8100000001", "$50.00", arn, "", "12132026", "700456"), date,
                       ref);
  };
  // DEPB first appears on a line whose payment date is no date: it takes
  // the last good one before it, 12/10.
  const std::string text = std::string(kHeader) + "\n" + line("P1", "12102026", "DEPA") + "\n" +
                           line("P2", "1214202", "DEPB") + "\n" + line("P3", "12102026", "DEPA") +
                           "\n" + line("P4", "12102026", "DEPA") + "\n";
  const std::string fund =
      "SELECT FileName,DateTime,Amount FROM funding WHERE TranType='FUND' ORDER BY FileName";
  const Rows expected = {{"DEPA", "2026-12-10 00:00:01", "50.00"},
                         {"DEPB", "2026-12-10 00:00:01", "50.00"}};

  // Posted twice in one process.
  const int64_t id = Store("CORE365.DAILY700456D20261215", text);
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  EXPECT_EQ(Table(fund), expected);
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  EXPECT_EQ(Table(fund), expected);
  EXPECT_NE(Summary().find("Dup  File $50.00 12-10 DEPB 0-A 1-D 0-E"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Invalid Elavon Date "
                  "1214202'"),
            1);

  // A run cut off after the line that made DEPB, run again by a process that
  // remembers another date: the rest of the file gives DEPB the same date.
  db->Exec("DELETE FROM funding");
  const int64_t id2 = Store("CORE365.DAILY700456D20261216", text);
  ELCORE365SETCHUNK(1);
  PostCutOffAtGroup(3, [&] { return ELPROCESSFILE(id2, kPayFac); });
  if (HasFatalFailure()) return;
  FUNDBALANCEFORGET();
  ELSETLASTGOODDATE("20200101");
  ASSERT_TRUE(ELPROCESSFILE(id2, kPayFac));
  EXPECT_EQ(Table(fund), expected);
}

TEST_F(PostingTest, APaymentDateBeforeAnyGoodOneInItsFileIsTheOneTheFirstPostUsed) {
  Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
  Entities({kPayFac});
  const std::string text =
      std::string(kHeader) + "\n" +
      WithPayment(TranLine("D", "8100000001", "$50.00", "Q1", "", "12132026", "700456"), "",
                  "DEPC") +
      "\n";
  const int64_t id = Store("CORE365.DAILY700456D20261215", text);
  // The last good date of the process, from an earlier file.
  ELSETLASTGOODDATE("20261201");
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  // A later process remembers another date; the summary is still the same row.
  ELSETLASTGOODDATE("20261111");
  ASSERT_TRUE(ELPROCESSFILE(id, kPayFac));
  EXPECT_EQ(Table("SELECT FileName,DateTime FROM funding WHERE TranType='FUND'"),
            (Rows{{"DEPC", "2026-12-01 00:00:01"}}));
  EXPECT_NE(Summary().find("Dup  File $50.00 12-01 DEPC"), std::string::npos);
}

TEST_F(PostingTest, ABadPaymentDateTakesTheLastGoodPaymentDateNotATransactionDate) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string text = std::string(kHeader) + "\n" +
                           CostLine("8000000001", "$1.00", "11302026") + "\n" +
                           TranLine("D", "8000000001", "$5.00", "T1", "", "12012026") + "\n" +
                           CostLine("8000000001", "$2.00", "1201202") + "\n" +
                           TranLine("D", "8000000001", "$6.00", "T2", "", "1301202") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261202", text);
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  // Both costs stay in November.
  EXPECT_EQ(Table("SELECT Ident,Date,Amount FROM merchcost ORDER BY Ident"),
            (Rows{{"000001", "20261130", "-1.00"}, {"000003", "20261130", "-2.00"}}));
  // A bad transaction date takes the last good transaction date of the file.
  EXPECT_EQ(Table("SELECT Amount,DateTime FROM `transaction` WHERE TranType='SALE' ORDER BY "
                  "TranCode"),
            (Rows{{"5.00", "2026-12-01 12:00:00"}, {"6.00", "2026-12-01 12:00:00"}}));
  EXPECT_EQ(Table("SELECT Description FROM Notes ORDER BY Description"),
            (Rows{{"ERROR Invalid Elavon Date 1201202"}, {"ERROR Invalid Elavon Date 1301202"}}));
}

TEST_F(PostingTest, ALineShorterThanTheHeaderReadsItsMissingColumnsAsEmpty) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string tran = TranLine("D", "8000000001", "$7.25", "S1");
  // A cost line that ends after its payment date, a transaction line that
  // ends after its amount.
  const std::string text =
      std::string(kHeader) + "\n" +
      "B|700123|8000000001||||||VISA||$1.25||||||90002|DISCOUNT FEE|12142026\n" +
      tran.substr(0, tran.find("|A1|")) + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Table("SELECT Date,Amount,Descrip FROM merchcost"),
            (Rows{{"20261214", "-1.25", "DISCOUNT FEE"}}));
  EXPECT_EQ(Table("SELECT Amount,AuthNumber,DateTime FROM `transaction` WHERE TranType='SALE'"),
            (Rows{{"7.25", "", "2026-12-13 12:00:00"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference"), 0);  // no ARN, reference or code
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
  // Posted once.
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchcost"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 2);  // the sale and its batch
}

// The file is read a group ahead of the posting: every line arrives once, in
// file order with its own line number, the last short group too.
TEST_F(PostingTest, LinesReadAheadArriveOnceInFileOrderAcrossGroups) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const int64_t id = Store("CORE365.DAILY700123D20261215", SalesFile(7, "R"));
  for (size_t chunk : {2u, 3u, 7u, 500u}) {
    SCOPED_TRACE(chunk);
    db->Exec("DELETE FROM `transaction`");
    db->Exec("DELETE FROM tranreference");
    db->Exec("DELETE FROM dailypost");
    ELCORE365SETCHUNK(chunk);
    ASSERT_TRUE(ELPROCESSFILE(id, kMain));
    EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
              (Rows{{"1.00"}, {"2.00"}, {"3.00"}, {"4.00"}, {"5.00"}, {"6.00"}, {"7.00"}}));
    EXPECT_EQ(Table("SELECT LineNo FROM dailypost ORDER BY LineNo"),
              (Rows{{"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}, {"8"}}));
    EXPECT_EQ(Counters(Summary())["lines read"], 7);
  }
}

// Cost rows go to the server as bulk text: a backslash and an accent are
// stored as read, and a cost the server refuses fails alone, without a
// second copy of the others of its group.
TEST_F(PostingTest, CostRowsOfAGroupAreStoredOnceAndARefusedOneFailsAlone) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  auto cost = [](const std::string& amount, const std::string& descrip) {
    std::string line = CostLine("8000000001", amount, "12142026");
    return line.replace(line.find("DISCOUNT FEE"), 12, descrip);
  };
  const std::string text = std::string(kHeader) + "\n" + cost("$1.00", "FEE A\\B") + "\n" +
                           cost("$2.00", "FRAIS D'ACC\xC3\x88S") + "\n" +
                           cost("$3.00", std::string(41, 'X')) + "\n" +  // beyond CHAR(40)
                           cost("$4.00", "LAST FEE") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Table("SELECT Ident,Amount,Descrip FROM merchcost ORDER BY Ident"),
            (Rows{{"000001", "-1.00", "FEE A\\B"},
                  {"000002", "-2.00", "FRAIS D'ACC\xC3\x88S"},
                  {"000004", "-4.00", "LAST FEE"}}));
  EXPECT_NE(db->Scalar("SELECT SrcData FROM merchcost WHERE Ident='000001'").find("FEE A\\B"),
            std::string::npos);
  EXPECT_EQ(Table("SELECT Description FROM Notes"), (Rows{{"ERROR Error saving billing record"}}));
  const auto counters = Counters(Summary());
  EXPECT_EQ(counters.at("billing"), 3);
  EXPECT_EQ(counters.at("errors"), 1);
  // Posted again: the three are not written twice.
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchcost"), 3);
  // The same lines in a file of another name are not in the journal: the
  // stored rows themselves are found, one whose identity was stored with a
  // leading blank too. A cost of another amount at a stored identity is
  // another cost.
  db->Exec("UPDATE merchcost SET Ident=' 000004' WHERE Ident='000004'");
  const std::string other = std::string(kHeader) + "\n" + cost("$1.00", "FEE A\\B") + "\n" +
                            cost("$2.50", "FRAIS D'ACC\xC3\x88S") + "\n" +
                            cost("$3.00", std::string(41, 'X')) + "\n" + cost("$4.00", "LAST FEE") +
                            "\n";
  ASSERT_TRUE(ELPROCESSFILE(Store("CORE365.DAILY700123D20261215B", other), kMain));
  const auto again = Counters(Summary());
  EXPECT_EQ(again.at("billing"), 1);
  EXPECT_EQ(again.at("skipped billing ($0 or dup)"), 2);
  EXPECT_EQ(
      Table("SELECT Ident,Amount FROM merchcost ORDER BY id"),
      (Rows{{"000001", "-1.00"}, {"000002", "-2.00"}, {" 000004", "-4.00"}, {"000002", "-2.50"}}));
}

// Amounts finer than a cent are rounded once, half away from zero: a cost
// that rounds to no cents is a $0 cost and is skipped, not stored as 0.00.
TEST_F(PostingTest, SubCentAmountsAreRoundedOnceAndACostOfNoCentsIsSkipped) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string text = std::string(kHeader) + "\n" +
                           CostLine("8000000001", "$0.004", "12142026") + "\n" +
                           CostLine("8000000001", "-$0.004", "12142026") + "\n" +
                           CostLine("8000000001", "$12.505", "12142026") + "\n" +
                           CostLine("8000000001", "-$0.005", "12142026") + "\n" +
                           TranLine("D", "8000000001", "$12.505", "S1") + "\n" +
                           TranLine("D", "8000000001", "-$0.005", "S2") + "\n";
  ASSERT_TRUE(ELPROCESSFILE(Store("CORE365.DAILY700123D20261216", text), kMain));
  EXPECT_EQ(Table("SELECT Ident,Amount FROM merchcost ORDER BY Ident"),
            (Rows{{"000003", "-12.51"}, {"000004", "0.01"}}));
  const auto c = Counters(Summary());
  EXPECT_EQ(c.at("billing"), 2);
  EXPECT_EQ(c.at("skipped billing ($0 or dup)"), 2);
  EXPECT_EQ(Table("SELECT TranType,Amount FROM `transaction` WHERE TranType<>'SETT' ORDER BY "
                  "TranCode"),
            (Rows{{"SALE", "12.51"}, {"RETU", "0.01"}}));
}

TEST_F(PostingTest, EachDaysBatchIsSettledOnceWithoutMailForAnInactiveMerchant) {
  Merchant("M0000002", "C", "8000000002");  // closed: its lines still post
  Entities({kMain});
  // The same merchant, terminal, batch number, batch total and reference on
  // two days.
  const std::string day1 = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000002", "$5.00", "W1", "", "12092026") + "\n";
  const std::string day2 = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000002", "$5.00", "W2", "", "12102026") + "\n";
  const int64_t id1 = Store("CORE365.DAILY700123D20261210", day1);
  const int64_t id2 = Store("CORE365.DAILY700123D20261211", day2);
  ASSERT_TRUE(ELPROCESSFILE(id1, kMain));
  ASSERT_TRUE(ELPROCESSFILE(id2, kMain));
  const std::string sett =
      "SELECT MerchantID,PinPadID,Oper,RefNum,Amount,DateTime FROM `transaction` WHERE "
      "TranType='SETT' ORDER BY DateTime";
  const Rows both = {
      {"M0000002", "1000000000001", "001", "BR0001", "50.00", "2026-12-09 12:00:00"},
      {"M0000002", "1000000000001", "001", "BR0001", "50.00", "2026-12-10 12:00:00"}};
  EXPECT_EQ(Table(sett), both);
  // One warning per file for the transactions; none for the settlements.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ActivityLog WHERE Message='Inactive merchant M0000002 "
                  "posted a transaction'"),
            2);
  ASSERT_TRUE(ELPROCESSFILE(id1, kMain));
  ASSERT_TRUE(ELPROCESSFILE(id2, kMain));
  EXPECT_EQ(Table(sett), both);

  // A settlement stored before its key held the date is that day's row.
  TFileLoad old;
  old.MerchID = "M0000002";
  old.PinPadID = "1000000000001";
  old.Oper = "001";
  old.TranType = "SETT";
  old.Amount = Decimal(50);
  old.RefNum = "BR0001";
  db->Exec(
      "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,TranType,Approved,"
      "Amount,LoadKey) VALUES ('M0000002','1000000000001','001','BR0001','2026-12-11 "
      "12:00:00','SETT',1,50,'" +
      old.RuleKey() + "')");
  const int64_t id3 = Store("CORE365.DAILY700123D20261212",
                            std::string(kHeader) + "\n" +
                                TranLine("D", "8000000002", "$5.00", "W3", "", "12112026") + "\n");
  ASSERT_TRUE(ELPROCESSFILE(id3, kMain));
  EXPECT_EQ(Counters(Summary()).at("batch records created"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT'"), 3);
}

TEST_F(PostingTest, ALineThatThrowsIsReportedAndTheOthersOfItsGroupArePosted) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string text = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000001", "$1.00", "X1") + "\n" +
                           TranLine("D", "8000000001", "$2.00", "X2") + "\n" +
                           TranLine("D", "8000000001", "$3.00", "X3") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  // Whatever a group meets on the way to its commit (here just before it)
  // takes back everything the group wrote.
  ELCORE365SETHOOK([](long lastLine) {
    if (lastLine == 4) throw std::overflow_error("injected");
  });
  bool ok = false;
  EXPECT_NO_THROW(ok = ELPROCESSFILE(id, kMain));
  ELCORE365SETHOOK(nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ELLASTID("700123"), id);
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
            (Rows{{"1.00"}, {"2.00"}}));
  // Every row written has its line's mark, and only those.
  EXPECT_EQ(Table("SELECT LineNo FROM dailypost ORDER BY LineNo"), (Rows{{"2"}, {"3"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` t LEFT JOIN dailypost d ON "
                  "d.TranCode=t.TranCode WHERE t.TranType='SALE' AND d.LineKey IS NULL"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference r LEFT JOIN `transaction` t ON "
                  "t.TranCode=r.TranCode WHERE t.TranCode IS NULL"),
            0);
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "X3"), 0);
  EXPECT_EQ(Counters(Summary()).at("errors"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Error posting Elavon "
                  "Core365 line'"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NoteItems WHERE Content LIKE '%Line: 4%injected%'"), 1);

  // The next run posts the line that failed.
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
            (Rows{{"1.00"}, {"2.00"}, {"3.00"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dailypost"), 3);
}

// A line that throws in the middle of its group's lines, after the first
// new transactions went to the server and with more waiting to go: the
// group is taken back whole (none of its rows stays, sent or waiting) and
// posted again line by line, each line a new transaction with its
// references, none taken for a duplicate of a row its failed group left.
TEST_F(PostingTest, ALineThatThrowsMidGroupLeavesNoRowOfItsGroupBehind) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const int64_t id = Store("CORE365.DAILY700123D20261215", SalesFile(6, "Y"));
  int thrown = 0;
  ELCORE365SETLINEHOOK([&](long lineNo) {
    if (lineNo == 5 && thrown++ == 0) throw std::overflow_error("injected");
  });
  bool ok = false;
  EXPECT_NO_THROW(ok = ELPROCESSFILE(id, kMain));
  ELCORE365SETLINEHOOK(nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(thrown, 2);  // once in the group, once more line by line
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
            (Rows{{"1.00"}, {"2.00"}, {"3.00"}, {"4.00"}, {"5.00"}, {"6.00"}}));
  EXPECT_EQ(Table("SELECT LineNo,Result FROM dailypost ORDER BY LineNo"),
            (Rows{{"2", "N"}, {"3", "N"}, {"4", "N"}, {"5", "N"}, {"6", "N"}, {"7", "N"}}));
  for (int n = 1; n <= 6; ++n) {
    const std::string arn = "Y" + std::to_string(n);
    EXPECT_EQ(TRANFINDBYREF("CHGBKREF", arn),
              std::stoll(db->Scalar("SELECT TranCode FROM `transaction` WHERE Amount=" +
                                    std::to_string(n))))
        << arn;
  }
  const auto counters = Counters(Summary());
  EXPECT_EQ(counters.at("new added"), 6);
  EXPECT_EQ(counters.at("duplicate (by ChbkRef)"), 0);
  EXPECT_EQ(counters.at("errors"), 0);
}

// A group that is rolled back is posted again line by line, and each line
// then makes its new transaction afresh: the rows come out as a clean post
// writes them (every column but the key and the post date, the cargo, the
// references), a bad date replaced by the line before's as then.
TEST_F(PostingTest, AGroupPostedAgainLineByLineWritesWhatACleanPostWrites) {
  Merchant("M0000001", "A", "8000000001");
  Merchant("M0000002", "A", "8000000002");
  Entities({kMain});
  const std::string text = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000001", "$1.00", "Y1") + "\n" +
                           TranLine("U", "8000000002", "-$2.50", "Y2", "", "13452026") + "\n" +
                           TranLine("D", "8000000002", "$3.00", "Y3", "", "12112026") + "\n" +
                           TranLine("D", "8000000001", "$4.00", "Y4", "GNOTSTORED") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  const std::string trans =
      "SELECT MerchantID,PinPadID,Oper,RefNum,DateTime,TranType,Approved,Voided,CardType,CardNum,"
      "Expiry,EntryMethod,Amount,ResponseStr,AuthNumber,id_processor,id_aquirer,LoadKey,Cargo "
      "FROM `transaction` WHERE TranType<>'SETT' ORDER BY LoadKey";
  const std::string refs =
      "SELECT r.MerchID,r.RefType,r.RefValue,t.LoadKey FROM tranreference r JOIN `transaction` t "
      "ON t.TranCode=r.TranCode ORDER BY t.LoadKey,r.RefType,r.RefValue";
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const Rows clean = Table(trans), cleanRefs = Table(refs);
  ASSERT_EQ(clean.size(), 4u);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE DateTime='2026-12-13 12:00:00' AND "
                  "TranType<>'SETT'"),
            3);

  EXPECT_EQ(PostAgainAfterARollback(id, kMain), 5);  // the group, then each of its lines
  EXPECT_EQ(Table(trans), clean);
  EXPECT_EQ(Table(refs), cleanRefs);
}

// What the reader takes from each line ahead (its trimmed type, terminal and
// batch number, its amount checks) a line posted again after a rollback
// takes for itself: the batches, the journal and the reports come out as a
// clean post makes them.
TEST_F(PostingTest, ALineRepostedAfterARollbackIsCheckedAndBatchedAsACleanPostDoes) {
  Merchant("M0000001", "A", "8000000001");
  Merchant("M0000002", "A", "8000000002");
  Entities({kMain});
  auto with = [](std::string line, const std::string& from, const std::string& to) {
    return line.replace(line.find(from), from.size(), to);
  };
  const std::string text =
      std::string(kHeader) + "\n" +
      with(TranLine("D", "8000000001", "$1.00", "Z1"), "|EL1000000000001|", "|TERMINAL0000A|") +
      "\n" +
      // The same batch, its terminal in other case, on a later day.
      with(TranLine(" D ", "8000000001", "$2.00", "Z2", "", "12142026"), "|EL1000000000001|",
           "|terminal0000a|") +
      "\n" + with(TranLine("U", "8000000002", "-$2.50", "Z3"), "|CB00001|", "|CB00002|") + "\n" +
      TranLine("D", "8000000001", "$123456789.00", "Z4") + "\n" +
      TranLine("C", "8000000002", "$5.00", "Z5") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  const std::string sett =
      "SELECT MerchantID,PinPadID,Oper,DateTime,Amount,RefNum,LoadKey FROM `transaction` WHERE "
      "TranType='SETT' ORDER BY LoadKey";
  const std::string journal =
      "SELECT LineNo,BatchType,Result,Funded FROM dailypost ORDER BY LineNo";
  const std::string invalid =
      "SELECT COUNT(*) FROM Notes WHERE Description='ERROR Invalid Elavon Amount $123456789.00'";
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const Rows cleanSett = Table(sett), cleanJournal = Table(journal);
  ASSERT_EQ(cleanSett.size(), 2u);
  ASSERT_EQ(cleanJournal.size(), 4u);
  ASSERT_EQ(Count(invalid), 1);

  EXPECT_EQ(PostAgainAfterARollback(id, kMain), 6);  // the group, then each of its lines
  EXPECT_EQ(Table(sett), cleanSett);
  EXPECT_EQ(Table(journal), cleanJournal);
  EXPECT_EQ(Count(invalid), 2);
}

// A group's last statements (changed cargo, reference rows, journal) go
// while their texts are still being made beside them. One that fails takes
// the whole group back, and the file posted again afterwards ends as a clean
// post does.
TEST_F(PostingTest, AStatementFailingAmongAGroupsLastWritesTakesTheWholeGroupBack) {
  struct Case {
    const char* name;
    const char* trigger;
  };
  const Case cases[] = {
      {"changed cargo",
       "CREATE TRIGGER refuse BEFORE UPDATE ON `transaction` FOR EACH ROW "
       "IF NEW.Cargo LIKE '%GREF9%' AND NEW.Cargo<>OLD.Cargo THEN "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF"},
      {"reference rows",
       "CREATE TRIGGER refuse BEFORE INSERT ON tranreference FOR EACH ROW "
       "IF NEW.RefValue='Z4' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF"},
      {"journal",
       "CREATE TRIGGER refuse BEFORE INSERT ON dailypost FOR EACH ROW "
       "IF NEW.LineNo=5 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF"},
  };
  Merchant("M0000001", "A", "8000000001");
  Merchant("M0000002", "A", "8000000002");
  Entities({kMain});
  const std::string text = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000001", "$1.00", "Z1") + "\n" +
                           TranLine("D", "8000000002", "$2.00", "Z2") + "\n" +
                           TranLine("D", "8000000002", "$3.00", "Z3", "GREF9") + "\n" +
                           TranLine("D", "8000000001", "$4.00", "Z4") + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  const std::string trans =
      "SELECT MerchantID,RefNum,TranType,Amount,LoadKey,Cargo FROM `transaction` "
      "WHERE TranType<>'SETT' ORDER BY TranCode";
  const std::string refs =
      "SELECT r.MerchID,r.RefType,r.RefValue,t.LoadKey FROM tranreference r JOIN `transaction` t "
      "ON t.TranCode=r.TranCode ORDER BY t.LoadKey,r.RefType,r.RefValue";
  const std::string journal = "SELECT LineNo,LineKey,Result FROM dailypost ORDER BY LineNo";
  auto clear = [&] {
    for (const char* t : {"`transaction`", "tranreference", "dailypost"})
      db->Exec(std::string("DELETE FROM ") + t);
    Gateway("M0000002", "GREF9", "3.00", true);
  };
  ELCORE365SETCHUNK(2);
  clear();
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const Rows clean = Table(trans), cleanRefs = Table(refs), cleanJournal = Table(journal);
  ASSERT_EQ(cleanJournal.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    db->Exec(c.trigger);
    EXPECT_FALSE(ELPROCESSFILE(id, kMain));
    // The first group stands; nothing of the second.
    EXPECT_EQ(Table("SELECT LineNo FROM dailypost ORDER BY LineNo"), (Rows{{"2"}, {"3"}}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE RefNum IN ('RZ3','RZ4')"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefValue IN ('Z3','Z4')"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE Cargo LIKE '%Z3%'"), 0);
    db->Exec("DROP TRIGGER refuse");
    ASSERT_TRUE(ELPROCESSFILE(id, kMain));
    EXPECT_EQ(Table(journal), cleanJournal);
    EXPECT_EQ(Table(refs), cleanRefs);
    EXPECT_EQ(Table(trans), clean);
  }
}

// A line's identity counts the equal lines posted before it. The reader
// counts them ahead as it reads; a line that failed on its own is not
// counted, so the equal line after it takes its occurrence.
TEST_F(PostingTest, ALineLeftOutLeavesItsOccurrenceToTheEqualLineAfterIt) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string twice = TranLine("D", "8000000001", "$2.00", "X2");
  const std::string text = std::string(kHeader) + "\n" +
                           TranLine("D", "8000000001", "$1.00", "X1") + "\n" + twice + "\n" +
                           twice + "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  ELCORE365SETCHUNK(2);
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const Rows keys = Table("SELECT LineNo,LineKey FROM dailypost WHERE LineNo>2 ORDER BY LineNo");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0][1], keys[1][1]);

  db->Exec("DELETE FROM `transaction`");
  db->Exec("DELETE FROM tranreference");
  db->Exec("DELETE FROM dailypost");
  ELCORE365SETHOOK([](long lastLine) {
    if (lastLine == 3) throw std::overflow_error("injected");
  });
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  ELCORE365SETHOOK(nullptr);
  EXPECT_EQ(Table("SELECT LineNo,LineKey FROM dailypost WHERE LineNo>2"),
            (Rows{{"4", keys[0][1]}}));
}

TEST_F(PostingTest, TheSameFileStoredTwicePostsNothingTheSecondTime) {
  SeedSmall();
  const int64_t id = Store("CORE365.DAILY700123D20261214", ReadFixture("core365_small.txt"));
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  const long long trans = Count("SELECT COUNT(*) FROM `transaction`");
  const long long notes = Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE '%Chargeback%'");
  // A second row of the same name and text: its id was never posted, but
  // its lines were.
  db->Exec(
      "INSERT INTO rizuziz.DailyFiles (Source,Date,Name,ISOCode,Data) SELECT Source,Date,"
      "Name,ISOCode,Data FROM rizuziz.DailyFiles WHERE id=" +
      std::to_string(id));
  const int64_t copy = std::stoll(db->Scalar("SELECT MAX(id) FROM rizuziz.DailyFiles"));
  ASSERT_NE(copy, id);
  ASSERT_TRUE(ELPROCESSFILE(copy, kMain));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), trans);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE '%Chargeback%'"), notes);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchcost"), 1);
  const auto c = Counters(Summary());
  EXPECT_EQ(c.at("new added"), 0);
  EXPECT_EQ(c.at("duplicate (by ChbkRef)"), 12);
}

TEST_F(PostingTest, WorkFilesAKilledRunLeftAreRemovedWhenTheNextRunStarts) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string folder = PROGRAMPATH("ElavonWork/");
  fs::create_directories(folder + "corvanta_test");
  fs::create_directories(folder + "othercompany");
  const std::vector<std::string> stale = {folder + "corvanta_test/CORE365.DAILY700123D20261201.tmp",
                                          folder + "CORE365.DAILY700123D20261130.tmp"};
  const std::string foreign = folder + "othercompany/CORE365.DAILY700999D20261201.tmp";
  for (const auto& f : stale) std::ofstream(f) << "BATCH_TYPE|AMOUNT\nD|$1.00\n";
  std::ofstream(foreign) << "BATCH_TYPE|AMOUNT\nD|$1.00\n";
  const int64_t id =
      Store("CORE365.DAILY700123D20261215",
            std::string(kHeader) + "\n" + TranLine("D", "8000000001", "$1.00", "V1") + "\n");
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  for (const auto& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(foreign));  // another company's run may be reading it
  EXPECT_FALSE(fs::exists(folder + "corvanta_test/CORE365.DAILY700123D20261215.tmp"));
}

TEST_F(PostingTest, AFileThatCannotBeReadOrCopiedToItsWorkFileIsReportedAndPostsNothing) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string text =
      std::string(kHeader) + "\n" + TranLine("D", "8000000001", "$1.00", "V1") + "\n";
  // No such stored file.
  EXPECT_FALSE(ELPROCESSFILE(999999, kMain));
  EXPECT_EQ(
      Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Error retrieving Elavon file "
            "from database'"),
      1);
  // The work file's place is taken by a folder: nothing is posted, and the
  // file posts in full once the place is free.
  const int64_t id = Store("CORE365.DAILY700123D20261216", text);
  const std::string work =
      PROGRAMPATH("ElavonWork/") + "corvanta_test/CORE365.DAILY700123D20261216.tmp";
  fs::create_directories(work + "/taken");
  EXPECT_FALSE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(
      Count("SELECT COUNT(*) FROM Notes WHERE Description='ERROR Error writing Elavon work file'"),
      1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 0);
  fs::remove_all(work);
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SALE'"), 1);
  EXPECT_FALSE(fs::exists(work));
}

// ---- Malformed files ---------------------------------------------------------------------------

struct MalformedCase {
  const char* name;
  std::string text;
  long lines;          // lines read
  long added;          // new transactions
  long errors;         // counter " errors "
  std::string report;  // a task subject expected, "" for none
  const char* where;   // text the task must hold, "" for none
};

TEST_F(PostingTest, MalformedFilesAreReportedLineByLineAndTheRestIsPosted) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string h = std::string(kHeader) + "\n";
  const std::string good = TranLine("D", "8000000001", "$1.00", "");
  // The same line with another BATCH_AMT.
  auto batchAmt = [](std::string line, const std::string& amount) {
    const std::string was = "|BR0001|$50.00|";
    return line.replace(line.find(was), was.size(), "|BR0001|" + amount + "|");
  };
  const std::string nines39(39, '9');
  const std::vector<MalformedCase> cases = {
      // Shorter than the header: the missing columns read as empty, so no
      // TRANSACTION_DATE (reported, replaced) and no amount (0).
      {"short line", h + "D|700123|8000000001|EL1\n" + good + "\n", 2, 2, 0,
       "ERROR Invalid Elavon Date", "Line 2"},
      // Fields beyond the header belong to no column.
      {"extra fields", h + TranLine("D", "8000000001", "$1.00", "") + "|surplus\n" + good + "\n", 2,
       2, 0, "", ""},
      {"bad date",
       h + TranLine("D", "8000000001", "$2.00", "", "", "13452026") + "\n" + good + "\n", 2, 2, 0,
       "ERROR Invalid Elavon Date 13452026", "Line 2"},
      {"seven-digit date", h + TranLine("D", "8000000001", "$2.00", "", "", "1213202") + "\n", 1, 1,
       0, "ERROR Invalid Elavon Date 1213202", ""},
      {"unknown type", h + TranLine("Z", "8000000001", "$2.00", "") + "\n" + good + "\n", 2, 1, 0,
       "", ""},
      {"bad amount", h + TranLine("D", "8000000001", "$12.5O", "") + "\n" + good + "\n", 2, 1, 1,
       "ERROR Invalid Elavon Amount $12.5O", "Column: AMOUNT"},
      // Amounts the decimal type or the DECIMAL(10,2) column cannot hold are
      // invalid amounts like any other, never an exception or a clamped value.
      {"exponent out of range", h + TranLine("D", "8000000001", "0.5e39", "") + "\n" + good + "\n",
       2, 1, 1, "ERROR Invalid Elavon Amount 0.5e39", "Line: 2"},
      {"39 digits", h + TranLine("D", "8000000001", nines39, "") + "\n" + good + "\n", 2, 1, 1,
       "ERROR Invalid Elavon Amount " + nines39, "Line: 2"},
      {"too large for its column",
       h + TranLine("D", "8000000001", "99999999999999999999.99", "") + "\n" + good + "\n", 2, 1, 1,
       "ERROR Invalid Elavon Amount 99999999999999999999.99", "Column: AMOUNT"},
      {"just too large", h + TranLine("D", "8000000001", "-$99999999.995", "") + "\n" + good + "\n",
       2, 1, 1, "ERROR Invalid Elavon Amount -$99999999.995", "Column: AMOUNT"},
      {"largest amount", h + TranLine("D", "8000000001", "$99999999.99", "") + "\n" + good + "\n",
       2, 2, 0, "", ""},
      {"batch total too large",
       h + batchAmt(TranLine("D", "8000000001", "$3.00", ""), "$1e12") + "\n" + good + "\n", 2, 1,
       1, "ERROR Invalid Elavon Amount $1e12", "Column: BATCH_AMT"},
      {"CR LF line ends", h.substr(0, h.size() - 1) + "\r\n" + good + "\r\n" + good + "\r\n", 2, 2,
       0, "", ""},
      // A blank line is a line without a merchant.
      {"blank line", h + "\n" + good + "\n", 2, 1, 1, "ERROR No Match for Elavon MID", "Line 2"},
      {"header only", h, 0, 0, 0, "", ""},
      {"no BATCH_TYPE column", "TYPE|EXTERNAL_MID|AMOUNT\nD|8000000001|$1.00\n", 1, 0, 0, "", ""},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    db->Exec("DELETE FROM Notes");
    db->Exec("DELETE FROM NoteItems");
    // Every case posts the same good line: left in place, the sale of an
    // earlier case would make it a repeat.
    db->Exec("DELETE FROM `transaction`");
    const int64_t id = Store("CORE365.DAILY700123D2026110" + std::to_string(n++), tc.text);
    const long long before = Count("SELECT COUNT(*) FROM `transaction` WHERE TranType<>'SETT'");
    ASSERT_TRUE(ELPROCESSFILE(id, kMain));
    const auto c = Counters(Summary());
    EXPECT_EQ(c.at("lines read"), tc.lines);
    EXPECT_EQ(c.at("new added"), tc.added);
    EXPECT_EQ(c.at("errors"), tc.errors);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType<>'SETT'") - before,
              tc.added);
    if (!tc.report.empty()) {
      EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='" + tc.report + "'"), 1);
      if (*tc.where) {
        EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM NoteItems WHERE Content LIKE '%") +
                        tc.where + "%'"),
                  1);
      }
    } else {
      EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);
    }
  }
  // A file stored in Windows-1252 posts its text as UTF-8.
  const int64_t id =
      Store("CORE365.DAILY700123D20261120",
            h + "B|700123|8000000001||||||VISA||$1.25||||||90002|FRAIS D'ACC\xC8S|12142026||\n");
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(db->Scalar("SELECT Descrip FROM merchcost"), "FRAIS D'ACC\xC3\x88S");
}

// ---- Entry points -----------------------------------------------------------------------------

TEST_F(PostingTest, AllEntitiesAskForAStartingFileThenPostNewFilesInOrder) {
  // No entity configured.
  EXPECT_FALSE(ELAVONLOADCORE365());
  EXPECT_TRUE(op->Saw(
      "There are no entities configured for Elavon Core365\r\nAdd them in Daily File Options."));

  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string h = std::string(kHeader) + "\n";
  const int64_t a =
      Store("CORE365.DAILY700123D20261201", h + TranLine("D", "8000000001", "$1.00", "B1") + "\n");
  const int64_t b =
      Store("CORE365.DAILY700123D20261202", h + TranLine("D", "8000000001", "$2.00", "B2") + "\n");

  // Cancel skips the entity.
  op->Answer("cancel");
  EXPECT_TRUE(ELAVONLOADCORE365());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 0);

  // The starting file is picked from the newest first; both files follow in order.
  op->Answer("ok");
  op->Answer("2");  // newest first: the older file is the second
  EXPECT_TRUE(ELAVONLOADCORE365());
  EXPECT_EQ(ELLASTID("700123"), b);
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
            (Rows{{"1.00"}, {"2.00"}}));
  // Nothing new: nothing posted, no question.
  const size_t shown = op->shown.size();
  EXPECT_TRUE(ELAVONLOADCORE365());
  EXPECT_EQ(op->shown.size(), shown);

  // A manual load moves the last id back to the chosen file.
  op->Answer("2");
  ELAVONMANUALLOAD();
  EXPECT_EQ(ELLASTID("700123"), a);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SALE'"), 2);

  // The daily load reaches the poster through the scheduler's registration,
  // and the menu items are wired.
  ELCORE365INSTALL();
  EXPECT_TRUE(MENUISREGISTERED("ELAVONLOADCORE365"));
  EXPECT_TRUE(MENUISREGISTERED("ELAVONMANUALLOAD"));
  EXPECT_TRUE(MENUISREGISTERED("ELAVONSINGLELINE"));
  const int64_t c =
      Store("CORE365.DAILY700123D20261203", h + TranLine("D", "8000000001", "$3.00", "B3") + "\n");
  EXPECT_TRUE(LOADRUNPOSTER());
  EXPECT_EQ(ELLASTID("700123"), c);
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
            (Rows{{"1.00"}, {"2.00"}, {"3.00"}}));
  LOADSETPOSTER(nullptr);
}

// The starting file the operator picks is the entity's place at once: a run
// that stops on that file starts there again without asking.
TEST_F(PostingTest, TheChosenStartingFileIsKeptWhenItsPostStops) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const std::string h = std::string(kHeader) + "\n";
  Store("CORE365.DAILY700999D20261130", h);  // another entity's: ours start after it
  const int64_t a =
      Store("CORE365.DAILY700123D20261201", h + TranLine("D", "8000000001", "$1.00", "K1") + "\n");
  const int64_t b =
      Store("CORE365.DAILY700123D20261202", h + TranLine("D", "8000000001", "$2.00", "K2") + "\n");
  // The chosen file's work file has no place: its post stops.
  const std::string work =
      PROGRAMPATH("ElavonWork/") + "corvanta_test/CORE365.DAILY700123D20261201.tmp";
  fs::create_directories(work + "/taken");
  op->Answer("ok");
  op->Answer("2");  // newest first: the older file
  EXPECT_FALSE(ELAVONLOADCORE365());
  EXPECT_EQ(ELLASTID("700123"), a - 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 0);

  fs::remove_all(work);
  const size_t shown = op->shown.size();
  EXPECT_TRUE(ELAVONLOADCORE365());
  EXPECT_EQ(op->shown.size(), shown);
  EXPECT_EQ(ELLASTID("700123"), b);
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE' ORDER BY TranCode"),
            (Rows{{"1.00"}, {"2.00"}}));
}

// A new transaction the server refuses is reported with the server's own
// words, and the rest of the file is posted.
TEST_F(PostingTest, ATransactionTheServerRefusesIsReportedWithTheQueryErrorLog) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  std::string refused = TranLine("D", "8000000001", "$1.00", "Q1");
  refused.replace(refused.find("|INV|"), 5, "|" + std::string(41, 'R') + "|");  // RefNum holds 40
  const int64_t id =
      Store("CORE365.DAILY700123D20261215", std::string(kHeader) + "\n" + refused + "\n" +
                                                TranLine("D", "8000000001", "$2.00", "Q2") + "\n");
  ASSERT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Table("SELECT Amount FROM `transaction` WHERE TranType='SALE'"), (Rows{{"2.00"}}));
  const std::string body = db->Scalar(
      "SELECT i.Content FROM NoteItems i JOIN Notes n ON i.id_Note=n.id WHERE "
      "n.Description='ERROR Error adding new transaction record'");
  EXPECT_NE(body.find("Line 2\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("SQL Error Log:"), std::string::npos) << body;
  EXPECT_NE(body.find("RefNum"), std::string::npos) << body;
}

TEST_F(PostingTest, AnotherWorkstationPostingKeepsThisOneOut) {
  Merchant("M0000001", "A", "8000000001");
  Entities({kMain});
  const int64_t id =
      Store("CORE365.DAILY700123D20261203",
            std::string(kHeader) + "\n" + TranLine("D", "8000000001", "$1.00", "C1") + "\n");
  auto other = Workstation2();
  auto got = other->Query("SELECT GET_LOCK('corvanta.corvanta_test.ElavonCore365',0)");
  got->GetRow(1);
  ASSERT_EQ(got->FieldGet(1).Number(), Decimal(1));
  EXPECT_FALSE(ELPROCESSFILE(id, kMain));
  EXPECT_TRUE(op->Saw("Elavon Core365 files are being posted on another workstation"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 0);
  other->Query("SELECT RELEASE_LOCK('corvanta.corvanta_test.ElavonCore365')");
  EXPECT_TRUE(ELPROCESSFILE(id, kMain));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SALE'"), 1);
}

TEST_F(PostingTest, SingleEntryLinksTheAcquirerReferencesToTheGatewayTransaction) {
  Merchant("M0000001", "A", "8000000001");
  const int64_t g = Gateway("M0000001", "G7000", "30.00", true);
  op->Answer("G7000|00117|300000000001|77000000000000000000001");
  op->Answer("yes");
  ELAVONSINGLELINE();
  TagValue cargo(db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g)));
  EXPECT_EQ(cargo.Get("ICCODE"), "00117");
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "77000000000000000000001"), g);
  EXPECT_EQ(TRANFINDBYREF("ACQREF", "300000000001"), g);

  // The same ARN again, and a gateway reference nobody holds.
  op->Answer("G7000|00117|300000000002|77000000000000000000001");
  ELAVONSINGLELINE();
  EXPECT_TRUE(op->Saw("Stopped because this TRN_ARN has already been posted"));
  op->Answer("G0000|00117|300000000003|77000000000000000000003");
  ELAVONSINGLELINE();
  EXPECT_TRUE(op->Saw("ROC_TEXT does not match any transaction. Post stopped"));
  EXPECT_EQ(TRANFINDBYREF("CHGBKREF", "77000000000000000000003"), 0);
}

// ---- A posted file stored again under another name ---------------------------------------

struct CopyCase {
  const char* label;
  bool payFac;
  bool newHeader;  // the copy's header line differs too (names without case, a column more)
};

class PostingCopyTest : public PostingTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(PostingCopyTest, ACopyUnderAnotherNamePostsNoMoneyAgain) {
  const CopyCase& c = GetParam();
  std::string text;
  ElEntity entity;
  std::string name;
  if (c.payFac) {
    Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
    Merchant("P0000002", "A", "8100000002", "IsFunding=Y");
    Merchant("P0000099", "A", "8100000099", "IsFunding=Y");
    Entities({kPayFac}, Array{Value(Array{Value("8100000099"), Value("P0000099")})});
    entity = kPayFac;
    name = "CORE365.DAILY700456D20261214";
    text = ReadFixture("core365_payfac.txt");
    // A line without any acquirer reference: its funding row is keyed by
    // nothing the copy shares.
    text +=
        "D|700456|8100000002|EL1200000000001|CB00002|BR1003|$60.00|12132026|VISA|"
        "451234******2010|$12.00|K00010||||INV1010|00101|VI CPS RETAIL|12142026|DEP456B|$40.00\n";
  } else {
    SeedSmall();
    entity = kMain;
    name = "CORE365.DAILY700123D20261214";
    text = ReadFixture("core365_small.txt");
  }
  const int64_t id = Store(name, text);
  ASSERT_TRUE(ELPROCESSFILE(id, entity));
  // What moves money, and the references that tie it to its transactions.
  // (Tasks of chargeback, adjustment and unknown-MID lines are raised again:
  // they ask for a look, they move nothing.)
  const std::vector<std::string> counts = {
      "SELECT COUNT(*) FROM `transaction`", "SELECT COUNT(*) FROM tranreference",
      "SELECT COUNT(*) FROM funding", "SELECT COUNT(*) FROM merchcost"};
  std::vector<long long> before;
  for (const auto& q : counts) before.push_back(Count(q));
  const Rows money =
      Table("SELECT MerchID,FileName,RefNum,Amount,Balance FROM funding ORDER BY id");

  std::string copy = text;
  if (c.newHeader) {
    const size_t eol = copy.find('\n');
    copy = LowerAscii(copy.substr(0, eol)) + "|EXTRA_COLUMN" + copy.substr(eol);
  }
  std::string other = name;
  other[other.size() - 9] = 'X';  // the same entity and date
  const int64_t again = Store(other, copy);
  ASSERT_TRUE(ELPROCESSFILE(again, entity));
  for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(Count(counts[i]), before[i]) << counts[i];
  EXPECT_EQ(Table("SELECT MerchID,FileName,RefNum,Amount,Balance FROM funding ORDER BY id"), money);
  const auto n = Counters(Summary());
  EXPECT_EQ(n.at("new added"), 0);
  EXPECT_EQ(n.at("added with errors"), 0);
  EXPECT_EQ(n.at("billing"), 0);
}

INSTANTIATE_TEST_SUITE_P(Copies, PostingCopyTest,
                         ::testing::Values(CopyCase{"PlainName", false, false},
                                           CopyCase{"PlainHeader", false, true},
                                           CopyCase{"PayFacName", true, false},
                                           CopyCase{"PayFacHeader", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A copy under another name meets every line's ARN held already: the
// holders and their gateway references are read for the group together, so
// the copy's reads do not grow with its lines.
TEST_F(PostingTest, ACopysArnHoldersAreReadTogetherNotLineByLine) {
  SeedSmall();
  auto file = [](int lines) {
    std::string text = std::string(kHeader) + "\n";
    for (int i = 0; i < lines; ++i)
      text += TranLine("D", "8000000001", "$" + std::to_string(10 + i) + ".00",
                       "7412345000000" + std::to_string(1000 + i)) + "\n";
    return text;
  };
  std::vector<long long> reads;
  for (const int lines : {10, 40}) {
    SCOPED_TRACE(lines);
    const std::string name = "CORE365.DAILY700123D2026121" + std::to_string(lines / 10);
    ASSERT_TRUE(ELPROCESSFILE(Store(name, file(lines)), kMain));
    const long long tranCount = Count("SELECT COUNT(*) FROM `transaction`");
    std::string other = name;
    other[other.size() - 9] = 'X';
    const long long before = Selects();
    ASSERT_TRUE(ELPROCESSFILE(Store(other, file(lines)), kMain));
    reads.push_back(Selects() - before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), tranCount);
    EXPECT_EQ(Counters(Summary()).at("new added"), 0);
    db->Exec("DELETE FROM `transaction` WHERE Amount>0 AND LoadKey IS NOT NULL");
    db->Exec("DELETE FROM tranreference");
  }
  EXPECT_EQ(reads[1], reads[0]) << "reads of a copy of 10 lines, then of 40";
}

// Equal lines without an acquirer reference number are distinct sales of
// their file, each group of lines apart or together: posted, each makes its
// transaction; in a copy of the file, each is the one stored before.
TEST_F(PostingTest, EqualLinesWithoutAReferenceNumberPostOnceEachAndNotAgainInACopy) {
  SeedSmall();
  const std::string line = TranLine("D", "8000000001", "$7.25", "");
  const std::string text = std::string(kHeader) + "\n" + line + "\n" + line + "\n" + line + "\n";
  for (const size_t chunk : {1, 500}) {
    SCOPED_TRACE(chunk);
    ELCORE365SETCHUNK(chunk);
    db->Exec("DELETE FROM `transaction` WHERE Amount=7.25");
    const std::string name = "CORE365.DAILY700123D2026121" + std::to_string(chunk % 10);
    ASSERT_TRUE(ELPROCESSFILE(Store(name, text.substr(0, text.size() - line.size() - 1)), kMain));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE Amount=7.25"), 2);
    // The copy holds one such line more: that one is new.
    std::string other = name;
    other[other.size() - 9] = 'X';
    ASSERT_TRUE(ELPROCESSFILE(Store(other, text), kMain));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE Amount=7.25"), 3);
    const auto c = Counters(Summary());
    EXPECT_EQ(c.at("new added"), 1);
    EXPECT_EQ(c.at("duplicate (by ChbkRef)"), 2);
  }
}

// A group's gateway references are read on a second connection while the
// group before is posted. Every line of a file of several groups finds the
// gateway transaction one connection finds (whatever the case of its
// reference, the highest of a reference's transactions, the merchant's own
// of a reference two merchants hold, none for a reference nobody holds):
// also when no second connection can be made, when it is lost half way
// (logged; the program's connection reads them then), and in a run that
// carries on after groups posted before. No connection the run opened is left.
TEST_F(PostingTest, GatewayReferencesReadAheadFindWhatTheGroupsOwnReadFinds) {
  Merchant("M0000001", "A", "8000000001");
  Merchant("M0000002", "A", "8000000002");
  Entities({kMain});
  // Line i (its LineNo is i + 1): MID, amount, gateway reference.
  const std::vector<std::array<std::string, 3>> lines = {
      {"8000000001", "$1.00", "GA1"},     {"8000000001", "$2.00", ""},
      {"8000000001", "$3.00", "ga3"},     {"8000000001", "$4.00", "GA4"},
      {"8000000002", "$20.00", "GSHARED"}, {"8000000001", "$20.00", "GSHARED"},
      {"8000000001", "$30.00", "GTWICE"}, {"8000000001", "$5.00", "GNONE"},
      {"8000000001", "$6.00", "GA6"},     {"8000000001", "$7.00", "GA7"},
      {"8000000001", "$8.00", "GA8"},     {"8000000001", "$9.00", "GA9"}};
  std::string text = std::string(kHeader) + "\n";
  for (size_t i = 0; i < lines.size(); ++i)
    text += TranLine("D", lines[i][0], lines[i][1], "74000000000000000000" + std::to_string(10 + i),
                     lines[i][2]) +
            "\n";
  const int64_t id = Store("CORE365.DAILY700123D20261215", text);
  const std::string log = PROGRAMPATH("QueryErrorLog.txt");
  auto logged = [&] {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto connections = [&] {
    std::set<std::string> ids;
    for (const auto& r : db->Rows("SELECT CONCAT(ID,'') FROM information_schema.PROCESSLIST"))
      ids.insert(r[0].value_or(""));
    return ids;
  };
  enum class Twin { Reads, NotConnected, Lost, Resumed };
  for (const Twin twin : {Twin::Reads, Twin::Lost, Twin::Resumed, Twin::NotConnected}) {
    SCOPED_TRACE(int(twin));
    for (const char* t : {"`transaction`", "tranreference", "dailypost"})
      db->Exec(std::string("DELETE FROM ") + t);
    std::map<std::string, std::string> gate;  // gateway transactions by name
    for (int i = 1; i <= 9; ++i)
      gate["GA" + std::to_string(i)] = std::to_string(
          Gateway("M0000001", "GA" + std::to_string(i), std::to_string(i) + ".00", true));
    gate["shared of M0000002"] = std::to_string(Gateway("M0000002", "GSHARED", "20.00", true));
    gate["shared of M0000001"] = std::to_string(Gateway("M0000001", "GSHARED", "20.00", true));
    Gateway("M0000001", "GTWICE", "30.00", true);
    gate["twice, the newer"] = std::to_string(Gateway("M0000001", "GTWICE", "30.00", true));
    if (twin == Twin::NotConnected) {
      // The program's connection is the only one this account may have.
      ASSERT_TRUE(OSERVER->Execute("ALTER USER CURRENT_USER() WITH MAX_USER_CONNECTIONS 1"));
      ASSERT_TRUE(OSERVER->Reopen() && SQLUSECOMPANY());
    }
    const std::string logBefore = logged();
    const std::set<std::string> before = connections();
    ELCORE365SETCHUNK(2);
    if (twin == Twin::Resumed) {
      PostCutOffAtGroup(3, [&] { return ELPROCESSFILE(id, kMain); });
      ASSERT_EQ(Count("SELECT COUNT(*) FROM dailypost"), 4);
      ELCORE365SETCHUNK(3);  // groups that begin elsewhere than the first run's
    }
    // At the end of each group, before it commits: the connections the run
    // opened besides the program's.
    size_t most = 0;
    bool killed = false;
    ELCORE365SETHOOK([&](long) {
      std::vector<std::string> opened;
      for (const std::string& c : connections())
        if (!before.count(c) && c != std::to_string(OSERVER->ThreadId())) opened.push_back(c);
      most = std::max(most, opened.size());
      if (twin != Twin::Lost || killed || opened.empty()) return;
      for (const std::string& c : opened) db->KillConnection(std::stoul(c));
      killed = true;
    });
    ASSERT_TRUE(ELPROCESSFILE(id, kMain));
    ELCORE365SETHOOK(nullptr);
    if (twin == Twin::NotConnected) {
      ASSERT_TRUE(
          OSERVER->Execute("ALTER USER CURRENT_USER() WITH MAX_USER_CONNECTIONS 0"));
    }
    EXPECT_EQ(most > 0, twin != Twin::NotConnected);
    EXPECT_EQ(killed, twin == Twin::Lost);
    // What each line posted: the gateway transaction it updated, or a new one.
    EXPECT_EQ(Table("SELECT d.LineNo,d.Result,IF(t.LoadKey IS NULL,CONCAT(t.TranCode,''),'new') "
                    "FROM dailypost d JOIN `transaction` t ON t.TranCode=d.TranCode "
                    "ORDER BY d.LineNo"),
              (Rows{{"2", "U", gate["GA1"]},
                    {"3", "N", "new"},
                    {"4", "U", gate["GA3"]},
                    {"5", "U", gate["GA4"]},
                    {"6", "U", gate["shared of M0000002"]},
                    {"7", "U", gate["shared of M0000001"]},
                    {"8", "U", gate["twice, the newer"]},
                    {"9", "N", "new"},
                    {"10", "U", gate["GA6"]},
                    {"11", "U", gate["GA7"]},
                    {"12", "U", gate["GA8"]},
                    {"13", "U", gate["GA9"]}}));
    if (twin != Twin::Resumed) {
      const auto c = Counters(Summary());
      EXPECT_EQ(c.at("tran updated"), 10);
      EXPECT_EQ(c.at("added with errors"), 1);
    }
    // The lost connection's read is in the error log.
    const std::string added = logged().substr(logBefore.size());
    EXPECT_EQ(added.find("v.i,t.RefValue") != std::string::npos, twin == Twin::Lost) << added;
    std::vector<std::string> left;
    for (int wait = 0; wait < 50; ++wait) {
      left.clear();
      for (const std::string& c : connections())
        if (!before.count(c) && c != std::to_string(OSERVER->ThreadId())) left.push_back(c);
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(left, std::vector<std::string>());
  }
}

}  // namespace
