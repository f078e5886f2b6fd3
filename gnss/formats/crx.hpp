#pragma once
// The compact RINEX decoder behind crx_to_rinex, with what obs_text needs to know besides.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "elvkit/gnss/input.hpp"

namespace elvkit::gnss::crx {

struct Decoded {
  std::string text;
  int version = 0;         // 1 or 3
  bool truncated = false;  // the last record was cut short and left out
};

// See crx_to_rinex in obs_text.hpp.
[[nodiscard]] Decoded decode(std::string_view crx, const std::string& name,
                             std::vector<Problem>& problems, std::size_t limit);

}  // namespace elvkit::gnss::crx
