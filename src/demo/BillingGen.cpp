/*
 * Generates reproducible demo billing data and writes it to the database. BILLINGGENSEED first
 * saves any missing interchange codes through ICCodeCls and inserts the dealers. It then builds
 * each merchant's month of transactions in memory and writes those rows, plus funding, charge,
 * cost, statement and residual rows, through buffered multi-row Inserter statements on OSERVER,
 * while adding up the figures a reader of the month should find into BillingGenResult.
 * BILLINGGENPAST writes earlier months for a given list of merchants, with seasonal volume,
 * refunds, chargebacks and residuals. Each merchant draws from its own Rng, seeded from the
 * options seed and its index, so the same options always give the same rows.
 */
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
  // Interchange code value, stored as ICCodeCls::Code and used as the ICCODE cargo of
  // transactions.
  const char* code;
  const char* brand;
  // Each letter is converted by ICFLAGSTEXT when the code is saved.
  const char* flags;  // letters
  const char* descrip;
};
// Eight codes; the random draw for card types other than debit and Amex picks uniformly from all
// of them, the debit and foreign-business codes included.
const GenCode kCodes[] = {
    {"90001", "Visa", "E", "Consumer credit"},     {"90002", "Visa", "P", "Premium"},
    {"90003", "MasterCard", "U", "Ultra premium"}, {"90004", "Visa", "B", "Business"},
    {"90005", "MasterCard", "F", "Foreign"},       {"90006", "Visa", "D", "Debit"},
    {"90007", "MasterCard", "G", "Prepaid"},       {"90008", "Amex", "BF", "Foreign business"},
};
// Element count of kCodes (8), the bound passed to Rng::Below when drawing a code.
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
// Indexed by province - 1. Merchant i has province 1 + i % 14, so merchants 0, 14, 28 all get the
// first entry.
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

// Deterministic source of draws built on mt19937. Every generator's rows depend on the exact
// sequence of calls, so adding, removing or reordering a draw changes all later rows of that
// merchant.
class Rng {
 public:
  // Same seed, same sequence. Callers derive the seed from the options seed and the merchant
  // index, so one merchant's rows do not depend on how many draws earlier merchants used.
  explicit Rng(uint32_t seed) : g_(seed) {}
  // 0 .. n-1
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(g_() % static_cast<uint32_t>(n)); }
  // True for p out of 1000 draws. It is never true for p <= 0 and always true for p >= 1000, and
  // it consumes one draw either way.
  bool Per1000(int p) { return Below(1000) < p; }
  // Cents between lo and hi as a decimal amount.
  Decimal Cents(int lo, int hi) { return Decimal::FromParts(lo + Below(hi - lo + 1), 2); }

 private:
  std::mt19937 g_;
};

// One planned transaction row. Rows are collected in a vector before any is written, so a later
// VOID or MRVD can still mark an earlier row as voided.
struct GenTran {
  std::string type;
  bool approved = true;
  bool voided = false;
  std::string card;
  Decimal amount, userFee, isoFee, haulFee;
  // 'T' is a contactless entry, counted in tapCount; 'C' is the default.
  char entry = 'C';
  std::string icCode;
  std::string dateTime;  // YYYY-MM-DD hh:mm:ss
  // Written to id_aquirer; payable rows switch to 3 at the classAPer1000 rate.
  int acquirer = 8;
  // When true, the row gets a FUNDREF in its cargo, taken from the shared reference sequence.
  bool fundRef = false;
  std::string oper;
  // False only for the edge rows just outside the month. They are still written and counted in the
  // run totals, but not in the merchant's month.
  bool inMonth = true;
};

// Zero-pads to two digits, e.g. 7 gives "07".
std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Builds a "YYYY-MM-DD hh:mm:ss" stamp from the date's SQL text and a time of day.
std::string SqlDT(const Date& d, int h, int m, int s) {
  return d.Sql() + " " + Two(h) + ":" + Two(m) + ":" + Two(s);
}

// Types counted as sales in salesCnt and salesAmt when approved and not voided.
bool IsSaleType(const std::string& t) {
  return t == "SALE" || t == "PURC" || t == "PRCO" || t == "POST";
}
bool IsRefundType(const std::string& t) {
  return t == "RETU" || t == "RETN";
}
// Types counted as authorisations whatever their state. Note that PRCO and POST are not included,
// but refunds are.
bool IsAuthType(const std::string& t) {
  return t == "SALE" || t == "PURC" || t == "PREA" || t == "AUTH" || t == "RETN" || t == "RETU";
}
// Twelve types that count toward tapCount when entered contactless. SETT and BALR are left out.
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
  // The buffer is sent once its size reaches maxBytes (1 MiB by default), which keeps each
  // statement bounded however many rows are added.
  Inserter(std::string head, size_t maxBytes = 1 << 20) : head_(std::move(head)), max_(maxBytes) {}
  // Returns true without a round trip while the buffer is under the limit. Once the limit is
  // reached, it flushes and returns the accumulated result.
  bool Add(const std::string& row) {
    if (!rows_.empty()) rows_ += ",";
    rows_ += row;
    return rows_.size() < max_ || Flush();
  }
  // With nothing buffered this sends nothing and only reports the result so far, so flushing twice
  // does no harm.
  bool Flush() {
    if (rows_.empty()) return ok_;
    // Sticky: one failed statement keeps ok_ false for good. Execute runs before the && so later
    // batches are still sent.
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

// Every free text value (merchant names with apostrophes, cargo strings) is quoted through
// SQLWRAP. Numbers and fixed literals are spliced into the statement unquoted.
std::string Q(const std::string& s) {
  return SQLWRAP(Value(s));
}
std::string N(const Decimal& d) {
  return d.ToString();
}

}  // namespace

// Thirteen plan codes. A merchant's plan is picked by its index mod 13, so "ST" falls on merchants
// 12, 25, 38 and so on.
const std::vector<std::string>& BILLINGGENPLANS() {
  static const std::vector<std::string> plans = {"FR", "FC", "FA", "FE", "EM", "UP", "PR",
                                                 "PC", "PA", "PE", "LC", "PU", "ST"};
  return plans;
}

// Seven types. The card lambda cycles through them by row index, and one guaranteed sale per type
// follows the random rows.
const std::vector<std::string>& BILLINGGENCARDTYPES() {
  static const std::vector<std::string> cards = {"VISA", "MCRD",  "AMEX", "DISC",
                                                 "JCB",  "DEBIT", "MCDE"};
  return cards;
}

// Linear search over the generated merchants. The pointer refers into `merchants` and is nullptr
// when no ID matches.
const BillingGenMerchant* BillingGenResult::Find(const std::string& merchId) const {
  for (const auto& m : merchants)
    if (m.merchId == merchId) return &m;
  return nullptr;
}

// Resets `out` first, so a failed run never leaves stale counts from an earlier one.
bool BILLINGGENSEED(const BillingGenOptions& o, BillingGenResult& out) {
  out = BillingGenResult{};
  // Only YYYYMM is used: "202611" gives first = 2026-11-01, next = 2026-12-01 and days = 30.
  out.month = o.month.substr(0, 6);
  const Date first = Date::FromText8(out.month + "01");
  // An unparsable month returns false before anything is written.
  if (first.IsEmpty()) return false;
  const Date next = first.AddMonths(1);
  const int days = next - first;
  const std::string startText = first.Text8();
  bool ok = true;

  // Interchange codes (common database), written once.
  std::vector<GenCode> codes(std::begin(kCodes), std::end(kCodes));
  codes.push_back(kAmexCode);
  // The extra Amex consumer code is appended here, so all nine codes are ensured and listed.
  for (const GenCode& c : codes) {
    out.icCodes.push_back(c.code);
    ICCodeCls code;
    // A code that already exists for this source is left as it is but still listed in icCodes, so
    // running the seed again adds no duplicates.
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

  // Dealers.
  {
    // Dealer IDs are consecutive from firstDealerId, with provinces cycling 1..14. This insert is
    // flushed before any merchant row that refers to a dealer.
    Inserter dealers("INSERT INTO dealer (id,Name,HSTProv,Cargo) VALUES ");
    for (int d = 0; d < o.dealers; ++d) {
      const int64_t id = o.firstDealerId + d;
      out.dealers.push_back(id);
      dealers.Add("(" + std::to_string(id) + "," + Q("Dealer " + std::to_string(id)) + "," +
                  std::to_string(1 + d % 14) + ",'ResidType=ACTIVE')");
    }
    ok = dealers.Flush() && ok;
  }

  // These eight buffers collect rows from all merchants. They are flushed together after the
  // merchant loop, or earlier whenever one reaches its size limit.
  Inserter merchants(
      "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,Status,Dealer,Plan,CRTxRate,CRDisc,"
      "CRNQLevel,CRNQFee,DBTxRate,DBDisc,ExtraBalFee,CashBack,HstProv,Cargo) VALUES ");
  Inserter trans(
      "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,"
      "Approved,Voided,CardType,CardNum,Amount,UserFee,ISOFee,HaulageFee,id_processor,"
      "id_aquirer,EntryMethod,Cargo) VALUES ");
  Inserter funding(
      "INSERT INTO funding (DateTime,PostDate,FileName,MerchID,TranType,CardType,RefNum,Amount,"
      "Fees,Total,Source) VALUES ");
  Inserter posttran(
      "INSERT INTO posttran (MerchantID,DateTime,Description,Amount,Credit,`Type`,DlrCost,InStmt) "
      "VALUES ");
  Inserter dlrcharge(
      "INSERT INTO DlrCharge (`Date`,id_Dealer,MerchID,Descrip,Amount,Credit,InStmt,`Type`) "
      "VALUES ");
  Inserter merchcost("INSERT INTO merchcost (MerchID,`Date`,Amount,Descrip,Source) VALUES ");
  Inserter statements(
      "INSERT INTO Statements (MerchID,`Type`,`Date`,Title,FeesCharges,Taxes,Total) VALUES ");
  Inserter acqrev("INSERT INTO AcqRevenue (`Date`,MerchID,id_Acq,Residual,Sales) VALUES ");

  const auto& plans = BILLINGGENPLANS();
  const auto& cards = BILLINGGENCARDTYPES();
  const char* const names[] = {
      "Café Élan",        "O'Neil's Diner", "Boulangerie Ste-Thérèse", "Smith & Sons <Hardware>",
      "North Shore Auto", "Maple Grocer"};
  const Decimal discs[] = {Decimal::FromParts(25, 1), Decimal::FromParts(275, 2),
                           Decimal::FromParts(195, 2), Decimal(3)};
  const Decimal txRates[] = {Decimal(10), Decimal(15), Decimal(0), Decimal(25)};
  // One counter for the whole run. It feeds both FUNDREF values and RefNum, so no two references
  // repeat across merchants.
  long refSeq = 0;

  for (int i = 0; i < o.merchants; ++i) {
    // Per-merchant seed mixed from the options seed and the index; unsigned arithmetic wraps,
    // which is well defined.
    Rng rng(o.seed * 2654435761u + static_cast<uint32_t>(i) * 40503u + 17u);
    BillingGenMerchant m;
    char id[16];
    // Zero-pads the index to fill 8 characters: with prefix "BG", merchant 0 gets "BG000001".
    std::snprintf(id, sizeof id, "%s%0*d", o.merchPrefix.c_str(),
                  static_cast<int>(8 - o.merchPrefix.size()), i + 1);
    m.merchId = id;
    m.name = std::string(names[i % 6]) + " " + std::to_string(i + 1);
    m.plan = plans[i % plans.size()];
    m.province = 1 + i % 14;
    m.payType = 1 + i % 6;
    // Dealers are assigned round-robin. With no dealers, 0 is stored and the dealer-charge block
    // below is skipped.
    m.dealer = o.dealers > 0 ? o.firstDealerId + i % o.dealers : 0;
    m.funded = i % 2 == 0;
    m.status = i % 10 == 9 ? "C" : "A";
    m.crDisc = discs[i % 4];
    // The discount cycles every merchant while the rate changes every four, so the 16 pairs
    // differ. For example, i = 5 gives discs[1] and txRates[1].
    m.crTxRate = txRates[(i / 4) % 4];
    m.dbDisc = Decimal(2);
    m.dbTxRate = Decimal(10);
    m.crRefDisc = i % 3 == 0 ? Decimal() : Decimal::FromParts(25, 1);
    m.crRefFee = Decimal(25);
    m.extraAuth = Decimal(5);
    // Only the two customer-pays plans let cardholders carry the fee (userFee).
    const bool custPay = m.plan == "UP" || m.plan == "PU";
    // Written to the Plan column and nonzero only on plan ST: i = 12 gives 1, i = 25 gives 2, i =
    // 38 gives 3.
    const int billType = m.plan == "ST" ? 1 + (i / 13) % 3 : 0;
    // Goes to the CashBack column, 25 for every fifth merchant. The fixed 25 and 50 further on
    // fill CRNQLevel and CRNQFee, and extraAuth fills ExtraBalFee.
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

    BillingGenMonth& t = m.month;
    // With quietEvery = 9, merchants 8, 17, 26 and so on get no transactions and no funding-ledger
    // rows, but they still get charges, costs, a statement and a residual.
    const bool quiet = o.quietEvery > 0 && i % o.quietEvery == o.quietEvery - 1;
    std::vector<GenTran> rows;
    if (!quiet) {
      // Between half and one and a half times the average: 40 gives 20..60 rows before the added
      // ones.
      const int count = o.transPerMerchant / 2 + rng.Below(o.transPerMerchant + 1);
      auto when = [&](GenTran& g) {
        const Date d = first.AddDays(rng.Below(days));
        // Any day of the month, hours 7..21.
        g.dateTime = SqlDT(d, 7 + rng.Below(15), rng.Below(60), rng.Below(60));
      };
      // Debit types always get the debit code. Amex alternates, with every third row index getting
      // the foreign-business code. The other types draw a random code.
      auto card = [&](int k, GenTran& g) {
        g.card = cards[k % cards.size()];
        if (g.card == "DEBIT" || g.card == "MCDE")
          g.icCode = "90006";
        else if (g.card == "AMEX")
          g.icCode = k % 3 == 0 ? "90008" : kAmexCode.code;
        else
          g.icCode = kCodes[rng.Below(kCodeCount)].code;
      };
      for (int k = 0; k < count; ++k) {
        GenTran g;
        card(k, g);
        when(g);
        g.amount = rng.Cents(500, 50000);
        g.entry = rng.Below(3) == 0 ? 'T' : 'C';
        // Shares out of 100: approved SALE 56 (45 plus the remaining 11), PURC 10, PREA 7, RETU 8,
        // declined SALE 6, AUTH 3, VOID 3, POST 3, RETN 2 and MRVD 2.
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
        // Authorisation-only rows carry no amount.
        if (g.type == "AUTH") g.amount = Decimal();
        if (IsSaleType(g.type) && g.approved) {
          // Example: an amount of 100.00 with dbDisc 2 and dbTxRate 10 gives 2.00 + 0.10 = 2.10,
          // or 2.09 in the one draw out of ten that comes up short.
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
        if (g.type == "VOID" || g.type == "MRVD") {
          // A void takes back an earlier row of the month: that row is marked voided.
          const bool refund = g.type == "MRVD";
          // Searches newest first for an approved, unvoided SALE (for VOID) or RETU (for MRVD). If
          // none exists, the void keeps its own random amount and card, and nothing is marked.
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
        // The completion is a copy with the same time and amount. Its entry is forced to 'C', so
        // only the pre-authorisation itself can count as contactless.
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
      // Every card type at least once, the first second of the month and,
      // for some merchants, the edges around it.
      for (size_t k = 0; k < cards.size(); ++k) {
        GenTran g;
        card(static_cast<int>(k), g);
        g.type = "SALE";
        g.amount = rng.Cents(1000, 9999);
        g.dateTime =
            k == 0 ? SqlDT(first, 0, 0, 0) : SqlDT(first.AddDays(rng.Below(days)), 12, 0, 0);
        rows.push_back(g);
      }
      // Every fifth merchant gets one sale a second before the month and one at the first second
      // of the next. Both are written, but neither enters the month's figures.
      if (i % 5 == 0) {
        GenTran before;
        before.type = "SALE";
        before.card = "VISA";
        before.icCode = "90001";
        before.amount = Decimal(77);
        before.dateTime = SqlDT(first.AddDays(-1), 23, 59, 59);
        before.inMonth = false;
        rows.push_back(before);
        GenTran after = before;
        after.dateTime = SqlDT(next, 0, 0, 0);
        rows.push_back(after);
      }
      // Settlement batches: one credit and one debit batch a week, and
      // balance inquiries.
      for (int w = 0; w < days; w += 7) {
        // Each batch falls on the seventh day of its week, or the month's last day for a short
        // final week. In a 30-day month the offsets are 6, 13, 20, 27 and 29, giving 10 SETT and 5
        // BALR rows.
        const Date d = first.AddDays(w + 6 < days ? w + 6 : days - 1);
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
      // Funded merchants get one extra SETT row mid-month, which is also counted in batches.
      if (m.funded) {
        GenTran f;
        f.type = "SETT";
        f.card = "FUND";
        f.amount = rng.Cents(10000, 900000);
        f.dateTime = SqlDT(first.AddDays(days / 2), 10, 0, 0);
        rows.push_back(f);
      }
    }

    for (GenTran& g : rows) {
      // Both Per1000 draws happen for every payable row whatever the rates, so changing a rate
      // does not shift the later draws.
      const bool payable = (IsSaleType(g.type) || IsRefundType(g.type)) && g.approved && !g.voided;
      if (payable) {
        g.fundRef = !rng.Per1000(o.unfundedPer1000);
        if (rng.Per1000(o.classAPer1000)) g.acquirer = 3;
      }
      ++out.transactions;
      ++out.byType[g.type];
      std::string cargo;
      if (!g.icCode.empty()) cargo += "ICCODE=" + g.icCode;
      if (g.fundRef) {
        if (!cargo.empty()) cargo += "&";
        char ref[32];
        // The counter is shared with RefNum below: the first funded row takes FR0000000001 and
        // RefNum 2.
        std::snprintf(ref, sizeof ref, "FR%010ld", ++refSeq);
        cargo += std::string("FUNDREF=") + ref;
      }
      // Only DEBIT gets the debit mask. Every other type, MCDE included, is stored with the other
      // mask.
      const std::string num = g.card == "DEBIT" ? "************1234" : "411111******1111";
      trans.Add("(" + Q(m.merchId) + ",'T" + m.merchId + "'," + Q(g.oper) + ",'" +
                std::to_string(++refSeq) + "','" + g.dateTime + "','" + g.dateTime + "','" +
                g.type + "'," + (g.approved ? "1" : "0") + "," + (g.voided ? "1" : "0") + ",'" +
                g.card + "','" + num + "'," + N(g.amount) + "," + N(g.userFee) + "," + N(g.isoFee) +
                "," + N(g.haulFee) + ",1," + std::to_string(g.acquirer) + ",'" +
                std::string(1, g.entry) + "'," + Q(cargo) + ")");
      // Rows outside the month stop here, after being written and counted in out.transactions and
      // byType.
      if (!g.inMonth) continue;
      ++t.transactions;
      const bool good = g.approved && !g.voided;
      // Counted as a batch whether or not it is approved. SETT rows are approved by default.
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
        // Refund platform fees are subtracted from the sales' fees, so platFees can go negative.
        t.platFees -= g.isoFee + g.haulFee;
      }
      if (g.entry == 'T' && ReachesCardRows(g.type)) ++t.tapCount;
    }

    // Funding-ledger fees: withheld fees inside the month count; a row at
    // the first second of the month and settlement rows do not.
    if (m.funded && !quiet) {
      // Four counted fee rows on days 2, 9, 16 and 23 at 09:00. Each Total is the amount less the
      // fee.
      const std::string file = "ELAV_" + startText;
      for (int w = 0; w < 4; ++w) {
        const Decimal fee = rng.Cents(100, 2500);
        const Decimal amount = rng.Cents(10000, 200000);
        const std::string dt = SqlDT(first.AddDays(1 + w * 7), 9, 0, 0);
        funding.Add("('" + dt + "','" + dt + "'," + Q(file) + "," + Q(m.merchId) +
                    ",'SALE','VISA','W" + std::to_string(w) + "'," + N(amount) + "," + N(fee) +
                    "," + N(amount - fee) + ",'Elavon')");
        t.fundingFees += fee;
        ++out.fundingRows;
      }
      const std::string edge = SqlDT(first, 0, 0, 0);
      funding.Add("('" + edge + "','" + edge + "'," + Q(file) + "," + Q(m.merchId) +
                  ",'SALE','VISA','EDGE',100,9.99,90.01,'Elavon')");
      const std::string sett = SqlDT(first.AddDays(days - 1), 18, 0, 0);
      funding.Add("('" + sett + "','" + sett + "'," + Q(file) + "," + Q(m.merchId) +
                  ",'SETT','','1',0,4.44,-4.44,'')");
      out.fundingRows += 2;
    }

    // One-time charges and credits, dated in the month, not yet on a statement.
    if (i % 3 == 0) {
      const std::string dt = SqlDT(first.AddDays(rng.Below(days)), 11, 0, 0);
      posttran.Add("(" + Q(m.merchId) + ",'" + dt + "','Terminal rental',29.95,0,'CHRG',12.00,'')");
      posttran.Add("(" + Q(m.merchId) + ",'" + dt + "','Goodwill credit',5.00,1,'CRDT',0,'')");
      t.isoCost += Decimal(12);
      t.oneTimeCharges += 2;
      out.oneTimeCharges += 2;
    }
    // Dealer charges: one-time, recurring and dated ones.
    if (i % 4 == 1 && m.dealer) {
      const std::string d = std::to_string(m.dealer);
      dlrcharge.Add("(''," + d + "," + Q(m.merchId) + ",'Setup fee',49.00,0,'','ONCE')");
      dlrcharge.Add("('RECUR'," + d + "," + Q(m.merchId) + ",'Support plan',9.95,0,'','RECUR')");
      dlrcharge.Add("('" + first.AddDays(9).Text8() + "'," + d + "," + Q(m.merchId) +
                    ",'Promotion credit',10.00,1,'','DATED')");
      t.dealerCharges += 3;
      out.dealerCharges += 3;
    }
    // Cost lines: the acquirer's own and another source's, inside and just outside.
    {
      // Lines on the first and last day fall inside the month; the line on the next month's first
      // day never counts. The acquirer-source line counts toward isoCost only for funded
      // merchants.
      const Decimal elavon = rng.Cents(100, 5000);
      const Decimal other = rng.Cents(10, 500);
      merchcost.Add("(" + Q(m.merchId) + ",'" + startText + "'," + N(elavon) +
                    ",'Interchange','Elavon')");
      merchcost.Add("(" + Q(m.merchId) + ",'" + first.AddDays(days - 1).Text8() + "'," + N(other) +
                    ",'Gateway','Gateway')");
      merchcost.Add("(" + Q(m.merchId) + ",'" + next.Text8() + "',1000,'Next month','Elavon')");
      t.isoCost += (m.funded ? elavon : Decimal()) + other;
      out.costLines += 3;
    }
    // The previous statement (dated in the month) and the acquirer's residual.
    {
      // Placed after the transaction loop because the residual row's Sales takes t.salesAmt, which
      // is complete only once every row has been tallied.
      const Decimal fees = rng.Cents(1000, 9000);
      statements.Add("(" + Q(m.merchId) + ",'BILL','" + startText + "','Monthly'," + N(fees) +
                     ",0," + N(fees) + ")");
      const Decimal residual = rng.Cents(0, 3000);
      acqrev.Add("('" + startText + "'," + Q(m.merchId) + ",1," + N(residual) + "," +
                 N(t.salesAmt) + ")");
      t.collected += fees + residual;
      t.classA += residual;
    }
    out.merchants.push_back(std::move(m));
  }
  // Each flush runs even after an earlier failure, because it is called before the &&. The result
  // is false if any statement failed.
  for (Inserter* ins :
       {&merchants, &trans, &funding, &posttran, &dlrcharge, &merchcost, &statements, &acqrev})
    ok = ins->Flush() && ok;
  return ok;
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
// The shares add up to 100, so the brand draw always lands in the list. A code listed twice is
// drawn twice as often.
const PastBrand kPastBrands[] = {
    {"VISA", 40, {"90001", "90001", "90002", "90004"}, "451234******1111"},
    {"MCRD", 30, {"90003", "90005", "90007", "90003"}, "541333******4444"},
    {"DEBIT", 20, {"90006"}, "************1234"},
    {"AMEX", 10, {"90009", "90009", "90008"}, "371449*****8431"},
};

// Busier before Christmas and in high summer, quieter after the holidays.
int SeasonPercent(int month) {
  // Per cent of the base monthly volume, indexed by month 1..12: December gives 140 and January
  // 80.
  static const int kPercent[12] = {80, 80, 95, 100, 105, 110, 120, 115, 100, 100, 110, 140};
  return kPercent[(month - 1) % 12];
}

}  // namespace

// Invalid or empty ranges are skipped silently. A merchant named more than once gets a separate
// seed for each entry, since the seed uses the list index.
bool BILLINGGENPAST(const BillingGenPastOptions& o, const std::vector<BillingGenPast>& merchants,
                    BillingGenPastResult& out) {
  out = BillingGenPastResult{};
  Inserter trans(
      "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,"
      "Approved,Voided,CardType,CardNum,Amount,id_processor,id_aquirer,EntryMethod,Cargo) VALUES ");
  Inserter funding(
      "INSERT INTO funding (DateTime,PostDate,FileName,MerchID,TranType,CardType,CardNum,RefNum,"
      "SettNum,Amount,Fees,Total,Source) VALUES ");
  Inserter acqrev("INSERT INTO AcqRevenue (`Date`,MerchID,id_Acq,Residual,Sales) VALUES ");
  const std::string acquirer = std::to_string(o.acquirer), processor = std::to_string(o.processor);
  long ref = 0;
  for (size_t i = 0; i < merchants.size(); ++i) {
    const BillingGenPast& m = merchants[i];
    const Date since = Date::FromText8(m.since), until = Date::FromText8(m.until);
    if (since.IsEmpty() || until.IsEmpty() || !(since < until)) continue;
    Rng rng(o.seed * 2246822519u + static_cast<uint32_t>(i) * 3266489917u + 7u);
    // A size of zero or less is treated as 1.
    const int size = std::max(1, m.size);
    // Starts 3..8 months out and is counted down only for merchants with both chargebacks and
    // funding.
    int chargebackIn = 3 + rng.Below(6);  // months to the merchant's next chargeback
    // The first and last months are clipped to since/until, so days counts only the days actually
    // written.
    for (Date month = since.FirstOfMonth(); month < until; month = month.AddMonths(1)) {
      const Date from = std::max(month, since);
      const Date to = std::min(month.AddMonths(1), until);
      const int days = to - from;
      const int monthDays = month.AddMonths(1) - month;
      // Volume is scaled by size, season and the share of the month covered, truncated, plus
      // random extra, with a minimum of one. For example, 8 sales, size 2, a full December:
      // 16*140*31/3100 = 22, plus 0..5.
      const int sales = std::max(
          1, o.salesPerMonth * size * SeasonPercent(month.Month()) * days / (100 * monthDays) +
                 rng.Below(1 + o.salesPerMonth * size / 3));
      // Each non-declined sale adds its amount once, even as a pre-authorisation pair; refunds are
      // not subtracted.
      Decimal reported;  // the acquirer's view: approved Visa and Mastercard sales
      // A random day in [from, to), hours from hourFrom to 20.
      auto when = [&](int hourFrom) {
        const Date d = from.AddDays(rng.Below(days));
        return SqlDT(d, hourFrom + rng.Below(21 - hourFrom), rng.Below(60), rng.Below(60));
      };
      // Approved rows of funded merchants take a FUNDREF from the same counter as RefNum, so each
      // pair advances it by two. Entry is contactless in 2 draws out of 5.
      auto row = [&](const std::string& type, bool approved, const PastBrand& b,
                     const Decimal& amount, const std::string& dt, const char* code) {
        std::string cargo = std::string("ICCODE=") + code;
        if (m.funded && approved) {
          char fund[32];
          std::snprintf(fund, sizeof fund, "HF%09ld", ++ref);
          cargo += std::string("&FUNDREF=") + fund;
        }
        ++out.transactions;
        return trans.Add("(" + Q(m.merchId) + ",'T" + m.merchId + "','001','" +
                         std::to_string(++ref) + "','" + dt + "','" + dt + "','" + type + "'," +
                         (approved ? "1" : "0") + ",0,'" + b.card + "','" + b.number + "'," +
                         N(amount) + "," + processor + "," + acquirer + ",'" +
                         (rng.Below(5) < 2 ? "T" : "C") + "'," + Q(cargo) + ")");
      };
      // Subtracts each share in turn from a 0..99 draw. For example, 75 passes 40 and 30 and lands
      // on the third brand.
      auto brand = [&]() -> const PastBrand& {
        int r = rng.Below(100);
        for (const PastBrand& b : kPastBrands) {
          if (r < b.share) return b;
          r -= b.share;
        }
        return kPastBrands[0];
      };
      for (int k = 0; k < sales; ++k) {
        const PastBrand& b = brand();
        const char* code =
            b.codes[static_cast<size_t>(rng.Below(static_cast<int>(b.codes.size())))];
        // Ticket size grows with size: up to 100.00 for size 1 and 340.00 for size 5.
        const Decimal amount = rng.Cents(500, 4000 + 6000 * size);
        const std::string dt = when(8);
        // Out of 100: 3 declined, 5 pre-authorisation pairs, 10 purchases, 82 sales.
        const int pick = rng.Below(100);
        if (pick < 3) {
          row("SALE", false, b, amount, dt, code);  // declined
          continue;
        }
        if (pick < 8) {  // a pre-authorisation completed later the same day
          row("PREA", true, b, amount, dt, code);
          // The date part plus 21:30. Because when(8) never goes past hour 20, the completion
          // always falls later the same day.
          row("PRCO", true, b, amount, dt.substr(0, 11) + "21:30:00", code);
        } else {
          row(pick < 18 ? "PURC" : "SALE", true, b, amount, dt, code);
        }
        if (b.card == std::string("VISA") || b.card == std::string("MCRD")) reported += amount;
        // Now and then the customer brings it back.
        if (rng.Below(100) < 6)
          row(rng.Below(5) == 0 ? "RETN" : "RETU", true, b,
              (amount * Decimal::FromParts(20 + rng.Below(80), 2)).Round(2), when(9), code);
      }
      // The residual is 0.35% of the reported sales: 1000.00 reported gives 3.50.
      if (m.classA) {
        ++out.residuals;
        acqrev.Add("('" + month.Text8() + "'," + Q(m.merchId) + "," + acquirer + "," +
                   N((reported * Decimal::FromParts(35, 4)).Round(2)) + "," + N(reported) + ")");
      }
      // Short-circuit order matters: the countdown only moves for merchants flagged for both
      // chargebacks and funding. After a chargeback it restarts at 4..11 months.
      if (m.chargebacks && m.funded && --chargebackIn <= 0) {
        chargebackIn = 4 + rng.Below(8);
        const Date d = from.AddDays(rng.Below(days));
        // Dated at 12:00:01 the day before it posts, with the post at 09:00 on the drawn day.
        const std::string dt = SqlDT(d.AddDays(-1), 12, 0, 1);
        const Decimal amount = rng.Cents(2500, 30000);
        char caseNum[24];
        // The case number takes the next value of the shared counter, kept to four digits.
        std::snprintf(caseNum, sizeof caseNum, "CB%s%04ld", d.Text8().c_str(), ++ref % 10000);
        ++out.chargebacks;
        // Settled by a payout before the company's first one on record.
        funding.Add("('" + dt + "','" + SqlDT(d, 9, 0, 0) + "','CHBK_" + std::string(caseNum) +
                    "'," + Q(m.merchId) + ",'CHBK','VISA','****1111','" + caseNum + "','00000',-" +
                    N(amount) + ",0,-" + N(amount) + ",'ELAVON')");
      }
    }
  }
  // All three buffers are flushed even if one fails. The result is false if any statement failed.
  bool ok = trans.Flush();
  ok = funding.Flush() && ok;
  return acqrev.Flush() && ok;
}
