#pragma once
// The monthly residual: for every active (PayFac, "A") and Class A ("C")
// merchant, what it brought in, what it cost and what its dealer is owed
// under the dealer's plan, with the explanation the dealer sees.
//
// Money is Decimal, rounded half away from zero to the cent at the points
// the plans fix and nowhere else: the dealer's split of each plan, the Class
// A admin cost, the buy-rate net amount and the payout as a whole. The
// deductions before a split keep their fractions of a cent (a line of the
// explanation shows them to the cent).
//
// A run (MRCRUN) reads its month set-wise (each table once per group of
// merchants), stores every grid of the month in one transaction that first
// removes what an earlier run of the month stored (the month's rows, or the
// dealer's and its merchants' rows in a single-dealer run), and holds the
// server lock MRCLOCKNAME(month) while it works, so a second workstation
// cannot run the month at the same time and a stopped run leaves the month
// as it was. A read the server refuses stops the run the same way: missing
// figures are never taken for zeros. `MerchRevenue` keeps one row per
// (Month, MerchID).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Selection.h"
#include "common/Value.h"
#include "dealers/DealerFunc.h"
#include "dealers/DealerSources.h"
#include "dealers/SalesCost.h"

// ---- One merchant's month ----------------------------------------------------------

// What a grid is built from (read set-wise by the run, or for one merchant by
// BuildGrid).
struct MrcInputs {
  MerchMonthFigures figures;
  DlrChargeMonth charges;
};

class MerchRevGrid {
 public:
  // Data members, in the order the stored grid (RevGrid) lists them.
  std::string MerchID;
  std::string Month;  // YYYYMM
  std::string Title;  // "November 2026"
  SalesFigures Sales;  // stored as {sales count, sales amount, refund count, refund amount, auths}
  Decimal Collected;
  Decimal Adjustments;  // always 0; kept in the stored grid
  Decimal ISOCost;
  Decimal DlrCharges;
  Decimal DlrPlatChrg;
  Decimal DlrChrgFee;
  Decimal DlrPayout;
  Array DlrReport;  // {heading}, {label, money text}, {"", ""} closes a merchant
  Array ISOReport;  // always empty; kept in the stored grid

  // The merchant and its dealer (nullptr when the dealer does not load: a
  // dealer on plan NONE).
  MrcMerchant Merchant;
  DealerRef Dealer;

  int64_t id_Dealer() const { return Merchant.dealerId; }
  int64_t SalesCnt() const { return Sales.salesCnt; }
  const Decimal& SalesAmt() const { return Sales.salesAmt; }
  int64_t RefundCnt() const { return Sales.refundCnt; }
  const Decimal& RefundAmt() const { return Sales.refundAmt; }
  int64_t AuthCnt() const { return Sales.authCnt; }
  bool HasActivity() const;
  Decimal Profit() const { return Collected - DlrPayout - ISOCost; }
  int64_t ProfitBPS() const;

  // Keeps the merchant; false (after "Invalid MerchID passed to RevGrid: ",
  // titled "Merchant RevGrid") when there is no such merchant.
  bool New(const std::string& merchId);
  // Reads the merchant's month and works it out.
  void BuildGrid(const std::string& month);
  // The same from figures already read (the run reads them set-wise).
  void BuildFrom(const std::string& month, const MrcInputs& in);
  // Inserts this grid as the merchant's row of its month (replacing a row an
  // earlier run stored). False, after "Error saving MerchRevenue", on failure.
  bool Save();
  // The stored grid of the month; false when the merchant has no row.
  bool Load(const std::string& month);

  void CalcPayout(const MrcInputs& in);
  void AddClassA(const Decimal& gross);
  void AddRevShare();
  void AddFlatRate();

  // The stored forms: the array text of {MEMBER, value} pairs, and the
  // explanation as an HTML table.
  std::string RevGridText() const;
  bool FromRevGridText(const std::string& text);
  std::string HtmlDetail() const;
  // The merchant's part of the run's HTML file.
  std::string HtmlFilePart() const;

 private:
  void Heading(const std::string& text);
  void Line(const std::string& label, const Decimal& amount);
  void Close();
};

// amount / sales x 10,000 rounded to a whole number; 0 when sales is 0.
int64_t MRCALCBPS(const Decimal& amount, const Decimal& sales);

// ---- The run ------------------------------------------------------------------------

// One row of the printed report.
struct MrcReportRow {
  int64_t dealerId = 0;
  std::string merchId;
  std::string name;
  Decimal sales, collected, isoCost, payout, profit;
  int64_t bps = 0;
};

struct MrcRunOptions {
  std::string month;    // YYYYMM
  std::string caption;  // "November 2026"
  int64_t dealerId = 0;  // a single dealer's run when above 0
  bool save = false;     // store the grids, replacing what the month holds
};

struct MrcRunResult {
  bool ran = false;          // false: another workstation runs the month
  int merchants = 0;         // merchants looked at
  std::vector<MrcReportRow> rows;  // merchants with activity, in run order
  bool saved = false;        // every grid stored (one transaction)
  std::string saveError;     // why nothing was stored
  // The server's text of a read it refused: the run stopped there, stored
  // nothing (what the month held stays) and has no rows to report.
  std::string readError;
  std::string htmlFile;      // the explanation file written
};

// The run itself: asks nothing (the menu's MERCHREVCALC asks the questions),
// so tests and the benchmark drive it headless. Shows the wait window and
// the progress in the status bar.
MrcRunResult MRCRUN(const MrcRunOptions& options);
// Called after the grids are worked out and before they are stored (tests
// stop a run there); empty removes it.
void MRCSETSTOREHOOK(std::function<void()> hook);

// The server lock of a month's run (per company).
std::string MRCLOCKNAME(const std::string& month);
// The explanation file of a run in the program folder: "MerchRev_" + month
// for the run over all merchants (no dealer name), or "DealerRev_" + the
// dealer's name (blanks and characters a file name cannot hold as "_") +
// "_" + month, ".htm".
std::string MRCHTMLFILENAME(const std::string& month,
                            const std::optional<std::string>& dealerName = std::nullopt);

// "Merchant Overall Revenue" (false) and "Merchant/Dealer Revenue Calc"
// (true); with a dealer id, that dealer's run. Saving needs the billing
// letter "B".
void MERCHREVCALC(bool dealerReport = false, int64_t dealerId = 0);
// "Single Dealer Revenue Calc": the dealer picked, then its run.
void DEALERREVCALC();

// ---- The printed report (MerchRevReport.cpp) ---------------------------------------------

// The stored rows of a month as report rows; old rows (before 202404) stored
// without their sales get them from the month's transactions, and keep them.
std::vector<MrcReportRow> MRCSTOREDROWS(const std::string& month);
// Sorted by dealer, then merchant ID.
void MRCSORTROWS(std::vector<MrcReportRow>& rows);
// "Merchant Revenue Calculation" grouped by dealer, with group and overall
// totals; without rows, the stored rows of the month. False when the printer
// failed.
bool MRCPRINTREPORT(const ReportPeriod& period,
                    std::optional<std::vector<MrcReportRow>> rows = std::nullopt);
