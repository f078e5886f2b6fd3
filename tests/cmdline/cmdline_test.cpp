// The programs' shared command-line language: time arguments as people type them, the
// scales times are printed on, the epoch limit and the systems letters.
#include <gtest/gtest.h>

#include <sstream>

#include "cmdline/cmdline.hpp"
#include "tests/support/gnss_data.hpp"

namespace cl = elvkit::cmdline;
namespace gnss = elvkit::gnss;

namespace {

// Seconds may carry a fraction, as in 30.25. The optional from from_calendar is dereferenced
// unchecked, so the fields must form a date it accepts; a typing slip in a table is undefined
// behaviour here, not a failed expectation.
gnss::Time gps(int y, int mo, int d, int h, int mi, double s) {
  return *gnss::from_calendar({y, mo, d, h, mi, s});
}

// A default-built scale is GPS time. It has no offset and no leap seconds, so the expected values
// in the tables can be read straight off the typed text when it carries no suffix.
const cl::TimeScale gps_scale{};
const cl::TimeScale utc_scale{cl::TimeScale::Kind::utc, 0, {}};
// A fixed offset of 60 minutes with no zone attached: it stays at +01:00 all year and knows no
// summer time. The tests of changing offsets load real zones through zone() instead.
const cl::TimeScale paris{cl::TimeScale::Kind::local, 60, {}};
// A fixed "now" for the relative forms: 2023-01-01T12:00:00 GPS.
const gnss::Time now = gps(2023, 1, 1, 12, 0, 0);

// Runs f and hands back the text of the UsageError it throws, so that a whole message can be
// compared in one expectation. A call that does not throw gives "accepted", which matches no
// expected message and so fails. Other exception types are not caught and fail the test by
// themselves.
template <class F>
std::string refusal(F f) {
  try {
    f();
  } catch (const cl::UsageError& e) {
    return e.what();
  }
  return "accepted";
}

// Each row gives the text, the scale assumed when the text names none, and the GPS instant wanted.
// For 2023-01-01T01:00+01:00 the offset gives 00:00:00 UTC, and the 18 leap seconds of that date
// give 00:00:18 GPS. In the week form, 2105:432000 is five days (5 x 86400 s) after 2105:0,
// 2020-05-10, hence 2020-05-15, even with the UTC scale passed.
TEST(TimeArgument, Forms) {
  struct Case {
    const char* text;
    const cl::TimeScale* scale;
    gnss::Time want;
  } cases[] = {
      {"2023-01-01T00:15:00", &gps_scale, gps(2023, 1, 1, 0, 15, 0)},
      {"2023-01-01T00:15", &gps_scale, gps(2023, 1, 1, 0, 15, 0)},
      {"2023-01-01 00:15:30.25", &gps_scale, gps(2023, 1, 1, 0, 15, 30.25)},
      {"2023-01-01", &gps_scale, gps(2023, 1, 1, 0, 0, 0)},
      // UTC: 18 s behind GPS since 2017, by Z, by scale or by an offset.
      {"2023-01-01T00:00:00Z", &gps_scale, gps(2023, 1, 1, 0, 0, 18)},
      {"2023-01-01T00:00", &utc_scale, gps(2023, 1, 1, 0, 0, 18)},
      {"2023-01-01T01:00+01:00", &gps_scale, gps(2023, 1, 1, 0, 0, 18)},
      {"2022-12-31T19:00:00-0500", &gps_scale, gps(2023, 1, 1, 0, 0, 18)},
      {"2023-01-01T01:00", &paris, gps(2023, 1, 1, 0, 0, 18)},
      {"2023-01-01T00:00:00Z", &paris, gps(2023, 1, 1, 0, 0, 18)},  // the Z wins
      // The leap second at the end of 2016, in UTC and an hour east of it.
      {"2016-12-31T23:59:60Z", &gps_scale, gps(2017, 1, 1, 0, 0, 17)},
      {"2016-12-31T23:59:59Z", &gps_scale, gps(2017, 1, 1, 0, 0, 16)},
      {"2017-01-01T00:00:00Z", &gps_scale, gps(2017, 1, 1, 0, 0, 18)},
      // 13 s in 2005, none at GPS time's start.
      {"2005-04-02T23:59:47Z", &gps_scale, gps(2005, 4, 3, 0, 0, 0)},
      {"1980-01-06T00:00:00Z", &gps_scale, gps(1980, 1, 6, 0, 0, 0)},
      {"2017-01-01T00:59:60.5+01:00", &gps_scale, gps(2017, 1, 1, 0, 0, 17.5)},
      {"2105:432000", &utc_scale, gps(2020, 5, 15, 0, 0, 0)},  // always GPS
      {"2105:604799.5", &gps_scale, gps(2020, 5, 16, 23, 59, 59.5)},
      {"2105:0", &gps_scale, gps(2020, 5, 10, 0, 0, 0)},
      {"0:0", &gps_scale, gps(1980, 1, 6, 0, 0, 0)},
      {"1980-01-06T00:00:00", &gps_scale, gps(1980, 1, 6, 0, 0, 0)},
      {"2024-02-29", &gps_scale, gps(2024, 2, 29, 0, 0, 0)},
      // From now.
      {"now", &gps_scale, now},
      {"now+2d", &gps_scale, gps(2023, 1, 3, 12, 0, 0)},
      {"+1h30m", &gps_scale, gps(2023, 1, 1, 13, 30, 0)},
      {"-90m", &gps_scale, gps(2023, 1, 1, 10, 30, 0)},
      {"now-0.5d", &gps_scale, gps(2023, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = cl::parse_time("--start", c.text, *c.scale, now).t;
    // The whole seconds must agree exactly, while the fraction gets the few units in the last
    // place that EXPECT_DOUBLE_EQ allows, since it may come out of decimal text or a product such
    // as half a day.
    EXPECT_EQ(t.sec, c.want.sec);
    EXPECT_DOUBLE_EQ(t.frac, c.want.frac);
  }
}

// A stop "+6h" counts from the start it is given (the system clock took it: a stop years
// away); "now+6h" and a start's "+2d" still count from now.
TEST(TimeArgument, OffsetsCountFromTheBaseGiven) {
  // The base lies more than six years before the fixed now, so an offset counted from the wrong
  // one of the two misses by years and cannot pass by accident.
  const auto start = gps(2016, 6, 1, 6, 0, 0);
  struct Case {
    const char* text;
    // Empty means that no base is given, and then a bare offset falls back to now: +2d from
    // 2023-01-01 12:00 is 2023-01-03 12:00.
    std::optional<gnss::Time> base;
    gnss::Time want;
  } cases[] = {
      {"+6h", start, gps(2016, 6, 1, 12, 0, 0)},
      {"-30m", start, gps(2016, 6, 1, 5, 30, 0)},
      {"+1d2h", start, gps(2016, 6, 2, 8, 0, 0)},
      {"now+6h", start, gps(2023, 1, 1, 18, 0, 0)},
      {"now", start, now},
      {"+2d", std::nullopt, gps(2023, 1, 3, 12, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cl::parse_time("--stop", c.text, gps_scale, now, c.base).t, c.want);
  }
}

// The satellites a warning names, and what it says would help: an almanac not when one is
// among the inputs, --predict not when it is on.
TEST(Warnings, SatellitesNamedAndHelp) {
  // Builds a satellite from its system letter and number. The letter has to be one
  // system_from_letter knows, because its optional is dereferenced without a check.
  const auto sat = [](char s, int prn) { return gnss::SatId{*gnss::system_from_letter(s), prn}; };
  const std::vector<gnss::SatId> many = {sat('G', 1), sat('G', 5), sat('R', 25), sat('E', 14)};
  EXPECT_EQ(cl::satellites_named({}), "");
  EXPECT_EQ(cl::satellites_named({sat('R', 25)}), "R25");
  EXPECT_EQ(cl::satellites_named({sat('G', 1), sat('G', 5)}), "G01 and G05");
  EXPECT_EQ(cl::satellites_named(many), "G01, G05, R25 and E14");
  // The limit counts satellites named, not words: with four satellites a limit of 4 still names
  // them all, and a limit of 3 turns the fourth into "and 1 more".
  EXPECT_EQ(cl::satellites_named(many, 4), "G01, G05, R25 and E14");
  EXPECT_EQ(cl::satellites_named(many, 3), "G01, G05, R25 and 1 more");
  EXPECT_EQ(cl::satellites_named(many, 1), "G01 and 3 more");
  // The first flag says that prediction is already on and drops --predict from the advice; the
  // second says that an almanac is among the inputs and drops that. The navigation file is left in
  // all four combinations, so the advice is never empty.
  EXPECT_EQ(cl::orbit_help(false, false),
            "--predict, an almanac or the navigation file of those days would help");
  EXPECT_EQ(cl::orbit_help(true, false),
            "an almanac or the navigation file of those days would help");
  EXPECT_EQ(cl::orbit_help(false, true),
            "--predict or the navigation file of those days would help");
  EXPECT_EQ(cl::orbit_help(true, true), "the navigation file of those days would help");
}

// A date alone yields both ends of its day. On the +01:00 scale 2023-01-31 begins at 23:00:00 UTC
// on the 30th, which is 23:00:18 GPS, and ends 24 hours later. A time that is typed out, midnight
// included, leaves day_end empty, which is how a caller tells the two forms apart.
TEST(TimeArgument, DateAloneIsTheWholeDayOnTheScale) {
  const auto g = cl::parse_time("--start", "2023-01-01", gps_scale, now);
  ASSERT_TRUE(g.day_end);
  EXPECT_EQ(*g.day_end, gps(2023, 1, 2, 0, 0, 0));
  const auto local = cl::parse_time("--start", "2023-01-31", paris, now);
  EXPECT_EQ(local.t, gps(2023, 1, 30, 23, 0, 18));
  EXPECT_EQ(*local.day_end, gps(2023, 1, 31, 23, 0, 18));
  EXPECT_FALSE(cl::parse_time("--start", "2023-01-01T00:00", gps_scale, now).day_end);
}

TEST(TimeArgument, Refused) {
  // Starts with the closing quote of the echoed text, so a row writes the option, the opening
  // quote and the text, then appends this.
  const std::string forms =
      "' is not a time (2023-01-01T12:00:00, a date alone, ...Z for UTC, +01:00 for an offset, "
      "GPS week:seconds 2243:43200, now or +2d)";
  // The shape of the text picks the message. Digits alone before a colon commit it to the week
  // form, so 2105:1e9 and the overlong week 99999999999:0 are told about week:seconds, while
  // 21x5:0, 2105.5:0 and :432000 get the general list of forms. A sign or now commits it to an
  // offset in the same way. A row moved between these groups needs its message changed too.
  struct Case {
    const char* text;
    std::string message;
  } cases[] = {
      {"2023-01-01T00:00:60Z",
       "--stop: '2023-01-01T00:00:60Z' has second 60, but UTC has no "
       "leap second there"},
      {"2023-12-31T23:59:60Z",
       "--stop: '2023-12-31T23:59:60Z' has second 60, but UTC has no "
       "leap second there"},
      {"2016-12-31T23:59:60",
       "--stop: '2016-12-31T23:59:60' has second 60, but GPS time has no "
       "leap seconds"},
      {"1979-12-31", "--stop: '1979-12-31' is before GPS time began (1980-01-06)"},
      {"1980-01-05T23:59:59",
       "--stop: '1980-01-05T23:59:59' is before GPS time began (1980-01-06)"},
      {"2100-01-01", "--stop: '2100-01-01' is after 2099"},
      {"2023-02-29", "--stop: '2023-02-29' is not a date of the calendar"},
      {"2023-13-01", "--stop: '2023-13-01' has a field out of range"},
      {"2023-01-01T24:00", "--stop: '2023-01-01T24:00' has a field out of range"},
      {"2105:604800", "--stop: '2105:604800' has seconds of week past 604800"},
      {"2105:-1", "--stop: '2105:-1' is not GPS week:seconds like 2243:43200"},
      {"2105:1e9", "--stop: '2105:1e9' is not GPS week:seconds like 2243:43200"},
      {"2105:nan", "--stop: '2105:nan' is not GPS week:seconds like 2243:43200"},
      {"2105:inf", "--stop: '2105:inf' is not GPS week:seconds like 2243:43200"},
      {"2105:+5", "--stop: '2105:+5' is not GPS week:seconds like 2243:43200"},
      {"2105: 5", "--stop: '2105: 5' is not GPS week:seconds like 2243:43200"},
      {"2105:0x10", "--stop: '2105:0x10' is not GPS week:seconds like 2243:43200"},
      {"2105:0:0", "--stop: '2105:0:0' is not GPS week:seconds like 2243:43200"},
      {"2105:", "--stop: '2105:' is not GPS week:seconds like 2243:43200"},
      {"99999999999:0", "--stop: '99999999999:0' is not GPS week:seconds like 2243:43200"},
      {"2105.5:0", "--stop: '2105.5:0" + forms},
      {"21x5:0", "--stop: '21x5:0" + forms},
      {":432000", "--stop: ':432000" + forms},
      {":", "--stop: ':" + forms},
      {"T", "--stop: 'T" + forms},
      {"2105", "--stop: '2105" + forms},
      {"now+2x", "--stop: 'now+2x' is not a time offset like now+2d, +3h or -90m"},
      {"+", "--stop: '+' is not a time offset like now+2d, +3h or -90m"},
      {"", "--stop: '" + forms},
      {"2023-01-01T00:00:00ZZ", "--stop: '2023-01-01T00:00:00ZZ" + forms},
      {"2023-01-01T00:00:0", "--stop: '2023-01-01T00:00:0" + forms},
      {"2023-01-01T00:00:00.", "--stop: '2023-01-01T00:00:00." + forms},
      {"2023-01-01T00:00+15:00", "--stop: '2023-01-01T00:00+15:00" + forms},
      {"2023-1-01", "--stop: '2023-1-01" + forms},
  };
  // The whole message is compared, option name included, so rewording any of these errors means
  // changing the table as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal([&] { (void)cl::parse_time("--stop", c.text, gps_scale, now); }), c.message);
  }
}

// An offset given without a scale implies local, while local without an offset is refused, and so
// is an offset next to utc. Both arguments empty mean GPS.
TEST(TimeScale, OptionsAndPrinting) {
  EXPECT_EQ(cl::parse_time_scale("", "").name(), "GPS");
  EXPECT_EQ(cl::parse_time_scale("utc", "").name(), "UTC");
  EXPECT_EQ(cl::parse_time_scale("local", "-05:30").name(), "UTC-05:30");
  EXPECT_EQ(cl::parse_time_scale("", "+09:00").name(), "UTC+09:00");
  EXPECT_EQ(refusal([] { (void)cl::parse_time_scale("tai", ""); }),
            "--time-scale: unknown scale 'tai' (gps, utc or local)");
  EXPECT_EQ(refusal([] { (void)cl::parse_time_scale("local", ""); }),
            "--time-scale local: give the offset from UTC with --utc-offset +HH:MM or a time zone "
            "name");
  EXPECT_EQ(refusal([] { (void)cl::parse_time_scale("utc", "+01:00"); }),
            "--utc-offset: only with --time-scale local");

  // This is half a second past midnight UTC, as GPS is 18 s ahead. The half second shows how
  // rounding behaves: with no decimals it goes up, to 00:00:19 on GPS and to 01:00:01 at +01:00.
  const gnss::Time t = gps(2023, 1, 1, 0, 0, 18.5);
  struct Case {
    cl::TimeScale scale;
    int decimals;
    const char* want;
  } cases[] = {
      {gps_scale, 0, "2023-01-01T00:00:19"},  // half a second rounds up
      {gps_scale, 1, "2023-01-01T00:00:18.5"},
      {utc_scale, 1, "2023-01-01T00:00:00.5Z"},
      {paris, 0, "2023-01-01T01:00:01+01:00"},
      {{cl::TimeScale::Kind::local, -330, {}}, 3, "2022-12-31T18:30:00.500-05:30"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((cl::TimeFormat{c.scale, c.decimals}.text(t)), c.want);
  // Years of other widths, every decimal, and write() giving the same text.
  struct Far {
    gnss::Time t;
    int decimals;
    const char* want;
  } far[] = {
      {gps(999, 3, 4, 5, 6, 7.25), 2, "0999-03-04T05:06:07.25"},
      {gps(12345, 11, 12, 13, 14, 15), 0, "12345-11-12T13:14:15"},
      {gps(-5, 1, 1, 0, 0, 0), 0, "-005-01-01T00:00:00"},
      {gps(2023, 1, 1, 0, 0, 7.000000042), 9, "2023-01-01T00:00:07.000000042"},
      {gps(2023, 12, 31, 23, 59, 59.96), 1, "2024-01-01T00:00:00.0"},
  };
  for (const auto& c : far) {
    const cl::TimeFormat f{gps_scale, c.decimals};
    EXPECT_EQ(f.text(c.t), c.want);
    // max_chars must hold the longest text of any row. The string is built from the extent write()
    // returns, so the buffer needs no terminator.
    char buf[cl::TimeFormat::max_chars];
    EXPECT_EQ(std::string(buf, f.write(buf, c.t)), c.want);
  }
  // Round trips through the typed form on every scale.
  for (const auto& s : {gps_scale, utc_scale, paris}) {
    // One decimal is enough to keep the half second of t; with none the text would be rounded and
    // could not read back as the same instant.
    const cl::TimeFormat f{s, 1};
    // The text is read with the GPS scale whatever scale printed it. This holds because UTC output
    // ends in Z and local output in its offset, and both outrank the default scale.
    EXPECT_EQ(cl::parse_time("--start", f.text(t), gps_scale, now).t, t) << f.text(t);
  }
}

// The leap second at the end of 2016 (GPS 2017-01-01T00:00:17) is second 60 in UTC and local
// time; it was printed as the next second, the same as the next row.
TEST(TimeScale, LeapSecondPrintedAsSecond60) {
  const gnss::Time before = gps(2017, 1, 1, 0, 0, 16);  // 23:59:59 UTC
  // Offsets are whole minutes, so the leap second stays second 60 on local clocks and just the
  // hour and minute move: 23:59:60 UTC is 00:59:60 at +01:00 and 18:29:60 at -05:30. GPS time has
  // no such second and counts on to 00:00:17.
  struct Case {
    cl::TimeScale scale;
    double after_s;  // after 23:59:59 UTC
    int decimals;
    const char* want;
  } cases[] = {
      {utc_scale, 0.0, 0, "2016-12-31T23:59:59Z"},
      {utc_scale, 1.0, 0, "2016-12-31T23:59:60Z"},
      {utc_scale, 1.5, 1, "2016-12-31T23:59:60.5Z"},
      {utc_scale, 2.0, 0, "2017-01-01T00:00:00Z"},
      {paris, 1.0, 0, "2017-01-01T00:59:60+01:00"},
      {paris, 2.0, 0, "2017-01-01T01:00:00+01:00"},
      {{cl::TimeScale::Kind::local, -330, {}}, 1.0, 0, "2016-12-31T18:29:60-05:30"},
      {gps_scale, 1.0, 0, "2017-01-01T00:00:17"},
      // 0.9996 s rounded to 3 decimals is the leap second's start.
      {utc_scale, 0.9996, 3, "2016-12-31T23:59:60.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const gnss::Time t = gnss::add(before, c.after_s);
    const cl::TimeFormat f{c.scale, c.decimals};
    EXPECT_EQ(f.text(t), c.want);
    // The text read back is the same instant.
    if (c.decimals == 0 || c.after_s == 1.5) {
      // The row at 0.9996 s is left out of the reading back: it prints as 60.000, which is 0.0004
      // s later than t, so the two instants differ. The other rows print their time without loss.
      EXPECT_EQ(cl::parse_time("--start", f.text(t), gps_scale, now).t, t);
    }
  }
}

// The result covers the step and the fraction of the start together: a start at .25 needs 2
// decimals though the step is a whole second. A step of 0.1 has no exact binary form and must
// still give 1, so the search needs a tolerance, and a third of a second, which never ends in
// decimals, stops at 9.
TEST(TimeScale, DecimalsTheStepNeeds) {
  const gnss::Time whole = gps(2023, 1, 1, 0, 0, 0);
  EXPECT_EQ(cl::decimals_for(whole, 60.0), 0);
  EXPECT_EQ(cl::decimals_for(whole, 0.5), 1);
  EXPECT_EQ(cl::decimals_for(whole, 0.1), 1);
  EXPECT_EQ(cl::decimals_for(whole, 0.001), 3);
  EXPECT_EQ(cl::decimals_for(gnss::add(whole, 0.25), 1.0), 2);
  EXPECT_EQ(cl::decimals_for(whole, 1.0 / 3.0), 9);
}

TEST(Span, EpochLimitAndStartAfterStop) {
  const gnss::Time a = gps(2023, 1, 1, 0, 0, 0), b = gps(2023, 1, 2, 0, 0, 0);
  // Both ends count: a day of 86400 s at 300 s is 288 steps and 289 epochs, and a span whose start
  // is its stop has one epoch.
  EXPECT_EQ(cl::epoch_count(a, b, 300.0), 289);
  EXPECT_EQ(cl::epoch_count(a, a, 300.0), 1);
  // The limit itself is allowed. 9999998 steps of 1 s make 9999999 epochs, which is max_epochs,
  // and one second more is refused.
  EXPECT_EQ(cl::epoch_count(a, gnss::add(a, 9'999'998.0), 1.0), cl::max_epochs);
  EXPECT_EQ(refusal([&] { (void)cl::epoch_count(a, gnss::add(a, 9'999'999.0), 1.0); }),
            "2023-01-01T00:00:00 to 2023-04-26T17:46:39 every 1 s is more than 9999999 epochs");
  // A day at 1e-9 s is 8.64e13 steps, far beyond a 32-bit count. The refusal must come from the
  // limit and not depend on a narrowed number.
  EXPECT_EQ(refusal([&] { (void)cl::epoch_count(a, b, 1e-9); }),
            "2023-01-01T00:00:00 to 2023-01-02T00:00:00 every 1e-09 s is more than 9999999 "
            "epochs");
  EXPECT_EQ(refusal([&] { (void)cl::epoch_count(b, a, 60.0); }),
            "no epochs: the start 2023-01-02T00:00:00 is after the stop 2023-01-01T00:00:00");
  // A date's end as the stop: counted to the half step before it, shown as given.
  const gnss::Time year_end = gps(2024, 1, 1, 0, 0, 0);
  // The stop that is counted lies half a step before midnight, so that midnight itself is no epoch
  // of the span. The last argument is the stop the message shows in its place, which keeps the
  // half second away from the user.
  EXPECT_EQ(
      refusal([&] { (void)cl::epoch_count(a, gnss::add(year_end, -0.5), 1.0, {}, year_end); }),
      "2023-01-01T00:00:00 to 2024-01-01T00:00:00 every 1 s is more than 9999999 epochs");
  // On the scale the times were typed in (GPS is 18 s ahead of UTC here).
  const cl::TimeScale local = cl::parse_time_scale("local", "+01:00");
  // At 0.001 s a day is over 86 million epochs, so the refusal is certain and the scale of the
  // printed times is what gets tested: 00:00:00 GPS is 23:59:42 UTC the day before, or 00:59:42 at
  // +01:00.
  EXPECT_EQ(refusal([&] { (void)cl::epoch_count(a, b, 1e-3, local); }),
            "2023-01-01T00:59:42+01:00 to 2023-01-02T00:59:42+01:00 every 0.001 s is more than "
            "9999999 epochs");
  EXPECT_EQ(refusal([&] { (void)cl::epoch_count(b, a, 60.0, local); }),
            "no epochs: the start 2023-01-02T00:59:42+01:00 is after the stop "
            "2023-01-01T00:59:42+01:00");
}

// "now" is a whole second: its nanoseconds would give every printed time nine decimals.
TEST(TimeArgument, NowIsAWholeSecond) {
  // This reads the real clock, so it can test properties of the value but no fixed instant.
  const gnss::Time clock = cl::now_gps();
  EXPECT_EQ(clock.frac, 0.0);
  EXPECT_EQ(cl::decimals_for(clock, 60.0), 0);
}

// Seven days exactly pass without a word, and the empty string lets a caller write the result
// unconditionally. The 30 s beyond nine days show in the printed stop but not in the count of
// days. The newline belongs to the text.
TEST(Span, LongDefaultSpanWarned) {
  const gnss::Time a = gps(2023, 1, 1, 0, 0, 0);
  EXPECT_EQ(cl::long_span_warning("nav2sp3", a, gnss::add(a, 7 * 86400.0)), "");
  EXPECT_EQ(cl::long_span_warning("skyplan", a, gnss::add(a, 9 * 86400.0 + 30.0)),
            "skyplan: warning: the inputs' orbits span 2023-01-01T00:00:00 to "
            "2023-01-10T00:00:30 (9 days): --start and --stop choose the part to compute\n");
}

// One step syntax and range for every program; only the longest step is the program's.
TEST(Span, StepArgument) {
  // Both limits are part of the range: 0.001 is accepted, and so is the longest step passed in.
  EXPECT_EQ(cl::parse_step("0.001", 86400.0), 0.001);
  EXPECT_EQ(cl::parse_step("86400", 86400.0), 86400.0);
  EXPECT_EQ(cl::parse_step("604800", 604800.0), 604800.0);
  EXPECT_EQ(cl::parse_step("1e2", 604800.0), 100.0);
  // Several of these would pass a plain strtod: nan, inf, 0x10 and a leading space. Others, such
  // as 30s and 1,5, begin with a valid number, so the parser must demand that the whole text is
  // used. 1e-9 and 0.0009 are well formed but below the range.
  for (const char* bad :
       {"", "0", "-5", "1e-9", "0.0009", "86401", "nan", "inf", "30s", "0x10", " 30", "1,5"})
    EXPECT_EQ(refusal([&] { (void)cl::parse_step(bad, 86400.0); }),
              std::string("--step: '") + bad + "' is not a number of seconds from 0.001 to 86400")
        << bad;
}

TEST(Systems, Letters) {
  // The order typed is kept, not sorted: Galileo comes first because E does. The size is asserted
  // before indexing, so a short result stops the test instead of reading past the end.
  const auto s = cl::parse_systems("ESG");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], gnss::System::galileo);
  EXPECT_EQ(cl::systems_names(s), "Galileo, SBAS, GPS");
  EXPECT_EQ(refusal([] { (void)cl::parse_systems("GX"); }),
            "--systems GX: unknown system 'X' (letters of GRECJIS)");
  // A repeated letter is refused rather than merged, so the list that comes back holds no system
  // twice.
  EXPECT_EQ(refusal([] { (void)cl::parse_systems("GEG"); }), "--systems GEG: 'G' given twice");
  EXPECT_EQ(refusal([] { (void)cl::parse_systems(""); }),
            "--systems: no system given (letters of GRECJIS)");
}

// Input problems read alike in every program: file:line first, the first few of each file,
// then how many more, so that one damaged file does not bury the others' warnings.
TEST(Problems, FirstFewOfEachFileThenACount) {
  std::vector<gnss::Problem> ps{{"a.rnx", 3, "bad date"},
                                {"b.rnx", 7, "bad orbit"},
                                {"a.rnx", 9, "bad health"},
                                {"a.rnx", 12, "bad week"},
                                {"a.rnx", 0, "5 more problems not listed"}};
  std::ostringstream err;
  // The limit of 2 applies to each file separately, and what is shown keeps the order of the list,
  // so b.rnx stays between the two lines of a.rnx. The remaining two of a.rnx are counted at the
  // end; its last entry counts as one there, whatever number its own text mentions.
  cl::warn_problems(err, "nav2sp3", ps, 2);
  EXPECT_EQ(err.str(),
            "nav2sp3: a.rnx:3: warning: bad date\n"
            "nav2sp3: b.rnx:7: warning: bad orbit\n"
            "nav2sp3: a.rnx:9: warning: bad health\n"
            "nav2sp3: a.rnx: warning: 2 more problems not shown\n");
  std::ostringstream all;
  cl::warn_problems(all, "skyplan", {ps[4]});
  EXPECT_EQ(all.str(), "skyplan: a.rnx: warning: 5 more problems not listed\n");
}

TEST(Progress, BarOnlyWhenOnAndClearedAfter) {
  std::ostringstream on, off;
  {
    // The inner scope ends both bars before the streams are read, because the line is cleared on
    // destruction.
    cl::Progress p(on, "nav2sp3", 288, true);
    p.update(144);
    cl::Progress q(off, "nav2sp3", 288, false);
    q.update(144);
  }
  const std::string s = on.str();
  // rfind with position 0 tests that the text starts this way. 144 of 288 fills half the bar. What
  // follows the comma depends on elapsed time, so just the word "left" is looked for.
  EXPECT_EQ(s.rfind("\rnav2sp3: [###############...............] 144/288 epochs, ", 0), 0u) << s;
  EXPECT_NE(s.find(" left"), std::string::npos);
  // Carriage return, then the ANSI sequence that erases to the end of the line: four characters in
  // all. The bar that is off must not write even these.
  EXPECT_EQ(s.substr(s.size() - 4), "\r\x1b[K");  // cleared at the end
  EXPECT_EQ(off.str(), "");
  // Both nouns take their number separately, so a count of 1 gives "1 satellite" and "1 epoch".
  EXPECT_EQ(cl::summary_line("nav2sp3", 140, 288, "day.sp3"),
            "nav2sp3: 140 satellites x 288 epochs to day.sp3");
  EXPECT_EQ(cl::summary_line("skyplan", 1, 1, "standard output"),
            "skyplan: 1 satellite x 1 epoch to standard output");
}

// UTC calendar fields as GPS time.
gnss::Time utc(int y, int mo, int d, int h, int mi, double s) {
  // The conversion goes through UTC so that the leap seconds in force on that date are added by
  // the library. The tables below can then state expected instants in UTC without the 18 s. The
  // fields must be valid, as the optional is not checked.
  return gnss::utc_to_gps(*gnss::utc_from_calendar({y, mo, d, h, mi, s}));
}

// The zone files come from the test data and not from the host, so the expected transitions do not
// hang on what the machine has installed.
const std::string zones = elvkit::testsupport::data_path("zoneinfo");

// The zone name goes in where a fixed offset would. An unknown name throws UsageError, which fails
// the test that asked for it.
cl::TimeScale zone(const char* name) {
  return cl::parse_time_scale("local", name, zones);
}

TEST(TimeZone, TypedTimes) {
  const cl::TimeScale zurich = zone("Europe/Zurich"), st_johns = zone("America/St_Johns"),
                      lord_howe = zone("Australia/Lord_Howe");
  // Lord Howe moves its clocks by half an hour: noon is 01:00 UTC in January (+11:00) and 01:30
  // UTC in July (+10:30). An explicit offset settles the repeated hour, so 02:30+01:00 on
  // 2023-10-29 is 01:30 UTC.
  struct Case {
    const char* text;
    const cl::TimeScale* scale;
    gnss::Time want;
  } cases[] = {
      {"2023-03-26T01:30", &zurich, utc(2023, 3, 26, 0, 30, 0)},         // CET, before the change
      {"2023-03-26T03:00", &zurich, utc(2023, 3, 26, 1, 0, 0)},          // CEST from then on
      {"2023-10-29T03:00", &zurich, utc(2023, 10, 29, 2, 0, 0)},         // CET again
      {"2023-10-29T02:30+01:00", &zurich, utc(2023, 10, 29, 1, 30, 0)},  // the second 02:30
      {"2023-07-01T12:00Z", &zurich, utc(2023, 7, 1, 12, 0, 0)},
      {"2017-01-01T00:59:60", &zurich, gnss::add(utc(2017, 1, 1, 0, 0, 0), -1.0)},  // leap s
      {"2023-07-01T12:00", &st_johns, utc(2023, 7, 1, 14, 30, 0)},
      {"2023-01-01T12:00", &lord_howe, utc(2023, 1, 1, 1, 0, 0)},
      {"2023-07-01T12:00", &lord_howe, utc(2023, 7, 1, 1, 30, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cl::parse_time("--start", c.text, *c.scale, now).t, c.want);
  }

  // A date alone is the zone's day: 23 hours when the clocks go forward, and a day whose
  // midnight the clocks skip begins when they resume (Santiago, 2023-09-03 at 01:00 -03).
  struct Day {
    const char* text;
    cl::TimeScale scale;
    gnss::Time start, end;
  } days[] = {
      {"2023-03-26", zurich, utc(2023, 3, 25, 23, 0, 0), utc(2023, 3, 26, 22, 0, 0)},
      {"2023-10-29", zurich, utc(2023, 10, 28, 22, 0, 0), utc(2023, 10, 29, 23, 0, 0)},
      {"2023-09-03", zone("America/Santiago"), utc(2023, 9, 3, 4, 0, 0), utc(2023, 9, 4, 3, 0, 0)},
      {"2023-09-02", zone("America/Santiago"), utc(2023, 9, 2, 4, 0, 0), utc(2023, 9, 3, 4, 0, 0)},
  };
  for (const auto& d : days) {
    SCOPED_TRACE(d.text);
    const auto t = cl::parse_time("--start", d.text, d.scale, now);
    EXPECT_EQ(t.t, d.start);
    ASSERT_TRUE(t.day_end);
    EXPECT_EQ(*t.day_end, d.end);
  }

  EXPECT_EQ(refusal([&] { (void)cl::parse_time("--start", "2023-03-26T02:30", zurich, now); }),
            "--start: '2023-03-26T02:30' does not exist in Europe/Zurich: the clocks skip it at "
            "a change of offset; give a time they show, or add the offset in force before the "
            "change, like 2023-03-26T02:30+01:00");
  // That remedy names an instant: the one the clocks show as 03:30.
  EXPECT_EQ(cl::parse_time("--start", "2023-03-26T02:30+01:00", zurich, now).t,
            cl::parse_time("--start", "2023-03-26T03:30", zurich, now).t);
  // Neither of the two instants is chosen silently. The message repeats the text as typed, with
  // its space in place of the T, so that the suggestion can be copied back.
  EXPECT_EQ(refusal([&] { (void)cl::parse_time("--stop", "2023-10-29 02:30", zurich, now); }),
            "--stop: '2023-10-29 02:30' is ambiguous in Europe/Zurich: the clocks show it twice, "
            "at +02:00 and at +01:00; add the offset, like 2023-10-29 02:30+01:00");
  // In June this is 22:59:60 UTC on 31 May, a minute that has no leap second. Second 60 is judged
  // in UTC, whatever zone the clocks follow.
  EXPECT_EQ(refusal([&] { (void)cl::parse_time("--start", "2023-06-01T00:59:60", zurich, now); }),
            "--start: '2023-06-01T00:59:60' has second 60, but UTC has no leap second there");
}

TEST(TimeZone, ScaleOptionAndPrinting) {
  EXPECT_EQ(zone("Europe/Zurich").name(), "Europe/Zurich");
  EXPECT_EQ(cl::parse_time_scale("", "Europe/Zurich", zones).kind, cl::TimeScale::Kind::local);
  EXPECT_EQ(cl::parse_time_scale("", "+14:00", zones).offset_min, 14 * 60);
  EXPECT_EQ(cl::parse_time_scale("", "-14:00", zones).offset_min, -14 * 60);
  // The messages separate a name with no file, a name that leads to something other than a zone
  // file, text that has the form of neither offset nor name, and an offset beyond 14 hours. The
  // bound includes the minutes: +14:00 is accepted and +14:01 is not.
  struct Bad {
    const char* scale;
    const char* offset;
    std::string message;
  } bad[] = {
      {"local", "Mars/Olympus", "--utc-offset: time zone 'Mars/Olympus': no such zone in " + zones},
      {"local", "Europe",
       "--utc-offset: time zone 'Europe': not a zone file: " + zones + "/Europe"},
      {"local", "../../etc/passwd",
       "--utc-offset: '../../etc/passwd' is neither an offset from UTC like +01:00 nor a time "
       "zone name like Europe/Zurich"},
      {"local", "+25:00",
       "--utc-offset: '+25:00' is not an offset from UTC like +01:00 or -05:30 (at most 14 "
       "hours)"},
      // Past 14:00 by minutes, either sign.
      {"local", "+14:01",
       "--utc-offset: '+14:01' is not an offset from UTC like +01:00 or -05:30 (at most 14 "
       "hours)"},
      {"local", "-14:59",
       "--utc-offset: '-14:59' is not an offset from UTC like +01:00 or -05:30 (at most 14 "
       "hours)"},
      {"utc", "Europe/Zurich", "--utc-offset: only with --time-scale local"},
  };
  for (const auto& b : bad)
    EXPECT_EQ(refusal([&] { (void)cl::parse_time_scale(b.scale, b.offset, zones); }), b.message);

  // Every time with the offset of its own instant.
  struct Case {
    const char* zone;
    gnss::Time t;
    const char* want;
  } cases[] = {
      {"Europe/Zurich", utc(2023, 3, 26, 0, 59, 59), "2023-03-26T01:59:59+01:00"},
      {"Europe/Zurich", utc(2023, 3, 26, 1, 0, 0), "2023-03-26T03:00:00+02:00"},
      {"Europe/Zurich", utc(2023, 10, 29, 0, 30, 0), "2023-10-29T02:30:00+02:00"},
      {"Europe/Zurich", utc(2023, 10, 29, 1, 30, 0), "2023-10-29T02:30:00+01:00"},
      {"Europe/Zurich", utc(2050, 7, 1, 0, 0, 0), "2050-07-01T02:00:00+02:00"},
      {"America/St_Johns", utc(2023, 1, 1, 0, 0, 0), "2022-12-31T20:30:00-03:30"},
      {"Australia/Lord_Howe", utc(2023, 6, 1, 0, 0, 0), "2023-06-01T10:30:00+10:30"},
      {"Asia/Kolkata", utc(2023, 6, 1, 0, 0, 0), "2023-06-01T05:30:00+05:30"},
      {"UTC", utc(2023, 6, 1, 0, 0, 0), "2023-06-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    const cl::TimeFormat f{zone(c.zone), 0};
    EXPECT_EQ(f.text(c.t), c.want);
    // The printed form reads back as the same instant, in any scale.
    EXPECT_EQ(cl::parse_time("--start", f.text(c.t), gps_scale, now).t, c.t) << c.want;
  }
}

TEST(TimeZone, FromScaleAndRoundingUp) {
  const cl::TimeScale zurich = zone("Europe/Zurich");
  // A calendar time maps to a list of instants: none when the clocks skip it, two in rising order
  // when they show it twice, otherwise one. Callers have to handle an empty list before taking the
  // first element.
  EXPECT_EQ(cl::from_scale({2023, 3, 26, 2, 30, 0.0}, zurich), std::vector<gnss::Time>{});
  EXPECT_EQ(cl::from_scale({2023, 10, 29, 2, 30, 0.0}, zurich),
            (std::vector<gnss::Time>{utc(2023, 10, 29, 0, 30, 0), utc(2023, 10, 29, 1, 30, 0)}));
  EXPECT_EQ(cl::from_scale({2023, 1, 1, 0, 0, 0.0}, utc_scale),
            std::vector<gnss::Time>{utc(2023, 1, 1, 0, 0, 0)});

  // The first epoch of a span that starts at an odd time: whole steps on the scale shown.
  const cl::TimeScale kolkata_fixed{cl::TimeScale::Kind::local, 330, {}};
  // The rounding is done on the clock shown, not on GPS seconds. At +05:30, 00:00 UTC reads 05:30,
  // so the next whole hour is 06:00, or 00:30 UTC. In Zurich 00:30 UTC reads 01:30; 02:00 is
  // skipped that night, so the answer is 03:00, or 01:00 UTC. A time already on a step is returned
  // as it is.
  struct Case {
    const char* what;
    gnss::Time t;
    // A step that is not a whole number of seconds leaves the time alone: with 0.5 s the last row
    // gets its own start back.
    double step_s;
    cl::TimeScale scale;
    gnss::Time want;
  } cases[] = {
      {"gps", gps(2023, 1, 1, 0, 0, 1), 300, gps_scale, gps(2023, 1, 1, 0, 5, 0)},
      {"gps, on a step", gps(2023, 1, 1, 0, 5, 0), 300, gps_scale, gps(2023, 1, 1, 0, 5, 0)},
      {"gps, a fraction", gnss::add(gps(2023, 1, 1, 0, 5, 0), 0.25), 300, gps_scale,
       gps(2023, 1, 1, 0, 10, 0)},
      {"utc", gps(2023, 1, 1, 0, 0, 0), 60, utc_scale, utc(2023, 1, 1, 0, 0, 0)},
      {"utc 18 s later", utc(2023, 1, 1, 0, 0, 0), 3600, utc_scale, utc(2023, 1, 1, 0, 0, 0)},
      {"fixed offset", utc(2023, 1, 1, 0, 0, 0), 3600, kolkata_fixed, utc(2023, 1, 1, 0, 30, 0)},
      {"half-hour zone", utc(2023, 7, 1, 0, 0, 0), 3600, zone("America/St_Johns"),
       utc(2023, 7, 1, 0, 30, 0)},
      {"zone, across a skipped hour", utc(2023, 3, 26, 0, 30, 0), 3600, zurich,
       utc(2023, 3, 26, 1, 0, 0)},
      {"zone, a day's step", utc(2023, 7, 1, 12, 0, 0), 86400, zurich, utc(2023, 7, 1, 22, 0, 0)},
      {"not whole seconds", gps(2023, 1, 1, 0, 0, 1), 0.5, utc_scale, gps(2023, 1, 1, 0, 0, 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cl::round_up_on_scale(c.t, c.step_s, c.scale), c.want) << c.what;
}

}  // namespace
