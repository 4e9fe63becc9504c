// The "Sales Tax Rates" setting: any stored text is either refused with a
// reason or gives rows that every rate decision can use; the rows written
// back as text read back the same.
#include "FuzzCheck.h"
#include "billing/SalesTax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  std::string error;
  auto rows = SALESTAXPARSE(text, &error);
  if (!rows) {
    FUZZ_CHECK(error.rfind("Invalid sales tax rate entry", 0) == 0);
    return 0;
  }
  std::string again;
  for (const auto& r : *rows) {
    FUZZ_CHECK(r.province >= 0 && r.province <= 14 && r.province != kProvOutside);
    FUZZ_CHECK(!r.from.IsEmpty());
    if (r.rate) {
      FUZZ_CHECK(!r.rate->IsNegative() && *r.rate < Decimal(1));
    } else {
      FUZZ_CHECK(r.province != 0);
    }
    again += (r.province == 0 ? std::string("GST") : std::to_string(r.province)) + "=" +
             r.from.Text8() + ":" + (r.rate ? r.rate->ToString() : std::string("GST")) + ";";
  }
  auto back = SALESTAXPARSE(again);
  FUZZ_CHECK(back && back->size() == rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    FUZZ_CHECK((*back)[i].province == (*rows)[i].province);
    FUZZ_CHECK((*back)[i].from == (*rows)[i].from);
    FUZZ_CHECK((*back)[i].rate == (*rows)[i].rate);
  }
  for (int prov = 1; prov <= 14; ++prov) {
    for (const Date& d : {Date::FromYMD(2026, 12, 31), Date::FromYMD(2040, 1, 1)}) {
      SalesTax t = SALESTAXDECIDE(d, kProvON, prov, "", *rows);
      FUZZ_CHECK(t.ok);
      FUZZ_CHECK(!t.rate.IsNegative() && t.rate < Decimal(1));
    }
  }
  return 0;
}
