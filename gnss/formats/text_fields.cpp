/*
 * Cuts fixed-column text into lines and columns and turns these into numbers. Lines and fields are
 * views into the caller's text, so that buffer must outlive them. Both decimal readers work in two
 * steps: a scan finds where the number stops and fills a Digits, then a conversion uses both. Text
 * that does not read as a number gives nullopt, which leaves the message to the caller. A long
 * text can be split in pieces, with the same lines in the same order as the plain split.
 */
#include "formats/text_fields.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/internal/decimal.hpp"
#include "elvkit/internal/text.hpp"
#include "input/pages.hpp"

namespace elvkit::gnss {
namespace text {

bool is_blank(std::string_view s) {
  for (const char c : s)
    if (c != ' ') return false;
  return true;
}

std::string_view trim(std::string_view s) {
  return elvkit::text::trim(s, " ");
}

std::string_view field_at(std::string_view line, std::size_t col, std::size_t width) {
  // substr throws when col lies past the end, so short lines are caught here; a width running past
  // the end is clipped by substr itself.
  if (col >= line.size()) return {};
  return line.substr(col, width);
}

std::optional<int> parse_int(std::string_view f) {
  f = trim(f);
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
  // overflow. Leading zeros count towards the nine.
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
    // Without the cast, a byte such as 0xe9 could be negative where char is signed and would print
    // as ffffffe9.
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

std::optional<double> parse_number(std::string_view f) {
  decimal::Digits digits;
  const char* const begin = f.data();
  const char* const end = begin + f.size();
  const char* const stop = decimal::scan<decimal::Exponent::c>(begin, end, digits);
  // A failed scan gives a null stop, which differs from end unless f is a default view with null
  // data; the empty test covers that case.
  if (stop != end || f.empty()) return std::nullopt;
  const double v = decimal::value_of<decimal::Exponent::c>(begin, stop, digits);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 80 + 1);
  std::size_t pos = 0;
  // A final line feed adds no empty line, while one in the middle does: "a\n\nb\n" gives "a", ""
  // and "b".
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

std::vector<std::string_view> split_lines(std::string_view text, const ForEach& each) {
  // Pieces of a quarter of a MiB, a few dozen in a merged day's 9 MB; a text of fewer than
  // four is split on the calling thread.
  constexpr std::size_t bytes_per_piece = std::size_t{1} << 18;
  if (!each || text.size() < 4 * bytes_per_piece) return split_lines(text);
  const std::size_t pieces = text.size() / bytes_per_piece;
  // Dividing first leaves the remainder to the last piece: 1048579 bytes make 4 pieces starting
  // every 262144 bytes, the last 262147 long.
  const auto bound = [&](std::size_t k) { return text.size() / pieces * k; };
  // Piece k's lines are those that start in [bound(k), bound(k + 1)), the last piece's up
  // to the end: a line starts at 0 and after every line feed but a last one.
  const auto walk = [&](std::size_t k, auto&& take) {
    const std::size_t stop = k + 1 == pieces ? text.size() : bound(k + 1);
    std::size_t pos = bound(k);
    if (pos > 0) {
      // The search starts one byte early so that a line beginning exactly at the bound stays in
      // this piece. Otherwise the line cut by the bound is skipped, since the piece it starts in
      // reads it past its own stop.
      const void* nl = std::memchr(text.data() + pos - 1, '\n', text.size() - (pos - 1));
      if (nl == nullptr) return;
      pos = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    while (pos < stop) {
      const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
      const std::size_t end =
          nl == nullptr ? text.size()
                        : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
      std::string_view line = text.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      take(line);
      pos = end + 1;
    }
  };
  // Each piece's lines found once into a vector of its own, then copied into place.
  std::vector<std::vector<std::string_view>> found(pieces);
  for_each_index(each, pieces, [&](std::size_t k) {
    found[k].reserve(bytes_per_piece / 64);
    walk(k, [&](std::string_view line) { found[k].push_back(line); });
  });
  // Running totals give each piece its place in the result: counts 3, 0, 2 make 0, 3, 3, 5.
  std::vector<std::size_t> first(pieces + 1, 0);
  for (std::size_t k = 0; k < pieces; ++k)
    first[k + 1] = first[k] + found[k].size();
  std::vector<std::string_view> lines;
  lines.reserve(first[pieces]);
  // Comes after reserve, which fixes the address, and before resize, which writes the elements and
  // does not move them.
  make_pages(lines.data(), first[pieces] * sizeof(std::string_view), each);
  lines.resize(first[pieces]);
  // Each piece writes only its own range from first[k] to first[k + 1], so the copies need no
  // lock.
  for_each_index(each, pieces, [&](std::size_t k) {
    std::copy(found[k].begin(), found[k].end(),
              lines.begin() + static_cast<std::ptrdiff_t>(first[k]));
  });
  return lines;
}

}  // namespace text

std::optional<double> parse_field(std::string_view f) {
  const char* p = f.data();
  const char* const end = p + f.size();
  while (p < end && *p == ' ')
    ++p;
  // A blank field reads as zero, unlike in parse_number, where it is nullopt.
  if (p == end) return 0.0;
  decimal::Digits digits;
  const char* const stop = decimal::scan<decimal::Exponent::fortran>(p, end, digits);
  if (stop == nullptr) return std::nullopt;
  // Only spaces may follow the number, so "1.5 2" is refused rather than read as 1.5.
  for (const char* q = stop; q < end; ++q)
    if (*q != ' ') return std::nullopt;
  const double v = decimal::value_of<decimal::Exponent::fortran>(p, stop, digits);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace elvkit::gnss
