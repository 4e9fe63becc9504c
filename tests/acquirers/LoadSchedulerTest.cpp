// The daily-file scheduler: when the hourly and daily loads run, the order
// of the daily load, the lock between workstations, the held-refunds
// warning, and the "Daily File Load Options" window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonLoad.h"
#include "acquirers/LoadOptions.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/BackgroundTasks.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/SftpPeer.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/Tasks.h"

namespace fs = std::filesystem;

namespace {

// Fixture over DbFixture's database. Each test starts as user "TASKS" holding letter L, with a
// daily time of 05:00 and the daily marker on the 13th, so the load is due after 05:00 on the
// 14th. The hourly marker is at 09:00 on the 14th, and the poster is swapped for a hook that
// appends "post" to events.
class LoadSchedulerTest : public DbFixture {
 protected:
  // Stops before writing settings if the base setup failed fatally, so nothing is saved to a
  // database that was never prepared.
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure()) return;
    CUSER = "TASKS";
    OCURUSER = std::make_shared<TUser>();
    OCURUSER->UserID = "TASKS";
    OCURUSER->PermList = "L";
    SETTSAVE("Admin Email", Value("admin@example.com"));
    TASKINSTALLERRORTASKS();
    SETTSAVE("AutoDailyFileTime", Value("05:00"));
    SETTSAVE("LastAutoDaily", Value("20261213"));
    SETTSAVE("LastAutoHourly", Value("20261214090000"));
    SETTSAVE("Elavon Auto Load", Value(true));
    LOADSETPOSTER([this] { events.push_back("post"); });
  }
  // The poster hook set in SetUp captures this fixture, and the tests' hooks capture locals. All
  // three are cleared here so no later code calls into objects that are gone.
  void TearDown() override {
    LOADSETPOSTER(nullptr);
    LOADSETPENDINGLOADER(nullptr);
    LOADSETHOURLYIMPORT(nullptr);
    OCURUSER.reset();
    DbFixture::TearDown();
  }
  // Counts only the exact "post" entries; entries a test notes in another form (as "post:1:…") are
  // not counted.
  int Posts() const { return static_cast<int>(std::count(events.begin(), events.end(), "post")); }
  // Messages in insertion order, because rows are sorted by id.
  std::vector<std::string> Activity() {
    std::vector<std::string> out;
    for (const Value& v : SQLGETLIST("SELECT Message FROM ActivityLog ORDER BY id"))
      out.push_back(v.Text());
    return out;
  }
  std::string Stored(const std::string& name) { return SETTLOAD(name, Value(""), true).Text(); }

  // Filled by the hooks in call order; tests compare it whole or count entries in it.
  std::vector<std::string> events;
};

TEST_F(LoadSchedulerTest, TheDailyLoadRunsOnceADayAfterItsTime) {
  struct Tick {
    const char* now;
    int posts;  // posting runs so far
  };
  // With the time at 05:00, 05:00:00 itself posts nothing, so the load needs a moment strictly
  // later. At 05:01 it runs and the marker becomes the 14th. At 17:00 it does not run again. On
  // the 15th it waits until one second past 05:00.
  const Tick ticks[] = {
      {"20261214045900", 0},  // before the time
      {"20261214050000", 0},  // the moment itself is not yet past it
      {"20261214050100", 1},  // runs
      {"20261214170000", 1},  // once a day
      {"20261215040000", 1},  // next day, too early: the day is not made up at once
      {"20261215050001", 2},
  };
  // Posts() is cumulative, so each row holds the total after its tick, not the posts of that tick
  // alone.
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.now);
    clock->Set(t.now);
    LOADOPCHECKAUTO();
    EXPECT_EQ(Posts(), t.posts);
  }
  // The marker holds the date of the last run, not the clock time.
  EXPECT_EQ(Stored("LastAutoDaily"), "20261215");

  // Another time of day, typed without the leading zero.
  SETTSAVE("AutoDailyFileTime", Value("7:30"));
  // "7:30" is read as 07:30. The marker is the 15th, so the 16th is due: one second before 07:30
  // gives no post, and 07:31 gives the third.
  clock->Set("20261216072959");
  LOADOPCHECKAUTO();
  EXPECT_EQ(Posts(), 2);
  clock->Set("20261216073100");
  LOADOPCHECKAUTO();
  EXPECT_EQ(Posts(), 3);
}

// Unlike the daily marker, the hourly one is stored as the full time of the run. The next hour is
// counted from that time, not from the hour boundary.
TEST_F(LoadSchedulerTest, TheHourlyImportRunsWhenItsTimeIsMoreThanAnHourOld) {
  int imports = 0;
  LOADSETHOURLYIMPORT([&] { ++imports; });
  // 09:00:00 to 09:59:00 is 59 minutes, so the import does not run and the marker keeps its old
  // value.
  clock->Set("20261214095900");  // 59 minutes
  LOADOPCHECKAUTO();
  EXPECT_EQ(imports, 0);
  EXPECT_EQ(Stored("LastAutoHourly"), "20261214090000");
  clock->Set("20261214100100");  // 61 minutes
  LOADOPCHECKAUTO();
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(Stored("LastAutoHourly"), "20261214100100");
  // The same clock again: 0 minutes since the new marker, so there is no second import.
  LOADOPCHECKAUTO();
  EXPECT_EQ(imports, 1);
}

TEST_F(LoadSchedulerTest, WithoutPermissionLNeitherLoadRuns) {
  int imports = 0;
  LOADSETHOURLYIMPORT([&] { ++imports; });
  // "ABW" lacks L. At 12:00 both loads are due, yet neither runs, and the daily marker stays on
  // the 13th.
  OCURUSER->PermList = "ABW";
  clock->Set("20261214120000");
  LOADOPCHECKAUTO();
  EXPECT_EQ(imports, 0);
  EXPECT_EQ(Posts(), 0);
  EXPECT_EQ(Stored("LastAutoDaily"), "20261213");
}

// The daily load sets the order: the log's first row, then the pending loader, then the poster,
// then the closing row, and only after that the marker.
TEST_F(LoadSchedulerTest, TheDailyLoadRunsItsStepsInOrder) {
  // This ini flag is what makes the pending loader run at all; the second half of the test turns
  // it off.
  SETTSAVEINI("Program", "AutoDailyFunding", Value(true));
  // Each step notes what the log and the day marker say when it runs.
  auto note = [this](const std::string& step) {
    // Each note records the step, how many log rows exist and the marker at that moment.
    // "pending:1:20261213" therefore means only the opening row was written and the day was not
    // yet marked.
    events.push_back(step + ":" + std::to_string(Activity().size()) + ":" +
                     Stored("LastAutoDaily"));
  };
  LOADSETPENDINGLOADER([&](bool) { note("pending"); });
  LOADSETPOSTER([&] { note("post"); });
  // A cache entry planted so the test can check that the daily load empties the Settings cache.
  CACHEPUT("Settings", "Stale", Value("x"));
  clock->Set("20261214060000");

  EXPECT_TRUE(LOADOPAUTODAILY(false));

  EXPECT_EQ(events, (std::vector<std::string>{"pending:1:20261213", "post:1:20261213"}));
  EXPECT_EQ(Activity(),
            (std::vector<std::string>{"Start loading Daily Files", "Daily Files loaded"}));
  EXPECT_EQ(SQLGETVALUE("SELECT Type FROM ActivityLog LIMIT 1").Text(), "FILE");
  EXPECT_EQ(Stored("LastAutoDaily"), "20261214");
  EXPECT_FALSE(CACHEHAS("Settings", "Stale"));
  // The last status-bar text is empty once the run ends.
  EXPECT_EQ(op->status.back(), "");

  // Switched off: neither step, but the day still counts as done.
  events.clear();
  SETTSAVEINI("Program", "AutoDailyFunding", Value(false));
  SETTSAVE("Elavon Auto Load", Value(false));
  // With both switches off the call still returns true and logs its two rows. That gives 4 rows in
  // all after the first run's 2.
  EXPECT_TRUE(LOADOPAUTODAILY(true));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Activity().size(), 4u);
}

// The funding side posts its pending rows once a day on its own date;
// only "Do Daily File Load Now" forces them past it.
TEST_F(LoadSchedulerTest, OnlyTheManualLoadForcesThePendingFundingRows) {
  SETTSAVEINI("Program", "AutoDailyFunding", Value(true));
  std::vector<bool> forced;
  // Records the flag each call passes: false from the scheduler's run, true from the menu item's.
  LOADSETPENDINGLOADER([&](bool manual) { forced.push_back(manual); });
  clock->Set("20261214060000");
  EXPECT_TRUE(LOADOPAUTODAILY(false));  // the scheduler's run
  EXPECT_TRUE(LOADOPAUTODAILY(true));   // the menu item
  EXPECT_EQ(forced, (std::vector<bool>{false, true}));
}

TEST_F(LoadSchedulerTest, TwoWorkstationsNeverRunTheSameDay) {
  clock->Set("20261214060000");
  // The other workstation is in the middle of the run.
  auto ws2 = Workstation2();
  // A second connection takes the named server lock with a zero timeout. This connection's
  // IS_FREE_LOCK then reports it held, which is compared with Decimal().
  ws2->Query(SQLSUBSTITUTE("SELECT GET_LOCK(%1, 0)", LOADOPLOCKNAME()));
  ASSERT_EQ(SQLGETVALUE("SELECT IS_FREE_LOCK(%1)", Value(), LOADOPLOCKNAME()).Number(), Decimal());
  // The tick finds the lock taken and posts nothing. The menu call returns false and names the
  // other workstation. The marker stays on the 13th.
  LOADOPCHECKAUTO();
  EXPECT_EQ(Posts(), 0);
  EXPECT_FALSE(LOADOPAUTODAILY(true));
  EXPECT_TRUE(op->Saw("The daily file load is running on another workstation"));
  EXPECT_EQ(Stored("LastAutoDaily"), "20261213");

  // It finished and marked the day; this workstation's cached marker is old.
  EXPECT_EQ(SETTLOAD("LastAutoDaily", Value("")).Text(), "20261213");
  // The other workstation writes the marker straight into the Settings table, in the encoded form
  // SETTENCODE gives, so this workstation's cache still holds the 13th.
  ASSERT_TRUE(
      ws2->Execute(SQLSUBSTITUTE("UPDATE Settings SET VarValue=%1 WHERE VarName=%2",
                                 SETTENCODE(Value("20261214"))->varValue, "LastAutoDaily")));
  ws2->Query(SQLSUBSTITUTE("SELECT RELEASE_LOCK(%1)", LOADOPLOCKNAME()));
  // With the lock free, the tick must read the stored marker rather than the cached one. If it did
  // not, it would run the day a second time; no post and an empty log prove it did not.
  LOADOPCHECKAUTO();
  EXPECT_EQ(Posts(), 0);
  EXPECT_TRUE(Activity().empty());
}

// A status-bar update or a message box pumps window messages in the
// program, so a tick of the minute timer or a menu click can arrive in the
// middle of a load. This operator runs `interrupt` at the first of them.
struct InterruptingOperator : ScriptedOperator {
  // Forwards first so the text is still recorded for Saw, then gives the pending interrupt its
  // chance.
  void Status(const std::string& text) override {
    ScriptedOperator::Status(text);
    Fire();
  }
  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    ScriptedOperator::Message(kind, title, text);
    Fire();
  }
  // interrupt is moved out and cleared before it runs. A status or message box shown by the
  // interrupting call then finds nothing to fire, so each assignment fires once and never
  // recursively.
  void Fire() {
    if (!interrupt) return;
    auto run = std::move(interrupt);
    interrupt = nullptr;
    run();
  }
  std::function<void()> interrupt;
};

TEST_F(LoadSchedulerTest, ALoadOfThisWorkstationNeverStartsInsideAnother) {
  // The refusal texts the second call is expected to show when it arrives during the first.
  const std::string daily = "The daily file load is already running on this workstation";
  const std::string elavon = "Elavon files are already being loaded on this workstation";
  struct Case {
    const char* name;
    std::function<void()> running;   // what was started first
    std::function<void()> arriving;  // the tick or click that arrives meanwhile
    int posts;                       // posting runs in all
    const char* lastDaily;
    std::string refused;  // the box the arriving click gets ("" none)
  };
  const auto tick = [] { LOADOPCHECKAUTO(); };
  // The download is tried (and fails at once: no gateway is configured), so
  // "Load New Elavon Files" shows its progress too.
  SETTSAVE("Elavon Load Inbox", Value(true));
  // In the first four cases a tick arrives during a menu load: it starts no second daily run.
  // During "Do Daily File Load Now" the one post and the 14th come from the manual run itself;
  // during the Elavon loads the marker stays on the 13th. In the last three the scheduled load
  // runs first, and the menu item arriving inside it is refused with its box.
  const Case cases[] = {
      {"tick during Do Daily File Load Now", [] { LOADOPAUTODAILY(true); }, tick, 1, "20261214",
       ""},
      {"tick during Load New Elavon Files", [] { ELAVONLOADAUTO(); }, tick, 1, "20261213", ""},
      {"tick during Download Elavon Inbox", [] { ELAVONDOWNLOADMENU(); }, tick, 0, "20261213", ""},
      {"tick during Load All New Downloaded Files", [] { ELAVONLOADCORE365(); }, tick, 0,
       "20261213", ""},
      {"Do Daily File Load Now during the scheduled load", tick, [] { LOADOPAUTODAILY(true); }, 1,
       "20261214", daily},
      {"Load New Elavon Files during the scheduled load", tick, [] { ELAVONLOADAUTO(); }, 1,
       "20261214", elavon},
      {"Download Elavon Inbox during the scheduled load", tick, [] { ELAVONDOWNLOADMENU(); }, 1,
       "20261214", elavon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with the day due and an empty event list, so posts and marker reflect that
    // case alone.
    SETTSAVE("LastAutoDaily", Value("20261213"));
    clock->Set("20261214060000");  // the day's load is due
    events.clear();
    // A fresh operator per case, so each case's interrupt is armed exactly once.
    auto interrupting = std::make_shared<InterruptingOperator>();
    interrupting->interrupt = c.arriving;
    SETOPERATOR(interrupting);
    c.running();
    EXPECT_EQ(Posts(), c.posts);
    EXPECT_EQ(Stored("LastAutoDaily"), c.lastDaily);
    if (!c.refused.empty()) {
      EXPECT_TRUE(interrupting->Saw(c.refused));
    }
    // Nothing is left marked running: the next tick of the day runs.
    SETOPERATOR(op);
    // The fixture's own operator is back. The tick must now run or, in the cases where the first
    // call already marked the day, find it done; either way the marker ends on the 14th.
    LOADOPCHECKAUTO();
    EXPECT_EQ(Stored("LastAutoDaily"), "20261214");
  }
}

TEST_F(LoadSchedulerTest, HeldManualRefundsAreMailedExceptInTheTestDatabase) {
  const std::string db = CDATABASE;
  // Links a terminal to a reporting merchant and to the company database it reports to.
  auto addTerminal = [](const std::string& tid, const std::string& repDb) {
    OSERVER->Execute(
        SQLSUBSTITUTE("INSERT INTO gateway.TermInfo (TerminalID, ReportingMerchID, ReportingDb) "
                      "VALUES (%1, 'M0000001', %2)",
                      tid, repDb));
  };
  // A capture row at 12.50 dated the 13th; batch goes in Oper and type in TranType.
  auto addCapture = [](const std::string& tid, const std::string& batch, const std::string& type) {
    OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO gateway.TermCap (TerminalID, Oper, TranType, Amount, `DateTime`) "
        "VALUES (%1, %2, %3, 12.50, '2026-12-13 10:00:00')",
        tid, batch, type));
  };
  // The mails whose subject starts "Manual Refunds", each joined as recipient|subject|body.
  auto mails = [] {
    return SQLGETLIST(
        "SELECT CONCAT(Recip, '|', Subject, '|', Body) FROM MailOut WHERE Subject LIKE "
        "'Manual Refunds%'");
  };
  SETTSAVE("Held Refunds Email", Value("refunds@example.com"));
  addTerminal("T0000001", db);
  addTerminal("T0000002", "othercompany");
  addCapture("T0000001", "502", "C1");  // another batch
  addCapture("T0000001", "503", "C2");  // not a manual refund
  addCapture("T0000002", "503", "C1");  // another company's terminal
  // None of the three rows qualifies, so the check returns false and mails nothing.
  EXPECT_FALSE(LOADOPHELDREFUNDS());
  EXPECT_TRUE(mails().empty());

  // The qualifying capture: this company's terminal, the batch the other rows are measured
  // against, and a manual-refund type. The scheduled daily run then mails once.
  addCapture("T0000001", "503", "C5");
  clock->Set("20261214060000");
  ASSERT_TRUE(LOADOPAUTODAILY(false));
  Array sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Text(),
            "refunds@example.com|Manual Refunds are Being Held|Check the reporting website");

  // In the company database "testhost" the check is skipped.
  addTerminal("T0000003", "testhost");
  addCapture("T0000003", "503", "C7");
  // The company database name is switched for this call only and restored at once, so the later
  // checks run against the real one.
  CDATABASE = "testhost";
  EXPECT_TRUE(LOADOPAUTODAILY(true));
  CDATABASE = db;
  EXPECT_EQ(mails().size(), 1u);

  // Without an address the warning stays in the activity log, which names
  // the window the address is entered in.
  SETTSAVE("Held Refunds Email", Value(""));
  // Without an address the check still returns true but sends no mail. The warning goes to the
  // activity log instead.
  EXPECT_TRUE(LOADOPHELDREFUNDS());
  EXPECT_EQ(mails().size(), 1u);
  EXPECT_EQ(SQLGETVALUE("SELECT Message FROM ActivityLog WHERE Message LIKE 'Manual Refunds%' "
                        "ORDER BY id DESC LIMIT 1")
                .Text(),
            "Manual Refunds are Being Held (no \"Held Refunds Email\" is set in All Settings)");
}

TEST_F(LoadSchedulerTest, TheSchedulerDownloadsStoresAndPostsAtItsTimeAndOnlyOnce) {
  // A shared SFTP server; the assert prints its error if it is not running.
  SftpPeer& peer = SftpPeer::Shared();
  ASSERT_TRUE(peer.Running()) << peer.Error();
  // The inbox is emptied so archives from other tests are not downloaded here.
  peer.ClearInbox();
  peer.Configure();
  SETTSAVE("Elavon Load Inbox", Value(true));
  std::string file = "BATCH_TYPE|EXTERNAL_MID|AMOUNT\r\n";
  // A header and 40 data lines, all CRLF-terminated, wrapped into a zip below as one member named
  // for entity 123456.
  for (int i = 0; i < 40; ++i) file += "D|8012345678|$" + std::to_string(i) + ".00\r\n";
  ASSERT_TRUE(peer.Put("EL_20261213.zip", MAKETESTZIP({{"X.C365_123456_20261213", file}})));
  std::vector<size_t> seen;  // stored files the posting found for the entity
  // The poster counts the entity's stored files when it runs. This proves the download and storing
  // finish before posting starts.
  LOADSETPOSTER([&] { seen.push_back(DAILYFILELIST("123456", Decimal()).size()); });

  clock->Set("20261214045900");
  LOADOPCHECKAUTO();
  EXPECT_TRUE(DAILYFILELIST("123456", Decimal()).empty());
  clock->Set("20261214050100");
  LOADOPCHECKAUTO();
  auto stored = DAILYFILELIST("123456", Decimal());
  ASSERT_EQ(stored.size(), 1u);
  // The stored text equals the file byte for byte, CRLFs included.
  EXPECT_EQ(DAILYFILEDATA(stored[0].id).value_or(""), file);
  EXPECT_EQ(seen, std::vector<size_t>{1});
  EXPECT_EQ(Activity(),
            (std::vector<std::string>{"Start loading Daily Files", "Elavon Inbox retrieved 1 files",
                                      "Daily Files loaded"}));

  // The next day the archive is still on the gateway: nothing new.
  clock->Set("20261215050100");
  // The same archive is found again on the next day's run: no second stored file and no Notes, yet
  // the poster runs again and still sees one file.
  LOADOPCHECKAUTO();
  EXPECT_EQ(DAILYFILELIST("123456", Decimal()).size(), 1u);
  EXPECT_EQ(seen, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM Notes").Number(), Decimal());
}

TEST_F(LoadSchedulerTest, InstallRegistersTheJobAndTheMenuItems) {
  LOADOPINSTALL();
  // The registered background jobs, searched by name for the scheduler's check.
  auto jobs = BTJOBS();
  auto job = std::find_if(jobs.begin(), jobs.end(),
                          [](const BTJob& j) { return j.name == "LOADOPCHECKAUTO"; });
  ASSERT_NE(job, jobs.end());
  EXPECT_TRUE(job->registered);
  for (const char* key :
       {"LOADOPAUTODAILY(true)", "LOADOPTIONS", "ELAVONLOADAUTO", "ELAVONDOWNLOAD"})
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
  // The registered jobs are reset so they do not reach later tests.
  BTRESETJOBS();
}

// ---- The options window's logic ----

// Notes the text each prompt starts with.
struct PromptRecorder : ScriptedOperator {
  // Records each prompt's starting text before the scripted answer is given.
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override {
    initials.push_back(initial);
    return ScriptedOperator::Input(title, prompt, initial);
  }
  std::vector<std::string> initials;
};

TEST_F(LoadSchedulerTest, AddingAnEntityRepeatsThePromptUntilItHasSixCharacters) {
  auto rec = std::make_shared<PromptRecorder>();
  SETOPERATOR(rec);
  op = rec;
  // Answers in prompt order. "12345" fails the six-character rule, so the prompt repeats with it
  // prefilled. Then come the description, "no" to payment facilitator and "yes" to sharing. The
  // stored array reads: number, payment-facilitator flag, shared flag, description.
  for (const char* a : {"12345", "123456", "Main entity", "no", "yes"}) op->Answer(a);
  auto entity = LOADOPADDENTITY();
  ASSERT_TRUE(entity);
  EXPECT_EQ(*entity,
            Value(Array{Value("123456"), Value(false), Value(true), Value("Main entity")}));
  EXPECT_TRUE(op->Saw("The Entity Number must be 6 digits"));
  // The prompt again, keeping what was typed.
  EXPECT_EQ(rec->initials, (std::vector<std::string>{"", "12345", ""}));
  // The list line shows only the set flag: shared gives "SHARED", and a payment facilitator gives
  // "PAYFAC".
  EXPECT_EQ(LOADOPENTITYLINE(*entity), "123456 SHARED");

  // A payment facilitator is never asked about sharing.
  op->shown.clear();
  // "PF" is the description and "yes" makes it a payment facilitator. Only three boxes follow, as
  // no sharing question is asked.
  for (const char* a : {"654321", "PF", "yes"}) op->Answer(a);
  entity = LOADOPADDENTITY();
  ASSERT_TRUE(entity);
  EXPECT_EQ(LOADOPENTITYLINE(*entity), "654321 PAYFAC");
  EXPECT_EQ(op->shown.size(), 3u);

  // An empty answer to the first prompt cancels and returns nothing.
  op->Answer("");
  EXPECT_FALSE(LOADOPADDENTITY());
}

TEST_F(LoadSchedulerTest, AMasterMidPicksAnActiveCatchAllMerchantWithThatVisaMid) {
  for (auto [id, name, status, visa] : {std::tuple{"M0000001", "Zeta Shop", "A", "1234567890"},
                                        std::tuple{"M0000002", "Alpha Shop", "C", "1234567890"},
                                        std::tuple{"M0000003", "Closed Shop", "X", "1234567890"},
                                        std::tuple{"M0000004", "Other Shop", "A", "9999999999"}})
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, VisaMerch) VALUES (%1, %2, %3, %4)", id, name,
        status, visa)));
  // Picked by position: the list holds the two active ones, by name.
  for (const char* a : {"123", "1234567890", "<cancel>", "1234567890", "1"}) op->Answer(a);
  // "123" fails the ten-digit rule. "<cancel>" at the merchant choice asks for the MID again.
  // Choice "1" is Alpha Shop (status C), first by name among the statuses offered.
  auto master = LOADOPADDMASTERMID();
  ASSERT_TRUE(master);
  EXPECT_EQ(LOADOPMASTERLINE(*master), "1234567890 - M0000002");
  EXPECT_TRUE(op->Saw("The Elavon MID must be 10 digits"));
  // No choice asks for the MID again.
  auto asked = [&] {
    return std::count_if(op->shown.begin(), op->shown.end(), [](const auto& s) {
      return s.text == "Enter the Elavon MID (10 digits)";
    });
  };
  EXPECT_EQ(asked(), 3);

  op->shown.clear();
  // Choice "2" is Zeta Shop. The closed "X" merchant and the one with another Visa MID are not in
  // the list.
  for (const char* a : {"1234567890", "2"}) op->Answer(a);
  master = LOADOPADDMASTERMID();
  ASSERT_TRUE(master);
  EXPECT_EQ(LOADOPMASTERLINE(*master), "1234567890 - M0000001");

  // A third line (the closed merchant) is not offered.
  op->shown.clear();
  // "3" picks no line, so the MID is asked again, and "" then cancels; the MID prompt was shown
  // twice.
  for (const char* a : {"1234567890", "3", ""}) op->Answer(a);
  EXPECT_FALSE(LOADOPADDMASTERMID());
  EXPECT_EQ(asked(), 2);
}

TEST_F(LoadSchedulerTest, SavingChecksTheTimeAndTheCtCatchAll) {
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO merchant (MerchID, Name, Status) VALUES ('M0000009', 'Catch All', 'A')"));
  CFILEDIR = CPROGRAMFOLDER + "Daily/";
  // Read with nothing saved yet: the time comes from SetUp, the catch-all shows "not set" and the
  // fee has its default.
  LoadOptionsData d = LOADOPREAD();
  EXPECT_EQ(d.fileDir, CFILEDIR);
  EXPECT_EQ(d.autoTime, "05:00");
  EXPECT_EQ(d.ctCatchAll, "not set");
  EXPECT_EQ(d.everlinkFee, Decimal::FromText("0.09"));

  d.autoTime = "5 pm";
  d.elavonInbox = true;
  // "5 pm" is refused before anything is written, so the inbox flag stays unset.
  EXPECT_FALSE(LOADOPSAVE(d));
  EXPECT_FALSE(SETTLOAD("Elavon Load Inbox", Value(false), true).Logical());

  d.autoTime = "6:05";
  d.entities = {Value(Array{Value("123456"), Value(true), Value(false), Value("PF")})};
  d.ctMids = {"10010100000002", "10010100000001"};
  d.ctCatchAll = " m0000008 ";  // no such merchant
  // "6:05" passes and is stored as "06:05". The inbox flag is saved too, but the catch-all "
  // m0000008 " names no merchant, so the save fails before the CT MID list is written.
  EXPECT_FALSE(LOADOPSAVE(d));
  EXPECT_TRUE(op->Saw("Cannot have Multi-Merch MID without an active merchant as a catch-all"));
  EXPECT_EQ(Stored("AutoDailyFileTime"), "06:05");  // saved before the check
  EXPECT_TRUE(SETTLOAD("Elavon Load Inbox", Value(false), true).Logical());
  EXPECT_TRUE(SETTLOAD("CTPay MultiMerchMID List", Value(Array{}), true).ArrayPtr()->empty());

  // The same merchant typed in lower case with blanks is trimmed and upper-cased to M0000009. That
  // is an active merchant, so the save succeeds.
  d.ctCatchAll = " m0000009 ";
  d.everlinkTids = {"12345678"};
  EXPECT_TRUE(LOADOPSAVE(d));
  LoadOptionsData back = LOADOPREAD();
  // The MIDs come back in ascending order, not in the order they were given.
  EXPECT_EQ(back.ctMids, (std::vector<std::string>{"10010100000001", "10010100000002"}));
  EXPECT_EQ(back.ctCatchAll, "M0000009");
  EXPECT_EQ(back.everlinkTids, std::vector<std::string>{"12345678"});
  ASSERT_EQ(back.entities.size(), 1u);
  EXPECT_EQ(LOADOPENTITYLINE(back.entities[0]), "123456 PAYFAC");
  // The file folder goes to the ini's Program section.
  EXPECT_EQ(SETTLOADINI("Program", "FileDir", Value("")).Text(), d.fileDir);
}

TEST_F(LoadSchedulerTest, WithoutLetterLTheOptionsWindowStoresNothing) {
  OCURUSER->PermList = "AB";
  bool stillOpen = false;
  // Runs while the window is modal. Without letter L, Done refuses and leaves the window open. It
  // is then released so LOADOPTIONS can return.
  KitWhenModal([&](QWidget*) {
    const char* win = "LoadOptions";
    KitFill(win, "t_AutoTime", Value("06:30"));
    KitFill(win, "ch_ElavonInbox", Value(true));
    KitClick(win, "b_Done");
    stillOpen = KitFindWindow(win) != nullptr;
    if (kit::Window* w = KitFindWindow(win)) w->Release();
  });
  LOADOPTIONS();
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(std::any_of(op->shown.begin(), op->shown.end(), [](const auto& s) {
    return s.title == "User Access Control" &&
           s.text.rfind("You do not have the required permission\r\n\r\nL - ", 0) == 0;
  }));
  // Nothing typed was stored; the values from SetUp stand.
  EXPECT_EQ(Stored("AutoDailyFileTime"), "05:00");
  EXPECT_FALSE(SETTLOAD("Elavon Load Inbox", Value(false), true).Logical());
}

TEST_F(LoadSchedulerTest, TheOptionsWindowEditsTheListsAndSavesOnDone) {
  // One stored entity, so the window opens with a line to delete.
  SETTSAVE("Elavon Entity List",
           Value(Array{Value(Array{Value("111111"), Value(false), Value(false), Value("Old")})}));
  bool captionFollows = false, folderAtOnce = false;
  KitWhenModal([&](QWidget* w) {
    ASSERT_NE(w, nullptr);
    const char* win = "LoadOptions";
    // The window opens on tab 1. With ch_EvMFC at its initial state the terminal list is captioned
    // "Non-MFC Terminals".
    EXPECT_EQ(KitGet(win, "tab_1", "Value").Number(), Decimal(1));
    EXPECT_EQ(KitGet(win, "l_EvTids", "Value").Text(), "Non-MFC Terminals");
    KitFill(win, "ch_EvMFC", Value(false));
    // The caption changes as soon as the box is unticked, before any save.
    captionFollows = KitGet(win, "l_EvTids", "Value").Text() == "MFC Terminals";

    for (const char* a : {"222222", "New", "no", "no"}) op->Answer(a);
    // The four queued answers add 222222 as neither payment facilitator nor shared.
    KitClick(win, "b_EntityAdd");
    // Selects list value 1, the old entity 111111; the box text checked below confirms which one
    // was deleted.
    KitFill(win, "lb_Entity", Value(1));
    op->Answer("yes");
    KitClick(win, "b_EntityRemove");
    op->Answer(CPROGRAMFOLDER + "NewDaily");
    // Choosing a folder sets CFILEDIR and the field at once, with a trailing "/" added, before
    // Done.
    KitClick(win, "b_FileDir");
    folderAtOnce = CFILEDIR == CPROGRAMFOLDER + "NewDaily/" &&
                   KitGet(win, "t_FileDir", "Value").Text() == CFILEDIR;
    KitFill(win, "t_AutoTime", Value("06:30"));
    KitFill(win, "ch_ElavonInbox", Value(true));
    // Done saves the time, the inbox flag and the edited list.
    KitClick(win, "b_Done");
  });
  LOADOPTIONS();
  EXPECT_TRUE(captionFollows);
  EXPECT_TRUE(folderAtOnce);
  EXPECT_EQ(SETTLOADINI("Program", "FileDir", Value("")).Text(), CPROGRAMFOLDER + "NewDaily/");
  EXPECT_TRUE(op->Saw("Delete Entity : 111111"));
  LoadOptionsData d = LOADOPREAD();
  ASSERT_EQ(d.entities.size(), 1u);
  // The new entity has no flag set, so its line is the number alone.
  EXPECT_EQ(LOADOPENTITYLINE(d.entities[0]), "222222");
  EXPECT_EQ(d.autoTime, "06:30");
  EXPECT_TRUE(d.elavonInbox);
  EXPECT_FALSE(d.everlinkMfc);
}

}  // namespace
