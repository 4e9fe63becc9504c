#include "data/DbTransaction.h"

#include "data/SQLFunc.h"
#include "data/TMySQL.h"

bool SQLEXEC(const std::string& sql, std::string* error, const std::source_location& where) {
  if (OSERVER->Execute(sql, where)) return true;
  if (error) {
    *error = OSERVER->Error();
    if (error->empty()) *error = "No connection to server";
  }
  return false;
}

DbTransaction::DbTransaction(const std::source_location& where) {
  open_ = SQLEXEC("START TRANSACTION", &error_, where);
}

DbTransaction::~DbTransaction() {
  if (open_) OSERVER->Execute("ROLLBACK");
}

bool DbTransaction::Commit(const std::source_location& where) {
  if (!open_) return false;
  open_ = false;
  return SQLEXEC("COMMIT", &error_, where);
}

void DbTransaction::Rollback(const std::source_location& where) {
  if (open_) OSERVER->Execute("ROLLBACK", where);
  open_ = false;
}
