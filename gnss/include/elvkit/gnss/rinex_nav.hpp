#pragma once
// RINEX 2.x, 3.0x and 4.0x navigation files, plain or gzip-compressed, read into raw records:
// the satellite, the message type, the epoch as written and every numeric field in order.
// What the numbers mean is the ephemeris module's job; this one only reads text.
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// One problem met while reading: the file, the 1-based line, and what.
struct Problem {
  std::string file;
  std::size_t line = 0;
  std::string what;
};
// "file:line: what".
[[nodiscard]] std::string to_string(const Problem& p);

struct NavHeader {
  double version = 0.0;             // 2.01, 3.05, 4.02 ...
  char file_system = 'G';           // RINEX 3/4 system letter of the file, 'M' for mixed;
                                    // RINEX 2: 'G' (N files), 'R' (G files), 'E', 'J', ...
  std::optional<int> leap_seconds;  // GPS - UTC (s) from "LEAP SECONDS", when given
};

// One ephemeris record as written.
struct RawRecord {
  SatId sat;
  Message message = Message::unknown;
  // The record's epoch (toc for clock-and-orbit records, tb for GLONASS, the message time
  // for SBAS), as written, on the system's own time scale (GLONASS and SBAS records: UTC
  // for GLONASS, GPS for SBAS; BeiDou: BDT; Galileo: GST, which is on GPS time).
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  // Every numeric field after the epoch, in file order: the three clock fields of the
  // epoch line, then four per following line (blank fields as 0.0, absent trailing fields
  // of a short last line as 0.0). RINEX 2/3 "D" exponents are read as "E".
  std::vector<double> values;
  std::string file;      // where it came from, for messages
  std::size_t line = 0;  // 1-based line of the epoch line
};

// Other RINEX 4 records (STO, EOP, ION), kept as text for whoever needs them.
struct OtherRecord {
  std::string type;  // "STO", "EOP", "ION"
  SatId sat;
  std::size_t line = 0;
  std::vector<double> values;
};

struct NavFile {
  std::string name;
  NavHeader header;
  std::vector<RawRecord> records;  // in file order
  std::vector<OtherRecord> others;
  std::vector<Problem> problems;  // malformed records skipped, with where and why
};

// Thrown for a file that cannot be read at all: unopenable, unreadable, corrupt gzip,
// not a navigation file, or an unknown version or type. what() is "name: reason".
struct NavError : std::exception {
  explicit NavError(std::string m) : msg(std::move(m)) {}
  const char* what() const noexcept override { return msg.c_str(); }
  std::string msg;
};

// Reads the file at path ("-" for standard input). gzip is detected by its magic bytes.
[[nodiscard]] NavFile read_nav_file(const std::string& path);
// Reads navigation text (or gzip bytes) already in memory; name is used in problems.
[[nodiscard]] NavFile parse_nav(std::string_view bytes, std::string name);

}  // namespace elvkit::gnss
