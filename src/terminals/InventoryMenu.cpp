// The operator's side of the inventory: the questions of each operation, in
// the order the operator meets them. Every decision is INVPLAN's and every
// write INVAPPLY's; this file only asks.
#include <algorithm>
#include <deque>
#include <optional>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "merchants/MerchFunc.h"
#include "shell/Permission.h"
#include "terminals/Inventory.h"

namespace {

// The longest serial accepted, counted after INVSERIALKEY upper-cases and trims it. It serves both
// as the input box's length limit and in the check on typed and pending serials.
constexpr size_t kSerialChars = 20;
// Location kinds understood by PickLocation; any kind other than STOCK or DEPOT falls through to
// the merchant selector.
const char* const kStock = "STOCK";
const char* const kDepot = "DEPOT";
const char* const kMerch = "MERCH";

void Say(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Info, title, text);
}

// An empty list accepts every device that has a row, meaning any status but NONE; INVDEVHISTORY
// relies on this. Otherwise the status must equal one entry exactly.
bool Allowed(const std::vector<std::string>& allowed, const std::string& status) {
  if (allowed.empty()) return status != INV_NONE;
  return std::find(allowed.begin(), allowed.end(), status) != allowed.end();
}

// Only for statuses whose Location is read as a merchant id (sold, rented, swapped, de-activated)
// is a merchant name looked up; every other status gives INVSTATUSEXPLAIN "".
std::string MerchantName(const std::string& status, const std::string& location) {
  if (status == INV_DEPS || status == INV_DEPR || status == INV_SWAP || status == INV_DACT)
    return MERCHNAME(location);
  return "";
}

// Asks for a serial until it names a device of an allowed status; nullopt
// when the operator gives up. A serial scanned while an earlier question was
// up (`pending`) is taken first, without asking.
std::optional<Device> AskDevice(const std::vector<std::string>& allowed, const std::string& title,
                                const std::string& hint = "",
                                std::deque<std::string>* pending = nullptr) {
  InputRule rule;
  rule.maxLength = static_cast<int>(kSerialChars);
  // The check measures the serial after INVSERIALKEY, so the 20-character limit also applies to
  // pending scans, which never pass through the input box's maxLength.
  rule.check = [](const std::string& typed) {
    return INVSERIALKEY(typed).size() > kSerialChars
               ? std::string("A serial number has at most 20 characters")
               : std::string();
  };
  for (;;) {
    std::optional<std::string> answer;
    // Pending scans are used up first, oldest first, before the operator is asked anything.
    if (pending && !pending->empty()) {
      answer = pending->front();
      pending->pop_front();
      // An overlong pending serial is reported and dropped, and the loop goes on to the next
      // pending serial or to asking.
      if (!rule.Refusal(*answer).empty()) {
        OPERATOR().Message(MsgKind::Exclamation, "Enter Serial Number",
                           "A serial number has at most 20 characters: " + *answer);
        continue;
      }
    } else {
      answer = OPERATOR().InputChecked(title.empty() ? "Enter Serial Number" : title,
                                       "Scan or enter the device serial number", "", rule);
    }
    // Cancel or a blank answer ends the search at once; a blank answer is not asked again.
    if (!answer || ALLTRIM(*answer).empty()) return std::nullopt;
    Device d = GETDEVICE(*answer);
    if (Allowed(allowed, d.Status)) return d;
    // A wrong status explains where the device is. OK asks again and Cancel gives up. Example: for
    // Deploy (only STOK allowed), a DEPS device at merchant M shows M's name in the explanation,
    // followed by the hint.
    std::string text = INVSTATUSEXPLAIN(d.Status, d.Location, MerchantName(d.Status, d.Location)) +
                       "\r\n" + (hint.empty() ? "Please select a device from an appropriate location" : hint);
    if (!OPERATOR().OkCancel("Incorrect Device Status", text)) return std::nullopt;
  }
}

// The chosen line, trimmed; "" when cancelled, which every caller treats as giving up.
std::string Pick(const std::vector<std::string>& items, const std::string& title,
                 const std::string& caption) {
  return ALLTRIM(PICKLIST(items, title, caption).Text());
}

// A location of a kind (STOCK, DEPOT, MERCH or "" to ask the kind); "" when cancelled.
std::string PickLocation(const std::string& kind, const std::string& title = "",
                         const std::string& caption = "") {
  std::string k = kind;
  if (k.empty()) {
    std::string t = Pick({"Stock Areas", "Repair Depots", "Merchants"}, "Select Type of Location",
                         "Location Types");
    if (t.empty()) return "";
    // Maps the chosen caption to a kind; a caption that is neither of the first two counts as
    // merchants.
    k = t == "Stock Areas" ? kStock : t == "Repair Depots" ? kDepot : kMerch;
  }
  if (k == kStock)
    return Pick(INVSTOCKROOMS(), title.empty() ? "Pick a Stock Area" : title,
                caption.empty() ? "Stock Areas" : caption);
  if (k == kDepot)
    return Pick(INVDEPOTS(), title.empty() ? "Pick a Repair Depot" : title,
                caption.empty() ? "Repair Depots" : caption);
  // Any other kind, MERCH included, asks for a merchant; the title and caption are not used for
  // this.
  return ALLTRIM(MERCHSELECT(Value("A")));
}

std::optional<InvDetails> AskDetails(const std::string& title, const std::string& descrip = "",
                                     const std::string& comment = "") {
  // Today's date comes from the first eight characters of DTNOW, read by FromText8.
  Date today = Date::FromText8(DTNOW().substr(0, 8));
  // The third array sets the field sizes: none for the date, 32 for the description and 256 for
  // the comment, matching InvDetails.
  Array r = INPUTWINDOW(title, {Value("Effective Date"), Value("Description"), Value("Comments")},
                        {Value(today), Value(descrip), Value(comment)},
                        {Value(), Value(32), Value(256)});
  if (INPUTWINCANCELLED(Value(r)) || r.size() < 3) return std::nullopt;
  InvDetails d;
  // A non-date or empty date answer falls back to today, so effDate is never left empty.
  Date eff = r[0].IsDate() ? r[0].DateValue() : today;
  d.effDate = eff.IsEmpty() ? today.Text8() : eff.Text8();
  d.descrip = ALLTRIM(r[1].Text());
  // The description is trimmed but the comment is kept as typed, line breaks included.
  d.comment = r[2].Text();
  return d;
}

// Returns the serials (column 0) of the devices INVMERCHLIST reports at the location whose status
// (column 2) passes Allowed.
std::vector<std::string> SerialsAt(const std::string& merchant,
                                   const std::vector<std::string>& statuses) {
  std::vector<std::string> out;
  for (const Value& row : INVMERCHLIST(merchant)) {
    const Array& a = row.Arr();
    if (Allowed(statuses, ALLTRIM(a[2].Text()))) out.push_back(ALLTRIM(a[0].Text()));
  }
  return out;
}

// List lines end in the serial ("location type S/N serial"), so the text after the last blank is
// the serial. A line without a blank is returned whole.
std::string LastWord(const std::string& line) {
  size_t blank = line.find_last_of(' ');
  return blank == std::string::npos ? line : line.substr(blank + 1);
}

// ---- The operations ----------------------------------------------------------------------

void Purchase() {
  // Stock areas are read once; the input window answers with a 1-based position into this list.
  auto stock = INVSTOCKROOMS();
  Array stockChoices;
  for (const auto& s : stock) stockChoices.push_back(Value(s));
  Date today = Date::FromText8(DTNOW().substr(0, 8));
  // Starts on the first stock area, with empty supplier and invoice and today for both dates.
  Array values = {Value(1), Value(""), Value(""), Value(today), Value(today), Value("")};
  Array r;
  for (;;) {
    r = INPUTWINDOW("Overall Purchase Details",
                    {Value("Stock Area"), Value("Supplier"), Value("Invoice No"),
                     Value("Invoice Date"), Value("Received"), Value("Comments")},
                    values, {Value(stockChoices), Value(20), Value(20), Value(), Value(), Value(256)});
    if (INPUTWINCANCELLED(Value(r)) || r.size() < 6) return;
    // Keeps the operator's answers, so a refusal below re-opens the window without losing what was
    // typed.
    values = r;
    if (ALLTRIM(r[1].Text()).empty()) {
      Say("Purchase", "Please enter a supplier name");
      continue;
    }
    if (ALLTRIM(r[2].Text()).empty()) {
      Say("Purchase", "Please enter an invoice number");
      continue;
    }
    break;
  }
  // The stock area comes back as a position. One outside the list, for example with no stock rooms
  // defined, ends the purchase without a message.
  int64_t pos = r[0].Number().ToInt64();
  if (pos < 1 || pos > static_cast<int64_t>(stock.size())) return;
  const std::string area = stock[pos - 1];
  const std::string supplier = ALLTRIM(r[1].Text()), invoice = ALLTRIM(r[2].Text());
  const Date invDate = r[3].DateValue(), received = r[4].DateValue();
  InvDetails details;
  // Serves both as every journal row's description and as the plan's reference. Example: supplier
  // "North" and invoice "77" give "North 77".
  details.descrip = supplier + " " + invoice;
  details.comment = supplier + " - Invoice " + invoice + " " + invDate.Display() + "\r\n" +
                    "Received - " + received.Display() + "\r\n" + r[5].Text();
  // The effective date is the received date, or today when that is empty.
  details.effDate = received.IsEmpty() ? today.Text8() : received.Text8();

  auto types = INVDEVICETYPES();
  Array typeChoices;
  for (const auto& t : types) typeChoices.push_back(Value(t));
  // Serials scanned into the confirmation box; the next devices take them.
  std::deque<std::string> scans;
  // Scans still waiting when a new line item starts are reported and dropped, so they never become
  // devices of another line item's type.
  auto unused = [&scans] {
    if (scans.empty()) return;
    std::string list;
    for (const auto& serial : scans) list += "\r\n" + serial;
    scans.clear();
    OPERATOR().Message(MsgKind::Exclamation, "Purchase",
                       "These serial numbers were scanned but not added:" + list +
                           "\r\nScan them again on a line item.");
  };
  for (;;) {
    unused();
    Array line = INPUTWINDOW("Start a Line Item", {Value("Device Type"), Value("Quantity")},
                             {Value(1), Value(1)}, {Value(typeChoices), Value("999")});
    if (INPUTWINCANCELLED(Value(line)) || line.size() < 2) return;
    int64_t t = line[0].Number().ToInt64();
    int64_t qty = line[1].Number().ToInt64();
    // An out-of-range type or a quantity below one asks for the line item again instead of ending
    // the purchase.
    if (t < 1 || t > static_cast<int64_t>(types.size()) || qty < 1) continue;
    const std::string type = types[t - 1];
    for (int64_t n = 1; n <= qty; ++n) {
      bool stopLine = false;
      for (;;) {
        // Only a serial with no row or a destroyed row can be bought; a waiting scan is taken
        // before the operator is asked.
        auto d = AskDevice({INV_NONE, INV_DEST},
                           "New Device (" + type + ") " + std::to_string(n) + " of " +
                               std::to_string(qty),
                           "Only new devices can be purchased", &scans);
        // Giving up on a serial asks whether to stop the whole line item. No asks again for the
        // same device number.
        if (!d) {
          if (OPERATOR().YesNo("Purchase",
                               "Do you want to stop this line item?\r\nThe invoice will still be "
                               "active",
                               false)) {
            stopLine = true;
            break;
          }
          continue;
        }
        // Asked right after a scan: the scanner's next serial must not
        // answer it, and is kept for the next device.
        std::vector<std::string> scanned;
        const bool add = OPERATOR().ConfirmScan(
            "Purchase Device", "Add " + type + "\r\nS/N: " + d->Serial + "\r\n to " + area,
            false, scanned);
        for (auto& serial : scanned)
          if (!ALLTRIM(serial).empty()) scans.push_back(ALLTRIM(serial));
        // Declining keeps the same device number n and asks for another serial.
        if (!add) continue;
        InvRequest req;
        req.op = InvOp::Purchase;
        req.device = d->State();
        req.destination = area;
        req.type = type;
        req.reference = details.descrip;
        // Only a successful write moves on to device n + 1. A refused plan or failed write, such
        // as a serial added on another workstation meanwhile, asks for device n again.
        if (INVAPPLY(INVPLAN(req), details)) break;
      }
      // Stopping ends only this line item; the loop then offers a new line item, and cancelling
      // that ends the purchase.
      if (stopLine) break;
    }
  }
}

void Deploy(const std::string& kind) {
  const bool sell = kind == "SELL";
  // Only SELL and RENT are deploy kinds; any other argument is refused before anything is asked.
  if (!sell && kind != "RENT") {
    Say("Inventory", "Function not available");
    return;
  }
  std::string M = ALLTRIM(MERCHSELECT(Value("A")));
  if (M.empty()) return;
  auto d = AskDevice({INV_STOK}, "Select device to " + kind + " to " + M,
                     "Select device from a stock area");
  if (!d) return;
  // The description starts as the kind, SELL or RENT.
  auto details = AskDetails("Deployment Details - " + M, kind);
  if (!details) return;
  if (!OPERATOR().YesNo("Ready to deploy",
                        kind + " device :\r\n" + M + " - " + MERCHNAME(M) + "\r\n" + d->Type +
                            " S/N " + d->Serial,
                        false)) {
    Say("Ready to deploy", "Deployment cancelled");
    return;
  }
  InvRequest req;
  req.op = sell ? InvOp::DeploySell : InvOp::DeployRent;
  req.device = d->State();
  req.merchant = M;
  // The result is not needed here; INVAPPLY shows its own reason when it fails.
  INVAPPLY(INVPLAN(req), *details);
}

// Move, Return, Receive swap and Send RMA.
void MoveFlow(InvOp op) {
  // Move, Return and Receive swap all send the device to a stock area.
  std::string title, hint, code, kind = kStock, caption = "Stock Area";
  switch (op) {
    case InvOp::Move:
      title = "MOVE device between stock areas", hint = "Select device from a stock area",
      code = "MOVE";
      break;
    case InvOp::Return:
      title = "RETURN a device from a merchant", hint = "Select a deployed device", code = "RETURN";
      break;
    case InvOp::SwapReceive:
      title = "RECEIVE a device from a merchant after a swap", hint = "Select a swapped device",
      code = "SWAP";
      break;
    // RmaOut takes this branch, which sends the device to a repair depot instead.
    default:
      title = "SEND a device to a Repair Depot", hint = "Select a device from a stock area",
      code = "RMA", kind = kDepot, caption = "Repair Depot";
      break;
  }
  // INVALLOWED decides which statuses each of the four operations accepts for its device.
  auto d = AskDevice(INVALLOWED(op), title, hint);
  if (!d) return;
  std::string dest = PickLocation(kind, title, caption);
  if (dest.empty()) return;
  auto details = AskDetails(title);
  if (!details) return;
  if (!OPERATOR().OkCancel(title, "Device: " + d->Type + " S/N " + d->Serial + "\r\nFrom: " +
                                      d->Location + "\r\nTo: " + dest)) {
    // Cancelling only reports; nothing has been written at this point.
    Say(title, code + " is cancelled");
    return;
  }
  InvRequest req;
  req.op = op;
  req.device = d->State();
  req.destination = dest;
  INVAPPLY(INVPLAN(req), *details);
}

void SwapOut() {
  std::string M = ALLTRIM(MERCHSELECT(Value("A")));
  if (M.empty()) return;
  // Only the merchant's devices that INVALLOWEDOTHER(SwapOut) accepts can be replaced. If there
  // are none, the swap ends with a message before a device is asked for.
  auto serials = SerialsAt(M, INVALLOWEDOTHER(InvOp::SwapOut));
  if (serials.empty()) {
    Say("Device Swap", "This merchant does not have any devices available to swap");
    return;
  }
  std::string replacedSerial = Pick(serials, "Select the device to be replaced", "Device to Replace");
  if (replacedSerial.empty()) return;
  // Read from its row so that the plan gets the replaced device's stored state for its change
  // check.
  Device replaced = GETDEVICE(replacedSerial);
  auto d = AskDevice({INV_STOK}, "Device to send out", "Select device from a stock area");
  if (!d) return;
  auto details = AskDetails("Merchant Device Swap");
  if (!details) return;
  if (!OPERATOR().YesNo("Device Swap",
                        "At " + M + "-" + MERCHNAME(M) + "\r\nReplace S/N " + replaced.Serial +
                            "\r\nWith S/N " + d->Serial,
                        false))
    return;
  InvRequest req;
  req.op = InvOp::SwapOut;
  req.device = d->State();
  // Following InvRequest, device is the one sent out and other is the one it replaces.
  req.other = replaced.State();
  req.merchant = M;
  INVAPPLY(INVPLAN(req), *details);
}

void RmaIn() {
  const std::string title = "Receive a device back from RMA";
  // An RDEP serial means the device itself comes back. A serial with no row, or a destroyed one,
  // is a replacement for some device on RMA.
  auto d = AskDevice({INV_RDEP, INV_NONE, INV_DEST}, title);
  if (!d) return;
  auto details = AskDetails("RMA Return Details");
  if (!details) return;
  InvRequest req;
  req.device = d->State();
  if (d->Status == INV_RDEP) {
    req.op = InvOp::RmaInSame;
  } else {
    req.op = InvOp::RmaInReplace;
    std::vector<std::string> onRma;
    // The devices on RMA are the last words of the RDEP list lines.
    for (const auto& line : INVLISTLINES(INV_RDEP)) onRma.push_back(LastWord(line));
    if (onRma.empty()) {
      Say("Receive returned RMA", "There are no devices currently on RMA");
      return;
    }
    std::string original = Pick(onRma, "Select Original RMA Device", "Original S/N");
    if (original.empty()) return;
    if (!OPERATOR().YesNo("Receive returned RMA",
                          "Destroy device S/N " + original + "\r\nReplace with S/N " + d->Serial,
                          false))
      return;
    // The original goes into the plan as the second device, which the confirmation above says is
    // destroyed.
    req.other = GETDEVICE(original).State();
  }
  // The stock area is asked last; cancelling here writes nothing, even after details were given.
  req.destination = PickLocation(kStock, title);
  if (req.destination.empty()) return;
  INVAPPLY(INVPLAN(req), *details);
}

// Shared by DESTROY and DESTROYLIST after each has required STOK. Returns true only when the plan
// was written.
bool DestroyDevice(const Device& d) {
  // Starts the description as "Destroy" and the comment with the device's current location.
  auto details = AskDetails("Destruction Details - " + d.Type, "Destroy", "Destroy from " + d.Location);
  if (!details) return false;
  if (!OPERATOR().YesNo("Ready to destroy", "Destroy: " + d.Type + " S/N " + d.Serial, false)) {
    Say("Ready to destroy", "Device destroy cancelled");
    return false;
  }
  InvRequest req;
  req.op = InvOp::Destroy;
  req.device = d.State();
  return INVAPPLY(INVPLAN(req), *details);
}

void DestroyList() {
  auto lines = INVLISTLINES(INV_STOK);
  if (lines.empty()) {
    Say("Destroy Devices", "There are no devices in stock");
    return;
  }
  // The callback shows the highlighted line's history while picking; positions are 1-based, hence
  // pos - 1.
  Value chosen = PICKLIST(
      lines, "Devices In Stock", "Destroy Devices",
      [&lines](int pos) { INVDEVHISTORY(LastWord(lines[pos - 1])); }, true);
  std::string serial = LastWord(ALLTRIM(chosen.Text()));
  if (serial.empty()) return;
  // Read again, because the list may be older than the row; a device no longer in stock is
  // explained and left alone.
  Device d = GETDEVICE(serial);
  if (d.Status != INV_STOK) {
    OPERATOR().Message(MsgKind::Exclamation, "Incorrect Device Status",
                       INVSTATUSEXPLAIN(d.Status, d.Location, MerchantName(d.Status, d.Location)));
    return;
  }
  DestroyDevice(d);
}

void AddExisting() {
  // Cancelling this warning ends the flow before any merchant is chosen.
  if (!OPERATOR().OkCancel("Add Existing Inventory",
                           "Adding existing inventory should only be done for devices\r\nthat were "
                           "deployed before the inventory system went online"))
    return;
  for (;;) {
    // Each pass runs in a lambda, so a cancelled question returns to the "add more" question
    // instead of leaving the whole flow.
    [&] {
      std::string M = ALLTRIM(MERCHSELECT(Value("A")));
      if (M.empty()) return;
      auto d = AskDevice({INV_NONE, INV_DEST}, "Add Existing Device to " + M,
                         "Only new devices can be added");
      if (!d) return;
      std::string type = Pick(INVDEVICETYPES(), "Select Device Type", "Device Type");
      if (type.empty()) return;
      // The default answer No means a rental; the answer goes to the plan as purchased.
      bool bought = OPERATOR().YesNo("Add Existing Inventory",
                                     "Was the device purchased by the merchant?\r\nHit NO for a rental",
                                     false);
      auto details = AskDetails("Existing Device Details");
      if (!details) return;
      InvRequest req;
      req.op = InvOp::AddExisting;
      req.device = d->State();
      req.merchant = M;
      req.type = type;
      req.purchased = bought;
      // Only a successful write is confirmed; INVAPPLY reports its own failures.
      if (INVAPPLY(INVPLAN(req), *details)) Say("Add Existing Inventory", "Device saved");
    }();
    if (!OPERATOR().YesNo("Add Existing Inventory", "Would you like to add more existing devices?",
                          false))
      return;
  }
}

void Maintain(const std::string& what) {
  struct Kind {
    const char* code;
    const char* setting;
    const char* prompt;
    const char* addTitle;
    const char* removeTitle;
    const char* field;
  };
  static const Kind kinds[] = {
      {"TYPES", "Device Types", "New Device Type", "Add a new Device Type", "Remove a Device Type",
       "Device Types"},
      {"DEPOT", "Service Depots", "New Service Depot", "Add a new Service Depot",
       "Remove a Service Depot", "Depots"},
      {"STOCK", "Stock Rooms", "New Stock Area", "Add a new Stock Area", "Remove a Stock Area",
       "Stock Areas"}};
  // what is one letter, A or R, followed by a code: ATYPES adds a device type and RSTOCK removes a
  // stock area. Anything shorter is refused.
  if (what.size() < 2) {
    Say("Inventory", "Function not available");
    return;
  }
  const bool add = what[0] == 'A';
  const std::string code = what.substr(1);
  for (const Kind& k : kinds) {
    if (code != k.code) continue;
    if (add) {
      auto answer = OPERATOR().Input(k.addTitle, k.prompt, "");
      // A blank answer, like a cancel, adds nothing.
      if (answer && !ALLTRIM(*answer).empty()) INVLABELADD(k.setting, *answer);
      return;
    }
    // A first letter other than A or R leaves the loop and is refused as not available.
    if (what[0] != 'R') break;
    std::vector<std::string> labels;
    // The setting chooses the list to offer; anything other than device types and stock rooms
    // reads the depots.
    if (std::string(k.setting) == "Device Types") labels = INVDEVICETYPES();
    else if (std::string(k.setting) == "Stock Rooms") labels = INVSTOCKROOMS();
    else labels = INVDEPOTS();
    if (labels.empty()) return;
    Array choices;
    for (const auto& l : labels) choices.push_back(Value(l));
    Array r = INPUTWINDOW(k.removeTitle, {Value(k.field)}, {Value(1)}, {Value(choices)});
    if (INPUTWINCANCELLED(Value(r)) || r.empty()) return;
    int64_t pos = r[0].Number().ToInt64();
    // An out-of-range position removes nothing.
    if (pos >= 1 && pos <= static_cast<int64_t>(labels.size()))
      INVLABELREMOVE(k.setting, labels[pos - 1]);
    return;
  }
  Say("Inventory", "Function not available");
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------------

void INVMENU(const std::string& operation, const std::string& argument) {
  const std::string op = ALLTRIM(operation), arg = ALLTRIM(argument);
  // Listing and history only read, so they skip the permission check below.
  const bool readOnly = op == "LIST" || op == "HISTORY";
  const bool known = op == "PURCH" || op == "DEPLOY" || op == "MOVE" || op == "RETURN" ||
                     op == "SWAP" || op == "RMA" || op == "DESTROY" || op == "DESTROYLIST" ||
                     op == "MAINT" || op == "EXIST" || readOnly;
  // Unknown operations are refused before the permission check, so they never prompt for
  // permission.
  if (!known) {
    Say("Inventory", "Function not available");
    return;
  }
  // Checked here as well as on the menu: the merchant editor and the
  // dispatcher's other callers reach these without the menu.
  if (!readOnly && !CHECKPERMISSION("I", true)) return;
  if (op == "PURCH") return Purchase();
  if (op == "DEPLOY") return Deploy(arg);
  if (op == "MOVE") return MoveFlow(InvOp::Move);
  if (op == "RETURN") return MoveFlow(InvOp::Return);
  if (op == "SWAP") {
    if (arg == "OUT") return SwapOut();
    if (arg == "IN") return MoveFlow(InvOp::SwapReceive);
    // Cancelling a swap needs the merchant being edited, so the menu only points to the merchant
    // editor, which calls INVSWAPCANCEL.
    if (arg == "CANCEL")
      return Say("Cancel Service Swap",
                 "To cancel a service swap go to Merchant Maintenance and do it from there");
    return Say("Inventory", "Function not available");
  }
  // Any argument other than IN, "" included, sends a device out on RMA.
  if (op == "RMA") return arg == "IN" ? RmaIn() : MoveFlow(InvOp::RmaOut);
  if (op == "DESTROY") {
    auto d = AskDevice({INV_STOK}, "Select device to Destroy", "Select device from a stock area");
    if (d) DestroyDevice(*d);
    return;
  }
  if (op == "DESTROYLIST") return DestroyList();
  if (op == "MAINT") return Maintain(arg);
  if (op == "EXIST") return AddExisting();
  if (op == "LIST") {
    INVLIST(arg);
    return;
  }
  // Only HISTORY reaches this point; its argument chooses device or location history.
  if (arg == "DEVICE") return INVDEVHISTORY();
  if (arg == "LOCATION") return INVLOCHISTORY();
  Say("Inventory", "Function not available");
}

// The plan is made before any question, so a device whose status the plan refuses is explained at
// once. That same plan is applied after confirmation, and INVAPPLY refuses it if the row has
// changed meanwhile.
bool INVDEACTIVATE(const std::string& serial, const std::string& merchId) {
  if (!CHECKPERMISSION("I", true)) return false;
  Device d = GETDEVICE(serial);
  // A serial without a row returns false with no message.
  if (d.Status == INV_NONE) return false;
  InvRequest req;
  req.op = InvOp::Deactivate;
  req.device = d.State();
  req.merchant = ALLTRIM(merchId);
  InvPlan plan = INVPLAN(req);
  if (!plan.ok) {
    OPERATOR().Message(MsgKind::Exclamation, "Incorrect Device Status",
                       INVSTATUSEXPLAIN(d.Status, d.Location, MerchantName(d.Status, d.Location)));
    return false;
  }
  // The description starts with the device's status at the time it was read.
  auto details = AskDetails("De-activation Details", "De-Activate - " + d.Status);
  if (!details) return false;
  if (!OPERATOR().YesNo("Ready to de-activate", "DeActivate: " + d.Type + " S/N " + d.Serial,
                        false)) {
    Say("Ready to de-activate", "Device de-activate cancelled");
    return false;
  }
  return INVAPPLY(plan, *details);
}

bool INVSWAPCANCEL(const Device& swapped) {
  if (!CHECKPERMISSION("I", true)) return false;
  // Read again: the merchant editor's copy may be older than the row.
  Device d = GETDEVICE(swapped.Serial);
  // Only a device still in SWAP can have its swap cancelled; any other status is explained and
  // nothing is asked.
  if (d.Status != INV_SWAP) {
    OPERATOR().Message(MsgKind::Exclamation, "Incorrect Device Status",
                       INVSTATUSEXPLAIN(d.Status, d.Location, MerchantName(d.Status, d.Location)));
    return false;
  }
  // The device to send back is chosen from those at the swapped device's location that
  // INVALLOWEDOTHER(SwapCancel) accepts.
  auto serials = SerialsAt(d.Location, INVALLOWEDOTHER(InvOp::SwapCancel));
  if (serials.empty()) {
    Say("Device Un-Swap", "This merchant does not have any devices available to return to stock");
    return false;
  }
  std::string back = Pick(serials, "Select the device to be returned to stock", "Device to Return");
  if (back.empty()) return false;
  std::string area = PickLocation(kStock, "Cancel Service Swap");
  if (area.empty()) return false;
  auto details = AskDetails("Cancel Service Swap");
  if (!details) return false;
  InvRequest req;
  req.op = InvOp::SwapCancel;
  req.device = d.State();
  // The chosen device is read again so the plan gets its stored row.
  req.other = GETDEVICE(back).State();
  req.destination = area;
  return INVAPPLY(INVPLAN(req), *details);
}

void INVDEVHISTORY(const std::string& serial) {
  std::string s = serial;
  // With no serial given, asks for any device that has a row, through the empty allowed list.
  if (ALLTRIM(s).empty()) {
    auto d = AskDevice({}, "Show Device History", "Select any known device");
    if (!d) return;
    s = d->Serial;
  }
  VIEWTEXT(INVDEVHISTORYTEXT(s), "Device History");
}

void INVLOCHISTORY(const std::string& location) {
  std::string l = ALLTRIM(location);
  // A blank location first asks for the kind of location, then for the location itself.
  if (l.empty()) l = PickLocation("");
  if (l.empty()) return;
  VIEWTEXT(INVLOCHISTORYTEXT(l), "Location History");
}

std::string INVLIST(const std::string& status, bool pickOnly) {
  auto lines = INVLISTLINES(status);
  if (lines.empty()) {
    Say("List Devices", "There are no devices with that status");
    return "";
  }
  Value chosen = PICKLIST(
      lines, "Device List", "List of Devices " + INVSTATUSCAPTION(status),
      [&lines](int pos) { INVDEVHISTORY(LastWord(lines[pos - 1])); }, true);
  // The chosen line's last word is its serial; cancelling gives "".
  std::string serial = LastWord(ALLTRIM(chosen.Text()));
  if (serial.empty()) return "";
  // Pick-only callers get the serial without the history being shown.
  if (!pickOnly) INVDEVHISTORY(serial);
  return serial;
}
