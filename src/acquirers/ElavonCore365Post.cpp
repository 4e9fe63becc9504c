// Posting of one stored daily file: the lines in groups, each group one
// database transaction holding everything its lines wrote together with the
// lines' identities in `dailypost`; then the settlement rows, the funding
// summaries, the summary text and the entity's last id.
#include <algorithm>
#include <any>
#include <array>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "acquirers/ElavonLoad.h"
#include "acquirers/EmergCheck.h"
#include "acquirers/TFileLoad.h"
#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "dealers/AcqPro.h"
#include "funding/Funding.h"
#include "merchants/MerchCost.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "ui/Kit.h"
#include "workflow/ToDoTaskCls.h"

namespace fs = std::filesystem;

namespace {

// Lines per database transaction. A group's rows touch pages all over the
// digest-keyed indexes, so larger groups write each page fewer times (and send
// fewer, larger statements); 5,000 lines keep a group's locks and the pause
// of the windows between groups near half a second.
size_t g_chunk = ELCORE365GROUP;
std::function<void(long)> g_hook;
std::function<void(long)> g_lineHook;
int g_depth = 0;         // posting runs open in this process
bool g_pumping = false;  // window events are being processed between groups

// Wall seconds of each step of a group, summed over the postings of the
// process, in the order the steps first ran (see ELCORE365SPLITS).
std::vector<std::pair<std::string, double>> g_splits;
using SplitClock = std::chrono::steady_clock;
// Adds the time since `since` to the step and starts the next one there.
void Lap(const char* step, SplitClock::time_point& since) {
  const SplitClock::time_point now = SplitClock::now();
  const double secs = std::chrono::duration<double>(now - since).count();
  since = now;
  for (auto& [name, total] : g_splits)
    if (name == step) {
      total += secs;
      return;
    }
  g_splits.emplace_back(step, secs);
}

std::string LockName() {
  return "corvanta." + CDATABASE + ".ElavonCore365";
}

constexpr const char* CRLF = "\r\n";

std::string Right(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}
std::string Left(const std::string& s, size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

// How the server compares reference values: without case, trailing blanks ignored.
std::string Norm(const std::string& v) {
  const size_t end = v.find_last_not_of(' ');  // RTRIM without a copy
  return UpperAscii(std::string_view(v).substr(0, end == std::string::npos ? 0 : end + 1));
}

// An amount field: "$" removed, blanks trimmed; nullopt when what is left is
// not a number or does not fit the decimal type ("" reads as 0).
std::optional<Decimal> StrictAmount(const std::string& text) {
  std::string_view t = text;
  std::string without;
  if (t.find('$') != std::string_view::npos) {
    without.reserve(t.size());
    for (char c : t)
      if (c != '$') without += c;
    t = without;
  }
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return Decimal();
  return Decimal::Parse(t);
}

// A line's amount is a refund when it begins with "-" (after any "$"):
// "-$0.00" too, which as a number is no less than zero.
bool RefundAmount(std::string_view text) {
  for (char c : text) {
    if (c == '$' || c == ' ') continue;
    return c == '-';
  }
  return false;
}

// Every amount column the posting writes (transaction, merchcost, funding)
// is DECIMAL(10,2): what rounds to 100,000,000.00 or more does not fit.
const Decimal& AmountLimit() {
  static const Decimal limit = Decimal::FromParts(99999999995, 3);
  return limit;
}

// A reference value the index can hold (see TRANREFMAXLEN).
bool ValidRef(const std::string& v) {
  // Not all blanks (ALLTRIM would leave something), without a copy.
  return v.find_first_not_of(' ') != std::string::npos && v.size() <= TRANREFMAXLEN;
}

// YYYYMMDD of an MMDDYYYY text without reporting; "" when it is no date.
std::string QuietDate(const std::string& text) {
  const std::string t = ALLTRIM(text);
  if (t.size() != 8 || !ISALLDIGITS(t)) return "";
  const std::string ymd = t.substr(4, 4) + t.substr(0, 2) + t.substr(2, 2);
  return Date::FromText8(ymd).IsEmpty() ? "" : ymd;
}

// The values of a line the group reads the database by: its gateway
// reference and its acquirer references that the index can hold, trimmed,
// each with its key as the server compares it (see Norm).
struct LineRefs {
  std::string roc, rocKey;
  std::array<std::string, 2> refs, refKeys;  // of TRN_ARN, TRN_REF_NUM
  size_t nRefs = 0;
};

LineRefs RefsOf(const ElLine& line) {
  LineRefs r;
  r.roc = ALLTRIM(line.Get("ROC_TEXT"));
  if (!r.roc.empty()) r.rocKey = UpperAscii(r.roc);
  for (const char* col : {"TRN_ARN", "TRN_REF_NUM"}) {
    std::string v = ALLTRIM(line.Get(col));
    if (!ValidRef(v)) continue;
    r.refKeys[r.nRefs] = UpperAscii(v);
    r.refs[r.nRefs++] = std::move(v);
  }
  return r;
}

// What the posting's steps read of a line alone, trimmed and keyed as they
// compare it: made by the reader for each line, or by the poster for a line
// posted again after a rollback.
struct LineFacts {
  std::string type;         // BATCH_TYPE, trimmed
  std::string mid;          // EXTERNAL_MID, trimmed
  std::string roc, rocKey;  // ROC_TEXT trimmed, and as the server compares it (Norm)
  std::string arn, arnKey;  // TRN_ARN trimmed, and its Norm
  bool arnValid = false;    // the index can hold the ARN
  std::string refNumKey;    // Norm of TRN_REF_NUM as the line has it
  bool refNumValid = false;
  // The first amount column of the line's rows that no DECIMAL(10,2) holds
  // (see ValidAmounts), or null.
  const char* badAmount = nullptr;
  std::optional<Decimal> amount;  // AMOUNT (StrictAmount)
  // The line's batch as AddBatch keys it: the terminal, its key and the
  // batch number.
  std::string term, termKey, oper;
};

std::string BatchOper(const ElLine& line) {
  return line.HasColumn("CUSTOMER_BATCH_REFERENCE") ? Right(line.Get("CUSTOMER_BATCH_REFERENCE"), 3)
                                                    : std::string("001");
}

// The columns ValidAmounts checks for a line of `type`.
std::vector<const char*> AmountColumns(const std::string& type, bool payFac) {
  std::vector<const char*> columns;
  if (type == "D" || type == "U" || type == "B") columns.push_back("AMOUNT");
  if (type == "D" || type == "U") columns.push_back("BATCH_AMT");
  if (type == "D" && payFac) columns.push_back("FUND_AMT");
  return columns;
}

LineFacts FactsOf(const ElLine& line, bool payFac) {
  LineFacts f;
  f.type = ALLTRIM(line.Get("BATCH_TYPE"));
  f.mid = ALLTRIM(line.Get("EXTERNAL_MID"));
  f.roc = ALLTRIM(line.Get("ROC_TEXT"));
  f.rocKey = Norm(f.roc);
  f.arn = ALLTRIM(line.Get("TRN_ARN"));
  f.arnKey = Norm(f.arn);
  f.arnValid = ValidRef(f.arn);
  const std::string& refNum = line.Get("TRN_REF_NUM");
  f.refNumKey = Norm(refNum);
  f.refNumValid = ValidRef(refNum);
  for (const char* col : AmountColumns(f.type, payFac))
    if (!ELCOLUMNAMOUNT(line.Get(col))) {
      f.badAmount = col;
      break;
    }
  f.amount = StrictAmount(line.Get("AMOUNT"));
  f.term = Right(line.Get("TERM_ID"), 13);
  f.termKey = UpperAscii(f.term);
  f.oper = BatchOper(line);
  return f;
}

// The gateway references of a group's lines, one per key (as the first line
// of that key spells it), for the read made ahead of the group's posting.
struct AheadRocs {
  long firstLine = 0;  // the group's first line
  std::vector<std::string> rocs;
};

// What the posting takes from a line alone, made by the reader while the
// groups before are posted (a line without one gets it when it needs it):
// the line's transaction date if it is a good one; ahead of the posting, its
// references (LineRefs); for a line that may make a new transaction (D or U;
// ahead of the posting only those without a gateway reference, as one with a
// reference mostly updates the gateway's transaction), the object and its
// row with every value but the merchant, the post date and a date-time that
// replaces a bad date (those depend on the run), made ahead with the cargo
// text the new transaction is written with; for a cost line, the line's text
// as the cost's SrcData. Its facts (LineFacts) go to the line's state.
struct LineDraft {
  std::unique_ptr<LineFacts> facts;
  std::string date;              // YYYYMMDD, "" when TRANSACTION_DATE is no date
  std::optional<LineRefs> refs;  // made ahead of the posting only
  TransactionRef tran;
  TFileLoad row;
  // Made ahead: the cargo holds everything a new transaction of the line
  // gets (its references too), and the row holds its text and the text it is
  // written with from Oper to Cargo (TFILELOADMIDDLETEXT).
  bool cargoDone = false;
  bool hasCostText = false;
  std::string costText;
};

// The draft of a line (see LineDraft). Touches nothing but the line and its
// own objects, so it may run on the reader's thread. Made `ahead` of the
// posting, a line with a gateway reference gets no transaction part.
std::unique_ptr<LineDraft> MakeDraft(const ElLine& line, int processorId, int acquirerId,
                                     bool payFac, bool ahead) {
  auto d = std::make_unique<LineDraft>();
  d->facts = std::make_unique<LineFacts>(FactsOf(line, payFac));
  d->date = QuietDate(line.Get("TRANSACTION_DATE"));
  if (ahead) d->refs = RefsOf(line);
  const std::string& type = d->facts->type;
  if (type == "B") {
    d->hasCostText = true;
    d->costText = line.AsTV().GetTVString();
  }
  if (type != "D" && type != "U") return d;
  if (ahead && !d->refs->roc.empty()) return d;
  d->tran = std::make_shared<Transaction>();
  Transaction& t = *d->tran;
  TFileLoad& row = d->row;
  row.Oper = d->facts->oper;
  t.SetOper(row.Oper);
  const Decimal amount = d->facts->amount.value_or(Decimal());
  row.TranType = RefundAmount(line.Get("AMOUNT")) ? "RETU" : "SALE";
  t.SetTranType(row.TranType);
  row.Amount = amount.Abs();
  t.SetAmount(row.Amount);
  row.CardType = ELFIXCARDTYPE(line.Get("CARD_PLAN"));
  t.SetCardType(row.CardType);
  const std::string& card = line.Get("CARD_NO");
  row.CardNum = "****" + Right(card, 4);
  t.SetCardNum(row.CardNum);
  t.SetExpiry("");
  t.SetEntryMethod("");
  t.SetResponseStr("");
  row.RefNum = line.Get("MER_REF");
  t.SetRefNum(row.RefNum);
  row.AuthNumber = line.Get("AUTHORIZATION_CODE");
  t.SetAuthNumber(row.AuthNumber);
  row.PinPadID = d->facts->term;
  t.SetTermID(row.PinPadID);
  row.Approved = true;
  t.SetApproved(true);
  row.Voided = false;
  t.SetVoided(false);
  if (!d->date.empty()) {  // a bad one is replaced by the posting (see NewTran)
    row.DateTime = d->date + "120000";
    t.SetDateTime(row.DateTime);
  }
  row.id_Processor = processorId;
  t.Set("id_processor", Value(processorId));
  row.id_Acquirer = acquirerId;
  t.Set("id_aquirer", Value(acquirerId));
  // The cargo's tags in this order: ACQMID, ACQISO, ICCODE, BIN.
  t.SetAcqMID(line.Get("EXTERNAL_MID"));
  t.SetAcqISO(line.Get("ENT_NUM"));
  t.SetICCode(line.Get("CHARGE_TYPE"));
  t.SetBIN(Left(card, 6));
  if (ahead) {
    // A line without a gateway reference makes a new transaction, which
    // then carries the line's references (see PostTran).
    const std::string& refNum = line.Get("TRN_REF_NUM");
    if (!refNum.empty()) t.Cargo.SetValue("ACQREF", Value(refNum));
    const std::string& arn = d->facts->arn;
    if (!arn.empty()) t.Cargo.SetValue("CHGBKREF", Value(arn));
    row.Cargo = t.Cargo.GetTVString();
    row.MiddleText = TFILELOADMIDDLETEXT(row);
    d->cargoDone = true;
  }
  return d;
}

// A line's references as its draft holds them, else made into `made` (which
// keeps them while the caller holds views of them).
const LineRefs& RefsOfLine(const ElLine& line, const LineDraft* draft, std::deque<LineRefs>& made) {
  return draft && draft->refs ? *draft->refs : made.emplace_back(RefsOf(line));
}

// One line of the group and what became of it.
struct LineState {
  ElLine line;
  // The reader's, or made for the group; held apart, so that a line's state
  // takes the reader's without copying them.
  std::unique_ptr<const LineFacts> facts;
  std::unique_ptr<LineDraft> draft;  // made ahead by the reader, or none
  std::string key;                   // the line's identity
  bool skip = false;                 // left out: it failed on its own before
  // Found in the journal:
  bool journaled = false;
  char jResult = 0, jFunded = 0;
  int64_t jTran = 0;
  // This run:
  char result = 0;    // to journal: N U D B C (0: nothing posted)
  char funded = 0;    // Y, N (to be retried), X (refused), 0 (not funded)
  bool fund = false;  // funding follows once the group's transactions are written
  long payRef = -1;   // the line's entry in the file's payment references
  std::string merch;  // the line's merchant
  TransactionRef tran;
  long pending = -1;  // index of a new transaction in the group's queue
  // A new transaction of the line (now or in an earlier run) counts in its
  // batch: the merchant and date-time it counts with.
  std::string batchMerch, batchDateTime;
  bool inBatch = false;
  // A line without an acquirer reference number that repeats a transaction
  // stored before (see FindRepeats): that transaction.
  int64_t repeatOf = 0;
};

// Who holds a reference value (TRN_ARN as CHGBKREF, TRN_REF_NUM as ACQREF)
// while a group is posted: a stored transaction, or a new one of this group
// not yet written.
struct ArnHolder {
  int64_t tranCode = 0;
  long pending = -1;
};

struct PendingTran {
  size_t ticket;
  size_t state;  // index into the group
  TransactionRef tran;
  char counted;  // the counter it was counted in (EL_NEW or EL_ADDED_ERRORS)
  // Made because the line's gateway reference led to no transaction: reported
  // once written, so that the report names the new TranCode.
  bool gateRefNotFound = false;
  // The holders this transaction claimed (of its CHGBKREF and its ACQREF
  // value), and the line's values it claimed them by; null when it claimed
  // none. Only a claimed holder can name the transaction's place in the queue.
  ArnHolder* claimed[2] = {};
  const std::string* claimedValue[2] = {};
};

struct PendingCost {
  size_t state;
  MerchCost cost;
};

// A line's journal row: the line and its transaction's code, taken on the
// posting thread (a transaction's fields are not read off it).
struct JournalRow {
  const LineState* s;
  int64_t tranCode;
};

// What a group changes in the run's memory, to put back when the group is
// rolled back.
struct Checkpoint {
  long count[11] = {};
  std::vector<ElPayRef> payRefs;
  size_t batches = 0;
  bool payDateSeen = false;
  std::string tranDate, lastGood;
  std::any emerging;
  std::set<std::string> warned;
};

// Lets go of a posted group's objects on a thread of its own: thousands of
// lines, transactions and map entries to free while the next group is read
// and posted. What it is given is no longer reachable from the poster, and
// destroying it only frees memory (the objects shared with the poster, such
// as the columns of the lines, count their owners atomically).
class Disposer {
 public:
  Disposer() : thread_([this] { Run(); }) {}
  ~Disposer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  Disposer(const Disposer&) = delete;
  Disposer& operator=(const Disposer&) = delete;

  // Takes `what` (left empty) and destroys it on the thread.
  template <typename T>
  void Drop(T& what) {
    auto held = std::make_unique<Held<T>>(std::move(what));
    what.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(held));
    }
    ready_.notify_one();
  }

 private:
  struct Any {
    virtual ~Any() = default;
  };
  template <typename T>
  struct Held : Any {
    explicit Held(T&& v) : value(std::move(v)) {}
    T value;
  };
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopped, and everything given is gone
      std::vector<std::unique_ptr<Any>> batch;
      batch.swap(queue_);
      lock.unlock();
      batch.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<Any>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// A whole number column's text (0 when it is none).
int64_t ToInt64(std::string_view text) {
  int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Values per read by reference values (see ReadByRefValues).
constexpr size_t kRefValuesPerRead = 10000;

// The statement of a read by reference values (see ReadByRefValues) for
// values[begin, end). `numbered` gives each value its index (v.i), so that a
// row tells which value it was met by.
std::string RefValuesSql(const std::vector<std::string>& values, size_t begin, size_t end,
                         const char* columns, const char* where, bool numbered = false) {
  std::string sql = numbered ? "WITH v(i,x) AS (VALUES " : "WITH v(x) AS (VALUES ";
  for (size_t i = begin; i < end; ++i) {
    sql += i > begin ? ",(" : "(";
    if (numbered) sql += std::to_string(i) + ",";
    sql += SQLWRAP(Value(values[i])) + ")";
  }
  return sql + ") SELECT " + columns + " FROM v JOIN tranreference t ON t.RefValue=v.x WHERE " +
         where;
}

// The gateway reference rows of the next group's lines, read on a second
// connection of the run's own (`TMySQLServer::Twin`) by a helper thread that
// sends nothing else, while the group before is posted. The posting writes no
// GATEREF row, so the rows are those the group would read at its start. As
// the journal of the next group is not read yet, every line's reference is
// read; the group takes the rows of the values it needs, value by value in
// the order of its own read, so it meets the same rows in the same order (the
// server walks the values as given and finds each one's rows by the index).
// Inside an open transaction (whose rows the other connection would not
// see), without a second connection, for a group posted again, and where the
// second connection failed (logged), the group reads them itself.
class GateReadAhead {
 public:
  struct Row {
    std::string value, merch;  // RefValue, MerchID
    int64_t code = 0;          // TranCode
  };
  explicit GateReadAhead(bool allowed) : allowed_(allowed) {}
  ~GateReadAhead() { Finish(); }
  GateReadAhead(const GateReadAhead&) = delete;
  GateReadAhead& operator=(const GateReadAhead&) = delete;

  // Starts the read of the group's values (distinct by key); one started
  // before and not taken is dropped.
  void Start(AheadRocs next) {
    Finish();
    if (!allowed_ || next.rocs.empty()) return;
    if (!opened_) {
      opened_ = true;
      twin_ = OpenTwin();
    }
    if (!twin_) return;
    std::vector<std::string> sqls;
    for (size_t begin = 0; begin < next.rocs.size(); begin += kRefValuesPerRead) {
      sqls.push_back(RefValuesSql(next.rocs, begin,
                                  std::min(next.rocs.size(), begin + kRefValuesPerRead),
                                  "v.i,t.RefValue,t.TranCode,t.MerchID", "t.RefType='GATEREF'",
                                  true));
      SQLQUERYLOG(sqls.back(), std::source_location::current());
    }
    reading_ = std::async(std::launch::async, [conn = twin_, next = std::move(next),
                                               sqls = std::move(sqls)]() mutable {
      return ReadRows(*conn, std::move(next), sqls);
    });
  }

  // Gives `each` the rows read ahead for the group beginning at `firstLine`,
  // for each of `values` (sorted) in turn; false, having given none, when
  // they were not all read ahead.
  bool Take(long firstLine, const std::vector<std::string>& values,
            const std::function<void(const Row&)>& each) {
    std::optional<Read> read = Finish();
    if (!read || read->firstLine != firstLine) return false;
    std::vector<const std::vector<Row>*> found;
    found.reserve(values.size());
    for (const std::string& v : values) {
      auto it = read->at.find(UpperAscii(v));
      if (it == read->at.end()) return false;
      found.push_back(&read->rows[it->second]);
    }
    for (const std::vector<Row>* rows : found)
      for (const Row& row : *rows) each(row);
    return true;
  }

 private:
  struct Read {
    long firstLine = 0;
    std::unordered_map<std::string, size_t> at;  // value's key -> index
    std::vector<std::vector<Row>> rows;          // by value, as the server gave them
    std::string failed, error;                   // the statement that failed, and why
  };

  // On the helper thread: only the second connection and what it is given.
  static Read ReadRows(TMySQLServer& conn, AheadRocs next, const std::vector<std::string>& sqls) {
    Read r;
    r.firstLine = next.firstLine;
    r.rows.resize(next.rocs.size());
    r.at.reserve(next.rocs.size());
    for (size_t i = 0; i < next.rocs.size(); ++i) r.at.emplace(UpperAscii(next.rocs[i]), i);
    TMySQLServer::Stored stored;
    for (const std::string& sql : sqls) {
      if (!conn.Send(sql, &stored, &r.error)) {
        r.failed = sql;
        if (r.error.empty()) r.error = "No connection to server";
        return r;
      }
      for (const auto& row : stored.rows) {
        if (row.size() < 4 || !row[0]) continue;
        const auto i = static_cast<size_t>(ToInt64(*row[0]));
        if (i < r.rows.size())
          r.rows[i].push_back({row[1].value_or(""), row[3].value_or(""),
                               ToInt64(row[2].value_or(""))});
      }
    }
    return r;
  }

  // Waits for the read under way; a failed one is logged, and the second
  // connection is not used again.
  std::optional<Read> Finish() {
    if (!reading_.valid()) return std::nullopt;
    Read r;
    try {
      r = reading_.get();
    } catch (const std::exception& e) {
      r.error = e.what();
    } catch (...) {
      r.error = "unknown exception";
    }
    if (r.error.empty()) return r;
    SQLERRORLOG(r.failed, r.error, std::source_location::current());
    twin_.reset();
    return std::nullopt;
  }

  // A second connection to the company's database; nullptr when none could be made.
  static std::shared_ptr<TMySQLServer> OpenTwin() {
    auto conn = OSERVER->Twin();
    if (conn->NetErr() || OSERVER->cDBName().empty() || !conn->SelectDB(OSERVER->cDBName()))
      return nullptr;
    return conn;
  }

  bool allowed_;
  bool opened_ = false;
  std::shared_ptr<TMySQLServer> twin_;
  std::future<Read> reading_;
};

class Poster {
 public:
  Poster(ElFileRun& run, std::shared_ptr<const ElColumns> cols)
      : run_(run), cols_(std::move(cols)), gateAhead_(!OSERVER->InTransaction()) {
    run_.attachFundRef = [this](Transaction& t, const std::string& fundRef, bool fresh) {
      t.Cargo.SetValue("FUNDREF", Value(fundRef));
      changed_[t.TranCode()] = &t;
      if (fresh)
        AddRef(t.TranCode(), t.MerchID(), "FUNDREF", fundRef);
      else
        guarded_.push_back({t.TranCode(), t.MerchID(), "FUNDREF", fundRef});
    };
  }
  ~Poster() { run_.attachFundRef = nullptr; }

  // Posts a group of lines in one database transaction. A group that throws
  // is rolled back and posted again line by line, so that only the line that
  // fails is left out (and reported). False when the database failed: the
  // file stops there.
  // `drafts`: the lines' drafts (see LineDraft), by line, or none.
  bool Post(std::vector<ElLine>& lines, std::vector<std::unique_ptr<LineDraft>> drafts = {});
  bool WriteBatches(std::string& text);
  // No line of the file has been posted under this file's id: the journal is
  // not read line by line (its key still refuses a line posted before).
  void AssumeNew(bool fresh) { optimistic_ = fresh; }
  // Where the gateway references of the group after the one being posted
  // come from (none while that group is not read yet).
  void ReadAheadFrom(std::function<std::optional<AheadRocs>()> next) { nextRocs_ = std::move(next); }

 private:
  bool PostGroup(std::vector<ElLine>& lines,
                 std::vector<std::unique_ptr<LineDraft>>* drafts = nullptr);
  Checkpoint Save();
  void Restore(const Checkpoint& c);
  void Prepare(LineState& s);
  bool ReadJournal();
  bool Prefetch();
  bool ReadGateRows(std::vector<std::string>& rocs);
  void StartReadAhead();
  bool FindRepeats();
  void PostLine(LineState& s);
  void Repost(LineState& s);
  bool ValidAmounts(const LineState& s);
  void PostTran(LineState& s, const std::string& type);
  // A new transaction of the line; `row` gets the same values as the row
  // the writer stores (all but its load key and, unless drafted ahead, its
  // cargo, set later).
  TransactionRef NewTran(LineState& s, TFileLoad& row);
  // DTNOW, whose text every new transaction takes, without formatting it
  // again within the same second.
  const std::string& Now();
  bool CheckMatch(Transaction& tran, const LineState& s);
  void AddBilling(LineState& s);
  void AddBatch(const LineState& s);
  bool FlushTrans();
  // What each pending cost says (merchant, date, identity, content), as
  // FlushCosts compares it with the stored costs; reads only pendingCosts_.
  std::vector<std::string> PendingCostKeys() const;
  bool FlushCosts(const std::vector<std::string>& keys);
  // The funding of the group's funded lines, as a set.
  void Fund();
  // The journal rows of the group, in the order of the journal's key, and
  // (for a file not posted before) their LOAD DATA text. Reads only the
  // group's lines: runs beside the statements of the posting thread.
  struct JournalWork {
    std::vector<JournalRow> rows;
    std::string text;
  };
  std::vector<JournalRow> JournalRows() const;
  JournalWork JournalText(std::vector<JournalRow> rows, const std::string& now) const;
  bool WriteJournal(const JournalWork& work, const std::string& now);
  // The texts of the group's last writes, made on helper threads while the
  // posting thread sends the statements before them; the connection stays
  // with the posting thread.
  struct Texts {
    std::future<std::string> refs;
    std::future<JournalWork> journal;
    std::string now;
  };
  Texts StartTexts();
  bool WriteLast(Texts& texts, SplitClock::time_point& t);
  std::string LookupMid(const std::string& mid, bool catchAll);
  bool PrefetchMerchants();
  std::string GateMerch(const LineState& s);
  // `rocKey`: Norm of the gateway reference.
  int64_t GateCode(const std::string& rocKey, const std::string& merch);
  TransactionRef HolderTran(const ArnHolder& h);
  // A transaction's gateway reference: its cargo's, else the one read for the
  // group's ARN holders, else its own look-up.
  std::string GateRefOf(const Transaction& tran) const;
  TransactionRef Stored(int64_t tranCode);
  // `key`: Norm of the value.
  void LinkStored(Transaction& tran, const std::string& tag, const std::string& value,
                  const std::string& key);
  bool FlushUpdates();
  bool LinkIcCodes(const std::set<int64_t>& updated);
  void AddRef(int64_t tranCode, const std::string& merchId, const char* type,
              const std::string& value);
  // The LOAD DATA text of refRows_; reads only them.
  std::string RefsText() const;
  bool FlushRefs(const std::string& text);
  std::unordered_map<std::string, ArnHolder>& Holders(std::string_view type) {
    return type == "CHGBKREF" ? arns_ : acqRefs_;
  }

  ElFileRun& run_;
  std::shared_ptr<const ElColumns> cols_;
  std::optional<TFileLoadWriter> writer_;
  // Occurrences of the lines without the reader's count (see Prepare).
  std::unordered_map<std::string, int> occurrences_;
  // Lines that failed on their own and were left out, by digest: the lines
  // of the same text after them are one occurrence earlier than the reader
  // counted.
  std::unordered_map<std::string, int> leftOut_;
  // DTNOW's text, made again when the clock's second moves on (see Now).
  Date nowDate_;
  int nowSeconds_ = -1;
  std::string nowText_;
  // Occurrences in the file of the transactions of lines without an acquirer
  // reference number, by what the transaction is (see FindRepeats).
  std::unordered_map<std::string, int> repeats_;
  // The occurrences counted by the group (entries of occurrences_, which are
  // never erased, so these stay valid).
  std::vector<int*> counted_;
  std::vector<std::pair<size_t, std::string>> raised_;  // batch dates the group raised
  std::unordered_set<std::string> noMerchant_;          // MIDs without a merchant in this file
  // Answers that stay the same for the whole file: merchants of MIDs, MIDs a
  // merchant owns, merchants under the emerging-rate check.
  std::unordered_map<std::string, std::string> merchOfMid_;
  std::unordered_map<std::string, bool> ownsMid_;
  std::unordered_map<std::string, bool> emerging_;
  std::set<std::string> warned_;  // inactive merchants warned about in this file
  bool optimistic_ = false;       // no line of the file can be in the journal yet
  std::function<std::optional<AheadRocs>()> nextRocs_;
  GateReadAhead gateAhead_;
  bool aheadDue_ = false;   // the next group's read ahead is yet to start
  bool gateRead_ = false;   // the group read gateway references
  // The group:
  std::vector<LineState> st_;
  std::map<std::string, std::vector<std::pair<int64_t, std::string>>> gateRows_;
  std::unordered_map<std::string, ArnHolder> arns_;     // CHGBKREF holders
  std::unordered_map<std::string, ArnHolder> acqRefs_;  // ACQREF holders
  std::unordered_map<int64_t, std::string> holderGate_;  // gateway reference of each ARN holder read
  std::vector<PendingTran> pendingTrans_;
  std::vector<PendingCost> pendingCosts_;
  // Stored transactions of the group (gateway transactions, holders of an
  // ARN), one object per row so that every line sees the changes of the
  // lines before it; those changed are written at the end of the group.
  std::map<int64_t, TransactionRef> stored_;
  std::map<int64_t, Transaction*> changed_;  // cargo to write, by TranCode
  // Reference rows of values nobody else can hold (read under lock, or made
  // by this group), written in one statement; the others through the
  // guarded link.
  struct RefRow {
    int64_t tranCode;
    std::string merchId;
    const char* type;
    std::string value;
  };
  std::vector<RefRow> refRows_;
  std::vector<TranRefLink> guarded_;
  // Last, so that it is gone (and has let go of what it was given) before
  // the members above.
  Disposer disposer_;
};

// The rows of a read as the client library gives them; false when it failed.
bool ScanRows(const std::string& sql, const std::function<void(const TMySQLRowView&)>& each) {
  return OSERVER->Scan(sql, nullptr, each, true);
}

// A read of the `tranreference` rows whose RefValue is one of `values`:
// `columns` of the rows (alias t) and the further condition `where`, each
// row given to `each`. The values are a table joined to the index: the
// server plans that several times faster than the same values as an IN
// list, which it sorts and turns into ranges first. They go in their sort
// order, which walks the index from one end to the other rather than all
// over it, and a whole group's in one statement (statements of 500 took a
// third longer). A row is met once per value it equals (the callers' values
// are distinct by their keys, and a repeated row changes neither the first
// gateway transaction of a reference nor the highest holder).
bool ReadByRefValues(std::vector<std::string>& values, const char* columns, const char* where,
                     const std::function<void(const TMySQLRowView&)>& each) {
  std::sort(values.begin(), values.end());
  for (size_t begin = 0; begin < values.size(); begin += kRefValuesPerRead) {
    const size_t end = std::min(values.size(), begin + kRefValuesPerRead);
    if (!ScanRows(RefValuesSql(values, begin, end, columns, where), each)) return false;
  }
  return true;
}

// Fields of LOAD DATA text as SQLLOADROW writes a text and a whole number,
// for the rows every line makes (journal, references) without a value
// object per field: backslash escapes for backslash, tab, line ends and NUL.
void LoadField(std::string& out, std::string_view s) {
  SQLLOADTEXT(out, s);
  out += '\t';
}
void LoadField(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  out += '\t';
}
// Ends the row: the tab after its last field becomes the line end.
void LoadEnd(std::string& out) {
  out.back() = '\n';
}

// ---- Preparing a group ----------------------------------------------------------------

// The gateway reference rows of the group's `rocs` into gateRows_: read ahead
// if they were, else read here.
bool Poster::ReadGateRows(std::vector<std::string>& rocs) {
  disposer_.Drop(gateRows_);
  gateRead_ = !rocs.empty();
  if (rocs.empty()) return true;
  // In the order the read here sends them, which the rows read ahead follow.
  std::sort(rocs.begin(), rocs.end());
  const bool ahead = gateAhead_.Take(st_.front().line.lineNo, rocs, [&](const GateReadAhead::Row& r) {
    gateRows_[Norm(r.value)].emplace_back(r.code, ALLTRIM(r.merch));
  });
  if (!ahead && !ReadByRefValues(rocs, "t.RefValue,t.TranCode,t.MerchID", "t.RefType='GATEREF'",
                                 [&](const TMySQLRowView& r) {
                                   gateRows_[Norm(std::string(r.Text(0)))].emplace_back(
                                       ToInt64(r.Text(1)), ALLTRIM(std::string(r.Text(2))));
                                 }))
    return false;
  // Highest TranCode first, sorted here rather than by the server: a
  // reference has a row or two, and the server sorted the whole read.
  for (auto& [roc, rows] : gateRows_)
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
  return true;
}

// Starts reading the next group's gateway references on the second
// connection, once per group and only after a group that read its own: a
// file posted again, whose lines are all in the journal, reads none.
void Poster::StartReadAhead() {
  if (!aheadDue_ || !nextRocs_) return;
  aheadDue_ = false;
  if (!gateRead_) return;
  if (std::optional<AheadRocs> next = nextRocs_()) gateAhead_.Start(std::move(*next));
}

void Poster::Prepare(LineState& s) {
  // Every line has an identity, a blank or short one too: what the reader
  // gives for it is posted (or reported) once like any other line.
  std::string made;
  if (s.line.digest.empty()) made = TFILELOADKEY({run_.entity.number, run_.name, s.line.Text()});
  const std::string& digest = s.line.digest.empty() ? made : s.line.digest;
  int n = s.line.occurrence;
  if (n > 0) {
    // The reader counted every line of the file; a line of the same text
    // that failed on its own before this one is not counted.
    if (!leftOut_.empty())
      if (auto it = leftOut_.find(digest); it != leftOut_.end()) n -= it->second;
  } else {
    int& count = occurrences_[digest];
    n = ++count;
    counted_.push_back(&count);
  }
  s.key = n == s.line.occurrence && !s.line.key.empty() ? std::move(s.line.key)
                                                        : TFILELOADKEY({digest, std::to_string(n)});
}

bool Poster::ReadJournal() {
  Array keys;
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < st_.size(); ++i) {
    if (st_[i].skip) continue;
    keys.emplace_back(st_[i].key);
    at[st_[i].key] = i;
  }
  if (keys.empty()) return true;
  const Array rows = SQLGETLIST(
      "SELECT LineKey,Result,Funded,TranCode FROM dailypost WHERE LineKey IN %1", Value(keys));
  if (OSERVER->NetErr()) return false;
  for (const Value& r : rows) {
    if (!r.IsArray() || r.Arr().size() < 4) continue;
    auto it = at.find(ALLTRIM(r.Arr()[0].Text()));
    if (it == at.end()) continue;
    LineState& s = st_[it->second];
    s.journaled = true;
    const std::string res = ALLTRIM(r.Arr()[1].Text()), fund = ALLTRIM(r.Arr()[2].Text());
    s.jResult = res.empty() ? 0 : res[0];
    s.jFunded = fund.empty() ? 0 : fund[0];
    s.jTran = r.Arr()[3].Number().ToInt64();
  }
  return true;
}

bool Poster::Prefetch() {
  std::vector<std::string> rocs, refs;
  // The keys point into the lines' references, which outlive this loop.
  std::unordered_set<std::string_view> seenRoc, seenRef;
  seenRoc.reserve(st_.size());
  seenRef.reserve(2 * st_.size());
  std::deque<LineRefs> made;  // of the lines the reader made none for
  for (const LineState& s : st_) {
    if (s.skip || s.journaled) continue;
    const LineRefs& r = RefsOfLine(s.line, s.draft.get(), made);
    if (!r.roc.empty() && seenRoc.insert(r.rocKey).second) rocs.push_back(r.roc);
    for (size_t i = 0; i < r.nRefs; ++i)
      if (seenRef.insert(r.refKeys[i]).second) refs.push_back(r.refs[i]);
  }
  SplitClock::time_point t = SplitClock::now();
  if (!ReadGateRows(rocs)) return false;
  // The holders of the lines' acquirer references, read under lock: until
  // the group commits nobody else can link one of these values, so the
  // group's own links are plain inserts.
  Lap("prefetch: gateway references", t);
  disposer_.Drop(arns_);
  disposer_.Drop(acqRefs_);
  if (!ReadByRefValues(refs, "t.RefType,t.RefValue,t.TranCode",
                       "t.RefType IN ('CHGBKREF','ACQREF') LOCK IN SHARE MODE",
                       [&](const TMySQLRowView& r) {
                         ArnHolder& h =
                             Holders(ALLTRIM(std::string(r.Text(0))))[Norm(std::string(r.Text(1)))];
                         h.tranCode = std::max(h.tranCode, ToInt64(r.Text(2)));
                       }))
    return false;

  Lap("prefetch: acquirer references", t);
  // The gateway transactions the lines may match, in one read.
  disposer_.Drop(stored_);
  changed_.clear();
  refRows_.clear();
  guarded_.clear();
  std::vector<int64_t> codes;
  for (const auto& [roc, rows] : gateRows_)
    for (const auto& [code, merch] : rows) codes.push_back(code);
  // The holders of the lines' ARNs (lines met before, as in a file stored
  // again under another name) with them, and their gateway references in one
  // read: a line compares its own with its holder's.
  std::set<int64_t> holders;
  for (const auto& [value, h] : arns_)
    if (h.tranCode > 0) holders.insert(h.tranCode);
  codes.insert(codes.end(), holders.begin(), holders.end());
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (!TRANLOADMANY(codes, stored_)) return false;
  Lap("prefetch: gateway transactions", t);
  holderGate_.clear();
  Array holderCodes;
  for (int64_t code : holders) {
    holderGate_[code];  // none unless read below
    holderCodes.push_back(Value(code));
  }
  for (const Array& part : SQLINPARTS(holderCodes, 500)) {
    // The newest of a transaction's gateway references, as its own look-up takes it.
    if (!ScanRows(SQLSUBSTITUTE("SELECT TranCode,RefValue FROM tranreference WHERE "
                                "RefType='GATEREF' AND TranCode IN %1 ORDER BY id",
                                Value(part)),
                  [&](const TMySQLRowView& r) {
                    holderGate_[ToInt64(r.Text(0))] = std::string(r.Text(1));
                  }))
      return false;
  }
  Lap("prefetch: holders", t);
  if (OSERVER->NetErr() || !PrefetchMerchants()) return false;
  Lap("prefetch: merchants", t);
  const bool found = FindRepeats();
  Lap("prefetch: repeats", t);
  return found;
}

namespace {

// The date a new transaction of a line without a good TRANSACTION_DATE
// takes: the file's last good one, else the stored file's date, else today.
std::string FallbackTranDate(const std::string& lastGood, const std::string& fileDate) {
  return !lastGood.empty()                      ? lastGood
         : !Date::FromText8(fileDate).IsEmpty() ? fileDate
                                                : PROGRAMCLOCK().Now().date.Text8();
}

std::string IdentPart(std::string_view v) {
  const size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return UpperAscii(v.substr(b, v.find_last_not_of(' ') - b + 1));
}

// What a transaction made from a daily-file line is, as its stored row and
// cargo show it: merchant, date-time, type, amount, card (BIN and last four),
// authorization, terminal, and the line's acquirer MID, entity and
// references. Two lines of this identity are the same sale or return.
std::string MoneyIdent(std::string_view merch, std::string_view dateTime, std::string_view type,
                       const Decimal& amount, std::string_view last4, std::string_view auth,
                       std::string_view term, std::string_view mid, std::string_view entity,
                       std::string_view bin, std::string_view acqRef, std::string_view arn) {
  std::string k;
  for (std::string_view part : {merch, dateTime, type}) k += IdentPart(part) + '\x1f';
  k += amount.Round(2).ToFixed(2) + '\x1f';
  for (std::string_view part : {last4, auth, term, mid, entity, bin, acqRef, arn})
    k += IdentPart(part) + '\x1f';
  return k;
}

}  // namespace

// A file stored again under another name (or with another header) has lines
// that the journal does not know. Lines with an acquirer reference number are
// repeats by that number; a line without one is a repeat when the
// transaction it would make is stored already. The n-th line of the file with
// a given identity is the n-th stored transaction of that identity (the file
// may hold equal lines of distinct sales): a first post finds only what its
// own earlier groups stored, fewer than it has met.
bool Poster::FindRepeats() {
  std::string lastGood = run_.tranDate;
  struct Need {
    size_t state;
    std::string ident;
    int occurrence;
  };
  std::vector<Need> need;
  Array merchants, dates, amounts;
  std::set<std::string> seenMerch, seenDate, seenAmount;
  for (size_t i = 0; i < st_.size(); ++i) {
    LineState& s = st_[i];
    if (s.skip) continue;
    const ElLine& line = s.line;
    const LineFacts& f = *s.facts;
    const std::string date = s.draft ? s.draft->date : QuietDate(line.Get("TRANSACTION_DATE"));
    if (!date.empty()) lastGood = date;
    if (f.type != "D" && f.type != "U") continue;
    if (f.arnValid) continue;
    const std::optional<Decimal>& amount = f.amount;
    if (!amount) continue;
    const std::string dateTime =
        (date.empty() ? FallbackTranDate(lastGood, run_.date) : date) + "120000";
    const std::string merch = LookupMid(f.mid, false);
    const std::string& card = line.Get("CARD_NO");
    std::string ident = MoneyIdent(
        merch, dateTime, RefundAmount(line.Get("AMOUNT")) ? "RETU" : "SALE", amount->Abs(),
        Right(card, 4), Left(line.Get("AUTHORIZATION_CODE"), 12), f.term, line.Get("EXTERNAL_MID"),
        line.Get("ENT_NUM"), Left(card, 6), line.Get("TRN_REF_NUM"), f.arn);
    int& count = repeats_[ident];
    ++count;
    counted_.push_back(&count);
    if (s.journaled) continue;
    if (seenMerch.insert(UpperAscii(merch)).second) merchants.emplace_back(merch);
    if (seenDate.insert(dateTime).second) dates.emplace_back(DTTOSQL(dateTime));
    // The amount as its column holds it: an identity of another amount is
    // another transaction, so only rows of the lines' amounts are read.
    const Decimal stored = amount->Abs().Round(2);
    if (seenAmount.insert(stored.ToFixed(2)).second) amounts.emplace_back(stored);
    need.push_back({i, std::move(ident), count});
  }
  if (need.empty()) return true;
  // The stored transactions of the lines' merchants, days and amounts that a
  // posting made (they carry a load key), oldest first.
  std::unordered_map<std::string, std::vector<int64_t>> stored;
  for (const Array& part : SQLINPARTS(merchants, 500)) {
    if (!ScanRows(
            SQLSUBSTITUTE("SELECT TranCode,MerchantID,DateTime,TranType,Amount,CardNum,AuthNumber,"
                          "PinPadID,Cargo FROM `transaction` WHERE MerchantID IN %1 AND DateTime "
                          "IN %2 AND Amount IN %3 AND TranType IN ('SALE','RETU') AND LoadKey IS "
                          "NOT NULL",
                          Value(part), Value(dates), Value(amounts)),
            [&](const TMySQLRowView& r) {
              const TagValue cargo(r.Text(8));
              const std::string card = ALLTRIM(std::string(r.Text(5)));
              const auto amount = Decimal::Parse(r.Text(4));
              stored[MoneyIdent(r.Text(1), SQLTODT(std::string(r.Text(2))), r.Text(3),
                                amount ? *amount : Decimal(), Right(card, 4), r.Text(6), r.Text(7),
                                cargo.GetValue("ACQMID"), cargo.GetValue("ACQISO"),
                                cargo.GetValue("BIN"), cargo.GetValue("ACQREF"),
                                cargo.GetValue("CHGBKREF"))]
                  .push_back(ToInt64(r.Text(0)));
            }))
      return false;
  }
  // Oldest first, sorted here: the server would sort every row it read.
  for (auto& [ident, codes] : stored) std::sort(codes.begin(), codes.end());
  std::vector<int64_t> load;
  for (const Need& n : need) {
    auto it = stored.find(n.ident);
    if (it == stored.end() || static_cast<size_t>(n.occurrence) > it->second.size()) continue;
    const int64_t code = it->second[static_cast<size_t>(n.occurrence) - 1];
    st_[n.state].repeatOf = code;
    if (!stored_.count(code)) load.push_back(code);
  }
  // The repeated transactions in one read, as the line finds them in stored_.
  return load.empty() || (TRANLOADMANY(load, stored_) && !OSERVER->NetErr());
}

// The merchants the group's lines name, read in a few statements instead of
// one by one as the lines meet them.
bool Poster::PrefetchMerchants() {
  std::vector<std::string> mids;
  std::unordered_set<std::string> seen;
  for (const LineState& s : st_) {
    if (s.skip) continue;
    const std::string mid = ALLTRIM(s.line.Get("EXTERNAL_MID"));
    if (mid.empty() || merchOfMid_.count("N|" + mid) || noMerchant_.count("N|" + mid) ||
        !seen.insert(mid).second)
      continue;
    mids.push_back(mid);
  }
  for (const std::string& mid : ELLOOKUPMERCHIDS(mids, run_.entity.payFac)) {
    noMerchant_.insert("N|" + mid);
    noMerchant_.insert("C|" + mid);
  }
  if (OSERVER->NetErr()) return false;
  std::vector<std::string> merchants;
  for (const std::string& mid : mids) {
    const std::string m = LookupMid(mid, false);  // from the cache just filled
    if (!m.empty()) merchants.push_back(m);
  }
  for (const auto& [roc, rows] : gateRows_)
    for (const auto& [code, merch] : rows) merchants.push_back(merch);
  MERCHCACHELOAD(merchants);
  MERCHPROCLOAD(merchants);
  return !OSERVER->NetErr();
}

TransactionRef Poster::Stored(int64_t tranCode) {
  if (tranCode == 0) return nullptr;
  auto it = stored_.find(tranCode);
  if (it != stored_.end()) return it->second;
  auto t = std::make_shared<Transaction>();
  // A reference left behind by a row deleted elsewhere leads nowhere.
  if (!t->LoadTran(tranCode)) return nullptr;
  stored_[tranCode] = t;
  return t;
}

// Sets a reference tag of a stored transaction once, as the transaction's
// own LinkTran does; the reference row is written with the group's others,
// unless another transaction holds the value (the cargo keeps it all the same).
void Poster::LinkStored(Transaction& tran, const std::string& tag, const std::string& value,
                        const std::string& key) {
  if (value.empty()) return;
  if (!tran.Cargo.GetValue(tag).empty()) {
    ERRORTASKMAIL("Attempt to change a referenced transaction cargo " + tag,
                  "Tag  : " + tag + CRLF + "Value: " + value + CRLF + CRLF + tran.ListInfo(),
                  std::nullopt, tran.MerchID());
    return;
  }
  tran.Cargo.SetValue(tag, Value(value));
  if (!ValidRef(value)) return;
  auto [h, isNew] = Holders(tag).try_emplace(key, ArnHolder{tran.TranCode(), -1});
  if (isNew)
    AddRef(tran.TranCode(), tran.MerchID(), tag == "CHGBKREF" ? "CHGBKREF" : "ACQREF", value);
}

void Poster::AddRef(int64_t tranCode, const std::string& merchId, const char* type,
                    const std::string& value) {
  if (tranCode <= 0 || !ValidRef(value)) return;
  refRows_.push_back({tranCode, merchId, type, value});
}

std::string Poster::RefsText() const {
  std::string text;
  text.reserve(refRows_.size() * 48);
  for (const RefRow& r : refRows_) {
    LoadField(text, r.merchId);
    LoadField(text, r.tranCode);
    LoadField(text, r.type);
    LoadField(text, r.value);
    LoadField(text, std::string_view());
    LoadEnd(text);
  }
  return text;
}

bool Poster::FlushRefs(const std::string& text) {
  if (!refRows_.empty()) {
    auto insert = [&] {
      std::string stmt =
          "INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) VALUES ";
      for (size_t i = 0; i < refRows_.size(); ++i) {
        const RefRow& r = refRows_[i];
        stmt += (i ? "," : "") +
                SQLSUBSTITUTE("(%1,%2,%3,%4,'')", r.merchId, Value(r.tranCode), r.type, r.value);
      }
      return stmt;
    };
    if (!SQLBULKINSERT("tranreference", "MerchID,TranCode,RefType,RefValue,RefData", text,
                       refRows_.size(), insert))
      return false;
  }
  refRows_.clear();
  if (!guarded_.empty()) TRANLINKREFS(guarded_);
  guarded_.clear();
  return !OSERVER->NetErr();
}

// ---- Merchants ---------------------------------------------------------------------------

std::string Poster::LookupMid(const std::string& mid, bool catchAll) {
  std::string_view trimmed = mid;  // ALLTRIM without a copy
  const size_t b = trimmed.find_first_not_of(' ');
  trimmed = b == std::string_view::npos ? std::string_view()
                                        : trimmed.substr(b, trimmed.find_last_not_of(' ') - b + 1);
  std::string key;
  key.reserve(trimmed.size() + 2);
  key += catchAll ? "C|" : "N|";
  key += trimmed;
  if (noMerchant_.count(key)) return "";
  auto it = merchOfMid_.find(key);
  if (it != merchOfMid_.end()) return it->second;
  const std::string m = ELLOOKUPMERCHID(mid, catchAll, run_.entity.payFac);
  if (m.empty())
    noMerchant_.insert(key);
  else
    merchOfMid_.emplace(key, m);
  return m;
}

std::string Poster::GateMerch(const LineState& s) {
  if (s.facts->roc.empty()) return "";
  auto it = gateRows_.find(s.facts->rocKey);
  if (it == gateRows_.end()) return "";
  std::vector<std::string> merchants;
  for (const auto& [code, merch] : it->second) merchants.push_back(merch);
  return ELMERCHFROMGATEROWS(merchants, s.line.Get("EXTERNAL_MID"));
}

int64_t Poster::GateCode(const std::string& rocKey, const std::string& merch) {
  auto it = gateRows_.find(rocKey);
  if (it == gateRows_.end()) return 0;
  for (const auto& [code, m] : it->second)  // highest TranCode first
    if (UpperAscii(m) == UpperAscii(ALLTRIM(merch))) return code;
  return 0;
}

std::string Poster::GateRefOf(const Transaction& tran) const {
  std::string v = tran.Cargo.GetValue("GATEREF");
  if (!v.empty()) return v;
  auto it = holderGate_.find(tran.TranCode());
  return it != holderGate_.end() ? it->second : tran.GatewayRef();
}

TransactionRef Poster::HolderTran(const ArnHolder& h) {
  if (h.pending >= 0) return pendingTrans_[static_cast<size_t>(h.pending)].tran;
  return Stored(h.tranCode);
}

// ---- One line ----------------------------------------------------------------------------

void Poster::PostLine(LineState& s) {
  if (s.skip) return;
  if (s.journaled) {
    Repost(s);
    return;
  }
  const ElLine& line = s.line;
  std::string merch = GateMerch(s);
  if (merch.empty()) merch = LookupMid(s.facts->mid, true);
  if (merch.empty()) {
    if (run_.entity.shared) {
      ++run_[EL_SKIPPED_DB];
    } else {
      ++run_[EL_ERRORS];
      ELREPORTERROR("No Match for Elavon MID", "", nullptr, &line);
    }
    return;
  }
  s.merch = merch;
  const std::string& type = s.facts->type;
  if (!ValidAmounts(s)) return;
  if (type == "D" || type == "U") {
    PostTran(s, type);
    if (type == "D" && run_.entity.payFac && s.result) {
      s.fund = true;
      // In line order, so that a bad payment date takes the last good one
      // before it, as a later run reading the same lines does.
      s.payRef = run_.PayRef(line);
    }
  } else if (type == "C" || type == "A") {
    ++run_[type == "C" ? EL_CHARGEBACKS : EL_ADJUSTMENTS];
    // The task is written in the group's database transaction: it stands or
    // falls with the line's mark, so it is raised once.
    ERRORTASKMAIL("Chargeback/Adj Record Encountered",
                  std::string("Must be handled manually") + CRLF + CRLF + line.List(),
                  std::string("Chargebacks"), merch);
    s.result = 'C';
  } else if (type == "B") {
    AddBilling(s);
  }
}

// A line posted before: counted as a repeat, nothing written again. What the
// end of the file needs from it (its batch, its payment reference) is
// gathered again, and the dates it fixed are fixed again without a report,
// so a run that stopped before the end of the file, or the same file posted
// again, computes what the first post computed.
void Poster::Repost(LineState& s) {
  const ElLine& line = s.line;
  const std::string& type = s.facts->type;
  switch (s.jResult) {
    case 'N':
    case 'U':
    case 'D': {
      ++run_[EL_DUPLICATE];
      if (s.jResult == 'N') {
        const std::string date = QuietDate(line.Get("TRANSACTION_DATE"));
        // A date that had to be replaced: the one the transaction got.
        s.batchDateTime =
            !date.empty()
                ? date + "120000"
                : SQLTODT(XTOC(SQLGETVALUE("SELECT DateTime FROM `transaction` WHERE TranCode=%1",
                                           Value(""), Value(s.jTran))));
        s.batchMerch = LookupMid(line.Get("EXTERNAL_MID"), false);
        s.inBatch = true;
      }
      if (type != "D" || !run_.entity.payFac) break;
      s.payRef = run_.PayRef(line, true);
      if (s.jFunded == 'N') {
        // Its funding failed before: try it again.
        auto t = std::make_shared<Transaction>();
        if (s.jTran != 0 && t->LoadTran(s.jTran)) {
          s.tran = t;
          s.merch = t->MerchID().empty() ? LookupMid(line.Get("EXTERNAL_MID"), true) : t->MerchID();
          s.result = s.jResult;
          s.fund = true;
        }
        break;
      }
      ++run_[EL_SKIPPED_BILLING];
      if (s.payRef >= 0) {
        ElPayRef& pr = run_.payRefs[static_cast<size_t>(s.payRef)];
        if (s.jFunded == 'X')
          ++pr.errors;
        else
          ++pr.duplicates;
      }
      break;
    }
    case 'B':
      ++run_[EL_SKIPPED_BILLING];
      // A cost the first post dated: its date was remembered then.
      if (type == "B" && !ELAMOUNT(line.Get("AMOUNT")).Round(2).IsZero()) run_.PayDate(line, true);
      break;
    case 'C':
      ++run_[type == "A" ? EL_ADJUSTMENTS : EL_CHARGEBACKS];
      break;
    default:
      break;
  }
}

// The amounts the line's rows take: each must be a number that its
// DECIMAL(10,2) column holds, or the line is reported and not posted.
// The check itself is made with the line's facts (FactsOf).
bool Poster::ValidAmounts(const LineState& s) {
  if (const char* col = s.facts->badAmount) {
    const std::string& text = s.line.Get(col);
    ++run_[EL_ERRORS];
    ELREPORTERROR("Invalid Elavon Amount " + text,
                  "File: " + run_.name + CRLF + "Line: " + std::to_string(s.line.lineNo) + CRLF +
                      "Column: " + col + CRLF + "Line not posted",
                  nullptr, &s.line, s.merch);
    return false;
  }
  return true;
}

void Poster::PostTran(LineState& s, const std::string& type) {
  const ElLine& line = s.line;
  const LineFacts& f = *s.facts;
  const std::string& arn = f.arn;
  const std::string& roc = f.roc;
  bool arnHeld = false;
  if (!arn.empty()) {
    auto h = arns_.find(f.arnKey);
    if (h != arns_.end()) {
      arnHeld = true;
      ++run_[EL_DUPLICATE];
      if (TransactionRef found = HolderTran(h->second)) {
        const std::string gw = ALLTRIM(GateRefOf(*found));
        // The same line again, or a transaction that an earlier line made
        // itself (it has no gateway reference of its own): nothing to write.
        if (gw == roc || gw.empty()) {
          s.tran = found;
          s.result = 'D';
          return;
        }
      }
    }
  }

  if (s.repeatOf != 0 && !arnHeld) {
    // The same transaction stored before from another file: nothing to write.
    if (TransactionRef found = Stored(s.repeatOf)) {
      ++run_[EL_DUPLICATE];
      s.tran = found;
      s.result = 'D';
      return;
    }
  }

  TransactionRef tran;
  TFileLoad newRow;
  char counted = EL_NEW;
  bool gateRefNotFound = false;
  if (roc.empty()) {
    tran = NewTran(s, newRow);
    ++run_[EL_NEW];
  } else {
    TransactionRef found = Stored(GateCode(f.rocKey, s.merch));
    if (!found) {
      tran = NewTran(s, newRow);
      counted = EL_ADDED_ERRORS;
      ++run_[EL_ADDED_ERRORS];
      gateRefNotFound = true;  // reported by FlushTrans
    } else if (CheckMatch(*found, s)) {
      ++run_[EL_UPDATED];
      tran = found;
    } else {
      tran = NewTran(s, newRow);
      counted = EL_ADDED_ERRORS;
      ++run_[EL_ADDED_ERRORS];
    }
  }

  const std::string& refNum = line.Get("TRN_REF_NUM");
  if (tran->IsNew) {
    // A new transaction holds no references yet: they are linked in one go
    // once the group's rows are written, each value by the first transaction
    // of the group that claims it and nobody holds.
    // A drafted row holds its cargo already.
    if (!s.draft || !s.draft->cargoDone) {
      tran->SetICCode(line.Get("CHARGE_TYPE"));
      if (!refNum.empty()) tran->Cargo.SetValue("ACQREF", Value(refNum));
      if (!arn.empty()) tran->Cargo.SetValue("CHGBKREF", Value(arn));
      // The row as TFileLoad::FromTransaction makes it, from the values the
      // transaction was given instead of reading each member back.
      newRow.Cargo = tran->Cargo.GetTVString();
    }
    tran->SetLoadKey(s.key);
    newRow.LoadKey = s.key;
    const size_t ticket = writer_->Add(std::move(newRow), false);
    s.pending = static_cast<long>(pendingTrans_.size());
    pendingTrans_.push_back(
        {ticket, static_cast<size_t>(&s - st_.data()), tran, counted, gateRefNotFound});
    PendingTran& p = pendingTrans_.back();
    if (f.arnValid && !arnHeld) {
      ArnHolder& h = arns_[f.arnKey];
      h = {0, s.pending};
      p.claimed[0] = &h;
      p.claimedValue[0] = &f.arn;
    }
    if (f.refNumValid) {
      auto [h, isNew] = acqRefs_.try_emplace(f.refNumKey, ArnHolder{0, s.pending});
      if (isNew) {
        p.claimed[1] = &h->second;
        p.claimedValue[1] = &refNum;
      }
    }
    s.result = 'N';
  } else {
    // Written with the group: only the cargo of a stored transaction changes.
    tran->SetICCode(line.Get("CHARGE_TYPE"));
    LinkStored(*tran, "ACQREF", refNum, f.refNumKey);
    LinkStored(*tran, "CHGBKREF", arn, f.arnKey);
    tran->SetAcqMID(line.Get("EXTERNAL_MID"));
    tran->SetAcqISO(line.Get("ENT_NUM"));
    changed_[tran->TranCode()] = tran.get();
    s.result = 'U';
  }
  s.tran = tran;
  auto em = emerging_.find(s.merch);
  if (em == emerging_.end()) em = emerging_.emplace(s.merch, ICHNGISEMERGING(s.merch)).first;
  if (em->second) ICHNGCHECKEMERG(s.merch, tran->ICCode(), "Elavon", *tran);
}

TransactionRef Poster::NewTran(LineState& s, TFileLoad& row) {
  const ElLine& line = s.line;
  if (!s.draft || !s.draft->tran)
    s.draft = MakeDraft(line, run_.processorId, run_.acquirerId, run_.entity.payFac, false);
  LineDraft& d = *s.draft;
  TransactionRef t = std::move(d.tran);
  row = std::move(d.row);
  row.MerchID = LookupMid(line.Get("EXTERNAL_MID"), false);
  t->SetMerchID(row.MerchID);
  // A date that is not MMDDYYYY is reported and replaced by the last good
  // transaction date of the file (the file's own date before the first),
  // never stored as garbage. It does not touch the payment dates' memory.
  // A good date was set with the draft.
  if (d.date.empty()) {
    ELREPORTERROR("Invalid Elavon Date " + ALLTRIM(line.Get("TRANSACTION_DATE")), "", nullptr,
                  &line);
    row.DateTime = FallbackTranDate(run_.tranDate, run_.date) + "120000";
    t->SetDateTime(row.DateTime);
  }
  row.PostDate = Now();
  t->SetPostDate(row.PostDate);
  return t;
}

const std::string& Poster::Now() {
  const LocalDateTime now = PROGRAMCLOCK().Now();
  if (now.seconds != nowSeconds_ || now.date != nowDate_) {
    nowDate_ = now.date;
    nowSeconds_ = now.seconds;
    nowText_ = now.Text14();
  }
  return nowText_;
}

bool Poster::CheckMatch(Transaction& tran, const LineState& s) {
  const ElLine& line = s.line;
  const std::string code = std::to_string(tran.TranCode());
  const std::string& mid = s.facts->mid;
  std::string message, details;
  const std::string ownKey = UpperAscii(ALLTRIM(tran.MerchID())) + '|' + mid;
  auto owns = ownsMid_.find(ownKey);
  if (owns == ownsMid_.end())
    owns = ownsMid_.emplace(ownKey, MERCHOWNSMID(tran.MerchID(), mid)).first;
  if (!owns->second) {
    message = "Incorrect Merchant lookup on transaction found by GateRef";
    details = "TranCode: " + code + CRLF + "MerchID : " + tran.MerchID() + CRLF + CRLF +
              "Lookup MID : " + mid + CRLF + "MerchID    : " + LookupMid(mid, false);
  }
  if (!tran.Approved()) {
    message = "Attempt to apply Elavon data to declined transaction found by GateRef";
    details = "TranCode: " + code + CRLF + "MerchID : " + tran.MerchID();
  }
  static const std::set<std::string> kTypes = {"PURC", "SALE", "PRCO", "POST", "RETU", "RETN"};
  if (!kTypes.count(ALLTRIM(tran.TranType()))) {
    message = "Attempt to apply Elavon data to invaild TranType found by GateRef";
    details = "TranCode: " + code + CRLF + "TranType: " + tran.TranType();
  }
  const Decimal lineAmount = s.facts->amount.value_or(Decimal());
  if (lineAmount != tran.ChargeAmt()) {
    message = "Attempt to apply Elavon data with incorrect amount found by GateRef";
    details = "TranCode: " + code + CRLF + "Gateway  : " + tran.ChargeAmt().ToFixed(2) + CRLF +
              "Elavon  : " + lineAmount.ToFixed(2) + CRLF;
  }
  if (message.empty()) return true;
  details += std::string(CRLF) + CRLF + "CREATING NEW TRANSACTION FROM CORE365 DATA";
  ACTIVITYLOGPOST(message, "FILE", details);
  details += std::string(CRLF) + CRLF + tran.ListInfo() + CRLF + CRLF + line.List();
  tran.Error = true;
  ERRORTASKMAIL(message, details, std::nullopt, tran.MerchID());
  return false;
}

void Poster::AddBilling(LineState& s) {
  const ElLine& line = s.line;
  // The cost in whole cents, rounded here once: one that rounds to no cents
  // is a $0 cost, not a row of 0.00.
  const Decimal cost = -ELAMOUNT(line.Get("AMOUNT")).Round(2);
  if (cost.IsZero()) {
    ++run_[EL_SKIPPED_BILLING];
    s.result = 'B';
    return;
  }
  PendingCost p{static_cast<size_t>(&s - st_.data()), MerchCost()};
  p.cost.MerchID = s.merch;
  p.cost.Date = run_.PayDate(line, false);
  p.cost.Ident = STZ(Decimal(line.lineNo - 1), 6);  // the line's number among the data lines
  p.cost.Amount = cost;
  p.cost.Descrip = line.Get("CHARGE_TYPE_DESCRIPTION");
  p.cost.ICCode = line.Get("CHARGE_TYPE");
  p.cost.CardType = line.Get("CARD_PLAN");
  p.cost.Source = "Elavon";
  p.cost.SrcData =
      s.draft && s.draft->hasCostText ? std::move(s.draft->costText) : line.AsTV().GetTVString();
  pendingCosts_.push_back(std::move(p));
}

// The line's batch: its merchant and date-time are those of its new
// transaction (batchMerch, batchDateTime).
void Poster::AddBatch(const LineState& s) {
  const ElLine& line = s.line;
  const std::string& merchId = s.batchMerch;
  const std::string& dateTime = s.batchDateTime;
  const std::string& term = s.facts->term;
  const std::string& oper = s.facts->oper;
  const std::string key = UpperAscii(merchId) + '\x1f' + s.facts->termKey + '\x1f' + oper;
  auto [it, isNew] = run_.batchIndex.emplace(key, run_.batches.size());
  if (isNew) {
    ElBatchEntry b;
    b.merchId = merchId;
    b.termId = term;
    b.oper = oper;
    b.amount = ELAMOUNT(line.Get("BATCH_AMT"));
    b.dateTime = dateTime;
    b.reference = line.Get("BATCH_REFERENCE");
    run_.batches.push_back(std::move(b));
  } else if (dateTime > run_.batches[it->second].dateTime) {
    raised_.emplace_back(it->second, run_.batches[it->second].dateTime);
    run_.batches[it->second].dateTime = dateTime;
  }
}

// ---- Writing a group -------------------------------------------------------------------------

bool Poster::FlushTrans() {
  if (!writer_->Flush() && OSERVER->NetErr()) return false;
  for (size_t i = 0; i < pendingTrans_.size(); ++i) {
    PendingTran& p = pendingTrans_[i];
    LineState& s = st_[p.state];
    const TFileLoadWriter::Result r = writer_->ResultOf(p.ticket);
    if (r.code == 'E' || r.tranCode == 0) {
      // Reported by the writer; the line is not marked posted, so the next
      // run tries it again.
      s.result = 0;
      s.fund = false;
      ++run_[EL_ERRORS];
      ERRORSQLTASKMAIL("Error adding new transaction record",
                       "File: " + run_.name + CRLF + "Line " + std::to_string(s.line.lineNo) +
                           CRLF + CRLF + s.line.List(),
                       std::nullopt, p.tran->MerchID());
      continue;
    }
    p.tran->SetTranCode(r.tranCode);
    p.tran->IsNew = false;
    if (r.code == 'D') {
      // Posted by an earlier run that left no mark of it: a duplicate.
      --run_[static_cast<ElCounter>(p.counted)];
      ++run_[EL_DUPLICATE];
      s.result = 'D';
      auto stored = std::make_shared<Transaction>();
      if (stored->LoadTran(r.tranCode)) p.tran = stored;
      s.tran = p.tran;
    }
    s.batchMerch = p.tran->MerchID();
    s.batchDateTime = SQLTODT(p.tran->DateTime());
    s.inBatch = true;
    if (r.code != 'A') continue;
    if (p.gateRefNotFound)
      ELREPORTERROR("GateRef not found on tran lookup", "New transaction created", p.tran.get(),
                    &s.line);
    // The values this transaction claimed first (see PostTran): its cargo's
    // values, found by the holder claimed with the same value.
    static constexpr const char* kClaimed[2] = {"CHGBKREF", "ACQREF"};
    for (size_t k = 0; k < 2; ++k) {
      if (!p.claimed[k]) continue;
      const char* tag = kClaimed[k];
      const std::string v = p.tran->Cargo.GetValue(tag);
      if (!ValidRef(v)) continue;
      ArnHolder* h = p.claimed[k];
      if (v != *p.claimedValue[k]) {
        auto it = Holders(tag).find(Norm(v));
        h = it == Holders(tag).end() ? nullptr : &it->second;
      }
      if (h && h->pending == static_cast<long>(i)) {
        *h = {r.tranCode, -1};
        AddRef(r.tranCode, s.batchMerch, tag, v);  // the transaction's merchant
      }
    }
    AddRef(r.tranCode, s.batchMerch, "ICCODE", ALLTRIM(p.tran->ICCode()));
  }
  std::set<int64_t> updated;
  for (const auto& [code, t] : changed_) updated.insert(code);
  return LinkIcCodes(updated) && !OSERVER->NetErr();
}

// The changed cargo of the group's stored transactions, one statement per
// 500 of them: the server tries a row's TranCode against the WHENs one by
// one, so one statement for a whole group costs the square of its rows.
bool Poster::FlushUpdates() {
  std::string cases, in;
  size_t n = 0;
  auto flush = [&] {
    if (n == 0) return true;
    const bool ok = OSERVER->Execute("UPDATE `transaction` SET Cargo=CASE TranCode" + cases +
                                     " END WHERE TranCode IN (" + in + ")");
    cases.clear();
    in.clear();
    n = 0;
    return ok;
  };
  for (const auto& [code, t] : changed_) {
    cases += SQLSUBSTITUTE(" WHEN %1 THEN %2", Value(code), t->Cargo.GetTVString());
    in += (in.empty() ? "" : ",") + std::to_string(code);
    if (++n == 500 && !flush()) {
      changed_.clear();
      return false;
    }
  }
  changed_.clear();
  return flush();
}

// The interchange code is indexed once per transaction: a stored
// transaction gets a row unless it has one of that value already.
bool Poster::LinkIcCodes(const std::set<int64_t>& updated) {
  if (updated.empty()) return true;
  std::set<std::pair<int64_t, std::string>> have;
  Array stored;
  for (int64_t code : updated) stored.push_back(Value(code));
  for (const Value& r : SQLGETLIST("SELECT TranCode,RefValue FROM tranreference WHERE "
                                   "RefType='ICCODE' AND TranCode IN %1",
                                   Value(stored)))
    if (r.IsArray() && r.Arr().size() >= 2)
      have.emplace(r.Arr()[0].Number().ToInt64(), Norm(r.Arr()[1].Text()));
  if (OSERVER->NetErr()) return false;
  for (int64_t code : updated) {
    auto it = stored_.find(code);
    if (it == stored_.end()) continue;
    const std::string v = ALLTRIM(it->second->ICCode());
    if (ValidRef(v) && have.emplace(code, Norm(v)).second)
      AddRef(code, it->second->MerchID(), "ICCODE", v);
  }
  return true;
}

namespace {

// A cost line's text as what it says, not how its file spelled it: the
// columns that hold a value, by name without case, in name order. The same
// line under a header that spells or orders its columns otherwise, or adds
// an empty one, says the same.
std::string CostContent(std::string_view srcData) {
  const TagValue tv(srcData);
  std::vector<std::string> parts;
  parts.reserve(tv.Entries().size());
  for (const TagValue::Entry& e : tv.Entries()) {
    if (e.isGroup || e.text.find_first_not_of(' ') == std::string::npos) continue;
    parts.push_back(UpperAscii(ALLTRIM(e.tag)) + '=' + e.text);
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) out += p + '\x1f';
  return out;
}

}  // namespace

std::vector<std::string> Poster::PendingCostKeys() const {
  std::vector<std::string> keys;
  keys.reserve(pendingCosts_.size());
  for (const PendingCost& p : pendingCosts_)
    keys.push_back(UpperAscii(p.cost.MerchID) + '\x1f' + p.cost.Date + '\x1f' + p.cost.Ident +
                   '\x1f' + CostContent(p.cost.SrcData));
  return keys;
}

bool Poster::FlushCosts(const std::vector<std::string>& keys) {
  if (pendingCosts_.empty()) return true;
  // Stored already: same merchant, date and identity (the line's number) and
  // the same line (by its content); a cost line of another file at the same
  // line number is another cost.
  // Only the rows of the group's identities are read: a merchant's costs of
  // the day grow with every group of the file. TRIM(Ident) keeps every row
  // whose trimmed identity is one of them; the exact match is made below.
  Array merchants, dates, idents;
  std::set<std::string> seenMerch, seenDate, seenIdent;
  for (const auto& p : pendingCosts_) {
    if (seenMerch.insert(UpperAscii(p.cost.MerchID)).second) merchants.emplace_back(p.cost.MerchID);
    if (seenDate.insert(p.cost.Date).second) dates.emplace_back(p.cost.Date);
    if (seenIdent.insert(p.cost.Ident).second) idents.emplace_back(p.cost.Ident);
  }
  std::set<std::string> stored;
  for (const Value& r : SQLGETLIST("SELECT MerchID,Date,Ident,SrcData FROM merchcost WHERE "
                                   "MerchID IN %1 AND Date IN %2 AND TRIM(Ident) IN %3",
                                   Value(merchants), Value(dates), Value(idents))) {
    if (!r.IsArray() || r.Arr().size() < 4) continue;
    const Array& a = r.Arr();
    stored.insert(UpperAscii(ALLTRIM(a[0].Text())) + '\x1f' + ALLTRIM(a[1].Text()) + '\x1f' +
                  ALLTRIM(a[2].Text()) + '\x1f' + CostContent(a[3].Text()));
  }
  if (OSERVER->NetErr()) return false;
  std::vector<PendingCost*> toInsert;
  for (size_t i = 0; i < pendingCosts_.size(); ++i) {
    PendingCost& p = pendingCosts_[i];
    if (!stored.insert(keys[i]).second) {
      ++run_[EL_SKIPPED_BILLING];
      st_[p.state].result = 'B';
    } else {
      toInsert.push_back(&p);
    }
  }
  if (toInsert.empty()) return true;
  static const char* kCostColumns =
      "MerchID,Date,Amount,Descrip,ICCode,CardType,Source,Ident,Cargo,SrcData";
  std::string text;
  text.reserve(toInsert.size() * 600);
  for (const PendingCost* p : toInsert) {
    const MerchCost& c = p->cost;
    SQLLOADROW(text, {Value(c.MerchID), Value(c.Date), Value(c.Amount), Value(c.Descrip),
                      Value(c.ICCode), Value(c.CardType), Value(c.Source), Value(c.Ident),
                      Value(c.Cargo.GetTVString()), Value(c.SrcData)});
  }
  auto insert = [&] {
    std::string stmt = std::string("INSERT INTO merchcost (") + kCostColumns + ") VALUES ";
    for (size_t i = 0; i < toInsert.size(); ++i) {
      const MerchCost& c = toInsert[i]->cost;
      stmt += (i ? "," : "") + SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)", c.MerchID, c.Date,
                                             c.Amount, c.Descrip, c.ICCode, c.CardType, c.Source,
                                             c.Ident, c.Cargo.GetTVString(), c.SrcData);
    }
    return stmt;
  };
  if (SQLBULKINSERT("merchcost", kCostColumns, text, toInsert.size(), insert)) {
    for (PendingCost* p : toInsert) {
      ++run_[EL_BILLING];
      st_[p->state].result = 'B';
    }
    return true;
  }
  OSERVER->Error();
  // One of them was refused: one by one, so that only that one fails.
  for (PendingCost* p : toInsert) {
    LineState& s = st_[p->state];
    if (p->cost.Save()) {
      ++run_[EL_BILLING];
      s.result = 'B';
      continue;
    }
    if (OSERVER->NetErr() && !OSERVER->IsConnected()) return false;
    ++run_[EL_ERRORS];
    ELREPORTERROR("Error saving billing record", "MerchID: " + p->cost.MerchID + CRLF, nullptr,
                  &s.line, p->cost.MerchID);
    ADDTOFILE(PROGRAMPATH("ElavonBillErr.txt"), p->cost.SrcData + CRLF);
  }
  return true;
}

void Poster::Fund() {
  std::vector<LineState*> funded;
  std::vector<ElFundLine> lines;
  for (LineState& s : st_) {
    if (!s.fund || !s.tran || s.tran->TranCode() == 0) continue;
    funded.push_back(&s);
    lines.push_back({s.tran.get(), &s.line, s.merch, s.payRef});
  }
  if (lines.empty()) return;
  const std::vector<std::string> results = ELPOSTFUNDINGSET(run_, lines);
  for (size_t i = 0; i < funded.size(); ++i) {
    const std::string& r = results[i];
    if (r == "A" || r == "D")
      funded[i]->funded = 'Y';
    else if (r == "X")
      funded[i]->funded = 'X';  // refused for good: a funding row that belongs to another link
    else
      funded[i]->funded = 'N';
  }
}

std::vector<JournalRow> Poster::JournalRows() const {
  std::vector<JournalRow> rows;
  for (const LineState& s : st_) {
    if (s.skip || !s.result) continue;
    if (s.journaled && s.funded == s.jFunded) continue;
    rows.push_back({&s, s.tran ? s.tran->TranCode() : int64_t(0)});
  }
  return rows;
}

Poster::JournalWork Poster::JournalText(std::vector<JournalRow> rows,
                                        const std::string& now) const {
  // In the order of the journal's key: the server then meets its pages in
  // order instead of at random.
  std::sort(rows.begin(), rows.end(),
            [](const JournalRow& a, const JournalRow& b) { return a.s->key < b.s->key; });
  JournalWork work{std::move(rows), {}};
  if (!optimistic_) return work;  // an insert that may update rows, made by WriteJournal
  std::string& text = work.text;
  text.reserve(work.rows.size() * 120);
  for (const JournalRow& r : work.rows) {
    const LineState& s = *r.s;
    LoadField(text, s.key);
    LoadField(text, run_.fileId);
    LoadField(text, static_cast<int64_t>(s.line.lineNo));
    LoadField(text, Left(s.facts->type, 1));
    LoadField(text, std::string_view(&s.result, 1));
    LoadField(text, s.funded ? std::string_view(&s.funded, 1) : std::string_view());
    LoadField(text, r.tranCode);
    LoadField(text, now);
    LoadEnd(text);
  }
  return work;
}

bool Poster::WriteJournal(const JournalWork& work, const std::string& now) {
  const std::vector<JournalRow>& rows = work.rows;
  if (rows.empty()) return true;
  auto insert = [&] {
    std::string values;
    for (const JournalRow& r : rows) {
      const LineState& s = *r.s;
      values += (values.empty() ? "" : ",") +
                SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8)", Value(s.key), Value(run_.fileId),
                              Value(s.line.lineNo), Value(Left(s.facts->type, 1)),
                              Value(std::string(1, s.result)),
                              Value(s.funded ? std::string(1, s.funded) : std::string()),
                              Value(r.tranCode), Value(now));
    }
    // Without reading the journal first, a line posted before makes the
    // insert fail on its key, and the group is posted again reading it.
    return "INSERT INTO dailypost "
           "(LineKey,FileID,LineNo,BatchType,Result,Funded,TranCode,PostDate) "
           "VALUES " +
           values +
           (optimistic_
                ? ""
                : " ON DUPLICATE KEY UPDATE Funded=VALUES(Funded),TranCode=VALUES(TranCode)");
  };
  // A journal read first may update rows, which local data cannot.
  if (!optimistic_) return OSERVER->Execute(insert());
  return SQLBULKINSERT("dailypost",
                       "LineKey,FileID,LineNo,BatchType,Result,Funded,TranCode,PostDate",
                       work.text, rows.size(), insert);
}

Poster::Texts Poster::StartTexts() {
  Texts texts;
  texts.now = DTTOSQL(DTNOW());
  texts.refs = std::async(std::launch::async, [this] { return RefsText(); });
  texts.journal = std::async(std::launch::async, [this, rows = JournalRows(), now = texts.now] {
    return JournalText(rows, now);
  });
  return texts;
}

// The group's last writes: the changed cargo, the reference rows and the
// journal, each text made meanwhile by StartTexts. A statement that fails
// returns at once; the helpers are waited for as `texts` goes.
bool Poster::WriteLast(Texts& texts, SplitClock::time_point& t) {
  if (!FlushUpdates()) return false;
  Lap("updated cargo", t);
  if (!FlushRefs(texts.refs.get())) return false;
  Lap("references", t);
  if (!WriteJournal(texts.journal.get(), texts.now)) return false;
  Lap("journal", t);
  return true;
}

Checkpoint Poster::Save() {
  Checkpoint c;
  c.warned = warned_;
  std::copy(std::begin(run_.count), std::end(run_.count), std::begin(c.count));
  c.payRefs = run_.payRefs;
  c.batches = run_.batches.size();
  c.payDateSeen = run_.payDateSeen;
  c.tranDate = run_.tranDate;
  c.lastGood = ELLASTGOODDATE();
  c.emerging = ICHNGCHECKEMERGSAVE();
  counted_.clear();
  raised_.clear();
  return c;
}

void Poster::Restore(const Checkpoint& c) {
  warned_ = c.warned;
  std::copy(std::begin(c.count), std::end(c.count), std::begin(run_.count));
  run_.payRefs = c.payRefs;
  for (auto it = raised_.rbegin(); it != raised_.rend(); ++it)
    if (it->first < run_.batches.size()) run_.batches[it->first].dateTime = it->second;
  while (run_.batches.size() > c.batches) {
    const ElBatchEntry& b = run_.batches.back();
    run_.batchIndex.erase(UpperAscii(b.merchId) + '\x1f' + UpperAscii(b.termId) + '\x1f' + b.oper);
    run_.batches.pop_back();
  }
  run_.payDateSeen = c.payDateSeen;
  run_.tranDate = c.tranDate;
  ELSETLASTGOODDATE(c.lastGood);
  ICHNGCHECKEMERGRESTORE(c.emerging);
  for (int* c : counted_) --*c;
  counted_.clear();
  raised_.clear();
  // Funding rows that are rolled back must not leave their balances behind.
  FUNDBALANCEFORGET();
}

bool Poster::Post(std::vector<ElLine>& lines, std::vector<std::unique_ptr<LineDraft>> drafts) {
  aheadDue_ = true;
  Checkpoint cp = Save();
  std::string what;
  try {
    // Posted again after this, a line makes its transaction afresh: a draft
    // the first try used is gone.
    if (PostGroup(lines, &drafts)) return true;
    Restore(cp);
    if (!optimistic_) return false;
    // A line of the file was posted before after all (the same file stored
    // twice): from here on the journal is read.
    OSERVER->Error();
    optimistic_ = false;
    std::vector<ElLine> again;
    for (LineState& s : st_) again.push_back(std::move(s.line));
    st_.clear();
    cp = Save();
    if (PostGroup(again)) return true;
    Restore(cp);
    return false;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // The group was rolled back as it unwound. Line by line, each its own
  // database transaction: the line that fails is reported and left out, the
  // others are posted.
  Restore(cp);
  optimistic_ = false;  // a line on its own reads the journal
  std::vector<ElLine> again;
  again.reserve(st_.size());
  for (LineState& s : st_) again.push_back(std::move(s.line));
  st_.clear();
  for (ElLine& line : again) {
    std::vector<ElLine> one{line};
    Checkpoint c = Save();
    try {
      if (!PostGroup(one)) {
        Restore(c);
        return false;
      }
      continue;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown exception";
    }
    Restore(c);
    if (line.occurrence > 0) ++leftOut_[line.digest];
    ++run_[EL_ERRORS];
    ELREPORTERROR("Error posting Elavon Core365 line",
                  "File: " + run_.name + CRLF + "Line: " + std::to_string(line.lineNo) + CRLF +
                      "Error: " + what + CRLF + "Line not posted",
                  nullptr, &line);
  }
  return true;
}

bool Poster::PostGroup(std::vector<ElLine>& lines,
                       std::vector<std::unique_ptr<LineDraft>>* drafts) {
  // The group before, with its transactions, goes while this one is posted.
  disposer_.Drop(st_);
  disposer_.Drop(pendingTrans_);
  disposer_.Drop(pendingCosts_);
  st_.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    st_.push_back({});
    LineState& s = st_.back();
    s.line = std::move(lines[i]);
    if (drafts && i < drafts->size()) s.draft = std::move((*drafts)[i]);
    if (s.draft) s.facts = std::move(s.draft->facts);
    if (!s.facts) s.facts = std::make_unique<const LineFacts>(FactsOf(s.line, run_.entity.payFac));
  }
  lines.clear();
  // A group that failed on its way leaves rows in its writer that went with
  // its rolled back transaction.
  if (writer_) writer_->Discard();
  // The lines' identities are checked against the journal (or, for a file
  // not posted before, refused by its key): their rows go in without reading
  // their keys first.
  writer_.emplace(1000000);
  writer_->checkKeysFirst = false;
  writer_->warned = &warned_;
  writer_->Reserve(st_.size());
  // Everything of the group, its reports included, stands or falls together:
  // a group that fails is posted and reported afresh by the next run.
  DbTransaction db;  // one group of lines
  if (!db.Open()) return false;
  // The group's error reports (activity rows, follow-up tasks and their
  // comments) go in with one INSERT per table per group, inside the group's
  // transaction: the same rows and ids as one by one. The holds end before
  // the transaction does, so a group that fails writes them before it rolls
  // back, as one by one did. The tasks first: their activity rows name them.
  ActivityLogHold logRows;
  ToDoTaskHold taskRows;
  SplitClock::time_point t = SplitClock::now();
  for (LineState& s : st_) Prepare(s);
  if (!optimistic_ && !ReadJournal()) return false;
  Lap("identities and journal", t);
  if (!Prefetch()) return false;
  // The server would wait for the lines' work: the next group's read goes now.
  t = SplitClock::now();
  StartReadAhead();
  Lap("read ahead: next gateway references", t);
  // The new transactions of the first lines go to the server while the
  // others are worked on: a fifth of the lines, so that the server is not
  // done with those before the rest are.
  const size_t sendAt = st_.size() / 5;
  for (size_t i = 0; i < st_.size(); ++i) {
    if (i == sendAt && i > 0) writer_->StartFlush();
    LineState& s = st_[i];
    if (s.skip) continue;
    // The last good transaction date stands in for a bad one of a later line.
    const std::string date = s.draft ? s.draft->date : QuietDate(s.line.Get("TRANSACTION_DATE"));
    if (!date.empty()) run_.tranDate = date;
    if (g_lineHook) g_lineHook(s.line.lineNo);
    PostLine(s);
  }
  Lap("lines", t);
  // The costs' contents are read beside the transactions' statements.
  std::future<std::vector<std::string>> costKeys =
      std::async(std::launch::async, [this] { return PendingCostKeys(); });
  if (!FlushTrans()) return false;
  Lap("new transactions", t);
  if (!FlushCosts(costKeys.get())) return false;
  Lap("costs", t);
  // The batches in line order, as a later run that meets these lines as
  // posted gathers them.
  for (const LineState& s : st_)
    if (s.inBatch) AddBatch(s);
  Fund();
  Lap("batches and funding", t);
  {
    // Neither lines, transactions nor reference rows change from here to
    // the journal: their texts are made beside the statements before them.
    Texts texts = StartTexts();
    if (!WriteLast(texts, t)) return false;
  }
  // A refused report is ignored, as it was one by one.
  taskRows.Flush();
  logRows.Flush();
  if (g_hook && !st_.empty()) g_hook(st_.back().line.lineNo);
  Lap("reports", t);
  const bool committed = db.Commit();
  Lap("commit", t);
  return committed;
}

bool Poster::WriteBatches(std::string& text) {
  std::vector<TFileLoad> rows;
  for (const ElBatchEntry& b : run_.batches) {
    TFileLoad row;
    row.MerchID = b.merchId;
    row.PinPadID = b.termId;
    row.Oper = b.oper;
    row.DateTime = b.dateTime;
    row.PostDate = DTNOW();
    row.TranType = "SETT";
    row.Amount = b.amount;
    row.Approved = true;
    row.RefNum = b.reference;
    row.id_Processor = run_.processorId;
    row.id_Acquirer = run_.acquirerId;
    // A settlement row is the batch of one day: the same batch number,
    // amount and reference on another day is another row. The same file
    // posted again settles the same rows.
    row.LoadKey = TFILELOADKEY({"SETT", row.RuleKey(), row.DateTime});
    rows.push_back(std::move(row));
  }
  DbTransaction db;  // one group of lines
  if (!db.Open()) return false;
  // Rows settled before their key held the date carry the rule's key: the
  // same batch on the same day is that row.
  std::map<std::string, std::string> legacy;  // rule key -> date-time
  for (size_t start = 0; start < rows.size(); start += 500) {
    Array keys;
    for (size_t i = start; i < std::min(rows.size(), start + 500); ++i)
      keys.push_back(Value(rows[i].RuleKey()));
    for (const Value& r : SQLGETLIST(
             "SELECT LoadKey,DateTime FROM `transaction` WHERE TranType='SETT' AND LoadKey IN %1",
             Value(keys)))
      if (r.IsArray() && r.Arr().size() >= 2) legacy[r.Arr()[0].Text()] = SQLTODT(XTOC(r.Arr()[1]));
  }
  if (OSERVER->NetErr()) return false;
  // No warning for a settlement row of an inactive merchant: its
  // transactions have been posted already.
  TFileLoadWriter sett(1000000);
  sett.warnInactive = false;
  sett.Reserve(rows.size());
  std::vector<size_t> tickets;
  for (TFileLoad& row : rows) {
    auto old = legacy.find(row.RuleKey());
    if (old != legacy.end() && old->second == row.DateTime) continue;
    tickets.push_back(sett.Add(std::move(row), false));
  }
  const bool flushed = sett.Flush();
  int added = 0;
  for (size_t t : tickets) added += sett.ResultOf(t).code == 'A';
  if ((!flushed && OSERVER->NetErr()) || !db.Commit()) return false;
  text = std::to_string(added) + " batch records created" + CRLF;
  return true;
}

// The folder of the company's work files. Only the run holding the
// company's posting lock writes there.
std::string WorkFolder() {
  std::string company = ELSAFENAME(CDATABASE, true).value_or("");
  if (company.empty()) company = "company";
  return PROGRAMPATH("ElavonWork/" + company + "/");
}

// The work file of a stored file: its name reduced to a plain base name in
// the company's work folder.
std::string WorkFile(const std::string& name, int64_t id) {
  std::string base = ELSAFENAME(name, true).value_or("");
  if (base.empty()) base = "DailyFile" + std::to_string(id);
  const std::string folder = WorkFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder + base + ".tmp";
}

// Work files that a run killed while reading its file left behind: removed
// when the next run starts (under the lock, so no run is reading them). The
// work folder's own files are from before the folder was kept per company.
void RemoveStaleWorkFiles() {
  std::error_code ec;
  for (const std::string& folder : {WorkFolder(), PROGRAMPATH("ElavonWork/")}) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".tmp") fs::remove(it->path(), ec);
    }
    ec.clear();
  }
}

// Reads the work file a group of lines ahead on a thread of its own, so that
// the reading and splitting of the next group, and the drafts of its lines
// (see LineDraft), are made while the server writes the group before. The
// reader touches nothing but the file, its lines and the drafts.
class LineReader {
 public:
  // A group of lines and the draft of each line (null where making it
  // failed).
  struct Group {
    std::vector<ElLine> lines;
    std::vector<std::unique_ptr<LineDraft>> drafts;
    // The lines' gateway references (see AheadRocs), unless making them failed.
    std::optional<std::vector<std::string>> rocs;
  };

  // `entity` and `name` make the lines' digests (see ElLine::digest); the
  // processor and acquirer ids and whether the entity is funded go into the
  // drafts.
  LineReader(const std::string& path, size_t chunk, std::string entity, std::string name,
             int processorId, int acquirerId, bool payFac)
      : csv_(path, "|"),
        cols_(std::make_shared<const ElColumns>(csv_.aHeaders)),
        chunk_(chunk),
        entity_(std::move(entity)),
        name_(std::move(name)),
        processorId_(processorId),
        acquirerId_(acquirerId),
        payFac_(payFac) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LineReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  std::shared_ptr<const ElColumns> Columns() const { return cols_; }

  // The next group of lines in file order; empty at the end of the file.
  // What the reading threw is thrown here.
  Group Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    if (ready_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return {};
    }
    Group group = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return group;
  }

  // The gateway references of the group Next gives next, taken from it;
  // none while that group is not read yet.
  std::optional<AheadRocs> NextRocs() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ready_.empty() || !ready_.front().rocs) return std::nullopt;
    Group& next = ready_.front();
    AheadRocs a{next.lines.front().lineNo, std::move(*next.rocs)};
    next.rocs.reset();
    return a;
  }

 private:
  void Run() {
    try {
      for (bool more = true; more;) {
        Group group;
        group.lines.reserve(chunk_);
        group.drafts.reserve(chunk_);
        while (group.lines.size() < chunk_ && (more = csv_.ReadNextRow())) {
          group.lines.emplace_back(cols_, std::move(csv_.aRow), csv_.nLineNo);
          ElLine& line = group.lines.back();
          line.digest = TFILELOADKEY({entity_, name_, line.Text()});
          line.occurrence = ++occurrences_[line.digest];
          line.key = TFILELOADKEY({line.digest, std::to_string(line.occurrence)});
          group.drafts.push_back(Draft(line));
          csv_.aRow.clear();
          csv_.aData.clear();  // the lines are posted as they come; no need to keep them
          csv_.aLineNo.clear();
        }
        group.rocs = Rocs(group);
        std::unique_lock<std::mutex> lock(mutex_);
        // Two groups ahead at most: a file is read no faster than it is posted.
        changed_.wait(lock, [&] { return stop_ || ready_.size() < 2; });
        if (stop_) return;
        if (!group.lines.empty()) ready_.push_back(std::move(group));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  // The distinct (by key) gateway references of the group's lines; none
  // when making them failed (the group then reads its own).
  static std::optional<std::vector<std::string>> Rocs(const Group& group) {
    try {
      std::vector<std::string> rocs;
      std::unordered_set<std::string_view> seen;
      std::deque<LineRefs> made;
      for (size_t i = 0; i < group.lines.size(); ++i) {
        const LineRefs& r = RefsOfLine(group.lines[i], group.drafts[i].get(), made);
        if (!r.roc.empty() && seen.insert(r.rocKey).second) rocs.push_back(r.roc);
      }
      return rocs;
    } catch (...) {
      return std::nullopt;
    }
  }

  // The draft of a line. What fails here is left to the poster, which makes
  // what it needs again and meets the failure with the line, as without
  // drafts.
  std::unique_ptr<LineDraft> Draft(const ElLine& line) const {
    try {
      return MakeDraft(line, processorId_, acquirerId_, payFac_, true);
    } catch (...) {
      return nullptr;
    }
  }

  TCSVFile csv_;
  std::shared_ptr<const ElColumns> cols_;
  size_t chunk_;
  std::string entity_, name_;
  std::unordered_map<std::string, int> occurrences_;  // of each digest so far
  std::mutex mutex_;
  std::condition_variable changed_;
  int processorId_, acquirerId_;
  bool payFac_;
  std::deque<Group> ready_;
  bool done_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

void Progress(const ElFileRun& run) {
  OPERATOR().Status(std::to_string(run.linesRead) +
                    " lines - Date: " + Date::FromText8(run.date).Display() + " File: " + run.name);
  if (KitMainWindow()) {
    g_pumping = true;
    KitPump();
    g_pumping = false;
  }
}

std::string Count(const ElFileRun& run, ElCounter c, const char* label) {
  return std::to_string(run.count[c]) + label + CRLF;
}

}  // namespace

// ---- Lines and columns ---------------------------------------------------------------------

ElColumns::ElColumns(std::vector<std::string> header) : names(std::move(header)) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = UpperAscii(ALLTRIM(names[i]));
    if (!n.empty()) index[n] = i;  // a repeated name: the later column
  }
}

long ElColumns::Find(std::string_view name) const {
  // The callers name columns as the index keeps them (upper case, trimmed).
  auto it = index.find(name);
  if (it != index.end()) return static_cast<long>(it->second);
  it = index.find(UpperAscii(ALLTRIM(name)));
  return it == index.end() ? -1 : static_cast<long>(it->second);
}

const std::string& ElLine::Get(std::string_view column) const {
  static const std::string none;
  if (!cols_) return none;
  const long i = cols_->Find(column);
  return i < 0 || static_cast<size_t>(i) >= fields_.size() ? none : fields_[static_cast<size_t>(i)];
}

bool ElLine::HasColumn(std::string_view column) const {
  return cols_ && cols_->Find(column) >= 0;
}

TagValue ElLine::AsTV() const {
  TagValue tv;
  if (!cols_) return tv;
  for (size_t i = 0; i < cols_->names.size(); ++i) {
    if (ALLTRIM(cols_->names[i]).empty()) continue;
    tv.SetValue(cols_->names[i], Value(i < fields_.size() ? fields_[i] : std::string()));
  }
  return tv;
}

std::string ElLine::Text() const {
  size_t size = fields_.size();
  for (const std::string& f : fields_) size += f.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += '|';
    out += fields_[i];
  }
  return out;
}

Decimal ELAMOUNT(const std::string& text) {
  return StrictAmount(text).value_or(Decimal());
}

std::optional<Decimal> ELCOLUMNAMOUNT(const std::string& text) {
  auto v = StrictAmount(text);
  if (!v || v->Abs() >= AmountLimit()) return std::nullopt;
  return v;
}

// ---- Runs ---------------------------------------------------------------------------------

bool ELPOSTBEGIN(const std::string& caption) {
  if (g_pumping) {
    // A timer or a click while a file is being posted.
    OPERATOR().Message(MsgKind::Stop, caption, "Elavon Core365 files are being posted already");
    return false;
  }
  if (g_depth == 0) {
    // Two workstations must not post the same files at once: the duplicate
    // tests are reads followed by writes.
    const Value got = SQLGETVALUE("SELECT GET_LOCK(%1,0)", Value(0), LockName());
    if (got.Number() != Decimal(1)) {
      OPERATOR().Message(MsgKind::Stop, caption,
                         "Elavon Core365 files are being posted on another workstation");
      return false;
    }
    RemoveStaleWorkFiles();
  }
  ++g_depth;
  return true;
}

void ELPOSTEND() {
  if (g_depth > 0 && --g_depth == 0) SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(0), LockName());
}

void ELCORE365SETCHUNK(size_t lines) {
  g_chunk = std::max<size_t>(1, lines);
}
std::vector<std::pair<std::string, double>> ELCORE365SPLITS() {
  return g_splits;
}
void ELCORE365RESETSPLITS() {
  g_splits.clear();
}
void ELCORE365SETHOOK(std::function<void(long)> hook) {
  g_hook = std::move(hook);
}

void ELCORE365SETLINEHOOK(std::function<void(long)> hook) {
  g_lineHook = std::move(hook);
}

bool ELPROCESSFILE(int64_t fileId, const ElEntity& entity) {
  if (!ELPOSTBEGIN("Elavon Load Core365 Files")) return false;
  const bool ok = ELPROCESSFILEGUARDED(fileId, entity);
  ELPOSTEND();
  return ok;
}

namespace {

bool ProcessFile(int64_t fileId, const ElEntity& entity) {
  ElFileRun run;
  run.entity = entity;
  run.fileId = fileId;
  run.payRefs.clear();
  run.batches.clear();

  SplitClock::time_point lap = SplitClock::now();
  const auto info = DAILYFILEINFO(Decimal(fileId));
  // The work file is scratch, removed once the file is posted (or by the
  // next run when this one is killed): it is written straight from the read,
  // with no copy of the file in memory, and not synced to disk, as a copy a
  // crash loses is made again by the next run.
  std::string work;
  auto dropWork = [&] {
    std::error_code ec;
    if (!work.empty()) fs::remove(work, ec);
  };
  bool read = false, written = false;
  if (info) {
    work = WorkFile(info->name, fileId);
    dropWork();  // one left from before
    read = DAILYFILEREAD(Decimal(fileId),
                         [&](std::string_view bytes) { written = ADDTOFILE(work, bytes); });
  }
  if (!info || !read) {
    dropWork();
    const std::string text = "File id = " + std::to_string(fileId);
    ERRORSQLTASKMAIL("Error retrieving Elavon file from database", text);
    OPERATOR().Message(MsgKind::Stop, "Elavon Load Core365 Files",
                       std::string("Error retrieving Elavon file from database") + CRLF + text);
    return false;
  }
  run.name = info->name;
  run.date = info->date;
  run.acquirerId = ACQIDFROMNAME("Elavon");
  run.processorId = PROIDFROMNAME("Elavon");

  if (!written) {
    dropWork();
    ERRORTASKMAIL("Error writing Elavon work file",
                  "File: " + run.name + CRLF + "Work file: " + work);
    return false;
  }
  OPERATOR().Status("Loading file " + run.name);
  Lap("file: read", lap);

  std::optional<LineReader> reader(std::in_place, work, g_chunk, run.entity.number, run.name,
                                   run.processorId, run.acquirerId, run.entity.payFac);
  Poster poster(run, reader->Columns());
  poster.ReadAheadFrom([&reader]() -> std::optional<AheadRocs> {
    return reader ? reader->NextRocs() : std::nullopt;
  });
  poster.AssumeNew(
      SQLGETVALUE("SELECT COUNT(*) FROM dailypost WHERE FileID=%1", Value(-1), Value(fileId))
          .Number()
          .IsZero());
  LineReader::Group group;
  bool ok = true;
  long failedAt = 0;
  auto post = [&]() {
    if (group.lines.empty()) return;
    const long last = group.lines.back().lineNo;
    if (!poster.Post(group.lines, std::move(group.drafts))) {
      ok = false;
      failedAt = last;
    }
    group.lines.clear();
    group.drafts.clear();
    Progress(run);
  };
  while (ok) {
    SplitClock::time_point t = SplitClock::now();
    group = reader->Next();
    Lap("waiting for the reader", t);
    if (group.lines.empty()) break;
    run.linesRead += static_cast<long>(group.lines.size());
    post();
  }
  lap = SplitClock::now();
  reader.reset();
  dropWork();
  Lap("file: reader stopped", lap);

  std::string batchText;
  if (ok && !poster.WriteBatches(batchText)) ok = false;
  Lap("file: settlement rows", lap);
  if (!ok) {
    // Nothing of the group that failed is stored; the lines before it are,
    // and the next run carries on from there.
    ERRORSQLTASKMAIL("Error posting Elavon Core365 file",
                     "File: " + run.name + CRLF + "Stopped at line " + std::to_string(failedAt) +
                         CRLF + "The file will be posted again on the next load.");
    OPERATOR().Status("");
    return false;
  }

  std::string summary = "Name: " + run.name + CRLF + "Date: " + run.date + " " +
                        std::to_string(run.linesRead) + " lines read" + CRLF;
  summary += Count(run, EL_NEW, " new added ");
  summary += batchText;
  summary += Count(run, EL_UPDATED, " tran updated ");
  summary += Count(run, EL_ADDED_ERRORS, " added with errors ");
  summary += Count(run, EL_DUPLICATE, " duplicate (by ChbkRef)");
  summary += Count(run, EL_SKIPPED_DB, " skipped (diff db)");
  summary += Count(run, EL_ERRORS, " errors ");
  summary += Count(run, EL_CHARGEBACKS, " chargebacks ");
  summary += Count(run, EL_ADJUSTMENTS, " adjustments ");
  summary += Count(run, EL_BILLING, " billing ");
  summary += Count(run, EL_SKIPPED_BILLING, " skipped billing ($0 or dup)");
  if (run.entity.payFac) summary += std::string(CRLF) + ELPOSTFUNDINGFILES(run) + CRLF;
  const std::string emerging = ICHNGCHECKEMERGREPORT();
  if (!emerging.empty()) {
    summary += std::string(CRLF) + "FAILED EMERG INTERCHANGE CHECK" + CRLF + emerging;
    ERRORTASKMAIL("Emerging Interchange Failures", summary);
  }
  ACTIVITYLOGPOST("Elavon Core365 File loaded " + std::to_string(run.linesRead) + " lines", "FILE",
                  summary);
  ELSETLASTID(entity.number, fileId);
  OPERATOR().Status("");
  Lap("file: summary", lap);
  return true;
}

}  // namespace

bool ELPROCESSFILEGUARDED(int64_t fileId, const ElEntity& entity) {
  // Nothing a file throws leaves the poster: the file is reported and its
  // entity's run stops there, as for a file that could not be posted.
  std::string what;
  try {
    return ProcessFile(fileId, entity);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  FUNDBALANCEFORGET();
  ERRORTASKMAIL("Error posting Elavon Core365 file",
                "File id = " + std::to_string(fileId) + CRLF + "Error: " + what + CRLF +
                    "The file will be posted again on the next load.");
  OPERATOR().Status("");
  return false;
}
