// The map of a grid's own box over the hillshade of its elevation model: the terrain in grey,
// the cells over it half transparent, latitude and longitude along the frame, the colour
// scale with its units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "skyplan/map.hpp"
#include "skyplan/map_scale.hpp"
#include "skyplan/markup.hpp"

namespace elvkit::skyplan {

namespace {

// The frame the world map has, in the picture's pixels.
constexpr double fx = 50, fy = 76, fw = 900, fh = 450;

// The grid's box (degrees) and where it lies in the frame (pixels).
struct Frame {
  double south, north, west, east;
  double x0, y0, w, h;
  [[nodiscard]] double px(double lon) const { return x0 + (lon - west) / (east - west) * w; }
  [[nodiscard]] double py(double lat) const { return y0 + (north - lat) / (north - south) * h; }
};

// The box at its true shape (a degree of longitude is cos(lat) of one of latitude), as large
// as fits the frame.
Frame frame_of(const Grid& g) {
  Frame f{};
  f.south = g.lat0, f.north = g.lat0 + static_cast<double>(g.rows) * g.dlat;
  f.west = g.lon0, f.east = g.lon0 + static_cast<double>(g.cols) * g.dlon;
  const double aspect = (f.east - f.west) *
                        std::cos((f.south + f.north) / 2 * std::numbers::pi / 180) /
                        (f.north - f.south);
  f.w = aspect > fw / fh ? fw : fh * aspect, f.h = aspect > fw / fh ? fw / aspect : fh;
  f.x0 = fx + (fw - f.w) / 2, f.y0 = fy;
  return f;
}

// The picture's start and its three lines of text: the metric, the title, the figures.
void write_heading(std::ostream& o, const MapPicture& m, const MapStats& st) {
  const Grid& g = m.grid;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << map_width << "\" height=\""
    << map_height << "\" viewBox=\"0 0 " << map_width << ' ' << map_height
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  o << "<text x=\"" << fx << "\" y=\"22\" font-size=\"16\" font-weight=\"bold\">"
    << escape(metric_name(m.metric)) << " (" << escape(metric_unit(m.metric))
    << ") over the terrain</text>\n<text x=\"" << fx << "\" y=\"42\">" << escape(m.title)
    << "</text>\n";
  std::string stats = "grid " + std::to_string(g.rows) + " x " + std::to_string(g.cols) +
                      " cells, mean " + value_text(st.mean, m.metric);
  if (st.worst && std::isfinite(*st.worst)) {
    char where[64];
    std::snprintf(where, sizeof where, " at %.4f\u00b0, %.4f\u00b0", st.worst_lat_deg,
                  st.worst_lon_deg);
    stats += ", worst " + value_text(*st.worst, m.metric) + where;
  }
  stats += "; hillshade of " + m.shade_source + " (sun from the north-west)";
  o << "<text x=\"" << fx << "\" y=\"60\">" << escape(stats) << "</text>\n";
}

// The hillshade in grey over the frame.
void write_hillshade(std::ostream& o, const MapPicture& m, const Frame& f) {
  std::vector<unsigned char> grey(m.shade_cols * m.shade_rows * 3);
  for (std::size_t i = 0; i < m.shade.size(); ++i) {
    const double s = m.shade[i];
    const auto v =
        static_cast<unsigned char>(std::isnan(s) ? 255 : 40 + 215 * std::clamp(s, 0.0, 1.0));
    grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = v;
  }
  o << "<image x=\"" << f.x0 << "\" y=\"" << f.y0 << "\" width=\"" << f.w << "\" height=\"" << f.h
    << "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,"
    << base64(png_rgb(m.shade_cols, m.shade_rows, grey)) << "\"/>\n";
}

// The cells in their colours, half transparent over the hillshade.
void write_cells(std::ostream& o, const MapPicture& m, const Frame& f,
                 std::pair<double, double> range) {
  const Grid& g = m.grid;
  // Each cell a square of pixels about its size on a PNG map: a renderer that smooths a
  // stretched image then blurs only the cells' edges.
  const auto px_cell = static_cast<std::size_t>(std::clamp(
      std::floor(std::min(f.w / static_cast<double>(g.cols), f.h / static_cast<double>(g.rows)) *
                 map_png_scale),
      1.0, 64.0));
  const std::size_t iw = g.cols * px_cell, ih = g.rows * px_cell;
  std::vector<unsigned char> rgb(iw * ih * 3);
  for (std::size_t r = 0; r < g.rows; ++r)
    for (std::size_t c = 0; c < g.cols; ++c) {
      const auto& v = m.values[r * g.cols + c];
      const auto col =
          v ? colour(goodness(*v, m.metric, range)) : std::array<unsigned char, 3>{160, 160, 160};
      for (std::size_t i = 0; i < px_cell; ++i)
        for (std::size_t j = 0; j < px_cell; ++j)
          std::copy(col.begin(), col.end(),
                    rgb.data() + (((g.rows - 1 - r) * px_cell + i) * iw + c * px_cell + j) * 3);
    }
  o << "<image x=\"" << f.x0 << "\" y=\"" << f.y0 << "\" width=\"" << f.w << "\" height=\"" << f.h
    << "\" opacity=\"0.55\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
       "href=\"data:image/png;base64,"
    << base64(png_rgb(iw, ih, rgb)) << "\"/>\n";
}

// The frame's outline and five ticks a side, at the box's own degrees.
void write_frame(std::ostream& o, const Frame& f) {
  o << "<rect x=\"" << f.x0 << "\" y=\"" << f.y0 << "\" width=\"" << f.w << "\" height=\"" << f.h
    << "\" fill=\"none\" stroke=\"#444\"/>\n<g font-size=\"10\" fill=\"#444\">\n";
  for (int k = 0; k <= 4; ++k) {
    const double lon = f.west + (f.east - f.west) * k / 4,
                 lat = f.south + (f.north - f.south) * k / 4;
    char lon_text[32], lat_text[32];
    std::snprintf(lon_text, sizeof lon_text, "%.3f", lon);
    std::snprintf(lat_text, sizeof lat_text, "%.3f", lat);
    o << "<text x=\"" << f.px(lon) << "\" y=\"" << f.y0 + f.h + 14 << "\" text-anchor=\"middle\">"
      << lon_text << "\u00b0</text>\n<text x=\"" << f.x0 - 6 << "\" y=\"" << f.py(lat) + 4
      << "\" text-anchor=\"end\">" << lat_text << "\u00b0</text>\n";
  }
  o << "</g>\n";
}

// Legend: the colour scale with its ends, ticks and units; the picture's end.
void write_legend(std::ostream& o, const MapPicture& m, std::pair<double, double> range) {
  const double lx = fx + fw + 24, ly = fy + 24, lh = fh - 90;
  write_colour_bar(o, m.metric, range, lx, ly, lh, false);
  o << "</g>\n</svg>\n";
}

}  // namespace

std::string area_map_svg(const MapPicture& m) {
  const MapStats st = map_stats(m);
  const auto range = scale_range(st, m.metric);
  const Frame f = frame_of(m.grid);
  std::ostringstream o;
  write_heading(o, m, st);
  // The hillshade in grey, then the cells over it.
  write_hillshade(o, m, f);
  write_cells(o, m, f, range);
  write_frame(o, f);
  write_legend(o, m, range);
  return o.str();
}

}  // namespace elvkit::skyplan
