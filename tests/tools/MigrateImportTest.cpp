// Import Merchant and Import Inventory between two real company databases
// and the gateway database of the private server.
#include <filesystem>
#include <fstream>

#include "ToolsFixture.h"
#include "common/Globals.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/UserLogin.h"
#include "tools/Migrate.h"

namespace {

constexpr const char* kSource = "corvanta_src";
constexpr const char* kMerch = "IMPM0001";
constexpr int kTrans = 250;  // three pages of 100

class MigrateImportTest : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Source(kSource);
    dealer = MakeRow(db->Company(), "dealer", {{"Name", "Target Dealer"}});
  }
  void TearDown() override {
    MIGRATESETSOURCE("");
    if (db)
      for (const auto& name : made) db->Exec("DROP DATABASE IF EXISTS `" + name + "`");
    ULRESETDBLIST();
    ToolsFixture::TearDown();
  }
  void Source(const std::string& name) {
    db->FreshDatabase(name, "company.sql");
    made.push_back(name);
    ULRESETDBLIST();
    MIGRATESETSOURCE(name);
    src = name;
  }
  std::string S(const std::string& table) { return "`" + src + "`.`" + table + "`"; }
  std::string T(const std::string& table) { return "`" + db->Company() + "`.`" + table + "`"; }

  // The merchant in the source: its row, a row in each table of its
  // history, notes with comments, a schedule with payments, a device at the
  // merchant, gateway terminals and 2,500 transactions with references, two
  // of them split transfers whose parent is another of its transactions.
  void MerchantInSource() {
    MakeRow(src, "merchant",
            {{"MerchID", kMerch},
             {"Name", "Import Me"},
             {"Status", "A"},
             {"Dealer", "77"},
             {"Email", "shop@example.com"},
             {"VisaAqu", "42"},
             {"VisaPro", "44"},
             {"Cargo", "PAYTYPE=1&ISFUNDING=Y"}});
    for (const char* t :
         {"acqrevenue", "agentmap",       "appfiller",  "attachfile",     "dlrcharge",
          "errormsg",   "funding",        "merchaudit", "merchcost",      "merchrevenue",
          "posttran",   "recbilling",     "statements", "terminalid",     "billcollect",
          "ccpaylog",   "touchpointsent", "webusers",   "paymetemplates", "softwarelic"}) {
      const std::string key = std::string(t) == "posttran"      ? "MerchantID"
                              : std::string(t) == "softwarelic" ? "CreditTermID"
                                                                : "MerchID";
      MakeRow(src, t, {{key, kMerch}});
    }
    db->Exec("UPDATE " + S("acqrevenue") + " SET id_Acq=42");
    db->Exec("UPDATE " + S("terminalid") + " SET id_Proc=44");
    MakeRow(src, "MailOut", {{"MerchID", kMerch}, {"Sent", "1"}, {"Subject", "sent"}});
    MakeRow(src, "MailOut", {{"MerchID", kMerch}, {"Sent", "0"}, {"Subject", "waiting"}});
    // A row of another merchant in each of a few tables stays behind.
    MakeRow(src, "merchant", {{"MerchID", "STAY0001"}, {"Status", "A"}});
    MakeRow(src, "funding", {{"MerchID", "STAY0001"}});

    for (int n = 1; n <= 2; ++n) {
      const long long note = MakeRow(src, "Notes", {{"MerchID", kMerch}});
      for (int i = 1; i <= n; ++i)
        MakeRow(src, "NoteItems",
                {{"id_Note", std::to_string(note)}, {"Content", "comment " + std::to_string(n)}});
    }
    const long long sched = MakeRow(src, "schedule", {{"MerchID", kMerch}, {"Invoice", "INV-1"}});
    MakeRow(src, "schedpay", {{"id_Sched", std::to_string(sched)}, {"RefNum", "PAY-1"}});
    MakeRow(src, "schedpay", {{"id_Sched", std::to_string(sched)}, {"RefNum", "PAY-2"}});

    // Transactions of another merchant first, so the merchant's codes of the
    // two databases overlap: a new code equal to an old one is never taken
    // for it.
    db->Exec("INSERT INTO " + S("transaction") +
             " (MerchantID, RefNum, TranType, Amount) SELECT 'STAY0001', CONCAT('S', seq), "
             "'SALE', 1 FROM seq_1_to_700");
    db->Exec("INSERT INTO " + S("transaction") + " (MerchantID, RefNum, TranType, Amount) SELECT " +
             Q(kMerch) + ", CONCAT('R', seq), 'SALE', seq FROM seq_1_to_" + std::to_string(kTrans));
    db->Exec("INSERT INTO " + S("tranreference") +
             " (MerchID, TranCode, RefType, RefValue, RefData) SELECT MerchantID, TranCode, "
             "'ACQREF', RefNum, '' FROM " +
             S("transaction") + " WHERE MerchantID=" + Q(kMerch));
    // A split transfer: its cargo names its parent, and its PARENT reference
    // row (when indexed) holds the parent's code.
    auto split = [&](const std::string& parentRef, const std::string& splits,
                     const std::string& indexed) {
      const std::string parent = db->Scalar("SELECT TranCode FROM " + S("transaction") +
                                            " WHERE RefNum=" + Q(parentRef));
      db->Exec("UPDATE " + S("transaction") + " SET Cargo=CONCAT('PARENT=', " + parent +
               ", '&DESCRIP=split') WHERE RefNum IN (" + splits + ")");
      db->Exec("INSERT INTO " + S("tranreference") +
               " (MerchID, TranCode, RefType, RefValue, RefData) SELECT MerchantID, TranCode, "
               "'PARENT', " +
               Q(parent) + ", '' FROM " + S("transaction") + " WHERE RefNum=" + Q(indexed));
    };
    // Two split transfers: their parent is the merchant's transaction R5.
    split("R5", "'R10','R11'", "R10");
    // A split whose parent is a transaction of another merchant, which stays
    // behind (its code is a transaction of another merchant in the target).
    split("S1", "'R12'", "R12");
    // A reference of the merchant to a transaction that is not its own.
    db->Exec("INSERT INTO " + S("tranreference") +
             " (MerchID, TranCode, RefType, RefValue, RefData) VALUES (" + Q(kMerch) +
             ", 1, 'GATEREF', 'stray', '')");

    MakeRow(src, "Device", {{"Serial", "SN-ATTACHED"}, {"Status", "DEPR"}, {"Location", kMerch}});
    MakeRow(src, "InvActivity",
            {{"Serial", "SN-ATTACHED"}, {"Location", kMerch}, {"Action", "DEPLOY"}});
    MakeRow("gateway", "TermInfo",
            {{"TerminalID", "T0000001"},
             {"ReportingMerchID", kMerch},
             {"ReportingDb", src},
             {"ISO", "OLDISO"}});
    MakeRow("gateway", "ISO", {{"ISO", "NEWISO"}, {"ReportingDb", db->Company()}});
    // The target company's own transactions come first there.
    db->Exec("INSERT INTO " + T("transaction") +
             " (MerchantID, RefNum, TranType) SELECT 'HERE0001', CONCAT('H', seq), 'SALE' FROM "
             "seq_1_to_800");
  }

  long long Count(const std::string& table, const std::string& where) {
    return db->Count("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  std::string src;
  std::vector<std::string> made;
  long long dealer = 0;
};

TEST_F(MigrateImportTest, CopiesTheMerchantWithItsHistoryByColumnName) {
  MerchantInSource();
  // The two databases list the merchant's columns in different orders, and
  // each has a column the other lacks.
  db->Exec("ALTER TABLE " + T("merchant") +
           " MODIFY `Cargo` TEXT AFTER `MerchID`, ADD `OnlyHere` "
           "VARCHAR(10) DEFAULT 'here'");
  db->Exec("ALTER TABLE " + S("merchant") + " ADD `OnlyThere` VARCHAR(10) DEFAULT 'there'");

  MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, false);
  ASSERT_TRUE(r.imported) << r.error;

  auto m = db->Rows("SELECT Name, Email, Cargo, Dealer, Status, VisaAqu, OnlyHere FROM " +
                    T("merchant") + " WHERE MerchID='IMPM0001'");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(*m[0][0], "Import Me");
  EXPECT_EQ(*m[0][1], "shop@example.com");
  EXPECT_EQ(*m[0][2], "PAYTYPE=1&ISFUNDING=Y");
  EXPECT_EQ(*m[0][3], std::to_string(dealer));
  EXPECT_EQ(*m[0][4], "A");
  EXPECT_EQ(*m[0][5], "42");  // not the demonstration company: kept
  EXPECT_EQ(*m[0][6], "here");

  for (const char* t :
       {"acqrevenue", "agentmap", "appfiller", "attachfile", "dlrcharge", "errormsg", "funding",
        "merchaudit", "merchcost", "merchrevenue", "recbilling", "statements", "terminalid",
        "billcollect", "ccpaylog", "touchpointsent", "webusers", "paymetemplates", "schedule"})
    EXPECT_EQ(Count(T(t), "MerchID='IMPM0001'"), 1) << t;
  EXPECT_EQ(Count(T("Notes"), "MerchID='IMPM0001'"), 3);  // two copied, one of the import
  EXPECT_EQ(Count(T("posttran"), "MerchantID='IMPM0001'"), 1);
  EXPECT_EQ(Count(T("softwarelic"), "CreditTermID='IMPM0001'"), 1);
  EXPECT_EQ(Count(T("funding"), "MerchID='STAY0001'"), 0);
  // Only the mail already sent; the waiting one goes from the source's queue.
  EXPECT_EQ(
      db->Scalar("SELECT GROUP_CONCAT(Subject) FROM " + T("MailOut") + " WHERE MerchID='IMPM0001'"),
      "sent");

  // Comments and payments hang on the new notes and schedule.
  EXPECT_EQ(
      db->Count("SELECT COUNT(*) FROM " + T("NoteItems") + " i JOIN " + T("Notes") +
                " n ON n.id=i.id_Note WHERE n.MerchID='IMPM0001' AND i.Content LIKE 'comment%'"),
      3);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + T("schedpay") + " p JOIN " + T("schedule") +
                      " s ON s.id=p.id_Sched WHERE s.MerchID='IMPM0001'"),
            2);

  // Every reference names the copy of its own transaction; the stray one stays behind.
  EXPECT_EQ(Count(T("transaction"), "MerchantID='IMPM0001'"), kTrans);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + T("tranreference") + " r JOIN " + T("transaction") +
                      " t ON t.TranCode=r.TranCode WHERE r.MerchID='IMPM0001' AND "
                      "r.RefType='ACQREF' AND r.RefValue=t.RefNum AND t.MerchantID='IMPM0001'"),
            kTrans);
  EXPECT_EQ(Count(T("tranreference"), "RefValue='stray'"), 0);
  const std::string parent =
      db->Scalar("SELECT TranCode FROM " + T("transaction") + " WHERE RefNum='R5'");
  for (const char* ref : {"R10", "R11"})
    EXPECT_EQ(TagValue(db->Scalar("SELECT Cargo FROM " + T("transaction") + " WHERE RefNum='" +
                                  ref + "'"))
                  .GetValue("PARENT"),
              parent)
        << ref;
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(r.RefValue) FROM " + T("tranreference") + " r JOIN " +
                       T("transaction") + " t ON t.TranCode=r.TranCode WHERE r.RefType='PARENT'"),
            parent);
  // The split whose parent stayed behind has no parent any more, by its tag
  // or by the reference index.
  EXPECT_FALSE(TagValue(db->Scalar("SELECT Cargo FROM " + T("transaction") + " WHERE RefNum='R12'"))
                   .Has("PARENT"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM " + T("tranreference") + " r JOIN " + T("transaction") +
                      " t ON t.TranCode=r.TranCode WHERE t.RefNum='R12' AND r.RefType='PARENT'"),
            0);

  // The device, its journal, the gateway terminal and the source merchant.
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + T("Device") + " WHERE Serial='SN-ATTACHED'"),
            "DEPR");
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial='SN-ATTACHED'"),
            "EXPT");
  // Journal actions are kept to 8 characters.
  EXPECT_EQ(Count(T("InvActivity"), "Serial='SN-ATTACHED' AND Action IN ('DEPLOY','IN-EXPOR')"),
            2);
  EXPECT_EQ(Count(S("InvActivity"), "Serial='SN-ATTACHED' AND Action='OUT-EXPO'"), 1);
  auto term = db->Rows("SELECT ReportingDb, ISO FROM gateway.TermInfo WHERE TerminalID='T0000001'");
  EXPECT_EQ(*term[0][0], db->Company());
  EXPECT_EQ(*term[0][1], "NEWISO");
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("merchant") + " WHERE MerchID='IMPM0001'"), "X");
  EXPECT_EQ(Count(S("MerchAudit"), "MerchID='IMPM0001' AND Description LIKE '%Exported to %'"), 1);
  // The source's history is still all there.
  EXPECT_EQ(Count(S("transaction"), "MerchantID='IMPM0001'"), kTrans);

  // The log, kept as the note's comment.
  EXPECT_EQ(r.log.rfind("MIGRATION LOG 2026-12-14 09:30:00\r\n\r\nImporting IMPM0001 from "
                        "corvanta_src to corvanta_test\r\n\r\nAdded new merchant record to the "
                        "database\r\nAssigned to dealer Target Dealer\r\n",
                        0),
            0u)
      << r.log;
  for (const std::string line :
       {"Imported 250 records from transaction\r\n", "Imported 2 records from schedpay\r\n",
        "Imported 1 records from device\r\nImported 1 records from invactivity\r\nMigrated "
        "inventory device S/N SN-ATTACHED\r\n",
        "Updated the Gateway TermID(s) to point to corvanta_test\r\n",
        "Changed merchant status to X-exported in corvanta_src\r\n"})
    EXPECT_NE(r.log.find(line), std::string::npos) << line;
  EXPECT_EQ(db->Scalar("SELECT i.Content FROM " + T("NoteItems") + " i JOIN " + T("Notes") +
                       " n ON n.id=i.id_Note WHERE n.Description='Imported from corvanta_src'"),
            r.log);
  // Progress in pages of 100 rows.
  std::vector<std::string> pages;
  for (const auto& s : op->status)
    if (s.rfind("Importing transaction record ", 0) == 0) pages.push_back(s);
  EXPECT_EQ(pages, (std::vector<std::string>{"Importing transaction record 0 of 250",
                                             "Importing transaction record 100 of 250",
                                             "Importing transaction record 200 of 250"}));
}

// The names of the two company databases are names only: a "%1" in one is
// never taken for a place of a value in the statements built with it.
TEST_F(MigrateImportTest, DatabaseNamesHoldingPercentSignsAreNamesOnly) {
  struct Case {
    std::string source, target;  // "" the test's own
  };
  const Case cases[] = {
      {"corvanta_s%1", ""}, {"", "corvanta_t%1"}, {"corvanta_s%2", "corvanta_t%3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    db->Fresh();
    CDATABASE = db->Company();
    ASSERT_TRUE(SQLUSECOMPANY());
    if (c.source.empty()) {
      Source(kSource);
    } else {
      CompanyNamed(c.source);
      src = c.source;
      MIGRATESETSOURCE(src);
    }
    MerchantInSource();
    if (!c.target.empty()) {
      CompanyNamed(c.target);
      CDATABASE = c.target;
      ASSERT_TRUE(SQLUSECOMPANY());
    }
    ULRESETDBLIST();
    const std::string target = CDATABASE;
    auto T = [&](const std::string& table) { return "`" + target + "`.`" + table + "`"; };
    dealer = MakeRow(target, "dealer", {{"Name", "Target Dealer"}});

    MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, false);
    ASSERT_TRUE(r.imported) << r.error;
    EXPECT_EQ(Count(T("transaction"), "MerchantID='IMPM0001'"), kTrans);
    EXPECT_EQ(
        db->Count("SELECT COUNT(*) FROM " + T("tranreference") + " r JOIN " + T("transaction") +
                  " t ON t.TranCode=r.TranCode WHERE r.MerchID='IMPM0001' AND "
                  "r.RefType='ACQREF' AND r.RefValue=t.RefNum"),
        kTrans);
    EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(RefValue) FROM " + T("tranreference") +
                         " WHERE RefType='PARENT'"),
              db->Scalar("SELECT TranCode FROM " + T("transaction") + " WHERE RefNum='R5'"));
    EXPECT_EQ(Count(T("Device"), "Serial='SN-ATTACHED'"), 1);
    EXPECT_EQ(Count(T("InvActivity"), "Serial='SN-ATTACHED' AND Action='IN-EXPOR'"), 1);
    EXPECT_EQ(Count(S("InvActivity"), "Serial='SN-ATTACHED' AND Action='OUT-EXPO'"), 1);
    EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial='SN-ATTACHED'"),
              "EXPT");
    EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("merchant") + " WHERE MerchID='IMPM0001'"), "X");
    EXPECT_EQ(Count(S("MerchAudit"), "MerchID='IMPM0001' AND Description LIKE '%Exported to %'"),
              1);
    MIGRATESETSOURCE("");
    CDATABASE = db->Company();
    ASSERT_TRUE(SQLUSECOMPANY());
  }
}

// Another workstation exported the merchant while this one's pick list was
// open: it is not copied a second time.
TEST_F(MigrateImportTest, AMerchantExportedMeanwhileIsNotCopiedAgain) {
  MerchantInSource();
  db->Exec("UPDATE " + S("merchant") + " SET Status='X' WHERE MerchID='IMPM0001'");
  MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, false);
  EXPECT_FALSE(r.imported);
  EXPECT_EQ(r.error, "Merchant IMPM0001 has already been exported from corvanta_src");
  for (const char* t : {"merchant", "funding", "Notes"})
    EXPECT_EQ(Count(T(t), "MerchID='IMPM0001'"), 0) << t;
  EXPECT_EQ(Count(T("transaction"), "MerchantID='IMPM0001'"), 0);
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial='SN-ATTACHED'"),
            "DEPR");
  EXPECT_EQ(Count(S("MerchAudit"), "MerchID='IMPM0001' AND Description LIKE '%Exported to %'"), 0);
}

TEST_F(MigrateImportTest, ARowThatCannotBeCopiedUndoesTheWholeImport) {
  for (const char* answer : {"ok", "cancel"}) {
    SCOPED_TRACE(answer);
    db->Fresh();
    ASSERT_TRUE(SQLUSECOMPANY());
    Source(kSource);
    dealer = MakeRow(db->Company(), "dealer", {{"Name", "Target Dealer"}});
    MerchantInSource();
    // The merchant's portal login is taken here by somebody else.
    const std::string login = db->Scalar("SELECT UserID FROM " + S("webusers"));
    MakeRow(db->Company(), "webusers", {{"UserID", login}, {"MerchID", "HERE0001"}});
    std::filesystem::remove(PROGRAMPATH("ImportLog.txt"));
    op->shown.clear();
    op->Answer(answer);

    MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, false);
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(r.failedRows, 1);
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown.back().title, "Migrate Merchant");
    EXPECT_EQ(op->shown.back().text.rfind("Append Error on webusers row #1 of 1\r\nINSERT INTO", 0),
              0u)
        << op->shown.back().text;
    std::ifstream in(PROGRAMPATH("ImportLog.txt"));
    std::string logged((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(logged.find("Append Error: INSERT INTO `corvanta_test`.`webusers`"),
              std::string::npos);
    EXPECT_NE(logged.find("Duplicate entry"), std::string::npos);
    // OK looked on to the end; Cancel stopped at once.
    EXPECT_EQ(std::string(answer) == "ok",
              r.log.find("Imported 250 records from transaction") != std::string::npos);

    // Nothing changed on either side.
    for (const char* t : {"merchant", "funding", "transaction", "tranreference", "Notes", "Device"})
      EXPECT_EQ(Count(T(t), std::string(t) == "transaction" ? "MerchantID='IMPM0001'"
                            : std::string(t) == "Device"    ? "Serial='SN-ATTACHED'"
                                                            : "MerchID='IMPM0001'"),
                0)
          << t;
    EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("merchant") + " WHERE MerchID='IMPM0001'"), "A");
    EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial='SN-ATTACHED'"),
              "DEPR");
    EXPECT_EQ(db->Scalar("SELECT ReportingDb FROM gateway.TermInfo WHERE TerminalID='T0000001'"),
              src);
    EXPECT_EQ(Count(S("InvActivity"), "Action='OUT-EXPO'"), 0);
  }
}

TEST_F(MigrateImportTest,
       TheDemonstrationCompanysIdsAreTranslatedAndATestCopyLeavesTheSourceAlone) {
  Source("zarezizuvudi");
  MerchantInSource();
  MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, true);
  ASSERT_TRUE(r.imported) << r.error;
  EXPECT_EQ(db->Scalar("SELECT CONCAT(VisaAqu, '/', VisaPro) FROM " + T("merchant")), "32/2");
  EXPECT_EQ(db->Scalar("SELECT id_Acq FROM " + T("acqrevenue")), "32");
  EXPECT_EQ(db->Scalar("SELECT id_Proc FROM " + T("terminalid")), "2");
  // A test copy: the rows, but not the device, the terminals or the status.
  EXPECT_EQ(Count(T("transaction"), "MerchantID='IMPM0001'"), kTrans);
  EXPECT_EQ(Count(T("Device"), "Serial='SN-ATTACHED'"), 0);
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("merchant") + " WHERE MerchID='IMPM0001'"), "A");
  EXPECT_EQ(db->Scalar("SELECT ReportingDb FROM gateway.TermInfo WHERE TerminalID='T0000001'"),
            src);

  struct Case {
    int64_t id, acq, pro;
  };
  for (const Case& c : {Case{5, 5, 5}, Case{10, 0, 10}, Case{11, 0, 0}, Case{12, 63, 11},
                        Case{42, 32, 33}, Case{44, 0, 2}, Case{53, 113, 0}, Case{63, 0, 43}}) {
    EXPECT_EQ(TRANACQ(c.id), c.acq) << c.id;
    EXPECT_EQ(TRANPRO(c.id), c.pro) << c.id;
    EXPECT_EQ(TRANACQ(c.id, false), c.id);
    EXPECT_EQ(TRANPRO(c.id, false), c.id);
  }
}

TEST_F(MigrateImportTest, TheMenuPicksTheSourceAndMerchantAndRefusesWhatIsNotReady) {
  MerchantInSource();
  MakeRow(src, "merchant", {{"MerchID", "OWES0001"}, {"Status", "A"}});
  MakeRow(src, "funding",
          {{"MerchID", "OWES0001"},
           {"TranType", "SALE"},
           {"Amount", "12.50"},
           {"SettNum", ""},
           {"DateTime", "2026-12-01 10:00:00"}});
  MakeRow(src, "merchant", {{"MerchID", "OPEN0001"}, {"Status", "C"}});
  MakeRow("gateway", "TermInfo",
          {{"TerminalID", "T0000002"}, {"ReportingMerchID", "OPEN0001"}, {"ReportingDb", src}});
  MakeRow("gateway", "TermCap", {{"TerminalID", "T0000002"}, {"TranType", "C1"}});
  MakeRow(src, "merchant", {{"MerchID", "HERE0001"}, {"Status", "A"}});
  MakeRow(db->Company(), "merchant", {{"MerchID", "HERE0001"}, {"Status", "A"}});
  MakeRow(src, "merchant", {{"MerchID", "GONE0001"}, {"Status", "S"}});
  MIGRATESETSOURCE("");

  // The merchants of status A, C and N by status and ID: HERE0001, IMPM0001,
  // OWES0001, STAY0001, then OPEN0001.
  for (const char* a : {kSource, "1", "3", "5", "2", "Target Dealer", "<cancel>"}) op->Answer(a);
  MIGRATEIMPORT();
  ASSERT_GE(pop->selects.size(), 2u);
  EXPECT_EQ(pop->selects[0].title, "Select Remote Database");
  const auto& dbs = pop->selects[0].items;
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), kSource), dbs.end());
  EXPECT_EQ(std::find(dbs.begin(), dbs.end(), db->Company()), dbs.end());
  EXPECT_EQ(pop->selects[1].title, "Select Remote Merchant ID");
  ASSERT_EQ(pop->selects[1].items.size(), 5u);
  EXPECT_EQ(pop->selects[1].items[1], "A IMPM0001 Import Me");
  EXPECT_EQ(pop->selects[1].items[4].substr(0, 11), "C OPEN0001 ");
  std::vector<std::string> stops;
  for (const auto& s : op->shown)
    if (s.kind == MsgKind::Stop) stops.push_back(s.title + ": " + s.text);
  EXPECT_EQ(stops,
            (std::vector<std::string>{
                "Import Merchant: The MerchID HERE0001 already exists in this company "
                "database.\r\n\r\nBefore this merchant can be imported their MID must \r\nbe "
                "changed on the sending company database.",
                "Import Merchant: This merchant has an outstanding funding balance.",
                "Import Merchant: This funded merchant has unsettled transactions."}));
  EXPECT_EQ(Count(T("merchant"), "MerchID='IMPM0001'"), 1);
  EXPECT_EQ(Count(T("merchant"), "MerchID IN ('OWES0001','OPEN0001')"), 0);
  const auto infos = Boxes(MsgKind::Info);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], "Import Merchant: MIGRATION LOG 2026-12-14 09:30:00");
  EXPECT_EQ(MIGRATESOURCE(), kSource);
  EXPECT_TRUE(op->answers.empty());
}

TEST_F(MigrateImportTest, ImportsChosenDevicesAndRefusesTheRest) {
  MakeRow(src, "Device",
          {{"Serial", "SN-STOCK"}, {"Type", "V200"}, {"Status", "STOK"}, {"Location", "MAIN"}});
  MakeRow(src, "InvActivity", {{"Serial", "SN-STOCK"}, {"Location", "MAIN"}, {"Action", "PURCH"}});
  MakeRow(src, "Device",
          {{"Serial", "SN-BROKEN"}, {"Type", "V200"}, {"Status", "DEST"}, {"Location", "MAIN"}});
  MakeRow(src, "Device",
          {{"Serial", "SN-RENTED"}, {"Type", "V200"}, {"Status", "DEPR"}, {"Location", kMerch}});
  MakeRow(src, "Device",
          {{"Serial", "SN-GONE"}, {"Type", "V200"}, {"Status", "EXPT"}, {"Location", "MAIN"}});
  MakeRow(src, "Device",
          {{"Serial", "SN-TWICE"}, {"Type", "P400"}, {"Status", "STOK"}, {"Location", "MAIN"}});
  MakeRow(db->Company(), "Device",
          {{"Serial", "SN-TWICE"}, {"Type", "P400"}, {"Status", "STOK"}, {"Location", "HERE"}});

  op->Answer("1|2|3");
  op->Answer("ok");  // the Append Error of SN-TWICE
  MIGRATEINVENTORY();
  ASSERT_EQ(pop->selects.size(), 1u);  // the source database was chosen before
  EXPECT_EQ(pop->selects[0].title, "Import Inventory Devices");
  EXPECT_TRUE(pop->selects[0].multi);
  EXPECT_EQ(pop->selects[0].items,
            (std::vector<std::string>{"STOK P400       SN-TWICE", "STOK V200       SN-STOCK",
                                      "DEST V200       SN-BROKEN"}));
  std::vector<std::string> boxes;
  for (const auto& s : op->shown)
    if (s.kind != MsgKind::Question || s.title == "Migrate Merchant")
      boxes.push_back(s.title + ": " + s.text.substr(0, s.text.find("\r\n")));
  EXPECT_EQ(boxes,
            (std::vector<std::string>{"Migrate Merchant: Append Error on device row #1 of 1",
                                      "Import Inventory: Device SN-TWICE was not imported.",
                                      "Import Inventory: Device SN-STOCK has been imported",
                                      "Import Inventory: Device SN-BROKEN has been destroyed"}));
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Status, ' ', Location) FROM " + T("Device") +
                       " WHERE Serial='SN-STOCK'"),
            "STOK MAIN");
  EXPECT_EQ(Count(T("InvActivity"), "Serial='SN-STOCK'"), 2);
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial='SN-STOCK'"), "EXPT");
  EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial='SN-TWICE'"), "STOK");
  EXPECT_EQ(Count(T("Device"), "Serial='SN-TWICE'"), 1);

  // Typed serials: unknown, exported, rented (not moving with its merchant).
  op->shown.clear();
  for (const char* s : {"sn-nothere", "SN-GONE", "SN-RENTED"}) {
    op->Answer(s);
    EXPECT_FALSE(MIGRATEDEVICE());
  }
  std::vector<std::string> stops;
  for (const auto& s : op->shown)
    if (s.kind == MsgKind::Stop) stops.push_back(s.text);
  EXPECT_EQ(stops,
            (std::vector<std::string>{
                "Device SN-NOTHERE is not in the database",
                "Device SN-GONE has already been exported\r\nCannot import",
                "Device SN-RENTED is assigned to a merchant\r\nCannot import attached inventory"}));
}

// A journal longer than a page, with an entry the source holds twice (the
// same time, action and place): every entry comes over, the repeated one
// too, where a page's check for entries already here took the repeat for
// one copied meanwhile and undid the import. A device that was here before
// brings only the entries this database lacks.
TEST_F(MigrateImportTest, ALongJournalComesOverWholeAndOnlyOnce) {
  for (const char* serial : {"SN-LONG", "SN-BACK"}) {
    MakeRow(src, "Device",
            {{"Serial", serial}, {"Type", "V200"}, {"Status", "STOK"}, {"Location", "MAIN"}});
    db->Exec("INSERT INTO " + S("InvActivity") +
             " (Serial, Location, Action, Descrip, LogDT) SELECT " + Q(serial) +
             ", 'MAIN', 'MOVE', CONCAT('entry ', seq), '2026-01-01 00:00:00' + INTERVAL seq "
             "MINUTE FROM seq_1_to_150");
  }
  db->Exec("UPDATE " + S("InvActivity") +
           " SET LogDT='2026-01-01 00:01:00' WHERE Serial='SN-LONG' AND Descrip='entry 120'");
  // SN-BACK was exported from here once: its first 30 entries are here.
  MakeRow(db->Company(), "Device",
          {{"Serial", "SN-BACK"}, {"Type", "V200"}, {"Status", "EXPT"}, {"Location", "MAIN"}});
  db->Exec("INSERT INTO " + T("InvActivity") +
           " (Serial, Location, Action, Descrip, LogDT) SELECT Serial, Location, Action, Descrip, "
           "LogDT FROM " + S("InvActivity") + " WHERE Serial='SN-BACK' ORDER BY id LIMIT 30");

  for (const char* serial : {"SN-LONG", "SN-BACK"}) {
    SCOPED_TRACE(serial);
    ASSERT_TRUE(MIGRATEDEVICE(serial));
    EXPECT_EQ(db->Scalar("SELECT Status FROM " + S("Device") + " WHERE Serial=" + Q(serial)),
              "EXPT");
    EXPECT_EQ(Count(T("InvActivity"), "Serial=" + Q(serial) + " AND Action='IN-EXPOR'"), 1);
    // Every entry of the source here, each once (SN-LONG's first one twice,
    // as in the source).
    EXPECT_EQ(Count(T("InvActivity"), "Serial=" + Q(serial) + " AND Action='MOVE'"), 150);
    EXPECT_EQ(db->Count("SELECT COUNT(DISTINCT Descrip) FROM " + T("InvActivity") +
                        " WHERE Serial=" + Q(serial) + " AND Action='MOVE'"),
              150);
  }
}

// Rows written without a device's status or type or a merchant's name (NULL):
// the device is neither deployed nor exported, so it is offered, imported and
// marked exported like any other and moves with the merchant it is at; the
// lists show the missing values blank.
TEST_F(MigrateImportTest, ADeviceWithoutAStatusMovesLikeAnyOther) {
  for (const char* serial : {"SN-BARE", "SN-BAREM"})
    db->Exec("INSERT INTO " + S("Device") + " (Serial, Type, Location) VALUES (" + Q(serial) +
             ", 'V200', " + Q(std::string(serial) == "SN-BARE" ? "MAIN" : kMerch) + ")");
  MakeRow(src, "merchant", {{"MerchID", kMerch}, {"Status", "A"}});
  op->Answer("1");
  MIGRATEINVENTORY();
  ASSERT_EQ(pop->selects.size(), 1u);
  EXPECT_EQ(pop->selects[0].items,
            (std::vector<std::string>{"     V200       SN-BARE", "     V200       SN-BAREM"}));
  EXPECT_EQ(Boxes(MsgKind::Info),
            std::vector<std::string>{"Import Inventory: Device SN-BARE has been imported"});
  EXPECT_EQ(Count(T("Device"), "Serial='SN-BARE'"), 1);

  // A merchant without a name is offered by its ID.
  db->Exec("UPDATE " + S("merchant") + " SET Name=NULL");
  op->Answer("<cancel>");
  MIGRATEIMPORT();
  ASSERT_EQ(pop->selects.size(), 2u);
  EXPECT_EQ(pop->selects[1].items, std::vector<std::string>{"A IMPM0001 "});

  const MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, false);
  ASSERT_TRUE(r.imported) << r.error;
  EXPECT_NE(r.log.find("Migrated inventory device S/N SN-BAREM\r\n"), std::string::npos) << r.log;
  EXPECT_EQ(Count(T("Device"), "Serial='SN-BAREM'"), 1);
  EXPECT_EQ(Count(S("Device"), "Serial IN ('SN-BARE','SN-BAREM') AND Status='EXPT'"), 2);
}

}  // namespace
