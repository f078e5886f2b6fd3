#pragma once
// The observation files as the check reads them: the header's station facts and the
// (epochs x satellites) arrays of every observation code, of one file or of several files
// of one receiver joined in time order.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elvkit/gnss/input.hpp"
#include "elvkit/gnss/observations.hpp"
#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "obsqc/analysis.hpp"

namespace elvkit::obsqc {

struct ObsData {
  std::string marker, receiver, antenna;
  std::optional<gnss::Ecef> position;  // the header's approximate position (ECEF, m)
  std::optional<double> interval_s;    // the header's interval
  std::vector<gnss::Time> times;       // rows, rising (GPS time)
  std::vector<gnss::SatId> sats;       // columns
  std::vector<CodeView> codes;         // views of the arrays below, row length sats.size()
  std::span<const double> clock_s;     // per row, NaN where none; may be empty
  std::map<int, int> glonass_k;        // slot -> frequency number
  std::vector<gnss::Problem> problems;
  std::shared_ptr<const void> storage;  // what the views point into
};

// Reads every file of paths (plain, compressed or compact RINEX 2, 3, 4 observation files)
// and joins them. Throws gnss::InputError for a file that cannot be read at all.
// each spreads a file's reading over the caller's threads.
[[nodiscard]] ObsData load_observations(const std::vector<std::string>& paths,
                                        const gnss::ForEach& each = {});

// The observations of a reading, their arrays kept (ObsData::storage).
[[nodiscard]] ObsData from_reading(std::shared_ptr<const gnss::ObsData> reading,
                                   std::vector<gnss::Problem> problems = {});

// A file epoch belongs to a grid epoch within this much (s): receivers write their epochs
// to the microsecond, and the finest step is a millisecond.
inline constexpr double on_grid_s = 5e-4;

// The check's input on the grid start, start + step, ... (count epochs): each grid epoch's
// row of obs (the first file epoch within on_grid_s of it), the observation arrays' row
// length, the codes of the systems wanted, the clock offsets and GLONASS channels. The
// satellites, predictions and limits are left to the caller.
[[nodiscard]] Input lay_out(const ObsData& obs, gnss::Time start, double step_s, std::size_t count,
                            const std::function<bool(gnss::System)>& wanted);

// The most common step between consecutive epochs (s), nullopt for fewer than two epochs.
[[nodiscard]] std::optional<double> typical_step(std::span<const gnss::Time> times);

}  // namespace elvkit::obsqc
