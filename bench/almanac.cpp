// The almanac reader on the multi-GNSS table and a GPS YUMA file, and one satellite-epoch of
// the almanac orbit: what a planner spends per file and per position.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "elvkit/gnss/almanac.hpp"
#include "tests/support/gzip.hpp"

namespace {

namespace gnss = elvkit::gnss;

const std::string& bytes_of(const char* path) {
  static std::map<std::string, std::string> cache;
  auto [it, fresh] = cache.try_emplace(path);
  if (fresh) it->second = elvkit::testsupport::inflate_file(path);
  return it->second;
}

void read_almanac(benchmark::State& state, const char* path) {
  const std::string& bytes = bytes_of(path);
  const gnss::AlmanacReadOptions opt{gnss::from_week_seconds(2250, 0.0), {}};
  for (auto _ : state) {
    const gnss::Almanac a = gnss::parse_almanac(bytes, "bench", opt);
    benchmark::DoNotOptimize(a.entries.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(read_almanac, multi, ELVKIT_BENCH_ALMANAC_DIR "/multi-2023-02.alm");
BENCHMARK_CAPTURE(read_almanac, yuma, ELVKIT_BENCH_ALMANAC_DIR "/yuma-2016-03-02.txt");

// Every satellite of the multi-GNSS table at one epoch through the set, per position.
void almanac_positions(benchmark::State& state) {
  const gnss::Almanac a =
      gnss::parse_almanac(bytes_of(ELVKIT_BENCH_ALMANAC_DIR "/multi-2023-02.alm"), "bench");
  gnss::AlmanacSet set;
  std::vector<gnss::Problem> problems;
  set.add(a, problems);
  const std::vector<gnss::SatId> sats = set.satellites();
  gnss::Time t = gnss::from_week_seconds(2250, 0.0);
  for (auto _ : state) {
    for (gnss::SatId s : sats)
      benchmark::DoNotOptimize(set.state(s, t));
    t = gnss::add(t, 300.0);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sats.size()));
}
BENCHMARK(almanac_positions);

}  // namespace

BENCHMARK_MAIN();
