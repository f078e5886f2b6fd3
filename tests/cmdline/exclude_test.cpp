// Satellites left out: the --exclude list, the outages file with its errors by file:line,
// and which instants an entry covers.
#include <gtest/gtest.h>

#include <string>

#include "cmdline/exclude.hpp"
#include "elvkit/gnss/exclusions.hpp"

namespace cl = elvkit::cmdline;
namespace gnss = elvkit::gnss;

namespace {

// Takes the fields as GPS time, with no leap seconds applied. The result of from_calendar is
// dereferenced unchecked, so pass only valid dates.
gnss::Time gps(int y, int mo, int d, int h, int mi, double s) {
  return *gnss::from_calendar({y, mo, d, h, mi, s});
}
const gnss::Time now = gps(2023, 1, 1, 12, 0, 0);
const gnss::SatId g05{gnss::System::gps, 5}, r22{gnss::System::glonass, 22},
    e14{gnss::System::galileo, 14};

// Turns the outcome of f into a string, so one comparison covers both the refusal and its wording:
// input that is wrongly taken yields "accepted", which matches no expected message. Exceptions
// other than UsageError pass through and fail the test.
template <class F>
std::string refusal(F f) {
  try {
    f();
  } catch (const cl::UsageError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(ExcludeList, NamesAndRefusals) {
  gnss::Exclusions ex;
  // The uneven blanks around R22 must be trimmed, and entries keep the order of the list, which is
  // why index 1 is R22 below.
  cl::add_excluded(ex, "G05, R22 ,E14");
  ASSERT_EQ(ex.entries().size(), 3u);
  EXPECT_EQ(ex.entries()[1].sat, r22);
  for (const gnss::SatId s : {g05, r22, e14})
    EXPECT_TRUE(ex.excludes(s, now));
  // Another GPS satellite stays in: an entry matches the number as well as the system.
  EXPECT_FALSE(ex.excludes({gnss::System::gps, 6}, now));
  const struct {
    const char* list;
    const char* why;
  } bad[] = {
      {"G05,X1", "--exclude: 'X1' is no satellite name (G05, R22, E14, ...)"},
      {"G05,", "--exclude: an empty satellite name"},
      {"", "--exclude: an empty satellite name"},
      {"G 5", "--exclude: 'G 5' is no satellite name (G05, R22, E14, ...)"},
      {"G100", "--exclude: 'G100' is no satellite name (G05, R22, E14, ...)"},
      {"G05;R22", "--exclude: 'G05;R22' is no satellite name (G05, R22, E14, ...)"},
  };
  for (const auto& c : bad) {
    // A fresh set for each case, so nothing taken from an earlier list can carry over.
    gnss::Exclusions none;
    EXPECT_EQ(refusal([&] { cl::add_excluded(none, c.list); }), c.why) << c.list;
  }
}

TEST(Outages, LinesAndTheSpansTheyCover) {
  gnss::Exclusions ex;
  // Header, comment and blank line give no entry but still count as lines, so the first entry is
  // out.csv:4. Only the first three commas separate fields; the reason keeps its own comma and
  // loses the carriage return.
  cl::add_outages(ex,
                  "sat,start,stop,reason\n"
                  "# announced\n"
                  "\n"
                  "G05, 2023-01-01T06:00 , 2023-01-01T09:00, manoeuvre, then tests\r\n"
                  "R22,2023-01-02,2023-01-02\n"  // a date alone as the stop: its whole day
                  "E14,,2023-01-01T03:00Z  # open start\n",
                  "out.csv", {}, now);
  ASSERT_EQ(ex.entries().size(), 3u);
  EXPECT_EQ(ex.entries()[0].reason, "manoeuvre, then tests");
  EXPECT_EQ(ex.entries()[0].where, "out.csv:4");
  EXPECT_EQ(ex.entries()[2].reason, "");
  // Spans include their start and leave out their stop: G05 is out at 06:00:00 and back at
  // 09:00:00. R22's stop date runs to midnight of January 3, and E14's empty start reaches back to
  // 1999.
  const struct {
    gnss::SatId sat;
    gnss::Time t;
    bool out;
  } cases[] = {
      {g05, gps(2023, 1, 1, 5, 59, 59), false}, {g05, gps(2023, 1, 1, 6, 0, 0), true},
      {g05, gps(2023, 1, 1, 8, 59, 59), true},  {g05, gps(2023, 1, 1, 9, 0, 0), false},
      {r22, gps(2023, 1, 2, 0, 0, 0), true},    {r22, gps(2023, 1, 2, 23, 59, 59), true},
      {r22, gps(2023, 1, 3, 0, 0, 0), false},   {e14, gps(1999, 1, 1, 0, 0, 0), true},
      {e14, gps(2023, 1, 1, 3, 0, 17), true},  // 03:00 UTC is 03:00:18 GPS
      {e14, gps(2023, 1, 1, 3, 0, 18), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ex.excludes(c.sat, c.t), c.out) << gnss::to_string(c.sat) << " " << gnss::to_iso(c.t);
  // throughout needs the whole span covered, while touches is content with the one hour before
  // midnight.
  EXPECT_TRUE(ex.throughout(r22, gps(2023, 1, 2, 1, 0, 0), gps(2023, 1, 2, 2, 0, 0)));
  EXPECT_FALSE(ex.throughout(r22, gps(2023, 1, 2, 1, 0, 0), gps(2023, 1, 3, 2, 0, 0)));
  EXPECT_TRUE(ex.touches(r22, gps(2023, 1, 2, 23, 0, 0), gps(2023, 1, 3, 2, 0, 0)));
  // Beginning exactly at the outage's stop is no overlap, since the stop itself is not covered.
  EXPECT_FALSE(ex.touches(g05, gps(2023, 1, 1, 9, 0, 0), gps(2023, 1, 1, 10, 0, 0)));
}

TEST(Outages, MalformedLinesNameFileAndLine) {
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"G05,2023-01-01", "o.csv:1: expected 'sat,start,stop[,reason]', found 2 fields"},
      {"# c\nG05", "o.csv:2: expected 'sat,start,stop[,reason]', found 1 field"},
      {"X5,2023-01-01,2023-01-02", "o.csv:1: 'X5' is no satellite name (G05, R22, E14, ...)"},
      {"G05,2023-01-02T00:00,2023-01-01T00:00",
       "o.csv:1: the start 2023-01-02T00:00 is not before the stop 2023-01-01T00:00"},
      {"G05,soon,2023-01-02", "o.csv:1: start: 'soon' is not a time"},
      // The column names are taken only as the first line.
      {"G05,2023-01-01,2023-01-02\nsat,start,stop", "o.csv:2: 'sat' is no satellite name"},
  };
  for (const auto& c : bad) {
    gnss::Exclusions ex;
    const std::string why = refusal([&] { cl::add_outages(ex, c.text, "o.csv", {}, now); });
    // rfind from position 0 matches only a prefix, so the expected text may break off early, as
    // the last case does before the list of sample names.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
  }
}

TEST(Outages, NoteSaysWhatWasLeftOutOfTheSpan) {
  gnss::Exclusions ex;
  cl::add_excluded(ex, "G05");
  // With no header the first line is already an entry, hence o.csv:1. The empty stop leaves E14's
  // outage without an end.
  cl::add_outages(ex, "R22,2023-01-01T06:00,2023-01-01T08:00,tests\nE14,2023-02-01,,gone\n",
                  "o.csv", {}, now);
  const cl::TimeFormat tf{};
  EXPECT_EQ(
      cl::exclusions_note("skyplan", ex, gps(2023, 1, 1, 0, 0, 0), gps(2023, 1, 2, 0, 0, 0), tf),
      "skyplan: leaving out G05 (--exclude)\n"
      "skyplan: leaving out R22 from 2023-01-01T06:00:00 until 2023-01-01T08:00:00 "
      "(o.csv:1: tests)\n");  // E14's outage starts after the span
}

}  // namespace
