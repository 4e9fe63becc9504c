#include "DemoMonth.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "acquirers/ElavonCore365.h"
#include "billing/BillPlan.h"
#include "billing/BillRun.h"
#include "billing/RecBill.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Holidays.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "common/Selection.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "demo/BillingGen.h"
#include "demo/DailyFileGen.h"
#include "funding/FundPayout.h"
#include "funding/Funding.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchCardData.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "platform/QtPrinter.h"
#include "shell/Help.h"
#include "shell/Holidays.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/TemplateStore.h"
#include "shell/UserCls.h"
#include "terminals/GatewayTerm.h"
#include "terminals/Inventory.h"
#include "ui/PrintPreview.h"
#include "workflow/TaskEngine.h"
#include "workflow/ToDoTaskCls.h"
#include "workflow/Workflow.h"

namespace {

constexpr const char* kOwnEntity = "700123";
constexpr const char* kPayFacEntity = "700456";
constexpr const char* kOwnPrefix = "CV";
constexpr const char* kPayFacPrefix = "PF";
constexpr const char* kIso = "CVD";
// The acquirer and processor of the daily files ("Elavon"), and the card
// brand that acquires its own merchants (American Express).
constexpr int kElavonAcq = 8, kElavonProc = 12, kAmexAcq = 9, kAmexProc = 13;
// The provider's own dealer: the master MIDs' catch-all merchants are its.
constexpr int kHouseDealer = 100;
// Canadian banks' institution numbers as the bank files write them: four digits.
constexpr const char* kBanks[] = {"0001", "0002", "0003", "0004", "0006", "0010"};

// The demo answers every question Yes/OK, as an operator going through the
// month would, and writes down what the program told it.
class DemoOperator : public ScriptedOperator {
 public:
  DemoOperator(std::ostream& log, std::vector<std::string>& notes) : log_(log), notes_(notes) {}
  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    ScriptedOperator::Message(kind, title, text);
    if (kind == MsgKind::Stop || kind == MsgKind::Exclamation) {
      notes_.push_back(title + ": " + OneLine(text));
      log_ << "  note: " << notes_.back() << "\n";
    }
  }
  bool YesNo(const std::string& title, const std::string& text, bool) override {
    shown.push_back({MsgKind::Question, title, text, "yes"});
    return true;
  }
  bool OkCancel(const std::string& title, const std::string& text) override {
    shown.push_back({MsgKind::Question, title, text, "ok"});
    return true;
  }
  // A picker takes its first line (the first day: the entity's starting
  // file, the only one stored yet).
  SelectResult Select(const SelectRequest& request) override {
    shown.push_back({MsgKind::Question, request.title, "", "1"});
    SelectResult r;
    if (!request.items.empty()) {
      r.choice = 1;
      r.chosen = {1};
    }
    return r;
  }
  std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                      bool editable) override {
    shown.push_back({MsgKind::Info, title, text, ""});
    return editable ? std::optional<std::string>(text) : std::nullopt;
  }

 private:
  static std::string OneLine(std::string s) {
    for (char& c : s)
      if (c == '\r' || c == '\n') c = ' ';
    return s.size() > 200 ? s.substr(0, 200) + "..." : s;
  }
  std::ostream& log_;
  std::vector<std::string>& notes_;
};

struct Run {
  const DemoMonthOptions& o;
  std::ostream& log;
  DemoMonthResult& r;
  std::shared_ptr<FixedClock> clock;
  Date today;    // the demo's business day
  Date month;    // first day of the billed month
  Date history;  // first day of the company's past: two years before the billed month

  // A merchant of the demo and what its past is made of.
  struct Merchant {
    std::string id;
    std::string status;  // after its approval ("N": still an application)
    bool funded = false;
    int size = 1;         // 1 a small shop .. 5 a busy one
    bool payFac = false;  // the payment facilitator's entity
    Date boarded;         // approved on this day (empty: not yet)
    Date cancelled;       // closed on this day (status "S")
  };
  std::vector<Merchant> merchants;
  // The terminal IDs the daily files name, by merchant.
  std::map<std::string, std::vector<std::string>> terminals;

  bool Fail(const std::string& why) {
    r.error = why;
    return false;
  }
  bool Exec(const std::string& sql) {
    std::string error;
    if (SQLEXEC(sql, &error)) return true;
    return Fail(error.empty() ? "a statement failed" : error);
  }
  long Count(const std::string& sql) {
    return static_cast<long>(SQLGETVALUE(sql, Value(Decimal())).Number().ToInt64());
  }
  void At(const Date& day, const char* hhmmss) { clock->Set(day.Text8() + hhmmss); }
  void Step(const std::string& what) {
    log << "  " << what << " ...\n";
    log.flush();
  }
};

std::string Digits(long v, int width) {
  std::string s = std::to_string(v);
  return s.size() >= static_cast<size_t>(width) ? s : std::string(width - s.size(), '0') + s;
}

// ---- The company and its people ------------------------------------------------------

// The banks' holidays of a year: New Year's Day, Good Friday, Victoria Day,
// Canada Day, the civic holiday, Labour Day, Thanksgiving, Remembrance Day,
// Christmas and Boxing Day; one on a weekend is observed on the next
// weekday that is not a holiday already.
std::vector<Date> BankHolidays(int year) {
  auto monday = [&](int month, int day) {  // the first Monday on or after the day
    Date d = Date::FromYMD(year, month, day);
    while (d.DayOfWeek() != 2) d = d.AddDays(1);
    return d;
  };
  // Easter Sunday (the anonymous Gregorian computation).
  const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const Date easter =
      Date::FromYMD(year, (h + l - 7 * m + 114) / 31, (h + l - 7 * m + 114) % 31 + 1);
  const std::vector<Date> days = {Date::FromYMD(year, 1, 1),
                                  easter.AddDays(-2),
                                  monday(5, 18),
                                  Date::FromYMD(year, 7, 1),
                                  monday(8, 1),
                                  monday(9, 1),
                                  monday(10, 8),
                                  Date::FromYMD(year, 11, 11),
                                  Date::FromYMD(year, 12, 25),
                                  Date::FromYMD(year, 12, 26)};
  std::vector<Date> out;
  for (Date day : days) {
    while (day.DayOfWeek() == 1 || day.DayOfWeek() == 7 ||
           std::find(out.begin(), out.end(), day) != out.end())
      day = day.AddDays(1);
    out.push_back(day);
  }
  return out;
}

// Registers the bank holidays of the demo's years beside those already
// listed, so the holiday list and the business days of the payouts are
// the banks'.
bool RegisterHolidays(int fromYear, int toYear) {
  Array list = HOLIDAYSREAD();
  for (int year = fromYear; year <= toYear; ++year)
    for (const Date& d : BankHolidays(year)) list = HOLIDAYLISTADD(list, d);
  return SETTSAVECOMMON(HOLIDAYSETTING, Value(list));
}

bool Company(Run& x) {
  x.Step("company settings, users and the update notes");
  const std::vector<std::pair<const char*, const char*>> settings = {
      {"Company Name", "Corvanta Payments (Demo)"},
      {"Admin Email", "ops@corvanta.example"},
      {"Website URL", "https://portal.corvanta.example/"},
      // What every statement and mail prints of the company: never the
      // settings' placeholders.
      {"Statement Address", "200 Bay St, Suite 1200, Toronto, ON M5J 2J2"},
      {"Billing Phone", "(416) 555-0199"},
      {"eMail Name", "Corvanta Payments"},
      {"eMail Return Address", "billing@corvanta.example"},
      {"Website Name", "Corvanta Merchant Portal"},
      {"Tax ID", "812345678RT0001"},
      {"Bank Inst", "0815"},
      {"Bank Transit", "30099"},
      {"Bank Account", "7654321"},
      {"Region", "Canada"},
      // The company's logo: the picture the update server delivers with the
      // program's files, kept for the printed reports and the mails.
      {"Web Logo File", "Logo.jpg"},
      {"Daily Files User", ""},
      // The bank files of payouts and collections: Desjardins for Canadian
      // accounts, U.S. Bank for ACH.
      {"DJD CustNumCR", "12345"},
      {"DJD CustNumDB", "54321"},
      {"DJD ShortName", "CORVANTA PAY"},
      {"DJD Transit", "30099"},
      {"DJD Account", "7654321"},
      {"USB CoID CR", "1234567890"},
      {"USB CoID DB", "9876543210"},
      {"USB ShortName", "CORVANTA"},
  };
  for (const auto& [name, value] : settings)
    if (!SETTSAVE(name, Value(std::string(value)))) return x.Fail(std::string("setting ") + name);
  if (!SETTSAVE("Daily Files User", Value(x.o.user))) return x.Fail("setting Daily Files User");
  // The funding week ends on Sunday, so "This Week" holds today's deposits.
  if (!SETTSAVE("FundWeekSunday", Value(true))) return x.Fail("setting FundWeekSunday");
  // The acquirer and processor the daily files name: the acquirer is the
  // company's own ("Bill Own Acquirer", 8), so its lines are not class A.
  // American Express acquires its own merchants.
  if (!x.Exec(SQLSUBSTITUTE("INSERT IGNORE INTO rizuziz.Acquirer (id,Name) VALUES (%1,'Elavon'), "
                            "(%2,'American Express')",
                            kElavonAcq, kAmexAcq)) ||
      !x.Exec(SQLSUBSTITUTE("INSERT IGNORE INTO rizuziz.Processor (id,Name) VALUES (%1,'Elavon'), "
                            "(%2,'American Express')",
                            kElavonProc, kAmexProc)))
    return false;

  // The labels of the letters the program asks for: the user editor lists
  // only labelled letters, and a refusal names the letter's label.
  const std::pair<char, const char*> labels[] = {{'B', "Billing"},
                                                 {'D', "Dealer Maintenance"},
                                                 {'F', "Funding Payouts"},
                                                 {'G', "Gateway Terminals"},
                                                 {'H', "Message Templates"},
                                                 {'I', "Inventory Changes"},
                                                 {'L', "Daily Files & Tasks"},
                                                 {'P', "Recurring Charges"},
                                                 {'Q', "Batch Close"},
                                                 {'R', "Post Acquirer Revenue"},
                                                 {'S', "Company Settings"},
                                                 {'T', "Batch Operations"},
                                                 {'U', "Users and Groups"},
                                                 {'V', "Merchant ID Moves"},
                                                 {'W', "Workflow"},
                                                 {'X', "Supervisor"}};
  std::string codes;
  for (const auto& [letter, label] : labels)
    codes += (codes.empty() ? "" : ",") +
             SQLSUBSTITUTE("(%1,%2,'')", std::string(1, letter), std::string(label));
  if (!x.Exec("INSERT IGNORE INTO rizuziz.PermCodes (Code, Label, Descrip) VALUES " + codes))
    return false;
  PERMCODESRESET();

  // Two clerks beside the administrator, and the group the onboarding goes to.
  struct Clerk {
    const char* id;
    const char* name;
    const char* letters;
  };
  for (const Clerk& c :
       {Clerk{"CLERK01", "Carla Mendes", "BFGILW"}, Clerk{"CLERK02", "Sam Okafor", "BIL"}}) {
    TUser u;
    u.UserID = c.id;
    u.id_Dealer = -1;
    u.SetName(c.name);
    u.SetEmail(LowerAscii(c.id) + "@corvanta.example");
    for (const char* l = c.letters; *l; ++l) u.SetPerm(std::string(1, *l));
    // Nobody is told this password: a clerk sets his own by the reset mail.
    u.UpdatePassword(GETRANDSTRING(16));
    if (!u.Save()) return x.Fail(std::string("user ") + c.id);
  }
  if (!x.Exec(
          SQLSUBSTITUTE("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES "
                        "('Boarding', '', %1), ('Boarding', %2, ''), ('Boarding', 'CLERK01', '')",
                        "CreatedBy=" + x.o.user, x.o.user)))
    return false;

  // The update notes an installed program shows after an update.
  HelpTopic notes;
  if (!notes.Load("ChangeLog")) {
    notes.Context = "ChangeLog";
    notes.Title = "Update Notes";
    notes.UpdateContent(
        "Welcome to Corvanta Admin.\r\n\r\n"
        "This demo company holds a month of sample data: merchants on every billing plan and "
        "pay type, the acquirer's daily files, the funding ledger with one payout run and its "
        "bank files, one billing run with its statements, gateway terminals, devices in stock "
        "and at merchants, message templates and a workflow with open tasks.\r\n\r\n"
        "Printed reports open in the print preview, where they can be saved as PDF.");
    if (!notes.Save()) return x.Fail("the update notes");
  }
  return true;
}

// ---- Dealers, merchants and the billed month -------------------------------------------

// The billing generator's merchant n: in service but the last three, a
// class A merchant (contracted with the acquirer directly) and two
// applications being boarded.
std::string StatusOf(const Run& x, int n) {
  const int left = x.o.merchants - n;
  return left == 2 ? "C" : left < 2 ? "N" : "A";
}

// The applications have no activity yet, and only the acquirer-direct
// merchant's acquirer pays a residual (the payment facilitator's merchants
// pay the provider).
bool Applications(Run& x, const BillingGenResult& gen) {
  std::vector<std::string> applications;
  std::string classA;
  for (size_t i = 0; i < gen.merchants.size(); ++i) {
    const std::string status = StatusOf(x, static_cast<int>(i) + 1);
    if (status == "N") applications.push_back(gen.merchants[i].merchId);
    if (status == "C") classA = gen.merchants[i].merchId;
  }
  Array appList;
  for (const std::string& id : applications) appList.push_back(Value(id));
  const Value apps(appList);
  for (const char* table : {"`transaction`", "funding", "posttran", "DlrCharge", "merchcost"}) {
    const std::string column =
        std::string(table) == "`transaction`" || std::string(table) == "posttran" ? "MerchantID"
                                                                                  : "MerchID";
    if (!x.Exec(SQLSUBSTITUTE(std::string("DELETE FROM ") + table + " WHERE " + column + " IN %1",
                              apps)))
      return false;
  }
  // The acquirer-direct merchant was signed by the provider itself: its
  // residual is the house dealer's revenue.
  return x.Exec(SQLSUBSTITUTE("DELETE FROM AcqRevenue WHERE MerchID<>%1", classA)) &&
         x.Exec(SQLSUBSTITUTE("UPDATE AcqRevenue SET id_Acq=%1", kElavonAcq)) &&
         x.Exec(SQLSUBSTITUTE("UPDATE merchant SET Dealer=%1 WHERE MerchID=%2", kHouseDealer,
                              classA)) &&
         x.Exec(SQLSUBSTITUTE("UPDATE DlrCharge SET id_Dealer=%1 WHERE MerchID=%2", kHouseDealer,
                              classA));
}

// The generator's dealers with their own addresses, and the provider's own.
bool Dealers(Run& x, const BillingGenResult& gen) {
  struct DealerLook {
    const char* name;
    const char* prefix;
    const char* street;
    const char* city;
    const char* postal;
    int province;
  };
  const DealerLook dealers[] = {
      {"Northern Payments Inc", "NPAY", "120 King St W", "Toronto, ON", "M5H 1J9", 5},
      {"Maple POS Solutions", "MPOS", "140 Sparks St", "Ottawa, ON", "K1P 5B6", 5},
      {"Lakeshore Merchant Services", "LAKE", "160 King St E", "Hamilton, ON", "L8N 1B3", 5},
      {"Prairie Card Systems", "PRAI", "1880 Hamilton St", "Regina, SK", "S4P 2C2", 3}};
  for (size_t i = 0; i < gen.dealers.size() && i < std::size(dealers); ++i) {
    const DealerLook& d = dealers[i];
    if (!x.Exec(SQLSUBSTITUTE(
            "UPDATE dealer SET Name=%1, Adrs1=%2, Adrs2=%3, Adrs3=%4, HSTProv=%5, Tel=%6, "
            "Email=%7, ServiceContact=%8, Cargo=%9 WHERE id=%10",
            d.name, d.street, d.city, d.postal, d.province, "416-555-01" + Digits(i, 2),
            "support@" + LowerAscii(d.prefix) + ".example",
            "Dealer support 1-800-555-01" + Digits(i, 2),
            std::string("ResidType=ACTIVE&Prefix=") + d.prefix, gen.dealers[i])))
      return false;
  }
  if (!x.Exec(SQLSUBSTITUTE(
          "INSERT INTO dealer (id, Name, Adrs1, Adrs2, Adrs3, HSTProv, Tel, Email, ServiceContact, "
          "Cargo) VALUES (%1, 'Corvanta Direct', '200 Bay St, Suite 1200', 'Toronto, ON', "
          "'M5J 2J2', 5, '416-555-0199', 'direct@corvanta.example', 'Corvanta support "
          "1-800-555-0199', 'ResidType=NONE&Prefix=CORV')",
          kHouseDealer)))
    return false;
  return true;
}

bool MerchantDetails(Run& x, const BillingGenResult& gen) {
  // What a boarded merchant holds besides its plan: contact, the acquirer's
  // MIDs the daily files name, the bank account or card it pays by, and,
  // for bank payers, funding by the provider. Each is an application until
  // it is approved (Board).
  static const char* const kClasses[] = {"Restaurant", "Restaurant", "Bakery",
                                         "Hardware",   "Automotive", "Grocery"};
  std::string rows;
  for (size_t i = 0; i < gen.merchants.size(); ++i) {
    const BillingGenMerchant& m = gen.merchants[i];
    const int n = static_cast<int>(i) + 1;
    const std::string mid = "80" + Digits(n, 8);
    const std::string status = StatusOf(x, n);
    const bool custPay = BILLPLANTYPE(m.plan) == "CUSTPAY";
    // The cardholder pays the customer-pay plans' fee, which the provider
    // withholds from the merchant's deposits: such a merchant is funded
    // and so pays by bank account.
    const int payType = custPay && m.payType > 2 ? 1 : m.payType;
    const bool funded = (payType == 1 || payType == 2) && status == "A";
    std::string inst, transit, acct;
    if (payType == 1) {
      inst = kBanks[n % 6];
      transit = Digits(10000 + n * 37, 5);
      acct = Digits(7400000 + n * 1013, 7);
    } else if (payType == 2) {
      // A U.S. routing number is kept as institution (its first four
      // digits) and transit (the last five).
      const std::string routing = "0210000" + Digits(n % 90 + 10, 2);
      inst = routing.substr(0, 4);
      transit = routing.substr(4);
      acct = Digits(1200000000L + n * 7919L, 10);
    } else {
      acct = n % 2 ? "4111111111111111" : "5454545454545454";
      transit = "12" + Digits(28 + n % 3, 2);
    }
    TagValue cargo;
    cargo.Set("BillPlan", Value(m.plan));
    cargo.Set("PayType", Value(std::to_string(payType)));
    cargo.Set("IsFunding", Value(std::string(funded ? "Y" : "N")));
    cargo.Set("FundingFreq", Value(std::string("D")));
    cargo.Set("CRRefFee", Value(m.crRefFee.ToString()));
    cargo.Set("CRRefDisc", Value(m.crRefDisc.ToString()));
    if (custPay) cargo.Set("AutoUserFee", Value(std::string("Y")));
    // A few charities, whose interchange is checked for the emerging rates.
    if (payType == 1 && n % 12 == 1) cargo.Set("NotDefEmerg", Value(std::string("Y")));
    cargo.Set("LegalName", Value(m.name + " Ltd."));
    const std::string email =
        n % 7 == 3 ? std::string() : "accounts" + std::to_string(n) + "@merchant.example";
    // "Transactions" billing: the combo's first entry (the generator's
    // split billing, 1, and the empty 0 are not offered by the window). The
    // acquirer bills its direct merchant: "No Billing", as the merchant
    // window sets it for a class A merchant.
    const int billType = status == "C" ? 3 : 2;
    rows += (rows.empty() ? "" : ",") +
            SQLSUBSTITUTEV(
                "(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14,%15,%16,%17,%18,%19,%20,%21,"
                "%22,%23)",
                Array{Value(m.merchId),
                      Value(email),
                      Value("Owner " + std::to_string(n)),
                      Value("905-555-" + Digits(1000 + n, 4)),
                      Value(mid),
                      Value(kElavonAcq),
                      Value(kElavonProc),
                      Value(mid),
                      Value(kElavonAcq),
                      Value(kElavonProc),
                      Value(mid),
                      Value(kElavonAcq),
                      Value(kElavonProc),
                      Value("93" + Digits(n * 104729L % 100000000L, 8)),
                      Value(kAmexAcq),
                      Value(kAmexProc),
                      Value(inst),
                      Value(transit),
                      Value(acct),
                      Value(n % 4 == 0 ? 1 : 2),
                      Value(billType),
                      Value(kClasses[i % 6]),
                      Value(cargo.GetTVString())});
    x.merchants.push_back({m.merchId, status, funded, 1 + n % 5, false, {}, {}});
  }
  if (!x.Exec("INSERT INTO merchant (MerchID,Email,Contact,Tel,VisaMerch,VisaAqu,VisaPro,"
              "McrdMerch,McrdAqu,McrdPro,DebitMerch,DebitAqu,DebitPro,AmexMerch,AmexAqu,AmexPro,"
              "BankInst,BankTransit,BankAcct,StateType,Plan,Class,Cargo) VALUES " +
              rows +
              " ON DUPLICATE KEY UPDATE Email=VALUES(Email),Contact=VALUES(Contact),"
              "Tel=VALUES(Tel),VisaMerch=VALUES(VisaMerch),VisaAqu=VALUES(VisaAqu),"
              "VisaPro=VALUES(VisaPro),McrdMerch=VALUES(McrdMerch),McrdAqu=VALUES(McrdAqu),"
              "McrdPro=VALUES(McrdPro),DebitMerch=VALUES(DebitMerch),DebitAqu=VALUES(DebitAqu),"
              "DebitPro=VALUES(DebitPro),AmexMerch=VALUES(AmexMerch),AmexAqu=VALUES(AmexAqu),"
              "AmexPro=VALUES(AmexPro),BankInst=VALUES(BankInst),"
              "BankTransit=VALUES(BankTransit),BankAcct=VALUES(BankAcct),"
              "StateType=VALUES(StateType),Plan=VALUES(Plan),Class=VALUES(Class),"
              "Status='N',Cargo=VALUES(Cargo)"))
    return false;
  // Statement and account fees on some.
  return x.Exec(
      "UPDATE merchant SET StateFee=IF(StateType=1, 5.00, 2.50), MaintFee=IF(MOD(CAST("
      "SUBSTRING(MerchID,3) AS UNSIGNED),3)=0, 9.95, 0) WHERE MerchID LIKE 'CV%'");
}

// The generator funds every other merchant; here the provider funds the
// bank payers in service (MerchantDetails), so the others' funding-ledger
// rows and bank deposits go. Its settlement rows were settled by an earlier
// payout, before the company's first one on record.
bool Unfunded(Run& x) {
  Array unfunded;
  for (const Run::Merchant& m : x.merchants)
    if (!m.funded) unfunded.push_back(Value(m.id));
  if (!x.Exec(SQLSUBSTITUTE("DELETE FROM funding WHERE MerchID IN %1", Value(unfunded))) ||
      !x.Exec(SQLSUBSTITUTE("DELETE FROM `transaction` WHERE TranType='SETT' AND CardType='FUND' "
                            "AND MerchantID IN %1",
                            Value(unfunded))) ||
      !x.Exec("UPDATE funding SET SettNum='00000' WHERE TranType='SETT' AND SettNum=''"))
    return false;
  return true;
}

// A bistro that closed in the summer: its account is cancelled, its past
// stays on file.
bool ClosedMerchant(Run& x, const BillingGenResult& gen) {
  const int n = x.o.merchants + 1;
  const std::string closed = kOwnPrefix + Digits(n, 6), mid = "80" + Digits(n, 8);
  if (!x.Exec(SQLSUBSTITUTEV(
          "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,HstProv,Tel,Email,Contact,Status,"
          "Dealer,Plan,CRTxRate,CRDisc,StateFee,VisaMerch,VisaAqu,VisaPro,McrdMerch,McrdAqu,"
          "McrdPro,BankInst,BankTransit,BankAcct,Class,Cargo) VALUES (%1,'Harbourfront Bistro',"
          "'245 Queens Quay W','Toronto, ON','M5J 2K9',5,'416-555-0133',"
          "'owner@harbourfront.example','Dana Whitfield','N',%2,2,10,2.65,2.50,%3,%4,%5,%3,%4,%5,"
          "'0004','10442','7755120','Restaurant',%6)",
          Array{Value(closed), Value(gen.dealers.size() > 2 ? gen.dealers[2] : gen.dealers[0]),
                Value(mid), Value(kElavonAcq), Value(kElavonProc),
                Value("BillPlan=FC&PayType=1&IsFunding=Y&FundingFreq=D&LegalName=Harbourfront "
                      "Bistro Inc.")})))
    return false;
  x.merchants.push_back({closed, "S", true, 3, false, {}, x.month.AddMonths(-4).AddDays(9)});
  return true;
}

// The billing generator's dealers and merchants with their month, completed
// as the demo's company keeps them.
bool Merchants(Run& x, BillingGenResult& gen) {
  x.Step("dealers and merchants with their month of transactions");
  BillingGenOptions o;
  o.merchants = x.o.merchants;
  o.month = x.month.Text8().substr(0, 6);
  o.seed = 20;
  o.dealers = 4;
  o.firstDealerId = 101;
  o.merchPrefix = kOwnPrefix;
  o.transPerMerchant = 30;
  if (!BILLINGGENSEED(o, gen)) return x.Fail("the billing generator: " + OSERVER->Error());
  // The generator's statements of the month are last month's run here; the
  // demo's own run writes them.
  if (!x.Exec(SQLSUBSTITUTE("DELETE FROM Statements WHERE `Date`=%1", x.month.Text8())))
    return false;
  return Applications(x, gen) && Dealers(x, gen) && MerchantDetails(x, gen) && Unfunded(x) &&
         ClosedMerchant(x, gen);
}

// The payment facilitator's merchants, boarded by the daily file's own
// generator and completed here: all funded, paying by bank account, two of
// them with a reserve held back from their deposits.
bool PayFacMerchants(Run& x, const DailyGenFile& file) {
  std::string rows;
  for (size_t i = 0; i < file.merchants.size(); ++i) {
    const GenMerchant& m = file.merchants[i];
    const int n = static_cast<int>(i) + 1;
    const int payType = n % 4 == 0 ? 2 : 1;
    const bool standard = n % 2 == 0;
    TagValue cargo;
    cargo.Set("BillPlan", Value(std::string(standard ? "ST" : "FC")));
    cargo.Set("PayType", Value(std::to_string(payType)));
    cargo.Set("IsFunding", Value(std::string("Y")));
    cargo.Set("FundingFreq", Value(std::string("D")));
    cargo.Set("LegalName", Value("Harbour Market Vendor " + std::to_string(n) + " Inc."));
    if (n % 3 == 2) {
      cargo.Set("ReservePercent", Value(std::string("5")));
      cargo.Set("ReserveDays", Value(std::string("90")));
      cargo.Set("ReserveMinimum", Value(std::string("250")));
    }
    const std::string routing = "0260000" + Digits(n + 10, 2);
    const std::string inst = payType == 1 ? kBanks[n % 6] : routing.substr(0, 4);
    const std::string transit = payType == 1 ? Digits(20000 + n * 41, 5) : routing.substr(4);
    const std::string acct =
        payType == 1 ? Digits(8500000 + n * 2027, 7) : Digits(3300000000L + n * 6151L, 10);
    rows += (rows.empty() ? "" : ",") +
            SQLSUBSTITUTEV(
                "(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14,%15,%16,%17,%18,%19,%20,%21,"
                "%22,%23)",
                Array{Value(m.merchId), Value("Market Stall " + std::to_string(n)),
                      Value("Unit " + std::to_string(n) + ", 55 Harbour Rd"), Value("Halifax, NS"),
                      Value("B3H 4R2"), Value(101 + n % 4), Value(2), Value(8),
                      Value("stall" + std::to_string(n) + "@market.example"), Value(inst),
                      Value(transit), Value(acct), Value("Market"),
                      // Flat rate, or the standard plan's credit and debit rates.
                      Value(Decimal(10)), Value(Decimal::FromParts(275, 2)),
                      Value(standard ? Decimal(8) : Decimal()),
                      Value(standard ? Decimal::FromParts(150, 2) : Decimal()), Value(kElavonAcq),
                      Value(kElavonProc), Value(kElavonAcq), Value(kElavonProc),
                      Value("Stall owner " + std::to_string(n)), Value(cargo.GetTVString())});
    x.merchants.push_back({m.merchId, "A", true, 1 + n % 3, true, {}, {}});
  }
  return x.Exec(
      "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,Dealer,Plan,HstProv,Email,BankInst,"
      "BankTransit,BankAcct,Class,CRTxRate,CRDisc,DBTxRate,DBDisc,VisaAqu,VisaPro,McrdAqu,McrdPro,"
      "Contact,Cargo) VALUES " +
      rows +
      " ON DUPLICATE KEY UPDATE Name=VALUES(Name),Adrs1=VALUES(Adrs1),Adrs2=VALUES(Adrs2),"
      "Adrs3=VALUES(Adrs3),Dealer=VALUES(Dealer),Plan=VALUES(Plan),HstProv=VALUES(HstProv),"
      "Email=VALUES(Email),BankInst=VALUES(BankInst),BankTransit=VALUES(BankTransit),"
      "BankAcct=VALUES(BankAcct),Class=VALUES(Class),CRTxRate=VALUES(CRTxRate),"
      "CRDisc=VALUES(CRDisc),DBTxRate=VALUES(DBTxRate),DBDisc=VALUES(DBDisc),"
      "VisaAqu=VALUES(VisaAqu),VisaPro=VALUES(VisaPro),McrdAqu=VALUES(McrdAqu),"
      "McrdPro=VALUES(McrdPro),Contact=VALUES(Contact),Status='N',Cargo=VALUES(Cargo)");
}

// ---- The company's past ------------------------------------------------------------------

// Every merchant was an application first. Its approval is its first audited
// change, so the day it was approved is its start date ("Boarded"), as the
// merchant window and the merchant lists show it; the acquirer's terminal
// IDs were added to it a few days later. The master MIDs' catch-all
// merchants came with the company; the billing generator's merchants were
// boarded over the first year and a half, the payment facilitator's after.
bool Board(Run& x) {
  x.Step("two years of approvals and terminal IDs");
  // The acquirer-direct merchant was the first one signed.
  int own = 1, payFac = 0;
  std::string tids;
  for (Run::Merchant& m : x.merchants) {
    if (m.status == "N") continue;
    m.boarded = m.size == 0       ? x.history.AddDays(1)
                : m.payFac        ? x.history.AddDays(430 + 20 * payFac++)
                : m.status == "C" ? x.history.AddDays(4)
                                  : x.history.AddDays(4 + 18 * own++);
    auto save = [&](const Date& day, const std::string& status) {
      x.At(day, "103000");
      MerchantCls rec(m.id);
      if (rec.Error) return x.Fail("merchant " + m.id + " cannot be read");
      rec.SetStatus(status);
      // A closed account is funded no more.
      if (status == "S") rec.SetIsFunding(false);
      return rec.Save() || x.Fail("the status " + status + " of " + m.id);
    };
    if (!save(m.boarded, m.cancelled.IsEmpty() ? m.status : "A")) return false;
    if (!m.cancelled.IsEmpty() && !save(m.cancelled, m.status)) return false;
    auto it = x.terminals.find(m.id);
    if (it == x.terminals.end()) continue;
    x.At(m.boarded.AddDays(3), "141500");
    for (const std::string& tid : it->second) {
      tids += (tids.empty() ? "" : ",") + SQLSUBSTITUTE("(%1,%2,%3)", m.id, tid, kElavonProc);
      MERCHADDAUDIT(m.id, "ADD Terminal TID:" + tid + " Proc:Elavon");
    }
  }
  MERCHCACHECLEAR();
  return tids.empty() ||
         x.Exec("INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES " + tids);
}

// The card activity of the months before the demo's own: from a few days
// after each merchant's approval to the billed month (the payment
// facilitator's merchants to the first daily file), with the acquirer's
// residuals of the class A merchant and now and then a chargeback. The
// volume, trend and review reports have two years to look at.
bool History(Run& x) {
  x.Step("two years of card activity before the month");
  std::vector<BillingGenPast> past;
  const Date firstFile = x.today.AddDays(-(x.o.days - 1));
  int n = 0;
  for (const Run::Merchant& m : x.merchants) {
    if (m.boarded.IsEmpty() || m.size == 0) continue;
    ++n;
    BillingGenPast p;
    p.merchId = m.id;
    p.since = m.boarded.AddDays(5).Text8();
    p.until = (!m.cancelled.IsEmpty() ? m.cancelled : m.payFac ? firstFile : x.month).Text8();
    p.size = m.size;
    // The acquirer pays the provider for every sale but the acquirer-direct
    // merchant's; chargebacks come out of the funded merchants' deposits.
    p.funded = m.status != "C";
    p.classA = m.status == "C";
    p.chargebacks = m.funded && n % 4 == 1;
    past.push_back(p);
    // A merchant the daily files do not name (a card payer, which the
    // provider does not fund) sells on after the billed month through the
    // gateway all the same.
    if (m.status == "A" && !m.funded) {
      p.since = x.month.AddMonths(1).Text8();
      p.until = x.today.Text8();
      p.chargebacks = false;
      past.push_back(p);
    }
  }
  BillingGenPastOptions o;
  o.seed = 20;
  o.acquirer = kElavonAcq;
  o.processor = kElavonProc;
  BillingGenPastResult res;
  if (!BILLINGGENPAST(o, past, res)) return x.Fail("the past months: " + OSERVER->Error());
  return true;
}

// ---- A month of daily files, loaded day by day --------------------------------------

DailyGenOptions DailyOptions(const std::string& entity, bool payFac, const Date& day, long lines,
                             int merchants, const char* prefix, const char* midPrefix) {
  DailyGenOptions d;
  d.entity = entity;
  d.payFac = payFac;
  d.fileDate = day.Text8();
  d.lines = lines;
  d.merchants = merchants;
  d.merchPrefix = prefix;
  d.midPrefix = midPrefix;
  d.seed = static_cast<uint32_t>(day.Text8().back() - '0' + 10 * (payFac ? 1 : 0)) * 7919u +
           static_cast<uint32_t>(day.Day());
  // A quiet office month that asks nobody for anything: every gateway
  // reference is found with its amount, and there are no chargeback or
  // adjustment lines (each is a task for manual handling; the demo's
  // chargebacks are in the funding ledger). Lines of master MIDs, cost
  // lines, repeated lines and lines of other types still come.
  d.weights = {700, 200, 0, 0, 0, 6, 3, 60, 4, 0, 0, 0, 4, 1, 0, 0};
  return d;
}

bool DailyFiles(Run& x) {
  x.Step("a month of daily files, posted by the daily load day by day");
  std::vector<DailyGenOptions> entities;
  std::map<std::string, std::string> masters;
  bool first = true;
  // Both entities are the provider's payment facilitators: every sale is
  // funded, so billing finds no class A or unfunded transaction. The own
  // entity serves the merchants the provider funds (in service, paying by
  // bank account); card payers, the class A merchant and the applications
  // have other acquiring.
  std::vector<int> funded;
  for (const Run::Merchant& m : x.merchants)
    if (m.funded && m.status == "A" && m.id.starts_with(kOwnPrefix))
      funded.push_back(std::stoi(m.id.substr(2)));
  for (int k = x.o.days - 1; k >= 0; --k) {
    const Date day = x.today.AddDays(-k);
    DailyGenOptions own = DailyOptions(kOwnEntity, true, day, x.o.linesPerDay,
                                       static_cast<int>(funded.size()), kOwnPrefix, "80");
    own.merchantNumbers = funded;
    DailyGenOptions pf = DailyOptions(kPayFacEntity, true, day, x.o.linesPerDay / 2,
                                      x.o.payFacMerchants, kPayFacPrefix, "81");
    for (const DailyGenOptions* opt : {&own, &pf}) {
      const DailyGenFile file = DAILYFILEGENERATE(*opt);
      if (first) {
        entities.push_back(*opt);
        for (const auto& [mid, merch] : file.masterMids) masters[mid] = merch;
        for (const GenMerchant& m : file.merchants) x.terminals[m.merchId] = m.terminals;
      }
      // The gateway's transactions of the day (and, once, the merchants the
      // file names: the payment facilitator's are boarded here).
      if (!DAILYGENSEED(file)) return x.Fail("the daily generator: " + OSERVER->Error());
      if (first && opt == &pf && !PayFacMerchants(x, file)) return false;
      // A master MID's catch-all merchant is the provider's own: no one to
      // pay or bill.
      if (first) {
        for (const auto& [mid, merch] : file.masterMids) {
          if (!x.Exec(SQLSUBSTITUTE(
                  "UPDATE merchant SET Name='Unassigned (master MID)', Adrs1='200 Bay St, Suite "
                  "1200', Adrs2='Toronto, ON', Adrs3='M5J 2J2', HstProv=5, Dealer=%1, Plan=3, "
                  "Class='House', VisaAqu=%2, VisaPro=%3, McrdAqu=%2, McrdPro=%3, Status='N', "
                  "Cargo='IsFunding=N' WHERE MerchID=%4",
                  kHouseDealer, kElavonAcq, kElavonProc, merch)))
            return false;
          x.merchants.push_back({merch, "A", false, 0, opt == &pf, {}, {}});
        }
      }
      if (DAILYGENSTORE(file) == 0) return x.Fail("storing " + file.name);
      ++x.r.dailyFiles;
    }
    if (first) {
      if (!DAILYGENSETTINGS(entities, masters)) return x.Fail("the entity settings");
      if (!DAILYGENSEEDICCODES()) return x.Fail("the interchange codes");
      if (!Board(x) || !History(x)) return false;
      first = false;
    }
    // The gateway wrote its transactions of the day for the acquirer that
    // processes them.
    if (!x.Exec("UPDATE `transaction` SET id_aquirer=8, id_processor=12 WHERE id_aquirer=0 AND "
                "Cargo LIKE 'GATEREF=%'"))
      return false;
    // The load runs early in the morning of the file's day.
    x.At(day, "061500");
    CACHEFLUSH(true);
    if (!ELAVONLOADCORE365()) return x.Fail("posting the files of " + day.Display());
  }
  return true;
}

// ---- Card payers' details, sealed as the program keeps them ---------------------------

bool SealCards(Run& x) {
  MERCHCACHECLEAR();
  MERCHSEALCARDDATA();
  const long clear =
      x.Count("SELECT COUNT(*) FROM merchant WHERE BankAcct LIKE '4111%' OR BankAcct LIKE '5454%'");
  return clear == 0 || x.Fail(std::to_string(clear) + " card numbers could not be sealed");
}

// ---- The payout, the billing run ---------------------------------------------------------

bool Payout(Run& x) {
  x.Step("the payout run and its bank files");
  x.At(x.today, "100000");
  CACHEFLUSH(true);
  MERCHCACHECLEAR();
  FUNDBALANCEFORGET();
  FUNDDAILYRUN(x.today);
  const Value settled = SQLGETVALUE(
      "SELECT SettNum FROM FundPayRun WHERE State='D' ORDER BY SettNum DESC LIMIT 1", Value(""));
  x.r.settlement = ALLTRIM(settled.Text());
  if (x.r.settlement.empty()) return x.Fail("the payout run was not posted");
  return true;
}

bool Billing(Run& x) {
  x.Step("the billing run of " + MONTHNAME(x.month) + " " + std::to_string(x.month.Year()));
  x.At(x.today, "113000");
  CACHEFLUSH(true);
  MERCHCACHECLEAR();
  BillRunOptions run;
  run.current = true;
  run.period = SELMONTHPERIOD(x.month, true);
  run.merchIds = BILLGETMERCHLIST(true);
  run.sendElectronic = true;
  const BillRunResult res = BILLRUN(run);
  x.r.statements = res.stored;
  if (!res.ran || res.stored == 0) return x.Fail("the billing run stored no statement");
  return true;
}

// ---- Gateway terminals, devices, templates, workflow ------------------------------------

bool Terminals(Run& x) {
  x.Step("gateway terminals with their profiles");
  if (!x.Exec(SQLSUBSTITUTE("INSERT INTO gateway.ISO (ISO, Name, ReportingDb) VALUES (%1, %2, %3)",
                            kIso, "Corvanta Demo", CDATABASE)) ||
      !x.Exec("INSERT INTO gateway.Modules (ModName, Description) VALUES "
              "('ELAVON', 'Elavon host link'), ('KREEZEE', 'Kreezee platform')") ||
      !x.Exec("INSERT INTO gateway.HandlerList (Name, Module, Type, DataPattern, Description, "
              "Settings) VALUES ('ELAVON1', 'ELAVON', 'M', 'MID=', 'Elavon primary host', "
              "'HOST=gw1.elavon.example'), ('TESTHOST', 'ELAVON', 'M', '', 'Test host', '')") ||
      !x.Exec("INSERT INTO gateway.placeholders (Name, Data, History) VALUES "
              "('#HOSTS', '!HOST1=gw1.corvanta.example&HOST2=gw2.corvanta.example', ''), "
              "('#RETAIL', 'CURRENCY=CAD&TIPS=N&RECEIPTS=2&?MID&#HOSTS', ''), "
              "('#DINING', 'TIPS=Y&TIPMAX=30&#RETAIL', '')"))
    return false;
  GATEWAYCACHEDROP();
  std::vector<std::string> ids;
  for (const Value& v : SQLGETLIST("SELECT MerchID FROM merchant WHERE Status='A' AND MerchID "
                                   "NOT LIKE '%9999' ORDER BY MerchID"))
    ids.push_back(ALLTRIM(v.Text()));
  int n = 0;
  for (const std::string& merch : ids) {
    const int terminals = n % 5 == 0 ? 2 : 1;
    for (int t = 0; t < terminals; ++t) {
      ++n;
      TerminalInfo ti;
      ti.TerminalID = std::string(kIso) + Digits(n, 5);
      ti.MerchName = MERCHNAME(merch);
      ti.Active = n % 9 != 0;
      ti.ISO = kIso;
      ti.RepMerchID = merch;
      ti.RepDb = CDATABASE;
      ti.Handler = n % 13 == 0 ? "TESTHOST" : "ELAVON1";
      ti.HandlerData = "MID=" + ALLTRIM(MERCHVALUE("VisaMerch", merch, Value("")).Text());
      ti.Settings = TagValue(std::string(n % 3 == 0 ? "#DINING" : "#RETAIL") +
                             "&MID=" + ALLTRIM(MERCHVALUE("VisaMerch", merch, Value("")).Text()));
      ti.CreatedBy = x.o.user;
      if (!ti.Save()) return x.Fail("terminal " + ti.TerminalID + ": " + OSERVER->Error());
    }
  }
  x.r.terminals = n;
  // Settings templates for new terminals, and the gateway's record of each
  // terminal's newest transaction (its merchant's).
  if (!SETTSAVE("GW Setting Templates",
                Value(Array{Value(Array{Value("Retail counter"), Value("#RETAIL")}),
                            Value(Array{Value("Restaurant with tips"), Value("#DINING")})})))
    return x.Fail("the terminal setting templates");
  return x.Exec(
      "INSERT INTO gateway.GatewayLog (DateTime, TermID) SELECT MAX(t.DateTime), i.TerminalID "
      "FROM gateway.TermInfo i JOIN `transaction` t ON t.MerchantID=i.ReportingMerchID WHERE "
      "i.Active<>0 AND t.TranType IN ('SALE','PURC','RETU') GROUP BY i.TerminalID");
}

bool Devices(Run& x) {
  x.Step("devices in stock, at merchants, on swap and repair");
  const auto types = INVDEVICETYPES();
  const auto rooms = INVSTOCKROOMS();
  const auto depots = INVDEPOTS();
  if (types.empty() || rooms.empty() || depots.empty()) return x.Fail("the inventory labels");
  auto apply = [&](const InvRequest& req, const std::string& descrip) {
    InvDetails d;
    d.effDate = x.today.AddDays(-10).Text8();
    d.descrip = descrip;
    d.comment = "Demo month";
    const InvPlan plan = INVPLAN(req);
    if (!plan.ok) return x.Fail("device " + req.device.serial + ": " + plan.error);
    return INVAPPLY(plan, d) || x.Fail("device " + req.device.serial + " was not written");
  };
  std::vector<std::string> serials;
  for (int i = 1; i <= 16; ++i) {
    const std::string serial = "SN" + Digits(4100000 + i * 37, 7);
    InvRequest req;
    req.op = InvOp::Purchase;
    req.device = GETDEVICE(serial).State();
    req.destination = rooms[static_cast<size_t>(i) % rooms.size()];
    req.type = types[static_cast<size_t>(i) % types.size()];
    req.reference = "ACME Devices INV-2041";
    if (!apply(req, "ACME Devices INV-2041")) return false;
    serials.push_back(serial);
  }
  const std::vector<std::string> merchants = {"CV000001", "CV000002", "CV000003",
                                              "CV000004", "PF000001", "PF000002"};
  // Sold and rented to merchants.
  for (size_t i = 0; i < merchants.size(); ++i) {
    InvRequest req;
    req.op = i % 2 ? InvOp::DeployRent : InvOp::DeploySell;
    req.device = GETDEVICE(serials[i]).State();
    req.merchant = merchants[i];
    if (!apply(req, i % 2 ? "Rental" : "Sale")) return false;
  }
  // A rented device is billed as a monthly rental: the template and a
  // charge made from it for each merchant renting one, due next month.
  RecBill rental;
  rental.Desc = "Terminal Rental";
  rental.Amount = Decimal::FromParts(2995, 2);
  rental.DlrCost = Decimal(12);
  rental.Fixed = true;
  std::string error;
  if (!rental.SaveRow(&error)) return x.Fail("the rental template: " + error);
  for (size_t i = 1; i < merchants.size(); i += 2) {
    RecBill charge = rental;
    charge.NewRec = true;
    charge.id = 0;
    charge.MerchID = merchants[i];
    charge.TemplateID = rental.id;
    charge.NextBilling = x.today.AddMonths(1).FirstOfMonth().Text8() + "000001";
    if (!charge.SaveRow(&error)) return x.Fail("the rental of " + merchants[i] + ": " + error);
  }
  // A swap: a new device out, the old one marked on swap.
  {
    InvRequest req;
    req.op = InvOp::SwapOut;
    req.device = GETDEVICE(serials[6]).State();
    req.other = GETDEVICE(serials[0]).State();
    req.merchant = merchants[0];
    if (!apply(req, "Swap for a faulty reader")) return false;
  }
  // One to the repair depot, one destroyed.
  {
    InvRequest req;
    req.op = InvOp::RmaOut;
    req.device = GETDEVICE(serials[7]).State();
    req.destination = depots.front();
    if (!apply(req, "Cracked screen")) return false;
    req = InvRequest();
    req.op = InvOp::Destroy;
    req.device = GETDEVICE(serials[8]).State();
    if (!apply(req, "Water damage")) return false;
  }
  x.r.devices = static_cast<long>(serials.size());
  return true;
}

bool Templates(Run& x) {
  x.Step("message templates");
  struct Look {
    const char* type;
    const char* name;
    const char* text;
  };
  const Look looks[] = {
      {"EMAIL", "Welcome",
       "<p>Welcome aboard, {{DlrMerchName}}.</p><p>Your terminal is on its way; we will call "
       "you to set it up.</p>"},
      {"EMAIL", "Statement Ready",
       "<p>Your monthly statement is ready in the merchant portal.</p>"},
      {"EMAIL", "Deposit Notice", "<p>A deposit has been sent to your bank account.</p>"},
      {"LETTER", "Account Closed", "<p>Your merchant account has been closed.</p>"},
  };
  for (const Look& l : looks) {
    TemplateCls t;
    t.New();
    t.SetType(l.type);
    t.SetName(l.name);
    t.SetDealer(Decimal(0));
    t.SetTemplate(l.text);
    t.SetMIMEType("text/html");
    if (!t.Save() || t.Error) return x.Fail(std::string("template ") + l.name);
  }
  // The types template maintenance lists.
  std::set<std::string> types;
  for (const Look& l : looks) types.insert(l.type);
  Array typeList;
  for (const std::string& t : types) typeList.push_back(Value(t));
  if (!SETTSAVECOMMON("Template Types", Value(typeList))) return x.Fail("the template types");
  return x.Exec(SQLSUBSTITUTE(
      "INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) VALUES "
      "('', 'WFEMAIL', 'WELCOME', '', ''), (%1, 'WFEMAIL', 'WELCOME', 'EMAIL', 'Welcome')",
      CDATABASE));
}

TWorkStep Step(const std::string& name, const std::string& type = "TASK") {
  TWorkStep s;
  s.SetName(name);
  s.SetType(type);
  return s;
}

bool Workflow(Run& x) {
  x.Step("a workflow with open tasks, and to-dos");
  TWorkflow f;
  f.SetCode("ONBD");
  f.SetName("Merchant onboarding");
  if (!f.Save()) return x.Fail("the workflow");
  TWorkStep review = Step("Review application");
  review.SetAssignTo("<Boarding>");
  review.SetEscDays(Decimal(2));
  review.Checklist = {"Void cheque", "Owner ID", "Signed agreement"};
  review.Exits = {WorkExit::ToStep(2, "Approved"), WorkExit::ToComplete("Declined")};
  TWorkStep terminal = Step("Ship terminal");
  terminal.SetAssignTo("CLERK01");
  terminal.Exits = {WorkExit::ToStep(3, "Shipped")};
  TWorkStep welcome = Step("Welcome call");
  welcome.SetAssignTo(x.o.user);
  welcome.Exits = {WorkExit::ToComplete("Done")};
  for (auto* s : {&review, &terminal, &welcome})
    if (!f.AddStep(*s)) return x.Fail("the workflow's steps");
  if (!f.Save()) return x.Fail("the workflow");
  // New applications start it.
  if (!SETTSAVE("DefOnboardWF", Value(std::string("ONBD")))) return x.Fail("the default workflow");

  // The newest merchants are being boarded, started over the last days.
  const char* boarding[] = {"PF000006", "PF000007", "PF000008", "CV000031", "CV000032"};
  int k = 0;
  for (const char* merch : boarding) {
    x.At(x.today.AddDays(-(4 - k % 4)), "090000");
    if (STARTWORKTASK("ONBD", merch).IsZero()) return x.Fail(std::string("task for ") + merch);
    ++k;
  }
  struct ToDo {
    const char* user;
    const char* merch;
    int daysAgo;
    const char* descrip;
  };
  const ToDo todos[] = {
      {"ADMIN", "CV000005", 3, "Call back about the statement fee"},
      {"ADMIN", "", 1, "Check this week's bank file confirmations"},
      {"CLERK01", "CV000012", 6, "Send a new void cheque form"},
      {"<Boarding>", "PF000003", 2, "Missing business licence"},
  };
  for (const ToDo& d : todos) {
    ToDoTask t;
    t.Type = "TASK";
    t.User = std::string(d.user) == "ADMIN" ? x.o.user : d.user;
    t.MerchID = d.merch;
    t.Date = x.today.AddDays(-d.daysAgo).Text8() + "100000";
    t.Descrip = d.descrip;
    t.AddComment(d.descrip, x.o.user, t.Date);
    if (!t.Save()) return x.Fail("a to-do");
  }
  return true;
}

}  // namespace

DemoMonthResult DEMOMONTHSEED(const DemoMonthOptions& options, std::ostream& log) {
  DemoMonthResult r;
  const auto started = std::chrono::steady_clock::now();
  if (options.company.empty() || !STRSAME(options.company, CDATABASE)) {
    r.error = "the connection is not on the demo company " + options.company;
    return r;
  }
  if (SQLGETVALUE("SELECT COUNT(*) FROM merchant", Value(Decimal(-1))).Number() != Decimal(0)) {
    r.error = "the company " + CDATABASE + " already holds merchants";
    return r;
  }
  Date today = options.today.empty() ? PROGRAMCLOCK().Now().date : Date::FromText8(options.today);
  if (today.IsEmpty()) {
    r.error = "no valid day " + options.today;
    return r;
  }
  // Before the demo's day is chosen: it is the last business day.
  if (!RegisterHolidays(today.Year() - 3, today.Year() + 1)) {
    r.error = "the bank holidays could not be registered";
    return r;
  }
  while (!ISBUSINESSDAY(today)) today = today.AddDays(-1);

  auto op = std::make_shared<DemoOperator>(log, r.notes);
  SETOPERATOR(op);
  auto clock = std::make_shared<FixedClock>(today.Text8() + "080000");
  SETPROGRAMCLOCK(clock);
  CUSER = options.user;
  OCURUSER = std::make_shared<TUser>();
  if (!OCURUSER->Load(options.user)) OCURUSER->UserID = options.user;
  // Every print of the month goes into a PDF file of its own.
  const std::string prints = CPROGRAMFOLDER + "DemoPrints/";
  int printed = 0;
  SETPRINTERFACTORY([&]() -> std::unique_ptr<Printer> {
    return std::make_unique<PdfFolderPrinter>(prints, printed);
  });
  QtPrinter::SetPreviewHandler(nullptr);
  std::filesystem::create_directories(prints);

  const Date month = today.FirstOfMonth().AddMonths(-1);
  Run x{options, log, r, clock, today, month, month.AddMonths(-24), {}, {}};
  r.today = today.Text8();
  r.month = x.month.Text8().substr(0, 6);
  BillingGenResult gen;
  // Cards are sealed before the approvals, so an approval changes no card.
  const bool ok = Company(x) && Merchants(x, gen) && SealCards(x) && DailyFiles(x) && Payout(x) &&
                  Billing(x) && Terminals(x) && Devices(x) && Templates(x) && Workflow(x);
  // The program's own printer again, with its preview.
  INSTALLQTPRINTER();
  INSTALLPRINTPREVIEW();
  SETPROGRAMCLOCK(nullptr);
  SETOPERATOR(nullptr);
  r.ok = ok;
  r.merchants = x.Count("SELECT COUNT(*) FROM merchant");
  r.transactions = x.Count("SELECT COUNT(*) FROM `transaction`");
  r.fundingRows = x.Count("SELECT COUNT(*) FROM funding");
  r.openTasks = x.Count("SELECT COUNT(*) FROM Notes WHERE Priority < 90");
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}
