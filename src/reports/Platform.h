#pragma once
// Platform fees of a month: the ISO and haulage fees the gateway charged on
// the month's approved, not voided sales and refunds, summed by the partner
// platform of each terminal.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Selection.h"

struct PlatformFees {
  std::string platform;
  int64_t count = 0;
  Decimal isoFees, haulageFees;
};

// The period's fees by platform, in name order. The platform of a terminal ID
// is its setting PLATFORM ("Unassigned" when it has none) for a gateway
// terminal, else the ID itself. Refunds add like sales.
std::vector<PlatformFees> PLATFEESBYPLATFORM(const ReportPeriod& period);
// The message box text of the report.
std::string PLATFEESTEXT(const std::vector<PlatformFees>& fees, const std::string& caption);
// "Platform Fee Report": asks the month and shows the fees in a box.
void PLATFORMFEES();
