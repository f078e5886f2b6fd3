#pragma once
// The small text inputs of the planner: time arguments, the receiver argument, horizon
// files and sites files. Every reader says what was wrong and where.
#include <cstddef>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "elvkit/gnss/time.hpp"
#include "planner/domain.hpp"

namespace elvkit::skyplan {

// A bad input: what() is "where: what" ("hills.txt:3: ..." for a line of a file); one of the
// programs' errors (cmdline::Error), a usage error's exit status.
struct InputError : cmdline::Error {
  explicit InputError(const std::string& what) : cmdline::Error(what, cmdline::exit_usage) {}
};

// A finite decimal number, the whole of text (leading and trailing blanks allowed);
// nullopt for anything else, "nan" and "inf" included.
[[nodiscard]] std::optional<double> parse_number(std::string_view text);

// "LAT,LON,HGT" in degrees and metres, latitude in [-90, 90], longitude in [-180, 360],
// height in [-10000, 1e8] m. Throws InputError naming what is wrong.
[[nodiscard]] Site parse_site_arg(std::string_view text, std::string name);

// The largest input files of the planner, in bytes; one more byte is refused. A horizon
// (read whole) is a few hundred points; a sites file (read a line at a time) may hold
// millions of sites, as the navigation files' limit allows.
inline constexpr std::size_t max_horizon_bytes = std::size_t{16} << 20;
inline constexpr std::size_t max_sites_bytes = std::size_t{1} << 30;

// The longest line a sites file or a grid summary may have (bytes, the '\n' not counted): a
// site is a few tens of bytes, a grid row a few hundred, so 1 MiB leaves room for any name.
// A run of bytes without a line end (/dev/zero, a sparse file) is refused once past it, not
// held up to the size limit.
inline constexpr std::size_t max_line_bytes = std::size_t{1} << 20;

// How read_bounded_line ended.
enum class LineEnd { line, end, too_long };
// The next line of in into line, its '\n' taken off, read in pieces of bounded size; the
// bytes read are added to taken. end: nothing more to read; too_long: the line goes on past
// max_line bytes (line holds the first of them).
[[nodiscard]] LineEnd read_bounded_line(std::istream& in, std::string& line, std::size_t& taken,
                                        std::size_t max_line = max_line_bytes);

// Reads a sites file line by line: "name,lat,lon,hgt" (degrees, metres), blank lines and
// lines starting with '#' skipped, name trimmed and not empty. Holds one line at a time, so
// any number of sites costs the same memory. Throws InputError "file:line: what", and
// "file: larger than N bytes" past limit bytes (a test passes a small one).
class SiteReader {
 public:
  SiteReader(std::istream& in, std::string file, std::size_t limit = max_sites_bytes)
      : in_(in), file_(std::move(file)), limit_(limit) {}
  // The next site, nullopt at the end of the input.
  [[nodiscard]] std::optional<Site> next();
  // 1-based number of the last line read.
  [[nodiscard]] std::size_t line() const { return line_; }

 private:
  // The next line into text_, its '\n' taken off; false at the end of the input.
  bool read_line();

  std::istream& in_;
  std::string file_;
  std::size_t limit_;
  std::size_t taken_ = 0;  // bytes read so far
  std::size_t line_ = 0;
  std::string text_;
  bool content_seen_ = false;  // a header line is taken only before any site
};

// Every site of a sites file's text (for tests and fuzzers). Throws InputError.
[[nodiscard]] std::vector<Site> parse_sites(std::string_view text, const std::string& file);

// A horizon file's text: lines "azimuth elevation" in degrees (blanks or a comma between),
// '#' starts a comment, blank lines skipped; azimuth in [0, 360], elevation in [-90, 90].
// Throws InputError "file:line: what" for a bad line, "file: what" for a file with no points.
[[nodiscard]] Horizon parse_horizon(std::string_view text, const std::string& file);

// The whole of a file ("-" for standard input). Throws InputError "file: reason" when it
// cannot be opened or read, is empty, or holds more than limit bytes.
[[nodiscard]] std::string read_text_file(const std::string& path,
                                         std::size_t limit = max_horizon_bytes);

}  // namespace elvkit::skyplan
