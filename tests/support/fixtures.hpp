// GoogleTest helpers shared by the unit tests: the shipped data files and receiver positions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elvkit/wgs84.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/reference_models.hpp"

namespace elvkit::testsupport {

// Empties the store and reads tests/data/<name> into it; fails the test when it cannot.
inline void load_nav(const char* name) {
  const std::string path = data_path(name);
  ASSERT_TRUE(load_nav_file(path)) << path;
}

// ECEF position (m) of a receiver given in degrees and metres.
inline EcefPos receiver_at(double lat_deg, double lon_deg, double hgt_m) {
  return wgs84::geo_to_ecef({gps_deg_to_rad(lat_deg), gps_deg_to_rad(lon_deg), hgt_m});
}

// Receivers where the frame and the sweep meet their edge cases: ordinary sites, the poles,
// the equator at both ends of the longitudes, high up, the centre of the Earth, the polar
// axis, the equator's surface and a point far outside.
inline const std::vector<EcefPos>& test_receivers() {
  static const std::vector<EcefPos> r = {
      receiver_at(35, 139, 50),
      receiver_at(-33.865, 151.209, 58.2),
      receiver_at(90, 0, 0),
      receiver_at(-90, 45, 3000),
      receiver_at(0, 0, 0),
      receiver_at(0, 180, -100),
      receiver_at(64.1, -21.9, 20000),
      EcefPos{0, 0, 0},
      EcefPos{0, 0, 6356752.3142},
      EcefPos{6378137, 0, 0},
      EcefPos{-2e7, 1e7, 5e6},
  };
  return r;
}

}  // namespace elvkit::testsupport
