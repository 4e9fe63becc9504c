#pragma once
// Calendar date as a Julian day number; day 0 is the empty date. Text forms:
// the 8-character "YYYYMMDD" (8 blanks when empty) and the display date
// "mm/dd/yy" whose two-digit years fall in 1980..2079.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

class Date {
 public:
  constexpr Date() = default;
  // An invalid day gives the empty date.
  static Date FromYMD(int year, int month, int day);
  static Date FromJulian(int32_t jdn) { Date d; d.jdn_ = jdn < 0 ? 0 : jdn; return d; }
  // "YYYYMMDD" (first 8 characters used); anything that is not a valid date is empty.
  static Date FromText8(std::string_view text);
  // "mm/dd/yy" or "mm/dd/yyyy"; a 2-digit year falls in 1980..2079.
  static Date FromDisplay(std::string_view text);
  static bool IsValidYMD(int year, int month, int day);
  static int DaysInMonth(int year, int month);

  bool IsEmpty() const { return jdn_ == 0; }
  int32_t Julian() const { return jdn_; }
  int Year() const;
  int Month() const;
  int Day() const;
  void YMD(int& y, int& m, int& d) const;
  int DayOfWeek() const;  // 1 = Sunday .. 7 = Saturday; 0 for the empty date
  int DayOfYear() const;

  std::string Text8() const;    // "YYYYMMDD" or 8 blanks
  std::string Display() const;  // "mm/dd/yy" or "  /  /  "
  std::string Sql() const;      // "YYYY-MM-DD" ("" when empty)

  // A day before the first day number gives the empty date; past the last, the last.
  Date AddDays(int n) const {
    if (IsEmpty()) return *this;
    const int64_t j = int64_t(jdn_) + n;
    return FromJulian(j > INT32_MAX ? INT32_MAX : int32_t(j < 0 ? 0 : j));
  }
  Date AddMonths(int n) const;  // day clipped to the month's last day
  Date FirstOfMonth() const;

  friend auto operator<=>(const Date&, const Date&) = default;
  friend int operator-(const Date& a, const Date& b) { return a.jdn_ - b.jdn_; }

 private:
  int32_t jdn_ = 0;
};

// Two-digit year to four digits in the 1980..2079 window.
int YearWindow1980(int twoDigitYear);
