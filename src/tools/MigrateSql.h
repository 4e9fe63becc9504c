#pragma once
// What the merchant tools read of the server's catalogue: which tables and
// columns a database has, in which order, and whether a table can take part
// in a transaction.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Value.h"

struct MigrateColumnInfo {
  std::string name;
  bool generated = false;      // computed by the server; never written
  bool autoIncrement = false;  // filled by the server when left out
  bool primary = false;        // part of the primary key
};

struct MigrateCatalogue {
  // Keys: lower-case "database.table" (the server keeps names in lower case).
  std::map<std::string, std::string> engines;
  std::map<std::string, std::vector<MigrateColumnInfo>> columns;

  bool HasTable(const std::string& db, const std::string& table) const;
  bool HasColumn(const std::string& db, const std::string& table, const std::string& column) const;
  // InnoDB: a failed step rolls it back with the rest.
  bool Transactional(const std::string& db, const std::string& table) const;
  // The table's columns in their order; nullptr when there is no such table.
  const std::vector<MigrateColumnInfo>* Columns(const std::string& db,
                                                const std::string& table) const;
};

// The tables and columns of the databases, two statements in all.
MigrateCatalogue MIGRATECATALOGUE(const std::vector<std::string>& databases);

// `database`.`table`, both quoted.
std::string MIGRATEIDENT(const std::string& database, const std::string& table);

std::string JOINTEXT(const std::vector<std::string>& parts, const std::string& separator);

// Sets `column` of many rows of `table` (already quoted) to their own texts,
// keyed by `keyColumn`: one statement per 500 rows. False with `why` when a
// statement fails.
bool MIGRATESETMANY(const std::string& table, const std::string& keyColumn,
                    const std::string& column,
                    const std::vector<std::pair<Value, std::string>>& values, std::string& why);
