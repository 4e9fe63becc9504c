// Import Merchant and Import Inventory: a merchant with its history, or card
// terminals, copied from another company database on the same server, in
// one transaction over both company databases and the gateway database.
#include <algorithm>
#include <cctype>
#include <limits>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "dealers/AcqPro.h"
#include "dealers/DealerFunc.h"
#include "funding/Funding.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Permission.h"
#include "shell/UserLogin.h"
#include "terminals/GatewayHandlers.h"
#include "terminals/Inventory.h"
#include "tools/Migrate.h"
#include "tools/MigrateCopy.h"
#include "workflow/ToDoTaskCls.h"

namespace {

constexpr const char* kImportTitle = "Import Merchant";
constexpr const char* kInventoryTitle = "Import Inventory";
constexpr const char* kCRLF = "\r\n";

std::string& SourceDb() {
  static std::string db;
  return db;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

struct Translation {
  int64_t below;
  std::vector<std::pair<int64_t, int64_t>> pairs;
};
const Translation kAcq{10, {{12, 63}, {22, 83}, {32, 93}, {42, 32}, {53, 113}}};
const Translation kPro{11, {{12, 11}, {22, 23}, {32, 12}, {42, 33}, {44, 2}, {63, 43}}};

int64_t Translate(const Translation& t, int64_t id) {
  if (id < t.below) return id;
  for (const auto& [from, to] : t.pairs)
    if (id == from) return to;
  return 0;
}

// The same translation written for the server, over a source column.
std::string TranslateSql(const Translation& t, const std::string& column) {
  const std::string c = "s." + SQLQUOTEIDENT(column);
  std::string sql = "CASE WHEN " + c + "<" + std::to_string(t.below) + " THEN " + c;
  for (const auto& [from, to] : t.pairs)
    sql += " WHEN " + c + "=" + std::to_string(from) + " THEN " + std::to_string(to);
  return sql + " ELSE 0 END";
}

bool FromDemo(const std::string& source) {
  return Lower(source) == Lower(ACQPRODEMODB());
}

// The source's name as the server lists it, or "" when it is not one of the
// company databases the tools may read.
std::string KnownSource(const std::string& name) {
  for (const auto& s : MIGRATESOURCES())
    if (Lower(s) == Lower(name)) return s;
  return "";
}

// Runs `work` with the source database selected and the company database
// selected again afterwards; false when either switch failed (then nothing
// more may run on the connection until the company is selected).
template <typename F>
bool InSource(const std::string& source, F&& work) {
  if (!OSERVER->SelectDB(source)) {
    SQLUSECOMPANY();
    return false;
  }
  work();
  return SQLUSECOMPANY();
}

// ---- Devices ---------------------------------------------------------------------------

enum class DeviceOutcome { Imported, Refused, Failed };

// A table's rows in one statement rather than in pages: each page's check
// of the rows already here would also look through the rows the pages
// before it copied, and an entry repeated in the source a page apart would
// be taken for one copied meanwhile.
long long CopyWhole(MigrateCopy& copy, const MigrateCopy::Table& t, const std::string& key) {
  const size_t pageRows = copy.pageRows;
  copy.pageRows = std::numeric_limits<size_t>::max();
  const long long copied = copy.Copy(t, Value(key));
  copy.pageRows = pageRows;
  return copied;
}

// One device of the source, inside the caller's transaction.
DeviceOutcome ImportDevice(MigrateCopy& copy, const std::string& serial, bool attached) {
  const std::string src = copy.Source();
  OSERVER->Error();
  const MapRef row = SQLGETHASH(
      "SELECT id, Status, Location FROM " + MIGRATEIDENT(src, "Device") +
      SQLSUBSTITUTE(" WHERE Serial=%1 ORDER BY Status='EXPT', id DESC LIMIT 1 FOR UPDATE", serial));
  if (OSERVER->NetErr()) {
    copy.Fail("Device: " + OSERVER->Error());
    return DeviceOutcome::Failed;
  }
  const std::string device = "Device " + serial;
  if (!row || row->Empty()) {
    Stop(kInventoryTitle, device + " is not in the database");
    return DeviceOutcome::Refused;
  }
  const std::string status = ALLTRIM(XTOC(row->Get("Status")));
  const std::string location = ALLTRIM(XTOC(row->Get("Location")));
  std::string refusal;
  if (status == INV_EXPT)
    refusal = device + " has already been exported" + kCRLF + "Cannot import";
  else if (!attached && (status == INV_DEPR || status == INV_DEPS))
    refusal = device + " is assigned to a merchant" + kCRLF + "Cannot import attached inventory";
  else if (!attached && status == INV_DEST)
    refusal = device + " has been destroyed" + kCRLF + "Cannot import";
  if (!refusal.empty()) {
    Stop(kInventoryTitle, refusal);
    return DeviceOutcome::Refused;
  }
  const Value id = row->Get("id");
  // The tables by the names the import log and the status bar show.
  MigrateCopy::Table dev("device", "Serial");
  dev.filter = SQLSUBSTITUTE("s.id=%1", id);
  MigrateCopy::Table journal("invactivity", "Serial");
  // A device that was here before brings back only the journal rows this
  // database does not have yet, each looked up by its serial and time (a
  // journal's places repeat too often to find an entry by, whatever the
  // server's statistics say).
  journal.filter = "NOT EXISTS (SELECT 1 FROM " + MIGRATEIDENT(copy.Target(), "InvActivity") +
                   " t FORCE INDEX (`Serial`) WHERE t.Serial=s.Serial AND t.LogDT<=>s.LogDT AND "
                   "t.Action<=>s.Action AND t.Location<=>s.Location)";
  // Rows that failed before (the merchant import looks on after one) are not this device's.
  const int failedBefore = copy.FailedRows();
  auto failed = [&] { return copy.FailedRows() > failedBefore || !copy.Error().empty(); };
  if (copy.Copy(dev, Value(serial)) < 0 || failed() || CopyWhole(copy, journal, serial) < 0 ||
      failed())
    return DeviceOutcome::Failed;

  std::string why;
  const bool ok =
      SQLEXEC("UPDATE " + MIGRATEIDENT(src, "Device") +
                  SQLSUBSTITUTE(" SET Status='EXPT' WHERE id=%1 AND COALESCE(Status,'')=%2", id,
                                status),
              &why) &&
      OSERVER->AffectedRows() == 1 &&
      SQLEXEC(INVJOURNALSTATEMENT(serial, location, "OUT-EXPORT", "Exported",
                                  "Exported to " + CDATABASE, src),
              &why) &&
      SQLEXEC(
          INVJOURNALSTATEMENT(serial, location, "IN-EXPORT", "Imported", "Imported from " + src),
          &why);
  if (!ok) {
    copy.Fail(device + ": " + (why.empty() ? "changed in " + src + " meanwhile" : why));
    return DeviceOutcome::Failed;
  }
  return DeviceOutcome::Imported;
}

// ---- The merchant ----------------------------------------------------------------------

// The merchant's tables, copied after its row, in this order.
std::vector<MigrateCopy::Table> HistoryTables(bool fromDemo) {
  std::vector<MigrateCopy::Table> t;
  t.reserve(32);  // `add` hands out pointers into it
  auto add = [&](const char* table, const char* key = "MerchID") {
    t.emplace_back(table, key);
    return &t.back();
  };
  auto* acq = add("acqrevenue");
  if (fromDemo) acq->set["id_Acq"] = TranslateSql(kAcq, "id_Acq");
  for (const char* name :
       {"agentmap", "appfiller", "attachfile", "dlrcharge", "errormsg", "funding"})
    add(name);
  // Mails still waiting go out from the source's queue; the sent ones are history.
  add("mailout")->filter = "s.Sent<>0";
  for (const char* name : {"merchaudit", "merchcost", "merchrevenue"}) add(name);
  add("notes")->mapAs = "notes";
  t.emplace_back("noteitems", "");
  t.back().parentMap = "notes";
  t.back().parentColumn = "id_Note";
  add("posttran", "MerchantID");
  for (const char* name : {"recbilling", "statements"}) add(name);
  auto* term = add("terminalid");
  if (fromDemo) term->set["id_Proc"] = TranslateSql(kPro, "id_Proc");
  // Collections, card payments and touch-point mails already made, so none
  // is made twice; the portal's records of the merchant.
  for (const char* name :
       {"billcollect", "ccpaylog", "touchpointsent", "webusers", "paymetemplates"})
    add(name);
  add("softwarelic", "CreditTermID");
  return t;
}

// The transactions' PARENT tags named transactions of the source: they now
// name the copies (or go, when the parent was not copied).
bool RelinkParents(MigrateCopy& copy, const std::string& merchId, std::string& log) {
  const std::string table = MIGRATEIDENT(copy.Target(), "transaction");
  // The reference index of the same links, while it still holds the old
  // codes: a link to a parent that was not copied goes (it would name
  // whichever transaction has that code here), the others name the copies.
  const std::string index = MIGRATEIDENT(copy.Target(), "tranreference");
  const std::string join = std::string(" JOIN ") + MIGRATEMAPTABLE +
                           " m ON m.name='transaction' AND r.RefValue=CAST(m.old AS CHAR)";
  std::string why;
  if (!SQLEXEC("DELETE r FROM " + index + " r LEFT" + join +
                   SQLSUBSTITUTE(" WHERE r.MerchID=%1 AND r.RefType='PARENT' AND m.old IS NULL",
                                 merchId),
               &why) ||
      !SQLEXEC("UPDATE " + index + " r" + join +
                   SQLSUBSTITUTE(" SET r.RefValue=CAST(m.new AS CHAR) WHERE r.MerchID=%1 AND "
                                 "r.RefType='PARENT'",
                                 merchId),
               &why)) {
    copy.Fail("tranreference: " + why);
    return false;
  }
  OSERVER->Error();
  const Array rows =
      SQLGETLIST("SELECT TranCode, Cargo FROM " + table +
                 SQLSUBSTITUTE(" WHERE MerchantID=%1 AND Cargo LIKE '%PARENT=%'", merchId));
  if (OSERVER->NetErr()) {
    copy.Fail("transaction: " + OSERVER->Error());
    return false;
  }
  std::vector<std::pair<Value, TagValue>> cargos;
  std::vector<long long> parents;
  for (const Value& r : rows) {
    TagValue cargo(XTOC((*r.ArrayPtr())[1]));
    if (!cargo.Has("PARENT")) continue;
    const auto parent = Decimal::Parse(ALLTRIM(cargo.GetValue("PARENT")));
    if (parent) parents.push_back(parent->ToInt64());
    cargos.emplace_back((*r.ArrayPtr())[0], std::move(cargo));
  }
  if (cargos.empty()) return true;
  const auto map = copy.NewKeys("transaction", parents);
  int dropped = 0;
  std::vector<std::pair<Value, std::string>> relinked;
  for (auto& [code, cargo] : cargos) {
    const auto parent = Decimal::Parse(ALLTRIM(cargo.GetValue("PARENT")));
    const auto it = parent ? map.find(parent->ToInt64()) : map.end();
    if (it == map.end()) {
      cargo.Delete("PARENT");
      ++dropped;
    } else {
      cargo.SetValue("PARENT", Value(STRT(Decimal(it->second))));
    }
    relinked.emplace_back(code, cargo.GetTVString());
  }
  if (!MIGRATESETMANY(table, "TranCode", "Cargo", relinked, why)) {
    copy.Fail("transaction: " + why);
    return false;
  }
  log += "Re-linked " + std::to_string(cargos.size() - dropped) +
         " split transactions to their parents";
  if (dropped) log += " (" + std::to_string(dropped) + " parents were not imported)";
  log += kCRLF;
  return true;
}

// The import's steps after the merchant row, inside the transaction.
void CopyMerchant(MigrateCopy& copy, const std::string& merchId, bool testCopy, std::string& log) {
  const Value id(merchId);
  const bool demo = FromDemo(copy.Source());
  for (const auto& t : HistoryTables(demo))
    if (copy.Copy(t, id) < 0) return;

  if (!testCopy) {
    const Array serials = SQLGETLIST(
        "SELECT DISTINCT Serial FROM " + MIGRATEIDENT(copy.Source(), "Device") +
        SQLSUBSTITUTE(" WHERE Location=%1 AND COALESCE(Status,'')<>'EXPT' ORDER BY Serial", id));
    for (const Value& s : serials) {
      const auto outcome = ImportDevice(copy, XTOC(s), true);
      if (outcome == DeviceOutcome::Failed) return;
      if (outcome == DeviceOutcome::Imported)
        log += "Migrated inventory device S/N " + XTOC(s) + kCRLF;
    }
    const std::string iso = XTOC(SQLGETVALUE("SELECT ISO FROM " + MIGRATEIDENT(GATEWAYDB, "ISO") +
                                                 " WHERE ReportingDb=%1 ORDER BY ISO LIMIT 1",
                                             Value("NONE"), CDATABASE));
    std::string why;
    if (!SQLEXEC(SQLSUBSTITUTE("UPDATE " + MIGRATEIDENT(GATEWAYDB, "TermInfo") +
                                   " SET ReportingDb=%1, ISO=%2 WHERE ReportingMerchID=%3 AND "
                                   "ReportingDb=%4",
                               CDATABASE, iso, merchId, copy.Source()),
                 &why)) {
      copy.Fail("TermInfo: " + why);
      return;
    }
    log += "Updated the Gateway TermID(s) to point to " + CDATABASE + kCRLF;
  }

  MigrateCopy::Table schedule("schedule");
  schedule.mapAs = "schedule";
  MigrateCopy::Table schedpay("schedpay", "");
  schedpay.parentMap = "schedule";
  schedpay.parentColumn = "id_Sched";
  MigrateCopy::Table tran("transaction", "MerchantID");
  tran.mapAs = "transaction";
  // References follow their transactions' new codes; those of transactions
  // that are not the merchant's are left behind.
  MigrateCopy::Table refs("tranreference", "MerchID");
  refs.parentMap = "transaction";
  refs.parentColumn = "TranCode";
  for (const auto* t : {&schedule, &schedpay, &tran, &refs})
    if (copy.Copy(*t, id) < 0) return;
  if (!RelinkParents(copy, merchId, log)) return;

  if (!testCopy) {
    std::string why;
    const std::string audit = MERCHAUDITTEXT(DTNOW(), CUSER, "Exported to " + CDATABASE);
    if (!SQLEXEC("UPDATE " + MIGRATEIDENT(copy.Source(), "merchant") +
                     SQLSUBSTITUTE(" SET Status='X' WHERE MerchID=%1", merchId),
                 &why) ||
        !SQLEXEC(
            "INSERT INTO " + MIGRATEIDENT(copy.Source(), "MerchAudit") +
                SQLSUBSTITUTE(" (MerchID, DateTime, User, Description) VALUES (%1, %2, %3, %4)",
                              merchId, DTTOSQL(DTNOW()), CUSER, audit),
            &why)) {
      copy.Fail("merchant: " + why);
      return;
    }
    log += "Changed merchant status to X-exported in " + copy.Source() + kCRLF;
  }
}

// "Select Remote Merchant ID": the source's merchants of status A, C or N.
std::string GETREMOTEMID() {
  const Array rows = SQLGETLIST("SELECT Status, MerchID, COALESCE(Name,'') FROM " +
                                MIGRATEIDENT(MIGRATESOURCE(), "merchant") +
                                " WHERE Status IN ('A','C','N') ORDER BY Status, MerchID");
  std::vector<std::string> lines;
  std::vector<std::string> ids;
  for (const Value& r : rows) {
    const Array& a = *r.ArrayPtr();
    lines.push_back(XTOC(a[0]) + " " + XTOC(a[1]) + " " + XTOC(a[2]));
    ids.push_back(ALLTRIM(XTOC(a[1])));
  }
  const int pick = GETSEL(lines, "Select Remote Merchant ID");
  return pick > 0 ? ids[static_cast<size_t>(pick - 1)] : "";
}

}  // namespace

int64_t TRANACQ(int64_t id, bool fromDemo) {
  return fromDemo ? Translate(kAcq, id) : id;
}

int64_t TRANPRO(int64_t id, bool fromDemo) {
  return fromDemo ? Translate(kPro, id) : id;
}

std::vector<std::string> MIGRATESOURCES() {
  std::vector<std::string> out;
  for (const auto& name : ULLOADDBLIST())
    if (Lower(name) != Lower(CDATABASE)) out.push_back(name);
  return out;
}

std::string MIGRATESOURCE() {
  return SourceDb();
}

void MIGRATESETSOURCE(const std::string& database) {
  SourceDb() = database;
}

bool CHECKREMOTEDB() {
  if (!SourceDb().empty() && !KnownSource(SourceDb()).empty()) return true;
  const auto sources = MIGRATESOURCES();
  const int pick = GETSEL(sources, "Select Remote Database");
  if (pick <= 0) return false;
  SourceDb() = sources[static_cast<size_t>(pick - 1)];
  return true;
}

bool CHECKMERCHREADY(const std::string& merchId) {
  const std::string source = KnownSource(MIGRATESOURCE());
  if (source.empty()) return false;
  Decimal balance;
  if (!InSource(source, [&] { balance = FUNDBALANCE(merchId); })) {
    Stop(kImportTitle, "The database " + source + " could not be read");
    return false;
  }
  if (!balance.IsZero()) {
    Stop(kImportTitle, "This merchant has an outstanding funding balance.");
    return false;
  }
  if (GATEWAYMERCHOPENBATCH(merchId, source)) {
    Stop(kImportTitle, "This funded merchant has unsettled transactions.");
    return false;
  }
  return true;
}

MigrateResult MIGRATEMERCHANTRUN(const std::string& merchId, int64_t dealerId, bool testCopy) {
  MigrateResult r;
  const std::string source = KnownSource(MIGRATESOURCE());
  if (source.empty()) {
    r.error = "No source database is chosen";
    return r;
  }
  std::string& log = r.log;
  log = "MIGRATION LOG " + DTTOSQL(DTNOW()) + kCRLF + kCRLF + "Importing " + merchId + " from " +
        source + " to " + CDATABASE + kCRLF + kCRLF;

  MigrateCopy copy(source, CDATABASE);
  copy.log = &log;
  if (!copy.Prepare()) {
    r.error = copy.Error();
    return r;
  }
  {
    DbTransaction tx;
    if (!tx.Open()) {
      r.error = tx.Error();
      return r;
    }
    // The source's merchant row stays locked to the end: a merchant another
    // workstation has just exported (its pick list was shown before) is not
    // copied a second time.
    OSERVER->Error();
    const Value status = SQLGETVALUE("SELECT Status FROM " + MIGRATEIDENT(source, "merchant") +
                                     SQLSUBSTITUTE(" WHERE MerchID=%1 FOR UPDATE", merchId));
    if (OSERVER->NetErr()) {
      r.error = OSERVER->Error();
      return r;
    }
    if (!testCopy && ALLTRIM(XTOC(status)) == "X") {
      r.error = "Merchant " + merchId + " has already been exported from " + source;
      return r;
    }
    MigrateCopy::Table merchant("merchant");
    merchant.set["Dealer"] = SQLWRAP(Value(dealerId));
    if (FromDemo(source)) {
      for (const char* c : {"VisaAqu", "McrdAqu", "AmexAqu", "DiscAqu", "JcbAqu", "DebitAqu"})
        merchant.set[c] = TranslateSql(kAcq, c);
      for (const char* c : {"VisaPro", "McrdPro", "AmexPro", "DiscPro", "JcbPro", "DebitPro"})
        merchant.set[c] = TranslateSql(kPro, c);
    }
    std::string* keep = copy.log;
    copy.log = nullptr;  // the merchant row has lines of its own
    const long long made = copy.Copy(merchant, Value(merchId));
    copy.log = keep;
    if (made == 1) {
      log += std::string("Added new merchant record to the database") + kCRLF +
             "Assigned to dealer " + DEALERNAME(dealerId) + kCRLF;
      CopyMerchant(copy, merchId, testCopy, log);
    } else if (!copy.Failed()) {
      copy.Fail("Merchant " + merchId + " is not in " + source);
    }
    if (!copy.Failed()) {
      ToDoTask note;
      note.User = CUSER;
      note.Date = DTNOW();
      note.MerchID = merchId;
      note.Descrip = "Imported from " + source;
      note.AddComment(log);
      if (!note.Save()) copy.Fail("Notes: " + OSERVER->Error());
    }
    if (!copy.Failed() && !tx.Commit()) copy.Fail(tx.Error());
    if (copy.Failed()) tx.Rollback();
  }
  OPERATOR().Status("");
  r.failedRows = copy.FailedRows();
  if (copy.Failed()) {
    r.error = copy.FailedRows() > 0 ? std::to_string(copy.FailedRows()) +
                                          " rows could not be copied (see ImportLog.txt)"
              : copy.Stopped() ? std::string("Stopped by the operator")
                               : copy.Error();
    return r;
  }
  MERCHCACHECLEAR(merchId);
  r.imported = true;
  return r;
}

bool MIGRATEMERCHANT(const std::string& merchId, bool testCopy) {
  const int64_t dealer = DEALERPICK();
  if (dealer <= 0) return false;
  const MigrateResult r = MIGRATEMERCHANTRUN(merchId, dealer, testCopy);
  if (!r.imported) {
    Stop(kImportTitle, "The import of " + merchId + " was undone; nothing has changed in " +
                           MIGRATESOURCE() + " or " + CDATABASE + ".\r\n\r\n" + r.error);
    return false;
  }
  OPERATOR().Message(MsgKind::Info, kImportTitle, r.log);
  return true;
}

bool MIGRATEDEVICE(std::string serial, bool attached) {
  if (serial.empty()) {
    const auto typed =
        OPERATOR().Input(kInventoryTitle, "Scan or enter the device serial number", "");
    if (!typed) return false;
    serial = UpperAscii(ALLTRIM(*typed));
  }
  if (serial.empty()) return false;
  const std::string source = KnownSource(MIGRATESOURCE());
  if (source.empty()) return false;
  MigrateCopy copy(source, CDATABASE);
  if (!copy.Prepare()) {
    Stop(kInventoryTitle, copy.Error());
    return false;
  }
  DeviceOutcome outcome;
  {
    DbTransaction tx;
    if (!tx.Open()) {
      Stop(kInventoryTitle, tx.Error());
      return false;
    }
    outcome = ImportDevice(copy, serial, attached);
    if (outcome == DeviceOutcome::Imported && !tx.Commit()) copy.Fail(tx.Error());
    if (outcome != DeviceOutcome::Imported || copy.Failed()) tx.Rollback();
  }
  OPERATOR().Status("");
  if (outcome == DeviceOutcome::Refused) return false;
  if (copy.Failed()) {
    Stop(kInventoryTitle, "Device " + serial + " was not imported.\r\n\r\n" +
                              (copy.FailedRows() ? "See ImportLog.txt" : copy.Error()));
    return false;
  }
  if (!attached)
    OPERATOR().Message(MsgKind::Info, kInventoryTitle, "Device " + serial + " has been imported");
  return true;
}

void MIGRATEIMPORT() {
  if (!CHECKPERMISSION("V", true)) return;
  if (!CHECKREMOTEDB()) return;
  for (;;) {
    const std::string id = GETREMOTEMID();
    if (id.empty()) return;
    if (!SQLGETVALUE("SELECT MerchID FROM merchant WHERE MerchID=%1", Value(), id).IsNil()) {
      Stop(kImportTitle, "The MerchID " + id + " already exists in this company database." + kCRLF +
                             kCRLF + "Before this merchant can be imported their MID must " +
                             kCRLF + "be changed on the sending company database.");
      continue;
    }
    if (!CHECKMERCHREADY(id)) continue;
    MIGRATEMERCHANT(id, Lower(CDATABASE) == "testhost");
  }
}

void MIGRATEINVENTORY() {
  if (!CHECKPERMISSION("V", true)) return;
  if (!CHECKREMOTEDB()) return;
  const Array rows =
      SQLGETLIST("SELECT COALESCE(Status,''), COALESCE(Type,''), Serial FROM " +
                 MIGRATEIDENT(MIGRATESOURCE(), "Device") +
                 // A device without a status is neither deployed nor exported.
                 " WHERE COALESCE(Status,'') NOT LIKE 'DEP%' AND COALESCE(Status,'')<>'EXPT' "
                 "ORDER BY Status DESC, Type, Serial");
  SelPairs pairs;
  std::vector<std::string> serials;
  for (const Value& r : rows) {
    const Array& a = *r.ArrayPtr();
    auto pad = [](std::string s, size_t n) {
      s.resize(std::max(s.size(), n), ' ');
      return s;
    };
    pairs.emplace_back(pad(XTOC(a[0]), 4) + " " + pad(XTOC(a[1]), 10) + " " + XTOC(a[2]), false);
    serials.push_back(XTOC(a[2]));
  }
  if (!GETSELMULTI(pairs, "Import Inventory Devices")) return;
  for (size_t i = 0; i < pairs.size(); ++i)
    if (pairs[i].second) MIGRATEDEVICE(serials[i], false);
}
