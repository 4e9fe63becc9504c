// Change Merchant ID: every column of the schema that holds a merchant ID,
// rewritten in one transaction, or nothing at all.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ToolsFixture.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"
#include "tools/Migrate.h"

namespace {

// Each ID is eight letters and digits. kOther is the merchant whose rows every change must leave
// as they were, and it is also the ID already taken in the refusal cases.
constexpr const char* kOld = "OLDM0001";
constexpr const char* kNew = "NEWM0001";
constexpr const char* kOther = "OTHR0001";

// Each byte goes through unsigned char so std::tolower never sees a negative value. Keys then
// compare without case: "MerchAudit" and "merchaudit" give the same key.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// "db.table.column" of every column of the schema files.
std::set<std::string> SchemaColumns() {
  std::set<std::string> out;
  // company.sql gets an empty database part, so its keys start with ".". This matches KeyOf for a
  // listed column whose database is empty. gateway.sql keys start with "gateway.".
  for (const auto& [file, database] : std::vector<std::pair<std::string, std::string>>{
           {"company.sql", ""}, {"gateway.sql", "gateway"}}) {
    std::ifstream in(DbSandbox::DbDir() / file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // The lazy body stops at the first newline followed by ")", the table's closing line, so each
    // match holds the body of one table. Only statements spelled exactly "CREATE TABLE IF NOT
    // EXISTS" are read.
    const std::regex table(R"(CREATE TABLE IF NOT EXISTS `(\w+)` \(([\s\S]*?)\n\))");
    // A column line starts with blanks, then a backquoted name, then an uppercase word. "
    // `MerchID` VARCHAR(8)," yields MerchID. "  PRIMARY KEY (`id`)" has no backquote after the
    // blanks and is skipped. A lowercase type such as "varchar" would not match either.
    const std::regex column(R"(^\s+`(\w+)`\s+[A-Z])");
    for (std::sregex_iterator t(s.begin(), s.end(), table), end; t != end; ++t) {
      const std::string body = (*t)[2];
      std::istringstream lines(body);
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, column))
          out.insert(database + "." + Lower((*t)[1]) + "." + Lower(m[1]));
      }
    }
  }
  return out;
}

std::string KeyOf(const std::string& database, const std::string& table,
                  const std::string& column) {
  // Same "db.table.column" form as SchemaColumns. An empty database gives ".table.column".
  return Lower(database) + "." + Lower(table) + "." + Lower(column);
}

// A lowercased name counts if it contains both "merch" and "id" anywhere, or ends in "mid" but not
// in "termid". "ReportingMerchID" and "SendMID" count, while "TermID" and "MerchName" do not.
bool NamedLikeAMerchantId(const std::string& column) {
  const std::string c = Lower(column);
  auto ends = [&](const std::string& tail) {
    return c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
  };
  return (c.find("merch") != std::string::npos && c.find("id") != std::string::npos) ||
         (ends("mid") && !ends("termid"));
}

class MigrateMidTest : public ToolsFixture {
 protected:
  // Fresh databases again, selected on the program's connection.
  void Again() {
    // Called at the start of each case, so rows from the previous case's fixture and setup
    // statement are gone before the next one builds its own.
    db->Fresh();
    ASSERT_TRUE(SQLUSECOMPANY());
    CACHERESET();
  }
  // An empty database in a listed column means the company database, whose name the fixture
  // supplies.
  std::string Db(const MidColumn& c) { return c.database.empty() ? db->Company() : c.database; }

  // The value a column holds for a merchant in the fixture.
  static std::string Held(const MidColumn& c, const std::string& id) {
    // For a suffix column the stored text ends with the ID: kOld is held as "SETT1234OLDM0001".
    // Otherwise the bare ID is held.
    return c.suffix ? "SETT1234" + id : id;
  }
  std::string Condition(const MidColumn& c) {
    // Without a condition the count takes every row.
    if (c.whenColumn.empty()) return "";
    // Only the first of whenValues is used. "@company" is replaced by the company database's name,
    // giving for example `ReportingDb`='<company name>'.
    const std::string v = c.whenValues.front() == "@company" ? db->Company() : c.whenValues.front();
    return "`" + c.whenColumn + "`=" + Q(v);
  }

  // Each column of the list holds the merchant in a row of its own, and the
  // other merchant likewise; the merchant row itself first.
  void MerchantEverywhere() {
    // The merchant rows are made here with names, so the loop below skips that table rather than
    // adding a nameless second row per ID.
    MakeRow(db->Company(), "merchant", {{"MerchID", kOld}, {"Name", "Old Name"}});
    MakeRow(db->Company(), "merchant", {{"MerchID", kOther}, {"Name", "Other"}});
    for (const MidColumn& c : MIGRATEMIDCOLUMNS()) {
      if (c.table == "merchant") continue;
      for (const char* id : {kOld, kOther}) {
        std::map<std::string, std::string> v{{c.column, Held(c, id)}};
        // Setting the condition column to its first accepted value puts each row inside the
        // condition, so these rows are the ones the change must rewrite.
        if (!c.whenColumn.empty())
          v[c.whenColumn] =
              c.whenValues.front() == "@company" ? db->Company() : c.whenValues.front();
        MakeRow(Db(c), c.table, v);
      }
    }
    // The same text in rows outside the condition stays.
    MakeRow(db->Company(), "transaction", {{"CardNum", kOld}, {"TranType", "SALE"}});
    MakeRow("gateway", "TermInfo", {{"ReportingMerchID", kOld}, {"ReportingDb", "elsewhere"}});
    // The hourly import of the merchant and a transfer not yet posted.
    ASSERT_TRUE(
        SETTSAVE("Data Imports",
                 Value(Array{Value(Array{Value(kOld), Value("REMOTE01"), Value("ACTIVE"),
                                         Value("<no tran loaded>"), Value("SRC"), Value("0")}),
                             Value(Array{Value(kOther), Value(kOld), Value("ACTIVE"),
                                         Value("<no tran loaded>"), Value("SRC"), Value("0")})})));
    // Both transfers name kOld as sender and kOther as receiver. Only the one with Captured='N' is
    // expected to change.
    for (const char* captured : {"N", "Y"})
      MakeRow("gateway", "transfers",
              {{"RepDb", db->Company()},
               {"Captured", captured},
               {"Cargo", std::string("SENDMID=") + kOld + "&RECVMID=" + kOther + "&MSG=x"}});
  }

  // The columns' counts of one ID, table by table.
  std::map<std::string, long long> Counts(const std::string& id) {
    // Keys use the list's own spelling, e.g. "notes.MerchID", which is how the tests look them up.
    // Two list entries with the same table and column would share one key.
    std::map<std::string, long long> out;
    for (const MidColumn& c : MIGRATEMIDCOLUMNS())
      out[c.table + "." + c.column] =
          CountWhere(Db(c), c.table, c.column, Held(c, id), Condition(c));
    return out;
  }
};

TEST_F(MigrateMidTest, TheListCoversEveryColumnOfTheSchemaNamedLikeAMerchantId) {
  const auto schema = SchemaColumns();
  // A missing schema file or a changed layout would leave the set nearly empty, and the final loop
  // would then pass without checking anything. The lower bound catches that.
  ASSERT_GT(schema.size(), 300u);
  std::set<std::string> listed;
  for (const MidColumn& c : MIGRATEMIDCOLUMNS()) {
    const std::string k = KeyOf(c.database, c.table, c.column);
    EXPECT_TRUE(schema.count(k)) << k << " is listed but not in db/";
    if (!c.whenColumn.empty()) {
      // The condition column must exist in the same table, or counting and rewriting under the
      // condition could not run.
      EXPECT_TRUE(schema.count(KeyOf(c.database, c.table, c.whenColumn))) << c.whenColumn;
    }
    listed.insert(k);
  }
  for (const MidExcluded& x : MIGRATEMIDEXCLUDED()) {
    const std::string k = KeyOf(x.database, x.table, x.column);
    EXPECT_TRUE(schema.count(k)) << k << " is excluded but not in db/";
    // Every exclusion carries a reason.
    EXPECT_FALSE(x.why.empty());
    listed.insert(k);
  }
  for (const std::string& k : schema) {
    // The column is the part after the last dot, e.g. "gateway.terminfo.reportingmerchid" gives
    // "reportingmerchid".
    const std::string column = k.substr(k.rfind('.') + 1);
    if (NamedLikeAMerchantId(column)) {
      EXPECT_TRUE(listed.count(k)) << k
                                   << " holds a merchant ID by its name: list it with the ID "
                                      "change's columns, or say why not";
    }
  }
}

TEST_F(MigrateMidTest, RewritesEveryTableInOneGoAndLeavesOtherMerchantsAlone) {
  MerchantEverywhere();
  // Taken before the run so the other merchant's rows can be compared whole afterwards.
  const auto otherBefore = Counts(kOther);
  MidChangeResult r = MIGRATECHANGEMIDRUN(kOld, kNew);
  ASSERT_TRUE(r.changed) << r.error;

  const auto oldAfter = Counts(kOld);
  const auto newAfter = Counts(kNew);
  for (const MidColumn& c : MIGRATEMIDCOLUMNS()) {
    const std::string k = c.table + "." + c.column;
    // The audit line under the old ID is the feed other workstations read.
    EXPECT_EQ(oldAfter.at(k), c.table == "merchaudit" ? 1 : 0) << k;
    // Besides the moved row: the audit line and the note of the change.
    EXPECT_EQ(newAfter.at(k), c.table == "merchaudit" || c.table == "notes" ? 2 : 1) << k;
  }
  EXPECT_EQ(Counts(kOther), otherBefore);
  // These rows hold the old ID text outside any condition, so the change must not reach them.
  EXPECT_EQ(CountWhere(db->Company(), "transaction", "CardNum", kOld, "TranType='SALE'"), 1);
  EXPECT_EQ(CountWhere("gateway", "TermInfo", "ReportingMerchID", kOld, "ReportingDb='elsewhere'"),
            1);
  // The merchant keeps its other fields under the new ID.
  EXPECT_EQ(db->Scalar("SELECT Name FROM merchant WHERE MerchID='NEWM0001'"), "Old Name");
  EXPECT_EQ(CountWhere(db->Company(), "Notes", "Description",
                       "MID changed from OLDM0001 to NEWM0001", "MerchID='NEWM0001'"),
            1);

  // The hourly import's local merchant moved; the remote ID of the other
  // entry names a merchant of another database and stays.
  Value imports = SETTLOAD("Data Imports", Value(Array{}), true);
  ASSERT_EQ(imports.ArrayPtr()->size(), 2u);
  // The first import entry named the merchant at position 0; the second names it only at position
  // 1, as a remote ID.
  EXPECT_EQ(XTOC((*(*imports.ArrayPtr())[0].ArrayPtr())[0]), kNew);
  EXPECT_EQ(XTOC((*(*imports.ArrayPtr())[1].ArrayPtr())[1]), kOld);
  // Only the transfer not yet posted is re-pointed.
  EXPECT_EQ(TagValue(db->Scalar("SELECT Cargo FROM gateway.transfers WHERE Captured='N'"))
                .GetValue("SendMID"),
            kNew);
  EXPECT_EQ(TagValue(db->Scalar("SELECT Cargo FROM gateway.transfers WHERE Captured='Y'"))
                .GetValue("SendMID"),
            kOld);
  // MerchantEverywhere made a kOld row for every listed column, and the reported row count must
  // exceed the number of those columns.
  EXPECT_GT(r.rows, static_cast<long long>(MIGRATEMIDCOLUMNS().size()));
  // The ID given up may be taken back: its audit line joins the history.
  MidChangeResult back = MIGRATECHANGEMIDRUN(kNew, kOld);
  EXPECT_TRUE(back.changed) << back.error;
  EXPECT_EQ(CountWhere(db->Company(), "merchant", "MerchID", kOld), 1);
  EXPECT_EQ(CountWhere(db->Company(), "MerchAudit", "MerchID", kOld), 4);
  // With N listed columns the progress line names transaction as step N-1 of N+2; for N = 40 it
  // reads "( 39 of 42 )".
  EXPECT_TRUE(op->status.size() > MIGRATEMIDCOLUMNS().size());
  EXPECT_NE(
      std::find(op->status.begin(), op->status.end(),
                "Updating table transaction ( " + std::to_string(MIGRATEMIDCOLUMNS().size() - 1) +
                    " of " + std::to_string(MIGRATEMIDCOLUMNS().size() + 2) +
                    " ) this one may take a while"),
      op->status.end());
}

// A "%2" in the company database's name is part of the name, never a place
// for a value of the statements.
TEST_F(MigrateMidTest, ACompanyNameHoldingPercentSignsIsANameOnly) {
  // The "%" sits at the end, in the middle and before a letter, so each position is tried.
  for (const std::string name : {"corvanta_t%1", "corvanta_t%2", "corvanta_%3t"}) {
    SCOPED_TRACE(name);
    CompanyNamed(name);
    // CDATABASE names the company the program works on; selecting it makes the change run against
    // this new database.
    CDATABASE = name;
    ASSERT_TRUE(SQLUSECOMPANY());
    CACHERESET();
    MakeRow(name, "merchant", {{"MerchID", kOld}, {"Name", "Old Name"}});
    for (const char* table : {"funding", "Notes"}) MakeRow(name, table, {{"MerchID", kOld}});
    MakeRow(name, "transaction", {{"MerchantID", kOld}, {"TranType", "SALE"}});
    MakeRow("gateway", "TermInfo", {{"ReportingMerchID", kOld}, {"ReportingDb", name}});

    MidChangeResult r = MIGRATECHANGEMIDRUN(kOld, kNew);
    ASSERT_TRUE(r.changed) << r.error;
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"merchant", "MerchID"}, {"funding", "MerchID"}, {"transaction", "MerchantID"}}) {
      EXPECT_EQ(CountWhere(name, table, column, kNew), 1) << table;
      EXPECT_EQ(CountWhere(name, table, column, kOld), 0) << table;
    }
    EXPECT_EQ(CountWhere("gateway", "TermInfo", "ReportingMerchID", kNew, "ReportingDb=" + Q(name)),
              1);
    // TermInfo lives in the shared gateway database rather than in each named company. Its row is
    // removed so the next name's count finds only its own row.
    db->Exec("DELETE FROM gateway.TermInfo");
  }
}

TEST_F(MigrateMidTest, RefusesAndChangesNothing) {
  struct Case {
    std::string name;
    std::string oldId, newId;
    std::string setup;  // a statement run before
    std::string error;  // part of the reason
  };
  const Case cases[] = {
      {"seven characters", kOld, "ABC1234", "", "New Merchant ID ABC1234 is not valid"},
      {"not letters and digits", kOld, "ABCD-123", "", "New Merchant ID ABCD-123 is not valid"},
      {"no such merchant", "NONE0001", kNew, "", "Merchant ID NONE0001 does not exist"},
      {"new ID of another merchant", kOld, kOther, "", " merchant.MerchID"},
      {"new ID left in a table", kOld, kNew,
       "INSERT INTO funding (MerchID, FileName, RefNum) VALUES ('NEWM0001', 'left', 'from a "
       "merchant deleted')",
       "already used in funding.MerchID"},
      {"a web login's user ID", kOld, kNew,
       "INSERT INTO webusers (UserID, MerchID) VALUES ('NEWM0001', 'OTHR0001')",
       "already used in webusers.UserID"},
      {"a table that cannot roll back", kOld, kNew, "ALTER TABLE agentmap ENGINE=MyISAM",
       ".agentmap"},
      // The last statement fails: everything before it is undone.
      {"a failure at the last table", kOld, kNew,
       "CREATE TRIGGER refuse BEFORE UPDATE ON `transaction` FOR EACH ROW IF NEW.MerchantID <> "
       "OLD.MerchantID THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused by the test'; END IF",
       "transaction.MerchantID: refused by the test"},
  };
  // Each case rebuilds the fixture and then checks that counts of both IDs, the stored import
  // setting and the notes are exactly as before the refused run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Again();
    MerchantEverywhere();
    if (!c.setup.empty()) db->Exec(c.setup);
    const auto oldBefore = Counts(kOld);
    const auto newBefore = Counts(kNew);
    const std::string imports =
        db->Scalar("SELECT VarData FROM Settings WHERE VarName='Data Imports'");
    MidChangeResult r = MIGRATECHANGEMIDRUN(c.oldId, c.newId);
    EXPECT_FALSE(r.changed);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_EQ(Counts(kOld), oldBefore);
    EXPECT_EQ(Counts(kNew), newBefore);
    // The setting is compared as stored text, so any rewrite of it, even to equal content, would
    // show.
    EXPECT_EQ(db->Scalar("SELECT VarData FROM Settings WHERE VarName='Data Imports'"), imports);
    // No note of the change was left under the new ID.
    EXPECT_EQ(CountWhere(db->Company(), "Notes", "MerchID", kNew), newBefore.at("notes.MerchID"));
  }
}

TEST_F(MigrateMidTest, TheMenuAsksTheIdsAndConfirms) {
  struct Case {
    std::vector<std::string> answers;
    std::string box;  // "title: text" of the last box
    bool changed;
  };
  const Case cases[] = {
      {{kOld, kNew, "ok"}, "Change Merchant ID: Merchant ID has been changed to NEWM0001", true},
      {{kOld, " newm0001 ", "ok"},
       "Change Merchant ID: Merchant ID has been changed to NEWM0001",
       true},
      {{kOld, kNew, "cancel"}, "", false},
      {{"NONE0001"}, "Change MID: Merchant ID NONE0001 does not exist", false},
      {{"  "}, "Change MID: Merchant ID  does not exist", false},
      {{kOld, "ABC1234"}, "Change MID: New Merchant ID ABC1234 is not valid", false},
      {{kOld, kOther}, "Change MID: New Merchant ID OTHR0001 already belongs to a merchant", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.back());
    Again();
    MerchantEverywhere();
    op->shown.clear();
    for (const auto& a : c.answers) op->Answer(a);
    MIGRATECHANGEMID();
    std::string last;
    // Only a last box that took no answer counts. In the "cancel" case the last box is the
    // answered confirmation, so last stays empty.
    if (!op->shown.empty() && op->shown.back().answer.empty())
      last = op->shown.back().title + ": " + op->shown.back().text;
    EXPECT_EQ(last, c.box);
    EXPECT_EQ(CountWhere(db->Company(), "merchant", "MerchID", kNew), c.changed ? 1 : 0);
    ASSERT_GE(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].title, "Change MerchantID");
    EXPECT_EQ(op->shown[0].text, "Existing Merchant ID");
    // Every queued answer was used, so the menu asked at least as many questions as the case
    // answers.
    EXPECT_TRUE(op->answers.empty());
  }
  // Without the letter nothing is asked.
  SIGNINTESTUSER("clerk", "A");
  // Cleared so the single Stop box is the only one counted.
  op->shown.clear();
  MIGRATECHANGEMID();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
}

}  // namespace
