// Terrain horizons: models written with GDAL whose horizons are known in closed form, in
// degrees and in a projected system, with holes and as tiles; the sweep of every cell
// against the rays of one; the horizon file read back; hostile rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "elvkit/localframe.hpp"
#include "elvkit/wgs84.hpp"
#include "planner/dem.hpp"
#include "planner/input.hpp"
#include "planner/terrain.hpp"

#ifdef ELVKIT_TEST_GDAL
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#endif

namespace {

using namespace elvkit;
using namespace elvkit::skyplan;
constexpr double deg = std::numbers::pi / 180.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TerrainModel, HeightsInterpolateAndHolesTakeTheNearestValue) {
  ElevationModel m;
  m.cols = 3;
  m.rows = 2;
  m.z = {0, 10, 20, 30, 40, static_cast<float>(nan)};
  const struct {
    double px, py, want;
  } cases[] = {
      {0.5, 0.5, 0},    {1.0, 0.5, 5},   {1.0, 1.0, 20},  // bilinear
      {2.2, 1.4, 40},                                     // (2,1) is a hole: nearest valid
      {2.4, 1.5, 40},                                     // in the hole: its neighbour
      {2.5, 1.5, nan},                                    // at the hole's centre: none
      {0.2, 0.5, 0},                                      // past the edge: the edge cell
      {-0.6, 0.5, nan}, {3.6, 1.0, nan}, {nan, 0.5, nan}, {1e300, 0.5, nan},
  };
  for (const auto& c : cases) {
    const double h = m.height_at(c.px, c.py);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(h)) << c.px << "," << c.py;
    } else {
      EXPECT_NEAR(h, c.want, 1e-9) << c.px << "," << c.py;
    }
  }
}

TEST(TerrainModel, HillshadeOfPlanesInClosedForm) {
  // One-arc-second cells on WGS-84 around 46 N, 9 E; a plane rising ge per metre east and gn
  // north faces the sun from azimuth 315 at 45 degrees by (ge / 2 - gn / 2 + 1 / sqrt 2) over
  // the normal's length.
  const double lat = 46.0, lon = 9.0, d = 1.0 / 3600;
  const double m_lat = 111150.0, m_lon = 111150.0 * std::cos(lat * std::numbers::pi / 180);
  for (const auto& [ge, gn] :
       {std::pair{0.0, 0.0}, std::pair{-0.3, 0.3}, std::pair{0.5, 0.0}, std::pair{0.2, -0.6}}) {
    ElevationModel m;
    m.cols = m.rows = 41;
    m.geo = {lon - 20.5 * d, d, 0, lat + 20.5 * d, 0, -d};
    for (std::size_t r = 0; r < m.rows; ++r)
      for (std::size_t c = 0; c < m.cols; ++c)
        m.z.push_back(static_cast<float>(1000 + ge * (static_cast<double>(c) - 20) * d * m_lon -
                                         gn * (static_cast<double>(r) - 20) * d * m_lat));
    const std::array<double, 2> lons{lon, lon + 5 * d}, lats{lat, lat - 3 * d};
    const auto shade = hillshade(m, lons, lats);
    const double want =
        std::max(0.0, (ge / 2 - gn / 2 + std::sqrt(0.5)) / std::sqrt(ge * ge + gn * gn + 1));
    for (const double v : shade)
      EXPECT_NEAR(v, want, 0.01) << ge << " " << gn;
  }
}

TEST(TerrainOptions, BadValuesNameTheOption) {
  const struct {
    TerrainOptions opt;
    const char* names;
  } cases[] = {{{0.7, 20000, 2, 0.13}, "--dem-azimuth-step"},
               {{0.0, 20000, 2, 0.13}, "--dem-azimuth-step"},
               {{1.0, 0, 2, 0.13}, "--dem-radius"},
               {{1.0, 20000, -1, 0.13}, "--antenna-height"},
               {{1.0, 20000, nan, 0.13}, "--antenna-height"}};
  for (const auto& c : cases) {
    try {
      check_terrain_options(c.opt);
      ADD_FAILURE() << c.names;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(check_terrain_options({0.5, 20000, 2, 0.13}));
}

TEST(TerrainHorizonFile, WrittenAndReadBack) {
  TerrainHorizon t;
  t.azimuth_step_rad = 90 * deg;
  t.elevation_rad = {1.2345 * deg, -0.042 * deg, 30 * deg, -90 * deg};
  const std::string text = horizon_text(t.horizon(), "terrain of test.tif at 46,7");
  const Horizon back = parse_horizon(text, "written.txt");
  ASSERT_EQ(back.points().size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(back.points()[k].azimuth_rad, static_cast<double>(k) * 90 * deg, 1e-9);
    EXPECT_NEAR(back.points()[k].elevation_rad, t.elevation_rad[k], 0.0006 * deg);
  }
  EXPECT_NEAR(back.elevation_at(45 * deg), (1.2345 - 0.042) / 2 * deg, 0.001 * deg);
}

#ifdef ELVKIT_TEST_GDAL

std::filesystem::path temp_dir() {
  auto d = std::filesystem::temp_directory_path() /
           ("terrain_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(d);
  return d;
}

// The curvature term 1 / 2R of a line of sight at lat_deg with standard refraction.
double kappa_at(double lat_deg) {
  return 0.5 / effective_radius_m(lat_deg, 0.13);
}

// A reference system of GDAL by EPSG code, as WKT.
std::string wkt_of(int epsg) {
  OGRSpatialReferenceH s = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(s, epsg);
  char* w = nullptr;
  OSRExportToWkt(s, &w);
  std::string out = w;
  CPLFree(w);
  OSRDestroySpatialReference(s);
  return out;
}

// Where a model is and how its cells are laid.
struct Layout {
  int epsg;                  // 4326 (degrees) or 32632 (UTM 32N, metres)
  std::array<double, 6> gt;  // geotransform
  int cols, rows;
};

// A site at (lat, lon) in the middle of a layout of cols x rows cells of about 30 m, the site
// at a cell centre on the central meridian of UTM 32N (9 E), where grid north is north.
Layout layout_around(int epsg, double lat, double lon, int cols, int rows) {
  if (epsg == 4326) {
    const double d = 1.0 / 3600;  // one arc second
    return {
        epsg, {lon - (cols / 2 + 0.5) * d, d, 0, lat + (rows / 2 + 0.5) * d, 0, -d}, cols, rows};
  }
  OGRSpatialReferenceH w = OSRNewSpatialReference(nullptr), u = OSRNewSpatialReference(nullptr);
  OSRSetWellKnownGeogCS(w, "WGS84");
  OSRImportFromEPSG(u, epsg);
  OSRSetAxisMappingStrategy(w, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(u, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(w, u);
  double x = lon, y = lat;
  OCTTransform(ct, 1, &x, &y, nullptr);
  OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(w);
  OSRDestroySpatialReference(u);
  const double d = 30.0;
  return {epsg, {x - (cols / 2 + 0.5) * d, d, 0, y + (rows / 2 + 0.5) * d, 0, -d}, cols, rows};
}

// East and north (m, in the site's tangent plane) of every cell centre, row-major.
std::vector<std::array<double, 2>> tangent_coords(const Layout& l, double lat, double lon) {
  std::vector<double> x, y;
  for (int r = 0; r < l.rows; ++r) {
    for (int c = 0; c < l.cols; ++c) {
      x.push_back(l.gt[0] + (c + 0.5) * l.gt[1]);
      y.push_back(l.gt[3] + (r + 0.5) * l.gt[5]);
    }
  }
  if (l.epsg != 4326) {
    OGRSpatialReferenceH w = OSRNewSpatialReference(nullptr), u = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(w, "WGS84");
    OSRImportFromEPSG(u, l.epsg);
    OSRSetAxisMappingStrategy(w, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(u, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(u, w);
    OCTTransform(ct, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
    OCTDestroyCoordinateTransformation(ct);
    OSRDestroySpatialReference(w);
    OSRDestroySpatialReference(u);
  }
  const auto frame = localframe::local_frame(GeoPos{lat * deg, lon * deg, 0});
  std::vector<std::array<double, 2>> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto v = localframe::enu_in_frame(wgs84::geo_to_ecef({y[i] * deg, x[i] * deg, 0}), frame);
    out[i] = {v.e, v.n};
  }
  return out;
}

// Writes a GeoTIFF of the layout with heights h(east, north) (NaN: no value, written as the
// no-data value -9999) of type type.
void write_model(const std::string& path, const Layout& l,
                 const std::function<double(double, double)>& h, double lat, double lon,
                 GDALDataType type = GDT_Float32) {
  GDALAllRegister();
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  GDALDatasetH ds = GDALCreate(drv, path.c_str(), l.cols, l.rows, 1, type, nullptr);
  ASSERT_NE(ds, nullptr);
  auto gt = l.gt;
  GDALSetGeoTransform(ds, gt.data());
  GDALSetProjection(ds, wkt_of(l.epsg).c_str());
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(b, -9999);
  const auto en = tangent_coords(l, lat, lon);
  std::vector<float> z(en.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    const double v = h(en[i][0], en[i][1]);
    z[i] = std::isnan(v) ? -9999.0f : static_cast<float>(v);
  }
  ASSERT_EQ(
      GDALRasterIO(b, GF_Write, 0, 0, l.cols, l.rows, z.data(), l.cols, l.rows, GDT_Float32, 0, 0),
      CE_None);
  GDALClose(ds);
}

constexpr double site_lat = 46.0, site_lon = 9.0;

// The closed forms: each shape's heights in the site's tangent plane and its horizon
// elevation (radians) at an azimuth, for an eye 2 m above the ground at the site.
struct Shape {
  const char* name;
  std::function<double(double, double)> h;
  std::function<double(double)> horizon;  // of the azimuth (radians)
  double radius_m;
  double tol_deg;
  bool projected_only = false;  // its face lies along the projected grid's rows
};

// apex_n: the tangent-plane north (m) of the cell centre about 3 km due north, where the
// cone's apex is put so that the raster holds the apex itself.
std::vector<Shape> shapes(double apex_n) {
  const double k = kappa_at(site_lat);
  std::vector<Shape> out;
  // A plane rising 0.1 northwards: at azimuth a the line of sight's tangent is
  // s cos a - 2 / r - k r, highest at r = sqrt(2 / k) (about 5.4 km, inside the radius).
  out.push_back({"tilted plane", [](double, double n) { return 0.1 * n; },
                 [k](double a) { return std::atan(0.1 * std::cos(a) - 2 * std::sqrt(2 * k)); },
                 9000, 0.002});
  // A paraboloid pit h = c r^2: the tangent (c - k) r - 2 / r grows with r, so the radius
  // (5 km) is the horizon.
  out.push_back({"pit", [](double e, double n) { return 2e-5 * (e * e + n * n); },
                 [k](double) { return std::atan((2e-5 - k) * 5000 - 2.0 / 5000); }, 5000, 0.002});
  // A wall 150 m high from 1500 m north on, its face at the cell-centre row there; the ray
  // at azimuth a meets the face at 1500 / cos a (within the radius for |a| < 60).
  out.push_back({"wall", [](double, double n) { return n >= 1499 ? 150.0 : 0.0; },
                 [k](double a) {
                   if (std::cos(a) < 0.52) return nan;  // past the radius or the ends
                   const double r = 1500 / std::cos(a);
                   return std::atan((150 - 2 - k * r * r) / r);
                 },
                 3000, 0.005, true});
  // A cone 400 m high about 3 km north, slope 0.5: due north the apex is the horizon.
  out.push_back({"cone",
                 [apex_n](double e, double n) {
                   return std::max(0.0, 400 - 0.5 * std::hypot(e, n - apex_n));
                 },
                 [k, apex_n](double a) {
                   if (a != 0) return nan;
                   return std::atan((400 - 2 - k * apex_n * apex_n) / apex_n);
                 },
                 6000, 0.001});
  return out;
}

TEST(TerrainHorizon, ClosedFormsInDegreesAndProjected) {
  const auto dir = temp_dir();
  for (int epsg : {4326, 32632}) {
    const Layout l = layout_around(epsg, site_lat, site_lon, 701, 701);
    const auto en = tangent_coords(l, site_lat, site_lon);
    const int apex_row = 350 - (epsg == 4326 ? 97 : 100);  // about 3 km north
    const double apex_n = en[static_cast<std::size_t>(apex_row * 701 + 350)][1];
    for (const auto& s : shapes(apex_n)) {
      if (s.projected_only && epsg == 4326) continue;
      SCOPED_TRACE(std::string(s.name) + " EPSG:" + std::to_string(epsg));
      const std::string path = (dir / (std::string(s.name) + std::to_string(epsg) + ".tif"));
      write_model(path, l, s.h, site_lat, site_lon);
      const ElevationModel m = read_dem({path});
      TerrainOptions opt;
      opt.radius_m = s.radius_m;
      const TerrainHorizon t = site_horizon(m, site_lat, site_lon, opt);
      EXPECT_NEAR(t.ground_m, s.h(0, 0), 1e-3);
      ASSERT_EQ(t.elevation_rad.size(), 360u);
      int checked = 0;
      for (std::size_t a = 0; a < 360; ++a) {
        const double az = static_cast<double>(a) * deg;
        double want = s.horizon(a > 180 ? az - 2 * std::numbers::pi : az);
        if (std::isnan(want)) continue;
        EXPECT_NEAR(t.elevation_rad[a] / deg, want / deg, s.tol_deg) << "azimuth " << a;
        ++checked;
      }
      EXPECT_GT(checked, 0);
    }
  }
}

TEST(TerrainHorizon, FlatGroundAndTheModelsEdge) {
  const auto dir = temp_dir();
  const Layout l = layout_around(32632, site_lat, site_lon, 201, 201);
  const std::string path = dir / "flat.tif";
  write_model(
      path, l, [](double, double) { return 500.0; }, site_lat, site_lon);
  const ElevationModel m = read_dem({path});
  const double k = kappa_at(site_lat);
  // Flat ground 2 m below the eye: -2 sqrt(2 k) at r = sqrt(2 / k) when the radius reaches
  // it; with the model's edge at 3 km, the edge's own line of sight.
  TerrainOptions opt;
  const TerrainHorizon t = site_horizon(m, site_lat, site_lon, opt);
  const double edge = 100 * 30.0;  // m: the last cell centre due north
  EXPECT_NEAR(t.elevation_rad[0], std::atan((-2 - k * edge * edge) / edge), 2e-6);
  opt.antenna_height_m = 0.0;
  opt.radius_m = 1000.0;
  const TerrainHorizon t0 = site_horizon(m, site_lat, site_lon, opt);
  EXPECT_NEAR(t0.elevation_rad[90], std::atan(-k * 30.0), 1e-6);  // the nearest cell
  EXPECT_NEAR(t.ground_m, 500.0, 1e-9);
}

TEST(TerrainHorizon, HolesAndTilesGiveTheWholeModelsHorizon) {
  const auto dir = temp_dir();
  const Layout l = layout_around(32632, site_lat, site_lon, 401, 401);
  auto plane = [](double, double n) { return 0.1 * n; };
  // Holes scattered over the south, away from where the northern horizon is made.
  auto holed = [&](double e, double n) {
    return n < -300 && std::fmod(std::abs(e) + std::abs(n), 400.0) < 60 ? nan : plane(e, n);
  };
  write_model(dir / "whole.tif", l, plane, site_lat, site_lon);
  write_model(dir / "holed.tif", l, holed, site_lat, site_lon);
  // Two tiles: the western 200 columns and the rest, given east first.
  Layout west = l, east = l;
  west.cols = 200;
  east.cols = l.cols - 200;
  east.gt[0] = l.gt[0] + 200 * l.gt[1];
  write_model(dir / "west.tif", west, plane, site_lat, site_lon);
  write_model(dir / "east.tif", east, plane, site_lat, site_lon);
  TerrainOptions opt;
  opt.radius_m = 5800;
  const auto whole = site_horizon(read_dem({dir / "whole.tif"}), site_lat, site_lon, opt);
  const auto holes = site_horizon(read_dem({dir / "holed.tif"}), site_lat, site_lon, opt);
  const auto tiles =
      site_horizon(read_dem({dir / "east.tif", dir / "west.tif"}), site_lat, site_lon, opt);
  for (std::size_t a = 0; a < 360; ++a) {
    EXPECT_EQ(tiles.elevation_rad[a], whole.elevation_rad[a]) << a;
    if (a < 60 || a > 300) {
      EXPECT_EQ(holes.elevation_rad[a], whole.elevation_rad[a]) << a;
    }
  }
  // A site in a hole has no ground to stand on.
  write_model(
      dir / "site_hole.tif", l,
      [](double e, double n) { return std::hypot(e, n) < 100 ? nan : 0.0; }, site_lat, site_lon);
  try {
    (void)site_horizon(read_dem({dir / "site_hole.tif"}), site_lat, site_lon, opt);
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("no height at 46.000000,9.000000"), std::string::npos)
        << e.what();
  }
  // Only the area asked for is read.
  const auto part =
      read_dem({dir / "whole.tif"}, box_around(site_lat, site_lat, site_lon, site_lon, 1000));
  EXPECT_LT(part.cols, 80u);
  EXPECT_GT(part.cols, 60u);
  const auto from_part = site_horizon(part, site_lat, site_lon, {1, 1000, 2, 0.13});
  const auto from_whole =
      site_horizon(read_dem({dir / "whole.tif"}), site_lat, site_lon, {1, 1000, 2, 0.13});
  for (std::size_t a = 0; a < 360; ++a) {
    EXPECT_NEAR(from_part.elevation_rad[a], from_whole.elevation_rad[a], 1e-12) << a;
  }
}

TEST(TerrainSweep, EveryCellAgreesWithItsOwnRays) {
  ElevationModel m;
  const auto dir = temp_dir();
  for (int epsg : {4326, 32632}) {
    SCOPED_TRACE(epsg);
    const Layout l = layout_around(epsg, site_lat, site_lon, 301, 301);
    const std::string path = dir / ("hills" + std::to_string(epsg) + ".tif");
    // Smooth hills and a ridge, and a hole.
    write_model(
        path, l,
        [](double e, double n) {
          if (std::hypot(e - 1000, n + 2000) < 200) return nan;
          return 300 * std::exp(-((e - 1500) * (e - 1500) + (n - 800) * (n - 800)) / 4e5) +
                 150 * std::sin(e / 900) * std::cos(n / 1300) + 0.02 * n;
        },
        site_lat, site_lon);
    m = read_dem({path});
    TerrainOptions opt;
    opt.radius_m = 3000;
    opt.azimuth_step_deg = 5;
    ThreadPool pool(4);
    const ModelHorizons all = model_horizons(m, opt, pool);
    ASSERT_EQ(all.azimuths, 72u);
    std::vector<double> diffs;  // degrees, where the rays' horizon is above 0
    for (std::size_t row = 10; row < m.rows; row += 37) {
      for (std::size_t col = 7; col < m.cols; col += 41) {
        const std::size_t cell = row * m.cols + col;
        if (std::isnan(m.z[cell])) {
          EXPECT_EQ(all.at(cell, 0), ModelHorizons::no_value);
          continue;
        }
        std::array<double, 1> x{m.geo[0] + (static_cast<double>(col) + 0.5) * m.geo[1]},
            y{m.geo[3] + (static_cast<double>(row) + 0.5) * m.geo[5]};
        m.crs->to_wgs84(x, y);
        const auto one = site_horizon(m, y[0], x[0], opt);
        for (std::size_t a = 0; a < all.azimuths; ++a) {
          if (one.elevation_rad[a] <= 0) continue;  // the slope at the feet: cells apart
          diffs.push_back(std::abs(all.at(cell, a) / 100.0 - one.elevation_rad[a] / deg));
        }
      }
    }
    ASSERT_GT(diffs.size(), 500u);
    // The eye within half a cell across the line, the sweep's steps along it: near terrain
    // is seen a little differently, far terrain alike.
    std::sort(diffs.begin(), diffs.end());
    const double median = diffs[diffs.size() / 2], p99 = diffs[diffs.size() * 99 / 100];
    std::printf("sweep against rays: %zu azimuths, median %.3f, 99th percentile %.3f degrees\n",
                diffs.size(), median, p99);
    EXPECT_LT(median, 0.05);
    EXPECT_LT(p99, 0.5);
  }
}

TEST(TerrainSweep, TiltedPlaneInClosedFormAtEveryInnerCell) {
  const auto dir = temp_dir();
  const Layout l = layout_around(32632, site_lat, site_lon, 401, 401);
  write_model(
      dir / "plane.tif", l, [](double, double n) { return 0.1 * n; }, site_lat, site_lon);
  const ElevationModel m = read_dem({dir / "plane.tif"});
  TerrainOptions opt;
  opt.radius_m = 5500;  // past sqrt(2 / k)
  opt.azimuth_step_deg = 10;
  ThreadPool pool(4);
  const ModelHorizons all = model_horizons(m, opt, pool);
  const double k = kappa_at(site_lat);
  for (std::size_t row = 190; row < 210; ++row) {
    for (std::size_t col = 190; col < 210; ++col) {
      for (std::size_t a = 0; a < all.azimuths; ++a) {
        const double want =
            std::atan(0.1 * std::cos(static_cast<double>(a) * 10 * deg) - 2 * std::sqrt(2 * k)) /
            deg;
        EXPECT_NEAR(all.at(row * m.cols + col, a) / 100.0, want, 0.02) << row << " " << col;
      }
    }
  }
}

TEST(TerrainModel, HostileRastersGetAClearMessage) {
  const auto dir = temp_dir();
  GDALAllRegister();
  auto write_raw = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  auto create = [&](const std::string& name, int cols, int rows, GDALDataType type, bool geo,
                    double fill, char** options = nullptr) {
    const std::string p = dir / name;
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), p.c_str(), cols, rows, 1, type, options);
    if (geo) {
      double gt[6] = {9, 1.0 / 3600, 0, 46, 0, -1.0 / 3600};
      GDALSetGeoTransform(ds, gt);
      GDALSetProjection(ds, wkt_of(4326).c_str());
    }
    if (cols * static_cast<long long>(rows) < 1000000) {
      std::vector<float> v(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows),
                           static_cast<float>(fill));
      if (GDALDataTypeIsComplex(type) == 0) {
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, cols, rows, v.data(), cols,
                               rows, GDT_Float32, 0, 0),
                  CE_None);
      }
    }
    GDALClose(ds);
    return p;
  };
  char sparse_kv[] = "SPARSE_OK=TRUE";
  char* sparse[] = {sparse_kv, nullptr};
  const struct {
    std::string file;
    const char* message;
  } cases[] = {
      {write_raw("empty.tif", ""), "not an elevation model GDAL reads"},
      {write_raw("text.tif", "46 9 120\nnot a raster\n"), "not an elevation model GDAL reads"},
      {(dir / "missing.tif").string(), "not an elevation model GDAL reads"},
      {create("huge.tif", 100000, 100000, GDT_Int16, true, 0, sparse), "crop the model"},
      {create("nan.tif", 20, 20, GDT_Float32, true, nan), "no height in the area"},
      {create("complex.tif", 20, 20, GDT_CFloat32, true, 0), "band 1 holds CFloat32 values"},
      {create("nogeo.tif", 20, 20, GDT_Float32, false, 0), "not georeferenced"},
  };
  for (const auto& c : cases) {
    try {
      (void)read_dem({c.file});
      ADD_FAILURE() << c.file << ": no error";
    } catch (const InputError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(c.file, 0), 0u) << what;  // says which file
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
  }
  // Tiles off the first's grid, and a model away from the area.
  const Layout a = layout_around(4326, site_lat, site_lon, 20, 20);
  Layout b = a;
  b.gt[0] += 0.5 * b.gt[1];
  write_model(
      dir / "a.tif", a, [](double, double) { return 1.0; }, site_lat, site_lon);
  write_model(
      dir / "b.tif", b, [](double, double) { return 1.0; }, site_lat, site_lon);
  EXPECT_THROW((void)read_dem({dir / "a.tif", dir / "b.tif"}), InputError);
  try {
    (void)read_dem({dir / "a.tif"}, box_around(10, 10, 10, 10, 1000));
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("does not cover"), std::string::npos) << e.what();
  }
}

#else

TEST(TerrainModel, WithoutGdalTheMessageSaysHowToGetIt) {
  ASSERT_FALSE(dem_built());
  try {
    (void)read_dem({"model.tif"});
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("libgdal-dev"), std::string::npos) << e.what();
  }
}

#endif

}  // namespace
