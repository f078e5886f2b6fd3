#pragma once
// RINEX 2.x, 3.0x and 4.0x navigation files, plain or gzip-compressed, read into raw records:
// the satellite, the message type, the epoch as written and every numeric field in order.
// What the numbers mean is the ephemeris module's job; this one only reads text. Epochs
// stay as written, on the record's own time scale. Reentrant: a read keeps nothing outside
// its result, so threads may read files at once. Inputs are limited to max_input_bytes
// (limits.hpp), read and inflated.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/input.hpp"
#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

struct NavHeader {
  double version = 0.0;             // 2.01, 3.05, 4.02 ...
  char file_system = 'G';           // RINEX 3/4 system letter of the file, 'M' for mixed;
                                    // RINEX 2: 'G' (N files), 'R' (G files), 'E', 'J', ...
  std::optional<int> leap_seconds;  // GPS - UTC (s) from "LEAP SECONDS", when given
};

// One ephemeris record as written.
struct RawRecord {
  SatId sat;
  // RINEX 4: the message of the "> EPH" line. RINEX 2 and 3: the one the system's record
  // holds: LNAV (GPS, QZSS, NavIC), FDMA, SBAS, D2 for BeiDou GEO (C01-C05, C59-C63) and D1
  // for the others, I/NAV or F/NAV for Galileo by galileo_message() of its data sources.
  Message message = Message::unknown;
  // The record's epoch (toc for clock-and-orbit records, tb for GLONASS, the message time
  // for SBAS), as written, on the system's own time scale (GLONASS and SBAS records: UTC
  // for GLONASS, GPS for SBAS; BeiDou: BDT; Galileo: GST, which is on GPS time).
  Calendar epoch{0, 0, 0, 0, 0, 0.0};
  // Every numeric field after the epoch, in file order: the three clock fields of the
  // epoch line, then four per following line (blank fields as 0.0, absent trailing fields
  // of a short last line as 0.0). RINEX 2/3 "D" exponents are read as "E". The size is
  // always 3 + 4 * orbit_lines(...) of the record's layout: where a layout lets a writer
  // leave out its last line (RINEX 3 GLONASS: 3 or 4 lines), the absent line reads as 0.0.
  std::vector<double> values;
  std::string file;      // where it came from, for messages
  std::size_t line = 0;  // 1-based line of the epoch line
};

// Other RINEX 4 records (STO, EOP, ION), read for whoever needs them.
struct OtherRecord {
  std::string type;      // "STO", "EOP", "ION"
  SatId sat;             // prn 0 where the record names only the system ("> STO E   IFNV")
  std::size_t line = 0;  // 1-based line of the "> " line
  // Every field position of the lines after the "> " line, in file order, blank as 0.0:
  // STO the four of its second line; EOP and ION the three of the epoch line, then four
  // per following line.
  std::vector<double> values;
  std::string message;  // the message field as written, trimmed: "LNAV", "CNVX", "D1D2"
  // The epoch as written (the system's own time scale).
  Calendar epoch{0, 0, 0, 0, 0, 0.0};
  std::string text;  // STO: time offset code and UTC identifier, e.g. "BDUT UTC(NTSC)"
};

struct NavFile {
  std::string name;
  NavHeader header;
  std::vector<RawRecord> records;  // in file order
  std::vector<OtherRecord> others;
  std::vector<Problem> problems;  // malformed records skipped, with where and why
};

// Reads the file at path ("-" for standard input, named "-" in problems). gzip is detected
// by its magic bytes; concatenated gzip members are read one after the other. A truncated
// gzip stream keeps the whole lines before the cut, with a Problem. Throws InputError for
// a file that cannot be read at all: unopenable, unreadable, larger than 1 GiB, corrupt
// gzip, not a navigation file, or an unknown version or type.
[[nodiscard]] NavFile read_nav_file(const std::string& path);
// Reads navigation text (or gzip bytes) already in memory; name is used in problems and
// errors. Throws InputError as read_nav_file. each, when given, reads a long body in pieces
// at once: the same records, others and problems in the same order.
[[nodiscard]] NavFile parse_nav(std::string_view bytes, std::string name, const ForEach& each = {});

// Orbit lines after the epoch line of a record of system s and message m in a file of
// major version 2, 3 or 4; 0 where that version holds no such record.
[[nodiscard]] int orbit_lines(int major_version, System s, Message m);

// The message of a RINEX 2 or 3 Galileo record from its data-sources field (values[20]):
// I/NAV when bit 0 (E1-B) or bit 2 (E5b-I) is set, else F/NAV when bit 1 (E5a-I) is set;
// with none of the three, bit 8 (clock for E5a, E1) means F/NAV; anything else I/NAV.
[[nodiscard]] Message galileo_message(double data_sources);

// One 19-column field as RINEX writes numbers ("-1.234D-05", ".5E+01", "  12", and
// "0.4990633-269", an exponent of three digits with no letter): blank is 0.0; otherwise the
// correctly rounded value (what strtod gives for the text with D/d read as E), or nullopt
// when the text is not one decimal number between blanks or its value is not finite.
[[nodiscard]] std::optional<double> parse_field(std::string_view field);

}  // namespace elvkit::gnss
