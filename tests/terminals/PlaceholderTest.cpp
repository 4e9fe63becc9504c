// The profile and template editors, driven as the operator would.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>

#include "GatewayFixture.h"
#include "KitHelpers.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "support/QtApp.h"
#include "terminals/GatewayTerm.h"
#include "terminals/Placeholders.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

using kithelp::InModal;
using kithelp::Items;
using kithelp::Text;

class PlaceholderTest : public GatewayFixture {
 protected:
  // Returns the Data column of the placeholder row with exactly this name; the name is placed
  // between single quotes in the query text.
  std::string Data(const std::string& name) {
    return db->Scalar("SELECT Data FROM gateway.placeholders WHERE Name='" + name + "'");
  }
  // Counts rows with this exact name, so a test can show that a profile was stored once, was
  // renamed away, or was never stored.
  long long Rows(const std::string& name) {
    return db->Count("SELECT COUNT(*) FROM gateway.placeholders WHERE Name='" + name + "'");
  }
};

// Window name passed to the kit helpers for the editor that GATEWAYPLACEHOLD opens.
constexpr const char* kWin = "GWPlaceholders";

// Each typed name is trimmed and upper-cased, and its leading '#' is replaced by exactly one '#'.
// The cleaned name is written to the out parameter even when the error text is not empty. For
// example, "  #abc1 " becomes "#ABC1". Nine characters after '#' pass, while "ABCDEFGHIJ" with ten
// fails. A hyphen or an inner blank fails. "##" leaves only "#" and fails.
TEST_F(PlaceholderTest, NewTagNamesAreCleanedAndLimited) {
  struct Case {
    const char* typed;
    const char* name;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"  #abc1 ", "#ABC1", true},
                                         {"ABCDEFGHI", "#ABCDEFGHI", true},
                                         {"ABCDEFGHIJ", "#ABCDEFGHIJ", false},
                                         {"AB-C", "#AB-C", false},
                                         {"##", "#", false},
                                         {"# abc", "# ABC", false}}) {
    std::string name;
    // An empty error string means the name is accepted.
    EXPECT_EQ(GWPLACEHOLDERNAMEERROR(c.typed, name).empty(), c.ok) << c.typed;
    EXPECT_EQ(name, c.name);
  }
}

// Only active terminals count, and the profile must appear as a whole '&' item, either first or
// last. For "#CARD" that is TUSE0001 and TUSE0002. The disabled TUSE0003 and the longer "#CARDS"
// and "#CARDX" are not counted.
TEST_F(PlaceholderTest, UsersAreActiveTerminalsNamingTheProfileExactly) {
  AddTerminal("TUSE0001", "#CARD&X=1");
  AddTerminal("TUSE0002", "X=1&#CARD");
  AddTerminal("TUSE0003", "#CARD", false);        // disabled
  AddTerminal("TUSE0004", "#CARDS&X=1");          // a longer name
  AddTerminal("TUSE0005", "X=1&#CARDX");          // a longer name at the end
  EXPECT_EQ(GWPLACEHOLDERUSERS("#CARD"), 2);
  EXPECT_EQ(GWPLACEHOLDERUSERS("#CARDS"), 1);
  EXPECT_EQ(GWPLACEHOLDERUSERS("#NONE"), 0);
  AddTerminal("TUSE0006", "#A_B");
  // In a LIKE pattern '_' matches any single character, so a count of zero for "#AXB" shows the
  // underscore is matched literally.
  EXPECT_EQ(GWPLACEHOLDERUSERS("#AXB"), 0);  // the LIKE wildcard is escaped
}

TEST_F(PlaceholderTest, WindowCreatesEditsAndStoresOneRow) {
  AddProfile("#BASE", "PLATFORM=HCR3");
  AddTerminal("TPH00001", "#BASE");
  // Queued answer for the input box that b_new opens; it is cleaned to "#NEW1".
  op->Answer("  #new1 ");
  // The lambda acts on the window once it is open. The GATEWAYPLACEHOLD call after the block opens
  // the window and returns when the lambda closes it.
  InModal(kWin, [&] {
    EXPECT_EQ(Items(kWin, "lb_tags"), (std::vector<std::string>{"#BASE"}));
    // #BASE has one active user, so its name box is disabled and Delete is hidden; a profile in
    // use can be neither renamed nor deleted.
    EXPECT_EQ(KitGet(kWin, "l_count", "Caption").Text(), "used by 1 profiles");
    EXPECT_FALSE(KitGet(kWin, "t_name", "Enabled").Logical());
    EXPECT_FALSE(KitGet(kWin, "b_delete", "Visible").Logical());
    EXPECT_TRUE(KitClick(kWin, "b_new"));
    EXPECT_EQ(Items(kWin, "lb_tags"), (std::vector<std::string>{"#BASE", "#NEW1"}));
    EXPECT_EQ(Text(kWin, "t_name"), "#NEW1");
    EXPECT_TRUE(KitGet(kWin, "t_name", "Enabled").Logical());
    KitFill(kWin, "e_data", Value("?PASSWORD\r\nPLATFORM=SPORDLE\r\n"));
    // Value(1) selects the first entry, #BASE. Leaving #NEW1 stores it, and e_data then shows
    // #BASE's '&' items one per CRLF-ended line.
    KitFill(kWin, "lb_tags", Value(1));  // switching stores the new profile
    EXPECT_EQ(Text(kWin, "e_data"), "PLATFORM=HCR3\r\n");
    // Index 2 returns to #NEW1, which now reads back from the stored row.
    KitFill(kWin, "lb_tags", Value(2));
    // The requirement written first reads back as a requirement.
    EXPECT_EQ(Text(kWin, "e_data"), "?PASSWORD\r\nPLATFORM=SPORDLE\r\n");
    // This later edit is stored by Close and becomes the newest history entry.
    KitFill(kWin, "e_data", Value("?PASSWORD\r\nPLATFORM=SPORDEV\r\n"));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYPLACEHOLD();
  EXPECT_EQ(Rows("#NEW1"), 1);
  EXPECT_EQ(Rows("#BASE"), 1);
  // #BASE was only viewed, so its row keeps the original text.
  EXPECT_EQ(Data("#BASE"), "PLATFORM=HCR3");  // unchanged: not written
  GatewayProfileList list;
  // ADDPLACEHOLDER appends the profile's items to list. "?PASSWORD" stays a tag of its own with
  // its '?', and PLATFORM carries the value saved by Close.
  ADDPLACEHOLDER(list, "#NEW1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].tag, "?PASSWORD");
  EXPECT_EQ(list[1].value, "SPORDEV");
  const std::string history =
      db->Scalar("SELECT History FROM gateway.placeholders WHERE Name='#NEW1'");
  // History holds the newest entry first. Position 0 is the Close save, the save made when
  // switching follows it, and the Created entry comes further on. Both updates carry the same
  // stamp and user.
  EXPECT_EQ(history.find("Updated - 2026-12-14 09:30:00 by TESTER\r\n?PASSWORD\r\nPLATFORM=SPORDEV"),
            0u)
      << history;
  EXPECT_NE(history.find("Updated - 2026-12-14 09:30:00 by TESTER\r\n?PASSWORD\r\nPLATFORM=SPORDLE"),
            std::string::npos);
  EXPECT_NE(history.find("Created - 2026-12-14 09:30:00"), std::string::npos);
}

// The AUTOSETTLE check runs only when the selection moves. "AUTOSETTLE=N" passes, a bare
// "AUTOSETTLE" is refused, and Close stores without checking.
TEST_F(PlaceholderTest, AutoSettleIsRefusedOnlyWhenSwitching) {
  AddProfile("#A", "X=1");
  AddProfile("#B", "Y=2");
  InModal(kWin, [&] {
    KitFill(kWin, "e_data", Value("X=1\r\nAUTOSETTLE=N\r\n"));
    KitFill(kWin, "lb_tags", Value(2));  // allowed: the flag is not set
    EXPECT_EQ(Text(kWin, "t_name"), "#B");
    KitFill(kWin, "e_data", Value("Y=2\r\nAUTOSETTLE\r\n"));
    // Refused: the message is shown, the selection stays on #B (index 2), and e_data no longer
    // holds the AUTOSETTLE line.
    KitFill(kWin, "lb_tags", Value(1));
    EXPECT_TRUE(op->Saw("AUTOSETTLE cannot be included in a placeholder\r\nadd it to the "
                        "template instead"));
    EXPECT_EQ(Text(kWin, "t_name"), "#B");  // stays
    EXPECT_EQ(KitGet(kWin, "lb_tags", "Value").Number(), Decimal(2));
    EXPECT_EQ(Text(kWin, "e_data").find("AUTOSETTLE"), std::string::npos);
    KitFill(kWin, "e_data", Value("Y=3\r\nAUTOSETTLE=Y\r\n"));
    EXPECT_TRUE(KitClick(kWin, "b_close"));  // Close saves without the check
  });
  GATEWAYPLACEHOLD();
  // Stored lines are joined with '&' and no trailing separator, so "X=1\r\nAUTOSETTLE=N\r\n" is
  // stored as "X=1&AUTOSETTLE=N".
  EXPECT_EQ(Data("#A"), "X=1&AUTOSETTLE=N");
  EXPECT_EQ(Data("#B"), "Y=3&AUTOSETTLE=Y");
}

TEST_F(PlaceholderTest, CancelDeleteAndHistory) {
  AddProfile("#A", "X=1");
  // A disabled terminal does not count as a user, so the name box is enabled and Delete is
  // visible.
  AddTerminal("TPH00002", "#A", false);  // only a disabled user
  // Answer for the b_new click further down; "#NEWONE" is later cancelled and never stored.
  op->Answer("NEWONE");
  InModal(kWin, [&] {
    EXPECT_TRUE(KitGet(kWin, "t_name", "Enabled").Logical());
    EXPECT_TRUE(KitGet(kWin, "b_delete", "Visible").Logical());
    KitFill(kWin, "e_data", Value("X=typed\r\n"));
    EXPECT_TRUE(KitClick(kWin, "b_cancel"));  // stored profile: its stored values again
    EXPECT_EQ(Text(kWin, "e_data"), "X=1\r\n");
    // Delete still only shows a refusal, even for an unused profile.
    EXPECT_TRUE(KitClick(kWin, "b_delete"));
    EXPECT_TRUE(op->Saw("Placeholders cannot be deleted or renamed"));
    // History opens in a box whose title names the selected profile.
    EXPECT_TRUE(KitClick(kWin, "b_history"));
    EXPECT_EQ(op->shown.back().title, "History for Placeholder #A");
    EXPECT_TRUE(KitClick(kWin, "b_new"));
    EXPECT_EQ(Items(kWin, "lb_tags").size(), 2u);
    EXPECT_TRUE(KitClick(kWin, "b_cancel"));  // not stored: dropped
    EXPECT_EQ(Items(kWin, "lb_tags"), (std::vector<std::string>{"#A"}));
    EXPECT_EQ(Text(kWin, "t_name"), "#A");
    // A profile only disabled terminals use may be renamed.
    KitFill(kWin, "t_name", Value("#A2"));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYPLACEHOLD();
  EXPECT_EQ(Rows("#NEWONE"), 0);
  // The rename replaces the row: "#A" is gone and "#A2" holds the same data.
  EXPECT_EQ(Rows("#A"), 0);
  EXPECT_EQ(Rows("#A2"), 1);
  EXPECT_EQ(Data("#A2"), "X=1");
}

// Two workstations store the same profile: the later data wins, and neither
// history entry is lost.
TEST_F(PlaceholderTest, HistoryKeepsAnEntryStoredMeanwhileElsewhere) {
  AddProfile("#P", "X=1");
  // Sets a known starting history so the whole text can be compared at the end.
  db->Exec("UPDATE gateway.placeholders SET History='Created - 2026-01-01 00:00:00' "
           "WHERE Name='#P'");
  InModal(kWin, [&] {
    // The other workstation stores its version while this window is open.
    db->Exec("UPDATE gateway.placeholders SET Data='X=2', History=CONCAT('Updated - "
             "2026-12-14 09:00:00 by OTHER\r\nX=2\r\n', History) WHERE Name='#P'");
    KitFill(kWin, "e_data", Value("X=3\r\n"));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYPLACEHOLD();
  // The data stored last wins. The new entry is prepended to the history as it stands in the table
  // at store time, not as read when the window opened, so OTHER's entry survives.
  EXPECT_EQ(Data("#P"), "X=3");
  EXPECT_EQ(db->Scalar("SELECT History FROM gateway.placeholders WHERE Name='#P'"),
            "Updated - 2026-12-14 09:30:00 by TESTER\r\nX=3\r\n"
            "Updated - 2026-12-14 09:00:00 by OTHER\r\nX=2\r\n"
            "Created - 2026-01-01 00:00:00");
}

TEST_F(PlaceholderTest, StoringAProfileDropsTheTerminalCache) {
  AddProfile("#P", "X=old");
  AddTerminal("TPH00003", "#P");
  // The first read resolves TPH00003's "#P" to X=old.
  ASSERT_EQ(TERMINAL("TPH00003")->GetSetting("X"), "old");
  InModal(kWin, [&] {
    KitFill(kWin, "e_data", Value("X=new\r\n"));
    EXPECT_TRUE(KitClick(kWin, "b_close"));
  });
  GATEWAYPLACEHOLD();
  // The same call now sees the new data, so no stale resolved copy of the terminal is reused.
  EXPECT_EQ(TERMINAL("TPH00003")->GetSetting("X"), "new");
}

// The profile and template data boxes take at most 1,024 characters.
TEST_F(PlaceholderTest, DataBoxesTakeAtMost1024Characters) {
  AddProfile("#P", "X=1");
  // One profile and one template, so each window has an entry to show in its data box.
  SETTSAVE("GW Setting Templates", Value(Array{Value(Array{Value("First"), Value("A=1")})}));
  struct Case {
    const char* win;
    const char* box;
    std::function<void()> open;
  };
  // Each case pairs a window and its data box with the call that opens it.
  const Case cases[] = {{kWin, "e_data", [] { GATEWAYPLACEHOLD(); }},
                        {"GWTemplates", "e_settings", [] { GATEWAYTEMPLATES(); }}};
  for (const Case& c : cases) {
    size_t typed = 0;
    InModal(c.win, [&] {
      // Types 1,502 characters; reading back inside the window shows how many the box kept.
      KitFill(c.win, c.box, Value("X=" + std::string(1500, 'y')));
      typed = Text(c.win, c.box).size();
      // The close box leaves the window without the Close button.
      KitCloseBox(KitFindWindow(c.win)->Widget());
    });
    c.open();
    EXPECT_EQ(typed, 1024u) << c.win;
  }
}

// ---- Templates ----

constexpr const char* kTpl = "GWTemplates";

TEST_F(PlaceholderTest, TemplateWindowKeepsChangesUntilClose) {
  // Templates are stored as an array of [description, '&'-joined data] pairs.
  SETTSAVE("GW Setting Templates",
           Value(Array{Value(Array{Value("First"), Value("A=1&B=2")}),
                       Value(Array{Value("Second"), Value("C=3")})}));
  InModal(kTpl, [&] {
    EXPECT_EQ(Items(kTpl, "lb_templates"), (std::vector<std::string>{"First", "Second"}));
    // The first template is selected on opening, with its items split into CRLF-ended lines.
    EXPECT_EQ(Text(kTpl, "e_settings"), "A=1\r\nB=2\r\n");
    KitFill(kTpl, "t_desc", Value("First edited"));
    // The list entry follows the description as it is typed.
    EXPECT_EQ(Items(kTpl, "lb_templates")[0], "First edited");
    KitFill(kTpl, "e_settings", Value("A=9\r\n"));
    // Moving to the second template keeps the first one's edits in the window, not yet in the
    // setting.
    KitFill(kTpl, "lb_templates", Value(2));
    EXPECT_EQ(Text(kTpl, "t_desc"), "Second");
    // Deletes the selected template, "Second".
    EXPECT_TRUE(KitClick(kTpl, "b_delete"));
    EXPECT_EQ(Items(kTpl, "lb_templates"), (std::vector<std::string>{"First edited"}));
    EXPECT_TRUE(KitClick(kTpl, "b_new"));
    EXPECT_EQ(Text(kTpl, "t_desc"), "<< new template >>");
    EXPECT_EQ(Items(kTpl, "lb_templates"),
              (std::vector<std::string>{"First edited", "New Template"}));
    KitFill(kTpl, "e_settings", Value("D=4\r\n"));
    EXPECT_TRUE(KitClick(kTpl, "b_close"));
  });
  // Opens the template window; Close writes the whole edited list at once.
  GATEWAYTEMPLATES();
  Value stored = SETTLOAD("GW Setting Templates", Value(Array{}), true);
  ASSERT_TRUE(stored.IsArray());
  ASSERT_EQ(stored.Arr().size(), 2u);
  EXPECT_EQ(stored.Arr()[0].Arr()[0].Text(), "First edited");
  EXPECT_EQ(stored.Arr()[0].Arr()[1].Text(), "A=9");
  EXPECT_EQ(stored.Arr()[1].Arr()[0].Text(), "<< new template >>");
  EXPECT_EQ(stored.Arr()[1].Arr()[1].Text(), "D=4");

  // Closing with the close box discards.
  InModal(kTpl, [&] {
    // The delete is dropped because the window is left by the close box; the stored count stays at
    // 2.
    EXPECT_TRUE(KitClick(kTpl, "b_delete"));
    KitCloseBox(KitFindWindow(kTpl)->Widget());
  });
  GATEWAYTEMPLATES();
  EXPECT_EQ(SETTLOAD("GW Setting Templates", Value(Array{}), true).Arr().size(), 2u);

  // GATEWAYGETTEMPLATE asks for a description and returns that template's stored '&' data. The
  // "<cancel>" answer returns an empty string.
  op->Answer("<< new template >>");
  EXPECT_EQ(GATEWAYGETTEMPLATE(), "D=4");
  op->Answer("<cancel>");
  EXPECT_EQ(GATEWAYGETTEMPLATE(), "");
}

TEST_F(PlaceholderTest, NoTemplatesToPick) {
  // With no templates saved, picking shows a message and returns an empty string.
  EXPECT_EQ(GATEWAYGETTEMPLATE(), "");
  EXPECT_TRUE(op->Saw("No TermID Setting templates defined"));
  InModal(kTpl, [&] {
    // With nothing to select, Delete and the data box start disabled.
    EXPECT_FALSE(KitGet(kTpl, "b_delete", "Enabled").Logical());
    EXPECT_FALSE(KitGet(kTpl, "e_settings", "Enabled").Logical());
    EXPECT_TRUE(KitClick(kTpl, "b_close"));
  });
  GATEWAYTEMPLATES();
}

}  // namespace
