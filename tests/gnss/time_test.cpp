// GPS time: calendar, weeks, ISO text, leap seconds, and the other systems' scales.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "elvkit/gnss/time.hpp"
#include "tests/support/measures.hpp"

namespace {

using elvkit::testsupport::at;

using namespace elvkit::gnss;

UtcTime utc_at(int y, int mo, int d, int h = 0, int mi = 0, double s = 0.0) {
  const auto t = utc_from_calendar({y, mo, d, h, mi, s});
  EXPECT_TRUE(t) << y << "-" << mo << "-" << d;
  return t.value_or(UtcTime{});
}

TEST(GpsTime, CalendarDatesAndWeeks) {
  struct Case {
    const char* what;
    Time t;
    int week;
    double sow;
  };
  const Case cases[] = {
      {"the GPS epoch", at(1980, 1, 6), 0, 0.0},
      {"the day before it", at(1980, 1, 5), -1, 518400.0},
      {"first week rollover", at(1999, 8, 22), 1024, 0.0},
      {"BeiDou week 0", at(2006, 1, 1), bdt_week0_in_gps_weeks, 0.0},
      {"leap day", at(2020, 2, 29, 12), 2094, 561600.0},
      {"second rollover", at(2019, 4, 7), 2048, 0.0},
      {"2023-01-01, a Sunday", at(2023, 1, 1, 0, 0, 0.25), 2243, 0.25},
      {"the last second of a week", at(2023, 1, 7, 23, 59, 59.5), 2243, 604799.5},
      {"2100 is no leap year", at(2100, 3, 1), 6269, 86400.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gps_week(c.t), c.week) << c.what;
    EXPECT_DOUBLE_EQ(gps_seconds_of_week(c.t), c.sow) << c.what;
    EXPECT_EQ(from_week_seconds(c.week, c.sow), c.t) << c.what;
  }
  EXPECT_EQ(from_week_seconds(2243, -1.0), at(2022, 12, 31, 23, 59, 59));
}

TEST(GpsTime, CalendarRoundTripOverCenturies) {
  // Every 7 days and 3 h 17 min 13.5 s, from 1900 to 2200: date, hour, second back.
  for (Time t = at(1900, 1, 1); t < at(2200, 1, 1); t = add(t, 7 * 86400 + 11833.5)) {
    const Calendar c = to_calendar(t);
    const auto back = from_calendar(c);
    ASSERT_TRUE(back) << to_iso(t);
    ASSERT_EQ(*back, t) << to_iso(t);
  }
}

TEST(GpsTime, CalendarFieldsOutOfRange) {
  const Calendar bad[] = {
      {2023, 0, 1, 0, 0, 0.0},  {2023, 13, 1, 0, 0, 0.0}, {2023, 2, 29, 0, 0, 0.0},
      {2023, 4, 31, 0, 0, 0.0}, {2023, 1, 0, 0, 0, 0.0},  {2023, 1, 1, 24, 0, 0.0},
      {2023, 1, 1, 0, 60, 0.0}, {2023, 1, 1, 0, 0, -0.1}, {2023, 1, 1, 0, 0, 61.0},
      {2023, 1, 1, 0, 0, NAN},  {2023, 1, 1, -1, 0, 0.0}, {2100, 2, 29, 0, 0, 0.0},
  };
  for (const Calendar& c : bad)
    EXPECT_FALSE(from_calendar(c)) << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                   << ":" << c.minute << ":" << c.second;
}

TEST(GpsTime, AddAndDiffKeepTheFractionNormalised) {
  const Time t{1000, 0.75};
  const double steps[] = {0.25, -0.75, -0.7500000001, 1e-17, -1e-17, 86400.5, -1e9 - 0.3};
  for (const double dt : steps) {
    const Time u = add(t, dt);
    EXPECT_GE(u.frac, 0.0) << dt;
    EXPECT_LT(u.frac, 1.0) << dt;
    EXPECT_NEAR(diff(u, t), dt, 1e-6) << dt;
  }
  // Steps that are not numbers or too large stay defined.
  EXPECT_EQ(add(t, std::nan("")), t);
  EXPECT_EQ(add(t, HUGE_VAL).sec, 1000 + 10000000000000000);
  EXPECT_EQ(add(t, -HUGE_VAL).sec, 1000 - 10000000000000000);
  // A day of 0.1 s steps does not drift.
  Time u = at(2023, 1, 1);
  for (int i = 0; i < 864000; ++i)
    u = add(u, 0.1);
  EXPECT_NEAR(diff(u, at(2023, 1, 2)), 0.0, 1e-6);
}

TEST(GpsTime, IsoTextReadAndWritten) {
  struct Case {
    const char* text;
    bool ok;
    Time t;
  };
  const Case cases[] = {
      {"2023-01-01T00:15:00", true, at(2023, 1, 1, 0, 15)},
      {"2020-02-29T23:59:59.25", true, at(2020, 2, 29, 23, 59, 59.25)},
      {"2023-01-01T00:00:00Z", true, at(2023, 1, 1, 0, 0, 18)},  // UTC: + 18 s
      {"2016-12-31T23:59:59Z", true, at(2017, 1, 1, 0, 0, 16)},
      {"2016-12-31T23:59:60Z", true, at(2017, 1, 1, 0, 0, 17)},  // the leap second
      {"2017-01-01T00:00:00Z", true, at(2017, 1, 1, 0, 0, 18)},
      {"2016-12-31T23:59:60", false, {}},  // GPS time has no leap seconds
      {"2023-02-29T00:00:00", false, {}},
      {"2023-01-01 00:00:00", false, {}},
      {"2023-01-01T00:00", false, {}},
      {"2023-01-01T00:00:00.", false, {}},
      {"2023-01-01T00:00:00.5x", false, {}},
      {"2023-01-01T0a:00:00", false, {}},
      {"+023-01-01T00:00:00", false, {}},
      {"2023-01-01T00:00:61", false, {}},
      {"", false, {}},
      {"Z", false, {}},
  };
  for (const Case& c : cases) {
    const auto t = parse_iso(c.text);
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (t) {
      EXPECT_EQ(*t, c.t) << c.text;
    }
  }
  EXPECT_EQ(to_iso(at(2023, 1, 1, 0, 15)), "2023-01-01T00:15:00");
  EXPECT_EQ(to_iso(at(2023, 1, 1, 23, 59, 59.5)), "2023-01-02T00:00:00");  // rounded
  EXPECT_EQ(to_iso(at(2023, 1, 1, 23, 59, 59.4999)), "2023-01-01T23:59:59");
  EXPECT_EQ(to_iso(at(1979, 12, 31, 12)), "1979-12-31T12:00:00");
}

TEST(GpsTime, LeapSecondsFromTheTable) {
  struct Case {
    UtcTime utc;
    int gps_minus_utc;
  };
  const Case cases[] = {
      {utc_at(1980, 1, 6), 0},
      {utc_at(1981, 6, 30, 23, 59, 59), 0},
      {utc_at(1981, 7, 1), 1},
      {utc_at(1999, 1, 1), 13},
      {utc_at(2005, 12, 31, 12), 13},
      {utc_at(2006, 1, 1), 14},
      {utc_at(2016, 12, 31, 23, 59), 17},
      {utc_at(2017, 1, 1), 18},
      {utc_at(2026, 6, 30), 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gps_minus_utc_s(c.utc), c.gps_minus_utc) << to_iso(utc_to_gps(c.utc, 0));
    // And back: the GPS instant is that many seconds later, and reads as the same UTC.
    const Time gps = utc_to_gps(c.utc);
    EXPECT_EQ(diff(gps, utc_to_gps(c.utc, 0)), c.gps_minus_utc);
    EXPECT_EQ(gps_to_utc(gps), c.utc);
  }
  // Every leap second of the table: the count changes at the first instant of its date, not
  // half a second before, and the last one holds ever after.
  struct Leap {
    int year, month, gps_minus_utc;
  };
  const Leap leaps[] = {{1981, 7, 1},  {1982, 7, 2},  {1983, 7, 3},  {1985, 7, 4},  {1988, 1, 5},
                        {1990, 1, 6},  {1991, 1, 7},  {1992, 7, 8},  {1993, 7, 9},  {1994, 7, 10},
                        {1996, 1, 11}, {1997, 7, 12}, {1999, 1, 13}, {2006, 1, 14}, {2009, 1, 15},
                        {2012, 7, 16}, {2015, 7, 17}, {2017, 1, 18}};
  for (const Leap& l : leaps) {
    const UtcTime first = utc_at(l.year, l.month, 1);
    EXPECT_EQ(gps_minus_utc_s(add_utc(first, -0.5)), l.gps_minus_utc - 1) << l.year;
    EXPECT_EQ(gps_minus_utc_s(first), l.gps_minus_utc) << l.year;
    EXPECT_EQ(gps_to_utc(utc_to_gps(add_utc(first, -0.5))), add_utc(first, -0.5)) << l.year;
  }
  EXPECT_EQ(gps_minus_utc_s(utc_at(2099, 12, 31, 23, 59, 59.5)), 18);
  EXPECT_EQ(utc_to_gps(utc_at(2023, 1, 1)), at(2023, 1, 1, 0, 0, 18));
  EXPECT_EQ(utc_to_gps(utc_at(2023, 1, 1), 17), at(2023, 1, 1, 0, 0, 17));  // a header's wins
  // Inside the leap second at the end of 2016 (GPS 2017-01-01T00:00:17, UTC 23:59:60): the
  // count runs on into the next day's first second; the second before it is 23:59:59.
  EXPECT_EQ(gps_to_utc(at(2017, 1, 1, 0, 0, 17.5)), utc_at(2017, 1, 1, 0, 0, 0.5));
  EXPECT_EQ(gps_to_utc(at(2017, 1, 1, 0, 0, 16.5)), utc_at(2016, 12, 31, 23, 59, 59.5));
  EXPECT_FALSE(utc_from_calendar({2016, 12, 31, 23, 59, 60.0}));  // the leap second has no count
  // The BeiDou offset: GPS - BDT was GPS - UTC at BDT's start, 14 s.
  EXPECT_EQ(-bdt_minus_gpst_s, gps_minus_utc_s(utc_at(2006, 1, 1)));
}

// The calendar is Gregorian past 2099: 2100 is not a leap year, 2400 is.
TEST(GpsTime, CenturyYears) {
  EXPECT_FALSE(from_calendar({2100, 2, 29, 0, 0, 0.0}));
  EXPECT_EQ(diff(at(2100, 3, 1), at(2100, 2, 28)), 86400.0);
  EXPECT_EQ(diff(at(2400, 3, 1), at(2400, 2, 28)), 2 * 86400.0);
  EXPECT_EQ(diff(at(2101, 1, 1), at(2100, 1, 1)), 365 * 86400.0);
  const Calendar c = to_calendar(at(2100, 3, 1));
  EXPECT_EQ(c.month * 100 + c.day, 301);
}

}  // namespace
