/*
 * Turns one set of observations on a regular epoch grid into quality figures: tracking against
 * prediction, passes and gaps, an azimuth-by-azimuth horizon, cycle slips, multipath, signal
 * strength and receiver clock jumps. A single-use object does the work in a fixed order, since
 * later steps read what earlier ones store: the observed mask feeds the pass count and the
 * horizon, the chosen codes per band feed the clock jumps, and these feed the slip and multipath
 * detectors. Per-satellite results are summed per system last. Tables over the grid are flat, with
 * epoch k and satellite j at k * m_ + j.
 */
#include "obsqc/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

namespace elvkit::obsqc {
namespace {

constexpr double deg_per_rad = 180.0 / std::numbers::pi;

// Bands in the order the detectors take them: the first with a phase is the pair's first,
// the next one its second (the two frequencies every receiver of the system tracks first).
std::string_view band_order(gnss::System s) {
  // A GPS satellite with phases on bands 1 and 5 only is paired on those two. A band absent from
  // its system's string never reaches the detectors, because bands_of walks just these characters.
  switch (s) {
    case gnss::System::gps:
      return "125";
    case gnss::System::glonass:
      return "1234";
    case gnss::System::galileo:
      return "15786";
    case gnss::System::beidou:
      return "2715863";
    case gnss::System::qzss:
      return "1256";
    case gnss::System::navic:
      return "59";
    case gnss::System::sbas:
      return "15";
  }
  return "";
}

// Pseudoranges may be named with C or P. The length test also lets callers read the band at c[1]
// once this returns true.
bool is_code(const std::string& c) {
  return c.size() >= 2 && (c[0] == 'C' || c[0] == 'P');
}

// The negated test sends NaN as well as negative elevations to bin 0 before the cast, which is
// undefined for them. The last bin takes everything at or above its lower edge.
std::size_t bin_of(double el_rad) {
  const double d = el_rad * deg_per_rad / elevation_bin_deg;
  if (!(d >= 0.0)) return 0;
  return std::min(elevation_bins - 1, static_cast<std::size_t>(d));
}

// Running mean and spread (Welford), for the wide-lane arcs.
struct Running {
  std::size_t n = 0;
  double mean = 0.0, m2 = 0.0;
  // d is taken from the old mean and multiplied by the distance to the new one, which keeps m2 the
  // exact sum of squared deviations. Adding 2 and then 4 gives d = 2, mean 3 and m2 = 2 * (4 - 3)
  // = 2.
  void add(double x) {
    ++n;
    const double d = x - mean;
    mean += d / static_cast<double>(n);
    m2 += d * (x - mean);
  }
  // Sample deviation, with n - 1 in the divisor; 0 for fewer than two values, so a caller must
  // check n before relying on it.
  [[nodiscard]] double sd() const {
    return n > 1 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0.0;
  }
};

// What one satellite's detectors use: per band its phase, code and strength with the most
// values (indices in Input::codes).
struct BandCodes {
  char band = 0;
  // Each index is -1 while the band has no code of that kind, and must be tested before it is cast
  // to an unsigned index.
  std::int64_t phase = -1, code = -1, strength = -1;
  std::int64_t phase_n = 0, code_n = 0, strength_n = 0;
};

// Keeps a reference to the input, which must outlive the object, and gives its result away by
// move, so run is meant to be called once.
class Analysis {
 public:
  explicit Analysis(const Input& in) : in_(in), n_(in.grid.count), m_(in.sats.size()) {}

  Result run() {
    r_.sats.resize(m_);
    r_.state.assign(n_ * m_, 0);
    r_.expected_at.assign(n_, 0);
    r_.tracked_at.assign(n_, 0);
    // -1 stays for a satellite without any strength values.
    r_.strength_code.assign(m_, -1);
    r_.signals.resize(in_.codes.size());
    for (std::size_t i = 0; i < in_.codes.size(); ++i) {
      r_.signals[i].system = in_.codes[i].system;
      r_.signals[i].code = in_.codes[i].code;
    }
    for (std::size_t k = 0; k < n_; ++k)
      if (in_.row[k] >= 0) ++r_.epochs_in_file;
    // completeness and horizon both read this mask, so it comes before them; horizon also needs
    // the observed counts that completeness fills.
    observed_ = observed_mask();
    completeness();
    horizon();
    bands_.resize(m_);
    for (std::size_t j = 0; j < m_; ++j)
      bands_[j] = bands_of(j);
    // Needs bands_, and must precede quality: slips and multipath index jump_at_, which is sized
    // here, and read codes corrected by code_shift_m_.
    clock_jumps();
    for (std::size_t j = 0; j < m_; ++j)
      quality(j);
    signal_sums();
    data_gaps();
    systems();
    return std::move(r_);
  }

 private:
  // Value of code i at grid epoch k for satellite j, NaN where none: RINEX writes a missing
  // observation as blanks or as 0.
  [[nodiscard]] double value(std::size_t i, std::size_t k, std::size_t j) const {
    // A negative row is a grid epoch the file lacks, a negative column a satellite it lacks.
    // Otherwise the values lie row after row, in_.columns to a row.
    const std::int64_t row = in_.row[k], col = in_.column[j];
    if (row < 0 || col < 0) return std::nan("");
    const double v =
        in_.codes[i]
            .value[static_cast<std::size_t>(row) * in_.columns + static_cast<std::size_t>(col)];
    return v == 0.0 ? std::nan("") : v;
  }
  // A code's value with the receiver's clock jumps before it taken out (m): code minus
  // carrier stays continuous across them.
  [[nodiscard]] double code_value(std::size_t i, std::size_t k, std::size_t j) const {
    // The shift is in metres and applies to pseudoranges only; phases must be read through value.
    // NaN passes through unchanged, so a missing code stays missing.
    return value(i, k, j) - (code_shift_m_.empty() ? 0.0 : code_shift_m_[k]);
  }
  // Loss-of-lock flags, 0 where there is no observation or the code carries no flags. The
  // detectors look at bit 0 only.
  [[nodiscard]] std::uint8_t lli(std::size_t i, std::size_t k, std::size_t j) const {
    const std::int64_t row = in_.row[k], col = in_.column[j];
    if (row < 0 || col < 0 || in_.codes[i].lli.empty()) return 0;
    return in_.codes[i]
        .lli[static_cast<std::size_t>(row) * in_.columns + static_cast<std::size_t>(col)];
  }
  [[nodiscard]] double el(std::size_t k, std::size_t j) const {
    return in_.elevation_rad[k * m_ + j];
  }
  [[nodiscard]] double az(std::size_t k, std::size_t j) const {
    return in_.azimuth_rad[k * m_ + j];
  }
  // A NaN elevation means no prediction, which counts as out of view. A satellite exactly at the
  // limit is out of view too.
  [[nodiscard]] bool in_view(std::size_t k, std::size_t j) const {
    const double e = el(k, j);
    return !std::isnan(e) && e > limit_rad(in_, az(k, j));
  }

  // 1 where the satellite has any value at the epoch.
  std::vector<std::uint8_t> observed_mask() const {
    std::vector<std::uint8_t> obs(n_ * m_, 0);
    for (std::size_t j = 0; j < m_; ++j) {
      if (in_.column[j] < 0) continue;
      const auto col = static_cast<std::size_t>(in_.column[j]);
      for (const CodeView& c : in_.codes) {
        if (c.system != in_.sats[j].system) continue;
        for (std::size_t k = 0; k < n_; ++k) {
          // One value of any code is enough, so an epoch already marked is skipped. The zero test
          // below matches value(), where 0 stands for a missing observation.
          if (in_.row[k] < 0 || obs[k * m_ + j]) continue;
          const double v = c.value[static_cast<std::size_t>(in_.row[k]) * in_.columns + col];
          if (!std::isnan(v) && v != 0.0) obs[k * m_ + j] = 1;
        }
      }
    }
    return obs;
  }

  // A pass runs from the first epoch in view to the last before the satellite drops to the limit;
  // missing data makes gaps in it but does not end it. In view at epochs 10 to 19 and tracked at
  // 12, 13 and 16 to 19, a satellite has one pass with 10 expected, 6 tracked, 2 gaps (10-11 and
  // 14-15) and 4 gap epochs.
  void completeness() {
    for (std::size_t j = 0; j < m_; ++j) {
      SatResult& s = r_.sats[j];
      s.sat = in_.sats[j];
      std::optional<Pass> open;
      bool in_gap = false;
      const auto close = [&] {
        if (!open) return;
        r_.passes.push_back(*open);
        open.reset();
      };
      for (std::size_t k = 0; k < n_; ++k) {
        const double e = el(k, j);
        if (!std::isnan(e)) s.predicted = true;
        const bool obs = observed_[k * m_ + j] != 0;
        const bool view = in_view(k, j);
        // observed counts at any elevation and without a prediction, while tracked below counts in
        // view only, so observed can exceed tracked. State 1 is set here whether or not the
        // satellite is in view.
        if (obs) {
          ++s.observed;
          r_.state[k * m_ + j] = 1;
        }
        if (!view) {
          // Needs a known elevation: an observed satellite without a prediction cannot be said to
          // be below the mask.
          if (obs && !std::isnan(e)) ++s.tracked_below_mask;
          close();
          // Without this a pass that starts untracked would continue the previous pass's gap and
          // miss its own.
          in_gap = false;
          continue;
        }
        ++s.expected;
        ++r_.expected_at[k];
        if (!open) {
          open = Pass{};
          open->sat = s.sat;
          open->first = k;
          open->max_el_rad = e;
          ++s.passes;
        }
        open->last = k;
        ++open->expected;
        open->max_el_rad = std::max(open->max_el_rad, e);
        if (obs) {
          ++s.tracked;
          ++r_.tracked_at[k];
          ++open->tracked;
          if (!open->first_tracked) {
            open->first_tracked = k;
            open->first_tracked_el_rad = e;
          }
          open->last_tracked = k;
          open->last_tracked_el_rad = e;
          in_gap = false;
        } else {
          // State 2 marks an epoch in view without any value; 0 is left for neither observed nor
          // in view.
          r_.state[k * m_ + j] = 2;
          // A gap is counted at its first epoch only; in_gap holds until the next tracked epoch or
          // the end of the pass.
          if (!in_gap) ++open->gaps, ++s.gaps;
          ++open->gap_epochs;
          ++s.gap_epochs;
          in_gap = true;
        }
      }
      // Stores a pass that is still open when the grid ends.
      close();
    }
  }

  // Finds, per azimuth bin, the lowest 1-degree elevation cell in which satellites were tracked
  // often enough. Cells are counted over the whole sky, without regard to the mask.
  void horizon() {
    const double step = in_.horizon_step_deg > 0.0 ? in_.horizon_step_deg : 5.0;
    // A step that does not divide 360 gets a narrower last bin: 7 degrees gives 52 bins. The small
    // subtraction keeps a quotient a hair above a whole number from opening an extra one.
    const auto bins = static_cast<std::size_t>(std::ceil(360.0 / step - 1e-9));
    // Per azimuth bin and 1-degree cell: epochs predicted and tracked. Untracked
    // predictions say nothing of the sky by themselves: a receiver slow to acquire rising
    // satellites of one system leaves them untracked under an open sky.
    std::vector<std::int64_t> pred(bins * 90, 0), trk(bins * 90, 0);
    for (std::size_t j = 0; j < m_; ++j) {
      // A satellite the receiver never observed would add predictions that say nothing about
      // obstructions.
      if (r_.sats[j].observed == 0) continue;
      for (std::size_t k = 0; k < n_; ++k) {
        const double e = el(k, j) * deg_per_rad, a = az(k, j) * deg_per_rad;
        // Written so that a NaN elevation fails as well; the casts below need finite values in
        // range.
        if (!(e >= 0.0 && e < 90.0) || !std::isfinite(a)) continue;
        // Brings the azimuth into one turn: -10 degrees becomes 350 and, with a step of 5, falls
        // in bin 70. The clamp below covers a tiny negative angle that rounds to exactly 360.
        double a360 = std::fmod(a, 360.0);
        if (a360 < 0.0) a360 += 360.0;
        const std::size_t b = std::min(bins - 1, static_cast<std::size_t>(a360 / step));
        const std::size_t c = std::min<std::size_t>(89, static_cast<std::size_t>(e));
        ++pred[b * 90 + c];
        if (observed_[k * m_ + j]) ++trk[b * 90 + c];
      }
    }
    const auto min_epochs = static_cast<std::int64_t>(horizon_min_epochs);
    r_.horizon.resize(bins);
    for (std::size_t b = 0; b < bins; ++b) {
      HorizonBin& h = r_.horizon[b];
      // The bin's centre, capped for a narrower last bin: with a step of 7, bin 51 would otherwise
      // give 360.5.
      h.azimuth_deg = std::min(360.0, (static_cast<double>(b) + 0.5) * step);
      for (std::size_t c = 0; c < 90; ++c) {
        h.predicted += pred[b * 90 + c];
        h.tracked += trk[b * 90 + c];
        // Cells are visited upwards, so the first one with enough epochs is the lowest. The
        // minimum keeps a few stray epochs from setting the horizon.
        if (pred[b * 90 + c] >= min_epochs && !h.lowest_predicted_deg)
          h.lowest_predicted_deg = static_cast<double>(c);
        if (trk[b * 90 + c] >= min_epochs && !h.elevation_deg)
          h.elevation_deg = static_cast<double>(c);
      }
      // Where predictions do not reach low enough, the lowest tracked cell would show where the
      // satellites pass, not where the sky is blocked, so no horizon is given.
      if (!h.lowest_predicted_deg || *h.lowest_predicted_deg > horizon_lowest_deg)
        h.elevation_deg.reset();
    }
  }

  // The satellite's codes per band of its system.
  std::vector<BandCodes> bands_of(std::size_t j) const {
    std::vector<BandCodes> out;
    const gnss::System sys = in_.sats[j].system;
    if (in_.column[j] < 0) return out;
    for (const char band : band_order(sys)) {
      BandCodes b;
      b.band = band;
      for (std::size_t i = 0; i < in_.codes.size(); ++i) {
        const CodeView& c = in_.codes[i];
        // The second character of an observation code is its band, hence the length test before
        // it.
        if (c.system != sys || c.code.size() < 2 || c.code[1] != band) continue;
        std::int64_t n = 0;
        for (std::size_t k = 0; k < n_; ++k)
          if (!std::isnan(value(i, k, j))) ++n;
        if (n == 0) continue;
        const auto take = [&](std::int64_t& idx, std::int64_t& best) {
          // Strictly greater, so on a tie the code listed first in the input stays. With 800
          // values of one phase and 950 of another on the same band, the second is taken.
          if (n > best) idx = static_cast<std::int64_t>(i), best = n;
        };
        if (c.code[0] == 'L') take(b.phase, b.phase_n);
        if (is_code(c.code)) take(b.code, b.code_n);
        if (c.code[0] == 'S') take(b.strength, b.strength_n);
      }
      // Bands without any usable code are left out, so the list may be empty but keeps the
      // detectors' order.
      if (b.phase >= 0 || b.code >= 0 || b.strength >= 0) out.push_back(b);
    }
    return out;
  }

  // Carrier frequency of the satellite's band. A GLONASS satellite missing from the channel table
  // gets none on bands 1 and 2, and its phases there then go unused.
  std::optional<double> freq(std::size_t j, char band) const {
    const gnss::SatId s = in_.sats[j];
    std::optional<int> k;
    if (s.system == gnss::System::glonass)
      if (const auto it = in_.glonass_k.find(s.prn); it != in_.glonass_k.end()) k = it->second;
    return carrier_hz(s.system, band, k);
  }

  // Slips, multipath and the strength code of satellite j.
  void quality(std::size_t j) {
    SatResult& s = r_.sats[j];
    const std::vector<BandCodes>& bands = bands_[j];
    // The first band in detector order with strength values supplies the satellite's strength
    // code, even if a later band has more values.
    for (const BandCodes& b : bands)
      if (b.strength >= 0) {
        r_.strength_code[j] = b.strength;
        break;
      }
    // Phases with a known frequency, in detector order: the first two form the pair. The pointers
    // refer to elements of bands_[j], which must not change while they are in use.
    std::vector<const BandCodes*> phased;
    for (const BandCodes& b : bands)
      if (b.phase >= 0 && freq(j, b.band)) phased.push_back(&b);
    // Filled by slips, then read by multipath to end its arcs and by the pass loop at the end;
    // stays zero without a pair.
    std::vector<std::uint8_t> slip_at(n_, 0);
    if (phased.size() >= 2) slips(j, *phased[0], *phased[1], slip_at);
    // Multipath of every code on a band with a phase, against the pair's other phase.
    for (const BandCodes& b : bands) {
      if (b.phase < 0 || !freq(j, b.band) || phased.size() < 2) continue;
      // The pair's bands use each other's phase and a third band uses the first. For GPS with
      // bands 1, 2 and 5, codes on band 5 are combined with the phases of 5 and 1, and slip_at is
      // withheld because it describes the pair 1 and 2.
      const BandCodes& other = (b.band == phased[0]->band) ? *phased[1] : *phased[0];
      const bool pair = b.band == phased[0]->band || b.band == phased[1]->band;
      for (std::size_t i = 0; i < in_.codes.size(); ++i) {
        const CodeView& c = in_.codes[i];
        if (c.system != s.sat.system || !is_code(c.code) || c.code[1] != b.band) continue;
        // Called for every code of the band, since it also adds to that signal's own totals; only
        // the band's most frequent code goes on to the satellite's figures.
        const auto [sum2, points] = multipath(j, i, b, other, pair ? &slip_at : nullptr);
        if (points == 0) continue;
        if (static_cast<std::int64_t>(i) == b.code) {
          const double rms = std::sqrt(sum2 / static_cast<double>(points));
          if (b.band == phased[0]->band) {
            s.mp1_code = c.code, s.mp1_rms_m = rms, s.mp1_points = points;
          } else if (b.band == phased[1]->band) {
            s.mp2_code = c.code, s.mp2_rms_m = rms, s.mp2_points = points;
          }
        }
      }
    }
    // Slips found count for both phases of the pair.
    if (phased.size() >= 2) {
      r_.signals[static_cast<std::size_t>(phased[0]->phase)].slips += s.slips;
      r_.signals[static_cast<std::size_t>(phased[1]->phase)].slips += s.slips;
    }
    // Slips within each of the satellite's passes.
    for (Pass& p : r_.passes)
      if (p.sat == s.sat)
        for (std::size_t k = p.first; k <= p.last; ++k)
          p.slips += slip_at[k];
  }

  // Runs three detectors over the pair's phases: the receiver's loss-of-lock flag, a step in the
  // geometry-free combination and a step in the wide lane (Melbourne-Wübbena). The first two act
  // at once; the last waits one epoch for confirmation.
  void slips(std::size_t j, const BandCodes& b1, const BandCodes& b2,
             std::vector<std::uint8_t>& slip_at) {
    SatResult& s = r_.sats[j];
    const auto p1 = static_cast<std::size_t>(b1.phase), p2 = static_cast<std::size_t>(b2.phase);
    s.phase1 = in_.codes[p1].code;
    s.phase2 = in_.codes[p2].code;
    if (b1.code >= 0) s.code1 = in_.codes[static_cast<std::size_t>(b1.code)].code;
    if (b2.code >= 0) s.code2 = in_.codes[static_cast<std::size_t>(b2.code)].code;
    // The dereferences rely on quality passing only bands with a known frequency.
    const double f1 = *freq(j, b1.band), f2 = *freq(j, b2.band);
    const double l1 = speed_of_light_m_s / f1, l2 = speed_of_light_m_s / f2;
    // Wide-lane cycles per metre of the narrow-lane code combination.
    const double code_to_wl = (f1 - f2) / (speed_of_light_m_s * (f1 + f2));
    std::size_t arc = 0;        // epochs in the current arc
    double g1 = 0.0, g2 = 0.0;  // geometry-free (m) at the last two epochs of the arc
    Running mw;
    // A wide-lane value off its arc's mean is a slip only when the next one stays at the new
    // level; else it was an outlier of the code (multipath at low elevation) and is dropped.
    bool pending = false;
    std::size_t pending_k = 0;
    double pending_w = 0.0;
    // One slip adds one to the total but one to each detector that saw it, so the per-detector
    // counts can sum to more than the total.
    const auto count = [&](std::size_t at, bool by_lli, bool by_gf, bool by_mw) {
      ++s.slips;
      s.slips_lli += by_lli;
      s.slips_gf += by_gf;
      s.slips_mw += by_mw;
      slip_at[at] = 1;
    };
    for (std::size_t k = 0; k < n_; ++k) {
      const double L1 = value(p1, k, j), L2 = value(p2, k, j);
      // A missing phase ends the arc and drops an unconfirmed wide-lane step, so nothing is
      // compared across a hole.
      if (!std::isfinite(L1) || !std::isfinite(L2)) {
        arc = 0;
        pending = false;
        continue;
      }
      ++s.pair_epochs;
      // The difference of the phases in metres cancels range and clocks and leaves the ionosphere
      // and a constant, so a slip shows as a step.
      const double gf = l1 * L1 - l2 * L2;
      // Stays NaN without codes on both bands; the wide-lane detector then rests while the other
      // two go on.
      double w = std::nan("");
      if (b1.code >= 0 && b2.code >= 0) {
        const double C1 = code_value(static_cast<std::size_t>(b1.code), k, j),
                     C2 = code_value(static_cast<std::size_t>(b2.code), k, j);
        w = (L1 - L2) - code_to_wl * (f1 * C1 + f2 * C2);
      }
      // A receiver clock jump starts the arcs afresh: its size is known only to the metre.
      if (jump_at_[k]) arc = 0, pending = false;
      // The first epoch of an arc has nothing before it to compare with, so even a loss-of-lock
      // flag here is not counted as a slip.
      if (arc == 0) {
        mw = Running{};
        if (std::isfinite(w)) mw.add(w);
        g1 = gf;
        arc = 1;
        continue;
      }
      // With few values the spread is unreliable, so a fixed, doubled limit applies; later the
      // limit follows the arc's noise but never falls below mw_slip_cycles.
      const double limit = mw.n >= mw_sigma_points
                               ? std::max(mw_slip_cycles, mw_slip_sigmas * mw.sd())
                               : 2.0 * mw_slip_cycles;
      const bool off = std::isfinite(w) && mw.n > 0 && std::abs(w - mw.mean) > limit;
      const bool by_lli = ((lli(p1, k, j) | lli(p2, k, j)) & 1) != 0;
      // Against the arc's linear trend: the ionosphere moves the combination by decimetres
      // per minute at times, so its second epoch has no trend to hold it against.
      const bool by_gf = arc >= 2 && std::abs(gf - (2.0 * g1 - g2)) > gf_slip_m;
      // The wide lane is only credited as a further witness here. The arc restarts at this epoch,
      // and a pending step is dropped.
      if (by_lli || by_gf) {
        count(k, by_lli, by_gf, off);
        pending = false;
        mw = Running{};
        if (std::isfinite(w)) mw.add(w);
        g1 = gf;
        arc = 1;
        continue;
      }
      // Taking a mean of 3 and a limit of 1 cycle: 8.0 then 8.2 is a slip at the earlier epoch;
      // 8.0 then 3.1 drops the 8.0 as an outlier; 8.0 then 14.0 makes 14.0 the new candidate. A
      // missing wide-lane value also drops the candidate.
      if (pending) {
        if (off && std::abs(w - pending_w) <= limit) {
          // Confirmed: the arc starts afresh at the pending epoch.
          count(pending_k, false, false, true);
          mw = Running{};
          mw.add(pending_w);
          mw.add(w);
          pending = false;
        } else if (off) {
          pending = true, pending_k = k, pending_w = w;
        } else {
          pending = false;
          if (std::isfinite(w)) mw.add(w);
        }
      } else if (off) {
        pending = true, pending_k = k, pending_w = w;
      } else if (std::isfinite(w)) {
        mw.add(w);
      }
      // The geometry-free history runs on through a slip only the wide lane confirmed, as that
      // combination showed no step.
      g2 = g1;
      g1 = gf;
      ++arc;
    }
  }

  // The squared multipath of code i of satellite j (each arc's mean removed) and its points,
  // with the phases of b and other; slip_at ends arcs where the pair's detectors found slips.
  std::pair<double, std::int64_t> multipath(std::size_t j, std::size_t i, const BandCodes& b,
                                            const BandCodes& other,
                                            const std::vector<std::uint8_t>* slip_at) {
    const double fb = *freq(j, b.band), fo = *freq(j, other.band);
    const double lb = speed_of_light_m_s / fb, lo = speed_of_light_m_s / fo;
    // These factors cancel range, clocks and first-order ionosphere, leaving code multipath, noise
    // and a constant from the ambiguities. For GPS bands 1 and 2, alpha is about 1.647, kb about
    // 4.09 and ko about 3.09; kb - ko is exactly 1, so the range drops out.
    const double alpha = (fb / fo) * (fb / fo);
    const double kb = 1.0 + 2.0 / (alpha - 1.0), ko = 2.0 / (alpha - 1.0);
    const auto pb = static_cast<std::size_t>(b.phase), po = static_cast<std::size_t>(other.phase);
    SignalResult& sig = r_.signals[i];
    // Names the pair of the first satellite to reach this code; later satellites may use other
    // phases without changing it.
    if (sig.mp_pair.empty()) sig.mp_pair = in_.codes[pb].code + "+" + in_.codes[po].code;
    double sum2 = 0.0;
    std::int64_t points = 0;
    std::vector<std::pair<double, double>> arc;  // (multipath m, elevation rad)
    // Removing the arc's mean takes out the unknown ambiguities, which are constant only while no
    // slip occurs. Arcs shorter than mp_min_arc are dropped, because the mean of a few points
    // would absorb much of the multipath itself.
    const auto close = [&] {
      if (arc.size() >= mp_min_arc) {
        double mean = 0.0;
        for (const auto& [v, e] : arc)
          mean += v;
        mean /= static_cast<double>(arc.size());
        for (const auto& [v, e] : arc) {
          const double d2 = (v - mean) * (v - mean);
          sum2 += d2;
          ++points;
          // Points without an elevation count in the totals but in no bin, so the bins may add up
          // to less.
          if (!std::isnan(e)) {
            const std::size_t bin = bin_of(e);
            sig.mp2.sum[bin] += d2;
            ++sig.mp2.count[bin];
          }
        }
      }
      arc.clear();
    };
    for (std::size_t k = 0; k < n_; ++k) {
      const double C = code_value(i, k, j), Lb = value(pb, k, j), Lo = value(po, k, j);
      if (!std::isfinite(C) || !std::isfinite(Lb) || !std::isfinite(Lo)) {
        close();
        continue;
      }
      const double mp = C - kb * lb * Lb + ko * lo * Lo;
      if (!std::isfinite(mp)) {
        close();
        continue;
      }
      // Any sign of a break starts a new arc at this epoch: the old one is closed before the value
      // is added. The step test against the previous value also serves bands outside the pair,
      // which get no slip_at.
      const bool broken = ((lli(pb, k, j) | lli(po, k, j)) & 1) != 0 || jump_at_[k] ||
                          (slip_at && (*slip_at)[k]) ||
                          (!arc.empty() && std::abs(mp - arc.back().first) > mp_step_m);
      if (broken) close();
      arc.emplace_back(mp, el(k, j));
    }
    close();
    // The signal gathers all its satellites, while the returned pair covers this satellite alone.
    sig.mp_sum2 += sum2;
    sig.mp_points += points;
    return {sum2, points};
  }

  void signal_sums() {
    for (std::size_t i = 0; i < in_.codes.size(); ++i) {
      const CodeView& c = in_.codes[i];
      SignalResult& sig = r_.signals[i];
      const bool strength = !c.code.empty() && c.code[0] == 'S';
      const bool phase = !c.code.empty() && c.code[0] == 'L';
      for (std::size_t j = 0; j < m_; ++j) {
        if (in_.sats[j].system != c.system || in_.column[j] < 0) continue;
        std::int64_t n = 0, expected = 0, tracked = 0;
        bool prev = false;
        for (std::size_t k = 0; k < n_; ++k) {
          const double v = value(i, k, j);
          const bool has = !std::isnan(v);
          const bool view = in_view(k, j);
          // Counts every epoch in view, but is added to the signal only if the satellite gave this
          // code at least once, so satellites that never send it do not lower its completeness.
          expected += view;
          if (has) {
            ++n;
            tracked += view;
            const double e = el(k, j);
            if (strength && std::isfinite(v)) {
              // The overall sum takes strengths at any elevation, known or not; the bins take only
              // those with an elevation of zero or more.
              sig.strength_sum += v;
              if (!std::isnan(e) && e >= 0.0) {
                const std::size_t b = bin_of(e);
                sig.strength.sum[b] += v;
                ++sig.strength.count[b];
              }
            }
            // A flag counts only when the previous grid epoch had this phase too; after a hole the
            // lock was interrupted anyway.
            if (phase && prev && (lli(i, k, j) & 1)) ++sig.slips_lli;
          }
          prev = has;
        }
        if (n == 0) continue;
        ++sig.sats;
        sig.observations += n;
        sig.expected += expected;
        sig.tracked += tracked;
      }
    }
  }

  void clock_jumps() {
    // Per satellite the first band's code and phase (the detectors' pair), for code minus
    // carrier: a jump of the receiver clock applied to the codes alone steps every one.
    struct Cmc {
      std::size_t j;
      std::size_t code, phase;
      double lambda;
    };
    // One entry per satellite at most: the search stops at its first band with both code and
    // phase, even when that band's frequency is unknown.
    std::vector<Cmc> cmc;
    for (std::size_t j = 0; j < m_; ++j)
      for (const BandCodes& b : bands_[j])
        if (b.phase >= 0 && b.code >= 0) {
          if (const auto f = freq(j, b.band))
            cmc.push_back({j, static_cast<std::size_t>(b.code), static_cast<std::size_t>(b.phase),
                           speed_of_light_m_s / *f});
          break;
        }
    code_shift_m_.assign(n_, 0.0);
    jump_at_.assign(n_, 0);
    double shift = 0.0;
    std::vector<double> steps;
    for (std::size_t k = 1; k < n_; ++k) {
      // Set before any skip, so epochs missing from the file carry the shift accumulated so far.
      code_shift_m_[k] = shift;
      if (in_.row[k] < 0 || in_.row[k - 1] < 0) continue;
      steps.clear();
      for (const Cmc& c : cmc) {
        // Uses value and not code_value, since the shifts are still being built. Differencing two
        // epochs cancels the phase ambiguity and leaves what stepped between them.
        const double a = value(c.code, k, c.j) - c.lambda * value(c.phase, k, c.j);
        const double b = value(c.code, k - 1, c.j) - c.lambda * value(c.phase, k - 1, c.j);
        if (std::isfinite(a) && std::isfinite(b)) steps.push_back(a - b);
      }
      double jump_ms = 0.0;
      // At least two satellites are needed, and the median is used, so that a slip on one of
      // several satellites does not pass for a clock jump. For an even number it is the upper
      // middle one.
      if (steps.size() >= 2) {
        const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
        std::nth_element(steps.begin(), mid, steps.end());
        if (std::abs(*mid) > clock_jump_m) {
          // Receivers step their clocks by whole milliseconds: the median's metres of
          // ionosphere and multipath are not part of the jump.
          jump_ms = *mid / speed_of_light_m_s * 1e3;
          // A median step of 299800 m is about 1.00003 ms; once snapped to 1 ms it shifts the
          // codes by 299792.458 m. A jump not close to a whole millisecond keeps its measured
          // size.
          if (std::abs(jump_ms - std::round(jump_ms)) < clock_ms_snap)
            jump_ms = std::round(jump_ms);
          shift += jump_ms * 1e-3 * speed_of_light_m_s;
          code_shift_m_[k] = shift;
        }
      }
      // Second source, used when code minus carrier shows no jump: the receiver clock offsets
      // given with the epochs. The codes get no shift in this case, but jump_at_ still makes the
      // detectors restart their arcs.
      if (jump_ms == 0.0 && !in_.clock_s.empty()) {
        const double a = in_.clock_s[static_cast<std::size_t>(in_.row[k])],
                     b = in_.clock_s[static_cast<std::size_t>(in_.row[k - 1])];
        if (std::isfinite(a) && std::isfinite(b) && std::abs(a - b) > clock_jump_s)
          jump_ms = (a - b) * 1e3;
      }
      if (jump_ms != 0.0) {
        r_.clock_jumps.push_back({k, jump_ms});
        jump_at_[k] = 1;
      }
    }
  }

  // Reports runs of grid epochs absent from the file, both ends included, only between epochs that
  // are present. With rows at 2 to 4 and 7 to 9 of a grid 0 to 11, the one gap is 5 to 6; the
  // missing start and end are not listed.
  void data_gaps() {
    bool open = false, seen = false;
    std::size_t first = 0;
    for (std::size_t k = 0; k < n_; ++k) {
      if (in_.row[k] >= 0) {
        if (open && seen) r_.data_gaps.push_back({first, k - 1});
        open = false;
        seen = true;
      } else if (!open) {
        open = true;
        first = k;
      }
    }
  }

  void systems() {
    for (std::size_t j = 0; j < m_; ++j) {
      const SatResult& s = r_.sats[j];
      auto it = std::find_if(r_.systems.begin(), r_.systems.end(),
                             [&](const SystemResult& x) { return x.system == s.sat.system; });
      if (it == r_.systems.end()) {
        // Adding an element may move the vector's storage, so the iterator is taken again.
        r_.systems.push_back({});
        it = r_.systems.end() - 1;
        it->system = s.sat.system;
      }
      SystemResult& y = *it;
      ++y.sats;
      y.sats_predicted += s.predicted;
      y.sats_tracked += s.observed > 0;
      y.expected += s.expected;
      y.tracked += s.tracked;
      y.tracked_below_mask += s.tracked_below_mask;
      y.observed += s.observed;
      y.passes += s.passes;
      y.gaps += s.gaps;
      y.gap_epochs += s.gap_epochs;
      y.pair_epochs += s.pair_epochs;
      y.slips += s.slips;
      y.slips_lli += s.slips_lli;
      y.slips_gf += s.slips_gf;
      y.slips_mw += s.slips_mw;
      // Squaring the rms and multiplying by its points restores the sum of squares, so satellites
      // weigh by their data: 0.3 m over 100 points and 0.5 m over 300 give 9 + 75 = 84, or 0.46 m
      // over 400.
      y.mp1_sum2 += s.mp1_rms_m * s.mp1_rms_m * static_cast<double>(s.mp1_points);
      y.mp2_sum2 += s.mp2_rms_m * s.mp2_rms_m * static_cast<double>(s.mp2_points);
      y.mp1_points += s.mp1_points;
      y.mp2_points += s.mp2_points;
    }
    // Makes the order independent of how the satellites were listed.
    std::sort(r_.systems.begin(), r_.systems.end(),
              [](const SystemResult& a, const SystemResult& b) { return a.system < b.system; });
  }

  const Input& in_;
  // Grid epochs and satellites; every flat table here uses them as its dimensions.
  std::size_t n_, m_;
  std::vector<std::uint8_t> observed_;
  std::vector<std::vector<BandCodes>> bands_;  // per satellite
  std::vector<double> code_shift_m_;           // per grid epoch: clock jumps so far (m)
  std::vector<std::uint8_t> jump_at_;          // per grid epoch: 1 where the clock jumped
  Result r_;
};

}  // namespace

// Returns nullopt for a band the system lacks, which callers take as a phase they cannot use. The
// channel k matters only for GLONASS bands 1 and 2, and a missing or out-of-range one gives
// nullopt there.
std::optional<double> carrier_hz(gnss::System s, char band, std::optional<int> k) {
  using gnss::System;
  constexpr double f1 = 1575.42e6, f2 = 1227.60e6, f5 = 1176.45e6;  // GPS L1, L2, L5
  switch (s) {
    case System::gps:
    case System::qzss:
      if (band == '1') return f1;
      if (band == '2') return f2;
      if (band == '5') return f5;
      if (band == '6' && s == System::qzss) return 1278.75e6;
      return std::nullopt;
    case System::glonass:
      // FDMA: 1602 + k 0.5625 MHz and 1246 + k 0.4375 MHz (GLONASS ICD).
      if ((band == '1' || band == '2') && (!k || *k < -7 || *k > 6)) return std::nullopt;
      // Channel -7 gives 1602 - 3.9375 = 1598.0625 MHz. The check above guarantees that k has a
      // value here.
      if (band == '1') return 1602.0e6 + *k * 0.5625e6;
      if (band == '2') return 1246.0e6 + *k * 0.4375e6;
      if (band == '3') return 1202.025e6;
      if (band == '4') return 1600.995e6;
      if (band == '6') return 1248.06e6;
      return std::nullopt;
    case System::galileo:
      if (band == '1') return f1;
      if (band == '5') return f5;
      if (band == '6') return 1278.75e6;
      if (band == '7') return 1207.14e6;
      if (band == '8') return 1191.795e6;
      return std::nullopt;
    case System::beidou:
      if (band == '1') return f1;
      if (band == '2') return 1561.098e6;
      if (band == '5') return f5;
      if (band == '6') return 1268.52e6;
      if (band == '7') return 1207.14e6;
      if (band == '8') return 1191.795e6;
      return std::nullopt;
    case System::navic:
      if (band == '5') return f5;
      if (band == '9') return 2492.028e6;
      return std::nullopt;
    case System::sbas:
      if (band == '1') return f1;
      if (band == '5') return f5;
      return std::nullopt;
  }
  return std::nullopt;
}

// The elevation a satellite must exceed at this azimuth: the higher of the mask and the horizon,
// or the mask alone without a horizon table or a finite azimuth.
double limit_rad(const Input& in, double azimuth_rad) {
  if (in.horizon_rad.empty() || !std::isfinite(azimuth_rad)) return in.mask_rad;
  double tenths = std::fmod(azimuth_rad * deg_per_rad * 10.0, 3600.0);
  if (tenths < 0.0) tenths += 3600.0;
  // The table is read in tenths of a degree, rounded to the nearest. At 359.96 degrees this gives
  // 3600, which the remainder wraps to entry 0; the minimum keeps a shorter table from being
  // overrun.
  const std::size_t i = std::min(in.horizon_rad.size() - 1,
                                 static_cast<std::size_t>(tenths + 0.5) % std::size_t{3600});
  return std::max(in.mask_rad, in.horizon_rad[i]);
}

Result analyse(const Input& in) {
  return Analysis(in).run();
}

std::string horizon_text(const Result& r, const std::string& comment) {
  std::string out;
  std::size_t start = 0;
  // Each line of the comment gets its own mark, so a line break in it cannot start a data line. An
  // empty comment still yields one marked line.
  while (start <= comment.size()) {
    const std::size_t end = comment.find('\n', start);
    out += "# " + comment.substr(start, end == std::string::npos ? end : end - start) + '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out += "# azimuth_deg elevation_deg\n";
  for (const HorizonBin& h : r.horizon) {
    // Azimuths without a determined horizon are left out rather than written as zero, which would
    // claim an open sky.
    if (!h.elevation_deg) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%.1f %.1f\n", h.azimuth_deg, *h.elevation_deg);
    out += line;
  }
  return out;
}

}  // namespace elvkit::obsqc
