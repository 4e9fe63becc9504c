// The background workflow scan over many open tasks: how long one scan takes
// over N open workflow tasks (of which 1 in 500 is due, half for escalation
// and half for a system action), against reading the same rows with one
// plain query on the same warm pages.
//   tests/support/with-mariadb build/bench/bench_taskscan [tasks|smoke]
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "support/DbSandbox.h"
#include "workflow/SysActions.h"
#include "workflow/TaskEngine.h"
#include "workflow/Workflow.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

// The Cargo a task in step `step` leaves behind, escalating at `escalate`.
std::string Cargo(int step, const std::string& escalate, bool action) {
  TagValue t;
  t.SetValue("FlowName", Value(std::string("Bench onboarding")));
  t.SetValue("id_CurStep", Value(std::to_string(step)));
  t.SetValue("StepName", Value(std::string(action ? "Auto mail" : "Review")));
  t.SetValue("Escalate", Value(escalate));
  t.SetValue("Checked", Value(std::string("~[false,false]")));
  t.SetValue("InFirstFlow", Value(std::string("Y")));
  if (action) t.SetValue("PrevUser", Value(std::string("CLERK001")));
  return t.GetTVString();
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 50000, 500);
  if (n < 10) n = 10;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  auto clock = std::make_shared<FixedClock>("20261214093000");
  SETPROGRAMCLOCK(clock);
  SETOPERATOR(nullptr);

  // A workflow: 1 Review (user task) -> 2 Auto mail (does nothing) -> 1.
  TWorkflow f;
  f.SetCode("BNCH");
  f.SetName("Bench onboarding");
  if (!f.Save()) return 1;
  TWorkStep review;
  review.SetName("Review");
  review.Exits = {WorkExit::ToStep(2, "Mail")};
  TWorkStep mail;
  mail.SetName("Auto mail");
  mail.SetType("ACTION");
  mail.SetAction(WFNOACTION);
  mail.Exits = {WorkExit::ToStep(1, "Success"), WorkExit::ToStep(1, "Failure")};
  if (!f.AddStep(review) || !f.AddStep(mail) || !f.Save()) return 1;

  // The open tasks, in multi-row INSERTs; every 500th is due.
  const std::string past = "20261213093000", future = "20261221093000";
  long due = 0;
  const double fill = BenchTime([&] {
    for (long i = 0; i < n;) {
      std::string sql =
          "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
          "VALUES ";
      for (long k = 0; k < 1000 && i < n; ++k, ++i) {
        const bool isDue = i % 500 == 0;
        const bool action = isDue && (i / 500) % 2 == 1;
        due += isDue;
        char merch[16];
        std::snprintf(merch, sizeof merch, "BM%06ld", i % 100000);
        if (k) sql += ",";
        sql += SQLSUBSTITUTE("(%1, 'BNCH', 0, %2, %3, 'Bench onboarding - Review', %4)",
                             DTTOSQL("20261210093000"), std::string(merch),
                             std::string(action ? "SYSTEM" : "CLERK001"),
                             Cargo(action ? 2 : 1, isDue && !action ? past : future, action));
      }
      if (!Exec(sql)) std::exit(1);
    }
    // The to-dos the scan must not read.
    Exec("INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
         "SELECT DateTime, 'TASK', 0, MerchID, User, 'A to-do', '' FROM Notes LIMIT 10000");
  });
  const long todos =
      static_cast<long>(SQLGETVALUE("SELECT COUNT(*) FROM Notes WHERE Type = 'TASK'").Number().ToInt64());
  std::printf("open workflow tasks: %ld (due: %ld), open to-dos: %ld\n", n, due, todos);
  BenchLine("tasks written", n, "tasks", fill);

  // Reference: the same rows read with one plain query, their Cargo looked
  // at. Read once untimed first, so it runs on warm pages like the scans, and
  // timed once before and twice after them; the fastest of the three counts.
  long seen = 0;
  size_t bytes = 0;
  auto plainRead = [&] {
    seen = 0;
    OSERVER->Scan(
        "SELECT id, User, Cargo FROM Notes WHERE Priority < 90 AND Type NOT IN "
        "('NOTE', 'TASK', 'TODO', 'COMP', '')",
        [](const TMySQLFieldList&) {},
        [&](const TMySQLRowView& r) {
          ++seen;
          bytes += r.Text(2).size();
        },
        true);
  };
  plainRead();
  double ref = BenchTime(plainRead);

  // Statements the connection sent, as the server counts them (each count
  // includes the SHOW that asks for it).
  auto questions = [] {
    for (const Value& r : SQLGETLIST("SHOW SESSION STATUS LIKE 'Questions'"))
      return Decimal::FromText(r.Arr()[1].Text()).ToInt64();
    return int64_t(0);
  };
  // The scan that works the due tasks writes rows, so each of its three
  // runs starts from the due tasks as written (a copy of them taken here)
  // and no history or mail; the fastest counts, as for the reference.
  SQLGETLIST("CREATE TABLE BenchDue AS SELECT * FROM Notes WHERE Priority < 90 AND "
             "(User = 'SYSTEM' OR Cargo LIKE '%Escalate=" + past + "%')");
  auto layDue = [] {
    return Exec("DELETE FROM NoteItems") && Exec("DELETE FROM MailOut") &&
           Exec("UPDATE Notes n JOIN BenchDue d ON n.id = d.id SET n.DateTime = d.DateTime, "
                "n.Type = d.Type, n.Priority = d.Priority, n.MerchID = d.MerchID, "
                "n.User = d.User, n.Description = d.Description, n.Cargo = d.Cargo");
  };
  WorkTaskScanResult first;
  int64_t scanStatements = 0;
  double scan = 1e30;
  long peakKb = 0;
  for (int run = 0; run < 3; ++run) {
    if (!layDue()) return 1;
    WorkTaskScanResult got;
    BenchPeakReset();
    const int64_t before = questions();
    const double t = BenchTime([&] { got = WORKTASKSCAN(); });
    if (run == 0) {
      scanStatements = questions() - before - 1;
      first = got;
    } else if (got.escalated != first.escalated || got.actions != first.actions) {
      std::fprintf(stderr, "a run worked other tasks than the first\n");
      return 1;
    }
    peakKb = std::max(peakKb, BenchPeakKb());
    scan = std::min(scan, t);
  }
  BenchLine("scan (works the due tasks, best of 3)", n, "tasks", scan);
  std::printf("  statements sent: %lld (%lld a due task)\n", static_cast<long long>(scanStatements),
              static_cast<long long>(due ? scanStatements / due : 0));
  std::printf("  escalated %d, system actions %d, skipped %d\n", first.escalated, first.actions,
              first.skipped);
  // Nothing due a minute later, and the next two minutes: best of three, as
  // the reference.
  WorkTaskScanResult second;
  double idle = 0;
  int64_t idleStatements = 0;
  for (int k = 0; k < 3; ++k) {
    clock->Advance(60);
    WorkTaskScanResult again;
    const int64_t before = questions();
    const double t = BenchTime([&] { again = WORKTASKSCAN(); });
    if (k == 0) idleStatements = questions() - before - 1;
    idle = k ? std::min(idle, t) : t;
    second.escalated += again.escalated;
    second.actions += again.actions;
  }
  BenchLine("scan a minute later (nothing due)", n, "tasks", idle);
  std::printf("  statements sent: %lld\n", static_cast<long long>(idleStatements));
  ref = std::min(ref, BenchTime(plainRead));
  ref = std::min(ref, BenchTime(plainRead));
  BenchLine("reference: one plain read of the rows", seen, "rows", ref);
  if (first.escalated + first.actions != due || second.escalated + second.actions != 0) {
    std::fprintf(stderr, "unexpected work: %d+%d of %ld due, then %d+%d\n", first.escalated,
                 first.actions, due, second.escalated, second.actions);
    return 1;
  }
  std::printf("ratio scan: %.2f\n", idle / (ref > 0 ? ref : 1e-9));
  std::printf("ratio scan with due work: %.2f\n", scan / (ref > 0 ? ref : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  SETPROGRAMCLOCK(nullptr);
  (void)bytes;
  return 0;
}
