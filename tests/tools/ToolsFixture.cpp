/*
 * Builds per-test MySQL fixtures for the tools tests on top of DbFixture: SetUp signs in a test
 * user and installs a recording PickOperator, and TearDown undoes both and drops any extra company
 * databases made by CompanyNamed. MakeRow reads a table's columns from information_schema and
 * fills each one it does not skip, using the caller's values or per-row fillers, so any table can
 * get a row without knowing its layout. Q escapes text through the live connection, and every
 * builder that puts a value into SQL goes through it. Ident quotes identifiers for the statements
 * that take arbitrary database names.
 */
#include "ToolsFixture.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/Globals.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Wraps a name in backticks and doubles each backtick inside, skipping past the pair just made;
// "a`b" becomes "`a``b`".
std::string Ident(std::string s) {
  for (size_t i = 0; (i = s.find('`', i)) != std::string::npos; i += 2) s.insert(i, "`");
  return "`" + s + "`";
}

}  // namespace

void ToolsFixture::SetUp() {
  DbFixture::SetUp();
  // A skipped or already failed base setup leaves no connection to work with, so nothing else is
  // set up.
  if (IsSkipped() || HasFatalFailure()) return;
  SIGNINTESTUSER("admin", "VX");
  // pop keeps the PickOperator type so tests can read its selects; op holds the same object as the
  // plain operator the program uses.
  pop = std::make_shared<PickOperator>();
  op = pop;
  SETOPERATOR(op);
}

std::vector<std::string> ToolsFixture::Boxes(MsgKind kind) const {
  std::vector<std::string> out;
  // Answered questions are left out. Without a CRLF, find gives npos and the whole text is kept.
  for (const auto& s : op->shown)
    if (s.kind == kind && s.answer.empty())
      out.push_back(s.title + ": " + s.text.substr(0, s.text.find("\r\n")));
  return out;
}

void ToolsFixture::CompanyNamed(const std::string& name) {
  // Dropping first clears a database with this name that was left behind, so CREATE cannot collide
  // with it.
  db->Exec("DROP DATABASE IF EXISTS " + Ident(name));
  db->Exec("CREATE DATABASE " + Ident(name) + " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  // The name is recorded as soon as the database exists, so TearDown drops it whatever the table
  // copies below do.
  namedCompanies_.push_back(name);
  // Only base tables of the test company are copied, not views. CREATE TABLE LIKE copies structure
  // and no rows, so the new company starts empty.
  for (const auto& t : db->Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                "TABLE_SCHEMA=" +
                                Q(db->Company()) + " AND TABLE_TYPE='BASE TABLE'"))
    db->Exec("CREATE TABLE " + Ident(name) + "." + Ident(*t[0]) + " LIKE " + Ident(db->Company()) +
             "." + Ident(*t[0]));
}

void ToolsFixture::TearDown() {
  if (db && !namedCompanies_.empty()) {
    // A test may have switched to one of the named companies, so the fixture's own company is
    // selected again before they are dropped.
    CDATABASE = db->Company();
    SQLUSECOMPANY();
  }
  if (db)
    for (const auto& name : namedCompanies_) db->Exec("DROP DATABASE IF EXISTS " + Ident(name));
  OCURUSER.reset();
  CUSER.clear();
  DbFixture::TearDown();
}

std::string ToolsFixture::Q(const std::string& text) const {
  // mysql_real_escape_string needs room for 2n+1 bytes in the worst case and returns the length it
  // wrote, which trims the buffer. Empty text gives ''.
  std::string out(text.size() * 2 + 1, '\0');
  out.resize(mysql_real_escape_string(db->Raw(), out.data(), text.data(), text.size()));
  return "'" + out + "'";
}

long long ToolsFixture::MakeRow(const std::string& database, const std::string& table,
                                const std::map<std::string, std::string>& values) {
  auto cols = db->Rows(
      "SELECT COLUMN_NAME, DATA_TYPE, IFNULL(CHARACTER_MAXIMUM_LENGTH,0), EXTRA FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
      Q(Lower(database)) + " AND TABLE_NAME=" + Q(Lower(table)) + " ORDER BY ORDINAL_POSITION");
  // Only records a failure; the insert below still runs.
  EXPECT_FALSE(cols.empty()) << database << "." << table;
  std::map<std::string, std::string> given;
  // Keys are lower-cased so given values match column names whatever their case.
  for (const auto& [k, v] : values) given[Lower(k)] = v;
  std::string names, list;
  // One counter per fixture, so the fillers of successive rows differ.
  const int row = ++filler_;
  for (const auto& c : cols) {
    const std::string name = *c[0], type = Lower(*c[1]), extra = Lower(*c[3]);
    const long long length = std::stoll(*c[2]);
    std::string value;
    if (auto it = given.find(Lower(name)); it != given.end()) {
      value = Q(it->second);
    } else if (extra.find("auto_increment") != std::string::npos ||
               extra.find("generated") != std::string::npos ||
               extra.find("persistent") != std::string::npos ||
               extra.find("virtual") != std::string::npos) {
      // Auto-increment and generated columns are left to the server, which fills them.
      continue;
    } else if (type.find("int") != std::string::npos || type == "decimal" || type == "double" ||
               type == "float") {
      value = "0";
    } else if (type == "date") {
      value = "'2026-01-01'";
    } else if (type == "datetime" || type == "timestamp") {
      value = "'2026-01-01 00:00:00'";
    } else {
      std::string text = "f" + std::to_string(row);
      // A one-character column gets a letter by row, e.g. row 3 gives 'd'. Longer texts keep their
      // last characters, so row 123 in a two-character column gives "23".
      if (length == 1) text = std::string(1, static_cast<char>('a' + row % 26));
      if (length > 0 && static_cast<long long>(text.size()) > length)
        text = text.substr(text.size() - length);
      value = Q(text);
    }
    if (!names.empty()) {
      names += ",";
      list += ",";
    }
    names += "`" + name + "`";
    list += value;
  }
  db->Exec("INSERT INTO `" + database + "`.`" + table + "` (" + names + ") VALUES (" + list + ")");
  return static_cast<long long>(mysql_insert_id(db->Raw()));
}

long long ToolsFixture::CountWhere(const std::string& database, const std::string& table,
                                   const std::string& column, const std::string& value,
                                   const std::string& extra) {
  // The value is escaped, but extra is appended as raw SQL.
  return db->Count("SELECT COUNT(*) FROM `" + database + "`.`" + table + "` WHERE `" + column +
                   "`=" + Q(value) + (extra.empty() ? "" : " AND " + extra));
}

std::vector<std::string> ToolsFixture::SchemaTables(const std::string& file) {
  // A missing or unreadable file leaves the stream empty and gives an empty list.
  std::ifstream in(DbSandbox::DbDir() / file);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> out;
  // Captures the backticked name of each CREATE TABLE IF NOT EXISTS statement; tables created any
  // other way are not listed.
  const std::regex create(R"(CREATE TABLE IF NOT EXISTS `(\w+)`)");
  const std::string s = text.str();
  for (std::sregex_iterator it(s.begin(), s.end(), create), end; it != end; ++it)
    out.push_back(Lower((*it)[1]));
  return out;
}
