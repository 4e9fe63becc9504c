/*
 * Converts between calendar dates and Julian day numbers, and formats dates as text. The parsers
 * read digits at fixed positions and turn any malformed or impossible date into the empty date,
 * day number 0. Every output and arithmetic method checks for that empty value first. Formatting
 * splits the day number back into year, month and day, then writes the digits directly for years
 * 1..9999 and uses snprintf otherwise.
 */
#include "common/Date.h"

#include <cstdio>

namespace {
// a is 1 for January and February, so those months count as the last two months of the previous
// year and the leap day falls at the end of that year. For example, 2000-01-01 gives a=1, yy=6799
// and mm=10, which yields 2451545.
int32_t ToJdn(int y, int m, int d) {
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Returns -1 for text that is too short or holds a non-digit; callers treat any negative value as
// failure.
int Digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// `width` digits of v (0 <= v < 10^width) at p: dates are formatted by the
// ten thousand in reports, and printf's parsing of its format is most of it.
void PutDigits(char* p, int v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

bool PlainYear(int y) { return y >= 1 && y <= 9999; }
}  // namespace

int YearWindow1980(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

bool Date::IsValidYMD(int y, int m, int d) {
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

int Date::DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

Date Date::FromYMD(int y, int m, int d) {
  Date r;
  if (IsValidYMD(y, m, d)) r.jdn_ = ToJdn(y, m, d);
  return r;
}

Date Date::FromText8(std::string_view t) {
  int y = Digits(t, 0, 4), m = Digits(t, 4, 2), d = Digits(t, 6, 2);
  if (y < 0 || m < 0 || d < 0) return Date();
  return FromYMD(y, m, d);
}

Date Date::FromDisplay(std::string_view t) {
  int m = Digits(t, 0, 2), d = Digits(t, 3, 2);
  if (m < 0 || d < 0 || t.size() < 8 || t[2] != '/' || t[5] != '/') return Date();
  int y = Digits(t, 6, 4);
  // A four-digit year is taken only when the text is at most 10 characters. Otherwise the text
  // must be exactly 8 characters with a two-digit year, so "03/15/79" gives 2079 and "03/15/80"
  // gives 1980.
  if (y < 0 || (t.size() > 10)) {
    y = Digits(t, 6, 2);
    if (y < 0 || t.size() != 8) return Date();
    y = YearWindow1980(y);
  }
  return FromYMD(y, m, d);
}

void Date::YMD(int& y, int& m, int& d) const {
  if (jdn_ == 0) {
    y = m = d = 0;
    return;
  }
  // 64-bit steps: 4 * a overflows 32 bits for day numbers past year ~1.4 million,
  // which day arithmetic on typed counts can reach.
  int64_t a = int64_t(jdn_) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  d = int(e - (153 * mm + 2) / 5 + 1);
  m = int(mm + 3 - 12 * (mm / 10));
  y = int(100 * b + dd - 4800 + mm / 10);
}

int Date::Year() const { int y, m, d; YMD(y, m, d); return y; }
int Date::Month() const { int y, m, d; YMD(y, m, d); return m; }
int Date::Day() const { int y, m, d; YMD(y, m, d); return d; }

// Day 2451545, which is 2000-01-01, gives 2451546 % 7 + 1 = 7, that is, Saturday.
int Date::DayOfWeek() const { return jdn_ == 0 ? 0 : (jdn_ + 1) % 7 + 1; }

int Date::DayOfYear() const {
  if (jdn_ == 0) return 0;
  return jdn_ - ToJdn(Year(), 1, 1) + 1;
}

std::string Date::Text8() const {
  if (jdn_ == 0) return std::string(8, ' ');
  int y, m, d;
  YMD(y, m, d);
  // Years outside 1..9999, which AddDays can reach near INT32_MAX, go through snprintf, so the
  // text can be longer than 8 characters.
  if (!PlainYear(y)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
  }
  std::string r(8, '0');
  PutDigits(r.data(), y, 4);
  PutDigits(r.data() + 4, m, 2);
  PutDigits(r.data() + 6, d, 2);
  return r;
}

std::string Date::Display() const {
  if (jdn_ == 0) return "  /  /  ";
  int y, m, d;
  YMD(y, m, d);
  if (!PlainYear(y)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y % 100);
    return buf;
  }
  std::string r = "00/00/00";
  PutDigits(r.data(), m, 2);
  PutDigits(r.data() + 3, d, 2);
  PutDigits(r.data() + 6, y % 100, 2);
  return r;
}

std::string Date::Sql() const {
  if (jdn_ == 0) return "";
  int y, m, d;
  YMD(y, m, d);
  if (!PlainYear(y)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
  }
  std::string r = "0000-00-00";
  PutDigits(r.data(), y, 4);
  PutDigits(r.data() + 5, m, 2);
  PutDigits(r.data() + 8, d, 2);
  return r;
}

Date Date::AddMonths(int n) const {
  if (jdn_ == 0) return *this;
  int y, m, d;
  YMD(y, m, d);
  // Months are counted from year 0. For example, 2024-01-31 plus 1 month gives idx 24289, which is
  // year 2024, month 2, and day 31 is clipped to 29.
  const int64_t idx = int64_t(y) * 12 + (m - 1) + n;
  if (idx < 12 || idx > int64_t(9999) * 12 + 11) return Date();  // outside years 1..9999
  y = int(idx / 12);
  m = int(idx % 12) + 1;
  int last = DaysInMonth(y, m);
  return FromYMD(y, m, d > last ? last : d);
}

Date Date::FirstOfMonth() const {
  if (jdn_ == 0) return *this;
  return FromYMD(Year(), Month(), 1);
}
