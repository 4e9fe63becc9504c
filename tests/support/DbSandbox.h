// The database sandbox of the tests: a second, raw connection (MySQL C API)
// to the private server that tests/support/with-mariadb starts, used to lay
// fresh databases from db/*.sql and to look at what the program wrote. It is
// kept apart from the program's own data layer so that it can check it.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the server of this run listens, from the environment set by with-mariadb.
struct DbSandboxInfo {
  std::string host, socket, user, password, devUser, devPassword;
  unsigned port = 0;
};

DbSandboxInfo DbSandboxInfoFromEnv();

// True when with-mariadb has set the environment.
bool DbSandboxAvailable();

// True when CORVANTA_ALLOW_NO_DB=1: tests needing a server are then skipped
// instead of failed (for a quick local run without a server).
bool DbSandboxMayBeMissing();

// Fails (or, with CORVANTA_ALLOW_NO_DB=1, skips) the current test when no
// server is available. Use at the top of a test body or a fixture's SetUp().
#define REQUIRE_DB()                                                                      \
  do {                                                                                    \
    if (!DbSandboxAvailable()) {                                                          \
      if (DbSandboxMayBeMissing()) {                                                      \
        GTEST_SKIP() << "no test database (CORVANTA_ALLOW_NO_DB=1)";                      \
      }                                                                                   \
      FAIL() << "no test database: run this test program under "                          \
                "tests/support/with-mariadb (ctest does), or set CORVANTA_ALLOW_NO_DB=1 " \
                "to skip database tests";                                                 \
    }                                                                                     \
  } while (0)

class DbSandbox {
 public:
  // Rows as text; a NULL column is std::nullopt.
  using Row = std::vector<std::optional<std::string>>;

  // Connects on first use, so a fixture holding one can still skip in SetUp().
  explicit DbSandbox(std::string company = "corvanta_test");
  ~DbSandbox();
  DbSandbox(const DbSandbox&) = delete;
  DbSandbox& operator=(const DbSandbox&) = delete;

  const DbSandboxInfo& Info() const { return info_; }
  const std::string& Company() const { return company_; }

  // Drops and re-creates the company database (db/company.sql), `rizuziz`
  // (db/common.sql) and `gateway` (db/gateway.sql), then selects the company
  // database on the sandbox connection.
  void Fresh();

  // Drops and re-creates one database from a DDL file; a relative file name
  // is taken from the db/ folder ("company.sql" for a further company).
  void FreshDatabase(const std::string& name, const std::string& ddlFile);

  // Runs every statement of a DDL/SQL file in `database`. Statements end at a
  // line ending in ';'; lines starting with "--" are comments.
  void LoadFile(const std::string& database, const std::filesystem::path& file);

  // Runs one statement; returns the affected rows (0 for a result set).
  std::uint64_t Exec(const std::string& sql);

  // First column of the first row; "" when there is no row or it is NULL.
  std::string Scalar(const std::string& sql);

  // Scalar() read as a whole number (a COUNT(*) or such); throws on non-numbers.
  long long Count(const std::string& sql);

  // All rows of a result.
  std::vector<Row> Rows(const std::string& sql);

  // The sandbox's own connection (connects on first use).
  MYSQL* Raw();

  // KILL CONNECTION of another session from the sandbox's connection, to
  // cut the program's connection under it. Returns once the server has ended
  // that session, so its locks and transaction are gone (KILL itself returns
  // before the session has finished ending).
  void KillConnection(unsigned long threadId);

  // Waits (up to ten seconds) until the server no longer lists the session,
  // for sessions killed by other means; throws if it is still there.
  void WaitConnectionGone(unsigned long threadId);

  // A fresh empty folder for this test (one per sandbox, made on first call),
  // removed with the sandbox.
  std::filesystem::path TempProgramFolder();

  // The db/ folder with the DDL files.
  static std::filesystem::path DbDir();

  // Splits SQL text into statements as LoadFile() does (exposed for tests).
  static std::vector<std::string> SplitStatements(const std::string& text);

 private:
  void Connect();
  void Query(const std::string& sql, const std::string& where = {});
  static void CheckName(const std::string& name);

  DbSandboxInfo info_;
  std::string company_;
  MYSQL* conn_ = nullptr;
  std::filesystem::path tempFolder_;
};
