/*
 * Checks the report-period pickers. Each list call turns today and the first transaction's date
 * into the choices offered. Each period call turns one choice into a five-field ReportPeriod.
 * SELDATESQL turns a period into condition text with numbered placeholders, plus the start and end
 * values to bind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/Selection.h"

namespace {

Date D(int y, int m, int d) {
  return Date::FromYMD(y, m, d);
}

TEST(MonthPicker, ListRunsFromLastMonthBackToTheFirstTransaction) {
  // With today at 2026-12-13 and the first transaction on 2005-03-15, the unfinished month is left
  // out, so November 2026 leads. March 2005 through November 2026 is 10 + 240 + 11 = 261 months.
  const auto months = SELMONTHLIST(D(2026, 12, 13), D(2005, 3, 15));
  ASSERT_FALSE(months.empty());
  EXPECT_EQ(months.front(), D(2026, 11, 1));
  EXPECT_EQ(months.back(), D(2005, 3, 1));
  EXPECT_EQ(months.size(), 261u);
  EXPECT_EQ(SELMONTHCAPTION(months.front()), "November 2026");
  EXPECT_EQ(SELMONTHCAPTION(months.back()), "March 2005");

  // Months starting on or after the first transaction minus 30 days.
  EXPECT_EQ(SELMONTHLIST(D(2026, 12, 13), D(2005, 3, 31)).back(), D(2005, 3, 1));
  // 2005-04-01 minus 30 days is 2005-03-02, which is after March 1, so April is the oldest month.
  // From 2005-03-31 the bound is March 1, so March stays.
  EXPECT_EQ(SELMONTHLIST(D(2026, 12, 13), D(2005, 4, 1)).back(), D(2005, 4, 1));
  // Without a first transaction (no connection: today), only last month.
  EXPECT_EQ(SELMONTHLIST(D(2026, 12, 13), D(2026, 12, 13)), (std::vector<Date>{D(2026, 11, 1)}));
}

TEST(MonthPicker, Periods) {
  EXPECT_EQ(SELMONTHPERIOD(D(2026, 11, 1)),
            (ReportPeriod{Value("20261101"), Value("20261201"), Value("November 2026"),
                          Value("MSNOV26"), Value(D(2026, 12, 5))}));
  EXPECT_EQ(SELMONTHPERIOD(D(2026, 11, 1), true),
            (ReportPeriod{Value("20261101"), Value("20261201"), Value("November 2026"), Value(""),
                          Value(D(2026, 12, 5))}));
  // December runs into the next year.
  EXPECT_EQ(SELMONTHPERIOD(D(2026, 12, 1))[1], Value("20270101"));
  EXPECT_EQ(SELMONTHPERIOD(D(2026, 12, 1))[4], Value(D(2027, 1, 5)));
}

TEST(QuarterPicker, CompleteQuartersOnly) {
  // Quarters run oldest first and only complete ones count. On 2026-11-20 Q4 is still running, so
  // Q3 2026 is last; on 2027-01-01 Q4 2026 appears.
  auto q = SELQUARTERLIST(D(2026, 11, 20), D(2005, 8, 15));
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(SELQUARTERLINE(q.front()), "Q3 / 2005 (Jul-Sep)");
  EXPECT_EQ(SELQUARTERLINE(q.back()), "Q3 / 2026 (Jul-Sep)");
  EXPECT_EQ(SELQUARTERLINE(SELQUARTERLIST(D(2027, 1, 1), D(2005, 8, 15)).back()),
            "Q4 / 2026 (Oct-Dec)");
  EXPECT_EQ(SELQUARTERLINE(SELQUARTERLIST(D(2026, 12, 31), D(2005, 8, 15)).back()),
            "Q3 / 2026 (Jul-Sep)");
  // The first transaction's own quarter is still running: nothing yet.
  EXPECT_TRUE(SELQUARTERLIST(D(2026, 11, 20), D(2026, 11, 20)).empty());

  EXPECT_EQ(SELQUARTERPERIOD(D(2026, 10, 1)),
            (ReportPeriod{Value("20261001"), Value("20270101"),
                          Value("Fourth Quarter 2026 (Oct-Dec)"), Value("20261001"), Value("")}));
  EXPECT_EQ(SELQUARTERPERIOD(D(2025, 4, 1))[2], Value("Second Quarter 2025 (Apr-Jun)"));
}

TEST(PeriodPicker, FourteenDayPeriods) {
  // Period 1 starts 2005-09-19 and each period runs 14 days, so period 3 spans 10-17 up to 10-31.
  // A period is listed from its exclusive end date on, hence nothing on 10-02.
  EXPECT_TRUE(SELPERIODLIST(D(2005, 10, 2)).empty());
  EXPECT_EQ(SELPERIODLIST(D(2005, 10, 3)), std::vector<int>{1});
  EXPECT_EQ(SELPERIODLIST(D(2005, 10, 31)), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(SELPERIODLIST(D(2005, 10, 30)), (std::vector<int>{2, 1}));
  EXPECT_EQ(SELPERIODSTART(3), D(2005, 10, 17));

  // The caption shows the last included day, 10/02/05, while the end value 20051003 is exclusive.
  EXPECT_EQ(SELPERIODPERIOD(1, "PER1"), (ReportPeriod{Value("20050919"), Value("20051003"),
                                                      Value("Period 1 - 09/19/05 to 10/02/05"),
                                                      Value("PER1"), Value(D(2005, 10, 6))}));
}

TEST(RangePicker, EndIsTheLastSecondOfTheLastDay) {
  EXPECT_EQ(SELRANGEPERIOD(D(2026, 12, 1), D(2026, 12, 1)),
            (ReportPeriod{Value("20261201000000"), Value("20261201235959"),
                          Value("12/01/26 to 12/01/26"), Value(""), Value("")}));
}

TEST(YearPicker, PastYearsAfterTheFirstTransactionsYear) {
  // Only years after the first transaction's year and before the current one are listed. With a
  // first transaction in 2022 and today in 2026, that gives 2025 down to 2023.
  EXPECT_EQ(SELYEARLIST(D(2026, 12, 14), D(2022, 3, 15)), (std::vector<int>{2025, 2024, 2023}));
  EXPECT_TRUE(SELYEARLIST(D(2026, 12, 14), D(2025, 3, 15)).empty());
  EXPECT_EQ(SELYEARPERIOD(2025), (ReportPeriod{Value(D(2025, 1, 1)), Value(D(2026, 1, 1)),
                                               Value("Calendar Year 2025"), Value(""), Value("")}));
}

TEST(SelDateSql, PlaceholdersAndValuesNotPastedDates) {
  SqlCondition year = SELDATESQL(SELYEARPERIOD(2025));
  EXPECT_EQ(year.text, "DateTime>=%1 AND DateTime<%2");
  EXPECT_EQ(year.values, (Array{Value("20250101"), Value("20260101")}));

  // The third argument numbers the placeholders from %3, so this condition can follow others that
  // already use %1 and %2.
  SqlCondition month = SELDATESQL(SELMONTHPERIOD(D(2026, 11, 1)), "t.PostDate", 3);
  EXPECT_EQ(month.text, "t.PostDate>=%3 AND t.PostDate<%4");
  EXPECT_EQ(month.values, (Array{Value("20261101"), Value("20261201")}));

  // A range's end belongs to it.
  SqlCondition range = SELDATESQL(SELRANGEPERIOD(D(2026, 12, 1), D(2026, 12, 5)));
  EXPECT_EQ(range.text, "DateTime>=%1 AND DateTime<=%2");
  EXPECT_EQ(range.values, (Array{Value("20261201000000"), Value("20261205235959")}));

  // A column name with blanks, quoting, a leading digit or a misplaced dot throws, and so does a
  // period with no dates.
  for (const char* bad : {"", "DateTime; DROP TABLE x", "Date Time", "1abc", "a..b", "x.", "`x`"}) {
    EXPECT_THROW(SELDATESQL(SELYEARPERIOD(2025), bad), std::invalid_argument) << bad;
  }
  EXPECT_THROW(SELDATESQL(ReportPeriod{}), std::invalid_argument);
}

}  // namespace
