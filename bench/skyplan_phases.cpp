// The parts of a skyplan --grid run that are not the per-cell kernel, phase by phase, on one
// thread and on the threads asked for: reading the merged day file (the bytes, the inflate,
// the parse, the store), the default span, the satellites and orbit gaps of every epoch of
// the day at 300 s, and the 64,800 rows of the 1-degree world (receivers made, rows
// formatted). Best of the runs, wall milliseconds.
//
// usage: bench_skyplan_phases [--threads N] [--runs R] [NAVFILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "elvkit/gnss/orbits.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "gnss/input/gzip.hpp"
#include "gnss/input/text_input.hpp"
#include "planner/geometry.hpp"
#include "planner/grid.hpp"
#include "planner/plan.hpp"
#include "planner/report.hpp"

namespace {

namespace gn = elvkit::gnss;
namespace sp = elvkit::skyplan;

// Calls f runs times and returns the shortest wall time, which is the run least disturbed by other
// work on the machine. Needs runs of at least 1: otherwise f is never called and the starting
// 1e300 comes back.
template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

// Each phase is timed on data prepared untimed before it: bytes, then text, then nav, then inputs
// and sats. A row thus measures its own step and not the ones before it, except the
// read_orbit_inputs row, which starts again from the file.
int main(int argc, char** argv) {
  unsigned threads = 15;
  int runs = 5;
  std::string file = ELVKIT_BENCH_GNSS_NAV_FILE;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last, without its value, fails the i + 1 test, starts with '-' and so ends
    // in the usage message.
    if (a == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-') {
      file = a;
    } else {
      std::fprintf(stderr, "usage: bench_skyplan_phases [--threads N] [--runs R] [NAVFILE]\n");
      return 2;
    }
  }
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves the stream failed and bytes empty, so it ends here just as
  // an empty file does.
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: cannot read\n", file.c_str());
    return 1;
  }
  const std::string text = gn::gzip::is_gzip(bytes) ? gn::gzip::inflate(bytes).text : bytes;

  std::printf("%s, best of %d, wall ms\n", file.c_str(), runs);
  std::printf("%-44s %10s %10s\n", "phase", "1 thread", std::to_string(threads).c_str());
  // Times one phase with a pool of 1 and then with a pool of the threads asked for. A phase that
  // ignores its ForEach does the same work in both columns.
  const auto row = [&](const char* what, const std::function<void(const gn::ForEach&)>& f) {
    double ms[2];
    for (int k = 0; k < 2; ++k) {
      // Made outside best_ms, so that starting the threads is not in the time. The pool must
      // outlive each, which holds a reference to it.
      elvkit::ThreadPool pool(k == 0 ? 1 : threads);
      const gn::ForEach each = [&pool](std::size_t n, const std::function<void(std::size_t)>& j) {
        pool.run(n, j);
      };
      ms[k] = best_ms(runs, [&] { f(each); });
    }
    std::printf("%-44s %10.1f %10.1f\n", what, ms[0], ms[1]);
  };

  // As the readers take them (a stream's character iterators took 3 ms of the 1 MB).
  row("read the file's bytes", [&](const gn::ForEach&) {
    if (gn::read_input_bytes(file, "an orbit", true).size() != bytes.size()) std::abort();
  });
  if (gn::gzip::is_gzip(bytes))
    row("inflate", [&](const gn::ForEach&) {
      if (gn::gzip::inflate(bytes).text.size() != text.size()) std::abort();
    });
  row("parse the text", [&](const gn::ForEach& each) {
    if (gn::parse_nav(text, file, each).records.empty()) std::abort();
  });
  const gn::NavFile nav = gn::parse_nav(text, file);
  row("build the store (interpret, sort, check)", [&](const gn::ForEach& each) {
    // A new store for every run; a reused one would already hold the records of the run before.
    gn::NavData store;
    std::vector<gn::Problem> problems;
    store.add(nav, problems, each);
  });
  row("read_orbit_inputs, all of the above", [&](const gn::ForEach& each) {
    gn::OrbitInputOptions o;
    o.each = each;
    if (gn::read_orbit_inputs({file}, o).files.empty()) std::abort();
  });

  gn::OrbitInputOptions o;
  const gn::OrbitInputs inputs = gn::read_orbit_inputs({file}, o);
  const gn::OrbitOptions sel;
  std::vector<gn::SatId> sats;
  for (const gn::SatId id : inputs.orbits.satellites())
    if (id.system != gn::System::sbas) sats.push_back(id);
  row("default span", [&](const gn::ForEach& each) { (void)inputs.orbits.span(sel, {}, each); });

  const gn::Time day = *gn::from_calendar({2023, 1, 1, 0, 0, 0.0});
  // Both midnights count: 86400 / 300 + 1 = 289, and k = 288 gives the next day's 00:00.
  constexpr std::size_t epochs = 289;
  row("satellites and orbit gaps, 289 epochs", [&](const gn::ForEach& each) {
    // Sized beforehand so that each job writes only its own element and needs no lock.
    std::vector<int> gaps(epochs);
    each(epochs, [&](std::size_t k) {
      const gn::Time t = gn::add(day, 300.0 * static_cast<double>(k));
      gaps[k] = sp::orbit_gaps(inputs.orbits, sats, sp::satellites_at(inputs.orbits, sats, t, sel),
                               t, sel);
    });
  });

  const sp::Grid g = sp::parse_grid("1", 0.0);
  const sp::Style style;
  // One made-up summary serves every cell, so the row below times receivers and formatting without
  // the kernel.
  sp::Summary s;
  s.epochs = 289;
  s.sum_in_view = 289 * 31;
  s.min_in_view = 24;
  s.max_in_view = 38;
  s.pdop_le_max = 280;
  s.ge_min = 289;
  s.ge_8 = 289;
  s.worst_pdop = 1.2345678;
  s.worst_pdop_time = gn::add(day, 3600.0);
  constexpr std::size_t cells_per_block = 256;
  // Rounded up: 64,800 cells give 254 blocks, the last with 64,800 - 253 * 256 = 32 cells.
  const std::size_t blocks = (g.cells() + cells_per_block - 1) / cells_per_block;
  row("64,800 cells: receivers and CSV rows", [&](const gn::ForEach& each) {
    std::vector<sp::Receiver> rx(g.cells());
    // One string per block: jobs never append to the same one, and the strings in block order hold
    // the rows in cell order.
    std::vector<std::string> rows(blocks);
    const sp::GridRows grid_rows(g, sp::Format::csv, style);
    const sp::GridReceivers grid_receivers(g);
    each(blocks, [&](std::size_t b) {
      // Keeps the last block inside the grid: 254 * 256 would be 65,024.
      const std::size_t end = std::min(g.cells(), (b + 1) * cells_per_block);
      for (std::size_t c = b * cells_per_block; c < end; ++c) {
        rx[c] = grid_receivers.at(c);
        grid_rows.append(rows[b], c, s);
      }
    });
  });
  return 0;
}
