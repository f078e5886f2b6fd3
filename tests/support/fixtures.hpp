// Small GoogleTest fixtures shared by the unit tests: the shipped navigation files and
// receiver positions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/reference_models.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::testsupport {

// Empties the store and reads tests/data/<name> into it; fails the test when it cannot.
inline void load_nav(const char* name) {
  const std::string path = std::string(TEST_DATA_DIR) + "/" + name;
  ASSERT_TRUE(load_nav_file(path)) << path;
}

// ECEF position (m) of a receiver given in degrees and metres.
inline EcefPos receiver_at(double lat_deg, double lon_deg, double hgt_m) {
  return wgs84::geo_to_ecef({deg_to_rad(lat_deg), deg_to_rad(lon_deg), hgt_m});
}

}  // namespace elvkit::testsupport
