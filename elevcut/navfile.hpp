#pragma once
// The program-wide store of broadcast ephemerides and the RINEX 2 navigation file reader
// that fills it.
#include <array>
#include <cstdio>

namespace elvkit::elevcut::navfile {

inline constexpr int max_prn = 32;              // GPS PRNs 1 to 32
inline constexpr int max_records_per_prn = 20;  // a day of two-hourly uploads, with room to spare
inline constexpr int values_per_record = 32;    // 8 lines of 4 numbers

// Positions in NavRecord::value, in RINEX 2 navigation order (units as RINEX writes them).
namespace idx {
inline constexpr int toc = 0;  // time of clock, s from the start of the record's week (computed)
inline constexpr int af0 = 1;  // clock bias, s
inline constexpr int af1 = 2;  // clock drift, s/s
inline constexpr int af2 = 3;  // clock drift rate, s/s^2
inline constexpr int iode = 4;
inline constexpr int crs = 5;         // m
inline constexpr int delta_n = 6;     // rad/s
inline constexpr int m0 = 7;          // rad
inline constexpr int cuc = 8;         // rad
inline constexpr int ecc = 9;         // eccentricity
inline constexpr int cus = 10;        // rad
inline constexpr int sqrt_a = 11;     // sqrt(m)
inline constexpr int toe = 12;        // s of GPS week
inline constexpr int cic = 13;        // rad
inline constexpr int omega0 = 14;     // rad
inline constexpr int cis = 15;        // rad
inline constexpr int i0 = 16;         // rad
inline constexpr int crc = 17;        // m
inline constexpr int omega = 18;      // argument of perigee, rad
inline constexpr int omega_dot = 19;  // rad/s
inline constexpr int idot = 20;       // rad/s
inline constexpr int l2_codes = 21;
inline constexpr int gps_week = 22;  // GPS week of toe, as a real
inline constexpr int l2p_flag = 23;
inline constexpr int accuracy = 24;  // m
inline constexpr int health = 25;
inline constexpr int tgd = 26;  // s
inline constexpr int iodc = 27;
inline constexpr int ttm = 28;           // transmission time of message, s of the record's week
inline constexpr int fit_interval = 29;  // h
}  // namespace idx

// One broadcast ephemeris of one satellite.
struct NavRecord {
  int week;  // GPS week of the record: value[gps_week] cut toward zero, clamped to int
  std::array<double, values_per_record> value;
};

// All ephemerides of the run. Slot p - 1 holds PRN p, ascending in transmission time.
struct NavStore {
  std::array<std::array<NavRecord, max_records_per_prn>, max_prn> records{};
  std::array<int, max_prn> record_count{};
  std::array<int, max_prn> selected{};  // written by the selection only; -1 when none qualified
  int current_week = -1;  // week of the last complete record read; -1 until there is one
};

// The one store of the program.
extern NavStore nav_store;

// Reads a RINEX 2 navigation file from in to its end (or until a slot overflows) into
// nav_store, writing progress and summary messages to stderr. Does not close in. Records
// with a PRN outside 1 to 32 are dropped without changing current_week.
void read_rinex_nav(std::FILE* in);

// atof of text after turning every exponent letter D or d into E.
[[nodiscard]] double rinex_atof(const char* text);

// True when the current line holds label from column 61 on (label's length compared). A
// line that ends before the whole label gives false.
[[nodiscard]] bool header_label_is(const char* label);

}  // namespace elvkit::elevcut::navfile
