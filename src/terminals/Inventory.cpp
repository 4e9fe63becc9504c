/*
 * Keeps the device inventory in the Device table and its journal in InvActivity. Device::Load
 * reads the live row of a serial and remembers what it read. Device::Save and INVAPPLY write a
 * change only while the row still holds those remembered values. INVPLAN turns a request into a
 * plan without touching the database: device changes, journal lines and an activity text. INVAPPLY
 * writes that plan in one transaction, in the order changes, journal, activity log, commit, and
 * rolls everything back at the first failure. Label lists are kept as settings with built-in
 * defaults, and the read functions build lists and history texts.
 */
#include "terminals/Inventory.h"

#include <algorithm>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/ActivityLog.h"
#include "shell/Settings.h"

namespace {

// Widths of the Device and InvActivity columns. WriteDevice refuses values that are too long, and
// JournalStatement cuts them to fit.
constexpr size_t kSerialChars = 20, kTypeChars = 10, kLocationChars = 20;
constexpr size_t kJournalActionChars = 8, kDescripChars = 60, kUserChars = 20;
// DATE_FORMAT pattern that gives DTLastAction as a 14-digit text, so the stored time can be kept
// in LoadedDT and compared as a string.
const char* const kDtFormat = "%Y%m%d%H%i%s";

// Changes only the ASCII letters a to z. Every other byte, including the bytes of multi-byte UTF-8
// characters, stays as it is.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool In(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The first eight characters of DTNOW(), used as the default EffDate of a journal row.
std::string Today8() {
  return DTNOW().substr(0, 8);
}

}  // namespace

// ---- Statuses -----------------------------------------------------------------------

const std::vector<std::string>& INVSTATUSES() {
  // All nine codes, INV_NONE included, in a fixed order.
  static const std::vector<std::string> all = {INV_STOK, INV_DEPS, INV_DEPR, INV_SWAP, INV_RDEP,
                                               INV_DACT, INV_DEST, INV_EXPT, INV_NONE};
  return all;
}

// INV_NONE and unknown codes have no caption and give "".
std::string INVSTATUSCAPTION(const std::string& status) {
  static const std::vector<std::pair<std::string, std::string>> captions = {
      {INV_STOK, "In Stock"},           {INV_DEPS, "Owned By Merchant"},
      {INV_DEPR, "Rented By Merchant"}, {INV_SWAP, "Waiting for Swap Return"},
      {INV_RDEP, "Out For Repair"},     {INV_DACT, "De-activated"},
      {INV_DEST, "Destroyed"},          {INV_EXPT, "Exported"}};
  for (const auto& [code, caption] : captions)
    if (code == status) return caption;
  return "";
}

// INVPLAN passes an empty merchant name, so an owned device reads "...owned by merchant :\r\nLOC -
// ". Any code not listed falls through to the last line, which names the bad status.
std::string INVSTATUSEXPLAIN(const std::string& status, const std::string& location,
                             const std::string& merchantName) {
  if (status == INV_STOK) return "This device is currently in stock area : " + location + "\r\n";
  if (status == INV_DEPS)
    return "This device is currently owned by merchant :\r\n" + location + " - " + merchantName;
  if (status == INV_DEPR)
    return "This device is currently rented by merchant :\r\n" + location + " - " + merchantName;
  if (status == INV_RDEP) return "This device is currently at Repair Depot " + location;
  if (status == INV_SWAP)
    return "This device is currently waiting to be returned from a SWAP\r\n" + location + " - " +
           merchantName;
  if (status == INV_DACT)
    return "This device has been deactivated\r\n" + location + " - " + merchantName;
  if (status == INV_DEST) return "This device is listed as destroyed";
  if (status == INV_EXPT) return "This device has been exported to another database";
  if (status == INV_NONE) return "The serial number entered is not in the database";
  return "There is a problem with the status of the device : " + status;
}

// ---- The device row -------------------------------------------------------------------

std::string INVSERIALKEY(const std::string& serial) {
  // Scanners end a serial with CR, LF or a tab; none of them is part of it.
  const char* const blanks = " \t\r\n";
  // Example: "  ab12\r\n" gives "AB12". A serial made only of blanks gives "", which Load and
  // INVPLAN treat as no serial.
  size_t b = serial.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  size_t e = serial.find_last_not_of(blanks);
  return Upper(serial.substr(b, e - b + 1));
}

// Resets every member first, so a failed load leaves no values from an earlier device. Id stays 0
// in that case, and a later Save then inserts a new row.
bool Device::Load(const std::string& serial) {
  *this = Device();
  Serial = INVSERIALKEY(serial);
  Location = "NO RECORD";
  LoadedLocation = Location;
  if (Serial.empty()) return false;
  // A serial exported and brought back has its old (EXPT) row beside the live one.
  MapRef row = SQLGETHASH(
      "SELECT id, Type, Status, Location, LastAction, "
      "DATE_FORMAT(DTLastAction, %2) AS DT FROM Device WHERE Serial=%1 "
      "ORDER BY (Status='EXPT'), id DESC LIMIT 1",
      Serial, kDtFormat);
  // No row found: Location and LoadedLocation keep "NO RECORD" and Status stays at its default.
  if (!row || row->Empty()) return false;
  // The Loaded* copies set below are the values the UPDATE of WriteDevice requires the row to
  // still hold.
  Id = row->Get("id").Number().ToInt64();
  Type = ALLTRIM(row->Get("Type").Text());
  Status = ALLTRIM(row->Get("Status").Text());
  Location = ALLTRIM(row->Get("Location").Text());
  Action = ALLTRIM(row->Get("LastAction").Text());
  LoadedType = Type;
  LoadedStatus = Status;
  LoadedLocation = Location;
  LoadedAction = Action;
  LoadedDT = row->Get("DT").Text();
  return true;
}

// Load's result is dropped. Callers tell a missing device by its Id of 0.
Device GETDEVICE(const std::string& serial) {
  Device d;
  d.Load(serial);
  return d;
}

namespace {

// The top-level fields take the current values. The row part takes the Id and the Loaded*
// snapshot, which is the before-image that WriteDevice checks against.
DeviceState StateOf(const Device& d) {
  DeviceState s;
  s.serial = d.Serial;
  s.type = d.Type;
  s.status = d.Status;
  s.location = d.Location;
  s.row.id = d.Id;
  s.row.status = d.LoadedStatus;
  s.row.location = d.LoadedLocation;
  s.row.type = d.LoadedType;
  s.row.lastAction = d.LoadedAction;
  s.row.dtLastAction = d.LoadedDT;
  return s;
}

// Writes one device change on the open connection. "" on success, else why not.
std::string WriteDevice(const InvChange& c, const std::string& now) {
  const DeviceState& a = c.after;
  // The serial is limited by its size in bytes, while type and location are limited by UTF8LEFT's
  // count. Every check runs before any statement is sent.
  if (a.serial.empty() || a.serial.size() > kSerialChars)
    return "A serial number has 1 to 20 characters: " + a.serial;
  if (UTF8LEFT(a.type, kTypeChars) != a.type)
    return "A device type has at most 10 characters: " + a.type;
  if (UTF8LEFT(a.location, kLocationChars) != a.location)
    return "A location has at most 20 characters: " + a.location;
  const DeviceState::Row& was = c.before.row;
  // Id 0 means no row was loaded, so the device is inserted.
  if (was.id == 0) {
    // A live row made meanwhile by another workstation: the unique key of
    // live serials refuses the insert as well; this read names the cause.
    Value other = SQLGETVALUE("SELECT id FROM Device WHERE Serial=%1 AND Status<>'EXPT' LIMIT 1",
                              Value(), a.serial);
    if (!other.IsNil())
      return "Device S/N " + a.serial +
             " was recorded on another workstation meanwhile.\r\nNothing was saved.";
    std::string sql = SQLSUBSTITUTE(
        "INSERT INTO Device (Serial, Type, Status, Location, LastAction, DTLastAction) "
        "VALUES (%1, %2, %3, %4, %5, %6)",
        a.serial, a.type, a.status, a.location, c.action, DTTOSQL(now));
    if (OSERVER->Execute(sql)) return "";
    std::string err = OSERVER->Error();
    // The insert can still lose a race after the read above. The unique key then reports
    // "Duplicate entry", and that gets the same message as a row found by the read.
    if (err.find("Duplicate entry") != std::string::npos)
      return "Device S/N " + a.serial +
             " was recorded on another workstation meanwhile.\r\nNothing was saved.";
    return "Device S/N " + a.serial + " could not be saved:\r\n" + err;
  }
  // Optimistic update: the row must still carry every value read at load. IFNULL lets a NULL
  // column match the "" kept for it. Example: a device loaded as STOK at "Stockroom" and since
  // deployed elsewhere to DEPS matches no row.
  std::string sql = SQLSUBSTITUTEV(
      "UPDATE Device SET Serial=%1, Type=%2, Status=%3, Location=%4, LastAction=%5, "
      "DTLastAction=%6 WHERE id=%7 AND IFNULL(Status,'')=%8 AND IFNULL(Location,'')=%9 AND "
      "IFNULL(Type,'')=%10 AND IFNULL(LastAction,'')=%11 AND "
      "IFNULL(DATE_FORMAT(DTLastAction, %13),'')=%12",
      Array{Value(a.serial), Value(a.type), Value(a.status), Value(a.location), Value(c.action),
            Value(DTTOSQL(now)), Value(was.id), Value(was.status), Value(was.location),
            Value(was.type), Value(was.lastAction), Value(was.dtLastAction), Value(kDtFormat)});
  if (!OSERVER->Execute(sql))
    return "Device S/N " + a.serial + " could not be saved:\r\n" + OSERVER->Error();
  // Zero affected rows means the WHERE no longer matched, so the row changed after it was read.
  if (OSERVER->AffectedRows() != 1)
    return "Device S/N " + a.serial +
           " was changed on another workstation since it was read.\r\nNothing was saved; "
           "please look at the device again.";
  return "";
}

// An empty effDate becomes today's date and a longer one is cut to eight characters. With a
// database given, the row goes to that database's InvActivity. The comment is the only value not
// cut to a column width.
std::string JournalStatement(const std::string& serial, const std::string& location,
                             const std::string& action, const std::string& descrip,
                             const std::string& comment, const std::string& effDate,
                             const std::string& database = "") {
  std::string eff = effDate.empty() ? Today8() : effDate.substr(0, 8);
  const std::string table =
      database.empty() ? "InvActivity" : SQLQUOTEIDENT(database) + ".`InvActivity`";
  // The database's name is put in after the values: a "%" in it is its own.
  return "INSERT INTO " + table +
         SQLSUBSTITUTE(
             " (Serial, Location, Action, Descrip, Comment, EffDate, LogDT, "
             "LogUser) VALUES (%1, %2, %3, %4, %5, %6, %7, %8)",
             UTF8LEFT(INVSERIALKEY(serial), kSerialChars), UTF8LEFT(location, kLocationChars),
             UTF8LEFT(action, kJournalActionChars), UTF8LEFT(descrip, kDescripChars), comment, eff,
             DTTOSQL(DTNOW()), UTF8LEFT(CUSER, kUserChars));
}

// Runs a journal insert; on failure keeps the masked statement in
// "AppendError.txt" and answers the server's text.
std::string WriteJournal(const std::string& sql) {
  // The log line holds the time, the redacted statement and the redacted server error.
  if (OSERVER->Execute(sql)) return "";
  std::string err = OSERVER->Error();
  ADDTOFILE(PROGRAMPATH("AppendError.txt"), DTNOW() + " " + SQLREDACT(sql) + "\r\n" +
                                                SQLREDACTERROR(err, sql) + "\r\n");
  return "The inventory journal could not be written:\r\n" + err;
}

void ShowError(const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, "Inventory", text);
}

}  // namespace

// The device's snapshot, in the form INVPLAN's requests take.
DeviceState Device::State() const {
  return StateOf(*this);
}

// Before and after come from the same snapshot, and after then takes the current values with the
// serial normalised. The before row's Id picks insert or update.
bool Device::Save() {
  InvChange c;
  c.before = StateOf(*this);
  c.after = c.before;
  c.after.serial = INVSERIALKEY(Serial);
  c.after.type = Type;
  c.after.status = Status;
  c.after.location = Location;
  c.action = Action;
  const std::string now = DTNOW();
  std::string err = WriteDevice(c, now);
  if (!err.empty()) {
    ShowError(err);
    return false;
  }
  // A new row gets its Id from the insert's auto-increment value.
  if (Id == 0) Id = SQLLASTAUTOINC().ToInt64();
  // After success the written values become the Loaded* snapshot, so a second Save compares
  // against what this one stored.
  LoadedStatus = Status;
  LoadedLocation = Location;
  LoadedType = Type;
  LoadedAction = Action;
  LoadedDT = now;
  return true;
}

// ---- Plans ----------------------------------------------------------------------------

const std::vector<InvOp>& INVOPS() {
  // All fourteen operations, in a fixed order.
  static const std::vector<InvOp> all = {
      InvOp::Purchase,   InvOp::DeploySell,   InvOp::DeployRent, InvOp::Move,
      InvOp::Return,     InvOp::SwapReceive,  InvOp::RmaOut,     InvOp::SwapOut,
      InvOp::SwapCancel, InvOp::RmaInSame,    InvOp::RmaInReplace, InvOp::Destroy,
      InvOp::Deactivate, InvOp::AddExisting};
  return all;
}

std::string INVOPNAME(InvOp op) {
  switch (op) {
    case InvOp::Purchase: return "PURCH";
    case InvOp::DeploySell: return "DEPLOY SELL";
    case InvOp::DeployRent: return "DEPLOY RENT";
    case InvOp::Move: return "MOVE";
    case InvOp::Return: return "RETURN";
    case InvOp::SwapReceive: return "SWAP IN";
    case InvOp::RmaOut: return "RMA OUT";
    case InvOp::SwapOut: return "SWAP OUT";
    case InvOp::SwapCancel: return "SWAP CANCEL";
    case InvOp::RmaInSame: return "RMA IN";
    case InvOp::RmaInReplace: return "RMA IN REPLACE";
    case InvOp::Destroy: return "DESTROY";
    case InvOp::Deactivate: return "DEACTIVATE";
    case InvOp::AddExisting: return "EXIST";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

// The statuses the main device must have. Purchase, AddExisting and RmaInReplace take an unknown
// serial (NONE) or one listed as destroyed (DEST); the destroyed one has a row, so it is updated
// rather than inserted.
std::vector<std::string> INVALLOWED(InvOp op) {
  switch (op) {
    case InvOp::Purchase:
    case InvOp::AddExisting:
    case InvOp::RmaInReplace: return {INV_NONE, INV_DEST};
    case InvOp::DeploySell:
    case InvOp::DeployRent:
    case InvOp::Move:
    case InvOp::RmaOut:
    case InvOp::SwapOut:
    case InvOp::Destroy: return {INV_STOK};
    case InvOp::Return: return {INV_DEPS, INV_DEPR, INV_DACT};
    case InvOp::SwapReceive:
    case InvOp::SwapCancel: return {INV_SWAP};
    case InvOp::RmaInSame: return {INV_RDEP};
    // A device at the merchant: in service, or swapped out and never sent
    // back. A de-activated or exported one is left as it is.
    case InvOp::Deactivate: return {INV_DEPS, INV_DEPR, INV_SWAP};
  }
  return {};
}

// The statuses the second device must have. An empty list means the operation uses no second
// device, and INVPLAN then skips all second-device checks.
std::vector<std::string> INVALLOWEDOTHER(InvOp op) {
  switch (op) {
    // The replaced device of a swap and the replacement a cancel sends back
    // are in service at the merchant: never de-activated or exported ones.
    case InvOp::SwapOut:
    case InvOp::SwapCancel: return {INV_DEPS, INV_DEPR};
    case InvOp::RmaInReplace: return {INV_RDEP};
    default: return {};
  }
}

namespace {

std::string DeviceWords(const DeviceState& d) {
  return " Device: " + d.type + " S/N " + d.serial;
}

// One journal line. Details shared by all lines (description, comment, effective date) are added
// by INVAPPLY.
void Journal(InvPlan& p, const std::string& serial, const std::string& location,
             const std::string& action) {
  p.journal.push_back({serial, location, action});
}

// The after state starts as a copy of before, so serial and row snapshot carry over. An empty type
// keeps the device's type.
void Change(InvPlan& p, const DeviceState& before, const std::string& status,
            const std::string& location, const std::string& action,
            const std::string& type = "") {
  InvChange c;
  c.before = before;
  c.after = before;
  c.after.status = status;
  c.after.location = location;
  if (!type.empty()) c.after.type = type;
  c.action = action;
  p.changes.push_back(c);
}

// A plan with ok false and the reason. It holds no changes or journal lines.
InvPlan Refuse(std::string why) {
  InvPlan p;
  p.error = std::move(why);
  return p;
}

}  // namespace

// Works only on the states given and never reads the database. Statuses are checked first, then
// each operation's own inputs. Example: Move of an STOK S300 from "Stockroom" to "Ship/Recv" gives
// one change (STOK, Ship/Recv, MOVE), journal lines IN-MOVE at Ship/Recv and OUT-MOVE at
// Stockroom, and the activity "MOVE Device: S300 S/N … From: Stockroom To: Ship/Recv".
InvPlan INVPLAN(const InvRequest& r) {
  const DeviceState& d = r.device;
  const DeviceState& o = r.other;
  if (d.serial.empty()) return Refuse("No device serial number");
  if (!In(INVALLOWED(r.op), d.status))
    return Refuse("Device S/N " + d.serial + ": " + INVSTATUSEXPLAIN(d.status, d.location, ""));
  const auto other = INVALLOWEDOTHER(r.op);
  if (!other.empty()) {
    if (o.serial.empty()) return Refuse("No second device was given");
    if (o.serial == d.serial) return Refuse("The two devices must differ");
    if (!In(other, o.status))
      return Refuse("Device S/N " + o.serial + ": " + INVSTATUSEXPLAIN(o.status, o.location, ""));
  }
  // True when the destination is blank after trimming.
  auto needDestination = [&]() { return ALLTRIM(r.destination).empty(); };
  // The location before the change. It is taken here so the OUT journal lines name where the
  // device came from.
  const std::string L = d.location;
  InvPlan p;
  switch (r.op) {
    case InvOp::Purchase: {
      if (needDestination()) return Refuse("No stock area");
      if (ALLTRIM(r.type).empty()) return Refuse("No device type");
      Change(p, d, INV_STOK, r.destination, "PURCH", r.type);
      Journal(p, d.serial, r.destination, "IN-PURCH");
      p.activity = "PURCHASE Device: " + r.type + " S/N " + d.serial + " Invoice: " + r.reference;
      break;
    }
    case InvOp::DeploySell:
    case InvOp::DeployRent: {
      if (ALLTRIM(r.merchant).empty()) return Refuse("No merchant");
      const bool sell = r.op == InvOp::DeploySell;
      Change(p, d, sell ? INV_DEPS : INV_DEPR, r.merchant, "DEPLOY");
      Journal(p, d.serial, r.merchant, "IN-DEPLOY");
      Journal(p, d.serial, L, "OUT-DEPLOY");
      p.activity = std::string("DEPLOY-") + (sell ? "SELL" : "RENT") + DeviceWords(d) +
                   " To: " + r.merchant;
      break;
    }
    case InvOp::Move:
    case InvOp::Return:
    case InvOp::SwapReceive:
    case InvOp::RmaOut: {
      if (needDestination()) return Refuse("No destination");
      const std::string code = r.op == InvOp::Move       ? "MOVE"
                               : r.op == InvOp::Return   ? "RETURN"
                               : r.op == InvOp::SwapReceive ? "SWAP"
                                                            : "RMA";
      // Only RmaOut sends the device to a repair depot. The other three put it in stock at the
      // destination.
      Change(p, d, r.op == InvOp::RmaOut ? INV_RDEP : INV_STOK, r.destination, code);
      Journal(p, d.serial, r.destination, "IN-" + code);
      Journal(p, d.serial, L, "OUT-" + code);
      p.activity = code + DeviceWords(d) + " From: " + L + " To: " + r.destination;
      break;
    }
    // The device from stock takes the status of the device it replaces (DEPS or DEPR), so an owned
    // terminal stays owned. The replaced device stays at the merchant as SWAP until SwapReceive.
    case InvOp::SwapOut: {
      const std::string& M = r.merchant;
      if (ALLTRIM(M).empty()) return Refuse("No merchant");
      if (o.location != M) return Refuse("Device S/N " + o.serial + " is not at merchant " + M);
      Change(p, d, o.status, M, "SWAP-NEW");
      Change(p, o, INV_SWAP, M, "SWAP-REPL");
      Journal(p, o.serial, M, "SWAP-RPL");
      Journal(p, d.serial, M, "SWAP-IN");
      Journal(p, d.serial, L, "SWAP-SHIP");
      p.activity = "SWAP at Merch: " + M + " S/N " + o.serial + " replaced by S/N " + d.serial +
                   " from " + L;
      break;
    }
    // Here d is the device in SWAP and o is its replacement at the same merchant. d goes back to
    // o's status and o goes back to stock. No activity text is set, so INVAPPLY writes no activity
    // log line.
    case InvOp::SwapCancel: {
      if (needDestination()) return Refuse("No stock area");
      const std::string& M = d.location;
      if (o.location != M) return Refuse("Device S/N " + o.serial + " is not at merchant " + M);
      Change(p, d, o.status, M, "SWAP-CANCEL");
      Change(p, o, INV_STOK, r.destination, "SWAP-CANCEL");
      Journal(p, d.serial, M, "SWAP-CAN");
      Journal(p, o.serial, M, "SWAP-CAN");
      Journal(p, o.serial, r.destination, "SWAP-RET");
      break;
    }
    case InvOp::RmaInSame: {
      if (needDestination()) return Refuse("No stock area");
      Change(p, d, INV_STOK, r.destination, "RMA-RTN");
      Journal(p, d.serial, r.destination, "RMA-IN");
      Journal(p, d.serial, L, "RMA-OUT");
      p.activity = "RMA returned S/N " + d.serial + " from " + L;
      break;
    }
    // d is the replacement serial and takes the type of the repaired device o. o is marked
    // destroyed at the depot where it is.
    case InvOp::RmaInReplace: {
      if (needDestination()) return Refuse("No stock area");
      Change(p, d, INV_STOK, r.destination, "RMA-RTN", o.type);
      Change(p, o, INV_DEST, o.location, "RMA-DEST");
      Journal(p, d.serial, r.destination, "RMA-IN");
      Journal(p, o.serial, o.location, "RMA-DEST");
      p.activity = "RMA returned S/N " + o.serial + " replaced by S/N " + d.serial + " from " +
                   o.location;
      break;
    }
    case InvOp::Destroy: {
      Change(p, d, INV_DEST, L, "DESTROY");
      Journal(p, d.serial, L, "OUT-DEST");
      p.activity = "DESTROY" + DeviceWords(d);
      break;
    }
    case InvOp::Deactivate: {
      // The merchant is optional. When given, it must match the device's location after trimming,
      // compared by STRSAME.
      if (!r.merchant.empty() && !STRSAME(ALLTRIM(r.merchant), L) )
        return Refuse("Device S/N " + d.serial + " is not at merchant " + r.merchant);
      Change(p, d, INV_DACT, L, "DEACTIVATE");
      Journal(p, d.serial, L, "DEACTIVATE");
      p.activity = "DEACTIVATE" + DeviceWords(d) + " MerchID: " + L;
      break;
    }
    case InvOp::AddExisting: {
      const std::string& M = r.merchant;
      if (ALLTRIM(M).empty()) return Refuse("No merchant");
      if (ALLTRIM(r.type).empty()) return Refuse("No device type");
      // The purchased flag picks owned (DEPS) or rented (DEPR).
      Change(p, d, r.purchased ? INV_DEPS : INV_DEPR, M, "EXIST", r.type);
      Journal(p, d.serial, M, "IN-EXIST");
      p.activity = "Add EXISTING Device: " + r.type + " S/N " + d.serial + " Merch: " + M;
      break;
    }
  }
  // ok is set only after a case has filled the plan. Every refusal returns earlier.
  p.ok = true;
  return p;
}

// ---- Writing a plan ---------------------------------------------------------------------

bool INVPOSTACTIVITY(const std::string& serial, const std::string& location,
                     const std::string& action, const std::string& descrip,
                     const std::string& comment, const std::string& effDate) {
  std::string err = WriteJournal(JournalStatement(serial, location, action, descrip, comment,
                                                  effDate));
  if (err.empty()) return true;
  ShowError(err);
  return false;
}

std::string INVJOURNALSTATEMENT(const std::string& serial, const std::string& location,
                                const std::string& action, const std::string& descrip,
                                const std::string& comment, const std::string& database) {
  return JournalStatement(serial, location, action, descrip, comment, "", database);
}

// Writes all device changes, then all journal lines, then the activity line, and commits. The
// first error stops the sequence and rolls back everything in the transaction. Every journal line
// takes its description, comment and effective date from details.
bool INVAPPLY(const InvPlan& plan, const InvDetails& details) {
  if (!plan.ok) {
    ShowError(plan.error.empty() ? std::string("The operation cannot be done") : plan.error);
    return false;
  }
  std::string err;
  DbTransaction tx;
  if (!tx.Open()) {
    ShowError("The inventory could not be changed:\r\n" + tx.Error());
    return false;
  }
  // One time for every change, so all rows of the plan carry the same DTLastAction.
  const std::string now = DTNOW();
  for (const InvChange& c : plan.changes) {
    err = WriteDevice(c, now);
    if (!err.empty()) break;
  }
  if (err.empty()) {
    for (const InvJournal& j : plan.journal) {
      err = WriteJournal(JournalStatement(j.serial, j.location, j.action, details.descrip,
                                          details.comment, details.effDate));
      if (!err.empty()) break;
    }
  }
  // An empty activity text, as SwapCancel gives, writes no log line.
  if (err.empty() && !plan.activity.empty() && !ACTIVITYLOGPOST(plan.activity, "INVENTORY"))
    err = "The activity log could not be written:\r\n" + OSERVER->Error();
  if (err.empty() && !tx.Commit()) err = "The inventory could not be changed:\r\n" + tx.Error();
  if (!err.empty()) {
    tx.Rollback();
    ShowError(err);  // after the rollback: no row stays locked while the box is open
    return false;
  }
  return true;
}

// ---- Label lists ------------------------------------------------------------------------

namespace {

// The lists passed to SETTLOAD as the default value.
std::vector<std::string> Defaults(const std::string& setting) {
  if (setting == "Device Types") return {"S300", "SP30", "i3070", "i3050"};
  if (setting == "Stock Rooms") return {"Stockroom", "Ship/Recv"};
  if (setting == "Service Depots") return {"TASQ", "MSC", "TechTrex"};
  return {};
}

// Keeps only text entries and trims them, dropping blank ones. `fresh` is passed through to
// SETTLOAD and is true when a list is about to be changed.
std::vector<std::string> Labels(const std::string& setting, bool fresh = false) {
  Array def;
  for (const auto& s : Defaults(setting)) def.push_back(Value(s));
  Value v = SETTLOAD(setting, Value(def), fresh);
  std::vector<std::string> out;
  if (v.IsArray())
    for (const Value& e : v.Arr())
      if (e.IsText() && !ALLTRIM(e.Text()).empty()) out.push_back(ALLTRIM(e.Text()));
  return out;
}

bool SaveLabels(const std::string& setting, const std::vector<std::string>& labels) {
  Array a;
  for (const auto& s : labels) a.push_back(Value(s));
  return SETTSAVE(setting, Value(a));
}

// Matches the Device column a label goes into: type for device types, location for stock rooms and
// depots.
size_t LabelMax(const std::string& setting) {
  return setting == "Device Types" ? kTypeChars : kLocationChars;
}

}  // namespace

std::vector<std::string> INVDEVICETYPES() {
  return Labels("Device Types");
}
std::vector<std::string> INVSTOCKROOMS() {
  return Labels("Stock Rooms");
}
std::vector<std::string> INVDEPOTS() {
  return Labels("Service Depots");
}

// A label that is already listed returns true without a save. Equal means the same length and
// equal by STRSAME. A label too long for its column shows an error and returns false.
bool INVLABELADD(const std::string& setting, const std::string& label) {
  const std::string l = ALLTRIM(label);
  if (l.empty()) return false;
  if (UTF8LEFT(l, LabelMax(setting)) != l) {
    ShowError("A label of \"" + setting + "\" has at most " + std::to_string(LabelMax(setting)) +
              " characters");
    return false;
  }
  auto list = Labels(setting, true);
  if (std::any_of(list.begin(), list.end(), [&](const std::string& s) { return STRSAME(s, l) && s.size() == l.size(); }))
    return true;
  list.push_back(l);
  return SaveLabels(setting, list);
}

bool INVLABELREMOVE(const std::string& setting, const std::string& label) {
  // Found only by an exact match against the trimmed label. False when the label is absent.
  auto list = Labels(setting, true);
  auto it = std::find(list.begin(), list.end(), ALLTRIM(label));
  if (it == list.end()) return false;
  list.erase(it);
  return SaveLabels(setting, list);
}

// ---- Reads ------------------------------------------------------------------------------

Array INVMERCHLIST(const std::string& location) {
  // The devices whose Location equals the text given, for example a merchant's, grouped by status
  // and type.
  return SQLGETLIST(
      "SELECT Serial, Type, Status, LastAction, DTLastAction FROM Device WHERE Location=%1 "
      "ORDER BY Status, Type, Serial",
      location);
}

// One line per device of that status, for example "Stockroom S300 S/N AB12".
std::vector<std::string> INVLISTLINES(const std::string& status) {
  Array rows = SQLGETLIST(
      "SELECT Location, Type, Serial FROM Device WHERE Status=%1 ORDER BY Location, Type, Serial",
      status);
  std::vector<std::string> lines;
  for (const Value& r : rows) {
    const Array& a = r.Arr();
    lines.push_back(ALLTRIM(a[0].Text()) + " " + ALLTRIM(a[1].Text()) + " S/N " +
                    ALLTRIM(a[2].Text()));
  }
  return lines;
}

namespace {

// `column` is put into the statement as text, so only "Serial" or "Location" is passed. The newest
// entries come first. An EffDate of eight or more characters is shown as YYYY-MM-DD. A device
// history shows each line's location; a location history shows its serial.
std::string HistoryText(const std::string& heading, const char* column, const std::string& key,
                        bool byDevice) {
  std::string now = DTNOW();
  std::string text = heading + " as of " + DTTOSQL(now) + "\r\n\r\n";
  std::string sql = std::string(
                        "SELECT EffDate, Action, Location, Serial, Descrip, Comment, LogUser, "
                        "DATE_FORMAT(LogDT, '%Y-%m-%d %H:%i:%s') FROM InvActivity WHERE ") +
                    column + "=%1 ORDER BY EffDate DESC, LogDT DESC, id DESC";
  for (const Value& r : SQLGETLIST(sql, key)) {
    const Array& a = r.Arr();
    std::string eff = a[0].Text();
    std::string effText =
        eff.size() >= 8 ? eff.substr(0, 4) + "-" + eff.substr(4, 2) + "-" + eff.substr(6, 2) : eff;
    text += effText + " " + a[1].Text() + " " +
            (byDevice ? a[2].Text() : "S/N " + a[3].Text()) + "\r\n";
    text += "DESC:" + a[4].Text() + "\r\n";
    if (!a[5].Text().empty()) text += "COMMENTS:\r\n" + a[5].Text() + "\r\n";
    text += "DONE BY: " + a[6].Text() + " at " + a[7].Text() + "\r\n\r\n";
  }
  return text;
}

}  // namespace

std::string INVDEVHISTORYTEXT(const std::string& serial) {
  // Normalised with the same function the journal writes use, so a serial typed in lower case or
  // with scanner blanks still finds its rows.
  const std::string s = INVSERIALKEY(serial);
  return HistoryText("History of S/N " + s, "Serial", s, true);
}

// The location is used as given, with no trimming or case change.
std::string INVLOCHISTORYTEXT(const std::string& location) {
  return HistoryText("History of location : " + location, "Location", location, false);
}
