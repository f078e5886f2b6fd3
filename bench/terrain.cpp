// Terrain horizons over a generated 30 m model (UTM 32N GeoTIFF written with GDAL on first
// use): "site FILE N" reads the model for a site and takes N site horizons over 20 km (time
// it with N = 0 and N = 1000 and take the difference); "model FILE THREADS" takes every
// cell's horizon of a 1000 x 1000 model over 20 km. Prints what it did and the memory held.
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "planner/dem.hpp"
#include "planner/terrain.hpp"

namespace {

using namespace elvkit;
using namespace elvkit::skyplan;

// Hills and valleys of a few hundred metres at several wavelengths, 30 m cells, centred on
// 46 N 9 E (UTM 32N: easting 500000, northing about 5094800).
void write_model(const std::string& path, int n) {
  GDALAllRegister();
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), n, n, 1, GDT_Float32, nullptr);
  const double cell = 30.0;
  double gt[6] = {500000 - n / 2 * cell, cell, 0, 5094800 + n / 2 * cell, 0, -cell};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH s = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(s, 32632);
  char* wkt = nullptr;
  OSRExportToWkt(s, &wkt);
  GDALSetProjection(ds, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(s);
  std::vector<float> row(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const double x = c * cell, y = r * cell;
      const double h = 800 + 400 * std::sin(x / 7000) * std::cos(y / 5000) +
                       150 * std::sin(x / 1300 + 1) * std::sin(y / 1700) +
                       40 * std::cos(x / 310 + y / 470);
      row[static_cast<std::size_t>(c)] = static_cast<float>(h);
    }
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, n, 1, row.data(), n, 1, GDT_Float32,
                     0, 0) != CE_None) {
      std::abort();
    }
  }
  GDALClose(ds);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_terrain site FILE N | model FILE THREADS\n");
    return 2;
  }
  const std::string mode = argv[1], file = argv[2];
  const long arg = std::atol(argv[3]);
  TerrainOptions opt;  // 1 degree, 20 km, 2 m
  if (mode == "site") {
    if (!std::filesystem::exists(file)) write_model(file, 1501);  // 45 km across
    const double lat = 46.0, lon = 9.0;
    const ElevationModel m = read_dem({file}, box_around(lat, lat, lon, lon, opt.radius_m));
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    for (long i = 0; i < arg; ++i) {
      // Sites a few cells apart, so that no two are the same.
      const double dl = static_cast<double>(i % 100) * 1e-4;
      sum += site_horizon(m, lat + dl, lon - dl, opt).elevation_rad[90];
    }
    const double s = seconds_since(t0);
    std::printf(
        "%ld site horizons over %.0f km, %zu x %zu cells (%.1f MB): %.3f ms each "
        "(check %.3f)\n",
        arg, opt.radius_m / 1000, m.cols, m.rows, static_cast<double>(m.bytes()) / 1e6,
        arg > 0 ? s / static_cast<double>(arg) * 1e3 : 0.0, sum);
    return 0;
  }
  if (mode == "model") {
    if (!std::filesystem::exists(file)) write_model(file, 1000);
    const ElevationModel m = read_dem({file});
    ThreadPool pool(static_cast<unsigned>(arg));
    const auto t0 = std::chrono::steady_clock::now();
    const ModelHorizons h = model_horizons(m, opt, pool);
    const double s = seconds_since(t0);
    std::printf(
        "%zu x %zu cells, %zu azimuths over %.0f km on %ld threads: %.2f s; model "
        "%.1f MB, horizons %.1f MB (check %d)\n",
        m.cols, m.rows, h.azimuths, opt.radius_m / 1000, arg, s,
        static_cast<double>(m.bytes()) / 1e6, static_cast<double>(h.bytes()) / 1e6,
        h.at(500500, 45));
    return 0;
  }
  return 2;
}
