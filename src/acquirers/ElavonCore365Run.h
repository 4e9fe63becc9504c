#pragma once
// The state of one daily file being posted, shared by the line steps, the
// settlement rows and the payment-facilitator funding.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "acquirers/ElavonCore365.h"
#include "common/Decimal.h"
#include "common/TagValueCls.h"

class Transaction;

// The header of a file: column names and their positions (names without
// case; of repeated names the later column).
struct ElColumns {
  // Looked up by a view of the name, without making a string of it.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index;  // upper-case name -> position
  explicit ElColumns(std::vector<std::string> header);
  // Position of the column, or -1.
  long Find(std::string_view name) const;
};

// One line of a file: its fields under the header.
class ElLine {
 public:
  ElLine() = default;
  ElLine(std::shared_ptr<const ElColumns> cols, std::vector<std::string> fields, long lineNo)
      : lineNo(lineNo), cols_(std::move(cols)), fields_(std::move(fields)) {}

  long lineNo = 0;  // line of the file; the header is line 1
  // The digest of the entity, the stored file's name and the line's text
  // (TFILELOADKEY), made when the line is read; "" until then.
  std::string digest;
  // Made by the reader with the digest: the line's occurrence among the lines
  // of the file with the same digest (1 the first), and the identity of that
  // occurrence (TFILELOADKEY of digest and occurrence). 0 and "" otherwise.
  int occurrence = 0;
  std::string key;

  // The field of the column ("" when the column or the field is missing),
  // valid as long as the line.
  const std::string& Get(std::string_view column) const;
  bool HasColumn(std::string_view column) const;
  const std::vector<std::string>& Fields() const { return fields_; }
  size_t HeaderSize() const { return cols_ ? cols_->names.size() : 0; }
  // The line as a tag/value record: one tag per header name.
  TagValue AsTV() const;
  // The record's list, for reports.
  std::string List() const { return AsTV().ListValues(); }
  // The fields joined with "|": the line's text for its identity.
  std::string Text() const;

 private:
  std::shared_ptr<const ElColumns> cols_;
  std::vector<std::string> fields_;
};

// The text of an amount field as a number: "$" removed, a leading "-" kept;
// 0 when it is not a number.
Decimal ELAMOUNT(const std::string& text);
// The amount as its column (DECIMAL(10,2)) can hold it; nullopt when the text
// is no number or the value does not fit.
std::optional<Decimal> ELCOLUMNAMOUNT(const std::string& text);

// ELFIXDATE with a choice: `report` false converts and remembers the same way
// without a report (a line posted before, read again to rebuild the state).
// `good` tells whether the text was a date.
std::string ELFIXDATEEX(const std::string& mmddyyyy, const ElLine* line, bool report, bool* good);
// The last good date that ELFIXDATE remembers for the process ("" none yet).
std::string ELLASTGOODDATE();
void ELSETLASTGOODDATE(const std::string& yyyymmdd);

// One payment (deposit) reference of a payment-facilitator file.
struct ElPayRef {
  std::string ref;
  std::string date;    // YYYYMMDD
  Decimal amount;      // FUND_AMT of the first line with the reference
  std::string source;  // "EL" + entity
  int added = 0, duplicates = 0, errors = 0;
  // The payment date was bad before any good one in this file: it came from
  // the process's memory, which a later run does not share.
  bool dateFromProcess = false;
};

// One (merchant, terminal, batch number) of the file's new transactions.
struct ElBatchEntry {
  std::string merchId;
  std::string termId;
  std::string oper;
  Decimal amount;  // BATCH_AMT of the first line
  std::string dateTime;
  std::string reference;  // BATCH_REFERENCE of the first line
};

// Counters of a file, 1 to 10 (see the summary labels).
enum ElCounter {
  EL_NEW = 1,
  EL_UPDATED,
  EL_DUPLICATE,
  EL_SKIPPED_DB,
  EL_ERRORS,
  EL_CHARGEBACKS,
  EL_ADJUSTMENTS,
  EL_BILLING,
  EL_ADDED_ERRORS,
  EL_SKIPPED_BILLING,
};

struct ElFileRun {
  ElEntity entity;
  int64_t fileId = 0;
  std::string name;
  std::string date;  // the stored file's Date, YYYYMMDD
  long linesRead = 0;
  long count[11] = {};
  std::vector<ElPayRef> payRefs;
  std::vector<ElBatchEntry> batches;
  std::unordered_map<std::string, size_t> batchIndex;
  bool payDateSeen = false;  // a good PAYMENT_DATE was met in this file
  std::string tranDate;      // the last good TRANSACTION_DATE of the file (YYYYMMDD)
  int acquirerId = 0;        // of the acquirer and processor "Elavon"
  int processorId = 0;
  // Gives a transaction its funding reference. The poster writes the
  // transactions and references of a group together; without it the
  // transaction is saved at once. `fresh`: the reference belongs to a funding
  // row just written, so no other transaction can hold it.
  std::function<void(Transaction& tran, const std::string& fundRef, bool fresh)> attachFundRef;

  long& operator[](ElCounter c) { return count[c]; }
  // The index of the line's payment reference in payRefs, added when new (-1
  // for an empty reference). `quiet`: a bad payment date is not reported
  // again (a line posted before).
  long PayRef(const ElLine& line, bool quiet = false);
  // The cost line's PAYMENT_DATE through the date fixer.
  std::string PayDate(const ElLine& line, bool quiet, bool* guessed = nullptr);
};

// ---- Steps of one line (ElavonCore365Post.cpp, ElavonCore365Fund.cpp) ----

// Funding of a "D" line of a payment-facilitator entity: "A" added, "D"
// duplicate, "E" error, "X" refused for good (the transaction is linked to
// another funding row than the one already in the ledger; reported). `merchId`
// is the line's merchant (the catch-all of a master MID line, whose
// transaction has no merchant of its own); `payRef` the line's entry in
// run.payRefs (ElFileRun::PayRef), -1 for none.
std::string ELPOSTFUNDING(ElFileRun& run, Transaction& tran, const ElLine& line,
                          const std::string& merchId, long payRef);
// The funding of a group's "D" lines, in line order: the ledger is asked
// about all of them at once and their new rows stored together, with the
// results, rows, reports and counters ELPOSTFUNDING gives line by line (which
// it falls back to where the set cannot be stored as one).
struct ElFundLine {
  Transaction* tran = nullptr;
  const ElLine* line = nullptr;
  std::string merchId;
  long payRef = -1;
};
std::vector<std::string> ELPOSTFUNDINGSET(ElFileRun& run, const std::vector<ElFundLine>& lines);
// One "FUND" summary row per payment reference; the text of their lines.
std::string ELPOSTFUNDINGFILES(ElFileRun& run);
// The reference the funding row of a transaction carries: the acquirer
// reference number, or when the line had none its transaction reference,
// or the TranCode.
std::string ELFUNDREFNUM(const Transaction& tran);

// The first of the merchants (of a gateway reference's rows, highest TranCode
// first) that owns the MID as its Visa or Mastercard number and is active or
// closed; "".
std::string ELMERCHFROMGATEROWS(const std::vector<std::string>& merchants, const std::string& mid);

// A posting run of this process: the server lock that keeps other
// workstations out (taken by the outermost run) and the guard against a run
// started from the window events processed between groups of lines. False
// (with a stop box under `caption`) when posting must not start.
bool ELPOSTBEGIN(const std::string& caption);
void ELPOSTEND();
// One stored file inside a run.
bool ELPROCESSFILEGUARDED(int64_t fileId, const ElEntity& entity);

// ---- For tests ----

// Lines posted per database transaction: the program's own group size.
inline constexpr size_t ELCORE365GROUP = 5000;
// Another group size (tests, the posting benchmark).
void ELCORE365SETCHUNK(size_t lines);
// Wall seconds the postings of this process spent in each step of a group
// (the reader's wait included) and in the file's own steps before and after
// its groups ("file: ..."), in step order; for the posting benchmark.
std::vector<std::pair<std::string, double>> ELCORE365SPLITS();
void ELCORE365RESETSPLITS();
// Called before each group of lines is committed, with the last line number
// of the group; a test may cut the connection there.
void ELCORE365SETHOOK(std::function<void(long lastLine)> hook);
// Called before each line of a group is posted, with its line number; a test
// may throw there.
void ELCORE365SETLINEHOOK(std::function<void(long lineNo)> hook);
