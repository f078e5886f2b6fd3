#pragma once
// The map's colour scale: its ends, where a value falls on it and its colours; and a value
// as the map writes it.
#include <array>
#include <ostream>
#include <string>
#include <utility>

#include "skyplan/map.hpp"

namespace elvkit::skyplan {

// A perceptually even scale from dark blue (0) through green to yellow (1), readable by
// colour-blind readers: stops of the viridis map.
[[nodiscard]] std::array<unsigned char, 3> colour(double t);
// "#rrggbb".
[[nodiscard]] std::string hex(const std::array<unsigned char, 3>& c);

// The scale's ends: the values' range, PDOP capped; a single value gets a unit's width, or
// more where a unit is lost in its magnitude; fractions their range within [0, 1], a single
// value a twentieth.
[[nodiscard]] std::pair<double, double> scale_range(const MapStats& s, Metric m);

// Where on the scale a value falls, 0 the bad end and 1 the good end.
[[nodiscard]] double goodness(double v, Metric m, std::pair<double, double> r);

// v with the decimals its metric is read to.
[[nodiscard]] std::string value_text(double v, Metric m);

// The colour scale of metric m over range as a bar at (x, y), h high (SVG units): its
// gradient, its ticks and values (the top one "\u2265" where open_top: values lie beyond
// it) and the metric's unit above it, in a group of ticks left open for the caller.
void write_colour_bar(std::ostream& o, Metric m, std::pair<double, double> range, double x,
                      double y, double h, bool open_top);

}  // namespace elvkit::skyplan
