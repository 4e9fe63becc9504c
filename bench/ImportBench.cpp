// The hourly transaction import from another company database on the same
// server: 100 import entries of 1,000 new rows each (100,000 rows) copied by
// TRANIMPORTEXECUTE (read through its second connection, written here with
// each entry's watermark in one transaction), and a rerun that finds nothing.
// Reference, in the same run and as warm: the same rows with the same values
// (local merchant, source key) copied by one plain INSERT ... SELECT between
// the two databases.
//   tests/support/with-mariadb build/bench/bench_import [rows|smoke]
#include <cstdio>
#include <string>

#include "acquirers/TranImport.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "gen/BenchUtil.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

constexpr const char* kSrc = "corvanta_bench_src";

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

long long Count(const std::string& sql) {
  return SQLGETVALUE(sql, Value(Decimal(-1))).Number().ToInt64();
}

// Every entry back at the start.
bool Entries(int merchants) {
  Array a;
  for (int m = 1; m <= merchants; ++m) {
    char local[16], remote[16];
    std::snprintf(local, sizeof local, "L%07d", m);
    std::snprintf(remote, sizeof remote, "R%07d", m);
    a.push_back(Value(Array{Value(local), Value(remote), Value("ACTIVE"), Value("<no tran loaded>"),
                            Value("BENCH"), Value("0")}));
  }
  return SETTSAVE("Data Imports", Value(a));
}

// The columns every row carries, copied as they are.
const char* kColumns =
    "PinPadID,Oper,RefNum,`DateTime`,PostDate,TranType,Approved,Voided,CardType,CardNum,Expiry,"
    "Amount,UserFee,ISOFee,HaulageFee,ResponseStr,AuthNumber,Invoice,id_processor,id_aquirer,"
    "EntryMethod";

// What both ways must write alike.
const char* kChecksum =
    "SELECT SUM(CRC32(CONCAT_WS('|', MerchantID, LoadKey, Cargo, RefNum, `DateTime`, Amount, "
    "CardNum, TranType, Approved, Invoice)) % 1000000007) FROM `transaction`";

double Reference() {
  const auto start = BenchClock::now();
  // The import drops the funding reference into the source from the cargo.
  const bool ok = Exec(std::string("INSERT INTO `transaction` (MerchantID,LoadKey,Cargo,") +
                       kColumns + ") SELECT CONCAT('L', SUBSTRING(MerchantID, 2)), CONCAT('IMP:" +
                       kSrc + ":', TranCode), REGEXP_REPLACE(Cargo, '&FUNDREF=[^&]*', '')," +
                       kColumns + " FROM " + kSrc + ".`transaction`");
  const double secs = BenchSeconds(start);
  return ok ? secs : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!BenchHasServer()) return 1;
  const long rows = BenchSize(argc > 1 ? argv[1] : nullptr, 100000, 2000);
  const int merchants = static_cast<int>((rows + TRANIMPORTBATCH - 1) / TRANIMPORTBATCH);
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "TASKS")) return 1;
  SETOPERATOR(std::make_shared<ScriptedOperator>());
  db.FreshDatabase(kSrc, "company.sql");
  if (!SQLUSECOMPANY()) return 1;

  // The source: `merchants` merchants of up to 1,000 card rows each, with the
  // cargo a daily-file row carries.
  const auto gen = BenchClock::now();
  if (!Exec(std::string("INSERT INTO ") + kSrc + ".`transaction` (MerchantID,PinPadID,Oper,RefNum,"
            "`DateTime`,PostDate,TranType,Approved,CardType,CardNum,Expiry,Amount,UserFee,"
            "ResponseStr,AuthNumber,Invoice,id_processor,id_aquirer,EntryMethod,Cargo) "
            "SELECT CONCAT('R', LPAD(1 + (seq - 1) DIV 1000, 7, '0')), 'TERM00001', '004', "
            "CONCAT('7433', LPAD(seq, 19, '0')), '2026-12-13 00:00:00' + INTERVAL seq SECOND, "
            "'2026-12-13 05:00:00', IF(seq % 9 = 0, 'RETU', 'SALE'), 1, "
            "ELT(1 + seq % 3, 'VISA', 'MCRD', 'INTC'), CONCAT('***', LPAD(seq % 10000, 4, '0')), "
            "'1228', (seq % 50000) / 100, 0.25, 'APPROVED', LPAD(seq % 1000000, 6, '0'), "
            "CONCAT('INV', seq), 3, 8, 'C', CONCAT('ICCODE=0', 1000 + seq % 400, "
            "'&BIN=45', LPAD(seq % 10000, 4, '0'), '&ACQMID=8012', LPAD(seq % 999999, 6, '0'), "
            "'&FUNDREF=F', LPAD(seq, 19, '0')) FROM seq_1_to_" + std::to_string(rows)))
    return 1;
  Array sources{Value(Array{Value("BENCH"), Value("127.0.0.1"), Value(kSrc), Value("u"), Value(""),
                            Value("F")})};
  if (!SETTSAVE("Data Import Sources", Value(sources)) || !Entries(merchants)) return 1;
  std::printf("source: %ld rows of %d merchants in %s (%.1f s to make)\n", rows, merchants, kSrc,
              BenchSeconds(gen));

  // Warm both ways once, then time each.
  if (Reference() < 0 || !Exec("TRUNCATE TABLE `transaction`")) return 1;
  TRANIMPORTEXECUTE();
  if (!Exec("TRUNCATE TABLE `transaction`") || !Entries(merchants)) return 1;

  auto start = BenchClock::now();
  const TranImportTotals t = TRANIMPORTEXECUTE();
  const double importSecs = BenchSeconds(start);
  if (t.copied != rows || Count("SELECT COUNT(*) FROM `transaction`") != rows) {
    std::fprintf(stderr, "the import copied %lld of %ld rows\n", static_cast<long long>(t.copied),
                 rows);
    return 1;
  }
  start = BenchClock::now();
  const TranImportTotals again = TRANIMPORTEXECUTE();
  const double rerunSecs = BenchSeconds(start);
  if (again.copied != 0) {
    std::fprintf(stderr, "the rerun copied rows\n");
    return 1;
  }
  const long long imported = Count(kChecksum);
  if (!Exec("TRUNCATE TABLE `transaction`")) return 1;
  const double refSecs = Reference();
  if (refSecs < 0 || Count("SELECT COUNT(*) FROM `transaction`") != rows) return 1;
  if (Count(kChecksum) != imported) {
    std::fprintf(stderr, "the reference wrote other values than the import\n");
    return 1;
  }

  BenchLine("hourly import", rows, "rows", importSecs, 34);
  BenchLine("  rerun, nothing new", merchants, "entries", rerunSecs, 34);
  BenchLine("INSERT ... SELECT, same rows", rows, "rows", refSecs, 34);
  std::printf("ratio import: %.2f\n", BenchPer(importSecs, refSecs));
  db.Exec(std::string("DROP DATABASE IF EXISTS ") + kSrc);
  SQLSETSERVER(nullptr);
  return 0;
}
