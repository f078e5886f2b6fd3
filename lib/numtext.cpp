#include "elvkit/internal/numtext.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elvkit/internal/decimal.hpp"
#include "elvkit/internal/fixed.hpp"

namespace elvkit::numtext {

template <int Decimals>
char* format_fixed(char* out, double value) {
  return fixed::format<Decimals>(out, value);
}

template char* format_fixed<0>(char*, double);
template char* format_fixed<1>(char*, double);
template char* format_fixed<2>(char*, double);
template char* format_fixed<3>(char*, double);
template char* format_fixed<4>(char*, double);
template char* format_fixed<5>(char*, double);
template char* format_fixed<6>(char*, double);
template char* format_fixed<7>(char*, double);
template char* format_fixed<8>(char*, double);
template char* format_fixed<9>(char*, double);

char* format_fixed(char* out, double value, int decimals) {
  using Formatter = char* (*)(char*, double);
  static constexpr std::array<Formatter, max_fixed_decimals + 1> formatters = {
      format_fixed<0>, format_fixed<1>, format_fixed<2>, format_fixed<3>, format_fixed<4>,
      format_fixed<5>, format_fixed<6>, format_fixed<7>, format_fixed<8>, format_fixed<9>};
  const auto d = static_cast<std::size_t>(std::clamp(decimals, 0, max_fixed_decimals));
  return formatters[d](out, value);
}

namespace {

// True when a plain number that ends at end is the whole number strtod reads: not when an
// exponent or the x of a hex prefix follows.
bool plain_number_ends_at(const char* end) {
  return *end != 'e' && *end != 'E' && *end != 'x' && *end != 'X';
}

// A plain "[sign]digits[.digits]" number at the start of text, with its value when one exact
// operation gives it; nullptr (value left alone) otherwise.
template <bool Bounded>
const char* read_plain_decimal(const char* text, const char* last, double& value) {
  decimal::Digits digits;
  const char* const end = Bounded ? decimal::scan<decimal::Exponent::none>(text, last, digits)
                                  : decimal::scan<decimal::Exponent::none>(text, digits);
  if (end == nullptr) return nullptr;
  const auto exact = decimal::exact_value<decimal::Exponent::none>(digits);
  if (!exact) return nullptr;
  value = *exact;
  return end;
}

}  // namespace

// The plain decimal forms on the fast path, everything else (blanks, exponents, hex, inf,
// nan, long digit strings, out-of-range values) through strtod itself.
double parse_number(const char* text) {
  double plain = 0.0;
  const char* end = read_plain_decimal<false>(text, nullptr, plain);
  if (end != nullptr && plain_number_ends_at(end)) return plain;
  return std::strtod(text, nullptr);
}

const char* read_plain_number(const char* text, double& value) {
  return read_plain_decimal<false>(text, nullptr, value);
}

double parse_number(const char* text, int len) {
  double plain = 0.0;
  const int n = std::clamp(len, 0, max_number_chars);
  // Only the field's own characters count, as in strtod of a copy of them.
  const char* const last = text + n;
  const char* const end = read_plain_decimal<true>(text, last, plain);
  if (end != nullptr && (end == last || plain_number_ends_at(end))) return plain;
  std::array<char, max_number_chars + 1> copy;
  std::memcpy(copy.data(), text, static_cast<std::size_t>(n));
  copy[static_cast<std::size_t>(n)] = '\0';
  return std::strtod(copy.data(), nullptr);
}

}  // namespace elvkit::numtext
