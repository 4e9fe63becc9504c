// Gateway terminal settings over many terminals: loading every terminal and
// building its effective settings through nested profiles (three levels,
// overrides, requirements and defaults), against a plain read of the three
// tables it reads (its own three statements streamed, nothing built). Also
// the listing of every terminal, as the orphan and platform reports show
// them.
//   tests/support/with-mariadb build/bench/bench_termexpand [terminals|smoke]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "support/DbSandbox.h"
#include "terminals/GatewayTerm.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

std::string Tid(long i) {
  return "T" + STZ(Decimal(i), 7);
}

// 10 first-level profiles, each naming one of 5 second-level ones, each
// naming one of 3 third-level ones.
bool LayProfiles() {
  std::string sql = "INSERT INTO gateway.placeholders (Name, Data, History) VALUES ";
  for (int k = 0; k < 3; ++k) {
    sql += SQLSUBSTITUTE("(%1, %2, ''),", "#L3N" + std::to_string(k),
                         "RATE=1." + std::to_string(k) + "&TESTHOST=N&CURRENCY=CAD&TIMEOUT=30");
  }
  for (int j = 0; j < 5; ++j) {
    sql += SQLSUBSTITUTE("(%1, %2, ''),", "#L2N" + std::to_string(j),
                         "?PASSWORD&PLATFORM=HCR3&#L3N" + std::to_string(j % 3) +
                             "&BATCH=" + std::to_string(j) + "&!CURRENCY=USD");
  }
  for (int i = 0; i < 10; ++i) {
    sql += SQLSUBSTITUTE("(%1, %2, '')", "#L1N" + std::to_string(i),
                         "!PLATFORM=SPORDLE&X" + std::to_string(i) + "=1&#L2N" +
                             std::to_string(i % 5) + "&?MERCHREF&TIP=Y");
    if (i < 9) sql += ",";
  }
  return Exec(sql);
}

bool LayTerminals(long n) {
  const long chunk = 1000;
  for (long start = 0; start < n; start += chunk) {
    std::string sql =
        "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ISO, ReportingMerchID, "
        "ReportingDb, Handler, HandlerData, Settings, Created, CreatedBy) VALUES ";
    std::string log = "INSERT INTO gateway.GatewayLog (DateTime, TermID) VALUES ";
    bool anyLog = false;
    for (long i = start; i < std::min(n, start + chunk); ++i) {
      if (i > start) sql += ",";
      sql += SQLSUBSTITUTE(
          "(%1, %2, 1, 'ISO1', %3, 'corvanta_bench', 'MONERIS1', 'HOST=h&PORT=1', %4, "
          "'2026-01-01 00:00:00', 'BENCH')",
          Tid(i), "Shop " + std::to_string(i), "M" + STZ(Decimal(i % 9000000), 7),
          "PASSWORD=pw" + std::to_string(i) + "&MERCHREF=" + std::to_string(i) + "&#L1N" +
              std::to_string(i % 10) + (i % 3 == 0 ? "&#L2N" + std::to_string(i % 5) : "") +
              "&OWN=" + std::to_string(i));
      if (i % 10 == 0) {
        log += std::string(anyLog ? "," : "") +
               SQLSUBSTITUTE("('2026-12-01 10:00:00', %1)", Tid(i));
        anyLog = true;
      }
    }
    if (!Exec(sql)) return false;
    if (anyLog && !Exec(log)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 20000, 200);
  if (n < 10) n = 10;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db)) return 1;
  CACHERESET();
  if (!LayProfiles() || !LayTerminals(n)) return 1;
  std::printf("terminals: %ld, profiles: 18 in three levels\n", n);

  // Reference: the three tables the load reads, with the statements it
  // sends (every terminal's row, the newest log time of each, the profiles),
  // streamed with nothing built. Read once first so both find warm pages;
  // best of three, as the program's load and expansion are.
  const std::string columns =
      "TerminalID, MerchantName, Active, ISO, ReportingTypes, ReportingMerchID, ReportingDb, "
      "PassThru, OverrideTermID, PTLastBatch, Handler, HandlerData, Password, LastTran, CV, MV, "
      "CL, ML, TL, CAST(Created AS CHAR) AS Created, CreatedBy, CAST(Modified AS CHAR) AS "
      "Modified, ModifiedBy, Settings";
  const std::vector<std::string> reads = {
      "SELECT " + columns + " FROM gateway.TermInfo t WHERE 1=1 ORDER BY TerminalID",
      "SELECT g.TermID, CAST(MAX(g.DateTime) AS CHAR) FROM gateway.GatewayLog g JOIN "
      "gateway.TermInfo t ON t.TerminalID=g.TermID WHERE 1=1 GROUP BY g.TermID",
      "SELECT Name, Data FROM gateway.placeholders ORDER BY id"};
  long refRows = 0;
  size_t refBytes = 0;
  auto plainRead = [&] {
    refBytes = 0;
    refRows = BenchStreamAll(reads, refBytes);
  };
  plainRead();

  // The program: every terminal loaded and its settings expanded, from
  // empty caches each time (profiles read, each expanded once); the run with
  // the least load + expand time counts. The previous run's terminals are
  // freed outside the timing. The reference and the program run in turns,
  // so that a busy moment of the shared machine does not fall on one alone.
  long checksum = 0;
  std::vector<TerminalRef> all;
  auto loadAndExpand = [&](double& l, double& e) {
    all.clear();
    GATEWAYCACHEDROP();
    checksum = 0;
    l = BenchTime([&] { all = GATEWAYLOADTERMINALS(); });
    e = BenchTime([&] {
      for (const TerminalRef& t : all) {
        checksum += static_cast<long>(t->GetSetting("PLATFORM").size());
        checksum += static_cast<long>(t->GetSetting("CURRENCY").size());
      }
    });
  };
  double ref = 1e30, load = 1e30, expand = 1e30;
  for (int run = 0; run < 3; ++run) {
    ref = std::min(ref, BenchTime(plainRead));
    double l = 0, e = 0;
    loadAndExpand(l, e);
    if (l + e < load + expand) {
      load = l;
      expand = e;
    }
  }
  // The peak of one more load and expansion, untimed: handing the free heap
  // back first would make the timed runs fault in fresh pages.
  all.clear();
  GATEWAYCACHEDROP();
  BenchPeakReset();
  {
    double l = 0, e = 0;
    loadAndExpand(l, e);
  }
  const long peakKb = BenchPeakKb();
  size_t listed = 0;
  const long listCount = std::min<long>(n, 2000);
  const double listing = BenchTime([&] {
    for (long i = 0; i < listCount; ++i) listed += all[static_cast<size_t>(i)]->DetailedSettings().size();
  });
  // The cached single look-up path (the platform report's), first 2,000.
  GATEWAYCACHEDROP();
  const double single = BenchTime([&] {
    for (long i = 0; i < listCount; ++i) {
      if (TerminalRef t = TERMINAL(Tid(i))) checksum += static_cast<long>(t->GetSetting("RATE").size());
    }
  });

  // Spot checks, and the whole effective record of every 50th terminal as
  // the expansion without the database builds it, entry by entry.
  std::vector<std::pair<std::string, std::string>> profiles;
  for (const Value& r : SQLGETLIST("SELECT Name, Data FROM gateway.placeholders ORDER BY id"))
    profiles.emplace_back(XTOC(r.Arr()[0]), XTOC(r.Arr()[1]));
  bool right = static_cast<long>(all.size()) == n && refRows == n + (n + 9) / 10 + 18;
  for (long i = 0; i < n && right; i += std::max<long>(1, n / 50)) {
    const TerminalRef& t = all[static_cast<size_t>(i)];
    right = t->GetSetting("PLATFORM") == "SPORDLE" && t->GetSetting("CURRENCY") == "USD" &&
            t->GetSetting("OWN") == std::to_string(i) && t->GetSetting("READY") == "Y" &&
            t->FullSettings == GATEWAYEXPANDSETTINGS(t->Settings, profiles);
  }

  BenchLine("reference: the three reads, streamed (best of 3)", refRows, "rows", ref, 50);
  BenchLine("load every terminal (3 statements)", static_cast<long>(all.size()), "terminals", load,
            50);
  BenchLine("expand settings (3 profile levels)", static_cast<long>(all.size()), "terminals",
            expand, 50);
  BenchLine("load + expand (best of 3)", static_cast<long>(all.size()), "terminals", load + expand,
            50);
  BenchLine("detailed listing", listCount, "terminals", listing, 50);
  BenchLine("single cached look-ups (TERMINAL)", listCount, "terminals", single, 50);
  std::printf("reference bytes: %zu, listing bytes: %zu, checksum %ld, results %s\n", refBytes,
              listed, checksum, right ? "right" : "WRONG");
  std::printf("ratio expand: %.2f\n", (load + expand) / (ref > 0 ? ref : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  return right ? 0 : 1;
}
