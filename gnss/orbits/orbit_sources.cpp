#include "elvkit/gnss/orbits.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/gzip.hpp"
#include "input/text_input.hpp"

namespace elvkit::gnss {
namespace {

// Whether the selection takes records flagged unhealthy (then almanac entries so flagged
// count too).
bool takes_unhealthy(const SelectOptions& s) {
  return s.health != HealthPolicy::healthy_only;
}

bool wanted(const std::vector<System>& systems, System s) {
  return systems.empty() || std::find(systems.begin(), systems.end(), s) != systems.end();
}

void widen(std::optional<std::pair<Time, Time>>& span, Time a, Time b) {
  if (!span)
    span = std::pair{a, b};
  else
    span = std::pair{std::min(span->first, a), std::max(span->second, b)};
}

// The first line of text, without its line end.
std::string_view first_line(std::string_view text) {
  std::string_view l = text.substr(0, text.find('\n'));
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

// The kind of plain text by its first line, or by an almanac layout.
std::optional<OrbitInputKind> kind_of_text(std::string_view text) {
  const std::string_view l = first_line(text);
  // SP3 first: its first line may hold anything past its fields, a RINEX label too.
  if (l.size() >= 3 && l[0] == '#' && l[1] >= 'a' && l[1] <= 'd' && (l[2] == 'P' || l[2] == 'V'))
    return OrbitInputKind::sp3;
  if (l.size() >= 80 && l.substr(60, 20) == "RINEX VERSION / TYPE")
    return OrbitInputKind::rinex_nav;
  if (detect_almanac(text)) return OrbitInputKind::almanac;
  return std::nullopt;
}

}  // namespace

std::vector<SatId> Orbits::satellites() const {
  std::vector<SatId> v = broadcast.satellites();
  for (const SatId s : precise.satellites())
    v.push_back(s);
  for (const SatId s : almanacs.satellites())
    v.push_back(s);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

std::vector<Source> Orbits::sources() const {
  std::vector<Source> v;
  if (precise.size() > 0) v.push_back(Source::sp3);
  if (broadcast.size() > 0) v.push_back(Source::broadcast);
  if (!almanacs.empty()) v.push_back(Source::almanac);
  return v;
}

namespace {

// The almanac's state where it serves better than b, the broadcast record carried past its
// window (or none): within opt, the one nearer its reference time; a tie to the prediction,
// made from the satellite's own broadcast record.
std::optional<SatState> almanac_over(const AlmanacSet& almanacs, SatId sat, Time t,
                                     const OrbitOptions& opt, const SatState* b) {
  if (!opt.use_almanac || (b && b->source == Source::broadcast)) return std::nullopt;
  auto a = almanacs.state(sat, t, opt.almanac_max_age_s);
  if (a && !a->healthy && !takes_unhealthy(opt.select)) a.reset();
  if (a && b && !(std::fabs(a->age_s) < std::fabs(b->age_s))) a.reset();
  return a;
}

}  // namespace

std::optional<SatState> Orbits::state(SatId sat, Time t, const OrbitOptions& opt) const {
  if (opt.exclude.excludes(sat, t)) return std::nullopt;
  if (auto p = precise.state(sat, t)) return p;
  auto b = broadcast.state(sat, t, opt.select);
  if (auto a = almanac_over(almanacs, sat, t, opt, b ? &*b : nullptr)) return a;
  return b;
}

const SatState* Orbits::state(SatId sat, Time t, const OrbitOptions& opt,
                              OrbitCursor& cursor) const {
  if (opt.exclude.excludes(sat, t)) return nullptr;
  if (cursor.orbits_ != this || cursor.sat_ != sat) {
    cursor.orbits_ = this;
    cursor.sat_ = sat;
    cursor.precise_span_ = precise.span(sat);
  }
  // Precise orbits give nothing before their first node or after their last.
  if (const auto& s = cursor.precise_span_; s && !(t < s->first) && !(s->second < t))
    if (auto p = precise.state(sat, t)) {
      cursor.state_ = *p;
      return &cursor.state_;
    }
  const SatState* b = broadcast.state(sat, t, opt.select, cursor.broadcast_);
  if (!almanacs.empty())
    if (auto a = almanac_over(almanacs, sat, t, opt, b)) {
      cursor.state_ = *a;
      return &cursor.state_;
    }
  return b;
}

// The union of the sources' own spans, before any look at coverage.
std::optional<std::pair<Time, Time>> Orbits::raw_span(const OrbitOptions& opt,
                                                      const std::vector<System>& systems) const {
  std::optional<std::pair<Time, Time>> all;
  for (const SatId s : precise.satellites())
    if (wanted(systems, s.system))
      if (const auto one = precise.span(s)) widen(all, one->first, one->second);
  // Broadcast records: their reference times, outliers left out; one alone gives its window.
  if (const auto b = broadcast.orbit_span(opt.select, systems)) {
    if (b->first_ref < b->last_ref)
      widen(all, b->first_ref, b->last_ref);
    else
      widen(all, b->first, b->last);
  }
  if (opt.use_almanac) {
    std::optional<std::pair<Time, Time>> a;
    for (const SatId s : almanacs.satellites())
      if (wanted(systems, s.system))
        for (const AlmanacEntry& e : almanacs.entries(s))
          if (e.healthy || takes_unhealthy(opt.select)) widen(a, e.toa, e.toa);
    if (a) widen(all, a->first, add(a->second, almanac_default_span_s));
  }
  return all;
}

std::optional<std::pair<Time, Time>> Orbits::span(const OrbitOptions& opt,
                                                  const std::vector<System>& systems,
                                                  const ForEach& each) const {
  const auto raw = raw_span(opt, systems);
  if (!raw) return raw;
  std::vector<SatId> sats = satellites();
  std::erase_if(sats, [&](SatId s) { return !wanted(systems, s.system); });
  // Samples: both ends and every multiple of the grid step between them.
  std::vector<Time> at{raw->first};
  const auto step = static_cast<std::int64_t>(span_sample_s);
  std::int64_t k = raw->first.sec / step * step;
  while (k <= raw->first.sec)
    k += step;
  for (; Time{k, 0.0} < raw->second; k += step)
    at.push_back({k, 0.0});
  if (raw->first < raw->second) at.push_back(raw->second);
  std::vector<std::size_t> covered(at.size(), 0);
  constexpr std::size_t samples_per_job = 8;
  for_each_index(each, (at.size() + samples_per_job - 1) / samples_per_job, [&](std::size_t job) {
    const std::size_t end = std::min(at.size(), (job + 1) * samples_per_job);
    for (std::size_t i = job * samples_per_job; i < end; ++i)
      for (const SatId s : sats)
        if (state(s, at[i], opt)) ++covered[i];
  });
  const std::size_t most = *std::max_element(covered.begin(), covered.end());
  if (most == 0) return raw;
  const auto enough = [&](std::size_t c) {
    return static_cast<double>(c) >= span_coverage_fraction * static_cast<double>(most);
  };
  const auto first = std::find_if(covered.begin(), covered.end(), enough);
  const auto last = std::find_if(covered.rbegin(), covered.rend(), enough);
  return std::pair{at[static_cast<std::size_t>(first - covered.begin())],
                   at[at.size() - 1 - static_cast<std::size_t>(last - covered.rbegin())]};
}

std::string_view to_string(OrbitInputKind k) {
  switch (k) {
    case OrbitInputKind::rinex_nav:
      return "navigation";
    case OrbitInputKind::sp3:
      return "SP3";
    case OrbitInputKind::almanac:
      return "almanac";
  }
  return "?";
}

// Below these a navigation file is parsed, and the store built, on the calling thread: the
// pool's rounds (a dozen of them) would cost more than they share out. A station's or a
// GPS day's file is below both; a merged day of every system (9 MB, 20,000 records) above.
constexpr std::size_t min_pooled_text_bytes = std::size_t{1} << 20;
constexpr std::size_t min_pooled_records = 4096;

// A navigation file's records and texts given back at once when the store has them: in a
// fresh process the merged day's 9 MB of text and its 40,000 blocks of fields and names
// took 2.3 ms of the calling thread alone.
void give_back(std::vector<RawRecord>& records, std::string& inflated, std::string& bytes,
               const ForEach& each) {
  constexpr std::size_t records_per_job = 2048;
  const std::size_t jobs = (records.size() + records_per_job - 1) / records_per_job;
  for_each_index(each, jobs + 1, [&](std::size_t job) {
    if (job == 0) {
      std::string().swap(inflated);
      std::string().swap(bytes);
      return;
    }
    const std::size_t end = std::min(records.size(), job * records_per_job);
    for (std::size_t i = (job - 1) * records_per_job; i < end; ++i) {
      std::vector<double>().swap(records[i].values);
      std::string().swap(records[i].file);
    }
  });
  records.clear();
}

std::optional<OrbitInputKind> detect_orbit_input(std::string_view bytes) {
  if (!gzip::is_gzip(bytes)) return kind_of_text(bytes);
  const gzip::Result z = gzip::inflate(bytes);
  if (z.fatal) return std::nullopt;
  return kind_of_text(z.text);
}

OrbitInputs read_orbit_inputs(const std::vector<std::string>& paths, const OrbitInputOptions& opt) {
  OrbitInputs in;
  struct Pending {
    std::size_t index;
    std::string bytes;
  };
  std::vector<Pending> almanacs;
  in.files.resize(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string& path = paths[k];
    std::string bytes = read_input_bytes(path, "an orbit", true, opt.each);
    std::optional<OrbitInputKind> kind;
    // The text inflated for the detection, handed on to the navigation and SP3 readers where
    // the stream was whole and clean (the reader would make the same of it; a day file
    // inflated twice was a fifth of a short run). Otherwise the reader inflates the bytes
    // itself, for its notes on a cut or trailing bytes.
    std::string inflated;
    bool use_inflated = false;
    if (gzip::is_gzip(bytes)) {
      // Zeros by the gigabyte are no text: told apart by their first 64 KiB.
      if (!gzip::inflates_to_text(bytes)) throw InputError(path, "gzip data that is not text");
      gzip::Result z = gzip::inflate(bytes, max_input_bytes, opt.each);
      if (z.fatal) throw InputError(path, z.error);
      kind = kind_of_text(z.text);
      use_inflated = z.error.empty() && !z.truncated && !gzip::is_gzip(z.text);
      if (use_inflated) inflated = std::move(z.text);
    } else {
      kind = kind_of_text(bytes);
    }
    const std::string_view text = use_inflated ? std::string_view(inflated) : bytes;
    if (!kind) {
      throw InputError(
          path, bytes.empty() ? "empty file" : "not a RINEX navigation, SP3 or almanac file");
    }
    in.files[k] = {path, *kind, 0};
    switch (*kind) {
      case OrbitInputKind::rinex_nav: {
        const ForEach inline_only;
        NavFile nav =
            parse_nav(text, path, text.size() >= min_pooled_text_bytes ? opt.each : inline_only);
        for (const Problem& p : nav.problems)
          add_problem(in.problems, p);
        // A file's records come by satellite, so by system: each run's system added once.
        for (std::size_t i = 0; i < nav.records.size(); ++i)
          if (i == 0 || nav.records[i].sat.system != nav.records[i - 1].sat.system)
            in.present.insert(nav.records[i].sat.system);
        if (!opt.systems.empty())
          std::erase_if(nav.records,
                        [&](const RawRecord& r) { return !wanted(opt.systems, r.sat.system); });
        in.files[k].records = nav.records.size();
        // The store checks all its records again, those of earlier files too.
        const bool pooled = in.orbits.broadcast.size() + nav.records.size() >= min_pooled_records;
        in.orbits.broadcast.add(nav, in.problems, pooled ? opt.each : inline_only);
        if (pooled) give_back(nav.records, inflated, bytes, opt.each);
        break;
      }
      case OrbitInputKind::sp3: {
        const Sp3File sp3 = parse_sp3(text, path);
        for (const Problem& p : sp3.problems)
          add_problem(in.problems, p);
        for (const SatId s : sp3.header.sats)
          in.present.insert(s.system);
        in.files[k].records = sp3.epochs.size();
        in.orbits.precise.add(sp3, in.problems);
        break;
      }
      case OrbitInputKind::almanac:
        almanacs.push_back({k, std::move(bytes)});
        break;
    }
  }
  AlmanacReadOptions ao;
  ao.near = opt.near;
  if (!ao.near && !almanacs.empty()) {
    OrbitOptions no_almanac;
    no_almanac.use_almanac = false;
    if (const auto s = in.orbits.raw_span(no_almanac))
      ao.near = add(s->first, 0.5 * diff(s->second, s->first));
  }
  for (const Pending& p : almanacs) {
    const std::string& path = paths[p.index];
    const Almanac alm = parse_almanac(p.bytes, path, ao);
    for (const Problem& q : alm.problems)
      add_problem(in.problems, q);
    for (const AlmanacEntry& e : alm.entries)
      in.present.insert(e.sat.system);
    in.files[p.index].records = alm.entries.size();
    in.orbits.almanacs.add(alm, in.problems);
  }
  return in;
}

}  // namespace elvkit::gnss
