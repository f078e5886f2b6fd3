#include "skyplan/map.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>

#include "skyplan/map_scale.hpp"
#include "skyplan/markup.hpp"
#include "skyplan/svgpng.hpp"

namespace elvkit::skyplan {

namespace {

// The map's frame: the world from -180 to 180 degrees of longitude and -90 to 90 of
// latitude, px_per_deg pixels a degree, with room above for the title and right for the
// legend.
constexpr double px_per_deg = 2.5;
constexpr double map_x = 50, map_y = 76;
constexpr double map_w = 360 * px_per_deg, map_h = 180 * px_per_deg;
constexpr double svg_w = map_x + map_w + 130, svg_h = map_y + map_h + 50;
static_assert(svg_w == map_width && svg_h == map_height);
double px(double lon) {
  return map_x + (lon + 180.0) * px_per_deg;
}
double py(double lat) {
  return map_y + (90.0 - lat) * px_per_deg;
}

// Graticule every 30 degrees with its labels, and the coastlines broken where an arc crosses
// the antimeridian, over the map's frame.
void draw_world(std::ostringstream& o) {
  o << "<g stroke=\"#fff\" stroke-opacity=\"0.5\" stroke-width=\"0.5\">\n";
  for (int lon = -150; lon <= 150; lon += 30)
    o << "<line x1=\"" << px(lon) << "\" y1=\"" << map_y << "\" x2=\"" << px(lon) << "\" y2=\""
      << map_y + map_h << "\"/>\n";
  for (int lat = -60; lat <= 60; lat += 30)
    o << "<line x1=\"" << map_x << "\" y1=\"" << py(lat) << "\" x2=\"" << map_x + map_w
      << "\" y2=\"" << py(lat) << "\"/>\n";
  o << "</g>\n<g font-size=\"10\" fill=\"#444\">\n";
  for (int lon = -180; lon <= 180; lon += 60)
    o << "<text x=\"" << px(lon) << "\" y=\"" << map_y + map_h + 14 << "\" text-anchor=\"middle\">"
      << lon << "\u00b0</text>\n";
  for (int lat = -90; lat <= 90; lat += 30)
    o << "<text x=\"" << map_x - 6 << "\" y=\"" << py(lat) + 4 << "\" text-anchor=\"end\">" << lat
      << "\u00b0</text>\n";
  o << "</g>\n";
  // Coastlines, broken where an arc crosses the antimeridian.
  o << "<g fill=\"none\" stroke=\"#000\" stroke-width=\"0.7\" stroke-linejoin=\"round\">\n";
  for (const auto& arc : coastlines()) {
    std::string d;
    for (std::size_t i = 0; i < arc.size(); ++i) {
      const bool jump = i > 0 && std::fabs(arc[i].first - arc[i - 1].first) > 180.0;
      d += (i == 0 || jump ? "M" : "L") + svg_num(px(arc[i].first)) + ' ' +
           svg_num(py(arc[i].second));
    }
    o << "<path d=\"" << d << "\"/>\n";
  }
  o << "</g>\n<rect x=\"" << map_x << "\" y=\"" << map_y << "\" width=\"" << map_w << "\" height=\""
    << map_h << "\" fill=\"none\" stroke=\"#444\"/>\n";
}

// Legend: the colour scale of m's metric over range, with its ends, ticks and units.
void draw_scale(std::ostringstream& o, const MapPicture& m, const MapStats& st,
                std::pair<double, double> range) {
  const double lx = map_x + map_w + 24, ly = map_y + 24, lh = map_h - 90;
  write_colour_bar(o, m.metric, range, lx, ly, lh,
                   m.metric == Metric::worst_pdop && st.hi && *st.hi > range.second);
  if (st.with_value < st.cells)
    o << "<rect x=\"" << lx << "\" y=\"" << ly + lh + 16 << "\" width=\"18\" height=\"12\" "
      << "fill=\"#a0a0a0\" stroke=\"#444\"/><text x=\"" << lx + 25 << "\" y=\"" << ly + lh + 26
      << "\">none</text>\n";
}

}  // namespace

MapStats map_stats(const MapPicture& m) {
  MapStats s;
  s.cells = m.values.size();
  double wsum = 0.0, vsum = 0.0;
  const bool high_good = higher_is_better(m.metric);
  for (std::size_t i = 0; i < m.values.size(); ++i) {
    const double lat = m.grid.lat_deg(i / m.grid.cols);
    // East of 180 degrees (a box across the antimeridian) said as west.
    double lon = m.grid.lon_deg(i % m.grid.cols);
    if (lon > 180.0) lon -= 360.0;
    const auto& v = m.values[i];
    if (!v) {
      // A cell with no PDOP at any epoch is the worst a PDOP map can show.
      if (m.metric == Metric::worst_pdop && (!s.worst || std::isfinite(*s.worst))) {
        s.worst = std::numeric_limits<double>::infinity();
        s.worst_lat_deg = lat, s.worst_lon_deg = lon;
      }
      continue;
    }
    ++s.with_value;
    const double w = std::cos(lat * std::numbers::pi / 180.0);
    wsum += w;
    vsum += w * *v;
    s.lo = s.lo ? std::min(*s.lo, *v) : *v;
    s.hi = s.hi ? std::max(*s.hi, *v) : *v;
    if (!s.worst || (high_good ? *v < *s.worst : *v > *s.worst)) {
      s.worst = *v;
      s.worst_lat_deg = lat, s.worst_lon_deg = lon;
    }
  }
  s.mean = wsum > 0 ? vsum / wsum : 0.0;
  return s;
}

std::string map_svg(const MapPicture& m) {
  if (!m.shade.empty()) return area_map_svg(m);
  const MapStats st = map_stats(m);
  const auto range = scale_range(st, m.metric);
  const Grid& g = m.grid;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << svg_w << "\" height=\"" << svg_h
    << "\" viewBox=\"0 0 " << svg_w << ' ' << svg_h
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  // Title: what, over which span, and the grid's own statistics.
  o << "<text x=\"" << map_x << "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">"
    << escape(metric_name(m.metric)) << " (" << escape(metric_unit(m.metric)) << ")</text>\n"
    << "<text x=\"" << map_x << "\" y=\"42\">" << escape(m.title) << "</text>\n";
  std::string stats = "grid " + std::to_string(g.rows) + " x " + std::to_string(g.cols) +
                      " cells (" + value_text(g.dlat, Metric::mean_in_view) + "\u00b0 x " +
                      value_text(g.dlon, Metric::mean_in_view) + "\u00b0), area-weighted mean " +
                      value_text(st.mean, m.metric);
  if (st.worst) {
    stats += ", worst " +
             (std::isfinite(*st.worst) ? value_text(*st.worst, m.metric) : std::string("no PDOP")) +
             " at " + svg_num(st.worst_lat_deg) + "\u00b0, " + svg_num(st.worst_lon_deg) + "\u00b0";
  }
  o << "<text x=\"" << map_x << "\" y=\"60\">" << escape(stats) << "</text>\n";
  // Ocean, then the cells as one raster stretched over their box.
  o << "<rect x=\"" << map_x << "\" y=\"" << map_y << "\" width=\"" << map_w << "\" height=\""
    << map_h << "\" fill=\"#e8e8e8\"/>\n";
  // Each cell px_cell pixels square, about as many as a PNG map gives it: a renderer that
  // smooths a stretched image (librsvg ignores image-rendering) then blurs only its edges.
  const auto px_cell = static_cast<std::size_t>(
      std::clamp(std::floor(std::min(g.dlat, g.dlon) * px_per_deg * map_png_scale), 1.0, 64.0));
  const std::size_t width = g.cols * px_cell, height = g.rows * px_cell;
  std::vector<unsigned char> rgb(width * height * 3);
  for (std::size_t r = 0; r < g.rows; ++r) {
    const std::size_t top = (g.rows - 1 - r) * px_cell;  // the raster's row of the cell's top
    auto* line = rgb.data() + top * width * 3;
    for (std::size_t c = 0; c < g.cols; ++c) {
      const auto& v = m.values[r * g.cols + c];
      const auto col =
          v ? colour(goodness(*v, m.metric, range)) : std::array<unsigned char, 3>{160, 160, 160};
      for (std::size_t i = 0; i < px_cell; ++i)
        std::copy(col.begin(), col.end(), line + (c * px_cell + i) * 3);
    }
    for (std::size_t i = 1; i < px_cell; ++i)
      std::copy(line, line + width * 3, line + i * width * 3);
  }
  // A box east of 180 degrees (up to 360) is drawn again a turn to the west, both copies
  // clipped to the frame: a box across the antimeridian shows on both edges.
  const double lat_top = g.lat0 + static_cast<double>(g.rows) * g.dlat;
  const double east = g.lon0 + static_cast<double>(g.cols) * g.dlon;
  o << "<clipPath id=\"frame\"><rect x=\"" << map_x << "\" y=\"" << map_y << "\" width=\"" << map_w
    << "\" height=\"" << map_h << "\"/></clipPath>\n<g clip-path=\"url(#frame)\">\n";
  const std::string raster = base64(png_rgb(width, height, rgb));
  for (const double shift : {0.0, -360.0}) {
    if (shift != 0.0 && !(east > 180.0)) break;
    o << "<image x=\"" << px(g.lon0 + shift) << "\" y=\"" << py(lat_top) << "\" width=\""
      << static_cast<double>(g.cols) * g.dlon * px_per_deg << "\" height=\""
      << static_cast<double>(g.rows) * g.dlat * px_per_deg
      << "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
         "href=\"data:image/png;base64,"
      << raster << "\"/>\n";
  }
  o << "</g>\n";
  draw_world(o);
  draw_scale(o, m, st, range);
  o << "</g>\n</svg>\n";
  return o.str();
}

MapPicture merged_map(const MergedCells& cells, Metric metric) {
  auto [grid, at] = grid_of_centres(cells.centres);
  MapPicture m;
  m.grid = grid;
  m.metric = metric;
  m.values.assign(grid.cells(), std::nullopt);
  std::int64_t most = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    m.values[at[i]] = metric_value(cells.sums[i], metric);
    most = std::max(most, cells.sums[i].epochs);
  }
  // "frac_pdop_le_6" and "frac_ge_4": the thresholds the pieces were run with.
  const auto after = [](const std::string& column, std::string_view prefix) {
    return column.rfind(prefix, 0) == 0 ? column.substr(prefix.size()) : column;
  };
  m.title = "merged from " + std::to_string(cells.files) + (cells.files == 1 ? " file" : " files") +
            ", up to " + std::to_string(most) +
            " epochs a cell, usable: PDOP <= " + after(cells.pdop_column, "frac_pdop_le_") +
            " with " + after(cells.sats_column, "frac_ge_") + "+ satellites";
  return m;
}

bool map_is_png(std::string_view path) {
  return png_named(path);
}

std::string map_png(const MapPicture& m) {
  return svg_to_png(map_svg(m), map_width * map_png_scale, map_height * map_png_scale);
}

}  // namespace elvkit::skyplan
