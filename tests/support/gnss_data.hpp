// Where the tests find their files: tests/data/ and, for the multi-GNSS side, tests/data/gnss/
// (copies of public files).
#pragma once

#include <string>

namespace elvkit::testsupport {

// The path of tests/data/<name>.
inline std::string data_path(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/" + name;
}

// Path of a file copied into tests/data/gnss/.
inline std::string gnss_data(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/gnss/" + name;
}

}  // namespace elvkit::testsupport
