#pragma once
// The bank holiday list kept in the common setting "Bank Holidays" (an array
// of "YYYYMMDD" texts shared by every company), the business-day questions
// over it, and the "Funding" menu items that list and add holidays.
//
// A lookup never writes the setting: old holidays stay registered, so a date
// long past still answers as a holiday, and no workstation overwrites a date
// that another has just added.
#include <optional>

#include "common/Date.h"
#include "common/Holidays.h"

inline constexpr const char* HOLIDAYSETTING = "Bank Holidays";

// The stored list and the calendar over it, read from the database.
Array HOLIDAYSREAD();
HolidayCalendar HOLIDAYSLOAD();

// Holds the holiday list for the length of one operation (a payout run, a
// funding alert), so the questions below read the database once instead of
// once per call. Scopes nest; the innermost one answers.
class HolidayScope {
 public:
  HolidayScope();
  ~HolidayScope();
  HolidayScope(const HolidayScope&) = delete;
  HolidayScope& operator=(const HolidayScope&) = delete;
  const HolidayCalendar& Calendar() const { return calendar_; }

 private:
  HolidayCalendar calendar_;
  HolidayScope* outer_;
};

// The questions over the shared list; an empty date means today. Outside a
// HolidayScope each call reads the list once.
bool ISHOLIDAY(const Date& d = Date());
bool ISBUSINESSDAY(const Date& d = Date());
bool ISFIRSTBUSDOW(const Date& d = Date());
bool ISFIRSTBUSDOM(const Date& d = Date());
Date ADDONEBUSDAY(const Date& d = Date());
Date ADDTWOBUSDAYS(const Date& d = Date());

// Menu "List Holidays": the list in a message box.
void HOLIDAYLIST();
// Menu "Add a Holiday": asks for a date and adds it. True when added. The
// add re-reads the list under a row lock, so a date another workstation
// added in the meantime is kept.
bool HOLIDAYADD();
// Menu "Show Julian Date": the day-of-year window.
void GETJULIANDATE();
