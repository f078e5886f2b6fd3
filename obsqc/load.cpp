/*
 * Reads observation files into one joined reading, then places its rows on the even time grid the
 * check runs on. load_observations parses and merges the files and hands the result to
 * from_reading, which takes the header facts and views of the arrays without copying the
 * observations. lay_out then maps grid epochs to file rows, with a step that typical_step can
 * supply.
 */
#include "obsqc/load.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/gnss/observations.hpp"

namespace elvkit::obsqc {

// Counts each positive step shorter than a day; repeated or backward epochs and longer breaks
// count for nothing. With steps of 30, 30, 60 and 30 s the result is 30.0.
std::optional<double> typical_step(std::span<const gnss::Time> times) {
  // Steps counted in milliseconds, the finest the grid takes.
  std::map<std::int64_t, std::size_t> count;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double d = gnss::diff(times[i], times[i - 1]);
    if (d > 0.0 && d < 86400.0) ++count[std::llround(d * 1000.0)];
  }
  if (count.empty()) return std::nullopt;
  // The map is sorted and max_element keeps the first of equals, so a tie goes to the shorter
  // step.
  const auto best = std::max_element(
      count.begin(), count.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return static_cast<double>(best->first) / 1000.0;
}

ObsData load_observations(const std::vector<std::string>& paths, const gnss::ForEach& each) {
  gnss::ObsReadOptions ro;
  ro.each = each;
  std::vector<gnss::ObsData> parts;
  std::vector<gnss::Problem> text_problems;
  for (const std::string& p : paths) {
    // The plain text first, whatever the compression or compact form, then the reader.
    const gnss::ObsText text = gnss::read_obs_text(p, text_problems);
    parts.push_back(gnss::parse_obs(text.text, p, ro));
  }
  auto data = std::make_shared<gnss::ObsData>(
      parts.size() == 1 ? std::move(parts.front()) : gnss::merge_obs(std::move(parts)));
  return from_reading(std::move(data), std::move(text_problems));
}

ObsData from_reading(std::shared_ptr<const gnss::ObsData> reading,
                     std::vector<gnss::Problem> problems) {
  const gnss::ObsData& d = *reading;
  ObsData out;
  const gnss::ObsHeader& h = d.header;
  out.marker = h.marker_name;
  out.receiver = h.receiver_type;
  if (!h.receiver_version.empty()) out.receiver += " " + h.receiver_version;
  out.antenna = h.antenna_type;
  out.position = h.approx_position;
  out.interval_s = h.interval_s;
  out.times = d.time;
  out.sats = d.sats;
  out.clock_s = d.clock_offset_s;
  for (const gnss::GlonassSlot& g : h.glonass_slots)
    out.glonass_k[g.slot] = g.frequency;
  out.problems = std::move(problems);
  gnss::add_problems(out.problems, d.problems);
  // One view per system that lists the code, system by system in the header's order: a
  // RINEX 3 code ("C1C") names different signals of different systems, and a RINEX 2 list
  // holds for every system.
  for (const gnss::ObsTypes& t : h.obs_types)
    for (const std::string& code : t.codes)
      if (const gnss::ObsSignal* sig = d.signal(code))
        out.codes.push_back({t.system, code, sig->values, sig->lli});
  // Moving the pointer leaves the reading where it is, so the views taken from d stay valid as
  // long as out.storage or a copy of it lives.
  out.storage = std::move(reading);
  return out;
}

Input lay_out(const ObsData& obs, gnss::Time start, double step_s, std::size_t count,
              const std::function<bool(gnss::System)>& wanted) {
  Input in;
  in.grid = {start, step_s, count};
  in.row.assign(count, -1);
  for (std::size_t r = 0; r < obs.times.size(); ++r) {
    const double at = gnss::diff(obs.times[r], start) / step_s;
    // Written as negated comparisons so that NaN is dropped too, and done before llround so that k
    // cannot come from a negative number.
    if (!(at > -0.5) || !(at < static_cast<double>(count) - 0.5)) continue;
    const auto k = static_cast<std::size_t>(std::llround(at));
    // With a 30 s step, an epoch 59.9997 s after the start gives k = 2 and is 0.3 ms off, so it is
    // taken; one at 59.9 s is not.
    if (k >= count || std::abs(gnss::diff(obs.times[r], in.grid.epoch(k))) > on_grid_s) continue;
    if (in.row[k] < 0) in.row[k] = static_cast<std::int64_t>(r);
  }
  in.columns = obs.sats.size();
  // The views are copied but not the storage behind them, so obs has to outlive the returned
  // Input.
  for (const CodeView& c : obs.codes)
    if (wanted(c.system)) in.codes.push_back(c);
  in.clock_s = obs.clock_s;
  in.glonass_k = obs.glonass_k;
  return in;
}

}  // namespace elvkit::obsqc
