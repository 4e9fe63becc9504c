// The inventory against the database: the device row and its journal as one
// transaction, a second workstation, the unique live serial, and the
// operator's flows through the scripted operator.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "terminals/Inventory.h"

namespace {

// The scripted operator with the pick list and text windows, so a test sees
// the captions, lines and texts those windows get.
class InvOperator : public ScriptedOperator, public OperatorWindows {
 public:
  std::vector<FormRequest> forms;
  std::vector<PickListRequest> picks;
  std::vector<std::pair<std::string, std::string>> viewed;  // caption, text

  std::optional<Array> Form(const FormRequest& r) override {
    forms.push_back(r);
    return ScriptedOperator::Form(r);
  }
  int PickList(const PickListRequest& r) override {
    picks.push_back(r);
    if (answers.empty()) return 0;
    std::string a = answers.front();
    answers.pop_front();
    for (size_t i = 0; i < r.items.size(); ++i)
      if (r.items[i] == a) return int(i) + 1;
    return 0;
  }
  std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest&) override {
    return std::nullopt;
  }
  void ViewText(const std::string& caption, const std::string& text, bool) override {
    viewed.push_back({caption, text});
  }
  // The drop-down choices of the last form titled `title`.
  std::vector<std::string> Choices(const std::string& title) const {
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
      if (it->title != title) continue;
      std::vector<std::string> out;
      for (const Value& v : it->fields.at(0).choices) out.push_back(v.Text());
      return out;
    }
    return {};
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> t;
    for (const auto& s : shown) t.push_back(s.title);
    return t;
  }
};

class InventoryDb : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    inv = std::make_shared<InvOperator>();
    SETOPERATOR(inv);
    auto user = std::make_shared<TUser>();
    user->UserID = "clerk";
    user->PermList = "I";
    OCURUSER = user;
    CUSER = "clerk";
    Merchant("M0000001", "Shop One");
    Merchant("M0000002", "Shop Two");
  }
  void TearDown() override {
    OCURUSER.reset();
    CUSER.clear();
    DbFixture::TearDown();
  }

  void Merchant(const std::string& id, const std::string& name) {
    db->Exec("INSERT INTO merchant (MerchID, Name, Status) VALUES ('" + id + "','" + name +
             "','A')");
  }
  void AddDevice(const std::string& serial, const std::string& type, const std::string& status,
                 const std::string& location) {
    db->Exec("INSERT INTO Device (Serial, Type, Status, Location, LastAction, DTLastAction) "
             "VALUES ('" + serial + "','" + type + "','" + status + "','" + location +
             "','INIT','2026-12-01 08:00:00')");
  }
  // Status, location, type and last action of the live row.
  std::string Row(const std::string& serial) {
    auto rows = db->Rows("SELECT Status, Location, Type, LastAction FROM Device WHERE Serial='" +
                         serial + "' AND Status<>'EXPT'");
    if (rows.empty()) return "none";
    return *rows[0][0] + " " + *rows[0][1] + " " + *rows[0][2] + " " + *rows[0][3];
  }
  long long Journal() { return db->Count("SELECT COUNT(*) FROM InvActivity"); }
  std::vector<std::string> JournalOf(const std::string& serial) {
    std::vector<std::string> out;
    for (auto& r : db->Rows("SELECT Location, Action FROM InvActivity WHERE Serial='" + serial +
                            "' ORDER BY id"))
      out.push_back(*r[0] + ":" + *r[1]);
    return out;
  }
  void Answer(std::initializer_list<const char*> answers) {
    for (const char* a : answers) inv->Answer(a);
  }

  std::shared_ptr<InvOperator> inv;
};

InvDetails Details() {
  return {"20261214", "desc", "a comment"};
}

}  // namespace

TEST_F(InventoryDb, SerialIsFoundTrimmedInAnyCaseAndTheLiveRowWins) {
  AddDevice("ABC123", "S300", "STOK", "Stockroom");
  Device d = GETDEVICE("  abc123 ");
  EXPECT_EQ(d.Serial, "ABC123");
  EXPECT_EQ(d.Status, "STOK");
  EXPECT_EQ(d.Location, "Stockroom");

  Device none = GETDEVICE("nothere");
  EXPECT_EQ(none.Status, "NONE");
  EXPECT_EQ(none.Type, "NONE");
  EXPECT_EQ(none.Location, "NO RECORD");

  // Exported once, brought back later: the old EXPT row stays beside the live one.
  AddDevice("RET1", "S300", "EXPT", "M0000001");
  EXPECT_EQ(GETDEVICE("ret1").Status, "EXPT");
  AddDevice("RET1", "SP30", "STOK", "Ship/Recv");
  EXPECT_EQ(GETDEVICE("ret1").Status, "STOK");
  EXPECT_EQ(GETDEVICE("ret1").Type, "SP30");
}

TEST_F(InventoryDb, PlanIsWrittenWithCutJournalCodesAndLogLine) {
  AddDevice("D1", "S300", "STOK", "Stockroom");
  InvRequest r;
  r.op = InvOp::DeploySell;
  r.device = GETDEVICE("D1").State();
  r.merchant = "M0000001";
  InvDetails det{"20261210", std::string(70, 'd'), "why"};
  ASSERT_TRUE(INVAPPLY(INVPLAN(r), det));
  EXPECT_EQ(Row("D1"), "DEPS M0000001 S300 DEPLOY");
  EXPECT_EQ(db->Scalar("SELECT DTLastAction FROM Device WHERE Serial='D1'"), "2026-12-14 09:30:00");
  EXPECT_EQ(JournalOf("D1"),
            (std::vector<std::string>{"M0000001:IN-DEPLO", "Stockroom:OUT-DEPL"}));
  auto rows = db->Rows("SELECT Descrip, Comment, EffDate, LogUser FROM InvActivity ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][0], std::string(60, 'd'));
  EXPECT_EQ(*rows[0][1], "why");
  EXPECT_EQ(*rows[0][2], "20261210");
  EXPECT_EQ(*rows[0][3], "clerk");
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Type, '|', Message) FROM ActivityLog"),
            "INVE|DEPLOY-SELL Device: S300 S/N D1 To: M0000001");
}

// The journal cannot be written: nothing of the operation stays, the operator
// is told, and the failed statement is kept for the administrator.
TEST_F(InventoryDb, JournalFailureUndoesTheDeviceRow) {
  AddDevice("D1", "S300", "STOK", "Stockroom");
  InvRequest r;
  r.op = InvOp::Move;
  r.device = GETDEVICE("D1").State();
  r.destination = "Ship/Recv";
  db->Exec("RENAME TABLE InvActivity TO InvActivityGone");
  EXPECT_FALSE(INVAPPLY(INVPLAN(r), Details()));
  db->Exec("RENAME TABLE InvActivityGone TO InvActivity");
  EXPECT_EQ(Row("D1"), "STOK Stockroom S300 INIT");
  EXPECT_EQ(Journal(), 0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog"), 0);
  ASSERT_FALSE(inv->shown.empty());
  EXPECT_NE(inv->shown.back().text.find("journal could not be written"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(PROGRAMPATH("AppendError.txt")));
  // The same operation goes through once the journal is back.
  EXPECT_TRUE(INVAPPLY(INVPLAN(r), Details()));
  EXPECT_EQ(Row("D1"), "STOK Ship/Recv S300 MOVE");
}

// A swap is two device rows: when the second cannot be written the first is
// undone with it.
TEST_F(InventoryDb, SecondDeviceRefusedUndoesTheFirst) {
  AddDevice("NEW1", "S300", "STOK", "Stockroom");
  AddDevice("OLD1", "S300", "DEPR", "M0000001");
  InvRequest r;
  r.op = InvOp::SwapOut;
  r.device = GETDEVICE("NEW1").State();
  r.other = GETDEVICE("OLD1").State();
  r.merchant = "M0000001";
  InvPlan plan = INVPLAN(r);
  ASSERT_TRUE(plan.ok);
  auto ws2 = Workstation2();
  ASSERT_TRUE(ws2->Execute("UPDATE Device SET Status='DACT' WHERE Serial='OLD1'"));
  EXPECT_FALSE(INVAPPLY(plan, Details()));
  EXPECT_EQ(Row("NEW1"), "STOK Stockroom S300 INIT");
  EXPECT_EQ(Row("OLD1"), "DACT M0000001 S300 INIT");
  EXPECT_EQ(Journal(), 0);
}

// Another workstation changed the device after it was read: the operation is
// refused and the other workstation's change stays.
TEST_F(InventoryDb, ChangeFromAnotherWorkstationIsNotOverwritten) {
  struct Case {
    const char* what;
    const char* update;
    const char* left;
  };
  const Case cases[] = {
      {"status", "Status='DEST'", "DEST Stockroom S300 INIT"},
      {"location", "Location='Ship/Recv'", "STOK Ship/Recv S300 INIT"},
      {"type", "Type='SP30'", "STOK Stockroom SP30 INIT"},
      // Moved away and back within the same minute: only the action and time tell.
      {"action", "LastAction='MOVE', DTLastAction='2026-12-14 09:29:59'",
       "STOK Stockroom S300 MOVE"},
  };
  auto ws2 = Workstation2();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db->Exec("DELETE FROM Device");
    AddDevice("D1", "S300", "STOK", "Stockroom");
    InvRequest r;
    r.op = InvOp::DeployRent;
    r.device = GETDEVICE("D1").State();
    r.merchant = "M0000002";
    ASSERT_TRUE(ws2->Execute(std::string("UPDATE Device SET ") + c.update +
                             " WHERE Serial='D1'"));
    EXPECT_FALSE(INVAPPLY(INVPLAN(r), Details()));
    EXPECT_EQ(Row("D1"), c.left);
    EXPECT_EQ(Journal(), 0);
    EXPECT_NE(inv->shown.back().text.find("another workstation"), std::string::npos);
  }
}

// Two workstations receive the same new serial: the second cannot make a
// second live row, neither through the program nor behind its back.
TEST_F(InventoryDb, TwoWorkstationsOneSerial) {
  InvRequest r;
  r.op = InvOp::Purchase;
  r.device = GETDEVICE("twin1").State();  // read by this workstation: no row yet
  r.destination = "Stockroom";
  r.type = "S300";
  auto mine = OSERVER;
  auto ws2 = Workstation2();
  SQLSETSERVER(ws2);
  EXPECT_TRUE(INVAPPLY(INVPLAN(r), Details()));  // the other workstation is first
  SQLSETSERVER(mine);
  EXPECT_FALSE(INVAPPLY(INVPLAN(r), Details()));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Device WHERE Serial='TWIN1'"), 1);
  EXPECT_EQ(Journal(), 1);
  // The server's key: no second live row, in any case or with blanks after it;
  // an exported row may stand beside a live one.
  EXPECT_THROW(db->Exec("INSERT INTO Device (Serial, Status) VALUES ('twin1 ', 'STOK')"),
               std::exception);
  db->Exec("INSERT INTO Device (Serial, Status) VALUES ('TWIN1', 'EXPT')");
  db->Exec("INSERT INTO Device (Serial, Status) VALUES ('TWIN1', 'EXPT')");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Device WHERE Serial='TWIN1'"), 3);
}

TEST_F(InventoryDb, FailedSaveIsShownInNormalMode) {
  ASSERT_EQ(OPMODE, "NORMAL");
  Device d = GETDEVICE("S9");
  d.Type = "S300";
  d.Status = "STOK";
  d.Location = std::string(21, 'L');  // one past the column
  EXPECT_FALSE(d.Save());
  ASSERT_FALSE(inv->shown.empty());
  EXPECT_EQ(inv->shown.back().kind, MsgKind::Stop);
  EXPECT_EQ(Row("S9"), "none");
  d.Location = "Stockroom";
  d.Action = "PURCH";
  EXPECT_TRUE(d.Save());
  EXPECT_EQ(Row("S9"), "STOK Stockroom S300 PURCH");
  // A second save of the same object updates its own row.
  d.Location = "Ship/Recv";
  EXPECT_TRUE(d.Save());
  EXPECT_EQ(Row("S9"), "STOK Ship/Recv S300 PURCH");
}

// ---- Flows through the scripted operator ----------------------------------------------

TEST_F(InventoryDb, DeployFlowAndItsCancel) {
  AddDevice("D1", "S300", "STOK", "Stockroom");
  Answer({"M0000001 - Shop One", " d1 ", "<cancel>"});  // details cancelled
  INVMENU("DEPLOY", "SELL");
  EXPECT_EQ(Row("D1"), "STOK Stockroom S300 INIT");
  Answer({"M0000001 - Shop One", "d1", "20261213|SELL|ok", "no"});
  INVMENU("DEPLOY", "SELL");
  EXPECT_TRUE(inv->Saw("Deployment cancelled"));
  EXPECT_EQ(Row("D1"), "STOK Stockroom S300 INIT");
  Answer({"M0000001 - Shop One", "d1", "20261213|SELL|ok", "yes"});
  INVMENU("DEPLOY", "RENT");
  EXPECT_EQ(Row("D1"), "DEPR M0000001 S300 DEPLOY");
  EXPECT_TRUE(inv->Saw("RENT device :\r\nM0000001 - Shop One\r\nS300 S/N D1"));
  EXPECT_EQ(db->Scalar("SELECT EffDate FROM InvActivity LIMIT 1"), "20261213");
}

TEST_F(InventoryDb, WrongStatusIsExplainedAndAnotherSerialTried) {
  AddDevice("R1", "S300", "DEPR", "M0000002");
  AddDevice("D1", "S300", "STOK", "Stockroom");
  Answer({"M0000001 - Shop One", "r1", "ok", "D1", "20261214|SELL|", "yes"});
  INVMENU("DEPLOY", "SELL");
  EXPECT_TRUE(inv->Saw("This device is currently rented by merchant :\r\nM0000002 - Shop Two"
                       "\r\nSelect device from a stock area"));
  EXPECT_EQ(Row("D1"), "DEPS M0000001 S300 DEPLOY");
  EXPECT_EQ(Row("R1"), "DEPR M0000002 S300 INIT");
}

// Swapping out a rented device leaves the new one rented; cancelling the
// swap gives the old one its status back and sends the new one to stock.
// De-activated and exported devices are never offered.
TEST_F(InventoryDb, SwapOutAndCancel) {
  AddDevice("OLD1", "S300", "DEPR", "M0000001");
  AddDevice("GONE", "S300", "DACT", "M0000001");
  AddDevice("EXP1", "S300", "EXPT", "M0000001");
  AddDevice("NEW1", "SP30", "STOK", "Ship/Recv");
  Answer({"M0000001 - Shop One", "OLD1", "new1", "20261214|swap|", "yes"});
  INVMENU("SWAP", "OUT");
  EXPECT_EQ(inv->Choices("Select the device to be replaced"), std::vector<std::string>{"OLD1"});
  EXPECT_EQ(Row("NEW1"), "DEPR M0000001 SP30 SWAP-NEW");
  EXPECT_EQ(Row("OLD1"), "SWAP M0000001 S300 SWAP-REPL");
  EXPECT_EQ(JournalOf("NEW1"),
            (std::vector<std::string>{"M0000001:SWAP-IN", "Ship/Recv:SWAP-SHI"}));
  EXPECT_EQ(JournalOf("OLD1"), std::vector<std::string>{"M0000001:SWAP-RPL"});

  Answer({"NEW1", "Stockroom", "20261214|undo|"});
  EXPECT_TRUE(INVSWAPCANCEL(GETDEVICE("OLD1")));
  EXPECT_EQ(inv->Choices("Select the device to be returned to stock"),
            std::vector<std::string>{"NEW1"});
  EXPECT_EQ(Row("OLD1"), "DEPR M0000001 S300 SWAP-CANCEL");
  EXPECT_EQ(Row("NEW1"), "STOK Stockroom SP30 SWAP-CANCEL");
  EXPECT_EQ(JournalOf("NEW1"), (std::vector<std::string>{"M0000001:SWAP-IN", "Ship/Recv:SWAP-SHI",
                                                         "M0000001:SWAP-CAN", "Stockroom:SWAP-RET"}));
  EXPECT_EQ(GETDEVICE("GONE").Status, "DACT");
  EXPECT_EQ(GETDEVICE("EXP1").Status, "EXPT");

  // A merchant left with only de-activated and exported devices has nothing to swap.
  db->Exec("UPDATE Device SET Location='M0000002' WHERE Serial='OLD1'");
  Answer({"M0000001 - Shop One"});
  INVMENU("SWAP", "OUT");
  EXPECT_TRUE(inv->Saw("This merchant does not have any devices available to swap"));
}

TEST_F(InventoryDb, DeactivateChecksTheStatus) {
  struct Case {
    const char* status;
    bool done;
  };
  const Case cases[] = {{"DEPS", true}, {"DEPR", true}, {"SWAP", true},
                        {"DACT", false}, {"EXPT", false}, {"STOK", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    db->Exec("DELETE FROM Device");
    AddDevice("X1", "S300", c.status, "M0000001");
    inv->shown.clear();
    Answer({"20261214|De-Activate|", "yes"});
    EXPECT_EQ(INVDEACTIVATE("x1", "M0000001"), c.done);
    std::string now = db->Scalar("SELECT Status FROM Device WHERE Serial='X1'");
    EXPECT_EQ(now, c.done ? "DACT" : c.status);
    if (!c.done) {
      ASSERT_FALSE(inv->shown.empty());
      EXPECT_EQ(inv->shown.front().title, "Incorrect Device Status");
      inv->answers.clear();
    }
  }
  // A serial without a row: nothing happens and nothing is asked.
  inv->shown.clear();
  EXPECT_FALSE(INVDEACTIVATE("NOSUCH", "M0000001"));
  EXPECT_TRUE(inv->shown.empty());
  // Without the inventory letter the merchant editor's call is refused too.
  OCURUSER->PermList = "";
  AddDevice("Y1", "S300", "DEPS", "M0000001");
  EXPECT_FALSE(INVDEACTIVATE("Y1", "M0000001"));
  EXPECT_EQ(Row("Y1"), "DEPS M0000001 S300 INIT");
}

TEST_F(InventoryDb, RmaReplacementTakesTheRmaDevicesType) {
  AddDevice("RMA1", "i3070", "RDEP", "TASQ");
  AddDevice("OLDX", "S300", "DEST", "Stockroom");  // destroyed once, back as a replacement
  Answer({"oldx", "20261214|rma|", "RMA1", "yes", "Stockroom"});
  INVMENU("RMA", "IN");
  EXPECT_EQ(Row("OLDX"), "STOK Stockroom i3070 RMA-RTN");
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Status,' ',Location,' ',LastAction) FROM Device WHERE "
                       "Serial='RMA1'"),
            "DEST TASQ RMA-DEST");
  EXPECT_EQ(JournalOf("RMA1"), std::vector<std::string>{"TASQ:RMA-DEST"});
  EXPECT_EQ(db->Scalar("SELECT Message FROM ActivityLog"),
            "RMA returned S/N RMA1 replaced by S/N OLDX from TASQ");
}

// Three devices on a line; the operator cancels the second serial and goes
// on with the same position.
TEST_F(InventoryDb, PurchaseGoesOnWithTheSamePosition) {
  Answer({"Stockroom||INV-7|20261201|20261210|first lot"});  // no supplier
  Answer({"Stockroom|ACME|INV-7|20261201|20261210|first lot", "S300|3", "p1", "yes", "<cancel>",
          "no", "p2", "yes", "p3", "yes", "<cancel>"});
  INVMENU("PURCH");
  EXPECT_TRUE(inv->Saw("Please enter a supplier name"));
  int second = 0;
  for (const auto& s : inv->shown)
    if (s.title == "New Device (S300) 2 of 3") ++second;
  EXPECT_EQ(second, 2);
  for (const char* s : {"P1", "P2", "P3"}) EXPECT_EQ(Row(s), "STOK Stockroom S300 PURCH") << s;
  auto rows = db->Rows("SELECT Descrip, Comment, EffDate FROM InvActivity WHERE Serial='P2'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], "ACME INV-7");
  EXPECT_EQ(*rows[0][1], "ACME - Invoice INV-7 12/01/26\r\nReceived - 12/10/26\r\nfirst lot");
  EXPECT_EQ(*rows[0][2], "20261210");
  EXPECT_EQ(db->Scalar("SELECT Message FROM ActivityLog ORDER BY id LIMIT 1"),
            "PURCHASE Device: S300 S/N P1 Invoice: ACME INV-7");
}

// A barcode scanner types the next serial and Enter into the box that asks
// about the last one: the box is not answered by it (ConfirmScan), and the
// serial is neither lost nor skipped: it is the next device, not asked for.
TEST_F(InventoryDb, ASerialScannedIntoTheConfirmationIsTheNextDevice) {
  Answer({"Stockroom|ACME|INV-8|20261201|20261210|lot", "S300|2", "sn100001", "yes|SN100002",
          "yes", "S300|1", "Q1", "yes|Q2", "<cancel>"});
  INVMENU("PURCH");
  for (const char* serial : {"SN100001", "SN100002", "Q1"})
    EXPECT_EQ(Row(serial), "STOK Stockroom S300 PURCH") << serial;
  EXPECT_EQ(Row("Q2"), "none");
  int asked = 0;
  for (const auto& s : inv->shown)
    if (s.title.rfind("New Device (S300)", 0) == 0) ++asked;
  EXPECT_EQ(asked, 2);  // the first serial of each line; SN100002 came scanned
  EXPECT_TRUE(inv->Saw("These serial numbers were scanned but not added:\r\nQ2\r\n"
                       "Scan them again on a line item."));
  EXPECT_TRUE(inv->answers.empty());
}

TEST_F(InventoryDb, ListsAndHistories) {
  AddDevice("Z9", "S300", "DEST", "Stockroom");
  AddDevice("A1", "SP30", "DEST", "Ship/Recv");
  Answer({"Ship/Recv SP30 S/N A1"});
  EXPECT_EQ(INVLIST("DEST", true), "A1");
  ASSERT_EQ(inv->picks.size(), 1u);
  EXPECT_EQ(inv->picks[0].caption, "List of Devices Destroyed");
  EXPECT_EQ(inv->picks[0].items,
            (std::vector<std::string>{"Ship/Recv SP30 S/N A1", "Stockroom S300 S/N Z9"}));
  EXPECT_TRUE(inv->viewed.empty());  // pick-only shows no history

  ASSERT_TRUE(INVPOSTACTIVITY("A1", "Ship/Recv", "IN-RETURN", "back", "line one", "20261201"));
  clock->Set("20261214100000");
  ASSERT_TRUE(INVPOSTACTIVITY("a1", "Ship/Recv", "OUT-DEST", "gone", "", "20261205"));
  const std::string text = INVDEVHISTORYTEXT("a1");
  EXPECT_EQ(text,
            "History of S/N A1 as of 2026-12-14 10:00:00\r\n\r\n"
            "2026-12-05 OUT-DEST Ship/Recv\r\nDESC:gone\r\n"
            "DONE BY: clerk at 2026-12-14 10:00:00\r\n\r\n"
            "2026-12-01 IN-RETUR Ship/Recv\r\nDESC:back\r\nCOMMENTS:\r\nline one\r\n"
            "DONE BY: clerk at 2026-12-14 09:30:00\r\n\r\n");
  EXPECT_NE(INVLOCHISTORYTEXT("Ship/Recv").find("2026-12-05 OUT-DEST S/N A1\r\n"),
            std::string::npos);

  Answer({"Stockroom S300 S/N Z9"});
  EXPECT_EQ(INVLIST("DEST"), "Z9");
  ASSERT_EQ(inv->viewed.size(), 1u);
  EXPECT_EQ(inv->viewed[0].second.rfind("History of S/N Z9 as of ", 0), 0u);

  inv->shown.clear();
  EXPECT_EQ(INVLIST("RDEP"), "");
  EXPECT_TRUE(inv->Saw("There are no devices with that status"));
}

// Labels are read afresh before a change, so another workstation's label stays.
TEST_F(InventoryDb, LabelChangesKeepOtherWorkstationsLabels) {
  EXPECT_EQ(INVSTOCKROOMS(), (std::vector<std::string>{"Stockroom", "Ship/Recv"}));
  auto ws2 = Workstation2();
  auto mine = OSERVER;
  SQLSETSERVER(ws2);
  CACHERESET();
  ASSERT_TRUE(INVLABELADD("Stock Rooms", "Van 2"));
  SQLSETSERVER(mine);
  Answer({"Back Room"});
  INVMENU("MAINT", "ASTOCK");
  EXPECT_EQ(INVLABELREMOVE("Stock Rooms", "Stockroom"), true);
  CACHERESET();
  EXPECT_EQ(INVSTOCKROOMS(), (std::vector<std::string>{"Ship/Recv", "Van 2", "Back Room"}));
  // A label longer than the Location column is refused, not cut.
  EXPECT_FALSE(INVLABELADD("Stock Rooms", std::string(21, 'x')));
}

TEST_F(InventoryDb, MenuWithoutLetterOrUnknownOperation) {
  INVMENU("FROB");
  EXPECT_TRUE(inv->Saw("Function not available"));
  OCURUSER->PermList = "";
  AddDevice("D1", "S300", "STOK", "Stockroom");
  Answer({"d1", "20261214|Destroy|", "yes"});
  INVMENU("DESTROY");
  EXPECT_EQ(Row("D1"), "STOK Stockroom S300 INIT");
  EXPECT_EQ(inv->answers.size(), 3u) << "refused before the first question";
  inv->answers.clear();
  // Lists need no letter.
  Answer({"Stockroom S300 S/N D1"});
  EXPECT_EQ(INVLIST("STOK", true), "D1");
}
