#pragma once
// The monthly billing run: every billable merchant of a month rated under its
// plan, its charges and tax added, its statement built (HTML and PDF), stored
// in `Statements` and delivered, then the billing report with the collection
// files. The same run previews the current month without storing anything
// and re-runs an earlier month, listing how each stored statement changes.
//
// BILLMONTH asks the operator (period, pre-check, run options) and hands the
// answers to BILLRUN, which asks nothing more and so can be run headless.
//
// Billing a month is done once at a time per company: the run holds the
// server lock BILLRUNLOCKNAME(period) for its whole length, so a second
// workstation is refused before anything is written. A merchant's statement,
// the tags of the charges on it and its e-mail row are one database
// transaction; a run stopped half way leaves whole merchants behind, and a
// second run of the month replaces their statements (the charges it reads
// again are the ones tagged with the month) without tagging anything twice.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "billing/BillCharges.h"
#include "billing/BillPeriod.h"
#include "billing/BillReports.h"
#include "billing/StmtData.h"
#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Selection.h"
#include "common/Value.h"

// ---- Run state ------------------------------------------------------------------

// Kept by the billing module for the length of one run.
struct BillRunState {
  std::string subject = "Monthly Statement";  // e-mail subject of electronic statements
  std::string message;                         // statement message (element 12)
  bool update = true;  // statements are stored and charges tagged
  // Difference rows are kept (BILLPOSTSTATEMENT) only while this is set.
  bool keepDiffs = true;
  std::vector<BillDiffRow> diffs;
};
BillRunState& BILLRUNSTATE();

// ---- The run ----------------------------------------------------------------------

// What the operator chose; BILLMONTH fills it from its questions.
struct BillRunOptions {
  bool current = false;   // "Current Month": the previous calendar month, delivered
  bool selected = false;  // a selected-merchants run
  bool preview = false;   // the current month so far: nothing stored
  // From the month picker: {start "YYYYMMDD", end "YYYYMMDD" (exclusive),
  // caption, code, charge date}.
  ReportPeriod period;
  bool update = true;  // store statements and tag charges (false for a preview)
  // Delivery of the current run: F, M, E of the run dialog.
  bool printAll = false;
  bool printMailed = false;
  bool sendElectronic = false;
  std::string subject = "Monthly Statement";
  std::string message;
  // E-mail again the statements of the month that were e-mailed before
  // (otherwise a statement is e-mailed once, whatever the runs).
  bool resendMailed = false;
  // The merchants to bill in order; BILLMONTH takes BILLGETMERCHLIST.
  std::vector<std::string> merchIds;
  // Hand every difference row back in the result. Without it they are kept
  // only where the change report prints them (an entire re-run of an earlier
  // month), so a run's memory does not grow with the company for rows
  // nobody reads.
  bool keepDiffs = true;
};

struct BillRunResult {
  bool ran = false;        // false: refused (another workstation bills the month)
  int listed = 0;          // merchants in the list
  int statements = 0;      // statements produced (not those the server refused)
  int stored = 0;          // statements written to the database
  int storeErrors = 0;     // statements that could not be stored (not delivered, not reported)
  int printed = 0;         // statements printed (file copies included)
  int mailed = 0;          // statements queued as e-mail
  std::string runFile;     // the run file's path
  std::vector<BillReportRow> rows;
  BillTotals totals;       // the categories of the statements produced
  std::vector<BillDiffRow> diffs;
  std::string log;         // the run log as shown in "Billing Results"
  bool stopped = false;    // cut short: the connection (and the month's lock) was lost
  bool reported = false;   // PRINTBILLING ran
  BillCollectResult collect;
};

BillRunResult BILLRUN(const BillRunOptions& options);

// The menu's run: current, selected, preview as the Billing menu passes them
// ("Current Month" true,false,false; "Preview Monthly Billing" false,false,
// true; "Preview Selected Merchants" false,true,true; "Previous Entire
// Billing" false,false,false; "Previous Selected Merchants" false,true,false).
void BILLMONTH(bool current, bool selected, bool preview);

// The period of a run as BILLMONTH takes it: a preview's current month so
// far (end today, or yesterday with "LoadDailyFiles"), else the month
// picker titled "Monthly Statements" (the previous month without asking for
// the current run). Empty when the operator cancelled.
ReportPeriod BILLRUNPERIOD(bool current, bool preview);

// The merchant IDs to bill, in ID order: those whose status letter is in the
// company setting "Bill Types" (default "A"). Not all: the same merchants as
// "ID - name" in a multiple selection; empty when cancelled.
std::vector<std::string> BILLGETMERCHLIST(bool all);

// The dialog "CurrentBill": "" when cancelled, else "B" followed by "F", "M",
// "E" for the boxes ticked. With "E" the run's subject and message take the
// dialog's two text boxes.
std::string BILLCURRENTBILLING(const std::string& caption);

// The stored values a difference row is taken against.
struct BillStoredStmt {
  bool exists = false;
  Decimal fees, tax, prepaid, total;
};
// The e-mail queued with a statement (in its transaction).
struct BillStmtMail {
  std::string recipient;
  std::string subject;
  std::string body;
  bool again = false;  // queued also when the statement was e-mailed before
};
struct BillPostOutcome {
  bool stored = false;  // written (with its tags and mail) in one transaction
  bool isNew = false;   // no stored row before
  bool mailQueued = false;
  bool mailedBefore = false;  // no mail: the stored statement was e-mailed before
  std::string error;    // why it was not stored (update flag set)
};
// Records the difference row against the stored statement (`stored` given,
// or read) and, when the update flag is set, stores the statement, tags the
// charges and queues the mail in one transaction. The mail is keyed by the
// statement: the row notes when it was e-mailed, and a statement e-mailed
// before gets no second mail unless `again` is set. A failure shows "SQL Error
// on Statement APPEND" / "UPDATE" and the server's text; nothing of the
// merchant is then written, and no difference row is kept for it.
BillPostOutcome BILLPOSTSTATEMENT(const BillPeriod& period, const Array& stmt,
                                  const std::string& html, const std::string& pdf,
                                  const StmtCharges* charges = nullptr,
                                  const std::optional<BillStoredStmt>& stored = std::nullopt,
                                  const BillStmtMail* mail = nullptr);

// The date of the merchant's first activity: the earliest DateTime of its
// transactions or of its one-time charges; today when it has neither or
// when there is no connection.
Date BILLFIRSTTRAN(const std::string& merchId);
// The same for many merchants, two grouped reads per 500 (merchants without
// activity are absent).
std::map<std::string, Date> BILLFIRSTTRANMANY(const std::vector<std::string>& merchIds);

// The server lock held while a month is billed (per company and month).
std::string BILLRUNLOCKNAME(const BillPeriod& period);

// Called inside each statement's transaction after its rows are written,
// before the charges are tagged (tests stop a run there); empty removes it.
void BILLRUNSETSTOREHOOK(std::function<void(const std::string& merchId)> hook);

// Registers the five "BILLMONTH(...)" menu actions.
void BILLRUNINSTALL();
