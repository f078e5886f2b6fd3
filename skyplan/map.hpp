#pragma once
// The world map of one metric of a grid: an equirectangular SVG with the cells as a raster,
// coastlines, a colour scale with its legend and units, a title and the grid's statistics;
// and an HTML page that holds it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planner/grid.hpp"
#include "skyplan/grid_merge.hpp"
#include "skyplan/metric.hpp"
#include "skyplan/png_rgb.hpp"

namespace elvkit::skyplan {

struct MapPicture {
  Grid grid;
  Metric metric = Metric::mean_in_view;
  std::vector<std::optional<double>> values;  // per cell, row-major from the south-west
  std::string title;                          // span, systems, mask, thresholds
  // The terrain under the cells (--dem): a hillshade in [0, 1] (NaN: no value) on a raster
  // of shade_cols by shade_rows over the grid's box, row 0 the northernmost. With one the
  // map frames the grid's box rather than the world.
  std::vector<double> shade;
  std::size_t shade_cols = 0, shade_rows = 0;
  std::string shade_source;  // the model, for the legend
};

// The map of a grid's box over its terrain's hillshade (a MapPicture with shade).
[[nodiscard]] std::string area_map_svg(const MapPicture& m);

// The statistics a map states: the mean over the cells with a value (weighted by cell
// area, the cosine of latitude) and the worst cell with where it is.
struct MapStats {
  std::size_t cells = 0, with_value = 0;
  double mean = 0.0;
  std::optional<double> worst;
  double worst_lat_deg = 0.0, worst_lon_deg = 0.0;
  std::optional<double> lo, hi;  // the range of the values
};
[[nodiscard]] MapStats map_stats(const MapPicture& m);

// The map of merged pieces (--merge): the cells on the smallest grid holding them, those
// between them without a value; the title says what the rows tell (files, epochs,
// thresholds). Throws InputError when the cells are not those of one grid.
[[nodiscard]] MapPicture merged_map(const MergedCells& cells, Metric metric);

[[nodiscard]] std::string map_svg(const MapPicture& m);
[[nodiscard]] std::string map_page(const MapPicture& m);

// The SVG's size in its own pixels, and how many PNG pixels a PNG map gives each.
inline constexpr int map_width = 1080, map_height = 576, map_png_scale = 2;
// Whether a --map file is written as a PNG: its name ends in ".png", in any case.
[[nodiscard]] bool map_is_png(std::string_view path);
// The very picture of map_svg as a PNG of map_png_scale times its size. Throws
// std::runtime_error where PNG support was not built (png_built in svgpng.hpp).
[[nodiscard]] std::string map_png(const MapPicture& m);

// The coastline arcs as lon/lat pairs in degrees (Natural Earth 1:110m land).
[[nodiscard]] const std::vector<std::vector<std::pair<double, double>>>& coastlines();

}  // namespace elvkit::skyplan
