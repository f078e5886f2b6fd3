// Precise positions and clocks from an SP3-c/d file (plain or gzip) as the truth for the
// broadcast orbit tests: every P line with a real position; clocks of 999999 left out.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::testsupport {

// Whole file, gzip or plain (zlib reads plain files through).
inline std::string slurp(const std::string& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

struct Sp3Point {
  gnss::Time t;  // GPS time
  gnss::SatId sat;
  gnss::Ecef pos;                 // m, centre of mass
  std::optional<double> clock_s;  // s
};

inline std::vector<Sp3Point> read_sp3_truth(const std::string& path) {
  std::vector<Sp3Point> out;
  std::istringstream in(slurp(path));
  std::string l;
  gnss::Time t;
  bool have_epoch = false;
  while (std::getline(in, l)) {
    if (l.rfind("* ", 0) == 0) {
      std::istringstream f(l.substr(1));
      gnss::Calendar c;
      f >> c.year >> c.month >> c.day >> c.hour >> c.minute >> c.second;
      const auto tt = gnss::from_calendar(c);
      have_epoch = tt.has_value();
      if (tt) t = *tt;
    } else if (have_epoch && l.size() >= 46 && l[0] == 'P') {
      const auto sat = gnss::parse_sat_id(l.substr(1, 3));
      if (!sat) continue;
      const double x = std::atof(l.substr(4, 14).c_str());
      const double y = std::atof(l.substr(18, 14).c_str());
      const double z = std::atof(l.substr(32, 14).c_str());
      if (x == 0.0 && y == 0.0 && z == 0.0) continue;
      Sp3Point p{t, *sat, {x * 1e3, y * 1e3, z * 1e3}, std::nullopt};
      if (l.size() >= 60) {
        const double clk = std::atof(l.substr(46, 14).c_str());
        if (clk < 999999.0 && clk != 0.0) p.clock_s = clk * 1e-6;
      }
      out.push_back(p);
    } else if (l.rfind("EOF", 0) == 0) {
      break;
    }
  }
  return out;
}

}  // namespace elvkit::testsupport
