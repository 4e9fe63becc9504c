#include "common/MiscProc.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "common/Clock.h"
#include "common/HtmlEscape.h"
#include "common/Json.h"
#include "common/Operator.h"

namespace {

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Length in bytes of the UTF-8 character at s[i]; a byte that does not start a
// well-formed sequence counts as one character on its own, so counting and
// cutting agree on any byte string.
size_t Utf8CharLen(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80                   ? 1
             : (c >= 0xC2 && c <= 0xDF) ? 2
             : (c >= 0xE0 && c <= 0xEF) ? 3
             : (c >= 0xF0 && c <= 0xF4) ? 4
                                        : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += Utf8CharLen(s, i)) ++n;
  return n;
}

// The text padded with blanks or cut to `chars` characters.
std::string Utf8PadCut(std::string_view s, size_t chars) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < chars) {
    i += Utf8CharLen(s, i);
    ++n;
  }
  std::string r(s.substr(0, i));
  r.append(chars - n, ' ');
  return r;
}

// A date-time text without separators, padded with "0" or cut to 14 characters.
std::string Plain14(const std::string& dt) {
  std::string s;
  for (char c : DTCHECK(dt))
    if (c != ' ' && c != '/' && c != '-' && c != ':') s += c;
  s.resize(14, '0');
  return s;
}

// Day number and whole seconds of a date-time text (invalid date: day 0,
// invalid time: 0 seconds).
void SplitDateTime(const std::string& dt, int64_t& day, int64_t& secs) {
  std::string s = Plain14(dt);
  day = Date::FromText8(s.substr(0, 8)).Julian();
  std::string t = s.substr(8, 2) + ":" + s.substr(10, 2) + ":" + s.substr(12, 2);
  secs = TIMETOSEC(Value(t)).ToInt64();
}

Decimal NowSeconds() {
  LocalDateTime now = PROGRAMCLOCK().Now();
  return (Decimal(now.seconds) + Decimal::FromParts(now.millis, 3)).Round(2);
}

bool IsAsciiAlnumUpper(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z');
}

// Text comparison of ISINARRAY: blanks around removed, case optional.
bool SameText(const std::string& a, const std::string& b, bool ignoreCase) {
  return ignoreCase ? STRSAME(a, b) : STRSAMEC(a, b);
}

bool ElementMatches(const Value& e, const Value& v, bool ignoreCase) {
  if (e.kind() != v.kind()) return false;
  if (v.IsText()) return SameText(e.Text(), v.Text(), ignoreCase);
  return e == v;
}

// Blanks a read may add back to texts stored with their trailing blanks
// trimmed: the reader's budget beyond the text's own size (see ArrayRead).
constexpr size_t kPadAllowance = 1000000;

void AppendArrayText(std::string& out, const Array& a, size_t& padLeft);

// `padLeft` is what is left of kPadAllowance for the whole text: trailing
// blanks are trimmed only while the blanks a read must add back stay within
// it; past it a text keeps its blanks, so the reader takes every text this
// writes.
void AppendItem(std::string& out, const Value& v, size_t& padLeft) {
  switch (v.kind()) {
    case Value::Kind::Text: {
      const std::string& text = v.Text();
      const size_t len = Utf8Length(text);
      const std::string trimmed = RTRIM(text);
      // The reader charges the characters counted beyond the bytes present.
      const size_t charge = len > trimmed.size() ? len - trimmed.size() : 0;
      out += "~C" + std::to_string(len) + "~";
      if (charge <= padLeft) {
        padLeft -= charge;
        out += trimmed;
      } else {
        out += text;
      }
      break;
    }
    case Value::Kind::Date:
      out += "~D" + v.DateValue().Display();
      break;
    case Value::Kind::Logical:
      out += v.Logical() ? "~LT" : "~LF";
      break;
    case Value::Kind::Number:
      out += "~N" + STRT(v.Number());
      break;
    case Value::Kind::Nil:
      out += "~UQ";
      break;
    case Value::Kind::Array: {
      static const Array kEmpty;
      const ArrayRef& p = v.ArrayPtr();
      AppendArrayText(out, p ? *p : kEmpty, padLeft);
      break;
    }
    default:
      out += std::string("~") + v.Letter();
      break;
  }
}

void AppendArrayText(std::string& out, const Array& a, size_t& padLeft) {
  std::string items;
  for (const Value& v : a) AppendItem(items, v, padLeft);
  // The length number counts characters: "~A", six places, the items, "~", less 2.
  size_t n = Utf8Length(items) + 7;
  char head[16];
  if (n <= 999999)
    std::snprintf(head, sizeof head, "~A%6zu", n);
  else
    std::snprintf(head, sizeof head, "~A******");  // does not fit; the reader does not need it
  out += head;
  out += items;
  out += '~';
}

// Limits of one array-text read. The lengths written inside the text are
// not trusted: blanks added to pad texts back to their length come out of one
// budget for the whole read (the text's own size plus kPadAllowance, which
// the writer never exceeds), and nesting stops at a fixed depth. A text past
// either limit is malformed: reading stops there and keeps what it has.
struct ArrayRead {
  std::string_view s;
  size_t padLeft;
  bool complete = true;
};
constexpr int kMaxNesting = 64;

// Reads items from `pos` (an opening "~"). A nested array ends at a "~" that is
// followed by another "~" or by the end of the text; the top level runs to its
// last character. Item ends are found by their delimiters, so a length number
// that counts differently (or overflowed) does not throw the reading off.
size_t ReadItems(ArrayRead& rd, size_t pos, int depth, Array& out) {
  const std::string_view s = rd.s;
  const size_t end = s.size();
  const bool nested = depth > 0;
  auto nextTilde = [&](size_t from) {
    size_t p = s.find('~', from);
    return p == std::string_view::npos ? end : p;
  };
  while (pos < end && rd.complete) {
    if (nested && s[pos] == '~' && (pos + 1 >= end || s[pos + 1] == '~')) return pos + 1;
    if (!nested && pos + 1 >= end) break;  // the closing "~"
    if (s[pos] != '~') {
      pos = nextTilde(pos);
      continue;
    }
    char kind = s[pos + 1];
    switch (kind) {
      case 'A': {
        if (depth + 1 > kMaxNesting) {
          rd.complete = false;
          return end;
        }
        Array inner;
        pos = ReadItems(rd, nextTilde(pos + 2), depth + 1, inner);
        out.emplace_back(std::move(inner));
        break;
      }
      case 'C': {
        size_t lenEnd = nextTilde(pos + 2);
        auto count = Decimal::TryFromText(s.substr(pos + 2, lenEnd - pos - 2));
        if (!count) {  // a count beyond any number is no length
          rd.complete = false;
          return end;
        }
        int64_t len = count->ToInt64();
        if (len < 0) len = 0;
        size_t textStart = lenEnd < end ? lenEnd + 1 : end;
        size_t textEnd = nextTilde(textStart);
        std::string_view text = s.substr(textStart, textEnd - textStart);
        // Blanks beyond the bytes present are charged to the budget; a text of
        // multi-byte characters pads at most its own size more than charged.
        if (uint64_t(len) > text.size() && uint64_t(len) - text.size() > rd.padLeft) {
          rd.complete = false;
          return end;
        }
        if (uint64_t(len) > text.size()) rd.padLeft -= size_t(len) - text.size();
        out.emplace_back(Utf8PadCut(text, size_t(len)));
        pos = textEnd;
        break;
      }
      case 'D':
        out.emplace_back(Date::FromDisplay(s.substr(pos + 2, 8)));
        pos += 10;
        break;
      case 'L':
        out.emplace_back(pos + 2 < end && s[pos + 2] == 'T');
        pos += 3;
        break;
      case 'N': {
        size_t e = nextTilde(pos + 2);
        out.emplace_back(Decimal::FromText(s.substr(pos + 2, e - pos - 2)));
        pos = e;
        break;
      }
      case 'U':
        out.emplace_back(Value());
        pos += 3;
        break;
      case '~':
        ++pos;
        break;  // a stray closing mark at the top level
      default:
        pos = nextTilde(pos + 1);
        break;
    }
  }
  return end;
}

// One cell appended to the table: a payout report writes tens of thousands.
void AppendHtmlCell(std::string& r, const Value& cell, const char* tag) {
  const Value* v = &cell;
  Decimal span(1);
  bool money = false;
  if (cell.IsArray() && cell.ArrayPtr() && !cell.Arr().empty()) {
    const Array& a = cell.Arr();
    v = &a[0];
    if (a.size() > 1 && a[1].IsNumber()) span = a[1].Number();
    if (a.size() > 2 && a[2].IsLogical()) money = a[2].Logical();
  }
  r += '<';
  r += tag;
  r += ' ';
  if (span > Decimal(1)) r += "colspan=\"" + STRT(span.Round(0)) + "\"";
  r += '>';
  if (v->IsDate())
    r += v->DateValue().Display();
  else if (v->IsNumber())
    r += money ? STRC(v->Number()) : STRT(v->Number());
  else if (v->IsText())
    HTMLESCAPEINTO(r, v->Text());  // outside names reach e-mails: never raw markup
  else
    HTMLESCAPEINTO(r, XTOC(*v));
  r += "</";
  r += tag;
  r += '>';
}

}  // namespace

// ---- Date and time ----

std::string DTNOW() {
  return PROGRAMCLOCK().Now().Text14();
}

std::string DTCHECK(const std::string& dt) {
  if (dt.size() < 5 || dt[4] != '-') return dt;
  std::string r;
  for (char c : dt)
    if (c != '-' && c != ' ' && c != '/' && c != ':') r += c;
  return r;
}

std::string DTSHORT(const std::string& dt) {
  std::string s = Plain14(dt);
  int day = IsDigit(s[6]) && IsDigit(s[7]) ? (s[6] - '0') * 10 + (s[7] - '0') : 0;
  int month = IsDigit(s[4]) && IsDigit(s[5]) ? (s[4] - '0') * 10 + (s[5] - '0') : 0;
  std::string r = std::to_string(day) + " " + MONTHSHORT(month);
  if (s.substr(0, 4) != DTNOW().substr(0, 4))
    r += "-" + s.substr(0, 4);
  else
    r += " " + s.substr(8, 2) + ":" + s.substr(10, 2);
  return r;
}

bool ISANNIVERSARYDT(const std::string& dt) {
  std::string s = DTCHECK(dt);
  if (ALLTRIM(s).empty() || s.size() < 8) return false;
  return s.substr(4, 4) == DTNOW().substr(4, 4);
}

std::string DTADDDAYS(const std::string& dt, const Decimal& days) {
  int64_t day, secs;
  SplitDateTime(dt, day, secs);
  static const std::string kNever(14, '0');
  if (day == 0) return kNever;  // no date to count from
  // Naive civil time: a day is always 86400 seconds, so this inverts DTDIFFS.
  // Counts beyond any calendar (years 1 to 9999 span under 3.7 million days)
  // give no date, before they can reach the limits of the arithmetic.
  if (days.Abs() > Decimal(10000000)) return kNever;
  Decimal point = Decimal(day) * Decimal(86400) + Decimal(secs) + days * Decimal(86400);
  int64_t whole = point.Floor().ToInt64();  // parts of a second dropped
  int64_t newDay = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
  int64_t rest = whole - newDay * 86400;
  if (newDay <= 0 || newDay > INT32_MAX) return kNever;
  Date d = Date::FromJulian(int32_t(newDay));
  if (d.Year() < 1 || d.Year() > 9999) return kNever;
  LocalDateTime t{d, int(rest), 0};
  return t.Text14();
}

Decimal DTDIFFS(const std::string& first, const std::optional<std::string>& second) {
  int64_t d1, s1, d2, s2;
  SplitDateTime(first, d1, s1);
  SplitDateTime(second ? *second : DTNOW(), d2, s2);
  return Decimal(d2 - d1) * Decimal(86400) + Decimal(s2 - s1);
}

Decimal DTDIFF(const std::string& first, const std::optional<std::string>& second) {
  return DTDIFFS(first, second) / Decimal(86400);
}

std::string TTOS(const std::string& time) {
  auto part = [&](size_t p) { return p < time.size() ? time.substr(p, 2) : std::string(); };
  return part(0) + part(3) + part(6);
}

Decimal TIMETOSEC(const Value& time) {
  if (time.IsNil()) return NowSeconds();
  if (!time.IsText()) return Decimal();
  const std::string& t = time.Text();
  size_t len = t.size();
  if (len != 2 && len != 5 && len != 8 && len != 11) return Decimal();
  static const int kLimit[] = {24, 60, 60, 100};
  int field[4] = {0, 0, 0, 0};
  for (size_t f = 0; f * 3 < len; ++f) {
    size_t p = f * 3;
    if (!IsDigit(t[p]) || !IsDigit(t[p + 1])) return Decimal();
    if (p + 2 < len && t[p + 2] != ':') return Decimal();
    field[f] = (t[p] - '0') * 10 + (t[p + 1] - '0');
    if (field[f] >= kLimit[f]) return Decimal();
  }
  Decimal r = Decimal(field[0] * 3600 + field[1] * 60 + field[2]) + Decimal::FromParts(field[3], 2);
  return r.Round(2);
}

std::string SECTOTIME(const std::optional<Decimal>& seconds, bool hundredths, bool days) {
  Decimal value = seconds ? *seconds : NowSeconds();
  if (value.IsNegative()) value = Decimal();  // no time before midnight to show
  std::string text;
  // The loop below puts the ":" before the hundredths ("hh:mm:ss:hh").
  if (hundredths) text = TwoDigits(int((value * Decimal(100)).Trunc(0).ToInt64() % 100));
  int64_t whole = value.Trunc(0).ToInt64();
  int64_t dayCount = whole / 86400;
  int64_t rest = whole % 86400;
  for (int i = 0; i < 3; ++i) {
    std::string two = TwoDigits(int(rest % 60));
    text = two + (text.empty() ? "" : ":") + text;
    rest /= 60;
  }
  if (days && dayCount >= 1) text = std::to_string(dayCount) + " days " + text;
  return text;
}

// ---- Months and years ----

Date NEXTMONTH(const Date& d) {
  return d.FirstOfMonth().AddMonths(1);
}

Date NEXTYEAR(const Date& d) {
  if (d.IsEmpty()) return d;
  return Date::FromYMD(d.Year() + 1, 1, 1);
}

std::string MONTHNAME(int month) {
  if (month < 1) return "BAD MONTH 0";
  if (month > 12) return "BAD MONTH 13";
  return kMonthNames[month - 1];
}

std::string MONTHSHORT(int month) {
  if (month < 1 || month > 12) return "BAD";
  return kMonthShort[month - 1];
}

std::string MONTHNAME(const Date& d) {
  return MONTHNAME(d.Month());
}
std::string MONTHSHORT(const Date& d) {
  return MONTHSHORT(d.Month());
}

std::string MONTHLABEL(const Date& d) {
  return "MS" + UpperAscii(MONTHSHORT(d)) + TwoDigits(d.Year() % 100);
}

Decimal GSTRATE(const Date& d) {
  Date day = d.IsEmpty() ? PROGRAMCLOCK().Now().date : d;
  if (day < Date::FromYMD(2006, 7, 1)) return Decimal::FromParts(7, 2);
  if (day < Date::FromYMD(2008, 1, 1)) return Decimal::FromParts(6, 2);
  return Decimal::FromParts(5, 2);
}

// ---- Numbers to text ----

std::string STRT(const Decimal& n, int width, int decimals) {
  if (width < 0 && decimals < 0) return n.ToString();
  std::string s = n.ToFixed(decimals < 0 ? 0 : decimals);
  if (width >= 0 && int(s.size()) > width) return std::string(width, '*');
  return s;
}

std::string STRS(const Decimal& n, int width, int decimals) {
  return n.IsZero() ? std::string() : STRT(n, width, decimals);
}

std::string STRTZS(const Decimal& n, int width, int decimals) {
  return STRS(n, width, decimals);
}

std::string STZ(const Decimal& n, int width) {
  if (width <= 0) return "";
  std::string s = n.ToFixed(0);
  if (int(s.size()) >= width) return s.substr(0, width);  // leftmost digits
  std::string zeros(width - s.size(), '0');
  return zeros + s;  // a negative number keeps its sign before the digits: 0000-1
}

std::string STRC(const Decimal& n) {
  Decimal r = n.Round(2);
  if (r.Abs() >= Decimal(1000000000)) return std::string(14, '*');  // width of 999,999,999.99
  std::string fixed = r.Abs().ToFixed(2);
  std::string whole = fixed.substr(0, fixed.size() - 3);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return (r.IsNegative() ? "-" : "") + grouped + fixed.substr(fixed.size() - 3);
}

std::string STRDEDUCTED(const Decimal& n, int decimals) {
  return (-n).ToFixed(decimals);
}

// ---- Text tests and filters ----

std::string ALPHANUMONLY(const std::string& text, const std::string& extra) {
  // Works on whole UTF-8 characters, so an extra "é" never keeps half of an "è".
  std::string r;
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8CharLen(text, i);
    std::string ch = text.substr(i, n);
    bool keep;
    if (n == 1) {
      char u = UpperAscii(ch)[0];
      keep = IsAsciiAlnumUpper(u);
      for (size_t j = 0; !keep && j < extra.size(); j += Utf8CharLen(extra, j))
        keep = Utf8CharLen(extra, j) == 1 && extra[j] == u;
    } else {
      keep = false;
      for (size_t j = 0; !keep && j < extra.size(); j += Utf8CharLen(extra, j))
        keep = extra.compare(j, Utf8CharLen(extra, j), ch) == 0;
    }
    if (keep) r += ch;
    i += n;
  }
  return r;
}

bool ISALPHANUMONLY(const std::string& text, const std::string& extra) {
  return ALPHANUMONLY(text, extra) == text;
}

std::string NUMONLY(const std::string& text) {
  std::string r;
  for (char c : text)
    if (IsDigit(c)) r += c;
  return r;
}

bool ISNUMONLY(const std::string& text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

bool ISALLDIGITS(const std::string& text) {
  return ISNUMONLY(text);
}

bool STRSAME(const std::string& a, const std::string& b) {
  return UpperAscii(ALLTRIM(a)) == UpperAscii(ALLTRIM(b));
}

bool STRSAMEC(const std::string& a, const std::string& b) {
  return ALLTRIM(a) == ALLTRIM(b);
}

std::string NOTNIL(const Value& v) {
  return v.IsText() ? v.Text() : std::string();
}

std::string BINTOHEX(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    r += kHex[c >> 4];
    r += kHex[c & 15];
  }
  return r;
}

std::string HEXTOBIN(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
  };
  std::string h = hex.size() % 2 ? "0" + std::string(hex) : std::string(hex);
  std::string r;
  r.reserve(h.size() / 2);
  for (size_t i = 0; i < h.size(); i += 2) r += char(nibble(h[i]) * 16 + nibble(h[i + 1]));
  return r;
}

std::string SUBSTITUTE(const std::string& text, const Array& values) {
  // One pass: a value that itself holds "%2" is not substituted again.
  std::string r;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 1 < text.size() && IsDigit(text[i + 1]) && text[i + 1] != '0') {
      size_t j = i + 1;
      while (j < text.size() && IsDigit(text[j])) ++j;
      std::string digits = text.substr(i + 1, j - i - 1);
      if (digits.size() <= 9) {
        size_t n = std::stoul(digits);
        if (n <= values.size()) {
          r += XTOC(values[n - 1]);
          i = j;
          continue;
        }
      }
      r += text.substr(i, j - i);
      i = j;
      continue;
    }
    r += text[i++];
  }
  return r;
}

std::string UTF8LEFT(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

std::string ALLTRIM(std::string_view s) {
  return LTRIM(RTRIM(s));
}

std::string RTRIM(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string LTRIM(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

// ---- Arrays and values ----

std::string XTOC(const Value& v, bool typeTag) {
  auto tag = [&](std::string s, const char* t) { return typeTag ? s + t : s; };
  switch (v.kind()) {
    case Value::Kind::Text:
      return tag(v.Text(), "[C]");
    case Value::Kind::Number:
      return tag(STRT(v.Number()), "[N]");
    case Value::Kind::Date:
      return tag(v.DateValue().Display(), "[D]");
    case Value::Kind::Logical:
      return tag(v.Logical() ? ".T." : ".F.", "[L]");
    case Value::Kind::Nil:
      return "NIL";
    case Value::Kind::Array: {
      std::string r = "{";
      if (const ArrayRef& p = v.ArrayPtr()) {
        for (size_t i = 0; i < p->size(); ++i) {
          if (i) r += ",";
          r += XTOC((*p)[i]);
        }
      }
      return r + "}";
    }
    case Value::Kind::Map:
      return JSONTEXT(v);
    case Value::Kind::Object:
      return "OBJECT";
    default:
      return std::string("UNKN[") + v.Letter() + "]";
  }
}

std::string ARRTOSTR(const Array& a) {
  std::string out;
  size_t padLeft = kPadAllowance;
  AppendArrayText(out, a, padLeft);
  return out;
}

Array STRTOARR(std::string_view text, bool* complete) {
  Array out;
  ArrayRead rd{text, text.size() + kPadAllowance};
  if (text.size() > 9) ReadItems(rd, 8, 0, out);
  if (complete) *complete = rd.complete;
  return out;
}

bool ISINARRAY(const Value& v, const Value& array, bool ignoreCase, int* position) {
  if (position) *position = 0;
  if (!array.IsArray() || !array.ArrayPtr()) return false;
  const Array& a = array.Arr();
  for (size_t i = 0; i < a.size(); ++i) {
    if (ElementMatches(a[i], v, ignoreCase)) {
      if (position) *position = int(i + 1);
      return true;
    }
  }
  return false;
}

Array ARRAYREMOVE(Array& array, const Value& v, bool ignoreCase) {
  Array kept;
  for (const Value& e : array)
    if (!ElementMatches(e, v, ignoreCase)) kept.push_back(e);
  array = kept;
  return kept;
}

// ---- Other helpers ----

std::string GETRANDSTRING(int length, bool lettersOnly) {
  static const std::string kLetters = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const std::string alphabet = lettersOnly ? kLetters : kLetters + "23456789";
  const unsigned n = unsigned(alphabet.size());
  const unsigned limit = 256 - 256 % n;  // bytes at or above this would favour early letters
  std::string r;
  if (length <= 0) return r;
  r.reserve(length);
  unsigned char buf[64];
  while (int(r.size()) < length) {
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no secure random source");
    for (unsigned char b : buf) {
      if (b >= limit) continue;
      r += alphabet[b % n];
      if (int(r.size()) == length) break;
    }
  }
  return r;
}

bool MOD10CHECK(std::string_view digits) {
  if (digits.empty()) return false;
  int sum = 0, digitSum = 0;
  bool dbl = true;
  for (size_t i = digits.size() - 1; i-- > 0;) {
    if (!IsDigit(digits[i])) return false;
    int d = digits[i] - '0';
    digitSum += d;
    if (dbl) d *= 2;
    sum += d / 10 + d % 10;
    dbl = !dbl;
  }
  char check = digits.back();
  if (!IsDigit(check)) return false;
  digitSum += check - '0';
  if (digitSum == 0) return false;
  return (10 - sum % 10) % 10 == check - '0';
}

std::string SCRUBSTRING(const std::string& text) {
  std::string r = text;
  size_t i = 0;
  while (i + 15 <= r.size()) {
    char c = r[i];
    size_t masked = 0;
    if (c >= '3' && c <= '6') {
      // Longest first: a 16-digit card whose first 15 digits happen to pass
      // the check would otherwise keep five digits in view.
      for (size_t len = 19; len >= 15; --len) {
        if (i + len > r.size()) continue;
        std::string_view run(r.data() + i, len);
        if (ISNUMONLY(std::string(run)) && MOD10CHECK(run)) {
          for (size_t k = 0; k < len - 4; ++k) r[i + k] = '*';
          masked = len;
          break;
        }
      }
    }
    i += masked ? masked : 1;
  }
  return r;
}

bool MSGNOYES(const std::string& message, const std::string& title) {
  return OPERATOR().YesNo(title, message, true);
}

// ---- HTML text helpers ----

std::string STRTB(const Decimal& n, int width, int decimals) {
  return "<B>" + STRT(n, width, decimals) + "</B>";
}

std::string STRCB(const Decimal& n) {
  return "<B>" + STRC(n) + "</B>";
}

std::string HTMLARRTOTABLE(const Value& headers, const Value& rows, const std::string& cls) {
  std::string r = "<table class=\"" + cls + "\">\r\n";
  if (headers.IsArray()) {
    r += "<thead><tr>";
    if (headers.ArrayPtr())
      for (const Value& h : headers.Arr()) AppendHtmlCell(r, h, "th");
    r += "</tr></thead>\r\n";
  }
  if (rows.IsArray()) {
    r += "<tbody>\r\n";
    if (rows.ArrayPtr()) {
      for (const Value& row : rows.Arr()) {
        r += "<tr>";
        if (row.IsArray()) {
          if (row.ArrayPtr())
            for (const Value& cell : row.Arr()) AppendHtmlCell(r, cell, "td");
        } else {
          AppendHtmlCell(r, row, "td");  // a bare value is a row of one cell
        }
        r += "</tr>\r\n";
      }
    }
    r += "</tbody>\r\n";
  }
  r += "</table>";
  return r;
}

void HTMLESCAPEINTO(std::string& out, std::string_view s) {
  HtmlEscapeRuns(s, [&](std::string_view run) { out.append(run); });
}

std::string HTMLESCAPE(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  HTMLESCAPEINTO(r, s);
  return r;
}
