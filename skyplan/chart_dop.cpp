// The DOPs against time.
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"
#include "skyplan/time_chart.hpp"

namespace elvkit::skyplan {

// Builds the DOP chart as one SVG string. Frame, axes and orbit gaps are written first, then the
// curves, the PDOP limit, the hover readouts and the legend; SVG paints in that order, so later
// parts lie on top. Curves and legend both read the lines table, so colours and dashes agree, and
// the curves and the limit share the axis's scale of 0 to top_v.
std::string dop_svg(const Picture& p) {
  const TimeChart ch{p};
  constexpr double top_v = 10.0;  // one fixed scale: above 10 a DOP is of no use for planning
  std::ostringstream o;
  ch.begin(o, "dop", "Dilution of precision (DOP)");
  ch.value_axis(o, 0, top_v, 2, "DOP (no unit; clipped at 10)");
  ch.time_axis(o);
  ch.orbit_gaps(o);
  struct Line {
    const char* name;
    double Dop::*m;
    const char* colour;
    const char* dash;
  };
  const Line lines[] = {{"GDOP", &Dop::gdop, "#000000", "2,3"},
                        {"PDOP", &Dop::pdop, "#D55E00", ""},
                        {"HDOP", &Dop::hdop, "#0072B2", ""},
                        {"VDOP", &Dop::vdop, "#009E73", "6,3"},
                        {"TDOP", &Dop::tdop, "#CC79A7", "1,2"}};
  for (const Line& l : lines) {
    o << "<g fill=\"none\" stroke=\"" << l.colour << "\" stroke-width=\""
      << (l.m == &Dop::pdop ? 2.2 : 1.3) << "\""
      << (*l.dash ? std::string(" stroke-dasharray=\"") + l.dash + "\"" : std::string()) << ">";
    // Both loops below share this index: the inner one moves it past the stretch it draws. With a
    // DOP at epochs 0, 1 and 3 but not 2, one polyline covers 0 and 1 and the next holds 3 alone.
    std::size_t i = 0;
    // One polyline per stretch with a DOP: gaps where there are too few satellites.
    while (i < p.epochs.size()) {
      if (!p.epochs[i].dop) {
        ++i;
        continue;
      }
      o << "<polyline points=\"";
      for (bool first = true; i < p.epochs.size() && p.epochs[i].dop; ++i, first = false)
        o << (first ? "" : " ") << svg_num(ch.x(static_cast<std::int64_t>(i))) << ','
          << svg_num(ch.y((*p.epochs[i].dop).*l.m, 0, top_v));
      o << "\"/>";
    }
    o << "</g>\n";
  }
  const double ly = ch.y(p.usable.max_pdop, 0, top_v);
  o << "<line x1=\"" << ch.left << "\" y1=\"" << svg_num(ly) << "\" x2=\"" << ch.left + ch.pw()
    << "\" y2=\"" << svg_num(ly)
    << "\" stroke=\"#D55E00\" stroke-width=\"1\" "
       "stroke-dasharray=\"8,4\"/><text x=\""
    << ch.left + 4 << "\" y=\"" << svg_num(ly - 4) << "\" fill=\"#D55E00\">PDOP limit "
    << svg_num(p.usable.max_pdop) << "</text>\n<g fill=\"transparent\">\n";
  // The step must be above zero or the loop never ends. The -2 centres the 4 px strip on its
  // epoch, and a transparent fill, unlike none, still catches the pointer.
  for (std::size_t i = 0; i < p.epochs.size(); i += static_cast<std::size_t>(ch.readout_every()))
    o << "<rect class=\"readout\" x=\"" << svg_num(ch.x(static_cast<std::int64_t>(i)) - 2)
      << "\" y=\"" << ch.top << "\" width=\"4\" height=\"" << ch.ph() << "\"><title>"
      << p.tf.text(p.epochs[i].t) << ": " << dop_text(p.epochs[i].dop) << "</title></rect>\n";
  o << "</g>\n<g font-size=\"11\">\n";
  // Five entries of 66 px make 330, so the legend ends at the plot's right edge; another line in
  // the table needs this number changed too.
  double lx = ch.left + ch.pw() - 330;
  for (const Line& l : lines) {
    o << "<line x1=\"" << svg_num(lx) << "\" y1=\"" << ch.top - 10 << "\" x2=\"" << svg_num(lx + 20)
      << "\" y2=\"" << ch.top - 10 << "\" stroke=\"" << l.colour << "\" stroke-width=\"2\""
      << (*l.dash ? std::string(" stroke-dasharray=\"") + l.dash + "\"" : std::string())
      << "/><text x=\"" << svg_num(lx + 24) << "\" y=\"" << ch.top - 6 << "\">" << l.name
      << "</text>\n";
    lx += 66;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

}  // namespace elvkit::skyplan
