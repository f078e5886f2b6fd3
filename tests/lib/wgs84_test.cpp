#include "elvkit/wgs84.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using elvkit::EcefPos;
using elvkit::GeoPos;
using elvkit::wgs84::ecef_to_geo;
using elvkit::wgs84::geo_to_ecef;
namespace w = elvkit::wgs84;

constexpr double half_pi =
    elvkit::gps_pi / 2.0;  // the GPS documents' pi, not the full-precision one

TEST(Wgs84Constants, AreTheDoublesOfTheDefiningValues) {
  EXPECT_EQ(w::semi_major_axis_m, 6378137.0);
  EXPECT_EQ(w::flattening, 0.0033528106647474805);
  EXPECT_EQ(w::semi_minor_axis_m, 6356752.314245179);
  EXPECT_EQ((2.0 - w::flattening) * w::flattening, 0.0066943799901413165);
  EXPECT_EQ(w::eccentricity, std::sqrt((2.0 - w::flattening) * w::flattening));
  EXPECT_EQ(w::eccentricity, 0.08181919084262149);
  EXPECT_EQ(w::eccentricity_sq, 0.006694379990141316);
  // The stored square is the next double below the product, so writing the constant as that
  // product would fail here.
  EXPECT_EQ(w::eccentricity_sq, std::nextafter((2.0 - w::flattening) * w::flattening, 0.0));
  EXPECT_EQ(w::axes_sq_diff_m2, 272331606107.5547);
  // These quotients equal the squared eccentricity times a, and that same value times a/b; they
  // are pinned because dividing adds a rounding of its own.
  EXPECT_EQ(w::axes_sq_diff_m2 / w::semi_minor_axis_m, 42841.31151331357);
  EXPECT_EQ(w::axes_sq_diff_m2 / w::semi_major_axis_m, 42697.67270717996);
}

TEST(GeoToEcef, KnownPoints) {
  const EcefPos origin = geo_to_ecef({0.0, 0.0, 0.0});
  EXPECT_EQ(origin.x, 6378137.0);
  EXPECT_EQ(origin.y, 0.0);
  EXPECT_EQ(origin.z, 0.0);

  // A longitude of 2.4 rad lies in the second quadrant, so x must come out negative and y
  // positive.
  const EcefPos p = geo_to_ecef({0.6, 2.4, 50.0});
  EXPECT_NEAR(p.x, -3885896.3951, 1e-4);
  EXPECT_NEAR(p.y, 3559536.6261, 1e-4);
  EXPECT_NEAR(p.z, 3581109.9740, 1e-4);
}

TEST(EcefToGeo, KnownPoints) {
  const GeoPos g = ecef_to_geo(geo_to_ecef({0.6, 2.4, 50.0}));
  EXPECT_NEAR(g.lat, 0.6, 1e-15);
  EXPECT_NEAR(g.lon, 2.4, 1e-15);
  EXPECT_NEAR(g.hgt, 50.0, 1e-8);

  const GeoPos east = ecef_to_geo({6378137.0, 0.0, 0.0});
  EXPECT_EQ(east.lat, 0.0);
  EXPECT_EQ(east.lon, 0.0);
  EXPECT_EQ(east.hgt, 0.0);

  // The sign of the zero y matters: atan2 gives +pi for +0.0 and -pi for -0.0 when x is negative.
  const GeoPos west = ecef_to_geo({-6378137.0, 0.0, 0.0});
  EXPECT_EQ(west.lat, 0.0);
  EXPECT_EQ(west.lon, std::numbers::pi);  // atan2(0, -x), full precision
  EXPECT_EQ(west.hgt, 0.0);
}

TEST(EcefToGeo, OriginWithEverySignOfZero) {
  for (int signs = 0; signs < 8; ++signs) {
    // Bits 0, 1 and 2 pick the signs of x, y and z: signs = 5 gives (-0.0, 0.0, -0.0).
    const EcefPos p{(signs & 1) != 0 ? -0.0 : 0.0, (signs & 2) != 0 ? -0.0 : 0.0,
                    (signs & 4) != 0 ? -0.0 : 0.0};
    SCOPED_TRACE(signs);
    const GeoPos g = ecef_to_geo(p);
    EXPECT_EQ(g.lat, 0.0);
    // A bare atan2(0.0, -0.0) would be pi, so the origin cannot take its longitude from it.
    EXPECT_EQ(g.lon, 0.0);
    // The centre counts as lying below the equator, one semi-major axis deep, not below a pole.
    EXPECT_EQ(g.hgt, -6378137.0);
  }
}

TEST(EcefToGeo, PolarAxisGivesTheDistanceFromThePole) {
  struct Case {
    EcefPos pos;
    double lat;
    double hgt;
  };
  const double b = w::semi_minor_axis_m;
  const std::vector<Case> cases = {
      {{0.0, 0.0, b}, half_pi, 0.0},
      {{0.0, 0.0, -b}, -half_pi, 0.0},
      {{-0.0, 0.0, b + 1000.0}, half_pi, 1000.0},
      {{0.0, -0.0, -(b + 1000.0)}, -half_pi, 1000.0},
      {{-0.0, -0.0, 1.0}, half_pi, 1.0 - b},
      {{0.0, 0.0, -2.0e7}, -half_pi, 2.0e7 - b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos.z);
    const GeoPos g = ecef_to_geo(c.pos);
    // The latitude must match half of gps_pi exactly; half of std::numbers::pi is a different
    // double.
    EXPECT_EQ(g.lat, c.lat);
    // Unlike at the origin, signed zeros count here: x = -0.0 with y = 0.0 gives pi.
    EXPECT_EQ(g.lon, std::atan2(c.pos.y, c.pos.x));
    EXPECT_EQ(g.hgt, c.hgt);
  }
}

TEST(EcefToGeo, NanPropagates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const EcefPos p : {EcefPos{nan, 0.0, 0.0}, EcefPos{0.0, nan, 1.0}, EcefPos{0.0, 0.0, nan},
                          EcefPos{1.0, 2.0, nan}}) {
    const GeoPos g = ecef_to_geo(p);
    // Longitude is left unchecked, since two of the inputs have ordinary x and y.
    EXPECT_TRUE(std::isnan(g.lat));
    EXPECT_TRUE(std::isnan(g.hgt));
  }
  const EcefPos e = geo_to_ecef({nan, 0.0, 0.0});
  EXPECT_TRUE(std::isnan(e.x) && std::isnan(e.y) && std::isnan(e.z));
}

// geo_to_ecef then ecef_to_geo over a grid; the single step loses accuracy with height, as
// the contract in wgs84.hpp states band by band.
TEST(GeoEcefRoundTrip, GridOfLatitudesLongitudesHeights) {
  struct Band {
    std::vector<double> heights_m;
    double hgt_tol_m;
    double lat_tol_rad;
  };
  const std::vector<Band> bands = {
      {{-10000.0, -1000.0, 0.0, 50.0, 1000.0, 10000.0}, 2e-6, 2e-13},
      {{50e3, 100e3}, 2e-4, 2e-11},
      {{100e3, 1000e3}, 1e-2, 1e-9},
      {{5000e3, 10000e3, 20000e3}, 0.3, 1e-8},
      {{36000e3, 100000e3}, 0.4, 1e-8},
  };
  for (const Band& band : bands) {
    for (double hgt : band.heights_m) {
      // Latitudes in degrees from -89.999 to 89.999; the poles themselves are off the grid
      // (on the axis the latitude overshoots pi/2 and the height is lost).
      for (int lat_step = -18; lat_step <= 18; ++lat_step) {
        const double lat_deg = lat_step == 18 ? 89.999 : lat_step == -18 ? -89.999 : 5.0 * lat_step;
        for (int lon_deg = -180; lon_deg <= 180; lon_deg += 15) {
          const double lat = elvkit::gps_deg_to_rad(lat_deg);
          const double lon = elvkit::gps_deg_to_rad(lon_deg);
          const GeoPos g = ecef_to_geo(geo_to_ecef({lat, lon, hgt}));
          SCOPED_TRACE(::testing::Message()
                       << "lat " << lat_deg << " lon " << lon_deg << " hgt " << hgt);
          EXPECT_NEAR(g.hgt, hgt, band.hgt_tol_m);
          EXPECT_NEAR(g.lat, lat, band.lat_tol_rad);
          // Longitude comes back exactly up to a turn (lon 180 deg exceeds pi slightly).
          EXPECT_NEAR(std::remainder(g.lon - lon, 2.0 * std::numbers::pi), 0.0, 1e-15);
        }
      }
    }
  }
}

}  // namespace

// Near the polar axis the single step's height is p / cos(lat) - N with cos(lat) about
// p / N, so the latitude's rounding (1e-16 rad) costs about 4e-3 m^2 / p of height, p the
// distance from the axis in metres. Points built in long double from a known height; the
// band tolerances are the figures the README gives.
TEST(EcefToGeo, HeightNearThePolarAxisLosesAccuracyAsOneOverTheDistance) {
  const long double a = w::semi_major_axis_m;
  const long double e2 = w::eccentricity_sq;
  struct Band {
    double axis_m;  // distance of the points from the polar axis
    double hgt_tol_m;
  };
  const std::vector<Band> bands = {
      {1e5, 2e-6},  // about 0.9 degrees from the pole: as anywhere on the ground
      {1e3, 6e-6}, {1e2, 6e-5}, {10.0, 6e-4}, {1.0, 6e-3}, {1e-2, 0.6},
  };
  for (const Band& band : bands) {
    double worst = 0.0;
    for (const double hgt : {-1000.0, 0.0, 1000.0, 10000.0}) {
      for (const double lon_deg : {0.0, 30.0, 77.0, 145.0, -100.0}) {
        for (const double sign : {1.0, -1.0}) {
          // The latitude whose point is axis_m from the axis at this height.
          long double lat = std::acos(static_cast<long double>(band.axis_m) / (a + hgt));
          for (int i = 0; i < 4; ++i) {
            const long double n = a / std::sqrt(1.0L - e2 * std::sin(lat) * std::sin(lat));
            lat = std::acos(static_cast<long double>(band.axis_m) / (n + hgt));
          }
          lat *= sign;
          const long double n = a / std::sqrt(1.0L - e2 * std::sin(lat) * std::sin(lat));
          const long double lon =
              static_cast<long double>(lon_deg) * std::numbers::pi_v<long double> / 180.0L;
          const EcefPos p{static_cast<double>((n + hgt) * std::cos(lat) * std::cos(lon)),
                          static_cast<double>((n + hgt) * std::cos(lat) * std::sin(lon)),
                          static_cast<double>(((1.0L - e2) * n + hgt) * std::sin(lat))};
          worst = std::max(worst, std::fabs(ecef_to_geo(p).hgt - hgt));
        }
      }
    }
    SCOPED_TRACE(::testing::Message() << band.axis_m << " m from the axis");
    EXPECT_LE(worst, band.hgt_tol_m);
    // And the loss is real, not an artefact of the points: within a factor of 20.
    if (band.axis_m <= 10.0) {
      EXPECT_GT(worst, band.hgt_tol_m / 20.0);
    }
  }
}

// ecef_to_geo_any_scale: the single step's own doubles wherever its squares are in range,
// and far points that keep their direction where ecef_to_geo's squares overflow.
TEST(EcefToGeoAnyScale, SameBitsInRangeAndTheDirectionBeyond) {
  for (const double r : {-1e7, -6378137.0, -1.0, 0.0, 1e-100, 1.0, 6356752.0, 4.2e7, 1e100}) {
    for (const EcefPos p : {EcefPos{r, 0.5 * r, -0.3 * r}, EcefPos{0.0, 0.0, r},
                            EcefPos{r, -r, 2.0 * r}, EcefPos{1e-3 * r, 0.0, r}}) {
      const GeoPos want = ecef_to_geo(p);
      const GeoPos got = w::ecef_to_geo_any_scale(p);
      SCOPED_TRACE(::testing::Message() << p.x << ' ' << p.y << ' ' << p.z);
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
    }
  }
  struct Far {
    EcefPos pos;
    double lat_deg, lon_deg, hgt_m;  // far out the geodetic direction is the geocentric one
  };
  const double r3 = std::sqrt(3.0);
  const std::vector<Far> far = {
      {{1e160, 1e160, 1e160}, 35.264389682754654, 45.0, r3 * 1e160},
      {{-1e200, 0.0, -1e200}, -45.0, 180.0, std::sqrt(2.0) * 1e200},
      {{0.0, 1e306, 1e306}, 45.0, 90.0, std::sqrt(2.0) * 1e306},
      {{1e155, 0.0, 0.0}, 0.0, 0.0, 1e155},
      {{0.0, 0.0, -1e305}, -90.0, 0.0, 1e305},   // on the axis
      {{1e-200, 0.0, 1e305}, 90.0, 0.0, 1e305},  // next to it
  };
  for (const Far& f : far) {
    SCOPED_TRACE(::testing::Message() << f.pos.x << ' ' << f.pos.y << ' ' << f.pos.z);
    const GeoPos g = w::ecef_to_geo_any_scale(f.pos);
    EXPECT_NEAR(elvkit::gps_rad_to_deg(g.lat), f.lat_deg, 1e-12);
    EXPECT_NEAR(elvkit::gps_rad_to_deg(g.lon), f.lon_deg, 1e-12);
    EXPECT_NEAR(g.hgt / f.hgt_m, 1.0, 1e-14);
  }
}
