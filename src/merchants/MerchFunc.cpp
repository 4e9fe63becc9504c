/*
 * Answers questions about merchants through the cached merchant object (MERCHANT), with a fixed
 * fallback when no merchant has the ID, and lists, selects and reads dates and sales totals from
 * the merchant, MerchAudit and transaction tables. Each brand's processing info (merchant number,
 * acquirer, processor) is cached in two bags: MERCHPROCINFO fills the flat 18-value bag,
 * MERCHPROCLOAD fills it for many IDs at once, and MERCHPROCMATRIX builds named rows from it.
 * MERCHOWNSMID first asks a process-wide table of every merchant's numbers, rebuilt whole when
 * CACHEGENERATION moves on, then the info bag. MERCHEDSAVERECORD writes the editor's record and
 * logs a saved status change.
 */
#include "merchants/MerchFunc.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "shell/ActivityLog.h"
#include "shell/Settings.h"

namespace {

// The info bag holds one 18-value array per trimmed ID; the matrix bag holds six rows of four
// values per ID.
constexpr const char* kProcInfoBag = "MerchProcInfo";
constexpr const char* kProcMatrixBag = "MerchProcMatrix";
// These two arrays run in step: index i names the same brand in each, the first as the matrix
// label, the second as the column prefix.
constexpr const char* kBrands[] = {"VISA", "MCRD", "AMEX", "DISC", "JCB", "DEBIT"};
constexpr const char* kBrandColumns[] = {"Visa", "Mcrd", "Amex", "Disc", "Jcb", "Debit"};

int ToInt(const Decimal& d) {
  return static_cast<int>(d.ToInt64());
}

// A date column read back: the server's text or a date value.
Date DateOf(const Value& v) {
  // Anything neither a date nor text, such as the NULL of MIN or MAX over no rows, gives a default
  // Date.
  if (v.IsDate()) return v.DateValue();
  if (v.IsText()) return SQLTODATE(v.Text());
  return Date();
}

// The same layout as ProcInfoOf (blank number, acquirer 0, processor 0 for each of six brands), so
// the i*3 indexing of MERCHPROCMATRIX and MERCHOWNSMID still holds for an unknown ID.
Array UnknownProcInfo() {
  Array a;
  for (int i = 0; i < 6; ++i) {
    a.push_back(Value(std::string()));
    a.push_back(Value(0));
    a.push_back(Value(0));
  }
  return a;
}

// Gives "VisaMerch,VisaAqu,VisaPro,McrdMerch,...", fifteen more names after the first three, in
// the order ProcInfoOf reads them back.
std::string ProcColumns() {
  std::string cols;
  for (const char* b : kBrandColumns) {
    if (!cols.empty()) cols += ",";
    cols += std::string(b) + "Merch," + b + "Aqu," + b + "Pro";
  }
  return cols;
}

// For brand i: info[3i] is the trimmed number text, info[3i+1] the acquirer code, info[3i+2] the
// processor code.
Array ProcInfoOf(const ValueMap& row) {
  Array info;
  for (const char* b : kBrandColumns) {
    const std::string brand = b;
    info.push_back(Value(ALLTRIM(XTOC(row.Get(brand + "Merch")))));
    info.push_back(Value(row.Get(brand + "Aqu").Number()));
    info.push_back(Value(row.Get(brand + "Pro").Number()));
  }
  return info;
}

// The 18 brand values of the stored row; false when no row has the ID.
bool ReadProcInfo(const std::string& id, Array& info) {
  MapRef row = SQLGETHASH("SELECT " + ProcColumns() + " FROM merchant WHERE MerchID=%1", id);
  if (!row || row->Empty()) return false;
  info = ProcInfoOf(*row);
  return true;
}

}  // namespace

// ---- Through the merchant object ---------------------------------------------

Value MERCHVALUE(const std::string& field, const std::string& merchId, const Value& fallback) {
  MerchantRef m = MERCHANT(merchId);
  // The fallback also comes back for a known merchant without that field.
  if (m && m->HasField(field)) return m->GetField(field);
  return fallback;
}

std::string MERCHNAME(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // MERCHEXIST tests for the "UNKNOWN" prefix of this text, so changing the wording here changes
  // MERCHEXIST.
  return m ? m->Name() : "UNKNOWN ID-" + merchId;
}

bool MERCHEXIST(const std::string& merchId) {
  return MERCHNAME(merchId).rfind("UNKNOWN", 0) != 0;
}

std::string MERCHSTATUS(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // An unknown ID reads as status "X".
  return m ? m->Status() : "X";
}

bool MERCHACTIVE(const std::string& merchId, bool anyActive) {
  std::string status = ALLTRIM(MERCHSTATUS(merchId));
  // Without anyActive only "A" counts; with it, the letter must appear in the setting "Active
  // Status" (default "ACN"): "C" is active, "S" is not.
  if (!anyActive) return status == "A";
  // A blank letter is contained in every text: it is no status at all.
  if (status.empty()) return false;
  return SETTLOAD("Active Status", Value("ACN")).Text().find(status) != std::string::npos;
}

std::string MERCHEMAIL(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? m->Email() : std::string();
}

int MERCHSTATETYPE(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? ToInt(m->StateType()) : 0;
}

int MERCHPAYTYPE(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // An unknown ID reads as pay type 1.
  return m ? ToInt(m->PayType()) : 1;
}

int64_t MERCHDEALER(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? m->Dealer().ToInt64() : 0;
}

bool MERCHBATCHHAULAGE(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m && ALLTRIM(m->BatchHaulage()) == "Y";
}

bool MERCHREFUNDHAULAGE(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m && ALLTRIM(m->RefundHaulage()) == "Y";
}

std::pair<Decimal, Decimal> MERCHUSERFEE(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  if (!m) return {Decimal(), Decimal()};
  // Both values are divided by 100: a stored 2.5 comes back as 0.025.
  return {m->Surcharge() / Decimal(100), m->SurCBSplit() / Decimal(100)};
}

Decimal MERCHMINMONTHLY(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? m->CashBack() : Decimal();
}

std::string MERCHCLASS(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? m->Class() : std::string();
}

int MERCHHSTPROV(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // A zero province falls back to the setting "ISO Prov" (default 5), as does an unknown ID.
  if (m && !m->HstProv().IsZero()) return ToInt(m->HstProv());
  return ToInt(SETTLOAD("ISO Prov", Value(5)).Number());
}

// ---- The cargo record ----------------------------------------------------------

std::shared_ptr<TagValue> MERCHCARGO(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // Shares ownership with the cached merchant: the record stays valid even
  // when the cache drops the merchant meanwhile.
  if (m) return std::shared_ptr<TagValue>(m, &m->Cargo);
  // A fresh record owned by nobody else: values set on it reach no merchant.
  return std::make_shared<TagValue>();
}

bool MERCHISFUNDING(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // Funding needs both Active status and the "IsFunding" flag; a flagged merchant of any other
  // status reads false.
  return m && ALLTRIM(m->Status()) == "A" && m->Cargo.IsFlagSet("IsFunding");
}

bool MERCHSHOWEMDR(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m && m->Cargo.IsFlagSet("SHOWEMDR");
}

std::string MERCHGARLINID(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m && m->Cargo.IsValue("GarLinID") ? m->Cargo.GetValue("GarLinID") : std::string();
}

std::string MERCHBILLPLAN(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? m->BillPlan() : MERCHBILLPLANDEFAULT();
}

bool MERCHSUPRESSBILLING(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  // Billing is suppressed by the flag or by bill type 3, either alone.
  return m && (m->Cargo.IsFlagSet("SupressBilling") || m->Plan() == Decimal(3));
}

// ---- Address and bank accounts -------------------------------------------------

MerchAddress MERCHADDRESS2(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  return m ? m->Address() : MerchAddress{};
}

MerchBankAcct MERCHBANKACCT(const std::string& merchId) {
  MerchantRef m = MERCHANT(merchId);
  if (!m) return {};
  return {m->BankTransit(), m->BankInst(), m->BankAcct()};
}

MerchBankAcct MERCHFUNDINGACCT(const std::string& merchId) {
  std::string acct = MERCHVALUE("FundingAcct", merchId, Value(std::string())).Text();
  // A stored funding account of 16 or more characters is split as 4-digit institution, 5-digit
  // transit and the rest: "0002" "12345" "1234567" gives transit "12345", institution "0002",
  // account "1234567". Anything shorter falls back to the bank account.
  if (acct.size() < 16) return MERCHBANKACCT(merchId);
  return {acct.substr(4, 5), acct.substr(0, 4), acct.substr(9)};
}

// ---- Lists ------------------------------------------------------------------------

std::string MERCHIDPREFIX() {
  const Value v =
      SQLGETVALUE("SELECT LEFT(MIN(MerchID), 5) FROM merchant WHERE Status='A'", Value(""));
  // The first five characters of the lowest Active ID, right-trimmed; "" when no row gives text.
  return v.IsText() ? RTRIM(v.Text()) : std::string();
}

std::vector<std::string> MERCHLIST(bool withName, const Value& filter, bool byName) {
  // A logical filter picks "A" (true) or "S" (false), a text is upper-cased, anything else keeps
  // "A". An empty text adds no WHERE and lists every merchant.
  std::string letters = "A";
  if (filter.IsLogical())
    letters = filter.Logical() ? "A" : "S";
  else if (filter.IsText())
    letters = UpperAscii(filter.Text());

  // Letters compare exactly (a lower-case "a" is not Active), as the editor reads them.
  std::string sql = "SELECT MerchID, Name, Status FROM merchant";
  Array values;
  if (letters == "U") {
    // "U" lists the merchants whose status is NULL or none of the four known letters.
    sql += " WHERE Status IS NULL OR BINARY Status NOT IN ('A','C','S','N')";
  } else if (!letters.empty()) {
    Array set;
    for (char c : letters) set.emplace_back(std::string(1, c));
    sql += " WHERE BINARY Status IN %1";
    values.push_back(Value(set));
  }
  sql += byName ? " ORDER BY Name, MerchID" : " ORDER BY MerchID";

  std::vector<std::string> out;
  for (const Value& row : SQLGETLISTV(sql, values)) {
    if (!row.IsArray() || row.Arr().size() < 3) continue;
    const Array& r = row.Arr();
    std::string item = ALLTRIM(XTOC(r[0]));
    if (withName) {
      item += " - " + ALLTRIM(XTOC(r[1]));
      // The status tag is added only when more than one letter was asked for, since one letter
      // says it already.
      if (letters.size() > 1) item += " [" + ALLTRIM(XTOC(r[2])) + "]";
    }
    out.push_back(item);
  }
  return out;
}

std::string MERCHSELECT(const Value& filter) {
  SelectRequest r;
  r.title = "Select the merchant";
  r.items = MERCHLIST(true, filter);
  int pick = OPERATOR().Select(r).choice;
  // A choice outside the list, such as a cancel, gives "".
  if (pick < 1 || pick > static_cast<int>(r.items.size())) return "";
  const std::string& line = r.items[pick - 1];
  // The ID is the text before the first " - " that MERCHLIST put between ID and name.
  return line.substr(0, line.find(" - "));
}

// ---- Database readers -------------------------------------------------------------

namespace {

// The sales of the seven days that end the day before today less
// `daysBack`, of one merchant or (with none) of every merchant by ID: after
// the first day's midnight and before the midnight that ends the last day.
std::string AvgDailySql(int daysBack, const std::string* merchId) {
  // Example: daysBack 7 shifts the window a week back, to the week that ended eight days before
  // today.
  const Date end = PROGRAMCLOCK().Now().date.AddDays(-daysBack);
  const Date start = end.AddDays(-7);
  const std::string where =
      "Approved=1 AND TranType IN ('PURC','SALE','PRCO') AND `DateTime`>%1 AND `DateTime`<%2";
  if (merchId)
    return SQLSUBSTITUTE("SELECT SUM(Amount) FROM `transaction` WHERE MerchantID=%3 AND " + where,
                         DATETOSQL(start), DATETOSQL(end), *merchId);
  return SQLSUBSTITUTE("SELECT MerchantID, SUM(Amount) FROM `transaction` WHERE " + where +
                           " GROUP BY MerchantID",
                       DATETOSQL(start), DATETOSQL(end));
}

Decimal PerDay(const Value& total) {
  const Decimal sum =
      total.IsNumber() ? total.Number() : Decimal::FromText(total.IsText() ? total.Text() : "");
  // The sum is always divided by seven, days without sales included: 700.00 over the window gives
  // 100.00.
  return (sum / Decimal(7)).Round(2);
}

// Pairs of {ID, value} of a grouped read, keyed by the upper-case ID.
template <typename T, typename F>
std::map<std::string, T> ById(const std::string& sql, F convert) {
  std::map<std::string, T> out;
  for (const Value& row : SQLGETLIST(sql)) {
    if (!row.IsArray() || row.Arr().size() < 2) continue;
    // IDs differing only in case or outer blanks fall on one key; the last row read wins.
    out[UpperAscii(ALLTRIM(XTOC(row.Arr()[0])))] = convert(row.Arr()[1]);
  }
  return out;
}

}  // namespace

Date MERCHSTARTDATE(const std::string& merchId) {
  return DateOf(
      SQLGETVALUE("SELECT MIN(`DateTime`) FROM MerchAudit WHERE MerchID=%1", Value(), merchId));
}

Date MERCHLASTTRAN(const std::string& merchId) {
  return DateOf(SQLGETVALUE("SELECT MAX(`DateTime`) FROM `transaction` WHERE MerchantID=%1",
                            Value(), merchId));
}

Decimal MERCHAVGDAILY(const std::string& merchId, int daysBack) {
  return PerDay(SQLGETVALUE(AvgDailySql(daysBack, &merchId)));
}

std::map<std::string, Date> MERCHSTARTDATEALL() {
  return ById<Date>("SELECT MerchID, MIN(`DateTime`) FROM MerchAudit GROUP BY MerchID", DateOf);
}

std::map<std::string, Date> MERCHLASTTRANALL() {
  return ById<Date>("SELECT MerchantID, MAX(`DateTime`) FROM `transaction` GROUP BY MerchantID",
                    DateOf);
}

std::map<std::string, Decimal> MERCHAVGDAILYALL(int daysBack) {
  return ById<Decimal>(AvgDailySql(daysBack, nullptr), PerDay);
}

Array MERCHPROCINFO(const std::string& merchId) {
  const std::string id = ALLTRIM(merchId);
  Value cached;
  // An unknown ID is not cached, so a merchant made later is read on the next call.
  if (CACHEHAS(kProcInfoBag, id, &cached) && cached.IsArray()) return cached.Arr();
  Array info;
  if (!ReadProcInfo(id, info)) return UnknownProcInfo();
  // The cache keeps its own copy: callers may change theirs.
  CACHESET(kProcInfoBag, id, Value(Array(info)));
  return info;
}

void MERCHPROCLOAD(const std::vector<std::string>& merchIds) {
  Array missing;
  std::set<std::string> asked;
  for (const std::string& raw : merchIds) {
    const std::string id = ALLTRIM(raw);
    // Blank IDs, IDs already cached and repeats (compared upper-cased) are not asked for.
    if (id.empty() || CACHEHAS(kProcInfoBag, id) || !asked.insert(UpperAscii(id)).second) continue;
    missing.push_back(Value(id));
  }
  // An ID with no row gets nothing cached here, so MERCHPROCINFO reads it again later.
  for (const Array& part : SQLINPARTS(missing, 1000)) {
    for (const Value& r : SQLGETHASHLISTV(
             "SELECT MerchID," + ProcColumns() + " FROM merchant WHERE MerchID IN %1", Array{Value(part)})) {
      if (!r.IsMap()) continue;
      CACHESET(kProcInfoBag, ALLTRIM(XTOC(r.Map().Get("MerchID"))), Value(ProcInfoOf(r.Map())));
    }
  }
}

Array MERCHPROCMATRIX(const std::string& merchId) {
  const std::string id = ALLTRIM(merchId);
  Value cached;
  if (CACHEHAS(kProcMatrixBag, id, &cached) && cached.IsArray()) {
    Array copy;
    // Each row is copied, so a caller changing its rows leaves the cached matrix as it was.
    for (const Value& r : cached.Arr()) copy.push_back(Value(Array(r.Arr())));
    return copy;
  }
  Array info;
  // The info bag, filled by MERCHPROCINFO or MERCHPROCLOAD, spares a read when it has the ID.
  if (CACHEHAS(kProcInfoBag, id, &cached) && cached.IsArray())
    info = cached.Arr();
  else if (!ReadProcInfo(id, info))
    return {};
  Array matrix, stored;
  for (int i = 0; i < 6; ++i) {
    // Each row: brand label, merchant number, acquirer name and processor name from their codes.
    Array r{Value(kBrands[i]), info[i * 3], Value(ACQNAME(ToInt(info[i * 3 + 1].Number()))),
            Value(PRONAME(ToInt(info[i * 3 + 2].Number())))};
    stored.push_back(Value(Array(r)));
    // The cached rows and the returned rows are separate arrays.
    matrix.push_back(Value(r));
  }
  CACHESET(kProcMatrixBag, id, Value(stored));
  return matrix;
}

namespace {

// Every merchant's six merchant numbers, read with one statement when a
// merchant is first asked for: a run asks of thousands of merchants. The
// numbers hold while the process cache loses nothing (CACHEGENERATION): a
// merchant saved here or changed on another workstation (the flush), or a
// cleared cache, has them read again, all at once, when next asked.
constexpr char kNumberSep = '\x1f';

// All numbers live in one text; each entry names its slice. Six numbers "111", "", "222", "", "",
// "" are stored as those texts with five kNumberSep between them.
struct MerchantNumbers {
  unsigned long long generation = 0;  // the cache's when read; 0 never read
  // By upper-cased ID, sorted; each merchant's numbers in one text.
  struct Entry {
    std::string id;
    uint32_t at = 0, size = 0;
  };
  std::vector<Entry> byId;
  std::string text;

  // A binary search: it needs byId sorted by key and a key already trimmed and upper-cased by
  // NumbersKey.
  std::optional<std::string_view> Find(const std::string& id) const {
    auto it = std::lower_bound(byId.begin(), byId.end(), id,
                               [](const Entry& e, const std::string& k) { return e.id < k; });
    if (it == byId.end() || it->id != id) return std::nullopt;
    return std::string_view(text).substr(it->at, it->size);
  }
};

MerchantNumbers& Numbers() {
  static MerchantNumbers numbers;
  return numbers;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string NumbersKey(std::string_view id) {
  std::string key(Trimmed(id));
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void ReadAllMerchantNumbers() {
  MerchantNumbers& n = Numbers();
  // Kept whole between reads (a reread fills the room of the one before).
  n.byId.clear();
  n.text.clear();
  // Generation 0 until the scan succeeds, so a failed scan leaves the table marked as not read.
  n.generation = 0;
  std::string sql = "SELECT MerchID";
  for (const char* b : kBrandColumns) sql += std::string(",") + b + "Merch";
  const bool ok = OSERVER->Scan(
      sql + " FROM merchant", nullptr,
      [&](const TMySQLRowView& r) {
        const size_t at = n.text.size();
        // Column 0 is the ID; columns 1 to 6 are the numbers, trimmed and joined by kNumberSep.
        for (size_t i = 1; i < r.count; ++i) {
          if (i > 1) n.text += kNumberSep;
          n.text += Trimmed(r.Text(i));
        }
        n.byId.push_back({NumbersKey(r.Text(0)), static_cast<uint32_t>(at),
                          static_cast<uint32_t>(n.text.size() - at)});
      },
      true);
  // The key's order is the server's nearly always: sorted only when not.
  auto byKey = [](const MerchantNumbers::Entry& a, const MerchantNumbers::Entry& b) {
    return a.id < b.id;
  };
  // lower_bound in Find needs byte order of the upper-cased keys, which the server's order may not
  // give.
  if (!std::is_sorted(n.byId.begin(), n.byId.end(), byKey))
    std::sort(n.byId.begin(), n.byId.end(), byKey);
  if (ok) n.generation = CACHEGENERATION();
}

bool NumbersHold(std::string_view numbers, std::string_view want) {
  // The <= test lets a trailing empty field be compared; MERCHOWNSMID never asks for an empty
  // number.
  for (size_t from = 0; from <= numbers.size();) {
    size_t to = numbers.find(kNumberSep, from);
    if (to == std::string_view::npos) to = numbers.size();
    if (numbers.substr(from, to - from) == want) return true;
    from = to + 1;
  }
  return false;
}

}  // namespace

bool MERCHOWNSMID(const std::string& merchId, const std::string& number) {
  const std::string_view want = Trimmed(number);
  if (want.empty()) return false;
  MerchantNumbers& n = Numbers();
  const std::string key = NumbersKey(merchId);
  // The table answers only while its generation matches the cache's; an ID missing from it falls
  // through to the bag.
  if (n.generation == CACHEGENERATION())
    if (auto numbers = n.Find(key)) return NumbersHold(*numbers, want);
  // The numbers a run read for its merchants (MERCHPROCLOAD) serve as well.
  Value cached;
  if (!CACHEHAS(kProcInfoBag, key, &cached) || !cached.IsArray()) {
    // A stale table is read again at most once per call before the single-merchant read.
    if (n.generation != CACHEGENERATION()) {
      ReadAllMerchantNumbers();
      if (auto numbers = n.Find(key)) return NumbersHold(*numbers, want);
    }
    // A merchant made since they were read, or none of that ID.
    cached = Value(MERCHPROCINFO(key));
  }
  const Array& info = cached.Arr();
  // Every third value, starting at 0, is a merchant number.
  for (size_t i = 0; i + 2 < info.size(); i += 3)
    if (Trimmed(XTOC(info[i])) == want) return true;
  return false;
}

// ---- The editor's record save --------------------------------------------------

bool MERCHEDSAVERECORD(MerchantCls& merchant, bool confirm, MerchantCls* base) {
  // With a base row the save merges against it; a failed save posts nothing.
  if (!(base ? merchant.SaveMerged(*base, confirm) : merchant.Save(confirm))) return false;
  // Only a save that changed the status posts a line, old letter then new.
  if (merchant.SavedStatusChange)
    ACTIVITYLOGPOST("STATUS CHANGE: " + merchant.MerchID() + " was Changed from " +
                        merchant.SavedStatusChange->first + " to " +
                        merchant.SavedStatusChange->second,
                    "AUTO");
  return true;
}
