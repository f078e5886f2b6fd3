#pragma once
// The metrics a map of a grid shows of a cell: their names, units and values.
#include <optional>
#include <string_view>

#include "planner/summary.hpp"

namespace elvkit::skyplan {

// What a map can show of a cell.
// frac_pdop_ok and frac_sats_ok are the fractions of epochs within the PDOP limit and
// with the satellites the thresholds ask for.
enum class Metric {
  mean_in_view,
  min_in_view,
  max_in_view,
  frac_pdop_ok,
  frac_sats_ok,
  frac_ge_8,
  worst_pdop,
  usable_fraction,  // epochs with the satellites and the PDOP the thresholds ask for
  usable_hours      // the same as hours: usable epochs times the step
};
// Whether a metric needs each epoch's usability, which merged grid rows do not carry.
[[nodiscard]] bool needs_usable_epochs(Metric m);
// The metric of a --map-metric argument. Throws InputError listing the names.
[[nodiscard]] Metric parse_metric(std::string_view name);
[[nodiscard]] std::string_view metric_name(Metric m);
[[nodiscard]] std::string_view metric_unit(Metric m);  // "satellites", "fraction of epochs", ...
// Whether a high value is the good end of the metric (all but worst_pdop).
[[nodiscard]] bool higher_is_better(Metric m);
// The metric of a summary; nullopt where it has none (no epochs, no PDOP at any epoch).
// step_s is the span's step (s), for usable_hours.
[[nodiscard]] std::optional<double> metric_value(const Summary& s, Metric m, double step_s = 0.0);

}  // namespace elvkit::skyplan
