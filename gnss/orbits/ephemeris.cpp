#include "orbits/ephemeris.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "orbits/broadcast_models.hpp"

namespace elvkit::gnss {
namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// The orbit block every Keplerian message writes in the same places: index into
// RawRecord::values (after the three clock fields of the epoch line), SI units as written
// (m, rad, rad/s, m^0.5, s of week).
struct OrbitBlock {
  std::size_t crs = 4, delta_n = 5, m0 = 6;
  std::size_t cuc = 7, ecc = 8, cus = 9, sqrt_a = 10;
  std::size_t toe = 11, cic = 12, omega0 = 13, cis = 14;
  std::size_t i0 = 15, crc = 16, omega = 17, omega_dot = 18;
  std::size_t idot = 19;
};
constexpr OrbitBlock orbit_block{};

// What differs between the Keplerian messages: where the issue of data, the drift terms, the
// health and the fit interval sit, and how far a record is trusted from its toe.
struct KeplerLayout {
  System system;
  Message message;
  std::size_t iod;          // issue of data, none where the message has none
  std::size_t a_dot;        // m/s, civil messages only
  std::size_t delta_n_dot;  // rad/s^2, civil messages only
  bool toe_is_toc;          // the message has no toe of its own (its slot holds t_op)
  std::size_t health;
  std::size_t fit;         // fit interval (h, or the QZSS flag), none where absent
  std::size_t tx;          // transmission time of message (s of week), none where not read
  std::size_t min_values;  // values needed up to the health field
  double after_s;          // how far after toe (s) where no fit interval says otherwise
  double before_s;         // how far before toe (s)
};

// One row per message; a new message type is one more row.
constexpr KeplerLayout kepler_layouts[] = {
    // system, message, iod, a_dot, delta_n_dot, toe=toc, health, fit, transmission time, min
    // values, validity after and before toe (s). Galileo sets are fitted forward from toe: 4 h
    // on, 30 min back.
    {System::gps, Message::lnav, 3, none, none, false, 24, 28, 27, 25, 7200.0, 7200.0},
    {System::gps, Message::cnav, none, 3, 20, true, 24, none, 31, 25, 5400.0, 5400.0},
    {System::gps, Message::cnv2, none, 3, 20, true, 24, none, 35, 25, 5400.0, 5400.0},
    {System::qzss, Message::lnav, 3, none, none, false, 24, 28, 27, 25, 3600.0, 3600.0},
    {System::qzss, Message::cnav, none, 3, 20, true, 24, none, 31, 25, 5400.0, 5400.0},
    {System::qzss, Message::cnv2, none, 3, 20, true, 24, none, 35, 25, 5400.0, 5400.0},
    {System::galileo, Message::inav, 3, none, none, false, 24, none, 27, 25, 14400.0, 1800.0},
    {System::galileo, Message::fnav, 3, none, none, false, 24, none, 27, 25, 14400.0, 1800.0},
    {System::beidou, Message::d1, 3, none, none, false, 24, none, 27, 25, 3600.0, 3600.0},
    {System::beidou, Message::d2, 3, none, none, false, 24, none, 27, 25, 3600.0, 3600.0},
    {System::beidou, Message::cnv1, 38, 3, 20, false, 32, none, none, 33, 3600.0, 3600.0},
    {System::beidou, Message::cnv2, 38, 3, 20, false, 32, none, none, 33, 3600.0, 3600.0},
    {System::beidou, Message::cnv3, none, 3, 20, false, 28, none, none, 29, 3600.0, 3600.0},
    {System::navic, Message::lnav, 3, none, none, false, 24, none, 27, 25, 7200.0, 7200.0},
    {System::navic, Message::l1nv, none, 3, 20, false, 24, none, none, 25, 7200.0, 7200.0},
};

// GLONASS and SBAS records: position, velocity and acceleration (km, km/s, km/s^2) in three
// lines of (x, v, a, extra), after the three clock fields.
constexpr std::size_t state_x = 3, state_y = 7, state_z = 11;
constexpr std::size_t state_health = 6;  // GLONASS Bn, SBAS health
constexpr std::size_t sbas_iodn = 14;
constexpr std::size_t state_min_values = 15;
// GLONASS records are used +-30 min about tb; SBAS GEO navigation messages time out after
// 360 s.
constexpr double glonass_validity_s = 1800.0;
constexpr double sbas_validity_s = 360.0;

// Galileo health bits (signal health status and data validity): E1-B 0-2, E5a 3-5,
// E5b 6-8. I/NAV is carried on E1-B and E5b, F/NAV on E5a.
constexpr std::uint32_t galileo_inav_health_mask = 0x1C7;
constexpr std::uint32_t galileo_fnav_health_mask = 0x038;
constexpr std::size_t galileo_data_sources = 20;
constexpr std::size_t galileo_sisa = 23;  // m

// Plausible sizes: a semi-major axis of 4,000 to 100,000 km, a state vector radius of
// 6,400 to 60,000 km. Anything outside is a misread or a placeholder.
constexpr double min_sqrt_a = 2000.0, max_sqrt_a = 10000.0;
constexpr double min_radius_m = 6.4e6, max_radius_m = 6.0e7;
constexpr double max_ecc = 0.9;

std::uint32_t bits(double v) {
  return v >= 0.0 && v < 4294967296.0 ? static_cast<std::uint32_t>(v) : 0xFFFFFFFFu;
}

// SBAS health field: bits 0-3 the GEO's health and status (0 ranging, 1 corrections,
// 2 integrity, 3 reserved; set is off), bit 4 set when that health is not known, bit 5 set
// for a user range accuracy index of 15, do not use. Files write 0, 31 (health unknown,
// accuracy given) and 63.
bool sbas_healthy(std::uint32_t h) {
  constexpr std::uint32_t do_not_use = 0x20, health_unknown = 0x10, status = 0x7;
  if ((h & do_not_use) != 0) return false;
  return (h & health_unknown) != 0 || (h & status) == 0;
}

bool all_finite(std::span<const double> v) {
  for (const double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// The instant with seconds-of-week sow nearest ref (both on one system's scale).
Time nearest_week_seconds(Time ref, double sow) {
  const Time cand = from_week_seconds(gps_week(ref), sow);
  const double d = diff(cand, ref);
  if (d > seconds_per_week / 2) return add(cand, -static_cast<double>(seconds_per_week));
  if (d < -seconds_per_week / 2) return add(cand, static_cast<double>(seconds_per_week));
  return cand;
}

// The record's message as the reader gave it; for one without (a record built by hand), the
// message its system's RINEX 3 layout holds.
Message message_of(const RawRecord& raw) {
  switch (raw.sat.system) {
    case System::glonass:
      return Message::fdma;
    case System::sbas:
      return Message::sbas;
    default:
      break;
  }
  if (raw.message != Message::unknown) return raw.message;
  switch (raw.sat.system) {
    case System::galileo:
      return raw.values.size() > galileo_data_sources
                 ? galileo_message(raw.values[galileo_data_sources])
                 : Message::unknown;
    case System::beidou:
      return is_beidou_geo(raw.sat) ? Message::d2 : Message::d1;
    default:
      return Message::lnav;
  }
}

const KeplerLayout* layout_of(System s, Message m) {
  for (const KeplerLayout& l : kepler_layouts)
    if (l.system == s && l.message == m) return &l;
  return nullptr;
}

// Seconds to add to a time on the record's scale to get GPS time.
double scale_to_gps_s(System s) {
  return s == System::beidou ? -static_cast<double>(bdt_minus_gpst_s) : 0.0;
}

bool healthy_kepler(System s, Message m, double health) {
  const std::uint32_t h = bits(health);
  // GPS and QZSS CNAV: three signal bits, L1, L2, L5 from the high one down. The L5 bit is
  // set while a satellite's L5 is not declared operational, so only L1 and L2 count.
  if ((s == System::gps || s == System::qzss) && m == Message::cnav) return (h & 0x6) == 0;
  if (s == System::galileo)
    return (h & (m == Message::fnav ? galileo_fnav_health_mask : galileo_inav_health_mask)) == 0;
  return h == 0;
}

// Half the fit interval, s, from the record's fit field.
double fit_half_s(System s, double fit, double fallback) {
  if (s == System::qzss) {
    // QZSS writes a flag: 0 for a 2 h fit, 1 for longer (taken as 4 h); hours above 1.
    if (fit == 0.0) return 3600.0;
    if (fit == 1.0) return 7200.0;
  }
  if (!(fit > 0.0) || fit > 240.0) return fallback;  // 0 or absent: the 4 h default
  return fit * 1800.0;
}

std::optional<Ephemeris> kepler(const RawRecord& raw, const KeplerLayout& lay, Time toc_sys,
                                std::string& why) {
  const auto& v = raw.values;
  if (v.size() < lay.min_values) {
    why = "too few fields for a " + std::string(to_string(lay.message)) + " record";
    return std::nullopt;
  }
  const OrbitBlock& o = orbit_block;
  Ephemeris e;
  e.af0 = v[0];
  e.af1 = v[1];
  e.af2 = v[2];
  e.crs = v[o.crs];
  e.delta_n = v[o.delta_n];
  e.m0 = v[o.m0];
  e.cuc = v[o.cuc];
  e.ecc = v[o.ecc];
  e.cus = v[o.cus];
  e.sqrt_a = v[o.sqrt_a];
  e.cic = v[o.cic];
  e.omega0 = v[o.omega0];
  e.cis = v[o.cis];
  e.i0 = v[o.i0];
  e.crc = v[o.crc];
  e.omega = v[o.omega];
  e.omega_dot = v[o.omega_dot];
  e.idot = v[o.idot];
  if (lay.a_dot != none) {
    e.civil_elements = true;
    e.a_dot = v[lay.a_dot];
    e.delta_n_dot = v[lay.delta_n_dot];
  }
  if (!(e.sqrt_a >= min_sqrt_a && e.sqrt_a <= max_sqrt_a)) {
    why = "square root of the semi-major axis out of range";
    return std::nullopt;
  }
  if (!(e.ecc >= 0.0 && e.ecc < max_ecc)) {
    why = "eccentricity out of range";
    return std::nullopt;
  }
  if (lay.iod != none && lay.iod < v.size()) e.iod = v[lay.iod];
  e.health = v[lay.health];
  e.healthy = healthy_kepler(raw.sat.system, lay.message, e.health);
  // Galileo writes a signal-in-space accuracy of -1 for "no accuracy prediction available",
  // which the service says not to use.
  if (raw.sat.system == System::galileo && v[galileo_sisa] < 0.0) e.healthy = false;

  // toe on the system's scale, from its seconds of week and the week of toc (the week fields
  // differ between systems and roll over; toc is unambiguous).
  Time toe_sys = toc_sys;
  if (!lay.toe_is_toc) {
    const double toe_sow = v[o.toe];
    if (!(toe_sow >= 0.0 && toe_sow < static_cast<double>(seconds_per_week))) {
      why = "toe outside the week";
      return std::nullopt;
    }
    toe_sys = nearest_week_seconds(toc_sys, toe_sow);
  }
  e.toe_sow = gps_seconds_of_week(toe_sys);
  const double to_gps = scale_to_gps_s(raw.sat.system);
  e.toc = add(toc_sys, to_gps);
  e.ref = add(toe_sys, to_gps);

  if (lay.tx != none && lay.tx < v.size() && v[lay.tx] >= 0.0 &&
      v[lay.tx] < static_cast<double>(seconds_per_week))
    e.transmitted = add(nearest_week_seconds(toc_sys, v[lay.tx]), to_gps);

  e.valid_after_s = lay.after_s;
  e.valid_before_s = lay.before_s;
  if (lay.fit != none) {
    e.valid_after_s =
        fit_half_s(raw.sat.system, lay.fit < v.size() ? v[lay.fit] : 0.0, lay.after_s);
    e.valid_before_s = e.valid_after_s;
  }
  e.beidou_geo = is_beidou_geo(raw.sat);
  e.model = OrbitModel::kepler;
  return e;
}

std::optional<Ephemeris> state_record(const RawRecord& raw, Time toc_sys,
                                      std::optional<int> leap_seconds, std::string& why) {
  const auto& v = raw.values;
  if (v.size() < state_min_values) {
    why = "too few fields for a state-vector record";
    return std::nullopt;
  }
  Ephemeris e;
  const bool glo = raw.sat.system == System::glonass;
  e.model = glo ? OrbitModel::glonass : OrbitModel::sbas;
  e.af0 = v[0];
  e.af1 = v[1];
  double r2 = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t at = k == 0 ? state_x : k == 1 ? state_y : state_z;
    e.state[k] = v[at] * 1e3;
    e.state[k + 3] = v[at + 1] * 1e3;
    e.acc[k] = v[at + 2] * 1e3;
    r2 += e.state[k] * e.state[k];
  }
  const double r = std::sqrt(r2);
  if (!(r >= min_radius_m && r <= max_radius_m)) {
    why = "satellite position out of range";
    return std::nullopt;
  }
  e.health = v[state_health];
  if (glo) {
    // Epochs are UTC(SU) written as UTC. A header's count holds for when the file was
    // written, not for a record past a leap second: the table decides where it is known.
    const UtcTime toc_utc = same_fields_as_utc(toc_sys);
    const bool table_knows = toc_utc <= *utc_from_calendar(leap_table_valid_until);
    e.toc = utc_to_gps(toc_utc, leap_seconds && !table_knows ? leap_seconds : std::nullopt);
    e.healthy = e.health == 0.0;
    e.valid_before_s = e.valid_after_s = glonass_validity_s;
  } else {
    e.toc = toc_sys;
    e.healthy = sbas_healthy(bits(e.health));
    e.iod = v[sbas_iodn];
    e.valid_before_s = e.valid_after_s = sbas_validity_s;
  }
  e.ref = e.toc;
  e.toe_sow = gps_seconds_of_week(e.ref);
  return e;
}

}  // namespace

std::optional<Ephemeris> interpret(const RawRecord& raw, std::optional<int> leap_seconds,
                                   std::string& why) {
  if (!all_finite(raw.values)) {
    why = "a field is not a finite number";
    return std::nullopt;
  }
  const auto toc_sys = from_calendar(raw.epoch);
  if (!toc_sys) {
    why = "epoch is not a valid date and time";
    return std::nullopt;
  }
  const Message msg = message_of(raw);
  std::optional<Ephemeris> e;
  if (raw.sat.system == System::glonass || raw.sat.system == System::sbas) {
    e = state_record(raw, *toc_sys, leap_seconds, why);
  } else {
    const KeplerLayout* lay = layout_of(raw.sat.system, msg);
    if (lay == nullptr) {
      why = "no " + std::string(to_string(msg)) + " message for system " + letter(raw.sat.system);
      return std::nullopt;
    }
    e = kepler(raw, *lay, *toc_sys, why);
  }
  if (!e) return std::nullopt;
  e->sat = raw.sat;
  e->message = msg;
  if (e->model == OrbitModel::kepler) prepare_kepler(*e);
  return e;
}

}  // namespace elvkit::gnss
