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
std::string DTADDDAYS(const std::string& dt, const Decimal& days);
// Seconds from `first` to `second` (default now).
Decimal DTDIFFS(const std::string& first, const std::optional<std::string>& second = std::nullopt);
Decimal DTDIFF(const std::string& first, const std::optional<std::string>& second = std::nullopt);
std::string TTOS(const std::string& time);
// Seconds since midnight of a time text; no argument: now. Non-text value: 0.
Decimal TIMETOSEC(const Value& time = Value());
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
std::string STZ(const Decimal& n, int width);
std::string STRC(const Decimal& n);

// ---- Text tests and filters ----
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
std::string SUBSTITUTE(const std::string& text, const Array& values);
std::string ALLTRIM(std::string_view s);
std::string RTRIM(std::string_view s);
std::string LTRIM(std::string_view s);

// ---- Arrays and values ----
std::string XTOC(const Value& v, bool typeTag = false);
std::string ARRTOSTR(const Array& a);
Array STRTOARR(std::string_view text);
bool ISINARRAY(const Value& v, const Value& array, bool ignoreCase = false, int* position = nullptr);
Array ARRAYREMOVE(Array& array, const Value& v, bool ignoreCase = false);

// ---- Other helpers ----
std::string GETRANDSTRING(int length = 16, bool lettersOnly = false);
std::string SCRUBSTRING(const std::string& text);
bool MOD10CHECK(std::string_view digits);
bool MSGNOYES(const std::string& message, const std::string& title);

// ---- HTML text helpers ----
std::string STRTB(const Decimal& n, int width = -1, int decimals = -1);
std::string STRCB(const Decimal& n);
std::string HTMLARRTOTABLE(const Value& headers, const Value& rows,
                           const std::string& cls = "table table-sm table-hover");
