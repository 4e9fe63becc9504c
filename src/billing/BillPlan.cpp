#include "billing/BillPlan.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "acquirers/ICCodeCls.h"
#include "acquirers/TransactionCls.h"
#include "billing/PlanLowCost.h"
#include "billing/PlanStandard.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/Funding.h"
#include "merchants/MerchFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Main.h"
#include "shell/Settings.h"

// ---- The catalogue -------------------------------------------------------------

const std::vector<BillPlanEntry>& LOADBPLIST() {
  static const std::vector<BillPlanEntry> list = {
      {1, "NFP Flat Domestic", "FR", "FLATRATE", "Flat rate for all Canadian cards", "ED"},
      {2, "NFP Flat Consumer", "FC", "FLATRATE", "Flat rate for all Canadian consumer cards", "EDC"},
      {3, "NFP Flat Cons+Assmt", "FA", "FLATRATE", "Flat rate consumer plus brand assessments", "EDCA"},
      {4, "NFP Flat All Cards", "FE", "FLATRATE", "Flat rate for all cards", "E"},
      {5, "NFP Lowest Cost", "EM", "LOWCOST", "Lowest base cost with premium card uplift", "EL"},
      {6, "NFP CustomerPay", "UP", "CUSTPAY", "Processing fee paid by the cardholder", "EDC"},
      {7, "FP Flat Domestic", "PR", "FLATRATE", "Flat rate for all Canadian cards", "D"},
      {8, "FP Flat Consumer", "PC", "FLATRATE", "Flat rate for all Canadian consumer cards", "DC"},
      {9, "FP Flat Cons+Assmt", "PA", "FLATRATE", "Flat rate consumer plus brand assessments", "DCA"},
      {10, "FP Flat Rate All", "PE", "FLATRATE", "Flat rate for all cards", ""},
      {11, "FP Lowest Cost", "LC", "LOWCOST", "Lowest base cost with premium card uplift", "L"},
      {12, "FP CustomerPay", "PU", "CUSTPAY", "Processing fee paid by the cardholder", "DC"},
      {13, "Debit/Credit N/Q($)", "ST", "STANDARD", "", ""},
  };
  return list;
}

namespace {

const BillPlanEntry* EntryOf(int index) {
  const auto& list = LOADBPLIST();
  if (index < 1 || index > static_cast<int>(list.size())) return nullptr;
  return &list[static_cast<size_t>(index - 1)];
}

const BillPlanEntry* EntryOf(const std::string& code) {
  return EntryOf(BILLPLANINDEX(code));
}

}  // namespace

std::vector<std::string> BILLPLANLIST() {
  std::vector<std::string> names;
  for (const auto& e : LOADBPLIST()) names.push_back(e.name);
  return names;
}

std::string BILLPLANNAME(const std::string& code) {
  // Only a code in the catalogue names a plan; an empty code is no plan here.
  for (const auto& e : LOADBPLIST())
    if (e.code == code) return e.name;
  return "Unknown Billing Plan";
}
std::string BILLPLANNAME(int index) {
  const BillPlanEntry* e = EntryOf(index);
  return e ? e->name : "Unknown Billing Plan";
}

std::string BILLPLANCODE(int index) {
  const BillPlanEntry* e = EntryOf(index);
  return e ? e->code : "FR";
}

int BILLPLANINDEX(const std::string& code) {
  if (code.empty()) return 1;
  for (const auto& e : LOADBPLIST())
    if (e.code == code) return e.index;
  return 0;
}

std::string BILLPLANTYPE(const std::string& code) {
  const BillPlanEntry* e = EntryOf(code);
  return e ? e->type : "";
}
std::string BILLPLANTYPE(int index) {
  const BillPlanEntry* e = EntryOf(index);
  return e ? e->type : "";
}
std::string BILLPLANFLAGS(const std::string& code) {
  const BillPlanEntry* e = EntryOf(code);
  return e ? e->flags : "";
}
std::string BILLPLANFLAGS(int index) {
  const BillPlanEntry* e = EntryOf(index);
  return e ? e->flags : "";
}
std::string BILLPLANDESCRIP(const std::string& code) {
  const BillPlanEntry* e = EntryOf(code);
  return e ? e->descrip : "";
}
std::string BILLPLANDESCRIP(int index) {
  const BillPlanEntry* e = EntryOf(index);
  return e ? e->descrip : "";
}

std::string BPDEFAULT() {
  // The company that starts merchants on the standard plan used to be told
  // apart by its database name; a setting says it now, the name stays the
  // default so that company keeps its plan.
  const std::string set = ALLTRIM(SETTLOAD("Bill Default Plan", Value("")).Text());
  if (!set.empty() && BILLPLANINDEX(set) > 0) return set;
  return CDATABASE == "wexlingham" ? "ST" : "FC";
}

// ---- Settings ------------------------------------------------------------------------

BillSettings BillSettings::Load() {
  BillSettings s;
  s.usePosted = SETTLOAD("Bill Use Posted", Value(false)).Logical();
  // The test host bills every transaction; elsewhere the class A and unfunded
  // checks run unless the setting turns them off.
  s.checkClassA = SETTLOAD("Bill Check Class A", Value(CDATABASE != "testhost")).Logical();
  const Decimal own = SETTLOAD("Bill Own Acquirer", Value(8)).Number();
  s.ownAcquirer = own.IsZero() ? 8 : own.ToInt64();
  return s;
}

// ---- Card-type rows ---------------------------------------------------------------------

bool BillCardRow::IsEmpty() const {
  for (int p = 2; p <= 13; ++p)
    if (!n[static_cast<size_t>(p)].IsZero()) return false;
  return true;
}

// ---- TBillPlan ------------------------------------------------------------------------------

TBillPlan::TBillPlan(const std::string& code) : PlanCode(code) {
  PlanType = BILLPLANTYPE(code);
  Flags = BILLPLANFLAGS(code);
  Daily.push_back({"Totals", 0, 0, 0, 0, 0});
  Transfers.push_back({"Overall", 0, 0, 0, 0});
}

void TBillPlan::BeginMonth() {
  BeginMonth(BillSettings::Load());
}

void TBillPlan::BeginMonth(const BillSettings& settings) {
  Settings = settings;
  Trans.clear();
  lastType_ = 0;
  days_.clear();
  lastDay_ = 0;
  splitRead_ = false;
  splitRate_ = Decimal();
  haveSplit_ = false;
  xferIndex_.clear();
  Batches.clear();
  Deposit.fill(Decimal());
  OthrChg.clear();
  Summary.clear();
  Daily.assign(1, {"Totals", 0, 0, 0, 0, 0});
  Transfers.assign(1, {"Overall", 0, 0, 0, 0});
  Fees = UserFee = PlatFee = PlatChrg = CardFees = TapTran = EMDR = ClassA = Unfunded = Decimal();
  IsMinimum = false;
  tranCount_ = 0;
}

void TBillPlan::FoldTran(const BillTran& t) {
  // The type as stored: a type in other letters or with blanks is unknown here.
  switch (BillTypeKey(t.TranType())) {
    case BillTypeKey("SETT"):
    case BillTypeKey("BALR"):
      AddSett(t);
      break;
    case BillTypeKey("FUND"):
    case BillTypeKey("SEND"):
    case BillTypeKey("RECV"):
    case BillTypeKey("CHBK"):
    case BillTypeKey("ADJM"):
      AddFund(t);
      break;
    case BillTypeKey("SALE"):
    case BillTypeKey("PURC"):
    case BillTypeKey("PREA"):
    case BillTypeKey("PRCO"):
    case BillTypeKey("VOID"):
    case BillTypeKey("RETU"):
    case BillTypeKey("RETN"):
    case BillTypeKey("MRVD"):
    case BillTypeKey("RVOD"):
    case BillTypeKey("POST"):
    case BillTypeKey("AUTH"):
    case BillTypeKey("REVL"):
      AddTran(t);
      break;
    case BillTypeKey("EK"):
      break;  // key exchanges carry no money
    case BillTypeKey("XFER"):
    case BillTypeKey("XREV"):
      AddXfer(t);
      break;
    default:
      Outside([subject = "Unknown TranType in billing " + std::string(t.TranType()),
               info = t.ListInfo(),
               merchId = MerchID] { ERRORTASKMAIL(subject, info, std::nullopt, merchId); });
      break;
  }
  PostTran(t);
  ++tranCount_;
}

void TBillPlan::EndMonth(const Decimal& fundingFees) {
  Decimal extra = Deposit[6] - (Deposit[1] + Deposit[3]);
  Deposit[6] = extra.IsNegative() ? Decimal() : extra;
  if (TapTran > Decimal(0)) {
    const Decimal c = (TapTran * Decimal::FromParts(35, 3)).Round(2);
    AddOthrChg("CONTACTLESS SURCHARGE", c, c);
  }
  Deposit[8] = fundingFees;
  FinishMonthly();
  if (Unfunded > Decimal(0))
    OPERATOR().Message(MsgKind::Stop, "Billing",
                       MerchID + " has " + Unfunded.ToString() + " Unfunded transactions");
  if (ClassA > Decimal(0))
    OPERATOR().Message(MsgKind::Stop, "Billing",
                       MerchID + " has " + ClassA.ToString() + " Class A transactions");
  Fees = Fees.Round(2);
  UserFee = UserFee.Round(2);
  PlatFee = PlatFee.Round(2);
  PlatChrg = PlatChrg.Round(2);
  CardFees = CardFees.Round(2);
}

namespace {

// The month's rows of one merchant (or of a list of merchants), as objects.
std::string MonthTranStatement(const Value& merchants, bool inList, const BillPeriod& p,
                               bool usePosted) {
  const std::string col = usePosted ? "PostDate" : "DateTime";
  return SQLSUBSTITUTE(std::string("SELECT * FROM `transaction` WHERE MerchantID") +
                           (inList ? " IN %1" : "=%1") + " AND `" + col + "`>=%2 AND `" + col +
                           "`<%3 ORDER BY " + (inList ? "MerchantID, " : "") + "TranCode",
                       merchants, p.start, p.end);
}

std::string FundFeesStatement(const Value& merchants, bool inList, const BillPeriod& p) {
  // The start bound is exclusive here: a ledger row dated at midnight of the
  // first day belongs to the month before.
  return SQLSUBSTITUTE(std::string("SELECT MerchID, SUM(Fees) FROM funding WHERE MerchID") +
                           (inList ? " IN %1" : "=%1") +
                           " AND DateTime>%2 AND DateTime<%3 AND (TranType IS NULL OR "
                           "TranType<>'SETT') GROUP BY MerchID",
                       merchants, p.start, p.end);
}

// The funding fees of the merchants of the period, {merchant, sum} rows;
// nullopt (and the server's text in `error`) when they cannot be read.
std::optional<Array> ReadFundFees(const Value& merchants, bool inList, const BillPeriod& p,
                                  std::string* error) {
  if (!OSERVER) {
    *error = "No connection to server";
    return std::nullopt;
  }
  OSERVER->Error();  // a failure before this read is not this read's
  Array rows = SQLGETLIST(FundFeesStatement(merchants, inList, p));
  if (OSERVER->NetErr()) {
    *error = SQLERRORTEXT();
    return std::nullopt;
  }
  return rows;
}

// Reads rows into Transaction objects: one statement, each row loaded the
// way a single transaction loads.
bool ScanTransactions(const std::string& stmt,
                      const std::function<void(const Transaction&)>& each) {
  if (!OSERVER) return false;
  // One object takes every row in turn: each row sets every column and the
  // cargo afresh (the statement selects them all).
  Transaction t;
  TMySQLFieldList fields;
  std::vector<int> members;
  return OSERVER->Scan(
      stmt,
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = t.ColumnMembers(fields);
      },
      [&](const TMySQLRowView& row) {
        t.LoadColumns(fields, members, row);
        each(t);
      },
      false);
}

}  // namespace

bool TBillPlan::CalcMonthly(const std::string& label) {
  BeginMonth();
  const std::string text = label.empty() ? MerchID : label;
  std::vector<Transaction> rows;
  if (!ScanTransactions(MonthTranStatement(Value(MerchID), false, Dates, Settings.usePosted),
                        [&](const Transaction& t) { rows.push_back(t); }))
    return false;
  // The fees withheld in the month are read before anything is priced: a
  // month priced without them would bill those fees a second time.
  std::string feeError;
  const std::optional<Array> fees = ReadFundFees(Value(MerchID), false, Dates, &feeError);
  if (!fees) return false;
  const size_t total = rows.size();
  BillTran bt;
  for (size_t i = 0; i < total; ++i) {
    bt.From(rows[i]);
    FoldTran(bt);
    if ((i + 1) % 25 == 0)
      MAINSTATUSBARCOUNTER(text + " transaction", Value(static_cast<int64_t>(i + 1)),
                           Value(static_cast<int64_t>(total)));
  }
  Decimal fundFees;
  if (!fees->empty() && (*fees)[0].IsArray() && (*fees)[0].ArrayPtr()->size() >= 2)
    fundFees = (*(*fees)[0].ArrayPtr())[1].Number();
  EndMonth(fundFees);
  return true;
}

Decimal TBillPlan::SplitOf(const BillTran& t) {
  if (!Merch) return Decimal();
  // The merchant's rates stay as they are for the month being folded.
  if (!splitRead_) {
    splitRate_ = Merch->SurCBSplit() - Merch->Surcharge();
    splitRead_ = true;
  }
  // The product reads its factors without their trailing zeros, so the
  // split is a function of the fee's value: most sales repeat the last fee
  // (none).
  const Decimal& fee = t.UserFee();
  if (!haveSplit_ || fee != lastSplitFee_) {
    lastSplit_ = (fee * splitRate_ / Decimal(100)).Round(2);
    lastSplitFee_ = fee;
    haveSplit_ = true;
  }
  return lastSplit_;
}

void TBillPlan::AddTran(const BillTran& t) {
  using namespace billrow;
  BillCardRow& row = Trans[GetTypeIndex(t.CardType())];
  const std::string_view dt = t.DateTime();
  // The day's figures and the totals row alike. Adding a count of 0 would
  // leave a figure as it is, so it is not added.
  auto daily = [&](int saleCnt, const Decimal* saleAmt, int retCnt, const Decimal* retAmt,
                   int otherCnt) {
    const size_t day = DayIndex(dt);
    for (size_t r : {size_t(0), day}) {
      BillDailyRow& d = Daily[r];
      if (saleCnt) d.saleCnt += saleCnt;
      if (saleAmt) d.saleAmt += *saleAmt;
      if (retCnt) d.retCnt += retCnt;
      if (retAmt) d.retAmt += *retAmt;
      if (otherCnt) d.otherCnt += otherCnt;
    }
  };
  if (t.EntryMethod() == "T") TapTran += 1;
  if (!t.Approved()) {
    row[Declined] += 1;
    daily(0, nullptr, 0, nullptr, 1);
    return;
  }
  const uint64_t type = BillTypeKey(t.TranType());
  constexpr uint64_t kPrco = BillTypeKey("PRCO"), kPost = BillTypeKey("POST"),
                     kPrea = BillTypeKey("PREA"), kAuth = BillTypeKey("AUTH");
  const Decimal bill = t.BillAmount();
  if (BillTypeIsSale(type)) {
    row[SaleCnt] += 1;
    row[SaleAmt] += bill;
    row[Split] += SplitOf(t);
    daily(1, &bill, 0, nullptr, 0);
    if (!t.Voided()) {
      PlatFee += t.PlatFee();
      PlatChrg += t.PlatChrg();
    }
  } else if (type == BillTypeKey("VOID")) {
    row[Voids] += 1;
    row[SaleAmt] -= bill;
    const Decimal minus = -bill;
    daily(-1, &minus, 0, nullptr, 0);
    row[Split] -= SplitOf(t);
  } else if (t.IsRefund()) {
    row[RetCnt] += 1;
    row[RetAmt] -= bill;
    daily(0, nullptr, 1, &bill, 0);
    if (!t.Voided()) {
      PlatFee -= t.PlatFee();
      PlatChrg -= t.PlatChrg();
    }
  } else if (type == BillTypeKey("MRVD") || type == BillTypeKey("RVOD")) {
    row[Voids] += 1;
    row[RetAmt] += bill;
    const Decimal minus = -bill;
    daily(0, nullptr, -1, &minus, 0);
  }
  if (type == kPrea || type == kAuth) {
    row[AuthOnly] += 1;
    daily(0, nullptr, 0, nullptr, 1);
  } else if (type == kPrco || type == kPost) {
    row[AuthOnly] -= 1;
    daily(0, nullptr, 0, nullptr, -1);
  }
}

void TBillPlan::AddSett(const BillTran& t) {
  const std::string_view type = t.TranType();
  if (type == "BALR" || (type == "SETT" && !t.Approved())) {
    Deposit[6] += 1;
    return;
  }
  if (type != "SETT") return;
  const Decimal amount = t.Amount();
  const std::string_view card = t.CardType();
  const std::string text = amount.ToFixed(2);
  std::string line(t.DateTime());
  if (card == "FUND") {
    Deposit[5] += 1;
    line += " BANK DEPOSIT(FUNDING) : ";
    line += text;
  } else if (card == "CREDIT" || card.empty()) {
    Deposit[1] += 1;
    Deposit[2] += amount;
    line += " CREDIT - APPROVED : ";
    line += text;
    line += " BATCH : ";
    line += t.Oper();
  } else {
    Deposit[3] += 1;
    Deposit[4] += amount;
    line += ' ';
    line += card;
    line += " - APPROVED : ";
    line += text;
  }
  Batches.push_back(std::move(line));
}

void TBillPlan::AddXfer(const BillTran& t) {
  const std::string id(t.TransferMID());
  size_t i;
  auto it = xferIndex_.find(id);
  if (it == xferIndex_.end()) {
    i = Transfers.size();
    Transfers.push_back({id, 0, 0, 0, 0});
    xferIndex_.emplace(id, i);
  } else {
    i = it->second;
  }
  const Decimal amount = t.Amount();
  for (size_t r : {size_t(0), i}) {
    BillXferRow& row = Transfers[r];
    if (amount.IsNegative()) {
      row.outCnt += 1;
      row.outAmt += amount.Abs();
    } else {
      row.inCnt += 1;
      row.inAmt += amount;
    }
  }
}

void TBillPlan::AddOthrChg(const std::string& description, const Decimal& amount) {
  AddOthrChg(description, amount, amount);
}
void TBillPlan::AddOthrChg(const std::string& description, const Decimal& amount,
                           const Decimal& dealerCost) {
  OthrChg.push_back({description, amount, dealerCost});
}

void TBillPlan::AddSummary(const std::string& description, const Decimal& amount) {
  Summary.push_back({description, amount});
}

size_t TBillPlan::GetTypeIndex(std::string_view cardType) {
  // A month has a handful of card types: found by looking, the last one first.
  if (lastType_ < Trans.size() && Trans[lastType_].type == cardType) return lastType_;
  for (size_t i = 0; i < Trans.size(); ++i)
    if (Trans[i].type == cardType) return lastType_ = i;
  if (Trans.empty()) Trans.reserve(8);  // a month has a handful of card types
  Trans.push_back({std::string(cardType), {}});
  return lastType_ = Trans.size() - 1;
}

size_t TBillPlan::DayIndex(std::string_view dateTime) {
  // The date is the first eight characters of the date-time without its
  // separators (SQLTODT): YYYYMMDD of "YYYY-MM-DD HH:MM:SS".
  char date[8] = {};
  uint32_t n = 0;
  for (size_t k = 0; k < dateTime.size() && n < 8; ++k) {
    const char c = dateTime[k];
    if (c != '-' && c != ' ' && c != '/' && c != ':') date[n++] = c;
  }
  uint64_t key;
  std::memcpy(&key, date, sizeof key);
  if (lastDay_ < days_.size() && days_[lastDay_].key == key && days_[lastDay_].length == n)
    return days_[lastDay_].row;
  for (size_t d = 0; d < days_.size(); ++d)
    if (days_[d].key == key && days_[d].length == n) {
      lastDay_ = d;
      return days_[d].row;
    }
  const size_t row = Daily.size();
  // Room for every day of a month's period once its first day is met (a
  // handful of growths a merchant otherwise).
  if (row == 1) Daily.reserve(static_cast<size_t>(std::clamp(Dates.end - Dates.start, 0, 62)) + 1);
  Daily.push_back({std::string(date, n), 0, 0, 0, 0, 0});
  days_.push_back({key, n, static_cast<uint32_t>(row)});
  lastDay_ = days_.size() - 1;
  return row;
}

void TBillPlan::AddToDaily(const std::string& dateTime, const Decimal& saleCnt,
                           const Decimal& saleAmt, const Decimal& retCnt, const Decimal& retAmt,
                           const Decimal& otherCnt) {
  const size_t i = DayIndex(dateTime);
  for (size_t r : {size_t(0), i}) {
    BillDailyRow& row = Daily[r];
    row.saleCnt += saleCnt;
    row.saleAmt += saleAmt;
    row.retCnt += retCnt;
    row.retAmt += retAmt;
    row.otherCnt += otherCnt;
  }
}
void TBillPlan::StmtHtml(const Array&, THtml&) {}

SectionSizes TBillPlan::StmtPDF(double, const Array&, PdfCls&) {
  return SectionSizes{};
}

Array TBillPlan::TransArray() const {
  Array out;
  out.reserve(Trans.size());
  for (const auto& r : Trans) {
    Array a;
    a.reserve(13);
    a.emplace_back(r.type);
    for (int p = 2; p <= 13; ++p) a.emplace_back(r[p]);
    out.emplace_back(std::move(a));
  }
  return out;
}

namespace {

// What rating many merchants together (BILLPLANCALCMANY) has learnt without
// asking again: each interchange code's cached object and each entity's
// payment-facilitator answer, found once, not once per sale. Codes that do
// not load are asked for again, as they always were. While a chunk's rows
// stream in, the boxes, files and mails of its folds wait in `later`.
struct RatingLookups {
  std::unordered_map<std::string, ICCodeRef> codes;
  std::unordered_map<std::string, bool> payFac;
  std::optional<bool> assumeEmerg;  // the setting "Elavon Assume Emerg"
  bool streaming = false;
  std::vector<std::function<void()>> later;
};
thread_local RatingLookups* g_rating = nullptr;

struct RatingScope {
  RatingLookups lookups;
  RatingLookups* before = g_rating;
  RatingScope() { g_rating = &lookups; }
  ~RatingScope() { g_rating = before; }
  RatingScope(const RatingScope&) = delete;
  RatingScope& operator=(const RatingScope&) = delete;
};

// The keys the lookups are kept under, as the code and the entity are asked for.
std::string CodeKey(const BillTran& t) {
  return ALLTRIM(t.ICCode());
}
std::string EntityKey(const BillTran& t) {
  return ALLTRIM(t.AcqISO());
}

}  // namespace

bool TBillPlan::PlanTakes(const BillTran& t) {
  if (!t.IsFinancial() || t.IsBatch()) return false;
  if (!Settings.checkClassA) return true;
  if (t.Approved() && t.Acquirer() != Settings.ownAcquirer) {
    ClassA += 1;
    return false;
  }
  if (t.IsPayable() && !t.IsFunded()) {
    if (TranIsPayFac(t))
      Unfunded += 1;
    else
      ClassA += 1;
    return false;
  }
  return true;
}

Decimal TBillPlan::MerchNumber(const std::string& field) const {
  if (!Merch) return Decimal();
  const Value v = Merch->GetField(field);
  if (v.IsText()) return Decimal::FromText(v.Text());
  return v.Number();
}

Decimal TBillPlan::MinMonthly() const {
  return Merch ? Merch->CashBack() : Decimal();
}

bool TBillPlan::SuppressBilling() const {
  return Merch && (Merch->Cargo.IsFlagSet("SupressBilling") || Merch->Plan() == Decimal(3));
}

std::shared_ptr<ICCodeCls> TBillPlan::TranICCode(const BillTran& t) {
  const std::string code = CodeKey(t);
  if (code.empty()) return nullptr;
  if (g_rating) {
    auto it = g_rating->codes.find(code);
    if (it != g_rating->codes.end()) return it->second;
  }
  ICCodeRef r;
  if (!GETICCODE(code, "Elavon", r) || !r || r->Error) return nullptr;
  if (g_rating) g_rating->codes.emplace(code, r);
  return r;
}

bool TBillPlan::TranIsPayFac(const BillTran& t) {
  if (!g_rating) return t.IsPayFac();
  const std::string entity = EntityKey(t);
  auto it = g_rating->payFac.find(entity);
  if (it != g_rating->payFac.end()) return it->second;
  const bool pf = t.IsPayFac();
  g_rating->payFac.emplace(entity, pf);
  return pf;
}

bool TBillPlan::MerchEmerging() const {
  if (!Merch) return false;
  if (g_rating && g_rating->assumeEmerg) return *g_rating->assumeEmerg != Merch->NotDefEmerg();
  const bool emerging = Merch->IsEmerging();
  // The merchant's flag reverses the company's setting: the setting is
  // whatever the answer and the flag make together.
  if (g_rating) g_rating->assumeEmerg = emerging != Merch->NotDefEmerg();
  return emerging;
}

bool TBillPlan::EmergingKnown() {
  return g_rating && g_rating->assumeEmerg;
}

void TBillPlan::Outside(std::function<void()> effect) {
  if (g_rating && g_rating->streaming)
    g_rating->later.push_back(std::move(effect));
  else
    effect();
}

// ---- Calculators ---------------------------------------------------------------------------

namespace {

std::map<std::string, BillPlanFactory>& Factories() {
  static std::map<std::string, BillPlanFactory> f;
  return f;
}

}  // namespace

void BILLPLANREGISTER(const std::string& type, BillPlanFactory factory) {
  if (factory)
    Factories()[type] = std::move(factory);
  else
    Factories().erase(type);
}

BillPlanFactory BILLPLANFACTORY(const std::string& type) {
  auto it = Factories().find(type);
  return it == Factories().end() ? BillPlanFactory() : it->second;
}

BillPlanRef GETBILLPLAN(const std::string& code) {
  const std::string type = BILLPLANTYPE(code);
  if (type.empty()) return nullptr;
  auto it = Factories().find(type);
  if (it != Factories().end()) return it->second(code);
  if (type == "LOWCOST") return std::make_unique<BillPlanEmerg>(code);
  if (type == "STANDARD") return std::make_unique<BillPlanST>(code);
  return nullptr;
}

BillPlanRef BILLPLANMERCH(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  if (!m) return nullptr;
  // A code outside the catalogue has no calculator: the caller reports the
  // merchant and goes on with the next.
  BillPlanRef plan = GETBILLPLAN(MERCHBILLPLAN(merchId));
  if (!plan) return nullptr;
  plan->MerchID = merchId;
  plan->Merch = m;
  plan->Setup();
  return plan;
}

namespace {

// A streamed row kept to be folded after its stream has ended: its cells
// copied (NULL kept as NULL).
class KeptRow {
 public:
  explicit KeptRow(const TMySQLRowView& row) : null_(row.count), lengths_(row.count) {
    size_t size = 0;
    for (size_t i = 0; i < row.count; ++i) size += row.IsNull(i) ? 0 : row.lengths[i];
    text_.reserve(size);
    for (size_t i = 0; i < row.count; ++i) {
      null_[i] = row.IsNull(i);
      lengths_[i] = null_[i] ? 0 : row.lengths[i];
      if (!null_[i]) text_.append(row.values[i], row.lengths[i]);
    }
  }
  // The row as the reader reads it; `values` holds the cells' places.
  TMySQLRowView View(std::vector<const char*>& values) const {
    values.resize(null_.size());
    size_t at = 0;
    for (size_t i = 0; i < null_.size(); ++i) {
      values[i] = null_[i] ? nullptr : text_.data() + at;
      at += lengths_[i];
    }
    TMySQLRowView v;
    v.values = values.data();
    v.lengths = lengths_.data();
    v.count = null_.size();
    return v;
  }

 private:
  std::string text_;
  std::vector<bool> null_;
  std::vector<unsigned long> lengths_;
};

// Whether folding the row asks nothing of the server: its interchange code
// and its entity's payment-facilitator answer have been met already. A
// type the fold does not know is reported later (TBillPlan::Outside).
bool FoldsWithoutServer(const BillTran& t, const BillSettings& s, const RatingLookups& r) {
  const std::string code = CodeKey(t);
  if (!code.empty() && r.codes.find(code) == r.codes.end()) return false;
  return !(s.checkClassA && t.IsPayable() && !t.IsFunded() &&
           r.payFac.find(EntityKey(t)) == r.payFac.end());
}

// The merchants of one chunk: their plans, found by merchant ID as the
// rows come (a merchant's rows come together).
struct ChunkPlans {
  std::vector<BillPlanRef>& out;
  std::unordered_map<std::string, size_t> at;
  TBillPlan* current = nullptr;
  std::string currentId;
  // The plan of the row's merchant; nullptr for a merchant not asked for.
  TBillPlan* PlanOf(const BillTran& t) {
    const std::string_view id = t.MerchID();
    if (id != currentId || !current) {
      currentId.assign(id);
      auto it = at.find(currentId);
      current = it == at.end() ? nullptr : out[it->second].get();
    }
    return current;
  }
};

// The chunk's month of transactions folded as its rows stream in, while the
// server is still sending the rest. From the first row whose fold would ask
// the server something (a code or entity not met yet in this rating), the
// rows are kept and folded once the stream has ended, after the boxes, files
// and mails of the rows before them. False when the rows cannot be read
// (nothing reported then).
bool FoldChunk(const std::string& stmt, ChunkPlans& plans, const BillSettings& settings,
               RatingLookups& lookups) {
  if (!OSERVER) return false;
  BillTranReader reader;
  BillTran t;
  std::deque<KeptRow> kept;
  lookups.streaming = true;
  const bool read = OSERVER->Scan(
      stmt, [&](const TMySQLFieldList& f) { reader.Head(f); },
      [&](const TMySQLRowView& row) {
        if (kept.empty()) {
          reader.Read(row, t);
          TBillPlan* plan = plans.PlanOf(t);
          if (!plan) return;
          if (FoldsWithoutServer(t, settings, lookups) && !plan->PostTranAsksServer(t)) {
            plan->FoldTran(t);
            return;
          }
        }
        kept.emplace_back(row);
      },
      true);
  lookups.streaming = false;
  std::vector<std::function<void()>> later;
  later.swap(lookups.later);
  if (!read) return false;
  for (const auto& effect : later) effect();
  std::vector<const char*> values;
  for (const KeptRow& k : kept) {
    const TMySQLRowView row = k.View(values);
    reader.Read(row, t);
    if (TBillPlan* plan = plans.PlanOf(t)) plan->FoldTran(t);
  }
  return true;
}

// The funding fees withheld in the period from each merchant of `ids`;
// nullopt (and the server's text in `error`) when they cannot be read.
std::optional<std::unordered_map<std::string, Decimal>> ChunkFundFees(const Array& ids,
                                                                      const BillPeriod& period,
                                                                      std::string* error) {
  const std::optional<Array> rows = ReadFundFees(Value(ids), true, period, error);
  if (!rows) return std::nullopt;
  std::unordered_map<std::string, Decimal> fees;
  for (const Value& row : *rows)
    if (row.IsArray() && row.ArrayPtr()->size() >= 2)
      fees[ALLTRIM((*row.ArrayPtr())[0].Text())] = (*row.ArrayPtr())[1].Number();
  return fees;
}

// Rates the merchants out[from..to) whose plans are made (BeginMonth done):
// their transactions and funding fees read, then each month priced in the
// callers' order, so the operator's stops come merchant by merchant as
// CalcMonthly would give them. A merchant named twice is rated once, at its
// first place. False (the chunk's plans dropped, `error` set) when the
// month cannot be read.
bool RateChunk(std::vector<BillPlanRef>& out, size_t from, size_t to,
               const std::vector<std::string>& merchIds, const BillPeriod& period,
               const BillSettings& settings, RatingLookups& lookups, std::string& error) {
  ChunkPlans plans{out, {}, nullptr, {}};
  Array ids;
  for (size_t i = from; i < to; ++i)
    if (out[i] && plans.at.emplace(merchIds[i], i).second) ids.emplace_back(merchIds[i]);
  if (ids.empty()) return true;
  if (OSERVER) OSERVER->Error();  // a failure before this read is not this read's
  const bool read = FoldChunk(MonthTranStatement(Value(ids), true, period, settings.usePosted),
                              plans, settings, lookups);
  error = read ? std::string() : SQLERRORTEXT();
  const auto fees = read ? ChunkFundFees(ids, period, &error) : std::nullopt;
  if (!fees) {
    // A month read in part, or without the fees withheld from its deposits,
    // would bill the wrong fees: nobody of the chunk is priced.
    for (size_t i = from; i < to; ++i) out[i].reset();
    return false;
  }
  for (size_t i = from; i < to; ++i) {
    if (!out[i]) continue;
    if (plans.at.find(merchIds[i])->second != i) {
      out[i].reset();
      continue;
    }
    auto f = fees->find(merchIds[i]);
    out[i]->EndMonth(f == fees->end() ? Decimal() : f->second);
  }
  return true;
}

}  // namespace

std::vector<BillPlanRef> BILLPLANCALCMANY(const std::vector<std::string>& merchIds,
                                          const BillPeriod& period,
                                          const std::function<void(size_t)>& progress,
                                          std::string* error) {
  std::vector<BillPlanRef> out(merchIds.size());
  const BillSettings settings = BillSettings::Load();
  RatingScope scope;
  // The merchants asked for, a few statements for all of them (never one
  // read per merchant, never the whole table for a chunk of it).
  MERCHCACHELOAD(merchIds);
  // Merchants of a chunk share two statements.
  constexpr size_t kChunk = 200;
  for (size_t from = 0; from < merchIds.size(); from += kChunk) {
    const size_t to = std::min(merchIds.size(), from + kChunk);
    for (size_t i = from; i < to; ++i) {
      out[i] = BILLPLANMERCH(merchIds[i]);
      if (!out[i]) continue;
      out[i]->Dates = period;
      out[i]->BeginMonth(settings);
    }
    std::string readError;
    if (!RateChunk(out, from, to, merchIds, period, settings, scope.lookups, readError) &&
        error && error->empty())
      *error = readError;
    if (progress) progress(to);
  }
  return out;
}

Decimal BILLCALCTXNFEE(const std::string& merchId, const Decimal& amount,
                       const std::string& icCode) {
  BillPlanRef plan = BILLPLANMERCH(merchId);
  return plan ? plan->CalcTxnFee(amount, icCode) : Decimal();
}

void BILLPLANINSTALL() {
  MERCHSETBILLPLANDEFAULT([] { return BPDEFAULT(); });
  FUNDSETCALCTXNFEE(BILLCALCTXNFEE);
}
