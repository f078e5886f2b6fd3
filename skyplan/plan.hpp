#pragma once
// The planner: satellite positions at each epoch, once for every receiver, then for each
// receiver the satellites in view, their DOP and the summary over the span.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "skyplan/geometry.hpp"
#include "skyplan/input.hpp"

namespace elvkit::skyplan {

// The systems of the report's columns, in column order.
inline constexpr std::array<gnss::System, 6> column_systems{
    gnss::System::gps,    gnss::System::glonass, gnss::System::galileo,
    gnss::System::beidou, gnss::System::qzss,    gnss::System::navic};
// The column of a system, -1 for one without a column (SBAS).
[[nodiscard]] int column_of(gnss::System s);

// The epochs start, start + step, ... up to stop (an epoch within 1 ms past stop counts).
struct Span {
  gnss::Time start;
  double step_s = 60.0;    // > 0
  std::int64_t count = 0;  // number of epochs
  [[nodiscard]] gnss::Time epoch(std::int64_t k) const;
};
[[nodiscard]] Span make_span(gnss::Time start, gnss::Time stop, double step_s);

// When a satellite counts as in view: elevation strictly above the mask and above the
// horizon at its azimuth.
class Visibility {
 public:
  explicit Visibility(double mask_rad = 0.0, std::optional<Horizon> horizon = std::nullopt);
  [[nodiscard]] bool visible(const Look& l) const;
  // The mask at azimuth az (radians): the larger of mask and horizon.
  [[nodiscard]] double limit_rad(double azimuth_rad) const;
  [[nodiscard]] double mask_rad() const { return mask_rad_; }
  [[nodiscard]] const std::optional<Horizon>& horizon() const { return horizon_; }

 private:
  double mask_rad_;
  std::optional<Horizon> horizon_;
  // Sines of the lowest and highest limit: a line of sight whose up component is clearly
  // below the one or above the other is decided without an angle.
  double sin_low_, sin_high_;
};

// One satellite's position at an epoch, from the broadcast record selected for it.
struct SatSample {
  gnss::SatId sat;
  gnss::Ecef pos;  // ECEF (m)
  bool healthy = true;
  double age_s = 0.0;  // epoch minus the record's reference time (s)
};

// Every satellite of sats with a selected record at t, in the order of sats.
[[nodiscard]] std::vector<SatSample> satellites_at(const gnss::NavData& nav,
                                                   std::span<const gnss::SatId> sats, gnss::Time t,
                                                   const gnss::SelectOptions& opt);

// One satellite in view.
struct InView {
  gnss::SatId sat;
  double azimuth_rad = 0.0, elevation_rad = 0.0, range_m = 0.0;
  bool healthy = true;
  double age_s = 0.0;
};

// One receiver at one epoch.
struct EpochResult {
  gnss::Time t;
  int in_view = 0;
  std::array<int, column_systems.size()> per_system{};  // column order
  std::optional<Dop> dop;
};

// The receiver's view of samples at epoch t. clock_of_column gives each column's receiver
// clock (its system's place in the order asked for). With in_view non-null, the satellites
// in view are appended to it in the order of samples.
[[nodiscard]] EpochResult evaluate(gnss::Time t, std::span<const SatSample> samples,
                                   const Receiver& rx, const Visibility& vis,
                                   const std::array<int, column_systems.size()>& clock_of_column,
                                   std::vector<InView>* in_view = nullptr);

// Summary of one receiver over the span, filled epoch by epoch.
struct Summary {
  std::int64_t epochs = 0;
  std::int64_t sum_in_view = 0;
  int min_in_view = 0, max_in_view = 0;
  std::int64_t pdop_le_6 = 0, ge_4 = 0, ge_8 = 0;
  std::optional<double> worst_pdop;  // largest PDOP of the epochs that have one
  gnss::Time worst_pdop_time;        // the first epoch with it
  void add(const EpochResult& r);
};

}  // namespace elvkit::skyplan
