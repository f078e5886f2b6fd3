#pragma once
// Satellites the user leaves out: --exclude G05,R22 for the whole run, --outages FILE over
// spans (announcements of satellites out of service), the same in every program.
#include <cstddef>
#include <string>
#include <string_view>

#include "cmdline/cmdline.hpp"
#include "elvkit/gnss/exclusions.hpp"

namespace elvkit::cmdline {

// The largest outages file read (bytes): a list of announcements, a few kB a year.
inline constexpr std::size_t max_outages_bytes = 16u << 20;

// The help texts of the two options.
inline constexpr std::string_view exclude_help = "satellites to leave out, e.g. G05,R22,E14";
inline constexpr std::string_view outages_help =
    "satellites to leave out over spans: lines 'sat,start,stop[,reason]', times as --start "
    "(a date alone for the stop: to its end; an empty time: open)";

// Adds each satellite of list ("G05,R22") to into, over the whole run. Throws UsageError
// "--exclude: 'X9' is no satellite name ...".
void add_excluded(gnss::Exclusions& into, std::string_view list);

// The outages of text (the file's contents, named path in messages): each line
// 'sat,start,stop[,reason]', '#' starts a comment, blank lines and a first line naming the
// columns ("sat,start,stop,reason") are skipped, spaces around fields are dropped; times in
// the forms of --start on scale. Throws UsageError "path:line: what" for a malformed line, an
// unknown satellite or a start not before its stop.
void add_outages(gnss::Exclusions& into, std::string_view text, const std::string& path,
                 const TimeScale& scale, gnss::Time now);
// The same, read from the file at path ('-' for standard input, at most max_outages_bytes).
void read_outages(gnss::Exclusions& into, const std::string& path, const TimeScale& scale,
                  gnss::Time now);

// The warning that says which satellites were left out of [start, stop] and why, one line
// each: "program: leaving out G05 (--exclude)", "program: leaving out R22 from A to B
// (outages.csv:3: decommissioned)"; "" when none touches the span. Times as tf prints them.
[[nodiscard]] std::string exclusions_note(std::string_view program, const gnss::Exclusions& ex,
                                          gnss::Time start, gnss::Time stop, const TimeFormat& tf);
// One line per entry touching [start, stop], for pages and reports: "G05 (--exclude)".
[[nodiscard]] std::vector<std::string> exclusions_lines(const gnss::Exclusions& ex,
                                                        gnss::Time start, gnss::Time stop,
                                                        const TimeFormat& tf);

}  // namespace elvkit::cmdline
