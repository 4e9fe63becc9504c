// Change Merchant ID: one database transaction over every column of the
// company and gateway databases that holds the merchant's ID.
#include <algorithm>
#include <map>
#include <set>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "tools/Migrate.h"
#include "tools/MigrateSql.h"
#include "workflow/ToDoTaskCls.h"

namespace {

constexpr const char* kTitle = "Change Merchant ID";
constexpr const char* kMidTitle = "Change MID";
constexpr const char* kAskTitle = "Change MerchantID";
constexpr const char* kImportsSetting = "Data Imports";

MidColumn C(std::string table, std::string column) {
  return {"", std::move(table), std::move(column), "", {}, false};
}
MidColumn When(std::string table, std::string column, std::string when,
               std::vector<std::string> values) {
  return {"", std::move(table), std::move(column), std::move(when), std::move(values), false};
}

std::string Where(const MidColumn& c) {
  return MIGRATEIDENT(c.database.empty() ? CDATABASE : c.database, c.table);
}

// "`c`=%2", or for a command "ends with %2"; %3 the condition's values.
std::string Match(const MidColumn& c, const char* id) {
  const std::string col = SQLQUOTEIDENT(c.column);
  std::string m = c.suffix ? "CHAR_LENGTH(" + col + ")>=CHAR_LENGTH(" + id + ") AND RIGHT(" + col +
                                 ",CHAR_LENGTH(" + id + "))=" + id
                           : col + "=" + id;
  if (!c.whenColumn.empty()) m += " AND " + SQLQUOTEIDENT(c.whenColumn) + " IN %3";
  return m;
}

Value WhenValues(const MidColumn& c) {
  Array v;
  for (const auto& w : c.whenValues) v.push_back(Value(w == "@company" ? CDATABASE : w));
  return Value(std::move(v));
}

std::string UpdateStatement(const MidColumn& c, const std::string& oldId,
                            const std::string& newId) {
  const std::string col = SQLQUOTEIDENT(c.column);
  const std::string set =
      c.suffix ? col + "=CONCAT(LEFT(" + col + ",CHAR_LENGTH(" + col + ")-CHAR_LENGTH(%2)),%1)"
               : col + "=%1";
  // The database's name is put in after the values: a "%" in it is its own.
  return "UPDATE " + Where(c) +
         SQLSUBSTITUTE(" SET " + set + " WHERE " + Match(c, "%2"), newId, oldId, WhenValues(c));
}

// The columns of the list that this database has (an older database may lack
// a table of another program: it holds no merchant there). Tables that could
// not be rolled back go to `notTransactional`.
std::vector<const MidColumn*> PresentColumns(std::vector<std::string>& notTransactional) {
  const MigrateCatalogue cat = MIGRATECATALOGUE({CDATABASE, GATEWAYDB});
  std::vector<const MidColumn*> out;
  std::set<std::string> reported;
  for (const MidColumn& c : MIGRATEMIDCOLUMNS()) {
    const std::string db = c.database.empty() ? CDATABASE : c.database;
    if (!cat.HasColumn(db, c.table, c.column)) continue;
    if (!c.whenColumn.empty() && !cat.HasColumn(db, c.table, c.whenColumn)) continue;
    if (!cat.Transactional(db, c.table) && reported.insert(db + "." + c.table).second)
      notTransactional.push_back(db + "." + c.table);
    out.push_back(&c);
  }
  const std::string transfers = std::string(GATEWAYDB) + ".transfers";
  if (cat.HasColumn(GATEWAYDB, "transfers", "Cargo") && !cat.Transactional(GATEWAYDB, "transfers"))
    notTransactional.push_back(transfers);
  return out;
}

// Where the ID is already in use: "table.column" of each column holding it.
// Audit lines are left out: an earlier change leaves one under the ID it
// gave up (the other workstations' cue), and a merchant given that ID back
// keeps it in its history.
std::vector<std::string> UsedIn(const std::vector<const MidColumn*>& cols, const std::string& id) {
  std::string sql;
  for (const MidColumn* c : cols) {
    if (c->table == "merchaudit") continue;
    if (!sql.empty()) sql += " UNION ALL ";
    sql += "(SELECT " + SQLWRAP(Value(c->table + "." + c->column)) + " FROM " + Where(*c) +
           SQLSUBSTITUTE(" WHERE " + Match(*c, "%2") + " LIMIT 1)", Value(), id, WhenValues(*c));
  }
  std::vector<std::string> out;
  if (sql.empty()) return out;
  for (const Value& v : SQLGETLIST(sql)) out.push_back(v.Text());
  return out;
}

// The hourly import's entries whose local merchant is the old ID.
bool MoveDataImports(const std::string& oldId, const std::string& newId, std::string& error) {
  OSERVER->Error();
  const MapRef row = SQLGETHASH(
      "SELECT VarValue, VarData FROM Settings WHERE VarName=%1 FOR UPDATE", kImportsSetting);
  if (OSERVER->NetErr()) {
    error = "Settings: " + OSERVER->Error();
    return false;
  }
  if (!row || row->Empty()) return true;
  Value list = SETTDECODE(XTOC(row->Get("VarValue")), XTOC(row->Get("VarData")), Value(Array{}));
  if (!list.IsArray()) return true;
  bool any = false;
  for (const Value& e : *list.ArrayPtr()) {
    if (!e.IsArray() || e.ArrayPtr()->empty()) continue;
    Value& local = (*e.ArrayPtr())[0];
    if (STRSAMEC(ALLTRIM(XTOC(local)), oldId)) {
      local = Value(newId);
      any = true;
    }
  }
  if (any && !SETTSAVE(kImportsSetting, list)) {
    error = std::string("Settings: ") + kImportsSetting + " could not be stored";
    return false;
  }
  return true;
}

// Transfers the gateway captured and this company has not posted yet name
// the merchants by ID in their cargo; they are posted under the new one.
bool MovePendingTransfers(const std::string& oldId, const std::string& newId, long long& rows,
                          std::string& error) {
  const std::string table = MIGRATEIDENT(GATEWAYDB, "transfers");
  OSERVER->Error();
  const Array found =
      SQLGETLIST("SELECT id, Cargo FROM " + table +
                     " WHERE RepDb=%1 AND Captured='N' AND Cargo LIKE %2 FOR UPDATE",
                 CDATABASE, "%" + SQLLIKEESCAPE(oldId) + "%");
  if (OSERVER->NetErr()) {
    error = "transfers: " + OSERVER->Error();
    return false;
  }
  std::vector<std::pair<Value, std::string>> cargos;
  for (const Value& r : found) {
    if (!r.IsArray() || r.ArrayPtr()->size() < 2) continue;
    TagValue cargo(XTOC((*r.ArrayPtr())[1]));
    bool changed = false;
    for (const char* tag : {"SendMID", "RecvMID"}) {
      if (STRSAMEC(ALLTRIM(cargo.GetValue(tag)), oldId)) {
        cargo.SetValue(tag, Value(newId));
        changed = true;
      }
    }
    if (changed) cargos.emplace_back((*r.ArrayPtr())[0], cargo.GetTVString());
  }
  std::string why;
  if (!MIGRATESETMANY(table, "id", "Cargo", cargos, why)) {
    error = "transfers: " + why;
    return false;
  }
  rows += static_cast<long long>(cargos.size());
  return true;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

}  // namespace

const std::vector<MidColumn>& MIGRATEMIDCOLUMNS() {
  static const std::vector<MidColumn> cols = [] {
    std::vector<MidColumn> c;
    for (const char* t :
         {"acqrevenue", "agentmap", "appfiller", "attachfile", "dlrcharge", "errormsg", "funding",
          "mailout", "merchant", "merchaudit", "merchrevenue", "notes", "recbilling", "schedule",
          "statements", "terminalid", "tranreference", "webusers"})
      c.push_back(C(t, "MerchID"));
    // Tables of the schema that also key rows by the merchant.
    for (const char* t : {"merchcost", "elavonpapi", "TouchPointSent", "dlrrecchrg",
                          "paymetemplates", "FundPayItem", "CCPayLog", "BillCollect", "WebSession"})
      c.push_back(C(t, "MerchID"));
    // The merchant's default web login (and its sessions) carry the ID as
    // their user ID; the merchant editor finds the login by it.
    c.push_back(C("webusers", "UserID"));
    c.push_back(C("WebSession", "UserID"));
    c.push_back(C("actmerc", "KVMerchID"));
    c.push_back(C("device", "Location"));
    c.push_back(C("invactivity", "Location"));
    c.push_back(C("posttran", "MerchantID"));
    c.push_back(C("softwarelic", "CreditTermID"));
    // Transfers name the merchant on the other side of each transfer.
    c.push_back(When("funding", "CardNum", "TranType", {"XFER"}));
    c.push_back(When("funding", "Source", "TranType", {"XFER"}));
    c.push_back(When("transaction", "CardNum", "TranType", {"XFER", "XREV"}));
    // The terminal scheduler's commands end with the merchant ID.
    MidColumn cmd = C("TaskSchedule", "Command");
    cmd.suffix = true;
    c.push_back(cmd);
    c.push_back(C("transaction", "MerchantID"));
    MidColumn term{GATEWAYDB, "TermInfo", "ReportingMerchID", "ReportingDb", {"@company"}, false};
    c.push_back(term);
    return c;
  }();
  return cols;
}

const std::vector<MidExcluded>& MIGRATEMIDEXCLUDED() {
  static const std::vector<MidExcluded> ex = {
      {"", "ActMerc", "MerchantID", "the debit host's own merchant number (15 characters)"},
      {"", "ActTerm", "id_Merchant", "the id of the terminal's ActMerc row"},
      {"", "funding", "SourceMID", "the acquirer's merchant number"},
  };
  return ex;
}

std::string MIGRATENEWMIDOK(const std::string& typed) {
  const std::string id = UpperAscii(ALLTRIM(typed));
  if (id.size() != 8) return "";
  for (unsigned char ch : id)
    if (!std::isalnum(ch)) return "";
  return id;
}

MidChangeResult MIGRATECHANGEMIDRUN(const std::string& oldTyped, const std::string& newTyped) {
  MidChangeResult r;
  const std::string newId = MIGRATENEWMIDOK(newTyped);
  if (newId.empty()) {
    r.error = "New Merchant ID " + ALLTRIM(newTyped) + " is not valid";
    return r;
  }
  OPERATOR().Status("Checking the tables that hold merchant IDs");
  std::vector<std::string> notTransactional;
  const auto cols = PresentColumns(notTransactional);
  if (!notTransactional.empty()) {
    r.error = "These tables cannot undo a change that fails half way, so nothing was changed: " +
              JOINTEXT(notTransactional, ", ");
    return r;
  }
  const auto used = UsedIn(cols, newId);
  if (OSERVER->NetErr()) {
    r.error = OSERVER->Error();
    return r;
  }
  if (!used.empty()) {
    r.error = "New Merchant ID " + newId + " is already used in " + JOINTEXT(used, ", ");
    return r;
  }

  DbTransaction tx;
  if (!tx.Open()) {
    r.error = tx.Error();
    return r;
  }
  // The stored spelling of the old ID, locked until the end.
  OSERVER->Error();
  const Value stored = SQLGETVALUE("SELECT MerchID FROM merchant WHERE MerchID=%1 FOR UPDATE",
                                   Value(), ALLTRIM(oldTyped));
  if (OSERVER->NetErr()) {
    r.error = OSERVER->Error();
    return r;
  }
  if (stored.IsNil()) {
    r.error = "Merchant ID " + ALLTRIM(oldTyped) + " does not exist";
    return r;
  }
  const std::string oldId = XTOC(stored);

  const size_t total = cols.size() + 2;
  size_t step = 0;
  for (const MidColumn* c : cols) {
    ++step;
    std::string text = "Updating table " + c->table + " ( " + std::to_string(step) + " of " +
                       std::to_string(total) + " )";
    if (c->table == "transaction" && c->column == "MerchantID")
      text += " this one may take a while";
    OPERATOR().Status(text);
    std::string why;
    if (!SQLEXEC(UpdateStatement(*c, oldId, newId), &why)) {
      r.error = c->table + "." + c->column + ": " + why;
      return r;
    }
    const auto n = static_cast<long long>(OSERVER->AffectedRows());
    if (c->table == "merchant" && n != 1) {
      r.error = "Merchant ID " + oldId + " does not exist";
      return r;
    }
    r.rows += n;
  }
  OPERATOR().Status("Updating table Settings ( " + std::to_string(++step) + " of " +
                    std::to_string(total) + " )");
  bool ok = MoveDataImports(oldId, newId, r.error);
  OPERATOR().Status("Updating table transfers ( " + std::to_string(++step) + " of " +
                    std::to_string(total) + " )");
  ok = ok && MovePendingTransfers(oldId, newId, r.rows, r.error);

  if (ok) {
    ToDoTask note;
    note.User = CUSER;
    note.Date = DTNOW();
    note.MerchID = newId;
    note.Descrip = "MID changed from " + oldId + " to " + newId;
    ok = note.Save();
    if (!ok) r.error = "Notes: " + OSERVER->Error();
  }
  // The audit line under the old ID stays there: the minute flush of every
  // other workstation drops the merchant it cached under that ID.
  ok = ok && MERCHADDAUDIT(newId, "Merchant ID changed from " + oldId + " to " + newId) &&
       MERCHADDAUDIT(oldId, "Merchant ID changed to " + newId);
  if (ok && !tx.Commit()) {
    ok = false;
    r.error = tx.Error();
  }
  if (!ok) {
    if (r.error.empty()) r.error = "The merchant audit could not be written";
    tx.Rollback();
    CACHEREMOVE("Settings", kImportsSetting);
    return r;
  }
  MERCHCACHECLEAR(oldId);
  MERCHCACHECLEAR(newId);
  r.changed = true;
  return r;
}

void MIGRATECHANGEMID() {
  if (!CHECKPERMISSION("V", true)) return;
  const auto typedOld = OPERATOR().Input(kAskTitle, "Existing Merchant ID", "");
  if (!typedOld) return;
  // An empty ID is no merchant's: the box says so.
  const std::string oldId = ALLTRIM(*typedOld);
  if (!MERCHEXIST(oldId)) return Stop(kMidTitle, "Merchant ID " + oldId + " does not exist");
  const auto typedNew = OPERATOR().Input(kAskTitle, "New Merchant ID", "");
  if (!typedNew) return;
  const std::string newId = MIGRATENEWMIDOK(*typedNew);
  if (newId.empty())
    return Stop(kMidTitle, "New Merchant ID " + ALLTRIM(*typedNew) + " is not valid");
  if (MERCHEXIST(newId))
    return Stop(kMidTitle, "New Merchant ID " + newId + " already belongs to a merchant");
  if (!OPERATOR().OkCancel(kTitle, "Change " + oldId + " to " + newId + " ?")) return;
  const MidChangeResult r = MIGRATECHANGEMIDRUN(oldId, newId);
  OPERATOR().Status("");
  if (!r.changed) return Stop(kTitle, "The merchant ID was not changed.\r\n\r\n" + r.error);
  OPERATOR().Message(MsgKind::Info, kTitle, "Merchant ID has been changed to " + newId);
}
