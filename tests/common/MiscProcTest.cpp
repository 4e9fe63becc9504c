/*
 * Tests the miscellaneous helpers: date-time texts, time-of-day seconds, month names and rates,
 * number and money formatting, text filters, the tilde-separated array text with its reading
 * limits, array matching and removal, random strings, the mod-10 check with card masking, a yes/no
 * prompt, and HTML tables. The MiscProcTest fixture installs a FixedClock at 2026-03-13 10:15:00
 * through SETPROGRAMCLOCK before each test and removes it after, so every "now" in those tests is
 * predictable. The prompt test swaps in a scripted operator through SETOPERATOR in the same way
 * and resets it at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/Clock.h"
#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"

namespace {

Decimal D(const char* s) {
  return *Decimal::Parse(s);
}

// Sets the program's clock for one test and puts the system clock back after.
class MiscProcTest : public ::testing::Test {
 protected:
  // SetUp runs before each test body, so every fixture test starts at 20260313101500 even when an
  // earlier test advanced or set its clock.
  void SetUp() override {
    clock_ = std::make_shared<FixedClock>("20260313101500");
    SETPROGRAMCLOCK(clock_);
  }
  // Passing nullptr restores the system clock; without this, later tests in the binary would still
  // see the fixed time.
  void TearDown() override { SETPROGRAMCLOCK(nullptr); }
  // Kept so a test can move the installed clock with Advance or Set after SETPROGRAMCLOCK has
  // taken it.
  std::shared_ptr<FixedClock> clock_;
};

// ---- Date and time ----

TEST_F(MiscProcTest, DtNowReadsTheProgramClock) {
  EXPECT_EQ(DTNOW(), "20260313101500");
  // Advance takes seconds: 10:15:00 plus 65 s is 10:16:05.
  clock_->Advance(65);
  EXPECT_EQ(DTNOW(), "20260313101605");
}

TEST(DtCheck, SqlFormLosesItsSeparatorsOtherTextsStayAsTheyAre) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-05-01 12:43:19", "20260501124319"},
      {"2026-05-01", "20260501"},
      {"20260501124319", "20260501124319"},
      {"2026/05/01 12:43:19", "2026/05/01 12:43:19"},  // only the SQL form is rewritten
      {"", ""},
  };
  // Only the dash-and-colon form, with or without a time, is turned into digits; slashes and the
  // empty text come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(DTCHECK(c.in), c.out) << c.in;
}

TEST_F(MiscProcTest, DtDiffsCountsDaysAndSeconds) {
  struct Case {
    const char* first;
    const char* second;
    const char* seconds;
  } cases[] = {
      {"20240101", "20240102", "86400"},
      {"20240102120000", "20240101", "-129600"},
      {"2024-01-01 00:00:00", "2024-01-01 00:00:01", "1"},
      {"2026/05/01 12:43:19", "20260501124419", "60"},
      {"20240228230000", "20240301010000", "93600"},  // leap day counted
      {"20240101246000", "20240101000010", "10"},     // invalid time of day counts as 0
      {"20240101", "20240101000000", "0"},
  };
  // Each result is second minus first in seconds: from 2024-01-02 12:00 back to 2024-01-01 is -36
  // h, or -129600. A date alone counts as midnight, the slash form is still read here, and from
  // 23:00 on 28 February 2024 to 01:00 on 1 March is 26 h because 29 February exists.
  for (const auto& c : cases)
    EXPECT_EQ(DTDIFFS(c.first, std::string(c.second)), D(c.seconds)) << c.first << " " << c.second;
  // DTDIFF gives days instead: -129600 / 86400 = -1.5.
  EXPECT_EQ(DTDIFF("20240102120000", std::string("20240101")), D("-1.5"));
  // With one argument the second time is the fixture clock, 10:15:00, one minute after 10:14:00.
  EXPECT_EQ(DTDIFFS("20260313101400"), Decimal(60));  // second defaults to now
}

TEST_F(MiscProcTest, ZeroTimeLiesMillionsOfDaysBack) {
  clock_->Set("20260313000000");
  // The all-zero text counts from day zero of the Julian count, so the difference to 2026-03-13 at
  // midnight equals that date's Julian day number.
  Decimal days = DTDIFF("000000000000");
  EXPECT_EQ(days, Decimal(Date::FromYMD(2026, 3, 13).Julian()));
  EXPECT_GT(days, Decimal(2460000));
}

TEST(DtAddDays, AddsWholeAndFractionalDays) {
  struct Case {
    const char* dt;
    const char* days;
    const char* out;
  } cases[] = {
      {"20240131230000", "0.5", "20240201110000"},
      {"20241213", "3", "20241216000000"},
      {"20240301000000", "-1", "20240229000000"},
      {"2024-03-01 10:00:00", "-0.25", "20240301040000"},
      {"20241231235959", "0.0000115740740741", "20250101000000"},  // one second, a hair over
      {"20240101000000", "0.00001", "20240101000000"},             // 0.864 s: parts dropped
      {"20240101000000", "-0.00001", "20231231235959"},
      {"20240101000000", "0", "20240101000000"},
      {"", "1", "00000000000000"},  // no date to count from
      {"00000000000000", "1", "00000000000000"},
      {"99991231000000", "1", "00000000000000"},  // past the last representable day
      // Counts that reach far day numbers once overflowed the calendar.
      {"20250413000000", "1000000000", "00000000000000"},
      {"20250413000000", "-1000000000", "00000000000000"},
      {"20250413000000", "1e30", "00000000000000"},
      {"20250413000000", "-2e26", "00000000000000"},
      {"20250413000000", "-3000000", "00000000000000"},
  };
  // 0.5 days from 23:00 lands at 11:00 the next day. Parts of a second drop toward the earlier
  // second: 0.864 s forward leaves the time unchanged, but 0.864 s back steps to 23:59:59. An
  // empty or zero start, or any result outside the calendar, gives fourteen zeros.
  for (const auto& c : cases)
    EXPECT_EQ(DTADDDAYS(c.dt, D(c.days)), c.out) << c.dt << " + " << c.days;
}

TEST(DtAddDays, IsTheInverseOfDtDiffs) {
  const char* starts[] = {"20240131230000", "20231105013000", "20240310023000", "19991231235959"};
  const char* spans[] = {"0.5", "-3.25", "1", "365", "-0.0625", "30.125"};
  for (const char* s : starts) {
    for (const char* span : spans) {
      // Adding a span and measuring it must give exactly span × 86400 seconds, and adding the
      // negated span must return the start text.
      std::string later = DTADDDAYS(s, D(span));
      EXPECT_EQ(DTDIFFS(s, later), D(span) * Decimal(86400)) << s << " " << span;
      EXPECT_EQ(DTADDDAYS(later, -D(span)), s);
    }
  }
}

TEST_F(MiscProcTest, DtShortShowsTimeThisYearAndYearOtherwise) {
  clock_->Set("20261001080000");
  // The clock is in 2026, so a 2026 date shows the day without a leading zero, the short month and
  // the time; another year shows the year instead. With the clock moved to 2027, the same 2026
  // date takes the year form.
  EXPECT_EQ(DTSHORT("20261213140705"), "13 Dec 14:07");
  EXPECT_EQ(DTSHORT("2026-03-05 09:03:00"), "5 Mar 09:03");
  EXPECT_EQ(DTSHORT("20230305140700"), "5 Mar-2023");
  clock_->Set("20270101000000");
  EXPECT_EQ(DTSHORT("20261213140705"), "13 Dec-2026");
}

TEST_F(MiscProcTest, AnniversaryComparesMonthAndDayWithToday) {
  // The fixture date is 13 March, so a 03-13 text of any year matches; empty and blank texts never
  // do.
  EXPECT_TRUE(ISANNIVERSARYDT("20100313000000"));
  EXPECT_TRUE(ISANNIVERSARYDT("2010-03-13 08:00:00"));
  EXPECT_FALSE(ISANNIVERSARYDT("20100314000000"));
  EXPECT_FALSE(ISANNIVERSARYDT("20100213000000"));
  EXPECT_FALSE(ISANNIVERSARYDT(""));
  EXPECT_FALSE(ISANNIVERSARYDT("              "));
}

TEST(TimeText, TtosDropsTheColons) {
  EXPECT_EQ(TTOS("14:07:05"), "140705");
  EXPECT_EQ(TTOS("14:07"), "1407");
}

TEST_F(MiscProcTest, TimeToSecReadsValidTimeTextsOnly) {
  struct Case {
    Value in;
    const char* secs;
  } cases[] = {
      {"12:30", "45000"},
      {"12", "43200"},
      {"12:30:15", "45015"},
      {"12:30:15:50", "45015.5"},
      {"23:59:59:99", "86399.99"},
      {"24:00:00", "0"},
      {"1:30:00", "0"},
      {"12:60", "0"},
      {"12:30:60", "0"},
      {"12-30", "0"},
      {"12:3a", "0"},
      {"12:30:1", "0"},
      {"", "0"},
      {Value(5), "0"},
      {Value(true), "0"},
  };
  // Accepted forms are hh, hh:mm, hh:mm:ss and hh:mm:ss:cc, each field two digits, with hours
  // below 24 and minutes and seconds below 60. The fourth field is hundredths, so 12:30:15:50 is
  // 45015.5. Anything else, including a one-digit hour or a value that is not text, gives 0.
  for (const auto& c : cases) EXPECT_EQ(TIMETOSEC(c.in), D(c.secs)) << XTOC(c.in);
  // No argument reads the fixture clock: 10 × 3600 + 15 × 60 = 36900.
  EXPECT_EQ(TIMETOSEC(), Decimal(10 * 3600 + 15 * 60));  // no argument: now
}

TEST_F(MiscProcTest, SecToTimeWritesHoursMinutesSecondsAndOptionalParts) {
  struct Case {
    const char* secs;
    bool hundredths, days;
    const char* out;
  } cases[] = {
      {"90061", false, true, "1 days 01:01:01"},
      {"90061", false, false, "01:01:01"},
      {"183845", false, true, "2 days 03:04:05"},
      {"3661.5", true, false, "01:01:01:50"},
      {"86399.99", true, true, "23:59:59:99"},
      {"59", false, true, "00:00:59"},
      {"0", false, false, "00:00:00"},
      {"-5", false, false, "00:00:00"},
  };
  // 90061 s is 1 day 01:01:01. The day count is written only when asked for and nonzero,
  // hundredths add a fourth field, and negative seconds clamp to 00:00:00.
  for (const auto& c : cases)
    EXPECT_EQ(SECTOTIME(D(c.secs), c.hundredths, c.days), c.out) << c.secs;
  EXPECT_EQ(SECTOTIME(), "10:15:00");
}

TEST(TimeText, SecondsRoundTripThroughTimeText) {
  for (const char* s : {"0", "0.01", "45015.5", "86399.99", "3600.1", "59.99"})
    EXPECT_EQ(TIMETOSEC(SECTOTIME(D(s), true)), D(s)) << s;
}

// ---- Months and years ----

TEST(Months, NamesAndBadMonths) {
  // Month 0, an empty Date and 13 are outside 1..12 and give an error text holding the number.
  EXPECT_EQ(MONTHNAME(Date()), "BAD MONTH 0");
  EXPECT_EQ(MONTHNAME(0), "BAD MONTH 0");
  EXPECT_EQ(MONTHNAME(13), "BAD MONTH 13");
  EXPECT_EQ(MONTHNAME(Date::FromYMD(2024, 2, 10)), "February");
  EXPECT_EQ(MONTHNAME(12), "December");
  EXPECT_EQ(MONTHSHORT(Date::FromYMD(2024, 9, 1)), "Sep");
  EXPECT_EQ(MONTHSHORT(Date()), "BAD");
  EXPECT_EQ(MONTHSHORT(13), "BAD");
  // The label is MS, the upper-case short month and a two-digit year.
  EXPECT_EQ(MONTHLABEL(Date::FromYMD(2024, 1, 17)), "MSJAN24");
  EXPECT_EQ(MONTHLABEL(Date::FromYMD(2009, 12, 31)), "MSDEC09");
}

TEST(Months, NextMonthAndNextYear) {
  struct Case {
    Date in, month, year;
  } cases[] = {
      {Date::FromYMD(2024, 12, 15), Date::FromYMD(2025, 1, 1), Date::FromYMD(2025, 1, 1)},
      {Date::FromYMD(2024, 12, 31), Date::FromYMD(2025, 1, 1), Date::FromYMD(2025, 1, 1)},
      {Date::FromYMD(2024, 1, 31), Date::FromYMD(2024, 2, 1), Date::FromYMD(2025, 1, 1)},
      {Date::FromYMD(2024, 2, 29), Date::FromYMD(2024, 3, 1), Date::FromYMD(2025, 1, 1)},
      {Date(), Date(), Date()},
  };
  for (const auto& c : cases) {
    // Both step to the first day of the following month or year; December and 29 February roll
    // over, and an empty Date stays empty.
    EXPECT_EQ(NEXTMONTH(c.in), c.month) << c.in.Text8();
    EXPECT_EQ(NEXTYEAR(c.in), c.year) << c.in.Text8();
  }
}

TEST_F(MiscProcTest, GstRateFollowsTheDate) {
  struct Case {
    Date day;
    const char* rate;
  } cases[] = {
      {Date::FromYMD(2006, 6, 30), "0.07"},  {Date::FromYMD(2006, 7, 1), "0.06"},
      {Date::FromYMD(2007, 12, 31), "0.06"}, {Date::FromYMD(2008, 1, 1), "0.05"},
      {Date::FromYMD(1999, 1, 1), "0.07"},
  };
  // The rate changes on 2006-07-01 and 2008-01-01, and earlier dates, even 1999, use the oldest
  // rate. Without an argument the fixture date picks the latest rate; moving the clock into 2007
  // picks the middle one.
  for (const auto& c : cases) EXPECT_EQ(GSTRATE(c.day), D(c.rate)) << c.day.Text8();
  EXPECT_EQ(GSTRATE(), D("0.05"));
  clock_->Set("20070101000000");
  EXPECT_EQ(GSTRATE(), D("0.06"));
}

// ---- Numbers to text ----

TEST(NumbersToText, Strt) {
  struct Case {
    const char* n;
    int width, decimals;
    const char* out;
  } cases[] = {
      {"123456789.5", 10, 2, "**********"},
      {"2.675", 10, 2, "2.68"},
      {"-2.675", 10, 2, "-2.68"},
      {"1.005", 10, 2, "1.01"},
      {"1.0049", 10, 2, "1.00"},
      {"12.5", 5, -1, "13"},
      {"-12.5", 5, -1, "-13"},
      {"-0.004", 6, 2, "0.00"},
      {"-1234.5", 7, 1, "-1234.5"},
      {"-1234.5", 6, 1, "******"},  // the sign counts in the width
      {"99999.995", 8, 2, "********"},
      {"12.5", -1, -1, "12.5"},
      {"12.50", -1, -1, "12.5"},
      {"100", -1, -1, "100"},
      {"-0.000001", -1, -1, "-0.000001"},
      {"12345678901234567890.123456", -1, -1, "12345678901234567890.123456"},
  };
  // Rounding is half away from zero on the exact decimal: 2.675 gives 2.68 and -2.675 gives -2.68.
  // A result wider than the width, sign included, becomes asterisks; 99999.995 rounds to
  // 100000.00, nine characters for width 8. A negative that rounds to zero has no sign. Width -1
  // gives the shortest exact text without trailing zeros.
  for (const auto& c : cases)
    EXPECT_EQ(STRT(D(c.n), c.width, c.decimals), c.out)
        << c.n << " " << c.width << " " << c.decimals;
}

TEST(NumbersToText, StrtWithoutWidthReadsBackToTheSameValue) {
  for (const char* s : {"0.1", "-2.675", "1e-18", "123456789012345678.5", "7", "-0.5"}) {
    Decimal n = D(s);
    // Without a width STRT keeps every digit, so parsing its output gives the same Decimal, even
    // 1e-18.
    EXPECT_EQ(Decimal::Parse(STRT(n)), n) << s;
  }
}

TEST(NumbersToText, StrsIsEmptyForZero) {
  EXPECT_EQ(STRS(Decimal(0)), "");
  EXPECT_EQ(STRS(D("0.00"), 10, 2), "");
  // Only an exact zero is blanked; 0.001 is not zero even though two decimals print it as 0.00.
  EXPECT_EQ(STRS(D("0.001"), 10, 2), "0.00");  // not zero, though it prints as zero
  EXPECT_EQ(STRTZS(D("5"), 3), "5");
  EXPECT_EQ(STRTZS(Decimal(0), 3), "");
}

TEST(NumbersToText, Stz) {
  struct Case {
    const char* n;
    int width;
    const char* out;
  } cases[] = {
      {"7", 4, "0007"},
      {"12345", 4, "1234"},
      {"1234", 4, "1234"},
      {"0", 3, "000"},
      {"-1", 6, "0000-1"},
      {"-123", 3, "-12"},
      {"9999999999", 12, "009999999999"},
      {"7", 0, ""},
  };
  // STZ pads with zeros on the left and cuts to the first width characters: 12345 at width 4 gives
  // 1234 and -123 at width 3 gives -12. The sign is not moved ahead of the padding, so -1 at width
  // 6 is 0000-1.
  for (const auto& c : cases) EXPECT_EQ(STZ(D(c.n), c.width), c.out) << c.n << " " << c.width;
}

TEST(NumbersToText, StrcMoneyText) {
  struct Case {
    const char* n;
    const char* out;
  } cases[] = {
      {"1234.5", "1,234.50"},
      {"-1234.5", "-1,234.50"},
      {"-0.75", "-0.75"},
      {"0", "0.00"},
      {"-0.004", "0.00"},
      {"2.675", "2.68"},
      {"-2.675", "-2.68"},
      {"123", "123.00"},
      {"1000000", "1,000,000.00"},
      {"100000", "100,000.00"},
      {"999999999.99", "999,999,999.99"},
      {"-999999999.99", "-999,999,999.99"},
      {"999999999.995", "**************"},
      {"-1000000000", "**************"},
  };
  // Money text always has two decimals and a comma every three digits. Past 999,999,999.99 either
  // way it becomes fourteen asterisks, and 999999999.995 crosses that line by rounding up.
  for (const auto& c : cases) EXPECT_EQ(STRC(D(c.n)), c.out) << c.n;
}

// A column of deductions ("Fees Deducted") shows minus the amount; nothing
// taken off is "0.00", never "-0.00", whatever the money form.
TEST(NumbersToText, DeductedAmountsAndNoNegativeZero) {
  struct Case {
    const char* n;
    const char* deducted;
  } cases[] = {
      {"12.5", "-12.50"},     {"0", "0.00"},          {"0.00", "0.00"},
      {"-0.00", "0.00"},      {"0.004", "0.00"},      {"-0.004", "0.00"},
      {"0.005", "-0.01"},     {"-3", "3.00"},         {"1234567.891", "-1234567.89"},
      {"-0.0049999", "0.00"},
  };
  // STRDEDUCTED negates before formatting, so 0.005 shows -0.01, while any amount that rounds to
  // zero shows 0.00 whatever its sign.
  for (const auto& c : cases) EXPECT_EQ(STRDEDUCTED(D(c.n)), c.deducted) << c.n;
  // Every money form of the reports, for the zeros and near-zeros a sum or
  // a negation can give.
  PrintColumn col;
  // A two-decimal column that prints zero values, so CellText gives a text for each value below.
  col.Decimal = 2;
  col.NoZero = false;
  for (const Decimal& z : {Decimal(), -Decimal(), -D("0.00"), D("-0.004"), D("0.004"),
                           D("0") - D("0.00"), -(D("1.10") - D("1.1"))}) {
    SCOPED_TRACE(z.ToString());
    for (const std::string& text :
         {z.ToFixed(2), STRC(z), STRT(z, 12, 2), STRDEDUCTED(z), *col.CellText(Value(z))}) {
      EXPECT_EQ(text.find("-0"), std::string::npos) << "[" << text << "]";
    }
  }
}

// ---- Text tests and filters ----

TEST(TextFilters, AlphaNumOnly) {
  struct Case {
    const char* text;
    const char* extra;
    const char* out;
  } cases[] = {
      {"ab-12 c!", "", "ab12c"},
      {"ab-12 c!", "-", "ab-12c"},
      {"Café été", "", "Caft"},
      {"Café èté", "é", "Cafété"},  // whole characters: no stray byte of "è" kept
      {"", "", ""},
  };
  // Only ASCII letters and digits are kept, plus the characters of extra taken whole, so accented
  // letters drop unless listed. ISALPHANUMONLY is true exactly when filtering changes nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(ALPHANUMONLY(c.text, c.extra), c.out) << c.text;
    EXPECT_EQ(ISALPHANUMONLY(c.text, c.extra), std::string(c.out) == c.text) << c.text;
  }
}

TEST(TextFilters, DigitsOnly) {
  EXPECT_EQ(NUMONLY("(514) 555-1234"), "5145551234");
  EXPECT_EQ(NUMONLY("abc"), "");
  // Both digit tests are true for the empty text; a blank or a dot fails them.
  EXPECT_TRUE(ISNUMONLY(""));
  EXPECT_TRUE(ISNUMONLY("0123"));
  EXPECT_FALSE(ISNUMONLY("12a"));
  EXPECT_FALSE(ISNUMONLY(" 12"));
  EXPECT_TRUE(ISALLDIGITS(""));
  EXPECT_FALSE(ISALLDIGITS("1.5"));
}

TEST(TextFilters, SameTextAndTrims) {
  // STRSAME trims and ignores case, and STRSAMEC trims but keeps case; neither removes inner
  // blanks.
  EXPECT_TRUE(STRSAME(" visa ", "VISA"));
  EXPECT_FALSE(STRSAME("visa", "vis a"));
  EXPECT_FALSE(STRSAMEC(" visa ", "VISA"));
  EXPECT_TRUE(STRSAMEC(" Visa", "Visa  "));
  EXPECT_EQ(ALLTRIM("  a b  "), "a b");
  EXPECT_EQ(RTRIM("  a b  "), "  a b");
  EXPECT_EQ(LTRIM("  a b  "), "a b  ");
  EXPECT_EQ(ALLTRIM("   "), "");
  // NOTNIL gives the text of a text value and an empty text for nil or any other kind.
  EXPECT_EQ(NOTNIL(Value("x")), "x");
  EXPECT_EQ(NOTNIL(Value()), "");
  EXPECT_EQ(NOTNIL(Value(5)), "");
}

TEST(TextFilters, HexAndBytes) {
  // An odd count of hex digits is padded with a leading zero, so abc reads as 0abc; a character
  // that is not hex counts as 0, and BINTOHEX writes upper case.
  EXPECT_EQ(HEXTOBIN("abc"), std::string("\x0A\xBC", 2));
  EXPECT_EQ(BINTOHEX(std::string("\x0A\xBC", 2)), "0ABC");
  EXPECT_EQ(HEXTOBIN("0aBc"), std::string("\x0A\xBC", 2));
  EXPECT_EQ(HEXTOBIN("zz1"), std::string("\x00\x01", 2));  // not hex counts as 0
  EXPECT_EQ(HEXTOBIN(""), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // All 256 byte values must survive the hex round trip.
  EXPECT_EQ(HEXTOBIN(BINTOHEX(all)), all);
  EXPECT_EQ(BINTOHEX(std::string("\x00\xFF", 2)), "00FF");
}

TEST(TextFilters, SubstituteMatchesWholePlaceholderNumbers) {
  Array ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  // Placeholders match by their whole number, so %10 takes the tenth value rather than %1 followed
  // by 0; %3 with only two values, %0 and a lone % stay as written.
  EXPECT_EQ(SUBSTITUTE("%10 %1 %1", ten), "j a a");
  EXPECT_EQ(SUBSTITUTE("%2%1", Array{"x", "y"}), "yx");
  EXPECT_EQ(SUBSTITUTE("%3 and %0 and %", Array{"x", "y"}), "%3 and %0 and %");
  // A value holding a placeholder is not substituted again.
  EXPECT_EQ(SUBSTITUTE("%1 %2", Array{"%2", "x"}), "%2 x");
  // Values are written by their XTOC text: 12.50 as 12.5, a date as MM/DD/YY and nil as NIL.
  EXPECT_EQ(SUBSTITUTE("%1 on %2 (%3)", Array{D("12.50"), Date::FromYMD(2024, 3, 5), Value()}),
            "12.5 on 03/05/24 (NIL)");
}

// ---- Arrays and values ----

TEST(Xtoc, ValueTexts) {
  // An empty Block subtype, used only to have a block value to print.
  struct Block1 : Block {};
  struct Case {
    Value v;
    bool tag;
    const char* out;
  } cases[] = {
      {Array{1, "a", Array{}}, false, "{1,a,{}}"},
      {Value(true), true, ".T.[L]"},
      {Value(false), false, ".F."},
      {Value(), false, "NIL"},
      {Value(), true, "NIL"},
      {Value("abc"), true, "abc[C]"},
      {Value(D("12.50")), true, "12.5[N]"},
      {Value(Date::FromYMD(2024, 3, 5)), false, "03/05/24"},
      {Value(Date::FromYMD(2024, 3, 5)), true, "03/05/24[D]"},
      {Value(Date()), false, "  /  /  "},
      {Array{1, Array{"x", Value()}}, true, "{1,{x,NIL}}"},
      {Value(std::make_shared<Object>()), true, "OBJECT"},
      {Value(BlockRef(std::make_shared<Block1>())), false, "UNKN[B]"},
      {Value(BlockRef(std::make_shared<Block1>())), true, "UNKN[B]"},
  };
  // With tag true a bracketed kind letter follows a plain value, but not nil, arrays or objects,
  // and a block always prints as UNKN[B]. Nested arrays use braces and commas, and an empty date
  // keeps its slashes with blanks.
  for (const auto& c : cases) EXPECT_EQ(XTOC(c.v, c.tag), c.out);
}

TEST(Xtoc, HashIsItsJsonText) {
  MapRef m = NewMap();
  m->Set("Name", "Tom \"T\"");
  m->Set("Amount", D("12.50"));
  // A map prints as its compact JSON text in insertion order, with 12.50 trimmed to 12.5.
  EXPECT_EQ(XTOC(Value(m)), R"({"Name":"Tom \"T\"","Amount":12.5})");
}

TEST(ArrayText, WritesTheDocumentedLayout) {
  // The six-wide length after ~A counts every character after ~A up to the closing ~, so the empty
  // array is 7. Elements are ~, a kind letter and content: C with a count, then ~ and the text
  // with trailing blanks trimmed; N, L with T or F, D as MM/DD/YY, UQ for nil, bare H and O, and
  // nested arrays in the same layout.
  EXPECT_EQ(ARRTOSTR({}), "~A     7~");
  EXPECT_EQ(ARRTOSTR({"Visa"}), "~A    15~C4~Visa~");
  Array mixed = {"ab ", 5, true, Date::FromYMD(2003, 1, 2), Value(), Array{1}};
  EXPECT_EQ(ARRTOSTR(mixed), "~A    44~C3~ab~N5~LT~D01/02/03~UQ~A    10~N1~~");
  EXPECT_EQ(ARRTOSTR({Value(NewMap()), Value(std::make_shared<Object>())}), "~A    11~H~O~");
  EXPECT_EQ(ARRTOSTR({D("-2.675"), false, Date()}), "~A    28~N-2.675~LF~D  /  /  ~");
}

TEST(ArrayText, ReadsBackWhatItWrote) {
  Array cases[] = {
      {},
      {"Visa"},
      {"ab ", 5, true, Date::FromYMD(2003, 1, 2), Value(), Array{1}},
      {"", "   ", " lead", "tail  "},
      {D("1.005"), D("-0.000001"), D("12345678901234567890.12"), Decimal(0)},
      {Date::FromYMD(1980, 1, 1), Date::FromYMD(2079, 12, 31), Date()},
      {Array{}, Array{Array{}, Array{Array{"deep"}}}, "after"},
      {Array{"x"}, Array{}},
      {"Café  ", "日本", std::string("\xC3", 1)},  // characters, and a stray byte
      {false, Value(), Value(), true},
  };
  for (const auto& a : cases) {
    std::string text = ARRTOSTR(a);
    // Each array must read back equal, including texts with leading or trailing blanks that the C
    // count restores, numbers beyond a double, multibyte characters and a stray byte.
    EXPECT_EQ(Value(STRTOARR(text)), Value(a)) << text;
  }
}

TEST(ArrayText, LengthsCountCharactersNotBytes) {
  // Stored texts were written one byte per character; the counts must stay
  // characters so those rows read back whole.
  EXPECT_EQ(ARRTOSTR({"Café "}), "~A    15~C5~Café~");
  // The count 5 is in characters, so reading pads the four-character text back to five and
  // restores the trimmed blank.
  EXPECT_EQ(Value(STRTOARR("~A    15~C5~Café~")), Value(Array{"Café "}));
  // A length shorter than the text cuts it at a character boundary.
  EXPECT_EQ(Value(STRTOARR("~A    15~C3~Café~")), Value(Array{"Caf"}));
}

TEST(ArrayText, KnownLimitsOfTheFormat) {
  // A hash does not survive; the other elements keep their order.
  MapRef m = NewMap();
  m->Set("a", 1);
  EXPECT_EQ(Value(STRTOARR(ARRTOSTR({1, Value(m), "x"}))), Value(Array{1, "x"}));
  // A "~" inside a text breaks its element.
  EXPECT_NE(Value(STRTOARR(ARRTOSTR({"a~b", 2}))), Value(Array{"a~b", 2}));
  // Dates keep two year digits: outside 1980..2079 the century changes.
  EXPECT_EQ(Value(STRTOARR(ARRTOSTR({Date::FromYMD(1975, 6, 1)}))),
            Value(Array{Date::FromYMD(2075, 6, 1)}));
}

TEST(ArrayText, ShortOrForeignTextsGiveAnEmptyArray) {
  // Empty text, an array with no elements, a five-wide length field and text without the ~A start
  // all read as an empty array.
  EXPECT_TRUE(STRTOARR("").empty());
  EXPECT_TRUE(STRTOARR("~A     7~").empty());
  EXPECT_TRUE(STRTOARR("~A    1~~").empty());
  EXPECT_TRUE(STRTOARR("hello world, no array").empty());
}

TEST(ArrayText, NestedArrayLongerThanTheLengthFieldStillReadsBack) {
  std::string big(1000000, 'x');
  Array a = {Array{big, 1}, 2};
  std::string text = ARRTOSTR(a);
  // A length over six digits does not fit the field and is written as asterisks, yet the text
  // still reads back whole.
  EXPECT_EQ(text.substr(0, 8), "~A******");
  EXPECT_EQ(Value(STRTOARR(text)), Value(a));
}

// The reader's padding budget (the text's size plus a million blanks) keeps a
// small text from growing into gigabytes; the writer keeps within it, so long
// blank runs are written out rather than left for the reader to refuse.
TEST(ArrayText, LongBlankRunsReadBackWhole) {
  const std::string longRun(1000030, ' ');
  const std::string half(600000, ' ');
  const Array cases[] = {
      {longRun},
      {"x" + longRun, 7},
      {half, half},
      {half, Array{half, "y" + half}, half},
      {std::string(999999, ' '), " "},
  };
  for (const auto& a : cases) {
    const std::string text = ARRTOSTR(a);
    bool complete = false;
    // complete reports whether the whole text was read without hitting a limit.
    const Array back = STRTOARR(text, &complete);
    EXPECT_TRUE(complete) << text.size();
    EXPECT_EQ(Value(back), Value(a)) << text.size();
    // Trimming still saves what the budget allows.
    EXPECT_LT(text.size(), 2 * half.size() + 1000001) << text.size();
  }
  // A single run within the budget is still stored trimmed.
  EXPECT_EQ(ARRTOSTR({std::string(999999, ' ')}), "~A    16~C999999~~");
}

// Lengths written inside the text are not trusted: a "~C" count of 10^14 once
// asked for that many bytes of blanks.
TEST(ArrayText, LengthsInsideTheTextAreBoundedByTheText) {
  struct Case {
    std::string text;
    Array read;
    bool complete;
  } cases[] = {
      {"~A    27~C99999999999999~x~", {}, false},
      {"~A    27~C1~a~C99999999999999~x~N5~", {"a"}, false},
      {"~A    20~N1~A    14~C1e300~y~~N2~", {1, Array{}}, false},
      {"~A    40~C18446744073709551617~z~", {}, false},
      {"~A    20~C-5~abc~", {""}, true},
      // A text stored with its trailing blanks trimmed still gets them back.
      {"~A    17~C2000~ab~", {"ab" + std::string(1998, ' ')}, true},
  };
  for (const auto& c : cases) {
    // complete starts opposite to the expected value, so the check shows that STRTOARR wrote it.
    bool complete = !c.complete;
    Array got = STRTOARR(c.text, &complete);
    EXPECT_EQ(XTOC(Value(got)), XTOC(Value(c.read))) << c.text;
    EXPECT_EQ(complete, c.complete) << c.text;
  }
  // Many items of a legal length still share one budget: the memory stays
  // within a fixed multiple of the text.
  std::string many = "~A******";
  // Each item asks for almost a million blanks, about twenty gigabytes in all, but the shared
  // budget lets at most two through.
  for (int i = 0; i < 20000; ++i) many += "~C999999~";
  many += "~";
  bool complete = true;
  Array got = STRTOARR(many, &complete);
  EXPECT_FALSE(complete);
  EXPECT_LE(got.size(), 2u);
}

TEST(ArrayText, DeepNestingStopsInsteadOfOverflowingTheStack) {
  std::string deep;
  // Half a million nested array headers; reading must stop at its depth limit and report
  // incomplete, keeping one element.
  for (int i = 0; i < 500000; ++i) deep += "~A    10";
  deep += "~N1~";
  bool complete = true;
  Array got = STRTOARR(deep, &complete);
  EXPECT_FALSE(complete);
  ASSERT_EQ(got.size(), 1u);
  // Sixty-four levels are read.
  std::string ok = "~A    10";
  for (int i = 0; i < 63; ++i) ok += "~A    10";
  ok += "~N1~" + std::string(64, '~');
  complete = false;
  got = STRTOARR(ok, &complete);
  EXPECT_TRUE(complete);
  Value v(got);
  // Walks down 63 single-element levels; the 64th holds the number 1.
  for (int i = 0; i < 63; ++i) {
    ASSERT_TRUE(v.IsArray()) << i;
    ASSERT_EQ(v.Arr().size(), 1u) << i;
    v = v.Arr()[0];
  }
  EXPECT_EQ(v, Value(Array{1}));
}

TEST(IsInArray, MatchesByKindAndTrimmedText) {
  Value cards = Array{"VISA", " "};
  int pos = -1;
  // With the third argument true matching ignores case; with false it keeps case, but both sides
  // are still trimmed. Positions are 1-based and become 0 when nothing matches.
  EXPECT_TRUE(ISINARRAY(" visa", cards, true, &pos));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(ISINARRAY(" visa", cards, false, &pos));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(ISINARRAY("", cards, false, &pos));  // " " trims to ""
  EXPECT_EQ(pos, 2);

  Value mixed = Array{"5", D("5.00"), Date::FromYMD(2024, 1, 2), false};
  // A number matches only a numeric element of equal value, so 5 finds 5.00 at position 2 and
  // never the text "5", even when case is ignored.
  EXPECT_TRUE(ISINARRAY(Value(5), mixed, false, &pos));
  EXPECT_EQ(pos, 2);  // not the text "5"
  EXPECT_FALSE(ISINARRAY(Value(5), Array{"5"}, true, &pos));
  EXPECT_TRUE(ISINARRAY(Value(Date::FromYMD(2024, 1, 2)), mixed, false, &pos));
  EXPECT_EQ(pos, 3);
  EXPECT_TRUE(ISINARRAY(Value(false), mixed, false, &pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(ISINARRAY(Value(true), mixed));
  // A value that is not an array never matches and sets the position to 0.
  EXPECT_FALSE(ISINARRAY("VISA", Value("VISA"), false, &pos));  // not an array
  EXPECT_EQ(pos, 0);
}

TEST(IsInArray, ArrayRemoveKeepsOrderAndUpdatesTheCaller) {
  Value shared = Array{"Visa", 1, " VISA ", "MC", "visa"};
  Value alias = shared;
  // Every loose match is dropped, the rest keep their order, and the result is written into the
  // array passed in, so a Value sharing that array sees it too.
  Array result = ARRAYREMOVE(shared.Arr(), "visa", true);
  EXPECT_EQ(Value(result), Value(Array{1, "MC"}));
  EXPECT_EQ(alias, Value(Array{1, "MC"}));  // the caller's array is replaced
  Array a = {"Visa", "visa"};
  EXPECT_EQ(Value(ARRAYREMOVE(a, "visa")), Value(Array{"Visa"}));
  EXPECT_EQ(Value(a), Value(Array{"Visa"}));
}

// ---- Other helpers ----

TEST(RandString, LengthAndAlphabet) {
  // 48 letters; the mixed alphabet adds the digits 2 to 9 to make 56, and letters-only mode draws
  // from the letters alone.
  const std::string letters = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  for (int len : {0, 6, 8, 16, 20}) {
    EXPECT_EQ(GETRANDSTRING(len).size(), size_t(len));
    for (char c : GETRANDSTRING(len, true)) EXPECT_NE(letters.find(c), std::string::npos) << c;
  }
  for (char c : GETRANDSTRING(200))
    EXPECT_NE((letters + "23456789").find(c), std::string::npos) << c;
  EXPECT_EQ(GETRANDSTRING().size(), 16u);
  // With 56^20 possible strings, two equal draws would point to a fixed or repeating source.
  EXPECT_NE(GETRANDSTRING(20), GETRANDSTRING(20));
}

TEST(RandString, EveryCharacterIsEquallyLikely) {
  // A plain "byte % 56" would make the first 32 characters 25% more likely
  // than the last 24; the gap between the two groups shows it at once.
  const std::string alphabet = "ABCDEFGHJKMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::map<char, int> count;
  // 112000 characters give about 2000 per character, so the two group means should agree within
  // 120.
  for (char c : GETRANDSTRING(56 * 2000)) ++count[c];
  EXPECT_EQ(count.size(), alphabet.size());
  double first = 0, last = 0;
  for (size_t i = 0; i < alphabet.size(); ++i) (i < 32 ? first : last) += count[alphabet[i]];
  first /= 32;
  last /= 24;
  EXPECT_LT(std::abs(first - last), 120.0) << first << " " << last;  // bias would give ~450
}

TEST(Luhn, Mod10Check) {
  struct Case {
    const char* digits;
    bool ok;
  } cases[] = {
      {"79927398713", true},
      {"79927398710", false},
      {"4111111111111111", true},
      {"378282246310005", true},
      {"4111111111111112", false},
      {"0000000000000000", false},
      {"0", false},
      {"", false},
      {"4111a11111111111", false},
  };
  // Only digit strings that pass the mod-10 sum are valid; all zeros, a lone 0 and the empty
  // string are rejected, although their sum is 0.
  for (const auto& c : cases) EXPECT_EQ(MOD10CHECK(c.digits), c.ok) << c.digits;
}

TEST(Scrub, MasksEmbeddedCardNumbers) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"PAN=4111111111111111;EXP=1226", "PAN=************1111;EXP=1226"},
      {"amex 378282246310005", "amex ***********0005"},
      {"6011000990139424009", "***************4009"},
      {"1111111111111117 2111111111111115", "1111111111111117 2111111111111115"},
      {"4111111111111112", "4111111111111112"},  // fails the check
      {"41111111111111", "41111111111111"},      // too short
      {"a 4111111111111111 b 5555555555554444", "a ************1111 b ************4444"},
      {"", ""},
      // Its first 15 digits also pass the check; all 16 must be masked.
      {"card 4000000000631111 end", "card ************1111 end"},
  };
  for (const auto& c : cases) {
    // A digit run is masked, all but its last four digits, only when it is long enough and passes
    // the check, and the output keeps the input's length.
    std::string out = SCRUBSTRING(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(out.size(), std::string(c.in).size());
  }
}

class RecordingOperator : public ScriptedOperator {
 public:
  // Records the default passed to YesNo, then answers from the script the base class holds.
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    lastDefaultNo = defaultNo;
    return ScriptedOperator::YesNo(title, text, defaultNo);
  }
  bool lastDefaultNo = false;
};

TEST(MsgNoYes, AsksWithNoAsTheDefault) {
  auto op = std::make_shared<RecordingOperator>();
  SETOPERATOR(op);
  op->Answer("yes");
  // MSGNOYES takes the text first and the title second; shown records what the operator was asked.
  EXPECT_TRUE(MSGNOYES("Delete the file?", "Files"));
  EXPECT_TRUE(op->lastDefaultNo);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Files");
  EXPECT_EQ(op->shown[0].text, "Delete the file?");
  op->Answer("no");
  EXPECT_FALSE(MSGNOYES("Again?", "Files"));
  // Resetting to nullptr keeps the scripted operator out of later tests.
  SETOPERATOR(nullptr);
}

// ---- HTML text helpers ----

TEST(Html, BoldNumbers) {
  // The bold forms wrap the STRT and STRC results in <B> tags.
  EXPECT_EQ(STRTB(D("12.345"), 10, 2), "<B>12.35</B>");
  EXPECT_EQ(STRCB(D("-1234.5")), "<B>-1,234.50</B>");
}

TEST(Html, TableLayout) {
  Value headers = Array{"Date", "Amount"};
  Value rows = Array{Array{Date::FromYMD(2024, 3, 5), Array{D("12.5"), 1, true}}};
  EXPECT_EQ(HTMLARRTOTABLE(headers, rows),
            "<table class=\"table table-sm table-hover\">\r\n"
            "<thead><tr><th >Date</th><th >Amount</th></tr></thead>\r\n"
            "<tbody>\r\n"
            "<tr><td >03/05/24</td><td >12.50</td></tr>\r\n"
            "</tbody>\r\n"
            "</table>");
}

TEST(Html, TableCellsSpansAndMissingParts) {
  Value rows = Array{Array{Array{"Total", 2}, Array{D("1234.5"), 1, false}, Array{}, Value()},
                     Array{Array{D("1234.5"), 3, true}}};
  // An array cell holds its value first and a colspan second, and a colspan of 1 is left out; a
  // third element true formats a number as money. Plain values and empty arrays use their XTOC
  // text.
  EXPECT_EQ(HTMLARRTOTABLE(Value(), rows, "t"),
            "<table class=\"t\">\r\n"
            "<tbody>\r\n"
            "<tr><td colspan=\"2\">Total</td><td >1234.5</td><td >{}</td><td >NIL</td></tr>\r\n"
            "<tr><td colspan=\"3\">1,234.50</td></tr>\r\n"
            "</tbody>\r\n"
            "</table>");
  // An empty header array still writes an empty head row, and rows that are not an array leave out
  // the body.
  EXPECT_EQ(HTMLARRTOTABLE(Array{}, Value(), "t"),
            "<table class=\"t\">\r\n<thead><tr></tr></thead>\r\n</table>");
}

TEST(Html, TextCellsAreEscaped) {
  Value rows = Array{Array{"<b>Tom & \"Jerry\"</b>", Array{"a<b", 2}}};
  // Header texts and cell texts, including the text of a spanning cell, have &, <, > and double
  // quotes escaped.
  EXPECT_EQ(HTMLARRTOTABLE(Array{"R&D"}, rows, "t"),
            "<table class=\"t\">\r\n"
            "<thead><tr><th >R&amp;D</th></tr></thead>\r\n"
            "<tbody>\r\n"
            "<tr><td >&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;</td>"
            "<td colspan=\"2\">a&lt;b</td></tr>\r\n"
            "</tbody>\r\n"
            "</table>");
}

}  // namespace
