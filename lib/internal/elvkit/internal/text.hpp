#pragma once
// Trimming text: the one definition the readers share, each naming the characters it takes
// for blanks (fixed columns take spaces alone, line-based files also tabs and a CR).
#include <string_view>

namespace elvkit::text {

// s without the characters of blanks at its start.
[[nodiscard]] constexpr std::string_view trim_left(std::string_view s, std::string_view blanks) {
  const auto i = s.find_first_not_of(blanks);
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

// s without the characters of blanks at its end.
[[nodiscard]] constexpr std::string_view trim_right(std::string_view s, std::string_view blanks) {
  const auto i = s.find_last_not_of(blanks);
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

// s without the characters of blanks at either end.
[[nodiscard]] constexpr std::string_view trim(std::string_view s, std::string_view blanks) {
  return trim_right(trim_left(s, blanks), blanks);
}

}  // namespace elvkit::text
