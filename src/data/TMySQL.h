#pragma once
// The classes between the program and the MySQL client library: the
// connection (TMySQLServer), a stored result with a row cursor (TMySQLQuery),
// the result of a one-table SELECT that can write rows back (TMySQLTable) and
// one result row that remembers its changes (TMySQLRow). Every statement goes
// through them, so they also keep "QueryLog.txt" and "QueryErrorLog.txt".
//
// Nothing here throws to the caller: failures show as false results, empty
// results and set error flags (NetErr / Error).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/Value.h"

struct st_mysql;  // MYSQL of the client library

class TMySQLServer;
class TMySQLQuery;
class TMySQLTable;
class TMySQLRow;

// Client library field type codes and flag bits used by the data layer.
namespace MySQLType {
inline constexpr int Decimal = 0, Tiny = 1, Short = 2, Long = 3, Float = 4, Double = 5,
                     Timestamp = 7, LongLong = 8, Int24 = 9, Date = 10, Time = 11, DateTime = 12,
                     Year = 13, Bit = 16, NewDecimal = 246, MediumBlob = 250, Blob = 252,
                     VarString = 253, String = 254;
}
namespace MySQLFlag {
inline constexpr unsigned NotNull = 1, PriKey = 2, UniqueKey = 4, MultipleKey = 8,
                          AutoIncrement = 512;
}

// One result column as the client library describes it.
struct TMySQLField {
  std::string name;             // as the statement names it (alias included)
  std::string orgName;          // the table's column name ("" for an expression)
  std::string table;            // table alias in the statement
  std::string orgTable;         // the real table name
  std::string def;              // default (rarely filled for results)
  int type = 0;                 // MySQLType
  unsigned long length = 0;     // bytes, as the server reports it
  unsigned long maxLength = 0;  // longest value in the stored result, bytes
  unsigned flags = 0;           // MySQLFlag bits
  unsigned decimals = 0;
  unsigned charsetnr = 0;
  unsigned long charLength = 0;  // length in characters (bytes / the charset's max bytes per char)

  // The name to use when writing the column back.
  const std::string& ColumnName() const { return orgName.empty() ? name : orgName; }
};
using TMySQLFieldList = std::vector<TMySQLField>;

// One row of a result as the client library hands it over, without copies;
// valid only inside the callback of TMySQLServer::Scan.
struct TMySQLRowView {
  const char* const* values = nullptr;
  const unsigned long* lengths = nullptr;
  size_t count = 0;
  bool IsNull(size_t i) const { return values[i] == nullptr; }
  // "" for NULL.
  std::string_view Text(size_t i) const {
    return values[i] ? std::string_view(values[i], lengths[i]) : std::string_view();
  }
  std::optional<std::string> Optional(size_t i) const {
    return values[i] ? std::optional<std::string>(std::string(values[i], lengths[i]))
                     : std::nullopt;
  }
};

// Kind letter of a column type: N, L, D, C, M or U.
char MYSQLKIND(int type);
// Converts the server's text of one column (nullopt for NULL) into a value.
Value MYSQLCONVERT(const TMySQLField& field, const std::optional<std::string>& text);
// The blank value of a column for a new record.
Value MYSQLBLANK(const TMySQLField& field);

// ---- Logging -------------------------------------------------------------

// The routine name of a source location: "Class::Method" or "FUNCTION",
// without return type and parameters.
std::string SQLROUTINENAME(const std::source_location& where);

// Text of a statement fit for the logs: values of sensitive columns (names
// containing Password, Passwd, Pswd, Hash, Acct, Account, Transit, BankInst,
// Institution, Card, CVV, PIN, Key, Secret or Token, without case), of
// tag=value, "tag":"value" and "TAG : OLD=x NEW=y" pairs with such names
// inside literals, of IDENTIFIED BY and of cipher/digest functions are
// replaced by '***'; card numbers are masked (SCRUBSTRING). A statement is
// read as SQL tokens, so one line holding many rows or pairs is masked whole.
std::string SQLREDACT(std::string_view statement);
// Same for an error text of the server about `statement` (a duplicate-entry
// message repeats the value).
std::string SQLREDACTERROR(std::string_view error, std::string_view statement);
// True when a column or tag name names a secret.
bool SQLISSENSITIVENAME(std::string_view name);

// "QueryLog.txt" (only in DEBUG mode) and "QueryErrorLog.txt" (always), in the
// program folder, mode 0600. Statements are redacted before they are written.
void SQLQUERYLOG(std::string_view statement, const std::source_location& where,
                 const std::source_location& outer = {});
void SQLERRORLOG(std::string_view statement, std::string_view error,
                 const std::source_location& where, const std::source_location& outer = {});

// ---- Literals and names --------------------------------------------------

// The text escaped for a single-quoted literal as the client library does it
// on `conn` (a correct local equivalent for utf8mb4 when there is none).
std::string SQLESCAPE(std::string_view text, const TMySQLServer* conn = nullptr);
// A name in backquotes, embedded backquotes doubled.
std::string SQLQUOTEIDENT(std::string_view name);
// Text for a LIKE pattern that must match itself: \, % and _ escaped.
std::string SQLLIKEESCAPE(std::string_view text);
// The literal of a value written back to a row (INSERT, UPDATE, key condition).
std::string SQLROWLITERAL(const Value& v, const TMySQLServer* conn = nullptr);

// ---- Connection ----------------------------------------------------------

struct TMySQLTimeouts {
  unsigned connect = 10;  // seconds
  unsigned read = 300;
  unsigned write = 60;
};
struct TMySQLTls {
  bool required = false;  // refuse a connection without a verified certificate
  std::string caFile;     // CA of the server certificate ("" = system store)
};

class TMySQLServer : public std::enable_shared_from_this<TMySQLServer> {
 public:
  using Timeouts = TMySQLTimeouts;
  using Tls = TMySQLTls;

  // New: connects with no database named (port 3306 when 0). Always returns an
  // object; NetErr() tells whether the connection was made.
  static std::shared_ptr<TMySQLServer> New(std::string host, std::string user, std::string password,
                                           unsigned port = 3306, Tls tls = {},
                                           Timeouts timeouts = {});
  // An object that was never connected: every statement fails with
  // "No connection to server". OSERVER holds one while disconnected.
  static std::shared_ptr<TMySQLServer> Unconnected();
  // A connection of its own to the same server with the same account (no
  // database selected), for work that must not switch this one's database.
  std::shared_ptr<TMySQLServer> Twin() const;

  ~TMySQLServer();
  TMySQLServer(const TMySQLServer&) = delete;
  TMySQLServer& operator=(const TMySQLServer&) = delete;

  // Closes the connection; the object then behaves as never connected.
  void Destroy();
  // Pings; when the connection is lost, connects again (no database selected).
  bool Reconnect();
  // Closes and connects again whatever the state, so that no database is
  // selected (a failed switch must not leave the previous one in use).
  bool Reopen();
  // Selects a database; on failure the stored name is emptied and NetErr set.
  bool SelectDB(const std::string& name);
  std::vector<std::string> ListDBs();
  std::vector<std::string> ListTables();

  // Runs a statement and stores its whole result: a TMySQLTable for a SELECT
  // of exactly one table, else a TMySQLQuery. Never nullptr.
  std::shared_ptr<TMySQLQuery> Query(
      const std::string& statement,
      const std::source_location& where = std::source_location::current(),
      const std::source_location& outer = {});
  // Statements without a result (INSERT, UPDATE, DELETE, DDL).
  bool Execute(const std::string& statement,
               const std::source_location& where = std::source_location::current(),
               const std::source_location& outer = {});

  // Bulk reads: runs a SELECT and hands every row to `row` straight from the
  // client library's buffer, with no stored copy of the result in between
  // (tens of thousands of rows read into objects). `head` sees the columns
  // first. Logged and flagged like Query; false when the statement failed.
  // With `stream` the rows come from the server as they are read, so the
  // client never holds the whole result; the callbacks must then send no
  // statement. Without it they may.
  bool Scan(const std::string& statement,
            const std::function<void(const TMySQLFieldList&)>& head,
            const std::function<void(const TMySQLRowView&)>& row, bool stream = false,
            const std::source_location& where = std::source_location::current(),
            const std::source_location& outer = {});

  // Bulk insert of many rows given as LOAD DATA text (see SQLLOADROW) from
  // memory, for the few writers of tens of thousands of rows. The server
  // parses such text far faster than the VALUES of an INSERT.
  //  Loaded:  the server took exactly `rows` rows and warned of nothing.
  //  Refused: the server takes no local data; nothing was written, and the
  //           caller inserts the plain way (asked once per connection).
  //  Partial: the server took the text but not as given (a key repeated, a
  //           value converted): local data is loaded the way INSERT IGNORE
  //           works, so the caller rolls back to a savepoint taken before
  //           and inserts the plain way, which refuses and reports the row.
  //  Failed:  the statement failed (NetErr is set).
  // Only the text given here is ever sent: the connection answers a server's
  // request for any other local file with an error.
  enum class LoadResult { Loaded, Refused, Partial, Failed };
  LoadResult LoadRows(const std::string& table, const std::string& columns, const std::string& text,
                      uint64_t rows, const std::source_location& where = std::source_location::current());
  // LoadRows in two halves, so that the caller works on while the server
  // takes the rows. StartLoadRows checks and logs the statement on the
  // calling thread and sends it from a thread of its own; AwaitLoad waits for
  // it and answers as LoadRows would have (a failure is logged and flagged
  // then). Until the rows are in, the connection is that thread's: every
  // other use of this object waits for them first, so statements still go in
  // the order they were asked for. One load at a time; a load never awaited
  // is waited for by the next statement and by the destructor.
  void StartLoadRows(const std::string& table, const std::string& columns, std::string text,
                     uint64_t rows, const std::source_location& where = std::source_location::current());
  LoadResult AwaitLoad();
  // A load was started and not awaited yet.
  bool Loading() const { return pending_ != nullptr; }
  // A load is on its way and the connection escapes texts as SQLESCAPE does
  // on its own (utf8mb4 without NO_BACKSLASH_ESCAPES, as the connection stood
  // when the load began, which a load does not change): a text is escaped
  // without waiting for the load.
  bool EscapesAsPlain() const;

  // A transaction is open on the connection (as the server last reported).
  bool InTransaction() const;
  // The connection was opened afresh while a transaction was open on it: the
  // server rolled that transaction back with the old connection. Until the
  // program ends it (ROLLBACK, or a COMMIT, which is refused), every other
  // statement is refused, so that none runs on its own as if it belonged to
  // the transaction.
  bool TransactionLost() const { return txnLost_; }

  bool NetErr() const { return lError_; }
  // Clears the error flag; the server's text of the last failure.
  std::string Error();

  bool IsConnected() const { return nSocket_ != nullptr; }
  const std::string& cServer() const { return cServer_; }
  unsigned nPort() const { return nPort_; }
  const std::string& cUser() const { return cUser_; }
  const std::string& cDBName() const { return cDBName_; }
  // Rows found by the last UPDATE/DELETE (found rows, not changed rows).
  uint64_t AffectedRows() const { return affected_; }
  // Server thread id of the connection (0 when none).
  unsigned long ThreadId() const;
  // Maximum bytes per character of a character set number (1 when unknown).
  static unsigned CharsetMaxLen(unsigned charsetnr);

  // The unique keys of a table (PRIMARY first), each as its column names;
  // read once per table from the server. nullptr when the server cannot tell
  // (no such table, a view, no rights).
  const std::vector<std::vector<std::string>>* TableKeys(const std::string& table);

  // ---- for the classes of this module ----
  st_mysql* Handle() const {
    Settle();
    return nSocket_;
  }
  // Sends one statement; on failure sets the error flag and stores the text.
  // When `store` is given, the result (if any) is read into it.
  struct Stored {
    bool hasResult = false;
    TMySQLFieldList fields;
    std::vector<std::vector<std::optional<std::string>>> rows;
  };
  bool Send(const std::string& statement, Stored* store, std::string* error);
  void SetFailure(const std::string& error);
  // True (and *error set) when the statement must not be sent because the
  // transaction it would belong to was lost; a ROLLBACK or COMMIT ends that
  // state (the ROLLBACK is sent, the COMMIT refused).
  bool RefusedAfterLoss(std::string_view statement, std::string* error);
  // After a statement the server answered: whether a transaction is open.
  void NoteTransaction() { txnOpen_ = InTransaction(); }

 private:
  TMySQLServer() = default;
  bool Connect();
  std::vector<std::string> ShowList(const char* statement);

  std::string cServer_;
  unsigned nPort_ = 3306;
  std::string cUser_;
  std::string cPassword_;
  st_mysql* nSocket_ = nullptr;
  std::string cDBName_;
  bool lError_ = false;
  std::string errorText_;
  uint64_t affected_ = 0;
  Tls tls_;
  Timeouts timeouts_;
  bool configured_ = false;     // has a host to connect to
  bool txnOpen_ = false;        // the server's last answer said a transaction is open
  bool txnLost_ = false;        // see TransactionLost()
  std::string errorStatement_;  // the statement of the last failure
  // LoadRows: the text the server may read, and how far it has read it.
  const std::string* localText_ = nullptr;
  size_t localAt_ = 0;
  bool localRefused_ = false;  // the server said it takes no local data
  static int LocalInit(void** data, const char* name, void* self);
  static int LocalRead(void* data, char* buf, unsigned int size);
  static void LocalEnd(void* data);
  static int LocalError(void* data, char* buf, unsigned int size);
  std::map<std::string, std::vector<std::vector<std::string>>> keys_;
  // The load StartLoadRows sent, until AwaitLoad takes its answer.
  struct PendingLoad;
  std::unique_ptr<PendingLoad> pending_;
  // Waits for a load still being sent and takes the server's answer into this
  // object (its failure is kept for AwaitLoad). Const for the accessors that
  // read the connection; no object of this class is ever made const.
  void Settle() const;
  LoadResult LoadAnswer(int rc, unsigned code, uint64_t rows, unsigned warnings);
};

// ---- Stored result -------------------------------------------------------

class TMySQLQuery {
 public:
  // New: runs the statement at once and stores the whole result.
  TMySQLQuery(std::shared_ptr<TMySQLServer> conn, std::string statement);
  virtual ~TMySQLQuery() = default;

  void Destroy();  // releases the stored result
  void End() { Destroy(); }
  // Runs the statement again; the current row is cut to the new row count.
  bool Refresh();
  // Moves to row n (default: the current row) and returns it; nullptr when
  // there is no stored result. Outside 1..LastRec() it goes to the end.
  virtual std::shared_ptr<TMySQLRow> GetRow(std::optional<long> n = std::nullopt);

  bool Eof() const { return eof_; }
  long RecNo() const { return nCurRow_; }
  long LastRec() const { return nNumRows_; }
  int FCount() const { return nNumFields_; }
  bool NetErr() const { return lError_; }
  // Clears the error flag; the server's text of this object's last failure.
  std::string Error();

  std::string FieldName(int n) const;         // "" outside 1..FCount()
  int FieldPos(std::string_view name) const;  // 0 when not a column
  Value FieldGet(int n) const;                // current row; C NULL gives ""
  Value FieldGet(std::string_view name) const;
  std::string FieldType(int n) const;  // "N","L","D","C","M","U"

  const std::string& cQuery() const { return cQuery_; }
  const Array& aRow() const { return aRow_; }
  const TMySQLFieldList& aFieldStruct() const { return *fields_; }
  bool HasResult() const { return hasResult_; }
  std::shared_ptr<TMySQLServer> Connection() const { return conn_.lock(); }

  // The table object behind this query, nullptr for a plain query.
  virtual TMySQLTable* AsTable() { return nullptr; }

 protected:
  // Table name the rows carry ("" for a plain query).
  virtual std::string RowTable() const { return {}; }
  friend class TMySQLServer;
  void SetError(std::string text);
  void Run();

  std::weak_ptr<TMySQLServer> conn_;
  std::string cQuery_;
  bool hasResult_ = false;
  std::vector<std::vector<std::optional<std::string>>> rows_;
  std::shared_ptr<const TMySQLFieldList> fields_ = std::make_shared<TMySQLFieldList>();
  long nNumRows_ = 0;
  long nCurRow_ = 1;
  bool eof_ = true;
  Array aRow_;
  int nNumFields_ = 0;
  bool lError_ = false;
  std::string errorText_;
};

class TMySQLTable : public TMySQLQuery {
 public:
  // New: as the query's, for the table named `table` (kept in lower case).
  TMySQLTable(std::shared_ptr<TMySQLServer> conn, std::string statement, std::string table);

  std::shared_ptr<TMySQLRow> GetRow(std::optional<long> n = std::nullopt) override;
  // Writes the row's changed columns, found by a primary key or a unique key
  // of NOT NULL columns; succeeds only when exactly one row was found.
  bool Update(TMySQLRow& row, const std::source_location& where = std::source_location::current(),
              const std::source_location& outer = {});
  bool Update(const std::shared_ptr<TMySQLRow>& row,
              const std::source_location& where = std::source_location::current(),
              const std::source_location& outer = {});
  bool Save(TMySQLRow& row, const std::source_location& where = std::source_location::current(),
            const std::source_location& outer = {}) {
    return Update(row, where, outer);
  }
  // Inserts the row (every column but a bare auto-increment one).
  bool Append(TMySQLRow& row, const std::source_location& where = std::source_location::current(),
              const std::source_location& outer = {});
  bool Append(const std::shared_ptr<TMySQLRow>& row,
              const std::source_location& where = std::source_location::current(),
              const std::source_location& outer = {});
  // A new row of blank values carrying the table name; nothing dirty.
  std::shared_ptr<TMySQLRow> GetBlankRow();

  const std::string& cTable() const { return cTable_; }
  const std::string& ActionQuery() const { return actionQuery_; }
  TMySQLTable* AsTable() override { return this; }

 protected:
  std::string RowTable() const override { return cTable_; }

 private:
  bool Refuse(const std::string& statement, const std::string& error,
              const std::source_location& where, const std::source_location& outer);

  std::string cTable_;
  std::string actionQuery_;
};

// ---- One row ---------------------------------------------------------------

class TMySQLRow : public Object {
 public:
  TMySQLRow(Array values, std::shared_ptr<const TMySQLFieldList> fields, std::string table);
  std::string ClassName() const override { return "TMYSQLROW"; }

  Value FieldGet(int n) const;  // C NULL gives ""; outside the columns: no value
  Value FieldGet(std::string_view name) const;
  // Stores a value (trailing blanks of text removed, CHAR/VARCHAR text cut to
  // the column's length in characters) and returns it; no value when nothing
  // was stored. A value of another kind than the column's current value is
  // not stored and marks the row so that Update/Append refuse it (PutError).
  // Putting no value changes nothing and is not an error.
  Value FieldPut(int n, const Value& value);
  Value FieldPut(std::string_view name, const Value& value);
  std::string FieldName(int n) const;
  int FieldPos(std::string_view name) const;
  unsigned long FieldLen(int n) const;  // characters
  std::string FieldType(int n) const;

  // " WHERE " and the key condition (old values of changed key columns), from
  // the first primary or unique key whose columns are all in the row and NOT
  // NULL; "" when the row has no such key. `keys` are the table's unique keys
  // (TMySQLServer::TableKeys); without them the field flags decide (all
  // primary-key columns, else one single-column unique NOT NULL column).
  std::string MakePrimaryKeyWhere(const std::vector<std::vector<std::string>>* keys = nullptr,
                                  const TMySQLServer* conn = nullptr) const;

  const Array& aRow() const { return aRow_; }
  const std::string& cTable() const { return cTable_; }
  const TMySQLFieldList& Fields() const { return *fields_; }
  bool IsDirty(int n) const;
  bool AnyDirty() const;
  // "" or the text of the first refused FieldPut still standing.
  std::string PutError() const;
  // Forgets changes after a successful write.
  void ClearDirty();

 private:
  Array aRow_;
  std::vector<bool> dirty_;
  Array old_;
  std::vector<std::string> putErrors_;  // per column
  std::shared_ptr<const TMySQLFieldList> fields_;
  std::string cTable_;
};
