// The exact number text against the C library it stands in for, bit for bit and byte for
// byte: parse_number against strtod, format_fixed against printf, on awkward forms and on
// many random ones.
#include "elvkit/internal/numtext.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "tests/support/random.hpp"

namespace {

namespace numtext = elvkit::numtext;
using elvkit::testsupport::bits_of;
using elvkit::testsupport::random_text;
using elvkit::testsupport::Rng;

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
    EXPECT_EQ(bits_of(in_field), bits_of(want))
        << "field \"" << text << "\" before \"" << after << "\"";
  }
}

TEST(ParseNumber, AwkwardFormsAsStrtod) {
  const std::string digits800 = [] {
    std::string s = "1.";
    for (int i = 0; i < 800; ++i)
      s.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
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
  for (const char* c : cases)
    expect_parses_as_strtod(c);
  // Long mantissas, whole and cut where a field ends (255 characters).
  expect_parses_as_strtod(digits800);
  expect_parses_as_strtod(digits800.substr(0, 255));
  expect_parses_as_strtod("-" + digits800.substr(0, 254));
  expect_parses_as_strtod("0." + std::string(253, '0'));
  expect_parses_as_strtod("0." + std::string(252, '0') + "1");
  expect_parses_as_strtod(std::string(255, '9'));
  expect_parses_as_strtod(std::string(300, '9') + "e-300");
}

// Digit edges and ties: 8, 16 and 19 digits with the point anywhere, 2^53 and its
// neighbours, halfway cases that round to even, a point as the first or last character, a
// second point, and the characters next to the digits.
TEST(ParseNumber, DigitEdgesAndTiesAsStrtod) {
  const char* const cases[] = {
      "12345678", "123456789", "1234567812345678", "12345678123456789", "0.12345678", "0.123456789",
      "0.1234567812345678", "0.12345678123456789", "12345678.12345678", "1234567890.123456789",
      "123456789.0123456789", "1234567890123456789", "12345678901234567890", "9007199254740992",
      "9007199254740993", "9007199254740991", "900719925474099.2", "900719925474099.3",
      "9.007199254740993", "0.9007199254740993", "-9007199254740993", "4503599627370497.5",
      "4503599627370496.5", "0.30000000000000004", "0.1", "0.2", "0.3", "2.5", "-0.0", "-0", "0.",
      "-0.", ".0", "-.0", ".12345678901234567", "12345678.", "1234567812345678.", "1.2.3",
      "12345678.9.1", "1..2", "--1", "-", "00000000000000001.5", "0000000000000000000.1",
      "10000000000000000", "1.0000000000000000", "0.000000000000000001", "123,4", "12 3", "1\t2",
      "12345678\x01",
      "\x01"
      "2345678",
      "9"
      "9999999999999999999",
      "1e5", "1.5e", "0x10",
      // characters just above '9' and just below '0', in either word
      "12:34", "1234567?", "0.1234;678", "123456789012345=", "0.123456789012345>", "12/4",
      "12345678901234/6"};
  for (const char* c : cases)
    expect_parses_as_strtod(c);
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
  for (int i = 0; i < 100000; ++i)
    expect_parses_as_strtod(random_text(rng, alphabet, 30));
  // Random digit strings with a point: 1 to 40 digits, the fast path's limit in between.
  for (int i = 0; i < 100000; ++i) {
    std::string s = random_text(rng, "0123456789", 40);
    if (!s.empty()) s.insert(rng.below(s.size() + 1), ".");
    if (rng.below(2) == 0) s.insert(0, "-");
    expect_parses_as_strtod(s);
  }
}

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
      // Cuts of one to three bits, where the added rounding half is 0 or 1.
      values.push_back(v + 0.25);
      values.push_back(v + 0.125);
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
      for (int decimals : {0, 2, 3, 4, 6, 9})
        expect_formats_as_printf(v, decimals);
    }
  }
}

}  // namespace
