// DOP of the satellites in view: known geometries, the cases with too few satellites or a
// degenerate sky, and one clock per system.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "planner/geometry.hpp"
#include "planner/plan.hpp"
#include "tests/support/plain_sky.hpp"
#include "tests/support/random.hpp"

namespace sp = elvkit::skyplan;

namespace {

constexpr double rad = std::numbers::pi / 180.0;

struct Sky {
  double az_deg, el_deg;
  int clock;
};

sp::DopRow row(const Sky& s) {
  const double az = s.az_deg * rad, el = s.el_deg * rad;
  return {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el), s.clock};
}

std::vector<sp::DopRow> rows(std::initializer_list<Sky> sky) {
  std::vector<sp::DopRow> out;
  for (const auto& s : sky)
    out.push_back(row(s));
  return out;
}

// The reference's east, north, up and first-clock variances.
struct Reference {
  double qe, qn, qu, qt;
};
Reference reference(const std::vector<sp::DopRow>& r) {
  std::vector<skyplan_test::RefRow> rows;
  for (const auto& x : r)
    rows.push_back({x.e, x.n, x.u, x.clock});
  const auto q = skyplan_test::normal_inverse_diagonal(rows);
  return {q[0], q[1], q[2], q[3]};
}

TEST(Dop, KnownGeometries) {
  struct Case {
    const char* what;
    std::vector<sp::DopRow> sky;
    double gdop, pdop, hdop, vdop, tdop;
  } cases[] = {
      // Zenith and three on the horizon 120 degrees apart: Qee = Qnn = 2/3, and the up and
      // clock block [[1, -1], [-1, 4]] inverts to [[4/3, 1/3], [1/3, 1/3]].
      {"zenith and three on the horizon", rows({{0, 90, 0}, {0, 0, 0}, {120, 0, 0}, {240, 0, 0}}),
       std::sqrt(3.0), std::sqrt(8.0 / 3.0), std::sqrt(4.0 / 3.0), std::sqrt(4.0 / 3.0),
       std::sqrt(1.0 / 3.0)},
      // The same sky turned by 37 degrees in azimuth: nothing changes.
      {"turned in azimuth", rows({{37, 90, 0}, {37, 0, 0}, {157, 0, 0}, {277, 0, 0}}),
       std::sqrt(3.0), std::sqrt(8.0 / 3.0), std::sqrt(4.0 / 3.0), std::sqrt(4.0 / 3.0),
       std::sqrt(1.0 / 3.0)},
      // Clocks numbered from 2: only the order matters.
      {"clock numbers from 2", rows({{0, 90, 2}, {0, 0, 2}, {120, 0, 2}, {240, 0, 2}}),
       std::sqrt(3.0), std::sqrt(8.0 / 3.0), std::sqrt(4.0 / 3.0), std::sqrt(4.0 / 3.0),
       std::sqrt(1.0 / 3.0)},
      // A second system with one satellite: its clock takes that satellite's range whole, so
      // position and the first clock are as without it.
      {"lone satellite of a second system",
       rows({{0, 90, 0}, {0, 0, 0}, {120, 0, 0}, {240, 0, 0}, {45, 30, 1}}), std::sqrt(3.0),
       std::sqrt(8.0 / 3.0), std::sqrt(4.0 / 3.0), std::sqrt(4.0 / 3.0), std::sqrt(1.0 / 3.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = sp::dop(c.sky);
    ASSERT_TRUE(d.has_value());
    EXPECT_NEAR(d->gdop, c.gdop, 1e-12);
    EXPECT_NEAR(d->pdop, c.pdop, 1e-12);
    EXPECT_NEAR(d->hdop, c.hdop, 1e-12);
    EXPECT_NEAR(d->vdop, c.vdop, 1e-12);
    EXPECT_NEAR(d->tdop, c.tdop, 1e-12);
  }
}

TEST(Dop, NoneWithTooFewSatellitesOrDegenerateSky) {
  struct Case {
    const char* what;
    std::vector<sp::DopRow> sky;
  } cases[] = {
      {"nothing in view", {}},
      {"three satellites, one clock", rows({{0, 90, 0}, {0, 10, 0}, {120, 10, 0}})},
      {"four satellites, two clocks", rows({{0, 90, 0}, {0, 10, 0}, {120, 10, 0}, {240, 10, 1}})},
      // All at one elevation: the up component cannot be told from the clock.
      {"a ring at one elevation",
       rows({{0, 30, 0}, {90, 30, 0}, {180, 30, 0}, {270, 30, 0}, {45, 30, 0}})},
      // All along one great circle through the zenith: nothing across it.
      {"one vertical plane", rows({{0, 20, 0}, {0, 60, 0}, {180, 40, 0}, {180, 10, 0}})},
      {"the same satellite four times", rows({{10, 40, 0}, {10, 40, 0}, {10, 40, 0}, {10, 40, 0}})},
      {"a clock out of range", rows({{0, 90, 0}, {0, 0, 0}, {120, 0, 0}, {240, 0, 9}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(sp::dop(c.sky).has_value());
  }
}

// A busy multi-system sky against the full inverse: the first system present owns TDOP.
TEST(Dop, MultiSystemSkyAgainstFullInverse) {
  const auto sky = rows({{10, 75, 0},
                         {95, 40, 0},
                         {200, 25, 0},
                         {300, 15, 0},
                         {45, 20, 1},
                         {160, 55, 1},
                         {250, 35, 1},
                         {330, 65, 2},
                         {120, 12, 2},
                         {20, 30, 2},
                         {210, 70, 3},
                         {70, 50, 3}});
  const auto d = sp::dop(sky);
  ASSERT_TRUE(d.has_value());
  const auto q = reference(sky);
  EXPECT_NEAR(d->pdop, std::sqrt(q.qe + q.qn + q.qu), 1e-12);
  EXPECT_NEAR(d->hdop, std::sqrt(q.qe + q.qn), 1e-12);
  EXPECT_NEAR(d->vdop, std::sqrt(q.qu), 1e-12);
  EXPECT_NEAR(d->tdop, std::sqrt(q.qt), 1e-12);
  EXPECT_NEAR(d->gdop, std::sqrt(q.qe + q.qn + q.qu + q.qt), 1e-12);

  // Without system 0 the first clock present is system 1's.
  std::vector<sp::DopRow> rest(sky.begin() + 4, sky.end());
  for (auto& r : rest)
    --r.clock;
  const auto d2 = sp::dop(rest);
  ASSERT_TRUE(d2.has_value());
  const auto q2 = reference(rest);
  EXPECT_NEAR(d2->tdop, std::sqrt(q2.qt), 1e-12);
  EXPECT_NEAR(d2->pdop, std::sqrt(q2.qe + q2.qn + q2.qu), 1e-12);
  std::vector<sp::DopRow> gap = rest;
  for (auto& r : gap)
    r.clock = r.clock == 0 ? 1 : r.clock == 1 ? 4 : 6;
  const auto d3 = sp::dop(gap);
  ASSERT_TRUE(d3.has_value());
  EXPECT_NEAR(d3->tdop, d2->tdop, 1e-12);
  EXPECT_NEAR(d3->pdop, d2->pdop, 1e-12);
}

// The blocks' DOP, several sums side by side, gives each the bits of dop() on it alone:
// random skies of one to all clocks, lanes whose first clock differs, and the lanes with
// no solution (no satellites, fewer than the unknowns, all on the horizon) next to others.
TEST(Dop, SideBySideAsOneAtATime) {
  elvkit::testsupport::Rng rng{20};
  std::vector<sp::NormalSums> cases;
  for (int k = 0; k < 400; ++k) {
    sp::NormalSums s;
    const auto n = rng.below(16);
    const auto clocks = 1 + rng.below(sp::max_clocks);
    const bool flat = k % 17 == 0;  // all on the horizon: the up component undetermined
    for (std::size_t i = 0; i < n; ++i) {
      const sp::DopRow r = row({rng.uniform(0, 360), flat ? 0.0 : rng.uniform(-10, 90), 0});
      s.add(r.e, r.n, r.u,
            static_cast<int>(rng.below(clocks) + (k % 3 == 0 ? 2 : 0)) % sp::max_clocks);
    }
    cases.push_back(s);
  }
  int some = 0, none = 0;
  for (std::size_t a = 0; a < cases.size();) {
    const std::size_t n = 1 + (a % sp::block_lanes);  // blocks of every fill
    const std::span<const sp::NormalSums> block(cases.data() + a, std::min(n, cases.size() - a));
    std::vector<std::optional<sp::Dop>> got(block.size());
    sp::dop(block, got);
    for (std::size_t l = 0; l < block.size(); ++l) {
      SCOPED_TRACE(testing::Message() << "case " << a + l);
      const auto want = sp::dop(block[l]);
      ASSERT_EQ(got[l].has_value(), want.has_value());
      if (!want) {
        ++none;
        continue;
      }
      ++some;
      EXPECT_EQ(got[l]->gdop, want->gdop);
      EXPECT_EQ(got[l]->pdop, want->pdop);
      EXPECT_EQ(got[l]->hdop, want->hdop);
      EXPECT_EQ(got[l]->vdop, want->vdop);
      EXPECT_EQ(got[l]->tdop, want->tdop);
    }
    a += block.size();
  }
  EXPECT_GT(some, 100);
  EXPECT_GT(none, 50);
}

TEST(Look, AzimuthElevationRange) {
  // Receiver on the equator at the prime meridian; targets along its axes.
  const auto rx = sp::make_receiver(0.0, 0.0, 0.0);
  EXPECT_NEAR(rx.frame.origin.x, 6378137.0, 1e-6);
  struct Case {
    elvkit::gnss::Ecef target;
    double az_deg, el_deg, range_m;
  } cases[] = {
      {{6378137.0 + 20e6, 0, 0}, 0.0, 90.0, 20e6},  // straight up (azimuth taken as north)
      {{6378137.0, 1000, 0}, 90.0, 0.0, 1000},      // east
      {{6378137.0, 0, 1000}, 0.0, 0.0, 1000},       // north
      {{6378137.0, 0, -1000}, 180.0, 0.0, 1000},    // south
      {{6378137.0, -1000, 0}, 270.0, 0.0, 1000},    // west
      {{6378137.0 + 1000, 0, 1000}, 0.0, 45.0, std::sqrt(2.0) * 1000},
      {{6378137.0 - 1000, -1000, 0}, 270.0, -45.0, std::sqrt(2.0) * 1000},
      {{6378137.0, 0, 0}, 0.0, 90.0, 0.0},  // at the receiver itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.az_deg);
    const auto l = sp::look_at(rx, c.target);
    EXPECT_NEAR(l.azimuth_rad() / rad, c.az_deg, 1e-9);
    EXPECT_NEAR(l.elevation_rad() / rad, c.el_deg, 1e-9);
    EXPECT_NEAR(l.range_m, c.range_m, 1e-6);
  }
  // A high-latitude receiver: its vertical is the ellipsoid normal, not the radius.
  const auto north = sp::make_receiver(60 * rad, 25 * rad, 100.0);
  const auto above = sp::look_at(north, {north.frame.origin.x + 1000 * north.axes.up[0],
                                         north.frame.origin.y + 1000 * north.axes.up[1],
                                         north.frame.origin.z + 1000 * north.axes.up[2]});
  EXPECT_NEAR(above.elevation_rad() / rad, 90.0, 1e-9);
  // Height along the normal: the WGS-84 point at 60 N, 25 E, 100 m.
  EXPECT_NEAR(north.frame.origin.z, 5500563.7365, 1e-3);
}

}  // namespace
