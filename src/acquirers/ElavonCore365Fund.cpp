// Funding rows of a payment-facilitator entity's daily file: one ledger row
// per "D" line, linked to its transaction by the funding reference, and one
// "FUND" summary row per payment (deposit) reference of the file.
#include <functional>
#include <vector>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "acquirers/TransactionCls.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "funding/Funding.h"

namespace {

constexpr const char* CRLF = "\r\n";

std::string Right(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}

// The cargo value, else the reference row (a gateway transaction's GATEREF
// may live only in the index; a transaction made from a daily-file line,
// which carries its line's key, has none).
std::string GateRefOf(const Transaction& tran) {
  const std::string v = tran.Cargo.GetValue("GATEREF");
  if (!v.empty() || tran.TranCode() == 0 || !ALLTRIM(tran.LoadKey()).empty()) return v;
  return tran.GatewayRef();
}

void Attach(ElFileRun& run, Transaction& tran, const std::string& fundRef, bool fresh) {
  if (run.attachFundRef) {
    run.attachFundRef(tran, fundRef, fresh);
    return;
  }
  tran.SetFundRef(fundRef);
  tran.Save();
}

}  // namespace

std::string ElFileRun::PayDate(const ElLine& line, bool quiet, bool* guessed) {
  bool good = false;
  const std::string d = ELFIXDATEEX(line.Get("PAYMENT_DATE"), &line, !quiet, &good);
  if (guessed) *guessed = !good && !payDateSeen;
  payDateSeen = payDateSeen || good;
  return d;
}

long ElFileRun::PayRef(const ElLine& line, bool quiet) {
  const std::string ref = ALLTRIM(line.Get("PAYMENT_REFERENCE"));
  if (ref.empty()) return -1;
  for (size_t i = 0; i < payRefs.size(); ++i)
    if (payRefs[i].ref == ref) return static_cast<long>(i);
  ElPayRef p;
  p.ref = ref;
  // A line posted before is read again with the same date rule, so the entry
  // gets the date the first post gave it.
  p.date = PayDate(line, quiet, &p.dateFromProcess);
  p.amount = ELAMOUNT(line.Get("FUND_AMT"));
  p.source = "EL" + ALLTRIM(line.Get("ENT_NUM"));
  payRefs.push_back(std::move(p));
  return static_cast<long>(payRefs.size()) - 1;
}

std::string ELFUNDREFNUM(const Transaction& tran) {
  // The ledger takes a row once per merchant, file and reference: a line
  // without an acquirer reference number must not take the place of another.
  std::string ref = ALLTRIM(tran.ChgbkRef());
  if (ref.empty()) ref = ALLTRIM(tran.AcquirerRef());
  if (ref.empty()) ref = "TRAN " + std::to_string(tran.TranCode());
  return ref;
}

namespace {

// A line's funding row as made from the line and its transaction, before the
// ledger is asked about it.
struct FundDraft {
  ElPayRef* pr = nullptr;  // the line's payment reference, if any
  TFundLoad row;
};

FundDraft Draft(ElFileRun& run, const Transaction& tran, const ElLine& line,
                const std::string& merchId, long payRef) {
  FundDraft d;
  // The payment reference (its entry is made when the line is read).
  if (payRef >= 0 && static_cast<size_t>(payRef) < run.payRefs.size())
    d.pr = &run.payRefs[static_cast<size_t>(payRef)];
  TFundLoad& f = d.row = TFundLoad::New();
  // A master MID's transaction has no merchant: its money belongs to the
  // catch-all merchant that took the line, not to a row without a merchant.
  f.MerchID = ALLTRIM(tran.MerchID()).empty() ? merchId : tran.MerchID();
  f.DateTime = SQLTODT(tran.DateTime());
  f.TermID = tran.TermID();
  f.CardType = tran.CardType();
  f.CardNum = tran.CardNum();
  f.PostDate = DTNOW();
  f.FileName = d.pr ? d.pr->ref : "";
  f.TranType = tran.NetAmount().IsNegative() ? "RETU" : "SALE";
  f.RefNum = ELFUNDREFNUM(tran);
  f.AuthNum = tran.AuthNumber();
  f.Amount = ELAMOUNT(line.Get("AMOUNT"));
  f.UserFee = tran.UserFee();
  f.Platform = tran.PlatFee() + tran.PlatChrg();
  f.ICCode = tran.ICCode();
  f.Source = "EL" + ALLTRIM(line.Get("ENT_NUM"));
  f.SourceFee = Decimal();
  f.SourceHST = Decimal();
  f.SourceMID = ALLTRIM(line.Get("EXTERNAL_MID"));
  f.SourceTID = Right(ALLTRIM(line.Get("TERM_ID")), 3);
  return d;
}

// What is wrong with the line itself, reported before the ledger is asked.
void ReportDraft(const FundDraft& d, Transaction& tran, const ElLine& line) {
  if (!d.pr)
    ELREPORTERROR("Funding record missing PAYMENT_REFERENCE", "Continued to process", &tran, &line);
  if (d.row.Amount != tran.Total()) {
    ELREPORTERROR("Funding record and Transaction Amount don't match",
                  std::string("Continued to process") + CRLF + "Funding:Amount " +
                      d.row.Amount.ToString() + "[N]" + CRLF + "Transaction:Total " +
                      tran.Total().ToString() + "[N]",
                  &tran, &line);
  }
}

// The line's funding once the ledger has answered: `stored` is the FundRef
// of the row it already holds for the line (nullptr when none), `save`
// stores the draft's row ("A", "D" or "E" as TFundLoad::Save).
std::string Conclude(ElFileRun& run, Transaction& tran, const ElLine& line, FundDraft& d,
                     const std::string* stored, const std::function<std::string()>& save) {
  ElPayRef* pr = d.pr;
  // Already in the ledger.
  if (stored) {
    ++run[EL_SKIPPED_BILLING];
    const std::string ref = ALLTRIM(*stored);
    const std::string held = ALLTRIM(tran.FundRef());
    if (!held.empty()) {
      if (held == ref) {
        if (pr) ++pr->duplicates;
        return "D";
      }
      ELREPORTERROR("FundingRef in transaction does not match duplicate funding record",
                    "Funding Not Added", &tran, &line);
      if (pr) ++pr->errors;
      return "X";
    }
    Attach(run, tran, ref, false);
    if (pr) ++pr->duplicates;
    return "D";
  }

  // A transaction that carries another funding row already.
  const bool attached = !ALLTRIM(tran.FundRef()).empty();
  if (attached) {
    ELREPORTERROR("New Funding for Tran with Funding already attached", "Continue processing",
                  &tran, &line);
    if (pr) ++pr->errors;
  }

  // The row first, then the transaction's link to it: a row that could
  // not be stored leaves the transaction unlinked, so the next run posts it.
  const std::string r = save();
  if (r != "A") {
    if (r == "E") d.row.ReportSaveError();
    ELREPORTERROR("Cannot save funding record", "Intervention needed", &tran, &line);
    if (pr) ++pr->errors;
    return "E";
  }
  if (!attached) Attach(run, tran, d.row.FundRef, true);
  ++run[EL_BILLING];
  if (pr) ++pr->added;
  return "A";
}

// A drafted line posted on its own: the ledger asked about it alone, its row
// saved alone.
std::string PostDraft(ElFileRun& run, Transaction& tran, const ElLine& line, FundDraft& d) {
  ReportDraft(d, tran, line);
  std::string stored;
  const bool found = d.row.FindPosted(&stored) != 0;
  return Conclude(run, tran, line, d, found ? &stored : nullptr, [&] {
    d.row.Cargo = "GATEREF=" + GateRefOf(tran);
    return d.row.Save(false);
  });
}

}  // namespace

std::string ELPOSTFUNDING(ElFileRun& run, Transaction& tran, const ElLine& line,
                          const std::string& merchId, long payRef) {
  FundDraft d = Draft(run, tran, line, merchId, payRef);
  return PostDraft(run, tran, line, d);
}

std::vector<std::string> ELPOSTFUNDINGSET(ElFileRun& run, const std::vector<ElFundLine>& lines) {
  std::vector<std::string> results;
  results.reserve(lines.size());
  // The ledger is asked about every line at once; the lines are then
  // concluded in order, as one by one.
  std::vector<FundDraft> drafts;
  drafts.reserve(lines.size());
  TFundBatch batch;
  for (const ElFundLine& l : lines) {
    drafts.push_back(Draft(run, *l.tran, *l.line, l.merchId, l.payRef));
    batch.Add(drafts.back().row);
  }
  bool set = batch.Find();
  if (set) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (!batch.Posted(i)) batch.Row(i).Cargo = "GATEREF=" + GateRefOf(*lines[i].tran);
    set = batch.Store();
  }
  if (!set) {
    for (size_t i = 0; i < lines.size(); ++i)
      results.push_back(PostDraft(run, *lines[i].tran, *lines[i].line, drafts[i]));
    return results;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const ElFundLine& l = lines[i];
    FundDraft& d = drafts[i];
    ReportDraft(d, *l.tran, *l.line);
    results.push_back(Conclude(run, *l.tran, *l.line, d, batch.Posted(i), [&] {
      batch.Report(i);
      return std::string("A");
    }));
  }
  return results;
}

std::string ELPOSTFUNDINGFILES(ElFileRun& run) {
  std::string text;
  for (ElPayRef& p : run.payRefs) {
    if (p.dateFromProcess) {
      // The date came from an earlier file of this process: a summary that
      // an earlier post of this file wrote keeps its date, so it is found as
      // the duplicate it is.
      const std::string stored = XTOC(SQLGETVALUE(
          "SELECT DATE_FORMAT(DateTime,'%Y%m%d') FROM funding WHERE TranType='FUND' AND "
          "MerchID='' AND FileName=%1 AND RefNum=%2 ORDER BY id LIMIT 1",
          Value(""), p.ref, p.source + "_" + p.ref));
      if (stored.size() == 8 && !Date::FromText8(stored).IsEmpty()) p.date = stored;
    }
    TFundLoad f = TFundLoad::New();
    f.MerchID = "";
    f.DateTime = p.date + "000001";
    f.PostDate = DTNOW();
    f.FileName = p.ref;
    f.TranType = "FUND";
    f.CardType = "CREDIT";
    f.RefNum = p.source + "_" + p.ref;
    f.Amount = p.amount;
    f.Total = p.amount;
    f.Fees = Decimal();
    f.Source = p.source;
    f.SourceFee = Decimal();
    f.SourceHST = Decimal();
    f.Cargo = "Pulled from Core365 file";
    const std::string r = f.Save();
    const std::string mmdd =
        p.date.size() == 8 ? p.date.substr(4, 2) + "-" + p.date.substr(6, 2) : p.date;
    text += (r == "A" ? "Add " : r == "D" ? "Dup " : "Err ");
    text += " File $" + p.amount.ToFixed(2) + " " + mmdd + " " + p.ref + " " +
            STRT(Decimal(p.added), 5) + "-A " + STRT(Decimal(p.duplicates), 5) + "-D " +
            STRT(Decimal(p.errors), 5) + "-E " + CRLF;
  }
  return text;
}
