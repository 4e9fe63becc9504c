// The payout run over many merchants with a month of ledger rows: the whole
// run as the operator starts it (settlements, printed summary, funding
// report, bank files, posting with the deposit mails), with the work done and
// the sizes of the files written.
// Reference, in the same run: the same reads and writes in plain set-based
// SQL on copies of the tables taken before the run: read the due rows as
// they come from the server (warm, best of three, before the run: the run leaves the buffer pool
// full of pages of its own), put their running balances (a window sum) in a keyed
// temporary table and set balance and settlement number in one pass over
// the ledger, insert the same settlement rows, settlement transactions and
// mails. The reference's window sum grows worse than linearly, so its ratio
// is read at 10,000 merchants and larger runs by the time per merchant. The peak is the run's
// own (the high-water mark set back to the resident memory at its start; the
// reference's read, which keeps no rows, runs before it, the rest after it). The summary goes to a printer that checks and
// digests what is drawn without keeping it, as a real printer would not keep
// it either. The processor time of the program and of the server is shown
// beside the wall times, which a shared machine makes noisy.
// "digest" prints a digest of everything the run wrote (report, bank files,
// summary, ledger, transactions, mails, record), to compare two builds.
//   tests/support/with-mariadb build/bench/bench_payout [merchants|smoke] [single] [digest]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "acquirers/TFileLoad.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundPayout.h"
#include "gen/BenchUtil.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace fs = std::filesystem;

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

long long Count(const std::string& sql) {
  return SQLGETVALUE(sql, Value(Decimal(-1))).Number().ToInt64();
}

// Notes when each question is put, to split the run's time in its phases.
class TimedOperator : public ScriptedOperator {
 public:
  std::vector<BenchClock::time_point> asked;
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    asked.push_back(BenchClock::now());
    return ScriptedOperator::YesNo(title, text, defaultNo);
  }
};

// FNV-1a, 64 bits: the digest of what the run wrote.
struct Digest {
  uint64_t h = 1469598103934665603ULL;
  void Add(std::string_view b) {
    for (unsigned char c : b) {
      h ^= c;
      h *= 1099511628211ULL;
    }
  }
  template <class T>
  void AddBytes(const T& v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    Add(std::string_view(b, sizeof b));
  }
  void Sep() { Add(std::string_view("\x1f", 1)); }
};

// What the summary drew: counted and digested, nothing kept.
struct Drawn {
  long texts = 0, lines = 0;
  Digest digest;
  std::vector<std::string> totals;  // the "..., Overall Totals" lines
};

class CountingPrinter : public RecordingPrinter {
 public:
  explicit CountingPrinter(std::shared_ptr<Drawn> drawn) : drawn_(std::move(drawn)) {}
  void Text(double row, double col, const std::string& text, const std::string& font,
            PrintAlign align) override {
    if (!ReadyToDraw()) return;
    ++drawn_->texts;
    Digest& d = drawn_->digest;
    d.AddBytes(PageNumber());
    d.AddBytes(ToMm(row));
    d.AddBytes(ToMm(col));
    d.Add(text);
    d.Add(font);
    d.AddBytes(int(align));
    d.Sep();
    if (text.ends_with(" Overall Totals")) drawn_->totals.push_back(text);
  }
  void Line(double row1, double col1, double row2, double col2, double pen) override {
    if (!ReadyToDraw()) return;
    ++drawn_->lines;
    for (double v : {ToMm(row1), ToMm(col1), ToMm(row2), ToMm(col2), ToMm(pen)})
      drawn_->digest.AddBytes(v);
    drawn_->digest.Sep();
  }

 private:
  std::shared_ptr<Drawn> drawn_;
};

// Processor seconds (user + system) of this process and of the server.
double OwnCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double ServerCpu() {
  const char* sock = std::getenv("CORVANTA_TEST_DB_SOCKET");
  if (!sock) return 0;
  std::ifstream pidFile(fs::path(sock).parent_path() / "mysqld.pid");
  long pid = 0;
  if (!(pidFile >> pid) || pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && in >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The digest of a table's rows in id order (columns named, so a column that
// holds a random reference can be left out).
bool DigestRows(Digest& d, const std::string& sql) {
  long rows = 0;
  const bool ok = OSERVER->Scan(sql, nullptr, [&](const TMySQLRowView& r) {
    ++rows;
    for (size_t i = 0; i < r.count; ++i) {
      d.Add(r.IsNull(i) ? std::string_view("\x1e", 1) : r.Text(i));
      d.Sep();
    }
  });
  d.Add(std::to_string(rows));
  return ok;
}

void DigestFile(Digest& d, const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0)
    d.Add(std::string_view(buf, size_t(f.gcount())));
  d.Sep();
}

std::string Id(long i) {
  char b[32];
  std::snprintf(b, sizeof b, "PB%06ld", i);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 50);
  if (n < 10) n = 10;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  auto clock = std::make_shared<FixedClock>("20261214093000");  // a Monday: codes "DW"
  SETPROGRAMCLOCK(clock);
  auto op = std::make_shared<TimedOperator>();
  SETOPERATOR(op);
  auto drawn = std::make_shared<Drawn>();
  SETPRINTERFACTORY([drawn] { return std::make_unique<CountingPrinter>(drawn); });
  TFILELOADINSTALL();
  // "single" measures the one-row writer the program used before the batch one.
  bool single = false, digest = false;
  for (int a = 2; a < argc; ++a) {
    single = single || std::string(argv[a]) == "single";
    digest = digest || std::string(argv[a]) == "digest";
  }
  if (single) FUNDSETTRANBATCHWRITER(nullptr);
  std::printf("settlement transactions written %s\n",
              single ? "one at a time" : "a chunk at a time (the installed batch writer)");
  for (const auto& [k, v] :
       std::vector<std::pair<std::string, std::string>>{{"DJD CustNumCR", "12345"},
                                                        {"DJD CustNumDB", "54321"},
                                                        {"DJD ShortName", "CORVANTA PAY"},
                                                        {"DJD Transit", "30099"},
                                                        {"DJD Account", "7654321"},
                                                        {"USB CoID CR", "1234567890"},
                                                        {"USB CoID DB", "9876543210"},
                                                        {"USB ShortName", "CORVANTA"},
                                                        {"Company Name", "Corvanta Inc"}})
    SETTSAVE(k, Value(v));

  // Merchants: daily and weekly (all due on a Monday), mostly Canadian EFT,
  // some ACH and ledger-only, some with a reserve, half with an address.
  auto start = BenchClock::now();
  for (long i = 0; i < n;) {
    std::string sql = "INSERT INTO merchant (MerchID, Name, Status, Email, Cargo) VALUES ";
    for (long k = 0; k < 1000 && i < n; ++k, ++i) {
      const bool ach = i % 20 == 7, ledger = i % 20 == 13;
      std::string cargo = std::string("IsFunding=Y&FundingFreq=") + (i % 3 ? "D" : "W") +
                          "&PayType=" +
                          (ach      ? "2"
                           : ledger ? "7"
                                    : "1") +
                          "&FundingAcct=" + (ach ? "021000021" : "000310001") +
                          std::to_string(5000000000L + i) + "&";
      if (i % 10 == 4) cargo += "ReserveMinimum=250&";
      sql += (k ? "," : "") +
             SQLSUBSTITUTE(
                 "(%1, %2, 'A', %3, %4)", Id(i), "Shop " + std::to_string(i),
                 i % 2 ? std::string("shop") + std::to_string(i) + "@example.com" : std::string(),
                 cargo);
    }
    if (!Exec(sql)) return 1;
  }
  // A month of ledger rows: on each day from Nov 14 to Dec 13 one or two
  // sales, with a return now and then.
  long long rows = 0;
  std::string sql;
  long inBatch = 0;
  auto flush = [&]() {
    if (inBatch == 0) return true;
    const bool ok = Exec(
        "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TranType, CardType, RefNum, "
        "Amount, Fees, Total, Balance, Source, FundRef) VALUES " +
        sql);
    sql.clear();
    inBatch = 0;
    return ok;
  };
  const Date first = Date::FromYMD(2026, 11, 14);
  for (long i = 0; i < n; ++i) {
    for (int d = 0; d < 30; ++d) {
      const Date day = first.AddDays(d);
      const int count = 1 + int((i + d) % 2);
      for (int c = 0; c < count; ++c) {
        const bool ret = (i + d + c) % 17 == 0;
        const Decimal amount =
            ret ? -Decimal(12 + (i + d) % 40)
                : Decimal(25 + (i * 7 + d * 13 + c) % 300) + Decimal::FromText("0.45");
        const Decimal fees = (amount * Decimal::FromText("0.029")).Round(2);
        ++rows;
        sql += std::string(inBatch ? "," : "") +
               SQLSUBSTITUTE("(%1, %2, %3, %4, %5, 'VISA', %6, %7, %8, %9, 0, 'EL700123', %10)",
                             DTTOSQL(day.Text8() + "120000"),
                             DTTOSQL(day.AddDays(1).Text8() + "060000"), "DEP" + day.Text8(), Id(i),
                             std::string(ret ? "RETU" : "SALE"), "R" + std::to_string(rows), amount,
                             fees, amount - fees, "F" + std::to_string(rows));
        if (++inBatch >= 2000 && !flush()) return 1;
      }
    }
  }
  if (!flush()) return 1;
  std::printf("merchants: %ld, ledger rows: %lld (a month), set up in %.3f s\n", n, rows,
              BenchSeconds(start));

  // Copies for the reference, taken before the run changes anything.
  for (const char* sql :
       {"CREATE TABLE funding_ref LIKE funding", "INSERT INTO funding_ref SELECT * FROM funding",
        "CREATE TABLE transaction_ref LIKE `transaction`", "CREATE TABLE mailout_ref LIKE MailOut"})
    if (!Exec(sql)) return 1;

  // The reference: the same rows, plain set-based SQL, each statement on its own.
  const std::string due =
      " WHERE SettNum='' AND FileName<>'PENDING' AND TranType<>'SETT' AND PostDate < "
      "'2026-12-15 00:00:00'";
  struct Step {
    const char* what;
    std::vector<std::string> sql;  // run one after the other, timed together
    bool read;
  };
  struct Timed {
    double secs = 0;
    long count = 0;
    std::vector<double> parts;
    std::string attempts;
  };
  // A step run (a read best of three) and timed; nullopt when it failed.
  auto runStep = [](const Step& st) -> std::optional<Timed> {
    Timed t;
    long rows = 0;
    std::string error;
    t.parts.resize(st.sql.size());
    for (int attempt = 0; attempt < (st.read ? 3 : 1); ++attempt) {
      const auto t0 = BenchClock::now();
      bool done = true;
      for (size_t k = 0; k < st.sql.size() && done; ++k) {
        const auto s0 = BenchClock::now();
        if (st.read) {
          // Streamed from the server, as the run reads its rows.
          rows = 0;
          done = OSERVER->Scan(
              st.sql[k], nullptr, [&rows](const TMySQLRowView&) { ++rows; }, true);
          if (!done) error = OSERVER->Error();
        } else {
          done = OSERVER->Send(st.sql[k], nullptr, &error);
        }
        t.parts[k] = BenchSeconds(s0);
      }
      const double took = BenchSeconds(t0);
      if (!done) {
        std::fprintf(stderr, "reference failed: %s\n", error.c_str());
        return std::nullopt;
      }
      t.secs = attempt == 0 ? took : std::min(t.secs, took);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%.3f", attempt ? ", " : "", took);
      t.attempts += buf;
    }
    t.count = st.read ? rows : long(OSERVER->AffectedRows());
    return t;
  };
  // The read of the due rows is timed here, before the run: the run writes
  // more than the buffer pool holds, and a scan larger than the pool's old
  // part never warms it, so a read after the run found every page gone each
  // of its three times. Here it reads the copy just made, best of three.
  const Step readStep{"read the due rows",
                      {"SELECT id, MerchID, DateTime, PostDate, TranType, RefNum, Amount, Fees, "
                       "Total FROM funding_ref" +
                       due + " ORDER BY MerchID, DateTime, id"},
                      true};
  const double readServer0 = ServerCpu(), readCpu0 = OwnCpu();
  const std::optional<Timed> readTimed = runStep(readStep);
  if (!readTimed) return 1;
  const double readServer = ServerCpu() - readServer0, readCpu = OwnCpu() - readCpu0;

  // The run, as the operator starts it: the first box, then the posting box.
  op->Answer("yes");
  op->Answer("yes");
  MERCHCACHECLEAR();
  const long rssBefore = BenchPeakReset();
  const double cpu0 = OwnCpu(), server0 = ServerCpu();
  start = BenchClock::now();
  FUNDDAILYRUN();
  const double secs = BenchSeconds(start);
  const long peakKb = BenchPeakKb();
  const double runCpu = OwnCpu() - cpu0, runServer = ServerCpu() - server0;
  // Shown at once: at sizes where the reference runs for many minutes, the
  // run's own figures are known before it.
  std::printf("payout run done: %.3f s, peak of the run %ld kB\n", secs, peakKb);
  std::fflush(stdout);
  if (op->asked.size() == 2) {
    const double compute = std::chrono::duration<double>(op->asked[1] - op->asked[0]).count();
    std::printf("settlements, summary, run record and bank files: %.3f s; posting: %.3f s\n",
                compute, secs - compute);
  }

  const long long settled = Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT'");
  const long long marked =
      Count("SELECT COUNT(*) FROM funding WHERE TranType<>'SETT' AND SettNum<>''");
  const long long mails = Count("SELECT COUNT(*) FROM MailOut");
  const long long trans = Count("SELECT COUNT(*) FROM `transaction` WHERE TranType='SETT'");
  std::printf("payout run: %.3f s for %ld merchants (%.1f merchants/s, %.0f ledger rows/s)\n", secs,
              n, BenchPer(n, secs), BenchPer(marked, secs));
  std::printf(
      "settlements posted: %lld, ledger rows marked: %lld, settlement transactions: %lld, "
      "deposit mails: %lld\n",
      settled, marked, trans, mails);
  std::printf("summary drawn: %ld texts, %ld lines; %s\n", drawn->texts, drawn->lines,
              drawn->totals.size() == 1 ? drawn->totals.front().c_str() : "no totals line");
  std::printf("run record state: %s\n",
              XTOC(SQLGETVALUE("SELECT State FROM FundPayRun LIMIT 1", Value("?"))).c_str());
  const fs::path rep = CPROGRAMFOLDER + "FundingRep_10001.html";
  std::printf("%-40s %12ju bytes\n", "FundingRep_10001.html",
              fs::exists(rep) ? std::uintmax_t(fs::file_size(rep)) : std::uintmax_t(0));
  const fs::path eft = CPROGRAMFOLDER + "EFTFiles";
  if (fs::exists(eft)) {
    for (const auto& e : fs::recursive_directory_iterator(eft)) {
      if (!e.is_regular_file()) continue;
      std::printf("%-40s %12ju bytes\n", fs::relative(e.path(), eft).string().c_str(),
                  std::uintmax_t(e.file_size()));
    }
  }

  const Step steps[] = {
      // The running balances go into a keyed temporary table in memory, as
      // the program keeps them (room for all of them at once), and one pass
      // over the ledger sets balance and settlement number together.
      {"balances and settlement in one pass",
       {"SET SESSION max_heap_table_size = 1024 * 1024 * 1024",
        "CREATE TEMPORARY TABLE ref_balance (id BIGINT UNSIGNED NOT NULL PRIMARY KEY, b "
        "DECIMAL(14,2) NOT NULL) ENGINE=MEMORY",
        "INSERT INTO ref_balance SELECT id, SUM(Total) OVER (PARTITION BY MerchID ORDER BY "
        "DateTime, id) FROM funding_ref" +
            due,
        "UPDATE funding_ref f JOIN ref_balance r ON f.id = r.id SET f.Balance = r.b, "
        "f.SettNum = '10001'"},
       false},
      {"insert the settlement rows",
       {"INSERT INTO funding_ref (DateTime, PostDate, FileName, MerchID, TermID, TranType, "
        "CardType, CardNum, RefNum, AuthNum, SettNum, Amount, Fees, Total, Balance, Source, "
        "SourceFee, SourceHST, SourceMID, SourceTID, Cargo, FundRef) SELECT DateTime, PostDate, "
        "FileName, MerchID, TermID, TranType, CardType, CardNum, RefNum, AuthNum, SettNum, "
        "Amount, Fees, Total, Balance, Source, SourceFee, SourceHST, SourceMID, SourceTID, Cargo, "
        "FundRef FROM funding WHERE TranType='SETT'"},
       false},
      {"insert the settlement transactions",
       {"INSERT INTO transaction_ref SELECT * FROM `transaction` WHERE TranType='SETT'"},
       false},
      {"insert the deposit mails", {"INSERT INTO mailout_ref SELECT * FROM MailOut"}, false},
  };
  const size_t refRows = size_t(readTimed->count);
  double refSecs = 0;
  const double refServer0 = ServerCpu(), refCpu0 = OwnCpu();
  std::printf("reference, plain SQL on copies of the same tables:\n");
  BenchLine(readStep.what, readTimed->count, "rows", readTimed->secs);
  std::printf("  before the run, best of %s s\n", readTimed->attempts.c_str());
  refSecs += readTimed->secs;
  for (const Step& st : steps) {
    const std::optional<Timed> t = runStep(st);
    if (!t) return 1;
    BenchLine(st.what, t->count, "rows", t->secs);
    if (st.sql.size() > 1) {
      for (size_t k = 0; k < st.sql.size(); ++k)
        std::printf("  %9.3f s  %.70s\n", t->parts[k], st.sql[k].c_str());
    }
    refSecs += t->secs;
  }
  std::printf("reference total: %.3f s (%zu due rows)\n", refSecs, refRows);
  std::printf("processor time: payout %.3f s here + %.3f s server; reference %.3f s here + "
              "%.3f s server\n",
              runCpu, runServer, OwnCpu() - refCpu0 + readCpu,
              ServerCpu() - refServer0 + readServer);
  std::printf("payout run: %.3f s; resident before the run %ld kB, peak of the run %ld kB "
              "(%.0f bytes a merchant over the start)\n",
              secs, rssBefore, peakKb, (peakKb - rssBefore) * 1024.0 / n);
  // The reference's balance rewrite (a window function) grows worse than
  // linearly with the merchants, so the ratio is read at 10,000 merchants and
  // larger runs by their time per merchant.
  std::printf("payout ms per merchant: %.3f\n", secs * 1000.0 / n);
  std::printf("ratio payout: %.2f\n", secs / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);

  if (digest) {
    Digest d;
    d.Add(std::to_string(drawn->digest.h));
    d.Sep();
    if (fs::exists(rep)) DigestFile(d, rep);
    if (fs::exists(eft)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::recursive_directory_iterator(eft))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        d.Add(fs::relative(f, eft).string());
        DigestFile(d, f);
      }
    }
    // Every column but the settlement rows' random FundRef.
    bool read = DigestRows(d,
                           "SELECT id, DateTime, PostDate, FileName, MerchID, TermID, TranType, "
                           "CardType, CardNum, RefNum, AuthNum, SettNum, Amount, Fees, Total, "
                           "Balance, Source, SourceFee, SourceHST, SourceMID, SourceTID, Cargo "
                           "FROM funding ORDER BY id");
    std::printf("output digest through the ledger: %016llx\n", (unsigned long long)d.h);
    for (const char* t : {"`transaction`", "MailOut", "FundPayItem", "FundPayRun"}) {
      read = read && DigestRows(d, std::string("SELECT * FROM ") + t + " ORDER BY 1");
      std::printf("output digest through %s: %016llx\n", t, (unsigned long long)d.h);
    }
    if (!read) {
      std::fprintf(stderr, "digest read failed: %s\n", OSERVER->Error().c_str());
      return 1;
    }
    std::printf("output digest: %016llx (summary %016llx)\n", (unsigned long long)d.h,
                (unsigned long long)drawn->digest.h);
  }

  const std::string totals = std::to_string(n) + " merchants, ";
  const bool ok = settled > 0 && marked > 0 && trans == settled && size_t(marked) == refRows &&
                  drawn->totals.size() == 1 && drawn->totals.front().starts_with(totals);
  SETPRINTERFACTORY(nullptr);
  FUNDSETTRANWRITER(nullptr);
  FUNDSETTRANBATCHWRITER(nullptr);
  SQLSETSERVER(nullptr);
  SETPROGRAMCLOCK(nullptr);
  SETOPERATOR(nullptr);
  return ok ? 0 : 1;
}
