// The stored "Preset Charges" list and amounts typed into the posting
// window: any text gives presets the window can post (a description, amounts
// from 0 to 9999.99 in cents, at most kPresetMaxEntries, sorted) or is
// refused, and what is kept reads back the same.
#include <cctype>

#include "FuzzCheck.h"
#include "billing/PostTrans.h"
#include "shell/Settings.h"

namespace {
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  PresetRead read = POSTPRESETSFROMVALUE(SETTDECODE("{Array}", text, Value(Array{})));
  FUZZ_CHECK(read.skipped >= 0);
  FUZZ_CHECK(read.presets.size() <= kPresetMaxEntries);
  for (size_t i = 0; i < read.presets.size(); ++i) {
    const PostPreset& p = read.presets[i];
    FUZZ_CHECK(!p.description.empty());
    FUZZ_CHECK(!p.amount.IsNegative() && p.amount <= kPresetMaxAmount);
    FUZZ_CHECK(!p.dealerCost.IsNegative() && p.dealerCost <= kPresetMaxAmount);
    FUZZ_CHECK(p.amount.Round(2) == p.amount && p.dealerCost.Round(2) == p.dealerCost);
    if (i > 0) FUZZ_CHECK(Upper(read.presets[i - 1].description) <= Upper(p.description));
    FUZZ_CHECK(!POSTPRESETLINE(p).empty());
  }
  PresetRead again = POSTPRESETSFROMVALUE(POSTPRESETSTOVALUE(read.presets));
  FUZZ_CHECK(again.skipped == 0);
  FUZZ_CHECK(again.presets == read.presets);

  std::string error;
  std::optional<Decimal> amount = POSTPARSEMONEY(text, "Amount", kPostMaxAmount, &error);
  if (amount) {
    FUZZ_CHECK(amount->Abs() <= kPostMaxAmount);
    FUZZ_CHECK(amount->Round(2) == *amount);
  } else {
    FUZZ_CHECK(error.rfind("Amount must be a number of at most 99,999,999.99", 0) == 0);
  }
  return 0;
}
