/*
 * Wraps statements on the shared OSERVER connection. SQLEXEC runs one and can capture the server's
 * error text. DbTransaction sends START TRANSACTION when made, and ROLLBACK when destroyed unless
 * Commit or Rollback has cleared its open flag first. DbNamedLock takes a server lock with
 * GET_LOCK and releases it in its destructor only when it holds it.
 */
#include "data/DbTransaction.h"

#include <utility>

#include "common/Globals.h"
#include "common/TDecode.h"
#include "common/Value.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

bool SQLEXEC(const std::string& sql, std::string* error, const std::source_location& where) {
  if (OSERVER->Execute(sql, where)) return true;
  if (error) {
    *error = SQLERRORTEXT();
  }
  return false;
}

DbTransaction::DbTransaction(const std::source_location& where) : where_(where) {
  open_ = SQLEXEC("START TRANSACTION", &error_, where);
}

DbTransaction::~DbTransaction() {
  if (open_) OSERVER->Execute("ROLLBACK", where_);
}

bool DbTransaction::Commit(const std::source_location& where) {
  if (!open_) return false;
  // Cleared before COMMIT, so a failed commit is rolled back once here and not again by the
  // destructor.
  open_ = false;
  if (SQLEXEC("COMMIT", &error_, where)) return true;
  OSERVER->Execute("ROLLBACK", where);  // whatever the server kept of it goes too
  return false;
}

void DbTransaction::Rollback(const std::source_location& where) {
  if (open_) OSERVER->Execute("ROLLBACK", where);
  open_ = false;
}

DbNamedLock::DbNamedLock(std::string name, int waitSeconds, const std::source_location& where)
    : name_(std::move(name)), where_(where) {
  OSERVER->Error();
  const Value v = SQLGETVALUE(
      SqlText("SELECT GET_LOCK(%1, " + std::to_string(waitSeconds) + ")", where_), Value(), name_);
  if (OSERVER->NetErr()) {
    error_ = SQLERRORTEXT();
    return;
  }
  // A 0 (wait ran out) or NULL answer leaves the lock not held, with Error() empty.
  held_ = v.IsNumber() && v.Number() == Decimal(1);
}

DbNamedLock::~DbNamedLock() {
  if (held_) SQLGETVALUE(SqlText("SELECT RELEASE_LOCK(%1)", where_), Value(), name_);
}

std::string DBLOCKNAME(const std::string& job) {
  std::string name = "corvanta." + job + "." + CDATABASE;
  return name.size() <= 64 ? name : "corvanta." + job + "." + MD5HEX(CDATABASE);
}
