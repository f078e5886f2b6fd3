/*
 * Encodes an RGB raster as a PNG in memory: the rows are deflated as one zlib stream, and each
 * chunk helper call appends a framed piece to the same string.
 */
#include "skyplan/png_rgb.hpp"

#include <zlib.h>

#include <cstdint>
#include <new>

namespace elvkit::skyplan {

namespace {

// Most significant byte first, as PNG wants: 258 is appended as 00 00 01 02.
void be32(std::string& s, std::uint32_t v) {
  for (int k = 3; k >= 0; --k)
    s += static_cast<char>((v >> (8 * k)) & 0xff);
}

// The length counts data alone, while the CRC covers the four type bytes and data, so both are
// joined in body first.
void chunk(std::string& png, const char* type, const std::string& data) {
  be32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))));
}

}  // namespace

// rgb must hold 3 * width * height bytes, rows packed without padding.
std::string png_rgb(std::size_t width, std::size_t height, const std::vector<unsigned char>& rgb) {
  std::string raw;
  raw.reserve(height * (1 + 3 * width));
  for (std::size_t y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + y * 3 * width, 3 * width);
  }
  // The worst-case size going in; compress2 replaces it with the bytes written, to which z is then
  // cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    throw std::bad_alloc();
  z.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, static_cast<std::uint32_t>(width));
  be32(ihdr, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, which would otherwise end the literal.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace elvkit::skyplan
