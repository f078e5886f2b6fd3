#pragma once
// The command-line language the kit's programs share: exit statuses, the epoch limit, time
// arguments as people type them, time scales for what is printed, and the systems letters.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/tzif.hpp"
#include "elvkit/gnss/input.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::cmdline {

inline constexpr int exit_done = 0;
inline constexpr int exit_nothing = 1;  // nothing to write, or the output failed
inline constexpr int exit_usage = 2;    // a usage error or an unreadable input

// The most epochs one run computes (an SP3 header's epoch count field holds 7 digits).
inline constexpr std::int64_t max_epochs = 9'999'999;

// The programs' errors, one family: what() is the message that follows "program: ",
// status() the exit status the error ends the program with. report_error maps them, and the
// readers' gnss::InputError, to their statuses in one place.
class Error : public std::runtime_error {
 public:
  Error(const std::string& what, int status) : std::runtime_error(what), status_(status) {}
  [[nodiscard]] int status() const noexcept { return status_; }

 private:
  int status_;
};

// A usage error: what() names the option and what is wrong with it; exit_usage.
struct UsageError : Error {
  explicit UsageError(const std::string& what) : Error(what, exit_usage) {}
};

// Nothing to write, or an output that cannot be written: exit_nothing.
struct OutputError : Error {
  explicit OutputError(const std::string& what) : Error(what, exit_nothing) {}
};

// Called in a catch block: writes "program: what" of the error being handled to err and
// gives its exit status (an Error's own, exit_usage for an input a reader could not read).
// Anything else is thrown on (out of memory is main's, through progexit).
[[nodiscard]] int report_error(std::string_view program, std::ostream& err);

// The scale times are typed in (without an explicit zone) and printed in.
struct TimeScale {
  enum class Kind { gps, utc, local } kind = Kind::gps;
  int offset_min = 0;                // local time - UTC, minutes (local, without a zone)
  std::shared_ptr<const Zone> zone;  // local time by a zone's rules instead (shared, read only)

  // "GPS", "UTC", "UTC+01:00" or the zone's name "Europe/Zurich".
  [[nodiscard]] std::string name() const;
  // Time on the scale - UTC at the UTC instant, seconds (0 for GPS: see on_scale).
  [[nodiscard]] int offset_s(gnss::UtcTime utc) const;
};

// --time-scale gps|utc|local and --utc-offset +HH:MM or a zone name of the zone database
// in zone_dir (default zone_directory(); local only; given alone it means local). Throws
// UsageError naming the option.
[[nodiscard]] TimeScale parse_time_scale(std::string_view scale, std::string_view utc_offset,
                                         const std::string& zone_dir = zone_directory());
// The help text's description of --utc-offset's argument.
inline constexpr std::string_view utc_offset_forms =
    "local time's offset from UTC: +HH:MM, or a time zone's rules by name (Europe/Zurich) from "
    "the zone database ($TZDIR or /usr/share/zoneinfo); implies local";

// A typed time: the instant, and for a date alone the end of that day (exclusive).
struct TypedTime {
  gnss::Time t;
  std::optional<gnss::Time> day_end;
};

// A time argument, GPS time returned:
//   2023-01-01T12:00:00[.5], 2023-01-01T12:00 (a space may stand for the T), a date alone
//   2023-01-01 (the whole day); in scale, unless ended by Z (UTC) or +HH:MM / -HH:MM;
//   in a zone, a time its clocks skip or show twice (at a change of offset) is refused,
//   and a day whose midnight is skipped begins when the clocks resume;
//   GPS week:seconds 2243:43200[.5];
//   now, now+2d (units d h m s) from now; +2d, -90m, +1h30m from base when given (a stop
//   from its start), else from now.
// Seconds 60 only where UTC has a leap second; nothing before GPS time began
// (1980-01-06) or after 2099. Throws UsageError naming option.
[[nodiscard]] TypedTime parse_time(std::string_view option, std::string_view text,
                                   const TimeScale& scale, gnss::Time now,
                                   std::optional<gnss::Time> base = std::nullopt);
// The help text's one-line description of the forms above.
inline constexpr std::string_view time_forms =
    "2023-01-01T12:00[:00], a date alone (the whole day), ...Z for UTC, +01:00 for an "
    "offset, GPS week:seconds, now, +2d";

// The system clock as GPS time.
[[nodiscard]] gnss::Time now_gps();

// GPS time t on scale: the calendar fields.
[[nodiscard]] gnss::Calendar on_scale(gnss::Time t, const TimeScale& scale);
// The instants (GPS time, rising) whose fields on scale are c (second below 60): one, none
// where a zone's clocks skip the time, two where they show it twice.
[[nodiscard]] std::vector<gnss::Time> from_scale(const gnss::Calendar& c, const TimeScale& scale);
// The first instant at or after t that is a whole multiple of step_s on scale (counted from
// 1980-01-06T00:00:00 of the scale, so that steps dividing a day fall on its midnight); t
// itself for a step that is not a whole number of seconds.
[[nodiscard]] gnss::Time round_up_on_scale(gnss::Time t, double step_s, const TimeScale& scale);

// How times are printed: ISO 8601 on the scale, with the decimals the step needs.
struct TimeFormat {
  TimeScale scale;
  int decimals = 0;  // digits after the seconds' point

  // "2023-01-01T00:00:00" (GPS), "2023-01-01T00:00:00Z" (UTC), "...+01:00" (local, the
  // offset at t).
  [[nodiscard]] std::string text(gnss::Time t) const;
  // The same text written to out (room for max_chars, no NUL), returning its end: for rows
  // written by the ten thousand.
  static constexpr std::size_t max_chars = 64;
  char* write(char* out, gnss::Time t) const;
};
// The fewest decimals (0 to 9) that tell start + k step apart for every k.
[[nodiscard]] int decimals_for(gnss::Time start, double step_s);

// The epochs start, start + step, ... <= stop: their number. Throws UsageError when start
// is after stop ("--start A is after --stop B", the same in every program) or when there
// are more than max_epochs. The message's times are on scale; it shows shown_stop, when
// given, for the stop (a date's end, where stop is the last instant before it).
[[nodiscard]] std::int64_t epoch_count(gnss::Time start, gnss::Time stop, double step_s,
                                       const TimeScale& scale = {},
                                       std::optional<gnss::Time> shown_stop = std::nullopt);
// The one message for a start after its stop, the times on the scale they were typed in.
// With stop_open the stop is a date's end (the next day's first instant, not an epoch), and
// a start at it has no epochs either.
[[nodiscard]] std::string start_after_stop(gnss::Time start, gnss::Time stop,
                                           const TimeScale& scale = {}, bool stop_open = false);
// A span taken from the inputs (no --start or no --stop) that is longer than this is
// warned of: files of days far apart (a 2010 navigation file and a 2019 almanac) would
// otherwise make years of epochs without a word.
inline constexpr double long_default_span_s = 7 * 86400.0;
// The warning, "program: warning: the inputs' orbits span A to B (N days): --start and
// --stop choose the part to compute", or "" for a span no longer than long_default_span_s.
[[nodiscard]] std::string long_span_warning(std::string_view program, gnss::Time start,
                                            gnss::Time stop, const TimeScale& scale = {});

// Orbits from an almanac entry farther than this from its toa are warned of (s): up to three
// days a GPS almanac is good to about a kilometre (median), a week off to about 5 km, and
// the error keeps growing, about a kilometre a day (README, Almanacs).
inline constexpr double almanac_age_warned_s = 3 * 86400.0;
// The warning's words ("31 satellites take their orbits from an almanac up to 25.3 days from
// its toa (at 2016-03-27T00:00:00): expect errors of some 25 km (a GPS almanac's grow by about
// a kilometre a day); a fresher almanac or the navigation file of those days would help"),
// without the program's prefix, or "" when no satellite of sats takes an almanac entry
// farther than almanac_age_warned_s from its toa under opt at start, stop or the days between
// them (at most 64 epochs asked). Times in tf.
[[nodiscard]] std::string almanac_age_warning(const gnss::Orbits& orbits,
                                              const std::vector<gnss::SatId>& sats,
                                              gnss::Time start, gnss::Time stop,
                                              const gnss::OrbitOptions& opt, const TimeFormat& tf);

// Whether start and stop (stop_open as above) leave no epoch.
[[nodiscard]] inline bool no_epochs(gnss::Time start, gnss::Time stop, bool stop_open) {
  return stop_open ? !(start < stop) : stop < start;
}

// The finest step of every program (s): printed times tell no finer epochs apart.
inline constexpr double min_step_s = 0.001;
// A --step argument: seconds from min_step_s to max_s, as a plain decimal number. Throws
// UsageError ("--step: '30s' is not a number of seconds from 0.001 to 86400").
[[nodiscard]] double parse_step(std::string_view text, double max_s);

// Systems by letter (G R E C J I S), each once, in the order given. Throws UsageError.
[[nodiscard]] std::vector<gnss::System> parse_systems(std::string_view letters,
                                                      std::string_view allowed = "GRECJIS");
// "GPS", "GPS, Galileo": for captions.
[[nodiscard]] std::string systems_names(const std::vector<gnss::System>& systems);

// Progress of long work on a terminal: one line redrawn in place, "program: [####....]
// 1200/2880 epochs, 0:42 left", at most five times a second, then cleared. Off: nothing.
// unit names what is counted ("epochs", "cells").
class Progress {
 public:
  Progress(std::ostream& err, std::string_view program, std::int64_t total, bool on,
           std::string_view unit = "epochs");
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(std::int64_t done);
  void finish();

 private:
  std::ostream& err_;
  std::string program_, unit_;
  std::int64_t total_;
  bool on_, drawn_ = false;
  double started_s_ = 0.0, last_s_ = -1.0;  // steady clock, seconds
};

// The inputs' problems as warnings, "program: file:line: warning: what", the first
// max_shown of each file, then one line of how many more there are.
inline constexpr std::size_t problems_shown_per_file = 10;
void warn_problems(std::ostream& err, std::string_view program,
                   const std::vector<gnss::Problem>& problems,
                   std::size_t max_shown = problems_shown_per_file);

// Satellites for a warning: "R25", "G01 and G05", "C05, E14 and R25"; past max_named, the
// first ones and "and 63 more".
[[nodiscard]] std::string satellites_named(const std::vector<gnss::SatId>& sats,
                                           std::size_t max_named = 10);
// What would give orbits where the inputs have none: "--predict, an almanac or the
// navigation file of those days would help", without --predict when it is on already and
// without an almanac when one is among the inputs.
// The record-selection flags, one meaning in every program: --all-health takes an unhealthy
// record only where no healthy one is valid (the health policy "healthy preferred");
// --any-health (nav2sp3) the nearest valid record whatever its health (the policy "any").
inline constexpr std::string_view all_health_help =
    "unhealthy records where no healthy one is valid; default: healthy records only";
inline constexpr std::string_view any_health_help =
    "the nearest valid record whatever its health, even where a healthy one is valid; "
    "default: healthy records only";
inline constexpr std::string_view predict_help =
    "where no record is valid, carry each satellite's latest healthy record past its window "
    "(at most 14 days; GLONASS by a long-term model); default: off";

[[nodiscard]] std::string orbit_help(bool predict, bool almanac_given);

// The line a run ends with: "nav2sp3: 140 satellites x 288 epochs to day.sp3".
[[nodiscard]] std::string summary_line(std::string_view program, std::size_t satellites,
                                       std::int64_t epochs, std::string_view destination);
// The same for other things than satellites: "skyplan: 64800 cells x 289 epochs to world.csv"
// (what: the singular, "cell", "site").
[[nodiscard]] std::string summary_line(std::string_view program, std::size_t count,
                                       std::string_view what, std::int64_t epochs,
                                       std::string_view destination);

}  // namespace elvkit::cmdline
