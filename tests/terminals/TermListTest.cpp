// The terminal list, the new-TID dialog and the terminal editor, driven as
// the operator would, and the editor's save rules as a table.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>

#include "GatewayFixture.h"
#include "KitHelpers.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "support/QtApp.h"
#include "terminals/GatewayTerm.h"
#include "terminals/TermList.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

using kithelp::InModal;
using kithelp::Text;

// Remembers what each input box was prefilled with.
class RecordingOperator : public ScriptedOperator {
 public:
  // Records the prefilled text before delegating, so answers still come from the ScriptedOperator
  // queue in order.
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override {
    initials.push_back(initial);
    return ScriptedOperator::Input(title, prompt, initial);
  }
  // Initial texts, one per input box, in the order the boxes were shown.
  std::vector<std::string> initials;
};

class TermListTest : public GatewayFixture {
 protected:
  // Installs the recording operator as op and through SETOPERATOR, so op and rec are the same
  // object. Merchant status letters matter for the save rules. By SaveRulesTable, "S" is refused
  // for an active terminal while "A" and "N" pass; the editor test saves an active terminal with
  // "C".
  void SetUp() override {
    GatewayFixture::SetUp();
    // Stops before adding data when the fixture's own set-up failed or skipped the test.
    if (HasFatalFailure() || IsSkipped()) return;
    rec = std::make_shared<RecordingOperator>();
    op = rec;
    SETOPERATOR(op);
    AddMerchant("M0000001", "A", "Alpha Shop");
    AddMerchant("M0000002", "S", "Gone Shop");
    AddMerchant("M0000003", "N", "New Shop");
    AddMerchant("M0000004", "C", "Closed Shop");
    // MONERIS1 carries handler data and template settings, which b_template copies into the
    // editor. TESTHOST has neither.
    AddHandler("MONERIS1", "M", "MONMOD", "HOST=h&PORT=1", "PLATFORM=KREEZEE&PASSWORD");
    AddHandler("TESTHOST", "M");
  }
  // Typed pointer to the operator, used to reach initials.
  std::shared_ptr<RecordingOperator> rec;
};

// ---- Save rules ----

TEST_F(TermListTest, SaveRulesTable) {
  struct Case {
    const char* name;
    bool active;
    const char* mid;
    const char* lastOper;
    const char* settings;
    const char* autoBefore;
    // expected
    const char* message;  // "" accepted
    const char* repMid;
    const char* ptLast;
    const char* autoAfter;
  };
  // Worked rules. A last-operator of "7" becomes PTLastBatch "007" and blank becomes "000".
  // Hyphens and blanks are dropped from the reporting MID, which must then be 8 characters or
  // blank. A cancelled or missing merchant is refused only for an active terminal. AutoSettle is
  // kept while the settings turn autosettle on, and cleared by its removal or "=N". Switching it
  // on from blank sets a new value.
  const std::vector<Case> cases = {
      {"active merchant", true, "M0000001", "7", "", "", "", "M0000001", "007", ""},
      {"hyphens and blanks dropped", true, " M-0000 001", "", "", "", "", "M0000001", "000", ""},
      {"seven characters", false, "M000001", "", "", "", "Reporting MerchID must be 8 characters long or blank", "", "", ""},
      {"cancelled merchant, active", true, "M0000002", "", "", "",
       "Merchant ID M0000002 [corvanta_test]\r\ndoes not exist or is inactive", "", "", ""},
      {"cancelled merchant, disabled", false, "M0000002", "", "", "", "", "M0000002", "000", ""},
      {"application merchant", true, "M0000003", "", "", "", "", "M0000003", "000", ""},
      {"missing merchant, active", true, "M0000099", "", "", "",
       "Merchant ID M0000099 [corvanta_test]\r\ndoes not exist or is inactive", "", "", ""},
      {"no reporting merchant", true, "", "12", "", "", "", "", "012", ""},
      {"autosettle switched on", false, "", "", "AUTOSETTLE", "", "", "", "000", "20261214"},
      {"autosettle kept", false, "", "", "AUTOSETTLE=Y", "20261101", "", "", "000", "20261101"},
      {"autosettle removed", false, "", "", "X=1", "20261101", "", "", "000", ""},
      {"autosettle N is off", false, "", "", "AUTOSETTLE=N", "20261101", "", "", "000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TerminalInfo for each case, so no result carries over; only AutoSettle is preset.
    TerminalInfo t;
    t.TerminalID = "TRULE001";
    t.AutoSettle = c.autoBefore;
    GatewayEditInput in;
    in.active = c.active;
    in.reportMid = c.mid;
    in.iso = "ISO1";
    // Inputs that every accepted case must normalise the same way. The DBA name is trimmed. Report
    // types and the override TID are trimmed and upper-cased. The handler-data lines are joined
    // with '&'.
    in.dbaName = "  Shop  ";
    in.reportTypes = " ec ";
    in.lastOperId = c.lastOper;
    in.overrideTid = " ovr1 ";
    in.handler = "MONERIS1";
    in.handlerDataEdit = "HOST=h\r\nPORT=2\r\n";
    in.settingsEdit = c.settings;
    // GATEEDITAPPLY checks the inputs, copies them into t only when accepted, and returns the
    // refusal text with ok.
    GatewayEditOutcome out = GATEEDITAPPLY(t, in);
    EXPECT_EQ(out.message, c.message);
    EXPECT_EQ(out.ok, std::string(c.message).empty());
    // A refused case writes nothing checked below, so its fields are skipped.
    if (!out.ok) continue;
    EXPECT_EQ(t.RepMerchID, c.repMid);
    EXPECT_EQ(t.PTLastBatch, c.ptLast);
    EXPECT_EQ(t.AutoSettle, c.autoAfter);
    EXPECT_EQ(t.RepDb, Company());
    EXPECT_EQ(t.MerchName, "Shop");
    EXPECT_EQ(t.RepTypes, "EC");
    EXPECT_EQ(t.OverrideTID, "OVR1");
    EXPECT_EQ(t.HandlerData, "HOST=h&PORT=2");
  }
  // The refusal texts name the server's database in brackets; this check confirms it is still
  // Company() after every case.
  EXPECT_EQ(OSERVER->cDBName(), Company());
}

TEST_F(TermListTest, NewTidAnswersAreCleanedAndChecked) {
  struct Case {
    const char* answer;
    const char* tid;
    bool ok;
  };
  // A new TID answer is trimmed, a leading '#' is dropped, and hyphens and blanks are removed;
  // case is kept. So "ab-12 34cd" becomes "ab1234cd". The result must be exactly 8 characters, so
  // seven and nine fail.
  for (const Case& c : std::vector<Case>{{"ab-12 34cd", "ab1234cd", true},
                                         {"ABCDEFG", "ABCDEFG", false},
                                         {"ABCDEFGHI", "ABCDEFGHI", false},
                                         {"  #A1B2C3D4  ", "A1B2C3D4", true}}) {
    std::string tid;
    EXPECT_EQ(GWNEWTIDERROR(c.answer, tid).empty(), c.ok) << c.answer;
    EXPECT_EQ(tid, c.tid);
  }
  // "000" and blanks show as an empty box; any other value shows as stored.
  EXPECT_EQ(GWLASTOPERSHOWN("000"), "");
  EXPECT_EQ(GWLASTOPERSHOWN("  "), "");
  EXPECT_EQ(GWLASTOPERSHOWN("007"), "007");
}

// ---- New TID and the editor ----

TEST_F(TermListTest, NewTidForAMerchantIsStoredOnlyWhenSaved) {
  // Proposal: the merchant ID while no terminal has it.
  rec->Answer("M0000001");
  // Opened from a merchant, the editor is prefilled from it. Active starts on index 2 (disabled),
  // and Change and the database combo are locked to that merchant.
  InModal("GWEdit", [&] {
    EXPECT_EQ(KitGet("GWEdit", "l_tid", "Caption").Text(), "M0000001");
    EXPECT_EQ(Text("GWEdit", "t_repmid"), "M0000001");
    EXPECT_EQ(Text("GWEdit", "t_dba"), "Alpha Shop");
    EXPECT_EQ(Text("GWEdit", "t_reptypes"), "E");
    EXPECT_EQ(KitGet("GWEdit", "co_active", "Value").Number(), Decimal(2));  // disabled
    EXPECT_FALSE(KitGet("GWEdit", "b_change", "Enabled").Logical());       // locked
    EXPECT_FALSE(KitGet("GWEdit", "co_database", "Enabled").Logical());
    EXPECT_TRUE(KitClick("GWEdit", "b_cancel"));
  });
  // Cancel returns false and stores no row.
  EXPECT_FALSE(GATEWAYNEW("", "M0000001"));
  // Only one box was shown, proposing the merchant ID.
  ASSERT_EQ(rec->initials.size(), 1u);
  EXPECT_EQ(rec->initials[0], "M0000001");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM gateway.TermInfo"), 0);

  // Saved without switching to Active: stored disabled.
  rec->Answer("M0000001");
  // Saves without touching the Active combo.
  InModal("GWEdit", [&] { EXPECT_TRUE(KitClick("GWEdit", "b_save")); });
  EXPECT_TRUE(GATEWAYNEW("", "M0000001"));
  EXPECT_EQ(Stored("M0000001", "Active"), "0");
  EXPECT_EQ(Stored("M0000001", "ISO"), "ISO1");
  EXPECT_EQ(Stored("M0000001", "ReportingMerchID"), "M0000001");
  EXPECT_EQ(Stored("M0000001", "MerchantName"), "Alpha Shop");

  // Now the merchant ID is taken: blanks proposed; a short answer, then the
  // taken one, then a good one with a hyphen.
  rec->initials.clear();
  // Answers are used in order: too short, already taken, then one that cleans to "tid0001x".
  for (const char* a : {"ABC", "M0000001", "tid-0001x"}) rec->Answer(a);
  InModal("GWEdit", [&] {
    EXPECT_EQ(KitGet("GWEdit", "l_tid", "Caption").Text(), "tid0001x");
    EXPECT_TRUE(KitClick("GWEdit", "b_cancel"));
  });
  GATEWAYNEW("", "M0000001");
  // Eight blanks are proposed first because the merchant ID is taken; each refused answer is then
  // offered again as the next box's initial text.
  EXPECT_EQ(rec->initials, (std::vector<std::string>{"        ", "ABC", "M0000001"}));
  EXPECT_TRUE(
      op->Saw("The Terminal ID must be 8 characters long\r\nand must contain only letters or digits"));
  EXPECT_TRUE(op->Saw("The TermID M0000001 already exists on the gateway"));

  op->shown.clear();
  // A merchant with status S is refused before any input box is shown.
  EXPECT_FALSE(GATEWAYNEW("", "M0000002"));
  EXPECT_TRUE(op->Saw("This merchant is not active, cannot add gateway TID"));
}

TEST_F(TermListTest, NewTidWithoutAMerchantAsksForTheReportingMerchant) {
  // Without a merchant, the ISO is picked first, then a merchant line from which only the ID
  // before " - " is used, then the TID.
  rec->Answer("ISO1 First ISO");
  rec->Answer("M0000004 - Closed Shop");
  rec->Answer("NEWTID01");
  InModal("GWEdit", [&] {
    EXPECT_EQ(Text("GWEdit", "t_repmid"), "M0000004");
    EXPECT_EQ(KitGet("GWEdit", "co_database", "DisplayValue").Text(), "ISO1");
    // Index 1 is Active, so the row is stored active.
    KitFill("GWEdit", "co_active", Value(1));
    EXPECT_TRUE(KitClick("GWEdit", "b_save"));
  });
  EXPECT_TRUE(GATEWAYNEW());
  // The merchant's own ID was proposed, since no terminal had it yet.
  EXPECT_EQ(rec->initials.back(), "M0000004");  // no terminal of that ID yet
  EXPECT_EQ(Stored("NEWTID01", "ReportingDb"), Company());
  EXPECT_EQ(Stored("NEWTID01", "Active"), "1");
  EXPECT_EQ(Stored("NEWTID01", "ReportingTypes"), "E");
  // Cancelling the merchant choice creates nothing.
  rec->Answer("ISO1 First ISO");
  // Cancelling the merchant pick ends the dialog; the row count stays at 1.
  rec->Answer("<cancel>");
  EXPECT_FALSE(GATEWAYNEW());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM gateway.TermInfo"), 1);
}

TEST_F(TermListTest, EditorSavesEveryBoxAndRefusesBadMerchants) {
  GatewayTermRow r;
  r.tid = "TEDIT001";
  r.active = false;
  r.repMerchId = "M0000002";
  r.handler = "TESTHOST";
  // A blank PTLastBatch shows as an empty box.
  r.ptLastBatch = "  ";
  r.settings = "PLATFORM=KREEZEE&PASSWORD=Pw123456";
  AddTerminal(r);
  InModal("GWEdit", [&] {
    EXPECT_EQ(Text("GWEdit", "t_lastoper"), "");
    EXPECT_EQ(KitGet("GWEdit", "co_handler", "DisplayValue").Text(), "TESTHOST");
    // For this stored terminal Change is usable, but the last-operator box is enabled only while
    // pass-through is checked.
    EXPECT_TRUE(KitGet("GWEdit", "b_change", "Enabled").Logical());  // unlocked
    EXPECT_FALSE(KitGet("GWEdit", "t_lastoper", "Enabled").Logical());
    KitFill("GWEdit", "cb_passthru", Value(true));
    EXPECT_TRUE(KitGet("GWEdit", "t_lastoper", "Enabled").Logical());
    KitFill("GWEdit", "t_lastoper", Value("7"));
    KitFill("GWEdit", "co_active", Value(1));
    // Active with a cancelled merchant: refused, window stays.
    EXPECT_TRUE(KitClick("GWEdit", "b_save"));
    EXPECT_TRUE(KitFindWindow("GWEdit")->IsActive());
    EXPECT_TRUE(op->Saw("Merchant ID M0000002 [" + Company() +
                        "]\r\ndoes not exist or is inactive"));
    // Change: pick an active merchant of the ISO's database.
    // The lines of the merchant picker for Active and Class A carry the letter.
    op->Answer("M0000004 - Closed Shop [C]");
    EXPECT_TRUE(KitClick("GWEdit", "b_change"));
    EXPECT_EQ(Text("GWEdit", "t_repmid"), "M0000004");
    EXPECT_EQ(Text("GWEdit", "t_dba"), "Closed Shop");
    // Index 1 of the handler combo is MONERIS1.
    KitFill("GWEdit", "co_handler", Value(1));  // MONERIS1
    KitFill("GWEdit", "e_settings", Value("PLATFORM=SPORDLE\r\nAUTOSETTLE\r\n"));
    EXPECT_TRUE(KitClick("GWEdit", "b_save"));
  });
  EXPECT_TRUE(GATEWAYEDIT("TEDIT001", false));
  EXPECT_EQ(Stored("TEDIT001", "Active"), "1");
  EXPECT_EQ(Stored("TEDIT001", "ReportingMerchID"), "M0000004");
  EXPECT_EQ(Stored("TEDIT001", "MerchantName"), "Closed Shop");
  EXPECT_EQ(Stored("TEDIT001", "PassThru"), "1");
  // "7" is stored padded to "007".
  EXPECT_EQ(Stored("TEDIT001", "PTLastBatch"), "007");
  EXPECT_EQ(Stored("TEDIT001", "Handler"), "MONERIS1");
  // Edit lines are joined with '&' on save.
  EXPECT_EQ(Stored("TEDIT001", "Settings"), "PLATFORM=SPORDLE&AUTOSETTLE");
  // Switching AUTOSETTLE on writes to the Password column the same value the save rules table
  // expects in AutoSettle.
  EXPECT_EQ(Stored("TEDIT001", "Password"), "20261214");
}

TEST_F(TermListTest, EditorButtonsTemplatesAndPassword) {
  AddTerminal("TBTN0001", "PLATFORM=X");
  SETTSAVE("GW Setting Templates",
           Value(Array{Value(Array{Value("Spordle"), Value("PLATFORM=SPORDLE&TESTHOST")})}));
  InModal("GWEdit", [&] {
    // No handler selected.
    EXPECT_TRUE(KitClick("GWEdit", "b_template"));
    EXPECT_TRUE(op->Saw("Select the Default Handler first"));
    // Index 1 is MONERIS1, so the template buttons have a handler to draw from.
    KitFill("GWEdit", "co_handler", Value(1));  // MONERIS1
    KitFill("GWEdit", "e_handlerdata", Value("OLD=1"));
    // A "cancel" answer to the confirmation leaves the handler data as typed.
    op->Answer("cancel");
    EXPECT_TRUE(KitClick("GWEdit", "b_template"));
    EXPECT_EQ(Text("GWEdit", "e_handlerdata"), "OLD=1");
    // On "ok" the handler data is replaced by MONERIS1's lines without a trailing CRLF. Its
    // template settings are appended after the existing settings lines.
    op->Answer("ok");
    EXPECT_TRUE(KitClick("GWEdit", "b_template"));
    EXPECT_EQ(Text("GWEdit", "e_handlerdata"), "HOST=h\r\nPORT=1");
    EXPECT_EQ(Text("GWEdit", "e_settings"), "PLATFORM=X\r\nPLATFORM=KREEZEE\r\nPASSWORD");

    // A password exists now (the template's flag): asked first.
    KitFill("GWEdit", "e_settings", Value("PLATFORM=X\r\nPASSWORD=keepme12\r\nZ=1\r\n"));
    // With a PASSWORD item present, a confirmation is asked first; "cancel" leaves the settings
    // untouched.
    op->Answer("cancel");
    EXPECT_TRUE(KitClick("GWEdit", "b_genpass"));
    EXPECT_EQ(Text("GWEdit", "e_settings"), "PLATFORM=X\r\nPASSWORD=keepme12\r\nZ=1\r\n");
    EXPECT_TRUE(op->Saw("Replace the existing password ?"));
    op->Answer("ok");
    // On "ok" an 8-character value replaces the password at its place, index 1.
    EXPECT_TRUE(KitClick("GWEdit", "b_genpass"));
    TagValue tv;
    tv.LoadFromEdit(Text("GWEdit", "e_settings"));
    EXPECT_EQ(tv.Entries()[1].tag, "PASSWORD");  // keeps its place
    EXPECT_EQ(tv.Get("PASSWORD").size(), 8u);
    EXPECT_NE(tv.Get("PASSWORD"), "keepme12");

    // Picks a template by description; its items are appended as lines to the settings.
    op->Answer("Spordle");
    EXPECT_TRUE(KitClick("GWEdit", "b_addtemplate"));
    EXPECT_NE(Text("GWEdit", "e_settings").find("\r\nPLATFORM=SPORDLE\r\nTESTHOST"),
              std::string::npos);
    EXPECT_TRUE(KitClick("GWEdit", "b_cancel"));
  });
  // Cancel after all these edits returns false, and the stored settings stay as they were.
  EXPECT_FALSE(GATEWAYEDIT("TBTN0001", false));
  EXPECT_EQ(Stored("TBTN0001", "Settings"), "PLATFORM=X");
}

TEST_F(TermListTest, FailedSaveKeepsTheWindowAndTheRow) {
  AddTerminal("TFAIL001", "A=1");
  InModal("GWEdit", [&] {
    KitFill("GWEdit", "t_override", Value("OVR"));
    // The gateway table is out of reach while saving.
    db->Exec("RENAME TABLE gateway.TermInfo TO gateway.TermInfoAway");
    EXPECT_TRUE(KitClick("GWEdit", "b_save"));
    // Restored straight after the click, so the rest of the test and later tests find the table.
    db->Exec("RENAME TABLE gateway.TermInfoAway TO gateway.TermInfo");
    EXPECT_TRUE(op->Saw("Error saving the changes"));
    EXPECT_TRUE(KitFindWindow("GWEdit")->IsActive());
    EXPECT_EQ(Text("GWEdit", "t_override"), "OVR");  // the input is kept
    EXPECT_TRUE(KitClick("GWEdit", "b_cancel"));
  });
  EXPECT_FALSE(GATEWAYEDIT("TFAIL001", false));
  // Nothing from the failed attempt reached the row.
  EXPECT_EQ(Stored("TFAIL001", "OverrideTermID"), "");
}

// ---- The list window ----

TEST_F(TermListTest, ListShowsTheCompanysIsoAndOpensTheEditor) {
  // One row object is reused; each AddTerminal stores its current fields. So TLIST003 is a
  // disabled copy named "First", and TLIST004 is active under ISO2.
  GatewayTermRow a;
  a.tid = "TLIST002";
  a.name = "Second";
  AddTerminal(a);
  a.tid = "TLIST001";
  a.name = "First";
  AddTerminal(a);
  a.tid = "TLIST003";
  a.active = false;
  AddTerminal(a);
  a.tid = "TLIST004";
  a.active = true;
  a.iso = "ISO2";
  AddTerminal(a);
  // The ISO table's order (by code), not the order of the ISO names.
  const std::vector<std::string> tableOrder{"ISO1", "ISO2"};
  // Turns an array Value into its text items for comparison.
  auto texts = [](const Value& items) {
    std::vector<std::string> out;
    for (const Value& v : items.Arr()) out.push_back(v.Text());
    return out;
  };
  InModal("GWList", [&] {
    // The ISO combo lists codes in table order, with ISO1 selected on opening.
    EXPECT_EQ(texts(KitGet("GWList", "co_iso", "Items")), tableOrder);
    EXPECT_EQ(KitGet("GWList", "co_iso", "DisplayValue").Text(), "ISO1");
    // Only active ISO1 terminals are listed as "TID-name", sorted by TID even though they were
    // added out of order.
    Array items = KitGet("GWList", "lb_tids", "Items").Arr();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Text(), "TLIST001-First");
    EXPECT_EQ(items[1].Text(), "TLIST002-Second");
    // Selecting the second entry shows that terminal's TermInfoString in e_desc.
    KitFill("GWList", "lb_tids", Value(2));
    EXPECT_EQ(Text("GWList", "e_desc"), TerminalInfo(Value("TLIST002")).TermInfoString());
    // Edit, change the name, and the description follows.
    InModal("GWEdit", [&] {
      EXPECT_TRUE(KitGet("GWEdit", "co_database", "Enabled").Logical());
      EXPECT_EQ(texts(KitGet("GWEdit", "co_database", "Items")), tableOrder);
      KitFill("GWEdit", "t_dba", Value("Renamed"));
      EXPECT_TRUE(KitClick("GWEdit", "b_save"));
    });
    EXPECT_TRUE(KitClick("GWList", "b_edit"));
    // After the save the description is rebuilt from the stored row.
    EXPECT_NE(Text("GWList", "e_desc").find("Name: Renamed\r\n"), std::string::npos);

    // Status index 2 lists disabled terminals; nothing is selected, so the description is empty.
    KitFill("GWList", "co_status", Value(2));
    items = KitGet("GWList", "lb_tids", "Items").Arr();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Text(), "TLIST003-First");
    EXPECT_EQ(Text("GWList", "e_desc"), "");
    // Switching to ISO2 and status index 1 lists its one active terminal.
    KitFill("GWList", "co_iso", Value("ISO2"));
    KitFill("GWList", "co_status", Value(1));
    items = KitGet("GWList", "lb_tids", "Items").Arr();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Text(), "TLIST004-First");
    EXPECT_TRUE(KitClick("GWList", "b_done"));
  });
  // Opens the list; it returns after Done.
  GATEWAYLIST();
  EXPECT_EQ(Stored("TLIST002", "MerchantName"), "Renamed");
}

}  // namespace
