/*
 * Answers business-day questions against a holiday calendar and edits the stored holiday list.
 * HolidayCalendar keeps its dates sorted and unique so that Has can binary-search. Every
 * business-day test and step goes through ISBUSINESSDAY, which rejects empty dates, weekends and
 * listed holidays. The list helpers work on the stored array of YYYYMMDD texts rather than on a
 * calendar.
 */
#include "common/Holidays.h"

#include <algorithm>

#include "common/MiscProc.h"

HolidayCalendar::HolidayCalendar(std::vector<Date> days) : days_(std::move(days)) {
  // Order matters: std::unique drops only adjacent repeats, so the sort must come before it.
  std::erase_if(days_, [](const Date& d) { return d.IsEmpty(); });
  std::sort(days_.begin(), days_.end());
  days_.erase(std::unique(days_.begin(), days_.end()), days_.end());
}

HolidayCalendar HolidayCalendar::FromList(const Array& list) {
  std::vector<Date> days;
  for (const Value& v : list) {
    if (v.IsDate()) {
      days.push_back(v.DateValue());
    } else if (v.IsText() && v.Text().size() == 8) {
      days.push_back(Date::FromText8(v.Text()));
    }
  }
  return HolidayCalendar(std::move(days));
}

bool HolidayCalendar::Has(const Date& d) const {
  return std::binary_search(days_.begin(), days_.end(), d);
}

bool ISHOLIDAY(const Date& d, const HolidayCalendar& holidays) {
  return !d.IsEmpty() && holidays.Has(d);
}

bool ISBUSINESSDAY(const Date& d, const HolidayCalendar& holidays) {
  if (d.IsEmpty()) return false;
  const int dow = d.DayOfWeek();  // 1 Sunday .. 7 Saturday
  return dow != 1 && dow != 7 && !holidays.Has(d);
}

bool ISFIRSTBUSDOW(const Date& d, const HolidayCalendar& holidays) {
  if (!ISBUSINESSDAY(d, holidays)) return false;
  // Days back to Monday: Monday (2) gives 0, and Friday (6) gives (6+5)%7 = 4, so four earlier
  // days are checked.
  const int sinceMonday = (d.DayOfWeek() + 5) % 7;
  for (int k = 1; k <= sinceMonday; ++k) {
    if (ISBUSINESSDAY(d.AddDays(-k), holidays)) return false;
  }
  return true;
}

bool ISFIRSTBUSDOM(const Date& d, const HolidayCalendar& holidays) {
  if (!ISBUSINESSDAY(d, holidays)) return false;
  // Scans every earlier day of the month; any business day found there means d is not the first.
  for (Date day = d.FirstOfMonth(); day < d; day = day.AddDays(1)) {
    if (ISBUSINESSDAY(day, holidays)) return false;
  }
  return true;
}

Date ADDONEBUSDAY(const Date& d, const HolidayCalendar& holidays) {
  if (d.IsEmpty()) return d;
  Date day = d.AddDays(1);
  while (!ISBUSINESSDAY(day, holidays)) day = day.AddDays(1);
  return day;
}

Date ADDTWOBUSDAYS(const Date& d, const HolidayCalendar& holidays) {
  return ADDONEBUSDAY(ADDONEBUSDAY(d, holidays), holidays);
}

Array HOLIDAYLISTADD(const Array& list, const Date& d) {
  Array out = list;
  const std::string text = d.Text8();
  for (const Value& v : out) {
    if (v.IsText() && v.Text() == text) return out;
  }
  out.push_back(Value(text));
  // Stable text order; YYYYMMDD texts sort the same as their dates, e.g. "20240102" before
  // "20241225".
  std::stable_sort(out.begin(), out.end(), [](const Value& a, const Value& b) {
    return (a.IsText() ? a.Text() : XTOC(a)) < (b.IsText() ? b.Text() : XTOC(b));
  });
  return out;
}

std::string HOLIDAYDISPLAY(const Date& d) {
  const std::string t = d.Text8();
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
}

std::string HOLIDAYLISTTEXT(const Array& list) {
  std::string text = "HOLIDAY LIST:\r\n";
  for (const Value& v : list) {
    const std::string raw = v.IsText() ? v.Text() : XTOC(v);
    // Entries that do not read as a date are shown as their raw text.
    const Date d = v.IsDate() ? v.DateValue() : Date::FromText8(raw);
    text += "\r\n" + (d.IsEmpty() ? raw : HOLIDAYDISPLAY(d));
  }
  return text;
}

std::string JULIANDAYTEXT(const Date& d) {
  // Three places with leading zeros, e.g. day 45 gives "045".
  return STZ(Decimal(d.DayOfYear()), 3);
}
