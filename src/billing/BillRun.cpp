#include "billing/BillRun.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <utility>

#include "billing/BillPlan.h"
#include "billing/SalesTax.h"
#include "billing/Statement.h"
#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerFunc.h"
#include "funding/Funding.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"
#include "shell/Main.h"
#include "shell/MainMenu.h"
#include "shell/Selection.h"
#include "shell/Settings.h"
#include "ui/Kit.h"

namespace {

const char* const kCRLF = "\r\n";
const char* const kTitle = "Monthly Billing";
// Merchants read, rated and charged together: one chunk is one statement
// per table (the rating reads 200 merchants a statement too).
constexpr size_t kChunk = 200;

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

std::function<void(const std::string&)>& StoreHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

BillPeriod PeriodOf(const ReportPeriod& p) {
  BillPeriod out;
  if (p.size() >= 2) {
    out.start = Date::FromText8(p[0].Text());
    out.end = Date::FromText8(p[1].Text());
  }
  return out;
}

std::string Money(const Decimal& d) {
  return d.ToFixed(2);
}

// ---- The server lock ----------------------------------------------------------------

// Held by the connection for the whole run; the server drops it when the
// connection ends, so a workstation that dies never blocks the next run.
// BILLMONTH takes it before its questions and BILLRUN again: nested holders
// on the same connection share it.
struct LockState {
  int depth = 0;
  unsigned long connection = 0;
  std::string name;
};
LockState& Lock() {
  static LockState s;
  return s;
}

class BillRunLock {
 public:
  explicit BillRunLock(std::string name) : name_(std::move(name)) {
    LockState& s = Lock();
    if (s.depth > 0 && s.name == name_ && s.connection == OSERVER->ThreadId()) {
      ++s.depth;
      held_ = true;
      return;
    }
    const Value v = SQLGETVALUE("SELECT GET_LOCK(%1, 0)", Value(), name_);
    if (OSERVER->NetErr()) {
      error_ = SQLERRORTEXT();
      return;
    }
    held_ = v.IsNumber() && v.Number() == Decimal(1);
    if (held_) s = {1, OSERVER->ThreadId(), name_};
  }
  ~BillRunLock() {
    if (!held_) return;
    LockState& s = Lock();
    if (--s.depth > 0) return;
    if (OSERVER->ThreadId() == s.connection && s.connection != 0)
      SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(), name_);
    s = {};
  }
  BillRunLock(const BillRunLock&) = delete;
  BillRunLock& operator=(const BillRunLock&) = delete;

  bool Held() const { return held_; }
  // Whether this connection still holds the lock: a lost connection loses
  // it, and a run must not go on without it.
  bool StillHeld() const {
    const Value v = SQLGETVALUE("SELECT IS_USED_LOCK(%1) = CONNECTION_ID()", Value(), name_);
    return !OSERVER->NetErr() && v.IsNumber() && v.Number() == Decimal(1);
  }
  void Refuse(const std::string& caption) const {
    if (!error_.empty())
      Stop(kTitle, "The billing run cannot start:" + std::string(kCRLF) + error_);
    else
      Stop(kTitle, "The billing of " + caption + " is being run on another workstation." +
                       kCRLF + "Try again when it has finished.");
  }

 private:
  std::string name_;
  bool held_ = false;
  std::string error_;
};

// ---- Reads for a chunk of merchants -----------------------------------------------

std::unordered_map<std::string, BillStoredStmt> ReadStored(const BillPeriod& period,
                                                           const std::vector<std::string>& merchIds) {
  std::unordered_map<std::string, BillStoredStmt> out;
  if (merchIds.empty()) return out;
  Array ids;
  for (const std::string& id : merchIds) ids.push_back(Value(id));
  const Array rows = SQLGETLIST(
      "SELECT MerchID, FeesCharges, Taxes, PrePaid, Total FROM Statements "
      "WHERE Type='MS' AND `Date`=%1 AND MerchID IN %2",
      period.Tag(), Value(ids));
  for (const Value& r : rows) {
    if (!r.IsArray() || r.ArrayPtr()->size() < 5) continue;
    const Array& a = *r.ArrayPtr();
    BillStoredStmt s;
    s.exists = true;
    s.fees = a[1].Number();
    s.tax = a[2].Number();
    s.prepaid = a[3].Number();
    s.total = a[4].Number();
    out[ALLTRIM(a[0].Text())] = s;
  }
  return out;
}

BillStoredStmt ReadStoredOne(const BillPeriod& period, const std::string& merchId) {
  auto m = ReadStored(period, {merchId});
  auto it = m.find(merchId);
  return it == m.end() ? BillStoredStmt{} : it->second;
}

// The merchants of one chunk in the merchant cache, read in one statement
// and dropped again when the chunk is done: a run over every merchant holds
// one chunk of merchant objects at a time, not all of them. (The run starts
// with the cache flushed, so the objects it drops are its own.)
class ChunkMerchants {
 public:
  explicit ChunkMerchants(const std::vector<std::string>& ids) : ids_(ids) { MERCHCACHELOAD(ids_); }
  ~ChunkMerchants() {
    for (const std::string& id : ids_) MERCHCACHECLEAR(id);
  }
  ChunkMerchants(const ChunkMerchants&) = delete;
  ChunkMerchants& operator=(const ChunkMerchants&) = delete;

 private:
  const std::vector<std::string>& ids_;
};

// ---- The statement record --------------------------------------------------------------

Array NewRecord(const MerchantCls& m, const std::string& caption, const Date& chargeDate,
                const std::string& message) {
  Array stmt(stmtel::Count);
  STMTSET(stmt, stmtel::Type, Value("MS"));
  STMTSET(stmt, stmtel::MerchID, Value(m.MerchID()));
  STMTSET(stmt, stmtel::Combined, Value(m.Plan() > Decimal(1)));
  STMTSET(stmt, stmtel::Address,
          Value(Array{Value(m.Name()), Value(m.Adrs1()), Value(m.Adrs2()), Value(m.Adrs3()),
                      Value(m.Adrs4())}));
  std::string contact;
  if (DealerRef d = DEALER(m.Dealer().ToInt64())) contact = d->ServiceContact();
  STMTSET(stmt, stmtel::Contact, Value(contact));
  STMTSET(stmt, stmtel::Title, Value(caption));
  STMTSET(stmt, stmtel::Fees, Value(Decimal()));
  STMTSET(stmt, stmtel::Tax, Value(Decimal()));
  STMTSET(stmt, stmtel::Total, Value(Decimal()));
  STMTSET(stmt, stmtel::ChargeDate, Value(chargeDate));
  STMTSET(stmt, stmtel::PrePaid, Value(Decimal()));
  STMTSET(stmt, stmtel::Message, Value(message));
  STMTSET(stmt, stmtel::CardRows, Value(Array{}));
  Array zeros;
  for (int i = 0; i < 9; ++i) zeros.push_back(Value(Decimal()));
  STMTSET(stmt, stmtel::Deposits, Value(zeros));
  STMTSET(stmt, stmtel::Batches, Value(Array{}));
  STMTSET(stmt, stmtel::Other, Value(Array{}));
  STMTSET(stmt, stmtel::AddOn, Value(Array{}));
  STMTSET(stmt, stmtel::Dealer, Value(Array{}));
  STMTSET(stmt, stmtel::CardFees, Value(Decimal()));
  return stmt;
}

Value Row3(const std::string& description, const Decimal& amount, const Value& third) {
  return Value(Array{Value(description), Value(amount), third});
}

// The statement's row. Its texts are bound, not escaped into the statement:
// the HTML and PDF of a statement are tens of kilobytes.
std::string UpsertSql(size_t rows) {
  std::string sql =
      "INSERT INTO Statements (MerchID, Type, `Date`, Title, FeesCharges, Taxes, PrePaid, Total, "
      "CardFees, Statement, StatePDF, DTPosted, StmtData) VALUES ";
  for (size_t i = 0; i < rows; ++i) sql += i ? ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                             : "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  return sql +
         " ON DUPLICATE KEY UPDATE "
         "Title=VALUES(Title), FeesCharges=VALUES(FeesCharges), Taxes=VALUES(Taxes), "
         "PrePaid=VALUES(PrePaid), Total=VALUES(Total), CardFees=VALUES(CardFees), "
         "Statement=VALUES(Statement), StatePDF=VALUES(StatePDF), DTPosted=VALUES(DTPosted), "
         "StmtData=VALUES(StmtData)";
}

void AddRowValues(Array& values, const BillPeriod& period, const Array& stmt,
                  const std::string& html, const std::string& pdf) {
  for (Value v :
       {Value(STMTEL(stmt, stmtel::MerchID).Text()), Value(STMTEL(stmt, stmtel::Type).Text()),
        Value(period.Tag()), Value(STMTEL(stmt, stmtel::Title).Text()),
        Value(STMTEL(stmt, stmtel::Fees).Number()), Value(STMTEL(stmt, stmtel::Tax).Number()),
        Value(STMTEL(stmt, stmtel::PrePaid).Number()), Value(STMTEL(stmt, stmtel::Total).Number()),
        Value(STMTEL(stmt, stmtel::CardFees).Number()), Value(html), Value(pdf),
        Value(DATETOSQL(STMTEL(stmt, stmtel::ChargeDate).DateValue())), Value(ARRTOSTR(stmt))})
    values.push_back(std::move(v));
}

bool StoreStatement(const BillPeriod& period, const Array& stmt, const std::string& html,
                    const std::string& pdf) {
  static SQLBound upsert(UpsertSql(1));
  Array values;
  AddRowValues(values, period, stmt, html, pdf);
  return upsert.Execute(values);
}

// The change of a stored statement, kept for the change report when its
// total changed.
void KeepDiff(BillRunState& st, const Array& stmt, const BillStoredStmt& old) {
  if (!st.keepDiffs) return;
  BillDiffRow diff;
  diff.merchId = STMTEL(stmt, stmtel::MerchID).Text();
  diff.fees = (STMTEL(stmt, stmtel::Fees).Number() - old.fees).Round(2);
  diff.tax = (STMTEL(stmt, stmtel::Tax).Number() - old.tax).Round(2);
  diff.prepaid = (STMTEL(stmt, stmtel::PrePaid).Number() - old.prepaid).Round(2);
  diff.total = (STMTEL(stmt, stmtel::Total).Number() - old.total).Round(2);
  diff.isNew = !old.exists;
  if (!diff.total.IsZero()) st.diffs.push_back(std::move(diff));
}

}  // namespace

// ---- Run state -------------------------------------------------------------------------

BillRunState& BILLRUNSTATE() {
  static BillRunState s;
  return s;
}

void BILLRUNSETSTOREHOOK(std::function<void(const std::string& merchId)> hook) {
  StoreHook() = std::move(hook);
}

std::string BILLRUNLOCKNAME(const BillPeriod& period) {
  // Server lock names hold 64 characters; a long database name is hashed.
  std::string db = CDATABASE;
  if (db.size() > 30) db = MD5HEX(db);
  return "corvanta.billing." + db + "." + period.Tag();
}

// ---- First activity -----------------------------------------------------------------------

std::map<std::string, Date> BILLFIRSTTRANMANY(const std::vector<std::string>& merchIds) {
  std::map<std::string, Date> out;
  Array all;
  for (const auto& id : merchIds) all.push_back(Value(id));
  for (const Array& part : SQLINPARTS(all, 500)) {
    for (const char* sql :
         {"SELECT MerchantID, MIN(DateTime) FROM `transaction` WHERE MerchantID IN %1 "
          "AND DateTime>'1900-01-01' GROUP BY MerchantID",
          "SELECT MerchantID, MIN(DateTime) FROM posttran WHERE MerchantID IN %1 "
          "AND DateTime>'1900-01-01' GROUP BY MerchantID"}) {
      for (const Value& r : SQLGETLIST(sql, Value(part))) {
        if (!r.IsArray() || r.ArrayPtr()->size() < 2) continue;
        const Array& a = *r.ArrayPtr();
        const Date d = SQLTODATE(a[1].Text());
        if (d.IsEmpty()) continue;
        const std::string id = ALLTRIM(a[0].Text());
        auto it = out.find(id);
        if (it == out.end() || d < it->second) out[id] = d;
      }
    }
  }
  return out;
}

Date BILLFIRSTTRAN(const std::string& merchId) {
  if (!SQLCONNECTED()) return Today();
  const auto m = BILLFIRSTTRANMANY({merchId});
  auto it = m.find(merchId);
  return it == m.end() ? Today() : it->second;
}

// ---- The merchant list ---------------------------------------------------------------------

std::vector<std::string> BILLGETMERCHLIST(bool all) {
  const std::string types = SETTLOAD("Bill Types", Value("A")).Text();
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const Value& r :
       SQLGETLIST("SELECT MerchID, Name, Status FROM merchant ORDER BY MerchID")) {
    if (!r.IsArray() || r.ArrayPtr()->size() < 3) continue;
    const Array& a = *r.ArrayPtr();
    const std::string status = ALLTRIM(a[2].Text());
    if (status.empty() || types.find(status) == std::string::npos) continue;
    ids.push_back(ALLTRIM(a[0].Text()));
    names.push_back(ALLTRIM(a[1].Text()));
  }
  if (all) return ids;
  SelPairs pairs;
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string id = ids[i];
    id.resize(8, ' ');
    pairs.emplace_back(id + " - " + names[i], false);
  }
  if (!GETSELMULTI(pairs, "Select Merchant ID's to produce statements for")) return {};
  std::vector<std::string> chosen;
  for (const auto& [caption, ticked] : pairs)
    if (ticked) chosen.push_back(ALLTRIM(caption.substr(0, 8)));
  return chosen;
}

// ---- The run dialog --------------------------------------------------------------------------

std::string BILLCURRENTBILLING(const std::string& caption) {
  BillRunState& st = BILLRUNSTATE();
  kit::Window w("CurrentBill", "Current Billing Cycle", 370, 280, kit::WindowType::Modal);
  kit::Control& l1 = w.AddLabel("label_1", caption, {8, 10, 350, 50});
  l1.SetFont({"", 14, false, false});
  w.AddCheckBox("checkbox_1", "Print ALL Statements", {66, 20, 330, 22})
      .SetToolTip(
          "This will print all of the statements including electronic merchantsfor file copies");
  w.AddCheckBox("checkbox_2", "Print MAILED Statements", {92, 20, 330, 22})
      .SetToolTip("This causes all statements for merchants setup as mailed to be printed");
  w.AddCheckBox("checkbox_3", "Send ELECTRONIC Statements", {118, 20, 330, 22})
      .SetToolTip("This causes all electronic statements to be e-mailed");
  w.AddLabel("label_2", "Subject", {150, 10, 50, 20});
  kit::TextOptions subj;
  subj.maxLength = 40;
  w.AddTextBox("t_header", {148, 64, 290, 22}, subj)
      .SetToolTip("Add the following to the subject line of the email");
  w.AddLabel("label_3", "Body", {178, 10, 50, 20});
  kit::TextOptions body;
  body.maxLength = 60;
  w.AddTextBox("t_body", {176, 64, 290, 22}, body)
      .SetToolTip("Add the following to the body of the email");
  w.AddButton("button_1", "Process", {226, 90, 80, 28}).SetToolTip("Process the billing");
  w.AddButton("button_2", "Cancel", {226, 200, 80, 28});
  w.Set("t_header", "Value", Value(st.subject));
  w.Set("t_body", "Value", Value(st.message));

  // The e-mail rows show only while e-mail is ticked.
  auto showMail = [&w] {
    const bool on = w.Get("checkbox_3", "Value").Logical();
    for (const char* c : {"label_2", "t_header", "label_3", "t_body"}) w[c].SetVisible(on);
  };
  std::string action;
  w.On("", kit::Action::Init, [&](const kit::Event&) { showMail(); });
  w.On("checkbox_3", kit::Action::Change, [&](const kit::Event&) { showMail(); });
  w.On("button_1", kit::Action::Click, [&](const kit::Event&) {
    action = "B";
    if (w.Get("checkbox_1", "Value").Logical()) action += "F";
    if (w.Get("checkbox_2", "Value").Logical()) action += "M";
    if (w.Get("checkbox_3", "Value").Logical()) {
      action += "E";
      st.subject = w.Get("t_header", "Value").Text();
      st.message = w.Get("t_body", "Value").Text();
    }
    w.Release();
  });
  w.On("button_2", kit::Action::Click, [&](const kit::Event&) {
    action.clear();
    w.Release();
  });
  showMail();
  w.Activate();
  return action;
}

// ---- Storing one statement ---------------------------------------------------------------

BillPostOutcome BILLPOSTSTATEMENT(const BillPeriod& period, const Array& stmt,
                                  const std::string& html, const std::string& pdf,
                                  const StmtCharges* charges,
                                  const std::optional<BillStoredStmt>& stored,
                                  const BillStmtMail* mail) {
  BillRunState& st = BILLRUNSTATE();
  const std::string merchId = STMTEL(stmt, stmtel::MerchID).Text();
  const BillStoredStmt old = stored ? *stored : ReadStoredOne(period, merchId);

  // A statement the server refused changed nothing that is stored: it has
  // no place in the change report.
  auto keepDiff = [&] { KeepDiff(st, stmt, old); };

  BillPostOutcome out;
  out.isNew = !old.exists;
  if (!st.update) {
    keepDiff();
    return out;
  }

  std::vector<const StmtCharges*> tagged;
  if (charges) tagged.push_back(charges);
  bool mailed = false, mailedBefore = false;
  TagOutcome t = BILLSTOREWITHCHARGES(period, tagged, [&](std::string* error) {
    mailed = mailedBefore = false;
    if (!StoreStatement(period, stmt, html, pdf)) {
      *error = SQLERRORTEXT();
      return false;
    }
    if (mail) {
      // The statement's row says it was e-mailed, in the mail's transaction.
      if (!SQLEXEC(SQLSUBSTITUTE("UPDATE Statements SET Mailed=%4 WHERE MerchID=%1 AND Type=%2 "
                                 "AND `Date`=%3" +
                                     std::string(mail->again ? "" : " AND Mailed IS NULL"),
                                 merchId, STMTEL(stmt, stmtel::Type).Text(), period.Tag(),
                                 DTTOSQL(DTNOW())),
                   error))
        return false;
      if (!mail->again && OSERVER->AffectedRows() == 0) {
        mailedBefore = true;
      } else {
        if (!MAILSEND(mail->recipient, mail->subject, mail->body, merchId, true)) {
          *error = "The statement e-mail could not be queued";
          return false;
        }
        mailed = true;
      }
    }
    if (StoreHook()) StoreHook()(merchId);
    return true;
  });
  if (!t.ok) {
    out.error = t.error.empty() ? "The statement could not be stored" : t.error;
    Stop(kTitle, std::string(old.exists ? "SQL Error on Statement UPDATE"
                                        : "SQL Error on Statement APPEND") +
                     kCRLF + out.error);
    return out;
  }
  keepDiff();
  out.stored = true;
  out.mailQueued = mailed;
  out.mailedBefore = mailedBefore;
  return out;
}

// ---- The run -------------------------------------------------------------------------------
// BILLRUN reads as the run's steps: start (lock, run file, log), then per
// chunk of merchants select, rate and read their charges, then per merchant
// build the record, price its tax, render, store, deliver and report it, and
// at the end the change report, the billing report with the collection
// files, and the log.

namespace {

// What the steps of one run share.
struct RunContext {
  RunContext(const BillRunOptions& options, BillRunResult& result)
      : o(options), st(BILLRUNSTATE()), res(result) {}
  const BillRunOptions& o;
  BillRunState& st;
  BillRunResult& res;
  BillPeriod period;
  std::string caption;
  Date chargeDate;
  std::string fileName;  // the run file's name, spaces made "_"
  std::ofstream runFile;
  std::string billTypes;  // "Bill Types"
  SalesTaxSettings tax;
  bool entire = false;   // not a selected-merchants run
  bool deliver = false;  // the current run of every merchant delivers
  std::string count;     // the merchants listed, as text
  bool stopped = false;  // the connection and the month's lock were lost
};

// A merchant of a chunk that is billed.
struct Billable {
  size_t position = 0;  // in the run's list
  std::string id;
  MerchantRef m;
  int billType = 0;
  bool planBilling = false;
};

// The run state and the run file with its head, the log's first lines.
void StartRun(RunContext& c) {
  const BillRunOptions& o = c.o;
  c.st.update = o.update && !o.preview;
  c.st.keepDiffs = o.keepDiffs || (!o.current && !o.preview && !o.selected);
  c.st.diffs.clear();
  c.st.subject = o.subject;
  c.st.message = o.message;
  BILLSTATUSCLEAR();

  c.fileName = "Billing " + c.caption + ".htm";
  std::replace(c.fileName.begin(), c.fileName.end(), ' ', '_');
  // A preview's run file is there only to be opened: it goes with the other
  // documents opened for the operator into the "Temp" work folder, not among
  // the program's own files.
  c.res.runFile = PROGRAMPATH((o.preview ? "Temp/" : "") + FILESAFENAME(c.fileName));
  if (o.preview) {
    std::error_code ec;
    std::filesystem::create_directories(PROGRAMPATH("Temp"), ec);
  }
  std::string head = "<h1>Monthly Statements " + c.caption +
                     (o.selected ? " (selected" : " (all") + " merchants)</h1><BR>";
  if (!c.st.update) head += "<h2>*** Database/website not updated ***</h2><br>";
  MEMOWRIT(c.res.runFile, head);
  c.runFile.open(c.res.runFile, std::ios::binary | std::ios::app);

  CACHEFLUSH(true);
  const std::vector<std::string>& ids = o.merchIds;
  c.res.listed = static_cast<int>(ids.size());
  // The log names the month it is for (a preview's caption has no year).
  if (!c.period.start.IsEmpty() && !c.period.end.IsEmpty())
    BILLSTATUSREPORT("Billing " + c.caption + ": " + MONTHNAME(c.period.start) + " " +
                     std::to_string(c.period.start.Year()) + ", " + c.period.start.Display() +
                     " to " + c.period.end.AddDays(-1).Display() +
                     (c.st.update ? "" : " (nothing stored)"));
  BILLSTATUSREPORT(std::to_string(ids.size()) + " merchants selected");

  c.billTypes = SETTLOAD("Bill Types", Value("A")).Text();
  c.tax = SALESTAXSETTINGS();
  c.entire = !o.selected;
  c.deliver = o.current && c.entire;
  c.count = std::to_string(ids.size());
  // What outlives a chunk is a report row and a difference row per merchant
  // at most; room for them at once, not grown by doubling.
  if (c.entire) c.res.rows.reserve(ids.size());
  if (c.st.keepDiffs) c.st.diffs.reserve(ids.size());
}

// Select: the merchants of a chunk that are billed, each skipped one logged.
std::vector<Billable> SelectBillable(const RunContext& c, const std::vector<std::string>& chunk,
                                     size_t from) {
  const std::map<std::string, Date> first = BILLFIRSTTRANMANY(chunk);
  std::vector<Billable> out;
  for (size_t i = 0; i < chunk.size(); ++i) {
    const std::string& id = chunk[i];
    MerchantRef m = MERCHANT(id);
    if (!m) {
      BILLSTATUSREPORT(id + " " + "Error loading merchant data");
      Stop(kTitle, std::string("Error loading merchant data") + kCRLF + "MerchantID : " + id);
      continue;
    }
    const std::string status = ALLTRIM(m->Status());
    if (status.empty() || c.billTypes.find(status) == std::string::npos) {
      BILLSTATUSREPORT(id + " " + "Not billable status: " + status);
      continue;
    }
    const int billType = static_cast<int>(m->Plan().ToInt64());
    auto f = first.find(id);
    const Date firstDate = f == first.end() ? Today() : f->second;
    // The period's end is the first day after it: activity that starts
    // on that day (and "none", counted as today, when the month is billed
    // on the 1st) is not activity of the month billed.
    if (firstDate >= c.period.end && billType != 3) {
      BILLSTATUSREPORT(id + " " + "Skipped - First Tran:" +
                       (f == first.end() || firstDate == Today() ? std::string("None")
                                                                 : firstDate.Text8()));
      continue;
    }
    out.push_back({from + i, id, m, billType, billType < 3 || billType >= 5});
  }
  return out;
}

// Rate: the plan calculators of the chunk's plan merchants, by ID.
struct ChunkRating {
  std::vector<BillPlanRef> plans;
  std::unordered_map<std::string, TBillPlan*> planOf;
  std::string error;  // the month could not be read
};
ChunkRating RateChunk(const RunContext& c, const std::vector<Billable>& billed) {
  ChunkRating r;
  std::vector<std::string> planIds;
  for (const Billable& b : billed)
    if (b.planBilling) planIds.push_back(b.id);
  r.plans = BILLPLANCALCMANY(planIds, c.period, {}, &r.error);
  if (!r.error.empty())
    Stop(kTitle, "The month's transactions could not be read:" + std::string(kCRLF) + r.error);
  for (size_t i = 0; i < planIds.size(); ++i) r.planOf[planIds[i]] = r.plans[i].get();
  return r;
}

// The figures of a merchant's statement before tax: the record, the fee
// total, the prepaid amount and the merchant's charge categories.
struct Figures {
  Array stmt;
  Decimal fees;
  Decimal prepaid;
  // The merchant's amounts by category join the run's categories only with
  // its statement: a merchant suppressed, not billed or whose statement was
  // refused is on no report row, and its amounts would otherwise stand on
  // the report as "UNCATEGORIZED CHARGES".
  std::vector<std::pair<std::string, Decimal>> cats;
};

// The plan's share of the record: card rows, batches, deposits and their
// fees, platform fees.
void AddPlanFigures(const Billable& b, const TBillPlan& plan, Figures& f, Array& other,
                    Array& dealerRows, Array& deposits) {
  const MerchantCls& m = *b.m;
  f.fees = f.fees + plan.Fees;
  f.cats.emplace_back("PAYFAC CARD PROCESSING", plan.Fees);
  f.prepaid = plan.UserFee + plan.PrePaid();
  STMTSET(f.stmt, stmtel::CardRows, Value(plan.TransArray()));
  Array batches;
  for (const auto& line : plan.Batches) batches.push_back(Value(line));
  STMTSET(f.stmt, stmtel::Batches, Value(batches));
  STMTSET(f.stmt, stmtel::CardFees, Value(plan.CardFees));
  for (const BillOthrChg& ch : plan.OthrChg)
    other.push_back(Row3(ch.description, ch.amount, Value(ch.dealerCost)));
  const auto& dep = plan.Deposit;
  const Decimal batchFees =
      ((dep[1] + dep[3]) * m.BatchFee() + dep[6] * m.ExtraBalFee() / Decimal(100)).Round(2);
  if (!batchFees.IsZero()) {
    f.fees = f.fees + batchFees;
    f.cats.emplace_back("BATCH FEES", batchFees);
  }
  deposits = Array{Value(dep[1]), Value(dep[2]), Value(dep[3]), Value(dep[4]),
                   Value(dep[6]), Value(batchFees), Value(Decimal()), Value(Decimal())};
  if (MERCHISFUNDING(b.id)) {
    const Decimal depFee =
        (dep[5] * MERCHVALUE("FundDepFee", b.id, Value(Decimal())).Number()).Round(2);
    deposits[6] = Value(dep[5]);
    deposits[7] = Value(depFee);
    f.fees = f.fees + depFee;
    f.cats.emplace_back("FUNDING DEPOSIT FEE", depFee);
  }
  if (!plan.PlatFee.IsZero() || !plan.PlatChrg.IsZero()) {
    const Decimal plat = plan.PlatFee + plan.PlatChrg;
    dealerRows.push_back(Row3("Platform Fees", plat, Value(Decimal())));
    f.cats.emplace_back("PLATFORM CHARGES", plat);
    f.fees = f.fees + plat;
    if (!plan.PlatFee.IsZero()) {
      f.prepaid = f.prepaid + plan.PlatFee;
      dealerRows.push_back(Row3("Paid by cardholders", -plan.PlatFee, Value(Decimal())));
    }
    if (!plan.PlatChrg.IsZero()) {
      f.prepaid = f.prepaid + plan.PlatChrg;
      dealerRows.push_back(Row3("Deducted from deposits", -plan.PlatChrg, Value(Decimal())));
    }
  }
}

// The record of a merchant's statement with every charge on it, before tax;
// nullopt when its bill is suppressed (logged).
std::optional<Figures> BuildFigures(const RunContext& c, const Billable& b, const TBillPlan* plan,
                                    const StmtCharges& ch) {
  Figures f;
  f.stmt = NewRecord(*b.m, c.caption, c.chargeDate, c.st.message);
  // One-time charges first, then the plan's own extra charges.
  Array other;
  for (const OtherCharge& oc : ch.other)
    other.push_back(Row3(oc.description, oc.amount, Value(oc.dlrCost)));
  Array dealerRows;
  Array deposits = STMTEL(f.stmt, stmtel::Deposits).Arr();
  if (plan) AddPlanFigures(b, *plan, f, other, dealerRows, deposits);
  STMTSET(f.stmt, stmtel::Deposits, Value(deposits));

  // Dealer charges.
  for (const DealerChargeLine& d : ch.dealer) {
    dealerRows.push_back(Row3(d.description, d.sum, Value(Decimal(d.count))));
    f.fees = f.fees + d.sum;
    f.cats.emplace_back("DEALER CHARGES", d.sum);
  }

  if ((MERCHSUPRESSBILLING(b.id) || !b.planBilling) && f.fees <= Decimal() && other.empty() &&
      dealerRows.empty()) {
    BILLSTATUSREPORT(b.billType == 3 ? b.id + "  no-billing Billing Type"
                                     : b.id + "  bill surpressed for no activity");
    return std::nullopt;
  }
  if (b.billType != 3) {
    other.push_back(Row3("ACCOUNT MAINTENANCE", b.m->MaintFee(), Value(Decimal())));
    other.push_back(Row3("STATEMENT CHARGE", b.m->StateFee(), Value(Decimal())));
  }
  for (const Value& r : other) {
    const Array& a = r.Arr();
    f.fees = f.fees + a[1].Number();
    f.cats.emplace_back(a[0].Text(), a[1].Number());
  }
  STMTSET(f.stmt, stmtel::Other, Value(other));
  STMTSET(f.stmt, stmtel::Dealer, Value(dealerRows));
  return f;
}

// The statement's totals with the sales tax in force on the period's end
// date (a month's is the first day of the next month); false (logged) when
// the rate cannot be decided.
struct Totals {
  Decimal fees, tax, prepaid, total;
};
std::optional<Totals> PriceTax(const RunContext& c, const std::string& id, Figures& f) {
  const SalesTax rate = SALESTAXON(c.period.end, c.tax, SALESTAXMERCHPROV(id, c.tax.provider));
  if (!rate.ok) {
    BILLSTATUSREPORT(id + " Not billed: " + rate.error);
    return std::nullopt;
  }
  Totals t;
  t.fees = f.fees.Round(2);
  t.prepaid = f.prepaid.Round(2);
  t.tax = SALESTAXAMOUNT(t.fees - t.prepaid, rate.rate);
  t.total = t.fees + t.tax - t.prepaid;
  STMTSET(f.stmt, stmtel::Fees, Value(t.fees));
  STMTSET(f.stmt, stmtel::Tax, Value(t.tax));
  STMTSET(f.stmt, stmtel::PrePaid, Value(t.prepaid));
  STMTSET(f.stmt, stmtel::Total, Value(t.total));
  return t;
}

// Render: the HTML and PDF forms (a PDF that cannot be made is logged and
// stored empty).
struct Rendered {
  std::string html, pdf;
};
Rendered RenderStatement(const std::string& id, const Array& stmt, TBillPlan* plan) {
  // Both forms show the same settings and merchant values: read once.
  const StmtFacts facts = STMTFACTS(stmt, plan);
  Rendered r;
  r.html = STMTHTMLPAGE(stmt, plan, facts);
  std::string pdfError;
  std::optional<std::string> pdf = STMTPDFBASE64(stmt, plan, facts, &pdfError);
  if (!pdf) BILLSTATUSREPORT(id + " PDF statement not made: " + pdfError);
  r.pdf = pdf ? std::move(*pdf) : std::string();
  return r;
}

// How an electronic statement goes out: queued in the statement's own
// transaction, or noted as undeliverable.
struct MailPlan {
  std::optional<BillStmtMail> mail;
  bool noAddress = false;
  bool badAddress = false;
};
MailPlan PlanMail(const RunContext& c, const Billable& b, const Totals& t,
                  const std::string& html) {
  MailPlan p;
  const bool collectable = t.total > Decimal(1);
  const bool electronic = b.m->StateType() == Decimal(2);
  if (c.deliver && collectable && electronic && c.o.sendElectronic &&
      !MERCHCARGO(b.id)->Flag("NoBillNotify")) {
    const std::string email = ALLTRIM(b.m->Email());
    if (email.empty())
      p.noAddress = true;
    else if (!MAILCHECKADRS(email, true))
      p.badAddress = true;
    else
      p.mail = BillStmtMail{email, c.st.subject, html, c.o.resendMailed};
  }
  return p;
}

// A statement's store counted: its categories join the run's, its
// mail and a mail sent before noted. False (logged) when it was not stored
// in a run that stores: not delivered, not reported.
bool CountStored(RunContext& c, const Billable& b, const Figures& f, const BillPostOutcome& post) {
  if (c.st.update && !post.stored) {
    // Not stored means its charges are not tagged: billing it anyway
    // would bill them again next month. A later run of the month bills it.
    ++c.res.storeErrors;
    BILLSTATUSREPORT(b.id + " Statement not stored: " + post.error);
    return false;
  }
  ++c.res.statements;
  for (const auto& [d, a] : f.cats) c.res.totals.AddCharge(d, a);
  if (post.stored) ++c.res.stored;
  if (post.mailQueued) ++c.res.mailed;
  if (post.mailedBefore) BILLSTATUSREPORT(b.id + " Statement e-mailed before, not sent again");
  return true;
}

// Store: the statement, its charge tags and its mail in one transaction.
// False when it was not stored (not delivered, not reported); a lost
// connection stops the run.
bool StoreMerchant(RunContext& c, const Billable& b, const Figures& f, const Rendered& r,
                   const StmtCharges& ch, const BillStoredStmt& stored, const MailPlan& mail) {
  return CountStored(c, b, f,
                     BILLPOSTSTATEMENT(c.period, f.stmt, r.html, r.pdf, &ch, stored,
                                       mail.mail ? &*mail.mail : nullptr));
}

// Deliver: the current run's printed copies and the notes of electronic
// statements that could not be mailed.
void DeliverStatement(RunContext& c, const Billable& b, const Array& stmt, const Totals& t,
                      const std::string& html, const MailPlan& mail) {
  if (!c.deliver || !(t.total > Decimal(1))) return;
  const bool electronic = b.m->StateType() == Decimal(2);
  if (c.o.printAll) {
    if (PRINTSTATEMENT(stmt, false, true))
      ++c.res.printed;
    else
      BILLSTATUSREPORT(b.id + " Statement not printed");
  }
  if (electronic) {
    if (mail.noAddress)
      ACTIVITYLOGPOST(b.id + " is set up for electronic" +
                          " delivery but has no e-mail address on file",
                      "BILLING");
    else if (mail.badAddress)
      MAILSEND(ALLTRIM(b.m->Email()), c.st.subject, html, b.id, true);  // it reports the address
  } else if (c.o.printMailed) {
    if (PRINTSTATEMENT(stmt, false, false))
      ++c.res.printed;
    else
      BILLSTATUSREPORT(b.id + " Statement not printed");
  }
}

// Report: the merchant's row of the billing report.
void AddReportRow(RunContext& c, const Billable& b, const Totals& t) {
  const MerchantCls& m = *b.m;
  BillReportRow row;
  row.merchId = b.id;
  row.name = m.Name();
  row.fees = t.fees;
  row.tax = t.tax;
  row.total = t.total;
  row.bankInst = m.BankInst();
  row.bankTransit = m.BankTransit();
  row.bankAcct = m.BankAcct();
  row.chargeDate = c.chargeDate;
  row.dealerId = STRT(m.Dealer());
  row.payType = static_cast<int>(m.PayType().ToInt64());
  row.prepaid = t.prepaid;
  c.res.rows.push_back(std::move(row));
}

// Whether the run goes on after a statement was not stored: a lost
// connection has lost the month's lock too.
bool LockStillHeld(RunContext& c, const BillRunLock& lock, const std::string& id) {
  if (lock.StillHeld()) return true;
  c.stopped = true;
  BILLSTATUSREPORT("Billing stopped: the connection to the server was lost");
  if (!id.empty())
    Stop(kTitle, std::string("The connection to the server was lost; billing stopped at ") + id +
                     "." + kCRLF +
                     "Run the month again: statements stored so far are replaced, "
                     "nothing is billed twice.");
  return false;
}

// A merchant of a chunk made ready to store: its record with its totals,
// its forms and its mail. The lines logged while it was made wait with it
// and join the log when it is stored, so the log reads merchant by merchant
// however its chunk was stored.
struct Prepared {
  const Billable* b = nullptr;
  std::string lines;
  TBillPlan* plan = nullptr;
  std::optional<Figures> f;  // none: not billed (logged)
  Totals t;
  Rendered r;
  MailPlan mail;
};

// Prepare: the plan's figures, the record, its tax, its forms and its mail.
Prepared PrepareMerchant(RunContext& c, const Billable& b, const ChunkRating& rating,
                         const ChargeSet& charges) {
  OPERATOR().Status(b.id + "[" + std::to_string(b.position + 1) + " of " + c.count + "] ");
  KitPump();
  Prepared p;
  p.b = &b;
  const size_t mark = BILLSTATUSMARK();
  if (b.planBilling) {
    auto it = rating.planOf.find(b.id);
    p.plan = it == rating.planOf.end() ? nullptr : it->second;
    if (!p.plan) {
      // A known plan without figures is a month that could not be read:
      // not billed now, billed by the next run of the month.
      BILLSTATUSREPORT(!rating.error.empty() && GETBILLPLAN(MERCHBILLPLAN(b.id))
                           ? b.id + " Not billed: the month's transactions could not be read: " +
                                 rating.error
                           : b.id + " Error loading billing plan " + MERCHBILLPLAN(b.id));
      p.lines = BILLSTATUSCUT(mark);
      return p;
    }
  }
  p.f = BuildFigures(c, b, p.plan, charges.For(b.id));
  if (p.f) {
    const std::optional<Totals> t = PriceTax(c, b.id, *p.f);
    if (t) {
      p.t = *t;
      p.r = RenderStatement(b.id, p.f->stmt, p.plan);
      p.mail = PlanMail(c, b, p.t, p.r.html);
    } else {
      p.f.reset();
    }
  }
  p.lines = BILLSTATUSCUT(mark);
  return p;
}

// Whether a chunk's statements may go to the server together: a run that
// stores, with no statement mailed in its transaction and no test watching
// each statement's transaction.
bool ChunkStorable(const RunContext& c, const std::vector<Prepared>& ready) {
  if (!c.st.update || StoreHook()) return false;
  size_t statements = 0;
  for (const Prepared& p : ready) {
    if (p.f && p.mail.mail) return false;
    if (p.f) ++statements;
  }
  return statements > 1;
}

// Store a chunk: every statement of the chunk and their charge tags in one
// transaction, the rows in a few statements of many rows each. All or none:
// false leaves nothing stored or tagged, and each merchant is then stored on
// its own, with its own error.
bool StoreChunk(RunContext& c, const std::vector<Prepared>& ready, const ChargeSet& charges) {
  // Rows a statement holds: a few megabytes, well under the server's packet.
  constexpr size_t kRowsEach = 50;
  DbTransaction tx;
  if (!tx.Open()) return false;
  std::vector<const Prepared*> rows;
  std::vector<const StmtCharges*> tagged;
  for (const Prepared& p : ready)
    if (p.f) {
      rows.push_back(&p);
      tagged.push_back(&charges.For(p.b->id));
    }
  for (size_t from = 0; from < rows.size(); from += kRowsEach) {
    const size_t to = std::min(rows.size(), from + kRowsEach);
    Array values;
    values.reserve((to - from) * 13);
    for (size_t i = from; i < to; ++i)
      AddRowValues(values, c.period, rows[i]->f->stmt, rows[i]->r.html, rows[i]->r.pdf);
    SQLBound upsert(UpsertSql(to - from));
    if (!upsert.Execute(values)) return false;
  }
  if (!BILLCHARGESTAG(c.period, tagged).ok) return false;
  return tx.Commit();
}

// The rest of a merchant once it is ready: its held lines, its store (its
// own when its chunk was not stored together), its run file part, delivery
// and report row. False when the run must stop (the connection was lost).
bool FinishMerchant(RunContext& c, const BillRunLock& lock, const Prepared& p,
                    const ChargeSet& charges,
                    const std::unordered_map<std::string, BillStoredStmt>& stored,
                    bool chunkStored) {
  BILLSTATUSAPPEND(p.lines);
  if (!p.f) return true;
  const Billable& b = *p.b;
  auto s = stored.find(b.id);
  const BillStoredStmt old = s == stored.end() ? BillStoredStmt{} : s->second;
  if (chunkStored) {
    BillPostOutcome post;
    post.isNew = !old.exists;
    post.stored = true;
    KeepDiff(c.st, p.f->stmt, old);
    CountStored(c, b, *p.f, post);
  } else if (!StoreMerchant(c, b, *p.f, p.r, charges.For(b.id), old, p.mail)) {
    return LockStillHeld(c, lock, b.id);
  }
  c.runFile << "<HR>" << p.r.html;
  BILLSTATUSREPORT(b.id + " Bill generated $" + Money(p.t.fees));
  if (c.entire) {
    DeliverStatement(c, b, p.f->stmt, p.t, p.r.html, p.mail);
    AddReportRow(c, b, p.t);
  }
  return true;
}

// One chunk of merchants: select, rate, read their charges and stored
// statements, prepare each, store them together (or each on its own), then
// deliver and report each.
void BillChunk(RunContext& c, const BillRunLock& lock, size_t from, size_t to) {
  const std::vector<std::string>& ids = c.o.merchIds;
  const std::vector<std::string> chunk(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                       ids.begin() + static_cast<std::ptrdiff_t>(to));
  const ChunkMerchants cached(chunk);
  const std::vector<Billable> billed = SelectBillable(c, chunk, from);
  // Nobody of the chunk is billed: nothing to rate or read (an empty list
  // would read the charges of every merchant).
  if (billed.empty()) return;

  const ChunkRating rating = RateChunk(c, billed);
  std::vector<std::string> billedIds;
  for (const Billable& b : billed) billedIds.push_back(b.id);
  const ChargeSet charges = BILLCHARGESREADSET(c.period, billedIds);
  if (!charges.ok) {
    // Without the charges no statement of the chunk would be right.
    for (const auto& id : billedIds)
      BILLSTATUSREPORT(id + " Charges could not be read: " + charges.error);
    Stop(kTitle, "The charges could not be read:" + std::string(kCRLF) + charges.error);
    LockStillHeld(c, lock, "");
    return;
  }
  const auto stored = ReadStored(c.period, billedIds);
  std::vector<Prepared> ready;
  ready.reserve(billed.size());
  for (const Billable& b : billed) ready.push_back(PrepareMerchant(c, b, rating, charges));
  const bool storable = ChunkStorable(c, ready);
  const bool together = storable && StoreChunk(c, ready, charges);
  // A chunk refused for a lost connection lost the month's lock with it:
  // no statement of it is stored on its own without the lock.
  if (storable && !together && !lock.StillHeld()) {
    for (const Prepared& p : ready) {
      BILLSTATUSAPPEND(p.lines);
      if (p.f) {
        LockStillHeld(c, lock, p.b->id);
        return;
      }
    }
  }
  for (const Prepared& p : ready)
    if (!FinishMerchant(c, lock, p, charges, stored, together)) return;
}

// The end of the run: the change report, the billing report with the
// collection files, the run file opened, the log shown.
void FinishRun(RunContext& c) {
  const BillRunOptions& o = c.o;
  BillRunResult& res = c.res;
  c.runFile.close();
  res.diffs = std::move(c.st.diffs);
  c.st.diffs = {};
  c.st.keepDiffs = true;

  BillRunInfo info;
  info.kind = o.preview   ? BillRunInfo::Kind::Preview
              : o.current ? BillRunInfo::Kind::Current
                          : BillRunInfo::Kind::Previous;
  info.selected = o.selected;
  info.update = c.st.update;
  info.period = c.period;
  info.caption = c.caption;
  info.chargeDate = c.chargeDate;

  auto openRunFile = [&] {
    const std::string text = MEMOREAD(res.runFile);
    FILEWRITETHENOPEN(FILESAFENAME(c.fileName), text);
  };
  res.stopped = c.stopped;
  if (c.stopped) {
    // A run cut short reports and collects nothing; the next run of the
    // month does both for every merchant.
  } else if (c.entire) {
    if (!res.diffs.empty() && !o.current && !o.preview) BILLCHANGEREPORT(res.diffs, info);
    res.collect = PRINTBILLING(res.rows, res.totals, info);
    res.reported = true;
    if (!c.st.update) openRunFile();
  } else if (res.statements > 0) {
    openRunFile();
  } else {
    Stop("Corvanta Admin - Billing", "No statements for selected billing and merchant list");
  }
  res.log = BILLSTATUSREPORT();
  OPERATOR().ShowText("Billing Results", res.log, false);
  OPERATOR().Status("");
}

}  // namespace

BillRunResult BILLRUN(const BillRunOptions& o) {
  BillRunResult res;
  RunContext c(o, res);
  c.period = PeriodOf(o.period);
  c.caption = o.period.size() >= 3 ? o.period[2].Text() : std::string();
  c.chargeDate = o.period.size() >= 5 ? o.period[4].DateValue() : Date();

  BillRunLock lock(BILLRUNLOCKNAME(c.period));
  if (!lock.Held()) {
    lock.Refuse(c.caption);
    return res;
  }
  res.ran = true;
  MainWorkScope busy;

  StartRun(c);
  const size_t n = o.merchIds.size();
  for (size_t from = 0; from < n && !c.stopped; from += kChunk)
    BillChunk(c, lock, from, std::min(n, from + kChunk));
  FinishRun(c);
  return res;
}

// ---- The menu's run ------------------------------------------------------------------------

ReportPeriod BILLRUNPERIOD(bool current, bool preview) {
  if (preview) {
    const Date today = Today();
    const bool daily = SETTLOAD("LoadDailyFiles", Value(false)).Logical();
    const Date end = daily ? today.AddDays(-1) : today;
    return ReportPeriod{Value(today.FirstOfMonth().Text8()), Value(end.Text8()),
                        Value("(Preview) " + MONTHNAME(today)), Value(std::string()),
                        Value(today)};
  }
  return SELECTMONTH("Monthly Statements", current);
}

namespace {

// The unfunded pre-check: false when the operator stops the run.
bool UnfundedPreCheck(const BillPeriod& period) {
  if (!ISFUNDINGACTIVE()) return true;
  OPERATOR().Wait("Scanning for unfunded transactions");
  const Array rows = SQLGETLIST(
      "SELECT t.MerchantID, t.DateTime, t.TranType, t.Amount, t.CardNum, t.RefNum, t.PinPadID "
      "FROM `transaction` t JOIN merchant m ON m.MerchID=t.MerchantID "
      "WHERE t.DateTime>%1 AND t.DateTime<%2 "
      "AND t.TranType IN ('SALE','PURC','RETN','RETU','PRCO','POST') "
      "AND t.Approved<>0 AND t.Voided=0 AND m.Status='A' "
      "AND NOT EXISTS (SELECT 1 FROM tranreference r WHERE r.TranCode=t.TranCode "
      "AND r.RefType='FUNDREF') ORDER BY t.MerchantID, t.DateTime",
      period.start, period.end);
  OPERATOR().Wait("");
  if (rows.empty()) return true;
  WRITEARRAYTOCSV(rows, PROGRAMPATH("UnfundedTrans.csv"),
                  Array{Value("MerchantID"), Value("DateTime"), Value("TranType"),
                        Value("Amount"), Value("CardNum"), Value("RefNum"), Value("TermID")});
  return OPERATOR().YesNo("Billing Pre-Check",
                          "There are " + std::to_string(rows.size()) +
                              " unfunded transactions" + kCRLF +
                              "details in file UnfundedTrans.csvContinue with billing run?",
                          true);
}

// "Overwrite ... ?" with Yes, No and Cancel (No the default): 1 Yes, 0 No,
// -1 Cancel.
int AskOverwrite() {
  kit::Window w("ReRunBill", "Re-Run Old Billing", 420, 150, kit::WindowType::Modal);
  w.AddLabel("label_1",
             std::string("Overwrite the existing merchant statements on file") + "\n" +
                 " with the results of this billing run? (NO if not sure)",
             {14, 14, 390, 60});
  w.AddButton("b_yes", "Yes", {100, 60, 90, 28});
  w.AddButton("b_no", "No", {100, 165, 90, 28});
  w.AddButton("b_cancel", "Cancel", {100, 270, 90, 28});
  int answer = -1;
  w.On("b_yes", kit::Action::Click, [&](const kit::Event&) {
    answer = 1;
    w.Release();
  });
  w.On("b_no", kit::Action::Click, [&](const kit::Event&) {
    answer = 0;
    w.Release();
  });
  w.On("b_cancel", kit::Action::Click, [&](const kit::Event&) {
    answer = -1;
    w.Release();
  });
  w.On("", kit::Action::Init, [&](const kit::Event&) { w.SetFocus("b_no"); });
  w.Activate();
  return answer;
}

}  // namespace

void BILLMONTH(bool current, bool selected, bool preview) {
  BillRunState& st = BILLRUNSTATE();
  st = BillRunState{};

  BillRunOptions o;
  o.current = current;
  o.selected = selected;
  o.preview = preview;
  o.period = BILLRUNPERIOD(current, preview);
  if (o.period.size() < 5) return;
  const BillPeriod period = PeriodOf(o.period);
  const std::string caption = o.period[2].Text();

  // Refused here, before any question, when another workstation bills the month.
  BillRunLock lock(BILLRUNLOCKNAME(period));
  if (!lock.Held()) {
    lock.Refuse(caption);
    return;
  }
  if (!UnfundedPreCheck(period)) return;
  if (current) {
    // The month was billed before (or a run was stopped half way): say so
    // before running it again.
    const int64_t stored =
        SQLGETVALUE("SELECT COUNT(*) FROM Statements WHERE Type='MS' AND `Date`=%1",
                    Value(Decimal()), period.Tag())
            .Number()
            .ToInt64();
    if (stored > 0 &&
        !OPERATOR().YesNo(kTitle,
                          std::to_string(stored) + " statements of " + caption +
                              " are already stored." + kCRLF +
                              "Bill the month again? Stored statements are replaced and "
                              "nobody is collected twice.",
                          true))
      return;
  }

  st.subject = "Monthly Statement";
  st.message.clear();
  if (current) {
    const std::string action =
        BILLCURRENTBILLING(std::string("Monthly Billing (all Merchants)") + kCRLF + "for " + caption);
    if (action.empty()) return;
    o.printAll = action.find('F') != std::string::npos;
    o.printMailed = action.find('M') != std::string::npos;
    o.sendElectronic = action.find('E') != std::string::npos;
    o.update = true;
    // A statement is e-mailed once; sending the month's again is the operator's call.
    const int64_t mailed =
        o.sendElectronic
            ? SQLGETVALUE("SELECT COUNT(*) FROM Statements WHERE Type='MS' AND `Date`=%1 AND "
                          "Mailed IS NOT NULL",
                          Value(Decimal()), period.Tag())
                  .Number()
                  .ToInt64()
            : 0;
    if (mailed > 0)
      o.resendMailed = OPERATOR().YesNo(kTitle,
                                        std::to_string(mailed) + " statements of " + caption +
                                            " were e-mailed before." + kCRLF +
                                            "E-mail them again?",
                                        true);
  } else if (preview) {
    o.update = false;
  } else {
    const int answer = AskOverwrite();
    if (answer < 0) return;
    o.update = answer == 1;
  }
  o.subject = st.subject;
  o.message = st.message;
  o.merchIds = BILLGETMERCHLIST(!selected);
  o.keepDiffs = false;  // the change report keeps what it prints
  BILLRUN(o);
}

void BILLRUNINSTALL() {
  MENUREGISTER("BILLMONTH(true,false,false)", [] { BILLMONTH(true, false, false); });
  MENUREGISTER("BILLMONTH(false,false,true)", [] { BILLMONTH(false, false, true); });
  MENUREGISTER("BILLMONTH(false,true,true)", [] { BILLMONTH(false, true, true); });
  MENUREGISTER("BILLMONTH(false,false,false)", [] { BILLMONTH(false, false, false); });
  MENUREGISTER("BILLMONTH(false,true,false)", [] { BILLMONTH(false, true, false); });
}
