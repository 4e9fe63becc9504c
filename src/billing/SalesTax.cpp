/*
 * Decides the sales tax rate and label for a date and merchant. Built-in rows and rows parsed from
 * the "Sales Tax Rates" setting form dated rates per province, 0 being GST, and InForce picks the
 * latest row starting on or before the date. SALESTAXDECIDE charges GST, the merchant province's
 * HST, or nothing for a merchant outside, depending on the provider's province and the date.
 * SALESTAX reads the settings and the merchant's province before deciding; the month variants use
 * the first day of the following month, and HSTRATE and HSTTAG throw SalesTaxError when no rate is
 * found.
 */
#include "billing/SalesTax.h"

#include <algorithm>

#include "common/Clock.h"
#include "common/MiscProc.h"
#include "common/Value.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"

namespace {

Date D(int y, int m, int d) { return Date::FromYMD(y, m, d); }
Decimal Pct(int hundredths) { return Decimal::FromParts(hundredths, 2); }

// Provinces without a label of their own get plain "HST".
std::string HstLabel(int prov) {
  switch (prov) {
    case kProvBC: return "HST(BC)";
    case kProvON: return "HST(ON)";
    case kProvNB: return "HST(NB)";
    case kProvNS: return "HST(NS)";
    case kProvPE: return "HST(PEI)";
    case kProvNL: return "HST(NL)";
    default: return "HST";
  }
}

// The row in force on `date` for `province`: the latest `from` on or before
// it; a row of the setting replaces a built-in row of the same day.
const SalesTaxRow* InForce(const Date& date, int province, const std::vector<SalesTaxRow>& extra) {
  const SalesTaxRow* best = nullptr;
  auto consider = [&](const SalesTaxRow& r, bool fromSetting) {
    if (r.province != province || r.from > date) return;
    // Among rows of the same day a setting row replaces a built-in one, and a later setting row an
    // earlier one; the chosen row may have no rate, ending that province's HST.
    if (!best || r.from > best->from || (fromSetting && r.from == best->from)) best = &r;
  };
  for (const auto& r : SALESTAXBUILTIN()) consider(r, false);
  for (const auto& r : extra) consider(r, true);
  return best;
}

bool IsWholeProvince(const Decimal& d, int* out) {
  // Only whole numbers from 0 to 1000 count; 1.5, -2 and 1001 are rejected.
  if (!d.IsWhole() || d.IsNegative() || d > Decimal(1000)) return false;
  *out = static_cast<int>(d.ToInt64());
  return true;
}

}  // namespace

const std::vector<SalesTaxRow>& SALESTAXBUILTIN() {
  // The first rows hold from the earliest date the program knows of.
  static const Date kAlways = D(1900, 1, 1);
  // Built once on first use; Pct(7) is seven hundredths, 0.07.
  static const std::vector<SalesTaxRow> rows = {
      // GST
      {0, kAlways, Pct(7)},
      {0, D(2006, 7, 1), Pct(6)},
      {0, D(2008, 1, 1), Pct(5)},
      // HST of the harmonised provinces
      {kProvON, kAlways, Pct(13)},
      {kProvNB, kAlways, Pct(15)},
      {kProvNS, kAlways, Pct(14)},
      {kProvPE, kAlways, Pct(15)},
      {kProvNL, kAlways, Pct(15)},
  };
  return rows;
}

// Entries are split on ';', CR or LF, and blank ones skipped, so empty text gives an empty list.
// "12=20100701:0.1475" gives province 12, date 20100701 and rate 0.1475. The first bad entry fails
// the whole text.
std::optional<std::vector<SalesTaxRow>> SALESTAXPARSE(std::string_view text, std::string* error) {
  std::vector<SalesTaxRow> rows;
  auto fail = [&](std::string_view entry) -> std::optional<std::vector<SalesTaxRow>> {
    if (error) *error = "Invalid sales tax rate entry \"" + std::string(entry.substr(0, 60)) + "\"";
    return std::nullopt;
  };
  size_t i = 0;
  // Using <= lets the last entry, with no separator after it, be read; i then moves past the end.
  while (i <= text.size()) {
    size_t j = text.find_first_of(";\r\n", i);
    if (j == std::string_view::npos) j = text.size();
    std::string entry = ALLTRIM(text.substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    // Searching from the '=' means a ':' before it is not taken as the separator.
    size_t colon = entry.find(':', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || colon == std::string::npos) return fail(entry);
    std::string prov = ALLTRIM(entry.substr(0, eq));
    std::string date = ALLTRIM(entry.substr(eq + 1, colon - eq - 1));
    std::string rate = ALLTRIM(entry.substr(colon + 1));
    SalesTaxRow row;
    if (prov == "GST" || prov == "gst") {
      row.province = 0;
    } else {
      if (prov.empty() || prov.size() > 2 ||
          !std::all_of(prov.begin(), prov.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail(entry);
      row.province = std::stoi(prov);
      if (row.province < 1 || row.province > 14 || row.province == kProvOutside) return fail(entry);
    }
    if (date.size() != 8 ||
        !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return fail(entry);
    row.from = Date::FromText8(date);
    // The round trip rejects dates that do not exist, such as 20230230.
    if (row.from.IsEmpty() || row.from.Text8() != date) return fail(entry);
    if (rate == "GST" || rate == "gst") {
      if (row.province == 0) return fail(entry);
      row.rate = std::nullopt;  // the province's HST ends; GST from then on
    } else {
      auto r = Decimal::Parse(rate);
      // A fraction below 1 with at most 4 places (0.1475 is 14.75 %).
      if (!r || r->IsNegative() || *r >= Decimal(1) || r->Normalized().Scale() > 4)
        return fail(entry);
      row.rate = *r;
    }
    rows.push_back(row);
  }
  return rows;
}

SalesTax SALESTAXDECIDE(const Date& date, int providerProv, int merchantProv,
                        std::string_view taxIdDisp, const std::vector<SalesTaxRow>& extra) {
  SalesTax t;
  t.province = merchantProv;
  std::string id = ALLTRIM(taxIdDisp);
  // The tax id, when set, leads the label followed by a space.
  std::string prefix = id.empty() ? std::string() : id + " ";

  // Looked up once for the GST path, whichever branch reaches it.
  const SalesTaxRow* gst = InForce(date, 0, extra);
  auto useGst = [&]() {
    if (!gst || !gst->rate) {
      t.error = "No GST rate for " + date.Sql();
      return t;
    }
    t.ok = true;
    t.rate = *gst->rate;
    t.label = prefix + "GST";
    return t;
  };

  // Only a provider in British Columbia, Ontario, New Brunswick, Nova Scotia
  // or Newfoundland charges HST; one in British Columbia or Ontario only from
  // July 2010. Every other provider charges GST to everyone.
  switch (providerProv) {
    case kProvBC:
    case kProvON:
      if (date < D(2010, 7, 1)) return useGst();
      break;
    case kProvNB:
    case kProvNS:
    case kProvNL:
      break;
    default:
      return useGst();
  }

  // A merchant outside the country is charged 0, labelled "Taxes " with the tax id.
  if (merchantProv == kProvOutside) {
    t.ok = true;
    t.rate = Decimal(0);
    t.label = "Taxes " + prefix;
    return t;
  }
  // A province with HST charges it; every other province code, known or
  // not, is charged GST.
  const SalesTaxRow* hst =
      merchantProv >= 1 && merchantProv <= 14 ? InForce(date, merchantProv, extra) : nullptr;
  if (hst && hst->rate) {
    t.ok = true;
    t.rate = *hst->rate;
    t.label = prefix + HstLabel(merchantProv);
    return t;
  }
  return useGst();
}

SalesTaxSettings SALESTAXSETTINGS() {
  SalesTaxSettings s;
  int p = 0;
  // With no setting the provider's province is 5; a value that is not a whole 0..1000 gives 0,
  // which is charged GST.
  Decimal iso = SETTLOAD("ISO Prov", Value(Decimal(5))).Number();
  s.provider = IsWholeProvince(iso, &p) ? p : 0;
  s.taxId = SETTLOAD("Tax ID Disp", Value(std::string())).Text();
  std::string rates = SETTLOAD("Sales Tax Rates", Value(std::string())).Text();
  // A bad rates text leaves extra empty and sets error, so Decide refuses every date.
  if (auto rows = SALESTAXPARSE(rates, &s.error)) s.extra = std::move(*rows);
  return s;
}

int SALESTAXMERCHPROV(const std::string& merchId, int provider) {
  // An empty id, an unknown merchant or a zero HstProv takes the provider's province; a value that
  // is no province gives -1.
  if (merchId.empty()) return provider;
  MerchantRef m = MERCHANT(merchId);
  if (!m || m->HstProv().IsZero()) return provider;
  int p = 0;
  return IsWholeProvince(m->HstProv(), &p) ? p : -1;
}

namespace {

SalesTax Decide(const Date& day, const SalesTaxSettings& s, int prov) {
  if (!s.error.empty()) {
    SalesTax t;
    t.province = prov;
    t.error = s.error;
    return t;
  }
  return SALESTAXDECIDE(day, s.provider, prov, s.taxId, s.extra);
}

// The end date of the month that holds d: the first day of the next month.
Date MonthEnd(const Date& d) { return d.FirstOfMonth().AddMonths(1); }

}  // namespace

SalesTax SALESTAX(const Date& date, const std::string& merchId) {
  // An empty date means today by the program clock.
  Date day = date.IsEmpty() ? PROGRAMCLOCK().Now().date : date;
  SalesTaxSettings s = SALESTAXSETTINGS();
  SalesTax t = Decide(day, s, SALESTAXMERCHPROV(merchId, s.provider));
  if (!t.ok && !merchId.empty()) t.error += " (merchant " + merchId + ")";
  return t;
}

SalesTax SALESTAXFORMONTH(const Date& periodStart, const std::string& merchId) {
  // Any day of a month gives the first of the next: a period starting 2010-06-15 is taxed at the
  // rates of 2010-07-01.
  return SALESTAX(MonthEnd(periodStart), merchId);
}

SalesTax SALESTAXFORMONTH(const Date& periodStart, const SalesTaxSettings& settings,
                          int merchantProv) {
  return Decide(MonthEnd(periodStart), settings, merchantProv);
}

SalesTax SALESTAXON(const Date& day, const SalesTaxSettings& settings, int merchantProv) {
  return Decide(day, settings, merchantProv);
}

SalesTax SALESTAXFORMONTH(const Date& periodStart, int providerProv, int merchantProv,
                          std::string_view taxIdDisp, const std::vector<SalesTaxRow>& extra) {
  return SALESTAXDECIDE(MonthEnd(periodStart), providerProv, merchantProv, taxIdDisp,
                        extra);
}

// Rounds to cents: 123.45 at 0.13 is 16.0485, giving 16.05.
Decimal SALESTAXAMOUNT(const Decimal& fees, const Decimal& rate) { return (fees * rate).Round(2); }

Decimal HSTRATE(const Date& date, const std::string& merchId) {
  SalesTax t = SALESTAX(date, merchId);
  // Throws rather than return a rate for a date or province with none.
  if (!t.ok) throw SalesTaxError(t.error);
  return t.rate;
}

std::string HSTTAG(const Date& date, const std::string& merchId) {
  SalesTax t = SALESTAX(date, merchId);
  if (!t.ok) throw SalesTaxError(t.error);
  return t.label;
}
