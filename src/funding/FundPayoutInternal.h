#pragma once
// What the payout's runs share among their files (FundPayout.cpp: the lock,
// the run's record, the settlements and the daily run; FundPayoutSummary.cpp,
// FundPayoutPost.cpp, FundPayoutRestart.cpp, FundPayoutReport.cpp). Not for
// use outside them.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"
#include "data/TMySQL.h"
#include "funding/FundPayout.h"

namespace fundpay {

inline constexpr const char* kCRLF = "\r\n";
inline constexpr size_t kChunk = 500;  // ids per statement

FundTranWriter& TranWriter();
Date Today();
void Stop(const std::string& title, const std::string& text);
void Status(const std::string& text);
// Per-merchant progress: true at most four times a second.
bool ProgressDue();
std::string Amt(const Decimal& d);
Date DateOf(const ValueMap& row, std::string_view col);
// The program folder's part of a path, as the operator is shown it.
std::string ShownPath(const std::string& path);
// An amount in cents as Amt() writes it ("-0.05", "1234.50").
void AppendCents(std::string& out, int64_t cents);
// The merchant's name as its settlement was made with it; a settlement made
// without it looks it up.
std::string NameOf(const FundMerchSettle& s);

// ---- The server lock ----

// Held by the connection for a whole run or restart; the server drops it when
// the connection ends, so a workstation that dies never blocks the next run.
// Nested holders in this process share it.
class PayoutLock {
 public:
  PayoutLock();
  ~PayoutLock();
  PayoutLock(const PayoutLock&) = delete;
  PayoutLock& operator=(const PayoutLock&) = delete;

  bool Held() const { return held_; }
  void Refuse() const;

 private:
  bool held_ = false;
  std::string error_;
};

// A run may start: the transaction writer is there and no run is unfinished
// (each refusal shown).
bool CanStart();
// "LastFundingRun" only moves forward.
void SaveLastRun(const Date& runDate);

// ---- The run's record ----

struct RunRecord {
  std::string settNum;
  Date runDate, bankDate;
  std::string codes, eftFile, files;
  char state = 0;
};

std::optional<RunRecord> LoadRun(const std::string& settNum);
// The newest run that was not posted to the end (nor cancelled).
std::optional<RunRecord> UnfinishedRun();
// The run's bank files, a line each, as the operator is shown them.
std::string FilesText(const RunRecord& run);

// What became of one settlement in the run's record: its state and, for one
// given to the bank files, its EFT item (whose bank, file and reason are the
// dispatch's outcome of that item). Small: a run holds one per merchant.
struct Fate {
  char state = 0;     // 0: not recorded (no activity)
  int32_t item = -1;  // index of its EFT item
};

bool WriteRunRecord(const std::string& settNum, const Date& runDate, const Date& bankDate,
                    const std::string& fileNum, const std::vector<FundMerchSettle>& list,
                    const std::vector<Fate>& fates, const Date& valueDate, std::string& error);
// The outcome of the bank files, merchant by merchant (the merchants of
// `merchIds` whose fate names an item of `d`), and the list of files.
bool WriteRunOutcome(const std::string& settNum, const std::vector<std::string_view>& merchIds,
                     const std::vector<Fate>& fates, const EftDispatchResult& d,
                     const std::string& files, std::string& error);
// The operator did not post: the run's files must not be uploaded.
void CancelRun(const std::string& settNum);
std::string FileListOf(const EftDispatchResult& d);

// ---- EFT items of the run ----

struct EftState {
  std::vector<EftItem> items;
  std::string description;
  Date bankDate;
};
EftState& Eft();
// The item of a merchant whose name and funding account are known; false
// when the account is incomplete.
bool AddEftItem(const std::string& id, std::string name, const EftAccount& a,
                const Decimal& amount, int payType);

// ---- Ledger rows ----

using Stored = TMySQLServer::Stored;

// A result read as texts, without a map per row: the big reads of the run.
// Logged and reported like every other statement; false when it failed.
bool ReadRows(const std::string& sql, Stored& out, std::string* error = nullptr,
              const std::source_location& where = std::source_location::current());

std::string_view Txt(const std::optional<std::string>& v);
std::string Trimmed(const std::optional<std::string>& v);
Decimal Num(const std::optional<std::string>& v);
int64_t Int(const std::optional<std::string>& v);
// Merchant ids are compared as the server does (no case, no trailing blanks).
std::string MerchKey(std::string_view id);

// The columns of the rows a settlement takes, in this order.
inline constexpr const char* kRowColumns =
    "id, MerchID, DateTime, PostDate, TranType, RefNum, Amount, Fees, Total";
enum RowCol { cId, cMerch, cDateTime, cPostDate, cType, cRef, cAmount, cFees, cTotal };

FundTran TranOf(const std::vector<std::optional<std::string>>& r);
// One row taken, in order: sums and the daily table.
void Take(FundMerchSettle& s, const FundTran& t);
// The ledger rows of `ids` as a condition on `column` (their id): runs of
// consecutive ids as ranges, the others in a list.
std::string IdCondition(std::vector<int64_t> ids, const std::string& column = "id");

// ---- The merchants of a run ----

// What a run reads of a merchant, with the merchant's other fields, instead
// of keeping the merchant.
struct RunMerch {
  std::string id, name, garLinID;
  int payType = 1;
  Decimal delayDays, resPercent, resDays, resMin, resMax;
  EftAccount account;  // the funding account
};

// The run's fields of the merchants `ids`, in their order, a few hundred a
// statement; an id of no merchant gets the helpers' fallbacks. nullopt (with
// the server's text) when a read failed.
std::optional<std::vector<RunMerch>> ReadMerchants(const std::vector<std::string>& ids,
                                                   std::string& error);

}  // namespace fundpay
