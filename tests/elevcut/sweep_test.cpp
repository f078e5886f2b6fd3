// Mask-angle sweep: the epoch walk and its guard, the report lines, and the one-pass sweep
// against the plain 51-pass sweep on real navigation files.
#include "elevcut/sweep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "elevcut/ephemeris.hpp"
#include "elevcut/gpstime.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elvkit/localframe.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/nav_store.hpp"
#include "tests/support/reference_models.hpp"
#include "tests/support/streams.hpp"

namespace {

using elvkit::EcefPos;
using elvkit::elevcut::sweep::check_span;
using elvkit::elevcut::sweep::MaskLine;
using elvkit::elevcut::sweep::Report;
using elvkit::elevcut::sweep::span_is_walkable;
using elvkit::elevcut::sweep::SpanCheck;
using elvkit::elevcut::sweep::sweep_masks;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using elvkit::testsupport::contents;
using elvkit::testsupport::File;
using elvkit::testsupport::load_nav;
using elvkit::testsupport::receiver_at;
using elvkit::testsupport::report_difference;
using elvkit::testsupport::test_receivers;

// The plain 51-pass sweep, with a check that it walked exactly one pass per report line.
// The one-pass sweep must report exactly the same.
Report sweep_51_passes(EcefPos receiver, double start, double stop, double step) {
  std::size_t passes = 0;
  const Report report = elvkit::testsupport::sweep_51_passes(receiver, start, stop, step, &passes);
  EXPECT_EQ(passes, report.size());
  return report;
}

std::string print_to_string(const Report& report) {
  File f(std::tmpfile());
  if (!f) {
    ADD_FAILURE() << "tmpfile";
    return {};
  }
  elvkit::elevcut::sweep::print_report(f.get(), report);
  return contents(f.get());
}

// Line of the printed report for one mask angle, line feed included.
std::string printed_line(const std::string& text, int mask) {
  std::size_t begin = 0;
  for (int i = 0; i < mask; ++i) {
    begin = text.find('\n', begin) + 1;
  }
  return text.substr(begin, text.find('\n', begin) + 1 - begin);
}

TEST(CheckSpan, AcceptsSpansThatEndAndRejectsThoseThatCannot) {
  constexpr SpanCheck ok = SpanCheck::walkable;
  constexpr SpanCheck stalls = SpanCheck::stalls;
  constexpr SpanCheck too_many = SpanCheck::too_many_epochs;
  constexpr double two_40 = 1099511627776.0;
  struct Case {
    double start, stop, step;
    SpanCheck want;
  };
  const Case cases[] = {
      {345600, 432000, 30, ok},
      {0, 0, 1, ok},
      {0, 0, 0, stalls},  // the first epoch is processed, then t never moves
      {0, 60, 0, stalls},
      {0, 60, -30, stalls},
      {0, 60, nan, stalls},
      {0, 60, 4e-324, stalls},  // smallest subnormal: 1 + it is 1
      {0, 60, inf, ok},         // one epoch, then t is infinite and past stop
      {-inf, 0, 1, stalls},
      {0, inf, 1, stalls},
      {0, 1e300, 1, stalls},
      {-1e308, 1e308, inf, ok},  // one epoch: the range overflows, the step too
      // About 2e8 epochs, and 6.7e15 (3e292 is about 1.5 spacings there), though
      // last - start overflows to infinity.
      {-1e308, 1e308, 1e300, ok},
      {-1e308, 1e308, 3e292, too_many},
      {1e15, 1e15 + 10, 0.125, ok},  // 0.125 is the spacing of doubles at 1e15
      {1e15, 1e15 + 10, 0.0625, stalls},
      {1e16, 1e16, 1, stalls},  // 1e16 + 1 rounds back to 1e16
      {1e16, 1e16, 2, ok},
      {-1e16, 0, 1, stalls},
      {-1e16, -1e16 + 100, 2, ok},
      // 2^53 - 2: every t up to stop + 1 still moves.
      {9007199254740900.0, 9007199254740990.0, 1, ok},
      {9007199254740992.0 - 90, 9007199254740992.0, 1, stalls},  // 2^53 + 1 rounds back
      // Fault: |stop| + 1 crossed 2^40, where the spacing doubles, and rejected this walk of
      // five epochs (2e-4 moves t by two spacings of 2^-13 below 2^40).
      {two_40 - 1, two_40 - 1, 2e-4, ok},
      {two_40 - 1, two_40 - 1, 0x1p-14, stalls},  // below half the spacing
      // Half the spacing exactly: ties round to even, so the walk moves from an odd time
      // and stalls at the even one after it; a walk of one odd epoch ends.
      {two_40 + 0x1p-12, two_40 + 0x1p-12, 0x1p-13, stalls},
      {two_40, two_40, 0x1p-13, stalls},
      {0x1p44 + 0x1p-8, 0x1p44 + 0x1p-8, 0x1p-9, ok},  // spacing 2^-8 is above 0.001
      {0x1p44, 0x1p44, 0x1p-9, stalls},
      // Fault: 4.8e15 epochs were accepted; more than 2^52 is refused.
      {0, 1.2e15, 0.25, too_many},
      {0, 9007199254740990.0, 1, too_many},
      {-1e16, 0, 2, too_many},
      {0, 0x1p52 - 1, 1, ok},  // 2^52 epochs
      // No epoch at all: any step will do.
      {10, 0, 0, ok},
      {0.001, 0, 0, ok},
      {0.0009, 0, 0, stalls},  // start - stop below 0.001: one epoch, then stuck
      {inf, 0, 0, ok},
      {0, -inf, 0, ok},
      {nan, 0, 0, ok},
      {0, nan, 0, ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_span(c.start, c.stop, c.step), c.want)
        << std::hexfloat << "start " << c.start << " stop " << c.stop << " step " << c.step;
    EXPECT_EQ(span_is_walkable(c.start, c.stop, c.step), c.want == ok);
  }
}

// Near every power of two the judgement agrees with the walk itself, run to its end: spans
// of a few epochs around the point where the spacing of doubles doubles, with steps around
// the spacing and its half. Every addition moves t by at least half the step, so a walk that
// has not ended after twice the epochs the span holds never will.
TEST(CheckSpan, AgreesWithTheWalkNearPowersOfTwo) {
  int checked = 0;
  for (int e = -20; e <= 60; e += 1) {
    const double p = std::ldexp(1.0, e);
    const double spacing = std::nextafter(p, inf) - p;
    for (const double sign : {1.0, -1.0}) {
      for (int below = -3; below <= 3; ++below) {
        const double start = sign * p + below * spacing / 2;
        for (const double stop_offset : {-0.001, 0.0, 3 * spacing, 0.002}) {
          const double stop = start + stop_offset;
          for (const double ratio : {0.24, 0.25, 0.26, 0.49, 0.5, 0.51, 0.99, 1.0, 1.5, 2.0}) {
            const double step = ratio * spacing;
            const double span = std::fabs(stop - start) + 0.002;
            const double limit = 2 * span / step + 10;
            if (limit > 1e5) continue;
            double n = 0;
            for (double t = start; t - stop < 0.001 && n <= limit; t += step)
              ++n;
            const bool ends = n <= limit;
            ASSERT_EQ(span_is_walkable(start, stop, step), ends)
                << std::hexfloat << "start " << start << " stop " << stop << " step " << step
                << " epochs " << n;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// With an empty store every selection fails: only the epoch walk and the line layout remain.
TEST(SweepMasks, EpochCountsFollowTheAccumulatedWalk) {
  elvkit::testsupport::reset_store();
  struct Case {
    double start, stop, step;
    std::int64_t epochs;
  };
  const Case cases[] = {
      {100, 100, 30, 1},               // start == stop
      {0, 60, 30, 3},                  // 0, 30, 60: a stop reached exactly is an epoch
      {0, 59.9995, 30, 3},             // 60 is within 0.001 of stop
      {0, 59.998, 30, 2},              // 60 is not
      {0.1, 0.3, 0.1, 3},              // 0.1 + 0.1 + 0.1 lands a shade above 0.3
      {-900, 604800 + 900, 900, 675},  // seconds outside the week walk as they are
      {1e15, 1e15 + 10, 0.125, 81},
      {10, 0, 30, 0},  // start above stop: no epoch
      {0.001, 0, 30, 0},
      {0.0009, 0, 30, 1},
      {0, 60, 0, 0},  // not walkable: no epoch rather than no end
  };
  const EcefPos receiver = receiver_at(35, 139, 50);
  for (const Case& c : cases) {
    const Report report = sweep_masks(receiver, c.start, c.stop, c.step);
    for (std::size_t m = 0; m < report.size(); ++m) {
      SCOPED_TRACE(testing::Message() << "start " << c.start << " stop " << c.stop << " step "
                                      << c.step << " mask " << m);
      EXPECT_EQ(report[m].mask_deg, static_cast<double>(m));
      EXPECT_EQ(report[m].epochs, c.epochs);
      EXPECT_EQ(report[m].visible_total, 0);
      EXPECT_EQ(report[m].well_covered, 0);
    }
  }
}

// copies identical satellites (PRN 1 up), all at one point; the receiver on the equator at
// longitude 0, dh metres below the point where that satellite stands exactly on its horizon
// (same x: the up direction there is +x). One epoch at second 0 of week 1600.
TEST(SweepMasks, CountsSatellitesStrictlyAboveTheMaskAndFourAsWellCovered) {
  namespace idx = elvkit::elevcut::navfile::idx;
  auto& store = elvkit::elevcut::navfile::nav_store;
  constexpr int week = 1600;
  elvkit::elevcut::navfile::NavRecord rec{};
  rec.week = week;
  rec.value[idx::ttm] = -60.0;
  rec.value[idx::m0] = 0.2;  // rad from the node: about 5300 km from the receiver's vertical
  rec.value[idx::sqrt_a] = 5153.6;
  rec.value[idx::i0] = 0.9;
  rec.value[idx::gps_week] = week;

  struct Case {
    int copies;
    double dh;  // m
    std::int64_t visible_at_0;
    std::int64_t well_covered_at_0;
  };
  const Case cases[] = {
      {4, 1000, 4, 1},   // a shade above the horizon: counted at mask 0 only
      {3, 1000, 3, 0},   // three are not enough
      {4, 0, 0, 0},      // exactly on the mask: not counted
      {4, -1000, 0, 0},  // below the horizon
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.copies << " satellites, dh " << c.dh);
    elvkit::testsupport::reset_store();
    for (int prn = 1; prn <= c.copies; ++prn) {
      store.records[static_cast<std::size_t>(prn - 1)][0] = rec;
      store.record_count[static_cast<std::size_t>(prn - 1)] = 1;
    }
    store.current_week = week;
    ASSERT_EQ(elvkit::elevcut::ephemeris::select_ephemeris(1, {week, 0.0}, -1), 1);
    const EcefPos sat = elvkit::elevcut::orbit::sat_position(1, {week, 0.0}, 0.0);
    const EcefPos horizon =
        elvkit::wgs84::geo_to_ecef({0.0, 0.0, sat.x - elvkit::wgs84::semi_major_axis_m});
    ASSERT_EQ(horizon.x, sat.x);  // the premise: elevation exactly 0 from there
    ASSERT_EQ(elvkit::localframe::elevation_angle(sat, horizon), 0.0);

    const EcefPos receiver =
        elvkit::wgs84::geo_to_ecef({0.0, 0.0, sat.x - elvkit::wgs84::semi_major_axis_m - c.dh});
    const Report report = sweep_masks(receiver, 0.0, 0.0, 1.0);
    EXPECT_EQ(report[0].epochs, 1);
    EXPECT_EQ(report[0].visible_total, c.visible_at_0);
    EXPECT_EQ(report[0].well_covered, c.well_covered_at_0);
    EXPECT_EQ(report[1].visible_total, 0);
  }
}

TEST(PrintReport, FormatsEachLine) {
  struct Case {
    MaskLine line;
    const char* text;
  };
  const Case cases[] = {
      {{5.0, 97, 1000, 90}, "5.00,97,10.309278,0.927835\n"},
      {{0.0, 0, 0, 0}, "0.00,0,0.000000,0.000000\n"},  // no epochs: zeros, not nan
      {{50.0, 1, 32, 1}, "50.00,1,32.000000,1.000000\n"},
      {{1.0, 5000000000, 15000000000, 2500000000}, "1.00,5000000000,3.000000,0.500000\n"},
  };
  for (const Case& c : cases) {
    Report report{};
    report[0] = c.line;
    EXPECT_EQ(printed_line(print_to_string(report), 0), c.text);
  }
}

TEST(SweepMasks, EmptyStoreGivesFiftyOneZeroLines) {
  elvkit::testsupport::reset_store();
  for (const double start : {0.0, 10.0}) {  // with and without epochs
    const std::string text = print_to_string(sweep_masks(receiver_at(35, 139, 50), start, 0, 1));
    std::string want;
    for (int m = 0; m <= 50; ++m) {
      want += std::to_string(m) + ".00," + (start == 0.0 ? "1" : "0") + ",0.000000,0.000000\n";
    }
    EXPECT_EQ(text, want);
  }
}

// The one-pass sweep against the 51-pass one, and the known lines of both files.
TEST(SweepMasks, MatchesFiftyOnePassesOnRealFiles) {
  struct Case {
    const char* file;
    double lat, lon, hgt, start, stop, step;
    std::array<const char*, 51> lines;  // expected printed lines by mask, nullptr unchecked
  };
  Case cases[2] = {
      {"brdc1820.10n", 35, 139, 50, 345600, 432000, 30, {}},
      {"07590920.05n", 36.1, 140.1, 70, -86400, 0, 300, {}},
  };
  cases[0].lines[0] = "0.00,2881,11.297119,1.000000\n";
  cases[0].lines[10] = "10.00,2881,9.083304,1.000000\n";
  cases[0].lines[30] = "30.00,2881,5.404026,0.978827\n";
  cases[0].lines[50] = "50.00,2881,2.760500,0.254078\n";
  cases[1].lines[0] = "0.00,289,9.290657,1.000000\n";
  cases[1].lines[50] = "50.00,289,2.404844,0.086505\n";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    load_nav(c.file);
    const EcefPos receiver = receiver_at(c.lat, c.lon, c.hgt);
    const Report fast = sweep_masks(receiver, c.start, c.stop, c.step);
    EXPECT_EQ(report_difference(fast, sweep_51_passes(receiver, c.start, c.stop, c.step)), "");
    const std::string text = print_to_string(fast);
    for (std::size_t m = 0; m < c.lines.size(); ++m) {
      if (c.lines[m] != nullptr) {
        EXPECT_EQ(printed_line(text, static_cast<int>(m)), c.lines[m]);
      }
    }
  }
}

TEST(SweepMasks, SameCountsAsFiftyOnePassesFromManyReceivers) {
  struct Case {
    const char* file;
    double start, stop, step;
  };
  const Case cases[] = {
      {"brdc1820.10n", 345600, 432000, 600},
      {"07590920.05n", -86400, 0, 900},  // across the week boundary
  };
  for (const Case& c : cases) {
    load_nav(c.file);
    for (const EcefPos& receiver : test_receivers()) {
      SCOPED_TRACE(std::string(c.file) + " receiver " + std::to_string(receiver.x) + " " +
                   std::to_string(receiver.y) + " " + std::to_string(receiver.z));
      const elvkit::elevcut::sweep::Report fast =
          elvkit::elevcut::sweep::sweep_masks(receiver, c.start, c.stop, c.step);
      EXPECT_EQ(report_difference(fast, sweep_51_passes(receiver, c.start, c.stop, c.step)), "");
    }
  }
}

}  // namespace
