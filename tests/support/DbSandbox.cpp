/*
 * Implements the tests' own database connection: settings read from environment variables, a MySQL
 * C API connection opened on first use, statement runners that turn every server error into
 * std::runtime_error carrying the statement, and a loader that splits .sql files into statements.
 * Fresh() chains FreshDatabase() for three databases, each a drop, a create and LoadFile(). Every
 * query goes through Query() or Raw(), which call Connect() first. The temp program folder is made
 * once with mkdtemp and removed in the destructor together with the connection.
 */
#include "support/DbSandbox.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#ifndef CORVANTA_DB_DIR
#error "CORVANTA_DB_DIR must name the db/ folder (set on the data library)"
#endif

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// unique_ptr never calls its deleter on a null pointer, so statements without a result set need no
// separate check.
struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

// The cast to unsigned char keeps isspace() defined for bytes above 0x7F.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

struct Statement {
  int line;  // first line of the statement in its file, for error messages
  std::string text;
};

// Joins lines into one statement until a line whose trimmed text ends in ';'. Lines whose trimmed
// text starts with "--" are dropped even inside a statement. A ';' that is not at the end of its
// line does not split, so "SELECT 1; SELECT 2;" on one line stays one statement, "SELECT 1; SELECT
// 2".
std::vector<Statement> Split(const std::string& text) {
  std::vector<Statement> out;
  std::istringstream in(text);
  std::string line, current;
  int lineNo = 0, startLine = 0;
  auto finish = [&] {
    std::string stmt = Trim(current);
    // Only one trailing ';' is removed, and a statement that was just ";" is dropped.
    if (!stmt.empty() && stmt.back() == ';') stmt = Trim(stmt.substr(0, stmt.size() - 1));
    if (!stmt.empty()) out.push_back({startLine, stmt});
    current.clear();
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Keeps the CR of CRLF files out of the statement text sent to the server.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    if (t.rfind("--", 0) == 0) continue;
    // Blank lines before a statement are skipped, so startLine names its first non-blank line for
    // error messages.
    if (Trim(current).empty()) {
      if (t.empty()) continue;
      current.clear();
      startLine = lineNo;
    }
    current += line;
    current += '\n';
    if (!t.empty() && t.back() == ';') finish();
  }
  // A last statement without a closing ';' is still returned.
  finish();
  return out;
}

}  // namespace

DbSandboxInfo DbSandboxInfoFromEnv() {
  DbSandboxInfo info;
  info.host = Env("CORVANTA_TEST_DB_HOST");
  info.socket = Env("CORVANTA_TEST_DB_SOCKET");
  info.user = Env("CORVANTA_TEST_DB_USER");
  info.password = Env("CORVANTA_TEST_DB_PASSWORD");
  info.devUser = Env("CORVANTA_TEST_DB_DEV_USER");
  info.devPassword = Env("CORVANTA_TEST_DB_DEV_PASSWORD");
  const std::string port = Env("CORVANTA_TEST_DB_PORT");
  try {
    // An unparsable or out-of-range port becomes 0, which DbSandboxAvailable() treats as no
    // server: "70000" gives 0, as does "abc" through the caught exception.
    const unsigned long p = port.empty() ? 0 : std::stoul(port);
    info.port = p <= 65535 ? static_cast<unsigned>(p) : 0;
  } catch (const std::exception&) {
    info.port = 0;
  }
  return info;
}

bool DbSandboxAvailable() {
  const DbSandboxInfo info = DbSandboxInfoFromEnv();
  // The socket and the dev credentials are not needed for a sandbox to count as available.
  return !info.host.empty() && info.port != 0 && !info.user.empty();
}

bool DbSandboxMayBeMissing() {
  return Env("CORVANTA_ALLOW_NO_DB") == "1";
}

DbSandbox::DbSandbox(std::string company)
    : info_(DbSandboxInfoFromEnv()), company_(std::move(company)) {
  // A bad company name fails here, before any connection is tried.
  CheckName(company_);
}

DbSandbox::~DbSandbox() {
  if (conn_) mysql_close(conn_);
  if (!tempFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempFolder_, ec);
  }
}

std::filesystem::path DbSandbox::DbDir() {
  return std::filesystem::path(CORVANTA_DB_DIR);
}

void DbSandbox::CheckName(const std::string& name) {
  // Database names are spliced into statements, so only plain identifiers pass.
  bool ok = !name.empty() && name.size() <= 64;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') ok = false;
  }
  if (!ok) throw std::invalid_argument("DbSandbox: not a plain database name: '" + name + "'");
}

void DbSandbox::Connect() {
  // One connection per sandbox; later calls reuse it.
  if (conn_) return;
  if (!DbSandboxAvailable()) {
    throw std::runtime_error(
        "DbSandbox: no test database (CORVANTA_TEST_DB_* not set); run under "
        "tests/support/with-mariadb");
  }
  conn_ = mysql_init(nullptr);
  if (!conn_) throw std::runtime_error("DbSandbox: mysql_init failed");
  // The same session settings as the program's own connections.
  mysql_options(conn_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(conn_, MYSQL_INIT_COMMAND, "SET SESSION sql_mode='NO_ENGINE_SUBSTITUTION'");
  // Automatic reconnect is off, so a lost connection shows up as query errors instead of a new
  // session without the session settings.
  my_bool reconnect = 0;
  mysql_options(conn_, MYSQL_OPT_RECONNECT, &reconnect);
  unsigned int timeout = 10;
  mysql_options(conn_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // No default database is chosen here; Fresh() and LoadFile() select one.
  if (!mysql_real_connect(conn_, info_.host.c_str(), info_.user.c_str(), info_.password.c_str(),
                          nullptr, info_.port, nullptr, 0)) {
    const std::string err = mysql_error(conn_);
    mysql_close(conn_);
    // Cleared so that a later call tries to connect again instead of using a closed handle.
    conn_ = nullptr;
    throw std::runtime_error("DbSandbox: cannot connect to " + info_.host + ":" +
                             std::to_string(info_.port) + " as " + info_.user + ": " + err);
  }
}

MYSQL* DbSandbox::Raw() {
  Connect();
  return conn_;
}

void DbSandbox::Query(const std::string& sql, const std::string& where) {
  Connect();
  // The length is passed explicitly, so the statement is not cut at an embedded NUL. `where`
  // prefixes the error with its origin, e.g. "company.sql:12: " from LoadFile().
  if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) {
    throw std::runtime_error("DbSandbox: " + (where.empty() ? std::string() : where + ": ") +
                             "MySQL error " + std::to_string(mysql_errno(conn_)) + ": " +
                             mysql_error(conn_) + "\n  in statement: " + sql);
  }
}

std::uint64_t DbSandbox::Exec(const std::string& sql) {
  Query(sql);
  // The result has to be read and freed even when unused, or the next statement on this connection
  // fails as out of sync.
  Result res(mysql_store_result(conn_));
  if (res) return 0;
  // No result although the statement has columns means a result set existed but could not be read.
  if (mysql_field_count(conn_) != 0) {
    throw std::runtime_error(std::string("DbSandbox: reading result failed: ") +
                             mysql_error(conn_) + "\n  in statement: " + sql);
  }
  return mysql_affected_rows(conn_);
}

std::vector<DbSandbox::Row> DbSandbox::Rows(const std::string& sql) {
  Query(sql);
  Result res(mysql_store_result(conn_));
  if (!res) {
    // A statement with no columns (INSERT, DDL) has nothing for Rows() to return, so it is refused
    // instead of giving an empty list.
    if (mysql_field_count(conn_) == 0) {
      throw std::runtime_error("DbSandbox: statement returned no result set: " + sql);
    }
    throw std::runtime_error(std::string("DbSandbox: reading result failed: ") +
                             mysql_error(conn_) + "\n  in statement: " + sql);
  }
  const unsigned n = mysql_num_fields(res.get());
  std::vector<Row> rows;
  while (MYSQL_ROW r = mysql_fetch_row(res.get())) {
    // Lengths are used so a value holding NUL bytes keeps all its bytes.
    const unsigned long* len = mysql_fetch_lengths(res.get());
    Row row;
    row.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      if (r[i]) {
        row.emplace_back(std::string(r[i], len[i]));
      } else {
        row.emplace_back(std::nullopt);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string DbSandbox::Scalar(const std::string& sql) {
  const auto rows = Rows(sql);
  // No row, no column and NULL all give "", as does an empty text value, so callers cannot tell
  // them apart.
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return {};
  return *rows[0][0];
}

long long DbSandbox::Count(const std::string& sql) {
  const std::string v = Scalar(sql);
  size_t used = 0;
  long long n = 0;
  try {
    // `used` must cover the whole text: "12abc" stops after 2 of 5 characters and throws. "" from
    // a NULL or a missing row throws too.
    n = std::stoll(v, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (v.empty() || used != v.size()) {
    throw std::runtime_error("DbSandbox: not a count: '" + v + "' from: " + sql);
  }
  return n;
}

void DbSandbox::KillConnection(unsigned long threadId) {
  Exec("KILL CONNECTION " + std::to_string(threadId));
  WaitConnectionGone(threadId);
}

void DbSandbox::WaitConnectionGone(unsigned long threadId) {
  const std::string sql =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + std::to_string(threadId);
  // 1000 polls, 10 ms apart, make the ten seconds of the error text.
  for (int wait = 0; wait < 1000; ++wait) {
    if (Count(sql) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("DbSandbox: session " + std::to_string(threadId) +
                           " still there ten seconds after it was killed");
}

std::vector<std::string> DbSandbox::SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  for (auto& s : Split(text)) out.push_back(std::move(s.text));
  return out;
}

void DbSandbox::LoadFile(const std::string& database, const std::filesystem::path& file) {
  CheckName(database);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("DbSandbox: cannot read DDL file " + file.string() +
                             " for database `" + database + "`");
  }
  std::stringstream buf;
  buf << in.rdbuf();
  Connect();
  // The database stays selected on this connection after loading, which is why Fresh() selects the
  // company again at the end.
  if (mysql_select_db(conn_, database.c_str()) != 0) {
    throw std::runtime_error("DbSandbox: cannot select `" + database + "`: " + mysql_error(conn_));
  }
  for (const auto& st : Split(buf.str())) {
    Query(st.text, file.string() + ":" + std::to_string(st.line));
    // Each statement's result is read and freed so that the next one can run.
    Result res(mysql_store_result(conn_));  // a file may hold a SELECT too
  }
}

void DbSandbox::FreshDatabase(const std::string& name, const std::string& ddlFile) {
  CheckName(name);
  std::filesystem::path file(ddlFile);
  // E.g. "company.sql" resolves to DbDir()/"company.sql"; an absolute path is used as it is.
  if (file.is_relative()) file = DbDir() / file;
  // Checked before the drop, so a missing file leaves the old database alone.
  if (!std::filesystem::is_regular_file(file)) {
    throw std::runtime_error("DbSandbox: DDL file for database `" + name +
                             "` not found: " + file.string());
  }
  // Backticks are safe to splice here only because CheckName() admitted letters, digits and '_'
  // alone.
  Exec("DROP DATABASE IF EXISTS `" + name + "`");
  Exec("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  LoadFile(name, file);
}

void DbSandbox::Fresh() {
  FreshDatabase(company_, "company.sql");
  // These two names are fixed, so every sandbox on the same server re-creates the same two
  // databases.
  FreshDatabase("rizuziz", "common.sql");
  FreshDatabase("gateway", "gateway.sql");
  // LoadFile() left `gateway` selected; the company database is selected again for the tests'
  // queries.
  if (mysql_select_db(Raw(), company_.c_str()) != 0) {
    throw std::runtime_error("DbSandbox: cannot select `" + company_ + "`: " + mysql_error(conn_));
  }
}

std::filesystem::path DbSandbox::TempProgramFolder() {
  // Made once per sandbox; later calls return the same folder.
  if (!tempFolder_.empty()) return tempFolder_;
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string pattern = base + "/corvanta-prog-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    throw std::system_error(errno, std::generic_category(),
                            "DbSandbox: cannot create a temp folder under " + base);
  }
  tempFolder_ = buf.data();
  return tempFolder_;
}
