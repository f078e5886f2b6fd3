// Reads observation files into arrays as a program would, for timing as a whole process,
// and times the parse alone in the process: `read_obs [--threads N] [--repeat R] [--whole]
// FILE...`. Each file is read into memory once (decompressed and decoded when it is
// compressed or compact, so that only the reading of the plain text is timed), then parsed
// R times; the median time and the text's MB/s (10^6 bytes) are printed per file. With
// --whole each run reads the file itself (read_obs_file: the file read, decompressed and
// decoded too), as the Python module's read_obs does, and nothing is read ahead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/gnss/observations.hpp"
#include "elvkit/internal/thread_pool.hpp"

int main(int argc, char** argv) {
  unsigned threads = 1;
  int repeat = 1;
  bool whole = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--whole") == 0) {
      whole = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  elvkit::ThreadPool pool(std::max(1u, threads));
  elvkit::gnss::ObsReadOptions options;
  if (threads > 1) {
    options.each = [&pool](std::size_t n, const std::function<void(std::size_t)>& job) {
      pool.run(n, job);
    };
  }
  for (const std::string& path : files) {
    try {
      // --whole reads nothing ahead, so that the process does what a program does.
      std::vector<elvkit::gnss::Problem> problems;
      const std::string text =
          whole ? std::string() : elvkit::gnss::read_obs_text(path, problems).text;
      std::vector<double> seconds;
      elvkit::gnss::ObsData d;
      for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        d = whole ? elvkit::gnss::read_obs_file(path, options)
                  : elvkit::gnss::parse_obs(text, path, options);
        const auto t1 = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
      }
      std::sort(seconds.begin(), seconds.end());
      const double median = seconds[seconds.size() / 2];
      std::size_t cells = 0;
      for (const auto& s : d.signals)
        cells += s.values.size();
      std::printf(
          "%s: %zu epochs, %zu satellites, %zu codes, %zu cells, %zu problems; %u "
          "threads%s: median %.4f s of %d",
          path.c_str(), d.n_epochs(), d.n_sats(), d.signals.size(), cells, d.problems.size(),
          threads, whole ? ", whole file" : "", median, repeat);
      if (!whole) {
        std::printf(", %zu bytes of text, %.0f MB/s", text.size(),
                    static_cast<double>(text.size()) / median / 1e6);
      }
      std::printf("\n");
    } catch (const elvkit::gnss::InputError& e) {
      std::fprintf(stderr, "read_obs: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
