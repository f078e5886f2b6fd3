#include "formats/crx.hpp"

#include "elvkit/gnss/obs_text.hpp"

namespace elvkit::gnss {

namespace crx {

Decoded decode(std::string_view /*crx*/, const std::string& name,
               std::vector<Problem>& /*problems*/, std::size_t /*limit*/) {
  throw InputError(name, "compact RINEX is not decoded yet");
}

}  // namespace crx

std::string crx_to_rinex(std::string_view crx, const std::string& name,
                         std::vector<Problem>& problems, std::size_t limit) {
  return crx::decode(crx, name, problems, limit).text;
}

}  // namespace elvkit::gnss
