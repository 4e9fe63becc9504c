#pragma once
// The activity log: the company's shared journal of business events in table
// `ActivityLog`. Any module appends a row with ACTIVITYLOGPOST; the main
// window shows the newest rows with filters through an ActivityLogView.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"

// The stored type: upper-cased, cut or padded with blanks to 4 characters.
std::string ACTIVITYLOGTYPE(const std::string& type);

// Appends one row (time now, user CUSER) and refreshes the grid. The type
// "ERROR" also mails the administrator. False when the row was not stored.
bool ACTIVITYLOGPOST(const std::string& message, const std::string& type = "AUTO",
                     const std::string& data = "");

// While an ActivityLogHold lives, ACTIVITYLOGPOST keeps its row (its time
// taken at the call) instead of writing it at once; Flush writes the kept
// rows in the order they were posted, many to an INSERT, which gives them the
// ids one INSERT a row would have given. A hold that ends flushes. A posting
// holds the rows of a group of lines and writes them inside the group's own
// database transaction.
class ActivityLogHold {
 public:
  ActivityLogHold();
  ~ActivityLogHold();
  ActivityLogHold(const ActivityLogHold&) = delete;
  ActivityLogHold& operator=(const ActivityLogHold&) = delete;
  // False when a row could not be stored (the rows are dropped either way).
  bool Flush();
};
// Whether rows are being held.
bool ACTIVITYLOGHELD();
// Run before held rows are written: another hold whose rows they name
// writes them first. nullptr removes it.
void ACTIVITYLOGSETBEFOREFLUSH(std::function<void()> first);
// Whether a column of at most maxChars characters (0: a TEXT column, 65,535
// bytes) surely takes this text: valid UTF-8 within the size. A held row that
// the server might refuse is not held: the held rows are written, then it,
// at its own time, so that it fails alone as it did.
bool ACTIVITYLOGFITS(const std::string& text, size_t maxChars = 0);
// A held row whose data is known only when it is written (the id of a row
// that another hold writes first); data still empty then: the row is not
// written. Without a hold, the same as ACTIVITYLOGPOST with the data as it
// is now (none: no row).
bool ACTIVITYLOGPOSTLATE(const std::string& message, const std::string& type,
                         std::shared_ptr<const std::optional<std::string>> data);

// ---- Reading the log ---------------------------------------------------------------

struct ActivityFilter {
  std::string type;  // stored type to show; "" for all types
  std::string user;  // user name to show; "" for all users
  int lines = 100;   // most rows
  Date calendar;     // rows up to the end of this day; empty or today: no limit
};

struct ActivityRow {
  Decimal id;
  std::string dateTime;  // 14-character date-time
  std::string time;      // "dd/mm hh:mm" as the grid shows it
  std::string message;   // trimmed
  std::string user;      // trimmed
  std::string type;      // trimmed
  std::string data;
};

// "dd/mm hh:mm" of a 14-character date-time.
std::string ACTIVITYLOGTIMETEXT(const std::string& dt14);
// Highest id among the rows the filter matches; 0 when none.
Decimal ACTIVITYLOGNEWESTID(const ActivityFilter& filter);
// The matching rows, newest first, at most filter.lines.
std::vector<ActivityRow> ACTIVITYLOGROWS(const ActivityFilter& filter);
// Distinct stored types and user names, in the server's order (filter lists).
std::vector<std::string> ACTIVITYLOGTYPES();
std::vector<std::string> ACTIVITYLOGUSERS();
// Position (from 0) of the row with this time and message; -1 when none.
int ACTIVITYLOGFINDROW(const std::vector<ActivityRow>& rows, const std::string& time,
                       const std::string& message);

// ---- The grid --------------------------------------------------------------------------

// What the main window's activity grid offers to the refresh.
class ActivityLogView {
 public:
  virtual ~ActivityLogView() = default;
  // INITCOMBOS: refill the type and user lists keeping the selected
  // positions, and set the calendar to today.
  virtual void RebuildFilterLists() = 0;
  virtual ActivityFilter CurrentFilter() = 0;
  // Clear the grid and show the rows, selecting again the row that was
  // selected before (same time and message) when it is still there.
  virtual void Fill(const std::vector<ActivityRow>& rows) = 0;
};
// Installs the grid (nullptr removes it) and forgets the refresh state.
void ACTIVITYLOGSETVIEW(std::shared_ptr<ActivityLogView> view);

// Refreshes the grid when a newer matching row exists or the filter changed;
// reset forces a refill. Returns whether the grid was filled.
bool ACTIVITYLOGLIST(bool reset = false);
// The change event of every filter: a forced refill.
bool ACTIVITYLOGRESET();

// Double-click on a row: a task row ("NOTE", "COMP") opens the task, a
// "MAIL" row the queued mail, any other row with data shows it.
using ActivityTaskOpener = std::function<void(const Decimal& taskId)>;
void ACTIVITYLOGSETTASKOPENER(ActivityTaskOpener opener);
void ACTIVITYMAINCLICK(const ActivityRow& row);
