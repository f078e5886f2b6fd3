#pragma once
// Interpretation of raw navigation records: the fields of each system's message, by a layout
// table per message, turned into one typed record on GPS time with SI units.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// Which orbit model a record feeds.
enum class OrbitModel {
  kepler,   // GPS, QZSS, Galileo, BeiDou, NavIC: Keplerian elements with harmonic corrections
  glonass,  // state vector and luni-solar accelerations, integrated
  sbas,     // state vector, velocity and acceleration, a polynomial over a few minutes
};

// A state in the broadcasting system's Earth-fixed frame: position (m) and velocity (m/s).
using State6 = std::array<double, 6>;

// The GLONASS integration grid: states at ref + k * glonass_node_step_s for k in
// [-glonass_nodes_each_side, glonass_nodes_each_side], so that a position at any epoch of the
// record's validity is one short step from a node, whatever epochs were asked before.
inline constexpr double glonass_node_step_s = 60.0;
// 30 nodes of 60 s cover the +-30 min the record is valid.
inline constexpr int glonass_nodes_each_side = 30;

struct Ephemeris {
  SatId sat;
  Message message = Message::unknown;
  OrbitModel model = OrbitModel::kepler;

  Time toc;              // clock reference time, GPS time
  Time ref;              // toe (Kepler), tb (GLONASS), message time (SBAS), GPS time
  double toe_sow = 0.0;  // toe in seconds of the system's own week (Kepler node longitude)

  // Clock polynomial: offset (s), rate (s/s), drift rate (s/s^2), about toc. GLONASS: -tau_n
  // and gamma_n; SBAS: a_Gf0, a_Gf1.
  double af0 = 0.0, af1 = 0.0, af2 = 0.0;

  // Keplerian elements at toe: rad, rad/s, m, m^0.5, m/s.
  double sqrt_a = 0.0, ecc = 0.0, i0 = 0.0, omega0 = 0.0, omega = 0.0, m0 = 0.0;
  double delta_n = 0.0, delta_n_dot = 0.0, a_dot = 0.0, omega_dot = 0.0, idot = 0.0;
  double cuc = 0.0, cus = 0.0, crc = 0.0, crs = 0.0, cic = 0.0, cis = 0.0;
  bool civil_elements = false;  // CNAV-type set: A and n drift with a_dot, delta_n_dot
  bool beidou_geo = false;      // node longitude in the inertial frame, rotated by -5 degrees
  // Terms of the Keplerian evaluation that depend on the record alone, worked out once
  // (prepare_kepler, broadcast_models.hpp) in the evaluation's own order of operations, so
  // the same bits.
  double a0 = 0.0;         // sqrt_a^2 (m)
  double n0 = 0.0;         // mean motion of a0 (rad/s)
  double sqrt_1_e2 = 0.0;  // sqrt(1 - ecc^2)
  double node_rate = 0.0;  // omega_dot - Earth rotation (rad/s)
  double node_turn = 0.0;  // Earth rotation * toe_sow (rad)
  double rel_coeff = 0.0;  // F e sqrt(a0) (s), the relativistic term over sin E

  // GLONASS and SBAS: state at ref (m, m/s) and acceleration (m/s^2).
  State6 state{};
  std::array<double, 3> acc{};
  std::vector<State6> nodes;  // GLONASS grid, see glonass_node_step_s

  double iod = -1.0;  // issue of data (IODE, IODnav, AODE; -1 where the message has none)
  // When the message was transmitted (GPS time), where the record says; copies of one set
  // are told apart by it.
  std::optional<Time> transmitted;
  double health = 0.0;  // the health field as written
  bool healthy = true;  // by the system's health rule
  // The record is used for t in [ref - valid_before_s, ref + valid_after_s].
  double valid_before_s = 0.0;
  double valid_after_s = 0.0;

  std::string file;          // where it was read, for messages
  std::size_t line = 0;      // 1-based line of its epoch line
  bool implausible = false;  // left out by the store's plausibility check
  bool reported = false;     // its being left out was told once
};

// The record interpreted, or nullopt with why set when its fields make no sense (too few
// values, unknown message for the system, elements out of range). leap_seconds is the
// file's GPS - UTC: the leap-second table decides GLONASS epochs it covers (a header's count
// is true only for the day the file was written, and a file may reach past a leap second);
// the header's count, when given, decides later epochs.
[[nodiscard]] std::optional<Ephemeris> interpret(const RawRecord& raw,
                                                 std::optional<int> leap_seconds, std::string& why);

}  // namespace elvkit::gnss
