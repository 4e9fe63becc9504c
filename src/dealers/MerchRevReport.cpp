// The printed "Merchant Revenue Calculation": the month's rows grouped by
// dealer with group and overall totals, from a run or from the stored rows.
#include <algorithm>
#include <map>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "data/SQLFunc.h"
#include "dealers/MerchRevenue.h"

namespace {

// Months stored before this one may lack their sales figure.
constexpr const char* kSalesStoredFrom = "202404";

// Reads a cell as a number, whatever type the server returns. Numbers pass as they are and text is
// parsed by Decimal::FromText. Anything else, such as a NULL column, counts as zero.
Decimal Num(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) return Decimal::FromText(v.Text());
  return Decimal();
}

// Reads a cell as trimmed text and writes a number out as text. Anything else, such as a NULL name
// from the LEFT JOIN for a merchant missing from the merchant table, becomes empty.
std::string Text(const Value& v) {
  if (v.IsText()) return ALLTRIM(v.Text());
  if (v.IsNumber()) return v.Number().ToString();
  return {};
}

// Running sums of the money columns for one dealer group or for the whole report. Row lays them
// out in the nine data columns, with the caption in the Name column. Its BPS is worked from the
// summed profit and sales, not from the rows' BPS: profit 30 over sales 20000 gives 15.
struct Totals {
  Decimal sales, collected, isoCost, payout, profit;
  void Add(const MrcReportRow& r) {
    sales += r.sales;
    collected += r.collected;
    isoCost += r.isoCost;
    payout += r.payout;
    profit += r.profit;
  }
  Array Row(const std::string& caption) const {
    return {Value(), Value(), Value(caption), Value(sales), Value(collected), Value(isoCost),
            Value(payout), Value(profit), Value(Decimal(MRCALCBPS(profit, sales)))};
  }
};

// Stored rows of old months without their sales get them from the month's
// transactions, one read for all and one statement to keep them.
void BackFillSales(const std::string& month, std::vector<MrcReportRow>& rows,
                   const std::vector<int64_t>& ids) {
  // Months are fixed-width YYYYMM text, so comparing the strings orders them by date. Months from
  // kSalesStoredFrom on are left as stored.
  if (month >= kSalesStoredFrom) return;
  std::vector<std::string> missing;
  for (const auto& r : rows)
    if (r.sales.IsZero()) missing.push_back(r.merchId);
  if (missing.empty()) return;
  // One read covers every merchant with zero sales. A merchant missing from the result, or whose
  // month still has zero sales, keeps zero and is not written back.
  const auto figures = MERCHMONTHFIGURES(missing, month);
  std::string cases, keys;
  // ids runs parallel to rows, both filled in MRCSTOREDROWS before any sort, so ids[i] is the
  // stored id of rows[i].
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].sales.IsZero()) continue;
    auto f = figures.find(rows[i].merchId);
    if (f == figures.end() || f->second.sales.salesAmt.IsZero()) continue;
    rows[i].sales = f->second.sales.salesAmt;
    // Builds one CASE on the row id, e.g. " WHEN 12 THEN 150.00 WHEN 15 THEN 80.00" with keys
    // "12,15", so every filled row is updated by a single statement.
    cases += " WHEN " + SQLWRAP(Value(Decimal(ids[i]))) + " THEN " + SQLWRAP(Value(rows[i].sales));
    keys += (keys.empty() ? "" : ",") + SQLWRAP(Value(Decimal(ids[i])));
  }
  if (!keys.empty())
    OSERVER->Execute("UPDATE MerchRevenue SET Sales=CASE id" + cases + " END WHERE id IN (" + keys + ")");
}

}  // namespace

std::vector<MrcReportRow> MRCSTOREDROWS(const std::string& month) {
  OPERATOR().Status("Building Report");
  std::vector<MrcReportRow> rows;
  std::vector<int64_t> ids;
  for (const Value& v : SQLGETLIST("SELECT r.id,r.id_Dealer,r.MerchID,m.Name,r.Sales,r.Collected,r.ISOCost,"
                                   "r.DlrPayout FROM MerchRevenue r LEFT JOIN merchant m ON "
                                   "m.MerchID=r.MerchID WHERE r.`Month`=%1 ORDER BY r.id",
                                   month.substr(0, 6))) {
    // A row with fewer than the eight selected columns is skipped before its id is taken, which
    // keeps ids and rows aligned.
    if (!v.IsArray() || v.Arr().size() < 8) continue;
    const Array& r = v.Arr();
    ids.push_back(Num(r[0]).ToInt64());
    // The fields in order are dealer, merchant, name, sales, collected, ISO cost and payout.
    // Profit and bps start empty and are worked out below, since the table does not store them.
    rows.push_back({Num(r[1]).ToInt64(), Text(r[2]), Text(r[3]), Num(r[4]), Num(r[5]), Num(r[6]),
                    Num(r[7]), Decimal(), 0});
  }
  BackFillSales(month.substr(0, 6), rows, ids);
  const std::string count = std::to_string(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    OPERATOR().Status("Building Report - merchant " + std::to_string(i + 1) + " of " + count);
    MrcReportRow& r = rows[i];
    // Profit is collected less ISO cost less payout, e.g. 120 - 40 - 50 = 30. With sales of 20000
    // that gives 15 BPS.
    r.profit = r.collected - r.isoCost - r.payout;
    r.bps = MRCALCBPS(r.profit, r.sales);
  }
  return rows;
}

// Orders by dealer, then merchant, on one text key: the dealer id as STZ writes it at width 8,
// followed by the merch id. The stable sort keeps rows with equal keys in their earlier order.
void MRCSORTROWS(std::vector<MrcReportRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const MrcReportRow& a, const MrcReportRow& b) {
    const std::string ka = STZ(Decimal(a.dealerId), 8) + a.merchId;
    const std::string kb = STZ(Decimal(b.dealerId), 8) + b.merchId;
    return ka < kb;
  });
}

// Needs the picker's period with at least three entries: [0] starts with the YYYYMM month and [2]
// is the caption. Rows handed in by a run are printed as given; without them the month's stored
// rows are read.
bool MRCPRINTREPORT(const ReportPeriod& period, std::optional<std::vector<MrcReportRow>> given) {
  if (period.size() < 3) return false;
  const std::string month = period[0].Text().substr(0, 6);
  std::vector<MrcReportRow> rows = given ? std::move(*given) : MRCSTOREDROWS(month);
  OPERATOR().Status("Sorting results ...");
  MRCSORTROWS(rows);
  OPERATOR().Status("Printing ...");
  if (PRINTSTARTREPORT("Merchant Revenue Calculation", period[2].Text()) < 0) {
    OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
    return false;
  }
  PRINTADDCOLDEF("", 0);  // the dealer id, not printed
  PRINTADDCOLDEF("MerchID", 15);
  PRINTADDCOLDEF("Name", 50, "L", "SmallFont");
  for (const char* money : {"Sales", "Collected", "ISO Cost", "Dlr Payout", "Profit"})
    PRINTADDCOLDEF(money, 20, "R", "", 2, true, true);
  PRINTADDCOLDEF("BPS", 15, "R", "", 0, true, false);
  PRINTHEADERS();
  Totals group, overall;
  // -1 stands for no dealer yet, so the first row always opens a group. The previous group's
  // Totals line is printed only when its dealer id is above zero.
  int64_t current = -1;
  for (const MrcReportRow& r : rows) {
    if (r.dealerId != current) {
      if (current > 0) {
        PRINTOFFSETROWPOS(2);
        PRINTDATAROW(group.Row("Totals"));
        PRINTEMPTYROW();
      }
      // Each group opens with a caption row that carries the dealer's name in the second column.
      PRINTDATAROW({Value(), Value(DEALERNAME(r.dealerId))});
      PRINTOFFSETROWPOS(2);
      group = Totals{};
      current = r.dealerId;
    }
    PRINTDATAROW({Value(Decimal(r.dealerId)), Value(r.merchId), Value(r.name), Value(r.sales),
                  Value(r.collected), Value(r.isoCost), Value(r.payout), Value(r.profit),
                  Value(Decimal(r.bps))});
    group.Add(r);
    overall.Add(r);
  }
  // Closes the last group and adds the overall line. With no rows at all, an empty Totals line and
  // an overall total of zeros are still printed.
  PRINTOFFSETROWPOS(2);
  PRINTDATAROW(group.Row("Totals"));
  PRINTEMPTYROW();
  PRINTDATAROW(overall.Row("Overall Total"), true);
  return PRINTENDREPORT();
}
