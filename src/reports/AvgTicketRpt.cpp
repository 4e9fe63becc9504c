/*
 * Builds and prints the average ticket report. AVGTICKETDATA sums the last 30 days' approved sales
 * by merchant and card type into one AvgTicketLine per merchant. AVGTICKETDRAW prints the
 * headings, then a two-line block per merchant, on a started Printer. AVGTICKETRPT connects,
 * collects, starts the printer and closes the document. The two rate functions turn an average
 * ticket and a per-item add-on into the effective percentage shown in the Visa and Mastercard
 * columns, and Line's x positions must stay aligned with the headings drawn in AVGTICKETDRAW.
 */
#include "reports/AvgTicketRpt.h"

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "reports/RptCommon.h"

namespace {

const Decimal kHundred(100);

Date Today() {
  // Only the date part of DTNOW is kept, so today carries no time of day.
  return Date::FromText8(DTNOW().substr(0, 8));
}

std::string RateText(const Decimal& rate) {
  // The rate is already in percent, so only the sign is appended.
  return STRT(rate, 4, 2) + "%";
}

// A merchant takes two lines: the name, and below it the ID and the figures,
// each line clear of the other and of the next merchant's name.
constexpr double kFigureOffset = 3.5, kMerchantPitch = 7.5;

void Line(Printer& p, double row, const AvgTicketLine& l) {
  p.Text(row, 5, p.FitText(MERCHNAME(l.merchId), "SmallFont", 200), "SmallFont",
         PrintAlign::Left);
  const double r = row + kFigureOffset;
  p.Text(r, 5, l.merchId, "RegFont", PrintAlign::Left);
  // A card with no average prints nothing at all, neither the average nor its four rates.
  if (l.visaAvg > Decimal()) {
    p.Text(r, 50, STRT(l.visaAvg, 10, 2), "MonoFont", PrintAlign::Right);
    // Rate i goes at 63 + 13 * i (63, 76, 89, 102), under the add-on headings that AVGTICKETDRAW
    // places at 50 + 13 * (i + 1).
    for (int i = 0; i < 4; ++i)
      p.Text(r, 63 + 13 * i, RateText(AVGTICKETVISARATE(l.visaAvg, kAvgTicketAddOns[i])),
             "MonoFont", PrintAlign::Right);
  }
  if (l.mcAvg > Decimal()) {
    p.Text(r, 120, STRT(l.mcAvg, 10, 2), "MonoFont", PrintAlign::Right);
    for (int i = 0; i < 4; ++i)
      p.Text(r, 133 + 13 * i, RateText(AVGTICKETMCRATE(l.mcAvg, kAvgTicketAddOns[i])),
             "MonoFont", PrintAlign::Right);
  }
  if (l.amexAvg > Decimal()) p.Text(r, 190, STRT(l.amexAvg, 10, 2), "MonoFont", PrintAlign::Right);
  p.Text(r, 205, STRT(Decimal(l.count), 10, 0), "MonoFont", PrintAlign::Right);
}

}  // namespace

// The base rate's share plus the add-on divided by the MDR split, taken over the average. For
// average 50.00 and add-on 0.05: (0.0154 * 50 + 0.05 / 0.25) / 50 * 100 = (0.77 + 0.20) / 50 * 100
// = 1.94. A zero average returns 0 instead of dividing by it.
Decimal AVGTICKETVISARATE(const Decimal& average, const Decimal& addOn) {
  if (average.IsZero()) return Decimal();
  return (kAvgTicketVisaRate * average + addOn / kAvgTicketMdrSplit) / average * kHundred;
}

// Works like the Visa rate but subtracts the per-ticket deduction. For average 50.00 and add-on
// 0.10: (0.875 - 0.20 + 0.40) / 50 * 100 = 2.15.
Decimal AVGTICKETMCRATE(const Decimal& average, const Decimal& addOn) {
  if (average.IsZero()) return Decimal();
  return ((kAvgTicketMcRate * average - kAvgTicketMcLess) + addOn / kAvgTicketMdrSplit) /
         average * kHundred;
}

std::vector<AvgTicketLine> AVGTICKETDATA() {
  struct Group {
    std::string merchId, card;
    Decimal sum;
    int64_t count;
  };
  OPERATOR().Status("Collecting transaction data for Avg Ticket report ...");
  std::vector<Group> groups;
  OSERVER->Scan(
      SQLSUBSTITUTE("SELECT MerchantID, CardType, SUM(Amount), COUNT(*) FROM `transaction` "
                    "WHERE `DateTime`>%1 AND TranType IN ('PRCO','POST','SALE') AND Approved=1 "
                    "GROUP BY MerchantID, CardType ORDER BY MerchantID",
                    Today().AddDays(-30).Text8()),
      nullptr, [&](const TMySQLRowView& r) {
        // Merchant IDs are trimmed and card types keyed by RPTKEY, so the comparisons below can
        // match "VISA", "MCRD" and "AMEX".
        groups.push_back({ALLTRIM(r.Text(0)), RPTKEY(r.Text(1)), Decimal::FromText(r.Text(2)),
                          Decimal::FromText(r.Text(3)).ToInt64()});
      });

  OPERATOR().Status("Calculating Avg Ticket report ...");
  std::vector<AvgTicketLine> lines;
  for (const Group& g : groups) {
    // Rows arrive ordered by MerchantID. Consecutive groups whose IDs give the same RPTKEY share
    // one line, so raw IDs that differ only in ways RPTKEY removes are not split.
    if (lines.empty() || RPTKEY(lines.back().merchId) != RPTKEY(g.merchId)) {
      AvgTicketLine fresh;
      fresh.merchId = g.merchId;
      lines.push_back(std::move(fresh));
    }
    AvgTicketLine& l = lines.back();
    Decimal* target = g.card == "VISA"   ? &l.visaAvg
                      : g.card == "MCRD" ? &l.mcAvg
                      : g.card == "AMEX" ? &l.amexAvg
                                         : nullptr;
    // Other card types leave the merchant's line at zero.
    if (!target || g.count == 0) continue;
    *target = g.sum / Decimal(g.count);
    // Only Visa, Mastercard and Amex tickets add to the count.
    l.count += g.count;
  }
  return lines;
}

void AVGTICKETDRAW(Printer& p, const std::vector<AvgTicketLine>& lines, const Date& today) {
  std::vector<std::string> ids;
  for (const auto& l : lines) ids.push_back(l.merchId);
  // Called once for every line before Line asks MERCHNAME for each merchant.
  MERCHCACHELOAD(ids);

  p.Text(10, 105, "Avg Ticket and Rate Card", "TitleFont", PrintAlign::Center);
  p.Text(10, 200, "MDR Split " + (kAvgTicketMdrSplit * kHundred).ToFixed(0) + "%", "SmallFont",
         PrintAlign::Right);
  p.Text(13, 200, today.AddDays(-30).Display() + " to " + today.Display(), "SmallFont",
         PrintAlign::Right);
  p.Text(20, 69, "VISA Transactions", "RegFont", PrintAlign::Center);
  p.Text(20, 139, "MasterCard Transactions", "RegFont", PrintAlign::Center);
  p.Text(20, 183, "AMEX", "RegFont", PrintAlign::Center);
  p.Text(25, 5, "Merchant ID", "RegFont", PrintAlign::Left);
  for (double base : {50.0, 120.0}) {
    p.Text(25, base, "Avg Ticket", "RegFont", PrintAlign::Right);
    for (int i = 0; i < 4; ++i)
      p.Text(25, base + 13 * (i + 1), (kAvgTicketAddOns[i] * kHundred).ToFixed(0) + "\xC2\xA2",
             "RegFont", PrintAlign::Right);
  }
  p.Text(25, 190, "Avg Ticket", "RegFont", PrintAlign::Right);
  p.Text(25, 205, "Count", "RegFont", PrintAlign::Right);

  int page = 1;
  double row = 30;
  for (const AvgTicketLine& l : lines) {
    // Once past 260, the next merchant goes on a new page at 20, instead of the first page's 30
    // below the headings.
    if (row > 260) {
      page = RPTNEXTPAGE(p, page, 15, 16, "Average Ticket - " + today.Display(), 200, "SmallFont");
      row = 20;
    }
    Line(p, row, l);
    row += kMerchantPitch;
  }
}

void AVGTICKETRPT() {
  // Without a connection nothing is collected or printed.
  if (!CONNECTSQL()) return;
  const std::vector<AvgTicketLine> lines = AVGTICKETDATA();
  OPERATOR().Status("Printing ..");
  std::unique_ptr<Printer> p = RPTPRINTERSTART("Avg Ticket and Rate Card",
                                               PageOrientation::Portrait, 8);
  // If the printer did not start, the report ends quietly with the status cleared.
  if (!p) {
    OPERATOR().Status("");
    return;
  }
  AVGTICKETDRAW(*p, lines, Today());
  p->EndPage();
  p->EndDoc();
  OPERATOR().Status("");
}
