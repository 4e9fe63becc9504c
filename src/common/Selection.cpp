/*
 * Builds, from today's date and the first transaction's date, the periods a picker offers, and
 * turns a chosen start or number into the period array reports read. Each family has a list
 * function, a caption function and a PERIOD function giving {start, end, caption, code, extra}.
 * SELDATESQL turns any such array into a statement condition whose bounds go in as placeholder
 * values.
 */
#include "common/Selection.h"

#include <cctype>
#include <stdexcept>

#include "common/MiscProc.h"

namespace {

const char* const kQuarterNames[] = {"First", "Second", "Third", "Fourth"};
const char* const kQuarterMonths[] = {"(Jan-Mar)", "(Apr-Jun)", "(Jul-Sep)", "(Oct-Dec)"};

// Months 1-3 give 0, 4-6 give 1 and so on; month 8 gives 7 / 3 = 2.
int QuarterIndex(const Date& d) {
  return (d.Month() - 1) / 3;
}

// Period 1 starts on this day; SELPERIODSTART and SELPERIODLIST both count from it.
Date PeriodBase() {
  return Date::FromYMD(2005, 9, 19);
}

// A name from code: letters, digits and "_", optionally "table.column".
bool IsColumnName(const std::string& s) {
  if (s.empty()) return false;
  // Each dot-separated part must start with a letter or "_", may hold digits after that, and may
  // not be empty: "t.DateTime" passes, "1a", ".a", "a..b" and "a." fail. SELDATESQL pastes the
  // name into the statement text, so only this shape gets through.
  bool partStart = true;
  for (char c : s) {
    if (c == '.') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) || c == '_';
    if (!(letter || (!partStart && std::isdigit(static_cast<unsigned char>(c))))) return false;
    partStart = false;
  }
  return !partStart;
}

// The text a period bound is compared as: "YYYYMMDD" of a date or of an
// 8-character text, a 14-character date-time text as it is.
std::string BoundText(const Value& v) {
  if (v.IsDate()) return v.DateValue().Text8();
  // A text shorter than 8 characters comes back whole; a value that is neither date nor text gives
  // "".
  if (v.IsText()) return v.Text().size() >= 14 ? v.Text().substr(0, 14) : v.Text().substr(0, 8);
  return std::string();
}

}  // namespace

// ---- Months ----

std::vector<Date> SELMONTHLIST(const Date& today, const Date& firstTran) {
  std::vector<Date> months;
  // Last month's first day goes in before the loop, so the list is never empty even when
  // `earliest` lies after it.
  Date month = today.FirstOfMonth().AddMonths(-1);
  months.push_back(month);  // last month is always offered
  // With no first transaction, `earliest` is 30 days before today, which no month before last
  // reaches, so only last month is offered.
  const Date earliest = (firstTran.IsEmpty() ? today : firstTran).AddDays(-30);
  for (month = month.AddMonths(-1); month >= earliest; month = month.AddMonths(-1)) {
    months.push_back(month);
  }
  return months;
}

std::string SELMONTHCAPTION(const Date& monthStart) {
  return MONTHNAME(monthStart) + " " + std::to_string(monthStart.Year());
}

ReportPeriod SELMONTHPERIOD(const Date& monthStart, bool lastMonthForm) {
  const Date start = monthStart.FirstOfMonth();
  const Date next = start.AddMonths(1);
  // The end is the next month's first day, exclusive; the extra is that day + 4.
  return ReportPeriod{Value(start.Text8()), Value(next.Text8()), Value(SELMONTHCAPTION(start)),
                      Value(lastMonthForm ? std::string() : MONTHLABEL(start)),
                      Value(next.AddDays(4))};
}

// ---- Calendar quarters ----

std::vector<Date> SELQUARTERLIST(const Date& today, const Date& firstTran) {
  std::vector<Date> quarters;
  const Date first = firstTran.IsEmpty() ? today : firstTran;
  // Starts at the quarter holding the first transaction; a quarter is pushed only once the quarter
  // after it has begun, so a first transaction in the current quarter gives an empty list.
  Date q = Date::FromYMD(first.Year(), QuarterIndex(first) * 3 + 1, 1);
  for (; q.AddMonths(3) <= today; q = q.AddMonths(3)) quarters.push_back(q);
  return quarters;
}

std::string SELQUARTERLINE(const Date& quarterStart) {
  const int q = QuarterIndex(quarterStart);
  return "Q" + std::to_string(q + 1) + " / " + std::to_string(quarterStart.Year()) + " " +
         kQuarterMonths[q];
}

ReportPeriod SELQUARTERPERIOD(const Date& quarterStart) {
  const int q = QuarterIndex(quarterStart);
  // Any day of the quarter is moved to its first day; the code is that day's text and the extra is
  // empty.
  const Date start = Date::FromYMD(quarterStart.Year(), q * 3 + 1, 1);
  const std::string caption = std::string(kQuarterNames[q]) + " Quarter " +
                              std::to_string(start.Year()) + " " + kQuarterMonths[q];
  return ReportPeriod{Value(start.Text8()), Value(start.AddMonths(3).Text8()), Value(caption),
                      Value(start.Text8()), Value("")};
}

// ---- 14-day periods ----

Date SELPERIODSTART(int number) {
  // Period n starts 14 x (n - 1) days after the base: period 1 on the base, period 3 on the base +
  // 28.
  return PeriodBase().AddDays(14 * (number - 1));
}

std::vector<int> SELPERIODLIST(const Date& today) {
  std::vector<int> numbers;
  // Days from the base to today - 14; a period is over when it starts no later than that day, and
  // a negative count means none is. Example: 27 days gives 27 / 14 + 1 = 2, listed as 2, 1.
  const int days = today.AddDays(-14) - PeriodBase();
  if (days < 0) return numbers;
  for (int n = days / 14 + 1; n >= 1; --n) numbers.push_back(n);
  return numbers;
}

std::string SELPERIODCAPTION(int number) {
  const Date start = SELPERIODSTART(number);
  // The caption's last day is start + 13, inclusive, while the period's end is start + 14,
  // exclusive.
  return "Period " + std::to_string(number) + " - " + start.Display() + " to " +
         start.AddDays(13).Display();
}

ReportPeriod SELPERIODPERIOD(int number, const std::string& code) {
  const Date start = SELPERIODSTART(number);
  return ReportPeriod{Value(start.Text8()), Value(start.AddDays(14).Text8()),
                      Value(SELPERIODCAPTION(number)), Value(code), Value(start.AddDays(17))};
}

// ---- Free range ----

ReportPeriod SELRANGEPERIOD(const Date& from, const Date& to) {
  // The end is the last second of `to`, which SELDATESQL compares with "<="; the order of `from`
  // and `to` is not checked.
  return ReportPeriod{Value(from.Text8() + "000000"), Value(to.Text8() + "235959"),
                      Value(from.Display() + " to " + to.Display()), Value(""), Value("")};
}

// ---- Calendar years ----

std::vector<int> SELYEARLIST(const Date& today, const Date& firstTran) {
  std::vector<int> years;
  const int first = (firstTran.IsEmpty() ? today : firstTran).Year();
  // Counts down from the year before today's and stops before the first transaction's year: a
  // first year of Y - 3 gives Y - 1, Y - 2; a first transaction last year or this year gives none.
  for (int y = today.Year() - 1; y > first; --y) years.push_back(y);
  return years;
}

ReportPeriod SELYEARPERIOD(int year) {
  // The bounds are Date values; BoundText turns them into "YYYYMMDD" texts for SELDATESQL.
  return ReportPeriod{Value(Date::FromYMD(year, 1, 1)), Value(Date::FromYMD(year + 1, 1, 1)),
                      Value("Calendar Year " + std::to_string(year)), Value(""), Value("")};
}

// ---- Statement condition ----

SqlCondition SELDATESQL(const ReportPeriod& period, const std::string& column,
                        int firstPlaceholder) {
  if (!IsColumnName(column))
    throw std::invalid_argument("SELDATESQL: not a column name: " + column);
  if (period.size() < 2) throw std::invalid_argument("SELDATESQL: not a period");
  const std::string start = BoundText(period[0]);
  const std::string end = BoundText(period[1]);
  // A range's end is its last second and belongs to the span.
  const char* endOp = end.size() == 14 ? "<=" : "<";
  // With firstPlaceholder 3 and an 8-character end this gives "DateTime>=%3 AND DateTime<%4" with
  // the values {start, end}.
  const std::string p1 = "%" + std::to_string(firstPlaceholder);
  const std::string p2 = "%" + std::to_string(firstPlaceholder + 1);
  return SqlCondition{column + ">=" + p1 + " AND " + column + endOp + p2,
                      Array{Value(start), Value(end)}};
}
