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

}  // namespace elvkit::skyplan
