#include "planner/dem.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "planner/input.hpp"

#ifdef ELVKIT_HAVE_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <dlfcn.h>

#include <memory>
#include <mutex>

// GDAL's functions this reader calls.
// clang-format off
#define ELVKIT_GDAL_FUNCTIONS(X) \
  X(CPLErrorReset) \
  X(CPLGetLastErrorMsg) \
  X(CPLPopErrorHandler) \
  X(CPLPushErrorHandler) \
  X(CPLQuietErrorHandler) \
  X(GDALAllRegister) \
  X(GDALClose) \
  X(GDALDataTypeIsComplex) \
  X(GDALGetDataTypeName) \
  X(GDALGetGeoTransform) \
  X(GDALGetRasterBand) \
  X(GDALGetRasterCount) \
  X(GDALGetRasterDataType) \
  X(GDALGetRasterNoDataValue) \
  X(GDALGetRasterOffset) \
  X(GDALGetRasterScale) \
  X(GDALGetRasterUnitType) \
  X(GDALGetRasterXSize) \
  X(GDALGetRasterYSize) \
  X(GDALGetSpatialRef) \
  X(GDALOpenEx) \
  X(GDALRasterIO) \
  X(OCTDestroyCoordinateTransformation) \
  X(OCTNewCoordinateTransformation) \
  X(OCTTransformEx) \
  X(OSRClone) \
  X(OSRDestroySpatialReference) \
  X(OSRGetAuthorityCode) \
  X(OSRGetAuthorityName) \
  X(OSRIsGeocentric) \
  X(OSRIsGeographic) \
  X(OSRIsProjected) \
  X(OSRIsSame) \
  X(OSRNewSpatialReference) \
  X(OSRSetAxisMappingStrategy) \
  X(OSRSetFromUserInput) \
  X(OSRSetWellKnownGeogCS)
// clang-format on
#endif

namespace elvkit::skyplan {

GeoBox box_around(double lat0, double lat1, double lon0, double lon1, double radius_m) {
  constexpr double deg = std::numbers::pi / 180.0;
  const double dlat = radius_m / 6356752.0 / deg;  // the smallest meridian radius: wide enough
  const double lat_far = std::min(89.9, std::max(std::abs(lat0), std::abs(lat1)) + dlat);
  const double dlon = std::min(180.0, dlat / std::cos(lat_far * deg) * 1.01);
  return {std::max(-90.0, lat0 - dlat), std::min(90.0, lat1 + dlat), lon0 - dlon, lon1 + dlon};
}

#ifndef ELVKIT_HAVE_GDAL

bool dem_built() {
  return false;
}

ElevationModel read_dem(const std::vector<std::string>&, std::optional<GeoBox>, std::size_t) {
  throw InputError(
      "--dem: this build reads no elevation models: install GDAL (apt install libgdal-dev) "
      "and build again");
}

#else

bool dem_built() {
  return true;
}

namespace {

// GDAL, opened when a model is first read: linked in, it and its hundred dependencies would
// load with every run of the programs (and fail one under a tight memory limit).
struct Gdal {
  std::string error;  // why GDAL could not be opened; empty when it was
#define ELVKIT_GDAL_FUNCTION(name) decltype(&::name) name = nullptr;
  ELVKIT_GDAL_FUNCTIONS(ELVKIT_GDAL_FUNCTION)
#undef ELVKIT_GDAL_FUNCTION
};

Gdal open_gdal() {
  Gdal g;
  // Open for the rest of the run: its functions are bound below.
  void* lib = dlopen(ELVKIT_GDAL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    g.error = why != nullptr ? why : "cannot open " ELVKIT_GDAL_SONAME;
    return g;
  }
#define ELVKIT_GDAL_FUNCTION(name)                                              \
  if (g.error.empty()) {                                                        \
    g.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));            \
    if (g.name == nullptr) g.error = #name " not found in " ELVKIT_GDAL_SONAME; \
  }
  ELVKIT_GDAL_FUNCTIONS(ELVKIT_GDAL_FUNCTION)
#undef ELVKIT_GDAL_FUNCTION
  if (g.error.empty()) g.GDALAllRegister();
  return g;
}

// GDAL's functions, opened once for the process (its drivers are registered once).
const Gdal& gdal() {
  static const Gdal g = open_gdal();
  return g;
}

}  // namespace

namespace {

// GDAL's messages kept from its own printing while a model is read (the handler stack is
// GDAL's, per thread).
struct QuietGdal {
  QuietGdal() {
    gdal().CPLPushErrorHandler(gdal().CPLQuietErrorHandler);
    gdal().CPLErrorReset();
  }
  ~QuietGdal() { gdal().CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

std::string gdal_message(const char* fallback) {
  const char* m = gdal().CPLGetLastErrorMsg();
  return m != nullptr && *m != '\0' ? m : fallback;
}

struct SrsDeleter {
  void operator()(void* s) const {
    gdal().OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(s));
  }
};
using Srs = std::unique_ptr<void, SrsDeleter>;
struct CtDeleter {
  void operator()(void* c) const {
    gdal().OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(c));
  }
};
using Ct = std::unique_ptr<void, CtDeleter>;
struct DsCloser {
  void operator()(void* d) const { gdal().GDALClose(static_cast<GDALDatasetH>(d)); }
};
using Dataset = std::unique_ptr<void, DsCloser>;

// A model's reference system through GDAL's transformations; one transformation object
// shared behind a lock (they are not safe to share unguarded).
class GdalCrs final : public ModelCrs {
 public:
  GdalCrs(OGRSpatialReferenceH model_srs, const std::string& file) {
    check_consistent(model_srs, file);
    wgs84_.reset(gdal().OSRNewSpatialReference(nullptr));
    gdal().OSRSetWellKnownGeogCS(static_cast<OGRSpatialReferenceH>(wgs84_.get()), "WGS84");
    gdal().OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(wgs84_.get()),
                                     OAMS_TRADITIONAL_GIS_ORDER);
    model_.reset(gdal().OSRClone(model_srs));
    gdal().OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(model_.get()),
                                     OAMS_TRADITIONAL_GIS_ORDER);
    fwd_.reset(
        gdal().OCTNewCoordinateTransformation(static_cast<OGRSpatialReferenceH>(wgs84_.get()),
                                              static_cast<OGRSpatialReferenceH>(model_.get())));
    inv_.reset(
        gdal().OCTNewCoordinateTransformation(static_cast<OGRSpatialReferenceH>(model_.get()),
                                              static_cast<OGRSpatialReferenceH>(wgs84_.get())));
    if (!fwd_ || !inv_) {
      throw InputError(file + ": no transformation from WGS-84 to its reference system (" +
                       gdal_message("GDAL gave no reason") + ")");
    }
  }
  void from_wgs84(std::span<double> x, std::span<double> y) const override {
    transform(fwd_.get(), x, y);
  }
  void to_wgs84(std::span<double> x, std::span<double> y) const override {
    transform(inv_.get(), x, y);
  }
  [[nodiscard]] OGRSpatialReferenceH srs() const {
    return static_cast<OGRSpatialReferenceH>(model_.get());
  }

 private:
  // A model's system must be geographic or projected, and one that names a code of an
  // authority must be of the kind that code is: PROJ crashes building a transformation
  // from a geographic system labelled with a geocentric code (a damaged GeoTIFF's keys).
  static void check_consistent(OGRSpatialReferenceH srs, const std::string& file) {
    const auto kind = [](OGRSpatialReferenceH s) {
      return gdal().OSRIsGeocentric(s)   ? "geocentric"
             : gdal().OSRIsProjected(s)  ? "projected"
             : gdal().OSRIsGeographic(s) ? "geographic"
                                         : "of no kind known";
    };
    const std::string own = kind(srs);
    if (own != "projected" && own != "geographic")
      throw InputError(file + ": its reference system is " + own +
                       ", not a geographic or projected one");
    const char* name = gdal().OSRGetAuthorityName(srs, nullptr);
    const char* code = gdal().OSRGetAuthorityCode(srs, nullptr);
    if (name == nullptr || code == nullptr) return;
    const std::string id = std::string(name) + ":" + code;
    Srs named(gdal().OSRNewSpatialReference(nullptr));
    QuietGdal quiet;
    if (gdal().OSRSetFromUserInput(static_cast<OGRSpatialReferenceH>(named.get()), id.c_str()) !=
        OGRERR_NONE)
      return;  // a code this installation does not know: the system as the file gives it
    const std::string theirs = kind(static_cast<OGRSpatialReferenceH>(named.get()));
    if (theirs != own)
      throw InputError(file + ": its reference system is " + own + " but names " + id +
                       ", which is " + theirs + ": a damaged file");
  }

  void transform(void* ct, std::span<double> x, std::span<double> y) const {
    constexpr std::size_t chunk = 4096;
    std::array<int, chunk> ok{};
    const std::lock_guard lock(mutex_);
    QuietGdal quiet;
    for (std::size_t i = 0; i < x.size(); i += chunk) {
      const std::size_t n = std::min(chunk, x.size() - i);
      gdal().OCTTransformEx(static_cast<OGRCoordinateTransformationH>(ct), static_cast<int>(n),
                            x.data() + i, y.data() + i, nullptr, ok.data());
      for (std::size_t k = 0; k < n; ++k) {
        if (ok[k] == 0 || !std::isfinite(x[i + k]) || !std::isfinite(y[i + k])) {
          x[i + k] = y[i + k] = std::numeric_limits<double>::quiet_NaN();
        }
      }
    }
  }

  Srs wgs84_, model_;
  Ct fwd_, inv_;
  mutable std::mutex mutex_;
};

// Metres per unit of a band's heights; 0 for a unit not known.
double metres_per_unit(std::string unit) {
  std::transform(unit.begin(), unit.end(), unit.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (unit.empty() || unit == "m" || unit == "metre" || unit == "meter" || unit == "metres" ||
      unit == "meters") {
    return 1.0;
  }
  if (unit == "ft" || unit == "foot" || unit == "feet" || unit == "international foot") {
    return 0.3048;
  }
  if (unit == "us survey foot" || unit == "ftus" || unit == "us-ft") return 1200.0 / 3937.0;
  return 0.0;
}

// One opened tile.
struct Tile {
  std::string file;
  Dataset ds;
  std::array<double, 6> gt{};
  std::size_t cols = 0, rows = 0;
};

std::string cells_text(std::size_t w, std::size_t h) {
  return std::to_string(w) + " by " + std::to_string(h) + " cells";
}

// A file opened and checked: cells, a first band of real numbers, a geotransform that maps
// an area.
Tile open_tile(const std::string& file) {
  Tile t;
  t.file = file;
  gdal().CPLErrorReset();
  t.ds.reset(gdal().GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                               nullptr));
  if (!t.ds) {
    throw InputError(file + ": not an elevation model GDAL reads (" +
                     gdal_message("no driver recognises it") + ")");
  }
  auto ds = static_cast<GDALDatasetH>(t.ds.get());
  if (gdal().GDALGetRasterCount(ds) < 1) throw InputError(file + ": no raster band");
  t.cols = static_cast<std::size_t>(std::max(0, gdal().GDALGetRasterXSize(ds)));
  t.rows = static_cast<std::size_t>(std::max(0, gdal().GDALGetRasterYSize(ds)));
  if (t.cols == 0 || t.rows == 0) throw InputError(file + ": no cells");
  GDALRasterBandH band = gdal().GDALGetRasterBand(ds, 1);
  const GDALDataType type = gdal().GDALGetRasterDataType(band);
  if (type == GDT_Unknown || gdal().GDALDataTypeIsComplex(type) != 0) {
    throw InputError(file + ": band 1 holds " + gdal().GDALGetDataTypeName(type) +
                     " values; heights are real numbers");
  }
  if (gdal().GDALGetGeoTransform(ds, t.gt.data()) != CE_None) {
    throw InputError(file + ": not georeferenced (no geotransform)");
  }
  const double det = t.gt[1] * t.gt[5] - t.gt[2] * t.gt[4];
  if (!std::all_of(t.gt.begin(), t.gt.end(), [](double v) { return std::isfinite(v); }) ||
      det == 0 || !std::isfinite(det)) {
    throw InputError(file + ": its geotransform maps no area");
  }
  return t;
}

// The reference system of tile t: the first tile's becomes the model's (crs); every later
// tile must have the same and cells of the first one's size and orientation.
void check_reference(const Tile& t, const std::vector<Tile>& tiles,
                     const std::vector<std::string>& files, std::shared_ptr<GdalCrs>& crs) {
  OGRSpatialReferenceH srs = gdal().GDALGetSpatialRef(static_cast<GDALDatasetH>(t.ds.get()));
  if (srs == nullptr) throw InputError(t.file + ": no coordinate reference system");
  if (!crs) {
    crs = std::make_shared<GdalCrs>(srs, t.file);
    return;
  }
  if (gdal().OSRIsSame(srs, crs->srs()) == 0) {
    throw InputError(t.file + ": another reference system than " + files[0] +
                     "; tiles must share one (gdalwarp -t_srs puts them in one)");
  }
  const auto& g0 = tiles[0].gt;
  for (int k : {1, 2, 4, 5}) {
    const auto uk = static_cast<std::size_t>(k);
    if (std::abs(t.gt[uk] - g0[uk]) > 1e-6 * (std::abs(g0[1]) + std::abs(g0[5]))) {
      throw InputError(t.file + ": cells of another size or orientation than " + files[0] +
                       "; tiles must lie on one grid (gdalwarp -tr -tap puts them on one)");
    }
  }
}

// The first tile's pixel grid: a point of the model's system in its columns and rows.
struct PixelGrid {
  std::array<double, 6> g0;
  double det;
  explicit PixelGrid(const std::array<double, 6>& gt)
      : g0(gt), det(gt[1] * gt[5] - gt[2] * gt[4]) {}
  void to_pixel(double x, double y, double& px, double& py) const {
    const double dx = x - g0[0], dy = y - g0[3];
    px = (g0[5] * dx - g0[2] * dy) / det;
    py = (-g0[4] * dx + g0[1] * dy) / det;
  }
};

// Bounds in the first tile's pixels (columns px, rows py); without an area, everything.
struct PixelBox {
  double px0 = -std::numeric_limits<double>::infinity(), px1 = -px0, py0 = px0, py1 = -px0;
};

// The area's outline in the first tile's pixels, a cell more on each side.
PixelBox area_box(const GeoBox& area, const GdalCrs& crs, const PixelGrid& grid) {
  constexpr int per_side = 32;
  std::vector<double> x, y;
  for (int i = 0; i <= per_side; ++i) {
    const double f = i / double{per_side};
    const double lat = area.lat0 + f * (area.lat1 - area.lat0);
    const double lon = area.lon0 + f * (area.lon1 - area.lon0);
    for (auto [lo, la] : {std::pair{lon, area.lat0}, std::pair{lon, area.lat1},
                          std::pair{area.lon0, lat}, std::pair{area.lon1, lat}}) {
      x.push_back(lo);
      y.push_back(la);
    }
  }
  crs.from_wgs84(x, y);
  PixelBox b;
  b.px0 = b.py0 = std::numeric_limits<double>::infinity();
  b.px1 = b.py1 = -b.px0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) continue;
    double px, py;
    grid.to_pixel(x[i], y[i], px, py);
    b.px0 = std::min(b.px0, px);
    b.px1 = std::max(b.px1, px);
    b.py0 = std::min(b.py0, py);
    b.py1 = std::max(b.py1, py);
  }
  // A cell more on each side for the interpolation.
  b.px0 -= 2;
  b.py0 -= 2;
  b.px1 += 2;
  b.py1 += 2;
  return b;
}

struct Window {
  long long c0 = 0, r0 = 0, c1 = 0, r1 = 0;  // in the first tile's grid, [c0, c1) x [r0, r1)
  long long oc = 0, orow = 0;                // the tile's origin there
};

// The part of a tile inside the box (empty when none is), checked to be on the first tile's
// grid and to fit in max_cells.
Window tile_window(const Tile& t, const std::string& first, const PixelGrid& grid,
                   const PixelBox& box, std::size_t max_cells) {
  double ox, oy;
  grid.to_pixel(t.gt[0], t.gt[3], ox, oy);
  if (std::abs(ox - std::round(ox)) > 1e-3 || std::abs(oy - std::round(oy)) > 1e-3 ||
      std::abs(ox) > 1e12 || std::abs(oy) > 1e12) {
    throw InputError(t.file + ": not on the grid of " + first +
                     "; tiles must lie on one grid (gdalwarp -tr -tap puts them on one)");
  }
  Window w;
  w.oc = std::llround(ox);
  w.orow = std::llround(oy);
  const double c0 = std::max(static_cast<double>(w.oc), std::floor(box.px0));
  const double r0 = std::max(static_cast<double>(w.orow), std::floor(box.py0));
  const double c1 =
      std::min(static_cast<double>(w.oc) + static_cast<double>(t.cols), std::ceil(box.px1));
  const double r1 =
      std::min(static_cast<double>(w.orow) + static_cast<double>(t.rows), std::ceil(box.py1));
  if (!(c1 > c0 && r1 > r0)) return w;  // outside the area
  w = {static_cast<long long>(c0),
       static_cast<long long>(r0),
       static_cast<long long>(c1),
       static_cast<long long>(r1),
       w.oc,
       w.orow};
  const auto cells = static_cast<double>(w.c1 - w.c0) * static_cast<double>(w.r1 - w.r0);
  if (cells > static_cast<double>(max_cells)) {
    throw InputError(
        t.file + ": " +
        cells_text(static_cast<std::size_t>(w.c1 - w.c0), static_cast<std::size_t>(w.r1 - w.r0)) +
        " to read, more than the " + std::to_string(max_cells) +
        " held; crop the model to the area (gdal_translate -projwin)");
  }
  return w;
}

// Each tile's window, and the box in the first tile's grid that holds them all.
struct Layout {
  std::vector<Window> win;
  long long mc0 = 0, mr0 = 0, mc1 = 0, mr1 = 0;
  bool any = false;  // a window is not empty
};

Layout lay_out(const std::vector<Tile>& tiles, const std::string& first, const PixelGrid& grid,
               const PixelBox& box, std::size_t max_cells) {
  Layout l;
  l.win.resize(tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Window& w = l.win[i] = tile_window(tiles[i], first, grid, box, max_cells);
    if (!(w.c1 > w.c0 && w.r1 > w.r0)) continue;
    if (!l.any) {
      l.mc0 = w.c0, l.mr0 = w.r0, l.mc1 = w.c1, l.mr1 = w.r1;
      l.any = true;
    } else {
      l.mc0 = std::min(l.mc0, w.c0), l.mr0 = std::min(l.mr0, w.r0);
      l.mc1 = std::max(l.mc1, w.c1), l.mr1 = std::max(l.mr1, w.r1);
    }
  }
  return l;
}

// How a band's values become heights in metres.
struct BandHeights {
  double scale_unit = 1, scale = 1, offset = 0;
  bool has_nodata = false;
  double nodata = 0;
};

BandHeights band_heights(const Tile& t, GDALRasterBandH band) {
  BandHeights b;
  b.scale_unit = metres_per_unit(gdal().GDALGetRasterUnitType(band));
  if (b.scale_unit == 0) {
    throw InputError(t.file + ": heights in \"" + gdal().GDALGetRasterUnitType(band) +
                     "\", not metres or feet");
  }
  int has_nodata = 0, has_scale = 0, has_offset = 0;
  b.nodata = gdal().GDALGetRasterNoDataValue(band, &has_nodata);
  b.scale = gdal().GDALGetRasterScale(band, &has_scale);
  b.offset = gdal().GDALGetRasterOffset(band, &has_offset);
  if (has_scale == 0 || !std::isfinite(b.scale) || b.scale == 0) b.scale = 1.0;
  if (has_offset == 0 || !std::isfinite(b.offset)) b.offset = 0.0;
  b.has_nodata = has_nodata != 0;
  return b;
}

// A tile's window of band 1 as stored, into buf.
void read_window(const Tile& t, GDALRasterBandH band, const Window& w, std::vector<float>& buf) {
  const auto ww = static_cast<std::size_t>(w.c1 - w.c0), wh = static_cast<std::size_t>(w.r1 - w.r0);
  buf.resize(ww * wh);
  gdal().CPLErrorReset();
  if (gdal().GDALRasterIO(band, GF_Read, static_cast<int>(w.c0 - w.oc),
                          static_cast<int>(w.r0 - w.orow), static_cast<int>(ww),
                          static_cast<int>(wh), buf.data(), static_cast<int>(ww),
                          static_cast<int>(wh), GDT_Float32, 0, 0) != CE_None) {
    throw InputError(t.file + ": cannot read its heights (" + gdal_message("GDAL gave no reason") +
                     ")");
  }
}

// The window's heights into the model's cells no earlier tile filled; no-data, NaN and
// heights outside [-12000, 12000] m stay holes. Returns the number of cells filled.
std::size_t fill_holes(const BandHeights& b, const Window& w, const std::vector<float>& buf,
                       const Layout& l, ElevationModel& m) {
  const auto ww = static_cast<std::size_t>(w.c1 - w.c0), wh = static_cast<std::size_t>(w.r1 - w.r0);
  const auto nodata_f = static_cast<float>(b.nodata);
  std::size_t filled = 0;
  for (std::size_t r = 0; r < wh; ++r) {
    const std::size_t mrow = static_cast<std::size_t>(w.r0 - l.mr0) + r;
    float* dst = m.z.data() + mrow * m.cols + static_cast<std::size_t>(w.c0 - l.mc0);
    const float* src = buf.data() + r * ww;
    for (std::size_t c = 0; c < ww; ++c) {
      const float v = src[c];
      if (!std::isnan(dst[c]) || !std::isfinite(v) || (b.has_nodata && v == nodata_f)) continue;
      const double h = (double{v} * b.scale + b.offset) * b.scale_unit;
      if (!(h >= -12000 && h <= 12000)) continue;
      dst[c] = static_cast<float>(h);
      ++filled;
    }
  }
  return filled;
}

}  // namespace

ElevationModel read_dem(const std::vector<std::string>& files, std::optional<GeoBox> area,
                        std::size_t max_cells) {
  if (files.empty()) throw InputError("--dem: no file");
  if (!gdal().error.empty()) {
    throw InputError("--dem: cannot open GDAL (" + gdal().error +
                     "): install it (apt install libgdal32, or libgdal-dev to build)");
  }
  QuietGdal quiet;
  std::vector<Tile> tiles;
  std::shared_ptr<GdalCrs> crs;
  for (const auto& file : files) {
    Tile t = open_tile(file);
    check_reference(t, tiles, files, crs);
    tiles.push_back(std::move(t));
  }

  // Each tile's place in the first tile's pixel grid, and the part of it the area needs.
  const PixelGrid grid(tiles[0].gt);
  const PixelBox box = area ? area_box(*area, *crs, grid) : PixelBox{};
  const Layout l = lay_out(tiles, files[0], grid, box, max_cells);
  std::string name = files[0];
  for (std::size_t i = 1; i < files.size(); ++i)
    name += ", " + files[i];
  if (!l.any) throw InputError(name + ": the model does not cover the area asked for");
  const auto mcols = static_cast<std::size_t>(l.mc1 - l.mc0),
             mrows = static_cast<std::size_t>(l.mr1 - l.mr0);
  if (static_cast<double>(mcols) * static_cast<double>(mrows) > static_cast<double>(max_cells)) {
    throw InputError(name + ": the tiles span " + cells_text(mcols, mrows) + ", more than the " +
                     std::to_string(max_cells) + " held; crop them to the area");
  }

  ElevationModel m;
  m.name = name;
  m.cols = mcols;
  m.rows = mrows;
  m.z.assign(mcols * mrows, std::numeric_limits<float>::quiet_NaN());
  const auto& g0 = tiles[0].gt;
  const auto dmc0 = static_cast<double>(l.mc0), dmr0 = static_cast<double>(l.mr0);
  m.geo = {g0[0] + dmc0 * g0[1] + dmr0 * g0[2], g0[1], g0[2],
           g0[3] + dmc0 * g0[4] + dmr0 * g0[5], g0[4], g0[5]};
  m.crs = crs;
  std::size_t valid = 0;
  std::vector<float> buf;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Window& w = l.win[i];
    if (w.c1 <= w.c0 || w.r1 <= w.r0) continue;
    GDALRasterBandH band =
        gdal().GDALGetRasterBand(static_cast<GDALDatasetH>(tiles[i].ds.get()), 1);
    const BandHeights b = band_heights(tiles[i], band);
    read_window(tiles[i], band, w, buf);
    valid += fill_holes(b, w, buf, l, m);
  }
  if (valid == 0) {
    throw InputError(name +
                     ": no height in the area asked for (every cell is no-data, NaN or "
                     "outside [-12000, 12000] m)");
  }
  m.set_highest();
  return m;
}

#endif

}  // namespace elvkit::skyplan
