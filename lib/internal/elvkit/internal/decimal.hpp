#pragma once
// Exact decimal reading, for the tree's own readers (not installed; header only, so that the
// installed gnss library carries its own copy of the code). A number's digits are
// gathered as one integer and scaled by one power of ten: when the integer is at most 2^53
// and the power within 10^22, both are exact doubles, so the one rounded multiplication or
// division gives the correctly rounded value, the one strtod gives. Other numbers go
// through strtod itself.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace elvkit::decimal {

// Exponent forms a number may carry after its digits.
enum class Exponent {
  none,     // "[sign]digits[.digits]" only
  c,        // E or e, an optional sign, digits (as strtod reads them)
  letters,  // E, e, D or d, an optional sign, digits
  fortran,  // as letters, or a sign and digits with no letter ("0.4990633-269"), the form
            // Fortran writes for an exponent of three digits
};

// A number as read: its digits, the power of ten of its last digit and its sign.
struct Digits {
  std::uint64_t mantissa = 0;  // the digits as one integer, when count <= max_digits
  int count = 0;               // digits read, leading zeros included
  int exponent = 0;            // within +-max_exponent: further out no double is exact
  bool negative = false;
};

inline constexpr int max_digits = 19;        // every 19-digit integer fits in 64 bits
inline constexpr int max_exponent = 100000;  // exponents are clamped here, far past 10^±324

namespace detail {

inline bool is_digit(char c) {
  return static_cast<unsigned>(static_cast<unsigned char>(c) - unsigned{'0'}) <= 9;
}

// True at the end of bounded text; text without a bound ends at its first non-number
// character (a NUL at the latest), so the test costs nothing in the digit loops.
template <bool Bounded>
bool at_end(const char* p, const char* last) {
  if constexpr (Bounded) {
    return p == last;
  } else {
    (void)p;
    (void)last;
    return false;
  }
}

// Digits from p into mantissa, wrapping past 19 digits (the count tells).
template <bool Bounded>
const char* read_digits(const char* p, const char* last, std::uint64_t& mantissa) {
  for (; !at_end<Bounded>(p, last); ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};  // wraps below '0'
    if (digit > 9) return p;
    mantissa = mantissa * 10 + digit;
  }
  return p;
}

template <Exponent Form, bool Bounded>
const char* scan(const char* p, const char* last, Digits& d) {
  const bool negative = !at_end<Bounded>(p, last) && *p == '-';
  if (!at_end<Bounded>(p, last) && (*p == '-' || *p == '+')) ++p;
  std::uint64_t mantissa = 0;
  const char* const integer_begin = p;
  p = read_digits<Bounded>(p, last, mantissa);
  int count = static_cast<int>(p - integer_begin);  // a line holds far fewer than INT_MAX
  int decimals = 0;
  if (!at_end<Bounded>(p, last) && *p == '.') {
    const char* const fraction_begin = ++p;
    p = read_digits<Bounded>(p, last, mantissa);
    decimals = static_cast<int>(p - fraction_begin);
    count += decimals;
  }
  if (count == 0) return nullptr;
  d.mantissa = mantissa;
  d.count = count;
  d.exponent = -decimals;
  d.negative = negative;
  if constexpr (Form != Exponent::none) {
    if (at_end<Bounded>(p, last)) return p;
    const char c = *p;
    const bool letter = c == 'E' || c == 'e' || (Form != Exponent::c && (c == 'D' || c == 'd'));
    const bool bare_sign = Form == Exponent::fortran && (c == '-' || c == '+');
    if (!letter && !bare_sign) return p;
    const char* q = letter ? p + 1 : p;
    const bool exponent_negative = !at_end<Bounded>(q, last) && *q == '-';
    if (!at_end<Bounded>(q, last) && (*q == '-' || *q == '+')) ++q;
    if (at_end<Bounded>(q, last) || !is_digit(*q)) return p;  // the letter or sign ends it
    int exponent = 0;
    for (; !at_end<Bounded>(q, last) && is_digit(*q); ++q) {
      if (exponent < max_exponent) exponent = exponent * 10 + (*q - '0');
    }
    if (exponent > max_exponent) exponent = max_exponent;
    d.exponent += exponent_negative ? -exponent : exponent;
    return q;
  }
  return p;
}

}  // namespace detail

// Reads, from p up to last, an optional sign, digits with an optional point and an exponent
// of the given form. An exponent letter or sign with no digit after it is not part of the
// number. Returns the character after the number, or nullptr (d left alone) when there is
// no digit.
template <Exponent Form>
const char* scan(const char* p, const char* last, Digits& d) {
  return detail::scan<Form, true>(p, last, d);
}

// The same on text that ends with a NUL or any other character not part of the number.
template <Exponent Form>
const char* scan(const char* p, Digits& d) {
  return detail::scan<Form, false>(p, nullptr, d);
}

// The value of d when one exact operation gives it (see above), else nullopt. Numbers read
// in the form none have no positive power, so they take the division alone.
template <Exponent Form = Exponent::c>
std::optional<double> exact_value(const Digits& d) {
  // 10^0 to 10^22, every power of ten that is an exact double.
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int max_power = 22;
  constexpr std::uint64_t max_exact_integer = std::uint64_t{1} << 53;
  if (d.count > max_digits || d.mantissa > max_exact_integer || d.exponent < -max_power) {
    return std::nullopt;
  }
  const auto integer = static_cast<double>(d.mantissa);
  double magnitude = 0.0;
  if constexpr (Form == Exponent::none) {
    magnitude = integer / powers[-d.exponent];
  } else {
    if (d.exponent > max_power) return std::nullopt;
    magnitude = d.exponent < 0 ? integer / powers[-d.exponent] : integer * powers[d.exponent];
  }
  // The sign bit set without a branch: signs are as likely as not in coordinates.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                               (static_cast<std::uint64_t>(d.negative) << 63));
}

// strtod of the number text [begin, end) that scan read in the given form, once D or d is E
// and a letterless exponent has its E. Out of range: +-HUGE_VAL, or a signed zero or
// subnormal, as strtod gives.
inline double strtod_value(const char* begin, const char* end, Exponent form) {
  std::string text(begin, end);
  if (form == Exponent::letters || form == Exponent::fortran) {
    // strtod reads neither D nor a letterless exponent: written its way on the copy. After
    // the leading sign, a sign is an exponent's, and it follows a letter or none.
    for (std::size_t i = 1; i < text.size(); ++i) {
      char& c = text[i];
      if (c == 'D' || c == 'd') c = 'E';
      if ((c == '-' || c == '+') && text[i - 1] != 'E' && text[i - 1] != 'e') {
        text.insert(i, 1, 'E');
        break;
      }
    }
  }
  return std::strtod(text.c_str(), nullptr);
}

// The correctly rounded value of the number text [begin, end) that scan<Form> read into d:
// exact_value when one operation gives it, else strtod_value.
template <Exponent Form>
double value_of(const char* begin, const char* end, const Digits& d) {
  if (const auto v = exact_value<Form>(d)) return *v;
  return strtod_value(begin, end, Form);
}

}  // namespace elvkit::decimal
