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
  Array merchants;
  for (size_t i = from; i < to; ++i) merchants.push_back(Value(list[i]->MerchID));
  // The items, locked: a second posting of the same run waits here and then
  // finds them posted.
  Stored items;
  if (!ReadRows(SQLSUBSTITUTE("SELECT id, MerchID, State, Deposit, CutOff, IS_USED_LOCK(%3) = "
                              "CONNECTION_ID() AS Held FROM FundPayItem WHERE SettNum=%1 AND "
                              "MerchID IN %2 FOR UPDATE",
                              settNum, Value(std::move(merchants)), FUNDPAYOUTLOCKNAME()),
                items, &out.error))
    return out;
  std::unordered_map<std::string, const std::vector<std::optional<std::string>>*> byMerch;
  for (const auto& r : items.rows) byMerch.emplace(MerchKey(Txt(r[1])), &r);

  // The chunk's merchants are read in one statement into the process's
  // cache, where the deposit mails' addresses and the transaction writer
  // look them up, and let go once the chunk is done: a run keeps no
  // merchant, and none is read with a statement of its own.
  std::vector<std::string> ids;
  for (size_t i = from; i < to; ++i) ids.push_back(list[i]->MerchID);
  MERCHCACHELOAD(ids);
  struct LetGo {
    const std::vector<std::string>& ids;
    ~LetGo() {
      for (const std::string& id : ids) MERCHCACHECLEAR(id);
    }
  } letGo{ids};

  const std::string now = DTNOW();
  std::vector<Posting> posts;
  std::vector<int64_t> marks, itemIds;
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
      return out;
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
    marks.insert(marks.end(), s.RowIds.begin(), s.RowIds.end());
    itemIds.push_back(p.itemId);
    posts.push_back(std::move(p));
  }
  if (posts.empty()) {
    out.ok = tx.Commit();
    if (!out.ok) out.error = tx.Error();
    return out;
  }

  // The ledger marks: exactly the recorded rows, still unsettled.
  if (!marks.empty()) {
    if (!SQLEXEC("UPDATE funding SET SettNum=" + SQLWRAP(Value(settNum)) + " WHERE " +
                     IdCondition(marks) + " AND (SettNum='' OR SettNum IS NULL)",
                 &out.error)) {
      out.error = "Transaction Update Error" + std::string(kCRLF) + out.error;
      return out;
    }
    const uint64_t marked = OSERVER->AffectedRows();
    if (marked != marks.size()) {
      // A row reversed since (a transfer taken back) is gone: what is left is
      // marked. A row settled by another run is not ours to post.
      const Value left =
          SQLGETVALUE("SELECT COUNT(*) FROM funding WHERE id IN " + IdList(marks), Value());
      if (!left.IsNumber() || left.Number() != Decimal(int64_t(marked))) {
        out.error = "Transaction Update Error" + std::string(kCRLF) + "Marked " +
                    std::to_string(marked) + " of " + std::to_string(marks.size()) + " rows";
        return out;
      }
      // The settlement of a merchant whose rows are gone in part counts the
      // rows it marks, as a restart's does: its new balance keeps what the
      // bank file paid for the rows that are gone.
      if (!RetakeLeft(posts, marks, out.error)) return out;
    }
  }
  for (Posting& p : posts) p.report = p.s->HtmlReport();

  // The settlement rows; the settlement number is also their reference, so
  // two payouts of one day stay apart under the ledger's posting-once key.
  // Each report travels bound to its mark, not escaped into the statement.
  {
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
    if (!insert.Execute(reports)) {
      out.error = SQLERRORTEXT();
      out.error = "Settlement Record Append Error" + std::string(kCRLF) + out.error;
      return out;
    }
  }

  // The settlement transactions, through the registered writer.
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
    out.error = OSERVER->Error();
    out.error = "Settlement transaction not written" +
                (out.error.empty() ? "" : std::string(kCRLF) + out.error);
    return out;
  }

  if (!SQLEXEC(
          SQLSUBSTITUTE("UPDATE FundPayItem SET State='P', Posted=%1 WHERE id IN ", DTTOSQL(now)) +
              IdList(itemIds),
          &out.error))
    return out;

  // The mails are queued with the posting, so a restart neither loses nor
  // repeats them.
  QueueMails(posts);
  if (!tx.Commit()) {
    out.error = tx.Error();
    return out;
  }
  out.ok = true;
  out.posted = int(posts.size());
  FUNDBALANCEFORGET();
  for (const Posting& p : posts) {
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
