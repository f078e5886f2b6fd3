/*
 * Turns the text of a --grid argument into a latitude/longitude grid, formats report rows for its
 * cells, and rebuilds a grid from a list of cell centres for --merge. Cells are numbered row by
 * row, so index i is row i / cols and column i % cols, and parsing, naming, row output and merging
 * all rely on that order. Values that depend on latitude or longitude alone are computed once per
 * row or column before the cells are visited. Bad input ends in an InputError that names the
 * option.
 */
#include "planner/grid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

namespace elvkit::skyplan {
namespace {

using Kind = Field::Kind;

// A span is a whole number of spacings when it is within this many spacings of one.
constexpr double whole_spacings_tolerance = 1e-9;

double grid_number(std::string_view text, std::string_view what, std::string_view arg) {
  const auto v = parse_number(text);
  if (!v)
    throw InputError("--grid " + std::string(arg) + ": bad " + std::string(what) + " '" +
                     std::string(text) + "'");
  return *v;
}

// "a:b:d" -> the first cell's edge, the spacing and the number of cells.
void axis(std::string_view part, std::string_view name, double lo, double hi, std::string_view arg,
          double& start, double& step, std::size_t& count) {
  // A missing first colon is carried into c2 as npos, so one test refuses too few colons as well
  // as a third one.
  const auto c1 = part.find(':');
  const auto c2 = c1 == std::string_view::npos ? c1 : part.find(':', c1 + 1);
  if (c2 == std::string_view::npos || part.find(':', c2 + 1) != std::string_view::npos)
    throw InputError("--grid " + std::string(arg) + ": expected " + std::string(name) +
                     "0:" + std::string(name) + "1:d" + std::string(name));
  const double a = grid_number(part.substr(0, c1), name, arg);
  const double b = grid_number(part.substr(c1 + 1, c2 - c1 - 1), name, arg);
  const double d = grid_number(part.substr(c2 + 1), "spacing", arg);
  // Written as !(a < b) so that a NaN end is refused along with an empty or falling range.
  if (a < lo || b > hi || !(a < b)) {
    // 170:-170 meant across the antimeridian: its east end is written past 180.
    const bool across = name == "lon" && a >= -180 && a <= 180 && b >= -180 && b < a;
    throw InputError("--grid " + std::string(arg) + ": " + std::string(name) +
                     " range must rise within [" + shortest(lo) + ", " + shortest(hi) + "]" +
                     (across ? " (across the antimeridian, write the east end past 180: " +
                                   shortest(a) + ":" + shortest(b + 360) + ")"
                             : std::string()));
  }
  if (!(d > 0.0)) throw InputError("--grid " + std::string(arg) + ": spacing must be above 0");
  // The count comes from rounding: 0:1:0.1 gives n close to 10 and 10 cells, while 0:1:0.3 gives
  // 3.33 and is refused below.
  const double n = (b - a) / d;
  const double whole = std::round(n);
  // Before the count becomes an integer: a tiny spacing gives more cells than any size.
  if (!(whole <= static_cast<double>(max_grid_cells)))
    throw InputError("--grid " + std::string(arg) + ": more than " +
                     std::to_string(max_grid_cells) + " cells");
  // The tolerance scales with the count, since the rounding error of the quotient does too. A
  // spacing over twice the span rounds to 0 cells and is caught by whole < 1.
  if (whole < 1 || std::fabs(n - whole) > whole_spacings_tolerance * std::max(1.0, whole))
    throw InputError("--grid " + std::string(arg) + ": " + std::string(name) + " span " +
                     shortest(b - a) + " is not a whole number of spacings " + shortest(d));
  start = a;
  step = d;
  count = static_cast<std::size_t>(whole);
}

}  // namespace

// The centre of the row, half a spacing in from its edge: with lat0 = -90 and dlat = 1, row 0 is
// at -89.5.
double Grid::lat_deg(std::size_t row) const {
  return lat0 + (static_cast<double>(row) + 0.5) * dlat;
}

double Grid::lon_deg(std::size_t col) const {
  return lon0 + (static_cast<double>(col) + 0.5) * dlon;
}

// Needs cols above 0. The name is built from the centre's digits, for example -89.5_-179.5, and
// GridRows::append must build the same one.
Site Grid::cell(std::size_t i) const {
  Site s;
  s.lat_deg = lat_deg(i / cols);
  s.lon_deg = lon_deg(i % cols);
  s.hgt_m = hgt_m;
  s.name = shortest(s.lat_deg) + "_" + shortest(s.lon_deg);
  return s;
}

double grid_report_bytes(const Grid& g, Format format) {
  if (g.cells() == 0) return 0.0;
  // A row beside its name and coordinates, measured on whole-degree grids: CSV about
  // 97 bytes, JSON Lines (every key written) about 371.
  const double rest = format == Format::csv ? 97.0 : 371.0;
  // The first cell's name stands in for every cell's. It counts twice because the row repeats its
  // digits as coordinates: a 12-character name makes a CSV row about 97 + 24 = 121 bytes.
  const double name = static_cast<double>(g.cell(0).name.size());
  return static_cast<double>(g.cells()) * (rest + 2.0 * name);
}

Grid parse_grid(std::string_view text, double hgt_m) {
  Grid g;
  g.hgt_m = hgt_m;
  const auto comma = text.find(',');
  // Without a comma the text is one spacing for the whole globe: 1 gives 180 rows and 360 columns.
  // A spacing that does not divide 180, such as 7, is still refused by axis.
  if (comma == std::string_view::npos) {
    const double d = grid_number(text, "spacing", text);
    if (!(d > 0.0) || d > 90.0)
      throw InputError("--grid " + std::string(text) + ": spacing must be in (0, 90] degrees");
    axis("-90:90:" + std::string(text), "lat", -90, 90, text, g.lat0, g.dlat, g.rows);
    axis("-180:180:" + std::string(text), "lon", -180, 360, text, g.lon0, g.dlon, g.cols);
  } else {
    axis(text.substr(0, comma), "lat", -90, 90, text, g.lat0, g.dlat, g.rows);
    axis(text.substr(comma + 1), "lon", -180, 360, text, g.lon0, g.dlon, g.cols);
  }
  // Each end may lie anywhere in [-180, 360], so a range such as -180:360:1 passes axis yet spans
  // 540 degrees and would cover some places twice.
  if (static_cast<double>(g.cols) * g.dlon > 360.0 + whole_spacings_tolerance)
    throw InputError("--grid " + std::string(text) + ": longitude span above 360 degrees");
  // Dividing avoids overflow in rows * cols; axis has already ensured that cols is at least 1.
  if (g.rows > max_grid_cells / g.cols)
    throw InputError("--grid " + std::string(text) + ": more than " +
                     std::to_string(max_grid_cells) + " cells");
  return g;
}

// The order here must match the order in which grid_row puts its values: the summary's columns
// first, then the extras.
std::vector<std::string> grid_columns(const Style& style) {
  auto c = columns(Report::summary, style);
  for (const std::string_view extra : grid_extra_names)
    c.emplace_back(extra);
  return c;
}

void grid_row(RowText::Row& f, const SiteText& cell, const Summary& s, const Style& style) {
  summary_row(f, cell, s, style);
  for (const std::int64_t k : {s.sum_in_view, s.pdop_le_max, s.ge_min, s.ge_8})
    f.put_count(k);
  char buf[shortest_chars];
  // A missing worst PDOP still puts an empty field, so the row keeps one field per column.
  if (s.worst_pdop) {
    f.put({buf, write_shortest(buf, *s.worst_pdop)});
  } else {
    f.put("", Kind::empty);
  }
}

std::vector<Field> grid_fields(const Site& cell, const Summary& s, const Style& style) {
  return RowText::fields(grid_columns(style), [&](RowText::Row& row) {
    // The SiteDigits temporary lives until grid_row returns, so text taken from it stays valid for
    // the whole call.
    grid_row(row, SiteDigits(cell).text(), s, style);
  });
}

// Latitude and longitude terms are computed per row and per column, in radians: a 180 by 360 grid
// needs 540 conversions instead of 64800.
GridReceivers::GridReceivers(const Grid& g) : cols_(g.cols), hgt_m_(g.hgt_m) {
  constexpr double rad_per_deg = std::numbers::pi / 180.0;
  lat_.reserve(g.rows);
  for (std::size_t r = 0; r < g.rows; ++r)
    lat_.push_back(wgs84::latitude_terms(g.lat_deg(r) * rad_per_deg));
  lon_.reserve(g.cols);
  for (std::size_t c = 0; c < g.cols; ++c)
    lon_.push_back(wgs84::longitude_terms(g.lon_deg(c) * rad_per_deg));
}

// The columns are taken from style_, as the parameter has been moved from by then; style_ must
// therefore be declared before text_ in the class.
GridRows::GridRows(const Grid& g, Format f, Style style)
    : g_(g), style_(std::move(style)), text_(f, grid_columns(style_)), hgt_(shortest(g.hgt_m)) {
  lat_.reserve(g.rows);
  for (std::size_t r = 0; r < g.rows; ++r)
    lat_.push_back(shortest(g.lat_deg(r)));
  lon_.reserve(g.cols);
  for (std::size_t c = 0; c < g.cols; ++c)
    lon_.push_back(shortest(g.lon_deg(c)));
}

// i must be below rows * cols. The coordinate digits come from the tables built in the
// constructor, so no number is formatted again for the site.
void GridRows::append(std::string& out, std::size_t i, const Summary& s) const {
  const std::string& lat = lat_[i / g_.cols];
  const std::string& lon = lon_[i % g_.cols];
  // The name as Grid::cell makes it.
  char name[2 * shortest_chars + 1];
  char* end = std::copy(lat.begin(), lat.end(), name);
  *end++ = '_';
  end = std::copy(lon.begin(), lon.end(), end);
  auto row = text_.row(out);
  // The name is passed as a pointer range because the buffer has no terminating zero.
  grid_row(row, {{name, end}, lat, lon, hgt_}, s, style_);
  row.end();
}

namespace {

// The distinct values of one axis, their spacing (the smallest step between them; fallback
// where there is one value) and each value's place on it.
struct Axis {
  double first = 0.0, step = 0.0;
  std::size_t count = 1;
};
// Takes its own copy to sort, and v must not be empty. Centres 0.5, 1.5 and 3.5 give step 1 and
// count 4: the gap at 2.5 keeps its place.
Axis axis_of(std::vector<double> v, double fallback, std::string_view name) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  Axis a;
  a.first = v.front();
  a.step = fallback;
  if (v.size() == 1) return a;
  // The first difference replaces the fallback outright, so a fallback of 0 cannot win the
  // minimum.
  for (std::size_t i = 1; i < v.size(); ++i)
    a.step = i == 1 ? v[1] - v[0] : std::min(a.step, v[i] - v[i - 1]);
  // n counts steps between centres, hence the + 1 below. It is bounded before llround so that the
  // conversion stays in range.
  const double n = (v.back() - v.front()) / a.step;
  if (!(n < static_cast<double>(max_grid_cells)))
    throw InputError("--merge: the cells' " + std::string(name) + " are not those of one grid");
  a.count = static_cast<std::size_t>(std::llround(n)) + 1;
  return a;
}

std::size_t place(const Axis& a, double v, std::string_view name) {
  const double k = (v - a.first) / a.step, whole = std::round(k);
  if (std::fabs(k - whole) > 1e-6)
    throw InputError("--merge: a cell at " + std::string(name) + " " + shortest(v) +
                     " is off the grid of spacing " + shortest(a.step));
  return static_cast<std::size_t>(whole);
}

}  // namespace

// The second result holds one cell index per centre, in the order given; equal centres get the
// same index, and cells without a centre do not appear in it.
std::pair<Grid, std::vector<std::size_t>> grid_of_centres(
    const std::vector<std::pair<double, double>>& centres) {
  if (centres.empty()) throw InputError("--merge: no cells to draw");
  std::vector<double> lats, lons;
  for (const auto& [lat, lon] : centres) {
    if (!(lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 360.0))
      throw InputError("--merge: a cell at " + shortest(lat) + ", " + shortest(lon) +
                       " is off the Earth (latitude in [-90, 90], longitude in [-180, 360])");
    lats.push_back(lat), lons.push_back(lon);
  }
  // One row or one column: square cells; one cell: a degree.
  const Axis probe_lat = axis_of(lats, 0.0, "latitudes"),
             probe_lon = axis_of(lons, 0.0, "longitudes");
  // The probes only tell which axes have a spacing of their own. Centres on one parallel, 2
  // degrees apart, give d_lat = 2 from the longitudes.
  const double d_lat = probe_lat.count > 1   ? probe_lat.step
                       : probe_lon.count > 1 ? probe_lon.step
                                             : 1.0;
  const double d_lon = probe_lon.count > 1 ? probe_lon.step : d_lat;
  const Axis la = axis_of(lats, d_lat, "latitudes"), lo = axis_of(lons, d_lon, "longitudes");
  if (la.count > max_grid_cells / lo.count)
    throw InputError("--merge: the cells are not those of one grid");
  Grid g;
  g.rows = la.count, g.cols = lo.count;
  g.dlat = la.step, g.dlon = lo.step;
  // From the first centre back to the cell's edge, so that lat_deg(0) returns la.first again.
  g.lat0 = la.first - 0.5 * g.dlat;
  g.lon0 = lo.first - 0.5 * g.dlon;
  std::vector<std::size_t> at;
  at.reserve(centres.size());
  // For centres (0.5, 10.5) and (1.5, 12.5) the grid is 2 by 2, and the second centre gets 1 * 2 +
  // 1 = 3.
  for (const auto& [lat, lon] : centres)
    at.push_back(place(la, lat, "latitude") * g.cols + place(lo, lon, "longitude"));
  return {g, at};
}

}  // namespace elvkit::skyplan
