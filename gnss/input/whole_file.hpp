#pragma once
// A whole input file in memory, for the readers of the gnss library: a path or standard
// input, with a size limit so that a device without end cannot fill the memory.
#include <cstddef>
#include <string>

#include "elvkit/gnss/limits.hpp"
#include "elvkit/gnss/parallel.hpp"

namespace elvkit::gnss {

struct WholeFile {
  enum class Failure { none, open, read, too_large, not_text };
  std::string bytes;  // what was read; meaningful only when failure is none
  Failure failure = Failure::none;
  int error_number = 0;  // errno of an open or read failure
};

// All bytes of the file at path ("-" for standard input): too_large when it holds more than
// limit bytes (limit itself is not: a test passes a small one). With text_or_gzip, an input
// that is no regular file (a device, a pipe) whose first 64 KiB are neither gzip nor free
// of NUL bytes is not_text at once: /dev/zero is refused before it fills the memory. each,
// when given, makes the room for a regular file of 1 MiB or more at once (make_pages).
[[nodiscard]] WholeFile read_whole_file(const std::string& path,
                                        std::size_t limit = max_input_bytes,
                                        bool text_or_gzip = false, const ForEach& each = {});

}  // namespace elvkit::gnss
