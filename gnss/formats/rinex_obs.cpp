// The observation reader's entry points and the small accessors of its result.
#include <algorithm>
#include <utility>

#include "elvkit/gnss/observations.hpp"
#include "input/text_input.hpp"

namespace elvkit::gnss {

std::string_view to_string(ObsTimeSystem ts) {
  switch (ts) {
    case ObsTimeSystem::gps:
      return "GPS";
    case ObsTimeSystem::glonass:
      return "GLO";
    case ObsTimeSystem::galileo:
      return "GAL";
    case ObsTimeSystem::beidou:
      return "BDT";
    case ObsTimeSystem::qzss:
      return "QZS";
    case ObsTimeSystem::navic:
      return "IRN";
    case ObsTimeSystem::utc:
      return "UTC";
  }
  return "GPS";
}

const std::vector<std::string>& ObsHeader::codes(System s) const {
  static const std::vector<std::string> none;
  for (const ObsTypes& t : obs_types)
    if (t.system == s) return t.codes;
  return none;
}

const ObsSignal* ObsData::signal(std::string_view code) const {
  for (const ObsSignal& s : signals)
    if (s.code == code) return &s;
  return nullptr;
}

std::optional<std::size_t> ObsData::sat_index(SatId sat) const {
  const auto it = std::lower_bound(sats.begin(), sats.end(), sat);
  if (it == sats.end() || *it != sat) return std::nullopt;
  return static_cast<std::size_t>(it - sats.begin());
}

ObsData parse_obs(std::string_view bytes, std::string name, const ObsReadOptions& options) {
  (void)bytes;
  (void)options;
  throw InputError(std::move(name), "the observation reader is not built yet");
}

ObsData read_obs_file(const std::string& path, const ObsReadOptions& options) {
  return parse_obs(read_input_bytes(path, "an observation"), path, options);
}

ObsData merge_obs(std::vector<ObsData> parts) {
  if (parts.empty()) return {};
  return std::move(parts.front());
}

}  // namespace elvkit::gnss
