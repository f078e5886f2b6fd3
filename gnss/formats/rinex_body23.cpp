// RINEX 2 and 3 bodies: records found by their first column, orbit lines by their blanks.
#include "formats/rinex_reader.hpp"

namespace elvkit::gnss::rinex {

// RINEX 2 heads open with a right-aligned number and a blank, as " 5 " or "12 "; RINEX 3 heads
// open with a system letter and a number, as "G05" or "G 5". A line shorter than three characters
// is no start, which also keeps the indexing in range.
bool Reader::is_record_start(std::string_view l) const {
  if (l.size() < 3) return false;
  if (major_ == 2) return (l[0] == ' ' || is_digit(l[0])) && is_digit(l[1]) && l[2] == ' ';
  return l[0] >= 'A' && l[0] <= 'Z' && (l[1] == ' ' || is_digit(l[1])) && is_digit(l[2]);
}

// A RINEX 2 head such as " 5 " also begins with a blank, so the first column alone can't decide.
// Wholly blank lines are refused here and left to the callers to judge.
bool Reader::is_orbit_line(std::string_view l) const {
  return !l.empty() && l[0] == ' ' && !is_blank(l) && !is_record_start(l) && !is_header_start(l);
}

void Reader::read_body23(std::size_t i) {
  // Every line where a record starts ends whatever came before it, but in a header.
  if (read_in_pieces(
          i, [this](std::string_view l) { return is_record_start(l); },
          [](Reader& piece, std::size_t at) { piece.read_body23(at); }))
    return;
  const std::size_t n = lines_.size();
  const std::size_t first_col = major_ == 2 ? 22 : 23;
  const std::size_t orbit_col = major_ == 2 ? 3 : 4;
  while (i < n) {
    if (is_blank(lines_[i])) {
      ++i;
      continue;
    }
    if (is_header_start(lines_[i])) {
      // A piece can't step over an inner header by itself: it raises met_header_ and stops with
      // the records it has so far.
      if (piece_) {
        met_header_ = true;
        return;
      }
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
    // A RINEX 2 head holds just a number, so the system comes from the file as a whole.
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
      // A blank line counts only when an orbit line follows it directly. With 3 lines taken and a
      // minimum of 7, blank then orbit line makes 5, while two blanks in a row end the record at
      // 3.
      if (is_orbit_line(lines_[j]) ||
          (taken < min_lines && is_blank(lines_[j]) && j + 1 < n && is_orbit_line(lines_[j + 1]))) {
        ++taken;
        ++j;
      } else {
        break;
      }
    }
    // Without a satellite or layout max_lines is 0, so j is still start + 1 and the orbit lines
    // are skipped here.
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
    // Reached only with max_lines already taken. The whole record is dropped, since its values may
    // not match the layout.
    if (j < n && is_orbit_line(lines_[j])) {
      problem(j, to_string(*sat) + ": more orbit lines than the " + std::to_string(layout->lines) +
                     " of its record");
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
      // The layout was found with the default message; the data sources value can be consulted
      // only now that the fields are read.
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

// Stops at a record start, a header, other text or the end, so the main loop resumes on a line it
// can classify.
std::size_t Reader::skip_orbit_lines(std::size_t j) const {
  while (j < lines_.size() && (is_orbit_line(lines_[j]) || is_blank(lines_[j])))
    ++j;
  return j;
}

}  // namespace elvkit::gnss::rinex
