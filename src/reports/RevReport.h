#pragma once
// Revenue analyses of one month: what the gateway saw of each merchant's
// sales beside what the acquirer reported and paid (Class A), what the
// acquirer charged (PayFac), and the provider's gross profit. Each is
// collected by a plain function (month as YYYYMM or YYYYMMDD) and printed as
// a tabular report; the menu functions ask for the month first.
//
// Gateway sales: approved, not voided SALE, PURC, PRCO and POST in a window
// one day earlier than the month (the last day of the month before included,
// the last day of the month excluded). Acquirer figures and cost lines are
// taken by calendar month.
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

// The value in `column` (from 1, 2 when omitted) of the first row whose
// first element equals `key`; 0 when there is none.
Value GRGETVALUE(const Array& rows, const Value& key, int column = 2);

// ---- Acquirer Revenue Analysis (Class A) ----

struct AcqRevAnalysisRow {
  std::string merchId, name;
  std::string mid;       // Visa merchant number, "*" added when shared
  Decimal gatewaySales;  // gateway window
  std::string reported;  // acquirer sales less gateway sales, whole dollars, "+" when positive
  Decimal residual;
  Decimal bps;  // residual / gateway sales x 10,000
};
struct AcqRevAnalysis {
  std::vector<AcqRevAnalysisRow> rows;  // by basis points, highest first
  Decimal totalSales, totalResidual;
  Decimal TotalBps() const;
};
AcqRevAnalysis REVACQREVENUEDATA(const std::string& month);
void REVACQREVENUEPRINT(const AcqRevAnalysis& data, const std::string& caption);
void REVACQUIERREVENUE();

// ---- Acquirer Cost Analysis (PayFac) ----

struct AcqCostRow {
  std::string merchId, name;
  Decimal sales, cost;
  Decimal rate;  // cost / sales x 100
  std::string mid;
  bool emerging = false;
};
struct AcqCostAnalysis {
  std::vector<AcqCostRow> rows;  // by rate, highest first
  Decimal totalSales, totalCost;
  // The rate of the middle row of the sorted list: row n / 2 (rounded down)
  // counted from 1, at least the first.
  Decimal MiddleRate() const;
};
AcqCostAnalysis REVACQCOSTDATA(const std::string& month);
void REVACQCOSTPRINT(const AcqCostAnalysis& data, const std::string& caption);
void REVACQUIRERCOST();

// ---- Gross Profitability ----

struct GrossProfitRow {
  std::string merchId, name, status;
  Decimal sales, revenue, costs, profit;
  Decimal bps;  // profit / sales x 10,000, whole
};
struct GrossProfit {
  std::vector<GrossProfitRow> rows;
  Decimal totalSales, totalRevenue, totalCosts, totalProfit;
  // Merchants with a value other than 0 in each column, 1 when none.
  int salesCount = 1, revenueCount = 1, costsCount = 1, profitCount = 1;
  Decimal OverallBps() const;  // (revenue - costs) / sales x 10,000, whole
};
// `classA` false takes the merchants of status "A" (revenue: statement fees,
// costs: cost lines), true those of "C" (revenue: acquirer residual, no
// costs). `byProfit` sorts by profit, else by basis points.
GrossProfit REVGROSSPROFITDATA(const std::string& month, bool classA, bool byProfit);
void REVGROSSPROFITPRINT(const GrossProfit& data, const std::string& caption, bool classA);
void REVGROSSPROFIT();
