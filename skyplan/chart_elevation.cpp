// Each satellite's elevation against time.
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"
#include "skyplan/time_chart.hpp"

namespace elvkit::skyplan {

// Draws elevation against time as one SVG string: the axes and the shaded mask band first, then
// for each track its passes as polylines with invisible hover circles over them, and last the
// mask's label and the legend. Angles are held in radians and turned into degrees just before they
// are placed on the 0 to 90 scale.
std::string elevation_svg(const Picture& p) {
  const TimeChart ch{p};
  std::ostringstream o;
  ch.begin(o, "elevation", "Elevation of each satellite");
  ch.value_axis(o, 0, 90, 15, "elevation (degrees)");
  ch.time_axis(o);
  // Only the constant mask is shaded. A horizon's limit changes with azimuth, which this chart has
  // no axis for.
  const double my = ch.y(p.vis.mask_rad() * deg_per_rad, 0, 90);
  o << "<rect x=\"" << ch.left << "\" y=\"" << svg_num(my) << "\" width=\"" << ch.pw()
    << "\" height=\"" << svg_num(ch.top + ch.ph() - my)
    << "\" fill=\"#bbbbbb\" fill-opacity=\"0.55\"/>\n";
  // Whole-number division: 2880 epochs give a readout every 48th, while fewer than 60 would give
  // 0, which the max raises to 1 so that the remainder below never divides by zero.
  const std::int64_t every = std::max<std::int64_t>(1, p.span.count / 60);
  for (const auto& [id, t] : p.tracks) {
    const auto& st = style_of(id.system);
    o << "<g stroke=\"" << st.colour << "\" fill=\"none\" stroke-width=\"1.2\">";
    for (const auto& [i, j] : passes(t)) {
      o << "<polyline points=\"";
      for (std::size_t k = i; k < j; ++k)
        o << (k > i ? " " : "") << svg_num(ch.x(t.points[k].epoch)) << ','
          << svg_num(ch.y(t.points[k].elevation_rad * deg_per_rad, 0, 90));
      o << "\"/>";
    }
    o << "</g>\n<g fill=\"transparent\">";
    // The test is on the epoch's number, not the point's index, so the readouts of different
    // satellites fall on the same instants.
    for (const auto& q : t.points)
      if (q.epoch % every == 0)
        o << "<circle class=\"readout\" cx=\"" << svg_num(ch.x(q.epoch)) << "\" cy=\""
          << svg_num(ch.y(q.elevation_rad * deg_per_rad, 0, 90)) << "\" r=\"4\"><title>"
          << look_text(p, id, q) << "</title></circle>";
    o << "</g>\n";
  }
  // The mask's label inside the shaded band, which no track enters; a legend of the systems
  // drawn at the top right, as the timeline has.
  o << "<text x=\"" << ch.left + 4 << "\" y=\"" << svg_num(std::min(my + 13, ch.top + ch.ph() - 3))
    << "\" font-size=\"11\">below the mask, " << svg_num(p.vis.mask_rad() * deg_per_rad)
    << "\u00b0</text>\n";
  const std::vector<gnss::System> drawn = systems_of(p);
  // Right-aligned at 80 px an entry: three systems start 240 px left of the plot's edge.
  double lx = ch.left + ch.pw() - 80.0 * static_cast<double>(drawn.size());
  o << "<g font-size=\"11\">\n";
  for (const auto s : drawn) {
    o << "<line x1=\"" << svg_num(lx) << "\" y1=\"" << ch.top - 12 << "\" x2=\"" << svg_num(lx + 12)
      << "\" y2=\"" << ch.top - 12 << "\" stroke=\"" << style_of(s).colour
      << "\" stroke-width=\"2\"/><text x=\"" << svg_num(lx + 16) << "\" y=\"" << ch.top - 8 << "\">"
      << gnss::system_name(s) << "</text>\n";
    lx += 80;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

}  // namespace elvkit::skyplan
