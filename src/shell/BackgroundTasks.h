#pragma once
// All periodic work comes from two timers of "Main" on the GUI thread:
// timer_1, the hour timer (new build, connection repair, error log), and
// timer_2, the minute timer (connection, grids, funding alert, background
// jobs, cache flush). Each handler disables its own timer while it runs and
// returns at once while the other one's timer is disabled, so the two never
// run at once; both do nothing before login or while "Main" is busy.
//
// The background jobs run on the one workstation started with "RunTasks" on.
// Each job is switched by a logical company setting; the modules that own
// the jobs register them here by name. A job that nobody registered is
// skipped.
#include <functional>
#include <string>
#include <vector>

inline constexpr int MAINHOURINTERVAL = 3600000;
inline constexpr int MAINMINUTEINTERVAL = 60000;
inline constexpr int MAINREMOTEINTERVAL = 600000;

// ---- Timer handlers --------------------------------------------------------------------

void MAINMINTIMER();
void MAINHOURTIMER();
// Which handler is running now (on the one GUI thread: below the caller).
bool MAINMINTIMERRUNNING();
bool MAINHOURTIMERRUNNING();

// ---- The dispatcher ---------------------------------------------------------------------

enum class BTWhen {
  EveryRun,  // each dispatcher run (each minute tick)
  Hourly,    // the hourly part
  Daily,     // the daily part
};

struct BTJob {
  std::string name;      // the job's routine, e.g. "POSTTRANSFERS"
  std::string setting;   // logical company setting that switches it on
  std::string waitText;  // shown in the wait window while it runs
  BTWhen when = BTWhen::EveryRun;
  bool registered = false;
};

// The jobs in the order they run: the program's known jobs first, then any
// added by BTADDJOB.
std::vector<BTJob> BTJOBS();

// The one registration point: the module that owns a known job hands over
// its routine. False when no job of that name is known.
bool BTREGISTERJOB(const std::string& name, std::function<void()> run);
// A job the program did not know: its switch, wait text and part, with the
// routine. False when the name is taken.
bool BTADDJOB(const BTJob& job, std::function<void()> run);
// Forgets every registration and added job (tests); the shell's own jobs are
// registered again.
void BTRESETJOBS();

// Runs one registered job now, switch or not, with its wait window (the test
// driver and the developer's "Run once" items). False when it is not registered.
bool BTRUNJOB(const std::string& name);

// The dispatcher: called by the minute timer when LRUNTASKS is on.
void BACKGROUNDTASKS();
// The hourly and the daily part.
void BTCHECKHOURLY();
void BTCHECKDAILY();
// True while a dispatcher run is in progress.
bool BTRUNNING();
// Last runs of the hourly and daily parts (14-character date-time, "" before
// the first run of this process).
std::string BTLASTHOURLY();
std::string BTLASTDAILY();
// Forgets the last runs and the running flag (tests).
void BTRESETSTATE();
