#pragma once
// A database transaction on OSERVER that cannot be left open by an early
// return or an exception, and the plain statement runner the writers around
// it use.

#include <source_location>
#include <string>

// Runs a statement without a result. On failure the server's text of it (or
// "No connection to server") goes to *error when one is given; without one
// the connection's error flag stays set for the caller to read.
bool SQLEXEC(const std::string& sql, std::string* error = nullptr,
             const std::source_location& where = std::source_location::current());

// START TRANSACTION when made; ROLLBACK when it leaves its scope uncommitted,
// also through an exception. Open() tells whether the transaction started;
// Error() holds the text of a failed start or commit.
class DbTransaction {
 public:
  explicit DbTransaction(const std::source_location& where = std::source_location::current());
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;

  bool Open() const { return open_; }
  const std::string& Error() const { return error_; }
  // False when not open or when the server refused the commit (then the
  // server has ended the transaction itself).
  bool Commit(const std::source_location& where = std::source_location::current());
  void Rollback(const std::source_location& where = std::source_location::current());

 private:
  bool open_ = false;
  std::string error_;
};
