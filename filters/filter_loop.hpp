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

}  // namespace elvkit::filters
