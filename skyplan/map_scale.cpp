#include "skyplan/map_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "skyplan/markup.hpp"

namespace elvkit::skyplan {

namespace {

// PDOP above this is drawn in the scale's worst colour: a handful of degenerate epochs
// would otherwise flatten every other cell into one colour.
constexpr double pdop_scale_cap = 20.0;

}  // namespace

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
// more where a unit is lost in its magnitude. Fractions too take their range (a day where
// every cell lies between 0.97 and 1 would be one colour on 0 to 1), a single value a
// twentieth, within 0 and 1.
std::pair<double, double> scale_range(const MapStats& s, Metric m) {
  double lo = s.lo.value_or(0.0), hi = s.hi.value_or(1.0);
  if (m == Metric::frac_pdop_ok || m == Metric::frac_sats_ok || m == Metric::frac_ge_8 ||
      m == Metric::usable_fraction) {
    lo = std::clamp(lo, 0.0, 1.0);
    hi = std::clamp(hi, lo, 1.0);
    if (!(hi > lo)) {
      lo = std::max(0.0, std::min(lo, 1.0 - 0.05));
      hi = lo + 0.05;
    }
    return {lo, hi};
  }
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

std::string value_text(double v, Metric m) {
  char buf[32];
  const bool frac = m == Metric::frac_pdop_ok || m == Metric::frac_sats_ok ||
                    m == Metric::frac_ge_8 || m == Metric::usable_fraction;
  const bool whole = m == Metric::min_in_view || m == Metric::max_in_view;
  std::snprintf(buf, sizeof buf, frac ? "%.3f" : whole ? "%.0f" : "%.2f", v);
  return buf;
}

void write_colour_bar(std::ostream& o, Metric m, std::pair<double, double> range, double x,
                      double y, double h, bool open_top) {
  o << "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n";
  for (int k = 0; k <= 10; ++k) {
    const double v = range.first + (range.second - range.first) * k / 10.0;
    o << "<stop offset=\"" << k / 10.0 << "\" stop-color=\"" << hex(colour(goodness(v, m, range)))
      << "\"/>\n";
  }
  o << "</linearGradient></defs>\n<rect x=\"" << x << "\" y=\"" << y << "\" width=\"18\" height=\""
    << h << "\" fill=\"url(#scale)\" stroke=\"#444\"/>\n<g font-size=\"11\">\n";
  for (int k = 0; k <= 5; ++k) {
    const double v = range.first + (range.second - range.first) * k / 5.0;
    const double ty = y + h - h * k / 5.0;
    std::string label = value_text(v, m);
    if (k == 5 && open_top) label = "\u2265 " + label;
    o << "<line x1=\"" << x + 18 << "\" y1=\"" << ty << "\" x2=\"" << x + 22 << "\" y2=\"" << ty
      << "\" stroke=\"#444\"/><text x=\"" << x + 25 << "\" y=\"" << ty + 4 << "\">" << escape(label)
      << "</text>\n";
  }
  o << "<text x=\"" << x << "\" y=\"" << y - 12 << "\" font-size=\"10\">" << escape(metric_unit(m))
    << "</text>\n";
}

}  // namespace elvkit::skyplan
