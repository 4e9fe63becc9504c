// The payout run on the real server: deposits and reserves, the bank files
// read back, settlement rows, settlement transactions, ledger marks, the
// funding report, the printed summary and the deposit mails; a run stopped
// after its bank files, a server that goes away in the middle of a merchant,
// a run stopped while its files were written, each finished by the restart
// without paying anyone twice; and a second workstation refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "acquirers/TFileLoad.h"
#include "acquirers/TransactionCls.h"
#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "demo/DailyFileGen.h"
#include "funding/FundPayout.h"
#include "funding/Funding.h"
#include "merchants/MerchantCls.h"
#include "platform/ProcessRun.h"
#include "platform/QtPrinter.h"
#include "shell/Holidays.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/EftReader.h"
#include "support/QtApp.h"
#include "support/TestDecimal.h"
#include "workflow/Tasks.h"

namespace fs = std::filesystem;

namespace {

// The program "dies" where a test throws this.
struct ProgramDied {};

// A scripted operator that can act when a question is put.
class HookedOperator : public ScriptedOperator {
 public:
  std::function<void(const std::string& title)> onQuestion;
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    if (onQuestion) onQuestion(title);
    return ScriptedOperator::YesNo(title, text, defaultNo);
  }
  bool OkCancel(const std::string& title, const std::string& text) override {
    if (onQuestion) onQuestion(title);
    return ScriptedOperator::OkCancel(title, text);
  }
  std::function<void(const std::string& text)> onStatus;
  void Status(const std::string& text) override {
    if (onStatus) onStatus(text);
    ScriptedOperator::Status(text);
  }
};

// The clear account numbers of the fixture: they may appear in bank files only.
const char* const kAccounts[] = {"7418529630", "8529637410", "9637418520", "123456789012",
                                 "5551234999"};

class PayoutTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    hooked = std::make_shared<HookedOperator>();
    op = hooked;
    SETOPERATOR(hooked);
    CUSER = "TESTER";
    MERCHCACHECLEAR();
    FUNDBALANCEFORGET();
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto rec = std::make_shared<PrintRecording>();
      prints.push_back(rec);
      return std::make_unique<RecordingPrinter>(rec);
    });
    TFILELOADINSTALL();
    Set("DJD CustNumCR", "12345");
    Set("DJD CustNumDB", "54321");
    Set("DJD ShortName", "CORVANTA PAY");
    Set("DJD Transit", "30099");
    Set("DJD Account", "7654321");
    Set("USB CoID CR", "1234567890");
    Set("USB CoID DB", "9876543210");
    Set("USB ShortName", "CORVANTA");
    Set("Company Name", "Corvanta Inc");
    Set("Website URL", "https://portal.example.com/");
    ASSERT_TRUE(SETTSAVECOMMON(HOLIDAYSETTING, Value(Array{Value("20261225"), Value("20270101")})));
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    FUNDSETTRANWRITER(nullptr);
    MERCHCACHECLEAR();
    FUNDBALANCEFORGET();
    DbFixture::TearDown();
  }

  void Set(const std::string& name, const std::string& value) {
    ASSERT_TRUE(SETTSAVE(name, Value(value)));
  }
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error(); }
  static long long Count(const std::string& sql) {
    return SQLGETVALUE(sql, Value(Decimal(-1))).Number().ToInt64();
  }
  static std::string Str(const std::string& sql) { return XTOC(SQLGETVALUE(sql, Value(""))); }
  static std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    for (const Value& v : SQLGETLIST(sql)) out.push_back(RTRIM(XTOC(v)));
    return out;
  }

  void Merchant(const std::string& id, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& cargo,
                const std::string& email = "") {
    TagValue tv;
    for (const auto& [k, v] : cargo) tv.Set(k, Value(v));
    Exec(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, Email, Cargo) VALUES (%1, %2, 'A', %3, %4)",
        id, name, email, tv.GetTVString()));
    MERCHCACHECLEAR();
  }
  // A ledger row as the daily-file posting leaves it.
  void Row(const std::string& merch, const std::string& type, const char* amount, const char* fees,
           const std::string& postDate, const std::string& file = "DEP1",
           const std::string& settNum = "") {
    const Decimal a = D(amount), f = D(fees);
    const std::string ref = "R" + std::to_string(++refs_);
    const Date day = Date::FromText8(postDate).AddDays(-1);
    Exec(SQLSUBSTITUTE(
        "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TranType, CardType, RefNum, "
        "SettNum, Amount, Fees, Total, Balance, Source, FundRef) VALUES (%1, %2, %3, %4, %5, "
        "'VISA', %6, %7, %8, %9, %10, 0, 'EL700123', %11)",
        DTTOSQL(day.Text8() + "120000"), DTTOSQL(postDate), file, merch, type, ref, settNum, a, f,
        a - f, "FR" + std::to_string(refs_)));
  }

  // The merchants of the main scenario (see each line) and their ledger.
  void Scenario() {
    auto funded = [](const char* freq, const char* payType, const std::string& acct) {
      std::vector<std::pair<std::string, std::string>> c = {
          {"IsFunding", "Y"}, {"FundingFreq", freq}, {"PayType", payType}};
      if (!acct.empty()) c.push_back({"FundingAcct", acct});
      return c;
    };
    // Daily, paid 499.55 into 0003-10001-7418529630.
    Merchant("D0000001", "Daily Deli", funded("D", "1", "0003100017418529630"), "deli@example.com");
    Row("D0000001", "SALE", "300.00", "9.00", "20261213080000");
    Row("D0000001", "SALE", "220.00", "6.60", "20261214070000");
    Row("D0000001", "RETU", "-5.00", "-0.15", "20261213090000");
    Row("D0000001", "SALE", "999.00", "0", "20261213090000", "PENDING");        // not yet in a file
    Row("D0000001", "SALE", "777.00", "0", "20261201090000", "DEP0", "09999");  // settled before
    // Daily, a negative period: 80.00 drawn from 0006-30003-9637418520.
    Merchant("D0000002", "Refund Shop", funded("D", "1", "0006300039637418520"),
             "refunds@example.com");
    Row("D0000002", "RETU", "-80.00", "0", "20261213100000");
    // Daily, no bank account: reported, not paid, not posted.
    Merchant("D0000003", "No Bank Cafe", funded("D", "1", ""));
    Row("D0000003", "SALE", "50.00", "0", "20261213100000");
    // Daily, ledger only.
    Merchant("D0000004", "Ledger Lane", funded("D", "7", ""));
    Row("D0000004", "SALE", "40.00", "1.00", "20261213100000");
    // Daily, a pay type the bank files do not take: reported, not posted.
    Merchant("D0000005", "Odd Pay", funded("D", "4", "0003100015551234999"));
    Row("D0000005", "SALE", "60.00", "0", "20261213100000");
    // Daily, nothing to pay.
    Merchant("D0000006", "Quiet Corner", funded("D", "1", "0003100015551234999"));
    // Daily, two days' delay: Monday's run takes rows posted up to Saturday.
    auto delayed = funded("D", "1", "0003100015551234999");
    delayed.push_back({"DelayDays", "2"});
    delayed.push_back({"NoBillNotify", "Y"});
    Merchant("D0000007", "Delayed Shop", delayed, "delayed@example.com");
    Row("D0000007", "SALE", "100.00", "0", "20261212235900");
    Row("D0000007", "SALE", "70.00", "0", "20261213000000");
    // Weekly with a 100.00 reserve: 345.00 net, 245.00 paid, 100.00 kept.
    auto weekly = funded("W", "1", "0004200028529637410");
    weekly.push_back({"ReserveMinimum", "100"});
    weekly.push_back({"GarLinID", "G77"});
    Merchant("W0000001", "Weekly Wares", weekly, "wares@example.com");
    Row("W0000001", "SALE", "200.00", "5.00", "20261210100000");
    Row("W0000001", "SALE", "155.00", "5.00", "20261211100000");
    // Monthly, paid by ACH to 021000021 / 123456789012.
    Merchant("M0000001", "Monthly Motors", funded("M", "2", "021000021123456789012"),
             "motors@example.com");
    Row("M0000001", "SALE", "1000.00", "30.00", "20261213100000");
    // Not funded.
    Merchant("N0000001", "Not Funded", {{"FundingFreq", "D"}, {"PayType", "1"}});
    Row("N0000001", "SALE", "10.00", "0", "20261213100000");
  }

  std::string Folder(const std::string& sub) { return CPROGRAMFOLDER + "EFTFiles/" + sub + "/"; }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The program dies at the question that posts the run, its bank files
  // written.
  void DieAtThePostingQuestion() {
    hooked->onQuestion = [](const std::string& title) {
      if (title == "Post Payout to Accounts") throw ProgramDied{};
    };
    op->Answer("yes");
    EXPECT_THROW(FUNDDAILYRUN(), ProgramDied);
    hooked->onQuestion = nullptr;
  }
  // Every bank file under EFTFiles, by path relative to it.
  std::set<std::string> BankFiles() {
    std::set<std::string> out;
    const fs::path root = CPROGRAMFOLDER + "EFTFiles";
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
    return out;
  }
  // {merchant: cents} of a bank file read back by the independent reader.
  std::map<std::string, int64_t> Paid(EftLayout layout, const std::string& path, bool credit) {
    const EftReadFile f = EftRead(layout, ReadAll(path));
    EXPECT_TRUE(f.Ok()) << path << ": " << (f.problems.empty() ? "" : f.problems[0]);
    std::map<std::string, int64_t> out;
    for (const EftReadItem& i : f.items) {
      EXPECT_EQ(i.credit, credit) << i.reference;
      out[i.reference] += i.cents;
    }
    return out;
  }
  // The daily run of the standard ledger, wholly posted: each settlement
  // (amount paid, balance kept, dated at the cut-off) and the ledger marks,
  // exactly the rows taken.
  void ExpectDailyRunPosted() {
    EXPECT_EQ(Settlements(), (std::map<std::string, std::string>{
                                 {"D0000001", "10001|499.55|499.55|0.00|2026-12-14 00:00:01"},
                                 {"D0000002", "10001|-80.00|-80.00|0.00|2026-12-14 00:00:01"},
                                 {"D0000004", "10001|39.00|39.00|0.00|2026-12-14 00:00:01"},
                                 {"D0000007", "10001|100.00|100.00|0.00|2026-12-12 00:00:01"},
                                 {"W0000001", "10001|245.00|245.00|100.00|2026-12-14 00:00:01"}}));
    EXPECT_EQ(Column("SELECT CONCAT(MerchID,':',COUNT(*)) FROM funding WHERE SettNum='10001' AND "
                     "TranType<>'SETT' GROUP BY MerchID ORDER BY MerchID"),
              (std::vector<std::string>{"D0000001:3", "D0000002:1", "D0000004:1", "D0000007:1",
                                        "W0000001:2"}));
  }

  std::map<std::string, std::string> Settlements() {
    std::map<std::string, std::string> out;
    for (const Value& v : SQLGETLIST(
             "SELECT MerchID, CONCAT(SettNum,'|',Amount,'|',Total,'|',Balance,'|',DateTime) FROM "
             "funding WHERE TranType='SETT' ORDER BY id")) {
      const Array& a = v.Arr();
      EXPECT_EQ(out.count(XTOC(a[0])), 0u) << "paid twice: " << XTOC(a[0]);
      out[XTOC(a[0])] = XTOC(a[1]);
    }
    return out;
  }
  const PrintRecording* Summary() const {
    for (auto it = prints.rbegin(); it != prints.rend(); ++it)
      if ((*it)->docName.starts_with("Funding Payout Summary")) return it->get();
    return nullptr;
  }
  // Answers for a whole run: the first box, then the posting box.
  void AnswerRun(const std::string& post = "yes") {
    op->Answer("yes");
    op->Answer(post);
  }
  bool SawLike(const std::string& part) const {
    for (const std::string& t : op->Texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  void ExpectNoClearAccount(const std::string& where, const std::string& text) {
    for (const char* a : kAccounts)
      EXPECT_EQ(text.find(a), std::string::npos) << where << " shows " << a;
  }

  std::shared_ptr<HookedOperator> hooked;
  std::vector<std::shared_ptr<PrintRecording>> prints;
  int refs_ = 0;
};

// ---- The deposit rules -----------------------------------------------------------------

TEST(PayoutRules, DepositFromOpeningBalancePeriodAndReserve) {
  struct Case {
    const char* what;
    const char *open, *net;
    bool reserve;
    const char *r, *deposit;
  };
  const Case cases[] = {
      {"no reserve, a period of 500.00", "0", "500.00", false, "0", "500.00"},
      {"no reserve, a negative period is drawn", "0", "-80.00", false, "0", "-80.00"},
      {"reserve 100.00 kept of 500.00", "0", "500.00", true, "100.00", "400.00"},
      {"reserve already held, 50.00 more", "100.00", "50.00", true, "100.00", "50.00"},
      {"reserve held, a negative period drawn, reserve stays", "100.00", "-30.00", true, "100.00",
       "-30.00"},
      {"less than the reserve: nothing paid", "0", "60.00", true, "100.00", "0"},
      {"negative balance under the reserve is drawn", "-20.00", "10.00", true, "100.00", "-10.00"},
      {"negative opening and negative period", "-20.00", "-5.00", true, "100.00", "-25.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FUNDDEPOSITOF(D(c.open), D(c.net), c.reserve, D(c.r)), D(c.deposit));
  }
}

TEST_F(PayoutTest, DueCodesAndRunDate) {
  // Holidays of the fixture: 2026-12-25 and 2027-01-01; here also Monday 2026-12-28.
  ASSERT_TRUE(SETTSAVECOMMON(
      HOLIDAYSETTING, Value(Array{Value("20261225"), Value("20261228"), Value("20270101")})));
  struct Case {
    const char* what;
    const char* date;
    bool weekly;
    const char* codes;
    const char* runDate;
    const char* refusal;
  };
  const Case cases[] = {
      {"daily mode, Monday", "20261214", false, "DW", "20261214", ""},
      {"daily mode, Tuesday", "20261215", false, "D", "20261215", ""},
      {"daily mode, Tuesday the 1st", "20261201", false, "DM", "20261201", ""},
      {"daily mode, Monday after the New Year holiday", "20270104", false, "DWM", "20270104", ""},
      {"daily mode, Tuesday after a Monday holiday", "20261229", false, "DW", "20261229", ""},
      {"daily mode, the Wednesday after", "20261230", false, "D", "20261230", ""},
      {"weekly mode, Wednesday the 3rd", "20270203", true, "DWM", "20270201", ""},
      {"weekly mode, Thursday the 17th", "20261217", true, "DW", "20261214", ""},
      {"weekly mode, Monday", "20261214", true, "", "20261214",
       "Weekly funding cannot be run before Tuesday"},
      {"weekly mode, Sunday", "20261213", true, "", "20261213",
       "Weekly funding cannot be run before Tuesday"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FundRunPlan p = FUNDRUNPLAN(Date::FromText8(c.date), c.weekly);
    EXPECT_EQ(p.codes, c.codes);
    EXPECT_EQ(p.runDate.Text8(), c.runDate);
    EXPECT_EQ(p.refusal, c.refusal);
  }
}

// ---- One merchant's settlement ---------------------------------------------------------

TEST_F(PayoutTest, SettlementTakesItsRowsComputesTheReserveAndRewritesBalances) {
  // 10 % of the sales posted in the last 30 days, at most 150.00.
  Merchant("R0000001", "Reserve Co",
           {{"IsFunding", "Y"},
            {"FundingFreq", "D"},
            {"ReservePercent", "10"},
            {"ReserveDays", "30"},
            {"ReserveMaximum", "150"}});
  Row("R0000001", "SALE", "1200.00", "12.00", "20261120100000");
  Row("R0000001", "SALE", "800.00", "8.00", "20261210100000");
  Row("R0000001", "SALE", "500.00", "5.00", "20261101100000");  // before the 30 days
  FundMerchSettle s = FundMerchSettle::New("R0000001", "10001", Date::FromYMD(2026, 12, 14));
  EXPECT_EQ(s.NumTran, 3);
  EXPECT_EQ(s.TotAmt, D("2500.00"));
  EXPECT_EQ(s.TotFees, D("25.00"));
  EXPECT_EQ(s.Reserve, D("150.00"));
  EXPECT_EQ(s.Deposit, D("2325.00"));
  EXPECT_EQ(s.CloseBal(), D("150.00"));
  // The running balance, row by row in DateTime order.
  EXPECT_EQ(
      Column("SELECT CONCAT(Balance,'') FROM funding WHERE MerchID='R0000001' ORDER BY DateTime"),
      (std::vector<std::string>{"495.00", "1683.00", "2475.00"}));

  // A reserve that splits a cent is rounded half away from zero: 2.5 % of 333.30 = 8.3325.
  // The 10 days start after midnight of 12/04: a sale posted at that very
  // moment is paid but not reserved.
  Merchant(
      "R0000002", "Cent Co",
      {{"IsFunding", "Y"}, {"FundingFreq", "D"}, {"ReservePercent", "2.5"}, {"ReserveDays", "10"}});
  Row("R0000002", "SALE", "333.30", "0", "20261212100000");
  Row("R0000002", "SALE", "100.00", "0", "20261204000000");
  s = FundMerchSettle::New("R0000002", "10001", Date::FromYMD(2026, 12, 14));
  EXPECT_EQ(s.NumTran, 2);
  EXPECT_EQ(s.Reserve, D("8.33"));
  EXPECT_EQ(s.Deposit, D("424.97"));

  // Two days' delay run on a Thursday: rows posted up to the end of Tuesday.
  Merchant("R0000003", "Late Co", {{"IsFunding", "Y"}, {"FundingFreq", "D"}, {"DelayDays", "2"}});
  Row("R0000003", "SALE", "10.00", "0", "20261215235959");
  Row("R0000003", "SALE", "20.00", "0", "20261216000000");
  s = FundMerchSettle::New("R0000003", "10001", Date::FromYMD(2026, 12, 17));
  EXPECT_EQ(s.Date, Date::FromYMD(2026, 12, 15));
  EXPECT_EQ(s.Deposit, D("10.00"));

  // The report: kinds by day, others listed, no zero printed.
  Merchant("R0000004", "Mixed Co", {{"IsFunding", "Y"}, {"FundingFreq", "D"}});
  Row("R0000004", "SALE", "100.00", "3.00", "20261213100000");
  Row("R0000004", "RETU", "-10.00", "0", "20261213110000");
  Row("R0000004", "AJMT", "-2.50", "0", "20261213120000");
  s = FundMerchSettle::New("R0000004", "10001", Date::FromYMD(2026, 12, 14));
  ASSERT_EQ(s.Daily.size(), 1u);
  EXPECT_EQ(s.Daily[0].day, Date::FromYMD(2026, 12, 12));
  EXPECT_EQ(s.Daily[0].sales, 10000);  // cents
  EXPECT_EQ(s.Daily[0].refunds, -1000);
  ASSERT_EQ(s.Others.size(), 1u);
  EXPECT_EQ(s.Others[0].type, "AJMT");
  const std::string html = s.HtmlReport();
  EXPECT_NE(html.find("Funding Report 12/14/26<BR>R0000004 Mixed Co<BR>Settlement Number: 10001"
                      "<BR>Bank Deposit Date: 12/14/26</H2>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>Fees Withheld</td><td style=\"text-align:right\">-3.00</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>Bank Deposit</td><td style=\"text-align:right\">(84.50)</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td >12/12/26</td><td >100.00</td><td >-10.00</td><td ></td><td "
                      ">90.00</td><td >3.00</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<H3>Adjustments</H3>"), std::string::npos);

  // No merchant: an empty settlement, whatever number and date it was asked for.
  s = FundMerchSettle::New("  ", "10001", Date::FromYMD(2026, 12, 10));
  EXPECT_EQ(s.MerchID, "");
  EXPECT_EQ(s.SettNum, "");
  EXPECT_EQ(s.Date, Date::FromYMD(2026, 12, 13));  // yesterday
  EXPECT_EQ(s.DepDate, Date::FromYMD(2026, 12, 14));
  EXPECT_TRUE(s.NoActivity());
}

// What a run holds of each merchant is packed: the lists come back as they
// were added, a day's sums merged as the plain table merged them (a day
// already there takes the row, also out of order), any id and any amount.
TEST(PayoutPacked, RowIdsAndDailyTablesComeBackAsAdded) {
  const std::vector<std::vector<int64_t>> idLists = {
      {}, {7}, {1, 2, 3, 4}, {900, 12, 12, 5000000000, 3}, {INT64_MAX, 0, INT64_MIN, -1, INT64_MAX},
  };
  for (const auto& ids : idLists) {
    FundIdList packed;
    for (int64_t id : ids) packed.push_back(id);
    EXPECT_EQ(packed.size(), ids.size());
    EXPECT_EQ(packed.empty(), ids.empty());
    EXPECT_EQ(packed.Unpacked(), ids);
  }

  const Date d1 = Date::FromYMD(2026, 12, 1), d2 = d1.AddDays(1), d9 = d1.AddDays(8);
  const int64_t big = int64_t(1) << 61;
  const std::vector<std::vector<FundDaily>> addLists = {
      {},
      {{d1, 100, 0, 0, 3}, {d1, 250, -40, 0, 7}},                 // one day twice
      {{d1, 1, 0, 0, 0}, {d2, 0, -1, 0, 0}, {d9, 0, 0, 99, -1}},  // days in order
      {{d9, 5, 0, 0, 0}, {d1, 6, 0, 0, 0}, {d9, 7, 0, 0, 1}, {d2, 0, 0, 0, 0}, {d1, 1, 1, 1, 1}},
      {{Date(), 10, 0, 0, 0},
       {d1, big, -big, big, -big},
       {Date(), -10, 0, 0, 0},
       {d1, big, 0, 0, 0}},
  };
  for (const auto& adds : addLists) {
    // The plain table as the run kept it before: find the day, else add it.
    std::vector<FundDaily> plain;
    FundDailyTable packed;
    for (const FundDaily& a : adds) {
      auto it = std::find_if(plain.begin(), plain.end(),
                             [&](const FundDaily& x) { return x.day == a.day; });
      if (it == plain.end()) {
        plain.push_back({a.day, 0, 0, 0, 0});
        it = plain.end() - 1;
      }
      it->sales += a.sales;
      it->refunds += a.refunds;
      it->transfers += a.transfers;
      it->fees += a.fees;
      packed.Add(a);
    }
    ASSERT_EQ(packed.size(), plain.size());
    size_t i = 0;
    for (const FundDaily& d : packed) {
      SCOPED_TRACE(i);
      ASSERT_LT(i, plain.size());
      EXPECT_EQ(d.day, plain[i].day);
      EXPECT_EQ(d.sales, plain[i].sales);
      EXPECT_EQ(d.refunds, plain[i].refunds);
      EXPECT_EQ(d.transfers, plain[i].transfers);
      EXPECT_EQ(d.fees, plain[i].fees);
      EXPECT_EQ(packed[i].fees, plain[i].fees);
      ++i;
    }
    EXPECT_EQ(i, plain.size());
  }
}

// The report's tables are written straight into the page; they are what the
// general table writer makes of the same cells (amounts at two decimals, a
// zero blank, texts escaped), whatever the amounts' sizes and signs.
TEST_F(PayoutTest, ReportTablesAreWhatTheGeneralTableWriterMakes) {
  Merchant("T0000001", "Tables & <Co>", {{"IsFunding", "Y"}, {"FundingFreq", "D"}});
  FundMerchSettle s;
  s.MerchID = "T0000001";
  s.SettNum = "10001";
  s.DepDate = Date::FromYMD(2026, 12, 14);
  const int64_t cents[] = {
      0,   1,      -1,       9,           -10,           99,           -99, 100, -100,
      101, 123456, -1234567, 99999999999, -100000000000, INT64_MAX / 2};
  Array dailyRows;
  auto cell = [](const Decimal& d) { return Value(d.IsZero() ? std::string() : d.ToFixed(2)); };
  auto money = [](int64_t c) { return Decimal::FromParts(c, 2); };
  Date day = Date::FromYMD(2026, 11, 20);
  for (size_t k = 0; k < std::size(cents); ++k, day = day.AddDays(k % 3 + 1)) {
    const FundDaily d{day, cents[k], cents[(k + 1) % std::size(cents)], cents[(k + 5) % 4],
                      -cents[k] / 3};
    s.Daily.Add(d);
    dailyRows.push_back(
        Value(Array{Value(day.Display()), cell(money(d.sales)), cell(money(d.refunds)),
                    cell(money(d.transfers)), cell(money(d.sales + d.refunds + d.transfers)),
                    cell(money(d.fees))}));
  }
  s.TotSales = D("1234.50");
  s.TotRefunds = D("-0.05");
  s.TotTransfers = D("0");
  s.TotFees = D("17.123");
  dailyRows.push_back(
      Value(Array{Value("Total"), cell(s.TotSales), cell(s.TotRefunds), cell(s.TotTransfers),
                  cell(s.TotSales + s.TotRefunds + s.TotTransfers), cell(s.TotFees)}));
  s.Others.push_back({"11/30/26", "AJMT", D("-2.50"), D("0"), "fix \"A\" & <b>"});
  s.Others.push_back({"12/01/26", "CHBK", D("1000000.00"), D("0.01"), ""});
  Array otherRows;
  for (const FundOther& o : s.Others)
    otherRows.push_back(Value(
        Array{Value(o.day), Value(o.type), cell(o.amount), cell(o.fees), Value(o.reference)}));

  const std::string html = s.HtmlReport();
  EXPECT_TRUE(
      html.starts_with("<H2>Funding Report 12/14/26<BR>T0000001 Tables &amp; "
                       "&lt;Co&gt;<BR>Settlement Number: 10001<BR>"));
  const std::string daily =
      "<BR><H3>Daily Sales</H3>\r\n" +
      HTMLARRTOTABLE(Value(Array{Value("Date"), Value("Sales"), Value("Refunds"),
                                 Value("Transfers"), Value("Total"), Value("Withheld")}),
                     Value(std::move(dailyRows)), "tran-detail") +
      "\r\n";
  const std::string others =
      "<H3>Adjustments</H3>\r\n" +
      HTMLARRTOTABLE(Value(Array{Value("Date"), Value("Type"), Value("Amount"), Value("Withheld"),
                                 Value("Description")}),
                     Value(std::move(otherRows)), "tran-detail") +
      "\r\n";
  EXPECT_TRUE(html.ends_with(daily + others)) << html;
  // Written into a buffer that holds a report already, it is the same text.
  std::string buffer = "<HR>";
  s.AppendHtmlReport(buffer);
  EXPECT_EQ(buffer, "<HR>" + html);
}

// The ledger rows are marked settled, and their balances rewritten, by runs
// of consecutive ids: the rows between runs that the settlement did not take
// (another merchant's, a pending one, one after the cut-off, one settled
// before) keep what they had.
TEST_F(PayoutTest, RowsBetweenTheTakenRunsKeepTheirBalanceAndStayUnsettled) {
  Merchant("G0000001", "Gaps Grocer",
           {{"IsFunding", "Y"}, {"FundingFreq", "D"}, {"FundingAcct", "0003100017418529630"}});
  Merchant("H0000001", "Held Hardware", {{"FundingFreq", "D"}, {"PayType", "1"}});
  Row("G0000001", "SALE", "10.00", "0", "20261210100000");
  Row("G0000001", "SALE", "20.00", "0", "20261210110000");
  Row("G0000001", "SALE", "30.00", "0", "20261211100000");
  Row("H0000001", "SALE", "5.00", "0", "20261211100000");              // not funded
  Row("G0000001", "SALE", "40.00", "0", "20261211100000", "PENDING");  // not yet in a file
  Row("G0000001", "SALE", "50.00", "0", "20261212100000");
  Row("G0000001", "SALE", "60.00", "0", "20261215100000");  // after the cut-off
  Row("G0000001", "SALE", "70.00", "0", "20261213100000");
  Row("G0000001", "RETU", "-5.00", "0", "20261213100000");
  Row("G0000001", "SALE", "80.00", "0", "20261213100000");
  Row("G0000001", "SALE", "90.00", "0", "20261201100000", "DEP0", "09999");  // settled before
  Row("G0000001", "SALE", "100.00", "0", "20261213100000");
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(
      Column("SELECT CONCAT(MerchID,' ',Amount,' ',SettNum,' ',Balance) FROM funding WHERE "
             "TranType<>'SETT' ORDER BY id"),
      (std::vector<std::string>{"G0000001 10.00 10001 10.00", "G0000001 20.00 10001 30.00",
                                "G0000001 30.00 10001 60.00", "H0000001 5.00  0.00",
                                "G0000001 40.00  0.00", "G0000001 50.00 10001 110.00",
                                "G0000001 60.00  0.00", "G0000001 70.00 10001 180.00",
                                "G0000001 -5.00 10001 175.00", "G0000001 80.00 10001 255.00",
                                "G0000001 90.00 09999 0.00", "G0000001 100.00 10001 355.00"}));
  EXPECT_EQ(Settlements(), (std::map<std::string, std::string>{
                               {"G0000001", "10001|355.00|355.00|0.00|2026-12-14 00:00:01"}}));
}

// A run of several groups of merchants writes each group's balances over a
// second connection while the next group is read: every balance is in the
// ledger when the operator is asked to post (and stays when he declines),
// also when no second connection can be made or the server refuses its
// writes (the program's connection writes them then), and the second
// connection is gone with the run.
TEST_F(PayoutTest, ManyGroupsHaveEveryBalanceWrittenBeforeThePostingQuestion) {
  const int merchants = 1100;  // three groups
  std::string merchSql = "INSERT INTO merchant (MerchID, Name, Status, Cargo) VALUES ";
  std::string rowSql =
      "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TranType, CardType, RefNum, "
      "Amount, Fees, Total, Balance, Source, FundRef) VALUES ";
  for (int i = 0; i < merchants; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "B%07d", i);
    merchSql += SQLSUBSTITUTE(std::string(i ? "," : "") + "(%1, %2, 'A', %3)", std::string(id),
                              "Shop " + std::to_string(i),
                              std::string("IsFunding=Y&FundingFreq=D&PayType=7&"));
    // Two rows a merchant: i + 1 and 1.00, so the balances are i + 1 and i + 2.
    for (int k = 0; k < 2; ++k) {
      const Decimal total(k == 0 ? i + 1 : 1);
      rowSql +=
          SQLSUBSTITUTE(std::string(i || k ? "," : "") +
                            "(%1, '2026-12-13 08:00:00', 'DEP1', %2, 'SALE', 'VISA', %3, "
                            "%4, 0, %4, 0, 'EL700123', %5)",
                        DTTOSQL(k == 0 ? "20261212100000" : "20261212110000"), std::string(id),
                        "R" + std::to_string(2 * i + k), total, "FR" + std::to_string(2 * i + k));
    }
  }
  Exec(merchSql);
  Exec(rowSql);
  const std::string wrongBalances =
      "SELECT COUNT(*) FROM funding WHERE Balance <> CAST(SUBSTRING(MerchID, 2) AS UNSIGNED) + "
      "IF(CAST(SUBSTRING(RefNum, 2) AS UNSIGNED) % 2 = 0, 1, 2)";
  // The server's connections by id: one closed a moment ago may still be listed.
  auto connections = [] {
    const std::vector<std::string> ids =
        Column("SELECT CONCAT(ID,'') FROM information_schema.PROCESSLIST");
    return std::set<std::string>(ids.begin(), ids.end());
  };
  enum class Twin { Writes, NotConnected, Refused };
  for (const Twin twin : {Twin::Writes, Twin::NotConnected, Twin::Refused}) {
    SCOPED_TRACE(int(twin));
    Exec("UPDATE funding SET Balance = 0");
    if (twin == Twin::NotConnected) {
      // The program's connection is the only one this account may have.
      Exec("ALTER USER CURRENT_USER() WITH MAX_USER_CONNECTIONS 1");
      ASSERT_TRUE(OSERVER->Reopen() && SQLUSECOMPANY());
    }
    if (twin == Twin::Refused) {
      Exec(
          "CREATE TRIGGER twin_refused BEFORE UPDATE ON funding FOR EACH ROW BEGIN IF "
          "CONNECTION_ID() <> " +
          std::to_string(OSERVER->ThreadId()) +
          " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'balance refused'; END IF; END");
    }
    MERCHCACHECLEAR();
    const std::set<std::string> connectionsBefore = connections();
    long long wrongAtQuestion = -1;
    hooked->onQuestion = [&](const std::string& title) {
      if (title == "Post Payout to Accounts") wrongAtQuestion = Count(wrongBalances);
    };
    AnswerRun("no");
    FUNDDAILYRUN();
    hooked->onQuestion = nullptr;
    if (twin == Twin::NotConnected) Exec("ALTER USER CURRENT_USER() WITH MAX_USER_CONNECTIONS 0");
    if (twin == Twin::Refused) Exec("DROP TRIGGER twin_refused");
    EXPECT_EQ(wrongAtQuestion, 0);
    EXPECT_EQ(Count(wrongBalances), 0);
    EXPECT_EQ(Column("SELECT CONCAT(Balance,'') FROM funding WHERE MerchID='B0001099' ORDER BY id"),
              (std::vector<std::string>{"1100.00", "1101.00"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE SettNum<>''"), 0);
    // The refused write is in the error log.
    std::ifstream log(PROGRAMPATH("QueryErrorLog.txt"));
    const std::string logged((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.find("balance refused") != std::string::npos, twin == Twin::Refused);
    // No connection the run opened is left (the server lets a closed one go
    // a moment after it is closed).
    std::vector<std::string> left;
    for (int wait = 0; wait < 50; ++wait) {
      left.clear();
      for (const std::string& id : connections())
        if (!connectionsBefore.count(id)) left.push_back(id);
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(left, std::vector<std::string>());
  }
}

// ---- The whole run ------------------------------------------------------------------

TEST_F(PayoutTest, BusinessDayRunPaysPostsReportsAndMailsEachDueMerchantOnce) {
  Scenario();
  AnswerRun();
  FUNDDAILYRUN();

  // What the operator saw.
  EXPECT_TRUE(
      op->Saw("Funding Payout\r\n\r\nWEEKLY \r\n\r\nRun Date : 12/14/26\r\nBank Date: "
              "12/15/26"));
  EXPECT_TRUE(op->Saw("Incomplete banking info for D0000003"));
  EXPECT_TRUE(op->Saw("Invalid PayType for  D0000005"));
  EXPECT_TRUE(
      op->Saw("Post these deposits to the merchant accounts?\r\nOnly proceed if this EFT "
              "file will be uploaded to the bank."));
  EXPECT_EQ(XTOC(SETTLOAD("Funding SettNum", Value(""), true)), "10001");

  // The bank files: credits and debits of the Canadian bank, nothing for ACH.
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0001_CR.dat", "DJD/DJD_0001_DB.dat"}));
  EXPECT_EQ(Paid(EftLayout::Cpa005, Folder("DJD") + "DJD_0001_CR.dat", true),
            (std::map<std::string, int64_t>{
                {"D0000001", 49955}, {"D0000007", 10000}, {"W0000001", 24500}}));
  EXPECT_EQ(Paid(EftLayout::Cpa005, Folder("DJD") + "DJD_0001_DB.dat", false),
            (std::map<std::string, int64_t>{{"D0000002", 8000}}));
  const EftReadFile cr = EftRead(EftLayout::Cpa005, ReadAll(Folder("DJD") + "DJD_0001_CR.dat"));
  ASSERT_EQ(cr.items.size(), 3u);
  EXPECT_EQ(cr.items[0].account, "7418529630");
  EXPECT_EQ(cr.items[0].date, "026349");  // the value date, 2026-12-15

  ExpectDailyRunPosted();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE MerchID IN ('D0000003','D0000005',"
                  "'M0000001','N0000001') AND SettNum<>''"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE FileName='PENDING' AND SettNum<>''"), 0);
  EXPECT_EQ(FUNDBALANCE("W0000001"), D("100.00"));
  EXPECT_EQ(FUNDBALANCE("D0000001"), D("999.00"));  // its pending row waits
  EXPECT_EQ(FUNDBALANCE("D0000007"), D("70.00"));   // the row after its cut-off waits
  // The settlement transactions.
  EXPECT_EQ(Column("SELECT CONCAT(MerchantID,'|',RefNum,'|',Amount,'|',UserFee,'|',ResponseStr,'|',"
                   "CardType,'|',Oper) FROM `transaction` WHERE TranType='SETT' ORDER BY "
                   "MerchantID"),
            (std::vector<std::string>{"D0000001|10001|515.00|15.45|Settled $515.00|FUND|001",
                                      "D0000002|10001|-80.00|0.00|Settled $-80.00|FUND|001",
                                      "D0000004|10001|40.00|1.00|Settled $40.00|FUND|001",
                                      "D0000007|10001|100.00|0.00|Settled $100.00|FUND|001",
                                      "W0000001|10001|355.00|10.00|Settled $355.00|FUND|001"}));

  // The funding report.
  const std::string rep = MEMOREAD(CPROGRAMFOLDER + "FundingRep_10001.html");
  EXPECT_TRUE(rep.starts_with("<HTML><H3>Settlement Num: 10001 - December 14, 2026</H3><BR><HR>"));
  EXPECT_TRUE(rep.ends_with("<BR></HTML>"));
  for (const char* id :
       {"D0000001", "D0000002", "D0000003", "D0000004", "D0000005", "D0000007", "W0000001"})
    EXPECT_NE(rep.find(std::string("<BR>") + id + " "), std::string::npos) << id;
  EXPECT_EQ(rep.find("D0000006"), std::string::npos);  // nothing to report
  ExpectNoClearAccount("the funding report", rep);

  // The deposit mails: one per posted merchant with an address, unless it asked for none.
  EXPECT_EQ(Column("SELECT CONCAT(MerchID,'|',Recip,'|',Subject,'|',Html) FROM MailOut ORDER BY "
                   "MerchID"),
            (std::vector<std::string>{
                "D0000001|deli@example.com|Bank Deposit Report - D0000001 10001|1",
                "D0000002|refunds@example.com|Bank Deposit Report - D0000002 10001|1",
                "W0000001|wares@example.com|Bank Deposit Report - W0000001 10001|1"}));
  const std::string body = Str("SELECT Body FROM MailOut WHERE MerchID='W0000001'");
  EXPECT_TRUE(
      body.starts_with("<HTML><HEAD><BODY><H2>Funding Report 12/15/26<BR>W0000001 Weekly "
                       "Wares<BR>Settlement Number: 10001<BR>Bank Deposit Date: 12/15/26"));
  EXPECT_NE(
      body.find("<td>New Balance</td><td style=\"text-align:right\">100.00</td><td>Reserve</td>"),
      std::string::npos);
  EXPECT_NE(body.find("is avalable in <a href=\"https://portal.example.com/\" "
                      "target=\"_blank\">Vellichor</a>.<style>"),
            std::string::npos);
  EXPECT_TRUE(body.ends_with("</style></BODY></HTML>"));
  for (const std::string& b : Column("SELECT Body FROM MailOut")) ExpectNoClearAccount("a mail", b);
  ExpectNoClearAccount("the settlement rows",
                       Str("SELECT GROUP_CONCAT(Cargo) FROM funding WHERE TranType='SETT'"));
  for (const std::string& t : op->Texts()) ExpectNoClearAccount("a box", t);

  // The printed summary.
  const PrintRecording* sum = Summary();
  ASSERT_NE(sum, nullptr);
  EXPECT_TRUE(sum->ended);
  EXPECT_TRUE(sum->preview);
  EXPECT_EQ(sum->setup.paper, PaperSize::Letter);
  EXPECT_TRUE(sum->setup.monochrome);
  EXPECT_NE(sum->FindText("FUNDING PAYOUT SUMMARY"), nullptr);
  EXPECT_NE(sum->FindText("Settlement Num: 10001 - December 14, 2026"), nullptr);
  EXPECT_NE(sum->FindText("8 merchants, 7 EFT entries, Overall Totals"), nullptr);
  EXPECT_NE(sum->FindText("EFT Push File : EFT_CR_0001"), nullptr);
  EXPECT_NE(sum->FindText("3 deposits"), nullptr);
  EXPECT_NE(sum->FindText("844.55 DB"), nullptr);
  EXPECT_NE(sum->FindText("EFT Pull File : EFT_DB_0001"), nullptr);
  EXPECT_NE(sum->FindText("1 withdrawls"), nullptr);
  EXPECT_NE(sum->FindText("80.00 CR"), nullptr);
  EXPECT_NE(sum->FindText("Ledger Lane Ledger"), nullptr);
  EXPECT_NE(sum->FindText("-39.00"), nullptr);
  EXPECT_EQ(sum->FindText("Quiet Corner"), nullptr);
  for (const PrintItem& t : sum->Texts()) ExpectNoClearAccount("the summary", t.text);
  // The Garrowline page of its one merchant.
  const PrintItem* gar = sum->FindText("Garrowline Funding DEPOSIT SUMMARY");
  ASSERT_NE(gar, nullptr);
  EXPECT_EQ(gar->page, 2);
  std::vector<std::string> page2;
  for (const PrintItem& t : sum->Texts(2)) page2.push_back(t.text);
  EXPECT_EQ(page2, (std::vector<std::string>{"Garrowline Funding DEPOSIT SUMMARY",
                                             "Settlement Num: 10001 - December 14, 2026",
                                             "W0000001", "G77", "Weekly Wares", "245.00",
                                             "Bank on File", "Total Garrowline", "245.00"}));
  // The line of the reserve merchant: opening, gross, fees, net, deposit, reserve.
  const PrintItem* w = sum->FindText("W0000001");
  ASSERT_NE(w, nullptr);
  std::vector<std::string> line;
  for (const PrintItem& t : sum->Texts())
    if (t.row == w->row) line.push_back(t.text);
  EXPECT_EQ(line, (std::vector<std::string>{"W0000001", "Weekly Wares", "0.00", "355.00", "-10.00",
                                            "345.00", "245.00", "100.00", "EFT"}));

  // The run is recorded as done, and the alert's date moved.
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "D");
  EXPECT_EQ(XTOC(SETTLOAD("LastFundingRun", Value(""), true)), "20261214");
  EXPECT_EQ(XTOC(SETTLOAD("FundingRunLastMerch", Value(""), true)), "DONE");

  // The same day again pays nobody twice: no bank file, no second settlement.
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0001_CR.dat", "DJD/DJD_0001_DB.dat"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT'"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT'"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 3);

  // A row posted since is paid by a third run of the day: a second settlement
  // row on the same date, kept apart by its settlement number.
  Row("D0000001", "SALE", "12.00", "0", "20261214100000");
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(Column("SELECT CONCAT(RefNum,'|',SettNum,'|',Amount,'|',DateTime) FROM funding WHERE "
                   "MerchID='D0000001' AND TranType='SETT' ORDER BY id"),
            (std::vector<std::string>{"10001|10001|499.55|2026-12-14 00:00:01",
                                      "10003|10003|12.00|2026-12-14 00:00:01"}));
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10003'"), "D");
}

TEST_F(PayoutTest, RunsAroundHolidaysTakeTheirFrequenciesAndBankDates) {
  struct Case {
    const char* clock;
    const char* kind;
    const char* bankDate;
    const char* cpaDue;  // the value date in the Canadian file
    std::set<std::string> paid;
  };
  const Case cases[] = {
      // The Monday after the New Year holiday: first business day of its week and month.
      {"20270104093000",
       "WEEKLY MONTHLY",
       "01/05/27",
       "027005",
       {"D0000001", "M0000001", "W0000001"}},
      // Christmas Eve: the bank date skips the holiday and the weekend.
      {"20261224093000", "DAILY", "12/28/26", "026362", {"D0000001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    TearDown();
    SetUp();
    clock->Set(c.clock);
    const Date today = Date::FromText8(c.clock);
    const std::string posted = today.AddDays(-1).Text8() + "100000";
    Merchant("D0000001", "Daily Deli",
             {{"IsFunding", "Y"}, {"FundingFreq", "D"}, {"FundingAcct", "0003100017418529630"}});
    Row("D0000001", "SALE", "10.00", "0", posted);
    Merchant("W0000001", "Weekly Wares",
             {{"IsFunding", "Y"}, {"FundingFreq", "W"}, {"FundingAcct", "0004200028529637410"}});
    Row("W0000001", "SALE", "20.00", "0", posted);
    Merchant("M0000001", "Monthly Motors",
             {{"IsFunding", "Y"},
              {"FundingFreq", "M"},
              {"PayType", "2"},
              {"FundingAcct", "021000021123456789012"}});
    Row("M0000001", "SALE", "1000.00", "30.00", posted);
    AnswerRun();
    FUNDDAILYRUN();
    EXPECT_TRUE(SawLike(std::string(c.kind) + "\r\n\r\nRun Date : " + today.Display() +
                        "\r\nBank Date: " + c.bankDate));
    std::set<std::string> paid;
    for (const auto& [merch, row] : Settlements()) paid.insert(merch);
    EXPECT_EQ(paid, c.paid);
    const EftReadFile cpa = EftRead(EftLayout::Cpa005, ReadAll(Folder("DJD") + "DJD_0001_CR.dat"));
    ASSERT_FALSE(cpa.items.empty());
    EXPECT_EQ(cpa.items[0].date, c.cpaDue);
    if (c.paid.count("M0000001")) {
      EXPECT_EQ(Paid(EftLayout::Nacha, Folder("USBank") + "USBank_0001_CR.ach", true),
                (std::map<std::string, int64_t>{{"M0000001", 97000}}));
    } else {
      EXPECT_FALSE(fs::exists(Folder("USBank")));
    }
  }
}

TEST_F(PayoutTest, WeeklyRunTellsTheMerchantTheDayItsMoneyMoves) {
  // Tuesday: the weekly run is dated Monday, but the money moves on the
  // business day after today.
  clock->Set("20261215093000");
  ASSERT_TRUE(SETTSAVE("FundWeekly", Value(true)));
  Merchant("W0000001", "Weekly Wares",
           {{"IsFunding", "Y"}, {"FundingFreq", "W"}, {"FundingAcct", "0004200028529637410"}},
           "wares@example.com");
  Row("W0000001", "SALE", "20.00", "0", "20261212100000");
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_TRUE(SawLike("WEEKLY \r\n\r\nRun Date : 12/14/26\r\nBank Date: 12/16/26"));
  const EftReadFile cpa = EftRead(EftLayout::Cpa005, ReadAll(Folder("DJD") + "DJD_0001_CR.dat"));
  ASSERT_EQ(cpa.items.size(), 1u);
  EXPECT_EQ(cpa.items[0].date, "026350");  // 2026-12-16
  const std::string body = Str("SELECT Body FROM MailOut WHERE MerchID='W0000001'");
  EXPECT_TRUE(body.starts_with("<HTML><HEAD><BODY><H2>Funding Report 12/16/26<BR>"));
  EXPECT_NE(body.find("Bank Deposit Date: 12/16/26"), std::string::npos);
  EXPECT_EQ(Str("SELECT BankDate FROM FundPayRun WHERE SettNum='10001'"), "12/16/26");
}

TEST_F(PayoutTest, MerchantsOfAConsolidatedAccountArePostedOnceAlsoWhenTheyNetToNothing) {
  // Two accounts shared by two merchants each: one nets to nothing (no entry
  // in any file), the other to one credit entry.
  ASSERT_TRUE(SETTSAVE("BankConsolidate", Value(Array{Value("0003-10001-7418529630"),
                                                      Value("0004-20002-8529637410")})));
  auto funded = [](const char* acct) {
    return std::vector<std::pair<std::string, std::string>>{
        {"IsFunding", "Y"}, {"FundingFreq", "D"}, {"FundingAcct", acct}};
  };
  Merchant("C0000001", "Even One", funded("0003100017418529630"));
  Row("C0000001", "SALE", "100.00", "0", "20261213100000");
  Merchant("C0000002", "Even Two", funded("0003100017418529630"));
  Row("C0000002", "RETU", "-100.00", "0", "20261213100000");
  Merchant("C0000003", "Net One", funded("0004200028529637410"));
  Row("C0000003", "SALE", "50.00", "0", "20261213100000");
  Merchant("C0000004", "Net Two", funded("0004200028529637410"));
  Row("C0000004", "SALE", "30.00", "0", "20261213100000");

  // The program dies at the posting question; the restart posts the run.
  DieAtThePostingQuestion();
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0001_CR.dat"}));
  EXPECT_EQ(Paid(EftLayout::Cpa005, Folder("DJD") + "DJD_0001_CR.dat", true),
            (std::map<std::string, int64_t>{{"CONS0002", 8000}}));
  EXPECT_EQ(Column("SELECT CONCAT(MerchID,':',State,':',Entry) FROM FundPayItem ORDER BY MerchID"),
            (std::vector<std::string>{"C0000001:W:CONS0001", "C0000002:W:CONS0001",
                                      "C0000003:W:CONS0002", "C0000004:W:CONS0002"}));
  op->Answer("ok");
  FUNDRESTARTPOST();

  EXPECT_EQ(Settlements(), (std::map<std::string, std::string>{
                               {"C0000001", "10001|100.00|100.00|0.00|2026-12-14 00:00:01"},
                               {"C0000002", "10001|-100.00|-100.00|0.00|2026-12-14 00:00:01"},
                               {"C0000003", "10001|50.00|50.00|0.00|2026-12-14 00:00:01"},
                               {"C0000004", "10001|30.00|30.00|0.00|2026-12-14 00:00:01"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType<>'SETT' AND SettNum<>'10001'"), 0);
  for (const char* m : {"C0000001", "C0000002", "C0000003", "C0000004"})
    EXPECT_EQ(FUNDBALANCE(m), D("0.00")) << m;
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "D");

  // Nothing is left to pay or to post.
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0001_CR.dat"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT'"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT'"), 4);
}

TEST_F(PayoutTest, OnAHolidayTheRunDoesNotStart) {
  clock->Set("20261225093000");
  Scenario();
  FUNDDAILYRUN();
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Can only submit a file on a business day"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Settings WHERE VarName='Funding SettNum'"), 0);
}

TEST_F(PayoutTest, RunWithNoMerchantDueStopsAndCountsAsNotRun) {
  Merchant("N0000001", "Not Funded", {{"FundingFreq", "D"}, {"PayType", "1"}});
  Merchant("M0000001", "Monthly Motors", {{"IsFunding", "Y"}, {"FundingFreq", "M"}});
  op->Answer("yes");
  FUNDDAILYRUN();  // Monday the 14th: daily and weekly merchants only
  ASSERT_FALSE(op->shown.empty());
  const auto& last = op->shown.back();
  EXPECT_EQ(last.kind, MsgKind::Stop);
  EXPECT_EQ(last.title, "Funding Payout");
  EXPECT_EQ(last.text, "No funding merchants due to be paid today");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayRun"), 0);
  EXPECT_EQ(XTOC(SETTLOAD("LastFundingRun", Value("20000101"), true)), "20000101");
}

// ---- Stopped runs and the restart -----------------------------------------------------------

TEST_F(PayoutTest, RunStoppedAfterTheBankFilesIsPostedByTheRestartAndPaysNobodyTwice) {
  Scenario();
  // The program dies while the operator is asked to post.
  DieAtThePostingQuestion();
  const std::set<std::string> files = BankFiles();
  const std::string crBytes = ReadAll(Folder("DJD") + "DJD_0001_CR.dat");
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT'"), 0);
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "W");

  // A new run is refused, naming the files already out, and draws no number.
  op->shown.clear();
  FUNDDAILYRUN();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_NE(op->shown[0].text.find("Payout run 10001 has not been posted to the end."),
            std::string::npos);
  EXPECT_NE(op->shown[0].text.find("Desjardins: EFTFiles/DJD/DJD_0001_CR.dat"), std::string::npos);
  EXPECT_NE(op->shown[0].text.find("Desjardins: EFTFiles/DJD/DJD_0001_DB.dat"), std::string::npos);
  EXPECT_EQ(XTOC(SETTLOAD("Funding SettNum", Value(""), true)), "10001");

  // The restart posts exactly what the files pay.
  op->shown.clear();
  op->Answer("ok");
  FUNDRESTARTPOST();
  ASSERT_FALSE(op->shown.empty());
  EXPECT_NE(op->shown[0].text.find("Restart the posting of the last Funding Run ?\r\nSettlement "
                                   "Number: 10001\r\nFailed at merchant: D0000001"),
            std::string::npos);
  EXPECT_NE(op->shown[0].text.find("DJD_0001_CR.dat"), std::string::npos);
  EXPECT_EQ(BankFiles(), files);
  EXPECT_EQ(ReadAll(Folder("DJD") + "DJD_0001_CR.dat"), crBytes);
  const auto sett = Settlements();
  EXPECT_EQ(sett.size(), 5u);
  EXPECT_EQ(sett.at("W0000001"), "10001|245.00|245.00|100.00|2026-12-14 00:00:01");
  EXPECT_EQ(sett.at("D0000001"), "10001|499.55|499.55|0.00|2026-12-14 00:00:01");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT'"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 3);
  EXPECT_EQ(Str("SELECT Body FROM MailOut WHERE MerchID='D0000001'").find("12/15/26") !=
                std::string::npos,
            true);
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "D");
  EXPECT_EQ(XTOC(SETTLOAD("LastFundingRun", Value(""), true)), "20261214");

  // Running again pays nobody twice.
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(BankFiles(), files);
  EXPECT_EQ(Settlements().size(), 5u);
  // And a second restart has nothing to do.
  op->shown.clear();
  FUNDRESTARTPOST();
  EXPECT_TRUE(
      op->Saw("The last funding run seems to be complete\r\nThere is no unfinished "
              "posting to restart."));
}

// The server connection is killed while W0000001's settlement transaction is
// written. Merchants are posted a chunk at a time (the merchants taking part,
// in order: D0000001, D0000002, D0000003 refused, D0000004, D0000005 refused,
// D0000007, W0000001): a chunk committed before stays posted, the killed one
// is rolled back whole, and its merchants are then tried one by one on the
// dead connection, so the posting stops at the chunk's first merchant.
struct KillCase {
  size_t chunk;
  bool batchWriter;  // the writer takes the chunk's rows in one call
  const char* stoppedAt;
  std::vector<std::string> postedBefore;
  bool copyWriter = false;  // ... and copies their reports from the ledger
};

class PayoutKillTest : public PayoutTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  void TearDown() override {
    FUNDSETPOSTCHUNK(200);
    FUNDSETTRANBATCHWRITER(nullptr);
    PayoutTest::TearDown();
  }
};

TEST_P(PayoutKillTest, ServerGoneMidChunkLeavesEachMerchantWhollyPostedOrNotAndTheRestartFinishes) {
  const KillCase& c = GetParam();
  Scenario();
  auto ws2 = Workstation2();
  ASSERT_FALSE(ws2->NetErr());
  FUNDSETPOSTCHUNK(c.chunk);
  unsigned long victim = 0;
  auto kill = [&](const ValueMap& row) {
    if (XTOC(row.Get("MerchID")) == "W0000001")
      ws2->Execute("KILL " + std::to_string(victim = OSERVER->ThreadId()));
  };
  FUNDSETTRANWRITER([&](const ValueMap& row) {
    kill(row);
    return TFILELOADWRITE(row);
  });
  // The installed chunk writer is replaced by one that dies the same way,
  // or taken away so the one-row writer above is used.
  FUNDSETTRANBATCHWRITER(nullptr);
  if (c.batchWriter) {
    FUNDSETTRANBATCHWRITER([&](const std::vector<ValueMap>& rows) {
      for (const ValueMap& row : rows) kill(row);
      return c.copyWriter ? TFILELOADWRITESETTLEMENTS(rows) : TFILELOADWRITEBATCH(rows);
    });
  }
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_TRUE(SawLike(std::string("Funding Post Failed - SettNum:10001 MerchID:") + c.stoppedAt));

  // Back on a new connection, as the program would be after it restarts
  // (once the server has ended the dead one and let go of its lock).
  db->WaitConnectionGone(victim);
  auto fresh = Workstation2();
  SQLSETSERVER(fresh);
  ASSERT_TRUE(SQLUSECOMPANY());
  FUNDSETTRANBATCHWRITER(nullptr);
  // Each merchant wholly posted or not at all: settlement row, settlement
  // transaction, ledger marks, its record's state and its mail together.
  const std::set<std::string> before(c.postedBefore.begin(), c.postedBefore.end());
  const std::map<std::string, int> rows = {
      {"D0000001", 3}, {"D0000002", 1}, {"D0000004", 1}, {"D0000007", 1}, {"W0000001", 2}};
  const std::set<std::string> mailed = {"D0000001", "D0000002", "W0000001"};
  for (const auto& [merch, taken] : rows) {
    SCOPED_TRACE(merch);
    const bool posted = before.count(merch) > 0;
    const std::string m = "'" + merch + "'";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' AND MerchID=" + m),
              posted ? 1 : 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE MerchantID=" + m), posted ? 1 : 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType<>'SETT' AND SettNum='10001' AND "
                    "MerchID=" + m),
              posted ? taken : 0);
    // D0000004 is paid on the ledger only (L); the others through the bank file (W).
    EXPECT_EQ(Str("SELECT State FROM FundPayItem WHERE MerchID=" + m),
              posted ? "P" : merch == "D0000004" ? "L" : "W");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE MerchID=" + m),
              posted && mailed.count(merch) ? 1 : 0);
  }

  TFILELOADINSTALL();
  op->Answer("ok");
  FUNDRESTARTPOST();
  EXPECT_TRUE(op->Saw("Settlement 10001 is posted: " + std::to_string(5 - before.size()) +
                      " merchants posted now, " + std::to_string(before.size()) +
                      " were posted before.\r\nNo deposit was paid twice."));
  ExpectDailyRunPosted();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT'"), 5);
  EXPECT_EQ(Column("SELECT MerchID FROM MailOut ORDER BY MerchID"),
            (std::vector<std::string>{"D0000001", "D0000002", "W0000001"}));
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0001_CR.dat", "DJD/DJD_0001_DB.dat"}));
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "D");
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PayoutKillTest,
    ::testing::Values(
        KillCase{1, false, "W0000001", {"D0000001", "D0000002", "D0000004", "D0000007"}},
        KillCase{3, false, "W0000001", {"D0000001", "D0000002", "D0000004", "D0000007"}},
        KillCase{4, false, "D0000005", {"D0000001", "D0000002", "D0000004"}},
        KillCase{200, false, "D0000001", {}},
        KillCase{4, true, "D0000005", {"D0000001", "D0000002", "D0000004"}},
        KillCase{4, true, "D0000005", {"D0000001", "D0000002", "D0000004"}, true}));

// Between the bank files and the posting a row of D0000001 is reversed (a
// transfer taken back) and a row of W0000001 is settled by someone else: the
// chunk fails, its merchants are posted one by one, D0000001 with the rows
// it has left, and the posting stops at W0000001, which stays unposted.
TEST_F(PayoutTest, RowsChangedBeforeThePostingArePostedAsLeftOrStopTheMerchant) {
  Scenario();
  hooked->onQuestion = [&](const std::string& title) {
    if (title != "Post Payout to Accounts") return;
    Exec("DELETE FROM funding WHERE MerchID='D0000001' AND TranType='RETU'");
    Exec("UPDATE funding SET SettNum='09998' WHERE MerchID='W0000001' ORDER BY id LIMIT 1");
  };
  AnswerRun();
  FUNDDAILYRUN();
  hooked->onQuestion = nullptr;
  EXPECT_TRUE(SawLike("Funding Post Failed - SettNum:10001 MerchID:W0000001"));
  EXPECT_TRUE(SawLike("Marked 1 of 2 rows"));
  const auto sett = Settlements();
  EXPECT_EQ(sett.size(), 4u);
  // What the bank file pays is what is posted; the rows left are marked, and
  // the new balance is what they bring less what was paid: the file paid for
  // the return of -4.85 that is gone, so the merchant is owed 4.85.
  EXPECT_EQ(sett.at("D0000001"), "10001|499.55|499.55|4.85|2026-12-14 00:00:01");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE MerchID='D0000001' AND SettNum='10001' AND "
                  "TranType<>'SETT'"),
            2);
  EXPECT_EQ(FUNDBALANCE("D0000001"), D("1003.85"));  // with the 999.00 still pending
  const std::string report =
      Str("SELECT Cargo FROM funding WHERE MerchID='D0000001' AND TranType='SETT'");
  EXPECT_NE(report.find("Amount Credited</td><td style=\"text-align:right\">504.40"),
            std::string::npos);
  EXPECT_NE(report.find("New Balance</td><td style=\"text-align:right\">4.85"), std::string::npos);
  EXPECT_EQ(report.find("-5.00"), std::string::npos);  // the return is in no table
  EXPECT_EQ(sett.count("W0000001"), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE MerchID='W0000001' AND SettNum='10001'"), 0);
  EXPECT_EQ(Str("SELECT State FROM FundPayItem WHERE MerchID='W0000001'"), "W");
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "P");
}

// The restart cannot read the run's ledger rows (the table is out of reach
// while it loads them). Rows not read are not rows gone: a settlement posted
// without its ledger marks would leave the rows to be paid again. Nothing is
// posted, and the next restart posts the run as its files pay it.
TEST_F(PayoutTest, RestartThatCannotReadTheLedgerPostsNothing) {
  Scenario();
  DieAtThePostingQuestion();
  auto ws2 = Workstation2();
  ASSERT_FALSE(ws2->NetErr());
  bool away = false;
  auto back = [&] {
    if (!away) return;
    away = false;
    EXPECT_TRUE(ws2->Execute("RENAME TABLE funding_away TO funding")) << ws2->Error();
  };
  hooked->onQuestion = [&](const std::string& title) {
    if (title != "Restart Failed Funding Post") return;
    EXPECT_TRUE(ws2->Execute("RENAME TABLE funding TO funding_away")) << ws2->Error();
    away = true;
    // The posting's next progress line is shown (it shows a few a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  // Should the posting go on, the table is back before its first write.
  hooked->onStatus = [&](const std::string& text) {
    if (text.starts_with("Posting settlement for")) back();
  };
  op->Answer("ok");
  FUNDRESTARTPOST();
  hooked->onQuestion = nullptr;
  hooked->onStatus = nullptr;
  back();
  EXPECT_TRUE(SawLike("The funding ledger could not be read:"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' OR SettNum='10001'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayItem WHERE SettNum='10001' AND State='P'"), 0);

  op->Answer("ok");
  FUNDRESTARTPOST();
  ExpectDailyRunPosted();
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "D");
}

TEST_F(PayoutTest, RunStoppedWhileWritingItsFilesGetsTheSameFilesFromTheRestart) {
  Scenario();
  DieAtThePostingQuestion();
  const std::string cr = ReadAll(Folder("DJD") + "DJD_0001_CR.dat");
  const std::string db = ReadAll(Folder("DJD") + "DJD_0001_DB.dat");
  // As the record stands when the program dies between record and files.
  Exec("UPDATE FundPayRun SET State='E', Files='' WHERE SettNum='10001'");
  Exec(
      "UPDATE FundPayItem SET State='F', Bank='', BankFile='' WHERE SettNum='10001' AND State='W' "
      "AND Bank<>''");
  fs::remove(Folder("DJD") + "DJD_0001_DB.dat");

  op->shown.clear();
  op->Answer("ok");
  FUNDRESTARTPOST();
  EXPECT_NE(op->shown[0].text.find("EFT file number 0001 (may be written in part)"),
            std::string::npos);
  EXPECT_EQ(ReadAll(Folder("DJD") + "DJD_0001_CR.dat"), cr);
  EXPECT_EQ(ReadAll(Folder("DJD") + "DJD_0001_DB.dat"), db);
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0001_CR.dat", "DJD/DJD_0001_DB.dat"}));
  EXPECT_EQ(Settlements().size(), 5u);
  EXPECT_EQ(XTOC(SETTLOAD("EFT File Number", Value(""), true)), "0001");
}

// TD takes credits and debits in files of their own, each with a number
// drawn for it: the restart writes the same two files again, not two more.
TEST_F(PayoutTest, RestartOfABankNumberingEachFileOnItsOwnWritesTheSameFiles) {
  Set("DJD CustNumCR", "");
  Set("DJD CustNumDB", "");
  Set("EFT OrigID", "TDORIG0001");
  Scenario();
  DieAtThePostingQuestion();
  const std::set<std::string> files = BankFiles();
  ASSERT_EQ(files.size(), 2u);
  std::map<std::string, std::string> bytes;
  for (const std::string& f : files) bytes[f] = ReadAll(CPROGRAMFOLDER + "EFTFiles/" + f);
  Exec("UPDATE FundPayRun SET State='E', Files='' WHERE SettNum='10001'");
  Exec(
      "UPDATE FundPayItem SET State='F', Bank='', BankFile='' WHERE SettNum='10001' AND State='W' "
      "AND Bank<>''");
  fs::remove(CPROGRAMFOLDER + "EFTFiles/" + *files.begin());

  op->Answer("ok");
  FUNDRESTARTPOST();
  EXPECT_EQ(BankFiles(), files);
  for (const auto& [f, b] : bytes) EXPECT_EQ(ReadAll(CPROGRAMFOLDER + "EFTFiles/" + f), b) << f;
  EXPECT_EQ(Settlements().size(), 5u);
}

TEST_F(PayoutTest, UnpostedRunCanBeDroppedAtTheRestartAndPaidAgainInNewFiles) {
  Scenario();
  DieAtThePostingQuestion();
  // The operator does not restart it, and drops it for good.
  op->Answer("cancel");
  op->Answer("yes");
  FUNDRESTARTPOST();
  EXPECT_TRUE(SawLike("Cancel payout run 10001 for good?"));
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "C");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayItem WHERE SettNum='10001' AND State IN "
                  "('W','L','N')"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT'"), 0);
  // A new run pays the same deposits in files of their own.
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(Paid(EftLayout::Cpa005, Folder("DJD") + "DJD_0002_CR.dat", true),
            Paid(EftLayout::Cpa005, Folder("DJD") + "DJD_0001_CR.dat", true));
  EXPECT_EQ(Settlements().size(), 5u);
}

TEST_F(PayoutTest, DeclinedPostingKeepsTheFilesPostsNothingAndTellsTheOperator) {
  Scenario();
  AnswerRun("no");
  FUNDDAILYRUN();
  EXPECT_EQ(BankFiles().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' OR SettNum='10001'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut"), 0);
  EXPECT_TRUE(SawLike("Nothing was posted. Do not upload the bank files of settlement 10001:"));
  EXPECT_EQ(Str("SELECT State FROM FundPayRun WHERE SettNum='10001'"), "C");
  EXPECT_EQ(XTOC(SETTLOAD("LastFundingRun", Value("20000101"), true)), "20000101");
  // The balances were rewritten all the same.
  EXPECT_EQ(
      Column("SELECT CONCAT(Balance,'') FROM funding WHERE MerchID='W0000001' ORDER BY DateTime"),
      (std::vector<std::string>{"195.00", "345.00"}));
  // A later run pays them in files of their own.
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(Settlements().at("D0000001"), "10002|499.55|499.55|0.00|2026-12-14 00:00:01");
  EXPECT_TRUE(fs::exists(Folder("DJD") + "DJD_0002_CR.dat"));
}

TEST_F(PayoutTest, DecliningTheFirstBoxUsesUpTheNumberAndWritesNothing) {
  Scenario();
  op->Answer("no");
  FUNDDAILYRUN();
  EXPECT_EQ(XTOC(SETTLOAD("Funding SettNum", Value(""), true)), "10001");
  EXPECT_TRUE(BankFiles().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayRun"), 0);
  EXPECT_FALSE(fs::exists(CPROGRAMFOLDER + "FundingRep_10001.html"));
}

TEST_F(PayoutTest, PrintSystemErrorStopsTheRunBeforeAnyFile) {
  Scenario();
  SETPRINTERFACTORY(
      [] { return std::make_unique<RecordingPrinter>(nullptr, std::vector<std::string>{}, ""); });
  op->Answer("yes");
  FUNDDAILYRUN();
  EXPECT_TRUE(op->Saw("Print system error"));
  EXPECT_TRUE(BankFiles().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayRun"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT'"), 0);
  EXPECT_FALSE(
      op->Saw("Post these deposits to the merchant accounts?\r\nOnly proceed if this "
              "EFT file will be uploaded to the bank."));
}

// The ledger cannot be read once the run has started (here: the table is
// out of reach). No deposit may be worked out from what was not read: the
// run stops before its report, record and bank files, and counts as not run.
TEST_F(PayoutTest, LedgerThatCannotBeReadStopsTheRunBeforeAnythingIsPaid) {
  Scenario();
  hooked->onQuestion = [&](const std::string& title) {
    if (title == "Funding Payout Run") Exec("RENAME TABLE funding TO funding_away");
  };
  AnswerRun();
  FUNDDAILYRUN();
  hooked->onQuestion = nullptr;
  Exec("RENAME TABLE funding_away TO funding");
  EXPECT_TRUE(SawLike("The funding ledger could not be read:"));
  EXPECT_TRUE(BankFiles().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayRun"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' OR SettNum='10001'"), 0);
  EXPECT_FALSE(fs::exists(CPROGRAMFOLDER + "FundingRep_10001.html"));
  EXPECT_EQ(XTOC(SETTLOAD("LastFundingRun", Value("20000101"), true)), "20000101");
  // The next run pays every due merchant what it is owed.
  AnswerRun();
  FUNDDAILYRUN();
  const auto sett = Settlements();
  EXPECT_EQ(sett.size(), 5u);
  EXPECT_EQ(sett.count("D0000001") ? sett.at("D0000001") : "",
            "10002|499.55|499.55|0.00|2026-12-14 00:00:01");
  EXPECT_EQ(sett.count("W0000001") ? sett.at("W0000001") : "",
            "10002|245.00|245.00|100.00|2026-12-14 00:00:01");
}

TEST_F(PayoutTest, SecondWorkstationIsRefusedWhileARunIsOpen) {
  Scenario();
  auto ws1 = OSERVER;
  auto ws2 = Workstation2();
  ASSERT_FALSE(ws2->NetErr());
  std::vector<std::string> refused;
  // While workstation 1 waits for its operator, workstation 2 tries.
  bool tried = false;
  hooked->onQuestion = [&](const std::string& title) {
    if (title != "Funding Payout Run" || tried) return;
    tried = true;
    SQLSETSERVER(ws2);
    const size_t before = op->shown.size();
    FUNDDAILYRUN();
    FUNDRESTARTPOST();
    for (size_t i = before; i < op->shown.size(); ++i) refused.push_back(op->shown[i].text);
    SQLSETSERVER(ws1);
  };
  AnswerRun();
  FUNDDAILYRUN();
  const std::string msg =
      "The payout is being run on another workstation.\r\nTry again when it has finished.";
  EXPECT_EQ(refused, (std::vector<std::string>{msg, msg}));
  // Workstation 2 drew no number; workstation 1 finished its run.
  EXPECT_EQ(XTOC(SETTLOAD("Funding SettNum", Value(""), true)), "10001");
  EXPECT_EQ(Settlements().size(), 5u);
  // Once it is done, workstation 2 may run (and finds nothing left to pay).
  SQLSETSERVER(ws2);
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(XTOC(SETTLOAD("Funding SettNum", Value(""), true)), "10002");
  EXPECT_EQ(Settlements().size(), 5u);
}

// Workstation 1 loses its hold on the payout lock while it works out the
// deposits (as when its connection to the server is renewed), and
// workstation 2 takes the lock. Workstation 1 writes no record and no bank
// file: the same ledger rows would otherwise go out in two runs' files.
TEST_F(PayoutTest, RunThatLostTheLockWritesNoBankFile) {
  Scenario();
  auto ws1 = OSERVER;
  auto ws2 = Workstation2();
  ASSERT_FALSE(ws2->NetErr());
  hooked->onStatus = [&](const std::string& text) {
    if (text != "Starting Report and EFT Creation") return;
    SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(), FUNDPAYOUTLOCKNAME());
    SQLSETSERVER(ws2);
    EXPECT_EQ(XTOC(SQLGETVALUE("SELECT GET_LOCK(%1, 0)", Value(), FUNDPAYOUTLOCKNAME())), "1");
    SQLSETSERVER(ws1);
  };
  AnswerRun();
  FUNDDAILYRUN();
  hooked->onStatus = nullptr;
  EXPECT_TRUE(SawLike("The payout lock on the server was lost"));
  EXPECT_TRUE(BankFiles().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayRun"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' OR SettNum='10001'"), 0);

  // Once workstation 2 lets go, a run pays every due merchant once.
  SQLSETSERVER(ws2);
  SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(), FUNDPAYOUTLOCKNAME());
  SQLSETSERVER(ws1);
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_EQ(Settlements().size(), 5u);
  EXPECT_EQ(BankFiles(), (std::set<std::string>{"DJD/DJD_0002_CR.dat", "DJD/DJD_0002_DB.dat"}));
}

TEST_F(PayoutTest, RunWithoutTheTransactionWriterDoesNotStart) {
  Scenario();
  FUNDSETTRANWRITER(nullptr);
  FUNDDAILYRUN();
  EXPECT_TRUE(SawLike("the transaction writer is not installed"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Settings WHERE VarName='Funding SettNum'"), 0);
}

TEST_F(PayoutTest, BackDatedRunIsRefusedBeforeTheLastSettlement) {
  Scenario();
  AnswerRun();
  FUNDDAILYRUN();
  ASSERT_EQ(Settlements().size(), 5u);
  op->Answer("12/11/26");
  FUNDRUNPREVIOUS();
  EXPECT_TRUE(op->Saw("There have been settlements posted after the selected date"));
  // After it: a run dated the 15th (today is still the 14th).
  Row("D0000001", "SALE", "12.00", "0", "20261214100000");
  op->Answer("12/15/26");
  AnswerRun();
  FUNDRUNPREVIOUS();
  EXPECT_EQ(Str("SELECT RunDate FROM FundPayRun WHERE SettNum='10002'"), "12/15/26");
}

TEST_F(PayoutTest, MenuEntriesAreRegistered) {
  FUNDPAYOUTINSTALL();
  for (const char* key : {"FUNDDAILYRUN", "FUNDRESTARTPOST", "FUNDRUNPREVIOUS"})
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
}

// ---- End to end: a ledger fed by the daily-file posting -----------------------------------------

TEST_F(PayoutTest, LedgerFromTheDailyFilePostingIsPaidByFrequencyOnceAroundAHoliday) {
  TASKINSTALLERRORTASKS();
  ACQPROCLEAR();
  TRANPAYFACRESET();
  ELCORE365SETCHUNK(500);
  ELCORE365SETHOOK(nullptr);
  Exec("INSERT INTO rizuziz.Acquirer (id,Name) VALUES (7,'Elavon')");
  Exec("INSERT INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')");
  DailyGenOptions o;
  o.payFac = true;
  o.lines = 400;
  o.merchants = 12;
  o.seed = 7;
  o.fileDate = "20261213";
  const DailyGenFile f = DAILYFILEGENERATE(o);
  ASSERT_TRUE(DAILYGENSEED(f));
  ASSERT_TRUE(DAILYGENSETTINGS({o}, f.masterMids));
  // Frequencies D, W, M in turn; every fourth merchant paid by ACH; each with an address.
  std::map<std::string, std::string> freqOf;
  std::map<std::string, int> payOf;
  for (size_t i = 0; i < f.merchants.size(); ++i) {
    const std::string id = f.merchants[i].merchId;
    const std::string freq = std::string(1, "DWM"[i % 3]);
    const bool ach = i % 4 == 3;
    const std::string acct = std::to_string(4000000000LL + int64_t(i));
    TagValue tv;
    tv.Set("IsFunding", Value("Y"));
    tv.Set("FundingFreq", Value(freq));
    tv.Set("PayType", Value(ach ? "2" : "1"));
    tv.Set("FundingAcct", Value(ach ? "021000021" + acct : "0003" + std::string("10001") + acct));
    Exec(SQLSUBSTITUTE("UPDATE merchant SET Cargo=%1, Email=%2 WHERE MerchID=%3", tv.GetTVString(),
                       "m" + std::to_string(i) + "@example.com", id));
    freqOf[id] = freq;
    payOf[id] = ach ? 2 : 1;
  }
  MERCHCACHECLEAR();
  const int64_t fileId = DAILYGENSTORE(f);
  ASSERT_GT(fileId, 0);
  const ElEntity entity{o.entity, true, false, "gen"};
  ASSERT_TRUE(ELPROCESSFILE(fileId, entity));
  const long long ledgerRows = Count("SELECT COUNT(*) FROM funding");
  ASSERT_GT(Count("SELECT COUNT(*) FROM funding WHERE TranType IN ('SALE','RETU')"), 100);

  // What each merchant is owed, read straight from the ledger.
  auto owed = [&]() {
    std::map<std::string, int64_t> out;
    for (const Value& v : SQLGETLIST(
             "SELECT MerchID, SUM(Total) FROM funding WHERE MerchID<>'' AND TranType<>'SETT' AND "
             "SettNum='' AND FileName<>'PENDING' GROUP BY MerchID")) {
      out[XTOC(v.Arr()[0])] = EFTCENTS(v.Arr()[1].Number());
    }
    return out;
  };
  // The bank files of one run, by pay type and direction.
  auto paidIn = [&](const std::string& num) {
    std::map<std::string, int64_t> out;  // merchant -> signed cents
    const std::pair<std::string, EftLayout> files[] = {
        {Folder("DJD") + "DJD_" + num + "_CR.dat", EftLayout::Cpa005},
        {Folder("DJD") + "DJD_" + num + "_DB.dat", EftLayout::Cpa005},
        {Folder("USBank") + "USBank_" + num + "_CR.ach", EftLayout::Nacha},
        {Folder("USBank") + "USBank_" + num + "_DB.ach", EftLayout::Nacha}};
    for (const auto& [path, layout] : files) {
      if (!fs::exists(path)) continue;
      const EftReadFile r = EftRead(layout, ReadAll(path));
      EXPECT_TRUE(r.Ok()) << path;
      for (const EftReadItem& i : r.items) out[i.reference] += i.credit ? i.cents : -i.cents;
    }
    return out;
  };

  // Monday 2026-12-14: daily and weekly merchants.
  const std::map<std::string, int64_t> before = owed();
  AnswerRun();
  FUNDDAILYRUN();
  std::map<std::string, int64_t> expected;
  for (const auto& [merch, cents] : before) {
    if (freqOf.count(merch) && freqOf[merch] != "M" && cents != 0) expected[merch] = cents;
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(paidIn("0001"), expected);
  const auto sett = Settlements();
  for (const auto& [merch, cents] : expected) {
    ASSERT_TRUE(sett.count(merch)) << merch;
    EXPECT_TRUE(sett.at(merch).starts_with("10001|" + EFTDOLLARS(cents).ToFixed(2) + "|")) << merch;
  }
  // Catch-all merchants have no bank account: reported, left unpaid and unposted.
  for (const auto& [mid, merch] : f.masterMids) {
    EXPECT_EQ(sett.count(merch), 0u) << merch;
    if (before.count(merch) && before.at(merch) != 0) {
      EXPECT_TRUE(op->Saw("Incomplete banking info for " + merch));
    }
  }
  for (const auto& [merch, freq] : freqOf) {
    if (freq == "M") {
      EXPECT_EQ(sett.count(merch), 0u) << merch;
    }
  }
  // Every row of a posted merchant is marked; the settlement balance is 0 (no reserve).
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding f JOIN funding s ON s.MerchID=f.MerchID AND "
                  "s.TranType='SETT' WHERE f.TranType<>'SETT' AND f.SettNum='' AND "
                  "f.FileName<>'PENDING'"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' AND Balance<>0"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MailOut WHERE Subject LIKE 'Bank Deposit Report - %'"),
            static_cast<long long>(sett.size()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT' AND CardType='FUND' "
                  "AND RefNum='10001'"),
            static_cast<long long>(sett.size()));

  // The same daily file posted again adds nothing, and the same day's run pays nothing.
  ASSERT_TRUE(ELPROCESSFILE(fileId, entity));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM funding"),
            ledgerRows + static_cast<long long>(sett.size()));
  AnswerRun();
  FUNDDAILYRUN();
  EXPECT_TRUE(paidIn("0002").empty());
  EXPECT_EQ(Settlements().size(), sett.size());

  // Monday 2027-01-04, after the New Year holiday: monthly merchants too.
  clock->Set("20270104093000");
  const std::map<std::string, int64_t> later = owed();
  AnswerRun();
  FUNDDAILYRUN();
  std::map<std::string, int64_t> monthly;
  for (const auto& [merch, cents] : later) {
    if (freqOf.count(merch) && cents != 0) monthly[merch] = cents;
  }
  ASSERT_FALSE(monthly.empty());
  for (const auto& [merch, cents] : monthly) EXPECT_EQ(freqOf[merch], "M") << merch;
  const std::string num = XTOC(SETTLOAD("EFT File Number", Value(""), true));
  EXPECT_EQ(paidIn(num), monthly);
  EXPECT_TRUE(SawLike("WEEKLY MONTHLY\r\n\r\nRun Date : 01/04/27\r\nBank Date: 01/05/27"));
  // Nobody was paid twice over the three runs.
  std::map<std::string, int> times;
  for (const Value& v :
       SQLGETLIST("SELECT MerchID FROM funding WHERE TranType='SETT' AND Amount<>0"))
    ++times[XTOC(v)];
  for (const auto& [merch, n] : times) EXPECT_EQ(n, 1) << merch;
}

// The summary once through the Qt back end into a real PDF file.
TEST_F(PayoutTest, SummaryPrintsToARealPdf) {
  Scenario();
  const std::string pdf = CPROGRAMFOLDER + "summary.pdf";
  INSTALLQTPRINTER(pdf);
  AnswerRun();
  FUNDDAILYRUN();
  ASSERT_TRUE(fs::exists(pdf));
  ASSERT_GT(fs::file_size(pdf), 1000u);
  const ProcessResult r = PROCESSRUN({"pdftotext", "-layout", pdf, "-"});
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_NE(r.output.find("FUNDING PAYOUT SUMMARY"), std::string::npos);
  EXPECT_NE(r.output.find("8 merchants, 7 EFT entries, Overall Totals"), std::string::npos);
  EXPECT_NE(r.output.find("EFT Push File : EFT_CR_0001"), std::string::npos);
}

}  // namespace
