// Both filter loops on arbitrary bytes as standard input: every line piece the reader delivers
// must give exactly one output line with four commas before the rest, nothing dropped and
// nothing invented. The geo2ecf output is then fed to ecf2geo, which must hold to the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_loop.hpp"
#include "textin.hpp"

namespace {

namespace textin = elvkit::textin;
namespace filters = elvkit::filters;

constexpr int commas_before_rest = 4;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_filters: broken: %s\n", what);
    std::abort();
  }
}

FILE* open_bytes(std::vector<char>& bytes) {
  if (bytes.empty()) return std::fopen("/dev/null", "r");
  return fmemopen(bytes.data(), bytes.size(), "r");
}

// Number of lines read_line delivers from bytes.
std::size_t count_pieces(std::vector<char>& bytes) {
  FILE* in = open_bytes(bytes);
  require(in != nullptr, "stream opened");
  std::size_t n = 0;
  while (textin::read_line(in) != 0) ++n;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes(data, data + size);
  const std::size_t pieces = count_pieces(bytes);

  const std::string xyz = run_filter(filters::run_geo2ecf, bytes);
  require(check_lines(xyz) == pieces, "geo2ecf: one output line per line piece");

  const std::string geo = run_filter(filters::run_ecf2geo, bytes);
  require(check_lines(geo) == pieces, "ecf2geo: one output line per line piece");

  // geo2ecf output is ecf2geo input; a printed number may outgrow 255 characters, so the
  // piece count is taken afresh.
  std::vector<char> piped(xyz.begin(), xyz.end());
  const std::size_t piped_pieces = count_pieces(piped);
  const std::string back = run_filter(filters::run_ecf2geo, piped);
  require(check_lines(back) == piped_pieces, "piped: one output line per line piece");
  return 0;
}
