// Browsing merchants asks nothing: each merchant of a fixture holding the
// values the database can hold in the fields the pages show (every bill
// type, pay type, status letter, funding and fee flag, blank, NULL and odd
// values) is shown in the window, every page is looked at, and the merchant
// is left untouched. No box appears and nothing is written.
#include <sstream>

#include "common/TagValueCls.h"
#include "merchants/MerchAudit.h"
#include "merchedit/MerchEditFixture.h"
#include "shell/Settings.h"

namespace {

// One stored merchant per row: the columns that differ from `kBase` (SQL
// literals) and the cargo as stored (nullptr: NULL). A new field is one more
// column in a row, or one more row.
struct UntouchedRow {
  const char* id;
  const char* what;
  std::vector<std::pair<std::string, std::string>> columns;
  const char* cargo;
  const char* extra = nullptr;  // a statement run after the insert
};

const std::vector<std::pair<std::string, std::string>> kBase = {
    {"Name", "'Untouched'"}, {"Status", "'A'"}, {"Dealer", "1"}, {"Plan", "2"}};

std::string Repeat(char c, size_t n) {
  return "'" + std::string(n, c) + "'";
}

const std::vector<UntouchedRow>& UntouchedRows() {
  static const std::vector<UntouchedRow> rows = {
      {"UT000001", "bill type 0, blanks in the combos' cargo",
       {{"Plan", "0"}, {"DailyTxList", "''"}, {"HstProv", "0"}, {"StateType", "0"}},
       "PayType=0&Lang=&FundingFreq=&BillPlan="},
      {"UT000002", "split billing (1), codes past the lists",
       {{"Plan", "1"}, {"DailyTxList", "'y'"}, {"HstProv", "15"}, {"StateType", "3"}},
       "PayType=8&Lang=f&FundingFreq=Weekly&BillAddOn=99&BillPlan=ZZ"},
      {"UT000003", "bill type 6, negative and unreadable codes",
       {{"Plan", "6"}, {"DailyTxList", "'X'"}, {"HstProv", "-1"}, {"StateType", "1"}},
       "PayType=abc&Lang=French&FundingFreq=x&BillAddOn=0&BillPlan=fc"},
      {"UT000004", "NULL columns and cargo",
       {{"Plan", "NULL"},    {"Name", "NULL"},        {"Adrs1", "NULL"},      {"Tel", "NULL"},
        {"Email", "NULL"},   {"Contact", "NULL"},     {"DailyTxList", "NULL"}, {"HstProv", "NULL"},
        {"StateType", "NULL"}, {"Class", "NULL"},     {"VisaMerch", "NULL"},  {"BankInst", "NULL"},
        {"BankTransit", "NULL"}, {"BankAcct", "NULL"}, {"CRTxRate", "NULL"},  {"VisaAqu", "NULL"}},
       nullptr},
      {"UT000005", "payment facilitator not billed yet funded",
       {{"Plan", "3"}, {"HstProv", "8"}, {"Adrs2", "'Halifax, NS'"}, {"BankInst", "'002'"},
        {"BankTransit", "'20041'"}, {"BankAcct", "'8516216'"}},
       "BillPlan=FC&PayType=1&IsFunding=Y&FundingFreq=D"},
      {"UT000006", "add-on only and funded, paying by ACH",
       {{"Plan", "4"}, {"BankInst", "'0260'"}, {"BankTransit", "'00014'"},
        {"BankAcct", "'3300024604'"}},
       "IsFunding=Y&BillAddOn=2&PayType=2"},
      {"UT000007", "funded applicant on trans and add-on", {{"Status", "'N'"}, {"Plan", "5"}},
       "IsFunding=T&BillAddOn=2.5&AppID=88"},
      {"UT000008", "class A billed for transactions", {{"Status", "'C'"}, {"Plan", "2"}},
       "IsFunding=1&BillPlan=UP"},
      {"UT000009", "cancelled with a rented device", {{"Status", "'S'"}}, "BillPlan=FC",
       "INSERT INTO Device (Serial,`Type`,Status,Location) VALUES ('SN9009','V400','DEPR',"
       "'UT000009')"},
      {"UT000010", "status E", {{"Status", "'E'"}}, ""},
      {"UT000011", "status U", {{"Status", "'U'"}}, ""},
      {"UT000012", "status blank", {{"Status", "''"}}, ""},
      {"UT000013", "status NULL", {{"Status", "NULL"}}, ""},
      {"UT000014", "status a", {{"Status", "'a'"}}, ""},
      {"UT000015", "exported", {{"Status", "'X'"}}, "IsFunding=Y"},
      {"UT000016", "standard plan with the user fee on", {}, "BillPlan=ST&AutoUserFee=Y&IsFunding=Y"},
      {"UT000017", "customer-pay plan with the user fee off", {}, "BillPlan=UP&AutoUserFee=N"},
      {"UT000018", "card payer, refunds (3)",
       {{"BankAcct", "'gcm1:00aa'"}, {"BankTransit", "'gcm1:00bb'"}}, "PayType=3"},
      {"UT000019", "card payer, charges (5)", {{"BankAcct", "'4111111111111111'"}}, "PayType=5"},
      {"UT000020", "card payer, charges U.S. (6)", {}, "PayType=6"},
      {"UT000021", "ledger only (7)",
       {{"BankInst", "'0012'"}, {"BankTransit", "'12345'"}, {"BankAcct", "'1234567'"}},
       "PayType=7"},
      {"UT000022", "prepaid NONE with holds", {},
       "IsFunding=Y&PrepayMethod=NONE&HoldCRPer=1.5&HoldCRTxn=0.12345"},
      {"UT000023", "prepaid NONE without holds", {}, "IsFunding=Y&PrepayMethod=NONE"},
      {"UT000024", "prepaid in lower case", {}, "IsFunding=Y&PrepayMethod=set&HoldCRPer=2"},
      {"UT000025", "holds without a prepaid method", {}, "IsFunding=Y&PrepayMethod=&HoldCRTxn=0.25"},
      {"UT000026", "numbers with more decimals than their boxes, odd cargo numbers",
       {{"CRTxRate", "2.9125"},
        {"CRDisc", "-1.5"},
        {"CRNQLevel", "-1"},
        {"DBNQFee", "123456.1234"},
        {"DepositFee", "0.0001"},
        {"StateFee", "99999999.99"},
        {"MaintFee", "0.05"}},
       "IsFunding=Y&PrepayMethod=SET&HoldCRPer=0.12345&ReservePercent=2.5&ReserveDays=abc&"
       "ReserveMinimum=1e3&MTRCNT=0&MTRAMT=900.50&ExpectVol=12.75&CRRefFee=0&FundDepFee=1.255"},
      {"UT000027", "texts the boxes must give back",
       {{"Name", "'  Padded Name  '"},
        {"Adrs1", "'Line one\\r\\nLine two'"},
        {"Adrs2", "'Tab\\there'"},
        {"Adrs3", "'Caf\xC3\xA9 \xC3\x89lan \xE2\x80\x94 Qu\xC3\xA9" "bec'"},
        {"Adrs4", "'Pizza \xF0\x9F\x8D\x95'"},
        {"Tel", "'\\'\"\\\\'"},
        {"Class", "'  hockey '"}},
       "LegalName=  Spaced  &AuthDOB=1970-01-01&LinkMerch=UT000001, UT000002"},
      {"UT000028", "texts as long as their columns",
       {{"Name", Repeat('N', 100)},
        {"Adrs1", Repeat('A', 60)},
        {"Tel", Repeat('9', 20)},
        {"Email", "'" + std::string(243, 'e') + "@example.com'"},
        {"Contact", Repeat('C', 60)},
        {"VisaMerch", Repeat('8', 20)},
        {"BankInst", Repeat('0', 10)},
        {"BankAcct", Repeat('7', 40)},
        {"Class", Repeat('K', 20)}},
       "IntPartnerID=P-0001&BusNo=123456789RT0001&Website=https://shop.example/a?b=c"},
      {"UT000029", "merchant numbers with separators",
       {{"VisaMerch", "'8000-000 001'"},
        {"McrdMerch", "' 123-45 '"},
        {"AmexMerch", "'3700-00'"},
        {"DiscMerch", "'60 11'"},
        {"JcbMerch", "'J.1'"},
        {"DebitMerch", "'D-1'"}},
       ""},
      {"UT000030", "dealer, acquirers and class the lists lack",
       {{"Dealer", "9"}, {"VisaAqu", "42"}, {"McrdAqu", "8"}, {"Class", "'NOT LISTED'"}}, ""},
      {"UT000031", "no dealer, acquirer not assigned", {{"Dealer", "0"}, {"VisaAqu", "0"}}, ""},
      {"UT000032", "flags in every spelling",
       {{"DailyTxList", "'Y'"}, {"HstProv", "14"}, {"Adrs2", "'Whitehorse, YT'"}},
       "ShowEMDR=y&NotDefEmerg=t&AllowTransfer=x&StopRozEv=1&StopPayReq=Y&NoBillNotify=N&"
       "ReferOnly=&SupressBilling=Yes&AllowVTerm=T&AllowRefund=0&NewCardRef=Y&Keep=foreign"},
  };
  return rows;
}

class MerchEditUntouched : public MerchEditFixture {
 protected:
  void SeedRows() {
    for (const UntouchedRow& r : UntouchedRows()) {
      std::map<std::string, std::string> cols(kBase.begin(), kBase.end());
      for (const auto& [c, v] : r.columns) cols[c] = v;
      std::string names = "MerchID,Cargo", values = std::string("'") + r.id + "'," +
                                                    (r.cargo ? "'" + std::string(r.cargo) + "'" : "NULL");
      for (const auto& [c, v] : cols) {
        names += "," + c;
        values += "," + v;
      }
      Exec("INSERT INTO merchant (" + names + ") VALUES (" + values + ")");
      if (r.extra) Exec(r.extra);
    }
  }
  // Every column of the merchant table, each as QUOTE() gives it (NULLs and
  // blanks told apart).
  static std::string Columns() {
    std::string cols;
    for (const auto& n : MerchantCls().FieldList()) cols += (cols.empty() ? "" : ",") + ("QUOTE(`" + n + "`)");
    return cols;
  }
  // Every stored value of every merchant.
  std::string StoredRows() {
    return db->Scalar("SELECT GROUP_CONCAT(MD5(CONCAT_WS('|',QUOTE(Cargo)," + Columns() +
                      ")) ORDER BY MerchID) FROM merchant");
  }
  std::string Boxes() const {
    std::ostringstream out;
    for (const auto& s : op->shown) out << "\n  [" << s.title << "] " << s.text;
    return out.str();
  }
};

TEST_F(MerchEditUntouched, BrowsingEveryStoredValueAsksNothingAndWritesNothing) {
  // Opened on merchants in good order: the class A list starts with one,
  // and the window is opened before the fixture is stored.
  ASSERT_TRUE(SETTSAVE("Default Merch List", Value(Decimal(2))));
  MERCHEDIT("ACT00002");
  ASSERT_NO_FATAL_FAILURE(SeedRows());
  const std::string before = StoredRows();
  const long long audits = db->Count("SELECT COUNT(*) FROM MerchAudit");
  for (const UntouchedRow& r : UntouchedRows()) {
    SCOPED_TRACE(std::string(r.id) + " " + r.what);
    op->shown.clear();
    MERCHEDIT(r.id);
    EXPECT_EQ(MERCHEDSHOWN(), r.id);
    for (int p = 1; p <= 11; ++p) Page(p);
    Page(1);
    // Leaving it for the merchant in good order runs the save.
    MERCHEDIT("ACT00002");
    EXPECT_TRUE(op->shown.empty()) << Boxes();
    if (MERCHEDSHOWN() != "ACT00002") {
      // Kept: the window is closed and opened again for the next row.
      ADD_FAILURE() << "the merchant could not be left";
      Win().Release();
      for (int i = 0; i < 5; ++i) KitPump();
      MERCHEDIT("ACT00002");
      op->answers.clear();
    }
  }
  // The last one left by "Exit".
  op->shown.clear();
  MERCHEDIT(UntouchedRows().back().id);
  EXPECT_TRUE(MERCHEDEXIT());
  EXPECT_TRUE(op->shown.empty()) << Boxes();
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MerchAudit"), audits);
  EXPECT_EQ(StoredRows(), before);
}

// One field edited on each of them: the save writes that field alone, and
// every value the window could not list or show stays as stored. (A merchant
// stored against a rule is refused with the rule's message instead.) Values
// are compared as the record layer writes any column: a NULL text as blank,
// without trailing blanks, the cargo tag by tag.
TEST_F(MerchEditUntouched, AnEditWritesOnlyWhatWasEdited) {
  ASSERT_TRUE(SETTSAVE("Default Merch List", Value(Decimal(2))));
  MERCHEDIT("ACT00002");
  ASSERT_NO_FATAL_FAILURE(SeedRows());
  std::string cols;
  for (const auto& n : MerchantCls().FieldList())
    if (n != "TEL") cols += ",QUOTE(IFNULL(RTRIM(`" + n + "`),''))";
  int saved = 0;
  for (const UntouchedRow& r : UntouchedRows()) {
    SCOPED_TRACE(std::string(r.id) + " " + r.what);
    const std::string where = std::string(" FROM merchant WHERE MerchID='") + r.id + "'";
    auto values = [&] { return db->Scalar("SELECT CONCAT_WS('|'" + cols + ")" + where); };
    auto cargo = [&] { return TagValue(db->Scalar("SELECT Cargo" + where)); };
    const std::string before = values();
    const TagValue cargoBefore = cargo();
    const std::string tel = db->Scalar("SELECT Tel" + where);
    MERCHEDIT(r.id);
    KitFill(MERCHEDITWINDOW, "t_tel", Value("555-0142"));
    op->shown.clear();
    op->Answer("ok");
    MERCHEDIT("ACT00002");
    op->answers.clear();
    if (const Array audit = MERCHAUDITLIST(r.id, 1); !audit.empty()) {
      ++saved;
      const std::string line = audit[0].Text();
      EXPECT_EQ(line.substr(line.find("\r\n") + 4), "TEL : OLD=" + tel + " NEW=555-0142\r\n");
      EXPECT_EQ(db->Scalar("SELECT Tel" + where), "555-0142");
    } else {  // refused by a rule (or a cancelled profile): nothing written
      ASSERT_FALSE(op->shown.empty());
      EXPECT_EQ(op->shown.back().kind, MsgKind::Stop);
    }
    if (MERCHEDSHOWN() != "ACT00002") {
      Win().Release();
      for (int i = 0; i < 5; ++i) KitPump();
      MERCHEDIT("ACT00002");
    }
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(cargo() == cargoBefore) << db->Scalar("SELECT Cargo" + where);
  }
  EXPECT_GE(saved, 20);
}

}  // namespace
