// Posting of a generated daily file against the plainest way the server
// does the same work on the same rows. The posting is timed best of three,
// each on databases laid afresh, seeded alike and with this process's caches
// emptied (the three times are printed). Then the re-post of the file (every
// line a duplicate).
//
// The reference ("ratio posting:") is the posting's own work done plainly,
// on databases laid afresh as the posting found them:
//  - the reads of the stored rows the file's lines could duplicate or link
//    to, with the same values the posting reads them by (taken from the
//    file's text): gateway references (ROC_TEXT), acquirer references
//    (TRN_ARN, TRN_REF_NUM; share-locked in a transaction, as the posting
//    reads them), the gateway transactions those name, the merchants of the
//    MIDs, the transactions a sale line without ARN would repeat, and the
//    stored costs of the cost lines. One statement per read, the values as
//    IN lists (for the two reads by many references also loaded into a
//    temporary table joined to the index, the faster of the two ways), each
//    made three times. The posting's reads also find the
//    rows its own earlier groups wrote (ARN holders, repeats); these reads
//    see only the seeded rows, so the reference is the faster for it. The
//    journal is not read: a file posted the first time is not.
//  - LOAD DATA LOCAL INFILE of every row the post wrote (transactions, the
//    gateway transactions whose cargo it rewrote, reference index, journal,
//    cost rows, funding rows) into a copy of each table holding its seeded
//    rows: REPLACE for the rewritten gateway transactions, or the cargo
//    loaded and joined, whichever was the faster when each was tried once.
// The reference is timed like the posting, as the best of three whole runs:
// the databases laid afresh and the copies made (not timed), then the reads
// and the loads back to back, as the posting does its reads and writes
// without a pause for the server to write its pages between them. Its runs
// take turns with the posting's second and third.
// Before the posting and before each run of the reference, the server is
// left to write the pages the work before left dirty (laying the databases,
// making the copies) and to purge what it left behind, so that neither pays
// for the bench's own set-up.
// "ratio posting (each step at its best):" divides by the sum of each
// step's best time instead (reads made three times on their own; loads as
// timed in the three runs), which is lower than any run the reference made.
// "ratio posting (writes only):" keeps the former reference: the same loads
// into empty tables of the same schema, and no reads.
// Besides the wall times: the CPU of this process and of the server, the
// pages the server read from and wrote to its files and the redo log it
// wrote, for the posting, for the empty-table loads and for the reference's
// best run.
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
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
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

// LOAD DATA of a file as ExportRows writes it; `how` "REPLACE" or "".
bool LoadInto(MYSQL* m, const std::string& tsv, const std::string& table, const char* how = "") {
  return Exec(m, "LOAD DATA LOCAL INFILE '" + tsv + "' " + how + " INTO TABLE `" + table +
                     "` CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' "
                     "LINES TERMINATED BY '\\n'");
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
  double pagesRead = 0, pagesWritten = 0, logBytes = 0;
  ServerWork operator-(const ServerWork& o) const {
    return {cpu - o.cpu, pagesRead - o.pagesRead, pagesWritten - o.pagesWritten,
            logBytes - o.logBytes};
  }
  ServerWork& operator+=(const ServerWork& o) {
    cpu += o.cpu;
    pagesRead += o.pagesRead;
    pagesWritten += o.pagesWritten;
    logBytes += o.logBytes;
    return *this;
  }
  std::string Files() const {
    char text[160];
    std::snprintf(text, sizeof text, "server pages read %.0f, written %.0f, redo log %.1f MB",
                  pagesRead, pagesWritten, logBytes / 1048576.0);
    return text;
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
                  "('Innodb_buffer_pool_reads','Innodb_buffer_pool_pages_flushed',"
                  "'Innodb_os_log_written')") == 0) {
    if (MYSQL_RES* res = mysql_store_result(m)) {
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const double v = row[1] ? std::atof(row[1]) : 0;
        if (std::string(row[0]) == "Innodb_buffer_pool_reads")
          w.pagesRead = v;
        else if (std::string(row[0]) == "Innodb_os_log_written")
          w.logBytes = v;
        else
          w.pagesWritten = v;
      }
      mysql_free_result(res);
    }
  }
  return w;
}

// How often and how long the bench waited for the server to settle.
struct Settling {
  int times = 0;
  double secs = 0, longest = 0;
} g_settling;

// Waits (a minute at most) until the server has written the pages the work
// before left dirty and purged the row versions it left behind, so that the
// timed work that follows does not pay for what came before it.
void Quiesce(MYSQL* m) {
  const auto start = BenchClock::now();
  const long long pct = Scalar(m, "SELECT @@innodb_max_dirty_pages_pct");
  const long long io = Scalar(m, "SELECT @@innodb_io_capacity");
  const long long ioMax = Scalar(m, "SELECT @@innodb_io_capacity_max");
  // The page cleaner writes as fast as the files allow meanwhile.
  Exec(m, "SET GLOBAL innodb_io_capacity_max=100000");
  Exec(m, "SET GLOBAL innodb_io_capacity=100000");
  Exec(m, "SET GLOBAL innodb_max_dirty_pages_pct=0");
  for (int i = 0; i < 600; ++i) {
    const long long left =
        Scalar(m, "SELECT SUM(MODIFIED_DATABASE_PAGES) FROM "
                  "information_schema.INNODB_BUFFER_POOL_STATS");
    const long long history =
        Scalar(m, "SELECT `COUNT` FROM information_schema.INNODB_METRICS WHERE "
                  "NAME='trx_rseg_history_len'");
    if (left < 100 && history < 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Exec(m, "SET GLOBAL innodb_max_dirty_pages_pct=" + std::to_string(pct));
  Exec(m, "SET GLOBAL innodb_io_capacity=" + std::to_string(io));
  Exec(m, "SET GLOBAL innodb_io_capacity_max=" + std::to_string(ioMax));
  const double secs = BenchSeconds(start);
  ++g_settling.times;
  g_settling.secs += secs;
  g_settling.longest = std::max(g_settling.longest, secs);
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

// The three times of a reference step, by each of its plain ways (one or
// two). The step's time in run k is the k-th time of its faster way.
struct Samples {
  double secs[2][3] = {};
  bool twoWays = false;
  double BestOf(int way) const { return *std::min_element(secs[way], secs[way] + 3); }
  int Way() const { return twoWays && BestOf(1) < BestOf(0) ? 1 : 0; }
  double Best() const { return BestOf(Way()); }
};

// One table of what the post wrote: the rows to copy and where they go.
struct Written {
  std::string table;
  std::string where;  // rows of the post
  long rows = 0;
  double secs = 0;  // of the best load
  ServerWork server;
  long long seededRows = 0;  // rows of the table before the post
  Samples seededRuns = {};   // of the three loads into a copy (by each way)
};

// The values of the file's lines that the posting reads the stored rows by,
// taken from the file's text as a plain reader takes them: "|"-separated
// fields under the header, trimmed.
struct FileKeys {
  std::vector<std::string> rocs;  // ROC_TEXT: gateway references
  std::vector<std::string> refs;  // TRN_ARN and TRN_REF_NUM: acquirer references
  std::vector<std::string> mids;  // EXTERNAL_MID
  // Sale and return lines without an ARN: a repeat is found by what the
  // transaction is (merchant by MID, day, amount).
  struct Sale {
    std::string mid, dateTime, amount;
  };
  std::vector<Sale> sales;
  // Cost lines: merchant by MID, payment date, the line's number.
  struct Cost {
    std::string mid, date, ident;
  };
  std::vector<Cost> costs;
};

std::string Trimmed(std::string_view v) {
  const size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(v.substr(b, v.find_last_not_of(' ') - b + 1));
}

// MMDDYYYY as YYYY-MM-DD ("" when it is not eight digits).
std::string SqlDate(const std::string& mdy) {
  if (mdy.size() != 8 || mdy.find_first_not_of("0123456789") != std::string::npos) return "";
  return mdy.substr(4, 4) + "-" + mdy.substr(0, 2) + "-" + mdy.substr(2, 2);
}

// "$12.34" or "-$12.34" as 12.34 ("" when it is no amount).
std::string PlainAmount(std::string v) {
  v.erase(std::remove(v.begin(), v.end(), '$'), v.end());
  if (!v.empty() && v[0] == '-') v.erase(0, 1);
  if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos) return "";
  return v;
}

FileKeys KeysOf(const std::string& text) {
  FileKeys k;
  std::vector<std::string> header;
  std::set<std::string> rocs, refs, mids;
  auto upper = [](std::string v) {
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return v;
  };
  size_t at = 0;
  long dataLine = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> fields;
    for (size_t b = 0;;) {
      const size_t bar = line.find('|', b);
      fields.push_back(Trimmed(line.substr(b, bar == std::string_view::npos ? bar : bar - b)));
      if (bar == std::string_view::npos) break;
      b = bar + 1;
    }
    if (header.empty()) {
      header = fields;
      continue;
    }
    ++dataLine;
    auto get = [&](const char* name) -> std::string {
      for (size_t c = 0; c < header.size() && c < fields.size(); ++c)
        if (header[c] == name) return fields[c];
      return "";
    };
    const std::string roc = get("ROC_TEXT");
    if (!roc.empty() && rocs.insert(upper(roc)).second) k.rocs.push_back(roc);
    for (const char* col : {"TRN_ARN", "TRN_REF_NUM"}) {
      const std::string v = get(col);
      if (!v.empty() && v.size() <= 100 && refs.insert(upper(v)).second) k.refs.push_back(v);
    }
    const std::string mid = get("EXTERNAL_MID"), type = get("BATCH_TYPE");
    if (!mid.empty() && mids.insert(mid).second) k.mids.push_back(mid);
    if ((type == "D" || type == "U") && get("TRN_ARN").empty()) {
      const std::string date = SqlDate(get("TRANSACTION_DATE")),
                        amount = PlainAmount(get("AMOUNT"));
      if (!date.empty() && !amount.empty()) k.sales.push_back({mid, date + " 12:00:00", amount});
    }
    if (type == "B") {
      char ident[24];
      std::snprintf(ident, sizeof ident, "%06ld", dataLine);
      k.costs.push_back({mid, SqlDate(get("PAYMENT_DATE")), ident});
    }
  }
  return k;
}

// Values as an SQL list: ('a','b',...).
std::string InList(const std::vector<std::string>& values) {
  std::string out = "(";
  for (const std::string& v : values) out += (out.size() > 1 ? "," : "") + QuotedText(v);
  return out + (values.empty() ? "NULL)" : ")");
}

// Runs a read and takes every row to the client; `each` sees the rows.
bool Read(MYSQL* m, const std::string& sql, const std::function<void(MYSQL_ROW)>& each = {}) {
  if (mysql_query(m, sql.c_str())) {
    std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), mysql_error(m));
    return false;
  }
  if (MYSQL_RES* res = mysql_store_result(m)) {
    while (MYSQL_ROW row = mysql_fetch_row(res))
      if (each) each(row);
    mysql_free_result(res);
  }
  return true;
}

// One read of the reference: its statements (run together) and the best of
// three times.
struct StoredRead {
  std::string name;
  std::vector<std::string> sql;
  // The other plain way for a read by many values: the values loaded into a
  // temporary table joined to the index (none: only the IN list).
  std::vector<std::string> joined;
  long rows = 0;
  Samples runs = {};  // the three times of each way (the second: joined)
};

// A read of one statement.
StoredRead Plain(std::string name, std::string sql) {
  StoredRead r;
  r.name = std::move(name);
  r.sql = {std::move(sql)};
  return r;
}

// The statements of a read by the values `values` of a key table `name`
// loaded from a file (written here) and joined in `select` as k.v.
std::vector<std::string> JoinedRead(const std::string& folder, const std::string& name,
                                    const std::vector<std::string>& values,
                                    const std::string& select) {
  const std::string file = folder + "/" + name + ".keys";
  std::ofstream out(file, std::ios::binary);
  for (const std::string& v : values) {
    for (char c : v) {
      if (c == '\\' || c == '\t' || c == '\n') out << '\\';
      out << c;
    }
    out << '\n';
  }
  return {"DROP TEMPORARY TABLE IF EXISTS " + name,
          "CREATE TEMPORARY TABLE " + name +
              " (v VARCHAR(100) NOT NULL) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci",
          "LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE " + name +
              " CHARACTER SET utf8mb4 LINES TERMINATED BY '\\n'",
          select};
}

// The plain reads of the stored rows the posting reads, one statement per
// table read with the file's values as IN lists, against the seeded tables.
std::vector<StoredRead> ReadsOf(MYSQL* m, const FileKeys& k, const std::string& folder) {
  std::vector<StoredRead> reads;
  // Gateway references, and the gateway transactions they name.
  std::vector<std::string> codes;
  const std::string gateRefs =
      "SELECT RefValue,TranCode,MerchID FROM tranreference WHERE RefType='GATEREF' AND RefValue "
      "IN " +
      InList(k.rocs);
  if (!Read(m, gateRefs, [&](MYSQL_ROW r) { codes.push_back(r[1] ? r[1] : "0"); })) return {};
  reads.push_back({"gateway references",
                   {gateRefs},
                   JoinedRead(folder, "k_roc", k.rocs,
                              "SELECT t.RefValue,t.TranCode,t.MerchID FROM k_roc k JOIN "
                              "tranreference t ON t.RefValue=k.v WHERE t.RefType='GATEREF'")});
  // The acquirer references, share-locked as the posting reads them.
  const char* acqTypes = "t.RefType IN ('CHGBKREF','ACQREF')";
  std::vector<std::string> joined =
      JoinedRead(folder, "k_ref", k.refs,
                 std::string("SELECT t.RefType,t.RefValue,t.TranCode FROM k_ref k JOIN "
                             "tranreference t ON t.RefValue=k.v WHERE ") +
                     acqTypes + " LOCK IN SHARE MODE");
  joined.insert(joined.end() - 1, "START TRANSACTION");
  joined.push_back("COMMIT");
  reads.push_back(
      {"acquirer references (share lock)",
       {"START TRANSACTION",
        "SELECT t.RefType,t.RefValue,t.TranCode FROM tranreference t WHERE " +
            std::string(acqTypes) + " AND t.RefValue IN " + InList(k.refs) + " LOCK IN SHARE MODE",
        "COMMIT"},
       joined});
  std::string in;
  for (const std::string& c : codes) in += (in.empty() ? "" : ",") + c;
  if (!in.empty())
    reads.push_back(Plain("gateway transactions",
                          "SELECT * FROM `transaction` WHERE TranCode IN (" + in + ")"));
  // The merchants of the MIDs.
  const std::string merchants = "SELECT * FROM merchant WHERE VisaMerch IN " + InList(k.mids) +
                                " OR McrdMerch IN " + InList(k.mids);
  // (Which merchant holds which MID, for the keys of the reads below.)
  std::map<std::string, std::string> merchOf;
  if (!Read(m,
            "SELECT MerchID,VisaMerch,McrdMerch FROM merchant WHERE VisaMerch IN " +
                InList(k.mids) + " OR McrdMerch IN " + InList(k.mids),
            [&](MYSQL_ROW r) {
              for (int c : {1, 2})
                if (r[c] && r[0]) merchOf.emplace(Trimmed(r[c]), Trimmed(r[0]));
            }))
    return {};
  reads.push_back(Plain("merchants", merchants));
  // Repeats of sale and return lines without an ARN.
  std::set<std::string> merch, dates, amounts;
  for (const FileKeys::Sale& s : k.sales) {
    if (merchOf.count(s.mid)) merch.insert(merchOf[s.mid]);
    dates.insert(s.dateTime);
    amounts.insert(s.amount);
  }
  if (!merch.empty())
    reads.push_back(Plain(
        "repeated transactions",
        "SELECT TranCode,MerchantID,DateTime,TranType,Amount,CardNum,AuthNumber,PinPadID,Cargo "
        "FROM `transaction` WHERE MerchantID IN " +
            InList({merch.begin(), merch.end()}) + " AND DateTime IN " +
            InList({dates.begin(), dates.end()}) + " AND Amount IN " +
            InList({amounts.begin(), amounts.end()}) +
            " AND TranType IN ('SALE','RETU') AND LoadKey IS NOT NULL"));
  // Stored costs of the cost lines.
  std::set<std::string> costMerch, costDates, idents;
  for (const FileKeys::Cost& c : k.costs) {
    if (merchOf.count(c.mid)) costMerch.insert(merchOf[c.mid]);
    if (!c.date.empty()) costDates.insert(c.date);
    idents.insert(c.ident);
  }
  if (!costMerch.empty())
    reads.push_back(
        Plain("stored costs", "SELECT MerchID,Date,Ident,SrcData FROM merchcost WHERE MerchID IN " +
                                  InList({costMerch.begin(), costMerch.end()}) + " AND Date IN " +
                                  InList({costDates.begin(), costDates.end()}) +
                                  " AND TRIM(Ident) IN " + InList({idents.begin(), idents.end()})));
  return reads;
}

// Each read made three times by each of its ways (the first warms what it
// reads as the posting's earlier groups do); false when one failed.
bool TimeReads(MYSQL* m, std::vector<StoredRead>& reads) {
  for (StoredRead& r : reads) {
    const int runs = r.joined.empty() ? 3 : 6;
    for (int run = 0; run < runs; ++run) {
      const bool joined = run >= 3;
      long rows = 0;
      const auto start = BenchClock::now();
      for (const std::string& sql : joined ? r.joined : r.sql)
        if (!Read(m, sql, [&](MYSQL_ROW) { ++rows; })) return false;
      const double secs = BenchSeconds(start);
      r.runs.secs[joined][run % 3] = secs;
      r.runs.twoWays = !r.joined.empty();
      if (run > 0 && rows != r.rows) {
        std::fprintf(stderr, "%s: %ld rows, before %ld\n", r.name.c_str(), rows, r.rows);
        return false;
      }
      r.rows = rows;
    }
  }
  return true;
}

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

  // 1. Posting, best of three, each on databases laid afresh. The rows of the
  // first are kept for the re-post and the reference; the second and third
  // run in turns with the reference's runs (below), so that a slow moment of
  // a shared machine does not fall on one side only.
  MYSQL* raw = nullptr;
  long long tranBefore = 0, refBefore = 0;
  pid_t serverPid = 0;
  double postSecs = 0, postCpu = 0;
  ServerWork postServer;
  std::vector<double> postTimes;
  long long firstRows = 0;
  long peakKb = 0;
  std::vector<std::pair<std::string, double>> splits;  // of the best posting
  // The databases laid afresh, and this bench's own connection opened anew.
  auto relay = [&]() {
    if (raw) mysql_close(raw);
    raw = nullptr;
    if (!lay()) return false;
    raw = Connect(db.Info(), CDATABASE);
    return raw != nullptr;
  };
  auto postRun = [&](int run) {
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
      return false;
    if (!relay()) return false;
    tranBefore = Scalar(raw, "SELECT IFNULL(MAX(TranCode),0) FROM `transaction`");
    refBefore = Scalar(raw, "SELECT IFNULL(MAX(id),0) FROM tranreference");
    serverPid = ServerPid(raw);
    Quiesce(raw);
    const double cpuBefore = SelfCpu();
    const ServerWork serverBefore = Server(raw, serverPid);
    BenchPeakReset();
    ELCORE365RESETSPLITS();
    if (logged && !Exec(raw, "SET GLOBAL slow_query_log_file=" + QuotedText(statements)))
      return false;
    const auto start = BenchClock::now();
    const bool posted = ELPROCESSFILE(id, entity);
    const double secs = BenchSeconds(start);
    if (logged && !Exec(raw, "SET GLOBAL slow_query_log_file=" + elsewhere)) return false;
    peakKb = std::max(peakKb, BenchPeakKb());
    const double cpu = SelfCpu() - cpuBefore;
    const ServerWork work = Server(raw, serverPid) - serverBefore;
    if (!posted) {
      std::fprintf(stderr, "posting failed\n");
      return false;
    }
    // Each run must post what the first did, or the three are not alike.
    const long long rows = Scalar(
        raw, "SELECT COUNT(*) FROM `transaction` WHERE TranCode>" + std::to_string(tranBefore));
    if (run > 0 && rows != firstRows) {
      std::fprintf(stderr, "posting %d wrote %lld transactions, the first %lld\n", run + 1, rows,
                   firstRows);
      return false;
    }
    firstRows = rows;
    postTimes.push_back(secs);
    if (run == 0 || secs < postSecs) {
      splits = ELCORE365SPLITS();
      postSecs = secs;
      postCpu = cpu;
      postServer = work;
    }
    return true;
  };
  if (!postRun(0)) return 1;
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
      Quiesce(raw);
      const ServerWork before = Server(raw, serverPid);
      start = BenchClock::now();
      if (!LoadInto(raw, tsv, copy)) return 1;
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

  // 4. The same loads into tables that hold the seeded rows, as the posting's
  // tables do, and before them the reads of the stored rows the lines could
  // duplicate or link to, on databases laid afresh as the posting found them:
  // whole runs, timed as the posting is.
  // Into the seeded `transaction` go its new rows; the gateway transactions
  // whose cargo the post rewrote are seeded rows, rewritten on their own.
  const std::string newTsv = folder + "/new_transaction.tsv";
  const std::string rewrittenTsv = folder + "/rewritten_transaction.tsv";
  const std::string cargoTsv = folder + "/rewritten_cargo.tsv";
  const std::string rewritten = "NOT (" + tranWhere + ") AND Cargo LIKE '%ACQMID=%'";
  const long rewrittenRows =
      ExportRows(raw, "SELECT * FROM `transaction` WHERE " + rewritten, rewrittenTsv);
  if (ExportRows(raw, "SELECT * FROM `transaction` WHERE " + tranWhere, newTsv) < 0 ||
      rewrittenRows < 0 ||
      ExportRows(raw, "SELECT TranCode,Cargo FROM `transaction` WHERE " + rewritten, cargoTsv) < 0)
    return 1;
  if (!relay()) return 1;
  std::vector<StoredRead> reads = ReadsOf(raw, KeysOf(f.text), folder);
  Quiesce(raw);
  if (reads.empty() || !TimeReads(raw, reads)) return 1;
  // A copy of a seeded table made afresh (not timed); for `transaction`, the
  // table its rewritten cargo is loaded into as well.
  auto seed = [&](Written& w) {
    const std::string copy = "seeded_" + w.table;
    if (!Exec(raw, "DROP TABLE IF EXISTS `" + copy + "`") ||
        !Exec(raw, "CREATE TABLE `" + copy + "` LIKE `" + w.table + "`") ||
        !Exec(raw, "INSERT INTO `" + copy + "` SELECT * FROM `" + w.table + "`"))
      return false;
    if (w.table == "transaction" &&
        (!Exec(raw, "DROP TEMPORARY TABLE IF EXISTS cargo_new") ||
         !Exec(raw, "CREATE TEMPORARY TABLE cargo_new (TranCode BIGINT PRIMARY KEY, Cargo TEXT)")))
      return false;
    w.seededRows = Scalar(raw, "SELECT COUNT(*) FROM `" + copy + "`");
    return true;
  };
  // The rows of the post loaded into the copy; the seeded gateway
  // transactions whose cargo the post rewrote rewritten by REPLACE of the
  // whole rows, or by their cargo loaded into a table and one UPDATE.
  auto load = [&](const Written& w, bool byUpdate) {
    const std::string copy = "seeded_" + w.table;
    if (w.table != "transaction") return LoadInto(raw, folder + "/bulk_" + w.table + ".tsv", copy);
    if (!LoadInto(raw, newTsv, copy)) return false;
    if (!byUpdate) return LoadInto(raw, rewrittenTsv, copy, "REPLACE");
    return LoadInto(raw, cargoTsv, "cargo_new") &&
           Exec(raw, "UPDATE `" + copy +
                         "` t JOIN cargo_new c ON c.TranCode=t.TranCode SET t.Cargo=c.Cargo");
  };
  auto loaded = [&](const Written& w) {
    const std::string copy = "seeded_" + w.table;
    const long long after = Scalar(raw, "SELECT COUNT(*) FROM `" + copy + "`");
    const bool right =
        w.table == "transaction"
            ? after == w.seededRows + written &&
                  Scalar(raw, "SELECT COUNT(*) FROM `" + copy + "` WHERE " + rewritten) ==
                      rewrittenRows
            : after == w.seededRows + w.rows;
    if (!right)
      std::fprintf(stderr, "%s: %lld rows after loading %ld into %lld\n", w.table.c_str(), after,
                   w.rows, w.seededRows);
    return right;
  };
  // The faster way of rewriting the cargo, each tried once on its own.
  Written* tranTable = nullptr;
  for (Written& w : tables)
    if (w.table == "transaction") tranTable = &w;
  double waySecs[2] = {};
  for (int way = 0; way < 2 && tranTable; ++way) {
    if (!seed(*tranTable)) return 1;
    Quiesce(raw);
    start = BenchClock::now();
    if (!load(*tranTable, way == 1)) return 1;
    waySecs[way] = BenchSeconds(start);
    if (!loaded(*tranTable)) return 1;
  }
  const bool byUpdate = waySecs[1] < waySecs[0];
  // Three whole runs, as the posting's three: the databases laid afresh,
  // the copies made and the server settled (not timed), then the reads (each
  // its faster way) and the loads of every table back to back. The best run
  // is the reference.
  double wholeSecs = 0;
  ServerWork wholeServer;
  auto refRun = [&](int run) {
    // After a posting, the databases laid afresh as the posting found them.
    if (run > 0 && !relay()) return false;
    for (Written& w : tables)
      if (!seed(w)) return false;
    Quiesce(raw);
    const ServerWork before = Server(raw, serverPid);
    const auto whole = BenchClock::now();
    for (const StoredRead& r : reads)
      for (const std::string& sql : r.runs.Way() == 1 ? r.joined : r.sql)
        if (!Read(raw, sql)) return false;
    for (Written& w : tables) {
      start = BenchClock::now();
      if (!load(w, byUpdate)) return false;
      w.seededRuns.secs[0][run] = BenchSeconds(start);
    }
    const double secs = BenchSeconds(whole);
    const ServerWork work = Server(raw, serverPid) - before;
    for (const Written& w : tables)
      if (!loaded(w)) return false;
    if (run == 0 || secs < wholeSecs) {
      wholeSecs = secs;
      wholeServer = work;
    }
    return true;
  };
  // In turns: the reference's first run, the posting's second, and so on.
  for (int run = 0; run < 3; ++run)
    if ((run > 0 && !postRun(run)) || !refRun(run)) return 1;
  double readSecs = 0, seededSecs = 0;
  for (const StoredRead& r : reads) readSecs += r.runs.Best();
  for (const Written& w : tables) seededSecs += w.seededRuns.Best();
  mysql_close(raw);

  BenchLine("posting (best of three)", lines, "lines", postSecs, 34);
  std::printf("%-34s %.3f s, %.3f s, %.3f s\n", "  the three postings", postTimes[0], postTimes[1],
              postTimes[2]);
  std::printf("%-34s %9lld rows\n", "  new transaction rows", written);
  for (const auto& [step, secs] : splits)
    std::printf("  %-32s %.3f s\n", ("step: " + step).c_str(), secs);
  BenchLine("re-post (all duplicates)", lines, "lines", repostSecs, 34);
  for (const Written& w : tables)
    BenchLine(("LOAD DATA " + w.table).c_str(), w.rows, "rows", w.secs, 34);
  BenchLine("LOAD DATA, every row written", refRows, "rows", refSecs, 34);
  for (const StoredRead& r : reads)
    std::printf("  %-32s %.3f s, %ld rows%s\n", ("read: " + r.name).c_str(), r.runs.Best(),
                r.rows, r.runs.Way() == 1 ? " (values in a joined table)" : "");
  std::printf("%-34s %.3f s\n", "reads of the stored rows", readSecs);
  for (const Written& w : tables)
    std::printf("  %-32s %.3f s, into %lld seeded rows\n", ("LOAD DATA " + w.table).c_str(),
                w.seededRuns.Best(), w.seededRows);
  std::printf("%-34s REPLACE %.3f s, UPDATE %.3f s\n", "  cargo rewritten, each way once",
              waySecs[0], waySecs[1]);
  std::printf("%-34s %.3f s\n", "LOAD DATA into the seeded tables", seededSecs);
  std::printf("%-34s %.3f s\n", "reads and seeded loads", readSecs + seededSecs);
  std::printf("%-34s client %.2f s, server %.2f s; %s\n", "  cpu of the posting", postCpu,
              postServer.cpu, postServer.Files().c_str());
  std::printf("%-34s server %.2f s; %s\n", "  cpu of LOAD DATA", refServer.cpu,
              refServer.Files().c_str());
  std::printf("%-34s server %.2f s; %s\n", "  cpu of the reference's best run",
              wholeServer.cpu, wholeServer.Files().c_str());
  std::printf("%-34s %.3f s\n", "reads and seeded loads, best run", wholeSecs);
  std::printf("%-34s %d times, %.1f s in all, longest %.1f s\n", "  server settled (not timed)",
              g_settling.times, g_settling.secs, g_settling.longest);
  std::printf("ratio posting: %.2f\n", BenchPer(postSecs, wholeSecs));
  std::printf("ratio posting (each step at its best): %.2f\n",
              BenchPer(postSecs, readSecs + seededSecs));
  std::printf("ratio posting (writes only): %.2f\n", BenchPer(postSecs, refSecs));
  std::printf("peak kB: %ld\n", peakKb);
  SQLSETSERVER(nullptr);
  return 0;
}
