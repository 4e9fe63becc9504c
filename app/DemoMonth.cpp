#include "DemoMonth.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "acquirers/ElavonCore365.h"
#include "billing/BillRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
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
#include "merchants/MerchCardData.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "platform/QtPrinter.h"
#include "shell/Help.h"
#include "shell/Holidays.h"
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

// The demo answers every question Yes/OK, as an operator going through the
// month would, and writes down what the program told it.
class DemoOperator : public ScriptedOperator {
 public:
  explicit DemoOperator(std::ostream& log) : log_(log) {}
  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    ScriptedOperator::Message(kind, title, text);
    if (kind == MsgKind::Stop || kind == MsgKind::Exclamation)
      log_ << "  note: " << title << ": " << OneLine(text) << "\n";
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
};

struct Run {
  const DemoMonthOptions& o;
  std::ostream& log;
  DemoMonthResult& r;
  std::shared_ptr<FixedClock> clock;
  Date today;  // the demo's business day
  Date month;  // first day of the billed month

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

bool Company(Run& x) {
  x.Step("company settings, users and the update notes");
  const std::vector<std::pair<const char*, const char*>> settings = {
      {"Company Name", "Corvanta Payments (Demo)"},
      {"Admin Email", "ops@corvanta.example"},
      {"Website URL", "https://portal.corvanta.example/"},
      {"Region", "Canada"},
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
  // The acquirer and processor the daily files name: the acquirer is the
  // company's own ("Bill Own Acquirer", 8), so its lines are not class A.
  if (!x.Exec("INSERT IGNORE INTO rizuziz.Acquirer (id,Name) VALUES (8,'Elavon')") ||
      !x.Exec("INSERT IGNORE INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')"))
    return false;

  // Two clerks beside the administrator, and the group the onboarding goes to.
  struct Clerk {
    const char* id;
    const char* name;
    const char* letters;
  };
  for (const Clerk& c : {Clerk{"CLERK01", "Carla Mendes", "BFGILW"},
                         Clerk{"CLERK02", "Sam Okafor", "BIL"}}) {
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
  if (!x.Exec(SQLSUBSTITUTE("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES "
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

  struct DealerLook {
    const char* name;
    const char* prefix;
    const char* city;
  };
  const DealerLook dealers[] = {{"Northern Payments Inc", "NPAY", "Toronto ON"},
                                {"Maple POS Solutions", "MPOS", "Ottawa ON"},
                                {"Lakeshore Merchant Services", "LAKE", "Hamilton ON"},
                                {"Prairie Card Systems", "PRAI", "Regina SK"}};
  for (size_t i = 0; i < gen.dealers.size() && i < std::size(dealers); ++i) {
    const DealerLook& d = dealers[i];
    if (!x.Exec(SQLSUBSTITUTE(
            "UPDATE dealer SET Name=%1, Adrs1=%2, Adrs2=%3, Tel=%4, Email=%5, "
            "ServiceContact=%6, Cargo=%7 WHERE id=%8",
            d.name, std::to_string(100 + i * 20) + " King St", d.city, "416-555-01" + Digits(i, 2),
            "support@" + LowerAscii(d.prefix) + ".example", "Dealer support 1-800-555-01" + Digits(i, 2),
            std::string("ResidType=ACTIVE&Prefix=") + d.prefix, gen.dealers[i])))
      return false;
  }

  // What a boarded merchant holds besides its plan: contact, the acquirer's
  // MIDs the daily files name, the bank account or card it pays by, and,
  // for bank payers, funding by the provider.
  std::string rows;
  for (size_t i = 0; i < gen.merchants.size(); ++i) {
    const BillingGenMerchant& m = gen.merchants[i];
    const int n = static_cast<int>(i) + 1;
    const std::string mid = "80" + Digits(n, 8);
    // In service but the last three: a class A merchant (contracted with the
    // acquirer directly) and two applications being boarded.
    const int left = x.o.merchants - n;
    const std::string status = left == 2 ? "C" : left < 2 ? "N" : "A";
    const bool funded = (m.payType == 1 || m.payType == 2) && status == "A";
    std::string inst, transit, acct;
    if (m.payType == 1) {
      inst = "00" + std::to_string(1 + n % 6);
      transit = Digits(10000 + n * 37, 5);
      acct = Digits(7400000 + n * 1013, 7);
    } else if (m.payType == 2) {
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
    cargo.Set("PayType", Value(std::to_string(m.payType)));
    cargo.Set("IsFunding", Value(std::string(funded ? "Y" : "N")));
    cargo.Set("FundingFreq", Value(std::string("D")));
    cargo.Set("CRRefFee", Value(m.crRefFee.ToString()));
    cargo.Set("CRRefDisc", Value(m.crRefDisc.ToString()));
    const std::string email =
        n % 7 == 3 ? std::string() : "accounts" + std::to_string(n) + "@merchant.example";
    rows += (rows.empty() ? "" : ",") +
            SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12)", m.merchId, email,
                          "Owner " + std::to_string(n), "905-555-" + Digits(1000 + n, 4), mid,
                          mid, inst, transit, acct, Value(n % 4 == 0 ? 1 : 2), status,
                          cargo.GetTVString());
  }
  if (!x.Exec("INSERT INTO merchant (MerchID,Email,Contact,Tel,VisaMerch,McrdMerch,BankInst,"
              "BankTransit,BankAcct,StateType,Status,Cargo) VALUES " +
              rows +
              " ON DUPLICATE KEY UPDATE Email=VALUES(Email),Contact=VALUES(Contact),"
              "Tel=VALUES(Tel),VisaMerch=VALUES(VisaMerch),McrdMerch=VALUES(McrdMerch),"
              "BankInst=VALUES(BankInst),BankTransit=VALUES(BankTransit),"
              "BankAcct=VALUES(BankAcct),StateType=VALUES(StateType),Status=VALUES(Status),"
              "Cargo=VALUES(Cargo)"))
    return false;
  return true;
}

// The payment facilitator's merchants, boarded by the daily file's own
// generator and completed here: all funded, paying by bank account.
bool PayFacMerchants(Run& x, const DailyGenFile& file) {
  std::string rows;
  for (size_t i = 0; i < file.merchants.size(); ++i) {
    const GenMerchant& m = file.merchants[i];
    const int n = static_cast<int>(i) + 1;
    const int payType = n % 4 == 0 ? 2 : 1;
    TagValue cargo;
    cargo.Set("BillPlan", Value(std::string(n % 2 ? "FC" : "ST")));
    cargo.Set("PayType", Value(std::to_string(payType)));
    cargo.Set("IsFunding", Value(std::string("Y")));
    cargo.Set("FundingFreq", Value(std::string("D")));
    const std::string routing = "0260000" + Digits(n + 10, 2);
    const std::string inst = payType == 1 ? "00" + std::to_string(1 + n % 6) : routing.substr(0, 4);
    const std::string transit = payType == 1 ? Digits(20000 + n * 41, 5) : routing.substr(4);
    const std::string acct =
        payType == 1 ? Digits(8500000 + n * 2027, 7) : Digits(3300000000L + n * 6151L, 10);
    rows += (rows.empty() ? "" : ",") +
            SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12)", m.merchId,
                          "Market Stall " + std::to_string(n), "Unit " + std::to_string(n) +
                                                                     ", 55 Harbour Rd",
                          "Halifax, NS", Value(101 + n % 4), Value(1 + n % 3), Value(7),
                          "stall" + std::to_string(n) + "@market.example", inst, transit, acct,
                          cargo.GetTVString());
  }
  return x.Exec("INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Dealer,Plan,HstProv,Email,"
                "BankInst,BankTransit,BankAcct,Cargo) VALUES " +
                rows +
                " ON DUPLICATE KEY UPDATE Name=VALUES(Name),Adrs1=VALUES(Adrs1),"
                "Adrs2=VALUES(Adrs2),Dealer=VALUES(Dealer),Plan=VALUES(Plan),"
                "HstProv=VALUES(HstProv),Email=VALUES(Email),BankInst=VALUES(BankInst),"
                "BankTransit=VALUES(BankTransit),BankAcct=VALUES(BankAcct),Cargo=VALUES(Cargo)");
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
  // A quiet office month: few lines need a person (chargebacks, unknown
  // references); none are malformed.
  d.weights = {700, 200, 1, 0, 1, 6, 3, 60, 4, 2, 1, 0, 4, 1, 0, 0};
  return d;
}

bool DailyFiles(Run& x) {
  x.Step("a month of daily files, posted by the daily load day by day");
  std::vector<DailyGenOptions> entities;
  std::map<std::string, std::string> masters;
  bool first = true;
  for (int k = x.o.days - 1; k >= 0; --k) {
    const Date day = x.today.AddDays(-k);
    // Both entities are the provider's payment facilitators: every sale is
    // funded, so billing finds no class A or unfunded transaction. The last
    // three merchants are not in service (a class A one and two applications).
    const DailyGenOptions own = DailyOptions(kOwnEntity, true, day, x.o.linesPerDay,
                                             x.o.merchants - 3, kOwnPrefix, "80");
    const DailyGenOptions pf = DailyOptions(kPayFacEntity, true, day, x.o.linesPerDay / 2,
                                            x.o.payFacMerchants, kPayFacPrefix, "81");
    for (const DailyGenOptions* opt : {&own, &pf}) {
      const DailyGenFile file = DAILYFILEGENERATE(*opt);
      if (first) {
        entities.push_back(*opt);
        for (const auto& [mid, merch] : file.masterMids) masters[mid] = merch;
      }
      // The gateway's transactions of the day (and, once, the merchants the
      // file names: the payment facilitator's are boarded here).
      if (!DAILYGENSEED(file)) return x.Fail("the daily generator: " + OSERVER->Error());
      if (first && opt == &pf && !PayFacMerchants(x, file)) return false;
      // A master MID's catch-all merchant is no one to pay.
      if (first && !x.Exec("UPDATE merchant SET Name='Unassigned (master MID)', "
                           "Cargo='IsFunding=N' WHERE MerchID LIKE '%999999'"))
        return false;
      if (DAILYGENSTORE(file) == 0) return x.Fail("storing " + file.name);
      ++x.r.dailyFiles;
    }
    if (first) {
      if (!DAILYGENSETTINGS(entities, masters)) return x.Fail("the entity settings");
      if (!DAILYGENSEEDICCODES()) return x.Fail("the interchange codes");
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
  const long clear = x.Count(
      "SELECT COUNT(*) FROM merchant WHERE BankAcct LIKE '4111%' OR BankAcct LIKE '5454%'");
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
      ti.Settings = TagValue(std::string(n % 3 == 0 ? "#DINING" : "#RETAIL") + "&MID=" +
                             ALLTRIM(MERCHVALUE("VisaMerch", merch, Value("")).Text()));
      ti.CreatedBy = x.o.user;
      if (!ti.Save()) return x.Fail("terminal " + ti.TerminalID + ": " + OSERVER->Error());
    }
  }
  x.r.terminals = n;
  return true;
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
  const std::vector<std::string> merchants = {"CV000001", "CV000002", "CV000003", "CV000004",
                                              "PF000001", "PF000002"};
  // Sold and rented to merchants.
  for (size_t i = 0; i < merchants.size(); ++i) {
    InvRequest req;
    req.op = i % 2 ? InvOp::DeployRent : InvOp::DeploySell;
    req.device = GETDEVICE(serials[i]).State();
    req.merchant = merchants[i];
    if (!apply(req, i % 2 ? "Rental" : "Sale")) return false;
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
  Date today = options.today.empty() ? PROGRAMCLOCK().Now().date
                                     : Date::FromText8(options.today);
  if (today.IsEmpty()) {
    r.error = "no valid day " + options.today;
    return r;
  }
  while (!ISBUSINESSDAY(today)) today = today.AddDays(-1);

  auto op = std::make_shared<DemoOperator>(log);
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

  Run x{options, log, r, clock, today, today.FirstOfMonth().AddMonths(-1)};
  r.today = today.Text8();
  r.month = x.month.Text8().substr(0, 6);
  BillingGenResult gen;
  const bool ok = Company(x) && Merchants(x, gen) && DailyFiles(x) && SealCards(x) &&
                  Payout(x) && Billing(x) && Terminals(x) && Devices(x) && Templates(x) &&
                  Workflow(x);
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
