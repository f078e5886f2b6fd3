// Almanac orbits against the precise orbits of days before and after their toa: 3-D error by
// age, elevation error and agreement on which satellites are in view for a few receivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "elvkit/gnss/almanac.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/sp3_truth.hpp"

namespace {

using elvkit::testsupport::quantile;

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;
using elvkit::testsupport::read_sp3_truth;
using elvkit::testsupport::Sp3Point;

constexpr double pi = 3.14159265358979323846;
// Elevation from which a satellite counts as in view; a value exactly at the mask is in view.
constexpr double mask_deg = 10.0;
constexpr double near_mask_deg = 0.1;  // pairs this close to the mask are left out

// A receiver with what elevation_deg needs worked out once: its Earth-fixed position and the unit
// vector normal to the ellipsoid there.
struct Site {
  double lat_deg, lon_deg;
  Ecef pos;  // m
  Ecef up;
};

// n is the radius of curvature in the prime vertical, and the factor 1 - e2 on z accounts for the
// flattening. At latitude 0, n equals a and z is 0; at the pole, z comes to a * (1 - f), about
// 6356752 m.
Site site(double lat_deg, double lon_deg) {
  // WGS-84 ellipsoid, on its surface.
  const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
  const double lat = lat_deg * pi / 180.0, lon = lon_deg * pi / 180.0;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  const Ecef up{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  return {lat_deg,
          lon_deg,
          {n * std::cos(lat) * std::cos(lon), n * std::cos(lat) * std::sin(lon),
           n * (1.0 - e2) * std::sin(lat)},
          up};
}

// Receivers on every continent and at high latitude, where the sky differs most.
const std::vector<Site>& sites() {
  // Built on the first call and shared by later ones, since compare walks the list for each point.
  static const std::vector<Site> s = {site(49.14, 12.88),   site(-42.80, 147.44),
                                      site(64.98, -147.50), site(-1.22, 36.80),
                                      site(-33.45, -70.66), site(35.68, 139.77)};
  return s;
}

// The line of sight projected on the unit up vector, divided by its length, is the sine of the
// elevation, so the result lies in -90 to 90 degrees and is negative below the horizon. The
// satellite must not coincide with the site.
double elevation_deg(const Site& s, const Ecef& sat) {
  const double dx = sat.x - s.pos.x, dy = sat.y - s.pos.y, dz = sat.z - s.pos.z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  return std::asin((dx * s.up.x + dy * s.up.y + dz * s.up.z) / d) * 180.0 / pi;
}

struct Figures {
  std::vector<double> dist_m;
  std::vector<double> elev_err_deg;  // |almanac - truth| where the truth is above the horizon
  long in_view_pairs = 0, in_view_agree = 0;

  double agreement() const {
    // With no pairs counted the result is 0, not a division by zero, so a lower limit on the
    // agreement fails instead of passing on no data.
    return in_view_pairs == 0
               ? 0.0
               : static_cast<double>(in_view_agree) / static_cast<double>(in_view_pairs);
  }
};

// Adds one distance per call, but up to one elevation error and one in-view pair for each site.
void compare(const Sp3Point& p, const SatState& s, Figures& f) {
  f.dist_m.push_back(std::hypot(s.pos.x - p.pos.x, s.pos.y - p.pos.y, s.pos.z - p.pos.z));
  for (const Site& site : sites()) {
    const double et = elevation_deg(site, p.pos), ea = elevation_deg(site, s.pos);
    if (et >= 0.0) f.elev_err_deg.push_back(std::fabs(ea - et));
    // Either elevation near the mask drops the pair: with 9.95 degrees true and 10.02 from the
    // almanac, a tiny error would flip the verdict.
    if (std::fabs(et - mask_deg) < near_mask_deg || std::fabs(ea - mask_deg) < near_mask_deg)
      continue;
    ++f.in_view_pairs;
    // Both below the mask is agreement too: 3 and 4 degrees agree, 12 and 9 do not.
    if ((et >= mask_deg) == (ea >= mask_deg)) ++f.in_view_agree;
  }
}

void print(const std::string& what, const Figures& f) {
  std::printf(
      "%-28s n %6zu  median %8.0f m  95th %8.0f m  elev 99th %.4f deg  in view %.3f %% of %ld\n",
      what.c_str(), f.dist_m.size(), quantile(f.dist_m, 0.5), quantile(f.dist_m, 0.95),
      quantile(f.elev_err_deg, 0.99), 100.0 * f.agreement(), f.in_view_pairs);
}

bool have(const std::vector<std::string>& files) {
  return std::all_of(files.begin(), files.end(),
                     [](const std::string& f) { return std::filesystem::exists(gnss_data(f)); });
}

// Problems found while reading fail the test; those from adding to the set are only printed.
AlmanacSet set_of(const std::string& file, Time near) {
  const Almanac a = read_almanac_file(gnss_data("almanac/" + file), {near, {}});
  EXPECT_TRUE(a.problems.empty()) << file;
  AlmanacSet set;
  std::vector<Problem> problems;
  set.add(a, problems);
  for (const Problem& p : problems)
    std::printf("  %s\n", to_string(p).c_str());
  return set;
}

// GPS almanacs: the age bands the goals are given for, over every almanac with its truth.
TEST(AlmanacAccuracy, GpsAlmanacsByAge) {
  const struct {
    const char* almanac;
    std::vector<std::string> truth;
  } cases[] = {
      {"almanac1.dat", {"ig010600.sp3.gz"}},
      {"almanac2.dat", {"ig010600.sp3.gz"}},
      {"almyuma45.dat", {"ig071400.sp3.gz", "ig071500.sp3.gz"}},
  };
  // Bands go by rising age, each starting where the one before ends; the search below relies on
  // that order.
  const struct {
    const char* name;
    double max_age_days;
    double median_m;
    double elev_p99_deg;
    double in_view;
  } bands[] = {
      {"up to 3 days", 3.0, 2000.0, 0.05, 0.995},
      {"3 to 8 days", 8.0, 10000.0, 0.15, 0.995},
  };
  std::map<int, Figures> per_band;  // index of bands, past the last: beyond 8 days
  for (const auto& c : cases) {
    // The skip leaves the whole test, so one absent file also drops the remaining almanacs and the
    // band checks.
    if (!have(c.truth)) GTEST_SKIP() << "precise orbits not in tests/data/gnss";
    std::vector<Sp3Point> truth;
    for (const std::string& f : c.truth) {
      const auto t = read_sp3_truth(gnss_data(f));
      truth.insert(truth.end(), t.begin(), t.end());
    }
    ASSERT_FALSE(truth.empty());
    const AlmanacSet set = set_of(c.almanac, truth.front().t);
    Figures all;
    for (const Sp3Point& p : truth) {
      const auto s = set.state(p.sat, p.t);
      if (!s || !s->healthy) continue;
      compare(p, *s, all);
      // The absolute age treats days before and after toa alike. An age of 5 days, 432000 s,
      // exceeds 259200 s but not 691200 s, so b stops at 1; past both limits it ends at 2, which
      // is no index into bands.
      int b = 0;
      while (b < 2 && std::fabs(s->age_s) > bands[b].max_age_days * 86400.0)
        ++b;
      compare(p, *s, per_band[b]);
    }
    print(std::string(c.almanac), all);
    EXPECT_GT(all.dist_m.size(), 2000u) << c.almanac;
  }
  for (const auto& [b, f] : per_band) {
    print(b < 2 ? bands[b].name : "beyond 8 days", f);
    // Points beyond 8 days are printed but held to no limit.
    if (b >= 2) continue;
    EXPECT_LE(quantile(f.dist_m, 0.5), bands[b].median_m) << bands[b].name;
    EXPECT_LE(quantile(f.elev_err_deg, 0.99), bands[b].elev_p99_deg) << bands[b].name;
    EXPECT_GE(f.agreement(), bands[b].in_view) << bands[b].name;
  }
  // A band that got no points has no entry in the map, so the loop above would pass over it
  // silently.
  EXPECT_EQ(per_band.count(0) + per_band.count(1), 2u) << "both age bands measured";
}

// The planner almanac against the merged precise orbits of 2023-02-19: every system with
// truth compared; its 0.1 m^1/2 sqrt(A) limits it to tens of km.
TEST(AlmanacAccuracy, MultiGnssAlmanacPerSystem) {
  const std::string sp3 = "COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz";
  if (!have({sp3})) GTEST_SKIP() << "precise orbits not in tests/data/gnss";
  const auto truth = read_sp3_truth(gnss_data(sp3));
  const AlmanacSet set = set_of("multi-2023-02.alm", truth.front().t);
  // Medians as measured (km) with room; the 95th percentile within twice the limit.
  const std::map<System, double> median_km = {
      {System::gps, 25.0},    {System::glonass, 50.0}, {System::galileo, 70.0},
      {System::beidou, 10.0}, {System::qzss, 20.0},
  };
  std::map<System, Figures> per_system;
  Figures all;
  for (const Sp3Point& p : truth) {
    const auto s = set.state(p.sat, p.t);
    if (!s || !s->healthy) continue;
    // Satellites of a system without a limit below still count in the overall figures.
    compare(p, *s, per_system[p.sat.system]);
    compare(p, *s, all);
  }
  for (const auto& [sys, limit] : median_km) {
    // A system with no compared points gets empty figures here, which the size check then rejects.
    const Figures& f = per_system[sys];
    print(std::string("multi-2023-02.alm ") + letter(sys), f);
    ASSERT_GT(f.dist_m.size(), 500u) << letter(sys);
    // Limits are in km and distances in m: GPS at 25 allows a median of 25000 m and a 95th
    // percentile of 50000 m.
    EXPECT_LE(quantile(f.dist_m, 0.5), limit * 1e3) << letter(sys);
    EXPECT_LE(quantile(f.dist_m, 0.95), 2.0 * limit * 1e3) << letter(sys);
    EXPECT_GE(f.agreement(), 0.99) << letter(sys);
  }
  print("multi-2023-02.alm all", all);
  EXPECT_GE(all.agreement(), 0.99);
}

}  // namespace
