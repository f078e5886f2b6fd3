/*
 * Turns satellite systems, satellite ids, message types and sources into text, and reads the first
 * three back. Text that does not parse gives nullopt, while a message, system or source without a
 * name gets a fallback string. Satellite ids are read through system_from_letter, so both accept
 * the same capital letters.
 */
#include "elvkit/gnss/types.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace elvkit::gnss {
namespace {

// Searched in both directions, by to_string and message_from_rinex4, so a listed message reads
// back from its own name. Message::unknown has no entry: it prints as "UNKNOWN", and that text
// parses to nullopt.
constexpr std::array<std::pair<Message, std::string_view>, 12> message_names{{
    {Message::lnav, "LNAV"},
    {Message::cnav, "CNAV"},
    {Message::cnv2, "CNV2"},
    {Message::inav, "INAV"},
    {Message::fnav, "FNAV"},
    {Message::d1, "D1"},
    {Message::d2, "D2"},
    {Message::cnv1, "CNV1"},
    {Message::cnv3, "CNV3"},
    {Message::fdma, "FDMA"},
    {Message::sbas, "SBAS"},
    {Message::l1nv, "L1NV"},
}};

}  // namespace

std::optional<System> system_from_letter(char c) {
  switch (c) {
    case 'G':
      return System::gps;
    case 'R':
      return System::glonass;
    case 'E':
      return System::galileo;
    case 'C':
      return System::beidou;
    case 'J':
      return System::qzss;
    case 'I':
      return System::navic;
    case 'S':
      return System::sbas;
    default:
      return std::nullopt;
  }
}

std::string to_string(SatId id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d", letter(id.system), id.prn);
  return buf;
}

// Takes a system letter and a number of one or two characters: "G5", "G05" and "G 5" all give 5.
std::optional<SatId> parse_sat_id(std::string_view s) {
  if (s.size() < 2 || s.size() > 3) return std::nullopt;
  const auto sys = system_from_letter(s[0]);
  if (!sys) return std::nullopt;
  int prn = 0;
  bool digit = false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // A space may only pad before the first digit and may not end the text, so "G 5" passes but
    // "G5 " and "G  " fail.
    if (s[i] == ' ' && !digit && i + 1 < s.size()) continue;
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    prn = prn * 10 + (s[i] - '0');
    digit = true;
  }
  // Rejects number 0, as in "G00".
  if (!digit || prn < 1) return std::nullopt;
  return SatId{*sys, prn};
}

std::string_view to_string(Message m) {
  for (const auto& [msg, name] : message_names)
    if (msg == m) return name;
  return "UNKNOWN";
}

std::optional<Message> message_from_rinex4(std::string_view name) {
  while (!name.empty() && name.back() == ' ')
    name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  for (const auto& [msg, name_of] : message_names)
    if (name_of == name) return msg;
  return std::nullopt;
}

std::string_view system_name(System s) {
  switch (s) {
    case System::gps:
      return "GPS";
    case System::glonass:
      return "GLONASS";
    case System::galileo:
      return "Galileo";
    case System::beidou:
      return "BeiDou";
    case System::qzss:
      return "QZSS";
    case System::navic:
      return "NavIC";
    case System::sbas:
      return "SBAS";
  }
  return "?";
}

std::string_view to_string(Source s) {
  switch (s) {
    case Source::sp3:
      return "sp3";
    case Source::broadcast:
      return "broadcast";
    case Source::predicted:
      return "predicted";
    case Source::almanac:
      return "almanac";
  }
  return "unknown";
}

}  // namespace elvkit::gnss
