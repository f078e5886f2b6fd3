#pragma once
// SVG pictures rendered to PNG, where the build found librsvg and cairo.
#include <string>
#include <string_view>

namespace elvkit::skyplan {

// Whether this build writes PNGs (librsvg and cairo were found when it was configured).
[[nodiscard]] bool png_built();
// Why no PNG can be written in this run (librsvg-2.so.2 or libcairo.so.2 cannot be opened, or
// PNG support was not built); empty when one can. The libraries are opened on first use.
[[nodiscard]] std::string png_unavailable();

// The SVG document rendered into width_px x height_px pixels (its viewBox scaled to fit), on
// white, as an 8-bit RGB PNG. Throws std::runtime_error "PNG: ..." when the document does not
// parse or render, or when PNG support was not built.
[[nodiscard]] std::string svg_to_png(std::string_view svg, int width_px, int height_px);
// The same at scale times the size the document's root element gives (its width and
// height attributes, in pixels). Throws std::runtime_error "PNG: ..." as above, and for a
// document without them.
[[nodiscard]] std::string svg_to_png_scaled(std::string_view svg, int scale);

// Whether a picture's file name asks for a PNG (ends in .png, any case).
[[nodiscard]] bool png_named(std::string_view path);

}  // namespace elvkit::skyplan
