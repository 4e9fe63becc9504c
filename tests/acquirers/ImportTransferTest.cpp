// The hourly import from a second company database on the real server (rows
// copied once under the local merchant, in TranCode order, a run stopped half
// way and run again, a watermark set back, unusable sources), and transfer
// posting against the real gateway database (both sides and the mark in one
// transaction, reversals, failures taken back, posting again).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "acquirers/TranImport.h"
#include "acquirers/TransactionCls.h"
#include "acquirers/TransferImport.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "funding/Funding.h"
#include "shell/ErrorSys.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"
#include "support/DbFixture.h"

namespace {

// Integration tests, run against a real database server, for two jobs: the hourly import of
// transactions from other company databases, and the posting of gateway transfers. ImportTest
// builds a source database from the company schema and registers it as the import source SRC1.
// Each import test then writes its import entries (local merchant, remote merchant, status, source
// and watermark TranCode) into settings, calls TRANIMPORTEXECUTE, and checks the company's
// transaction rows, the stored watermarks, the activity log and the operator's messages.
// TransferTest inserts rows for this company into gateway.transfers, runs POSTTRANSFERS, and
// checks the Captured mark ("N", "Y" or "E") against the funding and transaction rows of the
// sender and the receiver, with error tasks collected in a vector. Some tests cut the program's
// connection in the middle of a run, through a status hook or a lock-holding trigger, to show that
// a run leaves all of its work or none of it.
constexpr const char* kSrc = "corvanta_src";

// The scripted operator with a hook on status-bar texts (to cut the
// connection at a chosen moment of a run).
class HookedOperator : public ScriptedOperator {
 public:
  // Called after the base class has recorded the text, so a test can act at the exact moment the
  // program reports a step; when it is empty, the operator behaves like the plain scripted one.
  std::function<void(const std::string&)> onStatus;
  void Status(const std::string& text) override {
    ScriptedOperator::Status(text);
    if (onStatus) onStatus(text);
  }
};

class ImportTest : public DbFixture {
 protected:
  // The early return stops a skipped or failed base setup from touching a server that is not
  // there. The USE makes the company database the default again, so the unqualified table names in
  // the helpers below (Local, Distinct) count rows in the company database and not in the source.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->FreshDatabase(kSrc, "company.sql");
    db->Exec(std::string("USE ") + db->Company());
    Sources({{"SRC1", kSrc}});
  }
  void TearDown() override {
    // The null check covers a SetUp that never got a connection; dropping the source here means
    // the next test's FreshDatabase starts from nothing.
    if (db) db->Exec(std::string("DROP DATABASE IF EXISTS ") + kSrc);
    DbFixture::TearDown();
  }

  // Stores each source as a six-element array: name, host, database, user, a password field and
  // "F". An ASSERT inside this void helper returns only from the helper, so the calling test
  // carries on after a failed save.
  static void Sources(const std::vector<std::pair<std::string, std::string>>& list) {
    Array a;
    for (const auto& [name, database] : list)
      a.push_back(Value(Array{Value(name), Value("127.0.0.1"), Value(database), Value("u"),
                              Value("not used"), Value("F")}));
    ASSERT_TRUE(SETTSAVE("Data Import Sources", Value(a)));
  }
  // One import entry as a test writes it; lastCode is the watermark as text, and "0" makes the
  // first run start from the source's first row.
  struct E {
    std::string local, remote, status, source, lastCode;
  };
  // Replaces the whole "Data Imports" setting, so each call must list every entry the test wants.
  // The fourth element is always the "<no tran loaded>" placeholder.
  static void Entries(const std::vector<E>& list) {
    Array a;
    for (const auto& e : list)
      a.push_back(Value(Array{Value(e.local), Value(e.remote), Value(e.status),
                              Value("<no tran loaded>"), Value(e.source), Value(e.lastCode)}));
    ASSERT_TRUE(SETTSAVE("Data Imports", Value(a)));
  }
  // n rows of a remote merchant in the source; their DateTime runs backwards
  // against TranCode, so DateTime order and TranCode order differ.
  void SourceRows(const std::string& remote, int n, const std::string& cargo = "") {
    // Uses the server's seq_1_to_n sequence table: row seq gets RefNum R<seq>, a DateTime seq
    // seconds before a fixed moment, and Amount seq/100. For example, seq 7 gives RefNum R7 and
    // Amount 0.07, which the first test checks. Rows go in seq order, so a row's DateTime falls as
    // its TranCode rises.
    db->Exec(std::string("INSERT INTO ") + kSrc +
             ".`transaction` (MerchantID,PinPadID,Oper,RefNum,`DateTime`,TranType,Approved,"
             "CardType,CardNum,Amount,Cargo) SELECT '" +
             remote +
             "','TERM0001','002',CONCAT('R',seq),'2026-12-13 00:00:00' - INTERVAL seq SECOND,"
             "'SALE',1,'VISA','***1234',seq/100,'" +
             cargo + "' FROM seq_1_to_" + std::to_string(n));
  }
  // Counts a merchant's rows in the company database; after an import the rows sit under the local
  // merchant ID.
  long long Local(const std::string& merch) {
    return db->Count("SELECT COUNT(*) FROM `transaction` WHERE MerchantID='" + merch + "'");
  }
  // Equals Local when no two copied rows share a LoadKey, which is how the tests show that no
  // source row landed twice.
  long long Distinct(const std::string& merch) {
    return db->Count("SELECT COUNT(DISTINCT LoadKey) FROM `transaction` WHERE MerchantID='" +
                     merch + "'");
  }
  // Reads the entries back as the import stored them, to see the watermark after a run. A missing
  // entry records a non-fatal failure and returns a default entry, so the test goes on.
  TranImportEntry Stored(const std::string& local) {
    for (const auto& e : TRANIMPORTENTRIES())
      if (e.local == local) return e;
    ADD_FAILURE() << "no entry " << local;
    return {};
  }
  // The highest source TranCode of a remote merchant: the watermark an entry should reach once all
  // of its rows are copied.
  long long MaxRemote(const std::string& remote) {
    return db->Count(std::string("SELECT MAX(TranCode) FROM ") + kSrc +
                     ".`transaction` WHERE MerchantID='" + remote + "'");
  }
};

TEST_F(ImportTest, CopiesInTranCodeOrderUnderTheLocalMerchantAThousandARun) {
  SourceRows("REMOTE01", 1500, "ICCODE=00123&FUNDREF=F123456789&PARENT=77&GATEREF=G1");
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "SRC1", "0"}});

  // With 1500 rows waiting, the first run stops at 1000, the second copies the remaining 500, and
  // the third finds nothing.
  TranImportTotals t = TRANIMPORTEXECUTE();
  EXPECT_TRUE(t.ran);
  EXPECT_EQ(t.copied, 1000);
  EXPECT_EQ(Local("LOCAL001"), 1000);
  // The first thousand by TranCode, whatever their DateTime.
  TranImportEntry e = Stored("LOCAL001");
  // LIMIT 999,1 skips the first 999 rows in TranCode order and returns the 1000th, the last row
  // the first run may copy.
  EXPECT_EQ(e.lastCode, db->Count(std::string("SELECT TranCode FROM ") + kSrc +
                                  ".`transaction` ORDER BY TranCode LIMIT 999,1"));
  EXPECT_EQ(e.lastDateTime, "2026-12-12 23:43:20");  // row 1000: 1,000 seconds back
  // No row keeps the remote merchant ID; every copied row is relabelled to the local merchant.
  EXPECT_EQ(Local("REMOTE01"), 0);

  t = TRANIMPORTEXECUTE();
  EXPECT_EQ(t.copied, 500);
  EXPECT_EQ(Local("LOCAL001"), 1500);
  EXPECT_EQ(Stored("LOCAL001").lastCode, MaxRemote("REMOTE01"));
  // The watermark now equals the highest source TranCode, so the run reads no rows at all.
  t = TRANIMPORTEXECUTE();
  EXPECT_EQ(t.copied, 0);
  EXPECT_EQ(t.read, 0);

  // Every source row once, its values as they were, references into the
  // source dropped from the cargo, and no reference rows written.
  EXPECT_EQ(Distinct("LOCAL001"), 1500);
  const auto row = db->Rows(
      "SELECT RefNum, Amount, CardNum, Cargo, LoadKey FROM `transaction` WHERE RefNum='R7'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(*row[0][1], "0.07");
  EXPECT_EQ(*row[0][2], "***1234");
  // FUNDREF and PARENT are removed from the cargo, while ICCODE and GATEREF stay in their order.
  EXPECT_EQ(*row[0][3], "ICCODE=00123&GATEREF=G1");
  // rfind at position 0 is a prefix test: the LoadKey starts with IMP:, then the source database
  // name and a colon.
  EXPECT_EQ(row[0][4]->rfind(std::string("IMP:") + kSrc + ":", 0), 0u);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM tranreference"), 0);
  const auto log = db->Rows("SELECT Message, Type FROM ActivityLog ORDER BY id");
  // One log line for each run that read rows; the third run read none and logs nothing.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(*log[0][0], "Loaded 1000 of 1000 transactions from merchant SRC1:REMOTE01 to Local:LOCAL001");
  EXPECT_EQ(*log[0][1], "IMPO");  // "IMPORT" in the log's four-letter column
  // The label joins status, remote merchant, source in braces and the last DateTime; a local
  // merchant with no entry gets a single space.
  EXPECT_EQ(TRANIMPORTLABEL("LOCAL001"),
            "Import ACTIVE from REMOTE01 {SRC1} " + Stored("LOCAL001").lastDateTime);
  EXPECT_EQ(TRANIMPORTLABEL("LOCAL999"), " ");
}

TEST_F(ImportTest, ARunStoppedHalfWayAndRunAgainCopiesEveryRowOnce) {
  SourceRows("REMOTE01", 30);
  SourceRows("REMOTE02", 40);
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "SRC1", "0"},
           {"LOCAL002", "REMOTE02", "ACTIVE", "SRC1", "0"}});
  // The program's connection dies while the second entry is being copied.
  auto hooked = std::make_shared<HookedOperator>();
  // The hooked operator replaces the test's own, so the program's status texts reach onStatus.
  SETOPERATOR(hooked);
  hooked->onStatus = [&](const std::string& text) {
    // The status text for the second entry triggers the kill, through the server thread id of the
    // program's own connection, while that entry is being copied.
    if (text.find("to Local:LOCAL002") != std::string::npos) db->KillConnection(OSERVER->ThreadId());
  };
  TranImportTotals t = TRANIMPORTEXECUTE();
  // The first entry was copied whole before the kill; the second counts as one failure.
  EXPECT_EQ(t.copied, 30);
  EXPECT_EQ(t.failed, 1);
  EXPECT_EQ(Local("LOCAL001"), 30);
  EXPECT_EQ(Local("LOCAL002"), 0);  // nothing of the entry, or all of it
  // The failed statement is reported in SQLError.txt in the program directory.
  EXPECT_TRUE(std::filesystem::exists(PROGRAMPATH("SQLError.txt")));

  hooked->onStatus = nullptr;
  // RESETSQL reconnects after the kill, and the cache is cleared before the stored watermark is
  // read, which stays 0 for the entry that failed.
  ASSERT_TRUE(RESETSQL());
  CACHERESET();
  EXPECT_EQ(Stored("LOCAL002").lastCode, 0);
  t = TRANIMPORTEXECUTE();
  // Only LOCAL002's 40 rows are copied; LOCAL001 keeps its watermark and copies nothing.
  EXPECT_EQ(t.copied, 40);
  EXPECT_EQ(Local("LOCAL001"), 30);
  EXPECT_EQ(Local("LOCAL002"), 40);

  // A watermark set back (a setting restored from an old copy) copies
  // nothing twice and ends where it was.
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "SRC1", "0"},
           {"LOCAL002", "REMOTE02", "ACTIVE", "SRC1", "5"}});
  // The watermarks were set back to 0 and 5 while 30 and 40 rows are already here; three new
  // REMOTE02 rows are added.
  SourceRows("REMOTE02", 3);
  t = TRANIMPORTEXECUTE();
  // Only the three new rows are copied. Distinct equals Local at 43, so the rows above the lowered
  // watermarks were recognised and not copied twice.
  EXPECT_EQ(t.copied, 3);
  EXPECT_EQ(Local("LOCAL001"), 30);
  EXPECT_EQ(Local("LOCAL002"), 43);
  EXPECT_EQ(Distinct("LOCAL002"), 43);
  EXPECT_EQ(Stored("LOCAL001").lastCode, MaxRemote("REMOTE01"));
  EXPECT_EQ(Stored("LOCAL002").lastCode, MaxRemote("REMOTE02"));
}

TEST_F(ImportTest, ARowThisDatabaseRefusesLeavesItsEntryUntouchedAndReported) {
  // The source keeps a longer reference than the local column takes.
  db->Exec(std::string("ALTER TABLE ") + kSrc + ".`transaction` MODIFY RefNum VARCHAR(80)");
  SourceRows("REMOTE01", 5);
  // R3 becomes 60 characters, which the source column now takes but the local column refuses.
  db->Exec(std::string("UPDATE ") + kSrc + ".`transaction` SET RefNum=REPEAT('x',60) WHERE RefNum='R3'");
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "SRC1", "0"}});
  TranImportTotals t = TRANIMPORTEXECUTE();
  // One refused row fails the whole entry: none of the five rows stay, the watermark stays 0, and
  // the log still reports 0 of 5.
  EXPECT_EQ(t.failed, 1);
  EXPECT_EQ(Local("LOCAL001"), 0);
  EXPECT_EQ(Stored("LOCAL001").lastCode, 0);
  const std::string error = MEMOREAD(PROGRAMPATH("SQLError.txt"));
  EXPECT_NE(error.find("Data too long for column 'RefNum'"), std::string::npos) << error;
  EXPECT_EQ(db->Scalar("SELECT Message FROM ActivityLog"),
            "Loaded 0 of 5 transactions from merchant SRC1:REMOTE01 to Local:LOCAL001");

  // Mended at the source, the next run copies the entry whole.
  db->Exec(std::string("UPDATE ") + kSrc + ".`transaction` SET RefNum='R3' WHERE LENGTH(RefNum)=60");
  // All five rows are copied in one run, including R1 and R2 that came before the bad row, so the
  // failed run kept none of them.
  EXPECT_EQ(TRANIMPORTEXECUTE().copied, 5);
}

TEST_F(ImportTest, AnEntryOfAnUnusableSourceNeverRunsAgainstAnotherDatabase) {
  SourceRows("REMOTE01", 4);
  // BBB names a database that does not exist, CCC one that is not a name.
  Sources({{"AAA", kSrc}, {"BBB", "corvanta_gone"}, {"CCC", "x`; DROP DATABASE corvanta_src; --"}});
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "AAA", "0"},
           {"LOCAL002", "REMOTE01", "ACTIVE", "BBB", "0"},
           {"LOCAL003", "REMOTE01", "ACTIVE", "BBB", "0"},
           {"LOCAL004", "REMOTE01", "ACTIVE", "CCC", "0"},
           {"LOCAL005", "REMOTE01", "ACTIVE", "NOSUCH", "0"},
           {"LOCAL006", "REMOTE01", "Disabled", "AAA", "0"}});
  // AAA is the usable source, BBB names a database that does not exist, CCC names one that is not
  // a usable name, NOSUCH is not listed, and LOCAL006 is disabled.
  TranImportTotals t = TRANIMPORTEXECUTE();
  EXPECT_EQ(Local("LOCAL001"), 4);
  for (const char* m : {"LOCAL002", "LOCAL003", "LOCAL004", "LOCAL005", "LOCAL006"})
    EXPECT_EQ(Local(m), 0) << m;
  // The entries counted are LOCAL001 to LOCAL004; the three failures are LOCAL002 and LOCAL003 on
  // BBB and LOCAL004 on CCC.
  EXPECT_EQ(t.entries, 4);  // the missing source and the disabled entry are not counted
  // BBB serves two entries but brings up only one message box.
  EXPECT_EQ(t.failed, 3);
  // One box per unusable source, naming the source; none for the source
  // that is not listed.
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Cannot connect to database BBB",
                                                    "Cannot connect to database CCC"}));
  // The source database is still there after the run that met CCC's name, so that name was never
  // run as SQL.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='corvanta_src'"), 1);
}

TEST_F(ImportTest, ARunOfAnotherWorkstationIsLeftToIt) {
  SourceRows("REMOTE01", 5);
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "SRC1", "0"}});
  // Another workstation's run holds the company's import lock.
  const std::string lock = "corvanta.tranimport." + db->Company();
  // A zero timeout returns at once, and "1" confirms that the test's own connection now holds the
  // lock the import takes.
  ASSERT_EQ(db->Scalar("SELECT GET_LOCK('" + lock + "', 0)"), "1");
  TranImportTotals t = TRANIMPORTEXECUTE();
  // The run gives up without copying or logging instead of waiting for the lock.
  EXPECT_FALSE(t.ran);
  EXPECT_EQ(Local("LOCAL001"), 0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog"), 0);
  db->Scalar("SELECT RELEASE_LOCK('" + lock + "')");
  // Once the lock is released, the next run copies the five rows.
  t = TRANIMPORTEXECUTE();
  EXPECT_TRUE(t.ran);
  EXPECT_EQ(Local("LOCAL001"), 5);
}

TEST_F(ImportTest, ASourceIsAnyDatabaseTheServerLists) {
  // Company databases are whatever the server lists; a hyphen is a legal
  // character of such a name.
  const std::string other = "corvanta-src2";
  // Dropping first keeps a leftover from an earlier run from making CREATE DATABASE fail.
  db->Exec("DROP DATABASE IF EXISTS `" + other + "`");
  db->Exec("CREATE DATABASE `" + other + "`");
  db->Exec("CREATE TABLE `" + other + "`.`transaction` LIKE " + kSrc + ".`transaction`");
  SourceRows("REMOTE01", 3);
  // The copy takes every column, TranCode included, so both databases hold the same rows under the
  // same TranCodes.
  db->Exec("INSERT INTO `" + other + "`.`transaction` SELECT * FROM " + kSrc + ".`transaction`");
  // MIXED names the same database in another letter case; the test expects the server to accept it
  // without a connection error.
  Sources({{"HYPHEN", other}, {"MIXED", "CORVANTA-Src2"}});
  Entries({{"LOCAL001", "REMOTE01", "ACTIVE", "HYPHEN", "0"},
           {"LOCAL002", "REMOTE01", "ACTIVE", "MIXED", "0"}});
  const TranImportTotals t = TRANIMPORTEXECUTE();
  db->Exec("DROP DATABASE IF EXISTS `" + other + "`");
  // Neither spelling brings up a connection message box.
  EXPECT_TRUE(op->Texts().empty());
  EXPECT_EQ(t.failed, 0);
  EXPECT_EQ(Local("LOCAL001"), 3);
  // The same database under another spelling: its rows are here already.
  EXPECT_EQ(Local("LOCAL002"), 0);
  // Nothing is copied for the second spelling, yet its watermark still reaches the highest
  // TranCode, so the rows count as already loaded.
  EXPECT_EQ(Stored("LOCAL002").lastCode, MaxRemote("REMOTE01"));
}

TEST_F(ImportTest, UnlinkedEverlinkMerchantsListAndOpenThroughTheMerchantWindow) {
  // Processor 7 carries the name the unlinked list looks for; processor 8 is a control.
  db->Exec("INSERT INTO rizuziz.Processor (id, Name) VALUES (7, 'Everlink Payments'), (8, 'Other')");
  ACQPROCLEAR();
  db->Exec("INSERT INTO merchant (MerchID,Name,Status) VALUES ('LOCAL001','Linked','A'),"
           "('MERCH002','Bakery','A'),('MERCH003','Closed','S'),('MERCH004','Other Proc','A')");
  db->Exec("INSERT INTO TerminalID (MerchID,TerminalID,id_Proc) VALUES ('LOCAL001','T1',7),"
           "('MERCH002','T2',7),('MERCH003','T3',7),('MERCH004','T4',8)");
  Entries({{"LOCAL001", "REMOTE01", "Disabled", "SRC1", "0"}});
  // Of the four merchants only MERCH002 is expected: LOCAL001 has an import entry (even a disabled
  // one), MERCH003 has status S, and MERCH004's terminal is on processor 8.
  EXPECT_EQ(TRANIMPUNLINKED(false), std::vector<std::string>{"MERCH002"});
  std::string opened;
  MAINSETOPENMERCHANT([&](const std::string& id) { opened = id; });
  // The scripted answer "1" picks the first listed merchant, which the callback receives.
  op->Answer("1");
  TRANIMPUNLINKED(true);
  // Cleared so no later call reaches a lambda that refers to this test's local variable.
  MAINSETOPENMERCHANT(nullptr);
  EXPECT_EQ(opened, "MERCH002");
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().title, "Unlinked Everlink Merchants");
  ACQPROCLEAR();
}

// ---- Transfers ------------------------------------------------------------------

class TransferTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The error task creator is replaced by a lambda that stores each task and reports success, so
    // tests can inspect the failures posting raises.
    CUSER = "TASKS";
    ERRORSETTASKCREATOR([this](const ErrorTask& t) {
      tasks.push_back(t);
      return true;
    });
    SETTSAVE("Admin Email", Value("admin@example.com"));
  }
  void TearDown() override {
    // Cleared because the lambda captures this fixture.
    ERRORSETTASKCREATOR(nullptr);
    DbFixture::TearDown();
  }
  // A captured transfer of this company; its id.
  long long Captured(const std::string& type, const std::string& amount, const std::string& ref,
                     const std::string& dt, const std::string& cargoExtra = "") {
    db->Exec("INSERT INTO gateway.transfers (`DateTime`,RepDb,SendTID,RecvTID,`Type`,Amount,RefNum,"
             "Captured,Cargo) VALUES ('" + dt + "','" + db->Company() + "','TIDA0001','TIDB0001','" +
             type + "'," + amount + ",'" + ref + "','N','SendMID=MERCHAAA&RecvMID=MERCHBBB&MSG=Rent&Inv=INV9" +
             cargoExtra + "')");
    return db->Count("SELECT MAX(id) FROM gateway.transfers");
  }
  std::string State(long long id) {
    return db->Scalar("SELECT Captured FROM gateway.transfers WHERE id=" + std::to_string(id));
  }
  // Funding total and transaction total of a merchant's transfer rows.
  std::string Funded(const std::string& merch) {
    return db->Scalar("SELECT COALESCE(SUM(Amount),0) FROM funding WHERE MerchID='" + merch + "'");
  }
  std::string Moved(const std::string& merch) {
    return db->Scalar("SELECT COALESCE(SUM(Amount),0) FROM `transaction` WHERE MerchantID='" +
                      merch + "'");
  }
  long long Rows(const std::string& table) {
    return db->Count("SELECT COUNT(*) FROM " + table);
  }
  std::vector<ErrorTask> tasks;
};

TEST_F(TransferTest, APlainTransferPostsBothSidesAndItsMarkTogether) {
  const long long id = Captured("", "50.00", "REF1", "2026-12-10 14:00:00",
                                "&CustName=Pat Doe&CustEmail=pat@example.com");
  // A new transfer of another company; the count of 1 shows that posting takes only this company's
  // rows.
  db->Exec("INSERT INTO gateway.transfers (RepDb,Captured,Amount) VALUES ('othercompany','N',9)");
  EXPECT_EQ(POSTTRANSFERS(), 1);
  EXPECT_EQ(State(id), "Y");
  // The wait text shows the number of transfers and is then cleared with an empty text.
  EXPECT_EQ(op->waits, (std::vector<std::string>{"Posting Transfers ... 1", ""}));

  // Expected values per side: the sender is debited with XFEROUT, and the receiver is credited
  // with XFERIN. Each side's card number is the other merchant's ID.
  struct Side {
    const char* merch;
    const char* amount;
    const char* card;
    const char* cardType;
    const char* tid;
    const char* invoice;
  } sides[] = {{"MERCHAAA", "-50.00", "MERCHBBB", "XFEROUT", "TIDA0001", "INV9"},
               {"MERCHBBB", "50.00", "MERCHAAA", "XFERIN", "TIDB0001", "INV9"}};
  for (const auto& s : sides) {
    SCOPED_TRACE(s.merch);
    const auto f = db->Rows(std::string("SELECT Amount, Total, CardType, CardNum, FileName, Source, ") +
                            "TermID, TranType, `DateTime`, PostDate, FundRef FROM funding WHERE MerchID='" +
                            s.merch + "'");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(*f[0][0], s.amount);
    EXPECT_EQ(*f[0][1], s.amount);
    EXPECT_EQ(*f[0][2], s.cardType);
    EXPECT_EQ(*f[0][3], s.card);
    EXPECT_EQ(*f[0][4], "XFER");
    EXPECT_EQ(*f[0][5], s.card);
    EXPECT_EQ(*f[0][6], s.tid);
    EXPECT_EQ(*f[0][7], "XFER");
    EXPECT_EQ(*f[0][8], "2026-12-10 14:00:00");
    EXPECT_EQ(*f[0][9], "2026-12-12 14:00:00");
    const auto t = db->Rows(std::string("SELECT TranCode, Amount, TranType, CardType, CardNum, Oper, ") +
                            "ResponseStr, Invoice, Approved, Cargo FROM `transaction` WHERE MerchantID='" +
                            s.merch + "'");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(*t[0][1], s.amount);
    EXPECT_EQ(*t[0][2], "XFER");
    EXPECT_EQ(*t[0][3], s.cardType);
    EXPECT_EQ(*t[0][4], s.card);  // a merchant ID, not masked
    EXPECT_EQ(*t[0][5], "000");
    EXPECT_EQ(*t[0][6], "Transferred");
    EXPECT_EQ(*t[0][7], s.invoice);
    EXPECT_EQ(*t[0][8], "1");
    // The funding row's FundRef is written into the transaction's cargo and also into
    // tranreference, which points at that transaction's TranCode.
    EXPECT_NE(t[0][9]->find("FUNDREF=" + *f[0][10]), std::string::npos);
    EXPECT_NE(t[0][9]->find("CUSTNAME=Pat Doe"), std::string::npos);
    EXPECT_NE(t[0][9]->find("DESCRIP=Rent"), std::string::npos);  // both sides
    EXPECT_EQ(db->Scalar("SELECT TranCode FROM tranreference WHERE RefType='FUNDREF' AND RefValue='" +
                         *f[0][10] + "'"),
              *t[0][0]);
  }
  // The receiver also gets the message as XFERMSG.
  EXPECT_NE(db->Scalar("SELECT Cargo FROM `transaction` WHERE MerchantID='MERCHBBB'").find("XFERMSG=Rent"),
            std::string::npos);
  EXPECT_NE(db->Scalar("SELECT Cargo FROM `transaction` WHERE MerchantID='MERCHAAA'").find("DESCRIP=Rent"),
            std::string::npos);
  // Posting again finds nothing new.
  EXPECT_EQ(POSTTRANSFERS(), 0);
  // Still one funding row for each side.
  EXPECT_EQ(Rows("funding"), 2);
}

TEST_F(TransferTest, AReversalPaysBackAndVoidsBothOriginalsOnceOnly) {
  const long long first = Captured("", "50.00", "REF1", "2026-12-10 14:00:00");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  // A reversal is type "R" with the original's RefNum.
  const long long back = Captured("R", "50.00", "REF1", "2026-12-11 09:00:00");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  EXPECT_EQ(State(first), "Y");
  EXPECT_EQ(State(back), "Y");
  // Each side sums to zero: -50 + 50 for the sender and 50 - 50 for the receiver.
  EXPECT_EQ(Funded("MERCHAAA"), "0.00");
  EXPECT_EQ(Funded("MERCHBBB"), "0.00");
  const auto rev = db->Rows("SELECT MerchantID, Amount, CardType FROM `transaction` WHERE TranType='XREV' "
                            "ORDER BY MerchantID");
  ASSERT_EQ(rev.size(), 2u);
  // Ordered by MerchantID, MERCHAAA comes first and is paid back 50 as XFERRTN; MERCHBBB gives
  // back 50 as REVXFER.
  EXPECT_EQ(*rev[0][1], "50.00");
  EXPECT_EQ(*rev[0][2], "XFERRTN");
  EXPECT_EQ(*rev[1][1], "-50.00");
  EXPECT_EQ(*rev[1][2], "REVXFER");
  // The two original XFER rows are now voided.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='XFER' AND Voided=1"), 2);

  // The same reversal captured again moves no money a second time.
  const long long again = Captured("R", "50.00", "REF1", "2026-12-11 09:05:00");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  // The second reversal of the same original is marked "E" and moves nothing.
  EXPECT_EQ(State(again), "E");
  EXPECT_EQ(Funded("MERCHAAA"), "0.00");
  EXPECT_EQ(Funded("MERCHBBB"), "0.00");
  // Two originals and two reversal rows, with no third pair.
  EXPECT_EQ(Rows("`transaction`"), 4);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "ERROR Post Transfer Error");
  EXPECT_NE(tasks[0].comment.find("Original already reversed- Tran Reversal Sender"),
            std::string::npos);
}

TEST_F(TransferTest, AFailingSideTakesBackEverythingAndMarksTheTransferFailed) {
  const long long first = Captured("", "50.00", "REF1", "2026-12-10 14:00:00");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  // The receiver's reversal row is in the ledger already: its side fails.
  db->Exec("INSERT INTO funding (MerchID,`DateTime`,FileName,RefNum,Amount,Total) VALUES "
           "('MERCHBBB','2026-12-11 09:00:00','XFER','REF1',1,1)");
  // The receiver's side of this reversal meets the funding row inserted above and fails.
  const long long back = Captured("R", "50.00", "REF1", "2026-12-11 09:00:00");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  EXPECT_EQ(State(first), "Y");
  EXPECT_EQ(State(back), "E");
  // The sender's side and the voiding of its original were taken back.
  EXPECT_EQ(Funded("MERCHAAA"), "-50.00");
  EXPECT_EQ(Moved("MERCHAAA"), "-50.00");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM `transaction` WHERE Voided=1"), 0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='XREV'"), 0);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_NE(tasks[0].comment.find("Error posting Receiver Funding"), std::string::npos);
  // "E" is not tried again.
  EXPECT_EQ(POSTTRANSFERS(), 0);
}

TEST_F(TransferTest, ATransferOfNoMoneyOrWithoutBothMerchantsMovesNothingAndIsReported) {
  struct Case {
    const char* type;
    const char* amount;
    const char* cargo;
  };
  // Zero, negative, a negative reversal, an empty receiver and a missing sender; each case should
  // be refused.
  const Case cases[] = {
      {"", "0.00", "SendMID=MERCHAAA&RecvMID=MERCHBBB"},
      {"", "-5.00", "SendMID=MERCHAAA&RecvMID=MERCHBBB"},
      {"R", "-0.01", "SendMID=MERCHAAA&RecvMID=MERCHBBB"},
      {"", "5.00", "SendMID=MERCHAAA&RecvMID="},
      {"", "5.00", "RecvMID=MERCHBBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.amount + " " + c.cargo);
    // Cleared for each case so that exactly one task belongs to each refusal.
    tasks.clear();
    db->Exec(std::string("INSERT INTO gateway.transfers (`DateTime`,RepDb,SendTID,RecvTID,`Type`,"
                         "Amount,RefNum,Captured,Cargo) VALUES ('2026-12-10 14:00:00','") +
             db->Company() + "','TIDA0001','TIDB0001','" + c.type + "'," + c.amount +
             ",'REFZ','N','" + c.cargo + "')");
    const long long id = db->Count("SELECT MAX(id) FROM gateway.transfers");
    EXPECT_EQ(POSTTRANSFERS(), 1);
    EXPECT_EQ(State(id), "E");
    EXPECT_EQ(Rows("funding"), 0);
    EXPECT_EQ(Rows("`transaction`"), 0);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_NE(tasks[0].comment.find("Transfer refused"), std::string::npos);
  }
}

TEST_F(TransferTest, AConnectionLostHalfWayLeavesTheTransferWhollyForTheNextRun) {
  const long long id = Captured("", "50.00", "REF1", "2026-12-10 14:00:00");
  // The receiver's funding row waits on a lock the test holds; the program's
  // connection is cut there, after the sender's side was written.
  const std::string hold = "corvanta.test.hold";
  // Before MERCHBBB's funding row is inserted, the trigger waits up to 20 seconds for a lock the
  // test already holds, so the program stops after writing the sender's side.
  db->Exec("CREATE TRIGGER hold_receiver BEFORE INSERT ON funding FOR EACH ROW SET @held = "
           "IF(NEW.MerchID='MERCHBBB', GET_LOCK('" + hold + "', 20), 0)");
  ASSERT_EQ(db->Scalar("SELECT GET_LOCK('" + hold + "', 0)"), "1");
  // Read before the thread starts; the id identifies the program's connection in the process list.
  const unsigned long program = OSERVER->ThreadId();
  bool killed = false;
  std::thread cut([&] {
    // Polls up to 2000 times at 10 ms, about 20 seconds, for the program's connection to show a
    // lock wait, then kills it.
    for (int i = 0; i < 2000; ++i) {
      if (db->Count("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" +
                    std::to_string(program) + " AND STATE LIKE '%lock%'") > 0) {
        db->KillConnection(program);
        killed = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // The return value is not checked, because the connection dies during the call.
  POSTTRANSFERS();
  cut.join();
  ASSERT_TRUE(killed);
  // The lock is released and the trigger dropped before reconnecting, so the next posting is not
  // held again.
  db->Scalar("SELECT RELEASE_LOCK('" + hold + "')");
  db->Exec("DROP TRIGGER hold_receiver");
  ASSERT_TRUE(RESETSQL());
  FUNDBALANCEFORGET();
  // Nothing of it stayed, and it is still new.
  EXPECT_EQ(State(id), "N");
  EXPECT_EQ(Rows("funding"), 0);
  EXPECT_EQ(Rows("`transaction`"), 0);
  // The next run posts it once, both sides.
  EXPECT_EQ(POSTTRANSFERS(), 1);
  EXPECT_EQ(State(id), "Y");
  EXPECT_EQ(Funded("MERCHAAA"), "-50.00");
  EXPECT_EQ(Funded("MERCHBBB"), "50.00");
  EXPECT_EQ(Moved("MERCHAAA"), "-50.00");
  EXPECT_EQ(Moved("MERCHBBB"), "50.00");
}

TEST_F(TransferTest, ATransferTakenElsewhereOrPostedBeforeIsNotPostedAgain) {
  const long long id = Captured("", "25.00", "REF2", "2026-12-10 14:00:00");
  // Another workstation posted it between our look-up and our lock.
  Transfer t;
  // Loaded while still "N"; the update below then plays another workstation marking it posted.
  ASSERT_TRUE(t.Load(Value(id)));
  db->Exec("UPDATE gateway.transfers SET Captured='Y' WHERE id=" + std::to_string(id));
  // Post rechecks the mark, returns false, writes nothing and raises no task.
  EXPECT_FALSE(t.Post());
  EXPECT_EQ(Rows("funding"), 0);
  EXPECT_TRUE(tasks.empty());

  // Put back to "N" by hand after it was posted: the ledger and the
  // transactions refuse the second copy, so no money moves twice.
  db->Exec("UPDATE gateway.transfers SET Captured='N' WHERE id=" + std::to_string(id));
  ASSERT_EQ(POSTTRANSFERS(), 1);
  db->Exec("UPDATE gateway.transfers SET Captured='N' WHERE id=" + std::to_string(id));
  // The second posting of the same transfer is refused and marked "E"; the totals stay at one
  // copy, -25 and +25.
  ASSERT_EQ(POSTTRANSFERS(), 1);
  EXPECT_EQ(State(id), "E");
  EXPECT_EQ(Funded("MERCHAAA"), "-25.00");
  EXPECT_EQ(Moved("MERCHBBB"), "25.00");
}

TEST_F(TransferTest, ASplitNamesItsParentAndKeepsTheOriginalOnReversal) {
  // The gateway's sale of the split.
  Transaction sale;
  sale.SetMerchID("MERCHAAA");
  sale.SetTranType("SALE");
  sale.SetAmount(Decimal(100));
  sale.SetDateTime("20261210130000");
  sale.Cargo.SetValue("GATEREF", Value("GW77"));
  // The gateway's sale carries GATEREF GW77; a transfer with the same GateRef is posted as a split
  // of that sale.
  ASSERT_TRUE(sale.Save());
  Captured("", "30.00", "REF3", "2026-12-10 14:00:00", "&GateRef=GW77");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  auto out = db->Rows("SELECT CardType, Cargo FROM `transaction` WHERE TranType='XFER' ORDER BY MerchantID");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(*out[0][0], "SPLIT");
  // The sender's row names the sale's TranCode as PARENT.
  EXPECT_NE(out[0][1]->find("PARENT=" + std::to_string(sale.TranCode())), std::string::npos);
  EXPECT_EQ(*out[1][0], "SPLITIN");
  Captured("R", "30.00", "REF3", "2026-12-11 14:00:00", "&GateRef=GW77");
  ASSERT_EQ(POSTTRANSFERS(), 1);
  // Ordered by merchant: SPLITRTN for MERCHAAA and REVSPLIT for MERCHBBB.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(CardType ORDER BY MerchantID) FROM `transaction` WHERE TranType='XREV'"),
            "SPLITRTN,REVSPLIT");
  // Unlike a plain transfer's reversal, no row is voided, neither the split rows nor the sale.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM `transaction` WHERE Voided=1"), 0);
}

}  // namespace
