/*
 * Reads a file or standard input into one growing buffer until fread returns nothing, then trims
 * the buffer to the bytes read. Failures come back in the result with an errno value, not as
 * exceptions.
 */
#include "whole_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "gzip.hpp"

namespace elvkit::gnss {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

WholeFile read_whole_file(const std::string& path) {
  WholeFile w;
  std::unique_ptr<std::FILE, FileCloser> opened;
  std::FILE* in = stdin;
  if (path != "-") {
    errno = 0;
    opened.reset(std::fopen(path.c_str(), "rb"));
    if (!opened) {
      w.failure = WholeFile::Failure::open;
      w.error_number = errno != 0 ? errno : ENOENT;
      return w;
    }
    in = opened.get();
  }
  errno = 0;
  constexpr std::size_t chunk = std::size_t{1} << 16;
  std::string& out = w.bytes;
  std::size_t used = 0;
  for (;;) {
    // Tested before each read, so exactly the limit still passes.
    if (used > gzip::max_inflated_bytes) {
      w.failure = WholeFile::Failure::too_large;
      return w;
    }
    // Doubles the buffer once a chunk is in: 64 KiB, 128 KiB, 256 KiB.
    if (out.size() - used < chunk) out.resize(used + chunk * (used < chunk ? 1 : used / chunk));
    const std::size_t got = std::fread(out.data() + used, 1, out.size() - used, in);
    used += got;
    if (got == 0) break;
  }
  out.resize(used);
  // A read of 0 bytes means end or error; ferror tells which.
  if (std::ferror(in) != 0) {
    w.failure = WholeFile::Failure::read;
    w.error_number = errno != 0 ? errno : EIO;
  }
  return w;
}

}  // namespace elvkit::gnss
