/*
 * Turns text, numbers and bytes into pieces that can be set into SVG or HTML. Text is measured in
 * UTF-8 characters, so wrapping neither miscounts nor splits a degree sign. Binary data such as a
 * PNG becomes base64 for a data URI. The functions share no state and can be called in any order.
 */
#include "skyplan/markup.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "elvkit/internal/markup.hpp"

namespace elvkit::skyplan {

namespace {

// Characters, not bytes: a degree sign is one.
std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, double font_px, double max_px) {
  // A character is taken as 0.58 of the font size wide: 350 px at 12 px gives 50. The floor of 8
  // also keeps the cutting loop below moving, as a fit of 0 would erase nothing.
  const auto fit = static_cast<std::size_t>(std::max(8.0, max_px / (0.58 * font_px)));
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    const std::size_t comma = text.find(", ");
    // The comma stays with its part and the space is dropped: "a, b" gives "a," and "b".
    const std::string_view part =
        text.substr(0, comma == std::string_view::npos ? text.size() : comma + 1);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 2);
    if (!line.empty() && characters(line) + 1 + characters(part) > fit) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(part);
    // A part longer than a line on its own: cut where the line is full (at a character).
    while (characters(line) > fit) {
      const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
      };
      std::size_t cut = 0;
      for (std::size_t n = 0; cut < line.size() && n < fit; ++cut)
        if (!continuation(cut)) ++n;
      // The count stops just after the lead byte of the last character, so its remaining bytes are
      // taken here.
      while (cut < line.size() && continuation(cut))
        ++cut;
      lines.push_back(line.substr(0, cut));
      line.erase(0, cut);
    }
  }
  // Empty text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string svg_num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string escape(std::string_view s) {
  return xml_escape(s);
}

std::string base64(const std::string& in) {
  static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // Without the unsigned cast, a byte from 0x80 up could sign-extend over its neighbours' bits.
    const auto v = (std::uint32_t{static_cast<unsigned char>(in[i])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(in[i + 1])} << 8) |
                   static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
  }
  // One byte left over gives two digits and two pads: "M" becomes "TQ==".
  if (i + 1 == in.size()) {
    const auto v = std::uint32_t{static_cast<unsigned char>(in[i])} << 16;
    out += t[v >> 18], out += t[(v >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    const auto v = (std::uint32_t{static_cast<unsigned char>(in[i])} << 16) |
                   (std::uint32_t{static_cast<unsigned char>(in[i + 1])} << 8);
    out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
  }
  return out;
}

}  // namespace elvkit::skyplan
