#pragma once
// The billing period: start included, end excluded (the first day of the
// next month for a monthly statement).
#include <string>

#include "common/Date.h"

struct BillPeriod {
  Date start;
  Date end;
  // The InStmt value that tags a charge billed in this period.
  std::string Tag() const { return start.Text8(); }
  // The calendar month that holds `anyDay`.
  static BillPeriod Month(const Date& anyDay);
};
