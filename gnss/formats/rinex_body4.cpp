// RINEX 4 bodies: records after "> " marker lines, ephemerides and the other record types.
#include "formats/rinex_reader.hpp"

#include <algorithm>

namespace elvkit::gnss::rinex {

// Cuts the body into ranges, each from a marker up to the next marker or header, and hands them to
// read_record4. A record that fails there is reported and dropped, and reading goes on at the next
// range.
void Reader::read_body4(std::size_t i) {
  // A marker line ends the record before it, but in a header.
  if (read_in_pieces(
          i, [](std::string_view l) { return is_marker(l); },
          [](Reader& piece, std::size_t at) { piece.read_body4(at); }))
    return;
  const std::size_t n = lines_.size();
  while (i < n) {
    if (is_header_start(lines_[i])) {
      if (piece_) {
        met_header_ = true;
        return;
      }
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
    // Stopping at start + 1 keeps the marker itself in the range, so a marker with nothing after
    // it gives a body of 0 lines. Without this trimming, blank lines between records would upset
    // the line counts checked later.
    while (last > start + 1 && is_blank(lines_[last - 1]))
      --last;
    read_record4(start, last);
    i = end;
  }
}

// The marker has fixed columns: type at 2, satellite at 6, message at 10, as in "> EPH G05 LNAV".
// The range runs from the marker to end, which is exclusive.
void Reader::read_record4(std::size_t start, std::size_t end) {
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
  // The extra 1 is the epoch line. A layout of 1 to 2 further lines thus accepts a body of 2 or 3.
  if (body < 1 + min_lines || body > 1 + lines) {
    problem(start, what + ": " + std::to_string(body) + " lines, " + std::to_string(1 + min_lines) +
                       (min_lines == lines ? "" : " to " + std::to_string(1 + lines)) +
                       " expected");
    return;
  }
  const std::string_view head = lines_[start + 1];
  const auto epoch = parse_epoch3(head);
  // These records name their satellite in the marker only, so text in the first four columns of
  // the epoch line means it is some other kind of line.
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
      // With no further blank, find returns npos and min turns it into the end of the line.
      // Trailing blanks leave q equal to p, so no empty word is added: "  A  B " becomes "A B".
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
  // Added only after every line has been read, so a bad field leaves no half-filled record behind.
  out_.others.push_back(std::move(rec));
}

// A letter followed by blanks stands for a whole system and gets number 0. The empty test must
// come first, as substr(1) throws on an empty view.
std::optional<SatId> Reader::marker_sat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (is_blank(s.substr(1))) {
    const auto sys = system_from_letter(s[0]);
    if (!sys) return std::nullopt;
    return SatId{*sys, 0};
  }
  return parse_sat_id(s);
}

void Reader::read_eph4(std::size_t start, std::size_t end, SatId sat, std::string_view msg_text) {
  const auto message = message_from_rinex4(msg_text);
  const Layout* layout =
      message ? find_layout(4, sat.system, *message) : static_cast<const Layout*>(nullptr);
  // Number 0 is fine for the other record types, but an ephemeris belongs to one satellite.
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
  // The satellite stands both in the marker and on the record line. If they differ there is no
  // telling which is right, so the record is dropped.
  if (!rec_sat || *rec_sat != sat) {
    problem(start + 1, to_string(sat) + ": record line names " + quoted(field_at(head, 0, 3)));
    return;
  }
  for (std::size_t k = start + 2; k < end; ++k) {
    // Text in the first column suggests a record head that lost its marker, whose columns must not
    // be read as orbit values. An empty line passes.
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
  // The count check above ensures body is at least 1, so body - 1, the number of orbit lines
  // present, can't wrap around.
  if (!read_values(start + 1, sat, 23, 4, static_cast<int>(body - 1), layout->lines, rec.values))
    return;
  rec.sat = sat;
  rec.message = *message;
  set_epoch(rec, *epoch);
  rec.file = out_.name;
  // One-based number of the record line, which is at index start + 1; an OtherRecord carries the
  // number of its marker instead.
  rec.line = start + 2;
  out_.records.push_back(std::move(rec));
}

}  // namespace elvkit::gnss::rinex
