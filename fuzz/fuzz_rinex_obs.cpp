// Arbitrary bytes (plain, compressed or compact) as an observation file. Nothing may crash
// or hang; the arrays have the shape the epochs and satellites give, the digits are digits,
// values are numbers or NaN, the body read in pieces in any order gives the same reading,
// problem for problem, and a reading joined with itself holds it twice.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "elvkit/gnss/observations.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace gnss = elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_rinex_obs"};

void check(const gnss::ObsData& d) {
  const std::size_t cells = d.n_epochs() * d.n_sats();
  require(d.flag.size() == d.n_epochs() && d.clock_offset_s.size() == d.n_epochs(),
          "epoch arrays of different lengths");
  for (const std::uint8_t f : d.flag)
    require(f <= 1, "an epoch with an event or slip flag");
  for (std::size_t j = 0; j < d.n_sats(); ++j) {
    require(d.sats[j].prn >= 1 && d.sats[j].prn <= 99, "satellite number out of range");
    require(j == 0 || d.sats[j - 1] < d.sats[j], "satellites not sorted and unique");
  }
  for (const gnss::ObsSignal& s : d.signals) {
    require(s.values.size() == cells && s.lli.size() == cells && s.ssi.size() == cells,
            "an array of the wrong shape");
    for (std::size_t k = 0; k < cells; ++k) {
      require(!std::isinf(s.values[k]), "an infinite value");
      require(s.lli[k] <= 9 && s.ssi[k] <= 9, "a digit above 9");
    }
  }
  for (const gnss::ObsEvent& e : d.events) {
    require(e.flag >= 2 && e.flag <= 5, "an event of another flag");
    require(e.next_epoch <= d.n_epochs(), "an event past the epochs");
  }
  require(d.problems.size() <= gnss::max_problems + 1, "problems past the cap");
}

bool same(const gnss::ObsData& a, const gnss::ObsData& b) {
  if (a.n_epochs() != b.n_epochs() || a.sats != b.sats || a.signals.size() != b.signals.size() ||
      a.problems.size() != b.problems.size() || a.time != b.time)
    return false;
  for (std::size_t s = 0; s < a.signals.size(); ++s) {
    const auto& x = a.signals[s];
    const auto& y = b.signals[s];
    if (x.code != y.code || x.lli != y.lli || x.ssi != y.ssi ||
        (!x.values.empty() &&
         std::memcmp(x.values.data(), y.values.data(), x.values.size() * sizeof(double)) != 0))
      return false;
  }
  for (std::size_t i = 0; i < a.problems.size(); ++i)
    if (gnss::to_string(a.problems[i]) != gnss::to_string(b.problems[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const gnss::ObsData one = gnss::parse_obs(bytes, "fuzz");
    check(one);
    // The pieces last to first: a piece may not lean on the one before it.
    gnss::ObsReadOptions o;
    o.each = [](std::size_t n, const std::function<void(std::size_t)>& job) {
      for (std::size_t i = n; i-- > 0;)
        job(i);
    };
    require(same(one, gnss::parse_obs(bytes, "fuzz", o)), "pieces read otherwise");
    // Joined with itself: twice the epochs, the same satellites and codes, each half as read.
    std::vector<gnss::ObsData> parts(2, one);
    const gnss::ObsData two = gnss::merge_obs(std::move(parts));
    check(two);
    require(two.n_epochs() == 2 * one.n_epochs() && two.sats == one.sats &&
                two.signals.size() == one.signals.size(),
            "a join of a reading with itself of another shape");
    const std::size_t half = one.n_epochs() * one.n_sats();
    for (std::size_t s = 0; s < one.signals.size(); ++s)
      for (std::size_t k = 0; k < half; ++k)
        require(std::memcmp(&one.signals[s].values[k], &two.signals[s].values[k + half],
                            sizeof(double)) == 0 &&
                    one.signals[s].lli[k] == two.signals[s].lli[k + half],
                "a joined value changed");
  } catch (const gnss::InputError&) {
  }
  return 0;
}
