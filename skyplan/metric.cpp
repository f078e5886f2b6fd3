/*
 * Parses the name of a map metric and works out its value from a Summary. One table ties each
 * enumerator to its name and unit, and parsing and both lookups read it, so a new metric needs a
 * row there as well as a case in metric_value. Values are fractions of the summary's epochs, plain
 * counts, a PDOP or hours.
 */
#include "skyplan/metric.hpp"

#include <string>

#include "planner/input.hpp"

namespace elvkit::skyplan {
namespace {

struct MetricName {
  Metric m;
  std::string_view name, unit;
};
constexpr MetricName metric_names[] = {
    {Metric::mean_in_view, "mean_in_view", "satellites"},
    {Metric::min_in_view, "min_in_view", "satellites"},
    {Metric::max_in_view, "max_in_view", "satellites"},
    {Metric::frac_pdop_ok, "frac_pdop_ok", "fraction of epochs"},
    {Metric::frac_sats_ok, "frac_sats_ok", "fraction of epochs"},
    {Metric::frac_ge_8, "frac_ge_8", "fraction of epochs"},
    {Metric::worst_pdop, "worst_pdop", "PDOP"},
    {Metric::usable_fraction, "usable_fraction", "fraction of epochs usable"},
    {Metric::usable_hours, "usable_hours", "hours usable"},
};

}  // namespace

Metric parse_metric(std::string_view name) {
  std::string all;
  // The names passed over are gathered on the way, so when no row matches, the error lists the
  // whole table.
  for (const auto& m : metric_names) {
    if (m.name == name) return m.m;
    all += (all.empty() ? "" : ", ") + std::string(m.name);
  }
  throw InputError("--map-metric: unknown metric '" + std::string(name) + "' (" + all + ")");
}

std::string_view metric_name(Metric m) {
  for (const auto& x : metric_names)
    if (x.m == m) return x.name;
  // Reached only by a metric without a row in the table.
  return "";
}

std::string_view metric_unit(Metric m) {
  for (const auto& x : metric_names)
    if (x.m == m) return x.unit;
  return "";
}

bool higher_is_better(Metric m) {
  return m != Metric::worst_pdop;
}

bool needs_usable_epochs(Metric m) {
  return m == Metric::usable_fraction || m == Metric::usable_hours;
}

std::optional<double> metric_value(const Summary& s, Metric m, double step_s) {
  // No epochs means no value, which also keeps frac from dividing by zero.
  if (s.epochs == 0) return std::nullopt;
  const auto frac = [&](std::int64_t k) {
    return static_cast<double>(k) / static_cast<double>(s.epochs);
  };
  switch (m) {
    case Metric::mean_in_view:
      return frac(s.sum_in_view);
    case Metric::min_in_view:
      return s.min_in_view;
    case Metric::max_in_view:
      return s.max_in_view;
    case Metric::frac_pdop_ok:
      return frac(s.pdop_le_max);
    case Metric::frac_sats_ok:
      return frac(s.ge_min);
    case Metric::frac_ge_8:
      return frac(s.ge_8);
    case Metric::worst_pdop:
      // Already optional: it stays empty when no epoch had a DOP, and that passes straight
      // through.
      return s.worst_pdop;
    case Metric::usable_fraction:
      return frac(s.usable_epochs);
    case Metric::usable_hours:
      // For example 120 usable epochs at a 30 s step give 1.0 hour; with the default step of 0 the
      // result is 0.
      return static_cast<double>(s.usable_epochs) * step_s / 3600.0;
  }
  return std::nullopt;
}

}  // namespace elvkit::skyplan
