// The follow-ups of online applications that were not finished.
#include <algorithm>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerCls.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchTouchPoint.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "shell/TemplateStore.h"
#include "workflow/TaskEngine.h"

namespace {

// Only a text value yields text, trimmed; a null or a number column gives "", which the date
// checks below treat as no date.
std::string Text(const Value& v) { return v.IsText() ? ALLTRIM(v.Text()) : ""; }

// Reads the 13 columns of the SELECT in RAPIDONBOARDFOLLOWUP by position, so the two column lists
// must stay in the same order; the caller has already checked that the array holds at least 13
// values.
MerchAppInvRow RowOf(const Array& a) {
  MerchAppInvRow r;
  r.id = a[0].Number().ToInt64();
  r.dealer = static_cast<int>(a[1].Number().ToInt64());
  r.merchName = Text(a[2]);
  r.regKey = Text(a[3]);
  r.authEmail = Text(a[4]);
  r.authName = Text(a[5]);
  r.dateInvited = Text(a[6]);
  r.dateLinkOpened = Text(a[7]);
  r.dateSubmitted = Text(a[8]);
  r.dateCompleted = Text(a[9]);
  r.dtExpire = Text(a[10]);
  r.status = Text(a[11]);
  r.cargoText = a[12].IsText() ? a[12].Text() : "";
  r.cargo = TagValue(r.cargoText);
  return r;
}

// The escalation and the comment on the application's work task.
void NoteOnTask(const MerchAppInvRow& row, int number, const Date& today) {
  // A missing, unreadable or non-positive TASKID tag means there is no work task, and nothing is
  // noted.
  const Decimal taskId = Decimal::FromText(row.cargo.Get("TASKID"));
  if (taskId <= Decimal(0)) return;
  TWorkTask task;
  if (!task.Load(taskId)) return;
  task.AddItem("TASK", "Followup email " + std::to_string(number) + " sent");
  if (number == 5) {
    // The expiring application becomes an open to-do of customer service.
    task.SetDescription("Escalate - App set to expire - " + row.merchName + " (" + row.regKey +
                        ")");
    task.SetType("TASK");
    task.SetPriority(Decimal(-1));
    // The due date is three days from today, followed by DTNOW's text after its eight-character
    // date part.
    task.SetDateTime(today.AddDays(3).Text8() + DTNOW().substr(8));
    task.SetUser("<Customer Service>");
    task.AddItem("TASK",
                 "Application set to expire in 3 days. Contact merchant and/or Partner to inquire");
  }
  task.Save();
}

}  // namespace

// The signed day count from the date to today: positive for a past date, negative for a future one
// (expiry in 2 days gives -2), nullopt when the text gives no date.
std::optional<int> ONBOARDDAYSSINCE(const std::string& date8, const Date& today) {
  const Date d = Date::FromText8(ALLTRIM(date8));
  if (d.IsEmpty()) return std::nullopt;
  return today - d;
}

// The follow-up to send, or 0. "quiet" is the smallest day count among the invite, the link's
// opening and the last follow-up, i.e. the days since the latest of them. Example: invited 20 days
// ago, last follow-up 8 days ago and count "2" give quiet 8, which is over 7, so follow-up 3.
int ONBOARDFOLLOWUPNUMBER(const MerchAppInvRow& row, const Date& today) {
  const std::optional<int> invited = ONBOARDDAYSSINCE(row.dateInvited, today);
  std::optional<int> quiet = invited;
  // The link's opening counts from the column; the cargo tag only says that
  // it counts.
  if (row.cargo.Has("DateLinkOpened")) {
    std::optional<int> opened = ONBOARDDAYSSINCE(
        row.dateLinkOpened.empty() ? row.cargo.Get("DateLinkOpened") : row.dateLinkOpened, today);
    if (opened) quiet = quiet ? std::min(*quiet, *opened) : opened;
  }
  if (row.cargo.Has("DTLastFollowUp"))
    if (std::optional<int> last = ONBOARDDAYSSINCE(row.cargo.Get("DTLastFollowUp"), today))
      quiet = quiet ? std::min(*quiet, *last) : last;

  // The count is compared as text, as it is stored.
  std::string count = row.cargo.Has("FollowUpCount") ? ALLTRIM(row.cargo.Get("FollowUpCount")) : "0";
  const std::optional<int> sinceExpiry = ONBOARDDAYSSINCE(row.dtExpire, today);
  // Expiry within three days outranks all other follow-ups: 5 is sent once, and after that nothing
  // more.
  if (sinceExpiry && *sinceExpiry >= -3) return count < "5" ? 5 : 0;
  // The first follow-up goes out two or more days after the invite when the link was never opened
  // and none has been sent.
  if (invited && *invited >= 2 && row.dateLinkOpened.empty() && count < "1") return 1;
  if (quiet && *quiet > 7) {
    if (count < "2") return 2;
    if (count == "2") return 3;
    if (count == "3") return 4;
  }
  return 0;
}

// The named lock is tried without waiting: when another process holds it, the run returns at once
// with `ran` false. The query takes open applications that are neither submitted nor completed and
// not yet expired, newest first.
OnboardRun RAPIDONBOARDFOLLOWUP() {
  OnboardRun run;
  DbNamedLock lock(DBLOCKNAME("onboard"), 0);
  if (!lock.Held()) return run;
  run.ran = true;
  const Date today = PROGRAMCLOCK().Now().date;
  Array rows = SQLGETLIST(
      "SELECT SQL_NO_CACHE id, Dealer, MerchName, RegKey, AuthEmail, AuthName, DateInvited, "
      "DateLinkOpened, DateSubmitted, DateCompleted, DTExpire, Status, Cargo FROM MerchAppInv "
      "WHERE Status IN ('O','C') AND IFNULL(DateSubmitted,'')='' AND IFNULL(DateCompleted,'')='' "
      "AND DTExpire>%1 ORDER BY id DESC",
      today.Text8());
  const std::string site = ALLTRIM(SETTLOAD("Website URL", Value("")).Text());
  for (const Value& v : rows) {
    // Rows that are not arrays or are short are skipped without being counted.
    if (!v.IsArray() || v.Arr().size() < 13) continue;
    MerchAppInvRow row = RowOf(v.Arr());
    ++run.rows;
    // Cancelled, submitted or paused applications, and those without a valid address, get no mail.
    if (row.cargo.Has("DateCancelled") || !row.dateSubmitted.empty() || row.authEmail.empty() ||
        !MAILCHECKADRS(row.authEmail) || row.cargo.IsFlagSet("PauseFollowUP"))
      continue;
    const int number = ONBOARDFOLLOWUPNUMBER(row, today);
    if (number == 0) continue;

    const std::string link = site + "merchapp/" + row.regKey;
    const std::string action = "APPFOLLOWUP" + std::to_string(number);
    const std::string mapped = MAPPEDTEMPLATENAME(action);
    // An empty mapped name or a bare "|" counts as no template; it is reported by mail and counted
    // in `missing`.
    if (mapped.empty() || mapped == "|") {
      ERRORSENDMAIL("RapidOnboardFollowup",
                    "Failed to get email template " + action + " for Merch App " + link);
      ++run.missing;
      continue;
    }
    MapRef data = std::make_shared<ValueMap>();
    DealerRef dealer = row.dealer > 0 ? DEALER(row.dealer) : nullptr;
    data->Set("ShowFrench", Value(dealer ? dealer->FrenchOnApp() : false));
    data->Set("FullName", Value(row.authName));
    data->Set("Link", Value(link));
    data->Set("DealerName", Value(row.dealer > 0 ? DEALERNAME(row.dealer) : std::string()));
    data->Set("DBAName", Value(row.merchName));
    const std::string html =
        APPLYTEMPLATE(mapped, Value(data), row.dealer > 0 ? "DLR" + std::to_string(row.dealer) : "");
    if (ALLTRIM(html).empty()) {
      ERRORSENDMAIL("RapidOnboardFollowup",
                    "Failed to get email template " + action + " for Merch App " + link);
      ++run.missing;
      continue;
    }
    OPERATOR().Wait("Sending onboarding follow up email ... " + std::to_string(run.sent + 1));
    // An address the template's override block names instead, which the
    // queue refuses, is reported by the queue outside the transaction below,
    // so the report is not rolled back with it.
    if (const std::string to = MAILEXTRACTDATA(html).Get("To");
        !to.empty() && !MAILCHECKADRS(to, true)) {
      MAILSEND(row.authEmail, "", html, "", true);
      continue;
    }

    // The mail and the count go together, and only onto the row as it was
    // read: the portal writes these rows too, and a second workstation must
    // not send the same follow-up.
    TagValue cargo = row.cargo;
    cargo.Set("FollowUpCount", Value(std::to_string(number)));
    cargo.Set("DTLastFollowUp", Value(today.Text8()));
    // The UPDATE matches Cargo only as it was read (<=> also matches NULL), so a row changed since
    // then affects 0 rows and is skipped without mail.
    DbTransaction tx;
    if (!tx.Open()) continue;
    if (!OSERVER->Execute(SQLSUBSTITUTE("UPDATE MerchAppInv SET Cargo=%1 WHERE id=%2 AND "
                                        "Cargo<=>%3",
                                        cargo.GetTVString(), Decimal(row.id),
                                        v.Arr()[12])) ||
        OSERVER->AffectedRows() != 1)
      continue;
    // The mail goes out inside the open transaction; when the mail fails, nothing is committed,
    // and a failed commit is not counted.
    if (!MAILSEND(row.authEmail, "", html, "", true) || !tx.Commit()) continue;
    ++run.sent;
    // The task is noted only after the commit, so only follow-ups that were recorded are noted.
    NoteOnTask(row, number, today);
  }
  // Clears the progress text left by the loop.
  OPERATOR().Wait("");
  return run;
}
