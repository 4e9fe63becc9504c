#include "demo/BillingGen.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "acquirers/ICCodeCls.h"
#include "common/Date.h"
#include "common/Value.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

namespace {

// Interchange codes: one per classification the plans read.
struct GenCode {
  const char* code;
  const char* brand;
  const char* flags;  // letters
  const char* descrip;
};
const GenCode kCodes[] = {
    {"90001", "Visa", "E", "Consumer credit"},     {"90002", "Visa", "P", "Premium"},
    {"90003", "MasterCard", "U", "Ultra premium"}, {"90004", "Visa", "B", "Business"},
    {"90005", "MasterCard", "F", "Foreign"},       {"90006", "Visa", "D", "Debit"},
    {"90007", "MasterCard", "G", "Prepaid"},       {"90008", "Amex", "BF", "Foreign business"},
};
constexpr int kCodeCount = sizeof kCodes / sizeof kCodes[0];
// Amex consumer cards: the code of every Amex sale that is not a foreign
// business card (kept apart so the other brands' codes are drawn as before).
const GenCode kAmexCode = {"90009", "Amex", "E", "Amex consumer"};

// A street address in each province (HstProv 1..14), so that the sales tax
// of a merchant's statements and its address agree.
struct GenPlace {
  const char* street;
  const char* city;
  const char* postal;
};
const GenPlace kPlaces[14] = {
    {"Granville St", "Vancouver, BC", "V6C 1T2"},
    {"Stephen Ave SW", "Calgary, AB", "T2P 1B7"},
    {"Albert St", "Regina, SK", "S4P 2V6"},
    {"Portage Ave", "Winnipeg, MB", "R3B 2B9"},
    {"Queen St W", "Toronto, ON", "M5H 2M9"},
    {"rue Sainte-Catherine O", "Montréal, QC", "H3B 1A7"},
    {"Main St", "Moncton, NB", "E1C 1B9"},
    {"Barrington St", "Halifax, NS", "B3J 1Z2"},
    {"Queen St", "Charlottetown, PE", "C1A 4B3"},
    {"Water St", "St. John's, NL", "A1C 1A1"},
    {"Queen Elizabeth Way", "Iqaluit, NU", "X0A 0H0"},
    {"Main St", "Buffalo, NY", "14202"},
    {"Franklin Ave", "Yellowknife, NT", "X1A 2N5"},
    {"Main St", "Whitehorse, YT", "Y1A 2B2"},
};

class Rng {
 public:
  explicit Rng(uint32_t seed) : g_(seed) {}
  // 0 .. n-1
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(g_() % static_cast<uint32_t>(n)); }
  bool Per1000(int p) { return Below(1000) < p; }
  // Cents between lo and hi as a decimal amount.
  Decimal Cents(int lo, int hi) { return Decimal::FromParts(lo + Below(hi - lo + 1), 2); }

 private:
  std::mt19937 g_;
};

struct GenTran {
  std::string type;
  bool approved = true;
  bool voided = false;
  std::string card;
  Decimal amount, userFee, isoFee, haulFee;
  char entry = 'C';
  std::string icCode;
  std::string dateTime;  // YYYY-MM-DD hh:mm:ss
  int acquirer = 8;
  bool fundRef = false;
  std::string oper;
  bool inMonth = true;
};

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string SqlDT(const Date& d, int h, int m, int s) {
  return d.Sql() + " " + Two(h) + ":" + Two(m) + ":" + Two(s);
}

bool IsSaleType(const std::string& t) {
  return t == "SALE" || t == "PURC" || t == "PRCO" || t == "POST";
}
bool IsRefundType(const std::string& t) {
  return t == "RETU" || t == "RETN";
}
bool IsAuthType(const std::string& t) {
  return t == "SALE" || t == "PURC" || t == "PREA" || t == "AUTH" || t == "RETN" || t == "RETU";
}
bool ReachesCardRows(const std::string& t) {
  static const char* const types[] = {"SALE", "PURC", "PREA", "PRCO", "VOID", "RETU",
                                      "RETN", "MRVD", "RVOD", "POST", "AUTH", "REVL"};
  for (const char* x : types)
    if (t == x) return true;
  return false;
}

// Runs one multi-row insert when it has rows; false when it failed.
class Inserter {
 public:
  Inserter(std::string head, size_t maxBytes = 1 << 20) : head_(std::move(head)), max_(maxBytes) {}
  bool Add(const std::string& row) {
    if (!rows_.empty()) rows_ += ",";
    rows_ += row;
    return rows_.size() < max_ || Flush();
  }
  bool Flush() {
    if (rows_.empty()) return ok_;
    ok_ = OSERVER->Execute(head_ + rows_) && ok_;
    rows_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  std::string head_;
  size_t max_;
  std::string rows_;
  bool ok_ = true;
};

std::string Q(const std::string& s) {
  return SQLWRAP(Value(s));
}
std::string N(const Decimal& d) {
  return d.ToString();
}

}  // namespace

const std::vector<std::string>& BILLINGGENPLANS() {
  static const std::vector<std::string> plans = {"FR", "FC", "FA", "FE", "EM", "UP", "PR",
                                                 "PC", "PA", "PE", "LC", "PU", "ST"};
  return plans;
}

const std::vector<std::string>& BILLINGGENCARDTYPES() {
  static const std::vector<std::string> cards = {"VISA", "MCRD",  "AMEX", "DISC",
                                                 "JCB",  "DEBIT", "MCDE"};
  return cards;
}

const BillingGenMerchant* BillingGenResult::Find(const std::string& merchId) const {
  for (const auto& m : merchants)
    if (m.merchId == merchId) return &m;
  return nullptr;
}

namespace {

// The billed month: its first day, the first day after it and its length.
struct GenMonth {
  Date first, next;
  int days = 0;
  std::string startText;  // the first day, YYYYMMDD
};

// One multi-row insert per table the month fills.
struct GenInserts {
  Inserter merchants{
      "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,Status,Dealer,Plan,CRTxRate,CRDisc,"
      "CRNQLevel,CRNQFee,DBTxRate,DBDisc,ExtraBalFee,CashBack,HstProv,Cargo) VALUES "};
  Inserter trans{
      "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,"
      "Approved,Voided,CardType,CardNum,Amount,UserFee,ISOFee,HaulageFee,id_processor,"
      "id_aquirer,EntryMethod,Cargo) VALUES "};
  Inserter funding{
      "INSERT INTO funding (DateTime,PostDate,FileName,MerchID,TranType,CardType,RefNum,Amount,"
      "Fees,Total,Source) VALUES "};
  Inserter posttran{
      "INSERT INTO posttran (MerchantID,DateTime,Description,Amount,Credit,`Type`,DlrCost,InStmt) "
      "VALUES "};
  Inserter dlrcharge{
      "INSERT INTO DlrCharge (`Date`,id_Dealer,MerchID,Descrip,Amount,Credit,InStmt,`Type`) "
      "VALUES "};
  Inserter merchcost{"INSERT INTO merchcost (MerchID,`Date`,Amount,Descrip,Source) VALUES "};
  Inserter statements{
      "INSERT INTO Statements (MerchID,`Type`,`Date`,Title,FeesCharges,Taxes,Total) VALUES "};
  Inserter acqrev{"INSERT INTO AcqRevenue (`Date`,MerchID,id_Acq,Residual,Sales) VALUES "};

  bool Flush() {
    bool ok = true;
    for (Inserter* ins :
         {&merchants, &trans, &funding, &posttran, &dlrcharge, &merchcost, &statements, &acqrev})
      ok = ins->Flush() && ok;
    return ok;
  }
};

// What every merchant's steps share: the options, the month, the inserts,
// the result and the running reference number.
struct GenRun {
  const BillingGenOptions& o;
  GenMonth month;
  GenInserts ins;
  BillingGenResult& out;
  long refSeq = 0;
};

// The interchange codes (common database), each written once.
bool SeedCodes(BillingGenResult& out) {
  bool ok = true;
  std::vector<GenCode> codes(std::begin(kCodes), std::end(kCodes));
  codes.push_back(kAmexCode);
  for (const GenCode& c : codes) {
    out.icCodes.push_back(c.code);
    ICCodeCls code;
    if (code.Load(c.code, "Elavon")) continue;
    code.New();
    code.Source = "Elavon";
    code.Code = c.code;
    code.Descrip = c.descrip;
    code.Short = c.descrip;
    code.Brand = c.brand;
    code.Flags = ICFLAGSTEXT(c.flags);
    code.CostTable.push_back({Date::FromYMD(2020, 1, 1), Decimal::FromParts(150, 2), Decimal(10)});
    ok = code.Save() && ok;
  }
  return ok;
}

bool SeedDealers(const BillingGenOptions& o, BillingGenResult& out) {
  Inserter dealers("INSERT INTO dealer (id,Name,HSTProv,Cargo) VALUES ");
  for (int d = 0; d < o.dealers; ++d) {
    const int64_t id = o.firstDealerId + d;
    out.dealers.push_back(id);
    dealers.Add("(" + std::to_string(id) + "," + Q("Dealer " + std::to_string(id)) + "," +
                std::to_string(1 + d % 14) + ",'ResidType=ACTIVE')");
  }
  return dealers.Flush();
}

// Merchant i: its plan, province, pay type, dealer and rates go round their
// lists, so every combination the month needs occurs.
BillingGenMerchant MakeMerchant(const BillingGenOptions& o, int i) {
  const char* const names[] = {
      "Café Élan",        "O'Neil's Diner", "Boulangerie Ste-Thérèse", "Smith & Sons <Hardware>",
      "North Shore Auto", "Maple Grocer"};
  const Decimal discs[] = {Decimal::FromParts(25, 1), Decimal::FromParts(275, 2),
                           Decimal::FromParts(195, 2), Decimal(3)};
  const Decimal txRates[] = {Decimal(10), Decimal(15), Decimal(0), Decimal(25)};
  const auto& plans = BILLINGGENPLANS();
  BillingGenMerchant m;
  char id[16];
  std::snprintf(id, sizeof id, "%s%0*d", o.merchPrefix.c_str(),
                static_cast<int>(8 - o.merchPrefix.size()), i + 1);
  m.merchId = id;
  m.name = std::string(names[i % 6]) + " " + std::to_string(i + 1);
  m.plan = plans[i % plans.size()];
  m.province = 1 + i % 14;
  m.payType = 1 + i % 6;
  m.dealer = o.dealers > 0 ? o.firstDealerId + i % o.dealers : 0;
  m.funded = i % 2 == 0;
  m.status = i % 10 == 9 ? "C" : "A";
  m.crDisc = discs[i % 4];
  m.crTxRate = txRates[(i / 4) % 4];
  m.dbDisc = Decimal(2);
  m.dbTxRate = Decimal(10);
  m.crRefDisc = i % 3 == 0 ? Decimal() : Decimal::FromParts(25, 1);
  m.crRefFee = Decimal(25);
  m.extraAuth = Decimal(5);
  return m;
}

// The merchant record, with an address in its province.
void WriteMerchant(const BillingGenMerchant& m, int i, Inserter& merchants) {
  const int billType = m.plan == "ST" ? 1 + (i / 13) % 3 : 0;
  const Decimal minimum = i % 5 == 0 ? Decimal(25) : Decimal();
  std::string cargo = "BillPlan=" + m.plan + "&PayType=" + std::to_string(m.payType) +
                      "&IsFunding=" + (m.funded ? "Y" : "N") + "&CRRefFee=" + N(m.crRefFee) +
                      "&CRRefDisc=" + N(m.crRefDisc) + "&FundingFreq=W";
  const GenPlace& place = kPlaces[m.province - 1];
  merchants.Add("(" + Q(m.merchId) + "," + Q(m.name) + "," +
                Q(std::to_string(10 + 7 * i) + " " + place.street) + "," + Q(place.city) + "," +
                Q(place.postal) + "," + Q(m.status) + "," + std::to_string(m.dealer) + "," +
                std::to_string(billType) + "," + N(m.crTxRate) + "," + N(m.crDisc) + ",25,50," +
                N(m.dbTxRate) + "," + N(m.dbDisc) + "," + N(m.extraAuth) + "," + N(minimum) +
                "," + std::to_string(m.province) + "," + Q(cargo) + ")");
}

// A moment of business hours on a day of the month.
void PickTime(const GenMonth& mo, Rng& rng, GenTran& g) {
  const Date d = mo.first.AddDays(rng.Below(mo.days));
  g.dateTime = SqlDT(d, 7 + rng.Below(15), rng.Below(60), rng.Below(60));
}

// The k-th card type in turn, with an interchange code of its brand.
void PickCard(int k, Rng& rng, GenTran& g) {
  const auto& cards = BILLINGGENCARDTYPES();
  g.card = cards[k % cards.size()];
  if (g.card == "DEBIT" || g.card == "MCDE")
    g.icCode = "90006";
  else if (g.card == "AMEX")
    g.icCode = k % 3 == 0 ? "90008" : kAmexCode.code;
  else
    g.icCode = kCodes[rng.Below(kCodeCount)].code;
}

// The kind of row, drawn by the share each has in a month.
void PickType(Rng& rng, GenTran& g) {
  const int pick = rng.Below(100);
  if (pick < 45)
    g.type = "SALE";
  else if (pick < 55)
    g.type = "PURC";
  else if (pick < 62)
    g.type = "PREA";
  else if (pick < 65)
    g.type = "AUTH";
  else if (pick < 73)
    g.type = "RETU";
  else if (pick < 76)
    g.type = "VOID";
  else if (pick < 82) {
    g.type = "SALE";
    g.approved = false;
  } else if (pick < 85)
    g.type = "POST";
  else if (pick < 87)
    g.type = "RETN";
  else if (pick < 89)
    g.type = "MRVD";
  else
    g.type = "SALE";
  if (g.type == "AUTH") g.amount = Decimal();
}

// Cardholder fees of a customer-pay merchant's sales and, now and then,
// platform fees of sales and refunds.
void AddFees(const BillingGenMerchant& m, Rng& rng, GenTran& g) {
  const bool custPay = m.plan == "UP" || m.plan == "PU";
  if (IsSaleType(g.type) && g.approved) {
    if (custPay && rng.Below(10) < 7)  // cardholder pays, now and then a little short
      g.userFee = (g.amount * m.dbDisc / Decimal(100) + m.dbTxRate / Decimal(100)).Round(2) -
                  (rng.Below(10) == 0 ? Decimal::FromParts(1, 2) : Decimal());
    if (rng.Below(5) == 0) {
      g.isoFee = rng.Cents(5, 50);
      g.haulFee = rng.Cents(0, 10);
    }
  }
  if (IsRefundType(g.type) && rng.Below(4) == 0) {
    g.isoFee = rng.Cents(5, 20);
    g.haulFee = rng.Cents(0, 5);
  }
}

// A void takes back the latest open row of the month it cancels: that row
// is marked voided and the void repeats its amount and card.
void TakeBack(std::vector<GenTran>& rows, GenTran& g) {
  const bool refund = g.type == "MRVD";
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const bool match = refund ? it->type == "RETU" : it->type == "SALE";
    if (match && it->approved && !it->voided) {
      it->voided = true;
      g.amount = it->amount;
      g.card = it->card;
      g.icCode = it->icCode;
      break;
    }
  }
}

// The merchant's drawn rows: half to one and a half times the average.
void DrawTrans(const GenRun& run, const BillingGenMerchant& m, Rng& rng,
               std::vector<GenTran>& rows) {
  const int count = run.o.transPerMerchant / 2 + rng.Below(run.o.transPerMerchant + 1);
  for (int k = 0; k < count; ++k) {
    GenTran g;
    PickCard(k, rng, g);
    PickTime(run.month, rng, g);
    g.amount = rng.Cents(500, 50000);
    g.entry = rng.Below(3) == 0 ? 'T' : 'C';
    PickType(rng, g);
    AddFees(m, rng, g);
    if (g.type == "VOID" || g.type == "MRVD") TakeBack(rows, g);
    if (g.type == "PREA" && rng.Below(3) != 0) {
      // Most pre-authorisations are completed the same month.
      GenTran c = g;
      c.type = "PRCO";
      c.entry = 'C';
      rows.push_back(g);
      rows.push_back(c);
      continue;
    }
    rows.push_back(g);
  }
}

// Every card type at least once, the first at the first second of the month.
void SellEveryCard(const GenMonth& mo, Rng& rng, std::vector<GenTran>& rows) {
  const auto& cards = BILLINGGENCARDTYPES();
  for (size_t k = 0; k < cards.size(); ++k) {
    GenTran g;
    PickCard(static_cast<int>(k), rng, g);
    g.type = "SALE";
    g.amount = rng.Cents(1000, 9999);
    g.dateTime =
        k == 0 ? SqlDT(mo.first, 0, 0, 0) : SqlDT(mo.first.AddDays(rng.Below(mo.days)), 12, 0, 0);
    rows.push_back(g);
  }
}

// Sales at the last second before the month and the first one after it.
void SellAtEdges(const GenMonth& mo, std::vector<GenTran>& rows) {
  GenTran before;
  before.type = "SALE";
  before.card = "VISA";
  before.icCode = "90001";
  before.amount = Decimal(77);
  before.dateTime = SqlDT(mo.first.AddDays(-1), 23, 59, 59);
  before.inMonth = false;
  rows.push_back(before);
  GenTran after = before;
  after.dateTime = SqlDT(mo.next, 0, 0, 0);
  rows.push_back(after);
}

// Settlement batches: one credit and one debit batch a week, and balance
// inquiries; a funded merchant's funding batch in the middle of the month.
void SettleBatches(const GenMonth& mo, bool funded, Rng& rng, std::vector<GenTran>& rows) {
  for (int w = 0; w < mo.days; w += 7) {
    const Date d = mo.first.AddDays(w + 6 < mo.days ? w + 6 : mo.days - 1);
    for (const char* bt : {"CREDIT", "DEBIT"}) {
      GenTran b;
      b.type = "SETT";
      b.card = bt;
      b.amount = rng.Cents(10000, 500000);
      b.dateTime = SqlDT(d, 23, 0, 0);
      b.oper = std::to_string(100 + w);
      rows.push_back(b);
    }
    GenTran balr;
    balr.type = "BALR";
    balr.card = "CREDIT";
    balr.dateTime = SqlDT(d, 22, 0, 0);
    rows.push_back(balr);
  }
  if (funded) {
    GenTran f;
    f.type = "SETT";
    f.card = "FUND";
    f.amount = rng.Cents(10000, 900000);
    f.dateTime = SqlDT(mo.first.AddDays(mo.days / 2), 10, 0, 0);
    rows.push_back(f);
  }
}

// The merchant's transaction rows of the month, in the order written.
std::vector<GenTran> MonthTrans(const GenRun& run, const BillingGenMerchant& m, int i, Rng& rng) {
  std::vector<GenTran> rows;
  DrawTrans(run, m, rng, rows);
  SellEveryCard(run.month, rng, rows);
  if (i % 5 == 0) SellAtEdges(run.month, rows);
  SettleBatches(run.month, m.funded, rng, rows);
  return rows;
}

// The row's values as the insert lists them; a funded row takes a funding
// reference before its own reference number.
std::string TranValues(const BillingGenMerchant& m, const GenTran& g, long& refSeq) {
  std::string cargo;
  if (!g.icCode.empty()) cargo += "ICCODE=" + g.icCode;
  if (g.fundRef) {
    if (!cargo.empty()) cargo += "&";
    char ref[32];
    std::snprintf(ref, sizeof ref, "FR%010ld", ++refSeq);
    cargo += std::string("FUNDREF=") + ref;
  }
  const std::string num = g.card == "DEBIT" ? "************1234" : "411111******1111";
  return "(" + Q(m.merchId) + ",'T" + m.merchId + "'," + Q(g.oper) + ",'" +
         std::to_string(++refSeq) + "','" + g.dateTime + "','" + g.dateTime + "','" + g.type +
         "'," + (g.approved ? "1" : "0") + "," + (g.voided ? "1" : "0") + ",'" + g.card + "','" +
         num + "'," + N(g.amount) + "," + N(g.userFee) + "," + N(g.isoFee) + "," + N(g.haulFee) +
         ",1," + std::to_string(g.acquirer) + ",'" + std::string(1, g.entry) + "'," + Q(cargo) +
         ")";
}

// A row of the month counted as the month's readers count it.
void CountInMonth(const GenTran& g, BillingGenMonth& t) {
  ++t.transactions;
  const bool good = g.approved && !g.voided;
  if (g.type == "SETT") ++t.batches;
  if (IsAuthType(g.type)) ++t.authCnt;
  if (good && IsSaleType(g.type)) {
    ++t.salesCnt;
    t.salesAmt += g.amount;
    t.platFees += g.isoFee + g.haulFee;
    t.userFees += g.userFee;
  }
  if (good && IsRefundType(g.type)) {
    ++t.refundCnt;
    t.refundAmt += g.amount;
    t.platFees -= g.isoFee + g.haulFee;
  }
  if (g.entry == 'T' && ReachesCardRows(g.type)) ++t.tapCount;
}

// Writes the rows: a payable one is funded, or now and then left unfunded
// or approved through another acquirer, as the options ask.
void WriteTrans(GenRun& run, BillingGenMerchant& m, std::vector<GenTran>& rows, Rng& rng) {
  for (GenTran& g : rows) {
    const bool payable = (IsSaleType(g.type) || IsRefundType(g.type)) && g.approved && !g.voided;
    if (payable) {
      g.fundRef = !rng.Per1000(run.o.unfundedPer1000);
      if (rng.Per1000(run.o.classAPer1000)) g.acquirer = 3;
    }
    ++run.out.transactions;
    ++run.out.byType[g.type];
    run.ins.trans.Add(TranValues(m, g, run.refSeq));
    if (g.inMonth) CountInMonth(g, m.month);
  }
}

// Funding-ledger fees: withheld fees inside the month count; a row at the
// first second of the month and settlement rows do not.
void WriteFundingFees(GenRun& run, BillingGenMerchant& m, Rng& rng) {
  const GenMonth& mo = run.month;
  Inserter& funding = run.ins.funding;
  const std::string file = "ELAV_" + mo.startText;
  for (int w = 0; w < 4; ++w) {
    const Decimal fee = rng.Cents(100, 2500);
    const Decimal amount = rng.Cents(10000, 200000);
    const std::string dt = SqlDT(mo.first.AddDays(1 + w * 7), 9, 0, 0);
    funding.Add("('" + dt + "','" + dt + "'," + Q(file) + "," + Q(m.merchId) +
                ",'SALE','VISA','W" + std::to_string(w) + "'," + N(amount) + "," + N(fee) + "," +
                N(amount - fee) + ",'Elavon')");
    m.month.fundingFees += fee;
    ++run.out.fundingRows;
  }
  const std::string edge = SqlDT(mo.first, 0, 0, 0);
  funding.Add("('" + edge + "','" + edge + "'," + Q(file) + "," + Q(m.merchId) +
              ",'SALE','VISA','EDGE',100,9.99,90.01,'Elavon')");
  const std::string sett = SqlDT(mo.first.AddDays(mo.days - 1), 18, 0, 0);
  funding.Add("('" + sett + "','" + sett + "'," + Q(file) + "," + Q(m.merchId) +
              ",'SETT','','1',0,4.44,-4.44,'')");
  run.out.fundingRows += 2;
}

// One-time charges and credits, dated in the month, not yet on a statement.
void WriteOneTimeCharges(GenRun& run, BillingGenMerchant& m, Rng& rng) {
  const std::string dt = SqlDT(run.month.first.AddDays(rng.Below(run.month.days)), 11, 0, 0);
  run.ins.posttran.Add("(" + Q(m.merchId) + ",'" + dt +
                       "','Terminal rental',29.95,0,'CHRG',12.00,'')");
  run.ins.posttran.Add("(" + Q(m.merchId) + ",'" + dt + "','Goodwill credit',5.00,1,'CRDT',0,'')");
  m.month.isoCost += Decimal(12);
  m.month.oneTimeCharges += 2;
  run.out.oneTimeCharges += 2;
}

// Dealer charges: one-time, recurring and dated ones.
void WriteDealerCharges(GenRun& run, BillingGenMerchant& m) {
  Inserter& dlrcharge = run.ins.dlrcharge;
  const std::string d = std::to_string(m.dealer);
  dlrcharge.Add("(''," + d + "," + Q(m.merchId) + ",'Setup fee',49.00,0,'','ONCE')");
  dlrcharge.Add("('RECUR'," + d + "," + Q(m.merchId) + ",'Support plan',9.95,0,'','RECUR')");
  dlrcharge.Add("('" + run.month.first.AddDays(9).Text8() + "'," + d + "," + Q(m.merchId) +
                ",'Promotion credit',10.00,1,'','DATED')");
  m.month.dealerCharges += 3;
  run.out.dealerCharges += 3;
}

// Cost lines: the acquirer's own and another source's, inside and just outside.
void WriteCostLines(GenRun& run, BillingGenMerchant& m, Rng& rng) {
  const GenMonth& mo = run.month;
  Inserter& merchcost = run.ins.merchcost;
  const Decimal elavon = rng.Cents(100, 5000);
  const Decimal other = rng.Cents(10, 500);
  merchcost.Add("(" + Q(m.merchId) + ",'" + mo.startText + "'," + N(elavon) +
                ",'Interchange','Elavon')");
  merchcost.Add("(" + Q(m.merchId) + ",'" + mo.first.AddDays(mo.days - 1).Text8() + "'," +
                N(other) + ",'Gateway','Gateway')");
  merchcost.Add("(" + Q(m.merchId) + ",'" + mo.next.Text8() + "',1000,'Next month','Elavon')");
  m.month.isoCost += (m.funded ? elavon : Decimal()) + other;
  run.out.costLines += 3;
}

// The previous statement (dated in the month) and the acquirer's residual.
void WriteStatementAndResidual(GenRun& run, BillingGenMerchant& m, Rng& rng) {
  const std::string& start = run.month.startText;
  const Decimal fees = rng.Cents(1000, 9000);
  run.ins.statements.Add("(" + Q(m.merchId) + ",'BILL','" + start + "','Monthly'," + N(fees) +
                         ",0," + N(fees) + ")");
  const Decimal residual = rng.Cents(0, 3000);
  run.ins.acqrev.Add("('" + start + "'," + Q(m.merchId) + ",1," + N(residual) + "," +
                     N(m.month.salesAmt) + ")");
  m.month.collected += fees + residual;
  m.month.classA += residual;
}

// Merchant i with its month: every draw comes from the merchant's own
// generator, in this order, so one merchant's rows do not move another's.
BillingGenMerchant SeedMerchant(GenRun& run, int i) {
  const BillingGenOptions& o = run.o;
  Rng rng(o.seed * 2654435761u + static_cast<uint32_t>(i) * 40503u + 17u);
  BillingGenMerchant m = MakeMerchant(o, i);
  WriteMerchant(m, i, run.ins.merchants);
  const bool quiet = o.quietEvery > 0 && i % o.quietEvery == o.quietEvery - 1;
  std::vector<GenTran> rows;
  if (!quiet) rows = MonthTrans(run, m, i, rng);
  WriteTrans(run, m, rows, rng);
  if (m.funded && !quiet) WriteFundingFees(run, m, rng);
  if (i % 3 == 0) WriteOneTimeCharges(run, m, rng);
  if (i % 4 == 1 && m.dealer) WriteDealerCharges(run, m);
  WriteCostLines(run, m, rng);
  WriteStatementAndResidual(run, m, rng);
  return m;
}

}  // namespace

bool BILLINGGENSEED(const BillingGenOptions& o, BillingGenResult& out) {
  out = BillingGenResult{};
  out.month = o.month.substr(0, 6);
  GenMonth month;
  month.first = Date::FromText8(out.month + "01");
  if (month.first.IsEmpty()) return false;
  month.next = month.first.AddMonths(1);
  month.days = month.next - month.first;
  month.startText = month.first.Text8();

  bool ok = SeedCodes(out);
  ok = SeedDealers(o, out) && ok;
  GenRun run{o, month, {}, out};
  for (int i = 0; i < o.merchants; ++i) out.merchants.push_back(SeedMerchant(run, i));
  return run.ins.Flush() && ok;
}

// ---- Past months ------------------------------------------------------------------

namespace {

// The card brands of the past, with their share of sales (per cent) and
// the interchange codes a sale of the brand gets.
struct PastBrand {
  const char* card;
  int share;
  std::vector<const char*> codes;
  const char* number;  // masked as stored
};
const PastBrand kPastBrands[] = {
    {"VISA", 40, {"90001", "90001", "90002", "90004"}, "451234******1111"},
    {"MCRD", 30, {"90003", "90005", "90007", "90003"}, "541333******4444"},
    {"DEBIT", 20, {"90006"}, "************1234"},
    {"AMEX", 10, {"90009", "90009", "90008"}, "371449*****8431"},
};

// Busier before Christmas and in high summer, quieter after the holidays.
int SeasonPercent(int month) {
  static const int kPercent[12] = {80, 80, 95, 100, 105, 110, 120, 115, 100, 100, 110, 140};
  return kPercent[(month - 1) % 12];
}

// The past's inserts, one multi-row statement per table.
struct PastInserts {
  Inserter trans{
      "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,"
      "Approved,Voided,CardType,CardNum,Amount,id_processor,id_aquirer,EntryMethod,Cargo) VALUES "};
  Inserter funding{
      "INSERT INTO funding (DateTime,PostDate,FileName,MerchID,TranType,CardType,CardNum,RefNum,"
      "SettNum,Amount,Fees,Total,Source) VALUES "};
  Inserter acqrev{"INSERT INTO AcqRevenue (`Date`,MerchID,id_Acq,Residual,Sales) VALUES "};
};

// One merchant's past as it is written: its own generator, the inserts,
// the result and the reference number every merchant's rows count on.
struct PastRun {
  const BillingGenPast& m;
  Rng rng;
  PastInserts& ins;
  BillingGenPastResult& out;
  long& ref;
  const std::string acquirer, processor;
};

// The part of a calendar month the merchant was in business.
struct PastMonth {
  Date month, from;
  int days = 0;
  Decimal reported;  // the acquirer's view: approved Visa and Mastercard sales
};

std::string PastWhen(PastRun& r, const PastMonth& pm, int hourFrom) {
  const Date d = pm.from.AddDays(r.rng.Below(pm.days));
  return SqlDT(d, hourFrom + r.rng.Below(21 - hourFrom), r.rng.Below(60), r.rng.Below(60));
}

// A transaction row; an approved one of a funded merchant carries a
// funding reference.
bool PastRow(PastRun& r, const std::string& type, bool approved, const PastBrand& b,
             const Decimal& amount, const std::string& dt, const char* code) {
  std::string cargo = std::string("ICCODE=") + code;
  if (r.m.funded && approved) {
    char fund[32];
    std::snprintf(fund, sizeof fund, "HF%09ld", ++r.ref);
    cargo += std::string("&FUNDREF=") + fund;
  }
  ++r.out.transactions;
  return r.ins.trans.Add("(" + Q(r.m.merchId) + ",'T" + r.m.merchId + "','001','" +
                         std::to_string(++r.ref) + "','" + dt + "','" + dt + "','" + type + "'," +
                         (approved ? "1" : "0") + ",0,'" + b.card + "','" + b.number + "'," +
                         N(amount) + "," + r.processor + "," + r.acquirer + ",'" +
                         (r.rng.Below(5) < 2 ? "T" : "C") + "'," + Q(cargo) + ")");
}

const PastBrand& PastPickBrand(Rng& rng) {
  int left = rng.Below(100);
  for (const PastBrand& b : kPastBrands) {
    if (left < b.share) return b;
    left -= b.share;
  }
  return kPastBrands[0];
}

// One sale: now and then declined, a pre-authorisation completed later the
// same day or a purchase; now and then the customer brings it back.
void PastSale(PastRun& r, PastMonth& pm, int size) {
  const PastBrand& b = PastPickBrand(r.rng);
  const char* code = b.codes[static_cast<size_t>(r.rng.Below(static_cast<int>(b.codes.size())))];
  const Decimal amount = r.rng.Cents(500, 4000 + 6000 * size);
  const std::string dt = PastWhen(r, pm, 8);
  const int pick = r.rng.Below(100);
  if (pick < 3) {
    PastRow(r, "SALE", false, b, amount, dt, code);  // declined
    return;
  }
  if (pick < 8) {
    PastRow(r, "PREA", true, b, amount, dt, code);
    PastRow(r, "PRCO", true, b, amount, dt.substr(0, 11) + "21:30:00", code);
  } else {
    PastRow(r, pick < 18 ? "PURC" : "SALE", true, b, amount, dt, code);
  }
  if (b.card == std::string("VISA") || b.card == std::string("MCRD")) pm.reported += amount;
  if (r.rng.Below(100) < 6)
    PastRow(r, r.rng.Below(5) == 0 ? "RETN" : "RETU", true, b,
            (amount * Decimal::FromParts(20 + r.rng.Below(80), 2)).Round(2), PastWhen(r, pm, 9),
            code);
}

// A chargeback in the funding ledger, settled by a payout before the
// company's first one on record.
void PastChargeback(PastRun& r, const PastMonth& pm) {
  const Date d = pm.from.AddDays(r.rng.Below(pm.days));
  const std::string dt = SqlDT(d.AddDays(-1), 12, 0, 1);
  const Decimal amount = r.rng.Cents(2500, 30000);
  char caseNum[24];
  std::snprintf(caseNum, sizeof caseNum, "CB%s%04ld", d.Text8().c_str(), ++r.ref % 10000);
  ++r.out.chargebacks;
  r.ins.funding.Add("('" + dt + "','" + SqlDT(d, 9, 0, 0) + "','CHBK_" + std::string(caseNum) +
                    "'," + Q(r.m.merchId) + ",'CHBK','VISA','****1111','" + caseNum +
                    "','00000',-" + N(amount) + ",0,-" + N(amount) + ",'ELAVON')");
}

// The merchant's months from its first day of business up to `until`:
// sales by season and size, the class A residual, and a chargeback every
// few months.
void PastMerchant(const BillingGenPastOptions& o, PastRun& r, const Date& since,
                  const Date& until) {
  const int size = std::max(1, r.m.size);
  int chargebackIn = 3 + r.rng.Below(6);  // months to the merchant's next chargeback
  for (Date month = since.FirstOfMonth(); month < until; month = month.AddMonths(1)) {
    PastMonth pm;
    pm.month = month;
    pm.from = std::max(month, since);
    const Date to = std::min(month.AddMonths(1), until);
    pm.days = to - pm.from;
    const int monthDays = month.AddMonths(1) - month;
    const int sales = std::max(
        1, o.salesPerMonth * size * SeasonPercent(month.Month()) * pm.days / (100 * monthDays) +
               r.rng.Below(1 + o.salesPerMonth * size / 3));
    for (int k = 0; k < sales; ++k) PastSale(r, pm, size);
    if (r.m.classA) {
      ++r.out.residuals;
      r.ins.acqrev.Add("('" + month.Text8() + "'," + Q(r.m.merchId) + "," + r.acquirer + "," +
                       N((pm.reported * Decimal::FromParts(35, 4)).Round(2)) + "," +
                       N(pm.reported) + ")");
    }
    if (r.m.chargebacks && r.m.funded && --chargebackIn <= 0) {
      chargebackIn = 4 + r.rng.Below(8);
      PastChargeback(r, pm);
    }
  }
}

}  // namespace

bool BILLINGGENPAST(const BillingGenPastOptions& o, const std::vector<BillingGenPast>& merchants,
                    BillingGenPastResult& out) {
  out = BillingGenPastResult{};
  PastInserts ins;
  const std::string acquirer = std::to_string(o.acquirer), processor = std::to_string(o.processor);
  long ref = 0;
  for (size_t i = 0; i < merchants.size(); ++i) {
    const BillingGenPast& m = merchants[i];
    const Date since = Date::FromText8(m.since), until = Date::FromText8(m.until);
    if (since.IsEmpty() || until.IsEmpty() || !(since < until)) continue;
    PastRun r{m, Rng(o.seed * 2246822519u + static_cast<uint32_t>(i) * 3266489917u + 7u),
              ins, out, ref, acquirer, processor};
    PastMerchant(o, r, since, until);
  }
  bool ok = ins.trans.Flush();
  ok = ins.funding.Flush() && ok;
  return ins.acqrev.Flush() && ok;
}
