#pragma once
// Statements whose values travel bound to their "?" marks instead of being
// written into the statement's text: prepared once on the program's
// connection (OSERVER) and run many times. Large texts (a stored statement's
// HTML and PDF) reach the server as they are, with no escaping here and no
// literal for the server to parse.
//
// Values bind as SQLWRAP would write them: texts as texts, numbers as their
// plain text, dates as "YYYYMMDD", logicals as 1 or 0, nil as NULL; other
// kinds as their XTOC text. A connection that changed since the statement
// was prepared (reconnected, another server, another database in use)
// prepares it again. A failure is
// logged and flagged on OSERVER like a failed Execute (NetErr, Error()).
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "common/Value.h"

class TMySQLServer;
struct st_mysql_stmt;

class SQLBound {
 public:
  explicit SQLBound(std::string statement);
  ~SQLBound();
  SQLBound(const SQLBound&) = delete;
  SQLBound& operator=(const SQLBound&) = delete;

  // Runs the statement with one value per "?"; false when it failed.
  bool Execute(const Array& values,
               const std::source_location& where = std::source_location::current());
  // Rows the last Execute changed or inserted (as the server counts them).
  uint64_t AffectedRows() const { return affected_; }
  const std::string& Statement() const { return statement_; }

 private:
  bool Prepare(std::string& error);
  void Close();

  std::string statement_;
  st_mysql_stmt* stmt_ = nullptr;
  std::weak_ptr<TMySQLServer> server_;  // the connection it was prepared on
  const void* handle_ = nullptr;
  unsigned long thread_ = 0;
  std::string database_;  // the database in use when it was prepared
  uint64_t affected_ = 0;
};
