/*
 * Turns the planner's text inputs into checked sites and horizons. Text is cut into trimmed
 * fields, parse_number reads the numbers, and site_fields or parse_horizon checks their ranges
 * before a value is returned. A sites file can go through SiteReader, which pulls one bounded line
 * at a time from a stream, or through parse_sites, which takes the text whole; both hand lines to
 * the same helpers, so a change to the line format belongs in those. Failures travel as
 * InputError, and errors found within a line gain the line's text on the way out.
 */
#include "planner/input.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "elvkit/internal/text.hpp"

namespace elvkit::skyplan {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// '\r' is among the blanks because lines are cut at '\n' alone: the '\r' of a CRLF file is still
// at the end of the line.
std::string_view trim(std::string_view s) {
  return elvkit::text::trim(s, " \t\r");
}

// n separators give n + 1 pieces, empty ones included: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty piece. The pieces are views into s, so its characters must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

InputError larger_than(const std::string& file, std::size_t limit) {
  return InputError(file + ": larger than " + std::to_string(limit) + " bytes");
}

// A field as quoted in a message: at most 40 characters, control characters as '?'.
std::string quote(std::string_view field) {
  constexpr std::size_t shown = 40;
  std::string q = "'";
  for (const char c : field.substr(0, shown)) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test; the
    // cast keeps UTF-8 names readable in messages.
    const auto u = static_cast<unsigned char>(c);
    q += u < 0x20 || u == 0x7f ? '?' : c;
  }
  return q + (field.size() > shown ? "...'" : "'");
}

std::string where(const std::string& file, std::size_t line) {
  return file + ":" + std::to_string(line) + ": ";
}

// Checks one coordinate of a site; what names it in the message.
double coordinate(std::string_view text, const char* what, double lo, double hi,
                  const std::string& prefix) {
  const auto v = parse_number(text);
  if (!v) throw InputError(prefix + "bad " + what + " " + quote(trim(text)));
  // Both bounds are accepted. parse_number lets no NaN through, which would slip past these two
  // comparisons.
  if (*v < lo || *v > hi) {
    std::ostringstream m;
    m << prefix << what << " " << trim(text) << " out of range [" << lo << ", " << hi << "]";
    throw InputError(m.str());
  }
  return *v;
}

Site site_fields(std::string_view lat, std::string_view lon, std::string_view hgt, std::string name,
                 const std::string& prefix) {
  Site s;
  s.name = std::move(name);
  s.lat_deg = coordinate(lat, "latitude", -90.0, 90.0, prefix);
  s.lon_deg = coordinate(lon, "longitude", -180.0, 360.0, prefix);
  s.hgt_m = coordinate(hgt, "height", -1.0e4, 1.0e8, prefix);
  return s;
}

// A file's first line without its UTF-8 byte-order mark.
std::string_view without_bom(std::string_view line, std::size_t n) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  // n is the 1-based line number: the mark is removed at the start of the file and nowhere else.
  // Left in place, it would hide a '#' or a quote that begins the first line.
  if (n == 1 && line.starts_with(bom)) line.remove_prefix(bom.size());
  return line;
}

bool blank_or_comment(std::string_view line) {
  const auto t = trim(line);
  return t.empty() || t.front() == '#';
}

// A header line of column names ("name,lat,lon,hgt"): four fields, none of the last three
// a number.
bool site_header(std::string_view line) {
  const auto f = split(trim(line), ',');
  // A line with just one bad number is not a header, so its error is still reported: in
  // "A,x,8.5,400" the longitude parses, and site_line then rejects the latitude.
  return f.size() == 4 && !parse_number(f[1]) && !parse_number(f[2]) && !parse_number(f[3]);
}

// e's message with the line it is about and the way to leave that line out.
[[noreturn]] void rethrow_with_line(const InputError& e, std::string_view line) {
  throw InputError(std::string(e.what()) + " in line " + quote(trim(line)) +
                   " (a # at its start leaves the line out)");
}

// Why a site line may have too many fields: numbers in quotes or with decimal commas, as
// spreadsheets of some locales write them ("" when neither is likely).
std::string field_count_hint(std::string_view numbers, std::size_t fields) {
  // Quotes are looked for first, as a line may show both signs: A,"47,3","8,5",400 splits into 6
  // fields and gets the quote hint, while A,47,3,8,5,400 also has 6 and gets the shorter one. For
  // a quoted name the caller passes what follows it, so the name's own quotes don't count.
  if (numbers.find('"') != std::string_view::npos)
    return ": only the name may be quoted, and decimal commas are not read (write 47.3, not "
           "\"47,3\")";
  if (fields > 4) return " (decimal commas are not read: write 47.3, not 47,3)";
  return {};
}

// The site of one line of a sites file, nullopt for a blank or comment line.
std::optional<Site> site_line(std::string_view line, const std::string& prefix) {
  const auto t = trim(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  std::string quoted;
  auto rest = t;
  if (t.front() == '"') {
    // A quoted name, "" for a quote inside: names may hold commas.
    std::size_t i = 1;
    // Starts after the opening quote and leaves i on the closing one. For "A ""x"", B",1,2,3 the
    // name becomes A "x", B and the rest begins at the comma.
    for (;; ++i) {
      if (i >= t.size()) throw InputError(prefix + "unterminated quoted name");
      if (t[i] == '"') {
        if (i + 1 < t.size() && t[i + 1] == '"') {
          quoted += '"';
          // Steps over the first quote of the pair; the loop's own ++i steps over the second.
          ++i;
          continue;
        }
        break;
      }
      quoted += t[i];
    }
    rest = trim(t.substr(i + 1));
    if (rest.empty() || rest.front() != ',')
      throw InputError(prefix + "expected ',' after the quoted name");
    // With the comma after the name gone, the split below gives exactly the three numbers; the
    // messages add 1 to count the name.
    rest.remove_prefix(1);
    const auto f = split(rest, ',');
    if (f.size() != 3)
      throw InputError(prefix + "expected 'name,lat,lon,hgt', found " +
                       std::to_string(f.size() + 1) + " fields" +
                       field_count_hint(rest, f.size() + 1));
    if (trim(quoted).empty()) throw InputError(prefix + "empty site name");
    return site_fields(f[0], f[1], f[2], quoted, prefix);
  }
  const auto f = split(t, ',');
  if (f.size() != 4)
    throw InputError(prefix + "expected 'name,lat,lon,hgt', found " + std::to_string(f.size()) +
                     (f.size() == 1 ? " field" : " fields") + field_count_hint(t, f.size()));
  const auto name = trim(f[0]);
  if (name.empty()) throw InputError(prefix + "empty site name");
  return site_fields(f[1], f[2], f[3], std::string(name), prefix);
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  text = trim(text);
  // std::from_chars takes a minus sign but no plus, so the plus is removed here; a lone "+" is
  // then caught as empty.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // from_chars stops at the first character it can't use, so end must be the end of the text, or
  // "47.3x" would read as 47.3. A value beyond double's range, such as "1e999", sets ec; "inf" and
  // "nan" do parse and are left to isfinite.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

Site parse_site_arg(std::string_view text, std::string name) {
  const auto f = split(text, ',');
  const std::string prefix = "--site " + std::string(text) + ": ";
  if (f.size() != 3) throw InputError(prefix + "expected LAT,LON,HGT (degrees, degrees, metres)");
  return site_fields(f[0], f[1], f[2], std::move(name), prefix);
}

LineEnd read_bounded_line(std::istream& in, std::string& line, std::size_t& taken,
                          std::size_t max_line) {
  line.clear();
  std::array<char, 4096> buf;
  for (;;) {
    // Pieces of a bounded size, so that a line without end cannot fill the memory.
    in.getline(buf.data(), static_cast<std::streamsize>(buf.size()));
    // gcount includes the '\n' taken from the stream but not stored. A 5000-byte line arrives as
    // 4095 bytes with failbit set, then 905 bytes and the '\n' (got 906), adding 5001 to taken.
    const auto got = static_cast<std::size_t>(in.gcount());
    taken += got;
    const bool at_end = in.eof();
    const bool whole = !in.fail() && !at_end;  // ended by its '\n', which got counts
    line.append(buf.data(), whole ? got - 1 : got);
    // Tested after each piece, so line holds at most max_line bytes and one piece more.
    if (line.size() > max_line) return LineEnd::too_long;
    if (whole) return LineEnd::line;
    // A last line without '\n' still counts as a line, while a file ending in '\n' gives no extra
    // empty one.
    if (at_end) return line.empty() ? LineEnd::end : LineEnd::line;
    // A full buffer has got = 4095; a failure with fewer bytes is a stream that can't go on.
    // Returning before the clear below avoids an endless loop and leaves badbit set for
    // SiteReader::next to find.
    if (in.bad() || got + 1 != buf.size()) return LineEnd::end;
    in.clear();  // the piece filled the buffer: the line goes on
  }
}

bool SiteReader::read_line() {
  const LineEnd e = read_bounded_line(in_, text_, taken_);
  if (taken_ > limit_) throw larger_than(file_, limit_);
  // line_ is advanced by next() after a successful read, so the line that failed is line_ + 1.
  if (e == LineEnd::too_long)
    throw InputError(where(file_, line_ + 1) + "a line longer than " +
                     std::to_string(max_line_bytes) + " bytes: not a sites file");
  return e == LineEnd::line;
}

std::optional<Site> SiteReader::next() {
  while (read_line()) {
    ++line_;
    const auto line = without_bom(text_, line_);
    if (blank_or_comment(line)) continue;
    if (!content_seen_) {
      // Set by the first line with content, header or not. Blank and comment lines before it leave
      // the chance of a header open; a second header line is read as a site and fails.
      content_seen_ = true;
      if (site_header(line)) continue;
    }
    try {
      if (auto s = site_line(line, where(file_, line_))) return s;
    } catch (const InputError& e) {
      rethrow_with_line(e, line);
    }
  }
  // read_line also returns false when the stream breaks, so this tells a read error from the true
  // end of the file.
  if (in_.bad()) throw InputError(file_ + ": read error");
  return std::nullopt;
}

std::vector<Site> parse_sites(std::string_view text, const std::string& file) {
  std::vector<Site> out;
  std::size_t n = 0;
  bool content_seen = false;
  // Text ending in '\n' gives one last empty piece, which is skipped as blank.
  for (auto line : split(text, '\n')) {
    ++n;
    line = without_bom(line, n);
    if (blank_or_comment(line)) continue;
    if (!content_seen) {
      content_seen = true;
      if (site_header(line)) continue;
    }
    try {
      if (auto s = site_line(line, where(file, n))) out.push_back(std::move(*s));
    } catch (const InputError& e) {
      rethrow_with_line(e, line);
    }
  }
  return out;
}

Horizon parse_horizon(std::string_view text, const std::string& file) {
  std::vector<Horizon::Point> points;
  std::size_t n = 0;
  bool content_seen = false;
  for (auto whole : split(text, '\n')) {
    ++n;
    whole = without_bom(whole, n);
    auto line = whole;
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    // A copy, since the separators are overwritten below; the views in f point into it and last
    // for this pass of the loop.
    std::string fields(trim(line));
    if (fields.empty()) continue;
    std::replace(fields.begin(), fields.end(), ',', ' ');
    std::replace(fields.begin(), fields.end(), '\t', ' ');
    std::vector<std::string_view> f;
    // Runs of separators leave empty pieces, dropped here: "90, 5" becomes "90", "" and "5", and
    // so two fields.
    for (const auto w : split(fields, ' '))
      if (!w.empty()) f.push_back(w);
    const std::string prefix = where(file, n);
    // Parsed only when there are two fields, so f[0] and f[1] exist; both stay empty otherwise,
    // and the field count is reported before they are used.
    const auto az = f.size() == 2 ? parse_number(f[0]) : std::nullopt;
    const auto el = f.size() == 2 ? parse_number(f[1]) : std::nullopt;
    // A header of column names ("azimuth,elevation") before the first point.
    const bool first = !content_seen;
    content_seen = true;
    if (first && f.size() == 2 && !az && !el) continue;
    // Does not return: rethrow_with_line throws, so the dereferences of az and el below are
    // reached only with values present. It quotes whole, the line with its comment.
    const auto bad = [&](const std::string& what) {
      rethrow_with_line(InputError(prefix + what), whole);
    };
    if (f.size() != 2)
      bad("expected 'azimuth elevation' in degrees, found " + std::to_string(f.size()) +
          (f.size() == 1 ? " field" : " fields"));
    if (!az) bad("bad azimuth " + quote(f[0]));
    if (!el) bad("bad elevation " + quote(f[1]));
    if (*az < 0.0 || *az > 360.0) bad("azimuth " + std::string(f[0]) + " out of range [0, 360]");
    if (*el < -90.0 || *el > 90.0)
      bad("elevation " + std::string(f[1]) + " out of range [-90, 90]");
    // Degrees to radians: an azimuth of 90 is stored as about 1.5708. Points are passed on in file
    // order, duplicates included.
    points.push_back({*az / 180.0 * std::numbers::pi, *el / 180.0 * std::numbers::pi});
  }
  if (points.empty()) throw InputError(file + ": no horizon points");
  return Horizon(std::move(points));
}

std::string read_text_file(const std::string& path, std::size_t limit) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    struct stat st {};
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // refused by name here. When stat itself fails, the open below gives the reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw InputError(path + ": cannot read: is a folder");
    file.open(path, std::ios::binary);
    if (!file) throw InputError(path + ": cannot open: " + std::strerror(errno));
    in = &file;
  }
  std::string text;
  std::array<char, 1 << 16> buf;
  // The last piece is usually short: read then reports failure although gcount is above 0, and
  // without the second test those bytes would be lost.
  while (in->read(buf.data(), static_cast<std::streamsize>(buf.size())) || in->gcount() > 0) {
    text.append(buf.data(), static_cast<std::size_t>(in->gcount()));
    if (text.size() > limit) throw larger_than(path, limit);
  }
  // Checked before the empty test, so that a read failing at the first byte isn't reported as an
  // empty file.
  if (in->bad()) throw InputError(path + ": read error");
  if (text.empty()) throw InputError(path + ": empty file");
  return text;
}

}  // namespace elvkit::skyplan
