// The reader's parts that every version shares: the header, a header met inside the body,
// and the numbers of a record's lines.
#include "formats/rinex_reader.hpp"

#include <algorithm>
#include <cmath>

#include "elvkit/gnss/time.hpp"
#include "input/pages.hpp"

namespace elvkit::gnss::rinex {

// Reads the header first, because the major version found there decides which of the two body
// readers gets the rest of the lines. Header faults that leave the file unreadable throw through
// fail(), while an unreadable leap second count, a faulty inner header or a bad number is only
// noted in out_.problems. The header also leaves file_system_ behind, and copies it to out_. The
// remaining methods serve the body: skipping a joined file's header, turning fixed columns into
// numbers, making room for records and choosing a message type by satellite.
void Reader::run() {
  const std::size_t body = read_header();
  if (major_ == 4)
    read_body4(body);
  else
    read_body23(body);
}

std::size_t Reader::read_header() {
  if (lines_.empty() || label_of(lines_[0]).substr(0, 20) != "RINEX VERSION / TYPE")
    fail("not a RINEX file (its first line is not RINEX VERSION / TYPE)");
  const std::string_view first = lines_[0];
  const auto version = parse_field(field_at(first, 0, 9));
  if (!version) fail("unreadable RINEX version " + quoted(trim(field_at(first, 0, 9))));
  const double v = *version;
  // Versions read, to two decimals: 2.00-2.12, 3.00-3.05, 4.00-4.02.
  const long hundredths = std::lround(v * 100.0);
  // The product is compared with its rounded value to allow for binary error while refusing a
  // third decimal: 3.04 passes as 304, but 3.045 lies about 0.5 from a whole number and fails.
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
    // The letter counts only with a blank before it and a blank or colon after it, so a letter
    // inside a longer word in these columns is not taken for a system.
    const bool letter_alone =
        first.size() > 41 && first[39] == ' ' && (first[41] == ' ' || first[41] == ':');
    if (type == 'N' && letter_alone && system_from_letter(sys)) file_system_ = sys;
  } else {
    if (type != 'N') fail("not a navigation file (file type " + quoted(std::string(1, type)) + ")");
    // A blank means GPS, and an unknown letter falls back to 'M' instead of failing.
    file_system_ = sys == ' ' ? 'G' : (sys == 'M' || system_from_letter(sys)) ? sys : 'M';
  }
  out_.header.file_system = file_system_;

  // A repeated LEAP SECONDS line overwrites the earlier one. The index returned equals
  // lines_.size() when nothing follows the header.
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    const std::string_view label = label_of(lines_[i]);
    if (label.substr(0, 13) == "END OF HEADER") return i + 1;
    if (label.substr(0, 12) == "LEAP SECONDS") read_leap_seconds(i);
  }
  fail("no END OF HEADER line");
}

void Reader::read_leap_seconds(std::size_t i) {
  const std::string_view line = lines_[i];
  const std::string_view count = trim(field_at(line, 0, 6));
  bool negative = false;
  std::string_view digits = count;
  // The sign is taken off so that the limit of 1000 applies to the magnitude.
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
  // The constant is negative (-14), so subtracting it adds: a BDS count of 4 becomes 18.
  if (major_ >= 3 && trim(field_at(line, 24, 3)) == "BDS")
    leap -= static_cast<int>(bdt_minus_gpst_s);
  out_.header.leap_seconds = leap;
}

std::size_t Reader::skip_inner_header(std::size_t i) {
  const auto v = parse_field(field_at(lines_[i], 0, 9));
  // Only the whole part is compared, so a 3.05 header inside a 3.02 file is skipped and reading
  // goes on.
  if (!v || static_cast<int>(*v) != major_) {
    problem(i, "a header of another version follows: the rest of the file is not read");
    return lines_.size();
  }
  // Nothing is taken from the inner header; the first header's values stay in force.
  for (std::size_t k = i + 1; k < lines_.size(); ++k)
    if (label_of(lines_[k]).substr(0, 13) == "END OF HEADER") return k + 1;
  problem(i, "a header with no END OF HEADER follows: the rest of the file is not read");
  return lines_.size();
}

// The caller passes values empty and makes sure that start + taken is a valid line index, as
// neither is checked here. After a false return, values may hold part of a record.
bool Reader::read_values(std::size_t start, SatId sat, std::size_t first_col, std::size_t orbit_col,
                         int taken, int max_lines, std::vector<double>& values) {
  if (!read_line_fields(start, sat, first_col, epoch_fields, values)) return false;
  for (int k = 1; k <= taken; ++k) {
    if (!read_line_fields(start + static_cast<std::size_t>(k), sat, orbit_col, fields_per_line,
                          values))
      return false;
  }
  // With three epoch fields and four per line, 3 lines taken of 7 give 15 numbers, padded to 31,
  // so later code can index absent lines.
  values.resize(epoch_fields + fields_per_line * static_cast<std::size_t>(max_lines), 0.0);
  return true;
}

bool Reader::read_line_fields(std::size_t index, SatId sat, std::size_t col, std::size_t count,
                              std::vector<double>& values) {
  const std::string_view line = lines_[index];
  for (std::size_t f = 0; f < count; ++f) {
    const std::size_t c = col + f * field_width;
    const std::string_view text = field_at(line, c, field_width);
    const auto v = parse_field(text);
    if (!v) {
      // Columns are reported 1-based: 19 characters from offset 4 read as "5-23". The satellite is
      // left out when its prn is 0.
      problem(index, (sat.prn > 0 ? to_string(sat) + ": " : std::string()) + "unreadable number " +
                         quoted(text) + " in columns " + std::to_string(c + 1) + "-" +
                         std::to_string(c + text.size()));
      return false;
    }
    values.push_back(*v);
  }
  return true;
}

void Reader::reserve_records(std::size_t more) {
  out_.records.reserve(out_.records.size() + more);
  // This must follow reserve, which may move the storage; the range starts just past the records
  // already held.
  make_pages(out_.records.data() + out_.records.size(), more * sizeof(RawRecord), each_);
}

Message Reader::default_message(SatId sat) const {
  switch (sat.system) {
    case System::glonass:
      return Message::fdma;
    case System::sbas:
      return Message::sbas;
    case System::galileo:
      return Message::inav;  // refined by the data sources
    case System::beidou:
      return is_beidou_geo(sat) ? Message::d2 : Message::d1;
    // GPS, QZSS and NavIC end up here.
    default:
      return Message::lnav;
  }
}

}  // namespace elvkit::gnss::rinex
