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
  const char* colour;  // tracks, bands and dots
  const char* text;    // labels: the colour, darker where it is too light to read on white
};
// Paul Tol's "bright" qualitative scheme: seven colours that stay apart for readers with
// each common kind of colour blindness and in grey. The Okabe-Ito set used before put
// GLONASS and BeiDou (two oranges) and GPS and NavIC (two blues) side by side.
inline constexpr SystemStyle styles[] = {
    {gnss::System::gps, "#4477AA", "#4477AA"},     {gnss::System::glonass, "#EE6677", "#CC3344"},
    {gnss::System::galileo, "#228833", "#228833"}, {gnss::System::beidou, "#CCBB44", "#8A7D16"},
    {gnss::System::qzss, "#AA3377", "#AA3377"},    {gnss::System::navic, "#66CCEE", "#1F88AA"},
    {gnss::System::sbas, "#BBBBBB", "#777777"},
};

// The style of system s's tracks and legend (SBAS's for a system not listed).
const SystemStyle& style_of(gnss::System s);

// Systems with at least one track, in column order.
std::vector<gnss::System> systems_of(const Picture& p);

// A step of about n ticks from 1, 2, 5 times a power of ten.
double nice_step(double range, int n);

// "<time> <satellite> (<system>): azimuth A°, elevation E°", a mark's readout.
std::string look_text(const Picture& p, gnss::SatId id, const Track::Point& q);

// The DOP of an epoch as a readout says it.
std::string dop_text(const std::optional<Dop>& d);

// The stretches of consecutive epochs of a track: [first, last) indices into its points.
std::vector<std::pair<std::size_t, std::size_t>> passes(const Track& t);

}  // namespace elvkit::skyplan
