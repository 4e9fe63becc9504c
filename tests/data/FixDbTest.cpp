#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/BuildText.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/FileProc.h"
#include "common/ProgramExit.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "support/DbFixture.h"

namespace {

TEST(BuildText, ComparedByNumbers) {
  const struct {
    const char *a, *b;
    int want;
  } cases[] = {{"3.2020+10", "3.2020+9", 1}, {"3.2020+9", "3.2020+9", 0},  {"3.2021+1", "3.2020+99", 1},
               {"0", "3.2020+1", -1},        {"3.2020", "3.2020+1", -1}, {"3.02020+1", "3.2020+1", 0}};
  for (const auto& c : cases) EXPECT_EQ(BUILDCOMPARE(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

class FixDbTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    CBUILD = "3.2026+10";
    stored = "0";
    FIXDBSETVERSIONSTORE({[this] { return stored; },
                          [this](const std::string& v) {
                            stored = v;
                            return true;
                          },
                          ""});
  }
  void TearDown() override {
    FIXDBSETVERSIONSTORE({});
    DbFixture::TearDown();
  }
  long long Columns(const std::string& schema, const std::string& table, const std::string& column) {
    return db->Count("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema='" + schema +
                     "' AND table_name='" + table + "' AND column_name='" + column + "'");
  }
  std::string Length(const std::string& table, const std::string& column) {
    return db->Scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.columns WHERE "
                      "table_schema='corvanta_test' AND table_name='" + table + "' AND column_name='" +
                      column + "'");
  }
  std::string stored;
};

TEST_F(FixDbTest, EmptyDatabasesGetEveryTable) {
  // An empty company database.
  db->Exec("DROP DATABASE corvanta_test");
  db->Exec("CREATE DATABASE corvanta_test");
  db->Exec("DROP TABLE rizuziz.templates, rizuziz.mimefiles");
  ASSERT_TRUE(SQLUSECOMPANY());
  ASSERT_TRUE(FIXDBCHECKALL());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='corvanta_test'"),
            static_cast<long long>(SCHEMATABLES("company").size()));
  EXPECT_EQ(Columns("rizuziz", "templates", "id"), 1);
  EXPECT_EQ(stored, "3.2026+10");
  // Due no more: the same build runs nothing.
  EXPECT_FALSE(FIXDBCHECKALL());
}

TEST_F(FixDbTest, OutdatedDatabaseIsBroughtUpToDate) {
  db->Exec("ALTER TABLE merchant DROP COLUMN Class, DROP COLUMN PlatID, MODIFY Email VARCHAR(60)");
  db->Exec("ALTER TABLE Statements DROP COLUMN Mailed");
  db->Exec("ALTER TABLE webusers MODIFY Email VARCHAR(300)");
  db->Exec("ALTER TABLE AttachFile DROP INDEX Note");
  db->Exec("ALTER TABLE rizuziz.templatemap DROP INDEX company_action, DROP COLUMN Class");
  db->Exec("INSERT INTO rizuziz.templatemap (Company, Action) VALUES ('corvanta_test','WELCOME')");
  db->Exec("DROP TABLE rizuziz.templates");
  stored = "3.2026+9";  // as text this looks newer than +10; as a build it is older

  ASSERT_TRUE(FIXDBCHECKALL());
  EXPECT_EQ(Columns("corvanta_test", "merchant", "Class"), 1);
  EXPECT_EQ(Columns("corvanta_test", "statements", "Mailed"), 1);
  EXPECT_EQ(db->Scalar("SELECT column_name FROM information_schema.columns WHERE "
                       "table_schema='corvanta_test' AND table_name='merchant' AND ordinal_position="
                       "(SELECT ordinal_position+1 FROM information_schema.columns WHERE "
                       "table_schema='corvanta_test' AND table_name='merchant' AND column_name='HstProv')"),
            "PlatID");
  EXPECT_EQ(Length("merchant", "Email"), "255");
  EXPECT_EQ(Length("webusers", "Email"), "300");  // never shortened
  EXPECT_TRUE(DBHASINDEX("AttachFile", "note"));
  EXPECT_EQ(db->Scalar("SELECT Class FROM rizuziz.templatemap"), "DEFAULT");
  EXPECT_TRUE(DBHASTABLE("templates", "rizuziz"));
  EXPECT_EQ(stored, "3.2026+10");
  ASSERT_FALSE(op->status.empty());
  EXPECT_EQ(op->status.front(), "Checking database structure");
  EXPECT_EQ(op->status.back(), "");
}

// A device journal keyed by serial alone gets the serial and time key.
TEST_F(FixDbTest, DeviceJournalGetsItsSerialAndTimeKey) {
  db->Exec("ALTER TABLE InvActivity DROP INDEX `Serial`, ADD INDEX `Serial` (`Serial`)");
  FIXDBRUN();
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM "
                       "information_schema.statistics WHERE table_schema='corvanta_test' AND "
                       "table_name='invactivity' AND index_name='Serial'"),
            "Serial,LogDT");
}

// Databases made before the posting keys: the keys are added, NULL key
// columns of the ledger filled; a ledger that already holds a row twice is
// reported and left as it is.
TEST_F(FixDbTest, PostingKeysAreAddedToOlderDatabases) {
  db->Exec("ALTER TABLE `transaction` DROP INDEX LoadKey, DROP COLUMN LoadKey");
  db->Exec("ALTER TABLE tranreference DROP INDEX MerchID, ADD INDEX MerchID (MerchID), MODIFY RefValue CHAR(60) NOT NULL");
  db->Exec("ALTER TABLE rizuziz.DailyFiles DROP INDEX Name");
  db->Exec("ALTER TABLE funding DROP INDEX PostOnce, DROP INDEX MerchFile, MODIFY SettNum CHAR(6) NULL DEFAULT NULL, MODIFY TermID CHAR(8)");
  db->Exec("INSERT INTO funding (MerchID, DateTime, FileName, RefNum, SettNum) VALUES "
           "('M1','2026-12-01 10:00:00','F1','R1',NULL)");

  FIXDBRUN();
  EXPECT_EQ(Columns("corvanta_test", "transaction", "LoadKey"), 1);
  EXPECT_TRUE(DBHASINDEX("transaction", "LoadKey"));
  EXPECT_EQ(Length("tranreference", "RefValue"), "100");
  EXPECT_EQ(db->Scalar("SELECT IS_NULLABLE FROM information_schema.columns WHERE table_schema="
                       "'corvanta_test' AND table_name='tranreference' AND column_name='RefValue'"),
            "NO");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema='corvanta_test' "
                      "AND table_name='tranreference' AND index_name='MerchID'"), 3);
  EXPECT_TRUE(DBHASINDEX("DailyFiles", "Name", "rizuziz"));
  EXPECT_EQ(db->Scalar("SELECT CONCAT('[',SettNum,']') FROM funding"), "[]");
  EXPECT_EQ(Length("funding", "TermID"), "20");
  EXPECT_TRUE(DBHASINDEX("funding", "PostOnce"));
  EXPECT_ANY_THROW(db->Exec("INSERT INTO funding (MerchID, DateTime, FileName, RefNum) VALUES "
                            "('M1','2026-12-01 10:00:00','F1','R1')"));

  // A ledger that holds a duplicate keeps it; the operator is told.
  db->Exec("ALTER TABLE funding DROP INDEX PostOnce");
  db->Exec("INSERT INTO funding (MerchID, DateTime, FileName, RefNum) VALUES ('M1','2026-12-01 10:00:00','F1','R1')");
  FIXDBRUN();
  EXPECT_FALSE(DBHASINDEX("funding", "PostOnce"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM funding"), 2);
  auto texts = op->Texts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("holds rows posted twice") != std::string::npos; }));
}

// Every step tests before it changes: a second run on a database the first
// run brought up to date sends no change at all (an ALTER of the ledger copies
// the whole table).
TEST_F(FixDbTest, SecondRunSendsNoChange) {
  db->Exec("ALTER TABLE funding MODIFY SettNum CHAR(6) NULL DEFAULT NULL");
  db->Exec("INSERT INTO funding (MerchID, DateTime, FileName, RefNum, SettNum) VALUES "
           "('M1','2026-12-01 10:00:00','F1','R1',NULL)");
  OPMODE = "DEBUG";
  auto changes = [] {
    std::vector<std::string> out;
    std::ifstream in(PROGRAMPATH("QueryLog.txt"));
    for (std::string line; std::getline(in, line);) {
      std::string stmt = UpperAscii(line.size() > 20 ? line.substr(20) : "");
      for (const char* verb : {"UPDATE", "ALTER", "INSERT", "CREATE", "DROP", "DELETE", "REPLACE"})
        if (stmt.rfind(verb, 0) == 0) out.push_back(line);
    }
    std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
    return out;
  };
  FIXDBRUN();
  auto first = changes();
  EXPECT_EQ(std::count_if(first.begin(), first.end(),
                          [](const std::string& l) { return l.find("funding") != std::string::npos; }),
            2)  // the NULL filled and the column given its default
      << testing::PrintToString(first);
  EXPECT_EQ(db->Scalar("SELECT CONCAT('[',SettNum,']') FROM funding"), "[]");
  FIXDBRUN();
  EXPECT_EQ(changes(), std::vector<std::string>{});
  OPMODE = "NORMAL";
}

// An older ledger: settlement rows without their number as RefNum, the
// unique key holding SettNum and the one-column SettNum index.
TEST_F(FixDbTest, OlderLedgerKeysAreBroughtToTheCurrentOnesOnce) {
  db->Exec("ALTER TABLE funding DROP INDEX PostOnce, DROP INDEX SettNum, "
           "ADD UNIQUE INDEX PostOnce (MerchID, DateTime, FileName, RefNum, SettNum), "
           "ADD INDEX SettNum (SettNum)");
  db->Exec("INSERT INTO funding (MerchID, DateTime, FileName, RefNum, SettNum, TranType) VALUES "
           "('M1','2026-12-01 10:00:00','','','000041','SETT'),"
           "('M1','2026-12-01 10:00:00','','','000042','SETT'),"
           "('M1','2026-12-01 09:00:00','F1','R1','000041','SALE')");
  auto keys = [&] {
    return db->Scalar("SELECT GROUP_CONCAT(INDEX_NAME, ':', COLUMN_NAME ORDER BY INDEX_NAME, "
                      "SEQ_IN_INDEX) FROM information_schema.statistics WHERE TABLE_SCHEMA="
                      "DATABASE() AND TABLE_NAME='funding' AND INDEX_NAME IN ('PostOnce','SettNum')");
  };
  OPMODE = "DEBUG";
  FIXDBRUN();
  EXPECT_EQ(keys(),
            "PostOnce:MerchID,PostOnce:DateTime,PostOnce:FileName,PostOnce:RefNum,"
            "SettNum:SettNum,SettNum:MerchID");
  // The two payouts of one day stay apart under the shorter key.
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(RefNum ORDER BY id) FROM funding"), "000041,000042,R1");
  std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
  FIXDBRUN();
  std::ifstream in(PROGRAMPATH("QueryLog.txt"));
  for (std::string line; std::getline(in, line);)
    EXPECT_EQ(line.find("ALTER TABLE funding"), std::string::npos) << line;
  OPMODE = "NORMAL";
  EXPECT_FALSE(op->Saw("The funding ledger holds rows posted twice"));
}

// An older inventory without the live-serial key: it gets the key when its
// rows allow it, and a serial already live twice is reported, not dropped.
TEST_F(FixDbTest, OlderInventoryGetsTheLiveSerialKey) {
  auto hasKey = [&] { return Columns("corvanta_test", "Device", "SerialLive") == 1; };
  db->Exec("ALTER TABLE Device DROP INDEX SerialLive, DROP COLUMN SerialLive");
  db->Exec("INSERT INTO Device (Serial, Status) VALUES ('S1','STCK'),('S1','STCK'),('S2','EXPT'),"
           "('S2','STCK')");
  OPMODE = "DEBUG";
  FIXDBRUN();
  EXPECT_FALSE(hasKey());
  EXPECT_TRUE(op->Saw("These serial numbers have more than one device that is not exported:\r\nS1\r\n"
                      "Devices keep working; two workstations can still add one serial twice until "
                      "these are sorted out."));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Device"), 4);
  db->Exec("UPDATE Device SET Status='EXPT' WHERE Serial='S1' LIMIT 1");
  FIXDBRUN();
  EXPECT_TRUE(hasKey());
  // An exported row and a live row of one serial live side by side; a
  // second live row is refused by the server.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Device WHERE SerialLive='S2'"), 1);
  EXPECT_THROW(db->Exec("INSERT INTO Device (Serial, Status) VALUES ('s2','STCK')"), std::exception);
  OPMODE = "NORMAL";
}

// Keys of later queries reach older databases; a unique key the rows
// already break is reported and added once they no longer do.
TEST_F(FixDbTest, OlderDatabasesGetTheQueryKeys) {
  auto has = [&](const std::string& schema, const std::string& table, const std::string& key) {
    return db->Count("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema='" + schema +
                     "' AND table_name='" + table + "' AND index_name='" + key + "'") > 0;
  };
  db->Exec("ALTER TABLE posttran DROP INDEX InStmt");
  db->Exec("ALTER TABLE `transaction` DROP INDEX MerchPost");
  db->Exec("ALTER TABLE MerchAudit DROP INDEX MerchDate");
  db->Exec("ALTER TABLE RecBilling DROP INDEX Template");
  db->Exec("ALTER TABLE posttran DROP INDEX PostKey, DROP COLUMN PostKey");
  db->Exec("ALTER TABLE usergroups DROP INDEX GroupMember");
  db->Exec("ALTER TABLE rizuziz.templatemap DROP INDEX company_action");
  db->Exec("INSERT INTO usergroups (GpName, UserID) VALUES ('Sales','ANN'),('Sales','ANN')");
  db->Exec("ALTER TABLE MerchRevenue DROP INDEX MonthMerch");
  // A residual month stored twice by an older single-dealer run.
  db->Exec("INSERT INTO MerchRevenue (`Month`, id_Dealer, MerchID) VALUES ('202611',1,'M0000001'),"
           "('202611',2,'M0000001')");
  OPMODE = "DEBUG";
  FIXDBRUN();
  EXPECT_FALSE(has("corvanta_test", "MerchRevenue", "MonthMerch"));
  EXPECT_TRUE(op->Saw("Table MerchRevenue holds rows that repeat `Month`, `MerchID`\r\nThe key "
                      "MonthMerch was not added; remove the repeated rows."));
  EXPECT_TRUE(has("corvanta_test", "posttran", "InStmt"));
  EXPECT_TRUE(has("corvanta_test", "transaction", "MerchPost"));
  EXPECT_TRUE(has("corvanta_test", "MerchAudit", "MerchDate"));
  EXPECT_TRUE(has("corvanta_test", "RecBilling", "Template"));
  EXPECT_TRUE(has("corvanta_test", "posttran", "PostKey"));
  EXPECT_TRUE(has("rizuziz", "templatemap", "company_action"));
  EXPECT_FALSE(has("corvanta_test", "usergroups", "GroupMember"));
  EXPECT_TRUE(op->Saw("Table usergroups holds rows that repeat `GpName`, `UserID`\r\nThe key GroupMember "
                      "was not added; remove the repeated rows."));
  db->Exec("DELETE FROM usergroups ORDER BY id DESC LIMIT 1");
  db->Exec("DELETE FROM MerchRevenue WHERE id_Dealer=1");
  FIXDBRUN();
  EXPECT_TRUE(has("corvanta_test", "usergroups", "GroupMember"));
  EXPECT_TRUE(has("corvanta_test", "MerchRevenue", "MonthMerch"));
  OPMODE = "NORMAL";
}

// Columns that hold whole reports and documents, made TEXT by an older
// layout: widened to MEDIUMTEXT with their values, NULL rule and collation
// kept, so a report over 64 KB is stored; widened once.
TEST_F(FixDbTest, OlderDocumentColumnsAreWidenedKeepingTheirValues) {
  const struct {
    const char *schema, *table, *column, *old;
  } cases[] = {
      {"corvanta_test", "statements", "Statement", "TEXT"},
      {"corvanta_test", "statements", "StmtData", "TEXT NOT NULL"},
      {"corvanta_test", "mailout", "Body", "TEXT"},
      {"corvanta_test", "funding", "Cargo", "TEXT COLLATE utf8mb4_bin"},
      {"corvanta_test", "merchrevenue", "HtmlDetail", "TEXT"},
      {"corvanta_test", "merchrevenue", "RevGrid", "TINYTEXT"},
      {"corvanta_test", "dlrrevenue", "Detail", "TEXT"},
      {"corvanta_test", "dlrrevenue", "HtmlDetail", "TEXT"},
      {"corvanta_test", "settings", "VarData", "TEXT"},
      {"rizuziz", "settings", "VarData", "TEXT"},
  };
  auto column = [&](const auto& c) {
    return db->Scalar("SELECT CONCAT(DATA_TYPE,'|',IS_NULLABLE,'|',COLLATION_NAME) FROM "
                      "information_schema.columns WHERE table_schema='" + std::string(c.schema) +
                      "' AND table_name='" + c.table + "' AND column_name='" + c.column + "'");
  };
  std::vector<std::string> before;
  for (const auto& c : cases) {
    db->Exec(std::string("ALTER TABLE ") + c.schema + "." + c.table + " MODIFY `" + c.column +
             "` " + c.old);
    before.push_back(column(c));
  }
  db->Exec("INSERT INTO funding (MerchID, DateTime, FileName, RefNum, Cargo) VALUES "
           "('M1','2026-12-01 10:00:00','F1','R1','REPORT=<b>Paid</b> for Caf\xc3\xa9')");
  const std::string cargo = db->Scalar("SELECT Cargo FROM funding");

  OPMODE = "DEBUG";
  std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
  FIXDBRUN();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string was = before[i];
    EXPECT_EQ(column(cases[i]), "mediumtext" + was.substr(was.find('|')))
        << cases[i].schema << "." << cases[i].table << "." << cases[i].column;
  }
  EXPECT_EQ(db->Scalar("SELECT Cargo FROM funding"), cargo);
  // A payout report over 64 KB now fits the settlement row.
  db->Exec("UPDATE funding SET Cargo = REPEAT('x', 70000)");
  EXPECT_EQ(db->Scalar("SELECT LENGTH(Cargo) FROM funding"), "70000");

  auto alters = [] {
    long n = 0;
    std::ifstream in(PROGRAMPATH("QueryLog.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.find("MEDIUMTEXT") != std::string::npos) ++n;
    std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
    return n;
  };
  EXPECT_EQ(alters(), 7);  // one ALTER per table
  FIXDBRUN();
  EXPECT_EQ(alters(), 0);
  OPMODE = "NORMAL";
}

TEST_F(FixDbTest, NotDueOrRemoteChangesNothing) {
  db->Exec("ALTER TABLE merchant DROP COLUMN Class");
  stored = "3.2026+10";
  EXPECT_FALSE(FIXDBCHECKALL());
  stored = "0";
  LREMOTEMODE = true;
  EXPECT_FALSE(FIXDBCHECKALL());
  LREMOTEMODE = false;
  EXPECT_EQ(Columns("corvanta_test", "merchant", "Class"), 0);
}

TEST_F(FixDbTest, ExistingColumnIsLeftAloneAndNotFilled) {
  db->Exec("INSERT INTO rizuziz.templatemap (Company, Action, Class) VALUES ('c','A',NULL)");
  FIXDBRUN();
  EXPECT_EQ(db->Scalar("SELECT IFNULL(Class,'null') FROM rizuziz.templatemap"), "null");
}

// Two workstations starting a new build together: the one that finds the
// other's check running waits for it and then finds the build stored.
TEST_F(FixDbTest, AWorkstationThatWaitedForAnothersCheckDoesNotRunItAgain) {
  db->Exec("ALTER TABLE merchant DROP COLUMN Class");
  std::mutex m;
  std::string shared = "0";  // the company setting both workstations read
  FIXDBSETVERSIONSTORE({[&] {
                          std::lock_guard<std::mutex> g(m);
                          return shared;
                        },
                        [&](const std::string& v) {
                          std::lock_guard<std::mutex> g(m);
                          shared = v;
                          return true;
                        },
                        ""});
  auto other = Workstation2();
  ASSERT_EQ(other->Query("SELECT GET_LOCK('corvanta.fixdb', 0)")->FieldGet(1).Number(), Decimal(1));
  std::thread first([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    {
      std::lock_guard<std::mutex> g(m);
      shared = CBUILD;  // its check done
    }
    other->Query("SELECT RELEASE_LOCK('corvanta.fixdb')");
  });
  const int wait = FIXDBLOCKWAITSECONDS;
  FIXDBLOCKWAITSECONDS = 20;
  const bool ran = FIXDBCHECKALL();
  FIXDBLOCKWAITSECONDS = wait;
  first.join();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(op->Saw("Checking database structure"));
  EXPECT_EQ(Columns("corvanta_test", "merchant", "Class"), 0);  // left to the other's check
  // The lock is given back for the next start.
  EXPECT_EQ(other->Query("SELECT IS_FREE_LOCK('corvanta.fixdb')")->FieldGet(1).Number(), Decimal(1));
}

// The test before an index is added and the add itself are two statements;
// another workstation may add the index in between.
TEST_F(FixDbTest, AnIndexAddedMeanwhileByAnotherWorkstationIsNoFailure) {
  db->Exec("ALTER TABLE attachfile ADD INDEX Twice (Note(20))");
  EXPECT_NO_THROW(DBADDINDEX("attachfile", "Twice", "Note(20)"));
  EXPECT_FALSE(op->Saw(" Cannot add Index Twice to Table attachfile\r\nProgram will stop"));
}

// A table of the common database that cannot be made ends the program in a
// box that names the common database and the step's table.
TEST_F(FixDbTest, ACommonTableThatCannotBeMadeIsNamedInTheStopBox) {
  const struct {
    const char* table;
    const char* text;
  } cases[] = {
      {"templates", "Cannot update common database\r\nAdd templates table"},
      {"templatemap", "Cannot update common database\r\nAdd TemplateMap table"},
      {"mimefiles", "Cannot update common database\r\nAdd mimefiles table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    db->Exec(std::string("DROP TABLE rizuziz.") + c.table);
    // The server refuses every InnoDB table this session asks for.
    ASSERT_TRUE(OSERVER->Execute("SET SESSION enforce_storage_engine=MyISAM"));
    op->shown.clear();
    EXPECT_THROW(FIXDBRUN(), ProgramExit);
    ASSERT_EQ(op->shown.size(), 1u) << testing::PrintToString(op->Texts());
    EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
    EXPECT_EQ(op->shown[0].title, "CorvantaAdm");
    EXPECT_EQ(op->shown[0].text, c.text);
    EXPECT_EQ(OSERVER->cDBName(), db->Company());
    // Once the server takes it, the next check makes the table.
    ASSERT_TRUE(OSERVER->Execute("SET SESSION enforce_storage_engine=DEFAULT"));
    FIXDBRUN();
    EXPECT_TRUE(DBHASTABLE(c.table, "rizuziz"));
  }
}

TEST_F(FixDbTest, RefusedStepEndsTheProgram) {
  EXPECT_THROW(DBADDINDEX("attachfile", "Bad", "NoSuchColumn"), ProgramExit);
  EXPECT_TRUE(op->Saw(" Cannot add Index Bad to Table attachfile\r\nProgram will stop"));
}

}  // namespace
