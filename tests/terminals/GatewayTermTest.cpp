// The gateway terminal record: settings expansion through profiles, the
// detailed listing, load and save, the caches and the gateway look-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "GatewayFixture.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "terminals/GatewayTerm.h"

namespace {

// The listing as tag -> value, in order.
std::vector<std::pair<std::string, std::string>> Listing(const std::string& text) {
  // Skips the title line: the search starts at the first "\r\n" and reads what follows it. Every
  // later line must start with two blanks. The tag runs up to the first blank, and the value is
  // the rest with leading blanks trimmed; a line with no blank gives an empty value.
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while ((pos = text.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    EXPECT_EQ(line.substr(0, 2), "  ") << line;
    line = line.substr(2);
    size_t sp = line.find(' ');
    std::string tag = line.substr(0, sp);
    std::string value = sp == std::string::npos ? "" : LTRIM(line.substr(sp));
    out.emplace_back(tag, value);
  }
  return out;
}

// Returns the first line with this tag. The text "<absent>" stands apart from an empty value,
// which is what a bare profile reference is listed with.
std::string ListValue(const std::string& text, const std::string& tag) {
  for (const auto& [t, v] : Listing(text)) {
    if (t == tag) return v;
  }
  return "<absent>";
}

class GatewayTermTest : public GatewayFixture {};

// ---- Expansion ----

struct ExpandCase {
  const char* name;
  const char* settings;
  std::vector<std::pair<const char*, const char*>> profiles;
  std::vector<std::pair<const char*, const char*>> effective;  // tag -> value ("<none>" absent)
};

// Each case lays its own profiles and terminal, then reads effective values. The cases cover these
// rules: an override (!) beats the terminal's own value, and the last override wins; plain profile
// entries are defaults, which the own value beats and of which the first one wins; a requirement
// (?) sets nothing; nested profiles expand where they are named; tags ignore case but values keep
// it; circles stop; and a built record carries READY=Y.
TEST_F(GatewayTermTest, EffectiveValuesFollowOverridesDefaultsAndNesting) {
  const std::vector<ExpandCase> cases = {
      {"override beats own value", "PLATFORM=KREEZEE&#P", {{"#P", "!PLATFORM=RAMP"}},
       {{"PLATFORM", "RAMP"}}},
      {"first default wins", "#A&#B", {{"#A", "PLATFORM=HCR3"}, {"#B", "PLATFORM=SPORDLE"}},
       {{"PLATFORM", "HCR3"}}},
      {"own value beats every default", "PLATFORM=KREEZEE&#A", {{"#A", "PLATFORM=HCR3&X=1"}},
       {{"PLATFORM", "KREEZEE"}, {"X", "1"}}},
      {"last override wins", "#A&#B", {{"#A", "!P=1"}, {"#B", "!P=2"}}, {{"P", "2"}}},
      {"override after a later default", "#A&#B", {{"#A", "Q=def"}, {"#B", "!Q=over"}},
       {{"Q", "over"}}},
      {"requirement sets nothing", "#R", {{"#R", "?PASSWORD=abc"}},
       {{"PASSWORD", "<none>"}, {"?PASSWORD", "<none>"}}},
      {"nested profile in place", "#A", {{"#A", "X=a&#B&Y=a"}, {"#B", "Y=b&Z=b"}},
       {{"X", "a"}, {"Y", "b"}, {"Z", "b"}}},
      {"missing profile adds nothing", "#NOPE&K=1", {}, {{"K", "1"}, {"#NOPE", "<none>"}}},
      {"marks in own settings are plain tags", "!X=1&?Y=2", {}, {{"!X", "1"}, {"?Y", "2"}}},
      {"tags without case", "#A", {{"#a", "platform=hcr3"}}, {{"PLATFORM", "hcr3"}}},
      {"circle through two profiles", "#A", {{"#A", "X=1&#B"}, {"#B", "Y=2&#A&Z=3"}},
       {{"X", "1"}, {"Y", "2"}, {"Z", "3"}}},
      {"profile naming itself", "#S", {{"#S", "#S&Z=1"}}, {{"Z", "1"}}},
      {"requirement written first", "#R", {{"#R", "?PASSWORD&PLATFORM=SPORDLE"}},
       {{"PASSWORD", "<none>"}, {"PLATFORM", "SPORDLE"}}},
      {"ready once built", "", {}, {{"READY", "Y"}}},
  };
  int n = 0;
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Profiles and caches are cleared for each case so that no earlier case's profiles are seen.
    // Terminal rows build up instead, so each case takes a new TID, TEXP0001 and so on.
    OSERVER->Execute("DELETE FROM gateway.placeholders");
    GATEWAYCACHEDROP();
    for (const auto& [name, data] : c.profiles) AddProfile(name, data);
    const std::string tid = "TEXP" + STZ(Decimal(++n), 4);
    AddTerminal(tid, c.settings);
    // Building a TerminalInfo from a TID Value loads that terminal's row.
    TerminalInfo t{Value(tid)};
    ASSERT_FALSE(t.Error);
    for (const auto& [tag, value] : c.effective) {
      EXPECT_EQ(t.GetSetting(tag, "<none>"), value) << tag;
    }
  }
}

// Passing true as the third argument reads the terminal's own settings only. PLATFORM then gives
// the own value that the profile overrides, and EXTRA, which only the profile gives, falls back to
// the default.
TEST_F(GatewayTermTest, RawValueIsTheTerminalsOwn) {
  AddProfile("#P", "!PLATFORM=RAMP&EXTRA=1");
  AddTerminal("TRAW0001", "PLATFORM=KREEZEE&#P");
  TerminalInfo t{Value("TRAW0001")};
  EXPECT_EQ(t.GetSetting("PLATFORM"), "RAMP");
  EXPECT_EQ(t.GetSetting("PLATFORM", "", true), "KREEZEE");
  EXPECT_EQ(t.GetSetting("EXTRA", "dflt", true), "dflt");
  EXPECT_EQ(t.GetSetting("EXTRA"), "1");
}

// The effective settings are built on the first read and kept with the record. A later change to
// Settings shows only in raw reads, not in expanded ones.
TEST_F(GatewayTermTest, ExpansionIsBuiltOnceForTheRecord) {
  AddProfile("#P", "X=first");
  AddTerminal("TONCE001", "#P");
  TerminalInfo t{Value("TONCE001")};
  EXPECT_EQ(t.GetSetting("X"), "first");
  t.Settings.SetValue("X", Value("own"));  // not rebuilt for this record
  EXPECT_EQ(t.GetSetting("X"), "first");
  EXPECT_EQ(t.GetSetting("X", "", true), "own");
}

// ADDPLACEHOLDER appends a profile's entries to the list and expands nested references where they
// stand. Each entry keeps its !/? mark in the tag and records the profile it came from, while the
// reference itself (#B) adds no entry. An empty or a missing profile adds nothing.
TEST_F(GatewayTermTest, NestedProfileEntriesComeWhereTheReferenceStands) {
  AddProfile("#A", "FIRST=1&#B&LAST=3");
  AddProfile("#B", "!MID=2&?NEED");
  GatewayProfileList list;
  ADDPLACEHOLDER(list, "#A");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].tag, "FIRST");
  EXPECT_EQ(list[0].profile, "#A");
  EXPECT_EQ(list[1].tag, "!MID");
  EXPECT_EQ(list[1].value, "2");
  EXPECT_EQ(list[1].profile, "#B");
  EXPECT_EQ(list[2].tag, "?NEED");
  EXPECT_EQ(list[3].tag, "LAST");
  EXPECT_EQ(list[3].profile, "#A");
  GatewayProfileList empty;
  AddProfile("#EMPTY", "");
  EXPECT_TRUE(ADDPLACEHOLDER(empty, "#EMPTY").empty());
  EXPECT_TRUE(ADDPLACEHOLDER(empty, "#NONE").empty());
}

// The chain #A > #B > #C > #A stops at the repeated #A. It is reported once as that path, both by
// ExpansionCycles and as a line in the listing.
TEST_F(GatewayTermTest, CircularProfilesStopAndAreReported) {
  AddProfile("#A", "X=1&#B");
  AddProfile("#B", "Y=2&#C");
  AddProfile("#C", "#A&Z=3");
  AddTerminal("TCIRC001", "#A");
  TerminalInfo t{Value("TCIRC001")};
  EXPECT_EQ(t.GetSetting("Z"), "3");
  ASSERT_EQ(t.ExpansionCycles().size(), 1u);
  EXPECT_EQ(t.ExpansionCycles()[0], "#A > #B > #C > #A");
  const std::string listing = t.DetailedSettings();
  EXPECT_NE(listing.find("profile includes itself: #A > #B > #C > #A"), std::string::npos)
      << listing;
  // The entries of each profile appear once.
  EXPECT_EQ(ListValue(listing, "X"), "1 [added by #A]");
  EXPECT_EQ(ListValue(listing, "Z"), "3 [added by #C]");
}

// #C is reached twice, through #A and through #B, but neither visit sits inside the other, so it
// is no circle. Both visits count: the second #C visit gives the last override, X=c.
TEST_F(GatewayTermTest, ProfileNamedTwiceWithoutACircleIsNoCircle) {
  AddProfile("#A", "!X=a&#C");
  AddProfile("#B", "#C&Y=b");
  AddProfile("#C", "!X=c&Z=1");
  AddTerminal("TDIAM001", "#A&#B");
  TerminalInfo t{Value("TDIAM001")};
  EXPECT_EQ(t.GetSetting("X"), "c");  // the last override met: #C again through #B
  EXPECT_EQ(t.GetSetting("Y"), "b");
  EXPECT_TRUE(t.ExpansionCycles().empty());
  EXPECT_EQ(t.DetailedSettings().find("includes itself"), std::string::npos);
  // The same expansion without the database.
  std::vector<std::string> cycles;
  // GATEWAYEXPANDSETTINGS does the same expansion from own settings and a name/data list of
  // profiles, reporting circles into the optional vector.
  TagValue full = GATEWAYEXPANDSETTINGS(TagValue("#A&#B&X=own"),
                                        {{"#A", "!X=a&#C"}, {"#B", "#C&Y=b"}, {"#C", "!X=c&Z=1"}},
                                        &cycles);
  EXPECT_EQ(full.GetValue("X"), "c");
  EXPECT_EQ(full.GetValue("Z"), "1");
  EXPECT_TRUE(cycles.empty());
  full = GATEWAYEXPANDSETTINGS(TagValue("#A"), {{"#A", "#B&V=1"}, {"#B", "#A"}}, &cycles);
  EXPECT_EQ(full.GetValue("V"), "1");
  EXPECT_EQ(cycles, (std::vector<std::string>{"#A > #B > #A"}));
}

TEST_F(GatewayTermTest, ManyReferencesToOneProfileDoNotExplode) {
  // Every level names the next twice: 2^40 entries if expanded blindly.
  for (int i = 0; i < 40; ++i) {
    AddProfile("#L" + std::to_string(i),
               "V" + std::to_string(i) + "=1&#L" + std::to_string(i + 1) + "&#L" +
                   std::to_string(i + 1));
  }
  AddTerminal("TDEEP001", "#L0");
  TerminalInfo t{Value("TDEEP001")};
  EXPECT_EQ(t.GetSetting("V0"), "1");
  EXPECT_EQ(t.GetSetting("V5"), "1");
  // The 40 levels end in a reference to #L40, which does not exist. No profile names itself, yet
  // ExpansionCycles is not empty, because it also carries the depth limit.
  EXPECT_FALSE(t.ExpansionCycles().empty());  // the depth limit is reported
}

// ---- Detailed listing ----

TEST_F(GatewayTermTest, ListingMarksOverridesDefaultsAndSkips) {
  AddProfile("#P", "!PLATFORM=RAMP");
  AddTerminal("TLST0001", "PLATFORM=KREEZEE&#P");
  TerminalInfo a{Value("TLST0001")};
  std::string l = a.DetailedSettings();
  // An own value that is overridden shows no value, only the profile that overrides it. Profile
  // entries are listed as profile:tag, and a reference such as #P is listed with an empty value.
  EXPECT_EQ(ListValue(l, "PLATFORM"), "[overriden by #P]");
  EXPECT_EQ(ListValue(l, "#P:!PLATFORM"), "RAMP");
  EXPECT_EQ(ListValue(l, "#P"), "");

  AddProfile("#A", "PLATFORM=HCR3");
  AddProfile("#B", "PLATFORM=SPORDLE");
  AddTerminal("TLST0002", "#A&#B");
  TerminalInfo b{Value("TLST0002")};
  l = b.DetailedSettings();
  EXPECT_EQ(ListValue(l, "PLATFORM"), "HCR3 [added by #A]");
  // The first default taken is listed under the plain tag with the profile that added it. A later
  // default for the same tag is listed under profile:tag and marked as skipped.
  EXPECT_EQ(ListValue(l, "#B:PLATFORM"), "SPORDLE [Skipped - already defined]");
  // Tags padded to one more than the longest.
  EXPECT_NE(l.find("\r\n  #A          \r\n"), std::string::npos) << l;
}

// A requirement (?TAG) is flagged in the listing only when the effective value of its tag ends up
// empty, whether the own value is missing or empty, the only default is empty, or an override
// emptied it.
TEST_F(GatewayTermTest, RequirementsAreReportedWhenTheEffectiveValueIsEmpty) {
  struct Case {
    const char* name;
    const char* settings;
    std::vector<std::pair<const char*, const char*>> profiles;
    bool error;
  };
  const std::vector<Case> cases = {
      {"own value meets it", "PASSWORD=abc12345&#R", {{"#R", "?PASSWORD"}}, false},
      {"missing", "#R", {{"#R", "?PASSWORD"}}, true},
      {"own empty value", "PASSWORD&#R", {{"#R", "?PASSWORD"}}, true},
      // The text reader would drop a leading "?" and turn it into a default.
      {"requirement written first", "#R", {{"#R", "?PASSWORD&X=1"}}, true},
      // An empty default must not look like a value once annotated.
      {"empty default before it", "#A&#R", {{"#A", "PASSWORD"}, {"#R", "?PASSWORD"}}, true},
      {"default with a value before it", "#A&#R", {{"#A", "PASSWORD=zz"}, {"#R", "?PASSWORD"}},
       false},
      {"met by an override", "X=1&#A", {{"#A", "!X=2&?X"}}, false},
      {"emptied by an override", "X=1&#A", {{"#A", "!X&?X"}}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OSERVER->Execute("DELETE FROM gateway.placeholders");
    GATEWAYCACHEDROP();
    for (const auto& [name, data] : c.profiles) AddProfile(name, data);
    const std::string tid = "TREQ" + STZ(Decimal(++n), 4);
    AddTerminal(tid, c.settings);
    TerminalInfo t{Value(tid)};
    const std::string l = t.DetailedSettings();
    bool shown = l.find("ERROR - missing this setting in profile") != std::string::npos;
    EXPECT_EQ(shown, c.error) << l;
    // In the two override cases the requirement sits in #A and names X, so its line is not under
    // "#R:?PASSWORD".
    if (c.error && std::string(c.name) != "emptied by an override" &&
        std::string(c.name) != "met by an override") {
      EXPECT_EQ(ListValue(l, "#R:?PASSWORD"), "ERROR - missing this setting in profile") << l;
    }
  }
}

// PASSWORD and APIKEY values appear as eight asterisks wherever they are shown: in the
// description, including the handler data, and in the listing, whether taken or overriding.
// GetSetting still returns the real value.
TEST_F(GatewayTermTest, SecretsAreMaskedInListingAndDescription) {
  AddProfile("#P", "!PASSWORD=prof9999&APIKEY=key55555&PLATFORM=X");
  GatewayTermRow r;
  r.tid = "TSEC0001";
  r.settings = "PASSWORD=own77777&#P";
  r.handlerData = "HOST=h&PASSWORD=hand3333";
  AddTerminal(r);
  TerminalInfo t{Value("TSEC0001")};
  const std::string s = t.TermInfoString();
  for (const char* secret : {"prof9999", "key55555", "own77777", "hand3333"}) {
    EXPECT_EQ(s.find(secret), std::string::npos) << secret << "\n" << s;
  }
  EXPECT_EQ(ListValue(t.DetailedSettings(), "#P:!PASSWORD"), "********");
  EXPECT_EQ(ListValue(t.DetailedSettings(), "APIKEY"), "******** [added by #P]");
  EXPECT_EQ(t.GetSetting("PASSWORD"), "prof9999");  // the value itself is intact
}

// ---- Load and save ----

TEST_F(GatewayTermTest, LoadReadsEveryColumnAndTheNewestLogTime) {
  GatewayTermRow r;
  r.tid = "TLOAD001";
  r.name = "  Corner Shop  ";
  r.active = false;
  r.iso = "ISO1";
  r.repMerchId = "M0000001";
  r.handler = "TESTHOST";
  r.handlerData = "A=1";
  r.ptLastBatch = "  ";
  r.autoSettle = "20261201";
  r.settings = "PLATFORM=KREEZEE";
  AddTerminal(r);
  AddLog("TLOAD001", "2026-12-01 10:00:00");
  AddLog("TLOAD001", "2026-12-13 23:59:58");
  AddLog("TLOAD002", "2026-12-14 00:00:00");
  TerminalInfo t{Value("TLOAD001")};
  ASSERT_FALSE(t.Error);
  EXPECT_EQ(t.MerchName, "Corner Shop");
  EXPECT_FALSE(t.Active);
  EXPECT_EQ(t.RepMerchID, "M0000001");
  // The fixture filled ReportingDb with Company() because a merchant ID was given without a
  // database.
  EXPECT_EQ(t.RepDb, Company());
  EXPECT_EQ(t.PTLastBatch, "  ");  // as stored
  EXPECT_EQ(t.AutoSettle, "20261201");
  EXPECT_EQ(t.LastTran, "2026-12-13 23:59:58");
  EXPECT_EQ(t.CreatedOn, "2026-01-02 03:04:05");
  EXPECT_EQ(t.CreatedBy, "MAKER");
  // The TESTHOST handler makes this a test-only terminal.
  EXPECT_TRUE(t.IsTestOnly());

  // An unknown TID sets Error and ErrorText. Reads then fall back to their defaults, and the
  // description shows the three error lines.
  TerminalInfo missing{Value("NOSUCH01")};
  EXPECT_TRUE(missing.Error);
  EXPECT_EQ(missing.ErrorText, "INVALID TERMID");
  EXPECT_EQ(missing.GetSetting("PLATFORM", "dflt"), "dflt");
  EXPECT_EQ(missing.TermInfoString(),
            "Terminal ID: NOSUCH01\r\nERROR LOADING TERMINAL DATA\r\nINVALID TERMID");
  // A TID that is not text loads nothing and raises no error, leaving TerminalID empty.
  TerminalInfo notText{Value(Decimal(12345678))};
  EXPECT_FALSE(notText.Error);
  EXPECT_EQ(notText.TerminalID, "");
}

// Another program leaves HandlerData and Settings NULL: the record holds
// them empty (not the text "NIL"), and a save writes no "NIL" into them.
TEST_F(GatewayTermTest, NullTextColumnsLoadEmptyAndAreNeverSavedAsNil) {
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ISO) VALUES "
      "('TNULL001', 'Null Shop', 1, 'ISO1')"));
  TerminalInfo t{Value("TNULL001")};
  ASSERT_FALSE(t.Error);
  EXPECT_EQ(t.HandlerData, "");
  EXPECT_TRUE(t.Settings.Empty());
  // A NULL Settings column gives no tag at all, and no "NIL" tag in particular.
  EXPECT_EQ(t.GetSetting("NIL", "none"), "none");
  EXPECT_EQ(t.TermInfoString().find("NIL"), std::string::npos) << t.TermInfoString();
  t.Settings.SetValue("PLATFORM", Value("RAMP"));
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(Stored("TNULL001", "Settings"), "PLATFORM=RAMP");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM gateway.TermInfo WHERE HandlerData = 'NIL'"), 0);
}

// The first save of a new record inserts it. PTLastBatch "000" is stored as two blanks, Active
// defaults to 0, and ReportingTypes defaults to "E". The creation time comes from the fixture
// clock and the creator from CUSER.
TEST_F(GatewayTermTest, SaveInsertsThenUpdatesKeepingCreation) {
  TerminalInfo t;
  t.TerminalID = "TSAVE001";
  t.MerchName = "New Shop";
  t.ISO = "ISO1";
  t.RepMerchID = "M0000002";
  t.RepDb = Company();
  t.PTLastBatch = "000";
  t.Settings.SetValue("?FIRST", Value("1"));
  t.Settings.SetValue("PLATFORM", Value("SPORDLE"));
  t.CV = Decimal::FromText("12.50");
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(Stored("TSAVE001", "PTLastBatch"), "  ");
  EXPECT_EQ(Stored("TSAVE001", "Active"), "0");
  EXPECT_EQ(Stored("TSAVE001", "ReportingTypes"), "E");
  EXPECT_EQ(Stored("TSAVE001", "Created"), "2026-12-14 09:30:00");
  EXPECT_EQ(Stored("TSAVE001", "CreatedBy"), "TESTER");
  EXPECT_EQ(Stored("TSAVE001", "CV"), "12.50");

  // Moving the clock and changing the user shows that an update fills Modified and ModifiedBy but
  // leaves both creation columns as the insert wrote them.
  clock->Set("20261215101500");
  CUSER = "EDITOR";
  TerminalInfo again{Value("TSAVE001")};
  // The own settings survive their text form, a leading "?" included.
  EXPECT_EQ(again.GetSetting("?FIRST", "", true), "1");
  again.PTLastBatch = "007";
  again.Active = true;
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(Stored("TSAVE001", "PTLastBatch"), "007");
  EXPECT_EQ(Stored("TSAVE001", "Active"), "1");
  EXPECT_EQ(Stored("TSAVE001", "Created"), "2026-12-14 09:30:00");
  EXPECT_EQ(Stored("TSAVE001", "CreatedBy"), "TESTER");
  EXPECT_EQ(Stored("TSAVE001", "Modified"), "2026-12-15 10:15:00");
  EXPECT_EQ(Stored("TSAVE001", "ModifiedBy"), "EDITOR");
  // The second save updated the same row and did not add one.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM gateway.TermInfo"), 1);

  TerminalInfo tooLong = again;
  // ReportingTypes has room for fewer than seven characters, so the server refuses the statement.
  // Save returns false and the stored value stays "E".
  tooLong.RepTypes = "ABCDEFG";  // strict server: refused, row unchanged
  EXPECT_FALSE(tooLong.Save());
  EXPECT_EQ(Stored("TSAVE001", "ReportingTypes"), "E");
}

// Two workstations hold the same terminal: what one changed stays unless the
// other changed that column too (the later save wins there); columns only
// the gateway's other programs write are never written back stale.
TEST_F(GatewayTermTest, SaveKeepsWhatAnotherWorkstationChangedMeanwhile) {
  GatewayTermRow row;
  row.tid = "TBOTH001";
  row.name = "Old Name";
  row.repMerchId = "M0000001";
  row.handler = "ELAVON1";
  row.settings = "PLATFORM=HCR";
  AddTerminal(row);
  TerminalInfo ours{Value("TBOTH001")};
  ASSERT_FALSE(ours.Error);

  struct Case {
    const char* column;
    const char* theirs;    // written by the other workstation meanwhile ("" none)
    bool oursChanges;      // this record changes the column too
    const char* expected;  // stored after our save
  };
  const Case cases[] = {
      {"MerchantName", "Their Name", true, "Our Name"},
      {"ReportingMerchID", "M0000009", false, "M0000009"},
      {"Handler", "MONERIS1", false, "MONERIS1"},
      {"Settings", "PLATFORM=RAMP", false, "PLATFORM=RAMP"},
      {"LastTran", "20261213", false, "20261213"},
      {"CV", "99.00", false, "99.00"},
      {"Active", "0", false, "0"},
      {"ISO", "", true, "ISO2"},
  };
  // The other workstation's writes land after our record was loaded and before it saves.
  for (const Case& c : cases) {
    if (*c.theirs) {
      db->Exec(std::string("UPDATE gateway.TermInfo SET ") + c.column + "='" + c.theirs +
               "' WHERE TerminalID='TBOTH001'");
    }
  }
  ours.MerchName = "Our Name";
  ours.ISO = "ISO2";
  ASSERT_TRUE(ours.Save());
  for (const Case& c : cases) EXPECT_EQ(Stored("TBOTH001", c.column), c.expected) << c.column;
  EXPECT_EQ(Stored("TBOTH001", "ModifiedBy"), "TESTER");

  // Saved once, the record goes on from what it wrote.
  db->Exec("UPDATE gateway.TermInfo SET MerchantName='Third' WHERE TerminalID='TBOTH001'");
  // Our record last wrote "Our Name" and has not changed it since, so the name another workstation
  // stored afterwards stays. Only OverrideTermID, which did change, is written.
  ours.OverrideTID = "OVR1";
  ASSERT_TRUE(ours.Save());
  EXPECT_EQ(Stored("TBOTH001", "MerchantName"), "Third");
  EXPECT_EQ(Stored("TBOTH001", "OverrideTermID"), "OVR1");
}

// A new TID that another workstation created while this one was being
// filled in is refused, and the other's terminal stays as it was.
TEST_F(GatewayTermTest, NewTerminalNeverOverwritesOneCreatedMeanwhile) {
  TerminalInfo mine;
  mine.TerminalID = "TNEW0001";
  mine.MerchName = "Mine";
  mine.Settings = TagValue("PAJFYMDI=Va3Ds8Dd");
  GatewayTermRow other;
  other.tid = "TNEW0001";
  other.name = "Theirs";
  other.settings = "PAJGLDSV=Gf6Le2Fh";
  AddTerminal(other);
  // The record has never been saved, so its save is an insert. The row that now exists with the
  // same TID makes that insert fail, and nothing of the record is written.
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(Stored("TNEW0001", "MerchantName"), "Theirs");
  EXPECT_EQ(Stored("TNEW0001", "Settings"), "PAJGLDSV=Gf6Le2Fh");
  EXPECT_EQ(Stored("TNEW0001", "CreatedBy"), "MAKER");
}

TEST_F(GatewayTermTest, PasswordsStayOutOfTheQueryLog) {
  // In debug mode the statements are written to QueryLog.txt, and a refused one is also written to
  // QueryErrorLog.txt.
  OPMODE = "DEBUG";
  DEBUGMODE = true;
  TerminalInfo t;
  t.TerminalID = "TLOG0001";
  t.Settings = TagValue("PASSWORD=Zq8Xw7Vu&PLATFORM=KREEZEE&APIKEY=Kk1234567");
  ASSERT_TRUE(t.Save());
  TerminalInfo back{Value("TLOG0001")};
  // The stored password is the real one; only the logs mask it.
  EXPECT_EQ(back.GetSetting("PASSWORD"), "Zq8Xw7Vu");
  // Debug mode is switched off before the log is read, so reading it adds no entries.
  OPMODE = "NORMAL";
  DEBUGMODE = false;
  std::ifstream in(PROGRAMPATH("QueryLog.txt"));
  std::stringstream all;
  all << in.rdbuf();
  ASSERT_NE(all.str().find("TLOG0001"), std::string::npos);  // the log was written
  EXPECT_EQ(all.str().find("Zq8Xw7Vu"), std::string::npos);
  EXPECT_EQ(all.str().find("Kk1234567"), std::string::npos);

  // A refused save lands in the error log, masked as well.
  back.RepTypes = "TOOLONG";
  EXPECT_FALSE(back.Save());
  std::ifstream err(PROGRAMPATH("QueryErrorLog.txt"));
  std::stringstream errors;
  errors << err.rdbuf();
  ASSERT_NE(errors.str().find("TOOLONG"), std::string::npos);
  EXPECT_EQ(errors.str().find("Zq8Xw7Vu"), std::string::npos);
  EXPECT_EQ(errors.str().find("Kk1234567"), std::string::npos);
}

TEST_F(GatewayTermTest, DescriptionLines) {
  GatewayTermRow r;
  r.tid = "TDSC0001";
  r.name = "Shop";
  r.repMerchId = "M0000003";
  r.autoSettle = "20261214";  // today on the fixture's clock
  r.handler = "MONERIS";
  r.handlerData = "HOST=a&PORT=1";
  r.settings = "X=1";
  AddTerminal(r);
  // PassThru, the last batch and the override TID are not filled by the fixture's insert, so they
  // are set here to show the PassThru line.
  OSERVER->Execute(
      "UPDATE gateway.TermInfo SET PassThru=1, PTLastBatch='005', OverrideTermID='OVR' "
      "WHERE TerminalID='TDSC0001'");
  TerminalInfo t{Value("TDSC0001")};
  const std::string expected =
      "Terminal ID: TDSC0001\r\nName: Shop\r\nISO : ISO1\r\n\r\nAutoSettle: Tonight\r\n"
      "Reporting : ON - M0000003 [" +
      Company() +
      "]\r\nLast Tran : \r\n\r\nPassThru ON   Last Batch: 005  Override: OVR\r\n\r\n"
      "Credit Handler : MONERIS\r\n  HOST=a\r\n  PORT=1\r\n\r\nSettings : \r\n  X 1\r\n\r\n"
      "Created   : 2026-01-02 03:04:05\r\nCreated By: MAKER\r\nModified  : \r\nModifiedBy: \r\n";
  // Handler data and settings are listed one entry per line, indented by two blanks, with own
  // settings written as tag, blank, value. Modified fields stay empty for a row that was never
  // updated.
  EXPECT_EQ(t.TermInfoString(), expected);

  // An AutoSettle date other than today shows as "Last" with the date as two-digit month/day/year.
  // An inactive terminal gets [DISABLED] after its TID, and an empty merchant ID turns reporting
  // OFF.
  t.AutoSettle = "20261102";
  t.Active = false;
  t.RepMerchID.clear();
  const std::string s = t.TermInfoString();
  EXPECT_NE(s.find("TDSC0001  [DISABLED]\r\n"), std::string::npos);
  EXPECT_NE(s.find("AutoSettle: Last - 11/02/26\r\n"), std::string::npos);
  EXPECT_NE(s.find("Reporting : OFF\r\n"), std::string::npos);
}

// A terminal is test-only when its handler is TESTHOST in any case, or when its own settings carry
// TESTHOST bare or set to Y. TESTHOST=N, or no tag at all, does not count.
TEST_F(GatewayTermTest, TestOnlyTerminals) {
  struct Case {
    const char* handler;
    const char* settings;
    bool testOnly;
  };
  const std::vector<Case> cases = {
      {"TESTHOST", "", true},    {"testhost", "", true},     {"MONERIS", "TESTHOST", true},
      {"MONERIS", "TESTHOST=Y", true}, {"MONERIS", "TESTHOST=N", false}, {"MONERIS", "", false},
  };
  // A TESTHOST flag that only a profile gives does not count: the own
  // settings decide.
  AddProfile("#T", "TESTHOST");
  for (const Case& c : cases) {
    TerminalInfo t;
    t.Handler = c.handler;
    t.Settings = TagValue(c.settings);
    EXPECT_EQ(t.IsTestOnly(), c.testOnly) << c.handler << " " << c.settings;
  }
  TerminalInfo viaProfile;
  viaProfile.Settings = TagValue("#T");
  EXPECT_FALSE(viaProfile.IsTestOnly());
}

// ValidateMID looks the merchant up in RepDb. Status A, C or N passes and S fails. An ID that is
// absent from that database, or a database that does not exist, fails. An empty ID with an empty
// database passes.
TEST_F(GatewayTermTest, ValidateMidReadsTheStatusInTheReportingDatabase) {
  AddCompany("othercompany");
  AddMerchant("M0000A01", "A", "Active");
  AddMerchant("M0000C01", "C", "Closed");
  AddMerchant("M0000N01", "N", "Applying");
  AddMerchant("M0000S01", "S", "Cancelled");
  AddMerchant("M0000X01", "A", "Elsewhere", "othercompany");
  struct Case {
    const char* merch;
    std::string db;
    bool ok;
  };
  // "M-0000-A01" matches because only letters and digits of the ID are compared, while "M000A01"
  // is a different ID.
  const std::vector<Case> cases = {
      {"M0000A01", Company(), true},     {"M0000C01", Company(), true},
      {"M0000N01", Company(), true},     {"M0000S01", Company(), false},
      {"M0000X01", Company(), false},    {"M0000X01", "othercompany", true},
      {"M-0000-A01", Company(), true},  // letters and digits kept
      {"M000A01", Company(), false},     {"M0000A01", "nosuchdb", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    TerminalInfo t;
    t.RepMerchID = c.merch;
    t.RepDb = c.db;
    EXPECT_EQ(t.ValidateMID(), c.ok) << c.merch << " in " << c.db;
  }
  // After looking in other databases, the connection is back on the company database.
  EXPECT_EQ(OSERVER->cDBName(), Company());
}

// ---- Caches ----

TEST_F(GatewayTermTest, TerminalCacheKeepsFoundTerminalsOnly) {
  // A terminal that is not found is not cached, so once its row is laid the next look-up reads it
  // and finds it.
  EXPECT_FALSE(ISTERMINAL("TCACHE01"));
  EXPECT_EQ(TERMINAL("TCACHE01"), nullptr);
  AddTerminal("TCACHE01", "PLATFORM=A");
  EXPECT_TRUE(ISTERMINAL("TCACHE01"));  // read again: nothing was cached
  TerminalRef first = TERMINAL("TCACHE01");
  ASSERT_NE(first, nullptr);
  // A found terminal is cached, and every later look-up returns the same object.
  EXPECT_EQ(first.get(), TERMINAL("TCACHE01").get());
}

TEST_F(GatewayTermTest, SavingATerminalOrProfileHereDropsTheCaches) {
  AddProfile("#P", "X=old");
  AddTerminal("TCACHE02", "PLATFORM=A&#P");
  ASSERT_EQ(TERMINAL("TCACHE02")->GetSetting("PLATFORM"), "A");
  ASSERT_EQ(TERMINAL("TCACHE02")->GetSetting("X"), "old");

  TerminalInfo edit{Value("TCACHE02")};
  edit.Settings.SetValue("PLATFORM", Value("B"));
  // A save made on this workstation drops the caches itself, so the next look-up sees the new own
  // value.
  ASSERT_TRUE(edit.Save());
  EXPECT_EQ(TERMINAL("TCACHE02")->GetSetting("PLATFORM"), "B");

  OSERVER->Execute("UPDATE gateway.placeholders SET Data='X=new' WHERE Name='#P'");
  // A profile stored directly does not reach the cache until GATEWAYCACHECHANGED drops it.
  GATEWAYCACHECHANGED();  // what the profile editor calls after storing
  EXPECT_EQ(TERMINAL("TCACHE02")->GetSetting("X"), "new");
}

TEST_F(GatewayTermTest, AnotherWorkstationsSaveReachesUsThroughTheCacheFlush) {
  CACHEFLUSH(true);
  AddProfile("#P", "X=old");
  AddTerminal("TCACHE03", "PLATFORM=A&#P");
  AddIso("ISO3", "Third", "thirddb");
  ASSERT_EQ(TERMINAL("TCACHE03")->GetSetting("PLATFORM"), "A");
  ASSERT_EQ(GWDBFROMISO("ISO3"), "thirddb");

  // The other workstation saves a terminal and a profile: rows and stamp.
  auto coded = SETTENCODE(Value("20261214093500-abcdefgh"));
  ASSERT_TRUE(coded);
  db->Exec("UPDATE gateway.TermInfo SET Settings='PLATFORM=B&#P' WHERE TerminalID='TCACHE03'");
  db->Exec("UPDATE gateway.placeholders SET Data='X=new' WHERE Name='#P'");
  db->Exec("UPDATE gateway.ISO SET ReportingDb='moved' WHERE ISO='ISO3'");
  db->Exec("INSERT INTO `" + Company() +
           "`.Settings (VarName, VarValue, LastUpdate) VALUES ('" + GATEWAYCACHESTAMP + "', '" +
           coded->varValue + "', NOW()) ON DUPLICATE KEY UPDATE VarValue=VALUES(VarValue), "
           "LastUpdate=NOW()");

  // Until the minute flush the cached rows stand (no statement per look-up).
  EXPECT_EQ(TERMINAL("TCACHE03")->GetSetting("PLATFORM"), "A");
  // A partial flush reads the stamp, finds it changed, and drops the gateway caches: the terminal,
  // its profile and the ISO database are all read afresh.
  CACHEFLUSH(false);
  TerminalRef fresh = TERMINAL("TCACHE03");
  EXPECT_EQ(fresh->GetSetting("PLATFORM"), "B");
  EXPECT_EQ(fresh->GetSetting("X"), "new");
  EXPECT_EQ(GWDBFROMISO("ISO3"), "moved");

  // A full flush drops them as well.
  db->Exec("UPDATE gateway.TermInfo SET Settings='PLATFORM=C' WHERE TerminalID='TCACHE03'");
  // A full flush drops the gateway caches even though the stamp has not changed again.
  CACHEFLUSH(true);
  EXPECT_EQ(TERMINAL("TCACHE03")->GetSetting("PLATFORM"), "C");
}

// GATEWAYLOADTERMINALS returns every terminal in TID order, and each one must match a single load
// in its description and its expanded settings.
TEST_F(GatewayTermTest, BulkLoadMatchesSingleLoads) {
  AddProfile("#A", "X=1&#B&!PLATFORM=Z");
  AddProfile("#B", "Y=2");
  AddTerminal("TBULK001", "PLATFORM=K&#A");
  AddTerminal("TBULK002", "Y=own", false);
  GatewayTermRow other;
  other.tid = "TBULK003";
  other.iso = "ISO2";
  AddTerminal(other);
  AddLog("TBULK001", "2026-12-10 01:02:03");
  AddLog("TBULK001", "2026-12-11 01:02:03");

  auto all = GATEWAYLOADTERMINALS();
  ASSERT_EQ(all.size(), 3u);
  for (const TerminalRef& t : all) {
    TerminalInfo single{Value(t->TerminalID)};
    EXPECT_EQ(t->TermInfoString(), single.TermInfoString());
    for (const char* tag : {"PLATFORM", "X", "Y"}) {
      EXPECT_EQ(t->GetSetting(tag), single.GetSetting(tag)) << t->TerminalID << " " << tag;
    }
  }
  EXPECT_EQ(all[0]->LastTran, "2026-12-11 01:02:03");
  // With ISO1 and only-active set, just TBULK001 is returned: TBULK002 is inactive and TBULK003
  // belongs to ISO2.
  EXPECT_EQ(GATEWAYLOADTERMINALS("ISO1", true).size(), 1u);
  EXPECT_EQ(GATEWAYLOADTERMINALS("ISO2").size(), 1u);
}

// A bulk load of more rows than are made into terminals at a time (they are
// made on a thread of their own while the read goes on): every terminal in
// order, each as its single load gives it, NULL columns and log times too.
TEST_F(GatewayTermTest, ABulkLoadOfManyTerminalsGivesWhatSingleLoadsGive) {
  AddProfile("#A", "X=1&#B&!PLATFORM=Z");
  AddProfile("#B", "Y=2&?PASSWORD");
  std::string rows;
  for (int i = 0; i < 1100; ++i) {
    const std::string tid = "TMNY" + STZ(Decimal(i), 4);
    // The columns vary with i. Every 7th row has NULL Settings, other 5th rows name #A, and the
    // rest name #B. Every 11th row has a NULL name, every 13th NULL HandlerData, Active is i % 2
    // and CV is i % 3 plus .5. For example, i = 35 gives NULL Settings, Active 1 and CV 2.5.
    const std::string settings = i % 7 == 0   ? "NULL"
                                 : i % 5 == 0 ? "'PASSWORD=pw&#A'"
                                              : "'OWN=" + std::to_string(i) + "&#B'";
    const std::string name = i % 11 == 0 ? "NULL" : "'  Shop " + std::to_string(i) + " '";
    rows += std::string(rows.empty() ? "" : ",") + "('" + tid + "', " + name + ", " +
            std::to_string(i % 2) + ", 'ISO1', " + (i % 13 == 0 ? "NULL" : "'H=x'") + ", " +
            settings + ", " + std::to_string(i % 3) + ".5)";
  }
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ISO, HandlerData, "
      "Settings, CV) VALUES " + rows));
  AddLog("TMNY0000", "2026-12-10 01:02:03");
  AddLog("TMNY0777", "2026-12-11 01:02:03");
  AddLog("TMNY1099", "2026-12-12 01:02:03");

  auto all = GATEWAYLOADTERMINALS();
  ASSERT_EQ(all.size(), 1100u);
  for (int i = 0; i < 1100; ++i) {
    const TerminalRef& t = all[static_cast<size_t>(i)];
    // Records must come back in TID order even though they are made on another thread.
    ASSERT_EQ(t->TerminalID, "TMNY" + STZ(Decimal(i), 4));
    TerminalInfo single{Value(t->TerminalID)};
    EXPECT_EQ(t->TermInfoString(), single.TermInfoString()) << t->TerminalID;
    EXPECT_EQ(t->Settings, single.Settings) << t->TerminalID;
    EXPECT_EQ(t->CV, single.CV) << t->TerminalID;
    EXPECT_EQ(t->GetSetting("PLATFORM"), single.GetSetting("PLATFORM")) << t->TerminalID;
  }
  EXPECT_EQ(all[777]->LastTran, "2026-12-11 01:02:03");
  EXPECT_EQ(all[1099]->LastTran, "2026-12-12 01:02:03");
  // TMNY1098 has no log rows, so its LastTran is empty.
  EXPECT_EQ(all[1098]->LastTran, "");
}

// The bulk load reads the common settings texts itself and builds the
// effective settings from a per-process layer of each sequence of profile
// references: the records must be the ones the record reader and the entry-
// by-entry expansion (GATEWAYEXPANDSETTINGS) give, entry for entry.
TEST_F(GatewayTermTest, BulkRecordsEqualTheReaderAndTheEntryByEntryExpansion) {
  const std::vector<std::pair<std::string, std::string>> profiles = {
      {"#A", "!PLATFORM=RAMP&X=a&#B&?NEED"},
      {"#B", "Y=b&!X=bx&READY=N&PLATFORM=B"},
      {"#C", "!#A=odd&!  SPACED =s&z=lower&Z=upper"},
      {"#D", "!OWN=d&GRP=fromd&#D"},
      {"#E", "?PASSWORD&TIP=Y"},
  };
  for (const auto& [name, data] : profiles) AddProfile(name, data);
  const std::vector<const char*> settings = {
      "PLATFORM=K&#A",           // own value overridden, later defaults
      "#A&#B",                   // a profile twice through two references
      "#B&#A&PLATFORM=own",      // the same profiles in the other order
      "own=1&#C&OWN=2",          // own tag given twice (the reader's way)
      "  Spaced = v &#C&ready",  // blanks around tags, own READY flag
      "A=1=2&B&&C=3&#A",         // "=" in a value, an escaped "&"
      "G=[M=1][M=2]&#D",         // an own group, a circle
      "OWN=[M=1]&#D",            // an own group overridden by text
      "?Q=1&#E&PASSWORD=",       // a leading "?", an empty own requirement
      "\"#A&X=q\"",              // a quoted text
      "#a&x=own&",               // reference in another case, trailing "&"
      "&#E",                     // a leading "&"
      "K=v[1]&#A",               // a bracket inside a value
      "#NONE&#C",                // a missing profile
      "",                        // nothing at all
  };
  std::string many;
  for (int i = 0; i < 40; ++i) many += "T" + std::to_string(i) + "=" + std::to_string(i) + "&";
  std::vector<std::string> texts(settings.begin(), settings.end());
  texts.push_back(many + "#A");  // more entries than the quick reader keeps
  for (size_t i = 0; i < texts.size(); ++i)
    AddTerminal("TREC" + STZ(Decimal(static_cast<int>(i)), 4), texts[i]);

  auto all = GATEWAYLOADTERMINALS();
  ASSERT_EQ(all.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    TerminalInfo& t = *all[i];
    // The own settings equal what reading the stored text gives, including the odd spacing,
    // quoting and duplicate tags in the list above.
    EXPECT_EQ(t.Settings, TagValue(Stored(t.TerminalID, "Settings")));
    // Effective settings are built on first read, so one read is needed before FullSettings is
    // compared.
    t.GetSetting("PLATFORM");
    std::vector<std::string> cycles;
    const TagValue full = GATEWAYEXPANDSETTINGS(t.Settings, profiles, &cycles);
    // The text form and the value are compared separately, so order and content must both match.
    EXPECT_EQ(t.FullSettings.GetTVString(), full.GetTVString());
    EXPECT_EQ(t.FullSettings, full);
    EXPECT_EQ(t.ExpansionCycles(), cycles);
  }
}

// Terminals naming the same profiles share one worked-out layer: a profile
// saved after one terminal used it must reach the next terminal expanded,
// here or (through the flush) from another workstation.
TEST_F(GatewayTermTest, ASharedProfileLayerFollowsAProfileSave) {
  AddProfile("#P", "X=old&!Y=old");
  for (const char* tid : {"TLAY0001", "TLAY0002", "TLAY0003"}) AddTerminal(tid, "OWN=1&#P");
  auto all = GATEWAYLOADTERMINALS();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->GetSetting("X"), "old");

  OSERVER->Execute("UPDATE gateway.placeholders SET Data='X=new&!Y=new' WHERE Name='#P'");
  GATEWAYCACHECHANGED();  // what the profile editor calls after storing
  // all[1] had not been built when the profile changed, so it takes the new layer. all[0] keeps
  // what it was built from.
  EXPECT_EQ(all[1]->GetSetting("X"), "new");
  EXPECT_EQ(all[1]->GetSetting("Y"), "new");
  EXPECT_EQ(all[0]->GetSetting("X"), "old");  // a built record is kept

  // Another workstation's save: the profile row and the stamp.
  CACHEFLUSH(true);
  ASSERT_EQ(TERMINAL("TLAY0003")->GetSetting("X"), "new");
  auto coded = SETTENCODE(Value("20261214093500-layer001"));
  ASSERT_TRUE(coded);
  db->Exec("UPDATE gateway.placeholders SET Data='X=third' WHERE Name='#P'");
  db->Exec("INSERT INTO `" + Company() + "`.Settings (VarName, VarValue, LastUpdate) VALUES ('" +
           GATEWAYCACHESTAMP + "', '" + coded->varValue +
           "', NOW()) ON DUPLICATE KEY UPDATE VarValue=VALUES(VarValue), "
           "LastUpdate=NOW()");
  // all[2] is built only now, from the layer still cached, because no statement is run until the
  // flush.
  EXPECT_EQ(all[2]->GetSetting("X"), "new");  // until the minute flush, no statement
  CACHEFLUSH(false);
  auto again = GATEWAYLOADTERMINALS();
  // After the partial flush a new bulk load sees the third text, where Y is no longer given.
  EXPECT_EQ(again[2]->GetSetting("X"), "third");
  EXPECT_EQ(again[2]->GetSetting("Y", "<none>"), "<none>");
}

// The layers kept are bounded: past the bound each further sequence of
// references is worked out for its terminal alone, in one reused layer, and
// every terminal still gets its own record.
TEST_F(GatewayTermTest, SequencesPastTheKeptLayersStillExpandRight) {
  std::vector<std::pair<std::string, std::string>> profiles;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    // Each profile sets its own V tag, overrides W and defaults D. For #P0, #P1, #P2 that gives
    // W=2 from the last override and D=0 from the first default.
    profiles.emplace_back("#P" + n, "V" + n + "=" + n + "&!W=" + n + "&D=" + n);
    AddProfile(profiles.back().first, profiles.back().second);
  }
  // 12 x 11 x 10 ordered triples of different profiles: 1,320 sequences.
  std::string rows;
  int n = 0;
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 12; ++b)
      for (int c = 0; c < 12; ++c) {
        if (a == b || b == c || a == c) continue;
        rows += std::string(rows.empty() ? "" : ",") + "('TSEQ" + STZ(Decimal(n++), 4) +
                "', 'S', 1, 'ISO1', 'W=own&#P" + std::to_string(a) + "&#P" + std::to_string(b) +
                "&#P" + std::to_string(c) + "')";
      }
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ISO, Settings) VALUES " +
      rows));
  // The rows were inserted straight into the table, so the caches are dropped before the load.
  GATEWAYCACHEDROP();
  auto all = GATEWAYLOADTERMINALS();
  ASSERT_EQ(all.size(), 1320u);
  // Every record is built before any is compared, so all sequences have gone through the kept
  // layers and the single reused one.
  for (const TerminalRef& t : all) t->GetSetting("W");  // every record built, layers used up
  for (const TerminalRef& t : all) {
    SCOPED_TRACE(t->TerminalID);
    ASSERT_EQ(t->FullSettings, GATEWAYEXPANDSETTINGS(t->Settings, profiles));
  }
}

// ---- Look-ups ----

TEST_F(GatewayTermTest, IsoConversionsIgnoreCaseAndBlanks) {
  // The reporting database is stored with blanks around it.
  AddIso("ISO9", "Ninth", "  MixedDb ");
  EXPECT_EQ(GWISOFROMDB(Company()), "ISO1");
  EXPECT_EQ(GWISOFROMDB("mixeddb"), "ISO9");
  // Look-ups ignore case and surrounding blanks in both directions, return the database name
  // trimmed, and give an empty text for an unknown ISO or database.
  EXPECT_EQ(GWDBFROMISO("iso9"), "MixedDb");
  EXPECT_EQ(GWDBFROMISO(" ISO2 "), "othercompany");
  EXPECT_EQ(GWDBFROMISO("NONE"), "");
  EXPECT_EQ(GWISOFROMDB("nodb"), "");
  // By name.
  const auto& list = GATEWAYISOLIST();
  // The list is sorted by name: "Another ISO", "First ISO", "Ninth".
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Another ISO");
  EXPECT_EQ(list[2].name, "Ninth");
}

TEST(GatewayTextArray, KeepsEveryTextInOrderAsText) {
  // GWTEXTARRAY keeps empty texts and duplicates, in the order given, each as a text Value.
  EXPECT_TRUE(GWTEXTARRAY({}).empty());
  const Array a = GWTEXTARRAY({"B", "", "A", "B"});
  ASSERT_EQ(a.size(), 4u);
  const char* want[] = {"B", "", "A", "B"};
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].IsText()) << i;
    EXPECT_EQ(a[i].Text(), want[i]) << i;
  }
}

TEST_F(GatewayTermTest, TidLookups) {
  GatewayTermRow a;
  a.tid = "TLOOK001";
  a.repMerchId = "M0000001";
  AddTerminal(a);
  a.tid = "TLOOK002";
  AddTerminal(a);
  a.tid = "TLOOK003";
  a.repDb = "otherdb";
  AddTerminal(a);
  // Without a database the merchant is looked up in the company database, so TLOOK003, which
  // reports to otherdb, is found only when otherdb is named.
  EXPECT_EQ(GATEWAYLOOKUPMID("M0000001"), (std::vector<std::string>{"TLOOK001", "TLOOK002"}));
  EXPECT_EQ(GATEWAYLOOKUPMID("M0000001", "otherdb"), (std::vector<std::string>{"TLOOK003"}));
  EXPECT_TRUE(GATEWAYLOOKUPMID("M0000009").empty());
  EXPECT_TRUE(GATEWAYHASTID("TLOOK001"));
  EXPECT_FALSE(GATEWAYHASTID("TLOOK009"));
  // The look-ups showed the operator nothing.
  EXPECT_TRUE(op->shown.empty());

  // GATEGETARRAY runs its statement in the gateway database, so TermInfo needs no prefix. With
  // several columns each row is an Array.
  Array rows = GATEGETARRAY("SELECT TerminalID, ISO FROM TermInfo ORDER BY TerminalID");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(XTOC(rows[0].Arr()[0]), "TLOOK001");
  Array one = GATEGETARRAY("SELECT TerminalID FROM TermInfo WHERE TerminalID='TLOOK002'");
  ASSERT_EQ(one.size(), 1u);
  // With a single column each row is the Value itself.
  EXPECT_EQ(XTOC(one[0]), "TLOOK002");
  EXPECT_EQ(OSERVER->cDBName(), Company());
  // A failing statement gives an empty Array, and the connection returns to the company database
  // either way.
  EXPECT_TRUE(GATEGETARRAY("SELECT nonsense FROM nowhere").empty());
  EXPECT_EQ(OSERVER->cDBName(), Company());
}

TEST_F(GatewayTermTest, GatewayThatCannotBeReadIsReported) {
  db->Exec("DROP TABLE gateway.TermInfo");
  // With TermInfo gone, GATEWAYHASTID reports false and tells the operator that the gateway
  // database could not be read.
  EXPECT_FALSE(GATEWAYHASTID("TLOOK001"));
  EXPECT_TRUE(op->Saw("Could not access Gateway database"));
}

TEST_F(GatewayTermTest, PickersReturnTheReportingDatabaseAndMerchant) {
  AddCompany("othercompany");
  AddMerchant("M0000001", "A", "Alpha Shop", "othercompany");
  AddMerchant("M0000002", "S", "Gone Shop", "othercompany");
  AddMerchant("M0000003", "C", "Closed Shop", "othercompany");
  std::string dbName;
  // Each queued answer replies to the next prompt. Choice "1" is the first ISO by name, whose
  // reporting database is othercompany.
  op->Answer("1");  // ISO list by name: "Another ISO" first
  ASSERT_TRUE(GATEWAYPICKDATABASE(dbName));
  EXPECT_EQ(dbName, "othercompany");

  std::string merch, name;
  op->Answer("ISO2 Another ISO");
  op->Answer("M0000003 - Closed Shop");
  // The second picker asks for the ISO and then the merchant, and returns the merchant ID and name
  // separately.
  ASSERT_TRUE(GATEWAYPICKREPORTING(dbName, merch, name));
  EXPECT_EQ(merch, "M0000003");
  EXPECT_EQ(name, "Closed Shop");
  EXPECT_EQ(OSERVER->cDBName(), Company());

  op->Answer("ISO2 Another ISO");
  op->Answer("M0000002 - Gone Shop");  // not listed: status S
  // Merchants with status S are not offered, so naming one fails the pick.
  EXPECT_FALSE(GATEWAYPICKREPORTING(dbName, merch, name));
  op->Answer("<cancel>");
  // Cancelling the prompt makes the picker return false.
  EXPECT_FALSE(GATEWAYPICKDATABASE(dbName));
}

}  // namespace
