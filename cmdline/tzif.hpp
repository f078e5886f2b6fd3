#pragma once
// Time zones from the system's zone database: a reader of TZif files (versions 1 to 4) and
// the local time type in effect at an instant, from the transitions and, past the last one,
// the POSIX TZ rule of the file's footer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elvkit::cmdline {

// A local time type: offset, daylight saving or not, abbreviation ("CET", "+0530").
struct ZoneType {
  std::int32_t utoff_s = 0;  // local time - UT, seconds
  bool dst = false;
  std::string abbreviation;
};

// A POSIX TZ rule's change date and time: Jn (day 1-365, February 29 never counted),
// n (day 0-365, February 29 counted) or Mm.w.d (day d of week w of month m, week 5 the
// last), at time_s seconds after the day's local midnight (-167 h to 167 h).
struct ZoneRuleDate {
  enum class Kind { julian_no_leap, julian, month_week_day } kind = Kind::month_week_day;
  int day = 0;  // Jn, n: the day; Mm.w.d: d (0 Sunday to 6)
  int month = 0, week = 0;
  std::int32_t time_s = 7200;
};

// A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"): standard time, and daylight saving time
// between start (given in standard time) and end (given in daylight saving time) each year.
struct ZoneRule {
  ZoneType standard;
  std::optional<ZoneType> daylight;
  ZoneRuleDate start, end;
};

// A time zone read from a TZif file, then only read.
struct Zone {
  std::string name;                       // as asked for: "Europe/Zurich"
  std::vector<std::int64_t> transitions;  // Unix seconds (UT, leap seconds not counted), rising
  std::vector<std::uint8_t> type_of;      // per transition, an index into types
  std::vector<ZoneType> types;            // at least one; types[0] before the first transition
  std::optional<ZoneRule> rule;           // past the last transition, when the file has one

  // The local time type at Unix second unix_s (UT).
  [[nodiscard]] const ZoneType& at(std::int64_t unix_s) const;
  // Every offset the zone has (types and rule), seconds, each once.
  [[nodiscard]] std::vector<std::int32_t> offsets() const;
};

// A TZif file's content read, or why it cannot be: "truncated data block", ...
struct ZoneRead {
  std::optional<Zone> zone;
  std::string problem;
};

// The most bytes a TZif file may have (the database's largest are a few KiB).
inline constexpr std::size_t max_tzif_bytes = 256 * 1024;

// Reads TZif bytes. Version 1 files by their 32-bit block, later ones by the 64-bit block and
// the footer. Transitions in files with leap-second records are taken to Unix time.
[[nodiscard]] ZoneRead read_tzif(std::string_view bytes, std::string_view name);

// Reads a POSIX TZ rule ("EST5EDT,M3.2.0,M11.1.0"; hours up to 167 as TZif version 3 allows).
[[nodiscard]] std::optional<ZoneRule> parse_tz_rule(std::string_view text);

// The zone database's directory: $TZDIR when set and not empty, else /usr/share/zoneinfo.
[[nodiscard]] std::string zone_directory();

// True for a name that may be looked up: components of [A-Za-z0-9_+-] separated by '/',
// none empty, none starting with '-', at most 128 characters.
[[nodiscard]] bool valid_zone_name(std::string_view name);

// The zone name (checked with valid_zone_name) from the database in directory: a regular
// file of at most max_tzif_bytes, read as TZif. problem says why not ("no such zone", ...).
[[nodiscard]] ZoneRead load_zone(std::string_view name, const std::string& directory);

}  // namespace elvkit::cmdline
