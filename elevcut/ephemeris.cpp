#include "elevcut/ephemeris.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "elevcut/navfile.hpp"

namespace elvkit::ephemeris {

namespace {

using navfile::nav_store;

inline constexpr int missing_ephemeris_status = 2;

bool prn_in_store(int prn) { return prn >= 1 && prn <= navfile::max_prn; }

[[noreturn]] void missing_ephemeris(int prn) {
  std::fprintf(stderr, "Missing ephemeris: PRN=%d.\n", prn);
  std::exit(missing_ephemeris_status);  // flushes stdout
}

}  // namespace

int select_ephemeris(int prn, GpsTime t, int iode) {
  if (!prn_in_store(prn)) return 0;
  const auto slot = static_cast<std::size_t>(prn - 1);
  const auto& records = nav_store.records[slot];

  // Highest index first: with iode < 0 that is the latest transmitted record.
  int n = nav_store.record_count[slot] - 1;
  for (; n >= 0; --n) {
    const navfile::NavRecord& rec = records[static_cast<std::size_t>(n)];
    // Shift by whole weeks so windows and transmission times reach across week boundaries.
    const auto d = static_cast<double>((static_cast<std::int64_t>(rec.week) - t.week) *
                                       gpstime::seconds_per_week);
    const double toc = d + rec.value[navfile::idx::toc];  // s of the query's week
    // Window on toc, 7200 s plus 0.1 s either side, both ends included.
    if (toc - window_half_width_s - time_tolerance_s > t.sec) continue;
    if (toc + window_half_width_s + time_tolerance_s < t.sec) continue;
    if (iode >= 0) {
      if (rec.value[navfile::idx::iode] == static_cast<double>(iode)) break;
    } else {
      // Transmitted by t, within the tolerance.
      if (d + rec.value[navfile::idx::ttm] < t.sec + time_tolerance_s) break;
    }
  }
  nav_store.selected[slot] = n;
  return n >= 0 ? 1 : 0;
}

double eph_value(int prn, int k) {
  if (!prn_in_store(prn) || k < 0 || k >= navfile::values_per_record) missing_ephemeris(prn);
  const auto slot = static_cast<std::size_t>(prn - 1);
  const int count = nav_store.record_count[slot];
  const int sel = nav_store.selected[slot];
  // sel >= count cannot follow from a selection; it guards against a store refilled since.
  if (count < 1 || sel < 0 || sel >= count) missing_ephemeris(prn);
  return nav_store.records[slot][static_cast<std::size_t>(sel)].value[static_cast<std::size_t>(k)];
}

}  // namespace elvkit::ephemeris
