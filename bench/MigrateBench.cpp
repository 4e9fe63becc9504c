// The merchant tools over a merchant with a long history: importing it from
// another company database (its transactions, their references and its
// funding ledger re-linked to new codes) and changing its ID, each against
// the same rows copied or rewritten with one plain statement per table.
// Import Inventory of a device with a long journal (20,000 entries at the
// full size) against its journal copied with one INSERT ... SELECT.
//   tests/support/with-mariadb build/bench/bench_migrate [transactions|smoke]
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "gen/BenchUtil.h"
#include "shell/UserLogin.h"
#include "support/DbSandbox.h"
#include "tools/Migrate.h"

namespace {

constexpr const char* kSource = "corvanta_bench_src";
constexpr const char* kMerch = "BIGM0001";

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

std::string Src(const std::string& table) {
  return std::string("`") + kSource + "`.`" + table + "`";
}

// The merchant's rows in the company database, gone again.
bool Clear(const std::string& id) {
  for (const char* t : {"transaction", "posttran"})
    if (!Exec(SQLSUBSTITUTE(std::string("DELETE FROM `") + t + "` WHERE MerchantID=%1", id)))
      return false;
  for (const char* t : {"tranreference", "funding", "merchant", "Notes", "MerchAudit"})
    if (!Exec(SQLSUBSTITUTE(std::string("DELETE FROM `") + t + "` WHERE MerchID=%1", id)))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = std::max(10L, BenchSize(argc > 1 ? argv[1] : nullptr, 200000, 500));
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "bench")) return 1;
  SETOPERATOR(nullptr);
  db.FreshDatabase(kSource, "company.sql");
  ULRESETDBLIST();
  MIGRATESETSOURCE(kSource);

  // A merchant with n transactions, one reference each, a ledger row for
  // every fourth, among another merchant's as many.
  const std::string count = std::to_string(n);
  auto start = BenchClock::now();
  if (!Exec("INSERT INTO " + Src("merchant") + " (MerchID, Name, Status) VALUES ('" + kMerch +
            "', 'Big Merchant', 'A')") ||
      !Exec("INSERT INTO `dealer` (Name) VALUES ('Bench Dealer')"))
    return 1;
  for (const char* merch : {"OTHR0001", kMerch}) {
    const std::string m = merch;
    if (!Exec(
            "INSERT INTO " + Src("transaction") +
            " (MerchantID, RefNum, DateTime, TranType, Approved, CardType, CardNum, Amount, Cargo) "
            "SELECT '" +
            m +
            "', CONCAT('R', seq), '2026-11-01 10:00:00' + INTERVAL seq SECOND, "
            "'SALE', 1, 'VISA', '***1234', seq / 100, CONCAT('ICCODE=V', seq MOD 90) FROM "
            "seq_1_to_" +
            count) ||
        !Exec("INSERT INTO " + Src("funding") +
              " (MerchID, DateTime, PostDate, FileName, TranType, RefNum, Amount, Total, FundRef) "
              "SELECT '" +
              m +
              "', '2026-11-01 10:00:00' + INTERVAL seq SECOND, '2026-11-02', "
              "'F1', 'SALE', CONCAT('R', seq), 1, 1, CONCAT('FR', seq) FROM seq_1_to_" +
              std::to_string(n / 4 + 1)))
      return 1;
  }
  if (!Exec("INSERT INTO " + Src("tranreference") +
            " (MerchID, TranCode, RefType, RefValue, RefData) SELECT MerchantID, TranCode, "
            "'ACQREF', RefNum, '' FROM " +
            Src("transaction") + " WHERE MerchantID='" + kMerch + "'"))
    return 1;
  BenchLine("source rows made (bulk)", n * 2, "trans", BenchSeconds(start));
  const long long dealer = SQLGETVALUE("SELECT id FROM dealer", Value(0)).Number().ToInt64();

  std::vector<double> first;
  auto best = [&first](const std::function<bool()>& before, const std::function<bool()>& work) {
    double t = 1e9;
    for (int i = 0; i < 3; ++i) {
      if (!before()) return -1.0;
      double once = 0;
      const auto s = BenchClock::now();
      if (!work()) return -1.0;
      once = BenchSeconds(s);
      if (i == 0) first.push_back(once);
      t = std::min(t, once);
    }
    return t;
  };
  auto none = [] { return true; };
  auto clear = [] { return Clear(kMerch); };

  // Reference: the same rows copied with one plain INSERT ... SELECT per
  // table, in one transaction, references joined to their new codes through
  // the copies' acquirer references.
  const double refCopy = best(clear, [&] {
    DbTransaction tx;
    const std::string cols =
        "MerchantID, RefNum, DateTime, TranType, Approved, CardType, CardNum, Amount, Cargo";
    return Exec(
               "INSERT INTO merchant (MerchID, Name, Status, Dealer) SELECT MerchID, Name, "
               "Status, 1 FROM " +
               Src("merchant") + " WHERE MerchID='" + kMerch + "'") &&
           Exec("INSERT INTO `transaction` (" + cols + ") SELECT " + cols + " FROM " +
                Src("transaction") + " WHERE MerchantID='" + kMerch + "' ORDER BY TranCode") &&
           Exec(
               "INSERT INTO funding (MerchID, DateTime, PostDate, FileName, TranType, RefNum, "
               "Amount, Total, FundRef) SELECT MerchID, DateTime, PostDate, FileName, TranType, "
               "RefNum, Amount, Total, FundRef FROM " +
               Src("funding") + " WHERE MerchID='" + kMerch + "' ORDER BY id") &&
           Exec(
               "INSERT INTO tranreference (MerchID, TranCode, RefType, RefValue, RefData) SELECT "
               "r.MerchID, t.TranCode, r.RefType, r.RefValue, r.RefData FROM " +
               Src("tranreference") +
               " r JOIN `transaction` t ON t.MerchantID=r.MerchID AND "
               "t.RefNum=r.RefValue WHERE r.MerchID='" +
               kMerch + "' ORDER BY r.id") &&
           tx.Commit();
  });
  BenchLine("reference: plain INSERT ... SELECT per table", n, "trans", refCopy);

  // The import (a test copy, so the source stays as it was for the next run).
  // The peak printed is that of the import and the ID change (their three
  // runs each; the reference copy has run).
  BenchPeakReset();
  const double import = best(clear, [&] {
    const MigrateResult r = MIGRATEMERCHANTRUN(kMerch, dealer, true);
    if (!r.imported) std::fprintf(stderr, "import failed: %s\n", r.error.c_str());
    return r.imported;
  });
  BenchLine("import of the merchant", n, "trans", import);

  // Changing the ID: the imported merchant back and forth, against plain
  // UPDATEs of its rows in the tables that hold them.
  const std::string other = "BIGM0002";
  std::string at = kMerch;
  const double change = best(none, [&] {
    const std::string to = at == kMerch ? other : kMerch;
    const MidChangeResult r = MIGRATECHANGEMIDRUN(at, to);
    if (!r.changed) std::fprintf(stderr, "change failed: %s\n", r.error.c_str());
    at = to;
    return r.changed;
  });
  BenchLine("merchant ID change", n, "trans", change);
  const long peakKb = BenchPeakKb();
  const double refChange = best(none, [&] {
    const std::string to = at == kMerch ? other : kMerch;
    DbTransaction tx;
    bool ok =
        Exec(SQLSUBSTITUTE("UPDATE merchant SET MerchID=%1 WHERE MerchID=%2", to, at)) &&
        Exec(SQLSUBSTITUTE("UPDATE `transaction` SET MerchantID=%1 WHERE MerchantID=%2", to, at));
    for (const char* t : {"tranreference", "funding", "Notes", "MerchAudit"})
      ok = ok && Exec(SQLSUBSTITUTE(
                     std::string("UPDATE `") + t + "` SET MerchID=%1 WHERE MerchID=%2", to, at));
    ok = ok && tx.Commit();
    at = to;
    return ok;
  });
  BenchLine("reference: plain UPDATE per table", n, "trans", refChange);

  // Import Inventory: devices in stock in the source with a long journal
  // each, among other devices' entries. Each run moves a device that was
  // never here (as an import does), the reference one journal of its own.
  const long entries = std::max(250L, std::min(20000L, n / 10));
  const std::string journalCols = "Serial, Location, Action, Descrip, Comment, EffDate, LogDT, LogUser";
  auto serial = [](const char* kind, int k) { return std::string("SN-") + kind + "-" + std::to_string(k); };
  for (int k = 1; k <= 3; ++k)
    for (const std::string& s : {serial("REF", k), serial("LONG", k)})
      if (!Exec("INSERT INTO " + Src("Device") +
                " (Serial, Type, Status, Location, LastAction, DTLastAction) VALUES ('" + s +
                "', 'V200', 'STOK', 'Stockroom', 'RECV', '2026-11-01 10:00:00')") ||
          !Exec("INSERT INTO " + Src("InvActivity") + " (" + journalCols + ") SELECT IF(seq MOD 4 = 0, "
                "'SN-OTHER', '" + s + "'), IF(seq MOD 3 = 0, 'Stockroom', 'Ship/Recv'), IF(seq MOD 2 = 0, "
                "'RECV', 'MOVE'), 'Moved', CONCAT('entry ', seq), '20261101', '2020-01-01 00:00:00' + "
                "INTERVAL seq HOUR, 'OPS' FROM seq_1_to_" + std::to_string(entries * 4 / 3)))
        return 1;
  const long journal = static_cast<long>(
      SQLGETVALUE("SELECT COUNT(*) FROM " + Src("InvActivity") + " WHERE Serial=%1", Value(0),
                  serial("LONG", 1))
          .Number()
          .ToInt64());
  int refRun = 0, deviceRun = 0;
  const double refDevice = best(none, [&] {
    DbTransaction tx;
    return Exec("INSERT INTO InvActivity (" + journalCols + ") SELECT " + journalCols + " FROM " +
                Src("InvActivity") + SQLSUBSTITUTE(" WHERE Serial=%1 ORDER BY id", serial("REF", ++refRun))) &&
           tx.Commit();
  });
  BenchLine("reference: the journal, one INSERT ... SELECT", journal, "entries", refDevice);
  BenchPeakReset();
  const double device = best(none, [&] {
    if (!MIGRATEDEVICE(serial("LONG", ++deviceRun))) {
      std::fprintf(stderr, "the device was not imported\n");
      return false;
    }
    return true;
  });
  const long devicePeakKb = BenchPeakKb();
  for (int k = 1; k <= 3; ++k) {
    const long moved = static_cast<long>(SQLGETVALUE("SELECT COUNT(*) FROM InvActivity WHERE Serial=%1",
                                                     Value(0), serial("LONG", k))
                                             .Number()
                                             .ToInt64());
    if (moved != journal + 1) {
      std::fprintf(stderr, "%ld journal entries here, %ld in the source\n", moved, journal);
      return 1;
    }
  }
  BenchLine("Import Inventory of the device", journal, "entries", device);

  if (import < 0 || refCopy < 0 || change < 0 || refChange < 0 || device < 0 || refDevice < 0) return 1;
  std::printf("first runs: reference copy %.3f s, import %.3f s, change %.3f s, reference %.3f s, "
              "reference journal %.3f s, device %.3f s\n",
              first[0], first[1], first[2], first[3], first[4], first[5]);
  std::printf("peak kB: %ld\n", peakKb);
  std::printf("inventory import peak kB: %ld\n", devicePeakKb);
  std::printf("ratio migrate_import: %.2f\n", import / (refCopy > 0 ? refCopy : 1e-9));
  std::printf("ratio migrate_changemid: %.2f\n", change / (refChange > 0 ? refChange : 1e-9));
  std::printf("ratio inventory_import: %.2f\n", device / (refDevice > 0 ? refDevice : 1e-9));
  db.Exec(std::string("DROP DATABASE IF EXISTS `") + kSource + "`");
  return 0;
}
