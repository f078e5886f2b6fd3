#pragma once
// The reader of one RINEX navigation file's text: the header, then the body of version 2
// or 3 (rinex_body23.cpp) or of version 4 (rinex_body4.cpp).
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "rinex_layout.hpp"
#include "text_fields.hpp"

namespace elvkit::gnss::rinex {

using text::field_at;
using text::is_blank;
using text::is_digit;
using text::parse_int;
using text::quoted;
using text::split_lines;
using text::trim;

// Pieces of a body read at once have this many lines or more (a few hundred records).
inline constexpr std::size_t default_min_piece_lines = 2048;

class Reader {
 public:
  // each, when given, reads long bodies in pieces at once (the same records and problems).
  // Pieces have min_piece_lines lines or more.
  Reader(std::string_view text, NavFile& out, ForEach each = {},
         std::size_t min_piece_lines = default_min_piece_lines)
      : own_lines_(split_lines(text, each)),
        lines_(own_lines_),
        out_(out),
        each_(std::move(each)),
        min_piece_lines_(std::max<std::size_t>(min_piece_lines, 1)) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void run();

  std::size_t line_count() const { return lines_.size(); }

 private:
  [[noreturn]] void fail(const std::string& why) const { throw InputError(out_.name, why); }

  void problem(std::size_t index, std::string what) {
    add_problem(out_.problems, {out_.name, index + 1, std::move(what)});
  }

  // Header: version and type first, then any labels up to END OF HEADER. Returns the index
  // of the first line after it.
  std::size_t read_header();

  // GPS - UTC from LEAP SECONDS: the current count in columns 1-6; RINEX 3 and 4 may add
  // the time system in columns 25-27, "BDS" meaning BDT - UTC (14 s less than GPS - UTC).
  void read_leap_seconds(std::size_t i);

  // RINEX 2 and 3 bodies: a record starts with the satellite in column 1, its orbit lines
  // start with blanks. Anything else is skipped up to the next record start.
  bool is_record_start(std::string_view l) const;
  bool is_orbit_line(std::string_view l) const;

  // Files joined end to end (cat) bring a header of their own.
  static bool is_header_start(std::string_view l) {
    return l.size() >= 80 && l.substr(60, 20) == "RINEX VERSION / TYPE";
  }

  // Skips a header met inside the body, up to its END OF HEADER; one of another major
  // version ends the reading there, with a problem.
  std::size_t skip_inner_header(std::size_t i);

  void read_body23(std::size_t i);

  // A piece of parent's body: its lines before end, which is a line where a record starts
  // (or the end), read into out from a record start.
  Reader(const Reader& parent, std::size_t end, NavFile& out)
      : lines_(parent.lines_.first(end)),
        out_(out),
        major_(parent.major_),
        file_system_(parent.file_system_),
        piece_(true) {}

  // Reads the body from i in pieces that start where is_start says a record starts, when
  // it is long and each_ is given; body reads one piece. False, with nothing read, where a
  // header inside the body (whose skipping crosses record starts) asks for one reading.
  template <class Start, class Body>
  bool read_in_pieces(std::size_t i, Start is_start, Body body);

  Message default_message(SatId sat) const;

  // Room for more records in out_, its pages made at once (2 MB for a merged day) before
  // the pieces' records are moved in.
  void reserve_records(std::size_t more);

  template <class Record>
  static void set_epoch(Record& r, const Epoch& e) {
    r.epoch = e;
  }

  // Fields of the epoch line (three from first_col) and of taken orbit lines (four from
  // orbit_col), padded with 0.0 to max_lines lines. False, with a problem, on a bad field.
  bool read_values(std::size_t start, SatId sat, std::size_t first_col, std::size_t orbit_col,
                   int taken, int max_lines, std::vector<double>& values);

  bool read_line_fields(std::size_t index, SatId sat, std::size_t col, std::size_t count,
                        std::vector<double>& values);

  std::size_t skip_orbit_lines(std::size_t j) const;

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

  void read_body4(std::size_t i);

  void read_record4(std::size_t start, std::size_t end);

  // "G01", "G 1", or a system letter alone ("E  ", prn 0) as STO and ION records write it.
  static std::optional<SatId> marker_sat(std::string_view s);

  void read_eph4(std::size_t start, std::size_t end, SatId sat, std::string_view msg_text);

  std::vector<std::string_view> own_lines_;  // empty in a piece
  std::span<const std::string_view> lines_;
  NavFile& out_;
  int major_ = 0;
  char file_system_ = 'G';
  ForEach each_;
  std::size_t min_piece_lines_ = default_min_piece_lines;
  bool piece_ = false;       // a piece of a body: stops at a header
  bool met_header_ = false;  // a piece stopped at one
};

template <class Start, class Body>
bool Reader::read_in_pieces(std::size_t i, Start is_start, Body body) {
  constexpr std::size_t max_pieces = 256;
  const std::size_t n = lines_.size();
  if (!each_ || piece_ || n - i < 2 * min_piece_lines_) return false;
  const std::size_t want = std::min(max_pieces, (n - i) / min_piece_lines_);
  std::vector<std::size_t> at{i};
  for (std::size_t k = 1; k < want; ++k) {
    std::size_t b = std::max(i + (n - i) / want * k, at.back() + 1);
    while (b < n && !is_start(lines_[b]))
      ++b;
    if (b >= n) break;
    at.push_back(b);
  }
  at.push_back(n);
  std::vector<NavFile> parts(at.size() - 1);
  std::vector<char> met(parts.size(), 0);
  for_each_index(each_, parts.size(), [&](std::size_t p) {
    parts[p].name = out_.name;
    Reader r(*this, at[p + 1], parts[p]);
    body(r, at[p]);
    met[p] = r.met_header_ ? 1 : 0;
  });
  if (std::find(met.begin(), met.end(), 1) != met.end()) return false;
  std::size_t records = 0, others = 0;
  for (const NavFile& f : parts) {
    records += f.records.size();
    others += f.others.size();
  }
  reserve_records(records);
  out_.others.reserve(out_.others.size() + others);
  for (NavFile& f : parts) {
    std::move(f.records.begin(), f.records.end(), std::back_inserter(out_.records));
    std::move(f.others.begin(), f.others.end(), std::back_inserter(out_.others));
    add_problems(out_.problems, std::move(f.problems));
  }
  return true;
}

// parse_nav with pieces of min_piece_lines lines or more: the fuzzers read small inputs in
// pieces too.
[[nodiscard]] NavFile parse_nav_in_pieces(std::string_view bytes, std::string name,
                                          const ForEach& each, std::size_t min_piece_lines);

}  // namespace elvkit::gnss::rinex
