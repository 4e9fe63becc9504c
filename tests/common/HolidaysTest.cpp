#include <gtest/gtest.h>

#include "common/Holidays.h"

namespace {

Date D(int y, int m, int d) {
  return Date::FromYMD(y, m, d);
}

TEST(BusinessDays, AroundHolidaysAndWeekends) {
  // 2026-12-25 is a Friday; 2026-09-07 (Labor Day) a Monday.
  ASSERT_EQ(D(2026, 12, 25).DayOfWeek(), 6);
  ASSERT_EQ(D(2026, 9, 7).DayOfWeek(), 2);
  const HolidayCalendar cal({D(2026, 12, 25), D(2026, 9, 7), D(2027, 1, 1)});
  struct Case {
    Date day;
    bool business;
    Date next, second;
  } cases[] = {
      {D(2026, 12, 24), true, D(2026, 12, 28), D(2026, 12, 29)},  // Thursday before the holiday
      {D(2026, 12, 25), false, D(2026, 12, 28), D(2026, 12, 29)},
      {D(2026, 12, 26), false, D(2026, 12, 28), D(2026, 12, 29)},  // Saturday
      {D(2026, 12, 27), false, D(2026, 12, 28), D(2026, 12, 29)},  // Sunday
      {D(2026, 12, 31), true, D(2027, 1, 4), D(2027, 1, 5)},       // over New Year's Day
      {D(2026, 9, 4), true, D(2026, 9, 8), D(2026, 9, 9)},         // Friday before a Monday holiday
      {D(2026, 12, 28), true, D(2026, 12, 29), D(2026, 12, 30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ISBUSINESSDAY(c.day, cal), c.business) << c.day.Text8();
    EXPECT_EQ(ADDONEBUSDAY(c.day, cal), c.next) << c.day.Text8();
    EXPECT_EQ(ADDTWOBUSDAYS(c.day, cal), c.second) << c.day.Text8();
  }
  EXPECT_TRUE(ISHOLIDAY(D(2026, 12, 25), cal));
  EXPECT_FALSE(ISHOLIDAY(D(2026, 12, 26), cal));  // a weekend day is no holiday
  EXPECT_FALSE(ISBUSINESSDAY(Date(), cal));
}

TEST(BusinessDays, FirstOfWeekAndMonth) {
  const HolidayCalendar cal({D(2026, 9, 7), D(2026, 8, 3)});
  struct Case {
    Date day;
    bool firstOfWeek, firstOfMonth;
  } cases[] = {
      {D(2026, 9, 8), true, false},    // Tuesday after a Monday holiday
      {D(2026, 9, 15), false, false},  // Tuesday after a working Monday
      {D(2026, 9, 14), true, false},   // a business Monday
      {D(2026, 9, 7), false, false},   // the holiday itself
      {D(2026, 6, 1), true, true},     // Monday 2026-06-01
      {D(2026, 6, 2), false, false},
      {D(2026, 8, 4), true, true},    // August starts on a Saturday, Monday the 3rd is a holiday
      {D(2026, 8, 1), false, false},  // Saturday
      {D(2026, 5, 1), false, true},   // Friday the first: not the first of its week
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ISFIRSTBUSDOW(c.day, cal), c.firstOfWeek) << c.day.Text8();
    EXPECT_EQ(ISFIRSTBUSDOM(c.day, cal), c.firstOfMonth) << c.day.Text8();
  }
}

TEST(HolidayList, OldDatesStayHolidaysAndBadEntriesAreSkipped) {
  const HolidayCalendar cal = HolidayCalendar::FromList(
      Array{Value("20261225"), Value("20200101"), Value("garbage!"), Value(""), Value("20200101")});
  EXPECT_EQ(cal.Days(), (std::vector<Date>{D(2020, 1, 1), D(2026, 12, 25)}));
  EXPECT_TRUE(ISHOLIDAY(D(2020, 1, 1), cal));
  EXPECT_FALSE(ISBUSINESSDAY(D(2020, 1, 1), cal));
}

TEST(HolidayList, AddKeepsEverythingSortedWithoutRepeats) {
  const Array list{Value("20190101"), Value("20261225")};
  EXPECT_EQ(HOLIDAYLISTADD(list, D(2026, 11, 26)),
            (Array{Value("20190101"), Value("20261126"), Value("20261225")}));
  EXPECT_EQ(HOLIDAYLISTADD(list, D(2026, 12, 25)), list);
  EXPECT_EQ(HOLIDAYLISTADD(Array{}, D(2027, 1, 1)), (Array{Value("20270101")}));
}

TEST(HolidayList, ListText) {
  EXPECT_EQ(HOLIDAYLISTTEXT(Array{Value("20261225"), Value("20270101")}),
            "HOLIDAY LIST:\r\n\r\n2026-12-25\r\n2027-01-01");
  EXPECT_EQ(HOLIDAYLISTTEXT(Array{}), "HOLIDAY LIST:\r\n");
}

TEST(JulianDay, ThreeDigitDayOfYear) {
  EXPECT_EQ(JULIANDAYTEXT(D(2026, 1, 1)), "001");
  EXPECT_EQ(JULIANDAYTEXT(D(2024, 12, 31)), "366");
  EXPECT_EQ(JULIANDAYTEXT(D(2026, 12, 31)), "365");
  EXPECT_EQ(JULIANDAYTEXT(D(2026, 4, 10)), "100");
}

}  // namespace
