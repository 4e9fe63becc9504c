#pragma once

// Canadian sales tax on statement fees: the federal GST, or the harmonised
// HST of the merchant's province when the provider itself charges HST.
//
// The GST is dated (7 % until June 2006, 6 % until 2007, 5 % since); the HST
// rates are those of Ontario 13 %, New Brunswick 15 %, Nova Scotia 14 %,
// Prince Edward Island 15 % and Newfoundland 15 %. The company setting
// "Sales Tax Rates" can add rows for rate changes after this build, as
// "PROV=YYYYMMDD:RATE" entries separated by ";" or line ends (PROV a province
// code 1..14, or GST; RATE a fraction, 0.15 for 15 %).
//
// The provider's province ("ISO Prov") decides: only a provider in British
// Columbia or Ontario (from July 2010), New Brunswick, Nova Scotia or
// Newfoundland charges HST; then "Outside Canada" (12) is zero-rated, a
// province with HST pays it, and every other province code pays GST.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"

// Province codes as stored in HstProv and "ISO Prov".
inline constexpr int kProvBC = 1;
inline constexpr int kProvAB = 2;
inline constexpr int kProvSK = 3;
inline constexpr int kProvMB = 4;
inline constexpr int kProvON = 5;
inline constexpr int kProvQC = 6;
inline constexpr int kProvNB = 7;
inline constexpr int kProvNS = 8;
inline constexpr int kProvPE = 9;
inline constexpr int kProvNL = 10;
inline constexpr int kProvNU = 11;
inline constexpr int kProvOutside = 12;
inline constexpr int kProvNT = 13;
inline constexpr int kProvYT = 14;

struct SalesTax {
  bool ok = false;
  Decimal rate;         // a fraction: 0.13 for 13 %
  std::string label;    // "GST", "HST(ON)", "Taxes 123...", with the tax-ID prefix
  std::string error;    // why there is no rate (ok false)
  int province = 0;     // the merchant's tax province used
};

// One dated row: the rate applies from `from` until the next row of the same
// province (province 0 is the GST). rate nullopt ends the province's HST
// (it falls back to GST from then on).
struct SalesTaxRow {
  int province = 0;
  Date from;
  std::optional<Decimal> rate;
};

// The built-in table: the dated GST and the HST of ON, NB, NS, PEI and NL.
const std::vector<SalesTaxRow>& SALESTAXBUILTIN();

// Reads "Sales Tax Rates" text; nullopt and *error naming the first bad entry
// when any entry is malformed. Empty text gives no rows.
std::optional<std::vector<SalesTaxRow>> SALESTAXPARSE(std::string_view text,
                                                      std::string* error = nullptr);

// The decision itself, with no settings read: provider's province (company
// "ISO Prov"), the merchant's tax province, the tax-ID text shown with the
// label ("Tax ID Disp"), and extra rows (from the setting) that override the
// built-in table on or after their dates.
SalesTax SALESTAXDECIDE(const Date& date, int providerProv, int merchantProv,
                        std::string_view taxIdDisp,
                        const std::vector<SalesTaxRow>& extra = {});

// The same with the settings and the merchant's province (its HstProv, or
// "ISO Prov" when 0; "ISO Prov" with no merchant ID). An empty date is today.
SalesTax SALESTAX(const Date& date = Date(), const std::string& merchId = "");

// The tax of a statement of the month that holds periodStart: the rate in
// force on the month's end date (the first day of the next month), whatever
// the day of the run.
SalesTax SALESTAXFORMONTH(const Date& periodStart, const std::string& merchId);
SalesTax SALESTAXFORMONTH(const Date& periodStart, int providerProv, int merchantProv,
                          std::string_view taxIdDisp,
                          const std::vector<SalesTaxRow>& extra = {});

// The settings the decision reads, loaded once for a run over many
// merchants: "ISO Prov" (0 when not a province code), "Tax ID Disp" and the
// rows of "Sales Tax Rates" (error set, and every decision refused, when the
// setting is malformed).
struct SalesTaxSettings {
  int provider = 5;
  std::string taxId;
  std::vector<SalesTaxRow> extra;
  std::string error;
};
SalesTaxSettings SALESTAXSETTINGS();
// The merchant's tax province: its HstProv, the provider's when 0 or for an
// unknown merchant; -1 for a stored code that is not a whole number.
int SALESTAXMERCHPROV(const std::string& merchId, int provider);
// The month's tax for a province with settings already loaded.
SalesTax SALESTAXFORMONTH(const Date& periodStart, const SalesTaxSettings& settings,
                          int merchantProv);
// The tax in force on a day (a billing period's end date) for a province,
// with settings already loaded.
SalesTax SALESTAXON(const Date& day, const SalesTaxSettings& settings, int merchantProv);

// Fees × rate, rounded half away from zero to the cent.
Decimal SALESTAXAMOUNT(const Decimal& fees, const Decimal& rate);

// The rate and label of SALESTAX; a decision that cannot be made (a malformed
// "Sales Tax Rates" setting) throws SalesTaxError (callers that bill must not
// go on with a guessed rate).
struct SalesTaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
Decimal HSTRATE(const Date& date = Date(), const std::string& merchId = "");
std::string HSTTAG(const Date& date = Date(), const std::string& merchId = "");
