// The handler window, the response triggers, the open-batch checks and the
// menu registration of the gateway windows.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <utility>

#include "GatewayFixture.h"
#include "KitHelpers.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchantCls.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/QtApp.h"
#include "terminals/GatewayHandlers.h"
#include "terminals/GatewayTerm.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

using kithelp::InModal;
using kithelp::Items;
using kithelp::Text;

// Object name of the handler window; every Kit call and InModal in these tests reaches its
// controls through it.
constexpr const char* kWin = "GWHandlers";

// Adds one lookup helper to the gateway fixture, which supplies db, op, the Add* row builders and
// Workstation2 used below.
class HandlerTest : public GatewayFixture {
 protected:
  // Builds the query text by plain concatenation, so name and col must come from the tests
  // themselves and hold no quote or backtick.
  std::string Column(const std::string& name, const std::string& col) {
    return db->Scalar("SELECT `" + col + "` FROM gateway.HandlerList WHERE Name='" + name + "'");
  }
};

TEST_F(HandlerTest, NewHandlerNamesAreChecked) {
  // MONERIS1 is stored first so that the lowercase "moneris1" case shows the duplicate check
  // ignores case and quotes the stored name with its description.
  AddHandler("MONERIS1", "M", "", "", "", "Moneris host");
  struct Case {
    const char* typed;
    const char* message;
  };
  // An empty message means the name is accepted. The length bounds are inclusive: 5 and 21
  // characters fail while 6 passes. A space counts as a special character, and lowercase letters
  // pass the character check.
  const std::vector<Case> cases = {
      {"ABCDE", "Handler names must be between 6 and 20 characters"},
      {"abcdef", ""},
      {"ABCDEFGHIJKLMNOPQRSTU", "Handler names must be between 6 and 20 characters"},
      {"ABC DEF", "Handler names cannot contain any special characters,\r\nonly letters and numbers."},
      {"moneris1", "This handler name has already been used\r\nMONERIS1 - Moneris host"},
  };
  for (const Case& c : cases) {
    // name is an out parameter these cases never check; a fresh one per case keeps one case's
    // value from reaching the next.
    std::string name;
    EXPECT_EQ(GWHANDLERNAMEERROR(c.typed, name), c.message) << c.typed;
  }
}

TEST_F(HandlerTest, TemplatesJoinAndSplitAtAmpersands) {
  // Join drops empty lines, including the one a trailing CRLF leaves, and accepts bare LF; split
  // always yields CRLF with no trailing break, so a CRLF template without a trailing break
  // round-trips unchanged.
  EXPECT_EQ(GWTEMPLATEJOIN("A=1\r\nB=x y\r\nC\r\n"), "A=1&B=x y&C");
  EXPECT_EQ(GWTEMPLATEJOIN("A=1\nB=2"), "A=1&B=2");
  EXPECT_EQ(GWTEMPLATESPLIT("A=1&B=x y&C"), "A=1\r\nB=x y\r\nC");
  EXPECT_EQ(GWTEMPLATESPLIT(GWTEMPLATEJOIN("A=1\r\nB=2\r\nC=3")), "A=1\r\nB=2\r\nC=3");
}

TEST_F(HandlerTest, WindowCreatesEditsRevertsAndSaves) {
  AddHandler("WEBSVC01", "W");
  AddHandler("MONERIS1", "M", "OLDMOD", "HOST=h", "PLATFORM=X", "Moneris");
  AddModule("TSYSMOD", "TSYS processing");
  AddModule("MONMOD", "Moneris");
  // The name is answered in lowercase, yet the list and label below show NEWHANDLER, so the window
  // uppercases it.
  op->Answer("newhandler");
  InModal(kWin, [&] {
    // Only the M handler is listed. It opens selected in view mode, with fields read-only and the
    // save button acting as Delete.
    EXPECT_EQ(Items(kWin, "lb_handlers"), (std::vector<std::string>{"MONERIS1"}));
    EXPECT_EQ(KitGet(kWin, "l_module", "Caption").Text(), "Module: OLDMOD");
    EXPECT_EQ(Text(kWin, "e_data"), "HOST=h");
    EXPECT_FALSE(KitGet(kWin, "t_desc", "Enabled").Logical());  // viewing
    EXPECT_EQ(KitGet(kWin, "b_save", "Caption").Text(), "Delete");

    // New switches to edit mode: the list and Close stay disabled until Save or Revert, and Edit
    // becomes Revert.
    EXPECT_TRUE(KitClick(kWin, "b_new"));
    EXPECT_EQ(Items(kWin, "lb_handlers"), (std::vector<std::string>{"MONERIS1", "NEWHANDLER"}));
    EXPECT_EQ(KitGet(kWin, "l_name", "Caption").Text(), "NEWHANDLER");
    EXPECT_EQ(Text(kWin, "t_desc"), "New handler put description here");
    EXPECT_TRUE(KitGet(kWin, "t_desc", "Enabled").Logical());  // editing
    EXPECT_FALSE(KitGet(kWin, "lb_handlers", "Enabled").Logical());
    EXPECT_FALSE(KitClick(kWin, "b_close"));  // disabled while editing
    EXPECT_EQ(KitGet(kWin, "b_edit", "Caption").Text(), "Revert");
    EXPECT_EQ(KitGet(kWin, "b_save", "Caption").Text(), "Save Changes");

    // The padded description is stored trimmed, as the check after Revert and the final Column
    // check show.
    KitFill(kWin, "t_desc", Value("  My handler  "));
    // The module picker answers with the code followed by its description; only the code reaches
    // the label and the Module column.
    op->Answer("MONMOD  Moneris");
    EXPECT_TRUE(KitClick(kWin, "b_module"));
    EXPECT_EQ(KitGet(kWin, "l_module", "Caption").Text(), "Module: MONMOD");
    KitFill(kWin, "e_data", Value("HOST=a\r\nPORT=1\r\nUSER=u"));
    // The trailing CRLF is not kept: the stored Settings column has no trailing separator.
    KitFill(kWin, "e_settings", Value("PLATFORM=KREEZEE\r\n"));
    // Saving joins each template box's lines with & for storage, while the box keeps showing them
    // one per line.
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    EXPECT_EQ(KitGet(kWin, "b_save", "Caption").Text(), "Delete");  // viewing again
    EXPECT_EQ(Text(kWin, "e_data"), "HOST=a\r\nPORT=1\r\nUSER=u");

    // Edit then Revert: the stored row comes back.
    EXPECT_TRUE(KitClick(kWin, "b_edit"));
    KitFill(kWin, "t_desc", Value("not kept"));
    // The second click on Edit is Revert: it reloads the stored row and drops the unsaved
    // description.
    EXPECT_TRUE(KitClick(kWin, "b_edit"));
    EXPECT_EQ(Text(kWin, "t_desc"), "My handler");
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("M");
  // These column checks read the stored rows only after the window has been closed.
  EXPECT_EQ(Column("NEWHANDLER", "Type"), "M");
  EXPECT_EQ(Column("NEWHANDLER", "Description"), "My handler");
  EXPECT_EQ(Column("NEWHANDLER", "Module"), "MONMOD");
  EXPECT_EQ(Column("NEWHANDLER", "DataPattern"), "HOST=a&PORT=1&USER=u");
  EXPECT_EQ(Column("NEWHANDLER", "Settings"), "PLATFORM=KREEZEE");
  // The W handler, never listed in the M window, keeps its type.
  EXPECT_EQ(Column("WEBSVC01", "Type"), "W");
}

// Two workstations: the fields another one changed while this handler was
// being edited keep its values; the field edited here is stored.
TEST_F(HandlerTest, SavingWritesOnlyTheFieldsEditedHere) {
  AddHandler("MONERIS1", "M", "OLDMOD", "HOST=h", "PLATFORM=X", "Moneris");
  // A second connection whose update lands between Edit and Save on this one.
  auto other = Workstation2();
  InModal(kWin, [&] {
    EXPECT_TRUE(KitClick(kWin, "b_edit"));
    ASSERT_TRUE(other->Execute("UPDATE gateway.HandlerList SET DataPattern='HOST=new&PORT=2', "
                               "Settings='PLATFORM=Y' WHERE Name='MONERIS1'"));
    KitFill(kWin, "t_desc", Value("Moneris host"));
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    // After saving, the window reloads the row, so the other workstation's DataPattern appears
    // split into CRLF lines.
    EXPECT_EQ(Text(kWin, "e_data"), "HOST=new\r\nPORT=2");  // shown as stored now
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("M");
  EXPECT_EQ(Column("MONERIS1", "Description"), "Moneris host");
  // Module, data and settings were not touched here, so the other workstation's values survive;
  // only Description is written.
  EXPECT_EQ(Column("MONERIS1", "Module"), "OLDMOD");
  EXPECT_EQ(Column("MONERIS1", "DataPattern"), "HOST=new&PORT=2");
  EXPECT_EQ(Column("MONERIS1", "Settings"), "PLATFORM=Y");
}

TEST_F(HandlerTest, TemplateBoxesTakeAtMost255Characters) {
  AddHandler("MONERIS1", "M", "", "HOST=h", "PLATFORM=X", "Moneris");
  std::vector<size_t> typed;
  InModal(kWin, [&] {
    EXPECT_TRUE(KitClick(kWin, "b_edit"));
    for (const char* box : {"e_data", "e_settings"}) {
      // 405 characters go into each box, and each keeps 255. The sizes are compared only after
      // GATEWAYHANDEDIT returns, and Revert leaves the stored row as it was.
      KitFill(kWin, box, Value("HOST=" + std::string(400, 'h')));
      typed.push_back(Text(kWin, box).size());
    }
    EXPECT_TRUE(KitClick(kWin, "b_edit"));  // revert
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("M");
  EXPECT_EQ(typed, (std::vector<size_t>{255, 255}));
}

TEST_F(HandlerTest, WebServiceWindowListsAndCreatesItsOwnType) {
  AddHandler("WEBSVC01", "W");
  AddHandler("MONERIS1", "M");
  op->Answer("WEBSVC02");
  InModal(kWin, [&] {
    // The W window lists only W handlers; the M row is left out.
    EXPECT_EQ(Items(kWin, "lb_handlers"), (std::vector<std::string>{"WEBSVC01"}));
    EXPECT_TRUE(KitClick(kWin, "b_new"));
    // The New prompt's title is the last text shown through the operator.
    EXPECT_EQ(op->shown.back().text, "Name of the new Transaction Handler");
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("W");
  EXPECT_EQ(Column("WEBSVC02", "Type"), "W");
}

TEST_F(HandlerTest, HandlerInUseCannotBeDeleted) {
  AddHandler("INUSE001", "M");
  AddHandler("UNUSED01", "M");
  GatewayTermRow r;
  r.tid = "THND0001";
  r.handler = "INUSE001";
  r.active = false;  // a disabled terminal still holds it
  AddTerminal(r);
  InModal(kWin, [&] {
    KitFill(kWin, "lb_handlers", Value(1));  // INUSE001
    // Delete is refused for a handler that any terminal row references, enabled or not, and no
    // confirmation is asked first.
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    EXPECT_TRUE(op->Saw("This handler is in use by Terminals and cannot be deleted."));
    KitFill(kWin, "lb_handlers", Value(2));  // UNUSED01
    // Answering no leaves both handlers listed; only yes deletes.
    op->Answer("no");
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    EXPECT_TRUE(op->Saw("Ready to delete handler UNUSED01\r\nAre you sure?"));
    EXPECT_EQ(Items(kWin, "lb_handlers").size(), 2u);
    op->Answer("yes");
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    EXPECT_EQ(Items(kWin, "lb_handlers"), (std::vector<std::string>{"INUSE001"}));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("M");
  // Only INUSE001 remains stored.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM gateway.HandlerList"), 1);
}

// Another workstation acts while this one's question is up: `hook` runs
// once, before the first Yes/No box is answered.
class RacingOperator : public ScriptedOperator {
 public:
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    // std::exchange clears hook before calling it, so the hook runs at most once, even if it leads
    // to another YesNo; the scripted answer is then returned as usual.
    if (hook) std::exchange(hook, nullptr)();
    return ScriptedOperator::YesNo(title, text, defaultNo);
  }
  // Empty by default, so RacingOperator acts like ScriptedOperator until a test sets it.
  std::function<void()> hook;
};

TEST_F(HandlerTest, HandlerGivenToATerminalWhileDeleteIsAskedIsKept) {
  auto racing = std::make_shared<RacingOperator>();
  // The fixture's operator is replaced and installed so the window's questions go through the
  // racing one.
  op = racing;
  SETOPERATOR(op);
  AddHandler("RACING01", "M");
  // Runs while the delete confirmation is up, so the terminal that references RACING01 appears
  // after the window's first usage check.
  racing->hook = [this] {
    GatewayTermRow r;
    r.tid = "TRACE001";
    r.handler = "RACING01";
    AddTerminal(r);
  };
  InModal(kWin, [&] {
    op->Answer("yes");
    EXPECT_TRUE(KitClick(kWin, "b_save"));
    EXPECT_TRUE(op->Saw("Ready to delete handler RACING01\r\nAre you sure?"));
    // Both messages appear, so usage is checked again after yes, and the handler stays listed and
    // stored.
    EXPECT_TRUE(op->Saw("This handler is in use by Terminals and cannot be deleted."));
    EXPECT_EQ(Items(kWin, "lb_handlers"), (std::vector<std::string>{"RACING01"}));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("M");
  EXPECT_EQ(Column("RACING01", "Name"), "RACING01");
}

// The new row is refused (here by the server; as well by a name another
// workstation took meanwhile): the handler left selected is not opened for
// editing as if it were the new one.
TEST_F(HandlerTest, RefusedNewHandlerOpensNoOtherHandlerForEditing) {
  AddHandler("MONERIS1", "M", "MONMOD", "HOST=h", "", "Moneris");
  // Every INSERT into HandlerList now fails with SQLSTATE 45000, so the New path meets a server
  // refusal.
  db->Exec("CREATE TRIGGER gateway.no_handler BEFORE INSERT ON gateway.HandlerList FOR EACH ROW "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'");
  op->Answer("NEWHANDLER");
  InModal(kWin, [&] {
    EXPECT_TRUE(KitClick(kWin, "b_new"));
    // After the refusal the list gains no entry, and the window stays in view mode with the list
    // enabled and Delete shown.
    EXPECT_EQ(Items(kWin, "lb_handlers"), (std::vector<std::string>{"MONERIS1"}));
    EXPECT_FALSE(KitGet(kWin, "t_desc", "Enabled").Logical());
    EXPECT_TRUE(KitGet(kWin, "lb_handlers", "Enabled").Logical());
    EXPECT_EQ(KitGet(kWin, "b_save", "Caption").Text(), "Delete");
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYHANDEDIT("M");
  EXPECT_EQ(Column("MONERIS1", "Description"), "Moneris");
}

TEST_F(HandlerTest, OpenBatchCounts) {
  GatewayTermRow r;
  r.repMerchId = "M0000001";
  r.tid = "TOPEN001";
  // TOPEN001 and TOPEN002 belong to merchant M0000001; TOPEN003 belongs to M0000002.
  AddTerminal(r);
  r.tid = "TOPEN002";
  AddTerminal(r);
  r.tid = "TOPEN003";
  r.repMerchId = "M0000002";
  AddTerminal(r);
  // These capture types on TOPEN001 count as no open batch, for the terminal and for its merchant.
  for (const char* type : {"C2", "C4", "S1", "C11"}) AddCapture("TOPEN001", type);
  EXPECT_FALSE(GATEWAYOPENBATCH("TOPEN001"));
  EXPECT_FALSE(GATEWAYMERCHOPENBATCH("M0000001", Company()));
  for (const char* type : {"C1", "C3", "C5", "C7"}) {
    // Clearing first keeps exactly one capture type per pass, so each type is tested alone. Each
    // one makes TOPEN002 and M0000001 report an open batch, and an empty company name matches too.
    OSERVER->Execute("DELETE FROM gateway.TermCap WHERE TerminalID='TOPEN002'");
    AddCapture("TOPEN002", type);
    EXPECT_TRUE(GATEWAYOPENBATCH("TOPEN002")) << type;
    EXPECT_TRUE(GATEWAYMERCHOPENBATCH("M0000001", Company())) << type;
    EXPECT_TRUE(GATEWAYMERCHOPENBATCH("M0000001", "")) << type;
  }
  EXPECT_FALSE(GATEWAYMERCHOPENBATCH("M0000002", Company()));
  // Another company name, or a merchant whose terminals have no such capture, gives false.
  EXPECT_FALSE(GATEWAYMERCHOPENBATCH("M0000001", "otherdb"));

  // Captured rows that cannot be read rule nothing out: a merchant is not
  // moved on a check that never ran.
  db->Exec("RENAME TABLE gateway.TermCap TO gateway.TermCapAway");
  // With the table missing, both checks answer true instead of false.
  EXPECT_TRUE(GATEWAYOPENBATCH("TOPEN001"));
  EXPECT_TRUE(GATEWAYMERCHOPENBATCH("M0000002", Company()));
  db->Exec("RENAME TABLE gateway.TermCapAway TO gateway.TermCap");
}

TEST_F(HandlerTest, ResponseTriggersAreStoredOnDoneOnly) {
  // The answer is split at | into list entries; two are stored, the second being TIMEOUT.
  op->Answer("DECLINE 05|TIMEOUT");
  GATEWAYTRIGGERS();
  EXPECT_EQ(op->shown.back().text, "Gateway Response Error Notification Triggers");
  Value v = SETTLOADCOMMON("GWRespTriggers", Value(Array{}));
  ASSERT_TRUE(v.IsArray());
  ASSERT_EQ(v.Arr().size(), 2u);
  EXPECT_EQ(v.Arr()[1].Text(), "TIMEOUT");
  // A cancelled dialog stores nothing, and the two entries remain.
  op->Answer("<cancel>");
  GATEWAYTRIGGERS();
  EXPECT_EQ(SETTLOADCOMMON("GWRespTriggers", Value(Array{})).Arr().size(), 2u);
}

// The partner pushes read PartnerID and PlatOrgID, each defined through the
// other: with both base fields empty neither may recurse.
TEST_F(HandlerTest, PartnerIdsOfAMerchantEndWithoutBaseFields) {
  struct Case {
    const char* id;
    const char* platId;
    const char* cargo;
    const char* partner;
    const char* platOrg;
  };
  // An SPD prefix on PlatID yields its remainder for both ids. IntPartnerID in Cargo wins for
  // PartnerID, while PlatOrgID keeps the PlatID value when both are set. A bare "SPD" or no data
  // gives empty for both.
  const std::vector<Case> cases = {
      {"M0000011", "", "", "", ""},
      {"M0000012", "SPD12345", "", "12345", "12345"},
      {"M0000013", "", "IntPartnerID=P9", "P9", "P9"},
      {"M0000014", "SPD12345", "IntPartnerID=P9", "P9", "12345"},
      {"M0000015", "SPD", "", "", ""},
  };
  for (const Case& c : cases) {
    // SQLSUBSTITUTE fills %1 to %3 in order with the case's id, PlatID and Cargo.
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, PlatID, Cargo) VALUES (%1, 'X', 'A', %2, %3)",
        c.id, c.platId, c.cargo)));
    MerchantCls m(c.id);
    EXPECT_EQ(m.PartnerID(), c.partner) << c.id;
    EXPECT_EQ(m.PlatOrgID(), c.platOrg) << c.id;
  }
}

TEST_F(HandlerTest, MenuActionsAreRegistered) {
  GATEWAYINSTALL();
  // The handler window is registered once per type, with the type letter in parentheses as part of
  // the key.
  for (const char* key : {"GATEWAYLIST", "GATEWAYTEMPLATES", "GATEWAYPLACEHOLD",
                          "GATEWAYHANDEDIT(M)", "GATEWAYHANDEDIT(W)", "GATEWAYTRIGGERS"}) {
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
  }
}

}  // namespace
