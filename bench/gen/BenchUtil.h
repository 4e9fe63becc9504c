#pragma once
// What every benchmark does around its work: the size from the command line,
// the connection to the private server, timing, memory and the figure lines.
#include <malloc.h>
#if CORVANTA_TCMALLOC
#include <gperftools/malloc_extension_c.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "support/DbSandbox.h"

using BenchClock = std::chrono::steady_clock;

inline double BenchSeconds(BenchClock::time_point since) {
  return std::chrono::duration<double>(BenchClock::now() - since).count();
}

inline double BenchTime(const std::function<void()>& work) {
  const auto start = BenchClock::now();
  work();
  return BenchSeconds(start);
}

// amount / per, without dividing by zero when a step took no measurable time.
inline double BenchPer(double amount, double per) {
  return amount / (per > 0 ? per : 1e-9);
}

// Kilobytes of one "Name:" line of /proc/self/status (Linux), 0 when unknown.
inline long BenchStatusKb(const char* name) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(name) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

// Resident memory of this process in kB (Linux), 0 when unknown.
inline long BenchRssKb() {
  return BenchStatusKb("VmRSS");
}

// The peak memory of one measured step, without what earlier steps (the
// generator, a reference) left: free heap is handed back and the process's
// high-water mark is set to its resident memory now. Returns that RSS (kB).
inline long BenchPeakReset() {
#if CORVANTA_TCMALLOC
  MallocExtension_ReleaseFreeMemory();
#else
  malloc_trim(0);
#endif
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return BenchRssKb();
}

// Bytes the allocator has handed out and not taken back, all threads: what
// the program holds, without the freed pages that RSS still counts.
inline long BenchHeapInUse() {
#if CORVANTA_TCMALLOC
  size_t allocated = 0;
  if (!MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &allocated)) return 0;
  return static_cast<long>(allocated);
#else
  struct mallinfo2 mi = mallinfo2();
  return static_cast<long>(mi.uordblks + mi.hblkhd);
#endif
}

// The high-water mark of resident memory since BenchPeakReset (kB).
inline long BenchPeakKb() {
  return BenchStatusKb("VmHWM");
}

// The work size of a size argument: `full` without one, `smoke` for "smoke"
// (the tiny run of the test suite), else the number given.
inline long BenchSize(const char* arg, long full, long smoke) {
  if (!arg) return full;
  return std::string(arg) == "smoke" ? smoke : std::atol(arg);
}

// One figure line: the step, its work size, the time and the rate.
inline void BenchLine(const char* what, long count, const char* unit, double secs, int width = 44) {
  std::printf("%-*s %9ld %-9s %9.3f s %12.0f %s/s\n", width, what, count, unit, secs,
              BenchPer(count, secs), unit);
}

// False (with the hint) when not run under tests/support/with-mariadb.
// Every statement streamed with the raw row view, nothing built: the plain
// read a reference does. Returns the rows; adds the bytes read to `bytes`.
inline long long BenchStreamAll(const std::vector<std::string>& statements, size_t& bytes) {
  long long rows = 0;
  for (const std::string& sql : statements)
    OSERVER->Scan(
        sql, [](const TMySQLFieldList&) {},
        [&](const TMySQLRowView& r) {
          ++rows;
          for (size_t i = 0; i < r.count; ++i) bytes += r.lengths[i];
        },
        true);
  return rows;
}

inline bool BenchHasServer() {
  if (DbSandboxAvailable()) return true;
  std::fprintf(stderr, "run under tests/support/with-mariadb\n");
  return false;
}

// Connects the program's server to the sandbox and selects the company
// database (CDATABASE); false (with the reason) when that fails.
inline bool BenchConnect(const DbSandbox& db) {
  const auto& info = db.Info();
  auto server = TMySQLServer::New(info.host, info.user, info.password, info.port);
  if (server->NetErr()) {
    std::fprintf(stderr, "connect: %s\n", server->Error().c_str());
    return false;
  }
  SQLSETSERVER(server);
  return SQLUSECOMPANY();
}

// The start most benchmarks share: the sandbox's databases laid afresh, a
// temporary program folder, the sandbox company as the company database,
// `user` as the logged-in user when one is given, and the program's server
// connected; false (with the reason) when the connection fails.
inline bool BenchOpen(DbSandbox& db, const char* user = nullptr) {
  db.Fresh();
  CPROGRAMFOLDER = db.TempProgramFolder().string() + "/";
  CDATABASE = db.Company();
  if (user) CUSER = user;
  return BenchConnect(db);
}
