// The remaining operator flows of the inventory menu, and its wiring to the
// main menu.
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "shell/MainMenu.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "terminals/Inventory.h"

namespace {

// Inventory flows against the database, with a clerk who holds the inventory letter "I" and one
// merchant whose ID serves as the location of merchant-held devices.
class InventoryFlow : public DbFixture {
 protected:
  // Returns early when the base fixture failed or skipped, so nothing is inserted without a
  // database.
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    auto user = std::make_shared<TUser>();
    user->UserID = "clerk";
    user->PermList = "I";
    OCURUSER = user;
    CUSER = "clerk";
    db->Exec("INSERT INTO merchant (MerchID, Name, Status) VALUES ('M0000001','Shop One','A')");
  }
  void TearDown() override {
    OCURUSER.reset();
    DbFixture::TearDown();
  }
  // Leaves LastAction to the column default, so a device no operation has touched reads with an
  // empty action.
  void AddDevice(const std::string& serial, const std::string& type, const std::string& status,
                 const std::string& location) {
    db->Exec("INSERT INTO Device (Serial, Type, Status, Location) VALUES ('" + serial + "','" +
             type + "','" + status + "','" + location + "')");
  }
  // A null LastAction prints as an empty string, so an untouched device reads "STOK Stockroom "
  // with a trailing blank. Unlike the other fixture, EXPT rows are not filtered out.
  std::string Row(const std::string& serial) {
    auto rows = db->Rows("SELECT Status, Location, LastAction FROM Device WHERE Serial='" + serial +
                         "'");
    if (rows.empty()) return "none";
    return *rows[0][0] + " " + *rows[0][1] + " " + (rows[0][2] ? *rows[0][2] : "");
  }
  // Ordered by id, which is insertion order: a move journals the destination's IN entry before the
  // source's OUT entry.
  std::vector<std::string> Journal(const std::string& serial) {
    std::vector<std::string> out;
    for (auto& r : db->Rows("SELECT Location, Action FROM InvActivity WHERE Serial='" + serial +
                            "' ORDER BY id"))
      out.push_back(*r[0] + ":" + *r[1]);
    return out;
  }
};

}  // namespace

// Move, Return, Receive swap and Send RMA share one flow: a device of the
// right status, a destination of the right kind, details and a confirmation.
TEST_F(InventoryFlow, SharedMoveFlow) {
  struct Case {
    const char* op;
    const char* arg;
    const char* status;
    const char* from;
    const char* to;
    const char* title;
    const char* after;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"MOVE", "", "STOK", "Stockroom", "Ship/Recv", "MOVE device between stock areas",
       "STOK Ship/Recv MOVE", {"Ship/Recv:IN-MOVE", "Stockroom:OUT-MOVE"}},
      {"RETURN", "", "DACT", "M0000001", "Stockroom", "RETURN a device from a merchant",
       "STOK Stockroom RETURN", {"Stockroom:IN-RETUR", "M0000001:OUT-RETU"}},
      {"SWAP", "IN", "SWAP", "M0000001", "Stockroom",
       "RECEIVE a device from a merchant after a swap", "STOK Stockroom SWAP",
       {"Stockroom:IN-SWAP", "M0000001:OUT-SWAP"}},
      {"RMA", "OUT", "STOK", "Stockroom", "MSC", "SEND a device to a Repair Depot",
       "RDEP MSC RMA", {"MSC:IN-RMA", "Stockroom:OUT-RMA"}},
  };
  // Devices are not deleted between cases, so each case gets its own serial, F1 to F4, to keep
  // earlier rows out of the way.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const std::string serial = "F" + std::to_string(++n);
    AddDevice(serial, "S300", c.status, c.from);
    // Cancelled at the confirmation: nothing written, the operator told.
    for (const char* a : {serial.c_str(), c.to, "20261214|moved|", "cancel"}) op->Answer(a);
    INVMENU(c.op, c.arg);
    // A refused confirmation leaves status and location as added, and the action empty.
    EXPECT_EQ(Row(serial), std::string(c.status) + " " + c.from + " ");
    EXPECT_TRUE(op->Saw(std::string(c.op) + " is cancelled"));
    for (const char* a : {serial.c_str(), c.to, "20261214|moved|", "ok"}) op->Answer(a);
    INVMENU(c.op, c.arg);
    EXPECT_EQ(Row(serial), c.after);
    EXPECT_EQ(Journal(serial), c.journal);
    EXPECT_EQ(op->shown.back().title, c.title);
    // Every scripted answer was taken, so the flow asked exactly four questions.
    EXPECT_TRUE(op->answers.empty());
  }
}

TEST_F(InventoryFlow, DestroyFromTheStockList) {
  AddDevice("K1", "S300", "STOK", "Stockroom");
  AddDevice("K2", "SP30", "STOK", "Ship/Recv");
  // The pick-list entry reads "location type S/N serial", as the list builds it, followed by the
  // details and the confirmation.
  for (const char* a : {"Stockroom S300 S/N K1", "20261214|Destroy|Destroy from Stockroom", "no"})
    op->Answer(a);
  INVMENU("DESTROYLIST");
  EXPECT_TRUE(op->Saw("Device destroy cancelled"));
  EXPECT_EQ(Row("K1"), "STOK Stockroom ");
  for (const char* a : {"Stockroom S300 S/N K1", "20261214|Destroy|Destroy from Stockroom", "yes"})
    op->Answer(a);
  INVMENU("DESTROYLIST");
  EXPECT_EQ(Row("K1"), "DEST Stockroom DESTROY");
  EXPECT_EQ(Journal("K1"), std::vector<std::string>{"Stockroom:OUT-DEST"});
  EXPECT_TRUE(op->Saw("Destroy: S300 S/N K1"));
  // With nothing in stock the list says so.
  db->Exec("UPDATE Device SET Status='DEST'");
  op->shown.clear();
  INVMENU("DESTROYLIST");
  EXPECT_TRUE(op->Saw("There are no devices in stock"));
}

TEST_F(InventoryFlow, AddExistingDevices) {
  AddDevice("OLD9", "S300", "DEST", "Stockroom");
  // As the expected rows show, the answer after the type picks sold (DEPS) or rented (DEPR). The
  // last answer of each round decides whether another round follows. A destroyed serial takes the
  // newly entered type.
  for (const char* a : {"ok",
                        // first round: a new serial, bought by the merchant
                        "M0000001 - Shop One", "ex1", "SP30", "yes", "20261201|existing|", "yes",
                        // second round: a destroyed serial comes back as a rental
                        "M0000001 - Shop One", "old9", "i3070", "no", "20261201|existing|", "no"})
    op->Answer(a);
  INVMENU("EXIST");
  EXPECT_EQ(Row("EX1"), "DEPS M0000001 EXIST");
  EXPECT_EQ(Row("OLD9"), "DEPR M0000001 EXIST");
  EXPECT_EQ(db->Scalar("SELECT Type FROM Device WHERE Serial='OLD9'"), "i3070");
  EXPECT_EQ(Journal("EX1"), std::vector<std::string>{"M0000001:IN-EXIST"});
  int saved = 0;
  // Each round that is saved shows "Device saved" once, so two rounds give two messages.
  for (const auto& s : op->shown) saved += s.text == "Device saved";
  EXPECT_EQ(saved, 2);
}

TEST_F(InventoryFlow, LabelRemovalAndLocationHistory) {
  // Answering an existing depot label in this maintenance item removes it, leaving the other two
  // depots.
  op->Answer("MSC");
  INVMENU("MAINT", "RDEPOT");
  // Clears the cache so the lists are read again from the database and show the change.
  CACHERESET();
  EXPECT_EQ(INVDEPOTS(), (std::vector<std::string>{"TASQ", "TechTrex"}));
  op->Answer("Z9000");
  INVMENU("MAINT", "ATYPES");
  CACHERESET();
  EXPECT_EQ(INVDEVICETYPES().back(), "Z9000");

  // The journal entry has no Device row behind it, yet the location history still lists it.
  ASSERT_TRUE(INVPOSTACTIVITY("H1", "TASQ", "IN-RMA", "sent", "", "20261210"));
  for (const char* a : {"Repair Depots", "TASQ"}) op->Answer(a);
  INVMENU("HISTORY", "LOCATION");
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().text.rfind("History of location : TASQ as of 2026-12-14 09:30:00", 0),
            0u);
  EXPECT_NE(op->shown.back().text.find("2026-12-10 IN-RMA S/N H1"), std::string::npos);
}

// Installs the inventory actions, then checks that each inventory key in the menu, plus the two
// named report keys, has a handler. The lower bound catches a menu that lost its items.
TEST_F(InventoryFlow, EveryInventoryMenuItemIsWired) {
  INVENTORYINSTALL();
  int checked = 0;
  for (const std::string& key : MENUACTIONKEYS()) {
    if (key.rfind("INVMENU(", 0) != 0 && key != "INVSTATUSREP" && key != "GATEWAYORPHANS")
      continue;
    ++checked;
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
  }
  EXPECT_GE(checked, 31);
  // The menu's "Cancel a Swap" only points to the merchant editor.
  INVMENU("SWAP", "CANCEL");
  EXPECT_TRUE(op->Saw("To cancel a service swap go to Merchant Maintenance and do it from there"));
}
