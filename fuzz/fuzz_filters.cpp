// Both filter loops on arbitrary bytes as standard input: every line piece the reader delivers
// must give exactly one output line with four commas before the rest, nothing dropped and
// nothing invented, and the output must be byte for byte that of the plain loop (strtod per
// comma field, printf per line). The geo2ecf output is then fed to ecf2geo, which must hold to
// the same. The same bytes also drive the number parser and formatter directly: comma fields
// through parse_number against strtod, the first 512 bytes as doubles through format_fixed
// against snprintf.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elvkit/internal/numtext.hpp"
#include "elvkit/internal/textin.hpp"
#include "elvkit/wgs84.hpp"
#include "filters/filter_loop.hpp"
#include "tests/support/reference_models.hpp"

#include "fuzz/fuzz_support.hpp"

namespace {

namespace textin = elvkit::textin;
namespace filters = elvkit::filters;
namespace numtext = elvkit::numtext;

constexpr int commas_before_rest = 4;

using elvkit::fuzzsupport::open_bytes;

constexpr elvkit::fuzzsupport::Require require{"fuzz_filters"};

// Number of lines read_line delivers from bytes.
std::size_t count_pieces(std::vector<char>& bytes) {
  FILE* in = open_bytes(bytes);
  require(in != nullptr, "stream opened");
  std::size_t n = 0;
  while (textin::read_line(in) != 0)
    ++n;
  std::fclose(in);
  return n;
}

using Loop = void (*)(FILE*, FILE*);

// Runs loop over bytes and returns what it wrote.
std::string run_filter(Loop loop, std::vector<char>& bytes) {
  FILE* in = open_bytes(bytes);
  require(in != nullptr, "stream opened");
  char* buf = nullptr;
  std::size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  require(out != nullptr, "memstream opened");
  loop(in, out);
  std::fclose(in);
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  return text;
}

// Every output line ends in LF and holds at least four commas; returns the line count.
std::size_t check_lines(const std::string& out) {
  require(out.empty() || out.back() == '\n', "output ends with a line feed");
  std::size_t lines = 0;
  int commas = 0;
  for (const char c : out) {
    if (c == ',') ++commas;
    if (c == '\n') {
      require(commas >= commas_before_rest, "four commas before the rest");
      commas = 0;
      ++lines;
    }
  }
  return lines;
}

constexpr int fields_parsed = 8;      // comma fields per line given to parse_number
constexpr std::size_t suffixes = 16;  // and the texts from each of their first characters on

// parse_number against strtod, bit for bit, on comma fields and on their tails.
void check_parse(std::vector<char>& bytes) {
  FILE* in = open_bytes(bytes);
  require(in != nullptr, "stream opened");
  while (textin::read_line(in) != 0) {
    for (int i = 0; i < fields_parsed; ++i) {
      const std::string field = textin::next_field(0);
      for (std::size_t from = 0; from <= field.size() && from < suffixes; ++from) {
        const char* text = field.c_str() + from;
        const double want = std::strtod(text, nullptr);
        const double got = numtext::parse_number(text);
        require(std::memcmp(&want, &got, sizeof want) == 0, "parse_number as strtod");
      }
    }
  }
  std::fclose(in);
}

constexpr std::size_t formatted_doubles = 64;  // from the start of the data: keeps runs fast

// format_fixed against snprintf for the first 8-byte groups of data as doubles, at every
// number of decimals.
void check_format(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, formatted_doubles * sizeof(double));
  std::vector<char> got(numtext::max_fixed_chars);  // exact: ASan sees any overrun
  std::vector<char> want(numtext::max_fixed_chars + 16);
  for (std::size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
    double value = 0.0;
    std::memcpy(&value, data + at, sizeof value);
    for (int decimals = 0; decimals <= numtext::max_fixed_decimals; ++decimals) {
      const char* end = numtext::format_fixed(got.data(), value, decimals);
      const auto len = static_cast<std::size_t>(end - got.data());
      require(len <= static_cast<std::size_t>(numtext::max_fixed_chars), "format within bounds");
      const int n = std::snprintf(want.data(), want.size(), "%.*f", decimals, value);
      require(n >= 0 && static_cast<std::size_t>(n) == len &&
                  std::memcmp(want.data(), got.data(), len) == 0,
              "format_fixed as printf");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes(data, data + size);
  const std::size_t pieces = count_pieces(bytes);

  const std::string xyz = run_filter(filters::run_geo2ecf, bytes);
  require(check_lines(xyz) == pieces, "geo2ecf: one output line per line piece");
  require(xyz == run_filter(elvkit::testsupport::plain_geo2ecf, bytes),
          "geo2ecf: bytes as the plain loop's");

  const std::string geo = run_filter(filters::run_ecf2geo, bytes);
  require(check_lines(geo) == pieces, "ecf2geo: one output line per line piece");
  require(geo == run_filter(elvkit::testsupport::plain_ecf2geo, bytes),
          "ecf2geo: bytes as the plain loop's");

  // geo2ecf output is ecf2geo input; a printed number may outgrow 255 characters, so the
  // piece count is taken afresh.
  std::vector<char> piped(xyz.begin(), xyz.end());
  const std::size_t piped_pieces = count_pieces(piped);
  const std::string back = run_filter(filters::run_ecf2geo, piped);
  require(check_lines(back) == piped_pieces, "piped: one output line per line piece");
  require(back == run_filter(elvkit::testsupport::plain_ecf2geo, piped),
          "piped: bytes as the plain loop's");

  check_parse(bytes);
  check_format(data, size);
  return 0;
}
