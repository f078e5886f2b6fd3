#pragma once
// Text as the SVG pictures, the maps and the pages write it.
#include <string>
#include <string_view>

namespace elvkit::skyplan {

// s with the characters that XML and HTML take for markup (& < > ") written as entities,
// for text and attribute values alike.
[[nodiscard]] std::string escape(std::string_view s);

// A coordinate or a length with one decimal ("12.5"), as the pictures place their marks.
[[nodiscard]] std::string svg_num(double v);

// bytes in base64 (RFC 4648, with padding), for images inside a page.
[[nodiscard]] std::string base64(const std::string& bytes);

}  // namespace elvkit::skyplan
