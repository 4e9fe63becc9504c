#pragma once
// Exact decimal numbers for money, rates and counts: a 128-bit mantissa with a
// decimal scale. Binary floating point never touches amounts.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Decimal {
 public:
  using i128 = __int128;
  static constexpr int kMaxScale = 18;  // digits kept after the point
  static constexpr int kDivScale = 16;  // digits a division produces at most

  constexpr Decimal() = default;
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  constexpr Decimal(I v) : mant_(static_cast<i128>(v)), scale_(0) {}

  static Decimal FromParts(i128 mantissa, int scale);
  // Strict parse: optional blanks, sign, digits, optional point and digits,
  // optional exponent. Anything else fails.
  static std::optional<Decimal> Parse(std::string_view text);
  // Lenient read, as a number typed or stored as text is read: leading blanks,
  // then the longest valid number prefix; nothing valid gives 0.
  static Decimal FromText(std::string_view text);
  // From a double through its shortest round-trip text (2.675 stays 2.675).
  static Decimal FromDouble(double v);

  // Plain decimal text: whole numbers without a point, no trailing zeros.
  std::string ToString() const;
  // Rounded half away from zero to `decimals` places, always that many.
  std::string ToFixed(int decimals) const;

  Decimal Round(int decimals) const;  // half away from zero
  Decimal Trunc(int decimals = 0) const;
  Decimal Floor() const;
  Decimal Abs() const { return mant_ < 0 ? -*this : *this; }
  Decimal Normalized() const;  // trailing zeros of the fraction removed

  bool IsZero() const { return mant_ == 0; }
  bool IsNegative() const { return mant_ < 0; }
  bool IsWhole() const;
  int Scale() const { return scale_; }
  i128 Mantissa() const { return mant_; }
  int Sign() const { return mant_ < 0 ? -1 : (mant_ > 0 ? 1 : 0); }
  // Whole part (truncated toward zero), saturated to the int64 range.
  int64_t ToInt64() const;
  double ToDouble() const;  // for display scaling and charts only
  // Number of digits before the point (at least 1).
  int IntegerDigits() const;

  Decimal operator-() const { return FromParts(-mant_, scale_); }
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Division by zero gives 0, as everywhere in this program.
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  friend Decimal operator%(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }
  Decimal& operator/=(const Decimal& o) { return *this = *this / o; }

  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  i128 mant_ = 0;
  int scale_ = 0;
};

// Pow10 for scales up to 38.
Decimal::i128 DecimalPow10(int n);
