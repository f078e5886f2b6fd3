#pragma once
// Unix compress (.Z), bzip2 and xz streams decompressed in memory through libarchive (its raw
// format: one stream, no archive around it), for the observation reader.
#include <cstddef>
#include <string>
#include <string_view>

#include "elvkit/gnss/limits.hpp"

namespace elvkit::gnss::archive_filter {

// Whether the build has libarchive; without it decompress() always fails.
[[nodiscard]] bool available();

struct Result {
  std::string text;
  // What went wrong, empty when nothing did. fatal: the data cannot be trusted (corrupt
  // stream, too large, no libarchive); else the stream was cut short and text holds what
  // came before the cut.
  std::string error;
  bool fatal = false;
  bool truncated = false;
};

// The decompressed bytes; more than limit bytes of them is fatal, found while reading (the
// text never grows past limit + 1 bytes).
[[nodiscard]] Result decompress(std::string_view bytes, std::size_t limit = max_input_bytes);

}  // namespace elvkit::gnss::archive_filter
