// Broadcast positions of the multi-GNSS store against elevcut's GPS position: one Keplerian
// position (the orbit alone, and through the store's selection), and GLONASS positions along
// a span, each integrated from the record's grid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "elevcut/ephemeris.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elvkit/gnss/navdata.hpp"
#include "gnss/orbits/broadcast_models.hpp"
#include "gnss/orbits/ephemeris.hpp"
#include "tests/support/reference_models.hpp"

namespace {

namespace ev = elvkit;
namespace gn = elvkit::gnss;

// --- the yardstick: elevcut's GPS position (PRN 5 of brdc1820.10n, selected once) ---------

void BM_ElevcutGpsPosition(benchmark::State& state) {
  static const bool loaded = ev::testsupport::load_nav_file(ELVKIT_BENCH_NAV_FILE);
  if (!loaded) state.SkipWithError("cannot read " ELVKIT_BENCH_NAV_FILE);
  const ev::elevcut::GpsTime t{ev::elevcut::navfile::nav_store.current_week, 380000};
  if (ev::elevcut::ephemeris::select_ephemeris(5, t, -1) == 0) state.SkipWithError("no ephemeris");
  for (auto _ : state)
    benchmark::DoNotOptimize(ev::elevcut::orbit::sat_position(5, t, 0));
}
BENCHMARK(BM_ElevcutGpsPosition);

// --- the store, filled from the merged day of 2023-01-01 ----------------------------------

const gn::NavFile& day_file() {
  static const gn::NavFile f = gn::read_nav_file(ELVKIT_BENCH_GNSS_NAV_FILE);
  return f;
}

const gn::NavData& day_store() {
  static const gn::NavData store = [] {
    gn::NavData s;
    std::vector<gn::Problem> problems;
    s.add(day_file(), problems);
    return s;
  }();
  return store;
}

const gn::Time noon = *gn::from_calendar({2023, 1, 1, 12, 0, 0.0});

// The orbit model alone for one record of a satellite (its first from noon).
void kepler_alone(benchmark::State& state, gn::SatId sat) {
  std::optional<gn::Ephemeris> e;
  for (const gn::RawRecord& r : day_file().records) {
    if (r.sat != sat || r.epoch.hour < 12) continue;
    std::string why;
    e = gn::interpret(r, day_file().header.leap_seconds, why);
    if (e) break;
  }
  if (!e) {
    state.SkipWithError("no record");
    return;
  }
  const gn::Time t = gn::add(e->ref, 600.0);
  for (auto _ : state)
    benchmark::DoNotOptimize(gn::evaluate(*e, t));
}
void BM_KeplerGps(benchmark::State& s) {
  kepler_alone(s, {gn::System::gps, 5});
}
void BM_KeplerGalileo(benchmark::State& s) {
  kepler_alone(s, {gn::System::galileo, 11});
}
void BM_KeplerBeidouGeo(benchmark::State& s) {
  kepler_alone(s, {gn::System::beidou, 3});
}
BENCHMARK(BM_KeplerGps);
BENCHMARK(BM_KeplerGalileo);
BENCHMARK(BM_KeplerBeidouGeo);

// Selection and position through the store, at one epoch.
void store_state(benchmark::State& state, gn::SatId sat) {
  const gn::NavData& s = day_store();
  if (!s.state(sat, noon)) state.SkipWithError("no state");
  for (auto _ : state)
    benchmark::DoNotOptimize(s.state(sat, noon));
}
void BM_StateGps(benchmark::State& s) {
  store_state(s, {gn::System::gps, 5});
}
void BM_StateGalileo(benchmark::State& s) {
  store_state(s, {gn::System::galileo, 11});
}
BENCHMARK(BM_StateGps);
BENCHMARK(BM_StateGalileo);

// GLONASS along a span: an hour at 30 s steps, per position.
void BM_GlonassSpanPerPosition(benchmark::State& state) {
  const gn::NavData& s = day_store();
  const gn::SatId sat{gn::System::glonass, 1};
  if (!s.state(sat, noon)) state.SkipWithError("no state");
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.state(sat, gn::add(noon, 30.0 * (k % 120))));
    ++k;
  }
}
BENCHMARK(BM_GlonassSpanPerPosition);

// Filling the store with the day (interpretation, order, duplicates, GLONASS grids).
void BM_StoreDay(benchmark::State& state) {
  const gn::NavFile& f = day_file();
  for (auto _ : state) {
    gn::NavData s;
    std::vector<gn::Problem> problems;
    s.add(f, problems);
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_StoreDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
