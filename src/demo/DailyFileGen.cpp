/*
 * Builds a repeatable acquirer daily file in memory, then, through separate calls, puts into a
 * database what the file refers to. DAILYFILEGENERATE first draws the merchants and then one line
 * per requested line from a seeded Rng, choosing each line's kind by weight. It sums batch and
 * funding totals while it makes the lines and writes them into every line only in a second pass,
 * once all lines are known. DAILYGENSEED inserts the merchants, catch-all merchants and gateway
 * transactions in one database transaction, and DAILYGENSTORE stores the text the way a downloaded
 * file is stored. DAILYGENSEEDICCODES and DAILYGENSETTINGS store the interchange codes and the
 * entity settings.
 */
#include "demo/DailyFileGen.h"

#include <cstdio>
#include <random>

#include "acquirers/ElavonLoad.h"
#include "acquirers/ICCodeCls.h"
#include "common/Date.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"

namespace {

// Header row in file order. The Col enum below indexes these names, so both must keep the same
// order and the same count of 24.
const std::vector<std::string> kColumns = {"BATCH_TYPE",
                                           "ENT_NUM",
                                           "EXTERNAL_MID",
                                           "TERM_ID",
                                           "CUSTOMER_BATCH_REFERENCE",
                                           "BATCH_REFERENCE",
                                           "BATCH_AMT",
                                           "TRANSACTION_DATE",
                                           "CARD_PLAN",
                                           "CARD_NO",
                                           "AMOUNT",
                                           "AUTHORIZATION_CODE",
                                           "TRN_REF_NUM",
                                           "TRN_ARN",
                                           "ROC_TEXT",
                                           "MER_REF",
                                           "CHARGE_TYPE",
                                           "CHARGE_TYPE_DESCRIPTION",
                                           "PAYMENT_DATE",
                                           "PAYMENT_REFERENCE",
                                           "FUND_AMT",
                                           "CURRENCY_CODE",
                                           "POS_ENTRY_MODE",
                                           "SETTLE_DATE"};

// Field positions in a Work line's f vector. cCount sizes that vector, and a ShortLine is cut
// right after cAmount.
enum Col {
  cType,
  cEnt,
  cMid,
  cTerm,
  cCustBatch,
  cBatchRef,
  cBatchAmt,
  cTranDate,
  cPlan,
  cCard,
  cAmount,
  cAuth,
  cRefNum,
  cArn,
  cRoc,
  cMerRef,
  cCharge,
  cChargeDesc,
  cPayDate,
  cPayRef,
  cFundAmt,
  cCurrency,
  cEntry,
  cSettle,
  cCount
};

// A card brand as the file names it, the card type the seeded gateway transaction carries, and the
// prefix of its masked card number.
struct Brand {
  const char* plan;      // CARD_PLAN as delivered
  const char* cardType;  // as the gateway stores it
  const char* bin;
};
const Brand kBrands[] = {
    {"VISA", "VISA", "451234"},  {"VISA", "VISA", "454617"},  {"M/C", "MCRD", "541333"},
    {"MCDE", "MCRD", "520308"},  {"VIDE", "VISA", "450003"},  {"AEXP", "AMEX", "371449"},
    {"INTC", "DEBIT", "589297"}, {"INTF", "DEBIT", "636363"}, {"DISC", "DISC", "601100"}};

struct Charge {
  const char* code;
  const char* descrip;
};
// Interchange codes for transaction lines. DAILYGENSEEDICCODES stores these same entries and takes
// each code's brand and flags from words in its description.
const Charge kCharges[] = {{"00101", "VI CPS RETAIL"},         {"00117", "VI CPS E-COMMERCE BASIC"},
                           {"00230", "VI INFINITE RETAIL"},    {"00315", "VI BUSINESS STANDARD"},
                           {"00402", "VI FOREIGN ISSUED"},     {"01120", "MC MERIT III CORE"},
                           {"01188", "MC WORLD ELITE RETAIL"}, {"01204", "MC CORPORATE PURCHASING"},
                           {"01310", "MC EMERGING MARKET"},    {"02001", "AMEX STANDARD"},
                           {"03010", "INTERAC FLASH"},         {"04100", "DISCOVER PSL RETAIL"}};
// Fee codes, used only on "B" lines and not stored as interchange codes.
const Charge kFees[] = {{"90001", "AUTHORIZATION FEE"},
                        {"90002", "DISCOUNT FEE"},
                        {"90010", "MONTHLY STATEMENT FEE"},
                        {"90021", "CHARGEBACK FEE"},
                        {"90033", "PCI NON-COMPLIANCE FEE"}};

// Next(n) yields 0 to n-1 by modulo and returns 0 for n of 0 instead of dividing by zero.
// Chance(p) is true p times in a thousand, so Chance(80) is true about 8% of the time.
class Rng {
 public:
  explicit Rng(uint32_t seed) : g_(seed) {}
  uint32_t Next(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(g_() % n); }
  bool Chance(int perMille) { return Next(1000) < static_cast<uint32_t>(perMille); }

 private:
  std::mt19937 g_;
};

// Zero-pads v to width and keeps only the last width characters when the number is longer:
// Digits(7, 4) gives "0007" and Digits(12345, 3) gives "345".
std::string Digits(long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  std::string s = buf;
  return s.size() > static_cast<size_t>(width) ? s.substr(s.size() - width) : s;
}

// Puts the sign before the dollar symbol, so -12.5 gives "-$12.50".
std::string Money(const Decimal& v) {
  return v.IsNegative() ? "-$" + (-v).ToFixed(2) : "$" + v.ToFixed(2);
}

// Running total and BATCH_REFERENCE of one batch key, which has the form merchant|terminal|batch.
struct Batch {
  Decimal total;
  std::string ref;
};

// One line under construction: its expected outcome, its field texts, the batch whose total it
// shows, and whether it is written short.
struct Work {
  GenLine line;
  std::vector<std::string> f;
  std::string batchKey;
  bool cut = false;
};

}  // namespace

// The names follow GenKind order; a value out of range gives "?".
const char* GENKINDNAME(GenKind k) {
  static const char* names[GENKINDCOUNT] = {
      "NewTran",       "GatewayMatch", "GatewayMissing", "GatewayDeclined",
      "GatewayAmount", "EmptyArn",     "DuplicateArn",   "Cost",
      "CostZero",      "Chargeback",   "Adjustment",     "UnknownMid",
      "MasterMid",     "OtherType",    "BadDate",        "ShortLine"};
  const int i = static_cast<int>(k);
  return i >= 0 && i < GENKINDCOUNT ? names[i] : "?";
}

long DailyGenFile::Count(GenKind k) const {
  long n = 0;
  for (const auto& l : lines) n += l.kind == k;
  return n;
}

long DailyGenFile::CountType(const std::string& batchType) const {
  long n = 0;
  for (const auto& l : lines) n += l.type == batchType;
  return n;
}

// Reorders only a text of 8 characters, so "20261213" gives "12132026"; a text of any other length
// comes back unchanged.
std::string GENMMDDYYYY(const std::string& d) {
  return d.size() == 8 ? d.substr(4, 2) + d.substr(6, 2) + d.substr(0, 4) : d;
}

// Every draw comes from one rng in a fixed order: merchants first, then lines, then text. Adding
// or moving a draw therefore changes every later line for the same seed.
DailyGenFile DAILYFILEGENERATE(const DailyGenOptions& o) {
  Rng rng(o.seed);
  DailyGenFile out;
  out.header = kColumns;
  // For example, entity 700123 and date 20261213 give "CORE365.DAILY700123D20261213".
  out.name = "CORE365.DAILY" + o.entity + "D" + o.fileDate;

  const Date fileDay = Date::FromText8(o.fileDate);
  // File date 20261213 gives TRANSACTION_DATE 12122026, while PAYMENT_DATE and SETTLE_DATE use
  // 12132026.
  const std::string tranDay = fileDay.AddDays(-1).Text8();
  const std::string tranMDY = GENMMDDYYYY(tranDay);
  const std::string payMDY = GENMMDDYYYY(o.fileDate);
  // Unique references per entity and day, so several files can share a database.
  const std::string stamp = o.entity + o.fileDate;

  // A non-empty merchantNumbers sets both the count and the numbers. Otherwise the count is
  // merchants, at least 1.
  const int nMerch = o.merchantNumbers.empty() ? std::max(1, o.merchants)
                                               : static_cast<int>(o.merchantNumbers.size());
  for (int i = 0; i < nMerch; ++i) {
    const int number =
        o.merchantNumbers.empty() ? i + 1 : o.merchantNumbers[static_cast<size_t>(i)];
    GenMerchant m;
    // Numbers are padded to fixed widths. With number 7, prefix "EL" gives merchant "EL000007" and
    // prefix "80" gives MID "8000000007". A number that is too wide keeps only its last digits.
    m.merchId = o.merchPrefix + Digits(number, 8 - static_cast<int>(o.merchPrefix.size()));
    m.mid = o.midPrefix + Digits(number, 10 - static_cast<int>(o.midPrefix.size()));
    // Every seventh merchant, starting with the fourth, gets a name containing an apostrophe and
    // an ampersand.
    m.name = "Merchant " + m.merchId + (i % 7 == 3 ? " O'Brien & Sons" : "");
    // A closed merchant still posts on an ordinary entity; a payment
    // facilitator funds active merchants only.
    m.status = (!o.payFac && i % 10 == 9) ? "C" : "A";
    // Even-indexed merchants get one terminal and odd-indexed ones get two. Each TERM_ID is "00",
    // the MID and a four-digit number, 16 characters in all, for example "0080000000070001".
    const int terms = 1 + i % 2;
    for (int t = 0; t < terms; ++t) m.terminals.push_back("00" + m.mid + Digits(t + 1, 4));
    out.merchants.push_back(std::move(m));
  }
  // The master MID is the prefix filled out with 9s, for example "8099999999". Its catch-all
  // merchant is built the same way, for example "EL999999".
  const std::string masterMid = o.midPrefix + std::string(10 - o.midPrefix.size(), '9');
  const std::string catchAll = o.merchPrefix + std::string(8 - o.merchPrefix.size(), '9');
  out.masterMids[masterMid] = catchAll;

  // Negative weights count as zero. When no weight is positive, every line is NewTran.
  int totalWeight = 0;
  for (int w : o.weights) totalWeight += std::max(0, w);
  // Draws r below the total and walks the weights in GenKind order, subtracting each. With the
  // default weights, r from 0 to 599 gives NewTran and r from 600 to 849 gives GatewayMatch.
  // Weights past GENKINDCOUNT add to the total but are never chosen, so an r that lands there
  // falls back to NewTran.
  auto pickKind = [&]() {
    if (totalWeight <= 0) return GenKind::NewTran;
    int r = static_cast<int>(rng.Next(static_cast<uint32_t>(totalWeight)));
    for (size_t k = 0; k < o.weights.size() && k < GENKINDCOUNT; ++k) {
      const int w = std::max(0, o.weights[k]);
      if (r < w) return static_cast<GenKind>(k);
      r -= w;
    }
    return GenKind::NewTran;
  };

  std::vector<Work> work;
  work.reserve(static_cast<size_t>(std::max(0L, o.lines)));
  // Total and reference per batch key. They are summed while the lines are made and written into
  // every line of the batch afterwards.
  std::map<std::string, Batch> batches;
  std::map<std::string, int> batchNo;  // merchant+terminal -> current batch number
  // Lines per merchant+terminal. After 25 lines the terminal moves on to its next batch number.
  std::map<std::string, int> batchUse;
  // Sum of the funded "D" amounts per PAYMENT_REFERENCE; it becomes FUND_AMT.
  std::map<std::string, Decimal> fundTotals;
  std::vector<size_t> copyable;  // earlier transaction lines with an ARN
  long seq = 0;

  for (long n = 0; n < o.lines; ++n) {
    GenKind kind = pickKind();
    // A duplicate needs an earlier line to copy. Until one exists the kind becomes NewTran, and
    // the line is also recorded as NewTran.
    if (kind == GenKind::DuplicateArn && copyable.empty()) kind = GenKind::NewTran;
    Work w;
    w.line.lineNo = n + 2;
    w.line.kind = kind;
    // A duplicate copies the source line's fields and expectations and takes no new seq. Its
    // BATCH_AMT stays blank until the second pass fills it from the source's batch, so the
    // repeated amount is not added to any total a second time.
    if (kind == GenKind::DuplicateArn) {
      const Work& src = work[copyable[rng.Next(static_cast<uint32_t>(copyable.size()))]];
      w.f = src.f;
      w.batchKey = "";  // the copy repeats the line; the batch total stays the original's
      w.line.type = src.line.type;
      w.line.merchId = src.line.merchId;
      w.line.arn = src.line.arn;
      w.line.amount = src.line.amount;
      w.line.payRef = src.line.payRef;
      w.line.kind = kind;
      w.f[cBatchAmt] = "";  // filled from the original batch below
      w.batchKey = src.batchKey;
      work.push_back(std::move(w));
      continue;
    }
    // seq counts only newly made lines, so references and ARNs stay distinct within the file even
    // when duplicates are drawn.
    ++seq;
    w.f.assign(cCount, "");
    const GenMerchant& m = out.merchants[rng.Next(static_cast<uint32_t>(out.merchants.size()))];
    const std::string term = m.terminals[rng.Next(static_cast<uint32_t>(m.terminals.size()))];
    const Brand& br = kBrands[rng.Next(std::size(kBrands))];
    const Charge& ch = kCharges[rng.Next(std::size(kCharges))];
    std::string mid = m.mid;
    std::string expectMerch = m.merchId;
    // An UnknownMid line gets the prefix, "7" and random digits (for prefix "80", "807" plus seven
    // digits) and expects no merchant. A MasterMid line expects the catch-all merchant.
    if (kind == GenKind::UnknownMid) {
      mid =
          o.midPrefix + "7" + Digits(rng.Next(10000000), 9 - static_cast<int>(o.midPrefix.size()));
      expectMerch = "";
    } else if (kind == GenKind::MasterMid) {
      mid = masterMid;
      expectMerch = catchAll;
    }
    // About 8% of lines are refunds, and every chargeback and adjustment is one. Refunds carry a
    // negative AMOUNT and no authorization code.
    bool refund = rng.Chance(80);
    // Amounts run from 1.00 to 499.99, that is 100 cents plus 0 to 49899 more.
    Decimal amount = Decimal::FromParts(100 + rng.Next(49900), 2);
    std::string type = "D";
    switch (kind) {
      case GenKind::Cost:
      case GenKind::CostZero:
        type = "B";
        break;
      case GenKind::Chargeback:
        type = "C";
        break;
      case GenKind::Adjustment:
        type = "A";
        break;
      case GenKind::OtherType:
        type = "X";
        break;
      case GenKind::NewTran:
        // On an ordinary entity about one NewTran line in ten becomes type "U". A payment
        // facilitator file has no "U" lines.
        if (!o.payFac && rng.Chance(100)) type = "U";
        break;
      default:
        break;
    }
    if (kind == GenKind::Chargeback || kind == GenKind::Adjustment) refund = true;
    const Decimal signedAmt = refund ? -amount : amount;
    w.f[cType] = type;
    w.f[cEnt] = o.entity;
    w.f[cMid] = mid;
    w.f[cTerm] = term;
    w.f[cCurrency] = "CAD";
    // About 70% of lines get entry mode 07 and the rest get 05.
    w.f[cEntry] = rng.Chance(700) ? "07" : "05";
    w.f[cSettle] = payMDY;
    w.f[cPayDate] = payMDY;
    // The suffix follows the drawn merchant's last digit, not the catch-all's. "EL000007" ends odd
    // and gets "02"; a merchant ending in an even digit gets "01".
    w.f[cPayRef] = "DP" + stamp + Digits(1 + (m.merchId.back() - '0') % 2, 2);
    // Fee lines get no card, transaction date, batch or ARN, so they never join a batch and are
    // never copied as duplicates.
    if (type == "B") {
      const Charge& fee = kFees[rng.Next(std::size(kFees))];
      // CostZero gives 0; otherwise the cost runs from 0.05 to 40.04.
      const Decimal cost =
          kind == GenKind::CostZero ? Decimal(0) : Decimal::FromParts(5 + rng.Next(4000), 2);
      w.f[cCharge] = fee.code;
      w.f[cChargeDesc] = fee.descrip;
      w.f[cPlan] = br.plan;
      // The acquirer bills its fees as debits: the posting stores the
      // negative of the line's amount as the provider's cost.
      w.f[cAmount] = Money(-cost);
      w.line.amount = w.f[cAmount];
    } else {
      // Each merchant+terminal starts at a random batch number from 1 to 300. The number is shown
      // modulo 1000 as three digits.
      const std::string key = m.merchId + term;
      if (!batchNo.count(key)) batchNo[key] = 1 + static_cast<int>(rng.Next(300));
      if (++batchUse[key] > 25) {
        batchUse[key] = 1;
        ++batchNo[key];
      }
      const std::string batch = Digits(batchNo[key] % 1000, 3);
      // Joins the last four digits of seq with the batch number: seq 12345 in batch 17 gives
      // "CB2345017".
      w.f[cCustBatch] = "CB" + Digits(seq % 10000, 4) + batch;
      w.f[cTranDate] = tranMDY;
      w.f[cPlan] = br.plan;
      // The masked card number is the bin, six asterisks and four random digits. The gateway copy
      // keeps only those last four digits.
      w.f[cCard] = std::string(br.bin) + "******" + Digits(rng.Next(10000), 4);
      w.f[cAmount] = Money(signedAmt);
      w.f[cAuth] = refund ? "" : Digits(rng.Next(1000000), 6);
      // With stamp "70012320261213" and seq 42, TRN_REF_NUM is "700123000000042" and the ARN is
      // "77001232026121300000042".
      w.f[cRefNum] = stamp.substr(0, 6) + Digits(seq, 9);
      w.f[cArn] = "7" + stamp + Digits(seq, 8);
      w.f[cMerRef] = "INV" + Digits(seq, 7);
      w.f[cCharge] = ch.code;
      w.f[cChargeDesc] = ch.descrip;
      if (type == "D" || type == "U") {
        // Only "D" and "U" lines form batches. The key uses the expected merchant, or the MID when
        // there is none, so UnknownMid lines batch apart from known merchants and MasterMid lines
        // batch with the catch-all.
        w.batchKey = (expectMerch.empty() ? mid : expectMerch) + "|" + term + "|" + batch;
        Batch& b = batches[w.batchKey];
        // A batch is numbered by the count of batches when it first appears, and that count only
        // grows, so each BATCH_REFERENCE is distinct within the file.
        if (b.ref.empty()) b.ref = "BR" + stamp.substr(0, 6) + Digits(batches.size(), 6);
        b.total += signedAmt;
      }
      if (kind == GenKind::EmptyArn) w.f[cArn] = "";
      // About half the time a BadDate gets month 13 and day 45; otherwise the date loses its first
      // character.
      if (kind == GenKind::BadDate)
        w.f[cTranDate] = rng.Chance(500) ? "1345" + o.fileDate.substr(0, 4) : tranMDY.substr(1);
      // The gateway kinds put a reference in ROC_TEXT. All of them except GatewayMissing also get
      // a seeded gateway transaction, which is declined for GatewayDeclined and one dollar more
      // for GatewayAmount.
      if (kind == GenKind::GatewayMatch || kind == GenKind::GatewayMissing ||
          kind == GenKind::GatewayDeclined || kind == GenKind::GatewayAmount) {
        w.f[cRoc] = "G" + stamp + Digits(seq, 8);
        if (kind != GenKind::GatewayMissing) {
          GenGatewayTran g;
          g.merchId = m.merchId;
          g.gateRef = w.f[cRoc];
          // Drops the first three characters of the 16-character TERM_ID.
          g.termId = term.substr(term.size() - 13);
          g.tranType = refund ? "RETU" : "SALE";
          g.amount = amount + (kind == GenKind::GatewayAmount ? Decimal(1) : Decimal(0));
          g.approved = kind != GenKind::GatewayDeclined;
          // The time falls between 08:00:00 and 19:59:59 on the transaction day.
          g.dateTime = tranDay + Digits(8 + rng.Next(12), 2) + Digits(rng.Next(60), 2) +
                       Digits(rng.Next(60), 2);
          g.cardType = br.cardType;
          g.cardNum = "***" + w.f[cCard].substr(w.f[cCard].size() - 4);
          out.gateway.push_back(std::move(g));
        }
      }
      // Only payment-facilitator "D" lines with a MID add to their payment reference's total. In
      // the second pass, any "D" or "U" line whose reference has no total shows $0.00.
      if (type == "D" && o.payFac && kind != GenKind::UnknownMid)
        fundTotals[w.f[cPayRef]] += signedAmt;
      // Only NewTran and GatewayMatch lines that have an ARN can be copied as duplicates.
      // work.size() is this line's index because the line is pushed next.
      if ((kind == GenKind::NewTran || kind == GenKind::GatewayMatch) && !w.f[cArn].empty())
        copyable.push_back(work.size());
    }
    w.cut = kind == GenKind::ShortLine;
    w.line.type = type;
    w.line.merchId = expectMerch;
    w.line.arn = w.f[cArn];
    w.line.amount = w.f[cAmount];
    w.line.payRef = w.f[cPayRef];
    work.push_back(std::move(w));
  }

  const std::string eol = o.crlf ? "\r\n" : "\n";
  std::string text;
  // Reserves about 260 bytes per line plus room for the header.
  text.reserve(static_cast<size_t>(o.lines) * 260 + 400);
  for (size_t i = 0; i < kColumns.size(); ++i) text += (i ? "|" : "") + kColumns[i];
  text += eol;
  // Batch and funding totals are final only now, so each line's BATCH_AMT, BATCH_REFERENCE and
  // FUND_AMT are filled in here, just before the line is joined.
  for (Work& w : work) {
    if (!w.batchKey.empty()) {
      auto it = batches.find(w.batchKey);
      if (it != batches.end()) {
        w.f[cBatchAmt] = "$" + it->second.total.ToFixed(2);
        w.f[cBatchRef] = it->second.ref;
      }
    }
    if (w.line.type == "D" || w.line.type == "U") {
      auto it = fundTotals.find(w.f[cPayRef]);
      w.f[cFundAmt] = it != fundTotals.end() ? "$" + it->second.ToFixed(2) : "$0.00";
    }
    std::string line;
    // A cut line keeps 11 fields, through AMOUNT, with no trailing separators.
    const size_t upto = w.cut ? cAmount + 1 : w.f.size();
    for (size_t i = 0; i < upto; ++i) line += (i ? "|" : "") + w.f[i];
    text += line;
    text += eol;
    out.lines.push_back(w.line);
  }
  out.text = std::move(text);
  return out;
}

// ---- Seeding ----

namespace {

bool Exec(const std::string& sql) {
  return OSERVER->Execute(sql);
}

}  // namespace

// Merchants and catch-alls are inserted 500 rows per statement with INSERT IGNORE, so rows already
// present stay as they are. Every statement runs in one transaction that rolls back after the
// first failure.
bool DAILYGENSEED(const DailyGenFile& file) {
  std::vector<GenMerchant> all = file.merchants;
  for (const auto& [mid, merch] : file.masterMids) {
    GenMerchant m;
    m.merchId = merch;
    m.mid = mid;
    m.name = "Catch-all " + merch;
    all.push_back(m);
  }
  bool ok = Exec("START TRANSACTION");
  for (size_t i = 0; ok && i < all.size(); i += 500) {
    std::string sql =
        "INSERT IGNORE INTO merchant (MerchID,Name,Status,VisaMerch,McrdMerch,Cargo) VALUES ";
    for (size_t j = i; j < all.size() && j < i + 500; ++j) {
      const auto& m = all[j];
      // Each MID is stored as both the Visa and the Mastercard merchant, and every merchant is
      // marked as funded.
      sql += (j > i ? "," : "") + SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6)", m.merchId, m.name, m.status,
                                                m.mid, m.mid, std::string("IsFunding=Y"));
    }
    ok = Exec(sql);
  }
  // The highest TranCode before this insert limits the reference insert below to rows with a
  // larger TranCode.
  const Decimal before =
      SQLGETVALUE("SELECT IFNULL(MAX(TranCode),0) FROM `transaction`", Value(0)).Number();
  for (size_t i = 0; ok && i < file.gateway.size(); i += 500) {
    std::string sql =
        "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,"
        "Approved,Voided,CardType,CardNum,Amount,UserFee,AuthNumber,Cargo) VALUES ";
    for (size_t j = i; j < file.gateway.size() && j < i + 500; ++j) {
      const auto& g = file.gateway[j];
      // Every gateway row gets the same operator and authorization number, and carries its
      // reference in Cargo after "GATEREF=".
      sql += (j > i ? "," : "") +
             SQLSUBSTITUTE("(%1,%2,'001','',%3,%3,%4,%5,0,%6,%7,%8,%9,'123456',%10)", g.merchId,
                           g.termId, DTTOSQL(g.dateTime), g.tranType, Value(g.approved ? 1 : 0),
                           g.cardType, g.cardNum, g.amount, g.userFee, "GATEREF=" + g.gateRef);
    }
    ok = Exec(sql);
  }
  if (ok && !file.gateway.empty()) {
    // SUBSTRING(Cargo,9) skips the eight characters of "GATEREF=" and leaves the gateway
    // reference.
    ok = Exec(SQLSUBSTITUTE(
        "INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) "
        "SELECT MerchantID,TranCode,'GATEREF',SUBSTRING(Cargo,9),'' FROM `transaction` "
        "WHERE TranCode>%1 AND Cargo LIKE 'GATEREF=%'",
        before));
  }
  // COMMIT's own result decides success. Any earlier failure rolls everything back, the merchants
  // included.
  if (ok) return Exec("COMMIT");
  Exec("ROLLBACK");
  return false;
}

int64_t DAILYGENSTORE(const DailyGenFile& file, const std::string& source) {
  // Stored as a downloaded file is: date and entity come from the name.
  const DailyFileStoreResult r = DAILYFILESTORE(source, file.name, file.text);
  // Only a Stored result gives an id; every other code gives 0.
  return r.code == DailyFileStore::Stored ? r.id.ToInt64() : 0;
}

// A code already stored for the source is skipped. New codes take their brand from the
// description's prefix, with anything unmatched treated as Discover. Their flags come from words
// in the description. A failed save does not stop the remaining codes, but it makes the result
// false.
bool DAILYGENSEEDICCODES() {
  bool ok = true;
  for (const Charge& c : kCharges) {
    ICCodeCls code;
    if (code.Load(c.code, "Elavon")) continue;
    const std::string d = c.descrip;
    code.New();
    code.Source = "Elavon";
    code.Code = c.code;
    code.Descrip = d;
    // Keeps at most the first 20 characters.
    code.Short = d.substr(0, 20);
    code.Brand = d.rfind("VI ", 0) == 0     ? "Visa"
                 : d.rfind("MC ", 0) == 0   ? "MasterCard"
                 : d.rfind("AMEX", 0) == 0  ? "Amex"
                 : d.rfind("INTERAC", 0) == 0 ? "Interac"
                                              : "Discover";
    code.Flags = ICFLAGSTEXT(d.find("FOREIGN") != std::string::npos    ? "F"
                             : d.find("BUSINESS") != std::string::npos ? "B"
                             : d.find("INFINITE") != std::string::npos ? "P"
                                                                        : "E");
    code.CostTable.push_back({Date::FromYMD(2020, 1, 1), Decimal::FromParts(165, 2), Decimal(10)});
    ok = code.Save() && ok;
  }
  return ok;
}

// Each entity is stored as [entity, payFac, shared, name], and shared can be true only for
// entities that are not payment facilitators. The master MIDs are not saved when saving the entity
// list fails.
bool DAILYGENSETTINGS(const std::vector<DailyGenOptions>& entities,
                      const std::map<std::string, std::string>& masterMids) {
  Array list;
  for (const auto& e : entities) {
    list.push_back(Value(Array{Value(e.entity), Value(e.payFac), Value(e.shared && !e.payFac),
                               Value("Entity " + e.entity)}));
  }
  Array masters;
  for (const auto& [mid, merch] : masterMids)
    masters.push_back(Value(Array{Value(mid), Value(merch)}));
  return SETTSAVE("Elavon Entity List", Value(list)) &&
         SETTSAVE("Elavon Master MIDs", Value(masters));
}
