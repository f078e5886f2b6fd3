#pragma once
// SP3 precise-orbit files: a writer of version d (positions and clocks, no velocities) and a
// reader of versions a to d, plain or gzip-compressed. Positions in km and clocks in
// microseconds, as the file holds them, so that what is read writes back to the same digits.
// Epochs are kept on the file's own time scale (Sp3Header::time_system, GPS in most files);
// PreciseOrbits (precise.hpp) turns them into GPS time. Reentrant: a read keeps nothing outside its
// result, so threads may read files at once; the writers only write to the stream given.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// The clock value that marks a missing clock (microseconds), and the largest clock the
// 14.6 field can hold apart from it.
inline constexpr double sp3_missing_clock_us = 999999.999999;
// The header's epoch count is a 7-digit field.
inline constexpr int sp3_max_epochs = 9999999;
// Years the header's fields hold: GPS week in 4 digits, MJD in 5 (up to 2132). Epochs of
// other years are not read, and the writer must not be given them.
inline constexpr int sp3_first_year = 1980;
inline constexpr int sp3_last_year = 2099;
// The header's satellite count is a 3-digit field.
inline constexpr std::size_t sp3_max_satellites = 999;
// The text of a comment line after "/* ": 80 columns less those three.
inline constexpr std::size_t sp3_comment_width = 77;

struct Sp3Header {
  char version = 'd';       // 'a' to 'd' as read; the writer always writes 'd'
  char pos_vel = 'P';       // as read: 'P' positions only, 'V' velocities too (not kept);
                            // the writer always writes 'P'
  Time start;               // first epoch, on the file's time scale
  int num_epochs = 0;       // as the header states it
  std::string data_used;    // up to 5 characters ("ORBIT", "u+U", ...)
  std::string coord_sys;    // up to 5 characters ("IGS20", "WGS84", ...)
  std::string orbit_type;   // up to 3 characters ("FIT", "EXT", "BCT", "HLM")
  std::string agency;       // up to 4 characters
  double interval_s = 0.0;  // epoch interval (s)
  // File type: the system letter when every satellite belongs to one system, 'M' when
  // mixed ('L' for low orbiters as read). The writer derives it from sats.
  char file_type = 'M';
  std::string time_system = "GPS";
  std::vector<SatId> sats;    // in header order
  std::vector<int> accuracy;  // per satellite: accuracy 2^n mm, 0 unknown; same size as sats
  std::vector<std::string> comments;  // text after "/* ", cut to sp3_comment_width
};

// A position in km, ECEF of the file's coordinate system.
struct Sp3Position {
  double x_km = 0.0, y_km = 0.0, z_km = 0.0;
};

// One satellite at one epoch. A position or clock the file marks as bad or absent
// (0.000000 km in all three coordinates, 999999.999999 us) is nullopt.
struct Sp3Entry {
  SatId sat;
  std::optional<Sp3Position> pos;
  std::optional<double> clock_us;  // satellite clock offset (microseconds)
};

struct Sp3Epoch {
  Time t;  // on the file's time scale
  std::vector<Sp3Entry> sats;
};

struct Sp3File {
  std::string name;
  Sp3Header header;
  std::vector<Sp3Epoch> epochs;
  std::vector<Problem> problems;  // lines skipped or header fields not understood
  bool has_eof = false;           // the "EOF" line was there (a truncated file lacks it)
};

// Reads the SP3 file at path ("-" for standard input); gzip is detected by its magic bytes.
// Throws InputError for a file that cannot be read at all: unopenable, unreadable, larger
// than 1 GiB, corrupt gzip, empty or not SP3.
[[nodiscard]] Sp3File read_sp3_file(const std::string& path);
// Reads SP3 text (or gzip bytes) already in memory; name is used in problems and errors.
[[nodiscard]] Sp3File parse_sp3(std::string_view bytes, std::string name);

// The header lines, everything before the first epoch, as version d. The epoch count, start
// and file type are written as h holds them except file_type, which follows h.sats. Fields
// longer than their columns are cut; satellites beyond sp3_max_satellites are not written.
void write_sp3_header(std::ostream& os, const Sp3Header& h);
// One epoch line and a position-and-clock line per entry, missing values as the file
// marks them. Positions or clocks too large for their field are written as missing. A real
// coordinate within 0.5 mm of zero is written as +-0.000001 km, never as the 0.000000 that
// marks a missing position.
void write_sp3_epoch(std::ostream& os, const Sp3Epoch& e);
// The same lines appended to out, for epochs made side by side and written in turn.
void append_sp3_epoch(std::string& out, const Sp3Epoch& e);
// The closing "EOF" line.
void write_sp3_end(std::ostream& os);
// A whole file: the header with its epoch count taken from f.epochs and its start from the
// first epoch (when there is one), the epochs, then "EOF".
void write_sp3(std::ostream& os, const Sp3File& f);

// The SP3 file type letter for a list of satellites: their system's letter when they all
// belong to one, else 'M'.
[[nodiscard]] char sp3_file_type(const std::vector<SatId>& sats);

}  // namespace elvkit::gnss
