#include "shell/BackgroundTasks.h"

#include <algorithm>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "shell/Main.h"
#include "shell/MainPrivate.h"
#include "shell/Settings.h"
#include "shell/Update.h"
#include "shell/UserLogin.h"

namespace {

struct Job {
  BTJob info;
  std::function<void()> run;
};

struct DispatchState {
  bool running = false;
  std::string lastHourly;
  std::string lastDaily;
};

struct TimerState {
  bool minute = false;
  bool hour = false;
};

DispatchState& D() {
  static DispatchState s;
  return s;
}

TimerState& T() {
  static TimerState s;
  return s;
}

// The program's jobs in the order they run. Their routines belong to other
// modules, which hand them over with BTREGISTERJOB.
std::vector<Job> KnownJobs() {
  auto job = [](const char* name, const char* setting, const char* text, BTWhen when) {
    return Job{BTJob{name, setting, text, when, false}, nullptr};
  };
  std::vector<Job> jobs = {
      job("POSTTRANSFERS", "PostTransfers", "Scanning for new Transfers to post", BTWhen::EveryRun),
      job("LOADOPCHECKAUTO", "LoadDailyFiles", "Scanning for Daily Files", BTWhen::EveryRun),
      job("PAPIAUTOCHECKSTATUS", "PAPIAutoCheck", "Scanning for PAPI progress", BTWhen::EveryRun),
      job("WORKTASKSCAN", "InitNewWorkTasks", "Scanning for Workflow Task updates",
          BTWhen::EveryRun),
      job("RAPIDONBOARDFOLLOWUP", "OnboardFollowup", "Scanning for Rapid Onboarding follow ups",
          BTWhen::Hourly),
      job("RESTRICTEDUSERCHECK", "RestrictedUserCheck", "Scanning for Restricted User resets",
          BTWhen::Hourly),
      job("MERCHTOUCHPOINTHANDLER", "MerchantTouchPoint",
          "Scanning for Merchant Touch Point emails", BTWhen::Hourly),
  };
  // The shell's own job.
  for (auto& j : jobs)
    if (j.info.name == "RESTRICTEDUSERCHECK") {
      j.run = [] { RESTRICTEDUSERCHECK(); };
      j.info.registered = true;
    }
  return jobs;
}

std::vector<Job>& Jobs() {
  static std::vector<Job> jobs = KnownJobs();
  return jobs;
}

Job* FindJob(const std::string& name) {
  for (auto& j : Jobs())
    if (UpperAscii(j.info.name) == UpperAscii(ALLTRIM(name))) return &j;
  return nullptr;
}

// Resets a flag however the scope is left.
struct FlagScope {
  bool& flag;
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  ~FlagScope() { flag = false; }
};

kit::Timer* MainTimer(const char* name) {
  kit::Window* w = MAINWINDOW();
  return w ? w->FindTimer(name) : nullptr;
}

bool TimerEnabled(const char* name) {
  kit::Timer* t = MainTimer(name);
  return t && t->IsEnabled();
}

void EnableTimer(const char* name, bool on) {
  if (kit::Timer* t = MainTimer(name)) t->SetEnabled(on);
}

// The jobs of one part whose switch is on, each behind its wait text. A
// shut-down that started under a job stops the rest.
void RunJobs(BTWhen when) {
  // A copy: a job may register or add jobs while it runs.
  std::vector<Job> jobs = Jobs();
  for (const auto& j : jobs) {
    if (j.info.when != when || !j.run) continue;
    if (MAINSHUTTINGDOWN()) return;
    if (!SETTLOAD(j.info.setting, Value(false)).Logical()) continue;
    OPERATOR().Wait(j.info.waitText);
    j.run();
  }
}

}  // namespace

// ---- Timer handlers ------------------------------------------------------------------

bool MAINMINTIMERRUNNING() {
  return T().minute;
}
bool MAINHOURTIMERRUNNING() {
  return T().hour;
}

void MAINMINTIMER() {
  if (MAINBUSY() || !LLOGGEDIN) return;
  if (!TimerEnabled("timer_1")) return;  // the hour handler is running
  {
    FlagScope running(T().minute);
    EnableTimer("timer_2", false);
    RESETSQL();
    // Other workstations' changes first: a grid, alert or job that fails a
    // read must not hold them back, and the jobs of this tick see them.
    CACHEFLUSH();
    MAINTASKREFRESH(2);
    ACTIVITYLOGLIST();
    if (SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical()) MAINFUNDINGALERT();
    if (LRUNTASKS && !MAINSHUTTINGDOWN()) BACKGROUNDTASKS();
    if (MAINSHUTTINGDOWN()) return;
    // A build fetched by the hour timer goes in at the first idle tick.
    UPDATERESTARTWHENIDLE();
    EnableTimer("timer_2", true);
  }
  MAINHANDLERDONE();
}

void MAINHOURTIMER() {
  if (MAINBUSY() || !LLOGGEDIN) return;
  if (!TimerEnabled("timer_2")) return;  // the minute handler is running
  {
    FlagScope running(T().hour);
    EnableTimer("timer_1", false);
    // Fetches a newer build; it restarts only when nothing is in progress.
    UPDATEHOURLY();
    if (MAINSHUTTINGDOWN()) return;
    RESETSQL();
    ERRORSENDFILE();
    if (kit::Window* w = MAINWINDOW(); w && w->Find("C_Calendar"))
      w->Set("C_Calendar", "Value", Value(PROGRAMCLOCK().Now().date));
    EnableTimer("timer_1", true);
  }
  MAINHANDLERDONE();
}

// ---- The dispatcher ------------------------------------------------------------------

std::vector<BTJob> BTJOBS() {
  std::vector<BTJob> out;
  for (const auto& j : Jobs()) out.push_back(j.info);
  return out;
}

bool BTREGISTERJOB(const std::string& name, std::function<void()> run) {
  Job* j = FindJob(name);
  if (!j) return false;
  j->run = std::move(run);
  j->info.registered = static_cast<bool>(j->run);
  return true;
}

bool BTADDJOB(const BTJob& job, std::function<void()> run) {
  if (ALLTRIM(job.name).empty() || FindJob(job.name)) return false;
  Job j{job, std::move(run)};
  j.info.registered = static_cast<bool>(j.run);
  Jobs().push_back(std::move(j));
  return true;
}

void BTRESETJOBS() {
  Jobs() = KnownJobs();
}

bool BTRUNJOB(const std::string& name) {
  Job* j = FindJob(name);
  if (!j || !j->run) return false;
  auto run = j->run;  // the job may re-register itself
  OPERATOR().Wait(j->info.waitText);
  run();
  OPERATOR().Wait("");
  return true;
}

void BACKGROUNDTASKS() {
  DispatchState& s = D();
  if (s.running) return;
  FlagScope running(s.running);
  struct CloseWait {
    ~CloseWait() { OPERATOR().Wait(""); }
  } closeWait;

  RunJobs(BTWhen::EveryRun);

  std::string now = DTNOW();
  if (!MAINSHUTTINGDOWN() &&
      (s.lastHourly.empty() || DTDIFFS(s.lastHourly, now) >= Decimal(3600))) {
    s.lastHourly = now;
    SETTSAVE("LastHourlyTaskRun", Value(now));
    BTCHECKHOURLY();
  }
  now = DTNOW();
  if (!MAINSHUTTINGDOWN() && (s.lastDaily.empty() || DTDIFF(s.lastDaily, now) >= Decimal(1))) {
    s.lastDaily = now;
    SETTSAVE("LastDailyTaskRun", Value(now));
    BTCHECKDAILY();
  }
}

void BTCHECKHOURLY() {
  RunJobs(BTWhen::Hourly);
}
void BTCHECKDAILY() {
  RunJobs(BTWhen::Daily);
}

bool BTRUNNING() {
  return D().running;
}
std::string BTLASTHOURLY() {
  return D().lastHourly;
}
std::string BTLASTDAILY() {
  return D().lastDaily;
}

void BTRESETSTATE() {
  D() = DispatchState{};
  T() = TimerState{};
}
