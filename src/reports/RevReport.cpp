/*
 * Three monthly revenue analyses built on the same shared helpers. Each DATA function reads the
 * merchants of one status letter and fetches their gateway sales through MERCHSALESMANY. It sums
 * the acquirer, statement or cost tables over calendar-month bounds and joins everything by the
 * RPTKEY form of the merchant ID, with a missing entry read as 0. It then sorts the rows with a
 * stable sort. Each PRINT function lays the rows out through the PRINT column calls. The menu
 * functions collect options and a month through PickMonth, then run DATA and PRINT in that order.
 */
#include "reports/RevReport.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "data/SQLFunc.h"
#include "dealers/SalesCost.h"
#include "merchants/MerchantCls.h"
#include "reports/RptCommon.h"
#include "shell/Selection.h"

namespace {

// Scale for basis points: a ratio times 10,000. kHundred turns a ratio into a percentage.
const Decimal kTenThousand(10000);
const Decimal kHundred(100);

// a / b x scale, 0 when b is 0.
Decimal Ratio(const Decimal& a, const Decimal& b, const Decimal& scale) {
  // Example: a = 25, b = 100,000, scale = 10,000 gives 2.5. A zero divisor gives 0 instead of a
  // division.
  return b.IsZero() ? Decimal() : a / b * scale;
}

struct MerchBasics {
  std::string id, name, mid;
};

// The merchants of one status letter (compared exactly, as the editor
// stores it), in the given order.
std::vector<MerchBasics> MerchantsOf(const std::string& status, const std::string& orderBy) {
  std::vector<MerchBasics> out;
  for (const Value& v :
       SQLGETLIST("SELECT MerchID, Name, VisaMerch FROM merchant WHERE BINARY Status=%1 ORDER BY " +
                      orderBy,
                  Value(status))) {
    if (!v.IsArray() || v.Arr().size() < 3) continue;
    const Array& r = v.Arr();
    out.push_back({RPTTEXT(r[0]), RPTTEXT(r[1]), RPTTEXT(r[2])});
  }
  return out;
}

// The IDs come out in the same order as the list.
std::vector<std::string> Ids(const std::vector<MerchBasics>& list) {
  std::vector<std::string> ids;
  ids.reserve(list.size());
  for (const auto& m : list) ids.push_back(m.id);
  return ids;
}

// Gateway sales of the merchants in the window one day earlier than the month.
std::unordered_map<std::string, Decimal> GatewaySales(const std::vector<std::string>& ids,
                                                      const std::string& month) {
  // Keys are RPTKEY-normalised so that Get finds them whatever the case or trailing blanks. A
  // merchant with no sales has no entry and reads as 0.
  const MonthBounds b = MONTHTOSTRTEND(month, true);
  std::unordered_map<std::string, Decimal> out;
  for (const auto& [id, f] : MERCHSALESMANY(ids, b.start, b.end)) out[RPTKEY(id)] = f.salesAmt;
  return out;
}

// A per-merchant sum of a month's rows, keyed by upper-case ID.
std::unordered_map<std::string, Decimal> SumsBy(const std::string& sql, const Array& values) {
  std::unordered_map<std::string, Decimal> out;
  for (const Value& v : SQLGETLISTV(sql, values)) {
    if (!v.IsArray() || v.Arr().size() < 2) continue;
    // The += adds rows whose IDs normalise to the same key: "m1" and "M1 " add into one sum.
    out[RPTKEY(RPTTEXT(v.Arr()[0]))] += RPTNUM(v.Arr()[1]);
  }
  return out;
}

// An absent merchant reads as a zero Decimal, so a merchant missing from one table counts as 0 in
// that column.
Decimal Get(const std::unordered_map<std::string, Decimal>& m, const std::string& id) {
  auto it = m.find(RPTKEY(id));
  return it == m.end() ? Decimal() : it->second;
}

// The month picker's start text, "" when cancelled.
std::string PickMonth(const std::string& title, std::string* caption) {
  // Element 0 is the period start and element 2 the caption. Fewer than three elements means the
  // picker was cancelled, and callers test for the "" this returns.
  const ReportPeriod p = SELECTMONTH(title);
  if (p.size() < 3) return "";
  *caption = RPTTEXT(p[2]);
  return RPTTEXT(p[0]);
}

}  // namespace

// Linear scan where the first matching row wins. A column of 0 or past the row's end returns 0,
// the same as a missing key. Example: rows {{"M1", 5, 7}}, key "M1", column 2 gives 5.
Value GRGETVALUE(const Array& rows, const Value& key, int column) {
  for (const Value& row : rows) {
    if (!row.IsArray() || row.Arr().empty()) continue;
    const Array& r = row.Arr();
    if (r[0] == key) return column >= 1 && size_t(column) <= r.size() ? r[size_t(column) - 1] : Value(0);
  }
  return Value(0);
}

// ---- Acquirer Revenue Analysis ----

Decimal AcqRevAnalysis::TotalBps() const {
  // Taken from the totals, not as the mean of the row figures. Merchants with larger sales
  // therefore weigh more.
  return Ratio(totalResidual, totalSales, kTenThousand);
}

AcqRevAnalysis REVACQREVENUEDATA(const std::string& month) {
  AcqRevAnalysis out;
  const MonthBounds cal = MONTHTOSTRTEND(month);
  if (!cal.Valid()) return out;
  // Status "C" is Class A. Rows are ordered by Visa number, then ID, and that order survives for
  // rows with equal basis points after the stable sort below.
  const std::vector<MerchBasics> merchants = MerchantsOf("C", "VisaMerch, MerchID");
  const auto sales = GatewaySales(Ids(merchants), month);
  const auto reported = SumsBy(
      "SELECT MerchID, SUM(Sales) FROM AcqRevenue WHERE `Date`>=%1 AND `Date`<%2 GROUP BY MerchID",
      {Value(cal.start), Value(cal.end)});
  const auto residual = SumsBy(
      "SELECT MerchID, SUM(Residual) FROM AcqRevenue WHERE `Date`>=%1 AND `Date`<%2 "
      "GROUP BY MerchID",
      {Value(cal.start), Value(cal.end)});
  // A Visa merchant number used by more than one Class A merchant is marked.
  std::unordered_map<std::string, int> midUse;
  // Merchants without a Visa number are not counted, so they never get the "*".
  for (const auto& m : merchants)
    if (!m.mid.empty()) ++midUse[RPTKEY(m.mid)];

  for (const auto& m : merchants) {
    AcqRevAnalysisRow r;
    r.merchId = m.id;
    r.name = m.name;
    // Example: two merchants with number 123 both show "123*".
    r.mid = m.mid + (!m.mid.empty() && midUse[RPTKEY(m.mid)] > 1 ? "*" : "");
    r.gatewaySales = Get(sales, m.id);
    // Example: acquirer sales of 10,250.40 against gateway sales of 10,000 round to 250 and
    // display as "+250". A negative difference carries its own minus sign from STRT. A difference
    // of 0 gets no sign.
    const Decimal diff = (Get(reported, m.id) - r.gatewaySales).Round(0);
    r.reported = (diff > Decimal() ? "+" : "") + STRT(diff);
    r.residual = Get(residual, m.id);
    // A merchant with no gateway sales gets 0 from Ratio and sorts among the lowest.
    r.bps = Ratio(r.residual, r.gatewaySales, kTenThousand);
    out.totalSales += r.gatewaySales;
    out.totalResidual += r.residual;
    out.rows.push_back(std::move(r));
  }
  // Highest basis points first. Being stable, the sort keeps the Visa-number order among ties.
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const auto& a, const auto& b) { return a.bps > b.bps; });
  return out;
}

void REVACQREVENUEPRINT(const AcqRevAnalysis& data, const std::string& caption) {
  // A negative result means the report could not be started, and nothing further is printed.
  if (PRINTSTARTREPORT("Acquirer Revenue Analysis", caption + " - Class A") < 0) return;
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 50, "L", "SmallFont");
  PRINTADDCOLDEF("Merchant ID", 20, "L", "MonoFont");
  PRINTADDCOLDEF("Gateway Sales", 20, "R", "", 0);
  PRINTADDCOLDEF("Reported", 20, "R");
  PRINTADDCOLDEF("Residual", 20, "R", "", 2);
  PRINTADDCOLDEF("Basis Pts", 15, "R", "", 1, true, false);
  PRINTHEADERS();
  for (const auto& r : data.rows)
    PRINTDATAROW({Value(r.merchId), Value(r.name), Value(r.mid), Value(r.gatewaySales),
                  Value(r.reported), Value(r.residual), Value(r.bps)});
  PRINTEMPTYROW();
  PRINTDATAROW({Value("Overall Totals"), Value(), Value(), Value(data.totalSales), Value(),
                Value(data.totalResidual), Value(data.TotalBps())},
               true);
  PRINTSTRING("* MID used by multiple merchants", 0, "ItalFont");
  PRINTENDREPORT();
}

// The status line is cleared only after printing has finished.
void REVACQUIERREVENUE() {
  std::string caption;
  const std::string month = PickMonth("Acquirer Revenue Analysis", &caption);
  if (month.empty()) return;
  OPERATOR().Status("Building Acquirer Revenue Report");
  REVACQREVENUEPRINT(REVACQREVENUEDATA(month), caption);
  OPERATOR().Status("");
}

// ---- Acquirer Cost Analysis ----

Decimal AcqCostAnalysis::MiddleRate() const {
  // With no rows there is no middle, and 0 is returned.
  if (rows.empty()) return Decimal();
  // Position n / 2 rounded down, counted from 1, and at least the first.
  return rows[std::max<size_t>(rows.size() / 2, 1) - 1].rate;
}

AcqCostAnalysis REVACQCOSTDATA(const std::string& month) {
  AcqCostAnalysis out;
  const MonthBounds cal = MONTHTOSTRTEND(month);
  if (!cal.Valid()) return out;
  std::vector<MerchBasics> merchants;
  std::vector<Decimal> costs;
  // The join keeps only status "A" merchants that have at least one cost line in the month. Their
  // monthly cost sums land in costs at the same index as in merchants.
  for (const Value& v : SQLGETLIST(
           "SELECT m.MerchID, m.Name, m.VisaMerch, SUM(c.Amount) FROM merchant m "
           "JOIN merchcost c ON c.MerchID=m.MerchID WHERE BINARY m.Status='A' "
           "AND c.`Date`>=%1 AND c.`Date`<%2 GROUP BY m.MerchID, m.Name, m.VisaMerch "
           "ORDER BY m.MerchID",
           Value(cal.start), Value(cal.end))) {
    // Skipping a short row skips both pushes, so merchants and costs stay aligned by index.
    if (!v.IsArray() || v.Arr().size() < 4) continue;
    const Array& r = v.Arr();
    merchants.push_back({RPTTEXT(r[0]), RPTTEXT(r[1]), RPTTEXT(r[2])});
    costs.push_back(RPTNUM(r[3]));
  }
  const std::vector<std::string> ids = Ids(merchants);
  const auto sales = GatewaySales(ids, month);
  // Loads all the IDs before the loop's per-merchant MERCHANT look-ups.
  MERCHCACHELOAD(ids);
  for (size_t i = 0; i < merchants.size(); ++i) {
    AcqCostRow r;
    r.merchId = merchants[i].id;
    r.name = merchants[i].name;
    r.mid = merchants[i].mid;
    r.sales = Get(sales, r.merchId);
    r.cost = costs[i];
    // Percentage example: cost 300 on sales 10,000 gives 3.
    r.rate = Ratio(r.cost, r.sales, kHundred);
    const MerchantRef m = MERCHANT(r.merchId);
    // A merchant that MERCHANT cannot find counts as not emerging and prints in the for-profit
    // group.
    r.emerging = m && m->IsEmerging();
    out.totalSales += r.sales;
    out.totalCost += r.cost;
    out.rows.push_back(std::move(r));
  }
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const auto& a, const auto& b) { return a.rate > b.rate; });
  return out;
}

namespace {

// Prints only the rows whose emerging flag matches, in the sorted order. The group's rate comes
// from the group's own totals, not from the row rates.
void CostGroup(const AcqCostAnalysis& data, bool emerging, const char* heading,
               const char* total) {
  PRINTEMPTYROW();
  PRINTDATAROW({Value(heading)}, true);
  PRINTEMPTYROW();
  Decimal sales, cost;
  for (const auto& r : data.rows) {
    if (r.emerging != emerging) continue;
    PRINTDATAROW({Value(r.merchId), Value(r.name), Value(r.sales), Value(r.cost), Value(r.rate),
                  Value(r.mid)});
    sales += r.sales;
    cost += r.cost;
  }
  PRINTEMPTYROW();
  PRINTDATAROW(
      {Value(total), Value(), Value(sales), Value(cost), Value(Ratio(cost, sales, kHundred))},
      true);
}

}  // namespace

void REVACQCOSTPRINT(const AcqCostAnalysis& data, const std::string& caption) {
  if (PRINTSTARTREPORT("Acquirer Cost Analysis", caption + " - Active (PayFac)") < 0) return;
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 50, "L", "SmallFont");
  PRINTADDCOLDEF("Gross Sales", 25, "R", "", 2);
  PRINTADDCOLDEF("Acq Cost", 25, "R", "", 2);
  PRINTADDCOLDEF("Rate (%)", 20, "R", "", 3);
  PRINTADDCOLDEF("MID", 20, "R", "SmallFont");
  PRINTHEADERS();
  // Emerging merchants print first. The flag is a bool, so each row lands in exactly one of the
  // two groups.
  CostGroup(data, true, "Emerging Market Merchants", "Emerging Total");
  CostGroup(data, false, "For-Profit Merchants", "For-Profit Total");
  PRINTEMPTYROW();
  PRINTEMPTYROW();
  // n counts every row. Ratio with scale 1 gives the plain mean, or 0 when there are no rows. The
  // rate column shows MiddleRate rather than a mean.
  const Decimal n(int64_t(data.rows.size()));
  PRINTDATAROW({Value("Average Values"), Value(), Value(Ratio(data.totalSales, n, Decimal(1))),
                Value(Ratio(data.totalCost, n, Decimal(1))), Value(data.MiddleRate())},
               true);
  PRINTEMPTYROW();
  PRINTDATAROW({Value("Overall Totals"), Value(), Value(data.totalSales), Value(data.totalCost),
                Value(Ratio(data.totalCost, data.totalSales, kHundred))},
               true);
  PRINTENDREPORT();
}

void REVACQUIRERCOST() {
  std::string caption;
  const std::string month = PickMonth("Acquirer Cost Analysis", &caption);
  if (month.empty()) return;
  OPERATOR().Status("Collecting Sales and Costs");
  const AcqCostAnalysis data = REVACQCOSTDATA(month);
  OPERATOR().Status("");
  // The cost query joins on cost lines, so an empty list means no merchant had any. The operator
  // gets a message instead of an empty report.
  if (data.rows.empty()) {
    OPERATOR().Message(MsgKind::Info, "Acquirer Cost Analysis",
                       "There are no merchants with acquirer cost records\r\nin the selected month");
    return;
  }
  REVACQCOSTPRINT(data, caption);
}

// ---- Gross Profitability ----

Decimal GrossProfit::OverallBps() const {
  // Rounded to a whole number after scaling. Example: profit 1,234 on sales 1,000,000 gives 12.34,
  // which rounds to 12.
  return Ratio(totalRevenue - totalCosts, totalSales, kTenThousand).Round(0);
}

GrossProfit REVGROSSPROFITDATA(const std::string& month, bool classA, bool byProfit) {
  GrossProfit out;
  const MonthBounds cal = MONTHTOSTRTEND(month);
  if (!cal.Valid()) return out;
  // classA selects the status letter "C"; every other case uses "A".
  const std::string status = classA ? "C" : "A";
  const std::vector<MerchBasics> merchants = MerchantsOf(status, "MerchID");
  OPERATOR().Status("Collecting Sales");
  const auto sales = GatewaySales(Ids(merchants), month);
  OPERATOR().Status("Collecting Revenue");
  // PayFac revenue matches Statements rows whose date equals the month start exactly, not a date
  // range like the other queries.
  const auto revenue =
      classA ? SumsBy("SELECT MerchID, SUM(Residual) FROM AcqRevenue WHERE `Date`>=%1 AND "
                      "`Date`<%2 GROUP BY MerchID",
                      {Value(cal.start), Value(cal.end)})
             : SumsBy("SELECT MerchID, SUM(FeesCharges) FROM Statements WHERE `Date`=%1 "
                      "GROUP BY MerchID",
                      {Value(cal.start)});
  OPERATOR().Status("Collecting Costs");
  std::unordered_map<std::string, Decimal> costs;
  // For Class A the map stays empty, so every cost is 0 and profit equals revenue.
  if (!classA)
    costs = SumsBy(
        "SELECT MerchID, SUM(Amount) FROM merchcost WHERE `Date`>=%1 AND `Date`<%2 "
        "GROUP BY MerchID",
        {Value(cal.start), Value(cal.end)});
  OPERATOR().Status("Building Report");

  int nonZero[4] = {0, 0, 0, 0};
  for (const auto& m : merchants) {
    GrossProfitRow r;
    r.merchId = m.id;
    r.name = m.name;
    r.status = status;
    r.sales = Get(sales, m.id);
    r.revenue = Get(revenue, m.id);
    r.costs = Get(costs, m.id);
    r.profit = r.revenue - r.costs;
    r.bps = Ratio(r.profit, r.sales, kTenThousand).Round(0);
    // The order here must match the nonZero indices and the four count fields set below.
    const Decimal* cols[4] = {&r.sales, &r.revenue, &r.costs, &r.profit};
    for (int i = 0; i < 4; ++i)
      if (!cols[i]->IsZero()) ++nonZero[i];
    out.totalSales += r.sales;
    out.totalRevenue += r.revenue;
    out.totalCosts += r.costs;
    out.totalProfit += r.profit;
    out.rows.push_back(std::move(r));
  }
  // The counts are clamped to 1 so that the averages in REVGROSSPROFITPRINT never divide by zero.
  // With no non-zero values, the average is the total, which is 0.
  out.salesCount = std::max(nonZero[0], 1);
  out.revenueCount = std::max(nonZero[1], 1);
  out.costsCount = std::max(nonZero[2], 1);
  out.profitCount = std::max(nonZero[3], 1);
  // Both orders are descending. The stable sort keeps MerchID order among ties, because the
  // merchants were read ordered by MerchID.
  std::stable_sort(out.rows.begin(), out.rows.end(), [byProfit](const auto& a, const auto& b) {
    return byProfit ? a.profit > b.profit : a.bps > b.bps;
  });
  return out;
}

void REVGROSSPROFITPRINT(const GrossProfit& data, const std::string& caption, bool classA) {
  if (PRINTSTARTREPORT("Gross Profitability Analysis",
                       caption + (classA ? " - Class A" : " - Active (PayFac)")) < 0)
    return;
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 40, "L", "SmallFont");
  PRINTADDCOLDEF("Status", 0);
  PRINTADDCOLDEF("Sales", 20, "R", "", 0);
  PRINTADDCOLDEF("Revenue", 20, "R", "", 2);
  PRINTADDCOLDEF("Costs", 20, "R", "", 2);
  PRINTADDCOLDEF("Profit", 20, "R", "", 2);
  PRINTADDCOLDEF("BPS", 15, "R", "", 0);
  PRINTHEADERS();
  for (const auto& r : data.rows)
    PRINTDATAROW({Value(r.merchId), Value(r.name), Value(r.status), Value(r.sales),
                  Value(r.revenue), Value(r.costs), Value(r.profit), Value(r.bps)});
  PRINTEMPTYROW();
  // Each average divides by the number of merchants with a non-zero value, not by all merchants.
  // Example: sales of 900 spread over 3 of 10 merchants average 300.
  auto avg = [](const Decimal& total, int count) { return Value(total / Decimal(count)); };
  PRINTDATAROW({Value("Average Values"), Value(), Value(), avg(data.totalSales, data.salesCount),
                avg(data.totalRevenue, data.revenueCount), avg(data.totalCosts, data.costsCount),
                avg(data.totalProfit, data.profitCount), Value(data.OverallBps())},
               true);
  PRINTEMPTYROW();
  // The profit total is recomputed as revenue minus costs, which equals totalProfit because each
  // row's profit is its revenue minus its costs.
  PRINTDATAROW({Value("Overall Totals"), Value(), Value(), Value(data.totalSales),
                Value(data.totalRevenue), Value(data.totalCosts),
                Value(data.totalRevenue - data.totalCosts)},
               true);
  PRINTENDREPORT();
}

void REVGROSSPROFIT() {
  // Two choice fields, each defaulting to its first option. The answers are 1-based positions in
  // the choice lists.
  const Array answer =
      INPUTWINDOW("Gross Profit Analysis", {Value("Merchant Status"), Value("Sort Order")},
                  {Value(1), Value(1)},
                  {Value(Array{Value("Active (PayFac)"), Value("Class A")}),
                   Value(Array{Value("Basis Points"), Value("Gross Profit")})});
  if (INPUTWINCANCELLED(answer) || answer.size() < 2) return;
  // Position 2 is "Class A" for the status and "Gross Profit" for the sort order. Any other answer
  // means the first option.
  const bool classA = RPTNUM(answer[0]).ToInt64() == 2;
  const bool byProfit = RPTNUM(answer[1]).ToInt64() == 2;
  std::string caption;
  const std::string month = PickMonth("Gross Profit Analysis", &caption);
  if (month.empty()) return;
  const GrossProfit data = REVGROSSPROFITDATA(month, classA, byProfit);
  REVGROSSPROFITPRINT(data, caption, classA);
  // REVGROSSPROFITDATA leaves progress text on the status line, so it is cleared after printing.
  OPERATOR().Status("");
}
