// The posting of a payout run: each merchant's settlement row, settlement
// transaction, ledger marks, record state and deposit mail, a chunk of
// merchants to a database transaction.
#include "funding/FundPayout.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/DbTransaction.h"
#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundPayoutInternal.h"
#include "funding/FundRow.h"
#include "funding/Funding.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"

using namespace fundpay;

// The writer of the settlement transactions, installed by the program.
FundTranWriter& fundpay::TranWriter() {
  static FundTranWriter w;
  return w;
}

namespace {

size_t& PostChunk() {
  static size_t n = 200;
  return n;
}

FundTranBatchWriter& BatchWriter() {
  static FundTranBatchWriter w;
  return w;
}

}  // namespace

std::string FPDEPOSITMAILBODY(const std::string& report) {
  const std::string site = ALLTRIM(XTOC(SETTLOAD("Website URL", Value(""))));
  const std::string link =
      site.empty() ? std::string("Vellichor")
                   : "<a href=\"" + HTMLESCAPE(site) + "\" target=\"_blank\">Vellichor</a>";
  return "<HTML><HEAD><BODY>" + report +
         "<br>More detail regarding this bank deposit is avalable in " + link + "." +
         FPGETSTYLESHEET() + "</BODY></HTML>";
}

namespace {

std::string IdList(const std::vector<int64_t>& ids) {
  std::string s = "(";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  return s + ")";
}

// What became of a chunk: how many were posted now, posted before or not
// postable, or the error that rolled the whole chunk back.
struct ChunkOutcome {
  bool ok = false;
  int posted = 0, already = 0, refused = 0;
  std::string error;
};

// One merchant ready to post within a chunk.
struct Posting {
  FundMerchSettle* s;
  int64_t itemId;
  std::string report;
  std::string email, subject;
  bool mailNow = false, mailLater = false;
};

// The chunk's deposit mails whose address was found good, queued as MAILSEND
// queues each (the address is checked already; a body that began with an
// override block would go through MAILSEND), in one bound statement; should
// that fail, one by one through MAILSEND, which tells the operator of each
// that fails.
void QueueMails(const std::vector<Posting>& posts) {
  std::string sql =
      "INSERT INTO MailOut (MerchID, Recip, Subject, Body, Html, Sent, NumErrors, DateTime) "
      "VALUES ";
  Array values;
  std::vector<const Posting*> queued;
  const Value when(DTTOSQL(DTNOW()));
  for (const Posting& p : posts) {
    if (!p.mailNow) continue;
    std::string body = FPDEPOSITMAILBODY(p.report);
    if (!MAILEXTRACTDATA(body).Empty()) {
      MAILSEND(p.email, p.subject, body, p.s->MerchID, true);
      continue;
    }
    sql += queued.empty() ? "(?, ?, ?, ?, ?, false, 0, ?)" : ", (?, ?, ?, ?, ?, false, 0, ?)";
    for (Value v : {Value(p.s->MerchID), Value(ALLTRIM(p.email)), Value(p.subject),
                    Value(std::move(body)), Value(true), when})
      values.push_back(std::move(v));
    queued.push_back(&p);
  }
  if (queued.empty()) return;
  SQLBound insert(std::move(sql));
  if (insert.Execute(values)) return;
  for (const Posting* p : queued)
    MAILSEND(p->email, p->subject, FPDEPOSITMAILBODY(p->report), p->s->MerchID, true);
}

// The merchants of `posts` some of whose rows are gone take again the rows
// left of theirs (those of `ids` still in the ledger), in DateTime order:
// sums, daily table and ids, as a restart loads them.
bool RetakeLeft(std::vector<Posting>& posts, const std::vector<int64_t>& ids, std::string& error) {
  Stored st;
  if (!ReadRows(std::string("SELECT ") + kRowColumns + " FROM funding WHERE " + IdCondition(ids) +
                    " ORDER BY MerchID, DateTime, id",
                st, &error))
    return false;
  for (Posting& p : posts) {
    FundMerchSettle& s = *p.s;
    const std::string key = MerchKey(s.MerchID);
    const std::vector<int64_t> ownIds = s.RowIds.Unpacked();
    const std::unordered_set<int64_t> own(ownIds.begin(), ownIds.end());
    std::vector<FundTran> left;
    for (const auto& r : st.rows) {
      if (MerchKey(Txt(r[cMerch])) == key && own.count(Int(r[cId]))) left.push_back(TranOf(r));
    }
    if (left.size() == own.size()) continue;
    s.RowIds.Release();
    s.Daily.Release();
    s.Others.clear();
    s.NumTran = 0;
    s.TotAmt = s.TotFees = s.TotTotal = Decimal(0);
    s.TotSales = s.TotRefunds = s.TotTransfers = s.TotAdjust = Decimal(0);
    for (const FundTran& t : left) Take(s, t);
  }
  return true;
}

// The chunk's record items, locked: a second posting of the same run waits
// here and then finds them posted. By merchant key; false (with the server's
// text) when the read failed.
using ItemRow = std::vector<std::optional<std::string>>;
bool LockItems(const std::vector<FundMerchSettle*>& list, size_t from, size_t to,
               const std::string& settNum, Stored& items,
               std::unordered_map<std::string, const ItemRow*>& byMerch, std::string& error) {
  Array merchants;
  for (size_t i = from; i < to; ++i) merchants.push_back(Value(list[i]->MerchID));
  if (!ReadRows(SQLSUBSTITUTE("SELECT id, MerchID, State, Deposit, CutOff, IS_USED_LOCK(%3) = "
                              "CONNECTION_ID() AS Held FROM FundPayItem WHERE SettNum=%1 AND "
                              "MerchID IN %2 FOR UPDATE",
                              settNum, Value(std::move(merchants)), FUNDPAYOUTLOCKNAME()),
                items, &error))
    return false;
  for (const auto& r : items.rows) byMerch.emplace(MerchKey(Txt(r[1])), &r);
  return true;
}

// The chunk's merchants, read in one statement into the process's cache
// (where the deposit mails' addresses and the transaction writer look them
// up) and let go when this goes: a run keeps no merchant, and none is read
// with a statement of its own.
class ChunkMerchants {
 public:
  ChunkMerchants(const std::vector<FundMerchSettle*>& list, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) ids_.push_back(list[i]->MerchID);
    MERCHCACHELOAD(ids_);
  }
  ~ChunkMerchants() {
    for (const std::string& id : ids_) MERCHCACHECLEAR(id);
  }
  ChunkMerchants(const ChunkMerchants&) = delete;
  ChunkMerchants& operator=(const ChunkMerchants&) = delete;

 private:
  std::vector<std::string> ids_;
};

// What the chunk posts: the merchants whose record waits for posting, with
// the ledger rows to mark and their record items. Merchants posted before or
// not postable are counted in `out`; false (with `out.error`) when the payout
// lock on the server was lost.
struct ChunkPlan {
  std::vector<Posting> posts;
  std::vector<int64_t> marks, itemIds;
};
bool SelectPostings(const std::vector<FundMerchSettle*>& list, size_t from, size_t to,
                    const std::string& settNum,
                    const std::unordered_map<std::string, const ItemRow*>& byMerch,
                    ChunkPlan& plan, ChunkOutcome& out) {
  for (size_t i = from; i < to; ++i) {
    FundMerchSettle& s = *list[i];
    s.SettNum = settNum;
    if (ProgressDue()) Status("Posting settlement for " + s.MerchID);
    const auto it = byMerch.find(MerchKey(s.MerchID));
    if (it == byMerch.end()) {
      ++out.refused;
      continue;
    }
    const auto& r = *it->second;
    if (Txt(r[5]) != "1") {
      out.error = "The payout lock on the server was lost";
      return false;
    }
    const std::string state = Trimmed(r[2]);
    if (state == "P") {
      ++out.already;
      continue;
    }
    if (state != "W" && state != "L" && state != "N") {
      ++out.refused;
      continue;
    }
    // The record says what the bank file pays; that is what is posted.
    s.Deposit = Num(r[3]);
    s.Date = SQLTODATE(std::string(Txt(r[4])));
    Posting p{&s, Int(r[0]), "", "", "", false, false};
    p.email = ALLTRIM(MERCHEMAIL(s.MerchID));
    if (!p.email.empty() && !MERCHCARGO(s.MerchID)->Flag("NoBillNotify")) {
      p.subject = "Bank Deposit Report - " + s.MerchID + " " + settNum;
      // A bad address is reported after the commit, where its box may show.
      (MAILCHECKADRS(p.email, true) ? p.mailNow : p.mailLater) = true;
    }
    plan.marks.insert(plan.marks.end(), s.RowIds.begin(), s.RowIds.end());
    plan.itemIds.push_back(p.itemId);
    plan.posts.push_back(std::move(p));
  }
  return true;
}

// The ledger marks: exactly the recorded rows, still unsettled. A row
// reversed since (a transfer taken back) is gone and what is left is
// marked; a row settled by another run is not ours to post.
bool MarkLedger(ChunkPlan& plan, const std::string& settNum, std::string& error) {
  if (plan.marks.empty()) return true;
  const std::vector<int64_t>& marks = plan.marks;
  if (!SQLEXEC("UPDATE funding SET SettNum=" + SQLWRAP(Value(settNum)) + " WHERE " +
                   IdCondition(marks) + " AND (SettNum='' OR SettNum IS NULL)",
               &error)) {
    error = "Transaction Update Error" + std::string(kCRLF) + error;
    return false;
  }
  const uint64_t marked = OSERVER->AffectedRows();
  if (marked == marks.size()) return true;
  const Value left =
      SQLGETVALUE("SELECT COUNT(*) FROM funding WHERE id IN " + IdList(marks), Value());
  if (!left.IsNumber() || left.Number() != Decimal(int64_t(marked))) {
    error = "Transaction Update Error" + std::string(kCRLF) + "Marked " + std::to_string(marked) +
            " of " + std::to_string(marks.size()) + " rows";
    return false;
  }
  // The settlement of a merchant whose rows are gone in part counts the
  // rows it marks, as a restart's does: its new balance keeps what the
  // bank file paid for the rows that are gone.
  return RetakeLeft(plan.posts, marks, error);
}

// The settlement rows; the settlement number is also their reference, so
// two payouts of one day stay apart under the ledger's posting-once key.
// Each report travels bound to its mark, not escaped into the statement.
bool InsertSettlements(const std::vector<Posting>& posts, const std::string& settNum,
                       const std::string& now, std::string& error) {
  std::string sql =
      "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TermID, TranType, CardType, "
      "CardNum, RefNum, AuthNum, SettNum, Amount, Fees, Total, Balance, Source, SourceFee, "
      "SourceHST, SourceMID, SourceTID, Cargo, FundRef) VALUES ";
  Array reports;
  reports.reserve(posts.size());
  for (const Posting& p : posts) {
    const FundMerchSettle& s = *p.s;
    TFundLoad ref;
    ref.MakeFundRef();
    if (!reports.empty()) sql += ',';
    sql += SQLSUBSTITUTE(
        "(%1, %2, '', %3, '', 'SETT', '', '', %4, '', %4, %5, 0, %5, %6, '', 0, 0, '', '', ?, "
        "%7)",
        DTTOSQL(s.Date.Text8() + "000001"), DTTOSQL(now), s.MerchID, settNum, s.Deposit,
        s.CloseBal(), ref.FundRef);
    reports.push_back(Value(p.report));
  }
  SQLBound insert(std::move(sql));
  if (insert.Execute(reports)) return true;
  error = SQLERRORTEXT();
  error = "Settlement Record Append Error" + std::string(kCRLF) + error;
  return false;
}

// The settlement transactions, through the registered writer.
bool WriteTransactions(const std::vector<Posting>& posts, const std::string& settNum,
                       const std::string& now, std::string& error) {
  std::vector<ValueMap> trans;
  trans.reserve(posts.size());
  for (const Posting& p : posts) {
    const FundMerchSettle& s = *p.s;
    ValueMap& tran = trans.emplace_back();
    tran.Set("MerchID", Value(s.MerchID));
    tran.Set("DateTime", Value(s.Date.Text8() + "000001"));
    tran.Set("PostDate", Value(now));
    tran.Set("Oper", Value("001"));
    tran.Set("TranType", Value("SETT"));
    tran.Set("CardType", Value("FUND"));
    tran.Set("CardNum", Value(""));
    tran.Set("RefNum", Value(settNum));
    tran.Set("Amount", Value(s.TotAmt));
    tran.Set("Approved", Value(true));
    tran.Set("ResponseStr", Value("Settled $" + Amt(s.TotAmt)));
    tran.Set("AuthNumber", Value(""));
    tran.Set("PinPadID", Value(""));
    tran.Set("Voided", Value(false));
    tran.Set("UserFee", Value(s.TotFees));
    tran.Set("HaulageFee", Value(Decimal(0)));
    tran.Set("ISOFee", Value(Decimal(0)));
    tran.Set("Cargo", Value(p.report));
    tran.Set("LoadKey", Value("SETT" + settNum + s.MerchID));
  }
  std::vector<std::string> codes;
  if (BatchWriter()) {
    codes = BatchWriter()(trans);
  } else {
    for (const ValueMap& t : trans) {
      codes.push_back(TranWriter() ? TranWriter()(t) : std::string("E"));
      if (codes.back() != "A" && codes.back() != "D") break;
    }
  }
  trans.clear();
  for (size_t k = 0; k < posts.size(); ++k) {
    const std::string code = k < codes.size() ? codes[k] : std::string("E");
    if (code == "A" || code == "D") continue;
    error = OSERVER->Error();
    error = "Settlement transaction not written" +
            (error.empty() ? "" : std::string(kCRLF) + error);
    return false;
  }
  return true;
}

// Posts merchants [from, to) of `list` in one database transaction: their
// settlement rows, settlement transactions, ledger marks, record states and
// deposit mails. Wholly or not at all.
ChunkOutcome PostMerchants(const std::vector<FundMerchSettle*>& list, size_t from, size_t to,
                           const std::string& settNum) {
  ChunkOutcome out;
  DbTransaction tx;
  if (!tx.Open()) {
    out.error = tx.Error();
    return out;
  }
  Stored items;
  std::unordered_map<std::string, const ItemRow*> byMerch;
  if (!LockItems(list, from, to, settNum, items, byMerch, out.error)) return out;
  const ChunkMerchants merchants(list, from, to);
  const std::string now = DTNOW();
  ChunkPlan plan;
  if (!SelectPostings(list, from, to, settNum, byMerch, plan, out)) return out;
  if (plan.posts.empty()) {
    out.ok = tx.Commit();
    if (!out.ok) out.error = tx.Error();
    return out;
  }

  if (!MarkLedger(plan, settNum, out.error)) return out;
  for (Posting& p : plan.posts) p.report = p.s->HtmlReport();
  if (!InsertSettlements(plan.posts, settNum, now, out.error)) return out;
  if (!WriteTransactions(plan.posts, settNum, now, out.error)) return out;
  if (!SQLEXEC(
          SQLSUBSTITUTE("UPDATE FundPayItem SET State='P', Posted=%1 WHERE id IN ", DTTOSQL(now)) +
              IdList(plan.itemIds),
          &out.error))
    return out;
  // The mails are queued with the posting, so a restart neither loses nor
  // repeats them.
  QueueMails(plan.posts);
  if (!tx.Commit()) {
    out.error = tx.Error();
    return out;
  }
  out.ok = true;
  out.posted = int(plan.posts.size());
  FUNDBALANCEFORGET();
  for (const Posting& p : plan.posts) {
    if (p.mailLater)
      MAILSEND(p.email, p.subject, FPDEPOSITMAILBODY(p.report), p.s->MerchID, true);
  }
  return out;
}

// Nothing of a posted merchant's detail outlives its posting: its rows and
// daily table are let go.
void Release(const std::vector<FundMerchSettle*>& list, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    FundMerchSettle& s = *list[i];
    s.RowIds.Release();
    s.Daily.Release();
    std::vector<FundOther>().swap(s.Others);
  }
}

}  // namespace

FundPostResult FPPOSTDEPOSITS(std::vector<FundMerchSettle>& list, const std::string& settNum) {
  FundPostResult r;
  SETTSAVE("FundingRunLastMerch", Value("START"));
  SQLEXEC(SQLSUBSTITUTE("UPDATE FundPayRun SET State='P' WHERE SettNum=%1 AND State='W'", settNum));
  // The settlements that take part, in list order.
  std::vector<size_t> order;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].NoActivity() || list[i].Recorded) order.push_back(i);
  }
  auto fail = [&](const FundMerchSettle& s, const std::string& error) {
    r.complete = false;
    r.failedMerch = s.MerchID;
    r.error = error;
    SETTSAVE("FundingRunLastMerch", Value(s.MerchID));
    ADDTOFILE(PROGRAMPATH("SQLError.txt"), std::string(kCRLF) + SQLREDACTERROR(error, ""));
    ACTIVITYLOGPOST("Funding Post Failed - SettNum:" + settNum + " MerchID:" + s.MerchID, "ERROR");
    Status("Funding Post Failed - SettNum:" + settNum + " MerchID:" + s.MerchID);
    Stop("Post Payout to Accounts",
         "Funding Post Failed - SettNum:" + settNum + " MerchID:" + s.MerchID + kCRLF + error +
             kCRLF + kCRLF + "Nothing of this merchant was posted. Use \"Restart Failed " +
             "Posting\" to finish the run; nothing is paid twice.");
  };
  auto add = [&](const ChunkOutcome& o) {
    r.posted += o.posted;
    r.already += o.already;
    r.refused += o.refused;
  };
  const size_t chunk = std::max<size_t>(1, PostChunk());
  std::vector<FundMerchSettle*> part;
  for (size_t from = 0; from < order.size(); from += chunk) {
    const size_t to = std::min(order.size(), from + chunk);
    part.clear();
    for (size_t k = from; k < to; ++k) part.push_back(&list[order[k]]);
    ChunkOutcome o = PostMerchants(part, 0, part.size(), settNum);
    if (o.ok) {
      add(o);
      Release(part, 0, part.size());
      continue;
    }
    if (part.size() == 1) {
      fail(*part.front(), o.error);
      return r;
    }
    // Again merchant by merchant, up to the one that fails.
    for (size_t k = 0; k < part.size(); ++k) {
      o = PostMerchants(part, k, k + 1, settNum);
      if (!o.ok) {
        fail(*part[k], o.error);
        return r;
      }
      add(o);
      Release(part, k, k + 1);
    }
  }
  // The run is done once nothing of its record waits for posting.
  const Value waiting = SQLGETVALUE(
      "SELECT COUNT(*) FROM FundPayItem WHERE SettNum=%1 AND State IN ('F','W','L','N')", Value(),
      settNum);
  if (waiting.IsNumber() && waiting.Number().IsZero()) {
    SQLEXEC(SQLSUBSTITUTE("UPDATE FundPayRun SET State='D', Finished=%2 WHERE SettNum=%1", settNum,
                          DTTOSQL(DTNOW())));
  } else {
    r.complete = false;
  }
  SETTSAVE("FundingRunLastMerch", Value(r.complete ? "DONE" : "START"));
  Status("");
  return r;
}

// ---- Wiring -----------------------------------------------------------------------------------

void FUNDSETTRANWRITER(FundTranWriter writer) {
  TranWriter() = std::move(writer);
}

bool FUNDHASTRANWRITER() {
  return static_cast<bool>(TranWriter());
}

void FUNDSETTRANBATCHWRITER(FundTranBatchWriter writer) {
  BatchWriter() = std::move(writer);
}

void FUNDSETPOSTCHUNK(size_t merchants) {
  PostChunk() = std::max<size_t>(1, merchants);
}
