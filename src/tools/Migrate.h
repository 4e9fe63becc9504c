#pragma once
// Moving merchants: "Change Merchant ID" gives a merchant a new ID in every
// table that holds one; "Import Merchant" and "Import Inventory" copy a
// merchant with its history, or card terminals, from another company
// database on the same server into the logged-in company's.
//
// Both are all or nothing. The ID change is one database transaction over
// every table of the company database and the gateway database that holds
// the ID (all InnoDB; a table that could not be rolled back stops the change
// before anything is written). An import is one transaction over the two
// company databases and the gateway database: a row that cannot be copied,
// or a step that fails, leaves both companies exactly as they were.
// Rows are copied by column name, never by position, and on the server
// (INSERT ... SELECT), so the data never passes through the workstation.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Where a merchant ID is kept ---------------------------------------------------

// One column that holds a merchant ID.
struct MidColumn {
  std::string database;  // "" the company database, else GATEWAYDB
  std::string table;     // as the schema spells it
  std::string column;
  // Only rows whose `whenColumn` holds one of `whenValues` ("@company":
  // the company database's name); no condition when empty.
  std::string whenColumn;
  std::vector<std::string> whenValues;
  // The column's text ends with the ID (a scheduled command) rather than
  // being the ID.
  bool suffix = false;
};
// Every column of the schema that holds a merchant ID, in the order the ID
// change rewrites them (`transaction` last of the company's, then the
// gateway's terminals).
const std::vector<MidColumn>& MIGRATEMIDCOLUMNS();

// Columns named like a merchant ID that hold something else, and why.
struct MidExcluded {
  std::string database, table, column, why;
};
const std::vector<MidExcluded>& MIGRATEMIDEXCLUDED();

// ---- Change Merchant ID ------------------------------------------------------------

// The new ID as the change takes it: trimmed and upper-cased; "" when it is
// not 8 letters and digits. A merchant ID is 8 upper-case letters and digits
// wherever one is made (a new merchant's typed ID is kept to them too); none
// of another kind gets in this way.
std::string MIGRATENEWMIDOK(const std::string& typed);

struct MidChangeResult {
  bool changed = false;
  std::string error;   // why nothing was changed
  long long rows = 0;  // rows rewritten, all tables
};
// The change itself, without questions: refuses (changing nothing) when the
// old merchant is missing, the new ID is not valid or is used anywhere, a
// table is not transactional, or any statement fails. Shows its progress in
// the status bar. On success the merchant has a note and an audit line under
// the new ID, and an audit line under the old ID that makes every other
// workstation drop the merchant it cached under that ID.
MidChangeResult MIGRATECHANGEMIDRUN(const std::string& oldId, const std::string& newId);

// Menu "Change Merchant ID" (letter "V"): asks the IDs and confirmation.
void MIGRATECHANGEMID();

// ---- Imports between company databases ---------------------------------------------

// Acquirer and processor ids of rows from the demonstration company's
// database; any other database's ids are kept.
int64_t TRANACQ(int64_t id, bool fromDemo = true);
int64_t TRANPRO(int64_t id, bool fromDemo = true);

// The company databases the operator may import from: every company database
// of the server but the logged-in one.
std::vector<std::string> MIGRATESOURCES();
// The chosen source database: asks the first time in this run ("Select
// Remote Database"); false when the operator cancels.
bool CHECKREMOTEDB();
// The source chosen in this run ("" none); tests set it.
std::string MIGRATESOURCE();
void MIGRATESETSOURCE(const std::string& database);

// The merchant's funding balance in the source database is 0 (by the ledger's
// own rule) and it has no open gateway batch there; otherwise says why.
bool CHECKMERCHREADY(const std::string& merchId);

struct MigrateResult {
  bool imported = false;
  std::string log;    // the import log
  std::string error;  // why nothing was imported
  int failedRows = 0;
};
// Imports one merchant from the source database into the company database,
// its rows re-linked to their new ids; `dealerId` is the dealer it joins.
// With `testCopy` the rows are copied but the source merchant, its devices
// and its gateway terminals are left alone. Asks nothing but an "Append
// Error" box for each row that cannot be copied (OK: go on looking, Cancel:
// stop); any such row undoes the import.
MigrateResult MIGRATEMERCHANTRUN(const std::string& merchId, int64_t dealerId, bool testCopy);
// The dealer picked, then MIGRATEMERCHANTRUN; the import log shown.
bool MIGRATEMERCHANT(const std::string& merchId, bool testCopy);
// Imports one device (and its journal) from the source database; `attached`
// when it moves with its merchant. Asks for the serial when none is given.
bool MIGRATEDEVICE(std::string serial = "", bool attached = false);

// Menus "Import Merchant" and "Import Inventory" (letter "V").
void MIGRATEIMPORT();
void MIGRATEINVENTORY();

// Registers the tools with the main menu.
void MIGRATEINSTALL();
