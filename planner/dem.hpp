#pragma once
// Elevation models read through GDAL: any raster it reads (GeoTIFF first), in geographic or
// projected coordinates, with no-data holes, one file or several as tiles of one grid.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "planner/terrain.hpp"

namespace elvkit::skyplan {

// Whether this build reads elevation models (GDAL was found when it was configured).
[[nodiscard]] bool dem_built();

// A WGS-84 box (degrees): the part of a model that is read.
struct GeoBox {
  double lat0 = -90, lat1 = 90, lon0 = -180, lon1 = 180;
};
// The box around points from lat0 to lat1 and lon0 to lon1 (degrees) widened by radius_m
// on every side.
[[nodiscard]] GeoBox box_around(double lat0, double lat1, double lon0, double lon1,
                                double radius_m);

// The largest model held, in cells (a gigabyte of heights): past it a model is refused
// with a message saying how to crop it.
inline constexpr std::size_t max_dem_cells = std::size_t{1} << 28;

// Reads band 1 of each file into one model on the grid of the first: within area when one
// is given, whole otherwise. Heights are taken as the file gives them, after its scale and
// offset, in metres (a band in feet is converted); the file's no-data value, NaN, infinities
// and heights outside [-12000, 12000] m are holes. Tiles must share the first's reference
// system and cell size and lie on its grid; where they overlap the first with a value
// serves. Throws InputError "file: what" for a file GDAL cannot open, without georeferencing
// or a reference system, with a complex band, no cells, more than max_cells cells in the
// area, no height at all, or tiles not on one grid; and when no file covers the area.
[[nodiscard]] ElevationModel read_dem(const std::vector<std::string>& files,
                                      std::optional<GeoBox> area = std::nullopt,
                                      std::size_t max_cells = max_dem_cells);

}  // namespace elvkit::skyplan
