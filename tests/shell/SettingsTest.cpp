/*
 * Tests the settings store at several levels. First the company and common Settings tables through
 * SETTLOAD and SETTSAVE, with the exact text each kind of value becomes in VarValue and VarData.
 * Then the process cache, the sealing of secret settings, a source scan proving that every setting
 * read is in the known-settings registry, and the workstation INI file read by LOADSETTINGS.
 * SettingsStore runs each table test twice, against the company `Settings` and
 * `rizuziz`.`Settings`, and reads rows back raw. The INI tests point CPROGRAMFOLDER at a per-test
 * temporary folder and restore it afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/DES.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"
#include "shell/SettingsKnown.h"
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

// Reports a non-fatal failure unless the JSON parses to a map. It returns an empty Value only when
// parsing fails outright.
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
  // The parameter: true runs the test against the common table, false against the company one.
  bool Common() const { return GetParam(); }
  std::string Table() const { return Common() ? "`rizuziz`.`Settings`" : "`Settings`"; }
  // The table this run must never write to, used to check that a save stays in its own database.
  std::string OtherTable() const { return Common() ? "`Settings`" : "`rizuziz`.`Settings`"; }

  // Returns VarValue, VarData and LastUpdate as 14-digit text, or nullopt when no row exists. The
  // name goes into the statement as written, so it must hold no single quote.
  std::optional<DbSandbox::Row> RawRow(const std::string& name, const std::string& table = "") {
    auto rows = db->Rows("SELECT VarValue, VarData, DATE_FORMAT(LastUpdate,'%Y%m%d%H%i%s') FROM " +
                         (table.empty() ? Table() : table) + " WHERE VarName='" + name + "'");
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  // Writes a row the way another program could, bypassing the encoder. REPLACE overwrites an
  // existing row of the same name, and LastUpdate is not set.
  void PutRaw(const std::string& name, const std::string& varValue, const std::string& varData) {
    db->Exec("REPLACE INTO " + Table() + " (VarName, VarValue, VarData) VALUES ('" + name + "', '" +
             varValue + "', '" + varData + "')");
  }
  // noCache defaults to true here, so each Load reads the table rather than a cached value.
  Value Load(const std::string& name, const Value& def, bool noCache = true) {
    return SETTLOAD(name, def, noCache, Common());
  }
  bool Save(const std::string& name, const Value& v) { return SETTSAVE(name, v, Common()); }
};

INSTANTIATE_TEST_SUITE_P(Db, SettingsStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Common" : "Company"; });

// Text of up to 253 characters is stored between '~' with no escaping. From 254 characters,
// VarValue holds "LONGCHAR" plus the length and VarData the text. The length counts characters, so
// 253 'é' still fit the short form. Decimals drop trailing zeros (-12.50 gives -12.5) and an empty
// date is eight blanks. Arrays and maps put a marker in VarValue and their text in VarData.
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
    // LastUpdate comes from the fixture's clock, 2026-12-14 09:30:00.
    EXPECT_EQ((*row)[2], "20261214093000");
    EXPECT_FALSE(RawRow(c.name, OtherTable())) << "written to the other database";

    // The cache is emptied so the load below must decode the stored row.
    CACHERESET();
    // The default's kind selects the decoding. Text, arrays and maps get a different default, so
    // returning it unchanged would fail the comparison.
    Value def = c.value.IsText() ? Value("dflt") : c.value;
    if (c.value.IsArray()) def = Arr({Value("dflt")});
    if (c.value.IsMap()) def = Value(NewMap());
    Value back = Load(c.name, def);
    EXPECT_EQ(back, c.value) << XTOC(back);
  }
  EXPECT_TRUE(op->shown.empty());
}

// Rows written outside the encoder are decoded by the default's kind. For a logical, Y, Yes, true
// and " T " give true, while N, empty and 0 give false. A number default takes the number inside
// "~...~", or 0 when there is none. A text default loses one character at each end after trimming,
// '~' or not ("Hello" gives "ell"). LONGCHAR n takes at most n characters of VarData. An
// impossible date gives an empty Date, and bad JSON or a non-object gives an empty map.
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
      // A number stored in the older text form is its number.
      {"~1443~", "", Value(7), Value(1443)},
      {"~ 12.5 ~", "", Value(0), Value(*Decimal::Parse("12.5"))},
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
    // Each case gets its own name, so no row overwrites another.
    std::string name = "Other " + std::to_string(++n);
    SCOPED_TRACE(name + " '" + c.varValue + "'");
    PutRaw(name, c.varValue, c.varData);
    EXPECT_EQ(Load(name, c.def), c.want) << XTOC(Load(name, c.def));
  }
}

// A missing setting is created in the table being read, holding the default in its stored form: 14
// as "14", "Hello" as "~Hello~".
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

// VarData still holds the array text after a number is saved. A load with an array default still
// gets an empty array, because VarValue no longer carries the array marker. Advancing the clock 90
// seconds moves LastUpdate from 093000 to 093130.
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

  // Long text writes VarData again, and the row count stays one.
  ASSERT_TRUE(Save("Geometry", Value(std::string(260, 'q'))));
  EXPECT_EQ(RawRow("Geometry").value()[1], std::string(260, 'q'));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + Table() + " WHERE VarName='Geometry'"), 1);
}

TEST_P(SettingsStore, FailedSaveReportsFalseWithTheStatementAndCachesNothing) {
  // A trigger on the common table is created in rizuziz, the schema of its table.
  db->Exec("CREATE TRIGGER " + std::string(Common() ? "rizuziz." : "") +
           "no_new BEFORE INSERT ON " + Table() +
           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='no new settings'");
  // The refusal shows one Stop message: "SQL Error on APPEND", the server's message, then the
  // statement. The statement's update clause sets only VarValue and LastUpdate. The refused value
  // is not cached.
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
  // A [Settings] Key installs the settings key that sealed settings need, so the password can be
  // saved before the trigger exists.
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                       "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
  ASSERT_TRUE(Save("Acquirer Password", Value("old-secret")));
  ASSERT_TRUE(Save("Admin Email", Value("a@example.com")));
  db->Exec("CREATE TRIGGER " + std::string(Common() ? "rizuziz." : "") +
           "no_change BEFORE UPDATE ON " + Table() +
           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='locked'");

  // The update trigger turns both saves into "SQL Error on UPDATE" messages. The secret's value
  // shows as '***', and no message contains the refused password.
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
  EXPECT_EQ(SETTLOADSEALED("Acquirer Password", Common()), std::optional<std::string>("old-secret"));
}

// Secrets by name, in either table: stored sealed whoever writes them, read
// opened through SETTLOADSEALED; DES-wrapped values of older versions stay as
// they are; without a settings key nothing is stored in clear.
TEST_P(SettingsStore, SecretSettingsAreSealedByTheirName) {
  const std::string secrets = PROGRAMPATH("CorvantaAdm.secrets");
  ASSERT_TRUE(MEMOWRIT(secrets, "[DES]\nDefaultKey=k3y-test\nSecondKeySeed=seed-999\n"));
  EXPECT_FALSE(Save("Partner ApiKey", Value("k-123")));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text,
            "The setting \"Partner ApiKey\" holds a secret and is stored sealed, but no settings "
            "key is installed on this workstation: it was not saved");
  EXPECT_FALSE(RawRow("Partner ApiKey"));
  EXPECT_TRUE(Save("Partner ApiKey", Value("")));  // nothing to protect
  ASSERT_TRUE(ADDTOFILE(secrets, "[Settings]\nKey=" + std::string(64, 'a') + "\n"));

  // After the key is added, each of these names is stored as "~gcm1:..." and holds none of the
  // clear text. SETTLOADSEALED opens it again.
  for (const char* name : {"Partner ApiKey", "FTP Password", "Old Passwd", "Mail Pswd",
                           "Client Secret", "Session Token", "Elavon FTP Pass", "CanCCNum"}) {
    SCOPED_TRACE(name);
    const std::string clear = std::string("s3cr~t ") + name;
    ASSERT_TRUE(Save(name, Value(clear)));
    const std::string stored = RawRow(name).value()[0].value();
    EXPECT_EQ(stored.rfind("~gcm1:", 0), 0u) << stored;
    EXPECT_EQ(stored.find("s3cr"), std::string::npos);
    EXPECT_EQ(SETTLOADSEALED(name, Common()), std::optional<std::string>(clear));
    // Sealed for this setting: it opens under no other name.
    PutRaw("Other Token", stored, "");
    EXPECT_EQ(SETTLOADSEALED("Other Token", Common()), std::nullopt);
  }
  // A value an older version DES-wrapped is kept as it is.
  DESSETKEYS("k3y-test", "seed-999");
  // A value DES-wrapped under the configured keys and written as hex is stored between '~'
  // unchanged, not sealed again. SETTLOADSEALED still unwraps it to "legacy".
  const std::string des = BINTOHEX(DESWRAP("legacy").value_or(""));
  ASSERT_FALSE(des.empty());
  ASSERT_TRUE(Save("Acquirer Password", Value(des)));
  EXPECT_EQ(RawRow("Acquirer Password").value()[0], "~" + des + "~");
  EXPECT_EQ(SETTLOADSEALED("Acquirer Password", Common()), std::optional<std::string>("legacy"));
  DESCLEARKEYS();
  // Names that hold no secret stay in clear.
  ASSERT_TRUE(Save("Admin Email", Value("a@example.com")));
  EXPECT_EQ(RawRow("Admin Email").value()[0], "~a@example.com~");
  // A name that holds no secret is stored in clear, and SETTLOADSEALED gives nullopt for it.
  EXPECT_EQ(SETTLOADSEALED("Admin Email", Common()), std::nullopt);
}

// The database check seals what older versions stored in clear, in both
// tables, and leaves sealed, DES-wrapped and other settings alone.
TEST_P(SettingsStore, TheDatabaseCheckSealsClearSecrets) {
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                       "[DES]\nDefaultKey=k3y-test\nSecondKeySeed=seed-999\n"));
  DESSETKEYS("k3y-test", "seed-999");
  const std::string des = BINTOHEX(DESWRAP("legacy").value_or(""));
  // Rows as older versions left them: two clear secrets (one long, in VarData), a DES-wrapped one,
  // an empty one and a non-secret.
  PutRaw("HCRApiKey", "~hcr-key-7788~", "");
  PutRaw("Bank FTP Password", "LONGCHAR300", std::string(300, 'p'));
  PutRaw("Elavon FTP Pass", "~" + des + "~", "");
  PutRaw("Empty Token", "~~", "");
  PutRaw("Admin Email", "~a@example.com~", "");
  // Without a key nothing can be sealed, and nothing changes.
  EXPECT_TRUE(SETTSEALCLEARVALUES().empty());
  EXPECT_EQ(RawRow("HCRApiKey").value()[0], "~hcr-key-7788~");

  ASSERT_TRUE(ADDTOFILE(PROGRAMPATH("CorvantaAdm.secrets"),
                        "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
  // With the key, only the two clear secrets are sealed and named, including the LONGCHAR row,
  // whose 300 characters read back intact.
  EXPECT_EQ(SETTSEALCLEARVALUES(), (std::vector<std::string>{"Bank FTP Password", "HCRApiKey"}));
  EXPECT_EQ(RawRow("HCRApiKey").value()[0].value().rfind("~gcm1:", 0), 0u);
  EXPECT_EQ(SETTLOADSEALED("HCRApiKey", Common()), std::optional<std::string>("hcr-key-7788"));
  EXPECT_EQ(SETTLOADSEALED("Bank FTP Password", Common()),
            std::optional<std::string>(std::string(300, 'p')));
  EXPECT_EQ(RawRow("Elavon FTP Pass").value()[0], "~" + des + "~");
  EXPECT_EQ(RawRow("Empty Token").value()[0], "~~");
  EXPECT_EQ(RawRow("Admin Email").value()[0], "~a@example.com~");
  // Run again: nothing left to seal.
  const std::string sealed = RawRow("HCRApiKey").value()[0].value();
  // Clearing the DES keys checks that, on a second run, the hex DES value is still not taken for
  // clear text. The already sealed row also stays as it was.
  DESCLEARKEYS();
  // Without the DES keys a wrapped value is still not taken for a clear one.
  EXPECT_TRUE(SETTSEALCLEARVALUES().empty());
  EXPECT_EQ(RawRow("HCRApiKey").value()[0], sealed);
  EXPECT_EQ(RawRow("Elavon FTP Pass").value()[0], "~" + des + "~");
}

// Without a connection a save fails, a load returns the default without creating the row, and
// nothing reaches the cache.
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
  // Deleting drops the cached copy too, so the next cached load finds no row and creates one with
  // its new default.
  EXPECT_TRUE(SETTDELETE("Doomed", Common()));
  EXPECT_FALSE(RawRow("Doomed"));
  EXPECT_EQ(SETTLOAD("Doomed", Value("again"), false, Common()), Value("again"));
  EXPECT_EQ(RawRow("Doomed").value()[0], "~again~");
}

// ---- the process cache (company settings only) ----

using SettingsCache = DbFixture;

// Company settings are cached, and two direct UPDATEs stand in for another workstation. The cached
// load still gives the old value, and the cache lookup ignores case and trailing blanks. noCache,
// or any common load, reads the table.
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

// "12" loaded as text loses both ends, giving "". The next load with a number default reads the
// row again instead of reusing the cached text, and gives 12 on every later call.
TEST_F(SettingsCache, CachedValueOfAnotherTypeIsReadAgain) {
  db->Exec("INSERT INTO `Settings` (VarName, VarValue) VALUES ('Retry Count', '12')");
  EXPECT_EQ(SETTLOAD("Retry Count", Value("")), Value(""));  // "12" read as text loses both ends
  EXPECT_EQ(SETTLOAD("Retry Count", Value(0)), Value(12));
  EXPECT_EQ(SETTLOAD("Retry Count", Value(0)), Value(12));
}

// Every row is deleted after the save, so the list can only come from the value the save cached.
TEST_F(SettingsCache, SaveCachesTheValueItStored) {
  Value list = Arr({Value("Visa")});
  ASSERT_TRUE(SETTSAVE("Cards", list));
  db->Exec("DELETE FROM `Settings`");
  EXPECT_EQ(SETTLOAD("Cards", Arr({})), list);
}

// The stored forms keep every byte of a text, also bytes that are no UTF-8
// character of their own (a stray continuation byte, a lead byte cut short),
// and count characters as the server does for valid UTF-8.
TEST(SettingsCoding, EveryByteOfATextReadsBackInBothTextForms) {
  const std::string odd[] = {"\x80",         "\x80" "abc",        "abc\x80",  "\xBF\x80~x~",
                             "\xE2\x82",     "\xE2\x82\xAC" "ok", "\xC3",     "~\xC3~",
                             "\xF0\x9F\x98", "\xFF\xFE",          "a\xE2\x82\xAC\x80" "b"};
  for (const std::string& t : odd) {
    SCOPED_TRACE(BINTOHEX(t));
    for (const std::string& text : {t, Repeat(t, 120)}) {
      const auto coded = SETTENCODE(Value(text));
      ASSERT_TRUE(coded);
      EXPECT_EQ(SETTDECODE(coded->varValue, coded->varData.value_or(""), Value("")), Value(text));
      // An array item and an INI array item count its characters the same way.
      const Value list = Arr({Value(text), Value(1)});
      const auto ini = SETTINIENCODE(list);
      ASSERT_TRUE(ini);
      EXPECT_EQ(SETTINIDECODE(*ini, Arr({})), list);
    }
  }
  // Valid UTF-8 is counted in characters: 253 of them still go in the short form.
  EXPECT_EQ(SETTENCODE(Value(Repeat("\xE2\x82\xAC", 253)))->varValue.substr(0, 1), "~");
  EXPECT_EQ(SETTENCODE(Value(Repeat("\xE2\x82\xAC", 254)))->varValue, "LONGCHAR254");
}

// ===========================================================================
// Known settings: every setting the program reads is in the registry that
// "All Settings" lists (with the table it is read from and a default of the
// kind its readers give), found by scanning the sources for reads.
// ===========================================================================

// The sources' reads of settings: SETTLOAD, SETTLOADCOMMON and SETTLOADSEALED.
struct ScanRead {
  std::string file;
  std::string call;   // the routine called
  std::string first;  // the name argument as written
  std::string def;    // the default argument as written ("" none)
  bool common = false;
};

// The arguments of a call whose "(" ends at `at`, as written, and where its ")" is.
std::vector<std::string> ScanCallArgs(const std::string& t, size_t at) {
  std::vector<std::string> args;
  std::string cur;
  int depth = 0;
  for (size_t i = at; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      size_t k = i + 1;
      while (k < t.size() && t[k] != c) k += t[k] == '\\' ? 2 : 1;
      cur += t.substr(i, k + 1 - i);
      i = k;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) {
        args.push_back(ALLTRIM(cur));
        return args;
      }
      --depth;
    }
    if (c == ',' && depth == 0) {
      args.push_back(ALLTRIM(cur));
      cur.clear();
      continue;
    }
    cur += c == '\n' ? ' ' : c;
  }
  return args;
}

// The text of a plain string literal; nullopt for anything else.
std::optional<std::string> ScanLiteral(const std::string& arg) {
  static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  std::smatch m;
  if (!std::regex_match(arg, m, literal)) return std::nullopt;
  return m[1].str();
}

fs::path ScanRoot() { return fs::path(CORVANTA_DB_DIR).parent_path(); }

// Reads the file as raw bytes. A file that cannot be opened gives empty text.
std::string ScanText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Scans every .cpp and .h under src and app below ScanRoot. The match ends at "(", so its end is
// where ScanCallArgs starts. SETTLOADCOMMON always reads the common table, SETTLOAD when its
// fourth argument is literally `true`, and SETTLOADSEALED when its second is.
std::vector<ScanRead> ScanReads() {
  std::vector<ScanRead> reads;
  static const std::regex call(R"(\b(SETTLOADCOMMON|SETTLOADSEALED|SETTLOAD)\()");
  for (const char* dir : {"src", "app"}) {
    for (const auto& e : fs::recursive_directory_iterator(ScanRoot() / dir)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = ScanText(e.path());
      const std::string rel = fs::relative(e.path(), ScanRoot()).generic_string();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
           it != std::sregex_iterator(); ++it) {
        const std::vector<std::string> args =
            ScanCallArgs(text, static_cast<size_t>(it->position(0) + it->length(0)));
        // A call whose arguments cannot be gathered is skipped.
        if (args.empty()) continue;
        ScanRead r{rel, (*it)[1].str(), args[0], args.size() > 1 ? args[1] : ""};
        r.common = r.call == "SETTLOADCOMMON" ||
                   (r.call == "SETTLOAD" && args.size() > 3 && args[3] == "true") ||
                   (r.call == "SETTLOADSEALED" && args.size() > 1 && args[1] == "true");
        reads.push_back(std::move(r));
      }
    }
  }
  return reads;
}

// The kind of a default as written, when it shows: 'C' text, 'N' number,
// 'L' logical, 'A' array; 0 when it cannot be told.
char ScanKindWritten(const std::string& def) {
  static const std::vector<std::pair<std::regex, char>> kinds = {
      {std::regex(R"(^Value\(\s*("|std::string))"), 'C'},
      {std::regex(R"(^Value\(\s*(false|true)\s*\))"), 'L'},
      {std::regex(R"(^Value\(\s*(\d|Decimal))"), 'N'},
      {std::regex(R"(^Value\(\s*(Array\{|NewArray\())"), 'A'},
  };
  for (const auto& [re, kind] : kinds)
    if (std::regex_search(def, re)) return kind;
  return 0;
}

// A Date or any other kind maps to '?', which no written default yields. Such a registry default
// therefore fails the kind check below whenever a reader's kind was seen.
char ScanKindOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text: return 'C';
    case Value::Kind::Number: return 'N';
    case Value::Kind::Logical: return 'L';
    case Value::Kind::Array: return 'A';
    default: return '?';
  }
}

// Every read whose name is a literal must be in the registry for the table it reads. Any other
// read must match an Indirect entry by file and by its first argument exactly as written. Each
// entry with a pattern then has its names taken from that file's text. All failures are gathered
// into one report.
TEST(KnownSettings, EverySettingTheSourcesReadIsListedWithItsTableAndKind) {
  // Reads whose name is not written at the call: where the names come from.
  // `names` finds them in the file (its first group is a name read), "" for
  // names made at run time or taken from the registry's own tables.
  struct Indirect {
    const char* file;
    const char* first;
    const char* names;
    bool common = false;
    std::vector<std::string> suffixes = {""};  // put after each name found
  };
  const Indirect indirect[] = {
      {"src/terminals/Placeholders.cpp", "kTemplatesSetting", R"re(kTemplatesSetting = "([^"]+)")re"},
      {"src/terminals/Inventory.cpp", "setting", R"re(\bLabels\("([^"]+)")re"},
      {"src/terminals/GatewayTerm.cpp", "GATEWAYCACHESTAMP", ""},  // GatewayTerm.h, below
      {"src/terminals/PartnerPush.cpp", "setting",
       R"re(std::string\(sportNinja \? "(SportNinja)" : "Kreezee"\))re", true},
      {"src/terminals/PartnerPush.cpp", "urlSetting", R"re(urlSetting = "([^"]+)")re", true},
      {"src/terminals/PartnerPush.cpp", "keySetting", R"re(keySetting = "([^"]+)")re", true},
      {"src/shell/Holidays.cpp", "HOLIDAYSETTING", ""},  // Holidays.h, below
      {"src/shell/BackgroundTasks.cpp", "j.info.setting", ""},  // the registry takes BTJOBS
      {"src/shell/CompanySetup.cpp", "f.setting", ""},         // the registry takes SETUPFIELDS
      {"src/shell/MainMenu.cpp", "item.setting", R"re(\bK\("[^"]*", "([^"]+)")re"},
      {"src/shell/MainMenu.cpp", "key", R"re(\bK\("[^"]*", "([^"]+)")re"},
      {"src/shell/SettingsEditor.cpp", "it->row.name", ""},  // the rows it lists
      {"src/shell/MailView.cpp", "kSettingName", R"re(kSettingName = "([^"]+)")re"},
      {"src/shell/SealedSettings.cpp", "listed ? listed->name : name", ""},  // its callers
      {"src/shell/Settings.cpp", "name", ""},                                // SETTLOADCOMMON
      {"src/acquirers/ElavonLoad.cpp", "kPassSetting", R"re(kPassSetting = "([^"]+)")re"},
      {"src/acquirers/TranImport.cpp", "kImports", R"re(kImports = "([^"]+)")re"},
      {"src/acquirers/TranImport.cpp", "kSources", R"re(kSources = "([^"]+)")re"},
      {"src/acquirers/ElavonCore365.cpp", "\"Elavon LastID \" + entity", ""},  // per entity
      {"src/acquirers/PapiRequest.cpp", "kListSetting", R"re(kListSetting = "([^"]+)")re"},
      {"src/acquirers/PapiRequest.cpp", "kPassSetting", R"re(kPassSetting = "([^"]+)")re"},
      {"src/acquirers/PapiRequest.cpp", "\"PAPI \" + PAPISTOREDNAME(name)", ""},  // per template
      {"src/billing/PostTrans.cpp", "kPresetSetting", R"re(kPresetSetting = "([^"]+)")re"},
      {"src/workflow/SysActions.cpp", "d.setting", R"re(\{"[^"]+", "(\w+)"\},)re"},
      {"src/funding/EftItem.cpp", "name", ""},  // bank-file sequences, per originator
      {"src/funding/EftCpa005.cpp", "name", R"re(\bSetting\("([^"]+)"\))re"},
      {"src/funding/EftCpa005.cpp", "", R"re(\bSetting\("([^"]+)" \+ cr\))re", false, {"CR", "DB"}},
      {"src/funding/BillEFTFile.cpp", "name", R"re(\bHasSetting\("([^"]+)")re"},
      {"src/funding/EftBanks.cpp", "name", R"re(\bSetting\("([^"]+)")re"},
      // The company's billing cards, named by country.
      {"src/funding/PayFile.cpp", "name", R"re("((?:Can|Am)CC\w+)")re"},
      {"src/funding/Funding.cpp", "name", R"re(\bSettingDate\("([^"]+)")re"},
      {"src/merchants/MerchTouchPoint.cpp", "name", R"re(\bSetting\("([^"]+)")re"},
      {"src/merchants/MerchTouchPoint.cpp", "kNextRun", R"re(kNextRun = "([^"]+)")re"},
      // The gateway client reads through the lookup PayFile installs.
      {"src/platform/GatewayClient.cpp", "",
       R"re(\b(?:SettingText|SettingNumber|Seconds)\("([^"]+)")re"},
      {"src/terminals/GatewayTerm.h", "", R"re(GATEWAYCACHESTAMP = "([^"]+)")re"},
      {"src/shell/Holidays.h", "", R"re(HOLIDAYSETTING = "([^"]+)")re", true},
  };
  std::vector<std::string> missing;
  auto expectKnown = [&](const std::string& name, bool common, const std::string& where) {
    if (!SETTKNOWNFIND(name, common))
      missing.push_back(name + (common ? " (common)" : "") + " read in " + where);
  };
  std::map<std::string, std::set<char>> kinds;  // per "C:name" / "c:name"
  for (const ScanRead& r : ScanReads()) {
    // Skips the routines' declarations: anything in Settings.h or SealedSettings.h, and first
    // arguments that are parameter declarations.
    if (r.file.find("/Settings.h") != std::string::npos ||
        r.file.find("/SealedSettings.h") != std::string::npos ||
        r.first.rfind("const std::string&", 0) == 0)
      continue;  // the routines' own declarations
    if (std::optional<std::string> name = ScanLiteral(r.first)) {
      expectKnown(*name, r.common, r.file);
      // A secret is read opened, never as its stored (sealed) text.
      if (r.call != "SETTLOADSEALED") {
        EXPECT_FALSE(SETTISSEALED(*name)) << *name << " read with " << r.call << " in " << r.file;
      }
      // Kinds are kept per table. "c:" and "C:" stand for common and company, so one name read
      // from both tables is checked against each table's own entry.
      if (char k = ScanKindWritten(r.def)) kinds[(r.common ? "c:" : "C:") + *name].insert(k);
      continue;
    }
    const bool accounted = std::any_of(std::begin(indirect), std::end(indirect), [&](const Indirect& i) {
      return r.file == i.file && r.first == i.first;
    });
    EXPECT_TRUE(accounted) << r.call << "(" << r.first << ") in " << r.file
                           << ": say where its names come from";
  }
  for (const Indirect& i : indirect) {
    // Entries with no pattern take their names from elsewhere and are only matched against reads,
    // never scanned.
    if (!*i.names) continue;
    const std::string text = ScanText(ScanRoot() / i.file);
    const std::regex names(i.names);
    int found = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), names);
         it != std::sregex_iterator(); ++it, ++found) {
      const std::string name = (*it)[1].str();
      if (name == "SportNinja") {  // the partner webhooks, made of their parts
        for (const char* n : {"KreezeeWebhookURL", "KreezeeDevWebhookURL", "SportNinjaWebhookURL",
                              "SportNinjaDevWebhookURL"})
          expectKnown(n, true, i.file);
        continue;
      }
      // Each suffix is appended to the name found. With {"CR", "DB"}, a match X checks XCR and
      // XDB.
      for (const std::string& suffix : i.suffixes) expectKnown(name + suffix, i.common, i.file);
    }
    // A pattern that finds nothing fails, so a renamed constant cannot pass the check unread.
    EXPECT_GT(found, 0) << i.file << ": no names found by " << i.names;
  }
  EXPECT_TRUE(missing.empty()) << "Not in the known settings (shell/SettingsKnown.cpp):\n"
                               << [&] {
                                    std::string t;
                                    for (const auto& m : missing) t += "  " + m + "\n";
                                    return t;
                                  }();
  // Listed with a default of a kind its readers give.
  for (const auto& [key, seen] : kinds) {
    const std::optional<KnownSetting> k = SETTKNOWNFIND(key.substr(2), key[0] == 'c');
    if (!k) continue;
    EXPECT_TRUE(seen.count(ScanKindOf(k->def))) << key.substr(2) << " is listed as " << ScanKindOf(k->def);
  }
}

// Within each table no name is listed twice, compared in ASCII upper case. Each entry's common
// flag matches the table it is listed under, and every default can be encoded. SETTKNOWNFIND
// matches names regardless of case and is per table: HCRApiKey is found only among the common
// settings.
TEST(KnownSettings, EachNameIsListedOnceAndNamesTheWindowThatHoldsIt) {
  for (bool common : {false, true}) {
    std::set<std::string> names;
    for (const KnownSetting& k : SETTKNOWN(common)) {
      EXPECT_TRUE(names.insert(UpperAscii(k.name)).second) << k.name;
      EXPECT_EQ(k.common, common) << k.name;
      EXPECT_TRUE(SETTENCODE(k.def).has_value()) << k.name;
    }
  }
  // The company settings dialog's fields with what they show when missing.
  EXPECT_EQ(SETTKNOWNFIND("Admin Email", false)->def, Value("Admin Email"));
  EXPECT_EQ(SETTKNOWNFIND("elavon sftp host", false)->name, "Elavon SFTP Host");
  EXPECT_EQ(SETTKNOWNFIND("LoadDailyFiles", false)->def, Value(false));  // a job's switch
  EXPECT_FALSE(SETTKNOWNFIND("HCRApiKey", false));
  EXPECT_TRUE(SETTKNOWNFIND("HCRApiKey", true));
  EXPECT_EQ(SETTWINDOW("Elavon FTP UserID"), "Company Setup");
  EXPECT_EQ(SETTWINDOW("Elavon SFTP Host"), "All Settings");
  EXPECT_EQ(SETTWINDOW("Elavon SFTP Identity File"), "All Settings");
}

// ===========================================================================
// INI file
// ===========================================================================

class IniSettings : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name, so concurrent runs and tests never
  // share a file. It is emptied first in case an earlier run left one. CPROGRAMFOLDER must end in
  // '/' because file names are appended to it.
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
  // Restores the global folder and operator and clears DES keys, so later tests do not inherit
  // this test's state.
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
    // The pair must stand on a line of its own, ending in "\n".
    EXPECT_NE(ReadIni().find(std::string(c.key) + "=" + c.written + "\n"), std::string::npos);
    // The section is read as "program": section names match regardless of case.
    Value back = SETTLOADINI("program", c.key, c.def);
    Value want = c.value;
    // Decimals come back as the two-place text was written, not as saved.
    if (c.written == "12.50") want = Value(*Decimal::Parse("12.5"));
    if (c.written == "-3.46") want = Value(*Decimal::Parse("-3.46"));
    EXPECT_EQ(back, want) << XTOC(back);
  }
  EXPECT_TRUE(op_->shown.empty());
}

// Only an upper-case "T" reads as true, so "t" and "True" give false. Bad numbers read 0 and bad
// dates an empty Date. An array whose length fields do not match its text, or text not in array
// form, gives the default. Text is trimmed, and a missing key returns its default untouched
// (12.345 is not rounded). An empty default returns the raw text.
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

// Lines without '=' or with stray bytes are skipped when reading. On rewrite, only the changed
// line is replaced: the rest of the file, CRLF endings included, is kept byte for byte.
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
  // 9994 characters plus the kind letter and the 4-character length make exactly 9999. Two
  // 5000-character items make 5005 each, over 9999 in total.
  EXPECT_TRUE(SETTSAVEINI("Program", "Max Item", Arr({Value(std::string(9994, 'x'))})));
  EXPECT_EQ(SETTLOADINI("Program", "Max Item", Arr({})), Arr({Value(std::string(9994, 'x'))}));
  // A value with a text default comes back exactly as written.
  EXPECT_EQ(SETTLOADINI("Program", "LastUpdate", Value("0")), Value("3.2020+1"));

  // A line break would make lines of its own.
  EXPECT_FALSE(SETTSAVEINI("Program", "Report Printer", Value("x\n[Login]\nPassword=00")));
  EXPECT_EQ(SETTLOADINI("Login", "Password", Value("none")), Value("none"));
}

TEST_F(IniSettings, UnreadableFileShowsTheErrorAndGivesDefaults) {
  // A folder stands where the file should be, so opening fails with EISDIR. The load shows that as
  // an Info message and returns the default, and the save fails.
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
  // The text is hex of the cipher text, so 32 hex digits are 16 bytes: two 8-byte DES blocks.
  EXPECT_EQ(hex->size(), 32u);  // 4 + 7 characters: two blocks
  EXPECT_EQ(hex->find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(SETTINIPASSWORDDECODE(*hex), "Secr3t!");
  // An empty password encodes to empty text. Without keys, encoding fails and decoding gives "".
  EXPECT_EQ(SETTINIPASSWORDENCODE(""), std::string());

  DESCLEARKEYS();
  EXPECT_FALSE(SETTINIPASSWORDENCODE("Secr3t!"));
  EXPECT_EQ(SETTINIPASSWORDDECODE(*hex), "");
}

// ---- start-up ----

TEST_F(IniSettings, LoadSettingsOnAMissingFileTakesTheDefaults) {
  // Left over from an earlier login; LOADSETTINGS must clear both.
  CUSER = "left over";
  LLOGGEDIN = true;
  // A missing file is created empty and every value takes its default. The file folder, DailyFiles
  // under the program folder, is created.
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

// After the one error message every value takes its default, OPMODE going back to NORMAL.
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
  // A relative FileDir with backslashes becomes a path under the program folder with '/'
  // separators and a trailing '/', and the folder is created.
  EXPECT_EQ(CFILEDIR, CPROGRAMFOLDER + "Data/Daily Files/");
  EXPECT_TRUE(fs::is_directory(CFILEDIR));
  EXPECT_TRUE(LRUNTASKS);
  EXPECT_FALSE(LREMOTEMODE);  // only "T" is true
  // OpMode is trimmed and upper-cased, and DEBUG also sets DEBUGMODE.
  EXPECT_EQ(OPMODE, "DEBUG");
  EXPECT_TRUE(DEBUGMODE);
}

// Missing keys, a wrong key, non-hex text, a truncated value and an empty value each leave CPASWD
// empty, replacing the stale one. An absolute FileDir is kept as written.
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
