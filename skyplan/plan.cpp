#include "plan.hpp"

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

double Visibility::limit_rad(double az) const {
  if (!horizon) return mask_rad;
  return std::max(mask_rad, horizon->elevation_at(az));
}

bool Visibility::visible(const Look& l) const {
  const double el = l.elevation_rad();
  if (!(el > mask_rad)) return false;
  return !horizon || el > horizon->elevation_at(l.azimuth_rad());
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
