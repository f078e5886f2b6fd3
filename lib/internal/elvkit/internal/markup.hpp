#pragma once
// Text inside XML and HTML, as the pictures and pages of every program write it.
#include <cstddef>
#include <string>
#include <string_view>

#include "elvkit/internal/utf8.hpp"

namespace elvkit {

// s with the characters that XML and HTML take for markup (& < > ") written as entities,
// for text and attribute values alike; bytes that are not UTF-8 and control characters
// (but tab and line ends) as U+FFFD, which XML does not take.
[[nodiscard]] inline std::string xml_escape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    // XML takes neither bytes that are not UTF-8 nor control characters but tab and line
    // ends: each becomes U+FFFD, the replacement character, as in the JSON reports.
    if (u >= 0x80) {
      const std::size_t n = utf8_sequence(s.substr(i));
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s.substr(i, n));
        i += n - 1;
      }
      continue;
    }
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace elvkit
