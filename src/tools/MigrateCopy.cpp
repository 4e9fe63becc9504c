/*
 * Copies one table's rows at a time from the source database to the target on the server, within
 * the caller's transaction. Prepare reads both catalogues and empties a temporary key map, so it
 * must run before any Copy. Copy lists the source keys, then sends them in pages of pageRows as
 * INSERT ... SELECT statements built from a Plan. A page the server refuses is rolled back to its
 * savepoint and retried row by row. A table with mapAs records each old key and its new generated
 * key in the map, and a later dependent table joins that map to re-link its rows; NewKey and
 * NewKeys read the map back.
 */
#include "tools/MigrateCopy.h"

#include <algorithm>
#include <cctype>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"

namespace {

constexpr const char* kCopyTitle = "Migrate Merchant";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Q(const std::string& name) {
  return SQLQUOTEIDENT(name);
}

}  // namespace

// Built once per table by MakePlan and shared by the listing query, every page statement and every
// row statement.
struct MigrateCopy::Plan {
  std::string columns;      // target column list
  std::string expressions;  // what the SELECT gives for them
  std::string from;         // source (and map) of the SELECT
  std::string sourceKey;    // the source's primary key column
  std::string newKey;       // the target's generated key ("" none)
};

MigrateCopy::MigrateCopy(std::string source, std::string target)
    : source_(std::move(source)), target_(std::move(target)) {}

// The map is a temporary table on the connection, so it is dropped only when Prepare made it.
MigrateCopy::~MigrateCopy() {
  if (mapReady_) OSERVER->Execute(std::string("DROP TEMPORARY TABLE IF EXISTS ") + MIGRATEMAPTABLE);
}

bool MigrateCopy::Prepare() {
  // Clears any earlier error, so NetErr below reflects only the catalogue read.
  OSERVER->Error();
  cat_ = MIGRATECATALOGUE({source_, target_});
  if (OSERVER->NetErr()) {
    Fail(OSERVER->Error());
    return false;
  }
  std::string why;
  // A map left on the connection is kept but emptied, so pairs from an earlier copy cannot re-link
  // this one's rows.
  if (!SQLEXEC(std::string("CREATE TEMPORARY TABLE IF NOT EXISTS ") + MIGRATEMAPTABLE +
                   " (name VARCHAR(20) NOT NULL, old BIGINT NOT NULL, new BIGINT NOT NULL, "
                   "PRIMARY KEY (name, old)) ENGINE=InnoDB",
               &why) ||
      !SQLEXEC(std::string("DELETE FROM ") + MIGRATEMAPTABLE, &why)) {
    Fail("The key map could not be made: " + why);
    return false;
  }
  mapReady_ = true;
  return true;
}

// Fails only when either database lacks the table's columns; Copy checks the key fields itself.
bool MigrateCopy::MakePlan(const Table& t, Plan& p) {
  const auto* target = cat_.Columns(target_, t.table);
  const auto* source = cat_.Columns(source_, t.table);
  if (!target || !source) return false;
  std::map<std::string, std::string> set;
  // Keys are lower-cased so that a set entry matches its column whatever case either side uses;
  // the parent column's override replaces any set entry for it.
  for (const auto& [column, expr] : t.set) set[Lower(column)] = expr;
  if (!t.parentColumn.empty()) set[Lower(t.parentColumn)] = "m.`new`";
  for (const auto& c : *source)
    if (c.primary && p.sourceKey.empty()) p.sourceKey = c.name;
  // Example: target columns id (auto-increment primary), MerchID, Dealer and Extra; source columns
  // id, MerchID and Dealer; set Dealer=5. This gives the columns `MerchID`,`Dealer`, the
  // expressions s.`MerchID`,5 and newKey id, and Extra takes its default.
  for (const auto& c : *target) {
    if (c.generated) continue;
    if (c.primary && c.autoIncrement) {
      p.newKey = c.name;
      continue;
    }
    std::string expr;
    if (auto it = set.find(Lower(c.name)); it != set.end()) {
      expr = it->second;
    } else if (cat_.HasColumn(source_, t.table, c.name)) {
      expr = "s." + Q(c.name);
    } else {
      continue;  // the target's default
    }
    if (!p.columns.empty()) {
      p.columns += ",";
      p.expressions += ",";
    }
    p.columns += Q(c.name);
    p.expressions += expr;
  }
  p.from = MIGRATEIDENT(source_, t.table) + " s";
  // An inner join, so only rows whose parent was copied are read, and m.`new` gives the parent's
  // new key.
  if (!t.parentMap.empty())
    p.from += SQLSUBSTITUTE(std::string(" JOIN ") + MIGRATEMAPTABLE +
                                " m ON m.name=%1 AND m.old=s." + Q(t.parentColumn),
                            t.parentMap);
  return true;
}

std::string MigrateCopy::InsertStatement(const Table& t, const Plan& p, const Value& keyValue,
                                         const std::string& range) const {
  std::string where = range;
  if (!t.key.empty()) where = SQLSUBSTITUTE("s." + Q(t.key) + "=%1", keyValue) + " AND " + where;
  if (!t.filter.empty()) where += " AND (" + t.filter + ")";
  // Ordered by the source key so that generated keys are handed out in the order the keys were
  // listed; Remember relies on this.
  return "INSERT INTO " + MIGRATEIDENT(target_, t.table) + " (" + p.columns + ") SELECT " +
         p.expressions + " FROM " + p.from + " WHERE " + where + " ORDER BY s." + Q(p.sourceKey);
}

long long MigrateCopy::Copy(const Table& t, const Value& keyValue) {
  // After a row that could not be copied the copy goes on, so the operator
  // sees every such row; nothing of it is kept.
  if (!error_.empty() || stopped_) return -1;
  OPERATOR().Status("Importing " + t.table);
  // A table missing from the source is only reported, and the copy goes on with 0 rows.
  if (!cat_.HasTable(source_, t.table)) {
    OPERATOR().Message(MsgKind::Exclamation, kCopyTitle,
                       "A error has occured copying table " + t.table);
    return 0;
  }
  if (!cat_.HasTable(target_, t.table)) {
    Fail("The table " + t.table + " is missing in " + target_);
    return -1;
  }
  Plan p;
  // A mapped table needs both a generated key and a key column, because Remember reads its new
  // keys back through both.
  if (!MakePlan(t, p) || p.sourceKey.empty() ||
      (!t.mapAs.empty() && (p.newKey.empty() || t.key.empty()))) {
    Fail("The table " + t.table + " cannot be copied: it has no key to copy it by");
    return -1;
  }
  // The rows to copy, by key.
  std::string where = t.key.empty() ? "1" : SQLSUBSTITUTE("s." + Q(t.key) + "=%1", keyValue);
  if (!t.filter.empty()) where += " AND (" + t.filter + ")";
  OSERVER->Error();
  // Uses the same FROM as the insert, so a dependent table lists only rows whose parent is in the
  // map.
  const Array keys = SQLGETLIST("SELECT s." + Q(p.sourceKey) + " FROM " + p.from + " WHERE " +
                                where + " ORDER BY s." + Q(p.sourceKey));
  if (OSERVER->NetErr()) {
    Fail(t.table + ": " + OSERVER->Error());
    return -1;
  }
  const int failedBefore = failedRows_;
  // Example: 250 keys with pageRows 100 give the pages [0,100), [100,200) and [200,250).
  for (size_t from = 0; from < keys.size(); from += pageRows) {
    const size_t to = std::min(keys.size(), from + pageRows);
    OPERATOR().Status("Importing " + t.table + " record " + std::to_string(from) + " of " +
                      std::to_string(keys.size()));
    if (!CopyPage(t, p, keyValue, keys, from, to, keys.size())) return -1;
  }
  // Rows listed less the rows of this table that failed one by one.
  const long long copied = static_cast<long long>(keys.size()) - (failedRows_ - failedBefore);
  if (log) *log += "Imported " + std::to_string(copied) + " records from " + t.table + "\r\n";
  return copied;
}

bool MigrateCopy::CopyPage(const Table& t, const Plan& p, const Value& keyValue, const Array& keys,
                           size_t from, size_t to, size_t count) {
  // The keys are sorted, so BETWEEN the page's first and last key covers exactly this page unless
  // the source changed after the listing.
  const std::string range =
      SQLSUBSTITUTE("s." + Q(p.sourceKey) + " BETWEEN %1 AND %2", keys[from], keys[to - 1]);
  const std::string sql = InsertStatement(t, p, keyValue, range);
  std::string why;
  if (!SQLEXEC("SAVEPOINT migrate_page", &why)) {
    Fail(why);
    return false;
  }
  if (SQLEXEC(sql, &why)) {
    // A different count means source rows were added or removed between the listing and the
    // insert.
    if (OSERVER->AffectedRows() != to - from) {
      Fail("The rows of " + t.table + " changed while they were copied");
      return false;
    }
    return Remember(t, p, keyValue, keys, from, to);
  }
  // Row by row, so that the operator sees the rows that cannot be copied.
  if (!SQLEXEC("ROLLBACK TO SAVEPOINT migrate_page", &why)) {
    Fail(why);
    return false;
  }
  // Rows are numbered from 1 for the operator; a failed row returns true and the loop goes on,
  // while a stop or hard failure returns false.
  for (size_t i = from; i < to; ++i)
    if (!CopyRow(t, p, keyValue, keys[i], i + 1, count)) return false;
  return true;
}

bool MigrateCopy::CopyRow(const Table& t, const Plan& p, const Value& keyValue, const Value& key,
                          size_t n, size_t count) {
  const std::string sql =
      InsertStatement(t, p, keyValue, SQLSUBSTITUTE("s." + Q(p.sourceKey) + "=%1", key));
  std::string why;
  if (!SQLEXEC("SAVEPOINT migrate_row", &why)) {
    Fail(why);
    return false;
  }
  if (SQLEXEC(sql, &why)) {
    if (t.mapAs.empty()) return true;
    // Each row is its own insert, so the last generated key is this row's new key.
    const Decimal made = SQLLASTAUTOINC();
    std::string mapError;
    if (!SQLEXEC(SQLSUBSTITUTE(std::string("INSERT INTO ") + MIGRATEMAPTABLE +
                                   " (name, old, new) VALUES (%1, %2, %3)",
                               t.mapAs, key, made),
                 &mapError)) {
      Fail(mapError);
      return false;
    }
    return true;
  }
  // Undoes only this row; the failure is counted, so the import as a whole still fails.
  SQLEXEC("ROLLBACK TO SAVEPOINT migrate_row");
  ++failedRows_;
  const std::string shown = SQLREDACT(sql);
  ADDTOFILE(PROGRAMPATH("ImportLog.txt"),
            "\r\nAppend Error: " + shown + "\r\n  " + SQLREDACTERROR(why, sql));
  if (!OPERATOR().OkCancel(kCopyTitle, "Append Error on " + t.table + " row #" + std::to_string(n) +
                                           " of " + std::to_string(count) + "\r\n" + shown)) {
    // Copy then returns -1, and every later Copy returns -1 at once.
    stopped_ = true;
    return false;
  }
  return true;
}

bool MigrateCopy::Remember(const Table& t, const Plan& p, const Value& keyValue, const Array& keys,
                           size_t from, size_t to) {
  if (t.mapAs.empty()) return true;
  // The page's rows got increasing keys in the order they were read: the
  // merchant's rows of the target from the first new key on are this page's.
  const Decimal first = SQLLASTAUTOINC();
  OSERVER->Error();
  const Array made =
      SQLGETLIST("SELECT " + Q(p.newKey) + " FROM " + MIGRATEIDENT(target_, t.table) +
                 SQLSUBSTITUTE(" WHERE " + Q(t.key) + "=%1 AND " + Q(p.newKey) + ">=%2 ORDER BY " +
                                   Q(p.newKey),
                               keyValue, first));
  // The i-th new key is paired with the i-th old key. Example: page keys 7, 9 and 12 with first
  // new key 501 give (7,501), (9,502) and (12,503).
  if (OSERVER->NetErr() || made.size() != to - from) {
    Fail("The new keys of " + t.table + " could not be read back");
    return false;
  }
  std::string values;
  for (size_t i = from; i < to; ++i) {
    if (!values.empty()) values += ",";
    values += SQLSUBSTITUTE("(%1,%2,%3)", t.mapAs, keys[i], made[i - from]);
  }
  std::string why;
  if (!SQLEXEC(std::string("INSERT INTO ") + MIGRATEMAPTABLE + " (name, old, new) VALUES " + values,
               &why)) {
    Fail(why);
    return false;
  }
  return true;
}

Value MigrateCopy::NewKey(const std::string& map, const Value& oldKey) {
  // Returns nil when the old key is not in the map.
  return SQLGETVALUE(
      std::string("SELECT new FROM ") + MIGRATEMAPTABLE + " WHERE name=%1 AND old=%2", Value(), map,
      oldKey);
}

std::map<long long, long long> MigrateCopy::NewKeys(const std::string& map,
                                                    const std::vector<long long>& old) {
  std::map<long long, long long> out;
  Array list;
  for (long long o : old) list.push_back(Value(o));
  // Sent in chunks of 500 keys; an old key with no map row is absent from the result.
  for (const Array& part : SQLINPARTS(list, 500)) {
    for (const Value& r : SQLGETLIST(std::string("SELECT old, new FROM ") + MIGRATEMAPTABLE +
                                         " WHERE name=%1 AND old IN %2",
                                     map, Value(part))) {
      if (!r.IsArray() || r.ArrayPtr()->size() < 2) continue;
      out[(*r.ArrayPtr())[0].Number().ToInt64()] = (*r.ArrayPtr())[1].Number().ToInt64();
    }
  }
  return out;
}
