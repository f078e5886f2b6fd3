#include "input/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#ifdef ELVKIT_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "input/pages.hpp"

namespace elvkit::gnss::gzip {

namespace {

// Window bits for inflateInit2: 15 (largest window) + 16 (gzip wrapper only).
constexpr int gzip_window_bits = 15 + 16;
constexpr std::size_t first_chunk = std::size_t{1} << 16;

// The stream's own ISIZE (inflated size mod 2^32 of the last member), a first guess of the
// output size, capped so a forged trailer cannot make us reserve much.
std::size_t size_hint(std::string_view bytes, std::size_t room) {
  std::size_t hint = first_chunk;
  if (bytes.size() >= 18) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
    const std::size_t isize = std::size_t{p[0]} | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16 |
                              std::size_t{p[3]} << 24;
    hint = std::min(std::max(isize, first_chunk), bytes.size() * 64);
  }
  return std::min(hint, room);
}

// text resized to n bytes, new room's pages made at once first where each is given: a
// merged day's 9 MB of text in a fresh process was 2,200 page faults in a row, 4 ms before
// a byte was inflated.
void resize_text(std::string& text, std::size_t n, const ForEach& each) {
  if (each && n > text.capacity()) {
    text.reserve(n);
    make_pages(text.data(), text.capacity(), each);
  }
  text.resize(n);
}

}  // namespace

bool is_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

namespace {

#ifdef ELVKIT_HAVE_LIBDEFLATE
// Header flag FHCRC: a CRC of the header follows it, which zlib checks and libdeflate skips.
constexpr unsigned char flag_header_crc = 0x02;

// Whole, clean members by libdeflate, two to three times zlib's speed on a day file: the
// same text, and the same note on bytes after the last member. nullopt for anything else (a
// cut, corrupt data, a header CRC, more than limit bytes), which zlib then decodes for its
// partial text and its messages.
std::optional<Result> inflate_whole(std::string_view bytes, std::size_t limit,
                                    const ForEach& each) {
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!d) return std::nullopt;
  Result r;
  const std::size_t room = limit + 1;
  resize_text(r.text, size_hint(bytes, room), each);
  std::size_t out = 0, in = 0;
  for (;;) {
    const std::string_view member = bytes.substr(in);
    if (member.size() < 10 || (static_cast<unsigned char>(member[3]) & flag_header_crc) != 0)
      return std::nullopt;
    std::size_t used_in = 0, used_out = 0;
    const libdeflate_result rc =
        libdeflate_gzip_decompress_ex(d.get(), member.data(), member.size(), r.text.data() + out,
                                      r.text.size() - out, &used_in, &used_out);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
      // The member is decoded again into twice the room (the size hint is the last member's).
      if (r.text.size() >= room) return std::nullopt;
      resize_text(r.text, std::min(room, std::max(first_chunk, r.text.size() * 2)), each);
      continue;
    }
    if (rc != LIBDEFLATE_SUCCESS) return std::nullopt;
    in += used_in;
    out += used_out;
    if (out > limit) return std::nullopt;
    const std::string_view rest = bytes.substr(in);
    if (rest.empty() || !is_gzip(rest)) {
      // Padding of zeros after the last member (tape blocks) is harmless.
      if (rest.find_first_not_of('\0') != std::string_view::npos)
        r.error = "ignored " + std::to_string(rest.size()) + " bytes after the gzip data";
      break;
    }
  }
  r.text.resize(out);
  return r;
}
#endif

}  // namespace

// Every member by zlib, which keeps the text before a cut and names what is wrong.
Result inflate_zlib(std::string_view bytes, std::size_t limit) {
  Result r;
  z_stream zs{};
  if (inflateInit2(&zs, gzip_window_bits) != Z_OK) {
    r.error = "cannot start gzip decoding";
    r.fatal = true;
    return r;
  }
  // One byte past the limit shows that the text is larger.
  const std::size_t room = limit + 1;
  r.text.resize(size_hint(bytes, room));
  std::size_t out = 0;
  std::size_t in = 0;
  constexpr std::size_t max_step = std::numeric_limits<uInt>::max();
  for (;;) {
    if (out == r.text.size()) r.text.resize(std::min(room, r.text.size() * 2));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + in));
    zs.avail_in = static_cast<uInt>(std::min(max_step, bytes.size() - in));
    zs.next_out = reinterpret_cast<Bytef*>(r.text.data() + out);
    zs.avail_out = static_cast<uInt>(std::min(max_step, r.text.size() - out));
    const uInt avail_in = zs.avail_in;
    const uInt avail_out = zs.avail_out;
    const int rc = ::inflate(&zs, Z_NO_FLUSH);
    in += avail_in - zs.avail_in;
    out += avail_out - zs.avail_out;
    if (out > limit) {
      r.error = "inflated data larger than " + std::string(max_input_text);
      r.fatal = true;
      break;
    }
    if (rc == Z_STREAM_END) {
      const std::string_view rest = bytes.substr(in);
      if (rest.empty()) break;
      if (is_gzip(rest)) {
        inflateReset(&zs);
        continue;
      }
      // Padding of zeros after the last member (tape blocks) is harmless.
      if (rest.find_first_not_of('\0') != std::string_view::npos) {
        r.error = "ignored " + std::to_string(rest.size()) + " bytes after the gzip data";
      }
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;  // output full: grown above
    if (rc == Z_BUF_ERROR && in == bytes.size()) {
      r.error = "gzip data cut short";
      r.truncated = true;
      break;
    }
    r.error = std::string("corrupt gzip data") + (zs.msg != nullptr ? ": " : "") +
              (zs.msg != nullptr ? zs.msg : "");
    r.fatal = true;
    break;
  }
  inflateEnd(&zs);
  r.text.resize(out);
  return r;
}

bool inflates_to_text(std::string_view bytes) {
  const Result head = inflate_zlib(bytes, first_chunk);
  return head.text.find('\0') == std::string::npos;
}

Result inflate(std::string_view bytes, std::size_t limit, const ForEach& each) {
#ifdef ELVKIT_HAVE_LIBDEFLATE
  if (std::optional<Result> whole = inflate_whole(bytes, limit, each)) return std::move(*whole);
#else
  (void)each;
#endif
  return inflate_zlib(bytes, limit);
}

}  // namespace elvkit::gnss::gzip
