#pragma once
// Exact fixed-point text, for the tree's own writers (not installed; header only, so that the
// installed gnss library carries its own copy of the code, as with decimal.hpp): a double
// written byte for byte as printf("%.Nf") writes it, without the C library's per-call cost
// on the common magnitudes.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace elvkit::fixed {

// Decimals format takes: 0 to max_decimals.
inline constexpr int max_decimals = 9;
// Characters format writes at most: sign, the 309 integer digits of the largest double,
// point and decimals.
inline constexpr int max_chars = 1 + 309 + 1 + max_decimals;

namespace detail {

// 128-bit products for the exact decimal scaling in format (a GCC/Clang extension).
__extension__ using Uint128 = unsigned __int128;

inline constexpr std::array<std::uint64_t, max_decimals + 1> powers_of_ten = {
    1ULL,      10ULL,      100ULL,      1000ULL,      10000ULL,
    100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL};

// Largest magnitude the integer path of format takes per number of decimals. Below
// 2^(53 - decimals), and never above 2^52, a double has at least decimals fractional bits
// and at least one, so the narrow shift in format is at least 0 and the wide one at
// least 1; below 1e18 / 10^decimals the scaled value fits in 64 bits.
inline constexpr std::array<double, max_decimals + 1> integer_path_limits = {
    0x1p52, 0x1p52, 0x1p51, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9};

// Up to this many decimals the mantissa times 5^decimals fits in 64 bits (2^53 * 5^4 <
// 2^63), so format needs no 128-bit product.
inline constexpr int max_narrow_decimals = 4;
inline constexpr std::array<std::uint64_t, max_narrow_decimals + 1> powers_of_five = {1, 5, 25, 125,
                                                                                      625};

// Shifts from this on leave nothing: the scaled mantissa is below 2^83 and half a unit
// after the shift is at least 2^100.
inline constexpr int max_scaling_shift = 101;

// Decimal digits are made eight at a time in one 64-bit word, the first digit in the
// lowest byte ("string order"), and stored with one 8-byte write. Every such write stays
// inside the caller's room: the integer path's text is at most 27 characters (sign, 16
// integer digits, point, 9 decimals) and the room is max_chars.
inline constexpr int word_digits = 8;
inline constexpr std::uint64_t ten_to_the_8 = 100000000ULL;
inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030ULL;

// The eight decimal digits of value (below 10^8, zero-padded) as ASCII in string order:
// split into two four-digit halves, each half into two pairs, each pair into two digits,
// every step in all lanes of the word at once. The multipliers divide exactly in the
// ranges the lanes hold (10486 / 2^20 for x / 100 below 10^4, 103 / 2^10 for x / 10
// below 100), and no lane's product reaches the next lane.
inline constexpr std::uint64_t eight_digits(std::uint64_t value) {
  std::uint64_t x = (value / 10000) | ((value % 10000) << 32);  // 32-bit lanes: 4 digits
  std::uint64_t q = ((x * 10486) >> 20) & 0x0000007F0000007FULL;
  x = q | ((x - q * 100) << 16);  // 16-bit lanes: 2 digits
  q = ((x * 103) >> 10) & 0x000F000F000F000FULL;
  x = q | ((x - q * 10) << 8);  // bytes: 1 digit
  return x + ascii_zeros;
}

// Stores the word's eight characters at out, in string order.
inline void store_word(char* out, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < word_digits; ++i)
      swapped = (swapped << 8) | ((w >> (8 * i)) & 0xff);
    w = swapped;
  }
  std::memcpy(out, &w, sizeof w);
}

// The last count (1 to 8) digits of eight_digits(value) at out; returns out + count.
inline char* write_last_digits(char* out, std::uint64_t value, int count) {
  store_word(out, eight_digits(value) >> (8 * (word_digits - count)));
  return out + count;
}

// 10^0 to 10^19, every power of ten below 2^64.
inline constexpr std::array<std::uint64_t, 20> powers_of_ten_u64 = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t p = 1;
  for (std::uint64_t& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();

// Number of decimal digits of value (1 for 0).
inline int digit_count(std::uint64_t value) {
  const std::uint64_t v = value | 1;
  const int bits = 64 - std::countl_zero(v);
  const int guess = (bits * 1233) >> 12;  // 1233 / 4096 is log10(2) from below: 0 to 19
  return guess + (v >= powers_of_ten_u64[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The digits of value (below 10^16) without leading zeros, one 0 for 0; returns the end.
inline char* write_digits(char* out, std::uint64_t value) {
  const int count = digit_count(value);
  if (count <= word_digits) return write_last_digits(out, value, count);
  out = write_last_digits(out, value / ten_to_the_8, count - word_digits);
  return write_last_digits(out, value % ten_to_the_8, word_digits);
}

// Exactly Count digits of value (value < 10^Count, zero-padded), Count 1 to 9.
template <int Count>
inline char* write_padded_digits(char* out, std::uint64_t value) {
  static_assert(Count >= 1 && Count <= word_digits + 1);
  if constexpr (Count <= word_digits) {
    return write_last_digits(out, value, Count);
  } else {
    *out++ = static_cast<char>('0' + value / ten_to_the_8);
    return write_last_digits(out, value % ten_to_the_8, word_digits);
  }
}

inline char* write_text(char* out, const char* text) {
  const std::size_t len = std::strlen(text);
  std::memcpy(out, text, len);
  return out + len;
}

// Large magnitudes, where the integer path would overflow, are rare: printf itself.
inline char* format_with_printf(char* out, double value, int decimals) {
  std::array<char, max_chars + 1> text;  // snprintf adds a NUL
  const int len = std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  const auto count = static_cast<std::size_t>(std::clamp(len, 0, max_chars));
  std::memcpy(out, text.data(), count);
  return out + count;
}

}  // namespace detail

// Writes value to out exactly as printf("%.<Decimals>f") prints it ("-0.0000", "-nan",
// "inf" included), without a terminating NUL, and returns the end of the text. out must have
// room for max_chars characters. The decimals are fixed at compile time, so that the
// divisions by powers of ten become multiplications.
template <int Decimals>
char* format(char* out, double value) {
  static_assert(Decimals >= 0 && Decimals <= max_decimals);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;  // printf shows the sign of -0.0 and of -nan
  if (std::isnan(value)) return detail::write_text(out, negative ? "-nan" : "nan");
  if (std::isinf(value)) return detail::write_text(out, negative ? "-inf" : "inf");

  constexpr auto d = static_cast<std::size_t>(Decimals);
  if (std::fabs(value) >= detail::integer_path_limits[d])
    return detail::format_with_printf(out, value, Decimals);

  // |value| = mantissa * 2^-shift exactly; scale by 10^Decimals, then round the shifted-out
  // part half to even, as printf rounds the exact binary value. The rounding is an addition
  // before the shift, not a branch (the cut part is as likely above half as below): adding
  // half - 1, and one more when the kept part is odd, carries into the kept part exactly
  // when the cut part is above half, or at half with an odd kept part.
  const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t mantissa = biased_exponent == 0 ? fraction : fraction | (1ULL << 52);
  const int shift = biased_exponent == 0 ? 1074 : 1075 - biased_exponent;  // >= 1 here
  std::uint64_t scaled = 0;
  if constexpr (Decimals <= detail::max_narrow_decimals) {
    // 10^d = 5^d * 2^d: the mantissa times 5^d fits in 64 bits, and 2^d shortens the shift,
    // which stays at 0 or more below integer_path_limits.
    const int narrow_shift = shift - Decimals;
    if (narrow_shift < 64) {  // from 64 on, nothing is left and the rest is below half
      const std::uint64_t product = mantissa * detail::powers_of_five[d];
      const std::uint64_t half = (std::uint64_t{1} << narrow_shift) >> 1;  // 0: nothing cut
      const std::uint64_t odd = (product >> narrow_shift) & 1;
      // product + 2^63 stays below 2^64: product is below 2^53 * 5^4 < 2^63.
      scaled = (product + (half == 0 ? 0 : half - 1 + odd)) >> narrow_shift;
    }
  } else if (shift < detail::max_scaling_shift) {
    const detail::Uint128 product =
        static_cast<detail::Uint128>(mantissa) * detail::powers_of_ten[d];
    const detail::Uint128 half = static_cast<detail::Uint128>(1) << (shift - 1);
    const detail::Uint128 odd = (product >> shift) & 1;
    scaled = static_cast<std::uint64_t>((product + (half - 1 + odd)) >> shift);
  }

  // Signs are as likely as not in coordinates: written without a branch.
  *out = '-';
  out += negative ? 1 : 0;
  out = detail::write_digits(out, scaled / detail::powers_of_ten[d]);
  if constexpr (Decimals > 0) {
    *out++ = '.';
    out = detail::write_padded_digits<Decimals>(out, scaled % detail::powers_of_ten[d]);
  }
  return out;
}

}  // namespace elvkit::fixed
