#pragma once
// The start-up schema check: once per build and company it creates what the
// company and common databases lack (every table of the program's DDL), adds
// the columns and the index that newer builds need and widens the e-mail
// columns. A step that cannot be done ends the program (ProgramExit).
#include <functional>
#include <string>
#include <vector>

#include "common/Value.h"

// Where the check keeps the build it last ran for ("Db update Version", a
// company setting) and how it recognises the developer server. The shell
// plugs in its settings store; nothing is due while no store is set.
struct FixDbVersionStore {
  std::function<std::string()> load;             // the stored version ("0" when new)
  std::function<bool(const std::string&)> save;  // store the version
  std::string developerHostSuffix;               // "" = no forced check in DEBUG mode
};
void FIXDBSETVERSIONSTORE(FixDbVersionStore store);

// Runs the check when due: CBUILD is newer than the stored version (compared
// by number), or DEBUG mode on the developer server. Skipped in remote mode.
// One workstation at a time runs it (a server lock, waited for up to
// FIXDBLOCKWAITSECONDS); the version is read again once the lock is had, so a
// workstation that waited for another's check does not run it again. The
// store's load must therefore read the database, not a cached value.
// Returns true when the check ran.
bool FIXDBCHECKALL();
extern int FIXDBLOCKWAITSECONDS;
// The check itself, due or not.
void FIXDBRUN();
// Steps of higher modules run at the end of every check (after the tables
// and columns are in place), e.g. converting stored values to a new form.
void FIXDBADDSTEP(std::function<void()> step);

// Helpers; `db` "" means the selected (company) database.
bool DBHASTABLE(const std::string& table, const std::string& db = "");
bool DBTABLEHASFIELD(const std::string& table, const std::string& column, const std::string& db = "");
void DBCHECKFIELD(const std::string& table, const std::string& column, const std::string& definition,
                  const std::string& after = "", const Value* fill = nullptr,
                  const std::string& db = "");
void DBADDFIELD(const std::string& table, const std::string& column, const std::string& definition,
                const std::string& after = "", const Value* fill = nullptr, const std::string& db = "");
// Widens a character column to the length in `definition`; never shortens.
bool DBSIZEFIELD(const std::string& table, const std::string& column, const std::string& definition,
                 const std::string& db = "");
bool DBHASINDEX(const std::string& table, const std::string& index, const std::string& db = "");
void DBADDINDEX(const std::string& table, const std::string& index, const std::string& columns,
                const std::string& db = "");
// Adds a unique key; false (nothing changed) when rows already break it, so the
// caller can report it instead of stopping the program over old data.
bool DBADDUNIQUE(const std::string& table, const std::string& index, const std::string& columns,
                 const std::string& db = "");

// The program's DDL: the CREATE TABLE statements of one database kind
// ("company", "common" or "gateway") in file order, and the table each creates.
struct SchemaTable {
  std::string name;
  std::string statement;
};
std::vector<SchemaTable> SCHEMATABLES(const std::string& kind);
// Creates the tables of `kind` that database `db` lacks; the names created.
// A table that cannot be created ends the program.
std::vector<std::string> FIXDBCREATEMISSING(const std::string& kind, const std::string& db);
