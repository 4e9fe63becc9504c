// The one-value merchant helpers on a small fixture of merchants in every
// status, the derived properties of the record, and the status-change row of
// the editor's record save.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <filesystem>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

const char* const kIds[] = {"A0000001", "C0000001", "S0000001", "N0000001",
                            "X0000001", "Q0000001", "NOPE0000"};

class MerchFunc : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CUSER = "TESTER";
    // A0000001 pays by card: saving it seals its card fields under the key.
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"), "[Settings]\nKey=" + std::string(64, '5') + "\n"));
    MERCHCACHECLEAR();
    DEALERCACHECLEAR();
    ACQPROCLEAR();
    MERCHSETBILLPLANDEFAULT(nullptr);
    Exec("INSERT INTO dealer (id,Name) VALUES (4,'North Resellers')");
    const std::string common = SQLQUOTEIDENT(COMMONDB);
    Exec("INSERT INTO " + common + ".Acquirer (id,Name) VALUES (3,'Alpha Acquiring')");
    Exec("INSERT INTO " + common + ".Processor (id,Name) VALUES (2,'TSYS')");
    // One merchant per status letter, one with a letter outside them.
    Exec(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer,Plan,Email,StateType,Surcharge,"
        "SurCBSplit,CashBack,BatchHaulage,RefundHaulage,Class,HstProv,Adrs1,Adrs2,Adrs3,Adrs4,"
        "BankInst,BankTransit,BankAcct,VisaMerch,VisaAqu,VisaPro,McrdMerch,DepositFee,PlatID,"
        "Cargo) VALUES "
        "('A0000001','Active Shop','A',4,2,'shop@example.com',1,3.5,50,25,'Y','N','Golf',0,"
        "'1 King St','Toronto, ON','M5V 1A1','','0012','12345','1234567','4000111',3,2,'5000222',"
        "150,'',"
        "'IsFunding=Y&ShowEMDR&GarLinID=G77&PayType=6&FundingAcct=0099888771234567&'),"
        "('C0000001','Class A Shop','C',4,3,'',2,0,0,0,'N','Y','',6,'2 Rue','Montreal, ON','H1A',"
        "'','','','','4000111',0,0,'',0,'PLTORG55','IsFunding=Y&IntPartnerID=&'),"
        "('S0000001','UNKNOWN VENDOR','S',4,2,'',2,0,0,0,'N','N','',0,'','','','','0001','22222',"
        "'7654321','',0,0,'',0,'','FundingAcct=009988877123456&'),"
        "('N0000001','Applicant','N',4,2,'',2,0,0,0,'N','N','',0,'Unit 5','88 Main','Nowhere',"
        "'K1A 0B1','','','','',0,0,'',0,'','SupressBilling=Y&IntPartnerID=REF9&'),"
        "('X0000001','Exported','X',4,2,'',2,0,0,0,'N','N','',0,'','','','','','','','',0,0,'',0,"
        "'',''),"
        "('Q0000001','Odd letter','Q',4,2,'',2,0,0,0,'N','N','',0,'','','','','','','','',0,0,'',0,"
        "'','')");
  }
  void TearDown() override {
    std::filesystem::remove(PROGRAMPATH("CorvantaAdm.secrets"));
    MERCHCACHECLEAR();
    DEALERCACHECLEAR();
    ACQPROCLEAR();
    MERCHSETBILLPLANDEFAULT(nullptr);
    DbFixture::TearDown();
  }
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error(); }
  static std::vector<std::string> ActivityRows() {
    std::vector<std::string> out;
    for (const Value& v :
         SQLGETLIST("SELECT CONCAT(Type,'|',Message) FROM ActivityLog ORDER BY id"))
      out.push_back(v.Text());
    return out;
  }
};

std::string B(bool b) {
  return b ? "1" : "0";
}
std::string Acct(const MerchBankAcct& a) {
  return a.transit + "/" + a.institution + "/" + a.account;
}

// Every helper over the fixture: A, C, S, N, X, Q and an unknown ID.
TEST_F(MerchFunc, EveryHelperOnEachStatusAndTheUnknownFallbacks) {
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(2)));
  struct Row {
    const char* helper;
    std::function<std::string(const std::string&)> f;
    std::vector<std::string> want;  // in the order of kIds
  };
  const Row rows[] = {
      {"MERCHNAME",
       [](auto& id) { return MERCHNAME(id); },
       {"Active Shop", "Class A Shop", "UNKNOWN VENDOR", "Applicant", "Exported", "Odd letter",
        "UNKNOWN ID-NOPE0000"}},
      {"MERCHEXIST",
       [](auto& id) { return B(MERCHEXIST(id)); },
       {"1", "1", "0", "1", "1", "1", "0"}},
      {"MERCHSTATUS",
       [](auto& id) { return MERCHSTATUS(id); },
       {"A", "C", "S", "N", "X", "Q", "X"}},
      {"MERCHACTIVE",
       [](auto& id) { return B(MERCHACTIVE(id)); },
       {"1", "0", "0", "0", "0", "0", "0"}},
      {"MERCHACTIVE any",
       [](auto& id) { return B(MERCHACTIVE(id, true)); },
       {"1", "1", "0", "1", "0", "0", "0"}},
      {"MERCHEMAIL",
       [](auto& id) { return MERCHEMAIL(id); },
       {"shop@example.com", "", "", "", "", "", ""}},
      {"MERCHSTATETYPE",
       [](auto& id) { return std::to_string(MERCHSTATETYPE(id)); },
       {"1", "2", "2", "2", "2", "2", "0"}},
      {"MERCHPAYTYPE",
       [](auto& id) { return std::to_string(MERCHPAYTYPE(id)); },
       {"6", "1", "1", "1", "1", "1", "1"}},
      {"MERCHDEALER",
       [](auto& id) { return std::to_string(MERCHDEALER(id)); },
       {"4", "4", "4", "4", "4", "4", "0"}},
      {"MERCHBATCHHAULAGE",
       [](auto& id) { return B(MERCHBATCHHAULAGE(id)); },
       {"1", "0", "0", "0", "0", "0", "0"}},
      {"MERCHREFUNDHAULAGE",
       [](auto& id) { return B(MERCHREFUNDHAULAGE(id)); },
       {"0", "1", "0", "0", "0", "0", "0"}},
      {"MERCHUSERFEE",
       [](auto& id) {
         auto f = MERCHUSERFEE(id);
         return f.first.ToString() + "/" + f.second.ToString();
       },
       {"0.035/0.5", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0"}},
      {"MERCHMINMONTHLY",
       [](auto& id) { return MERCHMINMONTHLY(id).ToString(); },
       {"25", "0", "0", "0", "0", "0", "0"}},
      {"MERCHCLASS", [](auto& id) { return MERCHCLASS(id); }, {"Golf", "", "", "", "", "", ""}},
      // 0 takes the setting "ISO Prov" (2 here), as does an unknown merchant.
      {"MERCHHSTPROV",
       [](auto& id) { return std::to_string(MERCHHSTPROV(id)); },
       {"2", "6", "2", "2", "2", "2", "2"}},
      // Only an Active merchant is funded, whatever its flag says.
      {"MERCHISFUNDING",
       [](auto& id) { return B(MERCHISFUNDING(id)); },
       {"1", "0", "0", "0", "0", "0", "0"}},
      // A bare tag is set by the flag test (the typed property reads it false).
      {"MERCHSHOWEMDR",
       [](auto& id) { return B(MERCHSHOWEMDR(id)); },
       {"1", "0", "0", "0", "0", "0", "0"}},
      {"MERCHGARLINID",
       [](auto& id) { return MERCHGARLINID(id); },
       {"G77", "", "", "", "", "", ""}},
      {"MERCHBILLPLAN",
       [](auto& id) { return MERCHBILLPLAN(id); },
       {"FC", "FC", "FC", "FC", "FC", "FC", "FC"}},
      {"MERCHSUPRESSBILLING",
       [](auto& id) { return B(MERCHSUPRESSBILLING(id)); },
       {"0", "1", "0", "1", "0", "0", "0"}},
      {"MERCHBANKACCT",
       [](auto& id) { return Acct(MERCHBANKACCT(id)); },
       {"12345/0012/1234567", "//", "22222/0001/7654321", "//", "//", "//", "//"}},
      // 16 characters split IIII TTTTT A...; 15 fall back to the billing account.
      {"MERCHFUNDINGACCT",
       [](auto& id) { return Acct(MERCHFUNDINGACCT(id)); },
       {"88877/0099/1234567", "//", "22222/0001/7654321", "//", "//", "//", "//"}},
      {"MERCHVALUE",
       [](auto& id) { return XTOC(MERCHVALUE("DBAName", id, Value("none"))); },
       {"Active Shop", "Class A Shop", "UNKNOWN VENDOR", "Applicant", "Exported", "Odd letter",
        "none"}},
  };
  for (const auto& r : rows)
    for (size_t i = 0; i < std::size(kIds); ++i)
      EXPECT_EQ(r.f(kIds[i]), r.want[i]) << r.helper << "(" << kIds[i] << ")";
  // An unknown field gives the fallback without a stop box.
  EXPECT_EQ(MERCHVALUE("NoSuchField", "A0000001", Value("fb")).Text(), "fb");
  EXPECT_TRUE(op->shown.empty());
  // The unknown merchant was never cached.
  EXPECT_EQ(MERCHCACHESIZE(), 6u);
}

TEST_F(MerchFunc, BillPlanDefaultComesFromBillingWhenInstalled) {
  MERCHSETBILLPLANDEFAULT([] { return std::string("ST"); });
  EXPECT_EQ(MERCHBILLPLAN("NOPE0000"), "ST");
  EXPECT_EQ(MERCHBILLPLAN("A0000001"), "ST");
  MERCHANT("C0000001")->SetBillPlan("LOWC");
  EXPECT_EQ(MERCHBILLPLAN("C0000001"), "LOWC");
}

TEST_F(MerchFunc, MerchListFiltersAndOrders) {
  struct Case {
    bool withName;
    Value filter;
    bool byName;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {false, Value(), false, {"A0000001"}},
      {false, Value(7), false, {"A0000001"}},
      {false, Value(true), false, {"A0000001"}},
      {false, Value(false), false, {"S0000001"}},
      {false, Value("ac"), false, {"A0000001", "C0000001"}},
      {false,
       Value(""),
       false,
       {"A0000001", "C0000001", "N0000001", "Q0000001", "S0000001", "X0000001"}},
      // "U": every letter outside A, C, S, N, exported ones included.
      {false, Value("U"), false, {"Q0000001", "X0000001"}},
      {true, Value("SN"), true, {"N0000001 - Applicant [N]", "S0000001 - UNKNOWN VENDOR [S]"}},
      {true, Value("N"), false, {"N0000001 - Applicant"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MERCHLIST(c.withName, c.filter, c.byName), c.want) << XTOC(c.filter);
}

TEST_F(MerchFunc, MerchSelectReturnsThePickedId) {
  op->Answer("C0000001 - Class A Shop [C]");
  EXPECT_EQ(MERCHSELECT(Value("AC")), "C0000001");
  EXPECT_EQ(op->shown.back().title, "Select the merchant");
  op->Answer("<cancel>");
  EXPECT_EQ(MERCHSELECT(), "");
}

TEST(MerchAddressSplit, CityProvinceAndPostal) {
  struct Case {
    const char *a1, *a2, *a3, *a4;
    int hst;
    MerchAddress want;
  };
  const Case cases[] = {
      {"1 King St ",
       "Toronto, ON",
       " M5V 1A1",
       "",
       0,
       {"1 King St", "Toronto", "Ontario", "M5V 1A1", "ON"}},
      // The stored code wins over the text.
      {"1 King St",
       "Toronto, ON",
       "M5V 1A1",
       "",
       6,
       {"1 King St", "Toronto", "Quebec", "M5V 1A1", "QC"}},
      {"1 King St", "Toronto ON", "M5V", "", 0, {"1 King St", "", "Outside Canada", "M5V", "XX"}},
      // A fourth line moves the city line down and joins the street.
      {"Unit 5",
       " 88 Main ",
       "Halifax, nova scotia",
       "B3H",
       0,
       {"Unit 5 88 Main", "Halifax", "Nova Scotia", "B3H", "NS"}},
      {"", "Springfield, ZZ", "", "", 0, {"", "Springfield", "Outside Canada", "", "XX"}},
      // A code outside the list counts as not set.
      {"", "Regina, sk", "", "", 99, {"", "Regina", "Saskatchewan", "", "SK"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MERCHADDRESSSPLIT(c.a1, c.a2, c.a3, c.a4, c.hst), c.want) << c.a2 << " " << c.hst;
}

TEST_F(MerchFunc, AddressOfTheCachedMerchantAndOfAnUnknownOne) {
  EXPECT_EQ(MERCHADDRESS2("A0000001"),
            (MerchAddress{"1 King St", "Toronto", "Ontario", "M5V 1A1", "ON"}));
  EXPECT_EQ(MERCHADDRESS2("C0000001").provCode, "QC");
  EXPECT_EQ(MERCHADDRESS2("N0000001"),
            (MerchAddress{"Unit 5 88 Main", "", "Outside Canada", "K1A 0B1", "XX"}));
  EXPECT_EQ(MERCHADDRESS2("NOPE0000"), MerchAddress{});
  // Edits to the shared object show at once.
  MERCHANT("A0000001")->SetAdrs2("Calgary, AB");
  EXPECT_EQ(MERCHADDRESS2("A0000001").provName, "Alberta");
}

TEST_F(MerchFunc, DerivedPropertiesByMethodAndByName) {
  MerchantRef a = MERCHANT("A0000001");
  MerchantRef c = MERCHANT("C0000001");
  MerchantRef n = MERCHANT("N0000001");
  ASSERT_TRUE(a && c && n);
  EXPECT_EQ(a->DealerName(), "North Resellers");
  EXPECT_EQ(a->BatchFee(), Decimal(Decimal::FromText("1.5")));
  EXPECT_EQ(a->GetField("City").Text(), "Toronto");
  EXPECT_EQ(a->GetField("ProvCode").Text(), "ON");
  EXPECT_EQ(a->GetField("DealerName").Text(), "North Resellers");
  EXPECT_TRUE(a->HasField("Street"));
  // PlatOrgID: PlatID from its 4th character, else IntPartnerID; PartnerID the reverse.
  EXPECT_EQ(c->PlatOrgID(), "ORG55");
  EXPECT_EQ(c->PartnerID(), "ORG55");
  EXPECT_EQ(n->PlatOrgID(), "REF9");
  EXPECT_EQ(n->PartnerID(), "REF9");
  n->SetPlatID("PLTXYZ");
  EXPECT_EQ(n->PlatOrgID(), "XYZ");
  EXPECT_EQ(n->PartnerID(), "REF9");
  a->SetStopRozEv(true);
  EXPECT_FALSE(a->AllowRozEv());
  EXPECT_TRUE(a->AllowPayReq());
  EXPECT_FALSE(a->GetField("AllowRozEv").Logical());

  // Start date: the first audit row's; none before any audited change.
  EXPECT_TRUE(a->StartDate().IsEmpty());
  EXPECT_TRUE(MERCHSTARTDATE("A0000001").IsEmpty());
  Exec(
      "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
      "('2025-03-04 10:00:00','A0000001','U','x'),('2024-11-02 08:00:00','A0000001','U','y'),"
      "('2023-01-01 00:00:00','C0000001','U','z')");
  EXPECT_EQ(a->StartDate(), Date::FromYMD(2024, 11, 2));

  // Emerging: the company assumption, reversed per merchant.
  struct Case {
    bool assume, notDef, want;
  } cases[] = {
      {false, false, false}, {false, true, true}, {true, false, true}, {true, true, false}};
  for (const auto& e : cases) {
    ASSERT_TRUE(SETTSAVE("Elavon Assume Emerg", Value(e.assume)));
    CACHEREMOVE("Settings", "*");
    a->SetNotDefEmerg(e.notDef);
    EXPECT_EQ(a->IsEmerging(), e.want) << e.assume << e.notDef;
  }
}

TEST_F(MerchFunc, CargoIsTheCachedMerchantsOwnRecord) {
  auto cargo = MERCHCARGO("A0000001");
  cargo->SetValue("GarLinID", Value("G88"));
  EXPECT_EQ(MERCHGARLINID("A0000001"), "G88");
  MERCHCACHECLEAR();
  EXPECT_EQ(cargo->GetValue("GarLinID"), "G88");  // still valid after the drop
  EXPECT_EQ(MERCHGARLINID("A0000001"), "G77");    // never saved
  auto unknown = MERCHCARGO("NOPE0000");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->Empty());
}

TEST_F(MerchFunc, TransactionReaders) {
  // Today is 2026-12-14; the default window is after 12-07 00:00 and before
  // 12-14 00:00: a sale at the first midnight is not in it.
  Exec(
      "INSERT INTO `transaction` (MerchantID,`DateTime`,TranType,Approved,Amount) VALUES "
      "('A0000001','2026-12-07 00:00:00','PURC',1,70.00),"
      "('A0000001','2026-12-13 23:59:59','SALE',1,0.01),"
      "('A0000001','2026-12-10 12:00:00','PRCO',1,30.00),"
      "('A0000001','2026-12-10 12:00:00','REFD',1,500.00),"
      "('A0000001','2026-12-10 12:00:00','PURC',0,500.00),"
      "('A0000001','2026-12-06 23:59:59','PURC',1,500.00),"
      "('A0000001','2026-12-14 08:00:00','PURC',1,500.00),"
      "('A0000001','2026-11-30 09:00:00','PURC',1,7.00),"
      "('C0000001','2026-12-10 12:00:00','PURC',1,900.00)");
  struct Case {
    int daysBack;
    const char* want;
  } cases[] = {
      {0, "4.29"},    // 30.01 / 7
      {7, "72.43"},   // 507 / 7; 12-07 00:00 ends this window too
      {10, "1"},      // 7 / 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daysBack);
    EXPECT_EQ(MERCHAVGDAILY("A0000001", c.daysBack), Decimal::FromText(c.want));
    EXPECT_EQ(MERCHAVGDAILYALL(c.daysBack)["A0000001"], Decimal::FromText(c.want));
  }
  EXPECT_EQ(MERCHAVGDAILY("N0000001"), Decimal());
  EXPECT_EQ(MERCHLASTTRAN("A0000001"), Date::FromYMD(2026, 12, 14));
  EXPECT_TRUE(MERCHLASTTRAN("N0000001").IsEmpty());
}

TEST_F(MerchFunc, ProcessingInfoCachedUntilSaveOrFlush) {
  Array info = MERCHPROCINFO("  A0000001 ");
  ASSERT_EQ(info.size(), 18u);
  EXPECT_EQ(info[0].Text(), "4000111");
  EXPECT_EQ(info[1].Number(), Decimal(3));
  EXPECT_EQ(info[2].Number(), Decimal(2));
  EXPECT_EQ(info[3].Text(), "5000222");
  Array unknown = MERCHPROCINFO("NOPE0000");
  ASSERT_EQ(unknown.size(), 18u);
  EXPECT_EQ(unknown[15].Text(), "");
  EXPECT_EQ(unknown[17].Number(), Decimal(0));
  EXPECT_EQ(CACHEBAGSIZE("MerchProcInfo"), 1u);  // unknown results are not kept

  Array matrix = MERCHPROCMATRIX("A0000001");
  ASSERT_EQ(matrix.size(), 6u);
  EXPECT_EQ(matrix[0],
            Value(Array{Value("VISA"), Value("4000111"), Value("Alpha Acquiring"), Value("TSYS")}));
  EXPECT_EQ(matrix[5].Arr()[0].Text(), "DEBIT");
  EXPECT_EQ(matrix[5].Arr()[2].Text(), "Not Assigned");
  EXPECT_TRUE(MERCHPROCMATRIX("NOPE0000").empty());
  EXPECT_TRUE(MERCHOWNSMID("A0000001", "5000222"));
  EXPECT_FALSE(MERCHOWNSMID("A0000001", "4000112"));
  EXPECT_FALSE(MERCHOWNSMID("A0000001", ""));  // empty brands own nothing
  EXPECT_FALSE(MERCHOWNSMID("NOPE0000", "4000111"));

  // A change behind the cache is not seen ...
  Exec("UPDATE merchant SET VisaMerch='4000999' WHERE MerchID='A0000001'");
  EXPECT_TRUE(MERCHOWNSMID("A0000001", "4000111"));
  // ... until this workstation saves the merchant ...
  MerchantRef a = MERCHANT("A0000001");
  a->SetVisaMerch("4000333");
  ASSERT_TRUE(a->Save());
  EXPECT_EQ(MERCHPROCINFO("A0000001")[0].Text(), "4000333");
  EXPECT_TRUE(MERCHOWNSMID("A0000001", "4000333"));
  // ... or another workstation audits a change and the flush runs.
  CACHEFLUSH(true);
  EXPECT_TRUE(MERCHOWNSMID("C0000001", "4000111"));
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute("UPDATE merchant SET VisaMerch='4000444' WHERE MerchID='C0000001'"));
  ASSERT_TRUE(
      other->Execute("INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
                     "(NOW(),'C0000001','W2','VISAMERCH : OLD=4000111 NEW=4000444')"));
  CACHEFLUSH();
  EXPECT_FALSE(MERCHOWNSMID("C0000001", "4000111"));
  EXPECT_TRUE(MERCHOWNSMID("C0000001", "4000444"));
  EXPECT_EQ(MERCHPROCINFO("C0000001")[0].Text(), "4000444");
}

// The first MERCHOWNSMID reads every merchant's numbers at once (a change
// made behind the cache afterwards is not seen, for that merchant nor for
// another); what the cache lets go of since (a save here, another
// workstation's change at the flush) has them read again; a merchant made
// since is read alone, and an unknown one owns nothing.
TEST_F(MerchFunc, OwnsMidReadsEveryMerchantOnceUntilTheCacheLetsGo) {
  CACHECLEAR();
  EXPECT_TRUE(MERCHOWNSMID(" a0000001 ", "5000222"));  // Mastercard; any spelling of the ID
  Exec("UPDATE merchant SET VisaMerch='4000666' WHERE MerchID='C0000001'");
  EXPECT_TRUE(MERCHOWNSMID("C0000001", " 4000111"));  // read with the first
  EXPECT_FALSE(MERCHOWNSMID("C0000001", "4000666"));
  EXPECT_FALSE(MERCHOWNSMID("S0000001", "4000111"));
  EXPECT_FALSE(MERCHOWNSMID("S0000001", ""));
  EXPECT_FALSE(MERCHOWNSMID("NOPE0000", "4000111"));
  EXPECT_EQ(CACHEBAGSIZE("MerchProcInfo"), 0u);  // nothing read merchant by merchant

  // Another workstation changes a merchant; the flush lets it go.
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute("UPDATE merchant SET VisaMerch='4000555' WHERE MerchID='A0000001'"));
  ASSERT_TRUE(
      other->Execute("INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
                     "(NOW(),'A0000001','W2','VISAMERCH : OLD=4000111 NEW=4000555')"));
  EXPECT_TRUE(MERCHOWNSMID("A0000001", "4000111"));  // not flushed yet
  CACHEFLUSH();
  EXPECT_TRUE(MERCHOWNSMID("A0000001", "4000555"));
  EXPECT_FALSE(MERCHOWNSMID("A0000001", "4000111"));
  EXPECT_TRUE(MERCHOWNSMID("C0000001", "4000666"));

  // A merchant made after the read.
  Exec("INSERT INTO merchant (MerchID,Name,Status,JcbMerch) VALUES ('NEW00001','New','A','9000')");
  EXPECT_TRUE(MERCHOWNSMID("NEW00001", "9000"));
  EXPECT_FALSE(MERCHOWNSMID("NEW00001", "9001"));
}

TEST_F(MerchFunc, SetFieldByNameConvertsAndIsKeptThroughSave) {
  MerchantRef m = MERCHANT("N0000001");
  struct Case {
    const char* name;
    Value value;
    bool ok;
    const char* readBack;  // GetField as text after reload
  } cases[] = {
      {"BillType", Value("5"), true, "5"},
      {"ExtraAuth", Value("12.5"), true, "12.5"},
      {"CRDisc", Value("2.900"), true, "2.9"},
      {"MaintFee", Value("abc"), true, "0"},
      {"Email", Value("x@y.ca"), true, "x@y.ca"},
      {"ResPercent", Value("7.5"), true, "7.5"},
      {"IsFunded", Value("Y"), true, ".T."},
      {"AllowVTerm", Value("N"), true, ".F."},
      {"Language", Value("F"), true, "F"},
      {"City", Value("Ottawa"), false, ""},  // derived: read only
      {"NoSuchField", Value("1"), false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(m->SetField(c.name, c.value), c.ok) << c.name;
  ASSERT_TRUE(m->Save());
  MERCHCACHECLEAR();
  MerchantRef back = MERCHANT("N0000001");
  for (const auto& c : cases)
    if (c.ok) {
      EXPECT_EQ(MERCHVALTEXT(back->GetField(c.name)), c.readBack) << c.name;
    }
  EXPECT_TRUE(back->IsFrench());
}

// A status change leaves one activity row, and only when the save stored it.
TEST_F(MerchFunc, StatusChangeRowOnlyWhenTheNewStatusIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool result;
    const char* storedStatus;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"confirmed", {"ok"}, true, "S", {"AUTO|STATUS CHANGE: N0000001 was Changed from N to S"}},
      {"cancelled and reverted", {"cancel", "yes"}, true, "N", {}},
      {"cancelled and kept", {"cancel", "no"}, false, "N", {}},
  };
  for (const auto& c : cases) {
    Exec("DELETE FROM ActivityLog");
    Exec("UPDATE merchant SET Status='N' WHERE MerchID='N0000001'");
    MERCHCACHECLEAR();
    MerchantRef m = MERCHANT("N0000001");
    m->SetStatus("S");
    for (const auto& a : c.answers) op->Answer(a);
    EXPECT_EQ(MERCHEDSAVERECORD(*m), c.result) << c.what;
    EXPECT_EQ(SQLGETVALUE("SELECT Status FROM merchant WHERE MerchID='N0000001'").Text(),
              c.storedStatus)
        << c.what;
    EXPECT_EQ(ActivityRows(), c.rows) << c.what;
  }

  // A save that changes something else writes no status row.
  Exec("DELETE FROM ActivityLog");
  MERCHCACHECLEAR();
  MerchantRef m = MERCHANT("N0000001");
  m->SetName("Applicant Two");
  op->Answer("ok");
  EXPECT_TRUE(MERCHEDSAVERECORD(*m));
  EXPECT_TRUE(ActivityRows().empty());

  // A write that fails (the row is locked by another workstation) writes none.
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute("START TRANSACTION"));
  ASSERT_EQ(other->Query("SELECT * FROM merchant WHERE MerchID='N0000001' FOR UPDATE")->LastRec(),
            1);
  Exec("SET SESSION innodb_lock_wait_timeout=1");
  m->SetStatus("A");
  op->Answer("ok");
  EXPECT_FALSE(MERCHEDSAVERECORD(*m));
  ASSERT_TRUE(other->Execute("ROLLBACK"));
  EXPECT_TRUE(ActivityRows().empty());
  EXPECT_EQ(m->Status(), "A");  // the operator's value is kept
}

}  // namespace
