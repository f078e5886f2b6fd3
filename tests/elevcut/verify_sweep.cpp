// The sweep's verification run: navigation files as they are and with their
// orbits pushed towards the limits the horizon skip accepts, from receivers at the poles, on
// the equator, 20,000 km up and far away, at steps from 0.37 s to 113 s. Built with
// ELVKIT_VERIFY_SWEEP, the sweep recomputes every satellite-epoch the plain way (skipped
// ones included) and aborts on the first difference; this program only drives it, checks
// the report against the plain 51 passes where that is cheap, and counts the states.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "elevcut/navfile.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/wgs84.hpp"
#include "tests/support/reference_models.hpp"

namespace {

namespace ev = elvkit;
namespace el = elvkit::elevcut;
namespace idx = el::navfile::idx;

ev::EcefPos receiver_at(double lat_deg, double lon_deg, double hgt_m) {
  return ev::wgs84::geo_to_ecef({ev::gps_deg_to_rad(lat_deg), ev::gps_deg_to_rad(lon_deg), hgt_m});
}

// The span the store's records can be chosen in, seconds of its current week.
struct Span {
  double first;
  double last;
};

Span store_span() {
  double first = std::numeric_limits<double>::infinity();
  double last = -first;
  const el::navfile::NavStore& store = el::navfile::nav_store;
  for (std::size_t p = 0; p < store.records.size(); ++p) {
    for (int n = 0; n < store.record_count[p]; ++n) {
      const el::navfile::NavRecord& rec = store.records[p][static_cast<std::size_t>(n)];
      const double toc =
          static_cast<double>(rec.week - store.current_week) * 604800.0 + rec.value[idx::toc];
      first = std::min(first, toc - 7300.0);
      last = std::max(last, toc + 7300.0);
    }
  }
  if (!(first <= last)) return {0.0, 3600.0};  // an empty store: any short span
  return {first, last};
}

// Changes every record of the store with change (value array, PRN slot).
void change_records(const std::function<void(el::navfile::NavRecord&, std::size_t)>& change) {
  el::navfile::NavStore& store = el::navfile::nav_store;
  for (std::size_t p = 0; p < store.records.size(); ++p) {
    for (int n = 0; n < store.record_count[p]; ++n) {
      change(store.records[p][static_cast<std::size_t>(n)], p);
    }
  }
}

struct Variant {
  const char* name;
  std::function<void(el::navfile::NavRecord&, std::size_t)> change;  // empty: as read
};

bool same_report(const el::sweep::Report& a, const el::sweep::Report& b) {
  for (std::size_t m = 0; m < a.size(); ++m) {
    if (a[m].mask_deg != b[m].mask_deg || a[m].epochs != b[m].epochs ||
        a[m].visible_total != b[m].visible_total || a[m].well_covered != b[m].well_covered) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: verify_sweep <navigation file>...\n", stderr);
    return 2;
  }
  const std::vector<std::string> files(argv + 1, argv + argc);

  const std::vector<ev::EcefPos> receivers = {
      receiver_at(35, 139, 50),     receiver_at(90, 0, 0),         receiver_at(-90, 45, 3000),
      receiver_at(0, 0, 0),         receiver_at(0, -100, 20000e3), receiver_at(-60, 10, 20000e3),
      receiver_at(45, 45, -6000e3), ev::EcefPos{0, 0, 0},          ev::EcefPos{4e8, -3e8, 2e8},
      ev::EcefPos{1e9 - 1, 0, 0},  // far away, just inside
      ev::EcefPos{0, 0, -2e9},     // beyond: nothing skipped
  };
  // Orbits pushed towards the limits of the skip, and one beyond them.
  const std::vector<Variant> variants = {
      {"as read", {}},
      {"e 0.3, A 1.2e7 m",
       [](el::navfile::NavRecord& r, std::size_t) {
         r.value[idx::ecc] = 0.3;
         r.value[idx::sqrt_a] = std::sqrt(1.2e7);
       }},
      {"e 0.5, A 9e7 m, large harmonics",
       [](el::navfile::NavRecord& r, std::size_t p) {
         r.value[idx::ecc] = 0.5;
         r.value[idx::sqrt_a] = std::sqrt(9e7);
         r.value[idx::crs] = p % 2 ? 9e3 : -9e3;
         r.value[idx::cus] = 9e-4;
         r.value[idx::cic] = -9e-4;
         r.value[idx::idot] = 1e-7;
       }},
      {"e 0.6 (no skip)", [](el::navfile::NavRecord& r, std::size_t) { r.value[idx::ecc] = 0.6; }},
  };
  struct Step {
    double step;
    double hours;  // of the span walked; 0: all of it
  };
  const Step steps[] = {{0.37, 2}, {1.0, 6}, {7.5, 0}, {30.0, 0}, {113.0, 0}};

  std::uint64_t runs = 0;
  for (const std::string& file : files) {
    for (const Variant& variant : variants) {
      if (!ev::testsupport::load_nav_file(file)) {
        std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
        return 2;
      }
      if (variant.change) change_records(variant.change);
      const Span span = store_span();
      for (const Step& s : steps) {
        const double mid = 0.5 * (span.first + span.last);
        const double first =
            s.hours > 0 ? std::max(span.first, mid - s.hours * 1800.0) : span.first;
        const double last = s.hours > 0 ? std::min(span.last, mid + s.hours * 1800.0) : span.last;
        for (const ev::EcefPos& receiver : receivers) {
          const el::sweep::Report report = el::sweep::sweep_masks(receiver, first, last, s.step);
          ++runs;
          if (s.step > 100.0 && !same_report(report, ev::testsupport::sweep_51_passes(
                                                         receiver, first, last, s.step))) {
            std::fprintf(stderr, "%s (%s), step %g: report differs from the 51 passes\n",
                         file.c_str(), variant.name, s.step);
            return 1;
          }
        }
      }
    }
  }
  const el::sweep::VerifiedStates v = el::sweep::verified_states();
  std::printf("%zu files, %" PRIu64 " sweeps: %" PRIu64 " states recomputed, %" PRIu64
              " of them skipped, no difference\n",
              files.size(), runs, v.computed, v.skipped);
  return 0;
}
