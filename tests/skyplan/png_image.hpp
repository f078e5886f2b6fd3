#pragma once
// PNG pictures as the tests read them: an 8-bit RGB or RGBA, non-interlaced PNG decoded with
// zlib, and what a world map must show in one, wherever it was rendered.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace skyplan_test {

// An 8-bit RGB or RGBA, non-interlaced PNG (as Chromium and cairo write them), decoded to RGB.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
inline std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 3])};
}
inline bool decode_png(const std::string& png, Image& img) {
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return false;
  std::string idat;
  int channels = 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + len > png.size()) return false;
    if (type == "IHDR") {
      img.width = be32(png, at + 8);
      img.height = be32(png, at + 12);
      const int depth = png[at + 16], colour = png[at + 17], interlace = png[at + 20];
      if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return false;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat.append(png, at + 8, len);
    }
    at += 12 + len;
  }
  if (channels == 0) return false;
  const std::size_t stride = img.width * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> raw((stride + 1) * img.height);
  uLongf n = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()),
                 static_cast<uLong>(idat.size())) != Z_OK ||
      n != raw.size())
    return false;
  std::vector<std::uint8_t> cur(stride), prev(stride, 0);
  img.rgb.clear();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* line = &raw[y * (stride + 1)];
    const auto bpp = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (line[0]) {
        case 0:
          pred = 0;
          break;
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          return false;
      }
      cur[i] = static_cast<std::uint8_t>(line[1 + i] + pred);
    }
    for (std::size_t x = 0; x < img.width; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        img.rgb.push_back(cur[x * bpp + k]);
    prev = cur;
  }
  return true;
}

// Whether a pixel is within tol of a colour in each channel.
inline bool near(const Image& img, std::size_t x, std::size_t y, const std::uint8_t (&c)[3],
                 int tol) {
  if (x >= img.width || y >= img.height) return false;
  const std::uint8_t* p = &img.rgb[(y * img.width + x) * 3];
  return std::abs(p[0] - c[0]) <= tol && std::abs(p[1] - c[1]) <= tol &&
         std::abs(p[2] - c[2]) <= tol;
}

// What a person reads off a mean_in_view world map at a glance, checked on its picture at
// scale times the map's own pixels (1080 x 576): the title's text above the frame, the cells
// in the scale's colours with black coastlines over them, and the legend's strip right of the
// frame running from yellow (the good end, at the top) to dark violet. Returns what is
// missing, empty when nothing is.
inline std::string map_picture_faults(const Image& img, double scale) {
  std::string faults;
  const auto at = [&](double v) { return static_cast<std::size_t>(v * scale); };
  if (img.width < at(1080) || img.height < at(576)) return "smaller than the map";
  std::size_t title_ink = 0, cells = 0, black = 0;
  for (std::size_t y = at(6); y < at(64); ++y)
    for (std::size_t x = at(50); x < at(700); ++x) {
      const std::uint8_t* p = &img.rgb[(y * img.width + x) * 3];
      if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++title_ink;
    }
  // The frame: 900 x 450 from (50, 76).
  for (std::size_t y = at(77); y < at(525); ++y)
    for (std::size_t x = at(51); x < at(949); ++x) {
      const std::uint8_t* p = &img.rgb[(y * img.width + x) * 3];
      // Darker than the scale's darkest colour (68, 1, 84): a coastline, antialiased.
      if (p[0] < 60 && p[1] < 60 && p[2] < 60) {
        ++black;
      } else if (p[2] < 160 || p[0] < 140) {  // not the grey ocean nor white: a cell's colour
        ++cells;
      }
    }
  const double frame = static_cast<double>(at(898)) * static_cast<double>(at(448));
  if (static_cast<double>(title_ink) < 1500 * scale * scale) faults += " no title;";
  if (static_cast<double>(cells) < 0.5 * frame) faults += " cells cover under half the frame;";
  if (static_cast<double>(black) < 1000 * scale * scale) faults += " no coastlines;";
  // The legend's strip: 18 wide from x 974, 360 high from y 100.
  constexpr std::uint8_t yellow[3] = {253, 231, 37}, violet[3] = {68, 1, 84};
  if (!near(img, at(983), at(103), yellow, 30)) faults += " no yellow top to the legend;";
  if (!near(img, at(983), at(457), violet, 30)) faults += " no violet foot to the legend;";
  return faults;
}

}  // namespace skyplan_test
