// Each bank-file writer over a run of items: the file it writes, its size and
// the items written per second. The writers read their banks' settings from
// a private server, as in the program.
//   tests/support/with-mariadb build/bench/bench_eftfile [items|smoke]
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "demo/EftItemGen.h"
#include "funding/BillEFTFile.h"
#include "gen/BenchUtil.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

// Repeatable items: Canadian or U.S. accounts, one direction or both.
std::vector<EftItem> Items(size_t n, int credits, bool us) {
  EftGenOptions o;
  o.items = n;
  o.credits = credits;
  o.us = us;
  return EFTGENITEMS(o);
}

void Line(const char* writer, size_t items, uintmax_t bytes, double secs,
          const std::string& more = "") {
  std::printf("%-28s %8zu items %12ju bytes %9.3f s %12.0f items/s%s\n", writer, items, bytes, secs,
              BenchPer(double(items), secs), more.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The reference: the same bytes written with one buffered write a file, each
// file made to reach the disk as the writers' files are (flushed, synced,
// renamed into place); `synced` false leaves the syncs out. A run that writes
// several files is compared with as many files, each synced on its own. The
// better of three tries.
double WriteReference(const std::vector<std::string>& files, const std::string& dir, bool synced) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double t = BenchTime([&] {
      for (size_t k = 0; k < files.size(); ++k) {
        const std::string tmp = dir + "/reference" + std::to_string(k) + ".tmp";
        const std::string path = dir + "/reference" + std::to_string(k) + ".out";
        std::FILE* f = std::fopen(tmp.c_str(), "wb");
        if (!f) return;
        std::fwrite(files[k].data(), 1, files[k].size(), f);
        std::fflush(f);
        if (synced) ::fsync(fileno(f));
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
      }
    });
    best = std::min(best, t);
    for (size_t k = 0; k < files.size(); ++k)
      std::remove((dir + "/reference" + std::to_string(k) + ".out").c_str());
  }
  return best;
}

// The best of three runs of `work`; `each` lists the three times. `fresh`
// runs before each, untimed: it takes away the file the run before wrote, so
// each run writes a new file as the reference does (a file written over an
// older one first frees the old one's blocks, which a run's new file number
// never has to).
double BestOfThree(const std::function<void()>& work, std::string& each,
                   const std::function<void()>& fresh = {}) {
  double best = 1e9;
  each.clear();
  for (int run = 0; run < 3; ++run) {
    if (fresh) fresh();
    const double t = BenchTime(work);
    best = std::min(best, t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.3f", run ? ", " : "", t);
    each += buf;
  }
  return best;
}

// The writer's line, its reference and the goal line.
void Report(const char* writer, const char* key, size_t items, const std::vector<std::string>& paths,
            double secs, const std::string& dir, const std::string& more = "") {
  std::vector<std::string> files;
  size_t size = 0;
  for (const std::string& p : paths) {
    files.push_back(ReadFile(p));
    size += files.back().size();
  }
  Line(writer, items, size, secs, more);
  const double synced = WriteReference(files, dir, true);
  const double plain = WriteReference(files, dir, false);
  // What a file built in memory cannot avoid: the first touch of fresh memory
  // of its size (a new buffer filled once).
  size_t sink = 0;
  const double fresh = BenchTime([&] {
    std::string buffer(size, ' ');
    asm volatile("" : : "r"(buffer.data()) : "memory");  // the buffer is really made
    sink += size_t(buffer[buffer.size() / 2]);
  });
  std::printf("%-28s %8s       one buffered write a file (%zu) %9.3f s synced, %9.3f s without "
              "the sync; a fresh buffer of its size filled once %9.3f s%s\n",
              "  reference", "", files.size(), synced, plain, fresh, sink == 1 ? " " : "");
  std::printf("ratio %s: %.2f (%.2f against the write without its sync)\n", key,
              secs / std::max(synced, 1e-9), secs / std::max(plain, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = size_t(BenchSize(argc > 1 ? argv[1] : nullptr, 100000, 200));
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  db.Fresh();
  CPROGRAMFOLDER = db.TempProgramFolder().string() + "/";
  CDATABASE = db.Company();
  SETOPERATOR(nullptr);
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  if (!BenchConnect(db)) return 1;
  CACHERESET();

  for (const auto& [name, value] :
       std::vector<std::pair<const char*, const char*>>{{"DJD CustNumCR", "12345"},
                                                        {"DJD ShortName", "CORVANTA PAY"},
                                                        {"DJD Transit", "30099"},
                                                        {"DJD Account", "7654321"},
                                                        {"CWB DBOrigID", "CWBDB00001"},
                                                        {"CWB ShortName", "CORVANTA"},
                                                        {"CWB Transit", "10001"},
                                                        {"CWB Account", "44443333"},
                                                        {"BMO OrigID", "BMOORIG01"},
                                                        {"BMO ShortName", "CORVANTA"},
                                                        {"BMO Transit", "123"},
                                                        {"BMO Account", "99887766"},
                                                        {"RBCCreditID", "RBC12"},
                                                        {"RBCShortName", "CORVANTA PAYMENTS"},
                                                        {"EFT OrigID", "TDORIG0001"},
                                                        {"EFT Short Name", "CORVANTA"},
                                                        {"Bank Inst", "0004"},
                                                        {"Bank Transit", "12345"},
                                                        {"Bank Account", "55556666"},
                                                        {"ScotiaCustNum", "SCOT000001"},
                                                        {"ScotiaShortName", "CORVANTA"},
                                                        {"ScotiaTransit", "20020"},
                                                        {"ScotiaAccount", "123456789012"},
                                                        {"USB CoID CR", "1234567890"},
                                                        {"USB ShortName", "CORVANTA"},
                                                        {"Company Name", "Corvanta Inc"},
                                                        {"NBC CustNumCR", "NBCCUST001"}}) {
    SETTSAVE(name, Value(value));
  }

  const auto credits = Items(n, 1, false);
  const auto debits = Items(n, 0, false);
  const auto both = Items(n, -1, false);
  const auto ach = Items(n, 1, true);
  // The item lists and the BMO upload count in five digits: at most 99,999.
  const size_t listMax = std::min<size_t>(n, 99999);
  const std::vector<EftItem> bothList(both.begin(), both.begin() + listMax);
  const std::vector<EftItem> creditList(credits.begin(), credits.begin() + listMax);
  const std::string dir = CPROGRAMFOLDER + "EFTFiles";
  std::filesystem::create_directories(dir);
  std::printf("EFT file writers, %zu items each (lists and the BMO upload %zu)\n", n, listMax);
  struct Writer {
    const char* name;
    const char* key;
    const std::vector<EftItem>& items;
    std::function<EftFileResult(const std::vector<EftItem>&)> write;
  };
  const Writer writers[] = {
      {"CPA-005 Desjardins (1464)", "cpa005 djd", credits,
       [](const auto& i) { return BILLMAKEDJD("0001", i); }},
      {"CPA-005 CWB debits (1464)", "cpa005 cwb", debits,
       [](const auto& i) { return BILLMAKECWB("0002", i); }},
      {"RBC (152)", "rbc", credits,
       [](const auto& i) { return BILLMAKERBC("0003", "10001", i, false); }},
      {"TD (80)", "td", credits, [](const auto& i) { return BILLMAKETD("0004", "10001", i, false); }},
      {"Scotiabank (105)", "scotia", both,
       [](const auto& i) { return BILLMAKESCOTIA("0005", "10001", i); }},
      {"U.S. Bank NACHA (94)", "nacha", ach,
       [](const auto& i) { return BILLMAKEUSBANK("0006", "10001", i); }},
      {"BMO item list", "bmo list", bothList,
       [](const auto& i) { return BILLSAVEBMO("0007", "10001", i); }},
      {"National Bank item list", "nbc list", creditList,
       [](const auto& i) { return BILLSAVENBC("0008", "10001", i); }},
  };
  bool ok = true;
  // Every writer, like its reference, is timed best of three: on a shared
  // machine one run alone mostly measures the others, and a first run also
  // pays the first touch of its buffer. Each run writes its file anew.
  for (const Writer& w : writers) {
    EftFileResult r;
    std::string each;
    const double secs = BestOfThree([&] { r = w.write(w.items); }, each,
                                    [&] { std::filesystem::remove(r.path); });
    if (!r.written) {
      std::printf("%-28s FAILED: %s\n", w.name, r.error.c_str());
      ok = false;
      continue;
    }
    Report(w.name, w.key, w.items.size(), {r.path}, secs, dir, " (best of " + each + " s)");
  }
  // The BMO upload file itself (its text; the preparation asks where to save it).
  {
    EftText t;
    const std::string path = dir + "/bmo_upload.eft";
    std::string each;
    const double secs = BestOfThree(
        [&] {
          t = BILLMAKEBMO("0009", "10001", bothList);
          if (t.Ok()) EFTWRITEFILE(path, t.text);
        },
        each, [&] { std::filesystem::remove(path); });
    if (t.Ok()) {
      Report("BMO upload (80)", "bmo upload", bothList.size(), {path}, secs, dir,
             " (best of " + each + " s)");
    } else {
      std::printf("%-28s FAILED: %s\n", "BMO upload (80)", t.error.c_str());
      ok = false;
    }
  }
  // The whole dispatch: completion, routing and the writer of each item's bank.
  {
    EftDispatchResult r;
    std::vector<EftItem> mixed = both;
    mixed.insert(mixed.end(), ach.begin(), ach.end());
    std::string each;
    const double secs = BestOfThree(
        [&] {
          r = EftDispatchResult();
          r = BILLMAKEEFTFILE("0010", Value("10001"), mixed);
        },
        each,
        [&] {
          for (const auto& f : r.files) std::filesystem::remove(f.file.path);
        });
    std::vector<std::string> paths;
    for (const auto& f : r.files) paths.push_back(f.file.path);
    Report("Dispatch (all banks)", "dispatch", mixed.size(), paths, secs, dir,
           " (" + std::to_string(r.files.size()) + " files; best of " + each + " s)");
    ok = ok && r.AllWritten();
  }
  SQLSETSERVER(nullptr);
  return ok ? 0 : 1;
}
