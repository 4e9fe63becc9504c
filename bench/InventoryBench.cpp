// The inventory status report over many devices: the counts per type and
// status and the in-stock listing, read and drawn on the recording printer,
// against the same rows read with one plain query.
//   tests/support/with-mariadb build/bench/bench_inventory [devices|smoke]
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "support/DbSandbox.h"
#include "terminals/InventoryReport.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

// A realistic spread: most devices out at merchants, a third in stock over
// three areas (one no longer listed), some on RMA, swapped, destroyed,
// de-activated or exported.
const char* StatusOf(long i) {
  static const char* const mix[] = {"STOK", "DEPR", "DEPS", "STOK", "DEPR", "SWAP", "STOK",
                                     "DEPS", "RDEP", "DEST", "DACT", "EXPT", "DEPR", "STOK"};
  return mix[i % 14];
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 100000, 500);
  if (n < 20) n = 20;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db)) return 1;
  SETOPERATOR(nullptr);

  static const char* const types[] = {"S300", "SP30", "i3070", "i3050", "Move5000", "Lane3000"};
  static const char* const areas[] = {"Stockroom", "Ship/Recv", "Old Room"};
  auto start = BenchClock::now();
  for (long i = 0; i < n;) {
    std::string sql =
        "INSERT INTO Device (Serial, Type, Status, Location, LastAction, DTLastAction) VALUES ";
    for (long k = 0; k < 2000 && i < n; ++k, ++i) {
      const std::string status = StatusOf(i);
      char serial[32];
      std::snprintf(serial, sizeof serial, i % 9 == 0 ? "SN%014ld" : "SN%08ld", i);
      char merch[16];
      std::snprintf(merch, sizeof merch, "M%07ld", i % 20000);
      std::string where = status == "STOK"   ? areas[i % 3]
                          : status == "RDEP" ? "TASQ"
                                             : merch;
      sql += std::string(k ? "," : "") +
             SQLSUBSTITUTE("(%1,%2,%3,%4,'INIT','2026-01-01 00:00:00')", serial, types[i % 6],
                           status, where);
    }
    if (!Exec(sql)) return 1;
  }
  const double load = BenchSeconds(start);
  std::printf("devices: %ld\n", n);
  BenchLine("devices inserted (bulk)", n, "devices", load);

  // Each step is run three times and its best time kept: the machines are
  // shared, and the first run also pays for warming the server's pages.
  std::vector<double> first;
  auto best = [&first](const std::function<void()>& work) {
    double t = 1e9;
    for (int i = 0; i < 3; ++i) {
      double once = BenchTime(work);
      if (i == 0) first.push_back(once);
      t = std::min(t, once);
    }
    return t;
  };

  // Reference: every row the report reads, read once with one plain query.
  long refRows = 0;
  const double ref = best([&] {
    refRows = 0;
    OSERVER->Scan("SELECT Type, Status, Location, Serial FROM Device", nullptr,
                  [&](const TMySQLRowView&) { ++refRows; }, true);
  });
  BenchLine("reference: one plain read of every device", refRows, "devices", ref);

  // The report: figures, then drawing every page.
  auto sink = std::make_shared<PrintRecording>();
  InvStatusFigures figures;
  BenchPeakReset();
  const double read = best([&] { figures = INVSTATUSFIGURES({"Stockroom", "Ship/Recv"}); });
  const double draw = best([&] {
    *sink = PrintRecording();
    RecordingPrinter p(sink);
    p.SelectPrinter("DEFAULT");
    p.StartDoc("Inventory Status Report");
    p.StartPage();
    INVSTATUSDRAW(p, figures, Date::FromYMD(2026, 12, 14), "");
    p.EndPage();
    p.EndDoc();
  });
  BenchLine("report figures (one streamed read)", n, "devices", read);
  BenchLine("report drawn", n, "devices", draw);
  BenchLine("report total", n, "devices", read + draw);
  std::printf("first runs: reference %.3f s, figures %.3f s, drawing %.3f s\n", first[0],
              first[1], first[2]);
  size_t listed = 0;
  for (const auto& a : figures.areas) listed += a.Count();
  std::printf("in-stock serials listed: %zu, pages: %d, texts drawn: %zu\n", listed, sink->pages,
              sink->items.size());
  std::printf("peak kB: %ld\n", BenchPeakKb());
  std::printf("ratio inventory: %.2f\n", (read + draw) / (ref > 0 ? ref : 1e-9));
  return 0;
}
