#pragma once
// A regular latitude/longitude grid of receivers: the whole Earth at a spacing or a box,
// one receiver at each cell's centre; its per-cell summary rows, the metrics a map shows,
// and the merge of summaries of one grid computed in pieces (regions or spans).
#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "planner/input.hpp"
#include "planner/plan.hpp"
#include "planner/report.hpp"

namespace elvkit::skyplan {

// Cells of lat0 + [0, rows) * dlat by lon0 + [0, cols) * dlon degrees, at height hgt_m
// above the WGS-84 ellipsoid.
struct Grid {
  double lat0 = -90.0, dlat = 1.0, lon0 = -180.0, dlon = 1.0;
  std::size_t rows = 0, cols = 0;
  double hgt_m = 0.0;
  [[nodiscard]] std::size_t cells() const { return rows * cols; }
  // The centre of cell (row, col); row 0 is the southernmost, col 0 the westernmost.
  [[nodiscard]] double lat_deg(std::size_t row) const;
  [[nodiscard]] double lon_deg(std::size_t col) const;
  // The receiver at the centre of cell i (row-major from the south-west), named by its
  // centre ("30.125_-9.875"), so pieces of a grid name their cells alike.
  [[nodiscard]] Site cell(std::size_t i) const;
};

// Largest grid accepted: 0.01 degrees over the whole Earth.
inline constexpr std::size_t max_grid_cells = std::size_t{18000} * 36000;

// A --grid argument: "D" for the whole Earth at D degrees (dividing 180), or
// "lat0:lat1:dlat,lon0:lon1:dlon" (degrees, lat in [-90, 90], lon in [-180, 360], each span
// a whole number of spacings). Throws InputError naming what is wrong.
[[nodiscard]] Grid parse_grid(std::string_view text, double hgt_m);

// A grid row's columns: the summary's, then the exact counts a merge needs (sum of the
// satellites in view over the epochs, epochs with PDOP within the limit, with the
// satellites the limit asks for and with 8 or more, the worst PDOP to full precision).
inline constexpr std::size_t grid_extra_columns = 5;
[[nodiscard]] std::vector<std::string> grid_columns(const Style& style);
[[nodiscard]] std::vector<Field> grid_fields(const Site& cell, const Summary& s,
                                             const Style& style);
void grid_fields(FieldSink& f, const Site& cell, const Summary& s, const Style& style);

// What a map can show of a cell.
// frac_pdop_ok and frac_sats_ok are the fractions of epochs within the PDOP limit and
// with the satellites the thresholds ask for.
enum class Metric {
  mean_in_view,
  min_in_view,
  max_in_view,
  frac_pdop_ok,
  frac_sats_ok,
  frac_ge_8,
  worst_pdop
};
// The metric of a --map-metric argument. Throws InputError listing the names.
[[nodiscard]] Metric parse_metric(std::string_view name);
[[nodiscard]] std::string_view metric_name(Metric m);
[[nodiscard]] std::string_view metric_unit(Metric m);  // "satellites", "fraction of epochs", ...
// Whether a high value is the good end of the metric (all but worst_pdop).
[[nodiscard]] bool higher_is_better(Metric m);
// The metric of a summary; nullopt where it has none (no epochs, no PDOP at any epoch).
[[nodiscard]] std::optional<double> metric_value(const Summary& s, Metric m);

// Merges per-cell rows (grid_columns, CSV with a header, the same in every file) of pieces
// of one grid: cells split by region are gathered, one cell's spans combined (epochs and
// counts added, means by epoch counts, minima and maxima, the worst PDOP with the first time
// it was reached). Written in format (CSV by default) in the grid's order, south to north,
// west to east. Throws InputError "file:line: what" for a row that is not a grid row, or a
// cell whose pieces disagree on where it is.
// With cells, also gives the merged cells for a map.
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

// The smallest regular grid holding cells at these centres ((lat, lon) degrees, any order;
// cells between them may be absent), and where each centre is in it (row-major index).
// Throws InputError when they are not the centres of one grid.
[[nodiscard]] std::pair<Grid, std::vector<std::size_t>> grid_of_centres(
    const std::vector<std::pair<double, double>>& centres);

}  // namespace elvkit::skyplan
