/*
 * Writes output through a temporary file that replaces the target only on commit, and reports
 * failures as OutputError.
 */
#include "skyplan/outfile.hpp"

#include <stdexcept>

#include "cmdline/cmdline.hpp"
#include "elvkit/internal/atomicfile.hpp"
#include "skyplan/svgpng.hpp"

namespace elvkit::skyplan {

void write_file_atomically(const std::string& path, std::string_view text) {
  AtomicFile file(path);
  if (file.error().empty()) {
    file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.commit()) return;
  }
  // Reached when the file did not open or the commit failed.
  throw cmdline::OutputError(path + ": cannot write: " + file.error());
}

void write_picture(const std::string& path, std::string_view svg) {
  if (!png_named(path)) return write_file_atomically(path, svg);
  // Rendered in memory before any file is opened, so a failed rendering leaves an existing target
  // untouched.
  std::string png;
  try {
    png = svg_to_png_scaled(svg, 2);
  } catch (const std::runtime_error& e) {
    throw cmdline::OutputError(path + ": cannot write a PNG: " + e.what());
  }
  write_file_atomically(path, png);
}

}  // namespace elvkit::skyplan
