// Gateway terminal settings over many terminals: loading every terminal and
// building its effective settings through nested profiles (three levels,
// overrides, requirements and defaults). The reference does the same work
// the plainest way: the three statements the load sends, streamed with the
// raw row view, each profile's data split and expanded (nested profiles in
// place) once, and each terminal's settings split and expanded as its row
// streams past into a plain list of tag/value pairs, tags compared without
// case; the lists are kept, as the terminals are. A second ratio keeps the
// reads alone (nothing built) as the floor. Also the listing of every
// terminal, as the orphan and platform reports show them.
//   tests/support/with-mariadb build/bench/bench_termexpand [terminals|smoke]
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "support/DbSandbox.h"
#include "terminals/GatewayTerm.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

std::string Tid(long i) {
  return "T" + STZ(Decimal(i), 7);
}

// 10 first-level profiles, each naming one of 5 second-level ones, each
// naming one of 3 third-level ones.
bool LayProfiles() {
  std::string sql = "INSERT INTO gateway.placeholders (Name, Data, History) VALUES ";
  for (int k = 0; k < 3; ++k) {
    sql += SQLSUBSTITUTE("(%1, %2, ''),", "#L3N" + std::to_string(k),
                         "RATE=1." + std::to_string(k) + "&TESTHOST=N&CURRENCY=CAD&TIMEOUT=30");
  }
  for (int j = 0; j < 5; ++j) {
    sql += SQLSUBSTITUTE("(%1, %2, ''),", "#L2N" + std::to_string(j),
                         "?PASSWORD&PLATFORM=HCR3&#L3N" + std::to_string(j % 3) +
                             "&BATCH=" + std::to_string(j) + "&!CURRENCY=USD");
  }
  for (int i = 0; i < 10; ++i) {
    sql += SQLSUBSTITUTE("(%1, %2, '')", "#L1N" + std::to_string(i),
                         "!PLATFORM=SPORDLE&X" + std::to_string(i) + "=1&#L2N" +
                             std::to_string(i % 5) + "&?MERCHREF&TIP=Y");
    if (i < 9) sql += ",";
  }
  return Exec(sql);
}

bool LayTerminals(long n) {
  const long chunk = 1000;
  for (long start = 0; start < n; start += chunk) {
    std::string sql =
        "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ISO, ReportingMerchID, "
        "ReportingDb, Handler, HandlerData, Settings, Created, CreatedBy) VALUES ";
    std::string log = "INSERT INTO gateway.GatewayLog (DateTime, TermID) VALUES ";
    bool anyLog = false;
    for (long i = start; i < std::min(n, start + chunk); ++i) {
      if (i > start) sql += ",";
      sql += SQLSUBSTITUTE(
          "(%1, %2, 1, 'ISO1', %3, 'corvanta_bench', 'MONERIS1', 'HOST=h&PORT=1', %4, "
          "'2026-01-01 00:00:00', 'BENCH')",
          Tid(i), "Shop " + std::to_string(i), "M" + STZ(Decimal(i % 9000000), 7),
          "PASSWORD=pw" + std::to_string(i) + "&MERCHREF=" + std::to_string(i) + "&#L1N" +
              std::to_string(i % 10) + (i % 3 == 0 ? "&#L2N" + std::to_string(i % 5) : "") +
              "&OWN=" + std::to_string(i));
      if (i % 10 == 0) {
        log += std::string(anyLog ? "," : "") +
               SQLSUBSTITUTE("('2026-12-01 10:00:00', %1)", Tid(i));
        anyLog = true;
      }
    }
    if (!Exec(sql)) return false;
    if (anyLog && !Exec(log)) return false;
  }
  return true;
}

// ---- The reference's expansion: plain lists of pairs ----

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool SameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// "TAG=value&FLAG&...": every entry, in order (the texts here hold no
// escapes, groups or repeated tags).
Pairs Split(std::string_view text) {
  Pairs out;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(std::string(piece), std::string());
      else
        out.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

struct PlainProfiles {
  std::unordered_map<std::string, Pairs> data;  // by upper-case name
  std::unordered_map<std::string, Pairs> flat;  // expanded, by upper-case name

  void Flatten(const std::string& key, std::vector<std::string>& path, Pairs& out) const {
    if (std::find(path.begin(), path.end(), key) != path.end()) return;
    auto it = data.find(key);
    if (it == data.end()) return;
    path.push_back(key);
    for (const auto& [tag, value] : it->second) {
      if (!tag.empty() && tag.front() == '#')
        Flatten(Upper(tag), path, out);
      else
        out.emplace_back(tag, value);
    }
    path.pop_back();
  }
  const Pairs& Of(const std::string& name) {
    const std::string key = Upper(name);
    auto it = flat.find(key);
    if (it != flat.end()) return it->second;
    Pairs out;
    std::vector<std::string> path;
    Flatten(key, path, out);
    return flat.emplace(key, std::move(out)).first->second;
  }
};

// The effective settings of one terminal: its own entries, then the
// profiles' entries in order (an override sets, a requirement is skipped, a
// default fills a missing tag), then READY=Y.
Pairs PlainExpand(std::string_view settings, PlainProfiles& profiles) {
  const Pairs own = Split(settings);
  std::vector<const Pairs*> parts;
  size_t size = 1;
  for (const auto& e : own) {
    if (!e.first.empty() && e.first.front() == '#') {
      parts.push_back(&profiles.Of(e.first));
      size += parts.back()->size();
    } else {
      ++size;
    }
  }
  Pairs full;
  full.reserve(size);
  auto find = [&full](std::string_view tag) -> std::pair<std::string, std::string>* {
    for (auto& e : full)
      if (SameTag(e.first, tag)) return &e;
    return nullptr;
  };
  for (const auto& e : own)
    if (e.first.empty() || e.first.front() != '#') full.push_back(e);
  for (const Pairs* part : parts) {
    for (const auto& [tag, value] : *part) {
      if (tag.empty() || tag.front() == '?') continue;
      const bool force = tag.front() == '!';
      const std::string_view t = force ? std::string_view(tag).substr(1) : std::string_view(tag);
      if (auto* e = find(t)) {
        if (force) e->second = value;
      } else {
        full.emplace_back(std::string(t), value);
      }
    }
  }
  if (auto* e = find("READY"))
    e->second = "Y";
  else
    full.emplace_back("READY", "Y");
  return full;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 20000, 200);
  if (n < 10) n = 10;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db)) return 1;
  CACHERESET();
  if (!LayProfiles() || !LayTerminals(n)) return 1;
  std::printf("terminals: %ld, profiles: 18 in three levels\n", n);

  // Reference: the statements the load sends, streamed, each terminal's
  // settings expanded as its row passes (see PlainExpand) and kept. Read
  // once first so both find warm pages; best of three, as the program's
  // load and expansion are. The reads alone, nothing built, are timed too.
  const std::string columns =
      "TerminalID, MerchantName, Active, ISO, ReportingTypes, ReportingMerchID, ReportingDb, "
      "PassThru, OverrideTermID, PTLastBatch, Handler, HandlerData, Password, LastTran, CV, MV, "
      "CL, ML, TL, CAST(Created AS CHAR) AS Created, CreatedBy, CAST(Modified AS CHAR) AS "
      "Modified, ModifiedBy, Settings";
  const std::string profileRead = "SELECT Name, Data FROM gateway.placeholders ORDER BY id";
  const std::string rowRead =
      "SELECT " + columns + " FROM gateway.TermInfo t WHERE 1=1 ORDER BY TerminalID";
  const std::string logRead =
      "SELECT g.TermID, CAST(MAX(g.DateTime) AS CHAR) FROM gateway.GatewayLog g JOIN "
      "gateway.TermInfo t ON t.TerminalID=g.TermID WHERE 1=1 GROUP BY g.TermID";
  long refRows = 0;
  size_t refBytes = 0;
  std::vector<Pairs> plain;
  auto plainExpand = [&] {
    refRows = 0;
    refBytes = 0;
    PlainProfiles profiles;
    OSERVER->Scan(
        profileRead, [](const TMySQLFieldList&) {},
        [&](const TMySQLRowView& r) {
          ++refRows;
          std::string key = Upper(r.Text(0));
          if (!profiles.data.count(key)) profiles.data.emplace(std::move(key), Split(r.Text(1)));
        },
        true);
    plain.reserve(static_cast<size_t>(n));
    OSERVER->Scan(
        rowRead, [](const TMySQLFieldList&) {},
        [&](const TMySQLRowView& r) {
          ++refRows;
          plain.push_back(PlainExpand(r.Text(23), profiles));
        },
        true);
    refRows += BenchStreamAll({logRead}, refBytes);
  };
  long readRows = 0;
  size_t readBytes = 0;
  auto plainRead = [&] {
    readBytes = 0;
    readRows = BenchStreamAll({rowRead, logRead, profileRead}, readBytes);
  };
  plainExpand();
  plainRead();

  // The program: every terminal loaded and its settings expanded, from
  // empty caches each time (profiles read, each expanded once); the run with
  // the least load + expand time counts. The previous run's terminals are
  // freed outside the timing. The reference and the program run in turns,
  // so that a busy moment of the shared machine does not fall on one alone.
  long checksum = 0;
  std::vector<TerminalRef> all;
  auto loadAndExpand = [&](double& l, double& e) {
    all.clear();
    GATEWAYCACHEDROP();
    checksum = 0;
    l = BenchTime([&] { all = GATEWAYLOADTERMINALS(); });
    e = BenchTime([&] {
      for (const TerminalRef& t : all) {
        checksum += static_cast<long>(t->GetSetting("PLATFORM").size());
        checksum += static_cast<long>(t->GetSetting("CURRENCY").size());
      }
    });
  };
  double ref = 1e30, read = 1e30, load = 1e30, expand = 1e30;
  for (int run = 0; run < 3; ++run) {
    plain = std::vector<Pairs>();
    ref = std::min(ref, BenchTime(plainExpand));
    read = std::min(read, BenchTime(plainRead));
    double l = 0, e = 0;
    loadAndExpand(l, e);
    if (l + e < load + expand) {
      load = l;
      expand = e;
    }
  }
  // Every terminal's record as the reference's list of pairs; the lists are
  // then let go, so that the peak below is the program's alone.
  bool samePlain = all.size() == plain.size();
  for (size_t i = 0; i < all.size() && samePlain; ++i) {
    const auto& entries = all[i]->FullSettings.Entries();
    const Pairs& mine = plain[i];
    samePlain = entries.size() == mine.size();
    for (size_t k = 0; k < mine.size() && samePlain; ++k)
      samePlain = !entries[k].isGroup && entries[k].tag == mine[k].first &&
                  entries[k].text == mine[k].second;
  }
  plain = std::vector<Pairs>();
  // The peak of one more load and expansion, untimed: handing the free heap
  // back first would make the timed runs fault in fresh pages.
  all.clear();
  GATEWAYCACHEDROP();
  BenchPeakReset();
  {
    double l = 0, e = 0;
    loadAndExpand(l, e);
  }
  const long peakKb = BenchPeakKb();
  size_t listed = 0;
  const long listCount = std::min<long>(n, 2000);
  const double listing = BenchTime([&] {
    for (long i = 0; i < listCount; ++i) listed += all[static_cast<size_t>(i)]->DetailedSettings().size();
  });
  // The cached single look-up path (the platform report's), first 2,000.
  GATEWAYCACHEDROP();
  const double single = BenchTime([&] {
    for (long i = 0; i < listCount; ++i) {
      if (TerminalRef t = TERMINAL(Tid(i))) checksum += static_cast<long>(t->GetSetting("RATE").size());
    }
  });

  // Spot checks, and the whole effective record of every 50th terminal as
  // the expansion without the database builds it, entry by entry.
  std::vector<std::pair<std::string, std::string>> profiles;
  for (const Value& r : SQLGETLIST("SELECT Name, Data FROM gateway.placeholders ORDER BY id"))
    profiles.emplace_back(XTOC(r.Arr()[0]), XTOC(r.Arr()[1]));
  const long logRows = (n + 9) / 10;
  bool right = static_cast<long>(all.size()) == n && refRows == n + logRows + 18 &&
               readRows == refRows && samePlain;
  for (long i = 0; i < n && right; i += std::max<long>(1, n / 50)) {
    const TerminalRef& t = all[static_cast<size_t>(i)];
    right = t->GetSetting("PLATFORM") == "SPORDLE" && t->GetSetting("CURRENCY") == "USD" &&
            t->GetSetting("OWN") == std::to_string(i) && t->GetSetting("READY") == "Y" &&
            t->FullSettings == GATEWAYEXPANDSETTINGS(t->Settings, profiles);
  }
  BenchLine("reference: reads streamed, settings expanded", refRows, "rows", ref, 50);
  BenchLine("the reads alone, nothing built (best of 3)", readRows, "rows", read, 50);
  BenchLine("load every terminal (3 statements)", static_cast<long>(all.size()), "terminals", load,
            50);
  // The load expands the settings as the rows arrive; what is left here is
  // the first ask of each terminal (the freshness check and two look-ups).
  BenchLine("first asks of the expanded settings", static_cast<long>(all.size()), "terminals",
            expand, 50);
  BenchLine("load + expand (best of 3)", static_cast<long>(all.size()), "terminals", load + expand,
            50);
  BenchLine("detailed listing", listCount, "terminals", listing, 50);
  BenchLine("single cached look-ups (TERMINAL)", listCount, "terminals", single, 50);
  std::printf("reference bytes: %zu, listing bytes: %zu, checksum %ld, results %s\n", readBytes,
              listed, checksum, right ? "right" : "WRONG");
  std::printf("ratio expand: %.2f\n", (load + expand) / (ref > 0 ? ref : 1e-9));
  std::printf("ratio expand over read: %.2f\n", (load + expand) / (read > 0 ? read : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  return right ? 0 : 1;
}
