// The "Merchant Maintenance" window over many merchants: the list refilled
// as the operator types a search and as a filter is picked (the statement
// and the list widget filled), and a merchant opened with every page
// loaded, each against a plain read of the same rows.
//   tests/support/with-mariadb build/bench/bench_merchedit [merchants|smoke]
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchUtil.h"
#include "merchedit/MerchEdit.h"
#include "merchedit/MerchEditList.h"
#include "support/DbSandbox.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

bool Exec(const std::string& sql) {
  if (OSERVER->Execute(sql)) return true;
  std::fprintf(stderr, "statement failed: %s\n", OSERVER->Error().c_str());
  return false;
}

const char* const kWords[] = {"Arena", "Bakery", "Cafe", "Dental", "Express", "Fitness",
                              "Garage", "Hockey", "Ice", "Jewels", "Kitchen", "Lumber",
                              "Market", "North", "Optical", "Pizza", "Quick", "Rink",
                              "Salon", "Tennis", "Union", "Valley", "West", "Yoga"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// Status letters in a realistic mix: mostly active, some of every other.
char StatusOf(long i) {
  static const char mix[] = "AAAAAAACNNSSXA";
  return mix[i % 14];
}

bool Generate(long n) {
  std::string dealers = "INSERT INTO dealer (id, Name) VALUES ";
  for (int d = 1; d <= 50; ++d)
    dealers += (d > 1 ? "," : "") + SQLSUBSTITUTE("(%1,%2)", d, "Dealer " + std::to_string(d));
  if (!Exec(dealers)) return false;
  for (long i = 0; i < n;) {
    std::string sql =
        "INSERT INTO merchant (MerchID,Name,Status,Dealer,Plan,VisaAqu,HstProv,VisaMerch,Email,"
        "Cargo) VALUES ";
    for (long k = 0; k < 2000 && i < n; ++k, ++i) {
      char id[24];
      std::snprintf(id, sizeof id, "M%07ld", i);
      const std::string name = std::string(kWords[i % kWordCount]) + " " +
                               kWords[(i / kWordCount) % kWordCount] + " " + std::to_string(i);
      sql += std::string(k ? "," : "") +
             SQLSUBSTITUTE("(%1,%2,%3,%4,2,%5,%6,%7,%8,%9)", id, name, std::string(1, StatusOf(i)),
                           1 + i % 50, i % 3 == 0 ? 8 : 1, i % 15, "8000" + std::to_string(i),
                           "m" + std::to_string(i) + "@shop.example",
                           i % 4 == 0 ? "BillPlan=ST&PayType=1" : "PayType=1");
    }
    if (!Exec(sql)) return false;
  }
  // What the pages show for the merchants that are opened.
  for (long i = 0; i < std::min(n, 200L); ++i) {
    char id[24];
    std::snprintf(id, sizeof id, "M%07ld", i);
    const std::string m = id;
    if (!Exec(SQLSUBSTITUTE(
            "INSERT INTO TerminalID (MerchID,TerminalID,id_Proc) VALUES (%1,'T1',1),(%1,'T2',1)", m)) ||
        !Exec(SQLSUBSTITUTE(
            "INSERT INTO RecBilling (MerchID,NextBilling,Descrip,Amount,Credit,`Type`,AutoAdd,`Day`,"
            "DlrCost,Fixed,TemplateID) VALUES (%1,'2027-01-01 00:00:01','Rental','25.00','N','M','N',"
            "'0101',20,'N',0)",
            m)) ||
        !Exec(SQLSUBSTITUTE(
            "INSERT INTO posttran (MerchantID,`DateTime`,Description,Amount,Credit,`Type`,DlrCost) "
            "VALUES (%1,'2026-12-01 10:00:00','Paper',12.5,0,'POST',10)",
            m)) ||
        !Exec(SQLSUBSTITUTE(
            "INSERT INTO Notes (`DateTime`,`Type`,Priority,MerchID,`User`,Description) VALUES "
            "('2026-12-11 09:00:00','NOTE',95,%1,'BENCH','Called')",
            m)) ||
        !Exec(SQLSUBSTITUTE(
            "INSERT INTO MailOut (MerchID,Recip,Subject,Body,Sent,`DateTime`) VALUES "
            "(%1,'a@b.example','Statement','x',1,'2026-12-01 14:05:00')",
            m)) ||
        !Exec(SQLSUBSTITUTE(
            "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
            "('2026-01-01 10:00:00',%1,'BENCH','x')",
            m)))
      return false;
  }
  return Exec("ANALYZE TABLE merchant");
}

std::vector<double> gFirst;
double Best(const std::function<void()>& work, int runs = 3) {
  double t = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double once = BenchTime(work);
    if (i == 0) gFirst.push_back(once);
    t = std::min(t, once);
  }
  return t;
}

// The best of `rounds` of the program's work and of its reference, run in
// turns (one first in a round, the other in the next), so that a spell of
// load on the machine weighs on both alike.
std::pair<double, double> BestInTurns(const std::function<void()>& work,
                                      const std::function<void()>& reference, int rounds) {
  double w = 1e9, r = 1e9;
  for (int i = 0; i < rounds; ++i) {
    double once, ref;
    if (i % 2 == 0) {
      once = BenchTime(work);
      ref = BenchTime(reference);
    } else {
      ref = BenchTime(reference);
      once = BenchTime(work);
    }
    if (i == 0) gFirst.insert(gFirst.end(), {once, ref});
    w = std::min(w, once);
    r = std::min(r, ref);
  }
  return {w, r};
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 50000, 300);
  if (n < 200) n = 200;
  if (!BenchHasServer()) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qargc = 1;
  char name[] = "bench_merchedit";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETOPERATOR(nullptr);  // scripted: any question is answered No
  const double gen = BenchTime([&] {
    if (!Generate(n)) std::exit(1);
  });
  std::printf("merchants: %ld\n", n);
  BenchLine("merchants inserted (bulk)", n, "merchants", gen);

  // The peak printed is that of the window's work from here on, the plain
  // reads between its steps included (the generator's is left out).
  BenchPeakReset();
  MERCHEDIT();
  kit::Window* w = KitFindWindow(MERCHEDITWINDOW);
  if (!w) return 1;
  const long active = static_cast<long>(w->Get("l_merchants", "ItemCount").Number().ToInt64());

  // The list by status: the reference reads the listed rows once, plainly.
  long refRows = 0;
  const double refList = Best([&] {
    refRows = 0;
    OSERVER->Scan("SELECT MerchID, Name FROM merchant WHERE Status='A' ORDER BY Name", nullptr,
                  [&](const TMySQLRowView&) { ++refRows; }, true);
  });
  BenchLine("reference: plain read of the Active rows", refRows, "rows", refList);
  const double byStatus = Best([&] { KitFill(MERCHEDITWINDOW, "cb_showall", Value(1)); });
  BenchLine("list filled: status Active", active, "rows", byStatus);

  // Typing a search: each keystroke refills the list.
  const std::vector<std::string> typed = {"a", "ar", "are", "aren", "arena", "arena 1"};
  long keyRows = 0;
  const double keys = Best([&] {
    keyRows = 0;
    for (const auto& t : typed) {
      KitFill(MERCHEDITWINDOW, "t_search", Value(t));
      keyRows += static_cast<long>(w->Get("l_merchants", "ItemCount").Number().ToInt64());
    }
    KitFill(MERCHEDITWINDOW, "t_search", Value(std::string()));
  });
  BenchLine("search typed: 6 keystrokes and the clear", 7, "refills", keys);
  std::printf("rows listed over the keystrokes: %ld; a keystroke takes %.1f ms on average\n", keyRows,
              keys / 7 * 1000);
  long refSearch = 0;
  const double refKeys = Best([&] {
    refSearch = 0;
    for (const auto& t : typed)
      OSERVER->Scan(SQLSUBSTITUTE("SELECT MerchID, Name, Status FROM merchant WHERE "
                                  "CONCAT(MerchID,' ',Name) LIKE %1 ORDER BY Name",
                                  "%" + t + "%"),
                    nullptr, [&](const TMySQLRowView&) { ++refSearch; }, true);
    OSERVER->Scan("SELECT MerchID, Name FROM merchant WHERE Status='A' ORDER BY Name", nullptr,
                  [&](const TMySQLRowView&) { ++refSearch; }, true);
  });
  BenchLine("reference: plain reads of the same searches", refSearch, "rows", refKeys);

  // A filter from the menu (one dealer).
  const auto items = w->MenuItemsByCaption("Remove filters");
  MEListQuery q;
  q.entry = 1;
  q.filter.dealer = 7;
  long filterRows = 0;
  const double filter = Best([&] { filterRows = static_cast<long>(MELISTREAD(q).lines.size()); });
  BenchLine("filter: one dealer (statement and lines)", filterRows, "rows", filter);
  const double refFilter = Best([&] {
    OSERVER->Scan("SELECT MerchID, Name FROM merchant WHERE Status='A' AND Dealer=7 ORDER BY Name",
                  nullptr, [](const TMySQLRowView&) {}, true);
  });
  BenchLine("reference: plain read of that dealer", filterRows, "rows", refFilter);
  if (!items.empty()) w->FireMenu(items[0]);

  // Opening merchants with every page, as the operator goes down the list:
  // the Active list by ID, each line selected and all eleven pages shown.
  KitFill(MERCHEDITWINDOW, "cb_order", Value(1));
  const int opened = static_cast<int>(std::min(active, 100L));
  std::vector<std::string> ids;
  const Value lines = w->Get("l_merchants", "Items");
  for (int i = 0; i < opened; ++i) ids.push_back(lines.Arr()[i].Text().substr(0, 8));
  // Every row the window shows for a merchant: its own row, the Info page's
  // import entry (a company setting), each page's rows, the Gateway page's
  // terminals in the gateway database.
  const char* const pageReads[] = {
      "SELECT * FROM merchant WHERE MerchID=%1",
      "SELECT VarValue, VarData FROM `Settings` WHERE VarName='Data Imports'",
      "SELECT * FROM RecBilling WHERE MerchID=%1",
      "SELECT * FROM posttran WHERE MerchantID=%1",
      "SELECT * FROM TerminalID WHERE MerchID=%1",
      "SELECT * FROM webusers WHERE MerchID=%1",
      "SELECT * FROM Notes WHERE MerchID=%1",
      "SELECT * FROM MailOut WHERE MerchID=%1",
      "SELECT * FROM Device WHERE Location=%1",
      "SELECT * FROM AttachFile WHERE MerchID=%1",
      "SELECT * FROM elavonpapi WHERE MerchID=%1",
      "SELECT * FROM MerchAudit WHERE MerchID=%1 ORDER BY id DESC LIMIT 20",
      "SELECT TerminalID FROM gateway.TermInfo WHERE ReportingMerchID=%1 AND ReportingDb=%2"};
  const auto [open, refOpen] = BestInTurns(
      [&] {
        for (int i = 1; i <= opened; ++i) {
          KitFill(MERCHEDITWINDOW, "l_merchants", Value(i));
          for (int page = 1; page <= 11; ++page) KitFill(MERCHEDITWINDOW, "tab_1", Value(page));
        }
        KitFill(MERCHEDITWINDOW, "l_merchants", Value(opened + 1));
      },
      [&] {
        for (const auto& id : ids)
          for (const char* r : pageReads)
            OSERVER->Scan(
                SQLSUBSTITUTE(r, id, CDATABASE), nullptr, [](const TMySQLRowView&) {}, true);
      },
      4);
  BenchLine("merchants opened with all eleven pages", opened, "merchants", open);
  BenchLine("reference: plain reads of the rows the pages show", opened, "merchants", refOpen);
  // Where the time goes: showing the merchant, then each page's loader.
  {
    std::vector<double> pageTime(12, 0.0);
    for (int i = 1; i <= opened; ++i) {
      KitFill(MERCHEDITWINDOW, "tab_1", Value(1));
      pageTime[0] += BenchTime([&] { KitFill(MERCHEDITWINDOW, "l_merchants", Value(i)); });
      for (int page = 2; page <= 11; ++page)
        pageTime[page] += BenchTime([&] { KitFill(MERCHEDITWINDOW, "tab_1", Value(page)); });
    }
    static const char* const names[] = {"shown (Info)", "", "Billing", "Charges", "MID/TID",
                                        "Misc", "Notes", "Inventory", "Files", "Gateway",
                                        "Boarding", "History"};
    std::printf("per merchant (ms):");
    for (int p = 0; p <= 11; ++p)
      if (*names[p]) std::printf(" %s %.2f;", names[p], pageTime[p] / opened * 1000);
    std::printf("\n");
  }
  std::printf("shown at the end: %s\n", MERCHEDSHOWN().c_str());
  std::printf("first runs (s):");
  for (double f : gFirst) std::printf(" %.3f", f);
  std::printf("\npeak kB: %ld\n", BenchPeakKb());
  auto ratio = [](double a, double b) { return a / (b > 0 ? b : 1e-9); };
  std::printf("ratio merchedit_status_list: %.2f\n", ratio(byStatus, refList));
  std::printf("ratio merchedit_search: %.2f\n", ratio(keys, refKeys));
  std::printf("ratio merchedit_filter: %.2f\n", ratio(filter, refFilter));
  std::printf("ratio merchedit_open: %.2f\n", ratio(open, refOpen));
  if (kit::Window* win = KitFindWindow(MERCHEDITWINDOW)) win->Release();
  for (int i = 0; i < 3; ++i) KitPump();
  return 0;
}
