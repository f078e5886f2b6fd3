#pragma once
// gzip streams (RFC 1952) inflated in memory with zlib, for the navigation reader.
#include <cstddef>
#include <string>
#include <string_view>

namespace elvkit::gnss::gzip {

// Inflated text larger than this is refused: a day's merged navigation file is about 10 MB,
// so anything past a GiB is not one (and a small hostile stream must not fill the memory).
inline constexpr std::size_t max_inflated_bytes = std::size_t{1} << 30;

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

// Inflates every gzip member of bytes, one after the other.
[[nodiscard]] Result inflate(std::string_view bytes);

}  // namespace elvkit::gnss::gzip
