// Arbitrary bytes (plain or gzip) as an SP3 file. Nothing may crash or hang; a file that reads
// is detected as SP3 by the orbit inputs' dispatch, and must write as SP3 that reads back
// without a problem and writes again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/sp3.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace gnss = elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_sp3"};

std::string written(const gnss::Sp3File& f) {
  std::ostringstream os;
  gnss::write_sp3(os, f);
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  gnss::Sp3File f;
  try {
    f = gnss::parse_sp3(bytes, "fuzz");
  } catch (const gnss::InputError&) {
    return 0;
  }
  // What reads as SP3 is told apart as SP3 by the orbit inputs' detection too.
  require(gnss::detect_orbit_input(bytes) == gnss::OrbitInputKind::sp3, "SP3 not detected as SP3");
  for (const gnss::Sp3Epoch& e : f.epochs)
    require(e.sats.size() <= size, "more records than bytes");
  require(f.problems.size() <= gnss::max_problems + 1, "problems capped");
  const std::string text = written(f);
  gnss::Sp3File g;
  try {
    g = gnss::parse_sp3(text, "written");
  } catch (const gnss::InputError&) {
    require(false, "written file does not read");
  }
  require(g.problems.empty(), "written file reads with problems");
  require(g.epochs.size() == f.epochs.size(), "epochs lost or invented");
  require(g.header.sats.size() == std::min(f.header.sats.size(), gnss::sp3_max_satellites),
          "satellites lost or invented");
  require(written(g) == text, "written file does not write again to the same bytes");
  return 0;
}
