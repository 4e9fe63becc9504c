#pragma once
// Reports about the merchant base: the contact list, the merchants by class
// file, the sales trends and the merchant list by dealer.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Printer.h"
#include "common/Value.h"

// The trend of `current` against `earlier`, both cut to whole numbers: the
// change as a share of `earlier` (-1 when nothing is left); without an
// earlier value 1 when there is a current one, else 0.
Decimal MLCALCTREND(const Decimal& current, const Decimal& earlier);
// "" for 0, else the trend x 100 as a whole number and "%", with "+" in
// front of a rise when `plus`.
std::string MLTRENDTEXT(const Decimal& trend, bool plus);

// ---- Contact list ----

struct MerchContact {
  std::string id, name, adrs[4], tel, fax, email, contact, dealer;
};
// 1 every merchant, 2 (also the default) Active only, 3 Cancelled only, any
// other number every merchant; by ID.
std::vector<MerchContact> MERCHLISTCONTACTS(int mode);
void MERCHLISTCONTACTDRAW(Printer& p, const std::vector<MerchContact>& rows, const Date& today);
void MERCHLISTRPT(int mode = 2);

// ---- Merchants by class ----

struct MerchClassRow {
  std::string id, name, klass, province;
  int64_t debitCount = 0;
  Decimal debitAmount;  // the debit volume of the last month
};
// Every Active merchant, by class and province name.
std::vector<MerchClassRow> MERCHLISTCLASSROWS();
// The lines of "MerchByClass.txt": fixed-width fields joined by ",", text
// fields quoted when they hold a comma, a quote or a line break, CR LF.
std::string MERCHLISTCLASSTEXT(const std::vector<MerchClassRow>& rows);
// Writes "MerchByClass.txt" in the program folder and says so.
void MERCHLISTBYCLASS();

// ---- Sales trends ----

struct MerchTrendRow {
  std::string id, name;
  Value dailyAvg;  // nil when the row shows the last activity instead
  std::string month, year;
  Value start;  // the start date, nil when unknown
  std::string dealer;
  Decimal monthTrend;
};
// Every Active merchant, by month trend (ties by ID).
std::vector<MerchTrendRow> MERCHLISTTRENDROWS();
void MERCHLISTSALESTRENDS();

// ---- Merchant list by dealer ----

void MERCHLISTBYDEALER();
