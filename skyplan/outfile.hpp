#pragma once
// Output files written whole or not at all: into a temporary file beside the target, then
// renamed over it.
#include <string>
#include <string_view>

namespace elvkit::skyplan {

// Writes text to path through a temporary file beside it and a rename. Throws
// cmdline::OutputError
// "path: cannot write: reason" when it cannot, leaving no temporary file behind.
void write_file_atomically(const std::string& path, std::string_view text);

// A chart's picture written as write_file_atomically does: the SVG as it is, or rendered at
// twice its size when path names a PNG. Throws cmdline::OutputError as above, and
// "path: cannot write a PNG: reason" when it cannot be rendered.
void write_picture(const std::string& path, std::string_view svg);

}  // namespace elvkit::skyplan
