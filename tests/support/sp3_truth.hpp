// Precise positions and clocks from an SP3-c/d file (plain or gzip) as the truth for the
// broadcast orbit tests: every satellite entry with a real position; clocks that are missing
// (999999) or zero left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "elvkit/gnss/sp3.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::testsupport {

struct Sp3Point {
  gnss::Time t;  // GPS time
  gnss::SatId sat;
  gnss::Ecef pos;                 // m, centre of mass
  std::optional<double> clock_s;  // s
};

inline std::vector<Sp3Point> read_sp3_truth(const std::string& path) {
  std::vector<Sp3Point> out;
  for (const gnss::Sp3Epoch& e : gnss::read_sp3_file(path).epochs) {
    for (const gnss::Sp3Entry& s : e.sats) {
      if (!s.pos) continue;
      Sp3Point p{e.t, s.sat, {s.pos->x_km * 1e3, s.pos->y_km * 1e3, s.pos->z_km * 1e3}, {}};
      if (s.clock_us && *s.clock_us != 0.0 && *s.clock_us < 999999.0)
        p.clock_s = *s.clock_us * 1e-6;
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace elvkit::testsupport
