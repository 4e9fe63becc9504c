// The credit-card payment file reader: any bytes read without a crash, and
// the entries it reads, written back in the file's form, read back the same.
#include "FuzzCheck.h"
#include "common/MiscProc.h"
#include "funding/PayFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  const PayFileContents c = PAYFILEPARSE(text);
  FUZZ_CHECK(c.title.find('~') == std::string::npos);
  FUZZ_CHECK(c.entries.size() <= size);
  if (text.find('~') == std::string_view::npos) {
    FUZZ_CHECK(c.title == "No Billing Title");
    FUZZ_CHECK(c.entries.empty());
    return 0;
  }
  Array list;
  for (const PayFileEntry& e : c.entries) {
    for (const std::string* f : {&e.merchId, &e.inst, &e.expiry, &e.card})
      FUZZ_CHECK(f->find('~') == std::string::npos);
    FUZZ_CHECK(e.payType >= -999999 && e.payType <= 999999);
    // Only a positive amount of whole cents is ever sent.
    if (PAYFILEAMOUNTOK(e.amount))
      FUZZ_CHECK(e.amount > Decimal(0) && e.amount.Round(2) == e.amount);
    FUZZ_CHECK(!PAYFILEAMOUNTTEXT(e.amount).empty());
    list.push_back(Value(Array{Value(e.merchId), Value(e.payType), Value(e.amount), Value(e.inst),
                               Value(e.expiry), Value(e.card)}));
  }
  const PayFileContents again = PAYFILEPARSE(c.title + ARRTOSTR(list));
  FUZZ_CHECK(again.complete);
  FUZZ_CHECK(again.bad == 0);
  FUZZ_CHECK(again.title == c.title);
  FUZZ_CHECK(again.entries.size() == c.entries.size());
  for (size_t i = 0; i < c.entries.size(); ++i) {
    const PayFileEntry& a = c.entries[i];
    const PayFileEntry& b = again.entries[i];
    FUZZ_CHECK(a.merchId == b.merchId && a.payType == b.payType && a.amount == b.amount &&
               a.inst == b.inst && a.expiry == b.expiry && a.card == b.card);
  }
  return 0;
}
