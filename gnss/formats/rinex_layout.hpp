#pragma once
// Where things stand in RINEX navigation files: the record layouts per version, system and
// message, the file types of version 2, the columns of fields and epochs, and the reading
// of a record's epoch.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss::rinex {

// Record layouts: orbit lines after the epoch line, per format version, system and message.
// A row with min_lines < lines lets a writer leave out the last line(s).

struct Layout {
  int major;
  System system;
  Message message;
  int lines;
  int min_lines;
};

// clang-format off
inline constexpr std::array layouts{
    // RINEX 2: one system per file; GLONASS and SBAS files carry a state vector.
    Layout{2, System::gps, Message::lnav, 7, 7},
    Layout{2, System::glonass, Message::fdma, 3, 3},
    Layout{2, System::sbas, Message::sbas, 3, 3},
    Layout{2, System::galileo, Message::inav, 7, 7},
    Layout{2, System::galileo, Message::fnav, 7, 7},
    Layout{2, System::qzss, Message::lnav, 7, 7},
    Layout{2, System::beidou, Message::d1, 7, 7},
    Layout{2, System::beidou, Message::d2, 7, 7},
    Layout{2, System::navic, Message::lnav, 7, 7},
    // RINEX 3: 3.05 adds a fourth GLONASS line (status, group delay, URAI, health flags);
    // writers of earlier versions add it too, some of 3.05 leave it out.
    Layout{3, System::gps, Message::lnav, 7, 7},
    Layout{3, System::qzss, Message::lnav, 7, 7},
    Layout{3, System::navic, Message::lnav, 7, 7},
    Layout{3, System::galileo, Message::inav, 7, 7},
    Layout{3, System::galileo, Message::fnav, 7, 7},
    Layout{3, System::beidou, Message::d1, 7, 7},
    Layout{3, System::beidou, Message::d2, 7, 7},
    Layout{3, System::glonass, Message::fdma, 4, 3},
    Layout{3, System::sbas, Message::sbas, 3, 3},
    // RINEX 4: the message is named in the "> EPH" line.
    Layout{4, System::gps, Message::lnav, 7, 7},
    Layout{4, System::gps, Message::cnav, 8, 8},
    Layout{4, System::gps, Message::cnv2, 9, 9},
    Layout{4, System::qzss, Message::lnav, 7, 7},
    Layout{4, System::qzss, Message::cnav, 8, 8},
    Layout{4, System::qzss, Message::cnv2, 9, 9},
    Layout{4, System::galileo, Message::inav, 7, 7},
    Layout{4, System::galileo, Message::fnav, 7, 7},
    Layout{4, System::beidou, Message::d1, 7, 7},
    Layout{4, System::beidou, Message::d2, 7, 7},
    Layout{4, System::beidou, Message::cnv1, 9, 9},
    Layout{4, System::beidou, Message::cnv2, 9, 9},
    Layout{4, System::beidou, Message::cnv3, 8, 8},
    Layout{4, System::glonass, Message::fdma, 4, 4},
    Layout{4, System::sbas, Message::sbas, 3, 3},
    Layout{4, System::navic, Message::lnav, 7, 7},
    // NavIC L1 NAV as the civil messages: clock, orbit with A-dot and delta-n-dot, group
    // delays, transmission time; the last line may hold only the transmission time.
    Layout{4, System::navic, Message::l1nv, 9, 8},
};
// clang-format on

// The layout of a record of system s and message m in a file of major version major,
// nullptr when there is none.
[[nodiscard]] const Layout* find_layout(int major, System s, Message m);

// The other RINEX 4 records: lines after the epoch line, and whether the epoch line holds
// three numbers (STO's holds the time offset code and the UTC identifier instead).
struct OtherLayout {
  std::string_view type;
  int min_lines;
  int lines;
  bool epoch_values;
};
inline constexpr std::array other_layouts{
    OtherLayout{"STO", 1, 1, false},
    OtherLayout{"EOP", 2, 2, true},
    // Klobuchar and BDGIM two lines, NeQuick-G one; room for one more for models to come.
    OtherLayout{"ION", 1, 3, true},
};

// RINEX 2 file types (column 21) and the system of their records.
inline constexpr std::array<std::pair<char, char>, 9> rinex2_types{{
    {'N', 'G'},
    {'G', 'R'},
    {'H', 'S'},
    {'E', 'E'},
    {'L', 'E'},
    {'J', 'J'},
    {'Q', 'J'},
    {'C', 'C'},
    {'I', 'I'},
}};

// Columns: RINEX 2 fields start at 3 (22 on the epoch line), RINEX 3 and 4 at 4 (23).
inline constexpr std::size_t field_width = 19;
inline constexpr std::size_t fields_per_line = 4;
inline constexpr std::size_t epoch_fields = 3;

// Years a navigation record can carry: GPS time starts in 1980.
inline constexpr int first_year = 1980;
inline constexpr int last_year = 2100;

// The header label in columns 61-80.
[[nodiscard]] std::string_view label_of(std::string_view line);

// An epoch as written, on the record's own time scale.
using Epoch = Calendar;

// Where an epoch's fields stand: year, month, day, hour, minute, second (column, width).
using EpochColumns = std::array<std::pair<std::size_t, std::size_t>, 6>;
// RINEX 3 and 4: year I4 from column 5, the others I2 one blank apart.
inline constexpr EpochColumns epoch3_columns{{{4, 4}, {8, 3}, {11, 3}, {14, 3}, {17, 3}, {20, 3}}};
// RINEX 2: two-digit year and the others I3 from column 3, seconds F5.1.
inline constexpr EpochColumns epoch2_columns{{{2, 3}, {5, 3}, {8, 3}, {11, 3}, {14, 3}, {17, 5}}};

// The epoch of a record line, nullopt when a field is blank, unreadable or out of range. A
// two-digit year 80-99 is 19xx, else 20xx.
[[nodiscard]] std::optional<Epoch> parse_epoch3(std::string_view line);
[[nodiscard]] std::optional<Epoch> parse_epoch2(std::string_view line);

}  // namespace elvkit::gnss::rinex
