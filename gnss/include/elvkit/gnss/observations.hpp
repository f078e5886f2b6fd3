#pragma once
// RINEX observation files 2.10, 2.11, 3.00-3.05 and 4.00-4.02, read into arrays: per
// observation code an (epochs x satellites) array of values with the loss-of-lock and
// signal-strength arrays beside it. The version is told by content. Reentrant: a read keeps
// nothing outside its result, so threads may read files at once; options.each spreads one
// read over the caller's threads with the same result. Inputs are limited to
// max_input_bytes (limits.hpp), read and decompressed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "elvkit/gnss/input.hpp"
#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// The time scale a file writes its epochs on (TIME OF FIRST OBS, or the file's system when
// that does not name one). Epochs are handed out in GPS time whatever it is.
enum class ObsTimeSystem : char {
  gps,      // "GPS"
  glonass,  // "GLO": UTC(SU), turned into GPS time with the header's leap seconds or the table
  galileo,  // "GAL": steered to GPS time, taken as it
  beidou,   // "BDT": GPS time - 14 s
  qzss,     // "QZS": taken as GPS time
  navic,    // "IRN": taken as GPS time
  utc,      // "UTC" (seen in some writers' files): as GLONASS
};
// "GPS", "GLO", "GAL", "BDT", "QZS", "IRN", "UTC".
[[nodiscard]] std::string_view to_string(ObsTimeSystem ts);

// A header epoch (TIME OF FIRST OBS, TIME OF LAST OBS) as written and in GPS time.
struct ObsHeaderTime {
  Calendar written;  // the fields as the file writes them, on its time system
  ObsTimeSystem system = ObsTimeSystem::gps;  // the record's own time system field
  Time gps;                                   // the same instant in GPS time
};

// The observation codes of one system, in the order the file's records hold them. RINEX 3/4
// codes have three characters ("C1C", "L2W"); RINEX 2 codes are kept as written, two
// characters ("C1", "L1", "P2", "S1"), and its one list applies to every system.
struct ObsTypes {
  System system = System::gps;
  std::vector<std::string> codes;
};

// A GLONASS slot and its frequency channel (GLONASS SLOT / FRQ #), k in -7..+6.
struct GlonassSlot {
  int slot = 0;
  int frequency = 0;
};

// A phase shift correction (SYS / PHASE SHIFT): cycles added to code's phases of sats (all
// of the system's satellites when sats is empty).
struct PhaseShift {
  System system = System::gps;
  std::string code;
  double cycles = 0.0;
  std::vector<SatId> sats;
};

// A scale factor (SYS / SCALE FACTOR): the file writes codes' values of system multiplied
// by factor (1, 10, 100 or 1000); every code of the system when codes is empty. The arrays
// hold the values divided back.
struct ScaleFactor {
  System system = System::gps;
  int factor = 1;
  std::vector<std::string> codes;
};

// A GLONASS code-phase bias (GLONASS COD/PHS/BIS): code ("C1C", "C1P", "C2C", "C2P") and
// metres.
struct GlonassBias {
  std::string code;
  double bias_m = 0.0;
};

struct ObsHeader {
  double version = 0.0;  // 2.10, 2.11, 3.04, 4.02 ...
  char file_type = 'O';  // always 'O' for what is read
  // The file's system letter: 'G', 'R', 'E', 'C', 'J', 'I', 'S' or 'M' (mixed); a blank in
  // RINEX 2 is 'G'.
  char file_system = 'G';
  std::string program, run_by, date;  // PGM / RUN BY / DATE, trimmed
  std::string marker_name;            // trimmed, empty when absent
  std::string marker_number;
  std::string marker_type;  // RINEX 3/4 MARKER TYPE ("GEODETIC", ...)
  std::string observer, agency;
  std::string receiver_number, receiver_type, receiver_version;
  std::string antenna_number, antenna_type;
  // APPROX POSITION XYZ: ECEF metres; nullopt when absent or all zero (unknown).
  std::optional<Ecef> approx_position;
  // ANTENNA: DELTA H/E/N, metres: height of the antenna reference point above the marker,
  // and its east and north eccentricities; 0 when absent.
  double antenna_height_m = 0.0, antenna_east_m = 0.0, antenna_north_m = 0.0;
  // Per system the codes its records hold, in header order. RINEX 2: one entry per system
  // with the one list (all seven systems).
  std::vector<ObsTypes> obs_types;
  std::optional<double> interval_s;  // INTERVAL (s)
  std::optional<ObsHeaderTime> first_obs, last_obs;
  ObsTimeSystem time_system = ObsTimeSystem::gps;  // of every epoch of the file
  std::vector<GlonassSlot> glonass_slots;          // in header order
  std::vector<PhaseShift> phase_shifts;
  std::vector<GlonassBias> glonass_biases;
  std::vector<ScaleFactor> scale_factors;
  std::string signal_strength_unit;   // SIGNAL STRENGTH UNIT ("DBHZ"), empty when absent
  std::optional<int> leap_seconds;    // GPS - UTC (s) from LEAP SECONDS
  std::vector<std::string> comments;  // COMMENT texts, trailing blanks cut
  std::size_t lines = 0;              // header lines, END OF HEADER included

  // The codes of system s, empty when the file has none for it.
  [[nodiscard]] const std::vector<std::string>& codes(System s) const;
};

namespace detail {
// The storage of the observation arrays: large blocks are mapped from the system and
// unmapped when freed, so that an array freed gives its memory back at once (a join of
// files frees each part as it is copied). Throws std::bad_alloc.
[[nodiscard]] void* obs_allocate(std::size_t bytes);
void obs_deallocate(void* p, std::size_t bytes) noexcept;
}  // namespace detail

// An allocator that leaves new elements of a trivial type unset (default-initialised): the
// reader writes every element itself, piece by piece, so that an array's memory is first
// touched where it is filled and the text read is let go meanwhile.
template <typename T>
struct DefaultInitAllocator {
  using value_type = T;
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  [[nodiscard]] T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::obs_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::obs_deallocate(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  friend bool operator==(const DefaultInitAllocator&, const DefaultInitAllocator<U>&) noexcept {
    return true;
  }
};
// The arrays of ObsSignal: a std::vector in all but its allocator.
template <typename T>
using ObsArray = std::vector<T, DefaultInitAllocator<T>>;

// The values of one observation code: three arrays of n_epochs x n_sats elements, row-major
// (epoch i, satellite j at i * n_sats + j), in ObsData's epoch and satellite order.
// Values are as written (code m, phase cycles, Doppler Hz, strength in the header's unit);
// a blank field, a satellite whose system lacks the code and a satellite not in the epoch are
// NaN. lli: loss-of-lock indicator 0-7 (0: blank or none); ssi: signal strength 1-9
// (0: blank).
struct ObsSignal {
  std::string code;
  ObsArray<double> values;
  ObsArray<std::uint8_t> lli;
  ObsArray<std::uint8_t> ssi;
};

// An event epoch (flags 2 to 5), where it stood in the file and what it said. Header
// records after it (flags 3 and 4 bring them) apply from the next epoch on: header is the
// header in force after the event (the one before it with the records applied), nullopt
// when no record came with it. ObsData::header stays the file's own header.
struct ObsEvent {
  int flag = 0;                      // 2 moving antenna, 3 new site, 4 header records, 5 external
  std::optional<Time> time;          // GPS time; nullopt when the epoch line leaves it blank
  std::size_t line = 0;              // 1-based line of the epoch line
  std::size_t next_epoch = 0;        // index into ObsData::time of the first epoch after the event
  std::vector<std::string> records;  // the lines that followed, trailing blanks cut
  std::optional<ObsHeader> header;
};

// One value of a cycle slip record epoch (flag 6): the satellite, code and value written,
// with its loss-of-lock and strength digits.
struct ObsSlip {
  Time time;  // GPS time of the record epoch
  std::size_t line = 0;
  SatId sat;
  std::string code;
  double value = 0.0;
  std::uint8_t lli = 0, ssi = 0;
};

struct ObsData {
  std::string name;  // the file's name as given, for messages
  ObsHeader header;
  // Per epoch (flags 0 and 1, in file order): the GPS time, the flag (1: a power failure
  // before the epoch) and the receiver clock offset (s; NaN when not written).
  std::vector<Time> time;
  std::vector<std::uint8_t> flag;
  std::vector<double> clock_offset_s;
  std::vector<SatId> sats;         // every satellite that has an epoch, sorted
  std::vector<ObsSignal> signals;  // one per code of any system, in the order codes appear
  std::vector<ObsEvent> events;
  std::vector<ObsSlip> slips;
  std::vector<Problem> problems;  // damaged epochs skipped, a cut, header fields not read

  [[nodiscard]] std::size_t n_epochs() const { return time.size(); }
  [[nodiscard]] std::size_t n_sats() const { return sats.size(); }
  // The signal of code, nullptr when no system has it.
  [[nodiscard]] const ObsSignal* signal(std::string_view code) const;
  // The column of sat in the arrays, nullopt when it has no epoch.
  [[nodiscard]] std::optional<std::size_t> sat_index(SatId sat) const;
};

struct ObsReadOptions {
  // Spreads the body over the caller's threads (split at epoch lines); empty: one thread.
  ForEach each;
  // Satellites of these systems only; empty: all.
  std::vector<System> systems;
  // These codes only (as the file writes them); empty: all.
  std::vector<std::string> codes;
};

// Reads the observation file at path ("-" for standard input, named "-" in problems):
// plain, gzip, Unix compress, bzip2 or xz, and compact RINEX, told by content. A damaged
// epoch is a Problem (file, line, what) and reading goes on at the next epoch line; a file
// cut short keeps every whole epoch before the cut, with a Problem. Throws InputError for
// a file that cannot be read at all: unopenable, unreadable, larger than 1 GiB, a
// compression that cannot be trusted, not an observation file, an unknown version, or a
// header without observation types or END OF HEADER.
[[nodiscard]] ObsData read_obs_file(const std::string& path, const ObsReadOptions& options = {});
// Reads observation bytes already in memory (plain, compressed or compact, as
// read_obs_file); name is used in problems and errors. Throws InputError as read_obs_file.
[[nodiscard]] ObsData parse_obs(std::string_view bytes, std::string name,
                                const ObsReadOptions& options = {});
// Reads plain RINEX text that the caller hands over (read_obs_text's, say): as parse_obs,
// but the text's memory is given back piece by piece as it is read, so that the text and
// the arrays are not held whole at once. text is left empty.
[[nodiscard]] ObsData parse_obs_text(std::string&& text, std::string name,
                                     const ObsReadOptions& options = {});

// Several readings joined in time order (by their first epoch; a file's epochs stay in its
// order): the satellites and codes of all of them, the header of the first with the
// others' obs types added, the events, slips and problems of each in turn (problems by
// add_problems). Epochs at the same time in two files are both kept.
[[nodiscard]] ObsData merge_obs(std::vector<ObsData> parts);

}  // namespace elvkit::gnss
