// Satellite names and message names as RINEX writes them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "elvkit/gnss/types.hpp"

namespace {

using namespace elvkit::gnss;

// Each row feeds text to parse_sat_id and, when it parses, writes the result back with to_string.
// Short or blank-padded numbers are read but always written with two digits, so "G 1" and "G1"
// both come back as "G01".
TEST(SatelliteNames, ReadAndWritten) {
  struct Case {
    const char* text;
    std::optional<SatId> sat;
    // Left "" on the rejected rows, where it is not compared.
    const char* written;  // to_string of sat
  };
  const Case cases[] = {
      {"G01", SatId{System::gps, 1}, "G01"},
      {"G 1", SatId{System::gps, 1}, "G01"},
      {"G1", SatId{System::gps, 1}, "G01"},
      {"R24", SatId{System::glonass, 24}, "R24"},
      {"E36", SatId{System::galileo, 36}, "E36"},
      {"C63", SatId{System::beidou, 63}, "C63"},
      {"J07", SatId{System::qzss, 7}, "J07"},
      {"I10", SatId{System::navic, 10}, "I10"},
      {"S48", SatId{System::sbas, 48}, "S48"},
      {"G00", std::nullopt, ""},
      {"G0", std::nullopt, ""},
      {"X01", std::nullopt, ""},
      {"g01", std::nullopt, ""},
      {"G", std::nullopt, ""},
      {"G  ", std::nullopt, ""},
      {"G1 ", std::nullopt, ""},
      {"G-1", std::nullopt, ""},
      {"G100", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto sat = parse_sat_id(c.text);
    // Comparing the optionals covers rejection too: a refused text must equal nullopt.
    ASSERT_EQ(sat, c.sat) << "'" << c.text << "'";
    if (sat) {
      EXPECT_EQ(to_string(*sat), c.written);
    }
  }
  // Order goes by system first, so GPS 32 precedes GLONASS 1, then by number, 2 before 10.
  EXPECT_LT((SatId{System::gps, 32}), (SatId{System::glonass, 1}));
  EXPECT_LT((SatId{System::gps, 2}), (SatId{System::gps, 10}));
}

TEST(MessageNames, EveryMessageRoundTripsThroughItsRinex4Name) {
  // Relies on the enumerators running from 0 without gaps and on unknown being last; a message
  // added after unknown would escape this loop.
  for (int m = 0; m < static_cast<int>(Message::unknown); ++m) {
    const auto msg = static_cast<Message>(m);
    EXPECT_EQ(message_from_rinex4(to_string(msg)), msg) << to_string(msg);
  }
  EXPECT_EQ(message_from_rinex4(" CNV2 "), Message::cnv2);  // as padded in the record line
  EXPECT_EQ(message_from_rinex4("D1D2"), std::nullopt);     // an STO/ION name, not an EPH one
  EXPECT_EQ(message_from_rinex4(""), std::nullopt);
  EXPECT_EQ(to_string(Message::unknown), "UNKNOWN");
}

TEST(SystemLetters, EveryLetterAndNoOther) {
  // A std::string leaves out the literal's terminating NUL, which the loop would otherwise visit
  // as one more letter.
  for (const char c : std::string("GRECJIS"))
    EXPECT_EQ(letter(*system_from_letter(c)), c);
  for (const char c : std::string("MXgr 0"))
    EXPECT_FALSE(system_from_letter(c)) << c;
}

}  // namespace
