// Arbitrary bytes as a navigation file, plain or gzip. Nothing may crash, hang or leak, and
// what reads must hold together: every record of its layout's size with finite values and
// an epoch in range, problems with a line inside the text.
//
// Input: one mode byte, then the file. Mode bit 0: the file is gzip-compressed here first
// (bits 1-3 the level) and must read exactly as the plain bytes do; bit 4: the compressed
// stream is also read cut at a place given by bits 5-7 (1/8 to 7/8 of its length). Every
// plain input is also read in pieces of (bits 5-7) + 1 lines or more, taken last first,
// and must read as in one piece.
#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "elvkit/gnss/rinex_nav.hpp"
#include "fuzz/fuzz_support.hpp"
#include "gnss/formats/rinex_reader.hpp"
#include "gnss/input/gzip.hpp"

namespace {

using namespace elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_rinex_nav"};

std::string gzip_of(std::string_view text, int level) {
  z_stream zs{};
  require(deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK,
          "deflate starts");
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  require(deflate(&zs, Z_FINISH) == Z_STREAM_END, "deflate ends");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::optional<NavFile> read(std::string_view bytes, std::size_t piece_lines = 0) {
  const auto backwards = [](std::size_t n, const std::function<void(std::size_t)>& job) {
    for (std::size_t i = n; i-- > 0;)
      job(i);
  };
  try {
    if (piece_lines > 0) return rinex::parse_nav_in_pieces(bytes, "f", backwards, piece_lines);
    return parse_nav(bytes, "f");
  } catch (const InputError& e) {
    require(std::string_view(e.what()).substr(0, 3) == "f: ", "error names the file");
    return std::nullopt;
  }
}

void check(const NavFile& f, std::size_t text_size) {
  const int major = static_cast<int>(f.header.version);
  require(major >= 2 && major <= 4, "version read");
  for (const RawRecord& r : f.records) {
    const int lines = orbit_lines(major, r.sat.system, r.message);
    require(lines > 0, "a layout for every record");
    require(r.values.size() == 3U + 4U * static_cast<std::size_t>(lines), "layout's size");
    for (const double v : r.values)
      require(std::isfinite(v), "finite values");
    require(r.sat.prn >= 1 && r.sat.prn <= 99, "satellite number");
    require(r.epoch.month >= 1 && r.epoch.month <= 12 && r.epoch.day >= 1 && r.epoch.day <= 31 &&
                r.epoch.hour >= 0 && r.epoch.hour <= 23 && r.epoch.minute >= 0 &&
                r.epoch.minute <= 59 && r.epoch.second >= 0.0 && r.epoch.second < 61.0,
            "epoch in range");
    require(r.line >= 2 && r.line <= text_size, "record line inside the text");
    require(r.file == "f", "record names its file");
  }
  for (const OtherRecord& o : f.others)
    for (const double v : o.values)
      require(std::isfinite(v), "finite values of others");
  require(f.problems.size() <= max_problems + 1, "problems capped");
}

bool same(const NavFile& a, const NavFile& b) {
  if (a.records.size() != b.records.size() || a.others.size() != b.others.size() ||
      a.problems.size() != b.problems.size())
    return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const RawRecord& x = a.records[i];
    const RawRecord& y = b.records[i];
    if (x.sat != y.sat || x.message != y.message || x.line != y.line ||
        x.values.size() != y.values.size() ||
        std::memcmp(x.values.data(), y.values.data(), x.values.size() * sizeof(double)) != 0)
      return false;
  }
  for (std::size_t i = 0; i < a.others.size(); ++i) {
    const OtherRecord& x = a.others[i];
    const OtherRecord& y = b.others[i];
    if (x.type != y.type || x.sat != y.sat || x.line != y.line || x.text != y.text ||
        x.values.size() != y.values.size() ||
        std::memcmp(x.values.data(), y.values.data(), x.values.size() * sizeof(double)) != 0)
      return false;
  }
  for (std::size_t i = 0; i < a.problems.size(); ++i)
    if (to_string(a.problems[i]) != to_string(b.problems[i])) return false;
  return true;
}

// The inflated text and what was said of the stream, as the reader's own inflate gives
// them and as zlib alone does: the same whether or not libdeflate took it.
void check_inflate(std::string_view z) {
  const gzip::Result a = gzip::inflate(z);
  const gzip::Result b = gzip::inflate_zlib(z);
  require(
      a.text == b.text && a.error == b.error && a.fatal == b.fatal && a.truncated == b.truncated,
      "inflate as zlib alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Gzip input inflates to more lines than it has bytes; compressed again it would read as
  // the gzip bytes themselves, not as their text.
  const bool gzip_input = bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
  const std::size_t most_lines = gzip_input ? SIZE_MAX : bytes.size();
  const auto plain = read(bytes);
  if (plain) check(*plain, most_lines);
  const auto pieces = read(bytes, (mode >> 5) + 1U);
  require(plain.has_value() == pieces.has_value(), "pieces read as one piece");
  if (plain) require(same(*plain, *pieces), "pieces give the records of one piece");
  if (gzip_input) check_inflate(bytes);
  if ((mode & 1U) == 0 || gzip_input) return 0;
  // Gzip data whose first 64 KiB inflate to NUL bytes is refused before it is inflated (zeros
  // by the gigabyte are no text), where plain bytes are read with their NULs as problems.
  if (bytes.substr(0, std::size_t{64} << 10).find('\0') != std::string_view::npos) return 0;

  const std::string z = gzip_of(bytes, static_cast<int>((mode >> 1) & 7U) + 1);
  const auto zipped = read(z);
  require(plain.has_value() == zipped.has_value(), "gzip reads as plain");
  if (plain) require(same(*plain, *zipped), "gzip gives the plain records");
  if ((mode & 16U) != 0) {
    const std::size_t cut = z.size() * ((mode >> 5) + 1U) / 9U;
    const auto part = read(std::string_view(z).substr(0, cut));
    if (part) check(*part, bytes.size());
    check_inflate(std::string_view(z).substr(0, cut));
  }
  return 0;
}
