// Choice of the ephemeris per satellite and epoch, and lookup of its values.
#include "elevcut/ephemeris.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "elevcut/navfile.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/nav_store.hpp"

namespace {

using elvkit::elevcut::GpsTime;
using elvkit::elevcut::ephemeris::eph_value;
using elvkit::elevcut::ephemeris::select_ephemeris;
using elvkit::elevcut::navfile::nav_store;
namespace idx = elvkit::elevcut::navfile::idx;

constexpr int w = 1590;

// What the selection looks at in a record.
struct Rec {
  int week;
  double toc;  // s from the start of week
  double ttm;  // s of week
  double iode = 1.0;
};

// Fills the slot of prn with recs, in the order given (the reader's order).
void fill(int prn, const std::vector<Rec>& recs) {
  const auto slot = static_cast<std::size_t>(prn - 1);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    auto& r = nav_store.records[slot][i];
    r = {};
    r.week = recs[i].week;
    r.value[idx::toc] = recs[i].toc;
    r.value[idx::ttm] = recs[i].ttm;
    r.value[idx::iode] = recs[i].iode;
    r.value[idx::af0] = static_cast<double>(i) + 0.5;  // tells the records apart
  }
  nav_store.record_count[slot] = static_cast<int>(recs.size());
}

int selected(int prn) {
  return nav_store.selected[static_cast<std::size_t>(prn - 1)];
}

TEST(SelectEphemeris, Cases) {
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    GpsTime t;
    int iode;
    int want;  // selected index, -1 for none
  };
  const double toc = 360000.0;
  const double old = 300000.0;  // transmitted long before every query
  // clang-format off
  const Case cases[] = {
      {"no records", {}, {w, toc}, -1, -1},
      {"at toc", {{w, toc, old}}, {w, toc}, -1, 0},
      {"7200 s before toc", {{w, toc, old}}, {w, toc - 7200}, -1, 0},
      {"7200 s after toc", {{w, toc, old}}, {w, toc + 7200}, -1, 0},
      {"7200.05 s before toc", {{w, toc, old}}, {w, toc - 7200.05}, -1, 0},
      {"7200.05 s after toc", {{w, toc, old}}, {w, toc + 7200.05}, -1, 0},
      {"7200.2 s before toc", {{w, toc, old}}, {w, toc - 7200.2}, -1, -1},
      {"7200.2 s after toc", {{w, toc, old}}, {w, toc + 7200.2}, -1, -1},
      {"transmitted 0.05 s after the query", {{w, toc, toc - 100}}, {w, toc - 100.05}, -1, 0},
      {"transmitted 0.2 s after the query", {{w, toc, toc - 100}}, {w, toc - 100.2}, -1, -1},
      {"higher index wins", {{w, toc, old}, {w, toc + 600, old + 1}}, {w, toc}, -1, 1},
      {"last not yet transmitted: the one before",
       {{w, toc - 3600, old}, {w, toc + 3600, toc + 60}}, {w, toc}, -1, 0},
      {"last not yet transmitted, the one before out of window",
       {{w, toc - 9000, old}, {w, toc + 3600, toc + 60}}, {w, toc}, -1, -1},
      {"out-of-window records above are passed over",
       {{w, toc, old}, {w, toc + 7300, old}, {w, toc - 7300, old}}, {w, toc}, -1, 0},
      // With an IODE asked for, the transmission time does not count.
      {"iode: that IODE, not yet transmitted",
       {{w, toc - 3600, old, 10}, {w, toc + 3600, toc + 60, 11}}, {w, toc}, 11, 1},
      {"iode: another IODE above is passed over",
       {{w, toc - 3600, old, 10}, {w, toc + 3600, old, 11}}, {w, toc}, 10, 0},
      {"iode: no record with it", {{w, toc, old, 10}, {w, toc, old, 11}}, {w, toc}, 12, -1},
      {"iode: that IODE out of window",
       {{w, toc - 9000, old, 10}, {w, toc, old, 11}}, {w, toc}, 10, -1},
      {"iode 0 is an IODE", {{w, toc, old, 0}, {w, toc, toc + 60, 0}}, {w, toc}, 0, 1},
      // Times of other weeks count as whole weeks of 604800 s away.
      {"record of the week before, toc 604790, query at second 10",
       {{w - 1, 604790, 604000}}, {w, 10}, -1, 0},
      {"transmission time in the week before", {{w - 1, 604790, 604799.95}}, {w, 0}, -1, 0},
      {"transmission time in the week before, too late", {{w - 1, 604790, 604800.2}}, {w, 0},
       -1, -1},
      {"record of the next week, toc -10", {{w + 1, -10, -100}}, {w, 604800}, -1, 0},
      {"toc a week off", {{w - 1, toc, old}}, {w, toc}, -1, -1},
      {"query second beyond the week", {{w + 1, 100, 0}}, {w, 604800 + 100}, -1, 0},
      {"extreme weeks do not overflow", {{INT_MIN, toc, old}, {INT_MAX, toc, old}}, {INT_MAX, toc},
       -1, 1},
      {"extreme weeks do not overflow, other way",
       {{INT_MIN, toc, old}, {INT_MAX, toc, old}}, {INT_MIN, toc}, -1, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    elvkit::testsupport::reset_store();
    fill(7, c.recs);
    nav_store.selected[6] = 5;  // a stale earlier choice
    EXPECT_EQ(select_ephemeris(7, c.t, c.iode), c.want >= 0 ? 1 : 0) << c.name;
    EXPECT_EQ(selected(7), c.want) << c.name;
  }
}

TEST(SelectEphemeris, PrnOutsideStoreTouchesNothing) {
  elvkit::testsupport::reset_store();
  fill(1, {{w, 360000, 300000}});
  fill(32, {{w, 360000, 300000}});
  nav_store.selected.fill(4);
  for (const int prn : {0, 33, -1, 99, INT_MIN, INT_MAX}) {
    EXPECT_EQ(select_ephemeris(prn, {w, 360000}, -1), 0) << prn;
  }
  for (const int s : nav_store.selected)
    EXPECT_EQ(s, 4);
  // The ends of the range are in it.
  EXPECT_EQ(select_ephemeris(1, {w, 360000}, -1), 1);
  EXPECT_EQ(select_ephemeris(32, {w, 360000}, -1), 1);
}

TEST(EphValue, ValueOfSelectedRecord) {
  elvkit::testsupport::reset_store();
  fill(3, {{w, 352800, 300000}, {w, 360000, 350000}});
  ASSERT_EQ(select_ephemeris(3, {w, 356000}, -1), 1);
  EXPECT_EQ(eph_value(3, idx::af0), 1.5);
  EXPECT_EQ(eph_value(3, idx::toc), 360000.0);
  EXPECT_EQ(eph_value(3, 31), 0.0);
  ASSERT_EQ(select_ephemeris(3, {w, 351000}, -1), 1);
  EXPECT_EQ(eph_value(3, idx::af0), 0.5);
}

using EphValueDeathTest = testing::Test;

TEST(EphValueDeathTest, MissingEphemerisExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  elvkit::testsupport::reset_store();
  fill(3, {{w, 360000, 300000}});

  // No records held.
  EXPECT_EQ(select_ephemeris(5, {w, 360000}, -1), 0);
  EXPECT_EXIT((void)eph_value(5, idx::af0), testing::ExitedWithCode(2),
              "^Missing ephemeris: PRN=5\\.\n$");
  // Without any selection call: the store starts with selected 0, but no records.
  EXPECT_EXIT((void)eph_value(9, idx::af0), testing::ExitedWithCode(2),
              "^Missing ephemeris: PRN=9\\.\n$");

  // Chosen at one epoch, none at a later one: the earlier choice is withdrawn.
  ASSERT_EQ(select_ephemeris(3, {w, 360000}, -1), 1);
  EXPECT_EQ(eph_value(3, idx::af0), 0.5);
  ASSERT_EQ(select_ephemeris(3, {w, 370000}, -1), 0);
  EXPECT_EXIT((void)eph_value(3, idx::af0), testing::ExitedWithCode(2),
              "^Missing ephemeris: PRN=3\\.\n$");
}

TEST(EphValueDeathTest, OutsideStoreExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  elvkit::testsupport::reset_store();
  for (int prn = 1; prn <= 32; ++prn)
    fill(prn, {{w, 360000, 300000}});
  struct Case {
    int prn;
    int k;
    const char* msg;
  };
  const Case cases[] = {
      {0, 1, "^Missing ephemeris: PRN=0\\.\n$"},   {33, 1, "^Missing ephemeris: PRN=33\\.\n$"},
      {-7, 1, "^Missing ephemeris: PRN=-7\\.\n$"}, {4, -1, "^Missing ephemeris: PRN=4\\.\n$"},
      {4, 32, "^Missing ephemeris: PRN=4\\.\n$"},  {4, INT_MAX, "^Missing ephemeris: PRN=4\\.\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT((void)eph_value(c.prn, c.k), testing::ExitedWithCode(2), c.msg)
        << c.prn << ' ' << c.k;
  }
  EXPECT_EQ(eph_value(4, 31), 0.0);
}

// Walks t = start, start + step, ... up to stop and expects track_choice to choose at every
// t what select_ephemeris chooses. Returns the number of times a record was chosen.
int expect_track_as_select(int prn, int week, double start, double stop, double step) {
  elvkit::elevcut::ephemeris::SelectionTrack track =
      elvkit::elevcut::ephemeris::start_track(prn, week);
  int chosen = 0;
  for (double t = start; t <= stop; t += step) {
    const int got = elvkit::elevcut::ephemeris::track_choice(track, t);
    EXPECT_EQ(selected(prn), got) << "the store holds the track's choice";
    const int found = select_ephemeris(prn, {week, t}, -1);
    const int want = selected(prn);
    EXPECT_EQ(found != 0, want >= 0);
    if (got != want) {
      ADD_FAILURE() << "PRN " << prn << " at " << t << " s: track " << got << ", select " << want;
      return chosen;
    }
    if (got >= 0) ++chosen;
  }
  return chosen;
}

TEST(SelectionTrack, SameChoiceAsSelectEphemerisOnRealFiles) {
  struct Walk {
    double from, to, step;  // s from the day's start
  };
  // Steps that land on the two-hourly window ends and the 0.1 s tolerances, and ones that do not.
  const Walk walks[] = {
      {0, 86400, 30},      {0, 86400, 113},        {7000, 7400, 0.05},
      {14300, 14500, 0.1}, {-7300, 93700, 7200.1}, {0, 86400, 0.37 * 97},
  };
  struct File {
    const char* name;
    double day_start;  // s of the file's current week
  };
  const File files[] = {{"brdc1820.10n", 345600}, {"07590920.05n", -86400}};
  for (const File& f : files) {
    elvkit::testsupport::reset_store();
    std::FILE* in = std::fopen(elvkit::testsupport::data_path(f.name).c_str(), "r");
    ASSERT_NE(in, nullptr) << f.name;
    elvkit::elevcut::navfile::read_rinex_nav(in);
    std::fclose(in);
    int chosen = 0;
    for (const Walk& k : walks) {
      for (int prn = 1; prn <= 32; ++prn) {
        chosen += expect_track_as_select(prn, nav_store.current_week, f.day_start + k.from,
                                         f.day_start + k.to, k.step);
      }
    }
    EXPECT_GT(chosen, 10000) << f.name;
  }
}

// Crafted slots where a test flips exactly at an epoch of the walk, where times reach
// across weeks, and where values are not finite.
TEST(SelectionTrack, SameChoiceAsSelectEphemerisOnCraftedRecords) {
  const double toc = 360000.0;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Rec> recs;
  };
  const Case cases[] = {
      {"one record", {{w, toc, toc - 3600}}},
      {"transmitted at the window's opening", {{w, toc, toc - 7200.1}, {w, toc + 10, toc - 7200}}},
      {"transmitted after the earlier window closed",
       {{w, toc - 7200, toc - 9000}, {w, toc + 7200, toc + 0.1}}},
      {"transmitted 0.1 s after an epoch", {{w, toc, toc - 100}, {w, toc + 1, toc + 100.1}}},
      {"late records, early toc", {{w, toc, toc + 5000}, {w, toc - 5000, toc + 6000}}},
      {"many records, two-hourly",
       {{w, toc - 14400, toc - 16200},
        {w, toc - 7200, toc - 9000},
        {w, toc, toc - 1800},
        {w, toc + 7200, toc + 5400},
        {w, toc + 14400, toc + 12600}}},
      {"week before and after", {{w - 1, toc + 604800 - 100, 604000}, {w + 1, toc - 604800, 0}}},
      {"NaN toc", {{w, nan, toc - 3600}, {w, toc, toc - 3600}}},
      {"NaN transmission time", {{w, toc, nan}, {w, toc - 600, toc - 3600}}},
      {"infinite values", {{w, inf, toc}, {w, -inf, toc}, {w, toc, -inf}, {w, toc + 60, inf}}},
      {"huge times", {{w, 1e17, 1e17 - 5}, {w, -1e17, -1e17}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    elvkit::testsupport::reset_store();
    fill(7, c.recs);
    for (const double step : {0.05, 0.1, 0.37, 30.0, 600.0, 7200.1}) {
      expect_track_as_select(7, w, toc - 20000, toc + 20000, step);
    }
    // Double by double across every point where a test flips.
    for (const Rec& r : c.recs) {
      for (const double edge : {r.toc - 7200.1, r.toc + 7200.1, r.ttm - 0.1}) {
        if (!std::isfinite(edge) || std::fabs(edge) > 1e9) continue;
        const double ulp = std::nextafter(edge, inf) - edge;
        expect_track_as_select(7, w, edge - 64 * ulp, edge + 64 * ulp, ulp);
      }
    }
    expect_track_as_select(7, w, 9e16, 1.1e17, 1e14);
    expect_track_as_select(7, w, -1.1e17, -9e16, 1e14);
  }
}

}  // namespace
