// The merchant cache and helpers over many merchants: the time and memory to
// load every merchant into the cache (against one plain SELECT of the same
// rows), and look-ups per second by merchant ID, by terminal ID (TerminalID
// table) and by acquirer merchant number. MERCHOWNSMID asked once of every
// merchant with nothing cached, against one plain read of the merchant
// number columns.
//   tests/support/with-mariadb build/bench/bench_merchcache [merchants|smoke]
#include <malloc.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "gen/BenchUtil.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "support/DbSandbox.h"

namespace {

std::string Id(long i) {
  char b[32];
  std::snprintf(b, sizeof b, "BM%06ld", i);
  return b;
}
std::string Mid(long i) {
  char b[32];
  std::snprintf(b, sizeof b, "4%011ld", 70000000000L + i * 7);
  return b;
}
std::string Tid(long i, int n) {
  char b[32];
  std::snprintf(b, sizeof b, "T%06ld%d", i, n);
  return b;
}

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

// The key the server picks for a look-up, so a missing index shows at once.
std::string KeyUsed(const std::string& sql) {
  auto q = OSERVER->Query("EXPLAIN " + sql);
  if (q->LastRec() < 1) return "?";
  Value key = q->GetRow(1)->FieldGet("key");
  std::string k = XTOC(key);
  return k.empty() ? "NONE (full scan)" : k;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 50000, 300);
  if (n < 10) n = 10;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db)) return 1;
  std::printf("merchants: %ld\n", n);

  // 1. Merchants, two terminals each and the acquirer lists, as bulk INSERTs.
  const std::string common = SQLQUOTEIDENT(COMMONDB);
  if (!Exec("INSERT INTO " + common +
            ".Acquirer (id,Name) VALUES (1,'Elavon'),(2,'Moneris'),(3,'Global')") ||
      !Exec("INSERT INTO " + common + ".Processor (id,Name) VALUES (1,'TSYS'),(2,'First Data')"))
    return 1;
  auto start = BenchClock::now();
  for (long i = 0; i < n;) {
    std::string m =
        "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,Status,Dealer,Plan,CRTxRate,CRDisc,"
        "VisaMerch,VisaAqu,VisaPro,McrdMerch,McrdAqu,McrdPro,BankInst,BankTransit,BankAcct,Cargo) "
        "VALUES ";
    std::string t = "INSERT INTO TerminalID (MerchID,TerminalID,id_Proc) VALUES ";
    for (long k = 0; k < 1000 && i < n; ++k, ++i) {
      if (k) {
        m += ",";
        t += ",";
      }
      const char* status = i % 10 == 0 ? "S" : (i % 7 == 0 ? "C" : "A");
      m += SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,2,30,2.9,%8,%9,1,%10,%9,2,'0012','12345',%11,%12)",
                         Id(i), "Shop " + std::to_string(i) + " O'Neil",
                         std::to_string(i) + " Main St", "Toronto, ON", "M5V 1A1", status,
                         1 + i % 50, Mid(i), 1 + i % 3, "5" + Mid(i).substr(1),
                         std::to_string(1000000 + i),
                         "IsFunding=Y&PayType=1&BillPlan=FC&FundingFreq=W&AuthName=Owner " +
                             std::to_string(i) + "&");
      t += SQLSUBSTITUTE("(%1,%2,1),(%1,%3,2)", Id(i), Tid(i, 1), Tid(i, 2));
    }
    if (!Exec(m) || !Exec(t)) return 1;
  }
  BenchLine("bulk insert of merchants (+2 terminals each)", n, "merchants", BenchSeconds(start),
            52);

  // 2. Every merchant into the cache: the bulk load against one plain SELECT
  // of the same rows into memory (the client library's stored result, every
  // row fetched). Both warm and best of three, taken in turns so that the
  // machine's load falls on both alike; each load starts from an empty cache.
  auto plainSelect = [] {
    MYSQL* h = OSERVER->Handle();
    const char* sql = "SELECT * FROM merchant";
    if (mysql_real_query(h, sql, std::strlen(sql)) != 0) return -1L;
    MYSQL_RES* res = mysql_store_result(h);
    if (!res) return -1L;
    long rows = 0, bytes = 0;
    const unsigned nf = mysql_num_fields(res);
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
      const unsigned long* len = mysql_fetch_lengths(res);
      for (unsigned i = 0; i < nf; ++i) bytes += r[i] ? static_cast<long>(len[i]) : 0;
      ++rows;
    }
    mysql_free_result(res);
    return rows + 0 * bytes;
  };
  long refRows = plainSelect();  // warms the server's pages
  if (refRows != n) {
    std::fprintf(stderr, "plain SELECT gave %ld rows\n", refRows);
    return 1;
  }
  double refSecs = 0, loadSecs = 0;
  long heapBefore = 0, heapAfter = 0, rssBefore = 0, rssAfter = 0, peakKb = 0;
  size_t cached = 0;
  for (int run = 0; run < 3; ++run) {
    const double ref = BenchTime([&] { refRows = plainSelect(); });
    MERCHCACHECLEAR();
    BenchPeakReset();
    heapBefore = BenchHeapInUse();
    rssBefore = BenchRssKb();
    const double load = BenchTime([&] { cached = MERCHCACHELOADALL(); });
    heapAfter = BenchHeapInUse();
    rssAfter = BenchRssKb();
    peakKb = std::max(peakKb, BenchPeakKb());
    if (cached != static_cast<size_t>(n) || MERCHCACHESIZE() != static_cast<size_t>(n)) {
      std::fprintf(stderr, "loaded %zu of %ld merchants\n", cached, n);
      return 1;
    }
    refSecs = run == 0 ? ref : std::min(refSecs, ref);
    loadSecs = run == 0 ? load : std::min(loadSecs, load);
  }
  BenchLine("reference: one plain SELECT of the merchant rows", n, "merchants", refSecs, 52);
  BenchLine("cache load: MERCHCACHELOADALL (best of three)", n, "merchants", loadSecs, 52);
  const double bytesPerMerchant = static_cast<double>(heapAfter - heapBefore) / n;
  std::printf("%-52s %9ld kB  (%.0f bytes a merchant)\n", "memory: heap in use by the loaded cache",
              (heapAfter - heapBefore) / 1024, bytesPerMerchant);
  std::printf("%-52s %9ld kB  (%.0f bytes a merchant)\n", "memory: RSS growth of the loaded cache",
              rssAfter - rssBefore, (rssAfter - rssBefore) * 1024.0 / n);

  // Every merchant the one-at-a-time way (one indexed read each), on a sample.
  const long sample = std::min<long>(n, 2000);
  MERCHCACHECLEAR();
  double oneSecs = BenchTime([&] {
    for (long i = 0; i < sample; ++i)
      if (!MERCHANT(Id(i))) ++refRows;
  });
  BenchLine("single loads: MERCHANT() of an uncached merchant", sample, "merchants", oneSecs, 52);
  MERCHCACHECLEAR();
  MERCHCACHELOADALL();

  std::mt19937 rng(42);
  std::uniform_int_distribution<long> pick(0, n - 1);
  const long hits = std::max<long>(200000, n * 4);

  // 3. By merchant ID, from the loaded cache. The IDs are made beforehand, so
  // the figure is the look-up alone.
  std::vector<std::string> ids(n);
  for (long i = 0; i < n; ++i) ids[i] = Id(i);
  std::vector<long> order(hits);
  for (auto& o : order) o = pick(rng);
  long bad = 0;
  double lookSecs = BenchTime([&] {
    for (long k = 0; k < hits; ++k) bad += MERCHANT(ids[order[k]]) == nullptr;
  });
  BenchLine("by merchant ID: MERCHANT (cached)", hits, "look-ups", lookSecs, 52);
  double nameSecs = BenchTime([&] {
    for (long k = 0; k < hits; ++k) bad += MERCHNAME(ids[order[k]]).size() < 6;
  });
  BenchLine("by merchant ID: MERCHNAME (cached)", hits, "look-ups", nameSecs, 52);
  double statusSecs = BenchTime([&] {
    for (long k = 0; k < hits; ++k) bad += MERCHSTATUS(ids[order[k]]).empty();
  });
  BenchLine("by merchant ID: MERCHSTATUS (cached)", hits, "look-ups", statusSecs, 52);

  // 4. By terminal ID: the indexed TerminalID row, then the cached merchant.
  const long queries = std::min<long>(n, 20000);
  const std::string byTid = "SELECT MerchID FROM TerminalID WHERE TerminalID=%1 AND id_Proc=%2";
  std::printf("terminal look-up uses key: %s\n",
              KeyUsed(SQLSUBSTITUTE(byTid, Tid(1, 2), 2)).c_str());
  start = BenchClock::now();
  for (long k = 0; k < queries; ++k) {
    long i = pick(rng);
    int proc = 1 + static_cast<int>(k % 2);
    std::string id = XTOC(SQLGETVALUE(byTid, Value(""), Tid(i, proc), proc));
    if (id != Id(i) || MERCHNAME(id).empty()) ++bad;
  }
  BenchLine("by terminal ID: TerminalID query + MERCHNAME", queries, "look-ups",
            BenchSeconds(start), 52);

  // 5. By acquirer merchant number: the indexed merchant row, then the
  // cached processing matrix confirms the number.
  const std::string byMid = "SELECT MerchID FROM merchant WHERE VisaMerch=%1";
  std::printf("acquirer MID look-up uses key: %s\n", KeyUsed(SQLSUBSTITUTE(byMid, Mid(1))).c_str());
  start = BenchClock::now();
  for (long k = 0; k < queries; ++k) {
    long i = pick(rng);
    std::string id = XTOC(SQLGETVALUE(byMid, Value(""), Mid(i)));
    if (id != Id(i)) ++bad;
  }
  BenchLine("by acquirer MID: merchant query on VisaMerch", queries, "look-ups",
            BenchSeconds(start), 52);
  // MERCHOWNSMID of every merchant, nothing of theirs cached, against the
  // merchant number columns read with one plain streamed query (the faster
  // of a read before and one after).
  const std::string mids =
      "SELECT MerchID,VisaMerch,McrdMerch,AmexMerch,DiscMerch,JcbMerch,DebitMerch FROM merchant";
  size_t midBytes = 0;
  double midRef = BenchTime([&] { BenchStreamAll({mids}, midBytes); });
  std::vector<std::string> numbers(n);  // made beforehand, like the IDs
  for (long i = 0; i < n; ++i) numbers[i] = Mid(i);
  CACHECLEAR();
  BenchPeakReset();
  double ownsSecs = BenchTime([&] {
    for (long i = 0; i < n; ++i) bad += !MERCHOWNSMID(ids[i], numbers[i]);
  });
  const long ownsPeakKb = BenchPeakKb();
  midRef = std::min(midRef, BenchTime([&] { BenchStreamAll({mids}, midBytes); }));
  BenchLine("reference: one plain read of the MID columns", n, "merchants", midRef, 52);
  BenchLine("MERCHOWNSMID, first call of each merchant", n, "look-ups", ownsSecs, 52);
  start = BenchClock::now();
  for (long k = 0; k < hits; ++k) {
    long i = pick(rng);
    bad += !MERCHOWNSMID(ids[i], numbers[i]);
  }
  BenchLine("MERCHOWNSMID, cached", hits, "look-ups", BenchSeconds(start), 52);

  if (bad) {
    std::fprintf(stderr, "%ld look-ups gave a wrong merchant\n", bad);
    return 1;
  }
  std::printf("ratio cache load: %.2f\n", loadSecs / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  std::printf("bytes per merchant: %.0f\n", bytesPerMerchant);
  std::printf("lookup ns: %.0f\n", lookSecs * 1e9 / hits);
  std::printf("ratio ownsmid: %.2f\n", ownsSecs / (midRef > 0 ? midRef : 1e-9));
  std::printf("peak kB: %ld\n", ownsPeakKb);
  MERCHCACHECLEAR();
  CACHERESET();
  SQLSETSERVER(nullptr);
  return 0;
}
