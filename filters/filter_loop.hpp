#pragma once
// The two coordinate filters: their loops (one input line in, one converted line out) and
// the program around them.
#include <array>
#include <cstdio>

namespace elvkit::filters {

// Help texts, written in this order to standard output when a filter gets any argument.
inline constexpr std::array<const char*, 4> geo2ecf_help = {
    "geo2ecf - convert LAT/LON/HGT into XYZ.\n", "\n", "usage: geo2ecf <in >out\n", "\n"};
inline constexpr std::array<const char*, 4> ecf2geo_help = {
    "ecf2geo - convert XYZ into LAT/LON/HGT.\n", "\n", "usage: ecf2geo <in >out\n", "\n"};

using HelpText = std::array<const char*, 4>;
using Loop = void (*)(std::FILE* in, std::FILE* out);

// Converts every line of in ("time,lat deg,lon deg,hgt m[,rest]") into
// "time,X,Y,Z,rest" on out (ECEF metres, WGS-84) until the end of in or a read error.
// Missing or unreadable numbers count as 0; nothing is validated or reported.
void run_geo2ecf(std::FILE* in, std::FILE* out);

// Converts every line of in ("time,X,Y,Z[,rest]", ECEF metres) into
// "time,lat deg,lon deg,hgt m,rest" on out until the end of in or a read error.
void run_ecf2geo(std::FILE* in, std::FILE* out);

// A whole filter program: with any argument (argc > 1) the help text on stdout and no
// input read; else every line of stdin through loop to stdout, both through 64 KiB buffers.
// Returns the exit status, from progexit::finish(program, 0).
[[nodiscard]] int run_program(int argc, const char* program, const HelpText& help, Loop loop);

}  // namespace elvkit::filters
