#include "skyplan/chart_parts.hpp"

#include <cmath>
#include <cstdio>

namespace elvkit::skyplan {

const SystemStyle& style_of(gnss::System s) {
  for (const auto& st : styles)
    if (st.system == s) return st;
  return styles[6];
}

// Systems with at least one track, in column order.
std::vector<gnss::System> systems_of(const Picture& p) {
  std::vector<gnss::System> out;
  for (const auto s : column_systems)
    for (const auto& [id, t] : p.tracks)
      if (id.system == s) {
        out.push_back(s);
        break;
      }
  return out;
}

// A step of about n ticks from 1, 2, 5 times a power of ten.
double nice_step(double range, int n) {
  if (!(range > 0.0)) return 1.0;
  const double raw = range / n;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

std::string look_text(const Picture& p, gnss::SatId id, const Track::Point& q) {
  char b[96];
  std::snprintf(b, sizeof b, "): azimuth %.1f\u00b0, elevation %.1f\u00b0",
                q.azimuth_rad * deg_per_rad, q.elevation_rad * deg_per_rad);
  return p.tf.text(p.span.epoch(q.epoch)) + " " + gnss::to_string(id) + " (" +
         std::string(gnss::system_name(id.system)) + b;
}

std::string dop_text(const std::optional<Dop>& d) {
  if (!d) return "no DOP (too few satellites)";
  char b[128];
  std::snprintf(b, sizeof b, "GDOP %.2f, PDOP %.2f, HDOP %.2f, VDOP %.2f, TDOP %.2f", d->gdop,
                d->pdop, d->hdop, d->vdop, d->tdop);
  return b;
}

// The stretches of consecutive epochs of a track: [first, last) indices into its points.
std::vector<std::pair<std::size_t, std::size_t>> passes(const Track& t) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < t.points.size()) {
    std::size_t j = i + 1;
    while (j < t.points.size() && t.points[j].epoch == t.points[j - 1].epoch + 1)
      ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

}  // namespace elvkit::skyplan
