// The exact decimal reading against fast_float's from_chars (libfast-float-dev), on real
// text: the fields of a day's RINEX navigation file (D exponents, which from_chars does not
// read, so it is given a copy with E) and filter input lines (plain decimals). Before timing,
// both are checked bit for bit against strtod on every number.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elvkit/internal/decimal.hpp"
#include "elvkit/wgs84.hpp"
#include "tests/support/random.hpp"

namespace {

namespace decimal = elvkit::decimal;

// Every 19-column number field of the file's records (RINEX 2: from column 4, and 23 on the
// epoch line), blanks trimmed.
std::vector<std::string> rinex_fields() {
  std::ifstream in(ELVKIT_BENCH_NAV_FILE);
  std::string line;
  bool body = false;
  std::vector<std::string> out;
  while (std::getline(in, line)) {
    if (!body) {
      body = line.find("END OF HEADER") != std::string::npos;
      continue;
    }
    const std::size_t first = line.size() > 2 && line[1] != ' ' ? 22 : 3;
    for (std::size_t c = first; c + 19 <= line.size(); c += 19) {
      std::string f = line.substr(c, 19);
      f.erase(0, f.find_first_not_of(' '));
      if (!f.empty()) out.push_back(f);
    }
  }
  return out;
}

// The numbers of filter input lines as gen_lines writes them.
std::vector<std::string> filter_fields() {
  elvkit::testsupport::Rng rng{1590U};
  std::vector<std::string> out;
  double t = 345600.0;
  char text[64];
  for (int i = 0; i < 50000; ++i) {
    t += rng.uniform(0.5, 1.5);
    std::snprintf(text, sizeof text, "%.3f", t);
    out.emplace_back(text);
    std::snprintf(text, sizeof text, "%.9f", rng.uniform(-89.9, 89.9));
    out.emplace_back(text);
    std::snprintf(text, sizeof text, "%.9f", rng.uniform(-180.0, 180.0));
    out.emplace_back(text);
    std::snprintf(text, sizeof text, "%.4f", rng.uniform(-100.0, 9000.0));
    out.emplace_back(text);
    std::snprintf(text, sizeof text, "%.4f", rng.uniform(-6.4e6, 6.4e6));
    out.emplace_back(text);
  }
  return out;
}

double by_decimal(const std::string& f) {
  decimal::Digits d;
  const char* const begin = f.data();
  const char* const end = decimal::scan<decimal::Exponent::letters>(begin, begin + f.size(), d);
  return decimal::value_of<decimal::Exponent::letters>(begin, end, d);
}

double by_fast_float(const std::string& f) {
  std::array<char, 64> copy;
  const std::size_t n = std::min(f.size(), copy.size());
  for (std::size_t i = 0; i < n; ++i)
    copy[i] = f[i] == 'D' || f[i] == 'd' ? 'E' : f[i];
  double v = 0.0;
  fast_float::from_chars(copy.data(), copy.data() + n, v);
  return v;
}

// from_chars reads neither a leading '+' nor D; the filter fields have neither.
double by_fast_float_plain(const std::string& f) {
  double v = 0.0;
  fast_float::from_chars(f.data(), f.data() + f.size(), v);
  return v;
}

double by_strtod(const std::string& f) {
  std::string c = f;
  for (char& ch : c)
    if (ch == 'D' || ch == 'd') ch = 'E';
  return std::strtod(c.c_str(), nullptr);
}

void check(const std::vector<std::string>& fields) {
  for (const std::string& f : fields) {
    const auto want = std::bit_cast<std::uint64_t>(by_strtod(f));
    if (std::bit_cast<std::uint64_t>(by_decimal(f)) != want ||
        std::bit_cast<std::uint64_t>(by_fast_float(f)) != want) {
      std::fprintf(stderr, "differs from strtod: %s\n", f.c_str());
      std::abort();
    }
  }
}

const std::vector<std::string>& rinex() {
  static const std::vector<std::string> f = [] {
    auto v = rinex_fields();
    check(v);
    return v;
  }();
  return f;
}
const std::vector<std::string>& filters() {
  static const std::vector<std::string> f = [] {
    auto v = filter_fields();
    check(v);
    return v;
  }();
  return f;
}

template <double (*Read)(const std::string&)>
void run(benchmark::State& state, const std::vector<std::string>& fields) {
  for (auto _ : state) {
    for (const std::string& f : fields)
      benchmark::DoNotOptimize(Read(f));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}

void BM_RinexFieldsDecimal(benchmark::State& s) {
  run<by_decimal>(s, rinex());
}
void BM_RinexFieldsFastFloat(benchmark::State& s) {
  run<by_fast_float>(s, rinex());
}
void BM_RinexFieldsStrtod(benchmark::State& s) {
  run<by_strtod>(s, rinex());
}
void BM_FilterFieldsDecimal(benchmark::State& s) {
  run<by_decimal>(s, filters());
}
void BM_FilterFieldsFastFloat(benchmark::State& s) {
  run<by_fast_float_plain>(s, filters());
}
BENCHMARK(BM_RinexFieldsDecimal);
BENCHMARK(BM_RinexFieldsFastFloat);
BENCHMARK(BM_RinexFieldsStrtod);
BENCHMARK(BM_FilterFieldsDecimal);
BENCHMARK(BM_FilterFieldsFastFloat);

}  // namespace

BENCHMARK_MAIN();
