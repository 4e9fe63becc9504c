// Decimal text: the strict and lenient readers agree, every value read prints
// back to itself, and arithmetic on two read values is exact or throws.
// Input: the first operand, optionally a line break and the second.
#include "FuzzCheck.h"
#include "common/Decimal.h"
#include "common/MiscProc.h"

namespace {

void RoundTrip(const Decimal& d) {
  const std::string text = d.ToString();
  auto back = Decimal::Parse(text);
  FUZZ_CHECK(back && *back == d);
  FUZZ_CHECK(back->Mantissa() == d.Normalized().Mantissa() && back->Scale() == d.Normalized().Scale());
  FUZZ_CHECK(Decimal::FromText(text) == d);
  // The plain number text of the helpers is stored too (settings, array text).
  auto plain = Decimal::Parse(STRT(d));
  FUZZ_CHECK(plain && *plain == d);
  for (int places : {0, 2, Decimal::kMaxScale}) {
    auto fixed = Decimal::Parse(d.ToFixed(places));
    FUZZ_CHECK(fixed && *fixed == d.Round(places));
  }
  FUZZ_CHECK(d.Trunc(2) <= d.Abs() || d.IsNegative());
  FUZZ_CHECK(d.Floor() <= d);
  (void)d.ToInt64();
  (void)d.IntegerDigits();
  (void)d.ToDouble();
}

void Arithmetic(const Decimal& x, const Decimal& y) {
  try {
    Decimal s = x + y;
    FUZZ_CHECK(s - y == x);
    FUZZ_CHECK(s == y + x);
  } catch (const DecimalOverflow&) {
  }
  try {
    Decimal p = x * y;
    FUZZ_CHECK(p == y * x);
    FUZZ_CHECK(p.Sign() == (x.IsZero() || y.IsZero() ? 0 : x.Sign() * y.Sign()) || p.IsZero());
    RoundTrip(p);
  } catch (const DecimalOverflow&) {
  }
  try {
    Decimal q = x / y;
    if (y.IsZero()) FUZZ_CHECK(q.IsZero());
    RoundTrip(q);
    (void)(x % y);
  } catch (const DecimalOverflow&) {
  }
  FUZZ_CHECK((x < y) == (y > x));
  FUZZ_CHECK((x == y) == (x.Normalized().Mantissa() == y.Normalized().Mantissa() &&
                          x.Normalized().Scale() == y.Normalized().Scale()));
}

std::optional<Decimal> ReadBoth(std::string_view text) {
  auto strict = Decimal::Parse(text);
  auto lenient = Decimal::TryFromText(text);
  Decimal loose = Decimal::FromText(text);
  FUZZ_CHECK(lenient ? *lenient == loose : loose.IsZero());
  if (strict) {
    FUZZ_CHECK(lenient && *lenient == *strict);
    FUZZ_CHECK(strict->Scale() <= Decimal::kMaxScale);
    RoundTrip(*strict);
  }
  if (lenient) RoundTrip(*lenient);
  return lenient;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  const size_t cut = text.find('\n');
  auto x = ReadBoth(text.substr(0, cut));
  if (cut == std::string_view::npos) return 0;
  auto y = ReadBoth(text.substr(cut + 1));
  if (x && y) Arithmetic(*x, *y);
  return 0;
}
