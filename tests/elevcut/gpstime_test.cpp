#include "elevcut/gpstime.hpp"
#include "tests/support/gps_calendar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

namespace {

using elvkit::elevcut::GpsTime;
using elvkit::elevcut::gpstime::calendar_to_gps;
using elvkit::elevcut::gpstime::calendar_to_seconds;
using elvkit::testsupport::gps_to_calendar;

constexpr int int_max = std::numeric_limits<int>::max();
constexpr int int_min = std::numeric_limits<int>::min();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// The raw members, for cases whose fields are out of their ranges.
std::tm raw(int tm_year, int tm_mon, int tm_mday, int tm_hour = 0, int tm_min = 0, int tm_sec = 0) {
  std::tm c{};
  c.tm_year = tm_year;
  c.tm_mon = tm_mon;
  c.tm_mday = tm_mday;
  c.tm_hour = tm_hour;
  c.tm_min = tm_min;
  c.tm_sec = tm_sec;
  return c;
}

// Calendar fields as a date is written: four-digit year, month 1..12. wday, yday and isdst get
// junk, since the conversions to seconds must not read them.
std::tm date(int year, int month, int mday, int hour = 0, int min = 0, int sec = 0) {
  std::tm c = raw(year - 1900, month - 1, mday, hour, min, sec);
  c.tm_wday = 99;
  c.tm_yday = -7;
  c.tm_isdst = 1;
  return c;
}

std::string show(const std::tm& c) {
  return std::to_string(c.tm_year) + "/" + std::to_string(c.tm_mon) + "/" +
         std::to_string(c.tm_mday) + " " + std::to_string(c.tm_hour) + ":" +
         std::to_string(c.tm_min) + ":" + std::to_string(c.tm_sec) +
         " wday=" + std::to_string(c.tm_wday) + " yday=" + std::to_string(c.tm_yday) +
         " isdst=" + std::to_string(c.tm_isdst);
}

// All nine members.
bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
         a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst;
}

// Expected broken-down record: tm_year and tm_mon as the record holds them.
std::tm fields(int year, int month, int mday, int hour, int min, int sec, int wday, int yday) {
  std::tm c = raw(year - 1900, month - 1, mday, hour, min, sec);
  c.tm_wday = wday;
  c.tm_yday = yday;
  c.tm_isdst = 0;
  return c;
}

TEST(CalendarToGps, KnownDates) {
  struct Case {
    const char* what;
    std::tm cal;
    std::int64_t unix_s;
    int week;
    double sec;
  };
  const Case cases[] = {
      {"GPS epoch", date(1980, 1, 6), 315964800, 0, 0.0},
      {"week 1024 is not folded", date(1999, 8, 22), 935280000, 1024, 0.0},
      {"2000 has its leap day", date(2000, 2, 29, 12), 951825600, 1051, 216000.0},
      {"day after the leap day", date(2000, 3, 1), 951868800, 1051, 259200.0},
      {"one second before the epoch", date(1980, 1, 5, 23, 59, 59), 315964799, 0, -1.0},
      {"Unix epoch: negative week and sec", date(1970, 1, 1), 0, -522, -259200.0},
      {"broadcast file of 2010-07-01", date(2010, 7, 1), 1277942400, 1590, 345600.0},
      {"broadcast file of 2015-10-07", date(2015, 10, 7), 1444176000, 1865, 259200.0},
      {"first second past int32", date(2038, 1, 19, 3, 14, 8), 2147483648, 3028, 184448.0},
      {"2040-01-01", date(2040, 1, 1), 2208988800, 3130, 0.0},
      {"last two-digit year", date(2079, 12, 31, 23, 59, 59), 3471292799, 5217, 86399.0},
      // Fields enter the sum as they are.
      {"tm_sec 60 is the next minute", date(2000, 3, 1, 0, 0, 60), 951868860, 1051, 259260.0},
      {"tm_mday 0 is the day before", date(2000, 3, 0), 951782400, 1051, 172800.0},
      {"tm_hour 24 is the next day", date(2000, 2, 28, 24), 951782400, 1051, 172800.0},
      {"negative tm_min", date(1980, 1, 6, 0, -1), 315964740, 0, -60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(calendar_to_seconds(c.cal), c.unix_s);
    const GpsTime t = calendar_to_gps(c.cal);
    EXPECT_EQ(t.week, c.week);
    EXPECT_EQ(t.sec, c.sec);
  }
}

TEST(CalendarToSeconds, YearsBefore1970AddNoWholeYears) {
  struct Case {
    std::tm cal;
    std::int64_t unix_s;
  };
  const Case cases[] = {
      {raw(69, 0, 1), 0},          {raw(0, 0, 1, 1), 3600},
      {raw(-1900, 0, 1), 0},       {raw(69, 2, 1), 59 * 86400},  // 1969 is common
      {raw(68, 2, 1), 60 * 86400},                               // 1968 is a leap year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.cal));
    EXPECT_EQ(calendar_to_seconds(c.cal), c.unix_s);
  }
}

// Months past December run on into the following years, with each February's leap day.
TEST(CalendarToSeconds, MonthsPastDecemberRunIntoFollowingYears) {
  struct Case {
    std::tm unnormalised;
    std::tm normalised;
  };
  const Case cases[] = {
      {raw(99, 12, 1), date(2000, 1, 1)},          {raw(99, 13, 29), date(2000, 2, 29)},
      {raw(99, 14, 1), date(2000, 3, 1)},   // passes the leap February of 2000
      {raw(100, 12, 1), date(2001, 1, 1)},  // 2000 counted with its leap day
      {raw(99, 25, 15, 6), date(2001, 2, 15, 6)},  {raw(99, 26, 1), date(2001, 3, 1)},
      {raw(110, 6 + 12 * 6, 1), date(2016, 7, 1)}, {raw(78, 12 * 100 + 2, 1), date(2078, 3, 1)},
      {raw(120, 11, 31), date(2020, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.unnormalised));
    EXPECT_EQ(calendar_to_seconds(c.unnormalised), calendar_to_seconds(c.normalised));
  }
}

TEST(CalendarToSeconds, NegativeMonthAddsNoMonths) {
  for (const int mon : {-1, -12, -13, int_min}) {
    SCOPED_TRACE(mon);
    EXPECT_EQ(calendar_to_seconds(raw(100, mon, 5)), calendar_to_seconds(raw(100, 0, 5)));
  }
}

// Huge month counts are counted in closed form: k * 12 months on from a year is k years on.
TEST(CalendarToSeconds, HugeMonthCountMatchesYearCount) {
  struct Case {
    int tm_year;
    int years_of_months;
  };
  const Case cases[] = {{70, 1}, {80, 100'000'000}, {81, 178'956'970}, {int_max / 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tm_year) + " + " + std::to_string(c.years_of_months));
    const std::tm by_months = raw(c.tm_year, c.years_of_months * 12 + 2, 1);
    const std::tm by_years = raw(c.tm_year + c.years_of_months, 2, 1);
    EXPECT_EQ(calendar_to_seconds(by_months), calendar_to_seconds(by_years));
  }
}

// Extreme members in every field: the count is exact in int64 (the sanitizer build catches
// any overflow) and calendar_to_gps stays within its week clamp.
TEST(CalendarToSeconds, ExtremeFieldsDoNotOverflow) {
  constexpr std::int64_t lo = int_min;
  // Years and months before 1970 or negative add nothing; only days and the clock remain.
  EXPECT_EQ(calendar_to_seconds(raw(int_min, int_min, int_min, int_min, int_min, int_min)),
            (((lo - 1) * 24 + lo) * 60 + lo) * 60 + lo);
  const std::int64_t far = calendar_to_seconds(raw(int_max, 0, 1));
  EXPECT_GT(far, std::int64_t{int_max} * 365 * 86400);
  EXPECT_EQ(calendar_to_seconds(raw(int_max, 0, 1, 0, 0, 1)), far + 1);
  EXPECT_GT(calendar_to_seconds(raw(int_max, int_max, int_max, int_max, int_max, int_max)), far);

  struct Case {
    std::tm cal;
    int week;
  };
  const Case cases[] = {
      {raw(int_max, int_max, int_max, int_max, int_max, int_max), int_max},
      {raw(int_min, int_max, int_max, int_max, int_max, int_max), int_max},
      {raw(int_max, int_min, int_min, int_min, int_min, int_min), int_max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.cal));
    const GpsTime t = calendar_to_gps(c.cal);
    EXPECT_EQ(t.week, c.week);
    EXPECT_GT(t.sec, 0.0);
  }
  const GpsTime early = calendar_to_gps(raw(int_min, int_min, int_min, int_min, int_min, int_min));
  EXPECT_LT(early.week, 0);
  EXPECT_LE(early.sec, 0.0);
  EXPECT_GT(early.sec, -604800.0);
}

TEST(CalendarToGps, WeekBeyondIntClampsAndSecCarriesTheRest) {
  // About 50 million years on: more than 2^31 weeks, yet the rest stays below 2^53.
  const std::tm c = raw(50'000'000, 0, 1);
  const std::int64_t d = calendar_to_seconds(c) - 315964800;
  ASSERT_GT(d / 604800, std::int64_t{int_max});
  const GpsTime t = calendar_to_gps(c);
  EXPECT_EQ(t.week, int_max);
  EXPECT_EQ(t.sec, static_cast<double>(d - std::int64_t{int_max} * 604800));
  EXPECT_GT(t.sec, 604800.0);
}

TEST(GpsToCalendar, KnownInstants) {
  struct Case {
    const char* what;
    GpsTime t;
    std::tm expected;
  };
  const Case cases[] = {
      {"GPS epoch", {0, 0.0}, fields(1980, 1, 6, 0, 0, 0, 0, 5)},
      {"fraction .4 dropped", {0, 0.4}, fields(1980, 1, 6, 0, 0, 0, 0, 5)},
      {"fraction .5 goes up", {0, 0.5}, fields(1980, 1, 6, 0, 0, 1, 0, 5)},
      {"1.5 goes up", {0, 1.5}, fields(1980, 1, 6, 0, 0, 2, 0, 5)},
      {"-0.4 stays at the start", {0, -0.4}, fields(1980, 1, 6, 0, 0, 0, 0, 5)},
      {"-0.5 goes to the second before", {0, -0.5}, fields(1980, 1, 5, 23, 59, 59, 6, 4)},
      {"-0.0 stays at the start", {0, -0.0}, fields(1980, 1, 6, 0, 0, 0, 0, 5)},
      {"week 1024", {1024, 0.0}, fields(1999, 8, 22, 0, 0, 0, 0, 233)},
      {"leap day noon", {1051, 216000.0}, fields(2000, 2, 29, 12, 0, 0, 2, 59)},
      {"sec 604800 is the next week", {1050, 604800.0}, fields(2000, 2, 27, 0, 0, 0, 0, 57)},
      {"sec past a week", {1050, 604800.0 + 216000.0}, fields(2000, 2, 29, 12, 0, 0, 2, 59)},
      {"negative sec is the week before",
       {1052, -604800.0 + 259200.0},
       fields(2000, 3, 1, 0, 0, 0, 3, 60)},
      {"negative sec at a week start", {1, -1.0}, fields(1980, 1, 12, 23, 59, 59, 6, 11)},
      {"2010-07-01", {1590, 345600.0}, fields(2010, 7, 1, 0, 0, 0, 4, 181)},
      {"past 2038", {3028, 184448.0}, fields(2038, 1, 19, 3, 14, 8, 2, 18)},
      {"2040-01-01", {3130, 0.0}, fields(2040, 1, 1, 0, 0, 0, 0, 0)},
      {"2079-12-31 23:59:59", {5217, 86399.0}, fields(2079, 12, 31, 23, 59, 59, 0, 364)},
      {"whole count in sec",
       {0, 3471292799.0 - 315964800.0},
       fields(2079, 12, 31, 23, 59, 59, 0, 364)},
      {"before 1970", {-523, 0.0}, fields(1969, 12, 28, 0, 0, 0, 0, 361)},
      {"NaN sec counts as 0", {1024, nan_value}, fields(1999, 8, 22, 0, 0, 0, 0, 233)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::tm got = gps_to_calendar(c.t);
    EXPECT_TRUE(same_fields(got, c.expected)) << show(got) << " expected " << show(c.expected);
  }
}

// Instants whose year does not fit in tm_year, and secs beyond int64, give a zeroed record.
TEST(GpsToCalendar, OutOfRangeGivesZeroedRecord) {
  const GpsTime cases[] = {
      {0, inf_value},
      {0, -inf_value},
      {0, 1e300},
      {0, -1e300},
      {int_max, 1e300},
      {int_min, -1e300},
      {int_max, 9.2e18},
      {int_min, -9.2e18},
      {0, 9223372036854775807.0},
      {0, -9223372036854775808.0},
  };
  const std::tm zero{};
  for (const GpsTime& t : cases) {
    SCOPED_TRACE(std::to_string(t.week) + " " + std::to_string(t.sec));
    const std::tm got = gps_to_calendar(t);
    EXPECT_TRUE(same_fields(got, zero)) << show(got);
  }
}

// The extreme weeks themselves are some 41 million years away: still a year tm_year holds.
TEST(GpsToCalendar, ExtremeWeeksStillBreakDown) {
  const std::tm late = gps_to_calendar(GpsTime{int_max, 604799.0});
  EXPECT_GT(late.tm_year, 41'000'000);
  EXPECT_EQ(late.tm_hour, 23);
  const std::tm early = gps_to_calendar(GpsTime{int_min, 0.0});
  EXPECT_LT(early.tm_year, -41'000'000);
  EXPECT_EQ(early.tm_isdst, 0);
}

// Calendar -> GPS -> calendar over the years the navigation reader passes (1980 to 2079),
// every 10 days at a shifting odd time of day, checked against the platform's own calendar.
TEST(CalendarRoundTrip, CalendarToGpsToCalendar) {
  constexpr std::int64_t start = 315964800;  // 1980-01-06
  constexpr std::int64_t stop = 3471292800;  // 2080-01-01
  constexpr std::int64_t step = 10 * 86400 + 12347;
  int count = 0;
  for (std::int64_t s = start + 3723; s < stop; s += step, ++count) {
    const std::time_t tt = static_cast<std::time_t>(s);
    std::tm cal{};
    ASSERT_NE(gmtime_r(&tt, &cal), nullptr);
    ASSERT_EQ(calendar_to_seconds(cal), s) << show(cal);
    const GpsTime t = calendar_to_gps(cal);
    ASSERT_GE(t.sec, 0.0);
    ASSERT_LT(t.sec, 604800.0);
    const std::tm back = gps_to_calendar(t);
    ASSERT_TRUE(same_fields(back, cal)) << show(back) << " expected " << show(cal);
  }
  EXPECT_GT(count, 3500);
}

// GPS -> calendar -> GPS: whole seconds come back exactly, fractions to the nearest second,
// and secs outside the week come back normalised into it.
TEST(CalendarRoundTrip, GpsToCalendarToGps) {
  struct Sec {
    double in;
    int week_shift;
    double out;
  };
  const Sec secs[] = {
      {0.0, 0, 0.0},           {1.0, 0, 1.0},           {302400.4, 0, 302400.0},
      {302400.5, 0, 302401.0}, {604799.0, 0, 604799.0}, {604799.5, 1, 0.0},
      {604800.0, 1, 0.0},      {-1.0, -1, 604799.0},    {1209600.0 + 7.0, 2, 7.0},
  };
  for (int week = 1; week <= 5217; week += 13) {
    for (const Sec& s : secs) {
      const GpsTime back = calendar_to_gps(gps_to_calendar(GpsTime{week, s.in}));
      ASSERT_EQ(back.week, week + s.week_shift) << week << " " << s.in;
      ASSERT_EQ(back.sec, s.out) << week << " " << s.in;
    }
  }
}

}  // namespace
