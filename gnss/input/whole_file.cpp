#include "input/whole_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "input/pages.hpp"

namespace elvkit::gnss {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

WholeFile read_whole_file(const std::string& path, std::size_t limit, bool text_or_gzip,
                          const ForEach& each) {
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
  // A regular file too large is refused before a byte is read; anything else (a pipe, a
  // device, a file still growing) by what it gives.
  struct stat st {};
  if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) > limit) {
    w.failure = WholeFile::Failure::too_large;
    return w;
  }
  errno = 0;
  constexpr std::size_t chunk = std::size_t{1} << 16;
  std::string& out = w.bytes;
  // Reads stop one byte past the limit, which is enough to tell that the file is larger.
  const std::size_t room = limit + 1;
  std::size_t used = 0;
  // A regular file's size known: read at once into room for it and the byte past its end.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    const std::size_t n = std::min(room, static_cast<std::size_t>(st.st_size) + 1);
    out.reserve(n);
    make_pages(out.data(), n, each);
    out.resize(n);
  }
  // A regular file's size is known and checked; another input is looked at once its first
  // chunk is in.
  bool probed = !text_or_gzip || S_ISREG(st.st_mode);
  while (used < room) {
    if (out.size() == used) out.resize(std::min(room, used + std::max(chunk, used)));
    const std::size_t got = std::fread(out.data() + used, 1, out.size() - used, in);
    used += got;
    if (!probed && (used >= chunk || got == 0)) {
      probed = true;
      const std::string_view head(out.data(), std::min(used, chunk));
      const bool gzip = head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
                        static_cast<unsigned char>(head[1]) == 0x8b;
      if (!gzip && head.find('\0') != std::string_view::npos) {
        w.failure = WholeFile::Failure::not_text;
        w.bytes.clear();
        return w;
      }
    }
    if (got == 0) break;
  }
  if (used > limit) {
    w.failure = WholeFile::Failure::too_large;
    w.bytes.clear();
    return w;
  }
  out.resize(used);
  if (std::ferror(in) != 0) {
    w.failure = WholeFile::Failure::read;
    w.error_number = errno != 0 ? errno : EIO;
  }
  return w;
}

}  // namespace elvkit::gnss
