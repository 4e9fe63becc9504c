/*
 * Maps merchant province codes to names and two-letter codes, and splits a merchant's address
 * lines into street, city, province and postal code. The fixed list is built once and shared, and
 * lookup by code returns a pointer into it. Text lookup tries the two-letter codes before the full
 * names and falls back to code 12. The address split uses the stored province code first and reads
 * the province text after the city line's comma only when that code is not in the list.
 */
#include "merchants/Province.h"

#include "common/MiscProc.h"
#include "common/Value.h"

const std::vector<ProvinceInfo>& PROVINCELIST() {
  static const std::vector<ProvinceInfo> list = {
      {1, "British Columbia", "BC"}, {2, "Alberta", "AB"},     {3, "Saskatchewan", "SK"},
      {4, "Manitoba", "MB"},         {5, "Ontario", "ON"},     {6, "Quebec", "QC"},
      {7, "New Brunswick", "NB"},    {8, "Nova Scotia", "NS"}, {9, "Prince Edward I", "PE"},
      {10, "Newfoundland", "NL"},    {11, "Nunavuit", "NU"},   {12, "Outside Canada", "XX"},
      {13, "NW Territories", "NT"},  {14, "Yukon", "YT"},
  };
  return list;
}

const ProvinceInfo* PROVINCEBYCODE(int code) {
  for (const auto& p : PROVINCELIST())
    if (p.code == code) return &p;
  return nullptr;
}

int PROVINCEFROMTEXT(const std::string& text) {
  const std::string want = UpperAscii(ALLTRIM(text));
  // Blank text gives 12 at once, the same answer as text that matches nothing.
  if (want.empty()) return 12;
  for (const auto& p : PROVINCELIST())
    if (want == p.abbr) return p.code;
  for (const auto& p : PROVINCELIST())
    if (want == UpperAscii(p.name)) return p.code;
  return 12;
}

MerchAddress MERCHADDRESSSPLIT(const std::string& adrs1, const std::string& adrs2,
                               const std::string& adrs3, const std::string& adrs4, int hstProv) {
  MerchAddress a;
  a.street = ALLTRIM(adrs1);
  std::string cityLine;
  if (ALLTRIM(adrs4).empty()) {
    cityLine = adrs2;
    a.postal = ALLTRIM(adrs3);
  } else {
    a.street += " " + ALLTRIM(adrs2);
    cityLine = adrs3;
    a.postal = ALLTRIM(adrs4);
  }
  std::string provText;
  if (size_t comma = cityLine.find(','); comma != std::string::npos) {
    a.city = ALLTRIM(cityLine.substr(0, comma));
    provText = ALLTRIM(cityLine.substr(comma + 1));
  }
  // A stored code outside the list counts as not set rather than indexing past it.
  const ProvinceInfo* p = PROVINCEBYCODE(hstProv);
  // PROVINCEFROMTEXT returns only a listed code or 12, which is also listed, so p is non-null from
  // here on. For example, hstProv 0 with the city line "Regina, sk" gives SK.
  if (!p) p = PROVINCEBYCODE(PROVINCEFROMTEXT(provText));
  a.provName = p->name;
  a.provCode = p->abbr;
  return a;
}
