// The filters written the straightforward way, as the yardstick for geo2ecf and ecf2geo:
// fgets into the line buffer, a character-by-character field splitter, atof and printf.
// Built twice: with PLAIN_ECF2GEO 0 as plain_geo2ecf, with 1 as plain_ecf2geo.
#include <cstdio>
#include <cstdlib>

#include "elvkit/wgs84.hpp"

#ifndef PLAIN_ECF2GEO
#define PLAIN_ECF2GEO 0
#endif

namespace {

constexpr int buf_size = 256;
char line_buf[buf_size];
char field_buf[buf_size];
int field_pos = 0;

// The field splitter in its plain form: width >= 1 fixed width, else comma-separated;
// double quotes flip the comma rule and are dropped.
const char* next_field(int width) {
  const int limit = width >= 1 ? width : buf_size - 1;
  bool comma_rule = width < 1;
  int n = 0;
  int len = 0;
  bool comma = false;
  while (n < limit) {
    const char c = line_buf[field_pos + n];
    if (c == '\0' || c == '\n') break;
    if (c == ',' && comma_rule) {
      comma = true;
      break;
    }
    if (c == '"') {
      comma_rule = !comma_rule;
    } else {
      field_buf[len++] = c;
    }
    ++n;
  }
  field_pos += n + (comma ? 1 : 0);
  field_buf[len] = '\0';
  return field_buf;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs(PLAIN_ECF2GEO ? "ecf2geo - convert XYZ into LAT/LON/HGT.\n"
                             : "geo2ecf - convert LAT/LON/HGT into XYZ.\n",
               stdout);
    std::fputs("\n", stdout);
    std::fputs(PLAIN_ECF2GEO ? "usage: ecf2geo <in >out\n" : "usage: geo2ecf <in >out\n", stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  while (std::fgets(line_buf, buf_size, stdin) != nullptr) {
    field_pos = 0;
    const double t = std::atof(next_field(0));
    const double a = std::atof(next_field(0));
    const double b = std::atof(next_field(0));
    const double c = std::atof(next_field(0));
#if PLAIN_ECF2GEO
    const elvkit::GeoPos geo = elvkit::wgs84::ecef_to_geo({a, b, c});
    std::printf("%.3f,%.9f,%.9f,%.4f,%s\n", t, geo.lat / elvkit::pi * 180.0,
                geo.lon / elvkit::pi * 180.0, geo.hgt, next_field(256));
#else
    const elvkit::EcefPos xyz =
        elvkit::wgs84::geo_to_ecef({a / 180.0 * elvkit::pi, b / 180.0 * elvkit::pi, c});
    std::printf("%.3f,%.4f,%.4f,%.4f,%s\n", t, xyz.x, xyz.y, xyz.z, next_field(256));
#endif
  }
  return 0;
}
