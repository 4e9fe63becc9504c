#pragma once
// Date-time, number and text helpers used everywhere: the program's text
// forms of dates, numbers, values and arrays.
#include <optional>
#include <string>
#include <string_view>

#include "common/Value.h"

// ---- Date and time (14-character date-time texts) ----
std::string DTNOW();
std::string DTCHECK(const std::string& dt);
std::string DTSHORT(const std::string& dt);
bool ISANNIVERSARYDT(const std::string& dt);
// Civil time without zones or daylight shifts, so DTDIFFS(dt, DTADDDAYS(dt, n))
// is n days exactly. Parts of a second are dropped; no valid date (or a result
// past year 9999) gives the zero text "00000000000000".
std::string DTADDDAYS(const std::string& dt, const Decimal& days);
// Seconds from `first` to `second` (default now).
Decimal DTDIFFS(const std::string& first, const std::optional<std::string>& second = std::nullopt);
Decimal DTDIFF(const std::string& first, const std::optional<std::string>& second = std::nullopt);
std::string TTOS(const std::string& time);
// Seconds since midnight of a time text; no argument: now. Non-text value: 0.
Decimal TIMETOSEC(const Value& time = Value());
// "hh:mm:ss", "hh:mm:ss:hh" with hundredths, "2 days 03:04:05" with days.
// Negative seconds show as 00:00:00.
std::string SECTOTIME(const std::optional<Decimal>& seconds = std::nullopt, bool hundredths = false,
                      bool days = false);

// ---- Months and years ----
Date NEXTMONTH(const Date& d);
Date NEXTYEAR(const Date& d);
std::string MONTHNAME(const Date& d);
std::string MONTHSHORT(const Date& d);
std::string MONTHNAME(int month);
std::string MONTHSHORT(int month);
std::string MONTHLABEL(const Date& d);
Decimal GSTRATE(const Date& d = Date());  // empty date: today

// ---- Numbers to text ----
// width/decimals < 0 mean "not given".
std::string STRT(const Decimal& n, int width = -1, int decimals = -1);
std::string STRS(const Decimal& n, int width = -1, int decimals = -1);
std::string STRTZS(const Decimal& n, int width = -1, int decimals = -1);
// Zero-padded digits; too many digits keep the leftmost. A negative number
// counts its sign in the width: STZ(-1, 6) is "0000-1".
std::string STZ(const Decimal& n, int width);
// Money text "1,234.50"; 1,000,000,000 or more (either sign) gives 14 "*".
std::string STRC(const Decimal& n);
// An amount taken off, as a column of deductions shows it: minus the amount
// with `decimals` places ("-12.50" for 12.50, "3.00" for -3 given back).
// Formatted from the negated number, never by putting "-" before a text, so
// nothing taken off (also an amount that rounds to zero) prints "0.00".
std::string STRDEDUCTED(const Decimal& n, int decimals = 2);

// ---- Text tests and filters ----
// Texts are UTF-8. ALPHANUMONLY keeps or drops whole characters; case is
// folded for ASCII letters only (STRSAME too).
std::string ALPHANUMONLY(const std::string& text, const std::string& extra = "");
bool ISALPHANUMONLY(const std::string& text, const std::string& extra = "");
std::string NUMONLY(const std::string& text);
bool ISNUMONLY(const std::string& text);
bool ISALLDIGITS(const std::string& text);
bool STRSAME(const std::string& a, const std::string& b);
bool STRSAMEC(const std::string& a, const std::string& b);
std::string NOTNIL(const Value& v);
std::string BINTOHEX(std::string_view bytes);
std::string HEXTOBIN(std::string_view hex);
// "%1".."%n" replaced in one pass (values are not searched again).
std::string SUBSTITUTE(const std::string& text, const Array& values);
std::string ALLTRIM(std::string_view s);
// The first n characters of UTF-8 text (whole characters only).
std::string UTF8LEFT(std::string_view s, size_t n);
std::string RTRIM(std::string_view s);
std::string LTRIM(std::string_view s);

// ---- Arrays and values ----
std::string XTOC(const Value& v, bool typeTag = false);
// Array text "~A" + length + items + "~". Lengths count UTF-8 characters, as
// the stored rows (written one byte per character) do. Dates are written as
// "mm/dd/yy" and read back in the 1980..2079 window; texts must not hold "~".
// Trailing blanks of texts are left out only while the blanks a read adds
// back stay within the reader's budget (a million for the whole text); past
// it a text is written with its blanks, so every text written reads back.
std::string ARRTOSTR(const Array& a);
// Item ends are found by their "~" marks; the length numbers are not trusted.
// Memory stays within a fixed multiple of the text: a text whose lengths ask
// for more padding than the text's size plus about a million blanks, or
// nested more than 64 deep, is malformed; reading stops there, the elements
// read before it are kept and `complete` (when given) is set false.
Array STRTOARR(std::string_view text, bool* complete = nullptr);
bool ISINARRAY(const Value& v, const Value& array, bool ignoreCase = false,
               int* position = nullptr);
Array ARRAYREMOVE(Array& array, const Value& v, bool ignoreCase = false);

// ---- Other helpers ----
// Uniform over the alphabet from OpenSSL's secure generator; throws
// std::runtime_error when that has no entropy.
std::string GETRANDSTRING(int length = 16, bool lettersOnly = false);
// Masks card numbers (15..19 digits, 3-6 first, Luhn-valid) down to the last
// four; the longest valid run wins, so no digit of a longer card stays shown.
std::string SCRUBSTRING(const std::string& text);
bool MOD10CHECK(std::string_view digits);
bool MSGNOYES(const std::string& message, const std::string& title);

// ---- HTML text helpers ----
std::string STRTB(const Decimal& n, int width = -1, int decimals = -1);
std::string STRCB(const Decimal& n);
// Text cells are HTML-escaped (& < > "); numbers and dates need no escaping.
// & < > and " as HTML entities, for outside text placed in HTML.
std::string HTMLESCAPE(const std::string& s);
// HTMLESCAPE appended to `out`, in runs: for pages built in one buffer.
void HTMLESCAPEINTO(std::string& out, std::string_view s);
std::string HTMLARRTOTABLE(const Value& headers, const Value& rows,
                           const std::string& cls = "table table-sm table-hover");
