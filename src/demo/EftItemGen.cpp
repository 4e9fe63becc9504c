/*
 * Builds repeatable EFT items from a 64-bit linear congruential generator seeded from the options.
 * One draw sequence runs through all items, so changing any option shifts later items.
 */
#include "demo/EftItemGen.h"

#include <algorithm>

#include "common/Date.h"
#include "common/Decimal.h"

// Item 42 gets reference "M0000042". Amounts run from 0.01 up to maxCents cents. Accounts are five
// digits, "0" plus three digits, and accountDigits plus up to accountSpread-1 more digits.
std::vector<EftItem> EFTGENITEMS(const EftGenOptions& o) {
  uint64_t s = o.seed;
  auto next = [&](uint64_t m) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 33) % m;
  };
  auto digits = [&](size_t k) {
    std::string d;
    for (size_t i = 0; i < k; ++i) d += char('0' + next(10));
    return d;
  };
  std::vector<EftItem> items;
  items.reserve(o.items);
  for (size_t i = 0; i < o.items; ++i) {
    EftItem it;
    const std::string num = std::to_string(i + 1);
    it.reference = "M" + std::string(7 - std::min<size_t>(7, num.size()), '0') + num;
    it.amount = Decimal::FromParts(Decimal::i128(1 + next(o.maxCents)), 2);
    it.isCredit = o.credits < 0 ? next(2) == 0 : o.credits == 1;
    it.valueDate = Date::FromYMD(2026, 12, 15);
    it.name = o.names[next(o.names.size())];
    it.account = EftAccount{digits(5), "0" + digits(3), digits(o.accountDigits + next(o.accountSpread))};
    it.payType = o.us ? EFTPAYTYPE_ACH : EFTPAYTYPE_EFT;
    items.push_back(std::move(it));
  }
  return items;
}
