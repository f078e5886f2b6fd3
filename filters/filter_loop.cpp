#include "filter_loop.hpp"

#include <cstdlib>

#include "textin.hpp"
#include "wgs84.hpp"

namespace elvkit::filters {

namespace {

// Width that takes whatever is left of the line.
constexpr int rest_width = 256;

// The number at the start of the next comma field, 0 when there is none. Same parse as
// atof, but strtod is defined for out-of-range values (it gives +-HUGE_VAL or 0).
double next_number() { return std::strtod(textin::next_field(0), nullptr); }

void print_help(const std::array<const char*, 4>& lines, std::FILE* out) {
  for (const char* line : lines) std::fputs(line, out);
}

}  // namespace

void print_geo2ecf_help(std::FILE* out) { print_help(geo2ecf_help, out); }
void print_ecf2geo_help(std::FILE* out) { print_help(ecf2geo_help, out); }

void run_geo2ecf(std::FILE* in, std::FILE* out) {
  while (textin::read_line(in) != 0) {
    // Fields are converted in the order they stand: each call overwrites field_buf.
    const double time_tag = next_number();
    const double lat = deg_to_rad(next_number());
    const double lon = deg_to_rad(next_number());
    const double hgt = next_number();
    const EcefPos xyz = wgs84::geo_to_ecef({lat, lon, hgt});
    std::fprintf(out, "%.3f,%.4f,%.4f,%.4f,%s\n", time_tag, xyz.x, xyz.y, xyz.z,
                 textin::next_field(rest_width));
  }
}

void run_ecf2geo(std::FILE* in, std::FILE* out) {
  while (textin::read_line(in) != 0) {
    const double time_tag = next_number();
    const double x = next_number();
    const double y = next_number();
    const double z = next_number();
    const GeoPos geo = wgs84::ecef_to_geo({x, y, z});
    std::fprintf(out, "%.3f,%.9f,%.9f,%.4f,%s\n", time_tag, rad_to_deg(geo.lat),
                 rad_to_deg(geo.lon), geo.hgt, textin::next_field(rest_width));
  }
}

}  // namespace elvkit::filters
