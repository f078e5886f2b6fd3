// The check on a hand-made day: codes and phases built from a range, an ionosphere and a
// known multipath, with slips, a satellite's gap, a receiver gap and a clock jump put in.
#include "obsqc/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "elvkit/gnss/time.hpp"

namespace elvkit::obsqc {
namespace {

constexpr double rad = std::numbers::pi / 180.0;
constexpr double light = speed_of_light_m_s;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t n_epochs = 200;
constexpr double step_s = 30.0;
constexpr std::size_t receiver_gap_first = 180, receiver_gap_last = 189;
constexpr std::size_t clock_jump_at = 170;  // the codes step by 1 ms of range from here on

using gnss::SatId;
using gnss::System;
const SatId g01{System::gps, 1}, g02{System::gps, 2}, g03{System::gps, 3}, r05{System::glonass, 5};

// The arrays and what analyse() is given, kept together so that the views stay valid.
struct Day {
  std::vector<std::vector<double>> values;
  std::vector<std::vector<std::uint8_t>> llis;
  Input in;

  std::size_t add_code(System s, const std::string& code) {
    values.emplace_back(rows() * 3, nan);
    llis.emplace_back(rows() * 3, 0);
    in.codes.push_back({s, code, {}, {}});
    return values.size() - 1;
  }
  [[nodiscard]] std::size_t rows() const { return n_epochs - 10; }
  // The row of grid epoch k, or none in the receiver's gap.
  [[nodiscard]] std::int64_t row(std::size_t k) const { return in.row[k]; }
  void set(std::size_t code, std::size_t k, std::size_t col, double v, std::uint8_t lli = 0) {
    if (row(k) < 0) return;
    const auto at = static_cast<std::size_t>(row(k)) * 3 + col;
    values[code][at] = v;
    llis[code][at] = lli;
  }
  void bind() {
    for (std::size_t i = 0; i < values.size(); ++i) {
      in.codes[i].value = values[i];
      in.codes[i].lli = llis[i];
    }
  }
};

// A satellite's signals on two bands: code = range + ionosphere + multipath, phase = range
// - ionosphere + ambiguity, in cycles.
struct Signals {
  double f1, f2;
  double range0_m, rate_m_s, iono0_m, iono_rate_m_s;
  double mp1_m;  // amplitude of a sine of 10 epochs on the first band's code
  [[nodiscard]] double range(std::size_t k) const {
    return range0_m + rate_m_s * step_s * static_cast<double>(k);
  }
  [[nodiscard]] double iono1(std::size_t k) const {
    return iono0_m + iono_rate_m_s * step_s * static_cast<double>(k);
  }
  [[nodiscard]] double iono2(std::size_t k) const { return iono1(k) * (f1 / f2) * (f1 / f2); }
  [[nodiscard]] double mp(std::size_t k) const {
    return mp1_m * std::sin(2 * std::numbers::pi * static_cast<double>(k) / 10.0);
  }
  [[nodiscard]] double code1(std::size_t k) const { return range(k) + iono1(k) + mp(k); }
  [[nodiscard]] double code2(std::size_t k) const { return range(k) + iono2(k); }
  [[nodiscard]] double phase1(std::size_t k) const {
    return (range(k) - iono1(k)) * f1 / light + 1e6;
  }
  [[nodiscard]] double phase2(std::size_t k) const {
    return (range(k) - iono2(k)) * f2 / light - 3e5;
  }
};

Day make_day() {
  Day d;
  Input& in = d.in;
  in.grid = {gnss::from_week_seconds(2300, 0.0), step_s, n_epochs};
  in.sats = {g01, g02, g03, r05};
  in.column = {0, 1, -1, 2};
  in.columns = 3;
  in.mask_rad = 10 * rad;
  in.glonass_k = {{5, 1}};
  std::int64_t r = 0;
  for (std::size_t k = 0; k < n_epochs; ++k)
    in.row.push_back(k >= receiver_gap_first && k <= receiver_gap_last ? -1 : r++);
  // Predictions: G01 and G03 at 45 degrees in the south-west all day, G02 rising from -10
  // to 49.7 degrees in the east, R05 without orbits.
  in.elevation_rad.assign(n_epochs * 4, nan);
  in.azimuth_rad.assign(n_epochs * 4, nan);
  for (std::size_t k = 0; k < n_epochs; ++k) {
    in.elevation_rad[k * 4 + 0] = in.elevation_rad[k * 4 + 2] = 45 * rad;
    in.azimuth_rad[k * 4 + 0] = in.azimuth_rad[k * 4 + 2] = 200 * rad;
    in.elevation_rad[k * 4 + 1] = (-10.0 + 0.3 * static_cast<double>(k)) * rad;
    in.azimuth_rad[k * 4 + 1] = 90 * rad;
  }
  const auto gc1 = d.add_code(System::gps, "C1C"), gl1 = d.add_code(System::gps, "L1C"),
             gs1 = d.add_code(System::gps, "S1C"), gc2 = d.add_code(System::gps, "C2W"),
             gl2 = d.add_code(System::gps, "L2W");
  const auto rc1 = d.add_code(System::glonass, "C1C"), rl1 = d.add_code(System::glonass, "L1C"),
             rc2 = d.add_code(System::glonass, "C2C"), rl2 = d.add_code(System::glonass, "L2C");
  const double jump_m = light * 1e-3;
  const auto shift = [&](std::size_t k) { return k >= clock_jump_at ? jump_m : 0.0; };

  // G01: a gap of its own at 50-59 (lock lost, flagged when it returns), a one-cycle L1 slip
  // at 100 without a flag, a one-cycle L2 slip at 150 with its flag; 0.5 m of multipath.
  const Signals s1{1575.42e6, 1227.60e6, 2.1e7, 300.0, 2.0, 0.001, 0.5};
  for (std::size_t k = 0; k < n_epochs; ++k) {
    if (k >= 50 && k <= 59) continue;
    const double n1 = k >= 100 ? 1.0 : 0.0, n2 = k >= 150 ? -1.0 : 0.0;
    d.set(gc1, k, 0, s1.code1(k) + shift(k));
    d.set(gc2, k, 0, s1.code2(k) + shift(k));
    d.set(gl1, k, 0, s1.phase1(k) + n1, k == 60 ? 1 : 0);
    d.set(gl2, k, 0, s1.phase2(k) + n2, k == 60 || k == 150 ? 1 : 0);
    d.set(gs1, k, 0, 30.0 + 0.5 * 45.0);
  }
  // G02: tracked from 5 degrees up (below the 10-degree mask for 17 epochs), no faults.
  const Signals s2{1575.42e6, 1227.60e6, 2.4e7, -200.0, 5.0, -0.0005, 0.0};
  for (std::size_t k = 50; k < n_epochs; ++k) {
    d.set(gc1, k, 1, s2.code1(k) + shift(k));
    d.set(gc2, k, 1, s2.code2(k) + shift(k));
    d.set(gl1, k, 1, s2.phase1(k));
    d.set(gl2, k, 1, s2.phase2(k));
  }
  // R05, frequency number 1: a large ionosphere that only the right frequencies cancel.
  const Signals s3{1602.0e6 + 0.5625e6, 1246.0e6 + 0.4375e6, 1.9e7, 100.0, 8.0, 0.01, 0.2};
  for (std::size_t k = 0; k < n_epochs; ++k) {
    d.set(rc1, k, 2, s3.code1(k) + shift(k));
    d.set(rc2, k, 2, s3.code2(k) + shift(k));
    d.set(rl1, k, 2, s3.phase1(k));
    d.set(rl2, k, 2, s3.phase2(k));
  }
  d.bind();
  return d;
}

const SatResult& sat(const Result& r, SatId id) {
  for (const SatResult& s : r.sats)
    if (s.sat == id) return s;
  throw std::runtime_error("no such satellite");
}
const SignalResult& signal(const Result& r, System s, const std::string& code) {
  for (const SignalResult& x : r.signals)
    if (x.system == s && x.code == code) return x;
  throw std::runtime_error("no such signal");
}

TEST(Analysis, CompletenessPassesAndGaps) {
  const Day d = make_day();
  const Result r = analyse(d.in);
  // A table: expected, tracked, below the mask, passes, gaps, gap epochs.
  struct Case {
    SatId sat;
    std::int64_t expected, tracked, below, passes, gaps, gap_epochs;
  };
  const Case cases[] = {
      {g01, 200, 180, 0, 1, 2, 20},   // its own gap and the receiver's
      {g02, 133, 123, 17, 1, 1, 10},  // 10.1 degrees up from epoch 67; the receiver's gap
      {g03, 200, 0, 0, 1, 1, 200},    // in view, never observed
      {r05, 0, 0, 0, 0, 0, 0},        // no orbits: nothing expected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gnss::to_string(c.sat));
    const SatResult& s = sat(r, c.sat);
    EXPECT_EQ(s.expected, c.expected);
    EXPECT_EQ(s.tracked, c.tracked);
    EXPECT_EQ(s.tracked_below_mask, c.below);
    EXPECT_EQ(s.passes, c.passes);
    EXPECT_EQ(s.gaps, c.gaps);
    EXPECT_EQ(s.gap_epochs, c.gap_epochs);
  }
  EXPECT_EQ(sat(r, r05).observed, 190);
  EXPECT_FALSE(sat(r, r05).predicted);
  // G02's pass: first tracked at 10.1 degrees (epoch 67), last at 49.7.
  const Pass* p = nullptr;
  for (const Pass& x : r.passes)
    if (x.sat == g02) p = &x;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->first, 67u);
  EXPECT_EQ(p->last, 199u);
  ASSERT_TRUE(p->first_tracked);
  EXPECT_NEAR(p->first_tracked_el_rad / rad, 10.1, 1e-9);
  EXPECT_NEAR(p->last_tracked_el_rad / rad, 49.7, 1e-9);
  // Per system: GPS sums its three satellites.
  ASSERT_EQ(r.systems.size(), 2u);
  EXPECT_EQ(r.systems[0].system, System::gps);
  EXPECT_EQ(r.systems[0].expected, 533);
  EXPECT_EQ(r.systems[0].tracked, 303);
  EXPECT_EQ(r.systems[0].sats_tracked, 2);
  // The receiver's gap, once, and the counts over time.
  ASSERT_EQ(r.data_gaps.size(), 1u);
  EXPECT_EQ(r.data_gaps[0].first, receiver_gap_first);
  EXPECT_EQ(r.data_gaps[0].last, receiver_gap_last);
  EXPECT_EQ(r.epochs_in_file, 190u);
  EXPECT_EQ(r.expected_at[100], 3);
  EXPECT_EQ(r.tracked_at[100], 2);
  EXPECT_EQ(r.tracked_at[185], 0);
}

TEST(Analysis, SlipsFromFlagsAndCombinations) {
  const Day d = make_day();
  const Result r = analyse(d.in);
  const SatResult& s = sat(r, g01);
  EXPECT_EQ(s.phase1, "L1C");
  EXPECT_EQ(s.phase2, "L2W");
  // The flag after the satellite's own gap starts an arc: no slip.
  EXPECT_EQ(s.slips, 2);
  EXPECT_EQ(s.slips_lli, 1);
  EXPECT_EQ(s.slips_gf, 2);
  EXPECT_EQ(s.slips_mw, 2);
  // The clock jump is no slip anywhere.
  EXPECT_EQ(sat(r, g02).slips, 0);
  EXPECT_EQ(sat(r, r05).slips, 0);
  EXPECT_EQ(signal(r, System::gps, "L2W").slips_lli, 1);
  EXPECT_EQ(signal(r, System::gps, "L1C").slips, 2);
  std::int64_t in_passes = 0;
  for (const Pass& p : r.passes)
    if (p.sat == g01) in_passes += p.slips;
  EXPECT_EQ(in_passes, 2);
}

TEST(Analysis, MultipathPutInIsFound) {
  const Day d = make_day();
  const Result r = analyse(d.in);
  // A sine of amplitude a over whole periods: RMS a / sqrt(2), every arc's mean removed.
  EXPECT_NEAR(sat(r, g01).mp1_rms_m, 0.5 / std::sqrt(2.0), 1e-6);
  EXPECT_EQ(sat(r, g01).mp1_code, "C1C");
  EXPECT_NEAR(sat(r, g01).mp2_rms_m, 0.0, 1e-6);
  EXPECT_NEAR(sat(r, g02).mp1_rms_m, 0.0, 1e-6);
  // GLONASS with the header's frequency number: the 8 m ionosphere cancels.
  EXPECT_NEAR(sat(r, r05).mp1_rms_m, 0.2 / std::sqrt(2.0), 1e-6);
  EXPECT_EQ(signal(r, System::gps, "C1C").mp_pair, "L1C+L2W");
  // Without the frequency number GLONASS FDMA gets no multipath and no slip detector.
  Day d2 = make_day();
  d2.in.glonass_k.clear();
  d2.bind();
  const Result r2 = analyse(d2.in);
  EXPECT_EQ(sat(r2, r05).mp1_points, 0);
  EXPECT_EQ(sat(r2, r05).phase1, "");
}

TEST(Analysis, ClockJumpFound) {
  const Day d = make_day();
  const Result r = analyse(d.in);
  ASSERT_EQ(r.clock_jumps.size(), 1u);
  EXPECT_EQ(r.clock_jumps[0].epoch, clock_jump_at);
  EXPECT_NEAR(r.clock_jumps[0].jump_ms, 1.0, 1e-9);
}

TEST(Analysis, StrengthByElevation) {
  const Day d = make_day();
  const Result r = analyse(d.in);
  const SignalResult& s = signal(r, System::gps, "S1C");
  EXPECT_EQ(s.observations, 180);
  for (std::size_t b = 0; b < elevation_bins; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(s.strength.count[b], b == 9 ? 180 : 0);
  }
  EXPECT_DOUBLE_EQ(s.strength.sum[9] / 180.0, 52.5);
  EXPECT_EQ(r.strength_code[0], 2);  // G01 drawn with S1C
}

TEST(Analysis, ObservedHorizon) {
  const Day d = make_day();
  const Result r = analyse(d.in);
  ASSERT_EQ(r.horizon.size(), 72u);
  for (const HorizonBin& h : r.horizon) {
    SCOPED_TRACE(h.azimuth_deg);
    if (h.azimuth_deg == 92.5) {
      ASSERT_TRUE(h.elevation_deg);
      EXPECT_EQ(*h.elevation_deg, 5.0);  // G02 tracked from 5 degrees up
    } else if (h.azimuth_deg == 202.5) {
      // G01 never below 45 degrees there: the sky lower down is unknown, the bin not learned.
      EXPECT_FALSE(h.elevation_deg);
      ASSERT_TRUE(h.lowest_predicted_deg);
      EXPECT_EQ(*h.lowest_predicted_deg, 45.0);
    } else {
      EXPECT_FALSE(h.elevation_deg);
    }
  }
  const std::string text = horizon_text(r, "learned");
  EXPECT_EQ(text, "# learned\n# azimuth_deg elevation_deg\n92.5 5.0\n");
  // A coarser step: 12 bins.
  Day d2 = make_day();
  d2.in.horizon_step_deg = 30;
  d2.bind();
  EXPECT_EQ(analyse(d2.in).horizon.size(), 12u);
}

TEST(Analysis, HorizonMaskCountsAsTheLimit) {
  Day d = make_day();
  // A wall of 30 degrees in the east: G02 is in view from 30.2 degrees (epoch 134) on.
  d.in.horizon_rad.assign(3600, 0.0);
  for (std::size_t i = 600; i <= 1200; ++i)
    d.in.horizon_rad[i] = 30 * rad;
  d.bind();
  const Result r = analyse(d.in);
  EXPECT_EQ(sat(r, g02).expected, 66);
  EXPECT_EQ(sat(r, g02).tracked_below_mask, 134 - 50);
  EXPECT_EQ(sat(r, g01).expected, 200);
}

TEST(Analysis, WildValuesAndEmptyInput) {
  Day d = make_day();
  // Infinite, huge and NaN values and flags of every bit: no crash, no slip of the clean one.
  for (std::size_t i = 0; i < d.values.size(); ++i)
    for (std::size_t at = 0; at < d.values[i].size(); at += 3) {
      d.values[i][at] = at % 7 == 0 ? std::numeric_limits<double>::infinity()
                        : at % 5    ? 1e300
                                    : nan;
      d.llis[i][at] = static_cast<std::uint8_t>(at);
    }
  d.bind();
  const Result r = analyse(d.in);
  EXPECT_EQ(sat(r, g02).slips, 0);
  Input empty;
  const Result e = analyse(empty);
  EXPECT_TRUE(e.sats.empty());
  EXPECT_TRUE(e.data_gaps.empty());
}

TEST(Analysis, CarrierFrequencies) {
  struct Case {
    System s;
    char band;
    std::optional<int> k;
    std::optional<double> hz;
  };
  const Case cases[] = {
      {System::gps, '1', {}, 1575.42e6},       {System::gps, '2', {}, 1227.60e6},
      {System::gps, '6', {}, std::nullopt},    {System::glonass, '1', -7, 1598.0625e6},
      {System::glonass, '2', 6, 1248.625e6},   {System::glonass, '1', {}, std::nullopt},
      {System::glonass, '1', 9, std::nullopt}, {System::glonass, '3', {}, 1202.025e6},
      {System::galileo, '7', {}, 1207.14e6},   {System::beidou, '2', {}, 1561.098e6},
      {System::beidou, '6', {}, 1268.52e6},    {System::navic, '9', {}, 2492.028e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, gnss::letter(c.s)) + c.band);
    EXPECT_EQ(carrier_hz(c.s, c.band, c.k), c.hz);
  }
}

}  // namespace
}  // namespace elvkit::obsqc
