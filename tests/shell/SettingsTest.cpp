#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/DES.h"
#include "common/Globals.h"
#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace fs = std::filesystem;

namespace {

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

Value Arr(Array a) {
  return Value(std::move(a));
}

Value Hash(const std::string& json) {
  auto v = JSONPARSE(json);
  EXPECT_TRUE(v && v->IsMap()) << json;
  return v ? *v : Value();
}

// ===========================================================================
// Settings tables
// ===========================================================================

// Every test runs against the company table and against `rizuziz`.`Settings`.
class SettingsStore : public DbFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool Common() const { return GetParam(); }
  std::string Table() const { return Common() ? "`rizuziz`.`Settings`" : "`Settings`"; }
  std::string OtherTable() const { return Common() ? "`Settings`" : "`rizuziz`.`Settings`"; }

  std::optional<DbSandbox::Row> RawRow(const std::string& name, const std::string& table = "") {
    auto rows = db->Rows("SELECT VarValue, VarData, DATE_FORMAT(LastUpdate,'%Y%m%d%H%i%s') FROM " +
                         (table.empty() ? Table() : table) + " WHERE VarName='" + name + "'");
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  void PutRaw(const std::string& name, const std::string& varValue, const std::string& varData) {
    db->Exec("REPLACE INTO " + Table() + " (VarName, VarValue, VarData) VALUES ('" + name + "', '" +
             varValue + "', '" + varData + "')");
  }
  Value Load(const std::string& name, const Value& def, bool noCache = true) {
    return SETTLOAD(name, def, noCache, Common());
  }
  bool Save(const std::string& name, const Value& v) { return SETTSAVE(name, v, Common()); }
};

INSTANTIATE_TEST_SUITE_P(Db, SettingsStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Common" : "Company"; });

TEST_P(SettingsStore, EveryTypeIsStoredInItsCodingAndReadsBack) {
  struct Case {
    std::string name;
    Value value;
    std::string varValue;
    std::string varData;  // as written on insert
  } cases[] = {
      {"Admin Email", Value("It's a \"test\" \\ ~"), "~It's a \"test\" \\ ~~", ""},
      {"Empty Text", Value(""), "~~", ""},
      {"Padded Text", Value("  two blanks  "), "~  two blanks  ~", ""},
      {"Text 253", Value(std::string(253, 'x')), "~" + std::string(253, 'x') + "~", ""},
      {"Text 254", Value(std::string(254, 'y')), "LONGCHAR254", std::string(254, 'y')},
      {"Accents 253", Value(Repeat("é", 253)), "~" + Repeat("é", 253) + "~", ""},
      {"Accents 254", Value(Repeat("é", 254)), "LONGCHAR254", Repeat("é", 254)},
      {"Long Trailing", Value(std::string(300, 'z') + "   "), "LONGCHAR303",
       std::string(300, 'z') + "   "},
      {"Fee Rate", Value(*Decimal::Parse("0.0275")), "0.0275", ""},
      {"Negative", Value(*Decimal::Parse("-12.50")), "-12.5", ""},
      {"Whole", Value(1000), "1000", ""},
      {"Flag On", Value(true), "T", ""},
      {"Flag Off", Value(false), "F", ""},
      {"Start Date", Value(Date::FromYMD(2026, 3, 5)), "20260305", ""},
      {"No Date", Value(Date()), "        ", ""},
      // The array text of the helpers' own example.
      {"Card List",
       Arr({Value("ab "), Value(5), Value(true), Value(Date::FromYMD(2003, 1, 2)), Value(),
            Arr({Value(1)})}),
       "{Array}", "~A    44~C3~ab~N5~LT~D01/02/03~UQ~A    10~N1~~"},
      {"Empty List", Arr({}), "{Array}", "~A     7~"},
      {"Fee Table", Hash(R"({"Visa":{"Rate":1.5,"Tiers":[1,2,{"x":"y"}]},"Name":"A"})"), "{Hash}",
       R"({"Visa":{"Rate":1.5,"Tiers":[1,2,{"x":"y"}]},"Name":"A"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Save(c.name, c.value));
    auto row = RawRow(c.name);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[0], c.varValue);
    EXPECT_EQ((*row)[1], c.varData);
    EXPECT_EQ((*row)[2], "20261214093000");
    EXPECT_FALSE(RawRow(c.name, OtherTable())) << "written to the other database";

    CACHERESET();
    Value def = c.value.IsText() ? Value("dflt") : c.value;
    if (c.value.IsArray()) def = Arr({Value("dflt")});
    if (c.value.IsMap()) def = Value(NewMap());
    Value back = Load(c.name, def);
    EXPECT_EQ(back, c.value) << XTOC(back);
  }
  EXPECT_TRUE(op->shown.empty());
}

TEST_P(SettingsStore, RowsWrittenByOtherProgramsDecodeByTheDefaultsType) {
  struct Case {
    std::string varValue, varData;
    Value def, want;
  } cases[] = {
      {"Y", "", Value(false), Value(true)},
      {"y", "", Value(false), Value(true)},
      {"Yes", "", Value(false), Value(true)},
      {"true", "", Value(false), Value(true)},
      {" T ", "", Value(false), Value(true)},
      {"N", "", Value(true), Value(false)},
      {"", "", Value(true), Value(false)},
      {"0", "", Value(true), Value(false)},
      {"~text~", "", Value(7), Value(0)},
      {" 12.75 ", "", Value(0), Value(*Decimal::Parse("12.75"))},
      {"Hello", "", Value(""), Value("ell")},  // not in "~" form: still loses both ends
      {"  ~padded~  ", "", Value(""), Value("padded")},
      {"~", "", Value("x"), Value("")},
      {"LONGCHAR5", "abcdefgh", Value(""), Value("abcde")},
      {"LONGCHAR4", "ééééé", Value(""), Value("éééé")},
      {"LONGCHAR9", "abc", Value(""), Value("abc")},
      {"20260230", "", Value(Date::FromYMD(2000, 1, 1)), Value(Date())},
      {"~x~", "~A    15~C4~Visa~", Arr({Value(1)}), Arr({})},  // not an array row
      {"{Array}", "~A    15~C4~Visa~", Arr({}), Arr({Value("Visa")})},
      {"{Hash}", "not json", Value(NewMap()), Value(NewMap())},
      {"{Hash}", "[1,2]", Value(NewMap()), Value(NewMap())},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "Other " + std::to_string(++n);
    SCOPED_TRACE(name + " '" + c.varValue + "'");
    PutRaw(name, c.varValue, c.varData);
    EXPECT_EQ(Load(name, c.def), c.want) << XTOC(Load(name, c.def));
  }
}

TEST_P(SettingsStore, MissingSettingIsCreatedWithTheDefaultInItsOwnDatabase) {
  EXPECT_EQ(Load("TP Days FirstTxn Email", Value(14)), Value(14));
  auto row = RawRow("TP Days FirstTxn Email");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0], "14");
  EXPECT_EQ((*row)[2], "20261214093000");
  EXPECT_FALSE(RawRow("TP Days FirstTxn Email", OtherTable()));

  EXPECT_EQ(Load("Greeting", Value("Hello")), Value("Hello"));
  EXPECT_EQ(RawRow("Greeting").value()[0], "~Hello~");
}

TEST_P(SettingsStore, UpdateKeepsOneRowAndLeavesUnusedVarDataAlone) {
  ASSERT_TRUE(Save("Geometry", Arr({Value(1), Value(2)})));
  const std::string arrayText = RawRow("Geometry").value()[1].value();
  clock->Advance(90);
  ASSERT_TRUE(Save("Geometry", Value(7)));
  auto row = RawRow("Geometry").value();
  EXPECT_EQ(row[0], "7");
  EXPECT_EQ(row[1], arrayText);  // numbers do not use VarData
  EXPECT_EQ(row[2], "20261214093130");
  EXPECT_EQ(Load("Geometry", Value(0)), Value(7));
  EXPECT_EQ(Load("Geometry", Arr({})), Arr({}));  // the old array text is not the value

  ASSERT_TRUE(Save("Geometry", Value(std::string(260, 'q'))));
  EXPECT_EQ(RawRow("Geometry").value()[1], std::string(260, 'q'));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + Table() + " WHERE VarName='Geometry'"), 1);
}

TEST_P(SettingsStore, FailedSaveReportsFalseWithTheStatementAndCachesNothing) {
  db->Exec("CREATE TRIGGER " + std::string(Common() ? "rizuziz." : "") +
           "no_new BEFORE INSERT ON " + Table() +
           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='no new settings'");
  EXPECT_FALSE(Save("Brand New", Value("v1")));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  const std::string stmt = "INSERT INTO " + Table() +
                           " (VarName, VarValue, VarData, LastUpdate) VALUES ('Brand New', "
                           "'~v1~', '', '20261214093000') ON DUPLICATE KEY UPDATE "
                           "VarValue=VALUES(VarValue), LastUpdate=VALUES(LastUpdate)";
  EXPECT_EQ(op->shown[0].text, "SQL Error on APPEND\r\nno new settings\r\n" + stmt);
  EXPECT_FALSE(RawRow("Brand New"));
  EXPECT_FALSE(CACHEHAS("Settings", "Brand New"));
}

TEST_P(SettingsStore, FailedUpdateKeepsTheStoredValueAndHidesSecrets) {
  ASSERT_TRUE(Save("Acquirer Password", Value("old-secret")));
  ASSERT_TRUE(Save("Admin Email", Value("a@example.com")));
  db->Exec("CREATE TRIGGER " + std::string(Common() ? "rizuziz." : "") +
           "no_change BEFORE UPDATE ON " + Table() +
           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='locked'");

  EXPECT_FALSE(Save("Admin Email", Value("b@example.com")));
  EXPECT_FALSE(Save("Acquirer Password", Value("hunter2")));
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].text,
            "SQL Error on UPDATE\r\nlocked\r\nINSERT INTO " + Table() +
                " (VarName, VarValue, VarData, LastUpdate) VALUES ('Admin Email', "
                "'~b@example.com~', '', '20261214093000') ON DUPLICATE KEY UPDATE "
                "VarValue=VALUES(VarValue), LastUpdate=VALUES(LastUpdate)");
  EXPECT_EQ(op->shown[1].text,
            "SQL Error on UPDATE\r\nlocked\r\nINSERT INTO " + Table() +
                " (VarName, VarValue, VarData, LastUpdate) VALUES ('Acquirer Password', "
                "'***', '', '20261214093000') ON DUPLICATE KEY UPDATE "
                "VarValue=VALUES(VarValue), LastUpdate=VALUES(LastUpdate)");
  for (const auto& s : op->shown) EXPECT_EQ(s.text.find("hunter2"), std::string::npos);

  // Neither the table nor this process's cache took the refused values.
  EXPECT_EQ(SETTLOAD("Admin Email", Value(""), false, Common()), Value("a@example.com"));
  EXPECT_EQ(SETTLOAD("Acquirer Password", Value(""), false, Common()), Value("old-secret"));
}

TEST_P(SettingsStore, WithoutConnectionNothingIsSavedOrCreated) {
  SQLSETSERVER(nullptr);
  CSERVER = "NO SUCH ALIAS";
  EXPECT_FALSE(Save("Offline", Value(1)));
  EXPECT_EQ(Load("Offline Created", Value("dflt")), Value("dflt"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + Table() + " WHERE VarName LIKE 'Offline%'"), 0);
  EXPECT_FALSE(CACHEHAS("Settings", "Offline"));
}

TEST_P(SettingsStore, DeleteRemovesTheRowAndTheCachedCopy) {
  ASSERT_TRUE(Save("Doomed", Value("kept")));
  EXPECT_EQ(SETTLOAD("Doomed", Value(""), false, Common()), Value("kept"));
  EXPECT_TRUE(SETTDELETE("Doomed", Common()));
  EXPECT_FALSE(RawRow("Doomed"));
  EXPECT_EQ(SETTLOAD("Doomed", Value("again"), false, Common()), Value("again"));
  EXPECT_EQ(RawRow("Doomed").value()[0], "~again~");
}

// ---- the process cache (company settings only) ----

using SettingsCache = DbFixture;

TEST_F(SettingsCache, CompanySettingsAreServedFromTheCacheCommonOnesNever) {
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("a@example.com")));
  ASSERT_TRUE(SETTSAVECOMMON("Support Phone", Value("555-0100")));
  // Another workstation changes both.
  db->Exec("UPDATE `Settings` SET VarValue='~b@example.com~' WHERE VarName='Admin Email'");
  db->Exec("UPDATE rizuziz.Settings SET VarValue='~555-0199~' WHERE VarName='Support Phone'");

  EXPECT_EQ(SETTLOAD("Admin Email"), Value("a@example.com"));
  EXPECT_EQ(SETTLOAD("admin email "), Value("a@example.com"));  // cache names ignore case
  EXPECT_EQ(SETTLOAD("Admin Email", Value(""), true), Value("b@example.com"));
  EXPECT_EQ(SETTLOADCOMMON("Support Phone", Value("")), Value("555-0199"));
  EXPECT_FALSE(CACHEHAS("Settings", "Support Phone"));
}

TEST_F(SettingsCache, CachedValueOfAnotherTypeIsReadAgain) {
  db->Exec("INSERT INTO `Settings` (VarName, VarValue) VALUES ('Retry Count', '12')");
  EXPECT_EQ(SETTLOAD("Retry Count", Value("")), Value(""));  // "12" read as text loses both ends
  EXPECT_EQ(SETTLOAD("Retry Count", Value(0)), Value(12));
  EXPECT_EQ(SETTLOAD("Retry Count", Value(0)), Value(12));
}

TEST_F(SettingsCache, SaveCachesTheValueItStored) {
  Value list = Arr({Value("Visa")});
  ASSERT_TRUE(SETTSAVE("Cards", list));
  db->Exec("DELETE FROM `Settings`");
  EXPECT_EQ(SETTLOAD("Cards", Arr({})), list);
}

// ===========================================================================
// INI file
// ===========================================================================

class IniSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CPROGRAMFOLDER;
    dir_ = fs::temp_directory_path() /
           ("settings-ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    CPROGRAMFOLDER = dir_.string() + "/";
    op_ = std::make_shared<ScriptedOperator>();
    SETOPERATOR(op_);
  }
  void TearDown() override {
    CPROGRAMFOLDER = saved_;
    SETOPERATOR(nullptr);
    DESCLEARKEYS();
    fs::remove_all(dir_);
  }
  std::string IniPath() const { return (dir_ / "CorvantaAdm.ini").string(); }
  void WriteIni(const std::string& text) {
    std::ofstream f(IniPath(), std::ios::binary);
    f << text;
  }
  std::string ReadIni() {
    std::ifstream f(IniPath(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::string saved_;
  std::shared_ptr<ScriptedOperator> op_;
};

TEST_F(IniSettings, EveryTypeIsWrittenInItsCodingAndReadsBack) {
  const Value geometry = Arr({Value(138), Value(90), Value(900), Value(600)});
  struct Case {
    const char* key;
    Value value;
    std::string written;
    Value def;
  } cases[] = {
      {"Report Printer", Value("HP LaserJet (Office)"), "HP LaserJet (Office)", Value("DEFAULT")},
      {"Whole", Value(138), "138", Value(0)},
      {"Half", Value(*Decimal::Parse("12.5")), "12.50", Value(0)},
      {"Rounded", Value(*Decimal::Parse("-3.456")), "-3.46", Value(0)},
      {"RunTasks", Value(true), "T", Value(false)},
      {"RemoteMode", Value(false), "F", Value(true)},
      {"Since", Value(Date::FromYMD(2026, 12, 31)), "20261231", Value(Date())},
      {"Main Window", geometry, "A  31N   3138N   290N   3900N   3600", Arr({})},
      {"Nested",
       Arr({Value("ab"), Arr({Value(true), Value(Date::FromYMD(2024, 2, 29))}), Value("é")}),
       "A  37C   2abA  19L   1TD   820240229C   1é", Arr({})},
      {"Empty List", Arr({}), "A   0", Arr({Value(1)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(SETTSAVEINI("Program", c.key, c.value));
    EXPECT_EQ(SETTINIENCODE(c.value), c.written);
    EXPECT_NE(ReadIni().find(std::string(c.key) + "=" + c.written + "\n"), std::string::npos);
    Value back = SETTLOADINI("program", c.key, c.def);
    Value want = c.value;
    if (c.written == "12.50") want = Value(*Decimal::Parse("12.5"));
    if (c.written == "-3.46") want = Value(*Decimal::Parse("-3.46"));
    EXPECT_EQ(back, want) << XTOC(back);
  }
  EXPECT_TRUE(op_->shown.empty());
}

TEST_F(IniSettings, ReadingFollowsTheDefaultsType) {
  WriteIni(
      "[Program]\n"
      "Lower=t\n"
      "Upper=T\n"
      "Word=True\n"
      "Number=abc\n"
      "BadDate=20261332\n"
      "BadArray=A  99N   11\n"
      "ShortArray=A   7N   1\n"
      "NotArray=138,90,900,600\n"
      "Text=  spaced  \n");
  struct Case {
    const char* key;
    Value def, want;
  } cases[] = {
      {"Lower", Value(true), Value(false)},
      {"Upper", Value(false), Value(true)},
      {"Word", Value(true), Value(false)},
      {"Number", Value(5), Value(0)},
      {"BadDate", Value(Date::FromYMD(2020, 1, 1)), Value(Date())},
      {"BadArray", Arr({Value(1)}), Arr({Value(1)})},
      {"ShortArray", Arr({Value(1)}), Arr({Value(1)})},
      {"NotArray", Arr({Value(2)}), Arr({Value(2)})},
      {"Text", Value(""), Value("spaced")},
      {"Missing", Value("DEFAULT"), Value("DEFAULT")},
      {"Missing", Value(*Decimal::Parse("12.345")), Value(*Decimal::Parse("12.345"))},
      {"Lower", Value(), Value("t")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(SETTLOADINI("Program", c.key, c.def), c.want);
  }
}

TEST_F(IniSettings, MalformedLinesAreSkippedAndKeptOnRewrite) {
  const std::string text =
      "[Login]\r\n"
      "User=ann\r\n"
      "no equals sign here\r\n"
      "\x01\xff\xfe garbage \x80\r\n"
      "Db=merchants\r\n"
      "[Program]\r\n"
      "OpMode=NORMAL\r\n";
  WriteIni(text);
  EXPECT_EQ(SETTLOADINI("Login", "Db", Value("quillmont")), Value("merchants"));
  ASSERT_TRUE(SETTSAVEINI("Login", "User", Value("bob")));
  std::string want = text;
  want.replace(want.find("User=ann"), 8, "User=bob");
  EXPECT_EQ(ReadIni(), want);
}

TEST_F(IniSettings, OverLongValues) {
  WriteIni("[Program]\nLastUpdate=3.2020+1\n");
  // Plain text has no length field: any length is kept.
  const std::string longText(20000, 'w');
  ASSERT_TRUE(SETTSAVEINI("Program", "ActivityGrid", Value(longText)));
  EXPECT_EQ(SETTLOADINI("Program", "ActivityGrid", Value("")), Value(longText));

  // An array item or body beyond 9999 characters does not fit its 4-character
  // length: it is refused and the file is left as it was.
  const std::string before = ReadIni();
  EXPECT_FALSE(SETTSAVEINI("Program", "Big Item", Arr({Value(std::string(10000, 'x'))})));
  EXPECT_FALSE(SETTSAVEINI("Program", "Big Body",
                           Arr({Value(std::string(5000, 'x')), Value(std::string(5000, 'y'))})));
  EXPECT_EQ(ReadIni(), before);
  EXPECT_TRUE(SETTSAVEINI("Program", "Max Item", Arr({Value(std::string(9994, 'x'))})));
  EXPECT_EQ(SETTLOADINI("Program", "Max Item", Arr({})), Arr({Value(std::string(9994, 'x'))}));
  EXPECT_EQ(SETTLOADINI("Program", "LastUpdate", Value("0")), Value("3.2020+1"));

  // A line break would make lines of its own.
  EXPECT_FALSE(SETTSAVEINI("Program", "Report Printer", Value("x\n[Login]\nPassword=00")));
  EXPECT_EQ(SETTLOADINI("Login", "Password", Value("none")), Value("none"));
}

TEST_F(IniSettings, UnreadableFileShowsTheErrorAndGivesDefaults) {
  fs::create_directories(IniPath());  // a folder where the file should be
  EXPECT_EQ(SETTLOADINI("Login", "Db", Value("quillmont")), Value("quillmont"));
  ASSERT_EQ(op_->shown.size(), 1u);
  EXPECT_EQ(op_->shown[0].kind, MsgKind::Info);
  EXPECT_EQ(op_->shown[0].text, "Error opening a file INI. DOS ERROR: " + std::to_string(EISDIR));
  EXPECT_FALSE(SETTSAVEINI("Login", "Db", Value("x")));
}

TEST_F(IniSettings, PasswordIsStoredAsHexOfItsCipherText) {
  DESSETKEYS("k3y-t35t", "s33d-t35");
  auto hex = SETTINIPASSWORDENCODE("Secr3t!");
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->size(), 32u);  // 4 + 7 characters: two blocks
  EXPECT_EQ(hex->find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(SETTINIPASSWORDDECODE(*hex), "Secr3t!");
  EXPECT_EQ(SETTINIPASSWORDENCODE(""), std::string());

  DESCLEARKEYS();
  EXPECT_FALSE(SETTINIPASSWORDENCODE("Secr3t!"));
  EXPECT_EQ(SETTINIPASSWORDDECODE(*hex), "");
}

// ---- start-up ----

TEST_F(IniSettings, LoadSettingsOnAMissingFileTakesTheDefaults) {
  CUSER = "left over";
  LLOGGEDIN = true;
  LOADSETTINGS();
  EXPECT_TRUE(fs::exists(IniPath()));
  EXPECT_EQ(fs::file_size(IniPath()), 0u);
  EXPECT_EQ(CUSER, "");
  EXPECT_EQ(CPASWD, "");
  EXPECT_FALSE(LLOGGEDIN);
  EXPECT_EQ(CSERVER, "DEFAULT");
  EXPECT_EQ(CDATABASE, "quillmont");
  EXPECT_EQ(CFILEDIR, CPROGRAMFOLDER + "DailyFiles/");
  EXPECT_TRUE(fs::is_directory(CFILEDIR));
  EXPECT_FALSE(LRUNTASKS);
  EXPECT_FALSE(LREMOTEMODE);
  EXPECT_EQ(OPMODE, "NORMAL");
  EXPECT_FALSE(DEBUGMODE);
  EXPECT_TRUE(op_->shown.empty());
}

TEST_F(IniSettings, LoadSettingsOnAnUnreadableFileShowsTheErrorAndTakesTheDefaults) {
  fs::create_directories(IniPath());
  OPMODE = "DEBUG";
  LOADSETTINGS();
  ASSERT_EQ(op_->Texts(), std::vector<std::string>{"Error opening a file INI. DOS ERROR: " +
                                                   std::to_string(EISDIR)});
  EXPECT_EQ(CSERVER, "DEFAULT");
  EXPECT_EQ(CDATABASE, "quillmont");
  EXPECT_EQ(OPMODE, "NORMAL");
  EXPECT_EQ(CFILEDIR, CPROGRAMFOLDER + "DailyFiles/");
}

TEST_F(IniSettings, LoadSettingsReadsTheWorkstationsValues) {
  DESSETKEYS("k3y-t35t", "s33d-t35");
  const std::string hex = SETTINIPASSWORDENCODE("pa55word").value();
  WriteIni("[Login]\nUser=JSMITH\nPassword=" + hex +
           "\nServer=REMOTE\nDb=acme\n"
           "[Program]\nFileDir=Data\\Daily Files\nRunTasks=T\nRemoteMode=t\nOpMode= debug \n");
  LOADSETTINGS();
  EXPECT_EQ(CUSER, "JSMITH");
  EXPECT_EQ(CPASWD, "pa55word");
  EXPECT_EQ(CSERVER, "REMOTE");
  EXPECT_EQ(CDATABASE, "acme");
  EXPECT_EQ(CFILEDIR, CPROGRAMFOLDER + "Data/Daily Files/");
  EXPECT_TRUE(fs::is_directory(CFILEDIR));
  EXPECT_TRUE(LRUNTASKS);
  EXPECT_FALSE(LREMOTEMODE);  // only "T" is true
  EXPECT_EQ(OPMODE, "DEBUG");
  EXPECT_TRUE(DEBUGMODE);
}

TEST_F(IniSettings, LoadSettingsNeverTakesAnUndecipherablePassword) {
  DESSETKEYS("k3y-t35t", "s33d-t35");
  const std::string hex = SETTINIPASSWORDENCODE("pa55word").value();
  const std::string absolute = (dir_ / "elsewhere").string() + "/";
  struct Case {
    std::string password;
    const char* key;  // nullptr: no key configured
  } cases[] = {
      {hex, nullptr},                   // no DES key in the configuration
      {hex, "other-k3"},                // another installation's key
      {"XYZ123", "k3y-t35t"},           // not hex
      {hex.substr(0, 17), "k3y-t35t"},  // cut short
      {"", "k3y-t35t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    DESCLEARKEYS();
    if (c.key) DESSETKEYS(c.key, "s33d-t35");
    WriteIni("[Login]\nPassword=" + c.password + "\n[Program]\nFileDir=" + absolute + "\n");
    CPASWD = "stale";
    LOADSETTINGS();
    EXPECT_EQ(CPASWD, "");
    EXPECT_EQ(CFILEDIR, absolute);
  }
}

}  // namespace
