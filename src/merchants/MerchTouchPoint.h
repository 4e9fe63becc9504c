#pragma once
// The customer-care e-mails two hourly background jobs send: the merchant
// touch points (no activity yet, no portal login yet, first transaction,
// check-ins, yearly review) and the follow-ups of online applications that
// were not finished. The wording is the template mapped to each action for
// the company; a missing mapping is mailed to the administrator.
//
// Neither job sends a mail twice, also when it is run again after a stop or
// on two workstations at once: a touch-point mail is queued in the same
// transaction as its row in `TouchPointSent` (unique per merchant, action and
// reference day), and a follow-up in the same transaction as the
// application's cargo, which is written only where it is still as read.
// Each job runs on one workstation at a time (a server lock).
//
// Both read in sets and write a chunk of merchants or mails per transaction,
// one multi-row statement per table. A chunk the server refuses is rolled
// back whole and written again one merchant or mail at a time, so only what
// is refused is left for the next run.
#include <optional>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/TagValueCls.h"

// ---- Touch points ------------------------------------------------------------------

// The "TP Days ..." settings (days since approval, or since the first
// transaction for FirstTxn).
struct TouchPointDays {
  int noActivity[3] = {14, 30, 180};
  int noLogin[2] = {7, 120};
  int firstTxn = 1;
  int checkin[3] = {30, 45, 90};
  int firstYear = 330;
};
TouchPointDays TPDAYSSETTINGS();

// Whole days from a date-time (14 characters) to the start of the reference
// day (YYYYMMDD): rounded up when not negative, down when negative.
int DTDIFFINT(const std::string& dateTime, const std::string& refDay);

// What the touch points of one merchant are judged on, read for all merchants
// in a few statements.
class MerchTouchPointViewCls {
 public:
  std::string MerchID, Status, Email;
  std::string DTApproval;          // 14 characters, "" when unknown
  bool ApprovalFound = false;      // DTApproval was looked up, not read from the merchant
  std::string DTLastAnnualReview;  // 14 characters, "" when none
  bool HasTransactions = false;    // any approved SALE, PRCO, RETU or POST
  std::string FirstTxnOver5;       // the first such transaction above 5.00, "" none
  bool HasLogin = false;           // a web login with the merchant ID as user ID
  std::string LastLogin;           // its last login
  std::string RefDay;              // YYYYMMDD
  TouchPointDays Days;

  std::string DateApproval() const { return DTApproval; }
  int DaysApproved() const;  // -1 without an approval date
  bool IsAnniversary() const;
  bool NoActivityFirst() const { return NoActivity(0); }
  bool NoActivitySecond() const { return NoActivity(1); }
  bool NoActivityThird() const { return NoActivity(2); }
  bool NoLoginFirst() const { return NoLogin(0); }
  bool NoLoginSecond() const { return NoLogin(1); }
  bool FirstTxn() const;
  bool CheckinFirst() const { return DaysApproved() == Days.checkin[0]; }
  bool CheckinSecond() const { return DaysApproved() == Days.checkin[1]; }
  bool CheckinThird() const { return DaysApproved() == Days.checkin[2]; }
  bool FirstYearCheckin() const { return DaysApproved() == Days.firstYear; }
  bool AnnualCheckin() const { return IsAnniversary(); }
  bool IsClassA() const { return Status == "C"; }
  bool NoUserLoginInDays(int days) const;

  // The actions due, at most one of each group in the order tested.
  std::vector<std::string> Actions() const;

 private:
  bool NoActivity(int i) const;
  bool NoLogin(int i) const;
};

// Every merchant of status "A" or "C" as the job judges it on the reference
// day; reads only. An approval date missing from the merchant is looked up
// (the newest audited status change to its status, else its first
// transaction) and marked ApprovalFound. `complete` is set false when a read
// failed: the views then lack what it would have given (transactions,
// logins).
std::vector<MerchTouchPointViewCls> TPREADVIEWS(const std::string& refDay,
                                                const TouchPointDays& days,
                                                bool* complete = nullptr);
// Stores the approval dates the views found, each with its audit line, on
// the merchant's cargo as it is then (another workstation's change to the
// merchant is kept; a date stored meanwhile is not written over). Returns the
// dates stored.
int TPSTOREAPPROVALS(const std::vector<MerchTouchPointViewCls>& views);

// The HTML of the template mapped to the action for the merchant, "" when
// the action has no template (or it expands to nothing).
std::string GETEMAILTEMPLATE(const std::string& action, const std::string& merchId);

// NotQueued: the database failed it (tried again when the day is run
// again); BadAddress: the merchant's address was refused (and reported).
enum class TouchPointSend { Sent, AlreadySent, NoTemplate, NotQueued, BadAddress };
// Queues one touch-point mail (and, for AnnualCheckin, stores the review),
// in a transaction of its own.
TouchPointSend TPSENDEMAIL(const MerchTouchPointViewCls& m, const std::string& action);

struct TouchPointRun {
  bool ran = false;     // false: not due yet, or another workstation runs it
  std::string refDay;   // the day processed
  int merchants = 0, sent = 0, skipped = 0, missing = 0;
  int failed = 0;       // mails the database did not queue
  bool held = false;    // the day stays to be run again (a read or a mail failed)
};
// The touch-point job: the reference day "NextDailyMerchantTouchPointRun",
// once its start has passed; afterwards the day moves on by one. A day whose
// merchants could not all be read, or one of whose mails the database did
// not queue, is not moved on: the next run does it again, and the mails
// already queued for it are not queued twice.
TouchPointRun MERCHTOUCHPOINTHANDLER();

// ---- Onboarding follow-ups ---------------------------------------------------------

// One `MerchAppInv` row as the follow-up judges it.
struct MerchAppInvRow {
  int64_t id = 0;
  int dealer = 0;
  std::string merchName, regKey, authEmail, authName;
  std::string dateInvited, dateLinkOpened, dateSubmitted, dateCompleted, dtExpire;  // YYYYMMDD
  std::string status;
  std::string cargoText;  // as stored
  TagValue cargo;
};
// Whole days from a YYYYMMDD date to today; nullopt for an empty or bad date.
std::optional<int> ONBOARDDAYSSINCE(const std::string& date8, const Date& today);
// The follow-up due for the row (1-5), 0 for none. The stored count is
// compared as text.
int ONBOARDFOLLOWUPNUMBER(const MerchAppInvRow& row, const Date& today);

struct OnboardRun {
  bool ran = false;
  int rows = 0, sent = 0, missing = 0;
};
OnboardRun RAPIDONBOARDFOLLOWUP();

// Registers both jobs with the dispatcher.
void MERCHTOUCHPOINTINSTALL();
