// What one call of the Python module replaces, done by the C++ library alone: reading the
// orbit files, and the position, clock and validity of every satellite at every epoch into
// arrays laid out as the module's (satellite-major). Prints the median time of each over
// the runs, in milliseconds, for bench/python/speed.py.
//
//   orbit_loop RUNS STEP_S FILE...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "elvkit/gnss/orbits.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orbit_loop RUNS STEP_S FILE...\n");
    return 2;
  }
  namespace gnss = elvkit::gnss;
  const int runs = std::max(1, std::atoi(argv[1]));
  const double step = std::atof(argv[2]);
  const std::vector<std::string> paths(argv + 3, argv + argc);
  std::vector<double> read_ms, pos_ms;
  double checksum = 0.0;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    const gnss::OrbitInputs in = gnss::read_orbit_inputs(paths);
    read_ms.push_back(ms_since(t0));

    // The first day of the files' span every step seconds, as the benchmark's Python asks.
    const auto span = in.orbits.span();
    if (!span) return 1;
    const gnss::Time start{(span->first.sec + 86399) / 86400 * 86400, 0.0};
    const auto n_t = static_cast<std::size_t>(86400.0 / step);
    const std::vector<gnss::SatId> sats = in.orbits.satellites();
    t0 = Clock::now();
    std::vector<double> pos(sats.size() * n_t * 3), clk(sats.size() * n_t);
    std::vector<unsigned char> valid(sats.size() * n_t);
    const gnss::OrbitOptions opt;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < sats.size(); ++i)
      for (std::size_t k = 0; k < n_t; ++k) {
        const std::size_t at = i * n_t + k;
        const auto st =
            in.orbits.state(sats[i], gnss::add(start, static_cast<double>(k) * step), opt);
        valid[at] = st.has_value();
        pos[3 * at] = st ? st->pos.x : nan;
        pos[3 * at + 1] = st ? st->pos.y : nan;
        pos[3 * at + 2] = st ? st->pos.z : nan;
        clk[at] = st && st->clock_valid ? st->clock_s : nan;
      }
    pos_ms.push_back(ms_since(t0));
    for (std::size_t i = 0; i < pos.size(); i += 997)
      if (std::isfinite(pos[i])) checksum += pos[i];
  }
  std::printf("read_ms %.3f positions_ms %.3f checksum %.6e\n", median(read_ms), median(pos_ms),
              checksum);
  return 0;
}
