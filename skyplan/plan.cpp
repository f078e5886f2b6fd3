#include "skyplan/plan.hpp"

#include <cmath>

namespace elvkit::skyplan {

int column_of(gnss::System s) {
  for (std::size_t i = 0; i < column_systems.size(); ++i)
    if (column_systems[i] == s) return static_cast<int>(i);
  return -1;
}

gnss::Time Span::epoch(std::int64_t k) const {
  // From start each time, so a day of epochs does not accumulate rounding.
  return gnss::add(start, static_cast<double>(k) * step_s);
}

Span make_span(gnss::Time start, gnss::Time stop, double step_s) {
  Span s;
  s.start = start;
  s.step_s = step_s;
  const double length = gnss::diff(stop, start);
  if (!(step_s > 0.0) || length < -1e-3) return s;
  s.count = static_cast<std::int64_t>(std::floor((length + 1e-3) / step_s)) + 1;
  return s;
}

Visibility::Visibility(double mask_rad, std::optional<Horizon> horizon)
    : mask_rad_(mask_rad), horizon_(std::move(horizon)) {
  double high = mask_rad_;
  if (horizon_)
    for (const auto& p : horizon_->points())
      high = std::max(high, p.elevation_rad);
  sin_low_ = std::sin(mask_rad_);
  sin_high_ = std::sin(high);
}

double Visibility::limit_rad(double az) const {
  if (!horizon_) return mask_rad_;
  return std::max(mask_rad_, horizon_->elevation_at(az));
}

bool Visibility::visible(const Look& l) const {
  // The up component of the unit line of sight is the sine of the elevation to within a
  // few units in the last place: outside this band around a limit the answer is the one
  // the angles give, and only inside it are the angles computed.
  constexpr double band = 1e-9;
  if (l.u < sin_low_ - band) return false;
  if (l.u > sin_high_ + band) return true;
  const double el = l.elevation_rad();
  if (!(el > mask_rad_)) return false;
  return !horizon_ || el > horizon_->elevation_at(l.azimuth_rad());
}

EpochResult evaluate(gnss::Time t, std::span<const SatSample> samples, const Receiver& rx,
                     const Visibility& vis,
                     const std::array<int, column_systems.size()>& clock_of_column,
                     std::vector<InView>* in_view) {
  EpochResult r;
  r.t = t;
  // At most one row per satellite; a fixed buffer keeps the hot path free of allocation
  // for up to this many satellites in view at once (far more than the sky holds).
  constexpr std::size_t row_cap = 256;
  std::array<DopRow, row_cap> rows;
  std::vector<DopRow> more;
  std::size_t n = 0;
  for (const SatSample& s : samples) {
    const int col = column_of(s.sat.system);
    if (col < 0) continue;
    const Look l = look_at(rx, s.pos);
    if (!vis.visible(l)) continue;
    ++r.in_view;
    ++r.per_system[static_cast<std::size_t>(col)];
    const DopRow row{l.e, l.n, l.u, clock_of_column[static_cast<std::size_t>(col)]};
    if (n < row_cap) {
      rows[n++] = row;
    } else {
      more.push_back(row);
    }
    if (in_view)
      in_view->push_back(
          {s.sat, l.azimuth_rad(), l.elevation_rad(), l.range_m, s.healthy, s.age_s});
  }
  if (more.empty()) {
    r.dop = dop(std::span<const DopRow>(rows.data(), n));
  } else {
    more.insert(more.begin(), rows.begin(), rows.end());
    r.dop = dop(more);
  }
  return r;
}

void Summary::add(const EpochResult& r) {
  if (epochs == 0) {
    min_in_view = max_in_view = r.in_view;
  } else {
    min_in_view = std::min(min_in_view, r.in_view);
    max_in_view = std::max(max_in_view, r.in_view);
  }
  ++epochs;
  sum_in_view += r.in_view;
  if (r.in_view >= 4) ++ge_4;
  if (r.in_view >= 8) ++ge_8;
  if (r.dop) {
    if (r.dop->pdop <= 6.0) ++pdop_le_6;
    if (!worst_pdop || r.dop->pdop > *worst_pdop) {
      worst_pdop = r.dop->pdop;
      worst_pdop_time = r.t;
    }
  }
}

}  // namespace elvkit::skyplan
