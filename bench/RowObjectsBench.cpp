// Rows written and read per second through the row objects, against one
// bulk multi-row INSERT of the same rows.
//   tests/support/with-mariadb build/bench/bench_rows [rows]
#include <cstdio>
#include <string>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "support/DbSandbox.h"

namespace {

// Table the benchmark writes to; id is filled by AUTO_INCREMENT, so both insert paths leave it
// out.
const char* kTable =
    "CREATE TABLE benchrows (id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "MerchID CHAR(8), DateTime DATETIME, Amount DECIMAL(12,2), Description VARCHAR(60), "
    "Approved TINYINT(1)) ENGINE=InnoDB";

struct RowValues {
  std::string merch, when, text;
  Decimal amount;
  bool approved;
};

// Builds record i from i alone, so the Append pass and the bulk pass write the same rows. For
// example, i = 5030 gives merchant "M0000030", time "2026-12-19 14:50:00", FromParts(87111, 2) and
// approved true, since 5030 % 7 is 4.
RowValues Make(int i) {
  char merch[16], when[32];
  // Merchant ids repeat every 5000 rows.
  std::snprintf(merch, sizeof merch, "M%07d", i % 5000);
  std::snprintf(when, sizeof when, "2026-12-%02d %02d:%02d:00", 1 + i % 28, i % 24, i % 60);
  return {merch, when, "Sale " + std::to_string(i) + " at O'Brien's",
          Decimal::FromParts(1000 + (i * 37) % 99999, 2), i % 7 != 0};
}

void Report(const char* what, long rows, double secs) {
  BenchLine(what, rows, "rows", secs);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = BenchSize(argc > 1 ? argv[1] : nullptr, 20000, 200);
  // Exit code 2 means no server; 1 marks a failed setup or statement.
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  // Dropping and recreating the database makes every run start with an empty table.
  db.Exec("DROP DATABASE IF EXISTS corvanta_bench");
  db.Exec("CREATE DATABASE corvanta_bench");
  db.Exec("USE corvanta_bench");
  db.Exec(kTable);
  // These globals are set before BenchConnect.
  CPROGRAMFOLDER = db.TempProgramFolder().string() + "/";
  CDATABASE = "corvanta_bench";
  if (!BenchConnect(db)) return 1;

  // 1. Row objects: a blank row per record, filled and appended.
  auto start = BenchClock::now();
  // The query is only a way to get a table object for benchrows; its single row is not used.
  auto target = OSERVER->Query("SELECT * FROM benchrows LIMIT 1");
  TMySQLTable* table = target->AsTable();
  for (long i = 0; i < rows; ++i) {
    RowValues v = Make(int(i));
    auto row = table->GetBlankRow();
    row->FieldPut("MerchID", Value(v.merch));
    row->FieldPut("DateTime", Value(v.when));
    row->FieldPut("Amount", Value(v.amount));
    row->FieldPut("Description", Value(v.text));
    row->FieldPut("Approved", Value(v.approved));
    // The first failed Append ends the run with exit code 1.
    if (!table->Append(*row)) {
      std::fprintf(stderr, "append failed: %s\n", table->Error().c_str());
      return 1;
    }
  }
  // Kept for the ratio printed at the end.
  double appendSecs = BenchSeconds(start);
  Report("insert through row objects (Append)", rows, appendSecs);

  // 2. The same rows as multi-row INSERTs of 1,000 rows each.
  OSERVER->Execute("TRUNCATE TABLE benchrows");
  start = BenchClock::now();
  // The inner loop advances i, so rows = 2500 gives statements of 1000, 1000 and 500 rows.
  for (long i = 0; i < rows;) {
    std::string sql =
        "INSERT INTO benchrows (MerchID, DateTime, Amount, Description, Approved) VALUES ";
    for (long n = 0; n < 1000 && i < rows; ++n, ++i) {
      RowValues v = Make(int(i));
      // A comma goes before every row except the first of each statement.
      if (n) sql += ",";
      sql += SQLSUBSTITUTE("(%1,%2,%3,%4,%5)", v.merch, v.when, v.amount, v.text, v.approved);
    }
    if (!OSERVER->Execute(sql)) {
      std::fprintf(stderr, "bulk insert failed: %s\n", OSERVER->Error().c_str());
      return 1;
    }
  }
  double bulkSecs = BenchSeconds(start);
  Report("bulk multi-row INSERT (1,000 per statement)", rows, bulkSecs);

  // 3. Reading every row through the row objects.
  start = BenchClock::now();
  auto all = OSERVER->Query("SELECT * FROM benchrows");
  Decimal total;
  // Rows are numbered from 1 to LastRec. The sum keeps the reads in use and is printed at the end.
  for (long r = 1; r <= all->LastRec(); ++r) total += all->GetRow(r)->FieldGet("Amount").Number();
  Report("read through row objects (GetRow)", all->LastRec(), BenchSeconds(start));

  // 4. Changing rows through the row objects.
  long changes = rows < 2000 ? rows : 2000;
  start = BenchClock::now();
  // At most 2000 rows are read and updated, whatever the row count.
  auto some = OSERVER->Query(SQLSUBSTITUTE("SELECT * FROM benchrows LIMIT %1", changes));
  TMySQLTable* t2 = some->AsTable();
  for (long r = 1; r <= some->LastRec(); ++r) {
    auto row = t2->GetRow(r);
    row->FieldPut("Description", Value("changed " + std::to_string(r)));
    if (!t2->Update(*row)) {
      std::fprintf(stderr, "update failed: %s\n", t2->Error().c_str());
      return 1;
    }
  }
  Report("update through row objects (Update)", some->LastRec(), BenchSeconds(start));
  std::printf("row objects take %.1f times as long as the bulk insert; amount total %s\n",
              BenchPer(appendSecs, bulkSecs), STRC(total).c_str());
  // Clears the server that was set up for the benchmark before exit.
  SQLSETSERVER(nullptr);
  return 0;
}
