#include "data/FixDb.h"

#include <map>
#include <regex>

#include "common/BuildText.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"

extern const char* const SCHEMADDL_COMPANY;
extern const char* const SCHEMADDL_COMMON;
extern const char* const SCHEMADDL_GATEWAY;

namespace {

FixDbVersionStore& Store() {
  static FixDbVersionStore s;
  return s;
}

// Names in this module come from program code or the DDL; refuse anything
// else rather than paste it into a statement.
std::string Name(const std::string& s) {
  static const std::regex ok("^[A-Za-z0-9_]+$");
  if (!std::regex_match(s, ok)) throw std::invalid_argument("bad SQL name: " + s);
  return s;
}

std::string Qualified(const std::string& table, const std::string& db) {
  return db.empty() ? Name(table) : Name(db) + "." + Name(table);
}

[[noreturn]] void Stop(const std::string& text, const std::string& title) {
  OPERATOR().Message(MsgKind::Stop, title, text);
  throw ProgramExit(text);
}

// The stop box of a table that could not be created: the common database's
// tables are named as such, whatever step or loop found them missing.
std::string CannotCreate(const std::string& kind, const std::string& caption) {
  return std::string(kind == "common" ? "Cannot update common database" : "Cannot update database") +
         "\r\nAdd " + caption + " table";
}

// Creates one table of the program's DDL in `db` when it lacks it; true when
// it is there afterwards. The DDL names tables without a database, so it runs
// inside a switched block that goes back to the company database at once.
bool CreateTable(const SchemaTable& t, const std::string& db) {
  if (DBHASTABLE(t.name, db)) return true;
  const bool ok = OSERVER->SelectDB(db) && OSERVER->Execute(t.statement);
  SQLUSECOMPANY();
  return ok && DBHASTABLE(t.name, db);
}

// A step that needs one table of the common database: it is created when
// missing, and the step's own caption names it when it cannot be.
void CreateOrStop(const std::string& table, const std::string& db, const std::string& kind,
                  const std::string& caption) {
  if (DBHASTABLE(table, db)) return;
  for (const auto& t : SCHEMATABLES(kind))
    if (LowerAscii(t.name) == LowerAscii(table) && CreateTable(t, db)) return;
  Stop(CannotCreate(kind, caption), "CorvantaAdm");
}

}  // namespace

int FIXDBLOCKWAITSECONDS = 600;

void FIXDBSETVERSIONSTORE(FixDbVersionStore store) { Store() = std::move(store); }

bool DBHASTABLE(const std::string& table, const std::string& db) {
  std::string sql = db.empty() ? "SHOW TABLES LIKE %1" : "SHOW TABLES FROM " + Name(db) + " LIKE %1";
  return !SQLGETLIST(sql, SQLLIKEESCAPE(LowerAscii(table))).empty();
}

bool DBTABLEHASFIELD(const std::string& table, const std::string& column, const std::string& db) {
  auto q = OSERVER->Query("DESCRIBE " + Qualified(table, db));
  std::string want = UpperAscii(ALLTRIM(column));
  for (long r = 1; r <= q->LastRec(); ++r) {
    auto row = q->GetRow(r);
    if (UpperAscii(ALLTRIM(XTOC(row->FieldGet(1)))) == want) return true;
  }
  return false;
}

void DBCHECKFIELD(const std::string& table, const std::string& column, const std::string& definition,
                  const std::string& after, const Value* fill, const std::string& db) {
  if (!DBTABLEHASFIELD(table, column, db)) DBADDFIELD(table, column, definition, after, fill, db);
}

void DBADDFIELD(const std::string& table, const std::string& column, const std::string& definition,
                const std::string& after, const Value* fill, const std::string& db) {
  std::string sql = "ALTER TABLE " + Qualified(table, db) + " ADD " + Name(column) + " " + definition;
  if (!after.empty() && DBTABLEHASFIELD(table, after, db)) sql += " AFTER " + Name(after);
  OSERVER->Execute(sql);
  if (!DBTABLEHASFIELD(table, column, db))
    Stop("Cannot update database\r\nAdd " + column + " field to " + table + " table", "CorvantaAdm");
  if (fill)
    OSERVER->Execute(SQLSUBSTITUTE("UPDATE " + Qualified(table, db) + " SET " + Name(column) +
                                       "=%1 WHERE " + Name(column) + " IS NULL",
                                   *fill));
}

bool DBSIZEFIELD(const std::string& table, const std::string& column, const std::string& definition,
                 const std::string& db) {
  Decimal have = SQLGETVALUE(
                     "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.columns "
                     "WHERE TABLE_SCHEMA=%1 AND TABLE_NAME=%2 AND COLUMN_NAME=%3",
                     Value(0), db.empty() ? CDATABASE : db, LowerAscii(table), column)
                     .Number();
  Decimal want = Decimal::FromText(NUMONLY(definition));
  // Only widen: a column already longer keeps its length and its data.
  if (have.IsZero() || have >= want) return false;
  return OSERVER->Execute("ALTER TABLE " + Qualified(table, db) + " MODIFY COLUMN " + Name(column) +
                          " " + definition);
}

bool DBHASINDEX(const std::string& table, const std::string& index, const std::string& db) {
  auto q = OSERVER->Query("SHOW INDEX FROM " + Qualified(table, db));
  std::string want = LowerAscii(index);
  for (long r = 1; r <= q->LastRec(); ++r) {
    auto row = q->GetRow(r);
    if (LowerAscii(XTOC(row->FieldGet(3))) == want) return true;
  }
  return false;
}

void DBADDINDEX(const std::string& table, const std::string& index, const std::string& columns,
                const std::string& db) {
  // Refused because another workstation added the same index a moment ago:
  // the index is there, which is all this step asks for.
  if (!OSERVER->Execute("ALTER TABLE " + Qualified(table, db) + " ADD INDEX " + Name(index) + " (" +
                        columns + ")") &&
      !DBHASINDEX(table, index, db))
    Stop(" Cannot add Index " + index + " to Table " + table + "\r\nProgram will stop", "Update Database");
}

bool DBADDUNIQUE(const std::string& table, const std::string& index, const std::string& columns,
                 const std::string& db) {
  if (DBHASINDEX(table, index, db)) return true;
  return OSERVER->Execute("ALTER TABLE " + Qualified(table, db) + " ADD UNIQUE INDEX " + Name(index) +
                          " (" + columns + ")") ||
         DBHASINDEX(table, index, db);  // added by another workstation meanwhile
}

std::vector<SchemaTable> SCHEMATABLES(const std::string& kind) {
  const char* text = kind == "company" ? SCHEMADDL_COMPANY
                     : kind == "common" ? SCHEMADDL_COMMON
                     : kind == "gateway" ? SCHEMADDL_GATEWAY
                                         : "";
  static const std::regex create(R"(^\s*CREATE\s+TABLE\s+(IF\s+NOT\s+EXISTS\s+)?`?([A-Za-z0-9_]+)`?)",
                                 std::regex::icase);
  std::vector<SchemaTable> out;
  std::string stmt, line;
  std::string all(text);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? all.size() + 1 : nl + 1;
    std::string t = ALLTRIM(line);
    if (t.empty() || t.rfind("--", 0) == 0) continue;
    stmt += line + "\n";
    if (!t.empty() && t.back() == ';') {
      std::smatch m;
      if (std::regex_search(stmt, m, create)) out.push_back({m[2].str(), stmt});
      stmt.clear();
    }
  }
  return out;
}

std::vector<std::string> FIXDBCREATEMISSING(const std::string& kind, const std::string& db) {
  std::vector<std::string> created;
  std::string target = db.empty() ? CDATABASE : db;
  for (const auto& t : SCHEMATABLES(kind)) {
    if (DBHASTABLE(t.name, target)) continue;
    if (!CreateTable(t, target)) Stop(CannotCreate(kind, t.name), "CorvantaAdm");
    created.push_back(t.name);
  }
  return created;
}

namespace {

// An index's columns in order, joined by commas ("" when there is none).
std::string IndexColumns(const std::string& table, const std::string& index) {
  return XTOC(SQLGETVALUE(
      "SELECT IFNULL(GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX SEPARATOR ','), '') FROM "
      "information_schema.statistics WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=%1 AND "
      "INDEX_NAME=%2",
      Value(""), table, index));
}

// Keys that make the server refuse a daily-file line, a transaction or a
// funding row posted twice, added to databases made before they existed.
void UpgradePostingKeys(const std::string& common) {
  DBCHECKFIELD("transaction", "LoadKey", "VARCHAR(80) COLLATE utf8mb4_bin DEFAULT NULL", "EntryMethod");
  if (!DBADDUNIQUE("transaction", "LoadKey", "`LoadKey`"))
    Stop("Cannot update database\r\nAdd LoadKey index to transaction table", "CorvantaAdm");
  // The column stays NOT NULL, as it was and as a new database has it.
  DBSIZEFIELD("tranreference", "RefValue", "VARCHAR(100) NOT NULL");
  // The merchant key also covers the reference type (the interchange review).
  if (SQLGETVALUE("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema=DATABASE() "
                  "AND table_name='tranreference' AND index_name='MerchID'")
          .Number() == Decimal(1))
    OSERVER->Execute("ALTER TABLE tranreference DROP INDEX `MerchID`, ADD INDEX `MerchID` (MerchID, RefType, TranCode)");
  if (!DBHASINDEX("DailyFiles", "Name", common)) DBADDINDEX("DailyFiles", "Name", "Source, Name", common);
  // Funding rows: the key columns must not be NULL (NULLs never collide in a
  // unique key). Rows that already break the key stay as they are and are
  // reported: deleting ledger rows is for a person to decide.
  // Each change is sent only when it is still needed, so a check run again
  // writes nothing (an ALTER of a large ledger copies the whole table).
  struct KeyColumn {
    const char* name;
    const char* type;
    const char* def;
  };
  for (const KeyColumn& k : {KeyColumn{"MerchID", "char(8)", "CHAR(8) DEFAULT ''"},
                             KeyColumn{"FileName", "char(20)", "CHAR(20) DEFAULT ''"},
                             KeyColumn{"RefNum", "char(40)", "CHAR(40) DEFAULT ''"},
                             KeyColumn{"SettNum", "char(6)", "CHAR(6) DEFAULT ''"}}) {
    const std::string col = k.name;
    if (!SQLGETLIST("SELECT 1 FROM funding WHERE `" + col + "` IS NULL LIMIT 1").empty())
      OSERVER->Execute("UPDATE funding SET `" + col + "`='' WHERE `" + col + "` IS NULL");
    Value have = SQLGETVALUE(
        "SELECT CONCAT(LOWER(COLUMN_TYPE),'|',IFNULL(COLUMN_DEFAULT,'NULL')) FROM "
        "information_schema.columns WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='funding' "
        "AND COLUMN_NAME=%1",
        Value(""), col);
    // The server shows a text default quoted ('') since MariaDB 10.2.7.
    const std::string want = std::string(k.type) + "|''";
    if (XTOC(have) != want) OSERVER->Execute("ALTER TABLE funding MODIFY `" + col + "` " + k.def);
  }
  // Terminal ids of daily-file rows are longer than the old 8 characters.
  DBSIZEFIELD("funding", "TermID", "VARCHAR(20)");
  if (!DBHASINDEX("funding", "MerchFile")) DBADDINDEX("funding", "MerchFile", "MerchID, FileName, RefNum");
  // Settlement rows carry their settlement number as RefNum, so the key need
  // not hold SettNum (marking rows settled then rewrites no unique key).
  if (!SQLGETLIST("SELECT 1 FROM funding WHERE TranType='SETT' AND RefNum='' AND SettNum<>'' LIMIT 1")
           .empty())
    OSERVER->Execute("UPDATE funding SET RefNum=SettNum WHERE TranType='SETT' AND RefNum='' AND SettNum<>''");
  bool keyed = true;
  const std::string postOnce = IndexColumns("funding", "PostOnce");
  if (postOnce.empty())
    keyed = DBADDUNIQUE("funding", "PostOnce", "MerchID, DateTime, FileName, RefNum");
  else if (postOnce != "MerchID,DateTime,FileName,RefNum")
    // One statement: refused by rows the shorter key finds twice, it leaves the old key.
    keyed = OSERVER->Execute(
        "ALTER TABLE funding DROP INDEX `PostOnce`, "
        "ADD UNIQUE INDEX `PostOnce` (MerchID, DateTime, FileName, RefNum)");
  if (!keyed)
    OPERATOR().Message(MsgKind::Exclamation, "Update Database",
                       "The funding ledger holds rows posted twice, so the server cannot yet refuse "
                       "new duplicates.\r\nThe program still checks each new row; please have the "
                       "duplicate rows reviewed.");
  // The payout finds a settlement's rows by number and merchant.
  const std::string settNum = IndexColumns("funding", "SettNum");
  if (settNum.empty())
    DBADDINDEX("funding", "SettNum", "SettNum, MerchID");
  else if (settNum != "SettNum,MerchID")
    OSERVER->Execute("ALTER TABLE funding DROP INDEX `SettNum`, ADD INDEX `SettNum` (SettNum, MerchID)");
}

// Keys added for the queries of billing, reports, templates and user groups. A unique
// key the stored rows already break is reported and tried again next time.
void UpgradeQueryKeys(const std::string& common) {
  struct Key {
    const char* table;
    const char* name;
    const char* columns;
    bool unique;
    bool inCommon;
  };
  for (const Key& k : {Key{"posttran", "InStmt", "`InStmt`, `DateTime`", false, false},
                       Key{"DlrCharge", "InStmt", "`InStmt`, `Date`", false, false},
                       // A merchant's start date (its first audited change).
                       Key{"MerchAudit", "MerchDate", "`MerchID`, `DateTime`", false, false},
                       // One residual row per merchant and month.
                       Key{"MerchRevenue", "MonthMerch", "`Month`, `MerchID`", true, false},
                       Key{"transaction", "MerchPost", "`MerchantID`, `PostDate`", false, false},
                       Key{"RecBilling", "Template", "`TemplateID`", false, false},
                       Key{"usergroups", "GroupMember", "`GpName`, `UserID`", true, false},
                       Key{"templates", "version", "`Type`, `Name`, `Dealer`", true, true},
                       Key{"templatemap", "company_action", "`Company`, `Class`, `Action`", true, true}}) {
    const std::string db = k.inCommon ? common : std::string();
    if (DBHASINDEX(k.table, k.name, db)) continue;
    if (!k.unique) {
      DBADDINDEX(k.table, k.name, k.columns, db);
    } else if (!DBADDUNIQUE(k.table, k.name, k.columns, db)) {
      OSERVER->Error();
      OPERATOR().Message(MsgKind::Exclamation, "Update Database",
                         std::string("Table ") + k.table + " holds rows that repeat " + k.columns +
                             "\r\nThe key " + k.name + " was not added; remove the repeated rows.");
    }
  }
}

// A device's journal is keyed by serial and time: Import Inventory looks up
// each entry it copies, which by serial alone reads the device's whole
// journal once per entry.
void UpgradeJournalKey() {
  if (IndexColumns("invactivity", "Serial") == "Serial")
    OSERVER->Execute(
        "ALTER TABLE InvActivity DROP INDEX `Serial`, ADD INDEX `Serial` (`Serial`, `LogDT`)");
}

// One live device row per serial. A database that already holds two live rows
// of a serial keeps working without the key: the serials are reported for a
// person to sort out, and the check tries again next time.
void UpgradeDeviceSerial() {
  if (DBTABLEHASFIELD("Device", "SerialLive")) return;
  const Array twice = SQLGETLIST(
      "SELECT Serial FROM Device WHERE Status<>'EXPT' GROUP BY Serial HAVING COUNT(*)>1");
  if (!twice.empty()) {
    std::string list;
    for (const Value& r : twice)  // a one-column list holds the values themselves
      list += "\r\n" + ALLTRIM(XTOC(r.IsArray() && !r.Arr().empty() ? r.Arr()[0] : r));
    OPERATOR().Message(MsgKind::Info, "Update Database",
                       "These serial numbers have more than one device that is not exported:" + list +
                           "\r\nDevices keep working; two workstations can still add one serial twice "
                           "until these are sorted out.");
    return;
  }
  OSERVER->Execute(
      "ALTER TABLE `Device` ADD COLUMN `SerialLive` VARCHAR(20) AS (IF(`Status` = 'EXPT', NULL, "
      "`Serial`)) PERSISTENT, ADD UNIQUE KEY `SerialLive` (`SerialLive`)");
}

// Card payers' card numbers and expiries (merchant BankAcct / BankTransit)
// are kept sealed, which needs wider columns; the merchants module seals the
// values older versions stored (MERCHSEALCARDDATA).
void UpgradeCardColumns() {
  DBSIZEFIELD("merchant", "BankTransit", "VARCHAR(128)");
  DBSIZEFIELD("merchant", "BankAcct", "VARCHAR(128)");
}

// Columns that hold a whole report or document: MEDIUMTEXT, as a TEXT value
// over 64 KB is refused under the strict session mode. Databases made with
// TEXT there are widened; the column keeps its character set, collation and
// NULL rule, and its stored values as they are. One read finds what is still
// TEXT in both databases, one ALTER per table widens it; a refused ALTER is
// only logged, as a widened e-mail column is, and tried again next time.
void UpgradeDocumentColumns(const std::string& common) {
  static const struct {
    const char* table;
    const char* column;
    bool inCommon;
  } kColumns[] = {{"Statements", "Statement", false}, {"Statements", "StatePDF", false},
                  {"Statements", "StmtData", false},  {"MailOut", "Body", false},
                  {"funding", "Cargo", false},        {"MerchRevenue", "HtmlDetail", false},
                  {"MerchRevenue", "RevGrid", false}, {"DlrRevenue", "Detail", false},
                  {"DlrRevenue", "HtmlDetail", false}, {"Settings", "VarData", false},
                  {"Settings", "VarData", true}};
  Array wanted, tables;
  for (const auto& c : kColumns) {
    wanted.push_back(Value(LowerAscii(std::string(c.inCommon ? common : CDATABASE) + "." + c.table +
                                      "." + c.column)));
    tables.push_back(Value(LowerAscii(c.table)));
  }
  // The schemas and tables are named, so the server opens only those.
  const Array rows = SQLGETLIST(
      "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, IS_NULLABLE, CHARACTER_SET_NAME, "
      "COLLATION_NAME FROM information_schema.columns WHERE TABLE_SCHEMA IN %2 AND TABLE_NAME IN "
      "%3 AND DATA_TYPE IN ('tinytext','text') AND "
      "LOWER(CONCAT(TABLE_SCHEMA,'.',TABLE_NAME,'.',COLUMN_NAME)) IN %1 "
      "ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION",
      Value(wanted), Value(Array{Value(CDATABASE), Value(common)}), Value(tables));
  std::map<std::string, std::string> alters;  // schema.table -> its MODIFY clauses
  for (const Value& row : rows) {
    if (!row.IsArray() || row.Arr().size() < 6) continue;
    const Array& r = row.Arr();
    std::string& sql = alters[Qualified(XTOC(r[1]), XTOC(r[0]))];
    sql += std::string(sql.empty() ? "" : ",") + " MODIFY `" + Name(XTOC(r[2])) + "` MEDIUMTEXT" +
           (r[4].IsNil() || XTOC(r[4]).empty() ? "" : " CHARACTER SET " + Name(XTOC(r[4]))) +
           (r[5].IsNil() || XTOC(r[5]).empty() ? "" : " COLLATE " + Name(XTOC(r[5]))) +
           (XTOC(r[3]) == "NO" ? " NOT NULL" : " NULL");
  }
  for (const auto& [table, modify] : alters) OSERVER->Execute("ALTER TABLE " + table + modify);
}

std::vector<std::function<void()>>& LaterSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

}  // namespace

void FIXDBADDSTEP(std::function<void()> step) {
  if (step) LaterSteps().push_back(std::move(step));
}

void FIXDBRUN() {
  const std::string common = COMMONDB;
  OPERATOR().Status("Checking database structure");
  CreateOrStop("templates", common, "common", "templates");
  // Whatever the company database lacks of the program's tables, before the
  // steps that change them.
  FIXDBCREATEMISSING("company", CDATABASE);
  if (!DBHASINDEX("attachfile", "Note")) DBADDINDEX("attachfile", "Note", "Note(40)");
  DBCHECKFIELD("Merchant", "Class", "CHAR(20)");
  CreateOrStop("templatemap", common, "common", "TemplateMap");
  CreateOrStop("mimefiles", common, "common", "mimefiles");
  // And the rest of the common database's tables.
  FIXDBCREATEMISSING("common", common);
  DBCHECKFIELD("mimefiles", "UniqueFilename", "char(60)", "id", nullptr, common);
  for (auto [table, column] : {std::pair{"merchant", "Email"}, {"dealer", "Email"},
                               {"webusers", "Email"}, {"mailout", "Recip"}})
    DBSIZEFIELD(table, column, "VARCHAR(255)");
  Value fillDefault("DEFAULT"), fillEmpty("");
  DBCHECKFIELD("TemplateMap", "Class", "CHAR(20)", "Company", &fillDefault, common);
  DBCHECKFIELD("merchappinv", "PlatID", "CHAR(60)", "DTExpire", &fillEmpty);
  DBCHECKFIELD("merchant", "PlatID", "CHAR(60)", "HSTProv", &fillEmpty);
  // A charge posted from the window carries its own identity, so a repeated
  // post is refused by the server (rows of other programs leave it NULL).
  DBCHECKFIELD("posttran", "PostKey", "CHAR(32) DEFAULT NULL", "InStmt");
  if (!DBHASINDEX("posttran", "PostKey")) DBADDUNIQUE("posttran", "PostKey", "`PostKey`");
  // A statement is e-mailed once: its row says when.
  DBCHECKFIELD("Statements", "Mailed", "DATETIME DEFAULT NULL", "PrePaid");
  UpgradePostingKeys(common);
  UpgradeDeviceSerial();
  UpgradeJournalKey();
  UpgradeQueryKeys(common);
  UpgradeCardColumns();
  UpgradeDocumentColumns(common);
  for (const auto& step : LaterSteps()) step();
  OPERATOR().Status("");
  if (Store().save) Store().save(CBUILD);
}

namespace {

bool CheckDue() {
  std::string stored = Store().load();
  bool due = BUILDCOMPARE(CBUILD, stored) > 0;
  const std::string& suffix = Store().developerHostSuffix;
  if (!due && OPMODE == "DEBUG" && !suffix.empty() && CSERVER.size() >= suffix.size() &&
      CSERVER.compare(CSERVER.size() - suffix.size(), suffix.size(), suffix) == 0)
    due = true;
  return due;
}

}  // namespace

bool FIXDBCHECKALL() {
  if (LREMOTEMODE || !Store().load) return false;
  if (!CheckDue()) return false;
  // Workstations that start a new build together take turns: the first runs
  // the check, the others wait for it and then find the build stored. One
  // lock for the whole server, as the common database is every company's.
  // Should the wait run out, the check runs anyway: each step tests before
  // it changes and accepts what another workstation changed meanwhile.
  DbNamedLock turn("corvanta.fixdb", FIXDBLOCKWAITSECONDS);
  if (turn.Held() && !CheckDue()) return false;
  FIXDBRUN();
  return true;
}
