#include "elvkit/localframe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "elevcut/ephemeris.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elvkit/wgs84.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/random.hpp"
#include "tests/support/reference_models.hpp"

namespace {

using elvkit::testsupport::distance_m;

using elvkit::EcefPos;
using elvkit::EnuVec;
using elvkit::GeoPos;
using elvkit::localframe::azimuth_angle;
using elvkit::localframe::ecef_to_enu;
using elvkit::localframe::elevation_angle;
using elvkit::localframe::enu_to_ecef;
using elvkit::testsupport::bits_of;
using elvkit::testsupport::load_nav;
using elvkit::testsupport::Rng;
using elvkit::testsupport::test_receivers;

constexpr double half_pi = std::numbers::pi / 2;
constexpr double a_m = elvkit::wgs84::semi_major_axis_m;
constexpr double skip = 99.0;  // no angle to check: the target lies on the axis looked along

std::string show(EcefPos p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

// Reference on the equator at longitude 0: the frame's axes are ECEF y (east), z (north), x (up).
TEST(LocalFrame, AxesAtEquatorAndPrimeMeridian) {
  struct Case {
    const char* what;
    EcefPos offset;  // target minus reference, m
    EnuVec enu;      // m
    double elevation;
    double azimuth;  // rad, or skip
  };
  const Case cases[] = {
      {"up", {1000, 0, 0}, {0, 0, 1000}, half_pi, skip},
      {"down", {-1000, 0, 0}, {0, 0, -1000}, -half_pi, skip},
      {"east", {0, 1000, 0}, {1000, 0, 0}, 0.0, half_pi},
      {"north", {0, 0, 1000}, {0, 1000, 0}, 0.0, 0.0},
      {"west", {0, -1000, 0}, {-1000, 0, 0}, 0.0, -half_pi},
      {"south", {0, 0, -1000}, {0, -1000, 0}, 0.0, std::numbers::pi},
      {"south-west, below",
       {-1000, -1000, -1000},
       {-1000, -1000, -1000},
       -std::atan(1000 / std::sqrt(2e6)),
       -3 * std::numbers::pi / 4},
      {"north-east, above",
       {500, 1000, 1000},
       {1000, 1000, 500},
       std::atan(500 / std::sqrt(2e6)),
       std::numbers::pi / 4},
  };
  const EcefPos ref{a_m, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EcefPos target{ref.x + c.offset.x, ref.y + c.offset.y, ref.z + c.offset.z};
    const EnuVec v = ecef_to_enu(target, ref);
    EXPECT_EQ(v.e, c.enu.e);
    EXPECT_EQ(v.n, c.enu.n);
    EXPECT_EQ(v.u, c.enu.u);
    EXPECT_DOUBLE_EQ(elevation_angle(target, ref), c.elevation);
    if (c.azimuth != skip) {
      EXPECT_DOUBLE_EQ(azimuth_angle(target, ref), c.azimuth);
    }
  }
}

// Axes at references away from lat 0, lon 0, where every sine and cosine matters: a target
// 1000 m along the geodetic east, north or up direction of the reference lies on that axis.
TEST(LocalFrame, AxesAtGeodeticReferences) {
  struct Ref {
    double lat_deg;
    double lon_deg;
    double hgt_m;
  };
  const Ref refs[] = {{52.5, 13.4, 40},   {-33.9, 151.2, 5},  {64.1, -21.9, 20},
                      {-77.8, 166.7, 10}, {0.5, 180.0, 0},    {35.0, -179.9, 3000},
                      {89.0, 45.0, 2800}, {-45.0, -90.0, -30}};
  constexpr double d = 1000.0;
  constexpr double tol_m = 1e-6;
  for (const Ref& r : refs) {
    SCOPED_TRACE(std::to_string(r.lat_deg) + ", " + std::to_string(r.lon_deg));
    const double phi = r.lat_deg * std::numbers::pi / 180;
    const double lam = r.lon_deg * std::numbers::pi / 180;
    const EcefPos ref = elvkit::wgs84::geo_to_ecef(GeoPos{phi, lam, r.hgt_m});
    const double sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lam), cl = std::cos(lam);
    struct Axis {
      const char* what;
      EcefPos dir;  // unit vector in ECEF
      EnuVec enu;
      double elevation;
      double azimuth;
    };
    const Axis axes[] = {
        {"east", {-sl, cl, 0}, {d, 0, 0}, 0.0, half_pi},
        {"west", {sl, -cl, 0}, {-d, 0, 0}, 0.0, -half_pi},
        {"north", {-sp * cl, -sp * sl, cp}, {0, d, 0}, 0.0, 0.0},
        {"up", {cp * cl, cp * sl, sp}, {0, 0, d}, half_pi, skip},
    };
    for (const Axis& ax : axes) {
      SCOPED_TRACE(ax.what);
      const EcefPos target{ref.x + d * ax.dir.x, ref.y + d * ax.dir.y, ref.z + d * ax.dir.z};
      const EnuVec v = ecef_to_enu(target, ref);
      EXPECT_NEAR(v.e, ax.enu.e, tol_m);
      EXPECT_NEAR(v.n, ax.enu.n, tol_m);
      EXPECT_NEAR(v.u, ax.enu.u, tol_m);
      EXPECT_NEAR(elevation_angle(target, ref), ax.elevation, 1e-9);
      if (ax.azimuth != skip) {
        EXPECT_NEAR(azimuth_angle(target, ref), ax.azimuth, 1e-9);
      }
      const EcefPos back = enu_to_ecef(ax.enu, ref);
      EXPECT_LT(distance_m(back, target), tol_m) << show(back);
    }
  }
}

// West of the reference the azimuth is negative, also where the longitude is +-pi and east
// and west run along ECEF y.
TEST(LocalFrame, WestTargetsHaveNegativeAzimuth) {
  struct Case {
    const char* what;
    EcefPos ref;
    EcefPos offset;
    double lo;  // rad, azimuth strictly between lo and hi
    double hi;
  };
  const Case cases[] = {
      {"lon 90, due west", {0, a_m, 0}, {1000, 0, 0}, -half_pi - 1e-9, -half_pi + 1e-9},
      {"lon 180, due west", {-a_m, 0, 0}, {0, 1000, 0}, -half_pi - 1e-9, -half_pi + 1e-9},
      {"lon 180, south-west", {-a_m, 0, 0}, {0, 1000, -1}, -std::numbers::pi, -half_pi},
      {"lon 180, north-west", {-a_m, 0, 0}, {0, 1000, 1}, -half_pi, 0.0},
      {"lon 0, just west of south", {a_m, 0, 0}, {0, -1e-3, -1000}, -std::numbers::pi, -3.14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EcefPos target{c.ref.x + c.offset.x, c.ref.y + c.offset.y, c.ref.z + c.offset.z};
    const double az = azimuth_angle(target, c.ref);
    EXPECT_GT(az, c.lo);
    EXPECT_LT(az, c.hi);
  }
}

// ENU of p and back returns p, and a local vector to ECEF and back returns the vector, to a
// millimetre per 1000 km of distance (plus a micrometre for rounding at the reference).
TEST(LocalFrame, RoundTrips) {
  const EcefPos refs[] = {
      {a_m, 0, 0},
      {-3885896.3951, 3559536.6261, 3581109.9740},
      {1113194.9, -4842456.2, -3985446.1},
      {-2694044.4, -4266368.8, 3888310.6},
      {1000.0, -2000.0, 6356800.0},  // near the north pole
      {0.0, 0.0, -6356752.3},        // on the polar axis
  };
  const EcefPos points[] = {
      {a_m, 0, 0},
      {15600000.0, -7540000.0, 20140000.0},  // GPS orbit height
      {-26560000.0, 0.0, 0.0},
      {-3885000.0, 3560000.0, 3581000.0},
      {0.0, 0.0, 0.0},
      {1.0, 1.0, 1.0},
  };
  const EnuVec locals[] = {
      {0, 0, 0}, {1000, 0, 0}, {0, -1000, 0}, {0, 0, 20200000}, {-12345.6, 7890.1, -234.5}};
  for (const EcefPos& r : refs) {
    SCOPED_TRACE("reference " + show(r));
    for (const EcefPos& p : points) {
      const double tol_m = 1e-6 + 1e-9 * distance_m(p, r);
      const EnuVec v = ecef_to_enu(p, r);
      EXPECT_NEAR(std::hypot(v.e, v.n, v.u), distance_m(p, r), tol_m) << "rotation keeps length";
      const EcefPos back = enu_to_ecef(v, r);
      EXPECT_LT(distance_m(back, p), tol_m) << show(p) << " came back as " << show(back);
    }
    for (const EnuVec& v : locals) {
      const double tol_m = 1e-6 + 1e-9 * std::hypot(v.e, v.n, v.u);
      const EnuVec back = ecef_to_enu(enu_to_ecef(v, r), r);
      EXPECT_NEAR(back.e, v.e, tol_m);
      EXPECT_NEAR(back.n, v.n, tol_m);
      EXPECT_NEAR(back.u, v.u, tol_m);
    }
  }
}

// A target at the reference gives atan2 of signed zeros: elevation zero, azimuth 0 or +-pi.
TEST(LocalFrame, TargetAtReference) {
  const EcefPos refs[] = {{a_m, 0, 0}, {-a_m, 0, 0}, {-3885896.3951, 3559536.6261, 3581109.9740}};
  for (const EcefPos& r : refs) {
    SCOPED_TRACE(show(r));
    const EnuVec v = ecef_to_enu(r, r);
    EXPECT_EQ(v.e, 0.0);
    EXPECT_EQ(v.n, 0.0);
    EXPECT_EQ(v.u, 0.0);
    EXPECT_EQ(elevation_angle(r, r), 0.0);
    const double az = std::fabs(azimuth_angle(r, r));
    EXPECT_TRUE(az == 0.0 || az == std::numbers::pi) << az;
  }
}

// --- Against the rotation written out in one piece ----------------------------------------

// Every form of the frame (converted per call or once, rotation, elevation, azimuth) against
// the rotation written out in one piece, bit for bit.
TEST(LocalFrame, SameBitsAsThePlainRotation) {
  load_nav("brdc1820.10n");
  std::vector<EcefPos> targets;
  const int week = elvkit::elevcut::navfile::nav_store.current_week;
  for (double t = 345600; t <= 432000; t += 900) {
    for (int prn = 1; prn <= 32; ++prn) {
      if (elvkit::elevcut::ephemeris::select_ephemeris(prn, {week, t}, -1) != 0) {
        targets.push_back(elvkit::elevcut::orbit::sat_position(prn, {week, t}, 0));
      }
    }
  }
  Rng rng{32};
  for (int i = 0; i < 2000; ++i) {
    targets.push_back({rng.uniform(-3e7, 3e7), rng.uniform(-3e7, 3e7), rng.uniform(-3e7, 3e7)});
  }
  for (const EcefPos& r : test_receivers())
    targets.push_back(r);  // targets at the reference
  ASSERT_GT(targets.size(), 5000U);

  for (const EcefPos& receiver : test_receivers()) {
    const elvkit::localframe::LocalFrame frame = elvkit::localframe::local_frame(receiver);
    for (const EcefPos& target : targets) {
      SCOPED_TRACE("receiver " + std::to_string(receiver.x) + " " + std::to_string(receiver.y) +
                   " " + std::to_string(receiver.z));
      namespace lf = elvkit::localframe;
      namespace ts = elvkit::testsupport;
      const elvkit::EnuVec want = ts::plain_enu(target, receiver);
      const elvkit::EnuVec got = lf::ecef_to_enu(target, receiver);
      ASSERT_EQ(bits_of(got.e), bits_of(want.e));
      ASSERT_EQ(bits_of(got.n), bits_of(want.n));
      ASSERT_EQ(bits_of(got.u), bits_of(want.u));
      const double elevation = ts::plain_elevation(target, receiver);
      ASSERT_EQ(bits_of(lf::elevation_in_frame(target, frame)), bits_of(elevation));
      ASSERT_EQ(bits_of(lf::elevation_angle(target, receiver)), bits_of(elevation));
      ASSERT_EQ(bits_of(lf::azimuth_angle(target, receiver)),
                bits_of(ts::plain_azimuth(target, receiver)));
    }
  }
}

}  // namespace

// The azimuth in either range the caller asks for: the same direction, a whole turn apart
// for western targets, north exactly 0 in whole turns whatever the sign of a zero.
TEST(LocalFrame, AzimuthInEitherRange) {
  using elvkit::localframe::azimuth_of;
  using elvkit::localframe::AzimuthRange;
  struct Case {
    const char* what;
    EnuVec v;
    double signed_rad;
    double whole_rad;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"north", {0, 1, 0}, 0.0, 0.0},
      {"north, -0 east", {-0.0, 1, 0}, -0.0, 0.0},
      {"east", {1, 0, 0}, half_pi, half_pi},
      {"south, +0 east", {0.0, -1, 0}, pi, pi},
      {"south, -0 east", {-0.0, -1, 0}, -pi, pi},
      {"west", {-1, 0, 0}, -half_pi, 3 * half_pi},
      {"a hair west of north", {-1e-300, 1, 0}, -1e-300, 0.0},  // 2 pi - 1e-300 rounds to 2 pi
      {"zenith", {0, 0, 1}, 0.0, 0.0},
      {"zenith, signed zeros", {-0.0, -0.0, 1}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double s = azimuth_of(c.v, AzimuthRange::signed_half_turns);
    const double w = azimuth_of(c.v, AzimuthRange::whole_turn);
    EXPECT_EQ(bits_of(s), bits_of(c.signed_rad)) << s;
    EXPECT_EQ(bits_of(w), bits_of(c.whole_rad)) << w;
    EXPECT_GE(w, 0.0);
    EXPECT_LT(w, 2 * pi);
  }
}

// The frame of a geodetic position and its axes as row vectors describe the same frame as
// the one converted from ECEF: components within rounding of enu_in_frame.
TEST(LocalFrame, GeodeticFrameAndAxesAgreeWithTheEcefFrame) {
  using namespace elvkit::localframe;
  const double deg = std::numbers::pi / 180;
  const GeoPos sites[] = {
      {0, 0, 0},        {35 * deg, 139 * deg, 50},   {-89.5 * deg, -170 * deg, 3000},
      {90 * deg, 0, 0}, {-33 * deg, 180 * deg, -50}, {60 * deg, 25 * deg, 10000}};
  const EcefPos targets[] = {{15600000.0, -7540000.0, 20140000.0},
                             {-26560000.0, 0.0, 0.0},
                             {0, 0, 26000000.0},
                             {1000.0, 2000.0, -42000000.0}};
  for (const GeoPos& g : sites) {
    SCOPED_TRACE(std::to_string(g.lat / deg) + " " + std::to_string(g.lon / deg));
    const LocalFrame geo = local_frame(g);
    const LocalFrame ecef = local_frame(geo.origin);
    const Axes ax = axes_of(geo);
    for (const EcefPos& t : targets) {
      const EnuVec a = enu_in_frame(t, geo), b = enu_in_frame(t, ecef);
      const double d[3] = {t.x - geo.origin.x, t.y - geo.origin.y, t.z - geo.origin.z};
      const auto dot = [&](const double* r) { return r[0] * d[0] + r[1] * d[1] + r[2] * d[2]; };
      const double tol_m = 1e-7;  // of 4e7 m: a few units in the last place
      // The ECEF frame's latitude comes back from the single-step inverse, 2e-13 rad off at
      // 10 km: 1e-5 m at 4e7 m.
      const double round_trip_m = 1e-5;
      EXPECT_NEAR(a.e, b.e, round_trip_m);
      EXPECT_NEAR(a.n, b.n, round_trip_m);
      EXPECT_NEAR(a.u, b.u, round_trip_m);
      EXPECT_NEAR(dot(ax.east), a.e, tol_m);
      EXPECT_NEAR(dot(ax.north), a.n, tol_m);
      EXPECT_NEAR(dot(ax.up), a.u, tol_m);
    }
  }
}
