#pragma once
// nav2sp3: orbits and clocks of any orbit source (broadcast records, precise orbits,
// almanacs) written as an SP3 file.
// Everything but main, so tests call the program without a process.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "elvkit/gnss/exclusions.hpp"
#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/sp3.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::nav2sp3 {

inline constexpr double default_step_s = 300.0;
// The epoch line prints seconds to 1e-8 and the header's interval field holds at most
// 99999.99999999 s; a millisecond to a day covers every use without rounding surprises.
inline constexpr double min_step_s = cmdline::min_step_s;
inline constexpr double max_step_s = 86400.0;

struct Options {
  std::vector<gnss::System> systems;  // empty: every system in the files
  std::optional<gnss::Time> start;    // GPS time; default: the files' first reference time
  std::optional<gnss::Time> stop;     // GPS time; default: the files' last reference time
  bool stop_open = false;             // stop itself is not an epoch (a date's end)
  double step_s = default_step_s;
  bool all_health = false;   // an unhealthy record where no healthy one is valid
  bool any_health = false;   // the nearest valid record whatever its health
  bool predict = false;      // records carried past their windows where none is valid
  gnss::Exclusions exclude;  // satellites left out (--exclude, --outages)
  std::string output;        // empty: standard output
  std::vector<std::string> inputs;
  unsigned threads = 1;  // the calling thread counted; the output is the same for any number
};

// The epochs written: start, start + step, ... <= stop.
struct Sp3Span {
  gnss::Time start, stop;
  double step_s = default_step_s;
  int count = 0;                        // number of epochs
  std::vector<gnss::Problem> outliers;  // records far from the rest, outside a default span
};

// The selection nav2sp3 makes: healthy records (any with --all-health), Galileo F/NAV
// before I/NAV since precise clocks refer to E1/E5a, records carried on with --predict.
[[nodiscard]] gnss::SelectOptions selection_of(const Options& opt);

// The span of opt over the orbits: opt's times where given; else where they give orbits for
// opt's systems and selection. Broadcast records (NavData::orbit_span, records far from the
// rest left out and listed in outliers): from the first reference time rounded up to a
// multiple of the step from the start of its GPS day, to the last reference time; where the
// reference times hold no epoch (one record), from the first to the last instant of
// validity. Precise orbits: their first node (rounded up likewise) to their last. Almanacs:
// their first toa (rounded up likewise) to gnss::almanac_default_span_s past the last.
// nullopt, with the reason in *why when why is given, when there are no orbits and a time
// is missing, when start is after stop, when the span leaves the years an SP3 file can hold,
// or when it holds more epochs than an SP3 header can count.
[[nodiscard]] std::optional<Sp3Span> span_of(const gnss::Orbits& orbits, const Options& opt,
                                             std::string* why = nullptr);

// Header accuracy exponent (accuracy 2^n mm) of broadcast orbits of sat: the typical
// quality of each system's broadcast orbit rounded up to a power of two, 0 where unknown.
[[nodiscard]] int broadcast_accuracy_code(gnss::SatId sat);
// The same for a source: precise orbits 2^5 mm (interpolated, a few cm), broadcast records
// as above, predicted records 2^20 mm (about 1 km), almanacs 2^21 mm (about 2 km).
[[nodiscard]] int accuracy_code(gnss::SatId sat, gnss::Source source);

// The positions an SP3 file lacks: listed satellites without an orbit at some epochs.
struct Missing {
  std::int64_t epochs = 0;        // epochs where a listed satellite has no orbit
  std::int64_t positions = 0;     // listed satellite-epochs without an orbit of any health
  std::int64_t of = 0;            // listed satellite-epochs in all
  gnss::Time first, last;         // the first and the last of those epochs
  std::vector<gnss::SatId> sats;  // the satellites lacking one, in listing order
};

// Writes the SP3 file of the orbits over span for the satellites of opt's systems: each
// satellite that has an orbit at one epoch at least is listed and appears at every epoch,
// with its position and clock from the best source there (gnss::Orbits::state) and as
// missing elsewhere (a clock the source lacks is missing). The header's comments are
// comments, then the sources used and how many positions each gave. Returns the number of
// satellites listed (0: nothing written).
// With progress given, it is told of the epochs written. each, when given, computes the
// satellites' states and formats the epochs side by side; the text does not depend on it.
// With missing given, it is told of the positions left missing.
std::size_t write_orbits(std::ostream& os, const gnss::Orbits& orbits, const Options& opt,
                         const Sp3Span& span, const std::vector<std::string>& comments = {},
                         cmdline::Progress* progress = nullptr, const gnss::ForEach& each = {},
                         Missing* missing = nullptr);

// The whole program: args without the program name; stdout and stderr as streams. Returns
// the exit status: 0 done, 1 nothing to write or the output could not be written, 2 a
// usage error or an unreadable input file. With err_is_terminal, a progress bar while the
// epochs are written and a summary line at the end go to err (--quiet: neither); the bar
// is left out when out_is_terminal and the file goes to out, where it would cut its lines.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal = false, bool out_is_terminal = false);

}  // namespace elvkit::nav2sp3
