// The daily load from end to end: the acquirer's ZIP archive lies in the
// inbox of its SFTP gateway (a real sshd on loopback); the background
// dispatcher, ticking as the minute timer runs it, reaches the daily time,
// fetches and unpacks the archive, stores the two files it holds and posts
// them. The rows written are compared with what was worked out by hand from
// the two small files in data/ (an own entity with every line type and a
// payment-facilitator entity that is funded). Later runs with the archive
// still on the gateway must write nothing twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "acquirers/ElavonLoad.h"
#include "acquirers/EmergCheck.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/TransactionCls.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "dealers/AcqPro.h"
#include "funding/Funding.h"
#include "shell/BackgroundTasks.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/SftpPeer.h"
#include "workflow/Tasks.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(TestDataDir("acquirers") / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* kOwnFile = "CORE365.DAILY700123D20261214";
const char* kPayFacFile = "CORE365.DAILY700456D20261214";

// Everything the posting writes, whole rows, to show that a later run
// changed nothing.
struct Written {
  Rows trans, refs, funding, costs, posted, stored;
};

void ExpectSame(const Written& now, const Written& then) {
  EXPECT_EQ(now.trans, then.trans);
  EXPECT_EQ(now.refs, then.refs);
  EXPECT_EQ(now.funding, then.funding);
  EXPECT_EQ(now.costs, then.costs);
  EXPECT_EQ(now.posted, then.posted);
  EXPECT_EQ(now.stored, then.stored);
}

class DailyEndToEndTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    peer = &SftpPeer::Shared();
    ASSERT_TRUE(peer->Running()) << peer->Error();
    peer->ClearInbox();
    peer->Configure();

    // The workstation that runs the background jobs, logged in with "L".
    CUSER = "TASKS";
    OCURUSER = std::make_shared<TUser>();
    OCURUSER->UserID = "TASKS";
    OCURUSER->PermList = "L";
    SETTSAVE("Admin Email", Value("admin@example.com"));
    TASKINSTALLERRORTASKS();

    // Process-wide state other tests of this program may have left.
    ACQPROCLEAR();
    TRANPAYFACRESET();
    FUNDBALANCEFORGET();
    ICHNGCHECKEMERGREPORT();
    ELCORE365SETCHUNK(500);
    ELCORE365SETHOOK(nullptr);
    BTRESETJOBS();
    BTRESETSTATE();
    LOADSETPENDINGLOADER(nullptr);
    LOADSETHOURLYIMPORT(nullptr);

    // The wiring of the program's start.
    LOADOPINSTALL();
    ELCORE365INSTALL();

    SETTSAVE("LoadDailyFiles", Value(true));
    SETTSAVE("AutoDailyFileTime", Value("06:30"));
    SETTSAVE("LastAutoDaily", Value("20261213"));
    SETTSAVE("LastAutoHourly", Value("20261214060000"));
    SETTSAVE("Elavon Auto Load", Value(true));
    SETTSAVE("Elavon Load Inbox", Value(true));

    db->Exec("INSERT INTO rizuziz.Acquirer (id,Name) VALUES (7,'Elavon')");
    db->Exec("INSERT INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')");
    // The own entity's merchants (one closed) and its master MID's catch-all.
    Merchant("M0000001", "A", "8000000001");
    Merchant("M0000002", "C", "8000000002");
    Merchant("M0000003", "A", "8000000003");
    Merchant("M0000099", "A", "8000000099");
    // The payment facilitator's merchants.
    Merchant("P0000001", "A", "8100000001", "IsFunding=Y");
    Merchant("P0000002", "A", "8100000002", "IsFunding=Y");
    Merchant("P0000099", "A", "8100000099", "IsFunding=Y");
    // What the payment gateway wrote: approved, declined, approved for 10.00.
    g1 = Gateway("M0000001", "G1001", "25.00", true);
    g2 = Gateway("M0000001", "G1002", "40.00", false);
    g3 = Gateway("M0000003", "G1003", "10.00", true);

    Array entities;
    entities.push_back(
        Value(Array{Value("700123"), Value(false), Value(false), Value("Main entity")}));
    entities.push_back(
        Value(Array{Value("700456"), Value(true), Value(false), Value("PayFac entity")}));
    ASSERT_TRUE(SETTSAVE("Elavon Entity List", Value(entities)));
    ASSERT_TRUE(SETTSAVE("Elavon Master MIDs",
                         Value(Array{Value(Array{Value("8000000099"), Value("M0000099")}),
                                     Value(Array{Value("8100000099"), Value("P0000099")})})));

    // Both entities are in service: yesterday's (empty) files were posted,
    // so the unattended run has nobody to ask for a starting file.
    const std::string small = ReadFixture("core365_small.txt");
    const std::string header = small.substr(0, small.find('\n'));
    ASSERT_EQ(ReadFixture("core365_payfac.txt").rfind(header + "\n", 0), 0u);
    for (const char* entity : {"700123", "700456"}) {
      const DailyFileStoreResult r = DAILYFILESTORE(
          ELSOURCE, std::string("CORE365.DAILY") + entity + "D20261213", header + "\n");
      ASSERT_EQ(static_cast<int>(r.code), static_cast<int>(DailyFileStore::Stored)) << r.error;
      ASSERT_TRUE(ELSETLASTID(entity, r.id.ToInt64()));
      yesterday[entity] = r.id.ToInt64();
    }

    ASSERT_TRUE(peer->Put("EL_20261214.zip",
                          MAKETESTZIP({{kOwnFile, ReadFixture("core365_small.txt")},
                                       {kPayFacFile, ReadFixture("core365_payfac.txt")}})));
  }

  void TearDown() override {
    BTRESETJOBS();
    BTRESETSTATE();
    LOADSETPOSTER(nullptr);
    OCURUSER.reset();
    DbFixture::TearDown();
  }

  void Merchant(const std::string& id, const std::string& status, const std::string& mid,
                const std::string& cargo = "") {
    db->Exec("INSERT INTO merchant (MerchID,Name,Status,VisaMerch,McrdMerch,Cargo) VALUES ('" + id +
             "','Name of " + id + "','" + status + "','" + mid + "','" + mid + "','" + cargo +
             "')");
  }
  // A gateway transaction with its GATEREF reference row.
  int64_t Gateway(const std::string& merch, const std::string& gateRef, const std::string& amount,
                  bool approved) {
    db->Exec(
        "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,DateTime,PostDate,TranType,"
        "Approved,CardType,CardNum,Amount,UserFee,AuthNumber,Cargo) VALUES ('" +
        merch + "','1000000000001','001','2026-12-13 10:11:12','2026-12-13 10:11:12','SALE'," +
        (approved ? "1" : "0") + ",'VISA','***4321'," + amount + ",0,'B22222','GATEREF=" + gateRef +
        "')");
    const int64_t code = std::stoll(db->Scalar("SELECT MAX(TranCode) FROM `transaction`"));
    db->Exec("INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) VALUES ('" +
             merch + "'," + std::to_string(code) + ",'GATEREF','" + gateRef + "','')");
    return code;
  }

  // One tick of the minute timer's dispatcher at the given moment.
  void Tick(const char* now) {
    clock->Set(now);
    BACKGROUNDTASKS();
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
  Written Take() {
    return {Table("SELECT * FROM `transaction` ORDER BY TranCode"),
            Table("SELECT * FROM tranreference ORDER BY id"),
            Table("SELECT * FROM funding ORDER BY id"),
            Table("SELECT * FROM merchcost ORDER BY id"),
            Table("SELECT * FROM dailypost ORDER BY LineKey"),
            Table("SELECT id,Source,Date,Name,ISOCode,MD5(Data) FROM rizuziz.DailyFiles "
                  "ORDER BY id")};
  }
  std::vector<std::string> Activity(long long afterId = 0) {
    std::vector<std::string> out;
    for (const auto& r : Table("SELECT Message FROM ActivityLog WHERE id>" +
                               std::to_string(afterId) + " ORDER BY id"))
      out.push_back(r[0]);
    return out;
  }
  long long LastActivity() { return Count("SELECT IFNULL(MAX(id),0) FROM ActivityLog"); }
  // The summaries of the files posted, oldest first.
  std::vector<std::string> Summaries(long long afterId = 0) {
    std::vector<std::string> out;
    for (const auto& r :
         Table("SELECT Data FROM ActivityLog WHERE Message LIKE 'Elavon Core365 File loaded%' "
               "AND id>" +
               std::to_string(afterId) + " ORDER BY id"))
      out.push_back(r[0]);
    return out;
  }
  Rows Tasks() {
    return Table(
        "SELECT Description,User,IFNULL(MerchID,'') FROM Notes ORDER BY Description,MerchID");
  }
  // Nothing may stop an unattended run for an answer or a message.
  std::string Shown() {
    std::string s;
    for (const auto& b : op->shown) s += b.title + ": " + b.text + "\n";
    return s;
  }

  // The first day's run, past the daily time.
  void FirstDay() {
    Tick("20261214063100");
    ASSERT_NE(ELLASTID("700123"), yesterday["700123"]) << Shown();
    ASSERT_NE(ELLASTID("700456"), yesterday["700456"]) << Shown();
  }

  SftpPeer* peer = nullptr;
  int64_t g1 = 0, g2 = 0, g3 = 0;
  std::map<std::string, int64_t> yesterday;  // the last file posted, by entity
};

// What the two files post, worked out by hand line by line.
const std::string kDay = "2026-12-13 12:00:00";  // TRANSACTION_DATE 12132026
const std::string kRun = "2026-12-14 06:31:00";  // the moment the daily load ran
const std::string kPay = "2026-12-14 00:00:01";  // PAYMENT_DATE 12142026

std::vector<std::string> Tran(const std::string& merch, const std::string& pinPad,
                              const std::string& oper, const std::string& ref,
                              const std::string& type, const std::string& card,
                              const std::string& num, const std::string& amount,
                              const std::string& auth) {
  return {merch, pinPad, oper, ref, kDay, kRun, type, "1", card, num, amount, auth, "12", "7"};
}
std::vector<std::string> Sett(const std::string& merch, const std::string& pinPad,
                              const std::string& oper, const std::string& batch,
                              const std::string& amount) {
  return Tran(merch, pinPad, oper, batch, "SETT", "", "", amount, "");
}

const Rows kTransactions = {
    // The own entity's lines, in line order: the line repeated word for word,
    // the unknown MID, the unknown type, the blank line, the cost and
    // chargeback lines make none; the gateway's G1001 is updated instead.
    Tran("M0000001", "1000000000001", "001", "INV0002", "SALE", "VISA", "***1234", "12.50",
         "A12345"),
    Tran("M0000001", "1000000000001", "001", "INV0003", "RETU", "MCRD", "***5678", "5.00", ""),
    Tran("M0000001", "1000000000001", "002", "INV0005", "SALE", "VISA", "***9999", "40.00",
         "C33333"),  // G1002 was declined
    Tran("M0000003", "3000000000001", "007", "INV0006", "SALE", "AMEX", "***0005", "7.00",
         "D44444"),  // G9999 is nobody's
    Tran("M0000002", "2000000000001", "003", "INV0008", "SALE", "DEBIT", "***0001", "3.00",
         "E55555"),
    Tran("M0000001", "1000000000001", "001", "INV0009", "SALE", "VISA", "***7777", "9.99",
         "F66666"),
    Tran("", "9000000000001", "004", "INV0015", "SALE", "VISA", "***0015", "15.00",
         "H88888"),  // master MID: no merchant on the transaction
    // Cut short after CARD_NO: the missing columns read as empty, so no
    // amount (0) and no references.
    Tran("M0000001", "1000000000001", "001", "", "SALE", "VISA", "***0017", "0.00", ""),
    Tran("M0000001", "1000000000001", "005", "INV0018", "SALE", "VISA", "***0018", "4.00",
         "I99999"),  // "1213202": the last good date stands in
    Tran("M0000003", "3000000000001", "007", "INV0019", "SALE", "VISA", "***0019", "11.00",
         "J00000"),  // G1003 was for 10.00
    // One settlement per batch, in the order the batches first came.
    Sett("M0000001", "1000000000001", "001", "BR0001", "32.49"),
    Sett("M0000001", "1000000000001", "002", "BR0002", "25.00"),
    Sett("M0000003", "3000000000001", "007", "BR0007", "7.00"),
    Sett("M0000002", "2000000000001", "003", "BR0003", "3.00"),
    Sett("", "9000000000001", "004", "BR0015", "15.00"),
    Sett("M0000001", "1000000000001", "005", "BR0005", "4.00"),
    // The payment facilitator's lines.
    Tran("P0000001", "1100000000001", "001", "INV1002", "SALE", "VISA", "***2001", "100.00",
         "K00001"),
    Tran("P0000001", "1100000000001", "001", "INV1003", "SALE", "VISA", "***2002", "50.00",
         "K00002"),
    Tran("P0000002", "1200000000001", "001", "INV1004", "RETU", "MCRD", "***2004", "20.00", ""),
    Tran("P0000002", "1200000000001", "002", "INV1005", "SALE", "VISA", "***2005", "30.00",
         "K00005"),
    Tran("P0000002", "1200000000001", "002", "INV1006", "SALE", "VISA", "***2006", "30.00",
         "K00006"),
    Tran("P0000001", "1100000000001", "001", "INV1007", "SALE", "VISA", "***2007", "5.00",
         "K00007"),
    Tran("P0000001", "1100000000001", "003", "INV1008", "SALE", "VISA", "***2008", "8.00",
         "K00008"),
    Tran("", "1900000000001", "001", "INV1009", "SALE", "VISA", "***2009", "15.00", "K00009"),
    Sett("P0000001", "1100000000001", "001", "BR1001", "155.00"),
    Sett("P0000002", "1200000000001", "001", "BR1002", "-20.00"),
    Sett("P0000002", "1200000000001", "002", "BR1003", "60.00"),
    Sett("P0000001", "1100000000001", "003", "BR1008", "8.00"),
    Sett("", "1900000000001", "001", "BR1009", "15.00"),
};

// Every transaction's references but the generated funding ones, by TranCode.
const Rows kReferences = {
    {"", "ACQREF=100000000004 CHGBKREF=74000000000000000000004 GATEREF=G1001 ICCODE=00101"},
    {"", "GATEREF=G1002"},
    {"", "GATEREF=G1003"},
    {"INV0002", "ACQREF=100000000002 CHGBKREF=74000000000000000000002 ICCODE=00101"},
    {"INV0003", "ACQREF=100000000003 CHGBKREF=74000000000000000000003 ICCODE=01120"},
    {"INV0005", "ACQREF=100000000005 CHGBKREF=74000000000000000000005 ICCODE=00101"},
    {"INV0006", "ACQREF=100000000006 CHGBKREF=74000000000000000000006 ICCODE=02001"},
    {"INV0008", "ACQREF=100000000008 CHGBKREF=74000000000000000000008 ICCODE=03010"},
    {"INV0009", "ACQREF=100000000009 ICCODE=00117"},
    {"INV0015", "ACQREF=100000000015 CHGBKREF=74000000000000000000015 ICCODE=00101"},
    {"INV0018", "ACQREF=100000000018 CHGBKREF=74000000000000000000018 ICCODE=00101"},
    {"INV0019", "ACQREF=100000000019 CHGBKREF=74000000000000000000019 ICCODE=00101"},
    {"INV1002", "ACQREF=200000000002 CHGBKREF=75000000000000000000002 ICCODE=00101"},
    {"INV1003", "ACQREF=200000000003 CHGBKREF=75000000000000000000003 ICCODE=00101"},
    {"INV1004", "ACQREF=200000000004 CHGBKREF=75000000000000000000004 ICCODE=01120"},
    {"INV1005", "ACQREF=200000000005 ICCODE=00101"},
    {"INV1006", "ACQREF=200000000006 ICCODE=00101"},
    {"INV1007", "ACQREF=200000000007 CHGBKREF=75000000000000000000007 ICCODE=00101"},
    {"INV1008", "ACQREF=200000000008 CHGBKREF=75000000000000000000008 ICCODE=00101"},
    {"INV1009", "ACQREF=200000000009 CHGBKREF=75000000000000000000009 ICCODE=00101"},
};

// One ledger row per funded "D" line (the "U" line is not funded), then one
// summary per payment reference.
const Rows kFunding = {
    {"P0000001", kDay, kRun, "DEP456A", "SALE", "VISA", "****2001", "75000000000000000000002",
     "K00001", "100.00", "0.00", "100.00", "100.00", "EL700456", "8100000001", "001", "GATEREF="},
    {"P0000001", kDay, kRun, "DEP456A", "SALE", "VISA", "****2002", "75000000000000000000003",
     "K00002", "50.00", "0.00", "50.00", "150.00", "EL700456", "8100000001", "001", "GATEREF="},
    {"P0000002", kDay, kRun, "DEP456B", "RETU", "MCRD", "****2004", "75000000000000000000004", "",
     "-20.00", "0.00", "-20.00", "-20.00", "EL700456", "8100000002", "001", "GATEREF="},
    {"P0000002", kDay, kRun, "DEP456B", "SALE", "VISA", "****2005", "200000000005", "K00005",
     "30.00", "0.00", "30.00", "10.00", "EL700456", "8100000002", "001", "GATEREF="},
    {"P0000002", kDay, kRun, "DEP456B", "SALE", "VISA", "****2006", "200000000006", "K00006",
     "30.00", "0.00", "30.00", "40.00", "EL700456", "8100000002", "001", "GATEREF="},
    {"P0000001", kDay, kRun, "", "SALE", "VISA", "****2007", "75000000000000000000007", "K00007",
     "5.00", "0.00", "5.00", "155.00", "EL700456", "8100000001", "001", "GATEREF="},
    {"P0000099", kDay, kRun, "DEP456A", "SALE", "VISA", "****2009", "75000000000000000000009",
     "K00009", "15.00", "0.00", "15.00", "15.00", "EL700456", "8100000099", "001", "GATEREF="},
    {"", kPay, kRun, "DEP456A", "FUND", "CREDIT", "", "EL700456_DEP456A", "", "165.00", "0.00",
     "165.00", "0.00", "EL700456", "", "", "Pulled from Core365 file"},
    {"", kPay, kRun, "DEP456B", "FUND", "CREDIT", "", "EL700456_DEP456B", "", "40.00", "0.00",
     "40.00", "0.00", "EL700456", "", "", "Pulled from Core365 file"},
};

const Rows kTasks = {
    {"ERROR Attempt to apply Elavon data with incorrect amount found by GateRef", "TASKS",
     "M0000001"},
    {"ERROR Attempt to apply Elavon data with incorrect amount found by GateRef", "TASKS",
     "M0000003"},
    {"ERROR Chargeback/Adj Record Encountered", "Chargebacks", "M0000001"},
    {"ERROR Chargeback/Adj Record Encountered", "Chargebacks", "M0000003"},
    {"ERROR Funding record missing PAYMENT_REFERENCE", "TASKS", "P0000001"},
    {"ERROR GateRef not found on tran lookup", "TASKS", "M0000003"},
    {"ERROR Invalid Elavon Date 1213202", "TASKS", ""},
    {"ERROR No Match for Elavon MID", "TASKS", ""},
    {"ERROR No Match for Elavon MID", "TASKS", ""},  // the blank last line
};

const std::string kOwnSummary =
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
    "1 skipped billing ($0 or dup)\r\n";

const std::string kPayFacSummary =
    "Name: CORE365.DAILY700456D20261214\r\n"
    "Date: 20261214 8 lines read\r\n"
    "8 new added \r\n"
    "5 batch records created\r\n"
    "0 tran updated \r\n"
    "0 added with errors \r\n"
    "0 duplicate (by ChbkRef)\r\n"
    "0 skipped (diff db)\r\n"
    "0 errors \r\n"
    "0 chargebacks \r\n"
    "0 adjustments \r\n"
    "7 billing \r\n"
    "0 skipped billing ($0 or dup)\r\n"
    "\r\n"
    "Add  File $165.00 12-14 DEP456A 3-A 0-D 0-E \r\n"
    "Add  File $40.00 12-14 DEP456B 3-A 0-D 0-E \r\n"
    "\r\n";

TEST_F(DailyEndToEndTest, TheDailyTimeFetchesStoresAndPostsTheFilesAndTheNextDayAddsNothing) {
  // Before the daily time only the dispatcher's ticks pass.
  Tick("20261214062900");
  EXPECT_EQ(ELLASTID("700123"), yesterday["700123"]);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rizuziz.DailyFiles"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction`"), 3);
  EXPECT_FALSE(fs::exists(ELINBOXFOLDER() + "EL_20261214.zip"));
  EXPECT_TRUE(Activity().empty());
  EXPECT_EQ(SETTLOAD("LastAutoDaily", Value(""), true).Text(), "20261213");

  FirstDay();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(op->shown.empty()) << Shown();
  EXPECT_EQ(SETTLOAD("LastAutoDaily", Value(""), true).Text(), "20261214");

  // Downloaded, unpacked and stored byte for byte.
  EXPECT_EQ(peer->InboxNames(), std::vector<std::string>{"EL_20261214.zip"});
  EXPECT_TRUE(fs::exists(ELINBOXFOLDER() + "EL_20261214.zip.done"));
  for (const auto& [entity, name, fixture] :
       {std::tuple{"700123", kOwnFile, "core365_small.txt"},
        std::tuple{"700456", kPayFacFile, "core365_payfac.txt"}}) {
    SCOPED_TRACE(entity);
    const auto stored = DAILYFILELIST(entity, Decimal(yesterday[entity]));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, name);
    EXPECT_EQ(stored[0].date, "20261214");
    EXPECT_EQ(DAILYFILEDATA(stored[0].id).value_or(""), ReadFixture(fixture));
    // Posted: the entity's last file is the new one.
    EXPECT_EQ(ELLASTID(entity), stored[0].id.ToInt64());
  }

  const std::vector<std::string> log = Activity();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "Start loading Daily Files");
  EXPECT_EQ(log[1], "Elavon Inbox retrieved 1 files");
  EXPECT_EQ(log.back(), "Daily Files loaded");
  EXPECT_EQ(Summaries(), (std::vector<std::string>{kOwnSummary, kPayFacSummary}));

  // Transactions and settlements.
  EXPECT_EQ(Table("SELECT MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,Approved,"
                  "CardType,CardNum,Amount,AuthNumber,id_processor,id_aquirer FROM `transaction` "
                  "WHERE TranCode>" +
                  std::to_string(g3) + " ORDER BY TranCode"),
            kTransactions);
  // The gateway transaction the file matched took the acquirer's data; the
  // declined one and the one of another amount were left alone.
  TagValue matched(
      db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g1)));
  EXPECT_EQ(matched.Get("GATEREF"), "G1001");
  EXPECT_EQ(matched.Get("ACQMID"), "8000000001");
  EXPECT_EQ(matched.Get("ACQREF"), "100000000004");
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g2)),
            "GATEREF=G1002");
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM `transaction` WHERE TranCode=" + std::to_string(g3)),
            "GATEREF=G1003");

  // The reference index.
  EXPECT_EQ(Table("SELECT IFNULL(MAX(t.RefNum),''),GROUP_CONCAT(CONCAT(r.RefType,'=',r.RefValue) "
                  "ORDER BY r.RefType SEPARATOR ' ') FROM tranreference r JOIN `transaction` t "
                  "ON t.TranCode=r.TranCode WHERE r.RefType<>'FUNDREF' GROUP BY r.TranCode "
                  "ORDER BY r.TranCode"),
            kReferences);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference r LEFT JOIN `transaction` t ON "
                  "t.TranCode=r.TranCode WHERE t.TranCode IS NULL OR "
                  "IFNULL(t.MerchantID,'')<>r.MerchID"),
            0);

  // The ledger: each funded transaction points at its own row.
  EXPECT_EQ(Table("SELECT MerchID,DateTime,PostDate,FileName,TranType,CardType,CardNum,RefNum,"
                  "AuthNum,Amount,Fees,Total,Balance,Source,SourceMID,SourceTID,Cargo FROM funding "
                  "ORDER BY id"),
            kFunding);
  EXPECT_EQ(Table("SELECT t.RefNum FROM tranreference r JOIN funding f ON f.FundRef=r.RefValue "
                  "JOIN `transaction` t ON t.TranCode=r.TranCode WHERE r.RefType='FUNDREF' AND "
                  "t.Cargo LIKE CONCAT('%FUNDREF=',f.FundRef,'%') ORDER BY t.TranCode"),
            (Rows{{"INV1002"},
                  {"INV1003"},
                  {"INV1004"},
                  {"INV1005"},
                  {"INV1006"},
                  {"INV1007"},
                  {"INV1009"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tranreference WHERE RefType='FUNDREF'"), 7);

  // Merchant costs: the $2.50 fee; the $0.00 one is skipped.
  EXPECT_EQ(Table("SELECT MerchID,Date,Ident,Amount,Descrip,ICCode,CardType,Source FROM merchcost"),
            (Rows{{"M0000001", "20261214", "000009", "-2.50", "DISCOUNT FEE", "90002", "VISA",
                   "Elavon"}}));

  EXPECT_EQ(Tasks(), kTasks);

  // The next day the archive is still on the gateway: it is fetched again,
  // and nothing is stored, posted or reported twice.
  const Written first = Take();
  const long long before = LastActivity();
  Tick("20261215062900");
  EXPECT_EQ(LastActivity(), before);
  Tick("20261215063100");
  EXPECT_EQ(SETTLOAD("LastAutoDaily", Value(""), true).Text(), "20261215");
  EXPECT_EQ(Activity(before),
            (std::vector<std::string>{"Start loading Daily Files", "Elavon Inbox retrieved 1 files",
                                      "Daily Files loaded"}));
  EXPECT_TRUE(Summaries(before).empty());
  ExpectSame(Take(), first);
  EXPECT_EQ(Tasks(), kTasks);
  EXPECT_TRUE(op->shown.empty()) << Shown();
}

TEST_F(DailyEndToEndTest, AForcedRerunOfTheSameFilesWritesNoRowTwice) {
  FirstDay();
  if (HasFatalFailure()) return;
  const Written first = Take();
  ASSERT_EQ(first.trans.size(), kTransactions.size() + 3);
  const long long before = LastActivity();
  const int64_t own = ELLASTID("700123"), payFac = ELLASTID("700456");

  // Both entities are set back to yesterday, and "Do Daily File Load Now" is
  // used the same day: the stored files are posted again from their start.
  ASSERT_TRUE(ELSETLASTID("700123", yesterday["700123"]));
  ASSERT_TRUE(ELSETLASTID("700456", yesterday["700456"]));
  clock->Set("20261214101500");
  EXPECT_TRUE(LOADOPAUTODAILY(true));

  EXPECT_TRUE(op->shown.empty()) << Shown();
  EXPECT_EQ(ELLASTID("700123"), own);
  EXPECT_EQ(ELLASTID("700456"), payFac);
  // Every row as it was; the line journal only gains nothing either.
  ExpectSame(Take(), first);
  EXPECT_EQ(Summaries(before),
            (std::vector<std::string>{"Name: CORE365.DAILY700123D20261214\r\n"
                                      "Date: 20261214 19 lines read\r\n"
                                      "0 new added \r\n"
                                      "0 batch records created\r\n"
                                      "0 tran updated \r\n"
                                      "0 added with errors \r\n"
                                      "12 duplicate (by ChbkRef)\r\n"
                                      "0 skipped (diff db)\r\n"
                                      "2 errors \r\n"
                                      "1 chargebacks \r\n"
                                      "1 adjustments \r\n"
                                      "0 billing \r\n"
                                      "2 skipped billing ($0 or dup)\r\n",
                                      "Name: CORE365.DAILY700456D20261214\r\n"
                                      "Date: 20261214 8 lines read\r\n"
                                      "0 new added \r\n"
                                      "0 batch records created\r\n"
                                      "0 tran updated \r\n"
                                      "0 added with errors \r\n"
                                      "8 duplicate (by ChbkRef)\r\n"
                                      "0 skipped (diff db)\r\n"
                                      "0 errors \r\n"
                                      "0 chargebacks \r\n"
                                      "0 adjustments \r\n"
                                      "0 billing \r\n"
                                      "7 skipped billing ($0 or dup)\r\n"
                                      "\r\n"
                                      "Dup  File $165.00 12-14 DEP456A 0-A 3-D 0-E \r\n"
                                      "Dup  File $40.00 12-14 DEP456B 0-A 3-D 0-E \r\n"
                                      "\r\n"}));
  // Only the two lines that posted nothing are reported again; chargebacks,
  // amounts and the missing payment reference were dealt with once.
  Rows tasks = kTasks;
  tasks.insert(tasks.begin() + 7, 2, {"ERROR No Match for Elavon MID", "TASKS", ""});
  EXPECT_EQ(Tasks(), tasks);
}

}  // namespace
