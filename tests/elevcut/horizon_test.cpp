// The horizon skip: the speed bound against the real motion of the orbit formula, its
// guards, and the sweep that uses it against every satellite-epoch computed the plain way,
// over steps, receivers and orbits far from the ones broadcast.
#include "elevcut/horizon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "elevcut/ephemeris.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elevcut/sweep.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/reference_models.hpp"

namespace {

using elvkit::testsupport::distance_m;

using elvkit::EcefPos;
using elvkit::elevcut::horizon::speed_bound;
using elvkit::elevcut::navfile::nav_store;
using elvkit::elevcut::navfile::NavRecord;
using elvkit::testsupport::load_nav;
using elvkit::testsupport::receiver_at;
namespace idx = elvkit::elevcut::navfile::idx;

// Fed to the guards below. NaN compares false with every number, so a guard that only rejects
// values above or below a limit would let it through.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Changes every record of the store.
void change_records(const std::function<void(NavRecord&)>& change) {
  // Only the first record_count[p] entries of a slot are visited. The change is made in place in
  // the shared store, so a caller that tries several variants has to load the file again before
  // each one.
  for (std::size_t p = 0; p < nav_store.records.size(); ++p) {
    for (int n = 0; n < nav_store.record_count[p]; ++n) {
      change(nav_store.records[p][static_cast<std::size_t>(n)]);
    }
  }
}

// One way to alter the stored ephemerides. An empty function tests false, and the loops below use
// that to leave the store alone or to pass over the variant.
struct Orbits {
  const char* name;
  std::function<void(NavRecord&)> change;  // empty: as broadcast
};

const std::vector<Orbits>& orbit_variants() {
  static const std::vector<Orbits> variants = {
      {"as broadcast", {}},
      {"e 0.3, A 1.2e7 m",
       [](NavRecord& r) {
         // The record holds the square root of A, hence the sqrt. The perigee radius is A(1 - e) =
         // 1.2e7 * 0.7 = 8.4e6 m, still outside the Earth.
         r.value[idx::ecc] = 0.3;
         r.value[idx::sqrt_a] = std::sqrt(1.2e7);
       }},
      {"e 0.5, A 9e7 m, the largest harmonics and rates allowed",
       [](NavRecord& r) {
         // These values sit at or inside the limits that ZeroOutsideItsGuards steps over, so
         // speed_bound must still give a bound here and not 0.
         r.value[idx::ecc] = 0.5;
         r.value[idx::sqrt_a] = std::sqrt(9e7);
         r.value[idx::crs] = 1e4;
         r.value[idx::crc] = -1e4;
         r.value[idx::cus] = 1e-3;
         r.value[idx::cuc] = -1e-3;
         r.value[idx::cis] = 1e-3;
         r.value[idx::cic] = 1e-3;
         r.value[idx::idot] = 1e-4;
         r.value[idx::omega_dot] = 5e-4;
       }},
  };
  return variants;
}

// The speed bound is never below the speed the positions show: a chord of 0.5 s is no
// longer than the largest speed on it times 0.5 s.
TEST(SpeedBound, HoldsOverEveryRecordsWindow) {
  for (const Orbits& orbits : orbit_variants()) {
    SCOPED_TRACE(orbits.name);
    // Loaded for each variant, because change_records overwrites the records and the changes of
    // one variant would otherwise carry over into the next.
    load_nav("brdc1820.10n");
    if (orbits.change) change_records(orbits.change);
    const int week = nav_store.current_week;
    double highest_ratio = 0.0;
    for (int prn = 1; prn <= 32; ++prn) {
      const elvkit::elevcut::ephemeris::SelectionTrack track =
          elvkit::elevcut::ephemeris::start_track(prn, week);
      const auto& records = nav_store.records[static_cast<std::size_t>(prn - 1)];
      for (int n = 0; n < track.count; ++n) {
        const auto k = static_cast<std::size_t>(n);
        const elvkit::elevcut::orbit::OrbitTerms terms =
            elvkit::elevcut::orbit::orbit_terms(records[k]);
        // Entry k of the track's bounds goes with record k of the PRN, and the bound is asked for
        // and tested over that window alone.
        const double first = track.bounds[k].opens;
        const double last = track.bounds[k].closes;
        const double v = speed_bound(terms, week, first, last);
        // A result of 0 means no bound. It would also make the ratio below a division by zero, so
        // the test stops here.
        ASSERT_GT(v, 0.0) << "PRN " << prn << " record " << n;
        // The condition keeps both ends of the chord inside the window, since the bound promises
        // nothing past it. A window shorter than 0.5 s gives no sample.
        for (double t = first; t + 0.5 <= last; t += 7.3) {
          const EcefPos a = elvkit::elevcut::orbit::position_at(terms, {week, t}, 0.0);
          const EcefPos b = elvkit::elevcut::orbit::position_at(terms, {week, t + 0.5}, 0.0);
          const double speed = distance_m(a, b) / 0.5;
          ASSERT_LE(speed, v) << "PRN " << prn << " record " << n << " at " << t;
          highest_ratio = std::max(highest_ratio, speed / v);
        }
      }
    }
    // A bound far above the real speeds would skip little: the tight decomposition of the
    // velocity keeps it within a few tens of percent for broadcast orbits.
    if (!orbits.change) {
      // A ratio of 0.75 means a bound at most a third above the fastest speed sampled on that
      // record (1 / 0.75 = 1.33). One record reaching it is enough.
      EXPECT_GT(highest_ratio, 0.75);
    }
  }
}

TEST(SpeedBound, ZeroOutsideItsGuards) {
  load_nav("brdc1820.10n");
  const int week = nav_store.current_week;
  // The base record is index 3 of slot 4, that is PRN 5, so the slot must hold at least four
  // records.
  ASSERT_GT(nav_store.record_count[4], 3);
  const NavRecord base = nav_store.records[4][3];
  const double toc = base.value[idx::toc];
  // A row without lo and hi leaves both at 0, and the two comparisons at the end then accept
  // exactly 0. A NaN result fails both.
  struct Case {
    const char* name;
    int k;  // value changed, -1 none
    double value;
    double first, last;     // s from the record's toc
    double lo = 0, hi = 0;  // m/s: the bound expected within; both 0: no bound (0)
  };
  // Each row departs from the broadcast record or window in one thing, so a 0 can be put down to
  // one guard. GPS mean motion is about 1.46e-4 rad/s, so a delta n of 1e-3 gives 1.146e-3, above
  // the limit, and -1e-3 gives a negative n. Twenty weeks are 20 * 604800 = 12,096,000 s, above
  // 1e7.
  const Case cases[] = {
      {"as broadcast", -1, 0, -7200, 7200, 3000, 4000},
      {"e 0.5, the largest allowed", idx::ecc, 0.5, -7200, 7200, 6700, 25000},
      {"e above 0.5", idx::ecc, 0.5000001, -7200, 7200},
      {"e negative", idx::ecc, -1e-9, -7200, 7200},
      {"e NaN", idx::ecc, nan, -7200, 7200},
      {"A below 1e7 m", idx::sqrt_a, std::sqrt(0.99e7), -7200, 7200},
      {"A above 1e8 m", idx::sqrt_a, std::sqrt(1.01e8), -7200, 7200},
      {"sqrt(A) infinite", idx::sqrt_a, inf, -7200, 7200},
      {"Crs beyond 1e4 m", idx::crs, 1.1e4, -7200, 7200},
      {"Cus beyond 1e-3", idx::cus, -1.1e-3, -7200, 7200},
      {"IDOT beyond 1e-3", idx::idot, 2e-3, -7200, 7200},
      {"OMEGA dot NaN", idx::omega_dot, nan, -7200, 7200},
      {"delta n driving n beyond 1e-3", idx::delta_n, 1e-3, -7200, 7200},
      {"delta n driving n below 0", idx::delta_n, -1e-3, -7200, 7200},
      {"M0 beyond 100 rad", idx::m0, 101, -7200, 7200},
      {"i0 NaN", idx::i0, nan, -7200, 7200},
      {"toe beyond 1e7 s", idx::toe, 1.1e7, -7200, 7200},
      {"week NaN", idx::gps_week, nan, -7200, 7200},
      {"a week 20 weeks off: tk beyond 1e7 s", idx::gps_week, static_cast<double>(week - 20), -7200,
       7200},
      {"window reversed", -1, 0, 7200, -7200},
      {"window NaN", -1, 0, nan, 7200},
      {"window beyond 1e9 s", -1, 0, -7200, 2e9},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that no changed value reaches the next one.
    NavRecord rec = base;
    if (c.k >= 0) rec.value[static_cast<std::size_t>(c.k)] = c.value;
    const double v =
        speed_bound(elvkit::elevcut::orbit::orbit_terms(rec), week, toc + c.first, toc + c.last);
    EXPECT_GE(v, c.lo) << c.name;
    EXPECT_LE(v, c.hi) << c.name;
  }
}

TEST(TimeBelow, OnlyWellBelowThePlaneAndWithASpeed) {
  struct Case {
    double up_m, speed_m_s, want_s;
  };
  // One metre is taken off the depth before dividing by the speed: (1001 - 1) / 1000 = 1 s. At a
  // depth of exactly 1 m nothing is left, and the result is 0 and not negative.
  const Case cases[] = {
      {-1001.0, 1000.0, 1.0}, {-2e7, 4000.0, (2e7 - 1.0) / 4000.0},
      {-1.0, 1000.0, 0.0},    {-0.5, 1000.0, 0.0},
      {0.0, 1000.0, 0.0},     {5e6, 1000.0, 0.0},
      {-1e6, 0.0, 0.0},       {-1e6, -1.0, 0.0},
      {-1e6, nan, 0.0},       {nan, 1000.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elvkit::elevcut::horizon::time_below(c.up_m, c.speed_m_s), c.want_s)
        << c.up_m << " m, " << c.speed_m_s << " m/s";
  }
}

TEST(TimeBetween, OnlyWellInsideTheMasksFarEnoughAndWithASpeed) {
  using elvkit::elevcut::horizon::hold_slack_rad;
  using elvkit::elevcut::horizon::time_between;
  const double d = 2e7;     // m
  const double v = 4000.0;  // m/s
  // Half a degree from either mask, hold for margin d / (v (1 + margin)).
  const double margin = 0.5 / 180 * 3.1415926535898 - hold_slack_rad;
  // The lower mask is half a degree away and the upper a full radian, so the lower one decides.
  // The expected t solves v t = margin (d - v t): the satellite may come closer by v t meanwhile,
  // which makes the same motion span a larger angle. Leaving out the slack, 0.0087 * 2e7 / (4000 *
  // 1.0087) is about 43 s.
  EXPECT_NEAR(time_between(0.1, 0.1 - margin - hold_slack_rad, 0.1 + 1.0, d, v),
              margin * d / (v * (1 + margin)), 1e-9);
  // 0.05 rad to either mask gives about 0.05 * 2e7 / (4000 * 1.05) = 238 s before the slack.
  EXPECT_GT(time_between(0.1, 0.05, 0.15, d, v), 200.0);
  // With no mask above, only the 0.33 rad down to 0.87 counts: about 1240 s.
  EXPECT_GT(time_between(1.2, 0.87, inf, d, v), 1000.0);  // above the highest mask
  EXPECT_EQ(time_between(0.1, 0.1 - 0.5 * hold_slack_rad, 0.2, d, v), 0.0);  // at a mask
  EXPECT_EQ(time_between(0.1, 0.0, 0.1 + 0.5 * hold_slack_rad, d, v), 0.0);
  // The angles alone would allow about 1.2 s here, so the 0 comes from the distance.
  EXPECT_EQ(time_between(0.1, 0.05, 0.15, 0.99e5, v), 0.0);  // too near the receiver
  EXPECT_EQ(time_between(0.1, 0.05, 0.15, nan, v), 0.0);
  EXPECT_EQ(time_between(0.1, 0.05, 0.15, d, 0.0), 0.0);  // no bound
  EXPECT_EQ(time_between(nan, 0.05, 0.15, d, v), 0.0);
  EXPECT_EQ(time_between(0.1, 0.15, 0.05, d, v), 0.0);  // not between them
}

TEST(ReceiverInBounds, WithinOneMillionKilometres) {
  EXPECT_TRUE(elvkit::elevcut::horizon::receiver_in_bounds({0, 0, 0}));
  // The distance from the centre counts, not each coordinate: sqrt(97) * 1e8 = 9.85e8 m is within
  // 1e9, while the next case has sqrt(108) * 1e8 = 1.04e9 m.
  EXPECT_TRUE(elvkit::elevcut::horizon::receiver_in_bounds({6e8, 6e8, 5e8}));
  EXPECT_FALSE(
      elvkit::elevcut::horizon::receiver_in_bounds({6e8, 6e8, 6e8}));  // each within, not all
  EXPECT_FALSE(elvkit::elevcut::horizon::receiver_in_bounds({0, 0, -1.0000001e9}));
  EXPECT_FALSE(elvkit::elevcut::horizon::receiver_in_bounds({nan, 0, 0}));
  EXPECT_FALSE(elvkit::elevcut::horizon::receiver_in_bounds({inf, 0, 0}));
}

// Runs both sweeps over the store as it stands and wants equal integer-like counts for each mask,
// with no tolerance. A failed ASSERT leaves only this helper, so the caller's loops go on to their
// next case.
void expect_sweep_as_plain(EcefPos receiver, double start, double stop, double step) {
  const elvkit::elevcut::sweep::Report fast =
      elvkit::elevcut::sweep::sweep_masks(receiver, start, stop, step);
  const elvkit::elevcut::sweep::Report plain =
      elvkit::testsupport::sweep_states_once(receiver, start, stop, step);
  for (std::size_t m = 0; m < fast.size(); ++m) {
    ASSERT_EQ(fast[m].epochs, plain[m].epochs) << "mask " << m;
    ASSERT_EQ(fast[m].visible_total, plain[m].visible_total) << "mask " << m;
    ASSERT_EQ(fast[m].well_covered, plain[m].well_covered) << "mask " << m;
  }
}

const std::vector<EcefPos>& sweep_receivers() {
  // The 20,000 km receivers are near the height of the GPS orbits, so satellites can pass close by
  // or lie below them. The point at 4e8, -3e8, 2e8 is 5.4e8 m out, still inside the guard of 1e9
  // m.
  static const std::vector<EcefPos> receivers = {
      receiver_at(35, 139, 50),      receiver_at(90, 0, 0),         receiver_at(-90, 45, 3000),
      receiver_at(0, -100, 20000e3), receiver_at(-60, 10, 20000e3), EcefPos{0, 0, 0},
      EcefPos{4e8, -3e8, 2e8},       EcefPos{0, 0, -2e9},
  };
  return receivers;
}

// Fine and coarse steps over the day from receivers on the ground, at the poles, 20,000 km
// up, at the centre and far away (the last beyond the skip's guard).
TEST(SweepWithSkip, SameCountsAsThePlainStatesOverStepsAndReceivers) {
  struct Walk {
    double start, stop, step;
  };
  // The step decides how much a hold can skip: one of 43 s spans about 116 epochs at 0.37 s but
  // none at 113 s.
  const Walk walks[] = {{345600, 432000, 113}, {370000, 377200, 7.5}, {400000, 400900, 0.37}};
  load_nav("brdc1820.10n");
  for (const EcefPos& receiver : sweep_receivers()) {
    for (const Walk& k : walks) {
      // The assertions fire inside the shared helper, so the trace is what tells which receiver
      // and step failed.
      SCOPED_TRACE(testing::Message() << "receiver " << receiver.x << " " << receiver.y << " "
                                      << receiver.z << ", step " << k.step);
      expect_sweep_as_plain(receiver, k.start, k.stop, k.step);
    }
  }
}

TEST(SweepWithSkip, SameCountsAsThePlainStatesForOrbitsFarFromBroadcast) {
  for (const Orbits& orbits : orbit_variants()) {
    // The unchanged orbits are already covered by the test above.
    if (!orbits.change) continue;
    load_nav("brdc1820.10n");
    change_records(orbits.change);
    for (const EcefPos& receiver : sweep_receivers()) {
      SCOPED_TRACE(testing::Message() << orbits.name << ", receiver " << receiver.x << " "
                                      << receiver.y << " " << receiver.z);
      expect_sweep_as_plain(receiver, 345600, 432000, 30);
    }
  }
}

}  // namespace
