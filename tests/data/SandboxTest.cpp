// Checks the test database sandbox itself and, through Fresh(), the DDL
// files under db/ that the program and every database test rely on.
#include <gtest/gtest.h>
#include <mysql.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/DbSandbox.h"

namespace {

class SandboxTest : public ::testing::Test {
 protected:
  // Runs before every test of this fixture; the SandboxFolder test at the end is a plain TEST and
  // does not go through it.
  void SetUp() override { REQUIRE_DB(); }

  // Binary mode keeps the CR LF line ends of the loader test byte for byte, so the splitter really
  // sees them.
  std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
    const auto path = db.TempProgramFolder() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Builds the SQL IN list of the three databases that Fresh() sets up, the first named by the
  // sandbox, for the information_schema queries.
  std::string Schemas() const { return "('" + db.Company() + "','rizuziz','gateway')"; }

  // gtest builds a new fixture object for each test, so every test gets its own sandbox.
  DbSandbox db{"corvanta_sandbox"};
};

TEST_F(SandboxTest, ServerFoldsTableNamesToLowerCase) {
  EXPECT_EQ(db.Scalar("SELECT @@GLOBAL.lower_case_table_names"), "1");
}

TEST_F(SandboxTest, SessionIsLenientAndUtf8mb4) {
  // The whole mode string must match, so any strict mode switched on for the session fails the
  // test.
  EXPECT_EQ(db.Scalar("SELECT @@SESSION.sql_mode"), "NO_ENGINE_SUBSTITUTION");
  EXPECT_EQ(db.Scalar("SELECT @@SESSION.character_set_connection"), "utf8mb4");
  EXPECT_EQ(db.Scalar("SELECT @@SESSION.character_set_results"), "utf8mb4");
}

TEST_F(SandboxTest, FreshCreatesTheThreeDatabasesAndDropsLeftovers) {
  db.Fresh();
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME IN " +
                     Schemas()),
            3);
  // After Fresh() the company database is the connection's current one, which the unqualified
  // CREATE TABLE below relies on.
  EXPECT_EQ(db.Scalar("SELECT DATABASE()"), db.Company());
  for (const char* schema : {"rizuziz", "gateway"}) {
    EXPECT_GT(db.Count(std::string("SELECT COUNT(*) FROM information_schema.TABLES "
                                   "WHERE TABLE_SCHEMA='") +
                       schema + "'"),
              0)
        << schema << " has no tables";
  }
  EXPECT_GT(db.Count("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                     db.Company() + "'"),
            0);

  // One leftover goes in the current database and one in rizuziz; the later count covers every
  // schema, so either survivor fails it.
  db.Exec("CREATE TABLE leftover (id INT PRIMARY KEY) ENGINE=InnoDB");
  db.Exec("CREATE TABLE rizuziz.leftover (id INT PRIMARY KEY) ENGINE=InnoDB");
  db.Fresh();
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME='leftover'"),
            0);
}

// Guards the DDL files: the program's money work relies on transactions and
// its updates on keys, so a MyISAM table or a table without a key is a fault.
TEST_F(SandboxTest, EveryTableIsInnoDbWithAPrimaryKey) {
  db.Fresh();
  // The LEFT JOIN keeps tables without a primary key, with a null constraint name; IFNULL stops a
  // null engine from nulling the CONCAT, and BASE TABLE leaves views out.
  const auto bad = db.Rows(
      "SELECT CONCAT(t.TABLE_SCHEMA, '.', t.TABLE_NAME, ' engine=', IFNULL(t.ENGINE, '?'), "
      "IF(k.CONSTRAINT_NAME IS NULL, ' no primary key', '')) "
      "FROM information_schema.TABLES t "
      "LEFT JOIN information_schema.TABLE_CONSTRAINTS k ON k.TABLE_SCHEMA = t.TABLE_SCHEMA "
      "AND k.TABLE_NAME = t.TABLE_NAME AND k.CONSTRAINT_TYPE = 'PRIMARY KEY' "
      "WHERE t.TABLE_SCHEMA IN " +
      Schemas() +
      " AND t.TABLE_TYPE = 'BASE TABLE' "
      "AND (t.ENGINE <> 'InnoDB' OR t.ENGINE IS NULL OR k.CONSTRAINT_NAME IS NULL) "
      "ORDER BY 1");
  std::string list;
  for (const auto& row : bad) list += "\n  " + row[0].value_or("?");
  EXPECT_TRUE(bad.empty()) << "tables that are not InnoDB with a primary key:" << list;
}

TEST_F(SandboxTest, LoaderSplitsAtLinesEndingInSemicolonAndSkipsCommentLines) {
  // Comment lines are skipped even when they end in a semicolon, the semicolons in x;y and p;q do
  // not split because they are not at a line end, CR LF and LF both end lines, and b runs without
  // a final semicolon.
  const auto file = WriteFile("loader.sql",
                              "-- a comment line ending in a semicolon;\r\n"
                              "CREATE TABLE a (\r\n"
                              "  id INT PRIMARY KEY,\r\n"
                              "  -- a comment inside the statement;\r\n"
                              "  t VARCHAR(10) DEFAULT 'x;y'\r\n"
                              ") ENGINE=InnoDB;\r\n"
                              "\r\n"
                              "INSERT INTO a VALUES (1, 'p;q'),\n"
                              "  (2, 'it''s');\n"
                              "CREATE TABLE b (id INT PRIMARY KEY)\n");
  db.FreshDatabase("corvanta_loader", file.string());
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM corvanta_loader.a"), 2);
  EXPECT_EQ(db.Scalar("SELECT t FROM corvanta_loader.a WHERE id = 2"), "it's");
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM corvanta_loader.b"), 0);

  // The lone semicolon gives an empty statement that is dropped, and the spaces after the last
  // semicolon still count as a line end and are trimmed.
  EXPECT_EQ(DbSandbox::SplitStatements("SELECT 1;\n--x;\n\n;\nSELECT\n 2 ;  \n"),
            (std::vector<std::string>{"SELECT 1", "SELECT\n 2"}));
}

TEST_F(SandboxTest, LoadErrorsNameTheFileLineStatementAndServerText) {
  db.FreshDatabase("corvanta_loader",
                   WriteFile("good.sql", "CREATE TABLE keep (id INT);\n").string());

  const auto bad = WriteFile("bad.sql",
                             "CREATE TABLE ok1 (id INT);\n"
                             "-- the next one is broken\n"
                             "CREATE TABLE broken (id INT,,);\n");
  try {
    db.FreshDatabase("corvanta_loader", bad.string());
    FAIL() << "a broken statement was accepted";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("bad.sql:3"), std::string::npos) << what;
    EXPECT_NE(what.find("CREATE TABLE broken (id INT,,)"), std::string::npos) << what;
    EXPECT_NE(what.find("SQL syntax"), std::string::npos) << what;
  }

  // A missing file is reported before anything is dropped.
  db.FreshDatabase("corvanta_loader",
                   WriteFile("good.sql", "CREATE TABLE keep (id INT);\n").string());
  const auto missing = db.TempProgramFolder() / "no-such.sql";
  try {
    db.FreshDatabase("corvanta_loader", missing.string());
    FAIL() << "a missing DDL file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  // keep was created by the reload just before, so finding it shows the missing file was refused
  // without dropping corvanta_loader.
  EXPECT_EQ(db.Count("SELECT COUNT(*) FROM information_schema.TABLES "
                     "WHERE TABLE_SCHEMA='corvanta_loader' AND TABLE_NAME='keep'"),
            1);

  // A database name carrying a backquote and a semicolon must be refused with invalid_argument.
  EXPECT_THROW(db.FreshDatabase("x`; DROP DATABASE rizuziz; --", "company.sql"),
               std::invalid_argument);
}

TEST_F(SandboxTest, RowsKeepNullsAndBytes) {
  const auto rows = db.Rows("SELECT NULL, '', X'00FF41'");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 3u);
  // NULL must come back as an empty optional, unlike the empty string in the next column, which is
  // present but empty.
  EXPECT_FALSE(rows[0][0].has_value());
  EXPECT_EQ(rows[0][1], std::string());
  // The literal is split so the hex escape stops after ff instead of taking A as another digit,
  // and the length 3 keeps the leading zero byte.
  EXPECT_EQ(rows[0][2], std::string("\0\xff"
                                    "A",
                                    3));
  EXPECT_THROW(db.Count("SELECT 'abc'"), std::runtime_error);
}

// Deleter for unique_ptr, so the second connection is closed even when an ASSERT returns early.
struct MysqlClose {
  void operator()(MYSQL* m) const { mysql_close(m); }
};

// The developer account over the socket, cut from the sandbox's connection:
// what reconnect tests rely on.
TEST_F(SandboxTest, KillConnectionCutsAnotherSession) {
  const DbSandboxInfo& info = db.Info();
  std::unique_ptr<MYSQL, MysqlClose> other(mysql_init(nullptr));
  ASSERT_TRUE(other);
  ASSERT_TRUE(mysql_real_connect(other.get(), "localhost", info.devUser.c_str(),
                                 info.devPassword.c_str(), nullptr, 0, info.socket.c_str(), 0))
      << mysql_error(other.get());
  ASSERT_EQ(mysql_query(other.get(), "SELECT 1"), 0);
  // The result must be read and freed before the connection takes another command, so the later
  // failure comes from the kill and not from commands out of sync.
  mysql_free_result(mysql_store_result(other.get()));

  // The kill runs over the sandbox's own connection and names the other session by its server
  // thread id.
  db.KillConnection(mysql_thread_id(other.get()));
  EXPECT_NE(mysql_query(other.get(), "SELECT 1"), 0);
  EXPECT_NE(mysql_errno(other.get()), 0u);
}

TEST(SandboxFolder, TempProgramFolderIsRemovedWithTheSandbox) {
  std::filesystem::path folder;
  {
    DbSandbox db;
    folder = db.TempProgramFolder();
    EXPECT_EQ(db.TempProgramFolder(), folder);
    std::ofstream(folder / "CorvantaAdm.ini") << "[Login]\n";
    ASSERT_TRUE(std::filesystem::exists(folder / "CorvantaAdm.ini"));
  }
  // Leaving the scope destroys the sandbox, which must remove the folder together with the file
  // written into it.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
