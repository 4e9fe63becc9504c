#include "billing/BillTran.h"

#include "acquirers/TransactionCls.h"

namespace {

// The member names of the columns read, as Transaction names them.
constexpr std::array<const char*, 7> kTextMembers = {"MerchantID", "Oper",     "DateTime",
                                                     "TranType",   "CardType", "CardNum",
                                                     "EntryMethod"};
constexpr std::array<const char*, 6> kNumberMembers = {"Amount",     "UserFee",  "ISOFee",
                                                       "HaulageFee", "TranCode", "id_aquirer"};
constexpr std::array<const char*, 3> kCargoTags = {"ICCODE", "FUNDREF", "ACQISO"};

// A tag as the record trims it.
std::string_view TrimTag(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A four-letter type code as one number, for comparing codes in one step.
constexpr uint32_t Code4(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Tags compare as the cargo record compares them: ASCII letters without case.
bool SameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// A logical column's value as the client's conversion gives it: NULL is
// false, a BIT any byte set, else the number is not zero.
bool LogicalOf(const TMySQLRowView& row, int c, int type) {
  if (c < 0 || row.IsNull(static_cast<size_t>(c))) return false;
  const std::string_view t = row.Text(static_cast<size_t>(c));
  if (type == MySQLType::Bit) {
    for (char ch : t)
      if (ch != 0) return true;
    return false;
  }
  if (t == "1") return true;
  if (t == "0") return false;
  return !Decimal::FromText(t).IsZero();
}

}  // namespace

// ---- BillTran ----------------------------------------------------------------------------

BillTran::BillTran() = default;
BillTran::~BillTran() = default;

void BillTran::From(const Transaction& t) {
  own_[kMerchId] = t.MerchID();
  own_[kOper] = t.Oper();
  own_[kDateTime] = t.DateTime();
  own_[kTranType] = t.TranType();
  own_[kCardType] = t.CardType();
  own_[kCardNum] = t.CardNum();
  own_[kEntryMethod] = t.EntryMethod();
  own_[kTexts + kIcCode] = t.ICCode();
  own_[kTexts + kFundRef] = t.FundRef();
  own_[kTexts + kAcqIso] = t.AcqISO();
  for (size_t i = 0; i < kTexts; ++i) text_[i] = own_[i];
  for (size_t i = 0; i < kTags; ++i) tag_[i] = own_[kTexts + i];
  cargoRead_ = true;
  cargoText_ = {};
  approved_ = t.Approved();
  voided_ = t.Voided();
  num_[kAmount] = t.Amount();
  num_[kUserFee] = t.UserFee();
  num_[kIsoFee] = t.ISOFee();
  num_[kHaulageFee] = t.HaulageFee();
  num_[kTranCode] = Decimal(t.TranCode());
  num_[kAcquirer] = t.id_acquirer();
  numRead_.fill(true);
  billRead_ = false;
  groups_ = -1;
  groupType_.clear();
  object_ = &t;
  reader_ = nullptr;
  row_ = nullptr;
}

const Decimal& BillTran::Number(size_t n) const {
  if (!numRead_[n]) {
    numRead_[n] = true;
    // As the object reads a number column: NULL is 0, the exact number when
    // the text is one, else the number it begins with.
    if (numNull_[n]) {
      num_[n] = Decimal();
    } else if (!BILLTRANPLAINNUMBER(numText_[n], num_[n])) {
      if (auto d = Decimal::Parse(numText_[n]))
        num_[n] = *d;
      else
        num_[n] = Decimal::FromText(numText_[n]);
    }
  }
  return num_[n];
}

const Decimal& BillTran::BillAmount() const {
  if (!billRead_) {
    bill_ = Amount() + PlatFee();
    billRead_ = true;
  }
  return bill_;
}

std::string_view BillTran::Cargo(size_t tag) const {
  if (!cargoRead_) {
    cargoRead_ = true;
    tag_.fill({});
    if (!BILLTRANPLAINCARGO(cargoText_, tag_)) {
      cargo_ = TagValue();
      cargo_.LoadFromString(cargoText_);
      // A group reads as "GROUP", as the record's GetValue gives it.
      static const std::string kGroup = "GROUP";
      for (const auto& e : cargo_.Entries())
        for (size_t i = 0; i < kTags; ++i)
          if (tag_[i].data() == nullptr && SameTag(e.tag, kCargoTags[i]))
            tag_[i] = e.isGroup ? std::string_view(kGroup) : std::string_view(e.text);
    }
  }
  return tag_[tag];
}

// ---- The plain forms read without the general readers ---------------------------------

bool BILLTRANPLAINNUMBER(std::string_view text, Decimal& out) {
  // [-]digits[.digits], at most 18 digits: what the server sends for the
  // DECIMAL and integer columns. The value and scale are those Decimal::Parse
  // gives: the decimals as written ("12.50" keeps two), except that a number
  // whose digits end in more zeros than it has decimals reads as a whole
  // number ("10.00" is 10), and zero keeps its decimals ("0.00").
  size_t i = 0;
  const size_t n = text.size();
  bool neg = false;
  if (i < n && text[i] == '-') {
    neg = true;
    ++i;
  }
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  const size_t intStart = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
    ++count;
    ++i;
  }
  if (i == intStart) return false;
  if (i < n && text[i] == '.') {
    const size_t fracStart = ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
      ++count;
      ++i;
    }
    decimals = static_cast<int>(i - fracStart);
    if (decimals == 0) return false;
  }
  if (i != n || count > 18) return false;
  if (digits == 0) {
    out = Decimal::FromParts(0, decimals);
    return true;
  }
  int zeros = 0;
  for (uint64_t d = digits; d % 10 == 0; d /= 10) ++zeros;
  int scale = decimals;
  if (zeros > decimals) {
    for (int k = 0; k < decimals; ++k) digits /= 10;
    scale = 0;
  }
  const Decimal::i128 m = static_cast<Decimal::i128>(digits);
  out = Decimal::FromParts(neg ? -m : m, scale);
  return true;
}

bool BILLTRANPLAINCARGO(std::string_view text, std::array<std::string_view, 3>& values) {
  // Entries TAG=value joined by "&", with none of the characters that make
  // the one-line form more than that: quotes, "?", brackets, a doubled or
  // leading "&". A tag given twice keeps its last value, as the record does.
  const size_t n = text.size();
  if (n != 0 && text[0] == '&') return false;
  std::array<std::string_view, 3> found{};
  size_t start = 0, eq = std::string_view::npos;
  for (size_t k = 0; k <= n; ++k) {
    const char c = k < n ? text[k] : '&';
    if (c == '&') {
      if (k + 1 < n && text[k + 1] == '&') return false;
      const std::string_view entry = text.substr(start, k - start);
      const bool hasValue = eq != std::string_view::npos;
      const std::string_view tag = TrimTag(hasValue ? entry.substr(0, eq - start) : entry);
      if (tag.size() == 6 || tag.size() == 7)
        for (size_t i = 0; i < kCargoTags.size(); ++i)
          if (SameTag(tag, kCargoTags[i]))
            found[i] = hasValue ? entry.substr(eq - start + 1) : std::string_view("", 0);
      start = k + 1;
      eq = std::string_view::npos;
    } else if (c == '=') {
      if (eq == std::string_view::npos) eq = k;
    } else if (c == '"' || c == '?' || c == '[' || c == ']') {
      return false;
    }
  }
  values = found;
  return true;
}

std::string_view BillTran::GroupType() const {
  const std::string_view t = TrimBlanks(TranType());
  for (char c : t)
    if (c >= 'a' && c <= 'z') {
      groupType_.assign(t);
      for (char& u : groupType_) u = Upper(u);
      return groupType_;
    }
  return t;
}

int BillTran::Groups() const {
  if (groups_ < 0) {
    const std::string_view type = GroupType();
    int g = 0;
    // Every code of the groups has four letters.
    if (type.size() == 4) {
      const uint32_t code = static_cast<uint32_t>(static_cast<unsigned char>(type[0])) |
                            static_cast<uint32_t>(static_cast<unsigned char>(type[1])) << 8 |
                            static_cast<uint32_t>(static_cast<unsigned char>(type[2])) << 16 |
                            static_cast<uint32_t>(static_cast<unsigned char>(type[3])) << 24;
      switch (code) {
        // A refund recorded as RETN is rated as a RETU is: financial and
        // payable (the transaction record's groups leave RETN out).
        case Code4("PURC"):
        case Code4("SALE"):
        case Code4("PRCO"):
        case Code4("RETU"):
        case Code4("RETN"):
        case Code4("POST"):
          g = kFinancial | kPayableType;
          break;
        case Code4("PREA"):
        case Code4("VOID"):
        case Code4("MRVD"):
        case Code4("RVOD"):
        case Code4("AUTH"):
        case Code4("REVL"):
          g = kFinancial;
          break;
        case Code4("BALR"):
        case Code4("SETT"):
          g = kFinancial | kBatch;
          break;
        default:
          break;
      }
    }
    groups_ = g;
  }
  return groups_;
}

bool BillTran::IsFinancial() const {
  return (Groups() & kFinancial) != 0;
}

bool BillTran::IsPayable() const {
  return (Groups() & kPayableType) != 0 && Approved() && !Voided();
}

bool BillTran::IsBatch() const {
  return (Groups() & kBatch) != 0;
}

bool BillTran::IsDebitCard() const {
  std::string_view c = CardType();
  while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
  auto starts = [&](std::string_view with) {
    if (c.size() < with.size()) return false;
    for (size_t i = 0; i < with.size(); ++i)
      if (Upper(c[i]) != with[i]) return false;
    return true;
  };
  return starts("DEBIT") || starts("INT");
}

bool BillTran::IsPayFac() const {
  const std::string_view entity = TrimBlanks(AcqISO());
  if (entity.empty()) return false;
  // The object's answer, cached per entity where the object keeps it.
  thread_local Transaction probe;
  probe.SetAcqISO(std::string(entity));
  return probe.IsPayFac();
}

std::string BillTran::ListInfo() const {
  if (object_) return object_->ListInfo();
  if (reader_ && row_) return reader_->Object(*row_).ListInfo();
  return std::string();
}

// ---- BillTranReader ----------------------------------------------------------------------

BillTranReader::BillTranReader() : object_(std::make_unique<Transaction>()) {}
BillTranReader::~BillTranReader() = default;

void BillTranReader::Head(const TMySQLFieldList& fields) {
  fields_ = fields;
  members_ = object_->ColumnMembers(fields);
  text_.fill(-1);
  number_.fill(-1);
  approved_ = voided_ = cargo_ = -1;
  direct_ = true;
  const auto& names = object_->MemberNames();
  // Later columns of the same member win, as they do when the object loads.
  for (size_t c = 0; c < fields.size() && c < members_.size(); ++c) {
    const int m = members_[c];
    const int col = static_cast<int>(c);
    if (m == -2) {
      cargo_ = col;
      continue;
    }
    if (m < 0) continue;
    const std::string& name = names[static_cast<size_t>(m)];
    const char kind = MYSQLKIND(fields[c].type);
    for (size_t i = 0; i < kTextMembers.size(); ++i)
      if (name == kTextMembers[i]) {
        text_[i] = col;
        if (kind != 'C' && kind != 'M') direct_ = false;
      }
    for (size_t i = 0; i < kNumberMembers.size(); ++i)
      if (name == kNumberMembers[i]) {
        number_[i] = col;
        if (kind != 'N') direct_ = false;
      }
    if (name == "Approved" || name == "Voided") {
      (name == "Approved" ? approved_ : voided_) = col;
      (name == "Approved" ? approvedType_ : voidedType_) = fields[c].type;
      if (kind != 'L') direct_ = false;
    }
  }
}

void BillTranReader::Read(const TMySQLRowView& row, BillTran& t) const {
  if (!direct_) {
    // A column of a type the object converts: take the object's values
    // (the object stays loaded with this row until the next).
    t.From(Object(row));
    return;
  }
  auto has = [&](int c) { return c >= 0 && static_cast<size_t>(c) < row.count; };
  for (size_t i = 0; i < BillTran::kTexts; ++i)
    t.text_[i] = has(text_[i]) ? row.Text(static_cast<size_t>(text_[i])) : std::string_view();
  for (size_t i = 0; i < BillTran::kNumbers; ++i) {
    const int c = number_[i];
    const bool present = has(c) && !row.IsNull(static_cast<size_t>(c));
    t.numNull_[i] = !present;
    t.numText_[i] = present ? row.Text(static_cast<size_t>(c)) : std::string_view();
  }
  t.numRead_.fill(false);
  t.billRead_ = false;
  t.groups_ = -1;
  t.approved_ = has(approved_) && LogicalOf(row, approved_, approvedType_);
  t.voided_ = has(voided_) && LogicalOf(row, voided_, voidedType_);
  t.cargoText_ = has(cargo_) ? row.Text(static_cast<size_t>(cargo_)) : std::string_view();
  t.cargoRead_ = false;
  t.object_ = nullptr;
  t.reader_ = this;
  t.row_ = &row;
}

const Transaction& BillTranReader::Object(const TMySQLRowView& row) const {
  object_->LoadColumns(fields_, members_, row);
  return *object_;
}
