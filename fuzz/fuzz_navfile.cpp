// Arbitrary bytes as a navigation file, then a short mask sweep and satellite clocks over what
// the store holds. Nothing may crash, leave the store's bounds, end the process (a missing
// ephemeris exits) or give a report that contradicts itself or differs from the plain sweep
// (the 51 plain passes).
//
// Input: a 49-byte prefix, then the file.
//   byte 0, bit 0: 1 takes the numbers below raw (NaN, inf and all), 0 folds them into
//     sensible ranges; bits 1-2: k, the sweep covers start to start + k * step;
//     bits 3-7: the IODE asked of the second selection (31 asks for none).
//   bytes 1-48: six doubles: lat deg, lon deg, hgt m, start s, step s, range m.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elevcut/ephemeris.hpp"
#include "elevcut/gpstime.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/localframe.hpp"
#include "elvkit/wgs84.hpp"
#include "tests/support/nav_store.hpp"
#include "tests/support/reference_models.hpp"

#include "fuzz/fuzz_support.hpp"

namespace {

namespace navfile = elvkit::elevcut::navfile;
namespace sweep = elvkit::elevcut::sweep;

constexpr std::size_t prefix_size = 49;
constexpr int max_sim_epochs = 8;  // spans longer than this are not swept: a run stays fast
constexpr int iode_none = 31;

constexpr elvkit::fuzzsupport::Require require{"fuzz_navfile"};

double read_double(const std::uint8_t* p) {
  double v = 0.0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// v folded into [-span, span], 0 when not finite.
double fold(double v, double span) {
  return std::isfinite(v) ? std::fmod(v, span) : 0.0;
}

struct Params {
  elvkit::GeoPos receiver;
  double start;
  double step;
  double stop;
  double range;
  int iode;
};

Params decode(const std::uint8_t* p) {
  const bool raw = (p[0] & 1U) != 0;
  const int k = (p[0] >> 1) & 3;
  const int iode = p[0] >> 3;
  std::array<double, 6> v{};
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = read_double(p + 1 + 8 * i);
  Params out{};
  if (raw) {
    out.receiver = {elvkit::gps_deg_to_rad(v[0]), elvkit::gps_deg_to_rad(v[1]), v[2]};
    out.start = v[3];
    out.step = v[4];
    out.range = v[5];
  } else {
    out.receiver = {elvkit::gps_deg_to_rad(fold(v[0], 90.0)),
                    elvkit::gps_deg_to_rad(fold(v[1], 180.0)), fold(v[2], 1e5)};
    // Two weeks from half a day before the reference week on: files reach across its ends.
    out.start = std::fabs(fold(v[3], 1209600.0)) - 43200.0;
    out.step = 1.0 + std::fabs(fold(v[4], 7200.0));
    out.range = fold(v[5], 3e7);
  }
  out.stop = out.start + k * out.step;
  out.iode = iode == iode_none ? -1 : iode;
  return out;
}

// Epochs the sweep's walk visits, or max_sim_epochs + 1 when there are more; advanced is
// false when some addition did not move t to a later double.
struct Walk {
  int epochs;
  bool advanced;
};
Walk simulate_epochs(double start, double stop, double step) {
  Walk w{0, true};
  for (double t = start; t - stop < sweep::epoch_tolerance_s && w.epochs <= max_sim_epochs;
       t += step) {
    ++w.epochs;
    if (!(t + step > t)) w.advanced = false;
  }
  return w;
}

void check_store() {
  const auto& s = navfile::nav_store;
  for (std::size_t p = 0; p < s.record_count.size(); ++p) {
    const int count = s.record_count[p];
    require(count >= 0 && count <= navfile::max_records_per_prn, "record count in range");
    const auto used = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < used; ++i) {
      for (std::size_t j = i + 1; j < used; ++j) {
        const auto& a = s.records[p][i];
        const auto& b = s.records[p][j];
        require(!(a.week == b.week && a.value[navfile::idx::iodc] == b.value[navfile::idx::iodc]),
                "no two records with the same week and IODC");
      }
    }
  }
}

void check_report(const sweep::Report& report, std::int64_t epochs) {
  for (std::size_t m = 0; m < report.size(); ++m) {
    const sweep::MaskLine& line = report[m];
    require(line.mask_deg == static_cast<double>(m), "mask angles 0 to 50");
    require(line.epochs == epochs, "epoch count as walked");
    require(line.visible_total >= 0 && line.visible_total <= navfile::max_prn * line.epochs,
            "visible total within 0 to 32 per epoch");
    require(line.well_covered >= 0 && line.well_covered <= line.epochs,
            "well-covered epochs within the epoch count");
    if (m > 0) {
      // Every pass sees the same elevations: a higher mask can only see fewer.
      require(line.visible_total <= report[m - 1].visible_total, "visible total falls with mask");
      require(line.well_covered <= report[m - 1].well_covered, "coverage falls with mask");
    }
  }
}

FILE* null_out = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's messages would swamp the fuzzer's output. libFuzzer keeps its own copy of the
  // stream pointer and the sanitizers write to the descriptor, so only the library goes quiet.
  null_out = std::fopen("/dev/null", "w");
  if (null_out != nullptr) stderr = null_out;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < prefix_size) return 0;
  const Params par = decode(data);
  std::vector<char> file(data + prefix_size, data + size);

  elvkit::testsupport::reset_store();
  FILE* in = elvkit::fuzzsupport::open_bytes(file);
  require(in != nullptr, "stream opened");
  navfile::read_rinex_nav(in);
  std::fclose(in);
  check_store();

  const elvkit::EcefPos receiver = elvkit::wgs84::geo_to_ecef(par.receiver);
  const bool walkable = sweep::span_is_walkable(par.start, par.stop, par.step);
  const Walk walk = simulate_epochs(par.start, par.stop, par.step);
  const int sim = walk.epochs;
  // The judgement is exact: a finite span walked to its end, every addition moving t, is
  // never refused.
  const bool seen_to_end = sim <= max_sim_epochs && walk.advanced;
  require(walkable || !seen_to_end || !std::isfinite(par.start) || !std::isfinite(par.stop),
          "a walk that ends is walkable");
  if (!walkable) {
    check_report(sweep::sweep_masks(receiver, par.start, par.stop, par.step), 0);
  } else if (sim <= max_sim_epochs) {
    const sweep::Report report = sweep::sweep_masks(receiver, par.start, par.stop, par.step);
    check_report(report, sim);
    require(
        elvkit::testsupport::report_difference(
            report, elvkit::testsupport::sweep_51_passes(receiver, par.start, par.stop, par.step))
            .empty(),
        "report as the plain sweep's");
    if (null_out != nullptr) sweep::print_report(null_out, report);
  }

  // Clocks and positions of every satellite with an ephemeris at the first epoch, by both
  // kinds of selection.
  const elvkit::elevcut::GpsTime t{navfile::nav_store.current_week, par.start};
  for (int prn = 1; prn <= navfile::max_prn; ++prn) {
    for (const int iode : {-1, par.iode}) {
      if (elvkit::elevcut::ephemeris::select_ephemeris(prn, t, iode) == 0) continue;
      const double bias = elvkit::elevcut::orbit::sat_clock_bias(prn, t, par.range);
      const elvkit::EcefPos pos = elvkit::elevcut::orbit::sat_position(prn, t, par.range);
      // Keep the results alive so the calls are not optimised away.
      volatile double sink = bias + pos.x + pos.y + pos.z;
      static_cast<void>(sink);
    }
  }
  return 0;
}
