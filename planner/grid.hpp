#pragma once
// A regular latitude/longitude grid of receivers: the whole Earth at a spacing or a box,
// one receiver at each cell's centre, its per-cell summary rows, and the grid that holds
// given cells.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/wgs84.hpp"
#include "planner/geometry.hpp"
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

// The size of a grid's report, bytes, roughly (within a few tens of percent): the cells
// times a row's length, its name and coordinates as long as the south-west cell's.
[[nodiscard]] double grid_report_bytes(const Grid& g, Format format);
// A grid report larger than this is warned of before the run (bytes).
inline constexpr double grid_report_warn_bytes = 1e9;
// A grid report larger than this is refused unless asked for (--force, bytes): a 0.01 degree
// grid of the Earth would write some 80 GB of CSV.
inline constexpr double grid_report_max_bytes = 1e10;

// A --grid argument: "D" for the whole Earth at D degrees (dividing 180), or
// "lat0:lat1:dlat,lon0:lon1:dlon" (degrees, lat in [-90, 90], lon in [-180, 360], each span
// a whole number of spacings). Throws InputError naming what is wrong.
[[nodiscard]] Grid parse_grid(std::string_view text, double hgt_m);

// A grid row's columns: the summary's, then the exact counts a merge needs (sum of the
// satellites in view over the epochs, epochs with PDOP within the limit, with the
// satellites the limit asks for and with 8 or more, the worst PDOP to full precision).
inline constexpr std::array<std::string_view, 5> grid_extra_names = {
    "sum_in_view", "pdop_ok_epochs", "sats_ok_epochs", "ge_8_epochs", "worst_pdop_exact"};
inline constexpr std::size_t grid_extra_columns = grid_extra_names.size();
[[nodiscard]] std::vector<std::string> grid_columns(const Style& style);
[[nodiscard]] std::vector<Field> grid_fields(const Site& cell, const Summary& s,
                                             const Style& style);
// A grid row's values put into row, in the order of grid_columns(style).
void grid_row(RowText::Row& row, const SiteText& cell, const Summary& s, const Style& style);

// The receivers at a grid's cells' centres, as make_receiver makes them from the centres in
// radians: each row's and column's sines and cosines computed once. Shared by threads.
class GridReceivers {
 public:
  explicit GridReceivers(const Grid& g);
  // The receiver of cell i.
  [[nodiscard]] Receiver at(std::size_t i) const {
    return make_receiver(lat_[i / cols_], lon_[i % cols_], hgt_m_);
  }

 private:
  std::size_t cols_;
  double hgt_m_;
  std::vector<wgs84::LatitudeTerms> lat_;   // of each row
  std::vector<wgs84::LongitudeTerms> lon_;  // of each column
};

// The rows of a grid's cells as format_row writes grid_fields: each row's and column's
// coordinates printed once, every row straight into text. Shared by threads.
class GridRows {
 public:
  GridRows(const Grid& g, Format f, Style style);
  // Cell i's row, s its summary, appended to out.
  void append(std::string& out, std::size_t i, const Summary& s) const;

 private:
  Grid g_;
  Style style_;
  RowText text_;
  std::vector<std::string> lat_, lon_;  // of each row and column
  std::string hgt_;
};

// The smallest regular grid holding cells at these centres ((lat, lon) degrees, any order;
// cells between them may be absent), and where each centre is in it (row-major index).
// Throws InputError when they are not the centres of one grid.
[[nodiscard]] std::pair<Grid, std::vector<std::size_t>> grid_of_centres(
    const std::vector<std::pair<double, double>>& centres);

}  // namespace elvkit::skyplan
