#pragma once
// Exact decimal numbers for money, rates and counts: a 128-bit mantissa with a
// decimal scale. Binary floating point never touches amounts.
//
// Range and exactness (callers rely on this):
// - A value is a mantissa of at most 2^127 - 1 in magnitude (38 digits, and
//   39 below 1.7e38) with 0 to kMaxScale digits after the point.
// - Reading text never wraps or drops a digit. `Parse` gives nullopt for text
//   whose value does not fit: a whole part too large for the mantissa at the
//   scale it needs, or a nonzero digit more than kMaxScale places after the
//   point. Zeros are never a loss: "12.345000000000000000000", leading zeros
//   of any count and "0e999999" read. The text is scanned once, so a huge
//   digit count or exponent costs only its length.
// - `FromText` (lenient) gives 0 for such text, as for text with no number;
//   `TryFromText` reads the same way but gives nullopt where the number it
//   found is out of range, so a caller can report it.
// - + and - are exact or throw DecimalOverflow. * and / round half away from
//   zero to kMaxScale (division: kDivScale) decimals; a result whose whole
//   part leaves too little room keeps fewer decimals, and one whose whole part
//   does not fit throws DecimalOverflow. Division by zero gives 0.
// - `FromParts` with a negative scale, `Round`, `Floor` and every other
//   rescaling throw DecimalOverflow rather than wrap; a scale above kMaxScale
//   is rounded to kMaxScale.
// - `ToString` text reads back with `Parse` to the same value, for every value.
// - Comparison and the text forms never throw.
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A result that does not fit the decimal type.
class DecimalOverflow : public std::overflow_error {
 public:
  DecimalOverflow() : std::overflow_error("Decimal overflow") {}
};

class Decimal {
 public:
  using i128 = __int128;
  static constexpr int kMaxScale = 18;  // digits kept after the point
  static constexpr int kDivScale = 16;  // digits a division produces at most

  constexpr Decimal() = default;
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  constexpr Decimal(I v) : mant_(static_cast<i128>(v)), scale_(0) {}

  // mantissa / 10^scale. Throws DecimalOverflow when it does not fit (the
  // mantissa -2^127 included); a scale above kMaxScale is rounded.
  static Decimal FromParts(i128 mantissa, int scale);
  // Strict parse: optional blanks, sign, digits, optional point and digits,
  // optional exponent. Anything else, or a value out of range, fails.
  static std::optional<Decimal> Parse(std::string_view text);
  // As Parse, but digits beyond kMaxScale places are rounded half away from
  // zero instead of refused (for numbers that were never exact, such as
  // floating-point numbers in JSON); only a whole part too large fails.
  static std::optional<Decimal> ParseRounded(std::string_view text);
  // Lenient read, as a number typed or stored as text is read: leading blanks,
  // then the longest valid number prefix; nothing valid, or a number out of
  // range, gives 0.
  static Decimal FromText(std::string_view text);
  // As FromText, but nullopt when the number read is out of range.
  static std::optional<Decimal> TryFromText(std::string_view text);
  // From a double through its shortest round-trip text (2.675 stays 2.675),
  // rounded to kMaxScale; not finite gives 0; too large throws DecimalOverflow.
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

// 10^n for n from 0 to 38; throws DecimalOverflow above 38 (below 0 gives 1).
Decimal::i128 DecimalPow10(int n);
