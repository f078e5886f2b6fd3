#include "input/archive_filter.hpp"

#include <algorithm>

#ifdef ELVKIT_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>

#include <memory>
#endif

namespace elvkit::gnss::archive_filter {

#ifdef ELVKIT_HAVE_LIBARCHIVE

namespace {

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

constexpr std::size_t first_chunk = std::size_t{1} << 20;

// libarchive's last error as a cut (xz: no progress possible; bzip2: truncated input) or as
// damage inside the stream.
void set_error(struct archive* a, Result& r) {
  const char* why = archive_error_string(a);
  const std::string what = why != nullptr ? why : "read error";
  if (what.find("runcated") != std::string::npos || what.find("No progress") != std::string::npos) {
    r.error = "compressed data cut short";
    r.truncated = true;
  } else {
    r.error = "corrupt compressed data: " + what;
    r.fatal = true;
  }
}

}  // namespace

bool available() {
  return true;
}

Result decompress(std::string_view bytes, std::size_t limit) {
  Result r;
  const std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  if (!a || archive_read_support_filter_all(a.get()) != ARCHIVE_OK ||
      archive_read_support_format_raw(a.get()) != ARCHIVE_OK) {
    r.error = "cannot start decompressing";
    r.fatal = true;
    return r;
  }
  struct archive_entry* entry = nullptr;
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) {
    set_error(a.get(), r);
    return r;
  }
  // One byte past the limit shows that the text is larger.
  const std::size_t room = limit + 1;
  // A first guess of the size: text compresses to a fifth or less.
  r.text.resize(std::min(room, std::max(first_chunk, bytes.size() * 4)));
  std::size_t out = 0;
  // Block by block (libarchive's own blocks of 64 KiB or so): of a stream cut short every
  // block before the cut is kept.
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int rc = archive_read_data_block(a.get(), &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      set_error(a.get(), r);
      break;
    }
    const std::size_t take = std::min(size, room - out);
    if (out + take > r.text.size())
      r.text.resize(std::min(room, std::max(out + take, r.text.size() * 2)));
    std::copy_n(static_cast<const char*>(block), take, r.text.data() + out);
    out += take;
    if (out > limit) break;
  }
  if (out > limit) {
    r.error = "decompressed data larger than " + std::string(max_input_text);
    r.fatal = true;
    out = 0;
  }
  r.text.resize(out);
  return r;
}

#else

bool available() {
  return false;
}

Result decompress(std::string_view /*bytes*/, std::size_t /*limit*/) {
  Result r;
  r.error = "this build reads .Z/.bz2/.xz only with libarchive: install libarchive-dev and rebuild";
  r.fatal = true;
  return r;
}

#endif

}  // namespace elvkit::gnss::archive_filter
