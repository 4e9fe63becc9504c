/*
 * Reads the engine of each table and the column list of each table in the named databases from
 * information_schema into a MigrateCatalogue, keyed by lower-cased "db.table". MIGRATECATALOGUE
 * fills the two maps once, and the query methods only read them, so a catalogue shows the schema
 * as it was when it was built. Helpers quote database.table names, join text, and update one
 * column for many keys in chunked CASE statements.
 */
#include "tools/MigrateSql.h"

#include <algorithm>
#include <cctype>

#include "common/MiscProc.h"
#include "common/Value.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Both parts are lower-cased so lookups ignore case, matching the keys MIGRATECATALOGUE builds
// from LOWER() results.
std::string Key(const std::string& db, const std::string& table) {
  return Lower(db) + "." + Lower(table);
}

// A row that is not an array or is too short yields a shared empty Value, so a short row reads as
// empty text instead of indexing past its end.
const Value& At(const Value& row, size_t i) {
  static const Value none;
  return row.IsArray() && row.ArrayPtr()->size() > i ? (*row.ArrayPtr())[i] : none;
}

}  // namespace

bool MigrateCatalogue::HasTable(const std::string& db, const std::string& table) const {
  return engines.count(Key(db, table)) > 0;
}

bool MigrateCatalogue::HasColumn(const std::string& db, const std::string& table,
                                 const std::string& column) const {
  const auto* cols = Columns(db, table);
  if (!cols) return false;
  // Names compare without case, so "merchid" matches "MerchID".
  return std::any_of(cols->begin(), cols->end(),
                     [&](const MigrateColumnInfo& c) { return Lower(c.name) == Lower(column); });
}

bool MigrateCatalogue::Transactional(const std::string& db, const std::string& table) const {
  const auto it = engines.find(Key(db, table));
  // Only an InnoDB engine counts; a table missing from the catalogue, or one with an empty engine,
  // is reported as not transactional.
  return it != engines.end() && Lower(it->second) == "innodb";
}

const std::vector<MigrateColumnInfo>* MigrateCatalogue::Columns(const std::string& db,
                                                                const std::string& table) const {
  const auto it = columns.find(Key(db, table));
  // Null for an unknown table, which HasColumn treats as having no columns.
  return it == columns.end() ? nullptr : &it->second;
}

namespace {

// One SELECT per database joined with UNION ALL: the catalogue answers a
// TABLE_SCHEMA compared with a constant from that database's folder alone,
// where a condition on LOWER(TABLE_SCHEMA) or an IN list makes the server open
// every table of every database. The comparison needs no LOWER(): the
// catalogue's names compare without case (and are kept in lower case).
// The names go in as the statement's values %1, %2, ...
std::string PerDatabase(const std::string& select, size_t databases) {
  std::string sql;
  for (size_t i = 1; i <= databases; ++i)
    sql += (i > 1 ? " UNION ALL " : "") + select + " WHERE TABLE_SCHEMA=%" + std::to_string(i);
  return sql;
}

}  // namespace

MigrateCatalogue MIGRATECATALOGUE(const std::vector<std::string>& databases) {
  MigrateCatalogue cat;
  Array names;
  // Duplicates after lower-casing are dropped, so {"Co","co"} yields one SELECT and one
  // placeholder.
  for (const auto& d : databases)
    if (std::find(names.begin(), names.end(), Value(Lower(d))) == names.end())
      names.push_back(Value(Lower(d)));
  // With no names no query runs, and every lookup on the empty catalogue answers false.
  if (names.empty()) return cat;
  for (const Value& r : SQLGETLISTV(PerDatabase("SELECT LOWER(TABLE_SCHEMA), LOWER(TABLE_NAME), "
                                                "IFNULL(ENGINE,'') FROM information_schema.TABLES",
                                                names.size()),
                                    names))
    cat.engines[XTOC(At(r, 0)) + "." + XTOC(At(r, 1))] = XTOC(At(r, 2));
  for (const Value& r : SQLGETLISTV(
           PerDatabase("SELECT LOWER(TABLE_SCHEMA), LOWER(TABLE_NAME), COLUMN_NAME, EXTRA, "
                       "COLUMN_KEY, ORDINAL_POSITION FROM information_schema.COLUMNS",
                       names.size()) +
               " ORDER BY 1, 2, 6",
           names)) {
    MigrateColumnInfo c;
    c.name = XTOC(At(r, 2));
    const std::string extra = Lower(XTOC(At(r, 3)));
    c.generated = extra.find("generated") != std::string::npos ||
                  extra.find("persistent") != std::string::npos ||
                  extra.find("virtual") != std::string::npos;
    c.autoIncrement = extra.find("auto_increment") != std::string::npos;
    c.primary = XTOC(At(r, 4)) == "PRI";
    cat.columns[XTOC(At(r, 0)) + "." + XTOC(At(r, 1))].push_back(std::move(c));
  }
  return cat;
}

std::string MIGRATEIDENT(const std::string& database, const std::string& table) {
  return SQLQUOTEIDENT(database) + "." + SQLQUOTEIDENT(table);
}

std::string JOINTEXT(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

bool MIGRATESETMANY(const std::string& table, const std::string& keyColumn,
                    const std::string& column,
                    const std::vector<std::pair<Value, std::string>>& values, std::string& why) {
  // Each statement covers at most 500 keys: 1200 pairs give UPDATEs of 500, 500 and 200.
  constexpr size_t kChunk = 500;
  const std::string key = SQLQUOTEIDENT(keyColumn);
  for (size_t from = 0; from < values.size(); from += kChunk) {
    const size_t to = std::min(values.size(), from + kChunk);
    std::string cases, keys;
    for (size_t i = from; i < to; ++i) {
      const std::string k = SQLWRAP(values[i].first);
      // Keys and values go through SQLWRAP, but the table is used as given, so callers pass an
      // already quoted name such as one from MIGRATEIDENT.
      cases += " WHEN " + k + " THEN " + SQLWRAP(Value(values[i].second));
      keys += (i == from ? "" : ",") + k;
    }
    // The loop stops at the first failing chunk and leaves its message in why; chunks that ran
    // earlier stay applied unless the caller's transaction is rolled back. An empty list runs
    // nothing and returns true.
    if (!SQLEXEC("UPDATE " + table + " SET " + SQLQUOTEIDENT(column) + "=CASE " + key + cases +
                     " END WHERE " + key + " IN (" + keys + ")",
                 &why))
      return false;
  }
  return true;
}
