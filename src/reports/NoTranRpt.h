#pragma once
// Merchants that have stopped transacting: those of the billed statuses with
// no transaction (settlements and balance inquiries aside) in the last N
// days, with the date and age of their last one.
#include <map>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Printer.h"

// "Active", "Class A", "Application", "Cancelled", "Exported" by the first
// letter (any case); "Unknown" otherwise.
std::string STATUSNAME(const std::string& status);
// Days from the merchant's latest transaction that is not SETT or BALR
// (approved or not) to today; -1 when it has none.
int LASTTRANAGE(const std::string& merchId);
// The same for many merchants in one statement per 1,000 (keyed by upper-case ID).
std::map<std::string, int> LASTTRANAGES(const std::vector<std::string>& merchIds);

struct NoTranLine {
  std::string merchId, name;
  int age = -1;  // days, -1 never
  std::string status;
};
// The merchants of the company setting "Bill Types" (every merchant when it
// is empty) without a transaction after the start of the day `days` ago,
// ordered by status, age (never first) and ID.
std::vector<NoTranLine> NOTRANDATA(int days);
void NOTRANDRAW(Printer& p, const std::vector<NoTranLine>& lines, int days, const Date& today);
// Asks the number of days and prints the report.
void NOTRANRPT();
