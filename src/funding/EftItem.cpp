#include "funding/EftItem.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Holidays.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

const EftAccount& EFTACCT(const EftItem& item) {
  static const EftAccount kNone;
  return item.account ? *item.account : kNone;
}

bool EftAccount::Complete() const {
  return !ALLTRIM(transit).empty() && !ALLTRIM(institution).empty() && !ALLTRIM(account).empty();
}

// ---- Amounts and texts ----

int64_t EFTCENTS(const Decimal& amount) {
  // Two places or fewer (the common case): the mantissa scaled, no rounding.
  const int scale = amount.Scale();
  if (scale >= 0 && scale <= 2) {
    const Decimal::i128 m = amount.Mantissa() * (scale == 2 ? 1 : scale == 1 ? 10 : 100);
    if (m <= INT64_MAX && m >= INT64_MIN) return int64_t(m);
  }
  return (amount.Round(2) * Decimal(100)).ToInt64();
}

Decimal EFTDOLLARS(int64_t cents) {
  return Decimal::FromParts(cents, 2);
}

namespace {

// The ASCII letters of the accented Latin-1 letters U+00C0..U+00FF.
const char* const kLatin1Fold[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "/", "o", "u", "u", "u", "u", "y", "th", "y"};

// The folding of one character that is not plain ASCII (a view of a fixed
// text, so folding a name makes no text of its own per character).
std::string_view FoldCodePoint(uint32_t cp) {
  static constexpr char kAscii[] =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}";
  static_assert(sizeof kAscii == 0x7E - 0x20 + 1, "every printable character before '~'");
  if (cp == '~') return "-";
  if (cp >= 0x20 && cp < 0x7F) return std::string_view(kAscii + (cp - 0x20), 1);
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin1Fold[cp - 0xC0];
  switch (cp) {
    case 0x152:
      return "OE";
    case 0x153:
      return "oe";
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2013:
    case 0x2014:
      return "-";
    default:
      return " ";
  }
}

// The code point at `i` (moved past it); a byte that is not valid UTF-8 is
// taken as the Latin-1 character of that value, as old rows may hold.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int extra = b >= 0xC2 && b < 0xE0   ? 1
                    : b >= 0xE0 && b < 0xF0 ? 2
                    : b >= 0xF0 && b < 0xF5 ? 3
                                            : 0;
  if (extra > 0 && i + extra < s.size()) {
    uint32_t cp = b & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra && ok; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      i += extra + 1;
      return cp;
    }
  }
  ++i;
  return b;
}

// The fold of each ASCII byte: printable characters as they are, "~" (the
// array-text mark) as "-", control characters as blanks. A table, so a name
// is folded a byte at a time with no test per kind of character.
constexpr std::array<char, 128> kAsciiFold = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) t[size_t(c)] = c == '~' ? '-' : c >= 0x20 && c < 0x7F ? char(c) : ' ';
  return t;
}();

// True when all eight bytes of `word` go in as they are (0x20 to 0x7D:
// printable and not "~"), tested together.
constexpr bool PlainWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;  // a byte under 0x20
  const uint64_t above = ((word + kOnes * (0x7F - 0x7D)) | word) & kHigh;  // one over 0x7D
  return (below | above) == 0;
}

// Folds `text` into `dst`, which has room for `width` characters; the count
// written. `whole` is false when the folded text is longer than `width` (it
// is then cut there).
size_t FoldInto(char* dst, size_t width, std::string_view text, bool& whole) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t len = text.size();
  size_t n = 0, i = 0;
  for (;;) {
    // A run of ASCII bytes, in a loop of its own (locals only, so kept in
    // registers).
    const size_t run = std::min(len - i, width - n);
    const size_t stop = i + run;
    while (i < stop) {
      if (stop - i >= 8) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (PlainWord(word)) {
          std::memcpy(dst + n, &word, 8);
          i += 8;
          n += 8;
          continue;
        }
      }
      if (s[i] >= 0x80) break;
      dst[n++] = kAsciiFold[s[i++]];
    }
    if (i == len) {
      whole = true;
      return n;
    }
    if (s[i] < 0x80) {  // no room left
      whole = false;
      return n;
    }
    size_t next = i;
    const std::string_view f = FoldCodePoint(NextCodePoint(text, next));
    i = next;
    if (f.size() > width - n) {
      std::copy_n(f.data(), width - n, dst + n);
      whole = false;
      return width;
    }
    std::copy_n(f.data(), f.size(), dst + n);
    n += f.size();
  }
}

// The length of the folded text.
size_t FoldedLength(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (text.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {  // eight ASCII bytes, one place each
        n += 8;
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++n;
      ++i;
      continue;
    }
    n += FoldCodePoint(NextCodePoint(text, i)).size();
  }
  return n;
}

// Appends the whole folded text; its length.
size_t AppendFolded(std::string& out, std::string_view text) {
  const size_t len = FoldedLength(text);
  const size_t at = out.size();
  out.resize(at + len);
  bool whole = true;
  FoldInto(out.data() + at, len, text, whole);
  return len;
}

// ALLTRIM without a copy: blanks off both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// A date form of the layouts, remembered for the last date asked (the items
// of a file mostly share one value date).
template <typename F>
const std::string& DateForm(const Date& d, F make) {
  thread_local Date last;
  thread_local std::string text;
  thread_local bool made = false;
  if (!made || !(d == last)) {
    text = make(d);
    last = d;
    made = true;
  }
  return text;
}

}  // namespace

std::string EFTBANKTEXT(std::string_view text) {
  std::string out;
  AppendFolded(out, text);
  return out;
}

std::string EFTMASKACCT(std::string_view account) {
  std::string a = ALLTRIM(account);
  if (a.size() <= 4) return std::string(a.size(), '*');
  return std::string(a.size() - 4, '*') + a.substr(a.size() - 4);
}

std::string EFTDATE0YYDDD(const Date& d) {
  return DateForm(d, [](const Date& x) {
    return "0" + STZ(Decimal(x.Year() % 100), 2) + JULIANDAYTEXT(x);
  });
}

std::string EFTDATEYYYYDDD(const Date& d) {
  return DateForm(d, [](const Date& x) { return STZ(Decimal(x.Year()), 4) + JULIANDAYTEXT(x); });
}

std::string EFTDATEDDMMYY(const Date& d) {
  return DateForm(d, [](const Date& x) {
    return STZ(Decimal(x.Day()), 2) + STZ(Decimal(x.Month()), 2) + STZ(Decimal(x.Year() % 100), 2);
  });
}

std::string EFTDATEYYMMDD(const Date& d) {
  return DateForm(d, [](const Date& x) {
    return STZ(Decimal(x.Year() % 100), 2) + STZ(Decimal(x.Month()), 2) + STZ(Decimal(x.Day()), 2);
  });
}

// ---- Fixed-width records ----

EftRecord& EftRecord::Text(std::string_view text, size_t width) {
  Field(text, width);
  return *this;
}

// The text folded into `width` blank-padded places; false when it is cut.
bool EftRecord::Field(std::string_view text, size_t width) {
  const size_t at = text_->size();
  text_->append(width, ' ');
  bool whole = true;
  FoldInto(text_->data() + at, width, text, whole);
  return whole;
}

EftRecord& EftRecord::Whole(std::string_view text, size_t width, std::string_view what) {
  if (!Field(text, width) && error_.empty())
    error_ = std::string(what) + " is longer than " + std::to_string(width) + " characters";
  return *this;
}

EftRecord& EftRecord::Account(std::string_view account, size_t width) {
  const std::string_view a = Trim(account);
  if (!Field(a, width) && error_.empty()) {
    error_ = "Account " + EFTMASKACCT(a) + " is longer than " + std::to_string(width) +
             " characters";
  }
  return *this;
}

EftRecord& EftRecord::Number(int64_t n, size_t width, std::string_view what) {
  if (n < 0) {
    if (error_.empty()) error_ = std::string(what) + " is negative";
    n = 0;
  }
  // The digits made from the right, written into zeros already in place.
  char buf[24];
  char* const end = buf + sizeof buf;
  char* b = end;
  auto v = uint64_t(n);
  do {
    *--b = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t len = size_t(end - b);
  if (len > width) {
    if (error_.empty())
      error_ = std::string(what) + " does not fit " + std::to_string(width) + " digits";
    len = width;
  }
  const size_t at = text_->size();
  text_->append(width, '0');
  std::copy_n(b, len, text_->data() + at + width - len);
  return *this;
}

EftRecord& EftRecord::Digits(std::string_view digits, size_t width, std::string_view what) {
  if ((digits.size() > width || !AllDigits(digits)) && error_.empty()) {
    error_ = std::string(what) + " does not fit " + std::to_string(width) + " digits";
  }
  if (digits.size() > width) digits = digits.substr(0, width);
  text_->append(width - digits.size(), '0');
  text_->append(digits);
  return *this;
}

EftRecord& EftRecord::PaddedDigits(std::string_view digits, size_t width, std::string_view what) {
  const std::string_view d = Trim(digits);
  if (d.size() >= width) return Digits(d, width, what);
  if (!AllDigits(d) && error_.empty())
    error_ = std::string(what) + " does not fit " + std::to_string(width) + " digits";
  text_->append(width - d.size(), '0');
  text_->append(d);
  return *this;
}

bool EftRecord::Finish(size_t length, std::string& error) const {
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  if (Length() != length) {
    error = "record of " + std::to_string(Length()) + " characters instead of " +
            std::to_string(length);
    return false;
  }
  return true;
}

// ---- Accounts ----

std::string EFTACCOUNTPROBLEM(const EftAccount& acct, size_t accountWidth, bool canadian) {
  const std::string_view inst = Trim(acct.institution);
  const std::string_view transit = Trim(acct.transit);
  const std::string_view account = Trim(acct.account);
  if (inst.empty() || transit.empty() || account.empty()) return "Incomplete bank account";
  if (!AllDigits(inst) || inst.size() > 4) return "Invalid institution number " + std::string(inst);
  if (canadian && inst.size() == 4 && inst[0] != '0')
    return "Invalid institution number " + std::string(inst);
  if (!AllDigits(transit) || transit.size() > 5)
    return "Invalid transit number " + std::string(transit);
  if (account.size() > accountWidth) {
    return "Account " + EFTMASKACCT(account) + " is longer than " + std::to_string(accountWidth) +
           " characters";
  }
  for (unsigned char c : account) {
    if (c <= 0x20 || c >= 0x7F || c == '~') return "Invalid account number " + EFTMASKACCT(account);
  }
  return "";
}

namespace {

// Blanks trimmed off both ends, "0" added on the left up to `width`.
std::string ZeroPadded(std::string_view s, size_t width) {
  s = Trim(s);
  std::string out;
  out.reserve(std::max(width, s.size()));
  if (s.size() < width) out.append(width - s.size(), '0');
  out.append(s);
  return out;
}

}  // namespace

std::string EFTINST4(const EftAccount& acct) {
  return ZeroPadded(acct.institution, 4);
}

std::string EFTTRANSIT5(const EftAccount& acct) {
  return ZeroPadded(acct.transit, 5);
}

std::string_view EFTINSTTRANSIT(const EftAccount& acct, char (&buf)[9], std::string& spill) {
  const std::string_view inst = Trim(acct.institution);
  const std::string_view transit = Trim(acct.transit);
  if (inst.size() > 4 || transit.size() > 5) {
    spill = EFTINST4(acct) + EFTTRANSIT5(acct);
    return spill;
  }
  std::fill(buf, buf + 9, '0');
  std::copy(inst.begin(), inst.end(), buf + 4 - inst.size());
  std::copy(transit.begin(), transit.end(), buf + 9 - transit.size());
  return std::string_view(buf, 9);
}

std::string EFTNORMALKEY(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c != '-' && c != ' ') out += c;
  }
  return out;
}

std::string EFTACCOUNTKEY(const EftAccount& acct) {
  return EFTNORMALKEY(EFTINST4(acct) + EFTTRANSIT5(acct) + ALLTRIM(acct.account));
}

// ---- Item lists ----

Array EFTITEMTOARRAY(const EftItem& item) {
  const EftAccount acct = item.account.value_or(EftAccount{});
  return Array{Value(EFTBANKTEXT(item.reference)),
               Value(EFTDOLLARS(EFTCENTS(item.amount))),
               Value(item.isCredit),
               Value(item.valueDate),
               Value(EFTBANKTEXT(item.name.value_or(""))),
               Value(Array{Value(EFTBANKTEXT(acct.transit)), Value(EFTBANKTEXT(acct.institution)),
                           Value(EFTBANKTEXT(acct.account))})};
}

namespace {

// An item is written through a cursor into room made for it once: a list
// of a hundred thousand items is mostly these few bytes at a time, and a
// string append a piece costs more than the piece.
char* PutCount(char* p, size_t n) {
  return std::to_chars(p, p + 20, n).ptr;
}

// Dollars of a number of cents as STRT writes them: no trailing zeros after
// the point, no point for whole dollars ("12", "12.5", "0.05"). At most 24
// places.
char* PutDollars(char* p, int64_t cents) {
  const uint64_t m = cents < 0 ? 0 - uint64_t(cents) : uint64_t(cents);
  if (cents < 0) *p++ = '-';
  p = PutCount(p, size_t(m / 100));
  const unsigned f = unsigned(m % 100);
  if (f != 0) {
    *p++ = '.';
    *p++ = char('0' + f / 10);
    if (f % 10 != 0) *p++ = char('0' + f % 10);
  }
  return p;
}

// A text element as the array text writes it: its length (`len`, the folded
// length of `raw`), then the text without trailing blanks (the text is folded
// to ASCII first). At most kElementRoom places more than `len`.
constexpr size_t kElementRoom = 2 + 20 + 1;
char* PutTextElement(char* p, std::string_view raw, size_t len) {
  *p++ = '~';
  *p++ = 'C';
  p = PutCount(p, len);
  *p++ = '~';
  char* const at = p;
  bool whole = true;
  p += FoldInto(at, len, raw, whole);
  while (p > at && p[-1] == ' ') --p;
  return p;
}

// "~A" + the length right-aligned in six places, "******" past 999999 (the
// array text's own form of an array head).
void PutArrayHead(char* at, size_t n) {
  at[0] = '~';
  at[1] = 'A';
  for (int i = 7; i >= 2; --i) {
    if (n > 999999) {
      at[i] = '*';
    } else if (n > 0 || i == 7) {
      at[i] = char('0' + n % 10);
      n /= 10;
    } else {
      at[i] = ' ';
    }
  }
}

// The array head (the items, less 2, plus 9) + the items + "~": the array
// whose head is at `head` ends at `end`; past its "~".
char* CloseArray(char* head, char* end) {
  PutArrayHead(head, size_t(end - head) - 8 + 7);
  *end = '~';
  return end + 1;
}

}  // namespace

namespace {

// The array head of a list closed by CloseArray, for a list part of which
// is already in the file.
std::string ArrayHead(size_t n) {
  std::string h(8, ' ');
  PutArrayHead(h.data(), n);
  return h;
}

// The item list appended to `out`; with a file, `out` is written to it a
// chunk at a time and the list's head, when it is by then in the file, is
// written there at the end.
bool AppendItemList(std::string& out, EftItemRefs items, EftFileWriter* file) {
  Date lastDate;
  std::string dateText;
  bool haveDate = false;
  const size_t head = (file ? file->Written() : 0) + out.size();  // where in the whole text
  out.append(8, ' ');
  for (const EftItem& item : items) {
    if (!haveDate || !(item.valueDate == lastDate)) {
      dateText = item.valueDate.Display();
      lastDate = item.valueDate;
      haveDate = true;
    }
    const EftAccount& acct = EFTACCT(item);
    const std::string_view texts[] = {
        item.reference, item.name ? std::string_view(*item.name) : std::string_view(),
        acct.transit, acct.institution, acct.account};
    size_t lens[std::size(texts)];
    // The item's two heads and closes, "~N" + dollars, "~LT", "~D" + date.
    size_t room = 8 + 8 + 2 + 2 + 24 + 3 + 2 + dateText.size();
    for (size_t k = 0; k < std::size(texts); ++k) {
      lens[k] = FoldedLength(texts[k]);
      room += kElementRoom + lens[k];
    }
    const size_t at = out.size();
    out.resize(at + room);
    char* const start = out.data() + at;
    char* p = PutTextElement(start + 8, texts[0], lens[0]);
    *p++ = '~';
    *p++ = 'N';
    p = PutDollars(p, EFTCENTS(item.amount));
    std::memcpy(p, item.isCredit ? "~LT" : "~LF", 3);
    p += 3;
    *p++ = '~';
    *p++ = 'D';
    p = std::copy(dateText.begin(), dateText.end(), p);
    p = PutTextElement(p, texts[1], lens[1]);
    char* const inner = p;
    p += 8;
    for (size_t k = 2; k < std::size(texts); ++k) p = PutTextElement(p, texts[k], lens[k]);
    p = CloseArray(inner, p);
    p = CloseArray(start, p);
    out.resize(size_t(p - out.data()));
    if (file && !file->WriteFull(out)) return false;
  }
  const size_t written = file ? file->Written() : 0;
  if (head >= written) {
    out.push_back(' ');  // room for the close
    CloseArray(out.data() + (head - written), out.data() + out.size() - 1);
    return true;
  }
  const std::string h = ArrayHead(written + out.size() - head - 8 + 7);
  out += '~';
  return file->WriteAt(head, h);
}

}  // namespace

void EFTAPPENDITEMLIST(std::string& out, EftItemRefs items) {
  AppendItemList(out, items, nullptr);
}

void EFTAPPENDITEMLIST(std::string& out, const std::vector<EftItem>& items) {
  AppendItemList(out, EftItemRefs(items), nullptr);
}

bool EFTWRITEITEMLIST(EftFileWriter& file, std::string& out, EftItemRefs items) {
  return AppendItemList(out, items, &file);
}

std::optional<EftItem> EFTITEMFROMARRAY(const Value& v) {
  if (!v.IsArray()) return std::nullopt;
  const Array& a = v.Arr();
  if (a.size() < 6 || !a[0].IsText() || !a[1].IsNumber() || !a[2].IsLogical() || !a[3].IsDate() ||
      !a[4].IsText() || !a[5].IsArray() || a[5].Arr().size() < 3) {
    return std::nullopt;
  }
  const Array& acct = a[5].Arr();
  EftItem item;
  item.reference = a[0].Text();
  item.amount = a[1].Number();
  item.isCredit = a[2].Logical();
  item.valueDate = a[3].DateValue();
  item.name = a[4].Text();
  item.account = EftAccount{NOTNIL(acct[0]), NOTNIL(acct[1]), NOTNIL(acct[2])};
  item.payType = EFTPAYTYPE_EFT;  // the saved lists are of Canadian banks
  return item;
}

std::optional<EftItemList> EFTREADITEMLIST(std::string_view text, bool withDirection) {
  const size_t itemsAt = withDirection ? 42 : 40;
  if (text.size() <= itemsAt) return std::nullopt;
  const std::string num(text.substr(0, 4)), count(text.substr(20, 5));
  if (!ISALLDIGITS(num) || !ISALLDIGITS(count)) return std::nullopt;
  EftItemList list;
  list.fileNum = num;
  list.description = ALLTRIM(text.substr(4, 16));
  list.total = Decimal::FromText(ALLTRIM(text.substr(25, 15)));
  if (withDirection) {
    list.direction = std::string(text.substr(40, 2));
    if (list.direction != "CR" && list.direction != "DB") return std::nullopt;
  }
  for (const Value& v : STRTOARR(text.substr(itemsAt))) {
    auto item = EFTITEMFROMARRAY(v);
    if (!item) return std::nullopt;
    list.items.push_back(std::move(*item));
  }
  if (list.items.empty() || std::stoul(count) != list.items.size()) return std::nullopt;
  return list;
}

std::optional<std::string> EFTLISTHEAD(const std::string& fileNum, const std::string& description,
                                       size_t count, const Decimal& amount, std::string* error) {
  std::string desc = EFTBANKTEXT(description);
  if (desc.size() > 16) desc.resize(16);
  std::string total = amount.Round(2).ToFixed(2);
  // A count or total cut to its field would make the list say less than it
  // holds (and its own preparation refuse it): refuse the list instead.
  if (count > 99999) {
    if (error) *error = "Item count " + std::to_string(count) + " does not fit 5 digits";
    return std::nullopt;
  }
  if (total.size() > 15) {
    if (error) *error = "Total " + total + " does not fit 15 characters";
    return std::nullopt;
  }
  if (total.size() < 15) total = std::string(15 - total.size(), ' ') + total;
  std::string num = fileNum.size() >= 4 ? fileNum.substr(0, 4) : STZ(Decimal::FromText(fileNum), 4);
  return num + std::string(16 - desc.size(), ' ') + desc + STZ(Decimal(int64_t(count)), 5) + total;
}

// ---- Files ----

std::string EFTSAFENAME(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
        c == '-')
      out += c;
  }
  return out;
}

bool EFTVALIDFILENUM(std::string_view fileNum) {
  return !fileNum.empty() && fileNum.size() <= 4 && ISALLDIGITS(std::string(fileNum));
}

std::string EFTFOLDER(const std::string& sub) {
  const fs::path dir = fs::path(CPROGRAMFOLDER) / "EFTFiles" / EFTSAFENAME(sub);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return "";
  return dir.string() + "/";
}

bool EFTWRITEFILE(const std::string& path, std::string_view text) {
  if (path.empty()) return false;
  // A chunk at a time, so the disk starts on the first while the others are
  // handed over.
  EftFileWriter file(path);
  for (size_t at = 0; at < text.size(); at += EftFileWriter::kChunk) {
    if (!file.WriteView(text.substr(at, EftFileWriter::kChunk))) return false;
  }
  return file.Commit();
}

namespace {

// The mode a new file gets from the process's umask (read, not set, so no
// other thread's files are touched); owner-only when it cannot be read.
mode_t NewFileMode() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 0600;
  char line[256];
  unsigned mask = 077;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  std::fclose(f);
  return mode_t(0666 & ~mask);
}

std::string EftWorkName(const fs::path& dir, const std::string& base) {
  return (dir / ("." + base + "." + GETRANDSTRING(10) + ".tmp")).string();
}

}  // namespace

EftFileWriter::EftFileWriter(const std::string& path) : path_(path) {
  if (path.empty()) {
    failed_ = true;
    return;
  }
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A file written anew keeps the permissions of the one it replaces.
  struct stat st {};
  replacing_ = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  mode_ = unsigned(st.st_mode & 07777);
  // Account numbers go into a file of no name, named only when whole: a
  // program killed while writing leaves no part of a bank file behind. Where
  // the file system has no such files, an owner-only hidden work file is
  // used (the start-up removes one a kill left).
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  unnamed_ = fd_ >= 0;
  if (!unnamed_) {
    std::string base = target.filename().string();
    if (base.size() > 200) base.resize(200);
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
      tmp_ = EftWorkName(dir, base);
      fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
  }
  if (fd_ < 0) {
    failed_ = true;
    tmp_.clear();
  }
}

EftFileWriter::~EftFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_ && !tmp_.empty()) ::unlink(tmp_.c_str());
}

bool EftFileWriter::Write(std::string& text) {
  const bool ok = WriteView(text);
  text.clear();
  return ok;
}

bool EftFileWriter::WriteView(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  const size_t from = written_;
  while (!failed_ && left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    p += n;
    left -= size_t(n);
    written_ += size_t(n);
  }
  // The disk starts on what is written while the rest is being made, so the
  // sync at the end waits only for the last part: the bytes reach the disk
  // as the file grows, not all after it.
  if (!failed_ && written_ > from)
    ::sync_file_range(fd_, off_t(from), off_t(written_ - from), SYNC_FILE_RANGE_WRITE);
  return !failed_;
}

bool EftFileWriter::WriteAt(size_t offset, std::string_view text) {
  if (failed_ || offset + text.size() > written_) return false;
  while (!text.empty()) {
    const ssize_t n = ::pwrite(fd_, text.data(), text.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    text.remove_prefix(size_t(n));
    offset += size_t(n);
  }
  return true;
}

bool EftFileWriter::Commit() {
  if (failed_ || done_ || fd_ < 0) return false;
  bool ok = ::fsync(fd_) == 0;
  if (ok) ok = ::fchmod(fd_, replacing_ ? mode_t(mode_) : NewFileMode()) == 0;
  if (ok && unnamed_) {
    // A link cannot replace a file: the whole file takes a hidden name for
    // the moment of the rename.
    const fs::path target(path_);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string base = target.filename().string();
    if (base.size() > 200) base.resize(200);
    tmp_ = EftWorkName(dir, base);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      ok = false;
      tmp_.clear();
    }
  }
  const int fd = fd_;
  fd_ = -1;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    failed_ = true;
    return false;
  }
  done_ = true;
  // Make the rename itself durable.
  const fs::path target(path_);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// ---- Sequences ----

namespace {

std::string SeqTable(bool common) {
  return common ? SQLQUOTEIDENT(COMMONDB) + ".`Settings`" : std::string("`Settings`");
}

// The settings store's coding of a text value.
std::string SeqCoded(int n) {
  return "~" + STZ(Decimal(n), 4) + "~";
}

const char* const kSeqNumber = "CAST(TRIM(BOTH '~' FROM TRIM(VarValue)) AS UNSIGNED)";

}  // namespace

int EFTSEQLAST(const std::string& name, bool common, const std::string& def) {
  const Value v = SETTLOAD(name, Value(def), true, common);
  return int(Decimal::FromText(v.IsText() ? v.Text() : STRT(v.Number())).ToInt64());
}

bool EFTSEQCLAIM(const std::string& name, int number, bool common, const std::string& def,
                 std::string* previous) {
  if (number < 1 || number > 9999) return false;
  const std::string table = SeqTable(common);
  const std::string now = DTTOSQL(DTNOW());
  OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT IGNORE INTO " + table + " (VarName, VarValue, LastUpdate) VALUES (%1, %2, %3)", name,
      "~" + def + "~", now));
  if (!common) CACHEREMOVE("Settings", name);
  // The number is taken only from the value it was compared with, so the
  // value it replaced is known exactly and a file not saved after all can
  // put it back. Another workstation changing it in between sends us round
  // again, to compare with its number.
  for (int attempt = 0; attempt < 20; ++attempt) {
    OSERVER->Error();
    const MapRef found = SQLGETHASH("SELECT VarValue, " + std::string(kSeqNumber) +
                                        " AS Last FROM " + table + " WHERE VarName=%1",
                                    name);
    if (OSERVER->NetErr() || !found || found->Empty()) return false;
    const std::string before = found->Get("VarValue").Text();
    const Decimal last = found->Get("Last").Number();
    if (!(last < Decimal(number) || last >= Decimal(9999))) return false;
    if (!OSERVER->Execute(SQLSUBSTITUTE("UPDATE " + table +
                                            " SET VarValue=%2, LastUpdate=%3 WHERE VarName=%1 AND "
                                            "BINARY VarValue=BINARY %4",
                                        name, SeqCoded(number), now, before))) {
      return false;
    }
    if (OSERVER->AffectedRows() == 1) {
      if (!common) CACHEREMOVE("Settings", name);
      if (previous) *previous = before;
      return true;
    }
  }
  return false;
}

void EFTSEQRELEASE(const std::string& name, int number, bool common, const std::string& previous) {
  OSERVER->Execute(SQLSUBSTITUTE("UPDATE " + SeqTable(common) +
                                     " SET VarValue=%2, LastUpdate=%4 WHERE VarName=%1 AND "
                                     "BINARY VarValue=BINARY %3",
                                 name, previous, SeqCoded(number), DTTOSQL(DTNOW())));
  if (!common) CACHEREMOVE("Settings", name);
}

std::optional<std::string> EFTASKFILENUM(const std::string& title, const std::string& seqName,
                                         bool common, const std::string& def,
                                         std::string* previous) {
  for (;;) {
    const int last = EFTSEQLAST(seqName, common, def);
    const int proposed = last >= 9999 || last < 0 ? 1 : last + 1;
    auto answer = OPERATOR().Input(title, "FileNum", STZ(Decimal(proposed), 4));
    if (!answer) return std::nullopt;
    const std::string typed = ALLTRIM(*answer);
    if (typed.empty()) return std::nullopt;
    const int n = ISALLDIGITS(typed) && typed.size() <= 4 ? std::stoi(typed) : 0;
    if (n < 1) {
      OPERATOR().Message(MsgKind::Stop, title, "Invalid file number: " + typed);
      continue;
    }
    if (!EFTSEQCLAIM(seqName, n, common, def, previous)) {
      OPERATOR().Message(MsgKind::Stop, title,
                         "File number " + STZ(Decimal(n), 4) +
                             " has already been used.\r\nThe last file number used is " +
                             STZ(Decimal(EFTSEQLAST(seqName, common, def)), 4) + ".");
      continue;
    }
    return STZ(Decimal(n), 4);
  }
}

// ---- Upload files prepared from a saved item list ----

namespace {

std::string PreparedName(const std::string& bank, const std::string& key) {
  return "EFT Prepared " + bank + " " + key;
}

}  // namespace

std::string EFTITEMSKEY(const std::vector<EftItem>& items) {
  std::string money;
  for (const EftItem& item : items) {
    money += UpperAscii(ALLTRIM(item.reference)) + '\x1f' + std::to_string(EFTCENTS(item.amount)) +
             '\x1f' + (item.isCredit ? "C" : "D") + '\x1f' + item.valueDate.Text8() + '\x1f' +
             (item.account ? EFTACCOUNTKEY(*item.account) : std::string()) + '\x1e';
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(money.data(), money.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  return BINTOHEX(std::string_view(reinterpret_cast<const char*>(md), len));
}

bool EFTPREPAREDASK(const std::string& bank, const std::string& key, const std::string& title) {
  // Read without creating the setting: most lists were never prepared.
  OSERVER->Error();  // clear the flag, so NetErr below is this read's
  const Value stored = SQLGETVALUE("SELECT VarValue FROM Settings WHERE VarName=%1", Value(""),
                                   PreparedName(bank, key));
  if (key.empty() || OSERVER->NetErr()) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "The uploads prepared before cannot be read: nothing was prepared");
    return false;
  }
  const std::string before = SETTDECODE(stored.Text(), "", Value("")).Text();
  if (ALLTRIM(before).empty()) return true;
  return OPERATOR().YesNo(title,
                          "These payments were already prepared for upload as file " + before +
                              ".\r\nMake another file of them only if the bank did not take "
                              "that one.\r\n\r\nPrepare them again?",
                          true);
}

void EFTPREPAREDNOTE(const std::string& bank, const std::string& key, const std::string& number) {
  SETTSAVE(PreparedName(bank, key), Value(number + " on " + PROGRAMCLOCK().Now().date.Sql()));
}
