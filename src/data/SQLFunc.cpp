/*
 * Holds the program's one connection (OSERVER) and a connected flag: it connects by a server
 * alias, switches between the company, common and gateway databases, and reconnects. It also
 * writes statement text by putting SQL literals in place of %n marks, and runs reads that return a
 * value, a map, a list or a list of maps. Bulk rows are built as tab-separated LOAD DATA text
 * inside a transaction or savepoint, so a partial load can be taken back and redone with a plain
 * INSERT. SQLSETSERVER and DISCONNECTSQL put an unconnected server object in OSERVER instead of
 * null.
 */
#include "data/SQLFunc.h"

#include <array>
#include <cctype>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/ServerAliases.h"

std::shared_ptr<TMySQLServer> OSERVER = TMySQLServer::Unconnected();

namespace {
// Set only by CONNECTSQL and SQLSETSERVER and cleared by DISCONNECTSQL; a connection that drops
// later does not clear it.
bool gConnected = false;
}

bool SQLCONNECTED() {
  return gConnected;
}

void SQLSETSERVER(std::shared_ptr<TMySQLServer> server) {
  // The flag takes the server's state at the moment it is set, so an unconnected server gives
  // false.
  gConnected = server && server->IsConnected();
  OSERVER = server ? std::move(server) : TMySQLServer::Unconnected();
}

bool CONNECTSQL() {
  // A second call while connected keeps the current connection and does not read CSERVER again.
  if (gConnected) return true;
  const std::string alias = CSERVER;
  auto entry = SERVERALIASFIND(alias);
  if (!entry) {
    std::string why = SERVERALIASERROR();
    OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE,
                       "Incorrect configuration in .ini file\r\n" +
                           (why.empty() ? alias + " is not a valid server name" : why));
    gConnected = false;
    return false;
  }
  // After the alias resolves, CSERVER holds the host name instead of the alias until a connect
  // fails.
  CSERVER = entry->host;
  OPERATOR().Status("Connecting to " + entry->host);
  OSERVER = TMySQLServer::New(entry->host, entry->user, entry->password, entry->port,
                              TMySQLTls{entry->tls, entry->tlsCa});
  if (OSERVER->NetErr()) {
    OPERATOR().Message(MsgKind::Stop, "Database Connect Error",
                       "Database Connect Error : " + OSERVER->Error());
    gConnected = false;
    // The alias stays in CSERVER, so that a later attempt can find it again.
    CSERVER = alias;
    return false;
  }
  gConnected = true;
  OPERATOR().Status("Connected to - " + entry->host + "/" + CDATABASE);
  return true;
}

void DISCONNECTSQL() {
  // Only a connected server is destroyed; the status line is cleared either way.
  if (gConnected) {
    OSERVER->Destroy();
    OSERVER = TMySQLServer::Unconnected();
    gConnected = false;
  }
  OPERATOR().Status("");
}

bool RESETSQL() {
  if (!OSERVER->Reconnect()) return false;
  // After a reconnect the company database is selected again when one is set, so table names
  // without a database resolve there.
  if (!CDATABASE.empty()) SQLUSECOMPANY();
  return true;
}

bool ERRORSQL(TMySQLServer& obj) {
  // Shows the failure to the operator and returns true only when the object flags a network error;
  // the shared_ptr overloads return false for null.
  if (!obj.NetErr()) return false;
  OPERATOR().Message(MsgKind::Exclamation, PROGRAMTITLE, "MySQL ERROR : " + obj.Error());
  return true;
}

bool ERRORSQL(TMySQLQuery& obj) {
  if (!obj.NetErr()) return false;
  OPERATOR().Message(MsgKind::Exclamation, PROGRAMTITLE, "MySQL ERROR : " + obj.Error());
  return true;
}

bool ERRORSQL(const std::shared_ptr<TMySQLServer>& obj) {
  return obj && ERRORSQL(*obj);
}
bool ERRORSQL(const std::shared_ptr<TMySQLQuery>& obj) {
  return obj && ERRORSQL(*obj);
}

namespace {

// Selects a database. When the server refuses, the connection is opened
// afresh and the switch tried once more; when that fails too, the connection
// is left with no database selected, so that statements without a database
// name fail instead of running in the database selected before.
bool UseDatabase(const std::string& name, const std::source_location& caller) {
  if (OSERVER->SelectDB(name)) return true;
  std::string error = OSERVER->Error();
  // One retry on a fresh connection; a second refusal is not retried.
  if (OSERVER->Reopen() && OSERVER->SelectDB(name)) return true;
  // When the retry leaves no failure flagged, the first refusal is flagged instead, so callers
  // still see the switch as failed.
  if (!OSERVER->NetErr()) OSERVER->SetFailure(error);
  SQLERRORLOG("USE " + name, error, std::source_location::current(), caller);
  return false;
}

}  // namespace

bool SQLUSECOMPANY(const std::source_location& caller) {
  return UseDatabase(CDATABASE, caller);
}
bool SQLUSECOMMON(const std::source_location& caller) {
  return UseDatabase(COMMONDB, caller);
}
bool SQLUSEGATEWAY(const std::source_location& caller) {
  return UseDatabase(GATEWAYDB, caller);
}

// ---- Statement text ------------------------------------------------------------

std::string SQLWRAP(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      // Texts are escaped for the connection in use. An array such as {1, "a"} becomes (1,'a') for
      // use after IN; an empty array gives "()".
      return "'" + SQLESCAPE(v.Text(), OSERVER.get()) + "'";
    case Value::Kind::Number:
      return STRT(v.Number());
    case Value::Kind::Date:
      return "'" + v.DateValue().Text8() + "'";
    case Value::Kind::Logical:
      return v.Logical() ? "true" : "false";
    case Value::Kind::Nil:
      return "NULL";
    case Value::Kind::Array: {
      std::string out = "(";
      const auto& a = v.ArrayPtr();
      if (a) {
        for (size_t i = 0; i < a->size(); ++i) {
          if (i) out += ",";
          out += SQLWRAP((*a)[i]);
        }
      }
      return out + ")";
    }
    default:
      // Other kinds become their XTOC text and are quoted and escaped like any text.
      return SQLWRAP(Value(XTOC(v)));
  }
}

namespace {

// The letter after the backslash of each byte to escape (0: none).
constexpr std::array<char, 256> kLoadEscape = [] {
  // Only backslash, tab, newline, carriage return and NUL are escaped, because tab and newline are
  // the separators LoadRow writes between fields and rows.
  std::array<char, 256> a{};
  a['\\'] = '\\';
  a['\t'] = 't';
  a['\n'] = 'n';
  a['\r'] = 'r';
  a['\0'] = '0';
  return a;
}();

void LoadText(std::string& out, std::string_view s) {
  // The runs between the characters to escape are appended whole.
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char e = kLoadEscape[static_cast<unsigned char>(s[i])];
    if (!e) continue;
    out.append(s.data() + from, i - from);
    out += '\\';
    out += e;
    from = i + 1;
  }
  out.append(s.data() + from, s.size() - from);
}

template <typename Values>
void LoadRow(std::string& out, const Values& values) {
  // Unlike SQLWRAP, logicals are written as 1 or 0 and nil as \N, with no quotes around texts.
  bool first = true;
  for (const Value& v : values) {
    if (!first) out += '\t';
    first = false;
    switch (v.kind()) {
      case Value::Kind::Text: LoadText(out, v.Text()); break;
      case Value::Kind::Number: out += STRT(v.Number()); break;
      case Value::Kind::Date: out += v.DateValue().Text8(); break;
      case Value::Kind::Logical: out += v.Logical() ? '1' : '0'; break;
      case Value::Kind::Nil: out += "\\N"; break;
      default: LoadText(out, XTOC(v));
    }
  }
  out += '\n';
}

}  // namespace

std::vector<Array> SQLINPARTS(const Array& values, size_t size) {
  std::vector<Array> parts;
  // A size of 0 is taken as 1, since it would otherwise never advance. Example: 5 values in parts
  // of 2 give parts of 2, 2 and 1 values.
  if (size == 0) size = 1;
  for (size_t at = 0; at < values.size(); at += size)
    parts.emplace_back(values.begin() + static_cast<long>(at),
                       values.begin() + static_cast<long>(std::min(values.size(), at + size)));
  return parts;
}

void SQLLOADROW(std::string& out, std::initializer_list<Value> values) {
  LoadRow(out, values);
}

void SQLLOADROW(std::string& out, const Array& values) {
  LoadRow(out, values);
}

void SQLLOADTEXT(std::string& out, std::string_view text) {
  LoadText(out, text);
}

namespace {

// SQLBULKINSERT once the server has answered its LOAD DATA: `own` when the
// rows went in a transaction of its own.
bool AfterLoad(TMySQLServer::LoadResult result, bool own, const std::function<std::string()>& insert,
               const std::source_location& where) {
  auto undo = [&] {
    // In its own transaction everything is rolled back; inside the caller's, only the rows since
    // the savepoint go, and the caller's earlier work stays.
    return OSERVER->Execute(own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT corvanta_bulk", where);
  };
  switch (result) {
    case TMySQLServer::LoadResult::Loaded:
      // Inside the caller's transaction nothing is committed here; the rows wait for the caller's
      // commit.
      return !own || OSERVER->Execute("COMMIT", where);
    case TMySQLServer::LoadResult::Failed: {
      // The error is read before the rollback, which could replace it, and is flagged again
      // afterwards.
      const std::string error = OSERVER->Error();
      undo();
      OSERVER->SetFailure(error);
      return false;
    }
    case TMySQLServer::LoadResult::Partial:
    case TMySQLServer::LoadResult::Refused:
      // A partial or refused load is taken back and the rows go in by the caller's INSERT;
      // insert() is called only in these cases, so its text is built only when it is needed.
      if (!undo()) return false;
      break;
  }
  return OSERVER->Execute(insert(), where);
}

}  // namespace

bool SQLBULKINSERT(const std::string& table, const std::string& columns, const std::string& text,
                   uint64_t rows, const std::function<std::string()>& insert,
                   const std::source_location& where) {
  // No rows: no transaction or savepoint is started.
  if (rows == 0) return true;
  // Local data that the server took only in part must be taken back whole:
  // inside the caller's transaction to a savepoint, else in one of our own
  // (a row committed on its own could never be taken back).
  const bool own = !OSERVER->InTransaction();
  if (!OSERVER->Execute(own ? "START TRANSACTION" : "SAVEPOINT corvanta_bulk", where)) return false;
  return AfterLoad(OSERVER->LoadRows(table, columns, text, rows, where), own, insert, where);
}

SQLBulkLoad::SQLBulkLoad(std::string table, std::string columns, std::string text, uint64_t rows,
                         bool async, const std::source_location& where)
    : table_(std::move(table)), columns_(std::move(columns)), rows_(rows), where_(where) {
  // A load runs in the background only inside a caller's transaction. In every other case the text
  // is kept, and Finish runs SQLBULKINSERT.
  if (rows_ == 0 || !async || !OSERVER->InTransaction()) {
    text_ = std::move(text);
    return;
  }
  // When the savepoint fails, no load starts and Finish reports false.
  if (!OSERVER->Execute("SAVEPOINT corvanta_bulk", where_)) {
    savepointFailed_ = true;
    return;
  }
  // The connection the load started on is kept, so Finish and the destructor wait on it even if
  // OSERVER changes meanwhile.
  server_ = OSERVER;
  server_->StartLoadRows(table_, columns_, std::move(text), rows_, where_);
}

SQLBulkLoad::~SQLBulkLoad() {
  // A load still running when the object goes is waited for, so it does not outlive its owner.
  if (server_ && server_->Loading()) server_->AwaitLoad();
}

bool SQLBulkLoad::Finish(const std::function<std::string()>& insert) {
  if (rows_ == 0) return true;
  if (savepointFailed_) return false;
  if (!server_) return SQLBULKINSERT(table_, columns_, text_, rows_, insert, where_);
  // server_ is emptied here so the destructor does not wait a second time.
  const std::shared_ptr<TMySQLServer> server = std::move(server_);
  return AfterLoad(server->AwaitLoad(), false, insert, where_);
}

std::string SQLSUBSTITUTEV(std::string_view tmpl, const Array& values) {
  const size_t count = values.size();
  std::string out;
  out.reserve(tmpl.size() + 16 * count);
  auto digit = [&](size_t i) {
    return i < tmpl.size() && std::isdigit(static_cast<unsigned char>(tmpl[i]));
  };
  for (size_t i = 0; i < tmpl.size();) {
    // Two digits are tried first, then one. With 12 values, "%12" gives the 12th value; with 3
    // values it gives the 1st value followed by a literal "2". "%0", and a mark beyond the count,
    // are copied as written.
    if (tmpl[i] == '%' && digit(i + 1)) {
      size_t n1 = static_cast<size_t>(tmpl[i + 1] - '0');
      if (digit(i + 2)) {
        size_t n2 = n1 * 10 + static_cast<size_t>(tmpl[i + 2] - '0');
        if (n2 >= 1 && n2 <= count) {
          out += SQLWRAP(values[n2 - 1]);
          i += 3;
          continue;
        }
      }
      if (n1 >= 1 && n1 <= count) {
        out += SQLWRAP(values[n1 - 1]);
        i += 2;
        continue;
      }
    }
    out += tmpl[i++];
  }
  return out;
}

// ---- Reads -----------------------------------------------------------------------

namespace {

// The log lines name the read ("SQLGETVALUEV(n)") and the routine that asked
// for it; a routine that passes its own caller on (Via) is named with that
// caller instead.
std::shared_ptr<TMySQLQuery> Run(const SqlText& stmt, const Array& values,
                                 const std::source_location& read) {
  // A line of 0 means no outer caller was passed on, so the read itself is logged with the
  // statement's own place.
  if (stmt.outer.line() == 0)
    return OSERVER->Query(SQLSUBSTITUTEV(stmt.text, values), read, stmt.where);
  return OSERVER->Query(SQLSUBSTITUTEV(stmt.text, values), stmt.where, stmt.outer);
}

Value RowValue(const TMySQLQuery& q) {
  // A one-column row gives its value; a row of several columns gives an array of them.
  if (q.FCount() == 1) return q.aRow()[0];
  return Value(Array(q.aRow()));
}

}  // namespace

Value SQLGETVALUEV(const SqlText& stmt, const Value& def, const Array& values) {
  auto q = Run(stmt, values, std::source_location::current());
  // An error or an empty result gives def; only the first row is read.
  if (q->NetErr() || q->LastRec() < 1) return def;
  q->GetRow(1);
  return RowValue(*q);
}

MapRef SQLGETHASHV(const SqlText& stmt, const Array& values) {
  auto map = NewMap();
  auto q = Run(stmt, values, std::source_location::current());
  if (q->NetErr() || q->LastRec() < 1) return map;
  q->GetRow(1);
  // Keys are the column names in lower case, unlike SQLGETHASHLISTV, which keeps them as the
  // server names them.
  for (int i = 1; i <= q->FCount(); ++i) map->Set(LowerAscii(q->FieldName(i)), q->FieldGet(i));
  return map;
}

Array SQLGETLISTV(const SqlText& stmt, const Array& values) {
  Array out;
  auto q = Run(stmt, values, std::source_location::current());
  if (q->NetErr()) return out;
  out.reserve(static_cast<size_t>(q->LastRec()));
  for (long r = 1; r <= q->LastRec(); ++r) {
    q->GetRow(r);
    out.push_back(RowValue(*q));
  }
  return out;
}

Array SQLGETHASHLISTV(const SqlText& stmt, const Array& values) {
  Array out;
  auto q = Run(stmt, values, std::source_location::current());
  // An error gives an empty list, the same as a result with no rows.
  if (q->NetErr()) return out;
  out.reserve(static_cast<size_t>(q->LastRec()));
  for (long r = 1; r <= q->LastRec(); ++r) {
    q->GetRow(r);
    auto map = NewMap();
    for (int i = 1; i <= q->FCount(); ++i) map->Set(q->FieldName(i), q->FieldGet(i));
    out.push_back(Value(map));
  }
  return out;
}

Decimal SQLLASTAUTOINC(const std::source_location& where) {
  // Reads LAST_INSERT_ID on this connection; 0 when the read fails.
  return SQLGETVALUE(SqlText("SELECT LAST_INSERT_ID()", where), Value(0)).Number();
}

std::string SQLERRORTEXT() {
  std::string e = OSERVER ? OSERVER->Error() : std::string();
  // An empty error text becomes a readable message, even when there is no server object.
  return e.empty() ? "No connection to server" : e;
}

// ---- Dates -------------------------------------------------------------------------

std::string SQLTODT(const std::string& sql) {
  std::string out;
  for (char c : sql)
    if (c != '-' && c != ' ' && c != '/' && c != ':') out += c;
  return out;
}

std::string DTTOSQL(const std::string& dt) {
  std::string t = SQLTODT(dt);
  // A date without its time is midnight, not a malformed "YYYY-MM-DD ::".
  if (t.size() >= 8 && t.size() < 14) t.append(14 - t.size(), '0');
  auto part = [&](size_t pos, size_t len) { return pos < t.size() ? t.substr(pos, len) : ""; };
  return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2) + " " + part(8, 2) + ":" + part(10, 2) +
         ":" + part(12, 2);
}

std::string DATETOSQL(const Date& d) {
  return d.Sql();
}

Date SQLTODATE(const std::string& text) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '/') t += c;
  // Spaces, dashes and slashes are dropped first. A result shorter than 8 characters, or with a
  // non-digit in positions 2 to 7, gives an empty Date.
  if (t.size() < 8) return Date();
  for (size_t i = 2; i < 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return Date();
  int month = std::stoi(t.substr(4, 2));
  int day = std::stoi(t.substr(6, 2));
  int year;
  // When the first two characters are not both digits, the year comes from positions 2-3 and is
  // put through YearWindow1980.
  if (std::isdigit(static_cast<unsigned char>(t[0])) &&
      std::isdigit(static_cast<unsigned char>(t[1])))
    year = std::stoi(t.substr(0, 4));  // a 4-digit year as written
  else
    year = YearWindow1980(std::stoi(t.substr(2, 2)));
  return Date::FromYMD(year, month, day);
}
