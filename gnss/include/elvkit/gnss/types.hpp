#pragma once
// Value types shared by the multi-GNSS modules: systems, satellite names, message types.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace elvkit::gnss {

// The systems, by their RINEX 3 letters.
enum class System : char {
  gps = 'G',
  glonass = 'R',
  galileo = 'E',
  beidou = 'C',
  qzss = 'J',
  navic = 'I',
  sbas = 'S',
};

// The system of a RINEX 3 letter, nullopt for any other character.
[[nodiscard]] std::optional<System> system_from_letter(char c);
[[nodiscard]] constexpr char letter(System s) {
  return static_cast<char>(s);
}
// The system's name for people: "GPS", "GLONASS", "Galileo", "BeiDou", "QZSS", "NavIC", "SBAS".
[[nodiscard]] std::string_view system_name(System s);

// One satellite: system and number as RINEX 3 writes it (G01, R05, E11, C01, J02, I03, S27;
// SBAS numbers are PRN - 100). No fixed count per system: prn is any number 1-99.
struct SatId {
  System system = System::gps;
  int prn = 0;

  friend constexpr bool operator==(const SatId&, const SatId&) = default;
  friend constexpr auto operator<=>(const SatId&, const SatId&) = default;
};

// BeiDou satellites on geostationary orbits (C01-C05, C59-C63): they broadcast D2 and their
// orbit needs the GEO rotation.
[[nodiscard]] constexpr bool is_beidou_geo(SatId s) {
  return s.system == System::beidou && ((s.prn >= 1 && s.prn <= 5) || (s.prn >= 59 && s.prn <= 63));
}

// "G01", "S27".
[[nodiscard]] std::string to_string(SatId id);
// Reads "G01", "G 1" or "G1"; nullopt for anything else.
[[nodiscard]] std::optional<SatId> parse_sat_id(std::string_view text);

// The navigation message a record was decoded from (RINEX 4 names; RINEX 2 and 3 records
// are given the message their system's file layout holds).
enum class Message {
  lnav,  // GPS, QZSS and NavIC legacy
  cnav,  // GPS, QZSS CNAV
  cnv2,  // GPS, QZSS CNAV-2; BeiDou B2a
  inav,  // Galileo I/NAV
  fnav,  // Galileo F/NAV
  d1,    // BeiDou D1 (MEO, IGSO)
  d2,    // BeiDou D2 (GEO)
  cnv1,  // BeiDou B-CNAV1
  cnv3,  // BeiDou B-CNAV3
  fdma,  // GLONASS FDMA
  sbas,  // SBAS
  l1nv,  // NavIC L1 NAV
  unknown,
};

[[nodiscard]] std::string_view to_string(Message m);
// The message of a RINEX 4 "> EPH" type field ("LNAV", "CNV2", ...), nullopt if unknown.
[[nodiscard]] std::optional<Message> message_from_rinex4(std::string_view name);

// Where a satellite's position and clock came from, best first: a precise orbit file inside
// its span, a broadcast record inside its validity window, a broadcast record carried past
// its window, an almanac.
enum class Source {
  sp3,
  broadcast,
  predicted,
  almanac,
};
[[nodiscard]] std::string_view to_string(Source s);  // "sp3", "broadcast", ...

// A position in the Earth-centred, Earth-fixed frame of the broadcasting system, metres.
struct Ecef {
  double x = 0.0, y = 0.0, z = 0.0;
};

}  // namespace elvkit::gnss
