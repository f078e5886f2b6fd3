#include "skyplan/map.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "skyplan/svgpng.hpp"

namespace elvkit::skyplan {

extern const char* const coastline_lines[];

namespace {

// The map's frame: the world from -180 to 180 degrees of longitude and -90 to 90 of
// latitude, px_per_deg pixels a degree, with room above for the title and right for the
// legend.
constexpr double px_per_deg = 2.5;
constexpr double map_x = 50, map_y = 76;
constexpr double map_w = 360 * px_per_deg, map_h = 180 * px_per_deg;
constexpr double svg_w = map_x + map_w + 130, svg_h = map_y + map_h + 50;
static_assert(svg_w == map_width && svg_h == map_height);
// PDOP above this is drawn in the scale's worst colour: a handful of degenerate epochs
// would otherwise flatten every other cell into one colour.
constexpr double pdop_scale_cap = 20.0;

double px(double lon) {
  return map_x + (lon + 180.0) * px_per_deg;
}
double py(double lat) {
  return map_y + (90.0 - lat) * px_per_deg;
}

std::string f1(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string value_text(double v, Metric m) {
  char buf[32];
  const bool frac =
      m == Metric::frac_pdop_ok || m == Metric::frac_sats_ok || m == Metric::frac_ge_8;
  const bool whole = m == Metric::min_in_view || m == Metric::max_in_view;
  std::snprintf(buf, sizeof buf, frac ? "%.3f" : whole ? "%.0f" : "%.2f", v);
  return buf;
}

std::string escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// A perceptually even scale from dark blue (0) through green to yellow (1), readable by
// colour-blind readers: stops of the viridis map.
std::array<unsigned char, 3> colour(double t) {
  constexpr std::array<std::array<double, 3>, 6> stops{
      {{68, 1, 84}, {65, 68, 135}, {42, 120, 142}, {34, 168, 132}, {122, 209, 81}, {253, 231, 37}}};
  t = (t > 0.0 ? std::min(t, 1.0) : 0.0) * (stops.size() - 1);  // NaN as the bad end
  const auto i = std::min(static_cast<std::size_t>(t), stops.size() - 2);
  const double f = t - static_cast<double>(i);
  std::array<unsigned char, 3> c{};
  for (std::size_t k = 0; k < 3; ++k)
    c[k] =
        static_cast<unsigned char>(std::lround(stops[i][k] + f * (stops[i + 1][k] - stops[i][k])));
  return c;
}

std::string hex(const std::array<unsigned char, 3>& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

// The scale's ends: the values' range, PDOP capped; a single value gets a unit's width, or
// more where a unit is lost in its magnitude.
std::pair<double, double> scale_range(const MapStats& s, Metric m) {
  if (m == Metric::frac_pdop_ok || m == Metric::frac_sats_ok || m == Metric::frac_ge_8)
    return {0.0, 1.0};
  double lo = s.lo.value_or(0.0), hi = s.hi.value_or(1.0);
  if (m == Metric::worst_pdop) hi = std::max(lo, std::min(hi, pdop_scale_cap));
  if (!(hi > lo)) {
    // Wide enough to show at the value's magnitude (a merged piece may hold any PDOP).
    const double w = std::max(0.5, std::fabs(lo) * 1e-6);
    lo -= w;
    hi += w;
  }
  return {lo, hi};
}

// Where on the scale a value falls, 0 the bad end and 1 the good end.
double goodness(double v, Metric m, std::pair<double, double> r) {
  const double t = (v - r.first) / (r.second - r.first);
  return higher_is_better(m) ? t : 1.0 - t;
}

void be32(std::string& s, std::uint32_t v) {
  for (int k = 3; k >= 0; --k)
    s += static_cast<char>((v >> (8 * k)) & 0xff);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  be32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))));
}

std::string base64(const std::string& in) {
  static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const auto v = (std::uint32_t{static_cast<unsigned char>(in[i])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(in[i + 1])} << 8) |
                   static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
  }
  if (i + 1 == in.size()) {
    const auto v = std::uint32_t{static_cast<unsigned char>(in[i])} << 16;
    out += t[v >> 18], out += t[(v >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    const auto v = (std::uint32_t{static_cast<unsigned char>(in[i])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(in[i + 1])} << 8);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
  }
  return out;
}

}  // namespace

const std::vector<std::vector<std::pair<double, double>>>& coastlines() {
  static const auto arcs = [] {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const char* const* line = coastline_lines; *line; ++line) {
      std::istringstream in(*line);
      std::vector<std::pair<double, double>> arc;
      double lon = 0, lat = 0;
      while (in >> lon >> lat)
        arc.emplace_back(lon, lat);
      out.push_back(std::move(arc));
    }
    return out;
  }();
  return arcs;
}

std::string png_rgb(std::size_t width, std::size_t height, const std::vector<unsigned char>& rgb) {
  std::string raw;
  raw.reserve(height * (1 + 3 * width));
  for (std::size_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + y * 3 * width, 3 * width);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    throw std::bad_alloc();
  z.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, static_cast<std::uint32_t>(width));
  be32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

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
        s.worst = INFINITY;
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
             " at " + f1(st.worst_lat_deg) + "\u00b0, " + f1(st.worst_lon_deg) + "\u00b0";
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
  // Graticule every 30 degrees, with labels.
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
      d += (i == 0 || jump ? "M" : "L") + f1(px(arc[i].first)) + ' ' + f1(py(arc[i].second));
    }
    o << "<path d=\"" << d << "\"/>\n";
  }
  o << "</g>\n<rect x=\"" << map_x << "\" y=\"" << map_y << "\" width=\"" << map_w << "\" height=\""
    << map_h << "\" fill=\"none\" stroke=\"#444\"/>\n";
  // Legend: the colour scale with its ends, ticks and units.
  const double lx = map_x + map_w + 24, ly = map_y + 24, lh = map_h - 90;
  o << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
  for (int k = 0; k <= 10; ++k) {
    const double v = range.first + (range.second - range.first) * k / 10.0;
    o << "<stop offset=\"" << k / 10.0 << "\" stop-color=\""
      << hex(colour(goodness(v, m.metric, range))) << "\"/>\n";
  }
  o << "</linearGradient></defs>\n<rect x=\"" << lx << "\" y=\"" << ly
    << "\" width=\"18\" height=\"" << lh
    << "\" fill=\"url(#scale)\" stroke=\"#444\"/>\n<g font-size=\"11\">\n";
  for (int k = 0; k <= 5; ++k) {
    const double v = range.first + (range.second - range.first) * k / 5.0;
    const double y = ly + lh - lh * k / 5.0;
    std::string label = value_text(v, m.metric);
    if (k == 5 && m.metric == Metric::worst_pdop && st.hi && *st.hi > range.second)
      label = "\u2265 " + label;
    o << "<line x1=\"" << lx + 18 << "\" y1=\"" << y << "\" x2=\"" << lx + 22 << "\" y2=\"" << y
      << "\" stroke=\"#444\"/><text x=\"" << lx + 25 << "\" y=\"" << y + 4 << "\">" << escape(label)
      << "</text>\n";
  }
  o << "<text x=\"" << lx << "\" y=\"" << ly - 12 << "\" font-size=\"10\">"
    << escape(metric_unit(m.metric)) << "</text>\n";
  if (st.with_value < st.cells)
    o << "<rect x=\"" << lx << "\" y=\"" << ly + lh + 16 << "\" width=\"18\" height=\"12\" "
      << "fill=\"#a0a0a0\" stroke=\"#444\"/><text x=\"" << lx + 25 << "\" y=\"" << ly + lh + 26
      << "\">none</text>\n";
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

std::string map_page(const MapPicture& m) {
  const MapStats st = map_stats(m);
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>skyplan: " << escape(metric_name(m.metric)) << ", " << escape(m.title)
    << "</title>\n<style>\nbody{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}\n"
    << "table{border-collapse:collapse;margin:1em 0;font-size:0.8em}\n"
    << "th,td{border:1px solid #bbb;padding:0.2em 0.4em;text-align:right}\n"
    << "th{background:#eef;text-align:left;font-weight:normal;font-family:monospace}\n"
    << "figure{margin:1em 0}\n</style>\n</head>\n<body>\n<h1>Coverage map</h1>\n<p>"
    << escape(m.title) << "</p>\n<table>\n"
    << "<tr><th>cells</th><td>" << st.cells << "</td></tr>\n"
    << "<tr><th>cells with a value</th><td>" << st.with_value << "</td></tr>\n"
    << "<tr><th>area-weighted mean</th><td>" << value_text(st.mean, m.metric) << "</td></tr>\n";
  if (st.worst)
    o << "<tr><th>worst cell</th><td>"
      << (std::isfinite(*st.worst) ? value_text(*st.worst, m.metric) : std::string("no PDOP"))
      << " at " << f1(st.worst_lat_deg) << "\u00b0, " << f1(st.worst_lon_deg)
      << "\u00b0</td></tr>\n";
  o << "</table>\n<figure>\n" << map_svg(m) << "</figure>\n</body>\n</html>\n";
  return o.str();
}

}  // namespace elvkit::skyplan
