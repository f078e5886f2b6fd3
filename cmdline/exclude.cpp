/*
 * Turns the user's satellite exclusions into entries of one gnss::Exclusions and reports those
 * that touch a time span. Option lists become entries with no time limits. Outage text is read
 * whole from a file or standard input, then parsed line by line into entries with optional bounds.
 * Each entry carries its origin, the option name or "path:line", which the report prints later.
 * Bad input surfaces as UsageError.
 */
#include "cmdline/exclude.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "elvkit/internal/text.hpp"

namespace elvkit::cmdline {
namespace {

std::string_view trimmed(std::string_view s) {
  // '\r' goes from the right end only, so lines ending in CRLF parse like plain ones.
  return elvkit::text::trim_right(elvkit::text::trim_left(s, " \t"), " \t\r");
}

std::vector<std::string_view> fields_of(std::string_view line, std::size_t at_most) {
  std::vector<std::string_view> f;
  // Cuts at most at_most - 1 commas. With 4, "G05,a,b,x, y" gives "G05", "a", "b" and "x, y". Even
  // an empty line yields one field, so f[0] exists for the caller.
  while (f.size() + 1 < at_most) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) break;
    f.push_back(trimmed(line.substr(0, comma)));
    line.remove_prefix(comma + 1);
  }
  f.push_back(trimmed(line));  // the reason may hold commas
  return f;
}

}  // namespace

void add_excluded(gnss::Exclusions& into, std::string_view list) {
  std::vector<gnss::SatId> sats;
  try {
    // The whole list is parsed before the first add, so a bad name leaves into unchanged.
    sats = gnss::parse_satellite_list(list);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--exclude: ") + e.what());
  }
  for (const gnss::SatId s : sats)
    into.add({s, std::nullopt, std::nullopt, "", "--exclude"});
}

void add_outages(gnss::Exclusions& into, std::string_view text, const std::string& path,
                 const TimeScale& scale, gnss::Time now) {
  std::size_t line_no = 0;
  bool first = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    // The cut comes before the fields are split, so a '#' inside a reason, quoted or not, ends the
    // line there.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const std::string where = path + ":" + std::to_string(line_no);
    const auto f = fields_of(line, 4);
    // first survives blank and comment lines, so the column names may follow a leading comment,
    // but are accepted only once.
    if (first && (f[0] == "sat" || f[0] == "satellite")) {
      first = false;
      continue;
    }
    first = false;
    if (f.size() < 3)
      throw UsageError(where + ": expected 'sat,start,stop[,reason]', found " +
                       std::to_string(f.size()) + (f.size() == 1 ? " field" : " fields"));
    const auto sat = gnss::parse_sat_id(f[0]);
    // f[0] is already trimmed, so a space found here lies inside the name.
    if (!sat || f[0].find(' ') != std::string_view::npos)
      throw UsageError(where + ": '" + std::string(f[0]) +
                       "' is no satellite name (G05, R22, E14, ...)");
    std::string_view reason = f.size() > 3 ? f[3] : std::string_view();
    if (reason.size() >= 2 && reason.front() == '"' && reason.back() == '"')
      reason = reason.substr(1, reason.size() - 2);
    gnss::Exclusion e{*sat, std::nullopt, std::nullopt, std::string(reason), where};
    try {
      if (!f[1].empty()) e.from = parse_time("start", f[1], scale, now).t;
      if (!f[2].empty()) {
        const TypedTime s = parse_time("stop", f[2], scale, now);
        // A stop with a day_end uses it, so the same date as start and stop spans that day instead
        // of failing the order test below.
        e.until = s.day_end ? *s.day_end : s.t;
      }
    } catch (const UsageError& err) {
      throw UsageError(where + ": " + err.what());
    }
    if (e.from && e.until && !(*e.from < *e.until))
      throw UsageError(where + ": the start " + std::string(f[1]) + " is not before the stop " +
                       std::string(f[2]));
    // Entries are added as lines pass, so those before a malformed line are already in into when
    // it throws.
    into.add(std::move(e));
  }
}

void read_outages(gnss::Exclusions& into, const std::string& path, const TimeScale& scale,
                  gnss::Time now) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    struct stat st {};
    // Opening a folder as a stream can succeed on some systems and fail only on reading, hence the
    // test beforehand.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw UsageError("--outages " + path + ": cannot read: is a folder");
    file.open(path, std::ios::binary);
    if (!file) throw UsageError("--outages " + path + ": cannot open: " + std::strerror(errno));
    in = &file;
  }
  std::string text;
  std::array<char, 1 << 16> buf;
  // The last, shorter chunk makes read fail yet still has gcount() > 0, so it is kept.
  while (in->read(buf.data(), static_cast<std::streamsize>(buf.size())) || in->gcount() > 0) {
    text.append(buf.data(), static_cast<std::size_t>(in->gcount()));
    // Checked per chunk, so an endless input stops at most one buffer past the limit.
    if (text.size() > max_outages_bytes)
      throw UsageError("--outages " + path + ": larger than " +
                       std::to_string(max_outages_bytes >> 20) + " MiB, no outages list");
  }
  if (in->bad()) throw UsageError("--outages " + path + ": read error");
  add_outages(into, text, path, scale, now);
}

std::vector<std::string> exclusions_lines(const gnss::Exclusions& ex, gnss::Time start,
                                          gnss::Time stop, const TimeFormat& tf) {
  std::vector<std::string> lines;
  for (const gnss::Exclusion& e : ex.entries()) {
    // The span includes stop but an entry excludes its until: one starting exactly at stop is
    // listed, one ending exactly at start is not.
    if ((e.from && stop < *e.from) || (e.until && !(start < *e.until))) continue;
    std::string l = gnss::to_string(e.sat);
    // A bound is printed only where it cuts into the span; an entry covering it all shows no
    // times.
    if (e.from && start < *e.from) l += " from " + tf.text(*e.from);
    if (e.until && !(stop < *e.until)) l += " until " + tf.text(*e.until);
    l += " (" + e.where + (e.reason.empty() ? "" : ": " + e.reason) + ")";
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string exclusions_note(std::string_view program, const gnss::Exclusions& ex, gnss::Time start,
                            gnss::Time stop, const TimeFormat& tf) {
  std::string note;
  for (const std::string& l : exclusions_lines(ex, start, stop, tf))
    note += std::string(program) + ": leaving out " + l + "\n";
  return note;
}

}  // namespace elvkit::cmdline
