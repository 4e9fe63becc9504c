#pragma once
// Bank business days. A business day is a Monday to Friday that is not a
// registered bank holiday. The functions here are pure: the holiday list is
// passed in (the shell reads it from the common setting "Bank Holidays" once
// per operation).
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Value.h"

class HolidayCalendar {
 public:
  HolidayCalendar() = default;
  explicit HolidayCalendar(std::vector<Date> days);
  // From the stored list of "YYYYMMDD" texts (dates are taken too); entries
  // that are not dates are skipped.
  static HolidayCalendar FromList(const Array& list);

  bool Has(const Date& d) const;
  const std::vector<Date>& Days() const { return days_; }

 private:
  std::vector<Date> days_;  // ascending, no repeats
};

bool ISHOLIDAY(const Date& d, const HolidayCalendar& holidays);
bool ISBUSINESSDAY(const Date& d, const HolidayCalendar& holidays);
// A business day with no business day before it in the same week (weeks
// start on Monday).
bool ISFIRSTBUSDOW(const Date& d, const HolidayCalendar& holidays);
// A business day with no business day before it in the same month.
bool ISFIRSTBUSDOM(const Date& d, const HolidayCalendar& holidays);
// The first / second business day after the date.
Date ADDONEBUSDAY(const Date& d, const HolidayCalendar& holidays);
Date ADDTWOBUSDAYS(const Date& d, const HolidayCalendar& holidays);

// The stored list with a date added: sorted ascending as text (date order),
// nothing dropped. Unchanged when the date is already in it.
Array HOLIDAYLISTADD(const Array& list, const Date& d);
// "HOLIDAY LIST:" and one "YYYY-MM-DD" line per entry, as the list shows.
std::string HOLIDAYLISTTEXT(const Array& list);
// "YYYY-MM-DD" of a date.
std::string HOLIDAYDISPLAY(const Date& d);

// The day of the year as three digits ("001" to "366").
std::string JULIANDAYTEXT(const Date& d);
