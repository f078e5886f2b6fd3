// The coastlines compiled in (coastlines_data.cpp), read once into arcs.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "skyplan/map.hpp"

namespace elvkit::skyplan {

// Needs a null pointer as its last entry, the only thing that stops the loop in coastlines().
extern const char* const coastline_lines[];

const std::vector<std::vector<std::pair<double, double>>>& coastlines() {
  // Parsed on the first call only; later calls return a reference to the same vector.
  static const auto arcs = [] {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const char* const* line = coastline_lines; *line; ++line) {
      std::istringstream in(*line);
      std::vector<std::pair<double, double>> arc;
      double lon = 0, lat = 0;
      // Longitude comes first: "10 50 11 51" gives (10, 50), (11, 51).
      while (in >> lon >> lat)
        arc.emplace_back(lon, lat);
      out.push_back(std::move(arc));
    }
    return out;
  }();
  return arcs;
}

}  // namespace elvkit::skyplan
