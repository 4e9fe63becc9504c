// The transaction guard and the statement runner the writers share, against
// the private server, watched from a second connection.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "data/DbTransaction.h"
#include "data/SQLBound.h"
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

// A connection that is lost and opened again inside a transaction: the
// server rolled the transaction back, so what follows must not run on its
// own as if it belonged to it, and the commit must not report success.
TEST_F(DbTransactionTest, AConnectionOpenedAgainInsideATransactionRefusesTheRestOfIt) {
  const struct {
    const char* how;
    bool (*reopen)();
  } cases[] = {
      {"the timer's reconnect", [] { return RESETSQL(); }},
      {"a switch to the common database and back",
       [] { return SQLUSECOMMON() && SQLUSECOMPANY(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    {
      DbTransaction tx;
      ASSERT_TRUE(tx.Open()) << tx.Error();
      ASSERT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (1)"));
      db->KillConnection(OSERVER->ThreadId());
      ASSERT_TRUE(c.reopen());  // a new connection, the company database selected
      EXPECT_TRUE(OSERVER->TransactionLost());
      std::string error;
      EXPECT_FALSE(SQLEXEC("INSERT INTO txprobe VALUES (2)", &error));
      EXPECT_NE(error.find("lost inside a transaction"), std::string::npos) << error;
      EXPECT_TRUE(SQLGETVALUE("SELECT COUNT(*) FROM txprobe").IsNil());
      SQLBound bound("INSERT INTO txprobe VALUES (?)");
      EXPECT_FALSE(bound.Execute({Value(5)}));
      EXPECT_FALSE(tx.Commit());
      EXPECT_NE(tx.Error().find("lost inside a transaction"), std::string::npos) << tx.Error();
    }
    EXPECT_FALSE(OSERVER->TransactionLost());
    EXPECT_EQ(Seen(), 0);  // neither the row before the loss nor the one after
    // The next writer works as usual.
    {
      DbTransaction tx;
      ASSERT_TRUE(tx.Open()) << tx.Error();
      ASSERT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (3)"));
      ASSERT_TRUE(tx.Commit()) << tx.Error();
    }
    EXPECT_EQ(Seen(), 1);
    ASSERT_TRUE(SQLEXEC("DELETE FROM txprobe"));
  }
  // A transaction its writer ended on the cut connection (the ROLLBACK
  // fails there) is over: the connection opened afterwards carries on.
  {
    DbTransaction tx;
    ASSERT_TRUE(tx.Open()) << tx.Error();
    ASSERT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (1)"));
    db->KillConnection(OSERVER->ThreadId());
    EXPECT_FALSE(SQLEXEC("INSERT INTO txprobe VALUES (2)"));
    tx.Rollback();
  }
  ASSERT_TRUE(RESETSQL());
  EXPECT_FALSE(OSERVER->TransactionLost());
  EXPECT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (4)"));
  // Outside a transaction a new connection carries on at once.
  db->KillConnection(OSERVER->ThreadId());
  ASSERT_TRUE(RESETSQL());
  EXPECT_FALSE(OSERVER->TransactionLost());
  EXPECT_TRUE(SQLEXEC("INSERT INTO txprobe VALUES (5)"));
  EXPECT_EQ(Seen(), 2);
}

}  // namespace

namespace {

class DbNamedLockTest : public DbFixture {
 protected:
  // Whether another workstation could take the lock now (and gives it back).
  static bool FreeElsewhere(TMySQLServer& other, const std::string& name) {
    auto q = other.Query("SELECT GET_LOCK(" + SQLWRAP(Value(name)) + ", 0)");
    const bool got = q && q->LastRec() == 1 && q->FieldGet(1).Number() == Decimal(1);
    if (got) other.Query("SELECT RELEASE_LOCK(" + SQLWRAP(Value(name)) + ")");
    return got;
  }
};

TEST_F(DbNamedLockTest, OneHolderAtATimeAcrossWorkstationsUntilTheScopeEnds) {
  auto other = Workstation2();
  {
    DbNamedLock lock("corvanta.test.lock");
    ASSERT_TRUE(lock.Held()) << lock.Error();
    EXPECT_EQ(lock.Error(), "");
    EXPECT_FALSE(FreeElsewhere(*other, "corvanta.test.lock"));
    EXPECT_TRUE(FreeElsewhere(*other, "corvanta.test.other"));
  }
  EXPECT_TRUE(FreeElsewhere(*other, "corvanta.test.lock"));  // given back at the end

  // Held elsewhere: refused without an error, after the wait asked for.
  auto q = other->Query("SELECT GET_LOCK('corvanta.test.lock', 0)");
  ASSERT_EQ(q->FieldGet(1).Number(), Decimal(1));
  {
    DbNamedLock busy("corvanta.test.lock");
    EXPECT_FALSE(busy.Held());
    EXPECT_EQ(busy.Error(), "");
    const auto start = std::chrono::steady_clock::now();
    DbNamedLock waited("corvanta.test.lock", 1);
    EXPECT_FALSE(waited.Held());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  }
  // A refused lock releases nothing of the holder's on its way out.
  EXPECT_FALSE(FreeElsewhere(*Workstation2(), "corvanta.test.lock"));
}

TEST_F(DbNamedLockTest, ACutConnectionIsAnErrorNotABusyLock) {
  db->KillConnection(OSERVER->ThreadId());
  DbNamedLock lock("corvanta.test.lock");
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(lock.Error().empty());
  EXPECT_FALSE(OSERVER->NetErr());  // taken into the text
}

}  // namespace
