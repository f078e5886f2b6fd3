// Plain reference models shared by the tests, the fuzz targets and the benchmarks: the
// straightforward code the fast paths must match. Written for clarity, not speed.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "elevcut/ephemeris.hpp"
#include "elvkit/gpstime.hpp"
#include "elvkit/localframe.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/textin.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::testsupport {

// One field and the cursor after it.
struct PlainCut {
  std::string text;
  int pos;
};

// The field splitter as a plain character loop over line (NUL-terminated) from pos on:
// width >= 1 fixed width, else comma-separated; double quotes flip the comma rule and are
// dropped; the field stops at NUL or LF, and a separating comma is stepped over.
inline PlainCut plain_field(const char* line, int pos, int width) {
  const int limit = width >= 1 ? width : textin::max_line_chars;
  bool comma_rule = width < 1;
  std::string text;
  int n = 0;
  bool comma = false;
  while (n < limit) {
    const char c = line[static_cast<std::size_t>(pos + n)];
    if (c == '\0' || c == '\n') break;
    if (c == ',' && comma_rule) {
      comma = true;
      break;
    }
    if (c == '"') {
      comma_rule = !comma_rule;
    } else {
      text.push_back(c);
    }
    ++n;
  }
  return {text, pos + n + (comma ? 1 : 0)};
}

// The local frame written out from the reference's geodetic position on every call, in
// one piece: rotation to east/north/up, then elevation and azimuth.
inline EnuVec plain_enu(EcefPos point, EcefPos reference) {
  const GeoPos geo = wgs84::ecef_to_geo(reference);
  const double sl = std::sin(geo.lon);
  const double cl = std::cos(geo.lon);
  const double sp = std::sin(geo.lat);
  const double cp = std::cos(geo.lat);
  const double dx = point.x - reference.x;
  const double dy = point.y - reference.y;
  const double dz = point.z - reference.z;
  return {(-dx) * sl + dy * cl, (-dx) * cl * sp - dy * sl * sp + dz * cp,
          dx * cl * cp + dy * sl * cp + dz * sp};
}

inline double plain_elevation(EcefPos target, EcefPos reference) {
  const EnuVec v = plain_enu(target, reference);
  return std::atan2(v.u, std::sqrt(v.e * v.e + v.n * v.n));
}

inline double plain_azimuth(EcefPos target, EcefPos reference) {
  const EnuVec v = plain_enu(target, reference);
  return std::atan2(v.e, v.n);
}

// The sweep written out literally: 51 passes, each recomputing every selection, position
// and elevation_angle and comparing it with its one mask. passes, when given, receives the
// number of passes made, so callers can check the mask walk itself.
inline sweep::Report sweep_51_passes(EcefPos receiver, double start, double stop, double step,
                                     std::size_t* passes = nullptr) {
  sweep::Report report{};
  std::size_t line = 0;
  for (double mask = 0.0; mask - 50.0 < 0.001; mask += 1.0) {
    std::int64_t epochs = 0;
    std::int64_t visible_total = 0;
    std::int64_t well_covered = 0;
    for (double t = start; t - stop < 0.001; t += step) {
      const GpsTime epoch{navfile::nav_store.current_week, t};
      int visible = 0;
      for (int prn = 1; prn <= 32; ++prn) {
        if (ephemeris::select_ephemeris(prn, epoch, -1) == 0) continue;
        const EcefPos sat = orbit::sat_position(prn, epoch, 0);
        if (plain_elevation(sat, receiver) > mask / 180 * 3.1415926535898) {
          ++visible;
        }
      }
      ++epochs;
      if (visible >= 4) ++well_covered;
      visible_total += visible;
    }
    report.at(line++) = {mask, epochs, visible_total, well_covered};  // at: a 52nd pass throws
  }
  if (passes != nullptr) *passes = line;
  return report;
}

// Empties the store and reads the navigation file at path into it; false when it cannot be
// opened (the store is then left empty).
inline bool load_nav_file(const std::string& path) {
  navfile::reset_store();
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return false;
  navfile::read_rinex_nav(in);
  std::fclose(in);
  return true;
}

}  // namespace elvkit::testsupport
