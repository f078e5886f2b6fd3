// Arbitrary bytes as an elevation model file (GDAL reads it, whatever its format). Nothing may
// crash or hang; a model that reads holds only heights in [-12000, 12000] m or holes, and a
// horizon from its centre is a list of elevations in [-90, 90] degrees.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "planner/dem.hpp"
#include "planner/terrain.hpp"

namespace {

namespace sp = elvkit::skyplan;

constexpr elvkit::fuzzsupport::Require require{"fuzz_dem"};

// GDAL opens files by name: the bytes in a file of their own, removed after.
struct TempFile {
  std::string path;
  explicit TempFile(const std::uint8_t* data, std::size_t size) {
    char name[] = "/tmp/fuzz_dem_XXXXXX";
    const int fd = mkstemp(name);
    require(fd >= 0, "no temporary file");
    path = name;
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = write(fd, data + done, size - done);
      require(n > 0, "temporary file not written");
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  ~TempFile() { unlink(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sp::dem_built()) return 0;
  const TempFile file(data, size);
  sp::ElevationModel m;
  try {
    // A small limit: a header may claim any size, and the reader must refuse it first.
    m = sp::read_dem({file.path}, std::nullopt, std::size_t{1} << 20);
  } catch (const sp::InputError&) {
    return 0;
  }
  require(m.cols * m.rows == m.z.size() && !m.z.empty(), "cells and heights disagree");
  for (const float h : m.z)
    require(std::isnan(h) || (h >= -12000 && h <= 12000), "a height out of range");
  const auto [lon, lat] = m.centre_lon_lat();
  if (!(std::isfinite(lon) && std::isfinite(lat) && std::abs(lat) <= 89)) return 0;
  sp::TerrainOptions opt;
  opt.radius_m = 2000;
  opt.azimuth_step_deg = 10;
  try {
    const sp::TerrainHorizon t = sp::site_horizon(m, lat, lon, opt);
    require(t.elevation_rad.size() == 36, "not one elevation per azimuth");
    for (const double e : t.elevation_rad)
      require(e >= -std::numbers::pi / 2 && e <= std::numbers::pi / 2, "an elevation out of range");
  } catch (const sp::InputError&) {
  }
  return 0;
}
