#include "funding/FundLoadPend.h"

#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/TagValueCls.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/Funding.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Main.h"
#include "shell/Settings.h"

namespace {

const char* const kCRLF = "\r\n";

FundTranLink& TranLink() {
  static FundTranLink link;
  return link;
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

std::string AdminEmail() {
  return SETTLOAD("Admin Email", Value("")).Text();
}

// "hh:mm" as "hhmm00"; a malformed time falls back to 05:00.
std::string RunTimeOfDay(const std::string& hhmm) {
  const std::string t = ALLTRIM(hhmm);
  const auto colon = t.find(':');
  const std::string h = colon == std::string::npos ? t : t.substr(0, colon);
  const std::string m = colon == std::string::npos ? "0" : t.substr(colon + 1);
  if (h.empty() || h.size() > 2 || m.empty() || m.size() > 2 || !ISALLDIGITS(h) || !ISALLDIGITS(m))
    return "050000";
  const int hi = std::stoi(h), mi = std::stoi(m);
  if (hi > 23 || mi > 59) return "050000";
  return STZ(Decimal(hi), 2) + STZ(Decimal(mi), 2) + "00";
}

std::string FileLines(const std::string& name, const std::string& source, const std::string& mid,
                      const std::string& settDate) {
  return "FileName: " + name + kCRLF + "Source: " + source + kCRLF + "SourceMID: " + mid + kCRLF +
         "SettDate: " + settDate;
}

// The day of the last complete posting ("LastFundLoadDaily"; empty when unset).
Date LastLoadDay() {
  const Value last = SETTLOAD("LastFundLoadDaily", Value("20140101"), true);
  return last.IsDate() ? last.DateValue() : Date::FromText8(ALLTRIM(last.Text()));
}

// A date-time of a row read from the ledger, as the server writes it.
std::string StoredDateTime(const std::string& dt) {
  return dt.empty() ? dt : DTTOSQL(dt);
}

}  // namespace

void FUNDSETTRANLINK(FundTranLink link) {
  TranLink() = std::move(link);
}

std::string FLPROWDESCRIP(const TFundLoad& row) {
  const auto m = row.Merch();
  return std::string("Funding record received for:") + kCRLF + row.MerchID + " - " +
         (m ? m->Name() : std::string()) + kCRLF + "Terminal ID: " + row.TermID + kCRLF +
         "Source MID/TID: " + ALLTRIM(row.Source) + " " + ALLTRIM(row.SourceMID) + "/" +
         row.SourceTID + kCRLF + "Settled at: " + StoredDateTime(row.PostDate) +
         " Transaction: " + StoredDateTime(row.DateTime) + kCRLF + "TranType: " + row.TranType +
         " CardType: " + row.CardType + kCRLF;
}

bool FUNDAUTOLOADPENDING(bool force) {
  const Date today = Today();
  if (!force) {
    const Date lastDay = LastLoadDay();
    if (!lastDay.IsEmpty() && lastDay >= today) return false;
  }
  const std::string runTime =
      today.Text8() + RunTimeOfDay(SETTLOAD("AutoDailyFileTime", Value("05:00")).Text());
  if (DTNOW() <= runTime) return false;
  FUNDLOADPENDING();
  return true;
}

namespace {

// Day files by name, with their trimmed source, each noted once.
using DayFiles = std::vector<std::pair<std::string, std::string>>;

void NoteFile(DayFiles& files, const std::string& name, const std::string& source) {
  bool noted = false;
  for (const auto& f : files) noted = noted || f.first == name;
  if (!noted) files.emplace_back(name, source);
}

// A row of a merchant that is not active and funded is still posted; the
// administrator is told (the problem, "" when there is none).
std::string ReportProblem(const TFundLoad& row, const std::string& descrip) {
  std::string problem;
  const auto merch = row.Merch();
  if (!merch)
    problem = "Funding Record for Inactive Merchant [" + row.MerchID + "]";
  else if (!MERCHISFUNDING(row.MerchID))  // funded means active and flagged
    problem = "Funding Record for Non-Funded Merchant [" + row.MerchID + "]";
  if (!problem.empty()) {
    MAILSEND(AdminEmail(), problem, problem + kCRLF + descrip);
    ACTIVITYLOGPOST(problem, "FILE");
  }
  return problem;
}

// The cardholder and platform fees: those of the gateway transaction the row
// names, else those its cargo carries. True when the transaction was found.
bool TakeFees(TFundLoad& row, const std::string& gateRef, const TagValue& cargo) {
  if (!gateRef.empty() && TranLink().find) {
    if (const auto tran = TranLink().find(gateRef)) {
      row.UserFee = tran->userFee;
      row.Platform = tran->platform;
      return true;
    }
  }
  row.UserFee = Decimal::FromText(cargo.GetValue("USERFEE"));
  row.Platform =
      Decimal::FromText(cargo.GetValue("PLATFEE")) + Decimal::FromText(cargo.GetValue("PLATCHRG"));
  return false;
}

// The row and the transaction's link to it are written together; false with
// the error when neither is.
bool WriteRow(TFundLoad& row, bool linked, const std::string& gateRef, std::string& error) {
  DbTransaction tx;
  bool ok = tx.Open();
  error = ok ? "" : tx.Error();
  if (!ok) return false;
  ok = row.Update(false);
  if (!ok) error = row.LastError;
  if (ok && linked && TranLink().link && !TranLink().link(gateRef, row.FundRef)) {
    ok = false;
    error = "Transaction link failed: " + OSERVER->Error();
  }
  if (ok && !tx.Commit()) {
    ok = false;
    error = tx.Error();
  }
  if (!ok) {
    if (error.empty()) error = OSERVER->Error();
    tx.Rollback();  // before the mail: no row stays locked meanwhile
  }
  return ok;
}

// Posts one pending row into its source's day file; a row that cannot be
// written is reported to the administrator and stays pending.
bool PostRow(TFundLoad& row, const std::string& today, DayFiles& files) {
  const std::string descrip = FLPROWDESCRIP(row);
  const std::string problem = ReportProblem(row, descrip);
  row.MakeFundRef();
  row.PostDate = DTNOW();
  row.FileName = UTF8LEFT(row.Source, 4) + "_" + today;
  NoteFile(files, row.FileName, ALLTRIM(row.Source));
  const TagValue cargo(row.Cargo);
  const std::string gateRef = ALLTRIM(cargo.GetValue("GATEREF"));
  const bool found = TakeFees(row, gateRef, cargo);
  row.CalcWitholding();  // the Balance column stays as it was
  std::string error;
  if (WriteRow(row, found, gateRef, error)) return true;
  ACTIVITYLOGPOST("Load Pending Funding - UPDATE Error", "FILE");
  // The statement carries the row's values (its card number): masked as in every log.
  MAILSEND(AdminEmail(), "Load Pending Funding - UPDATE Error",
           problem + kCRLF + SQLREDACT(row.ActionStatement()) + " : " +
               SQLREDACTERROR(error, row.ActionStatement()) + kCRLF + descrip);
  return false;
}

int PostRows(const Array& rows, const std::string& today, DayFiles& files) {
  int posted = 0;
  long n = 0;
  for (const Value& v : rows) {
    MAINSTATUSBARCOUNTER("Posting pending funding records", Value(++n),
                         Value(static_cast<long>(rows.size())));
    TFundLoad row;
    row.Load(v.Map());
    if (PostRow(row, today, files)) ++posted;
  }
  return posted;
}

// The day files whose summaries are written: this posting's, and those a
// posting that stopped after its rows and before their summaries left
// without a summary, or with one older than some of their rows. Those rows
// are no longer pending, so they are found by what was posted since the
// last complete posting.
DayFiles FilesToSummarise(const DayFiles& posted) {
  DayFiles summaries = posted;
  const Date since = LastLoadDay();
  for (const Value& v :
       SQLGETLIST("SELECT f.FileName, MIN(f.Source) FROM funding f WHERE f.PostDate >= %1 AND "
                  "f.TranType<>'FUND' AND f.FileName=CONCAT(LEFT(f.Source,4),'_',"
                  "DATE_FORMAT(f.PostDate,'%Y%m%d')) AND NOT EXISTS (SELECT 1 FROM funding g WHERE "
                  "g.FileName=f.FileName AND g.TranType='FUND' AND g.PostDate >= f.PostDate) "
                  "GROUP BY f.FileName ORDER BY f.FileName",
                  DTTOSQL((since.IsEmpty() ? Today() : since).Text8() + "000000"))) {
    if (!v.IsArray() || v.Arr().size() < 2) continue;
    NoteFile(summaries, RTRIM(v.Arr()[0].Text()), ALLTRIM(v.Arr()[1].Text()));
  }
  return summaries;
}

void WriteSummaries(const DayFiles& summaries) {
  long n = 0;
  for (const auto& [name, source] : summaries) {
    MAINSTATUSBARCOUNTER("Creating/Updating funding source file records", Value(++n),
                         Value(static_cast<long>(summaries.size())));
    FLPUPDATEFUNDREC(name, source);
  }
}

}  // namespace

int FUNDLOADPENDING() {
  DbNamedLock lock("corvanta." + CDATABASE + ".FUNDLOADPENDING");  // one posting run at a time
  if (!lock.Held()) {
    MAINSTATUSBAR(Value("Pending funding records are being posted on another workstation"));
    return -1;
  }
  const Array rows =
      SQLGETHASHLIST("SELECT * FROM funding WHERE FileName='PENDING' ORDER BY DateTime, id");
  if (!rows.empty() && LowerAscii(CDATABASE) != "testhost") {
    ERRSENDEMAIL("Attemt to load PENDING funding records on live database: " + CDATABASE);
    return -1;
  }
  const std::string today = Today().Text8();
  DayFiles files;
  const int posted = PostRows(rows, today, files);
  ACTIVITYLOGPOST("Posted " + std::to_string(posted) + " funding records in " +
                      std::to_string(files.size()) + " files",
                  "FILE");
  WriteSummaries(FilesToSummarise(files));
  MAINSTATUSBAR(Value(std::to_string(posted) + " Funding Transactions loaded into " +
                      std::to_string(files.size()) + " files"));
  SETTSAVE("LastFundLoadDaily", Value(today));
  return posted;
}

std::string FLPUPDATEFUNDREC(const std::string& fileName, const std::optional<std::string>& source,
                             const std::optional<std::string>& sourceMid,
                             const std::optional<std::string>& settDate) {
  const MapRef first = SQLGETHASH(
      "SELECT Source, SourceMID, PostDate FROM funding WHERE FileName=%1 AND TranType<>'FUND' "
      "ORDER BY id LIMIT 1",
      fileName);
  const bool any = first && !first->Empty();
  const std::string src =
      source ? *source : (any ? RTRIM(first->Get("Source").Text()) : std::string());
  const std::string mid =
      sourceMid ? *sourceMid : (any ? RTRIM(first->Get("SourceMID").Text()) : std::string());
  std::string sett =
      settDate ? SQLTODT(*settDate) : (any ? SQLTODT(first->Get("PostDate").Text()) : DTNOW());
  sett = sett.substr(0, 8);
  const std::string lines = FileLines(fileName, src, mid, sett);

  if (!any) {
    ACTIVITYLOGPOST("ERROR Add/Update Funding File:" + fileName + " [no transactions found]",
                    "FILE");
    MAILSEND(AdminEmail(), "Failed Add/Update Funding File " + fileName + " [No Transactions]",
             std::string("Recalculate this funding file record after loading transactions") +
                 kCRLF + kCRLF + lines);
    return "";
  }

  // Delete and rebuild in one transaction: the file never lacks its summary
  // and two rebuilds at once leave one row.
  std::string code = "E";
  Decimal total;
  long count = 0, merchants = 0;
  TFundLoad fund = TFundLoad::New();
  if (OSERVER->Execute("START TRANSACTION") &&
      OSERVER->Execute(
          SQLSUBSTITUTE("DELETE FROM funding WHERE FileName=%1 AND TranType='FUND'", fileName))) {
    const MapRef sums = SQLGETHASH(
        "SELECT SUM(Amount) AS amt, SUM(Fees) AS fees, SUM(Total) AS tot, SUM(SourceFee) AS sfee, "
        "SUM(SourceHST) AS shst, COUNT(*) AS n, COUNT(DISTINCT MerchID) AS m FROM funding "
        "WHERE FileName=%1 AND TranType<>'FUND' FOR UPDATE",
        fileName);
    auto num = [&](const char* k) {
      const Value v = sums ? sums->Get(k) : Value();
      return v.IsNumber() ? v.Number() : Decimal::FromText(v.Text());
    };
    fund.MerchID = "";
    fund.DateTime = sett + "000001";
    fund.PostDate = DTNOW();
    fund.FileName = fileName;
    fund.TranType = "FUND";
    fund.CardType = "CREDIT";
    fund.RefNum = UTF8LEFT(src, 4) + "-" + sett;
    fund.Amount = num("amt");
    fund.Fees = num("fees");
    fund.Total = num("tot");
    fund.Source = src;
    fund.SourceFee = num("sfee");
    fund.SourceHST = num("shst");
    fund.SourceMID = mid;
    fund.Cargo = "Generated " + DTTOSQL(DTNOW());
    count = num("n").ToInt64();
    merchants = num("m").ToInt64();
    code = fund.Save(false);
    total = fund.Total;
    if (code == "A" && !OSERVER->Execute("COMMIT")) code = "E";
  }
  if (code != "A") {
    if (fund.LastError.empty()) fund.LastError = OSERVER->Error();
    OSERVER->Execute("ROLLBACK");
    if (code == "E") fund.ReportSaveError();
    ACTIVITYLOGPOST("ERROR Add/Update Funding File:" + fileName + " $" + STRT(total, -1, 2),
                    "FILE");
    MAILSEND(AdminEmail(), "Failed Add/Update Funding File " + fileName + " [" + code + "]",
             std::string("Please recalculate this funding file record") + kCRLF + kCRLF + lines);
    return code;
  }
  ACTIVITYLOGPOST("Add/Update Funding File: " + fileName + " $" + STRT(total, -1, 2) + " with " +
                      std::to_string(count) + " tran for " + std::to_string(merchants) +
                      " merchants",
                  "FILE");
  return code;
}
