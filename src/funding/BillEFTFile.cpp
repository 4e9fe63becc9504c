#include "funding/BillEFTFile.h"

#include <sys/mman.h>

#include <cstdint>
#include <deque>
#include <optional>

#include "common/Clock.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "merchants/MerchFunc.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"

namespace {

bool HasSetting(const char* name) {
  const Value v = SETTLOAD(name, Value(""));
  return v.IsText() ? !ALLTRIM(v.Text()).empty() : !v.IsNil();
}

bool Configured(EftBank bank, bool credit) {
  switch (bank) {
    case EftBank::National:
      return HasSetting(credit ? "NBC CustNumCR" : "NBC CustNumDB");
    case EftBank::Desjardins:
      return HasSetting(credit ? "DJD CustNumCR" : "DJD CustNumDB");
    case EftBank::CWB:
      return HasSetting(credit ? "CWB CROrigID" : "CWB DBOrigID");
    case EftBank::RBC:
      return HasSetting(credit ? "RBCCreditID" : "RBCDebitID");
    case EftBank::TD:
      return HasSetting("EFT OrigID");
    case EftBank::USBank:
      return HasSetting(credit ? "USB CoID CR" : "USB CoID DB");
    case EftBank::BMO:
      return HasSetting("BMO OrigID");
    case EftBank::Scotiabank:
      return HasSetting("ScotiaCustNum");
  }
  return false;
}

// The account field of the bank's layout.
size_t AccountWidth(EftBank bank) {
  switch (bank) {
    case EftBank::RBC:
      return 18;
    case EftBank::USBank:
      return 17;
    default:
      return 12;
  }
}

constexpr EftBank kCanadian[] = {EftBank::National,  EftBank::Desjardins, EftBank::CWB,
                                 EftBank::RBC,       EftBank::TD,         EftBank::BMO,
                                 EftBank::Scotiabank};

Array ConsolidatedKeys() {
  const Value v = SETTLOAD("BankConsolidate", Value(Array{}));
  return v.IsArray() ? v.Arr() : Array{};
}

// Items on their way to one bank's file, with the positions of the caller's
// items each pays (several for a consolidated entry). The items are the
// caller's own, or completed copies kept by the dispatch: never copied here.
struct Routed {
  static constexpr size_t kMany = size_t(-1);
  std::vector<const EftItem*> items;
  std::vector<size_t> source;                            // the caller's item, or kMany
  std::vector<std::pair<size_t, std::vector<size_t>>> many;  // consolidated entries' items
  void Add(const EftItem* item, size_t from) {
    items.push_back(item);
    source.push_back(from);
  }
  void Add(const EftItem* item, std::vector<size_t> from) {
    many.emplace_back(items.size(), std::move(from));
    items.push_back(item);
    source.push_back(kMany);
  }
  // Calls f(caller's item) for every item given that this list pays.
  template <typename F>
  void EachSource(F f) const {
    for (size_t s : source)
      if (s != kMany) f(s);
    for (const auto& [at, from] : many)
      for (size_t s : from) f(s);
  }
};

// The bank of each pay type and direction, looked up once per dispatch.
struct BankTable {
  std::optional<EftBank> bank[2][2];  // [ACH][credit]
  BankTable() {
    for (int ach = 0; ach < 2; ++ach)
      for (int credit = 0; credit < 2; ++credit)
        bank[ach][credit] = EFTBANKFOR(ach ? EFTPAYTYPE_ACH : EFTPAYTYPE_EFT, credit != 0);
  }
  std::optional<EftBank> For(int payType, bool credit) const {
    return bank[payType == EFTPAYTYPE_ACH][credit];
  }
};

// Room of a large list (outcomes, copied items) handed to the kernel in huge
// pages where it can: first use of fresh memory then takes one fault per two
// megabytes instead of one per page, which is most of a large run's time.
template <typename T>
void HugeRoom(std::vector<T>& list, size_t n) {
  list.reserve(n);
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(list.data()) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(list.data() + list.capacity())) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

struct Accumulator {
  int64_t net = 0;  // debits +, credits -
  Date date;
  int payType = 0;
  std::vector<size_t> sources;
};

}  // namespace

std::string EFTBANKNAME(EftBank bank) {
  switch (bank) {
    case EftBank::National:
      return "National Bank";
    case EftBank::Desjardins:
      return "Desjardins";
    case EftBank::CWB:
      return "Canadian Western Bank";
    case EftBank::RBC:
      return "RBC";
    case EftBank::TD:
      return "TD";
    case EftBank::USBank:
      return "U.S. Bank";
    case EftBank::BMO:
      return "BMO";
    case EftBank::Scotiabank:
      return "Scotiabank";
  }
  return "";
}

std::optional<EftBank> EFTBANKFOR(int payType, bool isCredit) {
  if (payType == EFTPAYTYPE_ACH) {
    if (Configured(EftBank::USBank, isCredit)) return EftBank::USBank;
    return std::nullopt;
  }
  if (payType != EFTPAYTYPE_EFT) return std::nullopt;
  for (EftBank bank : kCanadian) {
    if (Configured(bank, isCredit)) return bank;
  }
  return std::nullopt;
}

bool EftDispatchResult::AllWritten() const {
  for (const auto& o : items) {
    if (o.fate == EftFate::Rejected) return false;
  }
  return true;
}

namespace {

bool NeedsCompletion(const EftItem& item) {
  return (!item.reference.empty() &&
          (item.reference.front() == ' ' || item.reference.back() == ' ')) ||
         !item.name || !item.account || item.payType == 0 || item.amount.Scale() > 2;
}

// Completes an item from its merchant: name, account and pay type.
void Complete(EftItem& item) {
  if (!item.reference.empty() && (item.reference.front() == ' ' || item.reference.back() == ' '))
    item.reference = ALLTRIM(item.reference);
  if (!item.name) item.name = MERCHNAME(item.reference);
  if (!item.account) {
    const MerchBankAcct a = MERCHBANKACCT(item.reference);
    item.account = EftAccount{a.transit, a.institution, a.account};
  }
  if (item.payType == 0) item.payType = MERCHPAYTYPE(item.reference);
  if (item.amount.Scale() > 2) item.amount = item.amount.Round(2);
}

// The cents of an amount that fits them; nullopt for one beyond any field.
std::optional<int64_t> FitCents(const Decimal& amount) {
  try {
    const int64_t cents = EFTCENTS(amount);
    if (cents == INT64_MAX || cents == INT64_MIN) return std::nullopt;
    return cents;
  } catch (const DecimalOverflow&) {
    return std::nullopt;
  }
}

// Why a complete item cannot go out at all, whatever its bank ("" when it
// can). The usual item passes without building any text.
bool CheckItem(const EftItem& item, int64_t cents, std::string& why) {
  if (item.reference.empty()) {
    why = "No reference";
  } else if (item.amount.IsNegative()) {
    why = "Negative amount " + item.amount.ToFixed(2);
  } else if (item.amount.IsZero()) {
    why = "Zero amount";
  } else if (cents == INT64_MAX) {
    why = "Amount too large " + item.amount.ToFixed(2);
  } else if (item.valueDate.IsEmpty()) {
    why = "No value date";
  } else if (item.payType != EFTPAYTYPE_EFT && item.payType != EFTPAYTYPE_ACH) {
    why = "Invalid pay type " + std::to_string(item.payType);
  } else {
    why.clear();
  }
  return why.empty();
}

// Finds the bank of an item that goes out on its own; false with the reason
// when none takes it or its account does not fit that bank's file.
bool CheckBank(const EftItem& item, EftBank& bank, const BankTable& banks, std::string& why) {
  if (const auto found = banks.For(item.payType, item.isCredit); !found) {
    why = std::string("No bank is set up for ") +
          (item.payType == EFTPAYTYPE_ACH ? "ACH " : "EFT ") +
          (item.isCredit ? "credits" : "debits");
  } else {
    bank = *found;
    why = EFTACCOUNTPROBLEM(*item.account, AccountWidth(bank), item.payType == EFTPAYTYPE_EFT);
  }
  return why.empty();
}

bool Check(const EftItem& item, int64_t cents, EftBank& bank, const BankTable& banks,
           std::string& why) {
  return CheckItem(item, cents, why) && CheckBank(item, bank, banks, why);
}

void Reject(EftDispatchResult& r, const std::vector<size_t>& sources, const EftSharedText& why) {
  for (size_t s : sources) {
    r.items[s].fate = EftFate::Rejected;
    r.items[s].reason = why;
  }
}

constexpr size_t kBanks = size_t(EftBank::Scotiabank) + 1;

// One dispatch: the caller's items, the outcome of each, the consolidated
// accounts' net entries and the lists on their way to each bank's file.
struct Dispatch {
  Dispatch(const std::vector<EftItem>& given, EftDispatchResult& r)
      : items(given), result(r), keys(ConsolidatedKeys()) {
    for (const Value& k : keys) normalKeys.push_back(EFTNORMALKEY(NOTNIL(k)));
    accs.resize(keys.size());
    for (auto& acc : accs) acc.date = PROGRAMCLOCK().Now().date;
  }
  const std::vector<EftItem>& items;
  EftDispatchResult& result;
  const Array keys;
  std::vector<std::string> normalKeys;
  std::vector<Accumulator> accs;
  const BankTable banks;
  // Per bank (in enum order): credits and debits of the banks that take one
  // direction a file; both, in the order given, of BMO and Scotiabank.
  Routed credits[kBanks], debits[kBanks], both[kBanks];
  // Items completed in copies of their own and the consolidated entries,
  // kept here, where they do not move.
  std::deque<EftItem> made;

  Routed& RouteTo(const EftItem& item, EftBank bank) {
    Routed& to = bank == EftBank::BMO || bank == EftBank::Scotiabank ? both[size_t(bank)]
                 : item.isCredit                                      ? credits[size_t(bank)]
                                                                      : debits[size_t(bank)];
    // Room for every item at once (untouched room costs no memory), so the
    // list is never copied while it grows.
    if (to.items.empty()) {
      to.items.reserve(items.size() + accs.size());
      to.source.reserve(items.size() + accs.size());
    }
    return to;
  }
};

// An item of a consolidated account goes out only within its account's net
// entry: the entry's direction and bank are what count, not the item's own
// (a debit netted into a payout needs no debit bank). False when the item's
// account is not consolidated.
bool Consolidate(Dispatch& d, const EftItem& item, int64_t cents, size_t i) {
  if (d.normalKeys.empty()) return false;
  const std::string key = EFTACCOUNTKEY(*item.account);
  size_t k = 0;
  while (k < d.normalKeys.size() && d.normalKeys[k] != key) ++k;
  if (k == d.normalKeys.size()) return false;
  Accumulator& acc = d.accs[k];
  acc.net += item.isCredit ? -cents : cents;
  acc.date = item.valueDate;
  if (acc.sources.empty()) acc.payType = item.payType;
  acc.sources.push_back(i);
  return true;
}

// Checks the caller's item i and routes it to its bank or its account's net
// entry; a refused one keeps its reason (fate: Rejected).
void RouteItem(Dispatch& d, size_t i, std::string& why) {
  const EftItem* at = &d.items[i];
  // Items that lack something are completed in copies of their own; the
  // others go out as the caller's.
  if (NeedsCompletion(*at)) {
    d.made.push_back(*at);
    Complete(d.made.back());
    at = &d.made.back();
  }
  const EftItem& item = *at;
  EftItemOutcome& outcome = d.result.items[i];
  // An amount beyond every field reads as the largest cents of its sign and
  // is refused.
  const int64_t cents =
      FitCents(item.amount).value_or(item.amount.IsNegative() ? INT64_MIN : INT64_MAX);
  outcome.amount = EftAmount(cents);
  outcome.entry = item.reference;
  if (!CheckItem(item, cents, why)) {
    outcome.reason = EftSharedText(why);
    return;
  }
  if (Consolidate(d, item, cents, i)) return;
  EftBank bank{};
  if (!CheckBank(item, bank, d.banks, why)) {
    outcome.reason = EftSharedText(why);
    return;
  }
  d.RouteTo(item, bank).Add(at, i);
}

// The net entry of consolidated account k ("CONS" and its number): the
// items' sum in the direction it comes to, to the account of the key.
EftItem ConsolidatedEntry(const Accumulator& acc, const std::string& key, const std::string& num) {
  EftItem cons;
  cons.reference = "CONS" + num;
  cons.amount = EFTDOLLARS(acc.net < 0 ? -acc.net : acc.net);
  cons.isCredit = acc.net < 0;
  cons.valueDate = acc.date;
  cons.name = "Consolidated_" + num;
  cons.account =
      EftAccount{key.substr(4, 5), key.substr(0, 4), key.size() > 9 ? key.substr(9) : ""};
  cons.payType = acc.payType;
  Complete(cons);
  return cons;
}

// Each consolidated account's items go out as one net entry; items that net
// to nothing are Netted, and an entry no bank takes rejects its items.
void RouteConsolidated(Dispatch& d, std::string& why) {
  for (size_t k = 0; k < d.accs.size(); ++k) {
    const Accumulator& acc = d.accs[k];
    if (acc.sources.empty()) continue;
    const std::string num = STZ(Decimal(int64_t(k + 1)), 4);
    const std::string entry = "CONS" + num;
    for (size_t s : acc.sources) d.result.items[s].entry = entry;
    if (acc.net == 0) {
      for (size_t s : acc.sources) d.result.items[s].fate = EftFate::Netted;
      continue;
    }
    EftItem cons = ConsolidatedEntry(acc, d.normalKeys[k], num);
    EftBank bank{};
    if (!Check(cons, EFTCENTS(cons.amount), bank, d.banks, why)) {
      Reject(d.result, acc.sources, EftSharedText(cons.reference + ": " + why));
      continue;
    }
    d.made.push_back(std::move(cons));
    d.RouteTo(d.made.back(), bank).Add(&d.made.back(), acc.sources);
  }
}

EftFileResult WriteBankFile(EftBank bank, const std::string& fileNum, const std::string& desc,
                            const EftItemRefs& list, bool mixed) {
  switch (bank) {
    case EftBank::National:
      return BILLSAVENBC(fileNum, desc, list);
    case EftBank::Desjardins:
      return BILLMAKEDJD(fileNum, list);
    case EftBank::CWB:
      return BILLMAKECWB(fileNum, list);
    case EftBank::RBC:
      return BILLMAKERBC(fileNum, desc, list, mixed);
    case EftBank::TD:
      return BILLMAKETD(fileNum, desc, list, mixed);
    case EftBank::USBank:
      return BILLMAKEUSBANK(fileNum, desc, list);
    case EftBank::BMO:
      return BILLSAVEBMO(fileNum, desc, list);
    case EftBank::Scotiabank:
      return BILLMAKESCOTIA(fileNum, desc, list);
  }
  return {};
}

// The items of a list are Written to the bank's file, or Rejected with the
// bank's reason when it was not.
void Record(EftDispatchResult& result, EftBank bank, const Routed& routed,
            const EftFileResult& file) {
  if (!file.written) {
    const EftSharedText why(EFTBANKNAME(bank) + ": " +
                            (file.error.empty() ? "not set up" : file.error));
    if (!file.error.empty()) result.errors.push_back(why);
    routed.EachSource([&](size_t s) {
      result.items[s].fate = EftFate::Rejected;
      result.items[s].reason = why;
    });
    return;
  }
  result.files.push_back({bank, file});
  const EftSharedText name(EFTBANKNAME(bank));
  const EftSharedText path(file.path);
  routed.EachSource([&](size_t s) {
    EftItemOutcome& o = result.items[s];
    o.fate = EftFate::Written;
    o.bank = name;
    o.path = path;  // no reason: only items that passed their checks are routed
  });
}

void WriteList(Dispatch& d, EftBank bank, const Routed& routed, bool mixed,
               const std::string& fileNum, const std::string& desc) {
  if (routed.items.empty()) return;
  const EftItemRefs list(routed.items);
  Record(d.result, bank, routed, WriteBankFile(bank, fileNum, desc, list, mixed));
}

// One direction per file, debits first; BMO and Scotiabank take both.
void WriteFiles(Dispatch& d, const std::string& fileNum, const std::string& desc) {
  constexpr EftBank kOneWay[] = {EftBank::National, EftBank::Desjardins, EftBank::CWB,
                                 EftBank::RBC,      EftBank::TD,         EftBank::USBank};
  for (const bool credit : {false, true}) {
    for (EftBank bank : kOneWay) {
      const size_t b = size_t(bank);
      const bool mixed = !d.credits[b].items.empty() && !d.debits[b].items.empty();
      WriteList(d, bank, credit ? d.credits[b] : d.debits[b], mixed, fileNum, desc);
    }
  }
  for (EftBank bank : {EftBank::BMO, EftBank::Scotiabank})
    WriteList(d, bank, d.both[size_t(bank)], false, fileNum, desc);
}

}  // namespace

EftDispatchResult BILLMAKEEFTFILE(const std::string& fileNum, const Value& description,
                                  const std::vector<EftItem>& items) {
  EftDispatchResult result;
  HugeRoom(result.items, items.size());
  result.items.resize(items.size());
  if (items.empty()) return result;
  const std::string desc = description.IsText() ? description.Text() : "";
  if (!EFTVALIDFILENUM(fileNum)) {
    result.errors.push_back("Invalid EFT file number " + fileNum);
    const EftSharedText why("Invalid EFT file number " + fileNum);
    for (auto& o : result.items) o.reason = why;
    return result;
  }
  OPERATOR().Status("Generating EFT Files");
  Dispatch d(items, result);
  std::string why;
  for (size_t i = 0; i < items.size(); ++i) RouteItem(d, i, why);
  RouteConsolidated(d, why);
  WriteFiles(d, fileNum, desc);
  OPERATOR().Status("");
  return result;
}

bool EFTISCONSOLIDATED(const std::string& key, int* index) {
  if (index) *index = 0;
  const std::string wanted = EFTNORMALKEY(key);
  if (wanted.empty()) return false;
  const Array keys = ConsolidatedKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (EFTNORMALKEY(NOTNIL(keys[i])) == wanted) {
      if (index) *index = int(i + 1);
      return true;
    }
  }
  return false;
}

bool EFTISCONSOLIDATED(const EftAccount& account, int* index) {
  return EFTISCONSOLIDATED(EFTACCOUNTKEY(account), index);
}

bool EFTPOSTCONSOLIDATED(const std::string& key, bool on) {
  const std::string normal = EFTNORMALKEY(key);
  if (normal.empty()) return false;
  // Merchants saved on two workstations change the one list: it is read
  // from the table (this process's copy may be older than another
  // workstation's change) and written back under a server lock, so neither
  // workstation's key is lost.
  DbNamedLock lock(DBLOCKNAME("bankconsolidate"), 10);
  if (!lock.Held()) return false;
  const Value stored = SETTLOAD("BankConsolidate", Value(Array{}), true);
  Array keys = stored.IsArray() ? stored.Arr() : Array{};  // a copy: the cached list is shared
  size_t at = 0;
  while (at < keys.size() && EFTNORMALKEY(NOTNIL(keys[at])) != normal) ++at;
  const bool present = at < keys.size();
  if (present == on) return true;
  if (on) {
    keys.push_back(Value(normal));
  } else {
    keys.erase(keys.begin() + at);
  }
  return SETTSAVE("BankConsolidate", Value(keys));
}

void EFTFILESINSTALL() {
  MENUREGISTER("BILLPREPAREBMO", BILLPREPAREBMO);
  MENUREGISTER("BILLPREPARENBC", BILLPREPARENBC);
  MENUREGISTER("BILLRENUMBERDJDFILE", BILLRENUMBERDJDFILE);
  MENUREGISTER("BILLRENUMBERMSCUFILE", BILLRENUMBERMSCUFILE);
}
