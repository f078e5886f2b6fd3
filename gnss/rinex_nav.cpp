#include "elvkit/gnss/rinex_nav.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "elvkit/decimal.hpp"
#include "elvkit/gnss/time.hpp"
#include "text_input.hpp"

namespace elvkit::gnss {

namespace {

// ---------------------------------------------------------------------------------------
// Record layouts: orbit lines after the epoch line, per format version, system and message.
// A row with min_lines < lines lets a writer leave out the last line(s).

struct Layout {
  int major;
  System system;
  Message message;
  int lines;
  int min_lines;
};

// clang-format off
constexpr std::array layouts{
    // RINEX 2: one system per file; GLONASS and SBAS files carry a state vector.
    Layout{2, System::gps, Message::lnav, 7, 7},
    Layout{2, System::glonass, Message::fdma, 3, 3},
    Layout{2, System::sbas, Message::sbas, 3, 3},
    Layout{2, System::galileo, Message::inav, 7, 7},
    Layout{2, System::galileo, Message::fnav, 7, 7},
    Layout{2, System::qzss, Message::lnav, 7, 7},
    Layout{2, System::beidou, Message::d1, 7, 7},
    Layout{2, System::beidou, Message::d2, 7, 7},
    Layout{2, System::navic, Message::lnav, 7, 7},
    // RINEX 3: 3.05 adds a fourth GLONASS line (status, group delay, URAI, health flags);
    // writers of earlier versions add it too, some of 3.05 leave it out.
    Layout{3, System::gps, Message::lnav, 7, 7},
    Layout{3, System::qzss, Message::lnav, 7, 7},
    Layout{3, System::navic, Message::lnav, 7, 7},
    Layout{3, System::galileo, Message::inav, 7, 7},
    Layout{3, System::galileo, Message::fnav, 7, 7},
    Layout{3, System::beidou, Message::d1, 7, 7},
    Layout{3, System::beidou, Message::d2, 7, 7},
    Layout{3, System::glonass, Message::fdma, 4, 3},
    Layout{3, System::sbas, Message::sbas, 3, 3},
    // RINEX 4: the message is named in the "> EPH" line.
    Layout{4, System::gps, Message::lnav, 7, 7},
    Layout{4, System::gps, Message::cnav, 8, 8},
    Layout{4, System::gps, Message::cnv2, 9, 9},
    Layout{4, System::qzss, Message::lnav, 7, 7},
    Layout{4, System::qzss, Message::cnav, 8, 8},
    Layout{4, System::qzss, Message::cnv2, 9, 9},
    Layout{4, System::galileo, Message::inav, 7, 7},
    Layout{4, System::galileo, Message::fnav, 7, 7},
    Layout{4, System::beidou, Message::d1, 7, 7},
    Layout{4, System::beidou, Message::d2, 7, 7},
    Layout{4, System::beidou, Message::cnv1, 9, 9},
    Layout{4, System::beidou, Message::cnv2, 9, 9},
    Layout{4, System::beidou, Message::cnv3, 8, 8},
    Layout{4, System::glonass, Message::fdma, 4, 4},
    Layout{4, System::sbas, Message::sbas, 3, 3},
    Layout{4, System::navic, Message::lnav, 7, 7},
    // NavIC L1 NAV as the civil messages: clock, orbit with A-dot and delta-n-dot, group
    // delays, transmission time; the last line may hold only the transmission time.
    Layout{4, System::navic, Message::l1nv, 9, 8},
};
// clang-format on

const Layout* find_layout(int major, System s, Message m) {
  for (const Layout& l : layouts)
    if (l.major == major && l.system == s && l.message == m) return &l;
  return nullptr;
}

// The other RINEX 4 records: lines after the epoch line, and whether the epoch line holds
// three numbers (STO's holds the time offset code and the UTC identifier instead).
struct OtherLayout {
  std::string_view type;
  int min_lines;
  int lines;
  bool epoch_values;
};
constexpr std::array other_layouts{
    OtherLayout{"STO", 1, 1, false},
    OtherLayout{"EOP", 2, 2, true},
    // Klobuchar and BDGIM two lines, NeQuick-G one; room for one more for models to come.
    OtherLayout{"ION", 1, 3, true},
};

// RINEX 2 file types (column 21) and the system of their records.
constexpr std::array<std::pair<char, char>, 9> rinex2_types{{
    {'N', 'G'},
    {'G', 'R'},
    {'H', 'S'},
    {'E', 'E'},
    {'L', 'E'},
    {'J', 'J'},
    {'Q', 'J'},
    {'C', 'C'},
    {'I', 'I'},
}};

// Columns: RINEX 2 fields start at 3 (22 on the epoch line), RINEX 3 and 4 at 4 (23).
constexpr std::size_t field_width = 19;
constexpr std::size_t fields_per_line = 4;
constexpr std::size_t epoch_fields = 3;

// Years a navigation record can carry: GPS time starts in 1980.
constexpr int first_year = 1980;
constexpr int last_year = 2100;

// ---------------------------------------------------------------------------------------
// Numbers.

bool is_blank(std::string_view s) {
  for (const char c : s)
    if (c != ' ') return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The field at column col of line, shorter or empty past the line's end.
std::string_view field_at(std::string_view line, std::size_t col, std::size_t width) {
  if (col >= line.size()) return {};
  return line.substr(col, width);
}

// A whole number of digits only (blanks around allowed), nullopt when blank or not one.
std::optional<int> parse_int(std::string_view f) {
  f = trim(f);
  if (f.empty() || f.size() > 9) return std::nullopt;
  int v = 0;
  for (const char c : f) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------------------
// Lines.

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 80 + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t end =
        nl == nullptr ? text.size()
                      : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// The header label in columns 61-80.
std::string_view label_of(std::string_view line) {
  return line.size() > 60 ? trim(line.substr(60)) : std::string_view{};
}

// An epoch as written, on the record's own time scale.
using Epoch = Calendar;

bool epoch_in_range(const Epoch& e) {
  return e.year >= first_year && e.year <= last_year && e.month >= 1 && e.month <= 12 &&
         e.day >= 1 && e.day <= 31 && e.hour >= 0 && e.hour <= 23 && e.minute >= 0 &&
         e.minute <= 59 && e.second >= 0.0 && e.second < 61.0;
}

// Where an epoch's fields stand: year, month, day, hour, minute, second (column, width).
using EpochColumns = std::array<std::pair<std::size_t, std::size_t>, 6>;
// RINEX 3 and 4: year I4 from column 5, the others I2 one blank apart.
constexpr EpochColumns epoch3_columns{{{4, 4}, {8, 3}, {11, 3}, {14, 3}, {17, 3}, {20, 3}}};
// RINEX 2: two-digit year and the others I3 from column 3, seconds F5.1.
constexpr EpochColumns epoch2_columns{{{2, 3}, {5, 3}, {8, 3}, {11, 3}, {14, 3}, {17, 5}}};

// The epoch of a record line, nullopt when a field is blank, unreadable or out of range. A
// two-digit year 80-99 is 19xx, else 20xx.
std::optional<Epoch> parse_epoch(std::string_view line, const EpochColumns& cols) {
  std::array<int, 5> v{};
  for (std::size_t k = 0; k < v.size(); ++k) {
    const auto n = parse_int(field_at(line, cols[k].first, cols[k].second));
    if (!n) return std::nullopt;
    v[k] = *n;
  }
  const std::string_view sf = field_at(line, cols[5].first, cols[5].second);
  const auto s = is_blank(sf) ? std::nullopt : parse_field(sf);
  if (!s) return std::nullopt;
  if (cols[0].second < 4) {
    if (v[0] > 99) return std::nullopt;
    v[0] += v[0] < 80 ? 2000 : 1900;
  }
  Epoch e{v[0], v[1], v[2], v[3], v[4], *s};
  if (!epoch_in_range(e)) return std::nullopt;
  return e;
}

std::optional<Epoch> parse_epoch3(std::string_view line) {
  return parse_epoch(line, epoch3_columns);
}
std::optional<Epoch> parse_epoch2(std::string_view line) {
  return parse_epoch(line, epoch2_columns);
}

// ---------------------------------------------------------------------------------------
// The reader of one file's text.

class Reader {
 public:
  Reader(std::string_view text, NavFile& out) : lines_(split_lines(text)), out_(out) {}

  void run() {
    const std::size_t body = read_header();
    if (major_ == 4)
      read_body4(body);
    else
      read_body23(body);
  }

  std::size_t line_count() const { return lines_.size(); }

 private:
  [[noreturn]] void fail(const std::string& why) const { throw InputError(out_.name, why); }

  void problem(std::size_t index, std::string what) {
    add_problem(out_.problems, {out_.name, index + 1, std::move(what)});
  }

  // Header: version and type first, then any labels up to END OF HEADER. Returns the index
  // of the first line after it.
  std::size_t read_header() {
    if (lines_.empty() || label_of(lines_[0]).substr(0, 20) != "RINEX VERSION / TYPE")
      fail("not a RINEX file (its first line is not RINEX VERSION / TYPE)");
    const std::string_view first = lines_[0];
    const auto version = parse_field(field_at(first, 0, 9));
    if (!version) fail("unreadable RINEX version " + quoted(trim(field_at(first, 0, 9))));
    const double v = *version;
    // Versions read, to two decimals: 2.00-2.12, 3.00-3.05, 4.00-4.02.
    const long hundredths = std::lround(v * 100.0);
    if (std::fabs(v * 100.0 - static_cast<double>(hundredths)) > 1e-6 ||
        !((hundredths >= 200 && hundredths <= 212) || (hundredths >= 300 && hundredths <= 305) ||
          (hundredths >= 400 && hundredths <= 402))) {
      fail("unsupported RINEX version " + quoted(trim(field_at(first, 0, 9))) +
           " (reads 2.00-2.12, 3.00-3.05 and 4.00-4.02)");
    }
    out_.header.version = v;
    major_ = static_cast<int>(hundredths / 100);
    const char type = first.size() > 20 ? first[20] : ' ';
    const char sys = first.size() > 40 ? first[40] : ' ';
    if (major_ == 2) {
      // RINEX 2 names the system by the file type; an N file may name another system in
      // column 41 as RINEX 3 does ("N: GNSS NAV DATA    E: GALILEO").
      const auto row = std::find_if(rinex2_types.begin(), rinex2_types.end(),
                                    [type](const auto& r) { return r.first == type; });
      if (row == rinex2_types.end())
        fail("not a navigation file (file type " + quoted(std::string(1, type)) + ")");
      file_system_ = row->second;
      const bool letter_alone =
          first.size() > 41 && first[39] == ' ' && (first[41] == ' ' || first[41] == ':');
      if (type == 'N' && letter_alone && system_from_letter(sys)) file_system_ = sys;
    } else {
      if (type != 'N')
        fail("not a navigation file (file type " + quoted(std::string(1, type)) + ")");
      file_system_ = sys == ' ' ? 'G' : (sys == 'M' || system_from_letter(sys)) ? sys : 'M';
    }
    out_.header.file_system = file_system_;

    for (std::size_t i = 1; i < lines_.size(); ++i) {
      const std::string_view label = label_of(lines_[i]);
      if (label.substr(0, 13) == "END OF HEADER") return i + 1;
      if (label.substr(0, 12) == "LEAP SECONDS") read_leap_seconds(i);
    }
    fail("no END OF HEADER line");
  }

  // GPS - UTC from LEAP SECONDS: the current count in columns 1-6; RINEX 3 and 4 may add
  // the time system in columns 25-27, "BDS" meaning BDT - UTC (14 s less than GPS - UTC).
  void read_leap_seconds(std::size_t i) {
    const std::string_view line = lines_[i];
    const std::string_view count = trim(field_at(line, 0, 6));
    bool negative = false;
    std::string_view digits = count;
    if (!digits.empty() && digits.front() == '-') {
      negative = true;
      digits.remove_prefix(1);
    }
    const auto n = parse_int(digits);
    if (!n || *n > 1000) {
      problem(i, "unreadable LEAP SECONDS " + quoted(count));
      return;
    }
    int leap = negative ? -*n : *n;
    if (major_ >= 3 && trim(field_at(line, 24, 3)) == "BDS")
      leap -= static_cast<int>(bdt_minus_gpst);
    out_.header.leap_seconds = leap;
  }

  static constexpr std::int64_t bdt_minus_gpst = -14;  // BDT = GPST - 14 s

  // RINEX 2 and 3 bodies: a record starts with the satellite in column 1, its orbit lines
  // start with blanks. Anything else is skipped up to the next record start.
  bool is_record_start(std::string_view l) const {
    if (l.size() < 3) return false;
    if (major_ == 2) return (l[0] == ' ' || is_digit(l[0])) && is_digit(l[1]) && l[2] == ' ';
    return l[0] >= 'A' && l[0] <= 'Z' && (l[1] == ' ' || is_digit(l[1])) && is_digit(l[2]);
  }
  bool is_orbit_line(std::string_view l) const {
    return !l.empty() && l[0] == ' ' && !is_blank(l) && !is_record_start(l) && !is_header_start(l);
  }

  // Files joined end to end (cat) bring a header of their own.
  static bool is_header_start(std::string_view l) {
    return l.size() >= 80 && l.substr(60, 20) == "RINEX VERSION / TYPE";
  }

  // Skips a header met inside the body, up to its END OF HEADER; one of another major
  // version ends the reading there, with a problem.
  std::size_t skip_inner_header(std::size_t i) {
    const auto v = parse_field(field_at(lines_[i], 0, 9));
    if (!v || static_cast<int>(*v) != major_) {
      problem(i, "a header of another version follows: the rest of the file is not read");
      return lines_.size();
    }
    for (std::size_t k = i + 1; k < lines_.size(); ++k)
      if (label_of(lines_[k]).substr(0, 13) == "END OF HEADER") return k + 1;
    problem(i, "a header with no END OF HEADER follows: the rest of the file is not read");
    return lines_.size();
  }

  void read_body23(std::size_t i) {
    const std::size_t n = lines_.size();
    const std::size_t first_col = major_ == 2 ? 22 : 23;
    const std::size_t orbit_col = major_ == 2 ? 3 : 4;
    while (i < n) {
      if (is_blank(lines_[i])) {
        ++i;
        continue;
      }
      if (is_header_start(lines_[i])) {
        i = skip_inner_header(i);
        continue;
      }
      if (!is_record_start(lines_[i])) {
        i = skip_text(
            i, [this](std::string_view l) { return is_record_start(l) || is_header_start(l); });
        continue;
      }
      const std::size_t start = i;
      const std::string_view head = lines_[start];
      // Satellite and layout first: they say how many lines belong to the record.
      std::optional<SatId> sat;
      if (major_ == 2) {
        const auto prn = parse_int(head.substr(0, 2));
        const auto sys = system_from_letter(file_system_);
        if (prn && *prn >= 1 && sys) sat = SatId{*sys, *prn};
      } else {
        sat = parse_sat_id(head.substr(0, 3));
      }
      const Layout* layout = nullptr;
      Message message = Message::unknown;
      if (sat) {
        message = default_message(*sat);
        layout = find_layout(major_, sat->system, message);
      }
      // Take the orbit lines: as many as the layout has, blank ones while short of its
      // minimum (blank fields), none past a record start.
      const int max_lines = layout != nullptr ? layout->lines : 0;
      const int min_lines = layout != nullptr ? layout->min_lines : 0;
      int taken = 0;
      std::size_t j = start + 1;
      while (j < n && taken < max_lines) {
        if (is_orbit_line(lines_[j]) || (taken < min_lines && is_blank(lines_[j]) && j + 1 < n &&
                                         is_orbit_line(lines_[j + 1]))) {
          ++taken;
          ++j;
        } else {
          break;
        }
      }
      if (!sat) {
        problem(start, "unknown satellite " + quoted(head.substr(0, major_ == 2 ? 2 : 3)));
        i = skip_orbit_lines(j);
        continue;
      }
      if (layout == nullptr) {
        problem(start, to_string(*sat) + ": no " + std::string(1, letter(sat->system)) +
                           " records in RINEX " + std::to_string(major_) + " navigation files");
        i = skip_orbit_lines(j);
        continue;
      }
      if (taken < min_lines) {
        problem(start, to_string(*sat) + ": record ends after " + std::to_string(taken) + " of " +
                           std::to_string(min_lines) + " orbit lines");
        i = j;
        continue;
      }
      if (j < n && is_orbit_line(lines_[j])) {
        problem(j, to_string(*sat) + ": more orbit lines than the " +
                       std::to_string(layout->lines) + " of its record");
        i = skip_orbit_lines(j);
        continue;
      }
      const auto epoch = major_ == 2 ? parse_epoch2(head) : parse_epoch3(head);
      if (!epoch) {
        problem(start,
                to_string(*sat) + ": bad epoch " +
                    quoted(field_at(head, major_ == 2 ? 2 : 4, first_col - (major_ == 2 ? 2 : 4))));
        i = j;
        continue;
      }
      RawRecord rec;
      rec.values.reserve(epoch_fields + fields_per_line * static_cast<std::size_t>(max_lines));
      if (read_values(start, *sat, first_col, orbit_col, taken, max_lines, rec.values)) {
        rec.sat = *sat;
        if (sat->system == System::galileo) message = galileo_message(rec.values[20]);
        rec.message = message;
        set_epoch(rec, *epoch);
        rec.file = out_.name;
        rec.line = start + 1;
        out_.records.push_back(std::move(rec));
      }
      i = j;
    }
  }

  Message default_message(SatId sat) const {
    switch (sat.system) {
      case System::glonass:
        return Message::fdma;
      case System::sbas:
        return Message::sbas;
      case System::galileo:
        return Message::inav;  // refined by the data sources
      case System::beidou:
        return is_beidou_geo(sat) ? Message::d2 : Message::d1;
      default:
        return Message::lnav;
    }
  }

  template <class Record>
  static void set_epoch(Record& r, const Epoch& e) {
    r.year = e.year;
    r.month = e.month;
    r.day = e.day;
    r.hour = e.hour;
    r.minute = e.minute;
    r.second = e.second;
  }

  // Fields of the epoch line (three from first_col) and of taken orbit lines (four from
  // orbit_col), padded with 0.0 to max_lines lines. False, with a problem, on a bad field.
  bool read_values(std::size_t start, SatId sat, std::size_t first_col, std::size_t orbit_col,
                   int taken, int max_lines, std::vector<double>& values) {
    if (!read_line_fields(start, sat, first_col, epoch_fields, values)) return false;
    for (int k = 1; k <= taken; ++k) {
      if (!read_line_fields(start + static_cast<std::size_t>(k), sat, orbit_col, fields_per_line,
                            values))
        return false;
    }
    values.resize(epoch_fields + fields_per_line * static_cast<std::size_t>(max_lines), 0.0);
    return true;
  }

  bool read_line_fields(std::size_t index, SatId sat, std::size_t col, std::size_t count,
                        std::vector<double>& values) {
    const std::string_view line = lines_[index];
    for (std::size_t f = 0; f < count; ++f) {
      const std::size_t c = col + f * field_width;
      const std::string_view text = field_at(line, c, field_width);
      const auto v = parse_field(text);
      if (!v) {
        problem(index, (sat.prn > 0 ? to_string(sat) + ": " : std::string()) +
                           "unreadable number " + quoted(text) + " in columns " +
                           std::to_string(c + 1) + "-" + std::to_string(c + text.size()));
        return false;
      }
      values.push_back(*v);
    }
    return true;
  }

  std::size_t skip_orbit_lines(std::size_t j) const {
    while (j < lines_.size() && (is_orbit_line(lines_[j]) || is_blank(lines_[j])))
      ++j;
    return j;
  }

  // Skips lines from i up to the next one start() accepts, with one problem for the lot.
  template <class Start>
  std::size_t skip_text(std::size_t i, Start start) {
    const std::size_t first = i;
    std::size_t text_lines = 0;
    while (i < lines_.size() && !start(lines_[i])) {
      if (!is_blank(lines_[i])) ++text_lines;
      ++i;
    }
    if (text_lines > 0) {
      problem(first, "skipped " + std::to_string(text_lines) +
                         (text_lines == 1 ? " line" : " lines") + " outside any record, from " +
                         quoted(lines_[first].substr(0, 40)));
    }
    return i;
  }

  // RINEX 4 body: every record starts with a "> " line naming its type, satellite and
  // message; the lines up to the next one are its own.
  static bool is_marker(std::string_view l) { return l.size() >= 2 && l[0] == '>' && l[1] == ' '; }

  void read_body4(std::size_t i) {
    const std::size_t n = lines_.size();
    while (i < n) {
      if (is_header_start(lines_[i])) {
        i = skip_inner_header(i);
        continue;
      }
      if (!is_marker(lines_[i])) {
        i = skip_text(i, [](std::string_view l) { return is_marker(l) || is_header_start(l); });
        continue;
      }
      const std::size_t start = i;
      std::size_t end = start + 1;
      while (end < n && !is_marker(lines_[end]) && !is_header_start(lines_[end]))
        ++end;
      std::size_t last = end;  // trailing blank lines belong to no record
      while (last > start + 1 && is_blank(lines_[last - 1]))
        --last;
      read_record4(start, last);
      i = end;
    }
  }

  void read_record4(std::size_t start, std::size_t end) {
    const std::string_view marker = lines_[start];
    const std::string_view type = trim(field_at(marker, 2, 3));
    const std::string_view sat_text = field_at(marker, 6, 3);
    const std::string_view msg_text = trim(field_at(marker, 10, 4));
    const auto sat = marker_sat(sat_text);
    if (!sat) {
      problem(start, "unknown satellite " + quoted(sat_text) + " in record marker");
      return;
    }
    const std::size_t body = end - start - 1;  // lines after the "> " line
    if (type == "EPH") {
      read_eph4(start, end, *sat, msg_text);
      return;
    }
    const OtherLayout* lay = nullptr;
    for (const OtherLayout& l : other_layouts)
      if (l.type == type) lay = &l;
    if (lay == nullptr) {
      problem(start, "unknown record type " + quoted(type));
      return;
    }
    const std::string what =
        std::string(type) + " " + std::string(trim(sat_text)) + " " + std::string(msg_text);
    const auto lines = static_cast<std::size_t>(lay->lines);
    const auto min_lines = static_cast<std::size_t>(lay->min_lines);
    if (body < 1 + min_lines || body > 1 + lines) {
      problem(start,
              what + ": " + std::to_string(body) + " lines, " + std::to_string(1 + min_lines) +
                  (min_lines == lines ? "" : " to " + std::to_string(1 + lines)) + " expected");
      return;
    }
    const std::string_view head = lines_[start + 1];
    const auto epoch = parse_epoch3(head);
    if (!epoch || !is_blank(field_at(head, 0, 4))) {
      problem(start + 1, what + ": bad epoch " + quoted(field_at(head, 0, 23)));
      return;
    }
    OtherRecord rec;
    rec.type = std::string(type);
    rec.sat = *sat;
    rec.line = start + 1;
    rec.message = std::string(msg_text);
    set_epoch(rec, *epoch);
    const SatId none{sat->system, 0};
    if (lay->epoch_values) {
      if (!read_line_fields(start + 1, none, 23, epoch_fields, rec.values)) return;
    } else {
      // Words after the epoch, one blank apart.
      const std::string_view rest = head.size() > 23 ? head.substr(23) : std::string_view{};
      std::size_t p = 0;
      while (p < rest.size()) {
        while (p < rest.size() && rest[p] == ' ')
          ++p;
        const std::size_t q = std::min(rest.size(), rest.find(' ', p));
        if (q > p) {
          if (!rec.text.empty()) rec.text += ' ';
          rec.text += rest.substr(p, q - p);
        }
        p = q;
      }
    }
    for (std::size_t k = start + 2; k < end; ++k) {
      if (!read_line_fields(k, none, 4, fields_per_line, rec.values)) return;
    }
    out_.others.push_back(std::move(rec));
  }

  // "G01", "G 1", or a system letter alone ("E  ", prn 0) as STO and ION records write it.
  static std::optional<SatId> marker_sat(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (is_blank(s.substr(1))) {
      const auto sys = system_from_letter(s[0]);
      if (!sys) return std::nullopt;
      return SatId{*sys, 0};
    }
    return parse_sat_id(s);
  }

  void read_eph4(std::size_t start, std::size_t end, SatId sat, std::string_view msg_text) {
    const auto message = message_from_rinex4(msg_text);
    const Layout* layout =
        message ? find_layout(4, sat.system, *message) : static_cast<const Layout*>(nullptr);
    if (sat.prn == 0 || layout == nullptr) {
      problem(start, "EPH " + to_string(sat) + ": no layout for message " + quoted(msg_text));
      return;
    }
    const std::size_t body = end - start - 1;
    const std::size_t need = 1 + static_cast<std::size_t>(layout->min_lines);
    const std::size_t most = 1 + static_cast<std::size_t>(layout->lines);
    if (body < need || body > most) {
      problem(start, to_string(sat) + " " + std::string(msg_text) + ": " + std::to_string(body) +
                         " lines after the marker, " + std::to_string(need) +
                         (need == most ? "" : " to " + std::to_string(most)) + " expected");
      return;
    }
    const std::string_view head = lines_[start + 1];
    const auto rec_sat = parse_sat_id(field_at(head, 0, 3));
    if (!rec_sat || *rec_sat != sat) {
      problem(start + 1, to_string(sat) + ": record line names " + quoted(field_at(head, 0, 3)));
      return;
    }
    for (std::size_t k = start + 2; k < end; ++k) {
      if (!lines_[k].empty() && lines_[k][0] != ' ') {
        problem(k, to_string(sat) + ": orbit line does not start with a blank");
        return;
      }
    }
    const auto epoch = parse_epoch3(head);
    if (!epoch) {
      problem(start + 1, to_string(sat) + ": bad epoch " + quoted(field_at(head, 4, 19)));
      return;
    }
    RawRecord rec;
    rec.values.reserve(epoch_fields + fields_per_line * static_cast<std::size_t>(layout->lines));
    if (!read_values(start + 1, sat, 23, 4, static_cast<int>(body - 1), layout->lines, rec.values))
      return;
    rec.sat = sat;
    rec.message = *message;
    set_epoch(rec, *epoch);
    rec.file = out_.name;
    rec.line = start + 2;
    out_.records.push_back(std::move(rec));
  }

  std::vector<std::string_view> lines_;
  NavFile& out_;
  int major_ = 0;
  char file_system_ = 'G';
};

}  // namespace

int orbit_lines(int major_version, System s, Message m) {
  const Layout* l = find_layout(major_version, s, m);
  return l != nullptr ? l->lines : 0;
}

Message galileo_message(double data_sources) {
  if (!(data_sources >= 0.0 && data_sources < 4294967296.0)) return Message::inav;
  const auto bits = static_cast<std::uint32_t>(data_sources);
  constexpr std::uint32_t inav_e1b = 1U << 0, fnav_e5a = 1U << 1, inav_e5b = 1U << 2;
  constexpr std::uint32_t clock_e5a_e1 = 1U << 8;
  if ((bits & (inav_e1b | inav_e5b)) != 0) return Message::inav;
  if ((bits & fnav_e5a) != 0) return Message::fnav;
  if ((bits & clock_e5a_e1) != 0) return Message::fnav;
  return Message::inav;
}

std::optional<double> parse_field(std::string_view f) {
  const char* p = f.data();
  const char* const end = p + f.size();
  while (p < end && *p == ' ')
    ++p;
  if (p == end) return 0.0;
  decimal::Digits digits;
  const char* const stop = decimal::scan<decimal::Exponent::fortran>(p, end, digits);
  if (stop == nullptr) return std::nullopt;
  for (const char* q = stop; q < end; ++q)
    if (*q != ' ') return std::nullopt;
  const double v = decimal::value_of<decimal::Exponent::fortran>(p, stop, digits);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

NavFile parse_nav(std::string_view bytes, std::string name) {
  NavFile file;
  file.name = std::move(name);
  const TextInput input(bytes, file.name);
  Reader reader(input.text(), file);
  try {
    reader.run();
  } catch (const InputError&) {
    // A cut in the header: the cut is the reason, not what the header lacks.
    if (input.truncated()) throw InputError(file.name, input.note());
    throw;
  }
  if (!input.note().empty())
    add_problem(file.problems, {file.name, reader.line_count() + 1, input.note()});
  return file;
}

NavFile read_nav_file(const std::string& path) {
  return parse_nav(read_input_bytes(path, "a navigation"), path);
}

}  // namespace elvkit::gnss
