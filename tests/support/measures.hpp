#pragma once
// What the tests measure with: instants by calendar date, quantiles of errors and distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "elvkit/gnss/time.hpp"

namespace elvkit::testsupport {

// The instant (GPS time) of a calendar date and time of day; a date that is none fails the
// test and gives the GPS epoch.
inline gnss::Time at(int y, int mo, int d, int h = 0, int mi = 0, double s = 0.0) {
  const auto t = gnss::from_calendar(gnss::Calendar{y, mo, d, h, mi, s});
  if (!t) {
    ADD_FAILURE() << "no such date: " << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":"
                  << s;
    return gnss::Time{};
  }
  return *t;
}

// The q-quantile (0 <= q <= 1) of v, the value at the nearest rank; NaN when v is empty.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The distance (m) between two points whose x, y and z are in metres (gnss::Ecef, EcefPos).
template <typename Point>
double distance_m(const Point& a, const Point& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

}  // namespace elvkit::testsupport
