// Posting of a generated daily file against the plainest way the server
// takes the same rows: LOAD DATA LOCAL INFILE of every row the post wrote
// (transactions, reference index, journal, cost rows, funding rows) into
// fresh tables of the same schema, each table the best of three loads (the
// file warm in the page cache, the table made afresh before each). The
// posting is timed the same way: best of three, each on databases laid
// afresh, seeded alike and with this process's caches emptied (the three
// times are printed). Then the re-post of the file (every line a duplicate).
// Besides the wall times: the
// CPU of this process and of the server, and the pages the server read from
// and wrote to its files, for the posting and for the reference.
//   tests/support/with-mariadb build/bench/bench_dailypost [lines|smoke] [payfac] [group=N]
//                                                          [statements=FILE]
// group=N posts N lines per database transaction instead of the program's own.
// statements=FILE: every statement of the last posting goes to the server's
// slow log in FILE, with its time and InnoDB page counts (to see which
// statements hold the posting's time).
#include <mysql.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "demo/DailyFileGen.h"
#include "gen/BenchUtil.h"
#include "support/DbSandbox.h"
#include "workflow/Tasks.h"

namespace {

// A connection of the client library that may send local files.
MYSQL* Connect(const DbSandboxInfo& i, const std::string& database) {
  MYSQL* m = mysql_init(nullptr);
  unsigned int on = 1;
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &on);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, i.host.c_str(), i.user.c_str(), i.password.c_str(), database.c_str(),
                          i.port, nullptr, 0)) {
    std::fprintf(stderr, "connect: %s\n", mysql_error(m));
    mysql_close(m);
    return nullptr;
  }
  return m;
}

bool Exec(MYSQL* m, const std::string& sql) {
  if (mysql_query(m, sql.c_str()) == 0) return true;
  std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), mysql_error(m));
  return false;
}

long long Scalar(MYSQL* m, const std::string& sql) {
  if (mysql_query(m, sql.c_str())) return -1;
  MYSQL_RES* res = mysql_store_result(m);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  const long long v = row && row[0] ? std::atoll(row[0]) : -1;
  if (res) mysql_free_result(res);
  return v;
}

// The rows as LOAD DATA reads them: tab-separated, \N for NULL, \\ \t \n escaped.
long ExportRows(MYSQL* m, const std::string& select, const std::string& file) {
  if (mysql_query(m, select.c_str())) {
    std::fprintf(stderr, "export: %s\n", mysql_error(m));
    return -1;
  }
  MYSQL_RES* res = mysql_use_result(m);
  std::ofstream out(file, std::ios::binary);
  long n = 0;
  const unsigned cols = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* len = mysql_fetch_lengths(res);
    for (unsigned c = 0; c < cols; ++c) {
      if (c) out << '\t';
      if (!row[c]) {
        out << "\\N";
        continue;
      }
      for (unsigned long k = 0; k < len[c]; ++k) {
        const char ch = row[c][k];
        if (ch == '\\')
          out << "\\\\";
        else if (ch == '\t')
          out << "\\t";
        else if (ch == '\n')
          out << "\\n";
        else
          out << ch;
      }
    }
    out << '\n';
    ++n;
  }
  mysql_free_result(res);
  return n;
}

// A text as an SQL string literal.
std::string QuotedText(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// CPU seconds of this process, all its threads.
double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What the server has spent so far: CPU seconds of its process (0 when its
// process cannot be read) and pages read from and written to its files.
struct ServerWork {
  double cpu = 0;
  double pagesRead = 0, pagesWritten = 0;
  ServerWork operator-(const ServerWork& o) const {
    return {cpu - o.cpu, pagesRead - o.pagesRead, pagesWritten - o.pagesWritten};
  }
  ServerWork& operator+=(const ServerWork& o) {
    cpu += o.cpu;
    pagesRead += o.pagesRead;
    pagesWritten += o.pagesWritten;
    return *this;
  }
};

ServerWork Server(MYSQL* m, pid_t pid) {
  ServerWork w;
  if (pid > 0) {
    // /proc/<pid>/stat: utime and stime are the 12th and 13th fields after the name.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::vector<std::string> fields;
      size_t at = close + 2;
      while (at < text.size()) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (fields.size() > 12)
        w.cpu = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) /
                static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  if (mysql_query(m,
                  "SHOW GLOBAL STATUS WHERE Variable_name IN "
                  "('Innodb_buffer_pool_reads','Innodb_buffer_pool_pages_flushed')") == 0) {
    if (MYSQL_RES* res = mysql_store_result(m)) {
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const double v = row[1] ? std::atof(row[1]) : 0;
        if (std::string(row[0]) == "Innodb_buffer_pool_reads")
          w.pagesRead = v;
        else
          w.pagesWritten = v;
      }
      mysql_free_result(res);
    }
  }
  return w;
}

// The server's process id, from its pid file (0 when unknown).
pid_t ServerPid(MYSQL* m) {
  pid_t pid = 0;
  if (mysql_query(m, "SELECT @@pid_file") == 0) {
    if (MYSQL_RES* res = mysql_store_result(m)) {
      if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) std::ifstream(row[0]) >> pid;
      mysql_free_result(res);
    }
  }
  return pid;
}

// One table of what the post wrote: the rows to copy and where they go.
struct Written {
  std::string table;
  std::string where;  // rows of the post
  long rows = 0;
  double secs = 0;  // of the best load
  ServerWork server;
};

}  // namespace

int main(int argc, char** argv) {
  long lines = 100000;
  bool payFac = false;
  long group = 0;
  std::string statements;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "payfac")
      payFac = true;
    else if (arg.rfind("group=", 0) == 0)
      group = std::atol(arg.c_str() + 6);
    else if (arg.rfind("statements=", 0) == 0)
      statements = arg.substr(11);
    else
      lines = BenchSize(argv[a], 100000, 300);
  }
  if (lines <= 0) lines = 100000;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  CDATABASE = "corvanta_bench";
  CUSER = "BENCH";
  SETOPERATOR(nullptr);

  DailyGenOptions o;
  o.lines = lines;
  o.merchants = static_cast<int>(std::max(40L, lines / 50));
  o.payFac = payFac;
  o.entity = payFac ? "700456" : "700123";
  const DailyGenFile f = DAILYFILEGENERATE(o);
  const ElEntity entity{o.entity, payFac, false, "bench"};

  // The databases laid afresh, seeded and the file stored, with every cache
  // of this process emptied: each posting starts from the same state.
  int64_t id = 0;
  auto lay = [&]() {
    CACHECLEAR();
    CACHERESET();
    ACQPROCLEAR();
    db.Fresh();
    db.Exec("INSERT INTO rizuziz.Acquirer (id,Name) VALUES (7,'Elavon')");
    db.Exec("INSERT INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')");
    CPROGRAMFOLDER = db.TempProgramFolder().string() + "/";
    if (!BenchConnect(db)) return false;
    TASKINSTALLERRORTASKS();
    if (group > 0) ELCORE365SETCHUNK(static_cast<size_t>(group));
    if (!DAILYGENSEED(f) || !DAILYGENSETTINGS({o}, f.masterMids)) {
      std::fprintf(stderr, "seeding failed\n");
      return false;
    }
    id = DAILYGENSTORE(f);
    if (id <= 0) {
      std::fprintf(stderr, "storing the file failed\n");
      return false;
    }
    return true;
  };
  std::printf("daily file %s: %ld lines, %.1f MB, %d merchants, %zu gateway transactions%s\n",
              f.name.c_str(), lines, f.text.size() / 1048576.0, o.merchants, f.gateway.size(),
              payFac ? ", payment facilitator" : "");

  // 1. Posting, best of three as each reference table's load is, each on
  // databases laid afresh; the rows of the last are kept for the re-post and
  // the reference.
  MYSQL* raw = nullptr;
  long long tranBefore = 0, refBefore = 0;
  pid_t serverPid = 0;
  double postSecs = 0, postCpu = 0;
  ServerWork postServer;
  std::vector<double> postTimes;
  long long firstRows = 0;
  long peakKb = 0;
  std::vector<std::pair<std::string, double>> splits;  // of the best posting
  for (int run = 0; run < 3; ++run) {
    // A connection takes the slow log's switch and time limit when it opens:
    // both are set before the program's connection of the last posting is
    // made, and the log goes to FILE only while that posting runs (else to a
    // file of the sandbox).
    const bool logged = !statements.empty() && run == 2;
    const std::string elsewhere = QuotedText(db.TempProgramFolder().string() + "/other-slow.log");
    if (logged && (!Exec(raw, "SET GLOBAL slow_query_log_file=" + elsewhere) ||
                   !Exec(raw, "SET GLOBAL long_query_time=0") ||
                   !Exec(raw, "SET GLOBAL log_slow_verbosity='query_plan,innodb'") ||
                   !Exec(raw, "SET GLOBAL slow_query_log=1")))
      return 1;
    if (raw) mysql_close(raw);
    raw = nullptr;
    if (!lay()) return 1;
    raw = Connect(db.Info(), CDATABASE);
    if (!raw) return 1;
    tranBefore = Scalar(raw, "SELECT IFNULL(MAX(TranCode),0) FROM `transaction`");
    refBefore = Scalar(raw, "SELECT IFNULL(MAX(id),0) FROM tranreference");
    serverPid = ServerPid(raw);
    const double cpuBefore = SelfCpu();
    const ServerWork serverBefore = Server(raw, serverPid);
    BenchPeakReset();
    ELCORE365RESETSPLITS();
    if (logged && !Exec(raw, "SET GLOBAL slow_query_log_file=" + QuotedText(statements))) return 1;
    const auto start = BenchClock::now();
    const bool posted = ELPROCESSFILE(id, entity);
    const double secs = BenchSeconds(start);
    if (logged && !Exec(raw, "SET GLOBAL slow_query_log_file=" + elsewhere)) return 1;
    peakKb = std::max(peakKb, BenchPeakKb());
    const double cpu = SelfCpu() - cpuBefore;
    const ServerWork work = Server(raw, serverPid) - serverBefore;
    if (!posted) {
      std::fprintf(stderr, "posting failed\n");
      return 1;
    }
    // Each run must post what the first did, or the three are not alike.
    const long long rows = Scalar(raw, "SELECT COUNT(*) FROM `transaction` WHERE TranCode>" +
                                           std::to_string(tranBefore));
    if (run > 0 && rows != firstRows) {
      std::fprintf(stderr, "posting %d wrote %lld transactions, the first %lld\n", run + 1, rows,
                   firstRows);
      return 1;
    }
    firstRows = rows;
    postTimes.push_back(secs);
    if (run == 0 || secs < postSecs) {
      splits = ELCORE365SPLITS();
      postSecs = secs;
      postCpu = cpu;
      postServer = work;
    }
  }
  const std::string tranWhere = "TranCode>" + std::to_string(tranBefore);
  const long long written = Scalar(raw, "SELECT COUNT(*) FROM `transaction` WHERE " + tranWhere);

  // 2. The re-post: every line a duplicate.
  auto start = BenchClock::now();
  const bool reposted = ELPROCESSFILE(id, entity);
  const double repostSecs = BenchSeconds(start);
  if (!reposted ||
      Scalar(raw, "SELECT COUNT(*) FROM `transaction` WHERE " + tranWhere) != written) {
    std::fprintf(stderr, "the re-post wrote rows\n");
    return 1;
  }

  // CORVANTA_BENCH_DUMP=folder: every table the posting writes, in key order,
  // one .tsv each (to compare two builds' rows).
  if (const char* dump = std::getenv("CORVANTA_BENCH_DUMP")) {
    const char* kDumped[][2] = {{"transaction", "TranCode"},
                                {"tranreference", "id"},
                                {"dailypost", "LineKey"},
                                {"merchcost", "id"},
                                {"funding", "id"},
                                {"ActivityLog", "id"},
                                {"Notes", "id"},
                                {"NoteItems", "id"}};
    std::filesystem::create_directories(dump);
    for (const auto& t : kDumped) {
      const std::string order = std::string(" ORDER BY ") + t[1];
      if (ExportRows(raw, std::string("SELECT * FROM `") + t[0] + "`" + order,
                     std::string(dump) + "/" + t[0] + ".tsv") < 0)
        return 1;
    }
  }

  // 3. The reference: every row the post wrote, new rows and the gateway
  // transactions whose cargo it rewrote, loaded into fresh tables.
  std::vector<Written> tables;
  auto table = [&](const std::string& name, const std::string& where) {
    tables.emplace_back();
    tables.back().table = name;
    tables.back().where = where;
  };
  table("transaction", tranWhere + " OR Cargo LIKE '%ACQMID=%'");
  table("tranreference", "id>" + std::to_string(refBefore));
  table("dailypost", "1");
  table("merchcost", "1");
  if (payFac) table("funding", "1");
  const std::string folder = db.TempProgramFolder().string();
  double refSecs = 0;
  long refRows = 0;
  ServerWork refServer;
  for (Written& w : tables) {
    const std::string copy = "bulk_" + w.table;
    const std::string tsv = folder + "/" + copy + ".tsv";
    const long exported = ExportRows(raw, "SELECT * FROM `" + w.table + "` WHERE " + w.where, tsv);
    if (exported < 0) return 1;
    // Best of three, each into a table made afresh; the server work counted
    // is that of the best load.
    for (int run = 0; run < 3; ++run) {
      if (!Exec(raw, "DROP TABLE IF EXISTS `" + copy + "`") ||
          !Exec(raw, "CREATE TABLE `" + copy + "` LIKE `" + w.table + "`"))
        return 1;
      const ServerWork before = Server(raw, serverPid);
      start = BenchClock::now();
      if (!Exec(raw, "LOAD DATA LOCAL INFILE '" + tsv + "' INTO TABLE `" + copy +
                         "` CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' "
                         "LINES TERMINATED BY '\\n'"))
        return 1;
      const double secs = BenchSeconds(start);
      const long rows = static_cast<long>(mysql_affected_rows(raw));
      const ServerWork work = Server(raw, serverPid) - before;
      if (rows != exported) {
        std::fprintf(stderr, "%s: %ld rows exported, %ld loaded\n", w.table.c_str(), exported,
                     rows);
        return 1;
      }
      if (run == 0 || secs < w.secs) {
        w.secs = secs;
        w.rows = rows;
        w.server = work;
      }
    }
    refSecs += w.secs;
    refRows += w.rows;
    refServer += w.server;
  }
  mysql_close(raw);

  BenchLine("posting (best of three)", lines, "lines", postSecs, 34);
  std::printf("%-34s %.3f s, %.3f s, %.3f s\n", "  the three postings", postTimes[0],
              postTimes[1], postTimes[2]);
  std::printf("%-34s %9lld rows\n", "  new transaction rows", written);
  for (const auto& [step, secs] : splits)
    std::printf("  %-32s %.3f s\n", ("step: " + step).c_str(), secs);
  BenchLine("re-post (all duplicates)", lines, "lines", repostSecs, 34);
  for (const Written& w : tables)
    BenchLine(("LOAD DATA " + w.table).c_str(), w.rows, "rows", w.secs, 34);
  BenchLine("LOAD DATA, every row written", refRows, "rows", refSecs, 34);
  std::printf("%-34s client %.2f s, server %.2f s; server pages read %.0f, written %.0f\n",
              "  cpu of the posting", postCpu, postServer.cpu, postServer.pagesRead,
              postServer.pagesWritten);
  std::printf("%-34s server %.2f s; server pages read %.0f, written %.0f\n", "  cpu of LOAD DATA",
              refServer.cpu, refServer.pagesRead, refServer.pagesWritten);
  std::printf("ratio posting: %.2f\n", BenchPer(postSecs, refSecs));
  std::printf("peak kB: %ld\n", peakKb);
  SQLSETSERVER(nullptr);
  return 0;
}
