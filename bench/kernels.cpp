// Kernels of the three programs, each next to the straightforward code it replaces or the
// cost it is measured against: satellite position and elevation, the mask sweep in one
// pass, in 51 passes and against positions and elevations alone, number parsing against
// strtod, fixed-point formatting against snprintf, and the line reader and field splitter.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elevcut/ephemeris.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/internal/numtext.hpp"
#include "elvkit/internal/textin.hpp"
#include "elvkit/localframe.hpp"
#include "elvkit/wgs84.hpp"
#include "filters/filter_loop.hpp"
#include "tests/support/reference_models.hpp"

namespace {

namespace ev = elvkit;

// The day of brdc1820.10n at 30 s: 2881 epochs, receiver at 35 N, 139 E, 50 m.
constexpr double day_start_s = 345600;
constexpr double day_stop_s = 432000;
constexpr double day_step_s = 30;

const ev::EcefPos receiver =
    ev::wgs84::geo_to_ecef({ev::gps_deg_to_rad(35), ev::gps_deg_to_rad(139), 50});

void load_day() {
  static bool loaded = false;
  if (loaded) return;
  if (!ev::testsupport::load_nav_file(ELVKIT_BENCH_NAV_FILE)) {
    std::perror(ELVKIT_BENCH_NAV_FILE);
    std::exit(2);
  }
  loaded = true;
}

ev::elevcut::GpsTime epoch_at(double t) {
  return {ev::elevcut::navfile::nav_store.current_week, t};
}

// --- elevcut --------------------------------------------------------------------------

// One satellite position (PRN 5, selected once).
void BM_SatPosition(benchmark::State& state) {
  load_day();
  const ev::elevcut::GpsTime t = epoch_at(380000);
  if (ev::elevcut::ephemeris::select_ephemeris(5, t, -1) == 0) state.SkipWithError("no ephemeris");
  for (auto _ : state)
    benchmark::DoNotOptimize(ev::elevcut::orbit::sat_position(5, t, 0));
}
BENCHMARK(BM_SatPosition);

// One elevation, the receiver converted on every call.
void BM_ElevationAngle(benchmark::State& state) {
  const ev::EcefPos sat{-12e6, 15e6, 18e6};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ev::localframe::elevation_angle(sat, receiver));
  }
}
BENCHMARK(BM_ElevationAngle);

// One elevation in the receiver's frame converted once.
void BM_ElevationInFrame(benchmark::State& state) {
  const ev::EcefPos sat{-12e6, 15e6, 18e6};
  const ev::localframe::LocalFrame frame = ev::localframe::local_frame(receiver);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ev::localframe::elevation_in_frame(sat, frame));
  }
}
BENCHMARK(BM_ElevationInFrame);

// The floor of the sweep: every satellite's selection, position and elevation once per
// epoch of the day, without any mask.
void BM_DayPositionsAndElevations(benchmark::State& state) {
  load_day();
  for (auto _ : state) {
    double sum = 0;
    for (double t = day_start_s; t - day_stop_s < 0.001; t += day_step_s) {
      const ev::elevcut::GpsTime epoch = epoch_at(t);
      for (int prn = 1; prn <= 32; ++prn) {
        if (ev::elevcut::ephemeris::select_ephemeris(prn, epoch, -1) == 0) continue;
        sum += ev::localframe::elevation_angle(ev::elevcut::orbit::sat_position(prn, epoch, 0),
                                               receiver);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DayPositionsAndElevations)->Unit(benchmark::kMillisecond);

// The sweep of elevcut over the day: one pass for all 51 masks.
void BM_DaySweepOnePass(benchmark::State& state) {
  load_day();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ev::elevcut::sweep::sweep_masks(receiver, day_start_s, day_stop_s, day_step_s));
  }
}
BENCHMARK(BM_DaySweepOnePass)->Unit(benchmark::kMillisecond);

// The sweep as literally described: 51 passes, each recomputing everything.
void BM_DaySweep51Passes(benchmark::State& state) {
  load_day();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ev::testsupport::sweep_51_passes(receiver, day_start_s, day_stop_s, day_step_s));
  }
}
BENCHMARK(BM_DaySweep51Passes)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Filters --------------------------------------------------------------------------

// Fields as the filters meet them: time tags, degrees, metres.
const std::array<const char*, 8> fields = {"345601.400",   "62.304280172", "106.049260140",
                                           "8669.7262",    "-822823.3272", "2860242.6350",
                                           "5632032.5223", "-33.865"};

void BM_ParseNumber(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* f : fields)
      benchmark::DoNotOptimize(ev::numtext::parse_number(f));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(BM_ParseNumber);

void BM_Strtod(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* f : fields)
      benchmark::DoNotOptimize(std::strtod(f, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(BM_Strtod);

const std::array<double, 8> values = {345601.4,      -3947484.156012, 3431495.62459, 3637895.5882,
                                      35.0000000012, 139.00000000049, -579.09674,    0.00004};

void BM_FormatFixed(benchmark::State& state) {
  const auto decimals = static_cast<int>(state.range(0));
  std::array<char, ev::numtext::max_fixed_chars> out{};
  for (auto _ : state) {
    for (double v : values) {
      benchmark::DoNotOptimize(ev::numtext::format_fixed(out.data(), v, decimals));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FormatFixed)->Arg(3)->Arg(4)->Arg(9);

void BM_Snprintf(benchmark::State& state) {
  const auto decimals = static_cast<int>(state.range(0));
  std::array<char, ev::numtext::max_fixed_chars + 1> out{};
  for (auto _ : state) {
    for (double v : values) {
      benchmark::DoNotOptimize(std::snprintf(out.data(), out.size(), "%.*f", decimals, v));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_Snprintf)->Arg(3)->Arg(4)->Arg(9);

// Lines of the benchmark's shape, in a stream that is rewound at its end.
std::FILE* line_stream() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  for (int i = 0; i < 10000; ++i) {
    std::fprintf(f, "%.3f,%.9f,%.9f,%.4f\n", 345600 + i * 1.01, 35 + i * 1e-6, 139 - i * 1e-6,
                 50 + i * 0.01);
  }
  std::rewind(f);
  return f;
}

void BM_ReadLine(benchmark::State& state) {
  std::FILE* f = line_stream();
  if (f == nullptr) return state.SkipWithError("tmpfile");
  for (auto _ : state) {
    if (ev::textin::read_line(f) == 0) std::rewind(f);
  }
  std::fclose(f);
}
BENCHMARK(BM_ReadLine);

void BM_Fgets(benchmark::State& state) {
  std::FILE* f = line_stream();
  if (f == nullptr) return state.SkipWithError("tmpfile");
  std::array<char, 256> line{};
  for (auto _ : state) {
    if (std::fgets(line.data(), static_cast<int>(line.size()), f) == nullptr) std::rewind(f);
    benchmark::DoNotOptimize(line);
  }
  std::fclose(f);
}
BENCHMARK(BM_Fgets);

// The five fields of one filter line.
void BM_NextFieldLine(benchmark::State& state) {
  const char* line = "345601.400,62.304280172,106.049260140,8669.7262,extra\n";
  std::strcpy(ev::textin::line_buf, line);
  for (auto _ : state) {
    ev::textin::field_pos = 0;
    for (int i = 0; i < 4; ++i)
      benchmark::DoNotOptimize(ev::textin::next_field(0));
    benchmark::DoNotOptimize(ev::textin::next_field(256));
  }
}
BENCHMARK(BM_NextFieldLine);

// Whole filter loops over 10^4 lines in memory, per line.
void filter_loop(benchmark::State& state, void (*loop)(std::FILE*, std::FILE*)) {
  std::FILE* in = line_stream();
  std::FILE* out = std::fopen("/dev/null", "w");
  if (in == nullptr || out == nullptr) return state.SkipWithError("streams");
  for (auto _ : state) {
    std::rewind(in);
    loop(in, out);
  }
  std::fclose(in);
  std::fclose(out);
  state.SetItemsProcessed(state.iterations() * 10000);
}
void BM_Geo2EcfLoop(benchmark::State& state) {
  filter_loop(state, ev::filters::run_geo2ecf);
}
void BM_Ecf2GeoLoop(benchmark::State& state) {
  filter_loop(state, ev::filters::run_ecf2geo);
}
BENCHMARK(BM_Geo2EcfLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ecf2GeoLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
