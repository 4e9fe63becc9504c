#include "common/Decimal.h"

#include <array>
#include <charconv>
#include <cmath>

using i128 = Decimal::i128;
using u128 = unsigned __int128;

namespace {

constexpr i128 kMaxMant = static_cast<i128>(~u128(0) >> 1);  // 2^127 - 1

constexpr std::array<i128, 39> MakePow10() {
  std::array<i128, 39> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<i128, 39> kPow10 = MakePow10();

}  // namespace

i128 DecimalPow10(int n) {
  if (n <= 0) return 1;
  if (n > 38) throw DecimalOverflow();
  return kPow10[n];
}

namespace {

u128 Magnitude(i128 m) {
  return m < 0 ? u128(-(m + 1)) + 1 : u128(m);
}

// Divides m by 10^by, rounding half away from zero.
i128 DropDigits(i128 m, int by) {
  if (by <= 0) return m;
  if (by > 38) return 0;
  i128 p = kPow10[by];
  i128 q = m / p, r = m % p;
  if (r < 0) r = -r;
  if (r >= p - r) q += (m < 0 ? -1 : 1);  // r >= p/2 without overflowing r * 2
  return q;
}

std::string U128ToString(u128 v) {
  if (v == 0) return "0";
  char buf[48];
  int i = 48;
  while (v > 0) {
    buf[--i] = char('0' + int(v % 10));
    v /= 10;
  }
  return std::string(buf + i, buf + 48);
}

// Sign and digits of m / 10^scale, with exactly `scale` decimals.
std::string PlainText(i128 m, int scale) {
  std::string digits = U128ToString(Magnitude(m));
  std::string out = m < 0 ? "-" : "";
  if (scale <= 0) return out + digits;
  if ((int)digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  out.append(digits, 0, digits.size() - scale);
  out += '.';
  out.append(digits, digits.size() - scale, std::string::npos);
  return out;
}

// A 256-bit unsigned number, four 64-bit words from the lowest: room for the
// exact product of two mantissas and for a dividend scaled by 10^18.
struct U256 {
  uint64_t w[4] = {0, 0, 0, 0};

  static U256 From(u128 v) {
    U256 r;
    r.w[0] = uint64_t(v);
    r.w[1] = uint64_t(v >> 64);
    return r;
  }
  bool IsZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
  bool FitsMant() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 63) == 0; }
  u128 Low() const { return (u128(w[1]) << 64) | w[0]; }
  // this * k + add; the top word never overflows for the sizes used here.
  void MulAdd(uint64_t k, uint64_t add = 0) {
    u128 carry = add;
    for (uint64_t& x : w) {
      u128 t = u128(x) * k + carry;
      x = uint64_t(t);
      carry = t >> 64;
    }
  }
  // Divides by k, returns the remainder.
  uint64_t DivSmall(uint64_t k) {
    u128 rem = 0;
    for (int i = 3; i >= 0; --i) {
      u128 cur = (rem << 64) | w[i];
      w[i] = uint64_t(cur / k);
      rem = cur % k;
    }
    return uint64_t(rem);
  }
  friend bool operator<(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i)
      if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
  }
  void Sub(const U256& b) {  // this >= b
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
      u128 t = u128(w[i]) - b.w[i] - borrow;
      w[i] = uint64_t(t);
      borrow = (t >> 64) ? 1 : 0;
    }
  }
  int BitLength() const {
    for (int i = 3; i >= 0; --i)
      if (w[i]) return i * 64 + 64 - __builtin_clzll(w[i]);
    return 0;
  }
  bool Bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
  void Shl1() {
    for (int i = 3; i > 0; --i) w[i] = (w[i] << 1) | (w[i - 1] >> 63);
    w[0] <<= 1;
  }
};

U256 Mul(u128 a, u128 b) {
  uint64_t a0 = uint64_t(a), a1 = uint64_t(a >> 64), b0 = uint64_t(b), b1 = uint64_t(b >> 64);
  U256 r;
  u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
  r.w[0] = uint64_t(p00);
  u128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
  r.w[1] = uint64_t(mid);
  u128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + uint64_t(p11);
  r.w[2] = uint64_t(high);
  r.w[3] = uint64_t((high >> 64) + (p11 >> 64));
  return r;
}

// a * b within the mantissa range (+-(2^127 - 1)); false when it leaves it.
// Done on magnitudes, so no compiler helper for 128-bit overflow is needed.
bool MulFits(i128 a, i128 b, i128& r) {
  U256 p = Mul(Magnitude(a), Magnitude(b));
  if (!p.FitsMant()) return false;
  r = static_cast<i128>(p.Low());
  if ((a < 0) != (b < 0)) r = -r;
  return true;
}

// m * 10^by, or DecimalOverflow.
i128 Scaled(i128 m, int by) {
  if (m == 0 || by <= 0) return m;
  i128 r;
  if (by > 38 || !MulFits(m, kPow10[by], r)) throw DecimalOverflow();
  return r;
}

// n = q * d + r, by shifting and subtracting (d not zero).
void DivMod(const U256& n, const U256& d, U256& q, U256& r) {
  q = U256();
  r = U256();
  for (int i = n.BitLength() - 1; i >= 0; --i) {
    r.Shl1();
    r.w[0] |= uint64_t(n.Bit(i));
    if (!(r < d)) {
      r.Sub(d);
      q.w[i / 64] |= uint64_t(1) << (i % 64);
    }
  }
}

enum class Read { None, Ok, OutOfRange };

// Reads a number at the start of `s`. `used` is the characters that belong to
// it. With `roundFraction`, digits beyond kMaxScale places are rounded away
// (for doubles); without, a nonzero one makes the number out of range.
Read ReadNumber(std::string_view s, bool roundFraction, size_t& used, Decimal& out) {
  const size_t n = s.size();
  auto isDigit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  size_t i = 0;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  const size_t intB = i;
  while (isDigit(i)) ++i;
  const size_t intE = i;
  size_t fracB = intE, fracE = intE;
  bool any = intE > intB;
  if (i < n && s[i] == '.') {
    size_t j = i + 1;
    while (isDigit(j)) ++j;
    if (any || j > i + 1) {
      fracB = i + 1;
      fracE = j;
      i = j;
      any = true;
    }
  }
  if (!any) return Read::None;
  // The exponent saturates far beyond any value the type can hold, so its
  // sign and size still decide the outcome without overflowing.
  constexpr int64_t kExpCap = int64_t(1) << 40;
  int64_t exp = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool eneg = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) eneg = s[j++] == '-';
    int64_t e = 0;
    bool eany = false;
    while (isDigit(j)) {
      if (e < kExpCap) e = e * 10 + (s[j] - '0');
      ++j;
      eany = true;
    }
    if (eany) {
      exp = eneg ? -e : e;
      i = j;
    }
  }
  used = i;

  // The digits as one sequence: whole part, then fraction.
  const int64_t nInt = int64_t(intE - intB), nFrac = int64_t(fracE - fracB), total = nInt + nFrac;
  auto digit = [&](int64_t k) { return s[k < nInt ? intB + k : fracB + (k - nInt)] - '0'; };
  int64_t first = 0;
  while (first < total && digit(first) == 0) ++first;
  // Keep the decimals as written (12.50 keeps two) unless an exponent moved them.
  const int64_t written = (exp == 0 && nFrac <= Decimal::kMaxScale) ? nFrac : 0;
  if (first == total) {
    out = Decimal::FromParts(0, int(written));
    return Read::Ok;
  }
  int64_t last = total - 1;
  while (digit(last) == 0) --last;
  // value = digits first..last * 10^pow
  int64_t pow = exp - nFrac + (total - 1 - last);
  int64_t scale = pow < 0 ? -pow : 0;
  bool roundUp = false;
  if (scale > Decimal::kMaxScale) {
    if (!roundFraction) return Read::OutOfRange;
    int64_t drop = scale - Decimal::kMaxScale;
    int64_t kept = last - first + 1 - drop;
    if (kept < 0) {  // the first dropped digit is a leading zero: under half a unit
      out = Decimal();
      return Read::Ok;
    }
    roundUp = digit(first + kept) >= 5;
    last = first + kept - 1;
    scale = Decimal::kMaxScale;
    pow = -scale;
  }
  if (last - first + 1 > 39) return Read::OutOfRange;
  u128 m = 0;
  for (int64_t k = first; k <= last; ++k) {
    m = m * 10 + u128(digit(k));
    if (m > u128(kMaxMant)) return Read::OutOfRange;
  }
  if (roundUp && ++m > u128(kMaxMant)) return Read::OutOfRange;
  int64_t up = pow + scale;  // whole-number zeros after the digits
  if (m != 0 && up > 0) {
    if (up > 38) return Read::OutOfRange;
    U256 big = Mul(m, u128(kPow10[up]));
    if (!big.FitsMant()) return Read::OutOfRange;
    m = big.Low();
  }
  if (written > scale && up == 0) {
    U256 big = Mul(m, u128(kPow10[written - scale]));
    if (big.FitsMant()) {
      m = big.Low();
      scale = written;
    }
  }
  i128 v = static_cast<i128>(m);
  out = Decimal::FromParts(neg ? -v : v, int(scale));
  return Read::Ok;
}

}  // namespace

Decimal Decimal::FromParts(i128 mantissa, int scale) {
  if (mantissa < -kMaxMant) throw DecimalOverflow();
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

// The whole text, spaces either side aside, as one number; nothing else.
std::optional<Decimal> ParseWhole(std::string_view text, bool rounded) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  const std::string_view t = text.substr(b, e - b);
  Decimal d;
  size_t used = 0;
  if (ReadNumber(t, rounded, used, d) != Read::Ok || used != t.size()) return std::nullopt;
  return d;
}

}  // namespace

std::optional<Decimal> Decimal::Parse(std::string_view text) { return ParseWhole(text, false); }

std::optional<Decimal> Decimal::ParseRounded(std::string_view text) {
  return ParseWhole(text, true);
}

std::optional<Decimal> Decimal::TryFromText(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
  Decimal d;
  size_t used = 0;
  switch (ReadNumber(text.substr(b), false, used, d)) {
    case Read::Ok:
      return d;
    case Read::None:
      return Decimal();
    case Read::OutOfRange:
      break;
  }
  return std::nullopt;
}

Decimal Decimal::FromText(std::string_view text) {
  return TryFromText(text).value_or(Decimal());
}

Decimal Decimal::FromDouble(double v) {
  if (!std::isfinite(v)) return Decimal();
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  Decimal d;
  size_t used = 0;
  if (ReadNumber(std::string_view(buf, res.ptr - buf), true, used, d) != Read::Ok)
    throw DecimalOverflow();
  return d.Normalized();
}

std::string Decimal::ToString() const {
  Decimal n = Normalized();
  return PlainText(n.mant_, n.scale_);
}

std::string Decimal::ToFixed(int decimals) const {
  if (decimals < 0) decimals = 0;
  Decimal r = Round(decimals);
  // Zeros are appended as text, so no width can overflow the mantissa.
  std::string out = PlainText(r.mant_, r.scale_);
  if (r.scale_ < decimals) {
    if (r.scale_ == 0) out += '.';
    out.append(size_t(decimals - r.scale_), '0');
  }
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
  return FromParts(mant_ / kPow10[scale_ - decimals], decimals);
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

bool Decimal::IsWhole() const { return scale_ == 0 || mant_ % kPow10[scale_] == 0; }

int64_t Decimal::ToInt64() const {
  i128 w = mant_ / kPow10[scale_];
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
  u128 w = Magnitude(mant_ / kPow10[scale_]);
  int n = 1;
  while (w >= 10) {
    w /= 10;
    ++n;
  }
  return n;
}

namespace {

// a + b or a - b at the larger scale; normalized operands get a second chance
// when the written scales ask for more digits than the result needs.
Decimal AddSub(const Decimal& a, const Decimal& b, bool subtract) {
  // Mantissas within 63 bits (amounts and counts): each scaled to at most 18
  // decimals stays under 2^123, so their sum fits and the first pass below
  // would give this same result.
  constexpr i128 kSmall = i128(1) << 63;
  const i128 am = a.Mantissa(), bm = b.Mantissa();
  if (am > -kSmall && am < kSmall && bm > -kSmall && bm < kSmall) {
    if (a.Scale() == b.Scale())  // most sums of money and counts
      return Decimal::FromParts(subtract ? am - bm : am + bm, a.Scale());
    const int scale = std::max(a.Scale(), b.Scale());
    const i128 p = am * kPow10[scale - a.Scale()], q = bm * kPow10[scale - b.Scale()];
    return Decimal::FromParts(subtract ? p - q : p + q, scale);
  }
  for (int pass = 0; pass < 2; ++pass) {
    Decimal x = pass ? a.Normalized() : a, y = pass ? b.Normalized() : b;
    int scale = std::max(x.Scale(), y.Scale());
    i128 p, q, r;
    if (!MulFits(x.Mantissa(), DecimalPow10(scale - x.Scale()), p)) continue;
    if (!MulFits(y.Mantissa(), DecimalPow10(scale - y.Scale()), q)) continue;
    bool over = subtract ? __builtin_sub_overflow(p, q, &r) : __builtin_add_overflow(p, q, &r);
    if (over || r < -kMaxMant) continue;
    return Decimal::FromParts(r, scale);
  }
  throw DecimalOverflow();
}

}  // namespace

Decimal operator+(const Decimal& a, const Decimal& b) { return AddSub(a, b, false); }

Decimal operator-(const Decimal& a, const Decimal& b) { return AddSub(a, b, true); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal x = a.Normalized(), y = b.Normalized();
  bool neg = (x.Mantissa() < 0) != (y.Mantissa() < 0);
  U256 p = Mul(Magnitude(x.Mantissa()), Magnitude(y.Mantissa()));
  int scale = x.Scale() + y.Scale();  // at most 36
  bool roundUp = false;
  if (scale > Decimal::kMaxScale) {
    int drop = scale - Decimal::kMaxScale;  // at most 18: 10^drop fits 64 bits
    uint64_t div = uint64_t(kPow10[drop]);
    uint64_t rem = p.DivSmall(div);
    roundUp = rem >= div - rem;
    scale = Decimal::kMaxScale;
  }
  // A product too long for the mantissa keeps fewer decimals; rounding by the
  // first digit dropped is exact because earlier drops were below it.
  auto fits = [&] {
    if (!roundUp) return p.FitsMant();
    U256 t = p;
    t.MulAdd(1, 1);
    return t.FitsMant();
  };
  while (!fits()) {
    if (scale == 0) throw DecimalOverflow();
    roundUp = p.DivSmall(10) >= 5;
    --scale;
  }
  i128 m = static_cast<i128>(p.Low()) + (roundUp ? 1 : 0);
  return Decimal::FromParts(neg ? -m : m, scale);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return Decimal();
  Decimal x = a.Normalized(), y = b.Normalized();
  bool neg = (x.Mantissa() < 0) != (y.Mantissa() < 0);
  // a/b = (n / 10^sx) / (d / 10^sy) = (n * 10^sy) / (d * 10^sx); the scales
  // differ by at most 18, so 10^shift fits 64 bits and both fit 256.
  U256 n = U256::From(Magnitude(x.Mantissa())), d = U256::From(Magnitude(y.Mantissa()));
  int shift = y.Scale() - x.Scale();
  if (shift > 0) n.MulAdd(uint64_t(kPow10[shift]));
  if (shift < 0) d.MulAdd(uint64_t(kPow10[-shift]));
  int scale = 0;
  // Amounts and rates: everything fits 128 bits with room for the next digit,
  // so the machine's division does it.
  if (n.w[2] == 0 && n.w[3] == 0 && d.w[2] == 0 && d.w[3] == 0 && (d.w[1] >> 60) == 0) {
    const u128 nn = n.Low(), dd = d.Low(), kMax = u128(kMaxMant);
    u128 q = nn / dd, r = nn % dd;
    if (q > kMax) throw DecimalOverflow();
    while (r != 0 && scale < Decimal::kDivScale && q <= kMax / 10) {
      const u128 r10 = r * 10, q10 = q * 10 + r10 / dd;
      if (q10 > kMax) break;
      q = q10;
      r = r10 % dd;
      ++scale;
    }
    if (r != 0 && r >= dd - r && ++q > kMax) throw DecimalOverflow();
    i128 m = static_cast<i128>(q);
    return Decimal::FromParts(neg ? -m : m, scale).Normalized();
  }
  U256 q, r;
  DivMod(n, d, q, r);
  if (!q.FitsMant()) throw DecimalOverflow();
  // Further decimals only while the mantissa still fits: a large quotient
  // keeps fewer decimals instead of wrapping around.
  while (!r.IsZero() && scale < Decimal::kDivScale) {
    U256 r10 = r;
    r10.MulAdd(10);
    uint64_t dig = 0;
    while (!(r10 < d)) {
      r10.Sub(d);
      ++dig;
    }
    U256 q10 = q;
    q10.MulAdd(10, dig);
    if (!q10.FitsMant()) break;
    q = q10;
    r = r10;
    ++scale;
  }
  // Half away from zero: r >= d - r.
  U256 rest = d;
  rest.Sub(r);
  if (!r.IsZero() && !(r < rest)) {
    q.MulAdd(1, 1);
    if (!q.FitsMant()) throw DecimalOverflow();
  }
  i128 m = static_cast<i128>(q.Low());
  return Decimal::FromParts(neg ? -m : m, scale).Normalized();
}

Decimal operator%(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return Decimal();
  return a - (a / b).Trunc(0) * b;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  // Whole parts first, then the fractions at the largest scale (under 10^18,
  // so they fit): no common scale is needed for the whole value.
  i128 pa = DecimalPow10(a.Scale()), pb = DecimalPow10(b.Scale());
  i128 wa = a.Mantissa() / pa, wb = b.Mantissa() / pb;
  if (wa != wb) return wa <=> wb;
  i128 fa = (a.Mantissa() % pa) * DecimalPow10(Decimal::kMaxScale - a.Scale());
  i128 fb = (b.Mantissa() % pb) * DecimalPow10(Decimal::kMaxScale - b.Scale());
  return fa <=> fb;
}
