// The transaction guard and the statement runner the writers share, against
// the private server, watched from a second connection.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "support/DbFixture.h"

namespace {

class DbTransactionTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    db->Exec("CREATE TABLE txprobe (id INT PRIMARY KEY) ENGINE=InnoDB");
  }
  // Rows another workstation sees (committed ones only).
  long long Seen() { return db->Count("SELECT COUNT(*) FROM txprobe"); }
  // Rows the program's own connection sees.
  long long Own() {
    return SQLGETVALUE("SELECT COUNT(*) FROM txprobe", Value(-1)).Number().ToInt64();
  }
};

TEST_F(DbTransactionTest, CommittedRowsReachOtherWorkstationsOnlyAtTheCommit) {
  {
    DbTransaction tx;
    ASSERT_TRUE(tx.Open()) << tx.Error();
    EXPECT_TRUE(OSERVER->InTransaction());
    std::string error;
    ASSERT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (1), (2)", &error)) << error;
    EXPECT_EQ(Own(), 2);
    EXPECT_EQ(Seen(), 0);
    EXPECT_TRUE(tx.Commit()) << tx.Error();
    EXPECT_FALSE(tx.Open());
    EXPECT_FALSE(tx.Commit());  // once only
  }                             // leaving the scope after the commit undoes nothing
  EXPECT_FALSE(OSERVER->InTransaction());
  EXPECT_EQ(Seen(), 2);
}

TEST_F(DbTransactionTest, EveryWayOutWithoutACommitRollsBack) {
  enum class Exit { ScopeEnd, Exception, Rollback, FailedStatement };
  const struct {
    const char* what;
    Exit exit;
  } cases[] = {
      {"end of scope", Exit::ScopeEnd},
      {"exception", Exit::Exception},
      {"explicit rollback", Exit::Rollback},
      {"a failed statement, then the end of scope", Exit::FailedStatement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DbTransaction tx;
      ASSERT_TRUE(tx.Open()) << tx.Error();
      ASSERT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (7)"));
      if (c.exit == Exit::Exception) throw std::runtime_error("stop");
      if (c.exit == Exit::Rollback) {
        tx.Rollback();
        EXPECT_FALSE(tx.Open());
        EXPECT_EQ(Own(), 0);  // gone at once, not at the end of the scope
        EXPECT_FALSE(tx.Commit());
      }
      if (c.exit == Exit::FailedStatement) {
        std::string error;
        EXPECT_FALSE(SQLEXEC("INSERT INTO txprobe VALUES (7)", &error));  // the key again
        EXPECT_NE(error.find("Duplicate"), std::string::npos) << error;
        EXPECT_EQ(Own(), 1);  // the first row is still pending
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(OSERVER->InTransaction());
    EXPECT_EQ(Own(), 0);
    EXPECT_EQ(Seen(), 0);
  }
  // The connection is left fit for the next writer.
  ASSERT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (8)"));
  EXPECT_EQ(Seen(), 1);
}

TEST_F(DbTransactionTest, FailuresCarryTheServersTextOrLeaveTheFlagForTheCaller) {
  std::string error;
  EXPECT_FALSE(SQLEXEC("INSERT INTO no_such_table VALUES (1)", &error));
  EXPECT_NE(error.find("no_such_table"), std::string::npos) << error;
  EXPECT_FALSE(OSERVER->NetErr());  // taken into the text

  EXPECT_FALSE(SQLEXEC("INSERT INTO no_such_table VALUES (1)"));
  EXPECT_TRUE(OSERVER->NetErr());  // left for the caller to read
  EXPECT_NE(OSERVER->Error().find("no_such_table"), std::string::npos);

  // A connection cut under the program: the transaction does not open, says
  // why, and its end sends nothing more.
  db->KillConnection(OSERVER->ThreadId());
  {
    DbTransaction tx;
    EXPECT_FALSE(tx.Open());
    EXPECT_FALSE(tx.Error().empty());
    EXPECT_FALSE(tx.Commit());
  }
  EXPECT_EQ(Seen(), 0);
}

}  // namespace
