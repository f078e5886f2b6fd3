#pragma once
// A PNG of an RGB raster, for the map's cells.
#include <cstddef>
#include <string>
#include <vector>

namespace elvkit::skyplan {

// A PNG of an RGB raster (row 0 at the top), for the map's cells.
[[nodiscard]] std::string png_rgb(std::size_t width, std::size_t height,
                                  const std::vector<unsigned char>& rgb);

}  // namespace elvkit::skyplan
