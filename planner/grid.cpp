#include "planner/grid.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace elvkit::skyplan {
namespace {

using Kind = Field::Kind;

// Counts a merge accepts: far more epochs than any span has (a year at 1 s is 3e7), far
// from overflowing when added.
constexpr std::int64_t max_count = std::int64_t{1} << 50;
constexpr std::int64_t max_in_view = 1 << 20;

// A span is a whole number of spacings when it is within this many spacings of one.
constexpr double whole_spacings_tolerance = 1e-9;

std::string shortest(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, end) : std::string("nan");
}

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
  const auto c1 = part.find(':');
  const auto c2 = c1 == std::string_view::npos ? c1 : part.find(':', c1 + 1);
  if (c2 == std::string_view::npos || part.find(':', c2 + 1) != std::string_view::npos)
    throw InputError("--grid " + std::string(arg) + ": expected " + std::string(name) +
                     "0:" + std::string(name) + "1:d" + std::string(name));
  const double a = grid_number(part.substr(0, c1), name, arg);
  const double b = grid_number(part.substr(c1 + 1, c2 - c1 - 1), name, arg);
  const double d = grid_number(part.substr(c2 + 1), "spacing", arg);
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
  const double n = (b - a) / d;
  const double whole = std::round(n);
  // Before the count becomes an integer: a tiny spacing gives more cells than any size.
  if (!(whole <= static_cast<double>(max_grid_cells)))
    throw InputError("--grid " + std::string(arg) + ": more than " +
                     std::to_string(max_grid_cells) + " cells");
  if (whole < 1 || std::fabs(n - whole) > whole_spacings_tolerance * std::max(1.0, whole))
    throw InputError("--grid " + std::string(arg) + ": " + std::string(name) + " span " +
                     shortest(b - a) + " is not a whole number of spacings " + shortest(d));
  start = a;
  step = d;
  count = static_cast<std::size_t>(whole);
}

}  // namespace

double Grid::lat_deg(std::size_t row) const {
  return lat0 + (static_cast<double>(row) + 0.5) * dlat;
}

double Grid::lon_deg(std::size_t col) const {
  return lon0 + (static_cast<double>(col) + 0.5) * dlon;
}

Site Grid::cell(std::size_t i) const {
  Site s;
  s.lat_deg = lat_deg(i / cols);
  s.lon_deg = lon_deg(i % cols);
  s.hgt_m = hgt_m;
  s.name = shortest(s.lat_deg) + "_" + shortest(s.lon_deg);
  return s;
}

Grid parse_grid(std::string_view text, double hgt_m) {
  Grid g;
  g.hgt_m = hgt_m;
  const auto comma = text.find(',');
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
  if (static_cast<double>(g.cols) * g.dlon > 360.0 + whole_spacings_tolerance)
    throw InputError("--grid " + std::string(text) + ": longitude span above 360 degrees");
  if (g.rows > max_grid_cells / g.cols)
    throw InputError("--grid " + std::string(text) + ": more than " +
                     std::to_string(max_grid_cells) + " cells");
  return g;
}

namespace {
constexpr const char* extra_names[grid_extra_columns] = {
    "sum_in_view", "pdop_ok_epochs", "sats_ok_epochs", "ge_8_epochs", "worst_pdop_exact"};
}  // namespace

std::vector<std::string> grid_columns(const Style& style) {
  auto c = columns(Report::summary, style);
  for (const char* extra : extra_names)
    c.emplace_back(extra);
  return c;
}

void grid_fields(FieldSink& f, const Site& cell, const Summary& s, const Style& style) {
  summary_fields(f, cell, s, style);
  f.put("sum_in_view", std::to_string(s.sum_in_view));
  f.put("pdop_ok_epochs", std::to_string(s.pdop_le_max));
  f.put("sats_ok_epochs", std::to_string(s.ge_min));
  f.put("ge_8_epochs", std::to_string(s.ge_8));
  if (s.worst_pdop) {
    f.put("worst_pdop_exact", shortest(*s.worst_pdop));
  } else {
    f.put("worst_pdop_exact", "", Kind::empty);
  }
}

std::vector<Field> grid_fields(const Site& cell, const Summary& s, const Style& style) {
  FieldSink f;
  grid_fields(f, cell, s, style);
  return f.take();
}

namespace {

struct MetricName {
  Metric m;
  std::string_view name, unit;
};
constexpr MetricName metric_names[] = {
    {Metric::mean_in_view, "mean_in_view", "satellites"},
    {Metric::min_in_view, "min_in_view", "satellites"},
    {Metric::max_in_view, "max_in_view", "satellites"},
    {Metric::frac_pdop_ok, "frac_pdop_ok", "fraction of epochs"},
    {Metric::frac_sats_ok, "frac_sats_ok", "fraction of epochs"},
    {Metric::frac_ge_8, "frac_ge_8", "fraction of epochs"},
    {Metric::worst_pdop, "worst_pdop", "PDOP"},
};

}  // namespace

Metric parse_metric(std::string_view name) {
  std::string all;
  for (const auto& m : metric_names) {
    if (m.name == name) return m.m;
    all += (all.empty() ? "" : ", ") + std::string(m.name);
  }
  throw InputError("--map-metric: unknown metric '" + std::string(name) + "' (" + all + ")");
}

std::string_view metric_name(Metric m) {
  for (const auto& x : metric_names)
    if (x.m == m) return x.name;
  return "";
}

std::string_view metric_unit(Metric m) {
  for (const auto& x : metric_names)
    if (x.m == m) return x.unit;
  return "";
}

bool higher_is_better(Metric m) {
  return m != Metric::worst_pdop;
}

std::optional<double> metric_value(const Summary& s, Metric m) {
  if (s.epochs == 0) return std::nullopt;
  const auto frac = [&](std::int64_t k) {
    return static_cast<double>(k) / static_cast<double>(s.epochs);
  };
  switch (m) {
    case Metric::mean_in_view:
      return frac(s.sum_in_view);
    case Metric::min_in_view:
      return s.min_in_view;
    case Metric::max_in_view:
      return s.max_in_view;
    case Metric::frac_pdop_ok:
      return frac(s.pdop_le_max);
    case Metric::frac_sats_ok:
      return frac(s.ge_min);
    case Metric::frac_ge_8:
      return frac(s.ge_8);
    case Metric::worst_pdop:
      return s.worst_pdop;
  }
  return std::nullopt;
}

namespace {

// One cell's pieces combined.
struct Merged {
  std::array<std::string, 4> text;  // site, lat, lon, hgt as the first piece wrote them
  Summary sum;
  std::string worst_time;
};

std::vector<std::string> split_csv(const std::string& line) {
  // Grid rows hold no quoted fields: cell names are numbers and an underscore.
  std::vector<std::string> out;
  std::string cur;
  for (const char c : line) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Appends code point u as UTF-8; false for a surrogate half.
bool utf8(std::string& out, unsigned u) {
  if (u >= 0xd800 && u <= 0xdfff) return false;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xc0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (u & 0x3f));
  }
  return true;
}

// One JSON Lines row as the report writes it: a flat object of strings, numbers, booleans
// and nulls. Gives its keys and its values as a CSV row holds them (null as empty, a
// number's text as written); returns what is wrong, empty when nothing is.
std::string json_row(std::string_view line, std::vector<std::string>& keys,
                     std::vector<std::string>& values) {
  keys.clear();
  values.clear();
  std::size_t i = 0;
  const auto space = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
  };
  const auto at = [&] { return "at byte " + std::to_string(i + 1); };
  const auto string = [&](std::string& out) -> std::string {
    out.clear();
    for (++i; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        ++i;
        return {};
      }
      if (static_cast<unsigned char>(c) < 0x20) return "a control character in a string " + at();
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i == line.size()) break;
      switch (line[i]) {
        case '"':
        case '\\':
        case '/':
          out += line[i];
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned u = 0;
          if (line.size() - i < 5) return "a short \\u escape " + at();
          for (std::size_t k = 1; k <= 4; ++k) {
            const char h = line[i + k];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return "a bad \\u escape " + at();
            u = u * 16 + static_cast<unsigned>(d);
          }
          if (!utf8(out, u)) return "a surrogate \\u escape " + at();
          i += 4;
          break;
        }
        default:
          return "a bad escape " + at();
      }
    }
    return "an unterminated string";
  };
  space();
  if (i == line.size() || line[i] != '{') return "no object";
  ++i;
  std::string key, value;
  for (;;) {
    space();
    if (i == line.size() || line[i] != '"') return "expected a key " + at();
    if (auto why = string(key); !why.empty()) return why;
    space();
    if (i == line.size() || line[i] != ':') return "expected ':' " + at();
    ++i;
    space();
    if (i < line.size() && line[i] == '"') {
      if (auto why = string(value); !why.empty()) return why;
    } else {
      const std::size_t from = i;
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ' &&
             line[i] != '\t' && line[i] != '\r')
        ++i;
      value = std::string(line.substr(from, i - from));
      if (value == "null") {
        value.clear();
      } else if (value.empty() || value.find_first_not_of("+-.0123456789eE") != std::string::npos) {
        if (value != "true" && value != "false") return "a bad value " + at();
      }
    }
    keys.push_back(key);
    values.push_back(value);
    space();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') break;
    return "expected ',' or '}' " + at();
  }
  ++i;
  space();
  return i == line.size() ? std::string() : "more after the object " + at();
}

}  // namespace

void merge_grid_rows(const std::vector<std::string>& files, std::ostream& out, MergedCells* cells,
                     Format format) {
  std::vector<std::ifstream> streams;
  std::vector<std::pair<std::string, std::istream*>> pieces;
  streams.reserve(files.size());
  for (const std::string& file : files) {
    streams.emplace_back(file);
    if (!streams.back()) throw InputError(file + ": cannot open");
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    pieces.emplace_back(files[i], &streams[i]);
  merge_grid_rows(pieces, out, cells, format);
}

void merge_grid_rows(const std::vector<std::pair<std::string, std::istream*>>& pieces,
                     std::ostream& out, MergedCells* merged, Format format) {
  constexpr std::size_t n_cols = 14 + grid_extra_columns;
  std::vector<std::string> header;
  std::string first_file;
  std::map<std::pair<double, double>, Merged> cells;  // by (lat, lon): the grid's order
  for (const auto& piece_in : pieces) {
    const std::string& file = piece_in.first;
    std::istream& in = *piece_in.second;
    std::string line;
    std::size_t no = 0;
    bool json = false;
    const auto bad = [&](const std::string& what) {
      return InputError(file + ":" + std::to_string(no) + ": " + what);
    };
    const auto take_header = [&](const std::vector<std::string>& names) {
      if (names.size() != n_cols || names[0] != "site" || names[4] != "epochs" ||
          !std::equal(names.end() - grid_extra_columns, names.end(), std::begin(extra_names)))
        throw bad(std::string("not a --grid summary ") + (json ? "row" : "header"));
      if (header.empty()) header = names, first_file = file;
      if (names != header) throw bad("another header than " + first_file + "'s");
    };
    std::vector<std::string> f, keys;
    while (std::getline(in, line)) {
      ++no;
      // A piece written with --format json: JSON Lines, the header in every row's keys.
      if (no == 1)
        json = line.find_first_not_of(" \t\r") != std::string::npos &&
               line[line.find_first_not_of(" \t\r")] == '{';
      if (json) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (const std::string why = json_row(line, keys, f); !why.empty())
          throw bad("not a JSON Lines row: " + why);
        take_header(keys);
      } else {
        f = split_csv(line);
        if (no == 1) {
          take_header(f);
          continue;
        }
        if (line.empty()) continue;
        if (header.empty()) throw bad("not a --grid summary header");
      }
      if (f.size() != n_cols) throw bad("expected " + std::to_string(n_cols) + " fields");
      const auto n = [&](std::size_t i) {
        const auto v = parse_number(f[i]);
        if (!v) throw bad(header[i] + ": bad number '" + f[i] + "'");
        return *v;
      };
      const auto count = [&](std::size_t i) {
        const double v = n(i);
        if (v != std::floor(v) || v < 0 || v > max_count)
          throw bad(header[i] + ": not a count '" + f[i] + "'");
        return static_cast<std::int64_t>(v);
      };
      Merged piece;
      piece.text = {f[0], f[1], f[2], f[3]};
      const double lat = n(1), lon = n(2);
      (void)n(3);
      Summary& s = piece.sum;
      s.epochs = count(4);
      if (s.epochs > 0) {
        s.min_in_view = static_cast<int>(std::min<std::int64_t>(count(6), max_in_view));
        s.max_in_view = static_cast<int>(std::min<std::int64_t>(count(7), max_in_view));
      }
      s.lacking_orbits = count(13);
      if (s.lacking_orbits > s.epochs) throw bad("epochs_lacking_orbits: more than its epochs");
      s.sum_in_view = count(14);
      s.pdop_le_max = count(15);
      s.ge_min = count(16);
      s.ge_8 = count(17);
      if (!f[18].empty()) s.worst_pdop = n(18);
      piece.worst_time = f[12];
      auto [it, fresh] = cells.try_emplace({lat, lon}, piece);
      if (fresh) continue;
      Merged& m = it->second;
      if (m.text[3] != piece.text[3]) throw bad("cell " + f[0] + " at another height");
      if (s.epochs == 0) continue;
      if (m.sum.epochs > max_count - s.epochs || m.sum.sum_in_view > max_count - s.sum_in_view)
        throw bad("cell " + f[0] + ": more than " + std::to_string(max_count) + " epochs");
      if (m.sum.epochs == 0) {
        m.sum.min_in_view = s.min_in_view;
        m.sum.max_in_view = s.max_in_view;
      } else {
        m.sum.min_in_view = std::min(m.sum.min_in_view, s.min_in_view);
        m.sum.max_in_view = std::max(m.sum.max_in_view, s.max_in_view);
      }
      m.sum.epochs += s.epochs;
      m.sum.lacking_orbits += s.lacking_orbits;
      m.sum.sum_in_view += s.sum_in_view;
      m.sum.pdop_le_max += s.pdop_le_max;
      m.sum.ge_min += s.ge_min;
      m.sum.ge_8 += s.ge_8;
      // The first time the worst value was reached: times of one scale and format sort as
      // text.
      if (s.worst_pdop &&
          (!m.sum.worst_pdop || *s.worst_pdop > *m.sum.worst_pdop ||
           (*s.worst_pdop == *m.sum.worst_pdop && piece.worst_time < m.worst_time))) {
        m.sum.worst_pdop = s.worst_pdop;
        m.worst_time = piece.worst_time;
      }
    }
  }
  if (header.empty()) throw InputError("--merge: no grid summary given");
  // The row as summary_fields and grid_fields make it, from the combined counts.
  RowWriter w(out, format, header);
  w.header();
  std::vector<Field> row;
  for (const auto& [key, m] : cells) {
    const Summary& s = m.sum;
    const auto num = [&](std::size_t i, std::string v) {
      row.push_back({header[i], std::move(v), Kind::number});
    };
    const auto none = [&](std::size_t i) { row.push_back({header[i], "", Kind::empty}); };
    const auto frac = [&](std::int64_t k) {
      return s.epochs ? fixed(static_cast<double>(k) / static_cast<double>(s.epochs), 4)
                      : std::string("0.0000");
    };
    row.clear();
    row.push_back({header[0], m.text[0], Kind::text});
    for (std::size_t i = 1; i < 4; ++i)
      num(i, m.text[i]);
    num(4, std::to_string(s.epochs));
    if (s.epochs) {
      num(5, fixed(static_cast<double>(s.sum_in_view) / static_cast<double>(s.epochs), 3));
      num(6, std::to_string(s.min_in_view));
      num(7, std::to_string(s.max_in_view));
    } else {
      none(5), none(6), none(7);
    }
    num(8, frac(s.pdop_le_max));
    num(9, frac(s.ge_min));
    num(10, frac(s.ge_8));
    if (s.worst_pdop) {
      num(11, fixed(*s.worst_pdop, 3));
      row.push_back({header[12], m.worst_time, Kind::text});
    } else {
      none(11), none(12);
    }
    num(13, std::to_string(s.lacking_orbits));
    num(14, std::to_string(s.sum_in_view));
    num(15, std::to_string(s.pdop_le_max));
    num(16, std::to_string(s.ge_min));
    num(17, std::to_string(s.ge_8));
    if (s.worst_pdop) {
      num(18, shortest(*s.worst_pdop));
    } else {
      none(18);
    }
    w.row(row);
  }
  if (merged) {
    merged->files = pieces.size();
    merged->pdop_column = header[8];
    merged->sats_column = header[9];
    for (const auto& [key, m] : cells) {
      merged->centres.push_back(key);
      merged->sums.push_back(m.sum);
    }
  }
}

namespace {

// The distinct values of one axis, their spacing (the smallest step between them; fallback
// where there is one value) and each value's place on it.
struct Axis {
  double first = 0.0, step = 0.0;
  std::size_t count = 1;
};
Axis axis_of(std::vector<double> v, double fallback, std::string_view name) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  Axis a;
  a.first = v.front();
  a.step = fallback;
  if (v.size() == 1) return a;
  for (std::size_t i = 1; i < v.size(); ++i)
    a.step = i == 1 ? v[1] - v[0] : std::min(a.step, v[i] - v[i - 1]);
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
  g.lat0 = la.first - 0.5 * g.dlat;
  g.lon0 = lo.first - 0.5 * g.dlon;
  std::vector<std::size_t> at;
  at.reserve(centres.size());
  for (const auto& [lat, lon] : centres)
    at.push_back(place(la, lat, "latitude") * g.cols + place(lo, lon, "longitude"));
  return {g, at};
}

}  // namespace elvkit::skyplan
