/*
 * Copies new transaction rows from other company databases on the same server into this one, one
 * settings entry at a time. TRANIMPORTEXECUTE takes a per-company server lock and reads entries
 * and sources fresh from the settings. It then walks the active entries on one Session, whose
 * second connection keeps the source database selected. For each entry ReadSource reads one batch
 * above the entry's watermark, and WriteBatch inserts only the rows whose LoadKey is not already
 * here and moves the watermark inside the same database transaction. The local column list is read
 * once per run and shared by every entry; the label and unlinked-merchant helpers read the same
 * settings.
 */
#include "acquirers/TranImport.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "shell/ActivityLog.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"

namespace {

constexpr const char* kImports = "Data Imports";
constexpr const char* kSources = "Data Import Sources";
constexpr const char* kTitle = "Data Import";
// Shown as the last date-time of an entry whose stored date-time is empty (see TRANIMPORTENTRY),
// so the merchant label never ends blank.
constexpr const char* kNoTran = "<no tran loaded>";
constexpr const char* kCRLF = "\r\n";

// Numbers go through STRT so a watermark stored as a number or as text parses the same way in
// TRANIMPORTENTRY and MoveWatermark.
std::string TextOf(const Value& v) {
  if (v.IsNumber()) return STRT(v.Number());
  return ALLTRIM(XTOC(v));
}

// The name is kept to 64 characters; when prefix plus database would pass that, the database part
// becomes its MD5 hex digest, which still gives one lock per company.
std::string LockName() {
  std::string name = "corvanta.tranimport." + CDATABASE;
  return name.size() <= 64 ? name : "corvanta.tranimport." + MD5HEX(CDATABASE);
}

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values, which is
// undefined behaviour.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Columns are matched by name without case; a value goes across only when
// both columns hold the same kind of value (texts and dates as text alike).
char KindGroup(int type) {
  const char k = MYSQLKIND(type);
  return k == 'M' ? 'C' : k;
}

// The second connection, the source database selected on it, and the
// sources that could not be used this run (their further entries are
// skipped, never run against another source's database).
struct Session {
  std::shared_ptr<TMySQLServer> conn;
  // Set after the first failed connect so later sources are not retried; each of them is then
  // added to `failed` at once.
  bool connFailed = false;
  std::string selected;  // database selected on conn, "" none
  // Source names (upper case) that failed this run; Use refuses them without a new connect or
  // message.
  std::set<std::string> failed;
  // The databases the server lists to this account (lower case), read once:
  // a source is taken by the server's own name, whatever characters it holds.
  std::optional<std::set<std::string>> listed;

  // The first call fills the set from ListDBs (trimmed, lower case); later calls use it, so a
  // database created during the run is not seen.
  bool Listed(const std::string& database) {
    if (!listed) {
      listed.emplace();
      for (const std::string& name : conn->ListDBs()) listed->insert(Lower(ALLTRIM(name)));
    }
    return listed->count(Lower(database)) > 0;
  }

  // Returns true at once when the source's database is already selected, which the source-sorted
  // entry order makes the usual case. The twin connection is opened only on the first source that
  // needs it.
  bool Use(const TranImportSource& src) {
    if (failed.count(src.name)) return false;
    if (!selected.empty() && selected == Lower(src.database)) return true;
    OPERATOR().Status("Connecting to " + src.name);
    if (!conn && !connFailed) {
      conn = OSERVER->Twin();
      if (conn->NetErr()) {
        conn.reset();
        connFailed = true;
        OPERATOR().Message(MsgKind::Stop, kTitle, "Cannot connect to server");
      }
    }
    if (connFailed) {
      failed.insert(src.name);
      return false;
    }
    // Cleared before switching so a failed SelectDB never leaves the earlier database recorded as
    // selected for the next entry.
    selected.clear();
    if (!Listed(src.database) || !conn->SelectDB(src.database)) {
      conn->Error();
      failed.insert(src.name);
      OPERATOR().Message(MsgKind::Stop, kTitle, "Cannot connect to database " + src.name);
      return false;
    }
    selected = Lower(src.database);
    return true;
  }
};

// The local table's columns once per run: name and kind group, in order.
struct LocalColumn {
  std::string name;
  char kind;
};
// Reads column names and kinds with a LIMIT 0 query. On a network error the cache stays empty, so
// the next entry tries again and the caller counts this one failed.
const std::vector<LocalColumn>& LocalColumns(std::vector<LocalColumn>& cache) {
  if (!cache.empty()) return cache;
  auto q = OSERVER->Query("SELECT * FROM `transaction` LIMIT 0");
  if (q->NetErr()) return cache;
  for (const TMySQLField& f : q->aFieldStruct())
    cache.push_back({f.ColumnName(), KindGroup(f.type)});
  return cache;
}

// Rows read from the source for one entry, ready to write here.
struct ReadBatch {
  std::vector<std::string> columns;  // local columns written, in order
  std::vector<Array> rows;           // values in `columns` order
  std::vector<std::string> keys;     // LoadKey of each row
  int64_t lastCode = 0;              // highest TranCode read
  std::string lastDateTime;          // DateTime of the last row read
  bool ok = true;
  std::string error;
};

// Length is compared first so unequal names skip the upper-casing.
bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// One query per entry: the rows above the entry's lastCode in TranCode order, at most
// TRANIMPORTBATCH. The first callback maps columns from the field list and the second builds each
// row. Local column 0 is never copied, leaving TranCode to this table.
ReadBatch ReadSource(TMySQLServer& conn, const TranImportSource& src, const TranImportEntry& e,
                     const std::vector<LocalColumn>& local) {
  ReadBatch b;
  // Which remote column feeds each local one (-1 none), and the special ones.
  std::vector<int> from;
  // codeAt stays 0 when the source has no column named TranCode; dateAt -1 leaves lastDateTime
  // empty.
  int codeAt = 0, dateAt = -1;
  int merchCol = -1, cargoCol = -1, keyCol = -1;
  const std::string sql = SQLSUBSTITUTE(
      "SELECT * FROM `transaction` WHERE MerchantID=%1 AND TranCode>%2 ORDER BY TranCode LIMIT %3",
      e.remote, Decimal(e.lastCode), TRANIMPORTBATCH);
  const bool read = conn.Scan(
      sql,
      [&](const TMySQLFieldList& fields) {
        auto remoteAt = [&](const std::string& name) {
          for (size_t i = 0; i < fields.size(); ++i)
            if (Same(fields[i].ColumnName(), name)) return static_cast<int>(i);
          return -1;
        };
        if (int at = remoteAt("TranCode"); at >= 0) codeAt = at;
        dateAt = remoteAt("DateTime");
        // Every local column but the first (TranCode); MerchantID and LoadKey
        // are this database's own.
        for (size_t i = 1; i < local.size(); ++i) {
          const LocalColumn& c = local[i];
          int at = remoteAt(c.name);
          const bool own = Same(c.name, "MerchantID") || Same(c.name, "LoadKey");
          // A source column feeds a local one only with the same name and kind group. For example,
          // a local column absent from the source, or a text column facing a numeric one, is left
          // out of the INSERT.
          if (!own && (at < 0 || KindGroup(fields[static_cast<size_t>(at)].type) != c.kind))
            continue;
          // Positions are recorded in b.columns, not in `local`, because the skipped columns make
          // the two differ.
          if (Same(c.name, "MerchantID")) merchCol = static_cast<int>(b.columns.size());
          if (Same(c.name, "LoadKey")) keyCol = static_cast<int>(b.columns.size());
          if (Same(c.name, "Cargo")) cargoCol = static_cast<int>(b.columns.size());
          b.columns.push_back(c.name);
          from.push_back(own ? -1 : at);
        }
      },
      [&](const TMySQLRowView& row) {
        const int64_t code = Decimal::FromText(row.Text(static_cast<size_t>(codeAt))).ToInt64();
        const std::string key = TRANIMPORTKEY(src.database, code);
        Array values;
        values.reserve(b.columns.size());
        for (size_t i = 0; i < b.columns.size(); ++i) {
          const int c = static_cast<int>(i);
          if (c == merchCol) {
            values.push_back(Value(e.local));
          } else if (c == keyCol) {
            values.push_back(Value(key));
          } else {
            // Reached only for columns with a source position, since MerchantID and LoadKey are
            // handled above; a SQL NULL stays an empty Value.
            auto v = row.Optional(static_cast<size_t>(from[i]));
            if (!v) values.push_back(Value());
            else if (c == cargoCol) values.push_back(Value(TRANIMPORTCARGO(*v)));
            else values.push_back(Value(std::move(*v)));
          }
        }
        b.rows.push_back(std::move(values));
        b.keys.push_back(key);
        // Rows arrive in TranCode order, so this ends as the last row's code; max only guards
        // against disorder.
        b.lastCode = std::max(b.lastCode, code);
        if (dateAt >= 0) b.lastDateTime = std::string(row.Text(static_cast<size_t>(dateAt)));
      });
  if (!read) {
    b.ok = false;
    b.error = conn.Error();
  } else if (keyCol < 0 || merchCol < 0) {
    b.ok = false;
    b.error = "The transaction table has no MerchantID or LoadKey column";
  }
  return b;
}

std::string ColumnList(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) out += (out.empty() ? "" : ",") + SQLQUOTEIDENT(c);
  return out;
}

// Called lazily through the lambda in WriteBatch, and again to record the statement after a failed
// bulk insert.
std::string InsertStatement(const std::vector<std::string>& columns,
                            const std::vector<const Array*>& rows) {
  std::string sql = "INSERT INTO `transaction` (" + ColumnList(columns) + ") VALUES ";
  for (size_t r = 0; r < rows.size(); ++r) {
    sql += r ? ",(" : "(";
    for (size_t i = 0; i < rows[r]->size(); ++i) sql += (i ? "," : "") + SQLWRAP((*rows[r])[i]);
    sql += ")";
  }
  return sql;
}

// Matched on local, remote and source only; status is not compared, so an entry disabled meanwhile
// still gets its watermark moved.
bool SameEntry(const Value& element, const TranImportEntry& e) {
  auto stored = TRANIMPORTENTRY(element);
  return stored && STRSAME(stored->local, e.local) && STRSAME(stored->remote, e.remote) &&
         STRSAME(stored->source, e.source);
}

// Inside the entry's transaction: the stored entry list, locked, with this
// entry's watermark moved. False when the setting or the entry is gone.
bool MoveWatermark(const TranImportEntry& e, int64_t lastCode, const std::string& lastDateTime,
                   std::string* error) {
  // FOR UPDATE holds the settings row until the entry's transaction ends, so a concurrent change
  // to "Data Imports" waits instead of being overwritten.
  MapRef row = SQLGETHASH("SELECT VarValue, VarData FROM Settings WHERE VarName=%1 FOR UPDATE",
                          std::string(kImports));
  if (OSERVER->NetErr() || !row || row->Empty()) {
    *error = OSERVER->NetErr() ? OSERVER->Error() : "The setting \"Data Imports\" is gone";
    return false;
  }
  Value list = SETTDECODE(row->Get("VarValue").Text(), row->Get("VarData").Text(), Value(Array{}));
  if (!list.IsArray()) {
    *error = "The setting \"Data Imports\" is not a list";
    return false;
  }
  Array entries = list.Arr();
  for (Value& element : entries) {
    if (!SameEntry(element, e)) continue;
    Array fields = element.Arr();
    // An element stored with five fields gets a sixth slot for the TranCode; slot 3 is the
    // date-time and slot 5 the code, matching TRANIMPORTENTRY.
    fields.resize(std::max<size_t>(fields.size(), 6));
    const int64_t stored = Decimal::FromText(TextOf(fields[5])).ToInt64();
    // Example: stored 2000, batch ending at 1500 gives true without writing, so the rows still
    // commit and the watermark never moves back.
    if (stored > lastCode) return true;  // moved further meanwhile; keep it
    fields[3] = Value(lastDateTime);
    fields[5] = Value(std::to_string(lastCode));
    element = Value(std::move(fields));
    auto coded = SETTENCODE(Value(entries));
    if (!coded) break;
    if (!SQLEXEC(SQLSUBSTITUTE(
                     "UPDATE Settings SET VarValue=%1, VarData=%2, LastUpdate=%3 WHERE VarName=%4",
                     coded->varValue, coded->varData ? *coded->varData : std::string(), DTNOW(),
                     std::string(kImports)),
                 error))
      return false;
    return true;
  }
  *error = "The import entry is no longer in \"Data Imports\"";
  return false;
}

// At most 4000 characters of the statement are written, redacted, followed by the redacted error.
void WriteErrorFile(const std::string& statement, const std::string& error) {
  constexpr size_t kMax = 4000;
  std::string text = SQLREDACT(statement.substr(0, kMax));
  if (statement.size() > kMax) text += " ...";
  MEMOWRIT(PROGRAMPATH("SQLError.txt"),
           text + kCRLF + SQLREDACTERROR(error, statement.substr(0, kMax)) + kCRLF);
}

// Copies one entry's batch and moves its watermark, all or nothing; the
// number of rows written (0 also for a batch already here), -1 on failure.
int64_t WriteBatch(const TranImportEntry& e, const ReadBatch& b) {
  std::string error, failedSql;
  int64_t written = -1;
  {
    // Scoped so the transaction is finished before the error file is written and the settings
    // cache is cleared.
    DbTransaction tx;
    if (!tx.Open()) {
      error = tx.Error();
    } else {
      // Rows already here (an earlier run copied them) are left as they are.
      const Array keys(b.keys.begin(), b.keys.end());
      // Keys already present make a rerun from a watermark set back skip those rows instead of
      // failing on the unique LoadKey.
      std::set<std::string> present;
      for (const Value& k :
           SQLGETLIST("SELECT LoadKey FROM `transaction` WHERE LoadKey IN %1", Value(keys)))
        present.insert(k.Text());
      // A failed lookup leaves `error` set, which stops the row loop and every later step.
      if (OSERVER->NetErr()) error = OSERVER->Error();
      std::vector<const Array*> fresh;
      std::string text;
      for (size_t i = 0; i < b.rows.size() && error.empty(); ++i) {
        if (present.count(b.keys[i])) continue;
        fresh.push_back(&b.rows[i]);
        SQLLOADROW(text, b.rows[i]);
      }
      const auto insert = [&] { return InsertStatement(b.columns, fresh); };
      if (error.empty() && !SQLBULKINSERT("`transaction`", ColumnList(b.columns), text,
                                          fresh.size(), insert)) {
        error = OSERVER->Error();
        failedSql = insert();
      }
      // Rows first, then watermark, then commit; if any step fails, written stays -1 and nothing
      // of the entry is kept as done.
      if (error.empty() && MoveWatermark(e, b.lastCode, b.lastDateTime, &error) && tx.Commit())
        written = static_cast<int64_t>(fresh.size());
      else if (error.empty())
        error = tx.Error();
    }
  }
  if (written < 0) {
    // Gives a failure that left no message, such as an Open without one, a readable text.
    if (error.empty()) error = "No connection to server";
    WriteErrorFile(failedSql.empty() ? std::string("Import of ") + e.source + ":" + e.remote
                                     : failedSql,
                   error);
  }
  // Runs on every path so the next settings read sees the watermark as stored.
  CACHEREMOVE("Settings", kImports);
  return written;
}

// `read` counts rows even when the write fails, and `copied` excludes rows already here. Example:
// 1000 read with 40 present logs "Loaded 960 of 1000".
void ImportEntry(Session& s, const TranImportSource& src, const TranImportEntry& e,
                 const std::vector<LocalColumn>& local, TranImportTotals& totals) {
  ReadBatch b = ReadSource(*s.conn, src, e, local);
  if (!b.ok) {
    ++totals.failed;
    WriteErrorFile("Read of " + src.name + ":" + e.remote, b.error);
    return;
  }
  if (b.rows.empty()) return;
  const std::string route =
      "from merchant " + src.name + ":" + e.remote + " to Local:" + e.local;
  OPERATOR().Status("Loading " + std::to_string(b.rows.size()) + " transactions " + route);
  const int64_t written = WriteBatch(e, b);
  if (written < 0) ++totals.failed;
  totals.read += static_cast<int64_t>(b.rows.size());
  totals.copied += std::max<int64_t>(written, 0);
  ACTIVITYLOGPOST("Loaded " + std::to_string(std::max<int64_t>(written, 0)) + " of " +
                      std::to_string(b.rows.size()) + " transactions " + route,
                  "IMPORT");
}

}  // namespace

// ---- Settings -------------------------------------------------------------------

std::optional<TranImportEntry> TRANIMPORTENTRY(const Value& element) {
  // Five fields are required and the sixth is optional; without it lastCode is 0, so the next read
  // starts from TranCode>0.
  if (!element.IsArray() || element.Arr().size() < 5) return std::nullopt;
  const Array& a = element.Arr();
  TranImportEntry e;
  e.local = TextOf(a[0]);
  e.remote = TextOf(a[1]);
  e.status = TextOf(a[2]);
  e.lastDateTime = TextOf(a[3]);
  e.source = TextOf(a[4]);
  if (a.size() > 5) e.lastCode = Decimal::FromText(TextOf(a[5])).ToInt64();
  if (e.lastDateTime.empty()) e.lastDateTime = kNoTran;
  return e;
}

std::vector<TranImportEntry> TRANIMPORTENTRIES() {
  std::vector<TranImportEntry> out;
  const Value list = SETTLOAD(kImports, Value(Array{}), true);
  if (!list.IsArray()) return out;
  for (const Value& element : list.Arr())
    if (auto e = TRANIMPORTENTRY(element)) out.push_back(std::move(*e));
  return out;
}

std::vector<TranImportSource> TRANIMPORTSOURCES() {
  std::vector<TranImportSource> out;
  const Value list = SETTLOAD(kSources, Value(Array{}), true);
  if (!list.IsArray()) return out;
  for (const Value& element : list.Arr()) {
    if (!element.IsArray() || element.Arr().size() < 3) continue;
    // Slot 0 is the source name (upper-cased to match lookups) and slot 2 the database; slot 1 is
    // not read here.
    out.push_back({UpperAscii(TextOf(element.Arr()[0])), TextOf(element.Arr()[2])});
  }
  return out;
}

std::string TRANIMPORTKEY(const std::string& database, int64_t tranCode) {
  // Lower case makes the key independent of how the database name is spelled in the sources
  // setting.
  return "IMP:" + Lower(database) + ":" + std::to_string(tranCode);
}

std::string TRANIMPORTCARGO(const std::string& cargo) {
  TagValue tv(cargo);
  // Returning the input unchanged avoids re-serialising a cargo that has neither tag.
  if (!tv.Has("FUNDREF") && !tv.Has("PARENT")) return cargo;
  tv.Delete("FUNDREF");
  tv.Delete("PARENT");
  return tv.GetTVString();
}

// ---- The import ------------------------------------------------------------------

TranImportTotals TRANIMPORTEXECUTE() {
  TranImportTotals totals;
  // A timeout of 0 returns at once when another workstation holds the lock, leaving `ran` false.
  DbNamedLock lock(LockName(), 0);
  if (!lock.Held()) return totals;
  totals.ran = true;
  std::vector<TranImportEntry> entries = TRANIMPORTENTRIES();
  const std::vector<TranImportSource> sources = TRANIMPORTSOURCES();
  // Grouping by source lets Session keep one database selected across consecutive entries; the
  // stable sort keeps stored order among equal keys.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(a.source, a.local) < std::tie(b.source, b.local);
  });
  Session s;
  std::vector<LocalColumn> local;
  for (const TranImportEntry& e : entries) {
    // Entries that are not ACTIVE are not counted in totals.entries.
    if (UpperAscii(e.status) != "ACTIVE") continue;
    const std::string name = UpperAscii(e.source);
    auto src = std::find_if(sources.begin(), sources.end(),
                            [&](const TranImportSource& x) { return x.name == name; });
    if (src == sources.end()) continue;  // no such source: skipped without a word
    ++totals.entries;
    if (!s.Use(*src)) {
      ++totals.failed;
      continue;
    }
    // The local columns are read only after a source connected, and a failed read costs each such
    // entry one failure.
    if (LocalColumns(local).empty()) {
      ++totals.failed;
      continue;
    }
    ImportEntry(s, *src, e, local, totals);
  }
  if (s.conn) s.conn->Destroy();
  OPERATOR().Status("");
  return totals;
}

// ---- Labels and lists ------------------------------------------------------------

std::string TRANIMPORTLABEL(const std::string& merchId) {
  // The first entry whose local ID matches wins; a blank ID never matches and returns " ".
  const std::string id = ALLTRIM(merchId);
  for (const TranImportEntry& e : TRANIMPORTENTRIES())
    if (!id.empty() && STRSAME(e.local, id))
      return "Import " + e.status + " from " + e.remote + " {" + e.source + "} " + e.lastDateTime;
  return " ";
}

std::vector<std::string> TRANIMPUNLINKED(bool pick) {
  std::vector<std::string> ids, lines;
  // An unknown processor name gives 0 and an empty list.
  const int proc = PROIDFROMNAME("Everlink");
  if (proc == 0) return ids;
  std::set<std::string> linked;
  // Every entry counts as a link, whatever its status.
  for (const TranImportEntry& e : TRANIMPORTENTRIES()) linked.insert(UpperAscii(e.local));
  const Array rows = SQLGETLIST(
      "SELECT m.MerchID, m.Name FROM merchant m WHERE m.Status='A' AND EXISTS "
      "(SELECT 1 FROM TerminalID t WHERE t.MerchID=m.MerchID AND t.id_Proc=%1) ORDER BY m.MerchID",
      proc);
  for (const Value& r : rows) {
    const std::string id = ALLTRIM(r.Arr()[0].Text());
    if (linked.count(UpperAscii(id))) continue;
    ids.push_back(id);
    lines.push_back(id + "-" + ALLTRIM(r.Arr()[1].Text()));
  }
  if (!pick || ids.empty()) return ids;
  const int chosen = PICKLIST(lines, "Unlinked Everlink Merchants", "Please select from the list below",
                              {}, true, true)
                         .Number()
                         .ToInt64();
  // PICKLIST's answer is 1-based; 0 or an out-of-range answer opens nothing.
  if (chosen >= 1 && chosen <= static_cast<int>(ids.size()))
    MAINOPENMERCHANT(ids[static_cast<size_t>(chosen - 1)]);
  return ids;
}
