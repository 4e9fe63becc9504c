// The main window's task list for a user with many open tasks: how often per
// second the list ("My List", "Active Tasks", alert rows included) is built
// for a user who sees N open tasks (his own, his group's and nobody's) among
// as many of another user's, against reading the rows he sees and the alert
// rows with plain queries.
//   tests/support/with-mariadb build/bench/bench_tasklist [tasks|smoke]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "shell/UserCls.h"
#include "shell/UserMaint.h"
#include "support/DbSandbox.h"
#include "workflow/TaskList.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

// The best of `runs` warm runs.
double Best(int runs, const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) best = std::min(best, BenchTime(work));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 20000, 300);
  if (n < 10) n = 10;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "CLERK001")) return 1;
  auto clock = std::make_shared<FixedClock>("20261214093000");
  SETPROGRAMCLOCK(clock);
  SETOPERATOR(nullptr);

  if (!Exec("INSERT INTO webusers (UserID, Name, Email, id_Dealer) VALUES "
            "('CLERK001', 'Carl Clerk', 'c1@corvanta.test', -1), "
            "('CLERK002', 'Cora Clerk', 'c2@corvanta.test', -1)") ||
      !Exec("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES ('Sales', '', ''), "
            "('Sales', 'CLERK001', '')"))
    return 1;
  USERCACHERESET();
  USERGROUPSRESET();

  // The open tasks: the user's own, his group's and nobody's, a third of
  // them to-dos, one in twenty dated in the future, one in fifty a dealer's;
  // and as many of another user that he does not see. Multi-row INSERTs.
  const double fill = BenchTime([&] {
    for (long i = 0; i < 2 * n;) {
      std::string sql =
          "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
          "VALUES ";
      for (long k = 0; k < 1000 && i < 2 * n; ++k, ++i) {
        const bool his = i < n;
        const char* user = !his ? "CLERK002" : i % 4 == 0 ? "<Sales>" : i % 4 == 1 ? "" : "CLERK001";
        const bool todo = i % 3 == 0;
        const std::string when =
            i % 20 == 0 ? DTADDDAYS("20261214080000", Decimal(1 + i % 7))
                        : DTADDDAYS("20261214080000", Decimal(-(i % 365)));
        char merch[16];
        if (i % 50 == 0)
          std::snprintf(merch, sizeof merch, "DLR%05ld", i % 90 + 1);
        else
          std::snprintf(merch, sizeof merch, "BM%06ld", i % 100000);
        if (k) sql += ",";
        sql += SQLSUBSTITUTE("(%1, %2, %3, %4, %5, %6, '')", DTTOSQL(when),
                             std::string(todo ? "TASK" : "ONBD"), Decimal(i % 7 == 0 ? -1 : 0),
                             std::string(merch), std::string(user),
                             std::string(todo ? "Call the merchant back"
                                              : "Onboarding merchant - Collect papers"));
      }
      if (!Exec(sql)) std::exit(1);
    }
    // A few devices and rentals for the alert rows.
    Exec("INSERT INTO Device (Serial, Type, Status, Location, LastAction, DTLastAction) VALUES "
         "('S1', 'V400', 'SWAP', 'BM000001', 'SWAP', '2026-10-01 09:00:00'), "
         "('R1', 'V400', 'RDEP', 'Depot', 'RMA', '2026-10-01 09:00:00'), "
         "('D1', 'V400', 'DEPR', 'BM000002', 'DEPLOY', '2026-10-01 09:00:00')");
  });
  BenchLine("tasks written (his and another's)", 2 * n, "tasks", fill);
  // The index statistics as the server's own recalculation leaves them a
  // moment after so many rows arrive (it runs in the background): a list
  // refreshed every minute meets them so.
  SQLGETLIST("ANALYZE TABLE Notes");

  TaskListQuery q;
  q.user = "CLERK001";
  q.seeAll = false;

  // Reference: the rows the user sees (his own, his group's, nobody's), in
  // the same order, read with one plain query, and the alert rows' reads,
  // all streamed with nothing built. The two run in turns, warm, and the
  // best of each counts: the machine is shared.
  const std::string cutoff = DTTOSQL(DTADDDAYS(DTNOW(), Decimal(-30)));
  const std::vector<std::string> reads = {
      "SELECT id, DateTime, Type, MerchID, User, Description, Priority FROM Notes "
      "WHERE Priority < 90 AND User IN ('CLERK001', '<Sales>', '') "
      "ORDER BY Priority, DateTime, id",
      SQLSUBSTITUTE("SELECT COUNT(*) FROM Device WHERE Status = 'SWAP' AND DTLastAction < %1",
                    cutoff),
      SQLSUBSTITUTE("SELECT COUNT(*) FROM Device WHERE Status = 'RDEP' AND DTLastAction < %1",
                    cutoff),
      "SELECT d.Location FROM (SELECT Location, COUNT(*) AS n FROM Device "
      "WHERE Status = 'DEPR' GROUP BY Location) d LEFT JOIN (SELECT MerchID, COUNT(*) AS r "
      "FROM RecBilling WHERE Descrip COLLATE utf8mb4_bin LIKE '%Rental%' GROUP BY MerchID) b "
      "ON b.MerchID = d.Location WHERE IFNULL(b.r, 0) < d.n ORDER BY d.Location"};
  size_t bytes = 0;
  long long seen = 0;
  size_t rows = 0;
  double ref = 1e9, build = 1e9;
  long peakKb = 0;
  for (int i = 0; i < 7; ++i) {
    ref = std::min(ref, BenchTime([&] { seen = BenchStreamAll(reads, bytes); }));
    BenchPeakReset();
    build = std::min(build, BenchTime([&] { rows = TASKLISTBUILD(q).size(); }));
    peakKb = std::max(peakKb, BenchPeakKb());
  }
  BenchLine("reference: the plain reads of the rows", static_cast<long>(seen), "rows", ref);
  BenchLine("task list built (rows the user sees)", static_cast<long>(rows), "rows", build);
  std::printf("  %-42s %9.1f lists/s\n", "task lists per second", BenchPer(1, build));
  const double text = Best(5, [&] { rows = TASKLISTTEXT(TASKLISTBUILD(q)).size(); });
  std::printf("  %-42s %9.1f lists/s\n", "built and compared with the last shown",
              BenchPer(1, text));
  const long alerts = static_cast<long>(TASKALERTROWS().size());
  if (static_cast<long>(TASKLISTBUILD(q).size()) != n + alerts) {
    std::fprintf(stderr, "the user does not see exactly his %ld tasks\n", n);
    return 1;
  }
  std::printf("ratio tasklist: %.2f\n", build / (ref > 0 ? ref : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  SETPROGRAMCLOCK(nullptr);
  (void)bytes;
  return 0;
}
