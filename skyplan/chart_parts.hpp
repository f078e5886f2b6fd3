#pragma once
// What the charts of one receiver share: the systems' colours, the systems drawn, tick steps,
// the readouts' texts and a track's passes.
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skyplan/pictures.hpp"

namespace elvkit::skyplan {

inline constexpr double deg_per_rad = 180.0 / std::numbers::pi;

struct SystemStyle {
  gnss::System system;
  const char* colour;
};
// The Okabe-Ito colours: told apart with every common kind of colour blindness.
inline constexpr SystemStyle styles[] = {
    {gnss::System::gps, "#0072B2"},     {gnss::System::glonass, "#D55E00"},
    {gnss::System::galileo, "#009E73"}, {gnss::System::beidou, "#E69F00"},
    {gnss::System::qzss, "#CC79A7"},    {gnss::System::navic, "#56B4E9"},
    {gnss::System::sbas, "#000000"},
};

// The style of system s's tracks and legend (SBAS's for a system not listed).
const SystemStyle& style_of(gnss::System s);

// Systems with at least one track, in column order.
std::vector<gnss::System> systems_of(const Picture& p);

// A step of about n ticks from 1, 2, 5 times a power of ten.
double nice_step(double range, int n);

// "<time> <satellite>: azimuth A°, elevation E°", a mark's readout.
std::string look_text(const Picture& p, gnss::SatId id, const Track::Point& q);

// The DOP of an epoch as a readout says it.
std::string dop_text(const std::optional<Dop>& d);

// The stretches of consecutive epochs of a track: [first, last) indices into its points.
std::vector<std::pair<std::size_t, std::size_t>> passes(const Track& t);

}  // namespace elvkit::skyplan
