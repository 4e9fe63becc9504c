// The monthly billing run on the real server: the statement record and its
// figures, who is skipped and why, delivery, what a preview and a "No"
// re-run leave untouched, the difference rows of a re-run, a run stopped
// half way and run again, a statement the server refuses, and the month's
// server lock against a second workstation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlanFixture.h"
#include "billing/BillRun.h"
#include "billing/Statement.h"
#include "common/FileProc.h"
#include "common/Printer.h"
#include "common/Selection.h"
#include "platform/ProcessRun.h"
#include "platform/QtPrinter.h"
#include "shell/MainMenu.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "ui/PrintPreview.h"

#include <QAction>
#include <QWidget>

namespace {

using plantest::Pairs;
using plantest::Tx;

struct StoredRow {
  Decimal fees, tax, prepaid, total;
  std::string title;
  Array data;
  bool hasPdf = false;
};

class BillRunTest : public plantest::PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    BILLINGINSTALL();
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto rec = std::make_shared<PrintRecording>();
      prints.push_back(rec);
      return std::make_unique<RecordingPrinter>(rec);
    });
    SETFILEOPENER([this](const std::string& path) {
      opened.push_back(path);
      return true;
    });
    for (const auto& [k, v] : Pairs{{"DJD CustNumCR", "12345"},
                                    {"DJD CustNumDB", "54321"},
                                    {"DJD ShortName", "CORVANTA PAY"},
                                    {"DJD Transit", "30099"},
                                    {"DJD Account", "7654321"},
                                    {"Company Name", "Corvanta Inc"}})
      ASSERT_TRUE(SETTSAVE(k, Value(v)));
    BILLRUNSETSTOREHOOK(nullptr);
  }
  void TearDown() override {
    BILLRUNSETSTOREHOOK(nullptr);
    SETPRINTERFACTORY(nullptr);
    SETFILEOPENER(nullptr);
    PlanFixture::TearDown();
  }

  // A merchant billed by bank debit, Ontario, on the flat plan, with its
  // bank account; `cols` and `cargo` add or replace.
  void Merchant(const std::string& id, const Pairs& cols = {}, const Pairs& cargo = {}) {
    std::map<std::string, std::string> c = {
        {"Plan", "2"},       {"HstProv", "5"},        {"StateType", "1"},
        {"BankInst", "001"}, {"BankTransit", "12345"}, {"BankAcct", "1234567"},
        {"Adrs1", "1 Main St"}};
    std::string status;
    for (const auto& [k, v] : cols) {
      if (k == "Status")
        status = v;
      else
        c[k] = v;
    }
    std::map<std::string, std::string> g = {{"BillPlan", "FR"}, {"PayType", "1"}};
    for (const auto& [k, v] : cargo) g[k] = v;
    AddMerchant(id, Pairs(c.begin(), c.end()), Pairs(g.begin(), g.end()));
    if (!status.empty()) {
      ASSERT_TRUE(OSERVER->Execute(
          SQLSUBSTITUTE("UPDATE merchant SET Status=%1 WHERE MerchID=%2", status, id)));
    }
  }
  // A box whose text holds `part`.
  bool SawPart(const std::string& part) const {
    for (const auto& t : op->Texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  static int64_t TryLock(TMySQLServer& ws, const std::string& lock) {
    auto q = ws.Query(SQLSUBSTITUTE("SELECT GET_LOCK(%1, 0)", lock));
    q->GetRow(1);
    return q->FieldGet(1).Number().ToInt64();
  }
  static int64_t Charge(const std::string& merch, const std::string& date,
                        const std::string& descrip, const char* amount) {
    EXPECT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO posttran (MerchantID, DateTime, Description, Amount, Credit, DlrCost, Type) "
        "VALUES (%1, %2, %3, %4, 0, 0, 'POST')",
        merch, date, descrip, D(amount))))
        << OSERVER->Error();
    return SQLLASTAUTOINC().ToInt64();
  }
  static void DealerCharge(const std::string& merch, const std::string& descrip,
                           const char* amount) {
    EXPECT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO DlrCharge (`Date`, id_Dealer, MerchID, Descrip, Amount, Credit) "
        "VALUES ('20261110', 7, %1, %2, %3, 0)",
        merch, descrip, D(amount))))
        << OSERVER->Error();
  }

  static BillRunOptions November(bool current = true) {
    BillRunOptions o;
    o.current = current;
    o.period = SELMONTHPERIOD(Date::FromYMD(2026, 11, 1), current);
    o.merchIds = BILLGETMERCHLIST(true);
    return o;
  }

  static std::map<std::string, StoredRow> Stored() {
    std::map<std::string, StoredRow> out;
    for (const Value& v : SQLGETHASHLIST(
             "SELECT MerchID, FeesCharges, Taxes, PrePaid, Total, Title, StmtData, StatePDF "
             "FROM Statements WHERE Type='MS' AND `Date`='20261101'")) {
      const ValueMap& m = v.Map();
      StoredRow r;
      r.fees = m.Get("FeesCharges").Number();
      r.tax = m.Get("Taxes").Number();
      r.prepaid = m.Get("PrePaid").Number();
      r.total = m.Get("Total").Number();
      r.title = m.Get("Title").Text();
      r.data = STRTOARR(m.Get("StmtData").Text());
      r.hasPdf = !m.Get("StatePDF").Text().empty();
      out[ALLTRIM(m.Get("MerchID").Text())] = r;
    }
    return out;
  }
  static int64_t Count(const std::string& sql) {
    return SQLGETVALUE(sql, Value(Decimal(-1))).Number().ToInt64();
  }
  std::string Log() const { return last.log; }
  bool Logged(const std::string& line) const {
    return last.log.find("\r\n" + line + "\r\n") != std::string::npos;
  }
  // Runs and keeps the result for Logged.
  BillRunResult Run(const BillRunOptions& o) {
    last = BILLRUN(o);
    return last;
  }
  // Statement print-outs of one merchant: {printed, file copies}.
  std::pair<int, int> Printed(const std::string& merch) const {
    std::pair<int, int> n{0, 0};
    for (const auto& rec : prints) {
      if (rec->docName != "Statement " + merch) continue;
      (rec->FindText("FILE COPY") ? n.second : n.first)++;
    }
    return n;
  }
  static size_t FilesUnder(const std::string& folder) {
    size_t n = 0;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
      if (e.is_regular_file()) ++n;
    return n;
  }

  std::vector<std::shared_ptr<PrintRecording>> prints;
  std::vector<std::string> opened;
  BillRunResult last;
};

Decimal Other(const Array& stmt, const std::string& descrip, int* count = nullptr) {
  Decimal sum;
  int n = 0;
  for (const Value& r : STMTEL(stmt, stmtel::Other).Arr())
    if (r.Arr()[0].Text() == descrip) {
      sum = sum + r.Arr()[1].Number();
      ++n;
    }
  if (count) *count = n;
  return sum;
}

// ---- The record's figures ---------------------------------------------------------------

TEST_F(BillRunTest, FeesLessPrepaidAreTaxedAndEveryChargeIsOnTheRecord) {
  // Fees 100.00, prepaid 30.00 (withheld from deposits), 13 % HST.
  Merchant("M0000001");
  Charge("M0000001", "2026-11-10 10:00:00", "SETUP FEE", "100.00");
  AddFunding("M0000001", "2026-11-12 00:00:01", "SALE", "30.00", "R1");
  // Charges of every kind on one statement: dealer rows, maintenance.
  Merchant("M0000002", {{"MaintFee", "12.50"}, {"StateFee", "2.00"}});
  Charge("M0000002", "2026-11-03 10:00:00", "PAPER ROLLS", "20.00");
  DealerCharge("M0000002", "Dealer Charges", "5.00");
  DealerCharge("M0000002", "DEALER CHARGES", "1.25");

  BillRunOptions o = November();
  const BillRunResult r = Run(o);
  ASSERT_TRUE(r.ran);
  const auto st = Stored();
  ASSERT_EQ(st.count("M0000001"), 1u);
  const StoredRow& a = st.at("M0000001");
  EXPECT_EQ(a.fees, D("100.00"));
  EXPECT_EQ(a.prepaid, D("30.00"));
  EXPECT_EQ(a.tax, D("9.10"));
  EXPECT_EQ(a.total, D("79.10"));
  EXPECT_EQ(a.title, "November 2026");
  EXPECT_TRUE(a.hasPdf);
  // The stored record is the one the run built.
  ASSERT_EQ(a.data.size(), static_cast<size_t>(stmtel::Count));
  EXPECT_EQ(STMTEL(a.data, stmtel::Type).Text(), "MS");
  EXPECT_EQ(STMTEL(a.data, stmtel::Total).Number(), D("79.10"));
  EXPECT_EQ(STMTEL(a.data, stmtel::ChargeDate).DateValue(), Date::FromYMD(2026, 12, 5));
  EXPECT_TRUE(STMTEL(a.data, stmtel::Combined).Logical());
  EXPECT_EQ(Other(a.data, "SETUP FEE"), D("100"));
  int n = 0;
  EXPECT_EQ(Other(a.data, "ACCOUNT MAINTENANCE", &n), Decimal());
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Other(a.data, "STATEMENT CHARGE", &n), Decimal());
  EXPECT_EQ(n, 1);

  const StoredRow& b = st.at("M0000002");
  // 20.00 + 12.50 + 2.00 + dealer 6.25 = 40.75; tax 5.30 (5.2975).
  EXPECT_EQ(b.fees, D("40.75"));
  EXPECT_EQ(b.tax, D("5.30"));
  EXPECT_EQ(b.total, D("46.05"));
  const Array& dealer = STMTEL(b.data, stmtel::Dealer).Arr();
  Decimal dealerSum;
  for (const Value& d : dealer) dealerSum = dealerSum + d.Arr()[1].Number();
  EXPECT_EQ(dealerSum, D("6.25"));

  // The report rows and the categories add up to the statements.
  ASSERT_EQ(r.rows.size(), 2u);
  Decimal fees;
  for (const auto& row : r.rows) fees = fees + row.fees;
  Decimal cats;
  std::map<std::string, Decimal> byCat;
  for (const auto& [d, amt] : r.totals.List) {
    cats = cats + amt;
    byCat[d] = amt;
  }
  EXPECT_EQ(cats, fees);
  EXPECT_EQ(byCat["DEALER CHARGES"], D("6.25"));  // both spellings, one category
  EXPECT_EQ(byCat["ACCOUNT MAINTENANCE"], D("12.50"));
  // The charges are tagged with the month.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DlrCharge WHERE InStmt='20261101'"), 2);
  EXPECT_TRUE(Logged("M0000001 Bill generated $100.00"));
  EXPECT_TRUE(Logged("2 merchants selected"));
}

TEST_F(BillRunTest, AMonthIsTaxedAtTheRateOfItsEndDate) {
  // An Ontario provider and Ontario merchants: June 2010 ends on July 1st,
  // the first day of Ontario's HST, so June is taxed 13 %; May is taxed GST.
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal(5))));
  Merchant("M0000201");
  Charge("M0000201", "2010-05-10 10:00:00", "SETUP FEE", "100.00");
  Merchant("M0000202");
  Charge("M0000202", "2010-06-10 10:00:00", "SETUP FEE", "100.00");
  const struct {
    Date month;
    const char* merch;
    const char* tax;
  } cases[] = {{Date::FromYMD(2010, 5, 1), "M0000201", "5.00"},
               {Date::FromYMD(2010, 6, 1), "M0000202", "13.00"}};
  for (const auto& c : cases) {
    BillRunOptions o;
    o.period = SELMONTHPERIOD(c.month, false);
    o.merchIds = {c.merch};
    o.selected = true;
    ASSERT_TRUE(Run(o).ran);
    const MapRef row = SQLGETHASH(
        "SELECT FeesCharges, Taxes, Total FROM Statements WHERE Type='MS' AND MerchID=%1 "
        "AND `Date`=%2",
        c.merch, c.month.Text8());
    ASSERT_TRUE(row && row->Has("Taxes")) << c.merch;
    EXPECT_EQ(row->Get("FeesCharges").Number(), D("100.00")) << c.merch;
    EXPECT_EQ(row->Get("Taxes").Number(), D(c.tax)) << c.merch;
    EXPECT_EQ(row->Get("Total").Number(), D("100.00") + D(c.tax)) << c.merch;
  }
}

TEST_F(BillRunTest, FirstActivityIsTheEarlierOfTransactionsAndOneTimeCharges) {
  Merchant("M0000100");
  AddTx("M0000100", {{.amount = "5", .dt = "2026-09-03 10:00:00"}});
  Charge("M0000100", "2026-08-20 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000101");
  AddTx("M0000101", {{.amount = "5", .dt = "2026-09-03 10:00:00"}});
  Charge("M0000101", "2026-10-20 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000102");
  Charge("M0000102", "2026-10-21 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000103");  // nothing at all
  AddTx("M0000103", {{.amount = "5", .dt = "0000-00-00 00:00:00"}});  // a "never" date
  const struct {
    const char* id;
    Date want;
  } cases[] = {{"M0000100", Date::FromYMD(2026, 8, 20)},
               {"M0000101", Date::FromYMD(2026, 9, 3)},
               {"M0000102", Date::FromYMD(2026, 10, 21)},
               {"M0000103", Date::FromYMD(2026, 12, 14)}};
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(c.id);
  const auto many = BILLFIRSTTRANMANY(ids);
  for (const auto& c : cases) {
    EXPECT_EQ(BILLFIRSTTRAN(c.id), c.want) << c.id;
    auto it = many.find(c.id);
    EXPECT_EQ(it == many.end() ? Date::FromYMD(2026, 12, 14) : it->second, c.want) << c.id;
  }
  EXPECT_EQ(many.count("M0000103"), 0u);
}

TEST(BillTotalsTest, CategoriesMatchOnTheirFirstSixteenCharactersWithoutCase) {
  struct Case {
    std::vector<std::pair<std::string, const char*>> adds;
    std::vector<std::pair<std::string, const char*>> want;
  };
  const std::vector<Case> cases = {
      {{{"Dealer Charges", "5"}, {"DEALER CHARGES", "1.25"}}, {{"Dealer Charges", "6.25"}}},
      {{{"MONTHLY TERMINAL RENT A", "10"}, {"Monthly Terminal Rent B", "3"}},
       {{"MONTHLY TERMINAL RENT A", "13"}}},
      {{{"PAPER", "0"}, {"paper", "2"}, {"FEES", "1"}}, {{"paper", "2"}, {"FEES", "1"}}},
      // Short texts are padded on the left, so "FEE" and " FEE" meet.
      {{{"FEE", "1"}, {" FEE", "1"}, {"FEE ", "1"}}, {{"FEE", "2"}, {"FEE ", "1"}}},
  };
  for (const Case& c : cases) {
    BillTotals t;
    for (const auto& [d, a] : c.adds) t.AddCharge(d, D(a));
    ASSERT_EQ(t.List.size(), c.want.size()) << c.adds.front().first;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(t.List[i].first, c.want[i].first);
      EXPECT_EQ(t.List[i].second, D(c.want[i].second)) << c.want[i].first;
    }
  }
}

// ---- Who is billed ------------------------------------------------------------------------

TEST_F(BillRunTest, SkipsAndSuppressionAreLoggedAsTheOperatorReadsThem) {
  struct Case {
    std::string id;
    Pairs cols;
    Pairs cargo;
    std::vector<Tx> tx;         // transactions
    const char* charge;         // a November one-time charge, nullptr none
    const char* log;            // the run log's line, "" none
    bool statement;             // a statement is stored
  };
  const std::vector<Case> cases = {
      {"M0000010", {{"Status", "S"}}, {}, {{.amount = "10", .dt = "2026-11-05 10:00:00"}}, nullptr,
       "", false},  // not listed with "Bill Types" "A"
      {"M0000011", {}, {}, {{.amount = "10", .dt = "2026-12-05 10:00:00"}}, nullptr,
       "M0000011 Skipped - First Tran:20261205", false},
      {"M0000012", {}, {}, {}, nullptr, "M0000012 Skipped - First Tran:None", false},
      {"M0000013", {{"Plan", "3"}}, {}, {{.amount = "10", .dt = "2026-10-05 10:00:00"}}, nullptr,
       "M0000013  no-billing Billing Type", false},
      {"M0000014", {{"Plan", "3"}, {"MaintFee", "9"}}, {}, {}, "15.00", "M0000014 Bill generated $15.00",
       true},
      {"M0000015", {{"MaintFee", "7"}}, {}, {{.amount = "10", .dt = "2026-10-05 10:00:00"}},
       nullptr, "M0000015 Bill generated $7.00", true},
      {"M0000016", {{"MaintFee", "7"}}, {{"SupressBilling", "Y"}},
       {{.amount = "10", .dt = "2026-10-05 10:00:00"}}, nullptr,
       "M0000016  bill surpressed for no activity", false},
      {"M0000017", {{"Plan", "4"}}, {}, {{.amount = "10", .dt = "2026-10-05 10:00:00"}}, nullptr,
       "M0000017  bill surpressed for no activity", false},
  };
  for (const Case& c : cases) {
    Merchant(c.id, c.cols, c.cargo);
    AddTx(c.id, c.tx);
    if (c.charge) Charge(c.id, "2026-11-20 10:00:00", "ONE TIME", c.charge);
  }
  BillRunOptions o = November();
  EXPECT_EQ(std::count(o.merchIds.begin(), o.merchIds.end(), "M0000010"), 0);
  // A merchant deleted after the list was made.
  o.merchIds.insert(o.merchIds.begin(), "M0000009");
  Run(o);
  EXPECT_TRUE(Logged("M0000009 Error loading merchant data"));
  EXPECT_TRUE(op->Saw("Error loading merchant data\r\nMerchantID : M0000009"));
  const auto st = Stored();
  for (const Case& c : cases) {
    if (*c.log) {
      EXPECT_TRUE(Logged(c.log)) << c.log << "\n" << Log();
    }
    EXPECT_EQ(st.count(c.id), c.statement ? 1u : 0u) << c.id;
  }
  // No billing type: the charge alone, no maintenance or statement rows.
  const Array& nb = st.at("M0000014").data;
  EXPECT_EQ(STMTEL(nb, stmtel::Other).Arr().size(), 1u);
  EXPECT_EQ(st.at("M0000014").fees, D("15.00"));
  // A plan merchant without November activity still gets its statement.
  int n = 0;
  EXPECT_EQ(Other(st.at("M0000015").data, "ACCOUNT MAINTENANCE", &n), D("7"));
  EXPECT_EQ(Other(st.at("M0000015").data, "STATEMENT CHARGE"), Decimal());

  // With "Bill Types" "AS" the suspended merchant is listed and billed.
  ASSERT_TRUE(SETTSAVE("Bill Types", Value("AS")));
  BillRunOptions again = November(false);
  EXPECT_EQ(std::count(again.merchIds.begin(), again.merchIds.end(), "M0000010"), 1);
  BILLRUN(again);
  EXPECT_EQ(Stored().count("M0000010"), 1u);
}

// No add-on is billed: "Trans and Add-on" (5) is billed under its plan exactly
// as "Transactions" (2), and "Add-on Only" (4) gets its charges without plan
// billing, with the maintenance and statement rows.
TEST_F(BillRunTest, AddOnBillTypesBillNoAddOn) {
  const std::vector<Tx> month = {
      {.amount = "100.00", .dt = "2026-11-03 10:00:00", .entry = "T"},
      {.type = "RETU", .amount = "20.00", .dt = "2026-11-04 10:00:00"},
      {.type = "SETT", .card = "CREDIT", .amount = "80.00", .dt = "2026-11-04 23:00:00",
       .oper = "001"},
  };
  for (const auto& [id, billType] : std::vector<std::pair<std::string, std::string>>{
           {"M0000042", "2"}, {"M0000045", "5"}, {"M0000044", "4"}}) {
    Merchant(id, {{"Plan", billType}, {"CRDisc", "2"}, {"CRTxRate", "10"}, {"MaintFee", "3"}});
    AddTx(id, month);
    Charge(id, "2026-11-20 10:00:00", "PAPER ROLLS", "7.50");
    DealerCharge(id, "DEALER CHARGES", "1.25");
  }
  Run(November());
  const auto st = Stored();
  ASSERT_EQ(st.count("M0000042"), 1u);
  ASSERT_EQ(st.count("M0000045"), 1u);
  ASSERT_EQ(st.count("M0000044"), 1u);
  const Array& two = st.at("M0000042").data;
  const Array& five = st.at("M0000045").data;
  ASSERT_EQ(five.size(), two.size());
  for (int pos = 1; pos <= static_cast<int>(two.size()); ++pos) {
    if (pos == stmtel::MerchID || pos == stmtel::Address) continue;
    EXPECT_EQ(ARRTOSTR(Array{STMTEL(five, pos)}), ARRTOSTR(Array{STMTEL(two, pos)}))
        << "element " << pos;
  }
  EXPECT_FALSE(STMTEL(two, stmtel::CardRows).Arr().empty());
  EXPECT_TRUE(STMTEL(five, stmtel::AddOn).Arr().empty());
  // Add-on only: no card rows and no plan fees; the charge, the dealer row
  // and the maintenance and statement rows.
  const StoredRow& four = st.at("M0000044");
  EXPECT_TRUE(STMTEL(four.data, stmtel::CardRows).Arr().empty());
  EXPECT_TRUE(STMTEL(four.data, stmtel::AddOn).Arr().empty());
  EXPECT_EQ(Other(four.data, "PAPER ROLLS"), D("7.50"));
  EXPECT_EQ(Other(four.data, "ACCOUNT MAINTENANCE"), D("3"));
  int n = 0;
  Other(four.data, "STATEMENT CHARGE", &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(four.fees, D("11.75"));
}

// The month ends where the next begins: a merchant whose activity starts on
// the 1st of the next month, or who has none at all while the month is
// billed on that 1st, is not billed for it.
TEST_F(BillRunTest, ActivityFromTheDayAfterTheMonthIsNotActivityOfTheMonth) {
  const struct {
    const char* id;
    const char* now;    // when November is billed
    const char* first;  // the merchant's one transaction, nullptr none
    const char* log;    // "" when billed
  } cases[] = {
      {"M0000020", "20261214090000", "2026-12-01 00:00:00", "M0000020 Skipped - First Tran:20261201"},
      {"M0000021", "20261201090000", nullptr, "M0000021 Skipped - First Tran:None"},
      {"M0000022", "20261201090000", "2026-11-30 23:59:59", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    clock->Set(c.now);
    Merchant(c.id);
    if (c.first) AddTx(c.id, {{.amount = "5", .dt = c.first}});
    BillRunOptions o = November();
    o.merchIds = {c.id};
    Run(o);
    if (*c.log) {
      EXPECT_TRUE(Logged(c.log)) << Log();
    }
    EXPECT_EQ(Stored().count(c.id), *c.log ? 0u : 1u);
  }
}

// A chunk in which nobody is billed reads no charges: the charges are read
// for the merchants billed, and an empty list would be every merchant's.
TEST_F(BillRunTest, AChunkWithNobodyToBillReadsNoCharges) {
  Merchant("M0000130");
  AddTx("M0000130", {{.amount = "5", .dt = "2026-12-03 10:00:00"}});
  // Any read of the dealer charges now fails and says so.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE DlrCharge TO dlrcharge_away")) << OSERVER->Error();
  const BillRunResult r = Run(November());
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE dlrcharge_away TO DlrCharge")) << OSERVER->Error();
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(Logged("M0000130 Skipped - First Tran:20261203")) << Log();
  EXPECT_FALSE(SawPart("The charges could not be read")) << ::testing::PrintToString(op->Texts());
  EXPECT_EQ(r.statements, 0);
}

// ---- Delivery -------------------------------------------------------------------------------

TEST_F(BillRunTest, DeliveryPrintsAndMailsOnlyTotalsAboveOneDollar) {
  // Outside Canada: no tax, so the charge is the total.
  const Pairs outside = {{"HstProv", "12"}, {"Plan", "4"}};
  struct Case {
    std::string id;
    int stateType;
    std::string email;
    bool noNotify;
    const char* charge;
    int printed, fileCopies, mails;
  };
  const std::vector<Case> cases = {
      {"M0000020", 1, "", false, "1.00", 0, 0, 0},              // exactly 1.00: nothing
      {"M0000021", 1, "", false, "1.01", 1, 1, 0},              // mailed: printed and a file copy
      {"M0000022", 2, "shop22@example.com", false, "5.00", 0, 1, 1},  // electronic: mailed
      {"M0000023", 2, "shop23@example.com", true, "5.00", 0, 1, 0},   // NoBillNotify: nothing
      {"M0000024", 2, "", false, "5.00", 0, 1, 0},                    // no address: logged
  };
  for (const Case& c : cases) {
    Pairs cols = outside;
    cols.push_back({"StateType", std::to_string(c.stateType)});
    cols.push_back({"Email", c.email});
    Pairs cargo;
    if (c.noNotify) cargo.push_back({"NoBillNotify", "Y"});
    Merchant(c.id, cols, cargo);
    Charge(c.id, "2026-11-20 10:00:00", "ONE TIME", c.charge);
  }
  BillRunOptions o = November();
  o.printAll = o.printMailed = o.sendElectronic = true;
  o.subject = "Your November statement";
  const BillRunResult r = Run(o);
  for (const Case& c : cases) {
    const auto [printed, copies] = Printed(c.id);
    EXPECT_EQ(printed, c.printed) << c.id;
    EXPECT_EQ(copies, c.fileCopies) << c.id;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='" + c.id + "'"), c.mails) << c.id;
  }
  // The mail is the stored HTML statement under the run's subject.
  const MapRef mail = SQLGETHASH("SELECT Recip, Subject, Body, Html FROM MailOut WHERE MerchID='M0000022'");
  ASSERT_TRUE(mail && !mail->Empty());
  EXPECT_EQ(mail->Get("Recip").Text(), "shop22@example.com");
  EXPECT_EQ(mail->Get("Subject").Text(), "Your November statement");
  EXPECT_TRUE(mail->Get("Html").Logical());
  EXPECT_EQ(mail->Get("Body").Text(),
            SQLGETVALUE("SELECT Statement FROM Statements WHERE MerchID='M0000022'").Text());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ActivityLog WHERE Message='M0000024 is set up for "
                  "electronic delivery but has no e-mail address on file'"),
            1);
  EXPECT_EQ(r.mailed, 1);
  // Every merchant is on the report, collected or not.
  EXPECT_EQ(r.rows.size(), cases.size());
}

// ---- Runs that must leave things as they were ----------------------------------------------

TEST_F(BillRunTest, PreviewAndANoRerunStoreTagAndCollectNothing) {
  Merchant("M0000030");
  Charge("M0000030", "2026-11-10 10:00:00", "SETUP FEE", "40.00");
  Charge("M0000030", "2026-12-02 10:00:00", "DECEMBER FEE", "25.00");
  Merchant("M0000031", {{"StateType", "2"}, {"Email", "a@example.com"}});
  Charge("M0000031", "2026-12-03 10:00:00", "DECEMBER FEE", "25.00");

  // The preview: December so far.
  BillRunOptions p;
  p.preview = true;
  p.update = false;
  p.period = BILLRUNPERIOD(false, true);
  ASSERT_EQ(p.period.size(), 5u);
  EXPECT_EQ(p.period[0].Text(), "20261201");
  EXPECT_EQ(p.period[1].Text(), "20261214");
  EXPECT_EQ(p.period[2].Text(), "(Preview) December");
  p.printAll = p.printMailed = p.sendElectronic = true;  // ignored: no delivery
  p.merchIds = BILLGETMERCHLIST(true);
  const BillRunResult r = BILLRUN(p);
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.statements, 2);
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_TRUE(r.reported);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt IS NOT NULL AND InStmt<>''"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect"), 0);
  EXPECT_EQ(FilesUnder(PROGRAMPATH("EFTFiles")), 0u);
  EXPECT_EQ(Printed("M0000030"), (std::pair<int, int>{0, 0}));
  // The run file is headed as not stored and opened for the operator; it is
  // written in the "Temp" work folder, not the program folder's root.
  const std::string run = MEMOREAD(r.runFile);
  EXPECT_EQ(std::filesystem::path(r.runFile), std::filesystem::path(PROGRAMPATH("Temp/Billing_(Preview)_December.htm")));
  EXPECT_FALSE(std::filesystem::exists(PROGRAMPATH("Billing_(Preview)_December.htm")));
  EXPECT_EQ(run.rfind("<h1>Monthly Statements (Preview) December (all merchants)</h1><BR>"
                      "<h2>*** Database/website not updated ***</h2><br><HR>",
                      0),
            0u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(MEMOREAD(opened[0]), run);

  // A re-run of November answered "No": the same, with the change report.
  BillRunOptions no = November(false);
  no.update = false;
  const BillRunResult n = BILLRUN(no);
  EXPECT_EQ(n.statements, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt IS NOT NULL AND InStmt<>''"), 0);
  ASSERT_EQ(n.diffs.size(), 1u);
  EXPECT_TRUE(n.diffs[0].isNew);
  EXPECT_EQ(n.diffs[0].merchId, "M0000030");
  EXPECT_EQ(n.diffs[0].total, D("45.20"));  // 40.00 + 13 %
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect"), 0);
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(BillRunTest, RerunAfterAChangedChargeListsTheDifferencesAndCollectsNobodyTwice) {
  Merchant("M0000040");
  Charge("M0000040", "2026-11-10 10:00:00", "SETUP FEE", "40.00");
  Merchant("M0000041");
  Charge("M0000041", "2026-11-11 10:00:00", "SETUP FEE", "60.00");
  Merchant("M0000042");
  Charge("M0000042", "2026-11-12 10:00:00", "SETUP FEE", "10.00");
  const BillRunResult first = BILLRUN(November());
  ASSERT_EQ(first.stored, 3);
  EXPECT_TRUE(first.diffs.size() == 3u && first.diffs[0].isNew);
  const int64_t collected = Count("SELECT COUNT(*) FROM BillCollect WHERE Period='20261101'");
  EXPECT_EQ(collected, 3);

  // A late charge for one, a changed (untagged) amount for another, a new merchant.
  Charge("M0000041", "2026-11-28 10:00:00", "LATE FEE", "10.00");
  ASSERT_TRUE(OSERVER->Execute(
      "UPDATE merchant SET MaintFee=5 WHERE MerchID='M0000042'"));
  Merchant("M0000043");
  Charge("M0000043", "2026-11-20 10:00:00", "SETUP FEE", "20.00");

  BillRunOptions again = November(false);
  again.update = true;
  const BillRunResult r = BILLRUN(again);
  ASSERT_EQ(r.diffs.size(), 3u);
  struct Want {
    const char *id, *fees, *tax, *total;
    bool isNew;
  };
  const std::vector<Want> want = {{"M0000041", "10.00", "1.30", "11.30", false},
                                  {"M0000042", "5.00", "0.65", "5.65", false},
                                  {"M0000043", "20.00", "2.60", "22.60", true}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.diffs[i].merchId, want[i].id);
    EXPECT_EQ(r.diffs[i].fees, D(want[i].fees)) << want[i].id;
    EXPECT_EQ(r.diffs[i].tax, D(want[i].tax)) << want[i].id;
    EXPECT_EQ(r.diffs[i].prepaid, Decimal()) << want[i].id;
    EXPECT_EQ(r.diffs[i].total, D(want[i].total)) << want[i].id;
    EXPECT_EQ(r.diffs[i].isNew, want[i].isNew) << want[i].id;
  }
  // The change report was printed; the stored statements are replaced, one per merchant.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 4);
  EXPECT_EQ(Stored().at("M0000041").total, D("79.10"));  // 70.00 + 13 %
  // Nobody collected twice: one record per merchant of the month.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect WHERE Period='20261101' AND MerchID<>'M0000043'"),
            collected);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT MerchID FROM BillCollect GROUP BY MerchID, Period "
                  "HAVING COUNT(*)>1) d"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 5);
}

// ---- A run stopped half way, a refused statement -----------------------------------------------

// The menu's runs keep no difference rows beyond the change report's: a
// month of many merchants holds none for a current run.
TEST_F(BillRunTest, DifferenceRowsAreKeptOnlyForTheChangeReportUnlessAskedFor) {
  Merchant("M0000044");
  Charge("M0000044", "2026-11-10 10:00:00", "SETUP FEE", "40.00");
  Merchant("M0000045");
  Charge("M0000045", "2026-11-11 10:00:00", "SETUP FEE", "60.00");
  BillRunOptions first = November();
  first.keepDiffs = false;
  const BillRunResult a = BILLRUN(first);
  ASSERT_EQ(a.stored, 2);
  EXPECT_TRUE(a.diffs.empty());
  EXPECT_TRUE(BILLRUNSTATE().keepDiffs);  // the next run starts as before

  // A re-run of the month keeps the rows its change report prints.
  Charge("M0000045", "2026-11-28 10:00:00", "LATE FEE", "10.00");
  BillRunOptions again = November(false);
  again.update = true;
  again.keepDiffs = false;
  const size_t before = prints.size();
  const BillRunResult r = BILLRUN(again);
  ASSERT_EQ(r.diffs.size(), 1u);
  EXPECT_EQ(r.diffs[0].merchId, "M0000045");
  EXPECT_EQ(r.diffs[0].total, D("11.30"));
  bool changeReport = false;
  for (size_t i = before; i < prints.size(); ++i)
    if (prints[i]->docName == "Billing Change Report") {
      changeReport = true;
      EXPECT_NE(prints[i]->FindText("M0000045"), nullptr);
    }
  EXPECT_TRUE(changeReport);
}

TEST_F(BillRunTest, RunKilledHalfWayAndRunAgainBillsEachMerchantOnce) {
  for (int i = 0; i < 5; ++i) {
    const std::string id = "M000005" + std::to_string(i);
    Merchant(id, {{"StateType", "2"}, {"Email", "shop5" + std::to_string(i) + "@example.com"}});
    Charge(id, "2026-11-10 10:00:00", "SETUP FEE", "10.00");
    DealerCharge(id, "Terminal Rent", "3.00");
  }
  BillRunOptions o = November();
  o.sendElectronic = true;
  // The workstation dies while the third statement is being stored.
  BILLRUNSETSTOREHOOK([](const std::string& id) {
    if (id == "M0000052") throw std::runtime_error("killed");
  });
  EXPECT_THROW(BILLRUN(o), std::runtime_error);
  BILLRUNSETSTOREHOOK(nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 2);
  // The third merchant's mail went with its statement.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='M0000052'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DlrCharge WHERE InStmt='20261101'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE MerchantID='M0000052' AND InStmt IS NULL"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect"), 0);
  // The month's lock went with the run.
  EXPECT_EQ(SQLGETVALUE("SELECT IS_FREE_LOCK(%1)", Value(),
                        BILLRUNLOCKNAME({Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)}))
                .Number(),
            Decimal(1));

  const BillRunResult r = BILLRUN(o);
  EXPECT_EQ(r.stored, 5);
  // One mail per statement: the two stored before the stop are not mailed again.
  EXPECT_EQ(r.mailed, 3);
  for (int i = 0; i < 5; ++i) {
    const std::string id = "M000005" + std::to_string(i);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='" + id + "'"), 1) << id;
  }
  EXPECT_NE(r.log.find("M0000050 Statement e-mailed before, not sent again"), std::string::npos)
      << r.log;
  const auto st = Stored();
  ASSERT_EQ(st.size(), 5u);
  for (const auto& [id, row] : st) {
    // 10.00 + 3.00, 13 %: the tagged charges were read again, not lost or doubled.
    EXPECT_EQ(row.fees, D("13.00")) << id;
    EXPECT_EQ(row.total, D("14.69")) << id;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM DlrCharge WHERE InStmt='20261101'"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect WHERE Period='20261101'"), 5);
  // The two merchants stored before the stop changed nothing.
  EXPECT_EQ(r.diffs.size(), 3u);
}

// A run holds the merchant objects of one chunk (200 merchants) at a time:
// the second chunk's are read when it starts, the first chunk's are gone by
// then, and none is left once the run is done; the statements on both sides
// of the boundary are whole.
TEST_F(BillRunTest, MerchantObjectsAreHeldOneChunkAtATime) {
  for (int i = 1; i <= 201; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "M%07d", i);
    Merchant(id);
  }
  for (const char* id : {"M0000001", "M0000200", "M0000201"})
    Charge(id, "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  BillRunOptions o = November();
  ASSERT_EQ(o.merchIds.size(), 201u);
  // The merchant objects cached as each statement is stored.
  std::map<std::string, size_t> cached;
  BILLRUNSETSTOREHOOK([&](const std::string& id) { cached[id] = MERCHCACHESIZE(); });
  const BillRunResult r = Run(o);
  BILLRUNSETSTOREHOOK(nullptr);
  EXPECT_EQ(r.stored, 3);
  EXPECT_EQ(cached,
            (std::map<std::string, size_t>{{"M0000001", 200}, {"M0000200", 200}, {"M0000201", 1}}));
  EXPECT_EQ(MERCHCACHESIZE(), 0u);
  const auto st = Stored();
  ASSERT_EQ(st.size(), 3u);
  for (const auto& [id, row] : st) EXPECT_EQ(row.total, D("11.30")) << id;  // 10.00 + 13 %
}

// A statement e-mailed once is mailed again only when the operator asks,
// and then once more, not once per run.
TEST_F(BillRunTest, AStatementIsMailedAgainOnlyWhenTheOperatorAsks) {
  Merchant("M0000060", {{"StateType", "2"}, {"Email", "shop60@example.com"}});
  Charge("M0000060", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  BillRunOptions o = November();
  o.sendElectronic = true;
  EXPECT_EQ(Run(o).mailed, 1);
  EXPECT_EQ(Run(o).mailed, 0);
  o.resendMailed = true;
  EXPECT_EQ(Run(o).mailed, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='M0000060'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements WHERE Mailed IS NOT NULL"), 1);
}

TEST_F(BillRunTest, ALostConnectionStopsTheRunAndTheNextRunBillsEachMerchantOnce) {
  for (int i = 0; i < 4; ++i) {
    const std::string id = "M000009" + std::to_string(i);
    Merchant(id);
    Charge(id, "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  }
  // The server drops the connection while the second statement is written.
  BILLRUNSETSTOREHOOK([&](const std::string& id) {
    if (id == "M0000091") db->KillConnection(OSERVER->ThreadId());
  });
  const BillRunResult r = Run(November());
  BILLRUNSETSTOREHOOK(nullptr);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.reported);
  EXPECT_EQ(r.stored, 1);
  EXPECT_TRUE(SawPart("The connection to the server was lost; billing stopped at M0000091."));
  EXPECT_TRUE(Logged("Billing stopped: the connection to the server was lost"));

  // The workstation connects again and bills the month once more.
  const auto& i = db->Info();
  auto server = TMySQLServer::New(i.host, i.user, i.password, i.port);
  ASSERT_FALSE(server->NetErr());
  SQLSETSERVER(server);
  ASSERT_TRUE(SQLUSECOMPANY());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 1);
  const BillRunResult again = Run(November());
  EXPECT_FALSE(again.stopped);
  EXPECT_EQ(again.stored, 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect WHERE Period='20261101'"), 4);
  for (const auto& [id, row] : Stored()) EXPECT_EQ(row.total, D("11.30")) << id;
}

// A chunk's statements go to the server together, in one transaction; the
// rows, tags, log and report are those of statements stored one by one.
TEST_F(BillRunTest, AChunkStoredTogetherStoresWhatEachStoredOnItsOwnDoes) {
  Merchant("M0000070");
  Charge("M0000070", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000071", {{"HstProv", "12"}});
  Charge("M0000071", "2026-11-11 10:00:00", "PAPER ROLLS", "7.25");
  DealerCharge("M0000071", "PCI PROGRAM", "4.95");
  Merchant("M0000072");  // no activity: skipped, logged before the others
  Merchant("M0000073");
  Charge("M0000073", "2026-11-12 10:00:00", "SETUP FEE", "10.00");
  DealerCharge("M0000073", "PCI PROGRAM", "4.95");
  struct Outcome {
    std::vector<std::string> rows;
    int64_t tagged = 0, commits = 0;
    std::string log;
    size_t reportRows = 0;
    int stored = 0;
  };
  auto commits = [] {
    return Count("SELECT CAST(VARIABLE_VALUE AS UNSIGNED) FROM information_schema.SESSION_STATUS "
                 "WHERE VARIABLE_NAME='COM_COMMIT'");
  };
  auto run = [&] {
    Outcome out;
    const int64_t before = commits();
    const BillRunResult r = Run(November());
    out.commits = commits() - before;
    for (const Value& v : SQLGETLIST(
             "SELECT CONCAT_WS('|', id, MerchID, Type, `Date`, Title, FeesCharges, Taxes, Total, "
             "CardFees, MD5(Statement), MD5(StatePDF), DTPosted, MD5(StmtData), PrePaid) "
             "FROM Statements ORDER BY id"))
      out.rows.push_back(v.IsArray() ? v.Arr()[0].Text() : v.Text());
    out.tagged = Count("SELECT (SELECT COUNT(*) FROM posttran WHERE InStmt='20261101') + "
                       "(SELECT COUNT(*) FROM DlrCharge WHERE InStmt='20261101')");
    // The collection files are numbered on: the log up to them.
    out.log = r.log.substr(0, r.log.find("Collection files"));
    out.reportRows = r.rows.size();
    out.stored = r.stored;
    // The month as it was before it was billed.
    EXPECT_TRUE(OSERVER->Execute("DELETE FROM Statements"));
    EXPECT_TRUE(OSERVER->Execute("ALTER TABLE Statements AUTO_INCREMENT=1"));
    EXPECT_TRUE(OSERVER->Execute("DELETE FROM BillCollect"));
    EXPECT_TRUE(OSERVER->Execute("UPDATE posttran SET InStmt=NULL"));
    EXPECT_TRUE(OSERVER->Execute("UPDATE DlrCharge SET InStmt=NULL"));
    return out;
  };
  // Watching each statement's transaction stores each on its own.
  BILLRUNSETSTOREHOOK([](const std::string&) {});
  const Outcome alone = run();
  BILLRUNSETSTOREHOOK(nullptr);
  const Outcome together = run();
  EXPECT_EQ(alone.stored, 3);
  EXPECT_EQ(together.stored, 3);
  EXPECT_EQ(together.rows, alone.rows);
  EXPECT_EQ(alone.rows.size(), 3u);
  EXPECT_EQ(together.tagged, alone.tagged);
  EXPECT_EQ(alone.tagged, 5);
  EXPECT_EQ(together.log, alone.log);
  EXPECT_NE(together.log.find("M0000072 Skipped - First Tran:None"), std::string::npos);
  EXPECT_EQ(together.reportRows, alone.reportRows);
  // Three transactions became one.
  EXPECT_EQ(alone.commits - together.commits, 2) << alone.commits << " " << together.commits;
}

TEST_F(BillRunTest, AStatementTheServerRefusesIsNeitherTaggedNorCollected) {
  Merchant("M0000060");
  Charge("M0000060", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  // Beyond DECIMAL(10,2) once the statement charge is added: strict mode refuses it.
  Merchant("M0000061", {{"StateFee", "5"}, {"HstProv", "12"}});
  Charge("M0000061", "2026-11-10 10:00:00", "HUGE FEE", "99999999.99");
  Merchant("M0000062");
  Charge("M0000062", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  const BillRunResult r = Run(November());
  EXPECT_EQ(r.storeErrors, 1);
  EXPECT_TRUE(SawPart("SQL Error on Statement APPEND\r\n")) << ::testing::PrintToString(op->Texts());
  const auto st = Stored();
  EXPECT_EQ(st.count("M0000061"), 0u);
  EXPECT_EQ(st.size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE MerchantID='M0000061' AND InStmt IS NULL"), 1);
  ASSERT_EQ(r.rows.size(), 2u);
  for (const auto& row : r.rows) EXPECT_NE(row.merchId, "M0000061");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect WHERE MerchID='M0000061'"), 0);
  EXPECT_NE(Log().find("\r\nM0000061 Statement not stored: "), std::string::npos) << Log();
  // Its charges are in no category (the report would show them as
  // "UNCATEGORIZED CHARGES" against rows that leave them out), and as
  // nothing stored changed it is in no difference row.
  Decimal fees, cats;
  for (const auto& row : r.rows) fees = fees + row.fees;
  for (const auto& [d, amt] : r.totals.List) {
    EXPECT_NE(d, "HUGE FEE");
    cats = cats + amt;
  }
  EXPECT_EQ(cats, fees);
  EXPECT_EQ(r.diffs.size(), 2u);
  for (const auto& d : r.diffs) EXPECT_NE(d.merchId, "M0000061");

  // A selected run whose only statement is refused produced none.
  BillRunOptions sel = November(false);
  sel.selected = true;
  sel.merchIds = {"M0000061"};
  op->shown.clear();
  const size_t openedBefore = opened.size();
  const BillRunResult s = Run(sel);
  EXPECT_EQ(s.statements, 0);
  EXPECT_TRUE(op->Saw("No statements for selected billing and merchant list"));
  EXPECT_EQ(opened.size(), openedBefore);
}

TEST_F(BillRunTest, AMonthThatCannotBeReadIsNeitherBilledNorCollected) {
  Merchant("M0000120");
  Charge("M0000120", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  AddFunding("M0000120", "2026-11-10 09:00:00", "SALE", "30.00", "W1");
  // The ledger cannot be read: billing without it would charge the 30.00
  // withheld from the deposits a second time.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE funding TO funding_away")) << OSERVER->Error();
  const BillRunResult r = Run(November());
  EXPECT_EQ(r.stored, 0);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE InStmt='20261101'"), 0);
  EXPECT_NE(Log().find("\r\nM0000120 Not billed: the month's transactions could not be read: "),
            std::string::npos)
      << Log();
  EXPECT_TRUE(SawPart("The month's transactions could not be read:"));
  // Read again, the month is billed once with what was withheld.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE funding_away TO funding")) << OSERVER->Error();
  const BillRunResult again = Run(November());
  EXPECT_EQ(again.stored, 1);
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0].prepaid, D("30.00"));
}

TEST_F(BillRunTest, AChargeChangedOnAnotherWorkstationMidRunIsNotBilledWithTheOldAmount) {
  Merchant("M0000110");
  Charge("M0000110", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000111");
  const int64_t code = Charge("M0000111", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  auto ws2 = Workstation2();
  // After the run read it, the other workstation corrects the charge.
  BILLRUNSETSTOREHOOK([&](const std::string& id) {
    if (id == "M0000111") {
      ASSERT_TRUE(ws2->Execute(SQLSUBSTITUTE("UPDATE posttran SET Amount=12 WHERE PostCode=%1", code)));
    }
  });
  const BillRunResult r = Run(November());
  BILLRUNSETSTOREHOOK(nullptr);
  EXPECT_EQ(r.stored, 1);
  EXPECT_EQ(r.storeErrors, 1);
  EXPECT_EQ(Stored().count("M0000111"), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE PostCode=" + std::to_string(code) +
                  " AND InStmt IS NULL"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect WHERE MerchID='M0000111'"), 0);
  // The next run of the month bills the corrected amount.
  const BillRunResult again = Run(November());
  EXPECT_EQ(again.storeErrors, 0);
  EXPECT_EQ(Stored().at("M0000111").fees, D("12.00"));
}

// ---- Two workstations ------------------------------------------------------------------------

TEST_F(BillRunTest, ASecondWorkstationCannotBillTheSameMonth) {
  Merchant("M0000070");
  Charge("M0000070", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000071");
  Charge("M0000071", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  const std::string lock =
      BILLRUNLOCKNAME({Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)});
  auto ws2 = Workstation2();

  // While this workstation bills, the other cannot take the month...
  std::vector<int64_t> otherGot;
  BILLRUNSETSTOREHOOK([&](const std::string&) { otherGot.push_back(TryLock(*ws2, lock)); });
  BILLRUN(November());
  BILLRUNSETSTOREHOOK(nullptr);
  EXPECT_EQ(otherGot, (std::vector<int64_t>{0, 0}));
  ASSERT_TRUE(OSERVER->Execute("DELETE FROM Statements"));
  const int64_t collected = Count("SELECT COUNT(*) FROM BillCollect");

  // ...and while the other bills, this one is refused before writing anything.
  EXPECT_EQ(TryLock(*ws2, lock), 1);
  op->shown.clear();
  const BillRunResult r = BILLRUN(November());
  EXPECT_FALSE(r.ran);
  EXPECT_TRUE(SawPart("The billing of November 2026 is being run on another workstation."))
      << ::testing::PrintToString(op->Texts());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect"), collected);
  // Another month is free.
  BillRunOptions oct = November(false);
  oct.period = SELMONTHPERIOD(Date::FromYMD(2026, 10, 1));
  EXPECT_TRUE(BILLRUN(oct).ran);
}

// ---- The menu's five runs -----------------------------------------------------------------------

TEST_F(BillRunTest, MenuRunsAskTheirQuestionsAndStoreOnlyWhatTheOperatorChose) {
  BILLRUNINSTALL();
  for (const char* key : {"BILLMONTH(true,false,false)", "BILLMONTH(false,false,true)",
                          "BILLMONTH(false,true,true)", "BILLMONTH(false,false,false)",
                          "BILLMONTH(false,true,false)"})
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
  Merchant("M0000080");
  Charge("M0000080", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  Merchant("M0000081");
  Charge("M0000081", "2026-11-10 10:00:00", "SETUP FEE", "20.00");
  const std::string runFile = PROGRAMPATH("Billing_November_2026.htm");
  auto answerReRun = [](const char* button) {
    KitWhenModal([button](QWidget* m) {
      ASSERT_EQ(KitModalName(m), "ReRunBill");
      EXPECT_TRUE(KitClick("ReRunBill", button));
    });
  };

  // "Previous Selected Merchants", Yes, the first merchant ticked.
  op->Answer("November 2026");
  answerReRun("b_yes");
  op->Answer("1");
  BILLMONTH(false, true, false);
  auto st = Stored();
  EXPECT_EQ(st.size(), 1u);
  EXPECT_EQ(st.count("M0000080"), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BillCollect"), 0);  // selected runs collect nothing
  EXPECT_NE(std::find(op->status.begin(), op->status.end(), "M0000080[1 of 1] "),
            op->status.end());
  ASSERT_EQ(opened.size(), 1u);  // the run file, as a statement was produced
  EXPECT_EQ(MEMOREAD(opened[0]).rfind("<h1>Monthly Statements November 2026 (selected merchants)"
                                      "</h1><BR><HR>",
                                      0),
            0u);

  // "Previous Entire Billing" cancelled at the question: nothing at all.
  std::filesystem::remove(runFile);
  op->Answer("November 2026");
  answerReRun("b_cancel");
  BILLMONTH(false, false, false);
  EXPECT_FALSE(std::filesystem::exists(runFile));
  EXPECT_EQ(Stored().size(), 1u);

  // "Preview Selected Merchants" with nobody ticked.
  op->shown.clear();
  op->Answer("<cancel>");
  BILLMONTH(false, true, true);
  EXPECT_TRUE(op->Saw("No statements for selected billing and merchant list"));
  EXPECT_EQ(opened.size(), 1u);

  // "Current Month" of a month already billed asks first; No ends it.
  op->shown.clear();
  op->Answer("no");
  BILLMONTH(true, false, false);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text,
            "1 statements of November 2026 are already stored.\r\nBill the month again? "
            "Stored statements are replaced and nobody is collected twice.");
  EXPECT_EQ(Stored().size(), 1u);

  // "Previous Entire Billing" answered No: nothing stored, the run file opened.
  op->Answer("November 2026");
  answerReRun("b_no");
  BILLMONTH(false, false, false);
  EXPECT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM posttran WHERE MerchantID='M0000081' AND InStmt IS NULL"), 1);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(MEMOREAD(opened[1]).find("<h2>*** Database/website not updated ***</h2>"),
            std::string::npos);
}

// "Current Month" run again with e-mail ticked asks before mailing the
// statements e-mailed by the first run; No mails none of them.
TEST_F(BillRunTest, CurrentMonthRunAgainAsksBeforeMailingAgain) {
  BILLRUNINSTALL();
  Merchant("M0000086", {{"StateType", "2"}, {"Email", "shop86@example.com"}});
  Charge("M0000086", "2026-11-10 10:00:00", "SETUP FEE", "10.00");
  auto dialog = [] {
    KitWhenModal([](QWidget* m) {
      ASSERT_EQ(KitModalName(m), "CurrentBill");
      KitFill("CurrentBill", "checkbox_3", Value(true));
      KitClick("CurrentBill", "button_1");
    });
  };
  dialog();
  BILLMONTH(true, false, false);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='M0000086'"), 1);
  const std::string ask =
      "1 statements of November 2026 were e-mailed before.\r\nE-mail them again?";
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    op->shown.clear();
    op->Answer("yes");  // bill the month again
    dialog();
    op->Answer(answer);
    BILLMONTH(true, false, false);
    EXPECT_TRUE(op->Saw(ask)) << ::testing::PrintToString(op->Texts());
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID='M0000086'"), 2);
}

// ---- The run dialog ----------------------------------------------------------------------------

TEST_F(BillRunTest, RunDialogGivesTheDeliveryLettersAndTheMailTexts) {
  struct Case {
    bool f, m, e;
    bool cancel;
    std::string want;
  };
  const std::vector<Case> cases = {{true, false, false, false, "BF"},
                                   {false, true, true, false, "BME"},
                                   {true, true, true, false, "BFME"},
                                   {false, false, false, false, "B"},
                                   {true, true, true, true, ""}};
  for (const Case& c : cases) {
    BILLRUNSTATE() = BillRunState{};
    std::vector<bool> mailRowsShown;
    std::string title, tip;
    KitWhenModal([&](QWidget* m) {
      ASSERT_EQ(KitModalName(m), "CurrentBill");
      kit::Window& w = *KitFindWindow("CurrentBill");
      title = w.Title();
      tip = w["checkbox_2"].Get("ToolTip").Text();
      mailRowsShown.push_back(w["t_header"].Visible());
      KitFill("CurrentBill", "checkbox_1", Value(c.f));
      KitFill("CurrentBill", "checkbox_2", Value(c.m));
      KitFill("CurrentBill", "checkbox_3", Value(c.e));
      mailRowsShown.push_back(w["t_header"].Visible());
      if (c.e) {
        KitFill("CurrentBill", "t_header", Value("Statement for November"));
        KitFill("CurrentBill", "t_body", Value("Thank you"));
      }
      KitClick("CurrentBill", c.cancel ? "button_2" : "button_1");
    });
    EXPECT_EQ(BILLCURRENTBILLING("Monthly Billing (all Merchants)\r\nfor November 2026"), c.want);
    EXPECT_EQ(title, "Current Billing Cycle");
    EXPECT_EQ(tip, "This causes all statements for merchants setup as mailed to be printed");
    EXPECT_EQ(mailRowsShown, (std::vector<bool>{false, c.e}));
    const bool taken = c.e && !c.cancel;
    EXPECT_EQ(BILLRUNSTATE().subject, taken ? "Statement for November" : "Monthly Statement");
    EXPECT_EQ(BILLRUNSTATE().message, taken ? "Thank you" : "");
  }
}

// "Preview Monthly Billing" on a machine without printers: the report opens
// in the print preview anyway, named for its month, and "Save as PDF" there
// writes it; the results name the month and speak of no collection.
TEST_F(BillRunTest, PreviewWithoutAPrinterOpensThePreviewWithSaveAsPdf) {
  if (!QtPrinter::AvailablePrinters().empty()) GTEST_SKIP() << "this machine has printers";
  INSTALLQTPRINTER();
  INSTALLPRINTPREVIEW();
  Merchant("M0000095");
  Charge("M0000095", "2026-12-03 10:00:00", "SETUP FEE", "40.00");
  const std::string pdf = CPROGRAMFOLDER + "preview-december";
  op->Answer(pdf);  // the file "Save as PDF" asks for
  std::string title;
  bool saved = false;
  KitWhenModal([&](QWidget* m) {
    ASSERT_NE(m, nullptr);
    title = m->windowTitle().toStdString();
    if (QAction* save = m->findChild<QAction*>("a_savepdf")) {
      save->trigger();
      saved = true;
    }
    KitCloseBox(m);
  });
  BILLMONTH(false, false, true);
  SETPRINTERFACTORY(nullptr);
  QtPrinter::SetPreviewHandler(nullptr);

  EXPECT_EQ(title, "Billing Report (Preview) December - Print Preview");
  EXPECT_TRUE(saved);
  ASSERT_TRUE(std::filesystem::exists(pdf + ".pdf"));
  ProcessResult text = PROCESSRUN({"pdftotext", pdf + ".pdf", "-"});
  EXPECT_NE(text.output.find("MONTHLY SUMMARY - (Preview) December"), std::string::npos)
      << text.output;
  std::string results;
  for (const auto& s : op->shown)
    if (s.title == "Billing Results") results = s.text;
  EXPECT_NE(results.find("Billing (Preview) December: December 2026, 12/01/26 to 12/13/26 "
                         "(nothing stored)"),
            std::string::npos)
      << results;
  EXPECT_EQ(LowerAscii(results).find("collection"), std::string::npos) << results;
  EXPECT_FALSE(op->Saw("No default printer is installed"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements"), 0);
}

}  // namespace
