// Each bank-file writer over a run of items: the file it writes, its size and
// the items written per second. The writers read their banks' settings from
// a private server, as in the program.
//   tests/support/with-mariadb build/bench/bench_eftfile [items|smoke]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/BillEFTFile.h"
#include "gen/BenchUtil.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

// Repeatable items: Canadian or U.S. accounts, one direction or both.
std::vector<EftItem> Items(size_t n, int credits, bool us) {
  uint64_t s = 12345;
  auto next = [&](uint64_t m) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 33) % m;
  };
  auto digits = [&](size_t k) {
    std::string d;
    for (size_t i = 0; i < k; ++i) d += char('0' + next(10));
    return d;
  };
  const char* const names[] = {"Maple Grocers", "Café Dépanneur", "O'Neil & Sons", "Joe's Pizza"};
  std::vector<EftItem> items;
  items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    EftItem it;
    const std::string num = std::to_string(i + 1);
    it.reference = "M" + std::string(7 - std::min<size_t>(7, num.size()), '0') + num;
    it.amount = Decimal::FromParts(Decimal::i128(1 + next(2000000)), 2);
    it.isCredit = credits < 0 ? next(2) == 0 : credits == 1;
    it.valueDate = Date::FromYMD(2026, 12, 15);
    it.name = names[next(4)];
    it.account = EftAccount{digits(5), us ? "0" + digits(3) : "0" + digits(3), digits(7 + next(5))};
    it.payType = us ? EFTPAYTYPE_ACH : EFTPAYTYPE_EFT;
    items.push_back(std::move(it));
  }
  return items;
}

void Line(const char* writer, size_t items, uintmax_t bytes, double secs,
          const std::string& more = "") {
  std::printf("%-28s %8zu items %12ju bytes %9.3f s %12.0f items/s%s\n", writer, items, bytes, secs,
              BenchPer(double(items), secs), more.c_str());
}

void Report(const char* writer, size_t items, const EftFileResult& r, double secs) {
  if (!r.written) {
    std::printf("%-28s FAILED: %s\n", writer, r.error.c_str());
    return;
  }
  Line(writer, items, std::filesystem::file_size(r.path), secs);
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
  std::printf("EFT file writers, %zu items each\n", n);
  struct Writer {
    const char* name;
    const std::vector<EftItem>& items;
    std::function<EftFileResult(const std::vector<EftItem>&)> write;
  };
  const Writer writers[] = {
      {"CPA-005 Desjardins (1464)", credits, [](const auto& i) { return BILLMAKEDJD("0001", i); }},
      {"CPA-005 CWB debits (1464)", debits, [](const auto& i) { return BILLMAKECWB("0002", i); }},
      {"RBC (152)", credits, [](const auto& i) { return BILLMAKERBC("0003", "10001", i, false); }},
      {"TD (80)", credits, [](const auto& i) { return BILLMAKETD("0004", "10001", i, false); }},
      {"Scotiabank (105)", both, [](const auto& i) { return BILLMAKESCOTIA("0005", "10001", i); }},
      {"U.S. Bank NACHA (94)", ach,
       [](const auto& i) { return BILLMAKEUSBANK("0006", "10001", i); }},
      {"BMO item list", both, [](const auto& i) { return BILLSAVEBMO("0007", "10001", i); }},
      {"National Bank item list", credits,
       [](const auto& i) { return BILLSAVENBC("0008", "10001", i); }},
  };
  bool ok = true;
  for (const Writer& w : writers) {
    EftFileResult r;
    const double secs = BenchTime([&] { r = w.write(w.items); });
    Report(w.name, w.items.size(), r, secs);
    ok = ok && r.written;
  }
  // The BMO upload file itself: its trailer counts in five digits, so a run
  // larger than that is uploaded from several lists.
  {
    const size_t m = std::min<size_t>(n, 99999);
    const std::vector<EftItem> part(both.begin(), both.begin() + m);
    EftText t;
    const double secs = BenchTime([&] { t = BILLMAKEBMO("0009", "10001", part); });
    if (t.Ok()) {
      Line("BMO upload (80)", m, t.text.size(), secs);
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
    const double secs = BenchTime([&] { r = BILLMAKEEFTFILE("0010", Value("10001"), mixed); });
    size_t bytes = 0;
    for (const auto& f : r.files) bytes += std::filesystem::file_size(f.file.path);
    Line("Dispatch (all banks)", mixed.size(), bytes, secs,
         " (" + std::to_string(r.files.size()) + " files)");
    ok = ok && r.AllWritten();
  }
  SQLSETSERVER(nullptr);
  return ok ? 0 : 1;
}
