// The exact decimal reading against strtod, bit for bit: where each form's number ends, and
// its value, on edge cases and on many random numbers in the shapes files write.
#include "elvkit/internal/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/random.hpp"

namespace {

namespace decimal = elvkit::decimal;
using decimal::Exponent;
using elvkit::testsupport::bits_of;
using elvkit::testsupport::Rng;

// The number at the start of text in the given form: its length (-1 for none) and value.
struct Read {
  int length;
  double value;
};

Read read(std::string_view text, Exponent form) {
  decimal::Digits d;
  const char* const begin = text.data();
  const char* const last = begin + text.size();
  const char* end = nullptr;
  double v = 0.0;
  switch (form) {
    case Exponent::none:
      end = decimal::scan<Exponent::none>(begin, last, d);
      if (end != nullptr) v = decimal::value_of<Exponent::none>(begin, end, d);
      break;
    case Exponent::c:
      end = decimal::scan<Exponent::c>(begin, last, d);
      if (end != nullptr) v = decimal::value_of<Exponent::c>(begin, end, d);
      break;
    case Exponent::letters:
      end = decimal::scan<Exponent::letters>(begin, last, d);
      if (end != nullptr) v = decimal::value_of<Exponent::letters>(begin, end, d);
      break;
    case Exponent::fortran:
      end = decimal::scan<Exponent::fortran>(begin, last, d);
      if (end != nullptr) v = decimal::value_of<Exponent::fortran>(begin, end, d);
      break;
  }
  return {end == nullptr ? -1 : static_cast<int>(end - begin), v};
}

// The same text written as strtod reads it: strtod's own value, bit for bit.
void expect_as_strtod(std::string_view text, Exponent form, std::string_view c_text) {
  const Read got = read(text, form);
  const std::string c(c_text);
  char* end = nullptr;
  const double want = std::strtod(c.c_str(), &end);
  ASSERT_GE(got.length, 0) << text;
  EXPECT_EQ(bits_of(got.value), bits_of(want)) << text;
}

TEST(Decimal, WhereEachFormEnds) {
  struct Case {
    const char* text;
    Exponent form;
    int length;  // -1: no number
  };
  const Case cases[] = {
      {"", Exponent::fortran, -1},
      {"-", Exponent::fortran, -1},
      {"+.", Exponent::fortran, -1},
      {".", Exponent::c, -1},
      {"E5", Exponent::fortran, -1},
      {" 5", Exponent::c, -1},  // blanks are the caller's
      {"inf", Exponent::c, -1},
      {"5.", Exponent::none, 2},
      {".5", Exponent::none, 2},
      {"+5,", Exponent::none, 2},
      {"-12.50e3", Exponent::none, 6},
      {"-12.50e3", Exponent::c, 8},
      {"1.5D3", Exponent::c, 3},
      {"1.5D3", Exponent::letters, 5},
      {"1.5d-03 ", Exponent::letters, 7},
      {"1.5E", Exponent::c, 3},  // a letter with no digit ends the number
      {"1.5E+", Exponent::letters, 3},
      {"1.5E+x", Exponent::fortran, 3},
      {"1.5-3", Exponent::letters, 3},
      {"0.499063314480-269", Exponent::fortran, 18},
      {"0.5+12", Exponent::fortran, 6},
      {"0.5-", Exponent::fortran, 3},
      {"0.5--3", Exponent::fortran, 3},
      {"1.2.3", Exponent::fortran, 3},
      {"0x1p3", Exponent::c, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.text, c.form).length, c.length)
        << "\"" << c.text << "\" in form " << static_cast<int>(c.form);
  }
}

TEST(Decimal, EdgeValuesAsStrtod) {
  struct Case {
    const char* text;
    Exponent form;
    const char* as_c;  // the same number as strtod reads it
  };
  const std::string long_digits = "1." + std::string(300, '7') + "E-5";
  const Case cases[] = {
      {"0", Exponent::none, "0"},
      {"-0", Exponent::none, "-0"},
      {"-0.000000000000D+00", Exponent::letters, "-0.0"},
      {"0E99999999", Exponent::c, "0E99999999"},
      {"-0E-99999999", Exponent::c, "-0E-99999999"},
      {"9007199254740992", Exponent::none, "9007199254740992"},  // 2^53: the exact path's last
      {"9007199254740993", Exponent::none, "9007199254740993"},  // halfway: strtod's
      {"18446744073709551615", Exponent::none, "18446744073709551615"},  // 20 digits
      {"99999999999999999999", Exponent::none, "99999999999999999999"},  // wraps 64 bits
      {"0.1", Exponent::none, "0.1"},
      {"2.675", Exponent::none, "2.675"},
      {"1e22", Exponent::c, "1e22"},
      {"1e23", Exponent::c, "1e23"},  // 10^23 is not an exact double
      {"1e-22", Exponent::c, "1e-22"},
      {"1e-23", Exponent::c, "1e-23"},
      {"4.9406564584124654E-324", Exponent::c, "4.9406564584124654E-324"},
      {"2.4703282292062327E-324", Exponent::c, "2.4703282292062327E-324"},
      {"1.7976931348623157e308", Exponent::c, "1.7976931348623157e308"},
      {"1.7976931348623159e308", Exponent::c, "1.7976931348623159e308"},  // overflows
      {"1e-400", Exponent::c, "1e-400"},
      {"-1.234567890123D-04", Exponent::letters, "-1.234567890123E-04"},
      {".5d+01", Exponent::letters, ".5E+01"},
      {"0.499063314480-269", Exponent::fortran, "0.499063314480E-269"},
      {"-0.123456789012+100", Exponent::fortran, "-0.123456789012E+100"},
      {"0.1-5", Exponent::fortran, "0.1E-5"},
      {"+0.5D-400", Exponent::fortran, "+0.5E-400"},
      {long_digits.c_str(), Exponent::c, long_digits.c_str()},
  };
  for (const Case& c : cases)
    expect_as_strtod(c.text, c.form, c.as_c);
}

// Random numbers as navigation files and coordinate lines write them: 1 to 24 digits, a
// point anywhere, exponents with each letter, with none (Fortran) and far out of range.
TEST(Decimal, RandomNumbersBitForBitAsStrtod) {
  Rng rng{20230101};
  for (int n = 0; n < 400000; ++n) {
    std::string mantissa;
    if (rng.below(3) == 0) mantissa += rng.below(2) == 0 ? '-' : '+';
    const auto digits = 1 + rng.below(24);
    const auto point = rng.below(digits + 2);  // digits + 1: no point
    for (std::size_t i = 0; i < digits; ++i) {
      if (i == point) mantissa += '.';
      mantissa += static_cast<char>('0' + rng.below(10));
    }
    const int e = rng.below(4) != 0 ? static_cast<int>(rng.below(36)) - 25
                                    : static_cast<int>(rng.below(660)) - 340;
    const std::string sign = e < 0 ? "-" : (rng.below(2) == 0 ? "+" : "");
    const std::string power = sign + std::to_string(e < 0 ? -e : e);
    const std::string as_c = mantissa + "E" + power;
    switch (rng.below(5)) {
      case 0:
        expect_as_strtod(mantissa, Exponent::none, mantissa);
        break;
      case 1:
        expect_as_strtod(mantissa + "e" + power, Exponent::c, as_c);
        break;
      case 2:
        expect_as_strtod(mantissa + (rng.below(2) == 0 ? "D" : "d") + power, Exponent::letters,
                         as_c);
        break;
      default:
        if (sign.empty()) {
          expect_as_strtod(mantissa + "D" + power, Exponent::fortran, as_c);
        } else {
          expect_as_strtod(mantissa + power, Exponent::fortran, as_c);
        }
        break;
    }
    if (HasFailure()) return;
  }
}

}  // namespace
