#pragma once
// Average ticket and rate card: each merchant's average Visa, Mastercard and
// Amex ticket of the last 30 days and, for Visa and Mastercard, the
// effective rate of a blended price at four per-item add-ons.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Printer.h"

// The rate card's fixed terms.
inline const Decimal kAvgTicketVisaRate = Decimal::FromParts(154, 4);   // 1.54 %
inline const Decimal kAvgTicketMcRate = Decimal::FromParts(175, 4);     // 1.75 %
inline const Decimal kAvgTicketMcLess = Decimal::FromParts(20, 2);      // less 0.20 a ticket
inline const Decimal kAvgTicketMdrSplit = Decimal::FromParts(25, 2);    // 25 % of the MDR
// Add-ons in dollars, in column order.
inline const Decimal kAvgTicketAddOns[4] = {Decimal(), Decimal::FromParts(5, 2),
                                            Decimal::FromParts(10, 2), Decimal::FromParts(20, 2)};

// Rates in percent of the average ticket for one add-on (dollars).
Decimal AVGTICKETVISARATE(const Decimal& average, const Decimal& addOn);
Decimal AVGTICKETMCRATE(const Decimal& average, const Decimal& addOn);

struct AvgTicketLine {
  std::string merchId;
  Decimal visaAvg, mcAvg, amexAvg;  // 0 when the merchant has none
  int64_t count = 0;                // Visa, Mastercard and Amex tickets
};
// Approved SALE, PRCO and POST after the start of the day 30 days ago, one
// line per merchant in ID order (voided tickets are counted).
std::vector<AvgTicketLine> AVGTICKETDATA();
// The report on a started document; `today` gives its dates.
void AVGTICKETDRAW(Printer& p, const std::vector<AvgTicketLine>& lines, const Date& today);
void AVGTICKETRPT();
