// The fast paths against the straightforward code they replace, byte for byte: the number
// parser against strtod, the fixed-point formatter against printf, the line reader and the
// field splitter against a getc loop and a plain character loop, the whole filter loops
// against a loop of those with atof and printf, every form of the local frame against
// the rotation written out in one piece, and the one-pass sweep against 51 plain passes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "elevcut/ephemeris.hpp"
#include "filters/filter_loop.hpp"
#include "filters/numtext.hpp"
#include "elvkit/localframe.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/reference_models.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/textin.hpp"
#include "elvkit/wgs84.hpp"

namespace {

namespace filters = elvkit::filters;
namespace numtext = elvkit::numtext;
namespace textin = elvkit::textin;
using elvkit::EcefPos;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream over exactly these bytes. buffer_size 0 keeps the stream's own buffering;
// otherwise the stream reads through a buffer of that many bytes, so that lines straddle
// refills at every position.
File stream_of(const std::string& bytes, std::size_t buffer_size = 0) {
  File f(std::tmpfile());
  if (!f) return f;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::fflush(f.get());
  // A fresh stream on the same file, so that setvbuf comes before any other operation.
  const std::string path = "/proc/self/fd/" + std::to_string(fileno(f.get()));
  File in(std::fopen(path.c_str(), "r"));
  if (in && buffer_size > 0) std::setvbuf(in.get(), nullptr, _IOFBF, buffer_size);
  return in;
}

std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) text.push_back(static_cast<char>(c));
  return text;
}

std::string read_file(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  return f ? contents(f.get()) : std::string();
}

// splitmix64: the same cases on every run and machine.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
  }
  char pick(const std::string& alphabet) { return alphabet[below(alphabet.size())]; }
};

std::string random_text(Rng& rng, const std::string& alphabet, std::size_t max_len) {
  std::string s(rng.below(max_len + 1), ' ');
  for (char& c : s) c = rng.pick(alphabet);
  return s;
}

std::string bits_of(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (0x%016" PRIx64 ")", v, std::bit_cast<std::uint64_t>(v));
  return text;
}

// --- The straightforward reader and splitter --------------------------------------------

// One line as fgets(buf, 256, in) gives it on a text-mode stream, character by character:
// a CR directly before LF is dropped before the 255-character cut is counted.
struct PlainLine {
  int result;
  std::string text;
};

PlainLine plain_read_line(std::FILE* in) {
  std::string text;
  while (text.size() < 255) {
    int c = std::getc(in);
    if (c == EOF) {
      if (std::ferror(in) != 0) return {0, ""};
      break;
    }
    if (c == '\r') {
      const int next = std::getc(in);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, in);
      } else if (std::ferror(in) != 0) {
        return {0, ""};
      } else {
        text.push_back('\r');
        break;
      }
    }
    text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return {text.empty() ? 0 : 1, text};
}

// The field splitter as a plain character loop over a copy of the line.
struct PlainSplitter {
  std::array<char, textin::buf_size> line{};
  int pos = 0;

  std::string next(int width) {
    elvkit::testsupport::PlainCut cut = elvkit::testsupport::plain_field(line.data(), pos, width);
    pos = cut.pos;
    return std::move(cut.text);
  }
};

// The filters the straightforward way: plain reader, plain splitter, atof, printf.
void plain_filter(std::FILE* in, std::FILE* out, bool to_geo) {
  for (PlainLine l = plain_read_line(in); l.result != 0; l = plain_read_line(in)) {
    PlainSplitter split;
    std::memcpy(split.line.data(), l.text.data(), l.text.size());
    const double t = std::atof(split.next(0).c_str());
    const double a = std::atof(split.next(0).c_str());
    const double b = std::atof(split.next(0).c_str());
    const double c = std::atof(split.next(0).c_str());
    const std::string rest = split.next(256);
    if (to_geo) {
      const elvkit::GeoPos geo = elvkit::wgs84::ecef_to_geo({a, b, c});
      std::fprintf(out, "%.3f,%.9f,%.9f,%.4f,%s\n", t, geo.lat / 3.1415926535898 * 180,
                   geo.lon / 3.1415926535898 * 180, geo.hgt, rest.c_str());
    } else {
      const EcefPos xyz =
          elvkit::wgs84::geo_to_ecef({a / 180 * 3.1415926535898, b / 180 * 3.1415926535898, c});
      std::fprintf(out, "%.3f,%.4f,%.4f,%.4f,%s\n", t, xyz.x, xyz.y, xyz.z, rest.c_str());
    }
  }
}

// --- Number parser ----------------------------------------------------------------------

// Both forms: the NUL-terminated text, and the same characters as a field that the line
// runs on after (digits, an exponent, a comma), which must not count.
void expect_parses_as_strtod(const std::string& text) {
  const double want = std::strtod(text.c_str(), nullptr);
  const double got = numtext::parse_number(text.c_str());
  EXPECT_EQ(bits_of(got), bits_of(want)) << "text \"" << text << "\"";
  if (text.size() > static_cast<std::size_t>(numtext::max_number_chars)) return;
  const int len = static_cast<int>(text.size());
  for (const char* after : {"", "7", "e5", ".5", ",1", "x1"}) {
    const std::string line = text + after;
    const double in_field = numtext::parse_number(line.c_str(), len);
    EXPECT_EQ(bits_of(in_field), bits_of(want)) << "field \"" << text << "\" before \"" << after << "\"";
  }
}

TEST(ParseNumber, AwkwardFormsAsStrtod) {
  const std::string digits800 = [] {
    std::string s = "1.";
    for (int i = 0; i < 800; ++i) s.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
    return s;
  }();
  const char* const cases[] = {
      "",
      " ",
      ".",
      "-",
      "+",
      "-.",
      "+.",
      "e5",
      "-e5",
      ".e5",
      // plain decimals and their edges
      "0",
      "-0",
      "0.0",
      "-0.000",
      "00000",
      "007",
      "5.",
      ".5",
      "-.5",
      "123456789",
      "345600.5",
      "-33.865",
      "151.209",
      "6378137",
      "0.1",
      "0.3",
      "2.675",
      "1.005",
      "9007199254740992",
      "9007199254740993",
      "9007199254740994",
      "9007199254740991.5",
      "900719925474099.25",
      "1234567890123456789",
      "12345678901234567890",
      "0.1234567890123456789",
      "0.00000000000000000000001",
      "1.0000000000000000000000",
      "99999999999999999999",
      "0000000000000000000000000000001",
      "4503599627370496.5",
      "4503599627370497.5",
      // exponents
      "1e5",
      "1E5",
      "1e+5",
      "1e-5",
      "-2.5E-3",
      "1e",
      "1e+",
      "1e-",
      "1ex",
      "1.5e308",
      "1e309",
      "-1e309",
      "1e-320",
      "1e-324",
      "2e-324",
      "3e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "4.9406564584124654e-324",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e22",
      "1e23",
      "8.589973e9",
      "0e999999",
      "1e-999999",
      // leading blanks and signs
      " 1",
      "\t2.5",
      "\n3",
      "\v4",
      "\f5",
      "\r6",
      "  -7.25",
      "+8",
      "+.5",
      "-+1",
      "+-1",
      "--1",
      // hex
      "0x10",
      "0X1p4",
      "-0x1.8p1",
      "0x",
      "0xg",
      "00x1",
      "0x.8",
      " 0x1p-1074",
      "0x1p1024",
      // inf and nan
      "inf",
      "INF",
      "-inf",
      "+Inf",
      "infinity",
      "-INFINITY",
      "infinit",
      "nan",
      "NAN",
      "-nan",
      "+nan",
      "nan(123)",
      "nan(",
      "nan()",
      "-nan(0x7)",
      "nanx",
      "in",
      "na",
      // garbage suffixes and RINEX exponents
      "1.5x",
      "1.5,2",
      "1.5\n",
      "12abc",
      "-0.123456789012D-03",
      "3.5d2",
      "1..2",
      "1.2.3",
      "1_000",
      "1'000",
      "\xff",
      "1\xff",
  };
  for (const char* c : cases) expect_parses_as_strtod(c);
  // Long mantissas, whole and cut where a field ends (255 characters).
  expect_parses_as_strtod(digits800);
  expect_parses_as_strtod(digits800.substr(0, 255));
  expect_parses_as_strtod("-" + digits800.substr(0, 254));
  expect_parses_as_strtod("0." + std::string(253, '0'));
  expect_parses_as_strtod("0." + std::string(252, '0') + "1");
  expect_parses_as_strtod(std::string(255, '9'));
  expect_parses_as_strtod(std::string(300, '9') + "e-300");
}

TEST(ParseNumber, RandomTextsAsStrtod) {
  Rng rng{20100701};
  // Texts printed from random doubles of every magnitude, in every notation.
  const char* const formats[] = {"%.17g", "%.3f", "%.4f", "%.9f",  "%.0f",
                                 "%.20f", "%a",   "%e",   "%.15e", "%g"};
  std::array<char, 512> text{};
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(rng.next());
    const double realistic = rng.uniform(-1e7, 1e7);
    for (const char* format : formats) {
      std::snprintf(text.data(), text.size(), format, v);
      expect_parses_as_strtod(std::string(text.data()).substr(0, 255));
      std::snprintf(text.data(), text.size(), format, realistic);
      expect_parses_as_strtod(text.data());
    }
  }
  // Random strings of the characters numbers are made of, with blanks and junk.
  const std::string alphabet = "0123456789012345678901234567890123456789..--+eEx nanifty,";
  for (int i = 0; i < 100000; ++i) expect_parses_as_strtod(random_text(rng, alphabet, 30));
  // Random digit strings with a point: 1 to 40 digits, the fast path's limit in between.
  for (int i = 0; i < 100000; ++i) {
    std::string s = random_text(rng, "0123456789", 40);
    if (!s.empty()) s.insert(rng.below(s.size() + 1), ".");
    if (rng.below(2) == 0) s.insert(0, "-");
    expect_parses_as_strtod(s);
  }
}

// --- Fixed-point formatter --------------------------------------------------------------

void expect_formats_as_printf(double v, int decimals) {
  std::array<char, numtext::max_fixed_chars + 1> want{};
  const int n = std::snprintf(want.data(), want.size(), "%.*f", decimals, v);
  std::array<char, numtext::max_fixed_chars> got{};
  char* end = numtext::format_fixed(got.data(), v, decimals);
  EXPECT_EQ(std::string(got.data(), end), std::string(want.data(), static_cast<std::size_t>(n)))
      << bits_of(v) << " with " << decimals << " decimals";
}

TEST(FormatFixed, AwkwardValuesAsPrintf) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values = {
      0.0,
      -0.0,
      inf,
      -inf,
      nan,
      -nan,
      std::numeric_limits<double>::signaling_NaN(),
      std::bit_cast<double>(0x7ff0000000000001ULL),
      std::bit_cast<double>(0xfff8000000000123ULL),
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      1e308,
      -1e308,
      1e300,
      1e22,
      1e23,
      // ties: exact halves of the last printed digit round to even
      0.5,
      1.5,
      2.5,
      -0.5,
      -2.5,
      0.125,
      0.375,
      0.0625,
      0.1875,
      1.0625,
      345600.0625,
      0.03125,
      0.00048828125,
      0.000030517578125,
      0.5e-9,
      0.00000000186264514923095703125,
      // carries through every digit
      9.5,
      99.95,
      999.9995,
      9.99995,
      0.99999999995,
      999999.99995,
      0.0005,
      -0.0005,
      0.00005,
      -0.00004,
      -0.0000000004,
      4e-10,
      5e-10,
      6e-10,
      -1e-300,
      // values from the filters' own tables
      -3947484.1560,
      3431495.6246,
      3637895.5882,
      6356752.3142,
      -579.0967,
      140.087777997,
      36.101989775,
      -6378137.0,
      345600.5,
      1.0 / 3.0,
      2.0 / 3.0,
      0.1,
      0.2,
      0.3,
  };
  // The edges of the integer path: 2^47 to 2^53 and 1e18 / 10^decimals, on both sides.
  for (double edge : {0x1p47, 0x1p48, 0x1p49, 0x1p50, 0x1p51, 0x1p52, 0x1p53, 1e9, 1e10, 1e11, 1e12,
                      1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 0x1p63, 0x1p64}) {
    for (double v : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, inf)}) {
      values.push_back(v);
      values.push_back(-v);
      values.push_back(v + 0.5);
    }
  }
  for (double v : values) {
    for (int decimals = 0; decimals <= numtext::max_fixed_decimals; ++decimals) {
      expect_formats_as_printf(v, decimals);
    }
  }
}

TEST(FormatFixed, RandomValuesAsPrintf) {
  Rng rng{1590};
  for (int i = 0; i < 30000; ++i) {
    // Every bit pattern: all exponents, subnormals, NaN payloads, both signs.
    const double any = std::bit_cast<double>(rng.next());
    // Magnitudes spread evenly over the exponents the integer path takes.
    const double spread = std::ldexp(rng.uniform(-1.0, 1.0), static_cast<int>(rng.below(120)) - 70);
    // Decimal-looking values and their neighbours, where the rounding is closest to a tie.
    const double decimal = std::round(rng.uniform(-1e7, 1e7) * 1e4) / 1e4 + 0.00005;
    for (double v : {any, spread, decimal, std::nextafter(decimal, 0.0)}) {
      for (int decimals : {0, 2, 3, 4, 6, 9}) expect_formats_as_printf(v, decimals);
    }
  }
}

// --- Line reader and field splitter -----------------------------------------------------

// Inputs that exercise the reader's rules: CR LF at and around the 255-character cut, lone
// CRs, CR at the end of input, NUL bytes, lines with and without a final line feed.
std::vector<std::string> reader_inputs() {
  std::vector<std::string> inputs = {
      "",
      "\n",
      "a",
      "a\r",
      "\r",
      "\r\n",
      "\r\r\n",
      "a\rb\n",
      "a,b\r\nc\r\n",
      std::string("nul\0byte\nnext\0\n", 15),
      std::string(254, 'x') + "\r\n" + "y\n",
      std::string(255, 'x') + "\r\n" + "y\n",
      std::string(253, 'x') + "\r\n",
      std::string(256, 'x') + "\r\n",
      std::string(254, 'x') + "\r",
      std::string(255, 'x') + "\r",
      std::string(300, 'x') + "\n" + std::string(600, 'z'),
      std::string(255, 'x') + "\n",
      // The same after a short first line, so that they come from an already filled buffer.
      "a\n" + std::string(300, 'x') + "\n" + std::string(254, 'y') + "\r\n" +
          std::string(255, 'z') + "\r\n" + std::string(256, 'w') + "\n" + std::string(255, 'v') +
          "\n" + std::string(254, 'u') + "\r",
  };
  Rng rng{42};
  for (int i = 0; i < 300; ++i) {
    inputs.push_back(random_text(rng, std::string("ab,\"\r\n\n\r\n0123\xff", 14) + '\0', 700));
  }
  // Long realistic runs, so that lines straddle every buffer refill.
  std::string lines;
  for (int i = 0; i < 500; ++i) {
    lines += std::to_string(i) + ",35.123456789,139.987654321,50.1234" +
             (i % 7 == 0 ? ",extra\r\n" : "\n");
  }
  inputs.push_back(lines);
  return inputs;
}

// Every line read_line gives, as the plain reader gives it.
void expect_reads_as_plain(const std::string& input, std::size_t buffer_size) {
  File fast = stream_of(input, buffer_size);
  File plain = stream_of(input, buffer_size);
  ASSERT_TRUE(fast && plain);
  for (int line = 0;; ++line) {
    const int got = textin::read_line(fast.get());
    const PlainLine want = plain_read_line(plain.get());
    ASSERT_EQ(got, want.result) << "line " << line;
    ASSERT_EQ(std::string(textin::line_buf, static_cast<std::size_t>(textin::line_len)), want.text)
        << "line " << line;
    ASSERT_EQ(textin::line_buf[textin::line_len], '\0');
    if (got == 0) break;
  }
}

TEST(ReadLine, SameLinesAsAGetcLoopWhateverTheStreamBuffer) {
  for (const std::string& input : reader_inputs()) {
    for (std::size_t buffer_size : {0U, 1U, 2U, 3U, 7U, 64U, 255U, 256U, 257U, 4096U}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", input of " +
                   std::to_string(input.size()) + " bytes");
      expect_reads_as_plain(input, buffer_size);
    }
  }
}

// Streams read in turns, with other stdio calls between the lines: every stream must go on
// with its own next byte.
TEST(ReadLine, StreamsReadInTurnsKeepTheirOwnBytes) {
  const std::vector<std::string> inputs = reader_inputs();
  const std::string& a = inputs.back();                    // realistic lines
  const std::string b = inputs[inputs.size() - 2] + "\n";  // random bytes
  File fast_a = stream_of(a, 100);
  File fast_b = stream_of(b);
  File plain_a = stream_of(a, 100);
  File plain_b = stream_of(b);
  ASSERT_TRUE(fast_a && fast_b && plain_a && plain_b);
  for (int turn = 0; turn < 2000; ++turn) {
    const bool on_a = turn % 3 != 0;
    std::FILE* fast = on_a ? fast_a.get() : fast_b.get();
    std::FILE* plain = on_a ? plain_a.get() : plain_b.get();
    if (turn % 5 == 0) {
      // A character taken and pushed back, or taken for good, between two lines.
      const int cf = std::getc(fast);
      const int cp = std::getc(plain);
      ASSERT_EQ(cf, cp);
      if (turn % 10 == 0 && cf != EOF) {
        std::ungetc(cf, fast);
        std::ungetc(cp, plain);
      }
    }
    const int got = textin::read_line(fast);
    const PlainLine want = plain_read_line(plain);
    ASSERT_EQ(got, want.result) << "turn " << turn;
    ASSERT_EQ(std::string(textin::line_buf, static_cast<std::size_t>(textin::line_len)), want.text)
        << "turn " << turn;
  }
}

TEST(NextField, SameFieldsAsAPlainLoop) {
  Rng rng{7};
  const std::string alphabet = std::string("abc,,,\"\n;x 0123456789.-\xfe", 25) + '\0';
  const int widths[] = {0, -1, 1, 2, 3, 7, 8, 9, 15, 16, 17, 22, 254, 255, 256, 300};
  for (int i = 0; i < 20000; ++i) {
    // Stale bytes after the line's NUL: a scan that reads ahead must not let them in.
    std::memset(textin::line_buf, rng.pick("x,\"\n"), textin::buf_size - 1);
    const std::string text = random_text(rng, alphabet, textin::max_line_chars);
    std::memcpy(textin::line_buf, text.data(), text.size());
    textin::line_buf[text.size()] = '\0';
    textin::line_buf[textin::buf_size - 1] = '\0';

    PlainSplitter plain;
    std::memcpy(plain.line.data(), textin::line_buf, textin::buf_size);
    // A cursor anywhere in the line, as the public cursor allows.
    textin::field_pos = i % 4 == 0 ? static_cast<int>(rng.below(textin::buf_size)) : 0;
    plain.pos = textin::field_pos;
    for (int call = 0; call < 12; ++call) {
      const int width = widths[rng.below(std::size(widths))];
      const std::string want = plain.next(width);
      // The view first, then the copy from the same cursor: both cut the same field.
      const int cursor = textin::field_pos;
      const textin::FieldView view = textin::next_field_view(width);
      ASSERT_EQ(std::string(view.text, static_cast<std::size_t>(view.len)), want)
          << "view of line \"" << text << "\" call " << call << " width " << width;
      ASSERT_EQ(textin::field_pos, plain.pos);
      textin::field_pos = cursor;
      ASSERT_EQ(std::string(textin::next_field(width)), want)
          << "line \"" << text << "\" call " << call << " width " << width;
      ASSERT_EQ(textin::field_pos, plain.pos);
    }
  }
}

// --- Filter loops -----------------------------------------------------------------------

std::string run_fast(void (*loop)(std::FILE*, std::FILE*), const std::string& input,
                     std::size_t buffer_size) {
  File in = stream_of(input, buffer_size);
  File out(std::tmpfile());
  if (!in || !out) return "(no stream)";
  loop(in.get(), out.get());
  return contents(out.get());
}

std::string run_plain(bool to_geo, const std::string& input) {
  File in = stream_of(input);
  File out(std::tmpfile());
  if (!in || !out) return "(no stream)";
  plain_filter(in.get(), out.get(), to_geo);
  return contents(out.get());
}

void expect_filters_as_plain(const std::string& name, const std::string& input) {
  SCOPED_TRACE(name);
  for (std::size_t buffer_size : {0U, 61U}) {
    EXPECT_EQ(run_fast(filters::run_geo2ecf, input, buffer_size), run_plain(false, input));
    EXPECT_EQ(run_fast(filters::run_ecf2geo, input, buffer_size), run_plain(true, input));
  }
}

TEST(FilterLoops, SameBytesAsAPlainLoopOnRealFiles) {
  const std::string data = TEST_DATA_DIR;
  const std::string cli = data + "/../cli/filters/";
  for (const char* name :
       {"brdc1820.10n", "07590920.05n", "minimal2.10n", "blank.10n", "igs15904.sp3"}) {
    expect_filters_as_plain(name, read_file(data + "/" + name));
  }
  for (const char* name :
       {"geo2ecf_table.in", "geo2ecf_table_crlf.in", "geo2ecf_long.in", "geo2ecf_no_newline.in",
        "geo2ecf_quotes.in", "ecf2geo_table.in", "ecf2geo_table_crlf.in", "ecf2geo_long.in",
        "ecf2geo_poles.in", "ecf2geo_quotes.in", "geo2ecf_table.out"}) {
    const std::string input = read_file(cli + name);
    ASSERT_FALSE(input.empty()) << name;
    expect_filters_as_plain(name, input);
  }
}

TEST(FilterLoops, SameBytesAsAPlainLoopOnRandomLines) {
  Rng rng{345600};
  // Realistic lines, as the benchmark feeds them, and their output fed back.
  std::string geo;
  for (int i = 0; i < 3000; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%.3f,%.9f,%.9f,%.4f%s\n", 345600 + i * 1.001,
                  rng.uniform(-90, 90), rng.uniform(-180, 180), rng.uniform(-500, 9000),
                  i % 10 == 0 ? ",tag" : "");
    geo += line;
  }
  expect_filters_as_plain("realistic", geo);
  expect_filters_as_plain("realistic fed back", run_plain(false, geo));

  // Numbers in every notation, quotes, blanks and junk between the commas.
  const std::string alphabet = "0123456789.,,,-+e \"x\tabinf\r\n\n";
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += random_text(rng, alphabet, 80) + "\n";
  expect_filters_as_plain("random", junk);

  // Extreme values: huge and tiny numbers, inf and nan, that print through the slow paths.
  std::string extreme;
  for (int i = 0; i < 2000; ++i) {
    char line[2048];
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", std::bit_cast<double>(rng.next()),
                  std::bit_cast<double>(rng.next()),
                  rng.uniform(-1e7, 1e7) * std::pow(10.0, rng.uniform(-20, 20)),
                  std::bit_cast<double>(rng.next()));
    extreme += line;
  }
  expect_filters_as_plain("extreme", extreme);
}

// --- Receiver frame and sweep -----------------------------------------------------------

using elvkit::testsupport::load_nav;
using elvkit::testsupport::receiver_at;

const std::vector<EcefPos>& receivers() {
  static const std::vector<EcefPos> r = {
      receiver_at(35, 139, 50),
      receiver_at(-33.865, 151.209, 58.2),
      receiver_at(90, 0, 0),
      receiver_at(-90, 45, 3000),
      receiver_at(0, 0, 0),
      receiver_at(0, 180, -100),
      receiver_at(64.1, -21.9, 20000),
      EcefPos{0, 0, 0},
      EcefPos{0, 0, 6356752.3142},
      EcefPos{6378137, 0, 0},
      EcefPos{-2e7, 1e7, 5e6},
  };
  return r;
}

// Every form of the frame (converted per call or once, rotation, elevation, azimuth) against
// the rotation written out in one piece, bit for bit.
TEST(LocalFrame, SameBitsAsThePlainRotation) {
  load_nav("brdc1820.10n");
  std::vector<EcefPos> targets;
  const int week = elvkit::navfile::nav_store.current_week;
  for (double t = 345600; t <= 432000; t += 900) {
    for (int prn = 1; prn <= 32; ++prn) {
      if (elvkit::ephemeris::select_ephemeris(prn, {week, t}, -1) != 0) {
        targets.push_back(elvkit::orbit::sat_position(prn, {week, t}, 0));
      }
    }
  }
  Rng rng{32};
  for (int i = 0; i < 2000; ++i) {
    targets.push_back({rng.uniform(-3e7, 3e7), rng.uniform(-3e7, 3e7), rng.uniform(-3e7, 3e7)});
  }
  for (const EcefPos& r : receivers()) targets.push_back(r);  // targets at the reference
  ASSERT_GT(targets.size(), 5000U);

  for (const EcefPos& receiver : receivers()) {
    const elvkit::localframe::LocalFrame frame = elvkit::localframe::local_frame(receiver);
    for (const EcefPos& target : targets) {
      SCOPED_TRACE("receiver " + std::to_string(receiver.x) + " " + std::to_string(receiver.y) +
                   " " + std::to_string(receiver.z));
      namespace lf = elvkit::localframe;
      namespace ts = elvkit::testsupport;
      const elvkit::EnuVec want = ts::plain_enu(target, receiver);
      const elvkit::EnuVec got = lf::ecef_to_enu(target, receiver);
      ASSERT_EQ(bits_of(got.e), bits_of(want.e));
      ASSERT_EQ(bits_of(got.n), bits_of(want.n));
      ASSERT_EQ(bits_of(got.u), bits_of(want.u));
      const double elevation = ts::plain_elevation(target, receiver);
      ASSERT_EQ(bits_of(lf::elevation_in_frame(target, frame)), bits_of(elevation));
      ASSERT_EQ(bits_of(lf::elevation_angle(target, receiver)), bits_of(elevation));
      ASSERT_EQ(bits_of(lf::azimuth_angle(target, receiver)),
                bits_of(ts::plain_azimuth(target, receiver)));
    }
  }
}

TEST(SweepMasks, SameCountsAsFiftyOnePassesFromManyReceivers) {
  struct Case {
    const char* file;
    double start, stop, step;
  };
  const Case cases[] = {
      {"brdc1820.10n", 345600, 432000, 600},
      {"07590920.05n", -86400, 0, 900},  // across the week boundary
  };
  for (const Case& c : cases) {
    load_nav(c.file);
    for (const EcefPos& receiver : receivers()) {
      SCOPED_TRACE(std::string(c.file) + " receiver " + std::to_string(receiver.x) + " " +
                   std::to_string(receiver.y) + " " + std::to_string(receiver.z));
      const elvkit::sweep::Report fast =
          elvkit::sweep::sweep_masks(receiver, c.start, c.stop, c.step);
      const elvkit::sweep::Report plain = elvkit::testsupport::sweep_51_passes(receiver, c.start, c.stop, c.step);
      for (std::size_t m = 0; m < fast.size(); ++m) {
        EXPECT_EQ(fast[m].mask_deg, plain[m].mask_deg) << m;
        EXPECT_EQ(fast[m].epochs, plain[m].epochs) << m;
        EXPECT_EQ(fast[m].visible_total, plain[m].visible_total) << m;
        EXPECT_EQ(fast[m].well_covered, plain[m].well_covered) << m;
      }
    }
  }
}

}  // namespace
