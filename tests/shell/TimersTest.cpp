// The minute and hour timers of "Main" and the background-job dispatcher:
// idle rules, the close that arrives inside a handler, the restart that waits
// for an idle moment, and the jobs switched by company settings.
#include <sys/stat.h>

#include <QWidget>
#include <filesystem>
#include <fstream>

#include "MainFixture.h"
#include "common/Clock.h"
#include "data/TMySQL.h"
#include "platform/Signature.h"
#include "support/HttpsTestServer.h"

namespace fs = std::filesystem;

namespace {

// Looks up "timer_1" through the main window and dereferences it without a null check, so it may
// only be called after Up() has built the window; the tests treat it as the hour timer.
kit::Timer& Hour() {
  return *MAINWINDOW()->FindTimer("timer_1");
}
// Same lookup for "timer_2", which the tests treat as the minute timer; it also needs the window
// from Up().
kit::Timer& Minute() {
  return *MAINWINDOW()->FindTimer("timer_2");
}
// The hour-handler tests set the calendar to kYesterday first and then read it here. A value that
// came back to kToday shows that the hour handler did its work, and kYesterday shows that it
// returned early.
Date Calendar() {
  return MAINWINDOW()->Get("C_Calendar", "Value").DateValue();
}
// The hour handler is expected to set the calendar back to kToday, so this date has to match the
// day of the fixture's clock.
const Date kToday = Date::FromYMD(2026, 12, 14);
const Date kYesterday = Date::FromYMD(2026, 12, 13);

// Turns on the dispatcher and the PostTransfers switch, so that one dispatched minute tick runs
// POSTTRANSFERS exactly once and adds one to runs.
class TimersTest : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    // Returns early when the base setup was skipped or failed, so the settings writes below never
    // run against a missing setup.
    if (IsSkipped() || HasFatalFailure()) return;
    Ini("Program", "RunTasks", Value(true));
    ASSERT_TRUE(SETTSAVE("PostTransfers", Value(true)));
  }
  // POSTTRANSFERS, switched on, runs `body` each time.
  void Job(std::function<void()> body) {
    // Replaces the POSTTRANSFERS job. The lambda copies body, so the body lives as long as the
    // registration and not only as long as this call. A null body only adds to the count.
    ASSERT_TRUE(BTREGISTERJOB("POSTTRANSFERS", [this, body] {
      ++runs;
      if (body) body();
    }));
  }
  // The looping tests set this back to zero for each case, because the same fixture object serves
  // every iteration.
  int runs = 0;
};

// ---------------------------------------------------------------------------
// Idle rules
// ---------------------------------------------------------------------------

TEST_F(TimersTest, HandlersDoNothingDuringStartUpOrWithoutALoggedInUser) {
  // A null body means each run is only counted, which is all this test checks.
  Job(nullptr);
  bool busyAtLogin = false;
  Date calendarAfterHourTick;
  // The callback runs while the login box is up, inside Up(). Ticks fired here come while start-up
  // is still in progress and are expected to do nothing.
  logins->whileShown = [&](kit::Window&) {
    // Ticks that arrive while the login box is up.
    busyAtLogin = MAINBUSY();
    MAINWINDOW()->Set("C_Calendar", "Value", Value(kYesterday));
    Minute().Fire();
    Hour().Fire();
    calendarAfterHourTick = Calendar();
  };
  Up();
  EXPECT_TRUE(busyAtLogin);
  EXPECT_EQ(runs, 0);
  // The calendar is still on kYesterday, which shows that the hour tick fired at login returned
  // without resetting it.
  EXPECT_EQ(calendarAfterHourTick, kYesterday);

  // Start-up is over but nobody is logged in, and the tick still must not dispatch. Logging back
  // in lets the very next tick run the job once.
  LLOGGEDIN = false;
  Minute().Fire();
  EXPECT_EQ(runs, 0);
  LLOGGEDIN = true;
  Minute().Fire();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Minute().IsEnabled());
}

TEST_F(TimersTest, MinuteHandlerDisablesItselfAndHoldsTheHourHandlerOff) {
  // Each flag starts at the opposite of its expected value, so a job body that never ran fails
  // every check below.
  bool minuteEnabled = true, hourEnabled = false, hourRan = true;
  Date calendar;
  Job([&] {
    minuteEnabled = Minute().IsEnabled();
    MAINWINDOW()->Set("C_Calendar", "Value", Value(kYesterday));
    // The hour handler is entered while the minute handler is still running. It must see that and
    // return, leaving the calendar on kYesterday.
    Hour().Fire();  // a tick that arrives while the job pumps messages
    hourEnabled = Hour().IsEnabled();
    hourRan = MAINHOURTIMERRUNNING();
    calendar = Calendar();
  });
  Up();
  EXPECT_TRUE(MAINISIDLE());
  Minute().Fire();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(minuteEnabled);
  EXPECT_TRUE(hourEnabled);
  EXPECT_FALSE(hourRan);
  EXPECT_EQ(calendar, kYesterday) << "the hour handler must have returned at once";
  // After the handler returns, the minute timer is enabled again and its running flag is cleared,
  // so it is only switched off while the handler runs.
  EXPECT_TRUE(Minute().IsEnabled());
  EXPECT_FALSE(MAINMINTIMERRUNNING());

  // On its own the hour handler runs and sets the calendar back to today.
  Hour().Fire();
  EXPECT_EQ(Calendar(), kToday);
  EXPECT_TRUE(Hour().IsEnabled());
}

TEST_F(TimersTest, HourHandlerDisablesItselfAndHoldsTheMinuteHandlerOff) {
  Job(nullptr);
  // A newer build is published; fetching it shows the wait window, and the
  // tick arrives there. No update server: the fetch fails and is ignored.
  Up();
  // The test's own comment says this publishes a newer build, so the hour handler shows a wait box
  // whose text starts with "Program Update".
  ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.9999")));
  bool hourEnabled = true, minuteEnabled = false, inside = false;
  hop->onWait = [&](const std::string& text) {
    // rfind with position 0 only matches at the start of the text, so it works as a prefix test;
    // every other wait text is ignored.
    if (text.rfind("Program Update", 0) != 0) return;
    inside = MAINHOURTIMERRUNNING();
    hourEnabled = Hour().IsEnabled();
    // A minute tick inside the hour handler must return at once, which is why runs stays at 0.
    Minute().Fire();
    minuteEnabled = Minute().IsEnabled();
  };
  MAINWINDOW()->Set("C_Calendar", "Value", Value(kYesterday));
  Hour().Fire();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(hourEnabled);
  EXPECT_TRUE(minuteEnabled);
  EXPECT_EQ(runs, 0) << "the minute handler must have returned at once";
  // The update fetch failed, but the calendar still came back to kToday, so the hour handler
  // carries on past that failure.
  EXPECT_EQ(Calendar(), kToday);
  EXPECT_TRUE(Hour().IsEnabled());
  EXPECT_FALSE(MAINHOURTIMERRUNNING());
}

// ---------------------------------------------------------------------------
// Shut-down while a handler runs
// ---------------------------------------------------------------------------

TEST_F(TimersTest, ACloseInsideAHandlerWaitsForItThenShutsDownWithoutHanging) {
  // Menu closes through MAINEXIT and CloseBox through QWidget::close; the test expects the same
  // deferred shut-down from both.
  enum class Via { Menu, CloseBox };
  struct Case {
    const char* name;
    bool hour;
    Via via;
    const char* waiting;
  };
  // The last field is the exact text expected in status field 1 while the close waits: Timer 2 for
  // the minute handler and Timer 1 for the hour handler.
  const Case cases[] = {
      {"menu inside the minute handler", false, Via::Menu, " Waiting for Timer 2"},
      {"close box inside the minute handler", false, Via::CloseBox, " Waiting for Timer 2"},
      {"close box inside the hour handler", true, Via::CloseBox, " Waiting for Timer 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tears down the window left by the previous case, so each case starts again from Up().
    MAINDESTROY();
    runs = 0;
    // Clears the wait hook left by the hour case, so it cannot fire in the next case.
    hop->onWait = nullptr;
    bool releasedInside = true, pendingInside = false;
    std::string status;
    // Asks for the close from inside the running handler. It then records, before the handler
    // returns, whether the window was already released, whether the close is pending, and the
    // status text.
    auto closeNow = [&] {
      if (c.via == Via::Menu)
        MAINEXIT();
      else
        MAINWINDOW()->Widget()->close();
      releasedInside = MAINWINDOW()->IsReleased();
      pendingInside = MAINCLOSEPENDING();
      status = MAINWINDOW()->Status(1);
    };
    // In a minute case the job body makes the close. In the hour case the job has no body and the
    // close comes from the wait hook instead.
    Job(c.hour ? std::function<void()>() : closeNow);
    kit::Window& w = Up();
    // The hour case needs the published version that reaches the "Program Update" wait. The minute
    // case fires only the minute timer.
    ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value(c.hour ? "3.9999" : "3.0")));
    if (c.hour) {
      hop->onWait = [&](const std::string& text) {
        if (text.rfind("Program Update", 0) == 0) closeNow();
      };
      Hour().Fire();
    } else {
      Minute().Fire();
    }
    EXPECT_FALSE(releasedInside);
    EXPECT_TRUE(pendingInside);
    EXPECT_EQ(status, c.waiting);
    // The handler ended and the close went ahead, in order.
    EXPECT_TRUE(w.IsReleased());
    EXPECT_FALSE(MAINCLOSEPENDING());
    EXPECT_EQ(w.Status(1), " Releasing");
    EXPECT_FALSE(Hour().IsEnabled());
    EXPECT_FALSE(Minute().IsEnabled());
    EXPECT_FALSE(SQLCONNECTED());
    // An empty Array is the default, so a missing "Main Window" entry fails the check for four
    // elements.
    Value saved = SETTLOADINI("Program", "Main Window", Value(Array{}));
    EXPECT_TRUE(saved.IsArray() && saved.Arr().size() == 4);
  }
}

// ---------------------------------------------------------------------------
// A new build restarts the program only when nothing is in progress
// ---------------------------------------------------------------------------

class RecordingSwap : public ProgramSwap {
 public:
  // Records the program and its arguments instead of restarting, and returns true as if the
  // restart had worked; the error string is left untouched.
  bool Restart(const std::string& program, const std::vector<std::string>& args,
               std::string&) override {
    restarts.push_back({program, args});
    return true;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> restarts;
};

TEST_F(TimersTest, ANewBuildWaitsForAnIdleMomentBeforeTheRestart) {
  // Writes a small shell script into bin, makes it executable with mode 0755 and registers it as
  // the program file. The test later expects the restart to name exactly this path.
  const fs::path folder = CPROGRAMFOLDER;
  fs::create_directories(folder / "bin");
  const fs::path program = folder / "bin" / "corvanta-admin";
  { std::ofstream(program) << "#!/bin/sh\necho old\n"; }
  ::chmod(program.c_str(), 0755);
  SETPROGRAMFILE(program.string());
  auto swap = std::make_shared<RecordingSwap>();
  SETPROGRAMSWAP(swap);
  // The server offers the build together with its signature, made with the test private key. The
  // ini then points the update URL, the CA file and the public key at them, so the hour tick can
  // download the build and check it.
  TestKeyPair key = TestKeyPair::Make(folder.string(), "provider");
  const std::string build = "#!/bin/sh\necho new\n";
  std::string error;
  HttpsTestServer server;
  server.Serve("/KVAUpdate/corvanta-admin", build);
  server.Serve("/KVAUpdate/corvanta-admin.sig", SIGSIGN(build, key.privateKeyFile, &error));
  Ini("Program", "UpdateURL", Value(server.Url("/")));
  Ini("Program", "TLSCAFile", Value(server.CaFile()));
  Ini("Program", "UpdateKey", Value(key.publicKeyFile));
  Job(nullptr);
  Up();
  ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.2027")));

  {
    // The scope marks work as in progress for as long as it lives. The hour tick may still fetch
    // the build and mark the update pending, but the minute tick must not restart while the scope
    // is alive.
    MainWorkScope editing;  // an edit window is open
    EXPECT_FALSE(MAINISIDLE());
    Hour().Fire();
    EXPECT_TRUE(UPDATEPENDING());
    Minute().Fire();
    EXPECT_TRUE(swap->restarts.empty());
  }
  // Once the scope has ended, main is idle again, so the next minute tick makes exactly one
  // restart with the installed program's path.
  EXPECT_TRUE(MAINISIDLE());
  Minute().Fire();
  ASSERT_EQ(swap->restarts.size(), 1u);
  EXPECT_EQ(swap->restarts[0].first, program.string());
  // Clears the program path so that tests run later do not see it.
  SETPROGRAMFILE("");
}

TEST_F(TimersTest, NotIdleWhileABoxAJobOrAModalWindowIsUp) {
  bool idleInJob = true, idleInBox = true;
  // Inside a dispatched job main is busy, so MAINISIDLE reports false there.
  Job([&] { idleInJob = MAINISIDLE(); });
  Up();
  EXPECT_TRUE(MAINISIDLE());
  Minute().Fire();
  EXPECT_FALSE(idleInJob);

  // An operator wait box also counts as busy, checked from inside the box's hook.
  hop->onWait = [&](const std::string&) { idleInBox = MAINISIDLE(); };
  OPERATOR().Wait("Working");
  EXPECT_FALSE(idleInBox);

  // After MAINSETDESKTOP is given these two callbacks, the test expects main not to be idle.
  MAINSETDESKTOP({[] { return std::pair<int, int>{1280, 1024}; }, [] { return true; }});
  EXPECT_FALSE(MAINISIDLE());
}

// ---------------------------------------------------------------------------
// The minute timer's own work
// ---------------------------------------------------------------------------

TEST_F(TimersTest, MinuteTickRunsTheDispatcherAndFundingAlertOnlyWhereSwitchedOn) {
  struct Case {
    bool runTasks;
    bool funding;
  };
  // Each case switches on at most one of the dispatcher and the funding alert, so each count can
  // be tied to its own setting.
  const Case cases[] = {{true, false}, {false, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "RunTasks " << c.runTasks << " funding " << c.funding);
    MAINDESTROY();
    runs = 0;
    int alerts = 0;
    MAINSETFUNDINGALERT([&] { ++alerts; });
    Ini("Program", "RunTasks", Value(c.runTasks));
    // The alert is off during Up() so that start-up cannot add to the count; it is switched on
    // afterwards to show that the setting is read at the tick.
    Ini("Program", "AutoDailyFunding", Value(false));
    Job(nullptr);
    Up();
    // Read at each tick.
    Ini("Program", "AutoDailyFunding", Value(c.funding));
    Minute().Fire();
    EXPECT_EQ(runs, c.runTasks ? 1 : 0);
    EXPECT_EQ(alerts, c.funding ? 1 : 0);
    // Clears the callback, which holds a reference to this iteration's alerts, before that
    // variable goes out of scope.
    MAINSETFUNDINGALERT(nullptr);
  }
}

TEST_F(TimersTest, MinuteTickReconnectsALostConnectionAndShowsOtherWorkstationsRows) {
  // Turns the dispatcher off, so the tick does only the reconnect and the grid refresh.
  Ini("Program", "RunTasks", Value(false));
  kit::Window& w = Up();
  int before = w.GridOf("grid_1").RowCount();
  auto other = Workstation2();
  // Another workstation kills this connection's server thread, so the next tick finds the
  // connection lost. That workstation then adds a log row.
  ASSERT_TRUE(other->Execute("KILL " + std::to_string(OSERVER->ThreadId())));
  ASSERT_TRUE(
      other->Execute("INSERT INTO ActivityLog (DateTime, Message, UserName, Type, Data) VALUES "
                     "('2026-12-14 09:29:00', 'Posted on another desk', 'bob', 'AUTO', '')"));
  Minute().Fire();
  // After the reconnect the session is back on the company's database.
  EXPECT_EQ(SQLGETVALUE("SELECT DATABASE()").Text(), db->Company());
  kit::Grid& g = w.GridOf("grid_1");
  // The grid gains exactly one row, and row 1, column 2 holds the other workstation's message.
  ASSERT_EQ(g.RowCount(), before + 1);
  EXPECT_EQ(g.Cell(1, 2).Text(), "Posted on another desk");
}

// The flush runs before the grids and jobs of the tick, so a job sees
// another workstation's change at once, also when an earlier statement of
// this workstation failed.
TEST_F(TimersTest, MinuteTickFlushesOtherWorkstationsChangesBeforeItsJobs) {
  ASSERT_TRUE(SETTSAVE("Flush Probe", Value("old")));
  std::vector<std::string> seen;
  Job([&] { seen.push_back(SETTLOAD("Flush Probe", Value("")).Text()); });
  Up();
  // This first load caches "old" on this workstation.
  ASSERT_EQ(SETTLOAD("Flush Probe", Value("")).Text(), "old");  // cached now
  std::string stored = Stored("Flush Probe");
  ASSERT_NE(stored.find("old"), std::string::npos) << stored;
  // Swaps only the "old" text inside the stored value and keeps the rest of its encoding.
  stored.replace(stored.find("old"), 3, "new");
  auto other = Workstation2();
  // A LastUpdate far in the future makes the change count as newer than anything this workstation
  // has cached.
  ASSERT_TRUE(other->Execute("UPDATE Settings SET VarValue = '" + stored +
                             "', LastUpdate = '2030-01-01 00:00:00' WHERE VarName = 'Flush Probe'"));
  EXPECT_FALSE(OSERVER->Execute("SELECT * FROM no_such_table"));  // a failed read of this desk
  Minute().Fire();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "new");
}

// ---------------------------------------------------------------------------
// The dispatcher
// ---------------------------------------------------------------------------

class DispatcherTest : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Registers a recorder for every known job, so ran lists the jobs in the order they are
    // dispatched.
    for (const auto& j : BTJOBS()) {
      std::string name = j.name;
      ASSERT_TRUE(BTREGISTERJOB(name, [this, name] { ran.push_back(name); }));
    }
    for (const char* on :
         {"PostTransfers", "PAPIAutoCheck", "OnboardFollowup", "MerchantTouchPoint"})
      ASSERT_TRUE(SETTSAVE(on, Value(true)));
    ASSERT_TRUE(SETTSAVE("LoadDailyFiles", Value(false)));
  }
  std::vector<std::string> ran;
};

TEST_F(DispatcherTest, RunsTheSwitchedOnJobsInOrderWithTheirWaitTextsAndTheHourlyPart) {
  // This first run has no earlier hourly or daily run recorded, so both of those parts run as
  // well. One wait text appears per job, followed by an empty one.
  BACKGROUNDTASKS();
  EXPECT_EQ(ran, (std::vector<std::string>{"POSTTRANSFERS", "PAPIAUTOCHECKSTATUS",
                                           "RAPIDONBOARDFOLLOWUP", "MERCHTOUCHPOINTHANDLER"}));
  EXPECT_EQ(op->waits, (std::vector<std::string>{"Scanning for new Transfers to post",
                                                 "Scanning for PAPI progress",
                                                 "Scanning for Rapid Onboarding follow ups",
                                                 "Scanning for Merchant Touch Point emails", ""}));
  // Both stamps hold the fixture clock's current time.
  EXPECT_EQ(Stored("LastHourlyTaskRun"), "~20261214093000~");
  EXPECT_EQ(Stored("LastDailyTaskRun"), "~20261214093000~");
  EXPECT_FALSE(BTRUNNING());
}

TEST_F(DispatcherTest, HourlyPartWaitsAFullHourAndDailyPartAFullDay) {
  // Adds a daily job with its own switch setting, NightlyCheck.
  ASSERT_TRUE(BTADDJOB({"NIGHTLYCHECK", "NightlyCheck", "Nightly check", BTWhen::Daily},
                       [this] { ran.push_back("NIGHTLYCHECK"); }));
  ASSERT_TRUE(SETTSAVE("NightlyCheck", Value(true)));
  const std::vector<std::string> tick = {"POSTTRANSFERS", "PAPIAUTOCHECKSTATUS"};
  const std::vector<std::string> hourly = {"RAPIDONBOARDFOLLOWUP", "MERCHTOUCHPOINTHANDLER"};
  auto run = [&] {
    ran.clear();
    BACKGROUNDTASKS();
    return ran;
  };
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EXPECT_EQ(run(), plus(plus(tick, hourly), {"NIGHTLYCHECK"}));
  // 3599 s after the first run the hourly part is not yet due. One more second makes 3600 s, the
  // hourly part runs and the stamp moves on one hour. Adding 82800 s brings the total to 86400 s,
  // so the daily part runs again and its stamp moves on one day. Both limits are reached on the
  // exact second.
  clock->Advance(3599);
  EXPECT_EQ(run(), tick);
  EXPECT_EQ(Stored("LastHourlyTaskRun"), "~20261214093000~");
  clock->Advance(1);
  EXPECT_EQ(run(), plus(tick, hourly));
  EXPECT_EQ(Stored("LastHourlyTaskRun"), "~20261214103000~");
  clock->Advance(86400 - 3600);
  EXPECT_EQ(run(), plus(plus(tick, hourly), {"NIGHTLYCHECK"}));
  EXPECT_EQ(Stored("LastDailyTaskRun"), "~20261215093000~");
}

TEST_F(DispatcherTest, SwitchesAreReadAtEveryRunAndUnregisteredJobsAreSkipped) {
  // Makes a full first run, so the hourly part is not due in the second run.
  BACKGROUNDTASKS();
  ran.clear();
  op->waits.clear();
  ASSERT_TRUE(SETTSAVE("PostTransfers", Value(false)));
  ASSERT_TRUE(SETTSAVE("LoadDailyFiles", Value(true)));
  // Registering LOADOPCHECKAUTO with a null body leaves it unregistered. Even with LoadDailyFiles
  // on, no run and no wait text appear for it.
  ASSERT_TRUE(BTREGISTERJOB("LOADOPCHECKAUTO", nullptr));  // nobody provides it
  BACKGROUNDTASKS();
  EXPECT_EQ(ran, (std::vector<std::string>{"PAPIAUTOCHECKSTATUS"}));
  EXPECT_EQ(op->waits, (std::vector<std::string>{"Scanning for PAPI progress", ""}));
}

TEST_F(DispatcherTest, ANestedRunFromInsideAJobReturnsAtOnce) {
  ASSERT_TRUE(BTREGISTERJOB("POSTTRANSFERS", [this] {
    ran.push_back("POSTTRANSFERS");
    EXPECT_TRUE(BTRUNNING());
    // The nested call sees BTRUNNING set and returns, so POSTTRANSFERS runs only once.
    BACKGROUNDTASKS();
  }));
  BACKGROUNDTASKS();
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "POSTTRANSFERS"), 1);
  EXPECT_FALSE(BTRUNNING());
}

TEST_F(DispatcherTest, OneRegistrationPointForKnownJobsAndNewOnes) {
  // After the reset only the shell's own job is registered. An unknown name and a new job that
  // reuses an existing name are both refused. BTRUNJOB fails until a body is registered, then
  // matches the name regardless of case.
  BTRESETJOBS();
  for (const auto& j : BTJOBS())
    EXPECT_EQ(j.registered, j.name == "RESTRICTEDUSERCHECK") << j.name;  // the shell's own
  EXPECT_FALSE(BTREGISTERJOB("NOSUCHJOB", [] {}));
  EXPECT_FALSE(BTADDJOB({"POSTTRANSFERS", "X", "x", BTWhen::Hourly}, [] {}));
  int runs = 0;
  EXPECT_FALSE(BTRUNJOB("POSTTRANSFERS"));
  ASSERT_TRUE(BTREGISTERJOB("POSTTRANSFERS", [&] { ++runs; }));
  EXPECT_TRUE(BTRUNJOB("posttransfers"));  // switch or not
  EXPECT_EQ(runs, 1);
}

}  // namespace
