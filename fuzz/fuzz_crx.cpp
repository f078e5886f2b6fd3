// Arbitrary bytes as an observation file's input layer: plain, any compression, compact RINEX
// decoded. Nothing may crash or hang; problems stay capped; the decoded text is whole lines;
// and compact text cut at a line decodes to a beginning of what the whole decodes to, since
// the decoder keeps everything before a cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elvkit/gnss/obs_text.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace gnss = elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_crx"};

// A small input may declare 999 observation types and expand 16 KiB a byte: a lower limit
// keeps a run's memory and time small, and reaches the limit's own path.
constexpr std::size_t limit = std::size_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<gnss::Problem> problems;
  gnss::ObsText t;
  try {
    t = gnss::obs_text_from_bytes(bytes, "fuzz", problems, limit);
  } catch (const gnss::InputError&) {
    return 0;
  }
  require(problems.size() <= gnss::max_problems + 1, "problems capped");
  require(t.text.size() <= limit, "text past the limit");
  if (t.compact_version == 0) return 0;
  require(t.text.empty() || t.text.back() == '\n', "decoded text ends inside a line");
  if (t.compression != gnss::Compression::none) return 0;
  // The compact text cut after the line that ends past its middle.
  const std::size_t nl = bytes.find('\n', bytes.size() / 2);
  if (nl == std::string_view::npos || nl + 1 == bytes.size()) return 0;
  std::vector<gnss::Problem> cut_problems;
  std::string cut;
  try {
    cut = gnss::crx_to_rinex(bytes.substr(0, nl + 1), "fuzz", cut_problems, limit);
  } catch (const gnss::InputError&) {
    // The cut may fall inside the header.
    return 0;
  }
  require(t.text.compare(0, cut.size(), cut) == 0, "a cut decodes to other text than the whole");
  return 0;
}
