#include "common/Decimal.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

using i128 = Decimal::i128;

i128 DecimalPow10(int n) {
  i128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

namespace {

i128 Scaled(i128 m, int by) {
  i128 r;
  if (__builtin_mul_overflow(m, DecimalPow10(by), &r)) throw std::overflow_error("Decimal overflow");
  return r;
}

// Divides m by 10^by, rounding half away from zero.
i128 DropDigits(i128 m, int by) {
  if (by <= 0) return m;
  if (by > 38) return 0;
  i128 p = DecimalPow10(by);
  i128 q = m / p, r = m % p;
  if (r < 0) r = -r;
  if (r * 2 >= p) q += (m < 0 ? -1 : 1);
  return q;
}

std::string U128ToString(unsigned __int128 v) {
  if (v == 0) return "0";
  char buf[48];
  int i = 48;
  while (v > 0) {
    buf[--i] = char('0' + int(v % 10));
    v /= 10;
  }
  return std::string(buf + i, buf + 48);
}

}  // namespace

Decimal Decimal::FromParts(i128 mantissa, int scale) {
  Decimal d;
  if (scale < 0) {
    d.mant_ = Scaled(mantissa, -scale);
    d.scale_ = 0;
  } else if (scale > kMaxScale) {
    d.mant_ = DropDigits(mantissa, scale - kMaxScale);
    d.scale_ = kMaxScale;
  } else {
    d.mant_ = mantissa;
    d.scale_ = scale;
  }
  return d;
}

namespace {
// Reads a number at the start of `s`; returns characters used (0 = none).
size_t ReadNumber(std::string_view s, Decimal& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  i128 m = 0;
  int scale = 0, digits = 0, dropped = 0;
  bool any = false;
  auto addDigit = [&](int dgt, bool frac) {
    if (digits >= 36) {  // beyond what we keep: only remember magnitude
      if (!frac) ++dropped;
      return;
    }
    m = m * 10 + dgt;
    if (m != 0) ++digits;
    if (frac) ++scale;
  };
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    addDigit(s[i] - '0', false);
    ++i;
    any = true;
  }
  if (i < s.size() && s[i] == '.') {
    size_t j = i + 1;
    bool fracAny = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      addDigit(s[j] - '0', true);
      ++j;
      fracAny = true;
    }
    if (any || fracAny) {
      i = j;
      any = true;
    }
  }
  if (!any) return 0;
  int exp = dropped;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool eneg = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) eneg = s[j++] == '-';
    int e = 0;
    bool eany = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      if (e < 1000) e = e * 10 + (s[j] - '0');
      ++j;
      eany = true;
    }
    if (eany) {
      exp += eneg ? -e : e;
      i = j;
    }
  }
  int sc = scale - exp;
  if (sc > Decimal::kMaxScale + 20) {
    m = 0;
    sc = 0;
  }
  out = Decimal::FromParts(neg ? -m : m, sc).Normalized();
  // Keep the decimals as written (12.50 keeps two), unless an exponent moved them.
  if (exp == 0 && scale <= Decimal::kMaxScale) out = Decimal::FromParts(neg ? -m : m, scale);
  return i;
}
}  // namespace

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  Decimal d;
  std::string_view t = text.substr(b, e - b);
  size_t used = ReadNumber(t, d);
  if (used == 0 || used != t.size()) return std::nullopt;
  return d;
}

Decimal Decimal::FromText(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
  Decimal d;
  if (ReadNumber(text.substr(b), d) == 0) return Decimal();
  return d;
}

Decimal Decimal::FromDouble(double v) {
  if (!std::isfinite(v)) return Decimal();
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return FromText(std::string_view(buf, res.ptr - buf)).Normalized();
}

std::string Decimal::ToString() const {
  Decimal n = Normalized();
  unsigned __int128 a = n.mant_ < 0 ? (unsigned __int128)(-(n.mant_ + 1)) + 1 : n.mant_;
  std::string digits = U128ToString(a);
  std::string out = n.mant_ < 0 ? "-" : "";
  if (n.scale_ == 0) return out + digits;
  if ((int)digits.size() <= n.scale_) digits.insert(0, n.scale_ - digits.size() + 1, '0');
  out += digits.substr(0, digits.size() - n.scale_);
  out += '.';
  out += digits.substr(digits.size() - n.scale_);
  return out;
}

std::string Decimal::ToFixed(int decimals) const {
  if (decimals < 0) decimals = 0;
  Decimal r = Round(decimals);
  i128 m = r.scale_ < decimals ? Scaled(r.mant_, decimals - r.scale_) : r.mant_;
  unsigned __int128 a = m < 0 ? (unsigned __int128)(-(m + 1)) + 1 : m;
  std::string digits = U128ToString(a);
  std::string out = m < 0 ? "-" : "";
  if (decimals == 0) return out + digits;
  if ((int)digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  out += digits.substr(0, digits.size() - decimals);
  out += '.';
  out += digits.substr(digits.size() - decimals);
  return out;
}

Decimal Decimal::Round(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (scale_ <= decimals) return *this;
  return FromParts(DropDigits(mant_, scale_ - decimals), decimals);
}

Decimal Decimal::Trunc(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (scale_ <= decimals) return *this;
  return FromParts(mant_ / DecimalPow10(scale_ - decimals), decimals);
}

Decimal Decimal::Floor() const {
  Decimal t = Trunc(0);
  if (mant_ < 0 && !IsWhole()) t = t - Decimal(1);
  return t;
}

Decimal Decimal::Normalized() const {
  Decimal d = *this;
  while (d.scale_ > 0 && d.mant_ % 10 == 0) {
    d.mant_ /= 10;
    --d.scale_;
  }
  return d;
}

bool Decimal::IsWhole() const { return scale_ == 0 || mant_ % DecimalPow10(scale_) == 0; }

int64_t Decimal::ToInt64() const {
  i128 w = mant_ / DecimalPow10(scale_);
  if (w > INT64_MAX) return INT64_MAX;
  if (w < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(w);
}

double Decimal::ToDouble() const {
  double d = 0;
  std::string s = ToString();
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

int Decimal::IntegerDigits() const {
  i128 w = mant_ / DecimalPow10(scale_);
  if (w < 0) w = -w;
  int n = 1;
  while (w >= 10) {
    w /= 10;
    ++n;
  }
  return n;
}

static void Align(const Decimal& a, const Decimal& b, i128& x, i128& y, int& scale) {
  scale = std::max(a.Scale(), b.Scale());
  x = Scaled(a.Mantissa(), scale - a.Scale());
  y = Scaled(b.Mantissa(), scale - b.Scale());
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  i128 x, y, r;
  int s;
  Align(a, b, x, y, s);
  if (__builtin_add_overflow(x, y, &r)) throw std::overflow_error("Decimal overflow");
  return Decimal::FromParts(r, s);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  i128 x, y, r;
  int s;
  Align(a, b, x, y, s);
  if (__builtin_sub_overflow(x, y, &r)) throw std::overflow_error("Decimal overflow");
  return Decimal::FromParts(r, s);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal x = a.Normalized(), y = b.Normalized();
  i128 r;
  if (__builtin_mul_overflow(x.Mantissa(), y.Mantissa(), &r)) {
    // Give up low digits of the longer operand before declaring overflow.
    int drop = std::max(x.Scale(), y.Scale());
    x = x.Round(x.Scale() > 6 ? 6 : x.Scale());
    y = y.Round(y.Scale() > 6 ? 6 : y.Scale());
    (void)drop;
    if (__builtin_mul_overflow(x.Mantissa(), y.Mantissa(), &r))
      throw std::overflow_error("Decimal overflow");
  }
  return Decimal::FromParts(r, x.Scale() + y.Scale());
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return Decimal();
  Decimal x = a.Normalized(), y = b.Normalized();
  bool neg = (x.Mantissa() < 0) != (y.Mantissa() < 0);
  unsigned __int128 n = x.Mantissa() < 0 ? -x.Mantissa() : x.Mantissa();
  unsigned __int128 d = y.Mantissa() < 0 ? -y.Mantissa() : y.Mantissa();
  // a/b = (n / 10^sx) / (d / 10^sy) = (n * 10^sy) / (d * 10^sx)
  int shift = y.Scale() - x.Scale();
  using u128 = unsigned __int128;
  const u128 kU128Max = ~u128(0);
  const u128 kI128Max = kU128Max >> 1;
  while (shift > 0) {
    if (n > kU128Max / 10) throw std::overflow_error("Decimal overflow");
    n *= 10;
    --shift;
  }
  while (shift < 0) {
    if (d > kU128Max / 10) throw std::overflow_error("Decimal overflow");
    d *= 10;
    ++shift;
  }
  u128 q = n / d, r = n % d;
  if (q > kI128Max) throw std::overflow_error("Decimal overflow");
  int scale = 0;
  // Further decimals only while the mantissa still fits: a large quotient
  // keeps fewer decimals instead of wrapping around.
  while (r != 0 && scale < Decimal::kDivScale && q <= (kI128Max - 9) / 10 && r <= kU128Max / 10) {
    r *= 10;
    q = q * 10 + r / d;
    r %= d;
    ++scale;
  }
  if (r != 0 && r >= d - r && q < kI128Max) ++q;  // round half away from zero
  i128 m = static_cast<i128>(q);
  return Decimal::FromParts(neg ? -m : m, scale).Normalized();
}

Decimal operator%(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return Decimal();
  return a - (a / b).Trunc(0) * b;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  i128 x, y;
  int s;
  Align(a, b, x, y, s);
  return x <=> y;
}
