// Arbitrary bytes as an observation file through the whole check: the reading laid out on
// its grid, predictions made up from the epoch and satellite numbers (so that every path of
// in view, below the mask and gaps is taken), the analysis, every report and the page.
// Nothing may crash or hang; the counts hold together.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/gnss/observations.hpp"
#include "fuzz/fuzz_support.hpp"
#include "obsqc/analysis.hpp"
#include "obsqc/load.hpp"
#include "obsqc/page.hpp"
#include "obsqc/reports.hpp"

namespace {

namespace gnss = elvkit::gnss;
namespace obsqc = elvkit::obsqc;

constexpr elvkit::fuzzsupport::Require require{"fuzz_obsqc"};
// A grid longer than this is left out: a reading's times may lie decades apart.
constexpr double max_grid_epochs = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<const gnss::ObsData> reading;
  try {
    // As obsqc reads a file: its plain text first (compressed, compact), then the reader.
    std::vector<gnss::Problem> problems;
    const gnss::ObsText text = gnss::obs_text_from_bytes(bytes, "fuzz", problems);
    reading = std::make_shared<const gnss::ObsData>(gnss::parse_obs(text.text, "fuzz"));
  } catch (const gnss::InputError&) {
    return 0;
  }
  const obsqc::ObsData obs = obsqc::from_reading(reading);
  if (obs.times.empty()) return 0;
  const double step = obs.interval_s.value_or(0.0) > 0.0
                          ? *obs.interval_s
                          : obsqc::typical_step(obs.times).value_or(30.0);
  const double epochs = gnss::diff(obs.times.back(), obs.times.front()) / step + 1.0;
  if (!(step >= 0.001) || !(epochs >= 1.0) || epochs > max_grid_epochs) return 0;
  obsqc::Input in = obsqc::lay_out(obs, obs.times.front(), step, static_cast<std::size_t>(epochs),
                                   [](gnss::System) { return true; });
  in.sats = obs.sats;
  for (std::size_t j = 0; j < in.sats.size(); ++j)
    in.column.push_back(static_cast<std::int64_t>(j));
  in.sats.push_back({gnss::System::gps, 99});  // one in view and never observed
  in.column.push_back(-1);
  in.mask_rad = 10.0 * M_PI / 180.0;
  const std::size_t n = in.grid.count, m = in.sats.size();
  in.elevation_rad.resize(n * m);
  in.azimuth_rad.resize(n * m);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < m; ++j) {
      in.elevation_rad[k * m + j] =
          (j + k) % 11 == 0 ? std::nan("")
                            : static_cast<double>((k * 7 + j * 13) % 100) * 0.0175 - 0.1;
      in.azimuth_rad[k * m + j] = static_cast<double>((k * 11 + j * 17) % 360) * M_PI / 180.0;
    }
  const obsqc::Result res = obsqc::analyse(in);
  require(res.sats.size() == m, "a result per satellite");
  for (const obsqc::SatResult& s : res.sats) {
    require(s.tracked <= s.expected, "more tracked than expected");
    require(s.expected <= static_cast<std::int64_t>(n), "more expected than epochs");
    require(s.gap_epochs == s.expected - s.tracked, "gaps not the untracked epochs in view");
    require(s.slips <= s.pair_epochs, "more slips than epochs with both phases");
  }
  const elvkit::cmdline::TimeFormat tf;
  std::ostringstream out;
  for (const auto r : {obsqc::Report::summary, obsqc::Report::satellites, obsqc::Report::signals,
                       obsqc::Report::passes}) {
    const obsqc::Table t = obsqc::make_table(r, in, res, tf);
    for (const auto& row : t.rows)
      require(row.size() == t.columns.size(), "a row of another width than the header");
    obsqc::write_table(out, elvkit::skyplan::Format::json, t);
  }
  const obsqc::PageData page{in, res, "fuzz", tf, {}};
  (void)obsqc::html_page(page, obsqc::make_table(obsqc::Report::summary, in, res, tf));
  (void)obsqc::horizon_text(res, "fuzz");
  return 0;
}
