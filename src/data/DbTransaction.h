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
  // False when not open or when the server refused the commit (then it is
  // rolled back, and Error() says why).
  bool Commit(const std::source_location& where = std::source_location::current());
  void Rollback(const std::source_location& where = std::source_location::current());

 private:
  bool open_ = false;
  std::string error_;
};

// A named lock of the server (GET_LOCK), held by the connection from its
// making to its end, for work one workstation at a time may do; the server
// drops it when the connection ends, so a workstation that dies never blocks
// the next. `waitSeconds` is how long to wait for another holder.
class DbNamedLock {
 public:
  explicit DbNamedLock(std::string name, int waitSeconds = 0,
                       const std::source_location& where = std::source_location::current());
  ~DbNamedLock();
  DbNamedLock(const DbNamedLock&) = delete;
  DbNamedLock& operator=(const DbNamedLock&) = delete;

  bool Held() const { return held_; }
  // Why the server could not be asked; "" when it answered (held or not).
  const std::string& Error() const { return error_; }

 private:
  std::string name_;
  std::source_location where_;
  bool held_ = false;
  std::string error_;
};

// The name of the lock of a company's run: "corvanta.<job>.<company>" (the
// company as a digest when the name would pass the server's 64 characters).
std::string DBLOCKNAME(const std::string& job);
