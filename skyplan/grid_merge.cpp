#include "skyplan/grid_merge.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "planner/grid.hpp"
#include "planner/input.hpp"

namespace elvkit::skyplan {
namespace {

using Kind = Field::Kind;

// Counts a merge accepts: far more epochs than any span has (a year at 1 s is 3e7), far
// from overflowing when added.
constexpr std::int64_t max_count = std::int64_t{1} << 50;
constexpr std::int64_t max_in_view = 1 << 20;

}  // namespace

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

// A JSON Lines row being read: its text and the place in it.
struct JsonText {
  std::string_view line;
  std::size_t i = 0;

  void space() {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
  }
  [[nodiscard]] std::string at() const { return "at byte " + std::to_string(i + 1); }

  // The escape at i (the character after a backslash) appended to out; what is wrong, or
  // empty.
  std::string escape(std::string& out) {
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
    return {};
  }

  // The string whose opening quote is at i into out, i past its closing quote; what is
  // wrong, or empty.
  std::string string(std::string& out) {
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
      if (auto why = escape(out); !why.empty()) return why;
    }
    return "an unterminated string";
  }

  // A value that is not a string (a number, true, false or null: null as empty) into value.
  std::string bare(std::string& value) {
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
    return {};
  }

  // The whole row: keys and values in order; what is wrong, or empty.
  std::string row(std::vector<std::string>& keys, std::vector<std::string>& values) {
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
      } else if (auto why = bare(value); !why.empty()) {
        return why;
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
};

// One JSON Lines row as the report writes it: a flat object of strings, numbers, booleans
// and nulls. Gives its keys and its values as a CSV row holds them (null as empty, a
// number's text as written); returns what is wrong, empty when nothing is.
std::string json_row(std::string_view line, std::vector<std::string>& keys,
                     std::vector<std::string>& values) {
  keys.clear();
  values.clear();
  JsonText t{line};
  return t.row(keys, values);
}

}  // namespace

void merge_grid_rows(const std::vector<std::string>& files, std::ostream& out, MergedCells* cells,
                     Format format) {
  std::vector<std::ifstream> streams;
  std::vector<std::pair<std::string, std::istream*>> pieces;
  streams.reserve(files.size());
  for (const std::string& file : files) {
    // A file too large is refused before a byte is read (a sparse file of gigabytes).
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uintmax_t>(st.st_size) > max_piece_bytes)
      throw InputError(file + ": larger than " + std::to_string(max_piece_bytes) +
                       " bytes: not a --grid summary");
    streams.emplace_back(file);
    if (!streams.back()) throw InputError(file + ": cannot open");
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    pieces.emplace_back(files[i], &streams[i]);
  merge_grid_rows(pieces, out, cells, format);
}

namespace {

// The columns of a grid row: the summary's, then the exact counts.
constexpr std::size_t n_cols = 14 + grid_extra_columns;

// Where a row was read, for the messages: "file:line: what".
struct RowPlace {
  const std::string& file;
  std::size_t no = 0;
  [[nodiscard]] InputError bad(const std::string& what) const {
    return InputError(file + ":" + std::to_string(no) + ": " + what);
  }
};

// One row's cell: where it is and its counts, as the piece wrote them.
std::pair<std::pair<double, double>, Merged> piece_of(const std::vector<std::string>& f,
                                                      const std::vector<std::string>& header,
                                                      const RowPlace& at) {
  const auto n = [&](std::size_t i) {
    const auto v = parse_number(f[i]);
    if (!v) throw at.bad(header[i] + ": bad number '" + f[i] + "'");
    return *v;
  };
  const auto count = [&](std::size_t i) {
    const double v = n(i);
    if (v != std::floor(v) || v < 0 || v > max_count)
      throw at.bad(header[i] + ": not a count '" + f[i] + "'");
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
  if (s.lacking_orbits > s.epochs) throw at.bad("epochs_lacking_orbits: more than its epochs");
  s.sum_in_view = count(14);
  s.pdop_le_max = count(15);
  s.ge_min = count(16);
  s.ge_8 = count(17);
  if (!f[18].empty()) s.worst_pdop = n(18);
  piece.worst_time = f[12];
  return {{lat, lon}, piece};
}

// Another piece of cell m (named name) added to it: epochs and counts added, minima and
// maxima, the worst PDOP with the first time it was reached.
void combine(Merged& m, const Merged& piece, const std::string& name, const RowPlace& at) {
  const Summary& s = piece.sum;
  if (m.text[3] != piece.text[3]) throw at.bad("cell " + name + " at another height");
  if (s.epochs == 0) return;
  if (m.sum.epochs > max_count - s.epochs || m.sum.sum_in_view > max_count - s.sum_in_view)
    throw at.bad("cell " + name + ": more than " + std::to_string(max_count) + " epochs");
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
  if (s.worst_pdop && (!m.sum.worst_pdop || *s.worst_pdop > *m.sum.worst_pdop ||
                       (*s.worst_pdop == *m.sum.worst_pdop && piece.worst_time < m.worst_time))) {
    m.sum.worst_pdop = s.worst_pdop;
    m.worst_time = piece.worst_time;
  }
}

// The merge so far: the header of the first piece and the cells by (lat, lon), the grid's
// order.
struct Merge {
  std::vector<std::string> header;
  std::string first_file;
  std::map<std::pair<double, double>, Merged> cells;
};

// One piece's rows (CSV with a header, or JSON Lines) added to the merge.
void add_piece(Merge& mg, const std::string& file, std::istream& in) {
  std::string line;
  RowPlace at{file};
  bool json = false;
  const auto take_header = [&](const std::vector<std::string>& names) {
    if (names.size() != n_cols || names[0] != "site" || names[4] != "epochs" ||
        !std::equal(names.end() - grid_extra_columns, names.end(), grid_extra_names.begin()))
      throw at.bad(std::string("not a --grid summary ") + (json ? "row" : "header"));
    if (mg.header.empty()) mg.header = names, mg.first_file = file;
    if (names != mg.header) throw at.bad("another header than " + mg.first_file + "'s");
  };
  std::vector<std::string> f, keys;
  std::size_t taken = 0;  // bytes read
  for (;;) {
    const LineEnd e = read_bounded_line(in, line, taken);
    if (taken > max_piece_bytes)
      throw InputError(file + ": larger than " + std::to_string(max_piece_bytes) +
                       " bytes: not a --grid summary");
    if (e == LineEnd::too_long)
      throw RowPlace{file, at.no + 1}.bad("a line longer than " + std::to_string(max_line_bytes) +
                                          " bytes: not a --grid summary");
    if (e == LineEnd::end) break;
    ++at.no;
    // A piece written with --format json: JSON Lines, the header in every row's keys.
    if (at.no == 1)
      json = line.find_first_not_of(" \t\r") != std::string::npos &&
             line[line.find_first_not_of(" \t\r")] == '{';
    if (json) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (const std::string why = json_row(line, keys, f); !why.empty())
        throw at.bad("not a JSON Lines row: " + why);
      take_header(keys);
    } else {
      f = split_csv(line);
      if (at.no == 1) {
        take_header(f);
        continue;
      }
      if (line.empty()) continue;
      if (mg.header.empty()) throw at.bad("not a --grid summary header");
    }
    if (f.size() != n_cols) throw at.bad("expected " + std::to_string(n_cols) + " fields");
    auto [key, piece] = piece_of(f, mg.header, at);
    auto [it, fresh] = mg.cells.try_emplace(key, piece);
    if (!fresh) combine(it->second, piece, f[0], at);
  }
}

// A merged cell's row as grid_row makes it, from the combined counts; the worst PDOP's time
// as the piece that had it wrote it.
void merged_row(RowText::Row& f, const Merged& m) {
  const Summary& s = m.sum;
  const auto frac = [&](std::int64_t k) {
    if (!s.epochs) return f.put("0.0000");
    f.put_fixed<4>(static_cast<double>(k) / static_cast<double>(s.epochs));
  };
  f.put(m.text[0], Kind::text);
  for (std::size_t i = 1; i < 4; ++i)
    f.put(m.text[i]);
  f.put_count(s.epochs);
  if (s.epochs) {
    f.put_fixed<3>(static_cast<double>(s.sum_in_view) / static_cast<double>(s.epochs));
    f.put_count(s.min_in_view);
    f.put_count(s.max_in_view);
  } else {
    f.put("", Kind::empty);
    f.put("", Kind::empty);
    f.put("", Kind::empty);
  }
  frac(s.pdop_le_max);
  frac(s.ge_min);
  frac(s.ge_8);
  if (s.worst_pdop) {
    f.put_fixed<3>(*s.worst_pdop);
    f.put(m.worst_time, Kind::text);
  } else {
    f.put("", Kind::empty);
    f.put("", Kind::empty);
  }
  for (const std::int64_t k : {s.lacking_orbits, s.sum_in_view, s.pdop_le_max, s.ge_min, s.ge_8})
    f.put_count(k);
  if (s.worst_pdop) {
    char buf[shortest_chars];
    f.put({buf, write_shortest(buf, *s.worst_pdop)});
  } else {
    f.put("", Kind::empty);
  }
}

}  // namespace

void merge_grid_rows(const std::vector<std::pair<std::string, std::istream*>>& pieces,
                     std::ostream& out, MergedCells* merged, Format format) {
  Merge mg;
  for (const auto& [file, in] : pieces)
    add_piece(mg, file, *in);
  if (mg.header.empty()) throw InputError("--merge: no grid summary given");
  RowWriter w(out, format, mg.header);
  w.header();
  const RowText text(format, mg.header);
  std::string rows;  // written out every 64 KiB or so
  for (const auto& [key, m] : mg.cells) {
    auto row = text.row(rows);
    merged_row(row, m);
    row.end();
    if (rows.size() >= 65536) {
      out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
      rows.clear();
    }
  }
  out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
  if (merged) {
    merged->files = pieces.size();
    merged->pdop_column = mg.header[8];
    merged->sats_column = mg.header[9];
    for (const auto& [key, m] : mg.cells) {
      merged->centres.push_back(key);
      merged->sums.push_back(m.sum);
    }
  }
}

}  // namespace elvkit::skyplan
