// The restart of a payout run that stopped before it was posted to the end:
// its bank files written again when they were being written, then the posting
// of what they pay.
#include "funding/FundPayout.h"

#include <string>
#include <vector>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "funding/FundPayoutInternal.h"
#include "funding/FundRow.h"
#include "shell/Holidays.h"
#include "shell/Settings.h"

using namespace fundpay;

namespace {

// The merchant the posting stopped at: as the run noted it, else the first
// of its record still waiting.
std::string FailedMerchant(const RunRecord& run) {
  std::string failedAt = ALLTRIM(SETTLOAD("FundingRunLastMerch", Value("DONE"), true).Text());
  if (failedAt.size() != 8) {
    failedAt = ALLTRIM(XTOC(SQLGETVALUE(
        "SELECT MerchID FROM FundPayItem WHERE SettNum=%1 AND State IN ('F','W','L','N') ORDER "
        "BY Seq LIMIT 1",
        Value(""), run.settNum)));
  }
  return failedAt;
}

// The operator's yes to the restart. On no, a run with nothing posted yet
// may be cancelled for good.
bool ConfirmRestart(const RunRecord& run, const std::string& failedAt) {
  std::string text = "Restart the posting of the last Funding Run ?" + std::string(kCRLF) +
                     "Settlement Number: " + run.settNum + kCRLF +
                     "Failed at merchant: " + failedAt;
  const std::string files = FilesText(run);
  if (!files.empty())
    text += std::string(kCRLF) + kCRLF +
            "Bank files already written (no new file is made):" + kCRLF + files;
  if (run.state != 'P')
    text += std::string(kCRLF) + "Only proceed if these bank files will be uploaded to the bank.";
  if (OPERATOR().OkCancel("Restart Failed Funding Post", text)) return true;
  // Nothing posted yet: the operator may drop the run for good.
  if (run.state != 'P' &&
      OPERATOR().YesNo("Restart Failed Funding Post",
                       "Cancel payout run " + run.settNum + " for good?" + kCRLF +
                           "Its deposits will not be posted and its bank files must not be "
                           "uploaded.",
                       true))
    CancelRun(run.settNum);
  return false;
}

// The files were being written when the run stopped: they are written
// again, under the same number and with the same items, so they pay the
// same. False (the operator told) when it could not be done.
bool RewriteBankFiles(const RunRecord& run, const std::string& failedAt) {
  Status("Cleaning up failed post of last MerchID " + failedAt);
  const Array items = SQLGETHASHLIST(
      "SELECT MerchID, Deposit, PayType, ValueDate FROM FundPayItem WHERE SettNum=%1 AND "
      "State='F' ORDER BY Seq",
      run.settNum);
  std::vector<std::string> ids;
  for (const Value& v : items) ids.push_back(FUNDROWTEXT(v.Map(), "MerchID"));
  std::string readError;
  auto merchs = ReadMerchants(ids, readError);
  if (!merchs) {
    Stop("Restart Failed Funding Post", "The merchants of the run could not be read:" +
                                            std::string(kCRLF) + readError + kCRLF + kCRLF +
                                            "No bank file was written and nothing was posted.");
    return false;
  }
  std::vector<EftItem> eft;
  std::vector<Fate> fates;
  for (size_t k = 0; k < items.size(); ++k) {
    const ValueMap& m = items[k].Map();
    const EftAccount& a = (*merchs)[k].account;
    EftItem item;
    item.reference = ids[k];
    item.amount = FUNDROWNUMBER(m, "Deposit").Abs();
    item.isCredit = FUNDROWNUMBER(m, "Deposit") > Decimal(0);
    item.valueDate = DateOf(m, "ValueDate");
    item.name = (*merchs)[k].name;
    item.account = EftAccount{ALLTRIM(a.transit), ALLTRIM(a.institution), ALLTRIM(a.account)};
    item.payType = int(FUNDROWNUMBER(m, "PayType").ToInt64());
    eft.push_back(std::move(item));
    fates.push_back(Fate{'F', int32_t(eft.size()) - 1});
  }
  EftDispatchResult d;
  if (!eft.empty()) d = BILLMAKEEFTFILE(run.eftFile, Value(run.settNum), eft);
  std::string error;
  if (!WriteRunOutcome(run.settNum, std::vector<std::string_view>(ids.begin(), ids.end()), fates,
                       d, FileListOf(d), error)) {
    Stop("Restart Failed Funding Post",
         "The payout record could not be updated:" + std::string(kCRLF) + error);
    return false;
  }
  return true;
}

// Posts what the run's record still waits for, as its bank files pay it,
// and tells the operator when the run is posted to the end.
void PostWaiting(const RunRecord& run) {
  const Array items = SQLGETHASHLIST(
      "SELECT SettNum, MerchID, CutOff, OpenBal, Deposit, PayType, RowIds FROM FundPayItem "
      "WHERE SettNum=%1 AND State IN ('W','L','N') ORDER BY Seq",
      run.settNum);
  std::string error;
  std::vector<FundMerchSettle> list = FundMerchSettle::LoadMany(items, nullptr, &error);
  if (!error.empty()) {
    Stop("Restart Failed Funding Post",
         "The funding ledger could not be read:" + std::string(kCRLF) + error + kCRLF + kCRLF +
             "Nothing was posted.");
    return;
  }
  for (FundMerchSettle& s : list) s.DepDate = run.bankDate;
  const int64_t before =
      SQLGETVALUE("SELECT COUNT(*) FROM FundPayItem WHERE SettNum=%1 AND State='P'",
                  Value(Decimal(0)), run.settNum)
          .Number()
          .ToInt64();
  const FundPostResult r = FPPOSTDEPOSITS(list, run.settNum);
  if (r.complete) {
    SaveLastRun(run.runDate);
    OPERATOR().Message(MsgKind::Info, "Clean up failed post",
                       "Settlement " + run.settNum + " is posted: " + std::to_string(r.posted) +
                           " merchants posted now, " + std::to_string(before + r.already) +
                           " were posted before." + kCRLF + "No deposit was paid twice.");
  }
}

}  // namespace

void FUNDRESTARTPOST() {
  HolidayScope holidays;
  PayoutLock lock;
  if (!lock.Held()) {
    lock.Refuse();
    return;
  }
  const auto run = UnfinishedRun();
  if (!run) {
    OPERATOR().Message(MsgKind::Info, "RestartPosting",
                       std::string("The last funding run seems to be complete") + kCRLF +
                           "There is no unfinished posting to restart.");
    return;
  }
  if (!FUNDHASTRANWRITER()) {
    CanStart();
    return;
  }
  const std::string failedAt = FailedMerchant(*run);
  if (!ConfirmRestart(*run, failedAt)) return;
  if (run->state == 'E' && !RewriteBankFiles(*run, failedAt)) return;
  PostWaiting(*run);
}
