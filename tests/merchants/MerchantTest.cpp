#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

class Merchants : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    MERCHCACHECLEAR();
    CUSER = "TESTER";
    ASSERT_TRUE(
        OSERVER->Execute("INSERT INTO merchant (MerchID,Name,Status,CRDisc,BankAcct,Cargo) VALUES "
                         "('ABC12345','Corner Shop','N',2.9,'0123456','Lang=E&Keep=1&'),"
                         "('ZZZ00001','Other','A',0,'','')"));
  }
  void TearDown() override {
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }
  static std::string Audits(const std::string& id) {
    std::string all;
    for (const Value& v : MERCHAUDITLIST(id)) all += v.Text() + "|";
    return all;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(Merchants, LoadsColumnsCargoAndAliases) {
  MerchantCls m("ABC12345");
  ASSERT_FALSE(m.Error);
  EXPECT_EQ(m.Name(), "Corner Shop");
  EXPECT_EQ(m.CRDisc(), Decimal::Parse("2.9").value());
  EXPECT_EQ(m.GetField("DBAName").Text(), "Corner Shop");
  EXPECT_EQ(m.GetField("Language").Text(), "E");
  EXPECT_EQ(m.GetField("Keep").Text(), "1");
  EXPECT_TRUE(m.HasField("BillType"));
  EXPECT_FALSE(m.HasField("NoSuchThing"));
  EXPECT_EQ(m.FieldList().size(), 58u);
  EXPECT_EQ(m.FieldList().front(), "MERCHID");
  EXPECT_EQ(MERCHGETDATA("  ABC12345 ").size(), 58u);
  EXPECT_TRUE(MERCHGETDATA("NOPE0000").empty());
}

TEST_F(Merchants, UnknownIdNotSilentShowsStopBox) {
  MerchantCls m("NOPE0000");
  EXPECT_TRUE(m.Error);
  EXPECT_TRUE(op->Saw("Invalid MerchID passed to Merchant Class\r\nNOPE0000"));
  EXPECT_EQ(MERCHANT("NOPE0000"), nullptr);
  EXPECT_FALSE(ISMERCHANT("NOPE0000"));
  EXPECT_EQ(MERCHCACHESIZE(), 0u);
}

// Leading zeros matter in account numbers; equal numbers do not.
TEST_F(Merchants, ChangeDetectionComparesTextsAsTexts) {
  struct Case {
    const char* column;
    Value value;
    bool changed;
  } cases[] = {
      {"BankAcct", Value("123456"), true},
      {"BankAcct", Value("0123456 "), false},
      {"CRDisc", Value(Decimal::Parse("2.900").value()), false},
      {"CRDisc", Value(Decimal::Parse("2.91").value()), true},
  };
  for (const auto& c : cases) {
    MerchantCls m("ABC12345");
    ASSERT_TRUE(m.Set(c.column, c.value));
    EXPECT_EQ(m.FindChanges(), c.changed) << c.column << " " << XTOC(c.value);
  }
}

// The merchant object, the audit trail and the settings are entry points
// every module calls: their log lines name the routine that asked, not the
// entry point's own insides.
void ChangesAMerchant() {
  MerchantCls m("ABC12345");
  m.SetName("Corner Shop Two");
  m.Save();
  MERCHADDAUDIT("ABC12345", "Checked by hand");
  SETTSAVE("Log Test Setting", Value("x"));
  SETTLOAD("Log Test Missing", Value("y"), true);
  SETTLOADCOMMON("Log Test Common", Value("z"));
}

TEST_F(Merchants, LogLinesNameTheRoutineThatAsked) {
  OPMODE = "DEBUG";
  std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
  ChangesAMerchant();
  OPMODE = "NORMAL";
  const std::string log = ReadFile(PROGRAMPATH("QueryLog.txt"));
  int lines = 0;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = log.substr(at, end - at);
    ++lines;
    EXPECT_NE(line.find(" ChangesAMerchant("), std::string::npos) << line;
    EXPECT_FALSE(line.ends_with(" (0)")) << line;
  }
  EXPECT_GE(lines, 8) << log;
}

TEST_F(Merchants, SaveWritesAuditRowAndStampsApproval) {
  MerchantCls m("ABC12345");
  m.SetStatus("A");
  m.SetBankAcct("123456");
  m.SetCargoProperty("BillPlan", Value("ST"));
  m.Cargo.SetValue("Other", Value("x"));  // undeclared tag: kept, never reported
  ASSERT_TRUE(m.Save());
  std::string audit = Audits("ABC12345");
  EXPECT_EQ(audit,
            "2026-12-14 09:30:00 TESTER\r\n  STATUS : OLD=N NEW=A\r\nBANKACCT : OLD=****456 "
            "NEW=***456\r\n"
            "BillPlan : OLD=FC NEW=ST\r\nDTApproval : OLD= NEW=20261214093000\r\n|");
  MerchantCls again("ABC12345");
  EXPECT_EQ(again.BankAcct(), "123456");
  EXPECT_EQ(again.DTApproval(), "20261214093000");
  EXPECT_EQ(again.Cargo.GetValue("Other"), "x");
  // Nothing changed: no second row, the record is still written.
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(MERCHAUDITLIST("ABC12345").size(), 1u);
}

TEST_F(Merchants, ConfirmCancelThenRevertOrKeep) {
  MerchantCls m("ABC12345");
  m.SetName("Changed");
  op->Answer("Cancel");
  op->Answer("Yes");
  EXPECT_TRUE(m.Save(true));
  EXPECT_EQ(m.Name(), "Corner Shop");

  m.SetName("Changed");
  op->Answer("Cancel");
  op->Answer("No");
  EXPECT_FALSE(m.Save(true));
  EXPECT_EQ(m.Name(), "Changed");
  EXPECT_TRUE(MERCHAUDITLIST("ABC12345").empty());
  EXPECT_EQ(MerchantCls("ABC12345").Name(), "Corner Shop");
}

TEST_F(Merchants, SaveAfterRenameOnOtherWorkstationReportsConflict) {
  MerchantCls m("ABC12345");
  m.SetName("Mine");
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute("UPDATE merchant SET MerchID='NEW00001' WHERE MerchID='ABC12345'"));
  EXPECT_FALSE(m.Save());
  EXPECT_EQ(m.Name(), "Mine");
  EXPECT_EQ(Value(SQLGETVALUE("SELECT COUNT(*) FROM merchant WHERE MerchID='ABC12345'")).Number(),
            Decimal(0));
  EXPECT_EQ(MerchantCls("NEW00001").Name(), "Corner Shop");
  EXPECT_TRUE(MERCHAUDITLIST("ABC12345").empty());
  ASSERT_FALSE(op->shown.empty());
  EXPECT_NE(op->shown.back().text.find("no longer exists"), std::string::npos);
}

// A scripted operator that lets another workstation write while the
// confirmation box is up.
class OperatorWithPeer : public ScriptedOperator {
 public:
  std::function<void()> whileAsked;
  bool OkCancel(const std::string& title, const std::string& text) override {
    if (whileAsked) whileAsked();
    return ScriptedOperator::OkCancel(title, text);
  }
};

// Another workstation writes the row while this one's confirmation box is up:
// the save stores nothing (their change stays, no audit row), and saving again
// shows their value in the change lines before it is written over.
TEST_F(Merchants, ChangeByAnotherWorkstationWhileConfirmingIsNotUndone) {
  struct Case {
    const char* theirs;   // the other workstation's statement
    const char* lineNow;  // the change line the next confirmation shows
  } cases[] = {
      {"UPDATE merchant SET Tel='555-0100' WHERE MerchID='ABC12345'", "TEL : OLD=555-0100 NEW="},
      {"UPDATE merchant SET Cargo='Lang=F&Keep=1&' WHERE MerchID='ABC12345'",
       "Lang : OLD=F NEW=E"},
  };
  auto peer = std::make_shared<OperatorWithPeer>();
  SETOPERATOR(peer);
  auto other = Workstation2();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirs);
    ASSERT_TRUE(OSERVER->Execute(
        "UPDATE merchant SET Name='Corner Shop',Tel='',Cargo='Lang=E&Keep=1&' "
        "WHERE MerchID='ABC12345'"));
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM MerchAudit"));
    MerchantCls m("ABC12345");
    m.SetName("Mine");
    if (std::string(c.theirs).find("Cargo") != std::string::npos) m.SetLang("E");
    peer->whileAsked = [&] { ASSERT_TRUE(other->Execute(c.theirs)); };
    peer->Answer("ok");
    EXPECT_FALSE(m.Save(true));
    peer->whileAsked = nullptr;
    EXPECT_EQ(m.Name(), "Mine");
    MerchantCls stored("ABC12345");
    EXPECT_EQ(stored.Name(), "Corner Shop");
    EXPECT_TRUE(MERCHAUDITLIST("ABC12345").empty());
    ASSERT_FALSE(peer->shown.empty());
    EXPECT_NE(peer->shown.back().text.find("changed on another workstation"), std::string::npos);

    peer->Answer("ok");
    EXPECT_TRUE(m.Save(true));
    const std::string asked = peer->shown[peer->shown.size() - 1].text;
    EXPECT_NE(asked.find(c.lineNow), std::string::npos) << asked;
    EXPECT_NE(Audits("ABC12345").find(c.lineNow), std::string::npos);
    peer->shown.clear();
  }
  SETOPERATOR(op);
}

TEST_F(Merchants, CacheSharesObjectsKeyedAsGivenAndFlushDropsAudited) {
  CACHEFLUSH(true);
  MerchantRef a = MERCHANT("ABC12345");
  ASSERT_TRUE(a);
  EXPECT_EQ(MERCHANT("ABC12345"), a);
  MerchantRef z = MERCHANT("ZZZ00001");
  ASSERT_TRUE(z);
  MerchantRef lower = MERCHANT("abc12345");  // keyed exactly as given
  ASSERT_TRUE(lower);
  EXPECT_NE(lower, a);
  // Another workstation changes and audits the merchant.
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute("UPDATE merchant SET Name='Renamed' WHERE MerchID='ABC12345'"));
  ASSERT_TRUE(
      other->Execute("INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
                     "(NOW(),'ABC12345','W2','x')"));
  CACHEFLUSH();
  MerchantRef b = MERCHANT("ABC12345");
  ASSERT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->Name(), "Renamed");
  EXPECT_EQ(a->Name(), "Corner Shop");  // handed-out objects stay valid
  EXPECT_EQ(MERCHANT("ZZZ00001"), z);
  EXPECT_EQ(MERCHANT("abc12345"), lower);  // the flush drops only the audited key
  MERCHCACHECLEAR("ABC12345");
  EXPECT_EQ(MERCHCACHESIZE(), 2u);
  CACHECLEAR();
  EXPECT_EQ(MERCHCACHESIZE(), 0u);
}

TEST_F(Merchants, AuditTextFormat) {
  EXPECT_EQ(MERCHAUDITTEXT("20261214093000", "BOB", "\r\n  STATUS : OLD=N NEW=A\r\n"),
            "2026-12-14 09:30:00 BOB\r\n  STATUS : OLD=N NEW=A\r\n");
  EXPECT_EQ(MERCHAUDITTEXT("20261214093000", "BOB", "ADD Terminal TID:1 Proc:X"),
            "2026-12-14 09:30:00 BOB\r\n  ADD Terminal TID:1 Proc:X");
}

// What callers hand the audit trail (a one-time charge's description, the
// boarding service, a credential push) is stored with card numbers and
// account values masked; the save's own lines, masked already, are stored
// as the operator confirmed them.
TEST_F(Merchants, AuditRowsHoldNoCardOrAccountInClear) {
  struct Case {
    const char* text;
    const char* stored;  // the description after its header line
  } const cases[] = {
      {"Card on file 4111111111111111 replaced", "  Card on file ************1111 replaced"},
      {"POST refund to 5454545454545454 $10.00", "  POST refund to ************5454 $10.00"},
      {"BANKACCT : OLD=1234567 NEW=7654321\r\nNAME : OLD=a NEW=b",
       "  BANKACCT : OLD=****567 NEW=****321\r\nNAME : OLD=a NEW=b"},
      {"  FundingAcct : OLD= NEW=0012123451234567", "  FundingAcct : OLD= NEW=*************567"},
      {"BANKACCT : OLD=****567 NEW=***321", "  BANKACCT : OLD=****567 NEW=***321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM MerchAudit"));
    ASSERT_TRUE(MERCHADDAUDIT("ABC12345", c.text));
    const Array rows = MERCHAUDITLIST("ABC12345");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text(), std::string("2026-12-14 09:30:00 TESTER\r\n") + c.stored);
  }
  // A save's line is masked once: what the confirmation showed is stored.
  ASSERT_TRUE(OSERVER->Execute("DELETE FROM MerchAudit"));
  MerchantCls m("ABC12345");
  m.SetBankAcct("4111111111111111");
  m.SetName("Card 4111111111111111 Shop");
  op->Answer("ok");
  ASSERT_TRUE(m.Save(true));
  const std::string asked = op->shown.back().text;
  const std::string stored = MERCHAUDITLIST("ABC12345")[0].Text();
  const std::string lines = stored.substr(stored.find("\r\n") + 4);
  EXPECT_NE(asked.find(lines), std::string::npos) << asked << "\n---\n" << stored;
  EXPECT_NE(lines.find("BANKACCT : OLD=****456 NEW=*************111"), std::string::npos) << lines;
  EXPECT_EQ(stored.find("4111111111111111"), std::string::npos) << stored;
}

TEST_F(Merchants, BankDetailsMaskedInExportAndErrorFile) {
  EXPECT_EQ(MERCHAUDITMASK("  BANKACCT : OLD=0123456 NEW=123456\r\nNAME : OLD=a NEW=b"),
            "  BANKACCT : OLD=****456 NEW=***456\r\nNAME : OLD=a NEW=b");
  MerchantCls m("ABC12345");
  m.SetBankAcct("9876543");
  ASSERT_TRUE(m.Save());
  std::string path = MERCHAUDITEXPORT("ABC12345", "Corner Shop");
  ASSERT_FALSE(path.empty());
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("ABC12345 Corner Shop - Audit Trail"), std::string::npos);
  EXPECT_NE(text.find("BANKACCT : OLD=****456 NEW=****543"), std::string::npos);
  EXPECT_EQ(text.find("9876543"), std::string::npos);

  ASSERT_TRUE(OSERVER->Execute("DROP TABLE MerchAudit"));
  EXPECT_FALSE(MERCHADDAUDIT("ABC12345", "BANKACCT : OLD=1111111 NEW=2222222"));
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().text.rfind("Cannot add audit history\r\n", 0), 0u);
  EXPECT_EQ(op->shown.back().text.find("2222222"), std::string::npos);
  std::string err = ReadFile(CPROGRAMFOLDER + "SQLError.txt");
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(err.find("2222222"), std::string::npos);
}

// The bulk load reads pages of merchants in a few statements and gives the
// same objects as one read per merchant: every column (NULLs, long and
// non-ASCII text, numbers with their scale, big numbers) and the cargo. An
// object already cached (the editor may hold changes in it) is kept.
TEST_F(Merchants, BulkLoadGivesTheSameObjectsAsSingleReadsInPages) {
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs4,Status,Dealer,CRTxRate,CRDisc,BankInst,PlatID,"
      "Cargo,CostGrid,Class) VALUES "
      "('BLK00001','Caf\xc3\xa9 \xc3\xa0 la \"Mode\" O''Neil & Fils, Ltd. of Montr\xc3\xa9" "al',"
      "NULL,'x','A',42,0.1250,99999.9999,'0731',NULL,"
      "'IsFunding=Y&FundingAcct=08390271644123456&AuthName=Ann&&Bob&G=[C=2][C=3]&','grid',NULL),"
      "('BLK00002','',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)"));
  MERCHCACHECLEAR();
  ASSERT_TRUE(MERCHANT("ZZZ00001"));  // cached, as the editor would hold it
  MERCHANT("ZZZ00001")->SetName("Edited, not saved");
  OPMODE = "DEBUG";
  std::filesystem::remove(CPROGRAMFOLDER + "QueryLog.txt");
  EXPECT_EQ(MERCHCACHELOADALL(2), 4u);
  OPMODE = "NORMAL";
  std::string log = ReadFile(CPROGRAMFOLDER + "QueryLog.txt");
  size_t reads = 0;
  for (size_t at = 0; (at = log.find("FROM merchant", at)) != std::string::npos; ++at) ++reads;
  EXPECT_EQ(reads, 3u) << log;  // pages of 2, 2 and 0 rows
  EXPECT_EQ(MERCHCACHESIZE(), 4u);
  EXPECT_EQ(MERCHANT("ZZZ00001")->Name(), "Edited, not saved");

  for (const char* id : {"ABC12345", "BLK00001", "BLK00002"}) {
    MerchantRef bulk = MERCHANT(id);
    ASSERT_TRUE(bulk) << id;
    MerchantCls single(id);
    for (const auto& name : single.FieldList()) {
      Value a = bulk->Get(name), b = single.Get(name);
      EXPECT_EQ(a.kind(), b.kind()) << id << " " << name;
      EXPECT_EQ(MERCHVALTEXT(a), MERCHVALTEXT(b)) << id << " " << name;
    }
    EXPECT_EQ(bulk->Cargo.GetTVString(), single.Cargo.GetTVString()) << id;
    EXPECT_FALSE(bulk->IsNew);
  }
  MerchantRef m = MERCHANT("BLK00001");
  EXPECT_EQ(m->CRDisc(), Decimal::FromParts(999999999, 4));
  EXPECT_EQ(m->FundingAcct(), "08390271644123456");
  EXPECT_EQ(m->Cargo.GetGroup("G").size(), 2u);
  EXPECT_EQ(m->Adrs1(), "");
  // A bulk-loaded object saves like any other.
  m->SetAdrs1("1 Rue Principale");
  ASSERT_TRUE(m->Save());
  EXPECT_EQ(db->Scalar("SELECT Adrs1 FROM merchant WHERE MerchID='BLK00001'"), "1 Rue Principale");
}

// The funding account (institution, transit, account) and the billing
// account reach the screen and the logs only masked, also when the audit row
// cannot be written and the whole one-line statement is shown.
TEST_F(Merchants, AccountNumbersNeverInClearWhenTheAuditFails) {
  OPMODE = "DEBUG";
  for (const char* f : {"QueryLog.txt", "QueryErrorLog.txt", "SQLError.txt"})
    std::filesystem::remove(CPROGRAMFOLDER + f);
  MerchantCls m("ABC12345");
  m.SetBankInst("0731");
  m.SetBankTransit("46019");
  m.SetBankAcct("5550181");
  m.SetFundingAcct("08390271644123456");
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MerchAudit TO MerchAuditGone"));
  m.Save();
  OPMODE = "NORMAL";
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MerchAuditGone TO MerchAudit"));

  ASSERT_FALSE(op->shown.empty());
  const std::string box = op->shown.back().text;
  ASSERT_EQ(box.rfind("Cannot add audit history\r\n", 0), 0u) << box;
  EXPECT_NE(box.find("INSERT INTO MerchAudit"), std::string::npos) << box;
  const std::string files[] = {box, ReadFile(CPROGRAMFOLDER + "SQLError.txt"),
                               ReadFile(CPROGRAMFOLDER + "QueryErrorLog.txt"),
                               ReadFile(CPROGRAMFOLDER + "QueryLog.txt")};
  for (const std::string& text : files) {
    EXPECT_FALSE(text.empty());
    for (const char* secret : {"0731", "46019", "5550181", "0123456", "08390271644123456"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
  }
  // The history line and the row go together: without the line nothing is written.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(BankInst,'-',BankTransit,'-',BankAcct) FROM merchant "
                       "WHERE MerchID='ABC12345'"),
            "--0123456");
}

}  // namespace
