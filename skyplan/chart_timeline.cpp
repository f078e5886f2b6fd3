// The satellites in view against time, stacked by system.
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"
#include "skyplan/time_chart.hpp"

namespace elvkit::skyplan {

// Draws back to front, since later SVG elements cover earlier ones: axes and orbit gaps, the
// stacked bands, the threshold line, the transparent hover strips, then the legend. Every count is
// placed by the same scale, 0 to top_v, so bands, threshold and axis agree.
std::string timeline_svg(const Picture& p) {
  const TimeChart ch{p};
  // Starting at 1 keeps the axis from having no height when there are no epochs or nothing is in
  // view. The threshold counts too, so that its line lies inside the chart even when fewer
  // satellites are in view.
  int max_view = 1;
  for (const auto& e : p.epochs)
    max_view = std::max({max_view, e.in_view, p.usable.min_sats});
  const double step = nice_step(max_view, 6);
  // Rounded up to a whole step, so the axis ends on a tick: a maximum of 13 with a step of 5 gives
  // 15.
  const double top_v = std::ceil(max_view / step) * step;
  std::ostringstream o;
  ch.begin(o, "satellites", "Satellites in view by system");
  ch.value_axis(o, 0, top_v, step, "satellites in view");
  ch.time_axis(o);
  ch.orbit_gaps(o);
  // Stacked steps, one band per system in column order.
  // The systems asked for that have a satellite in view: a legend item for a system with
  // none would stand for nothing drawn.
  std::vector<gnss::System> systems;
  for (const auto s : systems_of(p))
    if (p.systems.empty() || std::find(p.systems.begin(), p.systems.end(), s) != p.systems.end())
      systems.push_back(s);
  // For each epoch, the top of the bands stacked so far. Counts of 5 and then 3 give bands from 0
  // to 5 and from 5 to 8.
  std::vector<int> below(p.epochs.size(), 0);
  for (const auto s : column_systems) {
    if (std::find(systems.begin(), systems.end(), s) == systems.end()) continue;
    const auto col = static_cast<std::size_t>(column_of(s));
    std::ostringstream top_line, bottom_line;
    bool any = false;
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
      const auto k = static_cast<std::int64_t>(i);
      const int lo = below[i], hi = lo + p.epochs[i].per_system[col];
      any = any || hi > lo;
      // An epoch's count holds until the next epoch, which makes the steps; the last epoch has no
      // next one and gets no width.
      const double x0 = ch.x(k), x1 = i + 1 < p.epochs.size() ? ch.x(k + 1) : ch.x(k);
      top_line << svg_num(x0) << ',' << svg_num(ch.y(hi, 0, top_v)) << ' ' << svg_num(x1) << ','
               << svg_num(ch.y(hi, 0, top_v)) << ' ';
      // Each pair goes in front of the earlier ones, so the lower edge runs right to left. Joined
      // to the upper edge, which runs left to right, it closes the polygon without crossing
      // itself.
      bottom_line.str(svg_num(x1) + "," + svg_num(ch.y(lo, 0, top_v)) + " " + svg_num(x0) + "," +
                      svg_num(ch.y(lo, 0, top_v)) + " " + bottom_line.str());
      below[i] = hi;
    }
    if (!any) continue;
    o << "<polygon fill=\"" << style_of(s).colour << "\" fill-opacity=\"0.85\" points=\""
      << top_line.str() << bottom_line.str() << "\"><title>" << gnss::system_name(s)
      << "</title></polygon>\n";
  }
  // The threshold, and hover readouts of the counts.
  const double ty = ch.y(p.usable.min_sats, 0, top_v);
  o << "<line x1=\"" << ch.left << "\" y1=\"" << svg_num(ty) << "\" x2=\"" << ch.left + ch.pw()
    << "\" y2=\"" << svg_num(ty)
    << "\" stroke=\"black\" stroke-width=\"1.5\" "
       "stroke-dasharray=\"6,4\"/><text x=\""
    << ch.left + ch.pw() - 4 << "\" y=\"" << svg_num(ty - 4)
    << "\" text-anchor=\"end\">usable: " << p.usable.min_sats
    << " or more</text>\n<g fill=\"transparent\">\n";
  for (std::size_t i = 0; i < p.epochs.size(); i += static_cast<std::size_t>(ch.readout_every())) {
    const auto& e = p.epochs[i];
    o << "<rect class=\"readout\" x=\"" << svg_num(ch.x(static_cast<std::int64_t>(i)) - 2)
      << "\" y=\"" << ch.top << "\" width=\"4\" height=\"" << ch.ph() << "\"><title>"
      << p.tf.text(e.t) << ": " << e.in_view << " satellites";
    for (const auto s : column_systems)
      if (const int n = e.per_system[static_cast<std::size_t>(column_of(s))]; n > 0)
        o << ", " << gnss::system_name(s) << ' ' << n;
    o << "</title></rect>\n";
  }
  o << "</g>\n";
  // Legend at the top right, one 80-pixel item per system.
  double lx = ch.left + ch.pw() - 80.0 * static_cast<double>(systems.size());
  o << "<g font-size=\"11\">\n";
  // Items start 80 pixels per system left of the plot's right edge, so three systems begin 240
  // pixels in and the last one ends at the edge.
  for (const auto s : systems) {
    o << "<rect x=\"" << svg_num(lx) << "\" y=\"" << ch.top - 17
      << "\" width=\"10\" height=\"10\" fill=\"" << style_of(s).colour << "\"/><text x=\""
      << svg_num(lx + 14) << "\" y=\"" << ch.top - 8 << "\">" << gnss::system_name(s)
      << "</text>\n";
    lx += 80;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

}  // namespace elvkit::skyplan
