#include "data/SQLBound.h"

#include <mysql.h>

#include <vector>

#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

SQLBound::SQLBound(std::string statement) : statement_(std::move(statement)) {}

SQLBound::~SQLBound() {
  Close();
}

void SQLBound::Close() {
  // A statement of a connection that was closed since is only freed here.
  if (stmt_) mysql_stmt_close(stmt_);
  stmt_ = nullptr;
  handle_ = nullptr;
  thread_ = 0;
  database_.clear();
  server_.reset();
}

bool SQLBound::Prepare(std::string& error) {
  const std::shared_ptr<TMySQLServer>& server = OSERVER;
  MYSQL* m = server ? server->Handle() : nullptr;
  if (!m) {
    Close();
    error = "No connection to server";
    return false;
  }
  const unsigned long thread = mysql_thread_id(m);
  // The server resolves a table without its database in the database that
  // was in use when the statement was prepared: after a switch to another
  // company it is prepared again, so its rows go where the program now is.
  if (stmt_ && server_.lock() == server && handle_ == m && thread_ == thread &&
      database_ == server->cDBName())
    return true;
  Close();
  stmt_ = mysql_stmt_init(m);
  if (!stmt_) {
    error = "Out of memory";
    return false;
  }
  if (mysql_stmt_prepare(stmt_, statement_.data(), statement_.size()) != 0) {
    error = mysql_stmt_error(stmt_);
    Close();
    return false;
  }
  server_ = server;
  handle_ = m;
  thread_ = thread;
  database_ = server->cDBName();
  return true;
}

bool SQLBound::Execute(const Array& values, const std::source_location& where) {
  affected_ = 0;
  SQLQUERYLOG(statement_, where);
  std::string error;
  auto fail = [&](const std::string& e) {
    SQLERRORLOG(statement_, e, where);
    if (OSERVER) OSERVER->SetFailure(e);
    return false;
  };
  if (OSERVER) OSERVER->Error();  // a new statement starts without the last one's failure
  if (OSERVER && OSERVER->RefusedAfterLoss(statement_, &error)) return fail(error);
  if (!Prepare(error)) return fail(error);
  if (mysql_stmt_param_count(stmt_) != values.size())
    return fail("The statement takes " + std::to_string(mysql_stmt_param_count(stmt_)) +
                " values, " + std::to_string(values.size()) + " were given");

  // Texts of the values that are not texts already; the binds point into
  // these and into the values themselves, which outlive the execution.
  std::vector<std::string> texts(values.size());
  std::vector<MYSQL_BIND> binds(values.size());
  std::vector<unsigned long> lengths(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    MYSQL_BIND& b = binds[i];
    if (v.IsNil()) {
      b.buffer_type = MYSQL_TYPE_NULL;
      continue;
    }
    const std::string* text = &texts[i];
    switch (v.kind()) {
      case Value::Kind::Text: text = &v.Text(); break;
      case Value::Kind::Number: texts[i] = STRT(v.Number()); break;
      case Value::Kind::Date: texts[i] = v.DateValue().Text8(); break;
      case Value::Kind::Logical: texts[i] = v.Logical() ? "1" : "0"; break;
      default: texts[i] = XTOC(v); break;
    }
    lengths[i] = static_cast<unsigned long>(text->size());
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(text->data());
    b.buffer_length = lengths[i];
    b.length = &lengths[i];
  }
  if (mysql_stmt_bind_param(stmt_, binds.data()) != 0 || mysql_stmt_execute(stmt_) != 0) {
    const std::string e = mysql_stmt_error(stmt_);
    // A lost connection leaves the statement behind: the next call prepares again.
    Close();
    return fail(e.empty() ? "No connection to server" : e);
  }
  affected_ = mysql_stmt_affected_rows(stmt_);
  OSERVER->NoteTransaction();
  return true;
}
