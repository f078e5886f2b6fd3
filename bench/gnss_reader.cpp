// The navigation reader on a merged day file (9 MB of RINEX 3.05 text, gzip) against zlib
// alone inflating the same file, which is what zcat does; and on the text already inflated.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "tests/support/gzip.hpp"

namespace {

const char* const day_file = ELVKIT_BENCH_GNSS_NAV_FILE;
const char* const small_file = ELVKIT_BENCH_NAV_FILE;
using elvkit::testsupport::inflate_file;

void BM_InflateOnly(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = inflate_file(day_file);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);

void BM_ReadNavFileGzip(benchmark::State& state) {
  std::size_t records = 0;
  for (auto _ : state) {
    const elvkit::gnss::NavFile f = elvkit::gnss::read_nav_file(day_file);
    records = f.records.size();
    benchmark::DoNotOptimize(f.records.data());
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ReadNavFileGzip)->Unit(benchmark::kMillisecond);

void BM_ParsePlainText(benchmark::State& state) {
  const std::string text = inflate_file(day_file);
  for (auto _ : state) {
    const elvkit::gnss::NavFile f = elvkit::gnss::parse_nav(text, "day");
    benchmark::DoNotOptimize(f.records.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParsePlainText)->Unit(benchmark::kMillisecond);

// A small RINEX 2 file (brdc1820.10n: 420 GPS records) read as the programs read it, on
// one thread: the text parsed, the records interpreted into the store and checked against
// each other (read_orbit_inputs); and the parsing alone.
void BM_ReadSmallRinex2(benchmark::State& state) {
  std::size_t records = 0;
  for (auto _ : state) {
    const elvkit::gnss::OrbitInputs in = elvkit::gnss::read_orbit_inputs({small_file});
    records = in.orbits.broadcast.size();
    benchmark::DoNotOptimize(&in);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ReadSmallRinex2)->Unit(benchmark::kMillisecond);

// The same with the machine's cores lent to the reading, the pool made once beforehand as
// the programs make theirs.
void BM_ReadSmallRinex2Pool(benchmark::State& state) {
  elvkit::ThreadPool pool(std::max(1U, std::thread::hardware_concurrency()));
  elvkit::gnss::OrbitInputOptions o;
  o.each = [&pool](std::size_t n, const std::function<void(std::size_t)>& job) {
    pool.run(n, job);
  };
  for (auto _ : state) {
    const elvkit::gnss::OrbitInputs in = elvkit::gnss::read_orbit_inputs({small_file}, o);
    benchmark::DoNotOptimize(&in);
  }
  state.counters["threads"] = static_cast<double>(pool.size());
}
BENCHMARK(BM_ReadSmallRinex2Pool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseSmallRinex2(benchmark::State& state) {
  for (auto _ : state) {
    const elvkit::gnss::NavFile f = elvkit::gnss::read_nav_file(small_file);
    benchmark::DoNotOptimize(f.records.data());
  }
}
BENCHMARK(BM_ParseSmallRinex2)->Unit(benchmark::kMillisecond);

// One field of each common shape through the reader's number path.
void BM_ParseField(benchmark::State& state) {
  const char* const fields[] = {" 2.037500962615e-04", "-3.865352482535D-12", " 5.153656053543e+03",
                                "-0.000000000000D+00", " 1.110223024625e-16"};
  double sum = 0.0;
  for (auto _ : state) {
    for (const char* f : fields)
      sum += *elvkit::gnss::parse_field(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ParseField);

}  // namespace

BENCHMARK_MAIN();
