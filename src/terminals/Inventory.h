#pragma once
// The card-terminal inventory: every physical terminal by serial number in the
// company table `Device`, every movement in the journal `InvActivity` and, for
// most operations, in the activity log.
//
// The rules of each operation (which statuses it takes, where the devices go,
// which journal rows and which log text it writes) are one plain function,
// INVPLAN, with no database and no questions. INVAPPLY writes a plan as one
// database transaction: every device row is updated only while it still holds
// what was read (another workstation's change refuses the operation), a new
// serial is inserted under the server's unique key of live serials, and a
// journal or log row that cannot be written rolls everything back. The menu
// flows (INVMENU and the calls of the merchant editor) only ask the operator
// and then plan and apply.
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

// ---- Statuses -----------------------------------------------------------------------

inline constexpr const char* INV_STOK = "STOK";  // in stock; Location = stock area
inline constexpr const char* INV_DEPS = "DEPS";  // sold to the merchant; Location = merchant
inline constexpr const char* INV_DEPR = "DEPR";  // rented by the merchant
inline constexpr const char* INV_SWAP = "SWAP";  // replaced, waiting to come back
inline constexpr const char* INV_RDEP = "RDEP";  // at a repair depot
inline constexpr const char* INV_DACT = "DACT";  // de-activated, where it was
inline constexpr const char* INV_DEST = "DEST";  // destroyed, where it was
inline constexpr const char* INV_EXPT = "EXPT";  // exported to another company database
inline constexpr const char* INV_NONE = "NONE";  // no row for the serial

// Every status, in the order above.
const std::vector<std::string>& INVSTATUSES();
// The caption after "List of Devices " ("In Stock", ...); "" for NONE and unknown codes.
std::string INVSTATUSCAPTION(const std::string& status);
// Why a device of this status cannot be used (the "Incorrect Device Status" text).
std::string INVSTATUSEXPLAIN(const std::string& status, const std::string& location,
                             const std::string& merchantName);

// ---- The device row -------------------------------------------------------------------

struct DeviceState {
  std::string serial;
  std::string type = "NONE";
  std::string status = "NONE";
  std::string location;
  // The stored row as it was read (id 0: none); a change is written only
  // while the row still holds exactly this.
  struct Row {
    long long id = 0;
    std::string status = "NONE", location, type = "NONE", lastAction, dtLastAction;
    friend bool operator==(const Row&, const Row&) = default;
  } row;
  friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

class Device {
 public:
  std::string Type = "NONE";
  std::string Serial;
  std::string Status = "NONE";
  std::string Location;
  std::string Action;

  // The row as read (id 0 and NONE for a serial without a row); an update
  // is refused when the stored row no longer matches it.
  long long Id = 0;
  std::string LoadedStatus = "NONE", LoadedLocation, LoadedType = "NONE", LoadedAction,
              LoadedDT;

  // Reads the live row of the upper-cased, trimmed serial (an exported row
  // only when the serial has no other); without one: NONE, "NO RECORD".
  bool Load(const std::string& serial);
  // Inserts or updates the row (LastAction = Action, DTLastAction = now) on
  // its own. False, with the reason shown to the operator in every mode, when
  // the server refused it or the row changed since Load.
  bool Save();
  // The device as a plan takes it, with the row as read.
  DeviceState State() const;
  // Not kept: answers {"Not ready"} as it always did.
  Array GetHistory() const { return {Value("Not ready")}; }
};

Device GETDEVICE(const std::string& serial);
// Upper case, trimmed.
std::string INVSERIALKEY(const std::string& serial);

// ---- Plans: the operations as plain functions -------------------------------------------

enum class InvOp {
  Purchase,
  DeploySell,
  DeployRent,
  Move,
  Return,
  SwapReceive,   // "Receive Returned Swap"
  RmaOut,        // "Send Out RMA"
  SwapOut,       // "Send Out Swap Device"
  SwapCancel,    // merchant editor
  RmaInSame,     // "Receive RMA", the device itself back
  RmaInReplace,  // "Receive RMA", a replacement for it
  Destroy,
  Deactivate,  // merchant editor
  AddExisting,
};
// Every operation, in the order above.
const std::vector<InvOp>& INVOPS();
std::string INVOPNAME(InvOp op);

// Statuses the operation takes for its main device (the one asked for).
std::vector<std::string> INVALLOWED(InvOp op);
// Statuses it takes for the second device (replaced device of a swap, the
// replacement sent back by a swap cancel, the device on RMA); empty when it
// has none.
std::vector<std::string> INVALLOWEDOTHER(InvOp op);

struct InvRequest {
  InvOp op = InvOp::Move;
  DeviceState device;       // the device asked for (the new one of a swap out;
                            // the swapped one of a cancel; the replacement of an RMA)
  DeviceState other;        // the second device, where the operation has one
  std::string merchant;     // M: deploy, swap out, add existing, de-activate
  std::string destination;  // stock area or repair depot
  std::string type;         // device type of a purchase or an added device
  std::string reference;    // purchase: supplier and invoice number
  bool purchased = false;   // add existing: bought by the merchant
};

struct InvChange {
  DeviceState before;
  DeviceState after;
  std::string action;  // LastAction
};
struct InvJournal {
  std::string serial;
  std::string location;
  std::string action;  // the full code; stored cut to 8 characters
  friend bool operator==(const InvJournal&, const InvJournal&) = default;
};
struct InvPlan {
  bool ok = false;
  std::string error;  // why not
  std::vector<InvChange> changes;
  std::vector<InvJournal> journal;
  std::string activity;  // "" when the operation writes no log line
};

InvPlan INVPLAN(const InvRequest& request);

// The details the operator gives: the effective date, a description (32)
// and a comment (256); they go on every journal row of the operation.
struct InvDetails {
  std::string effDate;  // YYYYMMDD
  std::string descrip;
  std::string comment;
};

// Writes the plan: device rows, journal rows, log line, in one transaction.
// False, with the reason shown and nothing written, when anything fails.
bool INVAPPLY(const InvPlan& plan, const InvDetails& details);

// One journal row (fields cut to their columns: location 20, action 8,
// description 60, user 20); effective date today when empty. Used inside
// INVAPPLY and by the export of merchants to another database. On failure
// the (masked) statement goes to "AppendError.txt", the server's text is
// shown, and the answer is false.
bool INVPOSTACTIVITY(const std::string& serial, const std::string& location,
                     const std::string& action, const std::string& descrip,
                     const std::string& comment, const std::string& effDate = "");

// The journal row's statement, for writers that run it in a transaction of
// their own: into `database`.InvActivity, or the company's when "".
std::string INVJOURNALSTATEMENT(const std::string& serial, const std::string& location,
                                const std::string& action, const std::string& descrip,
                                const std::string& comment, const std::string& database = "");

// ---- Label lists ------------------------------------------------------------------------

std::vector<std::string> INVDEVICETYPES();
std::vector<std::string> INVSTOCKROOMS();
std::vector<std::string> INVDEPOTS();
// Adds or removes one label of "Device Types", "Stock Rooms" or "Service
// Depots", read afresh first so another workstation's change is kept.
bool INVLABELADD(const std::string& setting, const std::string& label);
bool INVLABELREMOVE(const std::string& setting, const std::string& label);

// ---- Reads ------------------------------------------------------------------------------

// Devices at a location: {Serial, Type, Status, LastAction, DTLastAction},
// ordered by status, type and serial.
Array INVMERCHLIST(const std::string& location);
// "location type S/N serial" of every device of the status, by location and type.
std::vector<std::string> INVLISTLINES(const std::string& status);
// The history texts shown by INVDEVHISTORY / INVLOCHISTORY.
std::string INVDEVHISTORYTEXT(const std::string& serial);
std::string INVLOCHISTORYTEXT(const std::string& location);

// ---- The operator's flows -------------------------------------------------------------

// The menu's dispatcher: PURCH; DEPLOY SELL|RENT; MOVE; RETURN; SWAP OUT|IN|CANCEL;
// RMA OUT|IN; DESTROY; DESTROYLIST; MAINT ATYPES|RTYPES|ADEPOT|RDEPOT|ASTOCK|RSTOCK;
// LIST status; HISTORY DEVICE|LOCATION; EXIST.
void INVMENU(const std::string& operation, const std::string& argument = "");
// The merchant editor's calls; each true when something was saved.
bool INVDEACTIVATE(const std::string& serial, const std::string& merchId);
bool INVSWAPCANCEL(const Device& swapped);
void INVLOCHISTORY(const std::string& location = "");
void INVDEVHISTORY(const std::string& serial = "");
// The chosen serial ("" when none); unless pick-only its history is shown.
std::string INVLIST(const std::string& status, bool pickOnly = false);

// Registers the Inventory menu's actions, the inventory status report and
// the orphan terminal report with the main menu.
void INVENTORYINSTALL();
