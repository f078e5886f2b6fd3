#pragma once
// The loops of the two coordinate filters: one input line in, one converted line out.
#include <array>
#include <cstdio>

namespace elvkit::filters {

// Help texts, written in this order to standard output when a filter gets any argument.
inline constexpr std::array<const char*, 4> geo2ecf_help = {
    "geo2ecf - convert LAT/LON/HGT into XYZ.\n", "\n", "usage: geo2ecf <in >out\n", "\n"};
inline constexpr std::array<const char*, 4> ecf2geo_help = {
    "ecf2geo - convert XYZ into LAT/LON/HGT.\n", "\n", "usage: ecf2geo <in >out\n", "\n"};

// Writes the help text of geo2ecf (or ecf2geo) to out.
void print_geo2ecf_help(std::FILE* out);
void print_ecf2geo_help(std::FILE* out);

// Converts every line of in ("time,lat deg,lon deg,hgt m[,rest]") into
// "time,X,Y,Z,rest" on out (ECEF metres, WGS-84) until the end of in or a read error.
// Missing or unreadable numbers count as 0; nothing is validated or reported.
void run_geo2ecf(std::FILE* in, std::FILE* out);

// Converts every line of in ("time,X,Y,Z[,rest]", ECEF metres) into
// "time,lat deg,lon deg,hgt m,rest" on out until the end of in or a read error.
void run_ecf2geo(std::FILE* in, std::FILE* out);

// Flushes stdout; when that or an earlier write failed (a full disk, say), writes
// "<program>: cannot write standard output: <reason>" to stderr and returns 2, else 0.
[[nodiscard]] int finish_output(const char* program);

// The number at the start of the NUL-terminated text, bit for bit what
// strtod(text, nullptr) returns (leading blanks, '+', hex, inf/nan, out-of-range values
// included), so 0 when there is none.
[[nodiscard]] double parse_number(const char* text);

// Decimals format_fixed takes: 0 to max_fixed_decimals (others are clamped into that range).
inline constexpr int max_fixed_decimals = 9;
// Characters format_fixed writes at most: sign, the 309 integer digits of the largest
// double, point and decimals.
inline constexpr int max_fixed_chars = 1 + 309 + 1 + max_fixed_decimals;

// Writes value to out exactly as printf("%.<decimals>f") prints it ("-0.0000", "-nan",
// "inf" included), without a terminating NUL, and returns the end of the text. out must have
// room for max_fixed_chars characters.
char* format_fixed(char* out, double value, int decimals);

}  // namespace elvkit::filters
