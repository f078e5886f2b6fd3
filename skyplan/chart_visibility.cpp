// One bar per satellite where it is in view.
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"
#include "skyplan/time_chart.hpp"

namespace elvkit::skyplan {

// Gives each track a row, including one with no pass, and draws a bar for each pass. Rows are
// grouped by system in column order, and within a system they keep the order of p.tracks.
std::string visibility_svg(const Picture& p) {
  constexpr double row = 11;
  TimeChart ch{p};
  // The height follows the number of tracks, 11 pixels each, so 20 tracks take 220 between the
  // margins. It is set before anything is drawn, and an empty plot keeps one row.
  ch.h = ch.top + ch.bottom + std::max<double>(1, static_cast<double>(p.tracks.size())) * row;
  std::ostringstream o;
  ch.begin(o, "visibility", "Satellites in view (above the mask and the horizon)");
  ch.time_axis(o);
  std::vector<gnss::SatId> order;
  for (const auto s : column_systems)
    for (const auto& [id, t] : p.tracks)
      if (id.system == s) order.push_back(id);
  double y = ch.top;
  o << "<g font-size=\"9\" text-anchor=\"end\">\n";
  for (const auto id : order) {
    const Track& t = p.tracks.at(id);
    const auto& st = style_of(id.system);
    o << "<text x=\"" << ch.left - 4 << "\" y=\"" << svg_num(y + row - 2) << "\">"
      << gnss::to_string(id) << "</text>";
    // A pass is a half-open range of indices into t.points: j is one past its last point, hence j
    // - 1 below.
    for (const auto& [i, j] : passes(t)) {
      const double x0 = ch.x(t.points[i].epoch), x1 = ch.x(t.points[j - 1].epoch);
      // A pass of a single point starts and ends at the same x; the minimum width of 1 keeps it
      // visible.
      o << "<rect class=\"readout\" x=\"" << svg_num(x0) << "\" y=\"" << svg_num(y + 1)
        << "\" width=\"" << svg_num(std::max(1.0, x1 - x0)) << "\" height=\"" << row - 2
        << "\" fill=\"" << st.colour << "\"><title>" << gnss::to_string(id) << " in view "
        << p.tf.text(p.span.epoch(t.points[i].epoch)) << " to "
        << p.tf.text(p.span.epoch(t.points[j - 1].epoch)) << "</title></rect>";
    }
    o << "\n";
    y += row;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

}  // namespace elvkit::skyplan
