#pragma once
// The period pickers: the operator chooses a month, a calendar quarter, a
// 14-day period, a calendar year or a free date range, and gets the
// ReportPeriod (common/Selection.h) that reports and runs turn into
// statement conditions (SELDATESQL), captions and file names. An empty array
// means the operator cancelled.
#include <string>

#include "common/Selection.h"

// The date of the company's first transaction: today without a connection,
// 2005-01-01 when there is none or it is dated before 2001.
Date SELFIRSTTRAN();

ReportPeriod SELECTMONTH(const std::string& title = "Select the Month to Report",
                         bool lastMonth = false);
ReportPeriod SELECTQUARTER(const std::string& title = "Select the Quarter to Report");
// `latest` is a logical; any other value (a caller's title) counts as false
// and gives the list.
ReportPeriod SELECTPERIOD(const Value& latest = Value(false));
// The window "DateRange" with two calendars (start preset to yesterday
// minus 30 days, end to yesterday); an end before the start is refused and
// the window stays open. Without the window (a scripted operator) a form
// asks for both dates.
ReportPeriod SELECTRANGE(const std::string& caption = "Select Start and End Date");
ReportPeriod SELECTYEAR(const std::string& title = "Select a Calendar Year");
// True and the date updated when the operator confirmed with a date.
bool SELECTDATE(const std::string& title, Date& date);
