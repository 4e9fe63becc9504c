#pragma once
// The program's one connection (OSERVER), switching it between the company,
// common and gateway databases, statement text from templates with numbered
// placeholders, the four reads, and the date texts of MySQL.
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/Value.h"
#include "data/TMySQL.h"

// The program-wide connection. Never nullptr: while not connected it is an
// object that answers every statement with "No connection to server".
extern std::shared_ptr<TMySQLServer> OSERVER;

// Opens the connection to the server named by CSERVER (an alias of the server
// alias table; CSERVER then holds the host). True at once when connected.
bool CONNECTSQL();
// Closes the connection and clears the status bar.
void DISCONNECTSQL();
// Re-establishes a lost connection and selects the company database again.
bool RESETSQL();
// Shows "MySQL ERROR : " + the object's error text when it reports a failure.
bool ERRORSQL(TMySQLServer& obj);
bool ERRORSQL(TMySQLQuery& obj);
bool ERRORSQL(const std::shared_ptr<TMySQLServer>& obj);
bool ERRORSQL(const std::shared_ptr<TMySQLQuery>& obj);

// The connected flag.
bool SQLCONNECTED();
// Installs an open connection as OSERVER and sets the connected flag (tools
// and tests that open their own connection). nullptr disconnects.
void SQLSETSERVER(std::shared_ptr<TMySQLServer> server);

// Database switching; true when the server accepted the switch. When the
// company database cannot be selected, even after reconnecting once, the
// connection is left with no database selected, never another one.
bool SQLUSECOMPANY(const std::source_location& caller = std::source_location::current());
bool SQLUSECOMMON(const std::source_location& caller = std::source_location::current());
bool SQLUSEGATEWAY(const std::source_location& caller = std::source_location::current());

// ---- Statement text --------------------------------------------------------

// The SQL literal of a value: quoted escaped text, plain numbers, '<8-digit
// date>', true/false, NULL, (a,b,...) for arrays, the value text otherwise.
std::string SQLWRAP(const Value& v);
// The values of a long IN list in parts of at most `size`, in order: one
// statement per part instead of one per value or one of unbounded length.
std::vector<Array> SQLINPARTS(const Array& values, size_t size);
// One row of LOAD DATA text (TMySQLServer::LoadRows): the values as the
// server reads them (logicals as 1/0, nil as \N), tab between fields,
// backslash escapes for backslash, tab, line ends and NUL; ends the line.
void SQLLOADROW(std::string& out, std::initializer_list<Value> values);
void SQLLOADROW(std::string& out, const Array& values);
// A text field of such a row as SQLLOADROW writes it, without a Value: for a
// writer that appends its fields itself (the tabs and the line end are its
// own).
void SQLLOADTEXT(std::string& out, std::string_view text);
// Writes rows inside the caller's transaction: as LOAD DATA text when the
// server takes local data and takes these rows exactly as given; otherwise
// (rolled back to a savepoint first when the server took some of them) by the
// statement `insert()` makes, which refuses and reports what the text could
// not. False when the rows could not be written (NetErr tells).
bool SQLBULKINSERT(const std::string& table, const std::string& columns, const std::string& text,
                   uint64_t rows, const std::function<std::string()>& insert,
                   const std::source_location& where = std::source_location::current());
// SQLBULKINSERT in two halves, for a writer with more to do meanwhile. With
// `async`, inside the caller's transaction, the savepoint is taken here and
// the rows go from a thread of the connection's own (see
// TMySQLServer::StartLoadRows) while the caller works on; any statement
// before Finish waits for them. Otherwise the rows go in Finish. Finish
// answers as SQLBULKINSERT does; a load never finished is waited for and its
// answer dropped when the object goes.
class SQLBulkLoad {
 public:
  SQLBulkLoad(std::string table, std::string columns, std::string text, uint64_t rows, bool async,
              const std::source_location& where = std::source_location::current());
  ~SQLBulkLoad();
  SQLBulkLoad(const SQLBulkLoad&) = delete;
  SQLBulkLoad& operator=(const SQLBulkLoad&) = delete;
  bool Finish(const std::function<std::string()>& insert);

 private:
  std::string table_, columns_, text_;
  uint64_t rows_;
  std::source_location where_;
  std::shared_ptr<TMySQLServer> server_;  // the connection of a started load
  bool savepointFailed_ = false;
};
// The template with "%1".."%99" replaced by the literals of the values (one
// left-to-right pass; a run of two digits is taken only when it names a value).
std::string SQLSUBSTITUTEV(std::string_view tmpl, const Array& values);
template <typename... A>
std::string SQLSUBSTITUTE(std::string_view tmpl, const A&... values) {
  return SQLSUBSTITUTEV(tmpl, Array{Value(values)...});
}

// A statement template with the place it was written, so that the query
// logs name the routine that asked for the read. Via() adds that routine's
// caller when the routine passes its own location on.
struct SqlText {
  std::string text;
  std::source_location where;
  std::source_location outer{};

  SqlText(const char* s, std::source_location w = std::source_location::current())
      : text(s), where(w) {}
  SqlText(std::string s, std::source_location w = std::source_location::current())
      : text(std::move(s)), where(w) {}
  SqlText(std::string_view s, std::source_location w = std::source_location::current())
      : text(s), where(w) {}
  SqlText& Via(const std::source_location& caller) {
    outer = caller;
    return *this;
  }
};

// ---- Reads -----------------------------------------------------------------
// Each fills the template with SQLSUBSTITUTE, runs it on OSERVER and releases
// the query. A failed statement reads as no rows (and leaves its line in
// "QueryErrorLog.txt"; NetErr of OSERVER is set).

// First row's only value (one column) or the first row as an array; `def`
// when there is no row.
Value SQLGETVALUEV(const SqlText& stmt, const Value& def, const Array& values);
inline Value SQLGETVALUE(const SqlText& stmt) {
  return SQLGETVALUEV(stmt, Value(), {});
}
template <typename... A>
Value SQLGETVALUE(const SqlText& stmt, const Value& def, const A&... values) {
  return SQLGETVALUEV(stmt, def, Array{Value(values)...});
}

// First row as a map: lower-cased column name -> value (looked up without
// case; a NULL text column gives ""). Empty map when there is no row.
MapRef SQLGETHASHV(const SqlText& stmt, const Array& values);
template <typename... A>
MapRef SQLGETHASH(const SqlText& stmt, const A&... values) {
  return SQLGETHASHV(stmt, Array{Value(values)...});
}

// One element per row: the only value (one column) or the row as an array.
Array SQLGETLISTV(const SqlText& stmt, const Array& values);
template <typename... A>
Array SQLGETLIST(const SqlText& stmt, const A&... values) {
  return SQLGETLISTV(stmt, Array{Value(values)...});
}

// One map per row (Value holding a MapRef): column name as the server gives
// it -> value, looked up without case; a NULL text column gives "".
Array SQLGETHASHLISTV(const SqlText& stmt, const Array& values);
template <typename... A>
Array SQLGETHASHLIST(const SqlText& stmt, const A&... values) {
  return SQLGETHASHLISTV(stmt, Array{Value(values)...});
}

// LAST_INSERT_ID() of the shared connection; 0 when there is none.
Decimal SQLLASTAUTOINC(const std::source_location& where = std::source_location::current());
// The connection's last error text, or "No connection to server" when it
// gives none (a connection lost before the statement reached the server).
std::string SQLERRORTEXT();

// ---- Dates -----------------------------------------------------------------

// "YYYY-MM-DD hh:mm:ss" of a date-time text with or without separators; an
// 8-character date gets the time 00:00:00.
std::string DTTOSQL(const std::string& dt);
// Removes "-", " ", "/" and ":" (SQL date-time to the 14-character text).
std::string SQLTODT(const std::string& sql);
// "YYYY-MM-DD" ("" for the empty date).
std::string DATETOSQL(const Date& d);
// A date from "YYYY-MM-DD[ hh:mm:ss]" or "YYYYMMDD"; a 4-digit year is taken
// as written. Invalid or empty text gives the empty date.
Date SQLTODATE(const std::string& text);
