#pragma once
// Exact number text for the filters: decimal numbers read bit for bit as strtod reads them,
// and doubles written byte for byte as printf("%.Nf") writes them, without the C library's
// per-call cost on the common forms. The printing is fixed.hpp's (header only, for the gnss
// library), compiled here once for the filters and the planner.

#include "elvkit/internal/fixed.hpp"

namespace elvkit::numtext {

// Characters parse_number(text, len) takes into account: a field never holds more.
inline constexpr int max_number_chars = 255;

// The number at the start of the NUL-terminated text, bit for bit what
// strtod(text, nullptr) returns (leading blanks, '+', hex, inf/nan, out-of-range values
// included), so 0 when there is none.
[[nodiscard]] double parse_number(const char* text);

// The same for the len characters from text (not NUL-terminated, len 0 to
// max_number_chars): strtod of those characters alone.
[[nodiscard]] double parse_number(const char* text, int len);

// A plain "[sign]digits[.digits]" number at the start of text whose value one exact division
// gives (at most 19 digits, an integer of at most 2^53 over 10^0 to 10^22): stores that
// value, bit for bit strtod's for those characters, and returns the character after them.
// Returns nullptr, value left alone, for anything else.
[[nodiscard]] const char* read_plain_number(const char* text, double& value);

// Decimals format_fixed takes: 0 to max_fixed_decimals (others are clamped into that range).
inline constexpr int max_fixed_decimals = fixed::max_decimals;
// Characters format_fixed writes at most: sign, the 309 integer digits of the largest
// double, point and decimals.
inline constexpr int max_fixed_chars = fixed::max_chars;

// Writes value to out exactly as printf("%.<decimals>f") prints it ("-0.0000", "-nan",
// "inf" included), without a terminating NUL, and returns the end of the text. out must have
// room for max_fixed_chars characters.
char* format_fixed(char* out, double value, int decimals);

// format_fixed(out, value, Decimals) with the count of decimals (0 to max_fixed_decimals)
// fixed at compile time: the same text, faster.
template <int Decimals>
char* format_fixed(char* out, double value);

extern template char* format_fixed<0>(char*, double);
extern template char* format_fixed<1>(char*, double);
extern template char* format_fixed<2>(char*, double);
extern template char* format_fixed<3>(char*, double);
extern template char* format_fixed<4>(char*, double);
extern template char* format_fixed<5>(char*, double);
extern template char* format_fixed<6>(char*, double);
extern template char* format_fixed<7>(char*, double);
extern template char* format_fixed<8>(char*, double);
extern template char* format_fixed<9>(char*, double);

}  // namespace elvkit::numtext
