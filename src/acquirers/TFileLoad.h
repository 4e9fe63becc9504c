#pragma once
// The transaction-row writer: `TFileLoad` appends one row to `transaction`
// unless an equal row is already stored, and warns when the row belongs to a
// merchant that is not active. The payout run writes each merchant's
// settlement row with it; the daily-file posting writes its new transaction
// rows through `TFileLoadWriter`, many rows a statement.
//
// Duplicates are decided by the row's key (`LoadKey`), which the table holds
// under a unique key, so the server refuses a second copy whatever runs at
// the same time. Without an explicit key the key is derived from the
// duplicate rule (merchant, terminal, type, last four card digits, amount,
// batch, approved state, reference) and the rule is also checked against the
// rows other writers stored without a key.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

class Transaction;

class TFileLoad : public Object {
 public:
  std::string ClassName() const override { return "TFILELOAD"; }

  std::string MerchID;
  std::string DateTime;  // YYYYMMDDHHMMSS
  std::string PostDate;  // YYYYMMDDHHMMSS
  std::string Oper;
  std::string TranType;
  std::string CardType;
  std::string CardNum;  // stored masked: "***" and the last four characters
  std::string Expiry;
  std::string Entry;  // column EntryMethod
  std::string RefNum;
  Decimal Amount;
  std::string ResponseStr;
  std::string AuthNumber;
  std::string PinPadID;
  bool Voided = false;
  bool Approved = true;
  int id_Processor = 0;
  int id_Acquirer = 0;
  Decimal UserFee;
  Decimal HaulageFee;
  Decimal ISOFee;
  std::string Cargo;  // written unchanged (plain text, e.g. a TagValue's text)
  // The LOAD DATA text of the fields from Oper to Cargo, made ahead
  // (TFILELOADMIDDLETEXT) by a caller that changes none of them afterwards
  // and written by TFileLoadWriter as it stands; "" when not made.
  std::string MiddleText;

  // The row's identity; "" = derived from the duplicate rule (RuleKey).
  std::string LoadKey;
  // After Save: the stored row ("A") or the row it duplicates ("D"; 0 when
  // the duplicate is a row of another writer found by the rule).
  int64_t TranCode = 0;

  // "A" added, "D" duplicate (nothing written), "E" insert failed.
  std::string Save();
  // True when an equal row is stored: same key, or (without an explicit key)
  // a row matching the duplicate rule.
  bool CheckDuplicate();

  // The key stored with the row.
  std::string Key() const;
  // The key of the duplicate rule's fields.
  std::string RuleKey() const;
  // A new row from a transaction object (cargo as its tag/value text).
  static TFileLoad FromTransaction(const Transaction& tran);
};

// A key for LoadKey from the parts that identify a row for its writer (e.g.
// the acquirer entity, the line's text and its occurrence in the file):
// "K" and the hex SHA-256 of the parts, 65 characters.
std::string TFILELOADKEY(const std::vector<std::string>& parts);
// The row's fields from Oper to Cargo as TFileLoadWriter writes them in its
// LOAD DATA text, each followed by a tab (see TFileLoad::MiddleText). Reads
// only the row.
std::string TFILELOADMIDDLETEXT(const TFileLoad& row);

// One batch (merchant, terminal, batch number) of the rows a writer was given.
struct TFileLoadBatch {
  std::string merchId;
  std::string termId;
  std::string oper;
  int added = 0;             // rows written
  int duplicates = 0;        // rows already stored (a re-run still sees its batches)
  Decimal net;               // amounts of the written rows, refunds negative
  std::string lastDateTime;  // latest DateTime of the batch's rows (A or D)
  Value first;               // what the caller gave with the batch's first row
};

// Writes many rows, a multi-row INSERT per `batchSize` rows inside one
// database transaction, with the same per-row result as TFileLoad::Save:
// duplicates of stored rows and of earlier rows of the same writer are "D",
// a row the server refuses is "E" (the rows beside it are still written).
class TFileLoadWriter {
 public:
  struct Result {
    char code = 0;         // 'A', 'D', 'E'; 0 while still queued
    int64_t tranCode = 0;  // the written row, or the stored row it duplicates
  };
  // Called for every row once its result is known, in the order of Add.
  using Written = std::function<void(size_t ticket, const TFileLoad& row, const Result& result)>;

  explicit TFileLoadWriter(size_t batchSize = 500);
  ~TFileLoadWriter();  // flushes what is still queued
  TFileLoadWriter(const TFileLoadWriter&) = delete;
  TFileLoadWriter& operator=(const TFileLoadWriter&) = delete;

  Written OnWritten;
  // Rows of a merchant that is not active raise the warning (once per
  // merchant and writer).
  bool warnInactive = true;
  // Merchants warned about already, shared by the writers of one file (one
  // warning per merchant and file); the writer's own set when null.
  std::set<std::string>* warned = nullptr;
  // Rows with an explicit key are looked for among the stored rows before
  // they are written. A caller that knows its keys are new (checked against
  // its own journal) turns it off: a key stored all the same is still
  // refused by the table and comes back "D".
  bool checkKeysFirst = true;

  // Queues a row and returns its ticket (0, 1, 2... in order of Add). With
  // `batchTotals` the row counts in Batches() (`first` is kept with a new
  // batch); without (settlement rows of the payout) it does not.
  size_t Add(TFileLoad row, bool batchTotals = true, const Value& first = Value());
  // Room for `rows` more rows before the queue grows (a queue that grows
  // moves every row it holds).
  void Reserve(size_t rows);
  // Writes the queued rows; false when a statement failed (those rows are
  // "E", the others keep their results).
  bool Flush();
  // The first half of a Flush: the queued rows are sent, inside the caller's
  // transaction as a load from a thread of the connection's own, and the
  // caller works on (queues more rows) while the server takes them. Their
  // results are known after the next Flush, which settles them first.
  void StartFlush();
  // Forgets the queued rows and a flush not settled, results unknown: the
  // caller rolled back the transaction they were written in.
  void Discard();

  Result ResultOf(size_t ticket) const;
  int Added() const { return added_; }
  int Duplicates() const { return duplicates_; }
  int Errors() const { return errors_; }
  // The batches in order of their first row.
  const std::vector<TFileLoadBatch>& Batches() const { return batches_; }

 private:
  struct Queued {
    size_t ticket;
    TFileLoad row;
    std::string key;
    bool ruleCheck;  // no explicit key: the rule is checked against keyless rows too
    bool batchTotals;
  };
  // The steps of Flush.
  void SortOutRepeats(std::vector<Queued>& q, std::vector<Queued*>& fresh,
                      std::vector<std::pair<Queued*, Queued*>>& repeats);
  std::vector<Queued*> SortOutStored(const std::vector<Queued*>& fresh);
  struct Sent;
  std::unique_ptr<Sent> Send(bool async);
  bool Settle(Sent& sent);
  bool ReadWrittenCodes(const std::vector<Queued*>& rows);
  bool WriteOneByOne(const std::vector<Queued*>& rows);
  void SettleRow(Queued& e);
  void CountBatch(const Queued& q, char code);

  size_t batchSize_;
  std::vector<Queued> queue_;
  std::unique_ptr<Sent> sent_;  // started by StartFlush, not settled yet
  std::vector<Result> results_;
  std::unordered_map<std::string, int64_t> seen_;  // keys written or found by this writer
  std::vector<TFileLoadBatch> batches_;
  std::map<std::string, size_t> batchIndex_;
  std::set<std::string> warnedMerchants_;
  int added_ = 0;
  int duplicates_ = 0;
  int errors_ = 0;
};

// The writer for code below this library (the payout run): the row's members
// by name (as TFileLoad spells them, without case; LoadKey optional) →
// "A", "D" or "E".
std::string TFILELOADWRITE(const ValueMap& row);
// The row those members describe, not saved.
TFileLoad TFILELOADFROMROW(const ValueMap& row);
// Many such rows in one multi-row write (row by row where the server refuses
// one): a code per row, in order.
std::vector<std::string> TFILELOADWRITEBATCH(const std::vector<ValueMap>& rows);
// The payout's settlement transactions, written in its open database
// transaction right after the ledger's settlement rows that hold the same
// Cargo (same merchant, DateTime and RefNum, no file name): the Cargo is
// copied inside the server, not sent again. As TFILELOADWRITEBATCH (which it
// falls back to) otherwise.
std::vector<std::string> TFILELOADWRITESETTLEMENTS(const std::vector<ValueMap>& rows);
// Registers both writers with the funding library (called at program start).
void TFILELOADINSTALL();
