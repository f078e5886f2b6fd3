#pragma once
// Running the programs from a test: the command's standard output and exit status.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace skyplan_test {

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs command through the shell, standard error left on the test's.
inline RunResult run(const std::string& command) {
  RunResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 65536> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

using elvkit::testsupport::TempDir;

// The lines of a CSV text split into fields (no quoting: the reports compared here have none).
inline std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const auto c = line.find(',', start);
      f.push_back(line.substr(start, c - start));
      if (c == std::string::npos) break;
      start = c + 1;
    }
    rows.push_back(std::move(f));
  }
  return rows;
}

}  // namespace skyplan_test
