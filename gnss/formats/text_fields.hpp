#pragma once
// Fixed-column text fields as the RINEX and SP3 readers take them: lines, columns, blanks,
// whole numbers, decimal numbers read exactly, and text quoted for messages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elvkit/gnss/parallel.hpp"

namespace elvkit::gnss::text {

// True when s holds only spaces (or nothing).
[[nodiscard]] bool is_blank(std::string_view s);
// s without its leading and trailing spaces.
[[nodiscard]] std::string_view trim(std::string_view s);
[[nodiscard]] inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// The width characters of line from the 0-based column col, shorter or empty past the
// line's end.
[[nodiscard]] std::string_view field_at(std::string_view line, std::size_t col, std::size_t width);
// A whole number of at most nine digits (spaces around allowed, no sign), nullopt when
// blank or not one.
[[nodiscard]] std::optional<int> parse_int(std::string_view f);
// A decimal number making up all of f (no spaces), with an optional sign and an E or e
// exponent: its correctly rounded value, or nullopt when f is not one or it is not finite.
[[nodiscard]] std::optional<double> parse_number(std::string_view f);
// s in double quotes, control and non-ASCII bytes as \xNN, for messages.
[[nodiscard]] std::string quoted(std::string_view s);
// The lines of text, without their line feeds and a carriage return before one.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);
// The same, a long text in pieces at once where each is given.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text, const ForEach& each);

}  // namespace elvkit::gnss::text
