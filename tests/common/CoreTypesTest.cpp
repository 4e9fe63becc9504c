/*
 * Checks the Decimal, Date and Value types against worked examples. Decimal keeps an exact
 * mantissa with a scale of at most 18 decimals, and refuses or throws rather than wrapping. Date
 * turns Julian day numbers into calendar dates and text forms, and uses an empty date for any
 * result outside years 1 to 9999 of the calendar. Value is a tagged kind whose arrays and maps are
 * shared between copies. Each test gives its own fixed inputs, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"

// gtest shows values as their text.
void PrintTo(const Decimal& d, std::ostream* os) {
  *os << d.ToString();
}

namespace {

// Dereferences the parse result without checking it, so callers pass only texts that parse.
Decimal D(const char* s) {
  return *Decimal::Parse(s);
}

// ---- Decimal ----

TEST(Decimal, RoundsHalfAwayFromZero) {
  struct Case {
    const char* n;
    int places;
    const char* out;
  } cases[] = {
      {"2.675", 2, "2.68"},   {"-2.675", 2, "-2.68"},    {"1.005", 2, "1.01"},
      {"-1.005", 2, "-1.01"}, {"0.005", 2, "0.01"},      {"-0.005", 2, "-0.01"},
      {"1.0049", 2, "1.00"},  {"2.5", 0, "3"},           {"-2.5", 0, "-3"},
      {"0.4999", 0, "0"},     {"12.345", 5, "12.34500"}, {"999.995", 2, "1000.00"},
  };
  for (const auto& c : cases) {
    // Each case checks both the text and the rounded value. Halves go away from zero on either
    // sign: "1.005" becomes 1.01 because the digits are held exactly rather than as a binary
    // double. "999.995" carries into a fourth whole digit, and "12.345" at 5 places is padded with
    // zeros.
    EXPECT_EQ(D(c.n).ToFixed(c.places), c.out) << c.n;
    EXPECT_EQ(D(c.n).Round(c.places), D(c.out)) << c.n;
  }
}

TEST(Decimal, ParseAndPrintRoundTrip) {
  struct Case {
    const char* in;
    const char* printed;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"12.50", "12.5"},
      {"100", "100"},
      {"-0.000001", "-0.000001"},
      {" 42 ", "42"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"1e3", "1000"},
      {"1.5E-2", "0.015"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"0.123456789012345678", "0.123456789012345678"},
      {"-17014118346046923173.1687303715884105", "-17014118346046923173.1687303715884105"},
  };
  // Printing drops trailing zeros and the sign of zero, and reading the printed text back must
  // give an equal value.
  for (const auto& c : cases) {
    auto d = Decimal::Parse(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->ToString(), c.printed) << c.in;
    EXPECT_EQ(Decimal::Parse(d->ToString()), *d) << c.in;
  }
  // A thousands separator, a bare exponent and a lone point are refused, not read as zero.
  for (const char* bad : {"", " ", "abc", "1.2.3", "1,000", "--1", "1e", "."})
    EXPECT_FALSE(Decimal::Parse(bad)) << bad;
}

TEST(Decimal, LenientReadTakesTheLeadingNumber) {
  // The lenient reader takes the longest leading number and gives zero when there is none.
  // FromDouble gives the short decimal, 2.675, and not the binary expansion just below it.
  EXPECT_EQ(Decimal::FromText("  12.5abc"), D("12.5"));
  EXPECT_EQ(Decimal::FromText("abc"), Decimal());
  EXPECT_EQ(Decimal::FromText("-3 apples"), Decimal(-3));
  EXPECT_EQ(Decimal::FromDouble(2.675), D("2.675"));
  EXPECT_EQ(Decimal::FromDouble(0.1), D("0.1"));
}

TEST(Decimal, Arithmetic) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* out;
  } cases[] = {
      {"0.1", '+', "0.2", "0.3"},
      {"1.50", '-', "2.5", "-1"},
      {"2.675", '*', "100", "267.5"},
      {"-1.1", '*', "1.1", "-1.21"},
      {"10", '/', "4", "2.5"},
      {"-7", '/', "2", "-3.5"},
      {"1", '/', "3", "0.3333333333333333"},
      {"2", '/', "3", "0.6666666666666667"},
      {"-2", '/', "3", "-0.6666666666666667"},
      {"5", '/', "0", "0"},
      {"0.0075", '/', "0.25", "0.03"},
      {"7", '%', "3", "1"},
      {"-7", '%', "3", "-1"},
      // A large quotient keeps the decimals that fit instead of wrapping around.
      {"10000000000000000000000000", '/', "3", "3333333333333333333333333.3333333333333"},
      {"-100000000000000000000000000", '/', "7", "-14285714285714285714285714.2857142857143"},
      {"1000000000000", '/', "7", "142857142857.1428571428571429"},
  };
  // Division keeps 16 decimals and rounds the last one half away from zero, as in 2/3 =
  // 0.6666666666666667. When the whole part is long, it keeps only the decimals that fit: 10^25/3
  // has 25 whole digits, so 13 decimals remain. Division by zero gives 0, and % takes the sign of
  // the dividend.
  for (const auto& c : cases) {
    Decimal a = D(c.a), b = D(c.b), r;
    switch (c.op) {
      case '+':
        r = a + b;
        break;
      case '-':
        r = a - b;
        break;
      case '*':
        r = a * b;
        break;
      case '/':
        r = a / b;
        break;
      case '%':
        r = a % b;
        break;
    }
    EXPECT_EQ(r.ToString(), c.out) << c.a << c.op << c.b;
  }
}

TEST(Decimal, DivisionOutOfRangeFailsLoudly) {
  // 10^35 / 0.0001 is 10^39, beyond the 128-bit mantissa.
  EXPECT_THROW(D("100000000000000000000000000000000000") / D("0.0001"), std::overflow_error);
}

// Equality ignores scale. Floor goes toward minus infinity and Trunc toward zero, and ToInt64
// truncates like Trunc.
TEST(Decimal, ComparesByValue) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_LT(D("-0.01"), Decimal(0));
  EXPECT_GT(D("100000000000000000000"), D("99999999999999999999.99"));
  EXPECT_TRUE(D("3.000").IsWhole());
  EXPECT_FALSE(D("3.001").IsWhole());
  EXPECT_EQ(D("-3.7").Floor(), Decimal(-4));
  EXPECT_EQ(D("-3.7").Trunc(), Decimal(-3));
  EXPECT_EQ(D("-3.7").ToInt64(), -3);
  EXPECT_EQ(D("123.4").IntegerDigits(), 3);
}

// Text out of range is refused, never wrapped or cut: a digit that cannot be
// kept makes the whole text unreadable.
TEST(Decimal, ParseRefusesWhatDoesNotFit) {
  // The largest mantissa is 2^127-1, which has 39 digits, so 38 nines always fit and 39 nines
  // never do. "1e-19" and "1.0000000000000000001" need a 19th decimal, and nines38 + ".5" needs 39
  // digits.
  const std::string nines38(38, '9'), nines39(39, '9');
  const std::string zeros1000(1000, '0');
  for (const std::string& bad : {
           std::string("1e39"), std::string("1e40"), std::string("-1e39"), std::string("0.5e39"),
           std::string("1e999999999999999999999"), std::string("170141183460469231731687303715884105728"),
           std::string("-170141183460469231731687303715884105728"), nines39,
           nines38 + ".5", std::string("1e-19"), std::string("1.7e-18"), std::string("0.0000000000000000001"),
           "0." + zeros1000 + "1", std::string("1.0000000000000000001"),
           std::string("999999999999999999999.000000000000000001"),
       }) {
    // Each reader refuses in its own way: Parse and TryFromText give no value, even with trailing
    // text after the number, while FromText gives zero.
    EXPECT_FALSE(Decimal::Parse(bad)) << bad;
    auto lenient = Decimal::TryFromText(bad + " apples");
    EXPECT_FALSE(lenient) << bad;
    EXPECT_EQ(Decimal::FromText(bad), Decimal()) << bad;
  }
  // Zeros are never a loss, wherever they stand and however many.
  struct Case {
    std::string in, printed;
  } fits[] = {
      {nines38, nines38},
      {"-" + nines38, "-" + nines38},
      {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
      {"12.345000000000000000000", "12.345"},
      {"0." + zeros1000, "0"},
      {zeros1000 + "42", "42"},
      {"0." + std::string(17, '0') + "1", "0.000000000000000001"},
      {"0." + zeros1000 + "1e1001", "1"},
      {"0e999999999999999999", "0"},
      {"1e38", "1" + std::string(38, '0')},
      {"1.7e-17", "0.000000000000000017"},
      {"123456789012345678.123456789012345678", "123456789012345678.123456789012345678"},
  };
  // Leading or trailing zeros cost no digits, and an exponent shifts them before any range check,
  // so "0.{1000 zeros}1e1001" is exactly 1.
  for (const auto& c : fits) {
    auto d = Decimal::Parse(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->ToString(), c.printed) << c.in;
    EXPECT_EQ(Decimal::TryFromText(c.in + "x"), d) << c.in;
  }
  // No number at all is 0 for the lenient readers, not a range fault.
  EXPECT_EQ(Decimal::TryFromText("abc"), Decimal());
  // Trailing zeros in the text stay in the scale, here 2, though ToString would print "12.5".
  EXPECT_EQ(Decimal::FromText("12.50 kg").Scale(), 2);
}

// Huge digit counts are read in one pass.
TEST(Decimal, ParseOfHugeTextIsFast) {
  // Two million digits are read without quadratic cost. Zeros ahead of the 5 are dropped, so that
  // text still fits.
  const std::string big = "0." + std::string(2000000, '0') + "1";
  const std::string wide(2000000, '7');
  EXPECT_FALSE(Decimal::Parse(big));
  EXPECT_FALSE(Decimal::Parse(wide));
  EXPECT_EQ(Decimal::Parse(std::string(2000000, '0') + "5"), Decimal(5));
}

// A sum or difference keeps the larger scale of its operands, whether their
// mantissas are short (most amounts) or beyond 63 bits.
TEST(Decimal, SumsKeepTheLargerScale) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* out;
    int scale;
  } cases[] = {
      {"12.50", '+', "0.50", "13", 2},
      {"12.50", '-', "12.50", "0", 2},
      {"1.5", '+', "0.25", "1.75", 2},
      {"0", '+', "0.00", "0", 2},
      {"-3", '-', "0.001", "-3.001", 3},
      {"9223372036854775807", '+', "1", "9223372036854775808", 0},
      {"-9223372036854775807", '-', "1", "-9223372036854775808", 0},
      {"9223372036854775807", '+', "0.000000000000000001", "9223372036854775807.000000000000000001",
       18},
      {"92233720368547758.07", '+', "92233720368547758.07", "184467440737095516.14", 2},
      {"18446744073709551616", '-', "0.5", "18446744073709551615.5", 1},
  };
  // The scale is checked apart from the text: 12.50 + 0.50 prints "13" but keeps scale 2. 2^63-1 +
  // 1 crosses the 64-bit range without loss.
  for (const auto& c : cases) {
    const Decimal a = D(c.a), b = D(c.b);
    const Decimal r = c.op == '+' ? a + b : a - b;
    EXPECT_EQ(r.ToString(), c.out) << c.a << c.op << c.b;
    EXPECT_EQ(r.Scale(), c.scale) << c.a << c.op << c.b;
  }
}

TEST(Decimal, ArithmeticOutOfRangeThrows) {
  const Decimal max = D("170141183460469231731687303715884105727");
  const Decimal big = D("100000000000000000000000000000000000000");
  // Each case needs a magnitude of at least 2^127. FromParts(m, s) stands for m × 10^-s, so a
  // scale of -39 asks for 10^39.
  EXPECT_THROW(max + Decimal(1), DecimalOverflow);
  EXPECT_THROW(-max - Decimal(1), DecimalOverflow);  // -2^127 is refused too
  EXPECT_THROW(big * Decimal(2), DecimalOverflow);
  EXPECT_THROW(big * D("-1.8"), DecimalOverflow);
  EXPECT_THROW(D("1e20") * D("1e20"), DecimalOverflow);
  EXPECT_THROW(Decimal::FromParts(1, -39), DecimalOverflow);
  EXPECT_THROW(Decimal::FromParts(big.Mantissa(), -1), DecimalOverflow);
  EXPECT_THROW(Decimal::FromParts(-max.Mantissa() - 1, 0), DecimalOverflow);
  EXPECT_THROW(big / D("0.1"), DecimalOverflow);
  EXPECT_THROW(DecimalPow10(39), DecimalOverflow);
  EXPECT_THROW(Decimal::FromDouble(1e300), DecimalOverflow);
  // A DecimalOverflow is an overflow_error, which older callers catch.
  EXPECT_THROW(big * big, std::overflow_error);
  // Near the limit, results that fit are exact.
  EXPECT_EQ(max - Decimal(1) + Decimal(1), max);
  EXPECT_EQ((-max).ToString(), "-170141183460469231731687303715884105727");
  EXPECT_EQ((D("85070591730234615865843651857942052863") * Decimal(2)).ToString(),
            "170141183460469231731687303715884105726");
  EXPECT_EQ((max / Decimal(1)), max);
  EXPECT_EQ(max.ToFixed(2), "170141183460469231731687303715884105727.00");
  EXPECT_EQ(D("1e37") + D("0.10"), D("10000000000000000000000000000000000000.1"));
  // Comparing never rescales into overflow.
  EXPECT_LT(D("0.000000000000000001"), max);
  EXPECT_GT(-D("0.000000000000000001"), -max);
  EXPECT_EQ(D("1e37"), D("10000000000000000000000000000000000000.000"));
}

// Products keep the digits the old code threw away: both factors were cut to
// six decimals when the exact product was too long.
TEST(Decimal, ProductsRoundOnlyWhereTheyMust) {
  struct Case {
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {
      {"0.123456789012345678", "0.123456789012345678", "0.015241578753238837"},
      {"-0.000000000000000005", "0.1", "-0.000000000000000001"},
      {"0.000000000000000004", "0.1", "0"},
      {"12345678901234567890.123456789", "1000000", "12345678901234567890123456.789"},
      {"1234567890123456789012.3456789", "0.1234567891", "152415787640603577764.06035777625361999"},
      {"99999999999999999999", "1.000000000000000001", "100000000000000000098.999999999999999999"},
      // A long whole part leaves room for ten decimals only.
      {"12345678901234567890123456789", "1.234567890123456789", "15241578753238836750342935775.0190519988"},
  };
  // An exact product keeps up to 18 decimals and rounds half away from zero: -5e-19 becomes
  // -1e-18, while 4e-19 becomes 0. A 29-digit whole part leaves room for only 10 decimals within
  // 39 digits.
  for (const auto& c : cases) EXPECT_EQ((D(c.a) * D(c.b)).ToString(), c.out) << c.a << " * " << c.b;
}

TEST(Decimal, DivisionKeepsDigitsAcrossWideScales) {
  // The dividend scaled by the divisor's decimals no longer fits 128 bits,
  // the quotient does.
  EXPECT_EQ((D("10000000000000000000000000000000000000") / D("2.000000000000000001")).ToString(),
            "4999999999999999997500000000000000001.2");
  // The quotient must come out right even when the dividend is shifted by 18 of the divisor's
  // decimals. 10^37 / 2.000000000000000001 keeps one decimal next to its 37 whole digits.
  EXPECT_EQ((D("12345678901234567890") / D("0.000000000000000007")).ToString(),
            "1763668414462081127142857142857142857.1");
  EXPECT_EQ((D("1e37") / D("0.5")).ToString(), "20000000000000000000000000000000000000");
  // Quotients smaller than 10^-18 come out as zero, not as an error.
  EXPECT_EQ((D("1.000000000000000001") / D("1e38")).ToString(), "0");
  EXPECT_EQ((D("1") / D("3e37")).ToString(), "0");
  EXPECT_EQ((D("7") / D("0.000000000000000003")).ToString(), "2333333333333333333.3333333333333333");
}

// Every value's text reads back to the same value.
TEST(Decimal, TextRoundTripsAtTheLimits) {
  const Decimal max = D("170141183460469231731687303715884105727");
  // Includes both extremes, the smallest step 10^-18, and FromParts(10, 18), which prints as
  // 0.00000000000000001.
  std::vector<Decimal> values = {max, -max, Decimal::FromParts(max.Mantissa(), 18),
                                 Decimal::FromParts(-max.Mantissa(), 18), Decimal::FromParts(1, 18),
                                 Decimal::FromParts(-1, 18), Decimal::FromParts(10, 18), Decimal()};
  // The same large mantissa is tried at every scale from 0 up to kMaxScale.
  for (int s = 0; s <= Decimal::kMaxScale; ++s) values.push_back(Decimal::FromParts(max.Mantissa() / 7, s));
  for (const Decimal& v : values) {
    auto back = Decimal::Parse(v.ToString());
    ASSERT_TRUE(back) << v.ToString();
    EXPECT_EQ(*back, v) << v.ToString();
    // Printing drops trailing zeros, so the parsed value holds the normalized mantissa, for
    // example 1 for FromParts(10, 18).
    EXPECT_EQ(back->Mantissa(), v.Normalized().Mantissa()) << v.ToString();
  }
}

// ---- Date ----

// Day numbers far past year 9999 (a typed day count added to a date) once
// overflowed the calendar arithmetic.
TEST(Date, FarDayNumbersStayInRange) {
  // Julian numbers far past year 9999 still give a valid month.
  const Date far = Date::FromJulian(1002237166);
  EXPECT_GT(far.Year(), 9999);
  EXPECT_GE(far.Month(), 1);
  EXPECT_LE(far.Month(), 12);
  const Date last = Date::FromJulian(INT32_MAX);
  EXPECT_GT(last.Year(), 5000000);
  // Adding INT32_MAX days to the last Julian date leaves it unchanged.
  EXPECT_EQ(last.AddDays(INT32_MAX), last);
  // Results below year 1 give an empty date. This covers going back 2024 years of months from
  // January 2024.
  EXPECT_TRUE(Date::FromYMD(2024, 1, 1).AddDays(INT32_MIN).IsEmpty());
  EXPECT_TRUE(Date::FromYMD(2024, 1, 31).AddMonths(INT32_MAX).IsEmpty());
  EXPECT_TRUE(Date::FromYMD(2024, 1, 31).AddMonths(-2024 * 12).IsEmpty());
  // A day past the end of the target month is clamped to its last day, so January 31 plus one
  // month is February 29 in 2024.
  EXPECT_EQ(Date::FromYMD(2024, 1, 31).AddMonths(1), Date::FromYMD(2024, 2, 29));
  EXPECT_EQ(Date::FromYMD(9999, 12, 31).AddMonths(-1), Date::FromYMD(9999, 11, 30));
}

TEST(Date, TextFormsAndEmptyDate) {
  Date d = Date::FromYMD(2024, 3, 5);
  EXPECT_EQ(d.Text8(), "20240305");
  EXPECT_EQ(d.Display(), "03/05/24");
  EXPECT_EQ(d.Sql(), "2024-03-05");
  // Text8 is YYYYMMDD, Display is MM/DD/YY and Sql is YYYY-MM-DD. The empty date has a blank form
  // for each.
  EXPECT_EQ(Date::FromText8(d.Text8()), d);
  EXPECT_EQ(Date::FromDisplay(d.Display()), d);
  EXPECT_TRUE(Date().IsEmpty());
  EXPECT_EQ(Date().Text8(), "        ");
  EXPECT_EQ(Date().Display(), "  /  /  ");
  EXPECT_EQ(Date().Sql(), "");
  // The ends of the years a date holds, and a year ending in 00.
  struct Form {
    int y, m, d;
    const char *text8, *display, *sql;
  } forms[] = {{1, 1, 1, "00010101", "01/01/01", "0001-01-01"},
               {2000, 12, 31, "20001231", "12/31/00", "2000-12-31"},
               {9999, 12, 31, "99991231", "12/31/99", "9999-12-31"}};
  for (const Form& f : forms) {
    const Date x = Date::FromYMD(f.y, f.m, f.d);
    EXPECT_EQ(x.Text8(), f.text8);
    EXPECT_EQ(x.Display(), f.display);
    EXPECT_EQ(x.Sql(), f.sql);
  }
  // An impossible day or month, seven characters, blanks, letters or all zeros each give an empty
  // date.
  for (const char* bad : {"20240230", "20241301", "2024010", "        ", "abcdefgh", "00000000"})
    EXPECT_TRUE(Date::FromText8(bad).IsEmpty()) << bad;
  // 1900 is not a leap year, but 2000 is, since it divides by 400.
  EXPECT_TRUE(Date::FromYMD(2023, 2, 29).IsEmpty());
  EXPECT_FALSE(Date::FromYMD(2024, 2, 29).IsEmpty());
  EXPECT_FALSE(Date::FromYMD(2000, 2, 29).IsEmpty());
  EXPECT_TRUE(Date::FromYMD(1900, 2, 29).IsEmpty());
}

TEST(Date, DisplayYearsFallIn1980To2079) {
  struct Case {
    const char* text;
    int year;
  } cases[] = {
      {"01/01/80", 1980}, {"12/31/99", 1999}, {"01/02/00", 2000},
      {"12/31/79", 2079}, {"01/02/03", 2003}, {"01/02/1975", 1975},
  };
  // Two-digit years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s, while a four-digit year
  // is taken as it stands. One-digit fields, dashes and three-digit years are refused.
  for (const auto& c : cases) EXPECT_EQ(Date::FromDisplay(c.text).Year(), c.year) << c.text;
  for (const char* bad : {"  /  /  ", "13/01/24", "02/30/24", "1/2/24", "01-02-24", "01/02/245"})
    EXPECT_TRUE(Date::FromDisplay(bad).IsEmpty()) << bad;
}

TEST(Date, JulianDaysAndCalendar) {
  // 2451545 is the standard Julian day number of 1 January 2000.
  EXPECT_EQ(Date::FromYMD(2000, 1, 1).Julian(), 2451545);
  EXPECT_EQ(Date::FromYMD(2024, 3, 1) - Date::FromYMD(2024, 2, 1), 29);
  EXPECT_EQ(Date::FromYMD(2024, 12, 31).AddDays(1), Date::FromYMD(2025, 1, 1));
  EXPECT_EQ(Date::FromYMD(2024, 1, 31).AddMonths(1), Date::FromYMD(2024, 2, 29));
  EXPECT_EQ(Date::FromYMD(2024, 3, 31).AddMonths(-1), Date::FromYMD(2024, 2, 29));
  EXPECT_EQ(Date::FromYMD(2024, 12, 15).AddMonths(1), Date::FromYMD(2025, 1, 15));
  // DayOfWeek counts from 1 on Sunday to 7 on Saturday.
  EXPECT_EQ(Date::FromYMD(2024, 1, 7).DayOfWeek(), 1);  // a Sunday
  EXPECT_EQ(Date::FromYMD(2024, 1, 13).DayOfWeek(), 7);
  EXPECT_EQ(Date::FromYMD(2024, 12, 31).DayOfYear(), 366);
  EXPECT_EQ(Date::FromYMD(2024, 5, 17).FirstOfMonth(), Date::FromYMD(2024, 5, 1));
  EXPECT_TRUE(Date().AddDays(5).IsEmpty());
  // The empty date sorts before every real date, and arithmetic on it stays empty.
  EXPECT_LT(Date(), Date::FromYMD(1, 1, 1));
  // Every 997th day from 2400000 up to 2500000 must survive the trip through year, month and day.
  for (int32_t j = 2400000; j < 2500000; j += 997) {
    Date d = Date::FromJulian(j);
    EXPECT_EQ(Date::FromYMD(d.Year(), d.Month(), d.Day()).Julian(), j);
  }
}

// ---- Value ----

TEST(Value, EqualityNeedsTheSameKind) {
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(), Value(), true},
      {Value(), Value(""), false},  // nil is not empty text
      {Value(""), Value(""), true},
      {Value("a"), Value("A"), false},
      {Value(D("1.50")), Value(D("1.5")), true},
      {Value(5), Value("5"), false},
      {Value(true), Value(true), true},
      {Value(true), Value(1), false},
      {Value(Date::FromYMD(2024, 1, 2)), Value(Date::FromYMD(2024, 1, 2)), true},
      {Value(Date()), Value(Decimal()), false},
      {Value(Array{1, "a", Array{}}), Value(Array{1, "a", Array{}}), true},
      {Value(Array{1, "a"}), Value(Array{1, "a", Value()}), false},
  };
  // Letter() names each value's kind in the failure message.
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.Letter() << " " << c.b.Letter();
}

TEST(Value, ArraysAndMapsAreSharedByReference) {
  // Copying a Value shares the array, so a push through the copy shows in the original.
  Value a = Array{1, 2};
  Value copy = a;
  copy.Arr().push_back(3);
  EXPECT_EQ(a.Arr().size(), 3u);
  EXPECT_EQ(a.ArrayPtr(), copy.ArrayPtr());

  MapRef m = NewMap();
  Value mv(m);
  Value alias = mv;
  alias.Map().Set("Key", "v");
  // Map keys match without regard to case and keep their first spelling. Setting "key" replaces
  // the value under "Key", so the size stays 1.
  EXPECT_EQ(mv.Map().Get("KEY"), Value("v"));
  EXPECT_EQ(mv.Map().Entries()[0].first, "Key");  // first spelling kept
  mv.Map().Set("key", "w");
  EXPECT_EQ(mv.Map().Size(), 1u);
  EXPECT_TRUE(mv.Map().Remove("KEY"));
  EXPECT_TRUE(alias.Map().Empty());

  // Passing false makes a map match keys exactly.
  ValueMap exact(false);
  exact.Set("a", 1);
  EXPECT_FALSE(exact.Has("A"));
}

TEST(Value, TypedReadsOfAnotherKindGiveEmptyValues) {
  Value n(5);
  // A typed read of the wrong kind gives an empty default. Arr() throws bad_variant_access
  // instead. Letter() gives 'H' for a map and 'U' for nil.
  EXPECT_EQ(n.Text(), "");
  EXPECT_TRUE(Value("x").DateValue().IsEmpty());
  EXPECT_EQ(Value("x").Number(), Decimal());
  EXPECT_FALSE(Value("x").ArrayPtr());
  EXPECT_THROW(Value("x").Arr(), std::bad_variant_access);
  EXPECT_EQ(std::string(1, Value(NewMap()).Letter()), "H");
  EXPECT_EQ(std::string(1, Value().Letter()), "U");
}

}  // namespace
