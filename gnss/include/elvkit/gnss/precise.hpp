#pragma once
// Precise orbits: the nodes of one or more SP3 files (consecutive days merge into one series
// per satellite), interpolated between nodes. Built once, then only read.
#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/sp3.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// Nodes a position is interpolated over: a Lagrange polynomial of degree 9 through the ten
// nodes around the instant (GPS and Galileo at 15-minute nodes: 1-2 mm median, see README).
inline constexpr std::size_t sp3_interpolation_nodes = 10;
// Fewest nodes of a gap-free run that still give a position between nodes: below this the
// polynomial's error at 15-minute nodes reaches metres, so only the nodes themselves count.
inline constexpr std::size_t sp3_min_interpolation_nodes = 8;
// Two nodes further apart than this many file intervals have a gap between them.
inline constexpr double sp3_gap_factor = 1.5;

class PreciseOrbits {
 public:
  // Adds every node of f: epochs on the file's time scale (GPS, GAL, QZS, BDT, TAI, UTC, GLO)
  // taken to GPS time, positions to metres, clocks to seconds. An epoch already held for a
  // satellite (the midnight shared by two days) is kept once: the values first added win,
  // a position or clock they lack is taken from f. An unknown time scale is read as GPS
  // with a Problem appended (by add_problem).
  void add(const Sp3File& f, std::vector<Problem>& problems);

  // Satellites with at least one node holding a position, in SatId order.
  [[nodiscard]] std::vector<SatId> satellites() const;
  // First and last node holding a position, of any satellite or of sat (GPS time).
  [[nodiscard]] std::optional<std::pair<Time, Time>> span() const;
  [[nodiscard]] std::optional<std::pair<Time, Time>> span(SatId sat) const;
  // Number of nodes with a position, all satellites.
  [[nodiscard]] std::size_t size() const;

  // The state of sat at GPS time t, source sp3: at a node the file's values; between nodes
  // the position by Lagrange interpolation (sp3_interpolation_nodes, the window centred on
  // t and kept inside the gap-free run) and the clock linear between the two neighbouring
  // nodes that hold clocks. Nothing is given beyond the first or last node, across a gap
  // (a missing position, or nodes more than sp3_gap_factor intervals apart) or inside a run
  // shorter than sp3_min_interpolation_nodes. A position without a clock has clock_valid
  // false and clock_s 0. relativity_s is the periodic term from the interpolated velocity;
  // ref is the nearest node, age_s = t - ref. Thread-safe.
  [[nodiscard]] std::optional<SatState> state(SatId sat, Time t) const;

 private:
  struct Node {
    Time t;
    std::optional<Ecef> pos;        // m
    std::optional<double> clock_s;  // s
    double interval_s = 0.0;        // the file's node interval
  };
  // The nodes of one satellite in time order, one per epoch, and the nodes holding a
  // position (or a clock) with the gap-free run each belongs to.
  struct Series {
    std::vector<Node> nodes;
    std::vector<std::size_t> pos, clock;     // indices into nodes
    std::vector<std::size_t> pos_run_first;  // per entry of pos: first entry of its run
    std::vector<std::size_t> pos_run_last;   // per entry of pos: last entry of its run
    std::vector<std::size_t> clock_run;      // per entry of clock: its run's number
  };
  static void index(Series& s);
  std::map<SatId, Series> by_sat_;
};

}  // namespace elvkit::gnss
