#pragma once
// The daily-file scheduler and the window "Daily File Load Options".
//
// On the workstation that runs the background jobs the dispatcher calls
// LOADOPCHECKAUTO every minute (while "LoadDailyFiles" is on). Once a day,
// after "AutoDailyFileTime", it runs the daily load: pending funding rows,
// the acquirer's files (download, storage, posting) and the held-refunds
// warning. The run holds a named lock on the server and checks
// "LastAutoDaily" again under it, so two workstations never run the same
// day's load, at once or one after the other.
//
// The steps that belong to other modules are registered here at program
// start (LOADOPINSTALL and the LOADSET... calls in the program's wiring).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

// ---- Steps other modules provide ---------------------------------------------------

// Posts every entity's new stored daily files (the daily-file posting).
void LOADSETPOSTER(std::function<void()> poster);
// Loads the pending funding rows (funding); the daily load calls it on a
// workstation switched to daily funding (INI [Program] "AutoDailyFunding"),
// with its own manual flag: only "Do Daily File Load Now" forces the
// posting past the once-a-day date of the funding side.
void LOADSETPENDINGLOADER(std::function<void(bool manual)> loader);
// The hourly transaction import. Until one is registered the hourly part
// only keeps its time.
void LOADSETHOURLYIMPORT(std::function<void()> import);
// Runs the registered poster; false (with an activity-log row) when none is.
bool LOADRUNPOSTER();

// ---- One load at a time in this program ---------------------------------------------

// Status-bar updates and message boxes pump window messages, so a tick of the
// minute timer or a menu click can arrive in the middle of a load; the
// server's named locks do not keep it out, since the program's own
// connection may take a lock it holds again. True while this program runs a
// daily load, or an acquirer download or load started from the Tasks menu.
bool LOADOPBUSY();
// Marks such a run for its lifetime (scopes may nest).
class LoadOpBusyScope {
 public:
  LoadOpBusyScope();
  ~LoadOpBusyScope();
  LoadOpBusyScope(const LoadOpBusyScope&) = delete;
  LoadOpBusyScope& operator=(const LoadOpBusyScope&) = delete;
};

// Registers the scheduler with the background dispatcher and the Tasks
// menu items "Do Daily File Load Now", "Daily File Options ..",
// "Load New Elavon Files" and "Download Elavon Inbox".
void LOADOPINSTALL();

// ---- The scheduler -------------------------------------------------------------------

// One dispatcher tick: nothing without permission letter "L" or while a
// load of this program is running (the next tick does it); the hourly
// import when "LastAutoHourly" is more than an hour old; the daily load when
// "LastAutoDaily" is before today and now is past today's "AutoDailyFileTime".
void LOADOPCHECKAUTO();
// The daily load. Without `manual` it runs only when today's load has not
// run yet (re-checked under the lock). False when it did not run because a
// load of this program is running, another workstation holds the lock or
// the day is done.
bool LOADOPAUTODAILY(bool manual = false);
// The hourly import, then "LastAutoHourly" := now.
void LOADOPAUTOHOURLY();

// "AutoDailyFileTime" as minutes after midnight; nullopt unless the text is
// "H:MM" or "HH:MM" (hours 0-23, minutes 0-59).
std::optional<int> LOADOPPARSETIME(const std::string& text);
// The named lock of the daily load for the company database.
std::string LOADOPLOCKNAME();
// The held-refunds warning; true when a warning was due (and queued or
// logged).
bool LOADOPHELDREFUNDS();

// ---- The window -----------------------------------------------------------------------

// What the window shows and saves.
struct LoadOptionsData {
  std::string fileDir;  // the program-wide daily-file folder (CFILEDIR)
  std::string autoTime;
  bool postTransfers = false;
  bool openBatch = false;
  // Elavon
  bool elavonAuto = false;
  bool elavonInbox = false;
  Array entities;    // {entity (6), payment facilitator, shared, description}
  Array masterMids;  // {MID (10), catch-all merchant ID}
  // Everlink
  bool everlinkMfc = true;
  Decimal everlinkFee;
  std::vector<std::string> everlinkTids;
  bool everlinkAuto = false;
  // CT Payments
  Decimal ctFee;
  std::vector<std::string> ctMids;
  std::string ctCatchAll;
  bool ctAuto = false;
};

LoadOptionsData LOADOPREAD();
// "Done": saves in the window's order; false when the window must stay open
// (a time that is not HH:MM, which saves nothing; a Multi-Merch MID list
// without an active catch-all merchant, after the first settings are saved).
// Given what the window showed (`shown`), a setting the operator left as
// shown is not written, so another workstation's change of it stays.
bool LOADOPSAVE(const LoadOptionsData& data, const LoadOptionsData* shown = nullptr);

// The list lines.
std::string LOADOPENTITYLINE(const Value& entity);
std::string LOADOPMASTERLINE(const Value& master);

// The prompts of the "Add" buttons, through the operator; nullopt when the
// operator gave an empty answer or cancelled.
std::optional<Value> LOADOPADDENTITY();
std::optional<Value> LOADOPADDMASTERMID();
std::optional<std::string> LOADOPADDTID();
std::optional<std::string> LOADOPADDCTMID();
// The question before removing a line ("Delete Entity : " + line, ...).
bool LOADOPCONFIRMREMOVE(const std::string& prefix, const std::string& line);

// The modal window "Daily File Load Options".
void LOADOPTIONS();
