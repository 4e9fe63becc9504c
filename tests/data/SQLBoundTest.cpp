// Statements with bound values: what reaches the table is exactly what was
// bound, failures are flagged like Execute's, and a connection that changed
// since the statement was prepared prepares it again.
#include <gtest/gtest.h>

#include <string>

#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "support/DbFixture.h"

namespace {

class SQLBoundTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    db->Exec(
        "CREATE TABLE boundprobe (id INT PRIMARY KEY, txt MEDIUMTEXT, amt DECIMAL(10,2), "
        "day CHAR(8), flag TINYINT, note VARCHAR(10)) ENGINE=InnoDB");
  }
};

TEST_F(SQLBoundTest, ValuesArriveExactlyAsBound) {
  SQLBound insert("INSERT INTO boundprobe (id, txt, amt, day, flag, note) VALUES (?, ?, ?, ?, ?, ?)");
  // Quotes, backslashes, a NUL, line breaks, UTF-8 and a long run: none of it
  // is escaped on the way, so none of it may change.
  std::string text = "O'Brien \\ \"x\" \r\n\t Été ";
  text += '\0';
  text += std::string(300000, 'z') + "'; DROP TABLE boundprobe; --";
  ASSERT_TRUE(insert.Execute(Array{Value(1), Value(text), Value(Decimal::FromText("-12.5")),
                                   Value(Date::FromYMD(2026, 11, 1)), Value(true), Value()}))
      << OSERVER->Error();
  EXPECT_EQ(insert.AffectedRows(), 1u);
  ASSERT_TRUE(insert.Execute(Array{Value(2), Value(""), Value(Decimal(0)), Value(""), Value(false),
                                   Value("n")}));

  const auto rows = db->Rows(
      "SELECT id, txt, amt, day, flag, note IS NULL, note FROM boundprobe ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].value_or("<NULL>"), text);
  EXPECT_EQ(rows[0][2].value_or("<NULL>"), "-12.50");
  EXPECT_EQ(rows[0][3].value_or("<NULL>"), "20261101");
  EXPECT_EQ(rows[0][4].value_or("<NULL>"), "1");
  EXPECT_EQ(rows[0][5].value_or("<NULL>"), "1");  // nil is NULL
  EXPECT_EQ(rows[1][1].value_or("<NULL>"), "");   // an empty text is not NULL
  EXPECT_EQ(rows[1][4].value_or("<NULL>"), "0");
  EXPECT_EQ(rows[1][6].value_or("<NULL>"), "n");
}

TEST_F(SQLBoundTest, FailuresAreFlaggedAndTheStatementStaysUsable) {
  SQLBound insert("INSERT INTO boundprobe (id, note) VALUES (?, ?)");
  ASSERT_TRUE(insert.Execute(Array{Value(1), Value("a")}));
  // A repeated key, a text too long for its column (strict mode), a wrong
  // count of values: each fails with the reason, and the next call works.
  EXPECT_FALSE(insert.Execute(Array{Value(1), Value("b")}));
  EXPECT_TRUE(OSERVER->NetErr());
  EXPECT_NE(OSERVER->Error().find("Duplicate"), std::string::npos);
  EXPECT_FALSE(insert.Execute(Array{Value(2), Value("far too long for ten")}));
  EXPECT_FALSE(OSERVER->Error().empty());
  EXPECT_FALSE(insert.Execute(Array{Value(3)}));
  EXPECT_NE(OSERVER->Error().find("takes 2 values"), std::string::npos);
  ASSERT_TRUE(insert.Execute(Array{Value(4), Value("d")})) << OSERVER->Error();
  EXPECT_FALSE(OSERVER->NetErr());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM boundprobe"), 2);
}

TEST_F(SQLBoundTest, ANewConnectionPreparesTheStatementAgain) {
  SQLBound insert("INSERT INTO boundprobe (id) VALUES (?)");
  ASSERT_TRUE(insert.Execute(Array{Value(1)}));
  // The connection is closed and made again (as after a lost connection).
  ASSERT_TRUE(OSERVER->Reopen());
  ASSERT_TRUE(SQLUSECOMPANY());
  ASSERT_TRUE(insert.Execute(Array{Value(2)})) << OSERVER->Error();
  // Killed under it: the call fails, the one after a reconnect works.
  db->KillConnection(OSERVER->ThreadId());
  EXPECT_FALSE(insert.Execute(Array{Value(3)}));
  ASSERT_TRUE(OSERVER->Reopen());
  ASSERT_TRUE(SQLUSECOMPANY());
  ASSERT_TRUE(insert.Execute(Array{Value(4)})) << OSERVER->Error();
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM boundprobe"), 3);
}

TEST_F(SQLBoundTest, AfterASwitchToAnotherDatabaseRowsGoToThatDatabasesTable) {
  // Another company's database with the same table, as every company has.
  db->Exec("CREATE DATABASE IF NOT EXISTS corvanta_bound_other");
  db->Exec("CREATE TABLE corvanta_bound_other.boundprobe LIKE `" + db->Company() + "`.boundprobe");
  SQLBound insert("INSERT INTO boundprobe (id) VALUES (?)");
  ASSERT_TRUE(insert.Execute(Array{Value(1)}));
  ASSERT_TRUE(OSERVER->SelectDB("corvanta_bound_other"));
  ASSERT_TRUE(insert.Execute(Array{Value(2)})) << OSERVER->Error();
  ASSERT_TRUE(SQLUSECOMPANY());
  ASSERT_TRUE(insert.Execute(Array{Value(3)})) << OSERVER->Error();
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + db->Company() + "`.boundprobe"),
            "1,3");
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(id) FROM corvanta_bound_other.boundprobe"), "2");
  db->Exec("DROP DATABASE corvanta_bound_other");
}

}  // namespace
