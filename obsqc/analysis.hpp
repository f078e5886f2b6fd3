#pragma once
// The quality check proper, on plain arrays: what the receiver tracked against what the
// orbits put in view, signal strength, code multipath, cycle slips, clock jumps, data gaps
// and the observed horizon. No file is read here: the caller lays the observations and the
// predicted elevations out on one grid of epochs, so tests build both by hand.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::obsqc {

inline constexpr double speed_of_light_m_s = 299'792'458.0;  // IS-GPS-200

// Carrier frequency (Hz) of band (the RINEX 3 band digit, '1' to '9') of system; GLONASS
// FDMA bands 1 and 2 need the satellite's frequency number k (-7 to 6). nullopt for a band
// the system does not have, or a GLONASS FDMA band without k.
[[nodiscard]] std::optional<double> carrier_hz(gnss::System s, char band, std::optional<int> k);

// The epochs the check is made on: start, start + step, ... (count of them), GPS time.
struct Grid {
  gnss::Time start;
  double step_s = 30.0;
  std::size_t count = 0;
  [[nodiscard]] gnss::Time epoch(std::size_t k) const {
    return gnss::add(start, static_cast<double>(k) * step_s);
  }
};

// One observation code of one system over the file: row r (a file epoch), column c (a
// satellite) at r * columns + c. Codes (C, P), phases (L, cycles), Doppler (D) and strength
// (S, dB-Hz) alike; RINEX 3 names ("C1C"), or RINEX 2 ones ("P2").
struct CodeView {
  gnss::System system = gnss::System::gps;
  std::string code;
  std::span<const double> value;      // NaN where missing
  std::span<const std::uint8_t> lli;  // loss-of-lock indicator, 0 where none; may be empty
};

// Everything the check reads.
struct Input {
  Grid grid;
  std::vector<gnss::SatId> sats;  // the satellites checked, sorted
  // Per grid epoch: its row in the observation arrays, -1 where the file has no epoch.
  std::vector<std::int64_t> row;
  // Per satellite: its column in the observation arrays, -1 where the file has none.
  std::vector<std::int64_t> column;
  std::size_t columns = 0;  // the observation arrays' row length
  std::vector<CodeView> codes;
  std::span<const double> clock_s;  // per row: the receiver clock offset (s), NaN; may be empty
  // Per grid epoch k and satellite j at k * sats.size() + j: the predicted elevation and
  // azimuth (radians), NaN where the orbits give none.
  std::vector<double> elevation_rad, azimuth_rad;
  // Whether a satellite counts as in view at an elevation and azimuth (radians): above the
  // mask and the horizon. Given as the lowest elevation (radians) per azimuth.
  double mask_rad = 0.0;
  std::vector<double> horizon_rad;  // per 0.1 degree of azimuth from 0; empty: mask alone
  std::map<int, int> glonass_k;     // slot -> frequency number, from the header
  double horizon_step_deg = 5.0;    // the observed horizon's azimuth bins
};

// The elevation limit at azimuth az (radians): the mask, or the horizon where higher.
[[nodiscard]] double limit_rad(const Input& in, double azimuth_rad);

// The strength and multipath bins: 5 degrees of elevation from 0 to 90.
inline constexpr std::size_t elevation_bins = 18;
inline constexpr double elevation_bin_deg = 5.0;

// Thresholds of the slip detectors and the clock-jump test.
inline constexpr double gf_slip_m = 0.10;  // geometry-free jump against its linear trend (m)
// Melbourne-Wubbena jump against its arc's mean, wide-lane cycles: at least this, and at
// least mw_slip_sigmas standard deviations once the arc has mw_sigma_points.
inline constexpr double mw_slip_cycles = 0.75;
inline constexpr double mw_slip_sigmas = 4.0;
inline constexpr std::size_t mw_sigma_points = 10;
// Code multipath: an arc's mean is removed only with this many points (shorter arcs are
// left out: their mean takes the multipath with it); a step larger than this ends an arc.
inline constexpr std::size_t mp_min_arc = 10;
inline constexpr double mp_step_m = 5.0;
// A receiver clock jump: code minus carrier of every satellite steps by more than this (m,
// about 3 microseconds), or the clock offset the file gives steps by more than clock_jump_s.
inline constexpr double clock_jump_m = 1000.0;
inline constexpr double clock_jump_s = 1e-4;
// A jump this close to whole milliseconds (ms) is taken as whole milliseconds.
inline constexpr double clock_ms_snap = 1e-4;
// The observed horizon: 1-degree elevation cells; the lowest cell in which satellites were
// tracked at this many epochs at least (a lone epoch is no sky). Satellites never observed
// (not tracked by this receiver at all) are left out of it.
inline constexpr std::size_t horizon_min_epochs = 3;
// A bin is learned only where the orbits put satellites this low (degrees): above the
// lowest satellite the sky below is unknown, and the bin is left for a horizon file's
// interpolation between its neighbours.
inline constexpr double horizon_lowest_deg = 5.0;

// Sums of the strength or the multipath in elevation bins.
struct Bins {
  std::array<double, elevation_bins> sum{};
  std::array<std::int64_t, elevation_bins> count{};
};

// A run of predicted in-view epochs of one satellite.
struct Pass {
  gnss::SatId sat;
  std::size_t first = 0, last = 0;  // grid epochs, inclusive
  std::int64_t expected = 0, tracked = 0;
  std::optional<std::size_t> first_tracked, last_tracked;
  double first_tracked_el_rad = 0.0, last_tracked_el_rad = 0.0, max_el_rad = 0.0;
  std::int64_t gaps = 0, gap_epochs = 0;  // runs of untracked epochs while in view
  std::int64_t slips = 0;
};

struct SatResult {
  gnss::SatId sat;
  bool predicted = false;  // the orbits gave a position at some epoch
  std::int64_t expected = 0, tracked = 0, tracked_below_mask = 0;
  std::int64_t observed = 0;  // epochs with any observation
  std::int64_t passes = 0, gaps = 0, gap_epochs = 0;
  // The phase pair of the slip detectors and their codes; empty where it has none.
  std::string phase1, phase2, code1, code2;
  std::int64_t pair_epochs = 0;  // epochs with both phases
  std::int64_t slips = 0, slips_lli = 0, slips_gf = 0, slips_mw = 0;
  // Code multipath RMS (m) of the first code of each band of the pair, NaN where none.
  std::string mp1_code, mp2_code;
  double mp1_rms_m = 0.0, mp2_rms_m = 0.0;
  std::int64_t mp1_points = 0, mp2_points = 0;
};

struct SignalResult {
  gnss::System system = gnss::System::gps;
  std::string code;
  std::int64_t sats = 0;                   // satellites with at least one value of it
  std::int64_t expected = 0, tracked = 0;  // over those satellites
  std::int64_t observations = 0;
  std::int64_t slips_lli = 0;  // loss-of-lock flags after an observed epoch (phases)
  std::int64_t slips = 0;      // for the phases of the detectors' pairs: every slip found
  double strength_sum = 0.0;   // S codes: dB-Hz
  Bins strength;               // S codes, by elevation
  double mp_sum2 = 0.0;        // C/P codes: squared multipath (m^2)
  std::int64_t mp_points = 0;
  std::string mp_pair;  // "L1C+L2W": the phases the multipath was formed with
  Bins mp2;             // squared multipath by elevation
};

struct SystemResult {
  gnss::System system = gnss::System::gps;
  std::int64_t sats = 0, sats_predicted = 0, sats_tracked = 0;
  std::int64_t expected = 0, tracked = 0, tracked_below_mask = 0, observed = 0;
  std::int64_t passes = 0, gaps = 0, gap_epochs = 0;
  std::int64_t pair_epochs = 0, slips = 0, slips_lli = 0, slips_gf = 0, slips_mw = 0;
  double mp1_sum2 = 0.0, mp2_sum2 = 0.0;
  std::int64_t mp1_points = 0, mp2_points = 0;
};

// A run of grid epochs without any epoch in the file, between its first and last.
struct DataGap {
  std::size_t first = 0, last = 0;  // grid epochs, inclusive
};

struct ClockJump {
  std::size_t epoch = 0;  // the grid epoch after the jump
  double jump_ms = 0.0;   // the step, milliseconds of receiver clock
};

// One azimuth bin of the observed horizon.
struct HorizonBin {
  double azimuth_deg = 0.0;  // the bin's centre
  // The lowest elevation tracked (a 1-degree cell's lower edge); none where the bin's
  // predictions do not reach down to horizon_lowest_deg.
  std::optional<double> elevation_deg;
  std::optional<double> lowest_predicted_deg;  // the lowest cell with enough predictions
  std::int64_t predicted = 0, tracked = 0;     // epochs above 0 degrees in the bin
};

struct Result {
  std::vector<SatResult> sats;        // in the order of Input::sats
  std::vector<Pass> passes;           // by satellite, then time
  std::vector<SignalResult> signals;  // in the order of Input::codes
  std::vector<SystemResult> systems;  // systems of Input::sats, in gnss::System order
  std::size_t epochs_in_file = 0;     // grid epochs with a file epoch
  std::vector<DataGap> data_gaps;
  std::vector<ClockJump> clock_jumps;
  std::vector<HorizonBin> horizon;
  // Per grid epoch: satellites predicted in view, and those of them tracked.
  std::vector<int> expected_at, tracked_at;
  // Per grid epoch and satellite (k * sats + j): 1 where observed, 2 where in view and not
  // observed (a gap), 0 else.
  std::vector<std::uint8_t> state;
  // Per satellite: the strength code drawn on the sky plot (index in Input::codes), -1 none.
  std::vector<std::int64_t> strength_code;
};

// The whole check. Never throws on any array content (NaN, inf, wild values); the arrays
// must be as long as Input says.
[[nodiscard]] Result analyse(const Input& in);

// The horizon file of the observed horizon, as skyplan --horizon reads it: comment lines,
// then "azimuth elevation" (degrees) per bin with tracked satellites.
[[nodiscard]] std::string horizon_text(const Result& r, const std::string& comment);

}  // namespace elvkit::obsqc
