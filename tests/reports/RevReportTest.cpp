// The revenue analyses and the platform fee report over November 2026.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "common/GetSel.h"
#include "reports/Platform.h"
#include "reports/RevReport.h"
#include "shell/Settings.h"
#include "terminals/GatewayTerm.h"
#include "support/TestDecimal.h"

namespace {

// Fixture with helpers that insert acquirer revenue, merchant cost, statement and sale rows, plus
// two data sets: ClassA for the revenue analysis, and PayFac for the cost and profit analyses.
class RevReport : public ReportsFixture {
 protected:
  void AcqRevenue(const std::string& merch, const char* date, const char* sales,
                  const char* residual) {
    // %1 to %4 take the date, merchant, residual and sales in that order; id_Acq is always 1.
    Exec(SQLSUBSTITUTE(
        "INSERT INTO AcqRevenue (Date,MerchID,id_Acq,Residual,Sales) VALUES (%1,%2,1,%3,%4)", date,
        merch, D(residual), D(sales)));
  }
  void Cost(const std::string& merch, const char* date, const char* amount) {
    // Every cost row gets the same Source value.
    Exec(SQLSUBSTITUTE("INSERT INTO merchcost (MerchID,Date,Amount,Source) VALUES (%1,%2,%3,'Elavon')",
                       merch, date, D(amount)));
  }
  void Statement(const std::string& merch, const char* type, const char* date, const char* fees) {
    Exec(SQLSUBSTITUTE(
        "INSERT INTO Statements (MerchID,Type,Date,FeesCharges) VALUES (%1,%2,%3,%4)", merch,
        type, date, D(fees)));
  }
  void Sale(const std::string& merch, const char* when, const char* amount) {
    Tran({.merch = merch, .dateTime = when, .amount = amount});
  }

  // Class A merchants of the revenue analysis.
  void ClassA() {
    // C0000001 shares Visa number 111 with the status-A merchant, C0000002 and C0000003 share 222,
    // and C0000004 has no Visa number.
    Merchant({.id = "C0000001", .name = "Class One", .status = "C", .visaMerch = "111"});
    Merchant({.id = "C0000002", .name = "Class Two", .status = "C", .visaMerch = "222"});
    Merchant({.id = "C0000003", .name = "Class Three", .status = "C", .visaMerch = "222"});
    Merchant({.id = "C0000004", .name = "Class Four", .status = "C"});
    Merchant({.id = "A0000009", .name = "Not Class A", .status = "A", .visaMerch = "111"});
    // The gateway window runs from October 31 to November 29.
    Sale("C0000001", "2026-10-31 23:30:00", "1000.00");
    Sale("C0000001", "2026-11-15 12:00:00", "2000.00");
    Sale("C0000001", "2026-11-30 10:00:00", "500.00");
    // One second before the window opens, so it is left out.
    Sale("C0000001", "2026-10-30 23:59:59", "64.00");
    // A declined row, not part of gateway sales.
    Tran({.merch = "C0000001", .dateTime = "2026-11-15 12:00:00", .amount = "99", .approved = false});
    Sale("C0000002", "2026-11-02 08:00:00", "1000.00");
    Sale("C0000003", "2026-11-03 08:00:00", "250.00");
    // A status-A merchant: its sale and revenue rows stay out of the Class A analysis.
    Sale("A0000009", "2026-11-03 08:00:00", "7.00");
    // 3100.40 reported against 3000 of gateway sales is +100.40, shown as "+100"; a residual of 45
    // over 3000 is 150 basis points.
    AcqRevenue("C0000001", "20261101", "3100.40", "45.00");
    // 999.50 reported against 1000 of gateway sales is -0.50.
    AcqRevenue("C0000002", "20261101", "999.50", "5.00");
    AcqRevenue("C0000002", "20261201", "1.00", "1.00");  // December
    AcqRevenue("C0000002", "20261031", "1.00", "1.00");  // October
    AcqRevenue("A0000009", "20261101", "10.00", "10.00");
  }

  // PayFac merchants of the cost and profit analyses.
  void PayFac() {
    // The only cargo holding NotDefEmerg=Y, and the only row the cost analysis marks as emerging.
    Merchant({.id = "A0000001", .name = "Emerg One", .cargo = "NotDefEmerg=Y"});
    Merchant({.id = "A0000002", .name = "Profit Two"});
    Merchant({.id = "A0000003", .name = "Profit Three"});
    Merchant({.id = "A0000004", .name = "Profit Four"});
    Merchant({.id = "A0000005", .name = "Profit Five"});
    // A0000003 gets no sale, so its cost stands against zero sales.
    Sale("A0000001", "2026-11-05 10:00:00", "1000.00");
    Sale("A0000002", "2026-11-05 10:00:00", "2000.00");
    Sale("A0000004", "2026-11-05 10:00:00", "300.00");
    Sale("A0000005", "2026-11-05 10:00:00", "500.00");
    // November costs of 15 + 5 = 20 against 1000 of sales give a rate of 2.
    Cost("A0000001", "20261101", "15.00");
    Cost("A0000001", "20261130", "5.00");
    Cost("A0000001", "20261201", "99.00");  // December
    Cost("A0000002", "20261110", "30.00");
    Cost("A0000003", "20261110", "10.00");
    Cost("A0000005", "20261110", "12.50");
    // Two November statements, CARD 50 and RENT 10, make a revenue of 60.
    Statement("A0000001", "CARD", "20261101", "50.00");
    Statement("A0000001", "RENT", "20261101", "10.00");
    Statement("A0000001", "CARD", "20261001", "70.00");  // October
    Statement("A0000002", "CARD", "20261101", "40.00");
  }
};

// Rows are keyed by their first element; the lookup takes the first row with that key ("A" gives
// 1, not 3) and returns the element at the given 1-based position, or position 2 when none is
// given, and 0 when the key or position is missing.
TEST(RevReportLookup, GrGetValue) {
  const Array rows{Value(Array{Value("A"), Value(1), Value("x")}),
                   Value(Array{Value("B"), Value(2), Value("y")}),
                   Value(Array{Value("A"), Value(3), Value("z")})};
  EXPECT_EQ(GRGETVALUE(rows, Value("A")), Value(1));
  EXPECT_EQ(GRGETVALUE(rows, Value("B"), 3), Value("y"));
  EXPECT_EQ(GRGETVALUE(rows, Value("C")), Value(0));
  EXPECT_EQ(GRGETVALUE(rows, Value("A"), 9), Value(0));
}

TEST_F(RevReport, AcquirerRevenueAnalysis) {
  ClassA();
  const AcqRevAnalysis d = REVACQREVENUEDATA("202611");
  // C0000001 to C0000004; A0000009 is not status C.
  ASSERT_EQ(d.rows.size(), 4u);
  // By basis points; ties keep the Visa merchant number order.
  EXPECT_EQ(d.rows[0].merchId, "C0000001");
  EXPECT_EQ(d.rows[0].gatewaySales, D("3000"));  // Oct 31 23:30 in, Nov 30 out
  EXPECT_EQ(d.rows[0].reported, "+100");
  EXPECT_EQ(d.rows[0].bps, D("150"));
  EXPECT_EQ(d.rows[0].mid, "111");  // shared with a merchant that is not Class A
  EXPECT_EQ(d.rows[1].merchId, "C0000002");
  EXPECT_EQ(d.rows[1].reported, "-1");  // -0.50 rounds away from zero
  EXPECT_EQ(d.rows[1].residual, D("5"));
  EXPECT_EQ(d.rows[1].mid, "222*");
  // C0000004 and C0000003 both have 0 basis points, and the empty Visa number sorts before "222".
  EXPECT_EQ(d.rows[2].merchId, "C0000004");
  EXPECT_EQ(d.rows[2].reported, "0");
  EXPECT_EQ(d.rows[2].mid, "");
  EXPECT_EQ(d.rows[3].merchId, "C0000003");  // no acquirer revenue: negative, no residual
  EXPECT_EQ(d.rows[3].reported, "-250");
  EXPECT_TRUE(d.rows[3].residual.IsZero());
  // Sales are 3000 + 1000 + 250; C0000002's October and December rows stay out, so the residuals
  // are 45 + 5.
  EXPECT_EQ(d.totalSales, D("4250"));
  EXPECT_EQ(d.totalResidual, D("50"));

  // The full run takes its month from this answer, and its printed output must match the kept
  // dump.
  op->Answer("November 2026");
  REVACQUIERREVENUE();
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(op->status.front(), "Building Acquirer Revenue Report");
  ExpectKept("rev_acquirer_revenue.txt", Dump(*sink));
}

TEST_F(RevReport, AcquirerCostAnalysis) {
  PayFac();
  const AcqCostAnalysis d = REVACQCOSTDATA("202611");
  ASSERT_EQ(d.rows.size(), 4u);  // A0000004 has no cost lines
  // Rows run from highest rate down: A0000005 12.50/500 = 2.5, A0000001 20/1000 = 2, A0000002
  // 30/2000 = 1.5, A0000003 10 over no sales = 0.
  EXPECT_EQ(d.rows[0].merchId, "A0000005");
  EXPECT_EQ(d.rows[0].rate, D("2.5"));
  EXPECT_EQ(d.rows[1].merchId, "A0000001");
  EXPECT_EQ(d.rows[1].cost, D("20"));
  EXPECT_TRUE(d.rows[1].emerging);
  EXPECT_FALSE(d.rows[0].emerging);
  EXPECT_EQ(d.rows[3].merchId, "A0000003");
  EXPECT_TRUE(d.rows[3].rate.IsZero());  // cost without sales
  // 20 + 30 + 10 + 12.50; the December 99 is outside the month.
  EXPECT_EQ(d.totalCost, D("72.50"));
  // The middle of four rates is the second.
  EXPECT_EQ(d.MiddleRate(), D("2"));

  op->Answer("November 2026");
  REVACQUIRERCOST();
  ASSERT_TRUE(sink->ended);
  // One empty row parts each group's total from what follows it, as it
  // parts the last merchant from the total.
  auto rowOf = [&](const std::string& text) {
    // Gives the row of the first item in Texts(1) whose text matches, or -1 when none does.
    for (const auto& t : sink->Texts(1))
      if (t.text == text) return t.row;
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(rowOf("For-Profit Merchants") - rowOf("Emerging Total"),
                   rowOf("Emerging Total") - rowOf("A0000001"));
  ExpectKept("rev_acquirer_cost.txt", Dump(*sink));

  // A month without cost lines.
  sink->started = false;
  // Only the December cost row is left, so November has no cost lines.
  Exec("DELETE FROM merchcost WHERE `Date`<'20261201'");
  op->Answer("November 2026");
  REVACQUIRERCOST();
  EXPECT_TRUE(op->Saw("There are no merchants with acquirer cost records\r\nin the selected month"));
  // The message replaces the print, so no document is started.
  EXPECT_FALSE(sink->started);
}

TEST(RevReportMiddle, MiddleRowCountsFromOne) {
  // Row n / 2 rounded down, never before the first.
  for (auto [n, middle] : {std::pair{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}) {
    AcqCostAnalysis a;
    // Row k holds rate 100 - k, so the middle row's rate is 100 - middle; for n = 5, row 2 holds
    // 98.
    for (int i = 1; i <= n; ++i) a.rows.push_back(AcqCostRow{.rate = Decimal(100 - i)});
    EXPECT_EQ(a.MiddleRate(), Decimal(100 - middle)) << n;
  }
  // With no rows, the middle rate is zero.
  EXPECT_TRUE(AcqCostAnalysis{}.MiddleRate().IsZero());
}

TEST_F(RevReport, GrossProfitabilityPayFac) {
  PayFac();
  // The last argument false orders rows by basis points; true, used below, orders them by profit.
  GrossProfit d = REVGROSSPROFITDATA("202611", false, false);
  ASSERT_EQ(d.rows.size(), 5u);
  // Basis points: A0000001 40/1000 = 400, A0000002 (40 - 30)/2000 = 50, A0000003 (no sales) and
  // A0000004 (no revenue or cost) 0, and A0000005 -12.50/500 = -250.
  const char* byBps[] = {"A0000001", "A0000002", "A0000003", "A0000004", "A0000005"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.rows[i].merchId, byBps[i]);
  EXPECT_EQ(d.rows[0].revenue, D("60"));  // both statements of November
  EXPECT_EQ(d.rows[0].profit, D("40"));
  EXPECT_EQ(d.rows[0].bps, D("400"));
  EXPECT_EQ(d.rows[4].bps, D("-250"));
  // 40 + 10 - 10 + 0 - 12.50.
  EXPECT_EQ(d.totalProfit, D("27.50"));
  // Merchants with sales (all but A0000003), with revenue (A0000001 and A0000002) and with costs
  // (all but A0000004).
  EXPECT_EQ(d.salesCount, 4);
  EXPECT_EQ(d.revenueCount, 2);
  EXPECT_EQ(d.costsCount, 4);
  // 27.50 of profit over 3800 of total sales is 72.37 basis points, shown as 72.
  EXPECT_EQ(d.OverallBps(), D("72"));
  d = REVGROSSPROFITDATA("202611", false, true);
  // By profit: 40, 10, 0, -10, -12.50.
  const char* byProfit[] = {"A0000001", "A0000002", "A0000004", "A0000003", "A0000005"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.rows[i].merchId, byProfit[i]);

  op->status.clear();
  // The first answer picks the merchant group and the sort order; the second picks the month.
  op->Answer("Active (PayFac)|Gross Profit");
  op->Answer("November 2026");
  REVGROSSPROFIT();
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(op->shown.front().title, "Gross Profit Analysis");
  // One status for each collecting step, then "Building Report", and an empty status at the end.
  EXPECT_EQ(op->status, (std::vector<std::string>{"Collecting Sales", "Collecting Revenue",
                                                  "Collecting Costs", "Building Report", ""}));
  ExpectKept("rev_gross_profit.txt", Dump(*sink));
}

TEST_F(RevReport, GrossProfitabilityClassAHasNoCosts) {
  ClassA();
  Cost("C0000001", "20261110", "33.00");
  // The second argument true selects Class A, whose costs stay zero even with the 33.00 cost just
  // inserted.
  const GrossProfit d = REVGROSSPROFITDATA("202611", true, false);
  ASSERT_EQ(d.rows.size(), 4u);
  for (const auto& r : d.rows) EXPECT_TRUE(r.costs.IsZero()) << r.merchId;
  EXPECT_EQ(d.rows[0].merchId, "C0000001");
  // Class A revenue is the acquirer residual: 45 for C0000001 and 5 for C0000002, 50 in all.
  EXPECT_EQ(d.rows[0].revenue, D("45"));
  EXPECT_EQ(d.costsCount, 1);  // no merchant has costs: divide by 1
  EXPECT_EQ(d.totalRevenue, D("50"));

  op->Answer("Class A|Basis Points");
  op->Answer("November 2026");
  REVGROSSPROFIT();
  ASSERT_TRUE(sink->ended);
  EXPECT_NE(sink->FindText("November 2026 - Class A"), nullptr);
  // Cancelling the input window asks nothing more.
  sink->started = false;
  op->Answer("<cancel>");
  const size_t asked = op->shown.size();
  REVGROSSPROFIT();
  // Only the cancelled input window was shown: no month question followed and nothing was printed.
  EXPECT_EQ(op->shown.size(), asked + 1);
  EXPECT_FALSE(sink->started);
}

TEST_F(RevReport, PlatformFeesByPlatform) {
  // Done before the terminal rows are inserted, so the lookups below see them.
  GATEWAYCACHEDROP();
  // T0000001 names its platform in Settings, T0000002 has empty Settings, and T0000003's Settings
  // is the name of a placeholder whose Data holds the platform.
  Exec("INSERT INTO gateway.TermInfo (TerminalID, Active, ISO, Settings) VALUES "
       "('T0000001',1,'ISO1','PLATFORM=Kreezee'),('T0000002',1,'ISO1',''),"
       "('T0000003',1,'ISO1','#P')");
  Exec("INSERT INTO gateway.placeholders (Name, Data, History) VALUES ('#P','PLATFORM=Linked','')");
  Merchant({.id = "A0000001", .name = "Fees"});
  const char* in = "2026-11-10 12:00:00";
  Tran({.merch = "A0000001", .dateTime = in, .amount = "10", .pinPad = "T0000001", .iso = "0.10",
        .haul = "0.05"});
  // A lowercase terminal id still counts for T0000001.
  Tran({.merch = "A0000001", .type = "PURC", .dateTime = in, .amount = "10", .pinPad = "t0000001",
        .iso = "0.10", .haul = "0.05"});
  Tran({.merch = "A0000001", .type = "RETU", .dateTime = in, .amount = "10", .pinPad = "T0000001",
        .iso = "0.10"});  // refunds add
  Tran({.merch = "A0000001", .dateTime = in, .amount = "10", .pinPad = "T0000002", .iso = "0.20"});
  Tran({.merch = "A0000001", .type = "POST", .dateTime = in, .amount = "10", .pinPad = "POS99",
        .haul = "0.30"});
  Tran({.merch = "A0000001", .dateTime = in, .amount = "10", .pinPad = "T0000003", .iso = "1.00"});
  // A row without fees is not counted as a charge.
  Tran({.merch = "A0000001", .dateTime = in, .amount = "10", .pinPad = "T0000001"});  // no fees
  // Voided rows, PREA rows and rows outside calendar November stay out even when they carry fees.
  Tran({.merch = "A0000001", .dateTime = in, .amount = "10", .voided = true, .pinPad = "T0000001",
        .iso = "9"});
  Tran({.merch = "A0000001", .type = "PREA", .dateTime = in, .amount = "10", .pinPad = "T0000001",
        .iso = "9"});
  Tran({.merch = "A0000001", .dateTime = "2026-10-31 23:30:00", .amount = "10",
        .pinPad = "T0000001", .iso = "9"});  // calendar month here
  Tran({.merch = "A0000001", .dateTime = "2026-12-01 00:00:00", .amount = "10",
        .pinPad = "T0000001", .iso = "9"});

  const auto fees = PLATFEESBYPLATFORM(SELMONTHPERIOD(Date::FromYMD(2026, 11, 1)));
  // First platform: three rows, ISO fees 3 × 0.10 = 0.30 and haulage fees 2 × 0.05 = 0.10.
  ASSERT_EQ(fees.size(), 4u);
  EXPECT_EQ(fees[0].platform, "Kreezee");
  EXPECT_EQ(fees[0].count, 3);
  EXPECT_EQ(fees[0].isoFees, D("0.30"));
  EXPECT_EQ(fees[0].haulageFees, D("0.10"));
  EXPECT_EQ(fees[1].platform, "Linked");  // from the terminal's profile
  EXPECT_EQ(fees[2].platform, "POS99");   // not a gateway terminal
  // T0000002's empty settings name no platform.
  EXPECT_EQ(fees[3].platform, "Unassigned");

  op->Answer("November 2026");
  PLATFORMFEES();
  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown.back().title, "Platform Fees/Charges");
  // Each line's total is ISO plus haulage fees, so the first line is 0.30 + 0.10 = 0.40.
  EXPECT_EQ(op->shown.back().text,
            "Platform Fees/Charges for November 2026\r\n\r\n"
            "Kreezee - 3 charges totalling $0.40\r\n"
            "Linked - 1 charges totalling $1.00\r\n"
            "POS99 - 1 charges totalling $0.30\r\n"
            "Unassigned - 1 charges totalling $0.20");
  // Removing every fee-bearing row from November on leaves nothing to report.
  Exec("DELETE FROM `transaction` WHERE ISOFee+HaulageFee>0 AND `DateTime`>='2026-11-01'");
  op->Answer("November 2026");
  PLATFORMFEES();
  EXPECT_EQ(op->shown.back().text, "No Platform Fees/Charges found for the selected period");
}

}  // namespace
