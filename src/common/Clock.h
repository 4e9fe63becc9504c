#pragma once
// The program's clock. Everything that asks for "now" (DTNOW and friends)
// reads it, so tests can set the day, the time of day and the passing minutes.
#include <memory>
#include <string>

#include "common/Date.h"

struct LocalDateTime {
  Date date;
  int seconds = 0;  // since midnight, 0..86399
  int millis = 0;
  std::string Text14() const;  // YYYYMMDDhhmmss
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() const = 0;
};

// The workstation's local time.
class SystemClock : public Clock {
 public:
  LocalDateTime Now() const override;
};

// A clock that stands still until moved; for tests.
class FixedClock : public Clock {
 public:
  explicit FixedClock(const std::string& text14 = "20260101000000") { Set(text14); }
  LocalDateTime Now() const override { return now_; }
  void Set(const std::string& text14);
  void Advance(int seconds);

 private:
  LocalDateTime now_;
};

const Clock& PROGRAMCLOCK();
// Installs a clock; nullptr puts the system clock back.
void SETPROGRAMCLOCK(std::shared_ptr<Clock> clock);
