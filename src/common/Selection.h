#pragma once
// Report periods: the spans of time the period pickers offer (months,
// calendar quarters, 14-day periods, years, free ranges) and the period
// array each picker returns. Pure: today and the first transaction's date
// are passed in; the shell's pickers ask the operator.
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Value.h"

// {start, end, caption, code, extra}, or empty when the operator cancelled
// (callers test for fewer than three elements). The end is exclusive (the
// first moment after the span) except for a date range, whose end is the
// span's last second.
using ReportPeriod = Array;

// ---- Months ----
// First days of the months offered, newest first: last month back to the
// earliest month that starts on or after the first transaction minus 30 days.
std::vector<Date> SELMONTHLIST(const Date& today, const Date& firstTran);
// "November 2026".
std::string SELMONTHCAPTION(const Date& monthStart);
// Start and end as "YYYYMMDD" texts, caption, code MONTHLABEL (MSNOV26; ""
// for the last-month form) and the date of the 5th of the next month.
ReportPeriod SELMONTHPERIOD(const Date& monthStart, bool lastMonthForm = false);

// ---- Calendar quarters ----
// First days of the complete quarters, oldest first, from the quarter of the
// first transaction; a quarter is complete once the next one has begun.
std::vector<Date> SELQUARTERLIST(const Date& today, const Date& firstTran);
// "Q3 / 2005 (Jul-Sep)".
std::string SELQUARTERLINE(const Date& quarterStart);
// Caption "Third Quarter 2005 (Jul-Sep)"; code the start text again.
ReportPeriod SELQUARTERPERIOD(const Date& quarterStart);

// ---- 14-day periods from 2005-09-19 (period 1) ----
Date SELPERIODSTART(int number);
// Numbers of the periods that are over (first day on or before today - 14),
// newest first.
std::vector<int> SELPERIODLIST(const Date& today);
// "Period 1 - 09/19/05 to 10/02/05".
std::string SELPERIODCAPTION(int number);
// Extra: the first day + 17 days.
ReportPeriod SELPERIODPERIOD(int number, const std::string& code);

// ---- Free range: date-time texts from 000000 of the first day to 235959 of the last ----
ReportPeriod SELRANGEPERIOD(const Date& from, const Date& to);

// ---- Calendar years ----
// Last year back to the year after the first transaction's, newest first.
std::vector<int> SELYEARLIST(const Date& today, const Date& firstTran);
// Start and end are dates (January 1 of the year and of the next).
ReportPeriod SELYEARPERIOD(int year);

// A statement condition on a period: the text with numbered placeholders
// ("%1", "%2" from `firstPlaceholder`, for SQLSUBSTITUTE) and their values,
// so no date is pasted into the text. An exclusive end gives "<"; a range's
// 14-character end gives "<=" with the full date-time. The column is a name
// from code ("DateTime", "t.DateTime"); anything else throws
// std::invalid_argument.
struct SqlCondition {
  std::string text;
  Array values;
};
SqlCondition SELDATESQL(const ReportPeriod& period, const std::string& column = "DateTime",
                        int firstPlaceholder = 1);
