// Where the multi-GNSS tests find their files: tests/data/gnss/, copies of public files.
#pragma once

#include <string>

namespace elvkit::testsupport {

// Path of a file copied into tests/data/gnss/.
inline std::string gnss_data(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/gnss/" + name;
}

}  // namespace elvkit::testsupport
