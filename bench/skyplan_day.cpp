// skyplan's orbit side for one site over a day: every satellite's position from the best
// source at each epoch (satellites_at) and the count of those without any orbit
// (orbit_gaps), as its run asks them; the planner's geometry is a small share beside it.
#include <benchmark/benchmark.h>

#include <vector>

#include "elvkit/gnss/orbits.hpp"
#include "planner/plan.hpp"

namespace {

namespace gn = elvkit::gnss;
namespace sp = elvkit::skyplan;

const gn::OrbitInputs& day_inputs() {
  static const gn::OrbitInputs in = gn::read_orbit_inputs({ELVKIT_BENCH_GNSS_NAV_FILE});
  return in;
}

// The day of 2023-01-01 at range(0) seconds a step, all systems but SBAS (skyplan's default).
void BM_OneSiteDayOrbits(benchmark::State& state) {
  const gn::OrbitInputs& in = day_inputs();
  std::vector<gn::SatId> sats;
  for (const gn::SatId id : in.orbits.satellites())
    if (id.system != gn::System::sbas) sats.push_back(id);
  const gn::OrbitOptions opt;  // healthy records only, skyplan's default
  const gn::Time day = *gn::from_calendar({2023, 1, 1, 0, 0, 0.0});
  const auto step = static_cast<double>(state.range(0));
  const auto epochs = static_cast<int>(86400.0 / step);
  std::size_t positions = 0;
  for (auto _ : state) {
    int gaps = 0;
    for (int k = 0; k < epochs; ++k) {
      const gn::Time t = gn::add(day, k * step);
      const std::vector<sp::SatSample> s = sp::satellites_at(in.orbits, sats, t, opt);
      gaps += sp::orbit_gaps(in.orbits, sats, s, t, opt);
      positions += s.size();
    }
    benchmark::DoNotOptimize(gaps);
  }
  state.counters["positions/s"] =
      benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneSiteDayOrbits)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
