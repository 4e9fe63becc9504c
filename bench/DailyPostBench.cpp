// Posting of a generated daily file against a bulk load (LOAD DATA) of the
// same transaction rows into the same table, then the re-post of the file
// (every line a duplicate).
//   tests/support/with-mariadb build/bench/bench_dailypost [lines|smoke] [payfac]
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "acquirers/ElavonCore365.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "gen/BenchUtil.h"
#include "gen/DailyFileGen.h"
#include "support/DbSandbox.h"
#include "workflow/Tasks.h"

namespace {

const char* kColumns =
    "MerchantID,PinPadID,Oper,RefNum,DateTime,PostDate,TranType,Approved,Voided,CardType,CardNum,"
    "Expiry,Amount,UserFee,ISOFee,HaulageFee,ResponseStr,AuthNumber,Invoice,id_processor,id_"
    "aquirer,"
    "EntryMethod,LoadKey,Cargo";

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
  mysql_query(m, "SET SESSION sql_mode='NO_ENGINE_SUBSTITUTION'");
  return m;
}

// The rows as LOAD DATA reads them: tab-separated, \N for NULL, \\ \t \n escaped.
long ExportRows(MYSQL* m, const std::string& where, const std::string& file) {
  const std::string sql = std::string("SELECT ") + kColumns + " FROM `transaction` WHERE " + where;
  if (mysql_query(m, sql.c_str())) {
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

long long Scalar(MYSQL* m, const std::string& sql) {
  if (mysql_query(m, sql.c_str())) return -1;
  MYSQL_RES* res = mysql_store_result(m);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  const long long v = row && row[0] ? std::atoll(row[0]) : -1;
  if (res) mysql_free_result(res);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 100000;
  bool payFac = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "payfac")
      payFac = true;
    else
      lines = BenchSize(argv[a], 100000, 300);
  }
  if (lines <= 0) lines = 100000;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  db.Fresh();
  db.Exec("INSERT INTO rizuziz.Acquirer (id,Name) VALUES (7,'Elavon')");
  db.Exec("INSERT INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')");
  CPROGRAMFOLDER = db.TempProgramFolder().string() + "/";
  CDATABASE = "corvanta_bench";
  CUSER = "BENCH";
  SETOPERATOR(nullptr);
  if (!BenchConnect(db)) return 1;
  TASKINSTALLERRORTASKS();
  ACQPROCLEAR();

  DailyGenOptions o;
  o.lines = lines;
  o.merchants = static_cast<int>(std::max(40L, lines / 50));
  o.payFac = payFac;
  o.entity = payFac ? "700456" : "700123";
  const DailyGenFile f = DAILYFILEGENERATE(o);
  if (!DAILYGENSEED(f) || !DAILYGENSETTINGS({o}, f.masterMids)) {
    std::fprintf(stderr, "seeding failed\n");
    return 1;
  }
  const int64_t id = DAILYGENSTORE(f);
  if (id <= 0) {
    std::fprintf(stderr, "storing the file failed\n");
    return 1;
  }
  const ElEntity entity{o.entity, payFac, false, "bench"};
  std::printf("daily file %s: %ld lines, %.1f MB, %d merchants, %zu gateway transactions%s\n",
              f.name.c_str(), lines, f.text.size() / 1048576.0, o.merchants, f.gateway.size(),
              payFac ? ", payment facilitator" : "");

  MYSQL* raw = Connect(db.Info(), CDATABASE);
  if (!raw) return 1;
  const long long before = Scalar(raw, "SELECT IFNULL(MAX(TranCode),0) FROM `transaction`");

  // 1. Posting.
  auto start = BenchClock::now();
  const bool posted = ELPROCESSFILE(id, entity);
  const double postSecs = BenchSeconds(start);
  if (!posted) {
    std::fprintf(stderr, "posting failed\n");
    return 1;
  }
  const long long written =
      Scalar(raw, "SELECT COUNT(*) FROM `transaction` WHERE TranCode>" + std::to_string(before));

  // 2. The re-post: every line a duplicate.
  start = BenchClock::now();
  const bool reposted = ELPROCESSFILE(id, entity);
  const double repostSecs = BenchSeconds(start);
  if (!reposted || Scalar(raw, "SELECT COUNT(*) FROM `transaction` WHERE TranCode>" +
                                   std::to_string(before)) != written) {
    std::fprintf(stderr, "the re-post wrote rows\n");
    return 1;
  }

  // 3. The same rows by LOAD DATA into the same table, after taking them out.
  const std::string tsv = db.TempProgramFolder().string() + "/bulk.tsv";
  const long rows = ExportRows(raw, "TranCode>" + std::to_string(before), tsv);
  mysql_query(raw, ("DELETE FROM `transaction` WHERE TranCode>" + std::to_string(before)).c_str());
  const std::string load =
      " INTO TABLE `transaction` CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' "
      "ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (" +
      std::string(kColumns) + ")";
  std::string how = "LOAD DATA LOCAL INFILE";
  start = BenchClock::now();
  bool loaded = mysql_query(raw, ("LOAD DATA LOCAL INFILE '" + tsv + "'" + load).c_str()) == 0;
  if (!loaded) {
    std::fprintf(stderr, "local load: %s; trying the server-side load\n", mysql_error(raw));
    how = "LOAD DATA INFILE";
    start = BenchClock::now();
    loaded = mysql_query(raw, ("LOAD DATA INFILE '" + tsv + "'" + load).c_str()) == 0;
  }
  const double bulkSecs = BenchSeconds(start);
  if (!loaded) {
    std::fprintf(stderr, "bulk load: %s\n", mysql_error(raw));
    return 1;
  }
  const long long bulkRows = static_cast<long long>(mysql_affected_rows(raw));
  mysql_close(raw);

  BenchLine("posting", lines, "lines", postSecs, 34);
  std::printf("%-34s %8lld rows\n", "  transaction rows written", written);
  BenchLine("re-post (all duplicates)", lines, "lines", repostSecs, 34);
  BenchLine(how.c_str(), static_cast<long>(bulkRows), "rows", bulkSecs, 34);
  const double postRate = BenchPer(lines, postSecs);
  const double bulkRate = BenchPer(bulkRows, bulkSecs);
  std::printf("posting is %.1fx the bulk load's time per row (%ld rows exported)\n",
              BenchPer(bulkRate, postRate), rows);
  SQLSETSERVER(nullptr);
  return 0;
}
