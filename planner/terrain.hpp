#pragma once
// Terrain horizons from an elevation model: the raster held in memory with its mapping from
// WGS-84 latitude/longitude, one receiver's horizon by rays, every cell's horizon by a sweep,
// the horizon file's text, and a hillshade for maps. Independent of any raster library: the
// model's reader (planner/dem.hpp) fills an ElevationModel.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elvkit/internal/thread_pool.hpp"
#include "planner/input.hpp"

namespace elvkit::skyplan {

// The mapping from WGS-84 geodetic longitude/latitude (degrees) to the coordinates of a
// model's reference system (degrees or metres, as its geotransform takes them). Called from
// several threads at once: an implementation guards what it shares.
class ModelCrs {
 public:
  virtual ~ModelCrs() = default;
  // In place: (lon[i], lat[i]) becomes (x[i], y[i]); a point that cannot be mapped becomes
  // NaN in both.
  virtual void from_wgs84(std::span<double> lon_x, std::span<double> lat_y) const = 0;
  // The inverse: (x[i], y[i]) becomes (lon[i], lat[i]).
  virtual void to_wgs84(std::span<double> x_lon, std::span<double> y_lat) const = 0;
};

// Latitude and longitude themselves (a model on WGS-84 in degrees, or a test's).
class Wgs84Crs final : public ModelCrs {
 public:
  void from_wgs84(std::span<double>, std::span<double>) const override {}
  void to_wgs84(std::span<double>, std::span<double>) const override {}
};

// A raster of heights, row 0 at the top as rasters are stored, with no-data cells as NaN.
// Pixel coordinates (col, row) put cell centres at whole numbers plus one half: the
// geotransform maps (px, py) to x = geo[0] + px geo[1] + py geo[2], y = geo[3] + px geo[4]
// + py geo[5] in the model's reference system, as GDAL's geotransforms do.
struct ElevationModel {
  std::string name;  // the file or files, for messages
  std::size_t cols = 0, rows = 0;
  std::vector<float> z;  // heights (m) as the model gives them, row-major; NaN: no value
  std::array<double, 6> geo{0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  std::shared_ptr<const ModelCrs> crs = std::make_shared<Wgs84Crs>();
  std::optional<double> highest_;  // see highest()

  [[nodiscard]] float at(std::size_t col, std::size_t row) const { return z[row * cols + col]; }
  [[nodiscard]] std::size_t bytes() const { return z.size() * sizeof(float); }
  // Fractional pixel coordinates (cell centres at k + 0.5) of WGS-84 points, in place as
  // ModelCrs::from_wgs84; NaN where the mapping fails.
  void pixels_of(std::span<double> lon_px, std::span<double> lat_py) const;
  // The height at fractional pixel coordinates, bilinear between the four nearest cell
  // centres; where some of them have no value, the nearest of those that have one; NaN when
  // none has (a hole, or outside the model).
  [[nodiscard]] double height_at(double px, double py) const;
  // The highest height of the model (m), -infinity for one without a value; kept once
  // found (set_highest), else found on each call.
  [[nodiscard]] double highest() const;
  void set_highest() { highest_ = highest(); }
  // The WGS-84 longitude and latitude (degrees) of the model's centre.
  [[nodiscard]] std::array<double, 2> centre_lon_lat() const;
};

// Pixels per metre east (px, py) and per metre north (px, py) of the model at a WGS-84
// point (degrees): its local scale and orientation.
struct PixelMetric {
  double east_px = 0.0, east_py = 0.0, north_px = 0.0, north_py = 0.0;
  // The length of a cell along its smaller side (m).
  [[nodiscard]] double cell_m() const;
};
[[nodiscard]] PixelMetric pixel_metric(const ElevationModel& model, double lat_deg, double lon_deg);

// How a terrain horizon is taken.
struct TerrainOptions {
  double azimuth_step_deg = 1.0;  // rays at 0, step, 2 step, ...; 360 / step a whole number
  double radius_m = 20000.0;      // the farthest terrain counted (or the model's edge)
  double antenna_height_m = 2.0;  // the eye above the model's ground
  double refraction_k = 0.13;     // coefficient of refraction: the Earth's radius / (1 - k)
  [[nodiscard]] std::size_t azimuths() const;
};

// Checks options: a step in (0, 90] dividing 360, a radius in (0, 200 km], an antenna
// height in [0, 10 km], k in [0, 1). Throws InputError naming the option.
void check_terrain_options(const TerrainOptions& opt);

// A receiver's terrain horizon: at azimuth k step (from north towards east) the largest
// elevation (radians) under which the terrain is seen; -pi/2 where a ray meets no terrain.
struct TerrainHorizon {
  double ground_m = 0.0;  // the model's height under the receiver
  double azimuth_step_rad = 0.0;
  std::vector<double> elevation_rad;
  // As a horizon mask (linear between the azimuths, wrapping at 360 degrees).
  [[nodiscard]] Horizon horizon() const;
};

// The Earth's radius (m) that bends a line of sight at geodetic latitude lat_deg: the
// Gaussian mean radius sqrt(M N) of WGS-84, over 1 - k for refraction.
[[nodiscard]] double effective_radius_m(double lat_deg, double refraction_k);

// The terrain horizon of a receiver at lat_deg, lon_deg (WGS-84): the eye at the model's
// height there plus the antenna height. Each ray's line of sight is taken to every crossing
// of a row or column of cell centres (where the bilinear surface is exact) out to the radius
// or the model's edge, lowered by d^2 / 2R for the Earth's curvature and refraction (R from
// effective_radius_m, d the horizontal distance). Throws InputError when the model has no
// height at the receiver.
[[nodiscard]] TerrainHorizon site_horizon(const ElevationModel& model, double lat_deg,
                                          double lon_deg, const TerrainOptions& opt);

// Every cell's terrain horizon, in centidegrees: a sweep per azimuth along parallel lines
// of the raster, each cell visited once per azimuth, the line's profile kept as upper
// convex hulls (curvature folded into the heights), so the cost is cells times azimuths
// times a logarithm. A cell's eye is on its line of the sweep (within half a cell of its
// centre, across the azimuth) at the height there plus the antenna height; the reference
// directions and distances are those at the model's centre. Cells without a value get
// no_value. Only the cells of a window of the model may be kept (the whole sweep is made):
// cell (col0 + c, row0 + r) of the model is cell r * cols + c of the horizons.
struct ModelHorizons {
  static constexpr std::int16_t no_value = std::numeric_limits<std::int16_t>::min();
  std::size_t col0 = 0, row0 = 0;  // the window's first column and row in the model
  std::size_t cols = 0, rows = 0, azimuths = 0;
  double azimuth_step_rad = 0.0;
  std::vector<std::int16_t> centideg;  // [azimuth][row * cols + col], in the window
  [[nodiscard]] std::int16_t at(std::size_t cell, std::size_t azimuth) const {
    return centideg[azimuth * cols * rows + cell];
  }
  [[nodiscard]] std::size_t bytes() const { return centideg.size() * sizeof(std::int16_t); }
};
struct CellWindow {
  std::size_t col0 = 0, row0 = 0, cols = std::numeric_limits<std::size_t>::max(),
              rows = std::numeric_limits<std::size_t>::max();  // clipped to the model
};
[[nodiscard]] ModelHorizons model_horizons(const ElevationModel& model, const TerrainOptions& opt,
                                           ThreadPool& pool, CellWindow window = {});

// The higher of two horizons at every azimuth of either: where a terrain horizon and a
// horizon file combine.
[[nodiscard]] Horizon higher_of(const Horizon& a, const Horizon& b);

// A horizon file's text for h: a comment line (what), then "azimuth elevation" in degrees,
// one line per azimuth, as parse_horizon reads it.
[[nodiscard]] std::string horizon_text(const Horizon& h, const std::string& comment);

// The hillshade of the model at WGS-84 points (lon, lat degrees): the cosine of the angle
// between the ground's normal and the sun at azimuth 315 and elevation 45 degrees, in
// [0, 1]; NaN where the model has no value.
[[nodiscard]] std::vector<double> hillshade(const ElevationModel& model,
                                            std::span<const double> lon_deg,
                                            std::span<const double> lat_deg);

}  // namespace elvkit::skyplan
