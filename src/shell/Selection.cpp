#include "shell/Selection.h"

#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"

namespace {

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

}  // namespace

Date SELFIRSTTRAN() {
  if (!CONNECTSQL()) return Today();
  // MIN over the DateTime index reads one index entry, not the table.
  const Value first = SQLGETVALUE("SELECT MIN(`DateTime`) FROM `transaction`");
  const Date d = first.IsDate() ? first.DateValue() : SQLTODATE(first.Text());
  if (d.IsEmpty() || d.Year() < 2001) return Date::FromYMD(2005, 1, 1);
  return d;
}

ReportPeriod SELECTMONTH(const std::string& title, bool lastMonth) {
  const Date today = Today();
  if (lastMonth) return SELMONTHPERIOD(today.FirstOfMonth().AddMonths(-1), true);
  const std::vector<Date> months = SELMONTHLIST(today, SELFIRSTTRAN());
  std::vector<std::string> captions;
  for (const Date& m : months) captions.push_back(SELMONTHCAPTION(m));
  const int choice = GETSEL(captions, title);
  if (choice < 1) return {};
  return SELMONTHPERIOD(months[choice - 1]);
}

ReportPeriod SELECTQUARTER(const std::string& title) {
  const std::vector<Date> quarters = SELQUARTERLIST(Today(), SELFIRSTTRAN());
  std::vector<std::string> lines;
  for (const Date& q : quarters) lines.push_back(SELQUARTERLINE(q));
  const int choice = GETSEL(lines, title, false);
  if (choice < 1) return {};
  return SELQUARTERPERIOD(quarters[choice - 1]);
}

ReportPeriod SELECTPERIOD(const Value& latest) {
  const std::vector<int> numbers = SELPERIODLIST(Today());
  if (numbers.empty()) return {};
  if (latest.IsLogical() && latest.Logical()) {
    return SELPERIODPERIOD(numbers.front(), "PER" + std::to_string(numbers.front()));
  }
  SelPairs pairs;
  for (int n : numbers) pairs.emplace_back(SELPERIODCAPTION(n), false);
  if (!GETSELMULTI(pairs, "Select Period for Report")) return {};
  // The newest marked line gives the period; its code is its place in the list.
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].second) return SELPERIODPERIOD(numbers[i], "PD" + std::to_string(i + 1));
  }
  return {};
}

ReportPeriod SELECTRANGE(const std::string& caption) {
  Date from = Today().AddDays(-31);
  Date to = Today().AddDays(-1);
  if (OperatorWindows* windows = OPERATORWINDOWS()) {
    // The window refuses an end before the start and stays open itself.
    const auto range = windows->DateRange(DateRangeRequest{caption, from, to});
    if (!range || range->first.IsEmpty() || range->second.IsEmpty() || range->second < range->first)
      return {};
    return SELRANGEPERIOD(range->first, range->second);
  }
  // Without the two-calendar window: a form with both dates, asked again
  // until the end is not before the start.
  for (;;) {
    // The caption row is shown read-only (a text without format shows from
    // its second character).
    const Array r = INPUTWINDOW("Select Date Range", {Value(""), Value("Start"), Value("End")},
                                {Value(" " + caption), Value(from), Value(to)},
                                {Value(), Value(), Value()}, -1, -1, true, {"Done", "Cancel"});
    if (INPUTWINCANCELLED(Value(r)) || r.size() < 3 || !r[1].IsDate() || !r[2].IsDate()) return {};
    from = r[1].DateValue();
    to = r[2].DateValue();
    if (from.IsEmpty() || to.IsEmpty()) return {};
    if (to < from) {
      OPERATOR().Message(MsgKind::Stop, "Select Date Range", "End date must be after start date");
      continue;
    }
    return SELRANGEPERIOD(from, to);
  }
}

ReportPeriod SELECTYEAR(const std::string& title) {
  const std::vector<int> years = SELYEARLIST(Today(), SELFIRSTTRAN());
  std::vector<std::string> lines;
  for (int y : years) lines.push_back(std::to_string(y));
  const int choice = GETSEL(lines, title);
  if (choice < 1) return {};
  return SELYEARPERIOD(years[choice - 1]);
}

bool SELECTDATE(const std::string& title, Date& date) {
  const Array r = INPUTWINDOW(title, {Value("Select")}, {Value(date)}, {Value()});
  if (INPUTWINCANCELLED(Value(r)) || !r[0].IsDate() || r[0].DateValue().IsEmpty()) return false;
  date = r[0].DateValue();
  return true;
}
