#pragma once
// The payout run: pays the aggregate merchants out of their funding ledgers.
// It picks the merchants whose funding frequency is due, computes each one's
// deposit (ledger since the last settlement, less the fees withheld and a
// reserve), prints the summary, writes "FundingRep_<n>.html" and the bank
// files, and after the operator's second confirmation posts one settlement
// per merchant and queues the merchant's deposit e-mail.
//
// Money is paid once. Every run keeps a record on the server (`FundPayRun`,
// one `FundPayItem` per merchant) that is written before the bank files and
// says, merchant by merchant, what went into which file and what is posted.
// Each merchant's posting (settlement row, settlement transaction, ledger
// marks, deposit mail, its record) is one database transaction, so a run that
// stops anywhere leaves every merchant wholly posted or not at all; the
// restart posts exactly what the written files pay and writes no new file for
// it. Only one workstation runs or restarts a payout at a time (a named lock
// on the server).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"
#include "funding/BillEFTFile.h"

class MerchantCls;
class Printer;

// ---- One ledger row ------------------------------------------------------------

// A read-only view of one `funding` row as the run selected it.
class FundTran : public Object {
 public:
  std::string ClassName() const override { return "FUNDTRAN"; }
  // {column name upper-cased and trimmed, value}, in the row's order.
  std::vector<std::pair<std::string, Value>> Fields;

  static FundTran New(const ValueMap& row);
  // The column's value (name without case); an unknown name shows
  // "Field not found: <name>" with the field list and gives nil.
  Value Get(const std::string& name) const;

  // The columns the run works with.
  int64_t id = 0;
  std::string DateTime;  // 14-character text
  std::string TranType;
  std::string RefNum;
  Decimal Amount, Fees, Total;
};

// ---- One merchant's settlement ---------------------------------------------------

// One day of a merchant's daily table, in whole cents: the ledger's amounts
// have two decimals, and a run keeps one per merchant and day.
struct FundDaily {
  ::Date day;
  int64_t sales = 0, refunds = 0, transfers = 0, fees = 0;
};

// What a run holds of every merchant until the merchant is posted is kept
// packed: each number as its difference from the one before it, in as few
// bytes as it needs (one to three for most ledger ids, days and daily sums
// in cents), not in eight. Read forward, in the order added.

// Reads a packed list forward, an item at a time; each kind of list says
// how one item is read after the one before it (Read).
template <class T>
class FundPackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;
  FundPackedIterator() = default;
  FundPackedIterator(const char* at, const char* end) : at_(at), end_(end) { Read(); }
  T operator*() const { return value_; }
  FundPackedIterator& operator++() {
    Read();
    return *this;
  }
  bool operator==(const FundPackedIterator& o) const {
    return done_ == o.done_ && (done_ || at_ == o.at_);
  }

 private:
  void Read();
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  T value_{};
  bool done_ = true;
};
template <>
void FundPackedIterator<int64_t>::Read();
template <>
void FundPackedIterator<FundDaily>::Read();

// The ids of a merchant's ledger rows.
class FundIdList {
 public:
  using const_iterator = FundPackedIterator<int64_t>;

  void push_back(int64_t id);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const_iterator begin() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }
  const_iterator end() const { return {}; }
  std::vector<int64_t> Unpacked() const { return {begin(), end()}; }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  // Empties the list and gives its memory back.
  void Release() { *this = FundIdList(); }

 private:
  std::string bytes_;
  uint32_t count_ = 0;
  int64_t last_ = 0;
};

// A merchant's daily table: a day and its four sums each.
class FundDailyTable {
 public:
  using const_iterator = FundPackedIterator<FundDaily>;

  // Adds the sums to their day: to the day already in the table, else as a
  // new day after the others.
  void Add(const FundDaily& sums);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  FundDaily operator[](size_t i) const;
  const_iterator begin() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }
  const_iterator end() const { return {}; }
  void shrink_to_fit() { bytes_.shrink_to_fit(); }
  // Empties the table and gives its memory back.
  void Release() { *this = FundDailyTable(); }

 private:
  void Append(const FundDaily& d);
  std::string bytes_;
  uint32_t count_ = 0;
  uint32_t lastAt_ = 0;  // where the last day starts
  int32_t lastJdn_ = 0;  // the last day
  bool rising_ = true;   // every day later than the one before
};
struct FundOther {
  std::string day, type;
  Decimal amount, fees;
  std::string reference;
};

class FundMerchSettle : public Object {
 public:
  std::string ClassName() const override { return "FUNDMERCHSETTLE"; }

  std::string MerchID;
  std::string SettNum;
  // The merchant's name as the run read it with the merchant's other fields
  // (a run keeps no merchant object); an empty name is looked up when the
  // report is made.
  std::string Name;
  // The ids of the ledger rows taken, in DateTime order. The rows themselves
  // are not kept: a run over thousands of merchants holds only the sums, the
  // daily table and the ids it marks when posted, both packed.
  FundIdList RowIds;
  ::Date Date;                     // cut-off: run date - DelayDays
  ::Date DepDate;                  // bank date shown in the report
  Decimal OpenBal;                 // Balance of the merchant's last settlement
  std::string DTLastDep;           // its DateTime ("" when none)
  int NumTran = 0;
  Decimal TotAmt, TotFees, TotTotal;
  Decimal TotSales, TotRefunds, TotTransfers, TotAdjust;
  Decimal Deposit;  // > 0 paid to the merchant's bank, < 0 drawn from it
  Decimal Reserve;  // the reserve kept back this run (0 without one)
  std::string GarLinID;
  int PayType = 1;  // 1 EFT, 2 ACH, 7 ledger only; others are refused
  FundDailyTable Daily;
  std::vector<FundOther> Others;
  int64_t idSett = 0;
  bool Recorded = false;  // loaded from a run's record: posted even with nothing left

  Decimal CloseBal() const { return OpenBal + TotTotal - Deposit; }
  bool NoActivity() const { return RowIds.empty() && Deposit.IsZero(); }
  std::shared_ptr<MerchantCls> Merch() const;

  // The merchant's settlement for a run with its deposit computed; rewrites
  // the running Balance of every row taken. Empty id: an empty object.
  static FundMerchSettle New(const std::string& merchId, const std::string& settNum = "",
                             const ::Date& runDate = ::Date());
  // The same for many merchants, in their order: their last settlements,
  // rows and reserves are read and the balances rewritten a few statements
  // per several hundred merchants, not per merchant. When a read fails the
  // list is empty and `error` holds the server's text: no deposit is ever
  // computed from part of a ledger.
  static std::vector<FundMerchSettle> NewMany(const std::vector<std::string>& merchIds,
                                              const std::string& settNum, const ::Date& runDate,
                                              std::string* error = nullptr);
  // The settlement as a run recorded it (`FundPayItem` row): the same rows,
  // the same deposit, for posting after a restart. False when a row is gone.
  bool Load(const ValueMap& item);
  // The same for many recorded items (rows read a few statements in all);
  // `complete[i]` false when a row of item i is gone. When a read fails the
  // list is empty and `error` holds the server's text.
  static std::vector<FundMerchSettle> LoadMany(const Array& items, std::vector<bool>* complete,
                                               std::string* error = nullptr);
  void AddToDaily(const FundTran& row);
  // The merchant's HTML payout report (also the settlement row's Cargo and
  // the body of the deposit mail). No bank account appears in it.
  std::string HtmlReport() const;
  // The same, appended to `out` (a buffer used again from merchant to merchant).
  void AppendHtmlReport(std::string& out) const;
};

// The merchant's settlement as a run on `runDate` would compute it, written
// nowhere: the ledger's balances stay as they are (developer tests).
FundMerchSettle FUNDSETTLEPREVIEW(const std::string& merchId, const std::string& settNum,
                                  const ::Date& runDate);

// The deposit of a merchant: `openBal` + `totTotal` less the reserve rules.
// Without a reserve (`hasReserve` false) the whole balance moves.
Decimal FUNDDEPOSITOF(const Decimal& openBal, const Decimal& totTotal, bool hasReserve,
                      const Decimal& reserve);

// ---- The run ------------------------------------------------------------------------

// What a run date asks for: the due frequency codes ("D", "DW", "DWM"...) and
// the run date (weekly mode: the Monday of its week). `refusal` holds the
// stop box text (title in `refusalTitle`) when the run may not start.
struct FundRunPlan {
  ::Date runDate;
  std::string codes;
  std::string refusal, refusalTitle;
};
FundRunPlan FUNDRUNPLAN(const ::Date& runDate, bool weekly);

// Menu "Funding Payouts Run"; an empty run date is today.
void FUNDDAILYRUN(const ::Date& runDate = ::Date());
// The run proper. True when the run was posted to the end.
bool FUNDDORUN(const std::string& settNum, const ::Date& runDate, const std::string& codes);
// Menu "Run Back Dated Payouts".
void FUNDRUNPREVIOUS();
// Menu "Restart Failed Posting": finishes the posting of a run that stopped,
// paying nothing again.
void FUNDRESTARTPOST();

// Prints the summary, writes "FundingRep_<n>.html" and, with `writeEft`, the
// run's record and its bank files. The EFT file number written ("" when no
// money moves through a bank; "0000" when printing could not start, and then
// nothing is written). `accounts`, when given, holds the merchants' funding
// accounts in the list's order as the run read them (else they are looked
// up); they move into the bank items and the list is emptied.
std::string FUNDPAYSUMMARY(std::vector<FundMerchSettle>& list, const ::Date& runDate, bool writeEft,
                           const std::string& settNum,
                           std::vector<EftAccount>* accounts = nullptr);

// Posting of a run's settlements (only those its record holds as written to
// a bank file, ledger only, or with nothing to move). Merchants are posted a
// chunk at a time, each chunk one database transaction, so every merchant is
// wholly posted or not at all. When a chunk fails it is posted again merchant
// by merchant, and the posting stops at the first merchant that fails; that
// merchant and those after it stay wholly unposted.
struct FundPostResult {
  int posted = 0;   // merchants posted now
  int already = 0;  // posted before (a restart)
  int refused = 0;  // not in a bank file: not posted
  bool complete = true;
  std::string failedMerch;
  std::string error;
};
FundPostResult FPPOSTDEPOSITS(std::vector<FundMerchSettle>& list, const std::string& settNum);

// The deposit mail's page: the merchant report, a line pointing to the
// merchant web portal ("Website URL") and the style sheet.
std::string FPDEPOSITMAILBODY(const std::string& report);
// The style sheet of the merchant report.
std::string FPGETSTYLESHEET();

// ---- EFT items of a run ---------------------------------------------------------------

struct FundEftSummary {
  std::string name;  // "EFT_CR_" / "EFT_DB_" + file number
  int count = 0;
  Decimal total;
  std::string fileNum;
  ::Date valueDate;
};
struct FundEftWritten {
  std::string fileNum;  // "" when there were no items
  FundEftSummary credits, debits;
  std::vector<EftItem> items;  // as collected, in order
  EftDispatchResult dispatch;
};
// "Start": empties the item list and keeps the settlement number as the
// files' description; the bank date (the given one, or the items' value date:
// the next business day after today, whatever the run date).
::Date FPADDTOEFTSTART(const std::string& settNum, const ::Date& runDate,
                       const ::Date& bankDate = ::Date());
// One merchant: its funding account, the absolute amount, credit when the
// amount is positive, the value date. False (nothing added) when a part of
// the account is blank.
bool FPADDTOEFT(const std::string& merchId, const Decimal& amount, int payType = 0);
// The items collected so far (until they are written).
const std::vector<EftItem>& FPEFTITEMS();
// "Write": the bank files of the items under `fileNum` (drawn from
// "EFT File Number" when empty); the summaries count what went into a file.
// The items move into the outcome: FPEFTITEMS() is empty again.
FundEftWritten FPADDTOEFTWRITE(const std::string& fileNum = "");
// "Date": the items' value date (the next business day after today).
::Date FPADDTOEFTDATE();

// ---- Wiring ---------------------------------------------------------------------------

// The transaction-row writer of the acquirers module (TFileLoad): the row's
// members by name ("MerchID", "DateTime", "PostDate", "Oper", "TranType",
// "CardType", "RefNum", "Amount", "Approved", "ResponseStr", "AuthNumber",
// "PinPadID", "Voided", "UserFee", "HaulageFee", "ISOFee", "Cargo",
// "LoadKey") -> "A" added, "D" already stored, "E" failed. It runs on the
// program's connection inside the posting's open database transaction and
// must neither commit nor roll back. Registered at program start; without
// it the run refuses to start, as it could not post.
using FundTranWriter = std::function<std::string(const ValueMap& row)>;
void FUNDSETTRANWRITER(FundTranWriter writer);
bool FUNDHASTRANWRITER();
// Optional: the same writer for many rows at once (one code per row, in
// order; the same rules: no commit, no rollback). When installed the posting
// hands it a chunk's rows in one call instead of one call per row, right
// after the chunk's settlement rows in the ledger, whose Cargo (the deposit
// report) is each transaction's Cargo.
using FundTranBatchWriter = std::function<std::vector<std::string>(const std::vector<ValueMap>& rows)>;
void FUNDSETTRANBATCHWRITER(FundTranBatchWriter writer);

// Merchants posted in one database transaction (default 200; at least 1).
void FUNDSETPOSTCHUNK(size_t merchants);

// Registers the menu entries "FUNDDAILYRUN", "FUNDRESTARTPOST" and
// "FUNDRUNPREVIOUS" (the menu guards them with the letter "F").
void FUNDPAYOUTINSTALL();

// The page set-up and fonts of the funding prints.
void FUNDPRINTSETUP(Printer& printer);
// The name of the server lock a payout holds (per company database).
std::string FUNDPAYOUTLOCKNAME();
