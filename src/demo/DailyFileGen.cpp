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
const Charge kCharges[] = {{"00101", "VI CPS RETAIL"},         {"00117", "VI CPS E-COMMERCE BASIC"},
                           {"00230", "VI INFINITE RETAIL"},    {"00315", "VI BUSINESS STANDARD"},
                           {"00402", "VI FOREIGN ISSUED"},     {"01120", "MC MERIT III CORE"},
                           {"01188", "MC WORLD ELITE RETAIL"}, {"01204", "MC CORPORATE PURCHASING"},
                           {"01310", "MC EMERGING MARKET"},    {"02001", "AMEX STANDARD"},
                           {"03010", "INTERAC FLASH"},         {"04100", "DISCOVER PSL RETAIL"}};
const Charge kFees[] = {{"90001", "AUTHORIZATION FEE"},
                        {"90002", "DISCOUNT FEE"},
                        {"90010", "MONTHLY STATEMENT FEE"},
                        {"90021", "CHARGEBACK FEE"},
                        {"90033", "PCI NON-COMPLIANCE FEE"}};

class Rng {
 public:
  explicit Rng(uint32_t seed) : g_(seed) {}
  uint32_t Next(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(g_() % n); }
  bool Chance(int perMille) { return Next(1000) < static_cast<uint32_t>(perMille); }

 private:
  std::mt19937 g_;
};

std::string Digits(long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  std::string s = buf;
  return s.size() > static_cast<size_t>(width) ? s.substr(s.size() - width) : s;
}

std::string Money(const Decimal& v) {
  return v.IsNegative() ? "-$" + (-v).ToFixed(2) : "$" + v.ToFixed(2);
}

struct Batch {
  Decimal total;
  std::string ref;
};

struct Work {
  GenLine line;
  std::vector<std::string> f;
  std::string batchKey;
  bool cut = false;
};

}  // namespace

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

std::string GENMMDDYYYY(const std::string& d) {
  return d.size() == 8 ? d.substr(4, 2) + d.substr(6, 2) + d.substr(0, 4) : d;
}

namespace {

// What the lines of one file share while they are made: the options, the
// one generator every draw comes from (in the order the lines are made),
// the file's days and references, and the batches and funding totals the
// lines add up.
struct DailyRun {
  explicit DailyRun(const DailyGenOptions& options) : o(options), rng(options.seed) {}
  const DailyGenOptions& o;
  Rng rng;
  DailyGenFile out;
  std::string tranDay, tranMDY, payMDY;
  std::string stamp;  // unique references per entity and day, so several files can share a database
  std::string masterMid, catchAll;
  int totalWeight = 0;
  std::vector<Work> work;
  std::map<std::string, Batch> batches;
  std::map<std::string, int> batchNo;  // merchant+terminal -> current batch number
  std::map<std::string, int> batchUse;
  std::map<std::string, Decimal> fundTotals;
  std::vector<size_t> copyable;  // earlier transaction lines with an ARN
  long seq = 0;
};

// What one new line is drawn to be: whose, by which card, how much, which type.
struct LineDraw {
  const GenMerchant* m = nullptr;
  std::string term;
  const Brand* br = nullptr;
  const Charge* ch = nullptr;
  std::string mid;
  std::string expectMerch;  // the merchant the line should find ("" none)
  bool refund = false;
  Decimal amount, signedAmt;
  std::string type;  // BATCH_TYPE
};

void MakeMerchants(DailyRun& r) {
  const DailyGenOptions& o = r.o;
  const int nMerch = o.merchantNumbers.empty() ? std::max(1, o.merchants)
                                               : static_cast<int>(o.merchantNumbers.size());
  for (int i = 0; i < nMerch; ++i) {
    const int number =
        o.merchantNumbers.empty() ? i + 1 : o.merchantNumbers[static_cast<size_t>(i)];
    GenMerchant m;
    m.merchId = o.merchPrefix + Digits(number, 8 - static_cast<int>(o.merchPrefix.size()));
    m.mid = o.midPrefix + Digits(number, 10 - static_cast<int>(o.midPrefix.size()));
    m.name = "Merchant " + m.merchId + (i % 7 == 3 ? " O'Brien & Sons" : "");
    // A closed merchant still posts on an ordinary entity; a payment
    // facilitator funds active merchants only.
    m.status = (!o.payFac && i % 10 == 9) ? "C" : "A";
    const int terms = 1 + i % 2;
    for (int t = 0; t < terms; ++t) m.terminals.push_back("00" + m.mid + Digits(t + 1, 4));
    r.out.merchants.push_back(std::move(m));
  }
  r.masterMid = o.midPrefix + std::string(10 - o.midPrefix.size(), '9');
  r.catchAll = o.merchPrefix + std::string(8 - o.merchPrefix.size(), '9');
  r.out.masterMids[r.masterMid] = r.catchAll;
}

GenKind PickKind(DailyRun& r) {
  if (r.totalWeight <= 0) return GenKind::NewTran;
  int left = static_cast<int>(r.rng.Next(static_cast<uint32_t>(r.totalWeight)));
  for (size_t k = 0; k < r.o.weights.size() && k < GENKINDCOUNT; ++k) {
    const int w = std::max(0, r.o.weights[k]);
    if (left < w) return static_cast<GenKind>(k);
    left -= w;
  }
  return GenKind::NewTran;
}

// A later copy of an earlier transaction line; its batch total stays the
// original's (filled in when the text is written).
Work CopyLine(DailyRun& r, long n) {
  const Work& src = r.work[r.copyable[r.rng.Next(static_cast<uint32_t>(r.copyable.size()))]];
  Work w;
  w.line = src.line;
  w.line.lineNo = n + 2;
  w.line.kind = GenKind::DuplicateArn;
  w.f = src.f;
  w.f[cBatchAmt] = "";
  w.batchKey = src.batchKey;
  return w;
}

// The BATCH_TYPE of a kind: "B" costs, "C" chargebacks, "A" adjustments,
// "X" another type, else "D" (now and then "U" for a new transaction of an
// ordinary entity).
std::string BatchType(DailyRun& r, GenKind kind) {
  switch (kind) {
    case GenKind::Cost:
    case GenKind::CostZero:
      return "B";
    case GenKind::Chargeback:
      return "C";
    case GenKind::Adjustment:
      return "A";
    case GenKind::OtherType:
      return "X";
    case GenKind::NewTran:
      return !r.o.payFac && r.rng.Chance(100) ? "U" : "D";
    default:
      return "D";
  }
}

LineDraw DrawLine(DailyRun& r, GenKind kind) {
  LineDraw d;
  const auto& merchants = r.out.merchants;
  d.m = &merchants[r.rng.Next(static_cast<uint32_t>(merchants.size()))];
  d.term = d.m->terminals[r.rng.Next(static_cast<uint32_t>(d.m->terminals.size()))];
  d.br = &kBrands[r.rng.Next(std::size(kBrands))];
  d.ch = &kCharges[r.rng.Next(std::size(kCharges))];
  d.mid = d.m->mid;
  d.expectMerch = d.m->merchId;
  if (kind == GenKind::UnknownMid) {
    d.mid = r.o.midPrefix + "7" +
            Digits(r.rng.Next(10000000), 9 - static_cast<int>(r.o.midPrefix.size()));
    d.expectMerch = "";
  } else if (kind == GenKind::MasterMid) {
    d.mid = r.masterMid;
    d.expectMerch = r.catchAll;
  }
  d.refund = r.rng.Chance(80);
  d.amount = Decimal::FromParts(100 + r.rng.Next(49900), 2);
  d.type = BatchType(r, kind);
  if (kind == GenKind::Chargeback || kind == GenKind::Adjustment) d.refund = true;
  d.signedAmt = d.refund ? -d.amount : d.amount;
  return d;
}

// The fields every line has: type, entity, MID, terminal, currency, entry
// mode and the payment's date and reference.
void CommonFields(DailyRun& r, const LineDraw& d, Work& w) {
  w.f[cType] = d.type;
  w.f[cEnt] = r.o.entity;
  w.f[cMid] = d.mid;
  w.f[cTerm] = d.term;
  w.f[cCurrency] = "CAD";
  w.f[cEntry] = r.rng.Chance(700) ? "07" : "05";
  w.f[cSettle] = r.payMDY;
  w.f[cPayDate] = r.payMDY;
  w.f[cPayRef] = "DP" + r.stamp + Digits(1 + (d.m->merchId.back() - '0') % 2, 2);
}

// A "B" line: one of the acquirer's fees.
void CostFields(DailyRun& r, const LineDraw& d, GenKind kind, Work& w) {
  const Charge& fee = kFees[r.rng.Next(std::size(kFees))];
  const Decimal cost =
      kind == GenKind::CostZero ? Decimal(0) : Decimal::FromParts(5 + r.rng.Next(4000), 2);
  w.f[cCharge] = fee.code;
  w.f[cChargeDesc] = fee.descrip;
  w.f[cPlan] = d.br->plan;
  // The acquirer bills its fees as debits: the posting stores the negative
  // of the line's amount as the provider's cost.
  w.f[cAmount] = Money(-cost);
  w.line.amount = w.f[cAmount];
}

// The terminal's batch number: a batch closes after 25 lines.
std::string BatchNumber(DailyRun& r, const std::string& key) {
  if (!r.batchNo.count(key)) r.batchNo[key] = 1 + static_cast<int>(r.rng.Next(300));
  if (++r.batchUse[key] > 25) {
    r.batchUse[key] = 1;
    ++r.batchNo[key];
  }
  return Digits(r.batchNo[key] % 1000, 3);
}

// The gateway's own record of a line with a gateway reference: matching,
// declined or of another amount, as the kind asks.
void AddGatewayTran(DailyRun& r, const LineDraw& d, GenKind kind, const Work& w) {
  GenGatewayTran g;
  g.merchId = d.m->merchId;
  g.gateRef = w.f[cRoc];
  g.termId = d.term.substr(d.term.size() - 13);
  g.tranType = d.refund ? "RETU" : "SALE";
  g.amount = d.amount + (kind == GenKind::GatewayAmount ? Decimal(1) : Decimal(0));
  g.approved = kind != GenKind::GatewayDeclined;
  g.dateTime = r.tranDay + Digits(8 + r.rng.Next(12), 2) + Digits(r.rng.Next(60), 2) +
               Digits(r.rng.Next(60), 2);
  g.cardType = d.br->cardType;
  g.cardNum = "***" + w.f[cCard].substr(w.f[cCard].size() - 4);
  r.out.gateway.push_back(std::move(g));
}

// A transaction line (or chargeback, adjustment, other type): card, amount
// and references, its batch, and the kind's fault.
void TranFields(DailyRun& r, const LineDraw& d, GenKind kind, Work& w) {
  const std::string batch = BatchNumber(r, d.m->merchId + d.term);
  const long seq = r.seq;
  w.f[cCustBatch] = "CB" + Digits(seq % 10000, 4) + batch;
  w.f[cTranDate] = r.tranMDY;
  w.f[cPlan] = d.br->plan;
  w.f[cCard] = std::string(d.br->bin) + "******" + Digits(r.rng.Next(10000), 4);
  w.f[cAmount] = Money(d.signedAmt);
  w.f[cAuth] = d.refund ? "" : Digits(r.rng.Next(1000000), 6);
  w.f[cRefNum] = r.stamp.substr(0, 6) + Digits(seq, 9);
  w.f[cArn] = "7" + r.stamp + Digits(seq, 8);
  w.f[cMerRef] = "INV" + Digits(seq, 7);
  w.f[cCharge] = d.ch->code;
  w.f[cChargeDesc] = d.ch->descrip;
  if (d.type == "D" || d.type == "U") {
    w.batchKey = (d.expectMerch.empty() ? d.mid : d.expectMerch) + "|" + d.term + "|" + batch;
    Batch& b = r.batches[w.batchKey];
    if (b.ref.empty()) b.ref = "BR" + r.stamp.substr(0, 6) + Digits(r.batches.size(), 6);
    b.total += d.signedAmt;
  }
  if (kind == GenKind::EmptyArn) w.f[cArn] = "";
  if (kind == GenKind::BadDate)
    w.f[cTranDate] = r.rng.Chance(500) ? "1345" + r.o.fileDate.substr(0, 4) : r.tranMDY.substr(1);
  if (kind == GenKind::GatewayMatch || kind == GenKind::GatewayMissing ||
      kind == GenKind::GatewayDeclined || kind == GenKind::GatewayAmount) {
    w.f[cRoc] = "G" + r.stamp + Digits(seq, 8);
    if (kind != GenKind::GatewayMissing) AddGatewayTran(r, d, kind, w);
  }
  if (d.type == "D" && r.o.payFac && kind != GenKind::UnknownMid)
    r.fundTotals[w.f[cPayRef]] += d.signedAmt;
  if ((kind == GenKind::NewTran || kind == GenKind::GatewayMatch) && !w.f[cArn].empty())
    r.copyable.push_back(r.work.size());
}

Work MakeLine(DailyRun& r, GenKind kind, long n) {
  ++r.seq;
  Work w;
  w.line.lineNo = n + 2;
  w.line.kind = kind;
  w.f.assign(cCount, "");
  const LineDraw d = DrawLine(r, kind);
  CommonFields(r, d, w);
  if (d.type == "B")
    CostFields(r, d, kind, w);
  else
    TranFields(r, d, kind, w);
  w.cut = kind == GenKind::ShortLine;
  w.line.type = d.type;
  w.line.merchId = d.expectMerch;
  w.line.arn = w.f[cArn];
  w.line.amount = w.f[cAmount];
  w.line.payRef = w.f[cPayRef];
  return w;
}

void MakeLines(DailyRun& r) {
  for (int w : r.o.weights) r.totalWeight += std::max(0, w);
  r.work.reserve(static_cast<size_t>(std::max(0L, r.o.lines)));
  for (long n = 0; n < r.o.lines; ++n) {
    GenKind kind = PickKind(r);
    if (kind == GenKind::DuplicateArn && r.copyable.empty()) kind = GenKind::NewTran;
    r.work.push_back(kind == GenKind::DuplicateArn ? CopyLine(r, n) : MakeLine(r, kind, n));
  }
}

// The file text: the header, then each line with its batch's total and
// reference and its payment's funded total, now that they are known.
void WriteText(DailyRun& r) {
  const std::string eol = r.o.crlf ? "\r\n" : "\n";
  std::string text;
  text.reserve(static_cast<size_t>(r.o.lines) * 260 + 400);
  for (size_t i = 0; i < kColumns.size(); ++i) text += (i ? "|" : "") + kColumns[i];
  text += eol;
  for (Work& w : r.work) {
    if (!w.batchKey.empty()) {
      auto it = r.batches.find(w.batchKey);
      if (it != r.batches.end()) {
        w.f[cBatchAmt] = "$" + it->second.total.ToFixed(2);
        w.f[cBatchRef] = it->second.ref;
      }
    }
    if (w.line.type == "D" || w.line.type == "U") {
      auto it = r.fundTotals.find(w.f[cPayRef]);
      w.f[cFundAmt] = it != r.fundTotals.end() ? "$" + it->second.ToFixed(2) : "$0.00";
    }
    std::string line;
    const size_t upto = w.cut ? cAmount + 1 : w.f.size();
    for (size_t i = 0; i < upto; ++i) line += (i ? "|" : "") + w.f[i];
    text += line;
    text += eol;
    r.out.lines.push_back(w.line);
  }
  r.out.text = std::move(text);
}

}  // namespace

DailyGenFile DAILYFILEGENERATE(const DailyGenOptions& o) {
  DailyRun r(o);
  r.out.header = kColumns;
  r.out.name = "CORE365.DAILY" + o.entity + "D" + o.fileDate;
  const Date fileDay = Date::FromText8(o.fileDate);
  r.tranDay = fileDay.AddDays(-1).Text8();
  r.tranMDY = GENMMDDYYYY(r.tranDay);
  r.payMDY = GENMMDDYYYY(o.fileDate);
  r.stamp = o.entity + o.fileDate;
  MakeMerchants(r);
  MakeLines(r);
  WriteText(r);
  return std::move(r.out);
}

// ---- Seeding ----

namespace {

bool Exec(const std::string& sql) {
  return OSERVER->Execute(sql);
}

}  // namespace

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
      sql += (j > i ? "," : "") + SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6)", m.merchId, m.name, m.status,
                                                m.mid, m.mid, std::string("IsFunding=Y"));
    }
    ok = Exec(sql);
  }
  const Decimal before =
      SQLGETVALUE("SELECT IFNULL(MAX(TranCode),0) FROM `transaction`", Value(0)).Number();
  for (size_t i = 0; ok && i < file.gateway.size(); i += 500) {
    std::string sql =
        "INSERT INTO `transaction` (MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,"
        "Approved,Voided,CardType,CardNum,Amount,UserFee,AuthNumber,Cargo) VALUES ";
    for (size_t j = i; j < file.gateway.size() && j < i + 500; ++j) {
      const auto& g = file.gateway[j];
      sql += (j > i ? "," : "") +
             SQLSUBSTITUTE("(%1,%2,'001','',%3,%3,%4,%5,0,%6,%7,%8,%9,'123456',%10)", g.merchId,
                           g.termId, DTTOSQL(g.dateTime), g.tranType, Value(g.approved ? 1 : 0),
                           g.cardType, g.cardNum, g.amount, g.userFee, "GATEREF=" + g.gateRef);
    }
    ok = Exec(sql);
  }
  if (ok && !file.gateway.empty()) {
    ok = Exec(SQLSUBSTITUTE(
        "INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) "
        "SELECT MerchantID,TranCode,'GATEREF',SUBSTRING(Cargo,9),'' FROM `transaction` "
        "WHERE TranCode>%1 AND Cargo LIKE 'GATEREF=%'",
        before));
  }
  if (ok) return Exec("COMMIT");
  Exec("ROLLBACK");
  return false;
}

int64_t DAILYGENSTORE(const DailyGenFile& file, const std::string& source) {
  // Stored as a downloaded file is: date and entity come from the name.
  const DailyFileStoreResult r = DAILYFILESTORE(source, file.name, file.text);
  return r.code == DailyFileStore::Stored ? r.id.ToInt64() : 0;
}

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
