// The inventory's operations as plain plans: every operation from every
// status, with the devices, journal rows and log line each one makes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "terminals/Inventory.h"
#include "terminals/InventoryReport.h"

namespace {

// The one merchant these tests use: LocationOf puts the merchant-held statuses here, and
// RequestFor sends it as the request's merchant.
const std::string M = "M0000001";

// Gives where a device of each status sits before an operation, so every starting device is placed
// where that status leaves it. at() throws std::out_of_range for a status missing from the map, so
// every status the loops visit must be listed here.
std::string LocationOf(const std::string& status) {
  static const std::map<std::string, std::string> where = {
      {"STOK", "Stockroom"}, {"DEPS", M},         {"DEPR", M},         {"SWAP", M},
      {"RDEP", "TASQ"},      {"DACT", M},         {"DEST", "Stockroom"}, {"EXPT", M},
      {"NONE", "NO RECORD"}};
  return where.at(status);
}

// An empty location means LocationOf(status); for example, Dev("S2", "SP30", "DEPR") lands at
// M0000001. The place checks pass a location to put a device somewhere else.
DeviceState Dev(const std::string& serial, const std::string& type, const std::string& status,
                const std::string& location = "") {
  DeviceState d;
  d.serial = serial;
  d.type = type;
  d.status = status;
  d.location = location.empty() ? LocationOf(status) : location;
  return d;
}

// One operation's row. Each status in allowed must be accepted, and every other status must be
// refused with no changes. An empty otherStatus marks an operation that changes one device.
struct Expect {
  InvOp op;
  std::set<std::string> allowed;  // written out here, not read from the code
  // Copied into the request. It is empty where the operation's target is the merchant or the
  // device stays where it is.
  std::string destination;
  DeviceState second;  // the other device, when the operation has one
  // The main device afterwards (status, location, type) and its LastAction.
  std::string status, location, type, action;
  // The other device afterwards.
  std::string otherStatus, otherLocation, otherType, otherAction;
  // Compared as a whole vector, so order counts: for a move, the IN row at the new place comes
  // before the OUT row at the old one.
  std::vector<InvJournal> journal;
  // The expected log line. It is empty for SwapCancel, whose row expects none.
  std::string activity;
};

// The rows are filled in Expect's field order: op, allowed, destination, second, then the main
// device's status, location, type and action, then the other device's four, then journal and
// activity.
std::vector<Expect> Table() {
  // The device a swap replaces or a cancel sends back. Its DEPR status carries over to the new
  // device, while its own type SP30 stays with it.
  const DeviceState rented = Dev("S2", "SP30", "DEPR");
  // An RMA device at TASQ. The replacement takes its type i3070 instead of the request's SP30.
  const DeviceState onRma = Dev("S2", "i3070", "RDEP");
  return {
      {InvOp::Purchase, {"NONE", "DEST"}, "Stockroom", {}, "STOK", "Stockroom", "SP30", "PURCH",
       "", "", "", "", {{"S1", "Stockroom", "IN-PURCH"}},
       "PURCHASE Device: SP30 S/N S1 Invoice: ACME 42"},
      {InvOp::DeploySell, {"STOK"}, "", {}, "DEPS", M, "S300", "DEPLOY", "", "", "", "",
       {{"S1", M, "IN-DEPLOY"}, {"S1", "Stockroom", "OUT-DEPLOY"}},
       "DEPLOY-SELL Device: S300 S/N S1 To: M0000001"},
      {InvOp::DeployRent, {"STOK"}, "", {}, "DEPR", M, "S300", "DEPLOY", "", "", "", "",
       {{"S1", M, "IN-DEPLOY"}, {"S1", "Stockroom", "OUT-DEPLOY"}},
       "DEPLOY-RENT Device: S300 S/N S1 To: M0000001"},
      {InvOp::Move, {"STOK"}, "Ship/Recv", {}, "STOK", "Ship/Recv", "S300", "MOVE", "", "", "",
       "", {{"S1", "Ship/Recv", "IN-MOVE"}, {"S1", "Stockroom", "OUT-MOVE"}},
       "MOVE Device: S300 S/N S1 From: Stockroom To: Ship/Recv"},
      {InvOp::Return, {"DEPS", "DEPR", "DACT"}, "Ship/Recv", {}, "STOK", "Ship/Recv", "S300",
       "RETURN", "", "", "", "", {{"S1", "Ship/Recv", "IN-RETURN"}, {"S1", M, "OUT-RETURN"}},
       "RETURN Device: S300 S/N S1 From: M0000001 To: Ship/Recv"},
      {InvOp::SwapReceive, {"SWAP"}, "Ship/Recv", {}, "STOK", "Ship/Recv", "S300", "SWAP", "", "",
       "", "", {{"S1", "Ship/Recv", "IN-SWAP"}, {"S1", M, "OUT-SWAP"}},
       "SWAP Device: S300 S/N S1 From: M0000001 To: Ship/Recv"},
      {InvOp::RmaOut, {"STOK"}, "TASQ", {}, "RDEP", "TASQ", "S300", "RMA", "", "", "", "",
       {{"S1", "TASQ", "IN-RMA"}, {"S1", "Stockroom", "OUT-RMA"}},
       "RMA Device: S300 S/N S1 From: Stockroom To: TASQ"},
      // The new device takes the replaced one's status: a rental stays a rental.
      {InvOp::SwapOut, {"STOK"}, "", rented, "DEPR", M, "S300", "SWAP-NEW", "SWAP", M, "SP30",
       "SWAP-REPL", {{"S2", M, "SWAP-RPL"}, {"S1", M, "SWAP-IN"}, {"S1", "Stockroom", "SWAP-SHIP"}},
       "SWAP at Merch: M0000001 S/N S2 replaced by S/N S1 from Stockroom"},
      {InvOp::SwapCancel, {"SWAP"}, "Ship/Recv", rented, "DEPR", M, "S300", "SWAP-CANCEL", "STOK",
       "Ship/Recv", "SP30", "SWAP-CANCEL",
       {{"S1", M, "SWAP-CAN"}, {"S2", M, "SWAP-CAN"}, {"S2", "Ship/Recv", "SWAP-RET"}}, ""},
      {InvOp::RmaInSame, {"RDEP"}, "Stockroom", {}, "STOK", "Stockroom", "S300", "RMA-RTN", "", "",
       "", "", {{"S1", "Stockroom", "RMA-IN"}, {"S1", "TASQ", "RMA-OUT"}},
       "RMA returned S/N S1 from TASQ"},
      // The replacement takes the RMA device's type, whatever it was entered as.
      {InvOp::RmaInReplace, {"NONE", "DEST"}, "Stockroom", onRma, "STOK", "Stockroom", "i3070",
       "RMA-RTN", "DEST", "TASQ", "i3070", "RMA-DEST",
       {{"S1", "Stockroom", "RMA-IN"}, {"S2", "TASQ", "RMA-DEST"}},
       "RMA returned S/N S2 replaced by S/N S1 from TASQ"},
      {InvOp::Destroy, {"STOK"}, "", {}, "DEST", "Stockroom", "S300", "DESTROY", "", "", "", "",
       {{"S1", "Stockroom", "OUT-DEST"}}, "DESTROY Device: S300 S/N S1"},
      // A swapped device the merchant never sent back is de-activated there too.
      {InvOp::Deactivate, {"DEPS", "DEPR", "SWAP"}, "", {}, "DACT", M, "S300", "DEACTIVATE", "", "", "", "",
       {{"S1", M, "DEACTIVATE"}}, "DEACTIVATE Device: S300 S/N S1 MerchID: M0000001"},
      {InvOp::AddExisting, {"NONE", "DEST"}, "", {}, "DEPS", M, "SP30", "EXIST", "", "", "", "",
       {{"S1", M, "IN-EXIST"}}, "Add EXISTING Device: SP30 S/N S1 Merch: M0000001"},
  };
}

// The main device is always S1 of type S300. The rows that expect S300 show the type kept, while
// Purchase and AddExisting expect SP30, the request's type. "ACME 42" appears only in Purchase's
// log line.
InvRequest RequestFor(const Expect& e, const std::string& status) {
  InvRequest r;
  r.op = e.op;
  r.device = Dev("S1", "S300", status);
  r.other = e.second;
  r.merchant = M;
  r.destination = e.destination;
  r.type = "SP30";
  r.reference = "ACME 42";
  r.purchased = true;
  return r;
}

}  // namespace

// Crosses every table row with every status.
TEST(InventoryPlan, EveryOperationFromEveryStatus) {
  auto table = Table();
  // Only the counts are compared, so a missing operation shows up here as one row too few.
  ASSERT_EQ(table.size(), INVOPS().size()) << "every operation has a row";
  for (const Expect& e : table) {
    for (const std::string& status : INVSTATUSES()) {
      SCOPED_TRACE(INVOPNAME(e.op) + " from " + status);
      InvRequest req = RequestFor(e, status);
      InvPlan p = INVPLAN(req);
      // A refusal must be total: an error text, no device changes and no journal rows.
      if (!e.allowed.count(status)) {
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
        EXPECT_TRUE(p.changes.empty());
        EXPECT_TRUE(p.journal.empty());
        continue;
      }
      ASSERT_TRUE(p.ok) << p.error;
      // The main device's change comes first. changes[1] is read only when the row names the other
      // device's result.
      ASSERT_EQ(p.changes.size(), e.otherStatus.empty() ? 1u : 2u);
      const InvChange& main = p.changes[0];
      // before must be the request's device exactly as given, location included.
      EXPECT_EQ(main.before, req.device);
      EXPECT_EQ(main.after.serial, "S1");
      EXPECT_EQ(main.after.status, e.status);
      EXPECT_EQ(main.after.type, e.type);
      EXPECT_EQ(main.action, e.action);
      EXPECT_EQ(main.after.location, e.location);
      if (!e.otherStatus.empty()) {
        const InvChange& other = p.changes[1];
        EXPECT_EQ(other.before, e.second);
        EXPECT_EQ(other.after.serial, "S2");
        EXPECT_EQ(other.after.status, e.otherStatus);
        EXPECT_EQ(other.after.location, e.otherLocation);
        EXPECT_EQ(other.after.type, e.otherType);
        EXPECT_EQ(other.action, e.otherAction);
      }
      EXPECT_EQ(p.journal, e.journal);
      EXPECT_EQ(p.activity, e.activity);
    }
  }
}

// The second device of a swap, a swap cancel and an RMA replacement: only the
// statuses that make sense are taken, whatever the main device is.
TEST(InventoryPlan, SecondDeviceStatuses) {
  struct Case {
    InvOp op;
    std::string mainStatus;
    std::set<std::string> allowed;
  };
  // Each main status is one that operation accepts in Table, so only the other device's status
  // decides the outcome.
  const Case cases[] = {
      {InvOp::SwapOut, "STOK", {"DEPS", "DEPR"}},
      {InvOp::SwapCancel, "SWAP", {"DEPS", "DEPR"}},
      {InvOp::RmaInReplace, "NONE", {"RDEP"}},
  };
  for (const Case& c : cases) {
    for (const std::string& status : INVSTATUSES()) {
      SCOPED_TRACE(INVOPNAME(c.op) + " with the other device " + status);
      InvRequest r;
      r.op = c.op;
      r.device = Dev("S1", "S300", c.mainStatus);
      r.other = Dev("S2", "SP30", status, M);  // at the merchant, whatever its status
      r.merchant = M;
      // Given to all three cases, since SwapCancel names where the returned device goes.
      r.destination = "Stockroom";
      // Accepted exactly for the listed statuses and refused for all the rest.
      EXPECT_EQ(INVPLAN(r).ok, c.allowed.count(status) > 0);
    }
  }
}

// Place checks: the device replaced or sent back must be at the merchant of
// the swap; a de-activation names the merchant the device is at.
TEST(InventoryPlan, DevicesMustBeAtTheMerchant) {
  InvRequest swap;
  swap.op = InvOp::SwapOut;
  swap.device = Dev("S1", "S300", "STOK");
  // The replaced device is at M0000002 while the swap is for M, so the swap is refused.
  swap.other = Dev("S2", "SP30", "DEPS", "M0000002");
  swap.merchant = M;
  EXPECT_FALSE(INVPLAN(swap).ok);

  // The cancel request sets no merchant; acceptance turns on the other device's location alone,
  // M0000002 against M.
  InvRequest cancel;
  cancel.op = InvOp::SwapCancel;
  cancel.device = Dev("S1", "S300", "SWAP");
  cancel.other = Dev("S2", "SP30", "DEPR", "M0000002");
  cancel.destination = "Stockroom";
  EXPECT_FALSE(INVPLAN(cancel).ok);
  cancel.other.location = M;
  EXPECT_TRUE(INVPLAN(cancel).ok);

  InvRequest deact;
  deact.op = InvOp::Deactivate;
  // Dev places the DEPS device at M, so only the request's merchant differs between the two calls.
  deact.device = Dev("S1", "S300", "DEPS");
  deact.merchant = "M0000002";
  EXPECT_FALSE(INVPLAN(deact).ok);
  deact.merchant = M;
  EXPECT_TRUE(INVPLAN(deact).ok);

  // The same device cannot be both halves of a swap.
  swap.other = Dev("S1", "S300", "DEPS");
  // The other device is now at M by Dev's default, so the shared serial S1 is the only thing that
  // differs from an acceptable swap.
  EXPECT_FALSE(INVPLAN(swap).ok);
}

TEST(InventoryPlan, StatusCaptionsAndExplanations) {
  EXPECT_EQ(INVSTATUSCAPTION("DEST"), "Destroyed");
  EXPECT_EQ(INVSTATUSCAPTION("SWAP"), "Waiting for Swap Return");
  // A status with no caption gives an empty text, not an error.
  EXPECT_EQ(INVSTATUSCAPTION("NONE"), "");
  EXPECT_EQ(INVSTATUSEXPLAIN("DEPR", M, "Shop One"),
            "This device is currently rented by merchant :\r\nM0000001 - Shop One");
  EXPECT_EQ(INVSTATUSEXPLAIN("STOK", "Stockroom", ""),
            "This device is currently in stock area : Stockroom\r\n");
  // An unknown status code is named in the explanation rather than refused.
  EXPECT_EQ(INVSTATUSEXPLAIN("ZZZZ", "", ""),
            "There is a problem with the status of the device : ZZZZ");
  // Leading and trailing blanks, tab included, are dropped and letters are upper-cased; the inner
  // hyphen stays.
  EXPECT_EQ(INVSERIALKEY("  ab12-x \t"), "AB12-X");
}

TEST(InventoryReportLayout, TotFromArrAndSerialsPerRow) {
  // Only number values count: a text is skipped, even one that reads as a number.
  Array rows = {Value(Array{Value("a"), Value(3)}), Value(Array{Value("b"), Value("4.5")}),
                Value(Array{Value("c"), Value("n/a")}), Value(Array{Value("d")}),
                Value(Array{Value("e"), Value(Decimal::FromText("1.25"))})};
  // Column 2 is each row's second element: 3 + 1.25 = 4.25. The texts "4.5" and "n/a" and row d,
  // which has no second element, add nothing.
  EXPECT_EQ(TOTFROMARR(rows, 2), Decimal::FromText("4.25"));
  // Without a column the values themselves are summed: 2 + 5 = 7, skipping "x" and the text "5".
  EXPECT_EQ(TOTFROMARR({Value(2), Value("x"), Value("5"), Value(5)}), Decimal(7));
  // Pairs of longest serial length and serials per row. The count drops from six to five between
  // 14 and 15, and from five to four between 18 and 19.
  const std::pair<size_t, int> perRow[] = {{1, 6}, {14, 6}, {15, 5}, {18, 5}, {19, 4}, {20, 4}};
  for (auto [len, n] : perRow) EXPECT_EQ(INVSERIALSPERROW(len), n) << len;
  // EXPT and an unknown code both count under Other.
  EXPECT_EQ(INVCOUNTEROF("EXPT"), kInvOther);
  EXPECT_EQ(INVCOUNTEROF("XX"), kInvOther);
  EXPECT_EQ(INVCOUNTEROF("DEPR"), 1);  // Rental
  EXPECT_EQ(INVCOUNTEROF("DEPS"), 2);  // Sold
}
