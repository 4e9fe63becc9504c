// Array text as stored in settings and table columns: reading never
// allocates beyond a fixed multiple of the text nor recurses without bound,
// and what was read writes and reads back the same after one pass. The bank
// holiday setting is such a text: the calendar made from it answers as the
// rule says (a business day is a Monday to Friday not listed; the next
// business day is the first one after), checked here day by day.
#include <set>

#include "FuzzCheck.h"
#include "common/Holidays.h"
#include "common/MiscProc.h"
#include "common/Value.h"

namespace {

// 0 Sunday .. 6 Saturday, from the calendar date itself.
int Weekday(const Date& d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = d.Year();
  const int m = d.Month();
  if (m < 3) --y;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d.Day()) % 7;
}

struct Rule {
  std::set<Date> listed;
  bool Business(const Date& d) const {
    const int w = Weekday(d);
    return w != 0 && w != 6 && !listed.count(d);
  }
};

void CheckCalendar(const Array& list) {
  Rule rule;
  for (const Value& v : list) {
    if (v.IsDate() && !v.DateValue().IsEmpty()) rule.listed.insert(v.DateValue());
    if (v.IsText() && v.Text().size() == 8 && !Date::FromText8(v.Text()).IsEmpty())
      rule.listed.insert(Date::FromText8(v.Text()));
  }
  const HolidayCalendar cal = HolidayCalendar::FromList(list);
  FUZZ_CHECK(std::set<Date>(cal.Days().begin(), cal.Days().end()) == rule.listed);
  FUZZ_CHECK(cal.Days().size() == rule.listed.size());

  // Every listed day and the days around it: enough to cross weekends and
  // runs of holidays.
  std::set<Date> days;
  for (const Date& h : rule.listed)
    for (int k = -9; k <= 9 && days.size() < 2000; ++k)
      if (!h.AddDays(k).IsEmpty()) days.insert(h.AddDays(k));
  days.insert(Date::FromYMD(2026, 12, 24));
  for (const Date& d : days) {
    FUZZ_CHECK(ISHOLIDAY(d, cal) == (rule.listed.count(d) == 1));
    const bool business = rule.Business(d);
    FUZZ_CHECK(ISBUSINESSDAY(d, cal) == business);

    // The next business day: after the date, and none between.
    const Date next = ADDONEBUSDAY(d, cal);
    FUZZ_CHECK(next > d && rule.Business(next));
    for (Date x = d.AddDays(1); x < next; x = x.AddDays(1)) FUZZ_CHECK(!rule.Business(x));
    const Date second = ADDTWOBUSDAYS(d, cal);
    FUZZ_CHECK(second > next && rule.Business(second));
    for (Date x = next.AddDays(1); x < second; x = x.AddDays(1)) FUZZ_CHECK(!rule.Business(x));

    // First business day of its week (from Monday) and of its month.
    bool firstOfWeek = business, firstOfMonth = business;
    for (Date x = d.AddDays(-((Weekday(d) + 6) % 7)); x < d; x = x.AddDays(1))
      if (rule.Business(x)) firstOfWeek = false;
    for (Date x = Date::FromYMD(d.Year(), d.Month(), 1); x < d; x = x.AddDays(1))
      if (rule.Business(x)) firstOfMonth = false;
    FUZZ_CHECK(ISFIRSTBUSDOW(d, cal) == firstOfWeek);
    FUZZ_CHECK(ISFIRSTBUSDOM(d, cal) == firstOfMonth);
  }
  FUZZ_CHECK(!ISBUSINESSDAY(Date(), cal) && !ISHOLIDAY(Date(), cal));

  // Adding a listed day keeps the list and makes that day a holiday.
  if (!rule.listed.empty() && rule.listed.begin()->Year() < 9999) {
    const Date add = rule.listed.begin()->AddDays(1);
    const Array more = HOLIDAYLISTADD(list, add);
    FUZZ_CHECK(more.size() >= list.size() && more.size() <= list.size() + 1);
    FUZZ_CHECK(ISHOLIDAY(add, HolidayCalendar::FromList(more)));
  }
  (void)HOLIDAYLISTTEXT(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  bool complete = false;
  Array first = STRTOARR(text, &complete);
  // A date read from a four-digit year moves into the two-digit window once;
  // after that the text is stable.
  const std::string written = ARRTOSTR(first);
  Array second = STRTOARR(written, &complete);
  FUZZ_CHECK(complete);
  const std::string again = ARRTOSTR(second);
  Array third = STRTOARR(again, &complete);
  FUZZ_CHECK(complete);
  FUZZ_CHECK(Value(third) == Value(second));
  FUZZ_CHECK(ARRTOSTR(third) == again);
  (void)XTOC(Value(first));

  CheckCalendar(first);
  return 0;
}
