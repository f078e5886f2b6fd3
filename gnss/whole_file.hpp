#pragma once
// A whole input file in memory, for the readers of the gnss library: a path or standard
// input, with a size limit so that a device without end cannot fill the memory.
#include <string>

namespace elvkit::gnss {

struct WholeFile {
  enum class Failure { none, open, read, too_large };
  std::string bytes;  // what was read; meaningful only when failure is none
  Failure failure = Failure::none;
  int error_number = 0;  // errno of an open or read failure
};

// All bytes of the file at path ("-" for standard input), at most gzip::max_inflated_bytes.
[[nodiscard]] WholeFile read_whole_file(const std::string& path);

}  // namespace elvkit::gnss
