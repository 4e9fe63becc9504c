#pragma once
// Province codes of the merchant record (`HstProv`, the GST/HST province) and
// the split of a merchant's address lines into street, city, province and
// postal code.
#include <string>
#include <vector>

struct ProvinceInfo {
  int code;          // 1..14 as stored in HstProv
  const char* name;  // as the province list shows it
  const char* abbr;  // two-letter code
};

// The 14 provinces in code order (code 12 "Outside Canada", "XX").
const std::vector<ProvinceInfo>& PROVINCELIST();
// The entry of a code; nullptr for 0 (not set) or a code outside the list.
const ProvinceInfo* PROVINCEBYCODE(int code);
// The code of a province text: two-letter code first, then the name, both
// without case and surrounding blanks; 12 (Outside Canada) when neither fits.
int PROVINCEFROMTEXT(const std::string& text);

struct MerchAddress {
  std::string street, city, provName, postal, provCode;
  bool operator==(const MerchAddress&) const = default;
};

// The address split. Without a fourth line the second line is the city line
// and the third the postal code; with one, street takes the second line too.
// The city line is "city, province". `hstProv` decides the province when it
// is set (a listed code); otherwise the province text does.
MerchAddress MERCHADDRESSSPLIT(const std::string& adrs1, const std::string& adrs2,
                               const std::string& adrs3, const std::string& adrs4, int hstProv);
