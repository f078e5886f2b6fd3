#pragma once
// gzip streams (RFC 1952) inflated in memory, for the readers: by libdeflate where the
// library was built with it and the stream is whole and clean, else by zlib.
#include <cstddef>
#include <string>
#include <string_view>

#include "elvkit/gnss/limits.hpp"
#include "elvkit/gnss/parallel.hpp"

namespace elvkit::gnss::gzip {

// True when bytes start with the gzip magic number 1f 8b.
[[nodiscard]] bool is_gzip(std::string_view bytes);

struct Result {
  std::string text;
  // What went wrong, empty when nothing did. fatal: the data cannot be trusted (corrupt
  // stream, check value wrong, too large, out of memory); else the stream was cut short
  // (text holds what came before the cut) or bytes follow the last member (ignored).
  std::string error;
  bool fatal = false;
  bool truncated = false;
};

// Inflates every gzip member of bytes, one after the other; more than limit bytes of text
// is fatal (limit itself is not: a test passes a small one). each, when given, makes the
// room for a long text in pieces at once (the same text).
[[nodiscard]] Result inflate(std::string_view bytes, std::size_t limit = max_input_bytes,
                             const ForEach& each = {});
// The same by zlib alone, as a build without libdeflate inflates: the result is the same.
[[nodiscard]] Result inflate_zlib(std::string_view bytes, std::size_t limit = max_input_bytes);

// Whether the first 64 KiB that bytes inflate to could be text (no NUL byte, which no text
// format the readers take holds): a stream of zeros that would fill memory before the size
// limit stops it (a gzip bomb) is told apart after that much, not after 1 GiB.
[[nodiscard]] bool inflates_to_text(std::string_view bytes);

}  // namespace elvkit::gnss::gzip
