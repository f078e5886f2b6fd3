#pragma once
// Text as the SVG pictures, the maps and the pages write it.
#include <string>
#include <string_view>
#include <vector>

namespace elvkit::skyplan {

// s with the characters that XML and HTML take for markup (& < > ") written as entities,
// for text and attribute values alike; bytes that are not UTF-8 and control characters
// (but tab and line ends) as U+FFFD.
[[nodiscard]] std::string escape(std::string_view s);

// A coordinate or a length with one decimal ("12.5"), as the pictures place their marks.
[[nodiscard]] std::string svg_num(double v);

// text broken into lines that fit max_px at a font of font_px pixels (sans-serif, about
// 0.58 em a character), after the ", " between its parts where it can be, anywhere else
// where a part alone is too long. At least one line.
[[nodiscard]] std::vector<std::string> wrap_text(std::string_view text, double font_px,
                                                 double max_px);

// bytes in base64 (RFC 4648, with padding), for images inside a page.
[[nodiscard]] std::string base64(const std::string& bytes);

}  // namespace elvkit::skyplan
