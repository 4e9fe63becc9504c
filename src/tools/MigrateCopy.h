#pragma once
// Copying rows of one merchant (or one device) from a source company
// database into the logged-in company's, inside the caller's transaction.
//
// Columns are matched by name: a column only one side has is left out (the
// target's default applies), so two databases whose tables list their
// columns in different orders copy every value into its own column. Rows
// are copied by the server itself, a page of rows per INSERT ... SELECT in
// key order, and a generated key is given anew by the target; the old and
// new keys of a copied table are kept in a temporary map table, through
// which dependent rows are re-linked as they are copied (never afterwards,
// so a new key equal to an old one cannot be mistaken for it).
//
// A page the server refuses is taken back (a savepoint) and copied row by
// row, so the operator sees each row that cannot be copied ("Append Error",
// OK to go on, Cancel to stop) and "ImportLog.txt" keeps the statement and
// the server's text. Any such row makes the whole import fail.
#include <map>
#include <string>
#include <vector>

#include "common/Value.h"
#include "tools/MigrateSql.h"

class MigrateCopy {
 public:
  // One table to copy.
  struct Table {
    explicit Table(std::string name, std::string keyColumn = "MerchID")
        : table(std::move(name)), key(std::move(keyColumn)) {}
    std::string table;
    std::string key = "MerchID";  // the rows whose key column = the key value ("": none)
    std::string filter;           // a further condition on the source rows `s` (constant SQL)
    // Target column (any case) -> SQL expression over the source row `s`
    // (and the parent's map row `m`): what is written instead of the value.
    std::map<std::string, std::string> set;
    std::string mapAs;  // keep the old and new generated key under this name
    // A dependent table: only rows whose `parentColumn` holds a key of the
    // map `parentMap`; the column gets the parent's new key.
    std::string parentMap, parentColumn;
  };

  // `source` and `target` are database names checked by the caller against
  // the server's list.
  MigrateCopy(std::string source, std::string target);
  ~MigrateCopy();
  MigrateCopy(const MigrateCopy&) = delete;
  MigrateCopy& operator=(const MigrateCopy&) = delete;

  // Reads the catalogue and makes the map table (before the transaction).
  bool Prepare();

  // Copies the table's rows whose key column = `keyValue`; the rows copied,
  // or -1 when the copy failed or the operator stopped it (see Failed()).
  // A table the source does not have is reported and skipped (0).
  long long Copy(const Table& t, const Value& keyValue);

  // The new key of a copied row; nil when it was not copied.
  Value NewKey(const std::string& map, const Value& oldKey);
  // Every old -> new key of a map, for a list of old keys (one statement).
  std::map<long long, long long> NewKeys(const std::string& map, const std::vector<long long>& old);

  bool Failed() const { return !error_.empty() || failedRows_ > 0 || stopped_; }
  const std::string& Error() const { return error_; }
  int FailedRows() const { return failedRows_; }
  bool Stopped() const { return stopped_; }
  void Fail(const std::string& error) {
    if (error_.empty()) error_ = error;
  }

  const std::string& Source() const { return source_; }
  const std::string& Target() const { return target_; }
  const MigrateCatalogue& Catalogue() const { return cat_; }

  // Lines added to the import log ("Imported n records from table").
  std::string* log = nullptr;
  // Rows per page.
  size_t pageRows = 100;

 private:
  struct Plan;
  bool MakePlan(const Table& t, Plan& p);
  bool CopyPage(const Table& t, const Plan& p, const Value& keyValue, const Array& keys,
                size_t from, size_t to, size_t count);
  bool CopyRow(const Table& t, const Plan& p, const Value& keyValue, const Value& key, size_t n,
               size_t count);
  bool Remember(const Table& t, const Plan& p, const Value& keyValue, const Array& keys,
                size_t from, size_t to);
  std::string InsertStatement(const Table& t, const Plan& p, const Value& keyValue,
                              const std::string& range) const;

  std::string source_, target_;
  MigrateCatalogue cat_;
  bool mapReady_ = false;
  std::string error_;
  int failedRows_ = 0;
  bool stopped_ = false;
};

// The table name the map keeps on the connection.
inline constexpr const char* MIGRATEMAPTABLE = "migrate_map";
