/*
 * Supplies the program-wide clock. A process-wide slot holds a shared Clock, which is the system
 * clock until SETPROGRAMCLOCK installs another, and PROGRAMCLOCK hands out the current one by
 * reference. FixedClock parses a YYYYMMDDhhmmss text and moves by whole seconds, carrying any
 * overflow into the date.
 */
#include "common/Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

std::string LocalDateTime::Text14() const {
  if (date.IsEmpty()) return "00000000000000";
  char buf[16];
  // For example, seconds 45296 gives hours 12, minutes 754 % 60 = 34 and seconds 56, so the text
  // ends in "123456".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return date.Text8() + buf;
}

LocalDateTime SystemClock::Now() const {
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime r;
  r.date = Date::FromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  r.seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  r.millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return r;
}

void FixedClock::Set(const std::string& t) {
  now_.date = Date::FromText8(t);
  auto two = [&](size_t p) {
    return p + 2 <= t.size() ? (t[p] - '0') * 10 + (t[p + 1] - '0') : 0;
  };
  // Time digits past the end of the text count as zero, so "20260315" alone gives midnight of that
  // day.
  now_.seconds = two(8) * 3600 + two(10) * 60 + two(12);
  now_.millis = 0;
}

void FixedClock::Advance(int s) {
  long total = now_.seconds + long(s);
  long days = total / 86400;
  total %= 86400;
  // C++ division truncates toward zero, so going back 10 seconds from midnight gives days 0 and
  // total -10; this step turns that into 86390 on the previous day.
  if (total < 0) {
    total += 86400;
    --days;
  }
  now_.date = now_.date.AddDays(int(days));
  now_.seconds = int(total);
}

namespace {
std::shared_ptr<Clock>& ClockSlot() {
  static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
  return c;
}
}  // namespace

const Clock& PROGRAMCLOCK() { return *ClockSlot(); }

void SETPROGRAMCLOCK(std::shared_ptr<Clock> clock) {
  ClockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}
