// Plain reference models shared by the tests, the fuzz targets and the benchmarks: the
// straightforward code the fast paths must match, written for clarity, not speed.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "elevcut/ephemeris.hpp"
#include "elevcut/gpstime.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/internal/textin.hpp"
#include "elvkit/localframe.hpp"
#include "elvkit/wgs84.hpp"
#include "tests/support/nav_store.hpp"

namespace elvkit::testsupport {

// elevcut's modules (navfile, orbit, sweep, ...) by their own names.
using namespace elvkit::elevcut;

// --- Line reader and field splitter --------------------------------------------------------

// One line as fgets(buf, 256, in) gives it on a text-mode stream, character by character:
// a CR directly before LF is dropped before the 255-character cut is counted. result is 0
// at the end of the input or on a read error (text then empty), else 1.
struct PlainLine {
  int result;
  std::string text;
};

inline PlainLine plain_read_line(std::FILE* in) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(textin::max_line_chars)) {
    int c = std::getc(in);
    if (c == EOF) {
      if (std::ferror(in) != 0) return {0, ""};
      break;
    }
    if (c == '\r') {
      const int next = std::getc(in);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, in);
      } else if (std::ferror(in) != 0) {
        return {0, ""};
      } else {
        text.push_back('\r');
        break;
      }
    }
    text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return {text.empty() ? 0 : 1, text};
}

// The field splitter as a plain character loop over line (NUL-terminated, at least pos
// characters) from pos on: width >= 1 fixed width, else comma-separated; double quotes flip
// the comma rule and are dropped; the field stops at NUL or LF, and a separating comma is
// stepped over. Writes the field NUL-terminated to field (room for 256 characters) and
// returns the cursor after it.
inline int plain_field_into(const char* line, int pos, int width, char* field) {
  const int limit = width >= 1 ? width : textin::max_line_chars;
  bool comma_rule = width < 1;
  int n = 0;
  int len = 0;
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
      field[len++] = c;
    }
    ++n;
  }
  field[len] = '\0';
  return pos + n + (comma ? 1 : 0);
}

// One field and the cursor after it.
struct PlainCut {
  std::string text;
  int pos;
};

inline PlainCut plain_field(const char* line, int pos, int width) {
  char field[textin::buf_size];
  const int after = plain_field_into(line, pos, width, field);
  return {field, after};
}

// --- Filters ---------------------------------------------------------------------------------

// One filter line the straightforward way: line (a NUL-terminated buffer of 256 characters)
// cut by the plain splitter, atof per field, printf of the converted numbers and the rest.
// to_geo: ecf2geo, else geo2ecf.
inline void plain_convert_line(std::FILE* out, const char* line, bool to_geo) {
  char field[textin::buf_size];
  int pos = plain_field_into(line, 0, 0, field);
  const double t = std::atof(field);
  pos = plain_field_into(line, pos, 0, field);
  const double a = std::atof(field);
  pos = plain_field_into(line, pos, 0, field);
  const double b = std::atof(field);
  pos = plain_field_into(line, pos, 0, field);
  const double c = std::atof(field);
  plain_field_into(line, pos, 256, field);
  if (to_geo) {
    const GeoPos geo = wgs84::ecef_to_geo({a, b, c});
    std::fprintf(out, "%.3f,%.9f,%.9f,%.4f,%s\n", t, geo.lat / 3.1415926535898 * 180,
                 geo.lon / 3.1415926535898 * 180, geo.hgt, field);
  } else {
    const EcefPos xyz =
        wgs84::geo_to_ecef({a / 180 * 3.1415926535898, b / 180 * 3.1415926535898, c});
    std::fprintf(out, "%.3f,%.4f,%.4f,%.4f,%s\n", t, xyz.x, xyz.y, xyz.z, field);
  }
}

// A whole filter the straightforward way: plain reader, then plain_convert_line per line.
inline void plain_filter(std::FILE* in, std::FILE* out, bool to_geo) {
  for (PlainLine l = plain_read_line(in); l.result != 0; l = plain_read_line(in)) {
    char line[textin::buf_size] = {};
    for (std::size_t i = 0; i < l.text.size(); ++i)
      line[i] = l.text[i];
    plain_convert_line(out, line, to_geo);
  }
}

inline void plain_geo2ecf(std::FILE* in, std::FILE* out) {
  plain_filter(in, out, false);
}
inline void plain_ecf2geo(std::FILE* in, std::FILE* out) {
  plain_filter(in, out, true);
}

// --- Orbit ---------------------------------------------------------------------------------

// The broadcast orbit written out literally: every value fetched with eph_value where it is
// used, ten Kepler steps, no terms kept between calls.
inline EcefPos plain_sat_position(int prn, GpsTime t, double range) {
  using ephemeris::eph_value;
  namespace idx = navfile::idx;
  const double we = orbit::earth_rotation_rad_s;
  const double week_s = (t.week - eph_value(prn, idx::gps_week)) * 604800.0;
  const double tr = week_s + t.sec - eph_value(prn, idx::toe);
  const double tk = tr - range / orbit::speed_of_light_m_s;
  const double sqrt_a = eph_value(prn, idx::sqrt_a);
  const double n =
      std::sqrt(orbit::gm_m3_s2) / sqrt_a / sqrt_a / sqrt_a + eph_value(prn, idx::delta_n);
  const double m = eph_value(prn, idx::m0) + n * tk;
  const double e = eph_value(prn, idx::ecc);
  double ea = m;
  for (int i = 0; i < 10; ++i)
    ea = m + e * std::sin(ea);
  const double a = eph_value(prn, idx::sqrt_a) * eph_value(prn, idx::sqrt_a);
  const double r0 = a * (1.0 - e * std::cos(ea));
  const double nu = std::atan2(std::sqrt(1.0 - e * e) * std::sin(ea), std::cos(ea) - e);
  const double phi = nu + eph_value(prn, idx::omega);
  const double s2 = std::sin(2.0 * phi);
  const double c2 = std::cos(2.0 * phi);
  const double u = phi + (eph_value(prn, idx::cus) * s2 + eph_value(prn, idx::cuc) * c2);
  const double r = r0 + (eph_value(prn, idx::crs) * s2 + eph_value(prn, idx::crc) * c2);
  const double inc = eph_value(prn, idx::i0) +
                     (eph_value(prn, idx::cis) * s2 + eph_value(prn, idx::cic) * c2) +
                     eph_value(prn, idx::idot) * tk;
  const double xp = r * std::cos(u);
  const double yp = r * std::sin(u);
  const double node = eph_value(prn, idx::omega0) + (eph_value(prn, idx::omega_dot) - we) * tr -
                      we * eph_value(prn, idx::toe);
  return {xp * std::cos(node) - yp * std::cos(inc) * std::sin(node),
          xp * std::sin(node) + yp * std::cos(inc) * std::cos(node), yp * std::sin(inc)};
}

// --- Local frame -----------------------------------------------------------------------------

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

// --- Sweep -----------------------------------------------------------------------------------

// The sweep written out literally: 51 passes, each recomputing every selection, position
// and elevation and comparing it with its one mask. passes, when given, receives the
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
        const EcefPos sat = plain_sat_position(prn, epoch, 0);
        if (plain_elevation(sat, receiver) > mask / 180 * 3.1415926535898) {
          ++visible;
        }
      }
      ++epochs;
      if (visible >= 4) ++well_covered;
      visible_total += visible;
    }
    if (line < report.size()) report[line] = {mask, epochs, visible_total, well_covered};
    ++line;
  }
  if (passes != nullptr) *passes = line;
  return report;
}

// The same counts as sweep_51_passes with each satellite-epoch computed once, the literal
// way, and compared with every mask in turn: for the wide tables, where 51 passes would
// only repeat the same states.
inline sweep::Report sweep_states_once(EcefPos receiver, double start, double stop, double step) {
  sweep::Report report{};
  std::size_t count = 0;
  for (double mask = 0.0; mask - 50.0 < 0.001; mask += 1.0)
    report.at(count++) = {mask, 0, 0, 0};
  for (double t = start; t - stop < 0.001; t += step) {
    const GpsTime epoch{navfile::nav_store.current_week, t};
    double elevation[32];
    bool seen[32] = {};
    for (int prn = 1; prn <= 32; ++prn) {
      if (ephemeris::select_ephemeris(prn, epoch, -1) == 0) continue;
      seen[prn - 1] = true;
      elevation[prn - 1] = plain_elevation(plain_sat_position(prn, epoch, 0), receiver);
    }
    for (sweep::MaskLine& line : report) {
      int visible = 0;
      for (int p = 0; p < 32; ++p) {
        if (seen[p] && elevation[p] > line.mask_deg / 180 * 3.1415926535898) ++visible;
      }
      ++line.epochs;
      if (visible >= 4) ++line.well_covered;
      line.visible_total += visible;
    }
  }
  return report;
}

// The first difference between two reports, as "mask <m>: epochs 3 against 4"; empty when
// they agree line for line.
inline std::string report_difference(const sweep::Report& got, const sweep::Report& want) {
  for (std::size_t m = 0; m < got.size(); ++m) {
    const sweep::MaskLine& g = got[m];
    const sweep::MaskLine& w = want[m];
    const auto differs = [m](const char* what, double a, double b) {
      return "mask " + std::to_string(m) + ": " + what + " " + std::to_string(a) + " against " +
             std::to_string(b);
    };
    if (g.mask_deg != w.mask_deg) return differs("angle", g.mask_deg, w.mask_deg);
    if (g.epochs != w.epochs) {
      return differs("epochs", static_cast<double>(g.epochs), static_cast<double>(w.epochs));
    }
    if (g.visible_total != w.visible_total) {
      return differs("visible total", static_cast<double>(g.visible_total),
                     static_cast<double>(w.visible_total));
    }
    if (g.well_covered != w.well_covered) {
      return differs("well covered", static_cast<double>(g.well_covered),
                     static_cast<double>(w.well_covered));
    }
  }
  return {};
}

// --- Navigation files ------------------------------------------------------------------------

// Empties the store and reads the navigation file at path into it; false when it cannot be
// opened (the store is then left empty).
inline bool load_nav_file(const std::string& path) {
  testsupport::reset_store();
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return false;
  navfile::read_rinex_nav(in);
  std::fclose(in);
  return true;
}

}  // namespace elvkit::testsupport
