#include "elvkit/gnss/sp3.hpp"

#include "elvkit/internal/fixed.hpp"
#include "elvkit/internal/text.hpp"
#include "formats/text_fields.hpp"
#include "input/text_input.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace elvkit::gnss {
namespace {

// Slots per "+" / "++" line, and the least number of such lines version d writes.
constexpr std::size_t sats_per_line = 17;
constexpr std::size_t min_sat_lines = 5;
// Version d allows any number of comment lines but no fewer than four.
constexpr std::size_t min_comment_lines = 4;
constexpr std::size_t comment_text_max = sp3_comment_width;
// The largest magnitude a 14.6 field holds with its sign: -999999.999999 to 9999999.999999.
constexpr double field_14_6_limit = 999999.9999994;
// The interval field is 14.8: below 100000 s.
constexpr double max_interval_s = 99999.999999995;
// Modified Julian Date of the GPS time origin, 1980-01-06.
constexpr std::int64_t mjd_gps_origin = 44244;

// ---- writing ----------------------------------------------------------------------------

// t rounded to the 1e-8 s the epoch fields print, so 59.999999999 s becomes the next minute
// rather than "60.00000000".
Time rounded_to_print(Time t) {
  return add({t.sec, 0.0}, std::round(t.frac * 1e8) / 1e8);
}

template <typename... Args>
void put(std::ostream& os, const char* fmt, Args... args) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n > 0) os.write(buf, std::min<std::streamsize>(n, sizeof buf - 1));
}

// s cut to n characters, control characters as '?' so that no field shifts the columns.
std::string cut(const std::string& s, std::size_t n) {
  std::string out = s.substr(0, n);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string sat_field(SatId s) {
  return s.prn >= 1 && s.prn <= 99 ? to_string(s) : std::string("  0");
}

// sat_field(s) at out, three characters.
void put_sat_field(char* out, SatId s) {
  if (s.prn < 1 || s.prn > 99) {
    std::memcpy(out, "  0", 3);
    return;
  }
  out[0] = letter(s.system);
  out[1] = static_cast<char>('0' + s.prn / 10);
  out[2] = static_cast<char>('0' + s.prn % 10);
}

// Width of a position or clock field ("%14.6f").
constexpr std::size_t field_width = 14;

// One 14.6 field as printed. What a reader makes of it is told from the text: the two
// values that matter, zero and the missing clock, each print as one text.
struct Field14 {
  char text[field_width] = {};  // right-aligned, no NUL
  // Prints v as printf("%14.6f") does; false when v is not finite or too large for the field.
  bool set(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= field_14_6_limit) return false;
    char digits[fixed::max_chars];
    const char* const end = fixed::format<6>(digits, v);
    const auto len = static_cast<std::size_t>(end - digits);  // at most 14 below the limit
    std::memset(text, ' ', field_width - len);
    std::memcpy(text + field_width - len, digits, len);
    return true;
  }
  // Prints coordinate v (km). The format marks a bad or absent position with 0.000000, and
  // readers differ on whether one such coordinate or all three mark it, so a real coordinate
  // within half a millimetre of zero is written as the nearest value that is not zero
  // (+-0.000001 km, 1 mm at most from the true value). False as for set.
  bool set_coordinate(double v) {
    if (!set(v)) return false;
    if (reads_as_zero()) set(std::copysign(1e-6, v));
    return true;
  }
  // "0.000000" or "-0.000000", which read as zero; every other text reads as another value.
  [[nodiscard]] bool reads_as_zero() const {
    constexpr std::string_view zero = "0.000000";
    const std::size_t at = field_width - zero.size();
    return std::memcmp(text + at, zero.data(), zero.size()) == 0 &&
           (text[at - 1] == ' ' || text[at - 1] == '-');
  }
  // A magnitude that reads as sp3_missing_clock_us: below field_14_6_limit only
  // "999999.999999" itself, with its sign or blank in the first column.
  [[nodiscard]] bool missing_clock() const {
    constexpr std::string_view missing = "999999.999999";
    static_assert(missing.size() + 1 == field_width);
    return std::memcmp(text + 1, missing.data(), missing.size()) == 0;
  }
};

// ---- reading ----------------------------------------------------------------------------

std::string_view trim(std::string_view s) {
  return elvkit::text::trim(s, " \t");
}

// Columns first..first+len-1 (1-based) of line, trimmed; empty where the line is shorter.
std::string_view field(std::string_view line, std::size_t first, std::size_t len) {
  if (line.size() < first) return {};
  return trim(line.substr(first - 1, len));
}

std::optional<double> to_double(std::string_view s) {
  return text::parse_number(s);
}

std::optional<int> to_int(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// "G01", "G 1"; versions a and b also write GPS satellites as bare numbers ("  1").
std::optional<SatId> to_sat(std::string_view s) {
  if (s.size() == 3 && s[0] == ' ') {
    const auto n = to_int(trim(s));
    if (n && *n >= 1 && *n <= 99) return SatId{System::gps, *n};
    return std::nullopt;
  }
  return parse_sat_id(s);
}

// "yyyy mm dd hh mm ss.ssssssss" from column first on (line 1 and epoch lines).
std::optional<Time> to_epoch(std::string_view line, std::size_t first) {
  const auto y = to_int(field(line, first, 4));
  const auto mo = to_int(field(line, first + 5, 2));
  const auto d = to_int(field(line, first + 8, 2));
  const auto h = to_int(field(line, first + 11, 2));
  const auto mi = to_int(field(line, first + 14, 2));
  const auto s = to_double(field(line, first + 17, 11));
  if (!y || !mo || !d || !h || !mi || !s || *y < sp3_first_year || *y > sp3_last_year)
    return std::nullopt;
  return from_calendar({*y, *mo, *d, *h, *mi, *s});
}

class Parser {
 public:
  explicit Parser(Sp3File& f) : f_(f) {}

  void line(std::string_view l, std::size_t n) {
    n_ = n;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (n == 1) return first_line(l);
    if (f_.has_eof) return;  // anything after EOF is not ours
    if (l.starts_with("##")) return second_line(l);
    if (l.starts_with("++")) return accuracy_line(l);
    if (l.starts_with("+")) return sat_line(l);
    if (l.starts_with("%c")) return c_line(l);
    if (l.starts_with("%f") || l.starts_with("%i")) return;  // bases, no use to us
    if (l.starts_with("/*")) return comment(l);
    if (l.starts_with("*")) return epoch_line(l);
    if (l.starts_with("P")) return position_line(l);
    // Velocities and correlation records are not kept.
    if (l.starts_with("V") || l.starts_with("EP") || l.starts_with("EV")) return;
    if (l.starts_with("EOF")) {
      f_.has_eof = true;
      return;
    }
    if (trim(l).empty()) return;
    problem("line not understood, skipped");
  }

  void finish() {
    Sp3Header& h = f_.header;
    if (sat_count_ && h.sats.size() + dropped_sats_ < *sat_count_)
      problem_at(sat_line_, "satellite list holds " + std::to_string(h.sats.size()) + " of the " +
                                std::to_string(*sat_count_) + " satellites stated");
    h.accuracy.resize(h.sats.size(), 0);
    if (!f_.has_eof) problem_at(n_, "no EOF line: the file is truncated");
    if (f_.epochs.size() != static_cast<std::size_t>(h.num_epochs))
      problem_at(1, "header states " + std::to_string(h.num_epochs) + " epochs, the file holds " +
                        std::to_string(f_.epochs.size()));
  }

 private:
  void problem(std::string what) { problem_at(n_, std::move(what)); }
  void problem_at(std::size_t n, std::string what) {
    add_problem(f_.problems, {f_.name, n, std::move(what)});
  }

  void first_line(std::string_view l) {
    if (l.size() < 3 || l[0] != '#' || l[1] < 'a' || l[1] > 'd' || (l[2] != 'P' && l[2] != 'V'))
      throw InputError(f_.name, "not an SP3 file (the first line is not #aP ... #dV)");
    Sp3Header& h = f_.header;
    h.version = l[1];
    h.pos_vel = l[2];
    if (const auto t = to_epoch(l, 4))
      h.start = *t;
    else
      problem("start epoch not understood");
    if (const auto n = to_int(field(l, 33, 7)); n && *n >= 0)
      h.num_epochs = *n;
    else
      problem("number of epochs not understood");
    h.data_used = std::string(field(l, 41, 5));
    h.coord_sys = std::string(field(l, 47, 5));
    h.orbit_type = std::string(field(l, 53, 3));
    h.agency = std::string(field(l, 57, 4));
  }

  void second_line(std::string_view l) {
    if (const auto dt = to_double(field(l, 25, 14)); dt && *dt >= 0.0)
      f_.header.interval_s = *dt;
    else
      problem("epoch interval not understood");
  }

  void sat_line(std::string_view l) {
    if (!sat_count_) {
      sat_line_ = n_;
      const auto n = to_int(field(l, 4, 3));
      if (!n || *n < 0) {
        problem("number of satellites not understood");
        sat_count_ = 0;
        return;
      }
      sat_count_ = static_cast<std::size_t>(*n);
    }
    for (std::size_t k = 0; k < sats_per_line && listed_ < *sat_count_; ++k) {
      const std::size_t col = 10 + 3 * k;
      if (l.size() < col + 2) break;
      const std::string_view id = l.substr(col - 1, 3);
      if (trim(id).empty() || trim(id) == "0") continue;  // unused slot
      ++listed_;
      if (const auto s = to_sat(id)) {
        f_.header.sats.push_back(*s);
        listed_kept_.push_back(true);
      } else {
        ++dropped_sats_;
        listed_kept_.push_back(false);
        problem("satellite '" + std::string(id) + "' not understood, left out");
      }
    }
  }

  void accuracy_line(std::string_view l) {
    for (std::size_t k = 0; k < sats_per_line && acc_seen_ < listed_kept_.size(); ++k) {
      const std::size_t col = 10 + 3 * k;
      if (l.size() < col + 2) break;
      const auto a = to_int(trim(l.substr(col - 1, 3)));
      if (listed_kept_[acc_seen_++]) f_.header.accuracy.push_back(a.value_or(0));
    }
  }

  void c_line(std::string_view l) {
    if (seen_c_) return;
    seen_c_ = true;
    if (l.size() >= 4 && l[3] != ' ') f_.header.file_type = l[3];
    if (const auto ts = field(l, 10, 3); !ts.empty()) f_.header.time_system = std::string(ts);
  }

  void comment(std::string_view l) {
    l.remove_prefix(2);
    if (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    while (!l.empty() && l.back() == ' ')
      l.remove_suffix(1);
    f_.header.comments.emplace_back(l);
  }

  void epoch_line(std::string_view l) {
    if (const auto t = to_epoch(l, 4)) {
      f_.epochs.push_back({*t, {}});
      in_epoch_ = true;
    } else {
      problem("epoch not understood; its records are skipped");
      in_epoch_ = false;
    }
  }

  void position_line(std::string_view l) {
    if (!in_epoch_) {
      if (f_.epochs.empty()) problem("position record before the first epoch, skipped");
      return;
    }
    const auto sat = l.size() >= 4 ? to_sat(l.substr(1, 3)) : std::nullopt;
    if (!sat) return problem("satellite not understood, record skipped");
    // Fields are right-aligned in fixed columns: a line that ends inside one was cut.
    if (l.size() < 46 || (l.size() > 46 && l.size() < 60 && !trim(l.substr(46)).empty()))
      return problem("record cut short, skipped");
    const auto x = to_double(field(l, 5, 14));
    const auto y = to_double(field(l, 19, 14));
    const auto z = to_double(field(l, 33, 14));
    if (!x || !y || !z) return problem("position not understood, record skipped");
    Sp3Entry e{*sat, std::nullopt, std::nullopt};
    // A bad or absent position is written as zeros. One zero coordinate beside two others is
    // a real position (a geostationary satellite on the equator), not a marker.
    if (*x != 0.0 || *y != 0.0 || *z != 0.0) e.pos = Sp3Position{*x, *y, *z};
    const std::string_view c = field(l, 47, 14);
    if (!c.empty()) {
      const auto clk = to_double(c);
      if (!clk) return problem("clock not understood, record skipped");
      if (std::fabs(*clk) < sp3_missing_clock_us - 0.5e-6) e.clock_us = *clk;
    }
    f_.epochs.back().sats.push_back(e);
  }

  Sp3File& f_;
  std::size_t n_ = 0;
  std::optional<std::size_t> sat_count_;
  std::size_t sat_line_ = 0;
  std::size_t listed_ = 0, dropped_sats_ = 0, acc_seen_ = 0;
  std::vector<bool> listed_kept_;
  bool seen_c_ = false;
  bool in_epoch_ = false;
};

}  // namespace

char sp3_file_type(const std::vector<SatId>& sats) {
  if (sats.empty()) return 'M';
  const System s = sats.front().system;
  for (const SatId& id : sats)
    if (id.system != s) return 'M';
  return s == System::sbas ? 'M' : letter(s);
}

void write_sp3_header(std::ostream& os, const Sp3Header& h) {
  const Time start = rounded_to_print(h.start);
  const Calendar c = to_calendar(start);
  // Always 'P': no velocity records are written.
  put(os, "#dP%4d %2d %2d %2d %2d %11.8f %7d %-5s %-5s %-3s %-4s\n", c.year, c.month, c.day, c.hour,
      c.minute, c.second, std::clamp(h.num_epochs, 0, sp3_max_epochs), cut(h.data_used, 5).c_str(),
      cut(h.coord_sys, 5).c_str(), cut(h.orbit_type, 3).c_str(), cut(h.agency, 4).c_str());
  const std::int64_t day =
      start.sec >= 0 ? start.sec / seconds_per_day : -((-start.sec - 1) / seconds_per_day) - 1;
  const double day_frac =
      (static_cast<double>(start.sec - day * seconds_per_day) + start.frac) / 86400.0;
  // An interval the 14.8 field cannot hold is written as 0, "not stated".
  const double interval = h.interval_s >= 0.0 && h.interval_s < max_interval_s ? h.interval_s : 0.0;
  put(os, "## %4d %15.8f %14.8f %5lld %15.13f\n", gps_week(start), gps_seconds_of_week(start),
      interval, static_cast<long long>(mjd_gps_origin + day), day_frac);

  const std::size_t n = std::min(h.sats.size(), sp3_max_satellites);
  const std::size_t lines = std::max(min_sat_lines, (n + sats_per_line - 1) / sats_per_line);
  for (std::size_t line = 0; line < lines; ++line) {
    if (line == 0)
      put(os, "+  %3zu   ", n);
    else
      os << "+        ";
    for (std::size_t k = line * sats_per_line; k < (line + 1) * sats_per_line; ++k)
      os << (k < n ? sat_field(h.sats[k]) : std::string("  0"));
    os << '\n';
  }
  for (std::size_t line = 0; line < lines; ++line) {
    os << "++       ";
    for (std::size_t k = line * sats_per_line; k < (line + 1) * sats_per_line; ++k) {
      const int a = k < n && k < h.accuracy.size() ? h.accuracy[k] : 0;
      put(os, "%3d", std::clamp(a, 0, 999));
    }
    os << '\n';
  }
  std::string ts = cut(h.time_system, 3);
  ts.resize(3, ' ');
  put(os, "%%c %c  cc %s ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n", sp3_file_type(h.sats),
      ts.c_str());
  os << "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n";
  // No per-record standard deviations are written, so the bases are zero.
  for (int k = 0; k < 2; ++k)
    os << "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n";
  for (int k = 0; k < 2; ++k)
    os << "%i    0    0    0    0      0      0      0      0         0\n";
  for (const std::string& text : h.comments) {
    std::string line = cut(text, comment_text_max);
    // Trailing blanks are not kept by the reader.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    os << (line.empty() ? "/*" : "/* " + line) << '\n';
  }
  for (std::size_t k = h.comments.size(); k < min_comment_lines; ++k)
    os << "/*\n";
}

void append_sp3_epoch(std::string& out, const Sp3Epoch& e) {
  const Calendar c = to_calendar(rounded_to_print(e.t));
  char head[128];
  const int n = std::snprintf(head, sizeof head, "*  %4d %2d %2d %2d %2d %11.8f\n", c.year, c.month,
                              c.day, c.hour, c.minute, c.second);
  out.append(head, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof head) - 1)));
  // "P", the satellite, four fields and the line end.
  constexpr std::size_t line_size = 1 + 3 + 4 * field_width + 1;
  const std::size_t from = out.size();
  out.resize(from + e.sats.size() * line_size);
  char* line = out.data() + from;
  for (const Sp3Entry& s : e.sats) {
    // A clock that prints as 999999.999999 would read back as missing, so it is written so.
    std::array<Field14, 3> xyz;
    const bool pos = s.pos && xyz[0].set_coordinate(s.pos->x_km) &&
                     xyz[1].set_coordinate(s.pos->y_km) && xyz[2].set_coordinate(s.pos->z_km);
    if (!pos)
      for (Field14& f : xyz)
        f.set(0.0);
    Field14 clk;
    if (!s.clock_us || !clk.set(*s.clock_us) || clk.missing_clock()) clk.set(sp3_missing_clock_us);
    line[0] = 'P';
    put_sat_field(line + 1, s.sat);
    char* f = line + 4;
    for (const Field14* field : {&xyz[0], &xyz[1], &xyz[2], &clk}) {
      std::memcpy(f, field->text, field_width);
      f += field_width;
    }
    *f = '\n';
    line += line_size;
  }
}

void write_sp3_epoch(std::ostream& os, const Sp3Epoch& e) {
  // The epoch's lines written at once.
  std::string text;
  append_sp3_epoch(text, e);
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_sp3_end(std::ostream& os) {
  os << "EOF\n";
}

void write_sp3(std::ostream& os, const Sp3File& f) {
  Sp3Header h = f.header;
  if (!f.epochs.empty()) h.start = f.epochs.front().t;
  h.num_epochs = static_cast<int>(std::min<std::size_t>(f.epochs.size(), sp3_max_epochs));
  write_sp3_header(os, h);
  for (const Sp3Epoch& e : f.epochs)
    write_sp3_epoch(os, e);
  write_sp3_end(os);
}

Sp3File parse_sp3(std::string_view bytes, std::string name) {
  Sp3File f;
  f.name = std::move(name);
  const TextInput input(bytes, f.name);
  bytes = input.text();
  if (bytes.empty()) throw InputError(f.name, "empty file");
  Parser p(f);
  std::size_t n = 0;
  while (!bytes.empty()) {
    const std::size_t eol = bytes.find('\n');
    const std::string_view l = bytes.substr(0, eol);
    p.line(l, ++n);
    if (eol == std::string_view::npos) break;
    bytes.remove_prefix(eol + 1);
  }
  if (!input.note().empty()) add_problem(f.problems, {f.name, n + 1, input.note()});
  p.finish();
  return f;
}

Sp3File read_sp3_file(const std::string& path) {
  return parse_sp3(read_input_bytes(path, "an SP3", true), path);
}

}  // namespace elvkit::gnss
