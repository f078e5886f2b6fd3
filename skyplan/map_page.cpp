// The page that holds a map and states its statistics.
#include <cmath>
#include <sstream>
#include <string>

#include "skyplan/map.hpp"
#include "skyplan/map_scale.hpp"
#include "skyplan/markup.hpp"

namespace elvkit::skyplan {

// The statistics come from map_stats, which map_svg also calls on the same picture, so table and
// picture agree. The names and title go through escape because they are set into HTML as text.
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
  // worst is empty when no cell has a value, and the row is then left out. The exception is a
  // worst-PDOP map, where a cell without a value sets it to infinity, written as "no PDOP".
  if (st.worst)
    o << "<tr><th>worst cell</th><td>"
      << (std::isfinite(*st.worst) ? value_text(*st.worst, m.metric) : std::string("no PDOP"))
      << " at " << svg_num(st.worst_lat_deg) << "\u00b0, " << svg_num(st.worst_lon_deg)
      << "\u00b0</td></tr>\n";
  // The SVG goes in unescaped, since it is markup that has already escaped its own text.
  o << "</table>\n<figure>\n" << map_svg(m) << "</figure>\n</body>\n</html>\n";
  return o.str();
}

}  // namespace elvkit::skyplan
