#pragma once
// The merge of the per-cell rows of one grid computed in pieces (regions or spans).
#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "planner/report.hpp"
#include "planner/summary.hpp"

namespace elvkit::skyplan {

// Merges per-cell rows (grid_columns, CSV with a header, the same in every file) of pieces
// of one grid: cells split by region are gathered, one cell's spans combined (epochs and
// counts added, means by epoch counts, minima and maxima, the worst PDOP with the first time
// it was reached). Written in format (CSV by default) in the grid's order, south to north,
// west to east. Throws InputError "file:line: what" for a row that is not a grid row, or a
// cell whose pieces disagree on where it is, for a line longer than max_line_bytes and for a
// piece larger than max_piece_bytes (a regular file checked before it is read).
// With cells, also gives the merged cells for a map.
// The largest piece (bytes): more than any grid report a run writes without --force.
inline constexpr std::size_t max_piece_bytes = std::size_t{16} << 30;
struct MergedCells {
  std::vector<std::pair<double, double>> centres;  // (lat, lon) in degrees, the grid's order
  std::vector<Summary> sums;
  std::size_t files = 0;
  std::string pdop_column, sats_column;  // "frac_pdop_le_6", "frac_ge_4": the thresholds
};
void merge_grid_rows(const std::vector<std::string>& files, std::ostream& out,
                     MergedCells* cells = nullptr, Format format = Format::csv);
// The same for named streams (name for the messages).
void merge_grid_rows(const std::vector<std::pair<std::string, std::istream*>>& pieces,
                     std::ostream& out, MergedCells* cells = nullptr, Format format = Format::csv);

}  // namespace elvkit::skyplan
