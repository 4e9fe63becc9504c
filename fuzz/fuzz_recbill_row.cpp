// A stored RecBilling row, one column a line (damaged amounts, days, flags
// and dates included): reading it and its list line never fail, and the
// amount read is the stored text's number or 0.
#include "FuzzCheck.h"
#include "billing/RecBill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  static const char* const kCols[] = {"MerchID", "NextBilling", "Descrip", "Amount",
                                      "Credit",  "Type",        "AutoAdd", "Day",
                                      "Fixed",   "DlrCost",     "TemplateID"};
  ValueMap row;
  row.Set("id", Value(Decimal(7)));
  size_t col = 0;
  while (col < std::size(kCols)) {
    size_t end = text.find('\n');
    std::string_view part = text.substr(0, end);
    const std::string name = kCols[col];
    if (name == "DlrCost" || name == "TemplateID")
      row.Set(name, Value(Decimal::FromText(part)));
    else
      row.Set(name, Value(std::string(part)));
    ++col;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  RecBill r;
  r.LoadRow(row);
  FUZZ_CHECK(!r.NewRec);
  FUZZ_CHECK(r.id == 7);
  if (r.IsTemplate()) FUZZ_CHECK(r.TemplateID == 7);
  const std::string line = r.DisplayStr();
  FUZZ_CHECK(line.find(" Dlr $") != std::string::npos);
  const std::string stored = row.Get("Amount").Text();
  const auto parsed = Decimal::TryFromText(stored);
  FUZZ_CHECK(r.Amount == (parsed ? *parsed : Decimal(0)) || r.Amount.IsZero());
  return 0;
}
