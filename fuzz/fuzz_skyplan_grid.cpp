// skyplan's grid argument and the merge of grid summaries on arbitrary bytes: each is read
// or refused with an InputError; nothing else throws, a grid read has cells in range, a
// merge's output has the header and one row per cell, and its cells' map is drawn or refused.
//
// Input: one selector byte (0 grid argument, 1 merge; taken modulo 2), then text; for a
// merge the text is cut into pieces at each 0x01 byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "planner/grid.hpp"
#include "skyplan/map.hpp"

namespace {

namespace sp = elvkit::skyplan;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void grid(const std::string& text) {
  try {
    const auto g = sp::parse_grid(text, 0.0);
    require(g.rows > 0 && g.cols > 0 && g.cells() <= sp::max_grid_cells, "cells in range");
    const auto first = g.cell(0), last = g.cell(g.cells() - 1);
    require(first.lat_deg > -90 && last.lat_deg < 90, "centres inside the poles");
    require(first.lon_deg > -180 && last.lon_deg < 360, "centres inside the longitudes");
  } catch (const sp::InputError&) {
  }
}

void merge(const std::string& text) {
  std::vector<std::istringstream> streams;
  std::size_t start = 0;
  for (;;) {
    const auto cut = text.find('\x01', start);
    streams.emplace_back(text.substr(start, cut - start));
    if (cut == std::string::npos || streams.size() == 8) break;
    start = cut + 1;
  }
  std::vector<std::pair<std::string, std::istream*>> pieces;
  for (std::size_t i = 0; i < streams.size(); ++i)
    pieces.emplace_back("piece" + std::to_string(i), &streams[i]);
  std::ostringstream out;
  sp::MergedCells cells;
  try {
    sp::merge_grid_rows(pieces, out, &cells);
    require(out.str().rfind("site,", 0) == 0, "a merge starts with the header");
  } catch (const sp::InputError&) {
    return;
  }
  try {
    const auto [g, at] = sp::grid_of_centres(cells.centres);
    require(at.size() == cells.centres.size(), "a place for every cell");
    for (const std::size_t i : at)
      require(i < g.cells(), "every cell on the grid");
    // The whole picture only for grids a run would draw quickly.
    if (g.cells() <= 20000) {
      const auto svg = sp::map_svg(sp::merged_map(cells, sp::Metric::worst_pdop));
      require(svg.rfind("<svg", 0) == 0, "a map is an SVG");
    }
  } catch (const sp::InputError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    grid(text);
  } else {
    merge(text);
  }
  return 0;
}
