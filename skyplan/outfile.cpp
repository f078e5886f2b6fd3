/*
 * Writes a whole text through an AtomicFile and turns a failed opening or a failed commit into a
 * cmdline::OutputError naming the path.
 */
#include "skyplan/outfile.hpp"

#include "cmdline/cmdline.hpp"
#include "elvkit/atomicfile.hpp"

namespace elvkit::skyplan {

void write_file_atomically(const std::string& path, std::string_view text) {
  AtomicFile file(path);
  if (file.error().empty()) {
    file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.commit()) return;
  }
  throw cmdline::OutputError(path + ": cannot write: " + file.error());
}

}  // namespace elvkit::skyplan
